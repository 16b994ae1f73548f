// SCSI pass-through and the INQUIRY, READ CAPACITY and REPORT LUNS commands,
// by SCSI address and by remote port WWN, over the simulated host.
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

using bktest::kScsiHost;
using Bytes = std::vector<std::uint8_t>;

// Builds the address for the functions ending in FC. The record starts zeroed, and the LUN goes in
// as a plain number.
DESTINATIONADDRESS by_wwpn(const std::array<std::uint8_t, 8>& wwpn, std::uint16_t lun) {
    DESTINATIONADDRESS d{};
    d.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
    std::memcpy(d.AddressUsing.PortWWN, wwpn.data(), 8);
    d.LunNumber = lun;
    return d;
}
// Builds the address for the functions without FC. The bus is settable only so that tests can show
// that it has no effect.
TARGETINFORMATION by_address(std::uint16_t target, std::uint16_t lun, std::uint16_t bus = 0) {
    TARGETINFORMATION t{};
    t.BusNumber = bus;
    t.TargetID = target;
    t.LUN = lun;
    return t;
}

// Counts by callback number, so journal entries of other kinds do not disturb a test.
std::size_t calls_of(const std::vector<bksim::JournalEntry>& journal, std::uint64_t callback) {
    std::size_t n = 0;
    for (const auto& e : journal) n += e.callback_id == callback ? 1 : 0;
    return n;
}

using Scsi = bktest::ScsiHostTest;

TEST_F(Scsi, InquiryIsTheSameByteForByteInBothForms) {
    auto dest = by_wwpn(bktest::kDiskWwpn, 1);
    auto target = by_address(0, 1, 7);  // the bus number is never sent
    Bytes fc(36, 0), addr(36, 0);
    ASSERT_EQ(SDSendScsiInquiryCmdFC(port(), &dest, fc.data(), 36, nullptr, 0), SD_ERR_NONE);
    ASSERT_EQ(SDSendScsiInquiryCmd(port(), &target, addr.data(), 36, nullptr, 0), SD_ERR_NONE);
    EXPECT_EQ(fc, addr);
    // Standard INQUIRY data keeps the vendor in bytes 8 to 15 and the product in bytes 16 to 31,
    // both padded with spaces, which is why the expected strings end in blanks.
    EXPECT_EQ(std::string(fc.begin() + 8, fc.begin() + 16), "BRENIK  ");
    EXPECT_EQ(std::string(fc.begin() + 16, fc.begin() + 32), "SIMDISK         ");
}

TEST_F(Scsi, ReadCapacityAndReportLunsInBothForms) {
    auto dest = by_wwpn(bktest::kDiskWwpn, 0);
    auto target = by_address(0, 0);
    Bytes fc(8, 0), addr(8, 0);
    ASSERT_EQ(SDSendScsiReadCapacityCmdFC(port(), &dest, fc.data(), 8, nullptr, 0), SD_ERR_NONE);
    ASSERT_EQ(SDSendScsiReadCapacityCmd(port(), &target, addr.data(), 8, nullptr, 0), SD_ERR_NONE);
    // Two big-endian words: the last block address 0x001FFFFF and the block size 0x200. That makes
    // 0x200000 blocks of 512 bytes, or 1 GiB.
    EXPECT_EQ(fc, (Bytes{0x00, 0x1F, 0xFF, 0xFF, 0, 0, 2, 0}));
    EXPECT_EQ(addr, fc);

    Bytes luns_fc(64, 0), luns_addr(64, 0);
    ASSERT_EQ(SDSendScsiReportLunsCmdFC(port(), &dest, luns_fc.data(), 64, nullptr, 0), SD_ERR_NONE);
    ASSERT_EQ(SDSendScsiReportLunsCmd(port(), &target, luns_addr.data(), 64, nullptr, 0), SD_ERR_NONE);
    // The list length counts bytes after the 8-byte header: 0x18 = 24, or three LUNs of 8 bytes
    // each.
    EXPECT_EQ(Bytes(luns_fc.begin(), luns_fc.begin() + 4), (Bytes{0, 0, 0, 0x18}));
    // A small LUN number sits in the second byte of its entry, so LUNs 0, 1 and 2 are found at
    // offsets 9, 17 and 25.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(luns_fc[9 + 8 * k], k);
    EXPECT_EQ(luns_fc, luns_addr);
}

TEST_F(Scsi, OtherCdbsGoThroughAsGiven) {
    // WRITE BUFFER then READ BUFFER, mode 2, on the LUN's buffer.
    auto dest = by_wwpn(bktest::kDiskWwpn, 2);
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
    // Bytes 6 to 8 hold the transfer length, which must agree with the 8 bytes of data passed
    // along.
    std::array<std::uint8_t, 10> write{0x3B, 2, 0, 0, 0, 0, 0, 0, 8, 0};
    ASSERT_EQ(SDSendScsiPassThruFC(port(), &dest, write.data(), 10, const_cast<std::uint8_t*>(data.data()), 8, nullptr,
                                   0, nullptr, 0),
              SD_ERR_NONE);
    std::array<std::uint8_t, 10> read{0x3C, 2, 0, 0, 0, 0, 0, 0, 8, 0};
    Bytes back(8, 0);
    // The data was written by WWPN and is read by address, so it matches only if both forms reach
    // the same LUN.
    auto target = by_address(0, 2);
    ASSERT_EQ(SDSendScsiPassThru(port(), &target, read.data(), 10, nullptr, 0, back.data(), 8, nullptr, 0),
              SD_ERR_NONE);
    EXPECT_EQ(back, data);
    // A command without data by WWPN.
    std::array<std::uint8_t, 6> tur{};
    EXPECT_EQ(SDSendScsiPassThruFC(port(), &dest, tur.data(), 6, nullptr, 0, nullptr, 0, nullptr, 0), SD_ERR_NONE);
}

TEST_F(Scsi, ScriptedAnswersBecomeTheirStatuses) {
    struct Case {
        const char* name;
        bksim::ScsiReply reply;
        SDStatusCode expected;
    };
    const std::vector<Case> cases = {
        {"busy", bksim::scsi_busy(), SD_ERR_DEVICE_BUSY},
        {"reservation conflict", bksim::scsi_reservation_conflict(), SD_ERR_SCSI_RESERVATION_CONFLICT},
        {"check condition", bksim::scsi_check_condition(0x05, 0x24, 0x01), SD_ERR_SCSI_CHECK_CONDITION},
    };
    for (const auto& c : cases) {
        for (const bool fc_form : {true, false}) {
            // Scripted anew for each form, so that both calls meet the same reply.
            bksim::script_scsi(kScsiHost, bktest::kDiskWwpn, 0, 0x12, c.reply);
            Bytes resp(36, 0), sense(32, 0xEE);
            auto dest = by_wwpn(bktest::kDiskWwpn, 0);
            auto target = by_address(0, 0);
            const SDStatusCode st = fc_form ? SDSendScsiInquiryCmdFC(port(), &dest, resp.data(), 36, sense.data(), 32)
                                            : SDSendScsiInquiryCmd(port(), &target, resp.data(), 36, sense.data(), 32);
            EXPECT_EQ(st, c.expected) << c.name << (fc_form ? " by WWPN" : " by address");
            if (c.expected == SD_ERR_SCSI_CHECK_CONDITION) {
                // Fixed-format sense data: the response code is in byte 0, the sense key in byte
                // 2, and the additional code and its qualifier in bytes 12 and 13.
                EXPECT_EQ(sense[0], 0x70) << c.name;
                EXPECT_EQ(sense[2], 0x05);
                EXPECT_EQ(sense[12], 0x24);
                EXPECT_EQ(sense[13], 0x01);
            }
        }
    }
}

TEST_F(Scsi, SenseOfAnotherStatusWithTheCheckBitOnlyInTheAddressForm) {
    for (const bool fc_form : {true, false}) {
        bksim::ScsiReply reply = bksim::scsi_check_condition(0x05, 0x20, 0);
        // 0x22 contains the CHECK CONDITION bit 0x02 but is not equal to it. The address form
        // tests for the bit and copies the sense data; the WWPN form leaves the caller's 0xEE in
        // place.
        reply.scsi_status = 0x22;
        bksim::script_scsi(kScsiHost, bktest::kDiskWwpn, 0, 0x25, reply);
        Bytes resp(8, 0), sense(32, 0xEE);
        auto dest = by_wwpn(bktest::kDiskWwpn, 0);
        auto target = by_address(0, 0);
        std::array<std::uint8_t, 10> cdb{0x25};
        if (fc_form)
            SDSendScsiPassThruFC(port(), &dest, cdb.data(), 10, nullptr, 0, resp.data(), 8, sense.data(), 32);
        else
            SDSendScsiPassThru(port(), &target, cdb.data(), 10, nullptr, 0, resp.data(), 8, sense.data(), 32);
        EXPECT_EQ(sense[0], fc_form ? 0xEE : 0x70) << (fc_form ? "by WWPN" : "by address");
    }
}

TEST_F(Scsi, OverrunAndUnderrunAreSuccessWithTheDataCut) {
    // Both driver statuses count as success, so a caller cannot learn from the return code that
    // the data was cut or fell short.
    for (const std::uint32_t status : {7u, 8u}) {
        bksim::ScsiReply reply;
        reply.driver_status = status;
        reply.data = Bytes(64, 0x5A);
        bksim::script_scsi(kScsiHost, bktest::kDiskWwpn, 0, 0x12, reply);
        // Four bytes longer than the 36 announced to the call. The reply has 64 bytes, so a copy
        // that ignores the limit would change byte 36.
        Bytes resp(40, 0);
        auto dest = by_wwpn(bktest::kDiskWwpn, 0);
        ASSERT_EQ(SDSendScsiInquiryCmdFC(port(), &dest, resp.data(), 36, nullptr, 0), SD_ERR_NONE) << status;
        EXPECT_EQ(resp[35], 0x5A);
        EXPECT_EQ(resp[36], 0) << "past the buffer given";
    }
}

TEST_F(Scsi, UnitAttentionScriptedTwiceThenClears) {
    // The reply is scripted for two commands, so the third call reaches the simulated disk itself
    // and returns 0.
    bksim::script_scsi(kScsiHost, bktest::kDiskWwpn, 1, 0x00, bksim::scsi_check_condition(0x06, 0x29, 0), 2);
    auto dest = by_wwpn(bktest::kDiskWwpn, 1);
    std::array<std::uint8_t, 6> tur{};
    std::vector<SDStatusCode> seen;
    for (int i = 0; i < 3; ++i)
        seen.push_back(SDSendScsiPassThruFC(port(), &dest, tur.data(), 6, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(seen, (std::vector<SDStatusCode>{SD_ERR_SCSI_CHECK_CONDITION, SD_ERR_SCSI_CHECK_CONDITION, 0}));
}

TEST_F(Scsi, BadRequestsAreRefusedWithoutACall) {
    // One byte more than the longest CDB accepted, which is 16.
    std::array<std::uint8_t, 17> cdb{0x12};
    Bytes resp(36), req(36);
    auto dest = by_wwpn(bktest::kDiskWwpn, 0);
    auto target = by_address(0, 0);
    auto node = dest;
    node.AddressType = SD_ADDRESS_TYPE_NODE_WWN;
    bksim::start_journal();
    EXPECT_EQ(SDSendScsiPassThruFC(port(), &dest, cdb.data(), 17, nullptr, 0, resp.data(), 36, nullptr, 0),
              SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDSendScsiPassThru(port(), &target, cdb.data(), 17, nullptr, 0, resp.data(), 36, nullptr, 0),
              SD_ERR_INVALID_PARAMETER);
    // A command may move data in one direction only, so giving both a request and a response
    // buffer is refused in either form.
    EXPECT_EQ(SDSendScsiPassThru(port(), &target, cdb.data(), 6, req.data(), 36, resp.data(), 36, nullptr, 0),
              SD_ERR_INVALID_PARAMETER);
    // The address form needs a data buffer, while the WWPN form accepts a command without one.
    EXPECT_EQ(SDSendScsiPassThru(port(), &target, cdb.data(), 6, nullptr, 0, nullptr, 0, nullptr, 0),
              SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDSendScsiPassThruFC(port(), &dest, cdb.data(), 6, req.data(), 36, resp.data(), 36, nullptr, 0),
              SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDSendScsiInquiryCmdFC(port(), &node, resp.data(), 36, nullptr, 0), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDSendScsiInquiryCmdFC(0x7777, &dest, resp.data(), 36, nullptr, 0), SD_ERR_INVALID_HANDLE);
    // Callback 30 carries the pass-through requests. None may be recorded, since every request
    // above has to be turned down before the driver is asked.
    EXPECT_EQ(calls_of(bksim::stop_journal(), 30), 0u);
    // Exactly 16 bytes go through.
    std::array<std::uint8_t, 16> sixteen{0x9E, 0x10};
    Bytes rc16(32);
    EXPECT_EQ(SDSendScsiPassThruFC(port(), &dest, sixteen.data(), 16, nullptr, 0, rc16.data(), 32, nullptr, 0),
              SD_ERR_NONE);
}

TEST_F(Scsi, AddressFormSendsBusZeroAndReachesTheLunItsWwpnDoes) {
    // Bus 3 is given so that the zero found in the request below cannot simply be the caller's own
    // value.
    auto target = by_address(0, 2, 3);
    Bytes addr(36), fc(36);
    // INQUIRY for page 0x80, the unit serial number, with room for 36 bytes.
    std::array<std::uint8_t, 6> cdb{0x12, 1, 0x80, 0, 36, 0};
    bksim::start_journal();
    ASSERT_EQ(SDSendScsiPassThru(port(), &target, cdb.data(), 6, nullptr, 0, addr.data(), 36, nullptr, 0), SD_ERR_NONE);
    const auto journal = bksim::stop_journal();
    ASSERT_EQ(calls_of(journal, 30), 1u);
    const auto& head = journal.back().head;
    // The bus is a little-endian 16-bit field at offset 12 of the recorded request.
    EXPECT_EQ(head[12] | (head[13] << 8), 0) << "bus";
    auto dest = by_wwpn(bktest::kDiskWwpn, 2);
    ASSERT_EQ(SDSendScsiPassThruFC(port(), &dest, cdb.data(), 6, nullptr, 0, fc.data(), 36, nullptr, 0), SD_ERR_NONE);
    EXPECT_EQ(addr, fc) << "the serial page names the LUN";
}

TEST_F(Scsi, ReportLunsFallbackProbesLunsInBothForms) {
    Bytes fc(64, 0xEE), addr(64, 0xEE);
    auto dest = by_wwpn(bktest::kNoRlcWwpn, 0);
    auto target = by_address(1, 0);
    // The list is filled in even though the call returns an error code: SD_ERR_NOT_FROM_DEVICE
    // tells the caller that the LUNs were found by probing.
    ASSERT_EQ(SDSendScsiReportLunsCmdFC(port(), &dest, fc.data(), 64, nullptr, 0), SD_ERR_NOT_FROM_DEVICE);
    ASSERT_EQ(SDSendScsiReportLunsCmd(port(), &target, addr.data(), 64, nullptr, 0), SD_ERR_NOT_FROM_DEVICE);
    for (const Bytes* list : {&fc, &addr}) {
        // 0x10 = 16 bytes, so two LUNs answered. The entries that follow name LUN 0 and, in byte
        // 17, LUN 5.
        EXPECT_EQ(Bytes(list->begin(), list->begin() + 4), (Bytes{0, 0, 0, 0x10}));
        EXPECT_EQ(Bytes(list->begin() + 8, list->begin() + 24),
                  (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0}));
        // The header and two entries take 24 bytes; what lies beyond keeps the caller's contents.
        EXPECT_EQ((*list)[24], 0xEE);
    }
    // Probing counts up in the caller's own address record and leaves it at the last LUN tried, so
    // the LUN has to be set again before the record is reused.
    EXPECT_EQ(dest.LunNumber, 255);
    EXPECT_EQ(target.LUN, 255);
}

TEST_F(Scsi, ReportLunsFallbackStopsAtNoLogicalUnit) {
    // The first LUN without a unit answers 0x7F; LUN 0 of this target has one.
    Bytes list(64, 0xEE);
    auto dest = by_wwpn(bktest::kNoUnitWwpn, 0);
    bksim::ScsiReply no_unit;
    // A full 36-byte INQUIRY answer whose first byte says that the target has no unit at this LUN.
    no_unit.data = Bytes(36, 0);
    (*no_unit.data)[0] = 0x7F;
    bksim::script_scsi(kScsiHost, bktest::kNoUnitWwpn, 0, 0x12, no_unit);
    ASSERT_EQ(SDSendScsiReportLunsCmdFC(port(), &dest, list.data(), 64, nullptr, 0), SD_ERR_NOT_FROM_DEVICE);
    // The probe ends at the first such answer, so the list is empty and the caller's LUN stays at
    // 0 instead of running up to 255.
    EXPECT_EQ(Bytes(list.begin(), list.begin() + 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(dest.LunNumber, 0);
}

}  // namespace
