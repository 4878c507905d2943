#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>

// Gives the application `palette` for the life of the object, as a theme change on the desktop does,
// then puts the old one back.
class ScopedPalette
{
public:
    explicit ScopedPalette(const QPalette& palette)
        : m_saved(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ScopedPalette() { QApplication::setPalette(m_saved); }
    ScopedPalette(const ScopedPalette&) = delete;
    ScopedPalette& operator=(const ScopedPalette&) = delete;

    // A dark theme's palette: dark window, fields and buttons, light text, dark bevel shades.
    static QPalette dark()
    {
        const QColor text(235, 235, 235);
        QPalette palette(text, QColor(50, 50, 50), QColor(80, 80, 80), QColor(15, 15, 15), QColor(60, 60, 60), text,
            Qt::white, QColor(24, 24, 24), QColor(30, 30, 30));
        palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        return palette;
    }

private:
    QPalette m_saved;
};
