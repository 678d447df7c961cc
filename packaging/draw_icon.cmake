# The icon from the program's own snapshot of 0 to 360 degrees, at the
# default adapter, run where the build keeps the driver files.
set(ENV{SINKOS_DISPLAY} none)
set(ENV{SINKOS_ADAPTER} "")
set(ENV{SINKOS_SNAPSHOT} "${SNAPSHOT}")
file(WRITE "${SNAPSHOT}.reply" "0 360\n")
execute_process(COMMAND "${PROGRAM}" INPUT_FILE "${SNAPSHOT}.reply" OUTPUT_QUIET
    WORKING_DIRECTORY "${DIRECTORY}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "sinkos did not draw the icon's picture (status ${status})")
endif()
execute_process(COMMAND "${ICON_TOOL}" "${SNAPSHOT}" "${SIDE}" "${ICON}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the icon was not made")
endif()
