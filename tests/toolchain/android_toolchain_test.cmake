# The Android toolchain file on a machine without the NDK: configuring stops at once with a
# message that says what to set. Run as: cmake -DSOURCE=<repo> -DWORK=<scratch> -P <this file>
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# A folder that looks like an NDK to the first check only, to reach the later ones.
file(WRITE ${WORK}/fake-ndk/build/cmake/android.toolchain.cmake "message(FATAL_ERROR \"not an NDK\")\n")

function(expect_failure case expected)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=ANDROID_NDK_ROOT --unset=ANDROID_NDK_HOME
            ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/${case} --toolchain ${SOURCE}/cmake/android-arm64.cmake ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${case}: configured without an NDK")
  endif()
  # CMake wraps long messages; compare with single spaces.
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${err}")
  string(FIND "${flat}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${case}: expected \"${expected}\" in:\n${err}")
  endif()
  message(STATUS "ok ${case}")
endfunction()

expect_failure(no_ndk
  "Android NDK not found: set ANDROID_NDK_ROOT or pass -DMOON_ANDROID_NDK=<ndk folder> (an NDK r23 or later; see docs/ANDROID.md)")
expect_failure(wrong_folder
  "Android NDK not found in ${WORK}/nowhere: there is no build/cmake/android.toolchain.cmake"
  -DMOON_ANDROID_NDK=${WORK}/nowhere)
expect_failure(old_api "MOON_ANDROID_API is 19: the host needs API level 21 or later"
  -DMOON_ANDROID_NDK=${WORK}/fake-ndk -DMOON_ANDROID_API=19)
# Past the checks the file hands over to the NDK's own toolchain file.
expect_failure(hands_over "not an NDK" -DMOON_ANDROID_NDK=${WORK}/fake-ndk)
