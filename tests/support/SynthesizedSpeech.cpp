/*
 * Makes speech for tests by running the flite and sox programs, and scores how much of a text was
 * heard. writeFile() has flite speak into an intermediate WAV file that sox converts; samples()
 * builds on it, has sox write headerless floats and loads those. The tools run one after another,
 * and the first failure ends the chain.
 */
#include "support/SynthesizedSpeech.h"

#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cstring>

namespace {

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started makes waitForFinished() return false, so a missing tool
    // counts as a failure like any other.
    return process.waitForFinished(kEventWaitLimitMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

QStringList wordsOf(const QString& text)
{
    return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
}

} // namespace

namespace SynthesizedSpeech {

bool writeFile(const QString& text, const QString& path, int sampleRate, int channelCount, const QString& voice)
{
    const QString spoken = path + QStringLiteral(".voice.wav");
    const bool made = runTool(QStringLiteral("flite"), { "-voice", voice, "-t", text, "-o", spoken })
        && runTool(QStringLiteral("sox"),
            { spoken, "-r", QString::number(sampleRate), "-c", QString::number(channelCount), "-b", "16", path });
    QFile::remove(spoken);
    return made;
}

std::vector<float> samples(
    const QString& text, const QString& workDirectory, int sampleRate, int channelCount, const QString& voice)
{
    const QString wav = QDir(workDirectory).filePath(QStringLiteral("speech-samples.wav"));
    const QString raw = QDir(workDirectory).filePath(QStringLiteral("speech-samples.f32"));
    if (!writeFile(text, wav, sampleRate, channelCount, voice)
        || !runTool(QStringLiteral("sox"), { wav, "-t", "f32", "-e", "floating-point", raw }))
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The division drops an incomplete last sample: 10 bytes give 2 floats.
    std::vector<float> result(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(result.data(), bytes.constData(), result.size() * sizeof(float));
    return result;
}

double wordsRecognised(const QString& expected, const QString& heard)
{
    const QStringList want = wordsOf(expected);
    QStringList got = wordsOf(heard);
    int found = 0;
    for (const QString& word : want) {
        // A heard word is used up by its match, so repeats must be heard as often; order does not
        // matter. For "go go stop" heard as "go stop", 2 of 3 are found, about 0.67.
        if (got.removeOne(word))
            ++found;
    }
    return want.isEmpty() ? 0.0 : double(found) / double(want.size());
}

} // namespace SynthesizedSpeech
