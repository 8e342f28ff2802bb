# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz targets of the configuration library: the file reader and the default-file loader.
# The library itself is instrumented too, so that coverage guides the fuzzer inside it and
# the sanitizers check its code.
target_compile_options(config PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                                      -fno-sanitize-recover=all)

add_fuzz_target(config_file_fuzz config_file_fuzz.cpp)
target_link_libraries(config_file_fuzz PRIVATE config project_options)

add_fuzz_target(config_defaults_fuzz config_defaults_fuzz.cpp)
target_link_libraries(config_defaults_fuzz PRIVATE config project_options)
