// The factory region commands over the simulated host: a region saved to a
// file per adapter (named after the adapter, whatever its serial number
// holds), a binary file loaded over a region's start, regions erased to
// 0xFF by code or by the Wenna family's fixed regions, on one port or on
// every adapter; the statuses of a region the layout lacks, of a file that
// does not fit and of a buffer that cannot be had; what one process writes
// a later one reads back.
#include "morix/factoryupdate.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/regionaccess.h"

#include "failing_allocator.h"
#include "flash_family_hosts.h"
#include "flash_versions_host.h"
#include "sd_region_doubles.h"
#include "temp_file.h"

#include "bksdm/sd_nvram.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// The region layer's size query as every caller in this program sees it
// (the engine's calls reach it through the linker, --wrap): the library's
// answer, after which, when a test asks, the next allocation of the region's
// size fails (the command's region buffer; the query's own test read has
// been made by then).
namespace {
std::atomic<bool> g_fail_region_buffer{false};
}  // namespace

extern "C" uint32_t __real_GetOptionROMRegionSize(const SDMDevice* device, uint32_t region, uint32_t* size);

extern "C" uint32_t __wrap_GetOptionROMRegionSize(const SDMDevice* device, uint32_t region, uint32_t* size) {
    const uint32_t status = __real_GetOptionROMRegionSize(device, region, size);
    if (g_fail_region_buffer.exchange(false) && size != nullptr) failalloc::fail_size = *size;
    return status;
}

namespace {

using bktest::json;
using famhost::Place;
using flashfix::Bytes;

// ---- the host -------------------------------------------------------------------------------

// Two two-port adapters of the Wenna family (chip types 24 and 21, the
// second with subsystem device ID 0x0002), a chip type 25 adapter, and
// adapters of chip types 17 and 27. The tool lists the ports by serial
// number, so the serial numbers keep them in host number order.
constexpr std::uint32_t kRa[] = {1, 2};  // 0x2031
constexpr std::uint32_t kRb[] = {3, 4};  // 0x8031
constexpr std::uint32_t kRc = 5;         // 0x2261
constexpr std::uint32_t kRd = 6;         // 0x8021
constexpr std::uint32_t kRe = 7;         // 0x2281
constexpr std::uint32_t kVirtual = 20;   // a virtual port on RA's first port

// The fixed regions, a 64 KiB CRBInit first, in the free part of the
// flash; the chip type 25 adapter holds a CRBInit region too.
constexpr Place kCrbInit{0x70, 0x300000, 0x10000};
constexpr Place kNicBoot{0x2E, 0x310000, 0x20000};
constexpr Place kIscsiBoot{0x4F, 0x330000, 0x10000};
constexpr Place kFcoeBoot{0xA2, 0x340000, 0x40000};
constexpr Place kRcCrbInit{0x70, 0x700000, 0x10000};
// The QoS region every table group lists.
constexpr Place kQos{0x87, 0x0C0000, 0x8000};

Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + 7 * i + (i >> 9));
    return b;
}

// What a region of an adapter holds before a command, by serial and code.
Bytes planted(const std::string& serial, const Place& p) {
    return pattern(p.size, static_cast<std::uint8_t>(serial.back() * 3 + p.code));
}

json regions_of(const std::string& serial, std::initializer_list<Place> places) {
    json regions = json::array();
    for (const Place& p : places) regions.push_back(famhost::added_region(p, planted(serial, p)));
    return regions;
}

json adapter(const std::string& serial, int device_id, const std::vector<std::uint32_t>& hosts, json regions,
             std::uint16_t subsystem = 0x0001) {
    json functions = json::array();
    int fn = 0;
    for (const std::uint32_t h : hosts)
        functions.push_back(
            bktest::function(0x40 + static_cast<int>(hosts.front()), 0, fn++, json::array({bktest::phys_port(h)})));
    return bktest::adapter(serial, device_id, std::move(functions),
                           {{"flash", {{"regions", std::move(regions)}}}, {"sub_system_id", subsystem}});
}

json wenna_pair() {
    json ra = adapter("RA", 0x2031, {kRa[0], kRa[1]}, regions_of("RA", {kCrbInit, kNicBoot, kIscsiBoot, kFcoeBoot}));
    ra["functions"][0]["ports"].push_back(bktest::virt_port(kVirtual, 1));
    return json::array({ra, adapter("RB", 0x8031, {kRb[0], kRb[1]},
                                    regions_of("RB", {kCrbInit, kNicBoot, kIscsiBoot, kFcoeBoot}), 0x0002)});
}

json pair_host() { return bktest::host(wenna_pair()); }

json family_host() {
    json adapters = wenna_pair();
    adapters.push_back(adapter("RC", 0x2261, {kRc}, regions_of("RC", {kRcCrbInit})));
    adapters.push_back(adapter("RD", 0x8021, {kRd}, json::array()));
    adapters.push_back(adapter("RE", 0x2281, {kRe}, json::array()));
    return bktest::host(adapters);
}

SDMDevice* port(std::uint32_t host_no) {
    if (host_no == 0) return nullptr;
    SDMDevice* d = fvtest::port_of(host_no);
    EXPECT_NE(d, nullptr) << host_no;
    return d;
}

std::string hba(std::uint32_t host_no, const std::string& serial) {
    return "HBA " + std::to_string(port(host_no)->DeviceNumber) + " (BK-" + serial + ")";
}

Bytes flash_at(const std::string& serial, const Place& p) { return bksim::flash_read(serial, p.start, p.size); }

// ---- observing a command ------------------------------------------------------------------

struct Outcome {
    std::uint32_t status = 0xFFFFFFFF;
    std::string printed;                 // zefxPrint: results and failures
    std::string progress;                // zefxDiagnosticsPrint
    std::vector<std::uint64_t> writers;  // the port of each region write, in order
};

Outcome* g_capturing = nullptr;

void capture(int sink, const char* text) {
    (sink == ZEFX_SINK_PRINT ? g_capturing->printed : g_capturing->progress) += text;
}

std::uint64_t journal_word(const bksim::JournalEntry& e, std::size_t at) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8 && at + i < e.head.size(); ++i) v |= std::uint64_t{e.head[at + i]} << (8 * i);
    return v;
}

// `call` on the virtual clock: its status, its text by sink and the ports
// its flash writes went through.
Outcome run(const std::function<std::uint32_t()>& call) {
    Outcome o;
    g_capturing = &o;
    zefxSetCaptureHook(capture);
    const std::vector<bksim::JournalEntry> writes =
        bktest::journal_calls(22, [&] { brenik::testing::seconds_with_clock([&] { o.status = call(); }); });
    zefxSetCaptureHook(nullptr);
    g_capturing = nullptr;
    // A region goes to the driver in chunks; the first (offset 0) stands
    // for the write.
    for (const bksim::JournalEntry& e : writes)
        if (journal_word(e, 24) == 0) o.writers.push_back(e.host_no);
    return o;
}

using Writers = std::vector<std::uint64_t>;

// In a fresh process over `host`, the message log open.
void on_host(const json& host, const std::function<void()>& body) {
    fvtest::on_host(host, [&] {
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/var/tmp"), false));
        InitializeLogMessageFile();
        SetCoreEnableDebugMessage(1);
        body();
    });
}

// The message log's text written while `call` ran.
std::string logged(const std::function<void()>& call) {
    const std::string path = brenik::paths::resolve("/var/tmp/morix.log");
    const std::string before = brenik::files::read_file(path).value_or("");
    call();
    return brenik::files::read_file(path).value_or("").substr(before.size());
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// A folder of its own under the test's temporary folder.
std::string fresh_folder(const std::string& name) {
    const std::string dir = ::testing::TempDir() + "factory_" + std::to_string(::getpid()) + "_" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::set<std::string> entries_of(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

Bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- save ---------------------------------------------------------------------------------------

// One file per adapter, from its first port, named after its model and
// serial number, holding the region as the adapter keeps it.
TEST(FactorySave, AllAdaptersOneFileEach) {
    on_host(pair_host(), [] {
        const std::string dir = fresh_folder("save_all");
        const std::string given = dir + "/crb.bin";
        const Outcome o = run([&] { return FABWERKSaveAllAdaptersFlashRegionToFile(kCrbInit.code, given.c_str()); });
        EXPECT_EQ(o.status, 0u);
        EXPECT_EQ(entries_of(dir), (std::set<std::string>{"BK-RA_RA_crb.bin", "BK-RB_RB_crb.bin"}));
        EXPECT_EQ(file_bytes(dir + "/BK-RA_RA_crb.bin"), planted("RA", kCrbInit));
        EXPECT_EQ(file_bytes(dir + "/BK-RB_RB_crb.bin"), planted("RB", kCrbInit));
        EXPECT_EQ(o.progress, "Saving current adapter (BK-RA) flash to '" + dir +
                                  "/BK-RA_RA_crb.bin'..., please wait\n"
                                  "Saving current adapter (BK-RB) flash to '" +
                                  dir + "/BK-RB_RB_crb.bin'..., please wait\n");
        EXPECT_EQ(o.printed, "Command completed successfully.\nCommand completed successfully.\n");
        EXPECT_TRUE(o.writers.empty());

        // The status is the last adapter's: here its layout lacks the region.
        const Outcome missing = run([&] { return FABWERKSaveAllAdaptersFlashRegionToFile(0x55, given.c_str()); });
        EXPECT_EQ(missing.status, REGION_NOT_IN_LAYOUT);
        EXPECT_EQ(missing.printed, "Unable to find valid flash region of " + hba(kRa[0], "RA") +
                                       "!\nUnable to find valid flash region of " + hba(kRb[0], "RB") + "!\n");

        EXPECT_EQ(run([] { return FABWERKSaveAllAdaptersFlashRegionToFile(kCrbInit.code, ""); }).status, 1u);
        const Outcome none = run([] { return FABWERKSaveAllAdaptersFlashRegionToFile(kCrbInit.code, nullptr); });
        EXPECT_EQ(none.status, 1u);
        EXPECT_EQ(none.printed, "Unable to open file '' for reading!\n");
    });
}

// A serial number with a separator and a parent reference: the adapter's
// texts keep only letters, digits, '.', '_' and '-', and the file lands in
// the folder of the given name, relative names in the caller's folder. A
// name longer than 255 characters is refused, not cut.
TEST(FactorySave, AdapterTextCannotChooseThePath) {
    const std::string serial = "S/../x";
    const json host = bktest::host(json::array({adapter(serial, 0x2031, {1}, regions_of(serial, {kCrbInit}))}));
    on_host(host, [&] {
        const std::string dir = fresh_folder("save_name");
        const std::string work = dir + "/work";
        std::filesystem::create_directories(work);
        const std::string expected = "BK-S_.._x_S_.._x_crb.bin";

        const Outcome given =
            run([&] { return FABWERKSaveAllAdaptersFlashRegionToFile(kCrbInit.code, (work + "/crb.bin").c_str()); });
        EXPECT_EQ(given.status, 0u) << given.printed;
        EXPECT_EQ(entries_of(work), std::set<std::string>{expected});
        EXPECT_EQ(file_bytes(work + "/" + expected), planted(serial, kCrbInit));
        std::filesystem::remove(work + "/" + expected);

        ASSERT_EQ(::chdir(work.c_str()), 0);
        const Outcome relative = run([&] { return FABWERKSaveAllAdaptersFlashRegionToFile(kCrbInit.code, "crb.bin"); });
        EXPECT_EQ(relative.status, 0u) << relative.printed;
        EXPECT_EQ(entries_of(work), std::set<std::string>{expected});
        EXPECT_EQ(entries_of(dir), std::set<std::string>{"work"});

        // A name that the adapter's prefix takes to 256 characters.
        const std::string prefix = "BK-S_.._x_S_.._x_";
        const std::string long_name = work + "/" + std::string(256 - prefix.size() - work.size() - 1, 'n');
        ASSERT_EQ(long_name.size() + prefix.size(), 256u);
        const Outcome refused =
            run([&] { return FABWERKSaveAllAdaptersFlashRegionToFile(kCrbInit.code, long_name.c_str()); });
        EXPECT_EQ(refused.status, 1u);
        EXPECT_EQ(refused.printed, "Unable to open file '" + long_name + "' for reading!\n");
        EXPECT_EQ(entries_of(work), std::set<std::string>{expected});
        // One character less fits exactly.
        const std::string fitting = long_name.substr(0, long_name.size() - 1);
        EXPECT_EQ(run([&] { return FABWERKSaveAllAdaptersFlashRegionToFile(kCrbInit.code, fitting.c_str()); }).status,
                  0u);
        const std::string saved = work + "/" + prefix + fitting.substr(work.size() + 1);
        EXPECT_EQ(saved.size(), 255u);
        EXPECT_TRUE(std::filesystem::exists(saved));
    });
}

TEST(FactorySave, OnePort) {
    on_host(pair_host(), [] {
        const std::string dir = fresh_folder("save_one");
        const std::string path = dir + "/nic.bin";
        const Outcome saved =
            run([&] { return FABWERKSaveAdapterFlashRegionToFile(port(kRb[1]), kNicBoot.code, path.c_str()); });
        EXPECT_EQ(saved.status, 0u);
        EXPECT_EQ(file_bytes(path), planted("RB", kNicBoot));
        EXPECT_EQ(saved.progress, "Saving current adapter (BK-RB) flash to '" + path + "'..., please wait\n");

        struct Case {
            const char* name;
            std::uint32_t host;
            std::uint32_t region;
            std::string file;
            std::uint32_t status;
            std::string printed;
        };
        const Case cases[] = {
            {"no device", 0, kNicBoot.code, path, 8, "No compatible HBA(s) found in current system !\n"},
            {"no file name", kRa[0], kNicBoot.code, "", 1, "Unable to open file '' for reading!\n"},
            {"virtual port", kVirtual, kNicBoot.code, path, 286,
             "Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:14)!\n"},
            {"region not listed", kRa[0], 0x55, path, REGION_NOT_IN_LAYOUT,
             "Unable to find valid flash region of " + hba(kRa[0], "RA") + "!\n"},
            {"file not writable", kRa[0], kNicBoot.code, dir + "/absent/nic.bin", 1, "Unable to complete request!\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome o =
                run([&] { return FABWERKSaveAdapterFlashRegionToFile(port(c.host), c.region, c.file.c_str()); });
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.printed, c.printed);
        }
        // A layout without regions answers the size query with 0 and no
        // size: the save fails with 38, not the query's 0, which would read
        // as success.
        sdregion::empty_layout() = true;
        const Outcome empty =
            run([&] { return FABWERKSaveAdapterFlashRegionToFile(port(kRa[0]), kNicBoot.code, path.c_str()); });
        // The load reads its file first, then finds no region: nothing written.
        const Outcome empty_load =
            run([&] { return FABWERKUpdateAdapterFlashRegionFromBinFile(port(kRa[0]), kNicBoot.code, path.c_str()); });
        sdregion::empty_layout() = false;
        for (const Outcome* o : {&empty, &empty_load}) {
            EXPECT_EQ(o->status, 38u);
            EXPECT_EQ(o->printed, "Unable to find valid flash region of " + hba(kRa[0], "RA") + "!\n");
            EXPECT_TRUE(o->progress.empty());
            EXPECT_TRUE(o->writers.empty());
        }
    });
}

// ---- load ---------------------------------------------------------------------------------------

// A 4 KiB file over a 64 KiB region: the file, then the region's other
// 60 KiB as they were; read back by a later process.
TEST(FactoryLoad, FileOverTheRegionsStart) {
    const json host = pair_host();
    const Bytes file = pattern(0x1000, 0xC3);
    const futmp::TempFile image(file, "crb");
    on_host(host, [&] {
        const Outcome o =
            run([&] { return FABWERKUpdateAdapterFlashRegionFromBinFile(port(kRa[0]), kCrbInit.code, image.path()); });
        EXPECT_EQ(o.status, 0u);
        EXPECT_EQ(o.printed, "Success.\n");
        EXPECT_EQ(o.progress,
                  std::string("Updating adapter (BK-RA) flash from file '") + image.path() + "'..., please wait\n");
        EXPECT_EQ(o.writers, Writers{kRa[0]});
        // Written with the options word at 0: the adapter may reset.
        const std::vector<SD_UINT16> words = sdregion::ex2().reset_words();
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words.front(), 0);
    });
    fvtest::in_later_process(host, [&] {
        Bytes expected = planted("RA", kCrbInit);
        std::copy(file.begin(), file.end(), expected.begin());
        EXPECT_EQ(flash_at("RA", kCrbInit), expected);
        EXPECT_EQ(flash_at("RB", kCrbInit), planted("RB", kCrbInit));
    });
}

TEST(FactoryLoad, WriterAnswers) {
    on_host(pair_host(), [] {
        const Bytes file = pattern(0x800, 0x3C);
        const futmp::TempFile image(file, "crb");
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        const Outcome unactivated =
            run([&] { return FABWERKUpdateAdapterFlashRegionFromBinFile(port(kRb[0]), kCrbInit.code, image.path()); });
        EXPECT_EQ(unactivated.status, 201u);
        EXPECT_EQ(unactivated.printed, "Success (Reboot required).\n");
        EXPECT_EQ(flash_at("RB", kCrbInit).front(), file.front());

        constexpr SDStatusCode kRefused = 0x20000064;
        sdregion::ex2().script({kRefused});
        const Outcome refused =
            run([&] { return FABWERKUpdateAdapterFlashRegionFromBinFile(port(kRa[0]), kCrbInit.code, image.path()); });
        EXPECT_EQ(refused.status, kRefused);
        EXPECT_EQ(refused.printed, "Unable to update region 0x70!\n");
        EXPECT_EQ(flash_at("RA", kCrbInit), planted("RA", kCrbInit));
        sdregion::ex2().clear();
    });
}

// Refusals before any write: the port, the file, the region, the fit.
TEST(FactoryLoad, RefusedBeforeAnyWrite) {
    on_host(pair_host(), [] {
        const futmp::TempFile fits(pattern(0x100, 1), "fits");
        const futmp::TempFile region_size(pattern(kIscsiBoot.size, 2), "exact");
        const futmp::TempFile too_large(pattern(kIscsiBoot.size + 1, 3), "large");
        const std::string missing = ::testing::TempDir() + "factory_missing.bin";
        const std::string folder = fresh_folder("load_folder");
        struct Case {
            const char* name;
            std::uint32_t host;
            std::uint32_t region;
            std::string file;
            std::uint32_t status;
            std::string printed;
        };
        const std::string large = too_large.path();
        const Case cases[] = {
            {"no device", 0, kIscsiBoot.code, fits.path(), 8, "No compatible HBA(s) found in current system !\n"},
            {"no file name", kRa[0], kIscsiBoot.code, "", 1, "Unable to open file '' for reading!\n"},
            {"virtual port", kVirtual, kIscsiBoot.code, fits.path(), 286,
             "Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:14)!\n"},
            {"missing file", kRa[0], kIscsiBoot.code, missing, 1,
             "Unable to open file '" + missing + "' for reading!\n"},
            {"a folder", kRa[0], kIscsiBoot.code, folder, 13,
             "Selected file (" + folder + ") appears to be corrupted!\n"},
            {"region not listed", kRa[0], 0x55, fits.path(), REGION_NOT_IN_LAYOUT,
             "Unable to find valid flash region of " + hba(kRa[0], "RA") + "!\n"},
            {"one byte larger than the region", kRa[0], kIscsiBoot.code, large, 32,
             large + " is not an acceptable flash FW file for this HBA " + std::to_string(port(kRa[0])->DeviceNumber) +
                 " (BK-RA), wrong size and wrong file for this specific adapter!\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome o =
                run([&] { return FABWERKUpdateAdapterFlashRegionFromBinFile(port(c.host), c.region, c.file.c_str()); });
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.printed, c.printed);
            EXPECT_TRUE(o.progress.empty());
            EXPECT_TRUE(o.writers.empty());
        }
        EXPECT_EQ(flash_at("RA", kIscsiBoot), planted("RA", kIscsiBoot));
        // A file of the region's size fits.
        const Outcome exact = run([&] {
            return FABWERKUpdateAdapterFlashRegionFromBinFile(port(kRa[0]), kIscsiBoot.code, region_size.path());
        });
        EXPECT_EQ(exact.status, 0u);
        EXPECT_EQ(flash_at("RA", kIscsiBoot), pattern(kIscsiBoot.size, 2));
    });
}

// Once per adapter, through its first port, for the chip types the
// selector names.
TEST(FactoryLoad, AllAdaptersBySelector) {
    struct Case {
        std::uint32_t selector;
        std::uint32_t status;
        Writers writers;
    };
    const Case cases[] = {
        {2, 0, {kRd}}, {3, 0, {kRa[0], kRb[0]}}, {7, 0, {kRc}}, {9, 0, {kRe}}, {5, 8, {}}, {6, 8, {}},
    };
    on_host(family_host(), [&] {
        const futmp::TempFile image(pattern(0x200, 0x99), "qos");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.selector);
            const Outcome o = run(
                [&] { return FABWERKUpdateAllAdaptersFlashRegionFromBinFile(kQos.code, image.path(), c.selector); });
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.writers, c.writers);
        }
        // The last adapter's status.
        sdregion::ex2().script({0, SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(
            run([&] { return FABWERKUpdateAllAdaptersFlashRegionFromBinFile(kQos.code, image.path(), 3); }).status,
            201u);
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED, 0});
        EXPECT_EQ(
            run([&] { return FABWERKUpdateAllAdaptersFlashRegionFromBinFile(kQos.code, image.path(), 3); }).status, 0u);
        sdregion::ex2().clear();
        EXPECT_EQ(run([&] { return FABWERKUpdateAllAdaptersFlashRegionFromBinFile(kQos.code, nullptr, 3); }).status,
                  1u);
    });
}

// A region buffer that cannot be allocated ends the save and the load with
// 115 and writes nothing; so does the load's file buffer.
TEST(FactoryRegionMemory, BuffersThatCannotBeAllocated) {
    if (!FAILING_ALLOCATOR) GTEST_SKIP() << "the address sanitizer keeps its own allocator";
    on_host(pair_host(), [] {
        const std::string dir = fresh_folder("memory");
        const std::string path = dir + "/crb.bin";
        const futmp::TempFile image(pattern(0x1234, 0x42), "crb");

        g_fail_region_buffer = true;
        const Outcome save =
            run([&] { return FABWERKSaveAdapterFlashRegionToFile(port(kRa[0]), kCrbInit.code, path.c_str()); });
        EXPECT_EQ(save.status, 115u);
        EXPECT_EQ(save.printed, "Unable to allocate memory!\n");
        EXPECT_TRUE(entries_of(dir).empty());

        g_fail_region_buffer = true;
        const Outcome load =
            run([&] { return FABWERKUpdateAdapterFlashRegionFromBinFile(port(kRa[0]), kCrbInit.code, image.path()); });
        EXPECT_EQ(load.status, 115u);
        EXPECT_EQ(load.printed, "Unable to allocate memory!\n");
        EXPECT_TRUE(load.writers.empty());

        failalloc::fail_size = 0x1234;
        const Outcome file =
            run([&] { return FABWERKUpdateAdapterFlashRegionFromBinFile(port(kRa[0]), kCrbInit.code, image.path()); });
        failalloc::fail_size = 0;
        EXPECT_EQ(file.status, 115u);
        EXPECT_EQ(file.printed, "Unable to allocate memory!\n");
        EXPECT_TRUE(file.writers.empty());
        EXPECT_EQ(flash_at("RA", kCrbInit), planted("RA", kCrbInit));

        // The erase's buffer: 115 too.
        g_fail_region_buffer = true;
        const Outcome erase = run([&] { return FABWERKEraseAdapterFlashRegion(port(kRa[0]), kCrbInit.code, 0); });
        EXPECT_EQ(erase.status, 115u);
        EXPECT_TRUE(erase.writers.empty());
    });
}

// ---- erase ------------------------------------------------------------------------------------------

TEST(FactoryErase, RegionToErasedFlash) {
    const json host = pair_host();
    on_host(host, [&] {
        const Outcome o = run([] { return FABWERKFlashRegionEraseHBAPort(port(kRb[1]), kNicBoot.code); });
        EXPECT_EQ(o.status, 0u);
        EXPECT_EQ(o.progress, "Erasing region 0x2e of " + hba(kRb[1], "RB") + "...\n");
        EXPECT_EQ(o.printed, "Success\n");
        EXPECT_EQ(o.writers, Writers{kRb[1]});
    });
    fvtest::in_later_process(host, [] {
        EXPECT_EQ(flash_at("RB", kNicBoot), Bytes(kNicBoot.size, 0xFF));
        EXPECT_EQ(flash_at("RA", kNicBoot), planted("RA", kNicBoot));
        EXPECT_EQ(flash_at("RB", kCrbInit), planted("RB", kCrbInit));
    });
}

TEST(FactoryErase, StatusesOfOnePort) {
    on_host(pair_host(), [] {
        struct Case {
            const char* name;
            std::uint32_t host;
            std::uint32_t region;
            std::vector<SDStatusCode> script;
            std::uint32_t erase;  // FABWERKEraseAdapterFlashRegion
            std::uint32_t port;   // FABWERKFlashRegionEraseHBAPort
            std::string printed;  // by the latter
        };
        const std::string npiv = "Option is unsupported with NPIV port (21:00:00:1e:6b:00:00:14)\n";
        const Case cases[] = {
            {"erased", kRa[0], kIscsiBoot.code, {}, 0, 0, "Success\n"},
            {"written without a reset", kRa[0], kIscsiBoot.code, {SD_ERR_NOT_ACTIVATED}, 201, 201, "Success\n"},
            {"the write refused", kRa[0], kIscsiBoot.code, {0x20000064}, 220, 220, "Failed\n"},
            {"region not listed", kRa[0], 0x55, {}, 38, 220, "Failed\n"},
            {"virtual port", kVirtual, kIscsiBoot.code, {}, 286, 8, npiv},
            {"no device", 0, kIscsiBoot.code, {}, 8, 8, "Adapter not found!\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (const SDStatusCode s : c.script) sdregion::ex2().script({s});
            EXPECT_EQ(run([&] { return FABWERKEraseAdapterFlashRegion(port(c.host), c.region, 0xDEAD); }).status,
                      c.erase);
            for (const SDStatusCode s : c.script) sdregion::ex2().script({s});
            const Outcome o = run([&] { return FABWERKFlashRegionEraseHBAPort(port(c.host), c.region); });
            EXPECT_EQ(o.status, c.port);
            EXPECT_EQ(o.printed, c.printed);
            sdregion::ex2().clear();
        }
    });
}

// Every port the filter takes, each port of an adapter on its own; a 201
// counts as erased.
TEST(FactoryErase, AllPortsWithTheFilter) {
    on_host(pair_host(), [] {
        const Outcome all = run([] { return FABWERKEraseFlashRegionAllHBAs(kIscsiBoot.code, 0xFFFF); });
        EXPECT_EQ(all.status, 0u);
        EXPECT_EQ(all.writers, (Writers{kRa[0], kRa[1], kRb[0], kRb[1]}));
        EXPECT_EQ(count_of(all.printed, "Success\n"), 4u);

        std::string log;
        Outcome filtered;
        log = logged([&] { filtered = run([] { return FABWERKEraseFlashRegionAllHBAs(kIscsiBoot.code, 0x0002); }); });
        EXPECT_EQ(filtered.status, 0u);
        EXPECT_EQ(filtered.writers, (Writers{kRb[0], kRb[1]}));
        EXPECT_EQ(count_of(log, "FABWERKEraseFlashRegionAllHBAs: Skipping HBA 0x1E6B 0x   2"), 2u) << log;

        sdregion::ex2().script({0, SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(run([] { return FABWERKEraseFlashRegionAllHBAs(kIscsiBoot.code, 0x0002); }).status, 201u);
        sdregion::ex2().clear();
        // The first port's write fails in the driver: the others are still
        // erased.
        bksim::inject_region_status("RA", static_cast<std::uint16_t>(kIscsiBoot.code), 22, 6, 1);
        const Outcome failed = run([] { return FABWERKEraseFlashRegionAllHBAs(kIscsiBoot.code, 0xFFFF); });
        bksim::clear_injections();
        EXPECT_EQ(failed.status, 218u);
        EXPECT_EQ(failed.writers, (Writers{kRa[0], kRa[1], kRb[0], kRb[1]}));
        EXPECT_EQ(failed.printed, "Failed\nSuccess\nSuccess\nSuccess\n");
        EXPECT_EQ(run([] { return FABWERKEraseFlashRegionAllHBAs(kIscsiBoot.code, 0x0077); }).status, 8u);
    });
}

// The Wenna family's fixed regions: selector 3 on chip types 21 and 24
// only; any other port gives the command's own status untouched.
TEST(FactoryErase, FixedRegionsBySelectorAndChipType) {
    using PortCommand = std::uint32_t (*)(SDMDevice*, std::uint32_t, std::uint32_t);
    using AllCommand = std::uint32_t (*)(std::uint32_t, std::uint32_t);
    struct Command {
        const char* subject;
        PortCommand port;
        AllCommand all;
        Place place;
        std::uint32_t status;
    };
    const Command commands[] = {
        {"CRBInit", FABWERKEraseCRBInitHBAPort, FABWERKEraseCRBInitAllHBAs, kCrbInit, 216},
        {"NIC boot code", FABWERKEraseNicBootCodeHBAPort, FABWERKEraseNicBootCodeAllHBAs, kNicBoot, 217},
        {"iSCSI boot code", FABWERKEraseISCSIBootCodeHBAPort, FABWERKEraseISCSIBootCodeAllHBAs, kIscsiBoot, 218},
        {"FCoE boot code", FABWERKEraseFCoEBootCodeHBAPort, FABWERKEraseFCoEBootCodeAllHBAs, kFcoeBoot, 219},
    };
    struct Row {
        const char* name;
        std::uint32_t selector;
        std::uint32_t host;
        bool taken;
    };
    const Row rows[] = {
        {"chip type 24", 3, kRa[1], true}, {"chip type 21", 3, kRb[0], true},
        {"selector 2", 2, kRa[0], false},  {"selector 7 on chip type 25", 7, kRc, false},
        {"chip type 25", 3, kRc, false},   {"virtual port", 3, kVirtual, false},
        {"no device", 3, 0, false},
    };
    const json host = family_host();
    on_host(host, [&] {
        for (const Command& c : commands) {
            for (const Row& r : rows) {
                SCOPED_TRACE(::testing::Message() << c.subject << ": " << r.name);
                // The filter does not apply to one port.
                const Outcome o = run([&] { return c.port(port(r.host), r.selector, 0x0077); });
                EXPECT_EQ(o.status, r.taken ? 0u : c.status);
                EXPECT_EQ(o.writers, r.taken ? Writers{r.host} : Writers{});
                if (r.taken) {
                    EXPECT_EQ(o.progress, "Erasing " + std::string(c.subject) + " of " +
                                              hba(r.host, r.host == kRa[1] ? "RA" : "RB") + "\n");
                    EXPECT_EQ(o.printed, "Success\n");
                } else {
                    EXPECT_EQ(o.printed, r.host == 0 ? "Adapter not found!\n" : "");
                }
            }
        }
        EXPECT_EQ(flash_at("RC", kRcCrbInit), planted("RC", kRcCrbInit));
    });
    fvtest::in_later_process(host, [&] {
        for (const Command& c : commands) {
            EXPECT_EQ(flash_at("RA", c.place), Bytes(c.place.size, 0xFF)) << c.subject;
            EXPECT_EQ(flash_at("RB", c.place), Bytes(c.place.size, 0xFF)) << c.subject;
        }
    });
}

TEST(FactoryErase, FixedRegionsOverAllAdapters) {
    on_host(family_host(), [] {
        // Both ports of each two-port adapter: the region twice.
        const Outcome all = run([] { return FABWERKEraseCRBInitAllHBAs(3, 0xFFFF); });
        EXPECT_EQ(all.status, 0u);
        EXPECT_EQ(all.writers, (Writers{kRa[0], kRa[1], kRb[0], kRb[1]}));
        EXPECT_EQ(flash_at("RC", kRcCrbInit), planted("RC", kRcCrbInit));

        std::string log;
        Outcome filtered;
        log = logged([&] { filtered = run([] { return FABWERKEraseFCoEBootCodeAllHBAs(3, 0x0002); }); });
        EXPECT_EQ(filtered.status, 0u);
        EXPECT_EQ(filtered.writers, (Writers{kRb[0], kRb[1]}));
        EXPECT_EQ(count_of(log, "FABWERKEraseFCoEBootCodeAllHBAs: Skipping HBA 0x1E6B 0x   2"), 2u) << log;

        // Three writes answered 0 (scripted, so not written), the last one
        // written without a reset.
        sdregion::ex2().script({0, 0, 0, SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(run([] { return FABWERKEraseNicBootCodeAllHBAs(3, 0xFFFF); }).status, 201u);
        sdregion::ex2().script({0x20000064});
        const Outcome failed = run([] { return FABWERKEraseISCSIBootCodeAllHBAs(3, 0xFFFF); });
        EXPECT_EQ(failed.status, 218u);
        EXPECT_EQ(failed.writers, (Writers{kRa[1], kRb[0], kRb[1]}));
        EXPECT_EQ(count_of(failed.printed, "Unable to complete request!\n"), 1u);
        sdregion::ex2().clear();

        EXPECT_EQ(run([] { return FABWERKEraseCRBInitAllHBAs(2, 0xFFFF); }).status, 8u);
        EXPECT_EQ(run([] { return FABWERKEraseCRBInitAllHBAs(3, 0x0077); }).status, 8u);
    });
}

TEST(FactoryRegionCommands, EmptyDeviceList) {
    brenik::testing::expect_in_child([] {
        vhtest::load_view_host(bktest::host(json::array()));
        const std::string kNone = "No compatible HBA(s) found in current system !\n";
        const std::function<std::uint32_t()> commands[] = {
            [] { return FABWERKSaveAllAdaptersFlashRegionToFile(0x70, "crb.bin"); },
            [] { return FABWERKUpdateAllAdaptersFlashRegionFromBinFile(0x70, "crb.bin", 3); },
            [] { return FABWERKEraseFlashRegionAllHBAs(0x70, 0xFFFF); },
            [] { return FABWERKEraseCRBInitAllHBAs(3, 0xFFFF); },
            [] { return FABWERKEraseNicBootCodeAllHBAs(3, 0xFFFF); },
            [] { return FABWERKEraseISCSIBootCodeAllHBAs(3, 0xFFFF); },
            [] { return FABWERKEraseFCoEBootCodeAllHBAs(3, 0xFFFF); },
        };
        for (const auto& command : commands) {
            const Outcome o = run(command);
            EXPECT_EQ(o.status, 8u);
            EXPECT_EQ(o.printed, kNone);
        }
    });
}

}  // namespace
