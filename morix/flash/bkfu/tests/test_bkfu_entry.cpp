// The update and validation entry points: device look-up, chip revision and
// chip-version checks before any engine runs, null inputs, and the image
// check without a write.
#include "bkfuengines_internal.h"
#include "morix/fcbkfu.h"

#include "flashfix/families.h"
#include "test_bkfu_core_registrant.h"
#include "test_bkfu_family_hosts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using flashfix::Bytes;
using flashfix::FamilyPreset;

// Statuses are compared as plain numbers here, not through the BKFU_ names used further down, so
// renumbering the codes fails this test even if each name still matches its use.
TEST(BkfuEntry, ChipRevisionByFamily) {
    struct Case {
        std::uint32_t device;
        std::uint16_t revision;
        BkfuStatus status;
    };
    // The rows pin a rule per device. 0x8021 takes 0x50, 0x54, 0x58, 0x5C and 0xFFFF but refuses
    // the in-between 0x51 and 0x5B, and 0. 0x8031 takes 1 and refuses 0 and 3. 0x8001 takes even
    // 0x77. 0x8024 gets 2 with revision 0x54, which 0x8021 accepts, so there the device decides
    // the result, not the revision.
    const Case cases[] = {
        {0x8000, 0, 0},      {0x8001, 0x77, 0},   {0x8021, 0x50, 0}, {0x8021, 0x54, 0}, {0x8021, 0x58, 0},
        {0x8021, 0x5C, 0},   {0x8021, 0xFFFF, 0}, {0x8021, 0x51, 3}, {0x8021, 0x5B, 3}, {0x8021, 0, 3},
        {0x8031, 1, 0},      {0x2031, 2, 0},      {0x8031, 3, 3},    {0x8031, 0, 3},    {0x8044, 1, 0},
        {0x8040, 0xFFFF, 0}, {0x8044, 0, 3},      {0x2532, 1, 2},    {0x8024, 0x54, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bkfuValidateChipRevision(c.device, c.revision), c.status)
            << std::hex << c.device << " " << c.revision;
}

TEST(BkfuEntry, EmptyTable) {
    brenik::testing::expect_in_child([] {
        // Image, device and revision belong together, so the refusals below come from the empty
        // table and not from bad input. The child process keeps registrations made by other tests
        // out of it.
        const FamilyPreset p = flashfix::library_preset(flashfix::Family::K4X, 0x54);
        const Bytes image = flashfix::family_image(p);
        const auto size = static_cast<std::uint32_t>(image.size());
        EXPECT_EQ(bkfuUpdateFirmwareImage(nullptr, 0x8021, 0x54, p.subsystem_device, p.subsystem_vendor, "M", size,
                                          image.data()),
                  BKFU_ERR_UNSUPPORTED_DEVICE);
        // The second entry point takes one more trailing argument, null here, and must give the
        // same refusal.
        EXPECT_EQ(bkfuUpdateFirmwareImage2(nullptr, 0x8021, 0x54, p.subsystem_device, p.subsystem_vendor, "M", size,
                                           image.data(), nullptr),
                  BKFU_ERR_UNSUPPORTED_DEVICE);
        // The image check reads no adapter: it needs no registration.
        EXPECT_EQ(bkfuValidateFirmwareImage(0x8021, p.subsystem_device, p.subsystem_vendor, 0x54, size, image.data()),
                  BKFU_SUCCESS);
        EXPECT_EQ(bkfuValidateFirmwareImage(0x2532, p.subsystem_device, p.subsystem_vendor, 0x54, size, image.data()),
                  BKFU_ERR_UNSUPPORTED_DEVICE);
        // The size stays that of the real image, so the null pointer alone has to cause the
        // failure.
        EXPECT_EQ(bkfuValidateFirmwareImage(0x8021, p.subsystem_device, p.subsystem_vendor, 0x54, size, nullptr),
                  BKFU_ERR_FAILED);
    });
}

// Every refusal before the engine: no layout fetched, nothing written.
TEST(BkfuEntry, RefusedBeforeTheEngine) {
    brenik::testing::expect_in_child([] {
        const FamilyPreset p = flashfix::library_preset(flashfix::Family::K4X, 0x54);
        const Bytes image = flashfix::family_image(p);
        const auto size = static_cast<std::uint32_t>(image.size());
        bkfutest::FakeAdapter k4x;
        bkfutest::FakeAdapter dervaan;
        // 0x8020 is left unregistered on purpose; the last row relies on it.
        bkfutest::register_fake(0x8021);
        bkfutest::register_fake(0x8001);
        struct Case {
            const char* name;
            bkfutest::FakeAdapter* adapter;
            std::uint32_t device;
            // Wider than the 16-bit revision of the first test, so that a row can pass 0x1005B,
            // whose low 16 bits are 0x005B.
            std::uint32_t revision;
            const char* model;
            const std::uint8_t* image;
            BkfuStatus status;
        };
        const Case cases[] = {
            {"revision 0x51", &k4x, 0x8021, 0x51, "M", image.data(), BKFU_ERR_CHIP_REVISION},
            {"revision 0x5B", &k4x, 0x8021, 0x5B, "M", image.data(), BKFU_ERR_CHIP_REVISION},
            {"high bits of the revision ignored, 0x5B", &k4x, 0x8021, 0x1005B, "M", image.data(),
             BKFU_ERR_CHIP_REVISION},
            // The image carries firmware for 0x54 and 0x58 only.
            {"no firmware for 0x5C", &k4x, 0x8021, 0x5C, "M", image.data(), BKFU_ERR_NO_FIRMWARE_REGION},
            {"null image", &k4x, 0x8021, 0x54, "M", nullptr, BKFU_ERR_FAILED},
            {"null model", &k4x, 0x8021, 0x54, nullptr, image.data(), BKFU_ERR_FAILED},
            {"Dervaan: revision taken, no engine", &dervaan, 0x8001, 0x54, "M", image.data(),
             BKFU_ERR_UNSUPPORTED_DEVICE},
            {"not registered", &k4x, 0x8020, 0x54, "M", image.data(), BKFU_ERR_UNSUPPORTED_DEVICE},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::uint32_t image_size = c.image == nullptr ? 0 : size;
            EXPECT_EQ(bkfuUpdateFirmwareImage(c.adapter, c.device, c.revision, p.subsystem_device, p.subsystem_vendor,
                                              c.model, image_size, c.image),
                      c.status);
            // The fakes are shared between rows and not reset, so a stray layout call or write in
            // one row also fails the later rows that use the same adapter.
            EXPECT_EQ(c.adapter->layout_calls, 0);
            EXPECT_TRUE(c.adapter->writes.empty());
        }
        // Same device and revision as the Dervaan row: the revision passes on its own, so that
        // row's refusal has another cause.
        EXPECT_EQ(bkfuValidateChipRevision(0x8001, 0x54), BKFU_SUCCESS);
    });
}

// Through the FC binding: the update entry point runs the family's engine.
TEST(BkfuEntry, UpdateRunsTheFamilysEngine) {
    bkfufam::on_family_hosts([] {
        fcBKFUInit();
        const bkfufam::FamilyHost h = bkfufam::drusa_host();
        const FamilyPreset p = bkfufam::preset_of(h);
        const Bytes image = flashfix::family_image(p);
        // Must be read before the update. If the region were missing, flash_of would return empty
        // bytes both times and the final inequality would fail.
        const Bytes before = bkfufam::flash_of(h, 0x72);
        // Starts at a value other than success, so a call that never ran cannot pass.
        BkfuStatus status = 99;
        brenik::testing::seconds_with_clock([&] {
            status = bkfuUpdateFirmwareImage(bkfufam::port_of(h), h.device_id, h.chip_revision, p.subsystem_device,
                                             p.subsystem_vendor, "MODEL", static_cast<std::uint32_t>(image.size()),
                                             image.data());
        });
        EXPECT_EQ(status, BKFU_SUCCESS);
        EXPECT_NE(bkfufam::flash_of(h, 0x72), before);
    });
}

}  // namespace
