/*
 * Shows the Dictate and Copy Last buttons and keeps them in step with the services. Data runs one
 * way: a signal about the recording state, the recording duration, the history or the copied mark
 * ends in refresh(), which builds both labels afresh and hands them to the buttons, and these
 * paint from the label, the font and the palette. A click changes no label directly. It goes to
 * the model functions, and the row follows once one of those signals comes back.
 */
#include "ui/menubar/MenuCardQuickActions.h"

#include "services/audio/AudioManager.h"
#include "services/hotkeys/ShortcutManager.h"
#include "services/records/TranscriptionHistoryManager.h"
#include "services/settings/AppState.h"
#include "ui/common/ViewStyle.h"
#include "ui/menubar/MenuCardServices.h"
#include "ui/menubar/SaylorenMenuPresentationState.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

constexpr int kQuickButtonPadding = 11;
constexpr double kQuickButtonCornerRadius = 8.0;

} // namespace

// Paints itself whole, so sizeHint() and paintEvent() must agree on paddings, gaps and fonts: a
// number changed in one has to change in the other.
class MenuCardQuickActions::DictateButton : public QAbstractButton
{
public:
    explicit DictateButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(kButtonHeight);
        setCursor(Qt::PointingHandCursor);
    }

    // Change it through setLabel(): a direct write would leave the accessible name, the layout and
    // the picture on the old label.
    MenuCardQuickActionsModel::DictateButtonLabel label;

    void setLabel(const MenuCardQuickActionsModel::DictateButtonLabel& next)
    {
        // During a take refresh() runs at each duration signal; an unchanged label then costs
        // neither a layout pass nor a repaint.
        if (next == label)
            return;
        label = next;
        setAccessibleName(label.title);
        // "Stop (…)" and "Dictate" differ in width, so the layout has to ask for the size hint
        // again.
        updateGeometry();
        update();
    }

    QFont titleFont() const { return ViewStyle::scaledFont(font(), 12.0, QFont::DemiBold); }
    QFont badgeFont() const { return ViewStyle::scaledFont(font(), 10.5, QFont::DemiBold); }
    // The ascent of a font serves as the side of the square symbol, so the symbol scales with the
    // text beside it.
    int symbolSize() const { return QFontMetrics(ViewStyle::scaledFont(font(), 11.5, QFont::DemiBold)).ascent(); }

    QSize sizeHint() const override
    {
        // The last 10 is the badge's inner room, 5 on either side of its text. With a symbol of
        // 11, a title of 45 and a badge text of 20 the width is 22 + 11 + 6 + 45 + 6 + 20 + 10 =
        // 120.
        const int width = kQuickButtonPadding * 2 + symbolSize() + 6
            + QFontMetrics(titleFont()).horizontalAdvance(label.title) + 6
            + QFontMetrics(badgeFont()).horizontalAdvance(label.badge) + 10;
        return { width, kButtonHeight };
    }
    // QWidget gives no minimum of its own here, and the layout could then squeeze the button below
    // its content.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(label.recording ? ViewStyle::recordingRed() : ViewStyle::accent(palette()));
        painter.drawRoundedRect(QRectF(rect()), kQuickButtonCornerRadius, kQuickButtonCornerRadius);

        const QColor white(Qt::white);
        const int symbol = symbolSize();
        int x = kQuickButtonPadding;
        painter.drawPixmap(QRect(x, (height() - symbol) / 2, symbol, symbol),
            ViewStyle::symbolPixmap(this, label.symbol, symbol, white));
        x += symbol + 6;

        // The badge keeps its room at the trailing edge; a long title gives way.
        const QFontMetrics badgeMetrics(badgeFont());
        // Measured from the right: in a button 200 wide a badge text of 20 starts the badge at 200
        // - 11 - 20 - 10 = 159, and it ends at 189, one padding short of the edge.
        const QRectF badge(width() - kQuickButtonPadding - badgeMetrics.horizontalAdvance(label.badge) - 10,
            (height() - badgeMetrics.height() - 3) / 2.0, badgeMetrics.horizontalAdvance(label.badge) + 10,
            badgeMetrics.height() + 3);
        painter.setBrush(ViewStyle::withAlpha(white, 0.22));
        painter.drawRoundedRect(badge, 4, 4);
        painter.setPen(white);
        painter.setFont(badgeFont());
        painter.drawText(badge, Qt::AlignCenter, label.badge);

        painter.setFont(titleFont());
        // The title stops 2 before the badge. With x at 28 and the badge at 159 it gets 129; in a
        // button too narrow for both, the lower bound keeps the width from going negative.
        const QRect titleRect(x, 0, std::max(int(badge.left()) - 2 - x, 0), height());
        painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(titleFont()).elidedText(label.title, Qt::ElideRight, titleRect.width()));
    }
};

// Its fixed size policy holds it at the width of its hint, which is why the title is drawn without
// being shortened.
class MenuCardQuickActions::CopyLastButton : public QAbstractButton
{
public:
    explicit CopyLastButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedHeight(kButtonHeight);
        setCursor(Qt::PointingHandCursor);
    }

    MenuCardQuickActionsModel::CopyLastButtonLabel label;

    void setLabel(const MenuCardQuickActionsModel::CopyLastButtonLabel& next)
    {
        if (next == label)
            return;
        label = next;
        // A disabled QAbstractButton emits no clicks. Label and widget both start out enabled, so
        // the early return above cannot leave the two apart.
        setEnabled(label.enabled);
        setAccessibleName(label.title);
        updateGeometry();
        update();
    }

    QFont titleFont() const { return ViewStyle::scaledFont(font(), 11.5, QFont::Medium); }
    int symbolSize() const { return QFontMetrics(ViewStyle::scaledFont(font(), 11.0, QFont::DemiBold)).ascent(); }

    QSize sizeHint() const override
    {
        return { kQuickButtonPadding * 2 + symbolSize() + 5 + QFontMetrics(titleFont()).horizontalAdvance(label.title),
            kButtonHeight };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Has to come before the first drawing call: fill, symbol and title then fade together.
        painter.setOpacity(label.opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::withAlpha(ViewStyle::primary(palette()), 0.12));
        painter.drawRoundedRect(QRectF(rect()), kQuickButtonCornerRadius, kQuickButtonCornerRadius);

        const QColor content = label.copied ? ViewStyle::copiedGreen() : ViewStyle::primary(palette());
        const int symbol = symbolSize();
        painter.drawPixmap(QRect(kQuickButtonPadding, (height() - symbol) / 2, symbol, symbol),
            ViewStyle::symbolPixmap(this, label.symbol, symbol, content));
        painter.setPen(content);
        painter.setFont(titleFont());
        painter.drawText(QRect(kQuickButtonPadding + symbol + 5, 0, width(), height()),
            Qt::AlignVCenter | Qt::AlignLeft, label.title);
    }
};

// Both references are kept for the widget's lifetime, so the services and the presentation state
// must outlive it.
MenuCardQuickActions::MenuCardQuickActions(
    MenuCardServices& services, SaylorenMenuPresentationState& presentation, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_presentation(presentation)
    , m_dictate(new DictateButton(this))
    , m_copyLast(new CopyLastButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The stretch gives the spare width to Dictate; Copy Last stays at its hint.
    layout->addWidget(m_dictate, 1);
    layout->addWidget(m_copyLast);

    // The coordinator decides what a press means in each state.
    connect(m_dictate, &QAbstractButton::clicked, this,
        [this] { MenuCardQuickActionsModel::dictate(m_services.actions, m_presentation); });
    connect(m_copyLast, &QAbstractButton::clicked, this, [this] {
        MenuCardQuickActionsModel::copyLastTranscript(m_services.history, m_services.clipboardHistory, m_presentation);
    });

    connect(&m_services.appState, &AppState::recordingStateChanged, this, &MenuCardQuickActions::refresh);
    connect(&m_services.audio, &AudioManager::recordingDurationChanged, this, &MenuCardQuickActions::refresh);
    connect(
        &m_services.history, &TranscriptionHistoryManager::transcriptionsChanged, this, &MenuCardQuickActions::refresh);
    connect(&m_presentation, &SaylorenMenuPresentationState::copiedIDChanged, this, &MenuCardQuickActions::refresh);
    // The signals report later changes only, so the first labels have to be fetched here.
    refresh();
}

QAbstractButton* MenuCardQuickActions::dictateButton() const
{
    return m_dictate;
}

QAbstractButton* MenuCardQuickActions::copyLastButton() const
{
    return m_copyLast;
}

// The reference is to the button's own label, whose content changes in place at a later refresh().
const MenuCardQuickActionsModel::DictateButtonLabel& MenuCardQuickActions::dictateLabel() const
{
    return m_dictate->label;
}

const MenuCardQuickActionsModel::CopyLastButtonLabel& MenuCardQuickActions::copyLastLabel() const
{
    return m_copyLast->label;
}

// May be called at any time, as setLabel() drops equal labels. No signal connected here reports a
// new shortcut, so its text is picked up at the next call.
void MenuCardQuickActions::refresh()
{
    const bool recording = m_services.appState.recordingState().is(RecordingState::Case::recording);
    m_dictate->setLabel(MenuCardQuickActionsModel::dictateButtonLabel(
        recording, m_services.audio.recordingDuration(), m_services.shortcuts.shortcutDisplayString()));
    // Copied only under the id that copyLastTranscript() marks; copying a clip from its row marks
    // that clip's own id and leaves this button as it was.
    m_copyLast->setLabel(MenuCardQuickActionsModel::copyLastButtonLabel(
        m_presentation.copiedID() == SaylorenMenuPresentationState::kLastTranscriptID,
        !newestTranscript(m_services.history.transcriptions())));
}
