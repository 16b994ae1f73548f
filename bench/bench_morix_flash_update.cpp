// What a whole flash update costs through libmorix against its floor. The
// row: a 1 MiB multiboot image written to the family-1 adapter (FG-E) by
// OptionROMRegionUpdate (file read, layout, current region read, image walk
// and patch, three region writes); its floor: the same three region writes
// of the same bytes through SDUpdateOptionRomEx, nothing read or checked
// first. Counters: MB/s of image, the ratio to the floor, flash bytes read
// per byte written (callback 21 and 22 chunks of one update), and the peak
// buffer the update holds per image byte. Release build, virtual clock; run
// through cmake/ctest-launcher or as root (private IPC namespace).
//
// The Pelko rows: a full Pelko image (every region the updates write, each
// component close to its region's size) on the 8 MiB FG-Q adapter. Per
// region of the offline update's plan: the write through SDUpdateOptionRomEx
// (the floor above; it takes only the boot code and the RISC firmware of
// these regions, and reads each before writing it), through
// SDUpdateOptionRomEx2 and through the region writer AppUpdateOptionRomEx3,
// each with its MB/s of region bytes, flash bytes read per byte written, the
// ratio to the floor where the floor takes the region, and for the region
// writer its ratio to SDUpdateOptionRomEx2, the write it retries. Then the
// whole offline update (PelkoFlashUpdate) and the whole online update
// (PelkoOnlineFlashUpdate, session and activation included) against the
// floor of the whole plan: its writes through SDUpdateOptionRomEx2, nothing
// read or checked first. Their counters: MB/s of image, the ratio, flash
// bytes read per byte written, the peak heap per image byte (the counting
// operator new below) and the virtual seconds one update sleeps (the shared
// clock's advance over it: the waits between writes, the activation's).
//
// The Vint row: a full Vint image (every component near its region's size)
// on the FG-D adapter, whose running set holds the image's reboot-needing
// components and whose firmware reports the image's attribute word, so that
// each online update (VintOnlineFlashUpdate: session, the copies of the set
// not running, memo block, both record switches, activation) ends activated
// and the next one writes the other set. Its floor: the region writes of its
// build through SDUpdateOptionRomEx2, nothing read or checked first; the
// counters as the whole Pelko updates'.
//
// The Wenna row: a whole Wenna image (the ten image regions, each component
// near its region's size) written by CNAWennaOptionROMRegionUpdate to the
// 4 MiB converged 0x8031 adapter (read, build, the ten region writes five
// virtual seconds apart, the memo block and the three VPD steps), against
// the floor of its build's region writes through SDUpdateOptionRomEx2; the
// counters as the whole Pelko updates'.
//
// The API's row: the same Vint image written to the same FG-D adapter by
// the unified API (MORIX_doOptionROMUpdate, resets allowed) after the
// library has started over the host, set against the Vint row: its time
// and ratio to that row, the driver callbacks of one update and how many
// more than the engine's own update makes, the flash bytes it reads beyond
// the engine's, and apart the two steps the API adds after the flash: the
// version refresh (the adapter's option-ROM version texts read into a
// scratch entry) and the three payload lookups (no payload folder is
// installed), each with its time and callbacks. It runs last: the start
// rebuilds the device list the engine rows hold records of. The start
// binds a fresh copy of the SNIA registry over /etc/hba.conf: run the
// program through cmake/ctest-launcher.
#include "morix/discovery.h"
#include "morix/imagestatus.h"
#include "k4xoptionrom_internal.h"
#include "morix/multibootupdate.h"
#include "onlinesession_internal.h"
#include "optionromfile_internal.h"
#include "morix/optionromimages.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/wennaupdate.h"

#include "../morix/flash/update/src/multibootupdate_build.h"
#include "../morix/flash/update/src/pelkoplan.h"
#include "../morix/flash/update/src/pelkoupdate_io.h"
#include "../morix/flash/update/src/vintplan.h"
#include "../morix/flash/update/src/wennaplan.h"

#include "fchelper.h"
#include "fchelper_flash.h"
#include "morix/morix_api.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/snia_registry.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"
#include "family11_host.h"
#include "flash_family_hosts.h"
#include "flashfix/bios.h"
#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/families.h"
#include "flashfix/firmware.h"
#include "flashfix/ilt.h"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include "bench_flash_traffic.h"
#include "bench_morix_main.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench_counting_allocator.h"

namespace {

constexpr std::size_t kImageSize = 0x100000;
constexpr char kSerial[] = "MB-BENCH";
constexpr std::uint64_t kReadCallback = 21;
constexpr std::uint64_t kWriteCallback = 22;

flashfix::Bytes whole_image() {
    flashfix::Bytes image(kImageSize, 0xFF);
    const flashfix::Bytes chain = famhost::current_boot_code(famhost::kFamily1Device);
    std::copy(chain.begin(), chain.end(), image.begin());
    const flashfix::Bytes firmware = flashfix::risc_image({});
    std::copy(firmware.begin(), firmware.end(), image.begin() + 0x80000);
    // Every byte filled, so the writes move real data (an erased block is a
    // hole of the simulated flash file).
    for (std::size_t i = 0x40000; i < 0x80000; ++i) image[i] = static_cast<std::uint8_t>(i * 3);
    return image;
}

// ---- the Pelko image and adapter ---------------------------------------------------

constexpr char kPelkoSerial[] = "PK-BENCH";
constexpr std::uint32_t kPelkoHost = 2;
// The attribute word of the image's RISC firmware and of the adapter's
// running firmware, so that the online activation's compare passes.
constexpr std::uint32_t kPelkoAttributes = 0x15;

// `component` followed by counting bytes up to `length`: every byte of a
// write moves real data.
flashfix::Bytes filled_to(flashfix::Bytes component, std::size_t length) {
    for (std::size_t i = component.size(); i < length; ++i) component.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    return component;
}

// The Pelko preset with an extended MPI firmware, the boot code above, RISC
// firmware of the adapter's attributes, and every component near its
// region's size on the FG-Q flash.
flashfix::FamilyPreset bench_pelko_preset() {
    flashfix::FamilyPreset p = flashfix::pelko_full_preset();
    const std::size_t mpi = flashfix::region_index(p, 0xD3);
    const flashfix::Bytes ext_fw = p.components[flashfix::region_index(p, 0xE1)];

    flashfix::FirmwareHeaderSpec risc;
    risc.major = 5;
    risc.minor = 5;
    risc.sub = 1;
    risc.chip_support = FIRMWARE_SUPPORTS_PELKO;
    risc.attributes = kPelkoAttributes;
    const struct {
        std::uint16_t code;
        flashfix::Bytes bytes;
    } components[] = {
        {0x9E, filled_to(p.components[flashfix::region_index(p, 0x9E)], 0xF00)},
        {0x07, flashfix::pelko_boot_code(p.device_id, 0xC3, {0xFF, 0x40, 0xB0})},
        {0xD3, filled_to(p.components[mpi], 0xF000)},
        {0xE1, filled_to(ext_fw, 0xF000)},
        {0xD1, flashfix::version_bytes_component(0xF000, 76, 5, 2, 1, 9)},
        {0xD2, flashfix::version_bytes_component(0xF000, 76, 5, 3, 1, 9)},
        {0x66, filled_to(p.components[flashfix::region_index(p, 0x66)], 0xF000)},
        // Two segments of 512 and 496 KiB.
        {0x01, flashfix::risc_component(risc, 0x20000, 0x1F000)},
    };
    for (const auto& c : components) p.components[flashfix::region_index(p, c.code)] = c.bytes;
    return p;
}

const flashfix::FamilyPreset& pelko_preset() {
    static const flashfix::FamilyPreset p = bench_pelko_preset();
    return p;
}

// The FG-Q adapter, running the image's MPI and Duv firmware and firmware
// attributes, so that an online update ends in an activation.
bktest::json pelko_adapter() {
    famhost::Family13Spec spec;
    spec.serial = kPelkoSerial;
    spec.hosts = {kPelkoHost};
    spec.device_id = famhost::kFamily13PelkoDevice;
    bktest::json a = famhost::family13_adapter(spec);
    a["update_capabilities"] = kPelkoAttributes;
    const flashfix::FamilyPreset& p = pelko_preset();
    bktest::json& regions = a["flash"]["regions"];
    regions.push_back(famhost::contents_of(famhost::kF13Mpi.code, p.components[flashfix::region_index(p, 0xD3)]));
    regions.push_back(famhost::contents_of(famhost::kF13Duv.code, p.components[flashfix::region_index(p, 0xD1)]));
    return a;
}

// ---- the Vint image and adapter -----------------------------------------------------

constexpr char kVintSerial[] = "VT-BENCH";
constexpr std::uint32_t kVintHost = 3;
// The attribute word of the image's RISC firmware and of the adapter's
// running firmware.
constexpr std::uint32_t kVintAttributes = 0x15;
constexpr std::size_t kVintComponentSize = 0xF000;  // of a 64 KiB region

// A payload table over the whole of a `kVintComponentSize` component, its
// checksum over all of it.
flashfix::Bytes vint_payload(std::uint32_t signature, std::array<std::uint8_t, 4> version, std::uint8_t fill,
                             bool names_twice) {
    const flashfix::FamilyPreset base = flashfix::family_preset(flashfix::Family::Vint);
    flashfix::Bytes b = filled_to(flashfix::component(0x40, fill), kVintComponentSize);
    flashfix::put_payload_table(b, 0,
                                {signature, version, static_cast<std::uint32_t>(kVintComponentSize / 4),
                                 base.subsystem_vendor, base.subsystem_device, names_twice, flashfix::Sum::Right});
    return b;
}

// The full Vint preset with RISC firmware of the adapter's attributes, boot
// codes near their 256 KiB regions, and every other component near its
// region's size on the FG-D flash.
flashfix::FamilyPreset bench_vint_preset() {
    flashfix::FamilyPreset p = flashfix::vint_full_preset();

    flashfix::FirmwareHeaderSpec risc;
    risc.major = 6;
    risc.minor = 0;
    risc.sub = 1;
    risc.chip_support = FIRMWARE_SUPPORTS_VINT;
    risc.attributes = kVintAttributes;
    flashfix::VintSignatureSpec signature;
    signature.major = 6;
    signature.minor = 4;
    signature.sub = 1;
    signature.length = 0xF00;
    flashfix::ChainImageSpec bios = flashfix::chain_spec(flashfix::ImageKind::StandardBios, p.device_id, false, 0x0611);
    flashfix::ChainImageSpec fcode = flashfix::chain_spec(flashfix::ImageKind::FCode, p.device_id, false, 0x0612);
    flashfix::ChainImageSpec efi = flashfix::chain_spec(flashfix::ImageKind::Efi, p.device_id, true, 0x0613);
    bios.units = 0xFF;
    fcode.units = 0x40;
    efi.units = 0xB0;
    flashfix::VintFcBoardConfigSpec board;
    board.subsystem_vendor = p.subsystem_vendor;
    board.subsystem_device = p.subsystem_device;
    board.settings = {0x3C, 0x01, {0x0E, 0x0F, 0x10, 0x11}, {0x02, 0x00, 0x02, 0x00}};
    board.size = kVintComponentSize;
    const struct {
        std::uint16_t code;
        flashfix::Bytes bytes;
    } components[] = {
        {0x9E, flashfix::vint_signature_region(signature)},
        {0x07, flashfix::pelko_boot_code(p.device_id, 0xC3, {0xFF, 0x40, 0xB0})},
        {0x11, flashfix::chain({bios, fcode, efi})},
        {0xD2, flashfix::version_bytes_component(kVintComponentSize, 76, 6, 6, 1, 5)},
        {0xD1, flashfix::version_bytes_component(kVintComponentSize, 76, 6, 5, 1, 4)},
        {0xCF, vint_payload(flashfix::kVintDuvBoardConfigSignature, {6, 3, 1, 3}, 0xCF, true)},
        {0x13, vint_payload(flashfix::kVintPreloadSignature, {6, 1, 1, 1}, 0x13, false)},
        {0x101, filled_to(p.components[flashfix::region_index(p, 0x101)], kVintComponentSize)},
        {0xD3, filled_to(p.components[flashfix::region_index(p, 0xD3)], kVintComponentSize)},
        {0x102, flashfix::version_bytes_component(kVintComponentSize, 4, 6, 9, 1, 6)},
        {0x103, filled_to(p.components[flashfix::region_index(p, 0x103)], kVintComponentSize)},
        {0xBA, flashfix::vint_fc_board_config(board)},
        // Two segments of 512 and 496 KiB.
        {0x01, flashfix::risc_component(risc, 0x20000, 0x1F000)},
    };
    for (const auto& c : components) p.components[flashfix::region_index(p, c.code)] = c.bytes;
    return p;
}

const flashfix::FamilyPreset& vint_preset() {
    static const flashfix::FamilyPreset p = bench_vint_preset();
    return p;
}

// The FG-D adapter running set 1 and board config copy 1, whose set-1
// copies of the components that need a reboot when they change hold the
// image's, and whose firmware reports the image's attributes: each update
// ends in an activation.
bktest::json vint_adapter() {
    bktest::json a = famhost::family14_adapter(famhost::family14_spec(kVintSerial, {kVintHost}));
    a["update_capabilities"] = kVintAttributes;
    const flashfix::FamilyPreset& p = vint_preset();
    bktest::json& regions = a["flash"]["regions"];
    const struct {
        std::uint16_t code;
        famhost::Place place;
    } running[] = {{0xD3, famhost::kF14Mpi},
                   {0xD1, famhost::kF14Duv},
                   {0x102, famhost::kF14PcieSerdes},
                   {0xCF, famhost::kF14DuvBoardConfig},
                   {0x13, famhost::kF14FwPreload}};
    for (const auto& r : running) {
        const bktest::json change = famhost::contents_of(r.place.code, p.components[flashfix::region_index(p, r.code)]);
        bool replaced = false;
        for (bktest::json& region : regions)
            if (region["code"] == r.place.code) {
                region["contents"] = change["contents"];
                replaced = true;
            }
        if (!replaced) regions.push_back(change);
    }
    return a;
}

// ---- the Wenna image and adapter -----------------------------------------------------

constexpr char kWennaSerial[] = "WN-BENCH";
constexpr std::uint32_t kWennaHost = 4;

// The Wenna preset with every component near its region's size on the
// family-11 flash: boot code of 247.5 KiB in the 256 KiB FC and FCoE
// regions, 119.5 KiB in the 128 KiB NIC and iSCSI regions, 60 KiB in the
// 64 KiB CRBInit, bootloader and Varnick regions, firmware of 496 KiB,
// 1008 KiB and 380 KiB in the FCoE, FC and NIC/CNA firmware regions.
flashfix::FamilyPreset bench_wenna_preset() {
    using flashfix::ImageKind;
    flashfix::FamilyPreset p = famhost::family11_preset();
    constexpr std::size_t kSmallComponent = 0xF000;
    const auto trailer = [](flashfix::TrailerSpec t, std::uint8_t minor) {
        t.major = 3;
        t.minor = minor;
        t.sub = 1;
        t.length = kSmallComponent;
        return flashfix::trailer_component(t);
    };
    const auto risc = [](std::uint32_t chip_support, std::uint32_t sub, std::uint32_t first, std::uint32_t second) {
        flashfix::FirmwareHeaderSpec h;
        h.major = 3;
        h.minor = 5;
        h.sub = sub;
        h.chip_support = chip_support;
        return flashfix::risc_component(h, first, second);
    };
    const auto option_rom = [](ImageKind first, std::uint16_t device, std::uint16_t revision) {
        flashfix::ChainImageSpec head = flashfix::chain_spec(first, device, false, revision);
        flashfix::ChainImageSpec efi = flashfix::chain_spec(ImageKind::Efi, device, true, revision + 1);
        head.units = 0x80;
        efi.units = 0x6F;
        return flashfix::chain({head, efi});
    };
    flashfix::NicFirmwareSpec nic;
    nic.major = 3;
    nic.minor = 4;
    nic.sub = 1;
    nic.length = 0x5F000;
    const flashfix::PelkoBootSizes boot_sizes{0xFF, 0x40, 0xB0};
    const struct {
        std::uint16_t code;
        flashfix::Bytes bytes;
    } components[] = {
        {0x07, flashfix::pelko_boot_code(famhost::kFamily11FcDevice, famhost::kF11ImageDefaults, boot_sizes)},
        {0x2E, option_rom(ImageKind::StandardBios, 0x8030, 0x0304)},
        {0xA2, flashfix::pelko_boot_code(famhost::kFamily11CnaDevice, famhost::kF11ImageDefaults, boot_sizes)},
        {0x4F, option_rom(ImageKind::Pxe, 0x8032, 0x0309)},
        {0x70, trailer(flashfix::crbinit_spec(), 1)},
        {0x72, trailer(flashfix::bootloader_spec(), 2)},
        {0x73, trailer(flashfix::varnick_spec(), 3)},
        {0x97, flashfix::nic_firmware(nic)},
        // Segments in words: 512 and 496 KiB, 256 and 240 KiB.
        {0x01, risc(0x20, 1, 0x20000, 0x1F000)},
        {0xA4, risc(0x10, 2, 0x10000, 0xF000)},
    };
    for (const auto& c : components) p.components[flashfix::region_index(p, c.code)] = c.bytes;
    return p;
}

const flashfix::FamilyPreset& wenna_preset() {
    static const flashfix::FamilyPreset p = bench_wenna_preset();
    return p;
}

// The single-port converged adapter.
bktest::json wenna_adapter() {
    famhost::Family11Spec spec;
    spec.serial = kWennaSerial;
    spec.hosts = {kWennaHost};
    spec.fc_vpd1_blank = true;
    return famhost::family11_adapter(spec);
}

SDMDevice* port_of_device(std::uint16_t device_id) {
    for (SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
        if (d->DeviceChipProperty.DeviceID == device_id) return d;
    return nullptr;
}

struct Setup {
    SDMDevice* device = nullptr;
    std::string path;
    flashfix::Bytes image;
};

const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        bksim::clear_injections();
        bksim::use_description(bktest::host(bktest::json::array({famhost::family1_adapter(kSerial, {1}),
                                                                 pelko_adapter(), vint_adapter(), wenna_adapter()}))
                                   .dump());
        bksim::reset_state();
        {
            const brenik::testing::ClockFollower pauses;
            CoreInitializeDevices();
        }
        out.device = port_of_device(famhost::kFamily1Device);
        out.image = whole_image();
        out.path = std::string(std::getenv("BRENIK_ROOT")) + "/bench-multiboot.bin";
        std::ofstream(out.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.image.data()), static_cast<std::streamsize>(out.image.size()));
        addUserOptionROMRequest("region", "0xFF");
        return out;
    }();
    return s;
}

// The writes of one update as the build makes them, for the floor.
morix::flash::RegionUpdatePlan floor_plan(const Setup& s) {
    morix::flash::RegionUpdateInput in;
    in.image = s.image;
    in.layout = {{0x07, 0x40000}, {0x01, 0x40000}, {0x05, 0x80000}};
    in.region = 0xFF;
    in.current.assign(0x200000, 0xFF);
    in.adapter = {0x0001, 0x1E6B, famhost::kFamily1Device, "BK-MB-BENCH"};
    return morix::flash::build_region_update(in);
}

double seconds_per_update = 0;
double floor_seconds_per_update = 0;

void BM_FloorRegionWrites(benchmark::State& state) {
    const Setup& s = setup();
    if (s.device == nullptr) {
        state.SkipWithError("the host did not come up");
        return;
    }
    const morix::flash::RegionUpdatePlan plan = floor_plan(s);
    bool ok = plan.status == 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const morix::flash::RegionWrite& w : plan.writes) {
            auto* source = const_cast<std::uint8_t*>(plan.buffer.data()) + w.offset;
            ok = SDUpdateOptionRomEx(s.device->DeviceHandle, 0, source, w.size, w.code) == 0 && ok;
        }
    }
    floor_seconds_per_update = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                               static_cast<double>(state.iterations());
    if (!ok) state.SkipWithError("a floor write failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}

void BM_MultibootUpdate(benchmark::State& state) {
    const Setup& s = setup();
    if (s.device == nullptr) {
        state.SkipWithError("the host did not come up");
        return;
    }
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) ok = OptionROMRegionUpdate(s.device, s.path.c_str()) == 0 && ok;
    seconds_per_update = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                         static_cast<double>(state.iterations());
    if (!ok) {
        state.SkipWithError("an update failed");
        return;
    }
    double read = 0, written = 0;
    bksim::start_journal();
    const std::size_t before = g_in_use.load();
    g_peak.store(before);
    ok = OptionROMRegionUpdate(s.device, s.path.c_str()) == 0;
    const std::size_t peak = g_peak.load() - before;
    for (const bksim::JournalEntry& e : bksim::stop_journal()) {
        if (e.converged) continue;
        if (e.callback_id == kReadCallback) read += static_cast<double>(flash_chunk_len(e));
        if (e.callback_id == kWriteCallback) written += static_cast<double>(flash_chunk_len(e));
    }
    if (!ok) {
        state.SkipWithError("the measured update failed");
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
    state.counters["read/written"] = written > 0 ? read / written : 0;
    // The heap the update held at its peak (the FC library's own buffers
    // included), per byte of the image.
    state.counters["peak/image"] = static_cast<double>(peak) / static_cast<double>(kImageSize);
    if (floor_seconds_per_update > 0) state.counters["ratio"] = seconds_per_update / floor_seconds_per_update;
}

BENCHMARK(BM_FloorRegionWrites)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MultibootUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the Pelko rows ------------------------------------------------------------------

namespace pelko = morix::flash::pelko;

struct PelkoSetup {
    SDMDevice* device = nullptr;
    std::string path;
    std::size_t image_size = 0;
    // The offline update's region writes, as its build makes them.
    pelko::Plan plan;
};

const PelkoSetup& pelko_setup() {
    static const PelkoSetup s = [] {
        PelkoSetup out;
        (void)setup();  // the host, and a request for every region
        out.device = port_of_device(famhost::kFamily13PelkoDevice);
        if (out.device == nullptr) return out;
        const flashfix::Bytes image = flashfix::family_image(pelko_preset());
        out.image_size = image.size();
        out.path = std::string(std::getenv("BRENIK_ROOT")) + "/bench-pelko.bin";
        std::ofstream(out.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        const pelko::LayoutRead layout = pelko::read_layout(*out.device);
        std::vector<std::uint8_t> boot_code;
        if (layout.status != 0) return out;
        const bool listed = std::any_of(layout.regions.begin(), layout.regions.end(),
                                        [](const SDM_OPT_ROM_REGION& r) { return r.Region == pelko::kBootCode; });
        if (listed && pelko::read_running_region(*out.device, layout.regions, pelko::kBootCode, boot_code) != 0)
            return out;
        pelko::PlanInput in;
        in.image = image;
        in.layout = layout.regions;
        in.saved_boot_code = boot_code;
        in.info = pelko::adapter_info(*out.device);
        in.device = out.device;
        out.plan = pelko::build_plan(in);
        return out;
    }();
    return s;
}

bool pelko_ready(benchmark::State& state, const PelkoSetup& s) {
    if (s.device == nullptr)
        state.SkipWithError("the Pelko adapter did not come up");
    else if (s.plan.status != 0 || s.plan.writes.empty())
        state.SkipWithError("the Pelko image did not build");
    else
        return true;
    return false;
}

const pelko::RegionWrite* write_of(const PelkoSetup& s, std::uint32_t code) {
    for (const pelko::RegionWrite& w : s.plan.writes)
        if (w.code == code) return &w;
    return nullptr;
}

// Flash bytes read and written by `call` (callback 21 and 22 chunks).
struct Traffic {
    double read = 0;
    double written = 0;
};
template <class Call>
Traffic traffic_of(const Call& call) {
    Traffic t;
    bksim::start_journal();
    call();
    for (const bksim::JournalEntry& e : bksim::stop_journal()) {
        if (e.converged) continue;
        if (e.callback_id == kReadCallback) t.read += static_cast<double>(flash_chunk_len(e));
        if (e.callback_id == kWriteCallback) t.written += static_cast<double>(flash_chunk_len(e));
    }
    return t;
}

// One region's write through each of the three entries.
enum class RegionEntry { Floor, Ex2, Ex3 };

// Seconds per write of each region through the floor and SDUpdateOptionRomEx2.
std::map<std::uint32_t, double> pelko_floor_seconds;
std::map<std::uint32_t, double> pelko_ex2_seconds;
double pelko_plan_floor_seconds = 0;  // all the plan's writes

SDStatusCode write_region(RegionEntry entry, const PelkoSetup& s, const pelko::RegionWrite& w) {
    auto* buffer = const_cast<std::uint8_t*>(w.buffer.data());
    const auto size = static_cast<std::uint32_t>(w.buffer.size());
    switch (entry) {
    case RegionEntry::Floor: return SDUpdateOptionRomEx(s.device->DeviceHandle, 0, buffer, size, w.region);
    case RegionEntry::Ex2: return SDUpdateOptionRomEx2(s.device->DeviceHandle, 0, buffer, size, w.region);
    case RegionEntry::Ex3: {
        std::uint16_t disable_reset = 0;
        return AppUpdateOptionRomEx3(s.device, buffer, w.region, size, &disable_reset);
    }
    }
    return 0;
}

void BM_PelkoRegionWrite(benchmark::State& state, RegionEntry entry) {
    const PelkoSetup& s = pelko_setup();
    if (!pelko_ready(state, s)) return;
    const auto code = static_cast<std::uint32_t>(state.range(0));
    const pelko::RegionWrite* w = write_of(s, code);
    if (w == nullptr) {
        state.SkipWithError("the plan writes no such region");
        return;
    }
    SDStatusCode failure = 0;
    // A write that meets a resetting adapter waits on the clock.
    const brenik::testing::ClockFollower follower;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const SDStatusCode answer = write_region(entry, s, *w);
        if (answer != 0 && answer != pelko::kWrittenResetDisabled) failure = answer;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    char text[64];
    if (failure != 0) {
        std::snprintf(text, sizeof text, "region 0x%02X refused: 0x%08X", code, failure);
        state.SkipWithError(text);
        return;
    }
    const Traffic t = traffic_of([&] { (void)write_region(entry, s, *w); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w->buffer.size()));
    state.counters["read/written"] = t.written > 0 ? t.read / t.written : 0;
    if (entry == RegionEntry::Floor) pelko_floor_seconds[code] = seconds;
    if (entry == RegionEntry::Ex2) pelko_ex2_seconds[code] = seconds;
    if (entry != RegionEntry::Floor && pelko_floor_seconds.count(code) != 0)
        state.counters["ratio"] = seconds / pelko_floor_seconds[code];
    if (entry == RegionEntry::Ex3 && pelko_ex2_seconds.count(code) != 0)
        state.counters["ratio_ex2"] = seconds / pelko_ex2_seconds[code];
    std::snprintf(text, sizeof text, "0x%02X", code);
    state.SetLabel(text);
}

// The floor of a whole update: every write of its plan through the FC
// library's region write alone, per iteration; the seconds it took, or none
// when a write failed.
std::optional<double> floor_plan_writes(benchmark::State& state, std::size_t image_size,
                                        const std::vector<pelko::RegionWrite>& writes,
                                        const std::function<SDStatusCode(const pelko::RegionWrite&)>& write) {
    bool ok = true;
    const brenik::testing::ClockFollower follower;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (const pelko::RegionWrite& w : writes) ok = write(w) == 0 && ok;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    if (!ok) {
        state.SkipWithError("a floor write failed");
        return std::nullopt;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image_size));
    return seconds;
}

// The floor write of a plan's region on a device through SDUpdateOptionRomEx2.
SDStatusCode ex2_write(const SDMDevice& device, const pelko::RegionWrite& w) {
    auto* buffer = const_cast<std::uint8_t*>(w.buffer.data());
    return SDUpdateOptionRomEx2(device.DeviceHandle, 0, buffer, static_cast<std::uint32_t>(w.buffer.size()), w.region);
}

void BM_PelkoFloorPlanWrites(benchmark::State& state) {
    const PelkoSetup& s = pelko_setup();
    if (!pelko_ready(state, s)) return;
    const auto write = [&](const pelko::RegionWrite& w) { return write_region(RegionEntry::Ex2, s, w); };
    if (const std::optional<double> seconds = floor_plan_writes(state, s.image_size, s.plan.writes, write))
        pelko_plan_floor_seconds = *seconds;
}

// A whole update: real time per update against the floor of all the plan's
// writes, the flash traffic, the heap peak and the virtual time one update
// sleeps. The seconds one update took; 0 when an update failed.
double run_whole_update(benchmark::State& state, std::size_t image_size, double floor_seconds,
                        const std::function<std::uint32_t()>& update) {
    bool ok = true;
    const brenik::testing::ClockFollower follower;
    const std::int64_t virtual_start = brenik::timeseam::now_ns();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::uint32_t status = update();
        ok = (status == 0 || status == MORIX_TOOL_REBOOT_REQUIRED) && ok;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    const double slept =
        static_cast<double>(brenik::timeseam::now_ns() - virtual_start) / 1e9 / static_cast<double>(state.iterations());
    if (!ok) {
        state.SkipWithError("an update failed");
        return 0;
    }
    const std::size_t before = g_in_use.load();
    g_peak.store(before);
    std::uint32_t status = 0;
    const Traffic t = traffic_of([&] { status = update(); });
    const std::size_t peak = g_peak.load() - before;
    if (status != 0 && status != MORIX_TOOL_REBOOT_REQUIRED) {
        state.SkipWithError("the measured update failed");
        return 0;
    }
    const auto image = static_cast<double>(image_size);
    state.SetLabel("status " + std::to_string(status));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image_size));
    state.counters["read/written"] = t.written > 0 ? t.read / t.written : 0;
    state.counters["peak/image"] = static_cast<double>(peak) / image;
    state.counters["virtual_s"] = slept;
    if (floor_seconds > 0) state.counters["ratio"] = seconds / floor_seconds;
    return seconds;
}

void BM_PelkoOfflineUpdate(benchmark::State& state) {
    const PelkoSetup& s = pelko_setup();
    if (!pelko_ready(state, s)) return;
    run_whole_update(state, s.image_size, pelko_plan_floor_seconds,
                     [&] { return PelkoFlashUpdate(s.device, s.path.c_str(), 0); });
}

void BM_PelkoOnlineUpdate(benchmark::State& state) {
    const PelkoSetup& s = pelko_setup();
    if (!pelko_ready(state, s)) return;
    run_whole_update(state, s.image_size, pelko_plan_floor_seconds,
                     [&] { return PelkoOnlineFlashUpdate(s.device, s.path.c_str(), 0); });
}

// The regions of the offline update's plan, in its write order.
void pelko_regions(benchmark::internal::Benchmark* b) {
    b->ArgName("region");
    for (const std::int64_t code : {0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0x01}) b->Arg(code);
}

BENCHMARK_CAPTURE(BM_PelkoRegionWrite, floor, RegionEntry::Floor)
    ->Apply(pelko_regions)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PelkoRegionWrite, SDUpdateOptionRomEx2, RegionEntry::Ex2)
    ->Apply(pelko_regions)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PelkoRegionWrite, AppUpdateOptionRomEx3, RegionEntry::Ex3)
    ->Apply(pelko_regions)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PelkoFloorPlanWrites)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PelkoOfflineUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PelkoOnlineUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the Vint row ----------------------------------------------------------------------

namespace vint = morix::flash::vint;

struct VintSetup {
    SDMDevice* device = nullptr;
    std::string path;
    std::size_t image_size = 0;
    // The update's region writes as its build makes them for the set that
    // runs first (the copies of the other set).
    vint::Plan plan;
};

// A running region read whole, at its layout size: empty when the layout
// lacks it or the read fails.
std::vector<std::uint8_t> running_region(SDMDevice& device, const std::vector<SDM_OPT_ROM_REGION>& layout,
                                         std::uint32_t code) {
    std::vector<std::uint8_t> bytes;
    if (pelko::read_running_region(device, layout, code, bytes) != 0) bytes.clear();
    return bytes;
}

const VintSetup& vint_setup() {
    static const VintSetup s = [] {
        VintSetup out;
        (void)setup();  // the host, and a request for every region
        out.device = port_of_device(famhost::kFamily14Device);
        if (out.device == nullptr) return out;
        const flashfix::Bytes image = flashfix::family_image(vint_preset());
        out.image_size = image.size();
        out.path = std::string(std::getenv("BRENIK_ROOT")) + "/bench-vint.bin";
        std::ofstream(out.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        const pelko::LayoutRead layout = pelko::read_layout(*out.device);
        if (layout.status != 0) return out;
        SD_ACTIVE_REGIONS active{};
        CoreGetActiveRegions(out.device, &active);
        const std::vector<std::uint8_t> bios = running_region(
            *out.device, layout.regions, active.ActiveGlobalRegions == 1 ? vint::kBootCode : vint::kBootCode2);
        const std::vector<std::uint8_t> board_config = running_region(
            *out.device, layout.regions, active.ActiveBoardConfig == 1 ? vint::kBoardConfig : vint::kBoardConfig2);
        vint::PlanInput in;
        in.image = image;
        in.layout = layout.regions;
        in.bios_backup = bios;
        in.board_config_backup = board_config;
        in.info = pelko::adapter_info(*out.device);
        in.active = active;
        in.device = out.device;
        out.plan = vint::build_plan(in);
        return out;
    }();
    return s;
}

bool vint_ready(benchmark::State& state, const VintSetup& s) {
    if (s.device == nullptr)
        state.SkipWithError("the Vint adapter did not come up");
    else if (s.plan.status != 0 || s.plan.writes.empty())
        state.SkipWithError("the Vint image did not build");
    else
        return true;
    return false;
}

double vint_plan_floor_seconds = 0;
double vint_update_seconds = 0;  // one online update of the Vint row

void BM_VintFloorPlanWrites(benchmark::State& state) {
    const VintSetup& s = vint_setup();
    if (!vint_ready(state, s)) return;
    const auto write = [&](const pelko::RegionWrite& w) { return ex2_write(*s.device, w); };
    if (const std::optional<double> seconds = floor_plan_writes(state, s.image_size, s.plan.writes, write))
        vint_plan_floor_seconds = *seconds;
}

void BM_VintOnlineUpdate(benchmark::State& state) {
    const VintSetup& s = vint_setup();
    if (!vint_ready(state, s)) return;
    vint_update_seconds = run_whole_update(state, s.image_size, vint_plan_floor_seconds,
                                           [&] { return VintOnlineFlashUpdate(s.device, s.path.c_str(), 0, 0); });
}

BENCHMARK(BM_VintFloorPlanWrites)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VintOnlineUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the Wenna row ----------------------------------------------------------------------

namespace wenna = morix::flash::wenna;

struct WennaSetup {
    SDMDevice* device = nullptr;
    std::string path;
    std::size_t image_size = 0;
    // The update's region writes as its build makes them.
    wenna::Plan plan;
};

const WennaSetup& wenna_setup() {
    static const WennaSetup s = [] {
        WennaSetup out;
        (void)setup();  // the host, and a request for every region
        out.device = port_of_device(famhost::kFamily11CnaDevice);
        if (out.device == nullptr) return out;
        const flashfix::Bytes image = flashfix::family_image(wenna_preset());
        out.image_size = image.size();
        out.path = std::string(std::getenv("BRENIK_ROOT")) + "/bench-wenna.bin";
        std::ofstream(out.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        const pelko::LayoutRead layout = pelko::read_layout(*out.device);
        if (layout.status != 0) return out;
        const std::vector<std::uint8_t> fc_boot_code = running_region(*out.device, layout.regions, wenna::kFcBootCode);
        const std::vector<std::uint8_t> fcoe_boot_code =
            running_region(*out.device, layout.regions, wenna::kFcoeBootCode);
        wenna::PlanInput in;
        in.image = image;
        in.layout = layout.regions;
        in.saved_fc_boot_code = fc_boot_code;
        in.saved_fcoe_boot_code = fcoe_boot_code;
        in.info = pelko::adapter_info(*out.device);
        in.device = out.device;
        out.plan = wenna::build_plan(in);
        return out;
    }();
    return s;
}

bool wenna_ready(benchmark::State& state, const WennaSetup& s) {
    if (s.device == nullptr)
        state.SkipWithError("the Wenna adapter did not come up");
    else if (s.plan.status != 0 || s.plan.writes.size() != wenna::kRequiredRegions)
        state.SkipWithError("the Wenna image did not build");
    else
        return true;
    return false;
}

double wenna_plan_floor_seconds = 0;

void BM_WennaFloorPlanWrites(benchmark::State& state) {
    const WennaSetup& s = wenna_setup();
    if (!wenna_ready(state, s)) return;
    const auto write = [&](const pelko::RegionWrite& w) { return ex2_write(*s.device, w); };
    if (const std::optional<double> seconds = floor_plan_writes(state, s.image_size, s.plan.writes, write))
        wenna_plan_floor_seconds = *seconds;
}

void BM_WennaUpdate(benchmark::State& state) {
    const WennaSetup& s = wenna_setup();
    if (!wenna_ready(state, s)) return;
    run_whole_update(state, s.image_size, wenna_plan_floor_seconds,
                     [&] { return CNAWennaOptionROMRegionUpdate(s.device, s.path.c_str(), 0); });
}

BENCHMARK(BM_WennaFloorPlanWrites)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WennaUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the API's row ----------------------------------------------------------------------

struct ApiSetup {
    std::string failure;
    MORIX_SDMDevice* copy = nullptr;  // the tree's copy of the FG-D port
    SDMDevice* port = nullptr;        // the library's record of it
    FlashTraffic engine;              // one update of the engine's own
};

// The installation the update's dispatch asks: a properties line that
// supports the FG-D board, and no payload folder.
std::string api_installation() {
    const std::string dir = brenik::paths::resolve("/opt/bench-flash-installation");
    std::filesystem::create_directories(dir);
    const flashfix::FamilyPreset& p = vint_preset();
    char line[64];
    std::snprintf(line, sizeof line, "0x%04X,0x%04X,0x%04X,FG-D board,TRUE\n", p.subsystem_device, p.subsystem_vendor,
                  p.device_id);
    brenik::files::write_atomic(dir + "/adapters_adapter_provider.properties", std::string_view(line), 0644);
    return dir + "/";
}

// The traffic of one update, averaged over two: each update writes the
// image set that does not run and activates it, so two write each set once.
FlashTraffic traffic_of_both_sets(const std::function<bool()>& update, bool& ok) {
    const brenik::testing::ClockFollower follower;
    bool second = false;
    const FlashTraffic a = journal_flash_traffic(update, ok);
    const FlashTraffic b = journal_flash_traffic(update, second);
    ok = ok && second;
    return {(a.callbacks + b.callbacks) / 2, (a.bytes_read + b.bytes_read) / 2,
            (a.bytes_written + b.bytes_written) / 2};
}

// The engine's traffic of one update, then the library started over the
// same host.
const ApiSetup& api_setup() {
    static const ApiSetup s = [] {
        ApiSetup out;
        const VintSetup& vint = vint_setup();
        if (vint.device == nullptr || vint.plan.status != 0) {
            out.failure = "the Vint adapter or image is not ready";
            return out;
        }
        bool ok = false;
        out.engine = traffic_of_both_sets(
            [&] {
                const std::uint32_t status = VintOnlineFlashUpdate(vint.device, vint.path.c_str(), 0, 0);
                return status == 0 || status == MORIX_TOOL_REBOOT_REQUIRED;
            },
            ok);
        if (!ok) {
            out.failure = "the engine's update failed";
            return out;
        }
        out.failure = brenik::testing::snia::mount_fixture_copy();
        if (!out.failure.empty()) return out;
        {
            const brenik::testing::ClockFollower pauses;
            if (MORIX_Initialize(0, api_installation().c_str()) != MORIX_SUCCESS) {
                out.failure = "MORIX_Initialize failed";
                return out;
            }
        }
        for (auto* a = static_cast<_morix_adapter_t*>(MORIX_GetAdapterList()->Head); a != nullptr; a = a->Next)
            for (auto* p = static_cast<_morix_phy_port_t*>(a->PhyPortList->Head); p != nullptr; p = p->Next)
                for (auto* f = static_cast<_morix_protocol_t*>(p->ProtocolList->Head); f != nullptr; f = f->Next)
                    if (f->ProtocolType <= MORIX_PROTOCOL_FCOE &&
                        f->FCInfo.Device.DeviceChipProperty.DeviceID == famhost::kFamily14Device && out.copy == nullptr)
                        out.copy = &f->FCInfo.Device;
        if (out.copy != nullptr) out.port = morix::api::fc::GetSDMDevice(out.copy);
        if (out.port == nullptr) out.failure = "the FG-D port is not in the tree";
        return out;
    }();
    return s;
}

// Seconds per run of `step` over `runs` runs, and its traffic of one more.
struct StepFigures {
    double seconds = 0;
    FlashTraffic traffic;
};
StepFigures measure_step(const std::function<void()>& step) {
    constexpr int kRuns = 20;
    StepFigures f;
    const brenik::testing::ClockFollower follower;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) step();
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRuns;
    bool ok = false;
    f.traffic = journal_flash_traffic(
        [&] {
            step();
            return true;
        },
        ok);
    return f;
}

void BM_ApiOptionRomUpdate(benchmark::State& state) {
    const ApiSetup& s = api_setup();
    if (!s.failure.empty()) {
        state.SkipWithError(s.failure.c_str());
        return;
    }
    const VintSetup& vint = vint_setup();
    const auto update = [&] { return MORIX_doOptionROMUpdate(s.copy, vint.path.c_str(), 1); };
    std::uint32_t failure = 0;
    const double seconds = [&] {
        const brenik::testing::ClockFollower follower;
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
            if (const MorixStatus status = update(); status != 0 && status != 201) failure = status;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
               static_cast<double>(state.iterations());
    }();
    bool ok = false;
    const FlashTraffic api = traffic_of_both_sets(
        [&] {
            const MorixStatus status = update();
            return status == 0 || status == 201;
        },
        ok);
    if (failure != 0 || !ok) {
        state.SkipWithError("an update through the API failed");
        return;
    }
    // The two steps the API adds after the flash, each alone.
    const StepFigures refresh = measure_step([&] {
        _morix_adapter_t scratch{};
        morix::api::fc::GetHBAOptionROMVersions(&scratch, s.port);
    });
    const StepFigures payloads = measure_step([&] {
        namespace fc = morix::api::fc;
        benchmark::DoNotOptimize(fc::FC_UpdateFWPreloadTableToHBA(s.port));
        benchmark::DoNotOptimize(
            fc::FC_UpdateDuvBoardConfigFromFileToHBA(s.port, fc::kDuvPayloadFile, fc::kDuvPayloadKind));
        benchmark::DoNotOptimize(
            fc::FC_UpdateFCBoardConfigFromFileToHBA(s.port, fc::kFCBoardPayloadFile, fc::kFCBoardPayloadKind));
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * vint.image_size));
    if (vint_update_seconds > 0) state.counters["ratio_engine"] = seconds / vint_update_seconds;
    state.counters["callbacks"] = api.callbacks;
    state.counters["callbacks_beyond"] = api.callbacks - s.engine.callbacks;
    state.counters["read_beyond"] = api.bytes_read - s.engine.bytes_read;
    state.counters["refresh_ms"] = refresh.seconds * 1e3;
    state.counters["refresh_callbacks"] = refresh.traffic.callbacks;
    state.counters["payloads_ms"] = payloads.seconds * 1e3;
    state.counters["payloads_callbacks"] = payloads.traffic.callbacks;
}

BENCHMARK(BM_ApiOptionRomUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
