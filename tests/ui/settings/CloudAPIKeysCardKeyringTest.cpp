#include "platform/UserDefaults.h"
#include "platform/keychain/QtKeychainStore.h"
#include "services/settings/AppSettings.h"
#include "support/QtWarnings.h"
#include "support/SecretServiceDaemon.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "support/fakes/RecordingUrlOpener.h"
#include "ui/settings/APIKeyField.h"
#include "ui/settings/CloudAPIKeysCard.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

const QString kService = QStringLiteral("com.sayloren.Sayloren.keys-card-tests");

void typeAndFinish(QLineEdit* field, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &enter);
}

QByteArray preferencesFile()
{
    UserDefaults::standard().flush();
    QFile file(UserDefaults::standard().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The card on a real Secret Service (gnome-keyring on a private bus): an entered key is one item,
// replaced in place when edited, read back at the next start, and never in the preferences file; a
// keyring that stops answering is said so in the card.
TEST(CloudAPIKeysCardKeyringTest, AKeyEnteredInTheCardLivesInTheDesktopKeyring)
{
    SecretServiceDaemon* daemon = nullptr;
    REQUIRE_SECRET_SERVICE(daemon);
    TestEnvironment env;
    UserDefaults::standard().setBool("hasLaunchedBefore", true);
    QtKeychainStore keychain(kService);
    RecordingUrlOpener urls;
    {
        AppSettings settings(UserDefaults::standard(), keychain, env.clock());
        CloudAPIKeysCard card(settings, urls);
        card.show();
        QLineEdit* field = card.keyField()->lineEdit();
        typeAndFinish(field, QStringLiteral("gsk_first"));
        typeAndFinish(field, QStringLiteral("_edited"));
        EXPECT_EQ(daemon->itemCount(kService, "groqAPIKey"), 1);
        EXPECT_FALSE(card.storageWarning()->isVisibleTo(&card));

        ASSERT_TRUE(daemon->pause());
        {
            ExpectQtWarning unanswered("Keychain save of .* failed");
            typeAndFinish(field, QStringLiteral("_unanswered"));
        }
        EXPECT_TRUE(card.storageWarning()->isVisibleTo(&card));
        EXPECT_FALSE(preferencesFile().contains("gsk_first"));
        ASSERT_TRUE(daemon->resume());
        // The save that waited is answered after all; the store takes requests again once it was.
        ASSERT_TRUE(waitUntil([&] { return keychain.load("groqAPIKey").hasValue(); }));
        field->selectAll();
        typeAndFinish(field, QStringLiteral("gsk_final"));
        EXPECT_FALSE(card.storageWarning()->isVisibleTo(&card));
    }
    EXPECT_EQ(daemon->itemCount(kService, "groqAPIKey"), 1);
    AppSettings next(UserDefaults::standard(), keychain, env.clock());
    EXPECT_EQ(next.groqAPIKey(), QStringLiteral("gsk_final"));
    EXPECT_FALSE(preferencesFile().contains("gsk_"));
}

} // namespace
