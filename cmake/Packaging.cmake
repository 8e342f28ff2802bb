# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package (CPack): `cpack -G DEB` in the build folder, or `bash scripts/package.sh`.
# Needs cmake/Install.cmake first.
set(CPACK_PACKAGE_NAME ${DASHTOOLS_PACKAGE})
set(CPACK_PACKAGE_VENDOR "${DASHTOOLS_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "DashTools developers <maintainers@dashtools.org>" CACHE STRING
    "Maintainer of the package: name <address>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "motorsport data-acquisition desktop tools")
# The extended description, in lines under 80 characters (dpkg shows them as written).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Desktop tools for a motorsport data-acquisition product line:"
    "configuration tools for the quadrant display unit (LumoConfig) and the"
    "two-line dashboard display (OrvelConfig), a live monitor of the data"
    "acquisition unit's serial stream (Ketra2LiveMonitor) that records it, a"
    "viewer of recorded sessions with plots, track map and lap table"
    "(Ketra2Viewer), and command-line tools that build configuration files from"
    "CSV tables (dashcfg), decode the live stream to CSV (ketra2-decode), keep"
    "recorded sessions in a library with the best laps across them"
    "(ketra2-library) and simulate an acquisition unit (ketra2-sim).")
set(CPACK_PACKAGE_HOMEPAGE_URL ${DASHTOOLS_HOMEPAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The session library's SQL uses INSERT ... RETURNING (SQLite 3.35); the expressions of math
# channels; the compression of PNG pictures (all also found by dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0 (>= 3.35), libmuparser2v5, libdeflate0")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Debian's copyright file and changelog in the package's doc folder.
configure_file(${DASHTOOLS_PACKAGING_DIR}/copyright.in
               ${DASHTOOLS_STAGE_DIR}/doc/copyright @ONLY)
configure_file(${DASHTOOLS_PACKAGING_DIR}/changelog.in
               ${DASHTOOLS_STAGE_DIR}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${DASHTOOLS_STAGE_DIR}/doc/changelog.gz
    COMMAND ${GZIP_EXECUTABLE} -9nkf ${DASHTOOLS_STAGE_DIR}/doc/changelog
    COMMAND ${CMAKE_COMMAND} -E touch_nocreate ${DASHTOOLS_STAGE_DIR}/doc/changelog.gz
    DEPENDS ${DASHTOOLS_STAGE_DIR}/doc/changelog
    VERBATIM)
add_custom_target(dashtools_changelog DEPENDS ${DASHTOOLS_STAGE_DIR}/doc/changelog.gz)
add_dependencies(dashtools_install_files dashtools_changelog)
install(FILES ${DASHTOOLS_STAGE_DIR}/doc/copyright ${DASHTOOLS_STAGE_DIR}/doc/changelog.gz
        DESTINATION ${DASHTOOLS_DOC_DIR})

include(CPack)
