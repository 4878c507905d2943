#pragma once

#include "core/EnhancementModel.h"
#include "core/Expected.h"
#include "core/SharedInstance.h"
#include "services/text/TriggerWords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Rewrites a transcript with the chosen language-model back end.
class AIEnhancementEngine : public QObject, public SharedInstance<AIEnhancementEngine>
{
    Q_OBJECT
public:
    class EnhancementError
    {
    public:
        enum class Case
        {
            networkError,
            apiError,
            noAPIKey,
            invalidResponse,
            truncated,
            // The reply was far longer than the text it was to rewrite.
            outputTooLong
        };
        EnhancementError() = default;
        // `payload` is the underlying error's text for networkError, the message of apiError, and for
        // noAPIKey why a key that is there cannot be sent.
        explicit EnhancementError(Case c, QString payload = {})
            : m_case(c)
            , m_payload(std::move(payload))
        { }

        Case kind() const { return m_case; }
        QString description() const;

        bool operator==(const EnhancementError&) const = default;

    private:
        Case m_case = Case::invalidResponse;
        QString m_payload;
    };

    using QObject::QObject;

    // The system prompt of the language models: the fixed editing rules, then the style preference,
    // the vocabulary and the screen context, each only when it has at least one character.
    static QString buildSystemPrompt(const std::optional<QString>& stylePreference,
        const std::optional<QString>& vocabulary, const std::optional<QString>& screenContext);
    // The shorter fixed instructions of the on-device model.
    static QString onDeviceInstructions();

    // Matches the user's trigger phrases; without a match the text comes back unchanged with no rule.
    virtual TriggerWordResult detectTriggerWord(const QString& text) const = 0;

    // The sanitised reply (never blank, never far longer than `text`), or `text` unchanged when it is
    // blank.
    virtual QCoro::Task<Expected<QString, EnhancementError>> enhance(QString text, EnhancementModel model,
        QString apiKey, std::optional<QString> customPrompt, std::optional<QString> vocabulary,
        std::optional<QString> screenContext)
        = 0;

    // The models the pickers offer, in case order, as the last refresh published them.
    virtual QList<EnhancementModel> availableEnhancementModels() const = 0;
    // Builds the offered list again for the current settings and publishes it when done.
    virtual QCoro::Task<> refreshAvailableModels() = 0;

signals:
    void availableEnhancementModelsChanged();
};
