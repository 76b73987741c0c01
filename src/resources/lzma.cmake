# LZMA-alone files, LzmaHelper and ZIP packages.
list(APPEND MOON_RESOURCES_SOURCES
  lzma.cpp lzma_codec.cpp lzma_helper.cpp lzma_unzip.cpp
  path_sanitizer.cpp zip_reader.cpp zip_target.cpp)
list(APPEND MOON_RESOURCES_DEPS PkgConfig::LZMA PkgConfig::ARCHIVE fmt::fmt)
