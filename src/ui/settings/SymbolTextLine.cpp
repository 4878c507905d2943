/*
 * Draws a caption with a small symbol before it, both in one colour. setLine() stores the symbol
 * and the requested colour, and applyLine() turns them into a palette and a pixmap. It runs again
 * on a palette change when no colour of its own was given.
 */
#include "ui/settings/SymbolTextLine.h"

#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace {
constexpr int kSymbolSide = 13;
constexpr double kCaptionPoints = 11;
} // namespace

SymbolTextLine::SymbolTextLine(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_icon = new QLabel(this);
    // Keeps the symbol beside the first line when the text wraps.
    m_icon->setAlignment(Qt::AlignTop);
    m_text = plainLabel({}, this);
    m_text->setWordWrap(true);
    m_text->setFont(ViewStyle::scaledFont(m_text->font(), kCaptionPoints));
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
}

void SymbolTextLine::setLine(const QString& symbol, const QString& text, const QColor& color)
{
    m_symbol = symbol;
    // Stored as given, even when invalid: color() then looks up the secondary colour at each call
    // instead of freezing the present one.
    m_color = color;
    m_text->setText(text);
    applyLine();
}

QString SymbolTextLine::text() const
{
    return m_text->text();
}

QColor SymbolTextLine::color() const
{
    return m_color.isValid() ? m_color : ViewStyle::secondaryLabel(palette());
}

void SymbolTextLine::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The secondary colour comes from the palette, which a theme change replaces.
    if (event->type() == QEvent::PaletteChange && !m_color.isValid())
        applyLine();
}

void SymbolTextLine::applyLine()
{
    const QColor colour = color();
    QPalette textPalette = m_text->palette();
    textPalette.setColor(QPalette::WindowText, colour);
    m_text->setPalette(textPalette);
    // With no symbol the pixmap stays null, which hides the icon label below.
    const QPixmap pixmap
        = m_symbol.isEmpty() ? QPixmap() : ViewStyle::symbolPixmap(this, m_symbol, kSymbolSide, colour);
    m_icon->setPixmap(pixmap);
    // A symbol the icon set lacks leaves no gap before the text.
    m_icon->setVisible(!pixmap.isNull());
}
