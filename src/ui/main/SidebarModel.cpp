/*
 * Turns the current model, the recording state, the palette and similar values into the texts,
 * symbol names and colours that the sidebar draws. The functions keep nothing between calls, so
 * the caller has to ask again when a value changes. For a page row, rowStyle gives the look at
 * rest and blend the looks on the way between two of them, with mix handling the colours.
 */
#include "ui/main/SidebarModel.h"

#include "ui/common/ViewStyle.h"

namespace SidebarModel {

QString pageLabel(NavigationItem item)
{
    return NavigationTargets::rawValue(item);
}

QString pageSymbol(NavigationItem item)
{
    // With no default branch the compiler can warn about a page that is added to the enum but not
    // here; such a page would get the empty name returned at the end.
    switch (item) {
    case NavigationItem::home:
        return QStringLiteral("house.fill");
    case NavigationItem::history:
        return QStringLiteral("clock.arrow.circlepath");
    case NavigationItem::dictionary:
        return QStringLiteral("book.fill");
    case NavigationItem::notes:
        return QStringLiteral("note.text");
    case NavigationItem::tasks:
        return QStringLiteral("checklist");
    case NavigationItem::settings:
        return QStringLiteral("gearshape.fill");
    case NavigationItem::share:
        return QStringLiteral("square.and.arrow.up.fill");
    case NavigationItem::help:
        return QStringLiteral("questionmark.circle");
    }
    return {};
}

ModelLine modelLine(const std::optional<AIModel>& currentModel)
{
    // The system speech engine's symbol stands for the models that come with the program too.
    const QString systemSpeech = QStringLiteral("apple.logo");
    if (!currentModel)
        return { systemSpeech, QStringLiteral("System Speech") };
    // Being built in changes the symbol alone; the text is the model's own name either way.
    return { currentModel->isBuiltIn ? systemSpeech : QStringLiteral("cpu"), currentModel->name };
}

ModelLine rewriteLine(const std::optional<EnhancementModel>& enhancementInForce)
{
    const QString symbol = QStringLiteral("wand.and.stars");
    if (!enhancementInForce)
        return { symbol, QStringLiteral("AI Enhancement off") };
    return { symbol, QStringLiteral("AI Enhancement: ") + EnhancementModels::providerLabel(*enhancementInForce) };
}

QuickRecordLook quickRecordLook(const RecordingState& state)
{
    // Just this one state offers "Stop"; all others, including those after a recording has ended,
    // show "Quick Record".
    if (state.is(RecordingState::Case::recording))
        return { QStringLiteral("stop.circle.fill"), QStringLiteral("Stop"), ViewStyle::recordingRed() };
    return { QStringLiteral("mic.circle.fill"), QStringLiteral("Quick Record"), ViewStyle::systemBlue() };
}

RowStyle rowStyle(bool isSelected, bool isHovered, const QPalette& palette)
{
    // The alpha of 0 is what mix looks for when it borrows the other colour's hue.
    const QColor clear(0, 0, 0, 0);
    // Tested before hover, so a selected row under the pointer keeps a scale of 1.0. The values
    // here and in blend follow the order of RowStyle's fields, and reordering those fields means
    // changing both.
    if (isSelected)
        return { ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.1), ViewStyle::systemBlue(), QColor(Qt::white),
            ViewStyle::primary(palette), QFont::DemiBold, 1.0, true };
    if (isHovered)
        return { ViewStyle::withAlpha(ViewStyle::systemGray(), 0.05),
            ViewStyle::withAlpha(ViewStyle::systemGray(), 0.1), ViewStyle::primary(palette),
            ViewStyle::secondaryLabel(palette), QFont::Normal, 1.02, false };
    return { clear, clear, ViewStyle::secondaryLabel(palette), ViewStyle::secondaryLabel(palette), QFont::Normal, 1.0,
        false };
}

namespace {
QColor mix(const QColor& from, const QColor& to, double fraction)
{
    // A clear colour takes the other's hue, so a fade from nothing does not pass through black.
    const QColor a = from.alpha() == 0 ? QColor(to.red(), to.green(), to.blue(), 0) : from;
    const QColor b = to.alpha() == 0 ? QColor(from.red(), from.green(), from.blue(), 0) : to;
    // A fraction above 1 carries the result beyond its end, hence the bounds below: from 0.2 to
    // 1.0 at 1.05 gives 1.04, which is held to 1.
    const auto lerp = [fraction](double x, double y) { return x + (y - x) * fraction; };
    QColor result;
    result.setRgbF(float(qBound(0.0, lerp(a.redF(), b.redF()), 1.0)),
        float(qBound(0.0, lerp(a.greenF(), b.greenF()), 1.0)), float(qBound(0.0, lerp(a.blueF(), b.blueF()), 1.0)),
        float(qBound(0.0, lerp(a.alphaF(), b.alphaF()), 1.0)));
    return result;
}
} // namespace

RowStyle blend(const RowStyle& from, const RowStyle& to, double fraction)
{
    if (fraction <= 0.0)
        return from;
    // Fractions above 1 go on to the blend and are not cut to `to`. That lets the size overshoot:
    // from 1.0 to 1.02 at 1.05 the scale is 1.021.
    if (fraction == 1.0)
        return to;
    const bool late = fraction >= 0.5;
    return { mix(from.background, to.background, fraction), mix(from.tileFill, to.tileFill, fraction),
        mix(from.iconColor, to.iconColor, fraction), mix(from.labelColor, to.labelColor, fraction),
        late ? to.labelWeight : from.labelWeight, from.scale + (to.scale - from.scale) * fraction,
        late ? to.showsSelectionBar : from.showsSelectionBar };
}

QString versionLine(const QString& appVersion)
{
    return QStringLiteral("Version ") + (appVersion.isEmpty() ? QStringLiteral("Unknown") : appVersion);
}

} // namespace SidebarModel
