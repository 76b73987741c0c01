list(APPEND MOON_RESOURCES_SOURCES web_download.cpp web_download_job.cpp download_body.cpp)
list(APPEND MOON_RESOURCES_DEPS PkgConfig::CURL PkgConfig::ZLIB fmt::fmt Threads::Threads)
