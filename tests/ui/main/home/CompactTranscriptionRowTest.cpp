#include "ui/main/home/CompactTranscriptionRow.h"

#include "support/QtPrinters.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakePasteboard.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/ViewStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

const QTimeZone kZone("America/New_York");

TranscriptionHistoryItem historyItem(const QString& text, double duration = 12.5)
{
    TranscriptionHistoryItem item;
    item.id = QUuid::createUuid();
    // 10:05 in New York on the day its clocks go forward.
    item.date = QDateTime(QDate(2026, 3, 8), QTime(14, 5), Qt::UTC);
    item.duration = duration;
    item.text = text;
    item.originalText = QStringLiteral("what the engine heard");
    item.rawTranscriptionText = QStringLiteral("what the cleaner got");
    return item;
}

TEST(CompactTranscriptionRowModelTest, LengthsReadInWholeSecondsAndMinutesWithoutHours)
{
    const struct
    {
        double seconds;
        const char* shown;
    } cases[] = {
        { 0.4, "0s" },
        { 59.9, "59s" },
        { 60, "1m 0s" },
        { 3725, "62m 5s" },
        { -3, "0s" },
        { std::nan(""), "0s" },
        { std::numeric_limits<double>::infinity(), "0s" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompactTranscriptionRowModel::formatRowDuration(c.seconds), QString::fromUtf8(c.shown)) << c.seconds;
}

TEST(CompactTranscriptionRowModelTest, WordsAreThePiecesBetweenWhiteSpaceAndLineBreaks)
{
    const struct
    {
        const char* text;
        const char* shown;
    } cases[] = {
        { "", "0 words" },
        { "  \n\n \t", "0 words" },
        { "  hello\n\nworld  ", "2 words" },
        { "one", "1 words" },
        { "a\tb\u2028c\rd", "4 words" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompactTranscriptionRowModel::wordsText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown))
            << c.text;
}

TEST(CompactTranscriptionRowModelTest, TimeOfDayIsTheLocalesShortTimeInTheClocksZone)
{
    const QDateTime date = historyItem(QString()).date;
    EXPECT_EQ(CompactTranscriptionRowModel::timeText(date, kZone, QLocale(QLocale::English, QLocale::UnitedStates)),
        QStringLiteral("10:05 AM"));
    EXPECT_EQ(CompactTranscriptionRowModel::timeText(date, kZone, QLocale(QLocale::German, QLocale::Germany)),
        QStringLiteral("10:05"));
}

TEST(CompactTranscriptionRowModelTest, ThePointerBringsUpTheButtonsAndTheWholeText)
{
    const struct
    {
        bool canDelete;
        bool hovering;
        int lineLimit;
        bool copy;
        bool remove;
    } cases[] = {
        { true, false, 3, false, false },
        { true, true, 0, true, true },
        { false, true, 0, true, false },
    };
    for (const auto& c : cases) {
        CompactTranscriptionRowModel model(historyItem(QStringLiteral("hi")), c.canDelete, kZone);
        model.setHovering(c.hovering);
        EXPECT_EQ(model.lineLimit(), c.lineLimit) << c.canDelete << c.hovering;
        EXPECT_EQ(model.showsCopy(), c.copy) << c.canDelete << c.hovering;
        EXPECT_EQ(model.showsDelete(), c.remove) << c.canDelete << c.hovering;
    }
}

class CompactTranscriptionRowTest : public testing::Test
{
protected:
    std::unique_ptr<CompactTranscriptionRow> makeRow(const QString& text, bool withDelete = true)
    {
        std::function<void()> onDelete;
        if (withDelete)
            onDelete = [this] { ++deletes; };
        auto row = std::make_unique<CompactTranscriptionRow>(historyItem(text), onDelete, pasteboard, kZone);
        row->resize(520, row->sizeHint().height());
        row->show();
        QCoreApplication::processEvents();
        // The pointer starts outside, wherever the platform put it.
        leave(row.get());
        return row;
    }
    static void enter(QWidget* row)
    {
        QEnterEvent event(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(row, &event);
    }
    static void leave(QWidget* row)
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(row, &event);
    }

    FakePasteboard pasteboard;
    int deletes = 0;
};

TEST_F(CompactTranscriptionRowTest, HoverShowsTheButtonsAndAllLinesOfTheText)
{
    const QString fiveLines = QStringLiteral("first\nsecond\nthird\nfourth\nfifth");
    const auto row = makeRow(fiveLines);
    auto* shortText = qobject_cast<ElidedLabel*>(row->textView());
    ASSERT_NE(shortText, nullptr);
    EXPECT_EQ(shortText->shownText(), QStringLiteral("first\nsecond\nthird…"));
    EXPECT_FALSE(row->copyButton()->isVisible());
    EXPECT_FALSE(row->deleteButton()->isVisible());
    const QImage collapsed = row->grab().toImage();

    enter(row.get());
    auto* fullText = qobject_cast<QLabel*>(row->textView());
    ASSERT_NE(fullText, nullptr);
    EXPECT_TRUE(fullText->isVisible());
    EXPECT_FALSE(shortText->isVisible());
    EXPECT_EQ(fullText->text(), fiveLines);
    EXPECT_EQ(fullText->textFormat(), Qt::PlainText);
    EXPECT_TRUE(row->copyButton()->isVisible());
    EXPECT_TRUE(row->deleteButton()->isVisible());
    EXPECT_EQ(row->copyButton()->toolTip(), QStringLiteral("Copy to clipboard"));
    EXPECT_EQ(row->deleteButton()->toolTip(), QStringLiteral("Delete"));
    // Once the text has grown, all five lines fit.
    EXPECT_TRUE(waitUntil([&] {
        row->resize(row->width(), row->sizeHint().height());
        return fullText->height() >= 5 * fullText->fontMetrics().lineSpacing();
    }));
    const QImage hovered = row->grab().toImage();

    leave(row.get());
    EXPECT_EQ(row->textView(), shortText);
    EXPECT_TRUE(shortText->isVisible());
    EXPECT_FALSE(row->copyButton()->isVisible());
    EXPECT_FALSE(row->deleteButton()->isVisible());

    for (const auto& [image, name] : { std::pair { collapsed, "compact-transcription-row" },
             std::pair { hovered, "compact-transcription-row-hovered" } }) {
        EXPECT_FALSE(ViewImages::keep(image, QString::fromLatin1(name)).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name;
    }
}

TEST_F(CompactTranscriptionRowTest, WithoutADeleteActionOnlyCopyComesUp)
{
    const auto row = makeRow(QStringLiteral("hello"), false);
    EXPECT_EQ(row->deleteButton(), nullptr);
    enter(row.get());
    EXPECT_TRUE(row->copyButton()->isVisible());
}

TEST_F(CompactTranscriptionRowTest, CopyReplacesTheClipboardWithTheCurrentTextAndDeleteAsksAtOnce)
{
    const auto row = makeRow(QStringLiteral("the text as edited"));
    pasteboard.copyFromOtherApplication(
        { { QStringLiteral("text/html"), "<b>theirs</b>" }, { QStringLiteral("text/plain"), "theirs" } });
    enter(row.get());
    row->copyButton()->click();
    EXPECT_EQ(pasteboard.contents(),
        (Pasteboard::Contents { { QStringLiteral("text/plain"), QByteArray("the text as edited") } }));
    EXPECT_EQ(deletes, 0);

    row->deleteButton()->click();
    EXPECT_EQ(deletes, 1);
    // Deleting leaves the clipboard alone.
    EXPECT_EQ(pasteboard.calls, QStringList { "Pasteboard.setString(the text as edited)" });
}

// The buttons come up under the pointer only; a keyboard user reaches them through the row itself.
TEST_F(CompactTranscriptionRowTest, TabStopsAtTheRowWhichLeadsOnToItsButtons)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* row = new CompactTranscriptionRow(
        historyItem(QStringLiteral("hello there")), [this] { ++deletes; }, pasteboard, kZone, &window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(row);
    layout->addWidget(after);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
    before->setFocus(Qt::TabFocusReason);
    const auto tab = [] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
        return QApplication::focusWidget();
    };

    EXPECT_EQ(tab(), row);
    EXPECT_EQ(row->accessibleName(), row->model().timeText() + ", 2 words");
    EXPECT_EQ(row->accessibleDescription(), "hello there");
    EXPECT_TRUE(row->copyButton()->isVisible());
    EXPECT_TRUE(row->deleteButton()->isVisible());
    EXPECT_EQ(tab(), row->copyButton());
    EXPECT_EQ(tab(), row->deleteButton());
    EXPECT_TRUE(row->copyButton()->isVisible());
    EXPECT_EQ(tab(), after);
    EXPECT_FALSE(row->copyButton()->isVisible());
    EXPECT_FALSE(row->deleteButton()->isVisible());

    row->setFocus(Qt::TabFocusReason);
    tab();
    tab();
    ASSERT_EQ(QApplication::focusWidget(), row->deleteButton());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(row->deleteButton(), &press);
    QCoreApplication::sendEvent(row->deleteButton(), &release);
    EXPECT_EQ(deletes, 1);
}

TEST_F(CompactTranscriptionRowTest, TimeWordsAndLengthFollowAThemeChange)
{
    const auto row = makeRow(QStringLiteral("two words"));
    const QPalette light = QApplication::palette();
    struct Restore
    {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore { light };
    QPalette dark = light;
    dark.setColor(QPalette::Base, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();

    const QColor secondary = ViewStyle::withAlpha(QColor(235, 235, 235), 0.55);
    QStringList checked;
    for (const QLabel* label : row->findChildren<QLabel*>()) {
        const QString& text = label->text();
        if (text == row->model().timeText() || text == row->model().wordsText()
            || text == row->model().durationText()) {
            EXPECT_EQ(label->palette().color(QPalette::WindowText), secondary) << label->text().toStdString();
            checked << label->text();
        }
    }
    EXPECT_EQ(checked.size(), 3) << checked.join('|').toStdString();
}

} // namespace
