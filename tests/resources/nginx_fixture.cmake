# The nginx test fixture and the cutting relay, for any test that needs a real HTTP peer.
add_library(moon_test_nginx STATIC
  ${CMAKE_CURRENT_LIST_DIR}/nginx_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/nginx_cut_relay.cpp)
target_include_directories(moon_test_nginx PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(moon_test_nginx PRIVATE ${MOON_WARNINGS})
target_link_libraries(moon_test_nginx PUBLIC Threads::Threads)
