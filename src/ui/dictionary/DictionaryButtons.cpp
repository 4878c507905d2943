/*
 * Makes the two kinds of button the dictionary page and its sheets use. dictionaryButton() gives a
 * push button that recolours itself on a theme change, while dictionarySymbolButton() gives a flat
 * tool button whose symbol keeps the colour it was made with.
 */
#include "ui/dictionary/DictionaryButtons.h"

#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QToolButton>

namespace {

// Its symbol drawn in its text colour; a prominent one is filled with the accent colour. Both follow
// a theme change.
class DictionaryPushButton : public QPushButton
{
public:
    DictionaryPushButton(const QString& text, const QString& symbol, bool prominent, QWidget* parent)
        : QPushButton(text, parent)
        , m_symbol(symbol)
        , m_prominent(prominent)
    {
        // A push button inside a dialog is auto-default unless told otherwise, and Return in a
        // sheet's text field would then press it.
        setAutoDefault(false);
        setDefault(false);
        applyColours();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QPushButton::changeEvent(event);
        // setPalette() in applyColours() raises this same event before it returns; m_applying
        // keeps that from starting the colouring over again.
        if (event->type() == QEvent::PaletteChange && !m_applying)
            applyColours();
    }

private:
    void applyColours()
    {
        m_applying = true;
        if (m_prominent) {
            // Starts from the parent's palette, since the button's own still carries the accent
            // set last time and would hide the new theme's colours.
            QPalette accent = parentWidget() ? parentWidget()->palette() : QApplication::palette();
            accent.setColor(QPalette::Button, ViewStyle::accent(accent));
            accent.setColor(QPalette::ButtonText, accent.color(QPalette::HighlightedText));
            setPalette(accent);
        }
        // The pixmap has its colour painted in, so it is made anew, and after setPalette(), to
        // pick up the text colour just set.
        if (!m_symbol.isEmpty())
            setIcon(QIcon(ViewStyle::symbolPixmap(this, m_symbol, 16, palette().color(QPalette::ButtonText))));
        m_applying = false;
    }

    QString m_symbol;
    bool m_prominent;
    bool m_applying = false;
};

} // namespace

QPushButton* dictionaryButton(const QString& text, const QString& symbol, bool prominent, QWidget* parent)
{
    return new DictionaryPushButton(text, symbol, prominent, parent);
}

QToolButton* dictionarySymbolButton(
    const QString& symbol, const QColor& color, int side, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // `parent` must not be null, as its pixel density decides the pixmap's resolution.
    button->setIcon(QIcon(ViewStyle::symbolPixmap(parent, symbol, side, color)));
    button->setIconSize(QSize(side, side));
    // `name` may contain the user's own words, as in "Remove" and a variation, and Qt reads a
    // tooltip that looks like markup as rich text; the accessible name is passed on unchanged.
    button->setToolTip(plainToolTip(name));
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
