/*
 * Lays out a single row: a name and a hint on the left, the shortcut's text in a tinted badge on
 * the right. The constructor does all the work. It asks the shortcut manager for its display
 * string once and keeps no reference to it, so a later change of shortcut does not reach the
 * badge. The badge paints its own ground and takes its text colour anew from the accent whenever
 * the palette changes.
 */
#include "ui/settings/HotkeySettingsView.h"

#include "services/hotkeys/ShortcutManager.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/settings/SettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The shortcut's text in the accent colour on a faint accent ground.
class ShortcutBadge : public QLabel
{
public:
    ShortcutBadge(const QString& text, QWidget* parent)
        : QLabel(parent)
    {
        // Set before the text, so that a character such as "<" in a shortcut is shown and not read
        // as markup.
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(ViewStyle::scaledFont(font(), 11));
        setContentsMargins(8, 4, 8, 4);
        // Fixed both ways, the badge stays at the size of its text and margins; the ground fills
        // the whole rect and would stretch with it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        refreshColour();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // This painter must end before QLabel::paintEvent opens its own on the same widget,
            // hence the inner scope. The ground goes first so the text lands on top of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 4, 4);
            painter.fillPath(path, ViewStyle::withAlpha(ViewStyle::accent(palette()), 0.12));
        }
        QLabel::paintEvent(event);
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            refreshColour();
    }

private:
    void refreshColour()
    {
        // Only the text colour changes, so no palette change loops back here.
        QPalette colours = palette();
        const QColor accent = ViewStyle::accent(colours);
        // setPalette below raises another PaletteChange, which returns here through changeEvent;
        // the colour then matches and the second pass stops.
        if (colours.color(QPalette::WindowText) == accent)
            return;
        colours.setColor(QPalette::WindowText, accent);
        setPalette(colours);
    }
};

} // namespace

HotkeySettingsView::HotkeySettingsView(const ShortcutManager& shortcuts, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    QLabel* title = SettingsForm::headline(QStringLiteral("Keyboard Shortcuts"), this);
    title->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = plainLabel(QStringLiteral("Dictation"), this);
    name->setFont(ViewStyle::scaledFont(name->font(), 13, QFont::Medium));
    texts->addWidget(name);
    texts->addWidget(SettingsForm::caption(QStringLiteral("Hold to dictate, or press to toggle recording"), this));
    // The stretch gives the texts all the spare width, which holds the badge at the right edge.
    row->addLayout(texts, 1);
    m_badge = new ShortcutBadge(shortcuts.shortcutDisplayString(), this);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    layout->addLayout(row);
    layout->addStretch(1);
}
