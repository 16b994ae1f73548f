// Discovered ports and targets of a port, and its port database.
#include "bk_test_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using bktest::adapter;
using bktest::function;
using bktest::json;
using bktest::OpenPorts;
using bktest::phys_port;
using Bytes = std::vector<std::uint8_t>;

// The number n goes into both WWNs, so a test can tell from a returned WWN which remote port it
// got. update() overwrites keys already present, so extra could also replace the kind or a WWN.
json remote(const char* kind, std::uint32_t n, json extra) {
    json r = {{"kind", kind}, {"wwnn", bktest::wwn(0x50, n)}, {"wwpn", bktest::wwn(0x51, n)}};
    r.update(extra);
    return r;
}

// Port 1 sees five remote ports: a fabric target, two loop targets reported
// with a loop id only (one of them flagged as a fabric device), an initiator
// and a loop target whose loop id has no AL_PA. Port 2 sees none.
json disc_host() {
    // The tests count on this order: index 0 is remote 1, index 4 is remote 5, and target numbers
    // follow the same order with the initiator left out. A remote added here also changes the
    // totals of 5 expected below.
    const json remotes = json::array({
        remote("scsi_target", 1, {{"port_id", 0x010500}, {"bus", 1}, {"target_id", 4}, {"loop_id", 0x81}}),
        remote("scsi_target", 2, {{"port_id", 0}, {"loop_id", 1}, {"type", 2}, {"control_flags", 0}}),
        remote("nvme_target", 3, {{"port_id", 0}, {"loop_id", 1}, {"type", 0xA}, {"control_flags", 0x8}}),
        remote("initiator", 4, {{"port_id", 0x010800}, {"status", 0x0302}}),
        remote("scsi_target", 5, {{"port_id", 0}, {"loop_id", 127}, {"type", 2}, {"control_flags", 0}}),
    });
    return bktest::host(json::array(
        {adapter("S", 0x2261,
                 json::array({function(0x41, 0, 0, json::array({phys_port(1, {{"remote_ports", remotes}})})),
                              function(0x41, 0, 1, json::array({phys_port(2)}))}))}));
}

class Disc : public ::testing::Test {
protected:
    // Injections left over from an earlier test go first, and the host is put in place before
    // OpenPorts runs, because the ports are opened on the host installed at that moment.
    void SetUp() override {
        bksim::clear_injections();
        bktest::use_host(disc_host());
        ports_ = std::make_unique<OpenPorts>();
        // port() and lonely() need both entries. A fatal failure in SetUp makes gtest skip the
        // test body, so no test runs with fewer.
        ASSERT_EQ(ports_->size(), 2u);
    }
    // This runs after a failed test too, so an injection that was never used up does not reach the
    // next test.
    void TearDown() override {
        ports_.reset();
        bksim::clear_injections();
    }
    int port() const { return (*ports_)[0]; }
    int lonely() const { return (*ports_)[1]; }
    std::unique_ptr<OpenPorts> ports_;
};

// Copies the three address bytes into a vector, so that one comparison covers them and a failure
// prints them. The most significant byte comes first: 0x010500 is {0x01, 0x05, 0x00}.
Bytes id_of(const std::uint8_t* id) { return Bytes(id, id + 3); }

// A nonzero port_id is returned as it is. A zero one is filled in from the loop id, unless control
// flag 0x8 marks a fabric device or the loop id has no AL_PA: loop id 1 at index 1 gives 0xE8 as
// the last byte, while loop id 127 at index 4 leaves the ID zero.
TEST_F(Disc, DiscoveredPortsByIndex) {
    struct Case {
        SD_UINT32 index;
        Bytes port_id;
        std::uint8_t port_type;    // 0xEE: left as the caller had it
        std::uint8_t target_type;  // 0xEE: left
        std::uint8_t state;
        std::uint32_t wwn;
    };
    // The driver's port type is 2 for every remote port but an NVMe target,
    // on the fabric too.
    const Case cases[] = {
        {0, {0x01, 0x05, 0x00}, 2, 1, 0, 1},       {1, {0x00, 0x00, 0xE8}, 2, 1, 0, 2},  // AL_PA of loop id 1
        {2, {0x00, 0x00, 0x00}, 0xEE, 2, 0, 3},                                          // fabric device: no fill-in
        {3, {0x01, 0x08, 0x00}, 2, 0xEE, 0x02, 4}, {4, {0x00, 0x00, 0x00}, 2, 1, 0, 5},  // loop id beyond the table
        {0x10001, {0x00, 0x00, 0xE8}, 2, 1, 0, 2},                                       // only the low 16 bits count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        DISCPORTPROPERTY p;
        // With every byte preset to 0xEE, a field the call skips still reads 0xEE, so the table
        // can tell "not written" from "written as zero".
        std::memset(&p, 0xEE, sizeof p);
        ASSERT_EQ(SDGetDiscPortProperty(port(), 0, c.index, 0, &p), SD_ERR_NONE);
        EXPECT_EQ(id_of(p.PortID), c.port_id);
        EXPECT_EQ(p.PortType, c.port_type);
        EXPECT_EQ(p.TargetType, c.target_type);
        // Only the low byte of the remote port's status arrives here: the initiator's 0x0302 reads
        // back as 0x02.
        EXPECT_EQ(p.PortState, c.state);
        const auto wwpn = bktest::wwn_bytes(0x51, c.wwn);
        const auto wwnn = bktest::wwn_bytes(0x50, c.wwn);
        EXPECT_EQ(std::memcmp(p.PortWWN, wwpn.data(), 8), 0);
        EXPECT_EQ(std::memcmp(p.NodeWWN, wwnn.data(), 8), 0);
        EXPECT_EQ(p.Local, 0xEE);  // never filled
    }
    DISCPORTPROPERTY p{};
    ASSERT_EQ(SDGetDiscPortProperty(port(), 0, 0, 0, &p), SD_ERR_NONE);
    EXPECT_EQ(p.BusNumber, 1);
    EXPECT_EQ(p.TargetID, 4);
    EXPECT_EQ(p.LoopID, 0x81);
}

TEST_F(Disc, DiscoveredPortFailures) {
    DISCPORTPROPERTY p{};
    // Valid indexes are 0 to 4, so 5 is the first one past the end; on the port without remote
    // ports even 0 is past the end.
    EXPECT_EQ(SDGetDiscPortProperty(port(), 0, 5, 0, &p), SD_ERR_DEVICE_NOT_FOUND);
    EXPECT_EQ(SDGetDiscPortProperty(lonely(), 0, 0, 0, &p), SD_ERR_DEVICE_NOT_FOUND);
    // Driver status 7 still counts as success here and its data is used, although SDXlateSDMErr
    // turns 7 into an error code. Status 2 below is reported as an error, and a transport failure
    // becomes SD_ERR_UNKNOWN.
    bksim::override_field(1, 33, "status", 7, 1);
    ASSERT_EQ(SDGetDiscPortProperty(port(), 0, 1, 0, &p), SD_ERR_NONE);
    EXPECT_EQ(id_of(p.PortID), (Bytes{0, 0, 0xE8}));
    bksim::inject_status(1, 33, 2);
    EXPECT_EQ(SDGetDiscPortProperty(port(), 0, 1, 0, &p), SD_ERR_DEVICE_BUSY);
    bksim::inject_transport_failure(1, 33);
    EXPECT_EQ(SDGetDiscPortProperty(port(), 0, 1, 0, &p), SD_ERR_UNKNOWN);
    EXPECT_EQ(SDGetDiscPortProperty(port(), 0, 1, 0, nullptr), SD_ERR_INVALID_PARAMETER);
}

// Number 3 is remote 5, not the initiator that sits at index 3. The NVMe target's own type 0x0A is
// passed on here, whereas SDGetDiscPortProperty leaves PortType unwritten for the same remote
// port.
TEST_F(Disc, DiscoveredTargetsByNumber) {
    struct Case {
        SD_UINT32 number;
        std::uint32_t wwn;
        Bytes port_id;
        std::uint8_t port_type;
        std::uint8_t target_type;
    };
    // Targets only: the initiator has no number. A SCSI target's port type
    // defaults to 2, also on the fabric.
    const Case cases[] = {
        {0, 1, {0x01, 0x05, 0x00}, 2, 1},
        {1, 2, {0x00, 0x00, 0xE8}, 2, 1},
        {2, 3, {0x00, 0x00, 0x00}, 0x0A, 2},
        {3, 5, {0x00, 0x00, 0x00}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        DISCTARGETPROPERTY t;
        std::memset(&t, 0xEE, sizeof t);
        ASSERT_EQ(SDGetDiscTargetProperty(port(), 0, c.number, 0, &t), SD_ERR_NONE);
        const auto wwpn = bktest::wwn_bytes(0x51, c.wwn);
        EXPECT_EQ(std::memcmp(t.PortWWN, wwpn.data(), 8), 0);
        EXPECT_EQ(id_of(t.PortID), c.port_id);
        EXPECT_EQ(t.PortType, c.port_type);
        EXPECT_EQ(t.TargetType, c.target_type);
        EXPECT_EQ(t.Local, 0xEE);
    }
    DISCTARGETPROPERTY t{};
    // Four targets take the numbers 0 to 3, so 4 fails although the port has five remote ports.
    EXPECT_EQ(SDGetDiscTargetProperty(port(), 0, 4, 0, &t), SD_ERR_DEVICE_NOT_FOUND);
    EXPECT_EQ(SDGetDiscTargetProperty(lonely(), 0, 0, 0, &t), SD_ERR_DEVICE_NOT_FOUND);
}

// The two lowest bits of the state decide, and only the value 1 means no target: 0x105 & 3 is 1
// and fails, 0x106 & 3 is 2 and succeeds. PortState then gets the low byte of the whole state,
// 0x06 in that case.
TEST_F(Disc, TargetStateLowBitsOneMeanNoSuchTarget) {
    struct Case {
        std::uint64_t state;
        SDStatusCode expected;
    };
    const Case cases[] = {{0x0, SD_ERR_NONE}, {0x1, SD_ERR_DEVICE_NOT_FOUND},   {0x2, SD_ERR_NONE},
                          {0x3, SD_ERR_NONE}, {0x105, SD_ERR_DEVICE_NOT_FOUND}, {0x106, SD_ERR_NONE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        bksim::override_field(1, 34, "disc_target.status", c.state, 1);
        DISCTARGETPROPERTY t{};
        EXPECT_EQ(SDGetDiscTargetProperty(port(), 0, 0, 0, &t), c.expected);
        if (c.expected == SD_ERR_NONE) {
            EXPECT_EQ(t.PortState, static_cast<std::uint8_t>(c.state & 0xff));
        }
    }
}

TEST_F(Disc, TargetShortTransferSucceedsOtherStatusesFail) {
    // Status 8 is let through here, as 7 is for discovered ports, and the AL_PA is still filled in
    // from the loop id. Status 6 below is reported as an error.
    bksim::override_field(1, 34, "status", 8, 1);
    DISCTARGETPROPERTY t{};
    ASSERT_EQ(SDGetDiscTargetProperty(port(), 0, 1, 0, &t), SD_ERR_NONE);
    EXPECT_EQ(id_of(t.PortID), (Bytes{0, 0, 0xE8}));
    bksim::inject_status(1, 34, 6);
    EXPECT_EQ(SDGetDiscTargetProperty(port(), 0, 1, 0, &t), SD_ERR_INVALID_PARAMETER);
}

// A caller buffer for `entries` entries (header included), every byte 0x5A.
std::vector<std::uint8_t> device_info_buffer(std::size_t bytes) { return std::vector<std::uint8_t>(bytes, 0x5A); }

// Entries start after the two 32-bit counts, at byte 8, and take 292 bytes each, so entry 1 is at
// byte 300. memcpy makes a copy without any demand on alignment. The buffer must hold i + 1 whole
// entries; that is not checked here.
DEVICEINFOENTRY entry_at(const std::vector<std::uint8_t>& buffer, std::size_t i) {
    DEVICEINFOENTRY e;
    std::memcpy(&e, buffer.data() + 8 + i * sizeof e, sizeof e);
    return e;
}

// This is a view of the vector's own bytes, so what the library writes through it shows up in
// buffer. It is valid only as long as the vector lives and is not resized.
DEVICEINFO* as_info(std::vector<std::uint8_t>& buffer) { return reinterpret_cast<DEVICEINFO*>(buffer.data()); }

TEST_F(Disc, PortDatabaseFillsWhatFitsAndSaysTheBufferIsTooSmall) {
    // 884 is 8 + 3 * 292, so exactly three of the five entries fit. The error still comes with
    // usable counts and entries, and from TotalDevices a caller can work out the size it needs: 8
    // + 5 * 292 = 1468.
    auto buffer = device_info_buffer(884);  // three entries
    ASSERT_EQ(SDGetPortDatabase(port(), 0, as_info(buffer), 884), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(as_info(buffer)->TotalDevices, 5u);
    EXPECT_EQ(as_info(buffer)->ReturnListEntryCount, 3u);
    // The second ID is filled in from loop id 1 and the third stays zero because of its fabric
    // flag, the same rule as for SDGetDiscPortProperty.
    const Bytes ids[] = {{0x01, 0x05, 0x00}, {0x00, 0x00, 0xE8}, {0x00, 0x00, 0x00}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DEVICEINFOENTRY e = entry_at(buffer, i);
        const auto wwpn = bktest::wwn_bytes(0x51, static_cast<std::uint32_t>(i + 1));
        EXPECT_EQ(std::memcmp(e.PortWWN, wwpn.data(), 8), 0);
        EXPECT_EQ(id_of(e.PortID), ids[i]);
        // The caller's reserved words are not written.
        EXPECT_EQ(e.Reserved[0], 0x5A5A5A5Au);
        EXPECT_EQ(e.TargetAddress.Reserved[0], 0x5A5A5A5Au);
    }
    const DEVICEINFOENTRY first = entry_at(buffer, 0);
    EXPECT_EQ(first.TargetAddress.BusNumber, 1);
    EXPECT_EQ(first.TargetAddress.TargetID, 4);
    EXPECT_EQ(first.LoopID, 0x81);
    EXPECT_EQ(first.ControlFlags, 0x8);
    EXPECT_EQ(entry_at(buffer, 2).DeviceFlags, 0x800u);  // NVMe target
}

TEST_F(Disc, PortDatabaseWithRoomForAll) {
    // DEVICEINFO already contains one entry, so four more make room for five. The vector is 16
    // bytes longer than the size passed in, so that a write past that size lands in memory the
    // test owns and can check.
    const std::size_t size = sizeof(DEVICEINFO) + 4 * sizeof(DEVICEINFOENTRY);
    auto buffer = device_info_buffer(size + 16);
    ASSERT_EQ(SDGetPortDatabase(port(), 0, as_info(buffer), static_cast<SD_UINT32>(size)), SD_ERR_NONE);
    EXPECT_EQ(as_info(buffer)->TotalDevices, 5u);
    EXPECT_EQ(as_info(buffer)->ReturnListEntryCount, 5u);
    EXPECT_EQ(buffer[size], 0x5A) << "wrote past the caller's size";

    // A port without remote ports is a success with both counts zero, not the device-not-found
    // error that the lookups by index and number give.
    auto none = device_info_buffer(sizeof(DEVICEINFO));
    ASSERT_EQ(SDGetPortDatabase(lonely(), 0, as_info(none), sizeof(DEVICEINFO)), SD_ERR_NONE);
    EXPECT_EQ(as_info(none)->TotalDevices, 0u);
    EXPECT_EQ(as_info(none)->ReturnListEntryCount, 0u);
}

TEST_F(Disc, PortDatabaseSmallBuffers) {
    // Below the two counts nothing is written at all.
    for (const SD_UINT32 size : {0u, 4u, 7u}) {
        SCOPED_TRACE(size);
        auto buffer = device_info_buffer(16);
        EXPECT_EQ(SDGetPortDatabase(port(), 0, as_info(buffer), size), SD_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(buffer, device_info_buffer(16));
    }
    // From 8 bytes on the counts are written, but 299 is one byte short of the end of the first
    // entry, at 300. No partial entry is copied, so byte 8 keeps its fill value.
    for (const SD_UINT32 size : {8u, 299u}) {
        SCOPED_TRACE(size);
        auto buffer = device_info_buffer(300);
        EXPECT_EQ(SDGetPortDatabase(port(), 0, as_info(buffer), size), SD_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(as_info(buffer)->TotalDevices, 5u);
        EXPECT_EQ(as_info(buffer)->ReturnListEntryCount, 0u);
        EXPECT_EQ(buffer[8], 0x5A);
    }
    EXPECT_EQ(SDGetPortDatabase(port(), 0, nullptr, 884), SD_ERR_INVALID_PARAMETER);
}

TEST_F(Disc, PortDatabaseWalksNoMoreDriverEntriesThanItsBufferHolds) {
    // The driver claims far more entries than its reply can carry.
    bksim::override_field(1, 43, "ReturnListEntryCount", 5000);
    // Room for 1700 entries keeps the caller's buffer from being the limit, so the 1598 below is
    // what the driver's reply can hold.
    const std::size_t size = 8 + 1700 * sizeof(DEVICEINFOENTRY);
    auto buffer = device_info_buffer(size);
    ASSERT_EQ(SDGetPortDatabase(port(), 0, as_info(buffer), static_cast<SD_UINT32>(size)), SD_ERR_NONE);
    EXPECT_EQ(as_info(buffer)->ReturnListEntryCount, 1598u);
    // Index 1598 is the first entry behind the copied ones. Its WWN must still hold the fill
    // bytes, which device_info_buffer(8) supplies for the comparison.
    EXPECT_EQ(entry_at(buffer, 1598).Reserved[0], 0x5A5A5A5Au);
    EXPECT_EQ(std::memcmp(entry_at(buffer, 1598).PortWWN, device_info_buffer(8).data(), 8), 0);

    // Fewer entries than the driver's total: the rest did not fit.
    bksim::override_field(1, 43, "ReturnListEntryCount", 2);
    ASSERT_EQ(SDGetPortDatabase(port(), 0, as_info(buffer), static_cast<SD_UINT32>(size)), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(as_info(buffer)->ReturnListEntryCount, 2u);
}

TEST_F(Disc, PortDatabaseDriverFailures) {
    auto buffer = device_info_buffer(884);
    bksim::inject_status(1, 43, 2);
    EXPECT_EQ(SDGetPortDatabase(port(), 0, as_info(buffer), 884), SD_ERR_DEVICE_BUSY);
    bksim::inject_transport_failure(1, 43);
    EXPECT_EQ(SDGetPortDatabase(port(), 0, as_info(buffer), 884), SD_ERR_UNKNOWN);
    // Neither failure may write anything, the counts included, so the whole buffer is compared
    // with a fresh one.
    EXPECT_EQ(buffer, device_info_buffer(884));
}

}  // namespace
