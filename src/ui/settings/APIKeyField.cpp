/*
 * A titled key entry, masked until the eye button reveals it, that reports each finished edit
 * through keyEdited. m_shown is the baseline: the text last set by setText or last accepted as an
 * edit, and an edit is whatever differs from it. Return, focus moving elsewhere and hiding all
 * lead to finishEditing, which compares against that baseline, so several triggers for one edit
 * emit once. Focus lost because the window was deactivated is held back through m_windowLeft.
 */
#include "ui/settings/APIKeyField.h"

#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kEyeSide = 16;
}

APIKeyField::APIKeyField(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_title = plainLabel({}, this);
    m_title->setFont(ViewStyle::scaledFont(m_title->font(), 12, QFont::Medium));
    layout->addWidget(m_title);

    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    // A key is one token: no completion from earlier entries, no spell checking.
    m_field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_title->setBuddy(m_field);
    m_eye = new QToolButton(this);
    m_eye->setAutoRaise(true);
    m_eye->setFocusPolicy(Qt::StrongFocus);
    line->addWidget(m_field, 1);
    line->addWidget(m_eye);
    layout->addLayout(line);
    showEye();

    connect(m_eye, &QToolButton::clicked, this, [this] { setKeyVisible(!m_keyVisible); });
    // The filter sees a focus event before the line edit does, so m_windowLeft is already up to
    // date when losing focus emits editingFinished.
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::editingFinished, this, [this] {
        if (!m_windowLeft)
            finishEditing();
    });
}

QString APIKeyField::title() const
{
    return m_title->text();
}

void APIKeyField::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString APIKeyField::placeholder() const
{
    return m_field->placeholderText();
}

void APIKeyField::setPlaceholder(const QString& placeholder)
{
    m_field->setPlaceholderText(placeholder);
}

QString APIKeyField::text() const
{
    return m_field->text();
}

void APIKeyField::setText(const QString& text)
{
    // The baseline moves with the field, so text set from code does not count as an edit and any
    // unfinished typing is dropped.
    m_shown = text;
    m_field->setText(text);
}

void APIKeyField::setKeyVisible(bool visible)
{
    m_keyVisible = visible;
    // Echo mode changes only the display; text() returns the real key either way.
    m_field->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    showEye();
}

bool APIKeyField::isEdited() const
{
    return m_field->text() != m_shown;
}

void APIKeyField::finishEditing()
{
    // Focus leaving an untouched field, or a Return on it, stores nothing.
    if (!isEdited())
        return;
    // With "abc" as baseline, typing " abc " trims to "abc": the field is rewritten and nothing is
    // emitted. Clearing the field does emit, with an empty string.
    const QString key = m_field->text().trimmed();
    if (key != m_field->text())
        m_field->setText(key);
    // A key of blanks is no key: with nothing stored it stores nothing.
    if (key == m_shown)
        return;
    // Updated before the emit, so a slot that hides the field or moves focus finds no edit left to
    // report.
    m_shown = key;
    emit keyEdited(m_shown);
}

void APIKeyField::hideEvent(QHideEvent* event)
{
    // The window closing, or the tab going: an edit nobody sees any more is finished. A window
    // minimised to reach another one is only left.
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        finishEditing();
}

bool APIKeyField::eventFilter(QObject* watched, QEvent* event)
{
    // Focus coming back clears the flag, so a later Return finishes the edit held back earlier.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_windowLeft = event->type() == QEvent::FocusOut
            && static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason;
    return QWidget::eventFilter(watched, event);
}

void APIKeyField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The icon is a pixmap drawn in a palette colour, so it must be drawn again when the palette
    // changes.
    if (event->type() == QEvent::PaletteChange)
        showEye();
}

void APIKeyField::showEye()
{
    m_eye->setIcon(ViewStyle::symbolPixmap(this, m_keyVisible ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
        kEyeSide, ViewStyle::secondaryLabel(palette())));
    m_eye->setIconSize(QSize(kEyeSide, kEyeSide));
    // Icon, tooltip and accessible name all tell what the next click does, not the present state.
    const QString action = m_keyVisible ? QStringLiteral("Hide key") : QStringLiteral("Show key");
    m_eye->setToolTip(action);
    m_eye->setAccessibleName(action);
}
