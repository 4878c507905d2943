/*
 * Drives the switches and segments of the controls tab and checks them against the preferences
 * file, not just against the widgets. Most tests read the stored values before and after a click
 * and compare the two, which shows a missing write as well as a stray one. Others go the opposite
 * way, from a changed setting to the control, or rebuild the tab after a relaunch. The last one
 * checks the layout at two widths.
 */
#include "ui/menubar/MenuCardControlsTab.h"

#include "support/ViewImages.h"
#include "ui/common/ElidedLabel.h"
#include "ui/menubar/MenuServicesFixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

class MenuCardControlsTabTest : public testing::Test
{
protected:
    // What the preferences file holds once pending writes are done.
    QJsonObject storedValues() const
    {
        // Writes may still be waiting, and without the flush the file would show the state before
        // the click.
        UserDefaults::standard().flush();
        QFile file(UserDefaults::standardFilePath());
        // Before anything has been stored there may be no file. That reads as no values, so the
        // first write then counts as a change.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The keys whose stored values differ between two reads of the file.
    static QStringList changedKeys(const QJsonObject& before, const QJsonObject& after)
    {
        QStringList keys;
        // Finds new keys as well as changed ones: a key missing from the first read gives an
        // undefined value, which equals no stored value.
        for (const QString& key : after.keys())
            if (before.value(key) != after.value(key))
                keys << key;
        // Keys that were removed appear in the first read alone, so the loop above can't see them.
        for (const QString& key : before.keys())
            if (!after.contains(key))
                keys << key;
        return keys;
    }

    // Declared before the tab, which is built from its services and must be destroyed before them.
    MenuServicesFixture card;
    AppSettings& settings = AppSettings::shared();
    MenuCardControlsTab tab { card.menuServices, card.presentation };
};

TEST_F(MenuCardControlsTabTest, EachSwitchWritesItsOwnSettingToTheFileAndNothingElse)
{
    struct Case
    {
        QString title;
        QString subtitle;
        QString key;
        // What the settings store beside it on their own.
        QStringList alsoStored = {};
    };
    const Case cases[] = {
        { "AI Enhancement", "Polish grammar & strip filler words", "aiEnhancementEnabled",
            { "aiEnhancementEverEnabled" } },
        // Bound to the setting that presses Return after inserting: the words say so.
        { "Auto-Send (press Return)", "Press Return after the text is inserted", "autoSendEnabled" },
        { "Auto-Detect Language", "Multilingual automatic speech detection", "autoDetectLanguage" },
        { "Apply Custom Vocabulary", "Use your personal dictionary terms", "vocabularyBiasingEnabled" },
        { "Mute System Audio", "Silence this computer's output while mic is open", "muteBackgroundAudio" },
        { "Dictation Sound Cues", "Subtle start and stop audio feedback", "playSoundOnStartStop" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // Switches are looked up by their visible title, so a changed caption fails here and not
        // further down.
        QAbstractButton* toggle = tab.toggle(c.title);
        ASSERT_TRUE(toggle);
        ASSERT_TRUE(tab.toggleSubtitle(c.title));
        EXPECT_EQ(tab.toggleSubtitle(c.title)->text(), c.subtitle);

        // Two clicks cover both directions whatever the setting starts as, and leave it as it was
        // found.
        for (int flip = 0; flip < 2; ++flip) {
            const QJsonObject before = storedValues();
            const bool wasOn = toggle->isChecked();
            toggle->click();
            const QJsonObject after = storedValues();
            EXPECT_EQ(toggle->isChecked(), !wasOn);
            QStringList changed = changedKeys(before, after);
            // A companion key may change but doesn't have to, as removeAll ignores a key that
            // isn't in the list. This lets the same check serve both flips.
            for (const QString& key : c.alsoStored)
                changed.removeAll(key);
            // The whole list is compared, so a click that stored nothing fails just like one that
            // touched another setting.
            EXPECT_EQ(changed, QStringList { c.key });
            // The value must be a JSON boolean: a stored "true" in text form would not be equal.
            EXPECT_EQ(after.value(c.key), QJsonValue(!wasOn));
        }
    }
}

TEST_F(MenuCardControlsTabTest, EachSegmentStoresItsSettingsValue)
{
    struct Case
    {
        QString row;
        QString segment;
        QString key;
        // The stored text is not the caption: "Hold" is kept as "Push to Talk" and "1s" as
        // "reactive". Choices saved earlier depend on these exact words.
        QString stored;
    };
    // In an order that makes every choice a change from what a first launch stores.
    const Case cases[] = {
        { "Trigger", "Hold", "recordingMode", "Push to Talk" },
        { "Trigger", "Toggle", "recordingMode", "Toggle" },
        { "Recorder UI", "Slim", "recorderStyle", "Slim Bar" },
        { "Recorder UI", "Mini", "recorderStyle", "Mini Panel" },
        { "Live Preview", "1s", "previewTier", "reactive" },
        { "Live Preview", "4s", "previewTier", "classic" },
        { "Live Preview", "2s", "previewTier", "balanced" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.row + " " + c.segment).toStdString());
        QAbstractButton* segment = tab.segment(c.row, c.segment);
        ASSERT_TRUE(segment);
        const QJsonObject before = storedValues();
        segment->click();
        const QJsonObject after = storedValues();
        EXPECT_TRUE(segment->isChecked());
        // Clicking a segment whose value is already stored would leave this list empty, so each
        // row of the table has to pick something other than the current choice.
        EXPECT_EQ(changedKeys(before, after), QStringList { c.key });
        EXPECT_EQ(after.value(c.key).toString(), c.stored);
    }
}

TEST_F(MenuCardControlsTabTest, AChangeMadeElsewhereMovesTheControlWithoutWritingBack)
{
    // Every assignment of a setting announces and stores it, even of the same value; a control that
    // wrote back what it was shown would make a second one.
    int sendChanges = 0;
    // Counted apart from the file writes, since a control could set the same value again.
    int modeChanges = 0;
    QStringList writtenKeys;
    QObject::connect(&settings, &AppSettings::autoSendEnabledChanged, [&] { ++sendChanges; });
    QObject::connect(&settings, &AppSettings::recordingModeChanged, [&] { ++modeChanges; });
    QObject::connect(
        &UserDefaults::standard(), &UserDefaults::valueChanged, [&](const QString& key) { writtenKeys << key; });

    // Set directly on the settings, without touching a control, while the tab already exists.
    settings.setAutoSendEnabled(true);
    settings.setRecordingMode(RecordingMode::pushToTalk);
    settings.setPreviewTier(PreviewTier::reactive);
    // Lets queued notifications arrive before the counts are read, so a late write back would be
    // caught as well.
    QCoreApplication::processEvents();

    EXPECT_TRUE(tab.toggle("Auto-Send (press Return)")->isChecked());
    EXPECT_TRUE(tab.segment("Trigger", "Hold")->isChecked());
    EXPECT_FALSE(tab.segment("Trigger", "Toggle")->isChecked());
    EXPECT_TRUE(tab.segment("Live Preview", "1s")->isChecked());
    EXPECT_EQ(sendChanges, 1);
    EXPECT_EQ(modeChanges, 1);
    // One write for each setting, in the order they were set. An echo from a control would add a
    // second entry.
    EXPECT_EQ(writtenKeys, (QStringList { "autoSendEnabled", "recordingMode", "previewTier" }));
}

TEST_F(MenuCardControlsTabTest, ChoicesOutlastARestart)
{
    tab.toggle("Auto-Send (press Return)")->click();
    tab.segment("Recorder UI", "Slim")->click();
    // Comes after both clicks, so the new tab can show these choices only if they were kept across
    // the relaunch.
    card.env.relaunch();

    // The services are put together again so that AppSettings::shared() is asked for after the
    // relaunch; the rest are the objects the fixture already has.
    MenuCardServices relaunched { card.appState, AppSettings::shared(), card.history, card.stats, card.analytics,
        card.models, card.audio, card.permissions, card.learner, card.clipboardHistory, card.pasteboard, card.shortcuts,
        card.env.clock(), card.actions };
    MenuCardControlsTab again(relaunched, card.presentation);
    EXPECT_TRUE(again.toggle("Auto-Send (press Return)")->isChecked());
    EXPECT_TRUE(again.segment("Recorder UI", "Slim")->isChecked());
    // Never clicked, so it shows that the relaunch brings back the choices made and doesn't simply
    // turn switches on.
    EXPECT_FALSE(again.toggle("AI Enhancement")->isChecked());
}

TEST_F(MenuCardControlsTabTest, ANarrowCardCutsTheTextsAndKeepsTheControlsWhole)
{
    const QString title = QStringLiteral("Mute System Audio");
    tab.resize(320, tab.sizeHint().height());
    tab.show();
    // The resize reaches the child widgets through events, so these must run before texts and
    // sizes are checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(tab.toggleSubtitle(title)->isElided());
    const QImage wide = tab.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(wide, "menu-card-controls").isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(wide));

    // Taken at the width of 320, where everything fits, to compare with after the card shrinks.
    const QSize switchSize = tab.toggle(title)->size();
    const QSize segmentSize = tab.segment("Live Preview", "4s")->size();
    tab.resize(200, tab.sizeHint().height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab.toggleSubtitle(title)->isElided());
    // The subtitle must be cut within its single line. Wrapping onto a second one would make the
    // row taller.
    EXPECT_EQ(tab.toggleSubtitle(title)->linesForWidth(tab.toggleSubtitle(title)->width()).size(), 1);
    EXPECT_EQ(tab.toggle(title)->size(), switchSize);
    // The lost 120 points have to come out of the texts, since neither the switch nor the segment
    // may shrink.
    EXPECT_EQ(tab.segment("Live Preview", "4s")->size(), segmentSize);
    const QImage narrow = tab.grab().toImage();
    EXPECT_FALSE(ViewImages::keep(narrow, "menu-card-controls-narrow").isEmpty());
    EXPECT_FALSE(ViewImages::isBlank(narrow));
}

} // namespace
