#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

// A titled field for a secret key: masked until its eye button shows it in clear. The key is handed
// on once, when editing finishes (Return, or the focus leaving the field) and only if the user
// changed it, so a half-typed key is never stored or acted on. Leaving the window for another one
// (to copy the rest of a key, say) does not finish the edit; the field going out of sight does. White
// space around a key, such as the line break a paste brings along, is no part of it.
class APIKeyField : public QWidget
{
    Q_OBJECT
public:
    explicit APIKeyField(QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QString placeholder() const;
    void setPlaceholder(const QString& placeholder);
    QString text() const;
    // Shows `text` as the stored key; an edit in progress is dropped.
    void setText(const QString& text);

    // The key shows in clear.
    bool isKeyVisible() const { return m_keyVisible; }
    void setKeyVisible(bool visible);

    // The text differs from the key last shown or handed on.
    bool isEdited() const;
    // Hands on an edit that has not finished yet (the field is about to show another key or go away).
    void finishEditing();

    QLineEdit* lineEdit() const { return m_field; }
    QToolButton* eyeButton() const { return m_eye; }

signals:
    // The user finished editing and the text differs from what was shown.
    void keyEdited(const QString& key);

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showEye();

    QLabel* m_title = nullptr;
    QLineEdit* m_field = nullptr;
    QToolButton* m_eye = nullptr;
    bool m_keyVisible = false;
    // The field lost the focus because its window did, not for another control.
    bool m_windowLeft = false;
    QString m_shown;
};
