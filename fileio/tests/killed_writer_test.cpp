// SPDX-License-Identifier: GPL-3.0-or-later
// POSIX sink only: a writer killed before its commit leaves nothing in the folder, because its
// temporary file has no name until then.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fileio/fileio.h"

namespace fs = std::filesystem;

TEST(KilledWriter, LeavesNoTemporaryFile) {
    std::string name = (fs::temp_directory_path() / "fileio-kill-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    const fs::path dir = name;
    std::ofstream(dir / "old.dat") << "old";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        fileio::FileWriter writer;
        if (writer.open(dir / "old.dat").ok() && writer.write(std::string(1 << 20, 'x')).ok()) {
            [[maybe_unused]] const auto n = ::write(ready[1], "1", 1);
        }
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);  // the writer holds 1 MB, not yet committed
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"old.dat"});
    fs::remove_all(dir);
}
