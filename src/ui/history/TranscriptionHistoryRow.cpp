/*
 * Shows one item of the dictation history as a card: a header, and a section that slides open
 * below it with the text or its editor, the playback controls and the actions. The state sits in
 * m_model; setItem and the button handlers go through it, and refresh copies its answers into the
 * widgets. The shared player's signals arrive by refreshPlayer and followPlayerTime, which hand
 * the model a new snapshot of the player. The constructor builds all widgets before the first
 * setItem, because refresh uses them without checking that they exist.
 */
#include "ui/history/TranscriptionHistoryRow.h"

#include "services/audio/AudioPlayerManager.h"
#include "ui/common/Divider.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/history/WaveformView.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kRowRadius = 12;
constexpr int kCaptionPoints = 10;
constexpr int kSmallPoints = 9;
// Both the play button's icon size and the size of the symbol drawn into it, so the two stay
// equal.
constexpr int kPlaySide = 24;
// Milliseconds for a slide, however far it has to go: a section turned round at 100 of 300 pixels
// takes the full 250 for the 100 that are left. HistoryView::kExpandMs holds the same number
// separately, so a change here does not reach it.
constexpr int kExpandMs = 250;

// A rounded panel filled with the text colour at a low opacity, as the row's sections are.
class HistoryRowFill : public QWidget
{
public:
    // A radius of 0 gives plain corners, as the section uses; the player panel passes 8.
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
        // The colour is worked out from the palette at every paint, so applyColours has nothing to
        // do for these panels when the theme changes.
        painter.setBrush(ViewStyle::fill(palette(), m_opacity));
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    double m_opacity;
    int m_radius;
};

// The icon is left out here because it depends on state or theme: refresh sets the expand
// button's, refreshPlayer the play button's and applyColours the delete button's.
QToolButton* historyRowSymbolButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Save and Cancel are made with a frame, the section's other text buttons flat. The parent owns
// the button.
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

// The player is shared and not owned, so it has to outlive the row. The parts are built first,
// then the player is connected, and the item is filled in last.
TranscriptionHistoryRow::TranscriptionHistoryRow(const TranscriptionHistoryItem& item, bool isRetranscribing,
    bool isExpanded, HistoryRowModel::Callbacks callbacks, AudioPlayerManager& player, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(callbacks))
    , m_player(player)
{
    auto* column = new QVBoxLayout(this);
    // The outer layout has no margins, so that the divider and the section reach the card's edges;
    // the header and the section bring their own.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    column->addWidget(m_header);
    m_divider = makeDivider(Qt::Horizontal, this);
    column->addWidget(m_divider);
    buildSection();
    column->addWidget(m_section);
    // Both stay hidden until followExpansion shows them.
    m_divider->hide();
    m_section->hide();
    // The slide moves the maximum height, not the geometry, because the layout sets the geometry
    // itself and would undo it; the layout does respect a maximum.
    m_sectionAnimation = new QPropertyAnimation(m_section, "maximumHeight", this);
    m_sectionAnimation->setDuration(kExpandMs);
    m_sectionAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // This runs only when a slide reaches its end, as stop() on the way does not emit finished.
    // m_showsExpanded then tells which way the slide went.
    connect(m_sectionAnimation, &QPropertyAnimation::finished, this, [this] {
        if (!m_showsExpanded) {
            m_section->hide();
            m_divider->hide();
        }
        // The limit is lifted after every completed slide. Left in place, it would hold the
        // section at the height measured when it opened and cut off a longer text or the editor
        // shown later.
        m_section->setMaximumHeight(QWIDGETSIZE_MAX);
    });

    // Each row follows the one shared player; only the row whose clip is loaded follows its position.
    connect(&m_player, &AudioPlayerManager::currentlyPlayingUrlChanged, this, &TranscriptionHistoryRow::refreshPlayer);
    connect(&m_player, &AudioPlayerManager::isPlayingChanged, this, &TranscriptionHistoryRow::refreshPlayer);
    connect(&m_player, &AudioPlayerManager::durationChanged, this, &TranscriptionHistoryRow::refreshPlayer);
    connect(&m_player, &AudioPlayerManager::isRenderingWaveformChanged, this, &TranscriptionHistoryRow::refreshPlayer);
    connect(&m_player, &AudioPlayerManager::waveformPeaksChanged, this, &TranscriptionHistoryRow::refreshPlayer);
    // The position has its own lighter slot, which moves the waveform and the start time without
    // drawing icons or handing over the peaks again.
    connect(&m_player, &AudioPlayerManager::currentTimeChanged, this, &TranscriptionHistoryRow::followPlayerTime);

    // This already runs refresh once, before the model has been given an item; setItem then fills
    // in the real one.
    applyColours();
    setItem(item, isRetranscribing, isExpanded);
}

// The labels start empty and are filled by refresh. Those put in m_secondaryLabels get their
// colour from applyColours; the badge is left out because a style sheet colours it.
void TranscriptionHistoryRow::buildHeader()
{
    const QFont base = font();
    const QFont caption = ViewStyle::scaledFont(base, kCaptionPoints);
    m_header = new QWidget(this);
    // The header keeps its height when the row is given more; the section below takes it.
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_header->setCursor(Qt::PointingHandCursor);
    // The filter brings the header's mouse presses to eventFilter, so the header can stay a plain
    // QWidget.
    m_header->installEventFilter(this);
    auto* line = new QHBoxLayout(m_header);
    line->setContentsMargins(16, 12, 16, 12);
    line->setSpacing(12);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* when = new QHBoxLayout;
    when->setSpacing(6);
    m_date = plainLabel(QString(), caption, m_header);
    m_time = plainLabel(QString(), caption, m_header);
    m_badge = plainLabel(QString(), ViewStyle::scaledFont(base, kSmallPoints, QFont::DemiBold), m_header);
    m_badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A minimum above 0 replaces the one the layout would take from the text, so a long badge can
    // be squeezed instead of widening the row. The fixed policy still keeps it from growing beyond
    // its text.
    m_badge->setMinimumWidth(1);
    m_secondaryLabels << m_date << m_time;
    when->addWidget(m_date);
    when->addWidget(m_time);
    when->addWidget(m_badge);
    when->addStretch(1);
    texts->addLayout(when);
    m_preview = new ElidedLabel(Qt::ElideRight, m_header);
    texts->addWidget(m_preview);
    // The texts take all the spare width, which keeps the duration, the symbol and the two buttons
    // at the right edge.
    line->addLayout(texts, 1);

    m_duration = plainLabel(QString(), caption, m_header);
    m_secondaryLabels << m_duration;
    line->addWidget(m_duration);
    m_audioSymbol = new QLabel(m_header);
    line->addWidget(m_audioSymbol);
    m_expand = historyRowSymbolButton(m_header);
    // Unlike Edit, Cancel and Save, this handler does not refresh the row: the section moves only
    // when refresh next runs, for example from setItem.
    connect(m_expand, &QToolButton::clicked, this, [this] { m_model.toggleExpand(); });
    line->addWidget(m_expand);
    m_delete = historyRowSymbolButton(m_header);
    m_delete->setToolTip(QStringLiteral("Delete"));
    connect(m_delete, &QToolButton::clicked, this, [this] { m_model.requestDelete(); });
    line->addWidget(m_delete);
}

// Alternatives are all created here and later only shown or hidden: label or editor, waveform or
// load button, retranscribe button or spinner. Each connection is therefore made once for the life
// of the row.
void TranscriptionHistoryRow::buildSection()
{
    const QFont base = font();
    const QFont caption = ViewStyle::scaledFont(base, kCaptionPoints);
    const QFont small = ViewStyle::scaledFont(base, kSmallPoints);
    m_section = new HistoryRowFill(0.02, 0, this);
    auto* column = new QVBoxLayout(m_section);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    // The text and its editor.
    auto* textArea = new QVBoxLayout;
    textArea->setSpacing(6);
    auto* title = new QHBoxLayout;
    QLabel* heading = plainLabel(
        QStringLiteral("Transcription"), ViewStyle::scaledFont(base, kCaptionPoints, QFont::Bold), m_section);
    m_secondaryLabels << heading;
    title->addWidget(heading);
    title->addStretch(1);
    m_save = historyRowTextButton(QStringLiteral("Save"), caption, false, m_section);
    m_cancel = historyRowTextButton(QStringLiteral("Cancel"), caption, false, m_section);
    m_edit = historyRowTextButton(QStringLiteral("Edit"), caption, true, m_section);
    title->addWidget(m_save);
    title->addWidget(m_cancel);
    title->addWidget(m_edit);
    textArea->addLayout(title);
    // The refresh comes before setFocus so that the editor is already shown when it receives the
    // keyboard.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        m_model.setEditing(true);
        refresh();
        m_editor->setFocus();
    });
    // The editor is not reset here: refresh sees that editing is off and copies the model's edited
    // text back into it where the two differ.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_model.setEditing(false);
        refresh();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        m_model.saveEdit();
        refresh();
    });

    m_editor = new QPlainTextEdit(m_section);
    m_editor->setMinimumHeight(60);
    m_editor->setMaximumHeight(150);
    // The model follows every change, so saveEdit needs no text from the widget. The setPlainText
    // in refresh triggers this too, and then the model's own text comes back to it.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_model.setEditedText(m_editor->toPlainText()); });
    textArea->addWidget(m_editor);

    m_fullText = plainLabel(QString(), m_section);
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
    m_playerPanel = new HistoryRowFill(0.04, 8, m_section);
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
    // The seek goes to the shared player without asking whose clip it holds. What ties it to this
    // row is that refreshPlayer shows the waveform only while showsWaveform() is true.
    m_waveform->setOnSeek([this](double seconds) { m_player.seek(seconds); });
    controls->addWidget(m_waveform, 1);
    // The button keeps its own width; the waveform, in its place once loaded, takes the whole line.
    m_loadBox = new QWidget(m_playerPanel);
    auto* loadLine = new QHBoxLayout(m_loadBox);
    loadLine->setContentsMargins(0, 0, 0, 0);
    m_loadWaveform = historyRowTextButton(QStringLiteral("Load waveform"), caption, true, m_loadBox);
    // Nothing in the row changes here; the swap from button to waveform comes through
    // refreshPlayer when the player signals.
    connect(m_loadWaveform, &QPushButton::clicked, this, [this] { m_player.loadAudio(m_model.clipUrl()); });
    loadLine->addWidget(m_loadWaveform);
    loadLine->addStretch(1);
    controls->addWidget(m_loadBox, 1);
    panel->addLayout(controls);
    auto* times = new QHBoxLayout;
    // Digits of equal width keep the times from shifting as they count. The style hint lets Qt
    // pick another fixed-width font if the named family is not there.
    QFont digits = small;
    digits.setFamilies({ QStringLiteral("monospace") });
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
    m_deleteAudio = historyRowTextButton(QStringLiteral("Delete Audio"), caption, true, m_section);
    connect(m_deleteAudio, &QPushButton::clicked, this, [this] { m_model.requestDeleteAudio(); });
    actions->addWidget(m_deleteAudio);
    m_retranscribe = historyRowTextButton(QStringLiteral("Retranscribe"), caption, true, m_section);
    connect(m_retranscribe, &QPushButton::clicked, this, [this] { m_model.requestRetranscribe(); });
    actions->addWidget(m_retranscribe);
    m_spinner = new QProgressBar(m_section);
    // A range of 0 to 0 makes Qt show a moving busy bar without a percentage, since the progress
    // of a transcription is not known here.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(60, 8);
    actions->addWidget(m_spinner);
    actions->addStretch(1);
    auto* summary = new QVBoxLayout;
    summary->setSpacing(2);
    m_provider = plainLabel(QString(), small, m_section);
    m_latency = plainLabel(QString(), small, m_section);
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

void TranscriptionHistoryRow::setItem(const TranscriptionHistoryItem& item, bool isRetranscribing, bool isExpanded)
{
    // The recording is looked for only by an expanded row, each time its section is built.
    const bool exists = isExpanded && item.audioFilePath && QFileInfo::exists(*item.audioFilePath);
    // The answer about the file is handed over once. refresh does not look at the disk again, so a
    // recording removed later is noticed with the next setItem.
    m_model.setItem(item, isRetranscribing, isExpanded, exists);
    refresh();
}

// The model holds the wanted state, m_showsExpanded the one the section was last sent to. Only a
// difference starts anything, so refresh can call this each time without restarting a running
// slide.
void TranscriptionHistoryRow::followExpansion()
{
    const bool expanded = m_model.isExpanded();
    if (expanded == m_showsExpanded)
        return;
    m_showsExpanded = expanded;
    m_sectionAnimation->stop();
    if (!isVisible()) {
        // A row that is not on screen, as during construction, jumps to its state. The limit is
        // lifted because a slide just stopped may have left a small one.
        m_section->setMaximumHeight(QWIDGETSIZE_MAX);
        m_section->setVisible(expanded);
        m_divider->setVisible(expanded);
        return;
    }
    // From where it stands, so a click during the animation turns it round.
    const int from = m_section->isVisible() ? m_section->height() : 0;
    if (expanded) {
        // The limit is set before the section is shown; otherwise it could appear at full height
        // for a moment before the slide begins.
        m_section->setMaximumHeight(from);
        m_section->show();
        m_divider->show();
    }
    // Opening a closed section whose size hint is 320 runs from 0 to 320; a click when it stands
    // at 120 stops that and runs from 120 back to 0.
    m_sectionAnimation->setStartValue(from);
    m_sectionAnimation->setEndValue(expanded ? m_section->sizeHint().height() : 0);
    m_sectionAnimation->start();
}

// The values are given by position, so their order has to match the fields of HistoryPlayerState.
HistoryPlayerState TranscriptionHistoryRow::playerState() const
{
    return { m_player.currentlyPlayingUrl(), m_player.isPlaying(), m_player.currentTime(), m_player.duration(),
        m_player.isRenderingWaveform() };
}

// Brings every part of the row in line with the model and may be called repeatedly. The expansion
// and the player have their own methods, called from here, because they also depend on the running
// slide and on the shared player.
void TranscriptionHistoryRow::refresh()
{
    const TranscriptionHistoryItem& item = m_model.item();
    m_date->setText(HistoryRowModel::dateText(item.date));
    m_time->setText(HistoryRowModel::timeText(item.date));
    const std::optional<QString> badge = m_model.modelBadge();
    m_badge->setVisible(badge.has_value());
    // Without a value the label is emptied as well as hidden, so no text of an earlier item stays
    // in it.
    m_badge->setText(badge.value_or(QString()));
    m_preview->setText(item.text);
    m_preview->setVisible(m_model.showsPreview());
    m_duration->setText(m_model.durationText());
    m_audioSymbol->setVisible(m_model.showsAudioSymbol());
    m_expand->setIcon(
        QIcon(ViewStyle::symbolPixmap(this, m_model.chevronSymbol(), 14, ViewStyle::secondaryLabel(palette()))));
    m_expand->setToolTip(m_model.isExpanded() ? QStringLiteral("Collapse") : QStringLiteral("Expand"));

    followExpansion();
    const bool editing = m_model.isEditing();
    m_save->setVisible(editing);
    m_cancel->setVisible(editing);
    m_edit->setVisible(!editing);
    m_editor->setVisible(editing);
    // Text being typed is left alone while editing, so a new setItem or a theme change does not
    // overwrite it. The comparison avoids a needless setPlainText, which would reset the cursor
    // and the undo history.
    if (!editing && m_editor->toPlainText() != m_model.editedText())
        m_editor->setPlainText(m_model.editedText());
    m_fullText->setVisible(!editing);
    // The label shows the item's own text, not the edited text held by the model.
    m_fullText->setText(item.text);

    m_deleteAudio->setVisible(m_model.showsDeleteAudio());
    const HistoryRowModel::RetranscribeControl control = m_model.retranscribeControl();
    // Button and spinner depend on one value, so they can never show together.
    m_retranscribe->setVisible(control == HistoryRowModel::RetranscribeControl::button);
    m_spinner->setVisible(control == HistoryRowModel::RetranscribeControl::spinner);
    const std::optional<QString> provider = m_model.providerLine();
    const std::optional<QString> latency = m_model.latencyLine();
    m_provider->setVisible(provider.has_value());
    m_provider->setText(provider.value_or(QString()));
    m_latency->setVisible(latency.has_value());
    m_latency->setText(latency.value_or(QString()));
    refreshPlayer();
}

void TranscriptionHistoryRow::refreshPlayer()
{
    // The snapshot goes in first, so that the answers read from the model below fit the player as
    // it is now. Every row runs this for each of the connected signals, and one without a panel
    // stops right after.
    m_model.setPlayer(playerState());
    const bool panel = m_model.showsPlayerPanel();
    m_playerPanel->setVisible(panel);
    if (!panel)
        return;
    const bool loaded = m_model.showsWaveform();
    m_play->setIcon(
        QIcon(ViewStyle::symbolPixmap(this, m_model.playSymbol(), kPlaySide, ViewStyle::accent(palette()))));
    m_play->setToolTip(m_model.isClipPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // Exactly one of the two is visible. Both have the same stretch in the line, so one takes the
    // other's place.
    m_waveform->setVisible(loaded);
    m_loadBox->setVisible(!loaded);
    // Peaks, duration and position belong to whatever clip the one player holds, possibly another
    // row's, so they are passed on only when this row shows its waveform.
    if (loaded) {
        m_waveform->setLoading(m_player.isRenderingWaveform());
        m_waveform->setSamples(m_player.waveformPeaks());
        m_waveform->setDuration(m_player.duration());
        m_waveform->setCurrentTime(m_player.currentTime());
    }
    m_timeStart->setText(m_model.timeLineStart());
    m_timeEnd->setText(m_model.timeLineEnd());
}

// Relies on the snapshot from the last refreshPlayer to tell whether the clip is this row's; a
// change of clip arrives there through its own signal. The end time is not set here, so a
// timeLineEnd that counted down with the position would need a line of its own.
void TranscriptionHistoryRow::followPlayerTime()
{
    if (!m_model.isClipLoaded() || !m_model.showsPlayerPanel())
        return;
    m_model.setPlayer(playerState());
    m_waveform->setCurrentTime(m_player.currentTime());
    m_timeStart->setText(m_model.timeLineStart());
}

// Presses that the header's labels ignore travel up to the header and count as well. Other mouse
// buttons and other events go on to the base class.
bool TranscriptionHistoryRow::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the header that no button takes expands or collapses the row.
    if (watched == m_header && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_model.toggleExpand();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TranscriptionHistoryRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path, so half a pixel of inset keeps it inside the widget: at
    // a width of 400 the path runs from 0.5 to 399.5 and the stroke covers 0 to 400.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(ViewStyle::fill(palette(), 0.08), 1.0));
    painter.setBrush(ViewStyle::withAlpha(palette().color(QPalette::Base), 0.5));
    painter.drawRoundedRect(shape, kRowRadius, kRowRadius);
}

// applyColours changes the colours of child widgets, not the row's own palette, so it does not
// bring this event back.
void TranscriptionHistoryRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

// Renews what holds a fixed colour: label colours, style sheets and drawn symbols. The card and
// the fill panels read the palette while painting and need nothing here.
void TranscriptionHistoryRow::applyColours()
{
    const QPalette& colours = palette();
    const QColor secondary = ViewStyle::secondaryLabel(colours);
    for (QLabel* label : std::as_const(m_secondaryLabels))
        ViewStyle::setTextColor(label, secondary);
    const QColor fill = ViewStyle::fill(colours, 0.08);
    // %1 to %4 are the background and %5 to %8 the text. The colour parts run from 0 to 255, but
    // the opacity is a fraction from 0 to 1, hence alphaF.
    m_badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); color: rgba(%5,%6,%7,%8);"
                                          " border-radius: 6px; padding: 1px 4px; }")
                               .arg(fill.red())
                               .arg(fill.green())
                               .arg(fill.blue())
                               .arg(fill.alphaF())
                               .arg(secondary.red())
                               .arg(secondary.green())
                               .arg(secondary.blue())
                               .arg(secondary.alphaF()));
    m_audioSymbol->setPixmap(ViewStyle::symbolPixmap(this, QStringLiteral("waveform"), 12, ViewStyle::accent(colours)));
    const QColor textFill = ViewStyle::fill(colours, 0.03);
    m_fullText->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border-radius: 6px; }")
                                  .arg(textFill.red())
                                  .arg(textFill.green())
                                  .arg(textFill.blue())
                                  .arg(textFill.alphaF()));
    const QColor red = ViewStyle::withAlpha(ViewStyle::systemRed(), 0.8);
    m_delete->setIcon(QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("trash"), 14, red)));
    m_deleteAudio->setIcon(QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("waveform.slash"), 12, red)));
    // The button's own palette is copied and one colour replaced, so its other colours stay as
    // they are and the text matches the red of its icon.
    QPalette redText = m_deleteAudio->palette();
    redText.setColor(QPalette::ButtonText, red);
    m_deleteAudio->setPalette(redText);
    m_retranscribe->setIcon(
        QIcon(ViewStyle::symbolPixmap(this, QStringLiteral("arrow.clockwise"), 12, ViewStyle::primary(colours))));
    // The symbols drawn in the theme's colours follow it.
    if (m_playerPanel)
        refresh();
}
