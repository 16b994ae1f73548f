// The raw dump with read-back: the file holds the buffer, and the buffer
// afterwards holds what the file gave back, also when the write fell short.
#include "morix/saveflash.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// Nothing reaches a full device: what comes back (zeros) is what the caller
// goes on with.
TEST(SaveFlashDump, AfterAFailedWriteTheBufferHoldsWhatTheFileGaveBack) {
    Bytes buffer = pattern(64);
    EXPECT_EQ(DumpToFile(nullptr, buffer.data(), 64, "/dev/full"), 0u);
    EXPECT_EQ(buffer, Bytes(64, 0));
}

}  // namespace
