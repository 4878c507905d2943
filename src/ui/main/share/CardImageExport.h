#pragma once

#include "core/Clock.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <optional>

class ErrorLogger;
class FileChooser;
class Pasteboard;
class QMenu;
class QWidget;
class SharePicker;

// What a share page does with its rendered card: copy it to the clipboard, save it as a PNG file,
// hand it to another application, and confirm each step (or say why it failed) in a short toast.
// Every card page uses this one implementation.
class CardImageExport : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        Pasteboard& pasteboard;
        ErrorLogger& errorLogger;
        Clock& clock;
    };

    static constexpr Clock::Milliseconds kToastDurationMs = 2000;

    // `savedFileName` is the name the save dialog proposes and the shared file's name; failures are
    // logged under `logCategory`.
    CardImageExport(Services services, QString savedFileName, QString logCategory, QObject* parent = nullptr);

    const QString& savedFileName() const { return m_savedFileName; }

    // Null until a render succeeded.
    const QImage& image() const { return m_image; }
    // A null image keeps the one there was: a failed render changes nothing.
    void setImage(QImage image);
    bool canExport() const { return !m_image.isNull(); }

    // The image on the clipboard as PNG and, where the toolkit can write it, TIFF.
    void copy();
    // Writes the image as PNG to `chosenPath`, with ".png" added when it ends otherwise, with the
    // modes of any new file of the user, replacing what is there in one step (a link itself, not its
    // target).
    void save(const QString& chosenPath);
    // The image as a PNG in our private folder for another application; nullopt (and the failure
    // shown) when it could not be written.
    std::optional<QString> writeShareFile();

    // Asks for a file name over `window` and saves there; cancel says nothing.
    void chooseFileAndSave(QWidget* window, FileChooser& chooser);
    // The menu of the applications that can take the image, opened under `anchor`; it deletes
    // itself when closed.
    QMenu* popupShareMenu(QWidget* anchor, SharePicker& picker);

    bool isToastShown() const { return m_toastShown; }
    const QString& toastMessage() const { return m_toastMessage; }
    // The toast reports a failure rather than a success.
    bool isToastFailure() const { return m_toastFailure; }
    // Shows `message` for kToastDurationMs. An earlier toast's hiding is not cancelled, so a second
    // message within that time goes when the first one's time runs out.
    void showToast(const QString& message, bool failure = false);
    // Logs a failure with `detail` and shows `message` as a failure toast.
    void showFailure(const QString& message, const QString& detail);

signals:
    void imageChanged();
    void toastChanged();

private:
    Services m_services;
    QString m_savedFileName;
    QString m_logCategory;
    QImage m_image;
    bool m_toastShown = false;
    bool m_toastFailure = false;
    QString m_toastMessage;
};
