/*
 * Opens the PocketSphinx library at run time and fills a table of function pointers, through which
 * its callers reach the decoder. The result is either a complete table or an error, so callers
 * need not test single pointers. shared() keeps one outcome for the process, while load() tries
 * afresh at each call.
 */
#include "platform/pocketsphinx/PocketSphinxLibrary.h"

#include "platform/DynamicLibrary.h"

Expected<std::shared_ptr<const PocketSphinxLibrary>> PocketSphinxLibrary::shared()
{
    // Callers arriving together wait for the first one's load. A failure is kept too: a library
    // installed later is found only after a restart.
    static const Expected<std::shared_ptr<const PocketSphinxLibrary>> library = load(QString::fromLatin1(kLibraryName));
    return library;
}

Expected<std::shared_ptr<const PocketSphinxLibrary>> PocketSphinxLibrary::load(const QString& name)
{
    // Never closed: decoders of any lane may use it until the process ends.
    Expected<DynamicLibrary> handle = DynamicLibrary::open(name);
    if (!handle) {
        return unexpected(
            Error(QStringLiteral("The PocketSphinx library could not be loaded: %1").arg(handle.error().message)));
    }

    // The private constructor is out of reach of std::make_shared, hence the plain new.
    std::shared_ptr<PocketSphinxLibrary> library(new PocketSphinxLibrary);
    pocketsphinx::Api& api = library->m_api;
    // sphinxbase's functions are found through the library, which needs it.
    handle->resolve("err_set_logfp", api.errSetLogfp);
    // A function added to Api needs its line here as well; without one its pointer stays null and
    // the check below does not notice.
    handle->resolve("cmd_ln_init", api.cmdLnInit);
    handle->resolve("cmd_ln_free_r", api.cmdLnFreeR);
    handle->resolve("ps_args", api.args);
    handle->resolve("ps_init", api.init);
    handle->resolve("ps_free", api.free);
    handle->resolve("ps_get_config", api.getConfig);
    handle->resolve("ps_get_feat", api.getFeat);
    handle->resolve("ps_start_stream", api.startStream);
    handle->resolve("ps_start_utt", api.startUtt);
    handle->resolve("ps_end_utt", api.endUtt);
    handle->resolve("ps_get_hyp", api.getHyp);
    handle->resolve("ps_process_raw", api.processRaw);
    handle->resolve("cmn_live_set", api.cmnLiveSet);
    handle->resolve("fe_init_auto_r", api.feInitAutoR);
    handle->resolve("fe_free", api.feFree);
    handle->resolve("fe_get_output_size", api.feGetOutputSize);
    handle->resolve("fe_start_stream", api.feStartStream);
    handle->resolve("fe_start_utt", api.feStartUtt);
    handle->resolve("fe_process_frames", api.feProcessFrames);
    if (const QString missing = handle->firstMissing(); !missing.isEmpty())
        return unexpected(
            Error(QStringLiteral("The PocketSphinx library %1 lacks the function %2.").arg(name, missing)));
    handle->keep();
    // From here on the table is reached through a pointer to const, so threads can share it
    // without a lock.
    return std::shared_ptr<const PocketSphinxLibrary>(std::move(library));
}
