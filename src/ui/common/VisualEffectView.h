#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

// The translucent backing that windows put behind their content. The desktop offers no blur to
// clients, so the material stands as its palette colour at a little under full opacity, always in
// the active colour group: the backing keeps its look while its window is not the active one.
class VisualEffectView : public QWidget
{
public:
    enum class Material
    {
        windowBackground,
        underWindowBackground,
        contentBackground,
        sidebar,
        headerView,
        menu,
        popover,
    };

    enum class BlendingMode
    {
        // Shows what lies behind the window (where the window itself is translucent).
        behindWindow,
        // Shows the window's own content beneath the view.
        withinWindow,
    };

    // Stands in for the blur: enough of what lies beneath shows to read as a material.
    static constexpr qreal kOpacity = 0.92;

    VisualEffectView(Material material, BlendingMode blendingMode, QWidget* parent = nullptr);

    Material material() const { return m_material; }
    BlendingMode blendingMode() const { return m_blendingMode; }
    // Each applies again even when unchanged, as the view's owner re-applies both on every update.
    void setMaterial(Material material);
    void setBlendingMode(BlendingMode blendingMode);

    // The palette role a material stands for.
    static QPalette::ColorRole role(Material material);
    // What the view paints for `material` with `palette`.
    static QColor fill(Material material, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    Material m_material;
    BlendingMode m_blendingMode;
};
