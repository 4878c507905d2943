/*
 * Records from an input device through Qt Multimedia on a dedicated thread. deviceFormat() picks
 * the device and remembers it with its format; start() opens that choice, creating a worker that
 * builds the audio source on the input thread. Incoming bytes are cut into whole-frame blocks and
 * passed to the handler there. start() and stop() reach the worker through blocking calls, so
 * neither may run on the input thread, and so not in the handler.
 */
#include "platform/audio/QtAudioInput.h"

#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

// Owns the QAudioSource on the input thread and turns its bytes into blocks.
class QtAudioInputWorker : public QObject
{
public:
    QtAudioInputWorker(QAudioDevice device, QAudioFormat format, CaptureFormat captureFormat, int framesPerBuffer,
        AudioInput::Handler handler)
        : m_device(std::move(device))
        , m_format(format)
        , m_captureFormat(captureFormat)
        , m_framesPerBuffer(framesPerBuffer)
        , m_handler(std::move(handler))
    { }

    std::optional<QString> open()
    {
        // Created here and not in the constructor, which runs on the caller's thread: the source
        // must belong to the input thread.
        m_source = new QAudioSource(m_device, m_format, this);
        // Room for four blocks, set before start() because a later change has no effect on a
        // running source.
        m_source->setBufferSize(m_format.bytesForFrames(m_framesPerBuffer) * 4);
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            // Read before close(), which deletes the source.
            const QAudio::Error error = m_source->error();
            close();
            return error == QAudio::OpenError ? QStringLiteral("The input device could not be opened")
                                              : QStringLiteral("The input device did not start");
        }
        connect(m_io, &QIODevice::readyRead, this, [this] { drain(); });
        return std::nullopt;
    }

    void close()
    {
        if (m_source) {
            m_source->stop();
            delete m_source;
        }
        m_source = nullptr;
        // The device belongs to the source and went with it; null makes drain() return early.
        m_io = nullptr;
    }

private:
    void drain()
    {
        if (!m_io)
            return;
        m_pending.append(m_io->readAll());
        const qint64 bytesPerFrame = m_format.bytesPerFrame();
        const qint64 blockBytes = bytesPerFrame * m_framesPerBuffer;
        // With 4-byte frames and 512 frames per buffer, 5002 pending bytes give two blocks of 2048
        // bytes and one of 904 (226 frames); the last 2 bytes, half a frame, wait for the next
        // read. Blocks may thus be shorter than asked for, but never split a frame.
        qint64 offset = 0;
        while (m_pending.size() - offset >= bytesPerFrame) {
            const qint64 take
                = std::min<qint64>(blockBytes, (m_pending.size() - offset) / bytesPerFrame * bytesPerFrame);
            CapturedBuffer block;
            block.format = m_captureFormat;
            block.data = m_pending.mid(offset, take);
            block.frameLength = take / bytesPerFrame;
            m_handler(block);
            offset += take;
        }
        m_pending.remove(0, offset);
    }

    QAudioDevice m_device;
    QAudioFormat m_format;
    CaptureFormat m_captureFormat;
    int m_framesPerBuffer;
    AudioInput::Handler m_handler;
    QAudioSource* m_source = nullptr;
    QIODevice* m_io = nullptr;
    QByteArray m_pending;
};

QtAudioInput::QtAudioInput(DefaultDeviceSource defaultDevice)
    : m_defaultDevice(std::move(defaultDevice))
{ }

QtAudioInput::~QtAudioInput()
{
    stop();
}

std::optional<CaptureFormat> QtAudioInput::captureFormatOf(const QAudioFormat& format)
{
    CaptureFormat capture;
    capture.sampleRate = format.sampleRate();
    capture.channelCount = format.channelCount();
    capture.interleaved = true;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        capture.sampleType = CaptureFormat::SampleType::unsignedInt8;
        break;
    case QAudioFormat::Int16:
        capture.sampleType = CaptureFormat::SampleType::int16;
        break;
    case QAudioFormat::Int32:
        capture.sampleType = CaptureFormat::SampleType::int32;
        break;
    case QAudioFormat::Float:
        capture.sampleType = CaptureFormat::SampleType::float32;
        break;
    default:
        return std::nullopt;
    }
    return capture;
}

std::optional<CaptureFormat> QtAudioInput::deviceFormat()
{
    m_device = QMediaDevices::defaultAudioInput();
    // An id that matches no listed device leaves Qt's own default in place.
    if (const std::optional<QByteArray> id = m_defaultDevice ? m_defaultDevice() : std::nullopt) {
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
            if (device.id() == *id)
                m_device = device;
        }
    }
    if (m_device.isNull())
        return std::nullopt;
    m_format = m_device.preferredFormat();
    if (const auto format = captureFormatOf(m_format))
        return format;
    // A sample format we do not read counts as a device that reports nothing usable.
    return CaptureFormat { 0.0, 0, CaptureFormat::SampleType::float32, true };
}

std::optional<QString> QtAudioInput::start(int framesPerBuffer, Handler handler)
{
    stop();
    // Keeps the device of an earlier deviceFormat() call, so the take has the format the caller
    // was told; it asks only when none was chosen.
    if (m_device.isNull() && !deviceFormat())
        return QStringLiteral("No input device");
    const std::optional<CaptureFormat> capture = captureFormatOf(m_format);
    if (!capture)
        return QStringLiteral("Unsupported input format");
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("com.sayloren.AudioManager.input"));
    m_worker = new QtAudioInputWorker(m_device, m_format, *capture, framesPerBuffer, std::move(handler));
    m_worker->moveToThread(m_thread);
    m_thread->start();
    std::optional<QString> error;
    // Blocks until open() has run, so the reference to the local `error` stays valid and the
    // result can be returned directly.
    QMetaObject::invokeMethod(
        m_worker, [this, &error] { error = m_worker->open(); }, Qt::BlockingQueuedConnection);
    // The thread is already running, so a failed open needs the full teardown; close() then finds
    // no source and does nothing.
    if (error)
        stop();
    return error;
}

void QtAudioInput::stop()
{
    if (!m_thread)
        return;
    // The source is stopped and deleted on the thread it lives on, while that thread's event loop
    // still runs. Once this returns, no further block reaches the handler.
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker] {
            worker->close();
            delete worker;
        },
        Qt::BlockingQueuedConnection);
    m_worker = nullptr;
    m_thread->quit();
    // A QThread must have finished before it is deleted.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}
