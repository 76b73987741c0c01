moon_bench(lzma_bench SOURCES lzma_bench.cpp DEPS moon_resources)
