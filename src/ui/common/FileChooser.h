#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// Asks the user for a file to save to or to open. The question is modal to the window it belongs
// to and the call returns at once; the answer arrives later on the main thread.
class FileChooser
{
public:
    struct Request
    {
        QString title;
        // Where the chooser starts; empty for the home folder.
        QString directory;
        // The file name proposed when saving.
        QString proposedName;
        // Filters as the toolkit writes them, e.g. "PNG image (*.png)".
        QStringList nameFilters;
        // Added to a name typed without it when saving.
        QString defaultSuffix;
    };
    // The chosen file's path; nullopt when the user cancelled.
    using Completion = std::function<void(const std::optional<QString>& path)>;

    virtual ~FileChooser() = default;

    // The desktop's file dialogs, for the life of the process.
    static FileChooser& shared();

    virtual void chooseFileToSave(QWidget* window, const Request& request, Completion done) = 0;
    virtual void chooseFileToOpen(QWidget* window, const Request& request, Completion done) = 0;
};

// The toolkit's file dialog, opened window-modal with QDialog::open().
class DialogFileChooser final : public FileChooser
{
public:
    void chooseFileToSave(QWidget* window, const Request& request, Completion done) override;
    void chooseFileToOpen(QWidget* window, const Request& request, Completion done) override;
};
