#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The reply of Deepgram's batch transcription, as far as it is read. Keys are the provider's own
// (snake_case); unknown keys are ignored, and a missing required field or a value of the wrong type
// makes the whole reply undecodable.
struct DeepgramWord
{
    QString word;
    double start = 0; // seconds
    double end = 0; // seconds
    std::optional<double> confidence;
    std::optional<int> speaker;

    bool operator==(const DeepgramWord&) const = default;
};

struct DeepgramAlternative
{
    QString transcript;
    std::optional<double> confidence;
    std::optional<QList<DeepgramWord>> words;

    bool operator==(const DeepgramAlternative&) const = default;
};

struct DeepgramChannel
{
    QList<DeepgramAlternative> alternatives;

    bool operator==(const DeepgramChannel&) const = default;
};

struct DeepgramResults
{
    QList<DeepgramChannel> channels;

    bool operator==(const DeepgramResults&) const = default;
};

struct DeepgramMetadata
{
    std::optional<QString> transaction_key;
    std::optional<QString> request_id;
    std::optional<QString> sha256;
    std::optional<QString> created;
    std::optional<double> duration;
    std::optional<int> channels;

    bool operator==(const DeepgramMetadata&) const = default;
};

struct DeepgramResponse
{
    std::optional<DeepgramMetadata> metadata;
    DeepgramResults results;

    // The first alternative's transcript of the first channel, as sent; empty when there is none.
    QString transcript() const;

    // The reply decoded, or the reason it could not be.
    static Expected<DeepgramResponse, QString> decode(const QByteArray& body);

    bool operator==(const DeepgramResponse&) const = default;
};

// The body of a failed batch request.
struct DeepgramErrorResponse
{
    std::optional<QString> err_code;
    std::optional<QString> err_msg;

    static std::optional<DeepgramErrorResponse> decode(const QByteArray& body);
};
