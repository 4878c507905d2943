/*
 * Builds the parts a notes page needs and hands them out through deps(), so that several pages in
 * one test share one store and one engine. The constructor sets the clock first, then makes the
 * requests object, the engine that uses it, and the store, and last picks the hosted model. The
 * static helpers shape server replies, and lastRequestBody reads back what was sent.
 */
#pragma once

#include "platform/OnDeviceLanguageModel.h"
#include "platform/UserDefaults.h"
#include "services/enhancement/EnhancementEngine.h"
#include "services/enhancement/EnhancementRequests.h"
#include "services/enhancement/LocalCLIEnhancementProvider.h"
#include "services/enhancement/OnDeviceRefinementProvider.h"
#include "services/memory/NotesStore.h"
#include "services/notices/ErrorLogger.h"
#include "services/settings/AppSettings.h"
#include "services/text/TriggerWordRules.h"
#include "support/LocalHttpServer.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "ui/memory/NotesPageModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>
#include <memory>

// The notes page on real parts: the store on preferences in a temporary folder, and the real
// enhancement engine whose hosted service and Groq are a local server. The local model tool is looked
// for in an empty folder and the on-device model is this system's, which Linux does not have.
class NotesPageFixture : public testing::Test
{
protected:
    static inline const QString hostedPath = QStringLiteral("/.netlify/functions/enhance");
    static inline const QString groqPath = QStringLiteral("/openai/v1/chat/completions");

    // Unless `freshProfile`, the user once switched AI enhancement on (and off again), which is what
    // lets the notes page use the hosted service.
    explicit NotesPageFixture(bool freshProfile = false)
    {
        // Time stands still unless a test moves it, so dates can be compared for equality.
        env.clock().setNow(QDateTime(QDate(2026, 4, 1), QTime(10, 0), Qt::UTC));
        EnhancementRequests::Options options;
        // The three services share one server, so the request path tells which was called, and an
        // empty request list means that none was.
        options.hostedBaseURL = server.url(QString());
        options.groqBaseURL = server.url(QString());
        options.geminiBaseURL = server.url(QString());
        options.userID = QStringLiteral("user");
        requests = std::make_unique<EnhancementRequests>(network, options);
        // The engine is given *requests, so that object has to exist by now.
        engine = std::make_unique<EnhancementEngine>(EnhancementEngine::Dependencies {
            AppSettings::shared(), rules, *requests, env.clock(), localTool, onDevice, {}, {}, {} });
        store = std::make_unique<NotesStore>(UserDefaults::standard(), env.clock(), ErrorLogger::shared());
        AppSettings::shared().setSelectedEnhancementModel(QStringLiteral("sayloren-hosted"));
        if (!freshProfile) {
            AppSettings::shared().setAiEnhancementEnabled(true);
            AppSettings::shared().setAiEnhancementEnabled(false);
        }
    }

    NotesPageModel::Dependencies deps() { return { *store, env.clock(), AppSettings::shared(), *engine }; }

    // The item, the tag and the dates of one day ago are there to be compared later: the page
    // edits neither items nor tags, and an edit moves the modified date from 31 March to the
    // clock's 1 April. Ids are random, so two notes with equal text stay distinct.
    Note note(const QString& title, const QString& content)
    {
        return Note { QUuid::createUuid(), title, content,
            { NoteItem { QUuid::createUuid(), QStringLiteral("an item"), true, NoteItemType::numbered } },
            env.clock().now().addDays(-1), env.clock().now().addDays(-1), false, { QStringLiteral("tag") } };
    }

    // With `held` set, the server keeps the reply back until releaseHeld, which lets a test act
    // while a rewrite is out.
    static LocalHttpServer::Response hostedReply(const QString& text, bool held = false)
    {
        LocalHttpServer::Response response { 200,
            QJsonDocument(QJsonObject { { "enhanced", text } }).toJson(QJsonDocument::Compact), "application/json",
            {} };
        response.held = held;
        return response;
    }

    // The text sits at choices[0].message.content, as in a chat completion.
    static LocalHttpServer::Response groqReply(const QString& text)
    {
        const QJsonObject message { { "role", "assistant" }, { "content", text } };
        const QJsonObject choice { { "message", message }, { "finish_reason", "stop" } };
        return { 200,
            QJsonDocument(QJsonObject { { "choices", QJsonArray { choice } } }).toJson(QJsonDocument::Compact),
            "application/json", {} };
    }

    // Gives an empty object when nothing was sent, so a field check then fails by value and does
    // not crash.
    QJsonObject lastRequestBody() const
    {
        return server.requests().isEmpty() ? QJsonObject()
                                           : QJsonDocument::fromJson(server.requests().last().body).object();
    }

    // Members are built in this order and destroyed in reverse. The environment comes first
    // because later members use its clock, its folder and the preferences. The three pointers come
    // last, so the store and the engine are gone before the parts they were built on.
    TestEnvironment env;
    TriggerWordRules rules { UserDefaults::standard() };
    QNetworkAccessManager network;
    LocalHttpServer server;
    LocalCLIEnhancementProvider localTool { env.clock(),
        { QString(), std::nullopt, {}, env.path(QStringLiteral("home")), QString() } };
    OnDeviceRefinementProvider onDevice { OnDeviceLanguageModel::shared() };
    std::unique_ptr<EnhancementRequests> requests;
    std::unique_ptr<EnhancementEngine> engine;
    std::unique_ptr<NotesStore> store;
};
