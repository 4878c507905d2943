/*
 * Builds the capsule window of dot, status text, level bars and button, and keeps it in step with
 * the app state and the capture. The change signals for the state and for the duration both lead
 * to showState(), which builds a fresh model and pushes it into the child widgets. show() chooses
 * the take's display through the shared screen lock, whereas the constructor only asks where a new
 * window would go. A click is passed on as stopButtonClicked; the window itself stops nothing.
 */
#include "ui/overlays/RecordingIndicatorWindow.h"

#include "services/audio/AudioManager.h"
#include "services/settings/AppState.h"
#include "ui/overlays/CaptureWaveformView.h"
#include "ui/overlays/IndicatorGeometry.h"
#include "ui/overlays/OverlayColours.h"
#include "ui/overlays/OverlaySymbols.h"
#include "ui/overlays/OverlayWindowFlags.h"
#include "ui/overlays/RecorderScreenResolver.h"
#include "ui/overlays/RecordingIndicatorModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

// Keeps a reference to its owner's flag, not a copy, and reads it while painting. A changed flag
// therefore shows only after the owner also calls update().
class StatusDot : public QWidget
{
public:
    StatusDot(const bool& red, QWidget* parent)
        : QWidget(parent)
        , m_red(red)
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_red ? OverlayColours::red() : OverlayColours::gray());
        painter.drawEllipse(rect());
    }

private:
    const bool& m_red;
};

// A small square button with the state's symbol in white on a faint white ground.
class SymbolButton : public QAbstractButton
{
public:
    explicit SymbolButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(20, 20);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

    // Read while painting, so whoever changes it has to call update() as well.
    QString symbol;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(OverlayColours::withAlpha(Qt::white, isDown() ? 0.35 : 0.2));
        painter.drawRoundedRect(rect(), 4, 4);
        // The inset of 5 on each side leaves a 10 by 10 symbol in the 20 by 20 button.
        OverlaySymbols::paint(painter, symbol, QRectF(rect()).adjusted(5, 5, -5, -5), Qt::white);
    }
};

} // namespace

RecordingIndicatorWindow::RecordingIndicatorWindow(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(dependencies)
{
    OverlayWindowFlags::apply(this);
    setWindowTitle(QStringLiteral("Sayloren Recording"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    m_dot = new StatusDot(m_redDot, this);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_status = new QLabel(this);
    // Keeps the label from reading a text that looks like markup as rich text.
    m_status->setTextFormat(Qt::PlainText);
    QFont font = m_status->font();
    font.setPixelSize(11);
    font.setBold(true);
    m_status->setFont(font);
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_status->setPalette(palette);
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    m_waveform = new CaptureWaveformView(WaveformStyle::indicator(), m_deps.audio, m_deps.appState, this);
    row->addWidget(m_waveform, 0, Qt::AlignVCenter);
    // Takes up the spare width, so the button stays at the right end whether or not the bars are
    // shown.
    row->addStretch();
    m_button = new SymbolButton(this);
    m_button->setAccessibleName(QStringLiteral("Stop Recording"));
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QAbstractButton::clicked, this, &RecordingIndicatorWindow::stopButtonClicked);

    connect(&m_deps.appState, &AppState::recordingStateChanged, this, &RecordingIndicatorWindow::showState);
    connect(&m_deps.audio, &AudioManager::recordingDurationChanged, this, &RecordingIndicatorWindow::showState);
    showState();

    // Created where a take would show it, without choosing the take's display.
    setGeometry(IndicatorGeometry::shownFrame(m_deps.screenLock.screenForNewWindow()));
}

void RecordingIndicatorWindow::showState()
{
    const RecordingIndicatorModel model
        = RecordingIndicatorModel::forState(m_deps.appState.recordingState(), m_deps.audio.recordingDuration());
    // This method also runs for each duration change, so the dot is repainted only when its colour
    // really changes.
    if (m_redDot != model.redDot) {
        m_redDot = model.redDot;
        m_dot->update();
    }
    m_status->setText(model.statusText);
    m_waveform->setVisible(model.showsBars);
    m_button->setVisible(!model.buttonSymbol.isEmpty());
    // The constructor puts a SymbolButton into m_button; the header knows just the base class,
    // because the type is local to this source file.
    auto* button = static_cast<SymbolButton*>(m_button);
    if (button->symbol != model.buttonSymbol) {
        button->symbol = model.buttonSymbol;
        button->update();
    }
}

void RecordingIndicatorWindow::show()
{
    // resolveScreen() locks the display for the rest of the take, so it is called here and not
    // when the window is made.
    setGeometry(IndicatorGeometry::shownFrame(m_deps.screenLock.resolveScreen(), size()));
    setWindowOpacity(1);
    // QWidget::show() is not virtual: a call through a QWidget pointer would skip the placement
    // above.
    QWidget::show();
    raise();
}

void RecordingIndicatorWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the pen's width of 0.5, so the outline lies wholly inside the window
    // instead of being cut at its edge.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath capsule;
    // A radius of half the height makes both ends half circles: a window 36 high gives a box of
    // 35.5 and a radius of 17.75.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, OverlayColours::withAlpha(Qt::black, 0.8));
    painter.setPen(QPen(OverlayColours::withAlpha(Qt::white, 0.1), 0.5));
    painter.drawPath(capsule);
}
