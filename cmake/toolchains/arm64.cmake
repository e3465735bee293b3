# Cross-building for Debian arm64 (64-bit ARMv8): -DCMAKE_TOOLCHAIN_FILE=this -DCMAKE_SYSROOT=DIR.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CAMTRACK_TRIPLET aarch64-linux-gnu)
set(CAMTRACK_QEMU qemu-aarch64-static)
set(CAMTRACK_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
