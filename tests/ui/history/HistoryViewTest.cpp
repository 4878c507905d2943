#include "ui/history/HistoryView.h"

#include "platform/UserDefaults.h"
#include "platform/keychain/InMemoryKeychainStore.h"
#include "services/audio/AudioPlayerManager.h"
#include "services/memory/CommitmentStore.h"
#include "services/notices/NotificationManager.h"
#include "services/records/TranscriptionHistoryStore.h"
#include "services/settings/AppSettings.h"
#include "services/settings/ConfigurationBackupManager.h"
#include "support/AudioFixtures.h"
#include "support/HistoryItems.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/ViewImages.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeAudioPlayer.h"
#include "support/fakes/FakePasteboard.h"
#include "support/fakes/RecordingFileChooser.h"
#include "support/fakes/RecordingUserNotifications.h"
#include "ui/common/ElidedLabel.h"
#include "ui/history/TranscriptionHistoryRow.h"
#include "ui/history/WaveformView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

class HistoryViewTest : public testing::Test
{
protected:
    HistoryViewTest()
    {
        // The fake plays nowhere; the page's existence checks and the waveform read real files.
        history.recordingsDirectory();
        EXPECT_TRUE(AudioFixtures::makeTone(clipPath("a"), 440.0, 0.5, 1.0, 16000, 1, QStringLiteral("16")));
        EXPECT_TRUE(AudioFixtures::makeTone(clipPath("b"), 220.0, 0.3, 1.0, 16000, 1, QStringLiteral("16")));
    }

    QString clipPath(const char* name) { return env.path(QStringLiteral("data/Recordings/%1.wav").arg(name)); }

    // Newest first, as the store keeps them.
    QList<TranscriptionHistoryItem> seed()
    {
        const QDateTime at = QDateTime::currentDateTime();
        TranscriptionHistoryItem first = historyItemAt(at, "Send the report to Ann");
        first.audioFilePath = clipPath("a");
        first.duration = 1.0;
        TranscriptionProcessingMetadata data;
        data.transcriptionModel = QStringLiteral("Large v3");
        data.totalLatency = 0.84;
        first.processingMetadata = data;
        TranscriptionHistoryItem second = historyItemAt(at.addSecs(-60), "Call the café about lunch");
        second.audioFilePath = clipPath("b");
        second.duration = 1.0;
        TranscriptionHistoryItem third = historyItemAt(at.addSecs(-120), "A note without a recording");
        third.duration = 3725;
        history.setTranscriptions({ first, second, third });
        history.saveHistory();
        return { first, second, third };
    }

    std::unique_ptr<HistoryView> makePage()
    {
        auto page = std::make_unique<HistoryView>(HistoryView::Dependencies { history, player,
            [this](const QString& title, const QString& body) { notifications.showNotification(title, body, false); },
            chooser,
            [this](const TranscriptionHistoryItem& item, HistoryView::RetranscriptionCompletion done) {
                retranscriptions.append({ item, std::move(done) });
            },
            &tasks });
        page->resize(900, 800);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }

    static QStringList rowTexts(const HistoryView& page)
    {
        QStringList texts;
        for (const TranscriptionHistoryRow* row : page.rows())
            texts << row->model().item().text;
        return texts;
    }
    static void keep(QWidget& widget, const char* name)
    {
        const QImage image = widget.grab().toImage();
        EXPECT_FALSE(ViewImages::keep(image, QString::fromLatin1(name)).isEmpty());
        EXPECT_FALSE(ViewImages::isBlank(image)) << name;
    }
    // A mouse button pressed, moved with the button held, or released at `at` in `widget`.
    static void mouse(QWidget* widget, QEvent::Type type, QPointF at)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
    static void clickHeader(TranscriptionHistoryRow* row)
    {
        const QPointF at(row->header()->width() / 2.0, 10);
        mouse(row->header(), QEvent::MouseButtonPress, at);
        mouse(row->header(), QEvent::MouseButtonRelease, at);
    }
    // Typed as keys, so the field reacts as to the user.
    static void type(QLineEdit* field, const QString& text)
    {
        for (const QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(field, &press);
        }
    }

    TestEnvironment env;
    TranscriptionHistoryStore history { { UserDefaults::standard(), env.path("data/Recordings"), {} } };
    InMemoryKeychainStore keychain;
    AppSettings settings { UserDefaults::standard(), keychain, env.clock() };
    RecordingUserNotifications center;
    FakePasteboard pasteboard;
    NotificationManager notifications { center, settings, pasteboard };
    RecordingFileChooser chooser;
    CommitmentStore tasks { UserDefaults::standard(), env.clock() };
    FakeAudioPlayer* currentClip = nullptr;
    AudioPlayerManager player { { [this](const QString&, QString*) {
                                     auto made = std::make_unique<FakeAudioPlayer>(1.0);
                                     currentClip = made.get();
                                     return made;
                                 },
        &env.clock() } };
    QList<std::pair<TranscriptionHistoryItem, HistoryView::RetranscriptionCompletion>> retranscriptions;
};

TEST_F(HistoryViewTest, ListsEveryItemNewestFirstAndFindsBySearch)
{
    const auto empty = makePage();
    EXPECT_EQ(empty->countLabel()->text(), "0 transcriptions");
    EXPECT_TRUE(empty->sizeLabel()->isHidden());
    EXPECT_TRUE(empty->exportButton()->isHidden());
    EXPECT_TRUE(empty->clearAllButton()->isHidden());
    EXPECT_FALSE(empty->emptyState()->isHidden());
    EXPECT_EQ(empty->emptyTitle()->text(), "Nothing dictated yet");
    EXPECT_FALSE(empty->emptySubtitle()->isHidden());
    keep(*empty, "history-page-empty");

    // The open page follows the store.
    seed();
    EXPECT_EQ(rowTexts(*empty),
        QStringList({ "Send the report to Ann", "Call the café about lunch", "A note without a recording" }));
    EXPECT_EQ(empty->countLabel()->text(), "3 transcriptions");
    EXPECT_FALSE(empty->sizeLabel()->isHidden());
    EXPECT_TRUE(empty->sizeLabel()->text().startsWith("· "));
    EXPECT_TRUE(empty->emptyState()->isHidden());

    const auto page = makePage();
    type(page->searchField(), "CAFÉ");
    EXPECT_EQ(rowTexts(*page), QStringList({ "Call the café about lunch" }));
    EXPECT_FALSE(page->clearSearchButton()->isHidden());
    type(page->searchField(), "x");
    EXPECT_TRUE(rowTexts(*page).isEmpty());
    EXPECT_EQ(page->emptyTitle()->text(), "No matches found");
    EXPECT_TRUE(page->emptySubtitle()->isHidden());
    EXPECT_EQ(page->countLabel()->text(), "3 transcriptions");
    EXPECT_FALSE(page->exportButton()->isHidden());
    page->clearSearchButton()->click();
    EXPECT_EQ(page->searchField()->text(), "");
    EXPECT_EQ(rowTexts(*page).size(), 3);
    EXPECT_TRUE(page->clearSearchButton()->isHidden());
    keep(*page, "history-page");
}

TEST_F(HistoryViewTest, RowsAreMadeAsTheListScrollsNearItsEnd)
{
    QList<TranscriptionHistoryItem> many;
    for (int i = 0; i < 100; ++i)
        many << historyItemAt(QDateTime::currentDateTime().addSecs(-i), QStringLiteral("Item %1").arg(i));
    history.setTranscriptions(many);
    const auto page = makePage();
    ASSERT_EQ(page->rows().size(), HistoryView::kRowBatch);
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        return page->rows().size() == 100;
    }));
    EXPECT_EQ(page->rows().last()->model().item().text, "Item 99");
    // A new search starts again from the first batch.
    type(page->searchField(), "Item 1");
    EXPECT_EQ(page->model().shownItems().size(), 11);
    EXPECT_EQ(page->rows().size(), 11);
}

TEST_F(HistoryViewTest, TabGoesOnPastTheRowsMadeSoFar)
{
    QList<TranscriptionHistoryItem> many;
    for (int i = 0; i < 100; ++i)
        many << historyItemAt(QDateTime::currentDateTime().addSecs(-i), QStringLiteral("Item %1").arg(i));
    history.setTranscriptions(many);
    const auto page = makePage();
    // A control made after the page, as the window's other pages are, comes after its rows in the
    // focus chain; the rows made later must come before it all the same.
    (new QPushButton(QStringLiteral("Later"), page.get()))->show();
    page->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == page.get(); }));
    const qsizetype made = page->rows().size();
    ASSERT_LT(made, 100);

    page->rows().first()->expandButton()->setFocus(Qt::TabFocusReason);
    const auto focusedRow = [&]() -> qsizetype {
        const QList<TranscriptionHistoryRow*> rows = page->rows();
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i]->isAncestorOf(QApplication::focusWidget()))
                return i;
        return -1;
    };
    for (int step = 0; step < 10 * made && focusedRow() >= 0 && focusedRow() < made; ++step) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(focusedRow(), made);
    const QWidget* viewport = page->scrollArea()->viewport();
    const QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(viewport->rect().contains(QRect(focused->mapTo(viewport, QPoint(0, 0)), focused->size())));
}

TEST_F(HistoryViewTest, ItemsSharingAnIdShowOneRowThatFollowsTheStore)
{
    // A hand-edited history file may repeat an id; the store acts on the first such item.
    const QDateTime at = QDateTime::currentDateTime();
    const TranscriptionHistoryItem first = historyItemAt(at, "First");
    TranscriptionHistoryItem twin = first;
    twin.text = QStringLiteral("Twin");
    const TranscriptionHistoryItem other = historyItemAt(at.addSecs(-60), "Other");
    history.setTranscriptions({ first, twin, other });
    const auto page = makePage();
    const auto shownRows = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList texts;
        for (const TranscriptionHistoryRow* row :
            page->scrollArea()->widget()->findChildren<TranscriptionHistoryRow*>(Qt::FindDirectChildrenOnly))
            if (!row->isHidden())
                texts << row->model().item().text;
        return texts;
    };
    EXPECT_EQ(rowTexts(*page), QStringList({ "First", "Other" }));
    EXPECT_EQ(shownRows(), QStringList({ "First", "Other" }));

    history.deleteTranscription(other);
    EXPECT_EQ(rowTexts(*page), QStringList({ "First" }));
    EXPECT_EQ(shownRows(), QStringList({ "First" }));
    history.deleteTranscription(first);
    EXPECT_TRUE(shownRows().isEmpty());
}

TEST_F(HistoryViewTest, TabReachesTheRowsInTheOrderTheyAreShown)
{
    const QList<TranscriptionHistoryItem> items = seed();
    const auto page = makePage();
    // A new dictation arrives on top, and a search brings the rows back in another order of making.
    history.setTranscriptions(
        QList<TranscriptionHistoryItem> { historyItemAt(QDateTime::currentDateTime(), "Newest") } + items);
    type(page->searchField(), "note");
    page->searchField()->clear();
    const QList<TranscriptionHistoryRow*> shown = page->rows();
    ASSERT_EQ(shown.size(), 4);
    QList<TranscriptionHistoryRow*> reached;
    QWidget* at = page->searchField();
    for (int step = 0; step < 500 && reached.size() < shown.size(); ++step) {
        at = at->nextInFocusChain();
        for (TranscriptionHistoryRow* row : shown)
            if (at == row->expandButton())
                reached << row;
    }
    EXPECT_EQ(reached, shown);
}

TEST_F(HistoryViewTest, VeryLongTextsOfAnExpandedRowKeepItsButtonsOnScreen)
{
    TranscriptionHistoryItem item = historyItemAt(
        QDateTime::currentDateTime(), QStringLiteral("See https://example.com/") + QString(3000, QLatin1Char('x')));
    // A hand-edited history file may name a model and a provider of any length.
    TranscriptionProcessingMetadata data;
    data.transcriptionModel = QString(2000, QLatin1Char('m'));
    data.transcriptionProvider = QString(2000, QLatin1Char('p'));
    data.totalLatency = 1e300;
    item.processingMetadata = data;
    history.setTranscriptions({ item });
    const auto page = makePage();
    TranscriptionHistoryRow* row = page->rows().first();
    page->toggleExpanded(row->model().item().id);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return row->expandedSection()->maximumHeight() == QWIDGETSIZE_MAX;
    }));
    const QRect trash(row->deleteButton()->mapTo(page.get(), QPoint()), row->deleteButton()->size());
    EXPECT_TRUE(page->rect().contains(trash)) << trash.x();
}

TEST_F(HistoryViewTest, RowsShowTheirItemCollapsedAndExpandedWithItsPlayer)
{
    seed();
    const auto page = makePage();
    TranscriptionHistoryRow* first = page->rows().at(0);
    TranscriptionHistoryRow* third = page->rows().at(2);
    EXPECT_FALSE(first->modelBadge()->isHidden());
    EXPECT_EQ(first->modelBadge()->text(), "Large v3");
    EXPECT_EQ(first->modelBadge()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(first->preview()->isHidden());
    EXPECT_TRUE(first->expandedSection()->isHidden());
    EXPECT_FALSE(first->audioSymbol()->isHidden());
    EXPECT_TRUE(third->audioSymbol()->isHidden());
    EXPECT_EQ(third->durationLabel()->text(), "62:05");
    EXPECT_TRUE(third->modelBadge()->isHidden());
    keep(*first, "history-row-collapsed");

    // Expanding one row collapses the one before.
    clickHeader(first);
    EXPECT_EQ(page->model().expandedItemId(), first->model().item().id);
    EXPECT_FALSE(first->expandedSection()->isHidden());
    EXPECT_TRUE(first->preview()->isHidden());
    EXPECT_EQ(first->fullText()->text(), "Send the report to Ann");
    EXPECT_FALSE(first->playerPanel()->isHidden());
    EXPECT_TRUE(first->loadWaveformButton()->isVisibleTo(first));
    EXPECT_EQ(first->timeLineStart()->text(), "0:00");
    EXPECT_EQ(first->timeLineEnd()->text(), "0:01");
    EXPECT_EQ(first->providerLabel()->text(), "Provider: Local");
    EXPECT_EQ(first->latencyLabel()->text(), "Latency: 0.8s");
    third->expandButton()->click();
    EXPECT_FALSE(third->expandedSection()->isHidden());
    // The other row closes over a quarter of a second.
    EXPECT_TRUE(waitUntil([&] { return first->expandedSection()->isHidden(); }));
    EXPECT_TRUE(first->preview()->isVisible());
    EXPECT_TRUE(third->playerPanel()->isHidden());
    EXPECT_TRUE(third->deleteAudioButton()->isHidden());
    EXPECT_TRUE(third->retranscribeButton()->isHidden());
    EXPECT_TRUE(third->providerLabel()->isHidden());
    third->expandButton()->click();
    EXPECT_FALSE(page->model().expandedItemId());

    // Loaded, the waveform replaces the button and follows the player; the other row does not.
    first->expandButton()->click();
    first->loadWaveformButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !player.isRenderingWaveform(); }));
    EXPECT_FALSE(first->waveform()->isHidden());
    EXPECT_FALSE(first->loadWaveformButton()->isVisibleTo(first));
    EXPECT_EQ(first->waveform()->samples().size(), 100);
    first->playButton()->click();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(first->playButton()->toolTip(), "Pause");
    currentClip->position = 0.5;
    env.clock().advance(AudioPlayerManager::kProgressIntervalMs);
    EXPECT_DOUBLE_EQ(first->waveform()->currentTime(), 0.5);
    const QList<WaveformBar> bars = first->waveform()->bars();
    EXPECT_EQ(std::count_if(bars.begin(), bars.end(), [](const WaveformBar& bar) { return bar.isPlayed; }), 51);
    ASSERT_TRUE(waitUntil([&] { return first->expandedSection()->maximumHeight() == QWIDGETSIZE_MAX; }));
    keep(*first, "history-row-expanded");
    first->playButton()->click();
    EXPECT_FALSE(player.isPlaying());

    // A drag seeks all along its way, held within the strip.
    WaveformView* waveform = first->waveform();
    mouse(waveform, QEvent::MouseButtonPress, QPointF(waveform->width() / 4.0, 12));
    EXPECT_NEAR(player.currentTime(), 0.25, 0.01);
    mouse(waveform, QEvent::MouseMove, QPointF(waveform->width() / 2.0, 12));
    EXPECT_NEAR(player.currentTime(), 0.5, 0.01);
    mouse(waveform, QEvent::MouseMove, QPointF(waveform->width() + 50, 12));
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.0);
    mouse(waveform, QEvent::MouseButtonRelease, QPointF(waveform->width() + 50, 12));
    EXPECT_EQ(first->timeLineStart()->text(), "0:01");
}

TEST_F(HistoryViewTest, EditsDeletesAndDropsRecordingsThroughTheStore)
{
    const QList<TranscriptionHistoryItem> items = seed();
    const auto page = makePage();
    TranscriptionHistoryRow* first = page->rows().at(0);
    first->expandButton()->click();

    first->editButton()->click();
    EXPECT_FALSE(first->editor()->isHidden());
    EXPECT_EQ(first->editor()->toPlainText(), "Send the report to Ann");
    first->editor()->setPlainText("Discarded");
    first->cancelButton()->click();
    EXPECT_EQ(history.transcriptions().at(0).text, "Send the report to Ann");
    first->editButton()->click();
    EXPECT_EQ(first->editor()->toPlainText(), "Send the report to Ann");
    first->editor()->setPlainText("Send the report to Anne");
    first->saveButton()->click();
    EXPECT_EQ(history.transcriptions().at(0).text, "Send the report to Anne");
    EXPECT_TRUE(history.transcriptions().at(0).processingMetadata->userEdited);
    EXPECT_EQ(page->rows().at(0), first) << "the row is kept, with its new text";
    EXPECT_EQ(first->fullText()->text(), "Send the report to Anne");
    EXPECT_TRUE(first->editor()->isHidden());

    first->deleteAudioButton()->click();
    EXPECT_FALSE(QFile::exists(clipPath("a")));
    EXPECT_FALSE(history.transcriptions().at(0).audioFilePath);
    EXPECT_TRUE(first->deleteAudioButton()->isHidden());
    EXPECT_TRUE(first->playerPanel()->isHidden());

    // Deleting the expanded item leaves no row expanded.
    first->deleteButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->model().expandedItemId());
    EXPECT_EQ(rowTexts(*page), QStringList({ "Call the café about lunch", "A note without a recording" }));
    EXPECT_EQ(history.transcriptions().size(), 2);
}

TEST_F(HistoryViewTest, RetranscribesFromTheKeptRecordingAndClearsTheMarkOnTheFirstAnswer)
{
    const QList<TranscriptionHistoryItem> items = seed();
    auto page = makePage();
    TranscriptionHistoryRow* first = page->rows().at(0);
    TranscriptionHistoryRow* second = page->rows().at(1);

    // A recording the retention sweep removed: the notice, and no progress shown.
    QFile::remove(clipPath("b"));
    page->retranscribe(items.at(1));
    ASSERT_EQ(center.requests.size(), 1);
    EXPECT_EQ(center.requests.at(0).content.title, "Audio Not Available");
    EXPECT_EQ(center.requests.at(0).content.body, "The audio file for this transcription is no longer available.");
    EXPECT_FALSE(page->model().retranscribingItemId());
    EXPECT_TRUE(retranscriptions.isEmpty());

    first->expandButton()->click();
    first->retranscribeButton()->click();
    ASSERT_EQ(retranscriptions.size(), 1);
    EXPECT_EQ(retranscriptions.at(0).first.id, items.at(0).id);
    EXPECT_FALSE(first->retranscribeSpinner()->isHidden());
    EXPECT_TRUE(first->retranscribeButton()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return first->expandedSection()->maximumHeight() == QWIDGETSIZE_MAX; }));
    keep(*first, "history-row-retranscribing");

    // A second request moves the mark; the first answer, from another thread, clears it.
    ASSERT_TRUE(AudioFixtures::makeTone(clipPath("b"), 220.0, 0.3, 1.0, 16000, 1, QStringLiteral("16")));
    page->retranscribe(items.at(1));
    EXPECT_EQ(page->model().retranscribingItemId(), items.at(1).id);
    EXPECT_TRUE(first->retranscribeSpinner()->isHidden());
    RetranscriptionResult result { QStringLiteral("Send the report to Dan"), QStringLiteral("send the report to dan"),
        {} };
    result.processingMetadata.transcriptionProvider = QStringLiteral("Groq");
    std::thread([done = retranscriptions.at(0).second, result] { done(result); }).join();
    ASSERT_TRUE(waitUntil([&] { return !page->model().retranscribingItemId(); }));
    EXPECT_EQ(history.transcriptions().at(0).text, "Send the report to Dan");
    EXPECT_EQ(history.transcriptions().at(0).rawTranscriptionText, "send the report to dan");
    EXPECT_EQ(first->providerLabel()->text(), "Provider: Groq");
    EXPECT_TRUE(second->retranscribeSpinner()->isHidden());

    // An answer without a result changes nothing; one after the page is gone still reaches the store.
    retranscriptions.at(1).second(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(history.transcriptions().at(1).text, "Call the café about lunch");
    page->retranscribe(items.at(1));
    page.reset();
    retranscriptions.at(2).second(RetranscriptionResult { QStringLiteral("Call the cafe"), QString(), {} });
    ASSERT_TRUE(waitUntil([&] { return history.transcriptions().at(1).text == "Call the cafe"; }));
}

TEST_F(HistoryViewTest, ExportsTheWholeHistoryOwnerOnlyAndSaysWhenTheWriteFails)
{
    const QList<TranscriptionHistoryItem> items = seed();
    const auto page = makePage();
    type(page->searchField(), "café");
    page->exportButton()->click();
    ASSERT_EQ(chooser.questions.size(), 1);
    EXPECT_EQ(chooser.questions.at(0).kind, RecordingFileChooser::Kind::save);
    EXPECT_EQ(chooser.questions.at(0).request.proposedName, "Sayloren-History.csv");
    // What is exported is the history as it was when asked.
    history.deleteTranscription(items.at(2));
    const QString target = env.path("History.csv");
    chooser.answer(target);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), ConfigurationBackupManager::makeHistoryCSV(items));
    EXPECT_EQ(written.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_TRUE(page->exportNotice()->isHidden());

    // Cancelled: nothing. Into a folder that does not exist: the notice, and no file.
    page->exportButton()->click();
    chooser.answer(std::nullopt);
    EXPECT_TRUE(page->exportNotice()->isHidden());
    page->exportButton()->click();
    const QString nowhere = env.path("missing/History.csv");
    chooser.answer(nowhere);
    EXPECT_FALSE(page->exportNotice()->isHidden());
    EXPECT_TRUE(page->exportNotice()->text().startsWith("The history could not be saved to History.csv"));
    EXPECT_FALSE(QFile::exists(nowhere));
    keep(*page, "history-page-export-failed");
    page->exportButton()->click();
    chooser.answer(target);
    EXPECT_TRUE(page->exportNotice()->isHidden()) << "a later export that works takes the notice away";
}

TEST_F(HistoryViewTest, ClearAllAsksFirstThenStopsPlaybackAndEmptiesTheHistory)
{
    const QList<TranscriptionHistoryItem> one = { seed().at(0) };
    history.setTranscriptions(one);
    const auto page = makePage();
    page->clearAllButton()->click();
    QMessageBox* alert = page->clearAllAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Clear All History?");
    EXPECT_EQ(alert->informativeText(),
        "This will delete all 1 transcriptions and their audio files. This cannot be undone.");
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alert->defaultButton()->text(), "Clear All");
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == "Cancel")
            button->click();
    }
    ASSERT_TRUE(waitUntil([&] { return !page->clearAllAlert(); }));
    EXPECT_EQ(history.transcriptions().size(), 1);

    player.play(QUrl::fromLocalFile(clipPath("a")));
    ASSERT_TRUE(player.isPlaying());
    page->searchField()->setText("report");
    page->clearAllButton()->click();
    page->clearAllAlert()->defaultButton()->click();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.currentlyPlayingUrl());
    EXPECT_TRUE(history.transcriptions().isEmpty());
    EXPECT_FALSE(QFile::exists(clipPath("a")));
    EXPECT_EQ(page->searchField()->text(), "report");
    EXPECT_EQ(page->emptyTitle()->text(), "Nothing dictated yet");
    EXPECT_TRUE(page->exportButton()->isHidden());
}

TEST_F(HistoryViewTest, ClearAllSaysTheAcceptedTasksStay)
{
    seed();
    Commitment task;
    task.id = QUuid::createUuid();
    task.title = QStringLiteral("Send the report");
    task.rawSentence = QStringLiteral("I need to send the report.");
    task.createdAt = task.lastMentionedAt = env.clock().now();
    tasks.setCommitments({ task });
    tasks.save();

    const auto page = makePage();
    page->clearAllButton()->click();
    ASSERT_NE(page->clearAllAlert(), nullptr);
    EXPECT_EQ(page->clearAllAlert()->informativeText(),
        "This will delete all 3 transcriptions and their audio files. This cannot be undone. Tasks you accepted stay "
        "on your task list.");
}

} // namespace

TEST_F(HistoryViewTest, ASearchTypedFarDownTheListShowsItsFirstBatchFromTheTop)
{
    QList<TranscriptionHistoryItem> many;
    for (int i = 0; i < 300; ++i)
        many << historyItemAt(QDateTime::currentDateTime().addSecs(-i), QStringLiteral("Item %1").arg(i));
    history.setTranscriptions(many);
    const auto page = makePage();
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        return page->rows().size() == 300;
    }));
    // Every item matches: the list is as long as before, but starts again at its top.
    type(page->searchField(), "Item");
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_LT(page->rows().size(), 100);
    EXPECT_EQ(page->rows().first()->model().item().text, "Item 0");
}

TEST_F(HistoryViewTest, AKeyboardUserWhoseRowGoesStaysOnTheRowTakingItsPlace)
{
    QList<TranscriptionHistoryItem> many;
    for (int i = 0; i < 100; ++i)
        many << historyItemAt(QDateTime::currentDateTime().addSecs(-i), QStringLiteral("Item %1").arg(i));
    history.setTranscriptions(many);
    const auto page = makePage();
    // Stands for the window's controls after the page in the focus chain.
    (new QPushButton(QStringLiteral("Later"), page.get()))->show();
    page->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == page.get(); }));
    // The last row made: the row taking its place is made in the same pass, at the end of the chain.
    const qsizetype last = page->rows().size() - 1;
    QToolButton* remove = page->rows()[last]->deleteButton();
    remove->setFocus(Qt::TabFocusReason);
    remove->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(history.transcriptions().size(), 99);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(page->rows()[last]->isAncestorOf(QApplication::focusWidget()));
    // The rows made stand in the list's order, each once.
    const QStringList texts = rowTexts(*page);
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], QStringLiteral("Item %1").arg(i < last ? i : i + 1)) << i;
}
