// White-box tests of the status translation, adapter names, the SNIA
// attribute records and the FCP target-mapping walk.
#include "bk_csup.h"
#include "bk_test_host.h"
#include "brenik/testing/clock.h"

#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Declared by hand because the statistics test at the end calls this entry point directly. The C
// linkage and the parameter list have to match its definition, or the link fails or the arguments
// are misread.
extern "C" HBA_STATUS bkhba_GetPortStatistics(HBA_HANDLE, HBA_UINT32, HBA_PORTSTATISTICS*);

namespace {

using bktest::adapter;
using bktest::function;
using bktest::json;
using bktest::phys_port;
using namespace std::chrono_literals;

TEST(Translation, EveryRowOfTheTable) {
    struct Case {
        std::uint32_t driver, dstat;
        HBA_STATUS hba;
    };
    // Only driver status 15 is paired with a nonzero dstat, because there the dstat picks the
    // answer: 0x02 gives 9, 0x08 gives 10 and 0x28 gives 1. 0x302 must give the same 9 as 0x02, so
    // the higher bits may not disturb the match. The last four rows pin the fallback answer 1, up
    // to 0xFFFFFFFF.
    const Case cases[] = {
        {0, 0, 0},      {3, 0, 0},      {5, 0, 0},     {7, 0, 0},          {8, 0, 0},  {2, 0, 10},    {4, 0, 10},
        {23, 0, 10},    {6, 0, 4},      {9, 0, 6},     {12, 0, 2},         {20, 0, 2}, {15, 0x00, 0}, {15, 0x02, 9},
        {15, 0x08, 10}, {15, 0x18, 10}, {15, 0x28, 1}, {15, 0x302, 9},     {16, 0, 7}, {21, 0, 30},   {22, 0, 12},
        {40, 0, 1},     {1, 0, 1},      {17, 0, 1},    {0xFFFFFFFF, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bkfcapi_translate_to_capi_status(c.driver, c.dstat), c.hba)
            << "driver " << c.driver << " dstat " << c.dstat;
}

TEST(PortTables, SpeedsAndStates) {
    // The result is a flag, not a number that grows with the code: 4 maps to 8 while 16 maps to 4.
    // The codes 3 and 0 match no speed and must give 0.
    const std::pair<std::uint32_t, HBA_PORTSPEED> speeds[] = {{1, 1},   {2, 2},   {4, 8},     {8, 16}, {16, 4},
                                                              {22, 32}, {50, 64}, {100, 128}, {3, 0},  {0, 0}};
    for (const auto& [code, speed] : speeds) EXPECT_EQ(bk::snia::port_speed(code), speed) << code;
    // With the second argument true, one old code is widened into a set of speed flags. For
    // example 0x04 becomes 0x0B, which is 0x08, 0x02 and 0x01 together, and 0x08 and 0x0C share
    // the set 0x1A.
    const std::pair<std::uint32_t, HBA_PORTSPEED> old_sets[] = {{0x64, 0xE0}, {0x32, 0x70}, {0x10, 0x04}, {0x16, 0x38},
                                                                {0x08, 0x1A}, {0x0C, 0x1A}, {0x04, 0x0B}, {0x02, 0x03},
                                                                {0x01, 0x01}, {0x00, 0x00}};
    for (const auto& [s, set] : old_sets) EXPECT_EQ(bk::snia::supported_speed(s, true), set) << s;
    // With the flag false the value is already a set and passes through unchanged. The same 0x08
    // becomes 0x1A in the table above.
    EXPECT_EQ(bk::snia::supported_speed(0x08, false), 0x08u);
    EXPECT_EQ(bk::snia::port_state(0), HBA_PORTSTATE_ONLINE);
    EXPECT_EQ(bk::snia::port_state(1), HBA_PORTSTATE_OFFLINE);
    EXPECT_EQ(bk::snia::port_state(2), HBA_PORTSTATE_LINKDOWN);
    EXPECT_EQ(bk::snia::port_state(7), HBA_PORTSTATE_UNKNOWN);
}

TEST(PortAttributes, FieldByField) {
    bk_priv_db pdb;
    const std::uint8_t wwnn[8] = {0x20, 0, 0, 0x1e, 0x6b, 0, 0, 1};
    std::memcpy(pdb.wwnn, wwnn, 8);
    // The version string decides how port_supported_speed is read. Under this one 0x38 is copied
    // as it stands; the test later switches to 1.0.0, where 8 comes out as 0x1A.
    std::strcpy(pdb.driver_version, "2.1.90.0");  // new speed codes
    bk::bk_hba_port p{};
    p.wwpn[0] = 0x21;
    // Byte 0 is nonzero on purpose: PortFcId must come from bytes 1 to 3 alone, so 02 03 00 gives
    // 0x020300 and the leading 0x01 is dropped.
    const std::uint8_t id[4] = {0x01, 0x02, 0x03, 0x00};
    std::memcpy(p.port_id, id, 4);
    p.port_type = 2;
    p.port_state = 2;
    // Each type bit lands in a different byte of the 32-byte map. Bit 0x1 becomes 0x01 in byte 1
    // and bit 0x2 becomes 0x02 in byte 0, so 0x3 sets both bytes and the active value 0x1 sets
    // byte 1 alone.
    p.port_supported_fc4_types = 0x3;
    p.port_active_fc4_types = 0x1;
    p.port_supported_speed = 0x38;
    p.port_speed = 16;
    p.os_device_name = 7;
    p.disc_port_cnt = 4;
    // Set so that the zero check on FabricName below means something: the copy must write zeros
    // there, not pass this 0x55 on.
    p.fabric_name[0] = 0x55;
    HBA_PORTATTRIBUTES a;
    // The 0xAB filler tells a field the copy wrote as zero from one it left alone, which a zeroed
    // struct could not show.
    std::memset(&a, 0xAB, sizeof a);
    bkfccapi_copy_hbaport_attributes(&pdb, &p, &a);
    EXPECT_EQ(std::memcmp(a.NodeWWN.wwn, wwnn, 8), 0);
    EXPECT_EQ(a.PortWWN.wwn[0], 0x21);
    EXPECT_EQ(a.PortFcId, 0x020300u) << "domain, area, AL_PA of bytes 1 to 3";
    EXPECT_EQ(a.PortType, HBA_PORTTYPE_NLPORT);
    EXPECT_EQ(a.PortState, HBA_PORTSTATE_LINKDOWN);
    EXPECT_EQ(a.PortSupportedFc4Types.bits[0], 0x02);
    EXPECT_EQ(a.PortSupportedFc4Types.bits[1], 0x01);
    EXPECT_EQ(a.PortActiveFc4Types.bits[0], 0x00);
    EXPECT_EQ(a.PortActiveFc4Types.bits[1], 0x01);
    EXPECT_EQ(a.PortActiveFc4Types.bits[31], 0x00);
    EXPECT_STREQ(a.PortSymbolicName, "");
    EXPECT_STREQ(a.OSDeviceName, "vmhba7");
    EXPECT_EQ(a.PortSupportedSpeed, 0x38u);
    EXPECT_EQ(a.PortSpeed, 4u);
    EXPECT_EQ(a.PortMaxFrameSize, 2048u);
    for (const auto b : a.FabricName.wwn) EXPECT_EQ(b, 0);
    EXPECT_EQ(a.NumberofDiscoveredPorts, 4u);

    // Old speed codes convert the supported set.
    std::strcpy(pdb.driver_version, "1.0.0");
    p.port_supported_speed = 8;
    bkfccapi_copy_hbaport_attributes(&pdb, &p, &a);
    EXPECT_EQ(a.PortSupportedSpeed, 0x1Au);

    // A discovered port goes through its own copy function. Type, state and speed are expected as
    // 1 although d carries nothing but a WWPN, and OSDeviceName must keep the caller's bytes.
    bk::bk_disc_port_op_data d{};
    d.wwpn[7] = 9;
    std::memset(&a, 0xAB, sizeof a);
    bkfccapi_copy_discport_attributes(&pdb, &d, &a);
    EXPECT_EQ(a.PortWWN.wwn[7], 9);
    EXPECT_EQ(a.PortType, 1u);
    EXPECT_EQ(a.PortState, 1u);
    EXPECT_EQ(a.PortSpeed, 1u);
    EXPECT_EQ(a.FabricName.wwn[0], 0);
    EXPECT_EQ(a.FabricName.wwn[1], 0xAB);  // only the first byte is set
    EXPECT_EQ(static_cast<unsigned char>(a.OSDeviceName[0]), 0xAB);
}

TEST(AdapterName, ModelCutTo31AndOpenableByTheSameName) {
    bk_hw_info hw;
    // Forty characters exceed the 31 that go into the name, and hw.model must have room for them
    // plus the terminator because strcpy does not check.
    const std::string model(40, 'M');
    std::strcpy(hw.model, model.c_str());
    bk_priv_db pdb;
    pdb.hw_info = &hw;
    const std::string name = bk::snia::adapter_name(pdb, 3);
    EXPECT_EQ(name, "brenik-" + std::string(31, 'M') + "-3");
    std::array<char, 64> out{};
    out.fill('x');
    bk::snia::write_adapter_name(pdb, 3, out);
    EXPECT_STREQ(out.data(), name.c_str());
    // Ten bytes hold nine characters and the terminator: the seven of "brenik-" and two of the
    // model. The name is cut to fit and still ends in a null.
    std::array<char, 10> small{};
    bk::snia::write_adapter_name(pdb, 3, small);
    EXPECT_STREQ(small.data(), "brenik-MM");
    // Without hardware info there is no model to build from, so the result is the empty string and
    // not a name with a gap in it.
    pdb.hw_info = nullptr;
    EXPECT_EQ(bk::snia::adapter_name(pdb, 0), "");
}

// ---------------------------------------------------------------------------
// Mapping walk over a synthetic target/LUN list

struct Target {
    // Doubles as the key of the fake: it is written to PortName[7], where responder() looks it up,
    // and also to TargetId and PortId[2]. Two targets with the same id would both get the first
    // one's answer.
    std::uint8_t id;
    // LUN numbers whose slot in the entry's Data array is set to 0x80. Each value is used as an
    // index without a check, so it must lie inside that array.
    std::vector<std::uint16_t> enabled;
    std::vector<std::array<std::uint8_t, 2>> reported;  // first two bytes of each 8-byte LUN
    // Status returned for REPORT LUNS on this target. The walk drops the target on 1 but still
    // lists its LUNs on 9.
    HBA_STATUS answer = 0;
    std::uint8_t loop_id = 0x10;
    // The default makes a fabric device, whose FcId comes from PortId. With 0 the walk treats it
    // as a loop device and derives the FcId from loop_id.
    std::uint8_t dev_type = 0x08;
};

// Builds the target list as raw bytes: a header with the 16-bit count at offset 2, then the
// entries back to back. A nonzero claimed replaces the count without adding entries, which gives a
// list that promises more than it holds; 0 means the true count.
std::vector<std::uint8_t> make_list(const std::vector<Target>& targets, std::uint16_t claimed = 0) {
    std::vector<std::uint8_t> list(bk::snia::kTgtLunHeaderBytes + targets.size() * sizeof(bk::TGT_LUN_DATA_ENTRY));
    const std::uint16_t count = claimed != 0 ? claimed : static_cast<std::uint16_t>(targets.size());
    std::memcpy(list.data() + 2, &count, 2);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        bk::TGT_LUN_DATA_ENTRY e{};
        e.PortName[0] = 0x50;
        e.PortName[7] = targets[i].id;
        e.NodeName[7] = targets[i].id;
        e.LunCount = static_cast<std::uint16_t>(targets[i].reported.size());
        e.BusNumber = 0;
        e.TargetId = targets[i].id;
        e.DevType = targets[i].dev_type;
        e.LoopId = targets[i].loop_id;
        e.PortId[1] = 0x01;
        e.PortId[2] = targets[i].id;
        for (const auto lun : targets[i].enabled) e.Data[lun] = 0x80;
        std::memcpy(list.data() + bk::snia::kTgtLunHeaderBytes + i * sizeof e, &e, sizeof e);
    }
    return list;
}

// The returned function holds a reference to targets, so the vector must outlive it. Passing a
// temporary would leave the reference dangling.
bk::snia::ReportLuns responder(const std::vector<Target>& targets) {
    return [&targets](const bk::TGT_LUN_DATA_ENTRY& t, std::span<std::uint8_t> rsp) -> HBA_STATUS {
        for (const Target& tg : targets) {
            if (tg.id != t.PortName[7]) continue;
            // The REPORT LUNS header carries the list length in bytes, high byte first, and the
            // LUNs start at offset 8. Five LUNs give 40, so rsp[3] is 40 and the last LUN starts
            // at byte 40. The span must hold 8 bytes more than that length.
            const std::uint32_t len = static_cast<std::uint32_t>(tg.reported.size() * 8);
            rsp[0] = static_cast<std::uint8_t>(len >> 24);
            rsp[1] = static_cast<std::uint8_t>(len >> 16);
            rsp[2] = static_cast<std::uint8_t>(len >> 8);
            rsp[3] = static_cast<std::uint8_t>(len);
            for (std::size_t i = 0; i < tg.reported.size(); ++i) {
                rsp[8 + 8 * i] = tg.reported[i][0];
                rsp[9 + 8 * i] = tg.reported[i][1];
            }
            return tg.answer;
        }
        return 1;
    };
}

TEST(MappingWalk, CountsOnlyEnabledLunsBelow4096) {
    const std::vector<Target> targets{
        {1, {0, 1, 3}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0x40, 0x05}}},  // 2 disabled, 0x4005 has no flag
        {2, {0, 5}, {{0, 0}, {0, 5}}},
        {3, {0}, {{0, 0}}, 1},  // REPORT LUNS fails: left out
        {4, {0}, {{0, 0}}, 9},  // check condition: still listed
    };
    const auto list = make_list(targets);
    // A counting pass takes an empty output span, and its result sizes the second pass. Target 1
    // adds three LUNs, target 2 two, target 3 none and target 4 one, six in all.
    const auto counted = bk::snia::map_targets(list, responder(targets), {}, true);
    EXPECT_EQ(counted.status, 0u);
    EXPECT_EQ(counted.found, 6u);

    std::vector<HBA_FCPSCSIENTRY> out(6);
    const auto filled = bk::snia::map_targets(list, responder(targets), out, false);
    EXPECT_EQ(filled.status, 0u);
    ASSERT_EQ(filled.found, 6u);
    const std::pair<std::uint8_t, std::uint32_t> expect[] = {{1, 0}, {1, 1}, {1, 3}, {2, 0}, {2, 5}, {4, 0}};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].ScsiId.ScsiTargetNumber, expect[i].first) << i;
        EXPECT_EQ(out[i].ScsiId.ScsiOSLun, expect[i].second) << i;
        EXPECT_EQ(out[i].FcpId.PortWWN.wwn[7], expect[i].first) << i;
        // FcpLun is a 64-bit integer that holds the eight LUN bytes in wire order, so it is
        // compared as bytes. Byte 1 carries the whole number for the small LUNs used here.
        std::uint8_t lun[8];
        std::memcpy(lun, &out[i].FcpId.FcpLun, 8);
        EXPECT_EQ(lun[1], expect[i].second) << i;
        EXPECT_EQ(out[i].FcpId.FcId, 0x010000u | expect[i].first << 8u) << "fabric device: the port id as given";
    }
}

TEST(MappingWalk, CapacityReachedAnswersMoreData) {
    const std::vector<Target> targets{{1, {0, 1, 2, 3, 4}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}}};
    const auto list = make_list(targets);
    std::vector<HBA_FCPSCSIENTRY> out(2);
    const auto r = bk::snia::map_targets(list, responder(targets), out, false);
    // Five LUNs qualify but two slots exist. Status 7 reports the shortage, and found is the
    // number of entries written, not the five a caller would need room for.
    EXPECT_EQ(r.status, 7u);
    EXPECT_EQ(r.found, 2u);
}

TEST(MappingWalk, LoopDeviceGetsItsAlpaAndListBoundsHold) {
    std::vector<Target> targets{{1, {0}, {{0, 0}}, 0, 0, 0}};  // loop id 0, not a fabric device
    auto list = make_list(targets);
    std::vector<HBA_FCPSCSIENTRY> out(1);
    std::memset(out.data(), 0, sizeof(HBA_FCPSCSIENTRY));
    auto r = bk::snia::map_targets(list, responder(targets), out, false);
    ASSERT_EQ(r.found, 1u);
    // On an arbitrated loop, loop id 0 stands for AL_PA 0xEF. The PortId bytes in the entry must
    // not be used here.
    EXPECT_EQ(out[0].FcpId.FcId, 0xEFu);

    // A list claiming more targets than its bytes hold is walked as far as it goes.
    list = make_list(targets, 500);
    r = bk::snia::map_targets(list, responder(targets), {}, true);
    EXPECT_EQ(r.found, 1u);
    // A header cut short holds nothing.
    r = bk::snia::map_targets(std::span(list).first(10), responder(targets), {}, true);
    EXPECT_EQ(r.found, 0u);
}

TEST(MappingWalk, ReportedLengthIsBoundedByLunCount) {
    // REPORT LUNS says 3 LUNs but the list's entry counts 1.
    std::vector<Target> targets{{1, {0, 1, 2}, {{0, 0}, {0, 1}, {0, 2}}}};
    auto list = make_list(targets);
    std::uint16_t one = 1;
    // make_list() takes LunCount from the reported LUNs, so it has to be patched afterwards to
    // disagree with them. The responder still announces 24 bytes, and the walk must stop after the
    // first LUN.
    std::memcpy(list.data() + bk::snia::kTgtLunHeaderBytes + offsetof(bk::TGT_LUN_DATA_ENTRY, LunCount), &one, 2);
    const auto r = bk::snia::map_targets(list, responder(targets), {}, true);
    EXPECT_EQ(r.found, 1u);
}

// The first byte counts only through its top bits: 0x40 is kept and gives 0x4005, while the low
// bits of 0x01 are dropped and leave 5. This is why a flat-addressed LUN 5 does not match the
// enabled flag of LUN 5 in the walk above.
TEST(FcpLun, FlatAndPeripheralAddressing) {
    const auto lun = [](std::uint8_t b0, std::uint8_t b1) {
        HBA_UINT64 v = 0;
        std::uint8_t b[8] = {b0, b1};
        std::memcpy(&v, b, 8);
        return bk::snia::fcp_lun_number(v);
    };
    EXPECT_EQ(lun(0x00, 0x05), 5);
    EXPECT_EQ(lun(0x40, 0x05), 0x4005);
    EXPECT_EQ(lun(0x01, 0x05), 5);
}

// ---------------------------------------------------------------------------
// Adapter attributes over the simulated host

// A VPD image: identifier string, then an area with "EC", then the end tag.
std::string vpd_hex(const std::string& ident, const std::string& ec) {
    // Each length is written as one low byte followed by a zero high byte, so ident must stay
    // below 256 characters and ec below 253. For "EC-77" the area is 8 bytes: two for the keyword,
    // one for its length and five of text.
    std::string bytes;
    bytes += '\x82';
    bytes += static_cast<char>(ident.size());
    bytes += '\0';
    bytes += ident;
    bytes += '\x90';
    const std::size_t area = 3 + ec.size();
    bytes += static_cast<char>(area);
    bytes += '\0';
    bytes += "EC";
    bytes += static_cast<char>(ec.size());
    bytes += ec;
    bytes += '\x78';
    std::string hex;
    char two[3];
    // Reading the bytes as unsigned matters: a signed 0x82 would be widened to a negative int and
    // print as ffffff82, which does not fit the three-byte buffer.
    for (const unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

class NodeAttributes : public bktest::OpenHostTest {
protected:
    void SetUp() override { brenik::timeseam::enable_virtual(); }

    // Runs the query and the copy that turn an open port into adapter attributes, so open_host()
    // must come first. It uses EXPECT and not ASSERT because an ASSERT cannot return from a
    // function with a result; a port that does not resolve yields the zeroed struct.
    HBA_ADAPTERATTRIBUTES attributes(int handle) {
        HBA_ADAPTERATTRIBUTES a;
        std::memset(&a, 0, sizeof a);
        bk_port_ref port(static_cast<std::uint32_t>(handle));
        EXPECT_TRUE(port);
        if (!port) return a;
        bk::bk_hba_node node{};
        EXPECT_EQ(bkfcapi_query_hbanode(port.get(), &node), 0u);
        bkfccapi_copy_hbanode_attributes(port.get(), &node, &a);
        return a;
    }
};

TEST_F(NodeAttributes, FlashVpdOfFunctionTwoGivesHardwareVersionAndDescription) {
    // The third argument of function() is 2, the function number in the test's name, and the VPD
    // sits in flash region 0xD4. Its EC text and identifier string must surface as HardwareVersion
    // and ModelDescription.
    json a = adapter("S2261", 0x2261, json::array({function(0x41, 0, 2, json::array({phys_port(1)}))}));
    a["flash"] = {
        {"regions", json::array({{{"code", 0xD4}, {"contents", {{"hex", vpd_hex("Quad ident", "EC-77")}}}}})}};
    a["model"] = "QMODEL";
    open_host(bktest::host(json::array({a})), 1);
    const HBA_ADAPTERATTRIBUTES attrs = attributes(port());
    EXPECT_STREQ(attrs.HardwareVersion, "EC-77");
    EXPECT_STREQ(attrs.ModelDescription, "Quad ident");
    EXPECT_STREQ(attrs.Model, "QMODEL");
    EXPECT_STREQ(attrs.NodeSymbolicName, "QMODEL HBA Driver");
    EXPECT_STREQ(attrs.SerialNumber, "S2261");
    EXPECT_STREQ(attrs.Manufacturer, "Brenik");
    EXPECT_STREQ(attrs.DriverVersion, "v.2.1.90.0");
    EXPECT_STREQ(attrs.FirmwareVersion, "v.9.12.1");
    EXPECT_STREQ(attrs.OptionROMVersion, "v.7.10");
    EXPECT_STREQ(attrs.DriverName, "bknativefc");
    EXPECT_EQ(attrs.NumberOfPorts, 1u);
    EXPECT_EQ(attrs.VendorSpecificID, 0u);
}

TEST_F(NodeAttributes, DriverVpdGivesManufacturerKeyword) {
    // No flash contents are given for this adapter, so HardwareVersion falls to the manufacturer
    // text and ModelDescription to the built name.
    json a = adapter("S2532", 0x2532, json::array({function(0x42, 0, 0, json::array({phys_port(1)}))}));
    a["manufacturer"] = "MakerCo";
    open_host(bktest::host(json::array({a})), 1);
    const HBA_ADAPTERATTRIBUTES attrs = attributes(port());
    EXPECT_STREQ(attrs.HardwareVersion, "MakerCo");
    EXPECT_STREQ(attrs.ModelDescription, "Brenik BK-S2532");
}

using brenik::testing::seconds_with_clock;

TEST_F(NodeAttributes, BusyFlashIsRetriedTenTimesThenGivesUp) {
    json a = adapter("S2261", 0x2261, json::array({function(0x41, 0, 2, json::array({phys_port(1)}))}));
    a["flash"] = {{"regions", json::array({{{"code", 0xD4}, {"contents", {{"hex", vpd_hex("Id", "EC-1")}}}}})}};
    open_host(bktest::host(json::array({a})), 1);
    // Ten busy answers are the most the reader survives: each is followed by a wait of 20 s, and
    // the eleventh attempt succeeds.
    bksim::inject_status(1, 21, 2, 10);
    HBA_ADAPTERATTRIBUTES attrs{};
    const std::int64_t took = seconds_with_clock([&] { attrs = attributes(port()); });
    EXPECT_STREQ(attrs.HardwareVersion, "EC-1");
    // Ten waits of 20 s (the clock may run a little past while the
    // thread wakes).
    EXPECT_GE(took, 200);

    // One more busy answer than the retries cover. The flash fields then fall back to an empty
    // version and the built description, while the remaining attributes are still filled in.
    bksim::inject_status(1, 21, 2, 11);
    seconds_with_clock([&] { attrs = attributes(port()); });
    EXPECT_STREQ(attrs.HardwareVersion, "");
    EXPECT_STREQ(attrs.ModelDescription, "Brenik BK-S2261");
    EXPECT_STREQ(attrs.DriverName, "bknativefc");
}

TEST_F(NodeAttributes, FailedActiveRegionQueryLeavesHardwareVersionEmpty) {
    json a = adapter("S2281", 0x2281, json::array({function(0x43, 0, 0, json::array({phys_port(1)}))}));
    open_host(bktest::host(json::array({a})), 1);
    // The failure is spent by the first attributes() call, so the second one at the end reads
    // normally without anything being cleared.
    bksim::inject_status(1, 67, 1);
    const HBA_ADAPTERATTRIBUTES attrs = attributes(port());
    EXPECT_STREQ(attrs.HardwareVersion, "");
    EXPECT_STREQ(attrs.DriverVersion, "v.2.1.90.0");
    EXPECT_EQ(attrs.NumberOfPorts, 1u);
    EXPECT_STREQ(attrs.DriverName, "bknativefc");
    // Without the fault the active copy's VPD is read.
    const HBA_ADAPTERATTRIBUTES again = attributes(port());
    EXPECT_STRNE(again.HardwareVersion, "");
}

// A port without a PCI-function record has no device whose statistics
// carry frame counters.
TEST_F(NodeAttributes, StatisticsWithoutFrameCountersKeepMinusOne) {
    json a = adapter("S2532", 0x2532,
                     json::array({function(0x42, 0, 0, json::array({phys_port(1, {{"interface_type", 2}})}))}));
    open_host(bktest::host(json::array({a})), 1);
    // Starts at zero, so each -1 checked below must have been written by the call.
    HBA_PORTSTATISTICS s{};
    ASSERT_EQ(bkhba_GetPortStatistics(static_cast<HBA_HANDLE>(port()), 0, &s), 0u);
    for (const HBA_INT64 v :
         {s.TxFrames, s.RxFrames, s.NOSCount, s.DumpedFrames, s.TxWords, s.RxWords, s.SecondsSinceLastReset})
        EXPECT_EQ(v, -1);
    EXPECT_EQ(s.LIPCount, 0);
}

}  // namespace
