#pragma once

#include <QImage>
#include <QString>

// Images of views kept for people to look at after a run, under tests/artifacts of the build folder
// (or the folder SAYLOREN_TEST_ARTIFACTS names).
namespace ViewImages {
// Saves `image` as <name>.png and returns the file's path; empty when it could not be written.
QString keep(const QImage& image, const QString& name);
// True when every pixel is the same: nothing was drawn, or only a flat fill.
bool isBlank(const QImage& image);
} // namespace ViewImages
