/*
 * Finds a whisper.cpp shared library, binds its C functions at run time and checks that its
 * parameter structs match the header this program was compiled with. loadFirst() goes through the
 * candidate paths in order and load() does the work for one: open, resolve, compare the default
 * parameters, redirect the log, make sure processor code is registered. The order matters, since
 * no function may be called before all are resolved, and no struct read before its size is
 * checked. A step that fails yields an error with a readable reason instead of a library.
 */
#include "platform/whisper/WhisperCppLibrary.h"

#include "platform/DynamicLibrary.h"
#include "platform/EngineFiles.h"
#include "platform/SystemLog.h"
#include "whisper/WhisperLocations.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>

namespace {

// Here b is the expected value and sets the tolerance: 1e-6 up to a magnitude of 1, and relative
// above it, so 100 allows a difference of 0.0001. A NaN in a, as misplaced bytes may give,
// compares false and so counts as a mismatch.
bool nearlyEqual(float a, float b)
{
    return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(b));
}

// The first field of the default parameters that does not hold the header's documented value, or
// empty when all do. The fields checked span the struct from its start to its end, so a field added,
// removed or moved anywhere shifts at least one of them.
QString firstMovedField(const whisper_full_params& p)
{
    // One entry may cover several neighbouring fields and reports them under one name: a
    // duration_ms other than 0 comes back as "offset_ms". The expected values are those for greedy
    // sampling, where best_of is 5 and beam_size -1, so load() must ask for the defaults of that
    // strategy. When the header is updated, changed defaults and new fields have to be followed
    // here, or a matching library is refused.
    const struct
    {
        const char* name;
        bool holds;
    } checks[] = {
        { "strategy", p.strategy == WHISPER_SAMPLING_GREEDY },
        { "n_max_text_ctx", p.n_max_text_ctx == 16384 },
        { "offset_ms", p.offset_ms == 0 && p.duration_ms == 0 },
        { "translate", !p.translate && p.no_context && !p.no_timestamps && !p.single_segment },
        { "print_progress", !p.print_special && p.print_progress && !p.print_realtime && p.print_timestamps },
        { "token_timestamps", !p.token_timestamps },
        { "thold_pt", nearlyEqual(p.thold_pt, 0.01f) && nearlyEqual(p.thold_ptsum, 0.01f) },
        { "max_len", p.max_len == 0 && !p.split_on_word && p.max_tokens == 0 },
        { "audio_ctx", !p.debug_mode && p.audio_ctx == 0 && !p.tdrz_enable },
        { "initial_prompt", !p.suppress_regex && !p.initial_prompt && !p.carry_initial_prompt },
        { "prompt_tokens", !p.prompt_tokens && p.prompt_n_tokens == 0 },
        { "language", p.language && std::strcmp(p.language, "en") == 0 && !p.detect_language },
        { "suppress_blank", p.suppress_blank && !p.suppress_nst },
        { "temperature",
            nearlyEqual(p.temperature, 0.0f) && nearlyEqual(p.max_initial_ts, 1.0f)
                && nearlyEqual(p.length_penalty, -1.0f) },
        { "temperature_inc", nearlyEqual(p.temperature_inc, 0.2f) && nearlyEqual(p.entropy_thold, 2.4f) },
        { "logprob_thold", nearlyEqual(p.logprob_thold, -1.0f) && nearlyEqual(p.no_speech_thold, 0.6f) },
        { "greedy.best_of", p.greedy.best_of == 5 },
        { "beam_search", p.beam_search.beam_size == -1 && nearlyEqual(p.beam_search.patience, -1.0f) },
        { "callbacks",
            !p.new_segment_callback && !p.progress_callback && !p.encoder_begin_callback && !p.abort_callback
                && !p.logits_filter_callback },
        { "grammar_rules", !p.grammar_rules && p.n_grammar_rules == 0 && p.i_start_rule == 0 },
        { "grammar_penalty", nearlyEqual(p.grammar_penalty, 100.0f) },
        { "vad", !p.vad && !p.vad_model_path },
        { "vad_params",
            nearlyEqual(p.vad_params.threshold, 0.5f) && p.vad_params.min_speech_duration_ms == 250
                && p.vad_params.min_silence_duration_ms == 100 && p.vad_params.speech_pad_ms == 30
                && nearlyEqual(p.vad_params.samples_overlap, 0.1f) },
    };
    // Entries follow the order of the struct, so the first that fails lies nearest to where the
    // layouts part; later ones may fail just because of the same shift.
    for (const auto& check : checks) {
        if (!check.holds)
            return QString::fromLatin1(check.name);
    }
    return {};
}

// The same check for the model parameters, again with one name per group: a dtw_n_top other than
// -1 is reported as "dtw_aheads".
QString firstMovedField(const whisper_context_params& p)
{
    if (p.gpu_device != 0 || p.dtw_token_timestamps || p.dtw_aheads_preset != WHISPER_AHEADS_NONE)
        return QStringLiteral("gpu_device");
    if (p.dtw_n_top != -1 || p.dtw_aheads.n_heads != 0 || p.dtw_aheads.heads)
        return QStringLiteral("dtw_aheads");
    // 128 MiB, or 134217728 bytes; an unlikely value to find by chance at a shifted place, unlike
    // the zeros above.
    if (p.dtw_mem_size != 128u * 1024 * 1024)
        return QStringLiteral("dtw_mem_size");
    return {};
}

// Has the signature whisper_log_set() asks for; the user pointer is unused. The text is trimmed
// because the library ends its lines itself, and goes in as an argument, so a percent sign in it
// is not read as a format.
void forwardWhisperLog(ggml_log_level level, const char* text, void*)
{
    // The library narrates every load and decode; only its warnings and errors are worth a line.
    if (level == GGML_LOG_LEVEL_WARN || level == GGML_LOG_LEVEL_ERROR)
        qCInfo(whisperLog, "whisper.cpp: %s", QByteArray(text).trimmed().constData());
}

} // namespace

// The order is the preference, as loadFirst() stops at the first library that loads: the one built
// along with the program, then installed ones, then the slow prebuilt one. An empty bundled path
// needs no check here, since loadFirst() passes over whatever is not a file.
QStringList WhisperCppLibrary::defaultCandidates()
{
    QStringList candidates;
    if (const QString built = builtLibrary(); !built.isEmpty())
        candidates.append(built);
    candidates += {
        QStringLiteral("/usr/local/lib/libwhisper.so"),
        QStringLiteral("/usr/lib/x86_64-linux-gnu/libwhisper.so.1"),
        QStringLiteral("/usr/lib/x86_64-linux-gnu/libwhisper.so"),
        QStringLiteral("/usr/lib/libwhisper.so"),
        bundledLibrary(),
    };
    return candidates;
}

QString WhisperCppLibrary::builtLibrary()
{
    const QString buildTreePath = QStringLiteral(SAYLOREN_WHISPER_BUILT_LIBRARY);
    if (buildTreePath.isEmpty())
        return {};
    return EngineFiles::locate(QStringLiteral("libwhisper.so.1"), buildTreePath);
}

// load() compares its path with this string to choose lazy binding and the warning about speed.
// Another spelling of the same file, such as a symbolic link, would be bound at once and fail on
// the absent Node functions.
QString WhisperCppLibrary::bundledLibrary()
{
    return EngineFiles::locate(QStringLiteral("whisper.node"), QStringLiteral(SAYLOREN_WHISPER_NPM_LIBRARY));
}

// Absent files are passed over silently, while files that exist but are refused leave a reason.
// The reasons are reported only when no candidate loads: with two refused files the error holds
// both messages, and with no file at all it lists the paths tried.
Expected<std::shared_ptr<const WhisperCppLibrary>> WhisperCppLibrary::loadFirst(const QStringList& candidates)
{
    QStringList reasons;
    for (const QString& candidate : candidates) {
        if (!QFileInfo(candidate).isFile())
            continue;
        Expected<std::shared_ptr<const WhisperCppLibrary>> library = load(candidate);
        if (library)
            return library;
        reasons.append(library.error().message);
    }
    if (reasons.isEmpty()) {
        return unexpected(Error(QStringLiteral("The Whisper library is not installed (looked for %1).")
                                    .arg(candidates.join(QStringLiteral(", ")))));
    }
    return unexpected(Error(reasons.join(QLatin1Char(' '))));
}

Expected<std::shared_ptr<const WhisperCppLibrary>> WhisperCppLibrary::load(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return unexpected(Error(QStringLiteral("The Whisper library is not installed (looked for %1).").arg(path)));

    // Lazy binding for the prebuilt library only: it is also a Node.js module whose Node functions
    // are never called and are absent here. Any other library is bound at once, so one built against
    // another libggml is refused here rather than ending the program at its first decode. Never
    // closed: ggml keeps thread pools and static state.
    const int binding = path == bundledLibrary() ? RTLD_LAZY : RTLD_NOW;
    Expected<DynamicLibrary> handle = DynamicLibrary::open(path, binding);
    if (!handle) {
        return unexpected(
            Error(QStringLiteral("The Whisper library %1 could not be loaded: %2").arg(path, handle.error().message)));
    }

    // Non-const only while it is being filled; callers get a pointer to const.
    std::shared_ptr<WhisperCppLibrary> library(new WhisperCppLibrary);
    library->m_path = path;
    whispercpp::Api& api = library->m_api;
    // Lookups are not checked one by one: the handle remembers what it could not find, and
    // firstMissing() below tells. Until then, none of these pointers may be called.
    handle->resolve("whisper_version", api.version);
    handle->resolve("whisper_log_set", api.logSet);
    handle->resolve("whisper_context_default_params_by_ref", api.contextDefaultParamsByRef);
    handle->resolve("whisper_free_context_params", api.freeContextParams);
    handle->resolve("whisper_full_default_params_by_ref", api.fullDefaultParamsByRef);
    handle->resolve("whisper_free_params", api.freeParams);
    handle->resolve("whisper_init_from_file_with_params", api.initFromFileWithParams);
    handle->resolve("whisper_free", api.free);
    handle->resolve("whisper_is_multilingual", api.isMultilingual);
    handle->resolve("whisper_lang_id", api.langId);
    handle->resolve("whisper_lang_str", api.langStr);
    handle->resolve("whisper_token_eot", api.tokenEot);
    handle->resolve("whisper_full", api.full);
    handle->resolve("whisper_full_lang_id", api.fullLangId);
    handle->resolve("whisper_full_n_segments", api.fullNSegments);
    handle->resolve("whisper_full_get_segment_text", api.fullGetSegmentText);
    handle->resolve("whisper_full_n_tokens", api.fullNTokens);
    handle->resolve("whisper_full_get_token_text", api.fullGetTokenText);
    handle->resolve("whisper_full_get_token_data", api.fullGetTokenData);
    handle->resolve("ggml_type_size", api.typeSize);
    handle->resolve("ggml_blck_size", api.blockSize);
    if (const QString missing = handle->firstMissing(); !missing.isEmpty()) {
        return unexpected(
            Error(QStringLiteral("The file %1 is not a usable Whisper library: it lacks %2.").arg(path, missing)));
    }
    const char* version = api.version();
    // Must be set before refuse() is used, which reads it by reference. A null version becomes an
    // empty string, shown as "unknown".
    library->m_version = QString::fromLatin1(version ? version : "");

    auto refuse = [&](const QString& why) {
        return unexpected(
            Error(QStringLiteral("The Whisper library %1 (version %2) does not match this build: %3.")
                      .arg(path, library->m_version.isEmpty() ? QStringLiteral("unknown") : library->m_version, why)));
    };
    // The defaults are allocated by the library with its own struct size; one smaller than ours
    // cannot be read through our header at all.
    whisper_full_params* defaults = api.fullDefaultParamsByRef(WHISPER_SAMPLING_GREEDY);
    if (!defaults)
        return refuse(QStringLiteral("it gives no default parameters"));
    // The allocator rounds sizes up, so this catches only a struct that is certainly too small:
    // with 64-bit glibc a request for 290 bytes reports 296. A slightly smaller or a larger struct
    // gets through and is left to firstMovedField(). The size comes first because that comparison
    // reads up to the struct's end.
    if (malloc_usable_size(defaults) < sizeof(whisper_full_params)) {
        api.freeParams(defaults);
        return refuse(QStringLiteral("its decoding parameters are smaller than this build's"));
    }
    const QString fullMismatch = firstMovedField(*defaults);
    // Freed by the library that allocated it, on the refusing path above as well. The mismatch is
    // a QString with its own copy of the name, so it outlives the struct.
    api.freeParams(defaults);
    if (!fullMismatch.isEmpty())
        return refuse(QStringLiteral("its decoding parameter %1 is not where this build expects it").arg(fullMismatch));

    // The model parameters go through the same steps in the same order: null, size, fields, with
    // the struct freed before the result is judged.
    whisper_context_params* context = api.contextDefaultParamsByRef();
    if (!context)
        return refuse(QStringLiteral("it gives no default model parameters"));
    if (malloc_usable_size(context) < sizeof(whisper_context_params)) {
        api.freeContextParams(context);
        return refuse(QStringLiteral("its model parameters are smaller than this build's"));
    }
    const QString contextMismatch = firstMovedField(*context);
    api.freeContextParams(context);
    if (!contextMismatch.isEmpty())
        return refuse(QStringLiteral("its model parameter %1 is not where this build expects it").arg(contextMismatch));

    // Set before processor libraries are loaded below, so that their warnings reach our log too.
    api.logSet(forwardWhisperLog, nullptr);

    // A library that carries its processor code inside has it registered once opened; one built
    // with loadable variants finds them in its own folder, where ggml opens each, asks whether this
    // processor runs it and keeps the best one. A variant that cannot run here is never used.
    whispercpp::BackendApi backend {};
    handle->resolve("ggml_backend_reg_by_name", backend.regByName);
    handle->resolve("ggml_backend_load_all_from_path", backend.loadAllFromPath);
    // The earlier check found nothing missing, so a name reported here is one of the two backend
    // functions.
    if (const QString missing = handle->firstMissing(); !missing.isEmpty()) {
        return unexpected(
            Error(QStringLiteral("The file %1 is not a usable Whisper library: it lacks %2.").arg(path, missing)));
    }
    ggml_backend_reg_t processor = backend.regByName("CPU");
    if (!processor) {
        const QString folder = QFileInfo(path).absolutePath();
        backend.loadAllFromPath(QFile::encodeName(folder).constData());
        // The loading call returns nothing, so asking the registry again is the way to learn
        // whether a variant was accepted.
        processor = backend.regByName("CPU");
        if (!processor) {
            return refuse(
                QStringLiteral("none of its processor libraries (libggml-cpu-*.so in %1) runs on this computer")
                    .arg(folder));
        }
    }
    // The registry entry lies inside the library that provides the processor code, so its address
    // leads to that file: one in libggml-cpu-haswell.so gives that name. When dladdr() finds
    // nothing, the Whisper library's own name stands in.
    Dl_info where {};
    library->m_processorCode = dladdr(processor, &where) && where.dli_fname
        ? QFileInfo(QFile::decodeName(where.dli_fname)).fileName()
        : QFileInfo(path).fileName();

    if (path == bundledLibrary()) {
        qCWarning(whisperLog,
            "Whisper runs on the prebuilt library %s (whisper.cpp %s), which has no AVX code and decodes on "
            "one thread: a decode takes longer than the speech lasts even with a tiny model, and many times "
            "longer with a small one.",
            qUtf8Printable(path), qUtf8Printable(library->m_version));
    } else {
        qCInfo(whisperLog, "Whisper runs on %s (whisper.cpp %s) with the processor code of %s.", qUtf8Printable(path),
            qUtf8Printable(library->m_version), qUtf8Printable(library->m_processorCode));
    }
    // Done once all checks have passed. The function pointers in m_api stay valid only while the
    // library is open, and copies of the returned pointer may live anywhere in the program.
    handle->keep();
    return std::shared_ptr<const WhisperCppLibrary>(std::move(library));
}
