#include "ui/common/SymbolIcon.h"

#include <QPainter>

namespace {

struct Symbol
{
    const char* symbolName;
    // freedesktop icon names; none of them is an hourglass.
    const char* themeName;
    const char* resourcePath;
};

constexpr Symbol kSymbols[] = {
    { "stop.fill", "media-playback-stop", ":/icons/symbol-stop.svg" },
    { "mic.fill", "audio-input-microphone", ":/icons/symbol-microphone.svg" },
    { "hourglass", "", ":/icons/symbol-hourglass.svg" },
    { "checkmark", "", ":/icons/symbol-checkmark.svg" },
    { "doc.on.doc", "edit-copy", ":/icons/symbol-copy.svg" },
    // The menu card's symbols: only our drawings match the card's look, and the themes name few of them.
    { "chart.bar.xaxis", "", ":/icons/symbol-chart-bar.svg" },
    { "slider.horizontal.3", "", ":/icons/symbol-sliders.svg" },
    { "clock.arrow.circlepath", "", ":/icons/symbol-clock-arrow.svg" },
    { "exclamationmark.shield.fill", "", ":/icons/symbol-shield-exclamation.svg" },
    { "brain.head.profile", "", ":/icons/symbol-brain.svg" },
    { "checkmark.circle.fill", "", ":/icons/symbol-checkmark-circle.svg" },
    { "xmark.circle.fill", "", ":/icons/symbol-xmark-circle.svg" },
    { "checklist", "", ":/icons/symbol-checklist.svg" },
    { "keyboard", "", ":/icons/symbol-keyboard.svg" },
    { "pip", "", ":/icons/symbol-pip.svg" },
    { "bolt.horizontal", "", ":/icons/symbol-bolt-horizontal.svg" },
    { "sparkles", "", ":/icons/symbol-sparkles.svg" },
    { "paperplane.fill", "", ":/icons/symbol-paperplane.svg" },
    { "globe", "", ":/icons/symbol-globe.svg" },
    { "character.book.closed.fill", "", ":/icons/symbol-book.svg" },
    { "speaker.slash.fill", "", ":/icons/symbol-speaker-slash.svg" },
    { "speaker.wave.2.fill", "", ":/icons/symbol-speaker-wave.svg" },
    { "magnifyingglass", "", ":/icons/symbol-magnifyingglass.svg" },
    { "waveform", "", ":/icons/symbol-waveform.svg" },
    { "doc.on.clipboard", "", ":/icons/symbol-doc-on-clipboard.svg" },
    // The status menu's items, and the microphones by kind; the theme's where it has the meaning.
    { "cpu", "", ":/icons/symbol-cpu.svg" },
    { "cloud", "", ":/icons/symbol-cloud.svg" },
    { "slider.horizontal.below.rectangle", "", ":/icons/symbol-slider-below-rectangle.svg" },
    { "mic", "audio-input-microphone", ":/icons/symbol-microphone.svg" },
    { "character.bubble", "", ":/icons/symbol-character-bubble.svg" },
    { "bolt.fill", "", ":/icons/symbol-bolt.svg" },
    { "wand.and.stars", "", ":/icons/symbol-wand-and-stars.svg" },
    { "rectangle.grid.1x2", "", ":/icons/symbol-rectangle-grid.svg" },
    { "note.text", "", ":/icons/symbol-note-text.svg" },
    { "character.book.closed", "accessories-dictionary", ":/icons/symbol-book-closed.svg" },
    { "square.and.arrow.up", "", ":/icons/symbol-square-and-arrow-up.svg" },
    { "arrow.triangle.2.circlepath.circle", "system-software-update", ":/icons/symbol-arrows-circle.svg" },
    { "gearshape", "preferences-system", ":/icons/symbol-gearshape.svg" },
    { "info.circle", "help-about", ":/icons/symbol-info-circle.svg" },
    { "xmark.rectangle", "application-exit", ":/icons/symbol-xmark-rectangle.svg" },
    { "airpodspro", "audio-headphones", ":/icons/symbol-headphones.svg" },
    { "wave.3.right", "", ":/icons/symbol-wave-right.svg" },
    { "mic.badge.plus", "audio-input-microphone", ":/icons/symbol-microphone-plus.svg" },
    { "display", "video-display", ":/icons/symbol-display.svg" },
    // The main window's pages, its sidebar and the settings. "apple.logo" is the name the views use
    // for the system speech engine; its drawing is our own speech bubble.
    { "house.fill", "go-home", ":/icons/symbol-house-fill.svg" },
    { "book.fill", "accessories-dictionary", ":/icons/symbol-book-fill.svg" },
    { "gearshape.fill", "preferences-system", ":/icons/symbol-gearshape-fill.svg" },
    { "square.and.arrow.up.fill", "", ":/icons/symbol-square-and-arrow-up-fill.svg" },
    { "questionmark.circle", "help-contents", ":/icons/symbol-questionmark-circle.svg" },
    { "apple.logo", "", ":/icons/symbol-system-speech.svg" },
    { "stop.circle.fill", "", ":/icons/symbol-stop-circle-fill.svg" },
    { "mic.circle.fill", "", ":/icons/symbol-mic-circle-fill.svg" },
    { "lock.shield", "security-high", ":/icons/symbol-lock-shield.svg" },
    // The first-run permissions step: its header and the tile of a permission still missing.
    { "lock.shield.fill", "", ":/icons/symbol-lock-shield-fill.svg" },
    { "lock.fill", "", ":/icons/symbol-lock-fill.svg" },
    { "shield.fill", "", ":/icons/symbol-shield-fill.svg" },
    { "gauge.with.dots.needle.67percent", "", ":/icons/symbol-gauge.svg" },
    { "eye.slash.fill", "", ":/icons/symbol-eye-slash-fill.svg" },
    { "minus.circle", "list-remove", ":/icons/symbol-minus-circle.svg" },
    { "arrow.down.circle", "", ":/icons/symbol-arrow-down-circle.svg" },
    // The home page's cards, rows and banner; the theme's where the freedesktop naming has the meaning.
    { "chart.bar", "", ":/icons/symbol-chart-bar-plain.svg" },
    { "arrow.up.circle.fill", "", ":/icons/symbol-arrow-up-circle-fill.svg" },
    { "chevron.down.circle.fill", "", ":/icons/symbol-chevron-down-circle-fill.svg" },
    { "chevron.up.circle.fill", "", ":/icons/symbol-chevron-up-circle-fill.svg" },
    { "1.circle.fill", "", ":/icons/symbol-1-circle-fill.svg" },
    { "2.circle.fill", "", ":/icons/symbol-2-circle-fill.svg" },
    { "3.circle.fill", "", ":/icons/symbol-3-circle-fill.svg" },
    { "clock", "", ":/icons/symbol-clock.svg" },
    { "clock.fill", "", ":/icons/symbol-clock-fill.svg" },
    { "doc.text.fill", "", ":/icons/symbol-doc-text-fill.svg" },
    { "flame.fill", "", ":/icons/symbol-flame-fill.svg" },
    { "gauge.high", "", ":/icons/symbol-gauge-high.svg" },
    { "lightbulb.fill", "", ":/icons/symbol-lightbulb-fill.svg" },
    { "text.alignleft", "format-justify-left", ":/icons/symbol-text-alignleft.svg" },
    { "text.word.spacing", "", ":/icons/symbol-text-word-spacing.svg" },
    { "timer", "", ":/icons/symbol-timer.svg" },
    { "trash", "edit-delete", ":/icons/symbol-trash.svg" },
    { "xmark", "window-close", ":/icons/symbol-xmark.svg" },
    // The help page's cards, questions and contact button.
    { "questionmark.circle.fill", "", ":/icons/symbol-questionmark-circle-fill.svg" },
    { "hand.raised.fill", "", ":/icons/symbol-hand-raised-fill.svg" },
    { "envelope.fill", "", ":/icons/symbol-envelope-fill.svg" },
    { "chevron.right", "", ":/icons/symbol-chevron-right.svg" },
    { "photo.on.rectangle.angled", "", ":/icons/symbol-photo-on-rectangle.svg" },
    { "square.and.arrow.down", "document-save", ":/icons/symbol-square-and-arrow-down.svg" },
    { "arrow.up.right.square", "", ":/icons/symbol-arrow-up-right-square.svg" },
    // The Automation tab's notes and its rule button.
    { "key", "", ":/icons/symbol-key.svg" },
    { "exclamationmark.triangle", "dialog-warning", ":/icons/symbol-exclamationmark-triangle.svg" },
    { "checkmark.circle", "", ":/icons/symbol-checkmark-circle-outline.svg" },
    { "plus", "list-add", ":/icons/symbol-plus.svg" },
    // The dictionary page's file buttons, its spellings' empty state and its replacement rows.
    { "arrow.down.doc", "", ":/icons/symbol-arrow-down-doc.svg" },
    { "arrow.up.doc", "", ":/icons/symbol-arrow-up-doc.svg" },
    { "pencil.and.outline", "", ":/icons/symbol-pencil-and-outline.svg" },
    { "arrow.right", "", ":/icons/symbol-arrow-right.svg" },
    // The key field's show and hide button.
    { "eye", "", ":/icons/symbol-eye.svg" },
    { "eye.slash", "", ":/icons/symbol-eye-slash-fill.svg" },
    // The history rows' controls.
    { "chevron.up", "", ":/icons/symbol-chevron-up.svg" },
    { "chevron.down", "", ":/icons/symbol-chevron-down.svg" },
    { "play.circle.fill", "", ":/icons/symbol-play-circle-fill.svg" },
    { "pause.circle.fill", "", ":/icons/symbol-pause-circle-fill.svg" },
    { "waveform.slash", "", ":/icons/symbol-waveform-slash.svg" },
    { "arrow.clockwise", "", ":/icons/symbol-arrow-clockwise.svg" },
    // The tasks page: the row's toggle and menu, the answer card, the empty list and the due count.
    { "circle", "", ":/icons/symbol-circle.svg" },
    { "ellipsis", "", ":/icons/symbol-ellipsis.svg" },
    { "clock.badge.exclamationmark", "", ":/icons/symbol-clock-badge-exclamationmark.svg" },
    { "checkmark.seal", "", ":/icons/symbol-checkmark-seal.svg" },
    { "bell.badge", "", ":/icons/symbol-bell-badge.svg" },
    // The notes page: its new-note button, empty editor, favourite star and error banner.
    { "square.and.pencil", "document-new", ":/icons/symbol-square-and-pencil.svg" },
    { "note.text.badge.plus", "", ":/icons/symbol-note-text-badge-plus.svg" },
    { "star", "", ":/icons/symbol-star.svg" },
    { "star.fill", "", ":/icons/symbol-star-fill.svg" },
    { "exclamationmark.triangle.fill", "", ":/icons/symbol-exclamationmark-triangle-fill.svg" },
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

QPixmap SymbolIcon::tinted(const QString& symbolName, QSize size, const QColor& color, qreal devicePixelRatio)
{
    const QIcon source = icon(symbolName);
    if (source.isNull())
        return {};
    QPixmap pixmap = source.pixmap(size, devicePixelRatio);
    QPainter painter(&pixmap);
    // Keeps the shape's coverage and replaces its colours, so a theme's coloured icon matches ours.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), pixmap.deviceIndependentSize().toSize()), color);
    return pixmap;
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
