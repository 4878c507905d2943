/* A library with every function the Whisper loader resolves, whose default parameters follow another
 * layout than the build's header: what a libwhisper.so of another release looks like to the loader.
 * OTHER_WHISPER_PARAMS_BYTES sets the size of the parameters it hands out (default: large). */
#include <stdlib.h>
#include <string.h>

static void* params(size_t fallback)
{
    const char* bytes = getenv("OTHER_WHISPER_PARAMS_BYTES");
    size_t size = bytes ? (size_t)atol(bytes) : fallback;
    int* p = calloc(1, size);
    /* strategy 0, then a field that moved: n_max_text_ctx is not 16384. */
    p[1] = 4;
    p[2] = 224;
    return p;
}

const char* whisper_version(void) { return "0.9.0"; }
void whisper_log_set(void* callback, void* data) { (void)callback; (void)data; }
void* whisper_context_default_params_by_ref(void) { return params(256); }
void whisper_free_context_params(void* p) { free(p); }
void* whisper_full_default_params_by_ref(int strategy) { (void)strategy; return params(1024); }
void whisper_free_params(void* p) { free(p); }
void* whisper_init_from_file_with_params(void) { return 0; }
void whisper_free(void* ctx) { (void)ctx; }
int whisper_is_multilingual(void* ctx) { (void)ctx; return 0; }
int whisper_lang_id(const char* lang) { (void)lang; return -1; }
const char* whisper_lang_str(int id) { (void)id; return 0; }
int whisper_token_eot(void* ctx) { (void)ctx; return 0; }
int whisper_full(void) { return -1; }
int whisper_full_lang_id(void* ctx) { (void)ctx; return -1; }
int whisper_full_n_segments(void* ctx) { (void)ctx; return 0; }
const char* whisper_full_get_segment_text(void* ctx, int i) { (void)ctx; (void)i; return ""; }
int whisper_full_n_tokens(void* ctx, int i) { (void)ctx; (void)i; return 0; }
const char* whisper_full_get_token_text(void* ctx, int i, int j) { (void)ctx; (void)i; (void)j; return ""; }
int whisper_full_get_token_data(void) { return 0; }
unsigned long ggml_type_size(int type) { (void)type; return 4; }
long ggml_blck_size(int type) { (void)type; return 1; }
