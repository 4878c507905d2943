#include "platform/clipboard/QtPasteboard.h"

#include "support/HelperProcess.h"
#include "support/SignalCounter.h"
#include "support/WaitUntil.h"
#include "support/Xclip.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

class QtPasteboardTest : public testing::Test
{
protected:
    QtPasteboard pasteboard;
    Xclip xclip;
};

TEST_F(QtPasteboardTest, CopyByAnotherApplicationIsSeenOnceWithItsContent)
{
    const qint64 before = pasteboard.changeCount();
    SignalCounter changes(&pasteboard, &Pasteboard::changed);

    xclip.copy(QStringLiteral("from xclip, café ✓").toUtf8());
    ASSERT_TRUE(changes.waitFor(1));
    letLateReportsArrive();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("from xclip, café ✓"));
    // The selection protocol's own targets are not content.
    const Pasteboard::Contents contents = pasteboard.contents();
    ASSERT_EQ(contents.size(), 1);
    EXPECT_EQ(contents[0], (Pasteboard::Format { QStringLiteral("text/plain"), "from xclip, café ✓" }));
    EXPECT_FALSE(pasteboard.holdsConcealedContent());

    // A password manager's copy carries the hint.
    xclip.copy("secret", Pasteboard::concealedHintType);
    ASSERT_TRUE(changes.waitFor(2));
    EXPECT_EQ(pasteboard.changeCount(), before + 2);
    EXPECT_TRUE(pasteboard.holdsConcealedContent());
    EXPECT_FALSE(pasteboard.string().has_value());
}

TEST_F(QtPasteboardTest, AnOwnerThatStopsAnsweringIsWaitedForOnceUntilTheClipboardChanges)
{
    SignalCounter changes(&pasteboard, &Pasteboard::changed);
    xclip.copy("from a hung application");
    ASSERT_TRUE(changes.waitFor(1));
    xclip.stopLastOwner();

    // The first request waits out Qt's clipboard timeout and finds nothing.
    EXPECT_EQ(pasteboard.contents(), Pasteboard::Contents {});
    // Each of these would wait as long again, with the main thread blocked.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(pasteboard.string(), std::nullopt);
    EXPECT_FALSE(pasteboard.holdsConcealedContent());
    EXPECT_EQ(pasteboard.contents(), Pasteboard::Contents {});
    EXPECT_LT(timer.elapsed(), 2000);

    // Another owner is asked again. (The hung one answers again first, so that copy()'s own check
    // that the new owner serves its text never waits on it.)
    xclip.resumeLastOwner();
    xclip.copy("from a live one");
    ASSERT_TRUE(changes.waitFor(2));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("from a live one"));
}

TEST_F(QtPasteboardTest, OurWritesCountOnceAndAreOfferedToOtherApplications)
{
    SignalCounter changes(&pasteboard, &Pasteboard::changed);
    const qint64 before = pasteboard.changeCount();

    pasteboard.setString(QStringLiteral("written by us, naïve 🙂"));
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
    EXPECT_EQ(changes.count(), 1);
    // Only another application's fetch counts as one, not our own reads.
    EXPECT_EQ(pasteboard.string(), QStringLiteral("written by us, naïve 🙂"));
    EXPECT_EQ(pasteboard.contents().size(), 1);
    EXPECT_EQ(pasteboard.fetchesOfOurWrite(), qint64(0));
    EXPECT_EQ(Xclip::read(), QStringLiteral("written by us, naïve 🙂").toUtf8());
    EXPECT_GE(pasteboard.fetchesOfOurWrite(), qint64(1));
    letLateReportsArrive();
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
    EXPECT_EQ(changes.count(), 1);

    const Pasteboard::Contents formats {
        { QStringLiteral("text/plain"), "plain" },
        { QStringLiteral("text/html"), "<b>rich</b>" },
        { QStringLiteral("application/x-sayloren-test"), QByteArray("\x00\x01\xff", 3) },
    };
    pasteboard.setContents(formats);
    EXPECT_EQ(pasteboard.changeCount(), before + 2);
    EXPECT_EQ(pasteboard.fetchesOfOurWrite(), qint64(0));
    EXPECT_EQ(pasteboard.contents(), formats);
    const QStringList offered = Xclip::targets();
    EXPECT_TRUE(offered.contains(QStringLiteral("text/html"))) << offered.join(' ').toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("application/x-sayloren-test"))) << offered.join(' ').toStdString();
    EXPECT_EQ(Xclip::read(QStringLiteral("text/html")), QByteArray("<b>rich</b>"));
    EXPECT_EQ(Xclip::read(QStringLiteral("application/x-sayloren-test")), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(Xclip::read(), QByteArray("plain"));

    pasteboard.clear();
    EXPECT_EQ(pasteboard.changeCount(), before + 3);
    letLateReportsArrive();
    EXPECT_EQ(pasteboard.changeCount(), before + 3);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_TRUE(pasteboard.contents().isEmpty());
    EXPECT_FALSE(pasteboard.string().has_value());
    EXPECT_TRUE(Xclip::targets().isEmpty());
    EXPECT_FALSE(Xclip::read().has_value());

    // A copy right after our clear is another application's change, not the report of the clear.
    xclip.copy("after the clear");
    ASSERT_TRUE(changes.waitFor(4));
    letLateReportsArrive();
    EXPECT_EQ(pasteboard.changeCount(), before + 4);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("after the clear"));
}

TEST_F(QtPasteboardTest, WhatAPasteboardWroteIsServedAfterItIsGone)
{
    {
        QtPasteboard shortLived;
        shortLived.setString(QStringLiteral("left behind"));
    }
    EXPECT_EQ(Xclip::read(), QByteArray("left behind"));
}

TEST_F(QtPasteboardTest, TakingTheClipboardBackFromAnotherApplicationCountsOnce)
{
    SignalCounter changes(&pasteboard, &Pasteboard::changed);
    xclip.copy("theirs");
    ASSERT_TRUE(changes.waitFor(1));
    const qint64 before = pasteboard.changeCount();

    pasteboard.setString(QStringLiteral("ours again"));
    letLateReportsArrive();
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
    EXPECT_EQ(Xclip::read(), QByteArray("ours again"));
}

TEST_F(QtPasteboardTest, BackupKeepsAnImageOnceAndPutsItBack)
{
    SignalCounter changes(&pasteboard, &Pasteboard::changed);
    // Another Qt application copies a screenshot-sized image: it offers it in every format Qt writes,
    // each converted when asked (BMP and PPM of this one are 18 MB each).
    HelperProcess owner(QStringLiteral("clipboard_image_helper"), { QStringLiteral("3000"), QStringLiteral("2000") });
    ASSERT_EQ(owner.readLine(), QStringLiteral("ready"));
    ASSERT_TRUE(changes.waitFor(1));
    const QStringList offered = Xclip::targets();
    ASSERT_TRUE(offered.contains(QStringLiteral("image/bmp"))) << offered.join(' ').toStdString();

    const std::optional<Pasteboard::Contents> backup = pasteboard.backup();
    ASSERT_TRUE(backup.has_value());
    QStringList types;
    for (const Pasteboard::Format& format : *backup)
        types << format.mimeType;
    EXPECT_EQ(types, QStringList { QStringLiteral("image/png") });
    const QByteArray png = backup->first().data;
    EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(3000, 2000));

    // Our paste takes the clipboard, the owner lets go of it, and the restore offers the image again.
    pasteboard.setString(QStringLiteral("dictated"));
    owner.closeInput();
    ASSERT_TRUE(owner.waitForExit());
    pasteboard.setContents(*backup);
    EXPECT_EQ(Xclip::read(QStringLiteral("image/png")), png);

    // A password manager's mark is kept with what it marks.
    xclip.copy("secret", Pasteboard::concealedHintType);
    ASSERT_TRUE(waitUntil([this] { return pasteboard.holdsConcealedContent(); }));
    EXPECT_EQ(pasteboard.backup(), (Pasteboard::Contents { { Pasteboard::concealedHintType, "secret" } }));
}

TEST_F(QtPasteboardTest, ABackupGivesUpOnAnOwnerThatKeepsTheMainThreadWaitingTooLong)
{
    SignalCounter changes(&pasteboard, &Pasteboard::changed);
    // Each format answers, but half a second late: all twenty would hold the main thread for 10 s.
    HelperProcess owner(QStringLiteral("clipboard_image_helper"),
        { QStringLiteral("--slow"), QStringLiteral("20"), QStringLiteral("500") });
    ASSERT_EQ(owner.readLine(), QStringLiteral("ready"));
    ASSERT_TRUE(changes.waitFor(1));

    EXPECT_EQ(pasteboard.backup(), std::nullopt);
    int asked = 0;
    while (const std::optional<QString> line = owner.readLine(1000))
        asked += line->startsWith(QLatin1String("asked ")) ? 1 : 0;
    EXPECT_GT(asked, 0);
    EXPECT_LT(asked, 20);
}

TEST_F(QtPasteboardTest, ContentAboveTheBackupLimitIsNotKept)
{
    SignalCounter changes(&pasteboard, &Pasteboard::changed);
    const QByteArray huge(Pasteboard::kBackupLimit + 1, 'x');
    xclip.copy(huge, QStringLiteral("image/png"));
    ASSERT_TRUE(changes.waitFor(1));
    EXPECT_EQ(pasteboard.backup(), std::nullopt);

    xclip.copy(QByteArray(Pasteboard::kBackupLimit, 'x'), QStringLiteral("image/png"));
    ASSERT_TRUE(changes.waitFor(2));
    const std::optional<Pasteboard::Contents> backup = pasteboard.backup();
    ASSERT_TRUE(backup.has_value());
    ASSERT_EQ(backup->size(), 1);
    EXPECT_EQ(backup->first().data.size(), Pasteboard::kBackupLimit);
}

} // namespace
