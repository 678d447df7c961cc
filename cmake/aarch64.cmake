# 64-bit Arm, with the arm64 multiarch libraries (scripts/cross installs both).
set(sinkos_triplet aarch64-linux-gnu)
set(sinkos_multiarch aarch64-linux-gnu)
set(sinkos_processor aarch64)
set(sinkos_qemu aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
