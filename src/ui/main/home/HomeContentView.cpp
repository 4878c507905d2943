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
#include "ui/common/RowBatches.h"
#include "ui/common/TabStops.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/home/CompactTranscriptionRow.h"
#include "ui/main/home/DashboardInsightsSection.h"
#include "ui/main/home/ShortcutInstructionBanner.h"
#include "ui/main/home/StatsDetailDialog.h"
#include "ui/main/home/UsageGraphView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kPagePadding = 32;
constexpr int kSectionSpacing = 24;
// Rows made at first and at each step as the end of the page comes near: enough to fill a tall window,
// few enough that a long history opens at once.
constexpr qsizetype kRowBatch = 40;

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
        if (pills == m_pills)
            return;
        m_pills = std::move(pills);
        QStringList texts;
        for (const HomeModel::StatPill& pill : m_pills)
            texts << pill.text;
        setAccessibleName(texts.join(QStringLiteral(", ")));
        updateGeometry();
        update();
    }
    const QList<HomeModel::StatPill>& pills() const { return m_pills; }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(pillFont());
        int width = 0;
        for (const HomeModel::StatPill& pill : m_pills)
            width += kIconSide + kIconTextSpacing + metrics.horizontalAdvance(pill.text);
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
        painter.setBrush(gradient);
        painter.drawRoundedRect(card, 16, 16);
    }

private:
    static constexpr int kBadgeSide = 70;
    static constexpr int kShadowOffset = 4;

    QPixmap badgePixmap() const
    {
        const double ratio = devicePixelRatioF();
        QPixmap pixmap(QSize(kBadgeSide, kBadgeSide) * ratio);
        pixmap.setDevicePixelRatio(ratio);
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
    for (QLabel* label : m_card->secondaryLabels())
        showSecondary(label);
    page->addWidget(m_card);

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
    m_entries = new QVBoxLayout;
    m_entries->setSpacing(12);
    recent->addLayout(m_entries);
    page->addWidget(m_recent);
    page->addStretch();

    m_scroll->setWidget(content);

    connect(&m_deps.analytics, &AnalyticsManager::statisticsChanged, this, &HomeContentView::updateStatistics);
    connect(
        &m_deps.history, &TranscriptionHistoryManager::transcriptionsChanged, this, &HomeContentView::updateHistory);
    m_batches = new RowBatches(m_scroll, kRowBatch, [this] { return appendRows(); });
    showStatistics();
    updateHistory();
    // The first picture is whole at once.
    updateInsights();
}

HomeContentView::~HomeContentView() = default;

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

QWidget* HomeContentView::timeSavedCard() const
{
    return HomeModel::showsTimeSavedCard(m_stats) ? m_card : nullptr;
}

QList<QLabel*> HomeContentView::dayHeadings() const
{
    QList<QLabel*> headings;
    for (int i = 0; i < m_entries->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(m_entries->itemAt(i)->widget()))
            headings << label;
    return headings;
}

QList<CompactTranscriptionRow*> HomeContentView::rows() const
{
    QList<CompactTranscriptionRow*> list;
    for (int i = 0; i < m_entries->count(); ++i)
        if (auto* row = qobject_cast<CompactTranscriptionRow*>(m_entries->itemAt(i)->widget()))
            list << row;
    return list;
}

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

void HomeContentView::scheduleInsights()
{
    if (std::exchange(m_insightsPending, true))
        return;
    QMetaObject::invokeMethod(this, &HomeContentView::updateInsights, Qt::QueuedConnection);
}

void HomeContentView::updateInsights()
{
    if (!std::exchange(m_insightsPending, false))
        return;
    m_insights->setInputs(m_stats.dailyStats, HomeModel::historyDates(m_history));
}

void HomeContentView::showStatistics()
{
    m_stats = m_deps.analytics.statistics();
    updateHeaderFigures();
    const bool showsCard = HomeModel::showsTimeSavedCard(m_stats);
    if (showsCard)
        m_card->setCard(HomeModel::timeSavedCard(m_stats));
    m_card->setVisible(showsCard);
    m_graph->setStatistics(m_stats);
}

void HomeContentView::updateHistory()
{
    const QList<TranscriptionHistoryItem> history = m_deps.history.transcriptions();
    m_historyCount = history.size();
    // A new dictation, a delete or an edit touches one day; only another change, or another zone,
    // groups them all anew.
    const QTimeZone zone = m_deps.clock.timeZone();
    if (zone != m_groupsZone || !HomeModel::regroupChangedDays(m_groups, m_history, history, zone)) {
        m_groups = HomeModel::groupByDay(history, zone);
        m_groupsZone = zone;
    }
    m_history = history;
    scheduleInsights();
    m_recent->setVisible(HomeModel::showsRecentSection(history));
    m_total->setText(HomeModel::totalText(m_historyCount));
    m_batches->setTotal(m_historyCount);
    showRows();
    keepRowsInTabOrder();
    m_batches->loadMoreNearTheEnd();
}

void HomeContentView::keepRowsInTabOrder(qsizetype fromRow)
{
    // A row and its buttons come into the focus chain after every widget made before them: those made
    // for a new dictation would be reached last, though they stand first. From the bottom up, each
    // stop out of place is put back just before the one below it, so that only the new stops move
    // and the long run of rows already in order stays where it is.
    const QList<CompactTranscriptionRow*> shown = rows();
    QList<QWidget*> stops;
    for (qsizetype i = std::max<qsizetype>(fromRow - 1, 0); i < shown.size(); ++i) {
        CompactTranscriptionRow* row = shown[i];
        stops << row << row->copyButton();
        if (row->deleteButton())
            stops << row->deleteButton();
    }
    for (qsizetype i = stops.size() - 2; i >= 0; --i)
        if (nextTabStop(stops[i]) != stops[i + 1])
            QWidget::setTabOrder(previousTabStop(stops[i + 1]), stops[i]);
}

QLabel* HomeContentView::headingFor(const HomeModel::DayGroup& group, QDate today, bool first)
{
    QLabel*& heading = m_headings[group.day];
    if (!heading) {
        heading = textLabel({}, ViewStyle::scaledFont(font(), 11, QFont::DemiBold), m_recent);
        showSecondary(heading);
    }
    heading->setText(HomeModel::dayHeading(group.day, today));
    // Days sit 16 apart with 8 more above each heading; the column's own spacing is 12.
    heading->setContentsMargins(0, first ? 8 : 12, 0, 0);
    return heading;
}

CompactTranscriptionRow* HomeContentView::rowFor(const TranscriptionHistoryItem& item)
{
    ShownRow& entry = m_rows[item.id];
    if (entry.row && !(entry.item == item)) {
        entry.row->hide();
        entry.row->deleteLater();
        entry.row = nullptr;
    }
    if (!entry.row) {
        entry.item = item;
        TranscriptionHistoryManager* history = &m_deps.history;
        entry.row = new CompactTranscriptionRow(
            item, [history, item] { history->deleteTranscription(item); }, m_deps.pasteboard, m_deps.clock.timeZone(),
            m_recent);
    }
    return entry.row;
}

void HomeContentView::showRows()
{
    const QDate today = m_deps.clock.now().toTimeZone(m_deps.clock.timeZone()).date();
    QList<QWidget*> wanted;
    QSet<QDate> keptDays;
    QSet<QUuid> keptItems;
    qsizetype shown = 0;
    for (const HomeModel::DayGroup& group : std::as_const(m_groups)) {
        if (shown >= m_batches->budget())
            break;
        wanted << headingFor(group, today, wanted.isEmpty());
        keptDays.insert(group.day);
        for (const TranscriptionHistoryItem& item : group.items) {
            if (shown >= m_batches->budget())
                break;
            wanted << rowFor(item);
            keptItems.insert(item.id);
            ++shown;
        }
    }
    const QSet<QWidget*> wantedSet(wanted.cbegin(), wanted.cend());

    // Out of the column first what leaves it, so that what stays keeps its place (and its measured size).
    for (int i = m_entries->count() - 1; i >= 0; --i)
        if (!wantedSet.contains(m_entries->itemAt(i)->widget()))
            delete m_entries->takeAt(i);
    for (auto it = m_headings.begin(); it != m_headings.end();) {
        if (keptDays.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_headings.erase(it);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (keptItems.contains(it.key())) {
            ++it;
            continue;
        }
        // Later: the row's own delete button may be what led here.
        if (it->row) {
            it->row->hide();
            it->row->deleteLater();
        }
        it = m_rows.erase(it);
    }

    // Then in what is new or moved, each at its place; a new dictation inserts one row at the top.
    const LayoutHeld held(m_recent->layout());
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        QWidget* widget = wanted[i];
        const QLayoutItem* at = m_entries->itemAt(int(i));
        if (at && at->widget() == widget)
            continue;
        const int from = m_entries->indexOf(widget);
        if (from >= 0)
            delete m_entries->takeAt(from);
        m_entries->insertWidget(int(i), widget);
        if (widget->isHidden())
            widget->show();
    }
    m_shownRows = shown;
}

int HomeContentView::appendRows()
{
    const QDate today = m_deps.clock.now().toTimeZone(m_deps.clock.timeZone()).date();
    const int spacing = m_entries->spacing();
    const int width = m_recent->contentsRect().width();
    int added = 0;
    const auto append = [&](QWidget* widget) {
        m_entries->addWidget(widget);
        widget->show();
        added += (widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height()) + spacing;
    };
    const qsizetype firstNew = m_shownRows;
    // Showing a widget lays out its parent again at once: held off until the whole batch is in.
    const LayoutHeld held(m_recent->layout());
    // The column holds the first rows in order, so the new ones continue after the last of them,
    // under a heading of their own where they start a day.
    qsizetype skip = m_shownRows;
    for (const HomeModel::DayGroup& group : std::as_const(m_groups)) {
        if (m_shownRows >= m_batches->budget())
            break;
        if (skip >= group.items.size()) {
            skip -= group.items.size();
            continue;
        }
        if (skip == 0)
            append(headingFor(group, today, m_entries->count() == 0));
        for (qsizetype i = skip; i < group.items.size() && m_shownRows < m_batches->budget(); ++i) {
            append(rowFor(group.items[i]));
            ++m_shownRows;
        }
        skip = 0;
    }
    keepRowsInTabOrder(firstNew);
    return added;
}

void HomeContentView::openStatsDialog()
{
    if (m_statsDialog)
        return;
    m_statsDialog = new StatsDetailDialog(m_stats, m_deps.appState.firstLaunchDate(), m_deps.clock, this);
    m_statsDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_statsDialog->open();
}

void HomeContentView::showSecondary(QLabel* label)
{
    ViewStyle::setTextColor(label, ViewStyle::secondaryLabel(palette()));
    m_secondaryLabels << label;
}

void HomeContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    m_secondaryLabels.removeAll(nullptr);
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    for (const QPointer<QLabel>& label : std::as_const(m_secondaryLabels))
        ViewStyle::setTextColor(label, secondary);
}
