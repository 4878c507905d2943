// Built once per candidate header; BENCH_DECODER_OPEN names the function each build defines.
#include "BenchDecoder.h"

#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <whisper.h>

namespace {

// Typed by decltype from the header this build includes, so each call passes structs in that
// header's layout. Decoder holds one zeroed copy, which the opener fills through resolve and
// decode hands to neverEndText as its user data.
struct Functions
{
    const char* (*version)(); // declared only by newer headers
    decltype(&::whisper_log_set) logSet;
    decltype(&::whisper_context_default_params_by_ref) contextDefaultParamsByRef;
    decltype(&::whisper_free_context_params) freeContextParams;
    decltype(&::whisper_full_default_params_by_ref) fullDefaultParamsByRef;
    decltype(&::whisper_free_params) freeParams;
    decltype(&::whisper_init_from_file_with_params) initFromFileWithParams;
    decltype(&::whisper_free) free;
    decltype(&::whisper_token_eot) tokenEot;
    decltype(&::whisper_full) full;
    decltype(&::whisper_full_n_segments) fullNSegments;
    decltype(&::whisper_full_n_tokens) fullNTokens;
};

// Keeps only the first missing name: the error is written while it is still empty, so the caller
// can look up every symbol and check once at the end. The string must be empty before the first
// lookup, because any text in it counts as a failure.
template <typename F> void resolve(void* handle, const char* name, F& function, std::string* error)
{
    function = reinterpret_cast<F>(dlsym(handle, name));
    if (!function && error->empty())
        *error = std::string("missing ") + name;
}

void quiet(ggml_log_level, const char*, void*) { }

// A model with random weights may end its text at any step; never letting it makes every decode
// take the same number of steps.
void neverEndText(whisper_context* context, whisper_state*, const whisper_token_data*, int, float* logits, void* user)
{
    // A logit of minus infinity becomes a probability of zero, so greedy sampling passes the end
    // token over. Its id depends on the model's vocabulary, hence the question to the context.
    logits[static_cast<const Functions*>(user)->tokenEot(context)] = -INFINITY;
}

class Decoder final : public BenchDecoder
{
public:
    Functions f {};
    std::string modelPath;
    whisper_context* context = nullptr;
    // Describes `context` only while that is not null; open() reads the two together.
    bool contextFlashAttention = false;

    ~Decoder() override
    {
        // The context is still null when a symbol was missing or the model failed to load, so a
        // null `free` pointer is not called here.
        if (context)
            f.free(context);
    }

    std::string version() const override { return f.version(); }

    // Flash attention is fixed when a context is created, so changing it means loading the model
    // again. A decode that switches the setting therefore includes a model load in its time, while
    // one that keeps it reuses the context.
    bool open(bool flashAttention)
    {
        if (context && contextFlashAttention == flashAttention)
            return true;
        // Freed before the new load, so two copies of the model are not held at once. If the load
        // fails, `context` becomes null and the next call tries again.
        if (context)
            f.free(context);
        // The library allocates the defaults and must free them itself; the struct is copied first
        // because the pointer is dead afterwards.
        whisper_context_params* defaults = f.contextDefaultParamsByRef();
        whisper_context_params params = *defaults;
        f.freeContextParams(defaults);
        params.use_gpu = false;
        params.flash_attn = flashAttention;
        context = f.initFromFileWithParams(modelPath.c_str(), params);
        contextFlashAttention = flashAttention;
        return context != nullptr;
    }

    int decode(const std::vector<float>& samples, int threads, int tokens, bool flashAttention) override
    {
        if (!open(flashAttention))
            return -1;
        whisper_full_params* defaults = f.fullDefaultParamsByRef(WHISPER_SAMPLING_GREEDY);
        whisper_full_params params = *defaults;
        f.freeParams(defaults);
        params.n_threads = threads;
        params.language = "en";
        params.single_segment = true;
        params.no_timestamps = true;
        params.max_tokens = tokens;
        params.temperature = 0.0f;
        params.temperature_inc = 0.0f; // no fallback: one pass whatever the result
        params.entropy_thold = 0.0f;
        params.print_progress = false;
        params.print_timestamps = false;
        params.logits_filter_callback = neverEndText;
        // Points into this object, which outlives the call: whisper_full returns only when the
        // decode is over.
        params.logits_filter_callback_user_data = &f;
        if (f.full(context, params, samples.data(), int(samples.size())) != 0)
            return -1;
        int made = 0;
        for (int segment = 0; segment < f.fullNSegments(context); ++segment)
            made += f.fullNTokens(context, segment);
        return made;
    }
};

} // namespace

std::unique_ptr<BenchDecoder> BENCH_DECODER_OPEN(
    const std::string& library, const std::string& model, std::string* error)
{
    // A build that ships its own ggml next to libwhisper.so names those libraries without a folder
    // and looks for them where it was built; opened first by their paths, they are found by name.
    const std::filesystem::path folder = std::filesystem::path(library).parent_path();
    // The order follows the dependencies: the base library comes first and libggml.so, which links
    // to the others, last. A file that is not in the folder is skipped, but one that is there and
    // does not open ends the attempt.
    for (const char* name : { "libggml-base.so", "libggml-cpu.so", "libggml-vulkan.so", "libggml.so" }) {
        const std::filesystem::path companion = folder / name;
        if (std::filesystem::exists(companion) && !dlopen(companion.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
            *error = dlerror();
            return nullptr;
        }
    }
    // RTLD_LOCAL keeps this library's symbols out of the global scope, so two builds exporting the
    // same names can be loaded together and each looked up through its own handle.
    void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        *error = dlerror();
        return nullptr;
    }
    auto decoder = std::make_unique<Decoder>();
    Functions& f = decoder->f;
    resolve(handle, "whisper_version", f.version, error);
    resolve(handle, "whisper_log_set", f.logSet, error);
    resolve(handle, "whisper_context_default_params_by_ref", f.contextDefaultParamsByRef, error);
    resolve(handle, "whisper_free_context_params", f.freeContextParams, error);
    resolve(handle, "whisper_full_default_params_by_ref", f.fullDefaultParamsByRef, error);
    resolve(handle, "whisper_free_params", f.freeParams, error);
    resolve(handle, "whisper_init_from_file_with_params", f.initFromFileWithParams, error);
    resolve(handle, "whisper_free", f.free, error);
    resolve(handle, "whisper_token_eot", f.tokenEot, error);
    resolve(handle, "whisper_full", f.full, error);
    resolve(handle, "whisper_full_n_segments", f.fullNSegments, error);
    resolve(handle, "whisper_full_n_tokens", f.fullNTokens, error);
    if (!error->empty())
        return nullptr; // left open: the library's static state may already be set up
    // Set before the model loads, so the messages of loading are dropped too.
    f.logSet(quiet, nullptr);
    decoder->modelPath = model;
    // Loading here reports a bad model to the caller at once. A first decode without flash
    // attention then reuses this context.
    if (!decoder->open(false)) {
        *error = "the model did not load";
        return nullptr;
    }
    return decoder;
}
