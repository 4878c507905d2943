#pragma once

// Which setting is stored where and read how; for the settings object's own sources only.

#include "platform/OnDeviceLanguageModel.h"
#include "platform/UserDefaults.h"
#include "services/settings/AppSettings.h"
#include "services/settings/ModelIdentifierMigration.h"
#include "services/settings/SettingsTypes.h"

#include <type_traits>
#include <variant>
#include <vector>

// The reading rules of the stored settings: each gives the value a setting starts with.
namespace SettingReadingRules {

// The Boolean reading; an absent key reads false.
inline bool boolean(const UserDefaults& defaults, const QString& key, const bool&)
{
    return defaults.boolValue(key);
}

// Any stored value: its Boolean (or integer) reading; nothing stored: the default.
template <typename T> T presentOrDefault(const UserDefaults& defaults, const QString& key, const T& fallback)
{
    if (!defaults.contains(key))
        return fallback;
    if constexpr (std::is_same_v<T, bool>)
        return defaults.boolValue(key);
    else
        return defaults.integerValue(key);
}

// Only a stored Boolean counts; anything else reads as the default.
inline bool typed(const UserDefaults& defaults, const QString& key, const bool& fallback)
{
    const QJsonValue value = defaults.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

inline QString text(const UserDefaults& defaults, const QString& key, const QString& fallback)
{
    return defaults.string(key).value_or(fallback);
}

// A stored raw value of the enumeration; any other text, or none, reads as the default.
template <typename Enum> Enum choice(const UserDefaults& defaults, const QString& key, const Enum& fallback)
{
    const auto stored = defaults.string(key);
    return stored ? RawValues<Enum>::table.fromRawValue(*stored).value_or(fallback) : fallback;
}

// The stored id through the normalisation (not written back); none stored counts as no model.
inline QString enhancementModel(const UserDefaults& defaults, const QString& key, const QString&)
{
    return ModelIdentifierMigration::normalizeEnhancementModelID(
        defaults.string(key), OnDeviceLanguageModel::isAvailable());
}

} // namespace SettingReadingRules

// One row per published setting, in declaration order: its key (the field name), member and change
// signal, how creation reads it (no rule: a step of creation of its own reads it) and its default, and
// where a change is stored. Change handling beyond storing stays in each setter.
struct AppSettings::Table
{
    enum class Storage
    {
        defaults,
        keychain,
        // Another service owns the stored key.
        none
    };

    template <typename T> struct Row
    {
        const char* key;
        T AppSettings::*member;
        void (AppSettings::*changed)();
        T (*read)(const UserDefaults&, const QString&, const T&);
        T fallback;
        Storage storage = Storage::defaults;
    };

    using AnyRow
        = std::variant<Row<bool>, Row<QString>, Row<qint64>, Row<RecordingMode>, Row<PreviewTier>, Row<RecorderStyle>>;

    // In declaration order.
    static const std::vector<AnyRow>& rows();

    template <typename T> static const Row<T>& row(T AppSettings::*member)
    {
        for (const AnyRow& any : rows()) {
            const auto* candidate = std::get_if<Row<T>>(&any);
            if (candidate && candidate->member == member)
                return *candidate;
        }
        qFatal("A setting of AppSettings has no row in its table.");
    }
};
