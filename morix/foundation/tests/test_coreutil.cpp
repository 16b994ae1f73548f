// Core utilities: sizes, text replacement, hex dump, file access, copy and
// read limits, the properties merge, the IPsec reload and the dump calls.
#include "coreutil_internal.h"

#include "seams.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The ASSERT macros only leave this helper, not the calling test, so after a failed write the test
// goes on and fails at its own checks.
void write_text(const std::string& system_path, const std::string& text) {
    const std::string host = brenik::paths::resolve(system_path);
    // Cuts the name off at the last slash, so only the parent directories are created.
    const std::string dir = host.substr(0, host.rfind('/'));
    ASSERT_TRUE(brenik::paths::make_dirs(dir, false));
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good());
}

// A file that cannot be opened reads as an empty string; a test that needs to know whether it is
// there must use exists().
std::string read_text(const std::string& system_path) {
    std::ifstream in(brenik::paths::resolve(system_path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& system_path) { return ::access(brenik::paths::resolve(system_path).c_str(), F_OK) == 0; }

TEST(CoreUtil, LunSize) {
    struct Case {
        std::uint64_t blocks;
        std::uint32_t block_size;
        std::uint32_t mib;
    };
    // The result is whole MiB, rounded down: 10 x 131072 is 1.25 MiB and gives 1, while 2047 x 512
    // is 512 bytes short of one MiB and gives 0. The row 3 x 1048575 gives 2 only if the product
    // is formed before the division. In the last row the product does not fit in 64 bits, yet the
    // low 32 bits of the result must still be all ones.
    const Case cases[] = {
        {2097152, 512, 1024},
        {10, 2097152, 20},
        {10, 131072, 1},
        {7, 131072, 0},
        {12345, 0, 0},
        {2047, 512, 0},
        {1ull << 40, 4096, 0},  // 2^32 MiB cut to 32 bits
        {1ull << 30, 65536, 67108864},
        {3, 1048575, 2},
        {0xFFFFFFFFFFFFFFFFull, 1048576, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CoreCalcLunSize(c.blocks, c.block_size), c.mib) << c.blocks << " x " << c.block_size;
    }
}

TEST(CoreUtil, ReplaceString) {
    struct Case {
        const char *text, *wanted, *replacement, *result;
    };
    // Text that was just put in is not searched again: "aaa" with "a" to "bb" ends at six letters,
    // and "aaaa" with "aa" to "a" stops at "aa" instead of shrinking to "a". An empty replacement
    // deletes the match, and no match at all still succeeds and copies the text.
    const Case cases[] = {
        {"abc", "b", "xy", "axyc"}, {"abcb", "b", "", "ac"},      {"abx", "b", "y", "ayx"},
        {"abc", "z", "y", "abc"},   {"aaa", "a", "bb", "bbbbbb"}, {"aaaa", "aa", "a", "aa"},
    };
    for (const Case& c : cases) {
        // The result buffer has to be a terminated string on entry, since the call refuses one
        // without a terminator; hence the zero fill.
        char result[CORE_REPLACE_BUFFER_SIZE] = {};
        ASSERT_EQ(CoreReplaceString(c.text, c.wanted, c.replacement, result), 0) << c.text;
        EXPECT_STREQ(result, c.result);
    }
}

TEST(CoreUtil, ReplaceStringRefusesWhatDoesNotFit) {
    char result[CORE_REPLACE_BUFFER_SIZE] = {};
    const std::string too_long(513, 'a');
    EXPECT_EQ(CoreReplaceString(too_long.c_str(), "a", "b", result), -1);
    EXPECT_EQ(CoreReplaceString("", "a", "b", result), -1);
    const std::string longest(512, 'a');
    EXPECT_EQ(CoreReplaceString(longest.c_str(), "z", "b", result), -1);  // 512 + terminator does not fit
    // The input itself fits, but each of the 300 letters becomes two. The refusal must come before
    // anything is written, so the caller's old text survives.
    const std::string text(300, 'a');
    std::strcpy(result, "unchanged");
    EXPECT_EQ(CoreReplaceString(text.c_str(), "a", "aa", result), -1);  // would grow to 600
    EXPECT_STREQ(result, "unchanged");
    // The buffer is checked before it is used: with no terminator in it the call fails, even
    // though "acc" would easily fit.
    std::memset(result, 'x', sizeof result);  // no terminator within 512 bytes
    EXPECT_EQ(CoreReplaceString("abc", "b", "c", result), -1);
}

TEST(CoreUtil, ReplaceStringLogsTheLengthNotTheText) {
    const auto result = brenik::testing::run_in_child([] {
        char out[CORE_REPLACE_BUFFER_SIZE] = {};
        // "user hidden" is 5 + 6 = 11 characters long, the number expected in the log. The text
        // may hold a secret, so only its length may appear there.
        return CoreReplaceString("user secret", "secret", "hidden", out);
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(contains(result.stdout_text, "ReplaceString: newStr length = 11"));
    EXPECT_FALSE(contains(result.stdout_text, "hidden"));
}

TEST(CoreUtil, AllocationWarnings) {
    const auto result = brenik::testing::run_in_child([] {
        // A request for zero bytes yields null and a warning, so null from these calls does not
        // always mean that memory ran out.
        if (CoreZMalloc(0) != nullptr || CoreMalloc(0) != nullptr) return 1;
        // Freeing null is allowed but leaves a warning in the output, which is checked below.
        CoreFree(nullptr);
        auto* block = static_cast<unsigned char*>(CoreZMalloc(64));
        if (block == nullptr) return 2;
        for (int i = 0; i < 64; ++i) {
            if (block[i] != 0) return 3;
        }
        CoreFree(block);
        int x = 0;
        return CoreNeutralize(&x) == &x ? 0 : 4;
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(
        contains(result.stdout_text, "Warning: CoreMalloc: Attempted to allocate ZERO bytes - returning NULL..."));
    EXPECT_TRUE(contains(result.stdout_text, "Warning: CoreFree: Attempted to free NULL pointer..."));
}

TEST(CoreUtil, HexDumpOfTwentyBytes) {
    const auto result = brenik::testing::run_in_child([] {
        std::uint8_t bytes[20];
        // The bytes run from 0x41 to 0x54, the letters A to T, so the text column is easy to read.
        for (int i = 0; i < 20; ++i) bytes[i] = static_cast<std::uint8_t>(0x41 + i);
        // 0x1f lies just below the printable ASCII range and 0x80 just above ASCII; both must show
        // as a dot in the text column.
        bytes[1] = 0x1f;
        bytes[2] = 0x80;
        CoreHexDump(bytes, sizeof bytes);
        return 0;
    });
    // The ten spaces before the column numbers match the eight offset digits and two spaces that
    // open each row, so the numbers stand over their bytes.
    std::string expected = "        \n          ";
    for (int i = 0; i < 16; ++i) {
        // Two hex digits, a space and the terminator fill the four bytes exactly.
        char cell[4];
        std::snprintf(cell, sizeof cell, "%02x ", i);
        expected += cell;
    }
    expected += "\n";
    expected += "00000000  41 1f 80 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  A..DEFGHIJKLMNOP\n";
    // The short row has 13 spaces between its last cell and the text, fewer than the twelve absent
    // cells would take up at three characters each.
    expected += "00000010  51 52 53 54 " + std::string(13, ' ') + "QRST\n";
    expected += "000020  \n";
    // The whole output is compared, so a change in spacing or an extra log line from the dump
    // breaks this test.
    EXPECT_EQ(result.stdout_text, expected);
}

TEST(CoreUtil, FilePermission) {
    write_text("/tmp/perm_file", "x");
    const auto result = brenik::testing::run_in_child([] {
        // The modes are the bits of access(): 4 read, 2 write, 1 execute, and 0 for existence
        // alone. On success the mode itself comes back, so 0 is a valid success and only -1 is a
        // failure.
        if (CoreGetFilePermission("/tmp/perm_file", 6) != 6) return 1;
        if (CoreGetFilePermission("/tmp/perm_file", 4) != 4) return 2;
        if (CoreGetFilePermission("/tmp/perm_file", 0) != 0) return 3;
        if (CoreGetFilePermission("/tmp/perm_file", 1) != -1) return 4;  // not executable
        // 3 asks for write and execute together. Write alone would be granted, but the answer for
        // the pair must still be -1.
        if (CoreGetFilePermission("/tmp/perm_file", 3) != -1) return 5;
        if (CoreGetFilePermission("/tmp/missing_file", 0) != -1) return 6;
        if (CoreGetFilePermission(nullptr, 0) != -1) return 7;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(contains(result.stdout_text, "CoreGetFilePermission: Unknown access mode!"));
    EXPECT_TRUE(contains(result.stdout_text, "CoreGetFilePermission: File /tmp/missing_file not found!"));
    EXPECT_TRUE(contains(result.stdout_text, "CoreGetFilePermission: return 6"));
}

TEST(CoreUtil, FullPathName) {
    write_text("/tmp/full_path", "x");
    const char* path = "/tmp/full_path";
    // This compares addresses, not text: the caller gets its own pointer back, so there is nothing
    // to free and the result lives only as long as the argument.
    EXPECT_EQ(CoreGetFullPathName(path), path);
    EXPECT_EQ(CoreGetFullPathName("/tmp/not_there"), nullptr);
    EXPECT_EQ(CoreGetFullPathName(nullptr), nullptr);
}

TEST(CoreUtil, CopyAndReadAWholeFile) {
    std::string data;
    // Since 7 is odd, the pattern runs through all 256 byte values, including zero. Code that
    // stops at a zero byte or treats the data as text would fail here.
    for (int i = 0; i < 5000; ++i) data.push_back(static_cast<char>(i * 7));
    write_text("/tmp/copy_source", data);
    ASSERT_EQ(CoreCopyFile("/tmp/copy_source", "/tmp/copy_target"), 0);
    EXPECT_EQ(read_text("/tmp/copy_target"), data);
    // The read call allocates the buffer and hands it over; the caller releases it with CoreFree.
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(CoreReadFileToBuffer(&buffer, "/tmp/copy_target", &size), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, data.size());
    EXPECT_EQ(std::memcmp(buffer, data.data(), data.size()), 0);
    CoreFree(buffer);
}

TEST(CoreUtil, CopyAndReadRefuseMissingAndOversizedFiles) {
    const std::string big = brenik::paths::resolve("/tmp/sparse_big");
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Extending the file by truncation gives it a size of 409600001 bytes without writing
        // them, so the size limit can be tested cheaply.
        ASSERT_EQ(::ftruncate(fd, 409600001), 0);
        ::close(fd);
    }
    EXPECT_EQ(CoreCopyFile("/tmp/sparse_big", "/tmp/sparse_copy"), -1);
    // A refused copy must leave no target behind, not even an empty one.
    EXPECT_FALSE(exists("/tmp/sparse_copy"));
    EXPECT_EQ(CoreCopyFile("/tmp/no_such_source", "/tmp/sparse_copy"), -1);
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 5;
    EXPECT_EQ(CoreReadFileToBuffer(&buffer, "/tmp/sparse_big", &size), -1);
    // After a failure the pointer is still null, so the caller has nothing to release.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(CoreReadFileToBuffer(&buffer, "/tmp/no_such_source", &size), -1);
    EXPECT_EQ(buffer, nullptr);
    ::unlink(big.c_str());
}

TEST(CoreUtil, MergeKeepsThePreviousFileAndAddsNewKeys) {
    write_text("/etc/agent.properties",
               "node.agent.polling.interval = 30\nnode.agent.quiet.mode.enable = 0\nnode.agent.new.key = 5\n");
    // The .orig file is the previous configuration. Its values and its order win over the new
    // file, so polling stays at 60 and quiet mode at 1, and only the key it lacks is added at the
    // end.
    write_text("/etc/agent.properties.orig", "node.agent.quiet.mode.enable = 1\nnode.agent.polling.interval = 60\n");
    const auto result = brenik::testing::run_in_child([] { return MergePropertiesFiles() == 0 ? 0 : 1; });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
    EXPECT_EQ(read_text("/etc/agent.properties"),
              "node.agent.quiet.mode.enable = 1\nnode.agent.polling.interval = 60\nnode.agent.new.key = 5\n");
    // Both work files must be gone after a successful merge.
    EXPECT_FALSE(exists("/etc/agent.properties.orig"));
    EXPECT_FALSE(exists("/etc/agent.properties.temp"));
    EXPECT_TRUE(contains(result.stdout_text, "prop_string: node.agent.new.key"));
    // The log may name an added key but not show its value.
    EXPECT_FALSE(contains(result.stdout_text, "= 5"));
}

TEST(CoreUtil, MergeWithoutThePreviousFileChangesNothing) {
    write_text("/etc/agent.properties", "a = 1\n");
    ::unlink(brenik::paths::resolve("/etc/agent.properties.orig").c_str());
    const auto result = brenik::testing::run_in_child([] { return MergePropertiesFiles(); });
    // The child passes -1 straight on as its exit code, of which only the low eight bits survive:
    // 255.
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_TRUE(contains(result.stderr_text, "Error opening /etc/agent.properties.orig, returning!"));
    EXPECT_EQ(read_text("/etc/agent.properties"), "a = 1\n");
}

TEST(CoreUtil, StrongSwanReloadRunsTheArgumentVector) {
    const std::string swanctl = brenik::paths::resolve("/usr/sbin/swanctl");
    const auto result = brenik::testing::run_in_child([&] {
        std::vector<std::vector<std::string>> seen;
        // Captured by reference, so a later change of the value alters what the runner returns
        // without installing it again.
        int answer = 0;
        morix::seams::set_runner([&](const std::vector<std::string>& argv, morix::seams::Output output) {
            // 99 is no status the checks accept, so a run that does not discard the output fails
            // the test.
            if (output != morix::seams::Output::discard) return 99;
            seen.push_back(argv);
            return answer;
        });
        ::unlink(swanctl.c_str());
        // With no program in place the call must return -1 without starting the runner at all,
        // hence the check that nothing was recorded.
        if (CoreRestartStrongSwanService() != -1 || !seen.empty()) return 1;  // not installed
        write_text("/usr/sbin/swanctl", "#!/bin/sh\n");
        // write_text leaves the file without execute permission, so it is added here before the
        // program counts as installed.
        if (::chmod(swanctl.c_str(), 0700) != 0) return 2;
        if (CoreRestartStrongSwanService() != 0) return 3;
        // A non-zero exit status of the program must reach the caller unchanged and not be folded
        // into -1.
        answer = 3;
        if (CoreRestartStrongSwanService() != 3) return 4;
        // The resolved path and the option are separate arguments, so a space in the path would
        // not split it.
        const std::vector<std::string> expected = {swanctl, "--reload-settings"};
        return seen.size() == 2 && seen[0] == expected && seen[1] == expected ? 0 : 5;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text;
    EXPECT_TRUE(contains(result.stdout_text, "CoreRestartStrongSwanService: return -1"));
}

TEST(CoreUtil, FirmwareDumpArguments) {
    SDMDevice device;
    std::memset(&device, 0, sizeof device);
    device.DeviceHandle = -1;
    std::uint8_t buffer[16];
    // The fill makes clearing visible: even though the call fails, the caller's buffer must come
    // back as zeros.
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(CoreGetFirmwareDumpData(&device, buffer, sizeof buffer, 3, 0), 0x20000066u);
    for (std::uint8_t b : buffer) EXPECT_EQ(b, 0);
    // An unknown dump kind and a null device share one error code, whereas a null buffer has its
    // own.
    EXPECT_EQ(CoreGetFirmwareDumpData(&device, buffer, sizeof buffer, 7, 0), 0x2000006Du);
    EXPECT_EQ(CoreGetFirmwareDumpData(nullptr, buffer, sizeof buffer, 0, 0), 0x2000006Du);
    EXPECT_EQ(CoreGetFirmwareDumpData(&device, nullptr, sizeof buffer, 0, 0), 0x20000073u);
    char name[260] = {};
    std::uint32_t size = sizeof name;
    // These size and MPI data calls report bad arguments as -1, not as one of the library codes
    // used above, so the two styles must not be mixed up in callers.
    EXPECT_EQ(CoreGetDumpDataSize(nullptr, name, &size), -1);
    EXPECT_EQ(CoreGetDumpDataSize(&device, nullptr, &size), -1);
    EXPECT_EQ(CoreGetMpiFwDump(&device, nullptr), -1);
    EXPECT_EQ(CoreGetMpiFwDumpSize(&device, nullptr, &size), 0x20000066u);
}

TEST(CoreUtil, ElsEchoWithoutARequestSendsNothing) {
    std::uint8_t response[8] = {};
    std::uint32_t response_size = sizeof response;
    // The handle is -1, so an attempt to send could not succeed; the 0 shows that an empty request
    // ends early. The response size stays at 8 and does not mean that data arrived.
    EXPECT_EQ(CoreSendElsEcho(-1, 0, nullptr, nullptr, 0, response, &response_size), 0u);
    EXPECT_EQ(response_size, sizeof response);
}

}  // namespace
