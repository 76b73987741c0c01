# The package installer against the real VM (one program with the full stand-ins, one with a
# class missing from the class path) and the bundle loader against a loopback HTTP server.
moon_jvm_test(install_apk_test SOURCES install_apk_test.cpp DEPS moon_resources)
moon_jvm_test(install_apk_missing_class_test SOURCES install_apk_missing_class_test.cpp DEPS moon_resources)
if(TARGET install_apk_missing_class_test)
  add_dependencies(install_apk_missing_class_test moon_java_reduced_jar)
  target_compile_definitions(install_apk_missing_class_test PRIVATE MOON_JAVA_REDUCED_JAR="${MOON_JAVA_REDUCED_JAR}")
endif()
moon_test(load_asset_test SOURCES load_asset_test.cpp DEPS moon_resources LABELS threads)
