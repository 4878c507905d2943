#include "services/text/ClipboardHistoryManager.h"

#include "core/TextMetrics.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

namespace {

bool exceedsClipboardHistoryLimit(const QString& text)
{
    // A text cannot hold more characters than UTF-16 units, so most texts need no counting.
    if (text.size() <= ClipboardHistoryManager::kMaximumTextLength)
        return false;
    return TextMetrics::graphemeCount(text) > ClipboardHistoryManager::kMaximumTextLength;
}

} // namespace

ClipboardHistoryManager::ClipboardHistoryManager(
    Pasteboard& pasteboard, Workspace& workspace, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_workspace(workspace)
    , m_clock(clock)
    , m_lastChangeCount(pasteboard.changeCount())
{ }

ClipboardHistoryManager::~ClipboardHistoryManager()
{
    m_pollTimer.cancel();
}

const QSet<QString>& ClipboardHistoryManager::ignoredBundleIdentifiers()
{
    static const QSet<QString> identifiers {
        QStringLiteral("com.1password.1password"),
        QStringLiteral("com.agilebits.onepassword7"),
        QStringLiteral("com.bitwarden.desktop"),
        QStringLiteral("com.dashlane.dashlane"),
        QStringLiteral("in.sinew.Enpass-Desktop"),
        QStringLiteral("com.lastpass.LastPass"),
        QStringLiteral("com.apple.Passwords"),
        QStringLiteral("com.apple.keychainaccess"),
        // Password managers of the Linux desktop that have no counterpart above.
        QStringLiteral("org.keepassxc.keepassxc"),
        QStringLiteral("org.gnome.World.Secrets"),
    };
    return identifiers;
}

void ClipboardHistoryManager::startMonitoring()
{
    if (m_pollTimer.isActive())
        return;
    // Queued, so a caller that writes the clipboard, adds the text itself and sets lastChangeCount
    // finishes first; the check still runs before the user can bring another application forward.
    connect(&m_pasteboard, &Pasteboard::changed, this, &ClipboardHistoryManager::checkPasteboard, Qt::QueuedConnection);
    m_pollTimer = m_clock.callEvery(kPollIntervalMs, this, [this] { checkPasteboard(); });
}

bool ClipboardHistoryManager::frontApplicationAllowsRecording() const
{
    const std::optional<RunningApplication> front = m_workspace.frontmostApplication();
    // Without knowing who is in front, the copy may well come from a password manager.
    if (!front || !front->bundleIdentifier)
        return false;
    return !ignoredBundleIdentifiers().contains(*front->bundleIdentifier);
}

void ClipboardHistoryManager::checkPasteboard()
{
    const qint64 changeCount = m_pasteboard.changeCount();
    if (changeCount == m_lastChangeCount)
        return;
    m_lastChangeCount = changeCount;

    if (!frontApplicationAllowsRecording() || m_pasteboard.holdsConcealedContent())
        return;
    if (const std::optional<QString> text = m_pasteboard.string())
        addEntry(*text, Entry::Source::clipboard);
}

std::optional<QUuid> ClipboardHistoryManager::copy(const QString& text, Entry::Source source)
{
    m_pasteboard.setString(text);
    const std::optional<QUuid> id = addEntry(text, source);
    m_lastChangeCount = m_pasteboard.changeCount();
    return id;
}

std::optional<QUuid> ClipboardHistoryManager::addEntry(const QString& text, Entry::Source source)
{
    const QString trimmed = TextMetrics::trimmed(text);
    if (trimmed.isEmpty() || exceedsClipboardHistoryLimit(trimmed))
        return std::nullopt;

    // The same text may arrive composed or decomposed (é as one code point or as e and an accent).
    // Each entry's composed form is kept beside it, so an addition normalizes one text, not all.
    const QString comparable = trimmed.normalized(QString::NormalizationForm_C);
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (m_comparableTexts.at(i) == comparable) {
            m_entries.removeAt(i);
            m_comparableTexts.removeAt(i);
        }
    }
    const QUuid id = QUuid::createUuid();
    m_entries.prepend({ id, trimmed, m_clock.now(), source });
    m_comparableTexts.prepend(comparable);
    if (m_entries.size() > kMaximumEntries) {
        m_entries.resize(kMaximumEntries);
        m_comparableTexts.resize(kMaximumEntries);
    }
    emit entriesChanged();
    return id;
}
