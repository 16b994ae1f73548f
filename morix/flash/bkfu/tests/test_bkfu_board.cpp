// Port boot information and the board configuration editors: the parser of
// the configuration text on its own, then the three operations through the
// FC binding over the simulated host (one adapter per converged family), in
// child processes on the virtual clock.
#include "bkfuboard_internal.h"
#include "morix/fcbkfu.h"

#include "brenik/byteorder.h"
#include "test_bkfu_binding_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace {

using bkfuhost::Family;
using bkfuhost::kDrusa;
using bkfuhost::kK4x;
using bkfuhost::kWenna;
using bkfuhost::port_of;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverBusy = 2;  // a read fails at once; a write would be retried
constexpr std::uint32_t kDriverFailed = 6;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A text as the editors take it: its characters and a free last byte.
std::vector<char> text_buffer(const std::string& text) { return std::vector<char>(text.begin(), text.end() + 1); }

std::uint32_t size32(const std::vector<char>& b) { return static_cast<std::uint32_t>(b.size()); }

// --- the parser -------------------------------------------------------------------------

struct Parsed {
    BkfuStatus status = 99;
    std::vector<SBkfuBoardConfigEntry> entries;
    bool list_null = false;
};

Parsed parse(const std::string& text) {
    std::vector<char> buffer = text_buffer(text);
    SBkfuBoardConfigEntry* raw = reinterpret_cast<SBkfuBoardConfigEntry*>(&buffer);  // any non-null value
    std::uint32_t count = 77;
    Parsed p;
    p.status = morix::bkfu::parseBoardConfigBuffer(size32(buffer), buffer.data(), &raw, &count);
    const std::unique_ptr<SBkfuBoardConfigEntry, FreeDeleter> owned(p.status == 0 ? raw : nullptr);
    p.list_null = raw == nullptr;
    if (p.status == 0)
        p.entries.assign(raw, raw + count);
    else
        EXPECT_EQ(count, 0u);
    return p;
}

struct Field {
    const char* id;
    std::uint32_t bits, byte, bit, value;
    const char* range;
};

TEST(BkfuBoardParse, FieldsLieOneAfterTheOther) {
    const std::string text =
        "; a comment line\n"
        "\n"
        "   \t \n"
        "   ; an indented comment\n"
        "A[0-3]=2\n"                     // 2 bits
        "  BB  \t[0-3] = 0x3\n"          // blanks around the ID dropped
        "CC[0-3]=1\r\n"                  // a carriage return is a blank
        "DD[0-3]=0\n"                    // four 2-bit fields fill byte 0
        "HEXWIDE[0-FFh]=  ff\n"          // 8 bits at byte 1
        "DECWIDE[0-255]=0X7f\n"          // decimal 255 is FF: 8 bits
        "W3F[0-3Fh]=15\n"                // 6 bits at byte 3
        "T3[0-7]=5\n"                    // 3 bits at bit 6 ends past the byte
        "NEXT[0-FFFFh]=BEEF\n"           // so the next starts at byte 4, bit 0
        "WORD[0-4294967295]=FFFFFFFF\n"  // 32 bits from a decimal bound
        "ODD[0-1F7h]=1\n"                // 5 + 3 bits
        "LAST[0-7FFh]=0";                // no line feed at the end
    const Parsed p = parse(text);
    ASSERT_EQ(p.status, 0u);
    const Field want[] = {
        {"A", 2, 0, 0, 2, "0-3"},
        {"BB", 2, 0, 2, 3, "0-3"},
        {"CC", 2, 0, 4, 1, "0-3"},
        {"DD", 2, 0, 6, 0, "0-3"},
        {"HEXWIDE", 8, 1, 0, 0xFF, "0-FFh"},
        {"DECWIDE", 8, 2, 0, 0x7F, "0-255"},
        {"W3F", 6, 3, 0, 0x15, "0-3Fh"},
        {"T3", 3, 3, 6, 5, "0-7"},
        {"NEXT", 16, 4, 0, 0xBEEF, "0-FFFFh"},
        {"WORD", 32, 6, 0, 0xFFFFFFFF, "0-4294967295"},
        {"ODD", 8, 10, 0, 1, "0-1F7h"},
        {"LAST", 11, 11, 0, 0, "0-7FFh"},
    };
    ASSERT_EQ(p.entries.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const SBkfuBoardConfigEntry& e = p.entries[i];
        SCOPED_TRACE(want[i].id);
        EXPECT_STREQ(e.ID, want[i].id);
        EXPECT_STREQ(e.Range, want[i].range);
        EXPECT_EQ(e.Bits, want[i].bits);
        EXPECT_EQ(e.ByteOffset, want[i].byte);
        EXPECT_EQ(e.BitOffset, want[i].bit);
        EXPECT_EQ(e.Value, want[i].value);
    }
}

TEST(BkfuBoardParse, LongTextsAreCutAndOneCharacterIdsTaken) {
    const std::string id(80, 'I');
    const Parsed p = parse("X[0-1]=1\n" + id + "[0-3]=1");
    ASSERT_EQ(p.status, 0u);
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_STREQ(p.entries[0].ID, "X");
    EXPECT_EQ(std::string(p.entries[1].ID), id.substr(0, 63));
}

TEST(BkfuBoardParse, MalformedLinesGive9AndNoList) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"no [", "X 0-3]=1"},
        {"no ID", "[0-3]=1"},
        {"blanks, then no ID", "  \t[0-3]=1"},
        {"no ]", "X[0-3=1"},
        {"range not from 0", "X[1-3]=1"},
        {"range without -", "X[03]=1"},
        {"hex bound 10", "X[0-10h]=1"},
        {"lower-case hex bound", "X[0-ffh]=1"},
        {"hex bound of 25 digits", "X[0-" + std::string(25, 'F') + "h]=1"},
        {"hex bound of 20 characters", "X[0-" + std::string(19, 'F') + "h]=1"},
        {"decimal bound 10", "X[0-10]=1"},
        {"decimal bound 0", "X[0-0]=1"},
        {"decimal bound beyond 32 bits", "X[0-99999999999]=1"},
        {"decimal bound with a letter", "X[0-3x]=1"},
        {"empty bound", "X[0-]=1"},
        {"bound of an h alone", "X[0-h]=1"},
        {"no =", "X[0-3] 1"},
        {"no value", "X[0-3]=  \t"},
        {"value not hexadecimal", "X[0-3]=zz"},
        {"value with trailing text", "X[0-3]=12 34"},
        {"value beyond 32 bits", "X[0-3]=1FFFFFFFF"},
        {"bad line after good ones", "A[0-3]=1\nB[0-3]=1\nC[0-3]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.status, 9u);
        EXPECT_TRUE(p.list_null);
    }
    // The widest hexadecimal bound the parser takes: 19 characters.
    const Parsed widest = parse("X[0-" + std::string(18, 'F') + "h]=1");
    ASSERT_EQ(widest.status, 0u);
    EXPECT_EQ(widest.entries.at(0).Bits, 72u);
}

TEST(BkfuBoardParse, TextChangesInPlace) {
    // No terminator: the last character is the free byte.
    const std::string original = "AB  [0-3]=1\n;c\nC[0-3]=2X";
    std::vector<char> text(original.begin(), original.end());
    SBkfuBoardConfigEntry* raw = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(morix::bkfu::parseBoardConfigBuffer(size32(text), text.data(), &raw, &count), 0u);
    const std::unique_ptr<SBkfuBoardConfigEntry, FreeDeleter> owned(raw);
    EXPECT_EQ(count, 2u);
    const std::string expected("AB\0\0[0-3\0=1\0;c\0C[0-3\0=2\0", 24);
    EXPECT_EQ(std::string(text.data(), text.size()), expected);
}

TEST(BkfuBoardParse, EmptyNullAndAllocationFailures) {
    std::vector<char> text = text_buffer("X[0-3]=1");
    SBkfuBoardConfigEntry* raw = nullptr;
    std::uint32_t count = 5;
    // A text of size 0 has no free byte: refused, nothing touched.
    const std::vector<char> before = text;
    EXPECT_EQ(morix::bkfu::parseBoardConfigBuffer(0, text.data(), &raw, &count), 9u);
    EXPECT_EQ(text, before);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(morix::bkfu::parseBoardConfigBuffer(size32(text), nullptr, &raw, &count), 27u);
    EXPECT_EQ(morix::bkfu::parseBoardConfigBuffer(size32(text), text.data(), nullptr, &count), 27u);
    EXPECT_EQ(morix::bkfu::parseBoardConfigBuffer(size32(text), text.data(), &raw, nullptr), 27u);

    // Only comments: no entries, no failure.
    std::vector<char> comments = text_buffer(";one\n  ;two\n");
    ASSERT_EQ(morix::bkfu::parseBoardConfigBuffer(size32(comments), comments.data(), &raw, &count), 0u);
    std::free(raw);
    EXPECT_EQ(count, 0u);

    morix::bkfu::fail_nth_allocation(1);
    EXPECT_EQ(morix::bkfu::parseBoardConfigBuffer(size32(text), text.data(), &raw, &count), 4u);
    morix::bkfu::fail_nth_allocation(0);
}

// --- the simulated host -------------------------------------------------------------------

struct Place {
    std::uint32_t code, start, size;
};
constexpr Place kIscsi{0x65, 0x380000, 0x10000};
constexpr Place kShortIscsi{0x65, 0x380000, 0x800};  // Drusa's: ports 0 and 1 only
constexpr Place kBoard{0x71, 0x390000, 64};

constexpr std::uint16_t kSsdid = 0x0101;  // the adapters' subsystem ID in the description
constexpr std::uint16_t kSsvid = 0x1077;

bktest::json board_adapter(const Family& f) {
    const Place& iscsi = f.device_id == kDrusa.device_id ? kShortIscsi : kIscsi;
    bktest::json regions = bktest::json::array();
    for (const Place& r : {iscsi, kBoard})
        regions.push_back({{"code", r.code}, {"start", r.start}, {"size", r.size}, {"contents", {{"fill", 0xFF}}}});
    return bktest::adapter(f.serial, f.device_id,
                           bktest::json::array({bktest::function(
                               static_cast<int>(f.host_no), 0, 1,
                               bktest::json::array({bktest::phys_port(static_cast<std::uint32_t>(f.host_no))}))}),
                           {{"sub_system_id", kSsdid}, {"flash", {{"regions", regions}}}});
}

bktest::json board_host() {
    return bktest::host(bktest::json::array({board_adapter(kK4x), board_adapter(kWenna), board_adapter(kDrusa)}));
}

void plant16(const Family& f, std::uint32_t address, std::uint16_t word) {
    const Bytes bytes{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)};
    bksim::flash_write(f.serial, address, bytes);
}

// The iSCSI flags words and the K4X FCoE host parameter words the port boot
// tests read.
void plant_boot_words() {
    const std::uint16_t k4x[] = {0x0312, 0x0500, 0x0201, 0x0400};
    for (std::uint32_t p = 0; p < 4; ++p) plant16(kK4x, kIscsi.start + 0x3B0 + 0x400 * p, k4x[p]);
    plant16(kWenna, kIscsi.start + 0x3B0 + 0x400 * 2, 0x0100);
    plant16(kDrusa, kShortIscsi.start + 0x3B0, 0x0000);
    plant16(kDrusa, kShortIscsi.start + 0x3B0 + 0x400, 0x0402);
    // Port 0's NVRAM has every host parameter bit but the FCoE one, the
    // other ports' only that one.
    plant16(kK4x, bksim::flash_region(kK4x.serial, 0x15)->start + 256, 0xFFF7);
    plant16(kK4x, bksim::flash_region(kK4x.serial, 0x17)->start + 256, 0x0008);
}

// In a new process on the virtual clock, with the inventory built over the
// host and the FC binding registered; flash made afresh unless `keep_flash`.
void on_board_host(const std::function<void()>& body, bool keep_flash = false) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
        bktest::use_host(board_host());
        if (!keep_flash) bksim::reset_state();
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        fcBKFUInit();
        body();
    });
}

Bytes board_bytes(const Family& f) { return bksim::flash_read(f.serial, kBoard.start, kBoard.size); }

// --- port boot ------------------------------------------------------------------------------

SBkfuPortBootInfo dirty_record() {
    SBkfuPortBootInfo info;
    std::memset(&info, 0xAB, sizeof info);
    return info;
}

TEST(BkfuPortBoot, FlagsModeAndFcoeFlagPerFamily) {
    on_board_host([] {
        plant_boot_words();
        struct Case {
            const Family* family;
            std::uint32_t port;
            std::uint32_t flags;
            std::uint8_t mode;
            std::uint8_t fcoe;
        };
        const Case cases[] = {
            {&kK4x, 0, 0x0312, 3, 0},  // 0x15 without bit 3
            {&kK4x, 1, 0x0500, 4, 1},  // mode 5 becomes 4; 0x17 with bit 3
            {&kK4x, 2, 0x0201, 2, 1},   {&kK4x, 3, 0x0400, 4, 1},
            {&kK4x, 4, 0xFF00, 4, 1},    // out of range, and still 0x17
            {&kWenna, 2, 0x0100, 1, 0},  // no FCoE flag outside K4X
            {&kWenna, 7, 0xFF00, 4, 0}, {&kDrusa, 0, 0x0000, 0, 0},
            {&kDrusa, 1, 0x0402, 4, 0}, {&kDrusa, 2, 0xFF00, 4, 0},  // the region holds no word for port 2
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.family->serial) + " port " + std::to_string(c.port));
            SBkfuPortBootInfo info = dirty_record();
            ASSERT_EQ(bkfuGetPortBootInfo(port_of(*c.family), c.family->device_id, c.port, &info), 0u);
            EXPECT_EQ(info.ISCSIFlags, c.flags);
            EXPECT_EQ(info.ISCSIMode, c.mode);
            EXPECT_EQ(info.FCoEBootFlag, c.fcoe);
            EXPECT_EQ(Bytes(info.Reserved, info.Reserved + sizeof info.Reserved), Bytes(sizeof info.Reserved, 0));
        }
    });
}

TEST(BkfuPortBoot, RefusedCallsClearTheRecord) {
    on_board_host([] {
        EXPECT_EQ(bkfuGetPortBootInfo(port_of(kK4x), kK4x.device_id, 0, nullptr), 27u);
        SBkfuPortBootInfo info = dirty_record();
        EXPECT_EQ(bkfuGetPortBootInfo(port_of(kK4x), 0x1234, 0, &info), 2u);
        EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(&info), reinterpret_cast<std::uint8_t*>(&info + 1)),
                  Bytes(sizeof info, 0));
        // A registered device of another family.
        gDeviceUpdateFunctions[gDeviceUpdateFunctionCount] = gDeviceUpdateFunctions[0];
        gDeviceUpdateFunctions[gDeviceUpdateFunctionCount++].DeviceID = 0x8001;
        EXPECT_EQ(bkfuGetPortBootInfo(port_of(kK4x), 0x8001, 0, &info), 2u);
    });
}

TEST(BkfuPortBoot, ReadFaults) {
    on_board_host([] {
        plant_boot_words();
        // K4X: the FCoE flag is still read after the iSCSI region failed,
        // and that first failure is the result.
        bksim::inject_region_status(kK4x.serial, 0x65, kCbReadFlash, kDriverBusy);
        SBkfuPortBootInfo info = dirty_record();
        EXPECT_EQ(bkfuGetPortBootInfo(port_of(kK4x), kK4x.device_id, 1, &info), 1u);
        EXPECT_EQ(info.ISCSIFlags, 0u);
        EXPECT_EQ(info.ISCSIMode, 0u);
        EXPECT_EQ(info.FCoEBootFlag, 1);

        // A failing FCoE NVRAM read fails a K4X query whose iSCSI part worked.
        bksim::inject_region_status(kK4x.serial, 0x17, kCbReadFlash, kDriverBusy);
        info = dirty_record();
        EXPECT_EQ(bkfuGetPortBootInfo(port_of(kK4x), kK4x.device_id, 1, &info), 1u);
        EXPECT_EQ(info.ISCSIFlags, 0x0500u);
        EXPECT_EQ(info.FCoEBootFlag, 0);

        // Other families: the failure alone.
        bksim::inject_region_status(kWenna.serial, 0x65, kCbReadFlash, kDriverBusy);
        info = dirty_record();
        EXPECT_EQ(bkfuGetPortBootInfo(port_of(kWenna), kWenna.device_id, 2, &info), 1u);
        EXPECT_EQ(info.ISCSIFlags, 0u);
    });
}

// --- board configuration ------------------------------------------------------------------

// The two checks an update needs for the K4X adapter: 6 bytes.
const std::string kK4xHeader = "SUBVEND_SUBDEV_[0-FFFFFFFFh]=01011077\nDEVICE_ID_[0-FFFFh]=8021\n";
// With a 16-bit field and the checksum at byte 8; the next field at 12.
const std::string kK4xValid = kK4xHeader + "FILL[0-FFFFh]=1\nCHECKSUM[0-FFFFFFFFh]=0\n";

std::uint32_t word_sum(const Bytes& b) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4) sum += brenik::le::load32(b.data() + i);
    return sum;
}

BkfuStatus update_k4x(const std::string& text) {
    std::vector<char> buffer = text_buffer(text);
    return bkfuUpdateBoardConfigData(port_of(kK4x), kK4x.device_id, kSsdid, kSsvid, size32(buffer), buffer.data());
}

BkfuStatus replace_k4x(const std::string& text) {
    std::vector<char> buffer = text_buffer(text);
    return bkfuReplaceBoardConfigData(port_of(kK4x), kK4x.device_id, size32(buffer), buffer.data());
}

TEST(BkfuBoardConfig, UpdateWritesTheFieldsAndTheChecksumOnce) {
    const std::string text = kK4xHeader +
                             "; settings\n"
                             "VLAN_ID[0-65535]=0ABC\n"                // 16 bits at byte 6
                             "MAC_ADDRESS_0[0-FFFFFFFFh]=DEADBEEF\n"  // never written: 8-11
                             "LINK_SPEED[0-FFh]=0x5A\n"               // byte 12
                             "MODE_A[0-3]=6\n"                        // 13 bits 0-1: cut to 2
                             "MODE_B[0-7]=5\n"                        // 13 bits 2-4
                             "MODE_C[0-7h]=6\n"                       // 13 bits 5-7
                             "ENABLE[0-1]=1\n"                        // 14 bit 0
                             "SPARE[0-Fh]=A\n"                        // 14 bits 1-4
                             "MAC_ADDRESS_X[0-7]=0\n"                 // 14 bits 5-7 kept
                             "PAD[0-FFh]=EE\n"                        // 15
                             "CHECKSUM[0-FFFFFFFFh]=12345678\n"       // 16-19
                             "WORD[0-FFFFFFFFh]=CAFEF00D\n";          // 20-23
    on_board_host([&] {
        std::vector<bksim::JournalEntry> writes;
        bksim::start_journal();
        ASSERT_EQ(update_k4x(text), 0u);
        for (const auto& e : bksim::stop_journal())
            if (e.callback_id == kCbWriteFlash) writes.push_back(e);
        EXPECT_EQ(writes.size(), 1u);
    });
    // Read back by a new process.
    on_board_host(
        [] {
            const Bytes b = board_bytes(kK4x);
            Bytes want(kBoard.size, 0xFF);
            const Bytes fields = {0xBC, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x5A, 0xD6, 0xF5, 0xEE};
            std::copy(fields.begin(), fields.end(), want.begin() + 6);
            const Bytes word = {0x0D, 0xF0, 0xFE, 0xCA};
            std::copy(word.begin(), word.end(), want.begin() + 20);
            std::copy(b.begin() + 16, b.begin() + 20, want.begin() + 16);  // the checksum, checked by the sum
            EXPECT_EQ(b, want);
            EXPECT_EQ(word_sum(b), 0u);
        },
        true);
}

TEST(BkfuBoardConfig, ReplaceWritesOnlyWordsWithoutTheAdapterCheck) {
    on_board_host([] {
        // Other adapters' IDs are no matter; specials of any width are
        // passed over.
        ASSERT_EQ(replace_k4x("SUBVEND_SUBDEV_[0-FFFFFFFFh]=11112222\n"
                              "DEVICE_ID_[0-FFFFh]=9999\n"
                              "A[0-FFFFFFFFh]=04030201\n"
                              "MAC_ADDRESS_[0-FFFFh]=1\n"
                              "CHECKSUM[0-FFFFFFFFh]=0\n"),
                  0u);
        const Bytes b = board_bytes(kK4x);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), Bytes(6, 0xFF));
        EXPECT_EQ(Bytes(b.begin() + 6, b.begin() + 10), (Bytes{1, 2, 3, 4}));
        EXPECT_EQ(word_sum(b), 0u);

        const Bytes before = board_bytes(kK4x);
        const auto writes = bktest::journal_calls(kCbWriteFlash, [] {
            EXPECT_EQ(replace_k4x("CHECKSUM[0-FFFFFFFFh]=0\nA[0-FFFFFFFFh]=1\nB[0-FFFFh]=2\n"), 9u);
            EXPECT_EQ(replace_k4x("CHECKSUM[0-FFFFFFFFh]=0\nA[0-3]=1\n"), 9u);
        });
        EXPECT_TRUE(writes.empty());
        EXPECT_EQ(board_bytes(kK4x), before);
    });
}

TEST(BkfuBoardConfig, RefusedTextsWriteNothing) {
    struct Case {
        const char* name;
        std::string text;
        BkfuStatus result;
        bool reads;  // the region is read before the refusal
    };
    std::string to62;  // seven 64-bit specials: the next field at byte 62
    for (int i = 0; i < 7; ++i) to62 += "MAC_ADDRESS_" + std::to_string(i) + "[0-FFFFFFFFFFFFFFFFh]=0\n";
    const Case cases[] = {
        {"device ID of another adapter",
         "SUBVEND_SUBDEV_[0-FFFFFFFFh]=01011077\nDEVICE_ID_[0-FFFFh]=8031\n"
         "CHECKSUM[0-FFFFFFFFh]=0\n",
         5, false},
        {"subsystem of another adapter",
         "SUBVEND_SUBDEV_[0-FFFFFFFFh]=10770101\nDEVICE_ID_[0-FFFFh]=8021\n"
         "CHECKSUM[0-FFFFFFFFh]=0\n",
         5, false},
        {"no device ID", "SUBVEND_SUBDEV_[0-FFFFFFFFh]=01011077\nCHECKSUM[0-FFFFFFFFh]=0\n", 5, false},
        {"malformed line", kK4xValid + "X[0-10h]=1\n", 9, false},
        {"only comments", ";nothing\n", 9, false},
        {"no CHECKSUM", kK4xHeader + "A[0-FFFFh]=1\n", 9, true},
        {"CHECKSUM of 16 bits", "A[0-FFFFh]=1\n" + kK4xHeader + "CHECKSUM[0-FFFFh]=0\n", 9, true},
        {"CHECKSUM at byte 6", kK4xHeader + "CHECKSUM[0-FFFFFFFFh]=0\n", 9, true},
        {"CHECKSUM on the last 2 bytes", kK4xHeader + to62 + "CHECKSUM[0-FFFFFFFFh]=0\n", 9, true},
        {"CHECKSUM past the region", kK4xHeader + "FILL[0-FFFFh]=1\n" + to62 + "CHECKSUM[0-FFFFFFFFh]=0\n", 9, true},
        {"3 bits at bit 6", kK4xValid + "A[0-3Fh]=1\nB[0-7]=1\n", 9, true},
        {"16 bits off the byte", kK4xValid + "A[0-1]=1\nB[0-FFFFh]=1\n", 9, true},
        {"5 bits", kK4xValid + "A[0-1Fh]=1\n", 9, true},
        {"field past the region", kK4xValid + to62 + "W[0-FFFFFFFFh]=1\n", 9, true},
    };
    on_board_host([&] {
        const Bytes before = board_bytes(kK4x);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<bksim::JournalEntry> calls =
                bktest::journal_calls(0, [&] { EXPECT_EQ(update_k4x(c.text), c.result); });
            const auto count = [&](std::uint64_t id) {
                return std::count_if(calls.begin(), calls.end(), [&](const auto& e) { return e.callback_id == id; });
            };
            EXPECT_EQ(count(kCbWriteFlash), 0);
            if (!c.reads)
                EXPECT_TRUE(calls.empty()) << "nothing asked of the adapter";
            else
                EXPECT_GT(count(kCbReadFlash), 0);
            EXPECT_EQ(board_bytes(kK4x), before);
        }
    });
}

TEST(BkfuBoardConfig, RefusedCallsAndRegionFaults) {
    on_board_host([] {
        const std::string& good = kK4xValid;
        std::vector<char> text = text_buffer(good);
        EXPECT_EQ(bkfuUpdateBoardConfigData(nullptr, kK4x.device_id, kSsdid, kSsvid, size32(text), text.data()), 27u);
        EXPECT_EQ(bkfuUpdateBoardConfigData(port_of(kK4x), kK4x.device_id, kSsdid, kSsvid, size32(text), nullptr), 27u);
        EXPECT_EQ(bkfuReplaceBoardConfigData(nullptr, kK4x.device_id, size32(text), text.data()), 27u);
        EXPECT_EQ(bkfuUpdateBoardConfigData(port_of(kK4x), 0x1234, kSsdid, kSsvid, size32(text), text.data()), 2u);
        EXPECT_EQ(bkfuReplaceBoardConfigData(port_of(kK4x), 0x1234, size32(text), text.data()), 2u);
        // A text of size 0: refused, the text untouched.
        text = text_buffer(good);
        const std::vector<char> before_text = text;
        EXPECT_EQ(bkfuUpdateBoardConfigData(port_of(kK4x), kK4x.device_id, kSsdid, kSsvid, 0, text.data()), 9u);
        EXPECT_EQ(bkfuReplaceBoardConfigData(port_of(kK4x), kK4x.device_id, 0, text.data()), 9u);
        EXPECT_EQ(text, before_text);

        morix::bkfu::fail_nth_allocation(1);
        EXPECT_EQ(update_k4x(good), 4u) << "the entries";
        morix::bkfu::fail_nth_allocation(2);
        EXPECT_EQ(update_k4x(good), 4u) << "the region buffer";
        morix::bkfu::fail_nth_allocation(0);

        const Bytes before = board_bytes(kK4x);
        bksim::inject_region_status(kK4x.serial, 0x71, kCbReadFlash, kDriverFailed);
        EXPECT_EQ(update_k4x(good), 1u);
        EXPECT_EQ(board_bytes(kK4x), before);
        bksim::inject_region_status(kK4x.serial, 0x71, kCbWriteFlash, kDriverFailed);
        EXPECT_EQ(update_k4x(good), 1u);
        EXPECT_EQ(board_bytes(kK4x), before);

        // The same text for the Drusa adapter: its own device ID.
        std::vector<char> drusa = text_buffer(
            "SUBVEND_SUBDEV_[0-FFFFFFFFh]=01011077\nDEVICE_ID_[0-FFFFh]=8044\n"
            "FILL[0-FFFFh]=1\nCHECKSUM[0-FFFFFFFFh]=0\n");
        EXPECT_EQ(
            bkfuUpdateBoardConfigData(port_of(kDrusa), kDrusa.device_id, kSsdid, kSsvid, size32(drusa), drusa.data()),
            0u);
        EXPECT_EQ(word_sum(board_bytes(kDrusa)), 0u);
    });
}

}  // namespace
