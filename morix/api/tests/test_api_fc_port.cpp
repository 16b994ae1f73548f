// The unified API's FC port entries over the simulated host: the firmware
// dump (its map, the resize, the dump file and the files refused), the
// trace buffer, transceiver data, the statistics refresh and reset, virtual
// ports; the port and target properties and link speeds by TargetID; the
// link features (QoS, FEC and credit recovery with their reboot-pending
// writes, private statistics, lockdown, congestion, KPLM); a copy that
// names no port.
#include "fc_port_test_host.h"

#include "morix/coreutil.h"
#include "morix/fcbrdcfg.h"
#include "morix/hbalockdown.h"
#include "morix/linkstatus.h"
#include "morix/npivcli.h"
#include "morix/targetbeacon.h"
#include "morix/updatedriver.h"

#include "brenik/testing/sd_answers.h"
#include "brenik/testing/source_tree.h"
#include "config_table_hosts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

// "flashed but not activated" from the region writers.
#include "sd_region_doubles.h"

// The FC library's dump read through the linker (--wrap): a scripted answer
// puts its text in the buffer and answers its status; else the library.
namespace {
struct DumpScript {
    SDStatusCode status;
    std::string text;  // copied into the buffer, at most its size
};
std::optional<DumpScript> g_dump_script;

// Allocations of one size through the linker: after `g_allowed` of them
// succeed, the next ones of that size fail.
std::atomic<std::size_t> g_refused_size{0};
std::atomic<int> g_allowed{0};
}  // namespace

extern "C" SDStatusCode __real_SDGetFwDump(int, SD_UINT16, SD_PUINT8, SD_UINT32*);
extern "C" SDStatusCode __wrap_SDGetFwDump(int device, SD_UINT16 port, SD_PUINT8 buffer, SD_UINT32* size) {
    if (!g_dump_script) return __real_SDGetFwDump(device, port, buffer, size);
    const std::size_t n = std::min<std::size_t>(g_dump_script->text.size(), *size);
    std::memcpy(buffer, g_dump_script->text.data(), n);
    return g_dump_script->status;
}
// The engine's FEC read through the linker: a scripted setting byte for
// every port of the record after the engine's own read.
namespace {
std::optional<std::uint8_t> g_fec_byte;
}
extern "C" uint32_t __real_GetAdapterFECSupportInfo(SDMDevice*, FecDataInfo*);
extern "C" uint32_t __wrap_GetAdapterFECSupportInfo(SDMDevice* device, FecDataInfo* record) {
    const uint32_t status = __real_GetAdapterFECSupportInfo(device, record);
    if (g_fec_byte) record->FECPort1 = record->FECPort2 = record->FECPort3 = record->FECPort4 = *g_fec_byte;
    return status;
}
extern "C" void* __real_CoreZMalloc(size_t size);
extern "C" void* __wrap_CoreZMalloc(size_t size) {
    if (size != 0 && size == g_refused_size.load() && g_allowed.fetch_sub(1) <= 0) return nullptr;
    return __real_CoreZMalloc(size);
}

namespace {

using namespace fcporttest;
using bktest::json;

constexpr std::uint64_t kCbFwDump = 31;
constexpr std::uint64_t kCbTrace = 41;
constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kSecond = 2;
constexpr std::uint32_t kDumpSize = 0x50000;

std::size_t calls_of(const std::vector<bksim::JournalEntry>& journal, std::uint64_t id) {
    return static_cast<std::size_t>(
        std::count_if(journal.begin(), journal.end(), [&](const bksim::JournalEntry& e) { return e.callback_id == id; }));
}

std::vector<std::uint8_t> bytes_of(const std::uint8_t* buffer, std::uint32_t size) {
    return buffer == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(buffer, buffer + size);
}

// ---- Firmware dump ----------------------------------------------------------

json dump_host(const std::string& mode) {
    return adapter_host(0x2261, {kPort, kSecond}, {{"fw_dump", {{"size", kDumpSize}, {"mode", mode}}}});
}

struct DumpRead {
    MorixStatus status;
    std::vector<std::uint8_t> bytes;
};
DumpRead read_dump(std::uint32_t handle) {
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    const MorixStatus status = MORIX_SDGetFwDump2(handle, 0, &buffer, &size);
    DumpRead read{status, bytes_of(buffer, size)};
    MORIX_FreeMem(buffer);
    return read;
}

TEST(FcDump, MapOfTheDriversAnswers) {
    struct Case {
        const char* name;
        std::uint32_t host;
        std::optional<std::uint32_t> driver_status;  // injected into callback 31
        std::optional<SDStatusCode> library_answer;  // the FC library's answer scripted
        MorixStatus expected;
    };
    const Case cases[] = {
        {"a dump in memory", kPort, {}, {}, MORIX_SUCCESS},
        {"the driver has none: not ready", kPort, 23, {}, MORIX_STATUS_ADAPTER_NOT_READY},
        {"not supported", kPort, 27, {}, MORIX_STATUS_NOT_SUPPORTED},
        {"out of memory", kPort, 29, {}, MORIX_STATUS_LIBRARY_FAILED},
        {"an unlisted status", kPort, 6, {}, MORIX_STATUS_BAD},
        {"a virtual port's answer", kPort, {}, SD_ERR_INVALID_REQUEST, MORIX_STATUS_BAD},
        {"no dump available", kPort, {}, 0x200000A8u, MORIX_STATUS_NO_FW_DUMP},
        {"dumps disabled", kPort, {}, 0x200000AEu, MORIX_STATUS_FW_DUMP_DISABLED},
    };
    on_started_host(dump_host("memory"), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.driver_status) bksim::inject_status(c.host, kCbFwDump, *c.driver_status, 2);
            if (c.library_answer) g_dump_script = DumpScript{*c.library_answer, ""};
            const DumpRead read = read_dump(device(c.host)->DeviceHandle);
            g_dump_script.reset();
            bksim::clear_injections();
            EXPECT_EQ(read.status, c.expected);
            if (c.expected == MORIX_SUCCESS) {
                EXPECT_EQ(read.bytes, bksim::dump_contents(c.host)) << "the second call at the size it needs";
            }
        }
    });
}

TEST(FcDump, FileDeliveredDumpIsReadWhole) {
    on_started_host(dump_host("file"), [] {
        bksim::start_journal();
        const DumpRead read = read_dump(device(kPort)->DeviceHandle);
        EXPECT_EQ(calls_of(bksim::stop_journal(), kCbFwDump), 1u) << "the path came back at once";
        EXPECT_EQ(read.status, MORIX_SUCCESS);
        EXPECT_EQ(read.bytes.size(), kDumpSize);
        EXPECT_EQ(read.bytes, bksim::dump_contents(kPort));
    });
}

// The path in the library's text: a regular file is read; a link, a FIFO,
// a file past the reader's limit (sparse) and a path without a terminator
// in its 260 bytes are refused.
TEST(FcDump, DumpFilePathsRefused) {
    on_started_host(dump_host("memory"), [] {
        const std::string dir = brenik::paths::resolve("/var/core");
        std::filesystem::create_directories(dir);
        const std::string regular = dir + "/dump.bin";
        std::ofstream(regular) << "DUMPDATA";
        const std::string link = dir + "/link.bin";
        ASSERT_EQ(::symlink(regular.c_str(), link.c_str()), 0);
        const std::string fifo = dir + "/fifo.bin";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::string sparse = dir + "/sparse.bin";
        std::ofstream(sparse).close();
        std::filesystem::resize_file(sparse, CORE_MAX_FILE_SIZE + 1);
        struct Case {
            const char* name;
            std::string path;
            MorixStatus expected;
        };
        const Case cases[] = {
            {"regular file", regular, MORIX_SUCCESS},
            {"symbolic link", link, MORIX_STATUS_BAD},
            {"FIFO", fifo, MORIX_STATUS_BAD},
            {"past the reader's limit", sparse, MORIX_STATUS_BAD},
            {"no terminator in 260 bytes", "/" + std::string(300, 'a'), MORIX_STATUS_BAD},
            {"a missing file", dir + "/none.bin", MORIX_STATUS_BAD},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g_dump_script = DumpScript{SD_ERR_FW_DUMP_FILE, c.path + std::string(1, '\0')};
            const DumpRead read = read_dump(device(kPort)->DeviceHandle);
            g_dump_script.reset();
            EXPECT_EQ(read.status, c.expected);
            if (c.expected == MORIX_SUCCESS) {
                EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "DUMPDATA");
            }
        }
    });
}

TEST(FcDump, OldChipsAndUnknownHandlesAreRefusedWithoutADriverCall) {
    on_started_host(adapter_host(0x8001, {kPort}, {{"fw_dump", {{"size", 64}}}}), [] {
        bksim::start_journal();
        EXPECT_EQ(read_dump(device(kPort)->DeviceHandle).status, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP);
        EXPECT_EQ(read_dump(0x7777).status, MORIX_STATUS_NO_DEVICE);
        EXPECT_EQ(calls_of(bksim::stop_journal(), kCbFwDump), 0u);
        EXPECT_EQ(morix::api::fc::FC_SDGetMPIFwDump(device(kPort)->DeviceHandle, 0, nullptr, nullptr),
                  MORIX_STATUS_NOT_SUPPORTED_ON_CHIP);
    });
}

// ---- Trace, transceiver, statistics -----------------------------------------

TEST(FcData, TraceBufferTakesTheSizeTheLibraryNeeds) {
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        std::uint8_t* buffer = nullptr;
        std::uint32_t size = 16;
        bksim::start_journal();
        EXPECT_EQ(MORIX_SDGetTraceBuffer(device(kPort)->DeviceHandle, &buffer, &size), SD_ERR_NONE);
        EXPECT_EQ(calls_of(bksim::stop_journal(), kCbTrace), 1u) << "the first call is answered by the library";
        EXPECT_GT(size, 16u);
        EXPECT_NE(buffer, nullptr);
        MORIX_FreeMem(buffer);
    });
}

TEST(FcData, SfpMemoBlockAndPortPassThroughs) {
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        SD_SFP_DATA sfp{};
        EXPECT_EQ(MORIX_GetSFPData(device(kPort), &sfp), SD_ERR_NONE);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sfp.SFPDataA0) + 20, 6), "BRENIK");
        SFlashMemoBlock block{};
        SFlashMemoBlock engine{};
        EXPECT_EQ(MORIX_GetAdapterFlashMemoBlock(device(kPort), &block),
                  GetAdapterFlashMemoBlock(&record(kPort), &engine));
        EXPECT_EQ(std::memcmp(&block, &engine, sizeof block), 0);
        DEVICEPORTPROPERTY property{};
        EXPECT_EQ(MORIX_GetHbaDevicePortProperty(device(kPort)->DeviceHandle, 0x10000, &property), SD_ERR_NONE)
            << "the port number's low 16 bits";
        EXPECT_EQ(std::memcmp(property.WWN, device(kPort)->DevicePortProperty.WWN, 8), 0);
        std::uint8_t vpd[512] = {};
        std::uint32_t vpd_size = sizeof vpd;
        EXPECT_EQ(MORIX_GetVpd(device(kPort)->DeviceHandle, 0, vpd, &vpd_size), SD_ERR_NONE);
    });
}

TEST(FcData, StatisticsRefreshCopiesThePortOnceAndResets) {
    on_started_host(apitest::dual_port_host("ST-1", 3, 1), [] {
        MORIX_SDMDevice* copy = device(kPort);
        bksim::set_counter(kPort, 37, "TotalLinkFailures", 41);
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(apitest::clocked([&] { return MORIX_RefreshDeviceStats(copy); }), MORIX_SUCCESS);
        EXPECT_EQ(copy->DeviceStatistics.LinkFailureCount, 41u);
        EXPECT_EQ(copy->TargetList.Count, 3u) << "one set of target copies";
        EXPECT_EQ(MORIX_ResetDeviceStats(copy), 0u);
        MORIX_SDMDevice unknown = unknown_device();
        EXPECT_EQ(MORIX_RefreshDeviceStats(&unknown), MORIX_SUCCESS);
        EXPECT_EQ(unknown.TargetList.Count, 0u) << "left as it was";
    });
}

// ---- Virtual ports ----------------------------------------------------------

json vport_host(std::uint32_t max_vports) {
    return adapter_host(0x2261, {kPort}, {{"npiv", {{"max_vports", max_vports}}}});
}

TEST(FcVirtualPorts, CreateAtMostTheFreeOnesAndDeleteAll) {
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        MORIX_SDMDevice* copy = device(kPort);
        std::uint32_t free_before = 0;
        EXPECT_EQ(MORIX_GetNumberofVirtualPortsSupported(copy, &free_before), MORIX_SUCCESS);
        ASSERT_GT(free_before, 0u);
        // The engine keeps at most the driver's limit free; take all but two.
        const std::uint32_t keep = 2;
        EXPECT_EQ(MORIX_CreateVirtualPort(copy, static_cast<std::int32_t>(free_before - keep)), MORIX_SUCCESS);
        std::uint32_t free_after = 0;
        EXPECT_EQ(MORIX_GetNumberofVirtualPortsSupported(copy, &free_after), MORIX_SUCCESS);
        EXPECT_EQ(free_after, keep);
        sdanswers::create_vport_calls = 0;
        EXPECT_EQ(MORIX_CreateVirtualPort(copy, 50), MORIX_SUCCESS);
        EXPECT_EQ(sdanswers::create_vport_calls.load(), static_cast<int>(keep)) << "only the free count";
        // The new virtual ports join the device database at its next
        // rebuild; "all" then deletes every one.
        EXPECT_EQ(apitest::clocked([] { return MORIX_RefreshData(); }), MORIX_SUCCESS);
        copy = device(kPort);
        EXPECT_EQ(MORIX_DeleteVirtualPort(copy, "all"), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_GetNumberofVirtualPortsSupported(copy, &free_after), MORIX_SUCCESS);
        EXPECT_EQ(free_after, free_before);
        EXPECT_EQ(MORIX_CreateVirtualPort(copy, 0), MORIX_SUCCESS);
    }, [] { sdanswers::npiv_answers = true; });
}

// The driver's table takes one: the second creation is refused (280), the
// first stays.
TEST(FcVirtualPorts, FailingSecondCreationKeepsTheFirst) {
    on_started_host(vport_host(1), [] {
        MORIX_SDMDevice* copy = device(kPort);
        std::uint32_t free_before = 0;
        ASSERT_EQ(MORIX_GetNumberofVirtualPortsSupported(copy, &free_before), MORIX_SUCCESS);
        ASSERT_GE(free_before, 2u);
        EXPECT_EQ(MORIX_CreateVirtualPort(copy, 2), MORIX_STATUS_VPORT_NOT_CREATED);
        std::uint32_t free_after = 0;
        EXPECT_EQ(MORIX_GetNumberofVirtualPortsSupported(copy, &free_after), MORIX_SUCCESS);
        EXPECT_EQ(free_after, free_before - 1) << "the first one stays";
    }, [] { sdanswers::npiv_answers = true; });
}

TEST(FcVirtualPorts, DeleteMap) {
    struct Case {
        const char* text;
        MorixStatus expected;
    };
    const Case cases[] = {
        {"21:00:00:00:00:00:00:99", MORIX_STATUS_VPORT_NOT_LISTED},
        {"no port name", MORIX_STATUS_BAD},
    };
    on_started_host(vport_host(4), [&] {
        for (const Case& c : cases) EXPECT_EQ(MORIX_DeleteVirtualPort(device(kPort), c.text), c.expected) << c.text;
    }, [] { sdanswers::npiv_answers = true; });
    // The FC library's own entries answer "not supported": the creation
    // fails (280).
    on_started_host(vport_host(4), [] {
        EXPECT_EQ(MORIX_CreateVirtualPort(device(kPort), 1), MORIX_STATUS_VPORT_NOT_CREATED);
    });
}

// ---- A copy that names no port ----------------------------------------------

TEST(FcNoPort, ActionsAnswer2AndReadsAnswerAsKept) {
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        MORIX_SDMDevice none = unknown_device();
        EXPECT_EQ(MORIX_CreateVirtualPort(&none, 1), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_DeleteVirtualPort(&none, "all"), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_ResetDeviceStats(&none), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_ResetFECCounters(&none), MORIX_STATUS_INVALID_ARGUMENT);
        SD_SFP_DATA sfp{};
        sfp.SFPDataA0[0] = 0xEE;
        EXPECT_EQ(MORIX_GetSFPData(&none, &sfp), MORIX_SUCCESS);
        EXPECT_EQ(sfp.SFPDataA0[0], 0xEE);
        SFlashMemoBlock block{};
        EXPECT_EQ(MORIX_GetAdapterFlashMemoBlock(&none, &block), MORIX_SUCCESS);
        std::uint32_t count = 9;
        EXPECT_EQ(MORIX_GetNumberofVirtualPortsSupported(&none, &count), MORIX_SUCCESS);
        EXPECT_EQ(count, 0u);
        MORIX_STAT_ENTRY* list = nullptr;
        EXPECT_EQ(MORIX_GetFWPrivateStats(&none, &list, &count), MORIX_SUCCESS);
        ASSERT_EQ(count, 2u);
        EXPECT_STREQ(list[0].Name, "FECCorrErr");
        EXPECT_STREQ(list[1].Name, "FECUncorrErr");
        EXPECT_EQ(list[0].Value + list[1].Value, 0u);
        MORIX_FreeMem(list);
    });
}

// The tree's copy of a port that a rebuild of the device database no longer
// finds: the reads answer as for a copy that names no port.
TEST(FcNoPort, PortGoneBetweenTreeAndCall) {
    on_started_host(adapter_host(0x2261, {kPort, kSecond}), [] {
        bktest::use_host(adapter_host(0x2261, {kPort}));
        bksim::reset_state();
        ASSERT_EQ(apitest::clocked(MORIX_UpdateBackupAdapterList), MORIX_SUCCESS);
        MORIX_SDMDevice* gone = device(kSecond);
        ASSERT_NE(gone, nullptr) << "the current tree keeps its copy";
        ASSERT_EQ(morix::api::fc::GetSDMDevice(gone), nullptr);
        bksim::start_journal();
        SD_SFP_DATA sfp{};
        sfp.SFPDataA0[0] = 0xEE;
        EXPECT_EQ(MORIX_GetSFPData(gone, &sfp), MORIX_SUCCESS);
        EXPECT_EQ(sfp.SFPDataA0[0], 0xEE);
        SFlashMemoBlock block{};
        EXPECT_EQ(MORIX_GetAdapterFlashMemoBlock(gone, &block), MORIX_SUCCESS);
        const std::uint32_t targets = gone->TargetList.Count;
        EXPECT_EQ(MORIX_RefreshDeviceStats(gone), MORIX_SUCCESS);
        EXPECT_EQ(gone->TargetList.Count, targets);
        std::uint32_t count = 9;
        EXPECT_EQ(MORIX_GetNumberofVirtualPortsSupported(gone, &count), MORIX_SUCCESS);
        EXPECT_EQ(count, 0u);
        MORIX_STAT_ENTRY* list = nullptr;
        EXPECT_EQ(MORIX_GetFWPrivateStats(gone, &list, &count), MORIX_SUCCESS);
        EXPECT_EQ(count, 2u);
        MORIX_FreeMem(list);
        EXPECT_EQ(MORIX_ResetDeviceStats(gone), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_TRUE(bksim::stop_journal().empty()) << "nothing reaches the driver";
    });
}

// ---- Port and target properties ---------------------------------------------

TEST(FcProperties, PortPropertyTakesBothFabricNames) {
    on_started_host(fabric_host(bktest::inventory_targets(0, 2, 1)), [] {
        MORIX_SDMDevice* copy = device(kPort);
        std::memset(copy->DevicePortProperty.PrincipalFabricWWN, 0, 8);
        std::memset(copy->DevicePortProperty.AdjacentFabricWWN, 0, 8);
        copy->DevicePortProperty.PortSpeed = 0xEE;
        EXPECT_EQ(MORIX_UpdatePortProperty(copy), MORIX_SUCCESS);
        EXPECT_NE(copy->DevicePortProperty.PortSpeed, 0xEE);
        const auto principal = bktest::wwn_bytes(0x10, 1);
        const auto adjacent = bktest::wwn_bytes(0x24, 1);
        EXPECT_EQ(std::memcmp(copy->DevicePortProperty.PrincipalFabricWWN, principal.data(), 8), 0);
        EXPECT_EQ(std::memcmp(copy->DevicePortProperty.AdjacentFabricWWN, adjacent.data(), 8), 0);
        MORIX_SDMDevice none = unknown_device();
        EXPECT_EQ(MORIX_UpdatePortProperty(&none), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_UpdatePortProperty(nullptr), MORIX_STATUS_INVALID_ARGUMENT);
    });
}

const MORIX_SDMTarget* copy_target(const MORIX_SDMDevice& copy, std::uint16_t id) {
    for (const MORIX_SDMTarget* t = copy.TargetList.Head; t != nullptr; t = t->Next)
        if (t->DiscTargetProperty.TargetID == id) return t;
    return nullptr;
}

// Read, refresh and set each reach the target the TargetID names, though
// ids, list positions and the driver's table indices all differ.
TEST(FcTargets, TargetIdNamesTheTarget) {
    on_started_host(ids_out_of_order_host(), [] {
        MORIX_SDMDevice* copy = device(kPort);
        ASSERT_EQ(copy->TargetList.Count, 3u) << "the dropped remote port is no target";
        for (std::size_t t = 0; t < std::size(kIdsOutOfOrder); ++t) {
            const std::uint16_t id = kIdsOutOfOrder[t];
            SCOPED_TRACE(id);
            const auto wwpn = bktest::inventory_target_wwpn(0, t);
            auto* target = const_cast<MORIX_SDMTarget*>(copy_target(*copy, id));
            ASSERT_NE(target, nullptr);
            ASSERT_EQ(std::memcmp(target->DiscTargetProperty.PortWWN, wwpn.data(), 8), 0);
            target->DiscTargetProperty.LoopID = 0xBEEF;
            EXPECT_EQ(MORIX_UpdateDiscTargetProperty(copy, id), MORIX_SUCCESS);
            EXPECT_NE(target->DiscTargetProperty.LoopID, 0xBEEF) << "refreshed from the driver";
            EXPECT_EQ(std::memcmp(target->DiscTargetProperty.PortWWN, wwpn.data(), 8), 0) << "its own entry";
            const std::uint32_t speed = t == 1 ? SD_IDMA_SPEED_8G : SD_IDMA_SPEED_16G;
            EXPECT_EQ(MORIX_SetTargetLinkSpeed(copy, id, speed), MORIX_SUCCESS);
        }
        for (std::size_t t = 0; t < std::size(kIdsOutOfOrder); ++t) {
            std::uint32_t speed = 0;
            EXPECT_EQ(MORIX_GetTargetLinkSpeed(copy, kIdsOutOfOrder[t], &speed), MORIX_SUCCESS);
            EXPECT_EQ(speed, t == 1 ? SD_IDMA_SPEED_8G : SD_IDMA_SPEED_16G) << kIdsOutOfOrder[t];
        }
        std::uint32_t speed = 0;
        for (const std::uint16_t none : {std::uint16_t{0}, std::uint16_t{7}, std::uint16_t{3}}) {
            SCOPED_TRACE(none);
            EXPECT_EQ(MORIX_UpdateDiscTargetProperty(copy, none), MORIX_STATUS_TARGET_NOT_FOUND);
            EXPECT_EQ(MORIX_GetTargetLinkSpeed(copy, none, &speed), MORIX_STATUS_TARGET_NOT_FOUND);
            EXPECT_EQ(MORIX_SetTargetLinkSpeed(copy, none, SD_IDMA_SPEED_8G), MORIX_STATUS_TARGET_NOT_FOUND);
        }
        EXPECT_EQ(MORIX_UpdateDiscTargetProperty(nullptr, 4), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_GetTargetLinkSpeed(copy, 4, nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(g_BeaconTargetList, nullptr) << "the settings list is emptied";
    });
}

TEST(FcTargets, SpeedReadMap) {
    struct Case {
        const char* name;
        int busy;
        SDStatusCode fixed;
        MorixStatus expected;
    };
    const Case cases[] = {
        {"read", 0, 0, MORIX_SUCCESS},
        {"nine busy answers, then read", 9, 0, MORIX_SUCCESS},
        {"ten busy answers", 10, 0, MORIX_STATUS_TARGET_SPEED_UNREAD},
        {"the driver fails", 0, SD_ERR_UNKNOWN, MORIX_STATUS_TARGET_SPEED_UNREAD},
    };
    on_started_host(apitest::dual_port_host("SP-1", 2, 1), [&] {
        const std::uint16_t id = device(kPort)->TargetList.Head->DiscTargetProperty.TargetID;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            sdanswers::reset();
            sdanswers::busy_answers = c.busy;
            sdanswers::fixed_status = c.fixed;
            std::uint32_t speed = 0xEE;
            EXPECT_EQ(apitest::clocked([&] { return MORIX_GetTargetLinkSpeed(device(kPort), id, &speed); }),
                      c.expected);
        }
        sdanswers::reset();
    });
    on_started_host(apitest::dual_port_host("SP-9", 2, 1, 0x5432), [] {
        std::uint32_t speed = 0xEE;
        const std::uint16_t id = device(kPort)->TargetList.Head->DiscTargetProperty.TargetID;
        EXPECT_EQ(MORIX_GetTargetLinkSpeed(device(kPort), id, &speed), MORIX_STATUS_BAD) << "chip type 9";
        EXPECT_EQ(MORIX_SetTargetLinkSpeed(device(kPort), id, SD_IDMA_SPEED_2G),
                  MORIX_STATUS_TARGET_SPEED_NOT_SUPPORTED);
    });
}

// The ceilings of the chip types, and 10 Gb/s refused where it is no step.
TEST(FcTargets, SetSpeedByChipType) {
    struct Case {
        int device_id;
        std::uint32_t speed;
        MorixStatus expected;
    };
    const Case cases[] = {
        {0x2432, SD_IDMA_SPEED_4G, MORIX_SUCCESS},  {0x2432, SD_IDMA_SPEED_8G, MORIX_STATUS_TARGET_SPEED_INVALID},
        {0x2532, SD_IDMA_SPEED_8G, MORIX_SUCCESS},  {0x2532, SD_IDMA_SPEED_10G, MORIX_STATUS_TARGET_SPEED_INVALID},
        {0x2031, SD_IDMA_SPEED_16G, MORIX_SUCCESS}, {0x2031, SD_IDMA_SPEED_10G, MORIX_STATUS_TARGET_SPEED_INVALID},
        {0x2031, SD_IDMA_SPEED_32G, MORIX_STATUS_TARGET_SPEED_INVALID},
        {0x8031, SD_IDMA_SPEED_16G, MORIX_SUCCESS}, {0x8031, SD_IDMA_SPEED_10G, MORIX_STATUS_TARGET_SPEED_INVALID},
        {0x2261, SD_IDMA_SPEED_32G, MORIX_SUCCESS}, {0x2261, SD_IDMA_SPEED_10G, MORIX_STATUS_TARGET_SPEED_INVALID},
        {0x2261, SD_IDMA_SPEED_64G, MORIX_STATUS_TARGET_SPEED_INVALID},
        {0x2281, SD_IDMA_SPEED_64G, MORIX_SUCCESS}, {0x2281, SD_IDMA_SPEED_10G, MORIX_STATUS_TARGET_SPEED_INVALID},
        {0x2281, 0x65, MORIX_STATUS_TARGET_SPEED_INVALID},
        {0x8021, SD_IDMA_SPEED_4G, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP},
        {0x8044, SD_IDMA_SPEED_4G, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.device_id) + " speed " + std::to_string(c.speed));
        on_started_host(apitest::dual_port_host("SS-1", 1, 1, c.device_id), [&] {
            MORIX_SDMDevice* copy = device(kPort);
            const std::uint16_t id = copy->TargetList.Head->DiscTargetProperty.TargetID;
            EXPECT_EQ(MORIX_SetTargetLinkSpeed(copy, id, c.speed), c.expected);
            if (c.expected != MORIX_SUCCESS) return;
            std::uint32_t speed = 0;
            EXPECT_EQ(MORIX_GetTargetLinkSpeed(copy, id, &speed), MORIX_SUCCESS);
            EXPECT_EQ(speed, c.speed);
        });
    }
}

TEST(FcTargets, SetAllLeavesTheNvmeTargetAndSaysSo) {
    on_started_host(nvme_among_host(3, 1), [] {
        MORIX_SDMDevice* copy = device(kPort);
        std::array<std::uint8_t, 16> failed{};
        failed.fill(0xEE);
        EXPECT_EQ(MORIX_SetTargetLinkSpeedToAlltargets(copy, SD_IDMA_SPEED_16G, failed.data(), failed.size()),
                  MORIX_STATUS_TARGET_SPEED_NOT_SET);
        EXPECT_EQ(failed, decltype(failed){}) << "zeroed, no target named";
        for (const std::size_t t : {std::size_t{0}, std::size_t{2}}) {
            const MORIX_SDMTarget* target = copy->TargetList.Head;
            while (target != nullptr &&
                   std::memcmp(target->DiscTargetProperty.PortWWN, bktest::inventory_target_wwpn(0, t).data(), 8) != 0)
                target = target->Next;
            ASSERT_NE(target, nullptr);
            std::uint32_t speed = 0;
            EXPECT_EQ(MORIX_GetTargetLinkSpeed(copy, target->DiscTargetProperty.TargetID, &speed), MORIX_SUCCESS);
            EXPECT_EQ(speed, SD_IDMA_SPEED_16G) << "FCP target " << t;
        }
        // A refused speed names the first target.
        EXPECT_EQ(MORIX_SetTargetLinkSpeedToAlltargets(copy, SD_IDMA_SPEED_10G, failed.data(), failed.size()),
                  MORIX_STATUS_TARGET_SPEED_INVALID);
        EXPECT_EQ(std::memcmp(failed.data(), bktest::inventory_target_wwpn(0, 0).data(), 8), 0);
        EXPECT_EQ(g_BeaconTargetList, nullptr);
    });
}

// An entry that cannot be added after another was recorded: 143 and that
// target named; before any: 139.
TEST(FcTargets, SetAllWhoseEntryCannotBeAdded) {
    on_started_host(apitest::dual_port_host("SA-1", 3, 1), [] {
        MORIX_SDMDevice* copy = device(kPort);
        std::array<std::uint8_t, 8> failed{};
        g_refused_size = sizeof(BeaconTargetEntry);
        g_allowed = 1;
        EXPECT_EQ(MORIX_SetTargetLinkSpeedToAlltargets(copy, SD_IDMA_SPEED_16G, failed.data(), failed.size()),
                  MORIX_STATUS_TARGET_SPEED_NOT_SET);
        EXPECT_EQ(std::memcmp(failed.data(), copy->TargetList.Head->Next->DiscTargetProperty.PortWWN, 8), 0);
        g_allowed = 0;
        EXPECT_EQ(MORIX_SetTargetLinkSpeedToAlltargets(copy, SD_IDMA_SPEED_16G, failed.data(), failed.size()),
                  MORIX_STATUS_TARGET_NOT_FOUND);
        g_refused_size = 0;
        EXPECT_EQ(g_BeaconTargetList, nullptr);
    });
}

TEST(FcTargets, PortIndexAndRefusals) {
    on_started_host(adapter_host(0x2261, {kPort, kSecond}), [] {
        std::uint32_t index = 9;
        EXPECT_EQ(MORIX_GetPortIndex(device(kSecond), &index), MORIX_SUCCESS);
        EXPECT_EQ(index, device(kSecond)->DeviceChipProperty.PortNumber);
        EXPECT_EQ(MORIX_GetPortIndex(nullptr, &index), MORIX_STATUS_NO_COMPATIBLE_DEVICE);
        EXPECT_EQ(index, 0u);
        MORIX_SDMDevice none = unknown_device();
        EXPECT_EQ(MORIX_GetPortIndex(&none, &index), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_SetTargetLinkSpeed(nullptr, 0, 4), MORIX_STATUS_NO_COMPATIBLE_DEVICE);
        EXPECT_EQ(MORIX_SetTargetLinkSpeed(&none, 0, 4), MORIX_STATUS_INVALID_ARGUMENT);
    });
}

// ---- Link features ----------------------------------------------------------

TEST(FcFeatures, QosWithTooLittleRoom) {
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        MORIX_SDMDevice* copy = device(kPort);
        struct Config {
            SDM_QOS_CONFIG head;
            SDM_QOS_ENTRY more[2];
        } config{};
        config.head.NumEntries = 3;
        for (std::uint16_t i = 0; i < 3; ++i) {
            SDM_QOS_ENTRY& e = i == 0 ? config.head.Entry[0] : config.more[i - 1];
            e.Type = 1;
            e.Val = static_cast<std::uint8_t>(10 + i);
            e.WWPN[7] = static_cast<std::uint8_t>(i + 1);
        }
        ASSERT_EQ(MORIX_SDSetQoS(copy, &config.head), SD_ERR_NONE);
        SDM_QOS_CONFIG small{};
        small.NumEntries = 1;
        EXPECT_EQ(MORIX_SDGetQoS(copy, &small), MORIX_STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(small.NumEntries, 3);
        Config read{};
        read.head.NumEntries = 3;
        EXPECT_EQ(MORIX_SDGetQoS(copy, &read.head), MORIX_SUCCESS);
        EXPECT_EQ(read.more[1].Val, 12);
    });
}

// The FEC settings and credit recovery need the board configuration's
// templates: the shipped ones in the installation folder.
std::string shipped_installation() {
    const std::string dir = brenik::paths::resolve("/opt/brenik-shipped");
    std::filesystem::create_directories(dir);
    std::filesystem::copy(brenik::testing::source_path("morix/nvramdefs"), dir + "/nvramdefs",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    return dir + "/";
}

void on_config_host(const json& host, const std::function<void()>& body) {
    apitest::on_host(host, [&] {
        const std::string dir = shipped_installation();
        ASSERT_EQ(apitest::initialize(apitest::kAllTraces, dir.c_str()), MORIX_SUCCESS);
        body();
    });
}

constexpr std::uint16_t kConfigSubSystem = 0x0999;
constexpr std::uint64_t kCbCreditRecovery = 59;

TEST(FcFeatures, FecByChipTypeAndItsReadBack) {
    json host = famhost::config_table_description(0x2261, kConfigSubSystem);
    on_config_host(host, [] {
        std::uint32_t option = 0xEE;
        EXPECT_EQ(MORIX_FCGetFECSupportInfo(device_of_port(1), &option), MORIX_SUCCESS);
        EXPECT_EQ(option, 1u) << "the row's setting of port 1";
        EXPECT_EQ(MORIX_FCGetFECSupportInfo(device_of_port(1), nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        // A setting byte of 3 is answered whole; set 0 clears the whole byte.
        g_fec_byte = 3;
        EXPECT_EQ(MORIX_FCGetFECSupportInfo(device_of_port(1), &option), MORIX_SUCCESS);
        g_fec_byte.reset();
        EXPECT_EQ(option, 3u);
        EXPECT_EQ(MORIX_FCSetFECSupportInfo(device_of_port(1), 0), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_FCGetFECSupportInfo(device_of_port(1), &option), MORIX_SUCCESS);
        EXPECT_EQ(option, 0u) << "the whole byte cleared";
        // Change 6: a write that waits for a reboot is done, the reboot marked.
        SetNoRebootRequired(1);
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(MORIX_FCSetFECSupportInfo(device_of_port(1), 1), MORIX_SUCCESS);
        EXPECT_EQ(IsNoRebootRequired(), 0);
        sdregion::ex2().script({SD_ERR_INVALID_PARAMETER});  // not retried
        EXPECT_EQ(MORIX_FCSetFECSupportInfo(device_of_port(1), 0), MORIX_STATUS_BAD) << "311";
        sdregion::ex2().clear();
    });
    on_started_host(adapter_host(0x8031, {kPort}, json::object(), {{"sub_system_id", kConfigSubSystem}}), [] {
        bksim::start_journal();
        std::uint32_t option = 0xEE;
        EXPECT_EQ(MORIX_FCGetFECSupportInfo(device(kPort), &option), MORIX_FUNCTION_NOT_APPLICABLE);
        EXPECT_EQ(MORIX_FCSetFECSupportInfo(device(kPort), 1), MORIX_FUNCTION_NOT_APPLICABLE);
        EXPECT_EQ(option, 0xEEu);
        EXPECT_EQ(bksim::stop_journal().size(), 0u) << "chip type 21: the adapter untouched";
    });
}

TEST(FcFeatures, CreditRecoveryReadsWritesAndTheLinkDown) {
    json host = famhost::config_table_description(0x2261, kConfigSubSystem);
    json& port2 = host["adapters"][0]["functions"][1]["ports"][0];
    port2["bbcr"] = {{"state", 0}, {"offline_reason_code", 4}};
    on_config_host(host, [] {
        const brenik::testing::ClockFollower follow;
        std::uint8_t option = 0xEE, configured = 0xEE, state = 0xEE, negotiated = 0xEE;
        EXPECT_EQ(MORIX_FCGetBBCSupportInfo(device_of_port(2), &option, &configured), MORIX_STATUS_BAD)
            << "the link is down";
        std::array<char, 64> reason{};
        reason.fill('x');
        EXPECT_EQ(MORIX_FCGetBBCSupportInfoEx(device_of_port(2), &option, &configured, &state, &negotiated, reason.data(),
                                              reason.size()),
                  MORIX_SUCCESS);
        EXPECT_STREQ(reason.data(), "Login Reject");
        EXPECT_EQ(option, 1) << "configured data";
        EXPECT_EQ(configured, 10);
        EXPECT_EQ(MORIX_FCSetBBCSupportInfo(device_of_port(1), 0x101, 0x10C), MORIX_SUCCESS) << "their low bytes";
        EXPECT_EQ(MORIX_FCSetBBCSupportInfo(device_of_port(1), 1, 0x10), MORIX_STATUS_BAD) << "BB_SC_N above 15";
        SetNoRebootRequired(1);
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(MORIX_FCSetBBCSupportInfo(device_of_port(1), 0, 0), MORIX_SUCCESS);
        EXPECT_EQ(IsNoRebootRequired(), 0);
        SetNoRebootRequired(1);
        sdregion::ex2().script({SD_ERR_INVALID_PARAMETER});  // not retried
        EXPECT_EQ(MORIX_FCSetBBCSupportInfo(device_of_port(1), 1, 5), MORIX_STATUS_BAD) << "311";
        EXPECT_EQ(IsNoRebootRequired(), 1);
        sdregion::ex2().clear();
        // Each offline reason the driver gives, in its text: codes 1 to 4 as
        // the reason field, 5 to 8 by the mailbox word of a status-2 record.
        struct Reason {
            std::uint64_t status;
            std::uint64_t code;
            std::uint64_t mailbox;
            const char* text;
        };
        const Reason reasons[] = {
            {1, 0, 0, "Unknown"},         {1, 1, 0, "Unsupported Port Speed"}, {1, 2, 0, "Unsupported Peer Port"},
            {1, 3, 0, "Unsupported Switch Port"}, {1, 4, 0, "Login Reject"},   {2, 0, 0x1, "Link Down"},
            {2, 0, 0x5, "No Fabric"},     {2, 0, 0x7, "Firmware not ready"},   {2, 0, 0x1B, "ID Not Found"},
            {2, 0, 0x33, "Unknown"},
        };
        bksim::Wwn port2_name{};
        std::memcpy(port2_name.data(), device_of_port(2)->DevicePortProperty.WWN, 8);
        const std::uint64_t host_no = bksim::port_named(port2_name).value_or(0);
        for (const Reason& r : reasons) {
            SCOPED_TRACE(r.text);
            bksim::override_field(host_no, kCbCreditRecovery, "bbcr.status", r.status, 1);
            bksim::override_field(host_no, kCbCreditRecovery, "bbcr.offline_reason_code", r.code, 1);
            bksim::override_field(host_no, kCbCreditRecovery, "bbcr.mbx1", r.mailbox, 1);
            EXPECT_EQ(MORIX_FCGetBBCSupportInfoEx(device_of_port(2), &option, &configured, &state, &negotiated,
                                                  reason.data(), reason.size()),
                      MORIX_SUCCESS);
            EXPECT_STREQ(reason.data(), r.text);
        }
    });
    on_started_host(adapter_host(0x2031, {kPort}), [] {
        std::uint8_t option = 0, configured = 0;
        EXPECT_EQ(MORIX_FCGetBBCSupportInfo(device(kPort), &option, &configured), MORIX_FUNCTION_NOT_APPLICABLE);
        EXPECT_EQ(MORIX_FCSetBBCSupportInfo(device(kPort), 1, 1), MORIX_FUNCTION_NOT_APPLICABLE);
    });
}

TEST(FcFeatures, LockdownByKind) {
    on_started_host(adapter_host(0x2031, {kPort}), [] {
        MORIX_LOCKDOWN_STATUS status{};
        status.bConfig = status.bFW = status.bMPI = 1;
        EXPECT_EQ(MORIX_GetLockdownStatus(device(kPort), &status), MORIX_SUCCESS);
        EXPECT_EQ(status.bConfig + status.bFW + status.bMPI, 0);
        EXPECT_EQ(status.bConfigRetVal, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP);
        EXPECT_EQ(status.bFWRetVal, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP);
        EXPECT_EQ(status.bMPIRetVal, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP);
        EXPECT_EQ(MORIX_GetLockdownStatus(device(kPort), nullptr), MORIX_STATUS_INVALID_ARGUMENT);
    });
    const json lockdown = {{"signature", "0x4B434F4C"},
                           {"mpi_fw_lockdown.lockdown_support", 0x7},
                           {"mpi_fw_lockdown.config_disable_flags", 0x8},
                           {"mpi_fw_lockdown.fw_update_disable_flags", 0x1},
                           {"mpi_fw_lockdown.mpi_disable_flags", 0x1},
                           {"ydq_fw_lockdown", 1}};
    on_started_host(adapter_host(0x2281, {kPort}, {{"attrib", 1u << 25}}, {{"lockdown", lockdown}}), [] {
        struct Case {
            const char* name;
            std::uint8_t mpi_version_byte;  // 0xFF: the management firmware is not running
            bool in_flash;
            std::uint8_t flags;
            MorixStatus answers;
        };
        const Case cases[] = {
            {"running: every kind locked", 3, true, 1, MORIX_SUCCESS},
            {"no management firmware", 3, false, 0, MORIX_STATUS_BAD},
            {"not running: answers as the caller set them", 0xFF, true, 0, 0xA5A5A5A5u},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice& d = record(kPort);
            if (c.in_flash)
                d.DeviceNodeProperty.BIValid |= 0x20;
            else
                d.DeviceNodeProperty.BIValid &= ~0x20u;
            std::memset(d.DeviceNodeProperty.MpiFwVersion, c.mpi_version_byte, 3);
            MORIX_LOCKDOWN_STATUS status{};
            status.bConfigRetVal = status.bFWRetVal = status.bMPIRetVal = 0xA5A5A5A5u;
            EXPECT_EQ(MORIX_GetLockdownStatus(device(kPort), &status), MORIX_SUCCESS);
            EXPECT_EQ(status.bConfig, c.flags);
            EXPECT_EQ(status.bFW, c.flags);
            EXPECT_EQ(status.bMPI, c.flags);
            EXPECT_EQ(status.bConfigRetVal, c.answers);
            EXPECT_EQ(status.bMPIRetVal, c.answers);
        }
    });
    // Each kind's flag from its own query: firmware updates left open.
    json open_updates = lockdown;
    open_updates["mpi_fw_lockdown.fw_update_disable_flags"] = 0;
    on_started_host(adapter_host(0x2281, {kPort}, {{"attrib", 1u << 25}}, {{"lockdown", open_updates}}), [] {
        SDMDevice& d = record(kPort);
        d.DeviceNodeProperty.BIValid |= 0x20;
        std::memset(d.DeviceNodeProperty.MpiFwVersion, 3, 3);
        MORIX_LOCKDOWN_STATUS status{};
        EXPECT_EQ(MORIX_GetLockdownStatus(device(kPort), &status), MORIX_SUCCESS);
        EXPECT_EQ(status.bConfig, 1);
        EXPECT_EQ(status.bFW, 0);
        EXPECT_EQ(status.bMPI, 1);
        EXPECT_EQ(status.bFWRetVal, MORIX_SUCCESS);
    });
}

TEST(FcFeatures, PrivateStatisticsMezzanineAndKplm) {
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        MORIX_STAT_ENTRY* list = nullptr;
        std::uint32_t count = 0;
        EXPECT_EQ(apitest::clocked([&] { return MORIX_GetFWPrivateStats(device(kPort), &list, &count); }),
                  MORIX_SUCCESS);
        ASSERT_EQ(count, 2u);
        // The default private statistics: byte i is i + 1.
        EXPECT_EQ(list[0].Value, 0xECEBEAE9u);
        EXPECT_EQ(list[1].Value, 0xF0EFEEEDu);
        MORIX_FreeMem(list);
        EXPECT_EQ(MORIX_ResetFECCounters(device(kPort)), 0u);
        std::uint8_t flag = 0xEE;
        EXPECT_EQ(MORIX_IsMezzAdapter(device(kPort), &flag), MORIX_SUCCESS);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(MORIX_IsMezzAdapter(device(kPort), nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_IsKPLMFeatureEnabled(device(kPort), &flag), MORIX_SUCCESS);
        EXPECT_EQ(flag, CoreIsKPLMFeatureEnabled(&record(kPort)) == 1 ? 1 : 0);
        EXPECT_EQ(MORIX_IsKPLMFeatureEnabled(nullptr, &flag), MORIX_STATUS_NO_COMPATIBLE_DEVICE);
        EXPECT_EQ(MORIX_IsKPLMFeatureEnabled(device(kPort), nullptr), MORIX_STATUS_INVALID_ARGUMENT);
    });
    on_started_host(adapter_host(0x2031, {kPort}, json::object(), {{"sub_system_id", 0x02B8}}), [] {
        std::uint8_t flag = 0;
        EXPECT_EQ(MORIX_IsMezzAdapter(device(kPort), &flag), MORIX_SUCCESS);
        EXPECT_EQ(flag, 1);
        MORIX_STAT_ENTRY* list = nullptr;
        std::uint32_t count = 5;
        EXPECT_EQ(MORIX_GetFWPrivateStats(device(kPort), &list, &count), MORIX_TOOL_PORT_NOT_SUPPORTED)
            << "chip type 24";
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(MORIX_IsKPLMFeatureEnabled(device(kPort), &flag), MORIX_SUCCESS);
        EXPECT_EQ(flag, 0) << "chip type 24";
    });
}

// Congestion management v2 on the driver: the port's entry, then one per
// target; a copy that names no port is refused.
TEST(FcFeatures, CongestionListResetAndProfile) {
    const json host =
        adapter_host(0x2261, {kPort}, {{"attrib", 0x4000000}, {"remote_ports", bktest::inventory_targets(0, 2, 1)}});
    on_started_host(host, [] {
        MORIX_SDMDevice none = unknown_device();
        MORIX_SANCONGTMGMTV2* list = nullptr;
        EXPECT_EQ(MORIX_GetSCMRStatisticsList(device(kPort), &list), MORIX_SUCCESS);
        std::size_t entries = 0;
        for (const MORIX_SANCONGTMGMTV2* e = list; e != nullptr; e = e->Next) ++entries;
        EXPECT_EQ(entries, 3u);
        EXPECT_EQ(MORIX_FreeSCMRStatisticsList(list), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_FreeSCMRStatisticsList(nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        MORIX_SANCONGTMGMTV2* none_list = nullptr;
        EXPECT_EQ(MORIX_GetSCMRStatisticsList(&none, &none_list), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(none_list, nullptr);
        EXPECT_EQ(MORIX_SANCongMgmtResetStatistics(&none), MORIX_STATUS_INVALID_ARGUMENT);
        CoreScmrProfileInfo profile{};
        EXPECT_EQ(MORIX_GetSCMRProfile(&none, &profile), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_GetSCMRProfile(nullptr, &profile), MORIX_STATUS_NO_COMPATIBLE_DEVICE);
        EXPECT_EQ(MORIX_SetSCMRProfile(&none, &profile), MORIX_STATUS_INVALID_ARGUMENT);
        std::uint8_t flag = 0;
        EXPECT_EQ(MORIX_IsKPLMFeatureEnabled(&none, &flag), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_SANCongMgmtResetStatistics(device(kPort)), MORIX_SUCCESS);
        // The simulated driver keeps no congestion profile (-59).
        EXPECT_EQ(MORIX_GetSCMRProfile(device(kPort), &profile), MORIX_STATUS_DRIVER_UNSUPPORTED);
        EXPECT_EQ(MORIX_SetSCMRProfile(device(kPort), &profile), MORIX_STATUS_DRIVER_UNSUPPORTED);
    });
    on_started_host(adapter_host(0x2031, {kPort}), [] {
        CoreScmrProfileInfo profile{};
        EXPECT_EQ(MORIX_GetSCMRProfile(device(kPort), &profile), MORIX_STATUS_NOT_SUPPORTED_ON_ADAPTER);
        EXPECT_EQ(MORIX_SetSCMRProfile(device(kPort), &profile), MORIX_STATUS_NOT_SUPPORTED_ON_ADAPTER);
        EXPECT_EQ(MORIX_SANCongMgmtResetStatistics(device(kPort)), MORIX_STATUS_NOT_SUPPORTED_ON_CHIP);
    });
}

}  // namespace
