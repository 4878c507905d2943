#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// What a server sent, as it may appear in an error message. A failing server often answers with a
// whole web page (a gateway's 502 page runs to megabytes); shown and logged as it is, it would fill
// the notice and the error log.
namespace ServerText {

// The most characters of a server's text an error message carries, the ellipsis not counted.
inline constexpr qsizetype maxExcerptLength = 300;

// A short plain-text excerpt: markup and its scripts, styles and comments removed, the common
// entities read, control characters and runs of white space turned into one space, the controls that
// override the direction of text dropped, and the result
// cut at a character boundary to `maxLength` with an ellipsis. The body is read as UTF-8 only as far
// as the excerpt needs.
QString excerpt(const QByteArray& body, qsizetype maxLength = maxExcerptLength);
QString excerpt(QStringView text, qsizetype maxLength = maxExcerptLength);
// The same for text that is no markup, such as a tool's error output: `<model>` in a usage line is
// kept as written.
QString plainExcerpt(QStringView text, qsizetype maxLength = maxExcerptLength);

} // namespace ServerText
