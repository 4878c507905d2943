#include "support/XwdImage.h"

#include <QtEndian>

namespace XwdImage {

QImage read(const QByteArray& dump)
{
    const auto field = [&dump](int index) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(dump.constData()) + 4 * index);
    };
    if (dump.size() < 100)
        return {};
    const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                  bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    // The pixel size is the one the dump states: a line may hold more bytes than its pixels (a 24-bit
    // Xvfb screen dumps 3-byte pixels on lines of 4 bytes a pixel).
    const quint32 bytesPerPixel = bitsPerPixel / 8;
    const qint64 start = qint64(headerSize) + 12 * qint64(colours);
    if ((bytesPerPixel != 3 && bytesPerPixel != 4) || qint64(bytesPerPixel) * width > bytesPerLine
        || start + qint64(bytesPerLine) * height > dump.size())
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const uchar*>(dump.constData() + start + qint64(bytesPerLine) * y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x) {
            const uchar* pixel = line + bytesPerPixel * x;
            // Least significant byte first (blue) unless the server said otherwise.
            out[x] = byteOrder == 0
                ? qRgb(pixel[2], pixel[1], pixel[0])
                : qRgb(pixel[bytesPerPixel - 3], pixel[bytesPerPixel - 2], pixel[bytesPerPixel - 1]);
        }
    }
    return image;
}

} // namespace XwdImage
