// Another Qt application that copies an image, for tests of the clipboard between applications.
//   clipboard_image_helper <width> <height>   puts a width×height image on the CLIPBOARD selection,
//                                             prints "ready" and serves it until standard input closes
//   clipboard_image_helper --slow <count> <ms>
//                                             offers <count> formats instead (application/x-slow-1 ...),
//                                             each answered <ms> after it is asked for, and prints
//                                             "asked <format>" for each request
// Like any Qt application owning an image, it offers the image in every format Qt can write, each
// converted when asked for.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {
// An owner whose every conversion takes a while, as a busy application's would.
class SlowMimeData : public QMimeData
{
public:
    SlowMimeData(int count, int delayMs)
        : m_delayMs(delayMs)
    {
        for (int i = 1; i <= count; ++i)
            m_formats << QStringLiteral("application/x-slow-%1").arg(i);
    }
    QStringList formats() const override { return m_formats; }
    bool hasFormat(const QString& format) const override { return m_formats.contains(format); }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        if (!m_formats.contains(format))
            return {};
        std::printf("asked %s\n", qPrintable(format));
        std::fflush(stdout);
        QThread::msleep(m_delayMs);
        return format.toUtf8();
    }

private:
    QStringList m_formats;
    int m_delayMs;
};
} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--slow")) {
        QGuiApplication::clipboard()->setMimeData(
            new SlowMimeData(arguments.at(2).toInt(), arguments.at(3).toInt()), QClipboard::Clipboard);
    } else {
        if (arguments.size() != 3)
            return 64;
        const int width = arguments.at(1).toInt();
        const int height = arguments.at(2).toInt();
        if (width <= 0 || height <= 0)
            return 64;
        // A gradient keeps the PNG small while the uncompressed conversions stay large.
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = qRgb(x * 255 / width, y * 255 / height, 128);
        }
        QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
