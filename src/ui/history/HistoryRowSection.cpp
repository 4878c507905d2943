/*
 * Builds the widgets of one expanded history row and keeps them in step with the item and the
 * player. The item comes in through setItem and player news through signals; both are stored in
 * m_model, and the widgets are then set from the model's answers. refresh sets the whole section
 * and ends in refreshPlayer, which sets the player panel; followPlayerTime is the short way for a
 * mere change of position. The controls sit in m_content, which keeps its full height whatever
 * height the section is given, and a layout request inside it goes out as fullHeightChanged.
 */
#include "ui/history/HistoryRowSection.h"

#include "services/audio/AudioPlayerManager.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/history/WaveformView.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kCaptionPoints = 10;
constexpr int kSmallPoints = 9;
constexpr int kPlaySide = 24;

// A rounded panel filled with the text colour at a low opacity, as the row's sections are.
class HistoryRowFill : public QWidget
{
public:
    HistoryRowFill(double opacity, int radius, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_opacity(opacity)
        , m_radius(radius)
    { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is taken from the palette at each paint, so a theme change leaves nothing
        // stale here.
        painter.setBrush(ViewStyle::fill(palette(), m_opacity));
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    double m_opacity;
    int m_radius;
};

// The button comes without an icon; refreshPlayer draws it, since it changes with the playing
// state.
QToolButton* historyRowSymbolButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* historyRowTextButton(const QString& text, const QFont& font, bool flat, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(font);
    button->setFlat(flat);
    // Return in the editor must not press a button of the row.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

HistoryRowSection::HistoryRowSection(const TranscriptionHistoryItem& item, bool isRetranscribing,
    HistoryRowModel::Callbacks callbacks, AudioPlayerManager& player, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(callbacks))
    , m_player(player)
{
    // This comes first: the event filter, the colours and the first item all use the widgets made
    // here.
    build();
    m_content->installEventFilter(this);

    // Each section follows the one shared player; only the one whose clip is loaded follows its position.
    connect(&m_player, &AudioPlayerManager::currentlyPlayingUrlChanged, this, &HistoryRowSection::refreshPlayer);
    // These signals may be about another row's clip. They still need the full refreshPlayer,
    // because a section whose clip has been replaced must drop its waveform and show the load
    // button again.
    connect(&m_player, &AudioPlayerManager::isPlayingChanged, this, &HistoryRowSection::refreshPlayer);
    connect(&m_player, &AudioPlayerManager::durationChanged, this, &HistoryRowSection::refreshPlayer);
    connect(&m_player, &AudioPlayerManager::isRenderingWaveformChanged, this, &HistoryRowSection::refreshPlayer);
    connect(&m_player, &AudioPlayerManager::waveformPeaksChanged, this, &HistoryRowSection::refreshPlayer);
    connect(&m_player, &AudioPlayerManager::currentTimeChanged, this, &HistoryRowSection::followPlayerTime);

    // m_playerPanel exists by now, so this already runs refresh once on the empty model; setItem
    // then brings in the real item.
    applyColours();
    setItem(item, isRetranscribing);
}

void HistoryRowSection::build()
{
    const QFont base = font();
    const QFont caption = ViewStyle::scaledFont(base, kCaptionPoints);
    const QFont small = ViewStyle::scaledFont(base, kSmallPoints);
    // No layout of the section holds this widget. resizeEvent and eventFilter place it by hand, as
    // a layout would press it into the section's current height while the row opens or closes.
    m_content = new HistoryRowFill(0.02, 0, this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    // The text and its editor.
    auto* textArea = new QVBoxLayout;
    textArea->setSpacing(6);
    auto* title = new QHBoxLayout;
    QLabel* heading = plainLabel(
        QStringLiteral("Transcription"), ViewStyle::scaledFont(base, kCaptionPoints, QFont::Bold), m_content);
    // Labels put in this list get the secondary text colour from applyColours, at the start and
    // after a theme change; one left out would keep its own colour.
    m_secondaryLabels << heading;
    title->addWidget(heading);
    title->addStretch(1);
    m_save = historyRowTextButton(QStringLiteral("Save"), caption, false, m_content);
    m_cancel = historyRowTextButton(QStringLiteral("Cancel"), caption, false, m_content);
    m_edit = historyRowTextButton(QStringLiteral("Edit"), caption, true, m_content);
    title->addWidget(m_save);
    title->addWidget(m_cancel);
    title->addWidget(m_edit);
    textArea->addLayout(title);
    connect(m_edit, &QPushButton::clicked, this, [this] {
        m_model.setEditing(true);
        refresh();
        // The focus is set after refresh has shown the editor, so typing can start at once.
        m_editor->setFocus();
    });
    // The model goes back to the item's text, and refresh then sees that the editor differs. With
    // the item at "a" and "ab" typed, the edited text becomes "a" again and the editor is refilled
    // with it.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_model.setEditing(false);
        refresh();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The callback may hand this section a new item before it returns, and the model still
        // counts as editing then; the refresh after it is what closes the editor.
        m_model.saveEdit();
        refresh();
    });

    m_editor = new QPlainTextEdit(m_content);
    m_editor->setMinimumHeight(60);
    m_editor->setMaximumHeight(150);
    // This runs for typed text and also when refresh fills the editor, so after either the model's
    // edited text is what the editor holds.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_model.setEditedText(m_editor->toPlainText()); });
    textArea->addWidget(m_editor);

    m_fullText = plainLabel(QString(), m_content);
    m_fullText->setWordWrap(true);
    m_fullText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_fullText->setMargin(8);
    m_fullText->setAutoFillBackground(false);
    m_fullText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A word longer than the row (a pasted address) is cut rather than widening every row.
    m_fullText->setMinimumWidth(1);
    textArea->addWidget(m_fullText);
    column->addLayout(textArea);

    // The player of the kept recording.
    m_playerPanel = new HistoryRowFill(0.04, 8, m_content);
    auto* panel = new QVBoxLayout(m_playerPanel);
    panel->setContentsMargins(10, 10, 10, 10);
    panel->setSpacing(8);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    m_play = historyRowSymbolButton(m_playerPanel);
    m_play->setIconSize(QSize(kPlaySide, kPlaySide));
    connect(m_play, &QToolButton::clicked, this, [this] {
        // The playing state as shown when clicked.
        if (m_model.isClipPlaying())
            m_player.pause();
        else
            m_player.play(m_model.clipUrl());
    });
    controls->addWidget(m_play);
    m_waveform = new WaveformView(m_playerPanel);
    // A seek goes straight to the player and leaves the model alone; the start label moves when
    // the player reports its time.
    m_waveform->setOnSeek([this](double seconds) { m_player.seek(seconds); });
    controls->addWidget(m_waveform, 1);
    // The button keeps its own width; the waveform, in its place once loaded, takes the whole line.
    m_loadBox = new QWidget(m_playerPanel);
    auto* loadLine = new QHBoxLayout(m_loadBox);
    loadLine->setContentsMargins(0, 0, 0, 0);
    m_loadWaveform = historyRowTextButton(QStringLiteral("Load waveform"), caption, true, m_loadBox);
    // The player gets the same URL that isClipLoaded compares with. Once the player names it as
    // its current clip, refreshPlayer puts the waveform in this button's place.
    connect(m_loadWaveform, &QPushButton::clicked, this, [this] { m_player.loadAudio(m_model.clipUrl()); });
    loadLine->addWidget(m_loadWaveform);
    loadLine->addStretch(1);
    // The waveform and this box have the same stretch and one of them is shown at a time, so the
    // line is filled either way.
    controls->addWidget(m_loadBox, 1);
    panel->addLayout(controls);
    auto* times = new QHBoxLayout;
    QFont digits = small;
    digits.setFamilies({ QStringLiteral("monospace") });
    // The hint leads to a fixed-width font where no family goes by the name above. Digits of one
    // width keep the time from shifting sideways as it counts.
    digits.setStyleHint(QFont::Monospace);
    m_timeStart = plainLabel(QString(), digits, m_playerPanel);
    m_timeEnd = plainLabel(QString(), digits, m_playerPanel);
    m_secondaryLabels << m_timeStart << m_timeEnd;
    times->addWidget(m_timeStart);
    times->addStretch(1);
    times->addWidget(m_timeEnd);
    panel->addLayout(times);
    column->addWidget(m_playerPanel);

    // The actions and the processing summary.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(14);
    m_deleteAudio = historyRowTextButton(QStringLiteral("Delete Audio"), caption, true, m_content);
    connect(m_deleteAudio, &QPushButton::clicked, this, [this] { m_model.requestDeleteAudio(); });
    actions->addWidget(m_deleteAudio);
    m_retranscribe = historyRowTextButton(QStringLiteral("Retranscribe"), caption, true, m_content);
    connect(m_retranscribe, &QPushButton::clicked, this, [this] { m_model.requestRetranscribe(); });
    actions->addWidget(m_retranscribe);
    m_spinner = new QProgressBar(m_content);
    // A range from 0 to 0 makes the bar a busy indicator, as no measure of progress is at hand.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(60, 8);
    actions->addWidget(m_spinner);
    actions->addStretch(1);
    auto* summary = new QVBoxLayout;
    summary->setSpacing(2);
    m_provider = plainLabel(QString(), small, m_content);
    m_latency = plainLabel(QString(), small, m_content);
    m_provider->setAlignment(Qt::AlignRight);
    m_latency->setAlignment(Qt::AlignRight);
    // Texts from the history file give way to the row's buttons whatever their length.
    m_provider->setMinimumWidth(1);
    m_latency->setMinimumWidth(1);
    m_secondaryLabels << m_provider << m_latency;
    summary->addWidget(m_provider);
    summary->addWidget(m_latency);
    actions->addLayout(summary);
    column->addLayout(actions);
}

void HistoryRowSection::setItem(const TranscriptionHistoryItem& item, bool isRetranscribing)
{
    // The recording is looked for each time the section is given its item.
    const bool exists = item.audioFilePath && QFileInfo::exists(*item.audioFilePath);
    // The expanded flag is fixed at true because this widget is the open part of the row. The
    // player panel then depends on the path and the file alone.
    m_model.setItem(item, isRetranscribing, true, exists);
    refresh();
}

// The word-wrapped text makes the height depend on the width: a narrower section wraps onto more
// lines and grows taller. A negative answer means that the layout has no such height, and the size
// hint serves instead.
int HistoryRowSection::fullHeight(int width) const
{
    const int height = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : -1;
    return height >= 0 ? height : m_content->sizeHint().height();
}

QSize HistoryRowSection::sizeHint() const
{
    const QSize content = m_content->sizeHint();
    // The height is taken for the hinted width, so that the two belong together.
    return { content.width(), fullHeight(content.width()) };
}

void HistoryRowSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The section's own height plays no part here: one that is 40 pixels high over 200 pixels of
    // content shows the top 40.
    m_content->setGeometry(0, 0, width(), fullHeight(width()));
}

HistoryPlayerState HistoryRowSection::playerState() const
{
    // The fields are filled by position, so this order must stay that of HistoryPlayerState.
    // Swapping the time and the duration would still compile.
    return { m_player.currentlyPlayingUrl(), m_player.isPlaying(), m_player.currentTime(), m_player.duration(),
        m_player.isRenderingWaveform() };
}

void HistoryRowSection::refresh()
{
    const TranscriptionHistoryItem& item = m_model.item();
    const bool editing = m_model.isEditing();
    m_save->setVisible(editing);
    m_cancel->setVisible(editing);
    m_edit->setVisible(!editing);
    m_editor->setVisible(editing);
    // Typed text is left alone while the editor is open. Otherwise the editor is written only when
    // it differs, since setPlainText resets the cursor and the undo history.
    if (!editing && m_editor->toPlainText() != m_model.editedText())
        m_editor->setPlainText(m_model.editedText());
    m_fullText->setVisible(!editing);
    m_fullText->setText(item.text);

    m_deleteAudio->setVisible(m_model.showsDeleteAudio());
    // The button and the spinner exclude each other, and both are hidden for an item that has no
    // recording and is not being transcribed again.
    const HistoryRowModel::RetranscribeControl control = m_model.retranscribeControl();
    m_retranscribe->setVisible(control == HistoryRowModel::RetranscribeControl::button);
    m_spinner->setVisible(control == HistoryRowModel::RetranscribeControl::spinner);
    const std::optional<QString> provider = m_model.providerLine();
    const std::optional<QString> latency = m_model.latencyLine();
    m_provider->setVisible(provider.has_value());
    m_provider->setText(provider.value_or(QString()));
    m_latency->setVisible(latency.has_value());
    m_latency->setText(latency.value_or(QString()));
    // The player panel depends on the item as well as on the player, so a new item must pass
    // through here too.
    refreshPlayer();
}

void HistoryRowSection::refreshPlayer()
{
    // The model takes the state first, because the answers used below are worked out from it.
    m_model.setPlayer(playerState());
    const bool panel = m_model.showsPlayerPanel();
    m_playerPanel->setVisible(panel);
    // A hidden panel is not kept up to date; the call that shows it again sets all of its parts.
    if (!panel)
        return;
    const bool loaded = m_model.showsWaveform();
    m_play->setIcon(
        QIcon(ViewStyle::symbolPixmap(this, m_model.playSymbol(), kPlaySide, ViewStyle::accent(palette()))));
    m_play->setToolTip(m_model.isClipPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_waveform->setVisible(loaded);
    m_loadBox->setVisible(!loaded);
    // The peaks, the duration and the position belong to whichever clip the player holds, so the
    // waveform gets them only when that clip is this row's.
    if (loaded) {
        m_waveform->setLoading(m_player.isRenderingWaveform());
        m_waveform->setSamples(m_player.waveformPeaks());
        m_waveform->setDuration(m_player.duration());
        m_waveform->setCurrentTime(m_player.currentTime());
    }
    m_timeStart->setText(m_model.timeLineStart());
    m_timeEnd->setText(m_model.timeLineEnd());
}

void HistoryRowSection::followPlayerTime()
{
    // The test reads the state stored by the last refreshPlayer, which also runs when the clip
    // changes. Sections of other clips therefore leave here without touching a widget.
    if (!m_model.isClipLoaded() || !m_model.showsPlayerPanel())
        return;
    m_model.setPlayer(playerState());
    // A moving position changes neither the end time nor the play symbol, so the symbol is not
    // drawn again at every tick.
    m_waveform->setCurrentTime(m_player.currentTime());
    m_timeStart->setText(m_model.timeLineStart());
}

bool HistoryRowSection::eventFilter(QObject* watched, QEvent* event)
{
    // A control shown or hidden inside: the section takes its new height, and says so.
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // The section's width may be unchanged, in which case no resize event would come to give
        // m_content its new height.
        m_content->setGeometry(0, 0, width(), fullHeight(width()));
        emit fullHeightChanged();
    }
    // The base class lets the request go on to m_content, whose own layout still has to act on it.
    return QWidget::eventFilter(watched, event);
}

void HistoryRowSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void HistoryRowSection::applyColours()
{
    const QPalette& colours = palette();
    const QColor secondary = ViewStyle::secondaryLabel(colours);
    for (QLabel* label : std::as_const(m_secondaryLabels))
        ViewStyle::setTextColor(label, secondary);
    const QColor textFill = ViewStyle::fill(colours, 0.03);
    // The style sheet holds fixed numbers instead of palette roles, so it has to be written again
    // after each theme change.
    m_fullText->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border-radius: 6px; }")
                                  .arg(textFill.red())
                                  .arg(textFill.green())
                                  .arg(textFill.blue())
                                  .arg(textFill.alphaF()));
    const QColor red = ViewStyle::withAlpha(ViewStyle::systemRed(), 0.8);
    m_deleteAudio->setIcon(QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("waveform.slash"), 12, red)));
    // Starting from the button's own palette leaves its other colours as they are.
    QPalette redText = m_deleteAudio->palette();
    redText.setColor(QPalette::ButtonText, red);
    m_deleteAudio->setPalette(redText);
    m_retranscribe->setIcon(
        QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("arrow.clockwise"), 12, ViewStyle::primary(colours))));
    // The symbols drawn in the theme's colours follow it.
    if (m_playerPanel)
        refresh();
}
