# Installation of the program and its Debian packages (CPack's DEB generator):
#   cmake --build --preset release --target package
# makes build/release/tarnvale_VERSION_ARCH.deb and ce-dev_VERSION_ARCH.deb.
#
# Install components become packages thus:
#   ce            -> ce-dev    the layer's headers, static libraries and find_package(ce)
#                              files, but not its shared objects (see below)
#   anything else -> tarnvale  the program, cectl, menu entry, icons, manuals, completion
#                              (component "tarnvale", and any later one, "Unspecified" too)
# Shared objects that component ce installs (the layer's dlopen()ed display modules)
# are what a program needs at run time, so they move to the tarnvale package
# (packaging/MoveRuntimeFiles.cmake). The version is the project's; its release date
# and the desktop's application id are set here.
include(GNUInstallDirs)

set(TARNVALE_RELEASE_DATE 2026-12-24)
set(TARNVALE_APP_ID org.tarnvale.Tarnvale)
set(TARNVALE_MAINTAINER "Tarnvale maintainers <maintainers@users.noreply.c-seed-b1bc5b2a.example>")

foreach(program tarnvale cectl)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tarnvale)
  endif()
endforeach()

# Debian's documentation of each package: copyright and changelog (gzip -9n). The
# copyright file's holder and licence text come from LICENSE, in Debian's layout (each
# line indented by one space, an empty line as " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)\n\n(.*)" _licence "${_licence}")
set(TARNVALE_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" _licence)
string(REPLACE "\n\n" "\n.\n" _licence "${_licence}")
string(REPLACE "\n" "\n " TARNVALE_LICENSE_TEXT " ${_licence}")
execute_process(COMMAND date -u -R -d "${TARNVALE_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE TARNVALE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(TARNVALE_GZIP gzip)
foreach(package tarnvale ce-dev)
  set(PACKAGE ${package})
  set(_doc ${PROJECT_BINARY_DIR}/debian-doc/${package})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/copyright.in ${_doc}/copyright @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/packaging/changelog.in ${_doc}/changelog @ONLY)
  if(TARNVALE_GZIP)
    execute_process(COMMAND ${TARNVALE_GZIP} -9nf ${_doc}/changelog)
  endif()
  if(package STREQUAL "tarnvale")
    set(_component tarnvale)
  else()
    set(_component ce)
  endif()
  install(FILES ${_doc}/copyright ${_doc}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${_component})
endforeach()
unset(PACKAGE)

# The Debian package that holds a file (on a merged /usr, under either name), or nothing.
function(_tarnvale_owner file out)
  set(${out} "" PARENT_SCOPE)
  string(REGEX REPLACE "^/usr/" "/" unmerged "${file}")
  foreach(name IN ITEMS ${file} ${unmerged})
    execute_process(COMMAND dpkg-query -S ${name} RESULT_VARIABLE rc OUTPUT_VARIABLE owner
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0 AND owner MATCHES "^([^:, ]+)")
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# ce-dev's Depends: what a program that links ce::ce needs on its build machine, found
# from the link interface of the layer's exported libraries: packages the CMake config
# finds again (by namespace) and the owners of the system libraries they name (the
# lib*.so link, which the -dev package holds).
function(_tarnvale_dev_depends out)
  set(by_namespace_nlohmann_json "nlohmann-json3-dev (>= 3.10)")
  set(by_namespace_Boost "libboost-dev (>= 1.74)")
  set(by_namespace_Threads "")
  get_property(targets GLOBAL PROPERTY _CE_EXPORTED)
  list(APPEND targets ce ce_crt)
  set(visited)
  set(depends "g++" "cmake (>= 3.25)")
  while(targets)
    list(POP_FRONT targets target)
    if(NOT TARGET ${target} OR target IN_LIST visited)
      continue()
    endif()
    list(APPEND visited ${target})
    get_target_property(items ${target} INTERFACE_LINK_LIBRARIES)
    if(NOT items)
      continue()
    endif()
    foreach(item IN LISTS items)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      # (::@ marks items that name targets of another directory.)
      if(item STREQUAL "" OR item MATCHES "^\\$<" OR item MATCHES "^-" OR item MATCHES "^::@")
        continue()
      endif()
      if(item MATCHES "^([A-Za-z0-9_]+)::")
        set(namespace ${CMAKE_MATCH_1})
        if(DEFINED by_namespace_${namespace})
          list(APPEND depends ${by_namespace_${namespace}})
          continue()
        endif()
      endif()
      if(TARGET ${item})
        get_target_property(imported ${item} IMPORTED)
        if(NOT imported)
          list(APPEND targets ${item})  # one of ours: in the package, but what it links counts
          continue()
        endif()
        get_target_property(files ${item} INTERFACE_LINK_LIBRARIES)
      elseif(IS_ABSOLUTE "${item}")
        set(files ${item})
      else()
        find_library(_tarnvale_lib_${item} NAMES ${item})
        set(files ${_tarnvale_lib_${item}})
      endif()
      set(owner "")
      foreach(file IN LISTS files)
        if(IS_ABSOLUTE "${file}" AND EXISTS "${file}")
          _tarnvale_owner(${file} owner)
          if(owner)
            break()
          endif()
        endif()
      endforeach()
      if(owner)
        list(APPEND depends ${owner})
      else()
        message(WARNING "ce-dev's Depends: no Debian package known for ${item}; "
                        "teach cmake/TarnvalePackaging.cmake (by_namespace_...)")
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES depends)
  list(JOIN depends ", " depends)
  set(${out} "${depends}" PARENT_SCOPE)
endfunction()

function(_tarnvale_configure_cpack)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME tarnvale)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "${TARNVALE_MAINTAINER}")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES TRUE)

  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  get_cmake_property(components COMPONENTS)
  set(CPACK_COMPONENTS_ALL ${components})
  foreach(component IN LISTS components)
    string(TOUPPER "${component}" upper)
    if(component STREQUAL "ce")
      set(CPACK_COMPONENT_${upper}_GROUP dev)
    else()
      set(CPACK_COMPONENT_${upper}_GROUP program)
    endif()
  endforeach()

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNVALE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tarnvale)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION net)
  # The first line is the synopsis; CPack indents the rest and turns an empty line
  # into the paragraph mark.
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
"WiFi switch: shows whether the radio is on, and switches it
Tarnvale is one small dialog that says whether the machine's WiFi radio is on
or off, with one button that switches it off or on. The dialog follows the
radio whoever switches it: another program, rfkill or a hardware switch.

It is a Windows CE program that runs on its own CE layer. On Linux the radio
is switched through the wireless interface's rfkill switch, and the dialog is
a desktop window, drawn in a terminal, or run headless and driven through a
control socket with the cectl tool, which is included.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME ce-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  _tarnvale_dev_depends(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "llvm")
  set(CPACK_DEBIAN_DEV_DESCRIPTION
"Windows CE API layer for Linux: headers, static libraries, CMake package
The CE layer implements on Linux the subset of the Windows CE API that the
Tarnvale WiFi switch calls: kernel objects, threads, waits and message queues,
a window manager with dialogs and resources, the NDISUIO driver, IP Helper and
the Power Manager, on a simulated or the real device.

This package holds its headers (include/ce), the static libraries ce and
ce_crt, the resource compiler function and the find_package(ce) files, for
building CE programs on Linux. llvm provides llvm-rc for resources.")

  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/packaging/MoveRuntimeFiles.cmake)
  include(CPack)
endfunction()

# After every directory has added its install rules (the layer's own are deferred too).
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _tarnvale_configure_cpack)
