# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the live stream library: the dispatcher at every position and the stream scanner
# fed in pieces, checked against one pass over the whole buffer. The library is instrumented too,
# so that coverage guides the fuzzer inside it and the sanitizers check its code.
target_compile_options(live PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                    -fno-sanitize-recover=all)

add_fuzz_target(live_stream_fuzz live_stream_fuzz.cpp)
target_link_libraries(live_stream_fuzz PRIVATE live project_options)

# The scanner's fast path against the dispatcher, at every position and in any pieces.
add_fuzz_target(live_scanner_diff_fuzz live_scanner_diff_fuzz.cpp)
target_link_libraries(live_scanner_diff_fuzz PRIVATE live project_options)
