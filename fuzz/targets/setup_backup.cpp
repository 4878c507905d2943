// "Sayloren-Setup.json" chosen for import: the whole document is read before anything is merged, so
// a file that reads must hold every part whole. A read backup must survive its own encoding
// unchanged, or exporting an imported setup would alter it; a refused one must say why.
#include "FuzzSupport.h"
#include "services/settings/ConfigurationBackupManager.h"

namespace {

bool sameDictionary(const UserDictionary::DictionaryExport& a, const UserDictionary::DictionaryExport& b)
{
    return a.version == b.version && a.exportDate == b.exportDate && a.wordReplacements == b.wordReplacements
        && a.correctSpellings == b.correctSpellings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Manager = ConfigurationBackupManager;
    const auto backup = Manager::decode(Fuzz::bytes(data, size));
    if (!backup) {
        FUZZ_CHECK(!description(backup.error()).isEmpty());
        if (backup.error().kind == ImportError::Kind::unsupportedSchema)
            FUZZ_CHECK(backup.error().schemaVersion > Manager::kSchemaVersion);
        return 0;
    }
    FUZZ_CHECK(backup->schemaVersion <= Manager::kSchemaVersion);
    FUZZ_CHECK(backup->exportedAt.isValid());
    const auto again = Manager::decode(Manager::encode(*backup));
    FUZZ_CHECK(again.hasValue());
    FUZZ_CHECK(again->schemaVersion == backup->schemaVersion && again->appVersion == backup->appVersion
        && again->exportedAt == backup->exportedAt && sameDictionary(again->dictionary, backup->dictionary)
        && again->powerModes == backup->powerModes && again->triggerRules == backup->triggerRules
        && again->fillerWords == backup->fillerWords && again->preferences == backup->preferences);
    return 0;
}
