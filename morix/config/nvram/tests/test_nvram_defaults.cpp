// Restore of NVRAM defaults over the simulated host: the BIOS default area
// per chip type (which region, the marker's place, the subsystem ids, the
// largest-region rule, areas without a whole image), the per-port default
// regions of chip type 27 with their activation answers, the definition
// file, the one-port report and the walk over every port, and what a later
// process reads.
#include "morix/nvramdefaults.h"

#include "morix/chiptype.h"
#include "morix/nvramcommit.h"
#include "morix/savenvram.h"
#include "morix/tuvoprefs.h"
#include "morix/updatedriver.h"
#include "xml_report_internal.h"

#include "bksdm/sd_nvram.h"

#include "brenik/byteorder.h"
#include "brenik/files.h"
#include "brenik/paths.h"

#include "../../../flash/update/tests/flash_versions_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#define SDREGION_NVRAM_DOUBLES
#include "sd_region_doubles.h"
#include "brenik/testing/source_tree.h"

namespace {
std::atomic<bool> g_small_rom{false};
}  // namespace

// While a test asks for it, the whole option ROM reads as an old adapter's
// 256 KiB one: the first 0x40000 bytes of the simulated 1 MiB ROM, whose
// default image (after the marker at 0x200) holds 0x5C at its byte 0x30.
extern "C" SDStatusCode SDGetOptionRomEx(int Device, SD_UINT16 HbaDevPortNum, SD_UINT8* pBuffer, SD_UINT32 BufferSize,
                                         SD_UINT32 Region) {
    using Entry = SDStatusCode (*)(int, SD_UINT16, SD_UINT8*, SD_UINT32, SD_UINT32);
    static const auto next = sdregion::next_entry<Entry>("SDGetOptionRomEx");
    if (!g_small_rom || Region != SDM_OPT_ROM_REGION_ALL || BufferSize != 0x40000)
        return next(Device, HbaDevPortNum, pBuffer, BufferSize, Region);
    std::vector<SD_UINT8> whole(0x100000);
    const SDStatusCode status = next(Device, HbaDevPortNum, whole.data(), 0x100000, Region);
    if (status != SD_ERR_NONE) return status;
    whole[0x202 + 0x30] = 0x5C;
    std::memcpy(pBuffer, whole.data(), BufferSize);
    return status;
}

namespace {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;

constexpr SDStatusCode kNotActivated = 0x20000100;
constexpr SDStatusCode kWriteRefused = 0x20000065;
constexpr std::uint32_t kBootRegion = 0x07;
constexpr std::uint32_t kConvergedBootRegion = 0xA2;
constexpr std::uint32_t kAreaStart = 0x100000;  // free on every 4 MiB table group
constexpr std::uint32_t kAreaSize = 0x1000;

std::uint32_t throttle_of(const SDMDevice& port, std::uint8_t* image) {
    return SDGetVariableValue(port.DeviceHandle, image, NVRAMVarExecutionThrottle);
}

// The port's present NVRAM image with another execution throttle and a
// word sum of 0: a default image for this port (its ids at 504-507).
Bytes default_image_for(const SDMDevice& port, std::uint32_t throttle) {
    Bytes image(port.DeviceCurrentNVRAM, port.DeviceCurrentNVRAM + 512);
    SDSetVariableValue(port.DeviceHandle, image.data(), NVRAMVarExecutionThrottle, throttle);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 < 512; i += 4) sum += brenik::le::load32(image.data() + i);
    brenik::le::store32(image.data() + 508, 0u - sum);
    return image;
}

// An area of `size` erased bytes holding "ME" + image with the marker at
// `marker` (bytes past the area are cut).
Bytes area_with(std::size_t size, std::size_t marker, const Bytes& image) {
    Bytes area(size, 0xFF);
    const std::uint8_t head[] = {'M', 'E'};
    for (std::size_t i = 0; i < 2 + image.size() && marker + i < size; ++i)
        area[marker + i] = i < 2 ? head[i] : image[i - 2];
    return area;
}

json region_change(std::uint32_t code, std::uint32_t start, std::uint32_t size, const Bytes& contents) {
    return fvtest::region(code, start, size, contents);
}

json bios_host(int device_id, json regions) {
    return bktest::host(json::array({fvtest::adapter("R" + std::to_string(device_id), device_id, {1},
                                                     {{"flash", {{"regions", std::move(regions)}}}})}));
}

Bytes adapter_nvram(const SDMDevice& port) {
    Bytes now(512);
    EXPECT_EQ(SDGetNVRam(port.DeviceHandle, 0, 1, now.data(), 512), 0u);
    return now;
}

struct AreaCase {
    const char* name;
    int device_id;
    std::uint32_t region;  // where the default image is planted
    std::size_t marker;
};

// Chip type 21 reads its default from region 0xA2, chip type 24 from region
// 7; the image starts two bytes after the marker and reaches the adapter,
// its identity kept; a later process reads it.
TEST(NvramDefaults, BiosAreaPerChipType) {
    const AreaCase cases[] = {
        {"chip type 24, region 7, marker at 100", 0x2031, kBootRegion, 100},
        {"chip type 21, region 0xA2, marker at 0", 0x8031, kConvergedBootRegion, 0},
        {"chip type 24, marker at the last place a whole image fits", 0x2031, kBootRegion, kAreaSize - 514},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The image's bytes depend on the port's NVRAM: learn them first.
        const std::string kept = brenik::paths::resolve("/tmp/nvram-defaults-image");
        const json plain = bios_host(c.device_id, json::array());
        fvtest::on_host(plain, [&] {
            SDMDevice* port = fvtest::port_of(1);
            ASSERT_NE(port, nullptr);
            ASSERT_TRUE(brenik::files::write_atomic(kept, default_image_for(*port, 77)));
        });
        const std::string text = brenik::files::read_file(kept).value_or("");
        const Bytes image(text.begin(), text.end());
        ASSERT_EQ(image.size(), 512u);
        const Bytes area = area_with(kAreaSize, c.marker, image);
        const json host = bios_host(c.device_id, json::array({region_change(c.region, kAreaStart, kAreaSize, area)}));
        Bytes identity;
        fvtest::on_host(host, [&] {
            SDMDevice* port = fvtest::port_of(1);
            ASSERT_NE(port, nullptr);
            ASSERT_NE(throttle_of(*port, port->DeviceCurrentNVRAM), 77u);
            const std::string said = fvtest::printed([&] { EXPECT_EQ(RestoreDefaultNVRAM(port), 0u); });
            EXPECT_NE(said.find("Restoring default nvram settings of HBA"), std::string::npos) << said;
            EXPECT_NE(said.find("HBA Parameters Restore Defaults Complete. Changes have been saved toHBA"),
                      std::string::npos)
                << said;
            EXPECT_EQ(throttle_of(*port, port->DeviceCurrentNVRAM), 77u);
        });
        fvtest::in_later_process(host, [&] {
            SDMDevice* port = fvtest::port_of(1);
            ASSERT_NE(port, nullptr);
            Bytes now = adapter_nvram(*port);
            EXPECT_EQ(throttle_of(*port, now.data()), 77u);
            EXPECT_TRUE(std::equal(now.begin() + 0x14, now.begin() + 0x24, port->DeviceInitialNVRAM + 0x14))
                << "the port keeps its names";
        });
    }
}

struct NoImageCase {
    const char* name;
    std::size_t marker;  // where "ME" + image is planted; past the area: nowhere
    std::size_t area_size;
};

// Areas without a whole default image end with 63 before any commit: no
// marker, a marker in the last five or six bytes, a marker with fewer than
// 512 bytes after the image's start. The adapter's NVRAM stays.
TEST(NvramDefaults, AreaWithoutAWholeImageFailsBeforeTheCommit) {
    const NoImageCase cases[] = {
        {"no marker", kAreaSize * 2, kAreaSize},
        {"marker in the last five bytes", kAreaSize - 5, kAreaSize},
        {"marker at the area's size minus 6", kAreaSize - 6, kAreaSize},
        {"one byte short of a whole image", kAreaSize - 513, kAreaSize},
        {"a 64-byte area with the marker at 0", 0, 64},
    };
    for (const NoImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image(512, 0x5A);
        const Bytes area = area_with(c.area_size, c.marker, image);
        const auto size = static_cast<std::uint32_t>(c.area_size);
        const json host = bios_host(0x2031, json::array({region_change(kBootRegion, kAreaStart, size, area)}));
        fvtest::on_host(host, [&] {
            SDMDevice* port = fvtest::port_of(1);
            ASSERT_NE(port, nullptr);
            const Bytes before = adapter_nvram(*port);
            sdregion::nvram_update().clear();
            EXPECT_EQ(RestoreNVRAMDefault(port), 63u);
            EXPECT_TRUE(sdregion::nvram_update().reset_words().empty()) << "nothing was committed";
            const std::string said = fvtest::printed([&] { EXPECT_EQ(RestoreDefaultNVRAM(port), 63u); });
            EXPECT_NE(said.find("Unable to restore defaults settings on this HBA "), std::string::npos) << said;
            EXPECT_EQ(adapter_nvram(*port), before);
        });
    }
}

// The simulator's BIOS default image: the adapter's ids commit, other ids
// are refused with 10 and their message; XML reports the refusal as a
// failure and the success with its reboot element.
TEST(NvramDefaults, BiosDefaultIdsAgainstThePort) {
    const json matching = bktest::host(
        json::array({fvtest::adapter("M24", 0x2031, {1}, {{"flash", {{"bios_nvram_defaults", json::object()}}}})}));
    const json other = bktest::host(json::array(
        {fvtest::adapter("O24", 0x2031, {1}, {{"flash", {{"bios_nvram_defaults", {{"sub_system_id", 0x7777}}}}}})}));
    fvtest::on_host(matching, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(RestoreNVRAMDefault(port), 0u);
        bXmlOutPut = 1;
        const std::string xml = fvtest::printed([&] { EXPECT_EQ(RestoreDefaultNVRAM(port), 0u); });
        bXmlOutPut = 0;
        EXPECT_NE(xml.find("<Status> 0 </Status>"), std::string::npos) << xml;
        EXPECT_EQ(IsNoRebootRequired(), 0) << "XML output clears the reboot flag";
    });
    fvtest::on_host(other, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        const Bytes before = adapter_nvram(*port);
        EXPECT_EQ(RestoreNVRAMDefault(port), 10u);
        const std::string said = fvtest::printed([&] { EXPECT_EQ(RestoreDefaultNVRAM(port), 10u); });
        EXPECT_NE(said.find("HBA 0 (BK-O24) subsystem vendor/device id mismatched!"), std::string::npos) << said;
        bXmlOutPut = 1;
        const std::string xml = fvtest::printed([&] { EXPECT_EQ(RestoreDefaultNVRAM(port), 10u); });
        bXmlOutPut = 0;
        EXPECT_NE(xml.find("<Status> 1 </Status>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("subsystem vendor/device id mismatched!"), std::string::npos) << xml;
        EXPECT_EQ(adapter_nvram(*port), before);
    });
}

// A layout without the BIOS region: the largest region's size is taken and
// the read of the missing region fails with 36.
TEST(NvramDefaults, LayoutWithoutTheBiosRegion) {
    const json host = bios_host(0x2031, json::array({json{{"code", kBootRegion}, {"remove", true}}}));
    fvtest::on_host(host, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(RestoreNVRAMDefault(port), 36u);
        const std::string said = fvtest::printed([&] { EXPECT_EQ(RestoreDefaultNVRAM(port), 63u); });
        EXPECT_NE(said.find("Unable to restore defaults settings on this HBA"), std::string::npos) << said;
    });
}

// Chip types 0 to 7 need the preference key. With it the option ROM is read
// as 0x40000 bytes (the simulated 1 MiB ROM refuses that: 36); an old
// adapter's 256 KiB ROM gives the image after the marker, compared at bytes
// 504-507 and committed as its first 256 bytes, read by a later process.
TEST(NvramDefaults, SmallChipsNeedThePreferenceKey) {
    const json host = bktest::host(
        json::array({fvtest::adapter("L5", 0x5422, {1}, {{"flash", {{"bios_nvram_defaults", json::object()}}}})}));
    auto chip5 = [] {
        SDMDevice* live = fvtest::port_of(1);
        EXPECT_NE(live, nullptr);
        SDMDevice port = live != nullptr ? *live : SDMDevice{};
        port.DeviceChipProperty.DeviceID = 0x2322;  // chip type 5
        return port;
    };
    fvtest::on_supported_host(host, [&] {
        SDMDevice port = chip5();
        ASSERT_EQ(CoreGetYDQType(&port), 5);
        const Bytes before = adapter_nvram(port);
        sdregion::nvram_update().clear();
        EXPECT_EQ(RestoreNVRAMDefault(&port), 121u);
        const std::string said = fvtest::printed([&] { EXPECT_EQ(RestoreDefaultNVRAM(&port), 121u); });
        EXPECT_NE(said.find("Operation is not supported with current HBA 0 (BK-L5)!"), std::string::npos) << said;
        EXPECT_TRUE(sdregion::nvram_update().reset_words().empty());
        EXPECT_EQ(adapter_nvram(port), before);
    });
    const std::string kept = brenik::paths::resolve("/tmp/nvram-defaults-small");
    fvtest::on_supported_host(
        host,
        [&] {
            SDMDevice port = chip5();
            sdregion::nvram_update().clear();
            EXPECT_EQ(RestoreNVRAMDefault(&port), 36u);
            EXPECT_TRUE(sdregion::nvram_update().reset_words().empty());

            g_small_rom = true;
            Bytes rom(0x40000);
            ASSERT_EQ(SDGetOptionRomEx(port.DeviceHandle, 0, rom.data(), 0x40000, SDM_OPT_ROM_REGION_ALL), 0u);
            ASSERT_EQ(std::memcmp(rom.data() + 0x200, "MEYDQ ", 6), 0);
            const Bytes image(rom.begin() + 0x202, rom.begin() + 0x202 + 256);
            ASSERT_NE(adapter_nvram(port)[0x30], 0x5C);
            EXPECT_EQ(RestoreNVRAMDefault(&port), 0u);
            EXPECT_EQ(sdregion::nvram_update().reset_words().size(), 1u);
            g_small_rom = false;
            ASSERT_TRUE(brenik::files::write_atomic(kept, image));
        },
        "node.hba.nvram.setdefault.enable=1\n");
    fvtest::in_later_process(host, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        const std::string text = brenik::files::read_file(kept).value_or("");
        const Bytes image(text.begin(), text.end());
        ASSERT_EQ(image.size(), 256u);
        Bytes now(256);
        ASSERT_EQ(SDGetNVRam(port->DeviceHandle, 0, 1, now.data(), 256), 0u);
        // The default's settings past the port's names and before the byte
        // checksum; the names are the port's own.
        EXPECT_EQ(now[0x30], 0x5C);
        EXPECT_TRUE(std::equal(now.begin() + 0x24, now.begin() + 0x40, image.begin() + 0x24));
        EXPECT_TRUE(std::equal(now.begin(), now.begin() + 4, image.begin()));
    });
}

// ---- chip type 27: per-port default regions -----------------------------

constexpr std::uint32_t kDefaultRegionsStart = 0x600000;

// One four-port chip type 27 adapter with regions 0x191-0x197, each port's
// default image marked at byte 0x100 with 0xD0 + its port index. `region_size`
// replaces the size of region 0x191; `bad_port` gets a bad checksum.
json flash_defaults_host(std::uint32_t first_region_size = 0x1000, int bad_port = 0) {
    json regions = json::array();
    for (std::uint32_t i = 0; i < 4; ++i)
        regions.push_back({{"code", 0x191 + 2 * i},
                           {"start", kDefaultRegionsStart + 0x1000 * i},
                           {"size", i == 0 ? first_region_size : 0x1000},
                           {"contents", "nvram_default"}});
    json functions = json::array();
    for (int p = 1; p <= 4; ++p) {
        const std::string mark = fvtest::hex_of({static_cast<std::uint8_t>(0xD0 + p)});
        json change = {{"patch", json::array({{{"offset", 0x100}, {"hex", mark}}})}};
        if (p == bad_port) change["checksum"] = "bad";
        const json ports = json::array({bktest::phys_port(static_cast<std::uint32_t>(p))});
        functions.push_back(bktest::function(0x41, 0, p - 1, ports, {{"nvram_default", change}}));
    }
    return bktest::host(json::array({bktest::adapter("D27", 0x2281, functions, {{"flash", {{"regions", regions}}}})}));
}

struct FlashCase {
    const char* name;
    std::uint32_t host_no;
    int port_index;  // 0: as the port has it
    std::uint8_t marker;
};

// Port index 3 restores from 0x195, an index of 5 from 0x191; the image is
// written whole (no carry-over: its own mark and names) and read by a later
// process.
TEST(NvramDefaults, FlashDefaultRegionByPortIndex) {
    const json host = flash_defaults_host();
    const FlashCase cases[] = {
        {"port index 3", 3, 0, 0xD3},
        {"port index 5 uses the first region", 2, 5, 0xD1},
    };
    for (const FlashCase& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(host, [&] {
            SDMDevice* live = fvtest::port_of(c.host_no);
            ASSERT_NE(live, nullptr);
            SDMDevice port = *live;
            if (c.port_index != 0) port.DeviceChipProperty.PortNumber = static_cast<std::uint8_t>(c.port_index);
            EXPECT_EQ(IsNvramRestoreDefaultFromFlashSupport(&port), 0u);
            const std::string said = fvtest::printed([&] { EXPECT_EQ(RestoreNVRAMDefault(&port), 0u); });
            EXPECT_NE(said.find("Restoring default nvram settings of HBA"), std::string::npos) << said;
            EXPECT_EQ(IsNoRebootRequired(), 1);
        });
        fvtest::in_later_process(host, [&] {
            SDMDevice* port = fvtest::port_of(c.host_no);
            ASSERT_NE(port, nullptr);
            EXPECT_EQ(adapter_nvram(*port)[0x100], c.marker);
        });
    }
}

// CoreUpdateNVRam's answers: 50 gives 201 and the reboot-required
// completion (0 from the report); a failed write gives 63.
TEST(NvramDefaults, FlashDefaultWriteAnswers) {
    fvtest::on_host(flash_defaults_host(), [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        sdregion::nvram_reload().script({kNotActivated});
        EXPECT_EQ(RestoreNVRAMDefaultFromFlash(port), 201u);
        EXPECT_EQ(IsNoRebootRequired(), 0);
        sdregion::nvram_reload().script({kNotActivated});
        const std::string said = fvtest::printed([&] { EXPECT_EQ(RestoreDefaultNVRAM(port), 0u); });
        EXPECT_NE(said.find("Changes have been saved toHBA 0 and a reboot is required."), std::string::npos) << said;
        EXPECT_EQ(RestoreNVRAMDefaultFromFlash(port), 0u);
        EXPECT_EQ(IsNoRebootRequired(), 1);
        sdregion::nvram_update().script({kWriteRefused});
        EXPECT_EQ(RestoreNVRAMDefaultFromFlash(port), 63u);
        EXPECT_EQ(IsNoRebootRequired(), 0);
    });
}

// An invalid default image is refused (35 from the support test, 63 from
// the restore); a region of no bytes fails its size query (36), and a
// layout that lists no regions at all answers size 0: 63; below chip type 27
// the flash restore is not supported while the support test says yes
// without reading anything.
TEST(NvramDefaults, FlashDefaultRefusals) {
    fvtest::on_host(flash_defaults_host(0x1000, 2), [&] {
        SDMDevice* port = fvtest::port_of(2);
        ASSERT_NE(port, nullptr);
        const Bytes before = adapter_nvram(*port);
        EXPECT_EQ(IsNvramRestoreDefaultFromFlashSupport(port), 35u);
        EXPECT_EQ(RestoreNVRAMDefaultFromFlash(port), 63u);
        EXPECT_EQ(adapter_nvram(*port), before);
    });
    fvtest::on_host(flash_defaults_host(0), [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(RestoreNVRAMDefaultFromFlash(port), 36u);
        const std::string said = fvtest::printed([&] { EXPECT_EQ(RestoreDefaultNVRAM(port), 63u); });
        EXPECT_NE(said.find("Unable to restore defaults settings on this HBA 0 (BK-D27)!"), std::string::npos) << said;
        sdregion::empty_layout() = true;
        EXPECT_EQ(RestoreNVRAMDefaultFromFlash(port), 63u);
        sdregion::empty_layout() = false;
    });
    fvtest::on_host(bios_host(0x2031, json::array()), [&] {
        SDMDevice port = *fvtest::port_of(1);
        EXPECT_EQ(RestoreNVRAMDefaultFromFlash(&port), 121u);
        port.DeviceHandle = -1;  // nothing can be read through this record
        EXPECT_EQ(IsNvramRestoreDefaultFromFlashSupport(&port), 0u);
        EXPECT_EQ(IsNvramRestoreDefaultFromFlashSupport(nullptr), 8u);
        EXPECT_EQ(ValidateNvramData(nullptr, port.DeviceCurrentNVRAM, 512), 8u);
    });
}

// ---- definition file, virtual ports, all ports ----------------------------

// The definition file of the port's ids is packed and committed; its path
// is left in the caller's buffer. Without any file: 1.
TEST(NvramDefaults, FromTheDefinitionFile) {
    const json host = bios_host(0x2031, json::array());
    fvtest::on_supported_host(host, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        char path[300] = {};
        EXPECT_EQ(LoadNVRAMDefaultToSpecificHBA(port, path, sizeof path), 1u);
        EXPECT_NE(std::string(path).find("/nvramdefs/default/"), std::string::npos) << path;
        const std::string to = std::string(TUVOGetInstallationDir()) + "/nvramdefs";
        std::filesystem::copy(
            brenik::testing::source_path("morix/nvramdefs"), to,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        const std::string said =
            fvtest::printed([&] { EXPECT_EQ(LoadNVRAMDefaultToSpecificHBA(port, path, sizeof path), 0u); });
        EXPECT_NE(said.find("Restoring default nvram settings of HBA 0"), std::string::npos) << said;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(LoadNVRAMDefaultToSpecificHBA(nullptr, path, sizeof path), 8u);
    });
    // Not enabled in the tool's adapter list: 7.
    fvtest::on_host(host, [&] {
        char path[300] = {};
        EXPECT_EQ(LoadNVRAMDefaultToSpecificHBA(fvtest::port_of(1), path, sizeof path), 7u);
    });
}

// The one-port report refuses a virtual port with 286; the walk skips it,
// restores the physical ports and fails with 63 when one of them fails (8
// when there was only the virtual port).
TEST(NvramDefaults, VirtualPortsAndAllPorts) {
    const json host = bktest::host(json::array(
        {bktest::adapter(
             "A24", 0x2031,
             json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(1), bktest::virt_port(9, 1)}))}),
             {{"flash", {{"bios_nvram_defaults", json::object()}}}}),
         bktest::adapter("B24", 0x2031,
                         json::array({bktest::function(0x42, 0, 0, json::array({bktest::phys_port(2)}))}),
                         {{"flash", {{"bios_nvram_defaults", {{"sub_vendor_id", 0x1234}}}}}})}));
    fvtest::on_supported_host(host, [&] {
        SDMDevice* virt = fvtest::port_of(9);
        ASSERT_NE(virt, nullptr);
        const std::string refused = fvtest::printed([&] { EXPECT_EQ(RestoreDefaultNVRAM(virt), 286u); });
        EXPECT_NE(refused.find("Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:09)!"),
                  std::string::npos)
            << refused;
        // The tool's list holds no virtual ports; one put at its head
        // for the walk shows that the walk passes it by.
        SDMDeviceList* list = GetMyDeviceList();
        SDMDevice* const head = list->Head;
        SDMDevice listed = *virt;
        listed.Next = head;
        list->Head = &listed;
        const std::string said = fvtest::printed([&] { EXPECT_EQ(RestoreNVRAMDefaultAllHBAs(), 63u); });
        EXPECT_NE(said.find("Ignored virtual HBA (21:00:00:1e:6b:00:00:09)!"), std::string::npos) << said;
        EXPECT_NE(said.find("HBA Parameters Restore Defaults Complete."), std::string::npos) << said;
        EXPECT_NE(said.find("subsystem vendor/device id mismatched!"), std::string::npos) << said;
        listed.Next = nullptr;
        const std::string alone = fvtest::printed([&] { EXPECT_EQ(RestoreNVRAMDefaultAllHBAs(), 8u); });
        EXPECT_NE(alone.find("Ignored virtual HBA"), std::string::npos) << alone;
        list->Head = head;
    });
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// In XML the walk frames each port as an HBA element with its own status
// (the failure with its message), inside one main frame; the result is
// still 63 for the port that failed.
TEST(NvramDefaults, AllPortsInXml) {
    const json host = bktest::host(json::array(
        {fvtest::adapter("X1", 0x2031, {1}, {{"flash", {{"bios_nvram_defaults", json::object()}}}}),
         fvtest::adapter("X2", 0x2031, {2}, {{"flash", {{"bios_nvram_defaults", {{"sub_vendor_id", 0x1234}}}}}})}));
    fvtest::on_supported_host(host, [&] {
        SDMDevice* refused = fvtest::port_of(2);
        ASSERT_NE(refused, nullptr);
        const Bytes before = adapter_nvram(*refused);
        bXmlOutPut = 1;
        const std::string xml = fvtest::printed([&] { EXPECT_EQ(RestoreNVRAMDefaultAllHBAs(), 63u); });
        bXmlOutPut = 0;
        EXPECT_EQ(count_of(xml, "<Brenik>"), 1u) << xml;
        EXPECT_EQ(count_of(xml, "</Brenik>"), 1u) << xml;
        EXPECT_EQ(count_of(xml, "\t<HBA>\n"), 2u) << xml;
        EXPECT_EQ(count_of(xml, "</HBA>"), 2u) << xml;
        // The restored port: status 0, its completion text and a reboot.
        const std::size_t ok = xml.find("<Status> 0 </Status>");
        ASSERT_NE(ok, std::string::npos) << xml;
        EXPECT_LT(xml.find("HBAModel=\"BK-X1\""), ok) << xml;
        EXPECT_NE(xml.find("HBA Parameters Restore Defaults Complete.", ok), std::string::npos) << xml;
        EXPECT_NE(xml.find("<Reboot> 1 </Reboot>", ok), std::string::npos) << xml;
        // The refused one after it: status 1, its message, no reboot.
        const std::size_t failed = xml.find("<Status> 1 </Status>");
        ASSERT_NE(failed, std::string::npos) << xml;
        EXPECT_LT(ok, failed) << "ports in list order";
        EXPECT_NE(xml.find("HBA 1 (BK-X2) subsystem vendor/device id mismatched!", failed), std::string::npos) << xml;
        EXPECT_NE(xml.find("<Reboot> 0 </Reboot>", failed), std::string::npos) << xml;
        EXPECT_EQ(count_of(xml, "<Status>"), 2u) << "no status of the walk's own" << xml;
        EXPECT_EQ(adapter_nvram(*refused), before);
    });
}

// An ESX inbox driver on chip types 12 and up refuses the restore with 120
// before the BIOS area is read; the NVRAM stays as it was.
TEST(NvramDefaults, InboxDriverRefuses) {
    const json host = bktest::host(
        json::array({fvtest::adapter("V24", 0x2031, {1}, {{"flash", {{"bios_nvram_defaults", json::object()}}}})}));
    fvtest::on_host(host, [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        const Bytes before = adapter_nvram(*port);
        char* version = port->DeviceNodeProperty.DriverVersion;
        const std::string kept(version);
        std::snprintf(version, sizeof port->DeviceNodeProperty.DriverVersion, "%s", "7.08.1233.1-vmw");
        EXPECT_EQ(RestoreNVRAMDefault(port), 120u);
        const std::string said = fvtest::printed([&] { EXPECT_EQ(RestoreDefaultNVRAM(port), 120u); });
        EXPECT_EQ(said, "Command aborted (Unsupported OS or driver)!\n");
        bXmlOutPut = 1;
        const std::string xml = fvtest::printed([&] { EXPECT_EQ(RestoreDefaultNVRAM(port), 120u); });
        bXmlOutPut = 0;
        EXPECT_NE(xml.find("<Status> 1 </Status>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("Command aborted (Unsupported OS or driver)!"), std::string::npos) << xml;
        EXPECT_EQ(adapter_nvram(*port), before);
        // Another ESX text that is not the inbox one restores.
        std::snprintf(version, sizeof port->DeviceNodeProperty.DriverVersion, "%s", "7.09.1233.1-vmw");
        EXPECT_EQ(RestoreNVRAMDefault(port), 0u);
        std::snprintf(version, sizeof port->DeviceNodeProperty.DriverVersion, "%s", kept.c_str());
    });
}

}  // namespace
