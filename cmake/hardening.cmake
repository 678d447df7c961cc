# The hardening Debian 13 builds with by default, on top of what Debian 12's
# dpkg-buildflags gives a package build (stack protector, _FORTIFY_SOURCE,
# read-only relocations): immediate binding, stack clash protection and
# control-flow protection, in every native build. A flag the compiler does
# not take for its target (-fcf-protection is for x86 alone,
# -mbranch-protection for 64-bit Arm alone) is left out.
#
# Included by the top CMakeLists.txt for native and cross builds, never for
# the browser's.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# A flag the compiler only warns about (Clang: "argument unused during
# compilation") is one it does not take for this target.
block()
    set(CMAKE_REQUIRED_FLAGS -Werror)
    foreach(flag IN ITEMS -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
        string(MAKE_C_IDENTIFIER "SINKOS_HAS${flag}" known)
        check_cxx_compiler_flag(${flag} ${known})
        if(${known})
            add_compile_options(${flag})
        endif()
    endforeach()
endblock()

check_linker_flag(CXX "LINKER:-z,relro,-z,now" SINKOS_HAS_BIND_NOW)
if(SINKOS_HAS_BIND_NOW)
    add_link_options("LINKER:-z,relro,-z,now")
endif()

# The linker marks a binary for indirect branch tracking and the shadow stack
# only when every object in it is marked. Debian 12's C start files (Scrt1.o,
# crti.o, crtn.o, libc_nonshared.a) and libdeflate's archive are not, though
# the program's own code, libstdc++ and libgcc are built for both: the marking
# is asked for. Linux enforces no indirect branch tracking in user space; the
# shadow stack, which it can enforce, only needs calls and returns to pair,
# as they do in the unmarked code too.
# FIXME: libdeflate's code has no branch target markers: a kernel that one day
# enforces indirect branch tracking would stop its CPU dispatch.
if(SINKOS_HAS_fcf_protection)
    check_linker_flag(CXX "LINKER:-z,ibt,-z,shstk" SINKOS_HAS_CET_MARKING)
    if(SINKOS_HAS_CET_MARKING)
        add_link_options("LINKER:-z,ibt,-z,shstk")
    endif()
endif()

# sinkos_install_shipped(TARGET KIND DESTINATION): install(TARGETS TARGET
# KIND DESTINATION DESTINATION) and, when the install strips (cmake --install
# --strip, and CPack's package), the compilers' version notes (.comment) left
# out as Debian's packaging leaves them out; plain strip keeps them.
function(sinkos_install_shipped target kind destination)
    install(TARGETS ${target} ${kind} DESTINATION ${destination})
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()")
endfunction()
