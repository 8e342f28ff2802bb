# SPDX-License-Identifier: GPL-3.0-or-later
# Engineering views of a session: the nearest map point by the bucket grid against a search of
# every point, the engineering channels of the shipped channel file, a lap overlay.
add_executable(bench_engineering ${CMAKE_CURRENT_LIST_DIR}/engineering_views.cpp)
target_link_libraries(bench_engineering PRIVATE engineering session sim config benchmark::benchmark
    project_options)
