#include "platform/Workspace.h"

#include <QHash>

namespace {

// Linux builds of the applications the built-in profiles, the browser table and the clipboard
// history's ignore list name. The desktop's own terminal stands where the other platform's system
// terminal stands. Keys are lower case.
const QHash<QString, QString>& aliases()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const auto add = [&t](std::initializer_list<const char*> linuxIds, const char* bundleIdentifier) {
            for (const char* id : linuxIds)
                t.insert(QString::fromLatin1(id).toLower(), QString::fromLatin1(bundleIdentifier));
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
        // Terminals
        add({ "gnome-terminal", "gnome-terminal-server", "org.gnome.Terminal", "org.gnome.Console", "kgx", "konsole",
                "org.kde.konsole", "xfce4-terminal", "xterm", "uxterm" },
            "com.apple.Terminal");
        add({ "kitty" }, "net.kovidgoyal.kitty");
        add({ "alacritty", "org.alacritty.Alacritty" }, "org.alacritty");
        add({ "wezterm", "org.wezfurlong.wezterm" }, "com.github.wez.wezterm");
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

} // namespace

std::optional<QString> Workspace::bundleIdentifierFor(const QStringList& linuxIds)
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
            return it.value();
        if (!firstId)
            firstId = id.endsWith(QLatin1String(".desktop")) ? id.chopped(8) : id;
    }
    return firstId;
}
