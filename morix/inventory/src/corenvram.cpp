// Checks that an image is a genuine NVRAM image of a port, the write that
// makes a new image take effect, and what a replacement image takes over
// from the port's present one.
#include "morix/corenvram.h"

#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/imagestatus.h"

#include "brenik/byteorder.h"
#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>

#include "imagestatus_io.h"
#include "morix_boundary.h"

namespace {

using morix::imagestatus::kAuxRecordType;
constexpr uint16_t kDisableReset = 1;
constexpr uint32_t kWriteMode = 3;
// The auxiliary component of NVRAM and VPD.
constexpr uint32_t kNvramComponent = 0x02;

// The four signature bytes are read as a little-endian number. A null image or one shorter than
// four bytes fails before the load, so nothing past the buffer is read; a size of exactly 4 can
// pass, and the result says nothing of the remaining bytes.
bool has_signature(const uint8_t* image, uint32_t size) {
    if (image == nullptr || size < 4) return false;
    return brenik::le::load32(image) == CORE_NVRAM_SIGNATURE;
}

// ---- Preservation ----

constexpr std::size_t kNvramBytes = SDM_NVRAM_SIZE;
using Nvram = std::span<uint8_t, kNvramBytes>;
using ConstNvram = std::span<const uint8_t, kNvramBytes>;

// Bytes begin to end - 1 of an image.
struct ByteRange {
    std::size_t begin;
    std::size_t end;
};

// Raw NVRAM areas, by byte offset.
constexpr std::array kFirmwareAreas{ByteRange{128, 256}, ByteRange{488, 503}};
constexpr ByteRange kOemFirmwareArea{476, 480};
constexpr ByteRange kAltWwnArea{384, 400};
constexpr std::array kMacAreas{ByteRange{64, 70}, ByteRange{352, 358}};
// Flag bytes of the alternate WWN that are merged bit by bit: byte 257 takes
// bits 5-7 from the current image; byte 259 takes bit 1 and loses bit 0.
constexpr std::size_t kAltWwnFlagsAt = 257;
constexpr uint8_t kAltWwnFlagsFromCurrent = 0xE0;
constexpr std::size_t kAltWwnModeAt = 259;
// The clear mask covers bits 0 and 1, but the mask applied to the current image lets back just bit
// 1, so bit 0 ends as 0 whatever either image held.
constexpr uint8_t kAltWwnModeCleared = 0x03;
constexpr uint8_t kAltWwnModeFromCurrent = 0x02;
constexpr uint32_t kOemFourGbType = 2;

// The two unused 256 KiB areas of a whole-flash image.
constexpr std::array kUnusedFlashAreas{ByteRange{0x40000, 0x80000}, ByteRange{0xC0000, 0x100000}};

// Index 1 is tested because it holds the larger end in both lists. An area added to a list needs
// its own test here, since the copies rely on these bounds.
static_assert(kFirmwareAreas[1].end <= kNvramBytes && kMacAreas[1].end <= kNvramBytes &&
              kAltWwnArea.end <= kNvramBytes && kAltWwnModeAt < kNvramBytes);

// An area keeps its offset: the bytes land in `to` where they stood in `from`. The length is an
// unsigned difference, so begin must not exceed end.
void copy_area(Nvram to, ConstNvram from, ByteRange area) {
    const auto bytes = from.subspan(area.begin, area.end - area.begin);
    std::copy(bytes.begin(), bytes.end(), to.begin() + static_cast<std::ptrdiff_t>(area.begin));
}

// Consecutive NVRAM variables first..last.
struct VariableRun {
    // Both ends are included, so a single variable is written with first equal to last.
    EnumNVRAMVar first;
    EnumNVRAMVar last;
};

// The port's identity, from its initial image.
constexpr VariableRun kPortNames{NVRAMVarPortName0, NVRAMVarPortName7};
constexpr VariableRun kNodeNameOption{NVRAMVarNodeNameOption, NVRAMVarNodeNameOption};
constexpr VariableRun kNodeNames{NVRAMVarNodeName0, NVRAMVarNodeName7};

// When a group of boot settings is carried.
enum class Carried { always, efi_host, fabric_assignment };
struct BootSettings {
    // The condition is evaluated when the image is prepared, by carried(); a group that does not
    // qualify leaves the new image's own values in place.
    Carried when;
    VariableRun run;
};
// The boot settings, from the current image, in the order they are copied.
constexpr std::array kBootSettings{
    BootSettings{Carried::always, {NVRAMVarDisableBIOS, NVRAMVarDisableBIOS}},
    BootSettings{Carried::always, {NVRAMVarDisableLUNs, NVRAMVarDisableLUNs}},
    BootSettings{Carried::always, {NVRAMVarEnableSelectableBoot, NVRAMVarEnableSelectableBoot}},
    BootSettings{Carried::always, {NVRAMVarSelectiveLogin, NVRAMVarSelectiveLogin}},
    BootSettings{Carried::always, {NVRAMVarEnableSelectiveLUN, NVRAMVarEnableSelectiveLUN}},
    BootSettings{Carried::always, {NVRAMVarEnableAltBootDevice, NVRAMVarEnableAltBootDevice}},
    BootSettings{Carried::always, {NVRAMVarEnableBootOrderList, NVRAMVarEnableBootOrderList}},
    BootSettings{Carried::always, {NVRAMVarForceWorldLogin, NVRAMVarForceWorldLogin}},
    BootSettings{Carried::efi_host, {NVRAMVarFcodeBootPortName0, NVRAMVarFcodeBootPortName7}},
    BootSettings{Carried::always, {NVRAMVarBootNodeName0, NVRAMVarBootLUNNumber}},
    BootSettings{Carried::always, {NVRAMVarAlt1BootPortName0, NVRAMVarAlt1BootLUNNumber}},
    BootSettings{Carried::always, {NVRAMVarAlt2BootPortName0, NVRAMVarAlt2BootLUNNumber}},
    BootSettings{Carried::always, {NVRAMVarAlt3BootPortName0, NVRAMVarAlt3BootLUNNumber}},
    BootSettings{Carried::fabric_assignment, {NVRAMVarEnableFabricAssigWWPN, NVRAMVarEnableFabricAssgBootLun}},
    BootSettings{Carried::always, {NVRAMVarPCIParityDisable, NVRAMVarPCIParityDisable}},
    BootSettings{Carried::always, {NVRAMVarEnableExtendedLogging, NVRAMVarEnableExtendedLogging}},
};
// The runs rely on the library's numbering: each boot device's names are
// followed by its LUN number.
static_assert(NVRAMVarBootLUNNumber == NVRAMVarBootNodeName7 + 1 &&
              NVRAMVarAlt1BootLUNNumber == NVRAMVarAlt1BootPortName7 + 1 &&
              NVRAMVarAlt2BootLUNNumber == NVRAMVarAlt2BootPortName7 + 1 &&
              NVRAMVarAlt3BootLUNNumber == NVRAMVarAlt3BootPortName7 + 1 &&
              NVRAMVarEnableFabricAssgBootLun == NVRAMVarEnableFabricAssigWWPN + 1);

// Copies one variable at a time through the library's get and set, so no byte offsets are needed
// here. The loop counts through the enumeration's numbers, which means every number between first
// and last must belong to the run; kPortNames, for instance, gives one get and one set for each of
// PortName0 to PortName7.
void carry(const SDMDevice& device, uint8_t* to, Nvram from, VariableRun run) {
    for (int n = run.first; n <= run.last; ++n) {
        const auto variable = static_cast<EnumNVRAMVar>(n);
        SDSetVariableValue(device.DeviceHandle, to, variable,
                           SDGetVariableValue(device.DeviceHandle, from.data(), variable));
    }
}

// Turns a group's condition into a yes or no for this port and host. An enumerator without a case
// of its own would reach the last return and its group would not be carried.
bool carried(const SDMDevice& device, Carried when) {
    switch (when) {
    case Carried::always: return true;
    case Carried::efi_host: return CoreIsHostSystemEFISupportedType() != 0;
    // The type must be exactly 1 here, while keeps_alternate_wwn accepts anything above 0: a 16 Gb
    // type of 2 would keep the alternate WWN but not qualify through that test for fabric
    // assignment.
    case Carried::fabric_assignment:
        return CoreGetYDQ16GbType(&device) == 1 || CoreGetYDQ32GbType(&device) == 1 || CoreGetYDQ64GbType(&device) == 1;
    }
    return false;
}

// The alternate WWN is kept on every FC chip family this tool knows by speed
// and on the converged ones.
bool keeps_alternate_wwn(const SDMDevice& device) {
    return CoreGetYDQ4GbType(&device) > 0 || CoreGetYDQ8GbType(&device) > 0 || CoreGetYDQ16GbType(&device) > 0 ||
           CoreGetYDQ32GbType(&device) > 0 || CoreGetYDQ64GbType(&device) > 0 || CoreGetYDQ80xxType(&device) > 0;
}

}  // namespace

extern "C" {

// Returns 1 or 0. The device is tested for null and otherwise plays no part in the decision.
int CoreIsValidNvramSignature(const SDMDevice* device, const uint8_t* image, uint32_t size) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        if (device != nullptr && has_signature(image, size)) return 1;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreIsValidNvramSignature: Invalid signature!");
        return 0;
    });
}

// Stricter than CoreIsValidNvramSignature: the checksum must hold as well. The signature goes
// first, which also keeps a null or too short image away from the checksum routine.
int CoreIsValidNvram(const SDMDevice* device, const uint8_t* image, uint32_t size) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        if (device == nullptr || !has_signature(image, size)) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreIsValidNvram: Invalid signature!");
            return 0;
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreIsValidNvram: NVRAM signature OK");
        // Zero means the checksum is good. It is taken over the `size` the caller gives, so that
        // must be the length the checksum was made for.
        if (CoreValidateChecksum32(image, size) != 0) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreIsValidNvram: NVRAM data checksum failure");
            return 0;
        }
        return 1;
    });
}

// The order is signature, active regions, write, checksum, auxiliary status, reload. A result of
// -1 does not mean that NVRAM is unchanged: the checksum, status and reload failures are all
// reported after the library has accepted the write.
int CoreUpdateNVRam(SDMDevice* device, uint8_t* image, uint32_t size, int activate) {
    if (device == nullptr) return CORE_NO_DEVICE;
    // Only the signature is tested before the write. An image whose settings were just edited may
    // still carry its old checksum, and the library stores the new one during the write; a full
    // check here would turn such an image away.
    if (CoreIsValidNvramSignature(device, image, size) != 1) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreUpdateNVRam: NVRAM has invalid signature!");
        return -1;
    }
    const bool aux_records = CoreGetYDQType(device) == kAuxRecordType;
    SD_ACTIVE_REGIONS regions{};
    if (aux_records) {
        // The regions are read before the write, and that same record goes to
        // CoreUpdateAuxImageStatus afterwards. A failure here is returned as it came, with nothing
        // written yet.
        if (const int r = CoreGetActiveRegions(device, &regions); r != 0) return r;
    }
    // The library writes the copy that is not in use on the dual-image
    // chips, and stores the image's checksum in our buffer.
    if (const SDStatusCode status = SDUpdateNVRam(device->DeviceHandle, kDisableReset, kWriteMode, image, size);
        status != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreUpdateNVRam: Failed to update NVRAM (0x%x) %s", status,
                       SDGetErrorString(status));
        return -1;
    }
    // This tests the caller's buffer, now holding the checksum the library stored, and not a copy
    // read back from the adapter.
    if (CoreIsValidNvram(device, image, size) != 1) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreUpdateNVRam: NVRAM data checksum failure");
        return -1;
    }
    // The status is updated only after the write and the checksum have passed, so a failed image
    // does not get this far.
    if (aux_records && CoreUpdateAuxImageStatus(device, &regions, 1, kNvramComponent) != 0) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreUpdateNVRam: Failed to update aux image status region!");
        return -1;
    }
    if (activate == 0) return CORE_NVRAM_WRITTEN;
    const SDStatusCode status = SDReloadNvramAndInitFw(device->DeviceHandle, 0);
    if (status == SD_ERR_NONE) return CORE_NVRAM_ACTIVE;
    // Not being activated is no failure: the image is written, and the caller gets the same result
    // as with `activate` 0.
    if (status == SD_ERR_NOT_ACTIVATED) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreUpdateNVRam: (0x%x) %s", status, SDGetErrorString(status));
        return CORE_NVRAM_WRITTEN;
    }
    CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreUpdateNVRam: Failed to reload NVRAM (0x%x) %s", status,
                   SDGetErrorString(status));
    return -1;
}

// Edits newImage in place; it must have room for kNvramBytes. A nonzero identityOnly leaves out
// the boot settings alone: the firmware, alternate WWN and MAC areas below are still carried from
// the current image where the chip type calls for them.
int PreserveNvramData(const SDMDevice* device, uint8_t* newImage, int identityOnly) {
    if (device == nullptr || newImage == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        // The library's variable access takes writable images; work on copies.
        std::array<uint8_t, kNvramBytes> initial{};
        std::array<uint8_t, kNvramBytes> current{};
        std::memcpy(initial.data(), device->DeviceInitialNVRAM, kNvramBytes);
        std::memcpy(current.data(), device->DeviceCurrentNVRAM, kNvramBytes);

        // The names come from the initial image, so a port name changed in the current image does
        // not pass into the new one.
        carry(*device, newImage, initial, kPortNames);
        carry(*device, newImage, initial, kNodeNameOption);
        // With the option at 0 in the initial image, the new image's own node name bytes stay as
        // they are.
        if (SDGetVariableValue(device->DeviceHandle, initial.data(), NVRAMVarNodeNameOption) != 0)
            carry(*device, newImage, initial, kNodeNames);
        if (identityOnly == 0) {
            for (const BootSettings& settings : kBootSettings)
                if (carried(*device, settings.when)) carry(*device, newImage, current, settings.run);
        }

        // The type is passed on, not just tested, because type 2 has one more area to keep. The
        // raw copies follow the variables, so where the two touch the same byte the current
        // image's byte stands.
        if (const uint32_t four_gb = CoreGetYDQ4GbType(device); four_gb > 0)
            PreserveFirmwareNVRAMData(four_gb, newImage, current.data());
        if (keeps_alternate_wwn(*device)) PreserveAltWWNNVRAMData(newImage, current.data());
        if (CoreGetYDQ80xxType(device) > 0) PreserveMACAddressNVRAMData(newImage, current.data());
        return 0;
    });
}

// Copies 128 + 15 = 143 bytes, and 4 more for type 2, making 147. Other types are not rejected;
// the caller decides whether the areas apply. Neither buffer's length can be checked here, so both
// must hold kNvramBytes.
int PreserveFirmwareNVRAMData(uint32_t fourGbType, uint8_t* newImage, const uint8_t* currentImage) {
    if (newImage == nullptr || currentImage == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        const Nvram to(newImage, kNvramBytes);
        const ConstNvram from(currentImage, kNvramBytes);
        for (const ByteRange& area : kFirmwareAreas) copy_area(to, from, area);
        if (fourGbType == kOemFourGbType) copy_area(to, from, kOemFirmwareArea);
        return 0;
    });
}

int PreserveAltWWNNVRAMData(uint8_t* newImage, const uint8_t* currentImage) {
    if (newImage == nullptr || currentImage == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        const Nvram to(newImage, kNvramBytes);
        const ConstNvram from(currentImage, kNvramBytes);
        copy_area(to, from, kAltWwnArea);
        // With 0x9A in the new image and 0x65 in the current one, 0x1A is kept, 0x60 is taken, and
        // the byte becomes 0x7A.
        to[kAltWwnFlagsAt] = static_cast<uint8_t>((to[kAltWwnFlagsAt] & ~kAltWwnFlagsFromCurrent) |
                                                  (from[kAltWwnFlagsAt] & kAltWwnFlagsFromCurrent));
        // With 0x81 new and 0x03 current, 0x80 is kept and 0x02 taken, giving 0x82: bit 0 is gone
        // although both images had it set.
        to[kAltWwnModeAt] = static_cast<uint8_t>((to[kAltWwnModeAt] & ~kAltWwnModeCleared) |
                                                 (from[kAltWwnModeAt] & kAltWwnModeFromCurrent));
        return 0;
    });
}

int PreserveMACAddressNVRAMData(uint8_t* newImage, const uint8_t* currentImage) {
    if (newImage == nullptr || currentImage == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        const Nvram to(newImage, kNvramBytes);
        const ConstNvram from(currentImage, kNvramBytes);
        for (const ByteRange& area : kMacAreas) copy_area(to, from, area);
        return 0;
    });
}

// Returns 0 even when the buffers are too short to reach either area and nothing is copied.
int PreserveOptionROMUnusedData(uint8_t* newImage, uint32_t newLength, const uint8_t* currentImage,
                                uint32_t currentLength) {
    if (newImage == nullptr || currentImage == nullptr) return -1;
    // Callers pass buffers of the size they write, which may be smaller than
    // the whole flash: copy only what both buffers hold.
    const std::size_t held = std::min(newLength, currentLength);
    for (const ByteRange& area : kUnusedFlashAreas) {
        const std::size_t end = std::min(area.end, held);
        // If both buffers hold 0x60000 bytes, the first area gives 0x40000 to 0x5FFFF; for the
        // second, end is 0x60000, below its begin of 0xC0000, and it is skipped. Without this test
        // the unsigned length would wrap to a huge value.
        if (area.begin < end) std::memcpy(newImage + area.begin, currentImage + area.begin, end - area.begin);
    }
    return 0;
}

}  // extern "C"
