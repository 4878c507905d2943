#pragma once

#include "platform/LoginItem.h"

// The login item as an XDG autostart entry: "<desktop id>.desktop" in $XDG_CONFIG_HOME/autostart.
// An entry counts as enabled only when the desktop would start this program from it: a desktop
// entry of type Application, not hidden or switched off, whose command names an executable file.
class XdgAutostartLoginItem : public LoginItem
{
public:
    // `autostartDir` and `executable` are parameters so tests can use a temporary folder.
    XdgAutostartLoginItem(QString autostartDir, QString executable);

    Status status() const override;
    Expected<void> registerItem() override;
    Expected<void> unregisterItem() override;
    // The autostart folder, with the home folder written as "~".
    QString location() const override;

    QString entryPath() const;
    // The folder of the user's session, and this program.
    static QString defaultAutostartDir();

    // The program of an Exec value: its first argument with the desktop entry's escapes undone.
    static QString execProgram(const QString& execValue);
    // `program` as the first argument of an Exec value, quoted and escaped as the desktop entry needs.
    static QString execValue(const QString& program);

private:
    QString m_autostartDir;
    QString m_executable;
};
