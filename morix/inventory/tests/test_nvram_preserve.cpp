// What a replacement NVRAM image takes over from the port's present one, per
// chip family, and the preservation of the unused areas of a whole-flash
// image.
#include "morix/corenvram.h"
#include "ossimpl_internal.h"

#include "bksdm/sd_nvram.h"

#include "imagestatus_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

// Records which variables the preservation writes (the library's layout has
// no place for some of them, so the image alone cannot show them), and
// forwards.
namespace {
std::vector<int> g_written_variables;
}  // namespace

extern "C" SDStatusCode SDSetVariableValue(int Device, void* pNVRam, EnumNVRAMVar parmNumber, SD_UINT32 dwSetValue) {
    static const auto next =
        reinterpret_cast<SDStatusCode (*)(int, void*, EnumNVRAMVar, SD_UINT32)>(dlsym(RTLD_NEXT, "SDSetVariableValue"));
    g_written_variables.push_back(parmNumber);
    return next(Device, pNVRam, parmNumber, dwSetValue);
}

namespace {

using brenik::testing::run_in_child;
using nlohmann::json;

// Fills that tell the three images apart byte by byte; the initial fill has
// the node-name option bit set, the new fill has it clear.
constexpr std::uint8_t kInitialFill = 0x5A;
constexpr std::uint8_t kCurrentFill = 0xC3;
constexpr std::uint8_t kNewFill = 0x24;
// The node-name option: bit 6 of byte 0x2D.
constexpr std::size_t kNodeNameOptionAt = 0x2D;
constexpr std::uint8_t kNodeNameOptionBit = 0x40;
// Byte 259 of the new image: bit 0 set, so that its clearing shows.
constexpr std::uint8_t kNewAltWwnMode = 0x25;

json family_host() {
    using namespace bktest;
    const auto one_port = [](const char* serial, int device_id, std::uint32_t host_no, int bus) {
        return adapter(serial, device_id, json::array({function(bus, 0, 0, json::array({phys_port(host_no)}))}));
    };
    return host(json::array({one_port("P32", 0x2261, 11, 0x51), one_port("P8", 0x2532, 12, 0x52),
                             one_port("P4O", 0x5432, 13, 0x53), one_port("P4S", 0x2422, 14, 0x54),
                             one_port("PCNA", 0x8001, 15, 0x55)}));
}

// The raw areas a family keeps and whether it carries the fabric-assignment
// settings.
struct Family {
    const char* serial;
    bool firmware;
    bool oem_firmware;
    bool alt_wwn;
    bool mac;
    bool fabric_assignment;
};

struct Case {
    const char* name;
    Family family;
    int identity_only;
    bool efi_host = false;
    bool node_name_option = true;  // in the initial image
};

// Where a byte of the result came from.
enum class From { initial, current, own };

std::uint8_t fill_of(From from) {
    return from == From::initial ? kInitialFill : from == From::current ? kCurrentFill : kNewFill;
}

// First offset in [begin, end) whose byte is not the fill of `from`, or -1.
int first_other(const std::array<std::uint8_t, 512>& image, std::size_t begin, std::size_t end, From from) {
    for (std::size_t at = begin; at < end; ++at)
        if (image[at] != fill_of(from)) return static_cast<int>(at);
    return -1;
}

int check_preserved(const Case& c) {
    SDMDevice* d = istest::device(c.family.serial);
    CHILD_CHECK(d != nullptr);
    std::snprintf(g_hostSystemType, sizeof g_hostSystemType, "%s", c.efi_host ? "Linux ia64" : "Linux x86_64");
    std::memset(d->DeviceInitialNVRAM, kInitialFill, 512);
    std::memset(d->DeviceCurrentNVRAM, kCurrentFill, 512);
    std::array<std::uint8_t, 512> image{};
    image.fill(kNewFill);
    image[259] = kNewAltWwnMode;
    if (!c.node_name_option) {
        d->DeviceInitialNVRAM[kNodeNameOptionAt] &= static_cast<std::uint8_t>(~kNodeNameOptionBit);
        image[kNodeNameOptionAt] |= kNodeNameOptionBit;
    }
    g_written_variables.clear();
    CHILD_CHECK(PreserveNvramData(d, image.data(), c.identity_only) == 0);

    const auto var = [&](EnumNVRAMVar v) { return SDGetVariableValue(d->DeviceHandle, image.data(), v); };
    const auto written = [&](EnumNVRAMVar v) {
        return std::find(g_written_variables.begin(), g_written_variables.end(), v) != g_written_variables.end();
    };
    // Identity, from the initial image.
    CHILD_CHECK(first_other(image, 0x14, 0x1C, From::initial) == -1);  // port name
    CHILD_CHECK(var(NVRAMVarNodeNameOption) == (c.node_name_option ? 1u : 0u));
    CHILD_CHECK(first_other(image, 0x1C, 0x24, c.node_name_option ? From::initial : From::own) == -1);

    // Boot settings, from the current image unless identity only.
    const bool boot = c.identity_only == 0;
    const From boot_from = boot ? From::current : From::own;
    CHILD_CHECK(var(NVRAMVarBootLUNNumber) == (boot ? 0xC3C3u : 0x2424u));  // above 255: carried whole
    CHILD_CHECK(first_other(image, 0x114, 0x11C, boot_from) == -1);         // boot node name
    CHILD_CHECK(first_other(image, 0x120, 0x128, boot_from) == -1);         // first alternate port name
    CHILD_CHECK(var(NVRAMVarAlt3BootLUNNumber) == (boot ? 0xC3C3u : 0x2424u));
    CHILD_CHECK(var(NVRAMVarDisableBIOS) == (boot ? 1u : 0u));
    CHILD_CHECK(var(NVRAMVarForceWorldLogin) == (boot ? 1u : 0u));
    const bool fabric = boot && c.family.fabric_assignment;
    CHILD_CHECK(var(NVRAMVarEnableFabricAssigWWPN) == (fabric ? 1u : 0u));
    CHILD_CHECK(var(NVRAMVarEnableFabricAssgBootLun) == (fabric ? 1u : 0u));
    CHILD_CHECK(written(NVRAMVarFcodeBootPortName0) == (boot && c.efi_host));
    CHILD_CHECK(written(NVRAMVarFcodeBootPortName7) == (boot && c.efi_host));

    // Raw areas of the family, from the current image, whatever identity_only
    // says; the bytes around each stay the new image's own.
    const auto area = [](bool kept) { return kept ? From::current : From::own; };
    CHILD_CHECK(first_other(image, 127, 128, From::own) == -1);
    CHILD_CHECK(first_other(image, 128, 256, area(c.family.firmware)) == -1);
    CHILD_CHECK(first_other(image, 488, 503, area(c.family.firmware)) == -1);
    CHILD_CHECK(first_other(image, 503, 504, From::own) == -1);
    CHILD_CHECK(first_other(image, 475, 476, From::own) == -1);
    CHILD_CHECK(first_other(image, 476, 480, area(c.family.oem_firmware)) == -1);
    CHILD_CHECK(first_other(image, 480, 488, From::own) == -1);
    CHILD_CHECK(first_other(image, 383, 384, From::own) == -1);
    CHILD_CHECK(first_other(image, 384, 400, area(c.family.alt_wwn)) == -1);
    CHILD_CHECK(first_other(image, 400, 401, From::own) == -1);
    // Byte 257: bits 5-7 from the current image; byte 259: bit 0 cleared,
    // bit 1 from the current image.
    CHILD_CHECK(image[257] == (c.family.alt_wwn ? 0xC4 : kNewFill));
    CHILD_CHECK(image[259] == (c.family.alt_wwn ? 0x26 : kNewAltWwnMode));
    CHILD_CHECK(first_other(image, 63, 64, From::own) == -1);
    CHILD_CHECK(first_other(image, 64, 70, area(c.family.mac)) == -1);
    CHILD_CHECK(first_other(image, 70, 71, From::own) == -1);
    CHILD_CHECK(first_other(image, 352, 358, area(c.family.mac)) == -1);
    CHILD_CHECK(first_other(image, 358, 359, From::own) == -1);
    return 0;
}

TEST(NvramPreserve, CarriesIdentityBootSettingsAndFamilyAreas) {
    constexpr Family k32Gb{"P32", false, false, true, false, true};
    constexpr Family k8Gb{"P8", false, false, true, false, false};
    constexpr Family k4GbOem{"P4O", true, true, true, false, false};
    constexpr Family k4Gb{"P4S", true, false, true, false, false};
    constexpr Family kConverged{"PCNA", false, false, true, true, false};
    const Case cases[] = {
        {"32 Gb, everything", k32Gb, 0},
        {"32 Gb, identity only", k32Gb, 1},
        {"32 Gb, EFI host", k32Gb, 0, true},
        {"32 Gb, EFI host, identity only", k32Gb, 1, true},
        {"32 Gb, node-name option 0", k32Gb, 0, false, false},
        {"8 Gb: no fabric assignment", k8Gb, 0},
        {"4 Gb OEM variant", k4GbOem, 0},
        {"4 Gb OEM variant, identity only", k4GbOem, 1},
        {"4 Gb standard", k4Gb, 0},
        {"converged", kConverged, 0},
        {"converged, identity only", kConverged, 1},
    };
    ASSERT_TRUE(istest::use(family_host()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run_in_child([&] { return check_preserved(c); });
        EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    }
}

TEST(NvramPreserve, RawCopiesRefuseNullImages) {
    std::array<std::uint8_t, 512> image{};
    const std::array<std::uint8_t, 512> current{};
    EXPECT_EQ(PreserveFirmwareNVRAMData(2, nullptr, current.data()), -1);
    EXPECT_EQ(PreserveFirmwareNVRAMData(2, image.data(), nullptr), -1);
    EXPECT_EQ(PreserveAltWWNNVRAMData(nullptr, current.data()), -1);
    EXPECT_EQ(PreserveAltWWNNVRAMData(image.data(), nullptr), -1);
    EXPECT_EQ(PreserveMACAddressNVRAMData(nullptr, current.data()), -1);
    EXPECT_EQ(PreserveMACAddressNVRAMData(image.data(), nullptr), -1);
    EXPECT_EQ(PreserveOptionROMUnusedData(nullptr, 0x100000, current.data(), 0x100000), -1);
    EXPECT_EQ(PreserveOptionROMUnusedData(image.data(), 0x100000, nullptr, 0x100000), -1);
    EXPECT_EQ(PreserveNvramData(nullptr, image.data(), 0), -1);
    SDMDevice device;
    std::memset(&device, 0, sizeof device);
    EXPECT_EQ(PreserveNvramData(&device, nullptr, 0), -1);
}

// Bytes of a flash image: i & 0xFF in the current image, 0xEE in the new.
struct FlashCase {
    const char* name;
    std::uint32_t new_length;
    std::uint32_t current_length;
    // The ranges [begin, end) taken from the current image.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> copied;
};

TEST(FlashPreserve, UnusedAreasAreCopiedWhereBothImagesHoldThem) {
    const FlashCase cases[] = {
        {"1 MiB images", 0x100000, 0x100000, {{0x40000, 0x80000}, {0xC0000, 0x100000}}},
        {"512 KiB new image", 0x80000, 0x100000, {{0x40000, 0x80000}}},
        {"512 KiB current image", 0x100000, 0x80000, {{0x40000, 0x80000}}},
        {"both ending inside the second area", 0xD0000, 0xE0000, {{0x40000, 0x80000}, {0xC0000, 0xD0000}}},
        {"too short for either", 0x40000, 0x100000, {}},
        {"2 MiB images", 0x200000, 0x200000, {{0x40000, 0x80000}, {0xC0000, 0x100000}}},
    };
    for (const FlashCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Buffers of exactly the given sizes, so that a copy past one shows
        // under the sanitizers.
        std::vector<std::uint8_t> current(c.current_length);
        std::iota(current.begin(), current.end(), std::uint8_t{0});
        std::vector<std::uint8_t> image(c.new_length, 0xEE);
        ASSERT_EQ(PreserveOptionROMUnusedData(image.data(), c.new_length, current.data(), c.current_length), 0);
        std::vector<std::uint8_t> expected(c.new_length, 0xEE);
        for (const auto& [begin, end] : c.copied)
            std::copy(current.begin() + begin, current.begin() + end, expected.begin() + begin);
        EXPECT_TRUE(image == expected);
    }
}

}  // namespace
