#pragma once

#include "services/settings/SettingsTypes.h"

#include <QString>

// The home page's panel that tells how to dictate with the shortcut in the recording mode in force
// (held down, or pressed to start and again to stop) and lets the user try it: collapsed at first,
// its try-out text empty; nothing of it is kept once the page goes.
class ShortcutInstructionBannerModel
{
public:
    // "Hold down <b>shortcut</b> to dictate" as rich text, the shortcut escaped; in toggle mode
    // "Press <b>shortcut</b> to start and again to stop".
    static QString headerText(RecordingMode mode, const QString& shortcut);
    // The same words as plain text, for the header's accessible name.
    static QString headerPlainText(RecordingMode mode, const QString& shortcut);
    static QString stepText(int step, RecordingMode mode, const QString& shortcut);
    static QString hintText(RecordingMode mode, const QString& shortcut);
    static QString chevronSymbol(bool expanded);

    bool isExpanded() const { return m_expanded; }
    void toggle() { m_expanded = !m_expanded; }

    const QString& testText() const { return m_testText; }
    void setTestText(const QString& text) { m_testText = text; }
    void clear() { m_testText.clear(); }
    // The hint under the editor stands in for the text; Clear is there only when there is some.
    bool showsHint() const { return m_testText.isEmpty(); }
    bool showsClear() const { return !m_testText.isEmpty(); }

private:
    bool m_expanded = false;
    QString m_testText;
};
