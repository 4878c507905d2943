/*
 * Keeps a bounded list of log entries in memory and writes it as one JSON text to the user
 * defaults after each change. The level methods go through log(), which stamps, appends, trims,
 * signals and saves; errors and critical entries also carry a call stack and are passed to the
 * error recorder. The constructor reads the stored list back through LogEntry::fromJson. Uncaught
 * exceptions arrive from the terminate handler or from deliverGuarded, are logged on the shared
 * log and flushed, and the process then aborts.
 */
#include "services/notices/ErrorLogger.h"

#include "core/Clock.h"
#include "core/Identifiers.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <memory>
#include <typeinfo>

namespace {
const QString kErrorLogs = QStringLiteral("errorLogs");

// Owns the fallback log that shared() makes when none is registered. The pointer stays empty until
// then, so a process that registers its log early never builds a second one.
std::unique_ptr<ErrorLogger>& sharedInstance()
{
    static std::unique_ptr<ErrorLogger> instance;
    return instance;
}

// Not owned. Whoever registers a log must keep it alive, or call setShared(nullptr) before
// deleting it, because shared() dereferences this pointer whenever it is set.
ErrorLogger* s_registered = nullptr;

// Turns a mangled type name into a readable one: "St13runtime_error" becomes "std::runtime_error".
// The demangler returns a malloc'ed buffer, hence std::free as the deleter; when it fails, the raw
// name is used.
QString demangled(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

// Name and reason of the exception in flight, if any.
std::pair<QString, std::optional<QString>> describeCurrentException()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    // The type is null when std::terminate was reached without an exception. That case must leave
    // here, since a bare `throw` with nothing in flight would itself call std::terminate.
    if (!type)
        return { QStringLiteral("std::terminate"), std::nullopt };
    const QString name = demangled(type->name());
    // Throwing the exception again is how its object is reached: the handlers then sort those with
    // a what() text from those of any other type, which have a name but no reason.
    try {
        throw;
    } catch (const std::exception& exception) {
        return { name, QString::fromUtf8(exception.what()) };
    } catch (...) {
        return { name, std::nullopt };
    }
}

// A terminate handler must not return, so this ends in abort.
[[noreturn]] void terminateHandler()
{
    // Without unwinding, the stack here still holds the frames where the exception was raised.
    const QString stack = ErrorLogger::currentCallStack();
    const auto [name, reason] = describeCurrentException();
    ErrorLogger::shared().logUncaughtException(name, reason, stack);
    std::abort();
}
} // namespace

// These texts are part of the stored format. Renaming one makes entries saved under the old text
// unreadable to levelFromRawValue, and one unreadable entry makes loadLogs reject the whole list.
QString LogEntry::rawValue(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("DEBUG");
    case LogLevel::info:
        return QStringLiteral("INFO");
    case LogLevel::warning:
        return QStringLiteral("WARNING");
    case LogLevel::error:
        return QStringLiteral("ERROR");
    case LogLevel::critical:
        return QStringLiteral("CRITICAL");
    }
    return {};
}

// Searches by way of rawValue, so the two directions cannot disagree. The match is exact: "ERROR"
// is found, "error" is not. A new level must be added to this list too, or its entries are saved
// but not read back.
std::optional<LogEntry::LogLevel> LogEntry::levelFromRawValue(const QString& raw)
{
    for (LogLevel level : { LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error, LogLevel::critical }) {
        if (rawValue(level) == raw)
            return level;
    }
    return std::nullopt;
}

QJsonObject LogEntry::toJson() const
{
    QJsonObject contextObject;
    for (auto it = context.constBegin(); it != context.constEnd(); ++it)
        contextObject.insert(it.key(), it.value());
    QJsonObject object {
        { QStringLiteral("id"), Identifiers::uuidString(id) },
        { QStringLiteral("timestamp"), Identifiers::iso8601(timestamp) },
        { QStringLiteral("level"), rawValue(level) },
        { QStringLiteral("category"), category },
        { QStringLiteral("message"), message },
        { QStringLiteral("context"), contextObject },
    };
    // Without a stack the key is left out; fromJson takes an absent key and a null alike as no
    // stack.
    if (stackTrace)
        object.insert(QStringLiteral("stackTrace"), *stackTrace);
    return object;
}

std::optional<LogEntry> LogEntry::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue timestamp = object.value(QStringLiteral("timestamp"));
    const QJsonValue level = object.value(QStringLiteral("level"));
    const QJsonValue category = object.value(QStringLiteral("category"));
    const QJsonValue message = object.value(QStringLiteral("message"));
    const QJsonValue context = object.value(QStringLiteral("context"));
    const QJsonValue stackTrace = object.value(QStringLiteral("stackTrace"));
    // Types are checked before converting, because toString() on a value of another type gives an
    // empty string and would hide the damage.
    if (!id.isString() || !timestamp.isString() || !level.isString() || !category.isString() || !message.isString()
        || !context.isObject() || !(stackTrace.isUndefined() || stackTrace.isNull() || stackTrace.isString()))
        return std::nullopt;

    LogEntry entry;
    entry.id = QUuid::fromString(id.toString());
    entry.timestamp = QDateTime::fromString(timestamp.toString(), Qt::ISODate);
    const auto parsedLevel = levelFromRawValue(level.toString());
    // Unreadable text makes fromString return a null id or an invalid date without reporting an
    // error, so both are tested here.
    if (entry.id.isNull() || !entry.timestamp.isValid() || !parsedLevel)
        return std::nullopt;
    entry.level = *parsedLevel;
    entry.category = category.toString();
    entry.message = message.toString();
    const QJsonObject contextObject = context.toObject();
    for (auto it = contextObject.constBegin(); it != contextObject.constEnd(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        entry.context.insert(it.key(), it.value().toString());
    }
    if (stackTrace.isString())
        entry.stackTrace = stackTrace.toString();
    return entry;
}

// A registered log wins over the fallback, even if the fallback was made first. References should
// not be kept across setShared, as later calls may give another object.
ErrorLogger& ErrorLogger::shared()
{
    if (s_registered)
        return *s_registered;
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<ErrorLogger>(UserDefaults::standard(), Clock::shared());
    return *instance;
}

void ErrorLogger::setShared(ErrorLogger* logger)
{
    s_registered = logger;
}

ErrorLogger::ErrorLogger(UserDefaults& defaults, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
{
    // loadLogs is virtual, but called from the constructor it runs this class's version, not an
    // override. Its logsChanged signal reaches nobody yet, so listeners must read logs() once
    // after connecting.
    loadLogs();
}

ErrorLogger::~ErrorLogger() = default;

QList<LogEntry> ErrorLogger::logs() const
{
    return m_logs;
}

// The one way entries get into the list at run time. Listeners of logsChanged run before the save,
// so they see the new entry in logs() while the store still holds the previous text.
void ErrorLogger::log(LogEntry::LogLevel level, const QString& category, const QString& message, const Context& context,
    const std::optional<QString>& stackTrace)
{
    LogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = m_clock.now();
    entry.level = level;
    entry.category = category;
    entry.message = message;
    entry.context = context;
    entry.stackTrace = stackTrace;
    m_logs.append(std::move(entry));
    // Drops from the front, where the oldest entries are. At 101 entries 1 goes; loading does not
    // trim, so a stored list of 120 grows to 121 and then loses 21.
    if (m_logs.size() > maxLogEntries)
        m_logs.remove(0, m_logs.size() - maxLogEntries);
    emit logsChanged();
    saveLogs();
}

void ErrorLogger::logInfo(const QString& message, const QString& category, const Context& context)
{
    log(LogEntry::LogLevel::info, category, message, context);
    // The message is passed as an argument and not as the format, so a "%" in it is printed as it
    // stands.
    qCInfo(errorLoggerLog, "%s", qUtf8Printable(message));
}

void ErrorLogger::logWarning(const QString& message, const QString& category, const Context& context)
{
    log(LogEntry::LogLevel::warning, category, message, context);
    qCWarning(errorLoggerLog, "%s", qUtf8Printable(message));
}

// The description is both the message and the "errorDescription" context value, where it replaces
// one the caller supplied. The caller's own map is left unchanged, as the insert goes into a copy.
void ErrorLogger::logErrorDescription(const QString& description, const QString& category, const Context& context)
{
    Context withDescription = context;
    withDescription.insert(QStringLiteral("errorDescription"), description);
    log(LogEntry::LogLevel::error, category, description, withDescription, currentCallStack());
    qCWarning(errorLoggerLog, "%s", qUtf8Printable(description));
    recordError(category);
}

void ErrorLogger::logCritical(const QString& message, const QString& category, const Context& context)
{
    log(LogEntry::LogLevel::critical, category, message, context, currentCallStack());
    qCCritical(errorLoggerLog, "%s", qUtf8Printable(message));
    // The prefix counts critical entries apart from plain errors of the same category: "Crash" is
    // recorded as "Critical: Crash".
    recordError(QStringLiteral("Critical: ") + category);
}

void ErrorLogger::clearLogs()
{
    m_logs.clear();
    emit logsChanged();
    // Stores an empty array and does not remove the key.
    saveLogs();
}

void ErrorLogger::saveLogs()
{
    QJsonArray array;
    for (const LogEntry& entry : std::as_const(m_logs))
        array.append(entry.toJson());
    m_defaults.setString(kErrorLogs, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// All or nothing: entries are collected in `loaded` and replace m_logs only after the last one
// proved readable. Every early return leaves m_logs as it was and sends no signal.
void ErrorLogger::loadLogs()
{
    if (!m_defaults.contains(kErrorLogs))
        return;
    const auto stored = m_defaults.value(kErrorLogs);
    if (!stored.isString()) {
        qCWarning(errorLoggerLog, "Failed to load logs: %s", "The stored value is not text.");
        return;
    }
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8(), &parseError);
    // Well-formed JSON such as "{}" has no parse error but is no array, so the message below has a
    // wording of its own for it.
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        qCWarning(errorLoggerLog, "Failed to load logs: %s",
            qUtf8Printable(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                        : QStringLiteral("Expected an array.")));
        return;
    }
    QList<LogEntry> loaded;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const auto entry = array.at(i).isObject() ? LogEntry::fromJson(array.at(i).toObject()) : std::nullopt;
        if (!entry) {
            qCWarning(errorLoggerLog, "Failed to load logs: %s",
                qUtf8Printable(QStringLiteral("Entry %1 is not a valid log entry.").arg(i)));
            return;
        }
        loaded.append(*entry);
    }
    m_logs = std::move(loaded);
    emit logsChanged();
}

// The stack handed in goes into the context, because logCritical fills the entry's own stack trace
// with the one of this call.
void ErrorLogger::logUncaughtException(
    const QString& name, const std::optional<QString>& reason, const QString& throwStack)
{
    logCritical(QStringLiteral("Uncaught exception: ") + name, QStringLiteral("Crash"),
        { { QStringLiteral("reason"), reason.value_or(QStringLiteral("Unknown")) },
            { QStringLiteral("stackTrace"), throwStack } });
    // The process ends next: the entry cannot wait for the store's delayed write.
    m_defaults.flush();
}

// Replaces the earlier recorder; an empty function turns the counting off.
void ErrorLogger::setErrorRecorder(std::function<void(const QString&)> recorder)
{
    m_errorRecorder = std::move(recorder);
}

void ErrorLogger::recordError(const QString& errorType)
{
    if (m_errorRecorder)
        m_errorRecorder(errorType);
}

void ErrorLogger::installUncaughtExceptionHandler()
{
    std::set_terminate(terminateHandler);
}

bool ErrorLogger::deliverGuarded(const std::function<bool()>& delivery)
{
    try {
        return delivery();
    } catch (...) {
        // This must happen inside the handler, while the exception is still current for
        // describeCurrentException. The stack has already unwound to this frame, so it shows who
        // delivered the event, not where the exception was raised.
        const QString stack = currentCallStack();
        const auto [name, reason] = describeCurrentException();
        shared().logUncaughtException(name, reason, stack);
        std::abort();
    }
}

QString ErrorLogger::currentCallStack()
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    // backtrace_symbols returns a single malloc'ed block that holds the pointers and their texts,
    // so one free releases it all. It is null when memory runs out; the loop then does not run and
    // the result is empty.
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
    QStringList lines;
    for (int i = 0; symbols && i < count; ++i)
        lines.append(QString::fromLocal8Bit(symbols.get()[i]));
    return lines.join(u'\n');
}
