// The boot screens of the command-line engine. Each reads the port's boot
// settings (current NVRAM copy) into a record of its own and shows them in
// the view the boot configuration mode selects: legacy BIOS, UEFI of FCP
// disks, or UEFI of FC-NVMe disks with the port's NVMe boot block.
#include "morix/bootdevicescreens.h"

#include "morix/adapterlist.h"
#include "adapterstatus_internal.h"
#include "morix_boundary.h"
#include "morix/adaptersubsystemid.h"
#include "adapterviews_internal.h"
#include "morix/api_services.h"
#include "morix/bootdeviceselection.h"
#include "morix/bootdeviceutils.h"
#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/toolstart.h"
#include "utils_internal.h"
#include "morix/xml_binding.h"
#include "xml_report_internal.h"

#include "field_text.h"
#include "adapter_texts.h"

#include "bksdm/sd_nvram.h"
#include "bksdm/sd_scsi.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

using morix::inventory::format_message;
using morix::inventory::raw_model;

// Shows boot settings as console text or XML, for one port or for the whole adapter list. The
// single-port screens check the device, read its settings into a local record and hand that to the
// shared printers for the settings block and the drive tables; a refusal prints one message and
// yields a status. The configuration mode and the chip type choose the printers and the number of
// drives, while global switches select XML and the menu pause. The NVMe mapping alone reads
// further data, refreshing the port's current NVRAM copy and fetching the NVMe boot block.
constexpr uint32_t kNotSupported = 7;
constexpr uint32_t kNoBlock = NVME_BOOT_NO_VALID_BLOCK;
constexpr uint32_t kNvramReadSize = 512;
// The NVMe screen refreshes the current copy with the read mode of the
// initial image.
constexpr uint32_t kNvmeScreenReadMode = 2;
// This and the next constant describe one boundary from its two sides: chip 24 fails both tests
// and chip 25 passes both. They have to change together.
constexpr CoreYdqType kLastChipWithoutNvmeBoot = 24;
constexpr CoreYdqType kFirstChipWithEightDrives = 25;

constexpr char kBootSettings[] = "Boot Settings:";
constexpr char kRule[] = "-----------------------------------";
constexpr char kNvmeRule[] = "-------------------------------------------------";

using PortName = uint8_t[8];

// The drives of the table: drive 0 the primary entry, 1 to 7 the alternates.
struct DriveSlot {
    // Pointers to members, not to data: one constant table serves whichever record is passed to
    // print_drives.
    const PortName HBAParamsInfo::*name;
    const uint16_t HBAParamsInfo::*lun;
};

// The index is the drive number that gets printed, so the order matters: kDrives[2] pairs
// AltBootPortName2 with AltBootLunNumber2 and appears as Drive 2.
constexpr std::array<DriveSlot, 8> kDrives{
    DriveSlot{&HBAParamsInfo::BootPortName, &HBAParamsInfo::BootLunNumber},
    DriveSlot{&HBAParamsInfo::AltBootPortName1, &HBAParamsInfo::AltBootLunNumber1},
    DriveSlot{&HBAParamsInfo::AltBootPortName2, &HBAParamsInfo::AltBootLunNumber2},
    DriveSlot{&HBAParamsInfo::AltBootPortName3, &HBAParamsInfo::AltBootLunNumber3},
    DriveSlot{&HBAParamsInfo::AltBootPortName4, &HBAParamsInfo::AltBootLunNumber4},
    DriveSlot{&HBAParamsInfo::AltBootPortName5, &HBAParamsInfo::AltBootLunNumber5},
    DriveSlot{&HBAParamsInfo::AltBootPortName6, &HBAParamsInfo::AltBootLunNumber6},
    DriveSlot{&HBAParamsInfo::AltBootPortName7, &HBAParamsInfo::AltBootLunNumber7},
};

bool xml_output() { return bXmlOutPut != 0; }
// PrintBootDeviceInfo stops after drive 0 on such a host.
bool efi_host() { return g_bIsIA64Host != 0 || g_MacOSXi386 != 0; }
const char* state(uint32_t on) { return on != 0 ? "Enabled" : "Disabled"; }
// The boot code lines read Disabled only for a switch of exactly 1.
const char* boot_code_state(uint32_t disable_bios) { return disable_bios == 1 ? "Disabled" : "Enabled"; }

bool has_bios(const SDMDevice& device) { return CoreIsBiosAvailableWithAdapter(&device) != 0; }
bool has_efi(const SDMDevice& device) { return CoreIsEfiAvailableWithAdapter(&device) != 0; }
// The call also wants a place for a chip value; it is discarded, as only the yes or no matters
// here.
bool supported(const SDMDevice& device) {
    uint16_t chip = 0;
    return isAdapterSupported(&device, &chip) != 0;
}

// An all-zero name counts as no entry. PrintBootDeviceInfo uses this on the primary drive to
// choose between its two layouts.
bool any_byte(const PortName& name) {
    for (const uint8_t b : name)
        if (b != 0) return true;
    return false;
}

// The text goes in as an argument, not as the format, so a percent sign in a model name is printed
// as it is.
void say(const std::string& text) { zefxPrint("%s\n", text.c_str()); }

// A screen's one message: a console line, or in XML a status-1 footer in
// a document of its own.
void report_failure(const std::string& text) { morix::xml::status_or_line(1, text); }

std::string no_bios_text(const SDMDevice& device) {
    return format_message("Command aborted. Current HBA %u (%s) does not have ROM BIOS", device.DeviceNumber,
                          raw_model(device).c_str());
}
std::string unsupported_text(const SDMDevice& device) {
    return format_message("Boot from SAN configuration is unsupported with current HBA (Instance %u)!",
                          device.DeviceNumber);
}
std::string nvme_unsupported_text(const SDMDevice& device) {
    return format_message("Boot from SAN settings with NVMe devices is not supported with current HBA %u (%s)!",
                          device.DeviceNumber, raw_model(device).c_str());
}
std::string unreadable_wwpn_text(const SDMDevice& device) {
    const uint8_t* w = device.DevicePortProperty.WWN;
    return format_message("Unable to retrieve HBA parameters of HBA WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x!",
                          w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}
std::string unreadable_text(const SDMDevice& device) {
    return format_message("Unable to retrieve HBA parameters of HBA %u (%s)!", device.DeviceNumber,
                          raw_model(device).c_str());
}

// The drives first..last of the record, separated by the rule.
void print_drives(const HBAParamsInfo& record, std::size_t first, std::size_t last) {
    // Both ends are inclusive, and last is also limited by the table size. The rule goes only
    // between drives: 0 to 3 gives four tables and three rules, so a caller that prints two ranges
    // in a row must put a rule between them itself.
    for (std::size_t n = first; n <= last && n < kDrives.size(); ++n) {
        if (n != first) say(kRule);
        const PortName& name = record.*kDrives[n].name;
        // Only the low byte of the 16-bit field is shown: 0x0105 prints as 5.
        const unsigned lun = (record.*kDrives[n].lun) & 0xFFu;
        zefxPrint("Drive %s WWPN                 LUN\n", std::to_string(n).c_str());
        zefxPrint("%s    %s\n", std::string(25, '-').c_str(), std::string(6, '-').c_str());
        zefxPrint("%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x     %4d\n", name[0], name[1], name[2], name[3], name[4],
                  name[5], name[6], name[7], static_cast<int>(lun));
    }
}

// The drive table of the view: drives 0-3 in the legacy BIOS view, 0-7 in
// the UEFI FCP view on chip types above 24; 8 for any other view, 99 for
// the legacy view without a BIOS image. The entries screen (`heading`: with
// the settings title) is text output only; the bare table is text always.
uint32_t drive_table(SDMDevice& device, const HBAParamsInfo& record, bool heading) {
    // The mode is compared as a whole here, not bit by bit, so a mode that combines several bits
    // gets no table. The image check comes before the XML exit, which means the entries screen
    // still reports a missing BIOS in XML output.
    const uint8_t mode = GetBfsConfigMode();
    if (mode != BFS_MODE_BIOS && mode != BFS_MODE_UEFI) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (mode == BFS_MODE_BIOS && !has_bios(device)) {
        // The entries screen reports in whichever output form is active, while the bare table
        // keeps to a plain line even when XML is switched on.
        if (heading)
            report_failure(no_bios_text(device));
        else
            say(no_bios_text(device));
        return BOOT_SCREEN_NO_BIOS;
    }
    // Leaves before the header, so no console text gets mixed into an XML document; the status is
    // still success.
    if (heading && xml_output()) return 0;
    PrintHBAHeader(&device);
    if (heading) {
        say(kBootSettings);
        say(kRule);
        say(kRule);
    }
    // Both conditions are needed: UEFI on chip 25 shows drives 0 to 7, while UEFI on chip 24 and
    // the BIOS view on any chip stop at drive 3.
    const bool eight = mode == BFS_MODE_UEFI && CoreGetYDQType(&device) >= kFirstChipWithEightDrives;
    print_drives(record, 0, eight ? 7 : 3);
    return 0;
}

// The settings block. `check_bios` refuses the legacy view without a BIOS
// image; `all_fabric_checks` also leaves the fabric-assigned LUN line out on
// the adapters that withhold the switch vendor's fabric features.
uint32_t settings_block(SDMDevice& device, const HBAParamsInfo& record, bool check_bios, bool all_fabric_checks) {
    // The header and title are printed before the image check, so a refusal appears beneath them.
    // The block writes text without looking at the XML switch; callers that must emit XML branch
    // off earlier.
    PrintHBAHeader(&device);
    say(kBootSettings);
    say(kRule);
    // Every mode other than exactly BFS_MODE_BIOS takes these lines, including modes that combine
    // bits. The same DisableBIOS field feeds both branches and only its label differs.
    if (GetBfsConfigMode() != BFS_MODE_BIOS) {
        zefxPrint("Selective Login         : %s\n", state(record.SelectiveLogin));
        zefxPrint("Selective LUN Login     : %s\n", state(record.SelectiveLun));
        zefxPrint("World Login             : %s\n", state(record.ForceWorldLogin));
        zefxPrint("Adapter Driver          : %s\n", boot_code_state(record.DisableBIOS));
    } else if (check_bios && !has_bios(device)) {
        say(no_bios_text(device));
        return BOOT_SCREEN_NO_BIOS;
    } else {
        zefxPrint("Adapter BIOS            : %s\n", boot_code_state(record.DisableBIOS));
        zefxPrint("Selectable Boot         : %s\n", state(record.EnableSelectableBoot));
    }
    // A non-zero isMezzHBA drops the line for every caller. The second adapter test is evaluated
    // only when all_fabric_checks is set, so for the same adapter DisplayNVRAMBootSettings may
    // show the line where PrintBootDeviceInfo leaves it out.
    const bool fabric_line =
        isMezzHBA(&device) == 0 && (!all_fabric_checks || isLunwickFeatureUnSupportedAdapters(&device) == 0);
    if (fabric_line) zefxPrint("Fabric Assigned Boot LUN: %s\n", state(record.EnableFabricAssignBootLun));
    say(kRule);
    return 0;
}

// A refusal of the single-port screens: the text, or in XML the boot
// report's "Unsupported" form carrying it.
uint32_t refuse(SDMDevice& device, const std::string& text, uint32_t status) {
    if (xml_output())
        XML_PrintBootDeviceUnsupport(&device, 1, 1, text.c_str(), 1);
    else
        say(text);
    return status;
}

uint32_t adapter_not_found() {
    report_failure(morix::kAdapterNotFoundText);
    return MORIX_TOOL_ADAPTER_NOT_FOUND;
}

// The common road of the single-port screens: the BIOS image check of the
// legacy view, then the settings read. 0 when `record` holds them.
uint32_t read_for_screen(SDMDevice& device, HBAParamsInfo& record) {
    // Tests the bit, not the whole mode, so a combined mode that includes BIOS also needs the
    // image. It runs first, and a port without one is refused before its settings are read.
    if ((GetBfsConfigMode() & BFS_MODE_BIOS) != 0 && !has_bios(device))
        return refuse(device, no_bios_text(device), BOOT_SCREEN_NO_BIOS);
    const uint32_t status = GetBootDeviceInfo(&device, &record, 1);
    if (status != 0) return refuse(device, unreadable_wwpn_text(device), status);
    return 0;
}

void log_block(const FcNVMeBootParams& block) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   "DisplayNvmeBootDriveMapping: Signature=0x%08x Version=%u Length=%u Checksum=0x%08x",
                   static_cast<unsigned>(block.Signature), static_cast<unsigned>(block.Version),
                   static_cast<unsigned>(block.Length), static_cast<unsigned>(block.Checksum));
}

// Expects a block that was fetched successfully. The host identity is settled first, then all
// NVME_BOOT_DRIVES slots are printed, including those whose flags are zero and which read
// Disabled.
void print_nvme_drives(SDMDevice& device, const FcNVMeBootParams& block, uint8_t fc_nvme) {
    NVMEHOSTINFO host{};
    // A failure here is only logged, because the block may carry an identity that replaces this
    // one. The structure starts zeroed, so the texts below are not built from uninitialised bytes.
    const SDStatusCode host_status = SDGetNVMeHostInfo(device.DeviceHandle, 0, &host);
    if (host_status != SD_ERR_NONE)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayNvmeBootDriveMapping: host identity of HBA %u unreadable: 0x%x",
                       device.DeviceNumber, static_cast<unsigned>(host_status));
    // The block's own identity when it carries one; the host's otherwise.
    if (isValidNVMeParamsSignature(block.Signature) != 0) {
        // The lengths come from the destination fields, so the fields of the block must be at
        // least as large as those of NVMEHOSTINFO.
        std::memcpy(host.HostNQN, block.HostNQN, sizeof host.HostNQN);
        std::memcpy(host.HostId, block.HostId, sizeof host.HostId);
    }
    zefxPrint("FC NVME                 : %s\n", state(fc_nvme));
    zefxPrint("Host NQN                : %s\n", morix::host_nqn_text(host).c_str());
    zefxPrint("Host ID                 : %s\n", morix::host_id_text(host).c_str());
    say(kNvmeRule);
    for (int n = 0; n < NVME_BOOT_DRIVES; ++n) {
        const FcNVMeBootDriveEntry& d = block.Drives[n];
        const uint8_t* p = d.PortName;
        const uint8_t* w = d.NodeName;
        zefxPrint("Storage %d              : %s\n", n, state(d.Flags));
        zefxPrint("Storage %d WWPN         : %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x\n", n, p[0], p[1], p[2], p[3],
                  p[4], p[5], p[6], p[7]);
        zefxPrint("Storage %d WWNN         : %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x\n", n, w[0], w[1], w[2], w[3],
                  w[4], w[5], w[6], w[7]);
        // The temporary string lives until the call has finished, which keeps the pointer from
        // c_str valid while the line is printed.
        zefxPrint("Storage %d NQN          : %s\n", n,
                  std::string(morix::inventory::field_text(d.SubsystemNQN)).c_str());
        zefxPrint("Storage %d Controller ID: %x\n", n, static_cast<unsigned>(d.ControllerId));
        zefxPrint("Storage %d Namespace ID : %d\n", n, static_cast<int>(d.NamespaceId));
        say(kNvmeRule);
    }
}

}  // namespace

extern "C" {

// Refuses the legacy view without a BIOS image, and leaves the fabric line to the isMezzHBA test
// alone. Its non-zero status tells the callers below to leave out the drive table.
uint32_t DisplayNVRAMBootSettings(SDMDevice* device, const HBAParamsInfo* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || record == nullptr) {
            say(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        return settings_block(*device, *record, true, false);
    });
}

// Prints the table under the settings title. In XML output a valid view returns 0 without printing
// anything.
uint32_t DisplayNVRAMBootDeviceEntries(SDMDevice* device, const HBAParamsInfo* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || record == nullptr) {
            say(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        return drive_table(*device, *record, true);
    });
}

// The same table without the title, and as text whatever the output form;
// DisplayFCPBootDriveMapping handles XML before it calls this.
uint32_t PrintAdapterFCPBootDriveMapping(SDMDevice* device, const HBAParamsInfo* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || record == nullptr) {
            say(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        return drive_table(*device, *record, false);
    });
}

// Prints from the record it is given and reads nothing from the adapter; the copy number only
// reaches the log.
void PrintBootDeviceInfo(SDMDevice* device, const HBAParamsInfo* record, uint32_t copy) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&]() {
        if (device == nullptr || record == nullptr) return;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintBootDeviceInfo: HBA %u, NVRAM copy %u", device->DeviceNumber,
                       static_cast<unsigned>(copy));
        // The status can be dropped because it is 0 whenever check_bios is false.
        settings_block(*device, *record, false, true);
        const uint8_t mode = GetBfsConfigMode();
        const CoreYdqType chip = CoreGetYDQType(device);
        // Without a primary drive the mode and chip decide. BIOS mode shows drives 0 to 3; any
        // other mode on chip 24 or lower gets the refusal; on chip 25 or higher NVMeEnable chooses
        // between a message and drives 0 to 7.
        if (!any_byte(record->BootPortName)) {
            if (mode == BFS_MODE_BIOS) {
                print_drives(*record, 0, 3);
            } else if (chip < kFirstChipWithEightDrives) {
                say(format_message("Operation not supported or disabled with current HBA %u (%s)!",
                                   device->DeviceNumber, raw_model(*device).c_str()));
            } else if (record->NVMeEnable != 0) {
                say("Selected functionality is not available with this version.");
            } else {
                print_drives(*record, 0, 7);
            }
            return;
        }
        // With a primary drive, the table is printed in ranges: drive 0, then 1 to 3, then 4 to 7
        // only for UEFI on chip 25 or higher. The rules in between are printed here because
        // print_drives puts none at the edges of a range.
        print_drives(*record, 0, 0);
        if (efi_host()) return;
        say(kRule);
        print_drives(*record, 1, 3);
        if (chip >= kFirstChipWithEightDrives && mode == BFS_MODE_UEFI) {
            say(kRule);
            print_drives(*record, 4, 7);
        }
    });
}

// The support check comes before any read, and it is the step that sets this screen apart from the
// two that follow. After it, the record goes unchanged to either the XML or the text printer.
uint32_t ViewSingleAdapterBootDevices(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return adapter_not_found();
        if (!supported(*device)) return refuse(*device, unsupported_text(*device), kNotSupported);
        HBAParamsInfo record{};
        if (const uint32_t status = read_for_screen(*device, record); status != 0) return status;
        if (xml_output())
            XML_PrintBootDeviceInfo(device, &record, 1, 1, 1);
        else
            PrintBootDeviceInfo(device, &record, 1);
        return 0;
    });
}

// Goes straight to the common checks without the adapter support test. In text output the result
// of PrintAdapterBootParams becomes the status of the screen.
uint32_t DisplayAdapterBiosBootParams(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return adapter_not_found();
        HBAParamsInfo record{};
        if (const uint32_t status = read_for_screen(*device, record); status != 0) return status;
        if (xml_output()) {
            XML_PrintBootDeviceInfo(device, &record, 1, 1, 1);
            return 0;
        }
        return static_cast<uint32_t>(PrintAdapterBootParams(device, &record));
    });
}

// XML output shows the full boot report, while text shows only the drive table. That table can
// still return a status of its own, for example when the mode is neither plain BIOS nor plain
// UEFI.
uint32_t DisplayFCPBootDriveMapping(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return adapter_not_found();
        HBAParamsInfo record{};
        if (const uint32_t status = read_for_screen(*device, record); status != 0) return status;
        if (xml_output()) {
            XML_PrintBootDeviceInfo(device, &record, 1, 1, 1);
            return 0;
        }
        return PrintAdapterFCPBootDriveMapping(device, &record);
    });
}

uint32_t DisplayAdapterBfsParameters(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return adapter_not_found();
        HBAParamsInfo record{};
        const uint32_t read = GetBootDeviceInfo(device, &record, 1);
        const uint8_t mode = GetBfsConfigMode();
        // The view is picked by bits: without the UEFI bit the screen refuses, and with the NVMe
        // bit as well it takes the NVMe road, which needs chip 25 or higher.
        if ((mode & BFS_MODE_UEFI) == 0) {
            report_failure(unsupported_text(*device));
            return kNotSupported;
        }
        if ((mode & BFS_MODE_NVME) != 0) {
            if (CoreGetYDQType(device) < kFirstChipWithEightDrives) {
                report_failure(nvme_unsupported_text(*device));
                return kNotSupported;
            }
            const uint32_t shown = DisplayNVRAMBootSettings(device, &record);
            // The first non-zero status wins: if the settings block refuses, the drive mapping is
            // not shown and that status is returned.
            return shown != 0 ? shown : DisplayNvmeBootDriveMapping(device);
        }
        if (read != 0) {
            report_failure(unreadable_wwpn_text(*device));
            return read;
        }
        const uint32_t shown = DisplayNVRAMBootSettings(device, &record);
        return shown != 0 ? shown : DisplayNVRAMBootDeviceEntries(device, &record);
    });
}

// The checks run in order: settings read, EFI image, NVMe bit, then chip type for the NVMe view
// alone. XML output uses one combined report for each view, while text prints the settings block
// followed by the matching drive listing.
uint32_t DisplayAdapterUEFIBootSettings(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return adapter_not_found();
        HBAParamsInfo record{};
        if (GetBootDeviceInfo(device, &record, 1) != 0) {
            report_failure(unreadable_wwpn_text(*device));
            // A fixed status replaces the one from the read, unlike the other single-port screens,
            // which pass theirs on.
            return BOOT_SCREEN_NOT_READABLE;
        }
        // The refusals of this screen are answers, not failures: status 0.
        if (!has_efi(*device)) {
            report_failure(unsupported_text(*device));
            return 0;
        }
        if ((GetBfsConfigMode() & BFS_MODE_NVME) == 0) {
            if (xml_output())
                return static_cast<uint32_t>(XML_PrintBootFromSANParametersAndDriveMapping(device, &record, 1, 1));
            const uint32_t shown = DisplayNVRAMBootSettings(device, &record);
            return shown != 0 ? shown : DisplayNVRAMBootDeviceEntries(device, &record);
        }
        if (CoreGetYDQType(device) < kFirstChipWithEightDrives) {
            report_failure(nvme_unsupported_text(*device));
            return 0;
        }
        if (xml_output())
            return static_cast<uint32_t>(XML_PrintNVMeBootFromSANParametersAndDriveMapping(device, &record, 1, 1));
        const uint32_t shown = DisplayNVRAMBootSettings(device, &record);
        return shown != 0 ? shown : DisplayNvmeBootDriveMapping(device);
    });
}

uint32_t DisplayAdapterFCPBootSettings(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return adapter_not_found();
        // Decided before the settings are read, and answered by the status alone without a
        // message.
        if ((GetBfsConfigMode() & BFS_MODE_UEFI) == 0) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        HBAParamsInfo record{};
        if (const uint32_t status = GetBootDeviceInfo(device, &record, 1); status != 0) {
            report_failure(unreadable_wwpn_text(*device));
            return status;
        }
        if (xml_output())
            return static_cast<uint32_t>(XML_PrintBootFromSANParametersAndDriveMapping(device, &record, 1, 1));
        const uint32_t shown = DisplayNVRAMBootSettings(device, &record);
        return shown != 0 ? shown : DisplayNVRAMBootDeviceEntries(device, &record);
    });
}

// Checks the chip itself because it is exported and can be called directly, not only from the
// screens that have tested the chip already. The status returned is that of the block fetch.
uint32_t DisplayNvmeBootDriveMapping(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return adapter_not_found();
        if (CoreGetYDQType(device) <= kLastChipWithoutNvmeBoot) {
            report_failure(nvme_unsupported_text(*device));
            return kNotSupported;
        }
        uint8_t fc_nvme = 0;
        // Overwrites the port's shared current copy, and the enable bit below is taken from that
        // buffer. The read therefore has to come before SDGetVariableValue, or the bit would
        // reflect older contents.
        const SDStatusCode nvram =
            SDGetNVRam(device->DeviceHandle, 0, kNvmeScreenReadMode, device->DeviceCurrentNVRAM, kNvramReadSize);
        if (nvram != SD_ERR_NONE)
            report_failure(unreadable_text(*device));
        else
            fc_nvme = static_cast<uint8_t>(
                SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, NVRAMVarNVMeEnableBit) & 0xFFu);
        // Value-initialised, so the block starts out zeroed, and it is released on every way out
        // of the function.
        auto block = std::make_unique<FcNVMeBootParams>();
        const auto status = static_cast<uint32_t>(GetNVMeBootDeviceEntries(device, block.get()));
        // An absent block gets its own message, while other failures leave only through the
        // status. The drives are printed for text output on a port with an EFI image.
        if (status == kNoBlock) {
            report_failure(format_message("No boot configuration found on HBA %u (%s)!", device->DeviceNumber,
                                          raw_model(*device).c_str()));
        } else if (status == 0 && !xml_output() && has_efi(*device)) {
            log_block(*block);
            print_nvme_drives(*device, *block, fc_nvme);
        }
        return status;
    });
}

// Ports are handled one after another, and a refusal or a failed read does not stop the walk. In
// XML all ports share one document: the header opens it here and the status message after the loop
// ends the report, so messages inside the loop do not go through report_failure, which writes a
// document of its own.
uint32_t ViewAllAdaptersAllBootDevices(void) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const bool xml = xml_output();
        if (xml) XML_EmitMainHeader();
        uint32_t last = 0;
        for (SDMDevice* port = GetMyDeviceList()->Head; port != nullptr; port = port->Next) {
            // Skipped ports bypass the menu pause below and leave the result untouched.
            if (isVirtualPortHBA(port) != 0 || isFCOeHBA(port) != 0) {
                // The value from colon_wwn is a temporary; format_message copies its text into the
                // string before it goes away.
                const std::string text =
                    format_message("Ignored virtual HBA (%s)!", morix::colon_wwn(port->DevicePortProperty.WWN).data());
                if (xml)
                    XML_PrintBootDeviceUnsupport(port, 0, 0, text.c_str(), 0);
                else
                    say(text);
                continue;
            }
            if (!supported(*port)) {
                const std::string text = morix::adapter_message("Unsupported HBA %u (%s)!", *port);
                if (xml)
                    XML_PrintBootDeviceUnsupport(port, 0, 1, text.c_str(), 1);
                else
                    say(text);
            } else {
                // A fresh zeroed record for each port, so nothing carries over from the port
                // before.
                HBAParamsInfo record{};
                // Replaced at every supported port, so the result is that of the latest read: 5
                // followed by 0 ends as 0. Virtual and unsupported ports do not change it, and an
                // empty list returns 0.
                last = GetBootDeviceInfo(port, &record, 1);
                if (last != 0) {
                    const std::string text = unreadable_text(*port);
                    if (xml)
                        XML_EmitStatusMessage(1, text.c_str(), 0, 0, 0);
                    else
                        say(text);
                } else if (xml) {
                    XML_PrintBootDeviceInfo(port, &record, 1, 0, 1);
                } else {
                    PrintBootDeviceInfo(port, &record, 1);
                }
            }
            // Pauses after each port that was shown or reported, the last one included.
            if (bMenu != 0) {
                zefxPrint("\n\t\tPress <Enter> to continue: ");
                ZEFX_GetEnterKeystroke();
            }
        }
        if (xml) {
            // The footer carries the same value the function returns, with a text only when it is
            // non-zero.
            if (last != 0)
                XML_EmitStatusMessage(static_cast<int>(last), morix::kNoAdaptersText, 0, 0, 1);
            else
                XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        }
        return last;
    });
}

}  // extern "C"
