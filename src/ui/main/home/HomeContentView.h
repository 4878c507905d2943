#pragma once

#include "ui/main/home/HomeModel.h"

#include <QPointer>
#include <QTimeZone>
#include <QWidget>
#include <optional>

class AnalyticsManager;
class AppSettings;
class AppState;
class Clock;
class CompactTranscriptionRowDelegate;
class DashboardInsightsSection;
class HomeListModel;
class QAbstractButton;
class Pasteboard;
class QLabel;
class QModelIndex;
class QScrollArea;
class RowListView;
class RowOpenness;
class ShortcutManager;
class StatsDetailDialog;
class StatsStrip;
class SystemInfo;
class TimeSavedCardView;
class TranscriptionHistoryManager;
class UsageGraphView;

// The home page: the greeting and the lifetime figures, the shortcut banner, the time saved, the usage
// graph, the insights and the history by day. It follows the statistics and the history as they change;
// its one write is deleting a history item from a row. The history is Qt's list, as tall as its rows
// in the scrolling page: a row under the pointer, or the current one while the list holds the
// keyboard, rises to show all its text and the buttons to copy and delete it, which Ctrl+C and Delete
// also do.
class HomeContentView : public QWidget
{
    Q_OBJECT
public:
    struct Dependencies
    {
        AnalyticsManager& analytics;
        TranscriptionHistoryManager& history;
        AppState& appState;
        ShortcutManager& shortcuts;
        Pasteboard& pasteboard;
        SystemInfo& systemInfo;
        Clock& clock;
        AppSettings& settings;
    };

    // The process's services, once the statistics and the history are registered.
    static std::optional<Dependencies> sharedServices();

    explicit HomeContentView(Dependencies dependencies, QWidget* parent = nullptr);
    ~HomeContentView() override;

    QScrollArea* scrollArea() const { return m_scroll; }
    QLabel* greetingLabel() const { return m_greeting; }
    // The lifetime figures; clicking it opens the detailed statistics.
    QAbstractButton* statsStrip() const;
    QStringList statsPillTexts() const;
    // Null while no words were dictated.
    QWidget* timeSavedCard() const;
    QWidget* recentSection() const { return m_recent; }
    QLabel* totalLabel() const { return m_total; }
    // The history by day: the days' headings and their dictations.
    RowListView* list() const { return m_list; }
    const HomeListModel& listModel() const { return *m_rows; }
    // How long a row takes to rise or settle.
    static constexpr int kRiseMs = 250;
    // The detailed statistics while they are open.
    StatsDetailDialog* statsDialog() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateStatistics();
    // The figures apart from the insights.
    void showStatistics();
    void updateHistory();
    // The insights follow both the statistics and the history; one dictation changes both, so they
    // are brought up to date once, after the two.
    void scheduleInsights();
    void updateInsights();
    void updateHeaderFigures();
    void buildHistoryList(QWidget* parent);
    // The rows under the pointer and the keyboard rise; the others settle.
    void followRaisedRows();
    void copyDictation(const QModelIndex& index);
    void deleteDictation(const QModelIndex& index);
    void showContextMenu(const QModelIndex& index, const QPoint& globalPosition);
    void openStatsDialog();
    // Shows `label` in the theme's secondary colour, now and after a theme change.
    void showSecondary(QLabel* label);

    Dependencies m_deps;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_greeting = nullptr;
    StatsStrip* m_strip = nullptr;
    TimeSavedCardView* m_card = nullptr;
    UsageGraphView* m_graph = nullptr;
    DashboardInsightsSection* m_insights = nullptr;
    QWidget* m_recent = nullptr;
    QLabel* m_total = nullptr;
    HomeListModel* m_rows = nullptr;
    RowListView* m_list = nullptr;
    CompactTranscriptionRowDelegate* m_delegate = nullptr;
    RowOpenness* m_raised = nullptr;
    QPointer<StatsDetailDialog> m_statsDialog;
    QList<QPointer<QLabel>> m_secondaryLabels;

    UsageStatistics m_stats;
    // The history as last shown, and its days in the zone they were counted in.
    QList<TranscriptionHistoryItem> m_history;
    QList<HomeModel::DayGroup> m_groups;
    QTimeZone m_groupsZone;
    qsizetype m_historyCount = 0;
    bool m_insightsPending = false;
};
