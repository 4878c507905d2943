#pragma once

#include "ui/common/RowListView.h"
#include "ui/common/TextLines.h"

#include <QFont>
#include <QHash>
#include <QUuid>
#include <optional>

class RowOpenness;

// Paints the home page's history by day: each day's heading in capitals, and each dictation on a
// card with its text (three lines, all of it while raised), time, words and length. A raised row
// (under the pointer, or the current one of the list holding the keyboard) shows an outline and the
// buttons to copy or delete it; its text grows to full length as it rises.
class CompactTranscriptionRowDelegate : public RowDelegate
{
    Q_OBJECT
public:
    enum Button
    {
        copyButton,
        deleteButton,
    };

    // `raised` says how far each dictation's row has risen.
    explicit CompactTranscriptionRowDelegate(const RowOpenness& raised, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QList<RowButton> buttons(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Tells the list that the row of `index` changed its height.
    void rowHeightChanged(const QModelIndex& index) { emit sizeHintChanged(index); }

private:
    struct Layout;
    // The parts of the row at `rect`, its texts in `font`.
    Layout layOut(const QRect& rect, const QFont& font, const QModelIndex& index) const;
    // The text's height at the row's width, between its cut and its whole length as the row rises.
    int textHeight(const QUuid& id, const QString& text, const QFont& font, int width, bool raised) const;

    struct Measured
    {
        int width = 0;
        QString text;
        int cutLines = 0;
        // Measured only once the row rises.
        int wholeLines = -1;
    };

    // The heights of the fonts of `font`, and its characters' advances, measured once for it: every
    // row asks for them at every layout.
    struct Heights
    {
        int line = 0;
        int metadata = 0;
        int heading = 0;
        AsciiAdvances advances;
    };
    const Heights& heightsFor(const QFont& font) const;

    const RowOpenness& m_raised;
    mutable QFont m_font;
    mutable std::optional<Heights> m_heights;
    // The rows' text lines as last measured: a history of thousands is laid out again whenever one
    // row changes, and the wrapped texts are what cost.
    mutable QHash<QUuid, Measured> m_lines;
};
