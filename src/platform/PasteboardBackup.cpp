// The backup rule of every clipboard backend: what a restore after our paste needs, and its bound.

#include "platform/Pasteboard.h"

#include <QElapsedTimer>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QSet>

namespace {

const QString kPngType = QStringLiteral("image/png");

// The formats an owner converts one image into when asked: every format Qt can write (a Qt owner
// offers each of them), those GDK can save (a GTK owner offers each under every name GDK gives it:
// image/x-MS-bmp, image/x-ico, ...), the X server's pixmap targets, and Qt's own name for a decoded
// image. A vector image (SVG) is not among them.
bool isImageConversion(const QString& format)
{
    static const QSet<QString> conversions = [] {
        QSet<QString> names { QStringLiteral("application/x-qt-image"), QStringLiteral("BITMAP"),
            QStringLiteral("PIXMAP"), QStringLiteral("image/tiff"), QStringLiteral("image/x-win-bitmap") };
        for (const QByteArray& type : QImageWriter::supportedMimeTypes())
            names.insert(QString::fromLatin1(type));
        for (const QByteArray& suffix : QImageWriter::supportedImageFormats())
            names.insert(QStringLiteral("image/") + QString::fromLatin1(suffix).toLower());
        return names;
    }();
    if (conversions.contains(format))
        return true;
    // An alias names the same conversion (image/x-bmp is image/bmp).
    const QMimeType type = QMimeDatabase().mimeTypeForName(format);
    return type.isValid() && conversions.contains(type.name());
}

} // namespace

QStringList Pasteboard::formatsToBackUp(const QStringList& offered)
{
    // One image is all a restore needs: PNG where offered (lossless and compact), else the owner's first.
    QString image;
    if (offered.contains(kPngType)) {
        image = kPngType;
    } else {
        for (const QString& format : offered) {
            if (format.startsWith(QLatin1String("image/")) && isImageConversion(format)) {
                image = format;
                break;
            }
        }
    }
    QStringList kept;
    for (const QString& format : offered) {
        if (format == image || !isImageConversion(format))
            kept << format;
    }
    return kept;
}

std::optional<Pasteboard::Contents> Pasteboard::readBackup(
    const QStringList& offered, const std::function<std::optional<QByteArray>(const QString&)>& read)
{
    Contents backup;
    qsizetype total = 0;
    QElapsedTimer reading;
    reading.start();
    for (const QString& format : formatsToBackUp(offered)) {
        if (reading.elapsed() > kBackupTimeLimitMs)
            return std::nullopt;
        const std::optional<QByteArray> bytes = read(format);
        if (!bytes)
            continue;
        total += bytes->size();
        if (total > kBackupLimit)
            return std::nullopt;
        backup.append({ format, *bytes });
    }
    return backup;
}

std::optional<Pasteboard::Contents> Pasteboard::backup() const
{
    const Contents all = contents();
    QStringList offered;
    for (const Format& format : all)
        offered << format.mimeType;
    return readBackup(offered, [&all](const QString& type) -> std::optional<QByteArray> {
        for (const Format& format : all) {
            if (format.mimeType == type)
                return format.data;
        }
        return std::nullopt;
    });
}
