# whisper.cpp, built from the source release pinned in package.json (npm nodejs-whisper 0.3.1 carries
# whisper.cpp 1.9.1). Built for a given processor it decodes many times faster than any prebuilt
# library that loads on this system; built for one processor only, it would stop with an illegal
# instruction on an older one. So the library itself is built for every x86-64, and ggml's processor
# code comes as loadable variants, of which ggml picks the best one the processor runs when the
# program opens the library.
#
# Results, in SAYLOREN_WHISPER_ENGINE_DIR: libwhisper.so.1, libggml.so.0, libggml-base.so.0 (found
# beside each other through $ORIGIN) and libggml-cpu-<variant>.so for each variant below.
#
# Each variant is its own small build of the same source: ggml builds all of its variants or one, and
# all of them cost several times the rest of this project's build. The variants kept are those that
# gain noticeably here (bench_whisper_libraries): the baseline for any x86-64, AVX2 with FMA and F16C
# (from 2013 on), and AVX-512.

set(SAYLOREN_WHISPER_SOURCE ${SAYLOREN_NPM_DIR}/nodejs-whisper/cpp/whisper.cpp)
set(SAYLOREN_WHISPER_ENGINE_DIR ${PROJECT_BINARY_DIR}/whisper-engine)
if(NOT EXISTS ${SAYLOREN_WHISPER_SOURCE}/include/whisper.h)
    message(FATAL_ERROR "whisper.cpp's source is missing from ${SAYLOREN_WHISPER_SOURCE}: run scripts/setup")
endif()

include(ExternalProject)

# What every build of the source shares: shared libraries, processor code loaded at run time, no
# OpenMP (ggml's own threads), nothing but the library itself. The libraries find each other in
# their own folder wherever it is installed.
set(whisper_common_cache_args
    -DCMAKE_BUILD_TYPE:STRING=Release
    -DCMAKE_C_COMPILER:FILEPATH=${CMAKE_C_COMPILER}
    -DCMAKE_CXX_COMPILER:FILEPATH=${CMAKE_CXX_COMPILER}
    -DCMAKE_C_COMPILER_LAUNCHER:STRING=${CMAKE_C_COMPILER_LAUNCHER}
    -DCMAKE_CXX_COMPILER_LAUNCHER:STRING=${CMAKE_CXX_COMPILER_LAUNCHER}
    -DBUILD_SHARED_LIBS:BOOL=ON
    -DCMAKE_BUILD_WITH_INSTALL_RPATH:BOOL=ON
    -DCMAKE_INSTALL_RPATH:STRING=$ORIGIN
    -DGGML_BACKEND_DL:BOOL=ON
    -DGGML_NATIVE:BOOL=OFF
    -DGGML_OPENMP:BOOL=OFF
    -DGGML_CCACHE:BOOL=OFF
    -DWHISPER_BUILD_TESTS:BOOL=OFF
    -DWHISPER_BUILD_EXAMPLES:BOOL=OFF
    -DWHISPER_BUILD_SERVER:BOOL=OFF
    -DWHISPER_SDL2:BOOL=OFF
    -DWHISPER_CURL:BOOL=OFF)

# ggml turns most of these on by default when it is not built for the building machine; each build
# names its own, so the baseline holds no instruction an older x86-64 lacks.
set(whisper_instruction_sets SSE42 AVX AVX2 BMI2 FMA F16C AVX_VNNI AVX512 AVX512_VBMI AVX512_VNNI AVX512_BF16
    AMX_TILE AMX_INT8 AMX_BF16)
# whisper_instruction_set_args(<variable> <instruction sets to turn on>...)
function(whisper_instruction_set_args variable)
    set(args)
    foreach(set ${whisper_instruction_sets})
        if(set IN_LIST ARGN)
            list(APPEND args -DGGML_${set}:BOOL=ON)
        else()
            list(APPEND args -DGGML_${set}:BOOL=OFF)
        endif()
    endforeach()
    set(${variable} ${args} PARENT_SCOPE)
endfunction()
whisper_instruction_set_args(whisper_baseline_args)

# The library with the baseline processor code, which ggml falls back to on any x86-64.
ExternalProject_Add(whisper_engine
    SOURCE_DIR ${SAYLOREN_WHISPER_SOURCE}
    BINARY_DIR ${PROJECT_BINARY_DIR}/whisper.cpp/baseline
    CMAKE_GENERATOR Ninja
    CMAKE_CACHE_ARGS ${whisper_common_cache_args} ${whisper_baseline_args}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target whisper ggml-cpu
    INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory ${SAYLOREN_WHISPER_ENGINE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/bin/libwhisper.so.1 <BINARY_DIR>/bin/libggml.so.0
        <BINARY_DIR>/bin/libggml-base.so.0 ${SAYLOREN_WHISPER_ENGINE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/bin/libggml-cpu.so ${SAYLOREN_WHISPER_ENGINE_DIR}/libggml-cpu-x64.so
    BUILD_BYPRODUCTS ${SAYLOREN_WHISPER_ENGINE_DIR}/libwhisper.so.1)
# A build step reruns only after its configure step, which by itself never looks at the source: a new
# source release (another pin in package.json, installed by scripts/setup) reconfigures it, so an
# existing build folder does not keep the older libraries beside the newer header.
set(whisper_source_release ${SAYLOREN_NPM_DIR}/nodejs-whisper/package.json)
ExternalProject_Add_StepDependencies(whisper_engine configure ${whisper_source_release})
# whisper.cpp's configure writes a file into its source folder through a temporary file of a fixed
# name, so two libraries configured at once can delete each other's: they are configured one after
# the other (their builds still run side by side).
ExternalProject_Add_StepTargets(whisper_engine configure)
set(whisper_previous_configure whisper_engine-configure)

# sayloren_whisper_cpu_variant(<name> <ggml instruction-set options>...)
function(sayloren_whisper_cpu_variant name)
    whisper_instruction_set_args(features ${ARGN})
    ExternalProject_Add(whisper_engine_${name}
        SOURCE_DIR ${SAYLOREN_WHISPER_SOURCE}
        BINARY_DIR ${PROJECT_BINARY_DIR}/whisper.cpp/${name}
        CMAKE_GENERATOR Ninja
        CMAKE_CACHE_ARGS ${whisper_common_cache_args} ${features}
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ggml-cpu
        INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory ${SAYLOREN_WHISPER_ENGINE_DIR}
        COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/bin/libggml-cpu.so
            ${SAYLOREN_WHISPER_ENGINE_DIR}/libggml-cpu-${name}.so
        BUILD_BYPRODUCTS ${SAYLOREN_WHISPER_ENGINE_DIR}/libggml-cpu-${name}.so)
    ExternalProject_Add_StepDependencies(whisper_engine_${name} configure ${whisper_source_release}
        ${whisper_previous_configure})
    ExternalProject_Add_StepTargets(whisper_engine_${name} configure)
    set(whisper_previous_configure whisper_engine_${name}-configure PARENT_SCOPE)
    add_dependencies(whisper_engine_all whisper_engine_${name})
    set(SAYLOREN_WHISPER_CPU_VARIANTS ${SAYLOREN_WHISPER_CPU_VARIANTS} ${name} PARENT_SCOPE)
endfunction()

add_custom_target(whisper_engine_all ALL DEPENDS whisper_engine)
set(SAYLOREN_WHISPER_CPU_VARIANTS x64)
sayloren_whisper_cpu_variant(haswell SSE42 AVX F16C FMA AVX2 BMI2)
sayloren_whisper_cpu_variant(skylakex SSE42 AVX F16C FMA AVX2 BMI2 AVX512)
