#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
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
};
