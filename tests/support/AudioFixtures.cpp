/*
 * Makes WAV fixtures by running command-line programs one at a time and waiting for each to end.
 * Speech takes two runs, with flite writing a side file that sox converts; the other sounds take a
 * single sox run that generates and formats at once. Each step reports failure as false, which
 * passes straight up to the caller.
 */
#include "support/AudioFixtures.h"

#include "support/WaitUntil.h"

#include <QFileInfo>
#include <QProcess>

namespace {

QStringList encodingArguments(const QString& encoding)
{
    // Any value except "float" gets 16-bit signed integer; an unknown name is not rejected.
    if (encoding == QLatin1String("float"))
        return { QStringLiteral("-e"), QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32") };
    return { QStringLiteral("-e"), QStringLiteral("signed-integer"), QStringLiteral("-b"), QStringLiteral("16") };
}

QStringList outputArguments(int rate, int channels, const QString& encoding, const QString& path)
{
    // sox applies format options to the file name after them, so the path must come last: 16000,
    // 1, "16" gives -r 16000 -c 1 -e signed-integer -b 16 path.
    return QStringList { QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"), QString::number(channels) }
    + encodingArguments(encoding) + QStringList { path };
}

bool synthesize(const QString& path, const QStringList& effect, int rate, int channels, const QString& encoding)
{
    // -n stands for an input without a file; effects must follow the output name.
    return AudioFixtures::run(QStringLiteral("sox"),
        QStringList { QStringLiteral("-n") } + outputArguments(rate, channels, encoding, path) + effect);
}

} // namespace

namespace AudioFixtures {

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // The wait also fails when the program could not start or the time limit ran out.
    return process.waitForFinished(kEventWaitLimitMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool makeSpeech(const QString& path, const QString& text, int rate, int channels, const QString& encoding)
{
    const QString spoken = path + QStringLiteral(".flite.wav");
    if (!run(QStringLiteral("flite"),
            { QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), text, QStringLiteral("-o"),
                spoken }))
        return false;
    return run(QStringLiteral("sox"), QStringList { spoken } + outputArguments(rate, channels, encoding, path));
}

bool makeTone(const QString& path, double frequency, double amplitude, double seconds, int rate, int channels,
    const QString& encoding)
{
    return synthesize(path,
        { QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"), QString::number(frequency),
            QStringLiteral("vol"), QString::number(amplitude) },
        rate, channels, encoding);
}

bool makeSilence(const QString& path, double seconds, int rate, int channels, const QString& encoding)
{
    // The null input has no end of its own, so trim sets the length.
    return synthesize(
        path, { QStringLiteral("trim"), QStringLiteral("0"), QString::number(seconds) }, rate, channels, encoding);
}

bool makeNoise(const QString& path, double amplitude, double seconds, int rate, int channels, const QString& encoding)
{
    return synthesize(path,
        { QStringLiteral("synth"), QString::number(seconds), QStringLiteral("whitenoise"), QStringLiteral("vol"),
            QString::number(amplitude) },
        rate, channels, encoding);
}

} // namespace AudioFixtures
