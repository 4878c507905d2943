#pragma once

#include "core/AIModel.h"

#include <optional>

class ModelManager;

// The Whisper model that transcribes a recording when an on-device batch engine fails: the first
// installed one whose files are usable.
std::optional<AIModel> firstUsableWhisperModel(const ModelManager& models);
