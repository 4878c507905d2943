/*
 * Encodes bytes with libqrencode and paints the resulting grid of modules as square pixel blocks
 * on a white image, with the quiet zone left unpainted.
 */
#include "ui/main/share/QrCode.h"

#include <memory>
#include <qrencode.h>

QImage QrCode::image(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    // Version 0 lets the library pick the smallest code that fits; the deleter frees it on each
    // return below.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width;
    // A 25-module code gives (25 + 2 * 2) * 6 = 174 pixels a side.
    const int side = (modules + 2 * kQuietZone) * kScale;
    QImage image(side, side, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int row = 0; row < modules; ++row) {
        for (int column = 0; column < modules; ++column) {
            // The lowest bit of each module's byte says it is dark.
            if (!(code->data[row * modules + column] & 1))
                continue;
            const int x0 = (column + kQuietZone) * kScale;
            const int y0 = (row + kQuietZone) * kScale;
            for (int y = y0; y < y0 + kScale; ++y) {
                // RGB32 stores one 32-bit value per pixel, which is what makes this cast valid.
                QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                std::fill(line + x0, line + x0 + kScale, black);
            }
        }
    }
    return image;
}
