#pragma once

#include "ui/menubar/MenuCardOverviewModel.h"

#include <QColor>
#include <QWidget>

class QLabel;
class SaylorenMenuPresentationState;

// The last seven days as a row of bars with their weekday under each, and a caption line under the
// row. The day under the pointer is the presentation state's hovered day, so it outlives the menu.
class SaylorenActivityBarStrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 43;
    static constexpr int kSpacing = 5;
    static constexpr int kColumnSpacing = 3;

    explicit SaylorenActivityBarStrip(SaylorenMenuPresentationState& presentation, QWidget* parent = nullptr);

    void setBuckets(const QList<SaylorenDayBucket>& buckets);
    const QList<SaylorenDayBucket>& buckets() const { return m_buckets; }
    void setTint(const QColor& tint);
    // How the caption tells to start dictating, when the week holds no words.
    void setShortcut(RecordingMode mode, const QString& displayString);
    QLabel* captionLabel() const { return m_caption; }

    // Where the column of bucket `index` lies, label included.
    QRect columnRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int columnAt(const QPoint& position) const;
    void pointerMovedTo(int column);
    void updateCaption();
    void applyCaptionColour();
    QFont labelFont(bool isToday) const;

    SaylorenMenuPresentationState& m_presentation;
    QList<SaylorenDayBucket> m_buckets;
    QColor m_tint;
    RecordingMode m_recordingMode = RecordingMode::pushToTalk;
    QString m_shortcutDisplayString;
    QLabel* m_caption;
    int m_pointerColumn = -1;
};
