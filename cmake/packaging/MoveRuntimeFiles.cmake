# CPack pre-build script: the shared objects that install component ce stages (the
# layer's dlopen()ed display modules) belong with the program that loads them, so
# they move from the ce-dev package's staging tree to the tarnvale package's, where
# dpkg-shlibdeps then finds what they link.
set(from ${CPACK_TEMPORARY_DIRECTORY}/dev)
set(to ${CPACK_TEMPORARY_DIRECTORY}/program)
if(NOT IS_DIRECTORY ${from} OR NOT IS_DIRECTORY ${to})
  message(FATAL_ERROR "MoveRuntimeFiles: no staging trees ${from} and ${to}")
endif()
file(GLOB_RECURSE shared RELATIVE ${from} ${from}/*.so ${from}/*.so.*)
foreach(file IN LISTS shared)
  get_filename_component(directory ${to}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${directory})
  file(RENAME ${from}/${file} ${to}/${file})
  message(STATUS "tarnvale package: ${file}")
  # The directories it leaves empty in ce-dev go too.
  get_filename_component(directory ${from}/${file} DIRECTORY)
  while(NOT directory STREQUAL from)
    file(GLOB left ${directory}/*)
    if(left)
      break()
    endif()
    file(REMOVE_RECURSE ${directory})
    get_filename_component(directory ${directory} DIRECTORY)
  endwhile()
endforeach()
