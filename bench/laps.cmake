# SPDX-License-Identifier: GPL-3.0-or-later
# The lap table with sectors and statistics of a 4-hour capture, as a ratio to loading it.
add_executable(bench_lap_table ${CMAKE_CURRENT_LIST_DIR}/lap_table.cpp)
target_link_libraries(bench_lap_table PRIVATE session engineering sim project_options)
