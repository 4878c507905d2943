/*
 * Builds the card for a custom OpenAI-compatible endpoint and keeps its widgets in step with
 * AppSettings. Edits to the address and the model names go straight into the settings, whose
 * change signals refresh the fields and the lines that depend on them; a typed key waits in its
 * field until commitKey stores it. What the lines and the test button say is worked out in
 * CustomEndpointSettingsModel from the fields' text and the test's status, and showAddress,
 * showKeyBlock and showTest copy the answers into the widgets. A small layout class of its own
 * wraps the row of presets.
 */
#include "ui/settings/CustomEndpointSettingsSection.h"

#include "services/enhancement/CustomEndpointConnectionTest.h"
#include "services/enhancement/CustomOpenAICompatibleService.h"
#include "services/settings/AppSettings.h"
#include "ui/common/Divider.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/settings/CustomEndpointSettingsModel.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SymbolTextLine.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

// How many lines of text the test's status may take before its height is capped.
constexpr int kStatusLines = 3;
constexpr int kProgressWidth = 60;

// A caption over a field, as the models row and the key block show them.
QWidget* captioned(const QString& caption, QWidget* field)
{
    // No parent is needed here: a layout moves its widgets into the widget it lays out, so `field`
    // leaves its old parent for `block`, and `block` gets its own parent when the caller adds it
    // to a layout. Hiding the block then hides caption and field together, which showKeyBlock
    // relies on.
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* label = SettingsForm::caption(caption, block);
    // The caption names the field to assistive tools.
    label->setBuddy(field);
    layout->addWidget(label);
    layout->addWidget(field);
    return block;
}

// Lays its items out left to right, centred on their line, and starts a new line where the next one
// would not fit: the preset buttons stay whole in a narrow window, which has no sideways scroll bar.
class WrappingRow : public QLayout
{
public:
    explicit WrappingRow(int spacing)
    {
        // arrange fills its whole rectangle and takes nothing off for margins, so they have to
        // stay zero.
        setContentsMargins(0, 0, 0, 0);
        setSpacing(spacing);
    }
    ~WrappingRow() override
    {
        // QLayout leaves the deletion of its items to the subclass. takeAt is named with its class
        // because a destructor does not dispatch to further subclasses, and its null for an empty
        // list ends the loop. The buttons are not deleted here; they belong to their parent
        // widget.
        while (QLayoutItem* item = WrappingRow::takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return static_cast<int>(m_items.size()); }
    // value() gives null for an index out of range, which is how QLayout's own code finds the end
    // of the items.
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        // QList::takeAt needs a valid index, so the range is checked first. The caller owns the
        // item it gets.
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the arithmetic setGeometry uses, so the height asked for is the height the
    // lines will take. No item is moved.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    // Everything on one line.
    QSize sizeHint() const override
    {
        QSize size;
        for (QLayoutItem* item : m_items) {
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            size.setWidth(size.width() + (size.width() > 0 ? spacing() : 0) + hint.width());
            size.setHeight(std::max(size.height(), hint.height()));
        }
        return size;
    }
    // One item a line.
    QSize minimumSize() const override
    {
        // Items of 40 x 20 and 70 x 24 give 70 x 24: the row may shrink until only its widest item
        // fits. The height covers a single line; the height of the wrapped lines comes from
        // heightForWidth.
        QSize size(0, 0);
        for (QLayoutItem* item : m_items)
            if (!item->isEmpty())
                size = size.expandedTo(item->sizeHint());
        return size;
    }

private:
    // The height the items take in `rect`'s width; placed there when `place`.
    int arrange(const QRect& rect, bool place) const
    {
        // Items wait here with their x until their line is complete, because centring them needs
        // the height of the tallest one.
        QList<std::pair<QLayoutItem*, int>> line;
        int y = rect.y();
        int lineHeight = 0;
        const auto endLine = [&] {
            if (place)
                for (const auto& [item, x] : line) {
                    const QSize hint = item->sizeHint();
                    item->setGeometry(QRect(QPoint(x, y + (lineHeight - hint.height()) / 2), hint));
                }
            y += lineHeight + spacing();
            line.clear();
            lineHeight = 0;
        };
        int x = rect.x();
        for (QLayoutItem* item : m_items) {
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            // QRect::right() is x + width - 1, so right() + 1 is the first position past the row.
            // With a width of 100 and a spacing of 8, items 40, 40 and 30 wide start at 0 and 48,
            // and the third would end at 96 + 30 = 126, so it opens a new line. An item wider than
            // the row gets a line to itself: the test for a non-empty line stops it from ending a
            // line that holds nothing.
            if (!line.isEmpty() && x + hint.width() > rect.right() + 1) {
                endLine();
                x = rect.x();
            }
            line.append({ item, x });
            x += hint.width() + spacing();
            lineHeight = std::max(lineHeight, hint.height());
        }
        // Each visible item ends up on `line`, so an empty one here means there was nothing to lay
        // out; y has not moved and the height is 0.
        if (line.isEmpty())
            return y - rect.y() - (y > rect.y() ? spacing() : 0);
        endLine();
        return y - spacing() - rect.y();
    }

    // In display order. The layout owns the items until takeAt hands them out.
    QList<QLayoutItem*> m_items;
};

QColor toneColour(bool warning)
{
    // An invalid QColor means that no special colour is asked for.
    return warning ? ViewStyle::systemOrange() : QColor();
}

// A field that shows its setting and writes every edit back; a change made elsewhere (a preset)
// shows in it without moving the cursor of an edit under way.
void bindText(QLineEdit* field, AppSettings& settings, QString (AppSettings::*read)() const,
    void (AppSettings::*write)(const QString&), void (AppSettings::*changed)())
{
    // setText does not emit textEdited, which comes from the user's edits alone, so neither this
    // first fill nor a later refresh is written back to the setting.
    field->setText((settings.*read)());
    QObject::connect(
        field, &QLineEdit::textEdited, &settings, [&settings, write](const QString& text) { (settings.*write)(text); });
    // setText would put the cursor at the end, so a field that already shows the stored value is
    // left alone, as after an edit that was stored just as it was typed.
    QObject::connect(&settings, changed, field, [field, &settings, read] {
        const QString value = (settings.*read)();
        if (field->text() != value)
            field->setText(value);
    });
}

} // namespace

// Widgets get their starting values before their signals are connected, so opening the section
// stores nothing. The three show calls come last because they read and fill widgets made all along
// the way.
CustomEndpointSettingsSection::CustomEndpointSettingsSection(
    AppSettings& settings, QNetworkAccessManager& network, RequestTimeouts testTimeouts, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_test(new CustomEndpointConnectionTest(network, testTimeouts, this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsCard(this, 0.02, 0.06, 10);
    outer->addWidget(card);
    QVBoxLayout* layout = card->contentLayout();
    layout->setSpacing(12);

    m_enabled = new QCheckBox(QStringLiteral("Use a custom OpenAI-compatible endpoint"), card);
    m_enabled->setFont(ViewStyle::scaledFont(m_enabled->font(), 13, QFont::DemiBold));
    m_enabled->setChecked(settings.customEndpointEnabled());
    layout->addWidget(m_enabled);
    layout->addWidget(SettingsForm::caption(QStringLiteral("LM Studio, Ollama (HTTP), vLLM, faster-whisper-server, "
                                                           "OpenRouter and anything else that speaks the OpenAI wire "
                                                           "format."),
        card));

    m_details = new QWidget(card);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(12);
    details->addWidget(makeDivider(Qt::Horizontal, m_details));

    auto* presets = new WrappingRow(8);
    presets->addWidget(SettingsForm::caption(QStringLiteral("Preset"), m_details));
    for (const CustomOpenAICompatibleService::Preset& preset : CustomOpenAICompatibleService::presets()) {
        // A button's title is never read as a mnemonic or markup.
        QString title = preset.name;
        // replace() works in place, hence the copy of the preset's name. "A & B" becomes "A && B",
        // which the button draws with a single ampersand.
        auto* button = new QPushButton(title.replace(QLatin1Char('&'), QStringLiteral("&&")), m_details);
        button->setToolTip(plainToolTip(preset.note));
        button->setFont(ViewStyle::scaledFont(button->font(), 11));
        presets->addWidget(button);
        m_presets.append(button);
        // The address is captured by value because `preset` is a reference that lasts only for its
        // pass of the loop. The field is not set here: the setting's change signal brings the new
        // address into it through bindText.
        connect(button, &QPushButton::clicked, this, [this, address = preset.baseURL] {
            m_settings.setCustomEndpointBaseURL(address);
            m_test->reset();
        });
    }
    details->addLayout(presets);

    m_baseURL = new QLineEdit(m_details);
    m_baseURL->setPlaceholderText(QStringLiteral("Base URL"));
    m_baseURL->setAccessibleName(m_baseURL->placeholderText());
    bindText(m_baseURL, settings, &AppSettings::customEndpointBaseURL, &AppSettings::setCustomEndpointBaseURL,
        &AppSettings::customEndpointBaseURLChanged);
    m_addressLine = new SymbolTextLine(m_details);
    m_addressLine->textLabel()->setFont(ViewStyle::scaledFont(m_addressLine->font(), 10));
    auto* address = new QVBoxLayout;
    address->setSpacing(4);
    address->addWidget(m_baseURL);
    address->addWidget(m_addressLine);
    details->addLayout(address);

    m_speechModel = new QLineEdit(m_details);
    m_speechModel->setPlaceholderText(QStringLiteral("whisper-1"));
    bindText(m_speechModel, settings, &AppSettings::customEndpointSTTModel, &AppSettings::setCustomEndpointSTTModel,
        &AppSettings::customEndpointSTTModelChanged);
    m_chatModel = new QLineEdit(m_details);
    m_chatModel->setPlaceholderText(QStringLiteral("local-model"));
    bindText(m_chatModel, settings, &AppSettings::customEndpointChatModel, &AppSettings::setCustomEndpointChatModel,
        &AppSettings::customEndpointChatModelChanged);
    auto* models = new QHBoxLayout;
    models->setSpacing(12);
    models->addWidget(captioned(QStringLiteral("Speech-to-text model"), m_speechModel));
    models->addWidget(captioned(QStringLiteral("Chat model"), m_chatModel));
    details->addLayout(models);

    m_apiKey = new QLineEdit(m_details);
    m_apiKey->setEchoMode(QLineEdit::Password);
    m_apiKey->setPlaceholderText(QStringLiteral("sk-…"));
    m_apiKey->setText(settings.customEndpointAPIKey());
    m_keyFieldBlock = captioned(QStringLiteral("API key"), m_apiKey);
    m_keyLine = new SymbolTextLine(m_details);
    m_keyLine->textLabel()->setFont(ViewStyle::scaledFont(m_keyLine->font(), 10));
    m_plainHttpKeyLine = new SymbolTextLine(m_details);
    m_plainHttpKeyLine->textLabel()->setFont(ViewStyle::scaledFont(m_plainHttpKeyLine->font(), 10));
    auto* key = new QVBoxLayout;
    key->setSpacing(4);
    key->addWidget(m_keyFieldBlock);
    key->addWidget(m_keyLine);
    key->addWidget(m_plainHttpKeyLine);
    details->addLayout(key);
    // The lines around the field follow the key as it is typed, before it is saved. Return or
    // leaving the field emits editingFinished, which saves it.
    connect(m_apiKey, &QLineEdit::textEdited, this, &CustomEndpointSettingsSection::showKeyBlock);
    connect(m_apiKey, &QLineEdit::editingFinished, this, &CustomEndpointSettingsSection::commitKey);
    connect(&settings, &AppSettings::customEndpointAPIKeyChanged, m_apiKey, [this] {
        // The modified flag is set by the user's edits and cleared by setText and commitKey. While
        // it is set, a key changed elsewhere does not replace what is being typed.
        if (!m_apiKey->isModified())
            m_apiKey->setText(m_settings.customEndpointAPIKey());
        showKeyBlock();
    });

    m_testButton = new QPushButton(m_details);
    m_progress = new QProgressBar(m_details);
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(kProgressWidth);
    m_statusLine = new SymbolTextLine(m_details);
    QLabel* statusText = m_statusLine->textLabel();
    // With a line spacing of 14 pixels, for example, the text is held to 42.
    statusText->setMaximumHeight(kStatusLines * statusText->fontMetrics().lineSpacing());
    auto* test = new QHBoxLayout;
    test->setSpacing(10);
    test->addWidget(m_testButton, 0, Qt::AlignLeft | Qt::AlignVCenter);
    test->addWidget(m_progress);
    test->addWidget(m_statusLine, 1);
    details->addLayout(test);
    connect(m_testButton, &QPushButton::clicked, this, &CustomEndpointSettingsSection::testConnection);
    connect(m_test, &CustomEndpointConnectionTest::statusChanged, this, &CustomEndpointSettingsSection::showTest);

    layout->addWidget(m_details);
    m_details->setVisible(settings.customEndpointEnabled());
    // A click only stores the setting; the details are shown or hidden by the change handler
    // below, so a change made elsewhere takes the same path.
    connect(m_enabled, &QCheckBox::toggled, &settings, &AppSettings::setCustomEndpointEnabled);
    connect(&settings, &AppSettings::customEndpointEnabledChanged, this, [this] {
        const bool enabled = m_settings.customEndpointEnabled();
        // Shown, not written back: only the user's click stores the setting.
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(enabled);
        m_details->setVisible(enabled);
    });
    // This has to be connected after bindText connected the address field to the same signal: Qt
    // calls slots in the order of their connection, and the three methods read the field's text,
    // which must already be the new address.
    connect(&settings, &AppSettings::customEndpointBaseURLChanged, this, [this] {
        showAddress();
        showKeyBlock();
        showTest();
    });

    showAddress();
    showKeyBlock();
    showTest();
}

// The child widgets are still alive here, since QWidget's destructor deletes them after this body
// has run, so the key field can still be read.
CustomEndpointSettingsSection::~CustomEndpointSettingsSection()
{
    // A key typed just before the tab closed is kept, as when the field is left.
    commitKey();
}

void CustomEndpointSettingsSection::testConnection()
{
    if (m_test->status() == CustomEndpointConnectionTest::Status::running)
        return;
    // The test reads the key from the settings, and a click on the button need not take the focus
    // from the key field, so a key just typed is stored first.
    commitKey();
    // The test keeps its own copy of what it sends; the outcome comes back through statusChanged.
    static_cast<void>(m_test->run(
        m_settings.customEndpointBaseURL(), m_settings.customEndpointChatModel(), m_settings.customEndpointAPIKey()));
}

void CustomEndpointSettingsSection::commitKey()
{
    if (!m_apiKey->isModified())
        return;
    // Cleared before the key is stored, so that the change handler sees a field with no edit under
    // way and may refresh it from the setting.
    m_apiKey->setModified(false);
    // A key edited back to its stored value is not written again.
    if (m_apiKey->text() != m_settings.customEndpointAPIKey())
        m_settings.setCustomEndpointAPIKey(m_apiKey->text());
}

void CustomEndpointSettingsSection::showAddress()
{
    const CustomEndpointSettingsModel::Line line = CustomEndpointSettingsModel::addressLine(m_baseURL->text());
    m_addressLine->setLine(line.symbol, line.text, toneColour(line.warning));
}

void CustomEndpointSettingsSection::showKeyBlock()
{
    // Both texts come from the fields, so a key that is not yet saved already counts for the
    // warnings.
    const CustomEndpointSettingsModel::KeyBlock block
        = CustomEndpointSettingsModel::keyBlock(m_baseURL->text(), m_apiKey->text());
    m_keyFieldBlock->setVisible(block.showsField);
    m_keyLine->setLine(block.line.symbol, block.line.text, toneColour(block.line.warning));
    // A hidden widget takes no room in the layout, so an empty line leaves no gap under the field.
    m_keyLine->setVisible(!block.line.text.isEmpty());
    m_plainHttpKeyLine->setLine(
        block.plainHttpWarning.symbol, block.plainHttpWarning.text, toneColour(block.plainHttpWarning.warning));
    m_plainHttpKeyLine->setVisible(!block.plainHttpWarning.text.isEmpty());
}

void CustomEndpointSettingsSection::showTest()
{
    using namespace CustomEndpointSettingsModel;
    // The qualified name is needed: inside this class, plain testButton would find the accessor of
    // the same name before the model's function.
    const TestButton button = CustomEndpointSettingsModel::testButton(m_test->status(), m_baseURL->text());
    m_testButton->setText(button.title);
    m_testButton->setEnabled(button.enabled);
    const StatusView status = statusView(m_test->status(), m_test->message());
    m_progress->setVisible(status.tone == StatusTone::progress);
    // Stays invalid for the tones none and progress, for which the status line is hidden below.
    QColor colour;
    if (status.tone == StatusTone::success)
        colour = ViewStyle::copiedGreen();
    else if (status.tone == StatusTone::failure)
        colour = ViewStyle::recordingRed();
    m_statusLine->setLine(status.symbol, status.text, colour);
    m_statusLine->setVisible(status.tone == StatusTone::success || status.tone == StatusTone::failure);
}
