#pragma once

#include "core/SharedInstance.h"
#include "services/text/PhoneticVocabularyMatcher.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

// A spoken phrase that is replaced by a written text.
struct WordReplacement
{
    QUuid id;
    QString spokenForm;
    QString writtenForm;
    bool caseSensitive = false;
    bool isEnabled = true;
    QDateTime dateAdded;

    bool operator==(const WordReplacement&) const = default;
};

// A preferred spelling with the mis-heard forms that are to become it.
struct CorrectSpelling
{
    QUuid id;
    QString word;
    QStringList variations;
    bool isEnabled = true;
    QDateTime dateAdded;

    bool operator==(const CorrectSpelling&) const = default;
};

// The user's dictionary: custom spellings, spoken-to-written replacements and the sound-alike matcher
// built from the spellings.
class DictionaryManager : public QObject, public SharedInstance<DictionaryManager>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Mis-heard variations of every enabled spelling become its word (whole words, any case).
    virtual QString applyCorrectSpellings(const QString& text) const = 0;
    // Every enabled spoken form becomes its written form (whole words).
    virtual QString applyWordReplacements(const QString& text) const = 0;
    virtual bool phoneticMatchingEnabled() const = 0;
    // Stores the choice and rebuilds the sound-alike matcher from the spellings.
    virtual void setPhoneticMatchingEnabled(bool enabled) = 0;
    virtual const PhoneticVocabularyMatcher& phoneticMatcher() const = 0;
    // In stored order, enabled or not.
    virtual QList<CorrectSpelling> correctSpellings() const = 0;

signals:
    void phoneticMatchingEnabledChanged();
};
