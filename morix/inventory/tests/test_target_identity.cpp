// Identity of targets and LUNs over the simulated host: the LUN name from
// the device identification page, the target serial number, the peripheral
// type texts, the per-array adjustment and the OS device names.
#include "os_name_double.h"
#include "scsi_target_fixture.h"

#include "bksdm/sd_api.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace scsitest;
using bksim::kAlways;
using bksim::ScsiReply;

// This bit sits in TargetAbilityFlags, so it belongs to the target and not to a LUN: once it is
// cleared, no further LUN of that target is asked for page 0x83.
constexpr std::uint32_t kAskIdentification = 1u << 30;
constexpr std::uint8_t kIdentificationPage = 0x83;
constexpr std::uint8_t kSerialPage = 0x80;

// Builds a 64-byte inquiry page in which every byte that is not set explicitly holds the fill. The
// length byte's place depends on the page: 3 is the page length of the serial page, 7 the length
// of the first identifier on page 0x83, after two 4-byte headers. The length is not tied to the
// data, so 255 makes a page that claims more than its 64 bytes hold.
ScsiReply page_reply(std::uint8_t code, std::uint8_t length_at, std::uint8_t length, std::uint8_t fill) {
    ScsiReply r;
    Bytes d(64, fill);
    d[0] = 0;
    d[1] = code;
    d[length_at] = length;
    r.data = std::move(d);
    return r;
}

// Hex of n consecutive byte values, wrapping after 0xFF. hex_of(32, 0x10) runs from 10 to 2f, and
// hex_of(40, 0x10) begins with the same 32 bytes, which is why the cut name can be compared with
// the shorter text.
std::string hex_of(std::size_t n, std::uint8_t first) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>(first + i) & 0xFF);
        text += b;
    }
    return text;
}

// The counterpart of page_reply's fill: the text expected when n filled bytes are copied out of
// such a page.
std::string repeated_hex(std::uint8_t byte, std::size_t n) {
    std::string text;
    char b[3];
    std::snprintf(b, sizeof b, "%02x", byte);
    for (std::size_t i = 0; i < n; ++i) text += b;
    return text;
}

// The OS-name double keeps its answer and its record of queries in globals, so both are emptied
// after each test; otherwise a name set by one test would still be answered in the next.
class TargetIdentity : public ScsiTargetTest {
protected:
    void TearDown() override {
        g_os_name.reset();
        g_os_asked.clear();
        ScsiTargetTest::TearDown();
    }
};

// Unlisted types give the unknown text instead of failing. The 0x80 row shows that the whole low
// byte is compared: masked to its low five bits it would be 0 and read as direct access. -1 has
// the low byte 0xFF and is unknown as well.
TEST(PeripheralTypes, TextsByTypeByte) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0x00, "Direct Access"},
        {0x01, "Sequential Access"},
        {0x08, "Medium Changer"},
        {0x09, "Communications"},
        {0x0A, "**Unknown**"},
        {0x0B, "**Unknown**"},
        {0x0C, "Array Controller"},
        {0x0D, "Enclosure"},
        {0x0E, "S. Direct Access"},
        {0x0F, "Optical Card"},
        {0x10, "**Unknown**"},
        {0x11, "Object Based"},
        {0x12, "**Unknown**"},
        {0x7F, "**Unknown**"},
        {-1, "**Unknown**"},
        {0x80, "**Unknown**"},
        // Only the low byte counts.
        {0x105, "CDROM"},
        {0x111, "Object Based"},
    };
    for (const auto& [type, text] : cases) EXPECT_EQ(GetSCSIPeripheralType(type), text) << type;
}

// The exception needs both a vendor starting with MORR and a product starting with NW740, in upper
// case. MORRIS with NW7400X therefore still matches, while NW74 or MOR followed by blanks does
// not. The device argument may be null here.
TEST(OemParameters, OneArrayIsNotAskedForIdentification) {
    struct Case {
        const char* vendor;
        const char* product;
        bool asked;
    };
    const std::vector<Case> cases = {
        {"MORR    ", "NW740           ", false}, {"MORRIS  ", "NW7400X         ", false},
        {"MORR    ", "NW74            ", true},  {"MOR     ", "NW740           ", true},
        {"morr    ", "NW740           ", true},  {"BRENIK  ", "SIMDISK         ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + "/" + c.product);
        SDMTarget target{};
        // The literals are blank-padded to exactly 8 and 16 characters because memcpy takes the
        // full field width; a shorter literal would be read past its end.
        std::memcpy(target.TargetVendorId, c.vendor, 8);
        std::memcpy(target.TargetProductId, c.product, 16);
        // An unrelated bit is set beforehand to show that the update changes its own bit and keeps
        // the others.
        target.TargetAbilityFlags = 0x1;
        EXPECT_EQ(UpdateTargetWithOEMParameters(nullptr, &target), 0);
        // The offset is set for the excepted array too. 8 is where the identifier starts on page
        // 0x83: 4 bytes of page header and 4 of descriptor header.
        EXPECT_EQ(target.TargetWWULNOffset, 8u);
        EXPECT_EQ((target.TargetAbilityFlags & kAskIdentification) != 0, c.asked);
        EXPECT_EQ(target.TargetAbilityFlags & 0x1, 0x1u);
    }
}

// The function returns 0 in every row, so a failure shows only in the size, the ask bit and the
// log line. first_bytes also decides how many bytes are compared, two hex digits for each.
struct WwulnCase {
    const char* name;
    json lun1;
    std::optional<ScsiReply> script;  // page 0x83 of LUN 1
    bool ask;                         // bit 30 before the call
    std::size_t size;
    std::string first_bytes;  // hex of the name's first bytes
    bool still_ask;
    std::size_t commands;
    std::string line;
};

// A name is kept up to 32 bytes; a longer one is cut and its full length goes into the log. Sense
// 5/0x24/0 means the page is unsupported and clears the ask bit, whereas 5/0x24/1 differs only in
// the qualifier, counts as an ordinary failure and leaves the bit set for later LUNs.
TEST_F(TargetIdentity, IdentificationPageTable) {
    const std::vector<WwulnCase> cases = {
        {"default NAA name", 1, std::nullopt, true, 8, "5000001e6b000001", true, 1, ""},
        {"32 bytes", {{"lun", 1}, {"wwuln", hex_of(32, 0x10)}}, std::nullopt, true, 32, hex_of(32, 0x10), true, 1, ""},
        {"40 bytes: cut to 32",
         {{"lun", 1}, {"wwuln", hex_of(40, 0x10)}},
         std::nullopt,
         true,
         32,
         hex_of(32, 0x10),
         true,
         1,
         "Debug: RetrieveWWULunNumberForLun: Lun (1) WWULN may not be complete, Buffer too small need 40\n"},
        {"length byte 255", 1, page_reply(kIdentificationPage, 7, 255, 0xAB), true, 32, repeated_hex(0xAB, 32), true, 1,
         "Buffer too small need 255\n"},
        {"page not supported", 1, bksim::scsi_check_condition(5, 0x24, 0), true, 0, "", false, 1,
         "Debug: RetrieveWWULunNumberForLun: Lun (1) does not support WWULN via inquiry\n"},
        {"other check condition", 1, bksim::scsi_check_condition(5, 0x24, 1), true, 0, "", true, 1,
         "Debug: RetrieveWWULunNumberForLun: Unable to issue WWULN inquiry command (0x20000040) ("},
        {"another page answered", 1, page_reply(kSerialPage, 7, 8, 0x11), true, 0, "", true, 1,
         "Debug: RetrieveWWULunNumberForLun: Unable to issue WWULN inquiry command (0x0) ("},
        {"not to be asked", 1, std::nullopt, false, 0, "", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(one_port_host(json::array({scsi_target(kTargetWwpn, {0, c.lun1})})));
        // This has to come before the next line: it turns the ask bit on for an ordinary target
        // and would undo the clearing.
        UpdateTargetWithOEMParameters(&device(), &target());
        if (!c.ask) target().TargetAbilityFlags &= ~kAskIdentification;
        // The scripted reply holds for repeated queries too, so the expected count of one command
        // also shows that a failed query is not retried.
        if (c.script) bksim::script_scsi_inquiry(kHost, kTargetWwpn, 1, kIdentificationPage, *c.script, kAlways);
        SDMLun lun{};
        lun.LunID = 1;
        int result = 99;
        const Run r = run([&] { result = RetrieveWWULunNumberForLun(&device(), &target(), &lun); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(lun.LunWWULNSize, c.size);
        std::string first;
        for (std::size_t i = 0; i < c.first_bytes.size() / 2; ++i) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", lun.LunWWULN[i]);
            first += b;
        }
        EXPECT_EQ(first, c.first_bytes);
        EXPECT_EQ((target().TargetAbilityFlags & kAskIdentification) != 0, c.still_ask);
        EXPECT_EQ(r.calls.size(), c.commands);
        if (!r.calls.empty()) {
            EXPECT_TRUE(r.calls[0].is(kInquiry, kIdentificationPage));
            // Byte 4 of the inquiry command is the allocation length. 64 bytes leave 56 after the
            // 8 header bytes, enough for the longest name that is kept.
            EXPECT_EQ(r.calls[0].cdb[4], 64);
        }
        if (!c.line.empty()) {
            EXPECT_TRUE(r.logged(c.line)) << r.log;
        }
    }
}

// Discovery asks page 0x83 until one LUN says the page is not supported, and
// never for the one array that must not be asked.
TEST_F(TargetIdentity, IdentificationQueriesOfOneDiscovery) {
    struct Case {
        const char* name;
        const char* vendor;
        bool refuse_first;
        std::size_t pages;
    };
    const std::vector<Case> cases = {
        {"every LUN", "BRENIK  ", false, 3},
        {"first LUN refuses: no more", "BRENIK  ", true, 1},
        {"the excepted array", "MORR    ", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(one_port_host(json::array({scsi_target(kTargetWwpn, {0, 1, 2})})));
        // Every case gets the excepted product, so the vendor alone decides. Both fields must be
        // written before the update below, which derives the ask bit from them.
        std::memcpy(target().TargetVendorId, c.vendor, 8);
        std::memcpy(target().TargetProductId, "NW740 ARRAY     ", 16);
        UpdateTargetWithOEMParameters(&device(), &target());
        // Only LUN 0 refuses. Its refusal clears the target's bit, so LUNs 1 and 2, which would
        // have answered, are not asked and the count stays at 1.
        if (c.refuse_first)
            bksim::script_scsi_inquiry(kHost, kTargetWwpn, 0, kIdentificationPage,
                                       bksim::scsi_check_condition(5, 0x24, 0), kAlways);
        const Run r = run([&] { RetrieveLunsForTarget(&device(), &target()); });
        EXPECT_EQ(count_of(r.calls, kInquiry, kIdentificationPage), c.pages);
        // A missing identification does not cost a LUN its place: all three are listed in every
        // case.
        EXPECT_EQ(luns().size(), 3u);
    }
}

// length is what the target reports afterwards and can exceed the bytes really copied; serial
// gives the prefix to compare and its size the number of bytes.
struct SerialCase {
    const char* name;
    json lun0;
    std::optional<ScsiReply> script;  // page 0x80 of LUN 0
    bool nvme;
    std::uint32_t length;
    std::string serial;  // the record's first bytes
    std::uint8_t disc_type;
    std::string line;
};

// For 80 characters the reported length is capped at 64, but a 64-byte page has only 60 bytes
// after its 4-byte header, so 60 are copied. Both failures still return 0 and differ only in their
// log line.
TEST_F(TargetIdentity, SerialNumberPageTable) {
    const std::string eighty(80, 'S');
    const std::vector<SerialCase> cases = {
        {"short serial", {{"lun", 0}, {"serial", "ABC"}}, std::nullopt, false, 3, "ABC", 1, ""},
        {"80 characters: 60 copied",
         {{"lun", 0}, {"serial", eighty}},
         std::nullopt,
         false,
         64,
         std::string(60, 'S'),
         1,
         "Debug: Target SerialNumber may not be complete, Buffer too small need 80\n"},
        {"page length 255", 0, page_reply(kSerialPage, 3, 255, 'Z'), false, 64, std::string(60, 'Z'), 1, "need 255\n"},
        {"NVMe target: the controller's serial", 0, std::nullopt, true, 20, "NVSERIAL-0123456789A", 2, ""},
        {"page not supported", 0, bksim::scsi_check_condition(5, 0x24, 0), false, 7, "", 0,
         "Debug: Lun (0) does not support Serial Number via inquiry\n"},
        {"other failure", 0, bksim::scsi_busy(), false, 7, "", 0,
         "Debug: Unable to issue Serial Number inquiry command (0x20000067) ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(one_port_host(json::array({scsi_target(kTargetWwpn, json::array({c.lun0}))})));
        // These marker values make an untouched field visible: after a failed query the length
        // must still be 7 and the type still 0, and 0xEE shows which serial bytes were not
        // written.
        target().DiscTargetProperty.TargetType = 0;
        target().TargetSerialNumberLength = 7;
        std::memset(target().TargetSerialNumber, 0xEE, sizeof target().TargetSerialNumber);
        // Flag 0x800 marks the target as NVMe. The page 0x80 inquiry is still sent, as the single
        // expected call below shows, but the serial then comes from the controller data and the
        // type becomes 2 instead of 1.
        if (c.nvme) {
            target().TargetFlags |= 0x800;
            std::memcpy(target().NvmeTargetInfo.Serial, "NVSERIAL-0123456789A", 20);
        }
        if (c.script) bksim::script_scsi_inquiry(kHost, kTargetWwpn, 0, kSerialPage, *c.script, kAlways);
        SDMLun lun{};
        int result = 99;
        const Run r = run([&] { result = RetrieveSerialNumberForTarget(&device(), &target(), &lun); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(target().TargetSerialNumberOffset, 4u);
        EXPECT_EQ(target().TargetSerialNumberLength, c.length);
        // The length is passed explicitly because the serial field need not hold a terminator: a
        // cut serial is followed directly by the 0xEE fill.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(target().TargetSerialNumber), c.serial.size()), c.serial);
        if (c.length == 64) {
            // Nothing past the page's 60 bytes after its header.
            for (std::size_t i = 60; i < 64; ++i) EXPECT_EQ(target().TargetSerialNumber[i], 0xEE) << i;
        }
        // Unlike the page copy, the NVMe path clears the rest of the field: bytes 20 to 63 turn
        // from 0xEE to 0.
        if (c.nvme) {
            for (std::size_t i = 20; i < 64; ++i) EXPECT_EQ(target().TargetSerialNumber[i], 0) << i;
        }
        EXPECT_EQ(target().DiscTargetProperty.TargetType, c.disc_type);
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_TRUE(r.calls[0].is(kInquiry, kSerialPage));
        if (!c.line.empty()) {
            EXPECT_TRUE(r.logged(c.line)) << r.log;
        }
    }
}

// The OS-name query: a name shorter than 8 characters counts as none, and
// discovery clears what such a query left.
TEST_F(TargetIdentity, OsDeviceNameTable) {
    struct Case {
        const char* name;
        std::optional<std::string> os_name;
        int result;
        std::string kept;  // the LUN records' names after discovery
    };
    // The two names sit on either side of the limit: /dev/sd has 7 characters and is refused with
    // -1, /dev/sdb has 8 and is accepted.
    const std::vector<Case> cases = {
        {"library stub", std::nullopt, -1, ""},
        {"7 characters", "/dev/sd", -1, ""},
        {"8 characters", "/dev/sdb", 0, "/dev/sdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(one_port_host(json::array({scsi_target(kTargetWwpn, {0, 3}, {{"target_id", 6}})})));
        g_os_name = c.os_name;
        // Queries recorded before this point are dropped, so the single entry expected below
        // belongs to the direct call.
        g_os_asked.clear();
        char name[256] = {};
        int result = 99;
        const Run direct = run([&] { result = GetSingleTargetsOSMapping(&device(), &target(), 3, name); });
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(g_os_asked.size(), 1u);
        // The query is addressed by the target id, 6 from the host description, and the LUN number
        // passed in, 3.
        EXPECT_EQ(g_os_asked[0], (std::pair<SD_UINT16, SD_UINT16>{6, 3}));
        EXPECT_TRUE(direct.logged("Debug: GetSingleTargetOSMapping: returned ")) << direct.log;

        // Discovery is run separately because it does its own clean-up: after the 7-character
        // answer the LUN records must hold no name, not the short one. The double gives one answer
        // for both LUNs, so both records are held to the same text.
        run([&] { RetrieveLunsForTarget(&device(), &target()); });
        ASSERT_EQ(luns().size(), 2u);
        for (const SDMLun* lun : luns()) EXPECT_EQ(std::string(lun->LunOSDeviceName), c.kept);
    }
}

}  // namespace
