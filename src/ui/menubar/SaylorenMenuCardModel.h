#pragma once

#include "core/AIModel.h"
#include "core/RecordingState.h"
#include "services/settings/SettingsTypes.h"
#include "services/text/CorrectionLearner.h"
#include "ui/menubar/SaylorenMenuPresentationState.h"

#include <QList>
#include <QString>
#include <optional>

// The colours the card's decisions name. The view maps the signal colours to fixed values and the
// label colour to the desktop's palette.
enum class MenuCardColor
{
    green,
    red,
    blue,
    orange,
    secondaryLabel,
};

// One button of the card's tab header.
struct MenuCardTabButton
{
    SaylorenMenuCardTab tab;
    QString symbol;
    QString title;
    bool selected = false;

    bool operator==(const MenuCardTabButton&) const = default;
};

// What the card's status block reads from the services.
struct MenuCardStatusInputs
{
    RecordingState state;
    std::optional<QString> statusDetail;
    RecordingMode recordingMode = RecordingMode::pushToTalk;
    // The shortcut manager's display text, possibly empty.
    QString shortcutDisplay;
    bool isDownloading = false;
    double downloadProgress = 0.0;
    double recordingDuration = 0.0;
    std::optional<AIModel> currentModel;
};

// The card's title row and status row.
struct MenuCardStatus
{
    MenuCardColor dotColor = MenuCardColor::green;
    // The engine label and the shortcut.
    QString subtitle;
    QString text;
    MenuCardColor textColor = MenuCardColor::secondaryLabel;

    bool operator==(const MenuCardStatus&) const = default;
};

struct MenuCardPermissionBanner
{
    QString text;
    // "Grant" asks for the microphone; otherwise for accessibility.
    bool asksForMicrophone = false;

    bool operator==(const MenuCardPermissionBanner&) const = default;
};

// The newest suggestion of the correction learner, offered for the dictionary.
struct MenuCardCorrectionBanner
{
    CorrectionCandidate candidate;
    // “spoken” → “written”
    QString pair;
    // Corrected 3× · Add to dictionary?
    QString detail;

    bool operator==(const MenuCardCorrectionBanner&) const = default;
};

struct MenuCardCommitmentBanner
{
    QString text;

    bool operator==(const MenuCardCommitmentBanner&) const = default;
};

struct MenuCardBannerInputs
{
    bool hasMicrophonePermission = false;
    bool hasAccessibilityPermission = false;
    QList<CorrectionCandidate> suggestions;
    qsizetype pendingProposals = 0;
};

// The banners above the tab content, each present only when it has something to say.
struct MenuCardBanners
{
    std::optional<MenuCardPermissionBanner> permission;
    std::optional<MenuCardCorrectionBanner> correction;
    std::optional<MenuCardCommitmentBanner> commitments;

    bool operator==(const MenuCardBanners&) const = default;
};

// What the menu card's frame shows, decided from plain values so that it is checked without widgets.
namespace SaylorenMenuCardModel {
QList<MenuCardTabButton> tabButtons(SaylorenMenuCardTab selected);
// The shortcut as the card names it: its display text. It always has one; should it ever lack one,
// the default shortcut's key is named.
QString shortcutText(const QString& displayString);
// The short name of the engine that transcribes now.
QString engineLabel(const std::optional<AIModel>& model);
MenuCardStatus status(const MenuCardStatusInputs& inputs);
MenuCardBanners banners(const MenuCardBannerInputs& inputs);
} // namespace SaylorenMenuCardModel

// Tells when one of the counts that change the card's height moved since it last looked; the values
// it starts with are the card's first, which need no new measure.
class MenuCardRemeasureWatch
{
public:
    struct Counts
    {
        qsizetype suggestions = 0;
        qsizetype pendingProposals = 0;
        qsizetype transcriptions = 0;

        bool operator==(const Counts&) const = default;
    };

    explicit MenuCardRemeasureWatch(const Counts& initial)
        : m_last(initial)
    { }

    // True when `counts` differ from the last ones seen, which they then become.
    bool update(const Counts& counts);

private:
    Counts m_last;
};
