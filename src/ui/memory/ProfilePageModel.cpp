/*
 * Turns the stored profile, the coach insight and the learner's count into the texts the profile
 * page shows. Nothing is cached: each getter reads its source when called, and signals from both
 * sources are merged into changed(), after which the view has to ask again.
 */
#include "ui/memory/ProfilePageModel.h"

#include "services/memory/SaylorenMemoryManager.h"
#include "services/text/CorrectionLearner.h"
#include "ui/memory/ProfileShareModel.h"

#include <QLocale>

ProfilePageModel::ProfilePageModel(SaylorenMemoryManager& memory, CorrectionLearner& learner, QObject* parent)
    : QObject(parent)
    , m_memory(memory)
    , m_learner(learner)
{
    connect(&m_memory, &SaylorenMemoryManager::entriesChanged, this, &ProfilePageModel::changed);
    connect(&m_memory, &SaylorenMemoryManager::profileChanged, this, &ProfilePageModel::changed);
    connect(&m_memory, &SaylorenMemoryManager::coachInsightChanged, this, &ProfilePageModel::changed);
    // The learned total comes from the learner, not the memory, so it needs its own connection.
    connect(&m_learner, &CorrectionLearner::learnedTotalChanged, this, &ProfilePageModel::changed);
}

bool ProfilePageModel::isEmpty() const
{
    return m_memory.entries().isEmpty();
}

QString ProfilePageModel::averageLengthText(double wordsPerEntry)
{
    // One decimal, with a point in any locale: 12.34 gives "12.3 words".
    return QString::asprintf("%.1f words", wordsPerEntry);
}

QList<ProfilePageModel::Row> ProfilePageModel::statisticRows() const
{
    // One copy of the profile feeds the rows, so their figures belong together.
    const SaylorenProfile profile = m_memory.profile();
    QList<Row> rows {
        { QStringLiteral("Total transcriptions"), QString::number(profile.totalTranscriptions) },
        { QStringLiteral("Total speaking time"), ProfileShareModel::speakingTimeText(profile.totalDuration) },
        { QStringLiteral("Average length"), averageLengthText(profile.averageLength) },
    };
    // A missing model or an empty topic list drops its row instead of showing a blank value, so
    // the result has four to six rows.
    if (profile.mostUsedModel)
        rows.append({ QStringLiteral("Most used model"), *profile.mostUsedModel });
    if (!profile.frequentTopics.isEmpty())
        rows.append({ QStringLiteral("Frequent topics"), profile.frequentTopics.join(QStringLiteral(", ")) });
    rows.append({ QStringLiteral("Words Sayloren learned"), QString::number(m_learner.learnedTotal()) });
    return rows;
}

bool ProfilePageModel::hasCoachInsight() const
{
    return m_memory.coachInsight().has_value();
}

QString ProfilePageModel::coachText() const
{
    // Only the message: the hint's action belongs to other pages.
    const std::optional<SaylorenCoachInsight> insight = m_memory.coachInsight();
    return insight ? insight->message : kNoInsightText;
}

QString ProfilePageModel::lastUpdatedText() const
{
    // The time is converted to the local zone first, then written in the default locale's short
    // format.
    return QStringLiteral("Profile updated: ")
        + QLocale().toString(m_memory.profile().lastUpdated.toLocalTime(), QLocale::ShortFormat);
}

void ProfilePageModel::clearMemory()
{
    m_memory.clearMemory();
}
