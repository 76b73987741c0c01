# The update manifest, downloaded with the files it lists.
moon_fuzz(update_manifest_fuzz SOURCES update_manifest_fuzz.cpp DEPS moon_resources
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/update_manifest_fuzz)
