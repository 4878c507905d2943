#pragma once

#include "ui/main/home/HomeModel.h"

#include <QHash>
#include <QPointer>
#include <QTimeZone>
#include <QUuid>
#include <QWidget>
#include <optional>

class AnalyticsManager;
class AppSettings;
class AppState;
class Clock;
class CompactTranscriptionRow;
class DashboardInsightsSection;
class QAbstractButton;
class Pasteboard;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class RowBatches;
class ShortcutManager;
class StatsDetailDialog;
class StatsStrip;
class SystemInfo;
class TimeSavedCardView;
class TranscriptionHistoryManager;
class UsageGraphView;

// The home page: the greeting and the lifetime figures, the shortcut banner, the time saved, the usage
// graph, the insights and the history by day. It follows the statistics and the history as they change;
// its one write is deleting a history item from a row.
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
    // The day headings and the rows made so far, top to bottom; later ones are made as the page
    // scrolls near them.
    QList<QLabel*> dayHeadings() const;
    QList<CompactTranscriptionRow*> rows() const;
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
    // Brings the column to the first rows of the days within the budget, making, moving and removing
    // only the widgets of what changed.
    void showRows();
    // Adds the next rows within the budget below those shown, in tab order; returns about how much
    // taller the column became.
    int appendRows();
    QLabel* headingFor(const HomeModel::DayGroup& group, QDate today, bool first);
    CompactTranscriptionRow* rowFor(const TranscriptionHistoryItem& item);
    // Tab goes through the rows from top to bottom, also through those made later for new dictations;
    // the rows above `fromRow` are taken to be in order already.
    void keepRowsInTabOrder(qsizetype fromRow = 0);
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
    // Day headings and rows in one column, in display order.
    QVBoxLayout* m_entries = nullptr;
    QPointer<StatsDetailDialog> m_statsDialog;
    QList<QPointer<QLabel>> m_secondaryLabels;

    UsageStatistics m_stats;
    // The history as last shown, and its days in the zone they were counted in.
    QList<TranscriptionHistoryItem> m_history;
    QList<HomeModel::DayGroup> m_groups;
    QTimeZone m_groupsZone;
    qsizetype m_historyCount = 0;
    // How many rows the page holds at most for now; grows as the end comes near.
    RowBatches* m_batches = nullptr;
    // The rows in the column: always the first of the history's rows by day.
    qsizetype m_shownRows = 0;
    bool m_insightsPending = false;
    QHash<QDate, QLabel*> m_headings;
    struct ShownRow
    {
        TranscriptionHistoryItem item;
        CompactTranscriptionRow* row = nullptr;
    };
    QHash<QUuid, ShownRow> m_rows;
};
