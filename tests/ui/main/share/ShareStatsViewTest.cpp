#include "ui/main/share/ShareStatsView.h"

#include "platform/NotificationCenter.h"
#include "platform/PrivateFiles.h"
#include "support/QtPrinters.h"
#include "support/QtWarnings.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/RecordingFileChooser.h"
#include "support/fakes/RecordingSharePicker.h"
#include "ui/common/PlaceholderPage.h"
#include "ui/main/DetailView.h"
#include "ui/main/share/ShareServices.h"
#include "ui/main/share/ShareToast.h"
#include "ui/main/share/StatsCardView.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class ShareStatsViewTest : public testing::Test
{
protected:
    // With `shown` false the page is left before its first render, the state in which the image
    // buttons are still disabled. Otherwise the pending events are run here, so a test gets a page
    // whose card image already exists.
    std::unique_ptr<ShareStatsView> makePage(bool shown = true)
    {
        auto page = std::make_unique<ShareStatsView>(ShareStatsView::Dependencies { home.services(), files, picker });
        page->resize(900, 760);
        if (shown) {
            page->show();
            QCoreApplication::processEvents();
        }
        return page;
    }

    // Gives the entries in menu order and marks the disabled ones, so a single list comparison
    // covers text, order and enabled state.
    static QStringList menuTexts(QMenu* menu)
    {
        QStringList texts;
        for (const QAction* action : menu->actions())
            texts << action->text() + (action->isEnabled() ? "" : " (disabled)");
        return texts;
    }

    static void keep(QWidget& widget, const QString& name)
    {
        const QImage image = widget.grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, name).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name.toStdString();
    }

    // The toast has faded out and the footnote is back.
    static bool footnoteIsBack(const ShareStatsView& page)
    {
        // Both halves are needed: while the toast fades it is still visible. `isVisible()` also
        // requires the page itself to be shown.
        return page.footnote()->isVisible() && !page.toast()->isVisible();
    }

    // These belong to the fixture while the page belongs to the test body, so the page is
    // destroyed before the services it uses. gtest builds a new fixture for each test, so no
    // recorded question or call carries over.
    ShareServices home;
    RecordingFileChooser files;
    RecordingSharePicker picker;
};

TEST_F(ShareStatsViewTest, EachThemeShowsInThePreviewAndTheImageAsItIsChosen)
{
    // 1800 seconds of speech is what the accessible name below reads out as "30m 0s".
    home.dictate(4321, 1800);
    const auto page = makePage();
    ASSERT_EQ(page->themeRows().size(), 5);
    QStringList names;
    QList<QImage> images;
    for (int index = 0; index < 5; ++index) {
        ThemeRow* row = page->themeRows()[index];
        names << row->option().name;
        row->click();
        EXPECT_EQ(page->model().selectedGradient(), index);
        // Exactly one row may be selected, so the rows left behind are checked as well as the
        // clicked one.
        for (ThemeRow* other : page->themeRows())
            EXPECT_EQ(other->isSelected(), other == row);
        EXPECT_EQ(page->cardView()->card().gradientColors, row->option().colors);
        // The image is read straight after the click, with no events processed, so choosing a
        // theme has to render before `click()` returns. It is compared with the earlier themes'
        // images before it joins them; a theme that failed to render anew would repeat the
        // previous picture.
        EXPECT_FALSE(images.contains(page->model().renderedCardImage())) << "theme " << index;
        images << page->model().renderedCardImage();

        keep(*page, QStringLiteral("share_page_theme_%1").arg(index));
    }
    EXPECT_EQ(names, QStringList({ "Purple Nebula", "Aurora Glow", "Sunset Flare", "Cyberpunk", "Deep Ocean" }));
    // Choosing the chosen theme again keeps it chosen.
    page->themeRows().last()->click();
    EXPECT_TRUE(page->themeRows().last()->isSelected());
    EXPECT_FALSE(ViewImages::keep(images.last(), QStringLiteral("share_card_image")).isEmpty());
    keep(*page->cardView(), QStringLiteral("share_card_preview"));
    keep(*page->themeRows().last(), QStringLiteral("share_theme_row_selected"));
    EXPECT_EQ(page->cardView()->accessibleName(),
        "Sayloren stats card: 4321 words transcribed, speaking time 30m 0s, time saved 78m 1s, streak 1 days");
}

TEST_F(ShareStatsViewTest, TheImageButtonsWaitForTheFirstRenderWhilePostingAlwaysWorks)
{
    const auto page = makePage(false);
    for (QPushButton* button : { page->copyButton(), page->saveButton(), page->shareButton() })
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    EXPECT_TRUE(page->postButton()->isEnabled());
    // Posting opens a link and needs no card image, so it has to work on a page that was never
    // shown.
    page->postButton()->click();
    EXPECT_EQ(home.urlOpener.openedUrls().size(), 1);

    // Showing the page and running its events produces the first render, which is what enables the
    // three image buttons.
    page->show();
    QCoreApplication::processEvents();
    for (QPushButton* button : { page->copyButton(), page->saveButton(), page->shareButton() })
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    EXPECT_EQ(page->copyButton()->text(), "Copy Card as Image");
    EXPECT_EQ(page->saveButton()->text(), "Save PNG\u2026");
    EXPECT_EQ(page->shareButton()->text(), "Share\u2026");
    EXPECT_EQ(page->postButton()->text(), "Share on X (Twitter)");
}

TEST_F(ShareStatsViewTest, TheFilledCopyButtonLooksDisabledWhileItIsAndFollowsAThemeChange)
{
    const auto page = makePage(false);
    QPushButton* copy = page->copyButton();
    ASSERT_FALSE(copy->isEnabled());
    // The copy button has fill colours of its own. Unless its disabled group matches the page's,
    // it would look clickable before there is an image to copy.
    for (QPalette::ColorRole role : { QPalette::Button, QPalette::ButtonText })
        EXPECT_EQ(copy->palette().color(QPalette::Disabled, role), page->palette().color(QPalette::Disabled, role))
            << role;

    // The palette changes while the button is still disabled, and the colours are read once it is
    // enabled. `setColor` without a group sets the role for all colour groups, so the active
    // colours are covered.
    QPalette dark = page->palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Highlight, QColor(0xff, 0x88, 0x00));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    page->setPalette(dark);
    page->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(copy->isEnabled());
    // The fill comes from the theme's highlight colour and the text from its highlighted text
    // colour, hence orange and black here.
    EXPECT_EQ(copy->palette().color(QPalette::Active, QPalette::Button), QColor(0xff, 0x88, 0x00));
    EXPECT_EQ(copy->palette().color(QPalette::Active, QPalette::ButtonText), QColor(Qt::black));
}

TEST_F(ShareStatsViewTest, SaveAsksWindowModallyForAPngAndWritesTheChosenFile)
{
    const auto page = makePage();
    QTemporaryDir folder;
    page->saveButton()->click();
    ASSERT_EQ(files.questions.size(), 1);
    // The click only records the question; nothing is written until `answer()` is called. The
    // reference is read before that call and not after it.
    const RecordingFileChooser::Question& question = files.questions.first();
    EXPECT_EQ(question.kind, RecordingFileChooser::Kind::save);
    EXPECT_EQ(question.window, page->window());
    EXPECT_EQ(question.request.proposedName, "Sayloren-Stats.png");
    EXPECT_EQ(question.request.nameFilters, QStringList({ "PNG image (*.png)" }));

    files.answer(folder.filePath("My Card.png"));
    // `QImageReader` takes the size from the file on disk, so this also proves that a readable
    // image was written under the chosen name.
    EXPECT_EQ(QImageReader(folder.filePath("My Card.png")).size(), QSize(1760, 1320));
    EXPECT_TRUE(page->toast()->isVisible());
    EXPECT_FALSE(page->footnote()->isVisible());
    // The message names the file without its folder.
    EXPECT_EQ(page->toast()->message(), "Saved to My Card.png");
    EXPECT_FALSE(page->toast()->isFailure());
    // The fade runs in real time and has to be waited for, whereas the time the toast stays up is
    // counted on the test clock and passes only when `advance` is called.
    EXPECT_TRUE(waitUntil([&] { return page->toast()->presence() == 1.0; }));
    keep(*page, QStringLiteral("share_page_saved_toast"));

    home.env.clock().advance(ShareStatsModel::kToastDurationMs);
    EXPECT_TRUE(waitUntil([&] { return footnoteIsBack(*page); }));
}

TEST_F(ShareStatsViewTest, CancellingTheSaveSaysNothing)
{
    const auto page = makePage();
    // The error log is shared by the whole process and may hold entries from earlier tests, so its
    // size is compared with a starting value, not with zero.
    const qsizetype logs = ErrorLogger::shared().logs().size();
    page->saveButton()->click();
    files.answer(std::nullopt);
    EXPECT_FALSE(page->model().isToastShown());
    EXPECT_FALSE(page->toast()->isVisible());
    EXPECT_TRUE(page->footnote()->isVisible());
    EXPECT_EQ(ErrorLogger::shared().logs().size(), logs);
}

TEST_F(ShareStatsViewTest, ShareOffersTheToolsThereAreAndHandsThemAPrivatePng)
{
    const struct
    {
        QList<SharePicker::Service> services;
        QStringList entries;
    } cases[] = {
        { { SharePicker::Service::email, SharePicker::Service::imageViewer },
            { "Send by Email\u2026", "Open in Image Viewer" } },
        { { SharePicker::Service::imageViewer }, { "Open in Image Viewer" } },
        { {}, { "No mail or image application found (disabled)" } },
    };
    const auto page = makePage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries.join(", ").toStdString());
        // The tools change while the page stays the same, so the menu has to be filled from what
        // the picker offers at the moment of the click.
        picker.services = c.services;
        page->shareButton()->click();
        ASSERT_TRUE(page->shareMenu());
        EXPECT_EQ(menuTexts(page->shareMenu()), c.entries);
        page->shareMenu()->close();
    }

    // Each click opens the menu again.
    picker.services = { SharePicker::Service::email, SharePicker::Service::imageViewer };
    for (const char* expected : { "email", "imageViewer" }) {
        page->shareButton()->click();
        ASSERT_TRUE(page->shareMenu());
        // Entries are taken by position: email is 0 and the image viewer is 1, the order checked
        // in the first case above.
        page->shareMenu()->actions()[QString(expected) == "email" ? 0 : 1]->trigger();
        page->shareMenu()->close();
    }
    const QString path = PrivateFiles::path("Sayloren-Stats.png");
    // The loop over the cases opened menus but triggered nothing, so these two calls are all the
    // picker has recorded. Both get the same path.
    EXPECT_EQ(picker.calls,
        QStringList({ "SharePicker.share(email, " + path + ")", "SharePicker.share(imageViewer, " + path + ")" }));
    EXPECT_EQ(QImageReader(path).size(), QSize(1760, 1320));
}

TEST_F(ShareStatsViewTest, AToolThatCannotBeStartedIsSaidAndLogged)
{
    const auto page = makePage();
    // The tools are still offered but refuse to start, so the failure shows only after an entry is
    // triggered.
    picker.starts = false;
    const struct
    {
        int entry;
        const char* message;
    } cases[] = {
        { 0, "Couldn't share: the mail application could not be started" },
        { 1, "Couldn't share: the image viewer could not be started" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        page->shareButton()->click();
        ASSERT_TRUE(page->shareMenu());
        // Made anew in each round and before the trigger, so it is in place when the warning comes
        // and its count of 1 belongs to this entry alone.
        const ExpectQtWarning logged(QStringLiteral("^Couldn't share: "));
        page->shareMenu()->actions()[c.entry]->trigger();
        page->shareMenu()->close();
        EXPECT_EQ(logged.matched(), 1);
        EXPECT_TRUE(page->model().isToastShown());
        EXPECT_TRUE(page->model().isToastFailure());
        EXPECT_EQ(page->model().toastMessage(), c.message);
        ASSERT_FALSE(ErrorLogger::shared().logs().isEmpty());
        EXPECT_EQ(ErrorLogger::shared().logs().last().message, c.message);
    }
}

TEST_F(ShareStatsViewTest, ThePreviewFollowsTheTotalsWhileTheImageWaitsForTheTheme)
{
    const auto page = makePage();
    const QImage before = page->model().renderedCardImage();
    home.dictate(77, 20);
    EXPECT_EQ(page->cardView()->card().words, 77);
    EXPECT_EQ(page->model().renderedCardImage(), before);
    page->copyButton()->click();
    // The PNG may be decoded into another pixel format than the rendered image has, and `QImage`
    // compares formats as well as pixels, so both are converted first. Equality with `before`
    // shows that copying hands over the rendered image and does not render again with the new
    // total.
    EXPECT_EQ(readImage(*home.pasteboard.data("image/png"), "png").convertToFormat(QImage::Format_ARGB32),
        before.convertToFormat(QImage::Format_ARGB32));
}

} // namespace

namespace {

// The main window's page area builds the share page from the process's services once the statistics
// are registered, and anew each time it is chosen.
TEST(ShareStatsPageTest, ThePageAreaBuildsTheSharePageAfreshOnceTheStatisticsAreThere)
{
    ShareServices home;
    NotificationCenter notifications;
    {
        DetailView area(notifications, std::nullopt, NavigationItem::share);
        EXPECT_NE(qobject_cast<PlaceholderPage*>(area.page()), nullptr);
    }
    TranscriptionStats::setShared(&home.totals);
    // Locals are destroyed in reverse order: the area goes first, then this guard clears the
    // shared pointer, then `home` with its totals. The pointer therefore never outlives what it
    // points to, and later tests find nothing registered.
    const auto unregister = qScopeGuard([] { TranscriptionStats::setShared(nullptr); });
    DetailView area(notifications, std::nullopt, NavigationItem::share);
    area.resize(900, 700);
    area.show();
    auto* page = qobject_cast<ShareStatsView*>(area.page());
    ASSERT_NE(page, nullptr);
    page->themeRows()[3]->click();
    EXPECT_EQ(page->model().selectedGradient(), 3);

    area.setSelectedView(NavigationItem::home, false);
    area.setSelectedView(NavigationItem::share, false);
    // The page is fetched again because leaving and returning builds a new one. The theme going
    // from 3 back to 0 is the proof.
    page = qobject_cast<ShareStatsView*>(area.page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->model().selectedGradient(), 0);
    EXPECT_TRUE(page->copyButton()->isEnabled());
}

} // namespace
