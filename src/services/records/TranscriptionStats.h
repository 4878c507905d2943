#pragma once

#include "core/SharedInstance.h"

#include <QObject>

// The time-saved totals of dictation against typing.
class TranscriptionStats : public QObject, public SharedInstance<TranscriptionStats>
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Adds one dictation of `wordCount` words spoken over `duration` seconds.
    virtual void recordSession(qint64 wordCount, double duration) = 0;
};
