# Packaged reads against zip-made packages; AndroidZip.init on the Java VM and without one.
moon_test(android_zip_test SOURCES android_zip_test.cpp DEPS moon_resources LABELS threads)
moon_test(fetch_cache_test SOURCES fetch_cache_test.cpp DEPS moon_resources LABELS threads)
moon_jvm_test(android_zip_jvm_test SOURCES android_zip_jvm_test.cpp DEPS moon_resources)
moon_test(android_zip_null_test
  SOURCES android_zip_null_test.cpp ${PROJECT_SOURCE_DIR}/src/resources/android_zip.cpp
          ${PROJECT_SOURCE_DIR}/src/resources/cache_memory.cpp ${PROJECT_SOURCE_DIR}/src/resources/fetch_cache.cpp
  DEPS moon_engine moon_platform_jni_null moon_platform_reader)
