/*
 * Answers the audio package's requests from public fields that a test fills in, and keeps a log of
 * what was asked. The recognizers and managers it hands out hold a reference back to it, so they
 * log into the same list and read their results from the same fields when they are called; the
 * package has to outlive them. An operation with a gate logs its request first, then waits,
 * reports progress, looks for a scripted failure and answers. A test can see the request while it
 * is held and still change the outcome before opening the gate.
 */
#pragma once

#include "platform/AudioMLPackage.h"
#include "support/fakes/CallRecorder.h"
#include "support/fakes/Gate.h"

#include <QFile>
#include <QSet>
#include <memory>
#include <optional>

// The audio package as a test scripts it: what creating the voice-activity manager gives (after the
// progress reports it makes, and once `creationGate` lets it through) and what segmentation answers;
// what the Parakeet download, load and recognizer give; what loading SenseVoice or Paraformer gives
// and what their recognizers read from a file. Every request is recorded with what it was given.
class FakeAudioMLPackage final : public AudioMLPackage, public CallRecorder
{
public:
    // Creation.
    std::optional<Error> creationFailure;
    // Copied into a manager when it is made, so a later change affects only managers made after
    // it.
    bool modelLoaded = true;
    // Sent one after another in the same turn as the answer; `turnAfterProgress` has no part in
    // this operation.
    QList<double> progressReports;
    Gate creationGate;
    QList<VoiceActivityOptions> creationOptions;

    // Segmentation.
    QList<SpeechSegment> segments;
    // Looked up at each segmentSpeech() call, so it can be set or cleared after the manager
    // exists.
    std::optional<Error> segmentationFailure;
    QList<SegmentationConfig> segmentationConfigs;

    // Off: the package answers in the same turn as its last progress report, so the reports reach
    // the engine after the answer.
    bool turnAfterProgress = true;

    // Parakeet: the download reports `parakeetProgress` once `parakeetGate` lets it through.
    QList<Progress> parakeetProgress;
    Gate parakeetGate;
    std::optional<Error> parakeetDownloadFailure;
    std::optional<Error> parakeetLoadFailure;
    // Fixed in a recognizer when it is made, unlike `parakeetText`, which is read at each
    // transcription.
    bool parakeetRecognizerAvailable = true;
    // Decides parakeetModelsExist() by version alone; the folder and the precision are logged but
    // do not change the answer.
    QSet<ParakeetVersion> cachedParakeetVersions;
    // Whether the Paraformer (true) and SenseVoice (false) files are there.
    QSet<bool> cachedFileModels;
    // What every Parakeet recognizer hears, and the samples each transcription was given.
    Expected<QString> parakeetText = QString();
    QList<QList<float>> parakeetSamples;

    // SenseVoice and Paraformer: a load answers once `fileModelGate` lets it through.
    Gate fileModelGate;
    // Read after the gate and the progress reports, so a failing load still reports its progress
    // first.
    std::optional<Error> fileModelFailure;
    QList<Progress> fileModelProgress;
    Expected<QString> fileText = QString();
    // Whether the file each transcription was given existed while it was read.
    QList<bool> fileExisted;
    // Taken during the transcription, so a test can check them even if the caller deletes the file
    // afterwards.
    QList<QFile::Permissions> filePermissions;
    QStringList filePaths;

    // Short names for the log. The last return is for a value outside the enumerators and gives a
    // null string.
    static QString versionName(ParakeetVersion version)
    {
        switch (version) {
        case ParakeetVersion::v2:
            return QStringLiteral("v2");
        case ParakeetVersion::v3:
            return QStringLiteral("v3");
        case ParakeetVersion::tdtCtc110m:
            return QStringLiteral("110m");
        case ParakeetVersion::japanese:
            return QStringLiteral("ja");
        }
        return {};
    }
    static QString precisionName(EncoderPrecision precision)
    {
        return precision == EncoderPrecision::int8 ? QStringLiteral("int8") : QStringLiteral("float16");
    }

    // Carries the version from loadParakeetModels() to makeParakeetRecognizer(), which casts back
    // to this type to read it.
    class Models final : public ParakeetModels
    {
    public:
        explicit Models(ParakeetVersion v)
            : version(v)
        { }
        ParakeetVersion version;
    };
    // Holds the layer count it was made with, so transcribe() can log which state it was handed.
    class DecoderState final : public ParakeetDecoderState
    {
    public:
        explicit DecoderState(int l)
            : layers(l)
        { }
        int layers;
    };
    class Recognizer final : public ParakeetRecognizer
    {
    public:
        Recognizer(FakeAudioMLPackage& package, ParakeetVersion version, bool available)
            : m_package(package)
            , m_version(version)
            , m_available(available)
        { }
        bool isAvailable() const override { return m_available; }
        std::shared_ptr<ParakeetDecoderState> makeDecoderState(int decoderLayers) override
        {
            return std::make_shared<DecoderState>(decoderLayers);
        }
        QCoro::Task<Expected<QString>> transcribe(
            QList<float> samples, std::shared_ptr<ParakeetDecoderState> state, std::optional<QString> language) override
        {
            // A null state, or one of another type, gives a null pointer here and is logged as -1
            // layers. With v3, 16000 samples, a state of 2 layers and no language the entry reads
            // "parakeet v3 transcribe(16000 samples, 2 layers, language none)".
            const auto* decoder = dynamic_cast<DecoderState*>(state.get());
            m_package.record(QStringLiteral("parakeet %1 transcribe(%2 samples, %3 layers, language %4)")
                                 .arg(versionName(m_version))
                                 .arg(samples.size())
                                 .arg(decoder ? decoder->layers : -1)
                                 .arg(language.value_or(QStringLiteral("none"))));
            m_package.parakeetSamples << samples;
            // Read as const so that the text is copied: the task moves an lvalue it returns, and
            // the next transcription would find the member emptied.
            co_return std::as_const(m_package.parakeetText);
        }

    private:
        FakeAudioMLPackage& m_package;
        ParakeetVersion m_version;
        bool m_available;
    };

    class FileModel final : public FileRecognizer
    {
    public:
        FileModel(FakeAudioMLPackage& package, QString name)
            : m_package(package)
            , m_name(std::move(name))
        { }
        QCoro::Task<Expected<QString>> transcribeFile(QString path) override
        {
            m_package.record(m_name + QStringLiteral(" transcribeFile"));
            m_package.filePaths << path;
            m_package.fileExisted << QFile::exists(path);
            m_package.filePermissions << QFile::permissions(path);
            co_return std::as_const(m_package.fileText);
        }

    private:
        FakeAudioMLPackage& m_package;
        QString m_name;
    };

    QCoro::Task<Expected<QString>> downloadParakeetModels(
        ParakeetVersion version, EncoderPrecision precision, ProgressHandler progress) override
    {
        record(QStringLiteral("downloadParakeetModels(%1, %2)").arg(versionName(version), precisionName(precision)));
        co_await parakeetGate.pass();
        co_await report(parakeetProgress, progress);
        if (parakeetDownloadFailure)
            co_return unexpected(*parakeetDownloadFailure);
        co_return parakeetRepositoryFolder(version);
    }
    // Neither waits at a gate nor reports progress: the handler is ignored and the body answers
    // without suspending.
    QCoro::Task<Expected<std::shared_ptr<ParakeetModels>>> loadParakeetModels(
        QString folder, ParakeetVersion version, ProgressHandler) override
    {
        record(QStringLiteral("loadParakeetModels(%1, %2)").arg(folder, versionName(version)));
        if (parakeetLoadFailure)
            co_return unexpected(*parakeetLoadFailure);
        co_return std::shared_ptr<ParakeetModels>(std::make_shared<Models>(version));
    }
    std::shared_ptr<ParakeetRecognizer> makeParakeetRecognizer(std::shared_ptr<ParakeetModels> models) override
    {
        const auto* loaded = dynamic_cast<Models*>(models.get());
        // Models that are null or not of this fake's type count as v3.
        const ParakeetVersion version = loaded ? loaded->version : ParakeetVersion::v3;
        record(QStringLiteral("makeParakeetRecognizer(%1)").arg(versionName(version)));
        return std::make_shared<Recognizer>(*this, version, parakeetRecognizerAvailable);
    }
    bool parakeetModelsExist(const QString& folder, ParakeetVersion version, EncoderPrecision precision) const override
    {
        record(QStringLiteral("parakeetModelsExist(%1, %2, %3)")
                   .arg(folder, versionName(version), precisionName(precision)));
        return cachedParakeetVersions.contains(version);
    }

    bool fileModelExists(bool paraformer) const override
    {
        record(QStringLiteral("fileModelExists(%1)").arg(paraformer ? "paraformer" : "senseVoice"));
        // With only true in the set, Paraformer is found and SenseVoice is not; with an empty set
        // neither is.
        return cachedFileModels.contains(paraformer);
    }

    QCoro::Task<Expected<std::shared_ptr<FileRecognizer>>> loadSenseVoice(
        EncoderPrecision precision, ProgressHandler progress) override
    {
        // Not a coroutine itself: it hands on the task of loadFileModel(), and the name ends up in
        // the log entries of the load and of the recognizer's transcriptions.
        return loadFileModel(QStringLiteral("senseVoice"), precision, std::move(progress));
    }
    QCoro::Task<Expected<std::shared_ptr<FileRecognizer>>> loadParaformer(
        EncoderPrecision precision, ProgressHandler progress) override
    {
        return loadFileModel(QStringLiteral("paraformer"), precision, std::move(progress));
    }

    class Manager final : public VoiceActivityManager
    {
    public:
        Manager(FakeAudioMLPackage& package, bool loaded)
            : m_package(package)
            , m_loaded(loaded)
        { }
        bool isModelLoaded() const override { return m_loaded; }
        QCoro::Task<Expected<QList<SpeechSegment>>> segmentSpeech(
            QList<float> samples, SegmentationConfig config) override
        {
            m_package.record(QStringLiteral("segmentSpeech(%1)").arg(samples.size()));
            m_package.segmentationConfigs << config;
            if (m_package.segmentationFailure)
                co_return unexpected(*m_package.segmentationFailure);
            co_return decltype(m_package.segments)(m_package.segments); // a copy: QCoro moves lvalues
        }

    private:
        FakeAudioMLPackage& m_package;
        bool m_loaded;
    };

    QCoro::Task<Expected<std::shared_ptr<VoiceActivityManager>>> makeVoiceActivityManager(
        VoiceActivityOptions options, ProgressHandler progress) override
    {
        record(QStringLiteral("makeVoiceActivityManager(progress %1)").arg(progress ? "given" : "none"));
        creationOptions << options;
        co_await creationGate.pass();
        if (progress) {
            for (double fraction : std::as_const(progressReports))
                progress(Progress { fraction });
        }
        // Comes after the reports, so a failed creation can still show progress.
        if (creationFailure)
            co_return unexpected(*creationFailure);
        co_return std::shared_ptr<VoiceActivityManager>(std::make_shared<Manager>(*this, modelLoaded));
    }

private:
    // Reports as the package's threads do, then lets the event loop turn once before answering, so the
    // reports reach the engine before the answer does.
    QCoro::Task<> report(QList<Progress> reports, ProgressHandler progress)
    {
        // With nothing to deliver there is no extra turn either, so the answer follows at once.
        if (!progress || reports.isEmpty())
            co_return;
        // The list was passed by value, so a handler that changes the scripted reports does not
        // disturb this loop.
        for (const Progress& each : std::as_const(reports))
            progress(each);
        if (!turnAfterProgress)
            co_return;
        Gate turn;
        turn.openOnNextTurn();
        co_await turn.pass();
    }

    // Shared path of both file models. The gate, progress and scripted failure are the same for
    // either name; only the log text differs.
    QCoro::Task<Expected<std::shared_ptr<FileRecognizer>>> loadFileModel(
        QString name, EncoderPrecision precision, ProgressHandler progress)
    {
        record(QStringLiteral("load %1(%2)").arg(name, precisionName(precision)));
        co_await fileModelGate.pass();
        co_await report(fileModelProgress, progress);
        if (fileModelFailure)
            co_return unexpected(*fileModelFailure);
        co_return std::shared_ptr<FileRecognizer>(std::make_shared<FileModel>(*this, name));
    }
};
