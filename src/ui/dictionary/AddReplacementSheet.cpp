/*
 * Fills a fixed-size dialog with the form for one replacement and keeps it in step with the page's
 * model. What the user types or ticks goes straight to the model's setters, and
 * replacementFormChanged brings the model's values back through showForm(). The values therefore
 * live in the model, not in the widgets, and the model also decides through canAddReplacement()
 * whether "Add" may be pressed.
 */
#include "ui/dictionary/AddReplacementSheet.h"

#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/dictionary/DictionaryButtons.h"
#include "ui/dictionary/DictionaryPageModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AddReplacementSheet::AddReplacementSheet(DictionaryPageModel& model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setWindowTitle(QStringLiteral("New Replacement"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // The dialog takes its layout's size and cannot be resized. Its width follows from the fields:
    // 310 for the content plus margins of 20 on either side gives kWidth, 350.
    column->setSizeConstraint(QLayout::SetFixedSize);

    column->addWidget(
        plainLabel(QStringLiteral("New Replacement"), ViewStyle::scaledFont(font(), 13, QFont::DemiBold), this), 0,
        Qt::AlignHCenter);
    m_spoken = new QLineEdit(this);
    m_spoken->setPlaceholderText(QStringLiteral("When I say (e.g. btw)"));
    column->addWidget(m_spoken);
    m_written = new QLineEdit(this);
    m_written->setPlaceholderText(QStringLiteral("Type this instead (e.g. by the way)"));
    column->addWidget(m_written);
    m_caseSensitive = new QCheckBox(QStringLiteral("Case Sensitive Match"), this);
    column->addWidget(m_caseSensitive);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = dictionaryButton(QStringLiteral("Cancel"), {}, false, this);
    m_add = dictionaryButton(QStringLiteral("Add"), {}, true, this);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The content is as wide as the sheet inside its padding; the sheet is as tall as its content.
    m_spoken->setFixedWidth(kContentWidth);
    m_written->setFixedWidth(kContentWidth);

    // textEdited and clicked report the user's input alone, not setText() or setChecked(), so what
    // showForm() writes into the widgets does not travel back to the model.
    connect(m_spoken, &QLineEdit::textEdited, &m_model, &DictionaryPageModel::setSpokenForm);
    connect(m_written, &QLineEdit::textEdited, &m_model, &DictionaryPageModel::setWrittenForm);
    connect(m_caseSensitive, &QCheckBox::clicked, &m_model, &DictionaryPageModel::setCaseSensitive);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        hide();
        m_model.resetReplacementForm();
    });
    connect(m_add, &QPushButton::clicked, this, [this] {
        // Asked again at the click, as the button's enabled state is only as recent as the last
        // showForm().
        if (!m_model.canAddReplacement())
            return;
        // Hidden first, so that changes the model makes to the form are not seen in a sheet that
        // is closing.
        hide();
        m_model.addReplacement();
    });
    connect(&m_model, &DictionaryPageModel::replacementFormChanged, this, &AddReplacementSheet::showForm);
    // The signal reports later changes only, so the model's present values and the state of "Add"
    // are fetched once here.
    showForm();
}

void AddReplacementSheet::showForm()
{
    // Only what differs, so typing keeps its cursor.
    if (m_spoken->text() != m_model.spokenForm())
        m_spoken->setText(m_model.spokenForm());
    if (m_written->text() != m_model.writtenForm())
        m_written->setText(m_model.writtenForm());
    m_caseSensitive->setChecked(m_model.caseSensitive());
    m_add->setEnabled(m_model.canAddReplacement());
}
