/*
 * Fills a grid of caption and value labels from the services and paints the panel behind them. The
 * constructor builds the labels once and connects the services' change signals to refresh(), which
 * recomputes all the rows through MenuCardSummaryModel::rows() and hands them to elideValues().
 * The full texts stay in m_rows while the labels hold only what fits, so a resize can cut them
 * afresh without asking the services again.
 */
#include "ui/menubar/MenuCardSummary.h"

#include "services/audio/AudioManager.h"
#include "services/models/ModelManager.h"
#include "services/records/TranscriptionStats.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "ui/common/ViewStyle.h"
#include "ui/menubar/MenuCardServices.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

namespace {

// Must match the number of rows the model returns. The label lists are indexed up to this count,
// while m_rows is read with value(), so a missing row would show blank and a fifth would not show.
constexpr int kSummaryRowCount = 4;

QLabel* summaryLabel(QWidget* parent, const QFont& font)
{
    auto* label = new QLabel(parent);
    // Model and device names come from elsewhere. As plain text, a name containing "<b>" shows as
    // written instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(false);
    return label;
}

} // namespace

MenuCardSummary::MenuCardSummary(MenuCardServices& services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(5);
    layout->setColumnStretch(1, 1);
    const QFont footnote = ViewStyle::scaledFont(font(), 11.0);
    for (int i = 0; i < kSummaryRowCount; ++i) {
        QLabel* label = summaryLabel(this, footnote);
        label->setFixedWidth(kLabelWidth);
        QLabel* value = summaryLabel(this, ViewStyle::scaledFont(font(), 11.0, QFont::Medium));
        // Cut to the line by elideValues(), so the value never widens the card.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The two labels differ in font weight, so they are lined up on their baseline. The value
        // has no horizontal alignment and therefore fills the stretching column, which is the
        // width elideValues() cuts to.
        layout->addWidget(label, i, 0, Qt::AlignLeft | Qt::AlignBaseline);
        layout->addWidget(value, i, 1, Qt::AlignBaseline);
        m_labels << label;
        m_values << value;
    }
    applyColours();

    connect(&m_services.models, &ModelManager::currentModelChanged, this, &MenuCardSummary::refresh);
    connect(&m_services.audio, &AudioManager::currentInputDeviceChanged, this, &MenuCardSummary::refresh);
    connect(&m_services.stats, &TranscriptionStats::statsChanged, this, &MenuCardSummary::refresh);
    connect(&m_services.appState, &AppState::countersChanged, this, &MenuCardSummary::refresh);
    // What decides the rewrite in force; a power mode changes it through the same settings.
    for (auto signal : { &AppSettings::aiEnhancementEnabledChanged, &AppSettings::selectedEnhancementModelChanged,
             &AppSettings::groqAPIKeyChanged, &AppSettings::geminiAPIKeyChanged, &AppSettings::openaiAPIKeyChanged })
        connect(&m_services.settings, signal, this, &MenuCardSummary::refresh);
    // The signals report only later changes, so the first values are fetched here.
    refresh();
}

QLabel* MenuCardSummary::valueLabel(int index) const
{
    // Null when the index is out of range.
    return m_values.value(index);
}

void MenuCardSummary::refresh()
{
    const AppSettings& settings = m_services.settings;
    m_rows = MenuCardSummaryModel::rows(
        { m_services.models.currentModel(), settings.enhancementInForce(), m_services.audio.currentInputDevice(),
            m_services.appState.totalWordsTranscribed(), m_services.stats.timeSaved() });
    for (int i = 0; i < kSummaryRowCount; ++i)
        m_labels[i]->setText(m_rows.value(i).label);
    elideValues();
}

void MenuCardSummary::elideValues()
{
    for (int i = 0; i < kSummaryRowCount; ++i) {
        QLabel* value = m_values[i];
        const QString full = m_rows.value(i).value;
        // A label without width gets one pixel of room. Cutting always starts from the full text
        // in m_rows, so a wider label later regains what was cut.
        const int room = value->width() > 0 ? value->width() : 1;
        value->setText(value->fontMetrics().elidedText(full, Qt::ElideRight, room));
    }
}

void MenuCardSummary::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elideValues();
}

void MenuCardSummary::applyColours()
{
    for (QLabel* label : m_labels) {
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(palette()));
        label->setPalette(labelPalette);
    }
}

void MenuCardSummary::changeEvent(QEvent* event)
{
    // The captions carry a colour set explicitly, which no longer follows the inherited palette,
    // so it is worked out again. The panel's fill is read from the palette at each paint and needs
    // nothing here.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
    QWidget::changeEvent(event);
}

void MenuCardSummary::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ViewStyle::withAlpha(ViewStyle::primary(palette()), 0.08));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}
