// The K4X update over the simulated FG-C adapter: the seven regions written
// in the family's order for each chip revision (0x54 writes firmware
// region 0x74, any other 0x97), each region 0xFF past its content, the
// layout table behind the three boot codes and the adapter's BIOS defaults
// kept in the FCoE boot code; the VPD region's version keywords read back
// by a new process; the final texts; every refusal found before the first
// write (nothing written); a region write failing at each position and the
// re-run that completes the adapter. Then the write gates and the update
// sequence on their own.
#include "k4xcombine_internal.h"
#include "morix/k4xupdate.h"
#include "optionromfile_internal.h"
#include "morix/optionstate.h"
#include "xml_report_internal.h"

#include "../src/k4xplan.h"
#include "../src/pelkoupdate_io.h"

#include "family10_host.h"
#include "pelko_update_host.h"
#include "request_scope.h"
#include "sd_region_doubles.h"
#include "failing_allocator.h"
#include "single_copy_update_host.h"
#include "temp_file.h"

#include "bk_vpd_walk.h"

#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using famhost::K4XVpd;
using namespace scuhost;

constexpr std::uint32_t kHost = 1;

// The regions an update writes, in order, for each chip revision; the VPD
// region's rewrite follows them.
const std::vector<std::uint32_t> kRegionsA = {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x74};
const std::vector<std::uint32_t> kRegionsB = {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97};
const std::vector<std::uint32_t>& regions_of(std::uint16_t revision) {
    return revision == famhost::kK4XRevisionA ? kRegionsA : kRegionsB;
}
std::vector<std::uint32_t> with_vpd(std::vector<std::uint32_t> regions) {
    regions.push_back(0x81);
    return regions;
}
// Every region of the descriptions besides the VPD region.
const std::vector<std::uint32_t> kAllRegions = {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x74, 0x97};

// The image preset's versions in the VPD keywords: multi-boot 2.33.34.
constexpr char kNewRm[] = "023334";
constexpr char kNewVv[] = "FFV02.33.34";

const char kChipRevision[] = "Incorrect flash image (Chip revision mismatched)!";

std::string none_of(std::size_t written) {
    return "Unable to complete updating all flash regions (" + std::to_string(written) + " of 7) of HBA";
}

json host_of(famhost::Family10Spec s) {
    if (s.hosts.empty()) s.hosts = {kHost};
    return bktest::host(json::array({famhost::family10_adapter(s)}));
}

// The region codes written by `call`, in order, named by where each
// transfer starts.
std::vector<std::uint32_t> written_regions(const std::function<void()>& call) {
    return pelkohost::written_regions(call, famhost::family10_places());
}

// One update through the port with this host number on the virtual clock.
Outcome update(const char* file, std::uint16_t disable_reset = 0, std::uint32_t request_region = 0xFF,
               std::uint32_t host = kHost) {
    return update_host(CNAK4ORevA0ptionROMRegionUpdate, written_regions, host, file, disable_reset, request_region);
}

// The place the family's descriptions give a region, listed or not.
Place place_of(std::uint32_t code) { return pelkohost::place_in(famhost::family10_places(), code); }

std::vector<Bytes> contents_of(const std::string& serial, const std::vector<std::uint32_t>& codes) {
    return pelkohost::contents_of(serial, codes, famhost::family10_places());
}

// What the combining makes of the image for the adapter behind `host`: the
// boot code as fitted to the adapter, each component at its image offset,
// the table at the start.
struct Combined {
    Bytes flash;
    std::size_t table = 0;
};
Combined combined_for(const Bytes& image, std::uint32_t host) {
    SDMDevice* port = fvtest::port_of(host);
    EXPECT_NE(port, nullptr);
    const SAdapterImageInfo info = morix::flash::pelko::adapter_info(*port);
    Combined c;
    c.flash.assign(image.size(), 0);
    EXPECT_EQ(morix::combine_k4x_components(c.flash, image, flashfix::kPresetCardType, info), 10);
    c.table = flashfix::ilt_table_length(image);
    return c;
}

// A region holds the new image: its component, for boot code the table
// behind it, 0xFF to its end. The FCoE boot code's defaults, subsystem ID
// and x86 checksum are the adapter's (checked on their own).
void expect_region_new(const std::string& serial, const flashfix::FamilyPreset& p, const Bytes& image,
                       const Combined& c, std::uint32_t code) {
    SCOPED_TRACE("region 0x" + flashfix::hex_digits(static_cast<std::uint16_t>(code)));
    const Place place = place_of(code);
    const Bytes got = region_bytes(serial, place);
    const std::size_t index = flashfix::region_index(p, static_cast<std::uint16_t>(code));
    const Bytes component = flashfix::ilt_component(c.flash, image, index);
    const bool boot_code = code == 0x07 || code == 0x4F || code == 0x2E;
    if (!boot_code) {
        EXPECT_EQ(got, padded(component, place.size));
        return;
    }
    Bytes expected = component;
    if (code == 0x07) {
        // Carried from the adapter: the defaults block, the subsystem ID and
        // the x86 image's checksum.
        for (std::size_t i = 0x202; i < 0x402; ++i) expected[i] = got[i];
        expected[flashfix::kBiosSvidAt] = got[flashfix::kBiosSvidAt];
        expected[flashfix::kBiosSvidAt + 1] = got[flashfix::kBiosSvidAt + 1];
        expected[4 * 512 - 1] = got[4 * 512 - 1];
    }
    EXPECT_EQ(slice(got, 0, component.size()), expected);
    // The time stamp and checksum of the table copy differ between two
    // combinings; every other byte must not.
    expect_table_copy(slice(got, component.size(), c.table), slice(c.flash, 0, c.table), p.table.regions.size());
    expect_erased_from(got, component.size() + c.table);
}

void expect_vpd(const std::string& serial, const char* rm_keyword, const char* rm, const char* vv) {
    const Bytes vpd = region_bytes(serial, famhost::kF10Vpd);
    EXPECT_EQ(keyword(vpd, rm_keyword), rm);
    EXPECT_EQ(keyword(vpd, "VV"), vv);
    expect_vpd_intact(vpd, serial);
}

class K4XUpdate : public UtcTest {};

// ---- the writes ----------------------------------------------------------------------------

// Both revisions take the same image, which holds firmware for each: the
// adapter's revision alone decides which firmware region is written, and
// the other is left as it was.
TEST_F(K4XUpdate, EachChipRevisionWritesTheSevenRegionsInOrder) {
    for (const std::uint16_t revision : {famhost::kK4XRevisionA, famhost::kK4XRevisionB}) {
        SCOPED_TRACE(revision);
        const flashfix::FamilyPreset preset = famhost::k4x_update_preset(revision);
        const Bytes image = flashfix::family_image(preset);
        const futmp::TempFile file(image);
        const std::string serial = "K4XORDER";
        const json host = host_of({.serial = serial, .chip_revision = revision});
        const std::uint32_t other = revision == famhost::kK4XRevisionA ? 0x97 : 0x74;
        fvtest::on_host(host, [&] {
            const Bytes other_before = region_bytes(serial, place_of(other));
            Outcome r;
            const std::string log = logged([&] { r = update(file.path()); });
            EXPECT_EQ(region_bytes(serial, place_of(other)), other_before);
            // The update opens with the chip revision, not the reset choice.
            char opening[64];
            std::snprintf(opening, sizeof opening, "CNAK4ORevA0ptionROMRegionUpdate: Chip Rev.= 0x%x\n", revision);
            EXPECT_TRUE(holds(log, opening)) << log;
            EXPECT_FALSE(holds(log, "ForceDisableReset")) << log;
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_EQ(r.writes, with_vpd(regions_of(revision)));
            EXPECT_EQ(r.seconds, 40);
            EXPECT_TRUE(holds(r.text, "Validating Flash Image File... \nSuccess")) << r.text;
            EXPECT_TRUE(holds(r.text, "Updating Adapter FW... \nSuccess")) << r.text;
            EXPECT_TRUE(holds(r.text, kSavedToAdapters)) << r.text;
        });
        fvtest::in_later_process(host, [&] {
            const Combined c = combined_for(image, kHost);
            for (const std::uint32_t code : regions_of(revision)) expect_region_new(serial, preset, image, c, code);
            expect_vpd(serial, "RM", kNewRm, kNewVv);
        });
    }
}

// The FCoE boot code keeps the adapter's BIOS defaults block and subsystem
// ID, with the x86 image's checksum made right again.
TEST_F(K4XUpdate, TheFcoeBootCodeKeepsTheAdaptersDefaults) {
    const flashfix::FamilyPreset preset = famhost::k4x_update_preset(famhost::kK4XRevisionA);
    const futmp::TempFile file(flashfix::family_image(preset));
    const std::string serial = "K4XBOOT";
    const json host = host_of({.serial = serial});
    // What the adapter's region holds before the update.
    const Bytes current = famhost::k4x_fcoe_boot_code(0xA7, famhost::kF10CurrentSubsystemId);
    fvtest::on_host(host, [&] {
        ASSERT_EQ(slice(region_bytes(serial, famhost::kF10FcoeBootCode), 0, current.size()), current);
        ASSERT_EQ(update(file.path()).status, 0u);
    });
    fvtest::in_later_process(host, [&] {
        const Bytes boot = region_bytes(serial, famhost::kF10FcoeBootCode);
        const Bytes& component = pelkohost::component_of(preset, 0x07);
        constexpr std::size_t x86 = 4 * 512;
        expect_adapters_defaults(boot, current, component);
        // The FCode and EFI images and the locator as the image has them.
        EXPECT_EQ(slice(boot, x86, component.size() - x86), slice(component, x86, component.size() - x86));
    });
}

// ---- the VPD step and the final texts ------------------------------------------------------

// The version keywords of the VPD region follow the image: "RM", or "V9"
// where the region has no "RM", and "VV"; a region with none of them is
// left with its keywords.
TEST_F(K4XUpdate, VpdKeywordsAfterTheUpdate) {
    struct Case {
        const char* name;
        K4XVpd vpd;
        const char* rm_keyword;
        const char* rm;
        const char* vv;
    };
    const Case cases[] = {
        {"RM and VV", K4XVpd::RmVv, "RM", kNewRm, kNewVv},
        {"V9 and VV", K4XVpd::V9Vv, "V9", kNewRm, kNewVv},
        {"none of them", K4XVpd::NoVersions, "RM", "", ""},
    };
    const flashfix::FamilyPreset preset = famhost::k4x_update_preset(famhost::kK4XRevisionA);
    const futmp::TempFile file(flashfix::family_image(preset));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "K4XVPD";
        const json host = host_of({.serial = serial, .vpd = c.vpd});
        fvtest::on_host(host, [&] {
            const Bytes before = region_bytes(serial, famhost::kF10Vpd);
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_TRUE(holds(r.text, "Updating Adapter VPD... \nSuccess")) << r.text;
            EXPECT_TRUE(holds(r.text, kSavedToAdapters)) << r.text;
            if (c.vpd == K4XVpd::NoVersions) {
                EXPECT_EQ(region_bytes(serial, famhost::kF10Vpd), before);
            }
        });
        if (c.vpd == K4XVpd::NoVersions) continue;
        fvtest::in_later_process(host, [&] { expect_vpd(serial, c.rm_keyword, c.rm, c.vv); });
    }
}

// The final text by the adapter's port count, the reset-disable word and
// the VPD step's result; the status is 0 in every row.
TEST_F(K4XUpdate, FinalTexts) {
    enum class VpdStep { updated, missing, read_back_differs };
    struct Case {
        const char* name;
        std::vector<std::uint32_t> hosts;
        std::uint16_t disable_reset;
        VpdStep vpd;
        std::string text;
    };
    const std::string one_port_errors = "Flash update complete on HBA ";
    const Case cases[] = {
        {"one port", {kHost}, 0, VpdStep::updated, kSavedToAdapters},
        {"two ports", {kHost, 2}, 0, VpdStep::updated, kSavedToAdapter},
        {"one port, reset disabled", {kHost}, 1, VpdStep::updated, kReboot},
        {"two ports, reset disabled", {kHost, 2}, 1, VpdStep::updated, kReboot},
        {"two ports, no VPD region", {kHost, 2}, 0, VpdStep::missing, kWithErrors},
        {"one port, no VPD region", {kHost}, 1, VpdStep::missing, "(Unable to update VPD version)."},
        {"two ports, VPD read back differs", {kHost, 2}, 1, VpdStep::read_back_differs, kWithErrors},
        {"one port, VPD read back differs", {kHost}, 0, VpdStep::read_back_differs, "(Unable to update VPD version)."},
    };
    const flashfix::FamilyPreset preset = famhost::k4x_update_preset(famhost::kK4XRevisionA);
    const futmp::TempFile file(flashfix::family_image(preset));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "K4XFINAL";
        const json host = host_of(
            {.serial = serial, .hosts = c.hosts, .vpd = c.vpd == VpdStep::missing ? K4XVpd::Missing : K4XVpd::RmVv});
        fvtest::on_host(host, [&] {
            if (c.vpd == VpdStep::read_back_differs)
                bksim::override_bytes(kHost, pelkohost::kCbReadFlash, "data",
                                      famhost::family10_vpd_of(serial, K4XVpd::RmVv));
            const Outcome r = update(file.path(), c.disable_reset);
            bksim::clear_injections();
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_TRUE(holds(r.text, c.text)) << r.text;
            std::vector<std::uint32_t> writes = kRegionsA;
            if (c.vpd != VpdStep::missing) writes.push_back(0x81);
            EXPECT_EQ(r.writes, writes);
            if (c.vpd != VpdStep::updated && c.hosts.size() == 1) {
                EXPECT_TRUE(holds(r.text, one_port_errors)) << r.text;
            }
            EXPECT_EQ(holds(r.text, "Updating Adapter VPD... \nUnsuccessful"), c.vpd == VpdStep::read_back_differs)
                << r.text;
        });
    }
}

// A reset-disabled answer of the region writer counts as a written region.
TEST_F(K4XUpdate, AResetDisabledAnswerCountsAsWritten) {
    const flashfix::FamilyPreset preset = famhost::k4x_update_preset(famhost::kK4XRevisionB);
    const Bytes image = flashfix::family_image(preset);
    const futmp::TempFile file(image);
    const std::string serial = "K4XNOTACT";
    const json host = host_of({.serial = serial, .chip_revision = famhost::kK4XRevisionB});
    fvtest::on_host(host, [&] {
        sdregion::ex2().clear();
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED, SD_ERR_NOT_ACTIVATED, SD_ERR_NOT_ACTIVATED});
        const Outcome r = update(file.path(), 1);
        EXPECT_EQ(r.status, 0u) << r.text;
        EXPECT_EQ(r.writes, with_vpd(kRegionsB));
        EXPECT_TRUE(holds(r.text, kReboot)) << r.text;
        // Every write, the VPD's too, with the caller's word.
        EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>(8, 1));
        sdregion::ex2().clear();
    });
    fvtest::in_later_process(host, [&] {
        const Combined c = combined_for(image, kHost);
        for (const std::uint32_t code : kRegionsB) expect_region_new(serial, preset, image, c, code);
    });
}

// ---- a write that fails ----------------------------------------------------------------------

// A region write failing at each position (a lockdown answer too): 34 with
// the number written and no other message, the regions before it new, it and those after it old, the VPD untouched; a
// new process's re-run writes the whole image and the VPD keywords.
TEST_F(K4XUpdate, ARegionWriteFailingAtEachPosition) {
    struct Case {
        std::size_t at;
        std::uint32_t driver_status;
        const char* message;
    };
    const char* failed = kFailedOnThisHba;
    const char* locked = kLockedDown;
    const Case cases[] = {
        {0, kDriverFailed, failed}, {1, kDriverFailed, failed},
        {2, kDriverFailed, failed}, {3, kDriverFailed, failed},
        {4, kDriverFailed, failed}, {5, kDriverFailed, failed},
        {6, kDriverFailed, failed}, {3, pelkohost::kDriverLockedDown, locked},
    };
    const flashfix::FamilyPreset preset = famhost::k4x_update_preset(famhost::kK4XRevisionA);
    const Bytes image = flashfix::family_image(preset);
    const futmp::TempFile file(image);
    const std::string serial = "K4XFAIL";
    const json host = host_of({.serial = serial});
    for (const Case& c : cases) {
        const std::uint32_t code = kRegionsA[c.at];
        SCOPED_TRACE(std::to_string(code) + " answering " + std::to_string(c.driver_status));
        fvtest::on_host(host, [&] {
            const std::vector<Bytes> before = contents_of(serial, kRegionsA);
            const Bytes vpd_before = region_bytes(serial, famhost::kF10Vpd);
            bksim::inject_region_status(serial, static_cast<std::uint16_t>(code), pelkohost::kCbWriteFlash,
                                        c.driver_status, 1);
            const Outcome r = update(file.path());
            bksim::clear_injections();
            EXPECT_EQ(r.status, 34u) << r.text;
            EXPECT_EQ(r.writes, first(kRegionsA, c.at + 1));
            // The write's own error is replaced by the unfinished text.
            EXPECT_FALSE(holds(r.text, c.message)) << r.text;
            EXPECT_TRUE(holds(r.text, none_of(c.at))) << r.text;
            EXPECT_FALSE(holds(r.text, "Updating Adapter VPD")) << r.text;
            // The pause after each write, the failed one too, and after the loop.
            EXPECT_EQ(r.seconds, static_cast<std::int64_t>(5 * (c.at + 2)));
            expect_kept_from(c.at, kRegionsA, before, contents_of(serial, kRegionsA));
            EXPECT_EQ(region_bytes(serial, famhost::kF10Vpd), vpd_before);
        });
        fvtest::in_later_process(host, [&] {
            const Combined c0 = combined_for(image, kHost);
            for (std::size_t i = 0; i < c.at; ++i) expect_region_new(serial, preset, image, c0, kRegionsA[i]);
            expect_vpd(serial, "RM", famhost::kF10OldRm, famhost::kF10OldVv);
            const Outcome rerun = update(file.path());
            EXPECT_EQ(rerun.status, 0u) << rerun.text;
            EXPECT_EQ(rerun.writes, with_vpd(kRegionsA));
        });
        fvtest::in_later_process(host, [&] {
            const Combined c1 = combined_for(image, kHost);
            for (const std::uint32_t done : kRegionsA) expect_region_new(serial, preset, image, c1, done);
            expect_vpd(serial, "RM", kNewRm, kNewVv);
        });
    }
}

// ---- refusals before the first write ---------------------------------------------------------

flashfix::FamilyPreset preset_a() { return famhost::k4x_update_preset(famhost::kK4XRevisionA); }

// The preset with the component of `code` replaced by `bytes`.
Bytes image_with(std::uint16_t code, const Bytes& bytes) {
    return flashfix::family_image(with_component(preset_a(), code, bytes));
}
Bytes image_without(std::uint16_t code) {
    flashfix::FamilyPreset p = preset_a();
    remove_entry(p, code);
    return flashfix::family_image(p);
}
Bytes image_with_twin(std::uint16_t code) {
    flashfix::FamilyPreset p = preset_a();
    const std::size_t at = flashfix::region_index(p, code);
    p.table.regions.push_back(p.table.regions[at]);
    p.components.push_back(p.components[at]);
    return flashfix::family_image(p);
}
Bytes image_with_revision(std::uint16_t code, std::uint16_t revision) {
    flashfix::FamilyPreset p = preset_a();
    p.table.regions[flashfix::region_index(p, code)].chip_revision = revision;
    return flashfix::family_image(p);
}

// Images the update refuses before its first write, without a read
// outside the file (the address sanitizer watches): the adapter is left as
// it was.
TEST_F(K4XUpdate, BadImagesWriteNothing) {
    const flashfix::FamilyPreset preset = preset_a();
    const Bytes good = flashfix::family_image(preset);
    const std::size_t table = flashfix::ilt_table_length(good);
    const std::size_t varnick = flashfix::region_index(preset, 0x73);
    const Bytes& iscsi = pelkohost::component_of(preset, 0x4F);
    const Bytes& firmware = pelkohost::component_of(preset, 0x74);
    // The NIC boot code's images, none of them marked last, the locator behind.
    Bytes endless_nic_chain = flashfix::chain({flashfix::chain_spec(flashfix::ImageKind::StandardBios, 0x8020),
                                               flashfix::chain_spec(flashfix::ImageKind::Efi, 0x8020)});
    const Bytes locator = flashfix::locator({});
    endless_nic_chain.insert(endless_nic_chain.end(), locator.begin(), locator.end());
    flashfix::FamilyPreset other_card = preset;
    for (flashfix::IltRegion& r : other_card.table.regions) r.card_type = 0x0004;

    const char* missing = kMissingComponent;
    std::vector<BadImage> cases = entries_past_the_image(preset, varnick, "a Varnick component");
    cases.insert(cases.end(),
                 {
                     {"a file shorter than the table header", slice(good, 0, 10), 450, "File signature or layout"},
                     {"a file cut inside its last component", slice(good, 0, good.size() - 16), 507, missing},
                     {"a NIC boot code chain without a last image", image_with(0x2E, endless_nic_chain), 452,
                      "Incorrect flash image file for HBA"},
                     {"no component of the adapter's card type", flashfix::family_image(other_card), 34, none_of(0)},
                     // The build wants each of the seven regions once.
                     {"no boot loader", image_without(0x72), 34, none_of(0)},
                     {"no firmware of the adapter's revision", image_without(0x74), 34, none_of(0)},
                     // The header check finds no component of the adapter's chip revision.
                     {"a CRBInit of another chip revision", image_with_revision(0x70, 0x5C), 505, kChipRevision},
                     {"a firmware of another chip revision", image_with_revision(0x74, 0x58), 505, kChipRevision},
                     {"two boot loaders", image_with_twin(0x72), 34, none_of(0)},
                     // Firmware is refused, not cut to its region.
                     {"firmware one byte over its region",
                      image_with(0x74, padded(firmware, famhost::kF10FirmwareA.size + 1)), 34, kRegionSize},
                     {"iSCSI boot code and table one byte over the region",
                      image_with(0x4F, padded(iscsi, famhost::kF10IscsiBootCode.size - table + 1)), 34, kRegionSize},
                     {"a boot loader one byte over its region",
                      image_with(0x72, padded(pelkohost::component_of(preset, 0x72), famhost::kF10BootLoader.size + 1)),
                      34, kRegionSize},
                 });
    const std::string serial = "K4XBAD";
    const json host = host_of({.serial = serial});
    fvtest::on_host(host, [&] {
        const std::vector<Bytes> before = contents_of(serial, kAllRegions);
        const Bytes vpd_before = region_bytes(serial, famhost::kF10Vpd);
        for (const BadImage& c : cases) {
            SCOPED_TRACE(c.name);
            const futmp::TempFile file(c.image);
            const Outcome r = update(file.path());
            expect_refused(r, c.status, c.message);
            EXPECT_TRUE(holds(r.text, "Validating Flash Image File... \nFailed")) << r.text;
            EXPECT_FALSE(holds(r.text, "Updating Flash on HBA")) << r.text;
        }
        EXPECT_EQ(contents_of(serial, kAllRegions), before);
        EXPECT_EQ(region_bytes(serial, famhost::kF10Vpd), vpd_before);

        // An iSCSI boot code that fills its region with the table exactly is written.
        const Bytes fits_image = image_with(0x4F, padded(iscsi, famhost::kF10IscsiBootCode.size - table));
        const futmp::TempFile fits(fits_image);
        const Outcome r = update(fits.path());
        EXPECT_EQ(r.status, 0u) << r.text;
        EXPECT_EQ(r.writes, with_vpd(kRegionsA));
        const Bytes boot = region_bytes(serial, famhost::kF10IscsiBootCode);
        EXPECT_EQ(text_of(slice(boot, famhost::kF10IscsiBootCode.size - table, 4)), "ZILT");
    });
}

// CRBInit and firmware entries of another chip revision beside the
// adapter's are passed over: the region takes the adapter's component,
// wherever the other stands in the table.
TEST_F(K4XUpdate, EntriesOfAnotherChipRevisionArePassedOver) {
    struct Case {
        const char* name;
        std::uint16_t adapter;
        std::uint16_t code;
        std::uint16_t other_revision;
        bool other_first;
    };
    const Case cases[] = {
        {"CRBInit of 0x5C behind the one for all", famhost::kK4XRevisionA, 0x70, 0x5C, false},
        {"CRBInit of 0x58 before the one for all", famhost::kK4XRevisionA, 0x70, 0x58, true},
        {"CRBInit of 0x54 on a 0x58 adapter", famhost::kK4XRevisionB, 0x70, 0x54, true},
        {"firmware 0x74 of 0x58 on a 0x54 adapter", famhost::kK4XRevisionA, 0x74, 0x58, true},
        {"firmware 0x97 of 0x54 on a 0x58 adapter", famhost::kK4XRevisionB, 0x97, 0x54, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flashfix::FamilyPreset p = famhost::k4x_update_preset(c.adapter);
        const std::size_t at = flashfix::region_index(p, c.code);
        flashfix::IltRegion other = p.table.regions[at];
        other.chip_revision = c.other_revision;
        other.version = {7, 7, 7};
        Bytes other_component;
        if (c.code == 0x70) {
            flashfix::TrailerSpec t = flashfix::crbinit_spec();
            t.major = 7;
            other_component = flashfix::trailer_component(t);
        } else {
            flashfix::NicFirmwareSpec f;
            f.major = 7;
            other_component = flashfix::nic_firmware(f);
        }
        ASSERT_NE(other_component, p.components[at]);
        const Bytes own = p.components[at];
        const auto where = static_cast<std::ptrdiff_t>(c.other_first ? at : at + 1);
        p.table.regions.insert(p.table.regions.begin() + where, other);
        p.components.insert(p.components.begin() + where, other_component);
        const futmp::TempFile file(flashfix::family_image(p));
        const std::string serial = "K4XREV";
        fvtest::on_host(host_of({.serial = serial, .chip_revision = c.adapter}), [&] {
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_EQ(r.writes, with_vpd(regions_of(c.adapter)));
            EXPECT_EQ(region_bytes(serial, place_of(c.code)), padded(own, place_of(c.code).size));
        });
    }
}

// The refusals of the adapter, the file and the request, each before the
// first write.
TEST_F(K4XUpdate, RefusalsBeforeAnyWrite) {
    const futmp::TempFile file(flashfix::family_image(preset_a()));
    const std::string serial = "K4XREF";
    json host = host_of({.serial = serial, .hosts = {kHost, 2}});
    host["adapters"][0]["functions"][0]["ports"].push_back(bktest::virt_port(5, 1));
    fvtest::on_host(host, [&] {
        const std::vector<Bytes> before = contents_of(serial, kAllRegions);
        struct Case {
            const char* name;
            std::function<Outcome()> run;
            std::uint32_t status;
            std::string message;
        };
        const Case cases[] = {
            {"a request for one region", [&] { return update(file.path(), 0, 0x07); }, 34, none_of(0)},
            {"a file that does not open", [&] { return update("/nonexistent/k4x.bin"); }, 1,
             "Unable to open boot/multi-boot image file (/nonexistent/k4x.bin)!"},
            {"a virtual port", [&] { return update(file.path(), 0, 0xFF, 5); }, 286,
             "Option is not available with virtual port HBA"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            expect_refused(c.run(), c.status, c.message);
        }
        expect_short_file_refused([](const char* path) { return update(path); });

        // The FCoE boot code whose defaults the new one keeps cannot be read.
        bksim::inject_region_status(serial, 0x07, pelkohost::kCbReadFlash, kDriverFailed, 30);
        const Outcome unreadable = update(file.path());
        bksim::clear_injections();
        expect_refused(unreadable, 36, "Unable to read boot code region of HBA");

        // No device.
        expect_refused(update_port(CNAK4ORevA0ptionROMRegionUpdate, written_regions, nullptr, file.path()), 8,
                       "Adapter not found!");
        EXPECT_EQ(contents_of(serial, kAllRegions), before);
    });
}

// A region of the sequence the layout does not list: nothing is written,
// whichever region it is (without 0x07 there are no BIOS defaults to read).
TEST_F(K4XUpdate, ARegionTheLayoutLacksWritesNothing) {
    const futmp::TempFile file(flashfix::family_image(preset_a()));
    for (const std::uint32_t code : kRegionsA) {
        SCOPED_TRACE(code);
        const std::string serial = "K4XNOREG";
        json host = host_of({.serial = serial});
        famhost::described_regions(host).push_back(famhost::removed_region(code));
        fvtest::on_host(host, [&] {
            ASSERT_FALSE(bksim::flash_region(serial, static_cast<std::uint16_t>(code)));
            expect_refused(update(file.path()), 34, none_of(0));
        });
    }
}

// The adapter's BIOS defaults that cannot be carried into the new boot code
// (a defaults block that would pass the end of the adapter's region), and a
// region buffer that cannot be allocated, refuse the update before its
// first write.
TEST_F(K4XUpdate, FailuresOfTheBuildWriteNothing) {
    const futmp::TempFile file(flashfix::family_image(preset_a()));
    const std::string serial = "K4XBUILD";
    fvtest::on_host(host_of({.serial = serial}), [&] {
        const std::vector<Bytes> before = contents_of(serial, kAllRegions);
        const Place boot = famhost::kF10FcoeBootCode;
        bksim::flash_write(serial, boot.start + 0x200, Bytes(6, 'X'));
        bksim::flash_write(serial, boot.start + boot.size - 100, Bytes{'M', 'E', 'Y', 'D', 'Q', ' '});
        const Bytes planted = region_bytes(serial, boot);
        expect_refused(update(file.path()), 458, "Unable to preserve BIOS default area of HBA");
        EXPECT_EQ(region_bytes(serial, boot), planted);

        if (FAILING_ALLOCATOR) {
            bksim::flash_write(serial, boot.start, before[0]);
            // The firmware's region buffer, the last one the build makes.
            failalloc::fail_size = famhost::kF10FirmwareA.size;
            const Outcome r = update(file.path());
            failalloc::fail_size = 0;
            expect_refused(r, 115, kNoMemory);
            EXPECT_EQ(contents_of(serial, kAllRegions), before);
        }
    });
}

// ---- the XML report ------------------------------------------------------------------------------

// In XML mode the outcome is the status footer of the adapter's element (a
// whole document for one adapter, the element alone over all adapters) and
// no console line leaks into it.
TEST_F(K4XUpdate, XmlReport) {
    struct Case {
        const char* name;
        bool all_adapters;
        const char* path;                      // null: the image
        std::optional<std::uint16_t> failing;  // a region whose write fails
        std::uint32_t status;
        const char* message;  // null: none
    };
    const futmp::TempFile file(flashfix::family_image(preset_a()));
    const Case cases[] = {
        {"one adapter written", false, nullptr, std::nullopt, 0, nullptr},
        {"all adapters written", true, nullptr, std::nullopt, 0, nullptr},
        {"one adapter, no file", false, "/nonexistent/k4x.bin", std::nullopt, 1,
         "Unable to open boot/multi-boot image file"},
        {"all adapters, no file", true, "/nonexistent/k4x.bin", std::nullopt, 1,
         "Unable to open boot/multi-boot image file"},
        {"one adapter, the CRBInit write fails", false, nullptr, std::uint16_t{0x70}, 34,
         "Unable to complete updating all flash regions (3 of 7)"},
    };
    const std::string serial = "K4XXML";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(host_of({.serial = serial}), [&] {
            if (c.failing) bksim::inject_region_status(serial, *c.failing, pelkohost::kCbWriteFlash, kDriverFailed, 1);
            const Outcome r =
                in_xml_mode(c.all_adapters, [&] { return update(c.path != nullptr ? c.path : file.path()); });
            bksim::clear_injections();
            expect_xml_report(r, c.status, c.message, c.all_adapters);
            EXPECT_FALSE(holds(r.text, "Validating Flash Image File")) << r.text;
        });
    }
}

// ---- the write gates and the sequence ---------------------------------------------------------

// Which regions each gate writes, for a request of all regions and for one
// region, on each chip revision; the reset-disabled answer is a write.
TEST_F(K4XUpdate, WriteGates) {
    enum class Gate { fc, ethernet };
    struct Case {
        const char* name;
        Gate gate;
        std::uint32_t request;
        std::uint16_t revision;
        std::uint32_t region;
        std::uint32_t status;  // 0: written
    };
    const std::uint16_t a = famhost::kK4XRevisionA;
    const std::uint16_t b = famhost::kK4XRevisionB;
    const Case cases[] = {
        {"FC: FCoE boot code", Gate::fc, 0xFF, a, 0x07, 0},
        {"FC: iSCSI boot code", Gate::fc, 0xFF, a, 0x4F, 0},
        {"FC: CRBInit", Gate::fc, 0xFF, a, 0x70, 0},
        {"FC: boot loader", Gate::fc, 0xFF, b, 0x72, 0},
        {"FC: Varnick", Gate::fc, 0xFF, b, 0x73, 0},
        {"FC: VPD", Gate::fc, 0xFF, a, 0x81, 0},
        {"FC: firmware 0x74 on 0x54", Gate::fc, 0xFF, a, 0x74, 0},
        {"FC: firmware 0x97 on 0x54", Gate::fc, 0xFF, a, 0x97, 19},
        {"FC: firmware 0x97 on 0x58", Gate::fc, 0xFF, b, 0x97, 0},
        {"FC: firmware 0x74 on 0x58", Gate::fc, 0xFF, b, 0x74, 19},
        {"FC: NIC boot code", Gate::fc, 0xFF, a, 0x2E, 19},
        {"FC: one region asked, that region", Gate::fc, 0x2E, a, 0x2E, 0},
        {"FC: one region asked, another", Gate::fc, 0x2E, a, 0x07, 19},
        {"Ethernet: NIC boot code", Gate::ethernet, 0xFF, a, 0x2E, 0},
        {"Ethernet: FCoE boot code", Gate::ethernet, 0xFF, a, 0x07, 8},
        {"Ethernet: firmware", Gate::ethernet, 0xFF, b, 0x97, 8},
        {"Ethernet: one region asked, that region", Gate::ethernet, 0x2E, a, 0x2E, 8},
    };
    for (const std::uint16_t revision : {a, b}) {
        const std::string serial = "K4XGATE";
        fvtest::on_host(host_of({.serial = serial, .chip_revision = revision}), [&] {
            SDMDevice* port = fvtest::port_of(kHost);
            ASSERT_NE(port, nullptr);
            for (const Case& c : cases) {
                if (c.revision != revision) continue;
                SCOPED_TRACE(c.name);
                const fureq::Request request(c.request);
                const Place place = place_of(c.region);
                Bytes buffer(place.size, static_cast<std::uint8_t>(0x60 + c.region));
                std::uint32_t status = 0xFFFFFFFF;
                const std::vector<std::uint32_t> writes = written_regions([&] {
                    brenik::testing::seconds_with_clock([&] {
                        status = c.gate == Gate::fc
                                     ? FCUpdateK4XOptionRom(port, buffer.data(), c.region, place.size, 0)
                                     : EthernetUpdateK4XOptionRom(port, buffer.data(), c.region, place.size, 0);
                    });
                });
                EXPECT_EQ(status, c.status);
                if (c.status == 0) {
                    EXPECT_EQ(writes, std::vector<std::uint32_t>{c.region});
                    EXPECT_EQ(region_bytes(serial, place), buffer);
                } else {
                    EXPECT_TRUE(writes.empty());
                }
            }
            const fureq::Request request(0xFF);
            Bytes buffer(0x100, 0x11);
            EXPECT_EQ(FCUpdateK4XOptionRom(nullptr, buffer.data(), 0x07, 0x100, 0), 19u);
            EXPECT_EQ(FCUpdateK4XOptionRom(port, nullptr, 0x07, 0x100, 0), 19u);
            EXPECT_EQ(EthernetUpdateK4XOptionRom(nullptr, buffer.data(), 0x2E, 0x100, 0), 8u);
            EXPECT_EQ(EthernetUpdateK4XOptionRom(port, nullptr, 0x2E, 0x100, 0), 8u);
            // "Written, not activated" is a write; any other answer is handed on.
            const Place vpd = famhost::kF10Vpd;
            Bytes vpd_buffer(vpd.size, 0x22);
            sdregion::ex2().clear();
            sdregion::ex2().script({SD_ERR_NOT_ACTIVATED, 0x20000001u});
            EXPECT_EQ(FCUpdateK4XOptionRom(port, vpd_buffer.data(), 0x81, vpd.size, 1), 0u);
            EXPECT_EQ(FCUpdateK4XOptionRom(port, vpd_buffer.data(), 0x81, vpd.size, 1), 0x20000001u);
            sdregion::ex2().clear();
        });
    }
}

TEST(K4XUpdateSequence, SequenceByChipRevision) {
    constexpr std::uint32_t u = 0xA5A5A5A5;
    struct Case {
        std::uint16_t revision;
        std::uint32_t count;
        std::array<std::uint32_t, 12> expected;
    };
    const Case cases[] = {
        {0x54, 8, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x74, 0x81, u, u, u, u}},
        {0x58, 8, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97, 0x81, u, u, u, u}},
        {0x00, 8, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97, 0x81, u, u, u, u}},
        {0x55, 8, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97, 0x81, u, u, u, u}},
        {0x54, 11, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x74, 0x81, 0, 0, 0, u}},
        {0x58, 0, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97, 0x81, u, u, u, u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.revision) + " count " + std::to_string(c.count));
        std::array<std::uint32_t, 12> list;
        list.fill(u);
        InitK4XFlashUpdateSequence(list.data(), c.count, c.revision);
        EXPECT_EQ(list, c.expected);
        if (c.count == 8) {
            const auto built = morix::flash::k4x::update_sequence(c.revision);
            EXPECT_TRUE(std::equal(built.begin(), built.end(), c.expected.begin()));
        }
    }
    InitK4XFlashUpdateSequence(nullptr, 8, 0x54);
}

}  // namespace
