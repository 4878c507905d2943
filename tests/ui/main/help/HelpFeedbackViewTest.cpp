/*
 * Drives a shown help page with synthetic mouse and key events and checks what it displays, which
 * answer is open and which addresses reach the opener. The fixture also inherits the services the
 * page depends on, among them an opener that records each address and can be told to fail. Qt lays
 * widgets out through posted events, so tests that resize the page or change the theme process
 * events before they read geometry or colours. Some tests change state shared by the process, such
 * as the settings, the palette, the clock or the model manager.
 */
#include "ui/main/help/HelpFeedbackView.h"

#include "core/Clock.h"
#include "platform/NotificationCenter.h"
#include "support/QtPrinters.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/PlaceholderPage.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/DetailView.h"
#include "ui/main/ProductLinks.h"
#include "ui/main/help/FaqRow.h"
#include "ui/main/help/HelpServices.h"
#include "ui/main/help/ResourceCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QUrlQuery>
#include <QVariantAnimation>
#include <gtest/gtest.h>
#include <memory>

namespace {

// GoogleTest builds a new fixture for each test, so the list of opened addresses starts empty
// every time. Pages are locals of the test body and are therefore destroyed before the services
// they were given.
class HelpFeedbackViewTest : public testing::Test, public HelpServices
{
protected:
    // Events are processed once after show() so that the layout has run and positions can be read.
    // The caller owns the page.
    std::unique_ptr<HelpFeedbackView> makePage()
    {
        auto page = std::make_unique<HelpFeedbackView>(dependencies());
        page->resize(760, 900);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }

    // A mouse click where `widget` shows on screen, delivered to whatever is under the pointer there,
    // as a real click would be.
    static void clickOn(QWidget* widget)
    {
        QWidget* window = widget->window();
        const QPoint inWindow = widget->mapTo(window, widget->rect().center());
        // childAt finds the deepest visible child at that point, so a label lying over a button
        // receives the press unless it lets mouse events through. A widget that is scrolled out of
        // view is not hit either.
        QWidget* target = window->childAt(inWindow);
        // A failed ASSERT leaves only this helper; the calling test records the failure and goes
        // on.
        ASSERT_NE(target, nullptr);
        const QPointF local = target->mapFrom(window, inWindow);
        const QPointF global = target->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        // The held buttons of a release event are those still down afterwards, hence NoButton here
        // and LeftButton in the press. sendEvent returns after delivery, so whatever a click
        // triggers directly has already happened when the helper returns.
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    static void pressKey(QWidget* widget, int key)
    {
        // Both halves are needed: a Qt button reacts to Space when the key is released, while Tab
        // moves the focus on the press.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
    }

    // isVisible() is true only if every ancestor is shown as well, so the page has to be on screen
    // for this to mean anything.
    static std::vector<bool> answersShown(const HelpFeedbackView& page)
    {
        std::vector<bool> shown;
        for (FaqRow* row : page.faqRows())
            shown.push_back(row->answerLabel()->isVisible());
        return shown;
    }

    // The query is split at "&" while it is still encoded and decoded afterwards, so an encoded
    // "&" inside the body does not cut it short.
    static QString mailBody(const QUrl& mail) { return QUrlQuery(mail).queryItemValue("body", QUrl::FullyDecoded); }
};

} // namespace

TEST_F(HelpFeedbackViewTest, ThePageShowsTheCardsInTwoColumnsAndEveryQuestionClosed)
{
    auto page = makePage();
    const QList<ResourceCard*>& cards = page->resourceCards();
    ASSERT_EQ(cards.size(), 4);
    for (qsizetype i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i]->resource(), HelpModel::resources()[i]);
        EXPECT_EQ(cards[i]->titleLabel()->text(), HelpModel::resources()[i].title);
        EXPECT_EQ(cards[i]->descriptionLabel()->maximumLines(), 1);
    }
    // Row by row: the first two side by side in equal columns, the other two under them.
    EXPECT_EQ(cards[0]->y(), cards[1]->y());
    EXPECT_LT(cards[0]->x(), cards[1]->x());
    EXPECT_EQ(cards[0]->width(), cards[1]->width());
    EXPECT_EQ(cards[2]->x(), cards[0]->x());
    EXPECT_EQ(cards[3]->x(), cards[1]->x());
    EXPECT_GT(cards[2]->y(), cards[0]->y());

    ASSERT_EQ(page->faqRows().size(), 4);
    EXPECT_EQ(answersShown(*page), std::vector<bool>(4, false));
    for (FaqRow* row : page->faqRows())
        EXPECT_EQ(row->chevronAngle(), 0);
    EXPECT_TRUE(page->contactButton()->isVisible());
    EXPECT_FALSE(page->mailFailureNote()->isVisible());

    const QImage image = page->grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("help_page")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));

    // Sets up the second picture: one answer open, then a mail that is handed over and one that is
    // not, so the failure note shows as well.
    page->toggleFaq(1);
    page->contactButton()->click();
    urlOpener.setSucceeds(false);
    page->contactButton()->click();
    // The picture shows the chevron once it has turned.
    auto* turn = page->faqRows()[1]->findChild<QVariantAnimation*>();
    ASSERT_NE(turn, nullptr);
    // Grabbing the page earlier would catch the chevron partway through its turn.
    ASSERT_TRUE(waitUntil([&] { return turn->state() == QAbstractAnimation::Stopped; }));
    const QImage opened = page->grab().toImage();
    EXPECT_FALSE(ViewImages::keep(opened, QStringLiteral("help_page_answer_open_no_mail")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(opened));
}

TEST_F(HelpFeedbackViewTest, ClickingAQuestionOpensItsAnswerAndClosesTheOther)
{
    auto page = makePage();
    const QList<FaqRow*>& rows = page->faqRows();
    clickOn(rows[1]->questionButton());
    EXPECT_EQ(answersShown(*page), std::vector<bool>({ false, true, false, false }));
    // Nothing waits between the click and this read, so chevronAngle has to give 90 at once,
    // although the turn itself is animated.
    EXPECT_EQ(rows[1]->chevronAngle(), 90);
    EXPECT_EQ(rows[1]->answerLabel()->accessibleName(), HelpModel::defaultFaqs()[1].answer);

    // The model holds a single optional index, so opening question 3 replaces question 1 and its
    // row has to close.
    clickOn(rows[3]->questionButton());
    EXPECT_EQ(answersShown(*page), std::vector<bool>({ false, false, false, true }));
    EXPECT_EQ(rows[1]->chevronAngle(), 0);
    EXPECT_EQ(page->model().expandedFaq(), 3);

    // Clicking the question that is already open empties the index instead of setting it again.
    clickOn(rows[3]->questionButton());
    EXPECT_EQ(answersShown(*page), std::vector<bool>(4, false));
    EXPECT_EQ(page->model().expandedFaq(), std::nullopt);
}

TEST_F(HelpFeedbackViewTest, TheKeyboardReachesAndPressesEveryControl)
{
    auto page = makePage();
    page->activateWindow();
    // Activation is up to the window system and arrives later. Until then focusWidget() can be
    // null, and the key presses below would have no receiver.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == page.get(); }));

    // Tab from the first card passes the other cards, the questions and the contact button in order.
    QList<QWidget*> expected;
    for (ResourceCard* card : page->resourceCards())
        expected << card;
    for (FaqRow* row : page->faqRows())
        expected << row->questionButton();
    expected << page->contactButton();
    expected.first()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> reached { QApplication::focusWidget() };
    // The first card already has the focus and counts as reached, so four cards, four questions
    // and one button take eight presses of Tab.
    for (qsizetype i = 1; i < expected.size(); ++i) {
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    EXPECT_EQ(reached, expected);

    // Space opens and closes an answer; Return does as well.
    QAbstractButton* question = page->faqRows()[2]->questionButton();
    question->setFocus(Qt::TabFocusReason);
    pressKey(question, Qt::Key_Space);
    EXPECT_EQ(page->model().expandedFaq(), 2);
    pressKey(question, Qt::Key_Space);
    EXPECT_EQ(page->model().expandedFaq(), std::nullopt);
    pressKey(question, Qt::Key_Return);
    // The result of Return is polled for, which also allows a click that arrives a little after
    // the key events. Space is checked directly after its release.
    ASSERT_TRUE(waitUntil([&] { return page->model().expandedFaq() == 2; }));
    EXPECT_TRUE(page->faqRows()[2]->answerLabel()->isVisible());

    // A card opens its address from the keyboard too. The size is asserted first because the next
    // line reads element 0.
    pressKey(page->resourceCards()[3], Qt::Key_Space);
    ASSERT_EQ(urlOpener.openedUrls().size(), 1);
    EXPECT_EQ(urlOpener.openedUrls()[0].toString(), ProductLinks::siteAddress() + "/privacy");
}

TEST_F(HelpFeedbackViewTest, EachCardOpensItsPageOfTheSite)
{
    auto page = makePage();
    // The click lands on the title and not on the card's bare surface, so the label has to let it
    // through to the card.
    for (ResourceCard* card : page->resourceCards())
        clickOn(card->titleLabel());
    QStringList opened;
    for (const QUrl& url : urlOpener.openedUrls())
        opened << url.toString();
    const QString site = ProductLinks::siteAddress();
    EXPECT_EQ(opened, QStringList({ site + "/docs", site + "/troubleshoot", site + "/faq", site + "/privacy" }));

    // An address that does not parse opens nothing.
    ResourceCard broken({ "Broken", "No address", "book.fill", "https://exa mple.com/docs" }, urlOpener);
    // The space in the host makes the address invalid. This card is never shown and has no place
    // on screen, so it is clicked directly, and the count has to stay at the four from above.
    broken.click();
    EXPECT_EQ(urlOpener.openedUrls().size(), 4);
}

TEST_F(HelpFeedbackViewTest, ContactSupportMailsTheReportOfTheMomentOfTheClick)
{
    auto page = makePage();
    AppSettings& settings = AppSettings::shared();
    // Set after the page was built, and to opposite values: a report made in advance, or one that
    // swaps the two settings, would not match.
    settings.setSmartCapitalization(true);
    settings.setInsertSpaceAfterText(false);
    clickOn(page->contactButton());
    ASSERT_EQ(urlOpener.openedUrls().size(), 1);
    const QUrl first = urlOpener.openedUrls()[0];
    // The expected address is built from the same sources after the click, so nothing the report
    // reads may change in between.
    EXPECT_EQ(first, HelpModel::supportMailUrl(HelpModel::supportReport(HelpModel::currentFacts(sources()))));
    const QString body = mailBody(first);
    // The line breaks around most entries make them match whole lines, so "Cores: 16" cannot match
    // "Cores: 160". The last entry has none after it because the body ends there. The "&" in the
    // model name would end the body early if it were not encoded.
    for (const char* line : { "\n- Processor: AMD Ryzen 7 7840U w/ Radeon 780M Graphics\n", "\n- Cores: 16\n",
             "\n- RAM: 16.0 GB\n", "\n- Microphone: Granted\n- Accessibility: Not Granted\n",
             "\n- Default Model: Large v3 & Turbo\n", "\n- Installed Models: Base (English), Large v3 & Turbo\n",
             "\n- Smart Capitalization: On\n- Insert Space After Text: Off" })
        EXPECT_TRUE(body.contains(QString::fromUtf8(line))) << line;
    EXPECT_FALSE(page->mailFailureNote()->isVisible());

    // Settings changed since are in the next mail.
    settings.setSmartCapitalization(false);
    // Both values are flipped, so neither line of the second mail can be left over from the first.
    settings.setInsertSpaceAfterText(true);
    clickOn(page->contactButton());
    ASSERT_EQ(urlOpener.openedUrls().size(), 2);
    EXPECT_TRUE(
        mailBody(urlOpener.openedUrls()[1]).endsWith("\n- Smart Capitalization: Off\n- Insert Space After Text: On"));
}

TEST_F(HelpFeedbackViewTest, WithoutAMailApplicationThePageShowsTheAddressToWriteTo)
{
    auto page = makePage();
    // A short window scrolled just far enough to reach the button: the note appears under it.
    page->resize(760, 300);
    // The new size has to be laid out before scrolling, as the scroll range depends on it.
    QCoreApplication::processEvents();
    // With zero margins the area scrolls no further than it must, which leaves little or no room
    // under the button. The note can then be in view only if the page scrolls to it.
    page->scrollArea()->ensureWidgetVisible(page->contactButton(), 0, 0);
    QCoreApplication::processEvents();
    urlOpener.setSucceeds(false);
    clickOn(page->contactButton());
    // The opener records the address even when it reports failure, so this shows that the attempt
    // was made once.
    EXPECT_EQ(urlOpener.openedUrls().size(), 1);
    ASSERT_TRUE(page->mailFailureNote()->isVisible());
    QCoreApplication::processEvents();
    const QWidget* viewport = page->scrollArea()->viewport();
    // The note's rectangle in the viewport's coordinates. It has to lie wholly inside, so a note
    // that is cut off at the bottom fails.
    const QRect note(page->mailFailureNote()->mapTo(viewport, QPoint(0, 0)), page->mailFailureNote()->size());
    EXPECT_TRUE(viewport->rect().contains(note)) << note << viewport->rect();
    QLabel* address = page->supportAddressLabel();
    EXPECT_EQ(address->text(), ProductLinks::supportEmailAddress());
    // The address is there to be copied by hand, so it must be selectable with the mouse and with
    // the keyboard.
    EXPECT_TRUE(address->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(address->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));

    // Once a mail application takes the next one, the note goes.
    urlOpener.setSucceeds(true);
    // clickOn aims at a position on screen, so this also needs the button to be in view still
    // after the page scrolled to the note.
    clickOn(page->contactButton());
    EXPECT_FALSE(page->mailFailureNote()->isVisible());
}

TEST_F(HelpFeedbackViewTest, TextsFollowAThemeChange)
{
    auto page = makePage();
    page->toggleFaq(0);
    const QPalette light = QApplication::palette();
    // The palette belongs to the whole application. The destructor puts it back however the test
    // ends, so later tests do not run in dark colours.
    struct Restore
    {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore { light };
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, QColor(240, 240, 240));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();

    // The envelope is drawn in the button's new text colour.
    const QImage envelope = page->contactButton()->icon().pixmap(QSize(16, 16)).toImage();
    // An invalid colour stands for "not found yet" and keeps both loops running. Only a fully
    // opaque pixel counts, since the soft edges of the drawing are partly transparent. If there is
    // none, name() gives "#000000" and the comparison fails.
    QColor inked;
    for (int y = 0; y < envelope.height() && !inked.isValid(); ++y)
        for (int x = 0; x < envelope.width() && !inked.isValid(); ++x)
            if (envelope.pixelColor(x, y).alpha() == 255)
                inked = envelope.pixelColor(x, y);
    // 240 is f0 in hexadecimal, the ButtonText set above.
    EXPECT_EQ(inked.name().toStdString(), "#f0f0f0");

    // The colour each label draws its text in, also inside the buttons.
    const auto textColor = [](const QLabel* label) { return label->palette().color(label->foregroundRole()); };
    EXPECT_EQ(textColor(page->faqRows()[0]->answerLabel()), ViewStyle::secondaryLabel(dark));
    // WindowText is 235 and ButtonText 240, so a label that took its colour from the button it
    // sits in would be noticed here.
    EXPECT_EQ(textColor(page->faqRows()[0]->questionLabel()), QColor(235, 235, 235));
    EXPECT_EQ(textColor(page->resourceCards()[0]->titleLabel()), QColor(235, 235, 235));
    const QImage image = page->grab().toImage();
    EXPECT_FALSE(ViewImages::keep(image, QStringLiteral("help_page_dark")).isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(image));
}

TEST_F(HelpFeedbackViewTest, TheMainWindowShowsTheHelpPageOnceTheModelsAreThere)
{
    NotificationCenter notifications;
    {
        // No model manager is shared at this point, so the detail view has to fall back to the
        // placeholder.
        DetailView detail(notifications, std::nullopt, NavigationItem::help);
        EXPECT_NE(qobject_cast<PlaceholderPage*>(detail.page()), nullptr);
    }
    // The process's permissions, made here on first use, outlive this test: they get the system's clock.
    Clock::setShared(nullptr);
    // The shared manager is set only while the view is constructed, so the constructor itself has
    // to make the page. It is cleared directly afterwards because `models` belongs to the fixture
    // and must not stay shared once the test ends.
    ModelManager::setShared(&models);
    ExpectQtWarning noDisplay(QStringLiteral("accessibility unavailable"));
    DetailView detail(notifications, std::nullopt, NavigationItem::help);
    ModelManager::setShared(nullptr);
    // Puts the fixture's clock back in place of the system's, which was needed only while the
    // permissions were made.
    Clock::setShared(&env.clock());
    EXPECT_NE(qobject_cast<HelpFeedbackView*>(detail.page()), nullptr);
}

TEST_F(HelpFeedbackViewTest, ANarrowWindowKeepsTheTwoEqualColumnsInView)
{
    auto page = makePage();
    const QWidget* viewport = page->scrollArea()->viewport();
    for (int width : { 500, 420 }) {
        SCOPED_TRACE(width);
        page->resize(width, 900);
        QCoreApplication::processEvents();
        const QList<ResourceCard*>& cards = page->resourceCards();
        EXPECT_EQ(cards[0]->width(), cards[1]->width());
        // Cards 1 and 3 form the right column. Their right edges, like the button's, must not pass
        // the viewport's, or the user would have to scroll sideways to see them.
        for (QWidget* control : { static_cast<QWidget*>(cards[1]), static_cast<QWidget*>(cards[3]),
                 static_cast<QWidget*>(page->contactButton()) })
            EXPECT_LE(control->mapTo(viewport, QPoint(control->width(), 0)).x(), viewport->width());
        // A title that takes a second line shows both.
        for (ResourceCard* card : cards) {
            QLabel* title = card->titleLabel();
            // heightForWidth gives the height the wrapped text needs at the label's present width,
            // so a smaller label would cut off the second line.
            EXPECT_GE(title->height(), title->heightForWidth(title->width())) << title->text().toStdString();
        }
    }
}
