/*
 * Builds the column of theme rows and action buttons and paints the panel behind them. Selection
 * makes a round trip: a clicked row only emits themeClicked with its index, and the check mark
 * moves when the owner answers with setSelectedTheme. Colours that are stored in child widgets are
 * set at the end of construction and again on each palette change, while painted ones are read
 * from the palette at every paint.
 */
#include "ui/main/share/ShareCardControls.h"

#include "ui/common/AccentButton.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/ViewStyle.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kShareControlsMinWidth = 220;
constexpr int kShareControlsMaxWidth = 280;
constexpr int kShareControlsPadding = 16;
const QString kShareCopySymbol = QStringLiteral("photo.on.rectangle.angled");

QPushButton* shareActionButton(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(SymbolIcon::icon(symbol), text, parent);
    QFont font = button->font();
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Measured after the heavier font is set, so the 8 extra pixels come on top of the height that
    // font needs.
    button->setMinimumHeight(button->sizeHint().height() + 8);
    return button;
}

} // namespace

QLabel* shareSectionHeadline(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setFont(ViewStyle::scaledFont(label->font(), 13, QFont::DemiBold));
    return label;
}

ThemeRow::ThemeRow(GradientOption option, QWidget* parent)
    : PaintedButton(parent)
    , m_option(std::move(option))
{
    setText(m_option.name);
    setAccessibleName(m_option.name);
    // setChecked does nothing on a button that is not checkable. Since nextCheckState is empty, a
    // click leaves the check alone and only setSelected moves it.
    setCheckable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ThemeRow::sizeHint() const
{
    // The width adds up the left margin, sample, gap, name, gap, room for the check mark and right
    // margin: a name 100 pixels wide asks for 180. The height is the taller of sample and text
    // plus 16, so at least 36. Keep these numbers in step with paintEvent.
    const QFontMetrics metrics(font());
    return QSize(
        12 + 20 + 10 + metrics.horizontalAdvance(m_option.name) + 10 + 16 + 12, std::max(20, metrics.height()) + 16);
}

void ThemeRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.08));
        painter.drawRoundedRect(bounds, 8, 8);
    }
    const QRectF sample(12, (height() - 20) / 2.0, 20, 20);
    painter.setPen(Qt::NoPen);
    // The gradient runs level through the middle of the circle, from the first colour at its left
    // edge to the last at its right.
    painter.setBrush(
        m_option.gradient(QPointF(sample.left(), sample.center().y()), QPointF(sample.right(), sample.center().y())));
    painter.drawEllipse(sample);

    // The checked name is drawn heavier, so the same font has to be used for measuring the elided
    // text below.
    QFont font = this->font();
    font.setWeight(isChecked() ? QFont::Medium : QFont::Normal);
    painter.setFont(font);
    painter.setPen(ViewStyle::primary(palette()));
    const int checkSide = 14;
    // Room for the check mark is kept even when the row is unchecked, so the name does not shift
    // when chosen. In a row 180 pixels wide the sample ends at 32, the text starts at 42 and has
    // 180 - 32 - 10 - 12 - 14 - 6 = 106 pixels before it is elided.
    const QRectF textRect(sample.right() + 10, 0, width() - sample.right() - 10 - 12 - checkSide - 6, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(font).elidedText(m_option.name, Qt::ElideRight, textRect.width()));
    if (isChecked())
        painter.drawPixmap(width() - 12 - checkSide, (height() - checkSide) / 2,
            ViewStyle::symbolPixmap(this, QStringLiteral("checkmark"), checkSide, ViewStyle::systemBlue()));
    paintFocusRing(painter, bounds.adjusted(1, 1, -1, -1), 8);
}

ShareCardControls::ShareCardControls(const QList<GradientOption>& themes, QWidget* parent)
    : QWidget(parent)
{
    setMinimumWidth(kShareControlsMinWidth);
    setMaximumWidth(kShareControlsMaxWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(
        kShareControlsPadding, kShareControlsPadding, kShareControlsPadding, kShareControlsPadding);
    layout->setSpacing(20);
    layout->addWidget(shareSectionHeadline(QStringLiteral("Customize Card"), this));

    auto* themeList = new QVBoxLayout;
    themeList->setSpacing(10);
    m_themesTitle = plainLabel(QStringLiteral("Background Theme"), this);
    m_themesTitle->setFont(ViewStyle::scaledFont(m_themesTitle->font(), 11));
    themeList->addWidget(m_themesTitle);
    for (int index = 0; index < themes.size(); ++index) {
        auto* row = new ThemeRow(themes[index], this);
        // The index is captured by value and is the row's place in both `themes` and m_themeRows,
        // so a listener can pass it straight back to setSelectedTheme.
        connect(row, &ThemeRow::clicked, this, [this, index] { emit themeClicked(index); });
        themeList->addWidget(row);
        m_themeRows << row;
    }
    layout->addLayout(themeList);
    // Takes up the spare height, which keeps the themes at the top and the actions at the bottom.
    layout->addStretch(1);

    auto* actions = new QVBoxLayout;
    actions->setSpacing(12);
    m_copy = shareActionButton(kShareCopySymbol, QStringLiteral("Copy Card as Image"), this);
    m_save = shareActionButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Save PNG\u2026"), this);
    m_share = shareActionButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Share\u2026"), this);
    m_post = shareActionButton(QStringLiteral("arrow.up.right.square"), QStringLiteral("Share on X (Twitter)"), this);
    for (QPushButton* button : { m_copy, m_save, m_share, m_post })
        actions->addWidget(button);
    layout->addLayout(actions);

    // Has to come last, as it uses both the themes title and the copy button.
    applyColours();
}

void ShareCardControls::setSelectedTheme(int index)
{
    // Every row is set, so the former choice is cleared in the same pass; an index that matches no
    // row leaves all of them unchecked.
    for (int row = 0; row < m_themeRows.size(); ++row)
        m_themeRows[row]->setSelected(row == index);
}

void ShareCardControls::setImageActionsEnabled(bool enabled)
{
    for (QPushButton* button : { m_copy, m_save, m_share })
        button->setEnabled(enabled);
}

void ShareCardControls::paintEvent(QPaintEvent*)
{
    // A faint fill of the text colour, outlined, with round corners.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(ViewStyle::fill(palette(), 0.02));
    painter.setPen(QPen(ViewStyle::fill(palette(), 0.05), 1));
    // The half-pixel inset puts the one-pixel outline on whole pixels, so it stays sharp and is
    // not cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void ShareCardControls::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A change can come while the constructor is still building the buttons.
    if (event->type() == QEvent::PaletteChange && m_copy)
        applyColours();
}

// The title holds its own WindowText colour, which no longer follows the panel's palette once set;
// that is why a palette change must run this again.
void ShareCardControls::applyColours()
{
    QPalette titleColours = m_themesTitle->palette();
    titleColours.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(palette()));
    m_themesTitle->setPalette(titleColours);
    fillWithAccent(m_copy, kShareCopySymbol, palette());
}
