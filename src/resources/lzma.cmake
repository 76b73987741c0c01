# LZMA-alone files, LzmaHelper and ZIP packages.
list(APPEND MOON_RESOURCES_SOURCES
  lzma.cpp lzma_codec.cpp lzma_helper.cpp lzma_unzip.cpp lzma_unzip_tasks.cpp
  path_sanitizer.cpp zip_reader.cpp zip_target.cpp)
list(APPEND MOON_RESOURCES_DEPS PkgConfig::LZMA PkgConfig::ARCHIVE fmt::fmt)
if(MOON_FUZZ)
  # clang 14 cannot emit coroutines instrumented for both coverage and UBSan ("Cannot represent
  # a difference across sections"); no fuzz target reaches the tasks.
  set_source_files_properties(lzma_unzip_tasks.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
endif()
