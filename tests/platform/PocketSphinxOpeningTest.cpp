#include "core/Expected.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"
#include "support/SynthesizedSpeech.h"
#include "support/WaitUntil.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <vector>

// Named, not anonymous: the unity build puts this file beside the recognizer's other tests.
namespace opening_test {

const QString kPhrase = QStringLiteral("please send the quarterly report to the finance team before friday");

struct TakeOutcome
{
    std::optional<Expected<SystemSpeechRecognizer::Result>> last;
    SystemSpeechRecognizer::ResultHandler handler()
    {
        return [this](Expected<SystemSpeechRecognizer::Result> result) {
            if (!result.hasValue() || result->isFinal)
                last = result;
        };
    }
};

void append16k(SystemSpeechRecognizer::LiveTask& task, const std::vector<float>& samples)
{
    for (std::size_t at = 0; at < samples.size(); at += 320) {
        const std::size_t end = std::min(samples.size(), at + 320);
        std::vector<std::int16_t> block;
        for (std::size_t i = at; i < end; ++i)
            block.push_back(std::int16_t(std::clamp(samples[i], -1.0f, 0.99996f) * 32767.0f));
        task.appendAudio({ block });
    }
}

QString liveTake(PocketSphinxRecognizer& recognizer, const std::vector<float>& samples)
{
    TakeOutcome outcome;
    auto task = recognizer.recognizeLive(16000, 1, false, outcome.handler());
    append16k(*task, samples);
    task->endAudio();
    EXPECT_TRUE(waitUntil([&] { return outcome.last.has_value(); }));
    return outcome.last && outcome.last->hasValue() ? outcome.last->value().text : QStringLiteral("(none)");
}

std::vector<float> noise(std::size_t n, float level, unsigned seed = 7)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> d(0.0f, level);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(gen);
    return v;
}

std::vector<float> scaled(std::vector<float> v, float k)
{
    for (float& x : v)
        x *= k;
    return v;
}

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A key press or a bump of the microphone at the start of a take is the loudest sound of its
// opening by far; the mean the take is decoded with still comes from its speech, so quiet words after
// the click are heard.
TEST(PocketSphinxOpeningTest, AClickAtTheStartLeavesTheWordsAfterItHeard)
{
    QTemporaryDir dir;
    const std::vector<float> speech = SynthesizedSpeech::samples(kPhrase, dir.path(), 16000, 1);
    ASSERT_FALSE(speech.empty());
    const std::vector<float> audio = concat(concat(noise(1600, 0.0005f), noise(320, 0.9f)), scaled(speech, 0.05f));
    PocketSphinxRecognizer recognizer;
    const QString text = liveTake(recognizer, audio);
    EXPECT_GE(SynthesizedSpeech::wordsRecognised(kPhrase, text), 0.7) << qPrintable(text);
}

} // namespace opening_test
