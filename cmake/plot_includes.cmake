# cmake -DDIRECTORY=<plot folder> -P plot_includes.cmake
#
# Fails when a file under DIRECTORY includes anything but the two headers the
# program runs on (platform/runtime/runtime.h, platform/graph/graph.h), its
# own headers by their path from the tree's root ("plot/state.h"), and of
# the standard library's headers <cstdint> alone, for the integer types.
# Every other header, a system one (<unistd.h>), another of the platform's or
# a standard one (<vector>, <cstdio>), would let the program reach past its
# two contracts: allocate, or do I/O of its own.

if(NOT DIRECTORY)
    message(FATAL_ERROR "plot_includes.cmake: set DIRECTORY")
endif()

file(GLOB_RECURSE files ${DIRECTORY}/*.cpp ${DIRECTORY}/*.h)
set(allowed_quoted "^\"(platform/runtime/runtime\\.h|platform/graph/graph\\.h|plot/[A-Za-z0-9_]+\\.h)\"")
set(allowed_standard "^<cstdint>")
set(problems "")
foreach(file IN LISTS files)
    file(RELATIVE_PATH shown ${DIRECTORY}/.. ${file})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" target "${line}")
        set(header "")
        foreach(allowed IN ITEMS "${allowed_quoted}" "${allowed_standard}")
            if(target MATCHES "${allowed}")
                set(header "${CMAKE_MATCH_0}")
            endif()
        endforeach()
        if(header)
            string(LENGTH "${header}" length)
            string(SUBSTRING "${target}" ${length} -1 rest)
            # Only blanks or a line comment may follow.
            if(rest MATCHES "^[ \t]*(//.*)?$")
                continue()
            endif()
        endif()
        string(STRIP "${line}" line)
        string(APPEND problems "\n  ${shown}: ${line}")
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "plot/ includes what it must not (only platform/runtime/runtime.h, "
                        "platform/graph/graph.h, plot/'s own headers and <cstdint>):"
                        "${problems}")
endif()
