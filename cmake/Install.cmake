# SPDX-License-Identifier: GPL-3.0-or-later
# Installation (GNUInstallDirs): the programs, the default files, man pages, and for each window
# program its desktop entry, icons and AppStream metainfo; then the Debian package (CPack).
#
#     dashtools_install_program(<target> SUMMARY <text> [GUI NAME <name> GENERIC_NAME <text>
#         KEYWORDS <k;...> DESCRIPTION <paragraph> SCREENSHOT <caption> ICON <svg>
#         [OPENS_CAPTURES]])
#
# installs one program when its target exists (so a build without windows or tools still
# installs what it has). OPENS_CAPTURES registers the program for the capture MIME type and
# passes it the file to open (%f).
include(GNUInstallDirs)

set(DASHTOOLS_PACKAGE dashtools)
set(DASHTOOLS_DATA_DIR ${CMAKE_INSTALL_DATADIR}/${DASHTOOLS_PACKAGE})
set(DASHTOOLS_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${DASHTOOLS_PACKAGE})
set(DASHTOOLS_APP_ID_PREFIX "org.dashtools" CACHE STRING "Reverse-DNS prefix of the desktop ids")
set(DASHTOOLS_HOMEPAGE "https://dashtools.org" CACHE STRING "Project home page")
set(DASHTOOLS_DEVELOPER "The DashTools developers")
set(DASHTOOLS_DESKTOP_CATEGORIES "Science;Engineering;")

# Capture files of the live monitor: MIME type, the capture format's magic bytes at offset 0
# (89 4B 32 43 0D 0A 1A 0A, in shared-mime-info string syntax) and extension. The one place these
# are spelt for the desktop.
set(DASHTOOLS_CAPTURE_MIME_TYPE "application/x-ketra2-capture")
set(DASHTOOLS_CAPTURE_MAGIC "\\x89K2C\\r\\n\\x1a\\n")
set(DASHTOOLS_CAPTURE_EXTENSION "k2cap")

# The release date in the metainfo and the Debian changelog: SOURCE_DATE_EPOCH when set
# (reproducible builds), else the day of configuring.
string(TIMESTAMP DASHTOOLS_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP DASHTOOLS_RELEASE_DATE_RFC2822 "%a, %d %b %Y 00:00:00 +0000" UTC)

# Where a program finds the installed data folder, relative to its own folder: the
# configuration tool and dashcfg look there after their own folder for the default files.
file(RELATIVE_PATH DASHTOOLS_DATA_FROM_PROGRAMS
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${DASHTOOLS_DATA_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/installdirs.h.in
               ${PROJECT_BINARY_DIR}/generated/installdirs.h @ONLY)

find_program(HELP2MAN_EXECUTABLE help2man)
find_program(RSVG_CONVERT_EXECUTABLE rsvg-convert)
find_program(GZIP_EXECUTABLE gzip)
if(NOT HELP2MAN_EXECUTABLE OR NOT GZIP_EXECUTABLE)
    message(WARNING "help2man or gzip not found: the man pages are not built nor installed")
endif()
if(NOT RSVG_CONVERT_EXECUTABLE)
    message(WARNING "rsvg-convert not found: only the SVG icons are installed")
endif()
set(DASHTOOLS_ICON_SIZES 16 22 24 32 48 64 128 256)
set(DASHTOOLS_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(DASHTOOLS_STAGE_DIR ${PROJECT_BINARY_DIR}/packaging)
add_custom_target(dashtools_install_files ALL)

# Escapes &, < and > for XML text.
function(_dashtools_xml_escape out text)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(dashtools_install_program target)
    cmake_parse_arguments(PARSE_ARGV 1 app "GUI;OPENS_CAPTURES"
        "SUMMARY;NAME;GENERIC_NAME;DESCRIPTION;SCREENSHOT;ICON" "KEYWORDS")
    if(NOT TARGET ${target})
        return()
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set(stage ${DASHTOOLS_STAGE_DIR}/${target})
    if(BUILD_TESTING)
        # --help and --version answer without a display; --version carries the licence.
        foreach(option help version)
            add_test(NAME ${target}.${option}_without_display
                     COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                             --unset=QT_QPA_PLATFORM $<TARGET_FILE:${target}> --${option})
        endforeach()
        set_tests_properties(${target}.help_without_display PROPERTIES
            PASS_REGULAR_EXPRESSION "Usage: ")
        set_tests_properties(${target}.version_without_display PROPERTIES
            PASS_REGULAR_EXPRESSION "^${target} [0-9.]+.*GNU GPL version 3 or later")
    endif()

    # The man page from --help and --version, run without a display.
    if(HELP2MAN_EXECUTABLE AND GZIP_EXECUTABLE)
        add_custom_command(OUTPUT ${stage}/${target}.1.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
            COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                    --unset=QT_QPA_PLATFORM
                    ${HELP2MAN_EXECUTABLE} --no-info --no-discard-stderr
                    --name=${app_SUMMARY} --section=1
                    "--source=${PROJECT_NAME} ${PROJECT_VERSION}" --output=${stage}/${target}.1
                    $<TARGET_FILE:${target}>
            COMMAND ${GZIP_EXECUTABLE} -9nf ${stage}/${target}.1
            DEPENDS ${target}
            COMMENT "Writing the man page of ${target}"
            VERBATIM)
        add_custom_target(${target}_man DEPENDS ${stage}/${target}.1.gz)
        add_dependencies(dashtools_install_files ${target}_man)
        install(FILES ${stage}/${target}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
    if(NOT app_GUI)
        return()
    endif()

    set(app_ID ${DASHTOOLS_APP_ID_PREFIX}.${target})
    set(app_EXEC ${target})
    set(app_MIME_LINE "")
    set(app_MIME_XML "")
    if(app_OPENS_CAPTURES)
        set(app_EXEC "${target} %f")
        set(app_MIME_LINE "MimeType=${DASHTOOLS_CAPTURE_MIME_TYPE};")
        set(app_MIME_XML "<mediatype>${DASHTOOLS_CAPTURE_MIME_TYPE}</mediatype>")
    endif()
    list(JOIN app_KEYWORDS ";" app_KEYWORDS_LINE)
    set(app_KEYWORDS "${app_KEYWORDS_LINE};")
    set(app_KEYWORDS_XML "")
    foreach(keyword IN LISTS app_KEYWORDS_LINE)
        string(APPEND app_KEYWORDS_XML "<keyword>${keyword}</keyword>")
    endforeach()
    string(REPLACE ";" "</category><category>" app_CATEGORIES_XML "${DASHTOOLS_DESKTOP_CATEGORIES}")
    set(app_CATEGORIES_XML "<category>${app_CATEGORIES_XML}")
    string(REGEX REPLACE "<category>$" "" app_CATEGORIES_XML "${app_CATEGORIES_XML}")
    _dashtools_xml_escape(description "${app_DESCRIPTION}")
    set(app_DESCRIPTION_XML "<p>${description}</p>")
    # The desktop and AppStream summaries start with a capital letter.
    string(SUBSTRING "${app_SUMMARY}" 0 1 first)
    string(SUBSTRING "${app_SUMMARY}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    _dashtools_xml_escape(app_SUMMARY "${first}${rest}")
    _dashtools_xml_escape(app_SCREENSHOT_CAPTION "${app_SCREENSHOT}")

    configure_file(${DASHTOOLS_PACKAGING_DIR}/app.desktop.in ${stage}/${app_ID}.desktop @ONLY)
    configure_file(${DASHTOOLS_PACKAGING_DIR}/app.metainfo.xml.in
                   ${stage}/${app_ID}.metainfo.xml @ONLY)
    install(FILES ${stage}/${app_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${stage}/${app_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES ${app_ICON} DESTINATION ${icons}/scalable/apps RENAME ${app_ID}.svg)
    if(RSVG_CONVERT_EXECUTABLE)
        set(pngs "")
        foreach(size IN LISTS DASHTOOLS_ICON_SIZES)
            set(png ${stage}/icons/${size}/${app_ID}.png)
            add_custom_command(OUTPUT ${png}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/icons/${size}
                COMMAND ${RSVG_CONVERT_EXECUTABLE} --width=${size} --height=${size}
                        --keep-aspect-ratio --output=${png} ${app_ICON}
                DEPENDS ${app_ICON}
                VERBATIM)
            list(APPEND pngs ${png})
            install(FILES ${png} DESTINATION ${icons}/${size}x${size}/apps)
        endforeach()
        add_custom_target(${target}_icons DEPENDS ${pngs})
        add_dependencies(dashtools_install_files ${target}_icons)
    endif()
endfunction()

# The programs. The summary is the man page's NAME line, the desktop entry's comment and the
# metainfo summary.
dashtools_install_program(LumoConfig GUI
    SUMMARY "configuration tool for the quadrant display unit"
    NAME "LUMO Configuration Tool"
    GENERIC_NAME "Display Unit Configuration"
    KEYWORDS "motorsport;dashboard;display;configuration;channels"
    DESCRIPTION "Edits the channels and the four screen quadrants of the quadrant display unit, previews each page as the unit shows it, and saves and imports the unit's configuration file."
    SCREENSHOT "The editor with the preview of a display page"
    ICON ${PROJECT_SOURCE_DIR}/assets/lumo_icon.svg)
dashtools_install_program(OrvelConfig GUI
    SUMMARY "configuration tool for the two-line dashboard display"
    NAME "ORVEL Configuration Tool"
    GENERIC_NAME "Display Unit Configuration"
    KEYWORDS "motorsport;dashboard;display;configuration;channels"
    DESCRIPTION "Edits the channels and the numbered pages of the two-line dashboard display, previews each page as the unit shows it, and saves and imports the unit's configuration file."
    SCREENSHOT "The editor with the preview of a dashboard page"
    ICON ${PROJECT_SOURCE_DIR}/assets/orvel_icon.svg)
dashtools_install_program(Ketra2LiveMonitor GUI
    SUMMARY "live monitor of the data acquisition unit's serial stream"
    NAME "Ketra2 Live Monitor"
    GENERIC_NAME "Data Acquisition Monitor"
    KEYWORDS "motorsport;data acquisition;serial;telemetry;GPS"
    DESCRIPTION "Reads the data acquisition unit's serial stream and shows every measured value as it arrives: accelerations, GPS position and speed, frequency and RPM inputs and sixteen analogue channels. A built-in simulated unit shows the monitor working without the hardware."
    SCREENSHOT "The monitor window showing live values from the simulated unit"
    ICON ${PROJECT_SOURCE_DIR}/assets/monitor_icon.svg)
dashtools_install_program(Ketra2Viewer GUI OPENS_CAPTURES
    SUMMARY "viewer of live data captures"
    NAME "Ketra2 Viewer"
    GENERIC_NAME "Data Acquisition Viewer"
    KEYWORDS "motorsport;data acquisition;capture;telemetry;laps"
    DESCRIPTION "Opens captures of the data acquisition unit's stream: every recorded value plotted against time with a cursor read-out, the track map drawn from GPS, the lap table with lap times and maximum speeds, two laps laid over each other, the display unit's channels and alarms computed from a configuration file, and CSV, PNG and SVG exports of the whole session, a lap or a time range."
    SCREENSHOT "The viewer with plots, the track map and the lap table of a capture"
    ICON ${PROJECT_SOURCE_DIR}/assets/viewer_icon.svg)
dashtools_install_program(dashcfg
    SUMMARY "build display-unit configuration files from CSV tables and dump them as JSON")
dashtools_install_program(ketra2-decode
    SUMMARY "decode the data acquisition unit's live stream to CSV")
dashtools_install_program(ketra2-library
    SUMMARY "keep recorded sessions in one library and find the best laps across them")
dashtools_install_program(ketra2-sim SUMMARY "simulated data acquisition unit")

# The default files, where the configuration tool and dashcfg look after their own folder.
install(FILES
    ${PROJECT_SOURCE_DIR}/config/defaults/DefaultVariables.csv
    ${PROJECT_SOURCE_DIR}/config/defaults/DefaultLumoDisplays.csv
    ${PROJECT_SOURCE_DIR}/config/defaults/DefaultOrvelDisplays.csv
    DESTINATION ${DASHTOOLS_DATA_DIR})

# The capture MIME type (for the desktop: a double-clicked capture opens in its viewer).
configure_file(${DASHTOOLS_PACKAGING_DIR}/mime.xml.in
               ${DASHTOOLS_STAGE_DIR}/${DASHTOOLS_PACKAGE}.xml @ONLY)
install(FILES ${DASHTOOLS_STAGE_DIR}/${DASHTOOLS_PACKAGE}.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
