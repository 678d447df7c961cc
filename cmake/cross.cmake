# Shared by the cross toolchain files: Debian's cross compiler for
# `sinkos_triplet`, run under qemu-user as `qemu-${sinkos_qemu}`.
#
# Multiarch (the default): libraries and pkg-config files from the Debian
# architecture's multiarch folder (`sinkos_multiarch`). qemu takes the
# loader and the C and C++ libraries from one place, the cross toolchain's
# /usr/<triplet>/lib: QEMU_LD_PREFIX (-L) alone finds the loader there but
# libc.so.6 in the multiarch folder, another build of it.
#
# With `sinkos_sysroot` set: the libraries' Debian packages unpacked into that
# folder (scripts/cross does it) and everything linked statically against the
# cross toolchain's own C library, for an architecture whose multiarch C
# library cannot be installed beside this machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${sinkos_processor})
set(CMAKE_C_COMPILER ${sinkos_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${sinkos_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${sinkos_multiarch})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_PATH} "")

if(DEFINED sinkos_sysroot)
    set(CMAKE_FIND_ROOT_PATH ${sinkos_sysroot})
    set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
    set(ENV{PKG_CONFIG_LIBDIR}
        ${sinkos_sysroot}/usr/lib/${sinkos_multiarch}/pkgconfig:${sinkos_sysroot}/usr/share/pkgconfig)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} ${sinkos_sysroot})
    set(CMAKE_CXX_FLAGS_INIT "-isystem ${sinkos_sysroot}/usr/include/${sinkos_multiarch}")
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -L${sinkos_sysroot}/usr/lib/${sinkos_multiarch}")
    # What the static libraries need after them (pkg-config names only the
    # libraries themselves).
    set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-lgmp -lz -lm")
    set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${sinkos_qemu})
else()
    set(ENV{PKG_CONFIG_LIBDIR}
        /usr/lib/${sinkos_multiarch}/pkgconfig:/usr/share/pkgconfig)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        qemu-${sinkos_qemu};-L;/usr/${sinkos_triplet};-E;LD_LIBRARY_PATH=/usr/${sinkos_triplet}/lib)
endif()
