#pragma once

#include <QMetaType>
#include <QString>

// State of the dictation session; drives the coordinator, the status icon, the menu card and overlays.
class RecordingState
{
public:
    enum class Case
    {
        idle,
        recording,
        processing,
        loadingModel,
        error
    };

    RecordingState() = default;
    static RecordingState idle() { return RecordingState(Case::idle); }
    static RecordingState recording() { return RecordingState(Case::recording); }
    static RecordingState processing() { return RecordingState(Case::processing); }
    static RecordingState loadingModel(QString modelName)
    {
        return RecordingState(Case::loadingModel, std::move(modelName));
    }
    static RecordingState error(QString message) { return RecordingState(Case::error, std::move(message)); }

    Case kind() const { return m_case; }
    bool is(Case c) const { return m_case == c; }
    // The model name of loadingModel or the message of error; empty for the other cases.
    const QString& payload() const { return m_payload; }

    // Three full stops, not an ellipsis character: the tooltip shows exactly this.
    QString displayText() const
    {
        switch (m_case) {
        case Case::idle:
            return QStringLiteral("Ready");
        case Case::recording:
            return QStringLiteral("Recording...");
        case Case::processing:
            return QStringLiteral("Processing...");
        case Case::loadingModel:
            return QStringLiteral("Loading ") + m_payload + QStringLiteral("...");
        case Case::error:
            return QStringLiteral("Error: ") + m_payload;
        }
        return {};
    }

    bool operator==(const RecordingState& other) const
    {
        if (m_case != other.m_case)
            return false;
        if (m_case == Case::loadingModel || m_case == Case::error)
            return m_payload == other.m_payload;
        return true;
    }

private:
    explicit RecordingState(Case c, QString payload = {})
        : m_case(c)
        , m_payload(std::move(payload))
    { }

    Case m_case = Case::idle;
    QString m_payload;
};

Q_DECLARE_METATYPE(RecordingState)
