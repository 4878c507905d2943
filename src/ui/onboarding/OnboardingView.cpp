#include "ui/onboarding/OnboardingView.h"

#include "services/settings/OnboardingStateStore.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OnboardingView::OnboardingView(OnboardingStateStore& store, std::function<void()> completion, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_completion(std::move(completion))
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* title = new QLabel(QStringLiteral("Sayloren"), this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    m_finishButton = new QPushButton(QStringLiteral("Get Started"), this);
    connect(m_finishButton, &QPushButton::clicked, this, &OnboardingView::finish);
    layout->addWidget(m_finishButton, 0, Qt::AlignCenter);
    layout->addStretch();
}

void OnboardingView::finish()
{
    m_store.completeOnboarding();
    if (m_completion)
        m_completion();
}
