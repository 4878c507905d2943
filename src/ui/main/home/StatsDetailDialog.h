#pragma once

#include "services/records/AnalyticsManager.h"
#include "ui/main/home/StatsDetailModel.h"

#include <QDateTime>
#include <QDialog>

class Clock;
class QAbstractButton;

// The "Your Stats" sheet: the days since the first launch and six cards of all-time figures, over
// the window that opens it until its close button is clicked. It only reads.
class StatsDetailDialog : public QDialog
{
    Q_OBJECT
public:
    // The days count from `firstLaunchDate` to now on `clock`.
    StatsDetailDialog(
        const UsageStatistics& stats, const QDateTime& firstLaunchDate, const Clock& clock, QWidget* parent = nullptr);

    const StatsDetailModel& model() const { return m_model; }
    QAbstractButton* closeButton() const { return m_closeButton; }

protected:
    // The secondary lines take the new theme's shade; everything else reads the palette as it paints.
    void changeEvent(QEvent* event) override;

private:
    StatsDetailModel m_model;
    QAbstractButton* m_closeButton = nullptr;
};
