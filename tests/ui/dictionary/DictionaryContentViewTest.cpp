/*
 * Runs the dictionary page as a live, shown widget and checks it from both ends. Some tests change
 * the shared dictionary directly and read the result off the page's rows, titles and empty blocks;
 * others click and type on the page or its sheets and read the result from the dictionary. The
 * fixture's recording file chooser stands in for the file panels: a click leaves a question there,
 * and the test answers it later with a path or with nothing. Most expected numbers rest on the
 * three replacements and three spellings a new dictionary starts with, unless a test clears them
 * first.
 */
#include "ui/dictionary/DictionaryContentView.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/text/UserDictionary.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/ScopedPalette.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/fakes/RecordingFileChooser.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/PlaceholderPage.h"
#include "ui/common/ViewStyle.h"
#include "ui/dictionary/AddReplacementSheet.h"
#include "ui/dictionary/AddSpellingSheet.h"
#include "ui/dictionary/DictionaryEntryRow.h"
#include "ui/dictionary/FlowLayout.h"
#include "ui/main/DetailView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Tab = DictionaryPageModel::Tab;

// GoogleTest builds a new fixture for each test, so the dictionary, the chooser and the
// environment are separate objects each time. The helpers that need no fixture state are static.
class DictionaryContentViewTest : public testing::Test
{
protected:
    // Without the built-in entries.
    void empty()
    {
        // Also called while a page is up: the export test clears the lists this way and expects
        // the page to show its empty blocks without being rebuilt.
        dictionary.setWordReplacements({});
        dictionary.saveWordReplacements();
        dictionary.setCorrectSpellings({});
        dictionary.saveCorrectSpellings();
    }
    std::unique_ptr<DictionaryContentView> makePage()
    {
        // The page is given the fixture's own dictionary and chooser, which is what lets a test
        // change an entry from outside and see it on the page, or find the page's question in
        // files.
        auto page = std::make_unique<DictionaryContentView>(
            DictionaryContentView::Dependencies { dictionary, files, env.clock() });
        // The size is set before the page is shown, and the pending events are then handled, so
        // that layout and visibility are settled when the test starts. Without show(), isVisible()
        // would be false for each child of the page.
        page->resize(900, 700);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }
    static void type(QWidget* field, const QString& text)
    {
        // Text goes in as key presses, the way a user enters it, instead of through setText(). It
        // lands at the cursor, so a second call on the same field adds to what is already there.
        field->setFocus();
        for (const QChar c : text) {
            // Key code 0 leaves only the text to act on. A tab character sent this way is not
            // Qt::Key_Tab and so does not move the focus to the next field.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &press);
        }
    }
    static void press(QWidget* target, Qt::Key key)
    {
        // Sent without text, for keys such as Return and Escape. If the field ignores the event,
        // Qt passes it on to the parent widgets, so a sheet gets to handle a key pressed in one of
        // its fields.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    static void keep(QWidget& widget, const QString& name)
    {
        // The picture is not compared with a reference. The test fails only if the image could not
        // be kept or if nothing was drawn on it.
        const QImage image = widget.grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
    }
    // The rows' texts as they read on the page, the switch's state first.
    static QStringList rowTexts(const DictionaryContentView& page, Tab tab)
    {
        QStringList texts;
        // Labels and elided labels are collected in one pass over the row's children, so their
        // texts keep the child order; two searches by type would group them by class instead.
        // Visibility is not looked at, so a label that is merely hidden but still has text would
        // show up in the result.
        for (const DictionaryEntryRow* row : page.rows(tab)) {
            QStringList labels;
            for (const QWidget* child : row->findChildren<QWidget*>()) {
                const QLabel* label = qobject_cast<const QLabel*>(child);
                const ElidedLabel* line = qobject_cast<const ElidedLabel*>(child);
                const QString text = label ? label->text() : line ? line->text() : QString();
                // Empty labels are skipped because join() would otherwise leave a double space in
                // the row's text.
                if (!text.isEmpty())
                    labels << text;
            }
            texts << QString(row->enabledSwitch()->isChecked() ? "[on] " : "[off] ") + labels.join(' ');
        }
        return texts;
    }

    // Declared before the dictionary, whose initializer takes the environment's clock. Members are
    // built in this order and destroyed in reverse, so the clock's owner is there first and goes
    // last.
    TestEnvironment env;
    UserDictionary dictionary { UserDefaults::standard(), env.clock() };
    RecordingFileChooser files;
};

} // namespace

TEST_F(DictionaryContentViewTest, BothListsShowEveryEntryAndFollowChangesMadeElsewhere)
{
    // The first flag is case sensitivity and the second is whether the entry is on, hence "[off]
    // API application interface Case Sensitive" below. A spelling has just the one flag, for on.
    dictionary.addWordReplacement(
        { QUuid::createUuid(), "API", "application interface", true, false, env.clock().now() });
    dictionary.addCorrectSpelling(
        { QUuid::createUuid(), "Kubernetes", { "cooper netties", "kuber" }, true, env.clock().now() });
    auto page = makePage();

    // Three starting entries and the one added above make 4. Both were added before the page was
    // built, so this checks the first fill of the lists; the changes further down check the
    // updates.
    EXPECT_EQ(page->countTitle(Tab::replacements)->text(), "Text Replacements (4)");
    EXPECT_EQ(page->countTitle(Tab::spellings)->text(), "Custom Spellings (4)");
    EXPECT_EQ(rowTexts(*page, Tab::replacements),
        QStringList({ "[on] btw by the way", "[on] fyi for your information", "[on] asap as soon as possible",
            "[off] API application interface Case Sensitive" }));
    EXPECT_EQ(rowTexts(*page, Tab::spellings).last(), "[on] Kubernetes Variations: cooper netties, kuber");
    EXPECT_TRUE(page->tabButton(Tab::replacements)->isChecked());
    EXPECT_TRUE(page->tabContent(Tab::replacements)->isVisible());
    EXPECT_FALSE(page->tabContent(Tab::spellings)->isVisible());
    keep(*page, QStringLiteral("dictionary-page-replacements"));

    page->tabButton(Tab::spellings)->click();
    EXPECT_EQ(page->model().selectedTab(), Tab::spellings);
    EXPECT_TRUE(page->tabContent(Tab::spellings)->isVisible());
    keep(*page, QStringLiteral("dictionary-page-spellings"));

    // An import made elsewhere, such as by the setup backup.
    UserDictionary::DictionaryExport document = dictionary.makeExport();
    // The document keeps the format of a real export, with its lists swapped for one new
    // replacement and no spellings.
    document.wordReplacements = { { QUuid::createUuid(), "imo", "in my opinion", false, true, env.clock().now() } };
    document.correctSpellings.clear();
    // A result that converts to true would mean a failure. The import adds to what is there:
    // replacements go from 4 to 5, and the empty spelling list removes nothing, so the 4 spellings
    // become 5 only through the entry added next.
    ASSERT_FALSE(dictionary.importDictionary(QJsonDocument(UserDictionary::encodeExport(document)).toJson()));
    // An accepted correction.
    dictionary.addCorrectSpelling({ QUuid::createUuid(), "Sayloren Pro", {}, true, env.clock().now() });
    // No events are processed before these checks, so the page has to follow a change within the
    // dictionary call itself.
    EXPECT_EQ(page->countTitle(Tab::replacements)->text(), "Text Replacements (5)");
    EXPECT_EQ(rowTexts(*page, Tab::replacements).last(), "[on] imo in my opinion");
    EXPECT_EQ(page->countTitle(Tab::spellings)->text(), "Custom Spellings (5)");
    EXPECT_EQ(rowTexts(*page, Tab::spellings).last(), "[on] Sayloren Pro");
    // An entry without variations has no label for them, not one with empty text.
    EXPECT_EQ(page->rows(Tab::spellings).last()->variationsLabel(), nullptr);
}

TEST_F(DictionaryContentViewTest, EmptyListsShowTheirBlocksUntilTheSheetAddsTheFirstEntry)
{
    empty();
    auto page = makePage();
    for (Tab tab : { Tab::replacements, Tab::spellings }) {
        EXPECT_NE(page->emptyState(tab), nullptr);
        EXPECT_TRUE(page->rows(tab).isEmpty());
    }
    EXPECT_EQ(page->countTitle(Tab::replacements)->text(), "Text Replacements (0)");
    keep(*page, QStringLiteral("dictionary-page-empty"));

    // The sheet exists before it is first opened, and the same object serves each opening. That is
    // why the test can hold on to the pointer, and why the fields have to be cleared after an
    // entry is added.
    AddReplacementSheet* sheet = page->replacementSheet();
    page->addButton(Tab::replacements)->click();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    // The spaces around the word are dropped on saving: the row below reads "[on] btw by the way".
    // One filled field is not enough to enable the button.
    type(sheet->spokenField(), QStringLiteral("  btw "));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    // White space does not count as a written form, so the button stays off until real text
    // follows.
    type(sheet->writtenField(), QStringLiteral("\t"));
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    type(sheet->writtenField(), QStringLiteral("by the way"));
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    sheet->caseSensitiveBox()->click();
    keep(*sheet, QStringLiteral("dictionary-replacement-sheet"));

    sheet->addButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(page->emptyState(Tab::replacements), nullptr);
    EXPECT_EQ(rowTexts(*page, Tab::replacements), QStringList({ "[on] btw by the way Case Sensitive" }));
    // The first replacement takes away only the replacements' block; the spelling list is still
    // empty and keeps its own.
    EXPECT_NE(page->emptyState(Tab::spellings), nullptr);
    // The sheet opens empty next time.
    EXPECT_EQ(sheet->spokenField()->text(), "");
    EXPECT_EQ(sheet->writtenField()->text(), "");
    EXPECT_FALSE(sheet->caseSensitiveBox()->isChecked());
}

TEST_F(DictionaryContentViewTest, ARowsSwitchAndTrashChangeTheDictionaryAtOnce)
{
    auto page = makePage();
    // The id is noted before the click to show that the entry stays second in the list when it is
    // switched off, instead of moving or vanishing.
    const QUuid fyi = dictionary.wordReplacements().at(1).id;
    // The row is fetched from the page again for each step, so this test does not depend on
    // whether a change keeps the row's widget or replaces it.
    page->rows(Tab::replacements).at(1)->enabledSwitch()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dictionary.wordReplacements().at(1).isEnabled);
    EXPECT_EQ(page->rows(Tab::replacements).at(1)->id(), fyi);
    EXPECT_FALSE(page->rows(Tab::replacements).at(1)->enabledSwitch()->isChecked());
    EXPECT_EQ(page->countTitle(Tab::replacements)->text(), "Text Replacements (3)");

    page->rows(Tab::replacements).at(1)->enabledSwitch()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dictionary.wordReplacements().at(1).isEnabled);

    const QString deleted = dictionary.correctSpellings().first().word;
    page->rows(Tab::spellings).first()->trashButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->rows(Tab::spellings).size(), 2);
    EXPECT_EQ(page->countTitle(Tab::spellings)->text(), "Custom Spellings (2)");
    // Stored: the next launch does not see it either.
    UserDictionary next(UserDefaults::standard(), env.clock());
    EXPECT_EQ(next.correctSpellings().size(), 2);
    for (const CorrectSpelling& entry : next.correctSpellings())
        EXPECT_NE(entry.word, deleted);
}

TEST_F(DictionaryContentViewTest, TheKeyboardKeepsItsPlaceWhenASwitchOrTrashRedrawsTheList)
{
    auto page = makePage();
    page->activateWindow();
    // QApplication::focusWidget() reports a widget only within the active window. Without this,
    // setFocus() would just mark the widget as the one to get the focus once its window is
    // activated, and the checks below would fail.
    QApplication::setActiveWindow(page.get());
    // A button goes down when the space bar is pressed and clicks when it is released, so both
    // events are needed. The events handled afterwards let the page finish its update before the
    // focus is checked.
    const auto pressSpace = [](QWidget* target) {
        for (const QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease }) {
            QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(target, &event);
        }
        QCoreApplication::processEvents();
    };
    page->rows(Tab::replacements).at(1)->enabledSwitch()->setFocus();
    pressSpace(page->rows(Tab::replacements).at(1)->enabledSwitch());
    EXPECT_FALSE(dictionary.wordReplacements().at(1).isEnabled);
    EXPECT_EQ(QApplication::focusWidget(), page->rows(Tab::replacements).at(1)->enabledSwitch());
    // Sent to whatever holds the focus, not to a row looked up again, so it switches the entry
    // back on only if the keyboard stayed in place.
    pressSpace(QApplication::focusWidget());
    EXPECT_TRUE(dictionary.wordReplacements().at(1).isEnabled);

    // After a delete the next row's trash takes the focus; after the last one, the add button.
    const int before = int(page->rows(Tab::replacements).size());
    page->rows(Tab::replacements).at(1)->trashButton()->setFocus();
    pressSpace(page->rows(Tab::replacements).at(1)->trashButton());
    ASSERT_EQ(page->rows(Tab::replacements).size(), before - 1);
    // With three rows, deleting index 1 moves the former third row to index 1, and that row's
    // trash must hold the focus.
    EXPECT_EQ(QApplication::focusWidget(), page->rows(Tab::replacements).at(1)->trashButton());
    // The two remaining rows take two presses: the last row goes first, then the focus falls back
    // to the row above. The emptiness check ends the loop before a press reaches the add button,
    // which would open the sheet, and the limit of 10 ends it if the focus strays.
    for (int i = 0; i < 10 && !page->rows(Tab::replacements).isEmpty(); ++i)
        pressSpace(QApplication::focusWidget());
    EXPECT_TRUE(page->rows(Tab::replacements).isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), page->addButton(Tab::replacements));
}

TEST_F(DictionaryContentViewTest, AChangeKeepsTheOtherRowsTheFocusAndTheScrollPosition)
{
    empty();
    QList<WordReplacement> entries;
    // Thirty rows in a window 400 high give the list something to scroll.
    for (int i = 0; i < 30; ++i)
        entries << WordReplacement { QUuid::createUuid(), QStringLiteral("w%1").arg(i),
            QStringLiteral("word %1").arg(i), false, true, env.clock().now() };
    dictionary.setWordReplacements(entries);
    auto page = makePage();
    page->resize(600, 400);
    page->activateWindow();
    QApplication::setActiveWindow(page.get());
    QCoreApplication::processEvents();
    QScrollBar* scroll = page->tabContent(Tab::replacements)->findChild<QScrollArea*>()->verticalScrollBar();
    // A scroll bar limits its value to its maximum, so with a shorter range setValue(200) would
    // end up elsewhere and the check at the end of each round would compare with the wrong number.
    ASSERT_GT(scroll->maximum(), 200);
    scroll->setValue(200);
    // No change below touches the focused entry's place among the others but the reversal.
    const QUuid focusedId = entries.at(15).id;
    page->rows(Tab::replacements).at(15)->enabledSwitch()->setFocus();
    QWidget* const focused = QApplication::focusWidget();
    ASSERT_EQ(focused, page->rows(Tab::replacements).at(15)->enabledSwitch());

    const auto newEntry = [this](const QString& spoken, const QString& written) {
        return WordReplacement { QUuid::createUuid(), spoken, written, false, true, env.clock().now() };
    };
    // Each change works on the list the previous one left. The focused entry moves from index 15
    // to 16 with the insertion at 1 and back to 15 with the removal at 2. By then there are 31
    // entries, and the reversal takes index 15 to 30 - 15 = 15, with its neighbours swapped.
    const std::pair<const char*, std::function<void(QList<WordReplacement>&)>> changes[] = {
        { "added between two",
            [&](QList<WordReplacement>& list) { list.insert(1, newEntry("imo", "in my opinion")); } },
        { "added at the end", [&](QList<WordReplacement>& list) { list.append(newEntry("tbh", "to be honest")); } },
        { "deleted", [](QList<WordReplacement>& list) { list.removeAt(2); } },
        { "edited",
            [](QList<WordReplacement>& list) {
                list[3].spokenForm = "edited";
                list[3].writtenForm = "now case sensitive";
                list[3].caseSensitive = true;
            } },
        { "edited back", [](QList<WordReplacement>& list) { list[3].caseSensitive = false; } },
        { "switched off", [](QList<WordReplacement>& list) { list[4].isEnabled = false; } },
        { "reversed", [](QList<WordReplacement>& list) { std::reverse(list.begin(), list.end()); } },
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Rows are remembered by entry id through QPointer, which turns null when the widget is
        // destroyed, so a deleted row can be checked without touching freed memory.
        QHash<QUuid, QPointer<DictionaryEntryRow>> before;
        for (DictionaryEntryRow* row : page->rows(Tab::replacements))
            before.insert(row->id(), row);
        QList<WordReplacement> list = dictionary.wordReplacements();
        change(list);
        dictionary.setWordReplacements(list);
        QCoreApplication::processEvents();
        // Objects given to deleteLater() outlive processEvents() here, because no event loop is
        // running that would collect them. Sending the deferred deletes explicitly is what lets
        // the pointers to removed rows become null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QStringList expected;
        // Built from the entries in the same form as rowTexts(). For example, the entry added
        // first gives "[on] imo in my opinion".
        for (const WordReplacement& entry : list)
            expected << QString(entry.isEnabled ? "[on] " : "[off] ") + entry.spokenForm + ' ' + entry.writtenForm
                    + (entry.caseSensitive ? " Case Sensitive" : "");
        EXPECT_EQ(rowTexts(*page, Tab::replacements), expected);
        int lastY = -1;
        for (DictionaryEntryRow* row : page->rows(Tab::replacements)) {
            // take() returns the former row for this id and strikes it from the hash. If there is
            // none, the row must not be one of the widgets still listed for other entries, so a
            // widget may not be handed from one entry to another.
            const QPointer<DictionaryEntryRow> former = before.take(row->id());
            EXPECT_TRUE(former ? former == row : !before.values().contains(row)) << row->id().toString().toStdString();
            // On screen in the model's order.
            EXPECT_GT(row->y(), lastY);
            lastY = row->y();
        }
        // What is left of `before` are the rows of deleted entries.
        for (const QPointer<DictionaryEntryRow>& gone : std::as_const(before))
            EXPECT_TRUE(gone.isNull());
        EXPECT_EQ(QApplication::focusWidget(), focused);
        // No change removes the focused entry, so the search finds it and the distance from the
        // start is a valid row index. Holding the focus is not enough: the switch must also still
        // belong to the same entry.
        const auto focusedEntry = std::find_if(
            list.cbegin(), list.cend(), [&](const WordReplacement& entry) { return entry.id == focusedId; });
        EXPECT_EQ(page->rows(Tab::replacements).at(focusedEntry - list.cbegin())->enabledSwitch(), focused);
        EXPECT_EQ(scroll->value(), 200);
    }
}

TEST_F(DictionaryContentViewTest, ASpellingsVariationsLineComesAndGoesInItsOwnRow)
{
    auto page = makePage();
    // The tab has to be in front, because isVisible() below would be false for a label on a hidden
    // tab.
    page->tabButton(Tab::spellings)->click();
    // Guarded pointers serve two purposes here: they show that the same widgets survive the edits,
    // and later that the first one is really destroyed.
    const QPointer<DictionaryEntryRow> row = page->rows(Tab::spellings).first();
    const QPointer<DictionaryEntryRow> other = page->rows(Tab::spellings).at(1);
    ASSERT_NE(row->variationsLabel(), nullptr);
    QList<CorrectSpelling> list = dictionary.correctSpellings();
    list[0].variations.clear();
    dictionary.setCorrectSpellings(list);
    // Checked straight after the change, without processing events: the row must stay and drop its
    // label at once.
    ASSERT_EQ(page->rows(Tab::spellings).first(), row);
    EXPECT_EQ(row->variationsLabel(), nullptr);
    EXPECT_EQ(rowTexts(*page, Tab::spellings).first(), "[on] Sayloren");

    list[0].word = "Kubernetes";
    list[0].variations = QStringList({ "cooper netties", "kuber" });
    dictionary.setCorrectSpellings(list);
    QCoreApplication::processEvents();
    ASSERT_EQ(page->rows(Tab::spellings).first(), row);
    EXPECT_EQ(rowTexts(*page, Tab::spellings).first(), "[on] Kubernetes Variations: cooper netties, kuber");
    ASSERT_NE(row->variationsLabel(), nullptr);
    EXPECT_TRUE(row->variationsLabel()->isVisible());
    // A label that comes back after the page was built needs the secondary colour as well, not
    // just those present at the start.
    EXPECT_EQ(row->variationsLabel()->palette().color(QPalette::WindowText), ViewStyle::secondaryLabel(row->palette()));

    EXPECT_EQ(page->rows(Tab::spellings).at(1), other);

    // Emptied, the list shows its block again, and the block gives way to the next entry.
    dictionary.setCorrectSpellings({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(row.isNull());
    EXPECT_TRUE(page->rows(Tab::spellings).isEmpty());
    ASSERT_NE(page->emptyState(Tab::spellings), nullptr);
    const QPointer<QWidget> block = page->emptyState(Tab::spellings);
    // mid(1, 1) is the second entry alone, so the list goes from empty to one row and the block
    // has to be destroyed, not just covered.
    dictionary.setCorrectSpellings(list.mid(1, 1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(block.isNull());
    EXPECT_EQ(page->emptyState(Tab::spellings), nullptr);
    EXPECT_EQ(rowTexts(*page, Tab::spellings).size(), 1);
}

TEST_F(DictionaryContentViewTest, ALongEntryLeavesItsSwitchAndTrashOnScreen)
{
    empty();
    // One word without spaces offers no place to wrap, so a label that asked for the full width of
    // its text would push the switch and the trash far beyond the 600 pixels of the page.
    const QString longText = QString(10000, QLatin1Char('w'));
    dictionary.addWordReplacement({ QUuid::createUuid(), longText, longText, false, true, env.clock().now() });
    dictionary.addCorrectSpelling({ QUuid::createUuid(), longText, { longText }, true, env.clock().now() });
    auto page = makePage();
    page->resize(600, 500);
    QCoreApplication::processEvents();
    for (const Tab tab : { Tab::replacements, Tab::spellings }) {
        page->tabButton(tab)->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(page->rows(tab).size(), 1);
        const DictionaryEntryRow* row = page->rows(tab).first();
        // The casts give both controls one common type, which the braced list needs.
        for (const QWidget* control :
            { static_cast<const QWidget*>(row->enabledSwitch()), static_cast<const QWidget*>(row->trashButton()) }) {
            // The control's corner is translated into the page's coordinates, and the whole
            // rectangle has to fit, so a button cut off at the edge fails too.
            const QRect onPage(control->mapTo(page.get(), QPoint()), control->size());
            EXPECT_TRUE(page->rect().contains(onPage)) << int(tab) << " " << onPage.x();
        }
    }
}

TEST_F(DictionaryContentViewTest, ASheetClosedWithEscapeKeepsItsValuesAndReturnDoesNothing)
{
    auto page = makePage();
    AddReplacementSheet* sheet = page->replacementSheet();
    page->addButton(Tab::replacements)->click();
    type(sheet->spokenField(), QStringLiteral("imo"));
    type(sheet->writtenField(), QStringLiteral("in my opinion"));

    // Both fields are filled, so the add button is enabled and a Return key that triggered it
    // would make a fourth entry. The count of 3 below shows that neither key does.
    press(sheet->writtenField(), Qt::Key_Return);
    press(sheet->spokenField(), Qt::Key_Enter);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(dictionary.wordReplacements().size(), 3);

    // Escape only hides the sheet and keeps the input for the next opening. Cancel, further down,
    // also hides it but discards the input.
    press(sheet->writtenField(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->isVisible());
    page->addButton(Tab::replacements)->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->spokenField()->text(), "imo");
    EXPECT_EQ(sheet->writtenField()->text(), "in my opinion");

    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(dictionary.wordReplacements().size(), 3);
    page->addButton(Tab::replacements)->click();
    EXPECT_EQ(sheet->spokenField()->text(), "");
    sheet->cancelButton()->click();

    // The spelling sheet alike, its chips included.
    AddSpellingSheet* spelling = page->spellingSheet();
    page->addButton(Tab::spellings)->click();
    type(spelling->wordField(), QStringLiteral("ChatGPT"));
    type(spelling->variationField(), QStringLiteral("chat gpt"));
    press(spelling->variationField(), Qt::Key_Return);
    // Return does not turn the typed text into a chip either; that takes the plus button. The
    // chips' texts are held in the page's model, so that is where to look for them.
    EXPECT_TRUE(page->model().variations().isEmpty());
    spelling->plusButton()->click();
    press(spelling->wordField(), Qt::Key_Escape);
    EXPECT_FALSE(spelling->isVisible());
    page->addButton(Tab::spellings)->click();
    EXPECT_EQ(spelling->wordField()->text(), "ChatGPT");
    ASSERT_NE(spelling->chips(), nullptr);
    EXPECT_EQ(spelling->chips()->items(), QStringList({ "chat gpt" }));
    spelling->cancelButton()->click();
    // Without variations there is no chip layout, so chips() is null and has to be checked before
    // use.
    EXPECT_EQ(spelling->chips(), nullptr);
    EXPECT_EQ(dictionary.correctSpellings().size(), 3);
}

TEST_F(DictionaryContentViewTest, TheSpellingSheetCollectsChipsOnTwoLinesAndSavesOnlyThem)
{
    auto page = makePage();
    AddSpellingSheet* sheet = page->spellingSheet();
    page->addButton(Tab::spellings)->click();
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    type(sheet->wordField(), QStringLiteral(" Kubernetes "));
    // The word alone is enough to save a spelling; variations are optional. The spaces around it
    // are dropped, as the saved "Kubernetes" shows below.
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    // Two of these differ only in upper and lower case. Both are kept, so the check for duplicates
    // compares the exact text.
    const QStringList variations { "cooper netties", "kuber nettis", "Cooper Netties", "cube earnest", "k eights" };
    for (const QString& variation : variations) {
        type(sheet->variationField(), variation);
        sheet->plusButton()->click();
        EXPECT_EQ(sheet->variationField()->text(), "");
    }
    // Twice the same: one chip, and the text stays in the field.
    type(sheet->variationField(), QStringLiteral("k eights"));
    sheet->plusButton()->click();
    EXPECT_EQ(sheet->variationField()->text(), "k eights");
    QCoreApplication::processEvents();

    FlowLayout* chips = sheet->chips();
    ASSERT_NE(chips, nullptr);
    EXPECT_EQ(chips->items(), variations);
    // The block keeps its fixed height however many chips there are. The chips wrap onto further
    // lines, and the last one reaches below the block while still being visible.
    EXPECT_EQ(chips->height(), FlowLayout::kBlockHeight);
    const QList<QWidget*> views = chips->itemViews();
    EXPECT_LT(views.first()->y(), views.last()->y());
    // The chip's geometry is compared with a position in the sheet, which is right for a chip
    // whose parent is the sheet. Giving the chips another parent would make this comparison
    // meaningless.
    EXPECT_GT(views.last()->geometry().bottom(), chips->mapTo(sheet, QPoint()).y() + FlowLayout::kBlockHeight);
    for (QWidget* view : views)
        EXPECT_TRUE(view->isVisible());
    keep(*sheet, QStringLiteral("dictionary-spelling-sheet-chips"));

    // Removing one chip keeps the others in their order.
    sheet->chipRemoveButton(QStringLiteral("kuber nettis"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->chips()->items(), QStringList({ "cooper netties", "Cooper Netties", "cube earnest", "k eights" }));

    // The variation field still holds the refused "k eights". Saving takes the chips alone, so
    // that text is not stored a second time, and the field is cleared.
    sheet->addButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    const CorrectSpelling added = dictionary.correctSpellings().last();
    EXPECT_EQ(added.word, "Kubernetes");
    EXPECT_EQ(added.variations, QStringList({ "cooper netties", "Cooper Netties", "cube earnest", "k eights" }));
    EXPECT_EQ(sheet->chips(), nullptr);
    EXPECT_EQ(sheet->variationField()->text(), "");
}

TEST_F(DictionaryContentViewTest, ChipsBelowTheBlockNeverCoverTheSheetsButtons)
{
    auto page = makePage();
    AddSpellingSheet* sheet = page->spellingSheet();
    page->addButton(Tab::spellings)->click();
    type(sheet->wordField(), QStringLiteral("Kubernetes"));
    // The number makes each text different, since a repeated variation would not become a chip.
    for (int i = 0; i < 16; ++i) {
        type(sheet->variationField(), QStringLiteral("variation %1").arg(i));
        sheet->plusButton()->click();
    }
    QCoreApplication::processEvents();
    ASSERT_NE(sheet->chips(), nullptr);
    // The chips reach down past the buttons' line.
    ASSERT_GT(sheet->chips()->itemViews().last()->geometry().bottom(), sheet->addButton()->mapTo(sheet, QPoint()).y());
    for (QPushButton* button : { sheet->cancelButton(), sheet->addButton() }) {
        const QPoint centre = button->mapTo(sheet, button->rect().center());
        // childAt() returns the topmost visible child at that point, the one a mouse click would
        // reach. A chip lying over the button would be returned in its place.
        QWidget* hit = sheet->childAt(centre);
        EXPECT_TRUE(hit == button || button->isAncestorOf(hit)) << button->text().toStdString();
    }
    sheet->cancelButton()->click();
}

TEST_F(DictionaryContentViewTest, AVariationLongerThanTheSheetKeepsItsRemoveButtonInside)
{
    auto page = makePage();
    AddSpellingSheet* sheet = page->spellingSheet();
    page->addButton(Tab::spellings)->click();
    const QString variation = QString(300, QLatin1Char('v'));
    // 300 letters without a space cannot wrap, so the chip has to shorten what it shows. The
    // button is still looked up by the full text.
    type(sheet->variationField(), variation);
    sheet->plusButton()->click();
    QCoreApplication::processEvents();
    QToolButton* remove = sheet->chipRemoveButton(variation);
    ASSERT_NE(remove, nullptr);
    const QRect onSheet(remove->mapTo(sheet, QPoint()), remove->size());
    EXPECT_TRUE(sheet->rect().contains(onSheet)) << onSheet.x();
    remove->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->model().variations().isEmpty());
    sheet->cancelButton()->click();
}

TEST_F(DictionaryContentViewTest, AVariationThatLooksLikeMarkupReadsAsTypedInItsChipsTooltip)
{
    auto page = makePage();
    AddSpellingSheet* sheet = page->spellingSheet();
    page->addButton(Tab::spellings)->click();
    const QString variation = QStringLiteral("<b>chat</b> gpt");
    type(sheet->variationField(), variation);
    sheet->plusButton()->click();
    QCoreApplication::processEvents();
    const QString tip = sheet->chipRemoveButton(variation)->toolTip();
    // Read as a tooltip reads it: markup when the text looks like markup.
    QTextDocument shown;
    // Put into the tooltip unescaped, the text would be taken for markup and read "Remove chat
    // gpt", with the tags gone. Converting it back to plain text gives what the user would see.
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    EXPECT_EQ(shown.toPlainText(), "Remove " + variation);
    sheet->cancelButton()->click();
}

TEST_F(DictionaryContentViewTest, ExportAndImportGoThroughTheFileChooserAndAFailureSaysWhyOnThePage)
{
    auto page = makePage();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(DictionaryPageModel::fileName);
    // isVisibleTo() asks whether the message would show if the page does, so the answer does not
    // depend on the state of the window.
    EXPECT_FALSE(page->fileMessage()->isVisibleTo(page.get()));

    page->exportButton()->click();
    ASSERT_EQ(files.questions.size(), 1);
    EXPECT_EQ(files.questions.first().kind, RecordingFileChooser::Kind::save);
    EXPECT_EQ(files.questions.first().window, page.get());
    EXPECT_EQ(files.questions.first().request.proposedName, "sayloren-dictionary.json");
    EXPECT_EQ(files.questions.first().request.nameFilters, QStringList({ "JSON (*.json)" }));
    // An empty answer stands for a cancelled panel and must not create a file. Answering also
    // takes the question off the list, which is why there is exactly one again at the import
    // below.
    files.answer(std::nullopt);
    EXPECT_FALSE(QFile::exists(path));
    page->exportButton()->click();
    files.answer(path);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_FALSE(page->fileMessage()->isVisibleTo(page.get()));

    // A fresh profile takes the file in.
    empty();
    // The dictionary is empty at this point, so the three rows in each list further down can only
    // come from the file.
    page->importButton()->click();
    ASSERT_EQ(files.questions.size(), 1);
    EXPECT_EQ(files.questions.first().kind, RecordingFileChooser::Kind::open);
    EXPECT_EQ(files.questions.first().request.nameFilters, QStringList({ "JSON (*.json)" }));
    files.answer(std::nullopt);
    EXPECT_NE(page->emptyState(Tab::replacements), nullptr);
    page->importButton()->click();
    files.answer(path);
    EXPECT_EQ(page->rows(Tab::replacements).size(), 3);
    EXPECT_EQ(page->rows(Tab::spellings).size(), 3);

    // A JSON file that is not a dictionary: nothing changes, and the page says why, as plain text,
    // without a dialog.
    const QString other = folder.filePath(QStringLiteral("<i>other.json"));
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"notes": []})");
    // Closed before the import so that the content has been flushed to disk when the page reads
    // it.
    file.close();
    const QList<WordReplacement> before = dictionary.wordReplacements();
    // Counted before the first failure and compared after the second one; a message box would
    // raise the number.
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
    // Has to exist before the failing import, whose log line it is meant to count.
    const ExpectQtWarning importLine(QStringLiteral("^DictionaryContentView: Import failed: "), true);
    page->importButton()->click();
    files.answer(other);
    EXPECT_EQ(dictionary.wordReplacements(), before);
    EXPECT_TRUE(page->fileMessage()->isVisibleTo(page.get()));
    EXPECT_EQ(page->fileMessage()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->fileMessage()->text(),
        "Couldn't import \"<i>other.json\": it is not a Sayloren dictionary file. Choose a file made with "
        "Export on this page.");
    keep(*page, "dictionary-page-import-failed");

    // An export onto a folder fails the same way.
    const ExpectQtWarning exportLine(QStringLiteral("^DictionaryContentView: Export failed: "), true);
    page->exportButton()->click();
    // A folder cannot be opened for writing as a file. The check that follows makes sure the
    // failed export has not replaced it either.
    files.answer(folder.path());
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo(folder.path()).isDir());
    EXPECT_TRUE(page->fileMessage()->text().startsWith("Couldn't export the dictionary to "))
        << page->fileMessage()->text().toStdString();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
#ifndef NDEBUG
    // Read before the same wrong file is imported again further down, which fails once more. The
    // counts are compared only in builds without NDEBUG.
    EXPECT_EQ(importLine.matched(), 1);
    EXPECT_EQ(exportLine.matched(), 1);
#endif

    // Dismissed, it goes; a later import that works leaves nothing to say either.
    QPushButton* dismiss = nullptr;
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
        if (button->text() == "Dismiss")
            dismiss = button;
    }
    ASSERT_NE(dismiss, nullptr);
    dismiss->click();
    EXPECT_FALSE(page->fileMessage()->isVisibleTo(page.get()));
    // The failure is brought back first, so that the hidden message at the end is the work of the
    // successful import and not of the Dismiss button.
    page->importButton()->click();
    files.answer(other);
    EXPECT_TRUE(page->fileMessage()->isVisibleTo(page.get()));
    page->importButton()->click();
    files.answer(path);
    EXPECT_FALSE(page->fileMessage()->isVisibleTo(page.get()));
}

TEST_F(DictionaryContentViewTest, AFileChosenAfterThePageHasGoneIsStillWrittenAndRead)
{
    // The status bar's menu may move the window to another page while a panel is open.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(DictionaryPageModel::fileName);
    auto page = makePage();
    page->exportButton()->click();
    // The page is destroyed while its question is still open. Whatever handles the answer may
    // therefore use the dictionary, which lives on in the fixture, but nothing that belongs to the
    // page.
    page.reset();
    files.answer(path);
    ASSERT_TRUE(QFile::exists(path));

    empty();
    // A new page is needed because the first one is gone; the import is then cut off from its page
    // in the same way as the export.
    page = makePage();
    page->importButton()->click();
    page.reset();
    files.answer(path);
    EXPECT_EQ(dictionary.wordReplacements().size(), 3);
    EXPECT_EQ(dictionary.correctSpellings().size(), 3);
}

TEST_F(DictionaryContentViewTest, TheMainWindowBuildsThePageAfreshEachTimeItIsChosen)
{
    NotificationCenter notifications;
    {
        // No shared dictionary has been registered yet, so the window falls back to a placeholder
        // page. The inner scope ends this view before one is registered.
        DetailView detail(notifications, std::nullopt, NavigationItem::dictionary);
        EXPECT_NE(qobject_cast<PlaceholderPage*>(detail.page()), nullptr);
    }
    DictionaryManager::setShared(&dictionary);
    // Declared before the view below and so run after the view is destroyed: the page goes first,
    // then the registration, and the fixture's dictionary last.
    const auto unregister = qScopeGuard([] { DictionaryManager::setShared(nullptr); });
    DetailView detail(notifications, std::nullopt, NavigationItem::dictionary);
    auto* page = qobject_cast<DictionaryContentView*>(detail.page());
    ASSERT_NE(page, nullptr);
    page->tabButton(Tab::spellings)->click();
    EXPECT_EQ(page->model().selectedTab(), Tab::spellings);

    detail.setSelectedView(NavigationItem::help, false);
    detail.setSelectedView(NavigationItem::dictionary, false);
    // The page has to be fetched again, as the old pointer may not be used once another view has
    // been chosen. The test compares the selected tab and not the addresses, because a new page
    // could be placed where the old one was.
    auto* again = qobject_cast<DictionaryContentView*>(detail.page());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->model().selectedTab(), Tab::replacements);
    EXPECT_TRUE(again->tabButton(Tab::replacements)->isChecked());
}

TEST_F(DictionaryContentViewTest, AThemeChangeRecoloursTheAccentButtonsAndTheSecondaryTexts)
{
    auto page = makePage();
    // Set after the page is built, so the colours have to change on existing widgets. It is also
    // destroyed before the page, which means the former palette returns while the page still
    // exists.
    const ScopedPalette dark(ScopedPalette::dark());
    QCoreApplication::processEvents();
    const QPalette theme = QApplication::palette();
    const QColor secondary = ViewStyle::secondaryLabel(theme);
    EXPECT_EQ(page->addButton(Tab::replacements)->palette().color(QPalette::Button), ViewStyle::accent(theme));
    // The sheets have not been opened in this test, yet they have to take on the new colours too,
    // so that they are right when first shown.
    EXPECT_EQ(page->replacementSheet()->addButton()->palette().color(QPalette::Button), ViewStyle::accent(theme));
    EXPECT_EQ(page->rows(Tab::spellings).first()->variationsLabel()->palette().color(QPalette::WindowText), secondary);
    EXPECT_EQ(page->spellingSheet()->variationsCaption()->palette().color(QPalette::WindowText), secondary);
    keep(*page, QStringLiteral("dictionary-page-dark"));
}
