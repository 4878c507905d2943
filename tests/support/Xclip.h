#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// A report that Qt would repeat arrives within a few event-loop turns; this only gives it the chance.
void letLateReportsArrive();

// xclip plays another application on the display. A copying xclip stays alive serving the clipboard
// until another owner takes it, so every one started here is killed when this goes.
class Xclip
{
public:
    Xclip() = default;
    ~Xclip();
    Xclip(const Xclip&) = delete;
    Xclip& operator=(const Xclip&) = delete;

    // Puts `bytes` on the clipboard as the one format `target`, and returns once xclip serves them
    // (a failed assertion when xclip is missing or never serves them).
    void copy(const QByteArray& bytes, const QString& target = QStringLiteral("UTF8_STRING"));

    // What another application reads for `target`; absent when the clipboard does not offer it.
    // The event loop runs meanwhile, because our own process may be the owner that must answer.
    static std::optional<QByteArray> read(const QString& target = QStringLiteral("UTF8_STRING"));
    static QStringList targets();

    // The last owner started stops answering, as a hung application would; it still holds the clipboard.
    void stopLastOwner();
    void resumeLastOwner();

private:
    std::vector<std::unique_ptr<QProcess>> m_owners;
};
