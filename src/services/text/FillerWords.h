#pragma once

#include "services/text/FillerWordManager.h"

#include <QStringList>

class UserDefaults;

// The built-in and the user's own filler words ("customFillerWords"), and the repair of commas,
// spaces, sentence marks and capitals after removing them.
class FillerWords : public FillerWordManager
{
    Q_OBJECT
public:
    static inline const QString defaultsKey = QStringLiteral("customFillerWords");
    explicit FillerWords(UserDefaults& defaults, QObject* parent = nullptr);

    QStringList customFillers() const override { return m_customFillers; }
    bool addCustomFiller(const QString& word) override;
    // Adds each word as `addCustomFiller` would and stores the list once; the number added.
    int addCustomFillers(const QStringList& words);
    bool removeCustomFiller(const QString& word) override;
    void loadCustomFillers();

    QString removeFillers(const QString& text) const override;
    QString cleanupPunctuation(const QString& text) const override { return cleanupPunctuationOf(text); }
    QString capitalizeSentences(const QString& text) const override { return capitalizeSentencesOf(text); }

    static QString cleanupPunctuationOf(const QString& text);
    static QString capitalizeSentencesOf(const QString& text);

private:
    QString fillerAlternation() const;

    UserDefaults& m_defaults;
    QStringList m_customFillers;
};
