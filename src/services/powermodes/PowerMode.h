#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// A per-application or per-website profile that overrides a few settings while its application
// or website is in front.
struct PowerMode
{
    // The power-mode store keeps dates as seconds since 2001-01-01; configuration backups as ISO-8601 text.
    enum class DateEncoding
    {
        referenceSeconds,
        iso8601
    };

    QUuid id;
    QString name;
    QString emoji;
    bool isEnabled = true;
    qint64 priority = 0;
    QStringList appBundleIdentifiers;
    QStringList websitePatterns;
    bool useWhisper = false;
    std::optional<QString> whisperModelSize;
    std::optional<QString> cloudModelId;
    std::optional<QString> preferredLanguage;
    bool aiEnhancementEnabled = false;
    std::optional<QString> enhancementModel;
    std::optional<QString> customEnhancementPrompt;
    bool autoSendEnabled = false;
    bool useShiftReturn = false;
    std::optional<QString> postTranscriptionCommand;
    QDateTime dateCreated;
    QDateTime dateModified;
    qint64 useCount = 0;

    bool operator==(const PowerMode& other) const = default;

    QJsonObject toJson(DateEncoding dates) const;
    // Fails when a required key is missing or any known key holds a value of the wrong type.
    static Expected<PowerMode> fromJson(const QJsonObject& object, DateEncoding dates);

    static QJsonArray encodeList(const QList<PowerMode>& modes, DateEncoding dates);
    // One undecodable profile fails the whole list.
    static Expected<QList<PowerMode>> decodeList(const QJsonArray& array, DateEncoding dates);
    static Expected<QList<PowerMode>> decodeList(const QByteArray& json, DateEncoding dates);

    // The five built-in profiles, built once (ids and dates fixed from then on).
    static const QList<PowerMode>& presets();
};

Q_DECLARE_METATYPE(PowerMode)
