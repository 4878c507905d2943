// Transcript guards and cleaning of the session coordinator.

#include "app/AppCoordinator.h"
#include "app/SessionPresenter.h"
#include "core/TextMetrics.h"
#include "platform/Workspace.h"
#include "services/settings/AppSettings.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/text/CustomCommandRunner.h"

#include <QSet>

namespace {

constexpr double kHookTimeoutSeconds = 15.0;

// Words of these rules are the pieces between single spaces; tabs and line breaks stay inside a word.
QStringList spaceSeparatedWords(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QSet<QString> lowerCasedSet(const QStringList& words)
{
    QSet<QString> set;
    for (const QString& word : words)
        set.insert(word.toLower());
    return set;
}

} // namespace

AppCoordinator::ResultServices AppCoordinator::sharedResultServices()
{
    ResultServices services;
    services.powerModeManager = [] { return &PowerModeManager::shared(); };
    services.workspace = [] { return &Workspace::shared(); };
    services.startHook = [](const QString& command, const QString& transcript) {
        CustomCommandRunner::run(command, transcript, kHookTimeoutSeconds);
    };
    return services;
}

void AppCoordinator::setResultServices(ResultServices services)
{
    m_resultServices = std::move(services);
}

QString AppCoordinator::removeRepeatedHalf(const QString& text)
{
    const QString trimmed = TextMetrics::trimmed(text);
    if (TextMetrics::graphemeCount(trimmed) < 20)
        return text;
    const QStringList words = spaceSeparatedWords(trimmed);
    if (words.size() < 6)
        return text;

    const qsizetype half = words.size() / 2;
    const QStringList first = words.mid(0, half);
    const QSet<QString> firstSet = lowerCasedSet(first);
    const QSet<QString> secondSet = lowerCasedSet(words.mid(half, half));

    const QSet<QString> united = QSet<QString>(firstSet).unite(secondSet);
    if (united.isEmpty())
        return text;
    const QSet<QString> shared = QSet<QString>(firstSet).intersect(secondSet);
    const double similarity = static_cast<double>(shared.size()) / static_cast<double>(united.size());
    return similarity > 0.75 ? first.join(QLatin1Char(' ')) : text;
}

bool AppCoordinator::isLikelyHallucination(const QString& text, double duration)
{
    static const QStringList always { QStringLiteral("..."), QStringLiteral("."), QStringLiteral(". .") };
    static const QStringList shortAudio { QStringLiteral("thank you"), QStringLiteral("thanks"),
        QStringLiteral("thank you."), QStringLiteral("thanks."), QStringLiteral("bye"), QStringLiteral("bye."),
        QStringLiteral("goodbye"), QStringLiteral("goodbye."), QStringLiteral("you"), QStringLiteral("thank"),
        QStringLiteral("thanks for watching"), QStringLiteral("thanks for watching."),
        QStringLiteral("see you next time"), QStringLiteral("see you next time.") };
    static const QStringList singleWord { QStringLiteral("the"), QStringLiteral("a"), QStringLiteral("an"),
        QStringLiteral("i"), QStringLiteral("you"), QStringLiteral("ok"), QStringLiteral("okay"), QStringLiteral("um"),
        QStringLiteral("uh"), QStringLiteral("ah") };

    const QString t = TextMetrics::trimmed(text).toLower();
    if (TextMetrics::graphemeCount(t) <= 2 || duration < 0.3)
        return true;
    if (always.contains(t))
        return true;
    if (duration < 1.5 && shortAudio.contains(t))
        return true;
    return duration < 1.0 && spaceSeparatedWords(t).size() == 1 && singleWord.contains(t);
}

QString AppCoordinator::cleanTranscriptWithoutHook(const QString& text)
{
    QString cleaned = text;
    if (m_deps.settings.vocabularyBiasingEnabled()) {
        if (DictionaryManager* dictionary = resolveService(m_resultServices.dictionaryManager)) {
            cleaned = dictionary->applyCorrectSpellings(cleaned);
            if (dictionary->phoneticMatchingEnabled()) {
                const PhoneticVocabularyMatcher& matcher = dictionary->phoneticMatcher();
                if (!matcher.terms().isEmpty())
                    cleaned = matcher.apply(cleaned);
            }
            cleaned = dictionary->applyWordReplacements(cleaned);
        }
    }
    if (m_deps.settings.fillerRemovalEnabled() && !cleaned.isEmpty()) {
        if (FillerWordManager* fillers = resolveService(m_resultServices.fillerWordManager)) {
            cleaned = fillers->removeFillers(cleaned);
            cleaned = fillers->cleanupPunctuation(cleaned);
            cleaned = fillers->capitalizeSentences(cleaned);
        }
    }
    if (m_deps.settings.insertSpaceAfterText())
        cleaned += QLatin1Char(' ');
    return cleaned;
}

QString AppCoordinator::cleanTranscript(const QString& text)
{
    const QString cleaned = cleanTranscriptWithoutHook(text);
    runPostTranscriptionHook(cleaned);
    return cleaned;
}

void AppCoordinator::runPostTranscriptionHook(const QString& cleanedText)
{
    const QString transcript = TextMetrics::trimmed(cleanedText);
    if (transcript.isEmpty())
        return;
    PowerModeManager* powerModes = resolveService(m_resultServices.powerModeManager);
    if (!powerModes || !powerModes->currentPowerMode())
        return;
    const std::optional<QString>& command = powerModes->currentPowerMode()->postTranscriptionCommand;
    if (!command || TextMetrics::trimmed(*command).isEmpty())
        return;
    if (m_resultServices.startHook)
        m_resultServices.startHook(*command, transcript);
}
