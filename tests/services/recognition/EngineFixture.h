/*
 * Lets a test drive a SystemTranscriptionEngine whose recognizer, model manager, local engines and
 * cloud services are fakes it can script. The first engine() call builds the engine, so
 * recognizerAvailable and authorization are set before that call, or before the next one after
 * resetEngine(). Completions made by collect() append to outcomes, where the test reads them in
 * order of arrival.
 */
#pragma once

#include "services/recognition/SystemTranscriptionEngine.h"
#include "services/settings/AppSettings.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakeModelManager.h"
#include "support/fakes/FakeRecognitionEngines.h"
#include "support/fakes/FakeSystemSpeechRecognizer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using TranscriptionOutcome = Expected<QString, TranscriptionEngine::TranscriptionError>;

// An engine over a scripted recognizer and scripted engines; texts leave it marked by the
// self-correction step, so a test sees that step ran exactly once.
class EngineFixture : public ::testing::Test
{
protected:
    SystemTranscriptionEngine& engine()
    {
        if (!m_engine) {
            SystemTranscriptionEngine::Dependencies deps = SystemTranscriptionEngine::defaultDependencies();
            // The two flags are copied into the fake as it is made; changing them later does not
            // touch a recognizer that exists.
            deps.makeRecognizer = [this](const QString& locale) -> std::unique_ptr<SystemSpeechRecognizer> {
                recognizerLocales << locale;
                auto made = std::make_unique<FakeSystemSpeechRecognizer>();
                made->available = recognizerAvailable;
                made->status = authorization;
                recognizer = made.get();
                return made;
            };
            deps.modelManager = [this] { return &models; };
            deps.whisperEngine = [this] { return &whisper; };
            deps.parakeetEngine = [this] { return routedParakeet; };
            deps.groqService = [this] { return &groq; };
            deps.deepgramService = [this] { return &deepgram; };
            // "a" becomes "[a]"; a second run would give "[[a]]" and a skipped one "a".
            deps.spokenSelfCorrections = [](const QString& text) { return QStringLiteral("[%1]").arg(text); };
            m_engine = std::make_unique<SystemTranscriptionEngine>(deps);
            // Handles events posted during construction before the test makes its first call.
            QCoreApplication::processEvents();
        }
        return *m_engine;
    }

    // The next engine() builds a new engine with the fixture's current settings.
    void resetEngine() { m_engine.reset(); }

    TranscriptionEngine::TextCompletion collect()
    {
        return [this](TranscriptionOutcome outcome) { outcomes << outcome; };
    }
    // Needs an earlier engine() call, since recognizer is null until then.
    FakeSystemSpeechRecognizer::FakeTask& task(int index) { return *recognizer->tasks.at(index); }

    TestEnvironment env;
    bool recognizerAvailable = true;
    SystemSpeechRecognizer::AuthorizationStatus authorization = SystemSpeechRecognizer::AuthorizationStatus::authorized;
    QStringList recognizerLocales;
    // Borrowed from the engine, so it dangles after resetEngine() until the next engine().
    FakeSystemSpeechRecognizer* recognizer = nullptr;
    FakeModelManager models;
    FakeWhisperEngine whisper;
    FakeParakeetEngine parakeet;
    // The Parakeet engine the router is given.
    ParakeetEngine* routedParakeet = &parakeet;
    FakeGroqTranscriptionService groq;
    FakeDeepgramTranscriptionService deepgram;
    QList<TranscriptionOutcome> outcomes;

private:
    // Declared last so that it is destroyed first, while the fakes its dependencies point to still
    // exist.
    std::unique_ptr<SystemTranscriptionEngine> m_engine;
};
