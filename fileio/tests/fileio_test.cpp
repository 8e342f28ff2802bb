// SPDX-License-Identifier: GPL-3.0-or-later
// The writing rule and the bounded read, run against the sink of this build (the POSIX one, and
// in fileio_portable_tests the standard-library one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/sink.h"

namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

class FileIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "fileio-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        m_dir = name;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(m_dir, fs::perms::owner_all, ignored);
        fs::remove_all(m_dir, ignored);
    }
    // Every name in the folder, to see that no temporary file was left.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(m_dir))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path m_dir;
};

TEST_F(FileIoTest, NewAndReplacedFilesKeepPermissionsAndLeaveNoTemporaryFile) {
    const mode_t oldMask = ::umask(022);
    const fs::path path = m_dir / "a.dat";
    ASSERT_TRUE(fileio::WriteFileSafely(path, bytesOf("first")).ok());
    EXPECT_EQ(readText(path), "first");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));  // 0666 less the umask

    fs::permissions(path, fs::perms(0640));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const fileio::WriteResult replaced = fileio::WriteFileSafely(path, bytesOf("second, longer"));
    ASSERT_TRUE(replaced.ok()) << replaced.message;
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(readText(path), "second, longer");
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file put in place, not the old one rewritten
    EXPECT_EQ(names(), std::vector<std::string>{"a.dat"});
    ::umask(oldMask);
}

// The temporary file's name must fit the folder as well: a target whose name is as long as the
// system allows is written and replaced like any other.
TEST_F(FileIoTest, LongestFileNameIsWrittenAndReplaced) {
    const long longest = ::pathconf(m_dir.c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 20);
    for (const std::size_t length :
         {static_cast<std::size_t>(longest) - 10, static_cast<std::size_t>(longest)}) {
        const std::string name = std::string(length - 4, 'n') + ".dat";
        for (const std::string_view text : {"first", "second, longer"}) {
            const fileio::WriteResult written =
                fileio::WriteFileSafely(m_dir / name, bytesOf(text));
            ASSERT_TRUE(written.ok()) << length << ": " << written.message;
            EXPECT_EQ(readText(m_dir / name), text);
            EXPECT_EQ(names(), std::vector<std::string>{name});
        }
        fs::remove(m_dir / name);
    }
    // A name of one letter and two-byte characters: its temporary name is cut between
    // characters, not inside one (file systems that take only UTF-8 names refuse a cut one).
    std::string accented = "x";
    while (accented.size() < 250) accented += "\xc3\xa9";
    const std::string temporary =
        fileio::detail::TemporaryName(m_dir / accented, "abcdef").filename().string();
    const std::size_t kept = temporary.find(".partial-abcdef");
    EXPECT_LE(temporary.size(), 255u);
    EXPECT_EQ(kept % 2, 1u) << kept;  // the letter and whole characters
}

TEST_F(FileIoTest, SymbolicLinksAreFollowedAndKept) {
    // A chain of two links to an existing file, and a link to a file not yet made.
    writeText(m_dir / "target.dat", "old");
    fs::create_symlink("target.dat", m_dir / "link1");
    fs::create_symlink(m_dir / "link1", m_dir / "link2");
    fs::create_symlink("new.dat", m_dir / "dangling");

    ASSERT_TRUE(fileio::WriteFileSafely(m_dir / "link2", bytesOf("through links")).ok());
    ASSERT_TRUE(fileio::WriteFileSafely(m_dir / "dangling", bytesOf("created")).ok());
    EXPECT_TRUE(fs::is_symlink(m_dir / "link1"));
    EXPECT_TRUE(fs::is_symlink(m_dir / "link2"));
    EXPECT_TRUE(fs::is_symlink(m_dir / "dangling"));
    EXPECT_EQ(readText(m_dir / "target.dat"), "through links");
    EXPECT_EQ(readText(m_dir / "new.dat"), "created");
    EXPECT_EQ(names(),
              (std::vector<std::string>{"dangling", "link1", "link2", "new.dat", "target.dat"}));

    fs::create_symlink("loop", m_dir / "loop");
    const fileio::WriteResult loop = fileio::WriteFileSafely(m_dir / "loop", bytesOf("x"));
    EXPECT_EQ(loop.error, fileio::FileError::CannotOpen);
    EXPECT_TRUE(fs::is_symlink(m_dir / "loop"));
}

TEST_F(FileIoTest, FifoAndDeviceAreWrittenDirectlyAndStayWhatTheyAre) {
    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = readText(fifo); });
    fileio::FileWriter writer;
    ASSERT_TRUE(writer.open(fifo).ok());
    EXPECT_EQ(writer.mode(), fileio::WriteMode::Stream);
    ASSERT_TRUE(writer.write(std::string_view("piece 1, ")).ok());
    ASSERT_TRUE(writer.write(std::string_view("piece 2")).ok());
    ASSERT_TRUE(writer.commit().ok());
    reader.join();
    EXPECT_EQ(got, "piece 1, piece 2");
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A node like /dev/null (made here, so that a fault cannot replace the real one), also
    // reached through a link.
    const fs::path null = m_dir / "null";
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    }
    fs::create_symlink(null, m_dir / "to-null");
    for (const char* name : {"null", "to-null"}) {
        const fileio::WriteResult result = fileio::WriteFileSafely(m_dir / name, bytesOf("x"));
        EXPECT_TRUE(result.ok()) << result.message;
        EXPECT_TRUE(fs::is_character_file(null));
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "null", "to-null"}));
}

TEST_F(FileIoTest, FolderIsRefusedBeforeAnythingIsWritten) {
    fs::create_directory(m_dir / "sub");
    fs::create_symlink("sub", m_dir / "to-sub");
    for (const char* name : {"sub", "to-sub"}) {
        fileio::FileWriter writer;
        const fileio::WriteResult result = writer.open(m_dir / name);
        EXPECT_EQ(result.error, fileio::FileError::IsDirectory);
        EXPECT_EQ(result.message,
                  "cannot write \"" + (m_dir / name).string() + "\": Is a directory");
        EXPECT_FALSE(writer.isOpen());
    }
    EXPECT_TRUE(fs::is_empty(m_dir / "sub"));
    EXPECT_EQ(names(), (std::vector<std::string>{"sub", "to-sub"}));
}

TEST_F(FileIoTest, FullDeviceGivesTheSystemsReasonAndTheName) {
    // /dev/full takes no byte: every write fails with ENOSPC. Reached through a link in the
    // test folder, so the message names the path given.
    fs::create_symlink("/dev/full", m_dir / "full");
    const fileio::WriteResult result =
        fileio::WriteFileSafely(m_dir / "full", bytesOf("does not fit"));
    EXPECT_EQ(result.error, fileio::FileError::CannotWrite);
    EXPECT_EQ(result.reason, std::errc::no_space_on_device);
    EXPECT_EQ(result.message,
              "cannot write \"" + (m_dir / "full").string() + "\": No space left on device");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Runs `body` in a child process and returns its exit status (or 128 + signal).
template <typename Body>
int inChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(FileIoTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    // A file size limit stands in for a full disk: the write fails with EFBIG part way.
    const fs::path path = m_dir / "kept.dat";
    writeText(path, "old contents");
    const int status = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const fileio::WriteResult result =
            fileio::WriteFileSafely(path, bytesOf(std::string(5000, 'x')));
        return result.error == fileio::FileError::CannotWrite &&
                       result.message.find("File too large") != std::string::npos
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readText(path), "old contents");
    EXPECT_EQ(names(), std::vector<std::string>{"kept.dat"});

    // An aborted writer leaves the old file too.
    fileio::FileWriter writer;
    ASSERT_TRUE(writer.open(path).ok());
    ASSERT_TRUE(writer.write(std::string_view("half")).ok());
    writer.abort();
    EXPECT_EQ(readText(path), "old contents");
    EXPECT_EQ(names(), std::vector<std::string>{"kept.dat"});
}

TEST_F(FileIoTest, FileInAFolderThatTakesNoNewFileIsWrittenDirectly) {
    const fs::path folder = m_dir / "locked";
    fs::create_directory(folder);
    const fs::path path = folder / "a.dat";
    writeText(path, "old");
    fs::permissions(path, fs::perms(0666));
    fs::permissions(folder, fs::perms(0555));
    fs::permissions(m_dir, fs::perms(0755));
    // Root may create files anywhere: the writer runs as another user then.
    const int status = inChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
        fileio::FileWriter writer;
        if (!writer.open(path).ok() || writer.mode() != fileio::WriteMode::Direct) return 1;
        if (!writer.write(std::string_view("new")).ok() || !writer.commit().ok()) return 2;
        // A new file in that folder is refused with the reason.
        const fileio::WriteResult refused = fileio::WriteFileSafely(folder / "b.dat", bytesOf("x"));
        return refused.message.find("Permission denied") != std::string::npos ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readText(path), "new");
    fs::permissions(folder, fs::perms::owner_all);
}

TEST_F(FileIoTest, BoundedReadRefusesLargerInput) {
    writeText(m_dir / "ten", "0123456789");
    const fileio::ReadResult exact = fileio::ReadFileBounded(m_dir / "ten", 10);
    ASSERT_TRUE(exact.ok()) << exact.message;
    EXPECT_EQ(exact.data, "0123456789");
    EXPECT_EQ(exact.bytes().size(), 10u);

    const fileio::ReadResult large = fileio::ReadFileBounded(m_dir / "ten", 9);
    EXPECT_EQ(large.error, fileio::FileError::TooLarge);
    EXPECT_TRUE(large.data.empty());
    EXPECT_EQ(large.message,
              "cannot read \"" + (m_dir / "ten").string() + "\": larger than 9 bytes");

    // An endless source is read only up to the limit.
    const fileio::ReadResult endless = fileio::ReadFileBounded("/dev/zero", 100000);
    EXPECT_EQ(endless.error, fileio::FileError::TooLarge);

    const fileio::ReadResult folder = fileio::ReadFileBounded(m_dir, 100);
    EXPECT_EQ(folder.error, fileio::FileError::IsDirectory);
    const fileio::ReadResult missing = fileio::ReadFileBounded(m_dir / "missing", 100);
    EXPECT_EQ(missing.error, fileio::FileError::CannotOpen);
    EXPECT_EQ(missing.message,
              "cannot read \"" + (m_dir / "missing").string() + "\": No such file or directory");
}

}  // namespace
