// NVMe target identity and the SCSI commands answered for NVMe targets from
// Identify data, over the simulated host.
#include "bk_scsi_host.h"

#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs identity, inquiry, capacity, LUN list and unit-ready requests against a simulated NVMe
// target and compares the answers with fixed expectations. Tests address the target by port WWN
// through nvme_lun and call the library on a port supplied by the fixture. Where the number of
// driver calls matters, the requests sit between start_journal and stop_journal, and `of` narrows
// the journal to one callback id. Callback 76 is the one that carries Identify, and callback 30 is
// expected to stay silent for an emulated inquiry.
DESTINATIONADDRESS nvme_lun(std::uint16_t lun) {
    DESTINATIONADDRESS d{};
    d.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
    std::memcpy(d.AddressUsing.PortWWN, bktest::kNvmeWwpn.data(), 8);
    d.LunNumber = lun;
    return d;
}

std::vector<bksim::JournalEntry> of(const std::vector<bksim::JournalEntry>& journal, std::uint64_t callback) {
    std::vector<bksim::JournalEntry> out;
    for (const auto& e : journal)
        if (e.callback_id == callback) out.push_back(e);
    return out;
}

using Nvme = bktest::ScsiHostTest;

TEST_F(Nvme, TargetInfoComesFromTheFirstControllerAndIsCached) {
    auto dest = nvme_lun(0);
    NVMETGTINFO info{};
    bksim::start_journal();
    ASSERT_EQ(SDGetNVMeTargetInfo(port(), &dest, &info), SD_ERR_NONE);
    EXPECT_EQ(info.VendorId, 0x1E6B);
    EXPECT_EQ(info.ControllerNumber, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.Serial)), "NVSN42");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.NQN)), "nqn.2024-01.com.acme:array");
    NVMETGTINFO again{};
    ASSERT_EQ(SDGetNVMeTargetInfo(port(), &dest, &again), SD_ERR_NONE);
    EXPECT_EQ(std::memcmp(&info, &again, sizeof info), 0);
    // The journal was running across both requests, so a single entry for callback 76 shows that
    // the second answer came without asking the controller again.
    EXPECT_EQ(of(bksim::stop_journal(), 76).size(), 1u);
}

TEST_F(Nvme, TargetInfoRefusals) {
    auto dest = nvme_lun(0);
    NVMETGTINFO info{};
    EXPECT_EQ(SDGetNVMeTargetInfo(vport(), &dest, &info), SD_ERR_NOT_SUPPORTED);
    auto node = dest;
    node.AddressType = SD_ADDRESS_TYPE_NODE_WWN;
    EXPECT_EQ(SDGetNVMeTargetInfo(port(), &node, &info), SD_ERR_INVALID_PARAMETER);
    // The address type is valid here and only the WWN differs: it names the disk target, so the
    // refusal depends on what kind of target is found behind the port.
    DESTINATIONADDRESS scsi = dest;
    std::memcpy(scsi.AddressUsing.PortWWN, bktest::kDiskWwpn.data(), 8);
    EXPECT_EQ(SDGetNVMeTargetInfo(port(), &scsi, &info), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetNVMeTargetInfo(port(), nullptr, &info), SD_ERR_INVALID_PARAMETER);
    NVMEHOSTINFO host{};
    EXPECT_EQ(SDGetNVMeHostInfo(vport(), 0, &host), SD_ERR_NOT_SUPPORTED);
    // The same request succeeds on the physical port, which ties the refusal just above to the
    // virtual port and not to the arguments.
    EXPECT_EQ(SDGetNVMeHostInfo(port(), 0, &host), SD_ERR_NONE);
}

TEST_F(Nvme, InquiryIsEmulatedWithIdentifyOnQueueZeroAndNoScsiCall) {
    auto dest = nvme_lun(0);
    Bytes resp(36, 0);
    bksim::start_journal();
    ASSERT_EQ(SDSendScsiInquiryCmdFC(port(), &dest, resp.data(), 36, nullptr, 0), SD_ERR_NONE);
    const auto journal = bksim::stop_journal();
    EXPECT_TRUE(of(journal, 30).empty());
    const auto identify = of(journal, 76);
    ASSERT_EQ(identify.size(), 1u);
    const auto& h = identify[0].head;
    EXPECT_EQ(h[32], 3) << "first controller";
    // The OR of the four bytes is zero only when each of them is zero, so this checks the whole
    // 32-bit queue id at once.
    EXPECT_EQ(h[36] | h[37] | h[38] | h[39], 0) << "queue id 0";
    EXPECT_EQ(std::string(resp.begin() + 8, resp.begin() + 12), "ACME");
    // The product field spans bytes 16 to 31, so the expected text is exactly 16 characters and
    // its trailing space counts. The revision field after it has room for four characters, hence
    // "FW2.".
    EXPECT_EQ(std::string(resp.begin() + 16, resp.begin() + 32), "FlashArray NVMe ");
    EXPECT_EQ(std::string(resp.begin() + 32, resp.begin() + 36), "FW2.");
    // One byte less than the 36 needed. The 0xEE fill makes a partial answer visible, because a
    // refused request must leave the buffer as it was.
    Bytes short_buf(35, 0xEE);
    EXPECT_EQ(SDSendScsiInquiryCmdFC(port(), &dest, short_buf.data(), 35, nullptr, 0), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(short_buf, Bytes(35, 0xEE));
}

TEST_F(Nvme, ReadCapacityUsesTheSizeAndTheFormatInUse) {
    auto ns1 = nvme_lun(1);  // NSZE 0x1000, NUSE 0x10, format 1: 4096-byte blocks
    Bytes rc(8, 0);
    ASSERT_EQ(SDSendScsiReadCapacityCmdFC(port(), &ns1, rc.data(), 8, nullptr, 0), SD_ERR_NONE);
    // The answer holds the last block address, not the count: 0x1000 - 1 = 0x0FFF, followed by the
    // block length 0x1000, both big-endian. Using NUSE instead would give 0x0F.
    EXPECT_EQ(rc, (Bytes{0, 0, 0x0F, 0xFF, 0, 0, 0x10, 0}));
    auto ns2 = nvme_lun(2);  // past 2^32 blocks
    ASSERT_EQ(SDSendScsiReadCapacityCmdFC(port(), &ns2, rc.data(), 8, nullptr, 0), SD_ERR_NONE);
    // The last address does not fit in 32 bits, so the short form reports all ones, which tells
    // the caller to use the 16-byte command. The block length is still real: 0x200 is 512.
    EXPECT_EQ(rc, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0}));
    std::array<std::uint8_t, 16> rc16_cdb{0x9E, 0x10};
    Bytes rc16(12, 0);
    ASSERT_EQ(SDSendScsiPassThruFC(port(), &ns2, rc16_cdb.data(), 16, nullptr, 0, rc16.data(), 12, nullptr, 0),
              SD_ERR_NONE);
    // Eight bytes of last address, 0x17FFFFFFF, then four of block length. The 12-byte buffer ends
    // exactly after these two fields.
    EXPECT_EQ(rc16, (Bytes{0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0}));
}

TEST_F(Nvme, ReportLunsListsFlatIdsAndFeedsTestUnitReady) {
    auto dest = nvme_lun(3);
    std::array<std::uint8_t, 6> tur{};
    // An all-zero CDB is TEST UNIT READY. No LUN list has been fetched yet, so even the existing
    // LUN 3 is unknown at this point.
    EXPECT_EQ(SDSendScsiPassThruFC(port(), &dest, tur.data(), 6, nullptr, 0, nullptr, 0, nullptr, 0), SD_ERR_UNKNOWN);
    Bytes list(64, 0);
    ASSERT_EQ(SDSendScsiReportLunsCmdFC(port(), &dest, list.data(), 64, nullptr, 0), SD_ERR_NONE);
    // Ids 1, 2, 3, 300; 0x4001 is not listed.
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 4), (Bytes{0, 0, 0, 0x20}));
    // Entries are 8 bytes each after an 8-byte header, so the fourth starts at 32. Flat addressing
    // sets 0x40 in the top byte: 300 is 0x12C, which gives 0x41, 0x2C. Such an id has 14 bits, too
    // few for 0x4001.
    EXPECT_EQ(list[8 + 8 * 3], 0x41);
    EXPECT_EQ(list[9 + 8 * 3], 0x2C);
    EXPECT_EQ(list[40], 0);
    EXPECT_EQ(SDSendScsiPassThruFC(port(), &dest, tur.data(), 6, nullptr, 0, nullptr, 0, nullptr, 0), SD_ERR_NONE);
    // Too small a buffer keeps the old list.
    Bytes small(24, 0xEE);
    // The full answer takes 8 + 4 * 8 = 40 bytes. With 24 the request is refused as a whole; the
    // two entries that would fit are not delivered.
    EXPECT_EQ(SDSendScsiReportLunsCmdFC(port(), &dest, small.data(), 24, nullptr, 0), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(small, Bytes(24, 0xEE));
    EXPECT_EQ(SDSendScsiPassThruFC(port(), &dest, tur.data(), 6, nullptr, 0, nullptr, 0, nullptr, 0), SD_ERR_NONE);
    std::array<std::uint8_t, 6> mode_sense{0x1A};
    bksim::start_journal();
    EXPECT_EQ(SDSendScsiPassThruFC(port(), &dest, mode_sense.data(), 6, nullptr, 0, list.data(), 64, nullptr, 0),
              SD_ERR_INVALID_REQUEST);
    // MODE SENSE has no emulation here, and the empty journal shows that it is turned down before
    // anything reaches the driver.
    EXPECT_TRUE(bksim::stop_journal().empty());
}

}  // namespace
