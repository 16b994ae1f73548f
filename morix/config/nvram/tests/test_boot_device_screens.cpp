// The boot screens over the simulated host: the settings block and the
// drive table by boot configuration mode, chip type and boot images, the
// command screens' refusals, the FC-NVMe drive table from the port's boot
// block in flash, the walk over every port of the tool list, and the XML
// forms of each, captured through the console hook.
#include "morix/bootdevicescreens.h"
#include "morix/bootdeviceselection.h"
#include "morix/bootdeviceutils.h"
#include "morix/optionstate.h"
#include "morix/sdmdevice.h"
#include "morix/toolstart.h"
#include "xml_report_internal.h"

#include "../../../flash/update/tests/flash_versions_host.h"
#include "../../../inventory/src/device_copy.h"
#include "../../../report/tests/xml_test.h"
#include "bk_test_host.h"
#include "nvme_boot_block.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Wwn = std::array<std::uint8_t, 8>;

// The port that nearly every test works on. screen_host gives it this number and the injected
// NVRAM failures name it; mixed_host adds hosts 2, 3 and 9 beside it.
constexpr std::uint32_t kHost = 1;
constexpr std::uint64_t kCbReadNvram = 23;
// The same constant places region 0x21 in screen_host and is the target of flash_write, so the two
// must move together. The region also has to end within the 0x1000000 bytes of flash that
// screen_host declares.
constexpr std::uint32_t kNvmeRegionStart = 0xE00000;
constexpr std::uint32_t kBiosBit = 0x8;  // BIValid: boot code in flash
constexpr std::uint32_t kEfiBit = 0x2;   // BIValid: an EFI driver in flash

// Chip types by PCI device id.
constexpr std::uint16_t kChip24 = 0x2031;
// The UEFI cases tell the chips apart by table length: in mode 2 chip 24 shows drives 0-3, while
// chips 25 and 27 show drives 0-7. Chip 24 is also the one refused for NVMe boot.
constexpr std::uint16_t kChip25 = 0x2261;
constexpr std::uint16_t kChip27 = 0x2281;
// Chip type 10, its NVRAM in the driver's store (a read that can be failed).
constexpr std::uint16_t kDriverStoreNvram = 0x2422;

// The widths are part of the expected output. The tests compare whole stretches of text with these
// rules inside, and LinesByModeAndBootImage computes an offset from the size of this one.
const std::string kRule(35, '-');
const std::string kNvmeRule(49, '-');

// One adapter "BK-SCR" of `device_id` with one port (host 1) and the NVMe
// parameters region 0x21 erased; `remotes` are the port's remote ports.
json screen_host(std::uint16_t device_id, json remotes = json::array(), json adapter_extra = json::object()) {
    // Two slots filled with 0xFF stand for flash in which nothing was stored. Tests that need a
    // block write it at the start of the region, so the second slot stays erased.
    const json region = {
        {"code", 0x21}, {"start", kNvmeRegionStart}, {"size", 2 * NVME_BOOT_SLOT_SIZE}, {"contents", {{"fill", 0xFF}}}};
    // Set after the caller's extras arrive, so a "flash" key among them would be overwritten.
    // Other keys, such as a sub_system_id, pass through to the adapter unchanged.
    adapter_extra["flash"] = {{"size", 0x1000000}, {"regions", json::array({region})}};
    const json port = bktest::phys_port(kHost, {{"remote_ports", std::move(remotes)}});
    return bktest::host(json::array({bktest::adapter(
        "SCR", device_id, json::array({bktest::function(0x41, 0, 0, json::array({port}))}), adapter_extra)}));
}

SDMDevice& port() { return vhtest::port(kHost); }

// Boot images of the port as the node property's validity bits tell them.
void set_images(SDMDevice& d, bool bios, bool efi) {
    // Both bits are cleared first so that the result does not depend on an earlier call, and the
    // other validity bits are kept. From 0xF, a BIOS image alone gives 0xF & ~0xA = 0x5, then 0x5
    // | 0x8 = 0xD.
    d.DeviceNodeProperty.BIValid &= ~(kBiosBit | kEfiBit);
    if (bios) d.DeviceNodeProperty.BIValid |= kBiosBit;
    if (efi) d.DeviceNodeProperty.BIValid |= kEfiBit;
}

// Mode 1, 2, 4 or 6 from whatever the process holds.
void use_mode(std::uint8_t mode) {
    // The mode outlives a single test, so each call starts again from 1. The other modes are then
    // added one by one: mode 6 is reached by setting 1, then 2, then 4, and is expected to read
    // back as 2 + 4.
    SetBfsConfigMode(1);
    if (mode == 1) return;
    if ((mode & 2) != 0) SetBfsConfigMode(2);
    if ((mode & 4) != 0) SetBfsConfigMode(4);
    // A failed assertion here returns from this helper, not from the calling test, which runs on
    // and reports its own mismatches. Mode 1 has returned before this check.
    ASSERT_EQ(GetBfsConfigMode(), mode);
}

// Drive names start with 51, apart from the port's own names, which start with 21. target_port(1)
// reads 51:00:00:1e:6b:00:00:01 on the screens, and the remote target in
// SingleAdapterRefusalsAndSuccess is built from the same pair of numbers.
Wwn target_port(std::uint32_t n) { return bktest::wwn_bytes(0x51, n); }

void name(std::uint8_t (&field)[8], const Wwn& w) { std::memcpy(field, w.data(), w.size()); }

// A record naming drives 0-7: drive n is 51:..:(n+1) with LUN 0x100 + n.
HBAParamsInfo eight_drives() {
    // The zeroed start matters: the switches not named below, such as NVMeEnable and DisableBIOS,
    // are then 0 for tests that use this record as it is.
    HBAParamsInfo r{};
    // This array and the next run in parallel, and an entry's position is its drive number. The
    // primary entry comes first as drive 0, followed by the alternates 1 to 7, so both arrays must
    // keep the same order.
    std::uint8_t(*names[])[8] = {&r.BootPortName,     &r.AltBootPortName1, &r.AltBootPortName2, &r.AltBootPortName3,
                                 &r.AltBootPortName4, &r.AltBootPortName5, &r.AltBootPortName6, &r.AltBootPortName7};
    std::uint16_t* luns[] = {&r.BootLunNumber,     &r.AltBootLunNumber1, &r.AltBootLunNumber2, &r.AltBootLunNumber3,
                             &r.AltBootLunNumber4, &r.AltBootLunNumber5, &r.AltBootLunNumber6, &r.AltBootLunNumber7};
    for (std::uint32_t n = 0; n < 8; ++n) {
        name(*names[n], target_port(n + 1));
        *luns[n] = static_cast<std::uint16_t>(0x100 + n);
    }
    return r;
}

// The drive numbers whose table heading the text shows, in order.
std::vector<int> drives_shown(const std::string& text) {
    std::vector<int> drives;
    // The heading must match to the last space, with the line ending straight after LUN. A heading
    // whose layout changed is therefore not counted, and the tests see it as a missing drive.
    const std::regex heading("Drive ([0-9]) WWPN                 LUN\n");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), heading); it != std::sregex_iterator(); ++it)
        drives.push_back(std::stoi((*it)[1].str()));
    return drives;
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

std::string xml_of(const std::function<void()>& body) {
    // The switch is global and the screens read it while they print. It is put back to 0 before
    // returning, so that the next plain capture gets text again.
    bXmlOutPut = 1;
    const std::string text = fvtest::printed(body);
    bXmlOutPut = 0;
    return text;
}

// The parser's messages and the whole document go into the failure text. As this is an expectation
// and not an assertion, the checks that follow in the test still run.
void expect_well_formed(const std::string& xml) {
    std::string errors;
    EXPECT_TRUE(xmltest::parse(xml, &errors)) << errors << "\n" << xml;
}

// ---- the settings block ------------------------------------------------------

TEST(BootSettingsScreen, LinesByModeAndBootImage) {
    // A case varies the mode, the BIOS image and the DisableBIOS switch; the rest of the record is
    // the same in each round, so a difference in the lines comes from these three.
    struct Case {
        const char* name;
        std::uint8_t mode;
        bool bios;
        std::uint32_t disable_bios;
        std::uint32_t status;
        std::vector<std::string> lines;  // after the title and its rule
    };
    // The lines are matched as a run from the first line after the title's rule. A case that ends
    // without kRule says nothing about what follows it. DisableBIOS drives two lines: "Adapter
    // BIOS" in mode 1 and "Adapter Driver" in the UEFI modes, where the value 1 also gives
    // Disabled.
    const std::vector<Case> cases = {
        {"legacy BIOS",
         1,
         true,
         0,
         0,
         {"Adapter BIOS            : Enabled", "Selectable Boot         : Enabled",
          "Fabric Assigned Boot LUN: Disabled", kRule}},
        // Only a switch of exactly 1 turns the boot code off.
        {"legacy BIOS, switch 1", 1, true, 1, 0, {"Adapter BIOS            : Disabled"}},
        {"legacy BIOS, switch 2", 1, true, 2, 0, {"Adapter BIOS            : Enabled"}},
        {"legacy BIOS without a BIOS image",
         1,
         false,
         0,
         99,
         {"Command aborted. Current HBA 0 (BK-SCR) does not have ROM BIOS"}},
        {"UEFI",
         2,
         false,
         1,
         0,
         {"Selective Login         : Enabled", "Selective LUN Login     : Disabled",
          "World Login             : Enabled", "Adapter Driver          : Disabled",
          "Fabric Assigned Boot LUN: Disabled", kRule}},
        {"UEFI NVMe",
         6,
         true,
         0,
         0,
         {"Selective Login         : Enabled", "Selective LUN Login     : Disabled",
          "World Login             : Enabled", "Adapter Driver          : Enabled"}},
    };
    // One simulated host serves all the cases, so mode and images are set again in each round;
    // otherwise a case would inherit them from the one before.
    fvtest::on_host(screen_host(kChip25), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            use_mode(c.mode);
            // The EFI bit stays off throughout, so the UEFI cases also show that this block is
            // printed with status 0 without an EFI driver in flash.
            set_images(port(), c.bios, false);
            HBAParamsInfo r{};
            r.EnableSelectableBoot = 1;
            r.SelectiveLogin = 1;
            r.ForceWorldLogin = 1;
            r.DisableBIOS = c.disable_bios;
            // 1234 is none of the expected statuses, so a capture that did not run its body would
            // fail the comparison below.
            std::uint32_t status = 1234;
            const std::string text = fvtest::printed([&] { status = DisplayNVRAMBootSettings(&port(), &r); });
            EXPECT_EQ(status, c.status);
            const std::size_t title = text.find("Boot Settings:\n" + kRule + "\n");
            ASSERT_NE(title, std::string::npos) << text;
            std::string expected;
            for (const std::string& l : c.lines) expected += l + "\n";
            // The first expected line must start right after the heading: 15 characters for "Boot
            // Settings:" and its newline, 35 for the rule and 1 for the rule's newline, so 51 past
            // the title. Searching for the text alone would accept extra lines in between.
            EXPECT_EQ(text.find(expected, title), title + 15 + kRule.size() + 1) << text;
            // The BIOS line belongs to mode 1 with a BIOS image. The NVMe case has the image too
            // but runs in mode 6, so the image by itself must not bring the line out.
            EXPECT_EQ(has(text, "Adapter BIOS"), c.mode == 1 && c.bios);
        }
        std::uint32_t status = 0;
        EXPECT_EQ(fvtest::printed([&] { status = DisplayNVRAMBootSettings(nullptr, nullptr); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
    });
}

TEST(BootSettingsScreen, FabricAssignedLunLineLeftOutOnMezzanineAdapters) {
    // The subsystem id is what makes this adapter a mezzanine one here; the device id is the same
    // as on the second host below. The record turns the feature on, so the line is missing because
    // of the adapter and not because of its value.
    fvtest::on_host(screen_host(kChip25, json::array(), {{"sub_system_id", 0x0135}}), [] {
        use_mode(2);
        HBAParamsInfo r{};
        r.EnableFabricAssignBootLun = 1;
        const std::string text = fvtest::printed([&] { EXPECT_EQ(DisplayNVRAMBootSettings(&port(), &r), 0u); });
        // The rule has to follow the driver line directly, which shows that the line is dropped
        // entirely rather than left blank.
        EXPECT_TRUE(has(text, "Adapter Driver          : Enabled\n" + kRule + "\n")) << text;
        EXPECT_FALSE(has(text, "Fabric Assigned Boot LUN")) << text;
    });
    // The counterpart: the same record and mode on an adapter without that subsystem id print the
    // line as Enabled.
    fvtest::on_host(screen_host(kChip25), [] {
        use_mode(2);
        HBAParamsInfo r{};
        r.EnableFabricAssignBootLun = 1;
        EXPECT_TRUE(has(fvtest::printed([&] { DisplayNVRAMBootSettings(&port(), &r); }),
                        "Fabric Assigned Boot LUN: Enabled\n"));
    });
}

// ---- the drive table ---------------------------------------------------------

TEST(BootDriveTable, DrivesByModeAndChipType) {
    struct Case {
        std::uint16_t device_id;
        std::uint8_t mode;
        bool bios;
        std::uint32_t status;
        std::vector<int> drives;
    };
    // Mode 1 needs a BIOS image and stops at four drives. Mode 2 does without the image, and there
    // the chip sets the length: four drives on chip 24, eight on chip 25. With the NVMe bit set,
    // alone or beside mode 2, the answer is 8.
    const Case cases[] = {
        {kChip25, 1, true, 0, {0, 1, 2, 3}},
        {kChip25, 1, false, 99, {}},
        {kChip24, 2, false, 0, {0, 1, 2, 3}},
        {kChip25, 2, false, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        // The NVMe views have no FCP drive table.
        {kChip25, 4, true, 8, {}},
        {kChip25, 6, true, 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << std::hex << c.device_id << " mode " << int{c.mode});
        fvtest::on_host(screen_host(c.device_id), [&c] {
            use_mode(c.mode);
            // The EFI bit is on in all cases, so the BIOS image is the one image that varies, and
            // a 99 can only be due to its absence.
            set_images(port(), c.bios, true);
            // All eight drives are named in each case, so a shorter table comes from the screen's
            // limit and not from empty entries.
            const HBAParamsInfo r = eight_drives();
            std::uint32_t status = 1234;
            const std::string text = fvtest::printed([&] { status = DisplayNVRAMBootDeviceEntries(&port(), &r); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(drives_shown(text), c.drives) << text;
            // Two rules in a row before drive 0 mean that the title is printed with no settings
            // lines under it: one rule closes the title and the other opens the table. When no
            // drives are expected, this heading must be missing as well.
            EXPECT_EQ(has(text, "Boot Settings:\n" + kRule + "\n" + kRule + "\nDrive 0"), !c.drives.empty()) << text;
            if (c.status == 8) {
                EXPECT_EQ(text, "");
            }
            if (c.status == 99) {
                EXPECT_EQ(text, "Command aborted. Current HBA 0 (BK-SCR) does not have ROM BIOS\n");
            }

            // The bare table: no settings title; written also in XML mode.
            const std::string bare = xml_of([&] { status = PrintAdapterFCPBootDriveMapping(&port(), &r); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(drives_shown(bare), c.drives) << bare;
            EXPECT_FALSE(has(bare, "Boot Settings:"));
            if (c.status == 99) {
                EXPECT_EQ(bare, "Command aborted. Current HBA 0 (BK-SCR) does not have ROM BIOS\n");
            }
        });
    }
}

TEST(BootDriveTable, DriveLinesAndXmlMode) {
    fvtest::on_host(screen_host(kChip24), [] {
        use_mode(2);
        HBAParamsInfo r{};
        name(r.BootPortName, {0x50, 0x06, 0x0e, 0x80, 0xab, 0xcd, 0xef, 0x01});
        // 0x1234 has the low byte 0x34, which is 52 in decimal, the number expected in the table.
        // Printing the full value would give 4660.
        r.BootLunNumber = 0x1234;  // shown by its low byte
        r.AltBootLunNumber3 = 7;
        const std::string text = fvtest::printed([&] { DisplayNVRAMBootDeviceEntries(&port(), &r); });
        const std::string dashes = std::string(25, '-') + "    " + std::string(6, '-') + "\n";
        EXPECT_TRUE(has(text, "Drive 0 WWPN                 LUN\n" + dashes + "50:06:0e:80:ab:cd:ef:01       52\n" +
                                  kRule + "\nDrive 1 WWPN"))
            << text;
        // Drive 3 has a LUN but no port name. It is still listed, with a zero name, and its LUN is
        // shown all the same: the table does not skip unset entries.
        EXPECT_TRUE(has(text, "Drive 3 WWPN                 LUN\n" + dashes + "00:00:00:00:00:00:00:00        7\n"))
            << text;
        // The last ten characters are eight spaces, the 7 and the newline. Chip 24 ends at drive
        // 3, so the LUN set above is the last thing printed.
        EXPECT_EQ(text.substr(text.size() - 10), "        7\n") << "no rule after the last drive";

        // In XML mode the entries screen writes nothing and answers 0.
        std::uint32_t status = 1234;
        EXPECT_EQ(xml_of([&] { status = DisplayNVRAMBootDeviceEntries(&port(), &r); }), "");
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(fvtest::printed([&] { status = DisplayNVRAMBootDeviceEntries(nullptr, &r); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
    });
}

// ---- the settings block with the drives the record names ----------------------

TEST(PrintBootDeviceInfo, DrivesByPrimaryModeAndChipType) {
    // In this test "primary" says whether BootPortName is filled. That field selects between the
    // named-drive view and the any-device view, and each has its own limits by mode, chip and host
    // type.
    struct Case {
        const char* name;
        std::uint16_t device_id;
        std::uint8_t mode;
        bool primary;
        bool nvme;
        bool efi_host;
        std::vector<int> drives;
        const char* message;
    };
    // With a named primary, chip 27 shows eight drives in mode 2 but four in mode 6, and an EFI
    // host cuts the table to drive 0. Without one, chip 24 shows four drives in mode 1 but refuses
    // in mode 2, and a set NVMeEnable replaces the table with a message.
    const std::vector<Case> cases = {
        {"named, chip 27, mode 6", kChip27, 6, true, false, false, {0, 1, 2, 3}, nullptr},
        {"named, chip 27, mode 2", kChip27, 2, true, false, false, {0, 1, 2, 3, 4, 5, 6, 7}, nullptr},
        {"named, chip 24, mode 2", kChip24, 2, true, false, false, {0, 1, 2, 3}, nullptr},
        {"named, EFI host", kChip27, 2, true, false, true, {0}, nullptr},
        {"any device, legacy BIOS", kChip24, 1, false, false, false, {0, 1, 2, 3}, nullptr},
        {"any device, chip 25, UEFI", kChip25, 2, false, false, false, {0, 1, 2, 3, 4, 5, 6, 7}, nullptr},
        {"any device, chip 24, UEFI",
         kChip24,
         2,
         false,
         false,
         false,
         {},
         "Operation not supported or disabled with current HBA 0 (BK-SCR)!\n"},
        {"any device, FC-NVMe on",
         kChip25,
         6,
         false,
         true,
         false,
         {},
         "Selected functionality is not available with this version.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(screen_host(c.device_id), [&c] {
            use_mode(c.mode);
            // A global flag, so it is written in each round, zero included. The EFI host case
            // would otherwise change the number of drives in the cases after it.
            g_bIsIA64Host = c.efi_host ? 1 : 0;
            HBAParamsInfo r = eight_drives();
            // The alternates keep their names, so the any-device cases differ from the named ones
            // by the primary name alone, not by an empty record.
            if (!c.primary) std::memset(r.BootPortName, 0, sizeof r.BootPortName);
            r.NVMeEnable = c.nvme ? 1 : 0;
            // Without a BIOS image: this screen does not check it.
            set_images(port(), false, false);
            const std::string text = fvtest::printed([&] { PrintBootDeviceInfo(&port(), &r, 1); });
            EXPECT_EQ(drives_shown(text), c.drives) << text;
            // The settings block comes first and is expected even in the cases that end in a
            // refusal, so the messages below concern the drive part of the screen.
            EXPECT_TRUE(has(text, "Boot Settings:\n" + kRule + "\n")) << text;
            EXPECT_FALSE(has(text, "does not have ROM BIOS")) << text;
            if (c.message != nullptr) {
                EXPECT_TRUE(has(text, c.message)) << text;
            }
        });
    }
    fvtest::on_host(screen_host(kChip25), [] {
        HBAParamsInfo r{};
        // For a missing device this screen prints nothing at all, unlike DisplayNVRAMBootSettings,
        // which prints a message and answers 8.
        EXPECT_EQ(fvtest::printed([&] { PrintBootDeviceInfo(nullptr, &r, 1); }), "");
    });
}

// ---- the FC-NVMe drive table ---------------------------------------------------

nvmeblock::Bytes planted_block() {
    // One drive is described, so storages 1 to 7 stay at their zero defaults. The two ids are
    // shown in different bases: 0x1A appears as namespace 26 in decimal, 0x2B as controller 2b in
    // hex. The host ID expected on the screen is not set here but comes from the nvmeblock helper.
    nvmeblock::Block block;
    block.drives.push_back({{0x50, 0x06, 0x0e, 0x80, 0, 0, 0, 0x01},
                            {0x51, 0x06, 0x0e, 0x80, 0, 0, 0, 0x01},
                            0x1A,
                            0x2B,
                            1,
                            "nqn.2024-01.com.example:array"});
    block.host_nqn = "nqn.2014-08.org.nvmexpress:uuid:boot-host";
    return nvmeblock::bytes(block);
}

TEST(NvmeBootDriveTable, ChipTypeAndStoredBlock) {
    // No image bits or flash contents are prepared here: chip 24 is refused with 7 whatever is
    // stored.
    fvtest::on_host(screen_host(kChip24), [] {
        std::uint32_t status = 0;
        EXPECT_EQ(fvtest::printed([&] { status = DisplayNvmeBootDriveMapping(&port()); }),
                  "Boot from SAN settings with NVMe devices is not supported with current HBA 0 (BK-SCR)!\n");
        EXPECT_EQ(status, 7u);
    });
    fvtest::on_host(screen_host(kChip25), [] {
        // The EFI bit has to be on for the table to be shown, as the checks further down confirm
        // by clearing it. The BIOS image is left off because this screen does not need it.
        set_images(port(), false, true);
        std::uint32_t status = 0;
        // Erased slot: nothing stored.
        EXPECT_EQ(fvtest::printed([&] { status = DisplayNvmeBootDriveMapping(&port()); }),
                  "No boot configuration found on HBA 0 (BK-SCR)!\n");
        EXPECT_EQ(status, 88u);

        // The switch as the port's NVRAM holds it.
        HBAParamsInfo r{};
        // The record is read before it is written back, so NVMeEnable is the one field that
        // changes in NVRAM. The "FC NVME" line then comes from this switch, while the storages
        // come from the block in flash.
        ASSERT_EQ(GetBootDeviceInfo(&port(), &r, 1), 0u);
        r.NVMeEnable = 1;
        ASSERT_EQ(SetBootDeviceInfo(&port(), &r), 0u);
        bksim::flash_write("SCR", kNvmeRegionStart, planted_block());
        const std::string text = fvtest::printed([&] { status = DisplayNvmeBootDriveMapping(&port()); });
        EXPECT_EQ(status, 0u);
        const std::string expected_head =
            "FC NVME                 : Enabled\n"
            "Host NQN                : nqn.2014-08.org.nvmexpress:uuid:boot-host\n"
            "Host ID                 : a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\n" +
            kNvmeRule + "\n";
        const std::string drive0 =
            "Storage 0              : Enabled\n"
            "Storage 0 WWPN         : 50:06:0e:80:00:00:00:01\n"
            "Storage 0 WWNN         : 51:06:0e:80:00:00:00:01\n"
            "Storage 0 NQN          : nqn.2024-01.com.example:array\n"
            "Storage 0 Controller ID: 2b\n"
            "Storage 0 Namespace ID : 26\n" +
            kNvmeRule + "\n";
        // The last storage is checked as well because the table runs to storage 7 even when one is
        // configured. Unused storages are printed as Disabled with zero names and ids and an empty
        // NQN.
        const std::string drive7 =
            "Storage 7              : Disabled\n"
            "Storage 7 WWPN         : 00:00:00:00:00:00:00:00\n"
            "Storage 7 WWNN         : 00:00:00:00:00:00:00:00\n"
            "Storage 7 NQN          : \n"
            "Storage 7 Controller ID: 0\n"
            "Storage 7 Namespace ID : 0\n" +
            kNvmeRule + "\n";
        // rfind from position 0 succeeds only at the very start, so nothing may be printed ahead
        // of the head. The comparison after it likewise ties storage 7 to the very end.
        EXPECT_EQ(text.rfind(expected_head + drive0, 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - drive7.size()), drive7) << text;

        // Without an EFI driver, or in XML mode, the block is read but not shown.
        set_images(port(), false, false);
        EXPECT_EQ(fvtest::printed([&] { status = DisplayNvmeBootDriveMapping(&port()); }), "");
        EXPECT_EQ(status, 0u);
        set_images(port(), false, true);
        EXPECT_EQ(xml_of([&] { status = DisplayNvmeBootDriveMapping(&port()); }), "");
        EXPECT_EQ(status, 0u);

        // A damaged checksum is no boot configuration.
        nvmeblock::Bytes damaged = planted_block();
        // Flipping a bit is certain to change the byte, whatever it held, so the stored block can
        // no longer match. The answer is the same 88 and message as for an erased slot, and the
        // EFI bit is on again, so the image is not the cause.
        damaged[12] ^= 1;
        bksim::flash_write("SCR", kNvmeRegionStart, damaged);
        EXPECT_EQ(fvtest::printed([&] { status = DisplayNvmeBootDriveMapping(&port()); }),
                  "No boot configuration found on HBA 0 (BK-SCR)!\n");
        EXPECT_EQ(status, 88u);
    });
}

// ---- the command screens -------------------------------------------------------

TEST(BootCommandScreens, MissingDeviceInTextAndXml) {
    using Screen = std::uint32_t (*)(SDMDevice*);
    // Function pointers of one signature let a single loop check the same refusal on all of these
    // screens. A new command screen that takes a device can be added to this list.
    const Screen screens[] = {ViewSingleAdapterBootDevices,   DisplayAdapterBiosBootParams,
                              DisplayFCPBootDriveMapping,     DisplayAdapterBfsParameters,
                              DisplayAdapterUEFIBootSettings, DisplayAdapterFCPBootSettings,
                              DisplayNvmeBootDriveMapping};
    fvtest::on_host(screen_host(kChip25), [&] {
        for (const Screen screen : screens) {
            std::uint32_t status = 0;
            EXPECT_EQ(fvtest::printed([&] { status = screen(nullptr); }), "Adapter not found!\n");
            EXPECT_EQ(status, 8u);
            // Two different numbers are involved in XML mode: the function still returns 8 to its
            // caller, while the document carries status 1 together with the message.
            const std::string xml = xml_of([&] { status = screen(nullptr); });
            EXPECT_EQ(status, 8u);
            expect_well_formed(xml);
            EXPECT_TRUE(has(xml, "<Status> 1 </Status>")) << xml;
            EXPECT_TRUE(has(xml, "<ErrorMsg> Adapter not found! </ErrorMsg>")) << xml;
        }
    });
}

TEST(BootCommandScreens, SingleAdapterRefusalsAndSuccess) {
    const json host = screen_host(kChip25, json::array({{{"kind", "scsi_target"},
                                                         {"wwnn", bktest::wwn(0x50, 1)},
                                                         {"wwpn", bktest::wwn(0x51, 1)},
                                                         {"port_id", 0x200101},
                                                         {"lun_count", 1}}}));
    // Not listed as supported by the tool's properties file.
    fvtest::on_host(host, [] {
        std::uint32_t status = 0;
        EXPECT_EQ(fvtest::printed([&] { status = ViewSingleAdapterBootDevices(&port()); }),
                  "Boot from SAN configuration is unsupported with current HBA (Instance 0)!\n");
        EXPECT_EQ(status, 7u);
        // The refusal still gives a complete document: a device entry with "Unsupported" in place
        // of the target's name, and the same message as in the text form.
        const std::string xml = xml_of([&] { status = ViewSingleAdapterBootDevices(&port()); });
        EXPECT_EQ(status, 7u);
        expect_well_formed(xml);
        EXPECT_TRUE(has(xml, "TargetWWPN=\"Unsupported\"")) << xml;
        EXPECT_TRUE(has(xml, "unsupported with current HBA (Instance 0)!")) << xml;
    });
    fvtest::on_supported_host(host, [] {
        SDMDevice& d = port();
        use_mode(1);
        // With neither image present in mode 1, the three screens below must refuse alike, with
        // the same text and status 99. None of them may fall back to a partial listing.
        set_images(d, false, false);
        std::uint32_t status = 0;
        const char* no_bios = "Command aborted. Current HBA 0 (BK-SCR) does not have ROM BIOS\n";
        EXPECT_EQ(fvtest::printed([&] { status = ViewSingleAdapterBootDevices(&d); }), no_bios);
        EXPECT_EQ(status, 99u);
        EXPECT_EQ(fvtest::printed([&] { status = DisplayAdapterBiosBootParams(&d); }), no_bios);
        EXPECT_EQ(status, 99u);
        EXPECT_EQ(fvtest::printed([&] { status = DisplayFCPBootDriveMapping(&d); }), no_bios);
        EXPECT_EQ(status, 99u);

        // A primary entry committed through the boot settings, then shown.
        set_images(d, true, false);
        HBAParamsInfo r{};
        // The screens below take just the device, so the entry has to be committed to the stored
        // settings before they can show it. Reading the record first keeps its other fields as
        // they were.
        ASSERT_EQ(GetBootDeviceInfo(&d, &r, 1), 0u);
        name(r.BootPortName, target_port(1));
        r.BootLunNumber = 3;
        r.EnableSelectableBoot = 1;
        ASSERT_EQ(SetBootDeviceInfo(&d, &r), 0u);

        const std::string text = fvtest::printed([&] { status = ViewSingleAdapterBootDevices(&d); });
        EXPECT_EQ(status, 0u);
        EXPECT_TRUE(has(text, "Selectable Boot         : Enabled\n")) << text;
        EXPECT_TRUE(has(text, "51:00:00:1e:6b:00:00:01        3\n")) << text;
        // One drive is named, but the table has its fixed four rows for mode 1.
        EXPECT_EQ(drives_shown(text), (std::vector<int>{0, 1, 2, 3}));

        const std::string bios = fvtest::printed([&] { status = DisplayAdapterBiosBootParams(&d); });
        EXPECT_EQ(status, 0u);
        EXPECT_TRUE(has(bios, "Adapter BIOS            : Enabled\n")) << bios;
        // The two narrower screens split what the full one shows: this one gives the settings
        // without drives, and the mapping screen below gives the drives without the settings
        // title.
        EXPECT_TRUE(drives_shown(bios).empty()) << bios;

        const std::string mapping = fvtest::printed([&] { status = DisplayFCPBootDriveMapping(&d); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(drives_shown(mapping), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_FALSE(has(mapping, "Boot Settings:"));

        // In XML all three documents carry the primary target's name, including the one for the
        // BIOS parameters, whose text form lists no drives.
        for (const auto screen :
             {ViewSingleAdapterBootDevices, DisplayAdapterBiosBootParams, DisplayFCPBootDriveMapping}) {
            const std::string xml = xml_of([&] { status = screen(&d); });
            EXPECT_EQ(status, 0u);
            expect_well_formed(xml);
            EXPECT_TRUE(has(xml, "51:00:00:1e:6b:00:00:01")) << xml;
        }
    });
    // A failed NVRAM read: the port's WWPN and the read's status.
    json store_host = host;
    // The copy differs from the host above in its device id alone, which moves the NVRAM read to
    // where a failure can be injected. The target and the supported listing stay the same.
    store_host["adapters"][0]["device_id"] = kDriverStoreNvram;
    fvtest::on_supported_host(store_host, [] {
        use_mode(2);
        bksim::inject_status(kHost, kCbReadNvram, 6);
        std::uint32_t status = 0;
        const std::string text = fvtest::printed([&] { status = ViewSingleAdapterBootDevices(&port()); });
        EXPECT_EQ(text, "Unable to retrieve HBA parameters of HBA WWPN 21:00:00:1e:6b:00:00:01!\n");
        // The exact status is left open. It must be a failure, and it must not be 7, which would
        // mean that the adapter was refused as unsupported before the read was tried.
        EXPECT_NE(status, 0u);
        EXPECT_NE(status, 7u);
    });
}

TEST(BootCommandScreens, UefiScreensByModeAndImages) {
    struct Case {
        const char* name;
        std::uint16_t device_id;
        std::uint8_t mode;
        bool efi;
        std::uint32_t bfs_status;   // DisplayAdapterBfsParameters
        std::uint32_t uefi_status;  // DisplayAdapterUEFIBootSettings
        std::uint32_t fcp_status;   // DisplayAdapterFCPBootSettings
        const char* refusal;        // the UEFI settings screen's text, if any
    };
    // The cases below keep raw pointers into this string and the next one, so both have to be
    // declared first and stay unmodified until the loop has ended.
    const std::string nvme_refusal =
        "Boot from SAN settings with NVMe devices is not supported with current HBA 0 (BK-SCR)!\n";
    const std::string bfs_refusal = "Boot from SAN configuration is unsupported with current HBA (Instance 0)!\n";
    // The third case is the least obvious: without an EFI driver the UEFI settings screen prints a
    // refusal but still returns 0, while the other two screens ignore the image. In mode 6 the FCP
    // screen answers 8 on either chip, and an erased slot gives 88 on the other two.
    const std::vector<Case> cases = {
        {"legacy BIOS", kChip25, 1, true, 7, 0, 8, nullptr},
        {"UEFI FCP", kChip25, 2, true, 0, 0, 0, nullptr},
        {"UEFI FCP, no EFI driver", kChip25, 2, false, 0, 0, 0, bfs_refusal.c_str()},
        {"UEFI NVMe on chip 24", kChip24, 6, true, 7, 0, 8, nvme_refusal.c_str()},
        {"UEFI NVMe, nothing stored", kChip25, 6, true, 88, 88, 8, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(screen_host(c.device_id), [&] {
            use_mode(c.mode);
            // The BIOS image is present in all cases, so the EFI bit is the one image that varies.
            set_images(port(), true, c.efi);
            std::uint32_t status = 1234;
            const std::string bfs = fvtest::printed([&] { status = DisplayAdapterBfsParameters(&port()); });
            EXPECT_EQ(status, c.bfs_status) << bfs;
            if (c.mode == 1) {
                EXPECT_EQ(bfs, bfs_refusal);
            }
            if (c.mode == 2) {
                EXPECT_EQ(drives_shown(bfs), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
            }

            const std::string uefi = fvtest::printed([&] { status = DisplayAdapterUEFIBootSettings(&port()); });
            EXPECT_EQ(status, c.uefi_status) << uefi;
            if (c.refusal != nullptr) {
                EXPECT_EQ(uefi, c.refusal);
            }
            if (c.uefi_status == 88) {
                EXPECT_TRUE(has(uefi, "No boot configuration found on HBA 0 (BK-SCR)!\n"));
            }

            const std::string fcp = fvtest::printed([&] { status = DisplayAdapterFCPBootSettings(&port()); });
            EXPECT_EQ(status, c.fcp_status) << fcp;
            if (c.mode == 1) {
                // In mode 1 the FCP settings screen answers 8 without printing anything; the
                // caller has the status as the only sign.
                EXPECT_EQ(fcp, "");
            }
        });
    }
}

TEST(BootCommandScreens, UefiScreensXml) {
    fvtest::on_host(screen_host(kChip25), [] {
        set_images(port(), true, true);
        use_mode(2);
        std::uint32_t status = 1234;
        std::string xml = xml_of([&] { status = DisplayAdapterUEFIBootSettings(&port()); });
        EXPECT_EQ(status, 0u);
        expect_well_formed(xml);
        EXPECT_TRUE(has(xml, "<UEFIBootDriveMapping>")) << xml;
        xml = xml_of([&] { status = DisplayAdapterFCPBootSettings(&port()); });
        EXPECT_EQ(status, 0u);
        expect_well_formed(xml);
        EXPECT_TRUE(has(xml, "<UEFIBootParameters>")) << xml;

        use_mode(6);
        // The erased region would give 88 here, so the block must be in flash before the screen
        // runs. The same screen that wrote the FCP drive mapping in mode 2 now describes the NVMe
        // drives, with the NQN as an attribute.
        bksim::flash_write("SCR", kNvmeRegionStart, planted_block());
        xml = xml_of([&] { status = DisplayAdapterUEFIBootSettings(&port()); });
        EXPECT_EQ(status, 0u);
        expect_well_formed(xml);
        EXPECT_TRUE(has(xml, "NQN=\"nqn.2024-01.com.example:array\"")) << xml;
    });
    // A failed read in the UEFI settings screen gives 90.
    fvtest::on_host(screen_host(kDriverStoreNvram), [] {
        use_mode(2);
        bksim::inject_status(kHost, kCbReadNvram, 6);
        std::uint32_t status = 0;
        EXPECT_EQ(fvtest::printed([&] { status = DisplayAdapterUEFIBootSettings(&port()); }),
                  "Unable to retrieve HBA parameters of HBA WWPN 21:00:00:1e:6b:00:00:01!\n");
        EXPECT_EQ(status, 90u);
    });
}

// ---- every port ----------------------------------------------------------------

// A supported physical port (host 1) of `device_id`, a virtual port on it
// (host 9), an FCoE function (host 2) and an unsupported adapter's port
// (host 3).
json mixed_host(std::uint16_t device_id = kChip25) {
    // device_id reaches the first adapter alone. FailedReadIsTheResult uses this to swap in a chip
    // whose NVRAM read can fail, while the other adapters stay as they are.
    json host = screen_host(device_id);
    host["adapters"][0]["functions"][0]["ports"].push_back(bktest::virt_port(9, 1));
    host["adapters"].push_back(bktest::adapter(
        "FCOE", 0x8031,
        json::array({bktest::function(0x43, 0, 0, json::array({bktest::phys_port(2, {{"interface_type", 4}})}))}),
        {{"sub_system_id", 0x0778}}));
    host["adapters"].push_back(bktest::adapter(
        "OTHER", kChip24, json::array({bktest::function(0x42, 0, 0, json::array({bktest::phys_port(3)}))}),
        {{"sub_system_id", 0x0777}}));
    return host;
}

// On the virtual clock over `host`, with only the first adapter listed as
// supported by the tool's properties file.
void on_first_supported(const json& host, const std::function<void()>& body) {
    const std::string lines = rbtest::supported_line(0x0001);
    // This runs before the inventory is taken, so the list of supported adapters is already in
    // place when it is. The other two adapters carry the subsystem ids 0x0778 and 0x0777, which
    // the line for 0x0001 does not cover.
    vhtest::on_view_host(host, body, {.before_inventory = [&] {
                             ASSERT_EQ(OSSInitCriticalSection(), 0);
                             rbtest::use_installation("", lines);
                         }});
}

// Copies of the core records of the virtual port and the FCoE function,
// put into the tool list after the first port, where a tool list that
// lists them keeps them.
void list_virtual_ports() {
    SDMDeviceList* list = GetMyDeviceList();
    ASSERT_NE(list->Head, nullptr);
    // Each copy goes in right behind the head, so the later one ends up in front: inserting 2 and
    // then 9 gives the order 1, 9, 2, 3. The expected text in OnlyVirtualPortsAreAllIgnored relies
    // on this order.
    for (const std::uint32_t n : {2u, 9u}) {
        const SDMDevice* core = FindSDMAPIAdapterByWWPN(bktest::wwn_bytes(0x21, n).data());
        ASSERT_NE(core, nullptr) << n;
        // The record is copied because its Prev and Next are rewritten below; linking the core
        // record itself would tear it out of the list it belongs to.
        SDMDevice* copy = morix::inventory::copy_of(*core);
        ASSERT_NE(copy, nullptr);
        // The simulated FCoE function answers no node property; its record
        // takes the interface type such a function's driver reports.
        if (n == 2) copy->DeviceNodeProperty.InterfaceType = 4;
        SDMDevice* first = list->Head;
        // Both links of the copy are set while the head still points to its old successor. That
        // successor, or Tail if there is none, is then pointed back at the copy, and the head
        // comes last; changing it earlier would lose the rest of the list.
        copy->Prev = first;
        copy->Next = first->Next;
        if (first->Next != nullptr)
            first->Next->Prev = copy;
        else
            list->Tail = copy;
        first->Next = copy;
        // Count must grow with the links, because a walk may go by either of them.
        ++list->Count;
    }
}

int count_of(const std::string& text, const std::string& piece) {
    // The search resumes one character after each hit and so would also count overlapping matches;
    // the pieces passed in this file cannot overlap themselves.
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(AllPortsBootScreen, PhysicalVirtualFcoeAndUnsupportedPorts) {
    on_first_supported(mixed_host(), [] {
        list_virtual_ports();
        set_images(port(), true, false);
        use_mode(1);
        std::uint32_t status = 1234;
        const std::string text = fvtest::printed([&] { status = ViewAllAdaptersAllBootDevices(); });
        EXPECT_EQ(status, 0u);
        EXPECT_TRUE(has(text, "Ignored virtual HBA (21:00:00:1e:6b:00:00:09)!\n")) << text;
        EXPECT_TRUE(has(text, "Ignored virtual HBA (21:00:00:1e:6b:00:00:02)!\n")) << text;
        EXPECT_TRUE(has(text, "Unsupported HBA 3 (BK-OTHER)!\n")) << text;
        // Four ports are walked, but a single settings block is expected: host 1 is the only one
        // both supported and physical. The others each leave one line.
        EXPECT_EQ(count_of(text, "Boot Settings:\n"), 1) << text;
        EXPECT_EQ(drives_shown(text), (std::vector<int>{0, 1, 2, 3})) << text;
        EXPECT_FALSE(has(text, "Press <Enter>"));

        // Menu mode: a pause after each physical port, none after the ignored ones.
        bMenu = 1;
        // Two pauses are expected, for hosts 1 and 3, so the unsupported physical port pauses as
        // well. The flag is cleared right after the capture so that the XML run is not in menu
        // mode.
        const std::string menu = fvtest::printed([&] { status = ViewAllAdaptersAllBootDevices(); });
        bMenu = 0;
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(count_of(menu, "\n\t\tPress <Enter> to continue: "), 2) << menu;

        const std::string xml = xml_of([&] { status = ViewAllAdaptersAllBootDevices(); });
        EXPECT_EQ(status, 0u);
        expect_well_formed(xml);
        // Three entries match the three ports without a settings block: hosts 9, 2 and 3. The
        // ignored ports thus appear in the document although their text message does not.
        EXPECT_EQ(count_of(xml, "TargetWWPN=\"Unsupported\""), 3) << xml;
        EXPECT_TRUE(has(xml, "Unsupported HBA 3 (BK-OTHER)!")) << xml;
        EXPECT_FALSE(has(xml, "Ignored virtual HBA")) << "the ignored ports carry no status of their own";
        EXPECT_TRUE(has(xml, "<Status> 0 </Status>")) << xml;
    });
}

TEST(AllPortsBootScreen, FailedReadIsTheResult) {
    on_first_supported(mixed_host(kDriverStoreNvram), [] {
        bksim::inject_status(kHost, kCbReadNvram, 6);
        std::uint32_t status = 0;
        const std::string text = fvtest::printed([&] { status = ViewAllAdaptersAllBootDevices(); });
        // The unsupported port of host 3 is also in this walk, and it must not turn the failed
        // read of host 1 into a success.
        EXPECT_NE(status, 0u);
        EXPECT_TRUE(has(text, "Unable to retrieve HBA parameters of HBA 0 (BK-SCR)!\n")) << text;
        EXPECT_FALSE(has(text, "Boot Settings:")) << text;

        // The failure is injected again so that the XML run meets a failed read of its own.
        bksim::inject_status(kHost, kCbReadNvram, 6);
        const std::string xml = xml_of([&] { status = ViewAllAdaptersAllBootDevices(); });
        EXPECT_NE(status, 0u);
        expect_well_formed(xml);
        // The document holds two messages: the failed read of the port, and the statement that no
        // compatible adapter was found, since no port could be shown.
        EXPECT_TRUE(has(xml, "Unable to retrieve HBA parameters of HBA 0 (BK-SCR)!")) << xml;
        EXPECT_TRUE(has(xml, "No compatible HBA(s) found in current system !")) << xml;
    });
}

TEST(AllPortsBootScreen, OnlyVirtualPortsAreAllIgnored) {
    on_first_supported(mixed_host(), [] {
        list_virtual_ports();
        // The tool list without its physical ports: the two copies alone.
        SDMDeviceList* list = GetMyDeviceList();
        // The header is saved by value, so Count, Head and Tail can be put back together. The
        // nodes stay where they are; only the links at the two cut points change.
        const SDMDeviceList saved = *list;
        SDMDevice* first = saved.Head->Next;
        SDMDevice* second = first->Next;
        SDMDevice* after = second->Next;
        // Cutting both outer links turns the two copies into a list of their own: without these
        // lines a walk could run on into host 3 or back to host 1.
        first->Prev = nullptr;
        second->Next = nullptr;
        *list = {2, first, second};
        std::uint32_t status = 1234;
        const std::string text = fvtest::printed([&] { status = ViewAllAdaptersAllBootDevices(); });
        const std::string xml = xml_of([&] { ViewAllAdaptersAllBootDevices(); });
        // The list is made whole before the expectations, so the rest of the test and the end of
        // the host find all the ports again, whatever the checks report.
        first->Prev = saved.Head;
        second->Next = after;
        *list = saved;
        // A walk in which every port was ignored counts as success, in the returned status and in
        // the XML, not as "no compatible adapter".
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text,
                  "Ignored virtual HBA (21:00:00:1e:6b:00:00:09)!\nIgnored virtual HBA (21:00:00:1e:6b:00:00:02)!\n");
        expect_well_formed(xml);
        EXPECT_TRUE(has(xml, "<Status> 0 </Status>")) << xml;
    });
}

}  // namespace
