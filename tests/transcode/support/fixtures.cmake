# The transcode fixture writer and LZMA operations, shared by tests, benchmarks and fuzzers
# (whichever of them is configured first defines the target).
if(NOT TARGET moon_transcode_fixtures)
  add_library(moon_transcode_fixtures STATIC
    ${CMAKE_CURRENT_LIST_DIR}/bundle_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lzma_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/astc_tool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sample_objects.cpp)
  target_include_directories(moon_transcode_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_compile_options(moon_transcode_fixtures PRIVATE ${MOON_WARNINGS})
  target_link_libraries(moon_transcode_fixtures PUBLIC moon_transcode PkgConfig::LZMA PkgConfig::LZ4)
endif()
