#include "ui/common/SymbolIcon.h"

namespace {

struct Symbol
{
    const char* symbolName;
    // Icon naming specification names; an hourglass has none.
    const char* themeName;
    const char* resourcePath;
};

constexpr Symbol kSymbols[] = {
    { "stop.fill", "media-playback-stop", ":/icons/symbol-stop.svg" },
    { "mic.fill", "audio-input-microphone", ":/icons/symbol-microphone.svg" },
    { "hourglass", "", ":/icons/symbol-hourglass.svg" },
    // The program's own icon, not the theme's entry of the installed copy, which may be older.
    { "AppIcon", "", ":/icons/sayloren.svg" },
};

const Symbol* symbolNamed(const QString& symbolName)
{
    for (const Symbol& symbol : kSymbols)
        if (symbolName == QLatin1String(symbol.symbolName))
            return &symbol;
    return nullptr;
}

} // namespace

// Outside any namespace, as the macro requires.
static void registerSymbolDrawings()
{
    Q_INIT_RESOURCE(resources);
}

QIcon SymbolIcon::icon(const QString& symbolName)
{
    const Symbol* symbol = symbolNamed(symbolName);
    if (!symbol)
        return {};
    // The drawings are compiled into this static library, whose resources a program that does not
    // register them itself (a test) would otherwise not see.
    static const bool registered = (registerSymbolDrawings(), true);
    Q_UNUSED(registered);
    const QIcon drawing(QString::fromLatin1(symbol->resourcePath));
    if (*symbol->themeName == '\0')
        return drawing;
    return QIcon::fromTheme(QString::fromLatin1(symbol->themeName), drawing);
}

QString SymbolIcon::themeName(const QString& symbolName)
{
    const Symbol* symbol = symbolNamed(symbolName);
    return symbol ? QString::fromLatin1(symbol->themeName) : QString();
}

QString SymbolIcon::resourcePath(const QString& symbolName)
{
    const Symbol* symbol = symbolNamed(symbolName);
    return symbol ? QString::fromLatin1(symbol->resourcePath) : QString();
}
