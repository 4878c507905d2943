#include "services/memory/SaylorenProfileBuilder.h"

#include "core/TextMetrics.h"

#include <algorithm>

namespace {

// Lower-cased words of three or more letters count as topics unless they are one of these; the
// shorter stop words never reach the list.
bool isTopicStopWord(QStringView word)
{
    static constexpr QStringView kLongStopWords[]
        = { u"the", u"for", u"with", u"from", u"and", u"but", u"not", u"are", u"was", u"were" };
    if (word.size() > 4)
        return false;
    return std::find(std::begin(kLongStopWords), std::end(kLongStopWords), word) != std::end(kLongStopWords);
}

bool hasThreeOrMoreCharacters(QStringView word)
{
    if (word.size() < 3)
        return false;
    // Below U+0300 every code unit is a character of its own, except a carriage return before a line
    // feed; only other text needs the grapheme rules.
    const bool simple
        = std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x300 && c != u'\r'; });
    return simple || TextMetrics::graphemeCount(word.toString()) >= 3;
}

// Which of two counted names ranks first: the higher count, then (for a result that does not depend
// on the entries' order or on what was counted before) the name.
bool ranksBefore(qsizetype count, QStringView name, qsizetype otherCount, QStringView otherName)
{
    if (count != otherCount)
        return count > otherCount;
    return name < otherName;
}

std::u16string_view topicKey(QStringView word)
{
    return { reinterpret_cast<const char16_t*>(word.utf16()), static_cast<size_t>(word.size()) };
}

} // namespace

SaylorenProfile SaylorenProfileBuilder::build(const QList<SaylorenMemoryEntry>& entries, const QDateTime& now)
{
    SaylorenProfile profile = SaylorenProfile::empty(now);
    if (entries.isEmpty()) {
        forgetAll();
        return profile;
    }
    // Analyses of entries that are gone are dropped once they outnumber the live ones.
    if (m_analyses.size() > 2 * entries.size() + 64)
        forgetAll();

    QHash<QString, qsizetype> models;
    std::vector<qsizetype> topicCounts;
    qsizetype words = 0;
    double duration = 0;
    for (const SaylorenMemoryEntry& entry : entries) {
        duration += entry.duration;
        if (entry.modelID)
            ++models[*entry.modelID];
        const TextAnalysis& text = analysis(entry);
        words += text.words;
        topicCounts.resize(static_cast<size_t>(m_topicWords.size()), 0);
        for (const int topic : text.topics)
            ++topicCounts[static_cast<size_t>(topic)];
    }

    profile.totalTranscriptions = entries.size();
    profile.totalDuration = duration;
    profile.averageLength = static_cast<double>(words) / static_cast<double>(entries.size());

    for (auto model = models.constBegin(); model != models.constEnd(); ++model) {
        if (!profile.mostUsedModel
            || ranksBefore(model.value(), model.key(), models.value(*profile.mostUsedModel), *profile.mostUsedModel))
            profile.mostUsedModel = model.key();
    }

    // The first few of the ranking, kept in order while the counts are walked once.
    std::vector<int> top;
    for (int topic = 0; topic < static_cast<int>(topicCounts.size()); ++topic) {
        const qsizetype count = topicCounts[static_cast<size_t>(topic)];
        if (count == 0)
            continue;
        const auto place = std::find_if(top.begin(), top.end(), [&](int other) {
            return ranksBefore(
                count, m_topicWords.at(topic), topicCounts[static_cast<size_t>(other)], m_topicWords.at(other));
        });
        if (place - top.begin() >= kTopics)
            continue;
        top.insert(place, topic);
        if (static_cast<qsizetype>(top.size()) > kTopics)
            top.pop_back();
    }
    for (const int topic : top)
        profile.frequentTopics << m_topicWords.at(topic);
    return profile;
}

const SaylorenProfileBuilder::TextAnalysis& SaylorenProfileBuilder::analysis(const SaylorenMemoryEntry& entry)
{
    TextAnalysis& known = m_analyses[entry.id];
    // An entry's text is mostly the very string analysed before, shared rather than copied.
    if ((known.text.constData() == entry.text.constData() && known.text.size() == entry.text.size())
        || known.text == entry.text)
        return known;

    known.text = entry.text;
    known.words = 0;
    known.topics.clear();
    // Lower-casing never makes or removes a space, so the lower-cased text has as many words as the text.
    const QString lowered = entry.text.toLower();
    for (const QStringView word : QStringView(lowered).tokenize(u' ', Qt::SkipEmptyParts)) {
        ++known.words;
        if (hasThreeOrMoreCharacters(word) && !isTopicStopWord(word))
            known.topics.push_back(topicId(word));
    }
    return known;
}

int SaylorenProfileBuilder::topicId(QStringView word)
{
    const auto found = m_topicIds.find(topicKey(word));
    if (found != m_topicIds.end())
        return found->second;
    m_topicWords.append(word.toString());
    const int id = static_cast<int>(m_topicWords.size() - 1);
    const QString& stored = m_topicWords.constLast();
    m_topicIds.emplace(topicKey(stored), id);
    return id;
}

void SaylorenProfileBuilder::forgetAll()
{
    m_analyses.clear();
    m_topicIds.clear();
    m_topicWords.clear();
}
