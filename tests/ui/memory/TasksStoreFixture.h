#pragma once

#include "platform/UserDefaults.h"
#include "services/memory/CommitmentStore.h"
#include "support/NewYorkTime.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakePasteboard.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <memory>

// The real task store in a temporary folder, in US English and New York time, filled the way the
// program fills it: dictations ingested and their proposals accepted.
class TasksStoreFixture : public testing::Test
{
protected:
    TestEnvironment env;
    FakePasteboard pasteboard;
    QLocale previousLocale;
    std::unique_ptr<CommitmentStore> store;

    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        env.clock().setTimeZone(newYorkZone());
        env.clock().setNow(newYorkTime(3, 10, 9));
        store = std::make_unique<CommitmentStore>(UserDefaults::standard(), env.clock());
    }
    void TearDown() override
    {
        store.reset();
        QLocale::setDefault(previousLocale);
    }

    // Proposals of one dictation, left pending.
    QList<CommitmentProposal> propose(const QString& dictation)
    {
        store->ingest(dictation, QUuid::createUuid(), env.clock().now(), newYorkZone());
        return store->pendingProposals();
    }

    // Each sentence dictated a minute after the last and its proposal accepted as it stands.
    QList<Commitment> dictate(const QStringList& sentences)
    {
        QList<Commitment> accepted;
        for (const QString& sentence : sentences) {
            const QList<CommitmentProposal> proposals = propose(sentence);
            EXPECT_EQ(proposals.size(), 1) << sentence.toStdString();
            for (const CommitmentProposal& proposal : proposals)
                if (std::optional<Commitment> task = store->acceptProposal(proposal, env.clock().now()))
                    accepted << *task;
            env.clock().setNow(env.clock().now().addSecs(60));
        }
        return accepted;
    }

    static QStringList titlesOf(const QList<Commitment>& commitments)
    {
        QStringList titles;
        for (const Commitment& c : commitments)
            titles << c.title;
        return titles;
    }
};
