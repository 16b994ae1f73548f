// Port services of the simulated driver: QoS (28, 50, 52, 56 and the QoS
// reload), remote-port link speed and LUN QoS (51, 64-66), the two-wire bus
// (29: transceiver pages, the blade adapter's FRU devices, the EDC chip),
// the firmware dump (31), buffer credits (59) and the converged port data.
#include "brenik/testing/child.h"
#include "brenik/paths.h"
#include "flash_test_util.h"

#include <fstream>
#include <iterator>
#include <numeric>

namespace {

using brenik::testing::run_in_child;
using flashtest::json;
using flashtest::list;
using simtest::Answer;
using simtest::bytes_at;
using simtest::kCna;
using simtest::kFc;
using simtest::le;
using simtest::put_le;

// The WWPN of remote_target(), as bytes. kUnknown appears in no description, so a lookup of it has
// to fail.
constexpr bksim::Wwn kTarget = {0x50, 0, 0, 0, 0, 0, 0x0a, 0x01};
constexpr bksim::Wwn kUnknown = {0x50, 0, 0, 0, 0, 0, 0x0f, 0x0f};
// The WWPNs expected for ports 2 and 3. services_host() does not give them, so they must match
// what the simulator derives; the last byte is the port number.
constexpr bksim::Wwn kVport2 = {0x21, 0, 0, 0x1e, 0x6b, 0, 0, 2};
constexpr bksim::Wwn kVport3 = {0x21, 0, 0, 0x1e, 0x6b, 0, 0, 3};
// Larger than the 0x40000-byte limit of one chunk, so that reading the whole dump takes two calls.
constexpr std::uint32_t kDumpSize = 0x50000;

json remote_target() {
    return {{"kind", "scsi_target"},
            {"wwnn", "50:00:00:00:00:00:0a:00"},
            {"wwpn", "50:00:00:00:00:00:0a:01"},
            {"port_id", 0x010a01},
            {"link_speed", "0x16"}};
}

// Port 1 (function 0, with virtual ports 2 and 3) and port 4 (function 2) on
// an FG-Q adapter; port 5 on the blade adapter (file-mode dump); port 6 on a
// converged adapter; port 7 on an ordinary older adapter without a dump.
json services_host() {
    using flashtest::port;
    // The values here come back in the tests below. lun_qos_enable is 0 because a port that leaves
    // it out answers 1, and the new EDC versions differ from the installed ones so that a finished
    // download shows.
    json p1 = port(
        1,
        {{"remote_ports", list({remote_target()})},
         {"fw_dump", {{"size", kDumpSize}}},
         {"edc", {{"version_a", {2, 1}}, {"version_b", {2, 2}}, {"new_version_a", {3, 1}}, {"new_version_b", {3, 2}}}},
         {"bbcr", {{"status", 1}, {"state", 0}, {"configured_bbscn", 9}, {"offline_reason_code", 3}}},
         {"qos_config", "a1a2a3"},
         {"qos_vendor", 7},
         {"lun_qos_enable", 0}});
    // slo_type and slo_value come back through callback 52 with sub code 3, the two megabyte
    // counts with sub code 6.
    json v2 = port(2, {{"interface_type", 3},
                       {"vp_id", 1},
                       {"slo_type", 3},
                       {"slo_value", 4},
                       {"input_megabytes", 100},
                       {"output_megabytes", 200}});
    json v3 = port(3, {{"interface_type", 3}, {"vp_id", 2}});
    // The order of the adapters matters: other tests change adapters[0], the PS-Q, and
    // adapters[3], the PS-L, by index. PS-BLADE is the one that leaves out sub_system_id; the
    // other three set it to 1, with which the FRU devices do not answer.
    return {{"adapters",
             list({flashtest::adapter("PS-Q", 0x2261,
                                      {flashtest::function(0, {p1, v2, v3}), flashtest::function(2, {port(4)})},
                                      {{"sub_system_id", 1}}),
                   flashtest::adapter(
                       "PS-BLADE", 0x2532,
                       {flashtest::function(0, {port(5, {{"fw_dump", {{"size", 1000}, {"mode", "file"}}}})})},
                       {{"fru_status", "0x5a"}}),
                   flashtest::adapter("PS-CNA", 0x8031,
                                      {flashtest::function(0, {port(6, {{"cna",
                                                                         {{"vlan_id", 77},
                                                                          {"mac", "0efc00010203"},
                                                                          {"fabric_param", "0x0200"},
                                                                          {"dcbx", "0102"}}}})})},
                                      {{"sub_system_id", 1}}),
                   flashtest::adapter("PS-L", 0x2422, {flashtest::function(0, {port(7)})}, {{"sub_system_id", 1}})})}};
}

class PortServices : public simtest::SimTest {
protected:
    // Virtual so that a fixture derived from this one can change the host before it is used, as
    // MissingQosRegion does.
    std::string description() const override { return services_host().dump(); }
};

// A zeroed FC record of the size callback `id` expects, with the port number in the first eight
// bytes. The callers fill in the other fields at fixed offsets.
Answer record(std::uint64_t id, std::uint64_t host_no) {
    Answer a;
    a.record.assign(simtest::record_size(kFc, id), 0);
    put_le(a.record, 0, 8, host_no);
    return a;
}

// Fills the caller's record in place and returns that same object, so a call can be chained with
// status() or record. A transport other than 0 fails the test here; the driver's own status is
// left to the caller.
Answer& invoke(Answer& a, std::uint64_t id, std::string_view iface = kFc) {
    a.transport = bksim::invoke(iface, id, a.record);
    EXPECT_EQ(a.transport, 0);
    return a;
}

// Overwrites bytes without growing the record, so `r` must already reach to at + bytes.size().
void put_bytes(std::vector<std::uint8_t>& r, std::size_t at, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
}

// ---- QoS ----

struct ZqosEntry {
    // This order is not the one in flash: there val sits at offset 2 of an entry and type at
    // offset 3. The answer of callback 56 has type first.
    std::uint8_t type;
    std::uint8_t val;
    bksim::Wwn wwpn;
};

// A "ZQOS" record as the library writes it, of `size` bytes (at least the
// header and entries).
std::vector<std::uint8_t> zqos(const std::vector<ZqosEntry>& entries, std::size_t size = 0) {
    // A 16-byte header and 32 bytes per entry: five entries make 176. A caller that passes its own
    // size gets zeros after the entries, and the length field at 6 holds that larger size.
    if (size == 0) size = 16 + 32 * entries.size();
    std::vector<std::uint8_t> r(size, 0);
    put_bytes(r, 0, std::vector<std::uint8_t>{'Z', 'Q', 'O', 'S'});
    put_le(r, 4, 2, 1);
    put_le(r, 6, 2, size);
    put_le(r, 10, 2, entries.size());
    put_le(r, 12, 2, 32);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        r[16 + 32 * i + 2] = entries[i].val;
        r[16 + 32 * i + 3] = entries[i].type;
        put_bytes(r, 16 + 32 * i + 16, entries[i].wwpn);
    }
    // This step has to come last, while the checksum field at 8 is still zero. The field then gets
    // the negated sum, so that the 16-bit words of the whole record add up to 0 modulo 65536: a
    // sum of 0x1234 stores 0xEDCC.
    std::uint16_t sum = 0;
    for (std::size_t at = 0; at + 2 <= size; at += 2) sum = static_cast<std::uint16_t>(sum + le(r, at, 2));
    put_le(r, 8, 2, static_cast<std::uint16_t>(0 - sum));
    return r;
}

// Type, val and the last WWPN byte all follow the index but differ from each other, so swapped
// fields or entries out of order show up in the comparison.
std::vector<ZqosEntry> five_entries() {
    std::vector<ZqosEntry> out;
    for (std::uint8_t i = 0; i < 5; ++i)
        out.push_back(
            {static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(0x10 + i), {0x21, 0, 0, 0, 0, 0, 0, i}});
    return out;
}

// Callback 27 with its sub code at offset 8. The tests here use sub code 5, which loads the QoS
// configuration from flash into the driver, and return the driver's status for it.
std::uint32_t reset(std::uint64_t host_no, std::uint32_t sub_code) {
    Answer a = record(27, host_no);
    put_le(a.record, 8, 4, sub_code);
    return invoke(a, 27).status();
}

// Offset 8 takes the size of the answer area, made of 4 bytes for count and vendor and 32 per
// entry: 260 for a capacity of 8. The count at 16 works both ways, as room offered going in and as
// entries present or needed coming back.
Answer qos_config(std::uint64_t host_no, std::uint16_t capacity) {
    Answer a = record(56, host_no);
    put_le(a.record, 8, 8, 4 + 32 * capacity);
    put_le(a.record, 16, 2, capacity);
    return invoke(a, 56);
}

// Writes from the start of the region and leaves the flash after the given bytes alone. The tests
// follow it with reset(port, 5), which is what makes the driver read the region.
void plant(std::string_view serial, std::uint16_t region, std::span<const std::uint8_t> bytes) {
    bksim::flash_write(serial, flashtest::region(serial, region).start, bytes);
}

TEST_F(PortServices, QosConfigurationComesFromTheRegionReloadedByTheReset) {
    plant("PS-Q", 0x87, zqos(five_entries()));
    ASSERT_EQ(reset(1, 5), 0u);

    // Room for two entries where five are loaded: status 16 reports the shortage, and a caller can
    // use the returned count to try again.
    Answer small = qos_config(1, 2);
    EXPECT_EQ(small.status(), 16u);
    EXPECT_EQ(le(small.record, 16, 2), 5u) << "the count needed";

    Answer all = qos_config(1, 8);
    ASSERT_EQ(all.status(), 0u);
    EXPECT_EQ(le(all.record, 16, 2), 5u);
    EXPECT_EQ(le(all.record, 18, 2), 7u) << "qos_vendor";
    // Entries start at 20, after the count at 16 and the vendor value at 18. Within one, the WWPN
    // starts at 4, so 4 + 7 is its last byte, where five_entries() put the index.
    for (std::size_t i = 0; i < 5; ++i) {
        const std::size_t at = 20 + 32 * i;
        EXPECT_EQ(all.record[at], i + 1) << "type";
        EXPECT_EQ(all.record[at + 1], 0x10 + i) << "val";
        EXPECT_EQ(all.record[at + 2], 0) << "status";
        EXPECT_EQ(all.record[at + 4 + 7], i) << "wwpn";
    }
    // A virtual port answers its physical port's configuration.
    EXPECT_EQ(le(qos_config(2, 8).record, 16, 2), 5u);

    // What was reloaded is what a new process's driver serves.
    const auto child = run_in_child([] {
        // Exit code 10 means that the interface did not open, 11 that the configuration was not
        // there.
        if (bksim::open_interface(kFc) != 0) return 10;
        const Answer a = qos_config(1, 8);
        return a.status() == 0 && le(a.record, 16, 2) == 5 ? 0 : 11;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
}

TEST_F(PortServices, ABrokenRecordFailsTheReloadAndKeepsTheConfiguration) {
    // A good configuration of five entries goes in first, so that a later count of 5 can only be
    // the old one: two of the broken records hold a single entry.
    plant("PS-Q", 0x87, zqos(five_entries()));
    ASSERT_EQ(reset(1, 5), 0u);

    // Three separate kinds of damage: a flipped bit in the checksum, a changed first letter of the
    // signature, and a length of 32 where five entries need 16 + 5 * 32 = 176.
    std::vector<std::uint8_t> bad_sum = zqos({{1, 2, kVport2}});
    bad_sum[8] ^= 1;
    std::vector<std::uint8_t> bad_signature = zqos({{1, 2, kVport2}});
    bad_signature[0] = 'X';
    std::vector<std::uint8_t> short_length = zqos(five_entries());
    put_le(short_length, 6, 2, 32);
    for (const auto& broken : {bad_sum, bad_signature, short_length}) {
        plant("PS-Q", 0x87, broken);
        EXPECT_EQ(reset(1, 5), 28u);
        EXPECT_EQ(le(qos_config(1, 8).record, 16, 2), 5u) << "old configuration kept";
    }
    // An empty configuration as wide as the region reloads as no entries.
    plant("PS-Q", 0x87, zqos({}, flashtest::region("PS-Q", 0x87).size));
    // The empty record replaces the five entries, so a valid record without entries differs from a
    // refused one: status 0 and a count of 0 instead of 28 and the old configuration.
    EXPECT_EQ(reset(1, 5), 0u);
    const Answer a = qos_config(1, 1);
    EXPECT_EQ(a.status(), 0u);
    EXPECT_EQ(le(a.record, 16, 2), 0u);
}

TEST_F(PortServices, EachFunctionReloadsItsOwnRegion) {
    // Function 2 of this device keeps its configuration in region 0x3C.
    plant("PS-Q", 0x3C, zqos({{4, 5, kTarget}}));
    // Port 4 belongs to function 2, so the reload has to pick the region by the port's function,
    // not take 0x87 for the whole adapter.
    EXPECT_EQ(reset(4, 5), 0u);
    const Answer a = qos_config(4, 1);
    ASSERT_EQ(a.status(), 0u);
    EXPECT_EQ(le(a.record, 16, 2), 1u);
    // The first entry starts at 20 and its WWPN four bytes later, at 24.
    EXPECT_EQ(bytes_at(a.record, 24, 8), std::vector<std::uint8_t>(kTarget.begin(), kTarget.end()));
    EXPECT_EQ(le(qos_config(1, 1).record, 16, 2), 0u) << "function 0's erased region holds nothing";
}

// The same host with region 0x87 taken out of the flash layout of PS-Q, so the reload for port 1
// finds no place to read from.
class MissingQosRegion : public PortServices {
protected:
    std::string description() const override {
        json host = services_host();
        host["adapters"][0]["flash"] = {{"regions", list({{{"code", "0x87"}, {"remove", true}}})}};
        return host.dump();
    }
};

TEST_F(MissingQosRegion, TheReloadFails) {
    // A missing region gives 6, unlike the 28 for a region whose record is broken.
    EXPECT_EQ(reset(1, 5), 6u);
    EXPECT_EQ(qos_config(1, 1).status(), 0u) << "nothing loaded, nothing served";
}

// Callback 28 takes a sub code at 8: 1 switches QoS on, 2 reads the cached configuration and 3
// writes it. The length is the eight bytes at 12 and the data starts at 20.
TEST_F(PortServices, CachedConfigurationAndEnableFlag) {
    EXPECT_FALSE(bksim::port_qos(1).enabled);
    Answer enable = record(28, 1);
    put_le(enable.record, 8, 4, 1);
    EXPECT_EQ(invoke(enable, 28).status(), 0u);
    EXPECT_TRUE(bksim::port_qos(1).enabled);

    // Asks for five bytes while the description gives three, a1a2a3; the read still succeeds and
    // the last two bytes are zero.
    Answer read = record(28, 1);
    put_le(read.record, 8, 4, 2);
    put_le(read.record, 12, 8, 5);
    ASSERT_EQ(invoke(read, 28).status(), 0u);
    EXPECT_EQ(bytes_at(read.record, 20, 5), (std::vector<std::uint8_t>{0xa1, 0xa2, 0xa3, 0, 0}));

    // The largest configuration, 32768 bytes. Marks in the first and last data byte, at 20 and 20
    // + 32767, make a write that was cut short visible.
    Answer write = record(28, 1);
    put_le(write.record, 8, 4, 3);
    put_le(write.record, 12, 8, 32768);
    write.record[20] = 0x11;
    write.record[20 + 32767] = 0x22;
    ASSERT_EQ(invoke(write, 28).status(), 0u);
    EXPECT_EQ(bksim::port_qos(1).config.size(), 32768u);
    EXPECT_EQ(bksim::port_qos(1).config.back(), 0x22);

    // One byte above the limit is refused for reading and for writing alike, and the refused write
    // leaves the stored 32768 bytes in place.
    for (const std::uint32_t sub_code : {2u, 3u}) {
        Answer too_big = record(28, 1);
        put_le(too_big.record, 8, 4, sub_code);
        put_le(too_big.record, 12, 8, 32769);
        EXPECT_EQ(invoke(too_big, 28).status(), 6u) << sub_code;
    }
    EXPECT_EQ(bksim::port_qos(1).config.size(), 32768u);
}

// Callback 50 lists the virtual ports of a physical port, with the count at 14 and 32-byte entries
// from 16, so the second WWPN is at 48. Callback 52 then works on one of them, chosen by WWPN.
TEST_F(PortServices, NpivQosOfThePhysicalPortsVirtualPorts) {
    Answer list_answer = record(50, 1);
    ASSERT_EQ(invoke(list_answer, 50).status(), 0u);
    EXPECT_EQ(le(list_answer.record, 14, 2), 2u);
    EXPECT_EQ(bytes_at(list_answer.record, 16, 8), std::vector<std::uint8_t>(kVport2.begin(), kVport2.end()));
    EXPECT_EQ(bytes_at(list_answer.record, 48, 8), std::vector<std::uint8_t>(kVport3.begin(), kVport3.end()));
    // The list belongs to the physical port; asking through virtual port 2 gives status 6 and not
    // its parent's list.
    Answer from_vport = record(50, 2);
    EXPECT_EQ(invoke(from_vport, 50).status(), 6u);

    // Callback 52 with the sub code at 8, the WWPN at 20, and type and value at 36 and 38. Sub
    // code 2 sets the pair and 3 reads it back into the same two fields. The status is left to the
    // caller, since some calls are meant to be refused.
    const auto param = [](std::uint32_t sub_code, const bksim::Wwn& wwpn, std::uint16_t type = 0,
                          std::uint16_t value = 0) {
        Answer a = record(52, 1);
        put_le(a.record, 8, 4, sub_code);
        put_bytes(a.record, 20, wwpn);
        put_le(a.record, 36, 2, type);
        put_le(a.record, 38, 2, value);
        invoke(a, 52);
        return a;
    };
    Answer described = param(3, kVport2);
    ASSERT_EQ(described.status(), 0u);
    EXPECT_EQ(le(described.record, 36, 2), 3u);
    EXPECT_EQ(le(described.record, 38, 2), 4u);
    EXPECT_EQ(described.record[28], 0x20) << "the virtual port's WWNN";

    // Port 3 has no slo values in the description, so the 9 and 10 read back next must come from
    // this call.
    EXPECT_EQ(param(2, kVport3, 9, 10).status(), 0u);
    Answer set = param(3, kVport3);
    EXPECT_EQ(le(set.record, 36, 2), 9u);
    EXPECT_EQ(le(set.record, 38, 2), 10u);
    EXPECT_EQ(param(3, kTarget).status(), 9u) << "not a virtual port of this port";

    // Sub code 6 takes its WWPN at 56 instead of 20, so param() cannot build this record. The
    // input and output megabytes come back at 72 and 80.
    Answer perf = record(52, 1);
    put_le(perf.record, 8, 4, 6);
    put_bytes(perf.record, 56, kVport2);
    ASSERT_EQ(invoke(perf, 52).status(), 0u);
    EXPECT_EQ(le(perf.record, 72, 8), 100u);
    EXPECT_EQ(le(perf.record, 80, 8), 200u);

    // Sub codes 4 and 5 switch NPIV QoS on and off for the port as a whole, seen through
    // port_qos(). Sub code 7 is refused.
    EXPECT_EQ(param(4, {}).status(), 0u);
    EXPECT_TRUE(bksim::port_qos(1).npiv_enabled);
    EXPECT_EQ(param(5, {}).status(), 0u);
    EXPECT_FALSE(bksim::port_qos(1).npiv_enabled);
    EXPECT_EQ(param(7, {}).status(), 6u);
}

// ---- Link speed and LUN QoS ----

Answer port_param(std::uint64_t host_no, const bksim::Wwn& wwpn, std::uint16_t mode, std::uint16_t speed = 0) {
    // Callback 51 with the remote port's WWPN at 16. Mode 0 reads the link speed into offset 32,
    // mode 1 stores the speed given there.
    Answer a = record(51, host_no);
    put_bytes(a.record, 16, wwpn);
    put_le(a.record, 30, 2, mode);
    put_le(a.record, 32, 2, speed);
    return invoke(a, 51);
}

Answer lun_qos(std::uint64_t id, const bksim::Wwn& wwpn, std::uint8_t fill = 0) {
    // Callback 64 stores the 256 LUN bytes that start at 24 and callback 65 reads them back. A
    // read starts from zeros unless `fill` says otherwise, so nonzero bytes in its answer came
    // from the driver.
    Answer a = record(id, 1);
    put_bytes(a.record, 8, wwpn);
    std::fill_n(a.record.begin() + 24, 256, fill);
    return invoke(a, id);
}

TEST_F(PortServices, LinkSpeedAndLunQosPersistPerRemotePort) {
    Answer initial = port_param(1, kTarget, 0);
    ASSERT_EQ(initial.status(), 0u);
    EXPECT_EQ(le(initial.record, 32, 2), 0x16u);
    EXPECT_EQ(port_param(1, kTarget, 1, 3).status(), 0u) << "a value that is no speed code is kept";
    EXPECT_EQ(port_param(1, kUnknown, 0).status(), 9u);
    EXPECT_EQ(port_param(1, kUnknown, 1, 0x10).status(), 9u);

    EXPECT_EQ(lun_qos(65, kTarget).status(), 0u);
    EXPECT_EQ(bytes_at(lun_qos(65, kTarget).record, 24, 256), std::vector<std::uint8_t>(256, 0));
    EXPECT_EQ(lun_qos(64, kTarget, 0x6c).status(), 0u);
    EXPECT_EQ(lun_qos(64, kUnknown, 1).status(), 9u);
    EXPECT_EQ(lun_qos(65, kUnknown).status(), 9u);

    // The new process has to see the speed of 3 and the 0x6c bytes set above, so they are kept
    // outside this process's memory. Exit code 11 is a wrong speed, 12 wrong LUN bytes.
    const auto child = run_in_child([] {
        if (bksim::open_interface(kFc) != 0) return 10;
        if (le(port_param(1, kTarget, 0).record, 32, 2) != 3) return 11;
        const Answer a = lun_qos(65, kTarget);
        return a.status() == 0 && bytes_at(a.record, 24, 256) == std::vector<std::uint8_t>(256, 0x6c) ? 0 : 12;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;

    // Port 1 describes lun_qos_enable as 0, port 4 does not mention it and gets 1.
    Answer enable = record(66, 1);
    ASSERT_EQ(invoke(enable, 66).status(), 0u);
    EXPECT_EQ(enable.record[8], 0);
    Answer enable4 = record(66, 4);
    EXPECT_EQ(invoke(enable4, 66).record[8], 1) << "default";
}

TEST_F(PortServices, ResetForgetsTheSetLinkSpeeds) {
    // 0x32 differs from the described 0x16, so the two reads after the reset, here and in a new
    // process, can tell a forgotten speed from a kept one.
    ASSERT_EQ(port_param(1, kTarget, 1, 0x32).status(), 0u);
    ASSERT_EQ(le(port_param(1, kTarget, 0).record, 32, 2), 0x32u);
    bksim::reset_state();
    EXPECT_EQ(le(port_param(1, kTarget, 0).record, 32, 2), 0x16u) << "as described again";
    const auto child = run_in_child([] {
        if (bksim::open_interface(kFc) != 0) return 10;
        return le(port_param(1, kTarget, 0).record, 32, 2) == 0x16 ? 0 : 11;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
}

// ---- Two-wire bus ----

Answer i2c(std::uint64_t host_no, std::uint32_t sub_code, std::uint16_t device, std::uint16_t offset,
           std::uint16_t option, std::span<const std::uint8_t> data, std::size_t length = 0) {
    // Callback 29: sub code at 8, device at 12, offset at 14, option at 16, length at 18 and up to
    // 64 data bytes from 20. The option selects what the device address refers to, so 0xA0 can
    // mean a transceiver page, the FRU EEPROM or the EDC chip.
    Answer a = record(29, host_no);
    put_le(a.record, 8, 4, sub_code);
    put_le(a.record, 12, 2, device);
    put_le(a.record, 14, 2, offset);
    put_le(a.record, 16, 2, option);
    // A write takes its length from the data; `length` counts when there is none, as in a read.
    put_le(a.record, 18, 2, data.empty() ? length : data.size());
    put_bytes(a.record, 20, data);
    return invoke(a, 29);
}

Answer read_i2c(std::uint64_t host_no, std::uint16_t device, std::uint16_t offset, std::uint16_t option,
                std::size_t length) {
    // Sub code 2 reads; the bytes come back from offset 20 of the record.
    return i2c(host_no, 2, device, offset, option, {}, length);
}

Answer write_i2c(std::uint64_t host_no, std::uint16_t device, std::uint16_t offset, std::uint16_t option,
                 std::vector<std::uint8_t> data) {
    // Sub code 1 writes. `data` is held by value, so the span passed on stays valid for the whole
    // call.
    return i2c(host_no, 1, device, offset, option, data);
}

TEST_F(PortServices, TransceiverPagesReadWriteAndJournal) {
    bksim::start_journal();
    const Answer id = read_i2c(1, 0xA0, 0, 0, 64);
    ASSERT_EQ(id.status(), 0u);
    EXPECT_EQ(id.record[20], 0x03) << "identifier";
    // Record offset 40 is byte 20 of the page, where the vendor name of an SFP starts.
    EXPECT_EQ(std::string(id.record.begin() + 40, id.record.begin() + 46), "BRENIK");
    // Byte n of the described A2 page is n ^ 0xA2, so byte 250 reads 0x58. The read ends at 250 +
    // 6 = 256, exactly the end of the page.
    const Answer tail = read_i2c(1, 0xA2, 250, 0, 6);
    EXPECT_EQ(bytes_at(tail.record, 20, 6),
              (std::vector<std::uint8_t>{250 ^ 0xA2, 251 ^ 0xA2, 252 ^ 0xA2, 253 ^ 0xA2, 254 ^ 0xA2, 255 ^ 0xA2}));
    EXPECT_EQ(write_i2c(1, 0xA2, 100, 0, {1, 2, 3}).status(), 0u);
    // Reads one byte more on either side of the three written, to show that the neighbours kept
    // their pattern.
    EXPECT_EQ(bytes_at(read_i2c(1, 0xA2, 99, 0, 5).record, 20, 5),
              (std::vector<std::uint8_t>{99 ^ 0xA2, 1, 2, 3, 103 ^ 0xA2}));
    const auto journal = bksim::stop_journal();
    // Three reads and one write were made, and the write came third, hence index 2. Its data
    // starts at 20, so head[21] is the second written byte, 2.
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[2].callback_id, 29u);
    EXPECT_EQ(journal[2].head.size(), 88u) << "the whole chunk";
    EXPECT_EQ(journal[2].head[21], 2) << "the written data";

    // 250 + 7 = 257 goes one byte past the 256-byte page, and 65 is one more than a chunk holds.
    // The calls from here on are made after the journal stopped.
    EXPECT_EQ(read_i2c(1, 0xA0, 250, 0, 7).status(), 6u) << "past the page";
    EXPECT_EQ(read_i2c(1, 0xA0, 0, 0, 65).status(), 6u) << "above a chunk";
    EXPECT_EQ(read_i2c(1, 0xA4, 0, 0, 1).status(), 6u);
    EXPECT_EQ(read_i2c(1, 0xA0, 0, 0x2000, 1).status(), 6u) << "no FRU on this adapter";
    EXPECT_EQ(read_i2c(7, 0xA0, 0, 0xC000, 2).status(), 6u) << "no EDC chip on this port";
}

TEST_F(PortServices, BladeAdapterFruDevices) {
    const std::vector<std::uint8_t> record_text = {'V', ':', '8', '.', '0', '1'};
    EXPECT_EQ(write_i2c(5, 0xA0, 0x406, 0x2000, record_text).status(), 0u);
    EXPECT_EQ(bytes_at(read_i2c(5, 0xA0, 0x406, 0x1000, 6).record, 20, 6), record_text) << "both options, one EEPROM";
    const auto eeprom = bksim::fru_eeprom("PS-BLADE");
    // 0x40C is 0x406 plus the six written bytes. The byte before them still reads 0xFF, so the
    // write began at the right place.
    EXPECT_EQ(std::vector<std::uint8_t>(eeprom.begin() + 0x406, eeprom.begin() + 0x40C), record_text);
    EXPECT_EQ(eeprom[0x405], 0xFF);

    // Device 0xE0 is the FRU status byte, read at offset 0 and written at offset 1. It starts as
    // the described 0x5a, and the options 0x2000 and 0x1001 reach the same byte.
    EXPECT_EQ(read_i2c(5, 0xE0, 0, 0x2000, 1).record[20], 0x5a);
    EXPECT_EQ(write_i2c(5, 0xE0, 1, 0x1001, {0x4a}).status(), 0u);
    EXPECT_EQ(read_i2c(5, 0xE0, 0, 0x1001, 1).record[20], 0x4a);
    EXPECT_EQ(bksim::fru_status("PS-BLADE"), 0x4a);
    EXPECT_EQ(write_i2c(5, 0xE0, 0, 0x2000, {1}).status(), 6u) << "offset 0 only reads";
    EXPECT_EQ(read_i2c(5, 0xE0, 1, 0x2000, 1).status(), 6u) << "offset 1 only writes";
    // The read would end at 0x7F0 + 17 = 0x801.
    EXPECT_EQ(read_i2c(5, 0xA0, 0x7F0, 0x2000, 17).status(), 6u) << "past the EEPROM";
    EXPECT_THROW(bksim::fru_eeprom("PS-L"), std::invalid_argument);
}

// ---- EDC chip ----

std::vector<std::uint8_t> edc_record(std::uint16_t block, std::uint8_t seed, bool corrupt = false) {
    // A record has 68 bytes: 0x06, the block number with its high byte first, 64 data bytes
    // counting up from `seed`, and a checksum.
    std::vector<std::uint8_t> r(68, 0xFF);
    r[0] = 0x06;
    r[1] = static_cast<std::uint8_t>(block >> 8);
    r[2] = static_cast<std::uint8_t>(block);
    for (std::size_t i = 0; i < 64; ++i) r[3 + i] = static_cast<std::uint8_t>(seed + i);
    // The low byte of the sum of bytes 1 to 66; the leading 0x06 is not counted. For edc_record(1,
    // 0) that is 1 + 2016 = 2017, or 0x7E1, so 0xE1 is stored.
    r[67] = static_cast<std::uint8_t>(std::accumulate(r.begin() + 1, r.begin() + 67, 0u));
    // Spoils the checksum alone, so the record keeps its length and block number and is refused
    // for its sum.
    if (corrupt) r[67] ^= 0x40;
    return r;
}

// The chip starts its boot loader after these three bytes in this order, each sent as its own
// write to offset 0x7F. The commands and records below are refused until that has happened.
void edc_boot_loader() {
    for (const std::uint8_t b : {0xAA, 0x55, 0x12}) EXPECT_EQ(write_i2c(1, 0xA0, 0x7F, 0xC001, {b}).status(), 0u);
}

// One command byte to the boot loader: 0x03 erases, 0x04 validates and 0x05 starts the
// application. The status is returned because several tests expect a refusal.
std::uint32_t edc_command(std::uint8_t command) { return write_i2c(1, 0xA0, 0, 0x8001, {command}).status(); }

// Records as the tool sends them: over 64-byte chunks.
std::uint32_t edc_send(const std::vector<std::vector<std::uint8_t>>& records) {
    // A record of 68 bytes does not fit into one 64-byte chunk, so it goes out as 64 bytes at
    // offset 0 and 4 at offset 64. The first status other than 0 ends the sending and is returned.
    for (const auto& r : records) {
        if (const auto s = write_i2c(1, 0xA0, 0, 0x8000, {r.begin(), r.begin() + 64}).status()) return s;
        if (const auto s = write_i2c(1, 0xA0, 64, 0x8000, {r.begin() + 64, r.end()}).status()) return s;
    }
    return 0;
}

// The download up to the records, as the tool does it.
std::uint32_t edc_download(const std::vector<std::vector<std::uint8_t>>& records) {
    // The order is fixed: the erase needs the boot loader, and the records need the erase. An
    // empty list still starts the boot loader and erases, which leaves the chip without an
    // application.
    edc_boot_loader();
    if (const auto s = edc_command(0x03)) return s;
    return edc_send(records);
}

std::uint32_t edc_finish() {
    // Validation goes before the start, because after an erase the chip starts only an image that
    // was validated.
    for (const std::uint8_t command : {0x04, 0x05})
        if (const auto s = edc_command(command)) return s;
    return 0;
}

// Version B is read from 0x37 and comes first, then version A from 0x01. The described versions
// are A {2, 1} and B {2, 2}, so the result is {2, 2, 2, 1}. The statuses are not checked here;
// expect_no_application() covers refused reads.
std::vector<std::uint8_t> edc_versions() {
    return {read_i2c(1, 0xA0, 0x37, 0xC000, 2).record[20], read_i2c(1, 0xA0, 0x37, 0xC000, 2).record[21],
            read_i2c(1, 0xA0, 0x01, 0xC000, 2).record[20], read_i2c(1, 0xA0, 0x01, 0xC000, 2).record[21]};
}

const std::vector<std::uint8_t> kDescribedVersions = {2, 2, 2, 1};
const std::vector<std::uint8_t> kNewVersions = {3, 2, 3, 1};

// No application runs: both version reads refused, the boot loader running.
void expect_no_application(const std::string& why) {
    // Checks the chip from two sides, by what callback 29 answers and by the state the simulator
    // reports. `why` names the calling case in a failure.
    EXPECT_EQ(read_i2c(1, 0xA0, 0x37, 0xC000, 2).status(), 6u) << why;
    EXPECT_EQ(read_i2c(1, 0xA0, 0x01, 0xC000, 2).status(), 6u) << why;
    const bksim::EdcState chip = bksim::edc_state(1);
    EXPECT_FALSE(chip.application) << why;
    EXPECT_TRUE(chip.boot_loader) << why;
}

TEST_F(PortServices, EdcDownloadInstallsTheNewVersions) {
    EXPECT_EQ(edc_versions(), kDescribedVersions);
    const bksim::EdcState described = bksim::edc_state(1);
    EXPECT_TRUE(described.application);
    EXPECT_FALSE(described.boot_loader);

    const std::vector<std::vector<std::uint8_t>> image = {edc_record(1, 0), edc_record(2, 9)};
    ASSERT_EQ(edc_download(image), 0u);
    const Answer status = read_i2c(1, 0xA0, 0, 0x8000, 3);
    ASSERT_EQ(status.status(), 0u);
    // The first status byte counts bad records and the second good ones: {0, 2, 0} after two good
    // records, {1, 1, 0} after one of each in the test with a corrupted record.
    EXPECT_EQ(bytes_at(status.record, 20, 3), (std::vector<std::uint8_t>{0, 2, 0}));
    const bksim::EdcState loading = bksim::edc_state(1);
    // Stops between the records and the validation, the moment at which neither the old nor the
    // new application exists.
    EXPECT_TRUE(loading.boot_loader && loading.erased && !loading.validated);
    EXPECT_FALSE(loading.application) << "the erase removed the old application";
    EXPECT_EQ(loading.records, image) << "the records as received, whole";

    ASSERT_EQ(edc_finish(), 0u);
    EXPECT_EQ(edc_versions(), kNewVersions);
    const bksim::EdcState started = bksim::edc_state(1);
    EXPECT_TRUE(started.application);
    // A successful start leaves the boot loader and clears the marks of the download, so another
    // image needs the whole sequence again.
    EXPECT_FALSE(started.boot_loader || started.erased || started.validated);
    EXPECT_EQ((std::array{started.version_a, started.version_b}),
              (std::array{std::array<std::uint8_t, 2>{3, 1}, std::array<std::uint8_t, 2>{3, 2}}));
}

TEST_F(PortServices, EdcStartAfterAnEraseNeedsACompleteValidatedCleanImage) {
    const auto good = edc_record(1, 0);
    const auto bad = edc_record(2, 9, true);
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> records;
        bool half_record;  // the first chunk of one more record
        bool validate;
    };
    // Each case breaks one condition for a start: at least one record, no bad one, none left half
    // sent, and a validation. The last case sends a good image and skips just the validation.
    const Case cases[] = {
        {"no record", {}, false, true},
        {"a bad record", {good, bad}, false, true},
        {"a record left half sent", {good}, true, true},
        {"not validated", {good}, false, false},
    };
    for (const Case& c : cases) {
        // Every case begins with the described chip; without this the second would start from the
        // new versions that the recovery of the first installed.
        bksim::reset_state();
        ASSERT_EQ(edc_download(c.records), 0u) << c.name;
        if (c.half_record) {
            EXPECT_EQ(write_i2c(1, 0xA0, 0, 0x8000, {good.begin(), good.begin() + 64}).status(), 0u);
        }
        if (c.validate) {
            // Validating and starting answer 0 even for an image that cannot run. The outcome
            // shows only in the versions and the chip state, which is why expect_no_application()
            // follows.
            EXPECT_EQ(edc_command(0x04), 0u) << c.name;
        }
        EXPECT_EQ(edc_command(0x05), 0u) << c.name;
        expect_no_application(c.name);
        EXPECT_EQ(read_i2c(1, 0xA0, 0, 0x8000, 3).status(), 0u) << "the status still answers: " << c.name;

        // A new download recovers the part from any state.
        ASSERT_EQ(edc_download({good}), 0u) << c.name;
        // The recovery download holds one good record. It works after the half-sent case too, so
        // the erase must also discard a started record.
        ASSERT_EQ(edc_finish(), 0u) << c.name;
        EXPECT_EQ(edc_versions(), kNewVersions) << c.name;
    }
    EXPECT_EQ(edc_versions(), kNewVersions);
}

TEST_F(PortServices, EdcCorruptedRecordIsCountedAndTheBootLoaderKeepsRunning) {
    ASSERT_EQ(edc_download({edc_record(1, 0), edc_record(2, 9, true)}), 0u);
    // One bad and one good record. The sending went on past the bad one, since edc_download()
    // returned 0: a wrong checksum is counted and not answered with an error.
    EXPECT_EQ(bytes_at(read_i2c(1, 0xA0, 0, 0x8000, 3).record, 20, 3), (std::vector<std::uint8_t>{1, 1, 0}));
    const bksim::EdcState chip = bksim::edc_state(1);
    EXPECT_EQ(chip.good_records, 1u);
    EXPECT_EQ(chip.bad_records, 1u);
    EXPECT_EQ(chip.records.size(), 2u) << "the bad record is kept as received";
    ASSERT_EQ(edc_finish(), 0u);
    expect_no_application("after the start of a bad image");
    // The boot loader still runs after the failed start, but the start ended the download, so new
    // records are refused until command 0x03 is given again.
    EXPECT_EQ(edc_send({edc_record(1, 0)}), 6u) << "records need a new erase";
}

TEST_F(PortServices, EdcStartWithoutAnEraseResumesTheOldApplication) {
    edc_boot_loader();
    EXPECT_EQ(read_i2c(1, 0xA0, 0x37, 0xC000, 2).status(), 6u) << "the boot loader runs instead";
    const bksim::EdcState chip = bksim::edc_state(1);
    EXPECT_TRUE(chip.boot_loader);
    EXPECT_TRUE(chip.application) << "still installed";
    // No erase was made, so validating and starting go through without a single record and the
    // installed application runs again with its old versions.
    EXPECT_EQ(edc_command(0x04), 0u);
    EXPECT_EQ(edc_command(0x05), 0u);
    EXPECT_EQ(edc_versions(), kDescribedVersions);
    EXPECT_FALSE(bksim::edc_state(1).boot_loader);
}

TEST_F(PortServices, EdcRefusesRecordsAndCommandsOutsideTheBootLoader) {
    // The application is running here, so neither a command nor a record chunk is taken.
    EXPECT_EQ(write_i2c(1, 0xA0, 0, 0x8001, {0x03}).status(), 6u);
    const auto r = edc_record(1, 0);
    EXPECT_EQ(write_i2c(1, 0xA0, 0, 0x8000, {r.begin(), r.begin() + 64}).status(), 6u);
    // A wrong byte restarts the boot-loader sequence.
    for (const std::uint8_t b : {0xAA, 0x12, 0x55, 0x12}) EXPECT_EQ(write_i2c(1, 0xA0, 0x7F, 0xC001, {b}).status(), 0u);
    // The 0x12 straight after 0xAA breaks the sequence, and 55 12 cannot complete it without a new
    // 0xAA, so the erase is still refused. The four writes themselves answer 0.
    EXPECT_EQ(write_i2c(1, 0xA0, 0, 0x8001, {0x03}).status(), 6u);
    EXPECT_EQ(write_i2c(1, 0xA0, 0x7E, 0xC001, {0xAA}).status(), 6u) << "boot bytes go to 0x7F";
    edc_boot_loader();
    // The boot loader runs now, yet records are refused because no erase came first.
    EXPECT_EQ(edc_send({r}), 6u) << "records need an erase";
    EXPECT_THROW(bksim::edc_state(7), std::invalid_argument) << "no EDC chip on this port";
    EXPECT_THROW(bksim::edc_power_cycle(99), std::invalid_argument) << "no such port";
}

TEST_F(PortServices, EdcPowerCycleRestartsTheApplicationOrTheBootLoader) {
    // The application survives a boot loader that was started but not used.
    edc_boot_loader();
    bksim::edc_power_cycle(1);
    EXPECT_EQ(edc_versions(), kDescribedVersions);

    // A half-given boot-loader sequence is lost.
    for (const std::uint8_t b : {0xAA, 0x55}) EXPECT_EQ(write_i2c(1, 0xA0, 0x7F, 0xC001, {b}).status(), 0u);
    bksim::edc_power_cycle(1);
    // After the power cycle this byte no longer follows AA 55. The write is accepted but starts
    // nothing, which the refused erase on the next line shows.
    EXPECT_EQ(write_i2c(1, 0xA0, 0x7F, 0xC001, {0x12}).status(), 0u);
    EXPECT_EQ(edc_command(0x03), 6u) << "no boot loader";

    // A download that stops in the middle leaves only the boot loader, which
    // a power cycle restarts, keeping what was received.
    const auto r = edc_record(1, 0);
    ASSERT_EQ(edc_download({r}), 0u);
    EXPECT_EQ(write_i2c(1, 0xA0, 0, 0x8000, {r.begin(), r.begin() + 64}).status(), 0u);
    // At this point the chip holds one whole record and the first 64 bytes of another. The whole
    // one is still listed and counted afterwards; the started one appears in neither.
    bksim::edc_power_cycle(1);
    expect_no_application("after a power cycle in the middle of a download");
    EXPECT_EQ(bksim::edc_state(1).good_records, 1u);
    EXPECT_EQ(bksim::edc_state(1).records, (std::vector<std::vector<std::uint8_t>>{r}));

    // The interrupted download leaves nothing behind that blocks a new one: erase, two records,
    // validation and start go through as usual.
    ASSERT_EQ(edc_download({r, edc_record(2, 3)}), 0u);
    ASSERT_EQ(edc_finish(), 0u);
    EXPECT_EQ(edc_versions(), kNewVersions);
    bksim::edc_power_cycle(1);
    EXPECT_EQ(edc_versions(), kNewVersions) << "the new application restarts";
}

TEST_F(PortServices, EdcStateIsTheChipsInEveryProcess) {
    const auto r = edc_record(1, 0);
    // One process stops in the middle of a download...
    const auto stopped = run_in_child([&] {
        // The child returns 0 after one whole record and the first chunk of a second. The parent
        // stops at once if that failed, because the checks below build on the state left behind.
        if (bksim::open_interface(kFc) != 0) return 10;
        return edc_download({r}) == 0 && write_i2c(1, 0xA0, 0, 0x8000, {r.begin(), r.begin() + 64}).status() == 0
                   ? 0
                   : 11;
    });
    ASSERT_EQ(stopped.exit_code, 0) << stopped.stderr_text;
    const bksim::EdcState seen = bksim::edc_state(1);
    EXPECT_TRUE(seen.boot_loader && seen.erased);
    EXPECT_FALSE(seen.application);
    EXPECT_EQ(seen.good_records, 1u);
    expect_no_application("as another process left it");

    // ...this one ends the half-sent record and starts the image...
    EXPECT_EQ(write_i2c(1, 0xA0, 64, 0x8000, {r.begin() + 64, r.end()}).status(), 0u);
    // The second good record was put together from 64 bytes sent by the child and 4 sent here, so
    // the unfinished record is also shared between processes.
    EXPECT_EQ(bytes_at(read_i2c(1, 0xA0, 0, 0x8000, 3).record, 20, 3), (std::vector<std::uint8_t>{0, 2, 0}));
    ASSERT_EQ(edc_finish(), 0u);

    // ...and the next process reads the new versions.
    const auto reader = run_in_child([] {
        if (bksim::open_interface(kFc) != 0) return 10;
        return edc_versions() == kNewVersions ? 0 : 11;
    });
    EXPECT_EQ(reader.exit_code, 0) << reader.stderr_text;

    bksim::reset_state();
    EXPECT_EQ(edc_versions(), kDescribedVersions) << "a reset gives the described chip again";
}

// ---- Firmware dump ----

Answer dump_chunk(std::uint64_t host_no, std::uint32_t complete_length, std::uint32_t length, std::uint32_t offset) {
    // Callback 31: the size of the whole dump at 12, the chunk length at 16 and the offset into
    // the dump at 20. The driver writes the dump's size and the length it delivered back into 12
    // and 16, and the data from 24.
    Answer a = record(31, host_no);
    put_le(a.record, 12, 4, complete_length);
    put_le(a.record, 16, 4, length);
    put_le(a.record, 20, 4, offset);
    return invoke(a, 31);
}

TEST_F(PortServices, DumpSizeQueryAndChunks) {
    // A complete length of 0 asks for the size: status 16 comes with the length needed. A length
    // one byte too small, below, gets the same status.
    const Answer query = dump_chunk(1, 0, 0, 0);
    EXPECT_EQ(query.status(), 16u);
    EXPECT_EQ(le(query.record, 12, 4), kDumpSize);
    EXPECT_EQ(dump_chunk(1, kDumpSize - 1, 0x40000, 0).status(), 16u);

    const auto expected = bksim::dump_contents(1);
    ASSERT_EQ(expected.size(), kDumpSize);
    std::vector<std::uint8_t> got;
    // Two rounds for 0x50000 bytes: 0x40000 at offset 0, then the remaining 0x10000. The data is
    // appended by the length the driver reports and not by the one asked for.
    for (std::uint32_t offset = 0; offset < kDumpSize; offset += 0x40000) {
        const Answer a = dump_chunk(1, kDumpSize, std::min<std::uint32_t>(0x40000, kDumpSize - offset), offset);
        ASSERT_EQ(a.status(), 0u);
        ASSERT_EQ(le(a.record, 12, 4), kDumpSize);
        const std::size_t n = le(a.record, 16, 4);
        got.insert(got.end(), a.record.begin() + 24, a.record.begin() + 24 + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_EQ(got, expected);

    const Answer past_end = dump_chunk(1, kDumpSize, 0x40000, kDumpSize - 16);
    EXPECT_EQ(le(past_end.record, 16, 4), 16u) << "a chunk stops at the end";
    // One byte above the largest chunk is refused, as is an offset beyond the end of the dump on
    // the next line. A chunk that merely runs over the end is shortened instead.
    EXPECT_EQ(dump_chunk(1, kDumpSize, 0x40001, 0).status(), 6u);
    EXPECT_EQ(dump_chunk(1, kDumpSize, 16, kDumpSize + 1).status(), 6u);
    EXPECT_EQ(dump_chunk(7, 0x100000, 16, 0).status(), 23u) << "no dump";

    // Makes the answer report a length of 0 where 64 bytes were asked for, so a caller's handling
    // of an empty chunk can be tried.
    bksim::override_field(1, 31, "length", 0, 1);
    EXPECT_EQ(le(dump_chunk(1, kDumpSize, 64, 0).record, 16, 4), 0u) << "an overridden length";
}

TEST_F(PortServices, FileModeDumpNamesTheFile) {
    const Answer a = dump_chunk(5, 1000, 1000, 0);
    ASSERT_EQ(a.status(), 33u);
    // The path is read up to its terminating zero, so it needs no length field. It starts at 24,
    // where chunk data would otherwise be.
    const std::string path(reinterpret_cast<const char*>(a.record.data() + 24));
    EXPECT_EQ(path, brenik::paths::resolve("/var/core/fwdump.gz"));
    std::ifstream in(path, std::ios::binary);
    // The braces matter: with parentheses this line could be parsed as the declaration of a
    // function.
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(file, bksim::dump_contents(5));
    EXPECT_EQ(dump_chunk(5, 10, 10, 0).status(), 33u) << "the path comes whatever buffer is offered";
}

// ---- Buffer credits and converged port data ----

TEST_F(PortServices, BufferCreditRecord) {
    Answer a = record(59, 1);
    ASSERT_EQ(invoke(a, 59).status(), 0u);
    // In order: status 1, state 0, configured_bbscn 9, a zero byte, offline_reason_code 3, and the
    // two bytes of mbx1, which the description leaves at 0.
    EXPECT_EQ(bytes_at(a.record, 8, 7), (std::vector<std::uint8_t>{1, 0, 9, 0, 3, 0, 0}));
    // Both overrides are for the same callback and have to take effect together in the one answer
    // that follows.
    bksim::override_field(1, 59, "bbcr.mbx1", 0x1B, 1);
    bksim::override_field(1, 59, "bbcr.status", 2, 1);
    Answer b = record(59, 1);
    invoke(b, 59);
    EXPECT_EQ(b.record[8], 2);
    EXPECT_EQ(le(b.record, 13, 2), 0x1Bu);
}

Answer cna(std::uint64_t id, std::uint64_t host_no) {
    // The counterpart of record() and invoke() for the converged interface, whose callbacks have
    // their own numbers and record sizes. The test opens kCna before it calls this.
    Answer a;
    a.record.assign(simtest::record_size(kCna, id), 0);
    put_le(a.record, 0, 8, host_no);
    return invoke(a, id, kCna);
}

TEST_F(PortServices, ConvergedPortDataAndScriptedStatuses) {
    ASSERT_EQ(bksim::open_interface(kCna), 0);
    const Answer port = cna(16, 6);
    ASSERT_EQ(port.status(), 0u);
    // The described vlan_id 77 is at 8, the six MAC bytes at 10 and fabric_param 0x0200 at 16.
    EXPECT_EQ(le(port.record, 8, 2), 77u);
    EXPECT_EQ(bytes_at(port.record, 10, 6), (std::vector<std::uint8_t>{0x0e, 0xfc, 0, 1, 2, 3}));
    EXPECT_EQ(le(port.record, 16, 2), 0x200u);
    const Answer dcbx = cna(18, 6);
    // The description gives two DCBX bytes, 01 02; the third one compared shows that zeros follow
    // them.
    EXPECT_EQ(bytes_at(dcbx.record, 8, 3), (std::vector<std::uint8_t>{1, 2, 0}));
    const Answer xgmac = cna(19, 6);
    EXPECT_EQ(bytes_at(xgmac.record, 8, 3), (std::vector<std::uint8_t>{2, 7, 12}));

    // One status is set for port 6 and one for whichever port calls next. The first is used up by
    // a single call, as the later good answer of callback 18 shows.
    bksim::inject_cna_status(6, 18, 7);
    bksim::inject_cna_status(bksim::kAnyPort, 19, 8);
    const Answer overrun = cna(18, 6);
    EXPECT_EQ(overrun.status(), 7u);
    EXPECT_EQ(bytes_at(overrun.record, 8, 4096), std::vector<std::uint8_t>(4096, 0)) << "nothing written";
    EXPECT_EQ(cna(19, 6).status(), 8u);
    EXPECT_EQ(cna(18, 6).status(), 0u) << "once";
    EXPECT_EQ(cna(16, 1).status(), 27u) << "not an FCoE adapter";
    // Callback 16 exists on both interfaces with different meanings, so what was injected for one
    // must not reach the other.
    Answer fc16 = record(16, 0);
    EXPECT_EQ(invoke(fc16, 16).status(), 0u) << "the FC callback of the same number is untouched";
    bksim::close_interface(kCna);
}

// ---- Description and flash layout ----

TEST(PortServicesDescription, BadFieldsAreRefused) {
    // Adds fields to port 7 on PS-L, the fourth adapter, whose description is otherwise empty. The
    // tested field is therefore the one thing that can be wrong.
    const auto with = [](const json& extra) {
        json host = services_host();
        host["adapters"][3]["functions"][0]["ports"][0].update(extra);
        return host.dump();
    };
    struct Case {
        json extra;
        std::string_view message;
    };
    // The size cases lie just over their limits. 514 hex digits are 257 bytes where 256 are
    // allowed, and 2 * 32769 digits are 32769 bytes where 32768 are.
    const Case cases[] = {
        {{{"fw_dump", {{"size", 0}}}}, "fw_dump.size: must be 1 to 0x4000000"},
        {{{"fw_dump", {{"size", 10}, {"mode", "zip"}}}}, "fw_dump.mode"},
        {{{"bbcr", {{"stat", 1}}}}, "bbcr.stat: unknown field"},
        {{{"edc", {{"version_a", {1, 2, 3}}}}}, "edc.version_a: must be an array of 2 numbers"},
        {{{"cna", {{"mac", "0efc"}}}}, "cna.mac"},
        {{{"sfp_a0", std::string(514, '0')}}, "sfp_a0: holds at most 256 bytes"},
        {{{"qos_config", std::string(2 * 32769, '0')}}, "qos_config: holds at most 32768 bytes"},
    };
    for (const Case& c : cases) {
        try {
            bksim::validate_description(with(c.extra), "h.json");
            ADD_FAILURE() << c.message;
        } catch (const bksim::DescriptionError& e) {
            // Compares part of the message, so the table can leave out the path in front of the
            // field. Reaching ADD_FAILURE above means that the bad field was accepted.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The unchanged host has to pass, or the refusals above could come from the host and not from
    // the added field.
    EXPECT_NO_THROW(bksim::validate_description(services_host().dump(), "h.json"));
}

TEST(PortServicesDescription, SmallHostsInsideAndOutsideTheDeviceSets) {
    // Eight device ids with two subsystem ids give 16 small hosts. The subsystem id decides about
    // the FRU devices: with 0x0175 they answer, with 0x0001 they give status 6, whatever the
    // device id.
    for (const std::uint16_t id : {0x2261, 0x2081, 0x2031, 0x2532, 0x2422, 0x8031, 0x8001, 0x0101}) {
        for (const std::uint16_t sub : {0x0001, 0x0175}) {
            // This is a plain TEST without the fixture, so it sets the description and opens and
            // closes the interface itself. The description must be in place before the interface
            // is opened.
            bksim::use_description(bksim::port_services_description(id, sub));
            ASSERT_EQ(bksim::open_interface(kFc), 0) << id;
            const Answer fru = read_i2c(1, 0xA0, 0x406, 0x2000, 4);
            EXPECT_EQ(fru.status(), sub == 0x0175 ? 0u : 6u) << id << " " << sub;
            EXPECT_EQ(read_i2c(1, 0xA0, 0x37, 0xC000, 2).status(), 0u) << "the EDC chip";
            EXPECT_EQ(le(dump_chunk(1, 0, 0, 0).record, 12, 4), bksim::kPortServicesDumpSize);
            // Port 1 of these hosts has a dump and port 3 has none, so both answers can be tried
            // on one host.
            EXPECT_EQ(dump_chunk(3, 0, 0, 0).status(), 23u);
            bksim::close_interface(kFc);
        }
    }
    // Puts back the default description and state, so that tests running later in this process do
    // not get the last small host.
    bksim::reset_state();
    bksim::use_default_description();
}

TEST_F(PortServices, LayoutTablesCarryTheQosRegions) {
    for (const std::uint16_t code : {0x87, 0x88, 0x3C, 0x3D}) {
        const auto place = bksim::flash_region("PS-Q", code);
        ASSERT_TRUE(place.has_value()) << code;
        // 0x8000 is 32768 bytes, the same as the largest configuration that callback 28 accepts.
        EXPECT_EQ(place->size, 0x8000u);
    }
    EXPECT_TRUE(bksim::flash_region("PS-CNA", 0x87).has_value());
    // 0x3C is where function 2 of PS-Q keeps its configuration, so a layout for two functions has
    // no use for it.
    EXPECT_FALSE(bksim::flash_region("PS-CNA", 0x3C).has_value()) << "two-function layout";
}

}  // namespace
