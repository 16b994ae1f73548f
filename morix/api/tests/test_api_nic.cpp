// The NIC model builder over the simulated host's NIC functions: the NIC
// adapters and their joins with the FC half, the adapter entries' chip
// revision, boot-code text and management function, the entries' places,
// the build's failing library calls (and the handles it closes), the
// library's cache against rebuilds, the K4 lookup, texts that fill their
// fields, and the port masks.
#include "api_test_host.h"
#include "echo_session.h"
#include "nic_test_host.h"
#include "common2_internal.h"
#include "nichelper.h"
#include "seams.h"
#include "tree_text.h"

#include "bksim/nic.h"
#include "morix/bkfuversions.h"
#include "morix/nicnpar.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace {

using apitest::json;
namespace nic = morix::api::nic;

// The NIC entry of this interface, or null.
const _morix_protocol_t* nic_entry(const _morix_list_t* tree, std::string_view if_name) {
    for (const _morix_protocol_t* p : apitest::protocols(tree))
        if (p->ProtocolType == MORIX_PROTOCOL_NIC && nic::if_name_text(*p) == if_name) return p;
    return nullptr;
}

using apitest::nic_calls;

// A two-port NIC adapter of this device id: "<prefix>0" on physical port 0,
// "<prefix>1" on port 1, both on bus `bus`, device 0.
json two_port_nic(const std::string& serial, int device_id, int bus, const std::string& prefix,
                  json second = json::object(), json adapter = json::object()) {
    return bktest::nic_adapter(serial, device_id,
                               json::array({bktest::nic_function(bus, 0, 0, prefix + "0"),
                                            bktest::nic_function(bus, 0, 1, prefix + "1", std::move(second))}),
                               std::move(adapter));
}

// ---- The built-in host ----

TEST(NicModel, TheConvergedAdaptersEntryIsTheNicBuildersOwn) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_list_t* tree = MORIX_GetAdapterList();
        const _morix_adapter_t* converged = apitest::adapter_entry(tree, "BKC8031C0150");
        ASSERT_NE(converged, nullptr);
        EXPECT_EQ(converged->AdapterType, 5u);  // of the NIC function's device id, 0x8030
        EXPECT_EQ(converged->ChipRevision, 2u);
        EXPECT_EQ(converged->PciBusNumber, 0x86);
        EXPECT_STREQ(converged->PXEVersion, "3.50");
        EXPECT_STREQ(converged->FlashBIOSVersion, "3.50");
        EXPECT_STREQ(converged->npar_mgmt.MgmtFuncIfName, "vmnic4");
        const _morix_protocol_t* vmnic5 = nic_entry(tree, "vmnic5");
        ASSERT_NE(vmnic5, nullptr);
        const _morix_nic_info_t& info = vmnic5->NICInfo;
        EXPECT_EQ(info.AdapterIndex, 0u);
        EXPECT_EQ(std::string(info.AdapterProps.SerialNumber), "BKC8031C0150");
        EXPECT_EQ(info.Vpd.EntryCount, 2u);
        EXPECT_EQ(info.PortProps.PhysPortNo, 1u);
        EXPECT_EQ(info.LinkProps.LinkState, CNA_LINK_STATE_UP);
        EXPECT_EQ(info.IfResources.FunctionNo, 1u);
        EXPECT_EQ(vmnic5->BusNumber, 0x86);
        EXPECT_EQ(vmnic5->FunctionNumber, 1);
        EXPECT_EQ(nic_entry(tree, "vmnic6")->NICInfo.AdapterIndex, 1u);
        EXPECT_EQ(nic_entry(tree, "vmnic7")->NICInfo.LinkProps.LinkState, CNA_LINK_STATE_DOWN);
    });
}

// ---- Joins by serial number ----

TEST(NicModel, NicAdaptersJoinExactlyAndFcPortsIgnoringCase) {
    // The second board is converged: its FC function's device id is an FC
    // chip's, its NIC functions report 0x8030.
    json second = two_port_nic("BKCASE01", 0x8031, 0x22, "up", json::object(), {{"device_id", 0x8030}});
    second["functions"].push_back(bktest::function(0x22, 0, 2, json::array({bktest::phys_port(1)})));
    const json host = bktest::host(json::array({two_port_nic("bkcase01", 0x8030, 0x21, "low"), second}));
    apitest::on_host(host, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_list_t* tree = MORIX_GetAdapterList();
        ASSERT_EQ(tree->Count, 2u);
        const auto adapters = apitest::entries<_morix_adapter_t>(tree);
        EXPECT_STREQ(adapters[0]->SerialNumber, "bkcase01");
        EXPECT_STREQ(adapters[1]->SerialNumber, "BKCASE01");
        EXPECT_EQ(adapters[1]->PhyPortList->Count, 2u);
        // The FC port of the second board joins the first entry, on a
        // physical port of its own (another bus).
        const auto first_ports = apitest::entries<_morix_phy_port_t>(adapters[0]->PhyPortList);
        ASSERT_EQ(first_ports.size(), 3u);
        EXPECT_EQ(first_ports[2]->BusNumber, 0x22);
        EXPECT_EQ(static_cast<const _morix_protocol_t*>(first_ports[2]->ProtocolList->Head), apitest::fc_entry(tree, 1));
    });
}

TEST(NicModel, SerialsFillingTheFieldAreKeptAndComparedInThirtyOneCharacters) {
    const std::string serial(40, 'S');
    const std::string other = std::string(31, 'S') + "T";  // differs in the character no entry keeps
    json fc = bktest::adapter(serial, 0x2261, json::array({bktest::function(0x23, 0, 0, json::array({bktest::phys_port(1)}))}));
    const json host = bktest::host(json::array(
        {two_port_nic(serial, 0x8030, 0x21, "a"), two_port_nic(other, 0x8030, 0x22, "b"), fc}));
    apitest::on_host(host, [&] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_list_t* tree = MORIX_GetAdapterList();
        ASSERT_EQ(tree->Count, 1u);
        const auto* adapter = static_cast<const _morix_adapter_t*>(tree->Head);
        EXPECT_EQ(std::string(adapter->SerialNumber), serial.substr(0, 31));
        EXPECT_EQ(apitest::protocols(tree).size(), 5u);
        // The NIC library's copy keeps its 32 characters, unterminated.
        EXPECT_EQ(std::string(nic_entry(tree, "b0")->NICInfo.AdapterProps.SerialNumber, 32), other);
    });
}

// ---- The adapter entry's fields ----

struct ChipCase {
    const char* what;
    int device_id;
    const char* text;
    std::uint32_t expected;
};

TEST(NicModel, ChipRevisionByFamilyAndText) {
    const ChipCase cases[] = {
        {"K4X B1", 0x8020, "B1", 0x55},  {"K4X D0", 0x8023, "D0", 0x5C},   {"K4 B2", 0x0100, "B2", 0x42},
        {"K4 A0 keeps", 0x0100, "A0", 0}, {"Wenna B0", 0x8031, "B0", 2},    {"Drusa A0", 0x8041, "A0", 1},
        {"Dervaan A1", 0x8001, "A1", 2}, {"other 0x1f", 0x2261, "0x1f", 0x1f}, {"other zz", 0x2261, "zz", 0},
        {"Drusa B1", 0x8042, "B1", 0},
    };
    json adapters = json::array();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        adapters.push_back(bktest::nic_adapter(
            "CHIP-" + std::to_string(i), cases[i].device_id,
            json::array({bktest::nic_function(static_cast<int>(0x20 + i), 0, 0, "c" + std::to_string(i))}),
            {{"chip_revision", cases[i].text}}));
    apitest::on_host(bktest::host(adapters), [&] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].what);
            const _morix_adapter_t* a = apitest::adapter_entry(MORIX_GetAdapterList(), "CHIP-" + std::to_string(i));
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->ChipRevision, cases[i].expected);
        }
    });
    // A text that matches no row and is no number keeps what the entry held.
    const char a0[CNA_TEXT_SIZE] = "A0";
    EXPECT_EQ(nic::chip_revision_of(nic::kK4Adapter, 0x0100, a0, 7), 7u);
    EXPECT_EQ(nic::chip_revision_of(nic::kOtherNicAdapter, 0x8000, a0, 7), 1u);  // a Dervaan id
}

struct BootCase {
    const char* what;
    std::uint16_t device_id;
    const char* option_rom;
    const char* pxe;
    const char* fcode;
    const char* efi;
    const char* bios;
};

TEST(NicModel, BootCodeVersionInItsOrderOrNA) {
    const BootCase cases[] = {
        {"Dervaan option ROM", 0x8000, "OR", "PXE", "", "", "OR"},
        {"option ROM of another", 0x8030, "OR", "PXE", "FC", "", "PXE"},
        {"Dervaan without option ROM", 0x8001, "", "", "FC", "EF", "FC"},
        {"EFI", 0x8020, "OR", "", "", "EF", "EF"},
        {"none", 0x8030, "", "", "", "", "N/A"},
    };
    for (const BootCase& c : cases) {
        SCOPED_TRACE(c.what);
        CNA_ADAPTER_PROPERTIES p{};
        p.DeviceID = c.device_id;
        std::strcpy(p.OptionRomVersion, c.option_rom);
        std::strcpy(p.PXEVersion, c.pxe);
        std::strcpy(p.FCodeVersion, c.fcode);
        std::strcpy(p.EFIVersion, c.efi);
        std::memset(p.Model, 'M', sizeof p.Model);  // fills its field
        std::strcpy(p.FlashMultiBootVersion, "MB");
        _morix_adapter_t entry{};
        std::strcpy(entry.EFIVersion, "old");
        nic::RefreshAdapterProps(&entry, &p);
        EXPECT_STREQ(entry.FlashBIOSVersion, c.bios);
        EXPECT_EQ(std::string(entry.AdapterModel), std::string(31, 'M'));
        EXPECT_STREQ(entry.FlashMultiBootVersion, "MB");
        // The boot-code text taken is also its own field; the others stay.
        const std::string_view bios = c.bios;
        EXPECT_EQ(std::string_view(entry.PXEVersion), bios == c.pxe && bios != "" ? bios : "");
        EXPECT_EQ(std::string_view(entry.FCodeVersion), bios == c.fcode ? bios : "");
        EXPECT_EQ(std::string_view(entry.EFIVersion), bios == c.efi ? bios : "old");
    }
}

// ---- The management function ----

TEST(NicModel, ManagementFunctionIsFoundThroughTheSecondPort) {
    const json host = bktest::host(json::array(
        {two_port_nic("MGMT-1", 0x8030, 0x21, "m", {{"mgmt_function", true}}),
         two_port_nic("MGMT-2", 0x8030, 0x22, "o", {{"mgmt_function", true}, {"serial", "ELSEWHERE"}}),
         two_port_nic("MGMT-3", 0x8000, 0x23, "d", {{"mgmt_function", true}})}));
    apitest::on_host(host, [] {
        const auto queries = nic_calls("cnaNparGetInterfaceVersion", [] { ASSERT_EQ(apitest::initialize(), 0); });
        const _morix_list_t* tree = MORIX_GetAdapterList();
        // MGMT-1: its first port asks with the empty name and fails, reads
        // the record through "m0"; its second asks "m0", which answers, and
        // takes the management function of its serial, "m1".
        ASSERT_GE(queries.size(), 3u);
        EXPECT_EQ(queries[0].if_name, "");
        EXPECT_EQ(queries[0].status, CNA_STATUS_NO_SUCH_PORT);
        for (const std::size_t read_then_check : {1u, 2u}) {
            EXPECT_EQ(queries[read_then_check].if_name, "m0");
            EXPECT_EQ(queries[read_then_check].status, CNA_STATUS_OK);
        }
        const _morix_adapter_t* first = apitest::adapter_entry(tree, "MGMT-1");
        EXPECT_STREQ(first->npar_mgmt.MgmtFuncIfName, "m1");
        EXPECT_EQ(first->npar_mgmt.NparValidBits, MORIX_NPAR_INTERFACE_VERSION);
        CNA_NPAR_INTERFACE_VERSION version{};
        std::memcpy(&version, first->npar_mgmt.InterfaceVersion, sizeof version);
        EXPECT_EQ(version.Version, 1u);
        // MGMT-2's management function belongs to another serial: never
        // asked for; the record is read through the first port, whose
        // interface version answers, and not again.
        const _morix_adapter_t* second = apitest::adapter_entry(tree, "MGMT-2");
        EXPECT_STREQ(second->npar_mgmt.MgmtFuncIfName, "o0");
        EXPECT_EQ(second->npar_mgmt.NparValidBits, MORIX_NPAR_INTERFACE_VERSION);
        // A Dervaan adapter's record is never read: its name stays empty,
        // and each port asks with it.
        const _morix_adapter_t* dervaan = apitest::adapter_entry(tree, "MGMT-3");
        EXPECT_STREQ(dervaan->npar_mgmt.MgmtFuncIfName, "");
        EXPECT_EQ(dervaan->npar_mgmt.NparValidBits, 0u);
        ASSERT_EQ(queries.size(), 6u);
        EXPECT_EQ(queries[3].if_name, "o0");
        EXPECT_EQ(queries[4].if_name, "");
        EXPECT_EQ(queries[5].if_name, "");
    });
}

// ---- Entries ----

TEST(NicModel, OnePhysicalAddressIsOneEntryHoldingTheLaterPort) {
    const json same_mac = {{"physical_port", 0}, {"mac", "00:0e:1e:21:00:00"}};
    const json host = bktest::host(json::array(
        {two_port_nic("SAME-MAC", 0x8030, 0x21, "s", same_mac),
         bktest::nic_adapter("SAME-PORT", 0x8030,
                             json::array({bktest::nic_function(0x22, 1, 0, "p0"),
                                          bktest::nic_function(0x22, 2, 0, "p1", {{"physical_port", 0}})}))}));
    apitest::on_host(host, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_list_t* tree = MORIX_GetAdapterList();
        const _morix_adapter_t* same_mac_adapter = apitest::adapter_entry(tree, "SAME-MAC");
        ASSERT_EQ(same_mac_adapter->PhyPortList->Count, 1u);
        const auto* port = static_cast<const _morix_phy_port_t*>(same_mac_adapter->PhyPortList->Head);
        ASSERT_EQ(port->ProtocolList->Count, 1u);
        EXPECT_EQ(nic::if_name_text(*static_cast<const _morix_protocol_t*>(port->ProtocolList->Head)), "s1");
        // A repeated physical port: one port, the later function's device.
        const _morix_adapter_t* same_port = apitest::adapter_entry(tree, "SAME-PORT");
        ASSERT_EQ(same_port->PhyPortList->Count, 1u);
        const auto* joined = static_cast<const _morix_phy_port_t*>(same_port->PhyPortList->Head);
        EXPECT_EQ(joined->PortNumber, 1);
        EXPECT_EQ(joined->DeviceNumber, 2);
        EXPECT_EQ(joined->ProtocolList->Count, 2u);
    });
}

// What a failing call of the build does to its adapter "F" (ports f0, f1).
enum class Effect { adapter_left_out, port_left_out, vpd_zero, link_zero, xgmac_zero, statistics_zero };
struct FailingCall {
    const char* call;
    bksim::NicTarget target;
    Effect effect;
};

TEST(NicModel, FailingCallsLeaveOutOrZeroAndCloseEveryHandle) {
    const FailingCall cases[] = {
        {"cnaOpenAdapter", {.adapter = 0}, Effect::adapter_left_out},
        {"cnaGetAdapterProperties", {.adapter = 0}, Effect::adapter_left_out},
        {"cnaOpenPortByAdapter", {.if_name = "f1"}, Effect::port_left_out},
        {"cnaGetPortProperties", {.if_name = "f1"}, Effect::port_left_out},
        {"cnaGetIfResources", {.if_name = "f1"}, Effect::port_left_out},
        {"cnaGetAdapterVPDInfo", {.adapter = 0}, Effect::vpd_zero},
        {"cnaGetLinkProperties", {.if_name = "f1"}, Effect::link_zero},
        {"cnaGetXGMACStatistics", {.if_name = "f1"}, Effect::xgmac_zero},
        {"cnaGetNICStatistics", {.if_name = "f1"}, Effect::statistics_zero},
    };
    const json counters = {{"xgmac", {{"txPkts", 5}}}, {"nic_stats", {{"lroSessions", 6}}}};
    json adapter = bktest::nic_adapter(
        "F", 0x8030,
        json::array({bktest::nic_function(0x21, 0, 0, "f0", counters), bktest::nic_function(0x21, 0, 1, "f1", counters)}),
        {{"vpd", json::array({{{"keyword", "PN"}, {"value", "X"}}})}});
    apitest::on_host(bktest::host(json::array({adapter})), [&] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        for (const FailingCall& c : cases) {
            SCOPED_TRACE(c.call);
            bksim::inject_nic_status(c.call, c.target, CNA_STATUS_FAILED);
            const auto calls = nic_calls("", [] { ASSERT_EQ(apitest::clocked(MORIX_RefreshData), MORIX_SUCCESS); });
            const _morix_list_t* tree = MORIX_GetAdapterList();
            const _morix_protocol_t* f1 = nic_entry(tree, "f1");
            switch (c.effect) {
            case Effect::adapter_left_out: EXPECT_EQ(tree->Count, 0u); break;
            case Effect::port_left_out:
                EXPECT_EQ(f1, nullptr);
                EXPECT_NE(nic_entry(tree, "f0"), nullptr);
                break;
            case Effect::vpd_zero: EXPECT_EQ(nic_entry(tree, "f0")->NICInfo.Vpd.EntryCount, 0u); break;
            case Effect::link_zero: EXPECT_EQ(f1->NICInfo.LinkProps.LinkState, CNA_LINK_STATE_DOWN); break;
            case Effect::xgmac_zero: EXPECT_EQ(f1->NICInfo.XGMACStats.txPkts, 0u); break;
            case Effect::statistics_zero: EXPECT_EQ(f1->NICInfo.NICStats.lroSessions, 0u); break;
            }
            if (c.effect != Effect::adapter_left_out && c.effect != Effect::port_left_out) {
                ASSERT_NE(f1, nullptr);
                EXPECT_EQ(nic_entry(tree, "f0")->NICInfo.XGMACStats.txPkts, 5u);
                EXPECT_EQ(nic_entry(tree, "f0")->NICInfo.LinkProps.LinkState, CNA_LINK_STATE_UP);
            }
            // Every handle opened was closed.
            const auto count = [&](std::string_view call) {
                return std::ranges::count_if(calls, [&](const auto& e) { return e.call == call && e.status == 0; });
            };
            EXPECT_EQ(count("cnaOpenAdapter"), count("cnaCloseAdapter"));
            EXPECT_EQ(count("cnaOpenPortByAdapter"), count("cnaClosePort"));
            if (std::string_view(c.call) != "cnaOpenAdapter") {
                EXPECT_GT(count("cnaCloseAdapter"), 0);
            }
        }
        // An adapter count the library cannot give: nothing appended.
        bksim::inject_nic_status("cnaGetNumberOfAdapters", {}, CNA_STATUS_FAILED);
        const morix::api::TreePtr list(morix::api::core_CreateAdapterEntryList());
        EXPECT_EQ(nic::BuildAdapterInfoForNIC(list.get()), -1);
        EXPECT_EQ(list->Count, 0u);
    });
}

// ---- The library's cache and the rebuilds ----

TEST(NicModel, RebuildsShowAnAddedFunctionThatTheCacheDoesNotBeforeItsRefresh) {
    apitest::on_host(bktest::host(json::array({two_port_nic("ADD-1", 0x8030, 0x21, "a")})), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        bksim::add_nic_function("ADD-1", bktest::nic_function(0x21, 0, 2, "a2").dump());
        // The library answers from the cache the start refreshed.
        CnaHandle adapter = 0;
        CNA_ADAPTER_PROPERTIES p{};
        ASSERT_EQ(cnaOpenAdapter(0, &adapter), CNA_STATUS_OK);
        EXPECT_EQ(cnaGetAdapterProperties(adapter, &p), CNA_STATUS_OK);
        EXPECT_EQ(p.PhysicalPortIDCount, 2u);
        cnaCloseAdapter(adapter);
        ASSERT_EQ(apitest::clocked(MORIX_UpdateBackupAdapterList), MORIX_SUCCESS);
        EXPECT_EQ(nic_entry(MORIX_GetAdapterList(), "a2"), nullptr);
        EXPECT_NE(nic_entry(gpBackupAdapterList, "a2"), nullptr);
        EXPECT_EQ(MORIX_SwapBackupToMainAdapterList(), MORIX_SUCCESS);
        const _morix_protocol_t* added = nic_entry(MORIX_GetAdapterList(), "a2");
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->NICInfo.PortProps.PhysPortNo, 2u);
        // A refresh shows a function removed and one added since.
        bksim::remove_nic_function("a0");
        bksim::add_nic_function("ADD-1", bktest::nic_function(0x21, 0, 3, "a3").dump());
        ASSERT_EQ(apitest::clocked(MORIX_RefreshData), MORIX_SUCCESS);
        EXPECT_EQ(nic_entry(MORIX_GetAdapterList(), "a0"), nullptr);
        EXPECT_NE(nic_entry(MORIX_GetAdapterList(), "a1"), nullptr);
        EXPECT_NE(nic_entry(MORIX_GetAdapterList(), "a3"), nullptr);
    });
}

// ---- The K4 lookup ----

TEST(NicModel, IsK4NicByInterfaceName) {
    const json host = bktest::host(json::array(
        {bktest::nic_adapter("K4-1", 0x0100, json::array({bktest::nic_function(0x21, 0, 0, "k4")})),
         bktest::nic_adapter("K4X-1", 0x8020, json::array({bktest::nic_function(0x22, 0, 0, "k4x")}))}));
    apitest::on_host(host, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_EQ(nic::isK4Nic("k4"), 1u);
        EXPECT_EQ(nic::isK4Nic("k4x"), 0u);
        EXPECT_EQ(nic::isK4Nic("K4"), 0u);  // exact names
        EXPECT_EQ(nic::isK4Nic("nope"), 0u);
        EXPECT_EQ(nic::isK4Nic(nullptr), 0u);
        bksim::inject_nic_status("cnaOpenAdapter", {.adapter = 0}, CNA_STATUS_FAILED);
        EXPECT_EQ(nic::isK4Nic("k4"), 0u);
        bksim::inject_nic_status("cnaGetAdapterProperties", {.adapter = 0}, CNA_STATUS_FAILED);
        EXPECT_EQ(nic::isK4Nic("k4"), 5u);
        std::uint32_t kind = 9;
        EXPECT_EQ(nic::Nic_IsK4Adapter(0, nullptr), 1u);
        EXPECT_EQ(nic::Nic_IsK4Adapter(0, &kind), 5u);  // no such handle
        EXPECT_EQ(kind, 9u);
    });
    EXPECT_EQ(nic::Nic_IsDrusaAdapter(0x8043), 1u);
    EXPECT_EQ(nic::Nic_IsDrusaAdapter(0x8044), 0u);
    EXPECT_EQ(nic::Nic_IsWennaAdapter(0x8030), 1u);
    EXPECT_EQ(nic::Nic_IsK4XAdapter(0x8023), 1u);
    EXPECT_EQ(nic::Nic_IsK4XAdapter(0x18020), 0u);
    EXPECT_EQ(nic::IsDervaanDevice(0x8001), 1u);
    EXPECT_EQ(nic::IsDervaanDevice(0x8002), 0u);
}

// ---- Bad input ----

TEST(NicModel, AManagementFunctionCountOf200TakesTheFirst64) {
    apitest::on_host(bktest::host(json::array({two_port_nic("MANY", 0x8030, 0x21, "m", {{"mgmt_function", true}})})), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        bksim::force_nic_count("cnaNparGetMgmtFunc", {}, 200, 2);
        const auto serials = nic_calls("cnaNparGetSerialID", [] { ASSERT_EQ(apitest::clocked(MORIX_RefreshData), 0); });
        // Each port: 64 serial ids, and the step-6 read's own of the first.
        EXPECT_EQ(serials.size(), 2u * 64 + 1);
        EXPECT_STREQ(apitest::adapter_entry(MORIX_GetAdapterList(), "MANY")->npar_mgmt.MgmtFuncIfName, "m1");
    });
}

TEST(NicModel, TextsFillingTheirFieldsAreKeptTerminated) {
    // LONG's management function has a name that fills its field.
    const std::string long_name(CNA_IF_NAME_SIZE, 'L');
    const json host = bktest::host(json::array(
        {two_port_nic("FULL", 0x8030, 0x21, "u", {{"mgmt_function", true}}),
         bktest::nic_adapter("LONG", 0x8030,
                             json::array({bktest::nic_function(0x22, 0, 0, "l0"),
                                          bktest::nic_function(0x22, 0, 1, long_name,
                                                               {{"physical_port", 1}, {"mgmt_function", true}})}))}));
    apitest::on_host(host, [&] {
        constexpr int kAlways = 1000;
        for (const char* call : {"cnaGetAdapterProperties", "cnaNparGetSerialID"})
            for (const std::string& field : bksim::nic_text_fields(call))
                bksim::force_nic_unterminated(call, {}, field, kAlways);
        bksim::force_nic_unterminated("cnaGetPortProperties", {}, "alias", kAlways);
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_list_t* tree = MORIX_GetAdapterList();
        ASSERT_EQ(tree->Count, 2u);
        const _morix_adapter_t* a = apitest::adapter_entry(tree, "FULL" + std::string(27, 'Z'));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(std::string(a->Manufacturer), "Brenik" + std::string(58, 'Z'));
        for (const char* text : {a->AdapterModel, a->FirmwareVersion, a->FlashFirmwareVersion, a->FlashMultiBootVersion,
                                 a->FlashBIOSVersion, a->PXEVersion})
            EXPECT_EQ(strnlen(text, 32), 31u) << text;
        // The padded serial ids match the padded serials in the 31 kept.
        EXPECT_STREQ(a->npar_mgmt.MgmtFuncIfName, "u1");
        EXPECT_EQ(a->npar_mgmt.NparValidBits, MORIX_NPAR_INTERFACE_VERSION);
        // A management function's name that fills its field keeps 63 of
        // its 64; the interface is found by all of it.
        const _morix_adapter_t* l = apitest::adapter_entry(tree, "LONG" + std::string(27, 'Z'));
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(std::string(l->npar_mgmt.MgmtFuncIfName), long_name.substr(0, 63));
        ASSERT_NE(nic_entry(tree, long_name), nullptr);
        EXPECT_NE(bktools::tree_text(tree).find(long_name), std::string::npos);

        // Management-function names without a terminator name no interface:
        // no serial id matches, and the record is read through the first
        // port (which answers its interface version only).
        for (const std::string& field : bksim::nic_text_fields("cnaNparGetMgmtFunc"))
            bksim::force_nic_unterminated("cnaNparGetMgmtFunc", {}, field, kAlways);
        ASSERT_EQ(apitest::clocked(MORIX_RefreshData), MORIX_SUCCESS);
        const _morix_adapter_t* again = apitest::adapter_entry(MORIX_GetAdapterList(), "FULL" + std::string(27, 'Z'));
        ASSERT_NE(again, nullptr);
        EXPECT_STREQ(again->npar_mgmt.MgmtFuncIfName, "u0");
        EXPECT_EQ(again->npar_mgmt.NparValidBits, MORIX_NPAR_INTERFACE_VERSION);
    });
}

// ---- Texts and masks ----

TEST(NicModel, MacTextsPerThread) {
    const _morix_macaddr first = {{0x00, 0x0E, 0x1E, 0xAB, 0x0C, 0xFF}};
    const std::uint8_t second[6] = {1, 2, 3, 4, 5, 6};
    const char* text = nic::MACAddressToString(first);
    EXPECT_STREQ(text, "00:0E:1E:AB:0C:FF");
    EXPECT_STREQ(nic::MACAddressToString2(second), "01:02:03:04:05:06");
    EXPECT_STREQ(text, "00:0E:1E:AB:0C:FF");  // each operation its own buffer
    EXPECT_STREQ(nic::MACAddressToString2(nullptr), "");
    const char* other_thread = nullptr;
    std::thread([&] { other_thread = nic::MACAddressToString({{9, 9, 9, 9, 9, 9}}); }).join();
    EXPECT_NE(other_thread, text);
    EXPECT_STREQ(text, "00:0E:1E:AB:0C:FF");
}

struct PortMapCase {
    const char* what;
    std::vector<std::pair<int, std::uint32_t>> counted;  // record index, port
    std::uint32_t port;
    std::uint32_t map;
};

TEST(NparPortMasks, PortNumberAndMapOfTheFunctionRecords) {
    const PortMapCase cases[] = {
        {"records 0 and 1 on port 0", {{0, 0}, {1, 0}}, 0, 0x00000011},
        {"two on port 1", {{2, 1}, {7, 1}, {3, 0}}, 1, 0x10000100},
        {"both above one", {{0, 0}, {1, 0}, {2, 1}, {3, 1}}, 2, 0xFFFFFFFF},
        {"one each", {{0, 0}, {1, 1}}, 2, 0xFFFFFFFF},
        {"port 2 counts for none", {{0, 2}, {1, 2}}, 2, 0xFFFFFFFF},
    };
    for (const PortMapCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t records[MORIX_NPAR_PORT_MASKS][MORIX_NPAR_RECORD_WORDS] = {};
        for (const auto& [i, port] : c.counted) {
            records[i][2] = 1;
            records[i][8] = port;
        }
        records[4][8] = 0;  // counted only when its word 2 is 1
        records[4][2] = 2;
        std::uint32_t map = 0, port = 0;
        GetPortNumAndPortMap(records, &map, &port);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(map, c.map);
    }
    std::uint32_t map = 0, port = 0;
    GetPortNumAndPortMap(nullptr, &map, &port);
    EXPECT_EQ(port, 2u);
    EXPECT_EQ(map, 0xFFFFFFFFu);
    for (std::size_t i = 0; i < MORIX_NPAR_PORT_MASKS; ++i) EXPECT_EQ(NPARPortMasks[i], 1u << (4 * i));
}

// ---- Flash update ----

constexpr const char* kConverged = "BKC8031C0150";  // the built-in host's, NIC index 0

// A stand-in image for these device ids, written under the test's root.
std::string nic_image(const std::vector<std::uint16_t>& ids, const std::string& firmware = "9.9.9") {
    bksim::NicFlashImage image;
    image.device_ids = ids;
    image.firmware = firmware;
    image.flash_firmware = "9.09.09";
    image.multi_boot = "9.09.09";
    image.pxe = "4.00";
    const std::vector<std::uint8_t> bytes = bksim::nic_flash_image_bytes(image, 64);
    const std::string path = brenik::paths::resolve("/var/tmp/nic-image.bin");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
}

MorixStatus update_flash(std::uint32_t index, const std::string& image, std::uint32_t options = 1) {
    return apitest::clocked([&] { return MORIX_UpdateFlash(index, image.c_str(), options); });
}

TEST(NicFlash, AdapterThatCannotBeOpenedCallsNothingElse) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const std::string image = nic_image({0x8030});
        bksim::inject_nic_status("cnaOpenAdapter", {0, ""}, CNA_STATUS_FAILED);
        const auto calls = nic_calls("", [&] { EXPECT_EQ(update_flash(0, image), 6u); });
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].call, "cnaOpenAdapter");
        EXPECT_EQ(gFlashUpdateInProgress, 0u);
        EXPECT_EQ(update_flash(0, brenik::paths::resolve("/var/tmp/none.bin")), 6u);
        EXPECT_TRUE(apitest::contains(apitest::library_log(), "MORIX_UpdateFlash() failed with error code = 3"));
    });
}

TEST(NicFlash, K4AdaptersAreFlashedWithOptionsZero) {
    const json host = bktest::host(json::array(
        {bktest::nic_adapter("K4-1", 0x0100, json::array({bktest::nic_function(0x21, 0, 0, "k4")})),
         bktest::nic_adapter("K4X-1", 0x8020, json::array({bktest::nic_function(0x22, 0, 0, "k4x")}))}));
    apitest::on_host(host, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const std::string image = nic_image({0x0100, 0x8020});
        for (const std::pair<std::uint32_t, std::uint32_t>& c : {std::pair{0u, 0u}, std::pair{1u, 1u}}) {
            const auto loads = nic_calls("cnaLoadFlashImageV2", [&] { EXPECT_EQ(update_flash(c.first, image, 1), 0u); });
            ASSERT_EQ(loads.size(), 1u);
            EXPECT_EQ(loads[0].value, c.second) << c.first;
        }
    });
}

TEST(NicFlash, FailedLoadKeepsTheVersions) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const std::string before = apitest::adapter_entry(MORIX_GetAdapterList(), kConverged)->FirmwareVersion;
        bksim::inject_nic_status("cnaLoadFlashImageV2", {0, ""}, CNA_STATUS_FAILED);
        EXPECT_EQ(update_flash(0, nic_image({0x8030})), 6u);
        // An image for other adapters, and a file that is none.
        EXPECT_EQ(update_flash(0, nic_image({0x1234})), 6u);
        const std::string junk = brenik::paths::resolve("/var/tmp/junk.bin");
        std::ofstream(junk) << "not an image";
        EXPECT_EQ(update_flash(0, junk), 6u);
        EXPECT_TRUE(apitest::contains(apitest::library_log(), "cnaLoadFlashImageV2 call failed = "));
        EXPECT_STREQ(apitest::adapter_entry(MORIX_GetAdapterList(), kConverged)->FirmwareVersion, before.c_str());
        // The tree built anew reads what the host keeps for every process.
        ASSERT_EQ(apitest::clocked([] { return MORIX_RefreshData(); }), MORIX_SUCCESS);
        EXPECT_STREQ(apitest::adapter_entry(MORIX_GetAdapterList(), kConverged)->FirmwareVersion, before.c_str());
    });
}

TEST(NicFlash, FailedRereadStillLeavesTheFlashWritten) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        // The K4 test reads the properties first; the re-read after the load fails.
        bksim::inject_nic_status("cnaGetAdapterProperties", {0, ""}, CNA_STATUS_FAILED, 1, 1);
        EXPECT_EQ(update_flash(0, nic_image({0x8030}, "9.9.1")), 6u);
        EXPECT_NE(std::string(apitest::adapter_entry(MORIX_GetAdapterList(), kConverged)->FirmwareVersion), "9.9.1");
        ASSERT_EQ(apitest::clocked([] { return MORIX_RefreshData(); }), MORIX_SUCCESS);
        EXPECT_STREQ(apitest::adapter_entry(MORIX_GetAdapterList(), kConverged)->FirmwareVersion, "9.9.1");
    });
}

TEST(NicFlash, EveryNicEntryGetsTheNewPropertiesInTheNextList) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_list_t* tree = gpAdapterList;
        std::vector<std::vector<std::uint8_t>> fcBefore;
        for (const _morix_protocol_t* p : apitest::protocols(tree)) {
            if (p->ProtocolType > MORIX_PROTOCOL_FCOE) continue;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&p->FCInfo);
            fcBefore.emplace_back(bytes, bytes + sizeof p->FCInfo);
        }
        ASSERT_FALSE(fcBefore.empty());
        EXPECT_EQ(update_flash(0, nic_image({0x8030}, "9.9.2")), 0u);
        // Nothing written into the tree a request may be reading.
        EXPECT_STRNE(nic_entry(gpAdapterList, "vmnic4")->NICInfo.AdapterProps.FirmwareVersion, "9.9.2");
        tree = MORIX_GetAdapterList();
        const _morix_adapter_t* adapter = apitest::adapter_entry(tree, kConverged);
        EXPECT_STREQ(adapter->FirmwareVersion, "9.9.2");
        for (const char* name : {"vmnic4", "vmnic5"}) {
            SCOPED_TRACE(name);
            const _morix_protocol_t* p = nic_entry(tree, name);
            ASSERT_NE(p, nullptr);
            EXPECT_STREQ(p->NICInfo.AdapterProps.FirmwareVersion, "9.9.2");
            EXPECT_STREQ(p->NICInfo.AdapterProps.FlashMultiBootVersion, "9.09.09");
        }
        std::size_t i = 0;
        for (const _morix_protocol_t* p : apitest::protocols(tree)) {
            if (p->ProtocolType > MORIX_PROTOCOL_FCOE) continue;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&p->FCInfo);
            ASSERT_LT(i, fcBefore.size());
            EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + sizeof p->FCInfo), fcBefore[i++]);
        }
        // Adapter and image versions through the library.
        SBkfuVersions versions{};
        EXPECT_EQ(MORIX_GetAdapterVersions("vmnic5", &versions), 0u);
        EXPECT_STREQ(versions.MultiBootVersionF2, "9.09.09");
        EXPECT_STREQ(versions.NICFirmwareVersion, "9.9.2");
        EXPECT_EQ(MORIX_GetAdapterVersions("nosuch", &versions), 22u);
    });
}

TEST(NicFlash, AdapterMissingFromTheTreeChangesNothing) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        // The tree has gone (and with it the adapter): the flash succeeds.
        ASSERT_EQ(MORIX_Uninitialize(), MORIX_SUCCESS);
        ASSERT_EQ(apitest::clocked([] { return cnaLoadLibrary(); }), CNA_STATUS_OK);
        EXPECT_EQ(update_flash(0, nic_image({0x8030}, "9.9.3")), 0u);
        EXPECT_EQ(MORIX_GetAdapterList(), nullptr);
        ASSERT_EQ(cnaFreeLibrary(), CNA_STATUS_OK);
    });
}

TEST(NicFlash, ImageQueries) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        bksim::NicFlashImage image;
        image.device_ids = {0x8030, 0x8031};
        image.multi_boot = "7.07.07";
        const std::vector<std::uint8_t> bytes = bksim::nic_flash_image_bytes(image);
        SBkfuVersions versions{};
        EXPECT_EQ(MORIX_GetFlashImageVersion(&versions, bytes.data(), static_cast<uint32_t>(bytes.size())), 0u);
        EXPECT_STREQ(versions.MultiBootVersionF2, "7.07.07");
        SBkfuSupportedAdapter* list = nullptr;
        std::uint32_t count = 0;
        char* text = nullptr;
        ASSERT_EQ(MORIX_GetFlashImageSupportedAdaptersV3(&list, &count, &text, bytes.data(),
                                                         static_cast<uint32_t>(bytes.size())),
                  0u);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(list[1].DeviceID, 0x8031u);
        EXPECT_STREQ(text, "7.07.07");
        MORIX_FreeMem(list);
        MORIX_FreeMem(text);
        const std::uint8_t junk[8] = {};
        EXPECT_EQ(MORIX_GetFlashImageSupportedAdaptersV3(&list, &count, &text, junk, 8), CNA_STATUS_INVALID_IMAGE);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(count, 0u);
    });
}

// ---- VPD text ----

CNA_VPD_INFO vpd_of(const std::vector<std::array<const char*, 3>>& entries) {
    CNA_VPD_INFO vpd{};
    vpd.EntryCount = static_cast<std::uint32_t>(entries.size());
    for (std::size_t i = 0; i < entries.size() && i < CNA_MAX_VPD_ENTRIES; ++i) {
        std::snprintf(vpd.Entries[i].Keyword, sizeof vpd.Entries[i].Keyword, "%s", entries[i][0]);
        std::snprintf(vpd.Entries[i].Value, sizeof vpd.Entries[i].Value, "%s", entries[i][1]);
        std::snprintf(vpd.Entries[i].Description, sizeof vpd.Entries[i].Description, "%s", entries[i][2]);
    }
    return vpd;
}

TEST(NicVpd, TextBuilderOrdersAndLeavesOut) {
    struct Case {
        const char* name;
        std::vector<std::array<const char*, 3>> entries;
        std::string text;
    };
    const Case cases[] = {
        {"standard first, RV left out",
         {{"PN", "P123", "Part Number"}, {"X1", "odd", "UNKNOWN tag"}, {"SN", "S9", "Serial Number"}, {"RV", "x", "Checksum"}},
         "Part Number:P123;Serial Number:S9;Non Standard VPD Tag=X1:odd;"},
        {"RVV left out, lower-case rv kept",
         {{"RVV", "a", "Reserved"}, {"rv", "b", "Lower"}, {"Y2", "c", "an unknown one"}},
         "Lower:b;Non Standard VPD Tag=Y2:c;"},
        {"only the first letter in capitals is standard", {{"V1", "v", "Unknown field"}}, "Unknown field:v;"},
        {"no entries", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nic::vpd_text(vpd_of(c.entries)), c.text);
    }
    // A count above the record's entries reads the thirty it holds.
    std::vector<std::array<const char*, 3>> thirty(CNA_MAX_VPD_ENTRIES, {"PN", "v", "d"});
    CNA_VPD_INFO full = vpd_of(thirty);
    full.EntryCount = 31;
    std::string expected;
    for (std::size_t i = 0; i < CNA_MAX_VPD_ENTRIES; ++i) expected += "d:v;";
    EXPECT_EQ(nic::vpd_text(full), expected);
}

TEST(NicVpd, ThroughTheEntry) {
    json vpd = json::array({{{"keyword", "PN"}, {"value", "P-1"}, {"description", "Part Number"}},
                            {{"keyword", "ZZ"}, {"value", "q"}, {"description", "UNKNOWN"}}});
    const json host = bktest::host(json::array({two_port_nic("VPD-1", 0x8030, 0x21, "v", json::object(), {{"vpd", vpd}}),
                                                two_port_nic("VPD-0", 0x8030, 0x22, "e")}));
    apitest::on_host(host, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        _morix_adapter_t* adapter = const_cast<_morix_adapter_t*>(apitest::adapter_entry(MORIX_GetAdapterList(), "VPD-1"));
        ASSERT_NE(adapter, nullptr);
        char* text = reinterpret_cast<char*>(1);
        std::uint32_t size = 7;
        ASSERT_EQ(MORIX_NicGetVpd(adapter, "v1", &text, &size), 0u);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "Part Number:P-1;Non Standard VPD Tag=ZZ:q;");
        EXPECT_EQ(size, std::strlen(text));
        MORIX_FreeMem(text);
        EXPECT_EQ(MORIX_NicGetVpd(adapter, "V1", &text, &size), static_cast<MorixStatus>(-1));
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(MORIX_NicGetVpd(nullptr, "v1", &text, &size), 2u);
        // No entries: no text.
        _morix_adapter_t* empty = const_cast<_morix_adapter_t*>(apitest::adapter_entry(MORIX_GetAdapterList(), "VPD-0"));
        EXPECT_EQ(MORIX_NicGetVpd(empty, "e0", &text, &size), 0u);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(size, 0u);
        // The library's failure, and no memory for the text.
        bksim::inject_nic_status("cnaGetAdapterVPDInfo", {}, CNA_STATUS_FAILED);
        EXPECT_EQ(MORIX_NicGetVpd(adapter, "v0", &text, &size), CNA_STATUS_FAILED);
        morix::seams::fail_nth_allocation(1);
        EXPECT_EQ(MORIX_NicGetVpd(adapter, "v0", &text, &size), 40u);
        EXPECT_EQ(text, nullptr);
    });
}

}  // namespace

// ---- Port tests, SR-IOV, DCBX and port settings ----

namespace {

// One call of an entry and what it should say: its status, and the message
// the library log shows for it (none: not looked at).
struct PortCase {
    const char* what;
    std::function<MorixStatus()> call;
    const char* message;
};

void expect_refused_without_opening(const PortCase& c, MorixStatus status) {
    SCOPED_TRACE(c.what);
    const std::size_t logged = apitest::library_log().size();
    MorixStatus answered = 0;
    const auto opens = nic_calls("cnaOpenPortByIfName", [&] { answered = c.call(); });
    EXPECT_EQ(answered, status);
    EXPECT_TRUE(opens.empty());
    // The message is the one this call logged.
    if (c.message != nullptr) {
        EXPECT_TRUE(apitest::contains(apitest::library_log().substr(logged), c.message));
    }
}

}  // namespace

TEST(NicPort, ANullArgumentIsRefusedInTheCheckOrderWithoutOpeningThePort) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        std::uint32_t word = 0;
        std::uint64_t reserved = 0;
        morix_sriov_capabilities caps{};
        morix_sriov_pf_info pf{};
        morix_sriov_vf_info vf{};
        morix_vport_request vport{};
        morix_wol_config wol{};
        const morix_mac mac{};
        // Each operation with its arguments null from the first checked on:
        // the first null one is the one named.
        const PortCase cases[] = {
            {"caps, all null", [&] { return MORIX_GetSRIOVCapabilities(nullptr, nullptr, nullptr); }, "ifName is null"},
            {"caps1", [&] { return MORIX_GetSRIOVCapabilities("vmnic4", nullptr, nullptr); }, "caps1 is null"},
            {"caps2", [&] { return MORIX_GetSRIOVCapabilities("vmnic4", &caps, nullptr); }, "caps2 is null"},
            {"status_v2 name", [&] { return MORIX_GetSRIOVStatus_v2(nullptr, nullptr, nullptr, nullptr, nullptr); },
             "ifName is null"},
            {"status_v2 status", [&] { return MORIX_GetSRIOVStatus_v2("vmnic4", nullptr, nullptr, nullptr, nullptr); },
             "cna_sriov_status is null"},
            {"status_v2 vf1", [&] { return MORIX_GetSRIOVStatus_v2("vmnic4", &word, nullptr, nullptr, nullptr); },
             "cna_vf1 is null"},
            {"status_v2 vf2", [&] { return MORIX_GetSRIOVStatus_v2("vmnic4", &word, &word, nullptr, nullptr); },
             "cna_vf2 is null"},
            {"set status vf2", [&] { return MORIX_SetSRIOVStatus("vmnic4", &word, &word, nullptr, &word); },
             "cna_vf2 is null"},
            {"set status name", [&] { return MORIX_SetSRIOVStatus(nullptr, &word, &word, &word, &word); },
             "ifName is null"},
            {"pf record", [&] { return MORIX_SRIOVGetPfInfo("vmnic4", nullptr, nullptr); }, "cna_pfinfo is null"},
            {"pf reserved", [&] { return MORIX_SRIOVGetPfInfo("vmnic4", &pf, nullptr); }, "cna_reserved is null"},
            {"vf record", [&] { return MORIX_SRIOVGetVfInfo("vmnic4", 0, nullptr, nullptr); }, "cna_vfinfo is null"},
            {"vf reserved", [&] { return MORIX_SRIOVGetVfInfo("vmnic4", 0, &vf, nullptr); }, "cna_reserved is null"},
            {"vf name", [&] { return MORIX_SRIOVGetVfInfo(nullptr, 0, &vf, &reserved); }, "ifName is null"},
            {"create", [&] { return MORIX_SRIOVCreateVfs("vmnic4", 1, nullptr); }, "cna_reserved is null"},
            {"vf mac", [&] { return MORIX_SRIOVSetVfMacAddress(nullptr, 0, mac, nullptr); }, "ifName is null"},
            {"vf vlan", [&] { return MORIX_SRIOVSetVfPortVlanId("vmnic4", 0, 5, nullptr); }, "cna_reserved is null"},
            {"vf spoof", [&] { return MORIX_SRIOVSetVfAntiMacSpoofChk("vmnic4", 0, 1, nullptr); },
             "cna_reserved is null"},
            {"vf bandwidth", [&] { return MORIX_SRIOVSetVfBandwidth("vmnic4", 0, 1, 2, nullptr); },
             "cna_reserved is null"},
            {"vport record", [&] { return MORIX_SRIOVGetVPortInfo("vmnic4", nullptr, nullptr); }, "vport is null"},
            {"vport reserved", [&] { return MORIX_SRIOVGetVPortInfo("vmnic4", &vport, nullptr); },
             "cna_reserved is null"},
            {"dcbx params size", [&] { return MORIX_GetNICDCBXParams(nullptr, "vmnic4", nullptr, nullptr); },
             "pBufferSize is null"},
            {"dcbx get", [&] { return MORIX_GetDCBXConfig("vmnic4", nullptr); }, "dcbxConfig is null"},
            {"dcbx set", [&] { return MORIX_SetDCBXConfig("vmnic4", nullptr); }, "dcbxConfig is null"},
            {"wol get name", [&] { return MORIX_GetWOLConfigV2(nullptr, nullptr, 1); }, "ifName is null"},
            {"wol get record", [&] { return MORIX_GetWOLConfigV2("vmnic4", nullptr, 1); }, "pConfig is null"},
            {"wol set", [&] { return MORIX_SetWOLConfig(nullptr, wol); }, "ifName is null"},
            {"pxe get", [&] { return MORIX_GetPXEEnabled("vmnic4", nullptr, 1); }, "enabled is null"},
            {"pxe set", [&] { return MORIX_SetPXEEnabled(nullptr, 1); }, "ifName is null"},
            {"vlan get", [&] { return MORIX_GetPortVLANIDV2("vmnic4", nullptr, 1); }, "pPortPhysicalVLANID is null"},
            {"vlan set", [&] { return MORIX_SetPortVLANID_V2(nullptr, 5, 0); }, "ifName is null"},
            {"minidump state", [&] { return MORIX_cnaGetFwMiniDumpState("vmnic4", nullptr); }, "cna_state is null"},
            {"minidump set", [&] { return MORIX_cnaSetFwMiniDumpState(nullptr, 1); }, "ifName is null"},
            {"minidump mask", [&] { return MORIX_cnaGetFwMiniDumpCaptureMask("vmnic4", nullptr); },
             "cna_mask is null"},
            {"minidump mask set", [&] { return MORIX_cnaSetFwMiniDumpCaptureMask(nullptr, 1); }, "ifName is null"},
            {"sriov status", [&] { return MORIX_GetSRIOVStatus(nullptr, "vmnic4", nullptr); }, nullptr},
        };
        for (const PortCase& c : cases) expect_refused_without_opening(c, MORIX_STATUS_INVALID_ARGUMENT);
    });
}

TEST(NicPort, AnInterfaceThatDoesNotOpenAnswers22AndAZeroedDcbxRecord) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        std::uint32_t word = 7;
        std::uint8_t byte = 0;
        std::uint64_t reserved = 0;
        PortTestCapabilities capabilities{};
        morix_sriov_capabilities caps{};
        morix_wol_config wol{};
        const std::function<MorixStatus(const char*)> calls[] = {
            [&](const char* n) { return MORIX_GetPortTestCapabilities(n, &capabilities); },
            [&](const char* n) { return MORIX_StartPortTest(n, &word, PortTestParams{}); },
            [&](const char* n) { return MORIX_GetSRIOVCapabilities(n, &caps, &caps); },
            [&](const char* n) { return MORIX_SRIOVCreateVfs(n, 1, &reserved); },
            [&](const char* n) { return MORIX_GetWOLConfigV2(n, &wol, 1); },
            [&](const char* n) { return MORIX_SetPXEEnabled(n, 1); },
            [&](const char* n) { return MORIX_GetPXEEnabled(n, &byte, 1); },
            [&](const char* n) { return MORIX_SetPortVLANID_V2(n, 3, 1); },
            [&](const char* n) { return MORIX_cnaSetFwMiniDumpCaptureMask(n, 1); },
            [&](const char* n) {
                std::uint32_t size = 0;
                return MORIX_GetNICDCBXParams(nullptr, n, nullptr, &size);
            },
        };
        for (const auto& call : calls) EXPECT_EQ(call("vmnic99"), MORIX_STATUS_NIC_PORT_NOT_OPENED);
        // Port tests without a port name: the open fails, not the test.
        EXPECT_EQ(MORIX_GetPortTestCapabilities(nullptr, &capabilities), MORIX_STATUS_NIC_PORT_NOT_OPENED);

        MORIX__dcbx_port_config dcbx;
        std::memset(&dcbx, 0xAB, sizeof dcbx);
        EXPECT_EQ(MORIX_GetDCBXConfig("vmnic99", &dcbx), MORIX_STATUS_NIC_PORT_NOT_OPENED);
        EXPECT_EQ(dcbx.IsDCBXEnabled, 0);
        EXPECT_EQ(dcbx.MakeRecommendation, 0);
        EXPECT_TRUE(apitest::contains(apitest::library_log(), "cnaOpenPortByIfName call failed"));
    });
}

TEST(NicPort, EverySettingWrittenByOneProcessIsReadByTheNext) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        brenik::testing::expect_in_child([] {
            MORIX__dcbx_port_config dcbx{};
            dcbx.IsDCBXEnabled = 1;
            dcbx.SAN_Bandwidth_Percentage = 70;
            dcbx.GroupPercentages[7] = 12;
            dcbx.MakeRecommendation = 1;
            ASSERT_EQ(MORIX_SetDCBXConfig("vmnic5", &dcbx), MORIX_SUCCESS);
            morix_wol_config wol{};
            wol.WolEnabled = 1;
            wol.WolWakeUpEvents = 0x0000'0001'0000'0020ull;
            ASSERT_EQ(MORIX_SetWOLConfig("vmnic5", wol), MORIX_SUCCESS);
            // Only the low byte of the flag reaches the library.
            ASSERT_EQ(MORIX_SetPXEEnabled("vmnic5", 0x101), MORIX_SUCCESS);
            ASSERT_EQ(MORIX_SetPortVLANID_V2("vmnic5", 42, 1), MORIX_SUCCESS);
            ASSERT_EQ(MORIX_cnaSetFwMiniDumpState("vmnic5", 1), MORIX_SUCCESS);
            ASSERT_EQ(MORIX_cnaSetFwMiniDumpCaptureMask("vmnic5", 0x1F), MORIX_SUCCESS);
            std::uint32_t status = 1, vf1 = 2, vf2 = 3, fourth = 4;
            ASSERT_EQ(MORIX_SetSRIOVStatus("vmnic5", &status, &vf1, &vf2, &fourth), MORIX_SUCCESS);
            std::uint64_t reserved = 0;
            ASSERT_EQ(MORIX_SRIOVCreateVfs("vmnic5", 2, &reserved), MORIX_SUCCESS);
            ASSERT_EQ(MORIX_SRIOVSetVfMacAddress("vmnic5", 1, morix_mac{{2, 0, 0, 0, 0, 9}}, &reserved), MORIX_SUCCESS);
            ASSERT_EQ(MORIX_SRIOVSetVfPortVlanId("vmnic5", 1, 300, &reserved), MORIX_SUCCESS);
            ASSERT_EQ(MORIX_SRIOVSetVfAntiMacSpoofChk("vmnic5", 1, 1, &reserved), MORIX_SUCCESS);
            ASSERT_EQ(MORIX_SRIOVSetVfBandwidth("vmnic5", 1, 10, 80, &reserved), MORIX_SUCCESS);
            EXPECT_TRUE(apitest::contains(apitest::library_log(), "cnaSetWOLConfig passed"));
        });

        MORIX__dcbx_port_config dcbx{};
        ASSERT_EQ(MORIX_GetDCBXConfig("vmnic5", &dcbx), MORIX_SUCCESS);
        EXPECT_EQ(dcbx.SAN_Bandwidth_Percentage, 70u);
        EXPECT_EQ(dcbx.GroupPercentages[7], 12);
        EXPECT_EQ(dcbx.MakeRecommendation, 1);
        morix_wol_config wol{};
        ASSERT_EQ(MORIX_GetWOLConfigV2("vmnic5", &wol, 1), MORIX_SUCCESS);
        EXPECT_EQ(wol.WolEnabled, 1);
        EXPECT_EQ(wol.WolWakeUpEvents, 0x0000'0001'0000'0020ull);
        std::uint8_t pxe = 0;
        ASSERT_EQ(MORIX_GetPXEEnabled("vmnic5", &pxe, 1), MORIX_SUCCESS);
        EXPECT_EQ(pxe, 1);
        std::uint32_t word = 0;
        ASSERT_EQ(MORIX_GetPortVLANIDV2("vmnic5", &word, 1), MORIX_SUCCESS);
        EXPECT_EQ(word, 42u);
        ASSERT_EQ(MORIX_cnaGetFwMiniDumpState("vmnic5", &word), MORIX_SUCCESS);
        EXPECT_EQ(word, 1u);
        ASSERT_EQ(MORIX_cnaGetFwMiniDumpCaptureMask("vmnic5", &word), MORIX_SUCCESS);
        EXPECT_EQ(word, 0x1Fu);
        std::uint32_t status = 0, vf1 = 0, vf2 = 0, fourth = 0;
        ASSERT_EQ(MORIX_GetSRIOVStatus_v2("vmnic5", &status, &vf1, &vf2, &fourth), MORIX_SUCCESS);
        EXPECT_EQ((std::vector<std::uint32_t>{status, vf1, vf2, fourth}), (std::vector<std::uint32_t>{1, 2, 3, 4}));
        word = 0;
        ASSERT_EQ(MORIX_GetSRIOVStatus(nullptr, "vmnic5", &word), MORIX_SUCCESS);
        EXPECT_EQ(word, 1u);

        std::uint64_t reserved = 0;
        morix_sriov_pf_info pf{};
        ASSERT_EQ(MORIX_SRIOVGetPfInfo("vmnic5", &pf, &reserved), MORIX_SUCCESS);
        EXPECT_EQ(pf.hw_num_max_vfs, 8u);
        EXPECT_EQ(pf.num_active_vfs, 2u);
        morix_sriov_vf_info vf{};
        ASSERT_EQ(MORIX_SRIOVGetVfInfo("vmnic5", 1, &vf, &reserved), MORIX_SUCCESS);
        EXPECT_EQ(vf.current_mac.Addr[5], 9);
        EXPECT_EQ(vf.vlan_id, 300u);
        EXPECT_EQ(vf.anti_mac_spoof, 1);
        EXPECT_EQ(vf.bandwidth_max, 80u);
        EXPECT_EQ(vf.vf_id, 1u);
        morix_vport_request vport{};
        vport.func_id = vf.vf_id;
        vport.entry_count = 1;
        ASSERT_EQ(MORIX_SRIOVGetVPortInfo("vmnic5", &vport, &reserved), MORIX_SUCCESS);
        EXPECT_EQ(vport.vport.pvid, 300u);
        EXPECT_EQ(vport.vport.bw_min, 10u);
        EXPECT_EQ(vport.vport.mac_addr.Addr[5], 9);
        // A VF the port does not have is the library's refusal.
        EXPECT_EQ(MORIX_SRIOVGetVfInfo("vmnic5", 2, &vf, &reserved), CNA_STATUS_INVALID_ARGUMENT);
        morix_sriov_capabilities first{}, second{};
        ASSERT_EQ(MORIX_GetSRIOVCapabilities("vmnic5", &first, &second), MORIX_SUCCESS);
        EXPECT_EQ(first.MaxVFs, 8u);
        EXPECT_EQ(second.MaxVFs, 8u);
        // The other port keeps its own settings.
        ASSERT_EQ(MORIX_GetPortVLANIDV2("vmnic4", &word, 1), MORIX_SUCCESS);
        EXPECT_EQ(word, 0u);
        // Each opened port was closed again.
        const auto calls = nic_calls("", [&] { (void)MORIX_GetPortVLANIDV2("vmnic5", &word, 0); });
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls.back().call, "cnaClosePort");
    });
}

TEST(NicPort, APortTestRunsOnTheClockUntilStoppedAndIsThenDestroyed) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        bksim::script_nic_port_test("vmnic4", "pft");
        PortTestCapabilities capabilities{};
        ASSERT_EQ(MORIX_GetPortTestCapabilities("vmnic4", &capabilities), MORIX_SUCCESS);
        EXPECT_NE(capabilities.SupportedTestIDMap, 0u);
        PortTestParams parameters{};
        parameters.TestID = 1;
        parameters.Frames.LoopCount = 0;  // until stopped
        std::uint32_t handle = 0xFFFFFFFF;
        ASSERT_EQ(MORIX_StartPortTest("vmnic4", &handle, parameters), MORIX_SUCCESS);
        EXPECT_NE(handle, 0xFFFFFFFFu);

        brenik::timeseam::advance(std::chrono::milliseconds(7 * bksim::kNicTestLoopMs));
        _morix_port_test_status status{};
        std::vector<bksim::NicJournalEntry> calls =
            nic_calls("", [&] { ASSERT_EQ(MORIX_GetPortTestStatus(handle, &status), MORIX_SUCCESS); });
        ASSERT_EQ(calls.size(), 1u);  // no port opened
        EXPECT_EQ(status.TestID, 1u);
        EXPECT_EQ((std::vector<std::uint32_t>{status.Passed, status.Failed, status.Timeouts}), (std::vector<std::uint32_t>{3, 2, 2}));
        EXPECT_EQ(status.Status, 1u);

        ASSERT_EQ(MORIX_StopPortTest(handle), MORIX_SUCCESS);
        brenik::timeseam::advance(std::chrono::milliseconds(5 * bksim::kNicTestLoopMs));
        ASSERT_EQ(MORIX_GetPortTestStatus(handle, &status), MORIX_SUCCESS);
        EXPECT_EQ(status.Passed + status.Failed + status.Timeouts, 7u);
        EXPECT_EQ(status.Status, 0u);
        ASSERT_EQ(MORIX_DestroyPortTest(handle), MORIX_SUCCESS);

        // A released or unknown handle answers the library's status, and
        // nothing is opened for it.
        calls = nic_calls("", [&] {
            EXPECT_EQ(MORIX_StopPortTest(handle), CNA_STATUS_INVALID_HANDLE);
            EXPECT_EQ(MORIX_GetPortTestStatus(handle, &status), CNA_STATUS_INVALID_HANDLE);
            EXPECT_EQ(MORIX_DestroyPortTest(0x1234), CNA_STATUS_INVALID_HANDLE);
        });
        EXPECT_EQ(calls.size(), 3u);
        EXPECT_TRUE(std::ranges::none_of(calls, [](const auto& e) { return e.call == "cnaOpenPortByIfName"; }));
        EXPECT_TRUE(apitest::contains(apitest::library_log(), "cnaStopPortTest call failed with return code = 4"));
    });
}

TEST(NicPort, RawDcbxTlvsComeInABufferOfTheSizeTheLibraryNamed) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        // The caller's stale pointer is never handed to the size query.
        std::uint8_t stale[4] = {};
        std::uint8_t* buffer = stale;
        std::uint32_t size = 0;
        ASSERT_EQ(MORIX_GetNICDCBXParams(nullptr, "vmnic4", &buffer, &size), MORIX_SUCCESS);
        ASSERT_EQ(size, bksim::kNicDefaultDcbxTlvs);
        ASSERT_NE(buffer, stale);
        EXPECT_EQ(buffer[0], 1);
        EXPECT_EQ(buffer[119], static_cast<std::uint8_t>(119 * 7 + 1));
        MORIX_FreeMem(buffer);
        EXPECT_TRUE(apitest::contains(apitest::library_log(),
                                      "cnaGetDCBXTLVParams failed with buffer size error, got correct size"));

        // A failing second read hands nothing over (and keeps nothing).
        bksim::inject_nic_status("cnaGetRawDCBXTLVParams", {}, CNA_STATUS_FAILED, 1, 1);
        buffer = nullptr;
        size = 0;
        EXPECT_EQ(MORIX_GetNICDCBXParams(nullptr, "vmnic4", &buffer, &size), CNA_STATUS_FAILED);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(size, bksim::kNicDefaultDcbxTlvs);
    });
}

TEST(NicPort, TheNicEventPollLeavesTheConfigurationChangedFlagAlone) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        for (const std::uint32_t flag : {0u, 1u}) {
            guConfigChanged = flag;
            nic::NIC_CorePollForAEN();
            EXPECT_EQ(guConfigChanged, flag);
        }
        guConfigChanged = 0;
    });
}

// ---- Ping test ----

namespace {

NicPingTestParams ping_parameters(const char* target, std::uint32_t count, std::uint32_t interval = 1,
                                  std::uint8_t family = 4, std::uint32_t ttl = 64) {
    NicPingTestParams p{};
    p.opt_addrfamily = family;
    p.opt_count = count;
    p.interval = interval;
    std::snprintf(p.IpAddressToPing, sizeof p.IpAddressToPing, "%s", target);
    p.send_ttl = ttl;
    return p;
}

std::vector<_MORIX_NicPingTestResultList> records_of(const _MORIX_NicPingTestResultList* list) {
    std::vector<_MORIX_NicPingTestResultList> out;
    for (; list != nullptr; list = list->next) out.push_back(*list);
    return out;
}

// A ping over the responder with the clock following it: its records (the
// list freed) and the virtual milliseconds it took; `ended` false when it
// answered null.
struct PingOutcome {
    bool ended = false;
    std::vector<_MORIX_NicPingTestResultList> records;
    std::int64_t elapsed_ms = 0;
};

PingOutcome ping(const char* ifName, NicPingTestSummary& totals, const NicPingTestParams& parameters) {
    const std::int64_t start = brenik::timeseam::now_ns();
    _MORIX_NicPingTestResultList* list =
        apitest::clocked([&] { return MORIX_NicPingTest(ifName, &totals, parameters); });
    PingOutcome outcome{list != nullptr, records_of(list), (brenik::timeseam::now_ns() - start) / 1'000'000};
    MORIX_FreeNicPingTestResultList(list);
    return outcome;
}

}  // namespace

TEST(NicPing, AnsweredCyclesStartAnIntervalApart) {
    apitest::on_host(nullptr, [] {
        apitest::EchoResponder responder;
        bksim::set_echo_target("10.0.0.9", {.latency_ms = {10.0, 20.0, 30.0}, .ttl = 61});
        NicPingTestSummary totals{};
        const PingOutcome outcome = ping("vmnic4", totals, ping_parameters("10.0.0.9", 3));
        ASSERT_EQ(outcome.records.size(), 3u);
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(outcome.records[i].sequence, i + 1);
            EXPECT_EQ(outcome.records[i].receive_ttl, 61);
            EXPECT_EQ(outcome.records[i].data_len, 56u);
        }
        EXPECT_FLOAT_EQ(outcome.records[1].latency, 20.0f);
        EXPECT_STREQ(outcome.records[0].status, "56 bytes from 10.0.0.9 (10.0.0.9): icmp_seq=1 ttl=61 time=10.00 ms\n");
        // Two sleeps, each of one second less its cycle, then the last cycle.
        EXPECT_EQ(outcome.elapsed_ms, 2030);
        EXPECT_EQ(totals.packets_transmitted, 3u);
        EXPECT_EQ(totals.packets_received, 3u);
        EXPECT_FLOAT_EQ(totals.percent_packet_loss, 0.0f);
        EXPECT_FLOAT_EQ(totals.latency_total, 60.0f);
        EXPECT_FLOAT_EQ(totals.latency_average, 20.0f);
        EXPECT_FLOAT_EQ(totals.latency_deviation, 10.0f);
        EXPECT_EQ(responder.options.family, AF_INET);
        EXPECT_EQ(responder.options.device, "vmnic4");
        EXPECT_EQ(responder.options.ttl, 64);
    });
}

TEST(NicPing, ATimeOutCountsAsALossAndALongCycleIsFollowedAtOnce) {
    apitest::on_host(nullptr, [] {
        apitest::EchoResponder responder;
        bksim::set_echo_target("host-b", {.address = "10.0.0.2", .latency_ms = {10.0, 20.0, 30.0}, .lost = {2}});
        NicPingTestSummary totals{};
        const PingOutcome outcome = ping("vmnic4", totals, ping_parameters("host-b", 3));
        ASSERT_EQ(outcome.records.size(), 3u);
        const _MORIX_NicPingTestResultList& timeout = outcome.records[1];
        EXPECT_EQ(timeout.sequence, 2u);
        EXPECT_EQ(timeout.data_len, 0u);
        EXPECT_EQ(timeout.receive_ttl, 0);
        EXPECT_EQ(timeout.latency, 0.0f);
        EXPECT_STREQ(timeout.status, "echo reply from host-b (10.0.0.2): icmp_seq=2 timeout\n");
        // The second cycle waits the whole second out: no sleep after it.
        EXPECT_EQ(outcome.elapsed_ms, 2030);
        EXPECT_EQ(totals.packets_received, 2u);
        EXPECT_NEAR(totals.percent_packet_loss, 33.33f, 0.01f);
        EXPECT_FLOAT_EQ(totals.latency_min, 10.0f);
        EXPECT_FLOAT_EQ(totals.latency_average, 20.0f);
        EXPECT_FLOAT_EQ(totals.latency_max, 30.0f);
        EXPECT_NEAR(totals.latency_deviation, std::sqrt(200.0f), 1e-4);
    });
}

TEST(NicPing, ALongReplyLineIsLoggedWholeAndCutInTheRecord) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);  // the library log
        apitest::EchoResponder responder;
        const std::string host(120, 'h');
        const std::string address(150, 'a');
        bksim::set_echo_target(host, {.address = address, .latency_ms = {10.0}, .ttl = 61});
        NicPingTestSummary totals{};
        const PingOutcome outcome = ping("vmnic4", totals, ping_parameters(host.c_str(), 1));
        ASSERT_EQ(outcome.records.size(), 1u);
        const std::string line = "56 bytes from " + host + " (" + address + "): icmp_seq=1 ttl=61 time=10.00 ms";
        ASSERT_GT(line.size(), sizeof outcome.records[0].status);
        EXPECT_EQ(std::string(outcome.records[0].status), line.substr(0, sizeof outcome.records[0].status - 1));
        EXPECT_TRUE(apitest::contains(apitest::library_log(), line));
    });
}

TEST(NicPing, OnlyFamilyFourPingsOverIpv4AndARefusedTtlIsLogged) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);  // the library log
        apitest::EchoResponder responder;
        bksim::set_echo_target("fe80::1", {});
        NicPingTestSummary totals{};
        for (const auto& [family, expected] : {std::pair{4, AF_INET}, {6, AF_INET6}, {0, AF_INET6}}) {
            ASSERT_TRUE(ping("vmnic4", totals, ping_parameters("fe80::1", 1, 1, static_cast<std::uint8_t>(family))).ended);
            EXPECT_EQ(responder.options.family, expected) << family;
        }
        for (const std::uint32_t ttl : {0u, 256u}) {
            responder.options.ttl = 255;
            ASSERT_TRUE(ping("vmnic4", totals, ping_parameters("fe80::1", 1, 1, 4, ttl)).ended);
            EXPECT_EQ(responder.options.ttl, 255);
            EXPECT_TRUE(apitest::contains(apitest::library_log(),
                                          "Setting TTL to " + std::to_string(ttl) + " failed: invalid TTL"));
        }
    });
}

TEST(NicPing, TestsThatCannotRunAnswerNullWithTheTotalsUntouched) {
    apitest::on_host(nullptr, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);  // the library log
        apitest::EchoResponder responder;
        bksim::set_echo_target("10.0.0.9", {});
        const NicPingTestSummary untouched{7, 7, 7, 7, 7, 7, 7, 7};
        NicPingTestSummary totals = untouched;
        auto unchanged = [&] { return std::memcmp(&totals, &untouched, sizeof totals) == 0; };
        // A count that as a signed count never ends sends nothing.
        EXPECT_FALSE(ping("vmnic4", totals, ping_parameters("10.0.0.9", 0x8000'0000u)).ended);
        EXPECT_TRUE(unchanged());
        EXPECT_EQ(responder.options.sends, 0);
        // A host that cannot be added leaves no host to ping.
        EXPECT_FALSE(ping("vmnic4", totals, ping_parameters("10.9.9.9", 2)).ended);
        EXPECT_TRUE(unchanged());
        EXPECT_TRUE(apitest::contains(apitest::library_log(), "Adding host `10.9.9.9' failed: unknown host"));
        // A record that cannot be allocated ends the test as a failed send
        // does (the context is the first allocation, the record the second).
        morix::seams::fail_nth_allocation(3);
        EXPECT_FALSE(ping("vmnic4", totals, ping_parameters("10.0.0.9", 3)).ended);
        EXPECT_TRUE(unchanged());
        morix::seams::fail_nth_allocation(0);
        // No ping object at all.
        morix::seams::set_ping_factory([] { return std::unique_ptr<morix::seams::PingSession>(); });
        EXPECT_FALSE(ping("vmnic4", totals, ping_parameters("10.0.0.9", 1)).ended);
        EXPECT_TRUE(unchanged());
        EXPECT_TRUE(apitest::contains(apitest::library_log(), "ping_construct failed"));
    });
}

TEST(NicPing, NothingSentLosesNothingAndOneReplyDeviatesFromNothing) {
    apitest::on_host(nullptr, [] {
        apitest::EchoResponder responder;
        bksim::set_echo_target("10.0.0.9", {.latency_ms = {5.0}});
        NicPingTestSummary totals{1, 1, 1, 1, 1, 1, 1, 1};
        const PingOutcome none = ping("vmnic4", totals, ping_parameters("10.0.0.9", 0));
        EXPECT_TRUE(none.records.empty());
        EXPECT_EQ(totals.packets_transmitted, 0u);
        EXPECT_EQ(totals.percent_packet_loss, 0.0f);
        EXPECT_EQ(totals.latency_min, 1.0f);  // no reply: left as they were
        totals = {};
        ASSERT_EQ(ping("vmnic4", totals, ping_parameters("10.0.0.9", 1)).records.size(), 1u);
        EXPECT_FLOAT_EQ(totals.latency_min, 5.0f);
        EXPECT_EQ(totals.latency_deviation, 0.0f);
    });
}

TEST(NicPing, TheSleepArithmeticBorrowsAndCarriesSeconds) {
    nic::PingSpan result;
    nic::time_calc(result, {1, 0}, {10, 250'000}, {10, 400'000});
    EXPECT_EQ(result.sec, 0);
    EXPECT_EQ(result.nsec, 850'000'000);
    nic::time_calc(result, {1, 0}, {10, 900'000}, {11, 950'000});  // past the point
    EXPECT_EQ(result.sec, 0);
    EXPECT_EQ(result.nsec, 0);
    nic::PingSpan borrowed{0, -5};
    nic::time_normalize(borrowed);
    EXPECT_EQ(borrowed.nsec, 0);
    nic::PingSpan carried{1, 2'000'000'001};
    nic::time_normalize(carried);
    EXPECT_EQ(carried.sec, 3);
    EXPECT_EQ(carried.nsec, 1);
}

TEST(NicPing, TheHostKindComesFromTheSystemName) {
    apitest::on_host(nullptr, [] {
        for (const auto& [name, kind] : {std::pair<const char*, int>{"VMkernel", 1}, {"Linux", 2}, {nullptr, 0}}) {
            morix::seams::set_host_facts_source([name = name]() -> std::optional<morix::seams::HostFacts> {
                if (name == nullptr) return std::nullopt;
                return morix::seams::HostFacts{name, "host", "1", "x86_64"};
            });
            EXPECT_EQ(nic::CheckESXOSType(), kind);
        }
        morix::seams::set_host_facts_source({});
    });
}

// The ping library itself, where raw ICMP sockets may be opened.
TEST(NicPing, TheRealPingLibraryReachesTheLoopback) {
    apitest::on_host(nullptr, [] {
        NicPingTestSummary totals{};
        _MORIX_NicPingTestResultList* list = MORIX_NicPingTest(nullptr, &totals, ping_parameters("127.0.0.1", 1));
        if (list == nullptr) GTEST_SKIP() << "no raw ICMP socket here";
        EXPECT_EQ(totals.packets_transmitted, 1u);
        EXPECT_EQ(list->sequence, 1u);
        EXPECT_EQ(list->next, nullptr);
        MORIX_FreeNicPingTestResultList(list);
    });
}
