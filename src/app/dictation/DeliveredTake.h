#pragma once

#include "core/FinalizedTranscription.h"
#include "core/TextMetrics.h"
#include "core/TranscriptionProcessingMetadata.h"
#include "services/text/TextInsertionManager.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

// A take whose text has gone to the window, or could not: all that the history, the statistics, the
// memory, the tasks and the analytics keep of it. The delivery hands it to them once the insertion
// has ended, so that nothing they store holds the text up.
struct DeliveredTake
{
    // How the text went to the window.
    enum class Insertion
    {
        // Typed in word groups, after what was typed ahead.
        typed,
        // Pasted or inserted whole.
        whole,
        // Not at all: the program was quitting.
        none
    };

    // The history item's id, chosen before the insertion; the memory entry and the tasks found in
    // the take carry it too, so deleting the item finds what was made from it.
    QUuid id;
    // When the text was ready; the history item and the memory entry are stamped with it.
    QDateTime date;
    // The text inserted and stored, and the cleaned text before enhancement.
    QString text;
    QString rawTranscriptionText;
    // The engine's texts: the original (also what tasks are searched in), translation, language.
    FinalizedTranscription transcription;
    double duration = 0;
    // The take's record, with the insertion's latency once the insertion has ended.
    TranscriptionProcessingMetadata metadata;
    // Seconds the take took until its text was ready, as the analytics count it.
    double processingTime = 0;
    // The recording to keep with the history item; absent when the settings keep none.
    std::optional<QByteArray> audio;
    // Transcribed on this computer: its original text is searched for tasks.
    bool transcribedOnDevice = false;
    // The application and window the text went to, read as it went there.
    std::optional<QString> application;
    std::optional<QString> windowTitle;
    Insertion insertion = Insertion::whole;
    // How the insertion ended; absent when nothing was inserted, or when the program quit before the
    // insertion had ended.
    std::optional<InsertionResult> outcome;

    // Words as the statistics count them: pieces between single spaces.
    qint64 wordCount() const { return TextMetrics::spaceSeparatedWordCount(text); }
};

Q_DECLARE_METATYPE(DeliveredTake)
