#pragma once

#include <QByteArray>
#include <QImage>

// Screens dumped with xwd, for tests that look at what a real X server shows.
namespace XwdImage {
// The pixels of an xwd dump of a true-colour screen (three or four bytes a pixel), as an image; a
// null image for anything else.
QImage read(const QByteArray& dump);
} // namespace XwdImage
