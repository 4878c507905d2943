#pragma once

#include <QList>
#include <QSizeF>
#include <QVariantAnimation>
#include <QWidget>

// The row of step marks in the first-run flow's header: a gradient capsule on the current step,
// gradient dots on the steps done and faint dots on those ahead. The capsule slides to its new place
// with a short spring when the step changes.
class StepIndicatorView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal kSpacing = 8;

    struct StepMark
    {
        enum class Shape
        {
            capsule,
            circle
        };
        Shape shape = Shape::circle;
        // The brand gradient when true, else the secondary label colour at 0.25 opacity.
        bool gradient = false;
        QSizeF size;
        bool operator==(const StepMark&) const = default;
    };

    StepIndicatorView(int currentStep, int totalSteps, QWidget* parent = nullptr);

    int currentStep() const { return m_currentStep; }
    int totalSteps() const { return m_totalSteps; }
    void setCurrentStep(int step);

    // The mark of step `index` while `currentStep` is current.
    static StepMark stepMark(int index, int currentStep);
    // Every mark of the row, one for each step from 0 to `totalSteps` - 1 (none when not positive).
    static QList<StepMark> stepMarks(int currentStep, int totalSteps);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_currentStep;
    int m_totalSteps;
    // The marks before the last change, blended into the current ones while the spring runs.
    QList<StepMark> m_previousMarks;
    qreal m_progress = 1.0;
    QVariantAnimation m_spring { this };
};
