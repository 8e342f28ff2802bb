# SPDX-License-Identifier: GPL-3.0-or-later
# Stream decoding: the scanner and the dispatcher over a realistic mixed stream, beside a plain
# pass that only sums the same bytes.
add_executable(bench_live_decode ${CMAKE_CURRENT_LIST_DIR}/live_decode.cpp)
target_link_libraries(bench_live_decode PRIVATE live benchmark::benchmark project_options)
