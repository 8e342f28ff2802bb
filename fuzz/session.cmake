# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the session library: the capture reader and the session loader, their
# summary and the wide table. The library is instrumented too.
target_compile_options(session PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                       -fno-sanitize-recover=all)

add_fuzz_target(session_capture_fuzz session_capture_fuzz.cpp)
target_link_libraries(session_capture_fuzz PRIVATE session live project_options)
