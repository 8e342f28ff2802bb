// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The platform seam of the file writer: how an output is opened, written, synced and put in
// place. sink_posix.cpp (POSIX, with Linux's unnamed temporary files) and sink_portable.cpp
// (standard library only) each define the three Open functions.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace fileio::detail {

class Sink {
  public:
    virtual ~Sink() = default;
    [[nodiscard]] virtual std::error_code write(const std::uint8_t* data, std::size_t size) = 0;
    [[nodiscard]] virtual std::error_code sync() = 0;
    // Syncs, closes and (for a replacement) puts the file in place; on failure nothing was put
    // in place and the temporary file is gone.
    [[nodiscard]] virtual std::error_code commit() = 0;
    virtual void abort() noexcept = 0;
};

// The name of a temporary file beside `target`: "<name>.partial-<suffix>", the name cut (at a
// character's start) so that the whole stays within the 255 bytes a folder entry may have, so
// that a target whose name is already that long can be replaced too.
[[nodiscard]] inline std::filesystem::path TemporaryName(const std::filesystem::path& target,
                                                         std::string_view suffix) {
    constexpr std::size_t kMaxNameLength = 255;
    const std::string tail = ".partial-" + std::string(suffix);
    std::string name = target.filename().string();
    if (name.size() + tail.size() > kMaxNameLength) {
        // Cut before a character, not inside one, where the name is UTF-8.
        std::size_t cut = kMaxNameLength - tail.size();
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0U) == 0x80U) --cut;
        name.resize(cut);
    }
    return target.parent_path() / (name + tail);
}

// A temporary file in `target`'s folder that commit() renames over `target` (which need not
// exist; when it does, its permissions are copied). `target` is no symbolic link.
[[nodiscard]] std::unique_ptr<Sink> OpenReplacement(const std::filesystem::path& target,
                                                    bool targetExists, std::error_code& error);
// The file itself: a regular file is truncated (`truncate`), a device or FIFO written as is.
[[nodiscard]] std::unique_ptr<Sink> OpenDirect(const std::filesystem::path& path, bool truncate,
                                               std::error_code& error);
[[nodiscard]] std::unique_ptr<Sink> OpenStandardOutput();

}  // namespace fileio::detail
