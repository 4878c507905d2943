# The installed program finds its engine folder from its own folder, also when the library and program
# folders are given as absolute paths, as some packagers configure them. Configures the project into a
# scratch folder with such paths and follows the generated relative path from the program's folder.
#   cmake -DSOURCE=<source folder> -DSCRATCH=<scratch folder> -P InstallLayoutFindsEngineFolder.cmake
file(REMOVE_RECURSE "${SCRATCH}")
set(prefix "${SCRATCH}/pré fix")
# Configuring is slow: one case, the library folder given absolute.
set(cases "${SCRATCH}/elsewhere/lib64|bin|${SCRATCH}/elsewhere/lib64/sayloren")
set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 libdir)
    list(GET fields 1 bindir)
    list(GET fields 2 expected)
    set(build "${SCRATCH}/build")
    file(REMOVE_RECURSE "${build}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${build}" -G Ninja
        -DSAYLOREN_BUILD_TESTS=OFF -DSAYLOREN_BUILD_BENCHMARKS=OFF "-DCMAKE_INSTALL_PREFIX=${prefix}"
        "-DCMAKE_INSTALL_LIBDIR=${libdir}" "-DCMAKE_INSTALL_BINDIR=${bindir}"
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "configuring with ${libdir} and ${bindir} failed:\n${output}")
    endif()
    file(STRINGS "${build}/src/generated/EngineFilesLocations.h" line ENCODING UTF-8 REGEX "SAYLOREN_ENGINE_FOLDER_FROM_PROGRAM")
    string(REGEX REPLACE ".*\"(.*)\".*" "\\1" relative "${line}")
    if(IS_ABSOLUTE "${bindir}")
        set(program "${bindir}")
    else()
        set(program "${prefix}/${bindir}")
    endif()
    get_filename_component(found "${program}/${relative}" ABSOLUTE)
    if(NOT found STREQUAL expected)
        string(APPEND failures "\n  ${libdir}, ${bindir}: looks in ${found}, installs in ${expected}")
    endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
if(failures)
    message(FATAL_ERROR "The installed program looks for its engine files elsewhere:${failures}")
endif()
