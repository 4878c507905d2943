/* Opens a folder's Whisper libraries the way the program does (the library, then ggml's processor
 * code from the same folder) and decodes a second of a tone with a model; prints the processor code
 * ggml chose and the text. A plain C program built without sanitizers, so that it also runs under an
 * emulated older processor, where an instrumented program cannot.
 *   whisper_baseline_probe <libwhisper path> <model file> */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <libgen.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <whisper.h>

#define RESOLVE(name) __typeof__(&name) name##_ = (__typeof__(&name))dlsym(library, #name)

static void quiet(enum ggml_log_level level, const char* text, void* data)
{
    (void)level;
    (void)text;
    (void)data;
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 64;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printf("error: %s\n", dlerror());
        return 1;
    }
    RESOLVE(whisper_log_set);
    RESOLVE(ggml_backend_load_all_from_path);
    RESOLVE(ggml_backend_reg_by_name);
    RESOLVE(whisper_context_default_params_by_ref);
    RESOLVE(whisper_init_from_file_with_params);
    RESOLVE(whisper_full_default_params_by_ref);
    RESOLVE(whisper_full);
    RESOLVE(whisper_full_n_segments);
    RESOLVE(whisper_full_get_segment_text);
    if (!whisper_log_set_ || !ggml_backend_load_all_from_path_ || !ggml_backend_reg_by_name_
        || !whisper_context_default_params_by_ref_ || !whisper_init_from_file_with_params_
        || !whisper_full_default_params_by_ref_ || !whisper_full_ || !whisper_full_n_segments_
        || !whisper_full_get_segment_text_) {
        printf("error: a function is missing\n");
        return 1;
    }
    whisper_log_set_(quiet, NULL);
    char folder[4096];
    snprintf(folder, sizeof folder, "%s", argv[1]);
    ggml_backend_load_all_from_path_(dirname(folder));
    ggml_backend_reg_t processor = ggml_backend_reg_by_name_("CPU");
    Dl_info where;
    if (!processor || !dladdr(processor, &where) || !where.dli_fname) {
        printf("error: no processor code\n");
        return 1;
    }
    char file[4096];
    snprintf(file, sizeof file, "%s", where.dli_fname);
    printf("processor: %s\n", basename(file));

    struct whisper_context* context
        = whisper_init_from_file_with_params_(argv[2], *whisper_context_default_params_by_ref_());
    if (!context) {
        printf("error: the model did not load\n");
        return 1;
    }
    struct whisper_full_params params = *whisper_full_default_params_by_ref_(WHISPER_SAMPLING_GREEDY);
    params.language = "en";
    params.print_progress = false;
    params.print_timestamps = false;
    static float tone[16000];
    for (int i = 0; i < 16000; ++i)
        tone[i] = (float)(0.2 * sin(2.0 * M_PI * 220.0 * i / 16000.0));
    if (whisper_full_(context, params, tone, 16000) != 0) {
        printf("error: the decode failed\n");
        return 1;
    }
    printf("text:");
    for (int i = 0; i < whisper_full_n_segments_(context); ++i)
        printf("%s", whisper_full_get_segment_text_(context, i));
    printf("\n");
    return 0;
}
