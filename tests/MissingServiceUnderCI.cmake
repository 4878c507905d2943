# A test whose private session bus cannot start (no dbus-daemon on the PATH) is skipped on a developer's
# machine and fails when CI is set, naming what is missing.
#   cmake -DPROGRAM=<a test program> -DFILTER=<tests that need the bus> -P MissingServiceUnderCI.cmake
function(run_without_dbus result output)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=CI ${ARGN} PATH=/nonexistent
        "${PROGRAM}" "--gtest_filter=${FILTER}"
        OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
    set(${result} "${status}" PARENT_SCOPE)
    set(${output} "${out}" PARENT_SCOPE)
endfunction()

set(reason "No private D-Bus session could start: dbus-daemon is not installed")

run_without_dbus(status out)
if(NOT status EQUAL 0 OR NOT out MATCHES "\\[  SKIPPED \\]" OR NOT out MATCHES "${reason}")
    message(FATAL_ERROR "Without CI the tests should be skipped with the reason (exit ${status}):\n${out}")
endif()

run_without_dbus(status out CI=true)
if(status EQUAL 0 OR NOT out MATCHES "\\[  FAILED  \\]" OR NOT out MATCHES "${reason}" OR out MATCHES "SKIPPED")
    message(FATAL_ERROR "With CI set the tests should fail and name what is missing (exit ${status}):\n${out}")
endif()
