/*
 * Checks the profile page from its figures to its window. The page model's rows and texts are
 * tested first without widgets; then pages are built on the fake services, and changes to the
 * memory must switch them between the empty and filled states. The clearing test swaps the fake
 * memory for a real store, because it has to see what remains in the preferences. The last tests
 * cover lifetimes: a share sheet is destroyed when closed and made anew, while the profile window
 * is just hidden and keeps its page.
 */
#include "ui/memory/SaylorenProfileView.h"

#include "platform/UserDefaults.h"
#include "services/memory/SaylorenMemoryStore.h"
#include "support/QtPrinters.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "ui/memory/ProfileServices.h"
#include "ui/memory/SaylorenProfileWindowController.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using Row = ProfilePageModel::Row;

// Keeps a picture of the widget for viewing and fails if it could not be kept or came out blank.
void keepProfileImage(QWidget& widget, const QString& name)
{
    // Rows made by a change are laid out and shown on the next turn of the loop.
    QCoreApplication::processEvents();
    const QImage image = widget.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
}

// Compares the whole caption exactly and returns null when no button matches. The dialog's buttons
// are looked up by what the user reads, so a changed caption shows up here.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

TEST(ProfilePageModelTest, TheStatisticsShowTheModelAndTopicsRowsOnlyWhenThereAreAny)
{
    ProfileServices home;
    ProfilePageModel model(home.memory, home.learner);
    SaylorenProfile profile = SaylorenProfile::empty(home.env.clock().now());
    profile.totalTranscriptions = 12345;
    // Both figures lose their fractions differently: 3725.7 seconds is cut to 62 minutes and 5
    // seconds, while 12.34 is shown with one decimal as "12.3 words".
    profile.totalDuration = 3725.7;
    profile.averageLength = 12.34;
    home.fill(2, profile);
    home.learner.setLearnedTotal(3);
    EXPECT_EQ(model.statisticRows(),
        (QList<Row> { { "Total transcriptions", "12345" }, { "Total speaking time", "62m 5s" },
            { "Average length", "12.3 words" }, { "Words Sayloren learned", "3" } }));

    // The two optional rows take places 3 and 4, where the learned count stood before, so code
    // reading rows by index must allow for them. The size is asserted first because indexing past
    // the end of the list would stop the test program.
    profile.mostUsedModel = QStringLiteral("ggml-base.en");
    profile.frequentTopics = { "meeting", "budget", "launch" };
    home.memory.setProfile(profile);
    const QList<Row> rows = model.statisticRows();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[3], (Row { "Most used model", "ggml-base.en" }));
    EXPECT_EQ(rows[4], (Row { "Frequent topics", "meeting, budget, launch" }));
    EXPECT_EQ(ProfilePageModel::averageLengthText(0), "0.0 words");
}

TEST(ProfilePageModelTest, EmptinessFollowsTheEntriesAndTheCoachLineShowsOnlyTheMessage)
{
    ProfileServices home;
    ProfilePageModel model(home.memory, home.learner);
    // A profile that counts 9 transcriptions without any entries still means an empty page: the
    // entries decide, not the figures.
    SaylorenProfile counted = SaylorenProfile::empty(home.env.clock().now());
    counted.totalTranscriptions = 9;
    home.memory.setProfile(counted);
    EXPECT_TRUE(model.isEmpty());

    // Entries with a profile never rebuilt show the stored values.
    home.fill(1, SaylorenProfile::empty(home.env.clock().now()));
    EXPECT_FALSE(model.isEmpty());
    // One entry exists but the profile says zero, and zero is shown. The page model reports the
    // stored profile and does not recount the entries.
    EXPECT_EQ(model.statisticRows().mid(0, 2),
        (QList<Row> { { "Total transcriptions", "0" }, { "Total speaking time", "0s" } }));

    EXPECT_EQ(model.coachText(), "No insight yet.");
    // The insight also carries an action title and an action, and neither may leak into the line
    // of text.
    home.memory.setCoachInsight(
        SaylorenCoachInsight { "Try a longer take", QStringLiteral("Open"), QStringLiteral("open") });
    EXPECT_EQ(model.coachText(), "Try a longer take");
    EXPECT_TRUE(model.lastUpdatedText().startsWith("Profile updated: "));
}

// Holds just the services. Each test builds its own page, since some need the memory filled before
// the page exists and others after.
class SaylorenProfileViewTest : public testing::Test
{
protected:
    ProfileServices home;
};

TEST_F(SaylorenProfileViewTest, ThePageShowsTheEmptyStateUntilThereAreEntriesThenTheFigures)
{
    SaylorenProfileView page(home.dependencies());
    page.resize(SaylorenProfileView::kPageSize);
    page.show();
    // Visibility is checked after `show()`, because a child of a hidden window never counts as
    // visible.
    EXPECT_TRUE(page.emptyState()->isVisible());
    EXPECT_FALSE(page.filledState()->isVisible());
    keepProfileImage(page, QStringLiteral("profile-page-empty"));

    SaylorenProfile profile = SaylorenProfile::empty(home.env.clock().now());
    profile.totalTranscriptions = 2;
    profile.totalDuration = 42;
    profile.mostUsedModel = QStringLiteral("ggml-base.en");
    profile.frequentTopics = { "meeting", "budget" };
    // The page is already open, so it must follow the memory by itself. The checks come straight
    // after the setters, with no turn of the event loop between, so the switch has to happen at
    // once.
    home.fill(2, profile);
    home.memory.setCoachInsight(SaylorenCoachInsight { "Dictate a little every day.", std::nullopt, std::nullopt });
    EXPECT_FALSE(page.emptyState()->isVisible());
    EXPECT_TRUE(page.filledState()->isVisible());
    EXPECT_EQ(page.shownRows(), page.model().statisticRows());
    EXPECT_EQ(page.coachLabel()->text(), "Dictate a little every day.");
    keepProfileImage(page, QStringLiteral("profile-page-filled"));
}

TEST_F(SaylorenProfileViewTest, AModelNameOrTopicsOfAnyLengthAreCutShortAndTheLabelsKeepTheirRoom)
{
    SaylorenProfile profile = SaylorenProfile::empty(home.env.clock().now());
    profile.totalTranscriptions = 2;
    // The 3600 characters look like markup on purpose: a QLabel left to detect the format itself
    // could treat them as rich text, while the name must appear as written.
    profile.mostUsedModel = QStringLiteral("<b>model</b>").repeated(300);
    // An unbroken run of 3000 letters gives no place to wrap, and the second topic is in Hebrew
    // letters, which run right to left, so the joined value mixes directions.
    profile.frequentTopics = { QStringLiteral("x").repeated(3000), QStringLiteral("\u05e9\u05dc\u05d5\u05dd") };
    home.fill(2, profile);
    SaylorenProfileView page(home.dependencies());
    page.resize(SaylorenProfileView::kPageSize);
    page.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.shownRows(), page.model().statisticRows());

    // The grid has no accessor of its own, so it is found as the parent of a label known to be in
    // it.
    QWidget* statistics = nullptr;
    for (QLabel* label : page.filledState()->findChildren<QLabel*>())
        if (label->text() == "Most used model")
            statistics = label->parentWidget();
    ASSERT_NE(statistics, nullptr);
    // Direct children only, as each row adds exactly two cells: six rows here make twelve. Widgets
    // nested inside a cell would upset that count.
    const QList<QWidget*> cells = statistics->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(cells.size(), 2 * page.model().statisticRows().size());
    for (const QWidget* cell : cells) {
        // No cell may be squeezed below its minimum width or pushed past the right side, which is
        // what an uncut value would do to its neighbours.
        EXPECT_GE(cell->width(), cell->minimumSizeHint().width()) << cell->metaObject()->className();
        EXPECT_LE(cell->geometry().right(), statistics->width()) << cell->metaObject()->className();
    }
    keepProfileImage(page, QStringLiteral("profile-page-long-values"));
}

// The colour of a symbol label's most opaque pixel: a symbol is one colour, blended only at its edges.
QColor symbolColour(const QLabel* label)
{
    // ARGB32 stores colours not multiplied by alpha, so a partly transparent pixel still gives its
    // true colour.
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts fully transparent and is replaced just by a higher alpha, so the first of several
    // equally opaque pixels wins. An image with nothing drawn returns transparent black.
    QRgb strongest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(strongest))
                strongest = image.pixel(x, y);
    return QColor::fromRgba(strongest);
}

TEST_F(SaylorenProfileViewTest, ANewThemeRedrawsTheSymbolsAndTheCoachTitleInItsColours)
{
    // The window is kept for the whole session, so the desktop may change its theme while it exists.
    QPalette dark;
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Highlight, QColor(255, 128, 0));

    SaylorenProfileView page(home.dependencies());
    // Set after the page was built, so its symbols were already drawn in the old colours and must
    // be redrawn. Child widgets inherit the palette, and no `show()` is needed for that.
    page.setPalette(dark);
    QLabel* waveform = nullptr;
    // The symbol is recognised as the label that holds a pixmap, since text labels have none.
    for (QLabel* label : page.emptyState()->findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            waveform = label;
    QLabel* bulb = nullptr;
    QLabel* coachTitle = nullptr;
    for (QLabel* label : page.filledState()->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            bulb = label;
        if (label->text() == "Sayloren Coach")
            coachTitle = label;
    }
    ASSERT_TRUE(waveform && bulb && coachTitle);
    // The small tolerance, summed over three channels, absorbs rounding from blending but still
    // tells the two theme colours apart.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
    };
    // The empty state's symbol takes the text colour, while the coach's symbol and title take the
    // highlight colour.
    EXPECT_TRUE(near(symbolColour(waveform), Qt::white)) << symbolColour(waveform).name().toStdString();
    EXPECT_TRUE(near(symbolColour(bulb), QColor(255, 128, 0))) << symbolColour(bulb).name().toStdString();
    EXPECT_EQ(coachTitle->palette().color(QPalette::WindowText), QColor(255, 128, 0));
}

TEST_F(SaylorenProfileViewTest, ClearingAsksFirstAndOnlyClearEmptiesTheMemory)
{
    // The real store on the test's preferences, with its tasks.
    FakeCommitmentMemoryManager tasks;
    SaylorenMemoryStore store({ UserDefaults::standard(), home.env.clock(), ErrorLogger::shared(), &tasks });
    SaylorenMemoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.date = home.env.clock().now();
    entry.text = QStringLiteral("plan the launch");
    entry.duration = 3.0;
    store.setEntries({ entry });
    // Saving puts the entry into the preferences. Without it, the restarted store at the end would
    // be empty whether or not clearing worked.
    store.saveEntries();
    store.rebuildProfile();
    SaylorenProfileShareView::Dependencies deps = home.dependencies();
    // The same services as the fixture's, with the real store in place of the fake memory.
    SaylorenProfileShareView::Dependencies storeDeps { { store, home.learner, home.pasteboard, home.urlOpener,
                                                           ErrorLogger::shared(), home.env.clock() },
        deps.fileChooser, deps.sharePicker };
    SaylorenProfileView page(storeDeps);
    page.show();
    ASSERT_TRUE(page.filledState()->isVisible());

    page.clearButton()->click();
    // The click returns while the question is still open, so the test can inspect the box and
    // press its buttons itself.
    QMessageBox* box = page.clearConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Clear all Sayloren memory?");
    EXPECT_EQ(box->informativeText(), "This will delete all stored transcriptions and profile data.");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    buttonNamed(box, "Cancel")->click();
    // Cancel must leave both sides alone: the entry is still there and the task memory received no
    // call.
    EXPECT_EQ(store.entries().size(), 1);
    EXPECT_TRUE(tasks.calls.isEmpty());
    // The closed box goes away later, from the event loop. Waiting for that makes sure the next
    // click is answered by a new box and not by the old one.
    ASSERT_TRUE(waitUntil([&] { return page.clearConfirmation() == nullptr; }));

    page.clearButton()->click();
    QAbstractButton* clear = buttonNamed(page.clearConfirmation(), "Clear");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(page.clearConfirmation()->buttonRole(clear), QMessageBox::DestructiveRole);
    clear->click();
    EXPECT_TRUE(store.entries().isEmpty());
    // Nothing comes back with the next start.
    SaylorenMemoryStore restarted({ UserDefaults::standard(), home.env.clock(), ErrorLogger::shared(), &tasks });
    // This second store shares the preferences with the first but not its entries in memory, so
    // being empty shows that the clearing was written out.
    EXPECT_TRUE(restarted.entries().isEmpty());
    EXPECT_TRUE(tasks.calls.contains("CommitmentMemoryManager.clearAll"));
    EXPECT_TRUE(page.emptyState()->isVisible());
}

TEST_F(SaylorenProfileViewTest, EachShareSheetIsANewPageInAWindowModalDialog)
{
    SaylorenProfileWindowController controller(home.dependencies());
    SaylorenProfileView* page = controller.page();
    controller.window()->show();
    page->shareButton()->click();
    // A QPointer turns null when its dialog is destroyed, which lets the test tell a closed sheet
    // that was deleted from one merely hidden.
    QPointer<QDialog> first = page->shareSheet();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), SaylorenProfileView::kShareSheetSize);
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    auto* share = first->findChild<SaylorenProfileShareView*>();
    ASSERT_NE(share, nullptr);
    // Leaves the first sheet on a theme other than the default. A reused page would still have it
    // selected, so index 0 in the second sheet proves that the page is new.
    share->themeRows().last()->click();
    first->close();
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));

    page->shareButton()->click();
    auto* again = page->shareSheet()->findChild<SaylorenProfileShareView*>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->model().selectedGradient(), 0);
    page->shareSheet()->close();
}

TEST_F(SaylorenProfileViewTest, TheWindowIsTitledSizedAndDoneOnlyHidesIt)
{
    SaylorenProfileWindowController controller(home.dependencies());
    QWidget* window = controller.window();
    EXPECT_EQ(window->windowTitle(), "Sayloren Profile");
    EXPECT_EQ(window->size(), SaylorenProfileView::kPageSize);
    // Building the controller must not open the window; showing it is left to the caller.
    EXPECT_FALSE(window->isVisible());

    window->show();
    keepProfileImage(*window, QStringLiteral("profile-window"));
    // The controller still owns a usable window after Done, so the code below can show it again
    // without building anything.
    controller.page()->doneButton()->click();
    EXPECT_FALSE(window->isVisible());
    // Hidden, not destroyed: the page is there for the next show.
    window->show();
    EXPECT_TRUE(controller.page()->isVisible());
}

} // namespace
