/*
 * Lays out one clickable link card and paints its background, leaving the symbol, title and
 * description to child widgets. The children let mouse events through, so a press on them lands on
 * the card itself, whose clicked signal runs open(), which parses the stored address and hands it
 * to the UrlOpener. The card and the symbol tile pick their colours while painting, but the
 * description holds a colour it was given, which changeEvent renews when the palette changes.
 */
#include "ui/main/help/ResourceCard.h"

#include "platform/UrlOpener.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/PlainLabel.h"
#include "ui/common/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kCardRadius = 10;
constexpr int kTileSide = 36;
constexpr int kTileRadius = 8;
constexpr int kSymbolSide = 17;

// The symbol in blue on its faintly blue rounded tile.
class IconTile : public QWidget
{
public:
    IconTile(QString symbol, QWidget* parent)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
    {
        setFixedSize(kTileSide, kTileSide);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewStyle::withAlpha(ViewStyle::systemBlue(), 0.08));
        painter.drawRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
        const QPixmap symbol = ViewStyle::symbolPixmap(this, m_symbol, kSymbolSide, ViewStyle::systemBlue());
        // Integer division: (36 - 17) / 2 is 9, so the symbol has 9 pixels to its left and above
        // it, 10 to its right and below.
        const int offset = (kTileSide - kSymbolSide) / 2;
        painter.drawPixmap(QRect(offset, offset, kSymbolSide, kSymbolSide), symbol);
    }

private:
    QString m_symbol;
};

} // namespace

// The parameter is moved into m_resource first, so the body reads only the member. The opener is
// kept by reference and has to outlive the card.
ResourceCard::ResourceCard(HelpModel::Resource resource, UrlOpener& opener, QWidget* parent)
    : PaintedButton(parent)
    , m_resource(std::move(resource))
    , m_opener(opener)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_resource.title);
    setAccessibleDescription(m_resource.description);
    // Fixed holds the card to its hinted height when the column has room to spare.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new IconTile(m_resource.icon, this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = plainLabel(m_resource.title, this);
    m_title->setFont(ViewStyle::scaledFont(font(), 11, QFont::DemiBold));
    // In a narrow window a long title takes a second line, so both columns keep their equal share.
    m_title->setWordWrap(true);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A button's children draw in its text colour; the title is in the label colour.
    m_title->setForegroundRole(QPalette::WindowText);
    texts->addWidget(m_title);
    m_description = new ElidedLabel(m_resource.description, 1, this);
    m_description->setFont(ViewStyle::scaledFont(font(), 10));
    m_description->setColor(ViewStyle::secondaryLabel(palette()));
    m_description->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_description);
    row->addLayout(texts, 1);

    connect(this, &QAbstractButton::clicked, this, &ResourceCard::open);
}

void ResourceCard::open()
{
    const QUrl url = HelpModel::resourceUrl(m_resource.url);
    if (url.isValid())
        m_opener.openUrl(url);
}

void ResourceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1-pixel pen on pixel centres, so the outline stays
    // sharp and inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(ViewStyle::fill(palette(), isDown() ? 0.05 : 0.01));
    painter.setPen(QPen(ViewStyle::fill(palette(), 0.04), 1));
    painter.drawRoundedRect(card, kCardRadius, kCardRadius);
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), kCardRadius);
}

void ResourceCard::changeEvent(QEvent* event)
{
    PaintedButton::changeEvent(event);
    // The title needs nothing here: its WindowText role is looked up in the palette when it
    // paints.
    if (event->type() == QEvent::PaletteChange)
        m_description->setColor(ViewStyle::secondaryLabel(palette()));
}
