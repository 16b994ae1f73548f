// The image file analysis over the simulated host: images of the Pelko,
// Vint and converged families judged for adapters of each chip type (the
// families with a header check of their own, and those without), a PLDM
// package in front of the image, the report in both detail levels as the
// console gets it, and every refusal with its status and text. Then the
// report routines on their own: the two support decisions, card-type lists
// that name the adapter twice or count past the image, region entries past
// it.
#include "morix/imageanalysis.h"

#include "morix/iltchecks.h"
#include "optionromfile_internal.h"
#include "morix/optionromupdate.h"

#include "../src/imageanalysis_build.h"
#include "../src/modeltext.h"
#include "../src/optionromupdate_seam.h"

#include "flash_versions_host.h"
#include "failing_allocator.h"
#include "temp_file.h"

#include "bk_test_host.h"
#include "flashfix/bytes.h"
#include "flashfix/families.h"
#include "flashfix/ilt.h"
#include "flashfix/pldm.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using flashfix::Bytes;
using flashfix::CardEntry;
using flashfix::CardList;
using flashfix::Family;
using flashfix::FamilyPreset;

// One adapter per family and chip type the analysis tells apart, one port
// each; the subsystem IDs are those the family presets' card-type lists
// name.
struct AdapterSpec {
    const char* serial;
    int device_id;
    std::uint16_t subsystem_device;
    std::uint16_t chip_revision;
    std::uint32_t host;
};
constexpr AdapterSpec kPelko{"PK", 0x2071, 0x0245, 0x01, 1};     // chip type 25
constexpr AdapterSpec kVint{"VN", 0x2281, 0x0246, 0x02, 2};      // chip type 27
constexpr AdapterSpec kWenna{"WN", 0x8031, 0x0243, 0x02, 3};     // chip type 21
constexpr AdapterSpec kDrusa{"DR", 0x8044, 0x0244, 0x03, 4};     // chip type 26
constexpr AdapterSpec kFc16{"T24", 0x2031, 0x0245, 0x01, 5};     // chip type 24, the Pelko preset's IDs
constexpr AdapterSpec kOldChip{"E12", 0x2532, 0x0243, 0x02, 6};  // chip type 12

json host() {
    json adapters = json::array();
    for (const AdapterSpec& a : {kPelko, kVint, kWenna, kDrusa, kFc16, kOldChip}) {
        const json port = bktest::phys_port(a.host);
        const json fn = bktest::function(0x40 + static_cast<int>(a.host), 0, 0, json::array({port}),
                                         {{"chip_revision", a.chip_revision}});
        adapters.push_back(bktest::adapter(
            a.serial, a.device_id, json::array({fn}),
            {{"sub_vendor_id", flashfix::kPresetSubsystemVendor}, {"sub_system_id", a.subsystem_device}}));
    }
    return bktest::host(adapters);
}

Bytes image_of(Family f) { return flashfix::family_image(flashfix::family_preset(f)); }

using flashfix::in_pldm_package;

Bytes with_signature(Bytes image, const char (&signature)[5]) {
    std::memcpy(image.data(), signature, 4);
    return image;
}

Bytes with_table_version(Family f, std::uint16_t version) {
    FamilyPreset p = flashfix::family_preset(f);
    p.table.version = version;
    return flashfix::family_image(p);
}

// The preset's image whose last component is `extra` bytes longer than the
// image holds (the table's length field only).
Bytes last_component_longer(Family f, std::uint32_t extra) {
    const FamilyPreset p = flashfix::family_preset(f);
    Bytes image = flashfix::family_image(p);
    const std::size_t entry = 32 * p.table.regions.size();  // the last region entry
    const std::uint32_t length = flashfix::get16(image, entry + 10) | (flashfix::get16(image, entry + 12) << 16);
    flashfix::put16(image, entry + 10, static_cast<std::uint16_t>(length + extra));
    flashfix::put16(image, entry + 12, static_cast<std::uint16_t>((length + extra) >> 16));
    return image;
}

// The Vint preset naming the adapter only through entries of a device whose
// entries match any subsystem IDs: the family's header check takes them, the
// analysis' exact lookup does not.
Bytes vint_named_by_wildcards() {
    FamilyPreset p = flashfix::family_preset(Family::Vint);
    const CardEntry any{0x1E6B, 0x8021, 0xFFFF, 0xFFFF};
    p.table.lists = {CardList{0, {any}, std::nullopt}, CardList{flashfix::kPresetCardType, {any}, std::nullopt}};
    return flashfix::family_image(p);
}

std::string model_of(const SDMDevice& d) { return morix::flash::update_model_text(d); }

std::string compatible(const std::string& file, const SDMDevice& d) {
    return "Flash image file " + file + " is compatible with HBA " + std::to_string(d.DeviceNumber) + " (" +
           model_of(d) + ")\n";
}
std::string incompatible(const std::string& file, const SDMDevice& d) {
    return "Flash image file " + file + " is incompatible with HBA " + std::to_string(d.DeviceNumber) + " (" +
           model_of(d) + ")!\n";
}

struct Analysis {
    std::uint32_t status = 0;
    std::string printed;
};

Analysis analyse(const AdapterSpec& a, const char* path, std::int32_t detail = 0) {
    SDMDevice* d = fvtest::port_of(a.host);
    EXPECT_NE(d, nullptr);
    Analysis r;
    r.printed = fvtest::printed([&] { r.status = AnalyzeFlashImageFile(d, path, detail); });
    return r;
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// ---- the command ---------------------------------------------------------------------

// Each family's image on its own adapter and on others: the header check of
// chip types 25 and 27 decides first (its status, no verdict line), the
// exact card-type lookup next, the report last.
TEST(AnalyzeFlashImageFile, VerdictByFamilyAndChipType) {
    enum class Verdict { compatible, incompatible, no_card_type, invalid_signature, none };
    struct Case {
        const char* name;
        AdapterSpec adapter;
        Bytes file;
        std::uint32_t status;
        Verdict verdict;
    };
    const Case cases[] = {
        {"pelko", kPelko, image_of(Family::Pelko), 0, Verdict::compatible},
        {"vint", kVint, image_of(Family::Vint), 0, Verdict::compatible},
        {"wenna", kWenna, image_of(Family::Wenna), 0, Verdict::compatible},
        {"drusa", kDrusa, image_of(Family::Drusa), 0, Verdict::compatible},
        {"library pelko", kPelko, flashfix::family_image(flashfix::pelko_full_preset()), 0, Verdict::compatible},
        {"library wenna", kWenna, flashfix::family_image(flashfix::library_preset(Family::Wenna)), 0,
         Verdict::compatible},
        // The Pelko header check refuses a table version above 5; chip type
        // 24 has no header check and the card-type lookup takes the image.
        {"pelko table v6 on pelko", kPelko, with_table_version(Family::Pelko, 6), ILT_STATUS_TABLE_VERSION,
         Verdict::none},
        {"pelko table v6 on chip 24", kFc16, with_table_version(Family::Pelko, 6), 0, Verdict::compatible},
        {"vint on pelko", kPelko, image_of(Family::Vint), ILT_STATUS_NO_CARD_TYPE, Verdict::none},
        {"vint on drusa", kDrusa, image_of(Family::Vint), 5, Verdict::no_card_type},
        {"vint by wildcards", kVint, vint_named_by_wildcards(), 5, Verdict::no_card_type},
        {"pelko unsigned", kPelko, with_signature(image_of(Family::Pelko), "XXXX"), ILT_STATUS_SIGNATURE_MISMATCH,
         Verdict::none},
        // Without a header check, only the report sees the signature.
        {"wenna unsigned", kWenna, with_signature(image_of(Family::Wenna), "XXXX"), ILT_STATUS_SIGNATURE_MISMATCH,
         Verdict::invalid_signature},
    };
    fvtest::on_host(host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const futmp::TempFile file(c.file);
            const Analysis r = analyse(c.adapter, file.path());
            EXPECT_EQ(r.status, c.status);
            const SDMDevice& d = *fvtest::port_of(c.adapter.host);
            const std::string path = file.path();
            EXPECT_EQ(r.printed.rfind("Analyzing flash image file..., ", 0), 0u) << r.printed;
            EXPECT_EQ(has(r.printed, compatible(path, d)), c.verdict == Verdict::compatible) << r.printed;
            EXPECT_EQ(has(r.printed, incompatible(path, d)), c.verdict == Verdict::no_card_type) << r.printed;
            EXPECT_EQ(has(r.printed, "Unable to find matching card type of flash image file " + path + "!\n"),
                      c.verdict == Verdict::no_card_type);
            EXPECT_EQ(has(r.printed, "Done.\n"), c.verdict == Verdict::no_card_type);
            EXPECT_EQ(has(r.printed, "Invalid file " + path + ". Unable to validate signature!\n"),
                      c.verdict == Verdict::invalid_signature);
            // The report runs once a card type is found, and only then.
            const bool reported = c.verdict == Verdict::compatible || c.verdict == Verdict::invalid_signature;
            EXPECT_EQ(has(r.printed, "Done\n"), reported);
            EXPECT_EQ(has(r.printed, "Flash Image Info: \n"), c.verdict == Verdict::compatible);
        }
    });
}

// The report of detail 0: the image's versions, build date and one
// component block per region entry; none of the layout table's own lines.
TEST(AnalyzeFlashImageFile, VersionReport) {
    const FamilyPreset p = flashfix::family_preset(Family::Pelko);
    const futmp::TempFile file(flashfix::family_image(p));
    fvtest::on_host(host(), [&] {
        const Analysis r = analyse(kPelko, file.path());
        ASSERT_EQ(r.status, 0u);
        const std::string expected_head = "Analyzing flash image file..., Done\n" + std::string(30, '=') +
                                          "\nFlash Image Info: \n" + std::string(30, '=') +
                                          "\nMBI Version: 05.33.34\nFFV Version: 05.49.50.51\n"
                                          "Image Build Date: 20261023\n";
        EXPECT_EQ(r.printed.substr(0, expected_head.size()), expected_head);
        EXPECT_EQ(count_of(r.printed, "\nRegion Type=0x"), p.table.regions.size());
        EXPECT_TRUE(has(r.printed, "\nRegion Type=0xD1\n")) << r.printed;
        EXPECT_FALSE(has(r.printed, "Image Layout Table Info"));
        EXPECT_FALSE(has(r.printed, "Subsystem Device ID"));
        const SDMDevice& d = *fvtest::port_of(kPelko.host);
        EXPECT_TRUE(r.printed.ends_with(compatible(file.path(), d))) << r.printed;
    });
}

// Detail 1 adds the layout table: header, every region entry, every
// card-type list with its entries.
TEST(AnalyzeFlashImageFile, DetailedReport) {
    FamilyPreset p = flashfix::family_preset(Family::Vint);
    const Bytes image = flashfix::family_image(p);
    p.table.ffv = {0, 0, 0, 0};
    const Bytes without_ffv = flashfix::family_image(p);
    const futmp::TempFile file(image);
    const futmp::TempFile no_ffv(without_ffv);
    fvtest::on_host(host(), [&] {
        const Analysis r = analyse(kVint, file.path(), 1);
        ASSERT_EQ(r.status, 0u) << r.printed;
        const std::string rule(30, '=');
        const std::string table_head = rule + "\nImage Layout Table Info: \n" + rule +
                                       "\nSignature: 0x544C495A\nTable Version: 0x5\nTable Length: 0x" +
                                       [&] {
                                           char t[8];
                                           std::snprintf(t, sizeof t, "%X", flashfix::get16(image, 6));
                                           return std::string(t);
                                       }() +
                                       "\n";
        EXPECT_TRUE(has(r.printed, table_head)) << r.printed;
        EXPECT_TRUE(has(r.printed, "Number of Entries: " + std::to_string(p.table.regions.size() + 1) + "\n"));
        EXPECT_TRUE(has(r.printed,
                        "Number of Card Type: 3\nImage Version: 06.33.34\nFFV Version: 06.49.50.51\n"
                        "Build Date: 10/23/2026\n"))
            << r.printed;
        EXPECT_EQ(count_of(r.printed, std::string(22, '=') + "\nRegion Type: 0x"), p.table.regions.size());
        // The first entry (region 0x01, version 6.0.1) in full.
        EXPECT_TRUE(has(r.printed, std::string(22, '=') + "\nRegion Type: 0x1\nVersion Length: 0x3\nVersion Major: 06\n"
                                                          "Version Minor: 00\nVersion Subminor: 01\n"))
            << r.printed;
        EXPECT_TRUE(has(r.printed, "Version: 01\nSwapMode Card Type: 0x0002\nChip Revision: 0x0\n"));
        // The chip-revision-bound region 0xCF.
        EXPECT_TRUE(has(r.printed, "Region Type: 0xCF\n"));
        EXPECT_TRUE(has(r.printed, "Chip Revision: 0x2\n"));
        // The preset's lists: default {other, adapter}, 4 {other}, 2 {adapter}.
        EXPECT_TRUE(has(r.printed,
                        "\n\n======== Common List (0x0)=======\n\nVendor ID: 0x1E6B\nDevice ID: 0x2281\n"
                        "Subsystem Vendor ID: 0x1E6B\nSubsystem Device ID: 0x0247\n\n"))
            << r.printed;
        EXPECT_TRUE(has(r.printed, "======== EP Talvo List (0x4)======\n\n"));
        EXPECT_TRUE(has(r.printed, "======== CardType List (0x2)=========\n\nVendor ID: 0x1E6B\n"));
        EXPECT_EQ(count_of(r.printed, "Subsystem Device ID: 0x0246\n\n"), 2u);
        EXPECT_EQ(count_of(r.printed, "Subsystem Device ID: 0x"), 4u);
        EXPECT_TRUE(r.printed.ends_with(compatible(file.path(), *fvtest::port_of(kVint.host))));

        const Analysis n = analyse(kVint, no_ffv.path(), 1);
        EXPECT_EQ(n.status, 0u);
        EXPECT_TRUE(has(n.printed, "Image Version: 06.33.34\nFFV Version: N/A\n")) << n.printed;
    });
}

// A PLDM package is analysed from the byte behind its header, with the
// size less the header: a component reaching past the image is seen to do
// so, though the header's bytes would cover it.
TEST(AnalyzeFlashImageFile, PldmPackage) {
    const futmp::TempFile packaged(in_pldm_package(image_of(Family::Pelko)));
    const futmp::TempFile reaching(in_pldm_package(last_component_longer(Family::Pelko, 0x40)));
    const futmp::TempFile reaching_plain(last_component_longer(Family::Pelko, 0x40));
    Bytes past = in_pldm_package(image_of(Family::Pelko));
    flashfix::put16(past, 17, static_cast<std::uint16_t>(past.size()));  // the header is all there is
    const futmp::TempFile header_only(past);
    fvtest::on_host(host(), [&] {
        const Analysis r = analyse(kPelko, packaged.path());
        EXPECT_EQ(r.status, 0u) << r.printed;
        EXPECT_TRUE(has(r.printed, "MBI Version: 05.33.34\n"));
        EXPECT_EQ(analyse(kPelko, reaching.path()).status, ILT_STATUS_REGION_UNREADABLE);
        EXPECT_EQ(analyse(kPelko, reaching_plain.path()).status, ILT_STATUS_REGION_UNREADABLE);

        const Analysis h = analyse(kPelko, header_only.path());
        EXPECT_EQ(h.status, IMAGE_ANALYSIS_SHORT_READ);
        EXPECT_EQ(h.printed, "Selected file (" + std::string(header_only.path()) + ") appears to be corrupted!\n");
    });
}

// The refusals before the image is judged: the chip type (whatever the
// file holds), the file, the device.
TEST(AnalyzeFlashImageFile, RefusalsBeforeTheImage) {
    const futmp::TempFile pelko(image_of(Family::Pelko));
    const futmp::TempFile garbage(Bytes(300, 0xA5));
    const futmp::TempFile empty(Bytes{});
    fvtest::on_host(host(), [&] {
        const SDMDevice& d = *fvtest::port_of(kOldChip.host);
        const std::string unsupported =
            "Unsupported option with current HBA " + std::to_string(d.DeviceNumber) + " (" + model_of(d) + ")\n";
        for (const char* path : {pelko.path(), garbage.path()}) {
            SCOPED_TRACE(path);
            const Analysis r = analyse(kOldChip, path);
            EXPECT_EQ(r.status, IMAGE_ANALYSIS_UNSUPPORTED_CHIP);
            EXPECT_EQ(r.printed, unsupported);
        }
        const Analysis e = analyse(kPelko, empty.path());
        EXPECT_EQ(e.status, IMAGE_ANALYSIS_SHORT_READ);
        EXPECT_EQ(e.printed, "");
        const std::string missing = std::string(pelko.path()) + ".absent";
        const Analysis m = analyse(kPelko, missing.c_str());
        EXPECT_EQ(m.status, 1u);
        EXPECT_EQ(m.printed, "");
        // A garbage file on a chip type with no header check: no card type.
        const Analysis g = analyse(kWenna, garbage.path());
        EXPECT_EQ(g.status, IMAGE_ANALYSIS_INCOMPATIBLE);
        EXPECT_EQ(AnalyzeFlashImageFile(nullptr, pelko.path(), 0), IMAGE_ANALYSIS_NO_DEVICE);
    });
}

// Through the update dispatcher with the secured-flash preference on the
// Vint adapter: the analysis is the whole run. A compatible image answers
// 16 (nothing was updated), an incompatible one the analysis' 5; no flash
// write either way.
TEST(AnalyzeFlashImageFile, SecuredFlashDispatch) {
    const futmp::TempFile fitting(image_of(Family::Vint));
    const futmp::TempFile wildcards(vint_named_by_wildcards());
    // The adapter supported by the tool's properties file, the preference set.
    const auto installed = [] {
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        rbtest::use_installation("node.hba.securedfw.flash.enable=1\n", rbtest::supported_line(kVint.subsystem_device));
    };
    vhtest::on_view_host(
        host(),
        [&] {
            morix::flash::dispatch::Updaters table = morix::flash::dispatch::library_updaters();
            table.analyze = AnalyzeFlashImageFile;
            const morix::flash::dispatch::ScopedUpdaters analysis_only(table);
            struct Case {
                const char* path;
                std::uint32_t status;
            };
            for (const Case& c : {Case{fitting.path(), 16}, Case{wildcards.path(), 5}}) {
                SCOPED_TRACE(c.path);
                freeUserOptionROMReq();
                ASSERT_EQ(addUserOptionROMRequest(nullptr, nullptr), 0u);
                std::uint16_t count = 0;
                bksim::start_journal();
                const std::uint32_t status =
                    updateOptionROMSingleHBA(fvtest::port_of(kVint.host), c.path, &count, 0, 0);
                const std::vector<bksim::JournalEntry> journal = bksim::stop_journal();
                EXPECT_EQ(status, c.status);
                EXPECT_EQ(count, 0u);
                constexpr std::uint64_t kWriteFlash = 22;
                EXPECT_TRUE(std::none_of(journal.begin(), journal.end(),
                                         [](const bksim::JournalEntry& e) { return e.callback_id == kWriteFlash; }));
            }
            freeUserOptionROMReq();
        },
        {.before_inventory = installed});
}

#if FAILING_ALLOCATOR
// No memory for the file's bytes: 115 with its message; none for the
// working copy (sized as the image behind the package header): 115, quietly.
TEST(AnalyzeFlashImageFile, NoMemory) {
    const Bytes image = image_of(Family::Pelko);
    const Bytes packaged = in_pldm_package(image);
    const futmp::TempFile file(packaged);
    fvtest::on_host(host(), [&] {
        failalloc::fail_size = packaged.size();
        const Analysis r = analyse(kPelko, file.path());
        EXPECT_EQ(r.status, IMAGE_ANALYSIS_NO_MEMORY);
        EXPECT_EQ(r.printed, "Unable to allocate memory for read buffer!\n");
        failalloc::fail_size = image.size();
        const Analysis c = analyse(kPelko, file.path());
        EXPECT_EQ(c.status, IMAGE_ANALYSIS_NO_MEMORY);
        EXPECT_EQ(c.printed, "Analyzing flash image file..., ");
        failalloc::fail_size = 0;
        EXPECT_EQ(analyse(kPelko, file.path()).status, 0u);
    });
}
#endif

// ---- the report on its own -------------------------------------------------------------

SAdapterImageInfo info_for(const FamilyPreset& p) {
    SAdapterImageInfo info{};
    info.SSVID = p.subsystem_vendor;
    info.SSDID = p.subsystem_device;
    info.PciDeviceId = p.device_id;
    info.ChipRevision = p.chip_revision;
    std::strncpy(info.Model, "BK-TEST", sizeof info.Model - 1);
    return info;
}

struct Report {
    std::uint32_t status = 0;
    std::string printed;
};

Report report(const Bytes& image, const SAdapterImageInfo& info, std::int32_t detail) {
    Report r;
    SFlashComponentsVersion versions{};
    r.printed = fvtest::printed([&] {
        r.status = ReadFlashImageILT(image.data(), static_cast<std::uint32_t>(image.size()), &info, &versions, detail);
    });
    return r;
}

// Detail 0 takes the family lookup (a default list counts only when it is
// the only list); detail 1 any list's entry with both subsystem IDs.
TEST(ReadFlashImageILT, DetailLevelsDecideDifferently) {
    FamilyPreset p = flashfix::family_preset(Family::Wenna);
    const SAdapterImageInfo info = info_for(p);
    const CardEntry adapter{0x1E6B, p.device_id, p.subsystem_vendor, p.subsystem_device};
    const CardEntry other{0x1E6B, p.device_id, p.subsystem_vendor, static_cast<std::uint16_t>(p.subsystem_device + 1)};
    struct Case {
        const char* name;
        std::vector<CardList> lists;
        std::uint32_t detail0;
        std::uint32_t detail1;
    };
    const Case cases[] = {
        {"default list among others",
         {CardList{0, {adapter}, std::nullopt}, CardList{4, {other}, std::nullopt}},
         520,
         0},
        {"default list alone", {CardList{0, {other, adapter}, std::nullopt}}, 0, 0},
        {"typed list", {CardList{7, {other}, std::nullopt}, CardList{9, {adapter}, std::nullopt}}, 0, 0},
        {"not named", {CardList{0, {other}, std::nullopt}, CardList{2, {other}, std::nullopt}}, 520, 520},
        {"no lists", {}, 520, 520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.table.lists = c.lists;
        const Bytes image = flashfix::family_image(p);
        EXPECT_EQ(report(image, info, 0).status, c.detail0);
        const Report r = report(image, info, 1);
        EXPECT_EQ(r.status, c.detail1);
        std::size_t entries = 0;
        for (const CardList& l : c.lists) entries += l.entries.size();
        EXPECT_EQ(count_of(r.printed, "Subsystem Device ID: 0x"), entries);
        EXPECT_EQ(count_of(r.printed, "List (0x"), c.lists.size());
    }
}

// The adapter named twice: supported, and every entry of every list still
// printed; titles by list card type.
TEST(ReadFlashImageILT, EveryEntryPrintedAfterAMatch) {
    FamilyPreset p = flashfix::family_preset(Family::Drusa);
    const SAdapterImageInfo info = info_for(p);
    const CardEntry adapter{0x1E6B, p.device_id, p.subsystem_vendor, p.subsystem_device};
    const CardEntry other{0x1E6B, 0x8040, 0x1234, 0x5678};
    p.table.lists = {CardList{1, {adapter, other}, std::nullopt}, CardList{0x33, {other, adapter}, std::nullopt}};
    const Report r = report(flashfix::family_image(p), info, 1);
    EXPECT_EQ(r.status, 0u);
    EXPECT_TRUE(has(r.printed, "======== CardType List (0x1)======\n\n")) << r.printed;
    EXPECT_TRUE(has(r.printed, "======== Unknown List (0x33)=======\n\n")) << r.printed;
    EXPECT_EQ(count_of(r.printed, "Subsystem Device ID: 0x0244\n\n"), 2u);
    EXPECT_EQ(count_of(r.printed, "Subsystem Vendor ID: 0x1234\nSubsystem Device ID: 0x5678\n\n"), 2u);
}

// Counts of lists and entries past the image: the walk stops at the
// image's end, having printed what lies inside it.
TEST(ReadFlashImageILT, CardListCountsPastTheImage) {
    const FamilyPreset base = flashfix::family_preset(Family::Pelko);
    const SAdapterImageInfo info = info_for(base);
    const CardEntry adapter{0x1E6B, base.device_id, base.subsystem_vendor, base.subsystem_device};
    struct Case {
        const char* name;
        std::optional<std::uint16_t> list_count;
        std::optional<std::uint16_t> entry_count;  // of the last list
        std::uint32_t detail1;
    };
    const Case cases[] = {
        {"list count 0xFFFF", 0xFFFF, std::nullopt, 0},
        {"entry count 0xFFFF", std::nullopt, 0xFFFF, 0},
        {"both", 0xFFFF, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = base;
        p.table.lists = {CardList{4, {CardEntry{}}, std::nullopt}, CardList{2, {adapter}, c.entry_count}};
        p.table.stored_list_count = c.list_count;
        // Only the table: the lists end the bytes.
        Bytes table = flashfix::ilt_table(p.table);
        const Report r = report(table, info, 1);
        EXPECT_EQ(r.status, c.detail1);
        EXPECT_EQ(count_of(r.printed, "Subsystem Device ID: 0x"), 2u);
        // The family lookup refuses counts above 255.
        EXPECT_EQ(report(table, info, 0).status, 520u);
    }
}

TEST(ReadFlashImageILT, Refusals) {
    const FamilyPreset p = flashfix::family_preset(Family::Pelko);
    const SAdapterImageInfo info = info_for(p);
    SFlashComponentsVersion versions{};
    const Bytes image = flashfix::family_image(p);
    const auto size = static_cast<std::uint32_t>(image.size());
    EXPECT_EQ(ReadFlashImageILT(nullptr, size, &info, &versions, 0), IMAGE_ANALYSIS_NOT_SUPPORTED);
    EXPECT_EQ(ReadFlashImageILT(image.data(), size, nullptr, &versions, 0), IMAGE_ANALYSIS_NOT_SUPPORTED);
    const Bytes unsigned_image = with_signature(image, "ZFIX");
    const Report r = report(unsigned_image, info, 1);
    EXPECT_EQ(r.status, ILT_STATUS_SIGNATURE_MISMATCH);
    EXPECT_EQ(r.printed, "");
    // A header cut short has no signature either.
    EXPECT_EQ(report(Bytes(image.begin(), image.begin() + 31), info, 0).status, ILT_STATUS_SIGNATURE_MISMATCH);
}

// The version record of the report: header values, then each region's
// version; the count of entries walked, 255 when an entry lies past the
// image.
TEST(ReadImageComponents, RecordAndCount) {
    const FamilyPreset p = flashfix::family_preset(Family::Vint);
    const SAdapterImageInfo info = info_for(p);
    const Bytes image = flashfix::family_image(p);
    SFlashComponentsVersion v{};
    std::uint8_t walked = 0;
    const std::string printed = fvtest::printed(
        [&] { walked = ReadImageComponents(image.data(), static_cast<std::uint32_t>(image.size()), &v, &info); });
    EXPECT_EQ(walked, p.table.regions.size());
    EXPECT_EQ(std::vector<std::uint8_t>(v.MbiVersion, v.MbiVersion + 3), (std::vector<std::uint8_t>{6, 0x21, 0x22}));
    EXPECT_EQ(std::vector<std::uint8_t>(v.FamilyFwVersion, v.FamilyFwVersion + 4),
              (std::vector<std::uint8_t>{6, 0x31, 0x32, 0x33}));
    EXPECT_EQ(v.BuildMonth, 10);
    EXPECT_EQ(v.BuildDay, 23);
    EXPECT_EQ(static_cast<int>(v.BuildYear), 2026);  // a packed field: compared by value
    // Duv firmware 6.5.1.4 at bytes 79..76 of its component.
    EXPECT_EQ(std::vector<std::uint8_t>(v.DuvFwVersion, v.DuvFwVersion + 4), (std::vector<std::uint8_t>{6, 5, 1, 4}));
    EXPECT_TRUE(has(printed, "MBI Version: 06.33.34\nFFV Version: 06.49.50.51\nImage Build Date: 20261023\n"));

    // Entries counted past the image's end.
    FamilyPreset wide = p;
    wide.table.stored_entries = 0x7FFF;
    const Bytes table = flashfix::ilt_table(wide.table);
    SFlashComponentsVersion w{};
    EXPECT_EQ(ReadImageComponents(table.data(), static_cast<std::uint32_t>(table.size()), &w, &info), 255);
    EXPECT_EQ(ReadImageComponents(nullptr, 0, &w, &info), 0);
}

// The step after the read, as the fuzz target drives it: a PLDM header
// that claims the whole file leaves no image.
TEST(ImageInFile, PackageHeaderRemoved) {
    const Bytes image = image_of(Family::Pelko);
    const Bytes packaged = in_pldm_package(image, 0x64);
    const auto inner = morix::flash::analysis::image_in_file(packaged);
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->data(), packaged.data() + 0x64);
    EXPECT_EQ(inner->size(), image.size());
    const auto plain = morix::flash::analysis::image_in_file(image);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->size(), image.size());
    // Shorter than the package checks read: looked at through a zero-filled copy.
    const Bytes tiny = Bytes(packaged.begin(), packaged.begin() + 20);
    EXPECT_FALSE(morix::flash::analysis::image_in_file(tiny).has_value());
    const Bytes few(5, 0x11);
    EXPECT_EQ(morix::flash::analysis::image_in_file(few)->size(), 5u);
}

}  // namespace
