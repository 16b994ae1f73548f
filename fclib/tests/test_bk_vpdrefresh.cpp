// The VPD and FRU version refresh that follows a write through the
// boot-image preserving writer, over the simulated host.
#include "bk_flash_host.h"
#include "bk_vpd_walk.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace bktest;

// Status the write call returns when the VPD it has to refresh lacks an end tag.
constexpr std::uint32_t kVpdUpdateFailed = 0x20000106;
constexpr std::uint64_t kTwoWire = 29;

Bytes keyword(const Bytes& vpd, std::string_view name) { return bktest::vpd_keyword(vpd, name); }
using bktest::vpd_sum_through_rv;

// Reads 512 bytes straight from the simulated flash, bypassing the library, so a test sees what
// was stored and not what the driver reports. The result is empty when the board's layout has no
// such region.
Bytes region_bytes(const std::string& serial, std::uint16_t region) {
    const auto place = bksim::flash_region(serial, region);
    if (!place) return {};
    return bksim::flash_read(serial, place->start, 512);
}

using bktest::text_then;

// The image is taken by value because the call needs a mutable pointer; the caller's bytes stay
// untouched.
SDStatusCode write_region(int handle, Bytes image, std::uint32_t region) {
    return SDUpdateOptionRomEx(handle, 1, image.data(), static_cast<SD_UINT32>(image.size()), region);
}

Bytes firmware_8_1_5() { return risc_image(64, 32, 8, 1, 5); }
// The low byte of each version is shown in decimal: 0x0312 becomes 3.18, not 3.12, and 0x0402
// becomes 4.02.
Bytes bios_and_efi() { return concat({rom_image({kX86, 0x0312, 1, false}), rom_image({kEfi, 0x0402, 1, true})}); }

// Differs from a plain board only in its subsystem id, which is what makes the FRU tests expect
// two-wire transfers.
json blade(const std::string& serial, int device_id, int ports) {
    json b = board(serial, device_id, ports);
    b["sub_system_id"] = 0x0175;
    return b;
}

// Keeps journal order, which the status pulse check depends on.
std::vector<bksim::JournalEntry> two_wire(const std::vector<bksim::JournalEntry>& journal) {
    std::vector<bksim::JournalEntry> out;
    for (const auto& e : journal)
        if (e.callback_id == kTwoWire) out.push_back(e);
    return out;
}
// Decodes a little-endian 16-bit field: bytes E0 00 give 0x00E0. A head that is too short throws
// from at() instead of being read past its end.
std::uint16_t head16(const bksim::JournalEntry& e, std::size_t at) {
    return static_cast<std::uint16_t>(e.head.at(at) | (e.head.at(at + 1) << 8));
}

TEST(VpdRefresh, FirmwareVersionLandsInBothFunctionsFlashVpd) {
    use_board(board("V1", 0x2031, 2));
    const OpenPorts ports;
    const Bytes old_own = region_bytes("V1", 0x14);
    ASSERT_EQ(write_region(ports[0], firmware_8_1_5(), 0x01), SD_ERR_NONE);

    const Bytes own = region_bytes("V1", 0x14);
    const Bytes old_v3 = keyword(old_own, "V3");
    ASSERT_EQ(old_v3.size(), 16u);
    Bytes v3 = old_v3;
    // The explicit length of 9 keeps the terminating NUL: eight characters plus one zero. The
    // other 7 bytes of the 16-byte field must keep their old contents.
    std::copy_n(std::string_view(" 8.01.05\0", 9).begin(), 9, v3.begin());
    EXPECT_EQ(keyword(own, "V3"), v3);
    EXPECT_EQ(keyword(own, "V4"), keyword(old_own, "V4")) << "no boot image in a firmware write";
    // Changing V3 alters the byte sum, so a zero here shows that the checksum was recomputed too.
    EXPECT_EQ(vpd_sum_through_rv(own), 0);
    EXPECT_EQ(region_bytes("V1", 0x16), own) << "the other function's copy";
}

TEST(VpdRefresh, BootCodeVersionsAndMissingImages) {
    use_board(board("V2", 0x2031, 2));
    const OpenPorts ports;
    const Bytes old_own = region_bytes("V2", 0x14);
    ASSERT_EQ(write_region(ports[0], bios_and_efi(), 0x07), SD_ERR_NONE);
    const Bytes own = region_bytes("V2", 0x14);
    EXPECT_EQ(keyword(own, "V4"), text_then(" 3.18", 16, 0));
    EXPECT_EQ(keyword(own, "V1"), text_then(" 4.02", 16, 0));
    EXPECT_EQ(keyword(own, "V5"), keyword(old_own, "V5")) << "no FCode image";
    EXPECT_EQ(keyword(own, "V3"), keyword(old_own, "V3"));
    EXPECT_EQ(vpd_sum_through_rv(own), 0);
}

// A VPD that cannot be walked to its end makes the write report failure, and neither function's
// copy may change, not even the intact one.
TEST(VpdRefresh, NoEndTagIsNotWritten) {
    use_board(board("V3", 0x2031, 2));
    const OpenPorts ports;
    Bytes broken(512, 0x20);
    // The 0x90 block is well formed: its length 19 is 3 header bytes plus the 16 spaces of V3. It
    // ends at offset 26, and offset 27 holds 0x20 where the end tag 0x78 could stand.
    const Bytes head{0x82, 2, 0, 'M', 'X', 0x90, 19, 0, 'V', '3', 16};
    std::copy(head.begin(), head.end(), broken.begin());
    const auto own = bksim::flash_region("V3", 0x14);
    ASSERT_TRUE(own);
    bksim::flash_write("V3", own->start, broken);
    const Bytes other_before = region_bytes("V3", 0x16);

    EXPECT_EQ(write_region(ports[0], firmware_8_1_5(), 0x01), kVpdUpdateFailed);
    EXPECT_EQ(region_bytes("V3", 0x14), broken);
    EXPECT_EQ(region_bytes("V3", 0x16), other_before);
}

TEST(VpdRefresh, SingleFunctionAdapter) {
    use_board(board("V4", 0x2031, 1));
    const OpenPorts ports;
    const Bytes other_before = region_bytes("V4", 0x16);
    ASSERT_EQ(write_region(ports[0], firmware_8_1_5(), 0x01), SD_ERR_NONE);
    // Index 0 is the leading space of " 8.01.05", so index 1 is the major version digit.
    EXPECT_EQ(keyword(region_bytes("V4", 0x14), "V3").at(1), '8');
    EXPECT_EQ(region_bytes("V4", 0x16), other_before);
}

// Checks the refresh through the library's own VPD read on each port's handle, not through raw
// flash.
TEST(VpdRefresh, DriverVpdOfBothFunctions) {
    use_board(board("V5", 0x2532, 2));
    const OpenPorts ports;
    ASSERT_EQ(write_region(ports[0], firmware_8_1_5(), 0x01), SD_ERR_NONE);
    for (const int h : {ports[0], ports[1]}) {
        Bytes vpd(512, 0);
        SD_UINT32 size = 512;
        ASSERT_EQ(SDGetVpd(h, 0, vpd.data(), &size), SD_ERR_NONE);
        EXPECT_EQ(keyword(vpd, "V3").at(1), '8');
        EXPECT_EQ(vpd_sum_through_rv(vpd), 0);
    }
}

TEST(VpdRefresh, DualCopyAdapterWritesThePrimaryCopies) {
    // The secondary image set is active: the library reads its VPD from the
    // secondary copy, which the refresh leaves alone.
    const json extra = {
        {"regions", json::array({{{"code", 0x96}, {"contents", {{"image_status", {{"mask", 1}, {"gen_num", 5}}}}}},
                                 {{"code", 0x126},
                                  {"contents", {{"image_status", {{"mask", 1}, {"signature", "0xFACEFAED"}}}}}}})}};
    use_board(board("V6", 0x2281, 2, extra));
    const OpenPorts ports;
    Bytes before(512, 0);
    SD_UINT32 size = 512;
    ASSERT_EQ(SDGetVpd(ports[0], 0, before.data(), &size), SD_ERR_NONE);
    ASSERT_EQ(write_region(ports[0], firmware_8_1_5(), 0x01), SD_ERR_NONE);
    EXPECT_EQ(keyword(region_bytes("V6", 0x14), "V3").at(1), '8');
    EXPECT_EQ(keyword(region_bytes("V6", 0x16), "V3").at(1), '8');
    Bytes after(512, 0);
    // The size is passed by pointer, so it is set again before the second read.
    size = 512;
    ASSERT_EQ(SDGetVpd(ports[0], 0, after.data(), &size), SD_ERR_NONE);
    EXPECT_EQ(after, before);
}

TEST(FruRefresh, FirmwareRecordAndStatusPulse) {
    use_board(blade("B1", 0x2031, 2));
    const OpenPorts ports;
    // Recording starts after the ports are open, so transfers made while opening them are not
    // counted.
    bksim::start_journal();
    ASSERT_EQ(write_region(ports[0], firmware_8_1_5(), 0x01), SD_ERR_NONE);
    const auto calls = two_wire(bksim::stop_journal());

    const Bytes fru = bksim::fru_eeprom("B1");
    const std::string text = "V:8.01.05,D:00000000,A:Y,T:G";
    // The record is fixed at 36 bytes: 28 characters of text, then 8 zeros. Unlike the VPD
    // keyword, its version has no leading space.
    EXPECT_EQ(Bytes(fru.begin() + 0x406, fru.begin() + 0x406 + 36), text_then(text, 36, 0));

    // Status register: read at 0, then written at 1 with bit 4 cleared, then set.
    std::vector<const bksim::JournalEntry*> status;
    // The pointers refer into calls, which must stay alive and unmodified while status is used.
    for (const auto& e : calls)
        if (head16(e, 12) == 0xE0) status.push_back(&e);
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(head16(*status[0], 14), 0u);
    EXPECT_EQ(head16(*status[1], 14), 1u);
    EXPECT_EQ(head16(*status[2], 14), 1u);
    // Clearing and then setting the bit yields a rising edge whatever its earlier level, and
    // leaves it set at the end.
    EXPECT_EQ(status[1]->head.at(20) & 0x10, 0);
    EXPECT_EQ(status[2]->head.at(20) & 0x10, 0x10);
    for (const auto& e : calls) EXPECT_EQ(head16(e, 16), 0x2000u);
    EXPECT_EQ(bksim::fru_status("B1") & 0x10, 0x10);
}

TEST(FruRefresh, BootCodeRecordsWithoutPulse) {
    use_board(blade("B2", 0x2031, 2));
    const OpenPorts ports;
    const Bytes before = bksim::fru_eeprom("B2");
    bksim::start_journal();
    ASSERT_EQ(write_region(ports[0], bios_and_efi(), 0x07), SD_ERR_NONE);
    const auto calls = two_wire(bksim::stop_journal());
    const Bytes fru = bksim::fru_eeprom("B2");
    EXPECT_EQ(Bytes(fru.begin() + 0x472, fru.begin() + 0x472 + 36), text_then("V:3.18,D:00000000,A:Y,T:B", 36, 0));
    EXPECT_EQ(Bytes(fru.begin() + 0x42A, fru.begin() + 0x42A + 36), text_then("V:4.02,D:00000000,A:Y,T:E", 36, 0));
    // Records lie 36 bytes apart, at 0x406, 0x42A, 0x44E and 0x472. The one at 0x44E sits between
    // the two rewritten ones and must survive, as the write carries no image for it.
    EXPECT_EQ(Bytes(fru.begin() + 0x44E, fru.begin() + 0x44E + 36),
              Bytes(before.begin() + 0x44E, before.begin() + 0x44E + 36));
    for (const auto& e : calls) EXPECT_NE(head16(e, 12), 0xE0u) << "no status pulse after boot code";
}

// Same device id, port count and image as the first FRU test but without the blade subsystem id;
// even a two-wire read would fail it.
TEST(FruRefresh, OtherAdaptersMakeNoTransfer) {
    use_board(board("B3", 0x2031, 2));
    const OpenPorts ports;
    bksim::start_journal();
    ASSERT_EQ(write_region(ports[0], firmware_8_1_5(), 0x01), SD_ERR_NONE);
    EXPECT_TRUE(two_wire(bksim::stop_journal()).empty());
}

}  // namespace
