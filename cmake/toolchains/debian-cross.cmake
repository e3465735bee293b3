# Shared part of the Debian cross toolchains: set CAMTRACK_TRIPLET, CAMTRACK_QEMU and CAMTRACK_DEBIAN_ARCH, then include this.
#
# The sysroot is a tree of the target's Debian packages unpacked without
# emulation (scripts/cross-sysroot.sh); pass it as -DCMAKE_SYSROOT=DIR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CAMTRACK_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CAMTRACK_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${CAMTRACK_TRIPLET})

if(NOT CMAKE_SYSROOT)
  message(FATAL_ERROR "Cross-building needs -DCMAKE_SYSROOT=DIR (see scripts/cross-sysroot.sh)")
endif()

# Build tools come from the host; libraries, headers and CMake package
# configs only from the sysroot, so nothing of the host's is picked up. The
# board's OpenCV, built by scripts/build-opencv.sh, is named by -DOpenCV_DIR.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Target programs (the tests, test discovery) run under user-mode emulation,
# which takes the dynamic loader and the libraries from the sysroot. A full
# path, since tests exec it directly.
find_program(CAMTRACK_QEMU_PROGRAM ${CAMTRACK_QEMU} NO_CMAKE_FIND_ROOT_PATH)
if(CAMTRACK_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CAMTRACK_QEMU_PROGRAM} -L ${CMAKE_SYSROOT})
endif()
