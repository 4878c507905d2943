#include "ui/menubar/SaylorenMenuCardModel.h"

#include "services/audio/AudioManager.h"
#include "ui/common/ShortcutInstructions.h"

#include <cmath>

namespace SaylorenMenuCardModel {

namespace {

const QChar kEllipsis(0x2026);

QString tabSymbol(SaylorenMenuCardTab tab)
{
    switch (tab) {
    case SaylorenMenuCardTab::overview:
        return QStringLiteral("chart.bar.xaxis");
    case SaylorenMenuCardTab::controls:
        return QStringLiteral("slider.horizontal.3");
    case SaylorenMenuCardTab::recent:
        return QStringLiteral("clock.arrow.circlepath");
    }
    return {};
}

MenuCardColor dotColor(const RecordingState& state)
{
    switch (state.kind()) {
    case RecordingState::Case::idle:
        return MenuCardColor::green;
    case RecordingState::Case::recording:
        return MenuCardColor::red;
    case RecordingState::Case::processing:
        return MenuCardColor::blue;
    case RecordingState::Case::loadingModel:
    case RecordingState::Case::error:
        return MenuCardColor::orange;
    }
    return MenuCardColor::green;
}

MenuCardColor textColor(const RecordingState& state)
{
    switch (state.kind()) {
    case RecordingState::Case::error:
        return MenuCardColor::orange;
    case RecordingState::Case::recording:
        return MenuCardColor::red;
    default:
        return MenuCardColor::secondaryLabel;
    }
}

// Whole percent, never above 100 nor below 0, whatever the download reports.
int wholePercent(double progress)
{
    if (!std::isfinite(progress))
        return 0;
    return int(std::floor(std::clamp(progress, 0.0, 1.0) * 100.0));
}

QString stateText(const MenuCardStatusInputs& inputs, const QString& shortcut)
{
    const RecordingState& state = inputs.state;
    switch (state.kind()) {
    case RecordingState::Case::loadingModel:
        return QStringLiteral("Warming up ") + state.payload() + kEllipsis;
    case RecordingState::Case::error:
        return state.payload();
    case RecordingState::Case::idle:
        return inputs.recordingMode == RecordingMode::toggle
            ? QStringLiteral("Ready · ") + ShortcutInstructions::pressToStartAndStop(shortcut)
            : QStringLiteral("Ready · Hold %1 to dictate").arg(shortcut);
    case RecordingState::Case::recording:
        return QStringLiteral("Recording %1 · Speak now").arg(formatDuration(inputs.recordingDuration));
    case RecordingState::Case::processing:
        return inputs.statusDetail.value_or(QStringLiteral("Transcribing audio") + kEllipsis);
    }
    return {};
}

} // namespace

QList<MenuCardTabButton> tabButtons(SaylorenMenuCardTab selected)
{
    QList<MenuCardTabButton> buttons;
    for (SaylorenMenuCardTab tab : SaylorenMenuCardTabs::all())
        buttons.append({ tab, tabSymbol(tab), SaylorenMenuCardTabs::rawValue(tab), tab == selected });
    return buttons;
}

QString shortcutText(const QString& displayString)
{
    return displayString.isEmpty() ? QStringLiteral("Alt") : displayString;
}

QString engineLabel(const std::optional<AIModel>& model)
{
    if (!model)
        return QStringLiteral("Parakeet v3");
    const QString& id = model->id;
    if (id.contains(QLatin1String("parakeet-tdt-0.6b-v3")))
        return QStringLiteral("Parakeet v3");
    if (id.contains(QLatin1String("small")))
        return QStringLiteral("Whisper Small");
    if (id.contains(QLatin1String("turbo")) && model->category == ModelCategory::local)
        return QStringLiteral("Large v3 Turbo");
    if (id.contains(QLatin1String("groq")))
        return QStringLiteral("Groq Cloud");
    if (id.contains(QLatin1String("deepgram")))
        return QStringLiteral("Deepgram");
    return model->name;
}

MenuCardStatus status(const MenuCardStatusInputs& inputs)
{
    const QString shortcut = shortcutText(inputs.shortcutDisplay);
    MenuCardStatus result;
    result.dotColor = dotColor(inputs.state);
    result.subtitle = engineLabel(inputs.currentModel) + QStringLiteral(" · ") + shortcut;
    // A download says so in any state, in that state's colour.
    result.text = inputs.isDownloading
        ? QStringLiteral("Downloading model (%1%)").arg(wholePercent(inputs.downloadProgress)) + kEllipsis
        : stateText(inputs, shortcut);
    result.textColor = textColor(inputs.state);
    return result;
}

MenuCardBanners banners(const MenuCardBannerInputs& inputs)
{
    MenuCardBanners result;
    if (!inputs.hasMicrophonePermission)
        result.permission = MenuCardPermissionBanner { QStringLiteral("Microphone permission needed"), true };
    else if (!inputs.hasAccessibilityPermission)
        result.permission = MenuCardPermissionBanner { QStringLiteral("Accessibility needed for auto-type"), false };

    if (!inputs.suggestions.isEmpty()) {
        const CorrectionCandidate& first = inputs.suggestions.first();
        result.correction
            = MenuCardCorrectionBanner { first, QStringLiteral("“%1” → “%2”").arg(first.spoken, first.written),
                  QStringLiteral("Corrected %1× · Add to dictionary?").arg(first.count) };
    }

    if (const qsizetype n = inputs.pendingProposals; n > 0)
        result.commitments = MenuCardCommitmentBanner {
            QStringLiteral("%1 commitment%2 ready to review").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"))
        };
    return result;
}

} // namespace SaylorenMenuCardModel

bool MenuCardRemeasureWatch::update(const Counts& counts)
{
    if (counts == m_last)
        return false;
    m_last = counts;
    return true;
}
