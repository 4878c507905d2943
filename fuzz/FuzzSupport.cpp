/*
 * Turns raw fuzzer input into Qt values and keeps the process fit for many inputs in a row.
 * LLVMFuzzerInitialize runs first and creates the application object, whose event queue settle()
 * empties between inputs. The scratch folder is made on first use and then shared by the whole
 * run, so files written there stay until a target removes them. A broken check ends in fail(),
 * which aborts.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace Fuzz {

QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QJsonValue json(const QByteArray& input)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(input, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    if (document.isArray())
        return document.array();
    return document.object();
}

QString text(const QByteArray& input)
{
    return QString::fromUtf8(input);
}

QString scratchFolder()
{
    static const QTemporaryDir folder = [] {
        for (const QString& base : { qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm") }) {
            const QFileInfo info(base);
            if (!base.isEmpty() && info.isDir() && info.isWritable())
                return QTemporaryDir(base + QStringLiteral("/sayloren-fuzz-XXXXXX"));
        }
        return QTemporaryDir();
    }();
    if (!folder.isValid())
        fail("no scratch folder", __FILE__, __LINE__);
    return folder.path();
}

void settle()
{
    // With no event loop running, the general call leaves deferred deletes in the queue, so they
    // are asked for by type.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::abort();
}

} // namespace Fuzz

// libFuzzer calls this once before the first input. It is linked into every target as an object.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Kept for the whole run: decoders may use the application's paths and event dispatcher.
    static QCoreApplication application(*argc, *argv);
    return 0;
}
