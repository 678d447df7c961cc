# 32-bit Arm with hardware floating point (Raspberry Pi OS 32-bit), with the
# armhf multiarch libraries (scripts/cross installs both).
set(sinkos_triplet arm-linux-gnueabihf)
set(sinkos_multiarch arm-linux-gnueabihf)
set(sinkos_processor arm)
set(sinkos_qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
