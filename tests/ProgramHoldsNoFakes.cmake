# Fails when the shipped program defines a symbol of a test fake. Every class of tests/support/fakes/
# (named after its file) and every Fake* name counts. The same search must find fakes in a test program
# (CONTROL), so that a broken symbol listing or pattern cannot pass for a clean program.
#   cmake -DPROGRAM=<sayloren> -DCONTROL=<a test program> -DFAKES_DIR=<tests/support/fakes> -P ProgramHoldsNoFakes.cmake
find_program(NM nm REQUIRED)

file(GLOB fake_headers "${FAKES_DIR}/*.h")
set(names "Fake[A-Z][A-Za-z0-9_]*")
foreach(header ${fake_headers})
    get_filename_component(name "${header}" NAME_WE)
    list(APPEND names "${name}")
endforeach()
list(JOIN names "|" alternatives)
set(pattern "(^|[^A-Za-z0-9_])(${alternatives})([^A-Za-z0-9_]|$)")

function(fake_symbols binary result)
    execute_process(COMMAND "${NM}" -C --defined-only "${binary}"
        OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR listing STREQUAL "")
        message(FATAL_ERROR "nm could not list the symbols of ${binary}: ${errors}")
    endif()
    string(REPLACE ";" "," listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(found "")
    foreach(line IN LISTS lines)
        # The sanitizer runtime, linked statically by Clang, has a FakeStack of its own.
        if(line MATCHES " __(asan|lsan|ubsan|sanitizer|interception)[_:]")
            continue()
        endif()
        if(line MATCHES "${pattern}")
            list(APPEND found "${line}")
        endif()
    endforeach()
    set(${result} "${found}" PARENT_SCOPE)
endfunction()

fake_symbols("${CONTROL}" control_found)
if(control_found STREQUAL "")
    message(FATAL_ERROR "The search finds no fake in ${CONTROL}, which links them; the check itself is broken.")
endif()

fake_symbols("${PROGRAM}" program_found)
if(NOT program_found STREQUAL "")
    list(JOIN program_found "\n  " shown)
    message(FATAL_ERROR "The program ${PROGRAM} holds test fakes:\n  ${shown}")
endif()
message(STATUS "No fake in ${PROGRAM}")
