// The boot-device commands of the command line: compare the boot device
// list with a port's boot settings, change the settings record from the
// list (checking named targets and LUNs against the port's discovered
// targets), write it back and report. Each command reads only the list
// entries of its own kind.
#include "morix/bootdevicecommands.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bootdeviceselection.h"
#include "morix/bootdeviceutils.h"
#include "morix/logmessage.h"
#include "morix/nvramcommit.h"
#include "morix/print.h"
#include "morix/targetlookup.h"
#include "morix/toolstart.h"
#include "morix/updatedriver.h"
#include "morix/usernvram.h"
#include "xml_report_internal.h"
#include "morix_boundary.h"

#include "modeltext.h"
#include "field_text.h"
#include "bootdevicelist_internal.h"
#include "adapter_texts.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

using morix::inventory::format_message;
using morix::inventory::raw_model;

constexpr uint32_t kNvmeTarget = 0x800;
constexpr int16_t kUserParameterRows = 39;
constexpr uint32_t kCurrentCopy = 1;

using Name = uint8_t[8];

// Two platform flags give one answer. On an EFI host the functions below steer by SelectiveLogin
// and ForceWorldLogin; elsewhere the BIOS pair DisableBIOS and EnableSelectableBoot matters.
bool efi_host() { return g_bIsIA64Host != 0 || g_MacOSXi386 != 0; }

// An all-zero name stands for "no named target", both in the settings record and in a list entry,
// where it asks for the slot to be cleared or for the boot default. Eight bytes are read, so the
// pointer must address a whole name.
bool zero(const uint8_t* name) {
    for (int i = 0; i < 8; ++i)
        if (name[i] != 0) return false;
    return true;
}

// The port name and LUN fields of a boot entry number (0 primary, 1-7 the
// alternates); null for other numbers.
struct Slot {
    // Both pointers lead into the record given to slot_of, so a write through them changes that
    // record and they must not outlive it.
    uint8_t* name;
    uint16_t* lun;
};

// The primary entry also has a node name and a target id in the record, which a Slot does not
// carry; callers write those themselves when the entry number is 0.
Slot slot_of(HBAParamsInfo& r, uint32_t entry) {
    switch (entry) {
    case 0: return {r.BootPortName, &r.BootLunNumber};
    case 1: return {r.AltBootPortName1, &r.AltBootLunNumber1};
    case 2: return {r.AltBootPortName2, &r.AltBootLunNumber2};
    case 3: return {r.AltBootPortName3, &r.AltBootLunNumber3};
    case 4: return {r.AltBootPortName4, &r.AltBootLunNumber4};
    case 5: return {r.AltBootPortName5, &r.AltBootLunNumber5};
    case 6: return {r.AltBootPortName6, &r.AltBootLunNumber6};
    case 7: return {r.AltBootPortName7, &r.AltBootLunNumber7};
    default: return {nullptr, nullptr};
    }
}

// The text is cut to the size of MsgStr. It is kept there because the check that fails does not
// print: SetAdapterBootDevices shows it later, and GetBootDeviceListMessage hands it out.
void set_message(const char* text) { std::snprintf(MsgStr, sizeof MsgStr, "%s", text); }

void debug(const char* text) { TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", text); }

// One outcome of a command: a console line, or the XML status footer with
// the main header and footer.
void say(bool failed, const std::string& text, bool reboot = false) {
    // Only success or failure is passed on as 1 or 0; the command's own result code travels
    // separately as its return value.
    morix::xml::status_or_line(failed ? 1 : 0, text, reboot);
}

// The refusals every command starts with; 0 when the port may go on.
uint32_t refuse(SDMDevice* device, bool check_support) {
    // The null test has to come first, since the later refusals read the device for their texts.
    if (device == nullptr) {
        say(true, morix::kAdapterNotFoundText);
        return BOOT_LIST_NO_DEVICE;
    }
    if (isVirtualPortHBA(device) != 0) {
        say(true, morix::flash::virtual_port_text(*device));
        return BOOT_LIST_VIRTUAL_PORT;
    }
    uint16_t chip = 0;
    // ClearNVMeBootDevices turns this check off because SetAdapterNVMeBootDevices makes it itself.
    if (check_support && isAdapterSupported(device, &chip) == 0) {
        say(true, format_message("Unsupported HBA %u (%s)!", device->DeviceNumber,
                                 morix::flash::update_model_text(*device).c_str()));
        return BOOT_LIST_NOT_SUPPORTED;
    }
    return 0;
}

void say_saved(const SDMDevice& device) {
    // The flag is process-wide and describes the last NVRAM commit, so this must run after the
    // port's own write and before another port is committed.
    const bool no_reboot = IsNoRebootRequired() == 1;
    const std::string model = raw_model(device);
    if (no_reboot)
        say(false,
            format_message("Boot device settings have been saved to HBA %u (%s).", device.DeviceNumber, model.c_str()));
    else
        say(false,
            format_message("Boot device settings have been saved toHBA %u (%s) and require a reboot.",
                           device.DeviceNumber, model.c_str()),
            true);
}

void say_reread_failed(const SDMDevice& device) {
    say(true, format_message("Unable to retrieve HBA parameters of HBA %u (%s)!", device.DeviceNumber,
                             raw_model(device).c_str()));
}

// Looks a named boot target up among the port's discovered targets and
// checks the boot LUN against its LUN records. An undiscovered target is
// accepted unchecked. NVMe targets are refused when `refuse_nvme`.
uint32_t check_target(SDMDevice* device, const uint8_t* port_name, uint16_t lun, bool refuse_nvme) {
    // The lookup goes by port name alone; the node name and target id of the list entry play no
    // part in the check.
    const SDMTarget* target = FindTargetInTargetListByWWPN(device, port_name);
    if (target == nullptr) return 0;
    // This comes before the LUN search, so an NVMe target is refused for what it is, whatever LUN
    // was asked for.
    if (refuse_nvme && (target->TargetFlags & kNvmeTarget) != 0) {
        set_message("Configuring BFS for NVMe over Fabric is not supported!");
        return BOOT_LIST_NVME_IN_BIOS;
    }
    // A discovered target whose LUN list is empty falls through to the refusal. With LUNs 0 and 2
    // recorded, LUN 2 passes and LUN 1 is refused.
    for (const SDMLun* l = target->TargetLunList.Head; l != nullptr; l = l->Next)
        if (l->LunID == lun) return 0;
    set_message("Configuration aborted. Invalid LUN number!");
    return BOOT_LIST_INVALID_LUN;
}

}  // namespace

extern "C" {

// Hands out the shared buffer itself, not a copy, so a later refusal overwrites the text. The
// updates do not clear it on success; read it only after a failing status.
const char* GetBootDeviceListMessage(void) { return MsgStr; }

uint32_t CheckBootTargetID(SDMDevice*, const uint8_t*, uint32_t) { return 0; }

// Classifies what the list would do to one slot and leaves the caller's record unchanged. The
// answer is add, modify or nothing; an identical setting does not come back as a duplicate.
uint32_t SearchBootDeviceEntryList(SDMDevice*, const HBAParamsInfo* record, const BootDeviceListEntry* list) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint32_t, BOOT_LIST_NOTHING>>([&]() -> uint32_t {
        if (record == nullptr) return BOOT_LIST_NOTHING;
        const BootDeviceListEntry* entry = nullptr;
        // The first entry with a number in range decides alone. Later entries are not compared,
        // although UpdateBootDeviceEntryList applies them too.
        for (const BootDeviceListEntry* e : morix::bootlist::fc_entries(list, "SearchBootDeviceEntryList"))
            if (e->Entry <= BOOT_LIST_LAST_ENTRY) {
                entry = e;
                break;
            }
        if (entry == nullptr) return BOOT_LIST_NOTHING;
        // slot_of needs a record it may point into for writing, so the slot is taken from a local
        // copy and the const record stays out of reach.
        HBAParamsInfo current = *record;
        // The range filter above keeps the slot valid: a number above 7 would give null pointers,
        // which the zero test and memcmp would then read.
        const Slot slot = slot_of(current, entry->Entry);
        const bool efi = efi_host();
        const bool current_zero = zero(slot.name);
        const bool new_zero = zero(entry->PortName);
        // Equal names mean either that both are zero or that both name the same target; the zero
        // test below tells the two apart.
        if (std::memcmp(slot.name, entry->PortName, sizeof(Name)) == 0) {
            if (current_zero) {
                if (entry->ConfigMode == 0) {
                    debug("Disable current boot device settings.");
                    return BOOT_LIST_NOTHING;
                }
                if (!efi) {
                    debug("Set BIOS boot default.");
                    return BOOT_LIST_ADD;
                }
                // With both names zero, an EFI host is judged by SelectiveLogin, the field
                // UpdateBootDeviceEntryList sets to 1 when it stores a named target.
                if (record->SelectiveLogin != 0) {
                    debug("Set EFI boot default.");
                    return BOOT_LIST_ADD;
                }
                debug("Delete EFI boot default.");
                return BOOT_LIST_NOTHING;
            }
            // The list's LUN is narrowed to 16 bits as it is before being stored, so both sides
            // compare in the record's width. The same port name with LUN 3 in the list and 0 in
            // the record is a modification.
            if (static_cast<uint16_t>(entry->LunID) != *slot.lun) {
                debug("Boot from a specific lun but from any target wwn mode.");
                return BOOT_LIST_MODIFY;
            }
            debug("Duplicate boot device settings.");
            // Name and LUN both match here, so only ConfigMode is left to choose between nothing
            // and modify.
            return entry->ConfigMode == 0 ? BOOT_LIST_NOTHING : BOOT_LIST_MODIFY;
        }
        // The slot is empty and the list names a target. On a BIOS host with selectable boot
        // already on, this counts as a modification, otherwise as an addition.
        if (current_zero) {
            if (efi) return BOOT_LIST_ADD;
            if (record->EnableSelectableBoot != 0) return BOOT_LIST_MODIFY;
            debug("Boot device added but enable selectable boot is disabled.");
            return BOOT_LIST_ADD;
        }
        // A set slot is to be emptied. The answer depends on EnableSelectableBoot on both kinds of
        // host; only the debug text differs.
        if (new_zero) {
            debug(efi ? "Disable EFI boot default." : "Disable BIOS boot default.");
            return record->EnableSelectableBoot != 0 ? BOOT_LIST_MODIFY : BOOT_LIST_NOTHING;
        }
        return BOOT_LIST_MODIFY;
    });
}

// Applies the entries in list order to the record in memory; storing it on the port is the
// caller's step. A refused target stops the loop with earlier entries already applied, so the
// record must be discarded on any status but 0. When two entries carry the same number, the later
// one wins.
uint32_t UpdateBootDeviceEntryList(SDMDevice* device, HBAParamsInfo* record, const BootDeviceListEntry* list) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return BOOT_LIST_NO_DEVICE;
        if (record == nullptr) return BOOT_LIST_NOTHING;
        const uint8_t mode = GetBfsConfigMode();
        const bool efi = efi_host();
        for (const BootDeviceListEntry* e : morix::bootlist::fc_entries(list, "UpdateBootDeviceEntryList")) {
            const auto target_id = static_cast<uint16_t>(e->TargetId);
            const auto lun = static_cast<uint16_t>(e->LunID);
            const Slot slot = slot_of(*record, e->Entry);
            if (zero(e->PortName)) {
                // On an EFI host a zero name resets the primary entry's fields without looking at
                // the entry number; alternates keep their values.
                if (efi) {
                    std::memset(record->BootNodeName, 0, sizeof(Name));
                    std::memset(record->BootPortName, 0, sizeof(Name));
                    record->BootLunNumber = 0;
                    record->BootTargetId = 0;
                    record->ForceWorldLogin = 0;
                } else if (slot.name != nullptr) {
                    if (e->Entry == 0) {
                        std::memset(record->BootNodeName, 0, sizeof(Name));
                        record->BootTargetId = target_id;
                    }
                    // Only the name is zeroed; the LUN is taken from the entry. An entry for slot
                    // 2 with a zero name and LUN 5 leaves an empty name beside LUN 5.
                    std::memset(slot.name, 0, sizeof(Name));
                    *slot.lun = lun;
                }
                // There is no target to look up, and the selective login settings at the end of
                // the loop are meant for named targets, so the rest is skipped.
                continue;
            }
            // The check runs before any field is written, so a refused entry leaves its own slot
            // as it was. NVMe targets are refused only when the mode is exactly BFS_MODE_BIOS.
            if (const uint32_t status = check_target(device, e->PortName, lun, mode == BFS_MODE_BIOS); status != 0)
                return status;
            // An entry number above 7 has no slot: its name and LUN are dropped without an error.
            if (slot.name != nullptr) {
                if (e->Entry == 0) {
                    std::memcpy(record->BootNodeName, e->NodeName, sizeof(Name));
                    record->BootTargetId = target_id;
                }
                std::memcpy(slot.name, e->PortName, sizeof(Name));
                *slot.lun = lun;
            }
            // Only the EFI fields are switched here. DisableBIOS and EnableSelectableBoot stay as
            // they are, unlike in UpdateBootDeviceEntries.
            if (efi) {
                record->SelectiveLogin = 1;
                record->SelectiveLun = 1;
                record->ForceWorldLogin = 0;
            }
        }
        return 0;
    });
}

// Compares one entry with the primary boot device only, whatever its entry number. Unlike the list
// comparison it also looks at the target id and can answer duplicate.
uint32_t SearchBootDeviceEntries(SDMDevice*, const HBAParamsInfo* record, const BootDeviceListEntry* entry) {
    if (entry == nullptr || record == nullptr) return BOOT_LIST_NOTHING;
    const bool efi = efi_host();
    const bool selectable = record->EnableSelectableBoot != 0;
    if (std::memcmp(record->BootPortName, entry->PortName, sizeof(Name)) == 0) {
        if (zero(entry->PortName)) {
            if (efi) return record->SelectiveLogin != 0 ? BOOT_LIST_ADD : BOOT_LIST_NOTHING;
            debug(selectable ? "Set BIOS boot default." : "Delete BIOS boot default.");
            return selectable ? BOOT_LIST_ADD : BOOT_LIST_NOTHING;
        }
        // With the same port name, target id 5 and LUN 0 on both sides is a duplicate; changing
        // just the LUN to 1 makes it a modification.
        const bool same = static_cast<uint16_t>(entry->TargetId) == record->BootTargetId &&
                          static_cast<uint16_t>(entry->LunID) == record->BootLunNumber;
        return same ? BOOT_LIST_DUPLICATE : BOOT_LIST_MODIFY;
    }
    if (zero(record->BootPortName)) {
        if (efi) return BOOT_LIST_ADD;
        // With selectable boot off this answers nothing, where SearchBootDeviceEntryList answers
        // add for the same state.
        return selectable ? BOOT_LIST_MODIFY : BOOT_LIST_NOTHING;
    }
    // This also covers an entry with a zero name while the record holds a target: removing it is a
    // modification.
    return BOOT_LIST_MODIFY;
}

// Writes each entry to the primary fields regardless of its number, so the last one in the list
// prevails. As in the list variant, a refusal leaves earlier changes in the record.
uint32_t UpdateBootDeviceEntries(SDMDevice* device, HBAParamsInfo* record, const BootDeviceListEntry* list) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return BOOT_LIST_NO_DEVICE;
        if (record == nullptr) return BOOT_LIST_NOTHING;
        const bool efi = efi_host();
        // Taken before the loop because the loop itself changes the field. Starting from 0, a
        // named entry sets it to 1; a zero entry after it still sees the starting 0 and disables
        // the BIOS again.
        const bool selectable_at_start = record->EnableSelectableBoot != 0;
        for (const BootDeviceListEntry* e : morix::bootlist::fc_entries(list, "UpdateBootDeviceEntries")) {
            if (zero(e->PortName)) {
                if (efi) {
                    std::memset(record->BootNodeName, 0, sizeof(Name));
                    std::memset(record->BootPortName, 0, sizeof(Name));
                    record->BootLunNumber = 0;
                    record->BootTargetId = 0;
                    record->ForceWorldLogin = 0;
                    continue;
                }
                record->BootLunNumber = 0;
                record->BootTargetId = 0;
                // A zero port name with DisableBIOS 0 and EnableSelectableBoot 1 is the BIOS boot
                // default, the same state SetAutoBootDevices writes. If selectable boot was off at
                // the start, the request turns the BIOS off instead.
                if (selectable_at_start) {
                    std::memcpy(record->BootNodeName, e->NodeName, sizeof(Name));
                    std::memcpy(record->BootPortName, e->PortName, sizeof(Name));
                    record->DisableBIOS = 0;
                    record->EnableSelectableBoot = 1;
                } else {
                    std::memset(record->BootNodeName, 0, sizeof(Name));
                    std::memset(record->BootPortName, 0, sizeof(Name));
                    record->DisableBIOS = 1;
                    record->EnableSelectableBoot = 0;
                }
                continue;
            }
            const auto lun = static_cast<uint16_t>(e->LunID);
            // NVMe targets are refused here in every configuration mode, while
            // UpdateBootDeviceEntryList makes that depend on the mode.
            if (const uint32_t status = check_target(device, e->PortName, lun, true); status != 0) return status;
            std::memcpy(record->BootNodeName, e->NodeName, sizeof(Name));
            std::memcpy(record->BootPortName, e->PortName, sizeof(Name));
            if (efi) {
                record->BootLunNumber = 0;
                record->BootTargetId = 0;
                record->ForceWorldLogin = 0;
            } else {
                // Both flags are set along with the target because the record may come from a port
                // with its BIOS disabled.
                record->DisableBIOS = 0;
                record->EnableSelectableBoot = 1;
                record->BootTargetId = static_cast<uint16_t>(e->TargetId);
                record->BootLunNumber = lun;
            }
        }
        return 0;
    });
}

// Reads the settings, lays the list over a local copy, writes it, verifies it and reports. Leaving
// before SetBootDeviceInfo simply drops the changed copy.
uint32_t SetAdapterBootDevices(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (const uint32_t refused = refuse(device, true); refused != 0) return refused;
        HBAParamsInfo record{};
        if (const uint32_t status = GetBootDeviceInfo(device, &record, kCurrentCopy); status != 0) return status;
        // Runs ahead of the comparison and the update, so anything it changes in the record is
        // compared and written together with the boot entries.
        UpdateUserNVRAMConfig(device, &record, kUserParameterRows);
        const uint32_t compared = SearchBootDeviceEntryList(device, &record, g_SDMBootDeviceList);
        if (compared == BOOT_LIST_DUPLICATE) {
            // The comparison above never gives 1; kept for a comparison that would.
            say(true, format_message("Selected device is already configured as current boot device of HBA %u",
                                     device->DeviceNumber));
            return 0;
        }
        // Nothing is a valid answer and still leads to a write. With a target stored,
        // EnableSelectableBoot 0 and a zero entry in the list, the comparison says nothing, yet
        // the update has a name to clear on a BIOS host.
        if (compared != BOOT_LIST_ADD && compared != BOOT_LIST_MODIFY && compared != BOOT_LIST_NOTHING) {
            say(true, "Unknown error occurred!");
            return BOOT_LIST_UNKNOWN_RESULT;
        }
        if (const uint32_t status = UpdateBootDeviceEntryList(device, &record, g_SDMBootDeviceList); status != 0) {
            say(true, MsgStr);
            return status;
        }
        if (const uint32_t status = SetBootDeviceInfo(device, &record); status != 0) return status;
        if (const uint32_t status = PostVerifyHBAParameter(device); status != 0) {
            // The comparison result chooses only the wording; the returned status is the
            // verification's either way.
            if (compared == BOOT_LIST_ADD)
                say(true, format_message("Boot device settings failed. Changes has not been saved toHBA %u (%s)!",
                                         device->DeviceNumber, raw_model(*device).c_str()));
            else
                say_reread_failed(*device);
            return status;
        }
        say_saved(*device);
        return 0;
    });
}

// The clearing itself is done by list entries with zero port names; this only picks the path. Any
// mode with the NVMe bit set takes the NVMe one. The refusals are repeated in the command called,
// but a refused port returns here, so it is reported once.
uint32_t ClearBootDevices(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (const uint32_t refused = refuse(device, true); refused != 0) return refused;
        if ((GetBfsConfigMode() & BFS_MODE_NVME) != 0) return SetAdapterNVMeBootDevices(device);
        return SetAdapterBootDevices(device);
    });
}

// Does not use the boot device list: it writes one fixed state, the BIOS boot default, into the
// primary fields and leaves alternates 1 to 7 alone.
uint32_t SetAutoBootDevices(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (const uint32_t refused = refuse(device, true); refused != 0) return refused;
        HBAParamsInfo record{};
        GetBootDeviceInfo(device, &record, kCurrentCopy);
        // All three conditions together make up the default. A zero port name with DisableBIOS 1
        // is a disabled BIOS, not the default, and goes on to be written.
        if (zero(record.BootPortName) && record.DisableBIOS == 0 && record.EnableSelectableBoot == 1) {
            say(true, format_message("Current HBA already configured with BIOS boot default (HBA %u).",
                                     device->DeviceNumber));
            return 0;
        }
        std::memset(record.BootPortName, 0, sizeof(Name));
        std::memset(record.BootNodeName, 0, sizeof(Name));
        record.BootLunNumber = 0;
        record.BootTargetId = 0;
        record.DisableBIOS = 0;
        record.EnableSelectableBoot = 1;
        if (const uint32_t status = SetBootDeviceInfo(device, &record); status != 0) {
            say(true, format_message("Unable to set the BIOS boot default on HBA %u!", device->DeviceNumber));
            return status;
        }
        if (const uint32_t status = PostVerifyHBAParameter(device); status != 0) {
            say_reread_failed(*device);
            return status;
        }
        say_saved(*device);
        return 0;
    });
}

// Works on two pieces of state, the settings record and the NVMe boot parameter block; both are
// read first and then handed together to the comparison and to the write.
uint32_t SetAdapterNVMeBootDevices(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            say(true, morix::kAdapterNotFoundText);
            return BOOT_LIST_NO_DEVICE;
        }
        if (isVirtualPortHBA(device) != 0) {
            say(true, morix::flash::virtual_port_text(*device));
            return BOOT_LIST_VIRTUAL_PORT;
        }
        uint16_t chip = 0;
        if (isAdapterSupported(device, &chip) == 0) {
            say(true, format_message("Unsupported HBA %u (%s)!", device->DeviceNumber, raw_model(*device).c_str()));
            return BOOT_LIST_NOT_SUPPORTED;
        }
        const uint8_t mode = GetBfsConfigMode();
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetAdapterNVMeBootDevices: boot configuration mode %u", mode);
        HBAParamsInfo record{};
        if (const uint32_t status = GetBootDeviceInfo(device, &record, kCurrentCopy); status != 0) return status;
        UpdateUserNVRAMConfig(device, &record, kUserParameterRows);
        auto block = std::make_unique<FcNVMeBootParams>();
        const int read = GetNVMeBootDeviceEntries(device, block.get());
        // A port without a valid block is not an error: it goes on with the value-initialised
        // block allocated above. Any other read failure ends the command before something is
        // written.
        if (read != 0 && read != NVME_BOOT_NO_VALID_BLOCK) return static_cast<uint32_t>(read);
        PrintNVMeBootDeviceList(g_SDMBootDeviceList);
        const auto compared =
            static_cast<uint32_t>(SearchNVMeBootDeviceEntryList(device, &record, block.get(), g_SDMBootDeviceList));
        // Here a duplicate ends the command with a nonzero result, while SetAdapterBootDevices
        // returns 0 for it.
        if (compared == BOOT_LIST_DUPLICATE) {
            say(true, format_message("Selected device is already configured as current boot device of HBA %u",
                                     device->DeviceNumber));
            return BOOT_LIST_ALREADY_CONFIGURED;
        }
        const auto status =
            static_cast<uint32_t>(SetNVMeBootConfiguration(device, &record, block.get(), g_SDMBootDeviceList));
        if (status != 0) {
            say(true, format_message("Boot device settings failed. Changes has not been saved toHBA %u (%s)!",
                                     device->DeviceNumber, raw_model(*device).c_str()));
            return status;
        }
        // The text is the same with or without a reboot; the need for one is carried only by the
        // last argument. Anything but exactly 1 from the flag counts as a reboot needed.
        say(false,
            format_message("Boot device settings have been saved to HBA %u (%s).", device->DeviceNumber,
                           raw_model(*device).c_str()),
            IsNoRebootRequired() != 1);
        return 0;
    });
}

// As with ClearBootDevices, what gets cleared is decided by the boot device list that
// SetAdapterNVMeBootDevices reads.
uint32_t ClearNVMeBootDevices(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (const uint32_t refused = refuse(device, false); refused != 0) return refused;
        return SetAdapterNVMeBootDevices(device);
    });
}

}  // extern "C"
