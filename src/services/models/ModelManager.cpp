/*
 * Puts model errors and download figures into words for the user. The text methods without
 * arguments read the manager's current figures and pass them to the overloads that do the
 * formatting; those need no manager object, so ModelDownloads can use one for its progress note.
 */
#include "services/models/ModelManager.h"

#include "core/ByteCountText.h"

#include <cmath>

namespace {

constexpr qint64 kBytesPerMB = 1024 * 1024;

} // namespace

QString ModelManager::ModelError::description() const
{
    switch (kind) {
    case Case::insufficientStorage:
        // Whole-number division drops the remainder: 1,536,870,912 bytes read as 1465 MB.
        return QStringLiteral("Not enough disk space to download this model (needs %1 MB, %2 MB available). Free up "
                              "space and try again.")
            .arg(required / kBytesPerMB)
            .arg(available / kBytesPerMB);
    case Case::downloadFailed:
        return QStringLiteral("The model download could not be completed. Please check your connection and try again.");
    case Case::installationFailed:
        return QStringLiteral(
            "The model download finished, but its files were incomplete or corrupted. Please retry the download.");
    case Case::modelNotFound:
        return QStringLiteral("The selected model files could not be found. Please download the model again.");
    case Case::invalidModel:
        return QStringLiteral("This model is not supported or its files are incomplete.");
    }
    return {};
}

QString ModelManager::downloadSpeedText() const
{
    return downloadSpeedText(downloadSpeedBytesPerSecond());
}

QString ModelManager::downloadSpeedText(double speed)
{
    // Written as a negation so that NaN, which fails every such comparison, gives no text, just
    // like zero and negative speeds.
    if (!(speed > 0))
        return {};
    // The cap stays under the qint64 limit of about 9.22e18, since casting a larger double, or
    // infinity, is undefined.
    const qint64 whole = speed < 1 ? 0 : static_cast<qint64>(std::min(speed, 9.0e18));
    return fileByteCountText(whole) + QStringLiteral("/s");
}

QString ModelManager::downloadStatusText() const
{
    return downloadStatusText(downloadBytesCompleted(), downloadBytesTotal(), downloadSpeedBytesPerSecond());
}

QString ModelManager::downloadStatusText(qint64 bytesCompleted, qint64 bytesTotal, double bytesPerSecond)
{
    // Negative completed bytes show as 0, and a total below 1 shows as 1.
    QString text = fileByteCountText(std::max<qint64>(bytesCompleted, 0)) + QStringLiteral(" of ")
        + fileByteCountText(std::max<qint64>(bytesTotal, 1));
    const QString speed = downloadSpeedText(bytesPerSecond);
    if (!speed.isEmpty())
        text += QStringLiteral(" · ") + speed;
    return text;
}
