#pragma once

#include "core/Expected.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

class Clock;
class UserDefaults;

// One record of the in-app log.
struct LogEntry
{
    enum class LogLevel
    {
        debug,
        info,
        warning,
        error,
        critical
    };

    QUuid id;
    QDateTime timestamp;
    LogLevel level = LogLevel::info;
    QString category;
    QString message;
    QMap<QString, QString> context;
    std::optional<QString> stackTrace;

    static QString rawValue(LogLevel level);
    static std::optional<LogLevel> levelFromRawValue(const QString& raw);

    QJsonObject toJson() const;
    // Every field but the stack trace is required.
    static std::optional<LogEntry> fromJson(const QJsonObject& object);
};

// The in-app log of notable events and failures: the newest 100 entries, kept in memory and under
// "errorLogs" in the user defaults, each level operation mirrored to the system log. It also records
// uncaught exceptions before the process dies.
class ErrorLogger : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<LogEntry> logs READ logs NOTIFY logsChanged)

public:
    using Context = QMap<QString, QString>;

    static constexpr int maxLogEntries = 100;

    // The log the composition root registered; before that (an early uncaught exception), a log on
    // the standard store.
    static ErrorLogger& shared();
    static void setShared(ErrorLogger* logger);

    ErrorLogger(UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);
    ~ErrorLogger() override;

    virtual QList<LogEntry> logs() const;

    virtual void logInfo(const QString& message, const QString& category, const Context& context = {});
    virtual void logWarning(const QString& message, const QString& category, const Context& context = {});
    // Logs an error value by its user-facing description.
    template <typename E> void logError(const E& error, const QString& category, const Context& context = {})
    {
        logErrorDescription(description(error), category, context);
    }
    void logError(const Error& error, const QString& category, const Context& context = {})
    {
        logErrorDescription(error.message, category, context);
    }
    virtual void logErrorDescription(const QString& description, const QString& category, const Context& context);
    virtual void logCritical(const QString& message, const QString& category, const Context& context = {});
    virtual void log(LogEntry::LogLevel level, const QString& category, const QString& message,
        const Context& context = {}, const std::optional<QString>& stackTrace = std::nullopt);
    virtual void clearLogs();
    virtual void saveLogs();
    virtual void loadLogs();

    // Records an exception that nothing caught; `reason` absent reads "Unknown".
    void logUncaughtException(const QString& name, const std::optional<QString>& reason, const QString& throwStack);

    // Error counts go to the usage statistics through this hook (the statistics service sets it).
    void setErrorRecorder(std::function<void(const QString& errorType)> recorder);

    // The terminate handler of the process: logs the exception that ended it, then aborts.
    static void installUncaughtExceptionHandler();
    // Runs one event delivery; an exception escaping it is logged as uncaught and ends the process,
    // since the event loop must never unwind.
    static bool deliverGuarded(const std::function<bool()>& delivery);

    // The call stack of the current thread, one frame per line.
    static QString currentCallStack();

signals:
    void logsChanged();

private:
    void recordError(const QString& errorType);

    UserDefaults& m_defaults;
    Clock& m_clock;
    QList<LogEntry> m_logs;
    std::function<void(const QString&)> m_errorRecorder;
};
