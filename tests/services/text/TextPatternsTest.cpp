#include "services/text/TextPatterns.h"

#include "core/TextMetrics.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(TextPatternsTest, UnspacedClassAgreesWithTheScriptRule)
{
    // A letter the expression lets through unchecked, or one it checks in vain, would bend the rule.
    const QRegularExpression unspaced(
        TextPatterns::unspacedLetterClass, QRegularExpression::UseUnicodePropertiesOption);
    ASSERT_TRUE(unspaced.isValid());
    const char32_t samples[] = { U'a', U'é', U'1', U'_', U' ', U'.', U'東', U'々', U'に', U'カ', U'ー', U'ｰ', U'ｶ',
        U'ส', U'ກ', U'ក', U'က', U'한', U'ع', U'क', U'。', U'，', U'Ａ', U'\U00020B9F' };
    for (const char32_t c : samples) {
        const QString text = QString::fromUcs4(&c, 1);
        EXPECT_EQ(unspaced.match(text).hasMatch(), TextMetrics::isWrittenWithoutSpaces(c)) << text.toStdString();
    }
}

TEST(TextPatternsTest, FindsWholeWordsInEveryScript)
{
    struct Case
    {
        QString phrase;
        QString text;
        std::optional<std::pair<qsizetype, qsizetype>> found;
    };
    const QList<Case> cases {
        { "summarize", "please summarize it", std::pair { 7, 9 } },
        { "summarize", "summarized", std::nullopt },
        { "总结", "帮我总结一下", std::pair { 2, 2 } },
        { "总结", "总结", std::pair { 0, 2 } },
        // A rejected first place does not hide a later whole word.
        { "カタ", "カタカナ カタ", std::pair { 5, 2 } },
        // A space or punctuation ends a word whatever the segmentation says next to it (with Thai it
        // puts the end of a word after the space that follows it).
        { "สรุป", "ช่วย สรุป ข้อความ", std::pair { 5, 4 } },
        { "สรุป", "สรุป, ok", std::pair { 0, 4 } },
        // A letter outside the basic plane counts as one letter.
        { "𠮟", "𠮟る", std::pair { 0, 2 } },
        { " ", "a b", std::nullopt },
        // Broken UTF-16 (a lone surrogate) matches nothing rather than being read past its end.
        { "a", QStringLiteral("a ") + QChar(0xD800), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextPatterns::findWholeWord(c.text, c.phrase, false), c.found) << c.text.toStdString();
}

} // namespace
