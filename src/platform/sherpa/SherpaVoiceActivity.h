#pragma once

#include "platform/AudioMLPackage.h"

#include <memory>

class SerialQueue;
class SherpaOnnxLibrary;
template <typename Library> class OnDemandLibrary;

// Voice activity through sherpa-onnx's Silero detector.
namespace SherpaVoiceActivity {

// A manager over the Silero model at `model`, opened with its detector on `queue`, where the detector
// lives and every segmentation runs.
QCoro::Task<Expected<std::shared_ptr<AudioMLPackage::VoiceActivityManager>>> load(
    std::shared_ptr<OnDemandLibrary<SherpaOnnxLibrary>> library, QString model, float threshold,
    std::shared_ptr<SerialQueue> queue);

} // namespace SherpaVoiceActivity
