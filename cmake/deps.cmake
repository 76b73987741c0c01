# Every outside dependency, found through pkg-config or a CMake package.
# tools/install-deps installs the Debian packages that provide them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
# The Lua 5.1 C modules are linked statically against LuaJIT's C API. Their package files
# ask for the plain Lua 5.1 library, which we never link, so the archives are found directly.
find_path(LUA51_MODULES_INCLUDE_DIR lua-lpeg.h PATH_SUFFIXES lua5.1 REQUIRED)
foreach(mod lpeg socket mime cjson)
  string(TOUPPER ${mod} MOD)
  find_library(LUA_${MOD}_LIBRARY NAMES liblua5.1-${mod}.a REQUIRED)
  add_library(lua51::${mod} STATIC IMPORTED)
  set_target_properties(lua51::${mod} PROPERTIES
    IMPORTED_LOCATION ${LUA_${MOD}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LUA51_MODULES_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES PkgConfig::LUAJIT)
endforeach()
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(SSL REQUIRED IMPORTED_TARGET libssl)
find_package(fmt REQUIRED)
find_package(astcenc QUIET)
if(NOT TARGET astcenc::astcenc)
  # The Debian package ships the library and header without a usable package file everywhere.
  find_library(ASTCENC_LIBRARY NAMES astcenc REQUIRED)
  find_path(ASTCENC_INCLUDE_DIR astcenc.h REQUIRED)
  add_library(astcenc::astcenc UNKNOWN IMPORTED)
  set_target_properties(astcenc::astcenc PROPERTIES
    IMPORTED_LOCATION ${ASTCENC_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ASTCENC_INCLUDE_DIR})
endif()

if(MOON_TESTS)
  find_package(GTest REQUIRED)
endif()
if(MOON_BENCH)
  find_package(benchmark REQUIRED)
endif()
