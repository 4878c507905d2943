#pragma once

#include "core/Expected.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <whisper.h>

namespace whispercpp {

// The functions of whisper.cpp's C API this program calls, typed after the header it was built with.
struct Api
{
    decltype(&::whisper_version) version;
    decltype(&::whisper_log_set) logSet;
    decltype(&::whisper_context_default_params_by_ref) contextDefaultParamsByRef;
    decltype(&::whisper_free_context_params) freeContextParams;
    decltype(&::whisper_full_default_params_by_ref) fullDefaultParamsByRef;
    decltype(&::whisper_free_params) freeParams;
    decltype(&::whisper_init_from_file_with_params) initFromFileWithParams;
    decltype(&::whisper_free) free;
    decltype(&::whisper_is_multilingual) isMultilingual;
    decltype(&::whisper_lang_id) langId;
    decltype(&::whisper_lang_str) langStr;
    decltype(&::whisper_token_eot) tokenEot;
    decltype(&::whisper_full) full;
    decltype(&::whisper_full_lang_id) fullLangId;
    decltype(&::whisper_full_n_segments) fullNSegments;
    decltype(&::whisper_full_get_segment_text) fullGetSegmentText;
    decltype(&::whisper_full_n_tokens) fullNTokens;
    decltype(&::whisper_full_get_token_text) fullGetTokenText;
    decltype(&::whisper_full_get_token_data) fullGetTokenData;
    decltype(&::ggml_type_size) typeSize;
    decltype(&::ggml_blck_size) blockSize;
};

// ggml's processor code, loaded as a separate library by builds that carry several variants of it.
struct BackendApi
{
    decltype(&::ggml_backend_reg_by_name) regByName;
    decltype(&::ggml_backend_load_all_from_path) loadAllFromPath;
};

} // namespace whispercpp

// whisper.cpp's library, opened at run time. Its structs are passed by value, so a library is only
// used when its default parameters read through our header's layout hold the values that header
// documents: a library built from another version would otherwise read our parameters at the wrong
// places.
class WhisperCppLibrary
{
public:
    // Where this build looks for the library, in order: the one built with the program, a system
    // libwhisper.so, then the prebuilt one of package.json.
    static QStringList defaultCandidates();
    // The library built from source with the program; empty when the build left it out.
    static QString builtLibrary();
    // The prebuilt library of package.json: the last candidate, slow (no AVX code, one thread).
    static QString bundledLibrary();

    // The library at `path`, or why it cannot be used (missing, unloadable, incomplete, another layout).
    static Expected<std::shared_ptr<const WhisperCppLibrary>> load(const QString& path);
    // The first candidate that exists and loads; otherwise the reasons, the missing ones left out
    // unless no candidate exists at all.
    static Expected<std::shared_ptr<const WhisperCppLibrary>> loadFirst(const QStringList& candidates);

    const whispercpp::Api& api() const { return m_api; }
    QString version() const { return m_version; }
    QString path() const { return m_path; }
    // The file holding the processor code in use: a variant such as "libggml-cpu-haswell.so" that
    // ggml chose for this processor, or the library itself when it carries that code inside.
    QString processorCode() const { return m_processorCode; }

private:
    WhisperCppLibrary() = default;

    whispercpp::Api m_api {};
    QString m_version;
    QString m_path;
    QString m_processorCode;
};
