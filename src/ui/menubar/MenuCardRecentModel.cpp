/*
 * Works out what the Recent tab shows from the clips, the search text and the time. The free
 * functions keep no state; RecentClipSearch does, as a cache of folded texts by clip id. The tab
 * calls update() when the history changes and matching() when it filters. A clip that update() has
 * not seen is folded on demand, so skipping it costs time but does not change the result.
 */
#include "ui/menubar/MenuCardRecentModel.h"

#include "ui/common/ShortcutInstructions.h"

#include <QSet>
#include <cmath>

namespace MenuCardRecent {

QString query(const QString& searchText)
{
    return searchText.trimmed();
}

// Not the same test as an empty query(): a lone line break is active here, yet its query is empty
// and matches every clip, so the footer reads "12 of 12 clips".
bool isSearchActive(const QString& searchText)
{
    const auto isSpaceOrTab = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = searchText.size();
    while (begin < end && isSpaceOrTab(searchText.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(searchText.at(end - 1)))
        --end;
    return end > begin;
}

QString folded(const QString& text)
{
    // Decomposing splits É into E and a combining accent, so the loop can drop the accent and keep
    // the letter.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed.at(i);
        // An ASCII character never carries or is a mark: the common case stays cheap.
        if (c.unicode() < 0x80) {
            result.append(c);
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < decomposed.size() && decomposed.at(i + 1).isLowSurrogate()) {
            const char32_t codePoint = QChar::surrogateToUcs4(c, decomposed.at(i + 1));
            // The category of a character beyond 16 bits can be read only from the joined code
            // point. A surrogate without its partner goes to the check below and is kept.
            if (QChar::category(codePoint) != QChar::Mark_NonSpacing)
                result.append(c).append(decomposed.at(i + 1));
            ++i;
            continue;
        }
        if (c.category() != QChar::Mark_NonSpacing)
            result.append(c);
    }
    return result.toCaseFolded();
}

QString relativeAge(const QDateTime& date, const QDateTime& now)
{
    qint64 seconds = 0;
    // Division rounds down: 119 seconds give "1m ago", 90000 give "1d ago".
    if (date.isValid() && now.isValid())
        seconds = qMax<qint64>(0, date.msecsTo(now) / 1000);
    if (seconds < 60)
        return QStringLiteral("Just now");
    if (seconds < 3600)
        return QStringLiteral("%1m ago").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1h ago").arg(seconds / 3600);
    return QStringLiteral("%1d ago").arg(seconds / 86400);
}

QString sourceText(const Entry& entry, const QDateTime& now)
{
    const QString word
        = entry.source == Entry::Source::dictation ? QStringLiteral("Dictation") : QStringLiteral("Copied");
    return word + QStringLiteral(" \u00b7 ") + relativeAge(entry.date, now);
}

QString sourceSymbol(Entry::Source source)
{
    return source == Entry::Source::dictation ? QStringLiteral("waveform") : QStringLiteral("doc.on.clipboard");
}

QString footerText(int matching, int total, const QString& searchText)
{
    if (isSearchActive(searchText))
        return QStringLiteral("%1 of %2 clips").arg(matching).arg(total);
    return QStringLiteral("%1 recent clip%2").arg(total).arg(total == 1 ? QString() : QStringLiteral("s"));
}

EmptyState emptyState(bool searchActive, RecordingMode mode, const QString& shortcut)
{
    // Tested first, so a search in an empty history also says that no clips match.
    if (searchActive)
        return { QStringLiteral("magnifyingglass"), QStringLiteral("No clips match"),
            QStringLiteral("Nothing in your recent clips contains that text.") };
    // The shortcut manager names the lone modifier key "Alt"; it is also the key the app starts with.
    const QString key = shortcut.isEmpty() ? QStringLiteral("Alt") : shortcut;
    QString howTo = mode == RecordingMode::toggle ? ShortcutInstructions::pressToStartAndStop(key)
                                                  : QStringLiteral("Hold %1 anywhere to dictate").arg(key);
    // The instruction goes on after a dash, in the middle of the sentence.
    howTo[0] = howTo[0].toLower();
    return { QStringLiteral("doc.on.clipboard"), QStringLiteral("No recent clips yet"),
        QStringLiteral("Copies and dictations you take appear here \u2014 ") + howTo + u'.' };
}

int listHeightCap(int availableHeight)
{
    // A height of 1000 gives 580. From 580 downwards the floor of 160 holds, also for a height of
    // 0.
    return qMax(kMinimumListHeight, availableHeight - kScreenReserve);
}

} // namespace MenuCardRecent

QList<int> RecentClipSearch::matching(const QList<MenuCardRecent::Entry>& entries, const QString& searchText)
{
    QList<int> result;
    result.reserve(entries.size());
    const QString query = MenuCardRecent::query(searchText);
    if (query.isEmpty()) {
        for (int i = 0; i < entries.size(); ++i)
            result << i;
        return result;
    }
    // Folded the same way as the clips' texts; otherwise a capital or an accent in the search
    // would find nothing.
    const QString needle = MenuCardRecent::folded(query);
    for (int i = 0; i < entries.size(); ++i) {
        if (foldedText(entries.at(i)).contains(needle))
            result << i;
    }
    return result;
}

void RecentClipSearch::update(const QList<MenuCardRecent::Entry>& entries)
{
    QSet<QUuid> kept;
    for (const MenuCardRecent::Entry& entry : entries) {
        kept.insert(entry.id);
        foldedText(entry);
    }
    // Runs after the loop, when the set of ids to keep is complete.
    m_folded.removeIf([&kept](const QHash<QUuid, QString>::iterator it) { return !kept.contains(it.key()); });
}

// The reference points into the hash, so use it before the next insertion or removal.
const QString& RecentClipSearch::foldedText(const MenuCardRecent::Entry& entry)
{
    auto it = m_folded.find(entry.id);
    if (it == m_folded.end())
        it = m_folded.insert(entry.id, MenuCardRecent::folded(entry.text));
    return *it;
}
