// The Drusa update over the simulated 0x8044 adapter: the nine image regions
// written in sequence order with the caller's reset choice, the buffers
// (0xFF padding, the layout table behind the boot code, the adapter's BIOS
// defaults and subsystem ID in the FCoE boot code), the FCoE firmware never
// written, the NIC/CNA VPD's keywords read back by a new process, the final
// texts, and every way the update is refused before its first write or
// interrupted after it, with a re-run from a new process. Then the
// sequence list and the build on its own.
#include "morix/drusaupdate.h"
#include "optionromfile_internal.h"
#include "morix/optionstate.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "../src/drusaplan.h"

#include "family12_host.h"
#include "flash_versions_host.h"
#include "pelko_update_host.h"
#include "request_scope.h"
#include "sd_region_doubles.h"
#include "failing_allocator.h"
#include "single_copy_update_host.h"
#include "temp_file.h"

#include "bk_vpd_walk.h"

#include "flashfix/bios.h"
#include "flashfix/bytes.h"
#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/families.h"
#include "flashfix/firmware.h"
#include "flashfix/ilt.h"

#include "bksdm/sd_nvram.h"
#include "bksim/control.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using famhost::DrusaVpd;
using namespace scuhost;

constexpr std::uint32_t kHost = 1;
constexpr std::uint32_t kSecondHost = 2;

// The nine image regions in write order, then the VPD step's write.
const std::vector<std::uint32_t> kRegions = {0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xB1, 0xA3, 0x97};
const std::vector<std::uint32_t> kVpdWrite = {0x81};
// Regions of the adapter the update never writes: FC boot code and
// firmware, the FCoE firmware the image carries, the FC VPD copies.
const std::vector<std::uint32_t> kKept = {0x07, 0x01, 0xA4, 0x14, 0x16};

// The preset's multi-boot version 4.33.34 in the VPD's texts.
constexpr char kNewMultiboot[] = "043334";
constexpr char kNewOemText[] = "FFV04.33.34";

// ---- the image ----------------------------------------------------------------------------

// The Drusa fixture image with an FCoE boot code that carries a
// chip-defaults block ("MEYDQ ", 0xC3 behind it) and the chain's own
// subsystem ID, both of which the update replaces with the adapter's.
flashfix::FamilyPreset drusa_preset() {
    flashfix::FamilyPreset p = flashfix::family_preset(flashfix::Family::Drusa);
    p.components[flashfix::region_index(p, 0xA2)] = flashfix::pelko_boot_code(0x8044, 0xC3);
    return p;
}

// ---- the host -----------------------------------------------------------------------------

json host_of(const std::string& serial, std::vector<std::uint32_t> hosts = {kHost}, DrusaVpd vpd = DrusaVpd::RmAndVv) {
    return bktest::host(json::array({famhost::family12_adapter({serial, std::move(hosts), vpd})}));
}

// The host with the description's entry of `code` replaced by `entry`, or
// dropped when `entry` is null.
json host_changing(const std::string& serial, std::uint32_t code, const json& entry,
                   std::vector<std::uint32_t> hosts = {kHost}) {
    json host = host_of(serial, std::move(hosts));
    json& regions = famhost::described_regions(host);
    for (auto it = regions.begin(); it != regions.end(); ++it)
        if ((*it)["code"] == code) {
            regions.erase(it);
            break;
        }
    if (!entry.is_null()) regions.push_back(entry);
    return host;
}

bool group_default(std::uint32_t code) {
    return code == famhost::kF12Vpd.code || code == famhost::kF12FcBootCode.code ||
           code == famhost::kF12FcFirmware.code;
}

// The host whose layout lacks `code`.
json host_without(const std::string& serial, std::uint32_t code) {
    return host_changing(serial, code, group_default(code) ? famhost::removed_region(code) : json());
}

// The region codes written by `call`, in order, by the place each write starts at.
std::vector<std::uint32_t> written_regions(const std::function<void()>& call) {
    return pelkohost::written_regions(call, famhost::family12_places());
}

// One update of the port on the virtual clock.
Outcome update(const char* file, std::uint16_t disable_reset = 0, std::uint32_t request_region = 0xFF,
               std::uint32_t host_no = kHost) {
    return update_host(CNADrusaOptionROMRegionUpdate, written_regions, host_no, file, disable_reset, request_region);
}

// ---- what the flash holds after a write ----------------------------------------------------

// The image's layout table behind a boot code of `length` bytes (its
// checksum and time stamp the update's), then 0xFF to the region's end.
void expect_table_behind(const Bytes& region, std::size_t length, const flashfix::FamilyPreset& p) {
    scuhost::expect_table_behind(region, length, p, flashfix::family_image(p));
}

// A region as the update leaves it: the component (the boot code fitted to
// the adapter, the table behind it), 0xFF to the region's end.
void expect_region_new(const std::string& serial, const flashfix::FamilyPreset& p, std::uint32_t code) {
    SCOPED_TRACE(code);
    const Place place = place_of(serial, code);
    ASSERT_NE(place.size, 0u);
    const Bytes got = region_bytes(serial, place);
    const Bytes& component = component_of(p, static_cast<std::uint16_t>(code));
    switch (code) {
    case 0x2E:
        // The NIC boot code is copied as it stands.
        EXPECT_EQ(slice(got, 0, component.size()), component);
        expect_table_behind(got, component.size(), p);
        return;
    case 0xA2:
    case 0x4F:
        EXPECT_EQ(slice(got, 0, 2), (Bytes{0x55, 0xAA}));
        EXPECT_EQ(slice(got, component.size() - 512, 512), slice(component, component.size() - 512, 512));
        expect_table_behind(got, component.size(), p);
        return;
    default: EXPECT_EQ(got, padded(component, place.size));
    }
}

// The NIC/CNA VPD: the multi-boot keyword ("RM", or "V9" where the VPD has
// no "RM") and "VV" where present name the new or the old image; the other
// keywords and the checksum hold.
void expect_vpd(const std::string& serial, DrusaVpd form, bool stamped) {
    const Bytes vpd = region_bytes(serial, famhost::kF12Vpd);
    const char* multiboot = form == DrusaVpd::V9AndVv ? "V9" : "RM";
    EXPECT_EQ(keyword(vpd, multiboot), stamped ? kNewMultiboot : famhost::kF12OldMultiboot);
    if (form == DrusaVpd::V9AndVv) {
        EXPECT_TRUE(bktest::vpd_keyword(vpd, "RM").empty());
    }
    if (form == DrusaVpd::RmOnly) {
        EXPECT_TRUE(bktest::vpd_keyword(vpd, "VV").empty());
    } else {
        EXPECT_EQ(keyword(vpd, "VV"), stamped ? kNewOemText : famhost::kF12OldOemText);
    }
    expect_vpd_intact(vpd, serial);
}

void expect_whole_image(const std::string& serial, const flashfix::FamilyPreset& p) {
    for (const std::uint32_t code : kRegions) expect_region_new(serial, p, code);
}

// The resets that restart part of the adapter (sub-code 4 only has the
// driver read the flash versions again).
std::vector<bksim::ResetEntry> adapter_resets() {
    std::vector<bksim::ResetEntry> log = bksim::reset_log();
    std::erase_if(log, [](const bksim::ResetEntry& e) { return e.sub_code == 4; });
    return log;
}

class DrusaUpdate : public UtcTest {
protected:
    void SetUp() override {
        UtcTest::SetUp();
        sdregion::ex2().clear();
    }
    void TearDown() override { sdregion::ex2().clear(); }
};

// ---- whole updates ------------------------------------------------------------------------

// Every image region in sequence order with the caller's reset choice, 5
// seconds after each and after the last, then the NIC/CNA VPD; the final
// text by port count and reset choice; a new process reads the new image,
// the kept regions and the VPD's new keywords back.
TEST_F(DrusaUpdate, WholeImageInSequenceOrderAndTheFinalTexts) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> hosts;
        std::uint16_t disable_reset;
        DrusaVpd vpd;
        const char* announce;
        const char* final_text;
    };
    const Case cases[] = {
        {"one port, reset",
         {kHost},
         0,
         DrusaVpd::RmAndVv,
         "Updating Flash on HBA 0 - BK-DRWHOLE. Please wait...",
         kSavedToAdapters},
        {"two ports, reset, V9 for RM",
         {kHost, kSecondHost},
         0,
         DrusaVpd::V9AndVv,
         "Updating Flash on HBA port(s) - BK-DRWHOLE. Please wait...",
         kSavedToAdapter},
        {"two ports, reset disabled, no VV",
         {kHost, kSecondHost},
         1,
         DrusaVpd::RmOnly,
         "Updating Flash on HBA port(s) - BK-DRWHOLE. Please wait...",
         kReboot},
        {"one port, reset disabled",
         {kHost},
         1,
         DrusaVpd::RmAndVv,
         "Updating Flash on HBA 0 - BK-DRWHOLE. Please wait...",
         kReboot},
    };
    const flashfix::FamilyPreset preset = drusa_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "DRWHOLE";
        const json host = host_of(serial, c.hosts, c.vpd);
        fvtest::on_host(host, [&] {
            const std::vector<Bytes> kept = contents_of(serial, kKept);
            bksim::clear_reset_log();
            sdregion::ex2().clear();
            Outcome r;
            const std::string log = logged([&] { r = update(file.path(), c.disable_reset); });
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_EQ(r.writes, joined({kRegions, kVpdWrite}));
            // No opening line of the reset choice or the chip revision.
            EXPECT_TRUE(holds(log, "CNADrusaOptionROMRegionUpdate: Region 0x2e successfully updated (1 of 9).")) << log;
            EXPECT_FALSE(holds(log, "ForceDisableReset")) << log;
            EXPECT_FALSE(holds(log, "Chip Rev.=")) << log;
            EXPECT_EQ(r.seconds, 5 * static_cast<std::int64_t>(kRegions.size() + 1));
            EXPECT_TRUE(holds(r.text, c.announce)) << r.text;
            EXPECT_TRUE(holds(r.text, "Updating Adapter NIC/CNA VPD... \nSuccess")) << r.text;
            EXPECT_TRUE(holds(r.text, c.final_text)) << r.text;
            EXPECT_EQ(contents_of(serial, kKept), kept);
            // Every write, the VPD's included, with the caller's choice.
            EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>(kRegions.size() + 1, c.disable_reset));
            if (c.disable_reset != 0) {
                EXPECT_TRUE(adapter_resets().empty());
            }
        });
        fvtest::in_later_process(host, [&] {
            expect_whole_image(serial, preset);
            expect_vpd(serial, c.vpd, true);
        });
    }
}

// The progress texts, each region's "Success" and the completion, on the console.
TEST_F(DrusaUpdate, ProgressTexts) {
    const flashfix::FamilyPreset preset = drusa_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    const std::string serial = "DRTEXT";
    fvtest::on_host(host_of(serial), [&] {
        const Outcome r = update(file.path());
        ASSERT_EQ(r.status, 0u) << r.text;
        std::string expected = "Validating Flash Image File... \nSuccess\nUpdating Flash on HBA ";
        EXPECT_EQ(r.text.substr(0, expected.size()), expected);
        expected.clear();
        for (const char* progress : {"Updating Adapter NIC Boot Code... ", "Updating Adapter FCoE Boot Code... ",
                                     "Updating Adapter iSCSI Boot Code... ", "Updating Adapter CRBInit... ",
                                     "Updating Adapter BootLoader... ", "Updating Adapter Varnick ... ",
                                     "Updating Adapter Reset Sequence... ", "Updating Adapter MiniDump Templates... ",
                                     "Updating Adapter NIC/CNA FW... ", "Updating Adapter NIC/CNA VPD... "})
            expected += std::string(progress) + "\nSuccess\n";
        expected += std::string(kSavedToAdapters) + "\n";
        ASSERT_GE(r.text.size(), expected.size());
        EXPECT_EQ(r.text.substr(r.text.size() - expected.size()), expected);
    });
}

// The FCoE boot code takes the adapter's chip-defaults block and subsystem
// ID from the running one, the image's checksum made right again; the
// layout table follows it with the update's time stamp.
TEST_F(DrusaUpdate, FcoeBootCodeCarriesTheAdaptersDefaultsAndTheTable) {
    const flashfix::FamilyPreset preset = drusa_preset();
    const Bytes image = flashfix::family_image(preset);
    const futmp::TempFile file(image);
    const std::string serial = "DRBOOT";
    fvtest::on_host(host_of(serial), [&] {
        const Bytes current = region_bytes(serial, famhost::kF12FcoeBootCode);
        ASSERT_EQ(text_of(slice(current, 0x200, 6)), "MEYDQ ");
        const std::time_t started = brenik::timeseam::now();
        const Outcome r = update(file.path());
        ASSERT_EQ(r.status, 0u) << r.text;

        const Bytes boot = region_bytes(serial, famhost::kF12FcoeBootCode);
        const Bytes& component = component_of(preset, 0xA2);
        expect_adapters_defaults(boot, current, component);
        scuhost::expect_table_behind(boot, component.size(), preset, image);

        const Bytes table = slice(boot, component.size(), flashfix::ilt_table_length(image));
        expect_stamped(table, preset.table.regions.size(), started, true);
        // The other boot code regions carry the same table.
        EXPECT_EQ(slice(region_bytes(serial, 0x2E), component_of(preset, 0x2E).size(), table.size()), table);
        EXPECT_EQ(slice(region_bytes(serial, 0x4F), component_of(preset, 0x4F).size(), table.size()), table);
    });
}

// A write answered "written, reset disabled" counts as written and the
// writes go on with the caller's reset choice (here 0); the adapter then
// needs a reboot.
TEST_F(DrusaUpdate, ResetDisabledAnswersCountAndTheWritesGoOn) {
    const flashfix::FamilyPreset preset = drusa_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    struct Case {
        const char* name;
        std::size_t answered;  // the first writes answered so
    };
    const Case cases[] = {{"the first write", 1}, {"every region", kRegions.size()}};
    const std::string serial = "DRNOTACT";
    const json host = host_of(serial);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(host, [&] {
            sdregion::ex2().clear();
            for (std::size_t i = 0; i < c.answered; ++i) sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
            const Outcome r = update(file.path(), 0);
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_EQ(r.writes, joined({kRegions, kVpdWrite}));
            EXPECT_TRUE(holds(r.text, kReboot)) << r.text;
            EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>(kRegions.size() + 1, 0));
        });
        fvtest::in_later_process(host, [&] {
            expect_whole_image(serial, preset);
            expect_vpd(serial, DrusaVpd::RmAndVv, true);
        });
    }
}

// ---- the VPD step ---------------------------------------------------------------------------

// What the VPD step's outcome does to the final text; the update's status
// stays 0.
TEST_F(DrusaUpdate, VpdOutcomesChangeOnlyTheMessage) {
    const flashfix::FamilyPreset preset = drusa_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    struct Case {
        const char* name;
        json host;
        bool read_back_differs;
        const char* step;  // the step's console text; nullptr: no step
        const char* final_text;
    };
    const std::string serial = "DRVPD";
    const Case cases[] = {
        {"a blank VPD", host_of(serial, {kHost}, DrusaVpd::Erased), false, "Updating Adapter NIC/CNA VPD... \nN/A\n",
         "Flash update complete on HBA 0 - BK-DRVPD (Unable to update VPD version)."},
        {"a blank VPD, two ports", host_of(serial, {kHost, kSecondHost}, DrusaVpd::Erased), false,
         "Updating Adapter NIC/CNA VPD... \nN/A\n", kWithErrors},
        {"a read-back that differs", host_of(serial, {kHost, kSecondHost}), true,
         "Updating Adapter NIC/CNA VPD... \nUnsuccessful\n", kWithErrors},
        {"no VPD in the layout", host_without(serial, 0x81), false, nullptr,
         "Flash update complete on HBA 0 - BK-DRVPD (Unable to update VPD version)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(c.host, [&] {
            sdregion::ex2().clear();
            if (c.read_back_differs) {
                // The regions are written; the VPD write is answered 0 and
                // not made, so the read-back finds the old VPD.
                for (std::size_t i = 0; i < kRegions.size(); ++i) sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
                sdregion::ex2().script({SD_ERR_NONE});
            }
            const Outcome r = update(file.path(), 0);
            EXPECT_EQ(r.status, 0u) << r.text;
            if (c.step != nullptr) {
                EXPECT_TRUE(holds(r.text, c.step)) << r.text;
            } else {
                EXPECT_FALSE(holds(r.text, "NIC/CNA VPD")) << r.text;
            }
            EXPECT_TRUE(holds(r.text, c.final_text)) << r.text;
            // None of them writes the VPD region.
            EXPECT_EQ(r.writes, kRegions);
        });
        fvtest::in_later_process(c.host, [&] {
            expect_whole_image(serial, preset);
            if (c.read_back_differs) expect_vpd(serial, DrusaVpd::RmAndVv, false);
        });
    }
}

// In XML mode the update's one message is the status footer of the
// adapter element it opened (the whole document unless it runs over all
// adapters); no console line leaks into it.
TEST_F(DrusaUpdate, XmlReport) {
    const Bytes image = flashfix::family_image(drusa_preset());
    const futmp::TempFile file(image);
    const futmp::TempFile wrong(slice(image, 0, 10));
    const std::string serial = "DRXML";
    struct Case {
        const char* name;
        const char* path;
        bool all_adapters;
        std::uint32_t status;
        const char* message;  // nullptr: none
    };
    const Case cases[] = {
        {"one adapter written", file.path(), false, 0, nullptr},
        {"all adapters written", file.path(), true, 0, nullptr},
        {"one adapter, a wrong image", wrong.path(), false, 450, "File signature or layout does not match with HBA 0"},
        {"all adapters, a wrong image", wrong.path(), true, 450, "File signature or layout does not match with HBA 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(host_of(serial), [&] {
            const Outcome r = in_xml_mode(c.all_adapters, [&] { return update(c.path); });
            expect_xml_report(r, c.status, c.message, c.all_adapters);
        });
    }
}

// ---- the layout -------------------------------------------------------------------------------

// An image region the layout lacks is passed over and nothing is written
// in its place; the others are written and the update completes.
TEST_F(DrusaUpdate, RegionsTheLayoutLacksArePassedOver) {
    const flashfix::FamilyPreset preset = drusa_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    for (const std::uint32_t missing : {0x2Eu, 0xA2u, 0x73u, 0x97u}) {
        SCOPED_TRACE(missing);
        const std::string serial = "DRLACK";
        const json host = host_without(serial, missing);
        const Place place = pelkohost::place_in(famhost::family12_places(), missing);
        fvtest::on_host(host, [&] {
            ASSERT_FALSE(bksim::flash_region(serial, static_cast<std::uint16_t>(missing)));
            const Bytes before = bksim::flash_read(serial, place.start, place.size);
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, 0u) << r.text;
            std::vector<std::uint32_t> writes = joined({kRegions, kVpdWrite});
            std::erase(writes, missing);
            EXPECT_EQ(r.writes, writes);
            EXPECT_EQ(bksim::flash_read(serial, place.start, place.size), before);
            EXPECT_TRUE(holds(r.text, kSavedToAdapters)) << r.text;
        });
        fvtest::in_later_process(host, [&] { expect_vpd(serial, DrusaVpd::RmAndVv, true); });
    }
}

// ---- the image's entries --------------------------------------------------------------------

// Entries the chip-revision rule passes over: reset sequence, mini-dump
// templates and NIC/CNA firmware entries built for the adapter's chip
// revision, beside the generic ones the image must also hold, are not
// written. Twin entries of one region would be written twice, more than
// nine writes: the image is refused before the first of them.
TEST_F(DrusaUpdate, ChipRevisionRuleAndTwinEntries) {
    const flashfix::FamilyPreset base = drusa_preset();
    flashfix::FamilyPreset of_revision = base;
    for (const std::uint16_t code : {0xB1, 0xA3, 0x97}) {
        const std::size_t i = flashfix::region_index(base, code);
        flashfix::IltRegion entry = base.table.regions[i];
        entry.chip_revision = base.chip_revision;
        of_revision.table.regions.push_back(entry);
        Bytes component = base.components[i];
        // The firmware must pass its check; the others differ in every byte.
        if (code != 0x97) component = flashfix::component(component.size(), 0xE0);
        of_revision.components.push_back(component);
    }

    flashfix::FamilyPreset twins = base;
    flashfix::IltRegion second = twins.table.regions[flashfix::region_index(twins, 0x72)];
    second.version = {4, 2, 9};
    twins.table.regions.push_back(second);
    flashfix::TrailerSpec loader = flashfix::bootloader_spec();
    loader.major = 4;
    loader.minor = 2;
    loader.sub = 9;
    loader.length = 2048;
    const Bytes second_loader = flashfix::trailer_component(loader);
    twins.components.push_back(second_loader);

    const std::string serial = "DRENTRY";
    const json host = host_of(serial);
    {
        SCOPED_TRACE("entries of a chip revision");
        const futmp::TempFile file(flashfix::family_image(of_revision));
        fvtest::on_host(host, [&] {
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_EQ(r.writes, joined({kRegions, kVpdWrite}));
            EXPECT_TRUE(holds(r.text, kSavedToAdapters)) << r.text;
            for (const std::uint32_t code : {0xB1u, 0xA3u, 0x97u}) expect_region_new(serial, base, code);
        });
    }
    {
        SCOPED_TRACE("twin boot loader entries");
        const futmp::TempFile file(flashfix::family_image(twins));
        fvtest::on_host(host, [&] {
            const std::vector<Bytes> before = contents_of(serial, joined({kRegions, kVpdWrite}));
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, 34u) << r.text;
            EXPECT_TRUE(r.writes.empty());
            EXPECT_TRUE(holds(r.text,
                              "Validating Flash Image File... \nFailed\n"
                              "Unable to complete updating all flash regions (0 of 9) of HBA"))
                << r.text;
            EXPECT_EQ(r.seconds, 0);
            // No region written, the VPD not touched.
            EXPECT_EQ(contents_of(serial, joined({kRegions, kVpdWrite})), before);
        });
    }
}

// ---- refusals before any write ----------------------------------------------------------------

// Refusals of the adapter, the request, the file and the reads: each
// before the first write, the flash as it was.
TEST_F(DrusaUpdate, RefusalsBeforeAnyWrite) {
    const flashfix::FamilyPreset preset = drusa_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    const std::string serial = "DRREF";
    expect_refused(update_port(CNADrusaOptionROMRegionUpdate, written_regions, nullptr, file.path()), 8,
                   "Adapter not found!");
    struct Case {
        const char* name;
        json host;
        std::function<void()> fault;  // before the update, on the host
        std::string path;
        std::uint32_t request;
        std::uint32_t host_no;
        std::uint32_t status;
        std::string message;
    };
    json with_virtual = host_of(serial);
    with_virtual["adapters"][0]["functions"][0]["ports"].push_back(bktest::virt_port(9, 1));
    const std::vector<Case> cases = {
        {"a request for one region",
         host_of(serial),
         {},
         file.path(),
         0x2E,
         kHost,
         34,
         "Unable to complete updating all flash regions (0 of 9) of HBA"},
        {"no request recorded",
         host_of(serial),
         {},
         file.path(),
         0,
         kHost,
         34,
         "Unable to complete updating all flash regions (0 of 9) of HBA"},
        {"a virtual port",
         with_virtual,
         {},
         file.path(),
         0xFF,
         9,
         286,
         "Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:09)!"},
        {"no file",
         host_of(serial),
         {},
         "/nonexistent/drusa.bin",
         0xFF,
         kHost,
         1,
         "Unable to open boot/multi-boot image file (/nonexistent/drusa.bin)!"},
        {"a layout without regions", host_of(serial), [] { sdregion::empty_layout() = true; }, file.path(), 0xFF, kHost,
         37, "Specified flash update region is invalid!"},
        {"an FCoE boot code region of size 0",
         host_changing(serial, 0xA2, {{"code", 0xA2}, {"start", famhost::kF12FcoeBootCode.start}, {"size", 0}}),
         {},
         file.path(),
         0xFF,
         kHost,
         115,
         "Unable to allocate memory for read buffer!"},
        {"an unreadable FCoE boot code", host_of(serial),
         [&] { bksim::inject_region_status(serial, 0xA2, pelkohost::kCbReadFlash, kDriverFailed, 30); }, file.path(),
         0xFF, kHost, 36, "Unable to read FCoE boot code region of HBA 0 (BK-DRREF)!"},
        // The running boot code's defaults block would pass the region's end.
        {"defaults that cannot be kept",
         host_changing(serial, 0xA2, famhost::generated_region(famhost::kF12FcoeBootCode, "erased")),
         [&] {
             const std::string marker = "MEYDQ ";
             bksim::flash_write(serial, famhost::kF12FcoeBootCode.start + famhost::kF12FcoeBootCode.size - 64,
                                Bytes(marker.begin(), marker.end()));
         },
         file.path(), 0xFF, kHost, 458, "Unable to preserve BIOS default area of HBA 0 (BK-DRREF)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(c.host, [&] {
            if (c.fault) c.fault();
            const std::vector<Bytes> before = contents_of(serial, joined({kRegions, kVpdWrite}));
            const Outcome r = update(c.path.c_str(), 0, c.request, c.host_no);
            sdregion::empty_layout() = false;
            bksim::clear_injections();
            expect_refused(r, c.status, c.message);
            EXPECT_EQ(contents_of(serial, joined({kRegions, kVpdWrite})), before);
        });
    }
    fvtest::on_host(host_of(serial), [] { expect_short_file_refused([](const char* path) { return update(path); }); });
}

// A write buffer that cannot be allocated stops the update before its
// first write.
TEST_F(DrusaUpdate, AWriteBufferThatCannotBeAllocatedWritesNothing) {
    if (!FAILING_ALLOCATOR) GTEST_SKIP() << "the address sanitizer keeps its own allocator";
    const futmp::TempFile file(flashfix::family_image(drusa_preset()));
    const std::string serial = "DRMEM";
    fvtest::on_host(host_of(serial), [&] {
        const std::vector<Bytes> before = contents_of(serial, kRegions);
        // The NIC/CNA firmware's region buffer, the last one the build makes.
        failalloc::fail_size = famhost::kF12Firmware.size;
        const Outcome r = update(file.path());
        failalloc::fail_size = 0;
        expect_refused(r, 115, kNoMemory);
        EXPECT_EQ(contents_of(serial, kRegions), before);
    });
}

// ---- bad input ---------------------------------------------------------------------------------

// The preset with the component of `code` padded to `length` bytes.
Bytes image_with_padded(std::uint16_t code, std::size_t length) {
    flashfix::FamilyPreset p = drusa_preset();
    Bytes& component = p.components[flashfix::region_index(p, code)];
    component = padded(component, length);
    return flashfix::family_image(p);
}

// Images refused before the first write, without a read outside the file
// (the address sanitizer watches).
TEST_F(DrusaUpdate, BadImagesWriteNothing) {
    const flashfix::FamilyPreset preset = drusa_preset();
    const Bytes good = flashfix::family_image(preset);
    const std::size_t table = flashfix::ilt_table_length(good);
    const std::uint32_t nic_region = famhost::kF12NicBootCode.size;
    const std::size_t loader = flashfix::region_index(preset, 0x72);
    // The FCoE firmware is validated although it is never written.
    flashfix::FamilyPreset fc_firmware_as_fcoe = preset;
    flashfix::FirmwareHeaderSpec fc_header;
    fc_header.chip_support = 0x20;
    fc_firmware_as_fcoe.components[flashfix::region_index(preset, 0xA4)] = flashfix::risc_component(fc_header);
    flashfix::FamilyPreset other_card = preset;
    other_card.table.lists = {flashfix::CardList{
        flashfix::kPresetCardType, {{0x1E6B, 0x8044, preset.subsystem_vendor, 0x0999}}, std::nullopt}};
    flashfix::FamilyPreset version_9 = preset;
    version_9.table.version = 9;

    const char* missing = kMissingComponent;
    std::vector<BadImage> cases = entries_past_the_image(preset, loader, "a boot loader");
    cases.insert(cases.end(),
                 {
                     {"the image cut in half", slice(good, 0, good.size() / 2), 507, missing},
                     {"a NIC boot code one byte longer than its region", image_with_padded(0x2E, nic_region + 1), 34,
                      kRegionSize},
                     {"a NIC boot code and table one byte over its region",
                      image_with_padded(0x2E, nic_region - table + 1), 34, kRegionSize},
                     {"an FCoE firmware built for the FC function", flashfix::family_image(fc_firmware_as_fcoe), 452,
                      "Incorrect flash image file for HBA 0 (BK-DRBAD)(ssdid=0x244 ssvid=0x1e6b)!"},
                     {"no card type for the adapter", flashfix::family_image(other_card), 451,
                      "Incorrect flash image for HBA 0 (BK-DRBAD)(ssdid=0x244 ssvid=0x1e6b)!"},
                     {"an unknown table version", flashfix::family_image(version_9), 506,
                      "Incompatible flash image (Unknown flash layout table version)!"},
                     {"a file shorter than the table header", slice(good, 0, 10), 450, "File signature or layout"},
                     {"an empty file", Bytes{}, 451, "Incorrect flash image for HBA"},
                 });
    const std::string serial = "DRBAD";
    const json host = host_of(serial);
    fvtest::on_host(host, [&] {
        const std::vector<Bytes> before = contents_of(serial, joined({kRegions, kVpdWrite}));
        for (const BadImage& c : cases) {
            SCOPED_TRACE(c.name);
            const futmp::TempFile file(c.image);
            expect_refused(update(file.path()), c.status, c.message);
        }
        EXPECT_EQ(contents_of(serial, joined({kRegions, kVpdWrite})), before);

        // A NIC boot code that fills its region with the table exactly is written.
        const futmp::TempFile fits(image_with_padded(0x2E, nic_region - table));
        const Outcome r = update(fits.path());
        EXPECT_EQ(r.status, 0u) << r.text;
        EXPECT_EQ(r.writes, joined({kRegions, kVpdWrite}));
        EXPECT_EQ(text_of(slice(region_bytes(serial, 0x2E), nic_region - table, 4)), "ZILT");
    });
}

// ---- interruption -------------------------------------------------------------------------------

// A region write failing at each position: 34 with the count written, the
// regions before it new, it and those after it old, the VPD untouched; a
// new process's re-run writes the whole image and the VPD.
TEST_F(DrusaUpdate, ARegionWriteFailingAtEachPositionAndTheRerun) {
    const flashfix::FamilyPreset preset = drusa_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    for (std::size_t at = 0; at < kRegions.size(); ++at) {
        const std::uint32_t code = kRegions[at];
        SCOPED_TRACE(code);
        const std::string serial = "DRFAIL";
        const json host = host_of(serial, {kHost, kSecondHost});
        fvtest::on_host(host, [&] {
            const std::vector<Bytes> before = contents_of(serial, kRegions);
            const Bytes vpd_before = region_bytes(serial, famhost::kF12Vpd);
            bksim::inject_region_status(serial, static_cast<std::uint16_t>(code), pelkohost::kCbWriteFlash,
                                        kDriverFailed, 1);
            const Outcome r = update(file.path());
            bksim::clear_injections();
            EXPECT_EQ(r.status, 34u) << r.text;
            EXPECT_EQ(r.writes, first(kRegions, at + 1));
            EXPECT_TRUE(holds(r.text, "Unable to complete updating all flash regions (" + std::to_string(at) +
                                          " of 9) of HBA 0 (BK-DRFAIL)!"))
                << r.text;
            EXPECT_FALSE(holds(r.text, "NIC/CNA VPD")) << r.text;
            // The writes before the failed one and the waits after each and after the last.
            EXPECT_EQ(r.seconds, 5 * static_cast<std::int64_t>(at + 2));
            expect_kept_from(at, kRegions, before, contents_of(serial, kRegions));
            EXPECT_EQ(region_bytes(serial, famhost::kF12Vpd), vpd_before);
        });
        fvtest::in_later_process(host, [&] {
            for (std::size_t i = 0; i < at; ++i) expect_region_new(serial, preset, kRegions[i]);
            expect_vpd(serial, DrusaVpd::RmAndVv, false);
            const Outcome rerun = update(file.path());
            EXPECT_EQ(rerun.status, 0u) << rerun.text;
            EXPECT_EQ(rerun.writes, joined({kRegions, kVpdWrite}));
            EXPECT_TRUE(holds(rerun.text, kSavedToAdapter)) << rerun.text;
        });
        fvtest::in_later_process(host, [&] {
            expect_whole_image(serial, preset);
            expect_vpd(serial, DrusaVpd::RmAndVv, true);
        });
    }
}

// ---- the sequence and the build ------------------------------------------------------------------

TEST(DrusaSequence, CodesWhateverTheCount) {
    constexpr std::uint32_t u = 0xA5A5A5A5;
    const std::vector<std::uint32_t> codes = {0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xB1, 0xA3, 0x97, 0x81};
    struct Case {
        std::uint32_t count;
        std::vector<std::uint32_t> tail;  // entries 10 to 13 after the call
    };
    const Case cases[] = {{10, {u, u, u, u}}, {0, {u, u, u, u}}, {12, {0, 0, u, u}}, {3, {u, u, u, u}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::array<std::uint32_t, 14> list;
        list.fill(u);
        InitDrusaFlashUpdateSequence(list.data(), c.count, 0x03);
        EXPECT_EQ(std::vector<std::uint32_t>(list.begin(), list.begin() + 10), codes);
        EXPECT_EQ(std::vector<std::uint32_t>(list.begin() + 10, list.end()), c.tail);
    }
    InitDrusaFlashUpdateSequence(nullptr, 10, 0);
    const auto sequence = morix::flash::drusa::flash_update_sequence();
    EXPECT_EQ(std::vector<std::uint32_t>(sequence.begin(), sequence.end()), codes);
}

// The build alone, as the plan fuzzer drives it: no adapter, a layout of
// the test's making.
TEST(DrusaBuild, WritesOfTheLayoutWithoutAnAdapter) {
    namespace dr = morix::flash::drusa;
    const flashfix::FamilyPreset preset = drusa_preset();
    const Bytes image = flashfix::family_image(preset);
    std::vector<SDM_OPT_ROM_REGION> layout = layout_of(famhost::family12_places());
    dr::PlanInput in;
    in.image = image;
    in.layout = layout;
    in.info.SSVID = preset.subsystem_vendor;
    in.info.SSDID = preset.subsystem_device;
    in.info.ChipRevision = preset.chip_revision;
    in.info.PciDeviceId = famhost::kFamily12Device;
    in.info.RequestRegion = 0xFF;

    // Without the running FCoE boot code no defaults are carried; the
    // FCoE firmware the layout lists is not among the writes.
    dr::Plan plan = dr::build_plan(in);
    ASSERT_EQ(plan.status, 0u);
    EXPECT_TRUE(plan.validated);
    std::vector<std::uint32_t> codes;
    for (const auto& w : plan.writes) {
        codes.push_back(w.code);
        EXPECT_EQ(w.region, w.code);
    }
    EXPECT_EQ(codes, kRegions);
    for (const auto& w : plan.writes)
        EXPECT_EQ(w.buffer.size(), pelkohost::place_in(famhost::family12_places(), w.code).size) << w.code;

    // With a running boot code but no adapter the defaults cannot be kept.
    const Bytes running = flashfix::pelko_boot_code(0x8044, 0x11);
    in.saved_boot_code = running;
    plan = dr::build_plan(in);
    EXPECT_EQ(plan.status, 458u);
    EXPECT_TRUE(plan.writes.empty());

    // A request for one region validates and builds no write.
    in.saved_boot_code = {};
    in.info.RequestRegion = 0x2E;
    plan = dr::build_plan(in);
    EXPECT_EQ(plan.status, 0u);
    EXPECT_TRUE(plan.validated);
    EXPECT_TRUE(plan.writes.empty());

    // A region one byte short of its component refuses with -4.
    in.info.RequestRegion = 0xFF;
    for (SDM_OPT_ROM_REGION& r : layout)
        if (r.Region == 0x72) r.Size = static_cast<std::uint32_t>(component_of(preset, 0x72).size() - 1);
    plan = dr::build_plan(in);
    EXPECT_EQ(plan.status, 0xFFFFFFFCu);
    EXPECT_FALSE(plan.validated);
    EXPECT_TRUE(plan.writes.empty());
}

}  // namespace
