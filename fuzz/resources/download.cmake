moon_fuzz(download_body_fuzz SOURCES download_body_fuzz.cpp DEPS moon_resources
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/download_body_fuzz)
