#pragma once

#include <QSize>
#include <QWidget>

// What the main window shows and how large it is, by the onboarding state.
struct ScenePresentation
{
    enum class Root
    {
        onboarding,
        dashboard,
    };

    Root root = Root::onboarding;
    // The size a newly created window gets.
    QSize defaultWindowSize;
    QSize minimumSize;
    // Unbounded for the dashboard; the onboarding has an exact size.
    QSize maximumSize;

    static ScenePresentation forOnboardingCompleted(bool hasCompletedOnboarding)
    {
        if (hasCompletedOnboarding)
            return { Root::dashboard, QSize(960, 720), QSize(900, 600), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) };
        return { Root::onboarding, QSize(700, 650), QSize(700, 650), QSize(700, 650) };
    }
};
