# SPDX-License-Identifier: GPL-3.0-or-later
# Math channels over a 4-hour capture, as a ratio to loading it.
add_executable(bench_mathchannels ${CMAKE_CURRENT_LIST_DIR}/math_channels.cpp)
target_link_libraries(bench_mathchannels PRIVATE mathchannels session sim benchmark::benchmark
    project_options)
