// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Adding files to the library: folders walked for recorded files, unchanged files skipped by
// their size and modification time, the others read on several threads (IndexFile) and stored
// one transaction each, in the order given, by the calling thread.

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sessionlibrary/library.h"

namespace sessionlibrary {

// The files a folder contributes (any depth): these extensions, any case. Files named
// themselves are taken whatever their name.
inline constexpr const char* kRecordedExtensions[] = {".k2cap", ".bin", ".raw"};

struct CollectResult {
    std::vector<std::string> files;   // absolute, normalised, each once, in a stable order
    std::vector<std::string> errors;  // "cannot read \"x\": No such file or directory"
};
[[nodiscard]] CollectResult CollectFiles(std::span<const std::string> paths);

struct ImportCounts {
    int added = 0;
    int updated = 0;
    int unchanged = 0;
    int failed = 0;   // unreadable or damaged files (a damaged one is recorded with its reason)
    int damaged = 0;  // of `failed`
};

struct ImportOptions {
    IndexOptions index;
    int threads = 0;  // files read at once; 0: one per processor
    // After each file: files done, files in all, the file. Called on the calling thread.
    std::function<void(std::size_t, std::size_t, const std::string&)> progress;
    // A file that could not be read or is damaged: the message naming it and the reason.
    std::function<void(const std::string&)> report;
    const std::atomic<bool>* stop = nullptr;  // set to end after the files being read
};

struct ImportResult {
    ImportCounts counts;
    Error error;  // the library could not be written: the files after it were left out
    bool stopped = false;
};

[[nodiscard]] ImportResult ImportFiles(Library& library, std::span<const std::string> files,
                                       const ImportOptions& options);

}  // namespace sessionlibrary
