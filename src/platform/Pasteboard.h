#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The desktop's clipboard (CLIPBOARD selection on X11). Used on the main thread only.
class Pasteboard : public QObject
{
    Q_OBJECT
public:
    // One format of the clipboard's content and its bytes.
    struct Format
    {
        QString mimeType;
        QByteArray data;
        bool operator==(const Format&) const = default;
    };
    using Contents = QList<Format>;

    // Password managers mark what they copy with this format holding "secret".
    static inline const QString concealedHintType = QStringLiteral("x-kde-passwordManagerHint");

    // A backup holds the content in memory until the restore, and each of its formats is read while
    // the main thread waits; a screenshot's PNG fits, an image several times its size does not.
    static constexpr qsizetype kBackupLimit = 32 * 1024 * 1024;
    // Reading a backup that keeps the main thread waiting longer than this in all (each read alone is
    // bounded by the toolkit's own time-out) is given up like one above kBackupLimit.
    static constexpr qint64 kBackupTimeLimitMs = 3000;

    static Pasteboard& shared();

    // Advances with every change of the clipboard's content. Our own writes advance it before they
    // return and count once, so a caller can compare it with the value taken right after its write.
    virtual qint64 changeCount() const = 0;
    // The plain text on the clipboard; absent when it holds none.
    virtual std::optional<QString> string() const = 0;
    // The bytes of one format; absent when the clipboard does not offer it.
    virtual std::optional<QByteArray> data(const QString& mimeType) const = 0;
    // Every format whose bytes could be read, in the clipboard's own order.
    virtual Contents contents() const = 0;
    // What setContents() needs to put the current content back later: the formats of contents(),
    // but an image only once (as PNG where offered), not again in each format its owner would convert
    // it to on request. Absent when that comes to more than kBackupLimit bytes, or its reading to more
    // than kBackupTimeLimitMs. This one reads contents(); a backend that can list the formats without
    // reading them reads only those kept.
    virtual std::optional<Contents> backup() const;
    // Replaces the content with `text` as plain text.
    virtual void setString(const QString& text) = 0;
    // Replaces the content with these formats; an empty list clears the clipboard.
    virtual void setContents(const Contents& contents) = 0;
    void clear() { setContents({}); }
    // How often other applications have fetched what our last write put there (a paste fetches it);
    // nullopt where the clipboard cannot tell.
    virtual std::optional<qint64> fetchesOfOurWrite() const { return std::nullopt; }

    // Whether a password manager marked the current content as a secret.
    bool holdsConcealedContent() const
    {
        const std::optional<QByteArray> hint = data(concealedHintType);
        return hint && hint->trimmed() == "secret";
    }

signals:
    // The content changed, by us or by another application; changeCount() has advanced.
    void changed();

protected:
    using QObject::QObject;

    // The formats of `offered` (in its order) that a backup reads.
    static QStringList formatsToBackUp(const QStringList& offered);
    // Those formats read one by one through `read` (nothing: that format is left out); absent once
    // their bytes pass kBackupLimit or the reading kBackupTimeLimitMs.
    static std::optional<Contents> readBackup(
        const QStringList& offered, const std::function<std::optional<QByteArray>(const QString&)>& read);
};
