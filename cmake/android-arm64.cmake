# Build for Android on 64-bit Arm (arm64-v8a) with the Android NDK's clang. See docs/ANDROID.md
# for what the app package needs and how the dependencies are built.
#
#   cmake -S . -B build/android --toolchain cmake/android-arm64.cmake -G Ninja \
#         -DMOON_ANDROID_NDK=/path/to/ndk -DMOON_ANDROID_DEPS=/path/to/arm64-v8a-prefix
#
# MOON_ANDROID_NDK        the NDK folder (default: $ANDROID_NDK_ROOT, then $ANDROID_NDK_HOME)
# MOON_ANDROID_DEPS       a prefix with include/ and lib/ of LuaJIT, OpenSSL, libcurl and the
#                         other libraries built for arm64-v8a (default: $MOON_ANDROID_DEPS)
# MOON_ANDROID_API        the minimum API level, 21 or later (default 21)
set(MOON_ANDROID_MIN_API 21)

if(NOT MOON_ANDROID_NDK)
  foreach(var ANDROID_NDK_ROOT ANDROID_NDK_HOME)
    if(DEFINED ENV{${var}} AND NOT "$ENV{${var}}" STREQUAL "")
      set(MOON_ANDROID_NDK "$ENV{${var}}")
      break()
    endif()
  endforeach()
endif()
if(NOT MOON_ANDROID_NDK)
  message(FATAL_ERROR "Android NDK not found: set ANDROID_NDK_ROOT or pass -DMOON_ANDROID_NDK=<ndk folder> "
                      "(an NDK r23 or later; see docs/ANDROID.md)")
endif()
set(_ndk_toolchain "${MOON_ANDROID_NDK}/build/cmake/android.toolchain.cmake")
if(NOT EXISTS "${_ndk_toolchain}")
  message(FATAL_ERROR "Android NDK not found in ${MOON_ANDROID_NDK}: there is no build/cmake/android.toolchain.cmake "
                      "(set ANDROID_NDK_ROOT or MOON_ANDROID_NDK to the NDK folder; see docs/ANDROID.md)")
endif()

if(NOT MOON_ANDROID_API)
  set(MOON_ANDROID_API ${MOON_ANDROID_MIN_API})
endif()
if(MOON_ANDROID_API LESS MOON_ANDROID_MIN_API)
  message(FATAL_ERROR "MOON_ANDROID_API is ${MOON_ANDROID_API}: the host needs API level ${MOON_ANDROID_MIN_API} or later")
endif()
if(NOT MOON_ANDROID_DEPS AND DEFINED ENV{MOON_ANDROID_DEPS})
  set(MOON_ANDROID_DEPS "$ENV{MOON_ANDROID_DEPS}")
endif()
# try_compile projects read this file again; they need the same answers.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MOON_ANDROID_NDK MOON_ANDROID_API MOON_ANDROID_DEPS)

set(ANDROID_ABI arm64-v8a)
set(ANDROID_PLATFORM android-${MOON_ANDROID_API})
# One C++ runtime shared by the host library and libmisc.so, packaged beside them.
set(ANDROID_STL c++_shared)
include("${_ndk_toolchain}")

# The dependencies come from the prefix, never from the build machine.
if(MOON_ANDROID_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${MOON_ANDROID_DEPS}")
  set(ENV{PKG_CONFIG_DIR} "")
  set(ENV{PKG_CONFIG_LIBDIR} "${MOON_ANDROID_DEPS}/lib/pkgconfig:${MOON_ANDROID_DEPS}/share/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
# Tests and benchmarks need the development machine's peers; -DMOON_TESTS=ON still asks for them.
set(MOON_TESTS OFF CACHE BOOL "Build the tests")
set(MOON_BENCH OFF CACHE BOOL "Build the benchmarks")
