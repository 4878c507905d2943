#pragma once

#include <QMetaType>
#include <QtGlobal>

// The window a dictation's text is meant for, captured when the take stops. Keys synthesized for
// the take (typing, the take-back BackSpaces, the auto-send Return) and the edit watch are aimed at
// it, not at whatever window has the focus when they are sent.
struct TargetWindow
{
    // The desktop's id of the window; 0 when none was in front.
    quint64 windowId = 0;
    // One of this program's own windows had the focus: no key is ever synthesized into it, and the
    // text is handed to its focused text field in-process instead.
    bool ownWindow = false;
    // Which of our windows that was (its platform id), so a text never lands in another of ours that
    // took the focus meanwhile; 0 when none of ours was known to Qt as focused.
    quint64 ownWindowId = 0;

    bool isKnown() const { return windowId != 0; }
    bool operator==(const TargetWindow&) const = default;
};
Q_DECLARE_METATYPE(TargetWindow)
