#pragma once

#include "core/SharedInstance.h"
#include "services/recognition/LocalBatchEngine.h"

// The SenseVoice recognizer of the on-device audio package.
class SenseVoiceEngine : public LocalBatchEngine, public SharedInstance<SenseVoiceEngine>
{
    Q_OBJECT
public:
    using LocalBatchEngine::LocalBatchEngine;
};
