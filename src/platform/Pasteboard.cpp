#include "platform/Pasteboard.h"

#include "platform/clipboard/QtPasteboard.h"

Pasteboard& Pasteboard::shared()
{
    // Made on first use, once the application object (and with it Qt's clipboard) exists.
    static Pasteboard* pasteboard = new QtPasteboard;
    return *pasteboard;
}
