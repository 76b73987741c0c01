list(APPEND MOON_RESOURCES_SOURCES cache_memory.cpp fetch_cache.cpp android_zip.cpp android_helper.cpp)
list(APPEND MOON_RESOURCES_DEPS moon_platform_jni moon_platform_reader)
