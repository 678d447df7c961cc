# The adapter families, in the order of their driver numbers (1 to 6), each
# with its one mode: "NAME WIDTH HEIGHT COLOURS". The one place they are
# named: the graph wing's table of families (platform/graph/families.h.in),
# the driver files the build copies, embeds and installs, and the page's list
# of valid values are made from it. A new family is one row here and its
# driver file in drivers/.
set(SINKOS_ADAPTERS
    "CGA 640 200 2"
    "EGAVGA 640 480 16"
    "IBM8514 1024 768 256"
    "HERC 720 348 2"
    "ATT 640 400 2"
    "PC3270 720 350 2")

# SINKOS_ADAPTER_NAMES: the names alone; SINKOS_DRIVER_FILES: NAME.DRV for
# each; SINKOS_FAMILY_ROWS: the C++ table's rows.
set(SINKOS_ADAPTER_NAMES)
set(SINKOS_DRIVER_FILES)
set(SINKOS_FAMILY_ROWS)
foreach(row IN LISTS SINKOS_ADAPTERS)
    if(NOT row MATCHES "^([A-Z0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)$")
        message(FATAL_ERROR "cmake/adapters.cmake: \"${row}\" is not \"NAME WIDTH HEIGHT COLOURS\"")
    endif()
    list(APPEND SINKOS_ADAPTER_NAMES ${CMAKE_MATCH_1})
    list(APPEND SINKOS_DRIVER_FILES ${CMAKE_MATCH_1}.DRV)
    string(APPEND SINKOS_FAMILY_ROWS
        "    {\"${CMAKE_MATCH_1}\", ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}},\n")
endforeach()
