#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

// A private PulseAudio daemon for tests that need a real sound server: Debian's `pulseaudio` as a
// user daemon with no system configuration, no autospawn and one null sink, its socket and state in
// a private temporary folder. It is stopped by stop() or the destructor, and by the kernel when the
// test process dies first.
class PulseAudioServer
{
public:
    // The null sink, which is the server's default sink; what is played into it can be recorded from
    // its monitor source.
    static constexpr const char* kSinkName = "sayloren_test_sink";

    // One server for the whole test process, started on first use, made this process's default
    // server and kept until the process ends; null when it cannot start (the reason is in
    // sharedStartError()). Tests of one program that use Qt Multimedia share it, since Qt keeps its
    // first connection for the life of the process.
    static PulseAudioServer* shared();
    static QString sharedStartError();

    PulseAudioServer() = default;
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Returns once the server answers requests; false with `error` set when it cannot start.
    bool start(QString* error);
    void stop();

    bool isRunning() const { return m_process != nullptr; }
    // The daemon's process id (for a test that pauses the server); 0 when it is not running.
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    // "unix:<socket path>": the value of PULSE_SERVER for a client of this server.
    QString serverAddress() const { return m_serverAddress; }
    QString sinkName() const { return QString::fromLatin1(kSinkName); }
    QString monitorSourceName() const { return sinkName() + QStringLiteral(".monitor"); }

    // The environment of a child client (paplay, parec, pactl) that talks to this server only and
    // never spawns one of its own.
    QProcessEnvironment clientEnvironment() const;
    // Points this process's own PulseAudio clients (libpulse, Qt Multimedia) at the server until
    // stop(). Qt Multimedia connects once per process: call this before its first use.
    void becomeDefaultServer();

    // Runs `pactl` with `arguments` against this server; its standard output, or none with `error`
    // set when it failed.
    std::optional<QByteArray> pactl(const QStringList& arguments, QString* error = nullptr) const;

private:
    void restoreEnvironment();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_serverAddress;
    struct SavedVariable
    {
        const char* name;
        bool wasSet = false;
        QByteArray value;
    };
    std::vector<SavedVariable> m_savedEnvironment;
};
