moon_test(update_set_test SOURCES update_set_test.cpp DEPS moon_resources)
# The crash-injection driver runs the client itself.
if(TARGET moonhost)
  moon_test(update_crash_test SOURCES update_crash_test.cpp DEPS moon_resources)
  target_compile_definitions(update_crash_test PRIVATE MOONHOST_BINARY="$<TARGET_FILE:moonhost>")
  add_dependencies(update_crash_test moonhost)
endif()
