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

    // The application's palette with a dark window, field and light text, as a dark theme has.
    static QPalette dark()
    {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, QColor(30, 30, 30));
        palette.setColor(QPalette::Base, QColor(24, 24, 24));
        palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
        palette.setColor(QPalette::Text, QColor(235, 235, 235));
        return palette;
    }

private:
    QPalette m_saved;
};
