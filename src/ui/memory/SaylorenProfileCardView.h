#pragma once

#include "ui/main/share/CardPreview.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

class QPainter;

// What the profile card shows; the share page computes every field, the card only draws them.
struct ProfileCardInputs
{
    // From the start of the background gradient to its end.
    QList<QColor> gradientColors;
    qint64 totalTranscriptions = 0;
    // Already formatted.
    QString speakingTime;
    qint64 learnedWords = 0;
    // Most frequent first.
    QStringList topics;
    std::optional<QString> coach;

    bool operator==(const ProfileCardInputs&) const = default;
};

// One figure of the profile card: its title in capitals over its value, both white.
class ProfileStatBox
{
public:
    // The value shrinks down to this share of its size before it is cut.
    static constexpr double kMinimumValueScale = 0.7;

    ProfileStatBox(QString title, QString value);

    const QString& title() const { return m_title; }
    const QString& value() const { return m_value; }

    static double height(const QFont& base);
    // The value's font for a cell `width` wide: smaller as far as the minimum scale allows.
    QFont valueFontFor(const QFont& base, double width) const;
    void paint(QPainter& painter, const QRectF& rect, const QFont& base) const;

    static QFont titleFont(const QFont& base);
    static QFont valueFont(const QFont& base);

private:
    QString m_title;
    QString m_value;
};

// What the card's sections hold, apart from drawing them.
namespace ProfileCardLayout {
constexpr int kMaxTopics = 4;
constexpr int kMaxCoachLines = 2;
// The three figures in reading order.
QList<ProfileStatBox> statBoxes(const ProfileCardInputs& inputs);
// The chips' texts: the first topics, each word capitalised.
QStringList chipTexts(const QStringList& topics);
// The coach section shows only a message with text.
bool showsCoach(const ProfileCardInputs& inputs);
QString footerText();
// What a screen reader says for the whole card.
QString accessibleText(const ProfileCardInputs& inputs);
// The lines of `coach` in `width` with `font`: at most two, the second cut with an ellipsis.
QStringList coachLines(const QString& coach, const QFont& font, double width);
// The card's height for `width` with everything it shows.
double naturalHeight(const ProfileCardInputs& inputs, const QFont& base, double width);
} // namespace ProfileCardLayout

// The profile card filling `rect`, its shadow beneath it where the device has room. The preview and
// the exported image are both this drawing.
void paintProfileCard(
    QPainter& painter, const QRectF& rect, const ProfileCardInputs& inputs, const QFont& base = QFont());

// The profile card on its colour gradient, as the share page previews it.
class SaylorenProfileCardView : public CardPreview
{
    Q_OBJECT
public:
    // The exported image's size in points; it is drawn at twice this in pixels.
    static constexpr QSizeF kExportSize { 880, 680 };
    static constexpr double kExportScale = 2.0;
    static constexpr double kPreviewMaxWidth = 440;
    static constexpr double kPreviewMinHeight = 340;

    explicit SaylorenProfileCardView(ProfileCardInputs inputs, QWidget* parent = nullptr);

    const ProfileCardInputs& inputs() const { return m_inputs; }
    void setInputs(ProfileCardInputs inputs);

    // The card as an image of kExportSize points at kExportScale; null when it could not be made.
    static QImage renderImage(const ProfileCardInputs& inputs, const QFont& base);

    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void drawCard(QPainter& painter, const QRectF& rect) const override;

private:
    ProfileCardInputs m_inputs;
};
