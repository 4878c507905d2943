/*
 * Checks how symbol names become icons: from the desktop's icon theme where it has a match, else
 * from the application's own drawings. The fixture writes a tiny theme into a temporary folder and
 * makes it Qt's current one, so the outcome does not depend on the machine's themes. The tests
 * then cover the choice between theme and drawing, the drawings alone, unknown names and tinting,
 * mostly by looking at rendered pixels.
 */
#include "ui/common/SymbolIcon.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An icon can be non-null and still paint nothing, so this renders it at 32 by 32 and looks for
// one pixel that is not fully transparent.
bool hasVisiblePixels(const QIcon& icon)
{
    const QImage image = icon.pixmap(QSize(32, 32)).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0)
                return true;
    return false;
}

// An icon theme holding only a stop icon, in place of the desktop's, for the length of a test.
class SymbolIconTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_themes.isValid());
        const QString theme = m_themes.filePath(QStringLiteral("Probe"));
        ASSERT_TRUE(QDir().mkpath(theme + QStringLiteral("/scalable/actions")));
        // Qt recognises a folder as an icon theme by this index. The scalable range from 8 to 512
        // covers the sizes the tests ask for.
        write(theme + QStringLiteral("/index.theme"),
            "[Icon Theme]\nName=Probe\nDirectories=scalable/actions\n\n"
            "[scalable/actions]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        // A circle of radius 6 in a 16 by 16 square leaves the corners transparent, and its red
        // differs from the tint used below; the tint test needs both.
        write(theme + QStringLiteral("/scalable/actions/media-playback-stop.svg"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
            "<circle cx=\"8\" cy=\"8\" r=\"6\" fill=\"#ff0000\"/></svg>");
        // Search paths and theme name belong to the whole process, so they are saved before the
        // change and restored in TearDown.
        m_savedPaths = QIcon::themeSearchPaths();
        m_savedTheme = QIcon::themeName();
        QIcon::setThemeSearchPaths({ m_themes.path() });
        QIcon::setThemeName(QStringLiteral("Probe"));
    }
    void TearDown() override
    {
        QIcon::setThemeSearchPaths(m_savedPaths);
        QIcon::setThemeName(m_savedTheme);
    }

private:
    // An assertion that fails here ends only this helper, though the test still counts as failed.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_themes;
    QStringList m_savedPaths;
    QString m_savedTheme;
};

} // namespace

TEST_F(SymbolIconTest, KnownSymbolsComeFromTheThemeWhereItHasThemElseFromOurDrawings)
{
    struct Case
    {
        const char* symbol;
        // The theme icon's name when the theme provides it; empty for our drawing.
        const char* fromTheme;
    };
    const Case cases[] = {
        { "stop.fill", "media-playback-stop" },
        { "mic.fill", "" }, // the theme has no microphone
        { "hourglass", "" },
        { "AppIcon", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const QIcon icon = SymbolIcon::icon(QString::fromLatin1(c.symbol));
        ASSERT_FALSE(icon.isNull());
        // An icon taken from a theme carries its theme name, which tells the two sources apart.
        EXPECT_EQ(icon.name(), QString::fromLatin1(c.fromTheme));
        EXPECT_TRUE(hasVisiblePixels(icon));
    }
}

TEST_F(SymbolIconTest, WithoutAnIconThemeEveryKnownSymbolShowsOurDrawing)
{
    QIcon::setThemeName(QString());
    for (const char* symbol : { "stop.fill", "mic.fill", "hourglass", "checkmark", "doc.on.doc", "AppIcon",
             "chart.bar.xaxis", "slider.horizontal.3", "clock.arrow.circlepath", "exclamationmark.shield.fill",
             "brain.head.profile", "checkmark.circle.fill", "xmark.circle.fill", "checklist", "house.fill", "book.fill",
             "gearshape.fill", "square.and.arrow.up.fill", "questionmark.circle", "apple.logo", "stop.circle.fill",
             "mic.circle.fill", "lock.shield", "gauge.with.dots.needle.67percent", "eye.slash.fill", "minus.circle",
             "arrow.down.circle", "chart.bar", "arrow.up.circle.fill", "chevron.down.circle.fill",
             "chevron.up.circle.fill", "1.circle.fill", "2.circle.fill", "3.circle.fill", "clock", "clock.fill",
             "doc.text.fill", "flame.fill", "gauge.high", "lightbulb.fill", "text.alignleft", "text.word.spacing",
             "timer", "trash", "xmark", "questionmark.circle.fill", "hand.raised.fill", "envelope.fill",
             "chevron.right", "photo.on.rectangle.angled", "square.and.arrow.down", "arrow.up.right.square", "key",
             "exclamationmark.triangle", "checkmark.circle", "plus", "eye", "eye.slash", "lock.shield.fill",
             "shield.fill" }) {
        SCOPED_TRACE(symbol);
        const QIcon icon = SymbolIcon::icon(QString::fromLatin1(symbol));
        EXPECT_TRUE(hasVisiblePixels(icon));
        // Visible pixels alone do not show where an icon came from; this ties each symbol to a
        // drawing that exists.
        EXPECT_TRUE(QFile::exists(SymbolIcon::resourcePath(QString::fromLatin1(symbol))));
    }
    // The mapping to a theme name is still answered when no theme provides the icon.
    EXPECT_EQ(SymbolIcon::themeName(QStringLiteral("mic.fill")), "audio-input-microphone");
}

TEST_F(SymbolIconTest, AnUnknownSymbolGivesANullIcon)
{
    // The last name differs from a known one only in case, so the lookup has to be case-sensitive.
    for (const char* symbol : { "", "no.such.symbol", "STOP.FILL" }) {
        SCOPED_TRACE(symbol);
        EXPECT_TRUE(SymbolIcon::icon(QString::fromLatin1(symbol)).isNull());
        EXPECT_TRUE(SymbolIcon::resourcePath(QString::fromLatin1(symbol)).isEmpty());
    }
}

TEST_F(SymbolIconTest, ATintedSymbolKeepsItsShapeInTheGivenColour)
{
    // The theme's stop icon is red; the tint replaces its colour too.
    for (const char* symbol : { "stop.fill", "mic.fill" }) {
        SCOPED_TRACE(symbol);
        // 16 by 16 at a pixel ratio of 2.0 gives an image of 32 by 32 real pixels.
        const QImage image = SymbolIcon::tinted(QString::fromLatin1(symbol), QSize(16, 16), Qt::green, 2.0)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(32, 32));
        int opaque = 0;
        int transparent = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Pixels are sorted by alpha: fully clear and fully opaque ones are counted, and
                // those in between, as on smoothed edges, are passed over. Only opaque ones are
                // compared with the tint.
                if (pixel.alpha() == 0) {
                    ++transparent;
                    continue;
                }
                if (pixel.alpha() == 255) {
                    ++opaque;
                    EXPECT_EQ(pixel.rgb(), QColor(Qt::green).rgb()) << x << "," << y;
                }
            }
        }
        // Both kinds must occur: no opaque pixel would mean an empty picture, no transparent one a
        // filled square in place of the symbol's shape.
        EXPECT_GT(opaque, 0);
        EXPECT_GT(transparent, 0);
    }
    EXPECT_TRUE(SymbolIcon::tinted(QStringLiteral("no.such.symbol"), QSize(16, 16), Qt::red).isNull());
}
