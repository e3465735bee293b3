# Finds individual OpenCV 4 modules from their -dev packages, without OpenCV's own CMake config.
#
#   find_package(OpenCVModules REQUIRED COMPONENTS core imgproc videoio)
#
# defines an imported target OpenCV::<module> for each component.
include(FindPackageHandleStandardArgs)

find_path(OpenCVModules_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
# cvconfig.h lives in the architecture's own include directory on Debian.
find_path(OpenCVModules_CONFIG_INCLUDE_DIR opencv2/cvconfig.h PATH_SUFFIXES opencv4)

set(_ocv_required OpenCVModules_INCLUDE_DIR OpenCVModules_CONFIG_INCLUDE_DIR)
foreach(_module IN LISTS OpenCVModules_FIND_COMPONENTS)
  find_library(OpenCVModules_${_module}_LIBRARY NAMES opencv_${_module})
  list(APPEND _ocv_required OpenCVModules_${_module}_LIBRARY)
  if(OpenCVModules_${_module}_LIBRARY)
    set(OpenCVModules_${_module}_FOUND TRUE)
  endif()
endforeach()

find_package_handle_standard_args(OpenCVModules
  REQUIRED_VARS ${_ocv_required}
  HANDLE_COMPONENTS)

if(OpenCVModules_FOUND)
  foreach(_module IN LISTS OpenCVModules_FIND_COMPONENTS)
    if(NOT TARGET OpenCV::${_module})
      add_library(OpenCV::${_module} UNKNOWN IMPORTED)
      set_target_properties(OpenCV::${_module} PROPERTIES
        IMPORTED_LOCATION "${OpenCVModules_${_module}_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES
          "${OpenCVModules_INCLUDE_DIR};${OpenCVModules_CONFIG_INCLUDE_DIR}")
    endif()
  endforeach()
endif()
