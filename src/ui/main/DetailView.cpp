/*
 * Shows one page at a time without a layout, so pages get their geometry by hand when made and on
 * each resize. A change ends any running fade, takes a picture of the old page, swaps the pages,
 * then lays the picture on top and fades it out. The picture must come before the swap, which
 * hides the old page and drops the pointer to it. Where a page's services are not available, a
 * placeholder takes its place.
 */
#include "ui/main/DetailView.h"

#include "ui/common/PlaceholderPage.h"
#include "ui/dictionary/DictionaryContentView.h"
#include "ui/history/HistoryView.h"
#include "ui/main/help/HelpFeedbackView.h"
#include "ui/main/share/ShareStatsView.h"
#include "ui/memory/CommitmentsView.h"
#include "ui/memory/NotesContentView.h"
#include "ui/settings/SettingsContentView.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {

constexpr int kFadeMs = 300;

// A still picture of the page being left, painted over the new one with a falling opacity.
class FadingSnapshot : public QWidget
{
public:
    FadingSnapshot(QPixmap picture, QWidget* parent)
        : QWidget(parent)
        , m_picture(std::move(picture))
    {
        // Clicks made during the fade reach the new page underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    double m_opacity = 1.0;
};

} // namespace

DetailView::DetailView(NotificationCenter& notifications, std::optional<HomeContentView::Dependencies> home,
    NavigationItem selectedView, QWidget* parent)
    : QWidget(parent)
    , m_notifications(notifications)
    , m_home(home)
    , m_selectedView(selectedView)
{
    m_fade = new QVariantAnimation(this);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    m_fade->setDuration(kFadeMs);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The cast holds because setSelectedView puts nothing but a FadingSnapshot into m_fading.
        if (m_fading)
            static_cast<FadingSnapshot*>(m_fading.data())->setOpacity(value.toDouble());
    });
    // Deleting the widget also clears the QPointer, so later tests of m_fading see null.
    connect(m_fade, &QVariantAnimation::finished, this, [this] { delete m_fading; });
    showPage(selectedView);
}

DetailView::~DetailView() = default;

void DetailView::setSelectedView(NavigationItem item, bool crossFade)
{
    if (item == m_selectedView && m_page)
        return;
    // Stopping does not emit finished, so a picture left from an interrupted fade has to be
    // deleted here.
    m_fade->stop();
    delete m_fading;
    // A view that is not on screen skips the picture and swaps at once.
    if (crossFade && isVisible() && m_page) {
        auto* snapshot = new FadingSnapshot(m_page->grab(), this);
        snapshot->setGeometry(rect());
        m_fading = snapshot;
    }
    m_selectedView = item;
    showPage(item);
    if (m_fading) {
        m_fading->show();
        // The new page was created after the picture and so lies above it; without raising, the
        // fade would be covered.
        m_fading->raise();
        m_fade->start();
    }
}

void DetailView::showPage(NavigationItem item)
{
    // Later, since the page may be the one whose click or key asked for the change.
    if (m_page) {
        // Hidden at once, because the deletion waits for the event loop while m_page moves on to
        // the new page.
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = makePage(item);
    m_page->setGeometry(rect());
    // A child added to a parent already on screen stays hidden until it is shown explicitly.
    m_page->show();
}

// The result is never null and is owned by this view as its parent. Shared services are asked for
// each time a page is made, so a placeholder can give way when its page is next chosen; home
// relies on what the constructor received.
QWidget* DetailView::makePage(NavigationItem item)
{
    if (item == NavigationItem::settings)
        return new SettingsContentView(m_notifications, this);
    if (item == NavigationItem::home && m_home)
        return new HomeContentView(*m_home, this);
    if (item == NavigationItem::help) {
        if (const std::optional<HelpFeedbackView::Dependencies> help = HelpFeedbackView::sharedServices())
            return new HelpFeedbackView(*help, this);
    }
    if (item == NavigationItem::dictionary) {
        if (const std::optional<DictionaryContentView::Dependencies> dictionary
            = DictionaryContentView::sharedServices())
            return new DictionaryContentView(*dictionary, this);
    }
    if (item == NavigationItem::history) {
        if (const std::optional<HistoryView::Dependencies> history = HistoryView::sharedServices())
            return new HistoryView(*history, this);
    }
    if (item == NavigationItem::notes) {
        if (const std::optional<NotesContentView::Dependencies> notes = NotesContentView::sharedServices())
            return new NotesContentView(*notes, this);
    }
    if (item == NavigationItem::share) {
        if (const std::optional<ShareStatsView::Dependencies> share = ShareStatsView::sharedServices())
            return new ShareStatsView(*share, this);
    }
    if (item == NavigationItem::tasks) {
        if (const std::optional<CommitmentsView::Dependencies> tasks = CommitmentsView::sharedServices())
            return new CommitmentsView(*tasks, false, this);
    }
    // The other pages come with their own parts of the program; until then the page says so.
    return new PlaceholderPage(NavigationTargets::rawValue(item), this);
}

void DetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_page)
        m_page->setGeometry(rect());
    // Only the widget follows the new size; the picture is drawn unscaled from the top left
    // corner.
    if (m_fading)
        m_fading->setGeometry(rect());
}
