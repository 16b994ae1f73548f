// Speed, driver-kind and feature queries: rules by chip type on records
// built by hand, and the list-wide answers, the NVRAM minimum speed, the
// flash feature mask and the driver kinds over the simulated host, each in a
// fresh process on the virtual clock with a pinned kernel release.
#include "morix/featurequery.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "morix/supportedversion.h"

#include "bk_test_host.h"
#include "bksdm/sd_nvram.h"
#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bktest::json;

constexpr std::uint16_t kMaker = 0x1E6B;

// A record as discovery would fill it for the identity, without a handle.
SDMDevice record(std::uint16_t device_id, std::uint16_t ssvid = kMaker, std::uint16_t ssdid = 0x0001) {
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceChipProperty.VendorID = kMaker;
    d.DeviceChipProperty.DeviceID = device_id;
    d.DeviceChipProperty.SubVendorID = ssvid;
    d.DeviceChipProperty.SubSystemID = ssdid;
    d.DeviceNodeProperty.InterfaceType = 1;
    return d;
}

void set_driver_version(SDMDevice& d, const std::string& version) {
    std::memset(d.DeviceNodeProperty.DriverVersion, 0, sizeof d.DeviceNodeProperty.DriverVersion);
    std::memcpy(d.DeviceNodeProperty.DriverVersion, version.data(), version.size());
}

morix::seams::HostFacts kernel(const char* release) { return {"Linux", "host", release, "x86_64"}; }

// In a fresh process: the host loaded, the kernel release pinned, the
// inventory built; then `body`.
void on_host(const json& description, const std::function<void()>& body, const char* release = "5.1.0",
             const std::function<void()>& before_build = {}) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        const std::string pinned = release;
        morix::seams::set_host_facts_source([pinned] { return kernel(pinned.c_str()); });
        bktest::use_host(description);
        bksim::reset_state();
        if (before_build) before_build();
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        body();
    });
}

// One single-port adapter per device id, serial numbers in order.
json host_of(const std::vector<json>& adapters) {
    json list = json::array();
    for (const json& a : adapters) list.push_back(a);
    return bktest::host(std::move(list));
}

json one_port_adapter(std::uint32_t n, int device_id, json extra = json::object()) {
    return bktest::adapter(
        "FQ" + std::to_string(n), device_id,
        json::array({bktest::function(0x40 + static_cast<int>(n), 0, 0, json::array({bktest::phys_port(n)}))}),
        std::move(extra));
}

SDMDevice& port(std::uint32_t host_no) {
    SDMDevice* d = FindSDMAPIAdapterByWWPN(bktest::wwn_bytes(0x21, host_no).data());
    if (d == nullptr) throw std::runtime_error("no record for host " + std::to_string(host_no));
    return *d;
}

// ---- Features of a port and of any port ----------------------------------------

// Features 0 to 9 as bits.
std::uint32_t feature_bits(const std::function<int(std::uint8_t)>& supports) {
    std::uint32_t bits = 0;
    for (std::uint8_t f = 0; f <= 9; ++f) bits |= supports(f) == 1 ? 1u << f : 0u;
    return bits;
}

TEST(FeatureSupport, ByChipTypeOfThePort) {
    struct Case {
        const char* name;
        SDMDevice device;
        std::uint32_t features;
    };
    const Case cases[] = {
        {"chip type 4", record(0x2312), 0},
        {"chip type 12", record(0x2532), 0},
        {"chip type 15", record(0x8001), 0},
        {"chip type 21", record(0x8031), 0b0000100111},
        {"chip type 23", record(0x8033), 0},
        {"chip type 24", record(0x2031), 0b0000111111},
        {"chip type 25", record(0x2261), 0b0101111110},
        {"chip type 26", record(0x8044), 0b0101111110},
        {"chip type 27", record(0x2281), 0b0111111110},
        {"chip type 27 with encryption", record(0x2281, kMaker, 0x02E8), 0b1111111110},
        {"encryption on chip type 12", record(0x2532, 0x1014, 0x06C5), 0b1000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feature_bits([&](std::uint8_t f) { return CheckFeatureSupport(&c.device, f); }), c.features);
        EXPECT_EQ(CheckFeatureSupport(&c.device, 10), 0);
        EXPECT_EQ(CheckFeatureSupport(&c.device, 255), 0);
    }
    for (std::uint8_t f = 0; f <= 9; ++f) EXPECT_EQ(CheckFeatureSupport(nullptr, f), 0);
}

// The flash feature-mask region of the personality check: the 2-bit code
// in bits 22-23 of the little-endian word at bytes 12-15.
json feature_mask_region(std::uint32_t code) {
    std::vector<std::uint8_t> bytes(16, 0);
    brenik::le::store32(&bytes[12], code << 22);
    std::string hex;
    for (const std::uint8_t b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return {{"regions",
             json::array({{{"code", 0x82}, {"start", 0x1D0000}, {"size", 0x1000}, {"contents", {{"hex", hex}}}}})}};
}

TEST(FeatureSupport, AnyPortOfTheToolList) {
    struct Case {
        const char* name;
        json host;
        std::uint32_t features;
    };
    const Case cases[] = {
        {"no ports", host_of({}), 0},
        // FC ping needs chip type 25 here; the personality the flash mask.
        {"chip type 24, field-changeable mask",
         host_of({one_port_adapter(1, 0x2031, {{"flash", feature_mask_region(2)}})}), 0b0000111011},
        {"chip type 24, fixed personality", host_of({one_port_adapter(1, 0x2031, {{"flash", feature_mask_region(1)}})}),
         0b0000111010},
        {"chip type 21, field-changeable mask",
         host_of({one_port_adapter(1, 0x8031, {{"flash", feature_mask_region(2)}})}), 0b0000100111},
        {"chip type 21, mask 3", host_of({one_port_adapter(1, 0x8031, {{"flash", feature_mask_region(3)}})}),
         0b0000100110},
        // Virtual lanes and I/O throttling never count.
        {"chip type 27 with encryption", host_of({one_port_adapter(1, 0x2281, {{"sub_system_id", 0x02E8}})}),
         0b1001111110},
        {"chip type 12 and chip type 25", host_of({one_port_adapter(1, 0x2532), one_port_adapter(2, 0x2261)}),
         0b0001111110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_host(c.host, [&] {
            EXPECT_EQ(feature_bits(CheckAdapterSupportedFeature), c.features);
            EXPECT_EQ(CheckAdapterSupportedFeature(10), 0);
        });
    }
    // A port can do what no port counts for.
    on_host(host_of({one_port_adapter(1, 0x2031)}), [] {
        EXPECT_EQ(CheckFeatureSupport(&port(1), FEATURE_FC_PING), 1);
        EXPECT_EQ(CheckAdapterSupportedFeature(FEATURE_FC_PING), 0);
    });
}

// ---- Speeds --------------------------------------------------------------------

TEST(SpeedQueries, DataRateBySupportedSpeedBits) {
    SDMDevice d = record(0x2261);
    d.DevicePortProperty.SupportedSpeed = 0x70;  // 8, 16, 32 Gb
    for (std::uint8_t rate = 0; rate < 10; ++rate)
        EXPECT_EQ(GetSupportedDataRateSetting(&d, rate), rate >= 4 && rate <= 6 ? 1 : 0) << int(rate);

    // The board whose lowest speeds are overridden.
    SDMDevice override_board = record(0x2261, kMaker, 0x069E);
    override_board.DevicePortProperty.SupportedSpeed = 0xFF;
    for (std::uint8_t rate = 0; rate < 8; ++rate)
        EXPECT_EQ(GetSupportedDataRateSetting(&override_board, rate), rate >= 4 ? 1 : 0) << int(rate);

    d.DevicePortProperty.SupportedSpeed = 0;
    EXPECT_EQ(GetSupportedDataRateSetting(&d, 4), 0);
    EXPECT_EQ(GetSupportedDataRateSetting(nullptr, 4), 0);
}

TEST(SpeedQueries, MaximumFromTheReportedBitsOrTheChipType) {
    constexpr const char* kReports = "2.1.90.0";
    constexpr const char* kNoReport = "1.0.0.0";
    struct Case {
        const char* name;
        SDMDevice device;
        const char* driver;
        std::uint8_t bits;
        int speed;
    };
    const Case cases[] = {
        {"bits 2 to 5", record(0x2261), kReports, 0x3C, 16},
        {"bits 2 and 3: the higher bit, not the larger speed", record(0x2261), kReports, 0x0C, 4},
        {"bit 2 alone", record(0x2261), kReports, 0x04, 10},
        {"bit 0 alone", record(0x2261), kReports, 0x01, 1},
        {"bit 7", record(0x2281), kReports, 0xE0, 64},
        {"no bits", record(0x2261), kReports, 0x00, 8},
        {"chip type 0", record(0x2100), kNoReport, 0xFF, 8},
        {"chip type 2", record(0x2300), kNoReport, 0xFF, 2},
        {"chip type 3", record(0x2310), kNoReport, 0, 8},
        {"chip type 4", record(0x2312), kNoReport, 0, 2},
        {"chip type 7", record(0x6322), kNoReport, 0, 2},
        {"chip type 8", record(0x5422), kNoReport, 0, 4},
        {"chip type 11", record(0x2432), kNoReport, 0, 4},
        {"chip type 12", record(0x2532), kNoReport, 0, 8},
        {"chip type 24", record(0x2031), kNoReport, 0, 16},
        {"chip type 25", record(0x2261), kNoReport, 0, 32},
        {"chip type 25, 16 Gb Sarnoth board", record(0x2261, kMaker, 0x029B), kNoReport, 0, 16},
        {"chip type 25, 16 Gb Pelko board", record(0x2071, kMaker, 0x0292), kNoReport, 0, 16},
        {"chip type 26", record(0x8044), kNoReport, 0, 8},
        {"chip type 27", record(0x2281), kNoReport, 0, 32},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        set_driver_version(c.device, c.driver);
        c.device.DevicePortProperty.SupportedSpeed = c.bits;
        ASSERT_EQ(isDriverWithSupportedSpeed(&c.device) != 0, c.driver == kReports);
        EXPECT_EQ(GetAdapterMaxSupportedSpeed(&c.device), c.speed);
    }
    EXPECT_EQ(GetAdapterMaxSupportedSpeed(nullptr), 0);
}

constexpr std::uint64_t kCbNvram = 23;

// The port's NVRAM image with the minimum speed set and the 32-bit word
// sum over `size` bytes made 0 again.
std::vector<std::uint8_t> nvram_with_min_speed(SDMDevice& d, std::uint32_t speed, std::size_t size) {
    std::vector<std::uint8_t> image(SD_NVRAM_IMAGE_SIZE, 0);
    EXPECT_EQ(SDGetNVRam(d.DeviceHandle, 0, 1, image.data(), SD_NVRAM_IMAGE_SIZE), SD_ERR_NONE);
    EXPECT_EQ(SDSetVariableValue(d.DeviceHandle, image.data(), NVRAMVarMinSpeed, speed), SD_ERR_NONE);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 < size; i += 4) sum += brenik::le::load32(&image[i]);
    brenik::le::store32(&image[size - 4], 0u - sum);
    return image;
}

TEST(SpeedQueries, MinimumIsTheNvramParameter) {
    on_host(host_of({one_port_adapter(1, 0x2532)}), [] {
        SDMDevice& d = port(1);
        const std::vector<std::uint8_t> image = nvram_with_min_speed(d, 3, SD_NVRAM_IMAGE_SIZE);
        bksim::override_bytes(1, kCbNvram, "data", image);
        EXPECT_EQ(GetAdapterMinSupportedSpeed(&d), 3);
        EXPECT_EQ(std::memcmp(d.DeviceCurrentNVRAM, image.data(), image.size()), 0);

        // An image whose sum is off, or no image at all.
        std::vector<std::uint8_t> broken = image;
        broken[0x40] ^= 0x01;
        bksim::override_bytes(1, kCbNvram, "data", broken);
        EXPECT_EQ(GetAdapterMinSupportedSpeed(&d), 0);
        bksim::clear_injections();
        bksim::inject_status(1, kCbNvram, 9);
        EXPECT_EQ(GetAdapterMinSupportedSpeed(&d), 0);
        EXPECT_EQ(GetAdapterMinSupportedSpeed(nullptr), 0);

        // Chip types up to 7 keep 256 bytes of NVRAM (the FC library lists
        // none of them: a copy of the port with an old chip's device id).
        bksim::clear_injections();
        SDMDevice old_chip = d;
        old_chip.DeviceChipProperty.DeviceID = 0x2312;
        bksim::override_bytes(1, kCbNvram, "data", nvram_with_min_speed(old_chip, 2, 256));
        int speed = -1;
        const auto reads = bktest::journal_calls(kCbNvram, [&] { speed = GetAdapterMinSupportedSpeed(&old_chip); });
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(brenik::le::load32(&reads[0].head[8]), 256u);
        EXPECT_EQ(speed, 2);
    });
}

// ---- Generations present -------------------------------------------------------

TEST(GenerationQueries, AdaptersOfTheToolList) {
    // The FC library lists few of the older chips, so the tool list's two
    // records take each case's device ids in place.
    struct Case {
        std::uint16_t first, second;
        int gb2, gb4, gb8, gb16;
    };
    const Case cases[] = {
        {0x2100, 0x8044, 1, 0, 0, 0},                                // chip type 0: generation index 0
        {0x2312, 0x8044, 1, 0, 0, 0}, {0x8000, 0x8044, 1, 0, 0, 0},  // chip type 14 has no index of its own
        {0x2432, 0x8044, 0, 1, 0, 0}, {0x5422, 0x8044, 0, 1, 0, 0},
        {0x8432, 0x8044, 0, 1, 0, 0},  // the converged 4 Gb chip: index 3
        {0x2532, 0x8044, 0, 0, 1, 0}, {0x8001, 0x8044, 0, 0, 1, 0},
        {0x8021, 0x8044, 0, 0, 1, 0}, {0x8031, 0x8044, 0, 0, 0, 1},
        {0x2031, 0x8044, 0, 0, 0, 1}, {0x2261, 0x8044, 0, 0, 0, 1},
        {0x2281, 0x8044, 0, 0, 0, 1}, {0x8044, 0x8044, 0, 0, 0, 0},  // chip type 26 is none of them
        {0x2312, 0x2261, 1, 0, 0, 1},
    };
    on_host(host_of({one_port_adapter(1, 0x2261), one_port_adapter(2, 0x2261)}), [&] {
        SDMDeviceList* tool = GetMyDeviceList();
        ASSERT_EQ(tool->Count, 2u);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.first << " " << c.second);
            tool->Head->DeviceChipProperty.DeviceID = c.first;
            tool->Head->Next->DeviceChipProperty.DeviceID = c.second;
            EXPECT_EQ(Detect2GbHBA(), c.gb2);
            EXPECT_EQ(Detect4GbHBA(), c.gb4);
            EXPECT_EQ(Detect8GbHBA(), c.gb8);
            EXPECT_EQ(DetectQoSSupportedDevice(), c.gb8);
            EXPECT_EQ(Detect16GbHBA(), c.gb16);
        }
    });
    on_host(host_of({}), [] {
        EXPECT_EQ(Detect2GbHBA() + Detect4GbHBA() + Detect8GbHBA() + Detect16GbHBA() + DetectQoSSupportedDevice(), 0);
    });
}

// ---- Driver kinds ---------------------------------------------------------------

TEST(DriverKinds, EsxDriverOnAnyCorePort) {
    struct Case {
        const char* name;
        const char* release;
        const char* driver;            // every port's version
        const char* second_port_text;  // the second port's own version, or null
        int expected;
    };
    const Case cases[] = {
        {"plain versions off ESX", "5.1.0", "2.1.90.0", nullptr, 0},
        {"\"-vm\"", "5.1.0", "10.2.0.0-vm", nullptr, 1},
        {"\"vmw\"", "5.1.0", "2.1.90.0.vmw", nullptr, 1},
        {"one port's own text", "5.1.0", "2.1.90.0", "2.1.90.0-vmw", 1},
        {"any version on ESX 7", "7.0.3", "2.1.90.0", nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json host = bktest::host(json::array({one_port_adapter(1, 0x2261), one_port_adapter(2, 0x2261)}),
                                       {{"version", c.driver}});
        on_host(
            host, [&] { EXPECT_EQ(DetectLinuxVmWareDriver(), c.expected); }, c.release,
            [&] {
                if (c.second_port_text == nullptr) return;
                const std::string text = c.second_port_text;
                bksim::override_bytes(2, 18, "driver_version", std::vector<std::uint8_t>(text.begin(), text.end()));
            });
    }
}

TEST(DriverKinds, SysfsDriverByTheToolListInOrder) {
    struct Case {
        const char* first;
        const char* second;
        int expected;
    };
    const Case cases[] = {
        {"8.07.00.08.k", "8.07.00.08-k", 1},  // ".k" passes on, "-k" decides
        {"8.07.00.08", "8.07.00.08-k", 0},    // neither: 0 at once
        {"8.07.00.08-k", "8.07.00.08", 1},    // "-k": 1 at once
        {"8.07.00.08.k", "8.07.00.08.k", 1},  // the end after ".k" ports
        {"8.07.00.08.k", "8.07.00.08", 0},
    };
    on_host(host_of({one_port_adapter(1, 0x2261), one_port_adapter(2, 0x2261)}), [&] {
        SDMDeviceList* tool = GetMyDeviceList();
        ASSERT_EQ(tool->Count, 2u);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.first) + " " + c.second);
            set_driver_version(*tool->Head, c.first);
            set_driver_version(*tool->Head->Next, c.second);
            EXPECT_EQ(DetectLinuxSysFSDriver(), c.expected);
        }
    });
    on_host(host_of({}), [] { EXPECT_EQ(DetectLinuxSysFSDriver(), 0); });
}

TEST(DriverKinds, InboxDriverVersions) {
    struct Case {
        const char* version;
        int vmware;
        int windows;
    };
    const Case cases[] = {
        {"7.08.1233.1", 0, 0},      // not an ESX text
        {"7.08.1233.1-vmw", 1, 0},  // tokens 7, 08, 1233, 1, vmw
        {"7.8.1233.1-vmw", 0, 0},   // second token too short
        {"7.09.1233.1-vmw", 0, 0},
        {"7.08.1234.1-vmw", 0, 0},  // third token lacks "33"
        {"7.08.133.1-vmw", 0, 0},   // third token too short
        {"7.08.1233.2-vmw", 0, 0},
        {"6.08.1233.1-vm", 0, 0},
        {"7.08-vm", 0, 0},  // "vm" fails as the third token
        {"7 08 1233 1 vmw", 1, 0},
        {"9.1", 0, 1},      // fewer tokens pass
        {"9.1.4.5", 0, 1},  // the exact text, not the token rule
        {"9.1.4.6", 0, 1},
        {"9.1.4.5a", 0, 1},
        {"9,1,4,61", 0, 1},
        {"9.1.4.7", 0, 0},
        {"9.1.4.55", 0, 1},
        {"9.2.4.55", 0, 0},
        {"", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(isVMwareSpecificInboxDriver(c.version), c.vmware);
        EXPECT_EQ(isWindowsServer2k8InboxDriver(c.version), c.windows);
    }
    EXPECT_EQ(isVMwareSpecificInboxDriver(nullptr), -1);
    EXPECT_EQ(isWindowsServer2k8InboxDriver(nullptr), -1);
}

}  // namespace
