# SPDX-License-Identifier: GPL-3.0-or-later
# Recorded sessions: loading an hour-sized capture and writing its tables, beside a plain read of
# the same file; `bench_session_load --memory` gives the peak memory of one load.
add_executable(bench_session_load ${CMAKE_CURRENT_LIST_DIR}/session_load.cpp)
target_link_libraries(bench_session_load PRIVATE session engineering sim benchmark::benchmark
    project_options)
# Line noise against a decoded session: messages lost, false messages accepted, times moved.
add_executable(bench_session_noise ${CMAKE_CURRENT_LIST_DIR}/session_noise.cpp)
target_link_libraries(bench_session_noise PRIVATE session sim project_options)
# Plausibility rules against simulated noise: false messages rejected, real samples rejected,
# laps against the clean run's.
add_executable(bench_session_plausibility ${CMAKE_CURRENT_LIST_DIR}/session_plausibility.cpp)
target_link_libraries(bench_session_plausibility PRIVATE session sim project_options)
