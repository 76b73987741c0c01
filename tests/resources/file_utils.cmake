moon_test(file_utils_test SOURCES file_utils_test.cpp DEPS moon_resources)
