/*
 * Builds the scrolling home page and keeps it in step with the statistics and the history, each of
 * which reports changes by a signal. A statistics change refreshes the header, the time card and
 * the graph at once; a history change regroups the days and lays the list out. Both then ask for
 * the insights, which are brought up to date once per turn of the event loop from the copies kept
 * here. Rows are remembered by dictation id and looked up again before use, since the list may
 * change between an action's start and its end.
 */
#include "ui/main/home/HomeContentView.h"

#include "core/Clock.h"
#include "platform/Pasteboard.h"
#include "platform/SystemInfo.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/records/AnalyticsManager.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "ui/common/Divider.h"
#include "ui/common/PageScrollArea.h"
#include "ui/common/PaintedButton.h"
#include "ui/common/RowListView.h"
#include "ui/common/RowOpenness.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/home/CompactTranscriptionRowDelegate.h"
#include "ui/main/home/DashboardInsightsSection.h"
#include "ui/main/home/HomeListModel.h"
#include "ui/main/home/ShortcutInstructionBanner.h"
#include "ui/main/home/StatsDetailDialog.h"
#include "ui/main/home/UsageGraphView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace {

constexpr int kPagePadding = 32;
constexpr int kSectionSpacing = 24;

// Plain text unless asked otherwise, so that a user's name holding markup characters is shown as
// typed and not interpreted. The format is set before the text.
QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent, Qt::TextFormat format = Qt::PlainText)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(format);
    label->setText(text);
    label->setFont(font);
    return label;
}

} // namespace

// The four lifetime figures on a faint rounded band, drawn as one button.
class StatsStrip : public PaintedButton
{
public:
    static constexpr int kPillSpacing = 20;
    static constexpr int kIconTextSpacing = 6;
    static constexpr int kIconSide = 14;
    static constexpr QMargins kPadding { 16, 8, 16, 8 };

    explicit StatsStrip(QWidget* parent)
        : PaintedButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Click to view detailed statistics"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setPills(QList<HomeModel::StatPill> pills)
    {
        // Equal figures cost neither a new layout nor a repaint.
        if (pills == m_pills)
            return;
        m_pills = std::move(pills);
        QStringList texts;
        for (const HomeModel::StatPill& pill : m_pills)
            texts << pill.text;
        // The figures are painted and not held in labels, so the accessible name is what carries
        // them to a screen reader.
        setAccessibleName(texts.join(QStringLiteral(", ")));
        // The strip has a fixed size policy: without this the layout would keep the old width for
        // longer texts.
        updateGeometry();
        update();
    }
    const QList<HomeModel::StatPill>& pills() const { return m_pills; }

    // Adds up the same widths that paintEvent steps through. Four pills with texts 50 wide give 4
    // × (14 + 6 + 50) = 280, three gaps of 20 make 340, and the padding makes 372.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(pillFont());
        int width = 0;
        for (const HomeModel::StatPill& pill : m_pills)
            width += kIconSide + kIconTextSpacing + metrics.horizontalAdvance(pill.text);
        // Gaps lie between pills only; the lower bound keeps an empty strip from counting a gap of
        // -20.
        width += kPillSpacing * qMax<qsizetype>(0, m_pills.size() - 1);
        const int height = qMax(kIconSide, metrics.height());
        return QSize(width, height).grownBy(kPadding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor band = ViewStyle::withAlpha(ViewStyle::systemGray(), isDown() ? 0.2 : 0.1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(band);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 10);

        const QFont font = pillFont();
        const QFontMetrics metrics(font);
        painter.setFont(font);
        painter.setPen(ViewStyle::primary(palette()));
        const QRect content = rect().marginsRemoved(kPadding);
        // Centres the pills when the strip is wider than its hint. At the hinted width the
        // difference is zero and they start at the left padding.
        int x = content.left() + (content.width() - sizeHint().shrunkBy(kPadding).width()) / 2;
        for (const HomeModel::StatPill& pill : m_pills) {
            const QPixmap icon = ViewStyle::symbolPixmap(this, pill.symbol, kIconSide, pill.tint);
            painter.drawPixmap(QRect(x, content.center().y() - kIconSide / 2, kIconSide, kIconSide), icon);
            x += kIconSide + kIconTextSpacing;
            const int textWidth = metrics.horizontalAdvance(pill.text);
            painter.drawText(QRect(x, content.top(), textWidth, content.height()), Qt::AlignVCenter, pill.text);
            x += textWidth + kPillSpacing;
        }
    }

private:
    // Shared by sizeHint and paintEvent: measured in one font and drawn in another, the texts
    // would be cut or stand apart.
    QFont pillFont() const { return ViewStyle::scaledFont(font(), 11, QFont::Medium); }

    QList<HomeModel::StatPill> m_pills;
};

// Dictation compared with typing: the speed badge and headline over the three time figures, on a soft
// green-to-blue card.
class TimeSavedCardView : public QWidget
{
public:
    explicit TimeSavedCardView(QWidget* parent)
        : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        // The bottom margin is larger by the shadow's offset, 32 in place of 28, because the card
        // is painted that much shorter than the widget.
        layout->setContentsMargins(28, 28, 28, 28 + kShadowOffset);
        layout->setSpacing(20);

        auto* speedRow = new QHBoxLayout;
        speedRow->setSpacing(20);
        speedRow->setContentsMargins(0, 0, 0, 12);
        auto* badge = new QLabel(this);
        badge->setFixedSize(kBadgeSide, kBadgeSide);
        badge->setPixmap(badgePixmap());
        speedRow->addWidget(badge, 0, Qt::AlignVCenter);
        auto* speedTexts = new QVBoxLayout;
        speedTexts->setSpacing(10);
        // Rich text, unlike the other labels here, so markup in the headline and the speed line
        // takes effect.
        m_headline = textLabel({}, ViewStyle::scaledFont(font(), 24, QFont::Bold), this, Qt::RichText);
        m_speedLine = textLabel({}, ViewStyle::scaledFont(font(), 11), this, Qt::RichText);
        m_secondaryLabels << m_speedLine;
        speedTexts->addWidget(m_headline);
        speedTexts->addWidget(m_speedLine);
        speedRow->addLayout(speedTexts);
        speedRow->addStretch();
        layout->addLayout(speedRow);

        auto* figures = new QHBoxLayout;
        figures->setSpacing(24);
        const QFont titleFont = ViewStyle::scaledFont(font(), 10, QFont::Medium);
        const QFont valueFonts[] = { ViewStyle::scaledFont(font(), 28, QFont::Bold),
            ViewStyle::scaledFont(font(), 20, QFont::DemiBold), ViewStyle::scaledFont(font(), 20, QFont::DemiBold) };
        // Builds three empty columns, with a divider before each but the first. setCard fills them
        // by position, so the order of the titles and values must match the card's columns.
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                QFrame* divider = makeDivider(Qt::Vertical, this);
                divider->setFixedHeight(40);
                figures->addWidget(divider, 0, Qt::AlignVCenter);
            }
            auto* column = new QVBoxLayout;
            column->setSpacing(6);
            QLabel* title = textLabel({}, titleFont, this);
            m_secondaryLabels << title;
            QLabel* value = textLabel({}, valueFonts[i], this);
            column->addWidget(title);
            column->addWidget(value);
            figures->addLayout(column);
            m_titles << title;
            m_values << value;
        }
        figures->addStretch();
        layout->addLayout(figures);
    }

    // The lines in the theme's secondary colour, for the page to keep in step with the theme.
    QList<QLabel*> secondaryLabels() const { return m_secondaryLabels; }

    void setCard(const HomeModel::TimeSavedCard& card)
    {
        m_headline->setText(card.headline);
        m_speedLine->setText(card.speedLine);
        // Stops at the shorter of the two lists: a column too many in the card is left out, and a
        // label without one keeps its text.
        for (qsizetype i = 0; i < m_titles.size() && i < card.columns.size(); ++i) {
            m_titles[i]->setText(card.columns[i].title);
            m_values[i]->setText(card.columns[i].value);
            ViewStyle::setTextColor(m_values[i], card.columns[i].tint);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The card leaves the lowest 4 pixels of the widget free, where the shadow, drawn at the
        // same size but 4 lower, shows through.
        const QRectF card = QRectF(rect()).adjusted(0, 0, 0, -kShadowOffset);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 13));
        painter.drawRoundedRect(card.translated(0, kShadowOffset), 16, 16);
        // The card itself is opaque so the shadow shows only below it.
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRoundedRect(card, 16, 16);
        QLinearGradient gradient(card.topLeft(), card.bottomRight());
        gradient.setColorAt(0, ViewStyle::withAlpha(ViewStyle::copiedGreen(), 0.08));
        gradient.setColorAt(1, ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.08));
        // The tint is nearly transparent and goes over the opaque fill; drawn without that fill,
        // it would let the shadow through.
        painter.setBrush(gradient);
        painter.drawRoundedRect(card, 16, 16);
    }

private:
    static constexpr int kBadgeSide = 70;
    static constexpr int kShadowOffset = 4;

    QPixmap badgePixmap() const
    {
        const double ratio = devicePixelRatioF();
        // Sized in device pixels: at a ratio of 2 the pixmap is 140 on a side and, with the ratio
        // set on it, still shows as 70, but sharp.
        QPixmap pixmap(QSize(kBadgeSide, kBadgeSide) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap has undefined contents, which would show in the corners around the circle.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, kBadgeSide, kBadgeSide);
        gradient.setColorAt(0, ViewStyle::copiedGreen());
        gradient.setColorAt(1, ViewStyle::systemBlue());
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QRectF(0, 0, kBadgeSide, kBadgeSide));
        constexpr int kBoltSide = 32;
        const QPixmap bolt = ViewStyle::symbolPixmap(this, QStringLiteral("bolt.fill"), kBoltSide, Qt::white);
        // (70 - 32) / 2 = 19 on each side centres the bolt on the badge.
        const int offset = (kBadgeSide - kBoltSide) / 2;
        painter.drawPixmap(QRect(offset, offset, kBoltSide, kBoltSide), bolt);
        return pixmap;
    }

    QLabel* m_headline = nullptr;
    QLabel* m_speedLine = nullptr;
    QList<QLabel*> m_titles;
    QList<QLabel*> m_values;
    QList<QLabel*> m_secondaryLabels;
};

HomeContentView::HomeContentView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(dependencies)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = pageScrollArea(this);
    outer->addWidget(m_scroll);

    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(kPagePadding, kPagePadding * 2, kPagePadding, kPagePadding);
    page->setSpacing(kSectionSpacing);

    auto* header = new QHBoxLayout;
    m_greeting = textLabel(
        HomeModel::greeting(m_deps.systemInfo.fullUserName()), ViewStyle::scaledFont(font(), 26, QFont::Bold), content);
    // A long name wraps, and a name longer than the line is cut, rather than pushing the figures and
    // every section below out of a narrow window.
    m_greeting->setWordWrap(true);
    m_greeting->setMinimumWidth(1);
    header->addWidget(m_greeting, 1, Qt::AlignVCenter);
    m_strip = new StatsStrip(content);
    connect(m_strip, &QAbstractButton::clicked, this, &HomeContentView::openStatsDialog);
    header->addWidget(m_strip, 0, Qt::AlignVCenter);
    page->addLayout(header);

    page->addWidget(new ShortcutInstructionBanner(m_deps.shortcuts, m_deps.settings, content));

    m_card = new TimeSavedCardView(content);
    // Handed to the page, which gives them their colour now and again whenever the palette
    // changes.
    for (QLabel* label : m_card->secondaryLabels())
        showSecondary(label);
    page->addWidget(m_card);

    // Read before the graph is built, as the graph is given these statistics in its constructor.
    m_stats = m_deps.analytics.statistics();
    m_graph = new UsageGraphView(m_stats, m_deps.clock, content);
    page->addWidget(m_graph);

    m_insights = new DashboardInsightsSection(m_deps.clock, content);
    page->addWidget(m_insights);

    m_recent = new QWidget(content);
    auto* recent = new QVBoxLayout(m_recent);
    recent->setContentsMargins(0, 16, 0, 0);
    recent->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(textLabel(
        QStringLiteral("Recent Transcriptions"), ViewStyle::scaledFont(font(), 17, QFont::DemiBold), m_recent));
    titleRow->addStretch();
    m_total = textLabel({}, ViewStyle::scaledFont(font(), 11), m_recent);
    showSecondary(m_total);
    titleRow->addWidget(m_total);
    recent->addLayout(titleRow);
    buildHistoryList(m_recent);
    recent->addWidget(m_list);
    page->addWidget(m_recent);
    page->addStretch();

    m_scroll->setWidget(content);

    // Connected only once every section exists, since both slots write to widgets built above.
    connect(&m_deps.analytics, &AnalyticsManager::statisticsChanged, this, &HomeContentView::updateStatistics);
    connect(
        &m_deps.history, &TranscriptionHistoryManager::transcriptionsChanged, this, &HomeContentView::updateHistory);
    showStatistics();
    // Schedules the insights as any history change does. The direct call that follows does the
    // work and clears the pending flag, so the queued call finds nothing left to do.
    updateHistory();
    // The first picture is whole at once.
    updateInsights();
}

// Child widgets are deleted in the base class's destructor, when this class's own members are
// already gone. A signal from the list at that point would run a slot on them.
HomeContentView::~HomeContentView()
{
    // The list going with the page may still tell of its rows: nothing here listens any more.
    m_list->disconnect(this);
}

// Empty until both the analytics and the history manager exist, so a caller must be ready to have
// no page to build.
std::optional<HomeContentView::Dependencies> HomeContentView::sharedServices()
{
    AnalyticsManager* analytics = AnalyticsManager::shared();
    TranscriptionHistoryManager* history = TranscriptionHistoryManager::shared();
    if (!analytics || !history)
        return std::nullopt;
    return Dependencies { *analytics, *history, AppState::shared(), ShortcutManager::shared(), Pasteboard::shared(),
        SystemInfo::shared(), Clock::shared(), AppSettings::shared() };
}

QAbstractButton* HomeContentView::statsStrip() const
{
    return m_strip;
}

StatsDetailDialog* HomeContentView::statsDialog() const
{
    return m_statsDialog;
}

QStringList HomeContentView::statsPillTexts() const
{
    QStringList texts;
    for (const HomeModel::StatPill& pill : m_strip->pills())
        texts << pill.text;
    return texts;
}

// Decided from the statistics and not from the widget's visibility, which would be false for as
// long as the page itself is not on screen.
QWidget* HomeContentView::timeSavedCard() const
{
    return HomeModel::showsTimeSavedCard(m_stats) ? m_card : nullptr;
}

// Sets up the model, the raised state and the delegate of the list, then routes pointer, buttons,
// menu and keys to the same few methods. The delegate reads the raised state by reference.
void HomeContentView::buildHistoryList(QWidget* parent)
{
    m_rows = new HomeListModel(this);
    m_raised = new RowOpenness(kRiseMs, this);
    m_list = new RowListView(parent);
    m_list->setAccessibleName(QStringLiteral("Recent Transcriptions"));
    m_list->setFitsRows(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setModel(m_rows);
    m_delegate = new CompactTranscriptionRowDelegate(*m_raised, m_list);
    m_list->setItemDelegate(m_delegate);
    connect(m_raised, &RowOpenness::valueChanged, this, [this](const QUuid& id) {
        // The state is kept by id and may still change for a dictation that has left the list;
        // there is then no row to measure.
        if (const int row = m_rows->rowOfDictation(id); row >= 0)
            m_delegate->rowHeightChanged(m_rows->index(row));
    });
    connect(m_list, &RowListView::rowsUnderUserChanged, this, &HomeContentView::followRaisedRows);
    connect(m_list, &RowListView::buttonClicked, this, [this](const QModelIndex& index, int button) {
        // Every button other than copy deletes, so a further button on the row needs its own case
        // here.
        if (button == CompactTranscriptionRowDelegate::copyButton)
            copyDictation(index);
        else
            deleteDictation(index);
    });
    connect(m_list, &RowListView::contextMenuRequested, this,
        [this](const QModelIndex& index, const QPoint& globalPosition) { showContextMenu(index, globalPosition); });
    m_list->addRowKey(
        QKeySequence::keyBindings(QKeySequence::Copy), [this](const QModelIndex& index) { copyDictation(index); });
    m_list->addRowKey(
        QKeySequence::keyBindings(QKeySequence::Delete), [this](const QModelIndex& index) { deleteDictation(index); });
}

void HomeContentView::copyDictation(const QModelIndex& index)
{
    // The text as it stands now, never the engine's original.
    if (const TranscriptionHistoryItem* item = m_rows->dictationAt(index.row()))
        m_deps.pasteboard.setString(item->text);
}

// Hands over a copy, because the pointer leads into the model's data. Deleting can come back
// through updateHistory, which replaces that data while the manager may still be using its
// argument.
void HomeContentView::deleteDictation(const QModelIndex& index)
{
    // No question: the page groups the days again without the item.
    if (const TranscriptionHistoryItem* item = m_rows->dictationAt(index.row()))
        m_deps.history.deleteTranscription(TranscriptionHistoryItem(*item));
}

void HomeContentView::showContextMenu(const QModelIndex& index, const QPoint& globalPosition)
{
    const TranscriptionHistoryItem* item = m_rows->dictationAt(index.row());
    if (!item)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu stays open while the event loop runs, so rows may come, go or move under it. The id
    // still finds the right dictation where a kept index could point at another.
    const QUuid id = item->id;
    // Wraps an action so that the row is looked up when the entry is chosen. A dictation deleted
    // in the meantime gives -1, and the entry does nothing.
    const auto onRow = [this, id](void (HomeContentView::*action)(const QModelIndex&)) {
        return [this, id, action] {
            if (const int row = m_rows->rowOfDictation(id); row >= 0)
                (this->*action)(m_rows->index(row));
        };
    };
    menu->addAction(RowListView::menuText(QStringLiteral("Copy to clipboard"), QKeySequence::Copy), this,
        onRow(&HomeContentView::copyDictation));
    menu->addAction(RowListView::menuText(QStringLiteral("Delete"), QKeySequence::Delete), this,
        onRow(&HomeContentView::deleteDictation));
    // Returns at once, unlike exec(), which is why the menu lives on the heap and deletes itself
    // on closing.
    menu->popup(globalPosition);
}

// Works out which rows should be raised now, closes the others and opens the new ones. Moving the
// pointer from one row to the next leaves only the second in the set, so the first eases shut
// while the second opens; a focused list can keep its current row raised as well.
void HomeContentView::followRaisedRows()
{
    QSet<QUuid> raised;
    const auto raise = [&](const QModelIndex& index) {
        if (const TranscriptionHistoryItem* item = index.isValid() ? m_rows->dictationAt(index.row()) : nullptr)
            raised.insert(item->id);
    };
    raise(m_list->hoveredIndex());
    // The current row counts only while the list has the focus; otherwise a row would stay raised
    // after the keyboard had gone elsewhere.
    if (m_list->hasFocus())
        raise(m_list->currentIndex());
    // With the list out of sight, rows take their end state at once.
    const bool animated = m_list->isVisible();
    bool changed = false;
    for (const QUuid& id : m_raised->keys()) {
        // Passes over rows that are still wanted and rows already on their way down, so a running
        // close is not started again.
        if (raised.contains(id) || !m_raised->isOpening(id))
            continue;
        // A row that is gone settles at once, and leaves no row to lay out again.
        const bool shown = m_rows->rowOfDictation(id) >= 0;
        m_raised->setOpen(id, false, animated && shown);
        if (!shown)
            m_raised->forget(id);
        changed = changed || shown;
    }
    for (const QUuid& id : std::as_const(raised)) {
        // Asked before setOpen, which changes the answer. A row already opening does not count as
        // a change.
        changed = changed || !m_raised->isOpening(id);
        m_raised->setOpen(id, true, animated);
    }
    // The buttons and the outline follow at once; the text's height eases.
    if (changed && m_rows->rowCount() > 0)
        m_delegate->rowHeightChanged(m_rows->index(0));
}

// The days are counted up to the clock's present moment, so this figure is brought up to date only
// when the statistics are shown again.
void HomeContentView::updateHeaderFigures()
{
    const qint64 days = HomeModel::daysSinceFirstLaunch(
        m_deps.appState.firstLaunchDate(), m_deps.clock.now(), m_deps.clock.timeZone());
    m_strip->setPills(HomeModel::statPills(m_stats, days));
}

void HomeContentView::updateStatistics()
{
    showStatistics();
    scheduleInsights();
}

// Joins requests made in the same turn of the event loop: one dictation can change both the
// statistics and the history, and the insights are then computed once. The flag is set by the
// first request, and later ones return.
void HomeContentView::scheduleInsights()
{
    if (std::exchange(m_insightsPending, true))
        return;
    // Queued, so it runs after the present signals are dealt with and sees both new values. Qt
    // drops the call if the page is destroyed first.
    QMetaObject::invokeMethod(this, &HomeContentView::updateInsights, Qt::QueuedConnection);
}

// Clears the flag before the work, so that a change arriving from here on is scheduled anew.
// Called with nothing pending, it does nothing.
void HomeContentView::updateInsights()
{
    if (!std::exchange(m_insightsPending, false))
        return;
    m_insights->setInputs(m_stats.dailyStats, HomeModel::historyDates(m_history));
}

// Takes a fresh copy of the statistics first, as the header, the card and the graph are all filled
// from it.
void HomeContentView::showStatistics()
{
    m_stats = m_deps.analytics.statistics();
    updateHeaderFigures();
    const bool showsCard = HomeModel::showsTimeSavedCard(m_stats);
    // A card about to be hidden is not filled; it gets its figures when it is next shown.
    if (showsCard)
        m_card->setCard(HomeModel::timeSavedCard(m_stats));
    m_card->setVisible(showsCard);
    m_graph->setStatistics(m_stats);
}

// Brings the day groups, the insights and the list to the new history, in that order of need:
// groups first, then the kept copy, then the model and the layout.
void HomeContentView::updateHistory()
{
    const QList<TranscriptionHistoryItem> history = m_deps.history.transcriptions();
    m_historyCount = history.size();
    // A new dictation, a delete or an edit touches one day; only another change, or another zone,
    // groups them all anew.
    const QTimeZone zone = m_deps.clock.timeZone();
    // The zone is compared first: the existing groups were cut at the old zone's midnights and
    // cannot be patched for another. The patch compares the previous history with the new one, so
    // m_history must still hold the old list here.
    if (zone != m_groupsZone || !HomeModel::regroupChangedDays(m_groups, m_history, history, zone)) {
        m_groups = HomeModel::groupByDay(history, zone);
        m_groupsZone = zone;
    }
    // Replaced only after the comparison above; done earlier, old and new would be the same and no
    // changed day would be found.
    m_history = history;
    scheduleInsights();
    m_recent->setVisible(HomeModel::showsRecentSection(history));
    m_total->setText(HomeModel::totalText(m_historyCount));
    // Today's date is taken in the same zone as the groups, so that both agree on which day it is
    // around midnight.
    m_rows->setGroups(m_groups, m_deps.clock.now().toTimeZone(zone).date(), zone);
    // On screen, laid out now rather than in later passes of the event loop: the page takes the list's
    // new height before anything of it is painted, and is painted once. A page not shown yet lays
    // the list out once, at the width it is shown at.
    if (isVisible()) {
        // From the inside out: the list finds its height, then its section, then the page, and
        // last the scroll area.
        m_list->doItemsLayout();
        m_recent->layout()->activate();
        m_scroll->widget()->layout()->activate();
        // Sent and not posted, so the scroll area takes the page's new size before this method
        // returns; that also lets the event live on the stack.
        QEvent relayout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(m_scroll, &relayout);
    }
    // Runs after the model has its new rows: a raised dictation that was deleted is found missing
    // here and its state dropped.
    followRaisedRows();
}

// One dialog at a time: a further click while it is there changes nothing. open() returns at once,
// so the page goes on receiving signals behind it.
void HomeContentView::openStatsDialog()
{
    if (m_statsDialog)
        return;
    m_statsDialog = new StatsDetailDialog(m_stats, m_deps.appState.firstLaunchDate(), m_deps.clock, this);
    m_statsDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_statsDialog->open();
}

// Colours the label and remembers it, because the colour is set on the label itself and has to be
// set again for another theme.
void HomeContentView::showSecondary(QLabel* label)
{
    ViewStyle::setTextColor(label, ViewStyle::secondaryLabel(palette()));
    m_secondaryLabels << label;
}

void HomeContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Other changes, such as the font or the window's activation, leave the colours as they are.
    if (event->type() != QEvent::PaletteChange)
        return;
    // Drops the entries whose label has been deleted, which read as null, before the loop gives
    // each one a colour.
    m_secondaryLabels.removeAll(nullptr);
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    for (const QPointer<QLabel>& label : std::as_const(m_secondaryLabels))
        ViewStyle::setTextColor(label, secondary);
}
