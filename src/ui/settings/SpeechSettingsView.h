#pragma once

#include "services/audio/VADManager.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class AppSettings;
class FillerWordManager;
class FluidVADEngine;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The Speech tab: the removal of spoken filler words with the user's own words beside the built-in
// ones, and the voice-activity detection method with the Silero model's status. The detection
// method, the Silero status and the custom words are read when the view is made and refreshed after
// each of its own actions; the status does not follow a preparation started elsewhere.
class SpeechSettingsView : public QWidget
{
    Q_OBJECT
public:
    // `silero` may be null, for a build without the model: it then never becomes ready.
    SpeechSettingsView(AppSettings& settings, FillerWordManager& fillerWords, VADManager& vadManager,
        FluidVADEngine* silero, QWidget* parent = nullptr);

    QCheckBox* fillerRemovalToggle() const { return m_fillerRemoval; }
    QLineEdit* newFillerField() const { return m_newFiller; }
    QPushButton* addButton() const { return m_addButton; }
    // The custom words as their rows show them, in order.
    QStringList customFillerRows() const;
    // The remove button of `word`'s row; null when no row shows it.
    QToolButton* removeButton(const QString& word) const;
    QLabel* builtInCaption() const { return m_builtIn; }
    QComboBox* detectionMethodPicker() const { return m_methodPicker; }
    QLabel* detectionMethodCaption() const { return m_methodCaption; }
    QLabel* sileroStatusLabel() const { return m_statusText; }
    QPushButton* prepareButton() const { return m_prepareButton; }

    // Adds the typed word; a refused word keeps its text in the field.
    void addFiller();
    void removeFiller(const QString& word);
    // Prepares the Silero model and shows its state once the preparation has ended, either way.
    void prepareSilero();
    void refreshSileroStatus();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> awaitPreparation();
    void showFillerRows();
    void showMethod();
    void showSileroStatus();

    FillerWordManager& m_fillerWords;
    VADManager& m_vadManager;
    QPointer<FluidVADEngine> m_silero;

    VADManager::DetectionMethod m_selectedMethod;
    bool m_sileroReady = false;
    bool m_isPreparing = false;
    QStringList m_customFillers;

    QCheckBox* m_fillerRemoval = nullptr;
    QLineEdit* m_newFiller = nullptr;
    QPushButton* m_addButton = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QLabel* m_builtIn = nullptr;
    QComboBox* m_methodPicker = nullptr;
    QLabel* m_methodCaption = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    QPushButton* m_prepareButton = nullptr;
};
