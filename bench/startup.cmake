# SPDX-License-Identifier: GPL-3.0-or-later
# The configuration tools' start-up: bench_hello_window is the Qt Widgets hello-world that
# bench/startup.sh times beside LumoConfig and OrvelConfig. Not a test.
if(TARGET config_ui)
    add_executable(bench_hello_window ${CMAKE_CURRENT_LIST_DIR}/hello_window.cpp)
    target_link_libraries(bench_hello_window PRIVATE qtsupport_gui Qt6::Widgets project_options)
endif()
