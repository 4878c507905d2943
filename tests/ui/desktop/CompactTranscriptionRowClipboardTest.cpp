/*
 * Copies from a history row and reads the X clipboard back through the Xclip helper, so the text
 * is checked as other programs receive it. The row is shown, hovered and clicked with Qt events
 * alone; only the clipboard passes through the X server.
 */
#include "platform/clipboard/QtPasteboard.h"
#include "support/QtPrinters.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/Xclip.h"
#include "ui/main/home/CompactTranscriptionRow.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TEST(CompactTranscriptionRowClipboardTest, CopyPutsTheEditedTextOnTheXClipboardForOtherApplications)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QtPasteboard clipboard;
    Xclip otherApplication;
    // Filling the clipboard from elsewhere first means the row has to replace existing content.
    ASSERT_NO_FATAL_FAILURE(otherApplication.copy("copied elsewhere"));

    TranscriptionHistoryItem item;
    item.id = QUuid::createUuid();
    item.date = QDateTime(QDate(2026, 3, 8), QTime(14, 5), Qt::UTC);
    item.duration = 4;
    // The edited text differs from the original and raw texts, so copying the wrong field fails
    // the test.
    item.text = QStringLiteral("Meet at noon — edited");
    item.originalText = QStringLiteral("meet at new");
    item.rawTranscriptionText = QStringLiteral("meet at new");
    CompactTranscriptionRow row(
        item, [] {}, clipboard, QTimeZone::utc());
    row.resize(480, row.sizeHint().height());
    row.show();
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&row, &enter);
    ASSERT_TRUE(row.copyButton()->isVisible());

    row.copyButton()->click();
    // Polled because the clipboard changes hands asynchronously; the dash is not ASCII, so
    // comparing UTF-8 bytes checks the encoding too.
    EXPECT_TRUE(waitUntil([] { return Xclip::read() == QStringLiteral("Meet at noon — edited").toUtf8(); }))
        << "another application reads " << Xclip::read().value_or("nothing").toStdString();

    const QImage image = row.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("compact-transcription-row-on-x11")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

} // namespace
