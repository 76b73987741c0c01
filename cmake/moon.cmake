# Helpers shared by every layer: warnings, libraries, tests, benchmarks, fuzz targets.

set(MOON_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(MOON_WERROR)
  list(APPEND MOON_WARNINGS -Werror)
endif()

# moon_read_layers(<var>): the layers under src/ in the order of cmake/layers.txt, bottom up.
function(moon_read_layers var)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/layers.txt lines REGEX "^[a-z]")
  set(layers)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^[a-z_]+" layer "${line}")
    if(NOT layer STREQUAL "app")
      list(APPEND layers ${layer})
    endif()
  endforeach()
  set(${var} ${layers} PARENT_SCOPE)
endfunction()

# moon_include_tree(<var>): an include folder that holds the current source folder alone, at
# its path under src/ (src/net/bind is reached as "net/bind/..."). A library puts only its own
# tree on its include path and gets the trees of what it links, so a file that includes a
# layer its library does not link fails to compile.
function(moon_include_tree var)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(rel MATCHES "^\\.\\.")
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})  # app/
  endif()
  string(REPLACE "/" "_" name "${rel}")
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  get_filename_component(parent ${root}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${rel})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${rel} SYMBOLIC)
  endif()
  set(${var} ${root} PARENT_SCOPE)
endfunction()

# moon_header_check(<target> <language>): every header of the current folder (not of its
# bind/, which is a library of its own) compiles on its own against the target's include
# path, that is against its own layer and the layers it links.
function(moon_header_check target lang)
  if(NOT MOON_TESTS)
    return()
  endif()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(tus)
  foreach(header IN LISTS headers)
    if(header MATCHES "(^|/)bind/")
      continue()
    endif()
    string(REGEX REPLACE "[/.]" "_" stem "${header}")
    set(tu ${CMAKE_CURRENT_BINARY_DIR}/header_check/${stem}.${lang})
    file(GENERATE OUTPUT ${tu} CONTENT "#include \"${rel}/${header}\"\n")
    list(APPEND tus ${tu})
  endforeach()
  if(tus)
    add_library(${target}_headers OBJECT ${tus})
    target_compile_options(${target}_headers PRIVATE ${MOON_WARNINGS})
    target_link_libraries(${target}_headers PRIVATE ${target})
  endif()
endfunction()

# moon_timeout(<test> <seconds>): the test's time limit; under a cross build's emulator every
# program runs several times slower, so the limit grows with it.
function(moon_timeout test seconds)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    math(EXPR seconds "${seconds} * 4")
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT ${seconds})
endfunction()

# moon_emulated(<target>): a test program run under the cross build's emulator needs its preload.
function(moon_emulated target)
  if(TARGET moon_qemu_preload)
    add_dependencies(${target} moon_qemu_preload)
  endif()
endfunction()

# moon_library(<target> SOURCES ... [DEPS ...])
# One static library per folder, with its include tree and the header check.
function(moon_library target)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${target} STATIC ${A_SOURCES})
  moon_include_tree(tree)
  target_include_directories(${target} PUBLIC ${tree})
  target_compile_options(${target} PRIVATE ${MOON_WARNINGS})
  target_link_libraries(${target} PUBLIC ${A_DEPS})
  # Fuzz builds instrument the layers that parse outside data. The engine, the binding layer
  # and the boot parse none, and clang 14 cannot put coverage on their coroutines.
  if(MOON_FUZZ AND NOT target MATCHES "^moon_(engine|vellum|boot)$|_bind$")
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  set(lang cpp)
  if(NOT A_SOURCES MATCHES "\\.cpp(;|$)")
    set(lang c)
  endif()
  moon_header_check(${target} ${lang})
endfunction()

# Two-thread stress tests run MOON_STRESS_SCALE times their native rounds: the arm64 preset
# raises it, since ThreadSanitizer does not run under qemu-user and only repetition is left.
set(MOON_STRESS_SCALE 1 CACHE STRING "Multiplier of the rounds of two-thread stress tests")

# moon_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s])
# A GoogleTest program registered as one ctest test. Label "threads" also runs under TSan.
# MOON_EMULATOR is what a test puts before a built program it starts itself ("" natively).
function(moon_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${MOON_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    MOON_SOURCE_DIR="${PROJECT_SOURCE_DIR}" MOON_BINARY_DIR="${PROJECT_BINARY_DIR}"
    MOON_STRESS_SCALE=${MOON_STRESS_SCALE} MOON_EMULATOR="${CMAKE_CROSSCOMPILING_EMULATOR}")
  add_test(NAME ${name} COMMAND ${name})
  moon_emulated(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  moon_timeout(${name} ${A_TIMEOUT})
endfunction()

# moon_bench(<name> SOURCES ... [DEPS ...])
function(moon_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT MOON_BENCH)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    MOON_SOURCE_DIR="${PROJECT_SOURCE_DIR}" MOON_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # tools/run-benches runs everything in this folder.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/benches)
endfunction()

# moon_fuzz(<name> SOURCES ... [DEPS ...] CORPUS <dir>)
# With MOON_FUZZ a libFuzzer binary; otherwise the same entry point linked to a driver that
# replays every file of the stored corpus, registered as a test so old findings stay fixed.
function(moon_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  if(MOON_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # tools/run-fuzzers runs every binary of this folder over the corpus named beside it.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers)
    file(WRITE ${PROJECT_BINARY_DIR}/fuzzers/${name}.corpus "${A_CORPUS}")
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    if(MOON_TESTS)
      add_test(NAME ${name}_corpus COMMAND ${name} ${A_CORPUS})
      moon_emulated(${name})
      set_tests_properties(${name}_corpus PROPERTIES LABELS fuzz)
      moon_timeout(${name}_corpus 300)
    endif()
  endif()
endfunction()

# moon_jvm_test(<name> SOURCES ... [DEPS ...] [CLASSPATH jar...])
# A test that starts the Java VM. The VM handles SIGSEGV itself, so the sanitizer must leave
# that signal to it; such tests never carry the "threads" label (the VM does not run under TSan).
function(moon_jvm_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT MOON_JNI_BACKEND STREQUAL "jvm")
    return()
  endif()
  moon_test(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS} TIMEOUT ${A_TIMEOUT})
  add_dependencies(${name} moon_java_test_classes)
  get_target_property(_test_jar moon_java_test_classes JAR_FILE)
  target_compile_definitions(${name} PRIVATE
    MOON_JAVA_STANDINS_JAR="${MOON_JAVA_STANDINS_JAR}" MOON_JAVA_TEST_JAR="${_test_jar}")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0")
endfunction()

# moon_precompile_lua(<target> FUNCTION <fn> NAMESPACE <ns> CHUNKS <name>=<file>...)
# Adds to <target> a generated source defining std::span<const vellum::PrecompiledChunk> fn()
# in ns: each file's text and its byte code compiled under <name> (vellum/precompiled.h).
function(moon_precompile_lua target)
  cmake_parse_arguments(A "" "FUNCTION;NAMESPACE" "CHUNKS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${A_FUNCTION}_chunks.cpp)
  set(files)
  foreach(chunk IN LISTS A_CHUNKS)
    string(FIND "${chunk}" "=" eq REVERSE)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${chunk}" ${from} -1 file)
    list(APPEND files ${file})
  endforeach()
  set(run $<TARGET_FILE:moon_lua_precompile>)
  set(deps moon_lua_precompile)
  set(mode)
  if(CMAKE_CROSSCOMPILING)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      set(run ${CMAKE_CROSSCOMPILING_EMULATOR} ${run})
      if(TARGET moon_qemu_preload)
        list(APPEND deps moon_qemu_preload)
      endif()
    else()
      set(mode --text-only)
    endif()
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${run} ${out} ${A_NAMESPACE} ${A_FUNCTION} ${mode} ${A_CHUNKS}
    DEPENDS ${deps} ${files}
    COMMENT "Compiling the Lua chunks of ${A_FUNCTION}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
