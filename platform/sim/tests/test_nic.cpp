// The NIC library's stand-in over the simulated host: the records it fills
// (read back through the library's structs, so that a field written at
// another offset shows), its life and handles, the property cache, the
// NIC functions a process adds, removes or links down (seen by the next
// process), the faults and the journal of its calls, and the description's
// NIC fields.
#include "corvnet/corvnet.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "bksim/nic.h"
#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bktest::json;

// Adapter "NIC-A" (its two NIC functions carry distinct values), adapter
// "NIC-B" with one management function, and an FC adapter the NIC library
// does not see.
json fixture_host() {
    // The values of this host differ from field to field, so that a value landing in a
    // neighbouring field is noticed. The first function of NIC-A sets nearly everything, while the
    // second sets little and shows the defaults. Many tests below rely on these exact names,
    // counts and numbers.
    json vpd = json::array({{{"keyword", "PN"}, {"value", "PN-VALUE"}, {"description", "Part Number"}},
                            {{"keyword", "V1"}, {"value", "X"}, {"description", "UNKNOWN tag"}}});
    json first = bktest::nic_function(
        0x34, 5, 6, "nicA0",
        {{"mac", "02:11:22:33:44:55"},
         {"physical_port", 3},
         {"serial", "SER-OTHER"},
         {"link", {{"speed", 25000}, {"duplex", "half"}, {"rx_errors", 0x1112}, {"tx_errors", 0x1314}}},
         {"xgmac", {{"txPkts", 0x21}, {"rxCBFCPauseFrames7", 0x22}, {"txDmaMapError", 0x23}}},
         {"nic_stats", {{"lroSessions", 0x31}, {"AvgTxBF", 0x32}, {"nullRxBuf", 0x33}}},
         {"interface_version", 7},
         {"mgmt_function", true}});
    // The domain belongs to the PCI function and not to its NIC fields, so it is set on the
    // finished object.
    first["domain"] = 0x0102;
    json second = bktest::nic_function(0x34, 5, 7, "nicA1", {{"link", {{"state", "down"}}}});
    json a = bktest::nic_adapter("NIC-A", 0x8042, json::array({first, second}),
                                 {{"manufacturer", "MAKER-N"}, {"model", "MODEL-N"}, {"firmware", "FW-1"},
                                  {"pxe", "PXE-2"}, {"fcode", "FC-3"}, {"efi", "EFI-4"}, {"option_rom", "OR-5"},
                                  {"flash_firmware", "FF-6"}, {"multi_boot", "MB-7"}, {"chip_revision", "C8"},
                                  {"driver_name", "DRV-9"}, {"driver_version", "DV-10"}, {"vpd", vpd}});
    a["sub_vendor_id"] = 0x7172;
    a["sub_system_id"] = 0x7374;
    json b = bktest::nic_adapter("NIC-B", 0x8030,
                                 json::array({bktest::nic_function(0x35, 0, 0, "nicB0", {{"mgmt_function", true}})}));
    json fc = bktest::adapter("FC-C", 0x2261, json::array({bktest::function(0x36, 0, 0, json::array({bktest::phys_port(1)}))}));
    // The FC adapter stands between the two NIC adapters on purpose of numbering: NIC-B is third
    // in the description but has index 1 in the library, the index the tests use for it.
    return bktest::host(json::array({a, fc, b}));
}

// The length is bounded by the field, because a text that fills its field has no terminator and a
// plain string constructor would read on into the next one.
std::string text(const char* field, std::size_t size) { return {field, strnlen(field, size)}; }
template <std::size_t N>
std::string text(const char (&field)[N]) {
    // The array's size is deduced from the record, so callers cannot pass a wrong bound.
    return text(field, N);
}

// Each test starts with the library loaded exactly once on a fresh host. Load count, injected
// faults, description and recorded changes outlive a test object, so both ends of a test put them
// back.
class NicLibrary : public ::testing::Test {
protected:
    void SetUp() override { use(fixture_host()); }
    void TearDown() override {
        // Loads are counted, and a test may leave the library loaded several times or not at all.
        // Freeing until the call refuses brings the count to zero in each case.
        while (cnaFreeLibrary() == CNA_STATUS_OK) {
        }
        bksim::clear_injections();
        bksim::use_default_description();
    }
    // Replaces the host in the middle of a test as well as at its start. The library is unloaded
    // first, so handles opened before this call are no longer valid after it.
    void use(const json& host) {
        while (cnaFreeLibrary() == CNA_STATUS_OK) {
        }
        // Faults go before the load below, which would otherwise be able to consume one meant for
        // cnaLoadLibrary.
        bksim::clear_injections();
        bktest::use_host(host);
        // Functions added or removed and links set by an earlier test live in the state and would
        // otherwise still apply to the new host.
        bksim::reset_state();
        // A failed assertion here leaves use() only; the calling test goes on.
        ASSERT_EQ(cnaLoadLibrary(), CNA_STATUS_OK);
    }
    // Fatal assertions cannot be used in a function that returns a value, so a failed open is
    // recorded and the handle stays 0.
    CnaHandle adapter(std::uint32_t index) {
        CnaHandle h = 0;
        EXPECT_EQ(cnaOpenAdapter(index, &h), CNA_STATUS_OK) << index;
        return h;
    }
    CnaHandle port(CnaHandle adapter, std::uint32_t index) {
        CnaHandle h = 0;
        EXPECT_EQ(cnaOpenPortByAdapter(adapter, index, &h), CNA_STATUS_OK) << index;
        return h;
    }
    // Opens its own handle on every call and closes it again, so the answer reflects the moment of
    // the call and no handle is left behind.
    std::uint32_t port_count(std::uint32_t index) {
        CNA_ADAPTER_PROPERTIES p{};
        const CnaHandle a = adapter(index);
        EXPECT_EQ(cnaGetAdapterProperties(a, &p), CNA_STATUS_OK);
        cnaCloseAdapter(a);
        return p.PhysicalPortIDCount;
    }
    // Returns the status without judging it, because several tests expect the open to fail. A
    // handle is closed only if one was given out.
    CnaStatus open_by_name(const char* name) {
        CnaHandle h = 0;
        const CnaStatus status = cnaOpenPortByIfName(name, &h);
        if (status == CNA_STATUS_OK) cnaClosePort(h);
        return status;
    }
    // The port is looked up by name again for each read. With caching on, that lookup uses the
    // cached properties while the link state is read live.
    CNA_LINK_PROPERTIES link(const char* name) {
        CNA_LINK_PROPERTIES l{};
        CnaHandle h = 0;
        EXPECT_EQ(cnaOpenPortByIfName(name, &h), CNA_STATUS_OK) << name;
        EXPECT_EQ(cnaGetLinkProperties(h, &l), CNA_STATUS_OK);
        cnaClosePort(h);
        return l;
    }
};

// ---- Records ----

TEST_F(NicLibrary, AdapterRecordsCarryEveryDescribedField) {
    std::uint32_t count = 0;
    ASSERT_EQ(cnaGetNumberOfAdapters(&count), CNA_STATUS_OK);
    EXPECT_EQ(count, 2u);  // the FC adapter has no NIC function
    const CnaHandle a = adapter(0);
    CNA_ADAPTER_PROPERTIES p{};
    ASSERT_EQ(cnaGetAdapterProperties(a, &p), CNA_STATUS_OK);
    const std::pair<std::string, std::string> texts[] = {
        {text(p.Manufacturer), "MAKER-N"}, {text(p.Model), "MODEL-N"},       {text(p.SerialNumber), "NIC-A"},
        {text(p.DriverName), "DRV-9"},     {text(p.DriverVersion), "DV-10"}, {text(p.FirmwareVersion), "FW-1"},
        {text(p.PXEVersion), "PXE-2"},     {text(p.FCodeVersion), "FC-3"},   {text(p.EFIVersion), "EFI-4"},
        {text(p.OptionRomVersion), "OR-5"}, {text(p.FlashFirmwareVersion), "FF-6"},
        {text(p.FlashMultiBootVersion), "MB-7"}, {text(p.ChipRevision), "C8"},
    };
    for (const auto& [got, want] : texts) EXPECT_EQ(got, want);
    EXPECT_EQ(p.PhysicalPortIDCount, 2u);
    // fixture_host() sets no vendor id itself, unlike the other three ids checked here.
    EXPECT_EQ(p.VendorID, 0x1E6B);
    EXPECT_EQ(p.DeviceID, 0x8042);
    EXPECT_EQ(p.SubVendorID, 0x7172);
    EXPECT_EQ(p.SubSystemID, 0x7374);
    CNA_VPD_INFO vpd{};
    ASSERT_EQ(cnaGetAdapterVPDInfo(a, &vpd), CNA_STATUS_OK);
    ASSERT_EQ(vpd.EntryCount, 2u);
    EXPECT_EQ(text(vpd.Entries[0].Keyword), "PN");
    EXPECT_EQ(text(vpd.Entries[0].Value), "PN-VALUE");
    EXPECT_EQ(text(vpd.Entries[0].Description), "Part Number");
    EXPECT_EQ(text(vpd.Entries[1].Description), "UNKNOWN tag");
    EXPECT_EQ(cnaCloseAdapter(a), CNA_STATUS_OK);
}

TEST_F(NicLibrary, PortRecordsCarryEveryDescribedField) {
    const CnaHandle a = adapter(0);
    const CnaHandle first = port(a, 0), second = port(a, 1);
    CNA_PORT_PROPERTIES p{};
    ASSERT_EQ(cnaGetPortProperties(first, &p), CNA_STATUS_OK);
    const std::uint8_t mac[] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // The description gives one MAC, and all three address fields of the record must carry it.
    for (const CNA_MAC_ADDR* address : {&p.PhysicalAddr, &p.CurrentAddr, &p.DefaultPhysicalAddr})
        EXPECT_EQ(std::memcmp(address->Addr, mac, 6), 0);
    EXPECT_EQ(p.PhysicalAddrPad[0], 0);
    EXPECT_EQ(text(p.IfName), "nicA0");
    EXPECT_EQ(p.PortIndex, 0u);
    EXPECT_EQ(p.PhysPortNo, 3u);
    // The same record is reused, so these checks also need the second call to replace what the
    // first one wrote.
    ASSERT_EQ(cnaGetPortProperties(second, &p), CNA_STATUS_OK);
    EXPECT_EQ(text(p.IfName), "nicA1");
    EXPECT_EQ(p.PortIndex, 1u);
    EXPECT_EQ(p.PhysPortNo, 1u);  // its place among the adapter's NIC functions

    CNA_IF_RESOURCES r{};
    ASSERT_EQ(cnaGetIfResources("nicA0", &r), CNA_STATUS_OK);
    EXPECT_EQ(r.PciDomain, 0x0102u);
    EXPECT_EQ(r.BusNo, 0x34u);
    EXPECT_EQ(r.DeviceNo, 5u);
    EXPECT_EQ(r.FunctionNo, 6u);

    CNA_LINK_PROPERTIES l{};
    ASSERT_EQ(cnaGetLinkProperties(first, &l), CNA_STATUS_OK);
    EXPECT_EQ(l.LinkSpeed, 25000u);
    EXPECT_EQ(l.LinkState, CNA_LINK_STATE_UP);
    EXPECT_EQ(l.Duplex, CNA_DUPLEX_HALF);
    EXPECT_EQ(l.RxErrors, 0x1112u);
    EXPECT_EQ(l.TxErrors, 0x1314u);
    ASSERT_EQ(cnaGetLinkProperties(second, &l), CNA_STATUS_OK);
    EXPECT_EQ(l.LinkState, CNA_LINK_STATE_DOWN);
    // Only the state was described for this link; being down it reports speed 0, while duplex
    // falls back to full.
    EXPECT_EQ(l.LinkSpeed, 0u);
    EXPECT_EQ(l.Duplex, CNA_DUPLEX_FULL);

    CNA_XGMAC_STATISTICS x{};
    ASSERT_EQ(cnaGetXGMACStatistics(first, &x), CNA_STATUS_OK);
    EXPECT_EQ(x.txPkts, 0x21u);
    // The description names array counters flat: "rxCBFCPauseFrames7" is element 7 of the array.
    EXPECT_EQ(x.rxCBFCPauseFrames[7], 0x22u);
    EXPECT_EQ(x.txDmaMapError, 0x23u);
    // A counter that the description does not list reads 0.
    EXPECT_EQ(x.txOctets, 0u);
    CNA_NIC_STATISTICS n{};
    ASSERT_EQ(cnaGetNICStatistics(first, &n), CNA_STATUS_OK);
    EXPECT_EQ(n.lroSessions, 0x31u);
    EXPECT_EQ(n.AvgTxBF, 0x32u);
    EXPECT_EQ(n.nullRxBuf, 0x33u);
    EXPECT_EQ(cnaClosePort(first), CNA_STATUS_OK);
    EXPECT_EQ(cnaClosePort(second), CNA_STATUS_OK);
    EXPECT_EQ(cnaCloseAdapter(a), CNA_STATUS_OK);
}

TEST_F(NicLibrary, ManagementFunctionsSerialIdsAndInterfaceVersions) {
    CNA_NPAR_MGMT_FUNCS names{};
    std::uint32_t reserved = 0, count = 0;
    ASSERT_EQ(cnaNparGetMgmtFunc(&names, &reserved, &count), CNA_STATUS_OK);
    // Only functions flagged as management functions count, so nicA1 is left out and the two names
    // come from different adapters, in adapter order.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(text(names.IfName[0]), "nicA0");
    EXPECT_EQ(text(names.IfName[1]), "nicB0");
    // The slot behind the last name must be empty, since the count and the names are checked
    // separately.
    EXPECT_EQ(names.IfName[2][0], '\0');
    char serial[CNA_SERIAL_ID_SIZE] = {};
    ASSERT_EQ(cnaNparGetSerialID("nicA0", serial), CNA_STATUS_OK);
    EXPECT_EQ(text(serial), "SER-OTHER");
    ASSERT_EQ(cnaNparGetSerialID("nicB0", serial), CNA_STATUS_OK);
    EXPECT_EQ(text(serial), "NIC-B");  // the adapter's by default
    CNA_NPAR_INTERFACE_VERSION version{};
    ASSERT_EQ(cnaNparGetInterfaceVersion("nicA0", &version), CNA_STATUS_OK);
    EXPECT_EQ(version.Version, 7u);
    ASSERT_EQ(cnaNparGetInterfaceVersion("nicA1", &version), CNA_STATUS_OK);
    // The description gives nicA1 no version, and 1 is the default.
    EXPECT_EQ(version.Version, 1u);
    EXPECT_EQ(cnaNparGetInterfaceVersion("", &version), CNA_STATUS_NO_SUCH_PORT);
}

TEST_F(NicLibrary, TextsAreCutToTheirFieldsWithoutATerminator) {
    // The serial is longer than its 32 byte field and gets cut; the model has exactly 32
    // characters and loses nothing but the room for a terminator. Both are compared with the full
    // field size, as text() would hide a missing terminator.
    const std::string serial(40, 'S');
    use(bktest::host(json::array({bktest::nic_adapter(
        serial, 0x8030, json::array({bktest::nic_function(1, 0, 0, "nic0")}), {{"model", std::string(32, 'M')}})})));
    CNA_ADAPTER_PROPERTIES p{};
    const CnaHandle a = adapter(0);
    ASSERT_EQ(cnaGetAdapterProperties(a, &p), CNA_STATUS_OK);
    EXPECT_EQ(std::string(p.SerialNumber, sizeof p.SerialNumber), serial.substr(0, 32));
    EXPECT_EQ(std::string(p.Model, sizeof p.Model), std::string(32, 'M'));
    EXPECT_EQ(p.DriverName[0], 'b');  // the field after the model starts its own text
    cnaCloseAdapter(a);
}

// ---- Life, handles, arguments ----

TEST_F(NicLibrary, AnswersOnlyWhileLoadedAndRefusesWhatItDidNotHandOut) {
    // This handle is kept open across the unload below, to be tried again after the next load.
    const CnaHandle a = adapter(0);
    // The count is now 2, so the first free leaves the library usable and the second one unloads
    // it.
    ASSERT_EQ(cnaLoadLibrary(), CNA_STATUS_OK);  // a second load
    EXPECT_EQ(cnaFreeLibrary(), CNA_STATUS_OK);
    std::uint32_t count = 0;
    EXPECT_EQ(cnaGetNumberOfAdapters(&count), CNA_STATUS_OK);
    EXPECT_EQ(cnaFreeLibrary(), CNA_STATUS_OK);  // the last one
    EXPECT_EQ(cnaGetNumberOfAdapters(&count), CNA_STATUS_NOT_LOADED);
    EXPECT_EQ(cnaFreeLibrary(), CNA_STATUS_NOT_LOADED);
    // This call is accepted without a load, while counting adapters just above is refused.
    EXPECT_EQ(cnaSetCacheDataMode(0), CNA_STATUS_OK);  // chosen before a load
    ASSERT_EQ(cnaLoadLibrary(), CNA_STATUS_OK);
    CNA_ADAPTER_PROPERTIES p{};
    EXPECT_EQ(cnaGetAdapterProperties(a, &p), CNA_STATUS_INVALID_HANDLE);  // dropped with the last unload
    CnaHandle h = 0;
    // The host has two NIC adapters, so 2 is the first index out of range; likewise port 1 on
    // NIC-B, which has one function.
    EXPECT_EQ(cnaOpenAdapter(2, &h), CNA_STATUS_NO_SUCH_ADAPTER);
    const CnaHandle b = adapter(1);
    EXPECT_EQ(cnaOpenPortByAdapter(b, 1, &h), CNA_STATUS_NO_SUCH_PORT);
    EXPECT_EQ(cnaOpenPortByAdapter(b, 0, nullptr), CNA_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(cnaGetAdapterProperties(b, nullptr), CNA_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(open_by_name("nicZ"), CNA_STATUS_NO_SUCH_PORT);
    EXPECT_EQ(open_by_name(""), CNA_STATUS_NO_SUCH_PORT);
    EXPECT_EQ(cnaOpenPortByIfName(nullptr, &h), CNA_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(cnaCloseAdapter(b), CNA_STATUS_OK);
    EXPECT_EQ(cnaCloseAdapter(b), CNA_STATUS_INVALID_HANDLE);
    EXPECT_EQ(cnaClosePort(b), CNA_STATUS_INVALID_HANDLE);  // an adapter handle is no port handle
    // The modes used in these tests are 0 and 1; other tests here switch between them.
    EXPECT_EQ(cnaSetCacheDataMode(2), CNA_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(cnaSetEventLogFile(nullptr), CNA_STATUS_INVALID_ARGUMENT);
}

// ---- The cache and the changes ----

TEST_F(NicLibrary, CachedPropertiesAnswerTheLastRefreshWhileLinksAreLive) {
    ASSERT_EQ(cnaSetCacheDataMode(1), CNA_STATUS_OK);
    // The refresh takes the snapshot that the next checks are held against, so it must come before
    // the changes.
    ASSERT_EQ(cnaRefreshCacheData(), CNA_STATUS_OK);
    bksim::add_nic_function("NIC-B", bktest::nic_function(0x35, 0, 1, "nicB1").dump());
    bksim::set_nic_link("nicA0", false);
    // NIC-B has two functions by now, but the snapshot still counts one.
    EXPECT_EQ(port_count(1), 1u);
    EXPECT_EQ(open_by_name("nicB1"), CNA_STATUS_NO_SUCH_PORT);
    // The link went down after the snapshot, yet the change shows without a refresh.
    EXPECT_EQ(link("nicA0").LinkState, CNA_LINK_STATE_DOWN);
    ASSERT_EQ(cnaRefreshCacheData(), CNA_STATUS_OK);
    EXPECT_EQ(port_count(1), 2u);
    EXPECT_EQ(open_by_name("nicB1"), CNA_STATUS_OK);
    bksim::remove_nic_function("nicB1");
    EXPECT_EQ(open_by_name("nicB1"), CNA_STATUS_OK);  // still in the cache
    // Turning the cache off takes effect at once: the same name that still opened one line earlier
    // is refused without a refresh in between.
    ASSERT_EQ(cnaSetCacheDataMode(0), CNA_STATUS_OK);
    EXPECT_EQ(open_by_name("nicB1"), CNA_STATUS_NO_SUCH_PORT);
}

TEST_F(NicLibrary, ChangesReachTheNextProcessUntilAReset) {
    // One change of each kind is made before the child starts: a function added, one removed, one
    // link set down.
    bksim::add_nic_function("NIC-B", bktest::nic_function(0x35, 0, 1, "nicB1").dump());
    bksim::remove_nic_function("nicA1");
    bksim::set_nic_link("nicA0", false);
    // The child loads the library for itself and answers with a different code for each step, so
    // the exit code alone tells which expectation failed.
    const auto child = brenik::testing::run_in_child([] {
        if (cnaLoadLibrary() != CNA_STATUS_OK) return 1;
        CnaHandle a = 0, p = 0;
        CNA_ADAPTER_PROPERTIES props{};
        CNA_PORT_PROPERTIES port{};
        CNA_LINK_PROPERTIES l{};
        // Removing nicA1 leaves NIC-A with nicA0 alone.
        if (cnaOpenAdapter(0, &a) != 0 || cnaGetAdapterProperties(a, &props) != 0 || props.PhysicalPortIDCount != 1)
            return 2;
        // The added function comes behind nicB0, so it is port 1 of the adapter.
        if (cnaOpenAdapter(1, &a) != 0 || cnaOpenPortByAdapter(a, 1, &p) != 0 || cnaGetPortProperties(p, &port) != 0)
            return 3;
        // Its physical port: its place on the adapter when it was added.
        if (std::string_view(port.IfName) != "nicB1" || port.PhysPortNo != 1) return 4;
        if (cnaOpenPortByIfName("nicA0", &p) != 0 || cnaGetLinkProperties(p, &l) != 0) return 5;
        return l.LinkState == CNA_LINK_STATE_DOWN ? 0 : 6;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
    // The reset undoes all three changes in the running process too; the library is not loaded
    // again for it.
    bksim::reset_state();
    EXPECT_EQ(open_by_name("nicB1"), CNA_STATUS_NO_SUCH_PORT);
    EXPECT_EQ(open_by_name("nicA1"), CNA_STATUS_OK);
    EXPECT_EQ(link("nicA0").LinkState, CNA_LINK_STATE_UP);
}

TEST_F(NicLibrary, ChangesOfUnknownAdaptersAndInterfacesAreRefused) {
    const std::string function = bktest::nic_function(0x35, 0, 1, "nicB1").dump();
    // Two kinds of refusal are told apart: std::invalid_argument for a target that does not exist
    // or a name already in use, and DescriptionError for a function whose JSON does not hold up.
    EXPECT_THROW(bksim::add_nic_function("NIC-Z", function), std::invalid_argument);
    // nicA0 belongs to the other adapter, so interface names must be unique across the host and
    // not just within one adapter.
    EXPECT_THROW(bksim::add_nic_function("NIC-B", bktest::nic_function(0x35, 0, 1, "nicA0").dump()),
                 std::invalid_argument);
    EXPECT_THROW(bksim::add_nic_function("NIC-B", R"({"bus": 1})"), bksim::DescriptionError);
    // PCI function numbers run from 0 to 7, so 9 is out of range; the NIC object is empty as well.
    EXPECT_THROW(bksim::add_nic_function("NIC-B", R"({"bus": 1, "device": 0, "function": 9, "nic": {}})"),
                 bksim::DescriptionError);
    EXPECT_THROW(bksim::remove_nic_function("nicZ"), std::invalid_argument);
    EXPECT_THROW(bksim::set_nic_link("nicZ", false), std::invalid_argument);
    // A removed interface name may be added again.
    bksim::remove_nic_function("nicA1");
    // nicA1 moves from NIC-A to NIC-B here, which the two counts below confirm: 2 - 1 = 1 and 1 +
    // 1 = 2.
    EXPECT_NO_THROW(bksim::add_nic_function("NIC-B", bktest::nic_function(0x35, 0, 1, "nicA1").dump()));
    EXPECT_EQ(port_count(0), 1u);
    EXPECT_EQ(port_count(1), 2u);
}

// ---- Faults and journal ----

TEST_F(NicLibrary, InjectedStatusesByCallAndTarget) {
    // A fault is bound to a call and, if given, to a target by interface name or adapter index. It
    // strikes once unless a number of times is passed, as the 2 on the next line.
    bksim::inject_nic_status("cnaGetPortProperties", {.if_name = "nicA1"}, CNA_STATUS_FAILED);
    bksim::inject_nic_status("cnaOpenAdapter", {.adapter = 1}, CNA_STATUS_FAILED, 2);
    // The load made by SetUp is already over, so this fault waits for the next cnaLoadLibrary call
    // further down.
    bksim::inject_nic_status("cnaLoadLibrary", {}, CNA_STATUS_FAILED);
    // Opening adapter 0 neither fails nor uses up one of the two failures meant for adapter 1.
    const CnaHandle a = adapter(0);
    CNA_PORT_PROPERTIES p{};
    const CnaHandle first = port(a, 0), second = port(a, 1);
    // The call matches but the interface does not, so the fault stays in place for nicA1.
    EXPECT_EQ(cnaGetPortProperties(first, &p), CNA_STATUS_OK);
    EXPECT_EQ(cnaGetPortProperties(second, &p), CNA_STATUS_FAILED);
    EXPECT_EQ(cnaGetPortProperties(second, &p), CNA_STATUS_OK);  // once
    CnaHandle h = 0;
    EXPECT_EQ(cnaOpenAdapter(1, &h), CNA_STATUS_FAILED);
    EXPECT_EQ(cnaOpenAdapter(1, &h), CNA_STATUS_FAILED);
    EXPECT_EQ(cnaOpenAdapter(1, &h), CNA_STATUS_OK);
    EXPECT_EQ(cnaLoadLibrary(), CNA_STATUS_FAILED);  // not counted: one free unloads
    EXPECT_EQ(cnaFreeLibrary(), CNA_STATUS_OK);
    std::uint32_t count = 0;
    EXPECT_EQ(cnaGetNumberOfAdapters(&count), CNA_STATUS_NOT_LOADED);
    // A misspelt call name is refused at once; otherwise the fault would simply not strike and a
    // test could pass for the wrong reason.
    EXPECT_THROW(bksim::inject_nic_status("cnaNoSuchCall", {}, 1), std::invalid_argument);
}

// A test's functions at an adapter's flash load: run once, for that adapter
// only, before the host serves the load (which answers what they injected).
TEST_F(NicLibrary, FunctionsRunAtAnAdaptersNextFlashLoad) {
    bksim::NicFlashImage image;
    // Both adapters' device ids are listed, so one file can be loaded on either and the different
    // answers below come from the hook alone.
    image.device_ids = {0x8042, 0x8030};
    image.firmware = "FW-NEW";
    const std::vector<std::uint8_t> bytes = bksim::nic_flash_image_bytes(image, 16);
    const std::string path = ::testing::TempDir() + "nic-flash-load.bin";
    // The stream is a temporary and closes at the end of this statement, so the bytes are in the
    // file before the first load reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    int ran = 0;
    bksim::on_nic_flash_load("NIC-B", [&] {
        ++ran;
        // The fault is injected from inside the load it is meant for. That the same call then
        // fails shows that the function runs before the status is decided.
        bksim::inject_nic_status("cnaLoadFlashImageV2", {.adapter = 1}, CNA_STATUS_FAILED);
    });
    const CnaHandle a = adapter(0), b = adapter(1);
    // Adapter 0 is not the one named, so its load succeeds and leaves the function waiting.
    EXPECT_EQ(cnaLoadFlashImageV2(a, path.c_str(), 0, nullptr), CNA_STATUS_OK);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(cnaLoadFlashImageV2(b, path.c_str(), 0, nullptr), CNA_STATUS_FAILED);
    EXPECT_EQ(ran, 1);
    // Both the function and its fault are used up, so the same load now succeeds and the counter
    // stays at 1.
    EXPECT_EQ(cnaLoadFlashImageV2(b, path.c_str(), 0, nullptr), CNA_STATUS_OK);
    EXPECT_EQ(ran, 1);
    bksim::on_nic_flash_load("NIC-B", [&] { ++ran; });
    // Clearing the injections also drops a function that has not run yet.
    bksim::clear_injections();
    EXPECT_EQ(cnaLoadFlashImageV2(b, path.c_str(), 0, nullptr), CNA_STATUS_OK);
    EXPECT_EQ(ran, 1);
    // An empty serial and an empty function are both refused when they are registered, not at the
    // load.
    EXPECT_THROW(bksim::on_nic_flash_load("", [] {}), std::invalid_argument);
    EXPECT_THROW(bksim::on_nic_flash_load("NIC-B", {}), std::invalid_argument);
    std::remove(path.c_str());
}

TEST_F(NicLibrary, ForcedCountsSizesAndUnterminatedTexts) {
    // The forced count replaces the true one, which is 2 on this host, and the call still answers
    // OK. A caller therefore cannot take the count as a bound for its own reads.
    bksim::force_nic_count("cnaNparGetMgmtFunc", {}, 200);
    bksim::force_nic_unterminated("cnaNparGetMgmtFunc", {}, "if_names");
    bksim::force_nic_unterminated("cnaGetAdapterProperties", {.adapter = 0}, "serial_number");
    bksim::force_nic_unterminated("cnaNparGetSerialID", {.if_name = "nicB0"}, "serial");
    CNA_NPAR_MGMT_FUNCS names{};
    std::uint32_t reserved = 0, count = 0;
    ASSERT_EQ(cnaNparGetMgmtFunc(&names, &reserved, &count), CNA_STATUS_OK);
    EXPECT_EQ(count, 200u);
    // The forced field keeps its text and is filled up with 'Z' where the zeros would be: five
    // characters of name, then filler to the last byte.
    EXPECT_EQ(std::string(names.IfName[0], CNA_IF_NAME_SIZE), "nicA0" + std::string(CNA_IF_NAME_SIZE - 5, 'Z'));
    // A slot without a name gets filler from its first byte, so no slot looks empty any more.
    EXPECT_EQ(std::string(names.IfName[127], CNA_IF_NAME_SIZE), std::string(CNA_IF_NAME_SIZE, 'Z'));
    CNA_ADAPTER_PROPERTIES p{};
    const CnaHandle a = adapter(0);
    ASSERT_EQ(cnaGetAdapterProperties(a, &p), CNA_STATUS_OK);
    // "NIC-A" has 5 characters, and 5 + 27 fills the 32 byte field.
    EXPECT_EQ(std::string(p.SerialNumber, sizeof p.SerialNumber), "NIC-A" + std::string(27, 'Z'));
    // Only the named field loses its terminator; its neighbours stay as described.
    EXPECT_EQ(text(p.Model), "MODEL-N");
    ASSERT_EQ(cnaGetAdapterProperties(a, &p), CNA_STATUS_OK);
    EXPECT_EQ(text(p.SerialNumber), "NIC-A");  // once
    char serial[CNA_SERIAL_ID_SIZE] = {};
    ASSERT_EQ(cnaNparGetSerialID("nicB0", serial), CNA_STATUS_OK);
    EXPECT_EQ(std::string(serial, sizeof serial), "NIC-B" + std::string(27, 'Z'));
    // A size is what a two-call read reports; the host hands it over.
    bksim::force_nic_size("cnaGetNumberOfAdapters", {}, 4096);
    // This asks the simulated host directly, since the library call returns a count and has no
    // place for the size.
    EXPECT_EQ(bksim::nic_call({.call = "cnaGetNumberOfAdapters"}).size, 4096u);
    EXPECT_EQ(bksim::nic_text_fields("cnaNparGetSerialID"), std::vector<std::string>{"serial"});
    // vendor_id is a number and has no terminator to take away, so it is refused like an unknown
    // field.
    EXPECT_THROW(bksim::force_nic_unterminated("cnaGetAdapterProperties", {}, "vendor_id"), std::invalid_argument);
    cnaCloseAdapter(a);
}

TEST_F(NicLibrary, TheJournalHoldsEveryCallWithItsStatus) {
    bksim::inject_nic_status("cnaGetIfResources", {.if_name = "nicA1"}, CNA_STATUS_FAILED);
    // The load in SetUp happened before this point and is therefore not among the entries.
    bksim::start_journal();
    const CnaHandle a = adapter(0);
    const CnaHandle p = port(a, 1);
    CNA_IF_RESOURCES r{};
    EXPECT_EQ(cnaGetIfResources("nicA1", &r), CNA_STATUS_FAILED);
    cnaClosePort(p);
    cnaCloseAdapter(a);
    (void)bksim::stop_journal();
    // The entries are still available after the journal has been stopped, and closing the handles
    // before the stop puts those two calls in it as well.
    const std::vector<bksim::NicJournalEntry> journal = bksim::nic_journal();
    // This assertion is fatal because the fixed indexes below, and the array of five names, depend
    // on the size.
    ASSERT_EQ(journal.size(), 5u);
    const char* calls[] = {"cnaOpenAdapter", "cnaOpenPortByAdapter", "cnaGetIfResources", "cnaClosePort",
                           "cnaCloseAdapter"};
    for (std::size_t i = 0; i < journal.size(); ++i) EXPECT_EQ(journal[i].call, calls[i]);
    EXPECT_EQ(journal[1].adapter, 0u);
    // The entry of an open carries the port index and the interface name it resolved to, although
    // the caller passed an adapter handle and an index.
    EXPECT_EQ(journal[1].port, 1u);
    EXPECT_EQ(journal[1].if_name, "nicA1");
    // A call that fails by injection is recorded like the others, with the status its caller got.
    EXPECT_EQ(journal[2].status, CNA_STATUS_FAILED);
    EXPECT_EQ(journal[2].adapter, 0u);  // the interface's adapter
    // cnaClosePort receives just a handle; the entry still names the interface behind it.
    EXPECT_EQ(journal[3].if_name, "nicA1");
    EXPECT_EQ(journal[4].adapter, 0u);
}

// ---- The description ----

struct BadNic {
    const char* what;
    // These fields replace or extend those of an otherwise valid function, so each case has one
    // mistake.
    json function_nic;  // over {"if_name": "n0", "mac": ...}
    const char* error;
};

// No fixture is needed: the description is checked as text, without a host in use or a loaded
// library.
TEST(NicDescription, BadNicFieldsNameTheirPlace) {
    const BadNic cases[] = {
        {"empty name", {{"if_name", ""}}, "adapters[0].functions[0].nic.if_name: must not be empty"},
        {"bad MAC", {{"mac", "00:11:22"}}, "adapters[0].functions[0].nic.mac: must be a MAC address"},
        {"unknown counter", {{"xgmac", {{"txBogus", 1}}}}, "nic.xgmac.txBogus: not a counter of CNA_XGMAC_STATISTICS"},
        {"reserved word", {{"nic_stats", {{"reserved0", 1}}}}, "nic.nic_stats.reserved0: not a counter"},
        {"link state", {{"link", {{"state", "sideways"}}}}, "nic.link.state: must be \"up\" or \"down\""},
        {"unknown field", {{"speed", 1}}, "adapters[0].functions[0].nic.speed: unknown field"},
    };
    for (const BadNic& c : cases) {
        SCOPED_TRACE(c.what);
        json host = bktest::host(
            json::array({bktest::nic_adapter("S", 0x8030, json::array({bktest::nic_function(1, 0, 0, "n0", c.function_nic)}))}));
        try {
            bksim::validate_description(host.dump(), "host.json");
            // Reached only if the description was accepted, which without this line would let the
            // case pass silently.
            ADD_FAILURE() << "accepted";
        } catch (const bksim::DescriptionError& e) {
            // The expected text may be a part of the message, so some cases leave out the leading
            // path or the end of the sentence.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // The serials S and T and the bus numbers differ, so the interface name is the only clash.
    const json twice = bktest::host(json::array(
        {bktest::nic_adapter("S", 0x8030, json::array({bktest::nic_function(1, 0, 0, "n0")})),
         bktest::nic_adapter("T", 0x8030, json::array({bktest::nic_function(2, 0, 0, "n0")}))}));
    try {
        bksim::validate_description(twice.dump(), "host.json");
        ADD_FAILURE() << "accepted";
    } catch (const bksim::DescriptionError& e) {
        // Here the whole message is compared: it begins with the file name passed in, points at
        // the second use and names the first one in brackets.
        EXPECT_STREQ(e.what(),
                     "host.json: adapters[1].functions[0].nic.if_name: duplicate interface name (also "
                     "adapters[0].functions[0])");
    }
    json vpd = json::array();
    // The list has 31 entries. The remainder keeps each keyword at two characters, so i = 30 gives
    // "V0" once more.
    for (int i = 0; i < 31; ++i) vpd.push_back({{"keyword", "V" + std::to_string(i % 10)}});
    const json long_vpd = bktest::host(json::array(
        {bktest::nic_adapter("S", 0x8030, json::array({bktest::nic_function(1, 0, 0, "n0")}), {{"vpd", vpd}})}));
    // Only the kind of the exception is checked here, not its text.
    EXPECT_THROW(bksim::validate_description(long_vpd.dump(), "host.json"), bksim::DescriptionError);
}

}  // namespace
