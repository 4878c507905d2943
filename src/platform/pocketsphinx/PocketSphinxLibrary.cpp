#include "platform/pocketsphinx/PocketSphinxLibrary.h"

#include "platform/DynamicLibraryGuard.h"

#include <QFile>
#include <dlfcn.h>

namespace {

template <typename F> void resolveSphinxSymbol(void* handle, const char* name, F& function, QString* missing)
{
    // Looked up through the library and what it needs, where sphinxbase's functions live.
    function = reinterpret_cast<F>(dlsym(handle, name));
    if (!function && missing->isEmpty())
        *missing = QString::fromLatin1(name);
}

} // namespace

Expected<std::shared_ptr<const PocketSphinxLibrary>> PocketSphinxLibrary::shared()
{
    static const Expected<std::shared_ptr<const PocketSphinxLibrary>> library = load(QString::fromLatin1(kLibraryName));
    return library;
}

Expected<std::shared_ptr<const PocketSphinxLibrary>> PocketSphinxLibrary::load(const QString& name)
{
    // Never closed: decoders of any lane may use it until the process ends.
    void* handle = dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        return unexpected(Error(
            QStringLiteral("The PocketSphinx library could not be loaded: %1").arg(QString::fromLocal8Bit(dlerror()))));
    }
    DynamicLibraryGuard guard(handle);

    std::shared_ptr<PocketSphinxLibrary> library(new PocketSphinxLibrary);
    pocketsphinx::Api& api = library->m_api;
    QString missing;
    resolveSphinxSymbol(handle, "err_set_logfp", api.errSetLogfp, &missing);
    resolveSphinxSymbol(handle, "cmd_ln_init", api.cmdLnInit, &missing);
    resolveSphinxSymbol(handle, "cmd_ln_free_r", api.cmdLnFreeR, &missing);
    resolveSphinxSymbol(handle, "ps_args", api.args, &missing);
    resolveSphinxSymbol(handle, "ps_init", api.init, &missing);
    resolveSphinxSymbol(handle, "ps_free", api.free, &missing);
    resolveSphinxSymbol(handle, "ps_start_utt", api.startUtt, &missing);
    resolveSphinxSymbol(handle, "ps_end_utt", api.endUtt, &missing);
    resolveSphinxSymbol(handle, "ps_get_hyp", api.getHyp, &missing);
    resolveSphinxSymbol(handle, "ps_process_raw", api.processRaw, &missing);
    if (!missing.isEmpty())
        return unexpected(
            Error(QStringLiteral("The PocketSphinx library %1 lacks the function %2.").arg(name, missing)));
    guard.keep();
    return std::shared_ptr<const PocketSphinxLibrary>(std::move(library));
}
