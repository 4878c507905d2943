#pragma once

#include "core/SharedInstance.h"

#include <QObject>
#include <QString>

// The built-in and the user's filler words, and the punctuation repair after removing them.
class FillerWordManager : public QObject, public SharedInstance<FillerWordManager>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Removes filler words with their surrounding commas.
    virtual QString removeFillers(const QString& text) const = 0;
    // Collapses doubled punctuation.
    virtual QString cleanupPunctuation(const QString& text) const = 0;
    virtual QString capitalizeSentences(const QString& text) const = 0;
};
