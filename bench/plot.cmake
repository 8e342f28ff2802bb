# SPDX-License-Identifier: GPL-3.0-or-later
# Plot redraw over one hour of 40 channels: the plot panes beside a plain per-sample draw, and
# the decimation alone. bench_plot_layers measures the same redraw in Qt Charts and QCustomPlot
# (Qt 6 build) beside the plot panes, built only where those packages are installed; the
# normal build needs neither.
if(TARGET plot)
    add_executable(bench_plot_redraw ${CMAKE_CURRENT_LIST_DIR}/plot_redraw.cpp)
    target_include_directories(bench_plot_redraw PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(bench_plot_redraw PRIVATE plot benchmark::benchmark project_options)

    find_package(Qt6 QUIET COMPONENTS Charts)
    find_package(Qt6 QUIET COMPONENTS PrintSupport)  # QCustomPlot links it
    if(TARGET Qt6::PrintSupport)
        find_package(QCustomPlotQt6 QUIET CONFIG)
    endif()
    if(TARGET Qt6::Charts OR TARGET QCustomPlotQt6::QCustomPlotQt6)
        add_executable(bench_plot_layers ${CMAKE_CURRENT_LIST_DIR}/plot_layers.cpp)
        target_include_directories(bench_plot_layers PRIVATE ${PROJECT_SOURCE_DIR})
        target_link_libraries(bench_plot_layers PRIVATE plot benchmark::benchmark project_options)
        if(TARGET Qt6::Charts)
            target_link_libraries(bench_plot_layers PRIVATE Qt6::Charts)
            target_compile_definitions(bench_plot_layers PRIVATE HAVE_QT_CHARTS)
        endif()
        if(TARGET QCustomPlotQt6::QCustomPlotQt6)
            target_link_libraries(bench_plot_layers PRIVATE QCustomPlotQt6::QCustomPlotQt6)
            target_compile_definitions(bench_plot_layers PRIVATE HAVE_QCUSTOMPLOT)
        endif()
    endif()
endif()
