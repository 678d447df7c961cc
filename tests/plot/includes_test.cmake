# cmake -DCHECK=<cmake/plot_includes.cmake> -DWORK=<scratch folder> -P includes_test.cmake
#
# The build's include check on a scratch plot/ folder: one file per case, the
# case's line after an include the program really has.

set(cases
    # expected  the line
    pass [=[#include "platform/runtime/runtime.h"]=]
    pass [=[#include "platform/graph/graph.h"  // Line, PutPixel.]=]
    pass [=[#include <cstdint>]=]
    fail [=[#include "platform/runtime/io.h"]=]  # a platform header beside the contracts
    fail [=[#include "platform/graph/display.h"]=]
    fail [=[#include "platform/terminal/picture.h"]=]  # another wing altogether
    fail [=[#include <unistd.h>]=]  # the system behind the run time's back
    fail [=[#include <sys/stat.h>]=]
    fail [=[#include <vector>]=]  # standard headers too: it would allocate
    fail [=[#include <cstdio>]=]  # or write behind the console's back
    fail [=[#include <cstdint.h>]=]
    fail [=[  #  include "platform/runtime/tty.h"]=]  # blanks around the hash
    fail [=[#include "plot/../platform/runtime/io.h"]=]  # through plot's own folder
    fail [=[#include "state.h"]=]  # plot's headers only by their path from the root
    fail [=[#include "platform/runtime/runtime.h.orig"]=]
    fail [=[#include "platform/runtime/runtime.h" "platform/runtime/io.h"]=]
    fail [=[#include PLATFORM_HEADER]=])

list(LENGTH cases count)
math(EXPR last "${count} - 1")
set(failures "")
foreach(index RANGE 0 ${last} 2)
    math(EXPR line_index "${index} + 1")
    list(GET cases ${index} expected)
    list(GET cases ${line_index} line)
    set(folder ${WORK}/case${index}/plot)
    file(REMOVE_RECURSE ${WORK}/case${index})
    file(WRITE ${folder}/curves.cpp "#include \"plot/state.h\"\n${line}\n\nvoid Draw() {}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DDIRECTORY=${folder} -P ${CHECK}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expected STREQUAL "pass" AND NOT result EQUAL 0)
        string(APPEND failures "\n  rejected: ${line}\n${output}")
    elseif(expected STREQUAL "fail" AND result EQUAL 0)
        string(APPEND failures "\n  let through: ${line}")
    elseif(expected STREQUAL "fail")
        # The report names the file and the include, and nothing that was allowed.
        string(STRIP "${line}" shown)
        string(FIND "${output}" "plot/curves.cpp: ${shown}" at)
        string(FIND "${output}" "plot/state.h" allowed_at)
        if(at EQUAL -1 OR NOT allowed_at EQUAL -1)
            string(APPEND failures "\n  reported wrongly: ${line}\n${output}")
        endif()
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})

if(failures)
    message(FATAL_ERROR "plot/'s include check:${failures}")
endif()
