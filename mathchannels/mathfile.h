// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The math channel file: a small text file kept with the car's configuration, one channel a
// line,
//
//     # Brake balance from the two pressures
//     Brake Bias [%] = 100 * "Brake Front [Bar]" / ("Brake Front [Bar]" + "Brake Rear [Bar]")
//
// the name, the unit in square brackets (may be left out: "Name []"), "=", and an expression in
// which other channels are named in double quotes as the viewer lists them. "#" starts a comment
// (outside a channel's name); blank lines are skipped. UTF-8; a byte order mark and CR before
// LF are allowed. A channel may use the channels of the lines above it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mathchannels {

// What is wrong, and where: line and column count from 1, the column in characters.
struct Problem {
    int line = 0;
    int column = 0;
    std::string message;  // "no channel named \"Brake Frnt [Bar]\""

    // "brake.math: line 3, column 27: no channel named ..." (`file` empty: from "line").
    [[nodiscard]] std::string text(const std::string& file = {}) const;
};

struct Definition {
    std::string name;        // "Brake Bias"
    std::string unit;        // "%"
    std::string expression;  // the text after "=", as written
    int line = 0;
    int expressionColumn = 1;          // column of the expression's first character
    std::size_t expressionOffset = 0;  // its byte in `lineText`
    std::string lineText;              // the whole line, for columns within it

    // "Brake Bias [%]": the channel's id, as other channels name it.
    [[nodiscard]] std::string label() const;
};

struct MathFile {
    std::vector<Definition> definitions;  // lines with a problem are left out
    std::vector<Problem> problems;
};

// `text` is the file's content.
[[nodiscard]] MathFile ParseMathText(std::string_view text);

// The column (from 1, in characters of UTF-8) of byte `offset` of `line`.
[[nodiscard]] int ColumnOf(std::string_view line, std::size_t offset);

struct FileLoad {
    bool ok = false;
    std::string error;  // "cannot read \"car.math\": No such file or directory"
    MathFile file;
};
// Reads and parses a file (at most 1 MiB); problems of its lines are in `file.problems`.
[[nodiscard]] FileLoad LoadMathFile(const std::filesystem::path& path);

}  // namespace mathchannels
