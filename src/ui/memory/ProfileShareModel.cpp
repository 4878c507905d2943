/*
 * Gathers the profile card's contents, renders them to an image for export and builds the post's
 * address. Profile, insight and learned-total changes emit cardChanged without rendering, so the
 * exported image can be older than the preview until renderCard runs. Card and post read the
 * current totals each time they are built.
 */
#include "ui/memory/ProfileShareModel.h"

#include "platform/UrlOpener.h"
#include "services/memory/SaylorenMemoryManager.h"
#include "services/text/CorrectionLearner.h"
#include "ui/main/share/ShareStatsModel.h"

#include <QGuiApplication>

namespace {
const QString kProfileShareLogCategory = QStringLiteral("ProfileShare");
}

QString ProfileShareModel::speakingTimeText(double seconds)
{
    // The stats card's rule: minutes are not carried into hours, seconds not padded.
    return ShareStatsModel::formatTime(seconds);
}

QString ProfileShareModel::postText(qint64 learnedTotal, qint64 totalTranscriptions)
{
    // One fix reads "1 word fix"; zero or three read "0 word fixes" and "3 word fixes". The arg
    // calls fill this first literal only, and the second is joined on afterwards.
    return QStringLiteral("Sayloren has learned %1 word fix%2 for me and I've dictated %3 times. ")
               .arg(learnedTotal)
               .arg(learnedTotal == 1 ? QString() : QStringLiteral("es"))
               .arg(totalTranscriptions)
        + QString::fromUtf8("\xF0\x9F\x8E\x99\xEF\xB8\x8F\xF0\x9F\xA7\xA0 100% offline personal AI.");
}

ProfileShareModel::ProfileShareModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_font(QGuiApplication::font())
    , m_export(new CardImageExport({ services.pasteboard, services.errorLogger, services.clock }, kSavedFileName,
          kProfileShareLogCategory, this))
{
    // The card uses the profile, the insight and the learned total, hence these three signals; it
    // reads no entries.
    connect(&m_services.memory, &SaylorenMemoryManager::profileChanged, this, &ProfileShareModel::cardChanged);
    connect(&m_services.memory, &SaylorenMemoryManager::coachInsightChanged, this, &ProfileShareModel::cardChanged);
    connect(&m_services.learner, &CorrectionLearner::learnedTotalChanged, this, &ProfileShareModel::cardChanged);
}

void ProfileShareModel::setSelectedGradient(int index)
{
    // This check keeps m_selectedGradient a valid index for the at() call in cardInputs, which
    // does no range handling of its own.
    if (index < 0 || index >= ShareStatsModel::gradients().size() || index == m_selectedGradient)
        return;
    m_selectedGradient = index;
    // The index is stored first, so both the preview and the rendered image take the new colours.
    emit cardChanged();
    renderCard();
}

ProfileCardInputs ProfileShareModel::cardInputs() const
{
    const SaylorenProfile profile = m_services.memory.profile();
    ProfileCardInputs inputs;
    inputs.gradientColors = ShareStatsModel::gradients().at(m_selectedGradient).colors;
    inputs.totalTranscriptions = profile.totalTranscriptions;
    inputs.speakingTime = speakingTimeText(profile.totalDuration);
    inputs.learnedWords = m_services.learner.learnedTotal();
    inputs.topics = profile.frequentTopics;
    // Without an insight the coach field keeps its default value.
    if (const std::optional<SaylorenCoachInsight> insight = m_services.memory.coachInsight())
        inputs.coach = insight->message;
    return inputs;
}

void ProfileShareModel::appear()
{
    renderCard();
}

void ProfileShareModel::renderCard()
{
    // A failed render keeps the image there was.
    m_export->setImage(SaylorenProfileCardView::renderImage(cardInputs(), m_font));
}

QUrl ProfileShareModel::postAddress() const
{
    return ShareStatsModel::postAddress(
        postText(m_services.learner.learnedTotal(), m_services.memory.profile().totalTranscriptions));
}

void ProfileShareModel::openPostIntent()
{
    // The address is built at the click, with the totals of that moment; an invalid one opens
    // nothing and reports nothing.
    if (const QUrl address = postAddress(); address.isValid())
        m_services.urlOpener.openUrl(address);
}
