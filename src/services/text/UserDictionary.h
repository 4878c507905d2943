#pragma once

#include "services/text/DictionaryManager.h"
#include "services/text/SoundAlikeMatcher.h"

#include <QJsonObject>
#include <memory>

class Clock;
class UserDefaults;

// The user dictionary kept in the user defaults: replacements ("wordReplacements"), spellings
// ("correctSpellings") with their sound-alike matcher, the built-in entries, and the dictionary file.
class UserDictionary : public DictionaryManager
{
    Q_OBJECT
public:
    static inline const QString replacementsKey = QStringLiteral("wordReplacements");
    static inline const QString spellingsKey = QStringLiteral("correctSpellings");
    static inline const QString phoneticMatchingKey = QStringLiteral("phoneticMatchingEnabled");
    static inline const QString seededKey = QStringLiteral("defaultSpellingsSeeded.v1");
    // Where a stored list that no longer decodes is kept before anything overwrites it.
    static QString corruptKey(const QString& key) { return key + QStringLiteral(".corrupt"); }
    static constexpr double kMatcherMinimumScore = 0.7;
    // The second built-in spelling names the Whisper package behind the on-device engine.
    static inline const QString whisperPackageName = QStringLiteral("whisper.cpp");

    // The whole dictionary as one document, as the dictionary file and the setup backup carry it.
    struct DictionaryExport
    {
        QString version;
        QDateTime exportDate;
        QList<WordReplacement> wordReplacements;
        QList<CorrectSpelling> correctSpellings;
    };
    struct MergeCounts
    {
        int replacementsAdded = 0;
        int spellingsAdded = 0;
    };
    enum class DictionaryFileError
    {
        // The bytes are not a dictionary document; nothing was changed.
        unreadableDocument,
    };

    UserDictionary(UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);

    QList<WordReplacement> wordReplacements() const { return m_wordReplacements; }
    void setWordReplacements(const QList<WordReplacement>& list);
    QList<CorrectSpelling> correctSpellings() const override { return m_correctSpellings; }
    void setCorrectSpellings(const QList<CorrectSpelling>& list);
    bool phoneticMatchingEnabled() const override { return m_phoneticMatchingEnabled; }
    void setPhoneticMatchingEnabled(bool enabled) override;
    const PhoneticVocabularyMatcher& phoneticMatcher() const override { return *m_matcher; }

    void addWordReplacement(const WordReplacement& entry);
    void removeWordReplacement(const QUuid& id);
    void toggleWordReplacement(const QUuid& id);
    QString applyWordReplacements(const QString& text) const override;

    void addCorrectSpelling(const CorrectSpelling& entry);
    void removeCorrectSpelling(const QUuid& id);
    void toggleCorrectSpelling(const QUuid& id);
    QString applyCorrectSpellings(const QString& text) const override;

    void saveWordReplacements();
    void saveCorrectSpellings();
    void loadDictionary();
    void seedDefaultSpellings();

    // The dictionary file: UTF-8, indented, keys sorted.
    QByteArray exportDictionary() const;
    DictionaryExport makeExport() const;
    MergeCounts mergeImport(const DictionaryExport& document);
    std::optional<DictionaryFileError> importDictionary(const QByteArray& bytes);

    static QJsonObject encodeExport(const DictionaryExport& document);
    static std::optional<DictionaryExport> decodeExport(const QJsonObject& object);

signals:
    void wordReplacementsChanged();
    void correctSpellingsChanged();

private:
    MergeCounts mergeEntries(const DictionaryExport& document);
    void rebuildMatcher();

    UserDefaults& m_defaults;
    Clock& m_clock;
    QList<WordReplacement> m_wordReplacements;
    QList<CorrectSpelling> m_correctSpellings;
    bool m_phoneticMatchingEnabled = true;
    std::unique_ptr<SoundAlikeMatcher> m_matcher;
};
