# Fails when a layer can include upwards. First it reads the includes of every file of src/: the
# layers' include folders catch an upward include only in a file that its own layer compiles, so a
# header that only the layers above include, a path that climbs out of its folder ("../") and a Qt
# module named by its folder (<QtWidgets/QWidget>, which Qt's own include folder shows to every layer)
# would pass them. The same reading must find each such include in CONTROL, so that a broken pattern
# cannot pass for a clean tree. Then it builds each probe of a layer's include folder: the one on the
# layer below must fail because the header is not found, the one on the layer itself must compile.
#   cmake -DBUILD=<build folder> -DSOURCE=<src> -DCONTROL=<a tree of known faults> -DLAYERS=<core;...>
#         -DPROBES=<header|probe below|probe on the layer;...> -P LayersIncludeOnlyDownwards.cmake
cmake_minimum_required(VERSION 3.25)

# The Qt modules of the widgets, which only the ui links.
set(widget_modules QtWidgets QtSvg QtSvgWidgets)

# Each include under `root` that reaches above its file's layer, with the file and why.
function(upward_includes root result)
    set(found "")
    foreach(layer IN LISTS LAYERS)
        list(FIND LAYERS ${layer} level)
        file(GLOB_RECURSE files "${root}/${layer}/*.h" "${root}/${layer}/*.cpp" "${root}/${layer}/*.in")
        foreach(source IN LISTS files)
            file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
            file(RELATIVE_PATH shown "${root}" "${source}")
            foreach(line IN LISTS includes)
                if(NOT line MATCHES "[<\"]([^>\"]+)[>\"]")
                    continue()
                endif()
                set(path "${CMAKE_MATCH_1}")
                string(REGEX MATCH "^[^/]+" top "${path}")
                list(FIND LAYERS "${top}" top_level)
                if(path MATCHES "(^|/)\\.\\.(/|$)")
                    list(APPEND found "${shown} includes ${path}, a path out of its folder")
                elseif(top_level GREATER level)
                    list(APPEND found "${shown} includes ${path}, from a layer above its own")
                elseif(NOT layer STREQUAL "ui" AND top IN_LIST widget_modules)
                    list(APPEND found "${shown} includes ${path}: the widgets belong to the ui")
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(${result} "${found}" PARENT_SCOPE)
endfunction()

if(NOT LAYERS)
    message(FATAL_ERROR "No layer was given; the check itself is broken.")
endif()
# The control holds one fault of each kind, and includes that are allowed.
upward_includes("${CONTROL}" control_found)
set(control_expected "app/Drawing.h includes QtWidgets/QWidget: the widgets belong to the ui"
    "core/Upward.h includes services/settings/AppSettings.h, from a layer above its own"
    "platform/Climbing.h includes ../app/AppDelegate.h, a path out of its folder")
list(SORT control_found)
if(NOT control_found STREQUAL control_expected)
    list(JOIN control_found "\n  " shown)
    message(FATAL_ERROR "The reading of includes finds in ${CONTROL} not the faults it holds; the check itself is "
        "broken. It finds:\n  ${shown}")
endif()

upward_includes("${SOURCE}" source_found)
set(failures "")
foreach(found IN LISTS source_found)
    string(APPEND failures "\n  ${found}")
endforeach()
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
