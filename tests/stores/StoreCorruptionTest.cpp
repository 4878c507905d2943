// Every store, given damaged bytes (cut short, bytes flipped, a field of the wrong type): what still
// decodes is loaded, what does not is kept aside by the store's rule, and neither the next save nor a
// second damaged value destroys the copy kept aside.
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/hotkeys/MultiHotkeyManager.h"
#include "services/notices/NotificationManager.h"
#include "services/powermodes/PowerModeManager.h"
#include "services/records/CloudUsageMeter.h"
#include "services/records/PerfStore.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/records/UsageAnalytics.h"
#include "services/settings/AppSettings.h"
#include "services/text/ActiveBrowserInspector.h"
#include "services/text/EditCorrectionLearner.h"
#include "services/text/TriggerWordRules.h"
#include "services/text/UserDictionary.h"
#include "support/QtWarnings.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeAccessibility.h"
#include "support/fakes/FakeBrowserTabReader.h"
#include "support/fakes/FakeEventTap.h"
#include "support/fakes/FakeFocusedText.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/FakeWorkspace.h"
#include "support/fakes/RecordingUserNotifications.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A missing file and an empty one both give an empty array, so a caller that needs to tell them
// apart has to check for itself.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file and goes round the store's own saving, as damage on disk would. QFile
// does not create folders, so the parent has to exist.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The JSON text with `field` of its last record (or of the object itself) set to a value of
// another type.
QByteArray retyped(const QByteArray& bytes, const QString& field, const QJsonValue& wrong)
{
    QJsonParseError error {};
    // Two or more objects on separate lines do not parse as one document, and that error is how a
    // journal of JSON lines is recognised. A single object or array parses and takes one of the
    // branches below.
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // JSON lines: the last line is the last record.
    if (error.error != QJsonParseError::NoError && bytes.endsWith('\n')) {
        // The search starts before the final newline, so it finds the one that ends the line
        // before. In "a\nb\n", 4 bytes long, it starts at index 2, finds index 1, and the last
        // line begins at 2. Without an earlier newline, -1 + 1 gives 0, the start of the text.
        const qsizetype lastLine = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;
        // The earlier lines are copied byte for byte. The last one goes through this function
        // again without its newline, so the second call takes it as a plain object and cannot
        // recurse further.
        return bytes.left(lastLine) + retyped(bytes.mid(lastLine).chopped(1), field, wrong) + '\n';
    }
    if (document.isObject()) {
        // insert() replaces the value already stored under the key, so the object keeps its other
        // fields and stays valid JSON; only the type is wrong.
        QJsonObject object = document.object();
        object.insert(field, wrong);
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    // Expects at least one record, which the seeding provides. toObject() gives a copy, so the
    // changed record has to be put back into the array.
    QJsonArray array = document.array();
    QJsonObject last = array.last().toObject();
    last.insert(field, wrong);
    array.replace(array.size() - 1, last);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray truncated(const QByteArray& bytes)
{
    // Half is rounded down, so 101 bytes leave 50. A single JSON document loses its closing
    // bracket and no longer parses, while a journal of two lines of similar length keeps its first
    // line.
    return bytes.left(bytes.size() / 2);
}

// The first byte (the document's opening bracket) and one in the middle, each inverted.
QByteArray flipped(const QByteArray& bytes)
{
    // Inverting an ASCII byte sets its top bit, which takes the text out of ASCII: "{" (0x7B)
    // becomes 0x84, which cannot begin a JSON document. In a journal of two lines the two flips
    // hit one line each, so neither record survives. The input needs at least two bytes; with one,
    // both flips would land on the same byte and cancel out.
    QByteArray damaged = bytes;
    damaged[0] = char(~damaged[0]);
    damaged[damaged.size() / 2] = char(~damaged[damaged.size() / 2]);
    return damaged;
}

// The members are public because the functions in the store table are free lambdas that get the
// fixture as an argument, not methods of it.
class StoreCorruptionTest : public testing::Test
{
public:
    UserDefaults& defaults() { return UserDefaults::standard(); }
    QString dataPath(const QString& name) const { return env.path(QStringLiteral("data/Sayloren/") + name); }

    // The values kept under `key`'s side keys ("<key>.corrupt", "<key>.corrupt-<n>") or any key
    // starting with `prefix`, as their bytes.
    QList<QByteArray> keptUnder(const QString& prefix)
    {
        // Gives the kept values as bytes whatever form they were stored in. The usage statistics
        // are kept as a string and the other values as data, and this lets the test compare both
        // in one way. A value that is neither shows up as "(not data)", which matches no damaged
        // store, so it fails the comparison and is not silently skipped.
        QList<QByteArray> kept;
        for (const QString& key : defaults().keys()) {
            if (!key.startsWith(prefix))
                continue;
            const QJsonValue value = defaults().value(key);
            kept.append(value.isString() ? value.toString().toUtf8() : defaults().data(key).value_or("(not data)"));
        }
        return kept;
    }
    QList<QByteArray> keptFiles(const QString& pattern)
    {
        // The contents are returned and not the file names: the test asks whether exactly the
        // damaged bytes are still there, under whatever suffix the store chose.
        QList<QByteArray> kept;
        const QDir folder(env.path(QStringLiteral("data/Sayloren")));
        for (const QString& name : folder.entryList({ pattern }, QDir::Files))
            kept.append(readFile(folder.filePath(name)));
        return kept;
    }

    // Declared first, so the environment is in place before the fakes and still there when they
    // are destroyed. The inspector follows the workspace and reader it is built from for the same
    // reason.
    TestEnvironment env;
    InMemoryKeychainStore keychain;
    FakeWorkspace workspace;
    FakeBrowserTabReader reader;
    ActiveBrowserInspector inspector { workspace, reader };
    FakeFocusedText focused;
};

// One store as the table drives it.
struct Store
{
    // Shown in failure messages and used in the generated test name, so it has to differ from the
    // other entries' names.
    const char* name;
    // Stores two records through the store itself.
    std::function<void(StoreCorruptionTest&)> seed;
    // The stored form, read and replaced.
    std::function<QByteArray(StoreCorruptionTest&)> stored;
    // Writes the bytes straight to where the store keeps them, without the store's own encoding or
    // checks, so that the next load meets the damage.
    std::function<void(StoreCorruptionTest&, const QByteArray&)> store;
    // Loads the store and counts the seeded records it holds.
    std::function<int(StoreCorruptionTest&)> seededRecordsLoaded;
    // Loads the store and saves one more record.
    std::function<void(StoreCorruptionTest&)> saveAnother;
    // Gives the bytes of each copy set aside, from the user defaults or from files beside the
    // original, depending on the store.
    std::function<QList<QByteArray>(StoreCorruptionTest&)> keptAside;
    // A field of the last record and a value of the wrong type for it; how many seeded records
    // survive that damage.
    QString field;
    QJsonValue wrongType;
    int survivorsOfWrongType;
    // How many seeded records survive the other damages (a store of lines keeps the lines before).
    int survivorsOfCutShort = 0;
    // Zero suits a store kept as one JSON document: if it does not parse, no record can be read
    // from it. Only the history, a journal of lines, sets these fields to something else.
    int survivorsOfFlippedBytes = 0;
    // A store of lines reads a last line cut short as a save a crash interrupted: it drops that line
    // and keeps no copy, which would keep items deleted afterwards.
    bool keepsCutShortAside = true;
};

// Noon in UTC, so the result does not depend on the machine's time zone. The argument is a day of
// January, from 1 to 31.
QDateTime day(int n)
{
    return QDateTime(QDate(2026, 1, n), QTime(12, 0), QTimeZone::utc());
}

// Each call makes a new id, so two items stay separate even with equal texts, while the date is
// the same for all of them. The text is what the tests recognise an item by.
TranscriptionHistoryItem historyItem(const QString& text)
{
    TranscriptionHistoryItem item;
    item.id = QUuid::createUuid();
    item.date = day(1);
    item.duration = 2.5;
    item.text = item.originalText = item.rawTranscriptionText = text;
    return item;
}

// Each call opens the store anew from its file. What a caller reads from it was therefore really
// saved and loaded, not left in memory by an earlier step.
std::unique_ptr<TranscriptionHistoryStore> historyStore(StoreCorruptionTest& t)
{
    return std::make_unique<TranscriptionHistoryStore>(TranscriptionHistoryStore::Dependencies {
        t.defaults(), t.env.path("recordings"), {}, t.dataPath("transcription-history.jsonl") });
}

// Counts loaded texts that belong to the seeds. Other texts such as "later" are ignored, but a
// seed loaded twice counts twice, so a duplicated record would show as 3 and not as 2.
int countTexts(const QStringList& texts, const QStringList& seeded)
{
    return int(std::count_if(texts.begin(), texts.end(), [&](const QString& text) { return seeded.contains(text); }));
}

// The marks by which seeded records are recognised after loading. Each entry puts them in a text
// field that its own type damage leaves alone, except the history, where the damaged field is the
// text itself.
const QStringList kSeeded { QStringLiteral("first kept"), QStringLiteral("second kept") };

PowerMode powerMode(const QString& name, const QDateTime& now)
{
    PowerMode mode;
    mode.id = QUuid::createUuid();
    mode.name = name;
    mode.emoji = QStringLiteral("🎯");
    mode.dateCreated = mode.dateModified = now;
    return mode;
}

// The manager is built on the settings object, so that object has to live at least as long. It is
// handed back through the reference parameter, and callers declare their pointer before the
// manager, which makes it the last to be destroyed.
std::unique_ptr<PowerModeManager> powerModes(StoreCorruptionTest& t, std::unique_ptr<AppSettings>& settings)
{
    settings = std::make_unique<AppSettings>(t.defaults(), t.keychain, t.env.clock());
    return std::make_unique<PowerModeManager>(
        t.defaults(), t.env.clock(), t.workspace, t.inspector, *settings, NotificationCenter::shared());
}

QStringList powerModeNames(const PowerModeManager& manager)
{
    QStringList names;
    for (const PowerMode& mode : manager.powerModes())
        names.append(mode.name);
    return names;
}

// The transcript identifies the session. decodeMs is filled in because it is the field that the
// type damage later replaces with text.
PerfStore::SessionRecord session(const QString& transcript, const QDateTime& now)
{
    PerfStore::SessionRecord record;
    record.id = QUuid::createUuid();
    record.recordedAt = now;
    record.transcript = transcript;
    record.decodeMs = 120;
    return record;
}

// The extra-hotkeys manager with what it needs to load and save; no action runs here.
struct Hotkeys
{
    // Members are built in the order of their declaration, not of this list: the expected warning
    // first, so that it is in place when the manager loads its bindings, and the manager last,
    // once all it refers to exists. The functions that return nullptr fill dependencies which
    // loading and saving do not call on.
    explicit Hotkeys(StoreCorruptionTest& t)
        : settings(t.defaults(), t.keychain, t.env.clock())
        , manager(MultiHotkeyManager::Dependencies {
              t.defaults(),
              tap,
              accessibility,
              settings,
              notifications,
              pasteboard,
              [] { return nullptr; },
              [] { return nullptr; },
              [] { return nullptr; },
              [] { return nullptr; },
              [] { return nullptr; },
              [] {},
          })
    { }

    // Loading unreadable bindings says where it kept them.
    ExpectQtWarning unreadable { QStringLiteral("could not be read") };
    AppSettings settings;
    RecordingUserNotifications center;
    FakePasteboard pasteboard;
    NotificationManager notifications { center, settings, pasteboard };
    FakeEventTap tap;
    FakeAccessibility accessibility;
    MultiHotkeyManager manager;
};

// The bindings with the display text of `displays` given to the first ones, saved.
void saveDisplayStrings(MultiHotkeyManager& manager, const QStringList& displays)
{
    // Works on a copy of the bindings the manager already has, and adds none. The loop stops at
    // the shorter list, so seeding both texts needs at least two bindings; one text relabels only
    // the first. The copy has to be handed back before saveBindings(), which saves what the
    // manager holds.
    QList<MultiHotkeyManager::HotkeyBinding> bindings = manager.hotkeyBindings();
    for (qsizetype i = 0; i < displays.size() && i < bindings.size(); ++i)
        bindings[i].displayString = displays[i];
    manager.setHotkeyBindings(bindings);
    manager.saveBindings();
}

// Helpers for the stores kept in the user defaults as data.
std::function<QByteArray(StoreCorruptionTest&)> dataUnder(const QString& key)
{
    // The key is captured by value because the returned function is kept in the table long after
    // the argument is gone. A missing key reads as empty bytes.
    return [key](StoreCorruptionTest& t) { return t.defaults().data(key).value_or(QByteArray()); };
}
std::function<void(StoreCorruptionTest&, const QByteArray&)> storeDataUnder(const QString& key)
{
    // Replaces the stored value behind the store's back. Stores opened afterwards see it, which is
    // why the table's functions open a new one each time.
    return [key](StoreCorruptionTest& t, const QByteArray& bytes) { t.defaults().setData(key, bytes); };
}
std::function<QList<QByteArray>(StoreCorruptionTest&)> keptUnder(const QString& prefix)
{
    // The prefix has to be the store's key for set-aside copies, not the key it loads from. With
    // the latter, the damaged value still in place would match and pass for a kept copy.
    return [prefix](StoreCorruptionTest& t) { return t.keptUnder(prefix); };
}

// Each entry fills the fields of Store by position: name, seeding, reading and replacing the
// stored form, counting, saving one more, listing the copies, then the type damage and its
// survivors. A field added in the middle of the struct shifts every entry. Functions that go
// through a store open a new one for each call, so every step starts from what was saved.
const Store kStores[] = {
    { "history",
        [](StoreCorruptionTest& t) {
            // Read line by line, this store can lose one record and keep the others. A wrong type
            // in the last line or a cut in the middle leaves one of two records, while flipped
            // bytes hit both lines and leave none. The cut line is dropped without a copy, as the
            // last field of this entry says.
            auto store = historyStore(t);
            const TranscriptionHistoryItem deleted = historyItem(QStringLiteral("deleted"));
            // The third item is there only to be deleted again. After the deletion the journal
            // holds the two seeded items, which the count of 2 in the test relies on.
            store->setTranscriptions({ historyItem(kSeeded[0]), historyItem(kSeeded[1]), deleted });
            store->saveHistory();
            // A deletion rewrites the journal whole: one line per item.
            store->deleteTranscription(deleted);
        },
        [](StoreCorruptionTest& t) { return readFile(t.dataPath("transcription-history.jsonl")); },
        [](StoreCorruptionTest& t, const QByteArray& bytes) {
            writeFile(t.dataPath("transcription-history.jsonl"), bytes);
        },
        [](StoreCorruptionTest& t) {
            QStringList texts;
            for (const auto& item : historyStore(t)->transcriptions())
                texts.append(item.text);
            return countTexts(texts, kSeeded);
        },
        [](StoreCorruptionTest& t) {
            auto store = historyStore(t);
            // Adds to whatever was loaded and does not replace it, as the application would, so
            // surviving records are saved again along with the new one.
            store->setTranscriptions(store->transcriptions() << historyItem(QStringLiteral("later")));
            store->saveHistory();
        },
        [](StoreCorruptionTest& t) { return t.keptFiles("transcription-history.jsonl.corrupt-*"); },
        QStringLiteral("text"), QJsonValue(5), 1, 1, 0, false },
    { "power modes",
        [](StoreCorruptionTest& t) {
            // Declared before the manager so that it is destroyed after it.
            std::unique_ptr<AppSettings> settings;
            auto manager = powerModes(t, settings);
            const QDateTime now = t.env.clock().now();
            manager->setPowerModes({ powerMode(kSeeded[0], now), powerMode(kSeeded[1], now) });
            manager->savePowerModes();
        },
        dataUnder(PowerModeManager::storageKey), storeDataUnder(PowerModeManager::storageKey),
        [](StoreCorruptionTest& t) {
            std::unique_ptr<AppSettings> settings;
            return countTexts(powerModeNames(*powerModes(t, settings)), kSeeded);
        },
        [](StoreCorruptionTest& t) {
            std::unique_ptr<AppSettings> settings;
            // Opening the manager loads the damaged value first. Only then is a new list saved
            // over it, so a copy not set aside by that point would be lost.
            auto manager = powerModes(t, settings);
            QList<PowerMode> modes = manager->powerModes();
            modes.append(powerMode(QStringLiteral("later"), t.env.clock().now()));
            manager->setPowerModes(modes);
            manager->savePowerModes();
        },
        keptUnder(PowerModeManager::corruptDataKey), QStringLiteral("useCount"), QJsonValue("many"), 0 },
    { "word replacements",
        [](StoreCorruptionTest& t) {
            // The written form carries the mark; the spoken form is made from it with a suffix, so
            // that the two sides of a replacement differ.
            UserDictionary dictionary(t.defaults(), t.env.clock());
            for (const QString& written : kSeeded)
                dictionary.addWordReplacement({ QUuid::createUuid(), written + QStringLiteral(" spoken"), written,
                    false, true, t.env.clock().now() });
        },
        dataUnder(UserDictionary::replacementsKey), storeDataUnder(UserDictionary::replacementsKey),
        [](StoreCorruptionTest& t) {
            QStringList written;
            for (const auto& entry : UserDictionary(t.defaults(), t.env.clock()).wordReplacements())
                written.append(entry.writtenForm);
            return countTexts(written, kSeeded);
        },
        [](StoreCorruptionTest& t) {
            UserDictionary(t.defaults(), t.env.clock())
                .addWordReplacement({ QUuid::createUuid(), "lay tore", "later", false, true, t.env.clock().now() });
        },
        keptUnder(UserDictionary::corruptKey(UserDictionary::replacementsKey)), QStringLiteral("caseSensitive"),
        QJsonValue("yes"), 0 },
    { "trigger rules",
        [](StoreCorruptionTest& t) {
            // The damage for this entry puts the number 1 where true or false belongs. It has to
            // be refused, not read as true, so no rule survives it.
            TriggerWordRules rules(t.defaults());
            for (const QString& phrase : kSeeded)
                rules.addRule(phrase, QStringLiteral("Rewrite it."), true, true);
        },
        dataUnder(TriggerWordRules::defaultsKey), storeDataUnder(TriggerWordRules::defaultsKey),
        [](StoreCorruptionTest& t) {
            QStringList phrases;
            for (const auto& rule : TriggerWordRules(t.defaults()).rules())
                phrases.append(rule.triggerPhrase);
            return countTexts(phrases, kSeeded);
        },
        [](StoreCorruptionTest& t) { TriggerWordRules(t.defaults()).addRule("later", "Rewrite it.", true, true); },
        keptUnder(TriggerWordRules::corruptKey), QStringLiteral("activateAI"), QJsonValue(1), 0 },
    { "usage statistics",
        [](StoreCorruptionTest& t) {
            // This store holds one object of totals and no list, so its "records" are the
            // transcriptions counted: two calls make totalTranscriptions 2. The type damage hits
            // the object itself, where a single unreadable total costs all of them.
            UsageAnalytics analytics(t.defaults(), t.env.clock());
            analytics.recordTranscription(10, 2.0, 0.5);
            analytics.recordTranscription(20, 3.0, 0.5);
        },
        [](StoreCorruptionTest& t) {
            return t.defaults().string(UsageAnalytics::statsKey).value_or(QString()).toUtf8();
        },
        [](StoreCorruptionTest& t, const QByteArray& bytes) {
            // The value is kept as text, so bytes that are not valid UTF-8 do not survive: the
            // inverted opening bracket becomes the replacement character, three bytes long. The
            // test therefore reads the value back and looks for that form among the copies.
            t.defaults().setString(UsageAnalytics::statsKey, QString::fromUtf8(bytes));
        },
        [](StoreCorruptionTest& t) {
            return int(UsageAnalytics(t.defaults(), t.env.clock()).statistics().totalTranscriptions);
        },
        [](StoreCorruptionTest& t) { UsageAnalytics(t.defaults(), t.env.clock()).recordTranscription(5, 1.0, 0.5); },
        keptUnder(UsageAnalytics::corruptKey), QStringLiteral("totalWords"), QJsonValue("thirty"), 0 },
    { "correction candidates",
        [](StoreCorruptionTest& t) {
            UserDictionary dictionary(t.defaults(), t.env.clock());
            EditCorrectionLearner learner(t.defaults(), t.env.clock(), dictionary, t.focused);
            // Each edit changes a single word, "jon" to "john" and "teh" to "the", and leaves one
            // candidate. Two edits thus give the two records the test expects.
            learner.learnFromEdit("ping jon today", "ping john today");
            learner.learnFromEdit("call teh office", "call the office");
        },
        dataUnder(EditCorrectionLearner::candidatesKey), storeDataUnder(EditCorrectionLearner::candidatesKey),
        [](StoreCorruptionTest& t) {
            UserDictionary dictionary(t.defaults(), t.env.clock());
            // Counts all candidates and does not look for the seeded ones. That is enough here,
            // because the test counts only before another edit is learned.
            return int(EditCorrectionLearner(t.defaults(), t.env.clock(), dictionary, t.focused).candidates().size());
        },
        [](StoreCorruptionTest& t) {
            UserDictionary dictionary(t.defaults(), t.env.clock());
            EditCorrectionLearner(t.defaults(), t.env.clock(), dictionary, t.focused)
                .learnFromEdit("meet at noom", "meet at noon");
        },
        keptUnder(EditCorrectionLearner::candidatesCorruptKey), QStringLiteral("count"), QJsonValue("two"), 0 },
    { "usage meter",
        [](StoreCorruptionTest& t) {
            // The seeded names go in as the model, and the type damage hits the seconds. Copies of
            // this file keep their .json ending, with the suffix before it, while the history's
            // suffix follows the full file name; hence the different patterns.
            CloudUsageMeter meter(t.dataPath("usage-meter.json"), 500, t.env.clock());
            for (const QString& model : kSeeded)
                meter.record({ "Deepgram", model, 12.5, t.env.clock().now(), "streamed" });
        },
        [](StoreCorruptionTest& t) { return readFile(t.dataPath("usage-meter.json")); },
        [](StoreCorruptionTest& t, const QByteArray& bytes) { writeFile(t.dataPath("usage-meter.json"), bytes); },
        [](StoreCorruptionTest& t) {
            QStringList models;
            for (const auto& record : CloudUsageMeter(t.dataPath("usage-meter.json"), 500, t.env.clock()).records())
                models.append(record.model);
            return countTexts(models, kSeeded);
        },
        [](StoreCorruptionTest& t) {
            CloudUsageMeter(t.dataPath("usage-meter.json"), 500, t.env.clock())
                .record({ "Groq", "later", 3, t.env.clock().now(), "batch" });
        },
        [](StoreCorruptionTest& t) { return t.keptFiles("usage-meter.corrupt-*.json"); }, QStringLiteral("seconds"),
        QJsonValue("ten"), 0 },
    { "performance sessions",
        [](StoreCorruptionTest& t) {
            // A file store like the usage meter: one JSON array, lost as a whole when any record
            // in it has a field of the wrong type, but kept aside as a file.
            PerfStore store(t.dataPath("performance-sessions.json"), 1000, t.defaults(), t.env.clock());
            for (const QString& transcript : kSeeded)
                store.append(session(transcript, t.env.clock().now()));
        },
        [](StoreCorruptionTest& t) { return readFile(t.dataPath("performance-sessions.json")); },
        [](StoreCorruptionTest& t, const QByteArray& bytes) {
            writeFile(t.dataPath("performance-sessions.json"), bytes);
        },
        [](StoreCorruptionTest& t) {
            QStringList transcripts;
            for (const auto& record :
                PerfStore(t.dataPath("performance-sessions.json"), 1000, t.defaults(), t.env.clock()).records())
                transcripts.append(record.transcript);
            return countTexts(transcripts, kSeeded);
        },
        [](StoreCorruptionTest& t) {
            PerfStore(t.dataPath("performance-sessions.json"), 1000, t.defaults(), t.env.clock())
                .append(session("later", t.env.clock().now()));
        },
        [](StoreCorruptionTest& t) { return t.keptFiles("performance-sessions.corrupt-*.json"); },
        QStringLiteral("decodeMs"), QJsonValue("slow"), 0 },
    { "extra hotkeys",
        [](StoreCorruptionTest& t) {
            // Nothing is seeded from scratch here: a manager without stored bindings brings its
            // own, and the first two get the seeded texts.
            Hotkeys hotkeys(t);
            saveDisplayStrings(hotkeys.manager, kSeeded);
        },
        dataUnder(MultiHotkeyManager::storageKey), storeDataUnder(MultiHotkeyManager::storageKey),
        [](StoreCorruptionTest& t) {
            const Hotkeys hotkeys(t);
            QStringList displays;
            // A binding without display text counts as an empty string, which is no seed. Bindings
            // the manager falls back on after damage therefore do not pass for surviving records.
            for (const auto& binding : hotkeys.manager.hotkeyBindings())
                displays.append(binding.displayString.value_or(QString()));
            return countTexts(displays, kSeeded);
        },
        [](StoreCorruptionTest& t) {
            // Building the manager loads the bindings and sets unreadable ones aside; the save
            // that follows then writes over the live key.
            Hotkeys hotkeys(t);
            saveDisplayStrings(hotkeys.manager, { QStringLiteral("later") });
        },
        keptUnder(MultiHotkeyManager::storageKey + QStringLiteral(".corrupt")), QStringLiteral("isEnabled"),
        QJsonValue("yes"), 0 },
};

struct Damage
{
    const char* name;
    // The store is passed along because the type damage needs to know which field to change and to
    // what; the other two look only at the bytes.
    std::function<QByteArray(const QByteArray&, const Store&)> apply;
};

// The order matters: the test uses the position here to pick the expected survivors, and it takes
// position 0 to be the cut.
const Damage kDamages[] = {
    { "cut short", [](const QByteArray& bytes, const Store&) { return truncated(bytes); } },
    { "bytes flipped", [](const QByteArray& bytes, const Store&) { return flipped(bytes); } },
    { "a field of the wrong type",
        [](const QByteArray& bytes, const Store& store) { return retyped(bytes, store.field, store.wrongType); } },
};

// The parameters are positions in kStores and kDamages. Deriving from StoreCorruptionTest lets the
// test pass itself to the table's functions.
class DamagedStoreTest : public StoreCorruptionTest, public testing::WithParamInterface<std::tuple<int, int>>
{ };

// The order of steps is seed, damage, load, save, damage again, load again. After the first load,
// after the save and after the second load it checks that the copy kept aside is still there, or,
// for the one exception, that none was made.
TEST_P(DamagedStoreTest, KeepsWhatDecodesAndSetsTheRestAside)
{
    const Store& store = kStores[std::get<0>(GetParam())];
    const int damageIndex = std::get<1>(GetParam());
    const Damage& damage = kDamages[damageIndex];
    SCOPED_TRACE(std::string(store.name) + ", " + damage.name);
    // writeFile() and the stores kept as files need this folder, and writeFile() does not create
    // it.
    QDir().mkpath(env.path("data/Sayloren"));

    store.seed(*this);
    // Shows that seeding and counting work before the damage. Otherwise a store that saved nothing
    // would look like one that lost everything, and an expected count of 0 would prove nothing.
    ASSERT_EQ(store.seededRecordsLoaded(*this), 2);
    const QByteArray damaged = damage.apply(store.stored(*this), store);
    store.store(*this, damaged);
    // What the store really holds (a text store may have normalised the bytes).
    const QByteArray held = store.stored(*this);

    // Listed in the order of kDamages, so the same index picks the damage and its expected count.
    const int survivors[] = { store.survivorsOfCutShort, store.survivorsOfFlippedBytes, store.survivorsOfWrongType };
    // Loading is also what makes the store set damaged bytes aside, so this has to come before the
    // look at the copies.
    EXPECT_EQ(store.seededRecordsLoaded(*this), survivors[damageIndex]);
    // False only for a store of lines that was cut short. The comparison then works the other way
    // round and demands that no copy exists.
    const bool keptAside = damageIndex != 0 || store.keepsCutShortAside;
    EXPECT_EQ(store.keptAside(*this).contains(held), keptAside);

    store.saveAnother(*this);
    EXPECT_EQ(store.keptAside(*this).contains(held), keptAside) << "the next save destroyed the copy kept aside";

    // Damaged again, later: both copies are kept.
    env.clock().advance(1000);
    // Flipped whatever the first damage was: every store in the table sets such bytes aside, even
    // the one that drops a cut line, so the last expectation holds without exceptions.
    const QByteArray again = flipped(store.stored(*this));
    store.store(*this, again);
    const QByteArray heldAgain = store.stored(*this);
    // Called only to load the store and have it set the second damage aside; the count does not
    // matter here.
    store.seededRecordsLoaded(*this);
    const QList<QByteArray> kept = store.keptAside(*this);
    EXPECT_EQ(kept.contains(held), keptAside) << "a second damaged value replaced the first copy kept aside";
    EXPECT_TRUE(kept.contains(heldAgain));
}

// Runs every store with every damage, 9 x 3 = 27 tests. Both ranges come from the array sizes, so
// a new entry is covered without a change here.
INSTANTIATE_TEST_SUITE_P(EveryStoreAndDamage, DamagedStoreTest,
    testing::Combine(testing::Range(0, int(std::size(kStores))), testing::Range(0, int(std::size(kDamages)))),
    [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
        std::string name
            = std::string(kStores[std::get<0>(info.param)].name) + "_" + kDamages[std::get<1>(info.param)].name;
        // GoogleTest accepts only letters, digits and underscores in these names, so "power
        // modes_cut short" becomes "power_modes_cut_short". The cast is needed because isalnum()
        // is undefined for a negative char.
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// The preferences file itself: a file that does not parse is moved aside byte for byte and stays
// there through the next save; a value of the wrong type reads as absent but is kept in place.
TEST_F(StoreCorruptionTest, ADamagedPreferencesFileIsKeptAsideOrKeptInPlace)
{
    // A file of its own, apart from the standard preferences the rest of the fixture uses.
    const QString path = env.path("prefs/preferences.json");
    const auto seed = [&] {
        UserDefaults defaults(path);
        defaults.setInteger("launchCount", 7);
        defaults.setString("recordingMode", "Toggle");
        // Without this the file could be read before the values are in it, because the object that
        // holds them is still alive at the return.
        defaults.flush();
        return readFile(path);
    };
    const auto aside = [&] {
        QList<QByteArray> kept;
        const QDir folder(env.path("prefs"));
        for (const QString& name : folder.entryList({ "preferences.json.corrupt-*" }, QDir::Files))
            kept.append(readFile(folder.filePath(name)));
        return kept;
    };
    // Wrapping both functions in std::function gives the list one element type and the loop a
    // callable to go through.
    for (const auto& damage : { std::function(truncated), std::function(flipped) }) {
        // Starts from an empty folder, so the copy kept from the first damage is not counted with
        // the second.
        QDir(env.path("prefs")).removeRecursively();
        QDir().mkpath(env.path("prefs"));
        const QByteArray damaged = damage(seed());
        // The object inside seed() is gone by now, so it cannot write its values over the damaged
        // bytes.
        writeFile(path, damaged);
        {
            // Created before the preferences, because the file is read, found unreadable and moved
            // while they are constructed.
            ExpectQtWarning moved(QStringLiteral("was unreadable and was moved to"));
            UserDefaults defaults(path);
            // A file that does not parse gives no keys at all, not even those that stood before
            // the cut.
            EXPECT_TRUE(defaults.keys().isEmpty());
            // Makes the object save on leaving the block, without a flush. The new file must take
            // the old one's place and leave the moved copy alone.
            defaults.setBool("written", true);
        }
        // Compares the whole list, so there has to be exactly one copy, equal to the damaged
        // bytes.
        EXPECT_EQ(aside(), QList<QByteArray> { damaged });
        EXPECT_TRUE(UserDefaults(path).boolValue("written"));
    }

    QDir(env.path("prefs")).removeRecursively();
    QDir().mkpath(env.path("prefs"));
    // The number 7 becomes the array [7]. The file is still valid JSON, so it is not moved, and
    // only this one value cannot be read as an integer.
    writeFile(path, retyped(seed(), "launchCount", QJsonArray { 7 }));
    {
        UserDefaults defaults(path);
        EXPECT_EQ(defaults.integerValue("launchCount"), 0);
        EXPECT_EQ(defaults.string("recordingMode"), "Toggle");
        // Forces a save of the whole file while one value in it has the wrong type; the next check
        // shows that the save wrote that value back unchanged instead of dropping it or storing
        // the 0 it read as.
        defaults.setBool("written", true);
    }
    EXPECT_EQ(UserDefaults(path).value("launchCount"), QJsonValue(QJsonArray { 7 }));
    EXPECT_TRUE(aside().isEmpty());
}

} // namespace
