moon_test(update_set_test SOURCES update_set_test.cpp DEPS moon_resources LABELS threads)
# The crash-injection driver runs the client itself.
if(TARGET moonhost)
  moon_test(update_crash_test SOURCES update_crash_test.cpp DEPS moon_resources)
  target_compile_definitions(update_crash_test PRIVATE MOONHOST_BINARY="$<TARGET_FILE:moonhost>")
  add_dependencies(update_crash_test moonhost)
  # Most of its time is the client's runs waiting on the disk: two shards run side by side.
  set_tests_properties(update_crash_test PROPERTIES ENVIRONMENT "GTEST_TOTAL_SHARDS=2;GTEST_SHARD_INDEX=0")
  add_test(NAME update_crash_test_shard1 COMMAND update_crash_test)
  set_tests_properties(update_crash_test_shard1 PROPERTIES TIMEOUT 300
    ENVIRONMENT "GTEST_TOTAL_SHARDS=2;GTEST_SHARD_INDEX=1")
endif()
if(TARGET moon_resources_bind)
  moon_test(update_set_script_test SOURCES update_set_script_test.cpp DEPS moon_resources_bind moon_engine_bind)
endif()
