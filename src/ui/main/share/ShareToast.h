#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QVariantAnimation;

// The confirmation under the share page's preview: a green check mark (a red cross for a failure)
// and the message, sliding up from the bottom edge while it fades in, and back down while it fades
// out.
class ShareToast : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 300;

    explicit ShareToast(QWidget* parent = nullptr);

    // Called once the toast has gone after dismiss().
    void setOnHidden(std::function<void()> hidden) { m_hidden = std::move(hidden); }
    const QString& message() const { return m_message; }
    bool isFailure() const { return m_failure; }
    // How far it has come in: 0 gone, 1 fully shown.
    double presence() const { return m_progress; }

    // Shows `message`; a toast already shown changes its text in place.
    void present(const QString& message, bool failure);
    void dismiss();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont messageFont() const;
    int symbolSide() const;
    void animateTo(double end);

    QVariantAnimation* m_animation = nullptr;
    std::function<void()> m_hidden;
    QString m_message;
    bool m_failure = false;
    bool m_shown = false;
    double m_progress = 0.0;
};
