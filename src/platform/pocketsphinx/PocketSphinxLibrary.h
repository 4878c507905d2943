#pragma once

#include "core/Expected.h"

#include <QString>
#include <memory>
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

namespace pocketsphinx {

// The functions of PocketSphinx (and of sphinxbase, which it brings) this program calls, typed after
// the headers it is built with.
struct Api
{
    decltype(&::err_set_logfp) errSetLogfp;
    decltype(&::cmd_ln_init) cmdLnInit;
    decltype(&::cmd_ln_free_r) cmdLnFreeR;
    decltype(&::ps_args) args;
    decltype(&::ps_init) init;
    decltype(&::ps_free) free;
    decltype(&::ps_get_config) getConfig;
    decltype(&::ps_get_feat) getFeat;
    decltype(&::ps_start_stream) startStream;
    decltype(&::ps_start_utt) startUtt;
    decltype(&::ps_end_utt) endUtt;
    decltype(&::ps_get_hyp) getHyp;
    decltype(&::ps_process_raw) processRaw;
    decltype(&::cmn_live_set) cmnLiveSet;
    decltype(&::fe_init_auto_r) feInitAutoR;
    decltype(&::fe_free) feFree;
    decltype(&::fe_get_output_size) feGetOutputSize;
    decltype(&::fe_start_stream) feStartStream;
    decltype(&::fe_start_utt) feStartUtt;
    decltype(&::fe_process_frames) feProcessFrames;
};

} // namespace pocketsphinx

// Debian's PocketSphinx library, opened at run time when System Speech first decodes, so a process
// that never recognises with it never maps it.
class PocketSphinxLibrary
{
public:
    // The library of the release whose headers this build uses.
    static constexpr const char* kLibraryName = "libpocketsphinx.so.3";

    // The process's library, opened by the first caller (blocking: from a worker thread); every later
    // caller gets the same outcome.
    static Expected<std::shared_ptr<const PocketSphinxLibrary>> shared();
    // The library `name` (a file or a name the dynamic linker finds), or why it cannot be used.
    static Expected<std::shared_ptr<const PocketSphinxLibrary>> load(const QString& name);

    const pocketsphinx::Api& api() const { return m_api; }

private:
    PocketSphinxLibrary() = default;

    pocketsphinx::Api m_api {};
};
