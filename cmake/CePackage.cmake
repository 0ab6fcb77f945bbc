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

# The two exported libraries, ce::ce and ce::crt. What they link beyond each other is
# Threads::Threads (found again by ceConfig.cmake) and the system's libdl; a target of
# this tree that they linked and that is not exported here would stop install(EXPORT).
set_target_properties(ce_crt PROPERTIES EXPORT_NAME crt)
install(TARGETS ce ce_crt EXPORT ceTargets COMPONENT ce
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT ceTargets NAMESPACE ce:: DESTINATION ${CE_INSTALL_CMAKEDIR} COMPONENT ce)

configure_package_config_file(${PROJECT_SOURCE_DIR}/ce/cmake/ceConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ce-package/ceConfig.cmake INSTALL_DESTINATION ${CE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ce-package/ceConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ce-package/ceConfig.cmake
              ${PROJECT_BINARY_DIR}/ce-package/ceConfigVersion.cmake
        DESTINATION ${CE_INSTALL_CMAKEDIR} COMPONENT ce)
