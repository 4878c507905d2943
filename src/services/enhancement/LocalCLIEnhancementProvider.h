#pragma once

#include "core/SharedInstance.h"
#include "services/enhancement/EnhancementProvider.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Clock;
class UserDefaults;

// Rewrites a transcript with the Ollama command-line tool installed on this computer, run as a child
// process, so the text never leaves the machine. Every call lives on the main thread: the tool runs
// beside the event loop, which drains its output and error while it works.
class LocalCLIEnhancementProvider final : public QObject,
                                          public EnhancementProvider,
                                          public SharedInstance<LocalCLIEnhancementProvider>
{
    Q_OBJECT
public:
    enum class ErrorCase
    {
        processFailed,
        unavailable,
        emptyOutput,
        timedOut,
        // The tool could not be started; the error carries the system's own text.
        launchFailed,
        // The tool wrote more than maxOutputBytes; it was stopped.
        outputTooLarge
    };

    struct Options
    {
        // The model the tool runs, as stored; blank gives the default model.
        QString modelName;
        // A path that replaces the search; it is not tested.
        std::optional<QString> explicitPath;
        // Whether the reply is stripped of model wrappers; asked once per reply. Absent: stripped.
        std::function<bool()> stripsWrappers;
        // Where the search looks: the home folder and the PATH value. Absent: this process's.
        std::optional<QString> homeDirectory;
        std::optional<QString> pathVariable;
    };

    static inline const QString providerID = QStringLiteral("ollama-local");
    static inline const QString providerDisplayName = QStringLiteral("Ollama (local)");
    static inline const QString defaultModelName = QStringLiteral("llama3.2:1b");
    // The longest one run of the tool may last, from its launch.
    static constexpr qint64 timeoutMs = 30'000;
    // Far beyond any rewrite of a dictation: a tool writing more is broken, and keeping its output
    // would fill the program's memory.
    static constexpr qsizetype maxOutputBytes = 4 * 1024 * 1024;
    // Between the termination request at the time-out and the kill.
    static constexpr qint64 killGraceMs = 1'000;

    LocalCLIEnhancementProvider(Clock& clock, Options options, QObject* parent = nullptr);
    ~LocalCLIEnhancementProvider() override;

    QString id() const { return providerID; }
    QString displayName() const { return providerDisplayName; }
    QString modelName() const { return m_modelName; }
    // The tool's path once a search found it; absent before the first search and when none did.
    std::optional<QString> detectedPath() const { return m_detectedPath; }

    // The rewritten text: trimmed, sanitised under the strip setting, never empty. A failure's
    // code is its ErrorCase.
    QCoro::Task<Expected<QString>> polish(QString text, QString prompt) override;
    // Looks for the tool (or takes the explicit path) and keeps what it found, replacing the last find.
    QCoro::Task<> resolveExecutablePath();
    // The model for the next run; a blank name gives the default model, any other is kept as given.
    void updateModelName(const QString& name);

    // Where the tool may be, in the order they are tried, without repeats: the four usual install
    // places, then every absolute entry of PATH followed by "/ollama". A relative entry would make
    // the choice depend on the working folder, so it is skipped.
    static QStringList candidatePaths(const QString& homeDirectory, const QString& pathVariable);
    // The first candidate that is an executable file.
    static std::optional<QString> findExecutable(const QString& homeDirectory, const QString& pathVariable);
    // What the tool reads on its standard input.
    static QByteArray toolInput(const QString& text, const QString& prompt);
    static QString description(ErrorCase kind, int exitStatus = 0, const QString& standardError = {});
    // The strip setting as the provider reads it: a stored Boolean, else on.
    static bool storedStripSetting(const UserDefaults& defaults);

private:
    struct RunOutcome;
    QCoro::Task<Expected<QString>> runCommand(QString path, QString modelName, QByteArray input);

    Clock& m_clock;
    Options m_options;
    QString m_modelName;
    std::optional<QString> m_detectedPath;
};
