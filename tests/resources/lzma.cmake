# LZMA-alone files, LzmaHelper and ZIP packages.
moon_test(lzma_test SOURCES lzma_test.cpp DEPS moon_resources)
moon_test(zip_test SOURCES zip_test.cpp zip_path_test.cpp DEPS moon_resources PkgConfig::ZLIB)
moon_test(lzma_threads_test SOURCES lzma_threads_test.cpp DEPS moon_resources LABELS threads)
if(TARGET moon_resources_bind)
  moon_test(lzma_script_test SOURCES lzma_script_test.cpp DEPS moon_resources_bind moon_engine_bind PkgConfig::ZLIB)
endif()
