# SPDX-License-Identifier: GPL-3.0-or-later
# The track map's redraw over a long session: the map view (one point per pixel, runs of one
# colour) beside a per-fix draw of the same path.
if(TARGET trackviews)
    add_executable(bench_trackmap ${CMAKE_CURRENT_LIST_DIR}/trackmap_redraw.cpp)
    target_include_directories(bench_trackmap PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(bench_trackmap PRIVATE trackviews sim benchmark::benchmark
        project_options)
endif()
