/*
 * Looks up the first lid folder under the proc root and reads one line of its state file, afresh
 * on each call.
 */
#include "platform/LidState.h"

#include <QDir>
#include <QFile>

LidState::LidState(QString procRoot)
    : m_procRoot(std::move(procRoot))
{ }

bool LidState::isLidClosed() const
{
    const QDir lids(m_procRoot + QStringLiteral("/acpi/button/lid"));
    const QStringList names = lids.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    if (names.isEmpty())
        return false;
    QFile state(lids.filePath(names.first()) + QStringLiteral("/state"));
    if (!state.open(QIODevice::ReadOnly))
        return false;
    // The kernel writes "state:      closed" (or "open").
    const QByteArray line = state.readLine(256).trimmed();
    // In "state:      closed" the colon is at index 5 and the trimmed rest is "closed"; without a
    // colon the index is -1 and the lid counts as open.
    const qsizetype colon = line.indexOf(':');
    return colon >= 0 && line.mid(colon + 1).trimmed() == "closed";
}
