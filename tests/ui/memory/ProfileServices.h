#pragma once

#include "services/notices/ErrorLogger.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeMemoryServices.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeTextServices.h"
#include "support/fakes/RecordingFileChooser.h"
#include "support/fakes/RecordingSharePicker.h"
#include "support/fakes/RecordingUrlOpener.h"
#include "ui/memory/SaylorenProfileShareView.h"

#include <QLocale>

// The profile pages' services: a memory and a learner the test fills, the desktop's clipboard,
// browser, file dialog and sharing as recording seams, and the manual clock.
struct ProfileServices
{
    ProfileServices() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    ProfileShareModel::Services services()
    {
        return { memory, learner, pasteboard, urlOpener, ErrorLogger::shared(), env.clock() };
    }
    SaylorenProfileShareView::Dependencies dependencies() { return { services(), fileChooser, sharePicker }; }

    // A memory of `count` dictations with a profile as the store would rebuild it.
    void fill(qint64 count, SaylorenProfile profile)
    {
        QList<SaylorenMemoryEntry> entries;
        for (qint64 i = 0; i < count; ++i) {
            SaylorenMemoryEntry entry;
            entry.id = QUuid::createUuid();
            entry.date = env.clock().now();
            entry.text = QStringLiteral("entry");
            entry.duration = 2.0;
            entries.append(entry);
        }
        memory.setEntries(entries);
        memory.setProfile(profile);
    }

    TestEnvironment env;
    FakeSaylorenMemoryManager memory;
    FakeCorrectionLearner learner;
    FakePasteboard pasteboard;
    RecordingUrlOpener urlOpener;
    RecordingFileChooser fileChooser;
    RecordingSharePicker sharePicker;
};
