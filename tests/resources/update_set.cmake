moon_test(update_set_test SOURCES update_set_test.cpp DEPS moon_resources)
