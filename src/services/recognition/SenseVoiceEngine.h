#pragma once

#include "core/SharedInstance.h"
#include "services/recognition/LocalBatchEngine.h"

#include <QStringList>

// The SenseVoice recognizer of the on-device audio package.
class SenseVoiceEngine : public LocalBatchEngine, public SharedInstance<SenseVoiceEngine>
{
    Q_OBJECT
public:
    using LocalBatchEngine::LocalBatchEngine;

    struct StrippedText
    {
        QString text;
        // The markup removed, in order of appearance.
        QStringList removedTags;
    };
    // Removes the model's markup (its <|…|> tags, the language tag among them, and the bracketed
    // event markers) and collapses the white space left behind.
    static StrippedText stripModelTags(const QString& text);
};
