/*
 * Turns two static tables, one of segmented choices and one of switches, into rows of widgets
 * bound to AppSettings. Each table row carries the getter, setter and change signal of one
 * setting, so the row builders need to know nothing about single settings. A press goes through
 * the setter; the setting's change signal then runs a `show` lambda that reads the value back into
 * the widget. While they are built, the rows register their widgets by title, and the lookups and
 * the colour refresh work from those records. The rows must therefore exist before the first
 * colour refresh.
 */
#include "ui/menubar/MenuCardControlsTab.h"

#include "services/settings/AppSettings.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/menubar/MenuCardServices.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Picker and switch rows both centre their symbol in a column this wide, so the titles start at
// the same x however wide the glyph is.
constexpr int kSymbolColumnWidth = 18;
// The same for each picker whatever its number of segments, so the pickers line up at the right
// edge. Two expanding segments get about 64 each, three about 42.
constexpr int kPickerWidth = 128;

// The getter is a template argument, so each instance is a plain function whose address fits
// PickerRow::read. That lets one table hold settings of different enum types.
template <typename Enum, Enum (AppSettings::*Getter)() const> int readEnum(const AppSettings& settings)
{
    return int((settings.*Getter)());
}

// The counterpart of readEnum() for PickerRow::write. The cast does no range check, so `value` has
// to be one of the enum's values; it is, because the ids come from the row's own segments.
template <typename Enum, void (AppSettings::*Setter)(Enum)> void writeEnum(AppSettings& settings, int value)
{
    (settings.*Setter)(Enum(value));
}

// Shared by both kinds of row so that their titles match in size and weight. The font is worked
// out from that of `parent` once, at creation.
ElidedLabel* titleLabel(const QString& title, QWidget* parent)
{
    auto* label = new ElidedLabel(title, 1, parent);
    label->setFont(ViewStyle::scaledFont(parent->font(), 12.5, QFont::Medium));
    return label;
}

} // namespace

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
// A row's title is its key in m_segments and a segment's label the key below it, so titles must
// differ from each other and labels must differ within a row.
const QList<MenuCardControlsTab::PickerRow>& MenuCardControlsTab::pickerRows()
{
    static const QList<PickerRow> rows {
        { QStringLiteral("keyboard"), QStringLiteral("Trigger"),
            { { QStringLiteral("Hold"), int(RecordingMode::pushToTalk) },
                { QStringLiteral("Toggle"), int(RecordingMode::toggle) } },
            &readEnum<RecordingMode, &AppSettings::recordingMode>,
            &writeEnum<RecordingMode, &AppSettings::setRecordingMode>, &AppSettings::recordingModeChanged },
        { QStringLiteral("pip"), QStringLiteral("Recorder UI"),
            { { QStringLiteral("Slim"), int(RecorderStyle::slim) },
                { QStringLiteral("Mini"), int(RecorderStyle::mini) } },
            &readEnum<RecorderStyle, &AppSettings::recorderStyle>,
            &writeEnum<RecorderStyle, &AppSettings::setRecorderStyle>, &AppSettings::recorderStyleChanged },
        // The live preview's refresh period under each tier.
        { QStringLiteral("bolt.horizontal"), QStringLiteral("Live Preview"),
            { { QStringLiteral("4s"), int(PreviewTier::classic) }, { QStringLiteral("2s"), int(PreviewTier::balanced) },
                { QStringLiteral("1s"), int(PreviewTier::reactive) } },
            &readEnum<PreviewTier, &AppSettings::previewTier>, &writeEnum<PreviewTier, &AppSettings::setPreviewTier>,
            &AppSettings::previewTierChanged },
    };
    return rows;
}

// These settings are plain bools, so pointers to the AppSettings members fit the table without
// wrappers like readEnum(). The title is the lookup key: a second row with the same title would
// replace the first one's entries, and the first subtitle would no longer be recoloured.
const QList<MenuCardControlsTab::ToggleRow>& MenuCardControlsTab::toggleRows()
{
    static const QList<ToggleRow> rows {
        { QStringLiteral("sparkles"), QStringLiteral("AI Enhancement"),
            QStringLiteral("Polish grammar & strip filler words"), &AppSettings::aiEnhancementEnabled,
            &AppSettings::setAiEnhancementEnabled, &AppSettings::aiEnhancementEnabledChanged },
        // The setting presses Return after inserting the text, so the title says so: a message is sent.
        { QStringLiteral("paperplane.fill"), QStringLiteral("Auto-Send (press Return)"),
            QStringLiteral("Press Return after the text is inserted"), &AppSettings::autoSendEnabled,
            &AppSettings::setAutoSendEnabled, &AppSettings::autoSendEnabledChanged },
        { QStringLiteral("globe"), QStringLiteral("Auto-Detect Language"),
            QStringLiteral("Multilingual automatic speech detection"), &AppSettings::autoDetectLanguage,
            &AppSettings::setAutoDetectLanguage, &AppSettings::autoDetectLanguageChanged },
        { QStringLiteral("character.book.closed.fill"), QStringLiteral("Apply Custom Vocabulary"),
            QStringLiteral("Use your personal dictionary terms"), &AppSettings::vocabularyBiasingEnabled,
            &AppSettings::setVocabularyBiasingEnabled, &AppSettings::vocabularyBiasingEnabledChanged },
        { QStringLiteral("speaker.slash.fill"), QStringLiteral("Mute System Audio"),
            QStringLiteral("Silence this computer's output while mic is open"), &AppSettings::muteBackgroundAudio,
            &AppSettings::setMuteBackgroundAudio, &AppSettings::muteBackgroundAudioChanged },
        { QStringLiteral("speaker.wave.2.fill"), QStringLiteral("Dictation Sound Cues"),
            QStringLiteral("Subtle start and stop audio feedback"), &AppSettings::playSoundOnStartStop,
            &AppSettings::setPlaySoundOnStartStop, &AppSettings::playSoundOnStartStopChanged },
    };
    return rows;
}

// Keeps a reference to the settings object, which must outlive the tab.
MenuCardControlsTab::MenuCardControlsTab(
    MenuCardServices& services, SaylorenMenuPresentationState& presentation, QWidget* parent)
    : QWidget(parent)
    , m_settings(services.settings)
{
    // The tab's height never changes, so it has nothing to ask of the presentation state.
    Q_UNUSED(presentation);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (const PickerRow& row : pickerRows())
        layout->addWidget(makePickerRow(row));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    for (const ToggleRow& row : toggleRows())
        layout->addWidget(makeToggleRow(row));
    // The symbol labels are blank until this runs, because makeSymbol() only records them; it has
    // to come after the loops that build the rows.
    refreshColours();
}

// Builds symbol, title and a group of checkable buttons whose ids are the setting's integer
// values. The ids serve both directions: a clicked id is what `write` receives, and the number
// that `read` returns finds the button to check.
QWidget* MenuCardControlsTab::makePickerRow(const PickerRow& row)
{
    auto* widget = new QWidget(this);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(makeSymbol(row.symbol, widget));
    layout->addWidget(titleLabel(row.title, widget), 1);
    layout->addSpacing(6);

    auto* picker = new QWidget(widget);
    picker->setFixedWidth(kPickerWidth);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    // Checking one segment unchecks the other. A click on the segment already checked leaves it
    // checked, but still emits idClicked and so writes the same value again.
    group->setExclusive(true);
    const QFont segmentFont = ViewStyle::scaledFont(font(), 11);
    for (const auto& [label, value] : row.segments) {
        auto* button = new QToolButton(picker);
        button->setText(label);
        button->setFont(segmentFont);
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A segment's text, such as "4s", does not tell which setting it belongs to; the row's
        // title adds that for assistive tools.
        button->setAccessibleDescription(row.title);
        // The values must differ within a group, and -1 cannot be used: QButtonGroup takes it as a
        // request to choose an id itself, and the lookup by value would then miss the button.
        group->addButton(button, value);
        segments->addWidget(button);
        m_segments[row.title].insert(label, button);
    }
    layout->addWidget(picker);

    // Copies the setting into the buttons. A value that no segment has as its id finds no button
    // and leaves the checked segment as it was.
    const auto show = [this, group, read = row.read] {
        const QSignalBlocker blocker(group);
        if (QAbstractButton* button = group->button(read(m_settings)))
            button->setChecked(true);
    };
    // The change signal reports later changes only, so the value already in force is shown by
    // hand.
    show();
    // Only a press writes: the change signal that follows moves the segment without writing back.
    connect(group, &QButtonGroup::idClicked, this, [this, write = row.write](int value) { write(m_settings, value); });
    // The group is the context object, so the connection ends with it and `show` cannot run on a
    // deleted group.
    connect(&m_settings, row.changed, group, show);
    return widget;
}

// Binds a check box in the same two directions as makePickerRow(), with the title above the
// subtitle in the stretching middle column.
QWidget* MenuCardControlsTab::makeToggleRow(const ToggleRow& row)
{
    auto* widget = new QWidget(this);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(makeSymbol(row.symbol, widget));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    ElidedLabel* title = titleLabel(row.title, widget);
    auto* subtitle = new ElidedLabel(row.subtitle, 1, widget);
    subtitle->setFont(ViewStyle::scaledFont(font(), 10.5));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    layout->addSpacing(6);

    auto* toggle = new QCheckBox(widget);
    // The box has no text of its own, since the words stand in separate labels; without these two
    // calls assistive tools would find an unnamed switch.
    toggle->setAccessibleName(row.title);
    toggle->setAccessibleDescription(row.subtitle);
    layout->addWidget(toggle);
    m_toggles.insert(row.title, toggle);
    // Serves the lookups and also refreshColours(), which finds the subtitles to recolour here.
    m_toggleLabels.insert(row.title, { title, subtitle });

    const auto show = [this, toggle, read = row.read] {
        const QSignalBlocker blocker(toggle);
        toggle->setChecked((m_settings.*read)());
    };
    show();
    // Unlike `toggled`, `clicked` is not emitted by setChecked(), so following the setting never
    // writes it back. Its argument is the state after the press.
    connect(toggle, &QCheckBox::clicked, this, [this, write = row.write](bool on) { (m_settings.*write)(on); });
    connect(&m_settings, row.changed, toggle, show);
    return widget;
}

// The label gets its picture in refreshColours(), since that depends on the palette. Entries are
// not removed from m_symbols, so a label made here has to live as long as the tab.
QLabel* MenuCardControlsTab::makeSymbol(const QString& symbol, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedWidth(kSymbolColumnWidth);
    label->setAlignment(Qt::AlignCenter);
    m_symbols.append({ label, symbol });
    return label;
}

// A pixmap has its colour baked in, so each symbol is rendered again here instead of following the
// palette by itself.
void MenuCardControlsTab::refreshColours()
{
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    // Ties the symbols to the text size: a line height of 16 gives pixmaps with a side of 14.
    const int side = QFontMetrics(ViewStyle::scaledFont(font(), 12, QFont::Medium)).height() - 2;
    for (const auto& [label, symbol] : std::as_const(m_symbols))
        label->setPixmap(ViewStyle::symbolPixmap(this, symbol, side, secondary));
    for (const auto& [title, subtitle] : std::as_const(m_toggleLabels))
        subtitle->setColor(secondary);
}

void MenuCardControlsTab::changeEvent(QEvent* event)
{
    // A light or dark theme chosen while the program runs.
    if (event->type() == QEvent::PaletteChange)
        refreshColours();
    QWidget::changeEvent(event);
}

// An unknown row yields an empty inner hash, and an unknown label in it a null pointer; value()
// inserts nothing, as operator[] would on a mutable hash.
QAbstractButton* MenuCardControlsTab::segment(const QString& rowTitle, const QString& label) const
{
    return m_segments.value(rowTitle).value(label);
}

QAbstractButton* MenuCardControlsTab::toggle(const QString& title) const
{
    return m_toggles.value(title);
}

// An unknown title gives a default pair, whose two pointers are null; toggleSubtitle() relies on
// the same.
ElidedLabel* MenuCardControlsTab::toggleTitle(const QString& title) const
{
    return m_toggleLabels.value(title).first;
}

ElidedLabel* MenuCardControlsTab::toggleSubtitle(const QString& title) const
{
    return m_toggleLabels.value(title).second;
}
