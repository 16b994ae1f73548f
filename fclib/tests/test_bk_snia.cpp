// The SNIA vendor entry through the host's real SNIA common library, and
// its registration tables looked up by name.
#include "bk_snia_host.h"
#include "bk_test_host.h"

#include <vendorhbaapi.h>

#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::adapter;
using bktest::function;
using bktest::json;
using bktest::phys_port;
using namespace std::chrono_literals;

const std::string kLongModel = "MODEL-WITH-THIRTY-TWO-CHARACTERS";  // 32
// A std::string cannot give its length at compile time here, so the literal is repeated; 33 is its
// 32 characters plus the terminating null. The length matters because
// ListsNamesAndOpensEveryAdapter expects the adapter name to keep 31 of them, and a shorter model
// would not show the cut.
static_assert(sizeof("MODEL-WITH-THIRTY-TWO-CHARACTERS") == 33);

// Target n gets node name 0x50/n, port name 0x51/n and address 0x010500 + n, so target 2 sits at
// 0x010502 and tests find it with wwn_bytes(0x51, 2). An entry of luns is either a bare number or
// an object that can mark the LUN disabled.
json remote_target(std::uint32_t n, json luns) {
    return {{"wwnn", bktest::wwn(0x50, n)},
            {"wwpn", bktest::wwn(0x51, n)},
            {"kind", "scsi_target"},
            {"port_id", 0x010500 + n},
            {"luns", std::move(luns)}};
}

// Port 1 (0x2261, fabric, targets), port 2 (32-character model), port 3.
json snia_host() {
    // The four bytes of 0x01020304 differ so that the RLS test can tell the byte order of the
    // response. The targets carry five enabled LUNs, then one enabled and one disabled, which
    // gives the total of 6 in the mapping test.
    json p1 = phys_port(
        1, {{"topology", 8},
            {"statistics", {{"TotalLinkFailures", 0x01020304}, {"InvalidCRCCount", 6}}},
            {"remote_ports", json::array({remote_target(1, json::array({0, 1, 2, 3, 4})),
                                          remote_target(2, json::array({0, {{"lun", 1}, {"enabled", false}}}))})}});
    // Adapters are listed in the order of the array built from a1, a2 and a3, so open(0) reaches
    // S1 and index 1 gives the name made from the long model.
    json a1 = adapter("S1", 0x2261, json::array({function(0x41, 0, 0, json::array({p1}))}));
    json a2 = adapter("S2", 0x2532, json::array({function(0x42, 0, 0, json::array({phys_port(2)}))}));
    a2["model"] = kLongModel;
    json p3 = phys_port(3);
    json a3 = adapter("S3", 0x2532, json::array({function(0x43, 0, 0, json::array({p3}))}));
    return bktest::host(json::array({a1, a2, a3}));
}

// Copies the eight bytes in order, without swapping, so byte 7 of the result is the last byte of
// the array.
HBA_WWN to_wwn(const std::array<std::uint8_t, 8>& b) {
    HBA_WWN w{};
    std::memcpy(w.wwn, b.data(), 8);
    return w;
}

// Gives each test a freshly loaded library on a simulated host. SetUp clears what an earlier test
// left and sets the description before LoadLibrary; TearDown closes the handles, frees the library
// and puts the default host back. A subclass that changes the host overrides description() and
// adapter_count() together, because open() checks the library's count against the latter.
class Snia : public ::testing::Test {
protected:
    void SetUp() override {
        api_ = bktest::snia::hbaapi();
        if (api_ == nullptr) {
            if (std::getenv("CI") == nullptr) GTEST_SKIP() << "no mount namespace for /etc/hba.conf";
            return;
        }
        bksim::clear_injections();
        bksim::reset_state();
        bktest::use_host(description());
        ASSERT_EQ(api_->LoadLibrary(), 0u);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp skipped the test, and then there is no library
        // to free.
        if (api_ == nullptr) return;
        for (const HBA_HANDLE h : opened_) api_->CloseAdapter(h);
        api_->FreeLibrary();
        bksim::clear_injections();
        bksim::use_default_description();
    }
    virtual json description() const { return snia_host(); }
    virtual HBA_UINT32 adapter_count() const { return 3; }
    // Goes from index to name to handle, the way a client of the common library does, and records
    // the handle for TearDown. It uses EXPECT rather than ASSERT because it returns a value; after
    // a failure the caller gets 0.
    HBA_HANDLE open(HBA_UINT32 index) {
        // The common library numbers the adapters when asked for the count.
        EXPECT_EQ(api_->GetNumberOfAdapters(), adapter_count());
        char name[64] = {};
        EXPECT_EQ(api_->GetAdapterName(index, name), 0u);
        const HBA_HANDLE h = api_->OpenAdapter(name);
        EXPECT_NE(h, 0u) << name;
        if (h != 0) opened_.push_back(h);
        return h;
    }
    bktest::snia::Hbaapi* api_ = nullptr;
    // Holds one entry for each successful open(). Tests that call OpenAdapter themselves are not
    // tracked here and close their own handles.
    std::vector<HBA_HANDLE> opened_;
};

TEST_F(Snia, ListsNamesAndOpensEveryAdapter) {
    ASSERT_EQ(api_->GetNumberOfAdapters(), 3u);
    char name[64] = {};
    ASSERT_EQ(api_->GetAdapterName(0, name), 0u);
    EXPECT_STREQ(name, "brenik-BK-S1-0");
    ASSERT_EQ(api_->GetAdapterName(1, name), 0u);
    // The model is cut to 31 characters in the name, so the final S is lost, while the attributes
    // checked below still carry all 32. The index suffix keeps the name tied to adapter 1.
    EXPECT_EQ(std::string(name), "brenik-" + kLongModel.substr(0, 31) + "-1");
    // The 32-character model opens too.
    const HBA_HANDLE h = api_->OpenAdapter(name);
    ASSERT_NE(h, 0u);
    HBA_ADAPTERATTRIBUTES attrs{};
    EXPECT_EQ(api_->GetAdapterAttributes(h, &attrs), 0u);
    EXPECT_EQ(std::string(attrs.Model), kLongModel);
    api_->CloseAdapter(h);
    char unknown[] = "brenik-NOPE-0";
    EXPECT_EQ(api_->OpenAdapter(unknown), 0u);
}

// Both opens return the same handle value, so the library has to count them: after the first close
// the port query still gives 0, and after the second it gives 3, invalid handle.
TEST_F(Snia, HandleOpenedTwiceStaysValidUntilTheSecondClose) {
    ASSERT_EQ(api_->GetNumberOfAdapters(), 3u);
    char name[64] = {};
    ASSERT_EQ(api_->GetAdapterName(0, name), 0u);
    const HBA_HANDLE a = api_->OpenAdapter(name);
    const HBA_HANDLE b = api_->OpenAdapter(name);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a, b);
    HBA_PORTATTRIBUTES p{};
    api_->CloseAdapter(a);
    EXPECT_EQ(api_->GetAdapterPortAttributes(a, 0, &p), 0u);
    api_->CloseAdapter(a);
    EXPECT_EQ(api_->GetAdapterPortAttributes(a, 0, &p), 3u);
}

TEST_F(Snia, DriverStatusesReachTheCallerTranslated) {
    const HBA_HANDLE h = open(0);
    // Each pair is the driver's status and the HBA status the caller must get. The last one, 8, is
    // not an error to the caller and comes out as 0.
    const std::pair<std::uint32_t, HBA_STATUS> cases[] = {{2, 10}, {6, 4}, {16, 7}, {8, 0}};
    for (const auto& [driver, hba] : cases) {
        // Injected after open() so that opening the adapter is not affected. The call numbered 19
        // on host 1 is the one behind the port attributes; PortAttributesCarryThe24BitAddress
        // alters the same record.
        bksim::inject_status(1, 19, driver);
        HBA_PORTATTRIBUTES p{};
        EXPECT_EQ(api_->GetAdapterPortAttributes(h, 0, &p), hba) << driver;
    }
}

TEST_F(Snia, DiscoveredPortsByIndexAndByWwn) {
    const HBA_HANDLE h = open(0);
    HBA_PORTATTRIBUTES p{};
    // Discovered ports are numbered from 0 in the order of remote_ports, so index 1 is target 2.
    ASSERT_EQ(api_->GetDiscoveredPortAttributes(h, 0, 1, &p), 0u);
    EXPECT_EQ(std::memcmp(p.PortWWN.wwn, bktest::wwn_bytes(0x51, 2).data(), 8), 0);
    EXPECT_EQ(p.PortSpeed, 1u);
    HBA_PORTATTRIBUTES q{};
    ASSERT_EQ(api_->GetPortAttributesByWWN(h, to_wwn(bktest::wwn_bytes(0x51, 2)), &q), 0u);
    // Both records started out zeroed, so comparing the whole struct shows that the lookup by WWN
    // fills the same fields with the same values as the lookup by index.
    EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
    // The adapter's own port name is accepted as well and yields the local port, recognisable by
    // its two discovered targets.
    ASSERT_EQ(api_->GetPortAttributesByWWN(h, to_wwn(bktest::wwn_bytes(0x21, 1)), &q), 0u);
    EXPECT_EQ(q.NumberofDiscoveredPorts, 2u);
    EXPECT_EQ(api_->GetPortAttributesByWWN(h, to_wwn(bktest::wwn_bytes(0x51, 9)), &q), 5u);
    EXPECT_EQ(api_->GetDiscoveredPortAttributes(h, 0, 7, &p), 6u);
    // Cut to 16 bits, 0x10001 would become 1 and wrongly return target 2 with status 0.
    EXPECT_EQ(api_->GetDiscoveredPortAttributes(h, 0, 0x10001, &p), 6u) << "an index above 16 bits does not wrap";
}

TEST_F(Snia, StatisticsAndFc4Statistics) {
    const HBA_HANDLE h = open(0);
    HBA_PORTSTATISTICS s{};
    ASSERT_EQ(api_->GetPortStatistics(h, 0, &s), 0u);
    EXPECT_EQ(s.LinkFailureCount, 0x01020304);
    // The description sets no separate error frame count; this field is expected to show the same
    // figure as the link failures.
    EXPECT_EQ(s.ErrorFrames, 0x01020304);
    EXPECT_EQ(s.InvalidCRCCount, 6);
    EXPECT_EQ(s.TxFrames, 0);  // counted on this device
    // In the SNIA statistics -1 marks a counter that is not supported, which is why the 0 in
    // TxFrames above is a real count and not a gap.
    EXPECT_EQ(s.SecondsSinceLastReset, -1);

    HBA_FC4STATISTICS f{};
    EXPECT_EQ(api_->GetFC4Statistics(h, to_wwn(bktest::wwn_bytes(0x21, 1)), 1, &f), 0u);
    EXPECT_EQ(api_->GetFC4Statistics(h, to_wwn(bktest::wwn_bytes(0x21, 1)), 8, &f), 28u);
    // Port 2 exists on this host but belongs to adapter S2, so through the handle of S1 its name
    // is an illegal WWN.
    EXPECT_EQ(api_->GetFC4Statistics(h, to_wwn(bktest::wwn_bytes(0x21, 2)), 1, &f), 5u);
}

TEST_F(Snia, RlsOwnPortIsBigEndianAndShortBuffersGetOnlyTheReplyCode) {
    const HBA_HANDLE h = open(0);
    const HBA_WWN own = to_wwn(bktest::wwn_bytes(0x21, 1));
    std::array<std::uint8_t, 28> rsp{};
    // The fill byte shows which bytes a call wrote: after the short call, everything behind the
    // reply code must still be 0xEE.
    rsp.fill(0xEE);
    // A full response takes 28 bytes, a four-byte header and six four-byte counters, so 27 is the
    // largest size that must be refused.
    HBA_UINT32 size = 27;
    EXPECT_EQ(api_->SendRLS(h, own, own, rsp.data(), &size), 7u);
    EXPECT_EQ(rsp[0], 0x02);
    for (std::size_t i = 1; i < rsp.size(); ++i) EXPECT_EQ(rsp[i], 0xEE) << i;
    size = 28;
    ASSERT_EQ(api_->SendRLS(h, own, own, rsp.data(), &size), 0u);
    const std::array<std::uint8_t, 4> failures{0x01, 0x02, 0x03, 0x04};
    // The link failure count is the first counter, right after the header. Its high byte comes
    // first, whatever the byte order of the host.
    EXPECT_TRUE(std::equal(failures.begin(), failures.end(), rsp.begin() + 4));
    // The CRC error count is the last counter, in bytes 24 to 27, and big-endian order puts the
    // value 6 in the last byte.
    EXPECT_EQ(rsp[27], 6);
    const HBA_WWN zero{};
    EXPECT_EQ(api_->SendRLS(h, own, zero, rsp.data(), &size), 4u);
}

TEST_F(Snia, RnidAndCtArgumentsRefused) {
    const HBA_HANDLE h = open(0);
    std::array<std::uint8_t, 72> rsp{};
    HBA_UINT32 size = rsp.size();
    // HBA_WWNTYPE defines the values 0 and 1 for node and port names, so 2 is the first one
    // outside the enumeration.
    EXPECT_EQ(api_->SendRNID(h, to_wwn(bktest::wwn_bytes(0x51, 1)), static_cast<HBA_WWNTYPE>(2), rsp.data(), &size),
              4u);
    EXPECT_EQ(api_->SendRNID(h, to_wwn(bktest::wwn_bytes(0x51, 1)), PORT_WWN, rsp.data(), &size), 0u);
    EXPECT_EQ(rsp[0], 0xDF);

    // The journal shows what reached the driver. The CT request names a port of another adapter,
    // and the absence of callback 32 proves it was refused before anything was sent.
    bksim::start_journal();
    std::array<std::uint8_t, 16> req{};
    std::array<std::uint8_t, 64> ct{};
    HBA_UINT32 ct_size = ct.size();
    EXPECT_EQ(
        api_->SendCTPassThruV2(h, to_wwn(bktest::wwn_bytes(0x21, 2)), req.data(), req.size(), ct.data(), &ct_size), 5u);
    for (const auto& e : bksim::stop_journal()) EXPECT_NE(e.callback_id, 32u);

    // The WWN is left zero in the request on purpose. The record read back must carry the port's
    // own node name, 0x20/1, next to the three values stored here.
    HBA_MGMTINFO set{};
    set.IPVersion = 4;
    set.UDPPort = 0x1234;
    set.IPAddress[0] = 10;
    ASSERT_EQ(api_->SetRNIDMgmtInfo(h, &set), 0u);
    HBA_MGMTINFO got{};
    ASSERT_EQ(api_->GetRNIDMgmtInfo(h, &got), 0u);
    EXPECT_EQ(got.IPVersion, 4);
    EXPECT_EQ(got.UDPPort, 0x1234);
    EXPECT_EQ(got.IPAddress[0], 10);
    EXPECT_EQ(std::memcmp(got.wwn.wwn, bktest::wwn_bytes(0x20, 1).data(), 8), 0);
}

TEST_F(Snia, TargetMappingListsEnabledLunsAndReportsTheTotal) {
    const HBA_HANDLE h = open(0);
    // Target 1 has LUNs 0-4, target 2 LUN 0 enabled and LUN 1 disabled.
    std::vector<std::uint8_t> buf(8 + 304 * 8);
    // The buffer allows 8 bytes up to the first entry and 304 bytes for each of 8 entries, which
    // is more than the 6 the host has.
    auto* m = reinterpret_cast<HBA_FCPTARGETMAPPING*>(buf.data());
    m->NumberOfEntries = 0;
    EXPECT_EQ(api_->GetFcpTargetMapping(h, m), 7u);
    EXPECT_EQ(m->NumberOfEntries, 6u);
    // The count is both input and output. The call before left the total, 6, in it, so the
    // capacity has to be set again before each call.
    m->NumberOfEntries = 2;
    EXPECT_EQ(api_->GetFcpTargetMapping(h, m), 7u);
    EXPECT_EQ(m->NumberOfEntries, 6u);
    m->NumberOfEntries = 8;
    ASSERT_EQ(api_->GetFcpTargetMapping(h, m), 0u);
    ASSERT_EQ(m->NumberOfEntries, 6u);
    // Entry 1 is LUN 1 of target 1 and is compared with 101, which it cannot equal; the other
    // entries are compared with 1. A listed LUN 1 of target 2, which is disabled, would therefore
    // fail here.
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_NE(m->entry[i].ScsiId.ScsiOSLun, 1u + (i == 1 ? 100 : 0)) << i;
    EXPECT_EQ(m->entry[5].FcpId.PortWWN.wwn[7], 2);
    EXPECT_EQ(m->entry[5].ScsiId.ScsiOSLun, 0u);

    std::vector<std::uint8_t> buf2(8 + 560 * 8, 0x5A);
    auto* m2 = reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(buf2.data());
    // The count claims far more room than the buffer has. That holds because the library writes
    // just the 6 entries that exist, and a size computed from this count in 32 bits would
    // overflow.
    m2->NumberOfEntries = 0xFFFFFFFF;
    ASSERT_EQ(api_->GetFcpTargetMappingV2(h, to_wwn(bktest::wwn_bytes(0x21, 1)), m2), 0u);
    EXPECT_EQ(m2->NumberOfEntries, 6u);
    m2->NumberOfEntries = 2;
    EXPECT_EQ(api_->GetFcpTargetMappingV2(h, to_wwn(bktest::wwn_bytes(0x21, 1)), m2), 7u);
    EXPECT_EQ(m2->NumberOfEntries, 6u);
    // Entry 0 was filled by the successful call above, so the fill byte still in its LUID shows
    // that the library leaves that field alone.
    EXPECT_EQ(static_cast<std::uint8_t>(m2->entry[0].LUID.buffer[0]), 0x5A);
}

TEST_F(Snia, ScsiCommandsCarryTheRightCdb) {
    const HBA_HANDLE h = open(0);
    const HBA_WWN target = to_wwn(bktest::wwn_bytes(0x51, 1));
    std::vector<std::uint8_t> rsp(300), sense(32);
    bksim::start_journal();
    HBA_UINT64 lun = 0;
    // An HBA LUN is eight bytes with the number in the first two, high byte first. The bytes are
    // copied in so that the test does not depend on the host's byte order.
    std::uint8_t lun_bytes[8] = {0x00, 0x05};
    std::memcpy(&lun, lun_bytes, 8);
    EXPECT_EQ(api_->SendScsiInquiry(h, target, lun, 0, 0, rsp.data(), 300, sense.data(), 32), 0u);
    // The upper bits of the first byte select the addressing method. They have to survive the
    // conversion, so the driver gets 0x4005 and not 5.
    const std::uint8_t flat[8] = {0x40, 0x05};
    std::memcpy(&lun, flat, 8);
    api_->SendScsiInquiry(h, target, lun, 0, 0, rsp.data(), 300, sense.data(), 32);
    // 74565 is 0x12345, a length whose bytes all differ, so a swapped or dropped byte in the CDB
    // would show.
    std::vector<std::uint8_t> big(74565);
    api_->SendReportLUNs(h, target, big.data(), 74565, sense.data(), 32);
    std::vector<std::vector<std::uint8_t>> pt;
    // Other driver calls may be journaled too, so the pass-through requests are picked out by
    // callback 30. The size check that follows guards the indexing below it.
    for (const auto& e : bksim::stop_journal())
        if (e.callback_id == 30) pt.push_back(e.head);
    ASSERT_EQ(pt.size(), 3u);
    // TargetAddr.Lun at 16, Cdb at 42.
    EXPECT_EQ(pt[0][16] | (pt[0][17] << 8), 5);
    EXPECT_EQ(pt[0][42], 0x12);
    // Byte 46 is CDB byte 4, the INQUIRY allocation length. The caller's 300 does not fit in one
    // byte and must be capped at 255; plain truncation would give 44.
    EXPECT_EQ(pt[0][46], 255);
    EXPECT_EQ(pt[1][16] | (pt[1][17] << 8), 0x4005);
    EXPECT_EQ(pt[2][42], 0xA0);
    // REPORT LUNS has a four-byte allocation length in CDB bytes 6 to 9, that is 48 to 51 here,
    // high byte first: 00 01 23 45.
    EXPECT_EQ(pt[2][48], 0x00);
    EXPECT_EQ(pt[2][49], 0x01);
    EXPECT_EQ(pt[2][50], 0x23);
    EXPECT_EQ(pt[2][51], 0x45);
}

// ---------------------------------------------------------------------------
// FC ids: the 24-bit domain << 16 | area << 8 | AL_PA in every record

constexpr HBA_UINT32 kPhysFcId = 0x010400;
// Differs from the physical port in the lowest byte alone, so a mix-up of the two ports on one
// function shows in the address.
constexpr HBA_UINT32 kVportFcId = 0x010401;
constexpr HBA_UINT32 kFabricTargetFcId = 0x010500;
// With no fabric address known, the domain and area stay 0 and the AL_PA alone makes up the FC id.
constexpr HBA_UINT32 kLoopTargetAlpa = 0xE8;  // loop id 1

// A fabric port (0x2261) with a fabric target, a loop target known by its
// loop id alone, and a virtual port on the same function.
json fcid_host() {
    const json fabric_target = {{"wwnn", bktest::wwn(0x50, 1)},
                                {"wwpn", bktest::wwn(0x51, 1)},
                                {"kind", "scsi_target"},
                                {"port_id", kFabricTargetFcId},
                                {"luns", json::array({0, 1})}};
    // Has a loop_id in place of a port_id, so the expected address has to be derived from loop id
    // 1.
    const json loop_target = {{"wwnn", bktest::wwn(0x50, 2)},
                              {"wwpn", bktest::wwn(0x51, 2)},
                              {"kind", "scsi_target"},
                              {"loop_id", 1},
                              {"luns", json::array({0})}};
    const json phys = phys_port(
        1, {{"port_id", kPhysFcId}, {"topology", 8}, {"remote_ports", json::array({fabric_target, loop_target})}});
    const json vport = bktest::virt_port(2, 1, {{"port_id", kVportFcId}});
    return bktest::host(
        json::array({adapter("F1", 0x2261, json::array({function(0x41, 0, 0, json::array({phys, vport}))}))}));
}

// The description has one adapter, but the virtual port is listed as an adapter of its own. That
// makes the count 2, with index 0 the physical and index 1 the virtual port.
class SniaFcIds : public Snia {
protected:
    json description() const override { return fcid_host(); }
    HBA_UINT32 adapter_count() const override { return 2; }
};

TEST_F(SniaFcIds, PortAttributesCarryThe24BitAddress) {
    const HBA_HANDLE phys = open(0);
    const HBA_HANDLE vport = open(1);
    // A virtual port's driver record carries a byte outside the address.
    bksim::override_bytes(2, 19, "port_id", {0x01, 0x01, 0x04, 0x01});
    struct Case {
        const char* what;
        std::function<HBA_STATUS(HBA_PORTATTRIBUTES&)> query;
        HBA_UINT32 fc_id;
    };
    const Case cases[] = {
        {"physical port", [&](auto& a) { return api_->GetAdapterPortAttributes(phys, 0, &a); }, kPhysFcId},
        {"virtual port", [&](auto& a) { return api_->GetAdapterPortAttributes(vport, 0, &a); }, kVportFcId},
        {"fabric target", [&](auto& a) { return api_->GetDiscoveredPortAttributes(phys, 0, 0, &a); },
         kFabricTargetFcId},
        {"loop target", [&](auto& a) { return api_->GetDiscoveredPortAttributes(phys, 0, 1, &a); }, kLoopTargetAlpa},
    };
    for (const Case& c : cases) {
        HBA_PORTATTRIBUTES a;
        // Filling the record with 0xA5 makes a field the library fails to write stand out as
        // 0xA5A5A5A5, where zeroed memory could pass for a plausible value.
        std::memset(&a, 0xA5, sizeof a);
        ASSERT_EQ(c.query(a), 0u) << c.what;
        EXPECT_EQ(a.PortFcId, c.fc_id) << c.what << std::hex << ": got 0x" << a.PortFcId;
    }

    HBA_MGMTINFO rnid{};
    ASSERT_EQ(api_->GetRNIDMgmtInfo(phys, &rnid), 0u);
    EXPECT_EQ(rnid.PortId, kPhysFcId);
}

TEST_F(SniaFcIds, TargetMappingEntriesCarryThe24BitAddress) {
    const HBA_HANDLE h = open(0);
    // Fabric target LUNs 0 and 1, then the loop target's LUN 0.
    const HBA_UINT32 expected[] = {kFabricTargetFcId, kFabricTargetFcId, kLoopTargetAlpa};
    // There is room for four entries but the host has three, so the count checked below must come
    // from the mapping and not from the capacity passed in.
    std::vector<std::uint8_t> buf(8 + sizeof(HBA_FCPSCSIENTRY) * 4, 0);
    auto* m = reinterpret_cast<HBA_FCPTARGETMAPPING*>(buf.data());
    m->NumberOfEntries = 4;
    ASSERT_EQ(api_->GetFcpTargetMapping(h, m), 0u);
    ASSERT_EQ(m->NumberOfEntries, 3u);
    std::vector<std::uint8_t> buf2(8 + sizeof(HBA_FCPSCSIENTRYV2) * 4, 0);
    auto* m2 = reinterpret_cast<HBA_FCPTARGETMAPPINGV2*>(buf2.data());
    m2->NumberOfEntries = 4;
    ASSERT_EQ(api_->GetFcpTargetMappingV2(h, to_wwn(bktest::wwn_bytes(0x21, 1)), m2), 0u);
    ASSERT_EQ(m2->NumberOfEntries, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m->entry[i].FcpId.FcId, expected[i]) << i << std::hex << ": got 0x" << m->entry[i].FcpId.FcId;
        EXPECT_EQ(m2->entry[i].FcpId.FcId, expected[i]) << i;
    }
}

// Moves the shared clock `seconds` on, stopping at each tick of the event
// thread until it sleeps again; it polls at its 14th tick after the load and
// every 15 ticks after that, so a poll in the range is over on return.
void tick(int seconds) { brenik::testing::run_clock_for(std::chrono::seconds(seconds)); }

// Runs `body` in a child with the virtual clock, the SNIA host loaded
// through the common library and adapter 0 open with events enabled
// through the SD entry of the same instance.
brenik::testing::ChildResult with_events(const std::function<int(bktest::snia::Hbaapi&, HBA_HANDLE)>& body) {
    // A child process keeps the virtual clock and the library's event thread away from the other
    // tests in this program.
    return brenik::testing::run_in_child([&] {
        // Comes before LoadLibrary so that the event thread runs on the virtual clock from its
        // start and tick() can drive it.
        brenik::timeseam::enable_virtual();
        bktest::snia::Hbaapi* api = bktest::snia::hbaapi();
        CHILD_CHECK(api != nullptr);
        bksim::reset_state();
        bktest::use_host(snia_host());
        CHILD_CHECK(api->LoadLibrary() == 0);
        CHILD_CHECK(api->GetNumberOfAdapters() == 3);
        char name[64] = {};
        CHILD_CHECK(api->GetAdapterName(0, name) == 0);
        const HBA_HANDLE h = api->OpenAdapter(name);
        CHILD_CHECK(h != 0);
        // The upper 16 bits of a common library handle select the vendor library and the lower 16
        // are that library's own handle, which is what the SD entry expects.
        CHILD_CHECK(SDEnableAen(static_cast<int>(h & 0xFFFF)) == SD_ERR_NONE);
        // The result is held back so that the adapter is closed and the library freed before the
        // child ends.
        const int rc = body(*api, h);
        api->CloseAdapter(h);
        api->FreeLibrary();
        return rc;
    });
}

TEST(SniaEvents, CountTakesTheOldestAndLeavesTheRestQueued) {
    const auto r = with_events([](bktest::snia::Hbaapi& api, HBA_HANDLE h) {
        HBA_EVENTINFO ev[64];
        HBA_UINT32 count = 5;
        // An empty queue is not an error: the status is 0 and the count drops from 5 to 0.
        CHILD_CHECK(api.GetEventBuffer(h, ev, &count) == 0 && count == 0);
        bksim::set_link(1, false);
        bksim::set_link(1, true);
        CHILD_CHECK(bksim::raise_event(1, 0x8015, 0x02030405));
        for (int i = 0; i < 7; ++i) CHILD_CHECK(bksim::raise_event(1, 0x8014));
        // Ten events are pending by now: two link changes, one RSCN and seven of 0x8014. Fifteen
        // seconds take in the poll at the 14th tick.
        tick(15);
        count = 0;
        CHILD_CHECK(api.GetEventBuffer(h, ev, &count) == 0 && count == 0);  // drains nothing
        count = 3;
        CHILD_CHECK(api.GetEventBuffer(h, ev, &count) == 0);
        CHILD_CHECK(count == 3);
        CHILD_CHECK(ev[0].EventCode == HBA_EVENT_LINK_DOWN);
        CHILD_CHECK(ev[1].EventCode == HBA_EVENT_LINK_UP);
        CHILD_CHECK(ev[2].EventCode == HBA_EVENT_RSCN);
        // Information bytes 05 04 03 (domain, area, AL_PA), address format 02.
        CHILD_CHECK(ev[2].Event.RSCN_EventInfo.PortFcId == 0x050403);
        CHILD_CHECK(ev[2].Event.RSCN_EventInfo.NPortPage == 0x02050403);
        // Takes the next three of the seven 0x8014 events, which the caller sees with the event
        // code 0xFFFF.
        count = 3;
        CHILD_CHECK(api.GetEventBuffer(h, ev, &count) == 0 && count == 3);
        CHILD_CHECK(ev[0].EventCode == 0xFFFF && ev[2].EventCode == 0xFFFF);
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

TEST(SniaEvents, AtMost64PerCall) {
    const auto r = with_events([](bktest::snia::Hbaapi& api, HBA_HANDLE h) {
        for (int i = 0; i < 70; ++i) CHILD_CHECK(bksim::raise_event(1, 0x8010));
        // Thirty seconds cover two polls, at ticks 14 and 29. The 70 events then come out as 64
        // and 6.
        tick(30);
        // Array and count both exceed 64, so the limit seen below is the library's own and not the
        // caller's.
        std::vector<HBA_EVENTINFO> ev(100);
        HBA_UINT32 count = 100;
        CHILD_CHECK(api.GetEventBuffer(h, ev.data(), &count) == 0);
        CHILD_CHECK(count == 64);
        count = 100;
        CHILD_CHECK(api.GetEventBuffer(h, ev.data(), &count) == 0);
        CHILD_CHECK(count == 6);
        CHILD_CHECK(ev[0].EventCode == HBA_EVENT_LIP_OCCURRED);
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

TEST(SniaLifecycle, LoadFreeLoadLeavesNoThread) {
    const auto r = brenik::testing::run_in_child([] {
        bktest::snia::Hbaapi* api = bktest::snia::hbaapi();
        CHILD_CHECK(api != nullptr);
        bktest::use_host(snia_host());
        // Linux keeps one directory per thread under /proc/self/task, so the number of entries is
        // the number of threads.
        const auto threads = [] {
            std::size_t n = 0;
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
            return n;
        };
        // Counted once the common library is loaded but before LoadLibrary. FreeLibrary must have
        // ended its thread by the time it returns, or the count would be higher; the second round
        // checks that loading again works too.
        const std::size_t before = threads();
        for (int i = 0; i < 2; ++i) {
            CHILD_CHECK(api->LoadLibrary() == 0);
            CHILD_CHECK(api->GetNumberOfAdapters() == 3);
            CHILD_CHECK(api->FreeLibrary() == 0);
            CHILD_CHECK(threads() == before);
        }
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

TEST_F(Snia, UnknownHandlesAndNullArguments) {
    const HBA_HANDLE h = open(0);
    // Keeping the upper half of a real handle makes the common library pass the call on, so the 3
    // comes from the vendor library's own check.
    const HBA_HANDLE stale = (h & 0xFFFF0000u) | 0x00FFu;  // our library, no such local handle
    HBA_PORTATTRIBUTES p{};
    HBA_ADAPTERATTRIBUTES a{};
    HBA_PORTSTATISTICS s{};
    HBA_UINT32 count = 1;
    HBA_EVENTINFO ev{};
    EXPECT_EQ(api_->GetAdapterAttributes(stale, &a), 3u);
    EXPECT_EQ(api_->GetAdapterPortAttributes(stale, 0, &p), 3u);
    EXPECT_EQ(api_->GetPortStatistics(stale, 0, &s), 3u);
    EXPECT_EQ(api_->GetEventBuffer(stale, &ev, &count), 3u);
    EXPECT_EQ(api_->GetAdapterAttributes(0x00010000u | 0x00FFu, &a), 3u);

    EXPECT_EQ(api_->GetAdapterAttributes(h, nullptr), 4u);
    EXPECT_EQ(api_->GetAdapterPortAttributes(h, 0, nullptr), 4u);
    EXPECT_EQ(api_->GetPortStatistics(h, 0, nullptr), 4u);
    EXPECT_EQ(api_->GetEventBuffer(h, &ev, nullptr), 4u);
    EXPECT_EQ(api_->GetFcpTargetMapping(h, nullptr), 4u);
    EXPECT_EQ(api_->SendRLS(h, HBA_WWN{}, to_wwn(bktest::wwn_bytes(0x21, 1)), nullptr, &count), 4u);
    // The common library dereferences a null name itself; ours is checked
    // through the table (Registration below).
}

// The SD and SNIA entries share one host list. Freeing the SNIA side must not take it away from a
// device that is still open through the SD side.
TEST_F(Snia, FreeKeepsTheListWhileAnSdHandleIsOpen) {
    int device = 0;
    ASSERT_EQ(SDOpenDevice(0, &device), SD_ERR_NONE);
    EXPECT_EQ(api_->FreeLibrary(), 0u);
    DEVICEPORTPROPERTY prop{};
    EXPECT_EQ(SDGetHbaDevicePortProperty(device, 0, &prop), SD_ERR_NONE);
    EXPECT_EQ(SDCloseDevice(device), SD_ERR_NONE);
    // Loads again so that the FreeLibrary in TearDown has a matching load.
    ASSERT_EQ(api_->LoadLibrary(), 0u);
}

// ---------------------------------------------------------------------------
// Registration tables by name

using RegisterV1 = HBA_STATUS (*)(HBA_ENTRYPOINTS*);
using RegisterV2 = HBA_STATUS (*)(HBA_ENTRYPOINTSV2*);

// RTLD_NOLOAD returns a handle only if the library is already in the process, so the tables come
// from the instance the other tests use and no second copy appears. A successful call adds a
// reference, which the tests drop with dlclose.
void* self_library() { return dlopen(bktest::snia::built_library().c_str(), RTLD_NOW | RTLD_NOLOAD); }

TEST(Registration, V1FillsAll24Slots) {
    void* lib = self_library();
    ASSERT_NE(lib, nullptr);
    auto reg = reinterpret_cast<RegisterV1>(dlsym(lib, "HBA_RegisterLibrary"));
    ASSERT_NE(reg, nullptr);
    HBA_ENTRYPOINTS t{};
    EXPECT_EQ(reg(&t), 0u);
    // The table consists of nothing but function pointers, so it can be walked as an array of 24
    // slots.
    const auto* slots = reinterpret_cast<void* const*>(&t);
    for (int i = 0; i < 24; ++i) EXPECT_NE(slots[i], nullptr) << i;
    EXPECT_EQ(t.GetVersionHandler(), 2u);
    dlclose(lib);
}

TEST(Registration, V2Fills52AndKeepsTheCallersTwoSlots) {
    void* lib = self_library();
    ASSERT_NE(lib, nullptr);
    auto reg = reinterpret_cast<RegisterV2>(dlsym(lib, "HBA_RegisterLibraryV2"));
    ASSERT_NE(reg, nullptr);
    HBA_ENTRYPOINTSV2 t;
    auto* slots = reinterpret_cast<void**>(&t);
    static int mark;
    // Every slot first gets the address of a local static, which no handler can have. Slots that
    // still hold it afterwards were not touched by the registration.
    for (int i = 0; i < 54; ++i) slots[i] = &mark;
    EXPECT_EQ(reg(&t), 0u);
    for (int i = 0; i < 54; ++i) {
        if (i == 40 || i == 43)
            EXPECT_EQ(slots[i], &mark) << i;
        else
            EXPECT_NE(slots[i], &mark) << i;
    }
    // Checks the same two slots by member name, which ties the indices 40 and 43 to the header's
    // layout.
    EXPECT_EQ(reinterpret_cast<void*>(t.RemoveCallbackHandler), &mark);
    EXPECT_EQ(reinterpret_cast<void*>(t.RegisterForAdapterPortEventsHandler), &mark);

    // The stubs answer "not supported" without looking at their arguments.
    const HBA_WWN w{};
    EXPECT_EQ(t.OpenAdapterByWWNHandler(nullptr, w), 2u);
    EXPECT_EQ(t.GetFcpPersistentBindingHandler(1, nullptr), 2u);
    EXPECT_EQ(t.GetBindingCapabilityHandler(1, w, nullptr), 2u);
    EXPECT_EQ(t.GetBindingSupportHandler(1, w, nullptr), 2u);
    EXPECT_EQ(t.SetBindingSupportHandler(1, w, 0), 2u);
    EXPECT_EQ(t.SetPersistentBindingV2Handler(1, w, nullptr), 2u);
    EXPECT_EQ(t.GetPersistentBindingV2Handler(1, w, nullptr), 2u);
    EXPECT_EQ(t.RemovePersistentBindingHandler(1, w, nullptr), 2u);
    EXPECT_EQ(t.RemoveAllPersistentBindingsHandler(1, w), 2u);
    EXPECT_EQ(t.SendRNIDV2Handler(1, w, w, 0, 0, nullptr, nullptr), 2u);
    EXPECT_EQ(t.RegisterForAdapterAddEventsHandler(nullptr, nullptr, nullptr), 2u);
    EXPECT_EQ(t.RegisterForAdapterEventsHandler(nullptr, nullptr, 1, nullptr), 2u);
    EXPECT_EQ(t.RegisterForAdapterPortStatEventsHandler(nullptr, nullptr, 1, w, HBA_PORTSTATISTICS{}, 0, nullptr), 2u);
    EXPECT_EQ(t.RegisterForTargetEventsHandler(nullptr, nullptr, 1, w, w, nullptr, 0), 2u);
    EXPECT_EQ(t.RegisterForLinkEventsHandler(nullptr, nullptr, nullptr, 0, 1, nullptr), 2u);
    EXPECT_EQ(t.SendRPLHandler(1, w, w, 0, 0, nullptr, nullptr), 2u);
    EXPECT_EQ(t.SendRPSHandler(1, w, w, 0, w, 0, nullptr, nullptr), 2u);
    EXPECT_EQ(t.SendSRLHandler(1, w, w, 0, nullptr, nullptr), 2u);
    EXPECT_EQ(t.SendLIRRHandler(1, w, w, 0, 0, nullptr, nullptr), 2u);
    EXPECT_EQ(t.GetFCPStatisticsHandler(1, nullptr, nullptr), 2u);
    // Null names and buffers are refused before anything else.
    EXPECT_EQ(t.OpenAdapterHandler(nullptr), 0u);
    // This call can report a status, 4, while OpenAdapter returns a handle and has just 0 to
    // signal a refusal.
    EXPECT_EQ(t.GetAdapterNameHandler(0, nullptr), 4u);
    HBA_LIBRARYATTRIBUTES attrs;
    // The fill byte lets the check below show that a refused call leaves the caller's record as it
    // was.
    std::memset(&attrs, 0x33, sizeof attrs);
    EXPECT_EQ(t.GetVendorLibraryAttributesHandler(&attrs), 2u);
    EXPECT_EQ(static_cast<unsigned char>(attrs.VName[0]), 0x33);

    // The four handlers whose names differ from their slots sit in them.
    HBA_ENTRYPOINTS v1{};
    // Fills a V1 table from the same library so that the handlers common to both tables can be
    // compared by address.
    reinterpret_cast<RegisterV1>(dlsym(lib, "HBA_RegisterLibrary"))(&v1);
    EXPECT_EQ(t.ScsiInquiryHandler, v1.ScsiInquiryHandler);
    EXPECT_EQ(t.ReportLUNsHandler, v1.ReportLUNsHandler);
    EXPECT_EQ(t.ReadCapacityHandler, v1.ReadCapacityHandler);
    // The target mapping handlers must differ, because V2 entries are larger than V1 entries (560
    // against 304 bytes) and the V2 call takes a port name as well.
    EXPECT_NE(reinterpret_cast<void*>(t.GetFcpTargetMappingV2Handler),
              reinterpret_cast<void*>(v1.GetFcpTargetMappingHandler));
    dlclose(lib);
}

}  // namespace
