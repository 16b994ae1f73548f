// The first converged family's update over the simulated 0x8001 adapter:
// the six regions written in their fixed order (the EDC PHY firmware only
// on the board that takes it), each region 0xFF past its component, both
// boot codes with the layout table behind them and the FCoE boot code with
// the adapter's defaults, the FC and NIC VPD keywords read back by a new
// process, the completion texts, every refusal before the first write, a
// write failing at each position and a re-run that completes, and the write
// gates on their own.
#include "morix/cnaupdate.h"
#include "optionromfile_internal.h"
#include "morix/optionstate.h"
#include "vpdpreserve_internal.h"
#include "xml_report_internal.h"

#include "../src/cnaplan.h"
#include "../../images/src/regionlayout.h"

#include "family9_host.h"
#include "pelko_update_host.h"
#include "request_scope.h"
#include "sd_region_doubles.h"
#include "failing_allocator.h"
#include "single_copy_update_host.h"
#include "temp_file.h"

#include "bk_vpd_walk.h"

#include "brenik/timeseam.h"

#include "flashfix/bios.h"
#include "flashfix/chains.h"
#include "flashfix/families.h"
#include "flashfix/ilt.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using famhost::Family9Spec;
using flashfix::FamilyPreset;
using namespace scuhost;

constexpr std::uint32_t kHost = 1;
constexpr std::uint32_t kSecondHost = 2;

const std::vector<std::uint32_t> kRegions = {0x2E, 0x41, 0x40, 0x07, 0x01};
const std::vector<std::uint32_t> kEdcRegions = {0x2E, 0x41, 0x45, 0x40, 0x07, 0x01};

// The writes of an update of `regions`: each region, and after the FCoE
// boot code and the firmware the FC library's own refresh of the FC VPD's
// version fields (copy 0 and, on a two-port board, copy 1: both lie in one
// flash block, so each write names 0x14); then, when `vpd_steps`, the
// update's VPD steps: FC copy 0 (and copy 1), NIC copy 0 (and copy 1).
std::vector<std::uint32_t> writes_of(const std::vector<std::uint32_t>& regions, bool two_ports, bool vpd_steps) {
    std::vector<std::uint32_t> writes;
    const std::size_t copies = two_ports ? 2 : 1;
    for (const std::uint32_t code : regions) {
        writes.push_back(code);
        if (code == 0x07 || code == 0x01) writes.insert(writes.end(), copies, 0x14);
    }
    if (!vpd_steps) return writes;
    writes.insert(writes.end(), copies, 0x14);
    writes.push_back(0x2C);
    if (two_ports) writes.push_back(0x2D);
    return writes;
}

// The keywords the preset's image gives the VPD (multi-boot 1.33.34, FC
// firmware 1.6.1, the FCoE boot code's BIOS, FCode and EFI images), and the
// ones the adapter holds before.
struct Keyword {
    const char* name;
    const char* before;
    const char* after;
};
constexpr Keyword kFcKeywords[] = {
    {"V1", "04.01", "01.09"}, {"V3", "04.02.03", "01.06.01"}, {"V4", "04.03", "01.07"},
    {"V5", "04.04", "01.08"}, {"RM", "040506", "013334"},
};
constexpr Keyword kNicRm{"RM", "030405", "013334"};

// ---- the image ---------------------------------------------------------------------

// The FCoE boot code of the image: an x86 image of four blocks with a
// chip-defaults block ("MEYDQ " at 0x200, then 0xC3) for the update to
// replace with the adapter's, an FCode and an EFI image, and the flash
// layout locator behind the chain.
Bytes fcoe_boot_code() {
    using flashfix::ImageKind;
    flashfix::ChainImageSpec bios = flashfix::chain_spec(ImageKind::StandardBios, 0x8001, false, 0x0107);
    bios.units = 4;
    Bytes x86 = flashfix::chain_image(bios);
    flashfix::put_text(x86, 0x200, "MEYDQ ");
    std::fill(x86.begin() + 0x206, x86.begin() + 0x400, 0xC3);
    flashfix::set_bios_checksum(x86, 0, flashfix::Sum::Right);
    return flashfix::concat(
        {x86, flashfix::chain_with_locator({flashfix::chain_spec(ImageKind::FCode, 0x8001, false, 0x0108),
                                            flashfix::chain_spec(ImageKind::Efi, 0x8001, true, 0x0109)})});
}

// The first converged preset as the library takes it, with the boot code
// above and the EDC board named in the adapter's typed card list.
FamilyPreset cna_preset() {
    FamilyPreset p = flashfix::library_preset(flashfix::Family::Dervaan);
    p.components[flashfix::region_index(p, 0x07)] = fcoe_boot_code();
    p.table.lists.at(0).entries.push_back({0x1E6B, p.device_id, p.subsystem_vendor, famhost::kFamily9EdcSubsystem});
    return p;
}

// The preset with the component of `code` replaced by `bytes`.
Bytes image_with(std::uint32_t code, const Bytes& bytes) {
    return flashfix::family_image(with_component(cna_preset(), code, bytes));
}

// ---- the host -----------------------------------------------------------------------

json host_of(Family9Spec s) { return bktest::host(json::array({famhost::family9_adapter(s)})); }

json one_port(const std::string& serial, bool edc_board = false) {
    return host_of({.serial = serial, .hosts = {kHost}, .edc_board = edc_board});
}
json two_ports(const std::string& serial, bool edc_board = false) {
    return host_of({.serial = serial, .hosts = {kHost, kSecondHost}, .edc_board = edc_board});
}

// The region codes written by `call`, in order, named by where each write
// starts.
std::vector<std::uint32_t> written_regions(const std::function<void()>& call) {
    return pelkohost::written_regions(call, famhost::family9_places());
}

// One update of the port (of the first host) on the virtual clock.
Outcome update_port(SDMDevice* port, const char* file, std::uint16_t disable_reset = 0,
                    std::optional<std::uint32_t> request_region = 0xFF) {
    return scuhost::update_port(CNAOptionROMRegionUpdate, written_regions, port, file, disable_reset, request_region);
}
Outcome update(const char* file, std::uint16_t disable_reset = 0, std::optional<std::uint32_t> request_region = 0xFF) {
    return update_host(CNAOptionROMRegionUpdate, written_regions, kHost, file, disable_reset, request_region);
}

// ---- what the flash holds after ----------------------------------------------------------

// A region as the update leaves it: the component, for a boot code the
// image's layout table behind it, then 0xFF to the region's end. The FCoE
// boot code is fitted to the adapter, so only its other images and the
// table are compared here.
void expect_region_new(const std::string& serial, const FamilyPreset& p, const Bytes& image, std::uint32_t code) {
    SCOPED_TRACE("region 0x" + flashfix::hex_digits(static_cast<std::uint16_t>(code)));
    const Place place = place_of(serial, code);
    ASSERT_NE(place.size, 0u);
    const Bytes got = region_bytes(serial, place);
    const Bytes& component = component_of(p, code);
    if (code != 0x2E && code != 0x07) {
        EXPECT_EQ(got, padded(component, place.size));
        return;
    }
    constexpr std::size_t kX86 = 4 * 512;
    const std::size_t compared = code == 0x07 ? kX86 : 0;
    EXPECT_EQ(slice(got, compared, component.size() - compared),
              slice(component, compared, component.size() - compared));
    expect_table_behind(got, component.size(), p, image);
}

void expect_regions_new(const std::string& serial, const FamilyPreset& p, const Bytes& image,
                        const std::vector<std::uint32_t>& codes) {
    for (const std::uint32_t code : codes) expect_region_new(serial, p, image, code);
}

// The FC keywords of a VPD copy, new or as before, the copy still the
// adapter's.
void expect_fc_keywords(const Bytes& vpd, bool stamped, const std::string& serial) {
    for (const Keyword& k : kFcKeywords) EXPECT_EQ(keyword(vpd, k.name), stamped ? k.after : k.before) << k.name;
    expect_vpd_intact(vpd, serial);
}

void expect_nic_keyword(const Bytes& vpd, bool stamped, const std::string& serial) {
    EXPECT_EQ(keyword(vpd, kNicRm.name), stamped ? kNicRm.after : kNicRm.before);
    expect_vpd_intact(vpd, serial);
}

// Both VPDs after an update (or a failed one): copy 0 of each stamped as
// asked, copy 1 stamped too or, on a single-port board, still blank.
void expect_vpd(const std::string& serial, bool stamped, bool copy1_blank) {
    const Bytes blank(0x200, 0xFF);
    expect_fc_keywords(region_bytes(serial, 0x14), stamped, serial);
    expect_nic_keyword(region_bytes(serial, 0x2C), stamped, serial);
    if (copy1_blank) {
        EXPECT_EQ(region_bytes(serial, 0x16), blank);
        EXPECT_EQ(region_bytes(serial, 0x2D), blank);
        return;
    }
    expect_fc_keywords(region_bytes(serial, 0x16), stamped, serial);
    expect_nic_keyword(region_bytes(serial, 0x2D), stamped, serial);
}

class CnaUpdate : public UtcTest {
protected:
    const FamilyPreset preset = cna_preset();
    const Bytes image = flashfix::family_image(preset);
};

// ---- the order, the boards, the texts ------------------------------------------------------

// Every board writes its regions in the fixed order with the pauses after
// each (1 s per NIC-side region, 11 s after the MPI firmware, 2 s after the
// FCoE boot code, 1 s after the firmware, 1 s after the loop); only the EDC
// board gets the EDC PHY firmware, though every image carries it. Then both
// VPDs are stamped (a single-port board's blank copies left blank), and the
// completion text follows the port count and the reset option.
TEST_F(CnaUpdate, WritesTheRegionsInOrderAndStampsBothVpds) {
    struct Case {
        const char* name;
        bool two_ports;
        bool edc_board;
        std::uint16_t disable_reset;
        std::int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {"single port", false, false, 0, 17, kSavedToAdapters},
        {"single port, no reset", false, false, 1, 17, kReboot},
        {"two ports", true, false, 0, 17, kSavedToAdapter},
        {"two ports, no reset", true, false, 1, 17, kReboot},
        {"EDC board", false, true, 1, 18, kReboot},
        {"EDC board, two ports", true, true, 0, 18, kSavedToAdapter},
    };
    const futmp::TempFile file(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "CNAORDER";
        const json host = c.two_ports ? two_ports(serial, c.edc_board) : one_port(serial, c.edc_board);
        fvtest::on_host(host, [&] {
            const Bytes edc_before = region_bytes(serial, 0x45);
            const Outcome r = update(file.path(), c.disable_reset);
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_EQ(r.writes, writes_of(c.edc_board ? kEdcRegions : kRegions, c.two_ports, true));
            EXPECT_TRUE(holds(r.text, c.text)) << r.text;
            EXPECT_FALSE(holds(r.text, "Unsuccessful")) << r.text;
            if (c.disable_reset != 0) {
                // Without resets the pauses are all the time the update takes.
                EXPECT_EQ(r.seconds, c.seconds);
            } else {
                EXPECT_GE(r.seconds, c.seconds);
            }
            if (!c.edc_board) {
                EXPECT_EQ(region_bytes(serial, 0x45), edc_before);
            }
        });
        fvtest::in_later_process(host, [&] {
            expect_regions_new(serial, preset, image, c.edc_board ? kEdcRegions : kRegions);
            expect_vpd(serial, true, !c.two_ports);
        });
    }
}

// The progress lines, each region's and both VPD steps', with their results.
TEST_F(CnaUpdate, PrintsEachStep) {
    const futmp::TempFile file(image);
    const std::string serial = "CNATEXT";
    fvtest::on_host(one_port(serial, true), [&] {
        const Outcome r = update(file.path());
        ASSERT_EQ(r.status, 0u) << r.text;
        const char* steps[] = {"Validating Flash Image File... \nSuccess",
                               "Updating Flash on HBA 0 - BK-CNATEXT. Please wait...",
                               "Updating Adapter NIC Boot Code... \nSuccess",
                               "Updating Adapter NIC MPI Config Parameters... \nSuccess",
                               "Updating Adapter NIC EDC FW... \nSuccess",
                               "Updating Adapter NIC MPI FW... \nSuccess",
                               "Updating Adapter FCoE Boot Code... \nSuccess",
                               "Updating Adapter FW... \nSuccess",
                               "Updating Adapter FCoE VPD... \nSuccess",
                               "Updating Adapter NIC VPD... \nSuccess",
                               kSavedToAdapters};
        std::size_t at = 0;
        for (const char* step : steps) {
            const std::size_t found = r.text.find(step, at);
            ASSERT_NE(found, std::string::npos) << step << "\n" << r.text;
            at = found;
        }
    });
    fvtest::on_host(two_ports(serial), [&] {
        const Outcome r = update(file.path());
        EXPECT_TRUE(holds(r.text, "Updating Flash on HBA port(s) - BK-CNATEXT. Please wait...")) << r.text;
    });
}

// ---- the buffers -------------------------------------------------------------------------

// The FCoE boot code is the image's, fitted to the adapter, with the
// adapter's subsystem ID and defaults block carried over (its checksum
// recomputed), then the time-stamped layout table, then 0xFF; the NIC boot
// code is the image's with the table behind it.
TEST_F(CnaUpdate, BootCodesCarryTheTableAndTheAdaptersDefaults) {
    const futmp::TempFile file(image);
    const std::string serial = "CNABOOT";
    fvtest::on_host(one_port(serial), [&] {
        const Bytes current = region_bytes(serial, 0x07);
        ASSERT_EQ(text_of(slice(current, 0x200, 6)), "MEYDQ ");
        const std::time_t started = brenik::timeseam::now();
        const Outcome r = update(file.path());
        ASSERT_EQ(r.status, 0u) << r.text;

        const Bytes boot = region_bytes(serial, 0x07);
        expect_adapters_defaults(boot, current, component_of(preset, 0x07));
        // Fitted to the adapter: its model text in the x86 image.
        EXPECT_EQ(text_of(slice(boot, flashfix::kBiosModelAt, 10)), "BK-CNABOOT");

        const std::size_t length = flashfix::ilt_table_length(image);
        for (const std::uint32_t code : {0x07u, 0x2Eu}) {
            SCOPED_TRACE(code);
            const Bytes region = region_bytes(serial, code);
            const std::size_t behind = component_of(preset, code).size();
            expect_table_behind(region, behind, preset, image);
            expect_stamped(slice(region, behind, length), preset.table.regions.size(), started, false);
        }
        EXPECT_EQ(slice(region_bytes(serial, 0x2E), 0, component_of(preset, 0x2E).size()), component_of(preset, 0x2E));
    });
}

// ---- what is passed over ------------------------------------------------------------------

// A component the image lacks for the adapter's card type, or a region the
// layout lacks, is not written; the rest are and the update succeeds.
TEST_F(CnaUpdate, MissingComponentsAndRegionsArePassedOver) {
    struct Case {
        const char* name;
        std::uint32_t code;
        bool from_layout;         // else from the image
        std::uint16_t card_type;  // the image entry's, when not from the layout
    };
    const Case cases[] = {
        {"no MPI configuration in the image", 0x41, false, 0},
        {"MPI configuration for another card type", 0x41, false, 0x0004},
        {"no firmware in the image", 0x01, false, 0},
        {"no MPI configuration region in the layout", 0x41, true, 0},
        {"no FCoE boot code region in the layout", 0x07, true, 0},
        {"no NIC boot code region in the layout", 0x2E, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = cna_preset();
        if (!c.from_layout) {
            if (c.card_type == 0) {
                remove_entry(p, c.code);
            } else {
                p.table.regions[flashfix::region_index(p, static_cast<std::uint16_t>(c.code))].card_type = c.card_type;
            }
        }
        const Bytes img = flashfix::family_image(p);
        const futmp::TempFile file(img);
        const std::string serial = "CNAPASS";
        json host = one_port(serial);
        if (c.from_layout) famhost::described_regions(host).push_back(famhost::removed_region(c.code));
        std::vector<std::uint32_t> expected = kRegions;
        std::erase(expected, c.code);
        fvtest::on_host(host, [&] {
            // What the flash holds where the region is (listed or not).
            const auto held = [&] {
                return region_bytes(serial, pelkohost::place_in(famhost::family9_places(), c.code));
            };
            const Bytes before = held();
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_EQ(r.writes, writes_of(expected, false, true));
            EXPECT_TRUE(holds(r.text, kSavedToAdapters)) << r.text;
            EXPECT_EQ(held(), before);
        });
        fvtest::in_later_process(host, [&] {
            expect_regions_new(serial, p, img, expected);
            // The VPD steps ran: the multi-boot keyword is the image's.
            EXPECT_EQ(keyword(region_bytes(serial, 0x14), "RM"), kFcKeywords[4].after);
            EXPECT_EQ(keyword(region_bytes(serial, 0x2C), "RM"), kNicRm.after);
        });
    }
}

// ---- answers of the writers ----------------------------------------------------------------

// "Written, reset disabled" from either writer counts as written: the
// later regions follow and the update returns 0. Every write and VPD step
// takes the caller's reset option.
TEST_F(CnaUpdate, ResetDisabledAnswersDoNotStopTheUpdate) {
    const futmp::TempFile file(image);
    const std::string serial = "CNARESET";
    const json host = one_port(serial, true);
    fvtest::on_host(host, [&] {
        sdregion::ex2().clear();
        sdregion::ex().clear();
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        sdregion::ex().script({SD_ERR_NOT_ACTIVATED});
        const Outcome r = update(file.path(), 0);
        EXPECT_EQ(r.status, 0u) << r.text;
        EXPECT_EQ(r.writes, writes_of(kEdcRegions, false, true));
        EXPECT_TRUE(holds(r.text, kSavedToAdapters)) << r.text;
        // The NIC side and the VPD copies through the block-aligned writer,
        // the FC side through the older one.
        EXPECT_EQ(sdregion::ex2().reset_words(), (std::vector<SD_UINT16>{0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(sdregion::ex().reset_words(), (std::vector<SD_UINT16>{0, 0}));

        sdregion::ex2().clear();
        sdregion::ex().clear();
        const Outcome quiet = update(file.path(), 1);
        EXPECT_EQ(quiet.status, 0u) << quiet.text;
        EXPECT_EQ(sdregion::ex2().reset_words(), (std::vector<SD_UINT16>{1, 1, 1, 1, 1, 1}));
        EXPECT_EQ(sdregion::ex().reset_words(), (std::vector<SD_UINT16>{1, 1}));
        sdregion::ex2().clear();
        sdregion::ex().clear();
    });
    fvtest::in_later_process(host, [&] { expect_regions_new(serial, preset, image, kEdcRegions); });
}

// ---- failures after the writes: the VPD -----------------------------------------------------

// A VPD step that fails changes only the message; the NIC step's result is
// the one the message follows.
TEST_F(CnaUpdate, VpdFailuresChangeOnlyTheMessage) {
    // A VPD without "RM" and "V9": the multi-boot version has nowhere to go.
    const auto without_rm = [](const std::string& serial) {
        return famhost::summed_vpd("BK CNA", {{"SN", serial}, {"V1", "04.01"}});
    };
    struct Case {
        const char* name;
        bool two_ports;
        bool fc_fails;
        bool nic_fails;
        const char* text;
    };
    const Case cases[] = {
        {"single port, NIC VPD fails", false, false, true,
         "Flash update complete on HBA 0 - BK-CNAVPD (Unable to update VPD version)."},
        {"two ports, NIC VPD fails", true, false, true, kWithErrors},
        {"FC VPD fails, the NIC VPD counts", false, true, false, kSavedToAdapters},
    };
    const futmp::TempFile file(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "CNAVPD";
        Family9Spec s{.serial = serial, .hosts = {kHost}};
        if (c.two_ports) s.hosts.push_back(kSecondHost);
        if (c.fc_fails) s.fc_vpd = without_rm(serial);
        if (c.nic_fails) s.nic_vpd = without_rm(serial);
        fvtest::on_host(host_of(s), [&] {
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_TRUE(holds(r.text, c.text)) << r.text;
            EXPECT_TRUE(holds(r.text, c.fc_fails ? "Updating Adapter FCoE VPD... \nUnsuccessful"
                                                 : "Updating Adapter FCoE VPD... \nSuccess"))
                << r.text;
            EXPECT_TRUE(holds(r.text, c.nic_fails ? "Updating Adapter NIC VPD... \nUnsuccessful"
                                                  : "Updating Adapter NIC VPD... \nSuccess"))
                << r.text;
            expect_regions_new(serial, preset, image, kRegions);
        });
    }
}

// ---- interruption ----------------------------------------------------------------------------

// A region write failing at each position (a lockdown answer too): the
// status of that region, the regions before it new, it and those after it as they were, no VPD step;
// a re-run from a new process then leaves the whole new image and the new
// VPD keywords.
TEST_F(CnaUpdate, ARegionWriteFailingAtEachPosition) {
    struct Case {
        std::uint32_t code;
        std::uint32_t status;
        std::uint32_t driver_status = kDriverFailed;
    };
    // A lockdown answer is a refused write like any other: the region's status.
    const Case cases[] = {{0x2E, 455},
                          {0x41, 460},
                          {0x45, 457},
                          {0x40, 456},
                          {0x07, 458},
                          {0x01, 459},
                          {0x01, 459, pelkohost::kDriverLockedDown}};
    const futmp::TempFile file(image);
    const std::string serial = "CNAFAIL";
    const json host = two_ports(serial, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto at =
            static_cast<std::size_t>(std::find(kEdcRegions.begin(), kEdcRegions.end(), c.code) - kEdcRegions.begin());
        const std::vector<std::uint32_t> done = first(kEdcRegions, at);
        std::vector<std::uint32_t> written = writes_of(done, true, false);
        written.push_back(c.code);
        fvtest::on_host(host, [&] {
            const std::vector<Bytes> before = contents_of(serial, kEdcRegions);
            bksim::inject_region_status(serial, static_cast<std::uint16_t>(c.code), kCbWriteFlash, c.driver_status, 1);
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, c.status) << r.text;
            EXPECT_EQ(r.writes, written);
            EXPECT_TRUE(holds(r.text, "Flash update failed on this HBA 0 with error (0x")) << r.text;
            EXPECT_TRUE(holds(r.text, "Failed")) << r.text;
            EXPECT_FALSE(holds(r.text, "VPD")) << r.text;
            expect_kept_from(at, kEdcRegions, before, contents_of(serial, kEdcRegions));
        });
        fvtest::in_later_process(host, [&] {
            expect_regions_new(serial, preset, image, done);
            // No VPD step: the multi-boot keyword of every copy as before
            // (the FC library refreshes the other FC keywords itself after
            // the boot code and the firmware).
            for (const std::uint32_t vpd : {0x14u, 0x16u})
                EXPECT_EQ(keyword(region_bytes(serial, vpd), "RM"), kFcKeywords[4].before);
            for (const std::uint32_t vpd : {0x2Cu, 0x2Du})
                EXPECT_EQ(keyword(region_bytes(serial, vpd), "RM"), kNicRm.before);

            const Outcome again = update(file.path());
            EXPECT_EQ(again.status, 0u) << again.text;
            EXPECT_EQ(again.writes, writes_of(kEdcRegions, true, true));
        });
        fvtest::in_later_process(host, [&] {
            expect_regions_new(serial, preset, image, kEdcRegions);
            expect_vpd(serial, true, false);
        });
    }
}

// ---- refusals before any write ------------------------------------------------------------------

// Refusals of the request, the file and the adapter's reads: each writes
// nothing and names its cause.
TEST_F(CnaUpdate, RefusalsBeforeAnyWrite) {
    const futmp::TempFile file(image);
    const futmp::TempFile empty(Bytes{});
    const std::string serial = "CNAREF";
    const std::string short_file = short_read_file();
    ASSERT_TRUE(reads_short(short_file)) << "no file that reads shorter than it measures";
    struct Case {
        const char* name;
        const char* path;
        std::optional<std::uint32_t> request;
        std::function<void()> before;
        std::uint32_t status;
        std::string message;
    };
    const Case cases[] = {
        {"a request for the FCoE boot code alone",
         file.path(),
         0x07,
         {},
         34,
         "Unable to complete updating all flash regions (0 of 6) of HBA 0 (BK-CNAREF)!"},
        {"no request recorded",
         file.path(),
         std::nullopt,
         {},
         34,
         "Unable to complete updating all flash regions (0 of 6) of HBA 0 (BK-CNAREF)!"},
        {"no file",
         "/nonexistent/cna.bin",
         0xFF,
         {},
         1,
         "Unable to open boot/multi-boot image file (/nonexistent/cna.bin)!"},
        {"an empty file", empty.path(), 0xFF, {}, 115, kNoMemory},
        {"a file that reads short",
         short_file.c_str(),
         0xFF,
         {},
         33,
         "Selected file (" + short_file + ") appears to be corrupted!"},
        {"the running boot code unreadable", file.path(), 0xFF,
         [&] { bksim::inject_region_status(serial, 0x07, kCbReadFlash, kDriverFailed, 30); }, 36,
         "Unable to read boot code region of adapter 0 (BK-CNAREF)!"},
        {"a layout without regions", file.path(), 0xFF, [] { sdregion::empty_layout() = true; }, 37,
         "Specified flash update region is invalid!"},
    };
    fvtest::on_host(one_port(serial), [&] {
        const std::vector<Bytes> before = contents_of(serial, kEdcRegions);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.before) c.before();
            const Outcome r = update(c.path, 0, c.request);
            bksim::clear_injections();
            sdregion::empty_layout() = false;
            expect_refused(r, c.status, c.message);
        }
        EXPECT_EQ(contents_of(serial, kEdcRegions), before);
        expect_vpd(serial, false, true);

        expect_refused(update_port(nullptr, file.path()), 8, "Adapter not found!");
    });
}

// A virtual port is refused, named by its port name.
TEST_F(CnaUpdate, AVirtualPortIsRefused) {
    const futmp::TempFile file(image);
    const std::string serial = "CNAVPORT";
    json host = one_port(serial);
    host["adapters"][0]["functions"][0]["ports"].push_back(bktest::virt_port(5, 1));
    fvtest::on_host(host, [&] {
        expect_refused(update_port(fvtest::port_of(5), file.path()), 286,
                       "Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:05)!");
    });
}

// What the build refuses after a passed validation, before any write: the
// adapter's BIOS defaults that cannot be carried over (458), a write buffer
// that cannot be allocated (115).
TEST_F(CnaUpdate, BuildRefusalsAfterValidationWriteNothing) {
    const futmp::TempFile file(image);
    const std::string serial = "CNABUILD";
    fvtest::on_host(one_port(serial), [&] {
        const std::vector<Bytes> before = contents_of(serial, kEdcRegions);
        // The running boot code's defaults block would pass the region's end.
        const Place boot = famhost::kF9BootCode;
        bksim::flash_write(serial, boot.start + 0x200, Bytes(6, 0xFF));
        const Bytes marker = {'M', 'E', 'Y', 'D', 'Q', ' '};
        bksim::flash_write(serial, boot.start + boot.size - 0x100, marker);
        expect_refused(update(file.path()), 458, "Unable to preserve BIOS default area of HBA 0 (BK-CNABUILD)!");
        EXPECT_EQ(contents_of(serial, {0x2E, 0x41, 0x45, 0x40, 0x01}),
                  (std::vector<Bytes>{before[0], before[1], before[2], before[3], before[5]}));
    });
    if (!FAILING_ALLOCATOR) GTEST_SKIP() << "the address sanitizer keeps its own allocator";
    fvtest::on_host(one_port(serial), [&] {
        const std::vector<Bytes> before = contents_of(serial, kEdcRegions);
        // The firmware region's buffer, the last the build makes.
        failalloc::fail_size = famhost::kF9Firmware.size;
        const Outcome r = update(file.path());
        failalloc::fail_size = 0;
        expect_refused(r, 115, kNoMemory);
        EXPECT_EQ(contents_of(serial, kEdcRegions), before);
    });
}

// ---- bad input -------------------------------------------------------------------------------------

// Images refused before the first write, without a read outside the file
// (the address sanitizer watches); a boot code that fills its region with
// the table exactly is written.
TEST_F(CnaUpdate, BadImagesWriteNothing) {
    const std::size_t table = flashfix::ilt_table_length(image);
    const std::size_t mpi = flashfix::region_index(preset, 0x40);
    FamilyPreset other = cna_preset();
    other.table.lists = {
        flashfix::CardList{flashfix::kPresetCardType, {{0x1E6B, 0x8001, 0x1E6B, 0x0999}}, std::nullopt}};
    // A NIC boot code whose chain has no last image (its locator then not
    // looked for).
    const Bytes endless = flashfix::chain({flashfix::chain_spec(flashfix::ImageKind::StandardBios, 0x8000),
                                           flashfix::chain_spec(flashfix::ImageKind::Efi, 0x8000, false)});
    // The FCoE boot code fitted to the adapter is rejected: no image header.
    Bytes unfit = fcoe_boot_code();
    unfit[0] = 0x00;

    const char* missing = kMissingComponent;
    std::vector<BadImage> cases = entries_past_the_image(preset, mpi, "an MPI firmware");
    cases.insert(
        cases.end(),
        {
            {"the image cut inside its components", slice(image, 0, image.size() - 100), 507, missing},
            {"an image for another adapter", flashfix::family_image(other), 451, "Incorrect flash image for HBA 0"},
            {"a file shorter than the table header", slice(image, 0, 10), 451, "Incorrect flash image for HBA 0"},
            {"an unfit FCoE boot code", image_with(0x07, unfit), 452, "Incorrect flash image file for HBA 0"},
            {"a NIC boot chain without a last image", image_with(0x2E, endless), 452,
             "Incorrect flash image file for HBA 0"},
            {"NIC boot code and table one byte over the region",
             image_with(0x2E, padded(component_of(preset, 0x2E), famhost::kF9NicBootCode.size - table + 1)), 34,
             kRegionSize},
            {"FCoE boot code and table one byte over the region",
             image_with(0x07, padded(fcoe_boot_code(), famhost::kF9BootCode.size - table + 1)), 34, kRegionSize},
            {"MPI firmware one byte over the region",
             image_with(0x40, padded(component_of(preset, 0x40), famhost::kF9MpiFirmware.size + 1)), 34, kRegionSize},
        });
    const std::string serial = "CNABAD";
    fvtest::on_host(one_port(serial, true), [&] {
        const std::vector<Bytes> before = contents_of(serial, kEdcRegions);
        for (const BadImage& c : cases) {
            SCOPED_TRACE(c.name);
            const futmp::TempFile file(c.image);
            expect_refused(update(file.path()), c.status, c.message);
        }
        EXPECT_EQ(contents_of(serial, kEdcRegions), before);

        for (const std::uint32_t code : {0x2Eu, 0x07u}) {
            SCOPED_TRACE(code);
            const Place place = place_of(serial, code);
            const Bytes fits = image_with(
                code, padded(code == 0x07 ? fcoe_boot_code() : component_of(preset, code), place.size - table));
            const futmp::TempFile file(fits);
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_EQ(r.writes, writes_of(kEdcRegions, false, true));
            EXPECT_EQ(text_of(slice(region_bytes(serial, code), place.size - table, 4)), "ZILT");
        }
    });
}

// ---- XML -------------------------------------------------------------------------------------------

// In XML mode the update is the adapter's element and its status: no
// message on success, the refusal's otherwise; framed as a document for one
// adapter, bare when the run covers all adapters.
TEST_F(CnaUpdate, ReportsInXmlMode) {
    const futmp::TempFile file(image);
    const futmp::TempFile wrong(slice(image, 0, 10));
    const std::string serial = "CNAXML";
    struct Case {
        const char* name;
        const char* path;
        bool all_adapters;
        bool boot_unreadable;
        std::uint32_t status;
        const char* message;  // nullptr: none
    };
    const Case cases[] = {
        {"one adapter written", file.path(), false, false, 0, nullptr},
        {"all adapters written", file.path(), true, false, 0, nullptr},
        {"one adapter, a wrong image", wrong.path(), false, false, 451, "Incorrect flash image for HBA 0"},
        {"all adapters, a wrong image", wrong.path(), true, false, 451, "Incorrect flash image for HBA 0"},
        {"one adapter, its boot code unreadable", file.path(), false, true, 36, "Unable to read boot code region"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(one_port(serial), [&] {
            if (c.boot_unreadable) bksim::inject_region_status(serial, 0x07, kCbReadFlash, kDriverFailed, 30);
            const Outcome r = in_xml_mode(c.all_adapters, [&] { return update(c.path); });
            expect_xml_report(r, c.status, c.message, c.all_adapters);
        });
    }
}

// ---- the write gates and the order ------------------------------------------------------------------

// Each gate writes only its side's regions, and only for the request it
// serves; the FC gate also writes the one region a request names. A gate
// that refuses answers 8 without a write.
TEST_F(CnaUpdate, WriteGatesServeTheirRegionsOnly) {
    std::array<std::uint32_t, CNA_FLASH_UPDATE_SEQUENCE_LENGTH + 1> order;
    order.fill(0xA5);
    InitCNAFlashUpdateSequence(order.data());
    EXPECT_EQ(order, (std::array<std::uint32_t, 7>{0x2E, 0x41, 0x45, 0x40, 0x07, 0x01, 0xA5}));
    InitCNAFlashUpdateSequence(nullptr);
    EXPECT_EQ(morix::flash::cna::flash_update_sequence(),
              (std::array<std::uint32_t, 6>{0x2E, 0x41, 0x45, 0x40, 0x07, 0x01}));

    using Gate = SDStatusCode (*)(SDMDevice*, std::uint8_t*, std::uint32_t, std::uint32_t, std::uint16_t);
    struct Case {
        const char* name;
        Gate gate;
        std::optional<std::uint32_t> request;
        std::uint32_t region;
        bool writes;
    };
    const Case cases[] = {
        {"NIC gate, NIC boot code", EthernetUpdateOptionRom, 0xFF, 0x2E, true},
        {"NIC gate, MPI configuration", EthernetUpdateOptionRom, 0xFF, 0x41, true},
        {"NIC gate, EDC firmware", EthernetUpdateOptionRom, 0xFF, 0x45, true},
        {"NIC gate, MPI firmware", EthernetUpdateOptionRom, 0xFF, 0x40, true},
        {"NIC gate, FCoE boot code", EthernetUpdateOptionRom, 0xFF, 0x07, false},
        {"NIC gate, a request of one region", EthernetUpdateOptionRom, 0x2E, 0x2E, false},
        {"NIC gate, no request", EthernetUpdateOptionRom, std::nullopt, 0x2E, false},
        {"FC gate, FCoE boot code", FCUpdateOptionRom, 0xFF, 0x07, true},
        {"FC gate, firmware", FCUpdateOptionRom, 0xFF, 0x01, true},
        {"FC gate, NIC boot code", FCUpdateOptionRom, 0xFF, 0x2E, false},
        {"FC gate, the region a request names", FCUpdateOptionRom, 0x41, 0x41, true},
        {"FC gate, another region than the request's", FCUpdateOptionRom, 0x41, 0x07, false},
        {"FC gate, no request", FCUpdateOptionRom, std::nullopt, 0x07, false},
    };
    const std::string serial = "CNAGATE";
    fvtest::on_host(one_port(serial, true), [&] {
        SDMDevice* port = fvtest::port_of(kHost);
        ASSERT_NE(port, nullptr);
        std::uint8_t fill = 0x30;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Place place = place_of(serial, c.region);
            // Bytes of its own for each case, so that an earlier case's
            // write does not pass for this one's.
            Bytes data(place.size, ++fill);
            std::optional<fureq::Request> request;
            if (c.request) request.emplace(*c.request);
            SDStatusCode answer = 0xFFFFFFFF;
            const std::vector<std::uint32_t> writes =
                written_regions([&] { answer = c.gate(port, data.data(), c.region, place.size, 1); });
            EXPECT_EQ(answer, c.writes ? 0u : CNA_WRITE_REFUSED);
            EXPECT_EQ(writes, c.writes ? writes_of({c.region}, false, false) : std::vector<std::uint32_t>{});
            EXPECT_EQ(region_bytes(serial, c.region) == data, c.writes);
        }
        const fureq::Request all(0xFF);
        Bytes data(16, 0);
        EXPECT_EQ(EthernetUpdateOptionRom(nullptr, data.data(), 0x2E, 16, 0), CNA_WRITE_REFUSED);
        EXPECT_EQ(EthernetUpdateOptionRom(port, nullptr, 0x2E, 16, 0), CNA_WRITE_REFUSED);
        EXPECT_EQ(FCUpdateOptionRom(nullptr, data.data(), 0x07, 16, 0), CNA_WRITE_REFUSED);
        EXPECT_EQ(FCUpdateOptionRom(port, nullptr, 0x07, 16, 0), CNA_WRITE_REFUSED);
    });
}

// ---- the build on its own ---------------------------------------------------------------------------

// The build over bytes alone: a request of one region is validated but
// gets no writes; the layout decides the region sizes; the EDC firmware
// only for an adapter that takes it.
TEST(CnaPlan, WritesFollowTheLayoutAndTheRequest) {
    namespace cna = morix::flash::cna;
    const FamilyPreset p = cna_preset();
    const Bytes img = flashfix::family_image(p);
    std::vector<SDM_OPT_ROM_REGION> layout = layout_of(famhost::family9_places());
    cna::PlanInput in;
    in.image = img;
    in.layout = layout;
    in.info.SSVID = p.subsystem_vendor;
    in.info.SSDID = p.subsystem_device;
    in.info.RequestRegion = 0xFF;
    const auto codes = [](const cna::Plan& plan) {
        std::vector<std::uint32_t> out;
        for (const auto& w : plan.writes) out.push_back(w.code);
        return out;
    };

    // No running boot code: the FCoE boot code's defaults cannot be kept.
    cna::Plan plan = cna::build_plan(in);
    EXPECT_EQ(plan.status, 458u);
    EXPECT_TRUE(plan.validated);
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_TRUE(plan.combined.empty());

    std::erase_if(layout, [](const SDM_OPT_ROM_REGION& r) { return r.Region == 0x07; });
    in.layout = layout;
    plan = cna::build_plan(in);
    ASSERT_EQ(plan.status, 0u);
    EXPECT_EQ(codes(plan), (std::vector<std::uint32_t>{0x2E, 0x41, 0x40, 0x01}));
    EXPECT_EQ(plan.card_type, flashfix::kPresetCardType);
    EXPECT_EQ(plan.combined.size(), img.size());
    for (const auto& w : plan.writes) EXPECT_EQ(w.buffer.size(), *morix::flash::layout_region_size(layout, w.code));
    EXPECT_EQ(plan.versions.RiscFwVersion.New[0], 1);
    EXPECT_EQ(plan.versions.RiscFwVersion.New[1], 6);

    in.edc_update = true;
    plan = cna::build_plan(in);
    EXPECT_EQ(codes(plan), (std::vector<std::uint32_t>{0x2E, 0x41, 0x45, 0x40, 0x01}));

    in.info.RequestRegion = 0x01;
    plan = cna::build_plan(in);
    EXPECT_EQ(plan.status, 0u);
    EXPECT_TRUE(plan.validated);
    EXPECT_TRUE(plan.writes.empty());

    in.info.RequestRegion = 0xFF;
    in.info.SSDID = 0x0999;
    plan = cna::build_plan(in);
    EXPECT_EQ(plan.status, 451u);
    EXPECT_FALSE(plan.validated);
    EXPECT_TRUE(plan.writes.empty());
}

}  // namespace
