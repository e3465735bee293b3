# OpenCV and SDL: camtrack's own builds found, linked and mapped for repeatable builds.

# OpenCV is the minimal static build of scripts/build-opencv.sh, which the
# scripts pass as -DOpenCV_DIR=DIR; its package configuration brings the
# archives in link order with the system libraries they need (libjpeg,
# libpng, zlib). features2d is there for the benchmarks only.
find_package(OpenCV 4.6 REQUIRED CONFIG COMPONENTS core imgproc imgcodecs videoio
             OPTIONAL_COMPONENTS features2d)
foreach(_module core imgproc imgcodecs videoio features2d)
  if(TARGET opencv_${_module} AND NOT TARGET OpenCV::${_module})
    add_library(OpenCV::${_module} INTERFACE IMPORTED)
    set_target_properties(OpenCV::${_module} PROPERTIES INTERFACE_LINK_LIBRARIES opencv_${_module})
  endif()
endforeach()
# libpng (imgcodecs' PNG codec, which videoio's Motion-JPEG decoding brings
# into the program too) is linked in from its static archive: Debian 13
# renamed its package to libpng16-16t64 (on armhf nothing provides the old
# name), so a package depending on it would install on one release only.
# libjpeg and zlib keep their package names and stay shared.
find_library(CAMTRACK_PNG_ARCHIVE NAMES libpng16.a REQUIRED)
get_target_property(_imgcodecs_links opencv_imgcodecs INTERFACE_LINK_LIBRARIES)
list(TRANSFORM _imgcodecs_links REPLACE "^png$" "${CAMTRACK_PNG_ARCHIVE}")
set_target_properties(opencv_imgcodecs PROPERTIES INTERFACE_LINK_LIBRARIES "${_imgcodecs_links}")
get_target_property(_opencv_core_type opencv_core TYPE)
message(STATUS "OpenCV ${OpenCV_VERSION} (${_opencv_core_type}) from ${OpenCV_DIR}")
# Unused code of the static archives stays out of the programs.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)
# SDL is camtrack's own SDL 1.2 of scripts/build-sdl.sh (framebuffer console,
# Linux joystick; X11 loaded only when chosen), passed as -DSDL_DIR=DIR. It is
# installed with the programs in lib/camtrack, where their RUNPATH finds it.
find_package(SDL 1.2.15 REQUIRED CONFIG)
message(STATUS "SDL ${SDL_VERSION} from ${SDL_DIR}")
# The installed programs find SDL through this run path in the build tree
# too (BUILD_WITH_INSTALL_RPATH), where lib/camtrack links to camtrack's
# SDL: a run path into the cache, whose length differs between machines,
# would leave its length in the installed programs' dynamic strings.
set(CAMTRACK_SDL_RPATH "$ORIGIN/../lib/camtrack")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/lib/camtrack)
foreach(_sdl_file ${SDL_RUNTIME_FILES})
  get_filename_component(_sdl_name ${_sdl_file} NAME)
  file(CREATE_LINK ${_sdl_file} ${CMAKE_BINARY_DIR}/lib/camtrack/${_sdl_name} SYMBOLIC)
endforeach()
# The headers of OpenCV and SDL, which lie in a cache, under fixed names in
# the debug information, which the build IDs are taken over.
get_filename_component(_sdl_prefix "${SDL_DIR}/../../.." ABSOLUTE)
add_compile_options(-ffile-prefix-map=${OpenCV_INSTALL_PATH}=opencv -ffile-prefix-map=${_sdl_prefix}=sdl)
