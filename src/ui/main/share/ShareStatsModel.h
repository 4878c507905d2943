#pragma once

#include "core/Clock.h"
#include "ui/main/share/CardImageExport.h"
#include "ui/main/share/GradientOption.h"
#include "ui/main/share/StatsCardView.h"

#include <QFont>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <optional>

class AppState;
class ErrorLogger;
class Pasteboard;
class TranscriptionStats;
class UrlOpener;
class WhisperEngine;

// The share page's decisions: the card's figures, the theme, the rendered image that copy, save and
// share hand out, and the confirmation toast. The live card follows the totals as they change; the
// rendered image is made again only when the page appears and when the theme changes.
class ShareStatsModel : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        AppState& appState;
        TranscriptionStats& stats;
        // Absent when no on-device engine was set up; the card then names no model.
        WhisperEngine* whisperEngine;
        Pasteboard& pasteboard;
        UrlOpener& urlOpener;
        ErrorLogger& errorLogger;
        Clock& clock;
    };

    static constexpr Clock::Milliseconds kToastDurationMs = CardImageExport::kToastDurationMs;
    static inline const QString kSavedFileName = QStringLiteral("Sayloren-Stats.png");

    // The five card themes, in list order.
    static const QList<GradientOption>& gradients();
    // Whole minutes and seconds ("62m 5s", "45s"); negative and undefined durations count as 0.
    static QString formatTime(double seconds);
    static QString modelBadgeText(const std::optional<QString>& loadedModelName);
    // The product site's home address, which the card's code and the post point to.
    static QString shareLink();
    static QString postText(qint64 words, double timeSaved);
    // The post composer's address with `text`; an invalid address when it does not parse.
    static QUrl postAddress(const QString& text);

    explicit ShareStatsModel(Services services, QObject* parent = nullptr);
    ~ShareStatsModel() override;

    // The fonts of the rendered image follow this one.
    void setBaseFont(const QFont& font) { m_font = font; }

    int selectedGradient() const { return m_selectedGradient; }
    // Out-of-range indexes are ignored; a new theme renders the image again at once.
    void setSelectedGradient(int index);

    // The card as it stands now.
    StatsCard makeCard() const;

    // The page was shown: the totals are read again and the image rendered.
    void appear();
    void renderCardImage();
    // Copy, save, share and their toast.
    CardImageExport& cardExport() { return *m_export; }
    // Null until a render succeeded.
    const QImage& renderedCardImage() const { return m_export->image(); }
    // Copy, save and share need the rendered image.
    bool canExportImage() const { return m_export->canExport(); }

    void copyCardImage() { m_export->copy(); }
    void saveCardImage(const QString& chosenPath) { m_export->save(chosenPath); }
    std::optional<QString> writeShareFile() { return m_export->writeShareFile(); }
    void postToSocial();

    bool isToastShown() const { return m_export->isToastShown(); }
    const QString& toastMessage() const { return m_export->toastMessage(); }
    bool isToastFailure() const { return m_export->isToastFailure(); }
    void showToast(const QString& message, bool failure = false) { m_export->showToast(message, failure); }
    void showFailure(const QString& message, const QString& detail) { m_export->showFailure(message, detail); }

signals:
    // A figure, the model line or the theme changed: the preview draws again.
    void cardChanged();
    void renderedCardImageChanged();
    void toastChanged();

private:
    Services m_services;
    QFont m_font;
    int m_selectedGradient = 0;
    QImage m_qrImage;
    CardImageExport* m_export = nullptr;
};
