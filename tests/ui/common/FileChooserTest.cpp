/*
 * Checks the file chooser that asks through a QFileDialog and answers through a completion
 * callback. Each test opens a dialog over the fixture's window, finds it among the window's
 * children, inspects its settings and then accepts or rejects it as a user would. The answer is
 * recorded in a local struct, so a test can tell whether and with what the callback ran.
 */
#include "ui/common/FileChooser.h"

#include "support/QtPrinters.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Keeps "no answer yet" apart from "answered with nothing", since the path is empty in both.
struct Answer
{
    bool arrived = false;
    std::optional<QString> path;
};

class FileChooserTest : public testing::Test
{
protected:
    FileChooserTest()
    {
        window.resize(400, 300);
        window.show();
    }

    QFileDialog* openDialog() const { return window.findChild<QFileDialog*>(); }
    // The callback holds a reference, so the answer must still exist whenever the chooser calls
    // it.
    FileChooser::Completion recordInto(Answer& answer)
    {
        return [&answer](const std::optional<QString>& path) {
            answer.arrived = true;
            answer.path = path;
        };
    }

    QTemporaryDir folder;
    QWidget window;
    DialogFileChooser chooser;
};

TEST_F(FileChooserTest, SaveAsksWindowModallyWithTheProposedNameAndAnswersWithTheChosenPath)
{
    FileChooser::Request request;
    request.title = QStringLiteral("Save PNG");
    request.directory = folder.path();
    request.proposedName = QStringLiteral("Sayloren-Stats.png");
    request.nameFilters = { QStringLiteral("PNG image (*.png)") };
    request.defaultSuffix = QStringLiteral("png");
    Answer answer;
    chooser.chooseFileToSave(&window, request, recordInto(answer));

    // A QPointer turns null when the dialog is deleted, which the last check waits for.
    QPointer<QFileDialog> dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(answer.arrived) << "the call returns before the user answers";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->windowTitle(), "Save PNG");
    EXPECT_EQ(dialog->nameFilters(), request.nameFilters);
    EXPECT_EQ(dialog->defaultSuffix(), "png");
    EXPECT_EQ(dialog->selectedFiles(), QStringList({ QDir(folder.path()).filePath("Sayloren-Stats.png") }));

    // Chosen without an extension: the default suffix "png" makes the answer "Mine.png".
    dialog->selectFile(folder.filePath("Mine"));
    // Through the base class, as the dialog's own button does.
    static_cast<QDialog*>(dialog.data())->accept();
    EXPECT_TRUE(answer.arrived);
    EXPECT_EQ(answer.path, folder.filePath("Mine.png"));
    // A deferred deletion happens only when its event is delivered, so the wait sends those events
    // itself.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }));
}

TEST_F(FileChooserTest, CancellingAnOpenAnswersWithNothing)
{
    QFile existing(folder.filePath("notes.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    FileChooser::Request request;
    request.directory = folder.path();
    Answer answer;
    chooser.chooseFileToOpen(&window, request, recordInto(answer));
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->reject();
    EXPECT_TRUE(answer.arrived);
    EXPECT_EQ(answer.path, std::nullopt);
}

} // namespace
