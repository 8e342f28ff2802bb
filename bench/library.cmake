# SPDX-License-Identifier: GPL-3.0-or-later
# The session library: listing and filtering 10,000 sessions (bench_library_list); indexing
# captures against ketra2-decode --summary is bench/library_index.sh.
add_executable(bench_library_list ${CMAKE_CURRENT_LIST_DIR}/library_list.cpp)
target_link_libraries(bench_library_list PRIVATE sessionlibrary SQLite::SQLite3
    benchmark::benchmark project_options)
