#pragma once

#include <QColor>
#include <QTextLayout>
#include <QWidget>

// The live transcript as plain text: the committed words, then the pending tail in a fainter colour
// on the lines below. Each text is laid out once per change and width, and a repaint draws only the
// lines in sight, so a take of thousands of words stays cheap to update while it scrolls.
class TranscriptText : public QWidget
{
    Q_OBJECT
public:
    explicit TranscriptText(QWidget* parent = nullptr);

    void setTexts(const QString& live, const QString& pending);
    const QString& liveText() const { return m_liveText; }
    const QString& pendingText() const { return m_pendingText; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return { 0, 0 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layOut(int width) const;

    QString m_liveText;
    QString m_pendingText;
    mutable QTextLayout m_live;
    mutable QTextLayout m_pending;
    // The width the layouts were made for; -1 once a text changed.
    mutable int m_laidOutWidth = -1;
    mutable int m_height = 0;
};
