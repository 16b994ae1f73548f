// The Wenna update over the simulated 0x8031 (chip type 21) and 0x2031
// (chip type 24) adapters: the ten image regions written in sequence order
// (each 0xFF past its component, the boot code with the layout table behind
// it and the adapter's own BIOS defaults and subsystem ID), the Flash Memo
// Block in 0x89 and the version keywords of the NIC/CNA VPD and both FC VPD
// copies, read back by a new process; the final texts by port count, reset
// choice and VPD outcome; twice-listed entries, regions the image or the
// layout lacks, chip-revision gates; a write failing at each position and
// the re-run that completes; and every refusal before the first write.
#include "iltentry_internal.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "optionromfile_internal.h"
#include "vpdpreserve_internal.h"
#include "morix/wennaupdate.h"

#include "../src/wennaplan.h"

#include "family11_host.h"
#include "pelko_update_host.h"
#include "request_scope.h"
#include "sd_region_doubles.h"
#include "failing_allocator.h"
#include "single_copy_update_host.h"
#include "temp_file.h"

#include "bk_vpd_walk.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using famhost::Family11Spec;
using famhost::NicCnaVpd;
using namespace scuhost;
namespace pelko = morix::flash::pelko;

constexpr std::uint32_t kHost = 1;
constexpr std::uint32_t kHost2 = 2;

// The regions a whole update writes, in order: the ten image regions, the
// memo block, the NIC/CNA VPD and both FC VPD copies (the writes are of
// whole 64 KiB flash blocks and one holds both copies, so each of their
// writes names the first, 0x14); a blank second copy is not written.
const std::vector<std::uint32_t> kRegions = {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97};
const std::vector<std::uint32_t> kStamps = {0x89, 0x81, 0x14, 0x14};
const std::vector<std::uint32_t> kStampsOneFcCopy = {0x89, 0x81, 0x14};

// The versions the preset's image gives the VPD keywords: multi-boot 3.33.34.
constexpr char kNewVersion[] = "033334";
constexpr char kNewVv[] = "FFV03.33.34";
constexpr char kOldFcRm[] = "040506";
constexpr char kOldNicVersion[] = "020304";

// A place for the second FC VPD copy in a 64 KiB flash block of its own.
constexpr std::uint32_t kFcVpd1OwnBlock = 0x160000;

Family11Spec two_ports(const std::string& serial, std::uint16_t device = famhost::kFamily11CnaDevice) {
    return {.serial = serial, .hosts = {kHost, kHost2}, .device_id = device};
}

json host_of(const std::vector<Family11Spec>& specs) {
    json adapters = json::array();
    int bus = 0x31;
    for (const Family11Spec& s : specs) {
        json a = famhost::family11_adapter(s);
        for (json& f : a["functions"]) f["bus"] = bus;
        ++bus;
        adapters.push_back(a);
    }
    return bktest::host(adapters);
}

const flashfix::FamilyPreset& preset() {
    static const flashfix::FamilyPreset p = famhost::family11_preset();
    return p;
}

// The region codes written by `call`, in order, each named by a place of
// the family (the large FC boot code's too) whose region the layout of
// `serial` lists.
std::vector<std::uint32_t> written_regions(const std::string& serial, const std::function<void()>& call) {
    static const std::vector<Place> places = [] {
        std::vector<Place> p = famhost::family11_places();
        p.push_back(famhost::kF11LargeFcBootCode);
        return p;
    }();
    return pelkohost::written_regions(call, places, serial);
}

WriteNames written_on(const std::string& serial) {
    return [serial](const std::function<void()>& call) { return written_regions(serial, call); };
}

// One update of the port on the virtual clock, its writes named on the
// adapter `serial`.
Outcome update(const std::string& serial, const char* file, std::uint16_t disable_reset = 0,
               std::uint32_t request_region = 0xFF, std::uint32_t host = kHost) {
    return update_host(CNAWennaOptionROMRegionUpdate, written_on(serial), host, file, disable_reset, request_region);
}

// The boot code of `code` as the update leaves it: the image's component
// with the running copy's chip-defaults block and subsystem ID, the image's
// layout table behind it, 0xFF to the region's end.
void expect_boot_code(const std::string& serial, const Bytes& image, const flashfix::FamilyPreset& p,
                      std::uint32_t code, std::uint8_t defaults, std::uint16_t svid) {
    SCOPED_TRACE(code);
    const Place place = pelkohost::place_of(serial, code);
    const Bytes got = region_bytes(serial, place);
    const Bytes& component = component_of(p, code);
    const std::size_t x86 = 4 * 512;
    ASSERT_GE(got.size(), component.size());
    EXPECT_EQ(text_of(slice(got, 0x200, 6)), "MEYDQ ");
    EXPECT_EQ(slice(got, 0x206, 0x1FA), Bytes(0x1FA, defaults));
    EXPECT_EQ(flashfix::get16(got, flashfix::kBiosSvidAt), svid);
    EXPECT_EQ(got[x86 - 1], flashfix::bios_checksum(got, 0, x86));
    // The other images as the image has them, fitted to the function.
    EXPECT_EQ(slice(got, x86, component.size() - x86), slice(component, x86, component.size() - x86));
    expect_table_behind(got, component.size(), p, image);
}

// Every image region holds the new image: the boot code as above, the
// others their component and 0xFF to the region's end.
void expect_image_written(const std::string& serial, const flashfix::FamilyPreset& p,
                          const std::vector<std::uint32_t>& codes = kRegions) {
    const Bytes image = flashfix::family_image(p);
    for (const std::uint32_t code : codes) {
        if (code == 0x07) {
            expect_boot_code(serial, image, p, code, famhost::kF11FcDefaults, famhost::kF11FcSvid);
        } else if (code == 0xA2) {
            expect_boot_code(serial, image, p, code, famhost::kF11FcoeDefaults, famhost::kF11FcoeSvid);
        } else if (code == 0x2E || code == 0x4F) {
            SCOPED_TRACE(code);
            expect_table_behind(region_bytes(serial, code), component_of(p, code).size(), p, image);
        } else {
            const Place place = pelkohost::place_of(serial, code);
            EXPECT_EQ(region_bytes(serial, place), padded(component_of(p, code), place.size))
                << "region 0x" << std::hex << code;
        }
    }
}

void expect_fc_vpd(const std::string& serial, std::uint32_t code, bool stamped) {
    SCOPED_TRACE(code);
    const Bytes vpd = region_bytes(serial, code);
    EXPECT_EQ(keyword(vpd, "RM"), stamped ? kNewVersion : kOldFcRm);
    EXPECT_EQ(keyword(vpd, "VV"), stamped ? kNewVv : "FFV04.05.06");
    // The keywords the newer families leave alone.
    EXPECT_EQ(keyword(vpd, "V1"), "04.01");
    EXPECT_EQ(keyword(vpd, "V3"), "04.02.03");
    expect_vpd_intact(vpd, serial);
}

// The memo block: erased, or stamped with the image's multi-boot version.
void expect_memo(const std::string& serial, bool stamped) {
    expect_memo_block(region_bytes(serial, famhost::kF11MemoBlock), stamped, {3, 0x21, 0x22});
}

class WennaUpdate : public UtcTest {};

// ---- the whole update ------------------------------------------------------------------

// Both boards, with one port or two, with the reset or without: every
// region written in order, then the memo block and the VPD; the final text
// by port count and reset choice; a new process reads the new image.
TEST_F(WennaUpdate, AWholeUpdateOnEachBoard) {
    struct Case {
        const char* name;
        std::uint16_t device;
        bool two_ports;
        std::uint16_t disable_reset;
        const char* text;
    };
    const Case cases[] = {
        {"0x8031, two ports", famhost::kFamily11CnaDevice, true, 0, kSavedToAdapter},
        {"0x8031, one port", famhost::kFamily11CnaDevice, false, 0, kSavedToAdapters},
        {"0x8031, two ports, reset disabled", famhost::kFamily11CnaDevice, true, 1, kReboot},
        {"0x2031, two ports", famhost::kFamily11FcDevice, true, 0, kSavedToAdapter},
        {"0x2031, one port, reset disabled", famhost::kFamily11FcDevice, false, 1, kReboot},
    };
    const futmp::TempFile file(flashfix::family_image(preset()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "WENWHOLE";
        Family11Spec spec = two_ports(serial, c.device);
        if (!c.two_ports) {
            spec.hosts = {kHost};
            spec.fc_vpd1_blank = true;
        }
        const json host = host_of({spec});
        fvtest::on_host(host, [&] {
            const Outcome r = update(serial, file.path(), c.disable_reset);
            EXPECT_EQ(r.status, 0u) << r.text;
            // A blank FC VPD copy is left as it is.
            EXPECT_EQ(r.writes, joined({kRegions, c.two_ports ? kStamps : kStampsOneFcCopy}));
            EXPECT_TRUE(holds(r.text, c.text)) << r.text;
            EXPECT_EQ(GetVpdUpdateRetCode(), 0u);
            // Five seconds after each region and each VPD step but the last,
            // ten after the regions.
            EXPECT_EQ(r.seconds, 10 * 5 + 10 + 2 * 5);
        });
        fvtest::in_later_process(host, [&] {
            expect_image_written(serial, preset());
            expect_memo(serial, true);
            const Bytes nic = region_bytes(serial, famhost::kF11NicCnaVpd);
            EXPECT_EQ(keyword(nic, "RM"), kNewVersion);
            EXPECT_EQ(keyword(nic, "VV"), kNewVv);
            expect_vpd_intact(nic, serial);
            expect_fc_vpd(serial, 0x14, true);
            if (c.two_ports) {
                expect_fc_vpd(serial, 0x16, true);
            } else {
                EXPECT_EQ(region_bytes(serial, 0x16), Bytes(0x200, 0xFF));
            }
        });
    }
}

// ---- resets ------------------------------------------------------------------------------

// The reset word each region write hands the FC library: a "written, reset
// disabled" answer makes every later write ask for no reset (the FCoE
// firmware's too, which is written with the word as it stands), and the
// final text asks for a reboot. The writer double answers in place of the
// library; a scripted 0 answers without a write.
TEST_F(WennaUpdate, AResetDisabledAnswerHoldsForEveryLaterWrite) {
    struct Case {
        const char* name;
        std::size_t answered_at;  // the region write answered 0x20000100
        std::uint16_t disable_reset;
    };
    const Case cases[] = {
        {"the FC boot code answered", 0, 0},
        {"the FCoE firmware answered", 7, 0},
        {"the FC firmware answered", 8, 0},
        {"reset disabled from the start", kRegions.size(), 1},
    };
    const futmp::TempFile file(flashfix::family_image(preset()));
    const std::string serial = "WENRESET";
    const json host = host_of({two_ports(serial)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(host, [&] {
            sdregion::ex2().clear();
            if (c.answered_at < kRegions.size()) {
                std::vector<SDStatusCode> script(c.answered_at, SD_ERR_NONE);
                script.push_back(SD_ERR_NOT_ACTIVATED);
                for (const SDStatusCode answer : script) sdregion::ex2().script({answer});
            }
            const Outcome r = update(serial, file.path(), c.disable_reset);
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_TRUE(holds(r.text, kReboot)) << r.text;
            const std::vector<SD_UINT16> words = sdregion::ex2().reset_words();
            ASSERT_GE(words.size(), kRegions.size());
            for (std::size_t i = 0; i < kRegions.size(); ++i)
                EXPECT_EQ(words[i], c.disable_reset != 0 || i > c.answered_at ? 1 : 0) << "write " << i;
            // The VPD steps ask as the region writes ended.
            EXPECT_EQ(words.back(), 1);
            sdregion::ex2().clear();
        });
    }
}

// ---- the VPD steps -------------------------------------------------------------------------

// Runs the update on a clocked thread; each turn runs once the update has
// slept to its virtual second, and the update then goes on to its end.
struct Turn {
    std::int64_t second;
    std::function<void()> action;
};
Outcome update_with_turns(const std::string& serial, const char* file, const std::vector<Turn>& turns) {
    Outcome r;
    const fureq::Request request(0xFF);
    SDMDevice* port = fvtest::port_of(kHost);
    EXPECT_NE(port, nullptr);
    r.text = fvtest::printed([&] {
        r.writes = written_regions(serial, [&] {
            brenik::testing::ClockedThread run([&] { r.status = CNAWennaOptionROMRegionUpdate(port, file, 0); });
            std::int64_t at = 0;
            for (const Turn& t : turns) {
                brenik::testing::run_clock_for(std::chrono::seconds(t.second - at), run);
                at = t.second;
                t.action();
            }
            brenik::testing::run_clock_until_done(run);
        });
    });
    return r;
}

// The NIC/CNA VPD step in each form the region can take, the region missing
// from the layout, and FC VPD steps that fail: each step's console word,
// the VPD status of the last step and the final text it picks, and the
// keywords a new process reads.
TEST_F(WennaUpdate, TheVpdStepsAndTheStatusOfTheLast) {
    enum class Fault { none, no_nic_cna_vpd, fc_vpd0_unreadable, fc_vpd1_read_back_differs };
    struct Case {
        const char* name;
        NicCnaVpd form;
        Fault fault;
        bool one_port;
        const char* nic_word;  // the NIC/CNA VPD step's word (nullptr: no step)
        std::uint32_t vpd_status;
        const char* text;
    };
    const Case cases[] = {
        {"RM and VV", NicCnaVpd::Rm, Fault::none, false, "Success", 0, kSavedToAdapter},
        {"V9 and VV", NicCnaVpd::V9, Fault::none, false, "Success", 0, kSavedToAdapter},
        {"no version keyword", NicCnaVpd::NoVersionKeyword, Fault::none, false, "Success", 0, kSavedToAdapter},
        {"blank", NicCnaVpd::Blank, Fault::none, false, "N/A", 0, kSavedToAdapter},
        {"not in the layout", NicCnaVpd::Rm, Fault::no_nic_cna_vpd, false, nullptr, 0, kSavedToAdapter},
        // Each step's status replaces the one before: the second copy decides.
        {"first FC copy unreadable", NicCnaVpd::Rm, Fault::fc_vpd0_unreadable, false, "Success", 0, kSavedToAdapter},
        {"second FC copy read back other than written", NicCnaVpd::Rm, Fault::fc_vpd1_read_back_differs, false,
         "Success", 39, kWithErrors},
        {"one port, second FC copy read back other than written", NicCnaVpd::Rm, Fault::fc_vpd1_read_back_differs, true,
         "Success", 39, "Flash update complete on HBA 0 - BK-WENVPD (Unable to update VPD version)."},
    };
    const futmp::TempFile file(flashfix::family_image(preset()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "WENVPD";
        Family11Spec spec = two_ports(serial);
        if (c.one_port) spec.hosts = {kHost};
        spec.nic_cna_vpd = c.form;
        json host = host_of({spec});
        if (c.fault == Fault::no_nic_cna_vpd) famhost::described_regions(host).push_back(famhost::removed_region(0x81));
        // The faulty reads must not reach the first copy, which shares a
        // 64 KiB flash block with the second on the other boards (the block
        // is read before a write of either).
        if (c.fault == Fault::fc_vpd1_read_back_differs)
            for (json& r : famhost::described_regions(host))
                if (r["code"] == 0x16) r["start"] = kFcVpd1OwnBlock;
        fvtest::on_host(host, [&] {
            const Bytes nic_before =
                c.fault == Fault::no_nic_cna_vpd ? Bytes{} : region_bytes(serial, famhost::kF11NicCnaVpd);
            Outcome r;
            switch (c.fault) {
            case Fault::fc_vpd0_unreadable:
                // Every read attempt of the copy fails.
                bksim::inject_region_status(serial, 0x14, kCbReadFlash, pelkohost::kDriverFailed, 18);
                r = update(serial, file.path());
                break;
            case Fault::fc_vpd1_read_back_differs:
                // From the pause before the second FC copy every read
                // answers the copy as it was.
                r = update_with_turns(serial, file.path(),
                                      {{67, [&] {
                                            ASSERT_EQ(keyword(region_bytes(serial, 0x14), "RM"), kNewVersion);
                                            ASSERT_EQ(keyword(region_bytes(serial, 0x16), "RM"), kOldFcRm);
                                            bksim::override_bytes(kHost, kCbReadFlash, "data",
                                                                  famhost::family13_vpd(serial));
                                        }}});
                break;
            default: r = update(serial, file.path()); break;
            }
            bksim::clear_injections();
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_EQ(GetVpdUpdateRetCode(), c.vpd_status);
            EXPECT_TRUE(holds(r.text, c.text)) << r.text;
            const std::string nic_step = "Updating Adapter NIC/CNA VPD... \n";
            if (c.nic_word == nullptr) {
                EXPECT_FALSE(holds(r.text, nic_step)) << r.text;
                EXPECT_EQ(r.writes, joined({kRegions, {0x89, 0x14, 0x14}}));
            } else {
                EXPECT_TRUE(holds(r.text, nic_step + c.nic_word + "\n")) << r.text;
            }
            const std::string fc_step = "Updating Adapter FC VPD... \n";
            const bool fc0_failed = c.fault == Fault::fc_vpd0_unreadable;
            const bool fc1_failed = c.fault == Fault::fc_vpd1_read_back_differs;
            EXPECT_TRUE(holds(r.text, fc_step + (fc0_failed ? "Unsuccessful" : "Success") + "\n" + fc_step +
                                          (fc1_failed ? "Unsuccessful" : "Success") + "\n"))
                << r.text;
            if (c.form == NicCnaVpd::Blank || c.form == NicCnaVpd::NoVersionKeyword) {
                EXPECT_EQ(region_bytes(serial, famhost::kF11NicCnaVpd), nic_before);
            }
        });
        fvtest::in_later_process(host, [&] {
            expect_image_written(serial, preset());
            expect_fc_vpd(serial, 0x14, c.fault != Fault::fc_vpd0_unreadable);
            // A copy read back other than written holds what was written.
            expect_fc_vpd(serial, 0x16, true);
            if (c.fault == Fault::no_nic_cna_vpd) return;
            const Bytes nic = region_bytes(serial, famhost::kF11NicCnaVpd);
            switch (c.form) {
            case NicCnaVpd::Rm:
                EXPECT_EQ(keyword(nic, "RM"), kNewVersion);
                EXPECT_EQ(keyword(nic, "VV"), kNewVv);
                break;
            case NicCnaVpd::V9:
                EXPECT_EQ(keyword(nic, "V9"), kNewVersion);
                EXPECT_EQ(keyword(nic, "VV"), kNewVv);
                break;
            case NicCnaVpd::NoVersionKeyword: EXPECT_EQ(keyword(nic, "EC"), "A01"); break;
            case NicCnaVpd::Blank: EXPECT_EQ(nic, Bytes(famhost::kF11NicCnaVpd.size, 0xFF)); break;
            }
            if (c.form != NicCnaVpd::Blank) {
                EXPECT_EQ(bktest::vpd_sum_through_rv(nic), 0);
            }
        });
    }
}

// ---- images and layouts of other shapes ----------------------------------------------------

// A second bootloader or NIC/CNA firmware component of its own.
Bytes bootloader_of(std::uint8_t sub) {
    flashfix::TrailerSpec t = flashfix::bootloader_spec();
    t.major = 3;
    t.minor = 2;
    t.sub = sub;
    t.length = 2048;
    return flashfix::trailer_component(t);
}
Bytes nic_firmware_of(std::uint8_t sub) {
    flashfix::NicFirmwareSpec n;
    n.major = 3;
    n.minor = 4;
    n.sub = sub;
    return flashfix::nic_firmware(n);
}

void add_entry(flashfix::FamilyPreset& p, std::uint16_t code, Bytes component, std::uint16_t chip_revision = 0) {
    p.table.regions.push_back(flashfix::ilt_region(code, flashfix::kPresetCardType, chip_revision));
    p.components.push_back(std::move(component));
}

// Entries listed twice are both written and both count; more than ten
// writes refuse the image before the first of them (the flash, the memo
// block and the VPD as they were); fewer are accepted, whether the image or
// the layout lacks a region; an entry whose chip revision the region's rule
// rejects is passed over.
TEST_F(WennaUpdate, TwiceListedMissingAndChipTestedEntries) {
    struct Case {
        const char* name;
        std::function<void(flashfix::FamilyPreset&)> change;
        std::optional<std::uint32_t> not_in_layout;
        std::vector<std::uint32_t> writes;  // the image regions written
        std::uint32_t status;
        const char* text;
    };
    const Case cases[] = {
        {"the bootloader twice: eleven writes, refused before the first",
         [](flashfix::FamilyPreset& p) { add_entry(p, 0x72, bootloader_of(9)); },
         std::nullopt,
         {},
         34,
         "Validating Flash Image File... \nFailed\nUnable to complete updating all flash regions (0 of 10) of HBA"},
        {"the bootloader twice, no Varnick: ten writes",
         [](flashfix::FamilyPreset& p) {
             add_entry(p, 0x72, bootloader_of(9));
             remove_entry(p, 0x73);
         },
         std::nullopt,
         {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x72, 0xA4, 0x01, 0x97},
         0,
         kSavedToAdapter},
        {"no iSCSI boot code and no Varnick",
         [](flashfix::FamilyPreset& p) {
             remove_entry(p, 0x4F);
             remove_entry(p, 0x73);
         },
         std::nullopt,
         {0x07, 0x2E, 0xA2, 0x70, 0x72, 0xA4, 0x01, 0x97},
         0,
         kSavedToAdapter},
        {"the layout lacks the FCoE firmware",
         [](flashfix::FamilyPreset&) {},
         0xA4,
         {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0x01, 0x97},
         0,
         kSavedToAdapter},
        {"a NIC/CNA firmware of the adapter's revision below 0x58 passed over",
         [](flashfix::FamilyPreset& p) { add_entry(p, 0x97, nic_firmware_of(9), preset().chip_revision); },
         std::nullopt, kRegions, 0, kSavedToAdapter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flashfix::FamilyPreset p = preset();
        c.change(p);
        const futmp::TempFile file(flashfix::family_image(p));
        const std::string serial = "WENSHAPE";
        json host = host_of({two_ports(serial)});
        if (c.not_in_layout) {
            json& regions = famhost::described_regions(host);
            for (auto r = regions.begin(); r != regions.end(); ++r)
                if ((*r)["code"] == *c.not_in_layout) {
                    regions.erase(r);
                    break;
                }
        }
        const bool stamped = c.status == 0;
        fvtest::on_host(host, [&] {
            const std::vector<Bytes> before = contents_of(serial, kRegions);
            const Outcome r = update(serial, file.path());
            EXPECT_EQ(r.status, c.status) << r.text;
            EXPECT_EQ(r.writes, stamped ? joined({c.writes, kStamps}) : c.writes);
            EXPECT_TRUE(holds(r.text, c.text)) << r.text;
            if (c.writes.empty()) {
                // Refused before the first write: no pause, the regions as they were.
                EXPECT_EQ(r.seconds, 0);
                EXPECT_EQ(contents_of(serial, kRegions), before);
            } else {
                EXPECT_EQ(r.seconds, static_cast<std::int64_t>(c.writes.size()) * 5 + 10 + (stamped ? 10 : 0));
            }
            if (c.not_in_layout) {
                // Nothing lands where the region would be.
                const Place gone = famhost::kF11FcoeFirmware;
                EXPECT_FALSE(bksim::flash_region(serial, static_cast<std::uint16_t>(gone.code)));
                EXPECT_EQ(bksim::flash_read(serial, gone.start, gone.size), Bytes(gone.size, 0xFF));
            }
        });
        fvtest::in_later_process(host, [&] {
            std::vector<std::uint32_t> written = c.writes;
            std::erase(written, 0x72);
            expect_image_written(serial, p, written);
            if (std::count(c.writes.begin(), c.writes.end(), 0x72u) == 2) {
                // The later entry is the one the region keeps.
                EXPECT_EQ(region_bytes(serial, 0x72), padded(bootloader_of(9), famhost::kF11BootLoader.size));
            } else if (!c.writes.empty()) {
                expect_image_written(serial, p, {0x72});
            }
            expect_memo(serial, stamped);
            expect_fc_vpd(serial, 0x14, stamped);
            expect_fc_vpd(serial, 0x16, stamped);
            EXPECT_EQ(keyword(region_bytes(serial, famhost::kF11NicCnaVpd), "RM"),
                      stamped ? kNewVersion : kOldNicVersion);
        });
    }
}

// ---- failing writes ---------------------------------------------------------------------

// A region write failing at each position: the update ends with 34 and the
// count of regions written, the region's own status in the log (467 for a
// lockdown, but on the FCoE firmware); the regions before it new, it and
// those after it old, neither the memo block nor the VPD touched. A new
// process then runs the update again and completes it.
TEST_F(WennaUpdate, ARegionWriteFailingAtEachPosition) {
    struct Case {
        std::uint32_t code;
        std::uint32_t driver_status;
        std::uint32_t logged_status;
    };
    const std::uint32_t failed = pelkohost::kDriverFailed;
    const std::uint32_t locked = pelkohost::kDriverLockedDown;
    const Case cases[] = {
        {0x07, failed, 458}, {0x2E, failed, 502}, {0xA2, failed, 458}, {0x4F, failed, 501}, {0x70, failed, 503},
        {0x72, failed, 504}, {0x73, failed, 500}, {0xA4, failed, 459}, {0x01, failed, 459}, {0x97, failed, 459},
        {0x07, locked, 467}, {0x72, locked, 467}, {0xA4, locked, 459}, {0x97, locked, 467},
    };
    const futmp::TempFile file(flashfix::family_image(preset()));
    const std::string serial = "WENFAIL";
    const json host = host_of({two_ports(serial)});
    for (const Case& c : cases) {
        SCOPED_TRACE("0x" + std::to_string(c.code) + " answering " + std::to_string(c.driver_status));
        const auto at =
            static_cast<std::size_t>(std::find(kRegions.begin(), kRegions.end(), c.code) - kRegions.begin());
        fvtest::on_host(host, [&] {
            const std::vector<Bytes> before = contents_of(serial, kRegions);
            bksim::inject_region_status(serial, static_cast<std::uint16_t>(c.code), kCbWriteFlash, c.driver_status, 1);
            Outcome r;
            const std::string log = logged([&] { r = update(serial, file.path()); });
            EXPECT_EQ(r.status, 34u) << r.text;
            EXPECT_EQ(r.writes, first(kRegions, at + 1));
            EXPECT_TRUE(holds(r.text, "Unable to complete updating all flash regions (" + std::to_string(at) +
                                          " of 10) of HBA 0 (BK-" + serial + ")!"))
                << r.text;
            EXPECT_TRUE(holds(r.text, "Failed\n")) << r.text;
            EXPECT_TRUE(
                holds(log, "CNAWennaOptionROMRegionUpdate: Flash update status = " + std::to_string(c.logged_status)))
                << log;
            // The update opens with the caller's reset choice, not the chip revision.
            EXPECT_TRUE(holds(log, "CNAWennaOptionROMRegionUpdate: ForceDisableReset=0\n")) << log;
            EXPECT_FALSE(holds(log, "Chip Rev.=")) << log;
            EXPECT_EQ(r.seconds, static_cast<std::int64_t>(at + 1) * 5 + 10);
            expect_kept_from(at, kRegions, before, contents_of(serial, kRegions));
        });
        fvtest::in_later_process(host, [&] {
            expect_image_written(serial, preset(), first(kRegions, at));
            expect_memo(serial, false);
            expect_fc_vpd(serial, 0x14, false);
            expect_fc_vpd(serial, 0x16, false);
            EXPECT_EQ(keyword(region_bytes(serial, famhost::kF11NicCnaVpd), "RM"), kOldNicVersion);

            const Outcome again = update(serial, file.path());
            EXPECT_EQ(again.status, 0u) << again.text;
            EXPECT_EQ(again.writes, joined({kRegions, kStamps}));
            expect_image_written(serial, preset());
            expect_memo(serial, true);
            expect_fc_vpd(serial, 0x14, true);
            expect_fc_vpd(serial, 0x16, true);
            EXPECT_EQ(keyword(region_bytes(serial, famhost::kF11NicCnaVpd), "RM"), kNewVersion);
        });
    }
}

// ---- refusals before any write -------------------------------------------------------------

// Every refusal that comes before the first write: the adapter, the file,
// the layout, the running boot code, a request for one region, defaults
// that cannot be kept; nothing written, the memo block and the VPD as they
// were.
TEST_F(WennaUpdate, RefusalsBeforeAnyWrite) {
    const futmp::TempFile file(flashfix::family_image(preset()));
    const std::string serial = "WENREF";
    const std::string large = "WENLARGE";
    constexpr std::uint32_t kLargeHost = 3;
    constexpr std::uint32_t kVirtualHost = 5;
    Family11Spec with_large = {.serial = large, .hosts = {kLargeHost}, .large_fc_boot_code = true};
    json host = host_of({two_ports(serial), with_large});
    host["adapters"][0]["functions"][0]["ports"].push_back(bktest::virt_port(kVirtualHost, 1));

    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* file;
        std::uint32_t request;
        std::uint32_t host;
        std::uint32_t status;
        std::string message;
    };
    fvtest::on_host(host, [&] {
        // The adapters as the messages name them.
        const auto named = [](std::uint32_t port, const std::string& serial_of) {
            return "HBA " + std::to_string(fvtest::port_of(port)->DeviceNumber) + " (BK-" + serial_of + ")";
        };
        const std::string model = named(kHost, serial);
        const Case cases[] = {
            {"a request for one region", [] {}, file.path(), 0x07, kHost, 34,
             "Validating Flash Image File... \nSuccess\nUnable to complete updating all flash regions (0 of 10) of " +
                 model + "!"},
            {"a virtual port", [] {}, file.path(), 0xFF, kVirtualHost, 286,
             "Option is not available with virtual port HBA ("},
            {"no file", [] {}, "/nonexistent/wenna.bin", 0xFF, kHost, 1,
             "Unable to open boot/multi-boot image file (/nonexistent/wenna.bin)!"},
            {"an FC boot code region of 512 KiB", [] {}, file.path(), 0xFF, kLargeHost, 36,
             "Unable to read FC boot code region of " + named(kLargeHost, large) + "!"},
            {"the FCoE boot code unreadable",
             [&] { bksim::inject_region_status(serial, 0xA2, kCbReadFlash, pelkohost::kDriverFailed, 100); },
             file.path(), 0xFF, kHost, 36, "Unable to read FCoE boot code region of " + model + "!"},
            {"a layout without regions", [] { sdregion::empty_layout() = true; }, file.path(), 0xFF, kHost, 37,
             "Specified flash update region is invalid!"},
            {"a running FC boot code whose chip-defaults block passes its end",
             [&] {
                 Bytes running(famhost::kF11FcBootCode.size, 0x11);
                 flashfix::put_text(running, running.size() - 0x100, "MEYDQ ");
                 bksim::flash_write(serial, famhost::kF11FcBootCode.start, running);
             },
             file.path(), 0xFF, kHost, 458, "Unable to preserve BIOS default area of " + model + "!"},
        };
        const std::vector<std::uint32_t> watched = joined({kRegions, {0x89, 0x81, 0x14, 0x16}});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.arrange();
            const std::vector<Bytes> before = contents_of(serial, watched);
            const Outcome r = update(c.host == kLargeHost ? large : serial, c.file, 0, c.request, c.host);
            bksim::clear_injections();
            sdregion::empty_layout() = false;
            expect_refused(r, c.status, c.message);
            EXPECT_EQ(contents_of(serial, watched), before);
            EXPECT_EQ(r.seconds, 0);
        }

        // The file measures longer than it reads: refused as corrupted.
        expect_short_file_refused([&](const char* path) { return update(serial, path); });

        expect_refused(update_port(CNAWennaOptionROMRegionUpdate, written_on(serial), nullptr, file.path()), 8,
                       "Adapter not found!");
    });
    fvtest::in_later_process(host, [&] { expect_memo(serial, false); });
}

// A write buffer that cannot be allocated stops the update before its
// first write.
TEST_F(WennaUpdate, AWriteBufferThatCannotBeAllocatedWritesNothing) {
    if (!FAILING_ALLOCATOR) GTEST_SKIP() << "the address sanitizer keeps its own allocator";
    const futmp::TempFile file(flashfix::family_image(preset()));
    const std::string serial = "WENMEM";
    fvtest::on_host(host_of({two_ports(serial)}), [&] {
        const std::vector<Bytes> before = contents_of(serial, kRegions);
        // The NIC/CNA firmware's region buffer, the last one the build makes.
        failalloc::fail_size = famhost::kF11NicFirmware.size;
        const Outcome r = update(serial, file.path());
        failalloc::fail_size = 0;
        expect_refused(r, 115, kNoMemory);
        EXPECT_EQ(contents_of(serial, kRegions), before);
        expect_memo(serial, false);
    });
}

// ---- bad input -------------------------------------------------------------------------

// The preset with the component of `code` replaced.
Bytes image_with(std::uint16_t code, Bytes component) {
    return flashfix::family_image(with_component(preset(), code, std::move(component)));
}

// Images that must be refused before the first write, without a read
// outside the file (the address sanitizer watches).
TEST_F(WennaUpdate, BadImagesWriteNothing) {
    const Bytes good = flashfix::family_image(preset());
    const std::size_t table = flashfix::ilt_table_length(good);
    const std::size_t varnick = flashfix::region_index(preset(), 0x73);
    flashfix::FamilyPreset counted = preset();
    counted.table.stored_entries = 0xFFFF;
    flashfix::FamilyPreset newer_table = preset();
    newer_table.table.version = ILT_MAX_TABLE_VERSION + 1;
    flashfix::FamilyPreset other_revision = preset();
    other_revision.table.regions[flashfix::region_index(other_revision, 0x97)].chip_revision = 0x58;
    flashfix::FamilyPreset other_card = preset();
    for (flashfix::CardList& list : other_card.table.lists)
        for (flashfix::CardEntry& e : list.entries) e.subsystem_device = 0x0999;
    flashfix::TrailerSpec long_varnick = flashfix::varnick_spec();
    long_varnick.length = famhost::kF11Varnick.size + 4;
    using flashfix::ImageKind;
    const Bytes no_last = flashfix::chain({flashfix::chain_spec(ImageKind::StandardBios, famhost::kFamily11CnaDevice),
                                           flashfix::chain_spec(ImageKind::FCode, famhost::kFamily11CnaDevice)});
    const auto boot_code_of = [](std::uint16_t device, std::size_t length) {
        return padded(flashfix::pelko_boot_code(device, famhost::kF11ImageDefaults), length);
    };

    const char* missing = kMissingComponent;
    std::vector<BadImage> cases = entries_past_the_image(preset(), varnick, "a Varnick component");
    cases.insert(
        cases.end(),
        {
            {"entry count 0xFFFF", flashfix::family_image(counted), 507, missing},
            {"a table version the library does not know", flashfix::family_image(newer_table), 506,
             "Incompatible flash image (Unknown flash layout table version)!"},
            {"the only NIC/CNA firmware of another chip revision", flashfix::family_image(other_revision), 505,
             "Incorrect flash image (Chip revision mismatched)!"},
            {"no card type list names the adapter", flashfix::family_image(other_card), 451,
             "Incorrect flash image for HBA 0 (BK-WENBAD)(ssdid=0x243 ssvid=0x1e6b)!"},
            {"an FCoE boot code chain without a last image", image_with(0xA2, no_last), 452,
             "Incorrect flash image file for HBA 0 (BK-WENBAD)(ssdid=0x243 ssvid=0x1e6b)!"},
            {"FC boot code and table one byte over its region and the 256 KiB buffer",
             image_with(0x07, boot_code_of(famhost::kFamily11FcDevice, famhost::kF11FcBootCode.size - table + 1)), 34,
             kRegionSize},
            {"FCoE boot code alone one byte over its region",
             image_with(0xA2, boot_code_of(famhost::kFamily11CnaDevice, famhost::kF11FcoeBootCode.size + 1)), 34,
             kRegionSize},
            {"NIC boot code and table one byte over its region",
             image_with(0x2E, padded(component_of(preset(), 0x2E), famhost::kF11NicBootCode.size - table + 1)), 34,
             kRegionSize},
            {"a Varnick component one word over its region",
             image_with(0x73, flashfix::trailer_component(long_varnick)), 34, kRegionSize},
            {"a file shorter than the table header", slice(good, 0, 10), 450,
             "File signature or layout does not match"},
            {"an empty file", Bytes{}, 451, "Incorrect flash image for HBA 0"},
        });
    const std::string serial = "WENBAD";
    const json host = host_of({two_ports(serial)});
    fvtest::on_host(host, [&] {
        const std::vector<Bytes> before = contents_of(serial, kRegions);
        for (const BadImage& c : cases) {
            SCOPED_TRACE(c.name);
            const futmp::TempFile bad(c.image);
            expect_refused(update(serial, bad.path()), c.status,
                           std::string("Validating Flash Image File... \nFailed\n") + c.message);
        }
        EXPECT_EQ(contents_of(serial, kRegions), before);
        expect_memo(serial, false);

        // FC boot code that fills the region with the table exactly is written.
        flashfix::FamilyPreset fits = preset();
        fits.components[flashfix::region_index(fits, 0x07)] =
            boot_code_of(famhost::kFamily11FcDevice, famhost::kF11FcBootCode.size - table);
        const futmp::TempFile exact(flashfix::family_image(fits));
        const Outcome r = update(serial, exact.path());
        EXPECT_EQ(r.status, 0u) << r.text;
        EXPECT_EQ(r.writes, joined({kRegions, kStamps}));
        const Bytes boot = region_bytes(serial, famhost::kF11FcBootCode);
        EXPECT_EQ(text_of(slice(boot, famhost::kF11FcBootCode.size - table, 4)), "ZILT");
        EXPECT_EQ(slice(boot, 0x206, 0x1FA), Bytes(0x1FA, famhost::kF11FcDefaults));
    });
}

// ---- the build on its own -----------------------------------------------------------------

// The build without an adapter: the boot code must fit both its region and
// the 256 KiB buffer the defaults are carried in, its write is the whole
// region; a region the layout lacks gives no write; a request for one
// region is validated and gives none.
TEST(WennaPlan, BootCodeWithinItsRegionAndTheBuffer) {
    namespace wenna = morix::flash::wenna;
    const Bytes image = flashfix::family_image(preset());
    const std::size_t table = flashfix::ilt_table_length(image);
    SAdapterImageInfo info{};
    info.SSVID = preset().subsystem_vendor;
    info.SSDID = preset().subsystem_device;
    info.PciDeviceId = famhost::kFamily11CnaDevice;
    info.ChipRevision = preset().chip_revision;
    info.RequestRegion = 0xFF;
    const std::vector<SDM_OPT_ROM_REGION> regions = layout_of(famhost::family11_places());
    const auto layout_with = [&](std::uint32_t code, std::optional<std::uint32_t> size) {
        std::vector<SDM_OPT_ROM_REGION> out;
        for (const SDM_OPT_ROM_REGION& r : regions) {
            if (r.Region != code)
                out.push_back(r);
            else if (size)
                out.push_back({code, *size});
        }
        return out;
    };
    struct Case {
        const char* name;
        std::optional<std::uint32_t> fc_region;  // the FC boot code region's size (none: not in the layout)
        std::size_t boot_code;                   // the FC boot code component's length
        std::uint32_t status;
    };
    constexpr std::uint32_t kBuffer = wenna::kBootCodeBuffer;
    const Case cases[] = {
        {"a 512 KiB region, boot code and table filling the buffer", 0x80000, kBuffer - table, 0},
        {"a 512 KiB region, boot code and table one byte over the buffer", 0x80000, kBuffer - table + 1,
         pelko::kRegionTooLarge},
        {"a 128 KiB region, boot code and table filling it", 0x20000, 0x20000 - table, 0},
        {"a 128 KiB region, boot code and table one byte over it", 0x20000, 0x20000 - table + 1,
         pelko::kRegionTooLarge},
        {"no FC boot code region", std::nullopt, kBuffer - table + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = image_with(0x07, padded(flashfix::pelko_boot_code(famhost::kFamily11FcDevice), c.boot_code));
        const std::vector<SDM_OPT_ROM_REGION> layout = layout_with(0x07, c.fc_region);
        wenna::PlanInput in;
        in.image = file;
        in.layout = layout;
        in.info = info;
        const wenna::Plan plan = wenna::build_plan(in);
        EXPECT_EQ(plan.status, c.status);
        EXPECT_TRUE(plan.validated);
        if (c.status != 0) {
            EXPECT_TRUE(plan.writes.empty());
            continue;
        }
        std::vector<std::uint32_t> codes;
        for (const pelko::RegionWrite& w : plan.writes) codes.push_back(w.region);
        std::vector<std::uint32_t> expected = kRegions;
        if (!c.fc_region) std::erase(expected, 0x07);
        EXPECT_EQ(codes, expected);
        if (!c.fc_region) continue;
        const Bytes& boot = plan.writes.front().buffer;
        ASSERT_EQ(boot.size(), *c.fc_region);
        EXPECT_EQ(text_of(slice(boot, c.boot_code, 4)), "ZILT");
        const std::size_t used = c.boot_code + table;
        EXPECT_EQ(slice(boot, used, boot.size() - used), Bytes(boot.size() - used, 0xFF));
    }

    // A request for one region: validated, combined, nothing to write.
    wenna::PlanInput one;
    one.image = image;
    one.layout = regions;
    one.info = info;
    one.info.RequestRegion = 0x07;
    const wenna::Plan plan = wenna::build_plan(one);
    EXPECT_EQ(plan.status, 0u);
    EXPECT_TRUE(plan.validated);
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_EQ(plan.card_type, flashfix::kPresetCardType);
}

// ---- the sequence and the single-region writer -------------------------------------------------

TEST(WennaRegionLists, TheSequenceWhateverTheCount) {
    constexpr std::uint32_t u = 0xA5A5A5A5;
    const std::vector<std::uint32_t> codes = {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73,
                                              0xA4, 0x01, 0x97, 0x81, 0x14, 0x16};
    struct Case {
        std::uint32_t count;
        std::vector<std::uint32_t> tail;  // entries 13 to 15 after the call
    };
    const Case cases[] = {{13, {u, u, u}}, {0, {u, u, u}}, {16, {0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<std::uint32_t> list(16, u);
        InitWennaPFlashUpdateSequence(list.data(), c.count, 0x02);
        EXPECT_EQ(std::vector<std::uint32_t>(list.begin(), list.begin() + 13), codes);
        EXPECT_EQ(std::vector<std::uint32_t>(list.begin() + 13, list.end()), c.tail);
    }
    InitWennaPFlashUpdateSequence(nullptr, 13, 0);
    // The build's sequence and its write steps: the ten image regions.
    const auto sequence = morix::flash::wenna::flash_update_sequence();
    EXPECT_EQ(std::vector<std::uint32_t>(sequence.begin(), sequence.end()), codes);
    std::vector<std::uint32_t> steps;
    for (const morix::flash::wenna::WriteRow& row : morix::flash::wenna::write_rows()) steps.push_back(row.code);
    EXPECT_EQ(steps, kRegions);
    EXPECT_EQ(morix::flash::wenna::write_row(0x81), nullptr);
}

// The single-region writer nothing in the update calls: its refusals, a
// write, a reset-disabled answer taken as success and the library's answer
// for a region it refuses.
TEST_F(WennaUpdate, TheSingleRegionWriter) {
    const std::string serial = "WENONE";
    json host = host_of({two_ports(serial)});
    for (json& r : host["adapters"][0]["flash"]["regions"])
        if (r["code"] == 0x73) r["read_only"] = true;
    fvtest::on_host(host, [&] {
        SDMDevice* port = fvtest::port_of(kHost);
        ASSERT_NE(port, nullptr);
        Bytes buffer = padded(bootloader_of(7), famhost::kF11BootLoader.size);
        const auto size = static_cast<std::uint32_t>(buffer.size());
        EXPECT_EQ(FCUpdateWennaOptionRom(nullptr, buffer.data(), 0x72, size), 19u);
        EXPECT_EQ(FCUpdateWennaOptionRom(port, nullptr, 0x72, size), 19u);

        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFFFFFF;
        brenik::testing::seconds_with_clock([&] { status = FCUpdateWennaOptionRom(port, buffer.data(), 0x72, size); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(region_bytes(serial, 0x72), buffer);

        Bytes other = padded(bootloader_of(8), famhost::kF11BootLoader.size);
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        brenik::testing::seconds_with_clock([&] { status = FCUpdateWennaOptionRom(port, other.data(), 0x72, size); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(region_bytes(serial, 0x72), other);
        // Every write asks for the reset.
        EXPECT_EQ(sdregion::ex2().reset_words(), (std::vector<SD_UINT16>{0, 0}));
        sdregion::ex2().clear();

        const Bytes varnick_before = region_bytes(serial, 0x73);
        brenik::testing::seconds_with_clock([&] { status = FCUpdateWennaOptionRom(port, other.data(), 0x73, size); });
        EXPECT_NE(status, 0u);
        EXPECT_EQ(region_bytes(serial, 0x73), varnick_before);
    });
}

}  // namespace
