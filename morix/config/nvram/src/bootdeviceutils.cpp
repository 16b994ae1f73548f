// Reading a port's FC-NVMe boot parameters block from the adapter's NVMe
// parameters region.
#include "morix/bootdeviceutils.h"

#include "brenik/byteorder.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/coreutil.h"
#include "morix/imagestatus.h"
#include "morix/regionaccess.h"
#include "morix/utils.h"

#include "bksdm/sd_flash.h"

#include <cstddef>
#include <cstring>
#include <span>
#include <string>

namespace {

constexpr int kNoDevice = 8;
constexpr int kNoMemory = 115;
constexpr CoreYdqType kFirstNVMeBootChip = 24;
constexpr CoreYdqType kFirstTwoCopyChip = 27;
constexpr std::size_t kLengthOffset = offsetof(FcNVMeBootParams, Length);
constexpr std::uint32_t kMinLength = 16;  // the head alone

// The region the block is read from: one copy up to chip type 26; from 27 on
// the copy the active-regions record names (copy 1 when it cannot be read).
std::uint32_t region_to_read(SDMDevice& device) {
    if (CoreGetYDQType(&device) < kFirstTwoCopyChip) return NVME_PARAMS_REGION;
    SD_ACTIVE_REGIONS active{};
    if (CoreGetActiveRegions(&device, &active) != 0) return NVME_PARAMS_REGION_COPY1;
    // Copy 1 when the record names it; copy 2 for 2 and for any other value.
    return active.ActiveNVMeParameters == 1 ? NVME_PARAMS_REGION_COPY1 : NVME_PARAMS_REGION_COPY2;
}

// A Length the checksum may cover: whole words within the block, the head
// at least. A damaged word would otherwise sum past the block.
bool length_fits(std::uint32_t length) {
    return length % 4 == 0 && length >= kMinLength && length <= NVME_BOOT_BLOCK_SIZE;
}

void trace_block(const FcNVMeBootParams& block) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "NVMe boot parameters: version %u, length %u, checksum 0x%08x",
                   brenik::le::load32(bytes + offsetof(FcNVMeBootParams, Version)),
                   brenik::le::load32(bytes + kLengthOffset),
                   brenik::le::load32(bytes + offsetof(FcNVMeBootParams, Checksum)));
    for (int i = 0; i < NVME_BOOT_DRIVES; ++i) {
        const FcNVMeBootDriveEntry& d = block.Drives[i];
        const std::string nqn(d.SubsystemNQN, strnlen(d.SubsystemNQN, sizeof d.SubsystemNQN));
        CoreLogMessage(MESSAGE_TYPE_DEBUG,
                       "NVMe boot drive %d: WWPN %s WWNN %s namespace 0x%x controller 0x%x flags 0x%02x NQN %s", i,
                       morix::colon_wwn(d.PortName).data(), morix::colon_wwn(d.NodeName).data(),
                       static_cast<unsigned>(d.NamespaceId), static_cast<unsigned>(d.ControllerId),
                       static_cast<unsigned>(d.Flags), nqn.c_str());
    }
    const std::string host_nqn(block.HostNQN, strnlen(block.HostNQN, sizeof block.HostNQN));
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "NVMe boot host NQN %s", host_nqn.c_str());
}

}  // namespace

extern "C" {

int isValidNVMeParamsSignature(uint32_t word) { return word == NVME_BOOT_SIGNATURE ? 1 : 0; }

int CheckNVMeBootParametersAndDriveMapping(const FcNVMeBootParams* block) {
    if (block == nullptr) return NVME_BOOT_NO_VALID_BLOCK;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block);
    if (isValidNVMeParamsSignature(brenik::le::load32(bytes)) == 0) return NVME_BOOT_NO_VALID_BLOCK;
    const std::uint32_t length = brenik::le::load32(bytes + kLengthOffset);
    if (!length_fits(length)) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "NVMe boot parameters: invalid length %u", length);
        return NVME_BOOT_NO_VALID_BLOCK;
    }
    if (CoreValidateChecksum32(bytes, length) != 0) return NVME_BOOT_NO_VALID_BLOCK;
    trace_block(*block);
    return 0;
}

int GetNVMeBootDeviceEntries(SDMDevice* device, FcNVMeBootParams* out) {
    if (device == nullptr) return kNoDevice;
    if (CoreGetYDQType(device) < kFirstNVMeBootChip) return NVME_BOOT_NOT_SUPPORTED;
    const std::uint32_t region = region_to_read(*device);

    std::uint32_t size = 0;
    if (const std::uint32_t status = GetOptionROMRegionSize(device, region, &size); status != 0)
        return static_cast<int>(status);
    morix::CoreBlock<std::uint8_t> buffer(static_cast<std::uint8_t*>(CoreZMalloc(size == 0 ? 1 : size)));
    if (buffer == nullptr) return kNoMemory;
    std::uint32_t read = size;
    if (const std::uint32_t status = GetOptionROMRegionData(device, buffer.get(), region, &read); status != 0)
        return static_cast<int>(status);
    if (read > size) read = size;

    const int port = GetPortIndex(device);
    if (port < 1 || port > 4) return kNoDevice;
    // The slot's block must lie inside what was read: a short region holds
    // no block for the later ports.
    const std::size_t offset = static_cast<std::size_t>(port - 1) * NVME_BOOT_SLOT_SIZE;
    if (offset + NVME_BOOT_BLOCK_SIZE > read) return NVME_BOOT_NO_VALID_BLOCK;
    FcNVMeBootParams block;
    std::memcpy(&block, buffer.get() + offset, sizeof block);
    if (CheckNVMeBootParametersAndDriveMapping(&block) != 0) return NVME_BOOT_NO_VALID_BLOCK;
    if (out != nullptr) *out = block;
    return 0;
}

}
