# Cross-building for Debian armhf (32-bit ARMv7, hard float): -DCMAKE_TOOLCHAIN_FILE=this -DCMAKE_SYSROOT=DIR.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CAMTRACK_TRIPLET arm-linux-gnueabihf)
set(CAMTRACK_QEMU qemu-arm-static)
set(CAMTRACK_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
