// A port's boot-from-SAN settings in its NVRAM over the simulated host: the
// boot part read into the HBA parameters record (the primary target's node
// name from the discovered targets), written back and committed, and the
// answers whether a port or its adapter boots from SAN (FC entries and
// switches, the iSCSI boot mode of converged ports).
#include "morix/bootdeviceselection.h"
#include "hbaparams_internal.h"
#include "morix/iscsiconfigs.h"
#include "morix/nvramcommit.h"
#include "morix/optionstate.h"
#include "morix/sdmdevice.h"
#include "morix/targetlookup.h"
#include "morix/toolstart.h"
#include "morix/updatedriver.h"

#include "../../../flash/update/tests/flash_versions_host.h"
#include "bk_test_host.h"
#include "flash_family_hosts.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Wwn = std::array<std::uint8_t, 8>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kHost = 1;
constexpr std::uint16_t kFcDevice = 0x2422;  // chip type 10, NVRAM in the driver's store
constexpr std::uint64_t kCbWriteNvram = 24;

// Remote SCSI target n: node 50:..:n, port 51:..:n.
Wwn node_of(std::uint32_t n) { return bktest::wwn_bytes(0x50, n); }
Wwn port_of(std::uint32_t n) { return bktest::wwn_bytes(0x51, n); }
json scsi_target(std::uint32_t n) {
    return {{"kind", "scsi_target"},
            {"wwnn", bktest::wwn(0x50, n)},
            {"wwpn", bktest::wwn(0x51, n)},
            {"port_id", 0x200100 + n},
            {"lun_count", 1}};
}
json nvme_target(std::uint32_t n) {
    json t = scsi_target(n);
    t["kind"] = "nvme_target";
    return t;
}

// The boot part as the NVRAM holds it; offsets of the 512-byte image.
struct BootNvram {
    Wwn primary{};
    std::uint16_t lun = 0;
    std::array<Wwn, 7> alt{};
    std::array<std::uint16_t, 7> alt_lun{};
    bool disable_bios = false;
    bool selectable = false;
    bool selective_login = false;
    bool alt_device = false;
    bool boot_order = false;
    bool selective_lun = false;
    bool world_login = false;
    bool fabric_lun = false;
    bool nvme = false;
};

constexpr std::array<unsigned, 7> kAltNameOffsets{0x120, 0x12C, 0x138, 0x1A0, 0x1AC, 0x1B8, 0x1C4};

json patch(unsigned offset, const Bytes& bytes) { return {{"offset", offset}, {"hex", famhost::hex_of(bytes)}}; }
Bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

json nvram_field(const BootNvram& b) {
    json patches = json::array();
    patches.push_back(
        patch(0x100, {static_cast<std::uint8_t>((b.disable_bios ? 0x02 : 0) | (b.selectable ? 0x08 : 0))}));
    patches.push_back(patch(0x114, Bytes(b.primary.begin(), b.primary.end())));
    patches.push_back(patch(0x11C, le16(b.lun)));
    for (std::size_t i = 0; i < kAltNameOffsets.size(); ++i) {
        patches.push_back(patch(kAltNameOffsets[i], Bytes(b.alt[i].begin(), b.alt[i].end())));
        patches.push_back(patch(kAltNameOffsets[i] + 8, le16(b.alt_lun[i])));
    }
    patches.push_back(
        patch(0x144, {static_cast<std::uint8_t>((b.selective_login ? 0x01 : 0) | (b.alt_device ? 0x02 : 0) |
                                                (b.boot_order ? 0x08 : 0) | (b.selective_lun ? 0x20 : 0) |
                                                (b.world_login ? 0x80 : 0))}));
    patches.push_back(patch(0x145, {static_cast<std::uint8_t>(b.nvme ? 0x40 : 0)}));
    patches.push_back(patch(0x19C, {static_cast<std::uint8_t>(b.fabric_lun ? 1 : 0)}));
    return {{"patch", patches}};
}

// One adapter; one function and port per entry of `ports` (host 1, 2, ...),
// each with its NVRAM boot part and remote ports.
struct PortSpec {
    BootNvram nvram;
    json remotes = json::array();
    json extra = json::object();
};
json fc_host(const std::vector<PortSpec>& ports, std::uint16_t device_id = kFcDevice,
             json adapter_extra = json::object()) {
    json functions = json::array();
    std::uint32_t host = kHost;
    for (const PortSpec& p : ports) {
        json port_extra = p.extra;
        port_extra["remote_ports"] = p.remotes;
        functions.push_back(bktest::function(0x41, 0, static_cast<int>(host - kHost),
                                             json::array({bktest::phys_port(host, port_extra)}),
                                             {{"nvram", nvram_field(p.nvram)}}));
        ++host;
    }
    return bktest::host(json::array({bktest::adapter("BOOT1", device_id, functions, std::move(adapter_extra))}));
}

SDMDevice& port(std::uint32_t host_no = kHost) { return vhtest::port(host_no); }

Wwn as_wwn(const std::uint8_t* bytes) {
    Wwn w{};
    std::memcpy(w.data(), bytes, w.size());
    return w;
}

// A record filled with a marker, so that untouched fields show.
HBAParamsInfo marked_record() {
    HBAParamsInfo r;
    std::memset(&r, 0xA5, sizeof r);
    return r;
}

// ---- reading the boot part -----------------------------------------------------

BootNvram full_boot_part() {
    BootNvram b;
    b.primary = port_of(1);
    b.lun = 0x1234;
    b.alt[0] = port_of(2);
    b.alt_lun[0] = 7;
    b.alt[6] = bktest::wwn_bytes(0x52, 9);
    b.alt_lun[6] = 0x4321;
    b.selectable = true;
    b.selective_login = true;
    b.boot_order = true;
    b.world_login = true;
    b.fabric_lun = true;
    b.nvme = true;
    return b;
}

TEST(BootDeviceInfo, EitherCopyFillsTheBootPartOnly) {
    for (const std::uint32_t copy : {0u, 1u}) {
        SCOPED_TRACE(copy);
        const json host = fc_host({{full_boot_part(), json::array({scsi_target(1), scsi_target(2)})}});
        fvtest::on_host(host, [copy] {
            SDMDevice& d = port();
            std::memset(d.DeviceInitialNVRAM, 0, SDM_NVRAM_SIZE);
            std::memset(d.DeviceCurrentNVRAM, 0, SDM_NVRAM_SIZE);
            HBAParamsInfo r = marked_record();
            ASSERT_EQ(GetBootDeviceInfo(&d, &r, copy), 0u);
            EXPECT_EQ(as_wwn(r.BootPortName), port_of(1));
            EXPECT_EQ(as_wwn(r.BootNodeName), node_of(1)) << "the discovered target's node name";
            EXPECT_EQ(r.BootLunNumber, 0x1234);
            EXPECT_EQ(as_wwn(r.AltBootPortName1), port_of(2));
            EXPECT_EQ(r.AltBootLunNumber1, 7);
            EXPECT_EQ(as_wwn(r.AltBootPortName2), Wwn{});
            EXPECT_EQ(as_wwn(r.AltBootPortName7), bktest::wwn_bytes(0x52, 9));
            EXPECT_EQ(r.AltBootLunNumber7, 0x4321);
            EXPECT_EQ(r.DisableBIOS, 0u);
            EXPECT_EQ(r.EnableSelectableBoot, 1u);
            EXPECT_EQ(r.SelectiveLogin, 1u);
            EXPECT_EQ(r.EnableAltBootDevice, 0u);
            EXPECT_EQ(r.EnableBootOrderList, 1u);
            EXPECT_EQ(r.SelectiveLun, 0u);
            EXPECT_EQ(r.ForceWorldLogin, 1u);
            EXPECT_EQ(r.EnableFabricAssignBootLun, 1u);
            EXPECT_EQ(r.NVMeEnable, 1u);
            // The general part and the target id are the caller's.
            EXPECT_EQ(r.DataRate, 0xA5A5A5A5u);
            EXPECT_EQ(r.SubsystemVendorId0, 0xA5A5A5A5u);
            EXPECT_EQ(r.BootTargetId, 0xA5A5);
            // The chosen copy took the image; the other stayed as it was.
            const std::uint8_t* chosen = copy == 0 ? d.DeviceInitialNVRAM : d.DeviceCurrentNVRAM;
            const std::uint8_t* other = copy == 0 ? d.DeviceCurrentNVRAM : d.DeviceInitialNVRAM;
            EXPECT_EQ(as_wwn(chosen + 0x114), port_of(1));
            EXPECT_EQ(as_wwn(other + 0x114), Wwn{});
        });
    }
}

TEST(BootDeviceInfo, UndiscoveredPrimaryTargetGivesZeroNodeName) {
    BootNvram b;
    b.primary = port_of(77);
    const json host = fc_host({{b, json::array({scsi_target(1)})}});
    fvtest::on_host(host, [] {
        HBAParamsInfo r = marked_record();
        EXPECT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), port_of(77));
        EXPECT_EQ(as_wwn(r.BootNodeName), Wwn{});
    });
}

TEST(BootDeviceInfo, OtherCopiesAndMissingDevicesAreRefused) {
    fvtest::on_host(fc_host({{full_boot_part(), json::array({scsi_target(1)})}}), [] {
        SDMDevice& d = port();
        std::memset(d.DeviceInitialNVRAM, 0x5A, SDM_NVRAM_SIZE);
        std::memset(d.DeviceCurrentNVRAM, 0x5B, SDM_NVRAM_SIZE);
        for (const std::uint32_t copy : {2u, 0xFFFFFFFFu}) {
            HBAParamsInfo r = marked_record();
            const HBAParamsInfo before = r;
            const auto reads =
                bktest::journal_calls(0, [&] { EXPECT_EQ(GetBootDeviceInfo(&d, &r, copy), 0x20000064u); });
            EXPECT_TRUE(reads.empty()) << "nothing read for copy " << copy;
            EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
        }
        EXPECT_EQ(d.DeviceInitialNVRAM[0x114], 0x5A);
        EXPECT_EQ(d.DeviceCurrentNVRAM[0x114], 0x5B);

        HBAParamsInfo r{};
        EXPECT_EQ(GetBootDeviceInfo(nullptr, &r, 1), 8u);
        EXPECT_EQ(SetBootDeviceInfo(nullptr, &r), 8u);
        EXPECT_EQ(GetAdapterBootDeviceInfo(nullptr, &r), 8u);
        EXPECT_EQ(SetSelectableBootOption(nullptr), 8u);
        EXPECT_EQ(GetFCBootConfigInfo(nullptr, 0), 0u);
        EXPECT_EQ(IsConfigureToBootFromSAN(nullptr, 0), 0u);
    });
}

// The inventory leaves out the driver's null entry between targets 1 and 2,
// so the list and the driver's table no longer line up by position: the
// second record must still be refreshed from target 2's entry only.
TEST(BootDeviceInfo, NodeNameFromDiscoveredTargetAfterADroppedEntry) {
    PortSpec spec{};
    spec.nvram.primary = port_of(2);
    spec.remotes = json::array({scsi_target(1), scsi_target(2)});
    spec.extra = {{"target_table", json::array({bktest::wwn(0x51, 1),
                                                {{"wwpn", bktest::wwn(0x51, 99)}, {"wwnn", "00:11:22:33:00:55:66:77"}},
                                                bktest::wwn(0x51, 2)})}};
    fvtest::on_host(fc_host({spec}), [] {
        SDMDevice& d = port();
        ASSERT_EQ(d.DeviceTargetList.Count, 2u) << "the null entry is left out";
        HBAParamsInfo r{};
        ASSERT_EQ(GetBootDeviceInfo(&d, &r, 1), 0u);
        EXPECT_EQ(as_wwn(r.BootNodeName), node_of(2));

        SDMTarget* found = FindTargetInTargetListByWWPN(&d, port_of(2).data());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found, d.DeviceTargetList.Tail);
        EXPECT_EQ(as_wwn(found->DiscTargetProperty.NodeWWN), node_of(2));
        // No record took another target's identity.
        EXPECT_EQ(as_wwn(d.DeviceTargetList.Head->DiscTargetProperty.PortWWN), port_of(1));
        EXPECT_EQ(FindTargetInTargetListByWWPN(&d, bktest::wwn_bytes(0x51, 99).data()), nullptr);
    });
}

TEST(TargetByPortName, RecordKeepsItsValuesWhenTheDriverNoLongerListsIt) {
    PortSpec spec{};
    spec.remotes = json::array({scsi_target(1), scsi_target(2)});
    fvtest::on_host(fc_host({spec}), [] {
        SDMDevice& d = port();
        ASSERT_EQ(d.DeviceTargetList.Count, 2u);
        SDMTarget* second = d.DeviceTargetList.Tail;
        // A record whose identity the driver does not report is not rewritten.
        second->DiscTargetProperty.PortID[2] ^= 0x40;
        second->DiscTargetProperty.LoopID = 0x77;
        EXPECT_EQ(FindTargetInTargetListByWWPN(&d, port_of(2).data()), second);
        EXPECT_EQ(second->DiscTargetProperty.LoopID, 0x77);
        EXPECT_EQ(FindTargetInTargetListByWWPN(&d, port_of(3).data()), nullptr);
        EXPECT_EQ(FindTargetInTargetListByWWPN(nullptr, port_of(1).data()), nullptr);
    });
}

// ---- writing the boot part -----------------------------------------------------

// The provider's flow: read the whole record from copy 1, change fields,
// write the general and the boot part, re-read; a new process sees it.
TEST(SetBootDevice, ProviderFlowLeavesNamesAndLunsForTheNextProcess) {
    const json host = fc_host({{BootNvram{}, json::array({scsi_target(1), scsi_target(2)})}});
    fvtest::on_host(host, [] {
        SDMDevice& d = port();
        HBAParamsInfo r{};
        std::array<std::uint8_t, HBA_PARAMS_WORK_BUFFER_SIZE> work{};
        ASSERT_EQ(GetHBAParamsInfo(&d, &r, work.data(), 1), 0u);
        ASSERT_EQ(GetBootDeviceInfo(&d, &r, 1), 0u);
        const Wwn primary = port_of(2);
        std::memcpy(r.BootPortName, primary.data(), 8);
        r.BootLunNumber = 0x0203;
        const Wwn alt5 = bktest::wwn_bytes(0x52, 5);
        std::memcpy(r.AltBootPortName5, alt5.data(), 8);
        r.AltBootLunNumber5 = 0x0506;
        r.SelectiveLun = 1;
        r.EnableSelectableBoot = 1;
        EXPECT_EQ(UpdateHBAParameters(&d, &r), 0u);
        EXPECT_EQ(PostVerifyHBAParameter(&d), 0u);
        EXPECT_EQ(SetBootDeviceInfo(&d, &r), 0u);
        EXPECT_EQ(PostVerifyHBAParameter(&d), 0u);
        EXPECT_EQ(as_wwn(d.DeviceCurrentNVRAM + 0x114), primary);
    });
    fvtest::in_later_process(host, [] {
        HBAParamsInfo r{};
        ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), port_of(2));
        EXPECT_EQ(as_wwn(r.BootNodeName), node_of(2));
        EXPECT_EQ(r.BootLunNumber, 0x0203);
        EXPECT_EQ(as_wwn(r.AltBootPortName5), bktest::wwn_bytes(0x52, 5));
        EXPECT_EQ(r.AltBootLunNumber5, 0x0506);
        EXPECT_EQ(r.SelectiveLun, 1u);
        EXPECT_EQ(r.EnableSelectableBoot, 1u);
        EXPECT_EQ(GetFCBootConfigInfo(&port(), 0), 1u);
    });
}

TEST(SetBootDevice, FailedCommitLeavesTheDeviceCopyAsItWas) {
    const json host = fc_host({{BootNvram{}, json::array({scsi_target(1)})}});
    fvtest::on_host(host, [] {
        SDMDevice& d = port();
        HBAParamsInfo r{};
        ASSERT_EQ(GetBootDeviceInfo(&d, &r, 1), 0u);
        std::array<std::uint8_t, SDM_NVRAM_SIZE> before{};
        std::memcpy(before.data(), d.DeviceCurrentNVRAM, before.size());
        const Wwn primary = port_of(1);
        std::memcpy(r.BootPortName, primary.data(), 8);
        r.BootLunNumber = 9;
        bksim::inject_status(kHost, kCbWriteNvram, 6);
        EXPECT_NE(SetBootDeviceInfo(&d, &r), 0u);
        EXPECT_EQ(std::memcmp(d.DeviceCurrentNVRAM, before.data(), before.size()), 0);
    });
    fvtest::in_later_process(host, [] {
        HBAParamsInfo r{};
        ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
        EXPECT_EQ(as_wwn(r.BootPortName), Wwn{});
    });
}

// The EFI host keeps only the LUN's low byte; the standard variant all 16 bits.
TEST(SetBootDevice, LunWidthByHostVariant) {
    struct Case {
        int ia64;
        std::uint16_t stored;
    };
    for (const Case c : {Case{0, 0x1234}, Case{1, 0x34}}) {
        SCOPED_TRACE(c.ia64);
        const json host = fc_host({{BootNvram{}, json::array({scsi_target(1)})}});
        fvtest::on_host(host, [c] {
            g_bIsIA64Host = c.ia64;
            HBAParamsInfo r{};
            ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
            r.BootLunNumber = 0x1234;
            EXPECT_EQ(SetBootDeviceInfo(&port(), &r), 0u);
        });
        fvtest::in_later_process(host, [c] {
            HBAParamsInfo r{};
            ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
            EXPECT_EQ(r.BootLunNumber, c.stored);
        });
    }
}

// On a mezzanine adapter the fabric-assigned boot LUN switch is neither read
// nor written: the caller's value stays, the NVRAM keeps its own.
TEST(SetBootDevice, FabricBootLunSwitchOnlyOffMezzanineAdapters) {
    struct Case {
        const char* name;
        json adapter_extra;
        std::uint32_t read;     // the record's field after the read (the caller left 7)
        std::uint8_t kept_bit;  // the NVRAM's switch after writing 0
    };
    const std::vector<Case> cases = {
        {"plain adapter", json::object(), 1, 0},
        {"mezzanine adapter", {{"sub_system_id", 0x0135}}, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootNvram b;
        b.fabric_lun = true;
        const json host = fc_host({{b, json::array()}}, kFcDevice, c.adapter_extra);
        fvtest::on_host(host, [&c] {
            HBAParamsInfo r{};
            r.EnableFabricAssignBootLun = 7;
            ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
            EXPECT_EQ(r.EnableFabricAssignBootLun, c.read);
            r.EnableFabricAssignBootLun = 0;
            EXPECT_EQ(SetBootDeviceInfo(&port(), &r), 0u);
        });
        fvtest::in_later_process(host, [&c] {
            ASSERT_EQ(PostVerifyHBAParameter(&port()), 0u);
            EXPECT_EQ(port().DeviceCurrentNVRAM[0x19C] & 1, c.kept_bit);
        });
    }
}

TEST(SetBootDevice, SelectableBootOptionReportsTheSave) {
    fvtest::on_host(fc_host({{BootNvram{}, json::array({scsi_target(1)})}}), [] {
        std::uint32_t result = 9;
        const std::string text = fvtest::printed([&] { result = SetSelectableBootOption(&port()); });
        EXPECT_EQ(result, 0u);
        const char* expected = IsNoRebootRequired() == 1 ? "Boot device settings have been saved to HBA 0 ("
                                                         : "Boot device settings have been saved toHBA 0 (";
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    });
    fvtest::on_host(fc_host({{BootNvram{}, json::array({scsi_target(1)})}}), [] {
        bksim::inject_status(kHost, kCbWriteNvram, 6);
        std::uint32_t result = 0;
        const std::string text = fvtest::printed([&] { result = SetSelectableBootOption(&port()); });
        EXPECT_NE(result, 0u);
        EXPECT_EQ(text.find("Boot device settings have been saved"), std::string::npos) << text;
    });
}

// ---- boot from SAN: the port ---------------------------------------------------

TEST(FCBootConfig, EntriesAndSwitchesDecide) {
    struct Case {
        const char* name;
        BootNvram nvram;
        json remotes;
        std::uint32_t expected;
    };
    const auto with = [](auto change) {
        BootNvram b;
        change(b);
        return b;
    };
    const json scsi = json::array({scsi_target(1)});
    const json nvme_only = json::array({nvme_target(1), nvme_target(2)});
    const std::vector<Case> cases = {
        {"nothing set", BootNvram{}, scsi, 0},
        {"primary named", with([](BootNvram& b) { b.primary = port_of(5); }), json::array(), 1},
        {"primary named, BIOS disabled", with([](BootNvram& b) {
             b.primary = port_of(1);
             b.disable_bios = true;
         }),
         scsi, 0},
        {"third alternate named", with([](BootNvram& b) { b.alt[2] = port_of(3); }), json::array(), 1},
        {"only alternates 4 to 7 named", with([](BootNvram& b) {
             for (std::size_t i = 3; i < 7; ++i) b.alt[i] = port_of(static_cast<std::uint32_t>(i));
         }),
         scsi, 0},
        {"selectable boot, SCSI target", with([](BootNvram& b) { b.selectable = true; }), scsi, 1},
        {"selective login, SCSI target", with([](BootNvram& b) { b.selective_login = true; }), scsi, 1},
        {"fabric boot LUN, SCSI target", with([](BootNvram& b) { b.fabric_lun = true; }), scsi, 1},
        {"selectable boot, only NVMe targets", with([](BootNvram& b) { b.selectable = true; }), nvme_only, 0},
        {"selectable boot, no targets", with([](BootNvram& b) { b.selectable = true; }), json::array(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(fc_host({{c.nvram, c.remotes}}),
                        [&c] { EXPECT_EQ(GetFCBootConfigInfo(&port(), 0), c.expected); });
    }
}

// ---- boot from SAN: the adapter ------------------------------------------------

// Region 0x65 of a converged adapter with `mode` as port 1's iSCSI boot mode
// (the high byte of the word at 944), `size` bytes long.
json iscsi_region(std::uint8_t mode, std::uint32_t size = 0x1000) {
    Bytes region(size, 0);
    if (size > 945) region[945] = mode;
    json r = famhost::added_region({0x65, 0x300000, size}, region);
    return r;
}
json converged_host(json region, BootNvram nvram = {}) {
    json host = fc_host({{nvram, json::array()}}, 0x8021);
    famhost::described_regions(host) = json::array({std::move(region)});
    return host;
}

TEST(BootFromSan, AdapterAnswerByChipAndPorts) {
    struct Case {
        const char* name;
        json host;
        std::uint32_t port;
        std::uint32_t expected;
    };
    const auto named = [] {
        BootNvram b;
        b.primary = port_of(1);
        return b;
    };
    const std::vector<Case> cases = {
        {"chip type 15", fc_host({{BootNvram{}, json::array()}}, 0x8001), kHost, 1},
        {"chip type 21", fc_host({{BootNvram{}, json::array()}}, 0x8031), kHost, 1},
        {"chip type 26", fc_host({{BootNvram{}, json::array()}}, 0x8044), kHost, 1},
        {"plain FC port, nothing set", fc_host({{BootNvram{}, json::array()}}), kHost, 0},
        {"plain FC port, primary named", fc_host({{named(), json::array()}}), kHost, 1},
        {"chip type 17, iSCSI mode 2", converged_host(iscsi_region(2)), kHost, 1},
        {"chip type 17, iSCSI mode 7", converged_host(iscsi_region(7)), kHost, 1},
        {"chip type 17, iSCSI mode 0", converged_host(iscsi_region(0)), kHost, 0},
        {"chip type 17, short region", converged_host(iscsi_region(2, 0x200)), kHost, 0},
        {"chip type 17, FC primary named", converged_host(iscsi_region(0), named()), kHost, 1},
        {"other port of the adapter named", fc_host({{BootNvram{}, json::array()}, {named(), json::array()}}), kHost,
         1},
        {"asked on the named port", fc_host({{BootNvram{}, json::array()}, {named(), json::array()}}), kHost + 1, 1},
        {"no port of the adapter named", fc_host({{BootNvram{}, json::array()}, {BootNvram{}, json::array()}}), kHost,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(c.host, [&c] { EXPECT_EQ(IsConfigureToBootFromSAN(&port(c.port), 0), c.expected); });
    }
}

TEST(BootFromSan, ForceAndFixedChipsReadNothing) {
    fvtest::on_host(fc_host({{BootNvram{}, json::array()}}, 0x8031), [] {
        std::uint32_t result = 9;
        EXPECT_TRUE(bktest::journal_calls(0, [&] { result = IsConfigureToBootFromSAN(&port(), 0); }).empty());
        EXPECT_EQ(result, 1u);
        g_ForceUpdate = 1;
        ASSERT_NE(GetForceUpdateOption(), 0);
        EXPECT_TRUE(bktest::journal_calls(0, [&] { result = IsConfigureToBootFromSAN(&port(), 0); }).empty());
        EXPECT_EQ(result, 0u);
    });
}

// ---- the iSCSI boot mode -------------------------------------------------------

TEST(IscsiBootMode, ReadFromThePortsWord) {
    struct Case {
        const char* name;
        json host;
        std::uint32_t status;
        std::uint8_t mode;  // the out-byte afterwards; it starts at 0x33
    };
    const std::vector<Case> cases = {
        {"mode 2", converged_host(iscsi_region(2)), 0, 2},
        {"mode 0", converged_host(iscsi_region(0)), 0, 0},
        {"mode above 4", converged_host(iscsi_region(7)), 0, 4},
        {"region shorter than the word", converged_host(iscsi_region(2, 945)), ISCSI_REGION_TOO_SHORT, 0x33},
        {"not a converged chip", fc_host({{BootNvram{}, json::array()}}), ISCSI_UNSUPPORTED_HBA, 0x33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(c.host, [&c] {
            std::uint8_t mode = 0x33;
            EXPECT_EQ(GetiSCSIBootConfigInfo(&port(), &mode), c.status);
            EXPECT_EQ(mode, c.mode);
        });
    }
    std::uint8_t mode = 0x33;
    EXPECT_EQ(GetiSCSIBootConfigInfo(nullptr, &mode), 8u);
    EXPECT_EQ(mode, 0x33);
}

}  // namespace
