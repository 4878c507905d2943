#include "platform/Workspace.h"

#include <QHash>

namespace {

struct Alias
{
    QString bundleIdentifier;
    PasteShortcut paste = PasteShortcut::controlV;
};

// Linux builds of the applications the built-in profiles, the browser table and the clipboard
// history's ignore list name, and the terminals, which paste with other keys. The desktop's own
// terminal, and any other without an identifier of its own there, stands where the other platform's
// system terminal stands. Keys are lower case.
const QHash<QString, Alias>& aliases()
{
    static const QHash<QString, Alias> table = [] {
        QHash<QString, Alias> t;
        const auto add = [&t](std::initializer_list<const char*> linuxIds, const char* bundleIdentifier,
                             PasteShortcut paste = PasteShortcut::controlV) {
            for (const char* id : linuxIds)
                t.insert(QString::fromLatin1(id).toLower(), Alias { QString::fromLatin1(bundleIdentifier), paste });
        };
        // Browsers
        add({ "google-chrome", "google-chrome-stable", "com.google.Chrome" }, "com.google.Chrome");
        add({ "chromium", "chromium-browser", "org.chromium.Chromium" }, "org.chromium.Chromium");
        add({ "brave-browser", "com.brave.Browser" }, "com.brave.Browser");
        add({ "microsoft-edge", "microsoft-edge-stable", "com.microsoft.Edge" }, "com.microsoft.edgemac");
        add({ "vivaldi", "vivaldi-stable", "com.vivaldi.Vivaldi" }, "com.vivaldi.Vivaldi");
        add({ "opera", "com.opera.Opera" }, "com.operasoftware.Opera");
        add({ "firefox", "firefox-esr", "org.mozilla.firefox" }, "org.mozilla.firefox");
        add({ "firefox-developer-edition", "firefoxdeveloperedition" }, "org.mozilla.firefoxdeveloperedition");
        // Terminals, by desktop id, WM_CLASS and program name
        const PasteShortcut terminal = PasteShortcut::controlShiftV;
        add({ "gnome-terminal", "gnome-terminal-server", "org.gnome.Terminal", "org.gnome.Console", "kgx", "konsole",
                "org.kde.konsole", "xfce4-terminal", "tilix", "com.gexperts.Tilix", "terminator", "st", "st-256color",
                "mate-terminal", "lxterminal", "qterminal", "foot", "footclient" },
            "com.apple.Terminal", terminal);
        // xterm pastes the clipboard from no key by default, and urxvt takes Ctrl+Shift for its
        // code point entry: text is typed there.
        add({ "xterm", "uxterm", "urxvt", "rxvt-unicode", "urxvtc", "urxvtd" }, "com.apple.Terminal",
            PasteShortcut::none);
        add({ "kitty" }, "net.kovidgoyal.kitty", terminal);
        add({ "alacritty", "org.alacritty.Alacritty" }, "org.alacritty", terminal);
        add({ "wezterm", "org.wezfurlong.wezterm", "wezterm-gui" }, "com.github.wez.wezterm", terminal);
        add({ "ghostty", "com.mitchellh.ghostty" }, "com.mitchellh.ghostty", terminal);
        // Editors and notes
        add({ "code", "code-oss", "com.visualstudio.code" }, "com.microsoft.VSCode");
        add({ "jetbrains-idea" }, "com.jetbrains.intellij");
        add({ "jetbrains-idea-ce" }, "com.jetbrains.intellij.ce");
        add({ "sublime_text", "sublime-text", "com.sublimetext.three" }, "com.sublimetext.4");
        add({ "obsidian", "md.obsidian.Obsidian" }, "md.obsidian");
        // Chat
        add({ "slack", "com.slack.Slack" }, "com.tinyspeck.slackmacgap");
        add({ "telegram-desktop", "telegramdesktop", "org.telegram.desktop" }, "com.telegram.desktop");
        add({ "whatsapp", "whatsapp-for-linux" }, "com.electron.whatsapp");
        add({ "discord", "com.discordapp.Discord" }, "com.hnc.Discord");
        // Password managers (the clipboard history ignores copies made while one is in front). The
        // desktop's own key managers stand where the other platform's Keychain Access stands.
        add({ "keepassxc", "org.keepassxc.KeePassXC" }, "org.keepassxc.keepassxc");
        add({ "bitwarden", "com.bitwarden.desktop" }, "com.bitwarden.desktop");
        add({ "1password" }, "com.1password.1password");
        add({ "enpass" }, "in.sinew.Enpass-Desktop");
        add({ "seahorse", "org.gnome.seahorse.Application", "kwalletmanager", "kwalletmanager5",
                "org.kde.kwalletmanager", "org.kde.kwalletmanager5" },
            "com.apple.keychainaccess");
        add({ "secrets", "gnome-secrets", "org.gnome.World.Secrets", "gnome-passwordsafe", "org.gnome.PasswordSafe" },
            "org.gnome.World.Secrets");
        return t;
    }();
    return table;
}

// The alias of the first id that has one, and the first non-empty id (without a desktop file's suffix).
std::pair<const Alias*, std::optional<QString>> lookUp(const QStringList& linuxIds)
{
    std::optional<QString> firstId;
    for (const QString& id : linuxIds) {
        if (id.isEmpty())
            continue;
        // Desktop ids may carry their file suffix.
        QString key = id.toLower();
        if (key.endsWith(QLatin1String(".desktop")))
            key.chop(8);
        if (const auto it = aliases().constFind(key); it != aliases().constEnd())
            return { &it.value(), firstId };
        if (!firstId)
            firstId = id.endsWith(QLatin1String(".desktop")) ? id.chopped(8) : id;
    }
    return { nullptr, firstId };
}

} // namespace

std::optional<QString> Workspace::bundleIdentifierFor(const QStringList& linuxIds)
{
    const auto [alias, firstId] = lookUp(linuxIds);
    return alias ? std::optional<QString>(alias->bundleIdentifier) : firstId;
}

PasteShortcut Workspace::pasteShortcutFor(const QStringList& linuxIds)
{
    const Alias* alias = lookUp(linuxIds).first;
    return alias ? alias->paste : PasteShortcut::controlV;
}
