#pragma once

#include "app/delegate/AppInstallLocation.h"
#include "core/AIModel.h"
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class AppSettings;
class ModelManager;
class OnboardingStateStore;

// The decisions of the first-run flow: which of its four steps is shown, moving forward and back
// (each move stored so a later launch resumes there), finishing, the sounds it asks for, the
// install-location banner with its move, and the background download of the default model.
class OnboardingFlowModel : public QObject
{
    Q_OBJECT
public:
    enum class Step
    {
        welcome,
        permissions,
        liveDemo,
        hotkey
    };
    static constexpr int totalSteps = 4;

    struct Dependencies
    {
        OnboardingStateStore& store;
        AppSettings& settings;
        // Null while no model manager is registered; the background download is then skipped.
        ModelManager* models;
        NotificationCenter& notifications;
        AppInstallLocation::Locations locations;
    };
    // The shared services over `store`, with the running program's install locations.
    static Dependencies sharedServices(OnboardingStateStore& store);

    static inline const QString moveFailedText
        = QStringLiteral("Couldn't copy to ~/Applications. Copy the Sayloren folder there yourself, then reopen it.");
    static inline const QString bannerDetailText
        = QStringLiteral("Settings and permissions need an installed copy. Move it to ~/Applications to finish setup.");

    // `onComplete` runs once, when the flow finishes, after the store has recorded it.
    OnboardingFlowModel(Dependencies deps, std::function<void()> onComplete, QObject* parent = nullptr);

    qint64 currentStep() const;
    // The step shown for an index; an index outside the flow shows the welcome.
    static Step stepForIndex(qint64 index);
    Step step() const { return stepForIndex(currentStep()); }
    // From step 1 on; step 0 keeps a blank of the same width so the indicator stays centred.
    bool showsBackButton() const { return currentStep() >= 1; }

    // What a step's own button does: the hotkey step finishes, every other step moves forward.
    void advance();
    void goToNextStep();
    void goToPreviousStep();
    void finishOnboarding();

    // Each time the view is shown: the intro sound once, the launch location logged, and the
    // default model's download started when it is missing.
    void handleAppear();
    bool hasPlayedIntroSound() const { return m_hasPlayedIntroSound; }

    // Asked each time the view builds its content.
    bool showsInstallBanner() const;
    bool isMoving() const { return m_isMoving; }
    std::optional<QString> moveError() const { return m_moveError; }
    // The banner's second line: the failure of the last move, else the advice.
    QString bannerDetail() const { return m_moveError.value_or(bannerDetailText); }
    // Copies the program to the install destination on a worker thread; the answer returns here.
    void moveToApplications();

    void startDefaultModelDownloadWhenReady();
    void downloadDefaultModelIfNeeded(const QString& id);
    // The catalog entry to fetch for `id`: none while any download runs, when it is installed or
    // current already, or when it is no downloadable on-device model.
    static std::optional<AIModel> defaultModelToDownload(const QString& id, const ModelManager& models);
    bool isWaitingForModelManager() const { return m_readyObserver != 0; }

signals:
    void currentStepChanged(qint64 step);
    void introSoundRequested();
    // A forward move.
    void popSoundRequested();
    void moveStateChanged();

private:
    void setStep(qint64 step);
    void stopWaitingForModelManager();
    void moveFailed();

    Dependencies m_deps;
    QPointer<ModelManager> m_models;
    std::function<void()> m_onComplete;
    bool m_finished = false;
    bool m_hasPlayedIntroSound = false;
    bool m_isMoving = false;
    std::optional<QString> m_moveError;
    NotificationCenter::ObserverId m_readyObserver = 0;
};
