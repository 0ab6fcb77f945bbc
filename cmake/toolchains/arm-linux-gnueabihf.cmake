# 32-bit ARM (armhf, ILP32) cross build with Debian's g++-arm-linux-gnueabihf.
# Tests and other build-time runs go through qemu-arm with the armhf sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(TARNVALE_ARM_TRIPLE arm-linux-gnueabihf)
set(TARNVALE_ARM_SYSROOT /usr/${TARNVALE_ARM_TRIPLE})

set(CMAKE_C_COMPILER ${TARNVALE_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TARNVALE_ARM_TRIPLE}-g++)
# Everything is built by the same compiler: GCC 7.1's armhf ABI change notes are noise.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# The emulator's -L puts this runtime (the cross toolchain's C and C++ libraries) under the
# loader, but the loader searches /lib/arm-linux-gnueabihf first, where a multiarch
# libc6:armhf (pulled in by libncurses-dev:armhf) may sit: a loader and a C library of two
# builds crash at once. So the executables built here name this runtime's directory
# themselves (a run path, searched before the loader's own directories).
set(CMAKE_BUILD_RPATH ${TARNVALE_ARM_SYSROOT}/lib)

find_program(TARNVALE_QEMU_ARM qemu-arm)
if(TARNVALE_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNVALE_QEMU_ARM} -L ${TARNVALE_ARM_SYSROOT})
else()
  message(WARNING "qemu-arm not found (Debian: qemu-user): the tests cannot run")
endif()

# Boost and nlohmann-json are header-only and the same on every architecture, but Debian
# installs them only for the host, beside the host's C library headers. A small prefix of
# symlinks makes just those two visible to the cross build.
set(TARNVALE_HOST_HEADERS ${CMAKE_BINARY_DIR}/_host-headers)
file(MAKE_DIRECTORY ${TARNVALE_HOST_HEADERS}/include ${TARNVALE_HOST_HEADERS}/share/cmake)
foreach(link include/boost include/nlohmann share/cmake/nlohmann_json)
  if(EXISTS /usr/${link} AND NOT EXISTS ${TARNVALE_HOST_HEADERS}/${link})
    file(CREATE_LINK /usr/${link} ${TARNVALE_HOST_HEADERS}/${link} SYMBOLIC)
  endif()
endforeach()

# Libraries of the distribution built for armhf (Debian multiarch: `dpkg --add-architecture
# armhf`, then e.g. libncurses-dev:armhf) live in /usr/lib/arm-linux-gnueabihf, which the
# cross compiler searches; their headers are the host's, in /usr/include. pkg-config reads
# only their .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TARNVALE_ARM_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

set(CMAKE_FIND_ROOT_PATH ${TARNVALE_ARM_SYSROOT} ${TARNVALE_HOST_HEADERS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's Boost package files name x86_64 paths; find Boost by its headers instead.
set(Boost_NO_BOOST_CMAKE ON)
