// Bit, checksum, file, line-end, sleep, dump and device look-up helpers.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"
#include "morix/bitutils.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"

namespace {

using brenik::testing::run_in_child;

// Maps a name under /tmp through brenik::paths::resolve. The tests open, stat and link files
// directly as well as through the helpers, so both sides have to use the path built here.
std::string scratch(const std::string& name) { return brenik::paths::resolve("/tmp/" + name); }

// Reads in 4096-byte pieces until fread returns 0. A file that cannot be opened gives an empty
// string, so a comparison with "" would not tell a missing file from an empty one.
std::string read_all(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// ASSERT_NE needs a function returning void, and a failed one leaves only this helper: the calling
// test is marked as failed but runs on.
void write_all(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(Bits, ValuesAndByteOrder) {
    EXPECT_EQ(GetMSB(0x80000000u), 31);
    // Zero has no set bit, yet the answer is 0, the same as for 1. Callers who care must rule zero
    // out first.
    EXPECT_EQ(GetMSB(0), 0);
    EXPECT_EQ(GetMSB(1), 0);
    EXPECT_EQ(GetMSB(6), 2);
    EXPECT_EQ(Sign(-5), -1);
    EXPECT_EQ(Sign(0), 0);
    EXPECT_EQ(Sign(7), 1);
    // Only the low 16 bits count: 0xAABB1234 is cut to 0x1234 and then swapped to 0x3412.
    EXPECT_EQ(swapshort(0xAABB1234u), 0x3412);
    EXPECT_EQ(swapData(0x00FF), 0xFF00);
    EXPECT_EQ(swapint(0x11223344u), 0x44332211u);
    std::array<unsigned char, 5> bytes{1, 2, 3, 4, 5};
    // Five bytes take two swaps from the ends inward and the middle byte stays, which matches the
    // returned 2.
    EXPECT_EQ(Chg_Endian(bytes.data(), 5), 2);
    EXPECT_EQ(bytes, (std::array<unsigned char, 5>{5, 4, 3, 2, 1}));
    // Despite the name, the bits are inverted, not mirrored. The second argument is the highest
    // bit taken: 5 is 0101 in bits 3 to 0 and gives 1010, which is 10. Mirroring would also give
    // 10 here, but the next check separates the two, since zero mirrored would stay zero.
    EXPECT_EQ(ReverseBits(5, 3), 10u);
    EXPECT_EQ(ReverseBits(0, 31), 0xFFFFFFFFu);
}

TEST(Bits, FindbitRangesAndWideWords) {
    // The third argument picks the width: with 0 bit 7 is accepted and bit 8 refused, with 1 bit
    // 15 is accepted and bit 16 refused. A position outside the range gives -1, which is not the 0
    // of a clear bit, so the result must not be used as a plain truth value.
    EXPECT_EQ(findbit(0x80, 7, 0), 1);
    EXPECT_EQ(findbit(0x80, 6, 0), 0);
    EXPECT_EQ(findbit(0x8000, 8, 0), -1);
    EXPECT_EQ(findbit(0x8000, 15, 1), 1);
    EXPECT_EQ(findbit(0x8000, 16, 1), -1);
    EXPECT_EQ(findbit(1, -1, 1), -1);

    // Bit 40 would land on bit 8 if the shift were done in 32 bits and wrapped (40 - 32 = 8). That
    // is why bit 8 is tested as well and the whole word is compared.
    std::uint64_t word = 0;
    bit_set(&word, 40);
    EXPECT_NE(bit_tst(&word, 40), 0);
    EXPECT_EQ(bit_tst(&word, 8), 0);
    EXPECT_EQ(word, std::uint64_t{1} << 40);
    bit_set(&word, 64);  // out of range: no change
    EXPECT_EQ(word, std::uint64_t{1} << 40);
    bit_clr(&word, 40);
    EXPECT_EQ(word, 0u);
}

TEST(Checksums, EightSixteenAndThirtyTwoBits) {
    std::array<unsigned char, 4> b8{1, 2, 3, 0x55};
    // The 0x55 in the field at offset 3 is left out of the sum: 1 + 2 + 3 = 6, and 256 - 6 = 250.
    // With the old field value included the result would have been 165.
    EXPECT_EQ(ComputeChecksum8(b8.data(), 4, 3, 0), 250);
    EXPECT_EQ(b8[3], 0);  // the field is cleared even without storing
    EXPECT_EQ(ComputeChecksum8(b8.data(), 4, 3, 1), 250);
    EXPECT_EQ(b8[3], 250);

    std::array<unsigned char, 6> b16{0x01, 0x02, 0xAA, 0xBB, 0x03, 0x04};
    const std::uint16_t c16 = ComputeChecksum16(b16.data(), 6, 2, 1);
    // The words are read low byte first and the field at offset 2 is skipped: 0x0201 + 0x0403 =
    // 0x0604, whose 16-bit negative is 0xF9FC. It is stored low byte first too, so b16[2] becomes
    // 0xFC and b16[3] becomes 0xF9.
    EXPECT_EQ(c16, static_cast<std::uint16_t>(0u - (0x0201 + 0x0403)));
    EXPECT_EQ(b16[2] | (b16[3] << 8), c16);

    std::array<unsigned char, 16> b32{};
    for (std::size_t i = 0; i < b32.size(); ++i) b32[i] = static_cast<unsigned char>(i * 37 + 1);
    const std::uint32_t c32 = ComputeChecksum32(b32.data(), 16, 12, 1);
    // A verify result of 0 means that the sum over the buffer, stored field included, comes out
    // even. Flipping a single bit of the first byte further down must make it nonzero.
    EXPECT_EQ(VerifyChecksum32(b32.data(), 16, 12), 0u);
    // The top byte is widened to unsigned before its shift, because an int shifted by 24 could run
    // into the sign bit.
    EXPECT_EQ(
        static_cast<std::uint32_t>(b32[12] | b32[13] << 8 | b32[14] << 16 | static_cast<std::uint32_t>(b32[15]) << 24),
        c32);
    b32[0] ^= 1;
    EXPECT_NE(VerifyChecksum32(b32.data(), 16, 12), 0u);

    EXPECT_EQ(ComputeChecksum32(nullptr, 16, 0, 1), 0u);
    // A null buffer gives the same 0 as a matching checksum, so callers have to check the pointer
    // themselves before they rely on the result.
    EXPECT_EQ(VerifyChecksum32(nullptr, 16, 0), 0u);
    // A checksum field that does not lie inside the buffer is refused.
    std::array<unsigned char, 8> small{1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ComputeChecksum32(small.data(), 8, 6, 1), 0u);
    EXPECT_EQ(small, (std::array<unsigned char, 8>{1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(Files, SizesAndExistence) {
    const std::string path = scratch("size.bin");
    write_all(path, std::string(1234, 'x'));
    // 77 is a marker: a call that fails must leave the caller's variable alone, so it is set again
    // before the missing file is tried.
    std::uint32_t size = 77;
    EXPECT_EQ(getFileSize(path.c_str(), &size), 0);
    EXPECT_EQ(size, 1234u);
    size = 77;
    EXPECT_EQ(getFileSize(scratch("missing").c_str(), &size), 1);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(GetBinaryFileSize(path.c_str()), 1234);
    // Unlike getFileSize, this helper has no separate status, so a missing file looks the same as
    // an empty one.
    EXPECT_EQ(GetBinaryFileSize(scratch("missing").c_str()), 0);

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The stream is moved to offset 10 first, to show that measuring the size puts the caller's
    // read position back.
    std::fseek(f, 10, SEEK_SET);
    EXPECT_EQ(filesize(f), 1234);
    EXPECT_EQ(std::ftell(f), 10);
    std::fclose(f);
    EXPECT_EQ(filesize(nullptr), 0);

    EXPECT_EQ(isFileExists(path.c_str()), 1);
    EXPECT_EQ(isFileExists(scratch("missing").c_str()), 0);
    EXPECT_EQ(IsFileExist(path.c_str()), 1);
    // IsFileExist answers 0 for a directory, although the path exists.
    EXPECT_EQ(IsFileExist(brenik::paths::resolve("/tmp").c_str()), 0);
    EXPECT_EQ(isDirExists(brenik::paths::resolve("/tmp").c_str()), 1);
    EXPECT_EQ(isDirExists(path.c_str()), 0);
    EXPECT_EQ(isDirExists(nullptr), 0);

    const std::string dir = scratch("newdir");
    // Three results are told apart: 1 for a directory just made, 0 for one that was already there
    // and -1 for a failure. Missing parents are not created.
    EXPECT_EQ(CreateNewDir(dir.c_str()), 1);
    EXPECT_EQ(CreateNewDir(dir.c_str()), 0);
    EXPECT_EQ(CreateNewDir((scratch("no/such/parent")).c_str()), -1);
}

TEST(Files, SizeBeyondThirtyTwoBitsIsRefused) {
    const std::string path = scratch("sparse.bin");
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // The file is extended without writing data, so the test needs hardly any disk space. Cut
        // to 32 bits its size would read as 5, a believable but wrong value; the call must return
        // 13 instead and leave the output as it was.
        ASSERT_EQ(::ftruncate(fd, (off_t{1} << 32) + 5), 0);
        ::close(fd);
    }
    std::uint32_t size = 3;
    EXPECT_EQ(getFileSize(path.c_str(), &size), 13);
    EXPECT_EQ(size, 3u);
}

TEST(Files, WriteBufferToFile) {
    const std::string path = scratch("out.bin");
    const std::string data = "hello";
    EXPECT_EQ(WriteBufferToFile(path.c_str(), "wb", data.data(), 5), 0);
    EXPECT_EQ(WriteBufferToFile(path.c_str(), "ab", data.data(), 5), 0);
    EXPECT_EQ(read_all(path), "hellohello");
    EXPECT_EQ(WriteBufferToFile(scratch("no/dir/x").c_str(), "wb", data.data(), 5), 1);
    // A full device fails at the flush of the close.
    EXPECT_EQ(WriteBufferToFile("/dev/full", "wb", data.data(), 5), 3);
    EXPECT_EQ(saveBufferToFile(data.data(), 5, "/dev/full"), 3);
    // Here the path comes last, unlike in WriteBufferToFile. The ten bytes left by the append are
    // replaced, not extended.
    EXPECT_EQ(saveBufferToFile(data.data(), 5, path.c_str()), 0);
    EXPECT_EQ(read_all(path), "hello");
}

TEST(Files, AppendingNeverFollowsALink) {
    const std::string target = scratch("victim");
    write_all(target, "keep");
    const std::string link = scratch("link.log");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // The link's target exists and is writable, so a plain fopen in append mode would have added
    // to it. The result is the same 1 as for a path that cannot be opened.
    EXPECT_EQ(WriteBufferToFile(link.c_str(), "a", "x", 1), 1);
    EXPECT_EQ(read_all(target), "keep");

    const std::string fresh = scratch("fresh.log");
    EXPECT_EQ(WriteBufferToFile(fresh.c_str(), "a+", "x", 1), 0);
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    // A log file newly created by appending is readable and writable by its owner alone, where a
    // plain fopen would ask for 0666 less the umask.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Runs one conversion between two memory streams and returns what it wrote; the conversion's own
// result goes to *status, so a test can check both.
std::string convert(int (*op)(FILE*, FILE*, int), const std::string& input, int mode, int* status) {
    std::FILE* in = ::fmemopen(const_cast<char*>(input.data()), input.size(), "rb");
    char* out_text = nullptr;
    std::size_t out_size = 0;
    std::FILE* out = ::open_memstream(&out_text, &out_size);
    *status = op(in, out, mode);
    std::fclose(in);
    // The output stream has to be closed before out_text and out_size are read, because
    // open_memstream brings them up to date only on a flush or close. The buffer then belongs to
    // the caller and is released with free.
    std::fclose(out);
    std::string result(out_text, out_size);
    std::free(out_text);
    return result;
}

TEST(LineEnds, DosAndUnixConversion) {
    struct Case {
        int (*op)(FILE*, FILE*, int);
        std::string in;
        int mode;
        std::string out;
    };
    // Going to Unix, mode 0 drops a carriage return only before a line feed or at the very end, so
    // "a\r\r\nb\r" keeps its first one; mode 1 drops them all. Going to DOS, mode 0 leaves an
    // existing "\r\n" alone, while mode 1 puts a carriage return before each line feed and so
    // doubles it.
    const std::vector<Case> cases{
        {ConvertDosFileToUnixFile, std::string("a\r\nb\rc", 6), 0, std::string("a\nb\rc", 5)},
        {ConvertDosFileToUnixFile, "a\r\r\nb\r", 0, "a\r\nb"},
        {ConvertDosFileToUnixFile, "a\r\nb\rc", 1, "a\nbc"},
        {ConvertUnixFileToDosFile, "a\nb\r\nc", 0, "a\r\nb\r\nc"},
        {ConvertUnixFileToDosFile, "a\nb\r\nc", 1, "a\r\nb\r\r\nc"},
        {ConvertUnixFileToDosFile, "", 0, ""},
    };
    for (const auto& c : cases) {
        int status = -1;
        EXPECT_EQ(convert(c.op, c.in, c.mode, &status), c.out);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(ConvertDosFileToUnixFile(nullptr, stdout, 0), 15);
    std::FILE* in = ::fmemopen(const_cast<char*>("abc"), 3, "rb");
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Without a buffer the write error reaches the conversion itself. With one, three bytes would
    // sit there until fclose and the conversion could not report 15.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(ConvertUnixFileToDosFile(in, full, 0), 15);
    std::fclose(in);
    std::fclose(full);
}

TEST(Files, BinaryDetection) {
    const unsigned char text[] = {'a', 'b', 'c'};
    const unsigned char binary[] = {'a', 0, 'c'};
    EXPECT_EQ(IsBinary(text, 3), 0);
    EXPECT_EQ(IsBinary(binary, 3), 1);
    // Only the given number of bytes is examined, so the zero at index 1 is not seen.
    EXPECT_EQ(IsBinary(binary, 1), 0);
    std::string data(9000, 'x');
    data[8500] = '\0';  // past the probe
    std::FILE* f = ::fmemopen(data.data(), data.size(), "rb");
    EXPECT_EQ(FileBinary(f), 0);
    std::fclose(f);
    data[100] = '\0';
    f = ::fmemopen(data.data(), data.size(), "rb");
    // One byte is consumed first, so the zero at offset 100 has to be found on a stream that is no
    // longer at its start.
    std::fgetc(f);
    EXPECT_EQ(FileBinary(f), 1);
    std::fclose(f);
}

TEST(Memory, CoreRMallocZeroFills) {
    void* block = std::malloc(4);
    std::memset(block, 0xAB, 4);
    // Unlike realloc, the old contents are not kept: the first four bytes come back as zero as
    // well. The old block is given up in the call, so only the new one is freed here.
    auto* bigger = static_cast<unsigned char*>(CoreRMalloc(block, 64));
    ASSERT_NE(bigger, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bigger[i], 0) << i;
    std::free(bigger);
}

TEST(Sleep, MsleepWaitsVirtualTime) {
    // The child keeps the switch to virtual time away from the other tests. Its exit code names
    // the check that failed: 1 for a sleep that ended before the clock moved, 2 for one that
    // lasted less than 250 ms of virtual time.
    const auto result = run_in_child([] {
        brenik::timeseam::enable_virtual();
        const std::int64_t start = brenik::timeseam::steady_ns();
        brenik::testing::ClockedThread sleeper([] { msleep(250); });
        brenik::testing::settle(sleeper);
        if (sleeper.done()) return 1;  // returned before virtual time moved
        brenik::testing::run_clock_until_done(sleeper);
        if (brenik::timeseam::steady_ns() - start < 250'000'000) return 2;
        OSSMSleep(0);  // returns at once
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// The hook function gets no context argument, so the text gathers in a global. It appends, since a
// dump may arrive in several pieces, and must be cleared before each capture.
std::string g_dump;
void capture_dump(int, const char* text) { g_dump += text; }

TEST(Display, HexDumpLayout) {
    g_dump.clear();
    zefxSetCaptureHook(capture_dump);
    std::array<unsigned char, 20> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>('A' + i);
    // 0x07 is not printable, so the text column has to show a dot in its place.
    bytes[1] = 0x07;
    HexDump(bytes.data(), 20);
    // The hook is removed before the first ASSERT, which could leave the test early and let later
    // output flow into g_dump.
    zefxSetCaptureHook(nullptr);

    const std::string header = "          00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n";
    ASSERT_EQ(g_dump.substr(0, header.size()), header);
    const std::string first = "00000000  41 07 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  A.CDEFGHIJKLMNOP\n";
    EXPECT_EQ(g_dump.substr(header.size(), first.size()), first);
    // The text of a short row does not line up with that of a full row: QRST starts much further
    // left, because the missing bytes are not padded to their full width.
    const std::string second = "00000010  51 52 53 54              QRST\n";
    EXPECT_EQ(g_dump.substr(header.size() + first.size(), second.size()), second);
    // The closing line carries the offset of the next row, 0x20, and not the dump's length of 20
    // bytes, which would be 0x14.
    EXPECT_EQ(g_dump.substr(g_dump.size() - 9), "000020  \n");
}

TEST(DeviceLookup, ByInstanceAndWwpnOverTheHostList) {
    ASSERT_EQ(TUVOReinitializeDevices(), 0);
    SDMDeviceList* list = GetMyDeviceList();
    ASSERT_NE(list->Head, nullptr) << "the simulated host has ports";
    for (SDMDevice* device = list->Head; device != nullptr; device = device->Next) {
        EXPECT_EQ(FindDeviceInDeviceListByDeviceNumber(device->DeviceNumber), device);
        // The bytes of the WWN are compared and not the record addresses, so the check holds even
        // if two records share one WWN.
        SDMDevice* by_wwpn = FindDeviceInDeviceListByDeviceWWPN(device->DevicePortProperty.WWN);
        ASSERT_NE(by_wwpn, nullptr);
        EXPECT_EQ(std::memcmp(by_wwpn->DevicePortProperty.WWN, device->DevicePortProperty.WWN, 8), 0);
    }
    EXPECT_EQ(FindDeviceInDeviceListByDeviceNumber(4000), nullptr);
    const unsigned char unknown[8] = {0xde, 0xad, 0xbe, 0xef, 0, 0, 0, 1};
    EXPECT_EQ(FindDeviceInDeviceListByDeviceWWPN(unknown), nullptr);
    EXPECT_EQ(FindDeviceInDeviceListByDeviceWWPN(nullptr), nullptr);

    // Restricted to FCoE functions, only those are found.
    bOrvelDevice = 1;
    for (SDMDevice* device = list->Head; device != nullptr; device = device->Next) {
        SDMDevice* found = FindDeviceInDeviceListByDeviceNumber(device->DeviceNumber);
        if (device->DeviceNodeProperty.InterfaceType == 4) {
            EXPECT_EQ(found, device);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
    // The switch is global and would narrow the look-ups of later tests in this process. The loop
    // uses EXPECT, not ASSERT, so that a mismatch cannot skip this reset.
    bOrvelDevice = 0;
}

}  // namespace
