#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The lines `text` takes at `width` pixels in `font`: wrapped at words, or anywhere in a word longer
// than the line, and kept to `maximumLines` (0: as many as it takes), the last one cut with an
// ellipsis when more follows. Line breaks in the text start new lines; nothing is read as markup.
QStringList wrappedTextLines(const QString& text, const QFont& font, int width, int maximumLines);

// The advances of the printable ASCII characters in one font, for measuring plain text without
// shaping it: a list of thousands of rows measures each.
class AsciiAdvances
{
public:
    explicit AsciiAdvances(const QFont& font);
    // The sum of the characters' advances when every one is printable ASCII; none otherwise.
    std::optional<qreal> width(const QString& text) const;

private:
    std::array<qreal, 95> m_advances {};
};

// How many lines wrappedTextLines() gives, measured without laying the text out where one line holds
// it or it surely fills them all. `advances`, of `font`, spares shaping a plain ASCII text to find so.
int wrappedTextLineCount(
    const QString& text, const QFont& font, int width, int maximumLines, const AsciiAdvances* advances = nullptr);
