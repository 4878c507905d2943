#pragma once

#include "platform/HubClient.h"
#include "services/models/ModelManager.h"

#include <QDateTime>
#include <QHash>
#include <functional>
#include <optional>

class AudioModelPackage;
class Clock;

// The model downloads: Whisper models from the model hub through a staging folder, and on-device
// audio package models through the package. Keeps what runs now, its progress and speed, and why the
// last download of each model failed until one succeeds. Main thread only.
class ModelDownloads : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        Clock& clock;
        AudioModelPackage& audioPackage;
        HubClient& hub;
        // Free bytes for downloads; the volume of the data folder when not given.
        std::function<std::optional<qint64>()> availableDiskSpace = {};
    };
    using ProgressHandler = ModelManager::ProgressHandler;
    using DownloadCompletion = ModelManager::DownloadCompletion;
    using ModelError = ModelManager::ModelError;

    // Added to a model's size before a download starts.
    static constexpr qint64 kFreeSpaceMargin = 536'870'912;
    static constexpr int kDownloadAttempts = 2;
    static constexpr qint64 kSpeedIntervalMs = 250;

    explicit ModelDownloads(Dependencies deps, QObject* parent = nullptr);

    // Fetches, checks and installs an on-device model. Returns at once; the completion runs once.
    void download(const AIModel& model, ProgressHandler progress, DownloadCompletion completion);

    bool isDownloading() const { return m_whisperDownload.has_value() || !m_packageDownloads.isEmpty(); }
    bool isDownloading(const QString& modelId) const;
    // Why the last download of the model failed; none once one succeeded.
    std::optional<QString> failure(const QString& modelId) const;
    std::optional<AIModel> currentModel() const;
    double progress() const { return m_progress; }
    qint64 bytesCompleted() const { return m_bytesCompleted; }
    qint64 bytesTotal() const { return m_bytesTotal; }
    double speedBytesPerSecond() const { return m_speed; }

    // Folds a progress sample into the smoothed speed.
    void updateSpeed(qint64 bytesCompleted);

signals:
    // Any of the download figures changed.
    void stateChanged();
    // A package model is ready, before its download counts as over.
    void packageModelInstalled(const AIModel& installed);
    // A Whisper model is in its folder, before its download counts as over.
    void whisperModelInstalled(const AIModel& installed);

private:
    struct PackageDownload
    {
        AIModel model;
        int count = 0;
    };
    // Why the download of a variant gave no usable files: the hub's error, or files that arrived but
    // are not a usable model.
    struct VariantFailure
    {
        std::optional<HubError> transfer;
        QString message;
    };

    QCoro::Task<> runPackageDownload(AIModel model, ProgressHandler progress, DownloadCompletion completion);
    QCoro::Task<> runWhisperDownload(AIModel model, ProgressHandler progress, DownloadCompletion completion);
    // The variant's files in the staging folder after up to two attempts; a transfer or validation
    // failure otherwise.
    QCoro::Task<Expected<QString, VariantFailure>> downloadWhisperVariant(
        QString modelId, QString variantFolder, QString staging, ProgressHandler progress);
    void handleProgress(double fraction, const ProgressHandler& progress);
    void finishWhisperDownload();
    std::optional<qint64> availableDiskSpace() const;

    Dependencies m_deps;
    QHash<QString, QString> m_failures;
    std::optional<AIModel> m_whisperDownload;
    QHash<QString, PackageDownload> m_packageDownloads;
    double m_progress = 0;
    qint64 m_bytesCompleted = 0;
    qint64 m_bytesTotal = 0;
    double m_speed = 0;
    qint64 m_sampleBytes = 0;
    QDateTime m_sampleDate;
};
