list(APPEND MOON_RESOURCES_SOURCES
  update_set.cpp update_store.cpp update_trash.cpp update_tree.cpp update_manifest.cpp update_guard.cpp update_steps.cpp
  file_digest.cpp)
list(APPEND MOON_RESOURCES_DEPS PkgConfig::CRYPTO fmt::fmt Threads::Threads)
