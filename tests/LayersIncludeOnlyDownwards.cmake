# Builds each probe of a layer's include folder: the one on the layer below must fail because the
# header is not found, the one on the layer itself must compile.
#   cmake -DBUILD=<build folder> -DPROBES=<header|probe below|probe on the layer;...> -P LayersIncludeOnlyDownwards.cmake
set(failures "")
foreach(probe IN LISTS PROBES)
    string(REPLACE "|" ";" fields "${probe}")
    list(GET fields 0 header)
    list(GET fields 1 upward)
    list(GET fields 2 level)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" --target ${upward}
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    # Clang's words, then GCC's.
    string(FIND "${output}" "'${header}' file not found" missing)
    if(missing EQUAL -1)
        string(FIND "${output}" "${header}: No such file" missing)
    endif()
    if(status EQUAL 0)
        string(APPEND failures "\n  ${upward} built: its include of ${header} points upwards")
    elseif(missing EQUAL -1)
        string(APPEND failures "\n  ${upward} failed, but not for want of ${header}:\n${output}")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" --target ${level}
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        string(APPEND failures "\n  ${level} failed to include ${header} from its own layer:\n${output}")
    endif()
endforeach()
if(NOT PROBES)
    set(failures "\n  no probe was given")
endif()
if(failures)
    message(FATAL_ERROR "The layers' include folders do not hold:${failures}")
endif()
