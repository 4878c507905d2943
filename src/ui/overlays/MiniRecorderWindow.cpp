#include "ui/overlays/MiniRecorderWindow.h"

#include "ui/overlays/MiniPanelGeometry.h"
#include "ui/overlays/OverlayWindowFlags.h"
#include "ui/overlays/RecorderScreenResolver.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <algorithm>

MiniRecorderWindow::MiniRecorderWindow(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(dependencies)
{
    OverlayWindowFlags::apply(this);
    setWindowTitle(QStringLiteral("Sayloren Recorder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel's height is its own (base height at every show, then what the transcript asks for);
    // the card's layout does not get to raise it.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_content = new MiniRecorderContentView({ m_deps.model, m_deps.audio, m_deps.appState, m_deps.clock }, this);
    layout->addWidget(m_content);
    connect(m_content, &MiniRecorderContentView::heightRequested, this, &MiniRecorderWindow::updateHeight);
    connect(m_content, &MiniRecorderContentView::recordButtonClicked, this, &MiniRecorderWindow::recordButtonClicked);

    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    m_resize = new QPropertyAnimation(this, "geometry", this);
    m_resize->setDuration(kResizeMs);
    m_resize->setEasingCurve(QEasingCurve::OutCubic);

    // Created where a take would show it, without choosing the take's display.
    const QRect frame = MiniPanelGeometry::shownFrame(m_deps.screenLock.screenForNewWindow());
    m_anchorY = MiniPanelGeometry::anchorOf(frame);
    setGeometry(frame);
}

void MiniRecorderWindow::show()
{
    ++m_generation;
    m_fade->stop();
    m_resize->stop();
    const QRect frame = MiniPanelGeometry::shownFrame(m_deps.screenLock.resolveScreen());
    m_anchorY = MiniPanelGeometry::anchorOf(frame);
    setGeometry(frame);
    const bool fades = m_deps.fades && m_deps.fades();
    setWindowOpacity(fades ? 0 : 1);
    QWidget::show();
    raise();
    // The last take's text may still be shown; its height is asked for only when it changes, so it
    // is asked for again here, or the controls row stays squeezed under it at the base height.
    if (m_deps.model.hasTranscript())
        updateHeight(MiniRecorderContentModel::requestedHeight(m_deps.model.textContentHeight()));
    if (!fades)
        return;
    m_fade->setDuration(kFadeInMs);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->start();
}

void MiniRecorderWindow::hide()
{
    m_fade->stop();
    m_fade->disconnect(this);
    if (!isVisible() || !m_deps.fades || !m_deps.fades()) {
        QWidget::hide();
        return;
    }
    m_fade->setDuration(kFadeOutMs);
    m_fade->setEasingCurve(QEasingCurve::Linear);
    m_fade->setStartValue(windowOpacity());
    m_fade->setEndValue(0.0);
    const quint64 generation = m_generation;
    connect(m_fade, &QPropertyAnimation::finished, this, [this, generation] {
        m_fade->disconnect(this);
        if (generation == m_generation)
            QWidget::hide();
    });
    m_fade->start();
}

bool MiniRecorderWindow::isFadingOut() const
{
    return m_fade->state() == QAbstractAnimation::Running && m_fade->endValue().toDouble() == 0.0;
}

void MiniRecorderWindow::updateHeight(double wanted)
{
    // A sideways drag survives; the bottom edge always returns to the anchor.
    const QRect target = MiniPanelGeometry::updatedHeight(
        geometry(), m_anchorY, static_cast<int>(std::clamp(wanted, 0.0, double(kMaxHeight))));
    m_resize->stop();
    if (!isVisible()) {
        setGeometry(target);
        return;
    }
    m_resize->setStartValue(geometry());
    m_resize->setEndValue(target);
    m_resize->start();
}

void MiniRecorderWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragOffset = event->globalPosition().toPoint() - pos();
    event->accept();
}

void MiniRecorderWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragOffset || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    m_resize->stop();
    move(event->globalPosition().toPoint() - *m_dragOffset);
    event->accept();
}

void MiniRecorderWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}
