#pragma once

#include "core/Clock.h"
#include "ui/main/share/CardImageExport.h"
#include "ui/memory/SaylorenProfileCardView.h"

#include <QFont>
#include <QObject>
#include <QUrl>

class CorrectionLearner;
class ErrorLogger;
class Pasteboard;
class SaylorenMemoryManager;
class UrlOpener;

// The profile share page's decisions: the card's inputs, the theme, the rendered image that copy,
// save and share hand out, and the post. The preview follows the profile as it changes; the image
// is rendered again only when the page appears and when the theme changes.
class ProfileShareModel : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        SaylorenMemoryManager& memory;
        CorrectionLearner& learner;
        Pasteboard& pasteboard;
        UrlOpener& urlOpener;
        ErrorLogger& errorLogger;
        Clock& clock;
    };

    static inline const QString kSavedFileName = QStringLiteral("Sayloren-Profile.png");

    // Whole minutes and seconds ("62m 5s", "42s"); negative and undefined durations show "0s".
    static QString speakingTimeText(double seconds);
    static QString postText(qint64 learnedTotal, qint64 totalTranscriptions);

    explicit ProfileShareModel(Services services, QObject* parent = nullptr);

    // The fonts of the rendered image follow this one.
    void setBaseFont(const QFont& font) { m_font = font; }

    int selectedGradient() const { return m_selectedGradient; }
    // Out-of-range indexes and the theme already chosen are ignored; a new theme renders again.
    void setSelectedGradient(int index);

    ProfileCardInputs cardInputs() const;

    // The page came on screen: the image is rendered.
    void appear();
    void renderCard();
    CardImageExport& cardExport() { return *m_export; }
    // The post composer with the summary; invalid when the address does not parse.
    QUrl postAddress() const;
    void openPostIntent();

signals:
    // An input of the card or the theme changed: the preview draws again.
    void cardChanged();

private:
    Services m_services;
    QFont m_font;
    int m_selectedGradient = 0;
    CardImageExport* m_export = nullptr;
};
