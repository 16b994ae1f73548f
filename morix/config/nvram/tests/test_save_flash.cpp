// The raw dump with read-back: the file holds the buffer, and the buffer
// afterwards holds what the file gave back; a dump that fails leaves both
// the older file and the buffer as they were.
#include "morix/saveflash.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 7);
    return b;
}

TEST(SaveFlashDump, TheFileHoldsTheBufferAndTheBufferIsReadBack) {
    const std::string dir = brenik::paths::resolve("/tmp/dump");
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/region.bin";
    // An older, longer file is replaced, not overwritten in part.
    ASSERT_TRUE(brenik::files::write_atomic(path, std::string(4096, 'x')));
    Bytes buffer = pattern(1000);
    EXPECT_EQ(DumpToFile(nullptr, buffer.data(), static_cast<std::uint32_t>(buffer.size()), path.c_str()), 0u);
    EXPECT_EQ(buffer, pattern(1000));
    const auto file = brenik::files::read_file(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(Bytes(file->begin(), file->end()), pattern(1000));
}

TEST(SaveFlashDump, AFileThatCannotBeWrittenLeavesTheBuffer) {
    Bytes buffer = pattern(64);
    const std::string missing = brenik::paths::resolve("/tmp/no-such-folder/region.bin");
    EXPECT_EQ(DumpToFile(nullptr, buffer.data(), 64, missing.c_str()), DUMP_FILE_NOT_WRITABLE);
    EXPECT_EQ(buffer, pattern(64));
    EXPECT_EQ(DumpToFile(nullptr, buffer.data(), 64, nullptr), DUMP_FILE_NOT_WRITABLE);
    EXPECT_EQ(buffer, pattern(64));
}

// A device, a folder or a link is never replaced by a dump.
TEST(SaveFlashDump, ATargetThatIsNotARegularFileIsRefused) {
    const std::string dir = brenik::paths::resolve("/tmp/dump-special");
    std::filesystem::create_directories(dir + "/folder");
    std::filesystem::create_symlink(dir + "/elsewhere.bin", dir + "/link.bin");
    for (const std::string& path : {std::string("/dev/full"), dir + "/folder", dir + "/link.bin"}) {
        SCOPED_TRACE(path);
        Bytes buffer = pattern(64);
        EXPECT_EQ(DumpToFile(nullptr, buffer.data(), 64, path.c_str()), DUMP_FILE_NOT_WRITABLE);
        EXPECT_EQ(buffer, pattern(64));
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere.bin"));
}

// A write cut short by the file-size limit: 1, the caller's buffer and the
// older file as they were. Runs in a child, which alone has the limit.
TEST(SaveFlashDump, AShortWriteKeepsTheOlderFileAndTheBuffer) {
    const std::string dir = brenik::paths::resolve("/tmp/dump-short");
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/region.bin";
    ASSERT_TRUE(brenik::files::write_atomic(path, std::string("older dump")));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{512, 512};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
        Bytes buffer = pattern(4000);
        if (DumpToFile(nullptr, buffer.data(), 4000, path.c_str()) != DUMP_FILE_NOT_WRITABLE) ::_exit(11);
        ::_exit(buffer == pattern(4000) ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(brenik::files::read_file(path), std::optional<std::string>("older dump"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1u) << "the temporary was left behind";
}

}  // namespace
