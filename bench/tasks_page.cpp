// The tasks page over 600 tasks: one keystroke in its question field sets the query, asks the store
// and ranks every task again, and the visible list is laid out and painted; and a change of filter,
// which makes the first rows of the new list. Goal on one core: each under one frame (16 ms).
#include "OneCoreWidgetMain.h"
#include "platform/UserDefaults.h"
#include "services/memory/CommitmentKeywords.h"
#include "services/memory/CommitmentStore.h"
#include "support/TestEnvironment.h"
#include "support/fakes/FakePasteboard.h"
#include "ui/memory/CommitmentsView.h"
#include "ui/memory/TasksListModel.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

constexpr int kTasks = 600;

struct TasksPageServices
{
    TestEnvironment env;
    FakePasteboard pasteboard;
    CommitmentStore store { UserDefaults::standard(), env.clock() };

    // 600 tasks a minute apart, a third of them done; one in ten is about insurance.
    TasksPageServices()
    {
        QList<Commitment> tasks;
        tasks.reserve(kTasks);
        const QDateTime now = env.clock().now();
        for (int i = 0; i < kTasks; ++i) {
            Commitment task;
            task.id = QUuid::createUuid();
            task.title = i % 10 == 0 ? QStringLiteral("Renew the car insurance policy %1").arg(i)
                                     : QStringLiteral("Send the quarterly report to team %1").arg(i);
            task.rawSentence = QStringLiteral("I need to ") + task.title.toLower() + u'.';
            task.createdAt = now.addSecs(-qint64(i) * 60);
            task.lastMentionedAt = task.createdAt;
            task.status = i % 3 == 0 ? CommitmentStatus::completed : CommitmentStatus::open;
            task.keywords = commitmentKeywords(task.title);
            tasks << task;
        }
        store.setCommitments(tasks);
    }
};

void tasksPageTypeKey(QLineEdit* field, QChar character)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
    QCoreApplication::sendEvent(field, &press);
}

} // namespace

// With "did I renew the car insuranc" typed, the "e" that completes the question, to the answer and
// the narrowed list painted; then the key is taken back untimed.
static void BM_TasksPageQuestionKeystroke(benchmark::State& state)
{
    TasksPageServices services;
    CommitmentsView page({ services.store, services.pasteboard, services.env.clock() }, false);
    page.resize(560, 640);
    page.show();
    QCoreApplication::processEvents();
    for (const QChar character : QStringLiteral("did I renew the car insuranc"))
        tasksPageTypeKey(page.searchField(), character);
    QCoreApplication::processEvents();
    page.repaint();
    for (auto _ : state) {
        tasksPageTypeKey(page.searchField(), QLatin1Char('e'));
        QCoreApplication::processEvents();
        page.repaint();
        state.PauseTiming();
        if (page.listModel().rowCount() == 0)
            state.SkipWithError("the question found no task");
        page.searchField()->backspace();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TasksPageQuestionKeystroke)->Unit(benchmark::kMillisecond);

// The Done filter chosen over the open list: its first rows are made and painted; then the Open
// filter is put back untimed.
static void BM_TasksPageFilterSwitch(benchmark::State& state)
{
    TasksPageServices services;
    CommitmentsView page({ services.store, services.pasteboard, services.env.clock() }, false);
    page.resize(560, 640);
    page.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        page.setFilter(TasksPageModel::Filter::done);
        QCoreApplication::processEvents();
        page.repaint();
        state.PauseTiming();
        if (page.listModel().rowCount() == 0)
            state.SkipWithError("no done task is shown");
        page.setFilter(TasksPageModel::Filter::open);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TasksPageFilterSwitch)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, true);
}
