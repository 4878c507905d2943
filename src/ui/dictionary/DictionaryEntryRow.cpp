/*
 * Lays out one dictionary entry as text with a switch and a trash button, and updates it in place
 * when the entry changes. Each constructor fills the text column for its kind of entry, then calls
 * finish(), which puts that column into the row's layout, adds the two controls and colours the
 * row. Afterwards showEntry() compares the entry it is given with the one last shown and touches
 * the widgets only when they differ. Clicks alter no entry here: they leave the row as signals
 * carrying its id.
 */
#include "ui/dictionary/DictionaryEntryRow.h"

#include "ui/common/ElidedLabel.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"
#include "ui/dictionary/DictionaryButtons.h"
#include "ui/dictionary/DictionaryPageModel.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kEntryRowVerticalPadding = 4;
constexpr int kEntryRowSidePadding = 20;
constexpr int kEntryTrashSide = 16;

// Blue text on a faint blue, rounded: the mark of a case-sensitive replacement.
class CaseSensitiveBadge : public QLabel
{
public:
    explicit CaseSensitiveBadge(QWidget* parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setText(QStringLiteral("Case Sensitive"));
        QFont small = font();
        small.setPixelSize(9);
        setFont(small);
        setContentsMargins(4, 1, 4, 1);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, ViewStyle::systemBlue());
        setPalette(palette);
        // Keeps the badge at the size of its text and margins instead of letting the text column
        // stretch the blue background across the row.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // This painter lives in its own block so that it has ended before QLabel opens another
            // on the same widget to draw the text over the background.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.1));
            painter.drawRoundedRect(QRectF(rect()), 3, 3);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

DictionaryEntryRow::DictionaryEntryRow(const WordReplacement& entry, QWidget* parent)
    : QWidget(parent)
    , m_id(entry.id)
    , m_entry(entry)
{
    const QFont base = font();
    m_text = new QVBoxLayout;
    m_text->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pointSizeF() is -1 for a font sized in pixels, so such a base font gives a 10 point title,
    // while a 13 point base gives 13.
    mono.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() : 10);
    mono.setBold(true);
    m_title = entryText(entry.spokenForm, mono);
    line->addWidget(m_title);
    m_arrow = new QLabel(this);
    line->addWidget(m_arrow);
    m_written = entryText(entry.writtenForm, ViewStyle::scaledFont(base, 13, QFont::DemiBold));
    line->addWidget(m_written);
    line->addStretch(1);
    m_text->addLayout(line);
    showCaseSensitiveBadge(entry.caseSensitive);
    // Has to come last, since it places the finished text column in the row and colours the labels
    // made so far.
    finish(entry.isEnabled);
}

DictionaryEntryRow::DictionaryEntryRow(const CorrectSpelling& entry, QWidget* parent)
    : QWidget(parent)
    , m_id(entry.id)
    , m_entry(entry)
{
    m_text = new QVBoxLayout;
    m_text->setSpacing(2);
    m_title = entryText(entry.word, ViewStyle::scaledFont(font(), 13, QFont::Bold));
    m_text->addWidget(m_title);
    showVariationsLine(DictionaryPageModel::variationsLine(entry));
    finish(entry.isEnabled);
}

void DictionaryEntryRow::showEntry(const WordReplacement& entry)
{
    Q_ASSERT(std::holds_alternative<WordReplacement>(m_entry) && entry.id == m_id);
    // The assertion is absent from release builds; there std::get throws if the row holds the
    // other kind of entry.
    if (std::get<WordReplacement>(m_entry) == entry)
        return;
    m_entry = entry;
    m_title->setText(entry.spokenForm);
    m_written->setText(entry.writtenForm);
    showCaseSensitiveBadge(entry.caseSensitive);
    // setChecked() does not emit clicked(), so showing the dictionary's state never sends out
    // another toggle request.
    m_switch->setChecked(entry.isEnabled);
}

void DictionaryEntryRow::showEntry(const CorrectSpelling& entry)
{
    Q_ASSERT(std::holds_alternative<CorrectSpelling>(m_entry) && entry.id == m_id);
    if (std::get<CorrectSpelling>(m_entry) == entry)
        return;
    m_entry = entry;
    m_title->setText(entry.word);
    showVariationsLine(DictionaryPageModel::variationsLine(entry));
    m_switch->setChecked(entry.isEnabled);
}

// Safe to repeat with the same value: a badge is made only when there is none and deleted only
// when there is one. Deleting the widget also takes it out of the layout.
void DictionaryEntryRow::showCaseSensitiveBadge(bool shown)
{
    if (shown && !m_badge) {
        m_badge = new CaseSensitiveBadge(this);
        m_text->addWidget(m_badge);
    } else if (!shown && m_badge) {
        delete m_badge;
        m_badge = nullptr;
    }
}

void DictionaryEntryRow::showVariationsLine(const QString& line)
{
    if (line.isEmpty()) {
        if (m_variations) {
            // The label must leave the list before it is deleted, or the next applyColours() would
            // follow a dangling pointer.
            m_secondary.removeOne(m_variations);
            delete m_variations;
            m_variations = nullptr;
        }
        return;
    }
    if (!m_variations) {
        m_variations = plainLabel(line, ViewStyle::scaledFont(font(), 10), this);
        m_variations->setWordWrap(true);
        // Wrapped at words; a single word longer than the row is cut rather than widening it.
        m_variations->setMinimumWidth(1);
        m_secondary << m_variations;
        m_text->addWidget(m_variations);
        // A line that first appears after construction gets its colour here, because
        // applyColours() otherwise runs again only when the palette changes.
        paintSecondary(m_variations);
    }
    m_variations->setText(line);
}

ElidedLabel* DictionaryEntryRow::entryText(const QString& text, const QFont& font)
{
    // One line that gives way to the switch and the trash when the entry is longer than the row.
    auto* label = new ElidedLabel(Qt::ElideRight, this);
    label->setFont(font);
    label->setText(text);
    return label;
}

void DictionaryEntryRow::finish(bool enabled)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(
        kEntryRowSidePadding, kEntryRowVerticalPadding, kEntryRowSidePadding, kEntryRowVerticalPadding);
    row->setSpacing(8);
    // The text column alone has a stretch factor, so it takes the spare width and the controls
    // stay at the right edge.
    row->addLayout(m_text, 1);
    m_switch = new QCheckBox(this);
    m_switch->setChecked(enabled);
    m_switch->setAccessibleName(QStringLiteral("Enabled"));
    // The click asks for a flip; what the box shows follows the dictionary through showEntry().
    connect(m_switch, &QCheckBox::clicked, this, [this] { emit toggleRequested(m_id); });
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_trash = dictionarySymbolButton(
        QStringLiteral("trash"), ViewStyle::systemRed(), kEntryTrashSide, QStringLiteral("Delete"), this);
    connect(m_trash, &QToolButton::clicked, this, [this] { emit removeRequested(m_id); });
    row->addWidget(m_trash, 0, Qt::AlignVCenter);
    applyColours();
}

void DictionaryEntryRow::paintSecondary(QLabel* label)
{
    QPalette labelPalette = label->palette();
    // The colour is worked out from the row's palette, not the label's, which already holds an
    // earlier secondary colour.
    labelPalette.setColor(QPalette::WindowText, ViewStyle::secondaryLabel(palette()));
    label->setPalette(labelPalette);
}

void DictionaryEntryRow::applyColours()
{
    const QColor secondary = ViewStyle::secondaryLabel(palette());
    for (QLabel* label : std::as_const(m_secondary))
        paintSecondary(label);
    // Only a replacement row has an arrow. It is a pixmap with its colour drawn in, so it has to
    // be rendered anew for another palette.
    if (m_arrow) {
        const int side = QFontMetrics(ViewStyle::scaledFont(font(), 10)).height();
        m_arrow->setPixmap(ViewStyle::symbolPixmap(this, QStringLiteral("arrow.right"), side, secondary));
    }
}

void DictionaryEntryRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}
