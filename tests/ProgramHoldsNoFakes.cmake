# Fails when the shipped program holds test-only code. It looks for these kinds of names:
#   - every class of tests/support/fakes/ (named after its file), which covers the test doubles and the
#     test-only variants of program classes kept there;
#   - Fake<Name>: a fake of any kind;
#   - Recording<Type>, where <Type> names a header of src/: a recording double of a program type, such
#     as RecordingUrlOpener (the program's own Recording... names, RecordingState and the like, name
#     no header);
#   - <name>ForTesting, <name>ForTest, <name>ForTests: a member that only tests call;
#   - reset<Shared|Standard|Default|Instance|Singleton...>: a member that drops a shared instance so
#     that the next use builds another, which only a test run wants;
# and for this kind of code:
#   - a registration of a shared instance (<Class>::setShared, setStandard or setSharedMaker, defined
#     in a source file of src/) that no other code of src/ calls: a seam only tests use, where the
#     composition root should register the program's own instance.
# It searches the program's defined symbols (nm, then grep) and, for what leaves no symbol behind (a
# field of a struct, an inline class nothing in the program makes), the code of src/ outside comments.
# The same search must find fakes in a test program (CONTROL) and in the fakes' own sources, and every
# kind in a planted file (PLANTED: code of each kind that no build compiles), so that a broken symbol
# listing or pattern cannot pass for a clean program.
#   cmake -DPROGRAM=<sayloren> -DCONTROL=<a test program> -DFAKES_DIR=<tests/support/fakes>
#         -DSOURCE_DIR=<src> -DPLANTED=<a file of planted test-only code> -P ProgramHoldsNoFakes.cmake
cmake_minimum_required(VERSION 3.25)
find_program(NM nm REQUIRED)
# grep tries the long pattern on hundreds of thousands of symbols in a fraction of CMake's time.
find_program(GREP grep REQUIRED)

file(GLOB fake_headers "${FAKES_DIR}/*.h")
set(names "Fake[A-Z][A-Za-z0-9_]*" "[A-Za-z0-9_]+For(Testing|Tests?)"
    "reset(Shared|Standard|Default|Instance|Singleton)[A-Za-z0-9_]*")
set(fake_header_names "")
foreach(header ${fake_headers})
    get_filename_component(name "${header}" NAME_WE)
    list(APPEND names "${name}")
    list(APPEND fake_header_names "${name}")
endforeach()
list(JOIN fake_header_names "|" fake_header_names)
file(GLOB_RECURSE program_headers "${SOURCE_DIR}/*.h")
set(types "")
foreach(header ${program_headers})
    get_filename_component(name "${header}" NAME_WE)
    list(APPEND types "${name}")
endforeach()
list(REMOVE_DUPLICATES types)
if(types STREQUAL "")
    message(FATAL_ERROR "No header found under ${SOURCE_DIR}; the check itself is broken.")
endif()
list(JOIN types "|" type_alternatives)
list(JOIN names "|" alternatives)
# Both an extended regular expression for grep and a CMake one.
set(pattern "(^|[^A-Za-z0-9_])(${alternatives}|Recording(${type_alternatives}))([^A-Za-z0-9_]|$)")

# The lines of grep's `output` as a list; fails on an error of any command of the pipe (grep's 1
# only says that nothing matched).
function(matching_lines output statuses errors result)
    list(GET statuses -1 grep_status)
    list(REMOVE_AT statuses -1)
    foreach(status IN LISTS statuses)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "The search failed (${status}): ${errors}")
        endif()
    endforeach()
    if(NOT grep_status EQUAL 0 AND NOT grep_status EQUAL 1)
        message(FATAL_ERROR "grep failed (${grep_status}): ${errors}")
    endif()
    string(REPLACE ";" "," output "${output}")
    string(REPLACE "\n" ";" lines "${output}")
    list(FILTER lines EXCLUDE REGEX "^$")
    set(${result} "${lines}" PARENT_SCOPE)
endfunction()

# The symbols of `binary` that name one of them.
function(fake_symbols binary result)
    # A binary without symbols (stripped) would pass for a clean one.
    execute_process(COMMAND "${NM}" --defined-only "${binary}" COMMAND "${GREP}" -c ""
        OUTPUT_VARIABLE count ERROR_VARIABLE errors RESULTS_VARIABLE statuses)
    string(STRIP "${count}" count)
    if(NOT statuses STREQUAL "0;0" OR NOT count GREATER 0)
        message(FATAL_ERROR "nm could not list the symbols of ${binary}: ${errors}")
    endif()
    execute_process(COMMAND "${NM}" -C --defined-only "${binary}" COMMAND "${GREP}" -E "${pattern}"
        OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULTS_VARIABLE statuses)
    matching_lines("${output}" "${statuses}" "${errors}" lines)
    # The sanitizer runtime, linked statically by Clang, has a FakeStack of its own.
    list(FILTER lines EXCLUDE REGEX " __(asan|lsan|ubsan|sanitizer|interception)[_:]")
    set(${result} "${lines}" PARENT_SCOPE)
endfunction()

# Splits a line of `grep -H` into the file and the code after it.
function(split_grep_line line source_var code_var)
    string(FIND "${line}" ":" colon)
    string(SUBSTRING "${line}" 0 ${colon} source)
    math(EXPR start "${colon} + 1")
    string(SUBSTRING "${line}" ${start} -1 code)
    set(${source_var} "${source}" PARENT_SCOPE)
    set(${code_var} "${code}" PARENT_SCOPE)
endfunction()

# Each source file of `folder` whose code (not its comments) names one of them, with the name.
function(fake_sources folder result)
    execute_process(COMMAND "${GREP}" -r -H -E --include=*.h --include=*.cpp --include=*.in "${pattern}" "${folder}"
        OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULTS_VARIABLE statuses)
    matching_lines("${output}" "${statuses}" "${errors}" lines)
    set(found "")
    foreach(line IN LISTS lines)
        split_grep_line("${line}" source code)
        string(REGEX REPLACE "//.*" "" code "${code}")
        if(code MATCHES "${pattern}")
            list(APPEND found "${source}: ${CMAKE_MATCH_2}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES found)
    set(${result} "${found}" PARENT_SCOPE)
endfunction()

# Each registration of a shared instance defined in `folder` (a source file or a folder) that no other
# line of code under `callers` makes, as "<file>: <Class>::<member>".
function(unmade_registrations folder callers result)
    set(definition "^[A-Za-z].*[^A-Za-z0-9_:]([A-Za-z0-9_]+)::(setShared|setStandard|setSharedMaker)\\(")
    execute_process(COMMAND "${GREP}" -r -H -E --include=*.cpp --include=*.in "${definition}" "${folder}"
        OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULTS_VARIABLE statuses)
    matching_lines("${output}" "${statuses}" "${errors}" lines)
    set(found "")
    foreach(line IN LISTS lines)
        split_grep_line("${line}" source code)
        if(NOT code MATCHES "${definition}")
            continue()
        endif()
        set(registration "${CMAKE_MATCH_1}::${CMAKE_MATCH_2}")
        # A call is the qualified name anywhere but at the start of a definition.
        execute_process(COMMAND "${GREP}" -r -h -E --include=*.h --include=*.cpp --include=*.in
            "(^|[^A-Za-z0-9_:])${registration}\\(" ${callers}
            OUTPUT_VARIABLE calls ERROR_VARIABLE errors RESULTS_VARIABLE statuses)
        matching_lines("${calls}" "${statuses}" "${errors}" call_lines)
        list(FILTER call_lines EXCLUDE REGEX "^[A-Za-z].*[^A-Za-z0-9_:]${registration}\\(")
        list(FILTER call_lines EXCLUDE REGEX "^[ \t]*//")
        if(call_lines STREQUAL "")
            list(APPEND found "${source}: ${registration}, which nothing in the program calls")
        endif()
    endforeach()
    set(${result} "${found}" PARENT_SCOPE)
endfunction()

fake_symbols("${CONTROL}" control_found)
if(control_found STREQUAL "")
    message(FATAL_ERROR "The search finds no fake in ${CONTROL}, which links them; the check itself is broken.")
endif()
fake_sources("${FAKES_DIR}" control_sources)
if(control_sources STREQUAL "")
    message(FATAL_ERROR "The search finds no fake in the sources of ${FAKES_DIR}; the check itself is broken.")
endif()

# Every kind must turn up in the planted file.
fake_sources("${PLANTED}" planted_found)
set(planted_kinds
    "class of the fakes' folder" "(^|[^A-Za-z0-9_])(${fake_header_names})$"
    "Fake<Name>" ": Fake[A-Z]"
    "Recording<Type>" ": Recording[A-Z]"
    "<name>ForTesting" "For(Testing|Tests?)$"
    "reset of a shared instance" ": reset[A-Z]")
while(planted_kinds)
    list(POP_FRONT planted_kinds kind kind_pattern)
    set(kind_found "${planted_found}")
    list(FILTER kind_found INCLUDE REGEX "${kind_pattern}")
    if(kind_found STREQUAL "")
        message(FATAL_ERROR "The search finds no ${kind} in ${PLANTED}; the check itself is broken.")
    endif()
endwhile()
unmade_registrations("${PLANTED}" "${PLANTED}" planted_registrations)
if(planted_registrations STREQUAL "")
    message(FATAL_ERROR "The search finds no unmade registration in ${PLANTED}; the check itself is broken.")
endif()

fake_symbols("${PROGRAM}" program_found)
fake_sources("${SOURCE_DIR}" sources_found)
unmade_registrations("${SOURCE_DIR}" "${SOURCE_DIR}" registrations_found)
if(NOT program_found STREQUAL "" OR NOT sources_found STREQUAL "" OR NOT registrations_found STREQUAL "")
    list(JOIN program_found "\n  " shown_symbols)
    list(JOIN sources_found "\n  " shown_sources)
    list(JOIN registrations_found "\n  " shown_registrations)
    message(FATAL_ERROR "The program ${PROGRAM} holds test-only code: names of fakes, Fake<Name>, "
        "Recording<Type>, <name>ForTesting or a reset of a shared instance, or a registration only tests make.\n"
        "Symbols:\n  ${shown_symbols}\nSources:\n  ${shown_sources}\nRegistrations:\n  ${shown_registrations}")
endif()
message(STATUS "No test-only code in ${PROGRAM} or ${SOURCE_DIR}: no names of fakes, Fake<Name>, "
    "Recording<Type>, <name>ForTesting or reset of a shared instance, and every registration is made")
