#pragma once

#include "services/text/CorrectionLearner.h"

#include <QList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class Clock;
class FocusedText;
class UserDefaults;
class UserDictionary;

// Counts the user's single-word corrections ("correctionCandidatesData") and, once one is seen three
// times, offers it; an accepted one becomes a spelling in the user dictionary.
class EditCorrectionLearner : public CorrectionLearner
{
    Q_OBJECT
public:
    static inline const QString candidatesKey = QStringLiteral("correctionCandidatesData");
    static inline const QString candidatesCorruptKey = QStringLiteral("correctionCandidatesData.corrupt");
    static inline const QString learnedTotalKey = QStringLiteral("correctionLearnedTotal");
    static constexpr int suggestionThreshold = 3;

    EditCorrectionLearner(UserDefaults& defaults, Clock& clock, UserDictionary& dictionary, FocusedText& focusedText,
        QObject* parent = nullptr);

    QList<CorrectionCandidate> suggestions() const override { return m_suggestions; }
    qint64 learnedTotal() const override { return m_learnedTotal; }
    QList<CorrectionCandidate> candidates() const { return m_candidates; }

    void learnFromEdit(const QString& oldText, const QString& newText);
    bool isKnownCorrection(const QString& spoken, const QString& written) const;
    void acceptSuggestion(const CorrectionCandidate& candidate) override;
    void dismissSuggestion(const CorrectionCandidate& candidate) override;
    void scheduleEditCheck(const QString& insertedText, double delaySeconds, const TargetWindow& target) override;
    // Tells which window has the focus now. Once given, a check reads the focused field only while
    // the window the text was inserted into still has the focus: another window's field is not an
    // edit of the dictation.
    void setFocusedWindowSource(std::function<quint64()> source) { m_focusedWindow = std::move(source); }
    void refreshSuggestions();
    void loadState();
    void saveCandidates();
    void resetLearning() override;

    static std::optional<std::pair<QString, QString>> diffWords(const QString& oldText, const QString& newText);
    static QStringList splitIntoWords(const QString& text);
    // The stored candidates; absent when any of them does not decode.
    static std::optional<QList<CorrectionCandidate>> decodeCandidates(const QByteArray& data);
    // Whether the focused field still holds the inserted text with only a small edit.
    static bool looksLikeEditOf(const QString& insertedText, const QString& current);

private:
    QCoro::Task<void> checkForEdit(QString insertedText, TargetWindow target);

    UserDefaults& m_defaults;
    Clock& m_clock;
    UserDictionary& m_dictionary;
    FocusedText& m_focusedText;
    std::function<quint64()> m_focusedWindow;
    QList<CorrectionCandidate> m_suggestions;
    qint64 m_learnedTotal = 0;
    QList<CorrectionCandidate> m_candidates;
    bool m_isBusy = false;
};
