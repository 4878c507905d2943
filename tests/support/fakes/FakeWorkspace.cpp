/*
 * Keeps the front application in memory, where only activate() announces a change.
 */
#include "support/fakes/FakeWorkspace.h"

std::optional<RunningApplication> FakeWorkspace::frontmostApplication() const
{
    ++m_frontmostQueries;
    return m_frontmost;
}

void FakeWorkspace::setFrontmostApplication(const std::optional<RunningApplication>& application)
{
    m_frontmost = application;
}

void FakeWorkspace::activate(const RunningApplication& application)
{
    // Stored before the signal, so a slot asking for the front application gets the new one.
    m_frontmost = application;
    emit applicationActivated(application);
}

RunningApplication FakeWorkspace::application(const QString& bundleIdentifier)
{
    RunningApplication app;
    app.bundleIdentifier = bundleIdentifier;
    // "org.example.Editor" gives "Editor"; without a dot, the whole identifier is used.
    app.localizedName = bundleIdentifier.section(QLatin1Char('.'), -1);
    return app;
}
