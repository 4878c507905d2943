#pragma once

#include "support/ScopedVariable.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

// Desktop tools (xdg-open, xdg-email, …) played by scripts that record the arguments they were
// started with. While this lives, PATH holds their folder alone, so the real tools are not found
// and a tool not listed here counts as missing.
class StandInTools
{
public:
    explicit StandInTools(const QStringList& names);

    // The arguments `name` was last started with, once it has run; waits for the detached process.
    std::optional<QStringList> awaitArguments(const QString& name) const;
    // Whether `name` was started at all (without waiting).
    bool wasStarted(const QString& name) const;

private:
    QString recordPath(const QString& name) const;

    QTemporaryDir m_dir;
    std::unique_ptr<ScopedVariable> m_path;
};
