/*
 * Builds the sidebar's column once, in the constructor, and afterwards changes only texts,
 * symbols, colours and row states. Signals from the app state, the model manager and the settings
 * lead to update methods that read the present value, let SidebarModel turn it into a look and
 * write that into the widgets. A clicked row is reported through `pageChosen` and is not marked
 * until setSelectedView is called. Hover is decided here for all rows together, so entering one
 * clears the others. The model manager and the settings may be null.
 */
#include "ui/main/SidebarView.h"

#include "services/models/ModelManager.h"
#include "services/settings/AppSettings.h"
#include "services/settings/AppState.h"
#include "ui/common/Divider.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/ViewStyle.h"
#include "ui/main/ModernSidebarItem.h"
#include "ui/main/SidebarModel.h"

#include <QFocusEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kIconSide = 56;
constexpr int kCaptionSymbol = 12;

// The application's icon, rounded, or the drawn emblem when the program has no icon resource.
class AppIconBadge : public QWidget
{
public:
    explicit AppIconBadge(QWidget* parent)
        : QWidget(parent)
        , m_icon(SymbolIcon::icon(QStringLiteral("AppIcon")))
    {
        setFixedSize(kIconSide, kIconSide);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 4);
        // Whether the icon was found decides the shadow as well as the drawing: a blue glow for
        // the emblem, faint black for the icon.
        shadow->setColor(m_icon.isNull() ? ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.3) : QColor(0, 0, 0, 38));
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        if (!m_icon.isNull()) {
            QPainterPath clip;
            clip.addRoundedRect(bounds, 12, 12);
            painter.setClipPath(clip);
            // Asking for the pixmap at the screen's pixel ratio keeps the icon sharp on dense
            // displays.
            painter.drawPixmap(rect(), m_icon.pixmap(size(), devicePixelRatioF()));
            return;
        }
        // Without an icon a blue disc is drawn, with a white waveform 28 points wide in its
        // middle: in a badge of 56 it starts at (56 - 28) / 2 = 14.
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
        gradient.setColorAt(0, ViewStyle::systemBlue());
        gradient.setColorAt(1, ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.7));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(bounds);
        const QPixmap waveform = ViewStyle::symbolPixmap(this, QStringLiteral("waveform"), 28, Qt::white);
        painter.drawPixmap(QPointF((width() - 28) / 2.0, (height() - 28) / 2.0), waveform);
    }

private:
    QIcon m_icon;
};

// The status card's faint rounded fill.
class StatusCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The fill is taken from the palette at each paint, so a theme change needs no more than a
        // repaint.
        painter.setBrush(ViewStyle::fill(palette(), 0.03));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// Asks for the whole list's height, which a scroll area otherwise caps.
class PageListScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    // Until setWidget has been called there is no list to ask, and the base class answers.
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QScrollArea::sizeHint(); }
};

QLabel* symbolLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The fixed side keeps the texts of the card's lines aligned even before updateSymbols has put
    // a pixmap in.
    label->setFixedSize(kCaptionSymbol, kCaptionSymbol);
    return label;
}

} // namespace

QuickRecordButton::QuickRecordButton(QWidget* parent)
    : PaintedButton(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void QuickRecordButton::setLook(const QString& symbol, const QString& text, const QColor& background)
{
    m_symbol = symbol;
    m_background = background;
    setText(text);
    // The accessible name changes with the text, so a screen reader announces "Stop" while
    // recording.
    setAccessibleName(text);
    update();
}

QSize QuickRecordButton::sizeHint() const
{
    QFont font = ViewStyle::scaledFont(this->font(), 11, QFont::Medium);
    const QFontMetrics metrics(font);
    // The symbol is as high as a line of the button's own font, at least 16. paintEvent computes
    // the same side again, and the two must agree.
    const int symbol = qMax(QFontMetrics(this->font()).height(), 16);
    // Measured with "Quick Record" whatever the text is now, so the button keeps its size when it
    // turns to "Stop". The 8 is the gap after the symbol; 32 and 20 are the padding of both sides
    // together.
    return { symbol + 8 + metrics.horizontalAdvance(QStringLiteral("Quick Record")) + 32,
        qMax(symbol, metrics.height()) + 20 };
}

QSize QuickRecordButton::minimumSizeHint() const
{
    // The width may shrink to nothing, so the button does not force the column wider; the height
    // may not shrink.
    return { 0, sizeHint().height() };
}

void QuickRecordButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? m_background.darker(115) : m_background);
    painter.drawRoundedRect(bounds, 8, 8);

    const QFont textFont = ViewStyle::scaledFont(font(), 11, QFont::Medium);
    const int symbolSide = qMax(QFontMetrics(font()).height(), 16);
    const int textWidth = QFontMetrics(textFont).horizontalAdvance(text());
    // Symbol, gap and text are centred as one group: in a button 208 wide, a symbol of 16 and a
    // text of 76 start at (208 - 100) / 2 = 54.
    const double left = (width() - (symbolSide + 8 + textWidth)) / 2.0;
    const QPixmap symbol = ViewStyle::symbolPixmap(this, m_symbol, symbolSide, Qt::white);
    if (!symbol.isNull())
        painter.drawPixmap(QPointF(left, (height() - symbolSide) / 2.0), symbol);
    painter.setFont(textFont);
    painter.setPen(Qt::white);
    // The extra point of width keeps rounding from clipping the last letter.
    painter.drawText(QRectF(left + symbolSide + 8, 0, textWidth + 1, height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    paintFocusRing(painter, bounds.adjusted(1, 1, -1, -1), 7);
}

// Lays the column out from top to bottom, then connects the signals, then fills in the first
// values. That order matters, because the update methods write into labels created earlier. The
// body reads `m_deps`, since `dependencies` has been moved from.
SidebarView::SidebarView(Dependencies dependencies, NavigationItem selectedView, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
    , m_selectedView(selectedView)
{
    // The colour behind controls fills the whole column.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 24, 0, 20);
    header->setSpacing(12);
    header->addWidget(new AppIconBadge(this), 0, Qt::AlignHCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    QLabel* title = plainLabel(QStringLiteral("Sayloren"), this);
    title->setFont(ViewStyle::scaledFont(font(), 17, QFont::Bold));
    title->setAlignment(Qt::AlignHCenter);
    QLabel* subtitle = plainLabel(QStringLiteral("AI Voice Dictation"), this);
    subtitle->setFont(ViewStyle::scaledFont(font(), 10));
    subtitle->setAlignment(Qt::AlignHCenter);
    // Labels in this list get their colour from colourSecondaryLines, now and after a theme
    // change. A new label in the secondary colour has to be added to it, or it stays in the
    // primary one.
    m_secondaryLines << subtitle;
    names->addWidget(title);
    names->addWidget(subtitle);
    header->addLayout(names);
    column->addLayout(header);

    // Status card.
    auto* card = new StatusCard(this);
    auto* cardLines = new QVBoxLayout(card);
    cardLines->setContentsMargins(12, 12, 12, 12);
    cardLines->setSpacing(8);
    auto* ready = new QHBoxLayout;
    ready->setSpacing(6);
    m_readyIcon = symbolLabel(card);
    QLabel* readyText = plainLabel(QStringLiteral("Ready to transcribe"), card);
    readyText->setFont(ViewStyle::scaledFont(font(), 10));
    m_secondaryLines << readyText;
    ready->addWidget(m_readyIcon);
    ready->addWidget(readyText, 1);
    // A line of the card with its symbol and a text cut at its end.
    const auto addStatusLine = [&](QLabel*& icon, ElidedLabel*& text) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        // `icon` and `text` are references to the view's members, so this fills in the pointers
        // that the update methods use later.
        icon = symbolLabel(card);
        text = new ElidedLabel(Qt::ElideRight, card);
        text->setFont(ViewStyle::scaledFont(font(), 10));
        m_secondaryLines << text;
        line->addWidget(icon);
        line->addWidget(text, 1);
        cardLines->addLayout(line);
    };
    cardLines->addLayout(ready);
    addStatusLine(m_modelIcon, m_modelText);
    // A power mode can switch the engine and the rewrite; both lines show what a dictation gets now.
    if (m_deps.settings)
        addStatusLine(m_rewriteIcon, m_rewriteText);
    auto* cardPlace = new QHBoxLayout;
    cardPlace->setContentsMargins(16, 0, 16, 8);
    cardPlace->addWidget(card);
    column->addLayout(cardPlace);

    // Page list.
    QLabel* heading = plainLabel(QStringLiteral("NAVIGATION"), this);
    heading->setFont(ViewStyle::scaledFont(font(), 10, QFont::DemiBold));
    m_secondaryLines << heading;
    heading->setContentsMargins(20, 16, 20, 8);
    column->addWidget(heading);
    column->addSpacing(4);
    auto* scroll = new PageListScrollArea(this);
    // Kept so that setSelectedView can scroll to the marked row.
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows take the focus themselves; the area around them is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Both bars are hidden, yet the list can still be scrolled with the wheel and by
    // setSelectedView.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the list as wide as the viewport, so that the rows fill the column instead of keeping
    // their hinted width.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(12, 0, 12, 0);
    rows->setSpacing(4);
    for (NavigationItem item : NavigationTargets::allNavigationItems()) {
        // A click only reports the page; the row does not select itself. `item` is captured by
        // value because the lambdas outlive the loop's variable.
        auto* row = new ModernSidebarItem(
            item, item == m_selectedView, false, [this, item] { emit pageChosen(item); }, list);
        connect(row, &ModernSidebarItem::pointerEntered, this, [this, item] { setHoveredItem(item); });
        // When the pointer moves from one row to the next, Qt delivers the leave before the enter,
        // so this clearing does not undo the new row's hover.
        connect(row, &ModernSidebarItem::pointerLeft, this, [this] { setHoveredItem(std::nullopt); });
        rows->addWidget(row);
        m_rows << row;
    }
    // Takes up spare height, so the rows stay together at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    // The list takes the height it needs while there is room, the spacer below it the rest; in a
    // short window the list gives way first and scrolls.
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Keeps at least one row in sight however short the window is. first() needs a non-empty list,
    // so there must be at least one navigation item.
    scroll->setMinimumHeight(m_rows.first()->sizeHint().height());
    column->addWidget(scroll);
    column->addStretch(1);

    // Footer.
    auto* footer = new QVBoxLayout;
    footer->setSpacing(12);
    footer->addWidget(makeDivider(Qt::Horizontal, this));
    m_quickRecord = new QuickRecordButton(this);
    connect(m_quickRecord, &PaintedButton::clicked, this, [this] {
        // The callback is optional, and calling an empty std::function would throw.
        if (m_deps.toggleDictation)
            m_deps.toggleDictation();
    });
    auto* buttonPlace = new QHBoxLayout;
    buttonPlace->setContentsMargins(16, 0, 16, 0);
    buttonPlace->addWidget(m_quickRecord);
    footer->addLayout(buttonPlace);
    QLabel* version = plainLabel(SidebarModel::versionLine(m_deps.appVersion), this);
    version->setFont(ViewStyle::scaledFont(font(), 10));
    m_secondaryLines << version;
    version->setContentsMargins(20, 0, 20, 12);
    footer->addWidget(version);
    column->addLayout(footer);

    connect(&m_deps.appState, &AppState::recordingStateChanged, this, &SidebarView::updateQuickRecord);
    if (m_deps.modelManager)
        connect(m_deps.modelManager, &ModelManager::currentModelChanged, this, &SidebarView::updateModelLine);
    if (m_deps.settings) {
        // The loop works because the four signals share one signature. Whichever of them fires,
        // updateRewriteLine asks the settings again instead of relying on the signal's value.
        for (auto signal : { &AppSettings::aiEnhancementEnabledChanged, &AppSettings::selectedEnhancementModelChanged,
                 &AppSettings::groqAPIKeyChanged, &AppSettings::geminiAPIKeyChanged })
            connect(m_deps.settings, signal, this, &SidebarView::updateRewriteLine);
    }
    // The connections report changes only, so the values that hold already are fetched once here.
    colourSecondaryLines();
    updateModelLine();
    updateRewriteLine();
    updateQuickRecord();
    updateSymbols();
}

// A palette event can arrive before the labels have been made; the list is then empty and the
// event needs nothing more.
void SidebarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A theme change gives the column a new primary colour; the secondary lines are made from it.
    if (event->type() == QEvent::PaletteChange && !m_secondaryLines.isEmpty())
        colourSecondaryLines();
}

void SidebarView::colourSecondaryLines()
{
    // Taken from the view's own palette, not from the labels', whose text roles were already
    // overwritten by an earlier call.
    const QColor colour = ViewStyle::secondaryLabel(palette());
    for (QWidget* line : std::as_const(m_secondaryLines)) {
        QPalette secondary = line->palette();
        // On the control background the labels draw in the text role.
        secondary.setColor(QPalette::WindowText, colour);
        secondary.setColor(QPalette::Text, colour);
        // This notifies the label and not the view, so changeEvent is not entered again.
        line->setPalette(secondary);
    }
}

ModernSidebarItem* SidebarView::row(NavigationItem item) const
{
    for (ModernSidebarItem* row : m_rows)
        if (row->item() == item)
            return row;
    // Reached when no row stands for the item, so callers have to allow for null.
    return nullptr;
}

// Marks the item's row and unmarks the rest. It emits nothing, so whoever handles `pageChosen` can
// call it without starting a loop.
void SidebarView::setSelectedView(NavigationItem item)
{
    m_selectedView = item;
    for (ModernSidebarItem* row : m_rows)
        row->setSelected(row->item() == item);
    // In a short window the marked row is scrolled into sight.
    if (ModernSidebarItem* selected = row(item))
        m_scroll->ensureWidgetVisible(selected, 0, 0);
}

// With no item, all rows lose their hover. Rows whose state does not change ignore the call, so at
// most the old row and the new one animate.
void SidebarView::setHoveredItem(std::optional<NavigationItem> item)
{
    m_hoveredItem = item;
    for (ModernSidebarItem* row : m_rows)
        row->setHovered(item && row->item() == *item);
}

QString SidebarView::modelLineText() const
{
    return m_modelText->text();
}

void SidebarView::updateModelLine()
{
    // Without a model manager an empty optional is passed, which gives the same "System Speech"
    // line as having no current model.
    const SidebarModel::ModelLine line
        = SidebarModel::modelLine(m_deps.modelManager ? m_deps.modelManager->currentModel() : std::optional<AIModel>());
    m_modelText->setText(line.text);
    // The label cuts a long name at its end; the tooltip carries it whole.
    m_modelText->setToolTip(plainToolTip(line.text));
    // The name is stored because updateSymbols draws from it and may be called when another line
    // has changed.
    m_modelSymbol = line.symbol;
    updateSymbols();
}

QString SidebarView::rewriteLineText() const
{
    // The rewrite line is built only when there are settings; otherwise the answer is an empty
    // string.
    return m_rewriteText ? m_rewriteText->text() : QString();
}

void SidebarView::updateRewriteLine()
{
    // The constructor calls this in either case, and without settings `m_rewriteText` has no label
    // to write to.
    if (!m_deps.settings)
        return;
    const SidebarModel::ModelLine line = SidebarModel::rewriteLine(m_deps.settings->enhancementInForce());
    m_rewriteText->setText(line.text);
    m_rewriteText->setToolTip(plainToolTip(line.text));
    m_rewriteSymbol = line.symbol;
    updateSymbols();
}

void SidebarView::updateQuickRecord()
{
    // The state is read from the app state and not taken from the signal, so the constructor's
    // first call works the same way.
    const SidebarModel::QuickRecordLook look = SidebarModel::quickRecordLook(m_deps.appState.recordingState());
    m_quickRecord->setLook(look.symbol, look.text, look.background);
}

// Draws the card's symbols anew from the stored names, whichever line changed. During construction
// the model line comes here before the rewrite line has its name, and updateRewriteLine then draws
// again.
void SidebarView::updateSymbols()
{
    m_readyIcon->setPixmap(ViewStyle::symbolPixmap(
        m_readyIcon, QStringLiteral("checkmark.circle.fill"), kCaptionSymbol, ViewStyle::copiedGreen()));
    m_modelIcon->setPixmap(
        ViewStyle::symbolPixmap(m_modelIcon, m_modelSymbol, kCaptionSymbol, ViewStyle::systemBlue()));
    if (m_rewriteIcon)
        m_rewriteIcon->setPixmap(
            ViewStyle::symbolPixmap(m_rewriteIcon, m_rewriteSymbol, kCaptionSymbol, ViewStyle::systemBlue()));
}
