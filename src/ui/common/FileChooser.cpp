/*
 * Both ways of asking for a file go through one helper, which opens a window-modal dialog and
 * returns at once. The answer comes back through the caller's completion when the dialog finishes,
 * as a cleaned path or nullopt. The request is read in full before the helper returns, so the
 * caller need not keep it alive.
 */
#include "ui/common/FileChooser.h"

#include <QDir>
#include <QFileDialog>

namespace {

void openDialog(
    QWidget* window, const FileChooser::Request& request, QFileDialog::AcceptMode mode, FileChooser::Completion done)
{
    // Without a folder of its own the dialog would start in the process's working folder, which for
    // a program started by the desktop is often "/".
    auto* dialog
        = new QFileDialog(window, request.title, request.directory.isEmpty() ? QDir::homePath() : request.directory);
    // The dialog deletes itself once closed; otherwise each question would leave one behind for as
    // long as its window lives.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    if (!request.defaultSuffix.isEmpty())
        dialog->setDefaultSuffix(request.defaultSuffix);
    if (!request.proposedName.isEmpty())
        dialog->selectFile(request.proposedName);
    // finished comes on accepting and on rejecting alike, so the caller hears of a cancel too.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
            done(QDir::cleanPath(files.first()));
        else
            done(std::nullopt);
    });
    dialog->open();
}

} // namespace

FileChooser& FileChooser::shared()
{
    static DialogFileChooser chooser;
    return chooser;
}

void DialogFileChooser::chooseFileToSave(QWidget* window, const Request& request, Completion done)
{
    openDialog(window, request, QFileDialog::AcceptSave, std::move(done));
}

void DialogFileChooser::chooseFileToOpen(QWidget* window, const Request& request, Completion done)
{
    openDialog(window, request, QFileDialog::AcceptOpen, std::move(done));
}
