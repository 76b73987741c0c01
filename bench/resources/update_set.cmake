moon_bench(update_set_bench SOURCES update_set_bench.cpp DEPS moon_resources)
