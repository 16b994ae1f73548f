// White-box tests of the NVMe target lists and of the SCSI answers built
// from NVMe Identify pages, and of the LUN decoding of the SCSI path.
#include "bk_nvme.h"
#include "bk_scsi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using Page = std::vector<std::uint8_t>;
// Response buffers are filled with this value beforehand, so a byte that still holds it was not
// written by the code under test.
constexpr std::uint8_t kUntouched = 0xEE;

// Lays out the Identify Controller fields used here: serial at 4 (20 bytes), model at 24 (40
// bytes) and firmware at 64 (8 bytes). Each copy is cut to its field, because a longer model would
// run into the firmware. Unused bytes stay 0 instead of being padded with blanks.
Page controller_page(std::string_view model, std::string_view serial, std::string_view fw = "FW12") {
    Page p(4096, 0);
    std::memcpy(p.data() + 24, model.data(), std::min<std::size_t>(model.size(), 40));
    std::memcpy(p.data() + 4, serial.data(), std::min<std::size_t>(serial.size(), 20));
    std::memcpy(p.data() + 64, fw.data(), std::min<std::size_t>(fw.size(), 8));
    return p;
}

// Fills the Identify Namespace fields: size at 0 and usage at 16, both little-endian, then the
// format count and the format in use. Format entries start at 128, four bytes each, and byte 2 of
// an entry is the block size as a power of two, so 9 means 512 bytes.
Page namespace_page(std::uint64_t nsze, std::uint64_t nuse, std::uint8_t nlbaf, std::uint8_t flbas,
                    const std::vector<std::pair<unsigned, std::uint8_t>>& lbads) {
    Page p(4096, 0);
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<std::uint8_t>(nsze >> (8 * i));
        p[16 + i] = static_cast<std::uint8_t>(nuse >> (8 * i));
    }
    p[25] = nlbaf;
    p[26] = flbas;
    for (const auto& [index, value] : lbads) p[128 + 4 * index + 2] = value;
    return p;
}

// Writes up to 1024 little-endian 32-bit ids, which is all that a 4096-byte page holds. A shorter
// list ends in zeros, and those act as its terminator.
Page id_list(const std::vector<std::uint32_t>& ids) {
    Page p(4096, 0);
    for (std::size_t k = 0; k < ids.size() && k < 1024; ++k)
        for (int b = 0; b < 4; ++b) p[4 * k + b] = static_cast<std::uint8_t>(ids[k] >> (8 * b));
    return p;
}

std::string text(const std::vector<std::uint8_t>& buf, std::size_t from, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(buf.data() + from), n);
}

// ---------------------------------------------------------------------------
// Lists

TEST(NvmeLists, ControllerNumbersSkipEmptySlotsAndStopAtTheCount) {
    // The values stored in the slots are returned, not the slot indexes. Slot 65535 is filled to
    // catch a loop that stops one short or whose 16-bit index wraps.
    std::vector<std::uint16_t> slots(65536, 0);
    slots[1] = 7;
    slots[3] = 9;
    slots[65535] = 11;
    EXPECT_EQ(bk::nvme::controller_numbers(slots, 2), (std::vector<std::uint16_t>{7, 9}));
    EXPECT_EQ(bk::nvme::controller_numbers(slots, 1), (std::vector<std::uint16_t>{7}));
    // A count above what is there walks every slot, the last included.
    EXPECT_EQ(bk::nvme::controller_numbers(slots, 5), (std::vector<std::uint16_t>{7, 9, 11}));
    EXPECT_TRUE(bk::nvme::controller_numbers(slots, 0).empty());
}

TEST(NvmeLists, QueueIdsComeLowestFirstFromTheBitmap) {
    // Bit b of word w stands for queue 64 * w + b. So 0x5 in word 0 gives 0 and 2, bit 0 of word 1
    // gives 64, and the top bit of word 1023 gives 65535, the largest id a 16-bit result can hold.
    std::vector<std::uint64_t> bitmap(1024, 0);
    bitmap[0] = 0x5;
    bitmap[1] = 0x1;
    bitmap[1023] = 0x8000000000000000ull;
    EXPECT_EQ(bk::nvme::queue_ids(bitmap, 3), (std::vector<std::uint16_t>{0, 2, 64}));
    EXPECT_EQ(bk::nvme::queue_ids(bitmap, 2), (std::vector<std::uint16_t>{0, 2}));
    EXPECT_EQ(bk::nvme::queue_ids(bitmap, 100), (std::vector<std::uint16_t>{0, 2, 64, 65535}));
}

TEST(NvmeLists, OnlyNvmeEntriesOfThePortSummaryCount) {
    auto summary = std::make_unique<bk::bk_get_port_summary_data>();
    *summary = {};
    // Bit 0x800 marks an NVMe entry whatever other bits are set: 0x801 counts and 0x0 does not, so
    // targets 5 and 7 remain and 6 is dropped.
    const std::array<std::uint32_t, 3> flags{0x800, 0x0, 0x801};
    for (std::size_t i = 0; i < flags.size(); ++i) {
        bk::EXT_DEVICEDATAENTRY e{};
        e.PortWWN[7] = static_cast<std::uint8_t>(i);
        e.Target = static_cast<std::uint16_t>(5 + i);
        e.DeviceFlags = flags[i];
        std::memcpy(summary->response_buffer + i * sizeof e, &e, sizeof e);
    }
    summary->TotalDevices = 3;
    auto found = bk::nvme::nvme_entries(*summary);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Target, 5);
    EXPECT_EQ(found[1].Target, 7);
    // A count past what the buffer holds reads no further than the buffer.
    summary->TotalDevices = 0xFFFFFFFF;
    // The slots after the third are still zero and so lack the flag, which is why the result stays
    // at two even though the whole buffer is walked.
    EXPECT_EQ(bk::nvme::nvme_entries(*summary).size(), 2u);
}

TEST(NvmeLists, TargetLookupByEveryKeyAndLunList) {
    // Both targets differ only in the last byte of each key, so a lookup that compares fewer bytes
    // would return the first one.
    bk_priv_db pdb;
    for (std::uint8_t n = 1; n <= 2; ++n) {
        bk_nvme_tgt* t = bkfcapi_alloc_nvme_tgt(&pdb);
        ASSERT_NE(t, nullptr);
        t->tgt_no = n;
        t->wwnn[7] = n;
        t->wwpn[7] = static_cast<std::uint8_t>(0x10 + n);
        t->port_id[2] = static_cast<std::uint8_t>(0x20 + n);
    }
    const std::array<std::uint8_t, 8> wwnn{0, 0, 0, 0, 0, 0, 0, 2};
    const std::array<std::uint8_t, 8> wwpn{0, 0, 0, 0, 0, 0, 0, 0x12};
    const std::array<std::uint8_t, 3> pid{0, 0, 0x22};
    const std::uint8_t tgt_no = 2;
    bk_nvme_tgt* second = &pdb.nvme_tgt_list[1];
    EXPECT_EQ(bkfcapi_get_nvme_tgt(&pdb, kNvmeKeyWwnn, wwnn.data()), second);
    EXPECT_EQ(bkfcapi_get_nvme_tgt(&pdb, kNvmeKeyWwpn, wwpn.data()), second);
    EXPECT_EQ(bkfcapi_get_nvme_tgt(&pdb, kNvmeKeyPortId, pid.data()), second);
    EXPECT_EQ(bkfcapi_get_nvme_tgt(&pdb, kNvmeKeyTgtNo, &tgt_no), second);
    // The port name of target 2 is looked up as a node name; a match would mean that the key type
    // is being ignored.
    EXPECT_EQ(bkfcapi_get_nvme_tgt(&pdb, kNvmeKeyWwnn, wwpn.data()), nullptr);

    bkfcapi_nvme_add_lun_in_list(second, 0);
    // LUN 0 is not added to the list, whereas 3 is.
    EXPECT_TRUE(second->lun_list.empty());
    bkfcapi_nvme_add_lun_in_list(second, 3);
    EXPECT_EQ(bkfcapi_is_nvme_lun_present(&pdb, second, 3), 1);
    EXPECT_EQ(bkfcapi_is_nvme_lun_present(&pdb, second, 4), 0);
    // No controller was ever attached to this target, and the answer for that is null.
    EXPECT_EQ(bkfcapi_get_first_nvme_ctrl(&pdb, second), nullptr);
}

// ---------------------------------------------------------------------------
// INQUIRY

TEST(NvmeInquiry, ModelWithASpaceSplitsVendorAndProduct) {
    const Page ctrl = controller_page("ACME SuperFastDrive 9000 Pro", "SN1");
    // 36 bytes is the smallest buffer accepted: vendor at 8, product at 16 and the first four
    // firmware characters at 32.
    std::vector<std::uint8_t> resp(36, kUntouched);
    ASSERT_EQ(bk::nvme::inquiry_standard(ctrl, resp), SD_ERR_NONE);
    EXPECT_EQ(text(resp, 8, 4), "ACME");
    // A vendor shorter than eight bytes is not padded. These bytes, like the first eight of the
    // response, keep whatever the caller put there, so the caller has to prepare them.
    for (int i = 12; i < 16; ++i) EXPECT_EQ(resp[i], kUntouched) << i;
    EXPECT_EQ(text(resp, 16, 16), "SuperFastDrive 9");
    EXPECT_EQ(text(resp, 32, 4), "FW12");
    for (int i = 0; i < 8; ++i) EXPECT_EQ(resp[i], kUntouched) << i;
}

TEST(NvmeInquiry, ModelWithoutASpaceGivesEightVendorBytes) {
    const Page ctrl = controller_page("BRENIKNVMEDRIVEMODEL0123456789", "SN1");
    std::vector<std::uint8_t> resp(36, 0);
    ASSERT_EQ(bk::nvme::inquiry_standard(ctrl, resp), SD_ERR_NONE);
    EXPECT_EQ(text(resp, 8, 8), "BRENIKNV");
    // Without a space the product simply continues at model byte 8, and its 16 characters end at
    // byte 23.
    EXPECT_EQ(text(resp, 16, 16), "MEDRIVEMODEL0123");
}

TEST(NvmeInquiry, ProductPastTheModelFieldIsBlank) {
    // A space at byte 35 of the 40-byte model: four model bytes follow it.
    std::string model(35, 'M');
    model += " ABCD";
    const Page ctrl = controller_page(model, "SN1");
    std::vector<std::uint8_t> resp(36, 0);
    ASSERT_EQ(bk::nvme::inquiry_standard(ctrl, resp), SD_ERR_NONE);
    // The vendor part is 35 characters long but is cut to eight. The product still starts after
    // the space, at byte 36, and only four model bytes are left for it, so twelve blanks follow.
    EXPECT_EQ(text(resp, 8, 8), "MMMMMMMM");
    EXPECT_EQ(text(resp, 16, 16), "ABCD            ");
    // The space search ends at the model's end, not in the firmware field.
    const Page no_space = controller_page(std::string(40, 'X'), "SN1", "A B");
    // The firmware field begins right after the model and its second byte is a space; a search
    // running past byte 40 would split there.
    ASSERT_EQ(bk::nvme::inquiry_standard(no_space, resp), SD_ERR_NONE);
    EXPECT_EQ(text(resp, 8, 8), "XXXXXXXX");
}

TEST(NvmeInquiry, SerialPageLengthFollowsTheSerialText) {
    struct Case {
        std::string_view serial;
        std::uint8_t length;
    };
    // One serial fills its field of 20 bytes and the other ends early at a zero byte, so the
    // length cannot be a constant.
    for (const Case c : {Case{"ABCDEFGHIJKLMNOPQRST", 20}, Case{"S123", 4}}) {
        const Page ctrl = controller_page("M", c.serial);
        std::vector<std::uint8_t> resp(24, kUntouched);
        ASSERT_EQ(bk::nvme::inquiry_serial_page(ctrl, resp), SD_ERR_NONE) << c.serial;
        // Only the page code at byte 1, the length at byte 3 and the text from byte 4 are written;
        // bytes 0 and 2 remain the caller's.
        EXPECT_EQ(resp[0], kUntouched);
        EXPECT_EQ(resp[1], 0x80);
        EXPECT_EQ(resp[2], kUntouched);
        EXPECT_EQ(resp[3], c.length);
        EXPECT_EQ(text(resp, 4, c.length), c.serial);
    }
}

TEST(NvmeInquiry, ShortBuffersAreRefusedUntouched) {
    const Page ctrl = controller_page("ACME Drive", "S123");
    std::vector<std::uint8_t> resp(35, kUntouched);
    EXPECT_EQ(bk::nvme::inquiry_standard(ctrl, resp), SD_ERR_BUFFER_TOO_SMALL);
    std::vector<std::uint8_t> page(7, kUntouched);  // 4 + 4 needed
    EXPECT_EQ(bk::nvme::inquiry_serial_page(ctrl, page), SD_ERR_BUFFER_TOO_SMALL);
    for (auto b : resp) EXPECT_EQ(b, kUntouched);
    for (auto b : page) EXPECT_EQ(b, kUntouched);
    // Four header bytes plus the four of "S123" fit exactly. The needed size follows the serial's
    // real length, not the full field of 20.
    std::vector<std::uint8_t> exact(8, kUntouched);
    EXPECT_EQ(bk::nvme::inquiry_serial_page(ctrl, exact), SD_ERR_NONE);
}

// ---------------------------------------------------------------------------
// READ CAPACITY

struct CapacityCase {
    // Both answers are big-endian and give the last block address followed by a 4-byte block size.
    // The address takes four bytes in rc10 and eight in rc16.
    const char* name;
    Page ns;
    std::array<std::uint8_t, 8> rc10;
    std::array<std::uint8_t, 12> rc16;
};

TEST(NvmeCapacity, SizeAndBlockOfTheFormatInUse) {
    // The address reported is size minus 1, taken from the namespace size and not its usage:
    // 0x1000 blocks give 0x0FFF. When that exceeds 32 bits, rc10 reports 0xFFFFFFFF while rc16
    // gives the true value. At exactly 2^32 blocks, 0xFFFFFFFF is itself the true last address.
    // For index 0x21, the low bits give 1 and bit 5 adds 16, which makes 17.
    const std::vector<CapacityCase> cases = {
        {"512-byte blocks, usage below the size",
         namespace_page(0x1000, 0x10, 0, 0, {{0, 9}}),
         {0, 0, 0x0F, 0xFF, 0, 0, 2, 0},
         {0, 0, 0, 0, 0, 0, 0x0F, 0xFF, 0, 0, 2, 0}},
        {"format 1 of 2 in use",
         namespace_page(0x2000, 0x2000, 1, 1, {{0, 9}, {1, 12}}),
         {0, 0, 0x1F, 0xFF, 0, 0, 0x10, 0},
         {0, 0, 0, 0, 0, 0, 0x1F, 0xFF, 0, 0, 0x10, 0}},
        {"past 2^32 blocks",
         namespace_page(0x100000001ull, 1, 0, 0, {{0, 12}}),
         {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x10, 0},
         {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x10, 0}},
        {"exactly 2^32 blocks",
         namespace_page(0x100000000ull, 1, 0, 0, {{0, 9}}),
         {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0},
         {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0}},
        // With more than 16 formats FLBAS bits 5-6 are index bits 4-5:
        // 0x21 is format 17.
        {"extended format index",
         namespace_page(2, 2, 20, 0x21, {{1, 9}, {17, 13}}),
         {0, 0, 0, 1, 0, 0, 0x20, 0},
         {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0x20, 0}},
        // With 16 formats or fewer the same bits are ignored.
        {"index bits ignored",
         namespace_page(2, 2, 16, 0x21, {{1, 9}, {17, 13}}),
         {0, 0, 0, 1, 0, 0, 2, 0},
         {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0}},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 8> rc10{};
        std::array<std::uint8_t, 12> rc16{};
        ASSERT_EQ(bk::nvme::read_capacity10(c.ns, rc10), SD_ERR_NONE) << c.name;
        ASSERT_EQ(bk::nvme::read_capacity16(c.ns, rc16), SD_ERR_NONE) << c.name;
        EXPECT_EQ(rc10, c.rc10) << c.name;
        EXPECT_EQ(rc16, c.rc16) << c.name;
    }
}

// The response must stay untouched on each failure, so a caller never sees a half-written
// capacity. The short buffers are one byte below the 8 and 12 that are needed.
TEST(NvmeCapacity, UnusableNamespacesAndShortBuffersWriteNothing) {
    struct Case {
        const char* name;
        Page ns;
        std::size_t rc10_size, rc16_size;
        SDStatusCode expected;
    };
    const std::vector<Case> cases = {
        {"size 0", namespace_page(0, 0, 0, 0, {{0, 9}}), 8, 12, 0x20000079},
        {"index above the formats", namespace_page(8, 8, 1, 2, {{2, 9}}), 8, 12, SD_ERR_UNKNOWN},
        {"block size past 2^31", namespace_page(8, 8, 0, 0, {{0, 32}}), 8, 12, SD_ERR_UNKNOWN},
        {"short buffers", namespace_page(8, 8, 0, 0, {{0, 9}}), 7, 11, SD_ERR_BUFFER_TOO_SMALL},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> rc10(c.rc10_size, kUntouched), rc16(c.rc16_size, kUntouched);
        EXPECT_EQ(bk::nvme::read_capacity10(c.ns, rc10), c.expected) << c.name;
        EXPECT_EQ(bk::nvme::read_capacity16(c.ns, rc16), c.expected) << c.name;
        for (auto b : rc10) EXPECT_EQ(b, kUntouched) << c.name;
        for (auto b : rc16) EXPECT_EQ(b, kUntouched) << c.name;
    }
    std::array<std::uint8_t, 8> rc10{};
    // The largest block size accepted: 2^31 is 0x80000000 and still fits the 32-bit field, while
    // an exponent of 32 does not.
    EXPECT_EQ(bk::nvme::read_capacity10(namespace_page(8, 8, 0, 0, {{0, 31}}), rc10), SD_ERR_NONE);
    EXPECT_EQ(rc10[4], 0x80);
}

// ---------------------------------------------------------------------------
// REPORT LUNS

TEST(NvmeReportLuns, IdsBecomeSingleLevelLuns) {
    // Room for exactly four entries: an 8-byte header plus 4 x 8. The fifth id, 0x4000, needs more
    // than 14 bits and is left out, yet the walk goes on to 0x3FFF behind it.
    std::vector<std::uint8_t> resp(40, kUntouched);
    const auto report = bk::nvme::report_luns(id_list({1, 2, 300, 0x4000, 0x3FFF}), resp);
    ASSERT_EQ(report.status, SD_ERR_NONE);
    EXPECT_EQ(report.luns, (std::vector<std::uint32_t>{1, 2, 300, 0x3FFF}));
    // The length field counts the entries only, 4 x 8 = 32 or 0x20, without the header.
    const std::vector<std::uint8_t> head{0, 0, 0, 0x20};
    EXPECT_EQ(std::vector<std::uint8_t>(resp.begin(), resp.begin() + 4), head);
    // Ids below 256 go into the second byte as they are. Larger ones set 0x40 in the first byte
    // and spread over 14 bits: 300 is 0x12C, which gives 0x41 and 0x2C.
    const std::array<std::pair<std::uint8_t, std::uint8_t>, 4> entries{{{0, 1}, {0, 2}, {0x41, 0x2C}, {0x7F, 0xFF}}};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        EXPECT_EQ(resp[8 + 8 * k], entries[k].first) << k;
        EXPECT_EQ(resp[9 + 8 * k], entries[k].second) << k;
        // Only the first two bytes of an entry are written, and header bytes 4 to 7 are skipped as
        // well, so a caller wanting zeros there must clear the buffer first.
        EXPECT_EQ(resp[10 + 8 * k], kUntouched) << k;
    }
    EXPECT_EQ(resp[4], kUntouched);
}

TEST(NvmeReportLuns, SizeCheckCountsListedIdsOnly) {
    // 1, 2, 300 need 32 bytes; an id above 0x3FFF does not add to that.
    std::vector<std::uint8_t> exact(32, 0);
    EXPECT_EQ(bk::nvme::report_luns(id_list({1, 0x10000, 2, 300}), exact).status, SD_ERR_NONE);
    // Three entries of 8 bytes make 0x18; the fourth id was skipped before the size was worked
    // out.
    EXPECT_EQ(exact[3], 0x18);
    std::vector<std::uint8_t> small(24, kUntouched);
    const auto refused = bk::nvme::report_luns(id_list({1, 2, 300}), small);
    EXPECT_EQ(refused.status, SD_ERR_BUFFER_TOO_SMALL);
    // The size is checked before anything is stored, so a refusal returns no ids as well as
    // writing no bytes.
    EXPECT_TRUE(refused.luns.empty());
    for (auto b : small) EXPECT_EQ(b, kUntouched);
}

TEST(NvmeReportLuns, ListEndsAtZeroOrAfterAFullPage) {
    std::vector<std::uint8_t> resp(8 + 8 * 1024, 0);
    // The leading zero ends the list at once, so the 5 behind it is never reported.
    EXPECT_TRUE(bk::nvme::report_luns(id_list({0, 5}), resp).luns.empty());
    // With all 1024 places used there is no zero to stop at, so the walk must end with the page
    // itself.
    std::vector<std::uint32_t> full(1024);
    for (std::uint32_t i = 0; i < full.size(); ++i) full[i] = i + 1;
    EXPECT_EQ(bk::nvme::report_luns(id_list(full), resp).luns.size(), 1024u);
}

// ---------------------------------------------------------------------------
// LUN decoding of the SCSI path

TEST(ScsiLun, FirstLevelByAddressMethod) {
    struct Case {
        std::uint8_t b0, b1;
        std::uint32_t lun;
    };
    // The top two bits of the first byte choose the method. 01 takes the other 14 bits, so 0x41
    // 0x23 is 0x0123; 00 takes the second byte; 10 takes only its low five bits, so 0xFF gives
    // 0x1F; 11 is not supported and gives 0xFFFFFFFF.
    for (const Case c : {Case{0x41, 0x23, 0x0123}, Case{0x80, 0x05, 5}, Case{0x00, 0x12, 0x12},
                         Case{0xC0, 0x00, 0xFFFFFFFF}, Case{0x80, 0xFF, 0x1F}}) {
        // The lower levels hold nonzero values to show that they have no influence on the result.
        const bk::lun_8byte_t lun{{c.b0, c.b1}, {9, 9}, {9, 9}, {9, 9}};
        EXPECT_EQ(bkfcapi_get_lun_addr(&lun), c.lun) << int(c.b0) << " " << int(c.b1);
    }
}

}  // namespace
