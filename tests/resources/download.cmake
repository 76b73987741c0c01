moon_test(web_download_test
  SOURCES web_download_fixture.cpp web_download_test.cpp web_download_tls_test.cpp web_download_body_test.cpp
  DEPS moon_resources moon_test_nginx PkgConfig::ZLIB
  LABELS threads)
if(TARGET moon_resources_bind)
  moon_test(web_download_script_test
    SOURCES web_download_fixture.cpp web_download_script_test.cpp
    DEPS moon_resources_bind moon_engine_bind moon_test_nginx PkgConfig::ZLIB
    LABELS threads)
endif()
