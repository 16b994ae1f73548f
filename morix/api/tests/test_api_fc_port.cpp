// The unified API's FC port entries over the simulated host: the firmware
// dump (its map, the resize, the dump file and the files refused), the
// trace buffer, transceiver data, the statistics refresh and reset, virtual
// ports; the port and target properties and link speeds by TargetID; the
// link features (QoS, FEC and credit recovery with their reboot-pending
// writes, private statistics, lockdown, congestion, KPLM); a copy that
// names no port; the boot-from-SAN decision and the boot settings; the
// converged ports' DCBX, personality, DCB parameters, DCE statistics, FCF
// VLAN and FCoE information; the alarm table, the beacon and the I2C, EDC
// and temperature readings.
#include "fc_port_test_host.h"

#include "morix/adaptersubsystemid.h"
#include "morix/api_services.h"
#include "morix/bootdeviceselection.h"
#include "morix/bootdeviceutils.h"
#include "morix/cnamonitoring.h"
#include "morix/coreutil.h"
#include "morix/fcfparamtable.h"
#include "morix/fcbrdcfg.h"
#include "morix/hbalockdown.h"
#include "morix/linkstatus.h"
#include "morix/npivcli.h"
#include "morix/targetbeacon.h"
#include "morix/tuvoprefs.h"
#include "morix/updatedriver.h"

#include "bksdm/sd_cna.h"
#include "brenik/testing/sd_answers.h"
#include "brenik/testing/source_tree.h"
#include "config_table_hosts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <array>
#include <utility>
#include <mutex>
#include <set>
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
// What the wrapped dump read answers. The status may be a failure with the text still copied,
// since the library names a dump file that way.
struct DumpScript {
    SDStatusCode status;
    std::string text;  // copied into the buffer, at most its size
};
// Empty means the real library answers, so a test has to reset it when its case is over.
std::optional<DumpScript> g_dump_script;

// Allocations of one size through the linker: after `g_allowed` of them
// succeed, the next ones of that size fail.
std::atomic<std::size_t> g_refused_size{0};
// Counts down to and below zero, so it must be set again before each use.
std::atomic<int> g_allowed{0};
}  // namespace

extern "C" SDStatusCode __real_SDGetFwDump(int, SD_UINT16, SD_PUINT8, SD_UINT32*);
// `*size` is read for the room and left as it is, so the caller sees the size it passed in.
extern "C" SDStatusCode __wrap_SDGetFwDump(int device, SD_UINT16 port, SD_PUINT8 buffer, SD_UINT32* size) {
    if (!g_dump_script) return __real_SDGetFwDump(device, port, buffer, size);
    // No terminator is added: a text meant to end inside the buffer has to bring its own zero
    // byte.
    const std::size_t n = std::min<std::size_t>(g_dump_script->text.size(), *size);
    std::memcpy(buffer, g_dump_script->text.data(), n);
    return g_dump_script->status;
}
// The engine's FEC read through the linker: a scripted setting byte for
// every port of the record after the engine's own read.
namespace {
// When set, this byte takes the place of the four port settings. It must be reset before a written
// setting is read back, or it would hide it.
std::optional<std::uint8_t> g_fec_byte;
}
extern "C" uint32_t __real_GetAdapterFECSupportInfo(SDMDevice*, FecDataInfo*);
extern "C" uint32_t __wrap_GetAdapterFECSupportInfo(SDMDevice* device, FecDataInfo* record) {
    // The engine reads first, so the rest of the record and the status are real and just the
    // setting bytes are replaced.
    const uint32_t status = __real_GetAdapterFECSupportInfo(device, record);
    if (g_fec_byte) record->FECPort1 = record->FECPort2 = record->FECPort3 = record->FECPort4 = *g_fec_byte;
    return status;
}
// The converged port's region-version list through the linker: a scripted
// list (its entries, and the status the read answers) replaces the
// driver's.
namespace {
// The entries may outnumber what the caller's buffer holds; the wrapper below then copies the part
// that fits.
struct RegionScript {
    SDStatusCode status;
    std::vector<REGIONVERSION> entries;
};
std::optional<RegionScript> g_region_script;
}  // namespace
extern "C" SDStatusCode __real_SDGetCnaPortData(int, SD_UINT16, SD_UINT32, SD_UINT8*, SD_UINT32*);
extern "C" SDStatusCode __wrap_SDGetCnaPortData(int device, SD_UINT16 port, SD_UINT32 operation, SD_UINT8* data,
                                                SD_UINT32* size) {
    // Other operations on the converged port share this entry and go on to the library, so a
    // script touches nothing but the version list.
    if (!g_region_script || operation != SD_CNA_REGION_VERSIONS)
        return __real_SDGetCnaPortData(device, port, operation, data, size);
    // Whole entries that fit behind the list's header. A partial entry at the end is rounded away
    // by the division.
    const std::size_t room = (*size - offsetof(ADAPTERREGIONVERSION, RegionVersion)) / sizeof(REGIONVERSION);
    const std::size_t n = std::min(room, g_region_script->entries.size());
    // The full number of entries and not the number copied, so with a list longer than the room
    // the count exceeds what is in the buffer.
    const auto count = static_cast<SD_UINT32>(g_region_script->entries.size());
    std::memcpy(data, &count, sizeof count);
    // The count is written at the start of the buffer and the entries at their offset in the
    // structure, the layout the API reads.
    std::memcpy(data + offsetof(ADAPTERREGIONVERSION, RegionVersion), g_region_script->entries.data(),
                n * sizeof(REGIONVERSION));
    return g_region_script->status;
}
// The EDC chip's status read through the linker: scripted status bytes, one
// set per read, replace the chip's while any are left.
namespace {
// Read from the front, one set per status read; an empty list gives the chip its own answers back.
std::vector<std::array<std::uint8_t, 3>> g_edc_status_script;
}  // namespace
extern "C" SDStatusCode __real_SDReadSFPData(int, SD_UINT16, SD_UINT16, SD_PUINT8, SD_UINT32, SD_UINT16, SD_UINT16,
                                             SD_PUINT16);
extern "C" SDStatusCode __wrap_SDReadSFPData(int device, SD_UINT16 port, SD_UINT16 address, SD_PUINT8 buffer,
                                             SD_UINT32 size, SD_UINT16 data_address, SD_UINT16 options,
                                             SD_PUINT16 exit_word) {
    // Option 0x8000 marks the status read. Other reads of the same chip, such as its versions,
    // pass through even while a script is loaded.
    if (g_edc_status_script.empty() || options != 0x8000)
        return __real_SDReadSFPData(device, port, address, buffer, size, data_address, options, exit_word);
    // Copies three bytes at most, and fewer into a smaller buffer; bytes beyond stay as the caller
    // had them.
    std::memcpy(buffer, g_edc_status_script.front().data(), std::min<SD_UINT32>(size, 3));
    // Removed once used, so a script of two sets answers two polls in order.
    g_edc_status_script.erase(g_edc_status_script.begin());
    return SD_ERR_NONE;
}
extern "C" void* __real_CoreZMalloc(size_t size);
extern "C" void* __wrap_CoreZMalloc(size_t size) {
    // fetch_sub gives the value before the subtraction: with g_allowed = 1 the first allocation
    // sees 1 and succeeds, the second sees 0 and fails. The size is compared first, so other sizes
    // do not use up the count, and a refused size of 0 switches this off.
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
// 327,680 bytes, large enough that the dump cannot be mistaken for a path or a default-sized
// answer.
constexpr std::uint32_t kDumpSize = 0x50000;

// Counts one callback in a journal, so that unrelated driver calls do not disturb an expected
// number.
std::size_t calls_of(const std::vector<bksim::JournalEntry>& journal, std::uint64_t id) {
    return static_cast<std::size_t>(
        std::count_if(journal.begin(), journal.end(), [&](const bksim::JournalEntry& e) { return e.callback_id == id; }));
}

// Copies the API's buffer into a vector; a null buffer becomes an empty one and its size is not
// looked at.
std::vector<std::uint8_t> bytes_of(const std::uint8_t* buffer, std::uint32_t size) {
    return buffer == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(buffer, buffer + size);
}

// ---- Firmware dump ----------------------------------------------------------

json dump_host(const std::string& mode) {
    // Mode "memory" has the driver hand over the bytes, mode "file" has it name a file that holds
    // them.
    return adapter_host(0x2261, {kPort, kSecond}, {{"fw_dump", {{"size", kDumpSize}, {"mode", mode}}}});
}

struct DumpRead {
    MorixStatus status;
    std::vector<std::uint8_t> bytes;
};
// Reads the dump through the API and owns the buffer for as long as the copy takes.
DumpRead read_dump(std::uint32_t handle) {
    // Starts null with size 0: the API allocates, and after a failure bytes_of() turns what is
    // left into an empty vector.
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    const MorixStatus status = MORIX_SDGetFwDump2(handle, 0, &buffer, &size);
    // Copied before the free on the next line, since the vector must not refer to released memory.
    DumpRead read{status, bytes_of(buffer, size)};
    MORIX_FreeMem(buffer);
    return read;
}

// How driver and library answers become the API's codes. A driver status passes through the
// library first, while a scripted answer stands in for the library itself.
TEST(FcDump, MapOfTheDriversAnswers) {
    struct Case {
        const char* name;
        std::uint32_t host;
        std::optional<std::uint32_t> driver_status;  // injected into callback 31
        std::optional<SDStatusCode> library_answer;  // the FC library's answer scripted
        MorixStatus expected;
    };
    // The codes that share MORIX_STATUS_BAD are a driver status without a row of its own and the
    // library's invalid request.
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
            // No text is needed, as these codes are judged by the status alone.
            if (c.library_answer) g_dump_script = DumpScript{*c.library_answer, ""};
            const DumpRead read = read_dump(device(c.host)->DeviceHandle);
            // Script and injections are cleared after each row, also when unused; one left over
            // would answer the next row.
            g_dump_script.reset();
            bksim::clear_injections();
            EXPECT_EQ(read.status, c.expected);
            if (c.expected == MORIX_SUCCESS) {
                // The bytes are compared with the simulator's own dump, so a truncated or
                // zero-filled result fails.
                EXPECT_EQ(read.bytes, bksim::dump_contents(c.host)) << "the second call at the size it needs";
            }
        }
    });
}

TEST(FcDump, FileDeliveredDumpIsReadWhole) {
    on_started_host(dump_host("file"), [] {
        // The journal tells the two ways apart: with a file the driver is asked once, and the
        // bytes then come from disk.
        bksim::start_journal();
        const DumpRead read = read_dump(device(kPort)->DeviceHandle);
        EXPECT_EQ(calls_of(bksim::stop_journal(), kCbFwDump), 1u) << "the path came back at once";
        EXPECT_EQ(read.status, MORIX_SUCCESS);
        // The size is checked first because a mismatch there gives a shorter message than two
        // unequal vectors.
        EXPECT_EQ(read.bytes.size(), kDumpSize);
        EXPECT_EQ(read.bytes, bksim::dump_contents(kPort));
    });
}

// The path in the library's text: a regular file is read; a link, a FIFO,
// a file past the reader's limit (sparse) and a path without a terminator
// in its 260 bytes are refused.
TEST(FcDump, DumpFilePathsRefused) {
    // The host's own dump is in memory and plays no part here: the scripted library answer names
    // the paths.
    on_started_host(dump_host("memory"), [] {
        // resolve() maps the path into the test's own tree, where the files are then created.
        const std::string dir = brenik::paths::resolve("/var/core");
        std::filesystem::create_directories(dir);
        const std::string regular = dir + "/dump.bin";
        // The temporary stream closes at the end of the statement, so the eight bytes are on disk
        // before the read.
        std::ofstream(regular) << "DUMPDATA";
        // Points at the regular file that is accepted by itself, so its refusal can only come from
        // being a link.
        const std::string link = dir + "/link.bin";
        ASSERT_EQ(::symlink(regular.c_str(), link.c_str()), 0);
        const std::string fifo = dir + "/fifo.bin";
        // Opening a FIFO for reading waits for a writer and none exists here, so a reader that did
        // not refuse it would hang.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::string sparse = dir + "/sparse.bin";
        std::ofstream(sparse).close();
        // Extends the file without writing data: its reported size passes the limit by one byte
        // while it takes next to no disk space.
        std::filesystem::resize_file(sparse, CORE_MAX_FILE_SIZE + 1);
        struct Case {
            const char* name;
            std::string path;
            MorixStatus expected;
        };
        // The long row is 301 characters, more than the 260 bytes for a path, so its terminator
        // falls outside.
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
            // The zero byte is appended as a one-character string; adding the literal "\0" would
            // append nothing, as it reads as an empty text.
            g_dump_script = DumpScript{SD_ERR_FW_DUMP_FILE, c.path + std::string(1, '\0')};
            const DumpRead read = read_dump(device(kPort)->DeviceHandle);
            g_dump_script.reset();
            EXPECT_EQ(read.status, c.expected);
            if (c.expected == MORIX_SUCCESS) {
                // Compared as text, so both the length and the eight bytes have to agree.
                EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "DUMPDATA");
            }
        }
    });
}

TEST(FcDump, OldChipsAndUnknownHandlesAreRefusedWithoutADriverCall) {
    // The simulated adapter does have a dump of 64 bytes, so the refusal comes from the chip type
    // and not from a missing dump.
    on_started_host(adapter_host(0x8001, {kPort}, {{"fw_dump", {{"size", 64}}}}), [] {
        bksim::start_journal();
        EXPECT_EQ(read_dump(device(kPort)->DeviceHandle).status, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP);
        // A handle that belongs to no device, to be told apart from a chip that cannot dump.
        EXPECT_EQ(read_dump(0x7777).status, MORIX_STATUS_NO_DEVICE);
        EXPECT_EQ(calls_of(bksim::stop_journal(), kCbFwDump), 0u);
        // The chip is judged before the pointers: with null for buffer and size the answer is
        // still the one about the chip.
        EXPECT_EQ(morix::api::fc::FC_SDGetMPIFwDump(device(kPort)->DeviceHandle, 0, nullptr, nullptr),
                  MORIX_STATUS_NOT_SUPPORTED_ON_CHIP);
    });
}

// ---- Trace, transceiver, statistics -----------------------------------------

TEST(FcData, TraceBufferTakesTheSizeTheLibraryNeeds) {
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        std::uint8_t* buffer = nullptr;
        // Too small on purpose, so the API has to ask again with the size it is told.
        std::uint32_t size = 16;
        bksim::start_journal();
        EXPECT_EQ(MORIX_SDGetTraceBuffer(device(kPort)->DeviceHandle, &buffer, &size), SD_ERR_NONE);
        // Two library calls, one driver call: the library turns the small buffer down by itself,
        // and the retry reaches the driver.
        EXPECT_EQ(calls_of(bksim::stop_journal(), kCbTrace), 1u) << "the first call is answered by the library";
        EXPECT_GT(size, 16u);
        EXPECT_NE(buffer, nullptr);
        // The buffer was allocated by the API and is released through its own free.
        MORIX_FreeMem(buffer);
    });
}

TEST(FcData, SfpMemoBlockAndPortPassThroughs) {
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        SD_SFP_DATA sfp{};
        EXPECT_EQ(MORIX_GetSFPData(device(kPort), &sfp), SD_ERR_NONE);
        // In an SFP's A0 page the vendor name starts at byte 20, so six bytes from there give the
        // simulated vendor.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sfp.SFPDataA0) + 20, 6), "BRENIK");
        SFlashMemoBlock block{};
        // Filled by the engine directly. API and engine must agree in status and in every byte,
        // which avoids fixing the contents here.
        SFlashMemoBlock engine{};
        EXPECT_EQ(MORIX_GetAdapterFlashMemoBlock(device(kPort), &block),
                  GetAdapterFlashMemoBlock(&record(kPort), &engine));
        EXPECT_EQ(std::memcmp(&block, &engine, sizeof block), 0);
        // 0x10000 cut to 16 bits is port 0. Were the upper bits kept, no such port would exist.
        DEVICEPORTPROPERTY property{};
        EXPECT_EQ(MORIX_GetHbaDevicePortProperty(device(kPort)->DeviceHandle, 0x10000, &property), SD_ERR_NONE)
            << "the port number's low 16 bits";
        // The property read through the handle must belong to the port whose handle it was.
        EXPECT_EQ(std::memcmp(property.WWN, device(kPort)->DevicePortProperty.WWN, 8), 0);
        std::uint8_t vpd[512] = {};
        std::uint32_t vpd_size = sizeof vpd;
        EXPECT_EQ(MORIX_GetVpd(device(kPort)->DeviceHandle, 0, vpd, &vpd_size), SD_ERR_NONE);
    });
}

// Refreshes the same copy twice, because a list that is appended to and not replaced would show
// only on the second round.
TEST(FcData, StatisticsRefreshCopiesThePortOnceAndResets) {
    on_started_host(apitest::dual_port_host("ST-1", 3, 1), [] {
        MORIX_SDMDevice* copy = device(kPort);
        // A value set in the simulator under callback 37, so the copied count can be traced to the
        // driver.
        bksim::set_counter(kPort, 37, "TotalLinkFailures", 41);
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(apitest::clocked([&] { return MORIX_RefreshDeviceStats(copy); }), MORIX_SUCCESS);
        EXPECT_EQ(copy->DeviceStatistics.LinkFailureCount, 41u);
        // Three targets after two rounds; with the lists added up it would be six.
        EXPECT_EQ(copy->TargetList.Count, 3u) << "one set of target copies";
        EXPECT_EQ(MORIX_ResetDeviceStats(copy), 0u);
        MORIX_SDMDevice unknown = unknown_device();
        // An unknown port reports success here and leaves the copy alone, while the reset in the
        // next section refuses it.
        EXPECT_EQ(MORIX_RefreshDeviceStats(&unknown), MORIX_SUCCESS);
        EXPECT_EQ(unknown.TargetList.Count, 0u) << "left as it was";
    });
}

// ---- Virtual ports ----------------------------------------------------------

json vport_host(std::uint32_t max_vports) {
    // `max_vports` is the limit of the simulated driver, which can be lower than the free count
    // the API reports.
    return adapter_host(0x2261, {kPort}, {{"npiv", {{"max_vports", max_vports}}}});
}

// Uses up virtual ports until two are left, asks for more than that, then deletes them all and
// compares the free count with the start.
TEST(FcVirtualPorts, CreateAtMostTheFreeOnesAndDeleteAll) {
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        MORIX_SDMDevice* copy = device(kPort);
        std::uint32_t free_before = 0;
        EXPECT_EQ(MORIX_GetNumberofVirtualPortsSupported(copy, &free_before), MORIX_SUCCESS);
        ASSERT_GT(free_before, 0u);
        // The engine keeps at most the driver's limit free; take all but two.
        const std::uint32_t keep = 2;
        // Takes free_before - 2 ports. The count is worked out and not written down, so the test
        // does not depend on the adapter's limit.
        EXPECT_EQ(MORIX_CreateVirtualPort(copy, static_cast<std::int32_t>(free_before - keep)), MORIX_SUCCESS);
        std::uint32_t free_after = 0;
        EXPECT_EQ(MORIX_GetNumberofVirtualPortsSupported(copy, &free_after), MORIX_SUCCESS);
        EXPECT_EQ(free_after, keep);
        // Reset here so that the count covers just the request for 50.
        sdanswers::create_vport_calls = 0;
        // Asking for 50 with two free is no error: the request is cut to the free count and
        // succeeds.
        EXPECT_EQ(MORIX_CreateVirtualPort(copy, 50), MORIX_SUCCESS);
        EXPECT_EQ(sdanswers::create_vport_calls.load(), static_cast<int>(keep)) << "only the free count";
        // The new virtual ports join the device database at its next
        // rebuild; "all" then deletes every one.
        EXPECT_EQ(apitest::clocked([] { return MORIX_RefreshData(); }), MORIX_SUCCESS);
        // The refresh replaces the tree, so the copy has to be looked up again before it is used.
        copy = device(kPort);
        EXPECT_EQ(MORIX_DeleteVirtualPort(copy, "all"), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_GetNumberofVirtualPortsSupported(copy, &free_after), MORIX_SUCCESS);
        // Back at the starting value, which shows that the ports of both creations were deleted.
        EXPECT_EQ(free_after, free_before);
        // Creating none counts as done.
        EXPECT_EQ(MORIX_CreateVirtualPort(copy, 0), MORIX_SUCCESS);
    }, [] { sdanswers::npiv_answers = true; });
}

// The driver's table takes one: the second creation is refused (280), the
// first stays.
TEST(FcVirtualPorts, FailingSecondCreationKeepsTheFirst) {
    // The driver takes one port, while the API's free count, checked below, allows two. The
    // request therefore gets past the API's own limit and fails in the driver.
    on_started_host(vport_host(1), [] {
        MORIX_SDMDevice* copy = device(kPort);
        std::uint32_t free_before = 0;
        ASSERT_EQ(MORIX_GetNumberofVirtualPortsSupported(copy, &free_before), MORIX_SUCCESS);
        // Without two free by the API's count, the request would be cut short and the second
        // creation not tried.
        ASSERT_GE(free_before, 2u);
        // The whole call is reported as failed even though one port was made, so the free count
        // has to be read to learn what happened.
        EXPECT_EQ(MORIX_CreateVirtualPort(copy, 2), MORIX_STATUS_VPORT_NOT_CREATED);
        std::uint32_t free_after = 0;
        EXPECT_EQ(MORIX_GetNumberofVirtualPortsSupported(copy, &free_after), MORIX_SUCCESS);
        EXPECT_EQ(free_after, free_before - 1) << "the first one stays";
    }, [] { sdanswers::npiv_answers = true; });
}

TEST(FcVirtualPorts, DeleteMap) {
    // Two ways to name no virtual port: a name in the right form that is not in the list, and a
    // text that is no name at all.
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
        // The same request as before without the scripted NPIV answers, so the status shows how
        // the library's refusal is mapped.
        EXPECT_EQ(MORIX_CreateVirtualPort(device(kPort), 1), MORIX_STATUS_VPORT_NOT_CREATED);
    });
}

// ---- A copy that names no port ----------------------------------------------

TEST(FcNoPort, ActionsAnswer2AndReadsAnswerAsKept) {
    // Calls that would change something refuse an unknown port, while reads report success and
    // leave or zero their output. A caller cannot take success from these reads as proof that the
    // port exists.
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        MORIX_SDMDevice none = unknown_device();
        EXPECT_EQ(MORIX_CreateVirtualPort(&none, 1), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_DeleteVirtualPort(&none, "all"), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_ResetDeviceStats(&none), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_ResetFECCounters(&none), MORIX_STATUS_INVALID_ARGUMENT);
        SD_SFP_DATA sfp{};
        // A marker: still there afterwards, it shows that the read wrote nothing over the first
        // byte.
        sfp.SFPDataA0[0] = 0xEE;
        EXPECT_EQ(MORIX_GetSFPData(&none, &sfp), MORIX_SUCCESS);
        EXPECT_EQ(sfp.SFPDataA0[0], 0xEE);
        SFlashMemoBlock block{};
        EXPECT_EQ(MORIX_GetAdapterFlashMemoBlock(&none, &block), MORIX_SUCCESS);
        // Starts at 9 so that the 0 below must have been written by the call.
        std::uint32_t count = 9;
        EXPECT_EQ(MORIX_GetNumberofVirtualPortsSupported(&none, &count), MORIX_SUCCESS);
        EXPECT_EQ(count, 0u);
        MORIX_STAT_ENTRY* list = nullptr;
        EXPECT_EQ(MORIX_GetFWPrivateStats(&none, &list, &count), MORIX_SUCCESS);
        // The list exists even without a port: two named entries with the value 0, which the
        // caller frees as usual.
        ASSERT_EQ(count, 2u);
        EXPECT_STREQ(list[0].Name, "FECCorrErr");
        EXPECT_STREQ(list[1].Name, "FECUncorrErr");
        // Both values are unsigned and expected to be 0, which the sum checks in one line.
        EXPECT_EQ(list[0].Value + list[1].Value, 0u);
        MORIX_FreeMem(list);
    });
}

// The tree's copy of a port that a rebuild of the device database no longer
// finds: the reads answer as for a copy that names no port.
TEST(FcNoPort, PortGoneBetweenTreeAndCall) {
    // Starts with two ports and takes the second away underneath the tree, so copy and record no
    // longer match.
    on_started_host(adapter_host(0x2261, {kPort, kSecond}), [] {
        bktest::use_host(adapter_host(0x2261, {kPort}));
        // The simulator's state still belongs to the host with two ports and is rebuilt for the
        // new description.
        bksim::reset_state();
        // Rebuilds the engine's database alone. The tree the caller holds is not refreshed, which
        // is the gap this test needs.
        ASSERT_EQ(apitest::clocked(MORIX_UpdateBackupAdapterList), MORIX_SUCCESS);
        MORIX_SDMDevice* gone = device(kSecond);
        ASSERT_NE(gone, nullptr) << "the current tree keeps its copy";
        // Confirms the setup: the lookup from copy to record fails, so the calls below meet a port
        // that is gone.
        ASSERT_EQ(morix::api::fc::GetSDMDevice(gone), nullptr);
        bksim::start_journal();
        SD_SFP_DATA sfp{};
        sfp.SFPDataA0[0] = 0xEE;
        EXPECT_EQ(MORIX_GetSFPData(gone, &sfp), MORIX_SUCCESS);
        EXPECT_EQ(sfp.SFPDataA0[0], 0xEE);
        SFlashMemoBlock block{};
        EXPECT_EQ(MORIX_GetAdapterFlashMemoBlock(gone, &block), MORIX_SUCCESS);
        // Taken before the refresh, to show that the old target copies are neither dropped nor
        // doubled.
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
        // The one call in this group that would change the adapter, and the one that refuses.
        EXPECT_EQ(MORIX_ResetDeviceStats(gone), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_TRUE(bksim::stop_journal().empty()) << "nothing reaches the driver";
    });
}

// ---- Port and target properties ---------------------------------------------

TEST(FcProperties, PortPropertyTakesBothFabricNames) {
    on_started_host(fabric_host(bktest::inventory_targets(0, 2, 1)), [] {
        MORIX_SDMDevice* copy = device(kPort);
        // Both names are cleared and the speed gets a marker, so the values found afterwards must
        // come from the update.
        std::memset(copy->DevicePortProperty.PrincipalFabricWWN, 0, 8);
        std::memset(copy->DevicePortProperty.AdjacentFabricWWN, 0, 8);
        copy->DevicePortProperty.PortSpeed = 0xEE;
        EXPECT_EQ(MORIX_UpdatePortProperty(copy), MORIX_SUCCESS);
        EXPECT_NE(copy->DevicePortProperty.PortSpeed, 0xEE);
        // The fabric's two names differ in their first argument, 0x10 and 0x24, so a mix-up of the
        // two fields would be noticed.
        const auto principal = bktest::wwn_bytes(0x10, 1);
        const auto adjacent = bktest::wwn_bytes(0x24, 1);
        EXPECT_EQ(std::memcmp(copy->DevicePortProperty.PrincipalFabricWWN, principal.data(), 8), 0);
        EXPECT_EQ(std::memcmp(copy->DevicePortProperty.AdjacentFabricWWN, adjacent.data(), 8), 0);
        MORIX_SDMDevice none = unknown_device();
        EXPECT_EQ(MORIX_UpdatePortProperty(&none), MORIX_STATUS_INVALID_ARGUMENT);
        // A null copy gets the same answer as one that names no port.
        EXPECT_EQ(MORIX_UpdatePortProperty(nullptr), MORIX_STATUS_INVALID_ARGUMENT);
    });
}

// Walks the copy's list for a TargetID and gives null when there is none. The id is compared, as
// the position in the list says nothing about it.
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
        // The ids below rely on this count: an entry too many would shift the list positions that
        // the test sets against the ids.
        ASSERT_EQ(copy->TargetList.Count, 3u) << "the dropped remote port is no target";
        for (std::size_t t = 0; t < std::size(kIdsOutOfOrder); ++t) {
            const std::uint16_t id = kIdsOutOfOrder[t];
            SCOPED_TRACE(id);
            // The port name belonging to position t in the description, an identity that does not
            // depend on the id.
            const auto wwpn = bktest::inventory_target_wwpn(0, t);
            // The helper returns const for reading; the node itself belongs to the writable copy,
            // so the marker may be put into it.
            auto* target = const_cast<MORIX_SDMTarget*>(copy_target(*copy, id));
            ASSERT_NE(target, nullptr);
            ASSERT_EQ(std::memcmp(target->DiscTargetProperty.PortWWN, wwpn.data(), 8), 0);
            // Marks the LoopID so that the update has something visible to replace.
            target->DiscTargetProperty.LoopID = 0xBEEF;
            EXPECT_EQ(MORIX_UpdateDiscTargetProperty(copy, id), MORIX_SUCCESS);
            EXPECT_NE(target->DiscTargetProperty.LoopID, 0xBEEF) << "refreshed from the driver";
            EXPECT_EQ(std::memcmp(target->DiscTargetProperty.PortWWN, wwpn.data(), 8), 0) << "its own entry";
            // The middle target gets 8G and the others 16G, so a setting that reached the wrong
            // target can be told from the right one.
            const std::uint32_t speed = t == 1 ? SD_IDMA_SPEED_8G : SD_IDMA_SPEED_16G;
            EXPECT_EQ(MORIX_SetTargetLinkSpeed(copy, id, speed), MORIX_SUCCESS);
        }
        // A second pass after all the sets: reading back inside the first loop would miss a later
        // set that overwrites an earlier target.
        for (std::size_t t = 0; t < std::size(kIdsOutOfOrder); ++t) {
            std::uint32_t speed = 0;
            EXPECT_EQ(MORIX_GetTargetLinkSpeed(copy, kIdsOutOfOrder[t], &speed), MORIX_SUCCESS);
            EXPECT_EQ(speed, t == 1 ? SD_IDMA_SPEED_8G : SD_IDMA_SPEED_16G) << kIdsOutOfOrder[t];
        }
        std::uint32_t speed = 0;
        // Three ids without a target here; a call that took them for list positions or table
        // indices might find one.
        for (const std::uint16_t none : {std::uint16_t{0}, std::uint16_t{7}, std::uint16_t{3}}) {
            SCOPED_TRACE(none);
            EXPECT_EQ(MORIX_UpdateDiscTargetProperty(copy, none), MORIX_STATUS_TARGET_NOT_FOUND);
            EXPECT_EQ(MORIX_GetTargetLinkSpeed(copy, none, &speed), MORIX_STATUS_TARGET_NOT_FOUND);
            EXPECT_EQ(MORIX_SetTargetLinkSpeed(copy, none, SD_IDMA_SPEED_8G), MORIX_STATUS_TARGET_NOT_FOUND);
        }
        EXPECT_EQ(MORIX_UpdateDiscTargetProperty(nullptr, 4), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_GetTargetLinkSpeed(copy, 4, nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        // Each set records its target in this global list for the engine's writer; entries left
        // behind would be applied again by the next set.
        EXPECT_EQ(g_BeaconTargetList, nullptr) << "the settings list is emptied";
    });
}

TEST(FcTargets, SpeedReadMap) {
    // `busy` is the number of busy answers before a real one, and `fixed` a status given instead
    // of a reading.
    struct Case {
        const char* name;
        int busy;
        SDStatusCode fixed;
        MorixStatus expected;
    };
    // Nine busy answers still leave a tenth try, and ten do not, so the read is tried ten times.
    const Case cases[] = {
        {"read", 0, 0, MORIX_SUCCESS},
        {"nine busy answers, then read", 9, 0, MORIX_SUCCESS},
        {"ten busy answers", 10, 0, MORIX_STATUS_TARGET_SPEED_UNREAD},
        {"the driver fails", 0, SD_ERR_UNKNOWN, MORIX_STATUS_TARGET_SPEED_UNREAD},
    };
    on_started_host(apitest::dual_port_host("SP-1", 2, 1), [&] {
        // Any target will do for these rows; the first one's id is read from the tree and not
        // assumed.
        const std::uint16_t id = device(kPort)->TargetList.Head->DiscTargetProperty.TargetID;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Clears the counters and the status of the row before, which would otherwise carry
            // over.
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
        // This adapter's chip type does not support the target speed, and read and set say so with
        // different codes.
        std::uint32_t speed = 0xEE;
        const std::uint16_t id = device(kPort)->TargetList.Head->DiscTargetProperty.TargetID;
        EXPECT_EQ(MORIX_GetTargetLinkSpeed(device(kPort), id, &speed), MORIX_STATUS_BAD) << "chip type 9";
        EXPECT_EQ(MORIX_SetTargetLinkSpeed(device(kPort), id, SD_IDMA_SPEED_2G),
                  MORIX_STATUS_TARGET_SPEED_NOT_SUPPORTED);
    });
}

// The ceilings of the chip types, and 10 Gb/s refused where it is no step.
TEST(FcTargets, SetSpeedByChipType) {
    // One chip, one speed and the expected answer; the accepted speeds are also read back.
    struct Case {
        int device_id;
        std::uint32_t speed;
        MorixStatus expected;
    };
    // For most chips one row sits at the ceiling and one above it: 0x2031 takes 16G and refuses
    // 32G. The 0x8021 and 0x8044 rows are refused for the chip itself, whatever the speed.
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
        // One target is enough, since the chip and not the target decides.
        on_started_host(apitest::dual_port_host("SS-1", 1, 1, c.device_id), [&] {
            MORIX_SDMDevice* copy = device(kPort);
            const std::uint16_t id = copy->TargetList.Head->DiscTargetProperty.TargetID;
            EXPECT_EQ(MORIX_SetTargetLinkSpeed(copy, id, c.speed), c.expected);
            // Leaves the case's lambda alone; the loop goes on with the next row.
            if (c.expected != MORIX_SUCCESS) return;
            std::uint32_t speed = 0;
            EXPECT_EQ(MORIX_GetTargetLinkSpeed(copy, id, &speed), MORIX_SUCCESS);
            EXPECT_EQ(speed, c.speed);
        });
    }
}

TEST(FcTargets, SetAllLeavesTheNvmeTargetAndSaysSo) {
    // Three targets, of which the one at position 1 is NVMe; the FCP ones at 0 and 2 are looked up
    // below.
    on_started_host(nvme_among_host(3, 1), [] {
        MORIX_SDMDevice* copy = device(kPort);
        std::array<std::uint8_t, 16> failed{};
        // Twice the eight bytes of a port name, filled with a marker, so that clearing just the
        // first half would be seen.
        failed.fill(0xEE);
        // The status says that not all targets were set, yet the FCP targets did get the speed, as
        // the loop below confirms.
        EXPECT_EQ(MORIX_SetTargetLinkSpeedToAlltargets(copy, SD_IDMA_SPEED_16G, failed.data(), failed.size()),
                  MORIX_STATUS_TARGET_SPEED_NOT_SET);
        EXPECT_EQ(failed, decltype(failed){}) << "zeroed, no target named";
        for (const std::size_t t : {std::size_t{0}, std::size_t{2}}) {
            const MORIX_SDMTarget* target = copy->TargetList.Head;
            // Finds the target by port name, because the list need not follow the order of the
            // description.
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
        // The first eight bytes of the buffer now hold a name, in contrast to the zeroes of the
        // call before.
        EXPECT_EQ(std::memcmp(failed.data(), bktest::inventory_target_wwpn(0, 0).data(), 8), 0);
        // Checked after a refusal too, as the list has to be emptied on that path as well.
        EXPECT_EQ(g_BeaconTargetList, nullptr);
    });
}

// An entry that cannot be added after another was recorded: 143 and that
// target named; before any: 139.
TEST(FcTargets, SetAllWhoseEntryCannotBeAdded) {
    on_started_host(apitest::dual_port_host("SA-1", 3, 1), [] {
        MORIX_SDMDevice* copy = device(kPort);
        std::array<std::uint8_t, 8> failed{};
        // Only allocations of this size fail, so the recording of targets breaks while the rest of
        // the call has its memory.
        g_refused_size = sizeof(BeaconTargetEntry);
        // The first target's entry succeeds and the second one's fails, which is why the second
        // target in the list is the one named.
        g_allowed = 1;
        EXPECT_EQ(MORIX_SetTargetLinkSpeedToAlltargets(copy, SD_IDMA_SPEED_16G, failed.data(), failed.size()),
                  MORIX_STATUS_TARGET_SPEED_NOT_SET);
        EXPECT_EQ(std::memcmp(failed.data(), copy->TargetList.Head->Next->DiscTargetProperty.PortWWN, 8), 0);
        // Set again because the failed allocation has counted it below the value given before.
        // With 0 the very first entry fails.
        g_allowed = 0;
        EXPECT_EQ(MORIX_SetTargetLinkSpeedToAlltargets(copy, SD_IDMA_SPEED_16G, failed.data(), failed.size()),
                  MORIX_STATUS_TARGET_NOT_FOUND);
        // Turned off before the host is torn down and other tests allocate entries of this size.
        g_refused_size = 0;
        EXPECT_EQ(g_BeaconTargetList, nullptr);
    });
}

TEST(FcTargets, PortIndexAndRefusals) {
    on_started_host(adapter_host(0x2261, {kPort, kSecond}), [] {
        // Preset to 9 so that both the real index and the 0 after a refusal are seen to be
        // written.
        std::uint32_t index = 9;
        EXPECT_EQ(MORIX_GetPortIndex(device(kSecond), &index), MORIX_SUCCESS);
        EXPECT_EQ(index, device(kSecond)->DeviceChipProperty.PortNumber);
        // Null and unknown devices have separate codes in this group: no compatible device for
        // null, invalid argument for an unknown port.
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
        // The library's structure ends in an array of one entry. Two more placed directly behind
        // it give room for three in one block.
        struct Config {
            SDM_QOS_CONFIG head;
            SDM_QOS_ENTRY more[2];
        } config{};
        config.head.NumEntries = 3;
        for (std::uint16_t i = 0; i < 3; ++i) {
            // Entry 0 lies inside the head, entries 1 and 2 in `more` at index i - 1; written this
            // way no index passes the end of the one-entry array.
            SDM_QOS_ENTRY& e = i == 0 ? config.head.Entry[0] : config.more[i - 1];
            e.Type = 1;
            // Values 10, 11 and 12, so the last entry can be recognised when it is read back.
            e.Val = static_cast<std::uint8_t>(10 + i);
            e.WWPN[7] = static_cast<std::uint8_t>(i + 1);
        }
        ASSERT_EQ(MORIX_SDSetQoS(copy, &config.head), SD_ERR_NONE);
        SDM_QOS_CONFIG small{};
        // On the way in, NumEntries is the room the caller has; on the way out, the number there
        // is. That tells the caller how much to provide.
        small.NumEntries = 1;
        EXPECT_EQ(MORIX_SDGetQoS(copy, &small), MORIX_STATUS_BUFFER_TOO_SMALL);
        EXPECT_EQ(small.NumEntries, 3);
        Config read{};
        read.head.NumEntries = 3;
        EXPECT_EQ(MORIX_SDGetQoS(copy, &read.head), MORIX_SUCCESS);
        // The third entry, i = 2, was given 10 + 2 = 12.
        EXPECT_EQ(read.more[1].Val, 12);
    });
}

// The FEC settings and credit recovery need the board configuration's
// templates: the shipped ones in the installation folder.
std::string shipped_installation() {
    // Builds an installation folder inside the test's tree and returns it with a trailing slash,
    // as file names are appended to it directly.
    const std::string dir = brenik::paths::resolve("/opt/brenik-shipped");
    std::filesystem::create_directories(dir);
    // Overwrites what is there, so the function can run more than once over the same folder.
    std::filesystem::copy(brenik::testing::source_path("morix/nvramdefs"), dir + "/nvramdefs",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    return dir + "/";
}

// Does by hand what on_started_host() does elsewhere, because the templates have to be in place
// before initialize() is given the folder.
void on_config_host(const json& host, const std::function<void()>& body) {
    apitest::on_host(host, [&] {
        const std::string dir = shipped_installation();
        ASSERT_EQ(apitest::initialize(apitest::kAllTraces, dir.c_str()), MORIX_SUCCESS);
        body();
    });
}

// Sub-system id of the described board, so that the adapter and its configuration row match.
constexpr std::uint16_t kConfigSubSystem = 0x0999;
constexpr std::uint64_t kCbCreditRecovery = 59;

TEST(FcFeatures, FecByChipTypeAndItsReadBack) {
    // The description brings a configuration table, whose setting for port 1 is what the first
    // read returns.
    json host = famhost::config_table_description(0x2261, kConfigSubSystem);
    on_config_host(host, [] {
        std::uint32_t option = 0xEE;
        EXPECT_EQ(MORIX_FCGetFECSupportInfo(device_of_port(1), &option), MORIX_SUCCESS);
        // Read from the table in the first place, before anything is scripted or written.
        EXPECT_EQ(option, 1u) << "the row's setting of port 1";
        EXPECT_EQ(MORIX_FCGetFECSupportInfo(device_of_port(1), nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        // A setting byte of 3 is answered whole; set 0 clears the whole byte.
        g_fec_byte = 3;
        // Read while the scripted byte stands in for the stored one, so 3 comes back unmasked and
        // not cut to a single bit.
        EXPECT_EQ(MORIX_FCGetFECSupportInfo(device_of_port(1), &option), MORIX_SUCCESS);
        // The override comes off before the write below; otherwise every later read would still
        // give 3.
        g_fec_byte.reset();
        EXPECT_EQ(option, 3u);
        EXPECT_EQ(MORIX_FCSetFECSupportInfo(device_of_port(1), 0), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_FCGetFECSupportInfo(device_of_port(1), &option), MORIX_SUCCESS);
        EXPECT_EQ(option, 0u) << "the whole byte cleared";
        // Change 6: a write that waits for a reboot is done, the reboot marked.
        SetNoRebootRequired(1);
        // The region writer reports that the data is flashed but not yet active, which the API has
        // to treat as done.
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(MORIX_FCSetFECSupportInfo(device_of_port(1), 1), MORIX_SUCCESS);
        // The flag is inverted: 0 means a reboot is required. It was set to 1 before, so the write
        // must have cleared it.
        EXPECT_EQ(IsNoRebootRequired(), 0);
        // A real write error, to show that just the not-activated answer is turned into success.
        sdregion::ex2().script({SD_ERR_INVALID_PARAMETER});  // not retried
        EXPECT_EQ(MORIX_FCSetFECSupportInfo(device_of_port(1), 0), MORIX_STATUS_BAD) << "311";
        sdregion::ex2().clear();
    });
    on_started_host(adapter_host(0x8031, {kPort}, json::object(), {{"sub_system_id", kConfigSubSystem}}), [] {
        bksim::start_journal();
        std::uint32_t option = 0xEE;
        EXPECT_EQ(MORIX_FCGetFECSupportInfo(device(kPort), &option), MORIX_FUNCTION_NOT_APPLICABLE);
        EXPECT_EQ(MORIX_FCSetFECSupportInfo(device(kPort), 1), MORIX_FUNCTION_NOT_APPLICABLE);
        // The marker is untouched, so a caller must look at the status before it uses the option.
        EXPECT_EQ(option, 0xEEu);
        EXPECT_EQ(bksim::stop_journal().size(), 0u) << "chip type 21: the adapter untouched";
    });
}

TEST(FcFeatures, CreditRecoveryReadsWritesAndTheLinkDown) {
    json host = famhost::config_table_description(0x2261, kConfigSubSystem);
    // Port 2 lives in the second function, so it can have its link down while port 1 serves the
    // writes.
    json& port2 = host["adapters"][0]["functions"][1]["ports"][0];
    // State 0 with reason 4 gives the "Login Reject" text checked below.
    port2["bbcr"] = {{"state", 0}, {"offline_reason_code", 4}};
    on_config_host(host, [] {
        const brenik::testing::ClockFollower follow;
        // Markers in the four outputs, so that a value read later is known to have been written.
        std::uint8_t option = 0xEE, configured = 0xEE, state = 0xEE, negotiated = 0xEE;
        // The short form has no place for a reason and fails on a port that is offline. The
        // extended form below succeeds for the same port and explains it.
        EXPECT_EQ(MORIX_FCGetBBCSupportInfo(device_of_port(2), &option, &configured), MORIX_STATUS_BAD)
            << "the link is down";
        std::array<char, 64> reason{};
        // Filled without a terminator, so the text compare also shows that the call ended the
        // string.
        reason.fill('x');
        EXPECT_EQ(MORIX_FCGetBBCSupportInfoEx(device_of_port(2), &option, &configured, &state, &negotiated, reason.data(),
                                              reason.size()),
                  MORIX_SUCCESS);
        EXPECT_STREQ(reason.data(), "Login Reject");
        // With the link down these are the stored settings and not what was negotiated.
        EXPECT_EQ(option, 1) << "configured data";
        EXPECT_EQ(configured, 10);
        // 0x101 and 0x10C cut to a byte are 1 and 12, both in range.
        EXPECT_EQ(MORIX_FCSetBBCSupportInfo(device_of_port(1), 0x101, 0x10C), MORIX_SUCCESS) << "their low bytes";
        // 0x10 is 16, one above the limit.
        EXPECT_EQ(MORIX_FCSetBBCSupportInfo(device_of_port(1), 1, 0x10), MORIX_STATUS_BAD) << "BB_SC_N above 15";
        SetNoRebootRequired(1);
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        // The write waits for a reboot and still counts as done, as with the FEC setting.
        EXPECT_EQ(MORIX_FCSetBBCSupportInfo(device_of_port(1), 0, 0), MORIX_SUCCESS);
        EXPECT_EQ(IsNoRebootRequired(), 0);
        // Back to "no reboot required", so that the failed write below can be shown to leave it
        // alone.
        SetNoRebootRequired(1);
        sdregion::ex2().script({SD_ERR_INVALID_PARAMETER});  // not retried
        EXPECT_EQ(MORIX_FCSetBBCSupportInfo(device_of_port(1), 1, 5), MORIX_STATUS_BAD) << "311";
        // A write that failed has changed nothing a reboot could bring into effect.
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
        // In the first five rows the status is 1 and the code decides; in the others it is 2 and
        // the mailbox word decides. Values outside either set read as "Unknown".
        const Reason reasons[] = {
            {1, 0, 0, "Unknown"},         {1, 1, 0, "Unsupported Port Speed"}, {1, 2, 0, "Unsupported Peer Port"},
            {1, 3, 0, "Unsupported Switch Port"}, {1, 4, 0, "Login Reject"},   {2, 0, 0x1, "Link Down"},
            {2, 0, 0x5, "No Fabric"},     {2, 0, 0x7, "Firmware not ready"},   {2, 0, 0x1B, "ID Not Found"},
            {2, 0, 0x33, "Unknown"},
        };
        bksim::Wwn port2_name{};
        std::memcpy(port2_name.data(), device_of_port(2)->DevicePortProperty.WWN, 8);
        // The overrides go by the simulator's host number, found here through the port's name, as
        // this description sets the numbers itself.
        const std::uint64_t host_no = bksim::port_named(port2_name).value_or(0);
        for (const Reason& r : reasons) {
            SCOPED_TRACE(r.text);
            // The three fields are overridden together before each read, so a row does not mix
            // with values from the row before.
            bksim::override_field(host_no, kCbCreditRecovery, "bbcr.status", r.status, 1);
            bksim::override_field(host_no, kCbCreditRecovery, "bbcr.offline_reason_code", r.code, 1);
            bksim::override_field(host_no, kCbCreditRecovery, "bbcr.mbx1", r.mailbox, 1);
            EXPECT_EQ(MORIX_FCGetBBCSupportInfoEx(device_of_port(2), &option, &configured, &state, &negotiated,
                                                  reason.data(), reason.size()),
                      MORIX_SUCCESS);
            EXPECT_STREQ(reason.data(), r.text);
        }
    });
    // On this chip neither reading nor writing applies.
    on_started_host(adapter_host(0x2031, {kPort}), [] {
        std::uint8_t option = 0, configured = 0;
        EXPECT_EQ(MORIX_FCGetBBCSupportInfo(device(kPort), &option, &configured), MORIX_FUNCTION_NOT_APPLICABLE);
        EXPECT_EQ(MORIX_FCSetBBCSupportInfo(device(kPort), 1, 1), MORIX_FUNCTION_NOT_APPLICABLE);
    });
}

TEST(FcFeatures, LockdownByKind) {
    on_started_host(adapter_host(0x2031, {kPort}), [] {
        MORIX_LOCKDOWN_STATUS status{};
        // Set to 1 beforehand, so the sum of 0 below means that the flags were cleared.
        status.bConfig = status.bFW = status.bMPI = 1;
        // The call as a whole succeeds; that the chip has no lockdown is told per kind in the
        // three answer fields.
        EXPECT_EQ(MORIX_GetLockdownStatus(device(kPort), &status), MORIX_SUCCESS);
        EXPECT_EQ(status.bConfig + status.bFW + status.bMPI, 0);
        EXPECT_EQ(status.bConfigRetVal, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP);
        EXPECT_EQ(status.bFWRetVal, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP);
        EXPECT_EQ(status.bMPIRetVal, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP);
        EXPECT_EQ(MORIX_GetLockdownStatus(device(kPort), nullptr), MORIX_STATUS_INVALID_ARGUMENT);
    });
    // Locks all three kinds. The copy further down opens one of them to show that they are read
    // separately.
    const json lockdown = {{"signature", "0x4B434F4C"},
                           {"mpi_fw_lockdown.lockdown_support", 0x7},
                           {"mpi_fw_lockdown.config_disable_flags", 0x8},
                           {"mpi_fw_lockdown.fw_update_disable_flags", 0x1},
                           {"mpi_fw_lockdown.mpi_disable_flags", 0x1},
                           {"ydq_fw_lockdown", 1}};
    on_started_host(adapter_host(0x2281, {kPort}, {{"attrib", 1u << 25}}, {{"lockdown", lockdown}}), [] {
        // `answers` is the expected per-kind return value, `flags` the expected value of each lock
        // flag.
        struct Case {
            const char* name;
            std::uint8_t mpi_version_byte;  // 0xFF: the management firmware is not running
            bool in_flash;
            std::uint8_t flags;
            MorixStatus answers;
        };
        // The last row expects the caller's own pattern back: without running management firmware
        // the answer fields are not written, while the flags are still set to 0.
        const Case cases[] = {
            {"running: every kind locked", 3, true, 1, MORIX_SUCCESS},
            {"no management firmware", 3, false, 0, MORIX_STATUS_BAD},
            {"not running: answers as the caller set them", 0xFF, true, 0, 0xA5A5A5A5u},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A reference to the engine's record, so one host can play all three states without a
            // restart.
            SDMDevice& d = record(kPort);
            // Bit 0x20 stands for the management firmware being present in flash; it is set or
            // cleared explicitly, as the record keeps it from row to row.
            if (c.in_flash)
                d.DeviceNodeProperty.BIValid |= 0x20;
            else
                d.DeviceNodeProperty.BIValid &= ~0x20u;
            // Three version bytes; 0xFF in them means that nothing is running.
            std::memset(d.DeviceNodeProperty.MpiFwVersion, c.mpi_version_byte, 3);
            MORIX_LOCKDOWN_STATUS status{};
            // A pattern that is no status code, to tell an answer that was written from one left
            // alone.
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
    // Clears one of the three disable flags, so that a single shared query would give the wrong
    // answer for at least one kind.
    open_updates["mpi_fw_lockdown.fw_update_disable_flags"] = 0;
    on_started_host(adapter_host(0x2281, {kPort}, {{"attrib", 1u << 25}}, {{"lockdown", open_updates}}), [] {
        SDMDevice& d = record(kPort);
        d.DeviceNodeProperty.BIValid |= 0x20;
        std::memset(d.DeviceNodeProperty.MpiFwVersion, 3, 3);
        MORIX_LOCKDOWN_STATUS status{};
        EXPECT_EQ(MORIX_GetLockdownStatus(device(kPort), &status), MORIX_SUCCESS);
        EXPECT_EQ(status.bConfig, 1);
        // Open, while the two neighbours stay locked.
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
        // Held against the engine's own decision and not a fixed value, since this test is about
        // the mapping to 0 or 1.
        EXPECT_EQ(flag, CoreIsKPLMFeatureEnabled(&record(kPort)) == 1 ? 1 : 0);
        EXPECT_EQ(MORIX_IsKPLMFeatureEnabled(nullptr, &flag), MORIX_STATUS_NO_COMPATIBLE_DEVICE);
        EXPECT_EQ(MORIX_IsKPLMFeatureEnabled(device(kPort), nullptr), MORIX_STATUS_INVALID_ARGUMENT);
    });
    // A sub-system id of a mezzanine card on another chip, which also has no private statistics.
    on_started_host(adapter_host(0x2031, {kPort}, json::object(), {{"sub_system_id", 0x02B8}}), [] {
        std::uint8_t flag = 0;
        EXPECT_EQ(MORIX_IsMezzAdapter(device(kPort), &flag), MORIX_SUCCESS);
        EXPECT_EQ(flag, 1);
        MORIX_STAT_ENTRY* list = nullptr;
        // A preset count, so the 0 afterwards shows that it is cleared along with the list on a
        // refusal.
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
    // The attribute bit switches the feature on in the driver, and two remote ports give the list
    // its targets.
    const json host =
        adapter_host(0x2261, {kPort}, {{"attrib", 0x4000000}, {"remote_ports", bktest::inventory_targets(0, 2, 1)}});
    on_started_host(host, [] {
        MORIX_SDMDevice none = unknown_device();
        MORIX_SANCONGTMGMTV2* list = nullptr;
        EXPECT_EQ(MORIX_GetSCMRStatisticsList(device(kPort), &list), MORIX_SUCCESS);
        std::size_t entries = 0;
        // One entry for the port and two for its targets make three.
        for (const MORIX_SANCONGTMGMTV2* e = list; e != nullptr; e = e->Next) ++entries;
        EXPECT_EQ(entries, 3u);
        EXPECT_EQ(MORIX_FreeSCMRStatisticsList(list), MORIX_SUCCESS);
        // Freeing a null list is answered with an error, unlike the plain memory frees used
        // elsewhere in these tests.
        EXPECT_EQ(MORIX_FreeSCMRStatisticsList(nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        MORIX_SANCONGTMGMTV2* none_list = nullptr;
        EXPECT_EQ(MORIX_GetSCMRStatisticsList(&none, &none_list), MORIX_STATUS_INVALID_ARGUMENT);
        // A refused read leaves no list, so the caller has nothing to free.
        EXPECT_EQ(none_list, nullptr);
        EXPECT_EQ(MORIX_SANCongMgmtResetStatistics(&none), MORIX_STATUS_INVALID_ARGUMENT);
        CoreScmrProfileInfo profile{};
        EXPECT_EQ(MORIX_GetSCMRProfile(&none, &profile), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_GetSCMRProfile(nullptr, &profile), MORIX_STATUS_NO_COMPATIBLE_DEVICE);
        EXPECT_EQ(MORIX_SetSCMRProfile(&none, &profile), MORIX_STATUS_INVALID_ARGUMENT);
        std::uint8_t flag = 0;
        EXPECT_EQ(MORIX_IsKPLMFeatureEnabled(&none, &flag), MORIX_STATUS_INVALID_ARGUMENT);
        // The driver supports the reset, though not the profile calls that follow; support is
        // therefore per call.
        EXPECT_EQ(MORIX_SANCongMgmtResetStatistics(device(kPort)), MORIX_SUCCESS);
        // The simulated driver keeps no congestion profile (-59).
        EXPECT_EQ(MORIX_GetSCMRProfile(device(kPort), &profile), MORIX_STATUS_DRIVER_UNSUPPORTED);
        EXPECT_EQ(MORIX_SetSCMRProfile(device(kPort), &profile), MORIX_STATUS_DRIVER_UNSUPPORTED);
    });
    // On an adapter without the feature, the profile calls blame the adapter and the reset blames
    // the chip, so the codes differ.
    on_started_host(adapter_host(0x2031, {kPort}), [] {
        CoreScmrProfileInfo profile{};
        EXPECT_EQ(MORIX_GetSCMRProfile(device(kPort), &profile), MORIX_STATUS_NOT_SUPPORTED_ON_ADAPTER);
        EXPECT_EQ(MORIX_SetSCMRProfile(device(kPort), &profile), MORIX_STATUS_NOT_SUPPORTED_ON_ADAPTER);
        EXPECT_EQ(MORIX_SANCongMgmtResetStatistics(device(kPort)), MORIX_STATUS_NOT_SUPPORTED_ON_CHIP);
    });
}

// ---- Boot from SAN and boot settings ---------------------------------------

constexpr std::uint16_t kClassicBootDevice = 0x2422;  // chip type 10: NVRAM in the driver's store, no NVMe boot
// This chip also gets a flash region in boot_host(), without which its boot drives would have
// nowhere to live.
constexpr std::uint16_t kNvmeBootDevice = 0x2031;     // chip type 24: the NVMe parameters region 0x21
// The boot settings of the classic device are read through this callback, so failing it makes them
// unreadable.
constexpr std::uint64_t kCbReadNvram = 23;
constexpr std::uint32_t kVirtualPort = 9;

// The remote NVMe target that FC-NVMe boot drive 3 names.
const std::string kNvmeBootTarget = bktest::wwn(0x51, 3);
// Its port and node names are the ones drive3() stores, so a configured drive can find this target
// among the remote ports.
json nvme_boot_target() {
    return {{"kind", "nvme_target"},
            {"wwnn", bktest::wwn(0x50, 3)},
            {"wwpn", kNvmeBootTarget},
            {"port_id", 0x200103},
            {"lun_count", 1}};
}

// One port (host 1) with these boot settings and remote ports, and a
// virtual port (host 9); on the NVMe boot chip its FC-NVMe boot block
// holds `drives` (none given: the slot stays erased).
json boot_host(std::uint16_t device_id, const BootSettings& settings, json remotes = json::array(),
               const json& drives = nullptr, json adapter_extra = json::object()) {
    // The classic boot settings go into the function's NVRAM; the FC-NVMe drives are a separate
    // part, added only when given.
    json fn_extra = {{"nvram", boot_nvram(settings)}};
    if (!drives.is_null()) fn_extra["nvme_boot_drives"] = drives;
    json ports = json::array({bktest::phys_port(kPort, {{"remote_ports", std::move(remotes)}}),
                              bktest::virt_port(kVirtualPort, 1, {{"port_id", 0x010101}})});
    json functions = json::array({bktest::function(0x41, 0, 0, std::move(ports), std::move(fn_extra))});
    // The region has room for two slots, one for each possible port of the function, and its start
    // lies inside the 16 MB flash.
    if (device_id == kNvmeBootDevice)
        adapter_extra["flash"] = {{"size", 0x1000000},
                                  {"regions", json::array({{{"code", 0x21},
                                                            {"start", 0xE00000},
                                                            {"size", 2 * NVME_BOOT_SLOT_SIZE},
                                                            {"contents", "nvme_params"}}})}};
    return bktest::host(json::array({bktest::adapter("BOOT1", device_id, std::move(functions), std::move(adapter_extra))}));
}

// Drive 3 pointing at the remote NVMe target; flag 1 makes it enabled, 0 leaves it stored but off.
json drive3(int flags) {
    return json::array({{{"drive", 3},
                         {"port_name", kNvmeBootTarget},
                         {"node_name", bktest::wwn(0x50, 3)},
                         {"namespace_id", 1},
                         {"flags", flags}}});
}

struct BootAnswer {
    MorixStatus status;
    std::uint8_t flag;
};
// The flag begins as 0xEE, so a decision of 0 or 1 is known to have been written by the call.
BootAnswer boots_from_san(MORIX_SDMDevice* copy) {
    BootAnswer a{0, 0xEE};
    a.status = MORIX_FCIsConfigureToBootFromSAN(copy, &a.flag);
    return a;
}
BootAnswer boots_from_san() { return boots_from_san(device(kPort)); }

TEST(FcBoot, DecisionOverClassicEntriesAndNvmeDrives) {
    struct Case {
        const char* name;
        json host;
        BootAnswer expected;
    };
    // The rows vary one condition at a time. A disabled BIOS outweighs a boot name; alternate 5
    // counts here; an enabled drive counts without its target; a disabled one needs both
    // selectable boot and its target present. The last row is an error and still leaves the flag
    // 0.
    const Case cases[] = {
        {"BIOS disabled with a primary boot name", boot_host(kClassicBootDevice, {.bios_disabled = true, .primary = true}),
         {MORIX_SUCCESS, 0}},
        {"alternate 5 only, no selectable boot", boot_host(kClassicBootDevice, {.alternate5 = true}), {MORIX_SUCCESS, 1}},
        {"nothing configured", boot_host(kClassicBootDevice, {.selectable = true}), {MORIX_SUCCESS, 0}},
        {"NVMe drive 3 enabled, its target absent", boot_host(kNvmeBootDevice, {.nvme = true}, json::array(), drive3(1)),
         {MORIX_SUCCESS, 1}},
        {"drive 3 disabled, selectable boot, its target present",
         boot_host(kNvmeBootDevice, {.selectable = true, .nvme = true}, json::array({nvme_boot_target()}), drive3(0)),
         {MORIX_SUCCESS, 1}},
        {"drive 3 disabled, selectable boot, its target absent",
         boot_host(kNvmeBootDevice, {.selectable = true, .nvme = true}, json::array(), drive3(0)), {MORIX_SUCCESS, 0}},
        {"drive 3 disabled, its target present, no option",
         boot_host(kNvmeBootDevice, {.nvme = true}, json::array({nvme_boot_target()}), drive3(0)), {MORIX_SUCCESS, 0}},
        {"NVMe boot on an adapter without it", boot_host(kClassicBootDevice, {.selectable = true, .nvme = true}),
         {MORIX_STATUS_BAD, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_started_host(c.host, [&] {
            const BootAnswer a = boots_from_san();
            EXPECT_EQ(a.status, c.expected.status);
            EXPECT_EQ(a.flag, c.expected.flag);
        });
    }
}

// A boot that cannot be read is not taken for "no boot".
TEST(FcBoot, UnreadableBootSettingsAreNoAnswer) {
    on_started_host(boot_host(kClassicBootDevice, {}), [] {
        // Fails the NVRAM read, so the settings are unknown and not empty.
        bksim::inject_status(kPort, kCbReadNvram, 0x20000075);
        const BootAnswer a = boots_from_san();
        EXPECT_EQ(a.status, MORIX_STATUS_CORE_FAILED);
        // The flag alone looks like "no boot", which is why a caller has to check the status
        // first.
        EXPECT_EQ(a.flag, 0);
        EXPECT_EQ(boots_from_san().status, MORIX_SUCCESS) << "the next read succeeds";
    });
}

TEST(FcBoot, RefusalsOfTheBootQueries) {
    on_started_host(boot_host(kNvmeBootDevice, {}), [] {
        MORIX_SDMDevice none = unknown_device();
        std::uint8_t flag = 0xEE;
        EXPECT_EQ(MORIX_FCIsConfigureToBootFromSAN(&none, &flag), MORIX_STATUS_INVALID_ARGUMENT);
        // Cleared although the call was refused.
        EXPECT_EQ(flag, 0);
        // A virtual port has no boot settings of its own and is refused like an unknown one.
        MORIX_SDMDevice vport = virtual_copy();
        EXPECT_EQ(boots_from_san(&vport).status, MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_FCIsConfigureToBootFromSAN(device(kPort), nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        FcNVMeBootParams block{};
        // Read and write have the same signature and must refuse alike, so one loop covers both.
        for (auto* op : {MORIX_GetNVMeBootDeviceEntries, MORIX_SetNVMeBootDeviceEntries}) {
            EXPECT_EQ(op(nullptr, &block), MORIX_STATUS_NO_COMPATIBLE_DEVICE);
            EXPECT_EQ(op(&none, &block), MORIX_STATUS_INVALID_ARGUMENT);
            EXPECT_EQ(op(&vport, &block), MORIX_STATUS_INVALID_ARGUMENT);
        }
        // The two availability queries are checked the same way, with a null result pointer as
        // well.
        for (auto* op : {MORIX_IsBiosAvailableWithAdapter, MORIX_IsEfiAvailableWithAdapter}) {
            EXPECT_EQ(op(nullptr, &flag), MORIX_STATUS_NO_COMPATIBLE_DEVICE);
            EXPECT_EQ(op(&none, &flag), MORIX_STATUS_INVALID_ARGUMENT);
            EXPECT_EQ(op(&vport, &flag), MORIX_STATUS_INVALID_ARGUMENT);
            EXPECT_EQ(op(device(kPort), nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        }
    });
}

// The block written through the API is what the flash then holds; an
// adapter without FC-NVMe boot answers -1.
TEST(FcBoot, NvmeBootEntriesBothWays) {
    // Drive 3 is stored but disabled, so that enabling it through the API changes the boot
    // decision.
    const json host = boot_host(kNvmeBootDevice, {.nvme = true}, json::array(), drive3(0));
    on_started_host(host, [] {
        FcNVMeBootParams block{};
        ASSERT_EQ(MORIX_GetNVMeBootDeviceEntries(device(kPort), &block), MORIX_SUCCESS);
        EXPECT_EQ(block.Signature, NVME_BOOT_SIGNATURE);
        // Confirms that the block read is the one described, before it is changed and written
        // back.
        EXPECT_EQ(std::memcmp(block.Drives[3].PortName, bktest::wwn_bytes(0x51, 3).data(), 8), 0);
        EXPECT_EQ(block.Drives[3].Flags, 0);
        // One field is changed and the rest of the block goes back as it was read, so the other
        // drives stay intact.
        block.Drives[3].Flags = 1;
        EXPECT_EQ(MORIX_SetNVMeBootDeviceEntries(device(kPort), &block), MORIX_SUCCESS);
        // Read into a fresh block, as the first one would show the flag even if the write had done
        // nothing.
        FcNVMeBootParams again{};
        ASSERT_EQ(MORIX_GetNVMeBootDeviceEntries(device(kPort), &again), MORIX_SUCCESS);
        EXPECT_EQ(again.Drives[3].Flags, 1);
        // The new flag also reaches the decision: with the drive disabled and no selectable boot
        // it would be 0.
        EXPECT_EQ(boots_from_san().flag, 1) << "drive 3 now enabled";
    });
    on_started_host(boot_host(kClassicBootDevice, {}), [] {
        FcNVMeBootParams block{};
        // This adapter has no such block; read and write both say so and nothing is stored.
        EXPECT_EQ(MORIX_GetNVMeBootDeviceEntries(device(kPort), &block), MORIX_STATUS_BAD);
        EXPECT_EQ(MORIX_SetNVMeBootDeviceEntries(device(kPort), &block), MORIX_STATUS_BAD);
    });
}

TEST(FcBoot, ModeRebootFlagAndBootDrivers) {
    on_started_host(boot_host(kClassicBootDevice, {}, json::array(), nullptr,
                              {{"bootcode_version", "3.44"}, {"flash_fw_version", {9, 12, 1}}}),
                    [] {
                        EXPECT_EQ(MORIX_GetBfsConfigMode(), BFS_MODE_BIOS);
                        // 3 would be both modes at once and is refused without changing the mode
                        // in effect.
                        EXPECT_EQ(MORIX_SetBfsConfigMode(3), MORIX_STATUS_INVALID_ARGUMENT);
                        EXPECT_EQ(MORIX_GetBfsConfigMode(), BFS_MODE_BIOS) << "kept";
                        EXPECT_EQ(MORIX_SetBfsConfigMode(0x102), MORIX_SUCCESS) << "its low byte, 2";
                        EXPECT_EQ(MORIX_GetBfsConfigMode(), BFS_MODE_UEFI);
                        // Asking for 4, NVMe, gives UEFI and NVMe together, so the value read back
                        // is not the value passed in.
                        EXPECT_EQ(MORIX_SetBfsConfigMode(4), MORIX_SUCCESS);
                        EXPECT_EQ(MORIX_GetBfsConfigMode(), BFS_MODE_UEFI | BFS_MODE_NVME);

                        std::uint8_t flag = 0xEE;
                        // The stored flag means "no reboot required" and the query asks the
                        // opposite, so 1 has to come back as 0.
                        SetNoRebootRequired(1);
                        EXPECT_EQ(MORIX_IsRebootRequired(&flag), MORIX_SUCCESS);
                        EXPECT_EQ(flag, 0);
                        SetNoRebootRequired(0);
                        EXPECT_EQ(MORIX_IsRebootRequired(&flag), MORIX_SUCCESS);
                        EXPECT_EQ(flag, 1);
                        EXPECT_EQ(MORIX_IsRebootRequired(nullptr), MORIX_STATUS_INVALID_ARGUMENT);

                        EXPECT_EQ(MORIX_IsBiosAvailableWithAdapter(device(kPort), &flag), MORIX_SUCCESS);
                        // Judged by the version of the boot code that runs, whereas the EFI answer
                        // below goes by the version in flash.
                        EXPECT_EQ(flag, 1) << "boot code running";
                        EXPECT_EQ(MORIX_IsEfiAvailableWithAdapter(device(kPort), &flag), MORIX_SUCCESS);
                        EXPECT_EQ(flag, 0) << "no EFI version in flash";
                    });
    on_started_host(boot_host(kClassicBootDevice, {}, json::array(), nullptr,
                              {{"bootcode_version", "0.00"}, {"flash_efi_version", {3, 1}}}),
                    [] {
                        // The reverse of the host above: a version of 0.00 counts as no BIOS, and
                        // an EFI version is in flash.
                        std::uint8_t flag = 0xEE;
                        EXPECT_EQ(MORIX_IsBiosAvailableWithAdapter(device(kPort), &flag), MORIX_SUCCESS);
                        EXPECT_EQ(flag, 0);
                        EXPECT_EQ(MORIX_IsEfiAvailableWithAdapter(device(kPort), &flag), MORIX_SUCCESS);
                        EXPECT_EQ(flag, 1);
                    });
}

// ---- Converged ports --------------------------------------------------------

constexpr std::uint64_t kCbCnaDcbx = 18;
// The virtual port's host number, used to show that settings of the physical port are refused on
// it.
constexpr std::uint32_t kCnaVirtual = 9;
constexpr std::uint16_t kCnaDevice = 0x8001;  // chip type 15, its MPI table in region 0x41
constexpr std::uint16_t kCnaSubSystem = 0x0175;

// A converged adapter with port 1 and a virtual port on it (the MPI
// configuration table in flash where the row has one).
json cna_host(std::uint16_t device_id = kCnaDevice) {
    // Starts from the shared table description and appends the virtual port to the first function,
    // behind port 1.
    json host = famhost::config_table_description(device_id, kCnaSubSystem);
    host["adapters"][0]["functions"][0]["ports"].push_back(bktest::virt_port(kCnaVirtual, 1, {{"port_id", 0x010101}}));
    return host;
}

TEST(FcCna, DcbxBufferIsTheCallersAlsoWhenTheReadFails) {
    on_started_host(cna_host(), [] {
        // Null and 0 at first: the call allocates the buffer and reports its size.
        std::uint8_t* buffer = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(MORIX_GetDCBXParams(device(kPort), &buffer, &size), MORIX_SUCCESS);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(size, 256u);
        // Position 1 XOR 0x3C is 0x3D, which tells real driver data from a cleared buffer.
        EXPECT_EQ(buffer[1], 1 ^ 0x3C) << "the driver's default DCBX bytes";
        MORIX_FreeMem(buffer);

        // Makes the next DCBX read fail after the API has its buffer.
        bksim::inject_cna_status(kPort, kCbCnaDcbx, 9);
        EXPECT_NE(MORIX_GetDCBXParams(device(kPort), &buffer, &size), MORIX_SUCCESS);
        // The failed call hands over a zeroed buffer of full size, so the caller has to free it on
        // this path too.
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(std::all_of(buffer, buffer + 256, [](std::uint8_t b) { return b == 0; }));
        MORIX_FreeMem(buffer);

        MORIX_SDMDevice vport = virtual_copy();
        EXPECT_EQ(MORIX_GetDCBXParams(&vport, &buffer, &size), MORIX_STATUS_VIRTUAL_PORT);
        // A virtual port is refused before the allocation, and the old pointer is replaced by
        // null, so nothing is left to free.
        EXPECT_EQ(buffer, nullptr);
    });
}

TEST(FcCna, PersonalityOfATwoPersonalityAdapter) {
    on_started_host(cna_host(0x8031), [] {
        // 1 says that the adapter offers the change; without that the steps below would have
        // nothing to switch.
        EXPECT_EQ(MORIX_CheckWennaPersonalityChangeOption(device(kPort)), 1u);
        std::uint8_t personality = 0xEE;
        ASSERT_EQ(MORIX_GetPersonalityType(device(kPort), &personality), MORIX_SUCCESS);
        // Kept to show that the change took effect, as the value itself depends on what the
        // adapter reports.
        const std::uint8_t before = personality;
        EXPECT_EQ(apitest::clocked([] { return MORIX_ChangePersonalityType(device(kPort), 0x103); }), MORIX_SUCCESS)
            << "its low byte, 3";
        ASSERT_EQ(MORIX_GetPersonalityType(device(kPort), &personality), MORIX_SUCCESS);
        EXPECT_NE(personality, before);
        // The stored personality is a set of bits and not the request number, so the bit is
        // tested.
        EXPECT_EQ(personality & 0x10, 0x10) << "request 3 sets bit 4";

        MORIX_SDMDevice vport = virtual_copy();
        EXPECT_EQ(MORIX_CheckWennaPersonalityChangeOption(&vport), MORIX_STATUS_VIRTUAL_PORT);
        EXPECT_EQ(MORIX_GetPersonalityType(&vport, &personality), MORIX_STATUS_VIRTUAL_PORT);
        EXPECT_EQ(MORIX_ChangePersonalityType(&vport, 1), MORIX_STATUS_VIRTUAL_PORT);
        MORIX_SDMDevice none = unknown_device();
        // The query gives 0, no option, for an unknown port, while the read in the next line
        // returns an error.
        EXPECT_EQ(MORIX_CheckWennaPersonalityChangeOption(&none), 0u);
        EXPECT_EQ(MORIX_GetPersonalityType(&none, &personality), MORIX_STATUS_NO_DEVICE_RECORD);
    });
}

// The MPI table readers serve supported adapters only.
void on_supported_cna_host(const json& host, const std::function<void()>& body) {
    // Adds the adapter to the properties file in the installation folder, then initializes with
    // that folder.
    apitest::on_host(host, [&] {
        const std::string dir = shipped_installation();
        char line[64];
        // One row of the properties file: sub-system, sub-vendor, device, name and whether the
        // adapter is supported. Vendor and sub-system have to match the described board.
        std::snprintf(line, sizeof line, "0x%04X,0x%04X,0x2261,Converged adapter,TRUE\n", kCnaSubSystem,
                      famhost::kConfigTableSubVendor);
        // Written before initialize(), as the test needs the row to be in force for the calls in
        // the body.
        ASSERT_TRUE(brenik::files::write_atomic(dir + TUVO_ADAPTER_PROPERTIES_FILE_NAME, std::string_view(line), 0644));
        ASSERT_EQ(apitest::initialize(apitest::kAllTraces, dir.c_str()), MORIX_SUCCESS);
        body();
    });
}

TEST(FcCna, DcbParametersReadOnceThenFromTheCache) {
    on_supported_cna_host(cna_host(), [] {
        // A copy by value, since the cache lives inside the device copy and the tree's own one
        // should stay unfilled.
        MORIX_SDMDevice copy = *device(kPort);
        MORIX_DataCenterBridgingParams first{};
        ASSERT_EQ(MORIX_GetMpiConfigTableParams(&copy, &first), MORIX_SUCCESS);
        EXPECT_EQ(copy.MpiTableCache.Valid, 1u);
        // Started after the first read, so the empty journal proves that the second one came from
        // the cache.
        bksim::start_journal();
        MORIX_DataCenterBridgingParams again{};
        EXPECT_EQ(MORIX_GetMpiConfigTableParams(&copy, &again), MORIX_SUCCESS);
        EXPECT_TRUE(bksim::stop_journal().empty()) << "no driver call";
        EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);
        // The adapter gone: the copy names no port any more.
        copy.DevicePortProperty.WWN[0] ^= 0xFF;
        // The copy's name no longer matches a record, yet the cached parameters are still returned
        // with success.
        MORIX_DataCenterBridgingParams gone{};
        EXPECT_EQ(MORIX_GetMpiConfigTableParams(&copy, &gone), MORIX_SUCCESS);
        EXPECT_EQ(std::memcmp(&first, &gone, sizeof first), 0);
        MORIX_SDMDevice vport = virtual_copy();
        EXPECT_EQ(MORIX_GetMpiConfigTableParams(&vport, &gone), MORIX_FUNCTION_NOT_APPLICABLE);
    });
    on_supported_cna_host(cna_host(0x8031), [] {
        MORIX_SDMDevice copy = *device(kPort);
        MORIX_DataCenterBridgingParams params{};
        EXPECT_EQ(MORIX_GetMpiConfigTableParams(&copy, &params), MORIX_SUCCESS) << "the E-port tables";
        // Taken afresh because the call before has filled the cache, and a cached answer would
        // hide the check of the device id.
        copy = *device(kPort);
        copy.DeviceChipProperty.DeviceID = 0x8030;
        EXPECT_EQ(MORIX_GetMpiConfigTableParams(&copy, &params), MORIX_FUNCTION_NOT_APPLICABLE)
            << "chip type 21 without the E-port device id";
        // A refusal leaves the cache empty, so a later valid call still reads the adapter.
        EXPECT_EQ(copy.MpiTableCache.Valid, 0u);
    });
}

TEST(FcCna, DceStatistics) {
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        // Pointer and count start with values that mean nothing; the refused call has to replace
        // both, and the pointer is not followed.
        MORIX_STAT_ENTRY* list = reinterpret_cast<MORIX_STAT_ENTRY*>(1);
        std::uint32_t count = 7;
        EXPECT_EQ(MORIX_GetDCEStatistics(device(kPort), &list, &count), MORIX_FUNCTION_NOT_APPLICABLE);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(list, nullptr);
    });
    // This adapter carries the engine part the statistics are read from; the plain adapter above
    // has none.
    on_started_host(adapter_host(kCnaDevice, {kPort}, json::object(), {{"engine", json::object()}}), [] {
        MORIX_STAT_ENTRY* list = nullptr;
        std::uint32_t count = 0;
        ASSERT_EQ(MORIX_GetDCEStatistics(device(kPort), &list, &count), MORIX_SUCCESS);
        // The engine's table defines how many entries there are, so the number is not repeated
        // here.
        EXPECT_EQ(count, static_cast<std::uint32_t>(GetCnaStatMaxFieldNum(DCE_64BitStatTable)));
        ASSERT_NE(list, nullptr);
        EXPECT_NE(list[0].Name[0], '\0');
        MORIX_FreeMem(list);
        // The engine sorts into buffers of its own, and the API releases them after copying, or
        // each call would leave one set behind.
        EXPECT_EQ(g_pSorted64BitStatTable, nullptr) << "the engine's work buffers taken back";
    });
}

TEST(FcCna, PrimaryFcfVlan) {
    on_started_host(cna_host(0x8031), [] {
        // Enable 0x101 is cut to its low byte, 1, which the read below returns.
        EXPECT_EQ(apitest::clocked([] { return MORIX_SetFCFPrimVLANConfig(device(kPort), 1003, 0x101); }),
                  MORIX_SUCCESS);
        std::uint32_t vlan = 0;
        std::uint8_t primary = 0;
        ASSERT_EQ(MORIX_GetFCFPrimVLANConfig(device(kPort), &vlan, &primary), MORIX_SUCCESS);
        EXPECT_EQ(vlan, 1003u);
        EXPECT_EQ(primary, 1) << "enable 0x101 is 1";
        // Both outputs are needed; a null for either one could not be filled, here the VLAN.
        EXPECT_EQ(MORIX_GetFCFPrimVLANConfig(device(kPort), nullptr, &primary), MORIX_STATUS_INVALID_ARGUMENT);
        MORIX_SDMDevice vport = virtual_copy();
        EXPECT_EQ(MORIX_SetFCFPrimVLANConfig(&vport, 1, 1), MORIX_STATUS_VIRTUAL_PORT);
        EXPECT_EQ(MORIX_GetFCFPrimVLANConfig(&vport, &vlan, &primary), MORIX_STATUS_VIRTUAL_PORT);
    });
}

// Builds one list entry. The length follows from the bytes given, which must fit the entry's
// version field.
REGIONVERSION region(std::uint16_t code, std::uint16_t location, std::vector<std::uint8_t> version) {
    REGIONVERSION v{};
    v.Region = code;
    v.Location = location;
    v.VersionLength = static_cast<SD_UINT16>(version.size());
    std::copy(version.begin(), version.end(), v.Version);
    return v;
}

TEST(FcCna, FcoeInformation) {
    on_started_host(adapter_host(0x2031, {kPort}), [] {
        MORIX_FCoEGeneralInfo info;
        // Filled with 0xA5, so the zero record shows that the refused call cleared it.
        std::memset(&info, 0xA5, sizeof info);
        EXPECT_EQ(MORIX_GetFCoEGeneralInfo(device(kPort), &info), MORIX_FUNCTION_NOT_APPLICABLE) << "chip type 24";
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
        EXPECT_TRUE(std::all_of(bytes, bytes + sizeof info, [](std::uint8_t b) { return b == 0; }));
    });
    on_started_host(cna_host(), [] {
        MORIX_FCoEGeneralInfo info{};
        EXPECT_EQ(MORIX_GetFCoEGeneralInfo(device(kPort), nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        ASSERT_EQ(MORIX_GetFCoEGeneralInfo(device(kPort), &info), MORIX_SUCCESS);
        EXPECT_EQ(info.VLanId, 1002u) << "the driver's default";

        // A scripted version list and the two versions the record must show after it.
        struct Case {
            const char* name;
            RegionScript script;
            std::array<std::uint16_t, 3> mpi, edc;
        };
        // Location 1 is a running version and 0 one in flash; just the running ones are taken. In
        // the last row 0x45 stands eleventh, beyond the caller's room, so it is missing while 0x40
        // in first place is still used.
        const Case cases[] = {
            {"flash versions only",
             {SD_ERR_NONE, {region(0x40, 0, {1, 2, 3}), region(0x45, 0, {4, 5, 6}), region(0x2E, 1, {7, 8, 9})}},
             {0, 0, 0},
             {0, 0, 0}},
            {"running versions", {SD_ERR_NONE, {region(0x40, 1, {1, 2, 3}), region(0x45, 1, {4, 5, 6})}}, {1, 2, 3},
             {4, 5, 6}},
            {"a list longer than the room",
             {SD_ERR_BUFFER_TOO_SMALL, {region(0x40, 1, {9, 8, 7}), region(0x99, 1, {1}), region(0x99, 1, {1}),
                                        region(0x99, 1, {1}), region(0x99, 1, {1}), region(0x99, 1, {1}),
                                        region(0x99, 1, {1}), region(0x99, 1, {1}), region(0x99, 1, {1}),
                                        region(0x99, 1, {1}), region(0x45, 1, {6, 6, 6})}},
             {9, 8, 7},
             {0, 0, 0}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g_region_script = c.script;
            EXPECT_EQ(MORIX_GetFCoEGeneralInfo(device(kPort), &info), MORIX_SUCCESS);
            // Turns the plain arrays into std::array, which compare by value and print their
            // contents.
            EXPECT_EQ(std::to_array(info.MpiVersion), c.mpi);
            EXPECT_EQ(std::to_array(info.EdcVersion), c.edc);
            // The VLAN comes from another read and has to survive whatever the version list says.
            EXPECT_EQ(info.VLanId, 1002u);
        }
        // A status other than success or "buffer too small" is handed to the caller unchanged.
        g_region_script = RegionScript{9, {}};
        EXPECT_EQ(MORIX_GetFCoEGeneralInfo(device(kPort), &info), 9u);
        // Later converged-port reads would still be answered by the script if it stayed.
        g_region_script.reset();
    });
}

TEST(FcCna, GlobalNvramUpdateFailsAs11) {
    on_started_host(famhost::config_table_description(0x2532, famhost::kEdcBoardSubSystem), [] {
        // A missing file has its own code, apart from a file that exists and is not what it should
        // be.
        EXPECT_EQ(MORIX_DoGlobalNVRAMUpdateAll("/nonexistent/global.dat"), MORIX_STATUS_FILE_NOT_FOUND);
        const std::string file = brenik::paths::resolve("/tmp/global.dat");
        ASSERT_TRUE(brenik::files::write_atomic(file, std::string_view("not a global NVRAM file")));
        EXPECT_EQ(apitest::clocked([&] { return MORIX_DoGlobalNVRAMUpdateAll(file.c_str()); }),
                  MORIX_STATUS_NVRAM_UPDATE_FAILED);
        // The engine's global switch is back to 0 after the failed update, so ordinary writes that
        // follow are not treated as global.
        EXPECT_EQ(bUpdateGlobalNVRAM, 0);
    });
}

// ---- Alarm callbacks, beacon and adapter sensors ----------------------------

struct Alarm {
    // Which callback ran and what it was told; `callback` is the template number of the function
    // below.
    std::size_t callback;
    std::uint32_t instance, kind, status;
};
// The callbacks append under this lock, so an alarm raised on another thread cannot disturb a test
// taking the list.
std::mutex g_alarms_lock;
std::vector<Alarm> g_alarms;

// Each N is a function with an address of its own. The alarm table tells callbacks apart by
// pointer, so one shared function would not do.
template <std::size_t N>
void recording_callback(std::uint32_t instance, std::uint32_t kind, std::uint32_t status, std::int64_t) {
    const std::lock_guard lock(g_alarms_lock);
    g_alarms.push_back({N, instance, kind, status});
}
// Expands 0, 1, 2 and so on into an array of those functions, so the number of callbacks follows
// the table's size.
template <std::size_t... N>
constexpr std::array<MorixAlarmCallback, sizeof...(N)> callbacks(std::index_sequence<N...>) {
    return {&recording_callback<N>...};
}
// One more distinct callback than the table holds.
constexpr auto kCallbacks = callbacks(std::make_index_sequence<MORIX_ALARM_SLOTS + 1>());

// Hands over the alarms and leaves the list empty, so the next check counts new ones alone.
std::vector<Alarm> take_alarms() {
    const std::lock_guard lock(g_alarms_lock);
    return std::exchange(g_alarms, {});
}

// Fills, empties and overfills the callback table, with an alarm after each stage to see who is
// called.
TEST(FcAlarms, TableSlots) {
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        EXPECT_EQ(MORIX_RegisterAlarmNotificationCallback(nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_UnRegisterAlarmNotificationCallback(nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_UnRegisterAlarmNotificationCallback(kCallbacks[0]), MORIX_STATUS_INVALID_ARGUMENT)
            << "not registered";
        // A duplicate behind an empty slot stays one.
        ASSERT_EQ(MORIX_RegisterAlarmNotificationCallback(kCallbacks[0]), MORIX_SUCCESS);
        // Callbacks 0 and 1 now hold slots 0 and 1. Removing 0 leaves an empty slot in front of 1,
        // the layout in which a search that stops at the first free slot would add 1 again.
        ASSERT_EQ(MORIX_RegisterAlarmNotificationCallback(kCallbacks[1]), MORIX_SUCCESS);
        ASSERT_EQ(MORIX_UnRegisterAlarmNotificationCallback(kCallbacks[0]), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_RegisterAlarmNotificationCallback(kCallbacks[1]), MORIX_SUCCESS);
        // If callback 1 were in the table twice, this one alarm would be recorded twice.
        FC_GenerateHostNotificationAlarm(7, 13, 0, 0);
        std::vector<Alarm> alarms = take_alarms();
        ASSERT_EQ(alarms.size(), 1u);
        EXPECT_EQ(alarms[0].callback, 1u);
        EXPECT_EQ(alarms[0].kind, 13u);

        // Callback 1 is registered already and is skipped, so this adds one less than the number
        // of slots and the table is full.
        for (std::size_t n = 0; n < MORIX_ALARM_SLOTS; ++n)
            if (n != 1) {
                ASSERT_EQ(MORIX_RegisterAlarmNotificationCallback(kCallbacks[n]), MORIX_SUCCESS) << n;
            }
        EXPECT_EQ(MORIX_RegisterAlarmNotificationCallback(kCallbacks[MORIX_ALARM_SLOTS]), MORIX_STATUS_BAD) << "full";
        ASSERT_EQ(MORIX_UnRegisterAlarmNotificationCallback(kCallbacks[5]), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_RegisterAlarmNotificationCallback(kCallbacks[MORIX_ALARM_SLOTS]), MORIX_SUCCESS);
        // With callback n in slot n, removing number 5 frees slot 5, and the extra callback has to
        // land there.
        EXPECT_EQ(gAlarmCallbacks[5], kCallbacks[MORIX_ALARM_SLOTS]) << "the freed slot";
        FC_GenerateHostNotificationAlarm(1, 0, 0, 0);
        // One alarm per slot, which also shows that the replaced callback is no longer called.
        EXPECT_EQ(take_alarms().size(), MORIX_ALARM_SLOTS);
    });
}

// A port that goes down raises kind 0 through the change poll to each
// registered callback.
TEST(FcAlarms, LinkChangeReachesEveryCallback) {
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        ASSERT_EQ(MORIX_RegisterAlarmNotificationCallback(kCallbacks[2]), MORIX_SUCCESS);
        ASSERT_EQ(MORIX_RegisterAlarmNotificationCallback(kCallbacks[3]), MORIX_SUCCESS);
        // Drops alarms raised before this point, so that the ones checked below belong to the port
        // change.
        take_alarms();
        bksim::set_port_state(kPort, {.port_state = 1}, false);
        apitest::clocked([] { return MORIX_DidConfigChange(); });
        const std::vector<Alarm> alarms = take_alarms();
        // Collected as a set of kind 0 alone, so other kinds and repeated calls of one callback do
        // not matter.
        std::set<std::size_t> called;
        for (const Alarm& a : alarms)
            if (a.kind == 0) called.insert(a.callback);
        EXPECT_EQ(called, (std::set<std::size_t>{2, 3}));
    });
}

TEST(FcBeacon, WordsBothWays) {
    on_started_host(adapter_host(0x2261, {kPort}, {{"beacon_state", 0x01ED00FF}}), [] {
        // The beacon starts in its off word, which the API turns into 0 and not into the raw word.
        std::uint32_t state = 0xEE;
        ASSERT_EQ(MORIX_GetAdapterBeaconStatus(device(kPort), &state), MORIX_SUCCESS);
        EXPECT_EQ(state, 0u) << "off";
        EXPECT_EQ(MORIX_UpdateAdapterBeaconStatus(device(kPort), 1), MORIX_SUCCESS);
        ASSERT_EQ(MORIX_GetAdapterBeaconStatus(device(kPort), &state), MORIX_SUCCESS);
        EXPECT_EQ(state, 1u);
        // Request 2 maps to a word that tells the engine to keep things as they are, so it
        // succeeds and the beacon stays on.
        EXPECT_EQ(MORIX_UpdateAdapterBeaconStatus(device(kPort), 2), MORIX_SUCCESS) << "a word the engine keeps";
        ASSERT_EQ(MORIX_GetAdapterBeaconStatus(device(kPort), &state), MORIX_SUCCESS);
        EXPECT_EQ(state, 1u) << "nothing changed";
        EXPECT_EQ(MORIX_UpdateAdapterBeaconStatus(device(kPort), 0), MORIX_SUCCESS) << "the off word";
        ASSERT_EQ(MORIX_GetAdapterBeaconStatus(device(kPort), &state), MORIX_SUCCESS);
        EXPECT_EQ(state, 0u);
        // The table behind the requests: 0 is the word for off, 1 the word for on, and 2 the one
        // that changes nothing.
        EXPECT_EQ(morix::api::fc::FC_GetOSBeaconDefine(0), 0x01ED00FFu);
        EXPECT_EQ(morix::api::fc::FC_GetOSBeaconDefine(2), 0x01ED0000u);
        EXPECT_EQ(morix::api::fc::FC_GetOSBeaconDefine(1), 0x01ED0017u);
        MORIX_SDMDevice none = unknown_device();
        EXPECT_EQ(MORIX_UpdateAdapterBeaconStatus(&none, 1), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_GetAdapterBeaconStatus(&none, &state), MORIX_STATUS_INVALID_ARGUMENT);
    });
    // A beacon in a state the engine does not know: it switches nothing.
    on_started_host(adapter_host(0x2261, {kPort}, {{"beacon_state", 5}}), [] {
        // A state of 5 reads as off, although it cannot then be switched on.
        std::uint32_t state = 0xEE;
        EXPECT_EQ(MORIX_GetAdapterBeaconStatus(device(kPort), &state), MORIX_SUCCESS);
        EXPECT_EQ(state, 0u);
        EXPECT_EQ(MORIX_UpdateAdapterBeaconStatus(device(kPort), 1), MORIX_STATUS_BAD) << "without the engine's code";
    });
}

constexpr std::uint8_t kUuid[16] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71,
                                    0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9};
const std::string kMbiText = "MBI-7.10.02-FCODE-4.12-EFI-8.02.11-X";  // 36 characters

// The blade adapter: its FRU EEPROM holds the UUID at 159 and the MBI text
// at 1030.
json blade_host() {
    // Just long enough for both parts: 1030 + 36 = 1066 bytes, with 0xFF wherever nothing is
    // stored.
    std::vector<std::uint8_t> fru(1030 + kMbiText.size(), 0xFF);
    // The 16 bytes take 159 to 174, well clear of the text at 1030.
    std::copy(std::begin(kUuid), std::end(kUuid), fru.begin() + 159);
    std::copy(kMbiText.begin(), kMbiText.end(), fru.begin() + 1030);
    return adapter_host(0x2261, {kPort}, json::object(),
                        {{"sub_vendor_id", 0x1E6B}, {"sub_system_id", 0x0175}, {"fru", famhost::hex_of(fru)}});
}

TEST(FcI2c, UuidAndMbiOfTheBladeAdapter) {
    on_started_host(blade_host(), [] {
        char* text = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(MORIX_GetUUIDFromI2CVPD(device(kPort), &text, &size), MORIX_SUCCESS);
        // The reported size is 128 while the text has 32 digits, two for each of the 16 bytes, so
        // the size is not the text's length.
        EXPECT_EQ(size, 128u);
        EXPECT_STREQ(text, "0A1B2C3D4E5F60718293A4B5C6D7E8F9");
        MORIX_FreeMem(text);
        ASSERT_EQ(MORIX_GetMBIVersionString(device(kPort), &text, &size), MORIX_SUCCESS);
        EXPECT_EQ(size, 36u);
        // The stored text has no zero byte of its own, so the API has to add one for this to read
        // as a string.
        EXPECT_EQ(std::string(text), kMbiText) << "36 bytes and the text's end";
        MORIX_FreeMem(text);
        EXPECT_EQ(MORIX_GetMBIVersionString(device(kPort), nullptr, &size), MORIX_STATUS_INVALID_ARGUMENT);
        // A failed read still hands the text over.
        bksim::inject_status(kPort, 29, 6);
        EXPECT_NE(MORIX_GetUUIDFromI2CVPD(device(kPort), &text, &size), MORIX_SUCCESS);
        // The text exists and is empty after a failed read, and it belongs to the caller as after
        // a success.
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
        MORIX_FreeMem(text);
    });
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        // A meaningless pointer that the refused call must replace with null, so that a caller
        // freeing it does no harm.
        char* text = reinterpret_cast<char*>(1);
        std::uint32_t size = 5;
        EXPECT_EQ(MORIX_GetUUIDFromI2CVPD(device(kPort), &text, &size), MORIX_FUNCTION_NOT_APPLICABLE);
        EXPECT_EQ(text, nullptr) << "nothing allocated";
        EXPECT_EQ(MORIX_GetMBIVersionString(device(kPort), &text, &size), MORIX_FUNCTION_NOT_APPLICABLE);
        EXPECT_EQ(text, nullptr);
    });
}

constexpr std::uint16_t kEdcAddress = 0xA0;

// A port with the EDC chip (sub-system 0x0176), versions A 1.2 and B 3.4.
json edc_host() {
    // The two versions differ in each digit pair, so chip sides A and B cannot be confused.
    return adapter_host(0x2261, {kPort}, {{"edc", {{"version_a", {1, 2}}, {"version_b", {3, 4}}}}},
                        {{"sub_vendor_id", 0x1E6B}, {"sub_system_id", 0x0176}});
}

// Copies of both texts with their sizes, so that the tests need not free anything.
struct EdcVersions {
    MorixStatus status;
    std::string a, b;
    std::uint32_t size_a, size_b;
};
EdcVersions edc_versions(MORIX_SDMDevice* copy) {
    char* a = nullptr;
    char* b = nullptr;
    EdcVersions v{};
    // Bit 16 is set on top of the address and has to be ignored; the call is otherwise the same as
    // with 0xA0.
    v.status = MORIX_GetEDCChipsetVersion(copy, 0x10000 | kEdcAddress, &a, &v.size_a, &b, &v.size_b);
    // A null pointer becomes "(null)", which keeps it apart from an empty text in the comparisons.
    v.a = a != nullptr ? a : "(null)";
    v.b = b != nullptr ? b : "(null)";
    MORIX_FreeMem(a);
    MORIX_FreeMem(b);
    return v;
}

TEST(FcEdc, VersionsStatusAndSettings) {
    on_started_host(edc_host(), [] {
        EdcVersions v = edc_versions(device(kPort));
        EXPECT_EQ(v.status, MORIX_SUCCESS);
        EXPECT_EQ(v.a, "01.02");
        EXPECT_EQ(v.b, "03.04");
        EXPECT_EQ(v.size_a, 64u);
        // Breaks one driver read; version A is then left empty, and B is made from a read buffer
        // that holds zeroes.
        bksim::inject_status(kPort, 29, 6);
        v = edc_versions(device(kPort));
        EXPECT_EQ(v.status, 439u);
        EXPECT_EQ(v.a, "") << "not read";
        EXPECT_EQ(v.b, "00.00") << "the zeroed read buffer";

        std::uint8_t* status = nullptr;
        std::uint32_t size = 0;
        // The first byte is the state: 2 means still busy and 0 done. The API polls again after
        // the first set and returns the second, whose next byte is 5.
        g_edc_status_script = {{2, 0, 0}, {0, 5, 0}};
        // Taken so that the wait between the polls can be measured exactly on the simulated clock.
        const std::int64_t before = brenik::timeseam::steady_ns();
        EXPECT_EQ(apitest::clocked([&] {
                      return MORIX_GetAdapterEDCChipsetStatus(device(kPort), kEdcAddress, &status, &size);
                  }),
                  MORIX_SUCCESS);
        EXPECT_EQ(brenik::timeseam::steady_ns() - before, 100'000'000) << "one 100 ms wait";
        // The buffer is much longer than the three scripted bytes, so only its beginning is
        // compared.
        EXPECT_EQ(size, 68u);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status[1], 5);
        MORIX_FreeMem(status);
        // Busy once, then state 1, which is a failure and not a reason to poll further.
        g_edc_status_script = {{2, 0, 0}, {1, 0, 0}};
        EXPECT_EQ(apitest::clocked([&] {
                      return MORIX_GetAdapterEDCChipsetStatus(device(kPort), kEdcAddress, &status, &size);
                  }),
                  435u);
        // Released after the failure as well, as the buffer is handed over on that path too.
        MORIX_FreeMem(status);
        // The failing run used both sets; clearing makes sure that no later status read is
        // answered from here.
        g_edc_status_script.clear();

        MORIX_SDMDevice none = unknown_device();
        EXPECT_EQ(edc_versions(&none).status, MORIX_STATUS_NO_DEVICE_RECORD);
        EXPECT_EQ(MORIX_GetAdapterEDCChipsetStatus(&none, kEdcAddress, &status, &size), MORIX_STATUS_NO_DEVICE_RECORD);
        EXPECT_NE(status, nullptr) << "handed over before the checks";
        // The refused call has allocated as well, so this free is needed even though no device was
        // found.
        MORIX_FreeMem(status);
        std::uint8_t setting = 0;
        EXPECT_EQ(MORIX_GetAdapterEDCSettings(&none, &setting), MORIX_STATUS_NO_DEVICE_RECORD);
        // The temperature reading is tried on an unknown port first and then on the real one, with
        // the same record.
        AdapterTemperatureRecord temperature{};
        EXPECT_EQ(MORIX_GetAdapterAsicBoardTemperature(&none, &temperature), MORIX_STATUS_NO_DEVICE_RECORD);
        EXPECT_EQ(apitest::clocked([&] { return MORIX_GetAdapterAsicBoardTemperature(device(kPort), &temperature); }),
                  MORIX_SUCCESS);
    });
    on_started_host(adapter_host(0x2261, {kPort}), [] {
        // A device with no EDC chip has its own code, 434, apart from the 439 of a chip whose read
        // failed.
        EXPECT_EQ(edc_versions(device(kPort)).status, 434u) << "no EDC chip";
    });
}

}  // namespace
