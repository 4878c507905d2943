#pragma once

#include "core/SharedInstance.h"
#include "services/recognition/LocalBatchEngine.h"

// The Paraformer recognizer of the on-device audio package.
class ParaformerEngine : public LocalBatchEngine, public SharedInstance<ParaformerEngine>
{
    Q_OBJECT
public:
    using LocalBatchEngine::LocalBatchEngine;
};
