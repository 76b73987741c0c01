list(APPEND MOON_RESOURCES_SOURCES install_apk.cpp load_asset.cpp)
list(APPEND MOON_RESOURCES_DEPS moon_platform_jni)
