/*
 * Fills a fixed-size dialog with the form for one spelling: the word, an entry field for
 * variations, and a chip for each variation collected so far. The model holds all these values;
 * the fields write to it as the user types, and spellingFormChanged leads back to showForm(). That
 * updates the fields in place but has showChips() replace the whole chip block when the model's
 * list of variations differs from the one shown. The caption's dimmed colour is set apart from
 * this, at construction and on a palette change.
 */
#include "ui/dictionary/AddSpellingSheet.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/dictionary/DictionaryButtons.h"
#include "ui/dictionary/DictionaryPageModel.h"
#include "ui/dictionary/FlowLayout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kChipXmarkSide = 8;

// A variation with its "xmark", blue on a faint blue with rounded corners.
class VariationChip : public QWidget
{
public:
    // Lays out the text and its remove button, then limits the text so that the two together fit
    // one line of the flow. The click is left unconnected here; makeChip() connects it.
    VariationChip(const QString& variation, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("variationChip"));
        auto* row = new QHBoxLayout(this);
        // The 6 at the left and right is subtracted again in the text's maximum width below, so
        // the two must change together. Of the 310 of content, 12 for these margins and 4 for the
        // spacing leave 294, from which the flow's item padding and the button's width still go.
        row->setContentsMargins(6, 3, 6, 3);
        row->setSpacing(4);
        auto* text = new ElidedLabel(Qt::ElideRight, this);
        text->setText(variation);
        text->setColor(ViewStyle::systemBlue());
        row->addWidget(text);
        remove = dictionarySymbolButton(QStringLiteral("xmark"), ViewStyle::systemBlue(), kChipXmarkSide,
            QStringLiteral("Remove %1").arg(variation), this);
        row->addWidget(remove);
        // A variation wider than the sheet is cut, so its "xmark" stays inside where it can be clicked.
        text->setMaximumWidth(std::max(1,
            AddSpellingSheet::kContentWidth - 2 * FlowLayout::kItemPadding - 6 - 6 - row->spacing()
                - remove->sizeHint().width()));
        // Fixed both ways, the chip stays at the size its text and button ask for instead of being
        // stretched.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Public so that makeChip() can connect its click and chipRemoveButton() can hand it out; the
    // chip owns it as its parent.
    QToolButton* remove = nullptr;

protected:
    // A plain QWidget subclass draws no background of its own here, so the rounded fill is painted
    // by hand beneath the child label and button.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.1));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
};

} // namespace

AddSpellingSheet::AddSpellingSheet(DictionaryPageModel& model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setWindowTitle(QStringLiteral("New Custom Spelling"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->setSizeConstraint(QLayout::SetFixedSize);

    column->addWidget(
        plainLabel(QStringLiteral("New Custom Spelling"), ViewStyle::scaledFont(font(), 13, QFont::DemiBold), this), 0,
        Qt::AlignHCenter);
    m_word = new QLineEdit(this);
    m_word->setPlaceholderText(QStringLiteral("Correct Spelling (e.g. ChatGPT)"));
    m_word->setFixedWidth(kContentWidth);
    column->addWidget(m_word);

    // The caption, the entry row and the chips share a box of their own, so showChips() can append
    // its block to m_variationsColumn without touching the sheet's outer layout or the buttons
    // below.
    m_variationsBox = new QWidget(this);
    m_variationsColumn = new QVBoxLayout(m_variationsBox);
    m_variationsColumn->setContentsMargins(0, 0, 0, 0);
    m_variationsColumn->setSpacing(6);
    m_caption
        = plainLabel(QStringLiteral("Add Variations (optional)"), ViewStyle::scaledFont(font(), 10), m_variationsBox);
    m_variationsColumn->addWidget(m_caption);
    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    m_variation = new QLineEdit(m_variationsBox);
    m_variation->setPlaceholderText(QStringLiteral("Common misspelling (e.g. chat gpt)"));
    entry->addWidget(m_variation, 1);
    // With no text on the button, the accessible name and the tooltip set next are what tell its
    // purpose.
    m_plus = dictionaryButton({}, QStringLiteral("plus"), false, m_variationsBox);
    m_plus->setAccessibleName(QStringLiteral("Add Variation"));
    m_plus->setToolTip(QStringLiteral("Add Variation"));
    entry->addWidget(m_plus);
    m_variationsColumn->addLayout(entry);
    m_variationsBox->setFixedWidth(kContentWidth);
    column->addWidget(m_variationsBox);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_cancel = dictionaryButton(QStringLiteral("Cancel"), {}, false, this);
    m_add = dictionaryButton(QStringLiteral("Add"), {}, true, this);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    column->addLayout(buttons);

    // As textEdited is silent on setText(), showForm() can refill both fields without calling
    // these setters again.
    connect(m_word, &QLineEdit::textEdited, &m_model, &DictionaryPageModel::setCorrectWord);
    connect(m_variation, &QLineEdit::textEdited, &m_model, &DictionaryPageModel::setVariationWord);
    // showForm() never disables this button, so addVariation() is also called while the entry
    // field is empty.
    connect(m_plus, &QPushButton::clicked, &m_model, &DictionaryPageModel::addVariation);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        hide();
        m_model.resetSpellingForm();
    });
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (!m_model.canAddSpelling())
            return;
        // The sheet closes before the model acts, so a form changed by addSpelling() is not seen
        // changing.
        hide();
        m_model.addSpelling();
    });
    connect(&m_model, &DictionaryPageModel::spellingFormChanged, this, &AddSpellingSheet::showForm);
    // m_chips is still null here, so this first call also reaches showChips(), which builds chips
    // for variations the model already holds and does nothing when there are none.
    showForm();
    showCaptionColour();
}

void AddSpellingSheet::showCaptionColour()
{
    QPalette secondary = m_caption->palette();
    secondary.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(palette()));
    m_caption->setPalette(secondary);
}

void AddSpellingSheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Giving the caption a palette sends the change event to the caption, not to this sheet, so
    // the call does not come back here.
    if (event->type() == QEvent::PaletteChange)
        showCaptionColour();
}

FlowLayout* AddSpellingSheet::chips() const
{
    return m_chips;
}

// Finds a chip by its text. items() and itemViews() are read as parallel lists, so the index found
// in one picks the view in the other; with equal texts the first one counts.
QToolButton* AddSpellingSheet::chipRemoveButton(const QString& variation) const
{
    if (!m_chips)
        return nullptr;
    const QStringList items = m_chips->items();
    const QList<QWidget*> views = m_chips->itemViews();
    const qsizetype index = items.indexOf(variation);
    if (index < 0 || !views[index])
        return nullptr;
    // The cast holds because the block's views come from makeChip(), which makes nothing but
    // VariationChip. Another kind of view there would break it.
    return static_cast<VariationChip*>(views[index])->remove;
}

void AddSpellingSheet::showForm()
{
    if (m_word->text() != m_model.correctWord())
        m_word->setText(m_model.correctWord());
    if (m_variation->text() != m_model.variationWord())
        m_variation->setText(m_model.variationWord());
    m_add->setEnabled(m_model.canAddSpelling());
    // Typing in a field also leads here, so the chips are rebuilt only when the list itself
    // differs.
    if (!m_chips || m_chips->items() != m_model.variations())
        showChips();
}

void AddSpellingSheet::showChips()
{
    delete m_chips;
    const QStringList variations = m_model.variations();
    // m_chips is a QPointer and turned null with the delete, so leaving here makes chips() report
    // that there is no block.
    if (variations.isEmpty())
        return;
    m_chips = new FlowLayout(
        variations, [this](const QString& variation) { return makeChip(variation); }, m_variationsBox);
    m_chips->setFixedWidth(kContentWidth);
    m_variationsColumn->addWidget(m_chips);
    // Chips that reach below the block pass under the buttons, never over them.
    m_cancel->raise();
    m_add->raise();
}

// Makes the view for one variation. Its click names the variation by text rather than by position,
// so it needs no update when other variations come or go.
QWidget* AddSpellingSheet::makeChip(const QString& variation)
{
    auto* chip = new VariationChip(variation, m_variationsBox);
    connect(chip->remove, &QToolButton::clicked, &m_model, [this, variation] { m_model.removeVariation(variation); });
    return chip;
}
