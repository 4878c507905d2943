#pragma once

#include <QWidget>
#include <functional>

class OnboardingStateStore;
class QPushButton;

// The first-run flow's root view. For now one button finishes it: the store records the completion,
// then the completion action runs.
class OnboardingView : public QWidget
{
    Q_OBJECT
public:
    OnboardingView(OnboardingStateStore& store, std::function<void()> completion, QWidget* parent = nullptr);

    QPushButton* finishButton() const { return m_finishButton; }

private:
    void finish();

    OnboardingStateStore& m_store;
    std::function<void()> m_completion;
    QPushButton* m_finishButton = nullptr;
};
