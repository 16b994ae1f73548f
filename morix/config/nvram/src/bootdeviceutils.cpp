// Reading a port's FC-NVMe boot parameters block from the adapter's NVMe
// parameters region.
#include "morix/bootdeviceutils.h"

#include "brenik/byteorder.h"
#include "morix/adaptersubsystemid.h"
#include "bootdevicelist_internal.h"
#include "morix_boundary.h"
#include "morix/bootdeviceselection.h"
#include "morix/discovery.h"
#include "adapterstatus_internal.h"
#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "coreutil_internal.h"
#include "morix/imagestatus.h"
#include "library_lock.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/nvramcommit.h"
#include "ossimpl_internal.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "xml_report_internal.h"
#include "targetmatch.h"
#include "utils_internal.h"

#include "field_text.h"
#include "adapter_texts.h"

#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"
#include "bksdm/sd_scsi.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

using morix::inventory::field_text;

constexpr int kInvalidRequest = 95;
constexpr int kUnknownCopy = 36;
constexpr int kAuxStatusFailed = 204;
constexpr int kLockNotHad = 0x20000067;
constexpr std::uint32_t kNVMeComponent = 0x10;  // NVMe parameters in the auxiliary image status
// Stamped only on a newly made block; a valid stored block keeps its own version.
constexpr std::uint32_t kBlockVersion = 2;
// Older chip types are refused with NVME_BOOT_NOT_SUPPORTED before any region is accessed.
constexpr CoreYdqType kFirstNVMeBootChip = 24;
// Type 26 still uses the single region; type 27 is the first to go through the active-regions
// record.
constexpr CoreYdqType kFirstTwoCopyChip = 27;
// Header words are loaded by byte offset as little-endian values, so the checks do not depend on
// the host's byte order.
constexpr std::size_t kLengthOffset = offsetof(FcNVMeBootParams, Length);
constexpr std::uint32_t kMinLength = 16;  // the head alone
// What the NVMe list's comparison answers; a comparison that fails has
// nothing to do.
constexpr int kAdd = 0, kDuplicate = 1, kModify = 2, kNothing = 3;

// Where a port's block is read from and written to. One copy up to chip
// type 26; from 27 on the copy the active-regions record names is read and
// the other one written, so the adapter keeps a good copy until the switch.
struct NVMeRegions {
    // The defaults describe the single-copy chips, where the same region is read and overwritten;
    // nvme_regions returns them unchanged for those.
    std::uint32_t read = NVME_PARAMS_REGION;
    std::uint32_t write = NVME_PARAMS_REGION;
    bool two_copies = false;
    bool record_read = false;  // the active-regions record could be read
    // Kept after the region choice because the switch in write_block passes it on to
    // CoreUpdateAuxImageStatus.
    SD_ACTIVE_REGIONS active{};
};

NVMeRegions nvme_regions(SDMDevice& device) {
    NVMeRegions r;
    if (CoreGetYDQType(&device) < kFirstTwoCopyChip) return r;
    r.two_copies = true;
    // The outcome is remembered, not returned as an error: readers can go on with copy 1, and the
    // writer tells the later switch that there was no record.
    r.record_read = CoreGetActiveRegions(&device, &r.active) == 0;
    // Without a record nothing says which copy is active, so copy 1 serves both for reading and
    // for writing.
    if (!r.record_read) {
        r.read = r.write = NVME_PARAMS_REGION_COPY1;
        return r;
    }
    // Copy 1 when the record names it; copy 2 for 2 and for any other value.
    r.read = r.active.ActiveNVMeParameters == 1 ? NVME_PARAMS_REGION_COPY1 : NVME_PARAMS_REGION_COPY2;
    // If copy 1 is active, its alternate is written, and the other way round.
    r.write = CoreGetAlternateRegion(r.read, &r.active);
    return r;
}

// For callers that only read; the write region and the record are dropped.
std::uint32_t region_to_read(SDMDevice& device) { return nvme_regions(device).read; }

// A Length the checksum may cover: whole words within the block, the head
// at least. A damaged word would otherwise sum past the block.
bool length_fits(std::uint32_t length) {
    // Length 16 passes, 18 fails because it is not whole words, and 12 fails because it is shorter
    // than the head.
    return length % 4 == 0 && length >= kMinLength && length <= NVME_BOOT_BLOCK_SIZE;
}

// The whole region, as the region layer hands it over.
struct RegionData {
    int status = 0;            // the sizing status, or MORIX_TOOL_OUT_OF_MEMORY
    bool read_failed = false;  // sized, but the data could not be read
    std::uint32_t size = 0;    // bytes read
    morix::CoreBlock<std::uint8_t> bytes;
};

// Sizes the region, allocates a buffer and reads into it. A nonzero status means the bytes must
// not be used; size stays 0 in that case.
RegionData read_region(SDMDevice& device, std::uint32_t region) {
    RegionData r;
    std::uint32_t size = 0;
    if (const std::uint32_t status = GetOptionROMRegionSize(&device, region, &size); status != 0) {
        r.status = static_cast<int>(status);
        return r;
    }
    // An empty region still allocates one byte, so a null pointer can only mean that memory ran
    // out. Size 0 then fails later in slot_offset.
    r.bytes.reset(static_cast<std::uint8_t*>(CoreZMalloc(size == 0 ? 1 : size)));
    if (r.bytes == nullptr) {
        r.status = MORIX_TOOL_OUT_OF_MEMORY;
        return r;
    }
    // Goes in as the buffer's capacity and comes back as the number of bytes delivered.
    std::uint32_t read = size;
    if (const std::uint32_t status = GetOptionROMRegionData(&device, r.bytes.get(), region, &read); status != 0) {
        r.status = static_cast<int>(status);
        // Lets write_block tell a failed data read from a failed sizing; it gives them different
        // return codes.
        r.read_failed = true;
        return r;
    }
    // The reported count is capped at the allocated size, so later bounds checks against it stay
    // within the buffer.
    r.size = read > size ? size : read;
    return r;
}

// Where port `port`'s block starts in a region of `size` bytes, when the
// whole block lies inside it: a short region holds no block for the later
// ports.
std::optional<std::size_t> slot_offset(int port, std::uint32_t size) {
    // Ports count from 1: port 1 starts at 0, port 3 at two slot sizes. The callers check for 1 to
    // 4 first, since port 0 would wrap round in the unsigned arithmetic.
    const std::size_t offset = static_cast<std::size_t>(port - 1) * NVME_BOOT_SLOT_SIZE;
    // Tests the end of the block, not of the slot, so a last slot without its trailing padding is
    // still accepted.
    if (offset + NVME_BOOT_BLOCK_SIZE > size) return std::nullopt;
    return offset;
}

// The eight drives of `from` into `to`, field by field: the reserved bytes
// keep what `to` held.
void copy_drives(FcNVMeBootParams& to, const FcNVMeBootParams& from) {
    // Copies drives only. The header, the checksum and the host identity of the target block are
    // not touched, so the checksum must be recomputed afterwards.
    for (int i = 0; i < NVME_BOOT_DRIVES; ++i) {
        FcNVMeBootDriveEntry& d = to.Drives[i];
        const FcNVMeBootDriveEntry& s = from.Drives[i];
        std::memcpy(d.PortName, s.PortName, sizeof d.PortName);
        std::memcpy(d.NodeName, s.NodeName, sizeof d.NodeName);
        d.NamespaceId = s.NamespaceId;
        d.ControllerId = s.ControllerId;
        d.Flags = s.Flags;
        std::memcpy(d.SubsystemNQN, s.SubsystemNQN, sizeof d.SubsystemNQN);
    }
}

// The debug trace of both auxiliary image status copies after a switch,
// each after a pause that gives the adapter time to settle.
void trace_aux_status(SDMDevice& device) {
    constexpr std::uint32_t kCopies[] = {BK_REGION_AUX_IMAGE_STATUS_PRIMARY, BK_REGION_AUX_IMAGE_STATUS_SECONDARY};
    for (const std::uint32_t region : kCopies) {
        OSSSleep(1);
        const RegionData data = read_region(device, region);
        // A region shorter than the record counts as not readable, because the copy below takes a
        // full record's size.
        if (data.status != 0 || data.size < sizeof(bk_image_status)) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "SetNVMeBootDeviceEntries: aux image status 0x%x not readable (0x%x)",
                           region, static_cast<unsigned>(data.status));
            // An unreadable primary copy does not stop the trace of the secondary one.
            continue;
        }
        bk_image_status record;
        std::memcpy(&record, data.bytes.get(), sizeof record);
        CoreLogMessage(MESSAGE_TYPE_DEBUG,
                       "SetNVMeBootDeviceEntries: aux image status 0x%x %s, mask 0x%x, components 0x%02x", region,
                       CoreIsImageStatusRegionValid(&record, BK_AUX_IMAGE_STATUS_SIGNATURE) != 0 ? "valid" : "invalid",
                       static_cast<unsigned>(CoreGetImageStatusMask(&record)),
                       static_cast<unsigned>(CoreGetImageStatusComponentsBitMap(&record)));
    }
}

// The write of SetNVMeBootDeviceEntries once the lock is held.
int write_block(SDMDevice& device, const FcNVMeBootParams& drives) {
    constexpr const char* fn = "SetNVMeBootDeviceEntries";
    // Fixed once for the whole operation, so the copy that is read, the one written and the record
    // used for the switch belong together.
    NVMeRegions regions = nvme_regions(device);
    // Refused only when the record was read and names neither copy. An unreadable record goes on,
    // with copy 1 as source and destination.
    if (regions.two_copies && regions.record_read && regions.active.ActiveNVMeParameters != 1 &&
        regions.active.ActiveNVMeParameters != 2) {
        // Which copy the adapter runs on is unknown: writing either one could
        // overwrite the copy in use.
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: unknown active NVMe parameters copy %u", fn,
                       static_cast<unsigned>(regions.active.ActiveNVMeParameters));
        return kUnknownCopy;
    }
    RegionData data = read_region(device, regions.read);
    // Has to come before the general status test: a failed data read also sets status, and would
    // otherwise return that raw code.
    if (data.read_failed) return NVME_BOOT_NO_VALID_BLOCK;
    if (data.status != 0) return data.status;

    const int port = GetPortIndex(&device);
    if (port < 1 || port > 4) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const std::optional<std::size_t> offset = slot_offset(port, data.size);
    if (!offset) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: region 0x%x of %u bytes has no slot for port %d", fn, regions.read,
                       data.size, port);
        return NVME_BOOT_NO_VALID_BLOCK;
    }
    // Points into the image of the whole region. The region is written back in full, so the slots
    // of the other ports travel along unchanged.
    std::uint8_t* slot_bytes = data.bytes.get() + *offset;
    FcNVMeBootParams slot;
    // Works on a local copy, so the region image changes only once the rebuilt block has passed
    // its check.
    std::memcpy(&slot, slot_bytes, sizeof slot);
    // An empty or damaged slot is not an error for a write. Its header is rebuilt with the full
    // block length, so that the checksum check covers the entire block.
    if (CheckNVMeBootParametersAndDriveMapping(&slot) != 0) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: no valid block in port %d's slot, a new one is made", fn, port);
        slot.Signature = NVME_BOOT_SIGNATURE;
        slot.Version = kBlockVersion;
        slot.Length = NVME_BOOT_BLOCK_SIZE;
        slot.Checksum = 0;
    }
    // Only the drives come from the caller; the header and the host identity in the caller's block
    // are ignored.
    copy_drives(slot, drives);
    NVMEHOSTINFO host{};
    // The host's present NQN and id replace the stored ones at each write. If they cannot be read,
    // the write goes on with what the slot held.
    if (const SDStatusCode status = SDGetNVMeHostInfo(device.DeviceHandle, 0, &host); status == 0) {
        std::memcpy(slot.HostNQN, host.HostNQN, sizeof slot.HostNQN);
        std::memcpy(slot.HostId, host.HostId, sizeof slot.HostId);
    } else {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: host identity not readable (0x%x), kept as stored", fn,
                       static_cast<unsigned>(status));
    }
    auto* bytes = reinterpret_cast<std::uint8_t*>(&slot);
    // Must follow the last change to the block, including the host identity; any later edit would
    // make the checksum wrong.
    CoreCalculateChecksum32(bytes, NVME_BOOT_BLOCK_SIZE, offsetof(FcNVMeBootParams, Checksum));
    // The rebuilt block has to pass the same test that readers apply, otherwise nothing is
    // written.
    if (CheckNVMeBootParametersAndDriveMapping(&slot) != 0) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: the rebuilt block does not validate", fn);
        return NVME_BOOT_NO_VALID_BLOCK;
    }
    std::memcpy(slot_bytes, &slot, sizeof slot);

    std::uint16_t disable_reset = 0;
    const SDStatusCode written =
        AppUpdateOptionRomEx3(&device, data.bytes.get(), regions.write, data.size, &disable_reset);
    // SD_ERR_NOT_ACTIVATED counts as written here, so with two copies the flow goes on to the
    // status update that makes the switch.
    if (written != 0 && written != SD_ERR_NOT_ACTIVATED) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: writing region 0x%x failed (0x%x)", fn, regions.write,
                       static_cast<unsigned>(written));
        return static_cast<int>(written);
    }
    // With a single region there is no other copy to switch to, so the write completes the job.
    if (!regions.two_copies) return 0;
    // The switch comes only after the new copy was written without error, so a failed write leaves
    // the status record as it was. The third argument is 1 when the active-regions record could
    // not be read, and the component mask limits the update to the NVMe parameters.
    if (CoreUpdateAuxImageStatus(&device, &regions.active, regions.record_read ? 0 : 1, kNVMeComponent) != 0) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: Failed to update aux image status region!", fn);
        return kAuxStatusFailed;
    }
    // The trace pauses before each of its two reads; XML output goes without it. Its findings do
    // not change the result.
    if (bXmlOutPut == 0) trace_aux_status(device);
    return 0;
}

const char* state(std::uint32_t on) { return on != 0 ? "Enabled" : "Disabled"; }

// ---- the command line's drive list --------------------------------------------

constexpr std::uint8_t kMappingMarker = 2;
// Controller id given to a new list entry when its ConfigMode is nonzero, until a discovered
// target supplies a real number.
constexpr std::uint16_t kAnyController = 0xFFFF;
constexpr char kFcpTargetRefused[] = "Configuring NVMe BFS with FCP target is not supported!";
constexpr char kBadNamespace[] = "Configuration aborted. Invalid namespace id!";

// An all-zero port name marks a free drive in the block, and in a list entry it is the request to
// clear that drive.
bool all_zero(const std::uint8_t (&name)[8]) {
    return std::all_of(std::begin(name), std::end(name), [](std::uint8_t b) { return b == 0; });
}

// The upper bound is inclusive, and the number is unsigned, so no lower test is needed. Code that
// indexes Drives has to pass through this check first.
bool is_drive(std::uint32_t number) { return number <= BOOT_LIST_LAST_ENTRY; }

// "default" in any case, the whole zero-padded field.
bool asks_for_target_nqn(const char (&nqn)[256]) {
    constexpr std::string_view kDefault = "default";
    // The length is compared first, so "default1" is refused while "Default" and "DEFAULT" match.
    // strnlen also copes with a field that has no terminator.
    if (strnlen(nqn, sizeof nqn) != kDefault.size()) return false;
    for (std::size_t i = 0; i < kDefault.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(nqn[i])) != kDefault[i]) return false;
    return true;
}

// The discovered target with both names: an NVMe one first, then an FCP
// one, which the NVMe view refuses by name.
SDMTarget* find_target(SDMDevice& device, const NVMeBootDeviceListEntry& entry) {
    // Returns null when neither list knows the pair of names; the caller treats that as a target
    // not discovered yet, not as an error.
    if (SDMTarget* t = FindNVMeTargetByWWNNAndWWPNInTargetList(&device, entry.NodeName, entry.PortName)) return t;
    return FindFCPTargetByWWNNAndWWPNInTargetList(&device, entry.NodeName, entry.PortName);
}

// Leaves the reason in the shared MsgStr buffer, cut to its size if needed, besides tracing it.
// The return code alone would not tell the two refusals apart.
void refuse(const char* text) {
    std::snprintf(MsgStr, sizeof MsgStr, "%s", text);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "UpdateNVMeBootDeviceEntryList: %s", text);
}

// Called only for a block that has passed validation, so the fields shown are those of an accepted
// block.
void trace_block(const FcNVMeBootParams& block) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "NVMe boot parameters: version %u, length %u, checksum 0x%08x",
                   brenik::le::load32(bytes + offsetof(FcNVMeBootParams, Version)),
                   brenik::le::load32(bytes + kLengthOffset),
                   brenik::le::load32(bytes + offsetof(FcNVMeBootParams, Checksum)));
    for (int i = 0; i < NVME_BOOT_DRIVES; ++i) {
        const FcNVMeBootDriveEntry& d = block.Drives[i];
        CoreLogMessage(MESSAGE_TYPE_DEBUG,
                       "NVMe boot drive %d: WWPN %s WWNN %s namespace 0x%x controller 0x%x flags 0x%02x NQN %s", i,
                       morix::colon_wwn(d.PortName).data(), morix::colon_wwn(d.NodeName).data(),
                       static_cast<unsigned>(d.NamespaceId), static_cast<unsigned>(d.ControllerId),
                       static_cast<unsigned>(d.Flags), std::string(field_text(d.SubsystemNQN)).c_str());
    }
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "NVMe boot host NQN %s", std::string(field_text(block.HostNQN)).c_str());
}

}  // namespace

extern "C" {

int isValidNVMeParamsSignature(uint32_t word) { return word == NVME_BOOT_SIGNATURE ? 1 : 0; }

// Checks signature, length and checksum in that order and answers 0 for a good block. It serves
// readers as well as the writer, before and after a rebuild.
int CheckNVMeBootParametersAndDriveMapping(const FcNVMeBootParams* block) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (block == nullptr) return NVME_BOOT_NO_VALID_BLOCK;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(block);
        if (isValidNVMeParamsSignature(brenik::le::load32(bytes)) == 0) return NVME_BOOT_NO_VALID_BLOCK;
        const std::uint32_t length = brenik::le::load32(bytes + kLengthOffset);
        // Must come before the checksum, which sums as many bytes as this word says; an unchecked
        // length could run past the block.
        if (!length_fits(length)) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "NVMe boot parameters: invalid length %u", length);
            return NVME_BOOT_NO_VALID_BLOCK;
        }
        if (CoreValidateChecksum32(bytes, length) != 0) return NVME_BOOT_NO_VALID_BLOCK;
        // Each successful check leaves a trace, so one write can log both the stored block and the
        // rebuilt one.
        trace_block(*block);
        return 0;
    });
}

// Copies out the calling port's block after validating it. The region is read in full because each
// port has its own slot in it.
int GetNVMeBootDeviceEntries(SDMDevice* device, FcNVMeBootParams* out) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (CoreGetYDQType(device) < kFirstNVMeBootChip) return NVME_BOOT_NOT_SUPPORTED;
        const RegionData data = read_region(*device, region_to_read(*device));
        if (data.status != 0) return data.status;

        // The index selects the slot, and slot_offset relies on it being at least 1.
        const int port = GetPortIndex(device);
        if (port < 1 || port > 4) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const std::optional<std::size_t> offset = slot_offset(port, data.size);
        if (!offset) return NVME_BOOT_NO_VALID_BLOCK;
        FcNVMeBootParams block;
        std::memcpy(&block, data.bytes.get() + *offset, sizeof block);
        if (CheckNVMeBootParametersAndDriveMapping(&block) != 0) return NVME_BOOT_NO_VALID_BLOCK;
        // The output pointer may be null, which makes the call a plain test for a valid block. On
        // failure the caller's block is not changed.
        if (out != nullptr) *out = block;
        return 0;
    });
}

int SetNVMeBootDeviceEntries(SDMDevice* device, const FcNVMeBootParams* block) {
    // Refuses bad arguments and unsupported chips before taking the lock, so such calls do not
    // wait for another writer.
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (block == nullptr) return kInvalidRequest;
        // Chip types before the NVMe parameters regions have no slot to write.
        if (CoreGetYDQType(device) < kFirstNVMeBootChip) return NVME_BOOT_NOT_SUPPORTED;
        // Held from choosing the copy to the switch: a writer that waited reads
        // the copy the previous one made active.
        const morix::LibraryLock lock;
        if (!lock.held()) {
            CoreLogMessage(MESSAGE_TYPE_ERROR,
                           "SetNVMeBootDeviceEntries: the library lock could not be had; nothing was written");
            return kLockNotHad;
        }
        return write_block(*device, *block);
    });
}

int SetNVMeParametersAndDriveMapping(SDMDevice* device, const HBAParamsInfo* record, const FcNVMeBootParams* block) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (record == nullptr || block == nullptr) return kInvalidRequest;
    // The size reported for this adapter limits the NVRAM write and decides below whether World
    // Login is stored.
    const std::uint32_t size = GetNvramImageSize(device);
    // Edited on a copy: the device keeps its current image until the adapter
    // holds the new one.
    std::array<std::uint8_t, SDM_NVRAM_SIZE> image{};
    // Starting from the current image keeps every parameter not listed below at its present value.
    std::memcpy(image.data(), device->DeviceCurrentNVRAM, image.size());
    // All values pass through one byte mask, so a flag of 0x101 is stored as 1.
    const auto set = [&](EnumNVRAMVar variable, std::uint32_t value) {
        SDSetVariableValue(device->DeviceHandle, image.data(), variable, value & 0xFFu);
    };
    set(NVRAMVarExtIFWCBEnableBit, 1);
    set(NVRAMVarNVMeEnableBit, record->NVMeEnable);
    set(NVRAMVarDisableBIOS, record->DisableBIOS);
    set(NVRAMVarSelectiveLogin, record->SelectiveLogin);
    set(NVRAMVarEnableSelectiveLUN, record->SelectiveLun);
    set(NVRAMVarEnableBootOrderList, record->EnableBootOrderList);
    // Smaller images are written without this parameter, as in write_standard.
    if (size == SDM_NVRAM_SIZE) set(NVRAMVarForceWorldLogin, record->ForceWorldLogin);
    set(NVRAMVarEnableFabricAssgBootLun, record->EnableFabricAssignBootLun);

    // The drive block goes first. If that fails, NVRAM is not written, so the NVMe boot switches
    // are not changed for drives that could not be stored.
    if (const int status = SetNVMeBootDeviceEntries(device, block); status != 0) return status;
    return static_cast<int>(updateNVRam(device, image.data(), size, 1, 1));
}

// Builds one entry for the command's drive list and touches no adapter.
// UpdateNVMeBootDeviceEntryList later applies the list to a port's block.
int AddNVMeBootDriveMapping(const uint8_t nodeName[8], const uint8_t portName[8], uint32_t namespaceId, uint8_t flags,
                            uint32_t driveNumber, uint32_t configMode) {
    if (nodeName == nullptr || portName == nullptr) return kInvalidRequest;
    // Zeroed first, so the target id and the subsystem NQN stay empty unless a later step fills
    // them.
    NVMeBootDeviceListEntry entry{};
    std::memcpy(entry.NodeName, nodeName, sizeof entry.NodeName);
    std::memcpy(entry.PortName, portName, sizeof entry.PortName);
    // Keeps 16 bits, the width that the namespace lookup in UpdateNVMeBootDeviceEntryList uses.
    entry.NamespaceId = namespaceId & 0xFFFFu;
    // Not range-checked in this function; a number beyond the last drive is skipped when the list
    // is applied.
    entry.Entry = driveNumber;
    entry.ConfigMode = configMode & 0xFFu;
    entry.ControllerId = entry.ConfigMode != 0 ? kAnyController : 0;
    entry.Flags = flags;
    entry.Marker = kMappingMarker;
    // Whatever reason the list gives for refusing the entry, the caller sees kInvalidRequest.
    return AddNVMeBootDeviceToDeviceList(&entry) == 0 ? 0 : kInvalidRequest;
}

void PrintNVMeBootDeviceList(const BootDeviceListEntry* list) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&]() {
        for (const NVMeBootDeviceListEntry* e : morix::bootlist::nvme_entries(list, "PrintNVMeBootDeviceList"))
            CoreLogMessage(MESSAGE_TYPE_DEBUG,
                           "NVMe boot drive %u: mode %u WWNN %s WWPN %s controller 0x%x NQN %s target %u namespace %u",
                           e->Entry, e->ConfigMode, morix::colon_wwn(e->NodeName).data(),
                           morix::colon_wwn(e->PortName).data(), static_cast<unsigned>(e->ControllerId),
                           std::string(field_text(e->SubsystemNQN)).c_str(), e->TargetId, e->NamespaceId);
    });
}

int SearchNVMeBootDeviceEntryList(SDMDevice* device, const HBAParamsInfo* record, const FcNVMeBootParams* block,
                                  const BootDeviceListEntry* list) {
    return morix::at_c_boundary<brenik::StatusOutcomes<int, kNothing>>([&]() -> int {
        // The device and the record serve this trace only, so both may be null; the comparison
        // needs just the block and the list.
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "SearchNVMeBootDeviceEntryList: HBA %u, record %s",
                       device != nullptr ? device->DeviceNumber : 0u, record != nullptr ? "given" : "none");
        if (block == nullptr) return kNothing;
        const auto entries = morix::bootlist::nvme_entries(list, "SearchNVMeBootDeviceEntryList");
        // The result describes the first entry with a usable drive number; later entries are not
        // compared.
        const auto first = std::find_if(entries.begin(), entries.end(),
                                        [](const NVMeBootDeviceListEntry* e) { return is_drive(e->Entry); });
        if (first == entries.end()) return kNothing;
        const NVMeBootDeviceListEntry& entry = **first;
        const FcNVMeBootDriveEntry& drive = block->Drives[entry.Entry];
        // A free drive gives add when the entry has a port name, and nothing to do when the entry
        // would only clear what is already empty.
        if (all_zero(drive.PortName)) return all_zero(entry.PortName) ? kNothing : kAdd;
        // Also covers clearing: an all-zero entry against an occupied drive differs in the name
        // and gives modify.
        if (std::memcmp(drive.PortName, entry.PortName, sizeof drive.PortName) != 0) return kModify;
        // With equal port names only the namespace and the flags decide. Namespace 1 in both with
        // equal flags is a duplicate; namespace 2 against 1 is a modification. A different NQN,
        // node name or controller id alone is not noticed.
        const bool same = entry.NamespaceId == drive.NamespaceId && entry.Flags == drive.Flags;
        return same ? kDuplicate : kModify;
    });
}

// Applies the list to the caller's block in memory, entry by entry, so a later entry for the same
// drive wins. A refusal stops midway with earlier entries already applied; the block should not be
// written then.
int UpdateNVMeBootDeviceEntryList(SDMDevice* device, const HBAParamsInfo* record, FcNVMeBootParams* block,
                                  const BootDeviceListEntry* list) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (record == nullptr || block == nullptr) return kInvalidRequest;
        // Tested with a mask because the mode can hold the UEFI and NVMe views together.
        const bool nvme_view = (GetBfsConfigMode() & BFS_MODE_NVME) != 0;
        for (const NVMeBootDeviceListEntry* listed :
             morix::bootlist::nvme_entries(list, "UpdateNVMeBootDeviceEntryList")) {
            // The command reads the list; what the target adds goes into a copy.
            NVMeBootDeviceListEntry entry = *listed;
            const SDMTarget* target = find_target(*device, entry);
            // An undiscovered target is accepted as given. Only a known one can supply its id, NQN
            // and controller number and be checked further down.
            if (target != nullptr) {
                entry.TargetId = target->DiscTargetProperty.TargetID;
                // The target's own NQN replaces the word "default" only; any other text from the
                // user is kept.
                if (asks_for_target_nqn(entry.SubsystemNQN)) {
                    std::memset(entry.SubsystemNQN, 0, sizeof entry.SubsystemNQN);
                    std::memcpy(entry.SubsystemNQN, target->NvmeTargetInfo.NQN, sizeof entry.SubsystemNQN);
                }
                entry.ControllerId = target->NvmeTargetInfo.ControllerNumber;
            }
            // An unusable number skips this entry without failing the command, and guards the
            // array index below.
            if (!is_drive(entry.Entry)) {
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "UpdateNVMeBootDeviceEntryList: drive number %u skipped",
                               entry.Entry);
                continue;
            }
            FcNVMeBootDriveEntry& drive = block->Drives[entry.Entry];
            // Handled before the target checks, since a clearing entry names no target that could
            // be refused. All fields of the drive are reset and the next entry follows.
            if (all_zero(entry.PortName)) {
                // Whatever its ConfigMode, a clearing entry clears its own drive.
                std::memset(drive.PortName, 0, sizeof drive.PortName);
                std::memset(drive.NodeName, 0, sizeof drive.NodeName);
                std::memset(drive.SubsystemNQN, 0, sizeof drive.SubsystemNQN);
                drive.ControllerId = 0;
                drive.NamespaceId = 0;
                drive.Flags = 0;
                continue;
            }
            if (target != nullptr) {
                // An FCP target is refused only in the NVMe view; in other modes it goes on to the
                // namespace check.
                if (nvme_view && (target->TargetFlags & SDM_TARGET_FLAG_NVME) == 0) {
                    refuse(kFcpTargetRefused);
                    return kInvalidRequest;
                }
                // For a known target the namespace must be among its LUNs, looked up by the low 16
                // bits of the id. For an unknown target there is nothing to compare with.
                if (morix::inventory::lun_numbered(*target, static_cast<std::uint16_t>(entry.NamespaceId)) == nullptr) {
                    refuse(kBadNamespace);
                    return kInvalidRequest;
                }
            }
            std::memcpy(drive.PortName, entry.PortName, sizeof drive.PortName);
            std::memcpy(drive.NodeName, entry.NodeName, sizeof drive.NodeName);
            std::memcpy(drive.SubsystemNQN, entry.SubsystemNQN, sizeof drive.SubsystemNQN);
            drive.ControllerId = entry.ControllerId;
            drive.NamespaceId = entry.NamespaceId;
            drive.Flags = entry.Flags;
        }
        return 0;
    });
}

int SetNVMeBootConfiguration(SDMDevice* device, const HBAParamsInfo* record, FcNVMeBootParams* block,
                             const BootDeviceListEntry* list) {
    // A refused list ends here, so a partly updated block does not reach the adapter.
    if (const int status = UpdateNVMeBootDeviceEntryList(device, record, block, list); status != 0) return status;
    return SetNVMeParametersAndDriveMapping(device, record, block);
}

// Prints the record it is given and reads nothing from NVRAM itself, so the caller has to fill the
// record beforehand.
int PrintAdapterBootParams(SDMDevice* device, const HBAParamsInfo* record) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            zefxPrint("%s\n", morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (record == nullptr) return kInvalidRequest;
        PrintHBAHeader(device);
        zefxPrint("Boot Settings:\n");
        // Only the value 1 counts as off. The result appears as the adapter BIOS in the legacy
        // view and as the adapter driver in the others.
        const bool bios_off = record->DisableBIOS == 1;
        // Equality is enough here, since SetBfsConfigMode drops the BIOS value before it adds a
        // UEFI or NVMe view.
        if (GetBfsConfigMode() == BFS_MODE_BIOS) {
            zefxPrint("Adapter BIOS            : %s\n", state(bios_off ? 0 : 1));
            zefxPrint("Selectable Boot         : %s\n", state(record->EnableSelectableBoot));
        } else {
            zefxPrint("Selective Login         : %s\n", state(record->SelectiveLogin));
            zefxPrint("Selective LUN Login     : %s\n", state(record->SelectiveLun));
            zefxPrint("World Login             : %s\n", state(record->ForceWorldLogin));
            zefxPrint("Adapter Driver          : %s\n", state(bios_off ? 0 : 1));
        }
        // The same condition under which the other code reads and writes this switch; it applies
        // in both views.
        if (isMezzHBA(device) == 0 && isLunwickFeatureUnSupportedAdapters(device) == 0)
            zefxPrint("Fabric Assigned Boot LUN: %s\n", state(record->EnableFabricAssignBootLun));
        return 0;
    });
}
}
