# Recorded sessions: loading an hour-sized capture and writing its tables, beside a plain read of
# the same file; `bench_session_load --memory` gives the peak memory of one load.
add_executable(bench_session_load ${CMAKE_CURRENT_LIST_DIR}/session_load.cpp)
target_link_libraries(bench_session_load PRIVATE session sim benchmark::benchmark project_options)
