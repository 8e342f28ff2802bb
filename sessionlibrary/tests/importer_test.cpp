// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionlibrary/importer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/recording.h"
#include "tempfolder.h"

namespace {

using namespace sessionlibrary;
using librarytest::TempFolder;

// Runs the two halves of an import on real files in a temporary folder. CollectFiles turns named
// files and folders into a sorted list without duplicates, and ImportFiles indexes such a list
// into a library and counts the outcomes. The second test imports twice into one library, so its
// later counts depend on the rows that the first pass left.
TEST(CollectFiles, FoldersGiveTheirRecordedFilesNamedFilesAlwaysCount) {
    TempFolder folder;
    for (const char* name :
         {"a.k2cap", "deep/er/b.K2CAP", "c.bin", "d.raw", "notes.txt", "export.csv"}) {
        librarytest::writeBytes(folder.file(name), {1, 2, 3});
    }
    const std::string root = folder.path().string();
    // The folder yields its four recordings but not notes.txt, which is in the result only because
    // it is named. The path with "/./" is the a.k2cap already found and must not be listed twice.
    const std::vector<std::string> given = {root, folder.file("notes.txt"), root + "/./a.k2cap",
                                            folder.file("missing.bin")};
    const CollectResult result = CollectFiles(given);
    EXPECT_EQ(result.files, (std::vector<std::string>{
                                folder.file("a.k2cap"), folder.file("c.bin"), folder.file("d.raw"),
                                folder.file("deep/er/b.K2CAP"), folder.file("notes.txt")}));
    ASSERT_EQ(result.errors.size(), 1U);
    EXPECT_NE(result.errors[0].find("missing.bin"), std::string::npos);
}

TEST(ImportFiles, CountsAndSkipsWhatIsCurrent) {
    TempFolder folder;
    sim::RecordingSettings settings;
    settings.seconds = 30;
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
        // Each file needs its own seed: files of equal content are one session, and fewer than 5
        // would be added.
        settings.seed = static_cast<std::uint64_t>(i + 1);
        files.push_back(folder.file("s" + std::to_string(i) + ".k2cap"));
        ASSERT_EQ(sim::WriteRecording(files.back(), settings), "");
    }
    // This file can be read but holds no usable recording, while gone.k2cap does not exist. Both
    // count as failed, but only this one counts as damaged and gets a row, hence 2 failed, 1
    // damaged and 6 rows.
    librarytest::writeBytes(folder.file("damaged.k2cap"),
                            {0x89, 'K', '2', 'C', '\r', '\n', 0x1A, '\n', 9, 9, 9, 9});
    files.push_back(folder.file("damaged.k2cap"));
    files.push_back(folder.file("gone.k2cap"));

    Error error;
    const auto library = Library::open(folder.file("lib.sqlite"), {}, error);
    ASSERT_TRUE(library) << error.message;
    std::vector<std::string> reports;
    std::size_t progressCalls = 0;
    ImportOptions options;
    options.threads = 2;
    // The callbacks change a vector and a counter without a lock, so the test relies on
    // ImportFiles not running them at the same time.
    options.report = [&reports](const std::string& m) { reports.push_back(m); };
    options.progress = [&progressCalls](std::size_t, std::size_t, const std::string&) {
        ++progressCalls;
    };
    ImportResult result = ImportFiles(*library, files, options);
    EXPECT_TRUE(result.error.ok()) << result.error.message;
    EXPECT_EQ(result.counts.added, 5);
    EXPECT_EQ(result.counts.failed, 2);
    EXPECT_EQ(result.counts.damaged, 1);
    EXPECT_EQ(reports.size(), 2U);
    EXPECT_EQ(progressCalls, files.size());
    // The damaged file is held with its reason.
    const std::vector<SessionRow> rows = library->list({}, error);
    ASSERT_EQ(rows.size(), 6U);
    const auto damaged = std::find_if(rows.begin(), rows.end(), [](const SessionRow& r) {
        return r.status == FileStatus::Damaged;
    });
    ASSERT_NE(damaged, rows.end());
    EXPECT_FALSE(damaged->reason.empty());

    // Again: nothing to read; one file changed, one moved.
    librarytest::writeBytes(files[0], librarytest::readBytes(files[1]));
    std::filesystem::rename(files[2], folder.file("moved.k2cap"));
    files[2] = folder.file("moved.k2cap");
    // Drops gone.k2cap, so six files remain: 2 updated and 4 unchanged.
    files.pop_back();
    result = ImportFiles(*library, files, options);
    EXPECT_EQ(result.counts.added, 0);
    // The changed file (now a copy of s1: the same session as s1) and the moved one.
    EXPECT_EQ(result.counts.updated, 2);
    EXPECT_EQ(result.counts.unchanged, 4);  // the damaged file too: held as it is
    EXPECT_EQ(result.counts.failed, 0);
    // The first file now has the second one's content and no session of its own, so 6 rows become
    // 5.
    EXPECT_EQ(library->list({}, error).size(), 5U);
}

}  // namespace
