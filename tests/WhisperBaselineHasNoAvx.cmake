# The Whisper libraries every x86-64 loads, and the baseline processor variant ggml falls back to,
# hold no AVX instruction: on a processor without AVX one would end the program with an illegal
# instruction. Disassembles each and looks for the AVX registers.
#   cmake -DFOLDER=<whisper engine folder> -P WhisperBaselineHasNoAvx.cmake
set(failures "")
foreach(file libwhisper.so.1 libggml.so.0 libggml-base.so.0 libggml-cpu-x64.so)
    execute_process(COMMAND objdump -d --no-show-raw-insn "${FOLDER}/${file}"
        OUTPUT_VARIABLE code ERROR_VARIABLE error RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        string(APPEND failures "\n  ${file}: objdump failed: ${error}")
        continue()
    endif()
    string(REGEX MATCHALL "[^\n]*%[yz]mm[0-9]+[^\n]*" avx "${code}")
    list(LENGTH avx count)
    if(count GREATER 0)
        list(GET avx 0 first)
        string(APPEND failures "\n  ${file}: ${count} instructions use AVX registers, e.g. ${first}")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "The baseline Whisper libraries need AVX:${failures}")
endif()
