/*
 * Turns presenter calls into lines of text in the recorder, so a test checks what would be shown,
 * and in which order, by comparing strings. Nothing is displayed and no session state is kept;
 * icon updates go through describe() to get a readable state.
 */
#pragma once

#include "app/dictation/SessionPresenter.h"
#include "support/fakes/CallRecorder.h"

class FakeSessionPresenter : public SessionPresenter, public CallRecorder
{
public:
    static QString describe(const RecordingState& state)
    {
        switch (state.kind()) {
        case RecordingState::Case::idle:
            return QStringLiteral("idle");
        case RecordingState::Case::recording:
            return QStringLiteral("recording");
        case RecordingState::Case::processing:
            return QStringLiteral("processing");
        case RecordingState::Case::loadingModel:
            return QStringLiteral("loadingModel(%1)").arg(state.payload());
        case RecordingState::Case::error:
            /* With the payload "no mic", an icon update is recorded as updateIcon(error(no mic)). */
            return QStringLiteral("error(%1)").arg(state.payload());
        }
        /* Without a default label, a compiler can warn about an unhandled case. */
        return {};
    }

    void updateIcon(const RecordingState& state) override
    {
        record(QStringLiteral("updateIcon(%1)").arg(describe(state)));
    }
    void showMiniRecorder() override { record(QStringLiteral("showMiniRecorder")); }
    void showRecordingIndicator() override { record(QStringLiteral("showRecordingIndicator")); }
    void hideRecordingOverlays() override { record(QStringLiteral("hideRecordingOverlays")); }
    void showRecordingErrorAlert(const QString& message) override
    {
        record(QStringLiteral("showRecordingErrorAlert(%1)").arg(message));
    }
};
