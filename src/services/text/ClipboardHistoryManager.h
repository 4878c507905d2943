#pragma once

#include "core/Clock.h"
#include "core/SharedInstance.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

class Pasteboard;
class Workspace;

// A short in-memory list of the texts that passed through the clipboard: copies made in other
// applications and texts this program put there itself. Nothing is stored; the list starts empty
// at every launch. Main thread only.
class ClipboardHistoryManager : public QObject, public SharedInstance<ClipboardHistoryManager>
{
    Q_OBJECT
public:
    struct Entry
    {
        enum class Source
        {
            clipboard,
            dictation,
        };

        QUuid id;
        QString text;
        QDateTime date;
        Source source = Source::clipboard;

        bool operator==(const Entry&) const = default;
    };

    static constexpr Clock::Milliseconds kPollIntervalMs = 1000;
    // In user-perceived characters; a text of exactly this length is still kept.
    static constexpr int kMaximumTextLength = 20000;
    static constexpr int kMaximumEntries = 100;

    // Whatever the clipboard holds now is never recorded.
    ClipboardHistoryManager(Pasteboard& pasteboard, Workspace& workspace, Clock& clock, QObject* parent = nullptr);
    ~ClipboardHistoryManager() override;

    // Newest first.
    const QList<Entry>& entries() const { return m_entries; }

    // The clipboard change last handled. A caller that writes the clipboard and adds the text itself
    // sets it to the clipboard's count after its write, so the change is not recorded again.
    qint64 lastChangeCount() const { return m_lastChangeCount; }
    void setLastChangeCount(qint64 changeCount) { m_lastChangeCount = changeCount; }

    // Follows the clipboard from now on: each change is handled as soon as the clipboard reports it,
    // and a poll every second catches one whose report never came. A second call does nothing.
    void startMonitoring();
    // Puts `text` (trimmed) at the top as a new entry and returns that entry's id; nothing when the
    // text is empty or too long to keep.
    std::optional<QUuid> addEntry(const QString& text, Entry::Source source);
    // Our own copy: puts `text` on the clipboard and at the top of the history, and takes the
    // clipboard's change as seen, so the poll does not record it a second time. The new entry's id;
    // nothing when the history refuses the text, which is on the clipboard all the same.
    std::optional<QUuid> copy(const QString& text, Entry::Source source);
    // Records the clipboard's text when it changed since the last look, unless the copy must stay
    // private: a password manager's secret, a password manager in front, or no known application
    // in front.
    void checkPasteboard();

    // Password managers, by bundle identifier (Linux ones through Workspace's aliases).
    static const QSet<QString>& ignoredBundleIdentifiers();

signals:
    void entriesChanged();

private:
    bool frontApplicationAllowsRecording() const;

    Pasteboard& m_pasteboard;
    Workspace& m_workspace;
    Clock& m_clock;
    QList<Entry> m_entries;
    // The entries' texts in composed form, in the same order.
    QStringList m_comparableTexts;
    qint64 m_lastChangeCount;
    TimerHandle m_pollTimer;
};
