#pragma once

#include <optional>

// The system's on-device language model. Linux has no such model, so it reports itself unavailable;
// tests can pretend otherwise.
namespace OnDeviceLanguageModel {

bool isAvailable();
void setAvailabilityForTesting(std::optional<bool> available);

} // namespace OnDeviceLanguageModel
