# Time-outs that fit what each test does. A unit or conformance test has ctest's
# default time-out, TARNVALE_TEST_TIMEOUT seconds, which `ctest --timeout N` replaces
# from the command line; a test that needs longer (e2e, vm, package, stress) names its
# own with tarnvale_test_timeout(). Both are multiplied by TARNVALE_TEST_TIMEOUT_SCALE,
# a whole number that the sanitizer and qemu presets raise, and a slow machine can
# (cmake --preset default -DTARNVALE_TEST_TIMEOUT_SCALE=4). Include this before CTest.
set(TARNVALE_TEST_TIMEOUT 60 CACHE STRING "Seconds a unit or conformance test may run, before the scale")
set(TARNVALE_TEST_TIMEOUT_SCALE 1 CACHE STRING "Whole number that multiplies every test's time-out")
math(EXPR DART_TESTING_TIMEOUT "${TARNVALE_TEST_TIMEOUT} * ${TARNVALE_TEST_TIMEOUT_SCALE}")

# tarnvale_test_timeout(<test> <seconds>): the longer time-out of a test that needs one.
function(tarnvale_test_timeout name seconds)
  math(EXPR scaled "${seconds} * ${TARNVALE_TEST_TIMEOUT_SCALE}")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${scaled})
endfunction()

# GoogleTest from the sources Debian ships, built with this tree's flags (so the
# sanitizer and cross builds get a matching copy).
set(TARNVALE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${TARNVALE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
  # Our stricter warnings are for our code: GoogleTest's own sources raise them
  # (file-local functions without a declaration) and are not ours to change.
  foreach(_gtest_target gtest gtest_main gmock gmock_main)
    target_compile_options(${_gtest_target} PRIVATE ${TARNVALE_STRICT_WARNINGS_OFF})
  endforeach()
  unset(_gtest_target)
endif()

# The emulator that runs a cross build's programs (CMAKE_CROSSCOMPILING_EMULATOR), as its
# tests read it (cmake/TarnvaleEmulator.cmake). Its first word is resolved to a full path:
# the tests start it with execve, not through PATH.
include(${CMAKE_CURRENT_LIST_DIR}/TarnvaleEmulator.cmake)
set(TARNVALE_EMULATOR_DIR ${CMAKE_BINARY_DIR}/_emulator)
set(_emulator_argv "")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(_emulator_argv ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(POP_FRONT _emulator_argv _emulator)
  find_program(TARNVALE_EMULATOR_PROGRAM ${_emulator} REQUIRED)
  list(PREPEND _emulator_argv ${TARNVALE_EMULATOR_PROGRAM})
  unset(_emulator)
endif()
tarnvale_write_emulator(${TARNVALE_EMULATOR_DIR} "${_emulator_argv}")
unset(_emulator_argv)

# tarnvale_use_emulator(<target>): <target> starts programs of the target machine itself
# and reads the emulator from EmulatorArgv.h (through tests/support/Emulator.h).
function(tarnvale_use_emulator target)
  target_include_directories(${target} PRIVATE ${TARNVALE_EMULATOR_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
endfunction()

# In a cross build the tests run under the emulator; a test program that re-executes itself
# (GoogleTest's death tests) needs it too (tests/support/cross/EmulatedExec.cpp).
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR AND NOT TARGET tarnvale_emulated_exec)
  add_library(tarnvale_emulated_exec OBJECT ${PROJECT_SOURCE_DIR}/tests/support/cross/EmulatedExec.cpp)
  tarnvale_use_emulator(tarnvale_emulated_exec)
endif()

# No test reaches the desktop of the person running them: with CE_DISPLAY unset a
# program would open its window there. (The GTK tests bring an X server of their own.)
set(TARNVALE_TEST_ENVIRONMENT DISPLAY=unset: WAYLAND_DISPLAY=unset:)

# tarnvale_add_test(area.name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT seconds])
# One test executable (with the test API, ce_testing), registered with CTest under its
# dotted name.
function(tarnvale_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  string(REPLACE "." "_" target "test_${name}")
  add_executable(${target} ${T_SOURCES})
  if(TARGET tarnvale_emulated_exec)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:tarnvale_emulated_exec>)
  endif()
  target_link_libraries(${target} PRIVATE gmock gtest gtest_main ${T_LIBS} ce_testing)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${target})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  if(T_TIMEOUT)
    tarnvale_test_timeout(${name} ${T_TIMEOUT})
  endif()
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${TARNVALE_TEST_ENVIRONMENT})
endfunction()
