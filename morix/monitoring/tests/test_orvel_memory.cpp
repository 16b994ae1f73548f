// The FCoE engine's memory diagnostics: the option checks and the option
// table, the byte edit of the read buffer, and the read, write and
// read-modify-write commands over the simulated engine's memory (what the
// engine keeps, also for the next process; the requests it took; its
// refusals; memory running out; the XML report).
#include "morix/orvelmemory.h"

#include "seams.h"

#include "morix/morix_status.h"
#include "morix/orvelutils.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "orvel_test_support.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using consoletest::console_text;
using consoletest::XmlOutput;
using orveltest::kPort0;
using orveltest::kPort1;
using orveltest::port;

constexpr std::uint32_t kWindow = 0x80000000u;  // where the engine's memory starts

// ---- the option checks and the option table -------------------------------------------

TEST(OrvelDiagOptions, ValueChecks) {
    struct Case {
        int index;
        const char* text;
        int expected;
    };
    // Each row has its own check. Size and offset both allow 32768 itself, and a negative number
    // fails for them, while the address takes all 32 bits. An offset of 32768 passes here but
    // cannot lie inside a block of at most 32768 bytes; the byte edit refuses it later. Rows 4 and
    // -1 do not exist and give -1.
    const std::vector<Case> cases = {
        {ORVEL_DIAG_SIZE_ROW, "32768", 0},
        {ORVEL_DIAG_SIZE_ROW, "32769", MORIX_ORVEL_BAD_DIAG_SIZE},
        {ORVEL_DIAG_SIZE_ROW, "0x8000", 0},  // hexadecimal: 32,768
        {ORVEL_DIAG_SIZE_ROW, "0x8001", MORIX_ORVEL_BAD_DIAG_SIZE},
        {ORVEL_DIAG_SIZE_ROW, "8001", 0},  // decimal without an "x"
        {ORVEL_DIAG_SIZE_ROW, "-1", MORIX_ORVEL_BAD_DIAG_SIZE},
        {ORVEL_DIAG_SIZE_ROW, "0xFFFFFFFF", MORIX_ORVEL_BAD_DIAG_SIZE},  // -1 as the signed option
        {ORVEL_DIAG_OFFSET_ROW, "32768", 0},
        {ORVEL_DIAG_OFFSET_ROW, "32769", MORIX_ORVEL_OFFSET_OUT_OF_RANGE},
        {ORVEL_DIAG_OFFSET_ROW, "-5", MORIX_ORVEL_OFFSET_OUT_OF_RANGE},
        {ORVEL_DIAG_OFFSET_ROW, "0x80000000", MORIX_ORVEL_OFFSET_OUT_OF_RANGE},
        {ORVEL_DIAG_BYTES_ROW, "5", 0},  // one hexadecimal digit is a byte
        {ORVEL_DIAG_BYTES_ROW, "0", 0},
        {ORVEL_DIAG_BYTES_ROW, "0xEF", 0},
        {ORVEL_DIAG_BYTES_ROW, "0x1FF", 0},  // passes on its first two digits
        {ORVEL_DIAG_ADDRESS_ROW, "0xFFFFFFFF", 0},
        {ORVEL_DIAG_ADDRESS_ROW, "-1", 0},
        {4, "1", -1},
        {-1, "1", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ValidateOrvelDiagParamValue(c.index, c.text), c.expected) << c.text;
    EXPECT_EQ(ValidateOrvelDiagParamValue(ORVEL_DIAG_SIZE_ROW, nullptr), -1);
}

TEST(OrvelDiagOptions, ParsedByNameOrAlias) {
    struct Case {
        const char* name;
        const char* value;
        int expected;
    };
    // A name counts only in full and without regard to case: --SIZE and Os match, --Sizes, D and
    // the empty name do not. An empty or null value gives -1 like an unknown name, while a value
    // that breaks its limit gives the error of that option's own check.
    const std::vector<Case> cases = {
        {"--Size", "32769", MORIX_ORVEL_BAD_DIAG_SIZE},
        {"--SIZE", "32768", 0},
        {"ds", "32769", MORIX_ORVEL_BAD_DIAG_SIZE},
        {"Os", "-1", MORIX_ORVEL_OFFSET_OUT_OF_RANGE},
        {"--offset", "32769", MORIX_ORVEL_OFFSET_OUT_OF_RANGE},
        {"--Bytes", "0x1FF", 0},
        {"AD", "0x80000000", 0},
        {"--Sizes", "1", -1},
        {"D", "1", -1},
        {"", "1", -1},
        {"DS", "", -1},
        {nullptr, "1", -1},
        {"DS", nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseOrvelDiagnosticsUserInputs(c.name, c.value), c.expected)
            << (c.name ? c.name : "null") << " " << (c.value ? c.value : "null");
    // On success the return value is the row of the option, and row 0 is the address, so a caller
    // has to test for a negative number and not for zero.
    EXPECT_EQ(ValidateOrvelDiagnosticsParamName("--address"), 0);
    EXPECT_EQ(ValidateOrvelDiagnosticsParamName("hd"), 2);
    EXPECT_EQ(ValidateOrvelDiagnosticsParamName("--OFFSET"), 3);
    EXPECT_EQ(ValidateOrvelDiagnosticsParamName(nullptr), -1);
}

TEST(OrvelDiagOptions, TableDefaultsStoreAndReset) {
    InitializeUserConfigTable();
    // The table returns a signed number and 0x80000000 is negative as a 32-bit int, so the address
    // is cast back before the comparison.
    EXPECT_EQ(static_cast<std::uint32_t>(RetrieveValueFromUserConfig("AD")), kWindow);
    EXPECT_EQ(RetrieveValueFromUserConfig("--size"), 2048);
    EXPECT_EQ(RetrieveValueFromUserConfig("dS"), 2048);
    EXPECT_EQ(RetrieveValueFromUserConfig("--Bytes"), 0xEF);
    EXPECT_EQ(RetrieveValueFromUserConfig("os"), 10);
    EXPECT_EQ(RetrieveValueFromUserConfig("--Sizes"), -1);
    EXPECT_EQ(RetrieveValueFromUserConfig(nullptr), -1);

    // The long name and the alias reach the same row: a size stored under --SIZE is read back
    // under DS. The unknown name in the third call is dropped, and the offset keeps its default of
    // 10.
    AddUserConfig("--SIZE", 0x8000);
    AddUserConfig("hd", 5);
    AddUserConfig("unknown", 7);
    EXPECT_EQ(RetrieveValueFromUserConfig("DS"), 0x8000);
    EXPECT_EQ(RetrieveValueFromUserConfig("--bytes"), 5);
    EXPECT_EQ(RetrieveValueFromUserConfig("OS"), 10);

    InitializeUserConfigTable();
    EXPECT_EQ(RetrieveValueFromUserConfig("DS"), 2048);
    EXPECT_EQ(RetrieveValueFromUserConfig("HD"), 0xEF);
}

// ---- the byte edit ---------------------------------------------------------------------

// Without a read buffer the edit works on zeros of the read size; the
// offset must lie inside that size.
TEST(OrvelMemoryEdit, OffsetInsideTheReadSize) {
    // The buffer and its size are global and kept apart. Setting the size to 16 by hand gives the
    // state after a read of 16 bytes whose buffer has been freed.
    FreeOrvelMemoryBuf();
    g_iRetBufSize = 16;
    std::string text = console_text([] { EXPECT_EQ(ModifyOrvelMemoryBuf(5, 16), MORIX_ORVEL_OFFSET_OUT_OF_RANGE); });
    EXPECT_EQ(text, "Offset is out of range (offset=0x10, buffer size=0x16)\n");
    EXPECT_EQ(ModifyOrvelMemoryBuf(5, -1), MORIX_ORVEL_OFFSET_OUT_OF_RANGE);
    EXPECT_EQ(g_ptrOrvelBuf, nullptr);

    // The first accepted edit creates the 16 zeros. Only the low byte of the value is stored, so
    // 0x1FF becomes 0xFF at offset 15, and the edit at offset 0 then works on the same buffer and
    // keeps that byte.
    EXPECT_EQ(ModifyOrvelMemoryBuf(0x1FF, 15), 0);
    ASSERT_NE(g_ptrOrvelBuf, nullptr);
    EXPECT_EQ(ModifyOrvelMemoryBuf(5, 0), 0);
    const std::vector<std::uint8_t> held(g_ptrOrvelBuf, g_ptrOrvelBuf + 16);
    std::vector<std::uint8_t> expected(16, 0);
    expected[0] = 0x05;
    expected[15] = 0xFF;
    EXPECT_EQ(held, expected);

    EXPECT_EQ(FreeOrvelMemoryBuf(), nullptr);
    EXPECT_EQ(g_ptrOrvelBuf, nullptr);
    // Freeing returns null for the pointer but leaves the size, so the size cannot be used to tell
    // whether a buffer is held.
    EXPECT_EQ(GetOrvelBufSize(), 16);
    g_iRetBufSize = 0;
    EXPECT_EQ(ModifyOrvelMemoryBuf(5, 0), MORIX_ORVEL_OFFSET_OUT_OF_RANGE);
}

TEST(OrvelMemoryCommands, NoDevice) {
    // The device is checked before the other arguments: the second command also gets no data, yet
    // all four give the same text and result.
    const std::vector<std::function<int()>> commands = {
        [] { return OrvelReadMemory(nullptr, kWindow, 16); },
        [] { return OrvelDiagnosticsWriteMemory(nullptr, nullptr, 0, kWindow, 0); },
        [] { return OrvelWriteMemory(nullptr, kWindow, 16); },
        [] { return OrvelWriteMemoryCmdLine(nullptr, kWindow, 16, 1); },
    };
    for (const auto& command : commands) {
        int result = 0;
        EXPECT_EQ(console_text([&] { result = command(); }), "Unable to find the specified FCoE engine!\n");
        EXPECT_EQ(result, MORIX_TOOL_ADAPTER_NOT_FOUND);
    }
}

// ---- the commands over the engine -------------------------------------------------------

json memory_host() { return orveltest::engine_host(json::object(), true, orveltest::kEngineAdapterId); }

// The host as an earlier process left it: its state is not reset.
void on_same_host(const json& host, const std::function<void()>& body) {
    // The host is put in place before TUVOReinitializeDevices looks for its devices, and the
    // critical section is set up before the body runs commands. If that setup fails, the ASSERT
    // leaves the lambda and the body is not run.
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", rbtest::kOtherRelease, "x86_64"});
        });
        bktest::use_host(host);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        body();
    });
}

// Steps of 7 modulo 256, so neighbouring bytes differ and no value repeats within 256 bytes; a
// block moved by one byte would show. From 0x41 it runs 41, 48, 4f.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + 7 * i);
    return bytes;
}

// Puts bytes into the engine's memory (not through the read buffer).
void put(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    const auto size = static_cast<std::int32_t>(bytes.size());
    // The length is passed twice, as the size of the data and as the byte count to write. The
    // command refuses a count larger than the data.
    console_text([&] { ASSERT_EQ(OrvelDiagnosticsWriteMemory(&port(kPort0), bytes.data(), size, address, size), 0); });
}

// What the engine holds there, read through the read buffer.
std::vector<std::uint8_t> engine_bytes(std::uint32_t address, std::int32_t size) {
    // This is itself a read command: it replaces the read buffer and its size and adds an engine
    // request. Tests use it to fill the buffer for a later write, and look at the buffer and the
    // last request before calling it.
    int result = -1;
    console_text([&] { result = OrvelReadMemory(&port(kPort0), address, size); });
    EXPECT_EQ(result, 0);
    if (result != 0 || g_ptrOrvelBuf == nullptr) return {};
    return {g_ptrOrvelBuf, g_ptrOrvelBuf + GetOrvelBufSize()};
}

std::size_t engine_request_count() { return bksim::engine_requests().size(); }

// The read shows the block and says it is done; the read buffer holds it.
TEST(OrvelMemoryCommands, ReadShowsTheBlock) {
    orveltest::on_cna_host(memory_host(), [] {
        put(kWindow + 0x100, pattern(20, 0x41));
        int result = -1;
        const std::string text = console_text([&] { result = OrvelReadMemory(&port(kPort0), kWindow + 0x100, 20); });
        EXPECT_EQ(result, 0);
        // Sixteen bytes to a row, with the offset counted from the start of the block and not from
        // the engine's address. Byte 16 is 0x41 + 7 * 16 = 0xb1, the first of the four in the
        // second row.
        EXPECT_NE(text.find("00000000  41 48 4f 56 5d 64 6b 72 79 80 87 8e 95 9c a3 aa  "), std::string::npos) << text;
        EXPECT_NE(text.find("00000010  b1 b8 bf c6 "), std::string::npos) << text;
        EXPECT_NE(text.find("Orvel read memory completed (HBA " + std::to_string(port(kPort0).DeviceNumber) + ")\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(GetOrvelBufSize(), 20);
        ASSERT_NE(g_ptrOrvelBuf, nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(g_ptrOrvelBuf, g_ptrOrvelBuf + 20), pattern(20, 0x41));

        const std::optional<bksim::EngineRequest> last = orveltest::last_request();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->operation, ORVEL_OP_MANAGE);
        EXPECT_EQ(last->sub_operation, ORVEL_MANAGE_READ_MEMORY);
        EXPECT_EQ(last->parameters[0], kWindow + 0x100);
        EXPECT_EQ(last->byte_count, 20u);
    });
}

// The read-modify-write changes exactly the byte at the offset, in the
// engine, and the next process reads it there.
TEST(OrvelMemoryCommands, ReadModifyWriteChangesOneByte) {
    const json host = memory_host();
    const std::vector<std::uint8_t> before = pattern(64, 3);
    std::vector<std::uint8_t> after = before;
    after[63] = 0xFF;
    orveltest::on_cna_host(host, [&] {
        put(kWindow, before);
        // The new byte and its offset are not arguments of the command; it takes them from the
        // option table, so they are stored first. Of 0x1FF the byte 0xFF is written, over the low
        // byte of 3 + 7 * 63 = 444, which is 0xBC.
        AddUserConfig("--Bytes", 0x1FF);
        AddUserConfig("--Offset", 63);  // the last byte of the block
        int result = -1;
        const std::string text = console_text([&] { result = OrvelWriteMemoryCmdLine(&port(kPort0), kWindow, 64, 1); });
        EXPECT_EQ(result, 0);
        EXPECT_NE(text.find("Orvel read memory completed (HBA "), std::string::npos) << text;
        EXPECT_NE(text.find("Orvel write memory completed (HBA "), std::string::npos) << text;
        // The write consumed the read buffer.
        EXPECT_EQ(g_ptrOrvelBuf, nullptr);
        // Looked at before engine_bytes, whose own read would become the last request. The write
        // carries the whole block of 64 bytes although only one of them changed.
        const std::optional<bksim::EngineRequest> last = orveltest::last_request();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->sub_operation, ORVEL_MANAGE_WRITE_MEMORY);
        EXPECT_EQ(last->parameters[0], kWindow);
        EXPECT_EQ(last->byte_count, 64u);
        EXPECT_EQ(engine_bytes(kWindow, 64), after);
    });
    on_same_host(host, [&] { EXPECT_EQ(engine_bytes(kWindow, 64), after); });
}

// The largest block: 32,768 bytes go to the engine and back, and the
// offset one below them changes the last byte.
TEST(OrvelMemoryCommands, LargestBlock) {
    orveltest::on_cna_host(memory_host(), [] {
        // The eight bytes fill the block to its end, 32760 + 8 = 32768, so index 7 of the pattern
        // is offset 32767.
        put(kWindow + 32760, pattern(8, 0x30));
        AddUserConfig("HD", 5);
        AddUserConfig("OS", 32767);
        int result = -1;
        console_text([&] { result = OrvelWriteMemoryCmdLine(&port(kPort0), kWindow, 32768, 1); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(orveltest::last_request()->byte_count, 32768u);
        std::vector<std::uint8_t> expected = pattern(8, 0x30);
        expected[7] = 0x05;
        EXPECT_EQ(engine_bytes(kWindow + 32760, 8), expected);
    });
}

// An offset equal to the read size ends the command before the write; the
// engine keeps its bytes. Without the modify flag the block goes back as
// read.
TEST(OrvelMemoryCommands, OffsetAtTheReadSize) {
    orveltest::on_cna_host(memory_host(), [] {
        const std::vector<std::uint8_t> before = pattern(32, 9);
        put(kWindow, before);
        // A block of 32 bytes ends at offset 31. The value stays in the table for the second
        // command, which without the modify flag does not use it and succeeds.
        AddUserConfig("OS", 32);
        int result = -1;
        const std::string text = console_text([&] { result = OrvelWriteMemoryCmdLine(&port(kPort0), kWindow, 32, 1); });
        EXPECT_EQ(result, MORIX_ORVEL_OFFSET_OUT_OF_RANGE);
        EXPECT_NE(text.find("Offset is out of range (offset=0x20, buffer size=0x32)\n"), std::string::npos) << text;
        // The last request being the read shows that no write followed it.
        EXPECT_EQ(orveltest::last_request()->sub_operation, ORVEL_MANAGE_READ_MEMORY);

        const std::size_t requests = engine_request_count();
        console_text([&] { result = OrvelWriteMemoryCmdLine(&port(kPort0), kWindow, 32, 0); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(engine_request_count(), requests + 2);
        EXPECT_EQ(engine_bytes(kWindow, 32), before);
    });
}

// A second read replaces the read buffer: the write that follows sends the
// second block.
TEST(OrvelMemoryCommands, SecondReadReplacesTheBuffer) {
    orveltest::on_cna_host(memory_host(), [] {
        const std::vector<std::uint8_t> first = pattern(48, 1);
        const std::vector<std::uint8_t> second = pattern(16, 0x80);
        put(kWindow, first);
        put(kWindow + 0x1000, second);
        EXPECT_EQ(engine_bytes(kWindow, 48), first);
        EXPECT_EQ(engine_bytes(kWindow + 0x1000, 16), second);
        EXPECT_EQ(GetOrvelBufSize(), 16);

        int result = -1;
        // Only an address and a length are given: the data is the read buffer. Had the first read
        // been kept, its bytes 01, 08, 0f would arrive here in place of 80, 87, 8e.
        console_text([&] { result = OrvelWriteMemory(&port(kPort0), kWindow + 0x2000, 16); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(g_ptrOrvelBuf, nullptr);
        EXPECT_EQ(engine_bytes(kWindow + 0x2000, 16), second);
    });
}

// A write whose byte count the data does not cover never reaches the
// engine, and the read buffer stays.
TEST(OrvelMemoryCommands, WriteBeyondItsDataIsRefused) {
    orveltest::on_cna_host(memory_host(), [] {
        put(kWindow, pattern(16, 2));
        // Fills the read buffer with 16 bytes, the limit for the writes that bring no data of
        // their own.
        ASSERT_EQ(engine_bytes(kWindow, 16).size(), 16u);
        const std::vector<std::uint8_t> data = pattern(8, 5);
        const std::string refusal = "Failed to run diagnostics write memory on selected FCoE engine (HBA " +
                                    std::to_string(port(kPort0).DeviceNumber) + " - ";
        // In order: 17 bytes from a read buffer of 16, a negative count, 9 bytes out of 8, a
        // negative data size, a data size of 40000, above the largest block, although the count
        // fits, and 17 zeros against a read size of 16. The vector really has 8 bytes, so the size
        // of 40000 has to be refused before that many are copied.
        const std::vector<std::function<int()>> writes = {
            [] { return OrvelWriteMemory(&port(kPort0), kWindow, 17); },
            [] { return OrvelWriteMemory(&port(kPort0), kWindow, -1); },
            [&] { return OrvelDiagnosticsWriteMemory(&port(kPort0), data.data(), 8, kWindow, 9); },
            [&] { return OrvelDiagnosticsWriteMemory(&port(kPort0), data.data(), -8, kWindow, 0); },
            [&] { return OrvelDiagnosticsWriteMemory(&port(kPort0), data.data(), 40000, kWindow, 8); },
            [] { return OrvelDiagnosticsWriteMemory(&port(kPort0), nullptr, 0, kWindow, 17); },
        };
        const std::size_t requests = engine_request_count();
        for (std::size_t i = 0; i < writes.size(); ++i) {
            SCOPED_TRACE(i);
            int result = 0;
            const std::string text = console_text([&] { result = writes[i](); });
            EXPECT_EQ(result, MORIX_ORVEL_MEMORY_WRITE_FAILED);
            EXPECT_EQ(text.rfind(refusal, 0), 0u) << text;
        }
        EXPECT_EQ(engine_request_count(), requests);
        EXPECT_EQ(GetOrvelBufSize(), 16);
        ASSERT_NE(g_ptrOrvelBuf, nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(g_ptrOrvelBuf, g_ptrOrvelBuf + 16), pattern(16, 2));
        EXPECT_EQ(engine_bytes(kWindow, 16), pattern(16, 2));
    });
}

// A write without data sends zeros of the read size.
TEST(OrvelMemoryCommands, WriteWithoutDataSendsZeros) {
    orveltest::on_cna_host(memory_host(), [] {
        put(kWindow, pattern(24, 0x11));
        // The read matters for its size, not its bytes: with no data given, the count of 24 is
        // checked against the size of the last read.
        ASSERT_EQ(engine_bytes(kWindow, 24).size(), 24u);
        int result = -1;
        console_text([&] { result = OrvelDiagnosticsWriteMemory(&port(kPort0), nullptr, 0, kWindow, 24); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(engine_bytes(kWindow, 24), std::vector<std::uint8_t>(24, 0));
    });
}

// The engine refusing a read or a write, and a read outside its memory.
TEST(OrvelMemoryCommands, EngineRefusals) {
    orveltest::on_cna_host(memory_host(), [] {
        const std::string where = " on selected FCoE engine (HBA " + std::to_string(port(kPort0).DeviceNumber) + " - ";
        int result = 0;
        std::string text;

        // The injected status is used up by one request: the put and the read further down succeed
        // without anything clearing it.
        bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, ORVEL_MANAGE_READ_MEMORY, 9);
        text = console_text([&] { result = OrvelReadMemory(&port(kPort0), kWindow, 16); });
        EXPECT_EQ(result, MORIX_ORVEL_MEMORY_READ_FAILED);
        EXPECT_EQ(text.rfind("Command failed with error 0x450 (Command failed (0x", 0), 0u) << text;
        EXPECT_NE(text.find(where), std::string::npos) << text;

        // Below 0x80000000, where the engine's memory starts, so the engine refuses this one
        // without an injected status.
        text = console_text([&] { result = OrvelReadMemory(&port(kPort0), 0x70000000u, 16); });
        EXPECT_EQ(result, MORIX_ORVEL_MEMORY_READ_FAILED);
        EXPECT_NE(text.find(where), std::string::npos) << text;

        // The read buffer of a refused read is not replaced.
        put(kWindow, pattern(16, 4));
        ASSERT_EQ(engine_bytes(kWindow, 16), pattern(16, 4));
        bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, ORVEL_MANAGE_READ_MEMORY, 9);
        // Asks for 64 bytes while the buffer holds 16, so a size updated without its buffer would
        // show below.
        text = console_text([&] { result = OrvelReadMemory(&port(kPort0), kWindow, 64); });
        EXPECT_EQ(result, MORIX_ORVEL_MEMORY_READ_FAILED);
        EXPECT_EQ(GetOrvelBufSize(), 16);
        ASSERT_NE(g_ptrOrvelBuf, nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(g_ptrOrvelBuf, g_ptrOrvelBuf + 16), pattern(16, 4));

        bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, ORVEL_MANAGE_WRITE_MEMORY, 9);
        // The count equals the size of the read buffer, so the command's own length check passes
        // and the refusal comes from the engine.
        text = console_text([&] { result = OrvelWriteMemory(&port(kPort0), kWindow, 16); });
        EXPECT_EQ(result, MORIX_ORVEL_MEMORY_WRITE_FAILED);
        EXPECT_EQ(text.rfind("Command failed with error 0x450 (", 0), 0u) << text;
        EXPECT_NE(text.find(where), std::string::npos) << text;
    });
}

// Memory running out anywhere in a read: the result says so (or the
// transport's failure does), and the earlier read stays whole, its buffer
// and its size together.
TEST(OrvelMemoryCommands, ReadRunningOutOfMemory) {
    orveltest::on_cna_host(memory_host(), [] {
        put(kWindow, pattern(64, 6));
        const std::vector<std::uint8_t> earlier = engine_bytes(kWindow, 16);
        ASSERT_EQ(earlier.size(), 16u);
        int result = -1;
        // Fails the first allocation, then the second and so on, until n is past the last one the
        // read makes and the read succeeds. The limit of 20 only keeps the loop finite; the check
        // for 0 after it fails if no run got through.
        for (unsigned n = 1; n < 20 && result != 0; ++n) {
            SCOPED_TRACE(n);
            morix::seams::fail_nth_allocation(n);
            const std::string text = console_text([&] { result = OrvelReadMemory(&port(kPort0), kWindow, 64); });
            morix::seams::fail_nth_allocation(0);
            if (result == 0) break;
            EXPECT_TRUE(result == MORIX_TOOL_OUT_OF_MEMORY || result == MORIX_ORVEL_MEMORY_READ_FAILED) << result;
            if (result == MORIX_TOOL_OUT_OF_MEMORY) {
                EXPECT_EQ(text, "Unable to allocate memory for temporary buffer!\n");
            }
            // The old size and the old bytes have to survive together, because a size of 64 beside
            // a buffer of 16 bytes would let a later write read past its end.
            ASSERT_EQ(GetOrvelBufSize(), 16);
            ASSERT_NE(g_ptrOrvelBuf, nullptr);
            EXPECT_EQ(std::vector<std::uint8_t>(g_ptrOrvelBuf, g_ptrOrvelBuf + 16), earlier);
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(GetOrvelBufSize(), 64);
    });
}

// In XML mode a command reports one status: 0 after a read, 1 with the
// failure's text.
TEST(OrvelMemoryCommands, XmlReport) {
    orveltest::on_cna_host(memory_host(), [] {
        XmlOutput xml;
        int result = -1;
        std::string text = console_text([&] { result = OrvelReadMemory(&port(kPort0), kWindow, 16); });
        EXPECT_EQ(result, 0);
        std::string errors;
        xmltest::Doc doc = xmltest::parse(text, &errors);
        // Unlike the output of the log commands, this text parses without a head in front: each
        // memory command writes a whole report of its own.
        ASSERT_TRUE(doc) << errors << text;
        EXPECT_NE(text.find("<Status> 0 </Status>"), std::string::npos) << text;
        EXPECT_EQ(text.find("00000000"), std::string::npos) << "no dump in XML";

        // One byte more than the read above left in the buffer, so the command itself refuses the
        // write.
        text = console_text([&] { result = OrvelWriteMemory(&port(kPort0), kWindow, 17); });
        EXPECT_EQ(result, MORIX_ORVEL_MEMORY_WRITE_FAILED);
        doc = xmltest::parse(text, &errors);
        ASSERT_TRUE(doc) << errors << text;
        EXPECT_NE(text.find("<Status> 1 </Status>"), std::string::npos) << text;
        EXPECT_NE(text.find("Failed to run diagnostics write memory on selected FCoE engine"), std::string::npos)
            << text;
    });
}

}  // namespace
