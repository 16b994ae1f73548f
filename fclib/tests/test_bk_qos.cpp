// Port QoS over the simulated host: SDSetQoS writes the flash QoS record and
// has the driver reload it, SDGetQoS reads what the driver loaded.
#include "bk_test_host.h"

#include "brenik/testing/child.h"
#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using bktest::json;
using brenik::testing::run_in_child;
using Bytes = std::vector<std::uint8_t>;

// Host numbers, not handles: handle() turns one into the handle of an open port, while
// inject_status takes the number itself. The description must yield these five ports, since SetUp
// stops at any other count.
constexpr std::uint32_t kPort = 1;       // 0x2261 function 0: region 0x87
constexpr std::uint32_t kVport = 2;      // virtual port on port 1
constexpr std::uint32_t kFunc2Port = 3;  // 0x2261 function 2: region 0x3C
constexpr std::uint32_t kNoRegion = 4;   // 0x2031 without region 0x87
constexpr std::uint32_t kOutside = 5;    // 0x2532: outside the QoS devices
// Byte offsets into the adapter's flash, as flash_read takes them. The two regions start 0x10000
// apart, so a record of kRegionSize bytes in the first ends at 0x0C8000, short of the second.
constexpr std::uint64_t kRegion87 = 0x0C0000;
constexpr std::uint64_t kRegion3C = 0x0D0000;
constexpr std::uint64_t kRegionSize = 0x8000;

// Q1 carries two PCI functions so that one flash can show which region each of them uses. The
// vendor number 7 comes back later as QoSVendor. The child process of the read-back test calls
// this again, so parent and child describe the same adapters.
json qos_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    return bktest::host(json::array({
        adapter(
            "Q1", 0x2261,
            json::array({function(0x41, 0, 0,
                                  json::array({phys_port(kPort, {{"qos_vendor", 7}}), bktest::virt_port(kVport, 1)})),
                         function(0x41, 0, 2, json::array({phys_port(kFunc2Port)}))})),
        adapter("Q2", 0x2031, json::array({function(0x42, 0, 0, json::array({phys_port(kNoRegion)}))}),
                {{"flash", {{"regions", json::array({{{"code", 0x87}, {"remove", true}}})}}}}),
        adapter("Q3", 0x2532, json::array({function(0x43, 0, 0, json::array({phys_port(kOutside)}))})),
    }));
}

// A QoS record with room for `n` entries.
struct QosConfig {
    // Four header bytes plus 32 for each entry, with room for at least one: n = 5 gives 164 bytes
    // and n = 0 still gives 36, so Entry[0] stays inside the buffer. NumEntries starts as n
    // because SDGetQoS takes it as the room the caller offers.
    explicit QosConfig(std::size_t n) : bytes(4 + 32 * std::max<std::size_t>(n, 1)) {
        get()->NumEntries = static_cast<SD_UINT16>(n);
    }
    // The record is a view onto bytes, so the pointer holds only while the vector lives and is not
    // resized.
    SDM_QOS_CONFIG* get() { return reinterpret_cast<SDM_QOS_CONFIG*>(bytes.data()); }
    SDM_QOS_ENTRY& entry(std::size_t i) { return get()->Entry[i]; }
    Bytes bytes;
};

// Gives each entry values that reveal its position: entry 4 gets Type 5 and Val 0x44, which the
// child process checks. Type and Val are one byte wide and wrap for large n, which matters only to
// a test that compares them.
QosConfig entries(std::size_t n) {
    QosConfig c(n);
    for (std::size_t i = 0; i < n; ++i) {
        c.entry(i).Type = static_cast<std::uint8_t>(1 + i);
        c.entry(i).Val = static_cast<std::uint8_t>(0x40 + i);
        // Not zero, so that a status copied into flash or back to the caller would show up against
        // the expected 0.
        c.entry(i).Status = 0x99;
        const auto w = bktest::wwn_bytes(0x2A, static_cast<std::uint32_t>(i));
        std::copy(w.begin(), w.end(), c.entry(i).WWPN);
    }
    return c;
}

// Adds little-endian 16-bit words modulo 65536; an odd last byte is left out. The bytes 01 80 FF
// 7F give 0x8001 + 0x7FFF = 0x10000, which wraps to 0, the sum the tests expect of a whole record.
std::uint16_t word_sum(const Bytes& b) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) sum = static_cast<std::uint16_t>(sum + (b[i] | (b[i + 1] << 8)));
    return sum;
}

class QosTest : public ::testing::Test {
protected:
    void SetUp() override {
        bksim::clear_injections();
        bksim::reset_state();
        // The description has to be in place before OpenPorts is built, because the ports are
        // opened from it.
        bktest::use_host(qos_host());
        ports_ = std::make_unique<bktest::OpenPorts>();
        ports_->wwpns();  // asked now, so that no journal sees it
        ASSERT_EQ(ports_->size(), 5u);
    }
    void TearDown() override {
        // The ports go first, while the host they were opened on is still the one described.
        ports_.reset();
        bksim::clear_injections();
        bksim::use_default_description();
    }
    int handle(std::uint32_t host_no) const { return ports_->by_host(host_no); }
    static std::vector<bksim::JournalEntry> calls(const std::function<void()>& body) {
        return bktest::journal_calls(0, body);
    }
    std::unique_ptr<bktest::OpenPorts> ports_;
};

TEST_F(QosTest, OneEntryWritesFortyEightBytes) {
    QosConfig one = entries(1);
    ASSERT_EQ(SDSetQoS(handle(kPort), one.get()), SD_ERR_NONE);
    // 48 bytes are a 16-byte header and one 32-byte entry. The entry therefore starts at offset
    // 16, with its value at 18, its type at 19 and its WWPN at 32.
    const Bytes r = bksim::flash_read("Q1", kRegion87, 48);
    EXPECT_EQ(std::memcmp(r.data(), "ZQOS", 4), 0);
    EXPECT_EQ(r[6] | (r[7] << 8), 48);
    EXPECT_EQ(r[10] | (r[11] << 8), 1);
    EXPECT_EQ(r[18], 0x40);  // val
    EXPECT_EQ(r[19], 1);     // type
    EXPECT_TRUE(std::equal(r.begin() + 32, r.begin() + 40, one.entry(0).WWPN));
    EXPECT_EQ(r[20], 0);  // the per-entry status is not stored
    EXPECT_EQ(word_sum(r), 0);
}

TEST_F(QosTest, NoEntriesRewritesTheWholeRegion) {
    // Five entries fill flash up to offset 16 + 5 * 32 = 176, so the zero check below fails if the
    // second write replaces only the header.
    QosConfig five = entries(5);
    ASSERT_EQ(SDSetQoS(handle(kPort), five.get()), SD_ERR_NONE);
    QosConfig none(0);
    ASSERT_EQ(SDSetQoS(handle(kPort), none.get()), SD_ERR_NONE);
    const Bytes r = bksim::flash_read("Q1", kRegion87, kRegionSize);
    EXPECT_EQ(std::memcmp(r.data(), "ZQOS", 4), 0);
    EXPECT_EQ(r[10] | (r[11] << 8), 0);
    EXPECT_EQ(r[6] | (r[7] << 8), static_cast<int>(kRegionSize & 0xFFFF));
    EXPECT_TRUE(std::all_of(r.begin() + 16, r.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(word_sum(r), 0);
    // Room for four, so NumEntries has to change from 4 to 0 for the last check to hold.
    QosConfig read(4);
    EXPECT_EQ(SDGetQoS(handle(kPort), read.get()), SD_ERR_NONE);
    EXPECT_EQ(read.get()->NumEntries, 0);
}

TEST_F(QosTest, WhatIsWrittenIsReadBackAfterTheReload) {
    QosConfig five = entries(5);
    ASSERT_EQ(SDSetQoS(handle(kPort), five.get()), SD_ERR_NONE);
    const auto resets = bksim::reset_log();
    ASSERT_FALSE(resets.empty());
    EXPECT_EQ(resets.back().sub_code, 5u);

    // Too little room is an error that still reports the count needed: NumEntries goes in as 2 and
    // comes back as 5, ready for a second call.
    QosConfig two(2);
    EXPECT_EQ(SDGetQoS(handle(kPort), two.get()), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(two.get()->NumEntries, 5);

    QosConfig got(5);
    // Only the entries are filled. NumEntries must stay 5, or the query would see a different
    // amount of room.
    std::memset(got.get()->Entry, 0xEE, 5 * sizeof(SDM_QOS_ENTRY));
    ASSERT_EQ(SDGetQoS(handle(kPort), got.get()), SD_ERR_NONE);
    EXPECT_EQ(got.get()->NumEntries, 5);
    EXPECT_EQ(got.get()->QoSVendor, 7);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got.entry(i).Type, five.entry(i).Type);
        EXPECT_EQ(got.entry(i).Val, five.entry(i).Val);
        EXPECT_EQ(got.entry(i).Status, 0);
        EXPECT_EQ(std::memcmp(got.entry(i).WWPN, five.entry(i).WWPN, 8), 0);
        EXPECT_EQ(got.entry(i).Reserved2[0], 0xEE);  // reserved bytes are left alone
    }

    // A larger record gets the five entries and leaves the rest.
    QosConfig more(9);
    std::memset(more.get()->Entry, 0xEE, 9 * sizeof(SDM_QOS_ENTRY));
    ASSERT_EQ(SDGetQoS(handle(kPort), more.get()), SD_ERR_NONE);
    EXPECT_EQ(more.get()->NumEntries, 5);
    EXPECT_EQ(more.entry(5).Type, 0xEE);

    // The parent gives up its handles before the child opens its own.
    ports_.reset();
    const auto child = run_in_child([] {
        // The child describes the host and opens ports for itself but writes no record, so the
        // entries it reads are those the parent stored.
        bktest::use_host(qos_host());
        bktest::OpenPorts ports;
        const auto wwpns = ports.wwpns();
        // The index of kPort's WWPN in the list is also its index among the open ports.
        const auto at = std::ranges::find(wwpns, bktest::wwn_bytes(0x21, kPort)) - wwpns.begin();
        QosConfig got(5);
        CHILD_CHECK(SDGetQoS(ports[static_cast<std::size_t>(at)], got.get()) == SD_ERR_NONE);
        CHILD_CHECK(got.get()->NumEntries == 5);
        CHILD_CHECK(got.entry(4).Val == 0x44 && got.entry(4).Type == 5);
        return 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
}

TEST_F(QosTest, TheRegionFollowsThePciFunction) {
    QosConfig one = entries(1);
    ASSERT_EQ(SDSetQoS(handle(kFunc2Port), one.get()), SD_ERR_NONE);
    EXPECT_EQ(std::memcmp(bksim::flash_read("Q1", kRegion3C, 4).data(), "ZQOS", 4), 0);
    // Function 0's region on the same adapter must still lack the signature, which shows that the
    // write went to one region only.
    EXPECT_NE(std::memcmp(bksim::flash_read("Q1", kRegion87, 4).data(), "ZQOS", 4), 0);
}

TEST_F(QosTest, Refusals) {
    QosConfig one = entries(1);
    // A count of zero is refused when reading, although SDSetQoS accepts it and clears the region.
    QosConfig none(0);
    const auto journal = calls([&] {
        EXPECT_EQ(SDGetQoS(handle(kPort), none.get()), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(SDGetQoS(handle(kPort), nullptr), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(SDSetQoS(handle(kPort), nullptr), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(SDGetQoS(handle(kVport), one.get()), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(SDSetQoS(handle(kVport), one.get()), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(SDGetQoS(handle(kOutside), one.get()), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(SDSetQoS(handle(kOutside), one.get()), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(SDGetQoS(handle(kNoRegion), one.get()), SD_ERR_REGION_NOT_FOUND);
        EXPECT_EQ(SDSetQoS(handle(kNoRegion), one.get()), SD_ERR_REGION_NOT_FOUND);
        EXPECT_EQ(SDGetQoS(0x7777, one.get()), SD_ERR_DEVICE_NOT_FOUND);
    });
    EXPECT_TRUE(journal.empty());

    // More entries than the region holds.
    QosConfig big = entries(0x8000 / 32);
    EXPECT_EQ(SDSetQoS(handle(kPort), big.get()), SD_ERR_OPTION_ROM_TOO_BIG);
}

TEST_F(QosTest, FailedWriteOrReloadReturnsItsStatus) {
    QosConfig one = entries(1);
    // Status 2 on callback 27 reaches the caller as SD_ERR_DEVICE_BUSY, but only after the flash
    // write, so a failed SDSetQoS does not mean that flash is unchanged.
    bksim::inject_status(kPort, 27, 2);
    EXPECT_EQ(SDSetQoS(handle(kPort), one.get()), SD_ERR_DEVICE_BUSY);
    // The record is in flash although the driver did not reload it.
    EXPECT_EQ(std::memcmp(bksim::flash_read("Q1", kRegion87, 4).data(), "ZQOS", 4), 0);
    bksim::clear_injections();
    bksim::inject_status(kPort, 22, 2, 100);
    // Only failure is required here, not a particular code.
    EXPECT_NE(SDSetQoS(handle(kPort), one.get()), SD_ERR_NONE);
    bksim::clear_injections();
    bksim::inject_status(kPort, 56, 2);
    QosConfig got(2);
    EXPECT_EQ(SDGetQoS(handle(kPort), got.get()), SD_ERR_DEVICE_BUSY);
    // Unlike the too-small case, a driver failure leaves the caller's count as it was.
    EXPECT_EQ(got.get()->NumEntries, 2);
}

}  // namespace
