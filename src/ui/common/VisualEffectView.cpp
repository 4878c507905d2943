#include "ui/common/VisualEffectView.h"

#include <QPainter>

VisualEffectView::VisualEffectView(Material material, BlendingMode blendingMode, QWidget* parent)
    : QWidget(parent)
    , m_material(material)
    , m_blendingMode(blendingMode)
{
    apply();
}

void VisualEffectView::setMaterial(Material material)
{
    m_material = material;
    apply();
}

void VisualEffectView::setBlendingMode(BlendingMode blendingMode)
{
    m_blendingMode = blendingMode;
    apply();
}

void VisualEffectView::apply()
{
    // Behind the window the desktop shows through only where the window's own surface is
    // translucent, which a window asks for before it is first shown; within it, the content beneath
    // this view shows through anyway.
    if (isWindow() && !testAttribute(Qt::WA_WState_Created))
        setAttribute(Qt::WA_TranslucentBackground, m_blendingMode == BlendingMode::behindWindow);
    setAutoFillBackground(false);
    update();
}

QPalette::ColorRole VisualEffectView::role(Material material)
{
    switch (material) {
    case Material::contentBackground:
        return QPalette::Base;
    case Material::headerView:
        return QPalette::Button;
    case Material::windowBackground:
    case Material::underWindowBackground:
    case Material::sidebar:
    case Material::menu:
    case Material::popover:
        return QPalette::Window;
    }
    return QPalette::Window;
}

QColor VisualEffectView::fill(Material material, const QPalette& palette)
{
    QColor colour = palette.color(QPalette::Active, role(material));
    colour.setAlphaF(float(colour.alphaF() * kOpacity));
    return colour;
}

void VisualEffectView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), fill(m_material, palette()));
}
