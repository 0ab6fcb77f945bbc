# Registers package.find-package: installs the layer to a scratch prefix, builds
# examples/find-package against it with this tree's compiler, flags and toolchain, and
# runs the program (through the emulator in a cross build).
add_test(NAME package.find-package
  COMMAND ${CMAKE_COMMAND}
    -DCE_BUILD_DIR=${PROJECT_BINARY_DIR}
    -DCE_EXAMPLE_DIR=${PROJECT_SOURCE_DIR}/examples/find-package
    -DCE_WORK_DIR=${PROJECT_BINARY_DIR}/package-test
    -DCE_GENERATOR=${CMAKE_GENERATOR}
    -DCE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DCE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
    -DCE_EMULATOR_FILE=${TARNVALE_EMULATOR_DIR}/Emulator.cmake
    -DCE_AR=${CMAKE_AR}
    -DCE_NM=${CMAKE_NM}
    -P ${CMAKE_CURRENT_LIST_DIR}/RunPackageTest.cmake)
set_tests_properties(package.find-package PROPERTIES LABELS package PROCESSORS 2)
tarnvale_test_timeout(package.find-package 600)
