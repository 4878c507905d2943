#pragma once

#include "services/text/DictionaryManager.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class Clock;
class UserDictionary;

// What the dictionary page shows and does: its tab, the counts and empty states of both lists, the
// fields of its two add sheets and the entries they build, and the dictionary file. The lists are
// the dictionary's own, so a change made anywhere shows here.
class DictionaryPageModel : public QObject
{
    Q_OBJECT
public:
    enum class Tab
    {
        replacements,
        spellings
    };
    // What a tab shows above and instead of its list.
    struct TabTexts
    {
        QString countTitle;
        QString addButton;
        QString emptySymbol;
        QString emptyTitle;
        QString emptyHint;
    };

    static inline const QString fileName = QStringLiteral("sayloren-dictionary.json");
    static inline const QString fileFilter = QStringLiteral("JSON (*.json)");

    // Leading and trailing space separators and tabs removed; line breaks stay.
    static QString trimmedSpacesAndTabs(const QString& text);
    // Leading and trailing white space of every kind removed, line breaks included.
    static QString trimmedWhiteSpaceAndLineBreaks(const QString& text);

    DictionaryPageModel(UserDictionary& dictionary, Clock& clock, QObject* parent = nullptr);

    Tab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(Tab tab);

    QList<WordReplacement> replacements() const;
    QList<CorrectSpelling> spellings() const;
    TabTexts tabTexts(Tab tab) const;
    // The tab's list is empty, so its empty-state block stands in for the rows.
    bool showsEmptyState(Tab tab) const;
    // "Variations: a, b" under a spelling's word; empty when it has none.
    static QString variationsLine(const CorrectSpelling& entry);

    // The add-replacement sheet.
    QString spokenForm() const { return m_spokenForm; }
    QString writtenForm() const { return m_writtenForm; }
    bool caseSensitive() const { return m_caseSensitive; }
    void setSpokenForm(const QString& text);
    void setWrittenForm(const QString& text);
    void setCaseSensitive(bool on);
    bool canAddReplacement() const;
    // The entry "Add" hands to the dictionary: a new id, the trimmed forms, enabled, added now.
    WordReplacement newReplacement() const;
    void addReplacement();
    void resetReplacementForm();

    // The add-spelling sheet.
    QString correctWord() const { return m_correctWord; }
    QString variationWord() const { return m_variationWord; }
    // The chips, in the order added.
    QStringList variations() const { return m_variations; }
    void setCorrectWord(const QString& text);
    void setVariationWord(const QString& text);
    bool canAddSpelling() const;
    // Moves the typed variation into the chips unless it is blank or already there.
    void addVariation();
    void removeVariation(const QString& variation);
    // Text still standing in the variation field is not part of it.
    CorrectSpelling newSpelling() const;
    void addSpelling();
    void resetSpellingForm();

    // A row's switch flips its entry, whatever the switch itself shows; the trash removes it.
    void toggleReplacement(const QUuid& id);
    void removeReplacement(const QUuid& id);
    void toggleSpelling(const QUuid& id);
    void removeSpelling(const QUuid& id);

    // Writes the dictionary file to `path` as an owner-only file that replaces what is there (a link
    // itself, not its target); the failure's text for the user, or nothing on success. A failed write
    // leaves an older file at `path` as it was.
    std::optional<QString> exportDictionaryFile(const QString& path);
    // Merges the dictionary file at `path`; the failure's text for the user (what was wrong with the
    // file), or nothing on success. On failure the dictionary is unchanged.
    std::optional<QString> importDictionaryFile(const QString& path);
    // The same on `dictionary`, for a panel answered after the page has gone, when no one is told.
    static std::optional<QString> exportDictionaryFile(const UserDictionary& dictionary, const QString& path);
    static std::optional<QString> importDictionaryFile(UserDictionary& dictionary, const QString& path);

    // Larger than any dictionary the page could hold; refused before it is read into memory.
    static constexpr qint64 kMaximumImportBytes = 16 * 1024 * 1024;

    // Why the last import or export failed, shown under the header until the next one succeeds or the
    // user dismisses it.
    const std::optional<QString>& fileMessage() const { return m_fileMessage; }
    void dismissFileMessage();

signals:
    void selectedTabChanged();
    void replacementsChanged();
    void spellingsChanged();
    void replacementFormChanged();
    void spellingFormChanged();
    void fileMessageChanged();

private:
    UserDictionary& m_dictionary;
    Clock& m_clock;
    Tab m_selectedTab = Tab::replacements;
    QString m_spokenForm;
    QString m_writtenForm;
    bool m_caseSensitive = false;
    QString m_correctWord;
    QString m_variationWord;
    QStringList m_variations;
    std::optional<QString> m_fileMessage;

    void setFileMessage(std::optional<QString> message);
};
