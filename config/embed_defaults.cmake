# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a C++ source holding the bytes of the shipped default files, so that the library
# carries the very files that are copied beside the programs.
#   cmake -DOUTPUT=<file.cpp> -DINPUTS="<symbol>=<path>;..." -P embed_defaults.cmake
set(body "// Generated from config/defaults/ by embed_defaults.cmake; do not edit.\n")
string(APPEND body "#include <string_view>\n\nnamespace config::detail {\n")
foreach(entry IN LISTS INPUTS)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 symbol)
    list(GET pair 1 path)
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR byteCount "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chars "${hex}")
    string(APPEND body "namespace {\nconstexpr char k${symbol}Bytes[] = {${chars}'\\0'};\n}\n")
    string(APPEND body "extern const std::string_view k${symbol};\n")
    string(APPEND body "const std::string_view k${symbol}{k${symbol}Bytes, ${byteCount}};\n")
endforeach()
string(APPEND body "}  // namespace config::detail\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
