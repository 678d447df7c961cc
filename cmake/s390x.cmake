# 64-bit IBM Z, big-endian: linked statically against the cross toolchain's C
# library and the libraries' packages unpacked by scripts/cross into
# build/sysroot-s390x, as this machine's mirror has no libc6:s390x at its
# own libc6's revision.
set(sinkos_triplet s390x-linux-gnu)
set(sinkos_multiarch s390x-linux-gnu)
set(sinkos_processor s390x)
set(sinkos_qemu s390x)
set(sinkos_sysroot ${CMAKE_CURRENT_LIST_DIR}/../build/sysroot-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
