/*
 * Removes model tags and bracketed sound labels from recognized text and returns them beside the
 * cleaned text.
 */
#include "services/recognition/SenseVoiceEngine.h"

#include "platform/SystemLog.h"

#include <QRegularExpression>

SenseVoiceEngine::StrippedText SenseVoiceEngine::stripModelTags(const QString& text)
{
    static const QRegularExpression tags(
        QStringLiteral("<\\|[^|]+\\|>|\\[(?:BGM|Laughter|Applause|Cough|Music|Speech|Noise)\\]"),
        QRegularExpression::CaseInsensitiveOption);
    if (!tags.isValid())
        return { text.trimmed(), {} };
    StrippedText stripped;
    QString spaced;
    qsizetype last = 0;
    for (QRegularExpressionMatchIterator it = tags.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        stripped.removedTags << match.captured(0);
        spaced += QStringView(text).mid(last, match.capturedStart(0) - last);
        // A space replaces each tag so that neighbouring words do not merge, and simplified()
        // later collapses the extras: "hello<|en|>[BGM]world" becomes "hello world".
        spaced += QLatin1Char(' ');
        last = match.capturedEnd(0);
    }
    // The text after the last tag, or the whole input when nothing matched.
    spaced += QStringView(text).mid(last);
    stripped.text = spaced.simplified();
    if (!stripped.removedTags.isEmpty())
        qCDebug(senseVoiceLog).noquote() << "SenseVoice removed tags:"
                                         << stripped.removedTags.join(QStringLiteral(", "));
    return stripped;
}
