#pragma once

#include "platform/SerialQueue.h"
#include "services/enhancement/AIEnhancementEngine.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <functional>

class AppSettings;
class Clock;
class EnhancementProvider;
class EnhancementRequests;
class TriggerWordRules;

// The enhancement engine of the running application: sends a transcript to the one back end of the
// chosen model, sanitises the reply, reports the call to tracing, and keeps the trigger-word rules
// and the list of models the pickers offer.
class EnhancementEngine final : public AIEnhancementEngine
{
    Q_OBJECT
    Q_PROPERTY(bool isEnhancing READ isEnhancing NOTIFY isEnhancingChanged)
public:
    struct Dependencies
    {
        AppSettings& settings;
        TriggerWordRules& triggerWordRules;
        EnhancementRequests& requests;
        Clock& clock;
        // The local model tool and the system's on-device model.
        EnhancementProvider& localProvider;
        EnhancementProvider& onDeviceProvider;
        // Looks for the local model tool again; absent: nothing to look for.
        std::function<QCoro::Task<>()> resolveLocalTool;
        // The provider model ids the catalog offers for the Groq and the Gemini key; absent: only
        // the built-in cloud models.
        std::function<QCoro::Task<QSet<QString>>(QString groqKey, QString geminiKey)> availableModelIDs;
        // Hands one generation record to the tracing server when tracing is configured.
        std::function<void(const QJsonObject& record)> traceGeneration;
    };

    explicit EnhancementEngine(Dependencies deps, QObject* parent = nullptr);
    ~EnhancementEngine() override;

    TriggerWordResult detectTriggerWord(const QString& text) const override;
    // Matching on a given list: whole words, case-insensitive, the first enabled rule with a
    // usable phrase wins.
    static TriggerWordResult detectTriggerWord(const QList<TriggerWordRule>& rules, const QString& text);

    QCoro::Task<Expected<QString, EnhancementError>> enhance(QString text, EnhancementModel model, QString apiKey,
        std::optional<QString> customPrompt, std::optional<QString> vocabulary,
        std::optional<QString> screenContext) override;

    // A rewrite keeps close to the length of what it rewrites: punctuation, lists, a formal tone or
    // another language rarely double it, and a prompt that turns a short request into a message adds
    // a few paragraphs, which the allowance covers however short the text. A reply longer than
    // `maxRewriteGrowth` times the text plus `rewriteLengthAllowance` (UTF-16 units) is no rewrite but
    // a model that ran on or a tool that printed a log; typed into a window it would take minutes, so
    // it fails with `outputTooLong` and the caller keeps the text.
    static constexpr qsizetype maxRewriteGrowth = 4;
    static constexpr qsizetype rewriteLengthAllowance = 2000;
    static bool isFarLongerThanInput(const QString& rewrite, const QString& input);

    bool isEnhancing() const { return m_isEnhancing; }
    std::optional<EnhancementError> lastError() const { return m_lastError; }
    QList<EnhancementModel> availableEnhancementModels() const override { return m_availableModels; }
    // A refresh that ends after a later one started publishes nothing: the later one has the current
    // settings.
    QCoro::Task<> refreshAvailableModels() override;

    // The record of one enhancement for the tracing server; token counts are estimated from the
    // user-perceived characters of the input and the output, four to a token, at least one.
    static QJsonObject generationRecord(EnhancementModel model, const QString& input, const QString& output,
        const QString& statusMessage, const QDateTime& start, const QDateTime& end);

signals:
    void isEnhancingChanged();
    void lastErrorChanged();

private:
    QCoro::Task<Expected<QString, EnhancementError>> callBackEnd(QString text, EnhancementModel model, QString apiKey,
        std::optional<QString> customPrompt, std::optional<QString> vocabulary, std::optional<QString> screenContext);
    Expected<QString, EnhancementError> fail(
        const EnhancementError& error, EnhancementModel model, const QString& input, const QDateTime& start);
    void trace(EnhancementModel model, const QString& input, const QString& output, const QString& status,
        const QDateTime& start);
    void setEnhancing(bool value);
    void clearEnhancingSoon();
    void publishModels(QList<EnhancementModel> models);

    Dependencies m_deps;
    bool m_isEnhancing = false;
    std::optional<EnhancementError> m_lastError;
    QList<EnhancementModel> m_availableModels;
    quint64 m_refreshGeneration = 0;
    // Replies are sanitised here, off the main thread: one can be megabytes long, and the caller's
    // deadline must be able to fire while it is cleaned.
    SerialQueue m_outputQueue { QStringLiteral("com.sayloren.enhancement.output") };
};
