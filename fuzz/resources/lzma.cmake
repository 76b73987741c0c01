# LZMA containers, ZIP archives over memory, and the entry-name sanitizer.
set(_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
moon_fuzz(lzma_decompress_fuzz SOURCES lzma_decompress_fuzz.cpp DEPS moon_resources CORPUS ${_corpus}/lzma_decompress_fuzz)
moon_fuzz(zip_save_fuzz SOURCES zip_save_fuzz.cpp DEPS moon_resources CORPUS ${_corpus}/zip_save_fuzz)
moon_fuzz(zip_path_fuzz SOURCES zip_path_fuzz.cpp DEPS moon_resources CORPUS ${_corpus}/zip_path_fuzz)
