# Read by cpack for a cross-built package: the Depends that scripts/package-depends.sh derived.
if(NOT EXISTS "${CPACK_CAMTRACK_DEPENDS_FILE}")
  message(FATAL_ERROR "${CPACK_CAMTRACK_DEPENDS_FILE} is missing: scripts/cross-test.sh derives "
                      "the cross-built package's Depends before running cpack")
endif()
file(READ "${CPACK_CAMTRACK_DEPENDS_FILE}" CPACK_DEBIAN_PACKAGE_DEPENDS)
string(STRIP "${CPACK_DEBIAN_PACKAGE_DEPENDS}" CPACK_DEBIAN_PACKAGE_DEPENDS)
if(CPACK_DEBIAN_PACKAGE_DEPENDS STREQUAL "")
  message(FATAL_ERROR "${CPACK_CAMTRACK_DEPENDS_FILE} names no package")
endif()
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${CPACK_CAMTRACK_SYSTEM_DEPENDS}")
