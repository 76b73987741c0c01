# Cross build for 64-bit Arm Linux with Debian's cross compiler, against Debian's arm64
# packages unpacked by `tools/install-deps arm64`; tests run under qemu-user.
# The folder of arm64 libraries: MOON_ARM64_SYSROOT (cache or environment), by default
# build/arm64-sysroot in the source tree.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT MOON_ARM64_SYSROOT)
  if(DEFINED ENV{MOON_ARM64_SYSROOT})
    set(MOON_ARM64_SYSROOT $ENV{MOON_ARM64_SYSROOT})
  else()
    get_filename_component(MOON_ARM64_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/arm64-sysroot ABSOLUTE)
  endif()
endif()
if(NOT EXISTS ${MOON_ARM64_SYSROOT}/.packages)
  message(FATAL_ERROR "No arm64 libraries in ${MOON_ARM64_SYSROOT}: run `tools/install-deps arm64`")
endif()
# try_compile projects read this file again; they need the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MOON_ARM64_SYSROOT)

# The compiler's own C library and C++ headers stay where the cross packages put them; every
# other header and library comes from the folder.
set(CMAKE_SYSROOT ${MOON_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${MOON_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)   # protoc, nginx, astcenc... are native peers
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR} "${MOON_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${MOON_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${MOON_ARM64_SYSROOT})
# ctest runs every test program through qemu-user: build/arm64/qemu/run, written by the
# top-level CMakeLists.txt, calls tools/run-arm64 with this folder and the preload built from
# tools/qemu_mremap.c (see there). Tests that start a built program themselves use it too.
set(MOON_QEMU_RUNNER ${CMAKE_CURRENT_LIST_DIR}/../tools/run-arm64)
set(MOON_QEMU_PRELOAD_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../tools/qemu_mremap.c)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/qemu/run)
