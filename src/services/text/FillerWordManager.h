#pragma once

#include "core/SharedInstance.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The built-in and the user's filler words, and the punctuation repair after removing them.
class FillerWordManager : public QObject, public SharedInstance<FillerWordManager>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The words removed for everyone, in their stored order.
    static const QStringList& builtInFillers();

    // The user's own words, lower-case, in the order they were added.
    virtual QStringList customFillers() const = 0;
    // Trims and lower-cases `word`; refuses (false) a blank word, a built-in one or one already there,
    // else appends and stores it.
    virtual bool addCustomFiller(const QString& word) = 0;
    // False when `word` (trimmed, lower-cased) was not among the user's words.
    virtual bool removeCustomFiller(const QString& word) = 0;
    // Removes filler words with their surrounding commas.
    virtual QString removeFillers(const QString& text) const = 0;
    // Collapses doubled punctuation.
    virtual QString cleanupPunctuation(const QString& text) const = 0;
    virtual QString capitalizeSentences(const QString& text) const = 0;
};
