# The nginx fixture is compiled in directly: test helper targets do not exist when tests are off.
moon_bench(download_bench
  SOURCES download_bench.cpp ${PROJECT_SOURCE_DIR}/tests/resources/nginx_fixture.cpp
  DEPS moon_resources)
if(TARGET download_bench)
  target_include_directories(download_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
