#pragma once

#include <QString>
#include <QWidget>

class QVariantAnimation;

// The notice floating over the bottom of the main window while the Whisper engine loads a model:
// a progress ring, "Loading Model" with the engine's stage below it, and the percentage, on blue.
// The widget keeps a margin around the card for its shadow.
class ModelLoadingToast : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaximumWidth = 350;
    // The space around the card that its shadow takes.
    static constexpr int kShadowMargin = 12;

    explicit ModelLoadingToast(QWidget* parent = nullptr);

    double progress() const { return m_progress; }
    // A change moves the ring's arc there over 0.3 s.
    void setProgress(double progress);
    // The fraction the ring's arc covers now, on its way to `progress`.
    double shownProgress() const { return m_shownProgress; }
    QString stage() const { return m_stage; }
    void setStage(const QString& stage);

    // `progress` × 100 truncated toward zero, with "%"; a value that is not a number shows 0 %.
    static QString percentText(double progress);
    QString percentText() const { return percentText(m_progress); }
    // The card's rectangle inside the widget.
    QRect cardRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress = 0.0;
    double m_shownProgress = 0.0;
    QString m_stage;
    QVariantAnimation* m_arc = nullptr;
};
