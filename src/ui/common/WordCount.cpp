#include "ui/common/WordCount.h"

#include "core/TextMetrics.h"

int wordCount(const QString& text)
{
    return TextMetrics::whitespaceWordCount(text);
}
