# SPDX-License-Identifier: GPL-3.0-or-later
# The monitor's load: the monitor window reading the simulated unit, beside a plain reader of
# the same pseudo-terminal (CPU share and peak memory of each). Run bench/load.sh; not a test.
if(TARGET live_ui)
    add_executable(bench_monitor_load ${CMAKE_CURRENT_LIST_DIR}/load_monitor.cpp)
    target_link_libraries(bench_monitor_load PRIVATE live_ui live testsupport_pty Qt6::Widgets project_options)
endif()
