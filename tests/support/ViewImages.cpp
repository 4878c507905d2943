/*
 * Writes test images to disk as PNG files and tells a flat image from a drawn one by comparing
 * pixels.
 */
#include "support/ViewImages.h"

#include <QDir>

namespace ViewImages {

QString keep(const QImage& image, const QString& name)
{
    QString folder = qEnvironmentVariable("SAYLOREN_TEST_ARTIFACTS");
    // A variable that is set but empty counts as unset.
    if (folder.isEmpty())
        folder = QStringLiteral(SAYLOREN_TEST_HELPER_DIR "/../artifacts");
    if (!QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).absoluteFilePath(name + QStringLiteral(".png"));
    return image.save(path, "PNG") ? path : QString();
}

bool isBlank(const QImage& image)
{
    // pixel(0, 0) below needs at least one pixel.
    if (image.isNull())
        return true;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // Alpha counts too: two pixels differing only in opacity make the image not blank.
            if (line[x] != first)
                return false;
        }
    }
    return true;
}

} // namespace ViewImages
