#pragma once

#include "services/memory/SaylorenMemoryManager.h"

#include <QHash>
#include <QStringList>
#include <QStringView>
#include <QUuid>
#include <string_view>
#include <unordered_map>
#include <vector>

// Computes the profile of a memory. Every dictation recomputes it over all entries, so what each
// entry's text gives (its word count and topic words) is kept between builds and only new or changed
// texts are read again; the result is the same as a build from scratch.
//
// Words are the pieces between spaces (U+0020) only; a topic is a lower-cased word of three or more
// characters that is no stop word, punctuation included.
class SaylorenProfileBuilder
{
public:
    SaylorenProfileBuilder() = default;
    // The table's keys point into the strings of this one.
    SaylorenProfileBuilder(const SaylorenProfileBuilder&) = delete;
    SaylorenProfileBuilder& operator=(const SaylorenProfileBuilder&) = delete;

    SaylorenProfile build(const QList<SaylorenMemoryEntry>& entries, const QDateTime& now);

    static constexpr qsizetype kTopics = 5;

private:
    struct TextAnalysis
    {
        QString text;
        qsizetype words = 0;
        // Topic words by their number in `m_topicWords`, as often as they occur.
        std::vector<int> topics;
    };

    const TextAnalysis& analysis(const SaylorenMemoryEntry& entry);
    int topicId(QStringView word);
    void forgetAll();

    QHash<QUuid, TextAnalysis> m_analyses;
    // Every topic word seen; the table's keys point into these strings, whose text never moves. The
    // standard library's string hash is several times faster here than Qt's seeded one.
    QStringList m_topicWords;
    std::unordered_map<std::u16string_view, int> m_topicIds;
};
