/*
 * Checks the models behind the history page without putting a widget on screen: what a row shows
 * for its item, how it follows the shared player, how a click on the waveform becomes a time, and
 * how the page searches and expands. Rows are fed through setItem() and then setPlayer(), and
 * their getters are compared with tables of expected texts. Whether the recording exists is passed
 * in as a flag, so the paths used here need not point to real files. User actions are observed
 * through callbacks that write into a list, which also proves their order.
 */
#include "support/HistoryItems.h"
#include "support/QtPrinters.h"
#include "ui/history/HistoryPageModel.h"
#include "ui/history/HistoryRowModel.h"
#include "ui/history/WaveformView.h"

#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The length of 75.9 seconds is chosen to sit just below a full second: it reads "1:15" when cut
// and would read "1:16" when rounded.
TranscriptionHistoryItem itemWithAudio(const QString& path)
{
    TranscriptionHistoryItem item
        = historyItemAt(QDateTime(QDate(2026, 3, 8), QTime(14, 5), QTimeZone::utc()), "Hello");
    item.duration = 75.9;
    item.audioFilePath = path;
    return item;
}

// Each argument can be absent by itself, so a test can tell a missing field from missing metadata,
// which the row treats differently.
TranscriptionProcessingMetadata metadata(
    std::optional<QString> model, std::optional<QString> provider, std::optional<double> latency)
{
    TranscriptionProcessingMetadata data;
    data.transcriptionModel = std::move(model);
    data.transcriptionProvider = std::move(provider);
    data.totalLatency = latency;
    return data;
}

TEST(HistoryRowModelTest, TimesReadAsMinutesAndSecondsWithoutHours)
{
    // Fractions are cut, not rounded, and minutes run on past the hour: 3725 is 62 times 60 plus
    // 5, hence "62:05". Negative, non-finite and huge values fall back to "0:00"; converting 1e300
    // to an integer type would be undefined in C++.
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = { { 75.9, "1:15" }, { 59.99, "0:59" }, { 3725, "62:05" }, { 0, "0:00" }, { -4, "0:00" },
        { std::nan(""), "0:00" }, { std::numeric_limits<double>::infinity(), "0:00" }, { 1e300, "0:00" } };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryRowModel::formatTime(c.seconds), c.text) << c.seconds;
}

TEST(HistoryRowModelTest, DateIsTheLongFormWithoutTheWeekday)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Built without a time zone and therefore already local, so the expected day does not depend
    // on where the test runs.
    const QDateTime at = QDateTime(QDate(2026, 3, 8), QTime(14, 5)).toLocalTime();
    EXPECT_EQ(HistoryRowModel::dateText(at, english), "March 8, 2026");
    EXPECT_EQ(HistoryRowModel::dateText(at, QLocale(QLocale::German, QLocale::Germany)), "8. März 2026");
    // The expected text comes from QLocale itself, since the exact spacing and form of a short
    // time depend on the locale data in use.
    EXPECT_EQ(HistoryRowModel::timeText(at, english), english.toString(at.time(), QLocale::ShortFormat));
}

TEST(HistoryRowModelTest, WhatTheRowShowsFollowsTheItemsMetadataAndRecording)
{
    // Metadata without a provider reads "Provider: Local", while no metadata at all gives no
    // provider line. The latency of 1.25 becomes "1.2s": the value is an exact tie in binary, and
    // printf-style formatting rounds it to the even digit.
    const struct
    {
        const char* name;
        std::optional<TranscriptionProcessingMetadata> metadata;
        bool hasAudio;
        bool retranscribing;
        std::optional<QString> badge;
        std::optional<QString> provider;
        std::optional<QString> latency;
        // A running retranscription wins over everything else: the last row shows the spinner
        // although it has no audio, where the row before shows nothing.
        HistoryRowModel::RetranscribeControl control;
    } cases[] = {
        { "no metadata", std::nullopt, true, false, std::nullopt, std::nullopt, std::nullopt,
            HistoryRowModel::RetranscribeControl::button },
        { "no model", metadata(std::nullopt, "Groq", 1.25), true, false, std::nullopt, "Provider: Groq",
            "Latency: 1.2s", HistoryRowModel::RetranscribeControl::button },
        { "no provider", metadata("Large v3", std::nullopt, 0.84), true, false, "Large v3", "Provider: Local",
            "Latency: 0.8s", HistoryRowModel::RetranscribeControl::button },
        { "no latency", metadata("tiny", "Deepgram", std::nullopt), true, false, "tiny", "Provider: Deepgram",
            std::nullopt, HistoryRowModel::RetranscribeControl::button },
        { "no audio", std::nullopt, false, false, std::nullopt, std::nullopt, std::nullopt,
            HistoryRowModel::RetranscribeControl::none },
        { "no audio, retranscribing", std::nullopt, false, true, std::nullopt, std::nullopt, std::nullopt,
            HistoryRowModel::RetranscribeControl::spinner },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TranscriptionHistoryItem item = itemWithAudio("/nowhere/clip.wav");
        item.processingMetadata = c.metadata;
        if (!c.hasAudio)
            item.audioFilePath.reset();
        HistoryRowModel row;
        // After the item come three flags: retranscribing, expanded, and whether the recording's
        // file is there. In this table the path and the file come and go together; the checks
        // after the loop separate them.
        row.setItem(item, c.retranscribing, true, c.hasAudio);
        EXPECT_EQ(row.modelBadge(), c.badge);
        EXPECT_EQ(row.providerLine(), c.provider);
        EXPECT_EQ(row.latencyLine(), c.latency);
        EXPECT_EQ(row.retranscribeControl(), c.control);
        EXPECT_EQ(row.showsAudioSymbol(), c.hasAudio);
        EXPECT_EQ(row.showsDeleteAudio(), c.hasAudio);
        EXPECT_EQ(row.showsPlayerPanel(), c.hasAudio);
        // The duration comes from the item, so it is the same with or without a recording.
        EXPECT_EQ(row.durationText(), "1:15");
    }

    // The path alone decides the symbol and the buttons; the panel needs the file too, and an
    // expanded row.
    HistoryRowModel row;
    // A path whose file is gone, on an expanded row: the delete button remains usable while the
    // player has nothing to play.
    row.setItem(itemWithAudio("/gone.wav"), false, true, false);
    EXPECT_TRUE(row.showsAudioSymbol());
    EXPECT_TRUE(row.showsDeleteAudio());
    EXPECT_FALSE(row.showsPlayerPanel());
    // Now the file is there but the row is collapsed, which alone is enough to hide the panel and
    // bring back the preview.
    row.setItem(itemWithAudio("/here.wav"), false, false, true);
    EXPECT_FALSE(row.showsPlayerPanel());
    EXPECT_TRUE(row.showsPreview());
    EXPECT_EQ(row.chevronSymbol(), "chevron.down");
    row.setItem(itemWithAudio("/here.wav"), false, true, true);
    EXPECT_FALSE(row.showsPreview());
    EXPECT_EQ(row.chevronSymbol(), "chevron.up");
}

TEST(HistoryRowModelTest, ALatencyOfAnyMagnitudeReadsInFull)
{
    // A history file may hold any number; the line must never read past what was written.
    for (const double latency : { 1e300, -1e300, 1e20 }) {
        TranscriptionHistoryItem item = itemWithAudio("/nowhere/clip.wav");
        item.processingMetadata = metadata(std::nullopt, std::nullopt, latency);
        HistoryRowModel row;
        row.setItem(item, false, true, false);
        // With one decimal, 1e300 has 301 digits before the point. QString::asprintf makes its
        // result as long as needed, so the expected text is complete and a shortened line would
        // fail.
        EXPECT_EQ(row.latencyLine(), QString::asprintf("Latency: %.1fs", latency)) << latency;
    }
}

TEST(HistoryRowModelTest, ThePlayerPanelFollowsTheSharedPlayerOnlyForItsOwnClip)
{
    const TranscriptionHistoryItem item = itemWithAudio("/clips/mine.wav");
    const QUrl mine = QUrl::fromLocalFile("/clips/mine.wav");
    const QUrl other = QUrl::fromLocalFile("/clips/other.wav");
    // The player state lists the clip, whether it plays, the position, the duration and whether
    // peaks are loading. For another clip all of it is ignored: the row stays at "0:00" with the
    // play symbol and its own "1:15". For its own clip the player's 76.0 seconds replace the
    // item's 75.9, so the end reads "1:16".
    const struct
    {
        const char* name;
        HistoryPlayerState player;
        bool waveform;
        const char* symbol;
        const char* start;
        const char* end;
    } cases[] = {
        { "nothing loaded", {}, false, "play.circle.fill", "0:00", "1:15" },
        { "another clip playing", { other, true, 3.0, 9.0, false }, false, "play.circle.fill", "0:00", "1:15" },
        { "loaded, peaks coming", { mine, false, 0.0, 76.0, true }, true, "play.circle.fill", "0:00", "1:16" },
        { "paused", { mine, false, 12.5, 76.0, false }, true, "play.circle.fill", "0:12", "1:16" },
        { "playing", { mine, true, 65.0, 76.0, false }, true, "pause.circle.fill", "1:05", "1:16" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryRowModel row;
        row.setItem(item, false, true, true);
        row.setPlayer(c.player);
        EXPECT_EQ(row.clipUrl(), mine);
        // Holds while the peaks are still loading too: the clip being this row's own is what
        // counts, not whether there are bars to draw.
        EXPECT_EQ(row.showsWaveform(), c.waveform);
        EXPECT_EQ(row.playSymbol(), c.symbol);
        EXPECT_EQ(row.timeLineStart(), c.start);
        EXPECT_EQ(row.timeLineEnd(), c.end);
    }
}

TEST(HistoryRowModelTest, EditingHandsOutTheTextOnSaveOnlyAndEachButtonItsOwnCallback)
{
    QStringList fired;
    HistoryRowModel::Callbacks callbacks;
    // The callbacks hold a reference to `fired`, which is declared before them and before the row
    // and so outlives both.
    callbacks.onToggleExpand = [&] { fired << "toggle"; };
    callbacks.onDelete = [&] { fired << "delete"; };
    callbacks.onRetranscribe = [&] { fired << "retranscribe"; };
    callbacks.onDeleteAudio = [&] { fired << "deleteAudio"; };
    callbacks.onUpdateText = [&](const QString& text) { fired << "update:" + text; };
    HistoryRowModel row(callbacks);
    row.setItem(itemWithAudio("/a.wav"), false, true, true);

    row.setEditing(true);
    EXPECT_TRUE(row.isEditing());
    EXPECT_EQ(row.editedText(), "Hello");
    row.setEditedText("Changed");
    // Leaving edit mode this way is the cancel path: the typed text is dropped and no callback
    // runs. Only saveEdit() hands text out.
    row.setEditing(false);
    EXPECT_EQ(row.editedText(), "Hello") << "Cancel drops the edit";
    EXPECT_TRUE(fired.isEmpty());

    // Unchanged and empty texts are handed out all the same, once each.
    row.setEditing(true);
    row.saveEdit();
    row.setEditing(true);
    row.setEditedText("");
    row.saveEdit();
    EXPECT_FALSE(row.isEditing());

    // A new item while editing keeps the edit under way.
    row.setEditing(true);
    row.setEditedText("Mine");
    TranscriptionHistoryItem changed = itemWithAudio("/a.wav");
    changed.text = "From elsewhere";
    // The row is also collapsed by this call, and the edit survives that as well. "Mine" is saved
    // afterwards, not "From elsewhere".
    row.setItem(changed, false, false, true);
    EXPECT_TRUE(row.isEditing());
    EXPECT_EQ(row.editedText(), "Mine");
    row.saveEdit();

    row.toggleExpand();
    row.requestDelete();
    row.requestRetranscribe();
    row.requestDeleteAudio();
    // One exact comparison of the whole list covers order and number: a callback fired twice, or
    // one fired by the cancelled edit, would show up here.
    EXPECT_EQ(fired,
        QStringList({ "update:Hello", "update:", "update:Mine", "toggle", "delete", "retranscribe", "deleteAudio" }));
}

TEST(WaveformViewTest, AClickSeeksToItsShareOfTheWidthAndColoursTheBarsUpToIt)
{
    // The time is the click's share of the width times the duration, held between 0 and the
    // duration: 100 of 400 over 10 seconds is 2.5, while 520 would be 13 and becomes 10. With no
    // duration, no width or peaks still loading there is no time at all; a zero width could not be
    // divided by.
    const struct
    {
        double x;
        double width;
        double duration;
        bool loading;
        std::optional<double> time;
    } seeks[] = {
        { 0, 400, 10, false, 0.0 },
        { 100, 400, 10, false, 2.5 },
        { 520, 400, 10, false, 10.0 },
        { -30, 400, 10, false, 0.0 },
        { 100, 400, 0, false, std::nullopt },
        { 100, 400, 10, true, std::nullopt },
        { 100, 0, 10, false, std::nullopt },
    };
    for (const auto& c : seeks)
        EXPECT_EQ(WaveformView::seekTime(c.x, c.width, c.duration, c.loading), c.time) << c.x << " " << c.duration;

    // Bar 0 is played from the start; all are at the end; a seek to a bar's leading edge colours it.
    const auto playedCount = [](double currentTime, double duration) {
        int played = 0;
        for (int i = 0; i < 100; ++i)
            played += WaveformView::isPlayed(i, 100, currentTime, duration);
        return played;
    };
    EXPECT_EQ(playedCount(0, 10), 1);
    EXPECT_EQ(playedCount(10, 10), 100);
    // Without a duration there is no share to compute, and the result is the same single bar as at
    // the start.
    EXPECT_EQ(playedCount(0, 0), 1);
    // Goes from a bar to its pixel, to a time and back to a bar. Rounding along the way must not
    // drop bar 37 or let bar 38 in, or the bar just clicked would stay uncoloured.
    const double x = WaveformView::barX(37, 100, 400);
    const double time = *WaveformView::seekTime(x, 400, 10, false);
    EXPECT_TRUE(WaveformView::isPlayed(37, 100, time, 10));
    EXPECT_FALSE(WaveformView::isPlayed(38, 100, time, 10));

    // These samples fit 16 times the peak with a floor of 2: 0.5 gives 8, and silence gives 2
    // instead of vanishing.
    EXPECT_DOUBLE_EQ((WaveformBar { 0.0f, false }.height()), 2.0);
    EXPECT_DOUBLE_EQ((WaveformBar { 0.5f, false }.height()), 8.0);
    EXPECT_DOUBLE_EQ((WaveformBar { 1.0f, false }.height()), 16.0);
}

// "quarterly" stands only in original texts, so a hit on it would mean that the wrong field was
// searched. "alone" is the one final text without a space, though its original has one.
QList<TranscriptionHistoryItem> pageItems()
{
    const QDateTime at(QDate(2026, 3, 8), QTime(9, 0), QTimeZone::utc());
    TranscriptionHistoryItem café = historyItemAt(at, "Meet at the café");
    TranscriptionHistoryItem report = historyItemAt(at, "send the REPORT today");
    report.originalText = "send the quarterly report";
    TranscriptionHistoryItem spaced = historyItemAt(at, "two words");
    TranscriptionHistoryItem single = historyItemAt(at, "alone");
    single.originalText = "hidden quarterly";
    return { café, report, spaced, single };
}

TEST(HistoryPageModelTest, SearchMatchesTheFinalTextAsTypedIgnoringCaseButNotAccents)
{
    const QList<TranscriptionHistoryItem> items = pageItems();
    const auto texts = [&](const QString& search) {
        QStringList found;
        for (const TranscriptionHistoryItem& item : HistoryPageModel::filteredItems(items, search))
            found << item.text;
        return found;
    };
    // An empty search filters nothing and keeps the order of the items.
    EXPECT_EQ(texts(""), QStringList({ "Meet at the café", "send the REPORT today", "two words", "alone" }));
    EXPECT_EQ(texts("report"), QStringList({ "send the REPORT today" }));
    EXPECT_EQ(texts("CAFÉ"), QStringList({ "Meet at the café" }));
    EXPECT_TRUE(texts("cafe").isEmpty());
    EXPECT_TRUE(texts("quarterly").isEmpty()) << "the original text is not searched";
    // The search is not trimmed: a single space is looked for as such and leaves out "alone".
    EXPECT_EQ(texts(" "), QStringList({ "Meet at the café", "send the REPORT today", "two words" }));
}

TEST(HistoryPageModelTest, HeaderAndEmptyStatesFollowTheStoreAndTheSearch)
{
    HistoryPageModel page;
    EXPECT_EQ(page.emptyState(), HistoryPageModel::EmptyState::nothingDictated);
    EXPECT_FALSE(page.showsExportAndClear());
    EXPECT_EQ(HistoryPageModel::countText(0), "0 transcriptions");
    EXPECT_EQ(HistoryPageModel::audioSizeText(0), "");
    EXPECT_EQ(HistoryPageModel::audioSizeText(1), "· 1 byte");
    // Sizes use decimal units, so 4,200,000 bytes are 4.2 MB. Zero bytes above give an empty text,
    // with no leading dot either.
    EXPECT_EQ(HistoryPageModel::audioSizeText(4'200'000), "· 4.2 MB");
    EXPECT_EQ(HistoryPageModel::clearAllInformativeText(1, false),
        "This will delete all 1 transcriptions and their audio files. This cannot be undone.");
    // The flag adds the sentence about accepted tasks; the part before it is the same in both
    // cases.
    EXPECT_EQ(HistoryPageModel::clearAllInformativeText(3, true),
        "This will delete all 3 transcriptions and their audio files. This cannot be undone. Tasks you accepted stay "
        "on your task list.");

    page.setItems(pageItems());
    EXPECT_EQ(page.emptyState(), HistoryPageModel::EmptyState::none);
    page.setSearchText("nothing like it");
    EXPECT_EQ(page.emptyState(), HistoryPageModel::EmptyState::noMatches);
    // Export and clear depend on the stored items, not on the matches, so a search without results
    // does not hide them.
    EXPECT_TRUE(page.showsExportAndClear());
    EXPECT_TRUE(page.showsClearSearch());
}

TEST(HistoryPageModelTest, OneRowAtMostIsExpandedAndADeletedOneIsForgotten)
{
    HistoryPageModel page;
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    page.toggleExpanded(first);
    EXPECT_EQ(page.expandedItemId(), first);
    page.toggleExpanded(second);
    EXPECT_EQ(page.expandedItemId(), second);
    // Deleting an item calls for forget() with its id, and only the expanded item's id has an
    // effect. Without the second call below, the page would keep pointing at a row that is gone.
    page.forget(first);
    EXPECT_EQ(page.expandedItemId(), second) << "another item's deletion changes nothing";
    page.forget(second);
    EXPECT_FALSE(page.expandedItemId());
    // A second toggle of the same id closes the row, whereas a toggle of another id moved the
    // expansion there.
    page.toggleExpanded(first);
    page.toggleExpanded(first);
    EXPECT_FALSE(page.expandedItemId());
}

} // namespace
