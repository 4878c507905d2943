#pragma once

#include "app/delegate/NavigationTargets.h"
#include "core/AIModel.h"
#include "core/EnhancementModel.h"
#include "core/RecordingState.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <optional>

// What the main window's sidebar shows, decided from the values it follows, apart from its drawing.
namespace SidebarModel {

// The page's label in the list (its raw value) and the symbol of its icon tile.
QString pageLabel(NavigationItem item);
QString pageSymbol(NavigationItem item);

// The status card's line about the speech model.
struct ModelLine
{
    QString symbol;
    QString text;

    bool operator==(const ModelLine&) const = default;
};
ModelLine modelLine(const std::optional<AIModel>& currentModel);
// The status card's line about AI enhancement: the service that rewrites each dictation now
// (AppSettings::enhancementInForce), or that none does. A power mode may have changed it.
ModelLine rewriteLine(const std::optional<EnhancementModel>& enhancementInForce);

// The Quick Record button: "Stop" on red while recording, else "Quick Record" on blue.
struct QuickRecordLook
{
    QString symbol;
    QString text;
    QColor background;

    bool operator==(const QuickRecordLook&) const = default;
};
QuickRecordLook quickRecordLook(const RecordingState& state);

// A page row's colours and size; selected wins over hovered.
struct RowStyle
{
    QColor background;
    QColor tileFill;
    QColor iconColor;
    QColor labelColor;
    QFont::Weight labelWeight = QFont::Normal;
    double scale = 1.0;
    bool showsSelectionBar = false;

    bool operator==(const RowStyle&) const = default;
};
RowStyle rowStyle(bool isSelected, bool isHovered, const QPalette& palette);
// The style `fraction` of the way from `from` to `to`, for the animation between two states; the
// weight and the selection bar switch at the halfway point. A spring passes 1 before it settles.
RowStyle blend(const RowStyle& from, const RowStyle& to, double fraction);

// "Version <version>", "Unknown" standing in for a missing version.
QString versionLine(const QString& appVersion);

} // namespace SidebarModel
