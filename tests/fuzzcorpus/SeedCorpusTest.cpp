// Every committed fuzz seed is a valid sample of its format: a seed the decoder refuses would start
// the fuzzer from the error path and leave the decoding paths unexplored.
#include "platform/HubClient.h"
#include "platform/Updater.h"
#include "services/enhancement/CustomOpenAICompatibleService.h"
#include "services/enhancement/EnhancementProviderCatalog.h"
#include "services/enhancement/EnhancementRequests.h"
#include "services/enhancement/LangfuseTracer.h"
#include "services/hotkeys/MultiHotkeyManager.h"
#include "services/memory/Commitment.h"
#include "services/models/CompiledModelManifest.h"
#include "services/notices/ErrorLogger.h"
#include "services/powermodes/PowerMode.h"
#include "services/recognition/DeepgramResponse.h"
#include "services/recognition/DeepgramStreamingService.h"
#include "services/recognition/HttpGroqTranscriptionService.h"
#include "services/records/CloudUsageMeter.h"
#include "services/records/HistoryJournal.h"
#include "services/records/PerfStore.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/records/UsageAnalytics.h"
#include "services/settings/ConfigurationBackupManager.h"
#include "services/text/DictionaryEntries.h"
#include "services/text/EditCorrectionLearner.h"
#include "services/text/TriggerWordRules.h"
#include "services/text/UserDictionary.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

using DictionaryEntries::DateForm;
using Accepts = std::function<bool(const QByteArray&)>;

// The test data macro must expand to a string literal, since it is joined to the rest at compile
// time. Below this directory each subdirectory is one fuzz target, named by its key in decoders(),
// and the files in it are that target's seeds.
const QString kCorpus = QStringLiteral(SAYLOREN_TEST_DATA_DIR "/../../fuzz/corpus");

// The parse error is dropped: bytes that are not JSON give a null document and come back as an
// empty object, just as "{}" does. A check built on this has to refuse the empty case itself if
// malformed input is to fail.
QJsonValue json(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// An object, or input that did not parse, turns into an empty array here and is refused. The
// emptiness test is needed because all_of is true for an empty range, so "[]" would otherwise pass
// without one item being decoded.
bool everyItem(const QByteArray& bytes, const std::function<bool(const QJsonValue&)>& decodes)
{
    const QJsonArray items = json(bytes).toArray();
    return !items.isEmpty() && std::all_of(items.begin(), items.end(), decodes);
}

// The seeds of this target come in several reply formats, so one reader accepting the body is
// enough. The last alternative admits a rate-limit error body: it is read as a 429 reply and
// error() is taken unchecked, which relies on that status yielding an error.
bool anyReply(const QByteArray& body)
{
    return EnhancementRequests::hostedReplyText(200, body).hasValue()
        || EnhancementRequests::groqReplyText(200, body).hasValue()
        || EnhancementRequests::geminiReplyText(200, body).hasValue()
        || CustomOpenAICompatibleService::parseChatContent(body).has_value()
        || EnhancementRequests::groqReplyText(429, body).error().description().contains(u"Rate limit");
}

// Maps a corpus directory name to the check its seeds must pass. A new fuzz target needs both a
// row here and a directory of the same name, because the test compares the two lists exactly.
const QMap<QString, Accepts>& decoders()
{
    static const QMap<QString, Accepts> table {
        { "appcast",
            [](const QByteArray& b) { return !Updater::parseAppcast(b).valueOr(QList<AppcastItem>()).isEmpty(); } },
        { "commitments",
            [](const QByteArray& b) {
                const QJsonValue v = json(b);
                // The same array is tried with both date styles. Falling back to an empty list
                // makes a failed decode and a decode without commitments count alike, so a seed
                // passes only if at least one commitment comes out.
                return !decodeCommitments(v, CommitmentDateStyle::referenceSeconds)
                            .value_or(QList<Commitment>())
                            .isEmpty()
                    || !decodeCommitments(v, CommitmentDateStyle::iso8601).value_or(QList<Commitment>()).isEmpty();
            } },
        { "compiled_manifest", [](const QByteArray& b) { return CompiledModelManifest::decode(b).has_value(); } },
        { "correction_candidates",
            [](const QByteArray& b) {
                return !EditCorrectionLearner::decodeCandidates(b).value_or(QList<CorrectionCandidate>()).isEmpty();
            } },
        { "deepgram_reply",
            [](const QByteArray& b) {
                // One target holds three kinds of message: a full reply, an error reply and a
                // streamed partial. They are tried in that order and the first that decodes
                // settles it.
                return DeepgramResponse::decode(b).hasValue() || DeepgramErrorResponse::decode(b).has_value()
                    || DeepgramStreamingService::parsePartial(b, QDateTime::currentDateTimeUtc()).has_value();
            } },
        { "dictionary",
            [](const QByteArray& b) {
                const QJsonValue v = json(b);
                return DictionaryEntries::decodeReplacements(v, DateForm::referenceSeconds).has_value()
                    || DictionaryEntries::decodeReplacements(v, DateForm::iso8601).has_value()
                    || DictionaryEntries::decodeSpellings(v, DateForm::referenceSeconds).has_value();
            } },
        { "dictionary_import",
            [](const QByteArray& b) { return UserDictionary::decodeExport(json(b).toObject()).has_value(); } },
        { "enhancement_reply", anyReply },
        { "error_log",
            [](const QByteArray& b) {
                return everyItem(b, [](const QJsonValue& v) { return LogEntry::fromJson(v.toObject()).has_value(); });
            } },
        { "groq_reply",
            [](const QByteArray& b) {
                // A seed that holds no transcript passes only if its error message is exactly
                // "Invalid API Key"; a seed with another error text needs this comparison widened.
                return HttpGroqTranscriptionService::transcriptOf(b, GroqTranscriptionService::Provider::groq)
                           .hasValue()
                    || HttpGroqTranscriptionService::extractErrorMessage(b) == u"Invalid API Key";
            } },
        { "hotkey_bindings",
            [](const QByteArray& b) {
                return !MultiHotkeyManager::decodeBindings(b)
                            .value_or(QList<MultiHotkeyManager::HotkeyBinding>())
                            .isEmpty();
            } },
        { "hub_listing",
            [](const QByteArray& b) { return !HubClient::parseListing(b).valueOr(QList<HubFile>()).isEmpty(); } },
        { "history",
            [](const QByteArray& b) {
                // A seed is either a list of items or a whole journal file (with damage it must survive).
                if (!HistoryJournal::parse(b).items.isEmpty())
                    return true;
                // Reached only when the journal parser finds no items. The journal route is
                // content with one surviving item, while here a single undecodable element refuses
                // the whole seed.
                return everyItem(
                    b, [](const QJsonValue& v) { return TranscriptionHistoryStore::decodeItem(v).has_value(); });
            } },
        { "performance_sessions", [](const QByteArray& b) { return PerfStore::decode(b).has_value(); } },
        { "power_modes",
            [](const QByteArray& b) {
                return PowerMode::decodeList(b, PowerMode::DateEncoding::referenceSeconds).hasValue()
                    || PowerMode::decodeList(b, PowerMode::DateEncoding::iso8601).hasValue();
            } },
        { "provider_catalog",
            [](const QByteArray& b) {
                // The snapshot decoder takes the raw bytes, the two ID readers the parsed object.
                // A seed that is not an object reaches them as an empty one, and they must find at
                // least one ID to accept it.
                const QJsonObject reply = json(b).toObject();
                return EnhancementProviderCatalog::decodeSnapshot(b).has_value()
                    || !EnhancementProviderCatalog::groqIDs(reply).isEmpty()
                    || !EnhancementProviderCatalog::geminiIDs(reply).isEmpty();
            } },
        { "setup_backup", [](const QByteArray& b) { return ConfigurationBackupManager::decode(b).hasValue(); } },
        { "tracing_settings",
            [](const QByteArray& b) { return LangfuseTracer::parseConfig(QString::fromUtf8(b)).isConfigured(); } },
        { "trigger_rules", [](const QByteArray& b) { return TriggerWordRules::decodeRules(json(b)).has_value(); } },
        { "usage_meter", [](const QByteArray& b) { return CloudUsageMeter::decode(b).has_value(); } },
        { "usage_statistics", [](const QByteArray& b) { return UsageStatistics::fromJson(b).has_value(); } },
        { "usage_streak",
            [](const QByteArray& b) {
                const QJsonArray dates = json(b).toArray();
                // Dates are plain JSON numbers here, so [1, "2"] is refused for its string. The
                // emptiness test again keeps all_of from accepting "[]".
                return !dates.isEmpty()
                    && std::all_of(dates.begin(), dates.end(), [](const QJsonValue& v) { return v.isDouble(); });
            } },
        { "user_defaults", [](const QByteArray& b) { return QJsonDocument::fromJson(b).isObject(); } },
    };
    return table;
}

TEST(SeedCorpusTest, EverySeedDecodes)
{
    const QDir corpus(kCorpus);
    ASSERT_TRUE(corpus.exists()) << qPrintable(kCorpus);
    const QStringList targets = corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Both sides are sorted by name, the keys by QMap and the directories by QDir, so the order of
    // rows in the table does not matter: "hub_listing" is written before "history" but comes after
    // it in keys(). A mismatch is reported without ending the test, so the seeds are still
    // checked.
    EXPECT_EQ(QStringList(decoders().keys()), targets) << "each fuzz target needs its seeds and a check here";
    for (const QString& target : targets) {
        const QDir seeds(corpus.filePath(target));
        const QStringList files = seeds.entryList(QDir::Files);
        // Without this an emptied directory would pass, as the loop below would have nothing to
        // check.
        EXPECT_FALSE(files.isEmpty()) << qPrintable(target);
        // A directory without a row gives an empty function. Calling that would throw, hence the
        // test of accepts before the call below.
        const Accepts accepts = decoders().value(target);
        for (const QString& name : files) {
            QFile file(seeds.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // A refused seed does not stop the loop, so one run names each of them; a file that
            // cannot be opened ends the test at once.
            EXPECT_TRUE(accepts && accepts(file.readAll())) << qPrintable(target + u'/' + name);
        }
    }
}

} // namespace
