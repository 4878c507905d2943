/*
 * Supplies the help page's links and questions, remembers which answer is open, and prepares the
 * mail to support. The mail is made in three steps: currentFacts copies values from the services
 * into a plain struct, supportReport turns that struct into text, and supportMailUrl encodes the
 * text into a mailto address. The report step reads nothing but the struct, so its text depends
 * only on the facts it is given. The open answer is kept as one optional index, which is why two
 * can never be open together.
 */
#include "ui/main/help/HelpModel.h"

#include "platform/SystemInfo.h"
#include "services/models/ModelManager.h"
#include "services/models/SystemSpecsAnalyzer.h"
#include "services/permissions/PermissionsManager.h"
#include "services/settings/AppSettings.h"
#include "services/updates/UpdateManager.h"
#include "ui/main/ProductLinks.h"

#include <QSysInfo>

namespace {

// 1024 cubed, so sizes are in binary gigabytes: 8589934592 bytes come out as 8.0.
constexpr double kBytesPerGB = 1073741824.0;

QString granted(bool value)
{
    return value ? QStringLiteral("Granted") : QStringLiteral("Not Granted");
}

QString onOff(bool value)
{
    return value ? QStringLiteral("On") : QStringLiteral("Off");
}

} // namespace

HelpModel::HelpModel(QList<FaqItem> faqs)
    : m_faqs(std::move(faqs))
{ }

QList<HelpModel::Resource> HelpModel::resources()
{
    // The order here is the order on the page, which lays the cards two to a row. Each path brings
    // its own leading slash, so the site address is expected to end without one.
    const QString site = ProductLinks::siteAddress();
    return {
        { QStringLiteral("User Guide & Docs"),
            QStringLiteral("Learn how to use power features and keyboard shortcuts."), QStringLiteral("book.fill"),
            site + QStringLiteral("/docs") },
        { QStringLiteral("Troubleshooting"), QStringLiteral("Resolve common input device and permission errors."),
            QStringLiteral("exclamationmark.shield.fill"), site + QStringLiteral("/troubleshoot") },
        { QStringLiteral("Frequently Asked Questions"),
            QStringLiteral("Answers on features and on how your data is kept."),
            QStringLiteral("questionmark.circle.fill"), site + QStringLiteral("/faq") },
        { QStringLiteral("Privacy & Security"),
            QStringLiteral("Read about our offline-first local data privacy policy."),
            QStringLiteral("hand.raised.fill"), site + QStringLiteral("/privacy") },
    };
}

QList<FaqItem> HelpModel::defaultFaqs()
{
    // The answers are plain text: FaqRow escapes them, so markup written here would appear as
    // typed. Their order fixes the index by which the page and toggleFaq know them.
    return {
        { QStringLiteral("How do I configure keyboard shortcuts?"),
            QStringLiteral(
                "Open Settings and select the 'Hotkeys' tab. You can enable modifiers (e.g. Ctrl, Alt, Super) "
                "or record custom key combinations for triggering dictation and enhancing text.") },
        // Cloud transcription and AI enhancement with a cloud provider are the two roads out; both are
        // off until the user sets them up.
        { QStringLiteral("Does Sayloren transcribe entirely offline?"),
            QStringLiteral("Yes! By default, Sayloren uses local speech engines (System Speech or ")
                + ProductLinks::onDeviceEngineName()
                + QStringLiteral(") running directly on this computer's processor. Your voice data never leaves "
                                 "this computer unless you explicitly configure Groq or Deepgram cloud API keys, and "
                                 "your text is only sent out when you turn on AI enhancement with a cloud provider.") },
        { QStringLiteral("Why isn't text inserting directly into my text editor?"),
            QStringLiteral("Direct text insertion needs control of the keyboard: on an X11 session Sayloren types "
                           "through the display's XTest extension, on a Wayland session through the desktop's "
                           "remote-desktop portal, which asks you to allow it. Open Settings, select the "
                           "'Permissions' tab and check the 'Accessibility API' row, which says what is missing. "
                           "Until it is granted, text is left on the clipboard for you to paste.") },
        { QStringLiteral("How do I improve transcription accuracy for jargon?"),
            QStringLiteral("Open the 'Dictionary' tab from the sidebar. You can teach the model how to correctly spell "
                           "custom names, terminology, and abbreviations, or define auto-replacement rules (e.g., "
                           "spoken 'btw' replaced with 'by the way').") },
    };
}

void HelpModel::toggleFaq(int index)
{
    // Starting with none open, toggling 1 opens 1, toggling 3 then replaces it, and toggling 3
    // again leaves none open. The index is not checked against the list, so callers pass a
    // position within it.
    if (m_expandedFaq == index)
        m_expandedFaq.reset();
    else
        m_expandedFaq = index;
}

QUrl HelpModel::resourceUrl(const QString& address)
{
    // The address is taken as already percent-encoded. Strict parsing gives an invalid URL for a
    // malformed address, such as one with a bare space, where the tolerant mode would repair it.
    return QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
}

HelpModel::SystemFacts HelpModel::currentFacts(const Sources& sources)
{
    // The analyzer is given the same SystemInfo that supplies the processor count and the memory
    // below.
    const SystemSpecsAnalyzer specs(&sources.systemInfo);
    SystemFacts facts;
    facts.processor = specs.chipName();
    facts.processorCount = sources.systemInfo.processorCount();
    facts.physicalMemory = sources.systemInfo.physicalMemory();
    facts.architecture = QSysInfo::currentCpuArchitecture();
    facts.operatingSystem = QSysInfo::prettyProductName();
    facts.appVersion = UpdateManager::shortVersion();
    facts.microphoneGranted = sources.permissions.hasMicrophonePermission();
    facts.accessibilityGranted = sources.permissions.hasAccessibilityPermission();
    // Without a current model the field stays empty, and the report then says "None".
    if (const std::optional<AIModel> current = sources.models.currentModel())
        facts.defaultModel = current->name;
    for (const AIModel& model : sources.models.installedModels())
        facts.installedModels << model.name;
    facts.smartCapitalization = sources.settings.smartCapitalization();
    facts.insertSpaceAfterText = sources.settings.insertSpaceAfterText();
    return facts;
}

// The division is done in doubles to keep the fraction: 16542351360 bytes give 15.4. QString's
// asprintf writes a point in every locale, and zero bytes give "0.0".
QString HelpModel::formatMemory(qint64 bytes)
{
    // Not the locale's decimal sign: the report is read by support, whatever the sender's language.
    return QString::asprintf("%.1f", double(bytes) / kBytesPerGB);
}

QString HelpModel::supportReport(const SystemFacts& facts)
{
    // A count of zero or less is taken to mean that the number could not be found, so the report
    // does not claim zero cores.
    const QString processors
        = facts.processorCount > 0 ? QString::number(facts.processorCount) : QStringLiteral("Unknown");
    // The placeholder comes first because the user writes above it, with the generated part below
    // the dashes. The values are joined rather than filled in with arg(), so a text like "%1"
    // inside a model name stays as it is. With no models installed, that line simply ends after
    // its label.
    return QStringLiteral("[Please describe your issue or feedback above this line]\n\n---\n"
                          "System Information (auto-generated):\n\nHardware:\n- Processor: ")
        + facts.processor + QStringLiteral("\n- Cores: ") + processors + QStringLiteral("\n- RAM: ")
        + formatMemory(facts.physicalMemory) + QStringLiteral(" GB\n- Architecture: ") + facts.architecture
        + QStringLiteral("\n\nSoftware:\n- OS: ") + facts.operatingSystem + QStringLiteral("\n- Sayloren Version: ")
        + facts.appVersion + QStringLiteral("\n\nPermissions:\n- Microphone: ") + granted(facts.microphoneGranted)
        + QStringLiteral("\n- Accessibility: ") + granted(facts.accessibilityGranted)
        + QStringLiteral("\n\nCurrent Settings:\n- Default Model: ")
        + facts.defaultModel.value_or(QStringLiteral("None")) + QStringLiteral("\n- Installed Models: ")
        + facts.installedModels.join(QStringLiteral(", ")) + QStringLiteral("\n- Smart Capitalization: ")
        + onOff(facts.smartCapitalization) + QStringLiteral("\n- Insert Space After Text: ")
        + onOff(facts.insertSpaceAfterText);
}

QUrl HelpModel::supportMailUrl(const QString& report)
{
    // The subject is written already encoded, and the report is encoded here, because the whole
    // string is then parsed as an encoded URL. Without this an "&" in a model name would end the
    // body early; it becomes %26, a line break %0A and a space %20.
    const QByteArray address = "mailto:" + ProductLinks::supportEmailAddress().toUtf8()
        + "?subject=Sayloren%20Support%20Request&body=" + QUrl::toPercentEncoding(report);
    // If the address does not parse, the result is an invalid URL, which contactSupport treats as
    // a mail that could not be handed over.
    return QUrl::fromEncoded(address, QUrl::StrictMode);
}
