#pragma once

#include "services/settings/SettingsTypes.h"
#include "services/text/ClipboardHistoryManager.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

// What the card's Recent tab shows, apart from its widgets: which clips match the search, the texts
// of a clip's source line, the footer and the empty state, and how tall the list may grow.
namespace MenuCardRecent {

using Entry = ClipboardHistoryManager::Entry;

// The text searched for: the search field's text without white space or line breaks at its ends.
QString query(const QString& searchText);
// Whether a search counts as active for the footer and the empty state: the field's text without
// spaces and tabs at its ends (line breaks kept) is not empty.
bool isSearchActive(const QString& searchText);
// `text` with case and diacritics folded away, so a plain substring search of two folded texts
// ignores both (ÉCOLE finds ecole).
QString folded(const QString& text);

// "Just now", "5m ago", "3h ago", "2d ago"; a date in the future or an invalid one is "Just now".
QString relativeAge(const QDateTime& date, const QDateTime& now);
// "Dictation · 5m ago" or "Copied · Just now".
QString sourceText(const Entry& entry, const QDateTime& now);
QString sourceSymbol(Entry::Source source);
// "3 of 12 clips" under an active search, else "12 recent clips" ("1 recent clip").
QString footerText(int matching, int total, const QString& searchText);

struct EmptyState
{
    QString symbol;
    QString title;
    QString message;
};
// `shortcut` is the dictation shortcut's display text; the message tells how to dictate with it in
// the recording mode in force.
EmptyState emptyState(bool searchActive, RecordingMode mode, const QString& shortcut);

// The room the card's other parts and the menu's items under it keep on the screen.
constexpr int kScreenReserve = 420;
// However small the screen, a few clips stay in sight.
constexpr int kMinimumListHeight = 160;
// The tallest the list of clips grows on a screen of `availableHeight` before it scrolls.
int listHeightCap(int availableHeight);

} // namespace MenuCardRecent

// Finds the clips whose text contains the search. A clip's text never changes under its id, so its
// folded form is made once and kept until the clip leaves the history: a keystroke then folds only
// the search.
class RecentClipSearch
{
public:
    // Indexes into `entries` of the clips that match `searchText`, in their order; all of them when
    // the query is empty.
    QList<int> matching(const QList<MenuCardRecent::Entry>& entries, const QString& searchText);
    // Keeps the folded texts of exactly these clips: new ones are folded now, when the history
    // changes, rather than at the next keystroke; those of clips gone are dropped.
    void update(const QList<MenuCardRecent::Entry>& entries);

    qsizetype cachedCount() const { return m_folded.size(); }

private:
    const QString& foldedText(const MenuCardRecent::Entry& entry);

    QHash<QUuid, QString> m_folded;
};
