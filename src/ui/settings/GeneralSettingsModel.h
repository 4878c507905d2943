#pragma once

#include "services/settings/SettingsTypes.h"

#include <QList>
#include <QString>

// What the General tab shows for the settings' current values: the options of its pickers in
// their order, the caption under each picker, and whether the language picker is offered.
namespace GeneralSettingsModel {
template <typename Value> struct Option
{
    QString label;
    Value value;
};

QList<Option<RecorderStyle>> styleOptions();
QString styleCaption(RecorderStyle style);
QList<Option<PreviewTier>> tierOptions();
QString tierCaption(PreviewTier tier);

// The languages offered as the primary one, each with the code it stores.
QList<Option<QString>> languageOptions();
// The position of `code` among the offered languages, -1 when it is none of them (a code set
// elsewhere, such as a model's default), so the picker shows no choice and writes nothing.
int languageIndex(const QString& code);
// The primary language only matters while the language is not detected.
bool showsPrimaryLanguage(bool autoDetectLanguage);
} // namespace GeneralSettingsModel
