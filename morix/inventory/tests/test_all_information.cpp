// The all-information report over the simulated host: its sections in
// order between the two stamps, what the driver-type test leaves out, the
// targets' binding states (the failover layer of this system, and the
// legacy-layer fake with persistent data), each target refreshed and shown
// once by its own identity, the converged port's sections, what one report
// reads and refreshes, the commands and their messages, the FCoE engine
// report and the tool banner.
#include "allinformation_internal.h"
#include "morix/allinformation.h"
#include "morix/hba_features.h"
#include "morix/mpi.h"
#include "morix/optionstate.h"
#include "morix/persistentdevice.h"
#include "morix/versionbanner.h"
#include "morix/xml_report.h"

#include "../../flash/tables/tests/tables_test_support.h"
#include "../../flash/update/tests/flash_versions_host.h"
#include "bk_inventory_host.h"
#include "brenik/byteorder.h"
#include "bksdm/sd_flash.h"
#include "config_table_hosts.h"
#include "port_bindings.h"
#include "view_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

// A feature list without the binding-mode entry, in place of the failover
// layer's, while g_feature_list_without_binding is set.
namespace {
// Read again on each wrapped call, so a test can switch it on just around the report it wants to
// affect. It is a plain global with nothing to reset it, so the test that sets it must also clear
// it.
bool g_feature_list_without_binding = false;
}
// The two names follow the linker's --wrap convention: calls to SDGetHbaSupportedFeatureList are
// sent to the __wrap_ function, and the __real_ name reaches the original. Without that link
// option the __real_ reference stays undefined and the test does not link.
extern "C" uint32_t __real_SDGetHbaSupportedFeatureList(int handle, HbaFeatureList* list);
extern "C" uint32_t __wrap_SDGetHbaSupportedFeatureList(int handle, HbaFeatureList* list) {
    if (!g_feature_list_without_binding) return __real_SDGetHbaSupportedFeatureList(handle, list);
    // Success with a count of zero. The entries themselves are not written, so a caller has to go
    // by the count and not by what the list held before.
    list->count = 0;
    return 0;
}

namespace {

using bktest::json;
using vhtest::Lines;
using vhtest::port;

// The host loaded in a fresh process with the OS layer's critical section
// made, as the tool's start makes it (the region reads take it).
void on_report_host(const json& description, const std::function<void()>& body) { fvtest::on_host(description, body); }

// The same number serves two sides: port() finds the tool's record with it, and the bksim calls
// address the simulated host with it. Changing it means changing the host description as well.
constexpr std::uint32_t kTargetsPort = 1;
constexpr std::uint32_t kEmptyPort = 2;
// Holds all three marks that the driver-type test looks for (ioctl, k and vm), so it passes
// without help from the host's release.
constexpr const char* kPassingDriver = "2.1.90.0-ioctl-k-vm";

namespace header {
// The header strings are compared with whole printed pieces. Spelling, leading newlines and
// trailing spaces must therefore stay exactly as the report prints them, or headers_of silently
// drops the section.
const std::string kGeneral = "\nHBA General Information\n";
const std::string kFlash = "\nHBA Flash Conponent Information \n";
const std::string kVpd = "\nHBA VPD Information\n";
const std::string kParameters = "\nHBA Parameters Information\n";
const std::string kDriverSettings = "\nDriver Settings Information \n";
const std::string kTargets = "\nTargets/LUNs Information\n";
const std::string kBinding = "\nTarget Persistent Binding Information\n";
const std::string kSelectiveLuns = "\nSelective LUN Mapping Information\n";
const std::string kConverged = "\nCNA FCoE Information \n";
const std::string kKplmConfiguration = "\nKPLM Configuration\n";
const std::string kKplmPort = "\nKPLM Status - HBA port\n";
const std::string kKplmDevices = "\nKPLM Status - Storage Devices\n";
const std::string kEngineGeneral = "\nFCoE General Information\n";
const std::string kEngineParameters = "\nFCoE Parameters Settings\n";
const std::string kEngineStatistics = "\nFCoE Network Interface Stats\n";
const std::string kEngineLog = "\nFCoE Log\n";
// The set that headers_of recognises. A header left out here would not show up in any order check,
// even if the report printed it in the wrong place. The order of this list has no effect, because
// it is only searched.
const std::vector<std::string> kAll = {kGeneral,  kFlash,       kVpd,           kParameters,       kDriverSettings,
                                       kTargets,  kBinding,     kSelectiveLuns, kConverged,        kKplmConfiguration,
                                       kKplmPort, kKplmDevices, kEngineGeneral, kEngineParameters, kEngineStatistics,
                                       kEngineLog};
}  // namespace header

// 80 dashes, which keeps it apart from the 35-dash frames around the LUNs when whole pieces are
// compared.
const std::string kSeparator = std::string(80, '-') + "\n";
// Unix second 1700000000 read in UTC. It matches only after at_epoch_in_utc has set both the time
// zone and the clock.
const std::string kFirstStamp = "Time and date:\t\t\tTue Nov 14 22:13:20 2023\n";

// What zefxPrint received while `call` ran, piece by piece.
Lines printed_pieces(const std::function<void()>& call) {
    // Pieces are kept as written, so a separator or header is one element that can be compared
    // whole and has a neighbour before and after it. Text sent to the diagnostics sink, such as
    // the menu prompt, is not in the result.
    return vhtest::console_of(call, vhtest::Sinks::print, vhtest::Pieces::as_written);
}

// Keeps the printed order and any repeats, so comparing the result with an expected list checks
// order, absence and single appearance at once. Called with a one-element list, it also answers
// whether that piece is a header.
Lines headers_of(const Lines& pieces) {
    Lines out;
    for (const std::string& p : pieces)
        if (std::find(header::kAll.begin(), header::kAll.end(), p) != header::kAll.end()) out.push_back(p);
    return out;
}

// Needs the whole piece to be equal, newline included. For a match inside a longer piece use
// count_containing.
bool has_piece(const Lines& pieces, const std::string& piece) {
    return std::find(pieces.begin(), pieces.end(), piece) != pieces.end();
}

// Counts pieces and not occurrences: a piece that holds the text twice still counts once.
std::size_t count_containing(const Lines& pieces, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(
        pieces.begin(), pieces.end(), [&](const std::string& p) { return p.find(part) != std::string::npos; }));
}

// The clock at the epoch of the virtual clock, read in UTC.
void at_epoch_in_utc() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Puts the clock back to its start just before a report, so that time spent loading the host
    // or in an earlier report does not shift the first stamp.
    brenik::timeseam::set_virtual_seconds(brenik::timeseam::kVirtualEpochSeconds);
}

// The report of one port on the virtual clock from its epoch; the virtual
// seconds it took.
Lines report_of(SDMDevice* device, std::int64_t* seconds = nullptr) {
    // Has to come before the report starts, since the opening stamp is the first thing printed.
    at_epoch_in_utc();
    Lines pieces;
    // The capture runs inside the timed call, so the measured seconds cover the report alone and
    // can be compared with the elapsed time in its last line.
    const std::int64_t took =
        brenik::testing::seconds_with_clock([&] { pieces = printed_pieces([&] { AllInfoForThisOneDevice(device); }); });
    if (seconds != nullptr) *seconds = took;
    return pieces;
}

// The pointers refer to the device's own list nodes and are not owned. Tests call this again after
// a report instead of relying on the earlier vector.
std::vector<SDMTarget*> targets_of(const SDMDevice& device) {
    std::vector<SDMTarget*> out;
    for (SDMTarget* t = device.DeviceTargetList.Head; t != nullptr; t = t->Next) out.push_back(t);
    return out;
}

json report_host(const bktest::AllInformationOptions& options = {}) { return bktest::all_information_host(options); }

// The tool list's FCoE function (of the engine adapter's port).
SDMDevice& fcoe_function() {
    // Takes the first FCoE function in list order. The tests that call it build their host with
    // fcoe_engine set.
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (isFCOeHBA(d) != 0) return *d;
    // Throwing makes a wrong host description fail with a message, where a null reference would
    // crash the test.
    throw std::runtime_error("no FCoE function listed");
}

// ---- the driver-type test -----------------------------------------------------------

TEST(AllInformationDriverType, IoctlKernelAndVmwareAllNeeded) {
    struct Case {
        const char* version;
        const char* release;
        bool passes;
    };
    // The first three rows pass, with the VMware mark coming from the version text or from the
    // release. The next three each lack one mark: vm, ioctl, then k. The last has a VMware release
    // but neither ioctl nor k. The second row also shows that a dot may stand before the k.
    const Case cases[] = {
        {kPassingDriver, rbtest::kOtherRelease, true},
        {"8.1.0-ioctl.k-vm", rbtest::kOtherRelease, true},
        // "vmw" stands for the VMware host of ESX 5.5 and later.
        {"8.1.0-ioctl-k", rbtest::kVmwareRelease, true},
        {"8.1.0-ioctl-k", rbtest::kOtherRelease, false},
        {"8.1.0-k-vm", rbtest::kVmwareRelease, false},
        {"8.1.0-ioctl-vm", rbtest::kOtherRelease, false},
        {"2.1.90.0", rbtest::kVmwareRelease, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " on " + c.release);
        // The release has to be pinned before the check, because the result depends on it as well
        // as on the version: "8.1.0-ioctl-k" passes on one release and fails on the other.
        rbtest::pin_release(c.release);
        SDMDevice device{};
        // strncpy fills the rest of the field with zeros, so a version shorter than the field
        // stays terminated.
        std::strncpy(device.DeviceNodeProperty.DriverVersion, c.version,
                     sizeof device.DeviceNodeProperty.DriverVersion);
        EXPECT_EQ(morix::inventory::is_ioctl_vmware_driver(device), c.passes);
    }
    // The loop ran in the test process itself and not in a child, so the last pinned release would
    // otherwise stay in place for the tests that follow.
    morix::seams::set_host_facts_source({});
}

// ---- the text report ------------------------------------------------------------------

TEST(AllInformationReport, SectionsInOrderBetweenTheStamps) {
    on_report_host(report_host(), [] {
        SDMDevice& device = port(kTargetsPort);
        ASSERT_EQ(device.DeviceTargetList.Count, 2u);
        // 7 is a marker that is neither of the states the report assigns here (0 bound, 1
        // unbound). Finding 1 afterwards proves that the report wrote the state.
        for (SDMTarget* t : targets_of(device)) t->TargetBindingState = 7;
        // Virtual time passes while the report runs.
        bksim::on_call(kTargetsPort, 34, 1, [] { brenik::timeseam::advance(std::chrono::seconds(7)); });
        std::int64_t seconds = -1;
        const Lines pieces = report_of(&device, &seconds);
        // The hook adds 7 seconds when the driver's target table is asked for. Other waits in the
        // report may add more, so this is a lower bound, while the closing line below must match
        // the measured value exactly.
        EXPECT_GE(seconds, 7);
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces.front(), kFirstStamp);
        EXPECT_EQ(pieces.back(), "Elapsed Time: " + std::to_string(seconds) + " seconds...\n");
        // The port is not converged, so the CNA section is missing, and the four engine sections
        // belong to the separate FCoE engine report.
        EXPECT_EQ(headers_of(pieces),
                  (Lines{header::kGeneral, header::kFlash, header::kVpd, header::kParameters, header::kDriverSettings,
                         header::kTargets, header::kBinding, header::kSelectiveLuns, header::kKplmConfiguration,
                         header::kKplmPort, header::kKplmDevices}));
        // Each header stands after a separator; the binding, selective-LUN and
        // KPLM ones have no second.
        for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
            // The loop leaves out the first and last pieces, which are the stamps, so the pieces
            // before and after a header can be read without a range check.
            if (headers_of({pieces[i]}).empty()) continue;
            SCOPED_TRACE(pieces[i]);
            EXPECT_EQ(pieces[i - 1], kSeparator);
            const bool open = pieces[i] == header::kBinding || pieces[i] == header::kSelectiveLuns ||
                              pieces[i].find("KPLM") != std::string::npos;
            // Comparing two booleans checks both directions: a closed header must have the second
            // separator and an open one must not have it.
            EXPECT_EQ(pieces[i + 1] == kSeparator, !open);
        }
        // Two LUNs a target, each between two short frames.
        EXPECT_EQ(std::count(pieces.begin(), pieces.end(), "LUN 0\n"), 2);
        EXPECT_EQ(std::count(pieces.begin(), pieces.end(), "LUN 1\n"), 2);
        // Two targets with two LUNs give four blocks, and each block has a frame above and below:
        // 4 x 2 = 8.
        EXPECT_EQ(std::count(pieces.begin(), pieces.end(), std::string(35, '-') + "\n"), 8);
        // The driver is not of the ioctl kind and this system's failover layer
        // has no persistent data: every target is unbound, the list released.
        for (SDMTarget* t : targets_of(device)) EXPECT_EQ(t->TargetBindingState, 1u);
        EXPECT_EQ(g_GetDevicePersisListWWNList, nullptr);
    });
}

TEST(AllInformationReport, APassingDriverShowsNoBindingParts) {
    on_report_host(report_host({.driver_version = kPassingDriver}), [] {
        SDMDevice& device = port(kTargetsPort);
        // Checked first, so that a change in the driver-type test shows up here and not as a
        // puzzling difference in the section list.
        ASSERT_TRUE(morix::inventory::is_ioctl_vmware_driver(device));
        for (SDMTarget* t : targets_of(device)) t->TargetBindingState = 7;
        const Lines headers = headers_of(report_of(&device));
        // Against the ordinary report three sections are gone: driver settings, persistent binding
        // and selective LUN mapping. The targets and the three KPLM sections stay.
        EXPECT_EQ(headers, (Lines{header::kGeneral, header::kFlash, header::kVpd, header::kParameters, header::kTargets,
                                  header::kKplmConfiguration, header::kKplmPort, header::kKplmDevices}));
        // The marker survives, so the binding lookup was skipped altogether and not merely left
        // unprinted.
        for (SDMTarget* t : targets_of(device)) EXPECT_EQ(t->TargetBindingState, 7u);
    });
}

TEST(AllInformationReport, APortWithoutTargetsSaysSo) {
    on_report_host(report_host(), [] {
        SDMDevice& device = port(kEmptyPort);
        const Lines pieces = report_of(&device);
        EXPECT_TRUE(has_piece(
            pieces, "No fabric attached devices on selected HBA " + std::to_string(device.DeviceNumber) + "!\n"));
        // The section header is still printed; the message stands in for the target list and not
        // for the section.
        EXPECT_TRUE(has_piece(pieces, header::kTargets));
    });
}

// The excluded 4 Gb chip: a record of the port made by hand with its id.
TEST(AllInformationReport, TheExcluded4GbChipHasNoParameters) {
    on_report_host(report_host(), [] {
        auto device = std::make_unique<SDMDevice>();
        // A byte copy keeps the port's handle and properties, so the report can still ask the
        // simulated port. Pointers are copied too, which is why the links and the target list are
        // cleared next: the copy must not lead into the tool's own lists.
        std::memcpy(device.get(), &port(kEmptyPort), sizeof *device);
        device->Next = device->Prev = nullptr;
        device->DeviceTargetList = {};
        // Changed on the copy alone. The record in the tool's list keeps its real chip id.
        device->DeviceChipProperty.DeviceID = 0x2431;
        const Lines headers = headers_of(report_of(device.get()));
        // Counts two headers and does not compare the whole list, so the test depends only on the
        // parameters section being dropped and the later sections still being reached.
        EXPECT_EQ(std::count(headers.begin(), headers.end(), header::kParameters), 0);
        EXPECT_EQ(std::count(headers.begin(), headers.end(), header::kTargets), 1);
    });
}

// The legacy-layer fake keeps target 0 bound by its port id in the port's
// persistent data; its feature list names no binding mode, so the report
// looks the targets up by port id.
TEST(AllInformationReport, BindingStatesFromPersistentDataByPortId) {
    on_report_host(report_host(), [] {
        SDMDevice& device = port(kTargetsPort);
        // A named object, so it lives until the end of the body and covers the report. The head
        // target passed here is the one expected to be bound below.
        const pbtest::PortBindings bindings(device, *device.DeviceTargetList.Head);
        // Set just around the report. With the list empty no binding mode is found, and the lookup
        // goes by port id; the real feature list is back straight afterwards.
        g_feature_list_without_binding = true;
        report_of(&device);
        g_feature_list_without_binding = false;
        const std::vector<SDMTarget*> targets = targets_of(device);
        ASSERT_EQ(targets.size(), 2u);
        // 0 means bound and 1 unbound. The second target was not given to the fake, so it shows
        // that the state is decided per target.
        EXPECT_EQ(targets[0]->TargetBindingState, 0u);
        EXPECT_EQ(targets[1]->TargetBindingState, 1u);
        EXPECT_EQ(g_GetDevicePersisListWWNList, nullptr);
    });
}

// The driver's table lists a remote port the discovery dropped between the
// two targets: each target keeps its own identity and is shown once.
TEST(AllInformationReport, EachTargetRefreshedByItsOwnIdentityAndShownOnce) {
    on_report_host(report_host({.dropped_remote = true}), [] {
        SDMDevice& device = port(kTargetsPort);
        ASSERT_EQ(device.DeviceTargetList.Count, 2u);
        // Copies of the properties, taken because the report writes the fresh values into the same
        // records.
        std::vector<DISCTARGETPROPERTY> before;
        for (const SDMTarget* t : targets_of(device)) before.push_back(t->DiscTargetProperty);
        // Puts the same loop id in the driver's answers, so a refreshed target can be told from a
        // stale one while its names still show which entry it was filled from.
        bksim::override_field(kTargetsPort, 34, "loop_id", 0x77);
        const Lines pieces = report_of(&device);
        const std::vector<SDMTarget*> targets = targets_of(device);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(i);
            const DISCTARGETPROPERTY& now = targets[i]->DiscTargetProperty;
            // Matching by position would fail here. With the dropped port listed between the two,
            // table entry 1 is the dropped port while list entry 1 is the second target, which
            // would then take over the wrong names.
            EXPECT_EQ(std::memcmp(now.NodeWWN, before[i].NodeWWN, 8), 0);
            EXPECT_EQ(std::memcmp(now.PortWWN, before[i].PortWWN, 8), 0);
            EXPECT_EQ(std::memcmp(now.PortID, before[i].PortID, 3), 0);
            EXPECT_EQ(now.LoopID, 0x77) << "refreshed";
        }
        const auto from = std::find(pieces.begin(), pieces.end(), header::kTargets);
        const auto to = std::find(pieces.begin(), pieces.end(), header::kBinding);
        // Guards the range built next: a missing targets header, or one printed after the binding
        // header, stops the test here.
        ASSERT_LT(from, to);
        const Lines section(from, to);
        for (std::size_t t = 0; t < 2; ++t)
            EXPECT_EQ(count_containing(section, bktest::inventory_target_wwpn_text(0, t)), 1u) << t;
        EXPECT_EQ(count_containing(section, bktest::wwn(0x52, 9)), 0u);
    });
}

// ---- what one report reads ---------------------------------------------------------------

TEST(AllInformationReport, ReadsWhatItShowsAndKeepsTheFreshValues) {
    on_report_host(report_host(), [] {
        SDMDevice& device = port(kTargetsPort);
        const std::string firmware = "9.8.7";
        // Firmware text and loop id are changed after discovery, so finding them in the records
        // later proves that the report read them again and stored the result.
        bksim::override_bytes(kTargetsPort, 18, "running_fw_version",
                              std::vector<std::uint8_t>(firmware.begin(), firmware.end()));
        bksim::override_field(kTargetsPort, 34, "loop_id", 0x55);
        const std::vector<bksim::JournalEntry> calls = bktest::journal_calls(0, [&] { report_of(&device); });
        // Entries of the converged journal are left out, so a call there with the same id does not
        // count as one of the FC driver calls looked for.
        const auto asked = [&](std::uint64_t callback) {
            return std::any_of(calls.begin(), calls.end(), [&](const bksim::JournalEntry& e) {
                return !e.converged && e.callback_id == callback && e.host_no == kTargetsPort;
            });
        };
        // A region counts as read when a callback 21 request names the region's first address,
        // held as a little-endian 32-bit value at bytes 16 to 19 of the request. A read that
        // starts further inside the region is not counted.
        const auto reads_region = [&](std::uint16_t code) {
            const std::optional<bksim::RegionPlace> place = bksim::flash_region("AI-1", code);
            // A region the adapter does not have gives false, so the expectation fails instead of
            // an empty optional being read.
            if (!place) return false;
            return std::any_of(calls.begin(), calls.end(), [&](const bksim::JournalEntry& e) {
                return !e.converged && e.callback_id == 21 && e.head.size() >= 24 &&
                       brenik::le::load32(e.head.data() + 16) == place->start;
            });
        };
        // Node and port properties, the transceiver's two-wire pages and the
        // driver's target table; the VPD and NVRAM regions of the port.
        for (const std::uint64_t callback : {18, 19, 29, 34}) EXPECT_TRUE(asked(callback)) << callback;
        EXPECT_TRUE(reads_region(SDM_OPT_ROM_REGION_VPD0));
        EXPECT_TRUE(reads_region(SDM_OPT_ROM_REGION_NVRAM0));
        // rfind with position 0 is a prefix test, so the field may hold more text after the
        // version.
        EXPECT_EQ(std::string(device.DeviceNodeProperty.FirmwareVersion).rfind(firmware, 0), 0u);
        for (const SDMTarget* t : targets_of(device)) EXPECT_EQ(t->DiscTargetProperty.LoopID, 0x55);
    });
}

// ---- converged ports -------------------------------------------------------------------

constexpr std::uint16_t kConvergedSubSystem = 0x0151;

TEST(AllInformationReport, ConvergedPortWithItsMpiTable) {
    fvtest::on_supported_host(famhost::config_table_description(0x8001, kConvergedSubSystem, 1), [] {
        // The templates go in before the report is run, since the configuration table shown by it
        // is decoded with them.
        tablestest::install_shipped_templates("/tmp/rebuild-installation");
        SDMDevice& device = port(1);
        // The port index counts from 1 here, while the DCBX entries of the row count from 0. Port
        // 1 therefore has to show dcbx.at(0).
        ASSERT_EQ(GetPortIndex(&device), 1);
        Lines pieces;
        const std::vector<bksim::JournalEntry> calls = bktest::journal_calls(0, [&] { pieces = report_of(&device); });
        EXPECT_TRUE(has_piece(headers_of(pieces), header::kConverged));
        const famhost::ConfigTableRow& row = *famhost::config_table_row(0x8001);
        char version[64];
        // Two digits for each part: a version pair of 1 and 2 would read v01.02.
        std::snprintf(version, sizeof version, "MPI Config TableVersion        : v%02d.%02d\n",
                      row.mpi_table_version[0], row.mpi_table_version[1]);
        EXPECT_TRUE(has_piece(pieces, version));
        EXPECT_EQ(GetMpiCfgVersion(), nullptr) << "released";
        // The DCBX display of the first port: port index 0.
        const std::string joined = std::accumulate(pieces.begin(), pieces.end(), std::string());
        // The newline at the end belongs to the search text. Without it a value of 5 would also be
        // found in a line showing 50.
        const auto bandwidth = [](unsigned value) {
            return "SAN Bandwidth Percent          : " + std::to_string(value) + "\n";
        };
        EXPECT_NE(joined.find(bandwidth(row.dcbx.at(0).san_bw)), std::string::npos) << joined;
        // Works only while the two ports of the table row have different bandwidths. With equal
        // values this would fail although the right port was shown.
        EXPECT_EQ(joined.find(bandwidth(row.dcbx.at(1).san_bw)), std::string::npos);
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const bksim::JournalEntry& e) { return e.converged; }))
            << "the converged port data";
    });
}

TEST(AllInformationReport, ConvergedPortWithoutMpiTable) {
    on_report_host(bktest::all_information_host({.device_id = 0x8001}), [] {
        SDMDevice& device = port(kTargetsPort);
        const Lines pieces = report_of(&device);
        // The section depends on the kind of adapter and not on the table, so it is there even
        // though the version line is not.
        EXPECT_TRUE(has_piece(headers_of(pieces), header::kConverged));
        EXPECT_EQ(count_containing(pieces, "MPI Config TableVersion"), 0u);
        EXPECT_EQ(GetMpiCfgVersion(), nullptr);
    });
}

// ---- the commands ---------------------------------------------------------------------------

const std::string kPrompt = "\n\t\tPress <Enter> to continue: ";

TEST(AllInformationCommands, EveryPortButTheFcoeFunction) {
    on_report_host(report_host({.fcoe_engine = true}), [] {
        SDMDevice& fcoe = fcoe_function();
        at_epoch_in_utc();
        // The menu flag is on for this run because the prompt after each report is counted below.
        // It is cleared again before the later calls.
        bMenu = 1;
        vhtest::g_console.clear();
        // The hook is set by hand because the test needs both sinks in one sequence;
        // printed_pieces would keep the print sink and lose the prompts.
        zefxSetCaptureHook(vhtest::capture_console);
        brenik::testing::seconds_with_clock([] { AllInfo(nullptr); });
        zefxSetCaptureHook(nullptr);
        bMenu = 0;
        const auto& all = vhtest::g_console;
        const auto count = [&](int sink, const std::string& text) {
            return std::count(all.begin(), all.end(), std::pair<int, std::string>(sink, text));
        };
        // Four FC ports, the engine adapter's two among them; each report
        // followed by the prompt on the diagnostics sink.
        EXPECT_EQ(count(ZEFX_SINK_PRINT, kFirstStamp), 4);
        EXPECT_EQ(count(ZEFX_SINK_DIAGNOSTICS, kPrompt), 4);
        ASSERT_FALSE(all.empty());
        // The prompt is the last thing written, so it also follows the final report and does not
        // just stand between two reports.
        EXPECT_EQ(all.back().second, kPrompt);
        vhtest::g_console.clear();

        // The skip belongs to AllInfo, so it applies even when the FCoE function is passed
        // explicitly. The next line shows that calling the report directly is not filtered.
        EXPECT_FALSE(has_piece(printed_pieces([&] { AllInfo(&fcoe); }), kFirstStamp)) << "skipped alone too";
        EXPECT_TRUE(has_piece(report_of(&fcoe), kFirstStamp)) << "the report itself takes it";
    });
}

TEST(AllInformationCommands, OnePortByNameAndByInstance) {
    on_report_host(report_host(), [] {
        const SDMDevice& device = port(kTargetsPort);
        // Both commands must find the same port and print the same kind of output, so one set of
        // expectations serves them.
        for (const auto& by :
             {std::function<int()>([&] { return DisplayAllInformationByDevNum(device.DeviceNumber); }),
              std::function<int()>([&] { return DisplayAllInformationByDevWWPN(device.DevicePortProperty.WWN); })}) {
            int result = -1;
            Lines pieces;
            // Repeated for each command: the first report moves the virtual clock on, and the
            // second would otherwise open with a later stamp.
            at_epoch_in_utc();
            brenik::testing::seconds_with_clock([&] { pieces = printed_pieces([&] { result = by(); }); });
            EXPECT_EQ(result, 0);
            // The banner, the host and the adapter list, then the port's report.
            ASSERT_FALSE(pieces.empty());
            EXPECT_EQ(pieces.front(), "Vardonpanel FCAPI\n");
            EXPECT_EQ(std::count(pieces.begin(), pieces.end(), kFirstStamp), 1);
            EXPECT_TRUE(has_piece(pieces, "Total Brenik HBA(s) : 2\n"));
        }
    });
}

TEST(AllInformationCommands, MessagesOfMissingPorts) {
    on_report_host(report_host(), [] {
        const std::uint8_t unknown[8] = {0x21, 0, 0, 0x1b, 0x32, 0x0a, 0x0b, 0xee};
        struct Case {
            std::function<int()> command;
            std::string message;
        };
        const Case cases[] = {
            {[&] { return DisplayAllInformationByDevWWPN(unknown); },
             "Adapter not found (WWPN=21:00:00:1b:32:0a:0b:ee)!\n"},
            {[] { return DisplayAllInformationByDevWWPN(nullptr); },
             "Adapter not found (WWPN=00:00:00:00:00:00:00:00)!\n"},
            {[] { return DisplayAllInformationByDevNum(77); }, "Unable to locate the specified HBA (Instance 77)!\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message);
            int result = -1;
            // The whole output must be this one message, so neither the banner nor a stamp may be
            // printed before the port has been found.
            EXPECT_EQ(printed_pieces([&] { result = c.command(); }), Lines{c.message});
            // 8 is the result for a port that was not found, whichever way it was named. The start
            // value of -1 shows that the command was actually run.
            EXPECT_EQ(result, 8);
        }
        EXPECT_EQ(printed_pieces([] { AllInfoForThisOneDevice(nullptr); }), Lines{"Adapter not found!\n"});
        EXPECT_EQ(printed_pieces([] { AllInfoForThisFCoEDevice(nullptr); }), Lines{"Adapter not found!\n"});
        // In XML mode the message is a status document.
        bXmlOutPut = 1;
        // The result is checked inside the call, because the captured text is all that
        // printed_pieces hands back.
        const Lines xml = printed_pieces([] { EXPECT_EQ(DisplayAllInformationByDevNum(77), 8); });
        bXmlOutPut = 0;
        EXPECT_TRUE(has_piece(xml, "    <ErrorMsg> Unable to locate the specified HBA (Instance 77)! </ErrorMsg>\n"));
    });
}

TEST(AllInformationCommands, AnEmptyListIsRefused) {
    vhtest::on_view_host(bktest::host(json::array()), [] {
        int result = -1;
        // An empty adapter array gives a host without ports. The one message is the whole output,
        // so the command stops before it prints a banner.
        EXPECT_EQ(printed_pieces([&] { result = DisplayAllInformation(); }),
                  Lines{"No compatible HBA(s) found in current system !\n"});
        EXPECT_EQ(result, 8);
        bXmlOutPut = 1;
        // XML mode changes the form of the message and not the result, which stays 8.
        const Lines xml = printed_pieces([&] { result = DisplayAllInformation(); });
        bXmlOutPut = 0;
        EXPECT_EQ(result, 8);
        EXPECT_TRUE(has_piece(xml, "    <ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>\n"));
    });
}

// ---- the FCoE engine report --------------------------------------------------------------

TEST(AllInformationEngine, FourSectionsOverBothEnginePortsAndTwoLogs) {
    on_report_host(report_host({.fcoe_engine = true}), [] {
        SDMDevice& device = fcoe_function();
        at_epoch_in_utc();
        Lines pieces;
        const std::int64_t seconds = brenik::testing::seconds_with_clock(
            [&] { pieces = printed_pieces([&] { AllInfoForThisFCoEDevice(&device); }); });
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces.front(), kFirstStamp);
        // The engine report closes with a line of its own wording, unlike the "Elapsed Time" line
        // of the port report.
        EXPECT_EQ(pieces.back(), "Finish in " + std::to_string(seconds) + " second(s)...\n");
        EXPECT_EQ(headers_of(pieces), (Lines{header::kEngineGeneral, header::kEngineParameters,
                                             header::kEngineStatistics, header::kEngineLog}));
        // Here each header has a separator on both sides, without the open headers that the port
        // report has.
        for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
            if (headers_of({pieces[i]}).empty()) continue;
            EXPECT_EQ(pieces[i - 1], kSeparator);
            EXPECT_EQ(pieces[i + 1], kSeparator);
        }
        // Joined into one string, because a line may be written in several pieces and a search
        // piece by piece would miss it.
        const std::string text = std::accumulate(pieces.begin(), pieces.end(), std::string());
        for (const char* part :
             {"FCoE Parameters Port 0\n", "FCoE Parameters Port 1\n", "NSL Port Statistics Details (Port 0)\n",
              "NSL Port Statistics Details (Port 1)\n", "(Log id=8)", "(Log id=9)"})
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    });
}

// ---- the banner -----------------------------------------------------------------------------

TEST(VersionBanner, NameVersionNoticeAndBuild) {
    const Lines lines = printed_pieces([] { DisplayVersion(); });
    // Stops the test on a wrong count, so the fixed indexes below cannot run past the end.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Vardonpanel FCAPI\n");
    EXPECT_EQ(lines[1], "Version 2.5.1 (Build 7)\n");
    EXPECT_FALSE(lines[2].empty());
    EXPECT_EQ(lines[3], "Build Type:  Release\n");
    // "Build Date:  Mmm dd yyyy hh:mm:ss"
    EXPECT_EQ(lines[4].rfind("Build Date:  ", 0), 0u);
    // Date and time change with each build, so only the prefix and the length are fixed. The
    // length holds for one-digit days too if they are padded as __DATE__ pads them, "Nov  4 2023"
    // being as long as "Nov 14 2023".
    EXPECT_EQ(lines[4].size(), std::string("Build Date:  Nov 14 2023 22:13:20\n").size());
}

}  // namespace
