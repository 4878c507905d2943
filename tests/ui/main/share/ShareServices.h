#pragma once

#include "platform/UserDefaults.h"
#include "services/notices/ErrorLogger.h"
#include "services/records/DictationTotals.h"
#include "services/settings/AppState.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeRecognitionEngines.h"
#include "support/fakes/RecordingUrlOpener.h"
#include "ui/main/share/ShareStatsModel.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLocale>

// The share page's services in a temporary home: the real counters and totals on the test's
// store, and the desktop's clipboard, browser and engine as fakes.
struct ShareServices
{
    ShareServices() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    ShareStatsModel::Services services()
    {
        return { appState, totals, &engine, pasteboard, urlOpener, ErrorLogger::shared(), env.clock() };
    }

    // `words` dictated over `seconds` today.
    void dictate(qint64 words, double seconds)
    {
        appState.recordTranscription(words);
        totals.recordSession(words, seconds);
    }

    TestEnvironment env;
    AppState appState { UserDefaults::standard(), env.clock() };
    DictationTotals totals { UserDefaults::standard() };
    FakeWhisperEngine engine;
    FakePasteboard pasteboard;
    RecordingUrlOpener urlOpener;
};

// `bytes` read back as an image of `format`; null when they are not one.
inline QImage readImage(const QByteArray& bytes, const QByteArray& format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return reader.read();
}
