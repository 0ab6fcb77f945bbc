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

# In a cross build the tests run under CMAKE_CROSSCOMPILING_EMULATOR; a test program that
# re-executes itself needs the emulator too (tests/support/cross/EmulatedExec.cpp).
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR AND NOT TARGET tarnvale_emulated_exec)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _emulator)
  find_program(TARNVALE_EMULATOR_PROGRAM ${_emulator} REQUIRED)
  set(_arguments ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(POP_FRONT _arguments)
  set(TARNVALE_EMULATOR_ARGV "\"${TARNVALE_EMULATOR_PROGRAM}\"")
  foreach(_argument IN LISTS _arguments)
    string(APPEND TARNVALE_EMULATOR_ARGV ", \"${_argument}\"")
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/tests/support/cross/EmulatedExecConfig.h.in
                 ${CMAKE_BINARY_DIR}/_emulated-exec/EmulatedExecConfig.h @ONLY)
  add_library(tarnvale_emulated_exec OBJECT ${PROJECT_SOURCE_DIR}/tests/support/cross/EmulatedExec.cpp)
  target_include_directories(tarnvale_emulated_exec PRIVATE ${CMAKE_BINARY_DIR}/_emulated-exec)
  unset(_emulator)
  unset(_arguments)
  unset(_argument)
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
