#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// The key an application pastes the clipboard with.
enum class PasteShortcut
{
    controlV,
    // Terminals keep Ctrl+V for the shell.
    controlShiftV,
    // No key pastes the clipboard there (xterm pastes only the primary selection, by default with the mouse).
    none
};

// An application as the rest of the system sees it. `bundleIdentifier` keeps the other platform's
// identifiers (so profiles and lists written for them hold on Linux); Workspace translates.
struct RunningApplication
{
    std::optional<QString> bundleIdentifier;
    QString localizedName;
    qint64 processIdentifier = 0;
    PasteShortcut pasteShortcut = PasteShortcut::controlV;

    bool operator==(const RunningApplication&) const = default;
};

Q_DECLARE_METATYPE(RunningApplication)

// The desktop's view of applications: which one is in front, and when another one comes to the front.
class Workspace : public QObject
{
    Q_OBJECT
public:
    // The X11 workspace of $DISPLAY; without a reachable display it reports no front application.
    static Workspace& shared();

    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

    // Maps Linux application ids (desktop ids, WM_CLASS names, executable names), tried in order,
    // to a bundle identifier: the first id with an alias gives its alias, otherwise the first
    // non-empty id stands for itself. Absent when no id is given.
    static std::optional<QString> bundleIdentifierFor(const QStringList& linuxIds);
    // The paste key of the application these ids name, by the same rule: the first id with an alias
    // decides; Ctrl+V without one.
    static PasteShortcut pasteShortcutFor(const QStringList& linuxIds);

signals:
    // Another application became active.
    void applicationActivated(const RunningApplication& application);

protected:
    using QObject::QObject;
};
