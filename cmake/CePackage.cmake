# Install rules of the CE layer: its public headers (include/ce), the libraries ce and
# ce_crt, the resource compiler function and a CMake package, so that another project can
#   find_package(ce)
#   target_link_libraries(program PRIVATE ce::ce ce::crt)
# Internal headers stay in the tree. Everything belongs to the install component "ce".
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ce CACHE INTERNAL "")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/ce/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ce
        COMPONENT ce FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/cmake/CeResources.cmake DESTINATION ${CE_INSTALL_CMAKEDIR}
        COMPONENT ce)

# Collects, from the final link interface of ce and ce_crt, the project's own targets that
# must travel in the export set and the packages the config must find again.
function(_ce_collect_link_closure target)
  get_property(visited GLOBAL PROPERTY _CE_VISITED)
  if(target IN_LIST visited)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY _CE_VISITED ${target})
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    get_target_property(aliased ${target} ALIASED_TARGET)
    string(REGEX REPLACE "::.*$" "" namespace "${target}")
    if(DEFINED _ce_dependency_${namespace})
      set_property(GLOBAL APPEND PROPERTY _CE_DEPENDENCIES "${_ce_dependency_${namespace}}")
    elseif(NOT aliased)
      message(WARNING "The CE package does not know how to find ${target} again; "
                      "teach cmake/CePackage.cmake (_ce_dependency_${namespace}).")
    endif()
    return()
  endif()
  get_target_property(real ${target} ALIASED_TARGET)
  if(real)
    _ce_collect_link_closure(${real})
    return()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(NOT interface)
    set(interface)
  endif()
  set_property(GLOBAL APPEND PROPERTY _CE_EXPORTED ${target})
  # A static library's private links travel as $<LINK_ONLY:...>. A private interface
  # library of our own (internal include paths) means nothing once installed: keep it for
  # the build tree only and carry on with what it links.
  set(rewritten)
  set(follow)
  while(interface)
    list(POP_FRONT interface item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" linked "${item}")
    set(build_only FALSE)
    if(TARGET ${linked} AND NOT linked STREQUAL item)
      get_target_property(linked_type ${linked} TYPE)
      get_target_property(linked_imported ${linked} IMPORTED)
      if(linked_type STREQUAL "INTERFACE_LIBRARY" AND NOT linked_imported)
        set(build_only TRUE)
      endif()
    endif()
    if(build_only)
      list(APPEND rewritten "$<LINK_ONLY:$<BUILD_INTERFACE:${linked}>>")
      get_target_property(beneath ${linked} INTERFACE_LINK_LIBRARIES)
      if(NOT beneath)
        set(beneath)
      endif()
      foreach(next IN LISTS beneath)
        if(NOT next MATCHES "^\\$<LINK_ONLY:")
          set(next "$<LINK_ONLY:${next}>")
        endif()
        list(APPEND interface "${next}")
      endforeach()
    else()
      list(APPEND rewritten "${item}")
      if(TARGET ${linked})
        list(APPEND follow ${linked})
      elseif(linked MATCHES "^([A-Za-z0-9_]+)::")
        # Found in a subdirectory, so not visible here: known by its namespace alone.
        if(DEFINED _ce_dependency_${CMAKE_MATCH_1})
          set_property(GLOBAL APPEND PROPERTY _CE_DEPENDENCIES "${_ce_dependency_${CMAKE_MATCH_1}}")
        else()
          message(WARNING "The CE package does not know how to find ${linked} again; "
                          "teach cmake/CePackage.cmake (_ce_dependency_${CMAKE_MATCH_1}).")
        endif()
      endif()
    endif()
  endwhile()
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${rewritten}")
  foreach(item IN LISTS follow)
    _ce_collect_link_closure(${item})
  endforeach()
endfunction()

function(_ce_install_package)
  # find_dependency() lines for the imported targets the layer links, by namespace.
  set(_ce_dependency_Threads "find_dependency(Threads)")
  set(_ce_dependency_Boost "find_dependency(Boost 1.74)")
  set(_ce_dependency_nlohmann_json "find_dependency(nlohmann_json 3)")

  set_property(GLOBAL PROPERTY _CE_VISITED)
  set_property(GLOBAL PROPERTY _CE_EXPORTED)
  set_property(GLOBAL PROPERTY _CE_DEPENDENCIES)
  foreach(target ce ce_crt)
    _ce_collect_link_closure(${target})
  endforeach()
  get_property(exported GLOBAL PROPERTY _CE_EXPORTED)
  get_property(dependencies GLOBAL PROPERTY _CE_DEPENDENCIES)
  list(REMOVE_DUPLICATES exported)
  list(REMOVE_DUPLICATES dependencies)
  list(JOIN dependencies "\n" CE_PACKAGE_DEPENDENCIES)

  set_target_properties(ce_crt PROPERTIES EXPORT_NAME crt)
  install(TARGETS ${exported} EXPORT ceTargets COMPONENT ce
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT ceTargets NAMESPACE ce:: DESTINATION ${CE_INSTALL_CMAKEDIR} COMPONENT ce)

  configure_package_config_file(${PROJECT_SOURCE_DIR}/ce/cmake/ceConfig.cmake.in
    ${PROJECT_BINARY_DIR}/ce-package/ceConfig.cmake INSTALL_DESTINATION ${CE_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/ce-package/ceConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/ce-package/ceConfig.cmake
                ${PROJECT_BINARY_DIR}/ce-package/ceConfigVersion.cmake
          DESTINATION ${CE_INSTALL_CMAKEDIR} COMPONENT ce)
endfunction()

# Run once every directory has added its sources and links to the layer.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _ce_install_package)
