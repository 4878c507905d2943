#pragma once

#include "core/AIModel.h"

#include <QList>

// The fixed list of speech models the user chooses from, as the model manager loads it at start.
namespace SpeechModelCatalog {

// The eight built-in entries in list order, none installed and with no local folder.
QList<AIModel> builtInModels();

} // namespace SpeechModelCatalog
