// "sayloren-dictionary.json" chosen for import: decoded, merged into a dictionary and then applied
// to a transcript, so the imported words reach the matching code they feed. A decoded file must
// survive its own encoding unchanged.
#include "FuzzSupport.h"
#include "core/Clock.h"
#include "platform/UserDefaults.h"
#include "services/text/UserDictionary.h"

#include <QDir>
#include <QJsonDocument>

namespace {

void fuzzOne(const uint8_t* data, size_t size)
{
    static SystemClock clock;
    const QByteArray input = Fuzz::bytes(data, size);

    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(input, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        if (const auto decoded = UserDictionary::decodeExport(document.object())) {
            const auto again = UserDictionary::decodeExport(UserDictionary::encodeExport(*decoded));
            FUZZ_CHECK(again.has_value());
            FUZZ_CHECK(again->version == decoded->version && again->exportDate == decoded->exportDate
                && again->wordReplacements == decoded->wordReplacements
                && again->correctSpellings == decoded->correctSpellings);
        }
    }

    const QString path = QDir(Fuzz::scratchFolder()).filePath(QStringLiteral("preferences.json"));
    QFile::remove(path);
    UserDefaults defaults(path);
    UserDictionary dictionary(defaults, clock);
    if (!dictionary.importDictionary(input)) {
        const QString text = QStringLiteral("Um, so the kubernetes cluster and Jon's API are ready, you know.");
        dictionary.applyWordReplacements(text);
        dictionary.applyCorrectSpellings(text);
        dictionary.exportDictionary();
    }
    return;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzOne(data, size);
    Fuzz::settle();
    return 0;
}
