/*
 * Appends a string to a byte buffer as quoted JSON. The text is scanned once as UTF-8, and
 * unescaped runs are copied between the escapes.
 */
#include "core/JsonText.h"

namespace JsonText {

void appendString(QByteArray& out, const QString& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    const char* bytes = utf8.constData();
    out += '"';
    // Runs that need no escape go in whole.
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Bytes from 0x80 up pass unescaped, keeping multi-byte characters whole; a signed char
        // would make them negative and fail this test.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(bytes + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    out.append(bytes + plainFrom, utf8.size() - plainFrom);
    out += '"';
}

} // namespace JsonText
