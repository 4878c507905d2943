/*
 * Gathers the figures from the app's services and turns them into a StatsCard, a rendered image
 * and a post. Changed totals, streak, statistics or model name all end in cardChanged, which
 * carries no data: listeners call makeCard to get the current values. The preview and the rendered
 * image both start from makeCard, but the image is a snapshot that stays as it was until
 * renderCardImage runs again. The image then lives in the CardImageExport, whose signals are
 * passed on as the model's own.
 */
#include "ui/main/share/ShareStatsModel.h"

#include "platform/Pasteboard.h"
#include "platform/UrlOpener.h"
#include "services/notices/ErrorLogger.h"
#include "services/recognition/WhisperEngine.h"
#include "services/records/TranscriptionStats.h"
#include "services/settings/AppState.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/ProductLinks.h"
#include "ui/main/share/QrCode.h"

#include <QGuiApplication>
#include <cmath>

namespace {
const QString kShareStatsLogCategory = QStringLiteral("ShareStats");
}

const QList<GradientOption>& ShareStatsModel::gradients()
{
    using namespace ViewStyle;
    // Built on the first call and kept, so the colours are read once. The position in this list is
    // the theme index used by the model and by the theme rows.
    static const QList<GradientOption> themes {
        { QStringLiteral("Purple Nebula"), { systemPurple(), systemBlue() } },
        { QStringLiteral("Aurora Glow"), { systemGreen(), systemBlue() } },
        { QStringLiteral("Sunset Flare"), { systemOrange(), systemRed() } },
        { QStringLiteral("Cyberpunk"), { systemPink(), systemPurple() } },
        { QStringLiteral("Deep Ocean"), { systemBlue(), systemTeal() } },
    };
    return themes;
}

QString ShareStatsModel::formatTime(double seconds)
{
    // Speaking slower than typing gives a negative time saved; it and an undefined total show as
    // nothing saved. The bound keeps a huge total a whole number of seconds.
    const double bounded = std::isfinite(seconds) && seconds > 0.0 ? std::min(seconds, 9.0e15) : 0.0;
    // Both conversions cut off the fraction, so 119.9 gives 1 and 59, \"1m 59s\", and the seconds
    // never reach 60.
    const qint64 minutes = qint64(bounded / 60.0);
    const qint64 remainder = qint64(std::fmod(bounded, 60.0));
    if (minutes > 0)
        return QStringLiteral("%1m %2s").arg(minutes).arg(remainder);
    return QStringLiteral("%1s").arg(remainder);
}

QString ShareStatsModel::modelBadgeText(const std::optional<QString>& loadedModelName)
{
    // An empty name is treated like no loaded model, so the badge never ends in a bare separator.
    if (loadedModelName && !loadedModelName->isEmpty())
        return QStringLiteral("100% offline \u00B7 ") + *loadedModelName;
    return QStringLiteral("Local AI-Powered Dictation");
}

QString ShareStatsModel::shareLink()
{
    return ProductLinks::siteAddress();
}

// The time goes through formatTime, so the post words it as the card does: 1200 words and 3725
// seconds give \"1200 words and saved 62m 5s\".
QString ShareStatsModel::postText(qint64 words, double timeSaved)
{
    return QStringLiteral("I've transcribed %1 words and saved %2 using Sayloren AI dictation! ")
               .arg(words)
               .arg(formatTime(timeSaved))
        + QString::fromUtf8("\xF0\x9F\x8E\x99\xEF\xB8\x8F\xE2\x9C\xA8");
}

QUrl ShareStatsModel::postAddress(const QString& text)
{
    // Only unreserved characters stay as they are, so an '&' or '=' in the text cannot end the
    // "text" field or add another; the link goes in as it is.
    const QByteArray address = ProductLinks::postComposerAddress().toUtf8()
        + "/intent/tweet?text=" + QUrl::toPercentEncoding(text) + "&url=" + shareLink().toUtf8();
    // The address is already percent-encoded, so it is parsed as encoded bytes; strict mode
    // rejects a malformed one instead of repairing it.
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

// The link does not change with the figures, so its QR code is made once here and reused by every
// card. The export object is a child of the model and is deleted with it.
ShareStatsModel::ShareStatsModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_font(QGuiApplication::font())
    , m_qrImage(QrCode::image(shareLink().toUtf8()))
    , m_export(new CardImageExport(
          { services.pasteboard, services.errorLogger, services.clock }, kSavedFileName, kShareStatsLogCategory, this))
{
    connect(m_export, &CardImageExport::imageChanged, this, &ShareStatsModel::renderedCardImageChanged);
    connect(m_export, &CardImageExport::toastChanged, this, &ShareStatsModel::toastChanged);
    connect(&m_services.appState, &AppState::countersChanged, this, &ShareStatsModel::cardChanged);
    connect(&m_services.appState, &AppState::currentStreakChanged, this, &ShareStatsModel::cardChanged);
    connect(&m_services.stats, &TranscriptionStats::statsChanged, this, &ShareStatsModel::cardChanged);
    if (m_services.whisperEngine)
        connect(m_services.whisperEngine, &WhisperEngine::loadedModelNameChanged, this, &ShareStatsModel::cardChanged);
}

ShareStatsModel::~ShareStatsModel() = default;

void ShareStatsModel::setSelectedGradient(int index)
{
    // Choosing the current theme again also stops here, which saves a needless render.
    if (index < 0 || index >= gradients().size() || index == m_selectedGradient)
        return;
    // Stored before the signal, because listeners call makeCard at once and must find the new
    // theme.
    m_selectedGradient = index;
    emit cardChanged();
    renderCardImage();
}

StatsCard ShareStatsModel::makeCard() const
{
    StatsCard card;
    // setSelectedGradient lets only valid indexes through, so at() stays in range.
    card.gradientColors = gradients().at(m_selectedGradient).colors;
    card.words = m_services.appState.totalWordsTranscribed();
    card.speakingTime = formatTime(m_services.stats.totalSpeakingTime());
    card.timeSaved = formatTime(m_services.stats.timeSaved());
    card.streak = m_services.appState.currentStreak();
    // Without an engine the empty optional selects the general badge text.
    card.modelBadge = modelBadgeText(
        m_services.whisperEngine ? m_services.whisperEngine->loadedModelName() : std::optional<QString>());
    card.qrImage = m_qrImage;
    return card;
}

void ShareStatsModel::appear()
{
    // Loaded before the render, since makeCard reads its times from these statistics.
    m_services.stats.loadStats();
    renderCardImage();
}

void ShareStatsModel::renderCardImage()
{
    m_export->setImage(StatsCardView::renderImage(makeCard(), m_font));
}

void ShareStatsModel::postToSocial()
{
    // The figures are read at the moment of the click, so the post can be newer than the rendered
    // image.
    const QUrl address
        = postAddress(postText(m_services.appState.totalWordsTranscribed(), m_services.stats.timeSaved()));
    if (address.isValid())
        m_services.urlOpener.openUrl(address);
}
