# SPDX-License-Identifier: GPL-3.0-or-later
# The viewer: an hour-sized capture opened in the window until its plots are drawn, beside a
# plain read of the same file; `bench_viewer_open --memory` gives the peak memory of one open.
if(TARGET viewer)
    add_executable(bench_viewer_open ${CMAKE_CURRENT_LIST_DIR}/viewer_open.cpp)
    target_link_libraries(bench_viewer_open PRIVATE viewer session sim project_options)
endif()
