// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionlibrary/importer.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace sessionlibrary {

namespace {

namespace fs = std::filesystem;

// Turns given paths into a list of files and brings the library up to date with them.
// CollectFiles() makes the list; ImportFiles() first passes over the files the library holds as
// current, then lets reader threads index the rest while the calling thread alone writes to the
// library. Slots joins the two sides: readers finish in any order, the writer takes results in
// file order. The atomics `next`, `written` and `quit` share out the files, hold the readers back
// and end the work early.
bool recordedName(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(std::begin(kRecordedExtensions), std::end(kRecordedExtensions),
                       [&extension](const char* e) { return extension == e; });
}

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// Results handed from the readers to the writing thread, in the order of the files.
class Slots {
  public:
    // One slot for each file, empty until its reader fills it. An index is put once and taken
    // once: take() empties the slot, so a second take() of it would wait forever.
    explicit Slots(std::size_t count) : m_results(count) {}
    void put(std::size_t i, IndexResult result) {
        {
            const std::lock_guard lock(m_mutex);
            m_results[i] = std::move(result);
        }
        m_ready.notify_all();
    }
    IndexResult take(std::size_t i) {
        std::unique_lock lock(m_mutex);
        // Waits for this very file, even when later ones are ready; that keeps the writing in file
        // order.
        m_ready.wait(lock, [this, i] { return m_results[i].has_value(); });
        IndexResult result = std::move(*m_results[i]);
        m_results[i].reset();
        return result;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::optional<IndexResult>> m_results;
};

}  // namespace

CollectResult CollectFiles(std::span<const std::string> paths) {
    CollectResult result;
    std::set<std::string> seen;
    const auto add = [&result, &seen](const fs::path& file) {
        // Normalised as text only: "/a/./x.bin" and "/a/b/../x.bin" both become "/a/x.bin" and
        // count once, while a symbolic link keeps its own name.
        const std::string name = file.lexically_normal().string();
        if (seen.insert(name).second) result.files.push_back(name);
    };
    for (const std::string& given : paths) {
        std::error_code error;
        const fs::path path = fs::absolute(given, error);
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) {
            result.errors.push_back("cannot read " + quoted(given) + ": " +
                                    (error ? error.message() : "No such file or directory"));
            continue;
        }
        // Whatever is not a folder is taken here; IndexFile() refuses what is not a regular file.
        if (!fs::is_directory(status)) {
            add(path);
            continue;
        }
        std::vector<fs::path> found;
        fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied,
                                              error);
        // An error ends the walk of this folder, but the files found before it are still added
        // below. Subfolders without permission are passed over with no message.
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            std::error_code ignored;
            if (walk->is_regular_file(ignored) && recordedName(walk->path())) {
                found.push_back(walk->path());
            }
        }
        if (error) {
            result.errors.push_back("cannot read the folder " + quoted(given) + ": " +
                                    error.message());
        }
        // The order of a directory walk is unspecified, so each folder's files are sorted. A file
        // already added keeps its earlier place.
        std::sort(found.begin(), found.end());
        for (const fs::path& file : found) add(file);
    }
    return result;
}

ImportResult ImportFiles(Library& library, std::span<const std::string> files,
                         const ImportOptions& options) {
    ImportResult result;
    ImportCounts& counts = result.counts;
    const auto report = [&options](const std::string& message) {
        if (options.report) options.report(message);
    };
    const auto stopRequested = [&options] {
        return options.stop != nullptr && options.stop->load();
    };

    // Files the library holds as they are need no reading.
    std::vector<std::string> toRead;
    std::size_t done = 0;
    for (const std::string& file : files) {
        struct stat info {};
        // A file that cannot be examined goes to the readers too, so that IndexFile() words the
        // error.
        if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            // The same sum in nanoseconds as IndexFile() puts in modifiedNanos; the two must stay
            // alike for an unchanged file to be recognised.
            const std::int64_t modified =
                static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                static_cast<std::int64_t>(info.st_mtim.tv_nsec);
            const bool current =
                library.isCurrent(file, static_cast<std::uint64_t>(info.st_size), modified,
                                  options.index.configHash, result.error);
            // No reader runs yet, so returning here needs no join.
            if (!result.error.ok()) return result;
            if (current) {
                ++counts.unchanged;
                if (options.progress) options.progress(++done, files.size(), file);
                continue;
            }
        }
        toRead.push_back(file);
    }

    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    // No more readers than files: 8 allowed and 3 files to read give 3. With nothing to read, one
    // starts and returns at once. hardware_concurrency() may answer 0, hence the 1 above.
    const std::size_t threads = std::min<std::size_t>(
        options.threads > 0 ? static_cast<std::size_t>(options.threads) : processors,
        std::max<std::size_t>(toRead.size(), 1));
    Slots slots(toRead.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> quit{false};
    // Readers stay at most a few files ahead of the writer, so that memory stays bounded.
    std::atomic<std::size_t> written{0};
    const std::size_t ahead = threads * 2;
    std::vector<std::thread> readers;
    readers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        readers.emplace_back([&] {
            for (;;) {
                const std::size_t i = next.fetch_add(1);
                if (i >= toRead.size()) return;
                // With 4 threads `ahead` is 8: the file at index 8 waits until the writer has
                // taken the one at index 0. `quit` also ends the wait.
                while (i >= written.load() + ahead && !quit.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                IndexResult indexed;
                // After a stop an empty result is still put, since the writer waits for every
                // slot.
                if (!quit.load() && !stopRequested()) indexed = IndexFile(toRead[i], options.index);
                slots.put(i, std::move(indexed));
            }
        });
    }

    for (std::size_t i = 0; i < toRead.size(); ++i) {
        IndexResult indexed = slots.take(i);
        written.store(i + 1);
        // After `quit` the remaining results are taken and dropped, with no count and no progress.
        if (quit.load()) continue;
        // Tested before `ok`, so that the empty result of a file skipped by a stop is not counted
        // as failed.
        if (stopRequested() || indexed.cancelled) {
            result.stopped = true;
            quit = true;
            continue;
        }
        if (!indexed.ok) {
            ++counts.failed;
            report(indexed.error);
        } else {
            const FileSummary& summary = indexed.summary;
            const ImportOutcome outcome = library.import(summary, result.error);
            if (outcome == ImportOutcome::Failed) {
                quit = true;
                continue;
            }
            // A damaged file is counted here whether it was added or updated; a partial one goes
            // on to the counts below.
            if (summary.status == FileStatus::Damaged) {
                // Recorded with its reason, counted as failed.
                ++counts.failed;
                ++counts.damaged;
                report(quoted(summary.path) + ": " + summary.reason);
            } else if (outcome == ImportOutcome::Added) {
                ++counts.added;
            } else if (outcome == ImportOutcome::Updated) {
                ++counts.updated;
            } else {
                ++counts.unchanged;
            }
        }
        // `done` goes on from the unchanged files: with 7 of 10 unchanged, the first file read
        // reports 8 of 10.
        if (options.progress) options.progress(++done, files.size(), toRead[i]);
    }
    // The readers hold references to this function's locals, so they must end before it returns.
    for (std::thread& reader : readers) reader.join();
    return result;
}

}  // namespace sessionlibrary
