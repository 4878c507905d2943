/*
 * Holds one rendered image and carries out the copy, save and share actions on it. Each action
 * first checks that there is an image, encodes it afresh, then passes the bytes to the clipboard,
 * a chosen file or a private file for another application. Failures pass through showFailure(),
 * which logs them and raises the same toast that reports a copy or save. Pages follow the image
 * and toast through the two signals and read the state from the getters.
 */
#include "ui/main/share/CardImageExport.h"

#include "platform/ExportFile.h"
#include "platform/Pasteboard.h"
#include "platform/PrivateFiles.h"
#include "platform/SharePicker.h"
#include "services/notices/ErrorLogger.h"
#include "ui/common/FileChooser.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMenu>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

namespace {

// The image in `format`; nullopt when the toolkit cannot write that format here.
std::optional<QByteArray> encodedCardImage(const QImage& image, const QByteArray& format)
{
    // The buffer writes straight into `bytes`, which is returned only if the whole write
    // succeeded, so callers never get half an image.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.canWrite() || !writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace

// The services are held by reference and must outlive this object.
CardImageExport::CardImageExport(Services services, QString savedFileName, QString logCategory, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_savedFileName(std::move(savedFileName))
    , m_logCategory(std::move(logCategory))
{ }

void CardImageExport::setImage(QImage image)
{
    if (image.isNull())
        return;
    m_image = std::move(image);
    emit imageChanged();
}

void CardImageExport::copy()
{
    if (!canExport())
        return;
    // PNG goes first and TIFF second. A format that cannot be written is left out, so with TIFF
    // missing the clipboard still gets PNG.
    Pasteboard::Contents formats;
    if (const std::optional<QByteArray> png = encodedCardImage(m_image, "png"))
        formats.append({ QStringLiteral("image/png"), *png });
    if (const std::optional<QByteArray> tiff = encodedCardImage(m_image, "tiff"))
        formats.append({ QStringLiteral("image/tiff"), *tiff });
    // Also guards the constFirst() calls below, which need at least one entry.
    if (formats.isEmpty()) {
        showFailure(QStringLiteral("Couldn't copy the card image"), QStringLiteral("no image format could be written"));
        return;
    }
    m_services.pasteboard.setContents(formats);
    // A clipboard the desktop did not let us own reads back something else, or nothing.
    if (m_services.pasteboard.data(formats.constFirst().mimeType) != formats.constFirst().data) {
        showFailure(QStringLiteral("Couldn't copy the card image"), QStringLiteral("the clipboard did not take it"));
        return;
    }
    showToast(QStringLiteral("Card image copied to clipboard!"));
}

void CardImageExport::save(const QString& chosenPath)
{
    if (!canExport())
        return;
    // The file holds PNG data whatever name was typed, so it carries the name that says so.
    QString path = chosenPath;
    // "card" becomes "card.png" and "card.jpg" becomes "card.jpg.png", while "card.PNG" stays as
    // it is.
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".png");
    // Encoded before the path is touched, so a failure here leaves a file already there as it was.
    const std::optional<QByteArray> png = encodedCardImage(m_image, "png");
    if (!png) {
        showFailure(QStringLiteral("Couldn't save: the image could not be made"), path);
        return;
    }
    // A picture to show others, which may go to a stick that keeps no permissions.
    const Expected<void> written = ExportFile::write(path, *png, ExportFile::Readers::asUsual);
    if (!written) {
        showFailure(QStringLiteral("Couldn't save: ") + written.error().message, path);
        return;
    }
    showToast(QStringLiteral("Saved to ") + QFileInfo(path).fileName());
}

std::optional<QString> CardImageExport::writeShareFile()
{
    if (!canExport())
        return std::nullopt;
    const std::optional<QByteArray> png = encodedCardImage(m_image, "png");
    if (!png) {
        showFailure(QStringLiteral("Couldn't share: the image could not be made"), m_savedFileName);
        return std::nullopt;
    }
    QString error;
    // A negative descriptor means failure, with the reason in `error`. Otherwise the file exists
    // under the private name, and the error branch below has to remove it again.
    const int descriptor = PrivateFiles::createExclusive(m_savedFileName, &error);
    if (descriptor < 0) {
        showFailure(QStringLiteral("Couldn't share: ") + error, m_savedFileName);
        return std::nullopt;
    }
    QFile file;
    // AutoCloseHandle makes close() close the descriptor too. Writes are buffered, so a full disk
    // may show only at the flush; without it a cut-off file could pass for a good one.
    if (!file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) || file.write(*png) != png->size()
        || !file.flush()) {
        // Read before close(), which clears the error text.
        const QString reason = file.errorString();
        file.close();
        PrivateFiles::remove(m_savedFileName);
        showFailure(QStringLiteral("Couldn't share: ") + reason, m_savedFileName);
        return std::nullopt;
    }
    // Closed before the path is given out, so the other application opens a finished file. It is
    // left in place, since the receiver gets only its path.
    file.close();
    return PrivateFiles::path(m_savedFileName);
}

void CardImageExport::chooseFileAndSave(QWidget* window, FileChooser& chooser)
{
    if (!canExport())
        return;
    FileChooser::Request request;
    request.title = QStringLiteral("Save PNG");
    request.proposedName = m_savedFileName;
    // The desktop's pictures folder where it exists, else the home folder.
    if (const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QFileInfo(pictures).isDir())
        request.directory = pictures;
    request.nameFilters = { QStringLiteral("PNG image (*.png)") };
    request.defaultSuffix = QStringLiteral("png");
    // The answer may come after this object is gone, so the callback holds a guarded pointer
    // instead of `this`. An empty path means cancel.
    QPointer<CardImageExport> self = this;
    chooser.chooseFileToSave(window, request, [self](const std::optional<QString>& path) {
        if (self && path)
            self->save(*path);
    });
}

// Returns as soon as the menu is open. The file is written only when an entry is chosen, so
// closing the menu leaves nothing behind. The picker is captured by reference and must outlive the
// menu.
QMenu* CardImageExport::popupShareMenu(QWidget* anchor, SharePicker& picker)
{
    if (!canExport())
        return nullptr;
    auto* menu = new QMenu(anchor);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<SharePicker::Service> services = picker.availableServices();
    for (SharePicker::Service service : services) {
        const QString text = service == SharePicker::Service::email ? QStringLiteral("Send by Email\u2026")
                                                                    : QStringLiteral("Open in Image Viewer");
        QPointer<CardImageExport> self = this;
        menu->addAction(text, menu, [self, &picker, service] {
            if (!self)
                return;
            const std::optional<QString> path = self->writeShareFile();
            // Without a path, writeShareFile() has already shown its failure; a successful share
            // says nothing. Only a failed start is reported below.
            if (!path || picker.share(service, *path))
                return;
            self->showFailure(service == SharePicker::Service::email
                    ? QStringLiteral("Couldn't share: the mail application could not be started")
                    : QStringLiteral("Couldn't share: the image viewer could not be started"),
                *path);
        });
    }
    // A disabled entry tells the user why there is nothing to choose, where an empty menu would
    // not.
    if (services.isEmpty())
        menu->addAction(QStringLiteral("No mail or image application found"))->setEnabled(false);
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    return menu;
}

void CardImageExport::showToast(const QString& message, bool failure)
{
    // All three fields are set before the signal, because listeners read them while handling it.
    m_toastMessage = message;
    m_toastFailure = failure;
    m_toastShown = true;
    emit toastChanged();
    // Each call plans its own hiding. Messages at 0 and 1500 ms both go at 2000, and the second
    // timer signals again at 3500, so listeners must accept a repeated "hidden".
    m_services.clock.callAfter(kToastDurationMs, this, [this] {
        m_toastShown = false;
        emit toastChanged();
    });
}

void CardImageExport::showFailure(const QString& message, const QString& detail)
{
    // The detail goes to the log only; the toast shows just the message.
    m_services.errorLogger.logErrorDescription(message, m_logCategory, { { QStringLiteral("detail"), detail } });
    showToast(message, true);
}
