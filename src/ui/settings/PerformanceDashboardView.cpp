/*
 * Keeps a fixed frame of title, divider and footer, and swaps the one widget between title and
 * divider on each reload. A reload reads the stores into m_figures, builds a new body from them
 * and puts it in the old one's place. The constructor does the first reload, and later ones come
 * from showEvent or from a direct call. Value labels carry object names made from their metric's
 * label, which is how metricValue finds them.
 */
#include "ui/settings/PerformanceDashboardView.h"

#include "core/Clock.h"
#include "ui/common/Divider.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SymbolTextLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr double kPerfTitlePoints = 20;
constexpr double kPerfCalloutPoints = 12;
constexpr int kPerfMinimumGap = 16;
constexpr int kPerfCardPadding = 12;
constexpr int kPerfCardRadius = 10;
constexpr double kPerfCardFill = 0.04;
// Shared by makeMetricRow, which names the value labels, and metricValue, which looks them up; the
// two must build the name alike.
const QString kPerfMetricPrefix = QStringLiteral("metric:");
} // namespace

PerformanceDashboardView::PerformanceDashboardView(PerfStore& store, UsageMeter& meter, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_meter(meter)
    , m_clock(clock)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 12);
    m_layout->setSpacing(18);

    QLabel* title = plainLabel(PerformanceDashboardModel::kTitle, this);
    title->setFont(ViewStyle::scaledFont(title->font(), kPerfTitlePoints, QFont::DemiBold));
    m_layout->addWidget(title);

    // The figures go between the title and the divider, made by each reload.
    m_layout->addWidget(makeDivider(Qt::Horizontal, this));
    QLabel* footer = SettingsForm::caption(PerformanceDashboardModel::kFooter, this);
    m_layout->addWidget(footer);
    m_layout->addStretch(1);

    // Has to follow the layout work above: the first reload inserts the body at index 1, which is
    // below the title only once the title is in place.
    reload();
}

// Null when the row is not on show, for instance "Enhancement" for a session without one, or any
// label while there are no records. The pointer is good only until the next reload, which deletes
// the body holding it. Labels must stay unique across the sections, as the search returns a single
// match.
QLabel* PerformanceDashboardView::metricValue(const QString& label) const
{
    return findChild<QLabel*>(kPerfMetricPrefix + label);
}

void PerformanceDashboardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window brought back from the taskbar is the same showing; only a new one reads again.
    if (event->spontaneous())
        return;
    if (m_readForFirstShowing)
        m_readForFirstShowing = false;
    else
        reload();
}

void PerformanceDashboardView::reload()
{
    // Comes before makeBody, which reads m_figures and takes no arguments.
    m_figures = PerformanceDashboardModel::load(m_store, m_meter, m_clock.now());
    QWidget* body = makeBody();
    if (m_body) {
        m_layout->replaceWidget(m_body, body);
        // Deleted at once and not later, so that a metricValue call right after a reload cannot
        // find a label of the old body.
        delete m_body;
    } else {
        m_layout->insertWidget(1, body);
    }
    m_body = body;
}

QWidget* PerformanceDashboardView::makeBody()
{
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    // Without performance records the message stands alone: the cloud section is left out too,
    // even if the meter holds usage.
    if (m_figures.records.isEmpty()) {
        auto* empty = new SymbolTextLine(body);
        empty->setLine(QStringLiteral("chart.bar.xaxis"), PerformanceDashboardModel::kEmptyText);
        empty->setContentsMargins(0, 12, 0, 12);
        layout->addWidget(empty);
        return body;
    }

    // Records are kept oldest first.
    layout->addWidget(makeSection(PerformanceDashboardModel::kLastSessionHeading,
        PerformanceDashboardModel::lastSessionRows(m_figures.records.last(), QLocale(), m_clock.timeZone()), body,
        true));
    layout->addWidget(makeSection(PerformanceDashboardModel::kLastThirtyDaysHeading,
        PerformanceDashboardModel::lastThirtyDaysRows(m_figures.aggregate), body, false));
    // Decided by the number of usage records, not by the cost, so usage with an estimate of zero
    // still shows its section.
    if (m_figures.usageRecordCount > 0)
        layout->addWidget(makeSection(PerformanceDashboardModel::kCloudHeading,
            PerformanceDashboardModel::cloudRows(m_figures.estimatedCloudCost), body, false));
    return body;
}

// The heading and rows are children of the section, and the section of the body, so deleting the
// body in reload takes them all along. A card brings its own content layout, while a plain section
// needs one made for it.
QWidget* PerformanceDashboardView::makeSection(
    const QString& heading, const QList<PerformanceDashboardModel::MetricRow>& rows, QWidget* parent, bool asCard)
{
    QWidget* section = nullptr;
    QVBoxLayout* layout = nullptr;
    if (asCard) {
        auto* card = new SettingsCard(parent, kPerfCardFill, 0, kPerfCardRadius);
        layout = card->contentLayout();
        layout->setContentsMargins(kPerfCardPadding, kPerfCardPadding, kPerfCardPadding, kPerfCardPadding);
        section = card;
    } else {
        section = new QWidget(parent);
        layout = new QVBoxLayout(section);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->setSpacing(8);
    layout->addWidget(SettingsForm::headline(heading, section));
    for (const PerformanceDashboardModel::MetricRow& row : rows)
        layout->addWidget(makeMetricRow(row, section));
    return section;
}

QWidget* PerformanceDashboardView::makeMetricRow(const PerformanceDashboardModel::MetricRow& row, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kPerfMinimumGap);
    const QFont callout = ViewStyle::scaledFont(line->font(), kPerfCalloutPoints);
    QLabel* label = plainLabel(row.label, callout, line);
    // A role and not a fixed colour, so the label follows palette changes without any handling
    // here.
    label->setForegroundRole(QPalette::PlaceholderText);
    QLabel* value = plainLabel(row.value, callout, line);
    value->setObjectName(kPerfMetricPrefix + row.label);
    value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label keeps its own width; the spare width is shared between the stretch and the value,
    // and a long value wraps. Top alignment keeps the label level with the value's first line.
    layout->addWidget(label, 0, Qt::AlignTop);
    layout->addStretch(1);
    layout->addWidget(value, 1, Qt::AlignTop);
    return line;
}
