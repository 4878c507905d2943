/*
 * Checks the settings shell in two layers: first the static lookups for titles, icons, groups, row
 * styles and navigation payloads, then live views driven by posted notifications, mouse events and
 * keys. The fixture hands a view a factory that makes its page for a tab and counts the pages in
 * `made`, which lets a test tell a kept page from a rebuilt one. Views opened in one test listen
 * to the same notification centre, so a single post reaches them together. Events are sent
 * synchronously, and results are mostly read straight after them.
 */
#include "ui/settings/SettingsView.h"

#include "platform/NotificationCenter.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "ui/settings/SettingsSidebarRow.h"
#include "ui/settings/SettingsViewModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

TEST(SettingsViewModel, EachTabHasItsTitleSymbolAndGroup)
{
    struct Case
    {
        SettingsTab tab;
        const char* title;
        const char* icon;
        const char* group;
    };
    const Case cases[] = {
        { SettingsTab::general, "General", "slider.horizontal.3", "General" },
        { SettingsTab::speech, "Speech", "waveform", "General" },
        { SettingsTab::hotkeys, "Hotkeys", "keyboard", "General" },
        { SettingsTab::permissions, "Permissions", "lock.shield", "General" },
        { SettingsTab::aiModels, "AI & Models", "cpu", "Intelligence" },
        { SettingsTab::automation, "Automation", "bolt.fill", "Intelligence" },
        { SettingsTab::performance, "Performance", "gauge.with.dots.needle.67percent", "App" },
        { SettingsTab::privacy, "Privacy", "eye.slash.fill", "App" },
        { SettingsTab::about, "About", "info.circle", "App" },
    };
    // Joins the groups' tabs in display order. Comparing the result with the full list catches a
    // tab that is left out of the groups, listed twice or moved, which the lookup by group below
    // would not notice.
    QList<SettingsTab> sidebarOrder;
    for (const SettingsSidebarGroup& group : SettingsView::sidebarGroups())
        sidebarOrder += group.tabs;
    EXPECT_EQ(sidebarOrder, NavigationTargets::allSettingsTabs());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(SettingsViewModel::tabTitle(c.tab), c.title);
        EXPECT_EQ(SettingsViewModel::tabIcon(c.tab), c.icon);
        // begin, end and the later comparison come from separate calls, so the iterators can only
        // be compared if sidebarGroups() hands out the same container each time.
        const auto group = std::find_if(SettingsView::sidebarGroups().begin(), SettingsView::sidebarGroups().end(),
            [&](const SettingsSidebarGroup& g) { return g.tabs.contains(c.tab); });
        // Has to be an ASSERT: the next line dereferences the iterator, which must not happen at
        // the end position.
        ASSERT_NE(group, SettingsView::sidebarGroups().end());
        EXPECT_EQ(group->title, c.group);
    }
    // The heading is the upper-case form of a title that is itself stored in mixed case: "General"
    // above becomes "GENERAL" here.
    QStringList headings;
    for (const SettingsSidebarGroup& group : SettingsView::sidebarGroups())
        headings << SettingsViewModel::groupHeading(group);
    EXPECT_EQ(headings, (QStringList { "GENERAL", "INTELLIGENCE", "APP" }));
}

TEST(SettingsViewModel, OnlyTheSelectedRowIsAccentedAndBold)
{
    // The style is compared as a whole, so a change to one of the four values fails. Selected and
    // unselected rows differ in each of them: the flag, the weight, 1.0 against 0.75, and 0.14
    // against 0.0.
    EXPECT_EQ(SettingsViewModel::rowStyle(true), (SettingsSidebarRowStyle { true, QFont::DemiBold, 1.0, 0.14 }));
    EXPECT_EQ(SettingsViewModel::rowStyle(false), (SettingsSidebarRowStyle { false, QFont::Normal, 0.75, 0.0 }));
}

TEST(SettingsViewModel, NavigationNamesATabOnlyByItsExactTitleAsText)
{
    struct Case
    {
        const char* name;
        QVariantMap userInfo;
        // An empty optional means that the payload names no tab, so a caller has nothing to switch
        // to.
        std::optional<SettingsTab> expected;
    };
    // The byte array case is the subtle one: QVariant would convert it to the string "About",
    // which is a real title, so the lookup has to test the stored type instead of just asking for
    // a string.
    const Case cases[] = {
        { "no user info", {}, std::nullopt },
        { "no tab key", { { "item", "About" } }, std::nullopt },
        { "not text", { { "tab", 4 } }, std::nullopt },
        { "bytes, not text", { { "tab", QByteArray("About") } }, std::nullopt },
        { "lower case title", { { "tab", "ai & models" } }, std::nullopt },
        { "case name, not title", { { "tab", "aiModels" } }, std::nullopt },
        { "title with ampersand", { { "tab", "AI & Models" } }, SettingsTab::aiModels },
        { "last tab", { { "tab", "About" } }, SettingsTab::about },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsViewModel::navigationTarget(c.userInfo), c.expected) << c.name;
}

// Views whose tabs are line edits named after the tab, so a test can type into one and see whether
// it is made again.
class SettingsViewTest : public testing::Test
{
protected:
    // The factory captures the fixture, so a view must not outlive it; the tests keep their views
    // in locals, which are gone before the fixture is destroyed.
    std::unique_ptr<SettingsView> makeView(SettingsTab initialTab = SettingsTab::general)
    {
        auto view = std::make_unique<SettingsView>(
            initialTab, notifications, nullptr, [this](SettingsTab tab, QWidget* parent) {
                // Counts across all views of a test, not per view.
                ++made;
                // The parent passed in owns the field through Qt's object tree, so nothing here
                // deletes it.
                auto* field = new QLineEdit(parent);
                field->setObjectName(NavigationTargets::rawValue(tab));
                return field;
            });
        view->resize(720, 480);
        return view;
    }
    // Finds the page on show, or null. It asks isHidden() and not isVisible(), because isVisible()
    // is false for children of a window that has not been shown, and the navigation test never
    // shows its views.
    static QLineEdit* tabView(const SettingsView& view)
    {
        for (QLineEdit* field : view.findChildren<QLineEdit*>()) {
            if (!field->isHidden())
                return field;
        }
        return nullptr;
    }
    // Gives null when no row carries the tab. Most callers use the result directly, so they depend
    // on the sidebar holding a row for the tab they ask for.
    static SettingsSidebarRow* row(const SettingsView& view, SettingsTab tab)
    {
        for (SettingsSidebarRow* candidate : view.findChildren<SettingsSidebarRow*>()) {
            if (candidate->tab() == tab)
                return candidate;
        }
        return nullptr;
    }
    // Looks for a semi-bold label that reads as the selected tab's title. With no such label the
    // result is empty, so a comparison with the expected title fails both for a stale header and
    // for a wrong selection.
    static QString headerTitle(const SettingsView& view)
    {
        for (QLabel* label : view.findChildren<QLabel*>()) {
            if (label->font().weight() == QFont::DemiBold
                && label->text() == SettingsViewModel::tabTitle(view.selectedTab()))
                return label->text();
        }
        return {};
    }
    static void click(QWidget* widget)
    {
        // The centre is used in local and in global coordinates, as a real mouse event carries
        // both.
        const QPointF centre = QRectF(widget->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
        // On release the left button is what caused the event but is no longer held, hence
        // NoButton for the buttons still down.
        QMouseEvent release(QEvent::MouseButtonRelease, centre, widget->mapToGlobal(centre), Qt::LeftButton,
            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &release);
    }
    // Sends a press without a release, so the rows have to act on the press. The event goes to the
    // widget given, not to the one with focus; tests that follow the focus pass
    // QApplication::focusWidget().
    static void key(QWidget* widget, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
    }
    // Objects given to deleteLater() stay alive until their deferred delete event is delivered.
    // The tests do not return to the main event loop, so this delivers those events for all
    // objects at once.
    static void deleteLeftovers() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Declared first, so the environment is set up before the notification centre and torn down
    // after it.
    TestEnvironment env;
    NotificationCenter notifications;
    int made = 0;
};

TEST_F(SettingsViewTest, NavigationSwitchesEveryOpenViewAndIgnoresBadPayloads)
{
    // Two views on different starting tabs share one centre; neither is shown, so navigation has
    // to work on a hidden view too.
    auto window = makeView(SettingsTab::privacy);
    auto page = makeView();
    EXPECT_EQ(window->selectedTab(), SettingsTab::privacy);
    EXPECT_EQ(page->selectedTab(), SettingsTab::general);

    // The checks follow with no turn of the event loop, so the post must have switched both views
    // by the time it returns.
    notifications.post("NavigateSettingsToTab", { { "tab", "AI & Models" } });
    for (SettingsView* view : { window.get(), page.get() }) {
        EXPECT_EQ(view->selectedTab(), SettingsTab::aiModels);
        EXPECT_EQ(headerTitle(*view), "AI & Models");
        ASSERT_NE(tabView(*view), nullptr);
        EXPECT_EQ(tabView(*view)->objectName(), "AI & Models");
        EXPECT_TRUE(row(*view, SettingsTab::aiModels)->isSelected());
        EXPECT_FALSE(row(*view, SettingsTab::general)->isSelected());
    }
    // Taken after the good navigation, so the later comparison proves that a bad payload does not
    // even rebuild the current page.
    const int madeBefore = made;
    // Covers a missing payload, a wrong key, a number, a title in the wrong case and an unknown
    // title.
    const QVariantMap bad[]
        = { {}, { { "item", "About" } }, { { "tab", 8 } }, { { "tab", "about" } }, { { "tab", "Nonsense" } } };
    for (const QVariantMap& userInfo : bad)
        notifications.post("NavigateSettingsToTab", userInfo);
    EXPECT_EQ(window->selectedTab(), SettingsTab::aiModels);
    EXPECT_EQ(page->selectedTab(), SettingsTab::aiModels);
    EXPECT_EQ(made, madeBefore);

    // A view that is gone no longer listens; the other still does.
    page.reset();
    notifications.post("NavigateSettingsToTab", { { "tab", "About" } });
    EXPECT_EQ(window->selectedTab(), SettingsTab::about);
}

TEST_F(SettingsViewTest, AnotherTabMakesItsViewAfreshAndTheSameTabKeepsIt)
{
    auto view = makeView();
    view->show();
    // QPointer turns null when its object is destroyed, which is how the test later sees that the
    // old page was really deleted and not just hidden.
    QPointer<QLineEdit> first = tabView(*view);
    ASSERT_NE(first, nullptr);
    first->setText("typed before leaving");

    // A click on the row already selected changes nothing.
    click(row(*view, SettingsTab::general));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(tabView(*view), first);
    EXPECT_EQ(first->text(), "typed before leaving");

    click(row(*view, SettingsTab::speech));
    EXPECT_EQ(view->selectedTab(), SettingsTab::speech);
    EXPECT_EQ(headerTitle(*view), "Speech");
    click(row(*view, SettingsTab::general));
    // Must come before the null check, since a page that was replaced may still be waiting for its
    // deferred deletion.
    deleteLeftovers();
    EXPECT_EQ(first, nullptr);
    ASSERT_NE(tabView(*view), nullptr);
    EXPECT_EQ(tabView(*view)->objectName(), "General");
    EXPECT_TRUE(tabView(*view)->text().isEmpty());
    // One page for General at the start, one for Speech, and one more for General on return: 1 + 1
    // + 1 = 3.
    EXPECT_EQ(made, 3);
    // findChildren() also returns hidden children, so a count of one means that no earlier page is
    // left behind.
    EXPECT_EQ(view->findChildren<QLineEdit*>().size(), 1);
}

TEST_F(SettingsViewTest, RowsAreReachedAndChosenWithTheKeyboard)
{
    auto view = makeView();
    view->show();
    view->activateWindow();
    // Activation is up to the window system and can take a while. Without an active window
    // focusWidget() would not report the row given focus below.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == view.get(); }));
    SettingsSidebarRow* general = row(*view, SettingsTab::general);
    EXPECT_EQ(general->focusPolicy(), Qt::StrongFocus);
    general->setFocus();
    // An arrow key moves only the focus; the selected tab stays until Space or Return is pressed
    // on the focused row.
    key(general, Qt::Key_Down);
    SettingsSidebarRow* speech = row(*view, SettingsTab::speech);
    EXPECT_EQ(QApplication::focusWidget(), speech);
    EXPECT_EQ(view->selectedTab(), SettingsTab::general);
    key(speech, Qt::Key_Space);
    EXPECT_EQ(view->selectedTab(), SettingsTab::speech);
    // Down goes from Speech to Hotkeys, Return selects it, and Up brings the focus back to Speech
    // while Hotkeys stays selected.
    key(speech, Qt::Key_Down);
    key(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(view->selectedTab(), SettingsTab::hotkeys);
    key(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), speech);

    // Tab goes from the last row into the tab's view and from there round to the first row: the
    // scrolling areas around them are no stops of their own.
    row(*view, SettingsTab::about)->setFocus(Qt::TabFocusReason);
    key(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tabView(*view));
    key(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), general);
}

TEST_F(SettingsViewTest, SidebarShowsTheGroupsAndTheShellIsDrawn)
{
    auto view = makeView(SettingsTab::aiModels);
    view->show();
    QStringList texts;
    for (QLabel* label : view->findChildren<QLabel*>())
        texts << label->text();
    for (const char* heading : { "GENERAL", "INTELLIGENCE", "APP" })
        EXPECT_TRUE(texts.contains(heading)) << heading;
    // findChildren() lists siblings in the order they were added to their parent, so this also
    // pins the order in which the rows are created.
    QList<SettingsTab> rows;
    for (SettingsSidebarRow* candidate : view->findChildren<SettingsSidebarRow*>())
        rows << candidate->tab();
    EXPECT_EQ(rows, NavigationTargets::allSettingsTabs());
    EXPECT_EQ(view->sizeHint(), QSize(720, 480));
    EXPECT_EQ(view->minimumSize(), QSize(680, 420));

    // Lets pending layout and paint work finish before the picture is taken.
    QCoreApplication::processEvents();
    const QImage image = view->grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, "settings-shell").isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
    // The sidebar's selected row is tinted: the window colour alone does not fill it.
    const QRect selected
        = row(*view, SettingsTab::aiModels)
              ->geometry()
              .translated(row(*view, SettingsTab::aiModels)->parentWidget()->mapTo(view.get(), QPoint()));
    EXPECT_FALSE(ViewImages::isBlank(image.copy(selected)));
}

} // namespace
