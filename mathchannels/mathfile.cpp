// SPDX-License-Identifier: GPL-3.0-or-later
#include "mathchannels/mathfile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

namespace mathchannels {

namespace {

// Turns math channel text into definitions and located problems. The loader reads the bytes,
// refuses a folder, an oversized file or one holding a NUL byte, and passes the rest to the
// parser, which walks it line by line. A line that is neither blank nor a pure comment ends up as
// one definition or one problem, never both. Bad lines do not fail the load, and expressions are
// kept as text without being checked here.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 20;

// The result is a view into the argument, so it lives no longer than that text.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string Problem::text(const std::string& file) const {
    std::string out = file.empty() ? std::string() : file + ": ";
    out += "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
    return out;
}

std::string Definition::label() const {
    return name + " [" + unit + "]";
}

int ColumnOf(std::string_view line, std::size_t offset) {
    int column = 1;
    for (std::size_t i = 0; i < offset && i < line.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) do not count: in "é=" the "=" is byte 2 but column
        // 2, as é takes two bytes.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
}

MathFile ParseMathText(std::string_view text) {
    MathFile out;
    // Left in place, the mark would become part of the first name and shift that line's columns.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::set<std::string> labels;
    int number = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        // Counted before any skipping, so blank and comment lines keep the numbers right.
        ++number;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Offsets are bytes from the start of the line; one found in a later slice needs that
        // slice's start added.
        const auto problem = [&](std::size_t offset, std::string message) {
            out.problems.push_back({number, ColumnOf(line, offset), std::move(message)});
        };
        // A comment: "#" outside double quotes.
        std::size_t content = line.size();
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') quoted = !quoted;
            if (line[i] == '#' && !quoted) {
                content = i;
                break;
            }
        }
        const std::string_view body = line.substr(0, content);
        if (Trimmed(body).empty()) continue;
        // The first "=" splits the line, so a comparison such as "==" stays whole in the
        // expression.
        const auto equals = body.find('=');
        if (equals == std::string_view::npos) {
            problem(body.find_first_not_of(" \t"),
                    "expected \"Name [unit] = expression\": there is no \"=\"");
        } else {
            const std::string_view left = body.substr(0, equals);
            std::string_view name = left;
            std::string_view unit;
            bool ok = true;
            const auto open = left.find('[');
            if (open != std::string_view::npos) {
                const auto close = left.find(']', open);
                if (close == std::string_view::npos || !Trimmed(left.substr(close + 1)).empty()) {
                    problem(open,
                            "the unit goes in square brackets right before \"=\": "
                            "\"Name [unit] =\"");
                    ok = false;
                } else {
                    name = left.substr(0, open);
                    unit = Trimmed(left.substr(open + 1, close - open - 1));
                }
            }
            name = Trimmed(name);
            // This is npos when nothing precedes "=", but the empty name then clears ok before it
            // is used.
            const std::size_t nameAt = left.find_first_not_of(" \t");
            if (ok && name.empty()) {
                problem(equals, "the channel has no name before \"=\"");
                ok = false;
            } else if (ok && (name.find_first_of("\"[]") != std::string_view::npos ||
                              unit.find_first_of("\"[]") != std::string_view::npos)) {
                problem(nameAt, "a name or unit holds no double quote or square bracket");
                ok = false;
            }
            const std::string_view expression = body.substr(equals + 1);
            const auto start = expression.find_first_not_of(" \t");
            if (ok && start == std::string_view::npos) {
                problem(equals + 1, "there is no expression after \"=\"");
                ok = false;
            }
            if (ok) {
                Definition d;
                d.name = std::string(name);
                d.unit = std::string(unit);
                d.line = number;
                d.lineText = std::string(line);
                d.expression = std::string(Trimmed(expression));
                // For "A = 2*3", equals is 2 and start is 1, giving offset 4 and column 5.
                d.expressionOffset = equals + 1 + start;
                d.expressionColumn = ColumnOf(line, d.expressionOffset);
                // The unit is part of the key: "Speed [m/s]" and "Speed [km/h]" coexist, while "X
                // =" and "X [] =" collide. The first definition stays.
                if (!labels.insert(d.label()).second) {
                    problem(nameAt, "\"" + d.label() + "\" is defined twice");
                } else {
                    out.definitions.push_back(std::move(d));
                }
            }
        }
    }
    return out;
}

FileLoad LoadMathFile(const std::filesystem::path& path) {
    FileLoad out;
    const std::string shown = "\"" + path.string() + "\"";
    std::error_code error;
    // The error_code overload does not throw; if the check itself fails, opening the file reports
    // the reason.
    if (std::filesystem::is_directory(path, error)) {
        out.error = "cannot read " + shown + ": it is a folder";
        return out;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out.error = "cannot read " + shown + ": " + std::strerror(errno);
        return out;
    }
    std::string bytes;
    char buffer[65536];
    // A short last read fails yet still delivers bytes, hence the gcount test: 70000 bytes arrive
    // as 65536, then 4464, then none.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Checked per block, so a huge file is never held whole; exactly 1 MiB passes.
        if (bytes.size() > kMaxFileBytes) {
            out.error = "cannot read " + shown + ": larger than 1 MiB, not a math channel file";
            return out;
        }
    }
    // Reaching the end sets only eof and fail; bad means a real read error.
    if (in.bad()) {
        out.error = "cannot read " + shown + ": " + std::strerror(errno);
        return out;
    }
    if (bytes.find('\0') != std::string::npos) {
        out.error = "cannot read " + shown + ": not a text file";
        return out;
    }
    out.file = ParseMathText(bytes);
    out.ok = true;
    return out;
}

}  // namespace mathchannels
