list(APPEND MOON_RESOURCES_SOURCES file_utils.cpp util.cpp text_codec.cpp)
list(APPEND MOON_RESOURCES_DEPS PkgConfig::CRYPTO fmt::fmt)
