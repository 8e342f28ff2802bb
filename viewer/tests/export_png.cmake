# SPDX-License-Identifier: GPL-3.0-or-later
# Ketra2Viewer --export-png with no display at all: the picture is written and is a PNG of the
# size asked for; an unknown channel is wrong usage (64) and writes nothing; with --config the
# display unit's channels can be drawn.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${SIM} --output ${WORK}/sim.bin --duration 120 --seed 4
                RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ketra2-sim failed: ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        --unset=QT_QPA_PLATFORM
                        ${VIEWER} --export-png ${WORK}/out.png
                        "--channels=Speed [m/s],Channel 1 [V]" --size 1000x600 ${WORK}/sim.bin
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "--export-png ended with ${status}: ${errors}")
endif()
file(READ ${WORK}/out.png head LIMIT 24 HEX)
# The PNG signature, then the IHDR chunk's width and height (1000 = 0x3e8, 600 = 0x258).
if(NOT head MATCHES "^89504e470d0a1a0a0000000d49484452000003e800000258")
    message(FATAL_ERROR "not a 1000 x 600 PNG: ${head}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        --unset=QT_QPA_PLATFORM
                        ${VIEWER} --export-png ${WORK}/bad.png --channels "Sped" ${WORK}/sim.bin
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 64 OR EXISTS ${WORK}/bad.png OR NOT errors MATCHES "no channel named Sped")
    message(FATAL_ERROR "an unknown channel: status ${status}, ${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        --unset=QT_QPA_PLATFORM
                        ${VIEWER} --export-png ${WORK}/config.png --config ${TABLE}
                        --channels "Oil Pres [Bar]" ${WORK}/sim.bin
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/config.png)
    message(FATAL_ERROR "--export-png --config: status ${status}, ${errors}")
endif()
