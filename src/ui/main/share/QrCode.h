#pragma once

#include <QByteArray>
#include <QImage>

namespace QrCode {

// Pixels per module of the generated image.
constexpr int kScale = 6;
// White modules around the code, so a reader finds its edge on any background.
constexpr int kQuietZone = 2;

// `data` as a QR code at error-correction level M, black on white, kScale pixels per module; a null
// image when no code can hold it.
QImage image(const QByteArray& data);

} // namespace QrCode
