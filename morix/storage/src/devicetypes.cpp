// The short type text of a target and the descriptive text of a LUN's
// peripheral device type.
#include "devicetypes_internal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int kDeviceTypeMask = 0x1F;

struct TargetTypeRow {
    std::uint32_t type;
    const char* text;
};

// Type 0 is told apart by the NVMe flag; any type not listed is "Device".
constexpr std::array<TargetTypeRow, 6> kTargetTypes = {{
    {1, "Tape"},
    {4, "Optical"},
    {5, "CDROM"},
    {8, "Changer"},
    {12, "Raid"},
    {13, "SAF-TE"},
}};

const char* target_type_text(const SDMTarget& target) {
    if (target.TargetType == 0) return (target.TargetFlags & SDM_TARGET_FLAG_NVME) != 0 ? "NVMe Disk" : "FCP Disk";
    const auto* row = std::find_if(kTargetTypes.begin(), kTargetTypes.end(),
                                   [&](const TargetTypeRow& r) { return r.type == target.TargetType; });
    return row != kTargetTypes.end() ? row->text : "Device";
}

// Indexed by the peripheral device type; the types past the table are
// "Unknown".
constexpr std::array<const char*, 18> kLunTypes = {
    "SBC-2 Direct access block device (e.g. magnetic disk)",
    "SSC-2 Sequential-access device (e.g. magnetic tape)",
    "SSC Printer device",
    "PC-2 Processor device",
    "SBC Write-once device (e.g. some optical disks)",
    "MMC-4 CD/DVD device",
    "Scanner device (obsolete)",
    "SBC Optical memory device (e.g. some optical disks)",
    "SMC-2 Medium changer device  (e.g. jukeboxes)",
    "Communications device (obsolete)",
    "Obsolete",
    "Obsolete",
    "SCC-2 Storage array controller device (e.g. RAID)",
    "SES Enclosure services device",
    "RBC Simplified direct-access device (e.g. magnetic disk)",
    "OCRW Optical card reader/writer device",
    "BCC Bridge Controller Commands",
    "OSD Object-based Storage Device",
};

}  // namespace

extern "C" {

void GetDeviceTypeStr(const SDMTarget* target, char* buffer, size_t size) {
    if (buffer == nullptr) return;
    if (target == nullptr) {
        // No target names no type: an empty text, never the buffer's old bytes.
        if (size > 0) buffer[0] = '\0';
        return;
    }
    std::snprintf(buffer, size, "%s ", target_type_text(*target));
}

int getDeviceType(uint8_t peripheral) { return peripheral & kDeviceTypeMask; }

const char* getLUNTypeString(int type) {
    const auto index = static_cast<std::size_t>(type & kDeviceTypeMask);
    return index < kLunTypes.size() ? kLunTypes[index] : "Unknown";
}

}  // extern "C"
