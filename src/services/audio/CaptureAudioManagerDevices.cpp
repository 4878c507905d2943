/*
 * Lists the desktop's audio inputs, labels each one by words in its name, and changes the default
 * input. A requested switch is either applied at once or, while a take runs, stored until endTake
 * passes it through setInputDevice again. An applied switch lists the devices anew, so the
 * published current device comes from that list and not from the request. startRecording calls
 * routeInputForClosedLid before it creates its input, so that the switch comes ahead of the take.
 */
#include "services/audio/CaptureAudioManager.h"
#include "services/audio/ClamshellDetector.h"

#include <QRegularExpression>
#include <limits>

namespace {
// The standard integer parse of an unsigned 32-bit decimal: digits after an optional sign, nothing
// else, no negative value and nothing beyond 32 bits.
std::optional<quint32> parseDeviceID(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    QStringView number(text);
    const bool negative = number.startsWith(u'-');
    if (number.startsWith(u'+') || negative)
        number = number.mid(1);
    // Leading zeros go first so that they don't count toward the length limit below; one digit
    // stays, so "000" still reads as 0.
    while (number.size() > 1 && number.startsWith(u'0'))
        number = number.mid(1);
    bool ok = false;
    // The largest 32-bit value, 4294967295, has ten digits, so longer text is out of range and
    // leaves ok false. Ten digits can still be too large: 4294967296 parses here and fails the
    // next check.
    const qulonglong value = number.size() <= 10 ? number.toULongLong(&ok) : 0;
    // "-0" passes as 0, while "-5" is refused.
    if (!ok || value > std::numeric_limits<quint32>::max() || (negative && value != 0))
        return std::nullopt;
    return static_cast<quint32>(value);
}
} // namespace

CaptureAudioManager::DeviceClass CaptureAudioManager::classifyDevice(const QString& name)
{
    struct Row
    {
        const char* fragment;
        const char* type;
        const char* icon;
    };
    static constexpr Row rows[] = {
        { "built-in", "Internal", "mic.fill" },
        { "internal", "Internal", "mic.fill" },
        { "airpods", "Bluetooth", "airpodspro" },
        { "bluetooth", "Bluetooth", "wave.3.right" },
        { "usb", "USB", "mic.badge.plus" },
        { "external", "External", "mic.badge.plus" },
        { "display", "Display", "display" },
        { "hdmi", "Display", "display" },
    };
    const QString lowered = name.toLower();
    // The first matching row wins, so the order of the table decides names with several fragments:
    // "USB Display" is classed as USB, not Display. The fragments must stay lower case because
    // they are compared with the lowered name.
    for (const Row& row : rows) {
        if (lowered.contains(QLatin1String(row.fragment)))
            return { QLatin1String(row.type), QLatin1String(row.icon) };
    }
    return { QStringLiteral("External"), QStringLiteral("mic") };
}

void CaptureAudioManager::setCurrentInputDevice(std::optional<AudioDevice> device)
{
    if (m_currentInputDevice == device)
        return;
    m_currentInputDevice = std::move(device);
    emit currentInputDeviceChanged();
}

QList<AudioDevice> CaptureAudioManager::listInputDevices()
{
    if (!m_deps.devices)
        return {};
    const std::optional<QList<AudioInputDeviceInfo>> entries = m_deps.devices->inputDevices();
    if (!entries)
        return {};
    // An unreadable default matches no device.
    const std::optional<quint32> defaultID = m_deps.devices->defaultInputDevice();
    QList<AudioDevice> devices;
    for (const AudioInputDeviceInfo& entry : *entries) {
        const DeviceClass kind = classifyDevice(entry.name);
        AudioDevice device { QString::number(entry.id), entry.name, kind.type, kind.icon,
            defaultID && *defaultID == entry.id };
        // When no entry is the default, the current device keeps its earlier value.
        if (device.isDefault)
            setCurrentInputDevice(device);
        devices.append(std::move(device));
    }
    return devices;
}

void CaptureAudioManager::setInputDevice(const QString& id)
{
    const std::optional<quint32> parsed = parseDeviceID(id);
    if (!parsed || !m_deps.devices)
        return;
    // Switching under a running take would end it and lose what was said so far; the switch waits.
    if (m_isRecording) {
        // A later choice in the same take replaces this one. endTake clears the recording flag
        // before it replays the id, otherwise the switch would be stored again here.
        m_pendingInputDevice = id;
        return;
    }
    applyInputDevice(*parsed, id);
}

void CaptureAudioManager::applyInputDevice(quint32 id, const QString& text)
{
    if (!m_deps.devices->setDefaultInputDevice(id))
        return;
    const QList<AudioDevice> devices = listInputDevices();
    std::optional<AudioDevice> chosen;
    for (const AudioDevice& device : devices) {
        if (device.id == text) {
            chosen = device;
            break;
        }
    }
    // Replaces whatever the listing published, and becomes none when the list has no device with
    // this id.
    setCurrentInputDevice(std::move(chosen));
}

std::optional<QString> CaptureAudioManager::routeInputForClosedLid()
{
    if (!m_deps.lidState || !m_deps.lidState->isLidClosed())
        return std::nullopt;
    // Listing also refreshes m_currentInputDevice, which the choice below depends on, so it has to
    // come first.
    const QList<AudioDevice> devices = listInputDevices();
    if (devices.isEmpty())
        return std::nullopt;
    QList<ClamshellDetector::Candidate> candidates;
    for (const AudioDevice& device : devices)
        candidates.append({ device.id, device.name });
    const std::optional<ClamshellDetector::Candidate> chosen = ClamshellDetector::preferredExternalInput(
        m_currentInputDevice ? std::optional<QString>(m_currentInputDevice->id) : std::nullopt,
        m_currentInputDevice ? m_currentInputDevice->name : QString(), candidates, true);
    if (!chosen)
        return std::nullopt;
    setInputDevice(chosen->id);
    return chosen->name;
}
