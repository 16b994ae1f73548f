// The flash wizard's version-control list: "flashcfg.properties" in the
// installation folder read into the list, an adapter's line found by its
// subsystem ids, the adapter's own record, and the update policy in its
// modes; hostile lines, the version parser, and the list's lifecycle.
#include "versionctrl_internal.h"

#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"

#include "failing_allocator.h"
#include "flash_family_hosts.h"
#include "flash_versions_host.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using fvtest::json;

// ---- helpers -------------------------------------------------------------

// Writes the version-control file where the installation paths put it and
// returns its path.
std::string write_config(const std::string& text) {
    // Until SetTUVOPath has run the path global is an empty text, so a test may call this helper
    // first without any set-up of its own. The write and the return value below both read that
    // global, which is why the check has to come before them.
    if (g_FlashVersionCfgFileName[0] == '\0') SetTUVOPath(nullptr, nullptr);
    const std::string dir = TUVOGetInstallationDir();
    // The folder has to be there before the file can be written into it. These checks are EXPECT
    // rather than ASSERT because a fatal gtest assertion can't be used in a function that returns
    // a value; after a failure the caller still gets the path and goes on.
    EXPECT_TRUE(brenik::paths::make_dirs(dir, false)) << dir;
    EXPECT_TRUE(brenik::files::write_atomic(g_FlashVersionCfgFileName, text, 0644));
    return g_FlashVersionCfgFileName;
}

// Takes the array by reference so that N is the field's real size. A field filled to its last byte
// without a NUL is then read up to its end and no further.
template <std::size_t N>
std::string text_of(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Prints each byte as a plain decimal number, so the zero padding of a file's text is lost:
// "8.01.02" stored as 8, 1, 2 comes out as "8.1.2", and "7.10" stays "7.10". The number of parts
// is the size of the field, not the number of parts the file gave.
template <std::size_t N>
std::string parts_of(const std::uint8_t (&v)[N]) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) text += (i == 0 ? "" : ".") + std::to_string(v[i]);
    return text;
}

// "ssdid|ssvid|model|bios|efi|fcode|firmware|image|multi-boot", the
// versions as their bytes.
std::string describe(const SVersionCtrEntry& e) {
    return text_of(e.SubSysDeviceId) + "|" + text_of(e.SubSysVendorId) + "|" + text_of(e.Model) + "|" +
           parts_of(e.BiosVersion) + "|" + parts_of(e.EfiVersion) + "|" + parts_of(e.FCodeVersion) + "|" +
           parts_of(e.FwVersion) + "|" + text_of(e.ImageFileName) + "|" + parts_of(e.MultiBootVersion);
}

// Keeps list order, so a comparison with an expected vector checks the number of entries, their
// contents and their sequence at once.
std::vector<std::string> described_list() {
    std::vector<std::string> out;
    for (const SVersionCtrEntry* e = g_VersionCtrEntryList; e != nullptr; e = e->Next) out.push_back(describe(*e));
    return out;
}

// Follows the links until a null one, so it ends only if the list has no cycle; the lifecycle test
// relies on this when it inserts an entry with a stale link.
std::size_t list_length() {
    std::size_t n = 0;
    for (const SVersionCtrEntry* e = g_VersionCtrEntryList; e != nullptr; e = e->Next) ++n;
    return n;
}

// A log that can't be read counts as empty text, so callers can take its size or search it before
// anything has been written.
std::string debug_log() { return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or(""); }

// Tests that search the log call this before the code under test runs, since they look for
// messages written by that code.
void enable_debug_log() {
    InitializeLogMessageFile();
    SetCoreEnableDebugMessage(1);
}

// Every test leaves the list empty and the mode Standard.
class VersionControl : public ::testing::Test {
protected:
    // The list and the mode are globals that outlive a test, and reading a file appends to the
    // list, so entries left behind would change the counts in the next test.
    void TearDown() override {
        DeleteFlashCtrVersionList();
        g_iFlashMode = FLASH_MODE_STANDARD;
    }
};

// The example line of the list: every field, comma-separated.
constexpr char kExampleLine[] = "0x0241,0x1E6B,BK Model,2.02,7.10,4.00,8.01.02,image.bin,4.01.07\n";
// The entry that kExampleLine must give, in the form describe() prints. The ids keep the spelling
// of the file, upper case included, while the versions have become numbers: 2.02 is 2.2, 4.00 is
// 4.0 and 4.01.07 is 4.1.7.
constexpr char kExampleEntry[] = "0x0241|0x1E6B|BK Model|2.2|7.10|4.0|8.1.2|image.bin|4.1.7";

// A line for the adapters of the host below with a BIOS version and a
// multi-boot version; the other versions as the adapters report them.
std::string line_with(const std::string& ids, const std::string& bios, const std::string& multi_boot = "4.01.07",
                      const std::string& image = "image.bin") {
    // The three 0.00 fields are EFI, FCode and firmware in the file's order. With kIds and "2.10"
    // the result is "0x0241,0x1e6b,BK Model,2.10,0.00,0.00,0.00,image.bin,4.01.07", so a row
    // changes just the BIOS or multi-boot version it is about.
    return ids + ",BK Model," + bios + ",0.00,0.00,0.00," + image + "," + multi_boot + "\n";
}
// The vendor id is in lower case here and in upper case in kExampleLine; both spellings have to
// find the same adapters.
const std::string kIds = "0x0241,0x1e6b";

// ---- the wizard's steps over the host --------------------------------------

// Adapters with subsystem ids 0x0241 / 0x1E6B: FC adapters with the
// running BIOS versions the policy rows need, and a converged adapter of
// chip type 15 with multi-boot version 4.01.07 in its VPD.
constexpr std::uint32_t kBios202 = 1, kBios210 = 2, kBios900 = 3, kBios1000 = 4, kBios29 = 5, kChip15 = 6;
// The device id settles the chip type, and with it which versions the policy compares. 0x2532 is
// the id that the comparison-set test below lists as chip type 12, so the FC ports have to be
// given another id before their BIOS version alone can decide.
constexpr std::uint16_t kFcDevice = 0x2532, kChipType4Device = 0x2312, kChipType15Device = 0x8001;

// The FC adapters share one pair of subsystem ids, so a single file line fits them all and the
// running BIOS version is what tells the cases apart.
json bios_adapter(const std::string& serial, std::uint32_t host, const std::string& bios) {
    return fvtest::adapter(serial, kFcDevice, {host},
                           {{"sub_system_id", 0x0241}, {"sub_vendor_id", 0x1E6B}, {"bootcode_version", bios}});
}

// The FC library offers no port of chip type 4: a record made from a live
// one, its handle and NVRAM image still those of the live port.
std::unique_ptr<SDMDevice> as_chip_type4(const SDMDevice& live) {
    // Copying the whole record and then replacing the device id keeps the copy usable for calls
    // that go through the handle. The handle belongs to the live port, so the copy is meant for
    // use while the simulated host is up.
    auto old = std::make_unique<SDMDevice>(live);
    old->DeviceChipProperty.DeviceID = kChipType4Device;
    return old;
}

// The VPD text "040107" of the converged adapter equals 4.01.07, the default multi-boot version of
// line_with(). A row for that adapter therefore tests equal versions unless it passes a multi-boot
// version of its own.
json policy_host() {
    return bktest::host(json::array({
        bios_adapter("B202", kBios202, "2.02"),
        bios_adapter("B210", kBios210, "2.10"),
        bios_adapter("B900", kBios900, "9.00"),
        bios_adapter("B1000", kBios1000, "10.00"),
        bios_adapter("B29", kBios29, "2.9"),
        fvtest::adapter(
            "C15", kChipType15Device, {kChip15},
            {{"sub_system_id", 0x0241}, {"sub_vendor_id", 0x1E6B}, {"vpd", fvtest::vpd_with({{"RM", "040107"}})}}),
    }));
}

// The wizard's order for one adapter: the list from the file (read
// `reads` times), the adapter's line, its own record, the policy.
struct Case {
    const char* name;
    std::string file;
    // One of the host numbers above, handed to port_of() to pick the adapter.
    std::uint32_t host;
    // The rows use 0 for Standard, 1 for Force Write, 2 for Force ReWrite and 3 for Force
    // Downgrade; 7 stands for a value outside these.
    int mode;
    // Counted after all reads. Reading appends, so two lines read twice give 4.
    std::size_t entries;
    std::optional<std::string> found;  // the line the adapter finds, or none
    int update;                        // the policy's answer (-1: no line, not asked)
    // Comes last and has a default so that a row leaves it out unless it reads the file more than
    // once.
    int reads = 1;
};

// Runs the steps in the wizard's order for each row, since each step needs the one before: the
// list is searched for the adapter's line, and the policy compares that line with the adapter's
// own record. The list, the file and the mode are set again for each row, so rows don't depend on
// one another.
TEST_F(VersionControl, WizardStepsByCase) {
    fvtest::on_host(policy_host(), [] {
        const std::string bios210 = line_with(kIds, "2.10");
        const std::string bios202 = line_with(kIds, "2.02");
        // The BIOS rows fix what each mode accepts. With 2.10 in the adapter, Standard takes a
        // newer file only, Force Write also takes 2.02, Force ReWrite takes 2.10 again but refuses
        // 2.02, and Force Downgrade takes 2.02 but refuses 2.10. Force Downgrade means "different"
        // rather than "older": adapter 2.02 with file 2.10 is updated too. The chip type 15 rows
        // offer BIOS 9.99 with an equal multi-boot version, which Standard must still refuse.
        const Case cases[] = {
            {"comment, ';' and empty lines are skipped",
             "   \t# comment, with commas\n;0x0241,0x1e6b\n\n \t \n" + std::string(kExampleLine), kBios202, 0, 1,
             kExampleEntry, 0},
            {"the example line's bytes", kExampleLine, kBios210, 0, 1, kExampleEntry, 0},
            {"0X0241 matches the adapter's 0x241", "0X0241,0X1E6B,M,3.00\n", kBios210, 0, 1,
             "0X0241|0X1E6B|M|3.0|0.0|0.0|0.0.0||0.0.0", 1},
            {"0x241 does not match it", "0x241,0x1e6b,M,3.00\n", kBios210, 0, 1, std::nullopt, -1},
            {"only comment lines: an empty list", "# 0x0241,0x1e6b\n;0x0241,0x1e6b\n", kBios210, 0, 0, std::nullopt,
             -1},
            {"read twice: every entry twice, the first found",
             line_with(kIds, "2.10", "4.01.07", "first.bin") + line_with(kIds, "2.10", "4.01.07", "second.bin"),
             kBios210, 0, 4, "0x0241|0x1e6b|BK Model|2.10|0.0|0.0|0.0.0|first.bin|4.1.7", 0, 2},

            {"Standard: adapter 2.02, file 2.10 updates", bios210, kBios202, 0, 1, std::nullopt, 1},
            {"Standard: 2.10 and 2.10 does not", bios210, kBios210, 0, 1, std::nullopt, 0},
            {"Standard: adapter 2.10, file 2.02 does not", bios202, kBios210, 0, 1, std::nullopt, 0},
            {"Force Write: an older file updates", bios202, kBios210, 1, 1, std::nullopt, 1},
            {"Force ReWrite: 2.02 against 2.10 updates", bios210, kBios202, 2, 1, std::nullopt, 1},
            {"Force ReWrite: 2.10 against 2.10 updates", bios210, kBios210, 2, 1, std::nullopt, 1},
            {"Force ReWrite: an older file does not", bios202, kBios210, 2, 1, std::nullopt, 0},
            {"Force Downgrade: adapter 2.10, file 2.02 updates", bios202, kBios210, 3, 1, std::nullopt, 1},
            {"Force Downgrade: 2.10 and 2.10 does not", bios210, kBios210, 3, 1, std::nullopt, 0},
            {"Force Downgrade: a newer file updates", bios210, kBios202, 3, 1, std::nullopt, 1},
            {"mode 7 never updates", bios210, kBios202, 7, 1, std::nullopt, 0},
            {"mode 7, older file", bios202, kBios210, 7, 1, std::nullopt, 0},

            {"chip type 15, equal multi-boot: Standard does not", line_with(kIds, "9.99"), kChip15, 0, 1, std::nullopt,
             0},
            {"chip type 15, equal multi-boot: Force Write does", line_with(kIds, "9.99"), kChip15, 1, 1, std::nullopt,
             1},
            {"chip type 15, equal multi-boot: Force ReWrite does", line_with(kIds, "9.99"), kChip15, 2, 1, std::nullopt,
             1},
            {"chip type 15, equal multi-boot: Force Downgrade does not", line_with(kIds, "9.99"), kChip15, 3, 1,
             std::nullopt, 0},
            {"chip type 15, newer multi-boot: Standard does", line_with(kIds, "0.00", "4.01.08"), kChip15, 0, 1,
             std::nullopt, 1},

            // Versions are numbers, part by part: 10.00 is above 9.00.
            {"adapter 9.00, file 10.00: Standard updates", line_with(kIds, "10.00"), kBios900, 0, 1, std::nullopt, 1},
            {"adapter 10.00, file 9.00: Standard does not", line_with(kIds, "9.00"), kBios1000, 0, 1, std::nullopt, 0},
            {"adapter 10.00, file 9.00: Force Downgrade does", line_with(kIds, "9.00"), kBios1000, 3, 1, std::nullopt,
             1},
            {"adapter 9.00, file 10.00: Force ReWrite updates", line_with(kIds, "10.00"), kBios900, 2, 1, std::nullopt,
             1},
            {"adapter 2.9, file 2.10: Standard updates", line_with(kIds, "2.10"), kBios29, 0, 1, std::nullopt, 1},
            {"adapter 2.10, file 2.9: Standard does not", line_with(kIds, "2.9"), kBios210, 0, 1, std::nullopt, 0},
            {"adapter 9.00, file 9.00: Standard does not", line_with(kIds, "9.00"), kBios900, 0, 1, std::nullopt, 0},
            {"adapter 9.00, file 9.00: Force Downgrade does not", line_with(kIds, "9.00"), kBios900, 3, 1, std::nullopt,
             0},
        };
        // Called for the path it returns. The file is empty at this point, and each case below
        // rewrites it in the same place, so one path serves them all.
        const std::string path = write_config("");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Without this the entries of the previous case would still be in the list, and the
            // lookup could find one of them first.
            DeleteFlashCtrVersionList();
            write_config(c.file);
            // A second pass reads the unchanged file again. Nothing replaces the entries of the
            // first pass, and in the two-line case the lookup must still come back with
            // "first.bin".
            for (int i = 0; i < c.reads; ++i) {
                ASSERT_EQ(BuildFlashCtrListFromFile(path.c_str()), 0u);
            }
            EXPECT_EQ(list_length(), c.entries);

            SDMDevice* live = fvtest::port_of(c.host);
            ASSERT_NE(live, nullptr);
            const std::unique_ptr<SDMDevice> old = as_chip_type4(*live);
            // The chip type 15 adapter is used as it is, because its answer rests on the
            // multi-boot version from its VPD. The other hosts go in as chip type 4, where the
            // BIOS version decides.
            SDMDevice* port = c.host == kChip15 ? live : old.get();
            // Starts zeroed because the lookup leaves the entry alone when no line fits; empty ids
            // afterwards are the sign that nothing was found.
            SVersionCtrEntry file_entry{};
            // The lookup hands back the entry it was given whether or not a line was found, so its
            // result says nothing about success.
            EXPECT_EQ(GetVersionFromFlashCtrFile(port, &file_entry), &file_entry);
            const bool found = file_entry.SubSysDeviceId[0] != '\0' && file_entry.SubSysVendorId[0] != '\0';
            // With no line there is nothing to compare, so the policy is not asked. The whole
            // entry must still be zeroed, not just its ids.
            if (c.update < 0) {
                EXPECT_FALSE(found);
                EXPECT_EQ(describe(file_entry), describe(SVersionCtrEntry{}));
                continue;
            }
            ASSERT_TRUE(found);
            // Rows about the policy leave this text out; a missing text here means "not checked",
            // while "no line expected" is said by an update of -1.
            if (c.found) {
                EXPECT_EQ(describe(file_entry), *c.found);
            }
            // The caller's entry is a copy outside the list. In the case read twice the matching
            // entry has three more after it, so a link copied along with the other fields would
            // show here.
            EXPECT_EQ(file_entry.Next, nullptr);

            SVersionCtrEntry adapter_entry{};
            ASSERT_EQ(BuildFlashCtrListFromHBA(port, &adapter_entry), &adapter_entry);
            // The mode is a global that the policy reads when it is called, so it has to be set
            // before the next line.
            g_iFlashMode = c.mode;
            EXPECT_EQ(GetFlashUpdatePolicy(port, &adapter_entry, &file_entry), c.update);
        }
    });
}

// The adapter's own record: the subsystem ids and model as the lookup and
// the inventory see them; on chip type 25 the flash's version bytes and the
// multi-boot version of the Flash Memo Block; below chip type 8 the running
// texts.
TEST_F(VersionControl, AdapterRecordsByChipType) {
    // Three hosts with one port each: two chip type 25 adapters that differ in their memo block,
    // and an FC adapter that is turned into chip type 4 further down.
    constexpr std::uint32_t kChip25 = 1, kChip25NoMemo = 2, kChip4 = 3;
    const flashfix::FamilyPreset pelko = flashfix::family_preset(flashfix::Family::Pelko);
    json chip25 = famhost::family13_adapter({.serial = "P25", .hosts = {kChip25}});
    // The BIOS version of this record is the running text "3.28", while EFI, FCode and firmware
    // are given as bytes of the flash. The four values all differ, so a version stored in the
    // wrong field shows up.
    chip25["bootcode_version"] = "3.28";
    chip25["flash_efi_version"] = {6, 3};
    chip25["flash_fcode_version"] = {5, 1};
    chip25["flash_fw_version"] = {9, 4, 1};
    // The same versions as the adapter above under another serial number. Its memo block is left
    // unwritten, so the multi-boot version and the model are all that differ in the two records.
    json chip25_no_memo = famhost::family13_adapter({.serial = "P25N", .hosts = {kChip25NoMemo}});
    chip25_no_memo["bootcode_version"] = "3.28";
    chip25_no_memo["flash_efi_version"] = {6, 3};
    chip25_no_memo["flash_fcode_version"] = {5, 1};
    chip25_no_memo["flash_fw_version"] = {9, 4, 1};
    // This adapter has no flash version bytes set, so its record must take "1.90" and "3.03.27"
    // from the running texts and leave EFI and FCode at 0.0.
    json chip4 = fvtest::adapter("F4", kFcDevice, {kChip4},
                                 {{"sub_system_id", 0x0123},
                                  {"sub_vendor_id", 0xABCD},
                                  {"bootcode_version", "1.90"},
                                  {"firmware_version", "3.03.27"}});
    const json host = bktest::host(json::array({chip25, chip25_no_memo, chip4}));
    fvtest::on_host(host, [&] {
        // Has to happen inside on_host(), where the simulated flash exists, and before the record
        // is built. It goes to serial "P25" alone; the block of "P25N" stays erased and must read
        // as 0.0.0.
        bksim::flash_write("P25", famhost::kF13MemoBlock.start, fvtest::memo_block({.mbi = {4, 2, 9}}));
        char ids[32];
        // The adapter's ids are expected as four lower-case hex digits with leading zeros, so
        // 0x0123 is "0x0123" and 0xABCD is "0xabcd". The same width is why a file line with
        // "0x241" finds no adapter in the test above.
        std::snprintf(ids, sizeof ids, "0x%04x|0x%04x", pelko.subsystem_device, pelko.subsystem_vendor);
        struct Row {
            const char* name;
            std::uint32_t host;
            std::string record;
        };
        // The image column is empty in each record: an adapter reports versions, while image names
        // come from the file.
        const Row rows[] = {
            {"chip type 25 with a memo block", kChip25, std::string(ids) + "|BK-P25|3.28|6.3|5.1|9.4.1||4.2.9"},
            {"chip type 25, erased memo block: multi-boot 0", kChip25NoMemo,
             std::string(ids) + "|BK-P25N|3.28|6.3|5.1|9.4.1||0.0.0"},
            {"chip type 4: the running texts", kChip4, "0x0123|0xabcd|BK-F4|1.90|0.0|0.0|3.3.27||0.0.0"},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            SDMDevice* live = fvtest::port_of(r.host);
            ASSERT_NE(live, nullptr);
            const std::unique_ptr<SDMDevice> old = as_chip_type4(*live);
            // The chip type 25 ports are used live; the altered copy serves just the row that
            // needs a chip type below 8.
            SDMDevice* port = r.host == kChip4 ? old.get() : live;
            // Whatever the record held goes, but its link.
            SVersionCtrEntry record;
            // The pattern makes leftovers visible: a text field not rewritten would read as
            // "ZZZ...", and a version byte not rewritten as 90. It covers the link as well, so
            // Next can only be set after it.
            std::memset(&record, 0x5A, sizeof record);
            SVersionCtrEntry other{};
            record.Next = &other;
            ASSERT_EQ(BuildFlashCtrListFromHBA(port, &record), &record);
            EXPECT_EQ(describe(record), r.record);
            // The link is the one field that must survive, so a record that already stands in a
            // list can be filled in place without cutting off what follows it.
            EXPECT_EQ(record.Next, &other);
        }
        SVersionCtrEntry record{};
        // A null adapter or a null record gives null, where a successful call returns the record
        // it was handed.
        EXPECT_EQ(BuildFlashCtrListFromHBA(nullptr, &record), nullptr);
        EXPECT_EQ(BuildFlashCtrListFromHBA(fvtest::port_of(kChip4), nullptr), nullptr);

        // The lookup needs the adapter: without one the entry stays.
        SVersionCtrEntry kept{};
        std::strcpy(kept.Model, "kept");
        write_config(kExampleLine);
        // The list is filled first, so that the unchanged entry below is owed to the missing
        // adapter and not to an empty list.
        ASSERT_EQ(BuildFlashCtrListFromFile(g_FlashVersionCfgFileName), 0u);
        EXPECT_EQ(GetVersionFromFlashCtrFile(nullptr, &kept), &kept);
        EXPECT_EQ(describe(kept), "||kept|0.0|0.0|0.0|0.0.0||0.0.0");
        // With no entry to fill, null comes back even though the adapter is valid.
        EXPECT_EQ(GetVersionFromFlashCtrFile(fvtest::port_of(kChip4), nullptr), nullptr);
    });
}

// ---- the policy's comparison sets --------------------------------------------

struct Versions {
    // The common versions that both sides of a row start from. Each list has as many parts as the
    // matching field of the entry: two for BIOS, EFI and FCode, three for firmware and multi-boot.
    std::vector<std::uint8_t> bios{2, 10}, efi{7, 10}, fcode{4, 0}, fw{8, 1, 2}, mbi{4, 1, 7};
};

// The copies take their length from the vectors, so a vector must not have more parts than its
// field holds. A shorter one would leave the remaining bytes at 0.
SVersionCtrEntry entry_of(const Versions& v) {
    SVersionCtrEntry e{};
    std::copy(v.bios.begin(), v.bios.end(), e.BiosVersion);
    std::copy(v.efi.begin(), v.efi.end(), e.EfiVersion);
    std::copy(v.fcode.begin(), v.fcode.end(), e.FCodeVersion);
    std::copy(v.fw.begin(), v.fw.end(), e.FwVersion);
    std::copy(v.mbi.begin(), v.mbi.end(), e.MultiBootVersion);
    return e;
}

// A file entry with one version changed from the common ones.
Versions with(std::vector<std::uint8_t> Versions::*field, std::vector<std::uint8_t> value) {
    // The field is picked by a pointer to member: with(&Versions::bios, {2, 11}) gives BIOS 2.11
    // and leaves the other four at their common values. If the answer changes, that one version
    // caused it.
    Versions v;
    v.*field = std::move(value);
    return v;
}

TEST_F(VersionControl, PolicyComparisonSetsByChipType) {
    // Needed before the loop, as some rows look for the policy's message in the log.
    enable_debug_log();
    constexpr std::uint16_t kNone = 0;
    // One device id for each chip type the rows need. The policy is given a device with nothing
    // but this id set, so the choice of versions to compare has to come from it.
    constexpr std::uint16_t kChip4 = 0x2312, kChip8 = 0x5422, kChip11 = 0x2432, kChip12 = 0x2532, kChip13 = 0x8432,
                            kChip14 = 0x8000, kChip15 = 0x8001, kChip25 = 0x2261, kChip27 = 0x2281;
    const Versions same;
    // The values are in the order BIOS, EFI, FCode, firmware, multi-boot. Used as the adapter in
    // the Force ReWrite row, four versions are above the file's and the multi-boot version 1.0.0
    // is below the file's 4.1.7; the answer 0 shows that the last one was left out.
    const Versions all_newer_but_mbi = {{3, 0}, {8, 0}, {5, 0}, {9, 0, 0}, {1, 0, 0}};
    const Versions all_older = {{1, 0}, {1, 0}, {1, 0}, {1, 0, 0}, {1, 0, 0}};
    struct Row {
        const char* name;
        std::uint16_t device;  // kNone: no adapter (chip type 2)
        int mode;
        Versions adapter;
        Versions file;
        int update;
        // A text that the policy must log during this row, or null where the log is not checked.
        const char* logged;
    };
    // Most rows change a single version, so the answer tells whether that chip type compares it.
    // The row with BIOS 9.0 in the adapter and 2.10 in the file, but firmware 8.1.2 against 8.2.0,
    // shows that one newer version is enough: a higher BIOS in the adapter must not end the
    // comparison. As text "9.00" would sort above "10.00" and "990000" above "1000000", which the
    // last rows rule out.
    const Row rows[] = {
        {"no adapter: the BIOS decides", kNone, 0, same, with(&Versions::bios, {2, 11}), 1, "Standard mode."},
        {"no adapter: a newer EFI is not looked at", kNone, 0, same, with(&Versions::efi, {7, 11}), 0, nullptr},
        {"chip type 4: BIOS only", kChip4, 0, same, with(&Versions::fw, {8, 1, 3}), 0, nullptr},
        {"chip type 14: BIOS only", kChip14, 0, same, with(&Versions::mbi, {4, 1, 8}), 0, nullptr},
        {"chip type 14: a newer BIOS", kChip14, 0, same, with(&Versions::bios, {3, 0}), 1, nullptr},
        {"chip type 8: a newer FCode", kChip8, 0, same, with(&Versions::fcode, {4, 1}), 1, nullptr},
        {"chip type 8: the multi-boot version is not compared", kChip8, 0, same, with(&Versions::mbi, {5, 0, 0}), 0,
         nullptr},
        {"chip type 11: nor here", kChip11, 0, same, with(&Versions::mbi, {5, 0, 0}), 0, nullptr},
        {"chip type 12, Standard: a newer multi-boot version", kChip12, 0, same, with(&Versions::mbi, {5, 0, 0}), 1,
         nullptr},
        {"chip type 13, Standard: a newer multi-boot version", kChip13, 0, same, with(&Versions::mbi, {4, 1, 8}), 1,
         nullptr},
        {"chip type 12, ReWrite: the multi-boot version is not compared", kChip12, 2, all_newer_but_mbi, same, 0,
         "Force ReWrite mode."},
        {"chip type 12, Downgrade: nor here", kChip12, 3, same, with(&Versions::mbi, {1, 0, 0}), 0,
         "Force Downgrade mode."},
        {"chip type 12: a newer firmware after a higher BIOS", kChip12, 0, with(&Versions::bios, {9, 0}),
         with(&Versions::fw, {8, 2, 0}), 1, nullptr},
        {"chip type 12, ReWrite: equal versions", kChip12, 2, same, same, 1, nullptr},
        {"chip type 15: the BIOS is not compared", kChip15, 0, same, with(&Versions::bios, {3, 0}), 0, nullptr},
        {"chip type 25: a newer multi-boot version", kChip25, 0, same, with(&Versions::mbi, {4, 2, 0}), 1, nullptr},
        {"chip type 27, Downgrade: an older multi-boot version", kChip27, 3, same, with(&Versions::mbi, {4, 0, 9}), 1,
         nullptr},
        {"Force Write: all older in the file", kChip27, 1, same, all_older, 1, "Force Write mode."},
        {"mode 7: never", kChip12, 7, same, with(&Versions::bios, {3, 0}), 0,
         "GetFlashUpdatePolicy: Unknown command line option!"},
        {"mode -1: never", kNone, -1, same, with(&Versions::bios, {3, 0}), 0,
         "GetFlashUpdatePolicy: Unknown command line option!"},

        // Numbers part by part, where the "%d.%02d" and "%02d%02d%02d"
        // texts would sort the other way.
        {"firmware 9.0.0 below 10.0.0", kChip8, 0, with(&Versions::fw, {9, 0, 0}), with(&Versions::fw, {10, 0, 0}), 1,
         nullptr},
        {"firmware 10.0.0 above 9.0.0", kChip8, 0, with(&Versions::fw, {10, 0, 0}), with(&Versions::fw, {9, 0, 0}), 0,
         nullptr},
        {"FCode 100.0 above 99.0", kChip8, 0, with(&Versions::fcode, {100, 0}), with(&Versions::fcode, {99, 0}), 0,
         nullptr},
        {"multi-boot 99.0.0 below 100.0.0", kChip25, 0, with(&Versions::mbi, {99, 0, 0}),
         with(&Versions::mbi, {100, 0, 0}), 1, nullptr},
        {"multi-boot 100.0.0 above 99.0.0", kChip25, 0, with(&Versions::mbi, {100, 0, 0}),
         with(&Versions::mbi, {99, 0, 0}), 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // No simulated host is needed here: the records are made by hand and the device supplies
        // no more than its id.
        const auto device = std::make_unique<SDMDevice>();
        device->DeviceChipProperty.DeviceID = r.device;
        const SVersionCtrEntry adapter = entry_of(r.adapter), file = entry_of(r.file);
        g_iFlashMode = r.mode;
        // The log grows over the whole test, and several rows run in the same mode. Searching from
        // the old end onward keeps a message of an earlier row from satisfying this one; if
        // nothing was added, the text searched is empty and the check fails.
        const std::size_t logged_before = debug_log().size();
        EXPECT_EQ(GetFlashUpdatePolicy(r.device == kNone ? nullptr : device.get(), &adapter, &file), r.update);
        if (r.logged != nullptr) {
            EXPECT_NE(debug_log().substr(logged_before).find(r.logged), std::string::npos);
        }
    }
    const SVersionCtrEntry any{};
    // Force Write answers 1 even when all versions in the file are older, so a 0 in this mode
    // comes from the missing record and not from a comparison.
    g_iFlashMode = FLASH_MODE_FORCE_WRITE;
    EXPECT_EQ(GetFlashUpdatePolicy(nullptr, nullptr, &any), 0);
    EXPECT_EQ(GetFlashUpdatePolicy(nullptr, &any, nullptr), 0);
}

// ---- the file's lines -----------------------------------------------------------

TEST_F(VersionControl, HostileLinesStayInsideTheirFields) {
    // Far beyond any integer type, so the parser has to cope with digits it can't hold as one
    // number.
    const std::string forty_digits = "1234567890123456789012345678901234567890";
    // The first 11 characters of a version are kept: 12345678901 mod 256.
    const std::string cut_number = std::to_string(12345678901ull % 256);
    // Both are longer than their fields: 21 of the 30 characters of the vendor id are kept, and 31
    // of the 50 of the model.
    const std::string long_vendor(30, 'V');
    const std::string long_model(50, 'M');
    // A line of 254 characters: read whole, its newline then as an empty
    // line. One of 600: read as pieces of 254, 254 and 92.
    const std::string prefix = "0x0241,0x1e6b,M,1.00,2.00,3.00,4.0.0,";
    // The prefix has 37 characters, so 217 are left for the image name and the line comes to
    // exactly 254.
    const std::string line254 = prefix + std::string(254 - prefix.size(), 'n');
    const std::string line600 = prefix + std::string(600 - prefix.size(), 'x');
    // The cut at 254 falls inside the image name, leaving 217 of its 563 characters. The
    // multi-boot field is never reached and stays 0.0.0.
    const std::string first_piece =
        "0x0241|0x1e6b|M|1.0|2.0|3.0|4.0.0|" + std::string(254 - prefix.size(), 'x') + "|0.0.0";
    // A later piece has no separator, so it is one field, the device id, of which 9 characters are
    // kept. The pieces of 254 and 92 characters therefore give equal entries.
    const std::string x_piece = "xxxxxxxxx|||0.0|0.0|0.0|0.0.0||0.0.0";
    struct Row {
        const char* name;
        std::string file;
        std::vector<std::string> entries;
    };
    // A part is stored modulo 256: -1 becomes 255, 300 becomes 44 and 256 becomes 0. An empty part
    // is skipped, so "1..2" is 1.2. In the row with '#' at position 254 the second piece counts as
    // a comment, leaving two entries of three. The NUL row passes its length of 19 explicitly,
    // because a string built from the bare literal would end at the NUL.
    const Row rows[] = {
        {"a line of 254 characters",
         line254 + "\n",
         {"0x0241|0x1e6b|M|1.0|2.0|3.0|4.0.0|" + std::string(254 - prefix.size(), 'n') + "|0.0.0"}},
        {"a line of 600 characters: three lines", line600 + "\n", {first_piece, x_piece, x_piece}},
        {"a line of 600 characters with a comment starting its second piece",
         line600.substr(0, 254) + "#" + line600.substr(255) + "\n",
         {first_piece, x_piece}},
        {"fields without separators: one field, cut",
         "0x0241 0x1e6b Model 2.02 7.10\n",
         {"0x0241 0x|||0.0|0.0|0.0|0.0.0||0.0.0"}},
        {"versions of 40 digits",
         "0x0241,0x1e6b,M," + forty_digits + "," + forty_digits + "." + forty_digits + ",1.2," + forty_digits +
             ",f.bin," + forty_digits + "\n",
         {"0x0241|0x1e6b|M|" + cut_number + ".0|" + cut_number + ".0|1.2|" + cut_number + ".0.0|f.bin|" + cut_number +
          ".0.0"}},
        {"ids and model longer than their fields",
         "0x02410000000000," + long_vendor + "," + long_model + ",1.0,1.0,1.0,1.0.0,img.bin,1.0.0\n",
         {"0x0241000|" + std::string(21, 'V') + "|" + std::string(31, 'M') + "|1.0|1.0|1.0|1.0.0|img.bin|1.0.0"}},
        {"more version parts than the field holds",
         "a,b,c,1.2.3.4.5,6.7,8.9.10.11,12.13.14.15,n,16.17.18.19.20\n",
         {"a|b|c|1.2|6.7|8.9|12.13.14|n|16.17.18"}},
        {"a short line after a full one: its missing versions are 0",
         std::string(kExampleLine) + "0x0242,0x1e6b,Short,3.01\n",
         {kExampleEntry, "0x0242|0x1e6b|Short|3.1|0.0|0.0|0.0.0||0.0.0"}},
        {"blanks before the image name go; tabs and runs of separators are one",
         "0x0241\t\t0x1e6b,,\t,M\t1.0,2.0,3.0,4.5.6,   my image.bin ,7.8.9\r\n",
         {"0x0241|0x1e6b|M|1.0|2.0|3.0|4.5.6|my image.bin |7.8.9"}},
        {"signs, blanks and empty parts",
         "a,b,c, 7,-1.+3,1..2,300.256.-1,n\n",
         {"a|b|c|7.0|255.3|1.2|44.0.255|n|0.0.0"}},
        {"more fields than nine", "a,b,c,1.0,2.0,3.0,4.0.0,n,5.0.0,6.0,extra\n", {"a|b|c|1.0|2.0|3.0|4.0.0|n|5.0.0"}},
        {"a NUL ends the line's text",
         std::string("0x0241,0x1e\0,M,1.0\n", 19) + "0x0243,0x1e6b\n",
         {"0x0241|0x1e||0.0|0.0|0.0|0.0.0||0.0.0", "0x0243|0x1e6b||0.0|0.0|0.0|0.0.0||0.0.0"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DeleteFlashCtrVersionList();
        const std::string path = write_config(r.file);
        ASSERT_EQ(BuildFlashCtrListFromFile(path.c_str()), 0u);
        EXPECT_EQ(described_list(), r.entries);
        // describe() stops at the end of a field by itself and so would not show a missing
        // terminator. A length below the field's size proves that the NUL lies inside it.
        for (const SVersionCtrEntry* e = g_VersionCtrEntryList; e != nullptr; e = e->Next) {
            EXPECT_LT(strnlen(e->SubSysDeviceId, sizeof e->SubSysDeviceId), sizeof e->SubSysDeviceId);
            EXPECT_LT(strnlen(e->ImageFileName, sizeof e->ImageFileName), sizeof e->ImageFileName);
        }
    }
}

// Uses no fixture, as the parser works on the caller's buffer and touches neither the list nor the
// mode.
TEST(FillVersion, PartsByCase) {
    struct Row {
        const char* text;
        std::size_t size;
        std::vector<int> bytes;  // the destination afterwards (0xEE: untouched)
    };
    // After the last part one 0 is written if there is room, and the bytes behind it are left
    // alone: "4.01.07" with size 6 gives 4, 1, 7, 0 and two untouched bytes, while "2.02" with
    // size 2 is full and gets no 0. A part without digits counts as 0, so "x.9" is 0, 9. The forty
    // digits are used whole here and give 210, unlike the 53 from the file, where the text was cut
    // first.
    const Row rows[] = {
        {"4.01.07", 6, {4, 1, 7, 0, 0xEE, 0xEE}},
        {"2.02", 2, {2, 2, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"8.01.02", 3, {8, 1, 2, 0xEE, 0xEE, 0xEE}},
        {"1.2.3.4.5", 3, {1, 2, 3, 0xEE, 0xEE, 0xEE}},
        {"", 3, {0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"...", 3, {0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"7", 2, {7, 0, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"x.9", 3, {0, 9, 0, 0xEE, 0xEE, 0xEE}},
        // 10^8 is a multiple of 256: the last eight digits give the byte.
        {"1234567890123456789012345678901234567890", 2, {34567890 % 256, 0, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"3.5", 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // Six bytes, as many as the largest size used. In the rows with a smaller size the 0xEE
        // bytes behind it show any write past the end.
        std::vector<std::uint8_t> out(6, 0xEE);
        // Empty text, dots alone and size 0 are all successes; -1 is kept for null pointers.
        EXPECT_EQ(FillVersion(r.text, out.data(), r.size), 0);
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), r.bytes);
    }
    std::uint8_t out[3] = {};
    EXPECT_EQ(FillVersion(nullptr, out, sizeof out), -1);
    EXPECT_EQ(FillVersion("1.2", nullptr, sizeof out), -1);
}

// ---- the list's lifecycle --------------------------------------------------------

TEST_F(VersionControl, ListLifecycle) {
    enable_debug_log();
    // Entries of the caller's go at the end; the first entry comes back.
    SVersionCtrEntry* first = CreateNewEntry();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(describe(*first), describe(SVersionCtrEntry{}));
    EXPECT_EQ(first->Next, nullptr);
    std::strcpy(first->SubSysDeviceId, "0x0001");
    // InsertNewEntry returns the head of the list, which here is the entry just inserted because
    // the list was empty.
    EXPECT_EQ(InsertNewEntry(first), first);
    SVersionCtrEntry* second = CreateNewEntry();
    ASSERT_NE(second, nullptr);
    // If this link were kept, first would point to second and second back to first, and
    // list_length() below would never end.
    second->Next = first;  // a stale link is dropped
    std::strcpy(second->SubSysDeviceId, "0x0002");
    EXPECT_EQ(InsertNewEntry(second), first);
    // Inserting null adds nothing and still returns the head.
    EXPECT_EQ(InsertNewEntry(nullptr), first);
    ASSERT_EQ(list_length(), 2u);

    // The file's entries follow what the list holds, and the list is logged.
    const std::string path = write_config(kExampleLine);
    ASSERT_EQ(BuildFlashCtrListFromFile(path.c_str()), 0u);
    const std::vector<std::string> listed = described_list();
    ASSERT_EQ(listed.size(), 3u);
    // The first seven characters are the device id and its separator, enough to tell which entry
    // stands at this place.
    EXPECT_EQ(listed[0].substr(0, 7), "0x0001|");
    EXPECT_EQ(listed[1].substr(0, 7), "0x0002|");
    EXPECT_EQ(listed[2], kExampleEntry);
    const std::string log = debug_log();
    EXPECT_NE(log.find("Entry 1: SSDID=0x0001"), std::string::npos);
    // Entries are numbered from 1 in the log. Versions are padded again there: the bytes 2, 2
    // appear as 2.02, and the multi-boot bytes 4, 1, 7 as 040107 without dots.
    EXPECT_NE(log.find("Entry 3: SSDID=0x0241 SSVID=0x1E6B Model=BK Model BIOS=2.02 EFI=7.10 FCode=4.00 "
                       "FW=8.01.02 Image=image.bin MBI=040107"),
              std::string::npos);

    // The lookup walks any list handed to it.
    EXPECT_EQ(morix::flash::find_version_entry(g_VersionCtrEntryList, 0x241, 0x1e6b),
              g_VersionCtrEntryList->Next->Next);
    // The device id fits and the vendor id is off by one: both have to match.
    EXPECT_EQ(morix::flash::find_version_entry(g_VersionCtrEntryList, 0x241, 0x1e6c), nullptr);
    EXPECT_EQ(morix::flash::find_version_entry(nullptr, 0x241, 0x1e6b), nullptr);

    // A file that cannot be opened: 330, the list as it was.
    EXPECT_EQ(BuildFlashCtrListFromFile((path + ".missing").c_str()), VERSION_CTRL_FILE_UNOPENED);
    EXPECT_EQ(BuildFlashCtrListFromFile(nullptr), VERSION_CTRL_FILE_UNOPENED);
    EXPECT_EQ(list_length(), 3u);

    // The two entries made by hand are not released by the test; once inserted they go with the
    // list.
    DeleteFlashCtrVersionList();
    EXPECT_EQ(g_VersionCtrEntryList, nullptr);
    // Deleting an empty list must do nothing, which is also what the fixture's TearDown needs
    // after this test.
    DeleteFlashCtrVersionList();
    EXPECT_EQ(g_VersionCtrEntryList, nullptr);
}

// No memory for an entry: 115, and the list built so far, earlier reads
// included, is gone.
TEST_F(VersionControl, NoMemoryForAnEntryDeletesTheList) {
    // The rest depends on an allocation that really fails; with an allocator that can't be made to
    // fail, the read would succeed and the checks below would be wrong.
    if (!FAILING_ALLOCATOR) GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
    const std::string path = write_config(std::string(kExampleLine) + kExampleLine);
    ASSERT_EQ(BuildFlashCtrListFromFile(path.c_str()), 0u);
    ASSERT_EQ(list_length(), 2u);
    // Set to the size of an entry so that the failure hits the new entry. The first read is
    // already done, so two entries are in the list when it happens.
    failalloc::fail_size = sizeof(SVersionCtrEntry);
    EXPECT_EQ(BuildFlashCtrListFromFile(path.c_str()), static_cast<std::uint32_t>(MORIX_TOOL_OUT_OF_MEMORY));
    // Put back before anything else is read, otherwise the next read would fail in the same way.
    failalloc::fail_size = 0;
    EXPECT_EQ(g_VersionCtrEntryList, nullptr);
    // And the next read starts afresh.
    ASSERT_EQ(BuildFlashCtrListFromFile(path.c_str()), 0u);
    // Two entries, not four: those of the first read were really dropped and not merely hidden.
    EXPECT_EQ(list_length(), 2u);
}

}  // namespace
