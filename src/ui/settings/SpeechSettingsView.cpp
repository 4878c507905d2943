/*
 * Builds the Speech tab and keeps its widgets in step with the filler words, the detection method
 * and the Silero model. The view holds its own copy of that state, and the show functions redraw
 * the widgets from the copy. A user action therefore goes to the manager first, then updates the
 * copy, then redraws. Preparing Silero is the one asynchronous path: a coroutine waits for the
 * engine and touches the view again only if it still exists.
 */
#include "ui/settings/SpeechSettingsView.h"

#include "services/audio/FluidVADEngine.h"
#include "services/settings/AppSettings.h"
#include "services/text/FillerWordManager.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/ViewStyle.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SpeechSettingsModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kStatusSymbolSide = 14;
// Marks a remove button with the word of its row. customFillerRows() and removeButton() read the
// rows back through this property, so it has to be set on each button.
const char* const kWordProperty = "fillerWord";
} // namespace

// The state is read before any widget is made, because showFillerRows(), showMethod() and
// showSileroStatus() are called further down and draw from these members. A null `silero` gives a
// status that starts as not ready.
SpeechSettingsView::SpeechSettingsView(AppSettings& settings, FillerWordManager& fillerWords, VADManager& vadManager,
    FluidVADEngine* silero, QWidget* parent)
    : QWidget(parent)
    , m_fillerWords(fillerWords)
    , m_vadManager(vadManager)
    , m_silero(silero)
    , m_selectedMethod(vadManager.config().method)
    , m_sileroReady(silero && silero->isReady())
    , m_customFillers(fillerWords.customFillers())
{
    using namespace SpeechSettingsModel;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SettingsForm::kSectionSpacing);

    auto* fillers = new SettingsSection(QStringLiteral("Filler Words"), this);
    m_fillerRemoval = new QCheckBox(QStringLiteral("Remove spoken filler words"));
    m_fillerRemoval->setToolTip(QStringLiteral(
        "Strip \"uh\", \"um\", \"erm\" and your own fillers, then repair the punctuation they leave behind."));
    m_fillerRemoval->setChecked(settings.fillerRemovalEnabled());
    fillers->addWidget(m_fillerRemoval);
    connect(m_fillerRemoval, &QCheckBox::toggled, &settings, &AppSettings::setFillerRemovalEnabled);
    // Follows changes of the setting made elsewhere. Without the blocker, setChecked() would emit
    // toggled and write the value straight back into the settings.
    connect(&settings, &AppSettings::fillerRemovalEnabledChanged, m_fillerRemoval, [this, &settings] {
        const QSignalBlocker blocker(m_fillerRemoval);
        m_fillerRemoval->setChecked(settings.fillerRemovalEnabled());
    });
    fillers->addCaption(
        QStringLiteral("\"I went, uh, to the store. Erm, yes!\" becomes \"I went to the store. Yes!\""));

    auto* addRow = new QWidget;
    auto* addLayout = new QHBoxLayout(addRow);
    addLayout->setContentsMargins(0, 0, 0, 0);
    m_newFiller = new QLineEdit(addRow);
    m_newFiller->setPlaceholderText(QStringLiteral("Add a filler word"));
    m_addButton = new QPushButton(QStringLiteral("Add"), addRow);
    // The field starts empty and textChanged has not fired yet, so the disabled state must be set
    // by hand.
    m_addButton->setEnabled(false);
    addLayout->addWidget(m_newFiller, 1);
    addLayout->addWidget(m_addButton);
    fillers->addWidget(addRow);
    connect(m_newFiller, &QLineEdit::textChanged, m_addButton,
        [this](const QString& text) { m_addButton->setEnabled(canAddFiller(text)); });
    // Return works even while the Add button is disabled, so addFiller() can be reached with blank
    // text and relies on the manager to refuse a word.
    connect(m_newFiller, &QLineEdit::returnPressed, this, &SpeechSettingsView::addFiller);
    connect(m_addButton, &QPushButton::clicked, this, &SpeechSettingsView::addFiller);

    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    fillers->addWidget(m_rows);
    showFillerRows();

    m_builtIn = SettingsForm::smallCaption(builtInLine(FillerWordManager::builtInFillers()));
    fillers->addWidget(m_builtIn);
    layout->addWidget(fillers);

    auto* detection = new SettingsSection(QStringLiteral("Speech Detection"), this);
    m_methodPicker = new QComboBox;
    // Items are added in the order of allDetectionMethods(). The handler below and showMethod()
    // both translate between method and row by position in that list, so the picker must not be
    // sorted or given extra entries.
    for (VADManager::DetectionMethod method : VADManager::allDetectionMethods())
        m_methodPicker->addItem(VADManager::displayName(method), QVariant::fromValue(static_cast<int>(method)));
    detection->addLabeledRow(QStringLiteral("Detection Method"), m_methodPicker);
    m_methodCaption = detection->addCaption({});
    // Needs the filled picker and the caption label, so it comes after both.
    showMethod();
    // Only the user's choice is applied; choosing Silero starts its preparation in the background.
    connect(m_methodPicker, &QComboBox::activated, this, [this](int index) {
        const QList<VADManager::DetectionMethod> methods = VADManager::allDetectionMethods();
        if (index < 0 || index >= methods.size())
            return;
        m_selectedMethod = methods[index];
        m_vadManager.setDetectionMethod(m_selectedMethod);
        showMethod();
    });

    auto* statusRow = new QWidget;
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    m_statusIcon = new QLabel(statusRow);
    m_statusText = plainLabel({}, statusRow);
    m_prepareButton = new QPushButton(statusRow);
    statusLayout->addWidget(m_statusIcon);
    statusLayout->addWidget(m_statusText);
    statusLayout->addStretch(1);
    statusLayout->addWidget(m_prepareButton);
    detection->addWidget(statusRow);
    connect(m_prepareButton, &QPushButton::clicked, this, &SpeechSettingsView::prepareSilero);
    showSileroStatus();
    layout->addWidget(detection);

    auto* fallback = new SettingsSection(QStringLiteral("Fallback"), this);
    fallback->addCaption(QStringLiteral("If Silero cannot download or load, Sayloren automatically uses the energy "
                                        "detector. You can select Energy-based at any time."));
    layout->addWidget(fallback);
    layout->addStretch(1);
}

// Searches the whole tree under the rows' container. Rows replaced by showFillerRows() have been
// detached from it and are not counted, even if they are not deleted yet.
QStringList SpeechSettingsView::customFillerRows() const
{
    QStringList words;
    for (const QToolButton* button : m_rows->findChildren<QToolButton*>())
        if (!button->property(kWordProperty).isNull())
            words << button->property(kWordProperty).toString();
    return words;
}

QToolButton* SpeechSettingsView::removeButton(const QString& word) const
{
    for (QToolButton* button : m_rows->findChildren<QToolButton*>())
        if (button->property(kWordProperty).toString() == word)
            return button;
    return nullptr;
}

void SpeechSettingsView::addFiller()
{
    if (!m_fillerWords.addCustomFiller(m_newFiller->text()))
        return;
    m_newFiller->clear();
    // Read back from the manager instead of appending the typed text, so the rows show what was
    // stored.
    m_customFillers = m_fillerWords.customFillers();
    showFillerRows();
}

void SpeechSettingsView::removeFiller(const QString& word)
{
    if (!m_fillerWords.removeCustomFiller(word))
        return;
    m_customFillers = m_fillerWords.customFillers();
    showFillerRows();
}

void SpeechSettingsView::prepareSilero()
{
    // One preparation at a time for this view: the flag is set before the coroutine starts and
    // cleared when it ends.
    if (m_isPreparing)
        return;
    m_isPreparing = true;
    showSileroStatus();
    // The task can be dropped because a QCoro task starts at once and runs on without its Task
    // object.
    static_cast<void>(awaitPreparation());
}

QCoro::Task<> SpeechSettingsView::awaitPreparation()
{
    // The preparation runs to its end even when the tab is left meanwhile; only then is the view
    // gone and nothing is shown.
    QPointer<SpeechSettingsView> self(this);
    // A local copy, since the member goes with the view while the coroutine may still be waiting.
    // With no engine nothing is awaited, and the button returns to "Prepare now" within the same
    // call.
    QPointer<FluidVADEngine> engine = m_silero;
    if (engine) {
        // A failure shows as the model still not ready; the fallback section explains what follows.
        static_cast<void>(co_await engine->prepare());
    }
    if (!self)
        co_return;
    m_sileroReady = engine && engine->isReady();
    m_isPreparing = false;
    showSileroStatus();
}

void SpeechSettingsView::refreshSileroStatus()
{
    // Leaves m_isPreparing alone, so coming back to the tab during a preparation still shows
    // "Preparing…" unless the engine is already ready.
    m_sileroReady = m_silero && m_silero->isReady();
    showSileroStatus();
}

void SpeechSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshSileroStatus();
}

// The label test covers a palette change that arrives before the constructor has made the status
// row. showSileroStatus() sets a palette on the label only, which does not bring the event back to
// this view.
void SpeechSettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The secondary colour and the symbol's tint come from the palette.
    if (event->type() == QEvent::PaletteChange && m_statusText)
        showSileroStatus();
}

void SpeechSettingsView::showFillerRows()
{
    // The button that asked for this may be among the rows: they go once its signal has returned.
    for (QWidget* row : m_rows->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Deletion waits for the event loop, so the row is hidden and detached now. Otherwise
        // customFillerRows() and removeButton() would still find the old buttons beside the new
        // ones.
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    for (const QString& word : std::as_const(m_customFillers)) {
        auto* row = new QWidget(m_rows);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(plainLabel(word, row));
        rowLayout->addStretch(1);
        auto* remove = new QToolButton(row);
        remove->setProperty(kWordProperty, word);
        remove->setAutoRaise(true);
        remove->setFocusPolicy(Qt::StrongFocus);
        const QIcon icon = SymbolIcon::icon(QStringLiteral("minus.circle"));
        if (icon.isNull()) {
            // Without the symbol in the icon set, a minus sign keeps the button recognisable.
            remove->setText(QStringLiteral("−"));
        } else {
            remove->setIcon(icon);
            remove->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
        const QString help = SpeechSettingsModel::removeFillerHelp(word);
        remove->setToolTip(plainToolTip(help));
        // An icon-only button has no text for a screen reader to speak.
        remove->setAccessibleName(help);
        rowLayout->addWidget(remove);
        // The word is captured by value: the loop's reference points into m_customFillers, which
        // removeFiller() replaces.
        connect(remove, &QToolButton::clicked, this, [this, word] { removeFiller(word); });
        m_rowsLayout->addWidget(row);
    }
    m_rows->setVisible(!m_customFillers.isEmpty());
}

void SpeechSettingsView::showMethod()
{
    {
        const QSignalBlocker blocker(m_methodPicker);
        // A method missing from the list gives index -1, which leaves the picker with nothing
        // selected.
        m_methodPicker->setCurrentIndex(VADManager::allDetectionMethods().indexOf(m_selectedMethod));
    }
    m_methodCaption->setText(SpeechSettingsModel::methodCaption(m_selectedMethod));
}

void SpeechSettingsView::showSileroStatus()
{
    const SpeechSettingsModel::SileroStatus status = SpeechSettingsModel::sileroStatus(m_sileroReady, m_isPreparing);
    const QColor colour = status.ready ? ViewStyle::copiedGreen() : ViewStyle::secondaryLabel(palette());
    // Starts from the label's own palette so that only the text colour changes.
    QPalette textPalette = m_statusText->palette();
    textPalette.setColor(QPalette::WindowText, colour);
    m_statusText->setPalette(textPalette);
    m_statusText->setText(status.text);
    // The colour is passed in when the pixmap is made, so a new status or palette needs a new
    // pixmap.
    const QPixmap symbol = ViewStyle::symbolPixmap(this, status.symbol, kStatusSymbolSide, colour);
    m_statusIcon->setPixmap(symbol);
    // A symbol the icon set lacks leaves no gap before the text.
    m_statusIcon->setVisible(!symbol.isNull());
    m_prepareButton->setVisible(status.showsButton);
    m_prepareButton->setText(status.buttonTitle);
    m_prepareButton->setEnabled(status.buttonEnabled);
}
