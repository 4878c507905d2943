/* A library with whisper.cpp's functions and the build's parameter layout whose decode calls a
 * function no loaded library defines: what a libwhisper.so next to a libggml.so of another release
 * looks like. Bound lazily, it loads and ends the program at its first decode. */
#include <stdlib.h>
#include <whisper.h>

/* Stands in for a whisper.cpp library that looks usable until it is asked to decode. The parameter
   functions hand out heap structs filled through the real whisper.h, so their layout matches the
   build's, and the matching free functions release them. The remaining queries give fixed, inert
   answers. Only whisper_full calls the function declared here, which this file leaves undefined,
   so the symbol stays unresolved in the built library. */
void ggml_function_of_another_release(void);

const char* whisper_version(void)
{
    return "1.0.0";
}
void whisper_log_set(ggml_log_callback callback, void* data)
{
    (void)callback;
    (void)data;
}

struct whisper_context_params* whisper_context_default_params_by_ref(void)
{
    /* Zeroed memory leaves the fields not set below at 0, false or null. The caller owns the
       struct and gives it back through whisper_free_context_params. */
    struct whisper_context_params* p = calloc(1, sizeof *p);
    p->use_gpu = true;
    p->dtw_aheads_preset = WHISPER_AHEADS_NONE;
    p->dtw_n_top = -1;
    /* 128 × 1024 × 1024 is 134,217,728 bytes. */
    p->dtw_mem_size = 128u * 1024 * 1024;
    return p;
}
void whisper_free_context_params(struct whisper_context_params* p)
{
    free(p);
}

struct whisper_full_params* whisper_full_default_params_by_ref(enum whisper_sampling_strategy strategy)
{
    struct whisper_full_params* p = calloc(1, sizeof *p);
    p->strategy = strategy;
    p->n_threads = 4;
    /* OtherWhisperLayout.c puts 224 in this position to pass for another layout; here the field
       has to read 16384 for the layout to look like the build's. */
    p->n_max_text_ctx = 16384;
    p->no_context = true;
    p->print_progress = true;
    p->print_timestamps = true;
    p->thold_pt = 0.01f;
    p->thold_ptsum = 0.01f;
    p->language = "en";
    p->suppress_blank = true;
    p->max_initial_ts = 1.0f;
    p->length_penalty = -1.0f;
    p->temperature_inc = 0.2f;
    p->entropy_thold = 2.4f;
    p->logprob_thold = -1.0f;
    p->no_speech_thold = 0.6f;
    /* The greedy and beam search settings are both filled whatever strategy was asked for; the
       argument changes only the strategy field. */
    p->greedy.best_of = 5;
    p->beam_search.beam_size = -1;
    p->beam_search.patience = -1.0f;
    p->grammar_penalty = 100.0f;
    p->vad_params.threshold = 0.5f;
    p->vad_params.min_speech_duration_ms = 250;
    p->vad_params.min_silence_duration_ms = 100;
    p->vad_params.speech_pad_ms = 30;
    p->vad_params.samples_overlap = 0.1f;
    return p;
}
void whisper_free_params(struct whisper_full_params* p)
{
    free(p);
}

struct whisper_context* whisper_init_from_file_with_params(const char* path, struct whisper_context_params params)
{
    (void)path;
    (void)params;
    /* No model ever loads, whatever the path. whisper_full does not read its context, so a decode
       can still be attempted with null. */
    return 0;
}
void whisper_free(struct whisper_context* ctx)
{
    (void)ctx;
}
int whisper_is_multilingual(struct whisper_context* ctx)
{
    (void)ctx;
    return 0;
}
int whisper_lang_id(const char* lang)
{
    (void)lang;
    return -1;
}
const char* whisper_lang_str(int id)
{
    (void)id;
    return 0;
}
whisper_token whisper_token_eot(struct whisper_context* ctx)
{
    (void)ctx;
    return 0;
}
int whisper_full(struct whisper_context* ctx, struct whisper_full_params params, const float* samples, int n)
{
    (void)ctx;
    (void)params;
    (void)samples;
    (void)n;
    /* With lazy binding the symbol is looked up at this call, and the dynamic linker ends the
       process when it finds none. Bound at load time, the library would be refused by dlopen
       instead. */
    ggml_function_of_another_release();
    return 0;
}
int whisper_full_lang_id(struct whisper_context* ctx)
{
    (void)ctx;
    return -1;
}
int whisper_full_n_segments(struct whisper_context* ctx)
{
    (void)ctx;
    /* With no segments there is no valid index for the text and token functions below; they still
       return an empty string or a zeroed struct rather than null. */
    return 0;
}
const char* whisper_full_get_segment_text(struct whisper_context* ctx, int i)
{
    (void)ctx;
    (void)i;
    return "";
}
int whisper_full_n_tokens(struct whisper_context* ctx, int i)
{
    (void)ctx;
    (void)i;
    return 0;
}
const char* whisper_full_get_token_text(struct whisper_context* ctx, int i, int j)
{
    (void)ctx;
    (void)i;
    (void)j;
    return "";
}
whisper_token_data whisper_full_get_token_data(struct whisper_context* ctx, int i, int j)
{
    (void)ctx;
    (void)i;
    (void)j;
    whisper_token_data data = { 0 };
    return data;
}
size_t ggml_type_size(enum ggml_type type)
{
    (void)type;
    /* Together with the block size of 1 below, this makes each type 4 bytes per element, so 1000
       elements come to 4000 bytes. */
    return 4;
}
int64_t ggml_blck_size(enum ggml_type type)
{
    (void)type;
    return 1;
}
