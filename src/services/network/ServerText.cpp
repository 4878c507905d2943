#include "services/network/ServerText.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <utility>

namespace {

// Turns text into plain words as it arrives, a piece at a time, and stops taking more once it holds
// enough for an excerpt.
class PlainTextCollector
{
public:
    PlainTextCollector(qsizetype maxLength, bool readsMarkup)
        : m_maxLength(std::max<qsizetype>(maxLength, 0))
        , m_readsMarkup(readsMarkup)
    { }

    // Enough to know whether the text runs past the limit, and where its last character ends.
    bool isFull() const { return m_text.size() >= m_maxLength + 16; }

    void add(QStringView piece)
    {
        for (const QChar c : piece) {
            if (isFull())
                return;
            take(c);
        }
    }

    QString finish()
    {
        flushEntity();
        QString text = std::move(m_text);
        if (text.endsWith(u' '))
            text.chop(1);
        if (text.size() <= m_maxLength)
            return text;
        // Cut at the last character boundary within the limit: never inside a surrogate pair or
        // between a letter and its marks.
        QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
        boundaries.setPosition(m_maxLength);
        const qsizetype cut = boundaries.isAtBoundary() ? m_maxLength : boundaries.toPreviousBoundary();
        text.truncate(std::max<qsizetype>(cut, 0));
        if (text.endsWith(u' '))
            text.chop(1);
        return text + QChar(0x2026);
    }

private:
    enum class State
    {
        text,
        // Just after '<': a tag when a letter, '/', '!' or '?' follows.
        tagOpen,
        tag,
        comment,
        // Inside a script or style element, whose content is no text.
        rawContent
    };

    void take(QChar c)
    {
        switch (m_state) {
        case State::text:
            if (!m_readsMarkup) {
                appendCharacter(c);
            } else if (c == u'<') {
                flushEntity();
                m_state = State::tagOpen;
            } else if (c == u'&') {
                flushEntity();
                m_entity = QStringLiteral("&");
            } else if (!m_entity.isEmpty()) {
                m_entity += c;
                if (c == u';' || m_entity.size() > 10)
                    flushEntity();
            } else {
                appendCharacter(c);
            }
            return;
        case State::tagOpen:
            if (c.isLetter() || c == u'/' || c == u'!' || c == u'?') {
                m_tag = QString(c.toLower());
                m_tagLast = c;
                m_state = State::tag;
            } else {
                appendCharacter(u'<');
                m_state = State::text;
                take(c);
            }
            return;
        case State::tag:
            if (c == u'>') {
                endTag();
                return;
            }
            // Enough of the tag to know its name; the last character tells a self-closing tag.
            if (m_tag.size() < 16)
                m_tag += c.toLower();
            if (!c.isSpace())
                m_tagLast = c;
            if (m_tag == u"!--")
                m_state = State::comment;
            return;
        case State::comment:
            keepTail(c, 3);
            if (m_tail == u"-->") {
                m_tail.clear();
                appendSpace();
                m_state = State::text;
            }
            return;
        case State::rawContent:
            keepTail(c.toLower(), m_rawEnd.size());
            if (m_tail == m_rawEnd) {
                m_tail.clear();
                m_state = State::tag;
                m_tag = m_rawEnd.mid(1);
            }
            return;
        }
    }

    // The last `length` characters seen, to find the end of a comment or of a script.
    void keepTail(QChar c, qsizetype length)
    {
        m_tail.append(c);
        if (m_tail.size() > length)
            m_tail.remove(0, m_tail.size() - length);
    }

    // A tag separates words; a script or style element's content is skipped up to its end tag.
    void endTag()
    {
        qsizetype length = 0;
        while (length < m_tag.size() && m_tag.at(length) != u'/' && !m_tag.at(length).isSpace())
            ++length;
        const QStringView name = QStringView(m_tag).first(length);
        const bool selfClosing = m_tagLast == u'/';
        appendSpace();
        if (!selfClosing && (name == u"script" || name == u"style")) {
            m_rawEnd = QStringLiteral("</") + name.toString();
            m_tail.clear();
            m_state = State::rawContent;
            return;
        }
        m_state = State::text;
    }

    // Any white space or control character is one space; none at the start. The controls that
    // embed, override or isolate a direction go: left open, they would reorder the words of the
    // message that follow the excerpt.
    void appendCharacter(QChar c)
    {
        if ((c >= u'\u202A' && c <= u'\u202E') || (c >= u'\u2066' && c <= u'\u2069'))
            return;
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            appendSpace();
            return;
        }
        m_text += c;
    }

    void appendSpace()
    {
        if (!m_text.isEmpty() && !m_text.endsWith(u' '))
            m_text += u' ';
    }

    // A character reference becomes its character; an unknown one stays as it was written.
    void flushEntity()
    {
        if (m_entity.isEmpty())
            return;
        const QString entity = std::exchange(m_entity, QString());
        static const std::pair<const char16_t*, char16_t> named[] = { { u"&amp;", u'&' }, { u"&lt;", u'<' },
            { u"&gt;", u'>' }, { u"&quot;", u'"' }, { u"&apos;", u'\'' }, { u"&nbsp;", u' ' } };
        for (const auto& [name, character] : named) {
            if (entity == QStringView(name)) {
                appendCharacter(QChar(character));
                return;
            }
        }
        if (entity.startsWith(u"&#") && entity.endsWith(u';')) {
            const QStringView digits = QStringView(entity).sliced(2).chopped(1);
            bool ok = false;
            const uint code = digits.startsWith(u'x', Qt::CaseInsensitive) ? digits.sliced(1).toUInt(&ok, 16)
                                                                           : digits.toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t point = code;
                for (const QChar c : QString::fromUcs4(&point, 1))
                    appendCharacter(c);
                return;
            }
        }
        for (const QChar c : entity)
            appendCharacter(c);
    }

    qsizetype m_maxLength;
    bool m_readsMarkup;
    State m_state = State::text;
    QString m_text;
    QString m_tag;
    QChar m_tagLast;
    QString m_tail;
    QString m_rawEnd;
    QString m_entity;
};

} // namespace

namespace ServerText {

QString excerpt(QStringView text, qsizetype maxLength)
{
    PlainTextCollector collector(maxLength, true);
    collector.add(text);
    return collector.finish();
}

QString excerpt(const QByteArray& body, qsizetype maxLength)
{
    // Decoded a slice at a time: a page of megabytes is read only until the excerpt is full.
    constexpr qsizetype kSlice = 16 * 1024;
    QStringDecoder decoder(QStringDecoder::Utf8);
    PlainTextCollector collector(maxLength, true);
    for (qsizetype at = 0; at < body.size() && !collector.isFull(); at += kSlice) {
        const QString piece = decoder.decode(QByteArrayView(body).sliced(at, std::min(kSlice, body.size() - at)));
        collector.add(piece);
    }
    return collector.finish();
}

QString plainExcerpt(QStringView text, qsizetype maxLength)
{
    PlainTextCollector collector(maxLength, false);
    collector.add(text);
    return collector.finish();
}

} // namespace ServerText
