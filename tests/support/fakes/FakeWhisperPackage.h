#pragma once

#include "platform/WhisperPackage.h"
#include "support/fakes/CallRecorder.h"
#include "support/fakes/Gate.h"

#include <QList>
#include <functional>
#include <memory>
#include <optional>

// The Whisper package as a test scripts it. A load answers once `loadGate` lets it through, with
// `loadFailure` or a pipeline; every decode is recorded with its samples and options and answers from
// `answers` in order (then from `answer`), once `decodeGate` lets it through.
class FakeWhisperPackage final : public WhisperPackage, public CallRecorder
{
public:
    using Answer = Expected<QList<Result>>;

    struct Decode
    {
        QList<float> samples;
        DecodingOptions options;
    };

    // Loading.
    Gate loadGate;
    std::optional<Error> loadFailure;
    QList<PipelineOptions> loads;

    // Decoding.
    Gate decodeGate;
    // When set, only the decodes it accepts wait at a closed gate.
    std::function<bool(const Decode&)> holds;
    QList<Answer> answers;
    std::function<Answer(const Decode&)> answer = [](const Decode&) { return Answer(QList<Result>()); };
    QList<Decode> decodes;
    int decodesInFlight = 0;

    // One result of `text` in `language`, with words of the given probabilities when given.
    static Result result(const QString& text, const QString& language = QStringLiteral("en"),
        const QList<std::pair<QString, float>>& words = {})
    {
        Segment segment { text, std::nullopt };
        if (!words.isEmpty()) {
            segment.words.emplace();
            for (const auto& [word, probability] : words)
                segment.words->append(WordTiming { word, probability, 0.0, 0.0 });
        }
        return Result { text, language, { segment } };
    }
    static Answer text(const QString& text, const QString& language = QStringLiteral("en"))
    {
        return Answer(QList<Result> { result(text, language) });
    }
    // A live answer whose every word has `probability`.
    static Answer words(const QString& text, float probability, const QString& language = QStringLiteral("en"))
    {
        QList<std::pair<QString, float>> list;
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            list.append({ word, probability });
        return Answer(QList<Result> { result(text, language, list) });
    }

    class FakePipeline final : public Pipeline
    {
    public:
        explicit FakePipeline(FakeWhisperPackage& package)
            : m_package(package)
        { }
        QCoro::Task<Expected<QList<Result>>> transcribe(QList<float> samples, DecodingOptions options) override
        {
            FakeWhisperPackage& package = m_package;
            package.record(QStringLiteral("transcribe(%1 samples, %2)")
                               .arg(samples.size())
                               .arg(options.task == DecodingTask::translate ? "translate" : "transcribe"));
            package.decodes.append(Decode { samples, options });
            const Decode decode = package.decodes.last();
            ++package.decodesInFlight;
            if (!package.holds || package.holds(decode))
                co_await package.decodeGate.pass();
            --package.decodesInFlight;
            if (!package.answers.isEmpty())
                co_return package.answers.takeFirst();
            co_return package.answer(decode);
        }

    private:
        FakeWhisperPackage& m_package;
    };

    QCoro::Task<Expected<std::shared_ptr<Pipeline>>> loadPipeline(PipelineOptions options) override
    {
        record(QStringLiteral("loadPipeline(%1)").arg(options.modelFolder));
        loads << options;
        co_await loadGate.pass();
        if (loadFailure)
            co_return unexpected(*loadFailure);
        co_return std::shared_ptr<Pipeline>(std::make_shared<FakePipeline>(*this));
    }
};
