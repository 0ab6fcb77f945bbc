# cmake -P script behind the package.find-package test (see CePackageTest.cmake).
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
endfunction()

set(prefix ${CE_WORK_DIR}/prefix)
set(build ${CE_WORK_DIR}/build)
file(REMOVE_RECURSE ${CE_WORK_DIR})

run("Installing the layer" ${CMAKE_COMMAND} --install ${CE_BUILD_DIR} --prefix ${prefix}
    --component ce)

set(config_dir ${prefix}/lib/cmake/ce)
foreach(file ${config_dir}/ceConfig.cmake ${config_dir}/ceTargets.cmake
             ${prefix}/include/ce/windows.h ${prefix}/include/ce/msgqueue.h)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "The package lacks ${file}")
  endif()
endforeach()
file(GLOB internal_headers ${prefix}/include/ce/*/*.h)
if(internal_headers)
  message(FATAL_ERROR "Internal headers were installed: ${internal_headers}")
endif()
# The installed ce is the layer alone: no test API (namespaces ce::test and ce::sim, the
# testing component's), and every member of its archive under a name of its own.
set(archive ${prefix}/lib/libce.a)
execute_process(COMMAND ${CE_AR} t ${archive} OUTPUT_VARIABLE members RESULT_VARIABLE rc)
execute_process(COMMAND ${CE_NM} -g --defined-only ${archive} OUTPUT_VARIABLE symbols)
string(STRIP "${members}" members)
string(REPLACE "\n" ";" members "${members}")
set(unique ${members})
list(REMOVE_DUPLICATES unique)
if(NOT rc EQUAL 0 OR NOT members STREQUAL unique)
  message(FATAL_ERROR "${archive} has members of the same name:\n${members}")
endif()
if(symbols MATCHES " _ZN2ce(4test|3sim)[^\n]*")
  message(FATAL_ERROR "${archive} holds the test API: ${CMAKE_MATCH_0}")
endif()
# Debian's C library needs no -pthread, so a missing Threads link would not show up as
# a link error: check that the exported targets carry it.
file(READ ${config_dir}/ceTargets.cmake targets)
file(READ ${config_dir}/ceConfig.cmake config)
if(NOT targets MATCHES "INTERFACE_LINK_LIBRARIES \"[^\"]*Threads::Threads"
   OR NOT config MATCHES "find_dependency\\(Threads\\)")
  message(FATAL_ERROR "The exported ce::ce does not carry Threads::Threads")
endif()

set(configure ${CMAKE_COMMAND} -S ${CE_EXAMPLE_DIR} -B ${build} -G ${CE_GENERATOR}
    -DCMAKE_BUILD_TYPE=${CE_BUILD_TYPE} -Dce_DIR=${config_dir}
    "-DCMAKE_CXX_FLAGS=${CE_CXX_FLAGS}")
if(CE_TOOLCHAIN_FILE)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${CE_TOOLCHAIN_FILE})
else()
  list(APPEND configure -DCMAKE_CXX_COMPILER=${CE_CXX_COMPILER})
endif()
run("Configuring the example" ${configure})
run("Building the example" ${CMAKE_COMMAND} --build ${build} --parallel 2)

include(${CE_EMULATOR_FILE})  # CE_EMULATOR, the list as it is
execute_process(COMMAND ${CE_EMULATOR} ${build}/ce_example RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The example exited with ${rc} (0 expected):\n${out}")
endif()
message(STATUS "The example built against the installed layer ran and exited 0")
