#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The lines `text` takes at `width` pixels in `font`: wrapped at words, or anywhere in a word longer
// than the line, and kept to `maximumLines` (0: as many as it takes), the last one cut with an
// ellipsis when more follows. Line breaks in the text start new lines; nothing is read as markup.
QStringList wrappedTextLines(const QString& text, const QFont& font, int width, int maximumLines);

// How many lines wrappedTextLines() gives, measured without laying the text out where one line holds
// it or it surely fills them all: a list of thousands of rows asks this of each.
int wrappedTextLineCount(const QString& text, const QFont& font, int width, int maximumLines);
