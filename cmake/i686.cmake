# 32-bit x86, with the i386 multiarch libraries (scripts/cross installs both).
set(sinkos_triplet i686-linux-gnu)
set(sinkos_multiarch i386-linux-gnu)
set(sinkos_processor i686)
set(sinkos_qemu i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
