/*
 * Exercises a logger that holds a capped list of entries, saves it as JSON text under the
 * errorLogs key and passes messages on to the system log. The loggers that create() builds in a
 * test share one set of defaults and a fixed clock, so what one saves the next one loads.
 * SystemLogCapture takes over Qt's message handler to collect what the logger sends out. The last
 * test crashes child processes and reads the saved entry back in the parent.
 */
#include "services/notices/ErrorLogger.h"

#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

struct CapturedMessage
{
    QtMsgType type;
    QString category;
    QString text;
};

// Takes the system-log output of the ErrorLogger channel for the life of the object.
class SystemLogCapture
{
public:
    // The pointer is set before the handler goes in, so the first message already finds its
    // capture. The destructor works in reverse: it restores the old handler, then clears the
    // pointer. Only one capture may live at a time, because a second would overwrite the shared
    // pointer and clear it on leaving.
    SystemLogCapture()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&SystemLogCapture::handle);
    }
    ~SystemLogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    std::vector<CapturedMessage> messages;

private:
    // Qt takes a plain function pointer as handler, with no room for an object, so the static
    // handler finds its capture through this shared pointer.
    static SystemLogCapture*& current()
    {
        static SystemLogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        SystemLogCapture* self = current();
        // The category can be null, so it is tested before the comparison. Messages from other
        // channels go on to the previous handler and do not disturb the counts in the tests.
        if (self && context.category && QByteArray(context.category) == "com.sayloren.app.ErrorLogger")
            self->messages.push_back({ type, QString::fromUtf8(context.category), text });
        else if (self && self->m_previous)
            self->m_previous(type, context, text);
    }
    QtMessageHandler m_previous = nullptr;
};

// Being marked noreturn lets a lambda declared to return bool consist of this call alone.
[[noreturn]] void raise(const char* reason)
{
    throw std::runtime_error(reason);
}

} // namespace

class ErrorLoggerTest : public testing::Test
{
protected:
    // The 640 milliseconds are there to show that the stored timestamp drops fractions of a
    // second.
    ErrorLoggerTest() { env.clock().setNow(QDateTime(QDate(2026, 5, 4), QTime(9, 30, 15, 640), Qt::UTC)); }

    UserDefaults& defaults() { return UserDefaults::standard(); }
    // A second call within a test stands for a restart: the new logger loads what the earlier one
    // saved.
    std::unique_ptr<ErrorLogger> create() { return std::make_unique<ErrorLogger>(defaults(), env.clock()); }
    // A missing key or text that is not a JSON array comes back as an empty array, so a size of 0
    // does not tell these cases apart.
    QJsonArray storedArray()
    {
        return QJsonDocument::fromJson(defaults().string("errorLogs").value_or(QString()).toUtf8()).array();
    }

    TestEnvironment env;
};

TEST_F(ErrorLoggerTest, KeepsTheNewestHundredEntriesInOrder)
{
    SystemLogCapture capture;
    auto logger = create();
    // This logs 101 messages, m0 to m100, one more than the cap, so m0 is the one to go.
    for (int i = 0; i <= 100; ++i)
        logger->logInfo(QStringLiteral("m%1").arg(i), "Recording");
    ASSERT_EQ(logger->logs().size(), 100);
    EXPECT_EQ(logger->logs().first().message, QStringLiteral("m1"));
    EXPECT_EQ(logger->logs().last().message, QStringLiteral("m100"));
    EXPECT_EQ(storedArray().size(), 100);
}

TEST_F(ErrorLoggerTest, ALongerStoredListLoadsWholeAndTheNextAppendTrimsIt)
{
    QJsonArray stored;
    for (int i = 0; i < 150; ++i) {
        stored.append(QJsonObject { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() },
            { "timestamp", "2026-01-02T03:04:05Z" }, { "level", "DEBUG" }, { "category", "VAD" },
            { "message", QStringLiteral("old%1").arg(i) }, { "context", QJsonObject {} } });
    }
    // The list must be in place before create(), because the logger loads it on construction.
    defaults().setString("errorLogs", QString::fromUtf8(QJsonDocument(stored).toJson()));
    auto logger = create();
    // Loading does not apply the cap; the next append does. With 150 old entries and one new, 51
    // have to go, old0 to old50, which leaves old51 to old149 plus the new one.
    ASSERT_EQ(logger->logs().size(), 150);
    EXPECT_EQ(logger->logs().first().level, LogEntry::LogLevel::debug);
    EXPECT_EQ(logger->logs().first().timestamp, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));

    SystemLogCapture capture;
    logger->logInfo("new", "VAD");
    ASSERT_EQ(logger->logs().size(), 100);
    EXPECT_EQ(logger->logs().first().message, QStringLiteral("old51"));
    EXPECT_EQ(logger->logs().last().message, QStringLiteral("new"));
}

TEST_F(ErrorLoggerTest, LevelsMirrorToTheSystemLogAndCountErrors)
{
    SystemLogCapture capture;
    auto logger = create();
    QStringList recorded;
    logger->setErrorRecorder([&](const QString& type) { recorded.append(type); });

    logger->logInfo("info text", "Transcription", { { "k", "v" } });
    logger->logWarning("warning text", "Recording");
    // The error's own text replaces the errorDescription given by the caller, while other context
    // keys are kept.
    logger->logError(Error(QStringLiteral("The model could not load.")), "Transcription",
        { { "errorDescription", "caller's" }, { "model", "m1" } });
    logger->logCritical("critical text", "TextInsertion");

    const QList<LogEntry> logs = logger->logs();
    ASSERT_EQ(logs.size(), 4);
    EXPECT_EQ(logs[0].level, LogEntry::LogLevel::info);
    EXPECT_EQ(logs[0].context.value("k"), QStringLiteral("v"));
    EXPECT_FALSE(logs[0].stackTrace.has_value());
    EXPECT_EQ(logs[1].level, LogEntry::LogLevel::warning);
    EXPECT_FALSE(logs[1].stackTrace.has_value());
    EXPECT_EQ(logs[2].level, LogEntry::LogLevel::error);
    EXPECT_EQ(logs[2].message, QStringLiteral("The model could not load."));
    EXPECT_EQ(logs[2].context.value("errorDescription"), QStringLiteral("The model could not load."));
    EXPECT_EQ(logs[2].context.value("model"), QStringLiteral("m1"));
    // Error and critical entries carry a stack trace, info and warning entries do not. The
    // has_value() test comes first because an empty optional must not be dereferenced.
    EXPECT_TRUE(logs[2].stackTrace.has_value() && !logs[2].stackTrace->isEmpty());
    EXPECT_EQ(logs[3].level, LogEntry::LogLevel::critical);
    EXPECT_TRUE(logs[3].stackTrace.has_value() && !logs[3].stackTrace->isEmpty());

    ASSERT_EQ(capture.messages.size(), 4u);
    EXPECT_EQ(capture.messages[0].type, QtInfoMsg);
    // Warnings go out at the error type, as errors do.
    EXPECT_EQ(capture.messages[1].type, QtWarningMsg);
    EXPECT_EQ(capture.messages[2].type, QtWarningMsg);
    EXPECT_EQ(capture.messages[2].text, QStringLiteral("The model could not load."));
    EXPECT_EQ(capture.messages[3].type, QtCriticalMsg);
    // The recorder hears of errors under their category and of criticals with a "Critical: "
    // prefix. The info and warning calls leave no mark in it.
    EXPECT_EQ(recorded, QStringList({ "Transcription", "Critical: TextInsertion" }));

    // log() itself writes nothing to the system log.
    logger->log(LogEntry::LogLevel::debug, "VAD", "quiet");
    EXPECT_EQ(capture.messages.size(), 4u);
}

TEST_F(ErrorLoggerTest, StoredFormatRoundTrips)
{
    SystemLogCapture capture;
    auto logger = create();
    // The accented letter checks that text outside ASCII survives the trip through JSON and the
    // defaults.
    logger->logWarning("no trace", "Recording", { { "device", "Mic é" } });
    logger->logCritical("with trace", "Crash");

    const QJsonArray stored = storedArray();
    ASSERT_EQ(stored.size(), 2);
    const QJsonObject first = stored[0].toObject();
    EXPECT_EQ(first.value("timestamp").toString(), QStringLiteral("2026-05-04T09:30:15Z"));
    EXPECT_EQ(first.value("level").toString(), QStringLiteral("WARNING"));
    EXPECT_EQ(first.value("context").toObject().value("device").toString(), QStringLiteral("Mic é"));
    // An absent trace leaves the key out altogether instead of storing a null.
    EXPECT_FALSE(first.contains("stackTrace"));
    EXPECT_TRUE(stored[1].toObject().contains("stackTrace"));
    EXPECT_EQ(first.value("id").toString(), first.value("id").toString().toUpper());

    // The first logger is still alive here, so its entries must have been saved as they were
    // logged and not on destruction.
    auto reloaded = create();
    ASSERT_EQ(reloaded->logs().size(), 2);
    EXPECT_EQ(reloaded->logs()[0].id, logger->logs()[0].id);
    EXPECT_EQ(reloaded->logs()[0].context, logger->logs()[0].context);
    EXPECT_FALSE(reloaded->logs()[0].stackTrace.has_value());
    EXPECT_EQ(reloaded->logs()[1].stackTrace, logger->logs()[1].stackTrace);
}

TEST_F(ErrorLoggerTest, ClearingStoresAnEmptyList)
{
    SystemLogCapture capture;
    auto logger = create();
    logger->logInfo("x", "VAD");
    logger->clearLogs();
    EXPECT_TRUE(logger->logs().isEmpty());
    // Clearing keeps the key and stores a compact empty array, so a later load finds a valid list.
    EXPECT_EQ(defaults().string("errorLogs"), QStringLiteral("[]"));
}

TEST_F(ErrorLoggerTest, UndecodableStoredLogsStartEmptyAndAreReplacedByTheNextSave)
{
    // One entry without its category is enough to make the whole stored list count as undecodable.
    const QJsonObject withoutCategory { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces) },
        { "timestamp", "2026-01-02T03:04:05Z" }, { "level", "INFO" }, { "message", "m" },
        { "context", QJsonObject {} } };
    // Three ways to fail: valid JSON with a field missing, text that is not JSON, and a stored
    // value that is not a string.
    const std::vector<QJsonValue> storedValues { QString::fromUtf8(
                                                     QJsonDocument(QJsonArray { withoutCategory }).toJson()),
        QStringLiteral("not json"), QJsonValue(42) };
    for (const QJsonValue& stored : storedValues) {
        // The raw setter is needed because one of the values is a number.
        defaults().setValue("errorLogs", stored);
        // The capture must exist before create(), since the load failure is reported during
        // construction. A new one per round keeps the expected count at 1.
        SystemLogCapture capture;
        auto logger = create();
        EXPECT_TRUE(logger->logs().isEmpty());
        ASSERT_EQ(capture.messages.size(), 1u);
        EXPECT_TRUE(capture.messages[0].text.startsWith("Failed to load logs: "));
        EXPECT_EQ(capture.messages[0].type, QtWarningMsg);
        // A failed load leaves the stored value as it was; the next append overwrites it with a
        // list of one.
        EXPECT_EQ(defaults().value("errorLogs"), stored);
        logger->logInfo("fresh", "VAD");
        EXPECT_EQ(storedArray().size(), 1);
    }
}

TEST_F(ErrorLoggerTest, UncaughtExceptionEntry)
{
    SystemLogCapture capture;
    auto logger = create();
    // Without a reason the context says "Unknown". The given trace text is kept in the context,
    // under the stackTrace key.
    logger->logUncaughtException("std::bad_alloc", std::nullopt, "frame 1\nframe 2");
    const LogEntry entry = logger->logs().last();
    EXPECT_EQ(entry.level, LogEntry::LogLevel::critical);
    EXPECT_EQ(entry.category, QStringLiteral("Crash"));
    EXPECT_EQ(entry.message, QStringLiteral("Uncaught exception: std::bad_alloc"));
    EXPECT_EQ(entry.context.value("reason"), QStringLiteral("Unknown"));
    EXPECT_EQ(entry.context.value("stackTrace"), QStringLiteral("frame 1\nframe 2"));
}

// The crash entry must reach the disk before the process dies.
TEST_F(ErrorLoggerTest, AnUncaughtExceptionIsSavedBeforeTheProcessDies)
{
    // The fast style forks and runs the statement at once, so the child inherits the fixture and
    // the shared logger as they stand here.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Fetched before the fork, so both children start from the parent's copy. What a child logs
    // never reaches the parent's memory, which is why the second crash also saves a list of one
    // entry and not two.
    ErrorLogger::shared();
    // The child wrote the defaults from another process, so the parent must reload before reading.
    // Any count other than one gives an empty object, which makes the expectations fail without an
    // index out of range.
    const auto storedCrash = [this]() -> QJsonObject {
        defaults().reload();
        const QJsonArray stored = storedArray();
        return stored.size() == 1 ? stored[0].toObject() : QJsonObject {};
    };

    // The exception cannot leave the noexcept lambda, so the runtime calls std::terminate. The
    // handler is installed inside the statement and so affects just the child.
    EXPECT_DEATH(
        {
            ErrorLogger::installUncaughtExceptionHandler();
            []() noexcept { raise("disk full"); }();
        },
        "");
    QJsonObject entry = storedCrash();
    EXPECT_EQ(entry.value("category").toString(), QStringLiteral("Crash"));
    EXPECT_EQ(entry.value("level").toString(), QStringLiteral("CRITICAL"));
    EXPECT_EQ(entry.value("message").toString(), QStringLiteral("Uncaught exception: std::runtime_error"));
    EXPECT_EQ(entry.value("context").toObject().value("reason").toString(), QStringLiteral("disk full"));

    // An exception escaping an event delivery.
    EXPECT_DEATH(ErrorLogger::deliverGuarded([]() -> bool { raise("bad event"); }), "");
    // The reason tells the two crashes apart, since the message names the same exception type both
    // times.
    entry = storedCrash();
    EXPECT_EQ(entry.value("message").toString(), QStringLiteral("Uncaught exception: std::runtime_error"));
    EXPECT_EQ(entry.value("context").toObject().value("reason").toString(), QStringLiteral("bad event"));
}
