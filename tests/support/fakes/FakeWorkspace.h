#pragma once

#include "platform/Workspace.h"

// Workspace for tests: the test sets the front application and activates applications; the fake
// counts how often the system asked which application is in front.
class FakeWorkspace final : public Workspace
{
    Q_OBJECT
public:
    using Workspace::Workspace;

    std::optional<RunningApplication> frontmostApplication() const override;

    void setFrontmostApplication(const std::optional<RunningApplication>& application);
    // Brings `application` to the front and announces it, as the desktop does.
    void activate(const RunningApplication& application);
    static RunningApplication application(const QString& bundleIdentifier);

    int frontmostQueries() const { return m_frontmostQueries; }

private:
    std::optional<RunningApplication> m_frontmost;
    mutable int m_frontmostQueries = 0;
};
