#pragma once

#include <QList>
#include <QObject>
#include <QString>

class CorrectionLearner;
class SaylorenMemoryManager;

// The profile page's decisions: empty or filled, the statistics rows, the coach line and the
// footer. It reads the memory and the correction learner; its one write is clearing the memory.
class ProfilePageModel : public QObject
{
    Q_OBJECT
public:
    struct Row
    {
        QString label;
        QString value;

        bool operator==(const Row&) const = default;
    };

    static inline const QString kNoInsightText = QStringLiteral("No insight yet.");

    ProfilePageModel(SaylorenMemoryManager& memory, CorrectionLearner& learner, QObject* parent = nullptr);

    // Follows the entries alone, whatever the stored profile still counts.
    bool isEmpty() const;
    QList<Row> statisticRows() const;
    bool hasCoachInsight() const;
    // The hint's message, or the line that says there is none.
    QString coachText() const;
    QString lastUpdatedText() const;
    void clearMemory();

    static QString averageLengthText(double wordsPerEntry);

signals:
    // Something the page shows changed.
    void changed();

private:
    SaylorenMemoryManager& m_memory;
    CorrectionLearner& m_learner;
};
