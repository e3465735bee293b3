# Cross-building for Debian armhf (32-bit ARMv7, hard float): -DCMAKE_TOOLCHAIN_FILE=this -DCMAKE_SYSROOT=DIR.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CAMTRACK_TRIPLET arm-linux-gnueabihf)
set(CAMTRACK_QEMU qemu-arm-static)
set(CAMTRACK_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# GCC notes that the passing of some arguments changed in GCC 7.1; every object
# here is built by one compiler, so the note says nothing about this build.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
