// Transceiver transfers, firmware dumps, buffer credits, per-target link
// speed, LUN QoS and the virtual-port entries over the simulated host.
#include "bk_test_host.h"

#include "brenik/testing/child.h"
#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using bktest::json;
using brenik::testing::run_in_child;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kPort = 1;        // 0x2261: every device set; a 2.5-chunk dump in memory
constexpr std::uint32_t kVport = 2;       // virtual port on port 1
constexpr std::uint32_t kFilePort = 3;    // 0x2532: the dump goes to a file; outside the LUN QoS set
constexpr std::uint32_t kNoDumpPort = 4;  // 0x8044: no dump; outside the link-speed set
// Comes to 0x81234 bytes: two full chunks of 0x40000 and a last one of 0x1234, so a complete dump
// takes three driver calls.
constexpr std::uint32_t kDumpSize = 0x40000 * 2 + 0x1234;
// Small enough that a buffer can hold the dump but not the path.
constexpr std::uint32_t kFileDumpSize = 16;
// Built from the same numbers as the wwpn in port_host(), so requests addressed to it find the
// simulated target.
const std::array<std::uint8_t, 8> kTarget = bktest::wwn_bytes(0x50, 0x77);

// Describes three adapters with four ports. The target hangs off both kPort and kFilePort, and
// kNoDumpPort is the one with an EDC chip. It is a function and not a constant because a child
// process calls it to set up the same host again.
json port_host() {
    const json target = {{"wwnn", bktest::wwn(0x51, 0x77)},
                         {"wwpn", bktest::wwn(0x50, 0x77)},
                         {"kind", "scsi_target"},
                         {"port_id", 0x010700}};
    using bktest::adapter;
    using bktest::function;
    return bktest::host(json::array({
        adapter("PT", 0x2261,
                json::array({function(0x41, 0, 0,
                                      json::array({bktest::phys_port(kPort, {{"fw_dump", {{"size", kDumpSize}}},
                                                                             {"remote_ports", json::array({target})}}),
                                                   bktest::virt_port(kVport, 1)}))})),
        adapter("FD", 0x2532,
                json::array({function(
                    0x42, 0, 0,
                    json::array({bktest::phys_port(kFilePort, {{"fw_dump", {{"size", kFileDumpSize}, {"mode", "file"}}},
                                                               {"remote_ports", json::array({target})}})}))})),
        adapter("ND", 0x8044,
                json::array(
                    {function(0x43, 0, 0, json::array({bktest::phys_port(kNoDumpPort, {{"edc", json::object()}})}))})),
    }));
}

class PortTest : public ::testing::Test {
protected:
    // State left by an earlier test is dropped before the new host is installed, and the ports are
    // opened last so that they see that host.
    void SetUp() override {
        bksim::clear_injections();
        bksim::reset_state();
        bktest::use_host(port_host());
        ports_ = std::make_unique<bktest::OpenPorts>();
        ports_->wwpns();  // asked now, so that no journal sees it
        ASSERT_EQ(ports_->size(), 4u);
    }
    // The ports are closed while their host is still described; only then does the default
    // description come back.
    void TearDown() override {
        ports_.reset();
        bksim::clear_injections();
        bksim::use_default_description();
    }
    // Looks the port up by its host number, so tests do not depend on the order in which ports
    // were opened.
    int handle(std::uint32_t host_no) const { return ports_->by_host(host_no); }
    // Runs body and returns the driver calls it made to one callback. An empty result is how the
    // refusal tests show that a request was turned down before it reached the driver.
    static std::vector<bksim::JournalEntry> calls(std::uint64_t callback, const std::function<void()>& body) {
        return bktest::journal_calls(callback, body);
    }
    // Reads a little-endian 16-bit field from the recorded request. The at() calls throw if the
    // record is too short, instead of reading past it.
    static std::uint16_t u16_at(const bksim::JournalEntry& e, std::size_t at) {
        return static_cast<std::uint16_t>(e.head.at(at) | (e.head.at(at + 1) << 8));
    }

    // Held by pointer so that SetUp can open the ports after the host is installed and TearDown
    // can close them before it is replaced.
    std::unique_ptr<bktest::OpenPorts> ports_;
};

// ---------------------------------------------------------------------------
// Transceivers

TEST_F(PortTest, TransceiverReadGoesInSixtyFourByteChunks) {
    // Both pages are read in full first and serve as the reference for the chunked read below.
    SD_SFP_DATA pages{};
    ASSERT_EQ(SDGetSFPData(handle(kPort), 0, &pages, sizeof pages), SD_ERR_NONE);
    EXPECT_EQ(pages.SFPDataA0[0], 3);
    EXPECT_EQ(std::memcmp(&pages.SFPDataA0[20], "BRENIK", 6), 0);
    // The simulated A2 page holds its index XOR 0xA2, so this byte is 0xA7 and cannot be mistaken
    // for A0 data.
    EXPECT_EQ(pages.SFPDataA2[5], 5 ^ 0xA2);

    Bytes buffer(200, 0xEE);
    const auto journal = calls(
        29, [&] { EXPECT_EQ(SDReadSFPData(handle(kPort), 0, 0xA0, buffer.data(), 200, 10, 0, nullptr), SD_ERR_NONE); });
    ASSERT_EQ(journal.size(), 4u);
    // 200 bytes from offset 10 split into three chunks of 64, 192 bytes in all, and a last one of
    // 8 at offset 202.
    const std::pair<int, int> want[] = {{10, 64}, {74, 64}, {138, 64}, {202, 8}};
    for (std::size_t i = 0; i < 4; ++i) {
        // In the recorded request the device address is at byte 12, the offset at 14 and the
        // length at 18.
        EXPECT_EQ(u16_at(journal[i], 12), 0xA0);
        EXPECT_EQ(u16_at(journal[i], 14), want[i].first);
        EXPECT_EQ(u16_at(journal[i], 18), want[i].second);
    }
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), pages.SFPDataA0 + 10));
}

TEST_F(PortTest, TransceiverWriteThenRead) {
    Bytes data(100);
    // The values run from 0x30 to 0x93 without repeating, so a second chunk placed wrongly would
    // show. The 100 bytes travel as 64 and 36.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x30 + i);
    ASSERT_EQ(SDWriteSFPData(handle(kPort), 0, 0xA2, data.data(), 100, 40, 0, nullptr), SD_ERR_NONE);
    Bytes back(100);
    ASSERT_EQ(SDReadSFPData(handle(kPort), 0, 0xA2, back.data(), 100, 40, 0, nullptr), SD_ERR_NONE);
    EXPECT_EQ(back, data);
}

TEST_F(PortTest, TransceiverSizesAndFailures) {
    Bytes buffer(0x10000 + 16, 0xEE);
    // 0x10000 is the first size that no longer fits in 16 bits. Cut to 16 bits, 0x10001 would
    // become a harmless-looking transfer of one byte, so these sizes must be refused before the
    // driver is called.
    for (const SD_UINT32 size : {0x10000u, 0x10001u, 0xFFFFFFFFu}) {
        const auto journal = calls(29, [&] {
            EXPECT_EQ(SDReadSFPData(handle(kPort), 0, 0xA0, buffer.data(), size, 0, 0, nullptr),
                      SD_ERR_INVALID_PARAMETER);
            EXPECT_EQ(SDWriteSFPData(handle(kPort), 0, 0xA0, buffer.data(), size, 0, 0, nullptr),
                      SD_ERR_INVALID_PARAMETER);
        });
        EXPECT_TRUE(journal.empty()) << size;
    }
    // A null buffer and an unknown handle give different statuses, so a caller can tell a bad
    // argument from a port that is gone.
    EXPECT_EQ(SDReadSFPData(handle(kPort), 0, 0xA0, nullptr, 10, 0, 0, nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDReadSFPData(0x7777, 0, 0xA0, buffer.data(), 10, 0, 0, nullptr), SD_ERR_DEVICE_NOT_FOUND);

    // The second chunk runs past the page's end: its failure is returned with
    // the first chunk already in the buffer.
    SD_SFP_DATA pages{};
    ASSERT_EQ(SDGetSFPData(handle(kPort), 0, &pages, sizeof pages), SD_ERR_NONE);
    // The fill is renewed so that the bytes the failed second chunk should have delivered can be
    // recognised as untouched.
    std::ranges::fill(buffer, 0xEE);
    // The first chunk covers bytes 150 to 213 and the second would cover 214 to 277, beyond the
    // page's last byte, 255.
    EXPECT_EQ(SDReadSFPData(handle(kPort), 0, 0xA0, buffer.data(), 128, 150, 0, nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 64, pages.SFPDataA0 + 150));
    EXPECT_EQ(buffer[64], 0xEE);

    // An unknown (device, option) pair is refused by the driver.
    EXPECT_EQ(SDReadSFPData(handle(kPort), 0, 0xB0, buffer.data(), 4, 0, 0, nullptr), SD_ERR_INVALID_PARAMETER);
}

TEST_F(PortTest, BothPagesOrNothing) {
    SD_SFP_DATA pages;
    std::memset(&pages, 0xEE, sizeof pages);
    // Two pages of 256 bytes need 512, so 511 is the largest size that must fail.
    EXPECT_EQ(SDGetSFPData(handle(kPort), 0, &pages, 511), SD_ERR_BUFFER_TOO_SMALL);
    bksim::inject_status(kPort, 29, 2);
    EXPECT_EQ(SDGetSFPData(handle(kPort), 0, &pages, sizeof pages), SD_ERR_DEVICE_BUSY);
    // The first byte of one page and the last byte of the other still hold the fill, so a failed
    // read hands nothing to the caller.
    EXPECT_EQ(pages.SFPDataA0[0], 0xEE);
    EXPECT_EQ(pages.SFPDataA2[255], 0xEE);
}

// ---------------------------------------------------------------------------
// Firmware dump

TEST_F(PortTest, DumpSizeQueryThenTheWholeDump) {
    const Bytes dump = bksim::dump_contents(kPort);
    ASSERT_EQ(dump.size(), kDumpSize);
    Bytes buffer(16, 0xEE);
    // A size of 0 turns the call into a query: it fails as too small but stores the size needed.
    // The buffer pointer is still a real one, because a null buffer is refused.
    SD_UINT32 size = 0;
    EXPECT_EQ(SDGetFwDump(handle(kPort), 0, buffer.data(), &size), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, kDumpSize);

    // The buffer is 64 bytes longer than the size passed in, so a write beyond the announced size
    // would land in the 0xEE tail.
    buffer.assign(size + 64, 0xEE);
    const auto journal =
        calls(31, [&] { EXPECT_EQ(SDGetFwDump(handle(kPort), 0, buffer.data(), &size), SD_ERR_NONE); });
    // Three calls carry 0x40000, 0x40000 and 0x1234 bytes.
    EXPECT_EQ(journal.size(), 3u);
    EXPECT_EQ(size, kDumpSize);
    EXPECT_TRUE(std::equal(dump.begin(), dump.end(), buffer.begin()));
    EXPECT_EQ(buffer[kDumpSize], 0xEE);
}

TEST_F(PortTest, DumpRefusals) {
    Bytes buffer(kDumpSize, 0);
    SD_UINT32 size = kDumpSize;
    // None of these four reaches the dump callback. An unknown handle gives SD_ERR_INVALID_HANDLE
    // here, unlike the transceiver calls, which answer SD_ERR_DEVICE_NOT_FOUND.
    const auto journal = calls(31, [&] {
        EXPECT_EQ(SDGetFwDump(handle(kVport), 0, buffer.data(), &size), SD_ERR_INVALID_REQUEST);
        EXPECT_EQ(SDGetFwDump(handle(kPort), 0, nullptr, &size), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(SDGetFwDump(handle(kPort), 0, buffer.data(), nullptr), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(SDGetFwDump(0x7777, 0, buffer.data(), &size), SD_ERR_INVALID_HANDLE);
    });
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(SDGetFwDump(handle(kNoDumpPort), 0, buffer.data(), &size), SD_ERR_ADAPTER_NOT_READY);
    // The refusals leave the caller's size as it was, so it can be used again for another call.
    EXPECT_EQ(size, kDumpSize);
}

TEST_F(PortTest, DumpWrittenToAFileHandsBackItsPath) {
    Bytes name(300, 0xEE);
    SD_UINT32 size = 300;
    // This status is what tells the caller that the buffer holds the path of a file and not dump
    // bytes.
    ASSERT_EQ(SDGetFwDump(handle(kFilePort), 0, name.data(), &size), SD_ERR_FW_DUMP_FILE);
    EXPECT_EQ(size, 300u);
    // The string is read up to its terminator, so this also relies on the path being terminated
    // within the buffer.
    const std::string path(reinterpret_cast<const char*>(name.data()));
    EXPECT_TRUE(path.ends_with("/var/core/fwdump.gz")) << path;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, bksim::dump_contents(kFilePort));

    // Twenty bytes would hold the 16-byte dump but not the path. The size needed must therefore
    // come from the path, including its terminator, and nothing may be copied.
    Bytes small(20, 0xEE);
    size = 20;
    EXPECT_EQ(SDGetFwDump(handle(kFilePort), 0, small.data(), &size), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, path.size() + 1);
    EXPECT_EQ(small, Bytes(20, 0xEE));

    // The driver's answer is replaced by 300 bytes without a terminator. It must be refused, since
    // treating it as a string would read past its end.
    bksim::override_bytes(kFilePort, 31, "buffer", Bytes(300, 'x'), 1);
    size = 300;
    EXPECT_EQ(SDGetFwDump(handle(kFilePort), 0, name.data(), &size), SD_ERR_UNKNOWN);
}

TEST_F(PortTest, DumpAnswersOutOfBoundsAreRefused) {
    struct Case {
        const char* name;
        const char* field;
        std::uint64_t value;
        int skip;  // correct answers before the broken one
    };
    // Each case breaks one number in the driver's answer: no progress, one byte more than the
    // 0x40000 of a chunk, a dump one byte larger than the caller's buffer, and a success with no
    // dump at all.
    const Case cases[] = {
        {"length 0 before the end", "length", 0, 1},
        {"length above the bytes asked", "length", 0x40001, 0},
        {"dump above the buffer", "complete_length", kDumpSize + 1, 0},
        {"success naming no dump", "complete_length", 0, 0},
    };
    for (const auto& c : cases) {
        bksim::clear_injections();
        // The spare room of a full chunk lies beyond the size the library is told, so a copy that
        // trusted a bad length would hit the 0xEE tail and not unrelated memory.
        Bytes buffer(kDumpSize + 0x40000, 0xEE);
        SD_UINT32 size = kDumpSize;
        if (c.skip == 0) {
            bksim::override_field(kPort, 31, c.field, c.value, 1);
            EXPECT_EQ(SDGetFwDump(handle(kPort), 0, buffer.data(), &size), SD_ERR_UNKNOWN) << c.name;
        } else {
            // The first chunk is answered correctly, then every answer breaks.
            bksim::override_field(kPort, 31, c.field, c.value, -1);
            // The single good answer is set after the permanent bad one and is used first. From
            // the second chunk on the length is 0, which would leave a copy loop without progress
            // if it were accepted.
            bksim::override_field(kPort, 31, "length", 0x40000, 1);
            EXPECT_EQ(SDGetFwDump(handle(kPort), 0, buffer.data(), &size), SD_ERR_UNKNOWN) << c.name;
        }
        // A refused answer must not leak into the caller's size either, not even the larger total
        // of the third case.
        EXPECT_EQ(size, kDumpSize) << c.name;
        EXPECT_TRUE(std::all_of(buffer.begin() + kDumpSize, buffer.end(), [](std::uint8_t b) { return b == 0xEE; }))
            << c.name;
    }
}

// ---------------------------------------------------------------------------
// Buffer credits

TEST_F(PortTest, BufferCreditStates) {
    struct Case {
        std::map<std::string, std::uint64_t> fields;
        BBCRDATA want;
    };
    // In the expected values this fill marks a field that the call must leave alone, which is
    // different from a field it sets to 0.
    constexpr std::uint8_t o = 0xEE;
    // With status 2 the reason is derived from mbx1: 1, 5, 7 and 0x1B give 5, 6, 7 and 8, and 3
    // gives 0. With status 1 the configured value is filled in, and the negotiated one only in the
    // case with state 1. The driver's own reason code 9 is not passed on.
    const Case cases[] = {
        {{{"bbcr.status", 2}, {"bbcr.mbx1", 1}}, {2, 0, o, o, 5, {}}},
        {{{"bbcr.status", 2}, {"bbcr.mbx1", 5}}, {2, 0, o, o, 6, {}}},
        {{{"bbcr.status", 2}, {"bbcr.mbx1", 7}}, {2, 0, o, o, 7, {}}},
        {{{"bbcr.status", 2}, {"bbcr.mbx1", 0x1B}}, {2, 0, o, o, 8, {}}},
        {{{"bbcr.status", 2}, {"bbcr.mbx1", 3}}, {2, 0, o, o, 0, {}}},
        {{{"bbcr.status", 1}, {"bbcr.state", 0}, {"bbcr.configured_bbscn", 12}, {"bbcr.offline_reason_code", 9}},
         {1, 0, 12, o, o, {}}},
        {{{"bbcr.status", 1}, {"bbcr.state", 1}, {"bbcr.configured_bbscn", 12}, {"bbcr.negotiated_bbscn", 10}},
         {1, 1, 12, 10, o, {}}},
    };
    for (const auto& c : cases) {
        bksim::clear_injections();
        for (const auto& [field, value] : c.fields) bksim::override_field(kPort, 59, field, value, 1);
        BBCRDATA got;
        // Filled with the same marker on each round, so a value from an earlier case cannot
        // satisfy a later one.
        std::memset(&got, o, sizeof got);
        ASSERT_EQ(SDGetBBCRData(handle(kPort), 0, &got), SD_ERR_NONE);
        EXPECT_EQ(got.Status, c.want.Status);
        EXPECT_EQ(got.State, c.want.State);
        EXPECT_EQ(got.ConfiguredBBSCN, c.want.ConfiguredBBSCN);
        EXPECT_EQ(got.NegotiatedBBSCN, c.want.NegotiatedBBSCN);
        EXPECT_EQ(got.OfflineReasonCode, c.want.OfflineReasonCode) << c.fields.size();
    }
}

TEST_F(PortTest, BufferCreditRefusals) {
    BBCRDATA got{};
    // A virtual port, a device outside the supported set and a null result are all turned down
    // without asking the driver.
    const auto journal = calls(59, [&] {
        EXPECT_EQ(SDGetBBCRData(handle(kVport), 0, &got), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(SDGetBBCRData(handle(kFilePort), 0, &got), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(SDGetBBCRData(handle(kPort), 0, nullptr), SD_ERR_INVALID_PARAMETER);
    });
    EXPECT_TRUE(journal.empty());
    // Once the request does go out, the driver's busy answer comes back to the caller as busy and
    // not as unsupported.
    bksim::inject_status(kPort, 59, 2);
    EXPECT_EQ(SDGetBBCRData(handle(kPort), 0, &got), SD_ERR_DEVICE_BUSY);
}

// ---------------------------------------------------------------------------
// Per-target link speed

TEST_F(PortTest, LinkSpeedSetSendsTheCodeAndPersists) {
    DESTINATIONADDRESS target = bktest::by_port_wwn(kTarget);
    const auto journal = calls(51, [&] {
        // The speed is a code and not a number of gigabits: 0x32, which is 50, is accepted, while
        // decimal 32 is 0x20 and is refused before the driver sees it. Hence the journal holds one
        // entry.
        EXPECT_EQ(SDSetTargetIDMALinkSpeed(handle(kPort), 0, 1, &target, 0x32), SD_ERR_NONE);
        EXPECT_EQ(SDSetTargetIDMALinkSpeed(handle(kPort), 0, 1, &target, 32), SD_ERR_INVALID_PARAMETER);
    });
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(u16_at(journal[0], 30), 1);   // Mode
    EXPECT_EQ(u16_at(journal[0], 32), 50);  // Speed
    // The target's port WWN travels in bytes 16 to 23 of the request.
    EXPECT_TRUE(std::equal(kTarget.begin(), kTarget.end(), journal[0].head.begin() + 16));

    // A new process sets up the same host and reads the speed back, so the value cannot come from
    // anything kept in the parent's memory.
    const auto child = run_in_child([] {
        bktest::use_host(port_host());
        bktest::OpenPorts ports;
        const auto wwpns = ports.wwpns();
        // Turns the port's own WWN into an index, since the child opens its ports itself and does
        // not use the parent's handles.
        const auto at = std::ranges::find(wwpns, bktest::wwn_bytes(0x21, kPort)) - wwpns.begin();
        DESTINATIONADDRESS t = bktest::by_port_wwn(kTarget);
        SD_UINT32 speed = 0;
        CHILD_CHECK(SDGetTargetIDMALinkSpeed(ports[static_cast<std::size_t>(at)], 0, &t, &speed) == SD_ERR_NONE);
        CHILD_CHECK(speed == 0x32);
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
}

TEST_F(PortTest, LinkSpeedRefusalsAndUnknownCodes) {
    DESTINATIONADDRESS target = bktest::by_port_wwn(kTarget);
    SD_UINT32 speed = 0xABCD;
    // The driver answers once with a code that the library does not know. The call still succeeds
    // but leaves the output alone, so a caller has to preset speed to notice; the next, genuine
    // answer gives 0x10.
    bksim::override_field(kPort, 51, "Speed", 3, 1);
    EXPECT_EQ(SDGetTargetIDMALinkSpeed(handle(kPort), 0, &target, &speed), SD_ERR_NONE);
    EXPECT_EQ(speed, 0xABCDu);
    EXPECT_EQ(SDGetTargetIDMALinkSpeed(handle(kPort), 0, &target, &speed), SD_ERR_NONE);
    EXPECT_EQ(speed, 0x10u);

    // The same eight bytes, labelled as a node name: the address type alone makes the request
    // invalid.
    DESTINATIONADDRESS by_node = bktest::by_port_wwn(kTarget, SD_ADDRESS_TYPE_NODE_WWN);
    DESTINATIONADDRESS unknown = bktest::by_port_wwn(bktest::wwn_bytes(0x50, 0x99));
    const auto journal = calls(51, [&] {
        EXPECT_EQ(SDGetTargetIDMALinkSpeed(handle(kNoDumpPort), 0, &target, &speed), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(SDGetTargetIDMALinkSpeed(handle(kPort), 0, &by_node, &speed), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(SDGetTargetIDMALinkSpeed(handle(kPort), 0, nullptr, &speed), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(SDGetTargetIDMALinkSpeed(handle(kPort), 0, &target, nullptr), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(SDSetTargetIDMALinkSpeed(handle(kPort), 0, 1, nullptr, 0x10), SD_ERR_INVALID_PARAMETER);
    });
    EXPECT_TRUE(journal.empty());
    // This address is well formed but belongs to no remote port, so the answer is a missing device
    // and not a bad parameter.
    EXPECT_EQ(SDGetTargetIDMALinkSpeed(handle(kPort), 0, &unknown, &speed), SD_ERR_DEVICE_NOT_FOUND);
}

// ---------------------------------------------------------------------------
// LUN QoS

TEST_F(PortTest, LunQosSetThenGet) {
    SD_LUN_QOS set{};
    // The WWPN is an input for both calls, as it selects the target; the get below has to fill it
    // in as well.
    std::copy(kTarget.begin(), kTarget.end(), set.WWPN);
    std::memset(set.Reserved, 0x5A, sizeof set.Reserved);
    // Descending values from 255 to 0 make a reversed, shifted or cleared table visible.
    for (int i = 0; i < 256; ++i) set.LunQosData[i] = static_cast<std::uint8_t>(255 - i);
    ASSERT_EQ(SDSetLunQos(handle(kPort), 0, &set), SD_ERR_NONE);

    SD_LUN_QOS got{};
    std::copy(kTarget.begin(), kTarget.end(), got.WWPN);
    // A different fill from the one used in the set call shows that the get leaves the caller's
    // reserved bytes alone and does not return the stored 0x5A.
    std::memset(got.Reserved, 0x77, sizeof got.Reserved);
    ASSERT_EQ(SDGetLunQos(handle(kPort), 0, &got), SD_ERR_NONE);
    EXPECT_EQ(std::memcmp(got.LunQosData, set.LunQosData, 256), 0);
    EXPECT_TRUE(std::equal(kTarget.begin(), kTarget.end(), got.WWPN));
    EXPECT_EQ(got.Reserved[0], 0x77);

    SD_UINT8 enable = 0xEE;
    EXPECT_EQ(SDGetLunQosEnable(handle(kPort), 0, &enable), SD_ERR_NONE);
    EXPECT_EQ(enable, 1);
}

TEST_F(PortTest, LunQosRefusals) {
    SD_LUN_QOS q{};
    std::copy(kTarget.begin(), kTarget.end(), q.WWPN);
    SD_UINT8 enable = 0xEE;
    const auto journal = calls(66, [&] {
        EXPECT_EQ(SDGetLunQosEnable(handle(kFilePort), 0, &enable), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(SDGetLunQosEnable(handle(kPort), 0, nullptr), SD_ERR_INVALID_PARAMETER);
    });
    EXPECT_TRUE(journal.empty());
    // The output was 0xEE before, so the call clears it even when it refuses the port. A caller
    // that ignores the status reads "disabled".
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(SDGetLunQos(handle(kFilePort), 0, &q), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDSetLunQos(handle(kFilePort), 0, &q), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDGetLunQos(handle(kPort), 0, nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetLunQos(0x7777, 0, &q), SD_ERR_DEVICE_NOT_FOUND);
    // Flipping the last byte of the name keeps the request valid but leaves it without a matching
    // target.
    q.WWPN[7] ^= 0xFF;  // no such remote port
    EXPECT_EQ(SDGetLunQos(handle(kPort), 0, &q), SD_ERR_DEVICE_NOT_FOUND);
    bksim::inject_status(kPort, 66, 2);
    // Set back to the marker so that the zero below is shown to come from the busy call and not
    // from the refusal above.
    enable = 0xEE;
    EXPECT_EQ(SDGetLunQosEnable(handle(kPort), 0, &enable), SD_ERR_DEVICE_BUSY);
    EXPECT_EQ(enable, 0);
}

// ---------------------------------------------------------------------------
// Virtual-port entries

TEST_F(PortTest, VirtualPortEntriesAreNotSupported) {
    VPORT_INFO info;
    std::memset(&info, 0xEE, sizeof info);
    SD_UINT8 wwn[8] = {};
    SD_UINT32 id = 0xEEEE;
    // The journal is started without naming a callback, unlike in calls(), because these entries
    // must not reach the driver at all.
    bksim::start_journal();
    EXPECT_EQ(SDCreateVport(handle(kPort), wwn, wwn, 0, &id), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDDeleteVport(handle(kPort), 1), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDVportGetinfo(handle(kPort), 1, &info), SD_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(bksim::stop_journal().empty());
    // The outputs keep their fill, so a caller must not use the id or the info after this status.
    EXPECT_EQ(id, 0xEEEEu);
    EXPECT_EQ(info.free, 0xEEEEEEEEu);
    EXPECT_EQ(info.wwpn[7], 0xEE);
}

// ---------------------------------------------------------------------------
// EDC chip download through the transceiver transfers

class EdcDownload {
public:
    explicit EdcDownload(int handle) : handle_(handle) {}
    // The data is taken by value, which lets callers pass short braced lists. A record longer than
    // 64 bytes is split further down by the transceiver write.
    SDStatusCode write(std::uint16_t addr, std::uint16_t option, Bytes data) {
        return SDWriteSFPData(handle_, 0, 0xA0, data.data(), static_cast<SD_UINT32>(data.size()), addr, option,
                              nullptr);
    }
    // The status goes out through st without being checked, so a test can also use this for reads
    // that are expected to fail.
    Bytes read(std::uint16_t addr, std::uint16_t option, std::size_t n, SDStatusCode& st) {
        Bytes out(n, 0xEE);
        st = SDReadSFPData(handle_, 0, 0xA0, out.data(), static_cast<SD_UINT32>(n), addr, option, nullptr);
        return out;
    }
    // Boot loader, erase, the records, then the 3-byte status.
    Bytes send(const std::vector<Bytes>& records) {
        // The three bytes go out one per transfer to the same address, and their order matters
        // because together they form the entry into the boot loader.
        for (std::uint8_t b : {0xAA, 0x55, 0x12}) EXPECT_EQ(write(0x7F, 0xC001, {b}), SD_ERR_NONE);
        EXPECT_EQ(write(0, 0x8001, {0x03}), SD_ERR_NONE);
        // Records carry their own target address inside, so each is written to address 0.
        for (const auto& r : records) EXPECT_EQ(write(0, 0x8000, r), SD_ERR_NONE);
        SDStatusCode st = 0;
        Bytes status = read(0, 0x8000, 3, st);
        EXPECT_EQ(st, SD_ERR_NONE);
        return status;
    }
    // Expects the read to succeed, so it suits a chip with an application to answer; after a
    // failed download use read() and look at the status.
    Bytes version(std::uint16_t addr) {
        SDStatusCode st = 0;
        Bytes v = read(addr, 0xC000, 2, st);
        EXPECT_EQ(st, SD_ERR_NONE);
        return v;
    }

private:
    int handle_;
};

// Builds a 68-byte record: a type byte, two address bytes, 64 data bytes and a checksum. The
// address is stored in units of 64, so 192 becomes 0 and 3. The checksum adds bytes 1 to 66 modulo
// 256 and leaves out the type byte: address 64 with seed 0 gives 1 + 2208 = 2209, stored as 0xA1.
Bytes edc_record(std::uint16_t address, std::uint8_t seed) {
    Bytes r(68);
    r[0] = 0x06;
    r[1] = static_cast<std::uint8_t>(address >> 14);
    r[2] = static_cast<std::uint8_t>(address >> 6);
    for (std::size_t i = 3; i < 67; ++i) r[i] = static_cast<std::uint8_t>(seed + i);
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < 67; ++i) sum = static_cast<std::uint8_t>(sum + r[i]);
    r[67] = sum;
    return r;
}

TEST_F(PortTest, EdcDownloadGivesTheNewVersions) {
    EdcDownload edc(handle(kNoDumpPort));
    EXPECT_EQ(edc.version(0x37), (Bytes{1, 0}));
    std::vector<Bytes> records;
    // The records are 64 bytes apart, at 0, 64, 128 and 192, and each has its own seed, so their
    // data differs.
    for (std::uint16_t i = 0; i < 4; ++i)
        records.push_back(edc_record(static_cast<std::uint16_t>(i * 64), static_cast<std::uint8_t>(i)));
    const auto journal = calls(29, [&] {
        const Bytes status = edc.send(records);
        EXPECT_EQ(status[0], 0);  // no bad record
        EXPECT_EQ(status[1], 4);
    });
    // Each 68-byte record went as a 64-byte and a 4-byte chunk.
    std::size_t records_chunks = 0;
    // The status read uses option 0x8000 too, so the value at byte 8 is also needed to count
    // writes alone. Four records of two chunks make 8.
    for (const auto& e : journal)
        if (u16_at(e, 16) == 0x8000 && e.head.at(8) == 1) ++records_chunks;
    EXPECT_EQ(records_chunks, 8u);
    // These two commands follow the record transfer, in this order, before the new version is read
    // back.
    EXPECT_EQ(edc.write(0, 0x8001, {0x04}), SD_ERR_NONE);
    EXPECT_EQ(edc.write(0, 0x8001, {0x05}), SD_ERR_NONE);
    EXPECT_EQ(edc.version(0x37), (Bytes{1, 1}));
    EXPECT_EQ(edc.version(0x01), (Bytes{1, 1}));
}

TEST_F(PortTest, EdcCorruptedRecordIsCounted) {
    EdcDownload edc(handle(kNoDumpPort));
    std::vector<Bytes> records = {edc_record(0, 1), edc_record(64, 2)};
    // Byte 30 lies in the data and is changed after the checksum was computed, so the record keeps
    // its length and address and fails on its sum.
    records[1][30] ^= 0x01;  // the checksum no longer matches
    const Bytes status = edc.send(records);
    EXPECT_NE(status[0], 0);
    // Both commands are accepted despite the bad record. Their status therefore says nothing about
    // the image; the first status byte returned by send() does.
    EXPECT_EQ(edc.write(0, 0x8001, {0x04}), SD_ERR_NONE);
    EXPECT_EQ(edc.write(0, 0x8001, {0x05}), SD_ERR_NONE);
    // The erase took the old application; the bad image gives none, so no
    // version answers.
    SDStatusCode st = SD_ERR_NONE;
    edc.read(0x01, 0xC000, 2, st);
    EXPECT_EQ(st, SD_ERR_INVALID_PARAMETER);
}

}  // namespace
