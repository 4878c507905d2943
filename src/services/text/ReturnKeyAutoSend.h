#pragma once

#include "core/Clock.h"
#include "services/text/AutoSendService.h"

class KeySynthesizer;
class SerialQueue;

// Presses Return through the typing queue, after the text typed before it, and only in the window the
// text went to: a Return that reached another window could run a half-typed command or send a message
// to the wrong chat.
class ReturnKeyAutoSend final : public AutoSendService
{
    Q_OBJECT
public:
    struct Dependencies
    {
        KeySynthesizer& keys;
        Clock& clock;
        // The queue that types the text ("com.sayloren.typing").
        SerialQueue& typingQueue;
    };

    explicit ReturnKeyAutoSend(Dependencies dependencies, QObject* parent = nullptr);

    void scheduleSend(bool useShiftReturn, double delaySeconds, const TargetWindow& target) override;
    void sendReturn(bool useShiftReturn, const TargetWindow& target);

private:
    Dependencies m_deps;
};
