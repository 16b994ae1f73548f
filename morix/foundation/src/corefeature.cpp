// Feature checks the tool engines run before offering a feature: driver
// attribute and boot-image bits, the congestion-management profile of a port
// (driver and NVRAM), the firmware lockdown state, virtual lanes and online
// activation of a flash update.
#include "morix/corefeature.h"

#include "feature_version.h"
#include "brenik/byteorder.h"
#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/corenvram.h"
#include "morix/corestruc.h"
#include "coreutil_internal.h"
#include "ossimpl_internal.h"
#include "morix_boundary.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"
#include "bksdm/sd_stats.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// ---- Attribute and boot-image bits ----

enum class Word { attributes, boot_images };

// What a query logs besides its answer.
enum class Trace {
    none,
    attributes,  // the attribute word before the test
    enter_exit,  // "Enter..." and the answer
};

// The values index kFeatureBits, so their order must be the order of its rows.
enum class Feature {
    san_cong_mgmt,
    lockdown,
    san_cong_mgmt_v2,
    san_cong_mgmt_profile,
    dport_v2,
    virtual_lane,
    io_throttling,
    bios,
    efi,
};

// One yes-or-no query: which word of the device record to read, which bit of it to test, counted
// from 0 at the low end, and the name to log under.
struct FeatureBit {
    Feature feature;
    const char* name;
    Word word;
    unsigned bit;
    Trace trace;
};

// Rows stand in the order of Feature. Bit 23 in the first row is the mask 0x00800000, and bit 1 in
// the last is 0x2.
constexpr std::array kFeatureBits = std::to_array<FeatureBit>({
    {Feature::san_cong_mgmt, "CoreIsDriverWithSanCongMgmtSupport", Word::attributes, 23, Trace::none},
    {Feature::lockdown, "CoreIsDriverWithLockdownSupport", Word::attributes, 25, Trace::none},
    {Feature::san_cong_mgmt_v2, "CoreIsDriverWithSanCongMgmtV2Support", Word::attributes, 26, Trace::none},
    {Feature::san_cong_mgmt_profile, "CoreIsDriverWithSanCongMgmtProfileSupport", Word::attributes, 28,
     Trace::attributes},
    {Feature::dport_v2, "CoreIsDriverWithDPortV2Support", Word::attributes, 29, Trace::none},
    {Feature::virtual_lane, "CoreIsDriverWithVirtualLaneSupport", Word::attributes, 30, Trace::none},
    {Feature::io_throttling, "CoreIsDriverWithIOThrottlingSupport", Word::attributes, 31, Trace::none},
    {Feature::bios, "CoreIsBiosAvailableWithAdapter", Word::boot_images, 3, Trace::enter_exit},
    {Feature::efi, "CoreIsEfiAvailableWithAdapter", Word::boot_images, 1, Trace::enter_exit},
});

// Makes a misplaced row a compile error. Bits above 31 are refused because shifting a 32-bit word
// that far is undefined. The loop walks the rows, so add an enumerator and its row together.
constexpr bool every_feature_once() {
    for (std::size_t i = 0; i < kFeatureBits.size(); ++i)
        if (kFeatureBits[i].feature != static_cast<Feature>(i) || kFeatureBits[i].bit > 31) return false;
    return true;
}
static_assert(every_feature_once());

std::uint32_t word_of(const SDMDevice& device, Word word) {
    return word == Word::attributes ? device.DeviceDriverProperty.Attributes : device.DeviceNodeProperty.BIValid;
}

// Answers from the words cached in the device record without calling the driver, so the answer is
// as recent as that record. A null device gives 0.
int has_feature(const SDMDevice* device, Feature feature) {
    const FeatureBit& row = kFeatureBits[static_cast<std::size_t>(feature)];
    if (row.trace == Trace::enter_exit) CoreLogMessage(kDebug, "%s: Enter...", row.name);
    int answer = 0;
    if (device != nullptr) {
        const std::uint32_t word = word_of(*device, row.word);
        if (row.trace == Trace::attributes) CoreLogMessage(kDebug, "%s: Driver Attributes=0x%x", row.name, word);
        // With the word 0x12000000, lockdown (bit 25) shifts it to 9, which is odd and gives 1;
        // version 2 congestion management (bit 26) shifts it to 4 and gives 0.
        answer = (word >> row.bit) & 1u;
    }
    if (row.trace == Trace::enter_exit) CoreLogMessage(kDebug, "%s: bRet=%d", row.name, answer);
    return answer;
}

// ---- NVRAM and driver calls ----

constexpr CoreYdqType kFirstCongestionChip = 25;
// Higher than the congestion limit: chip types 25 and 26 have congestion management but no virtual
// lanes.
constexpr CoreYdqType kFirstVirtualLaneChip = 27;
// SDGetAdapterLockdownState may return this for an adapter that is locked down.
// CoreGetAdapterLockDownState takes it as a valid answer, not as a failure.
constexpr SDStatusCode kLockedDown = 0x20000113;  // "Adapter in Lock Down Mode"

// The test is a lower limit, so chip types with higher numbers count as capable too.
bool congestion_chip(const SDMDevice& device) { return CoreGetYDQType(&device) >= kFirstCongestionChip; }

// Never null, so the result can be passed straight to a %s in the log calls.
const char* error_text(SDStatusCode status) {
    const char* text = SDGetErrorString(status);
    return text != nullptr ? text : "";
}

// Reads the port's current NVRAM into the record's cached image.
SDStatusCode read_current_nvram(SDMDevice& device) {
    // Replaces the image held in the device record, so unsaved changes to it are lost. nvram_value
    // and store_nvram_profile work on this image and need a successful read first.
    return SDGetNVRam(device.DeviceHandle, 0, 1, device.DeviceCurrentNVRAM, SDM_NVRAM_SIZE);
}

// Takes the parameter from the cached image; the value means something only after
// read_current_nvram has succeeded.
std::uint32_t nvram_value(SDMDevice& device, EnumNVRAMVar parameter) {
    return SDGetVariableValue(device.DeviceHandle, device.DeviceCurrentNVRAM, parameter);
}

// Parameters come as 32-bit values but the profile fields hold 8 bits: 0x101 becomes 0x01.
std::uint8_t low_byte(std::uint32_t value) { return static_cast<std::uint8_t>(value & 0xFFu); }

using CommandRecord = morix::CoreBlock<SCMHOSTCONFIG>;

// A zero-filled congestion-management command, or null when out of memory.
CommandRecord new_command(std::uint8_t controls) {
    // The block comes from CoreZMalloc and its holder releases it through CoreFree. Fields that a
    // caller does not set reach the driver as zero.
    CommandRecord record(static_cast<SCMHOSTCONFIG*>(CoreZMalloc(sizeof(SCMHOSTCONFIG))));
    if (record) record->Controls = controls;
    return record;
}

// The profile read from NVRAM before the driver is asked, kept as the fallback answer.
struct NvramProfile {
    std::uint8_t control = 0;
    std::uint8_t policy = 0;
};

// The profile's command part of CoreGetSCMRProfile: asks the driver, and
// falls back to the NVRAM's profile when the driver cannot answer.
std::int32_t query_driver_profile(SDMDevice& device, CoreScmrProfileInfo* info, const NvramProfile& nvram) {
    CommandRecord command = new_command(SD_SCM_GET_PROFILE);
    if (!command) return CORE_NO_MEMORY;
    CoreLogMessage(kDebug, "CoreGetSCMRProfile: KPLM profile command=0x%x", command->Controls);
    const SDStatusCode status = SDSendSCMMgmt(device.DeviceHandle, 0, command.get());
    CoreLogMessage(kDebug, "CoreGetSCMRProfile: SDSendSCMMgmt() returns 0x%x (%s)", status, error_text(status));
    // Becomes CORE_FEATURE_OK only when the driver answered and the values were handed over. The
    // NVRAM fallback fills the record but still returns CORE_FAILURE, so the caller can tell where
    // the values came from.
    std::int32_t result = CORE_FAILURE;
    if (status == SD_ERR_NONE) {
        const SCMRPORTPROFILE& profile = command->Profile;
        CoreLogMessage(kDebug, "CoreGetSCMRProfile: KPLM profile control=%d (0=driver, 1=NVRAM)",
                       profile.SCMRControlFlags);
        CoreLogMessage(kDebug,
                       "CoreGetSCMRProfile: KPLM profile policy=%d (0=Monitor-Only, 1=Conservative, 2=Moderate, "
                       "3=Aggressive)",
                       profile.SCMRProfile);
        if (info != nullptr) {
            info->Control = profile.SCMRControlFlags;
            info->Policy = profile.SCMRProfile;
            result = CORE_FEATURE_OK;
        }
    } else if (info != nullptr) {
        // The driver gave no answer, so the caller receives the settings stored in NVRAM.
        info->Control = nvram.control;
        info->Policy = nvram.policy;
        CoreLogMessage(kDebug, "CoreGetSCMRProfile: KPLM profile control (From NVRAM)=%d", nvram.control);
        CoreLogMessage(kDebug, "CoreGetSCMRProfile: KPLM profile policy (From NVRAM)=%d", nvram.policy);
    }
    command.reset();
    CoreLogMessage(kDebug, "CoreGetSCMRProfile: Return %d", result);
    return result;
}

// Keeps control and policy in the NVRAM image and writes it, activated.
std::int32_t store_nvram_profile(SDMDevice& device, const CoreScmrProfileInfo& info) {
    // Changes the cached image in place, so it must have been read from the port just before. If
    // either change fails, the image in the record may differ from the port until the next read.
    std::uint8_t* image = device.DeviceCurrentNVRAM;
    // A half-changed image is never written.
    if (SDSetVariableValue(device.DeviceHandle, image, NVRAMVarScmrDriverDefault, info.Control) != SD_ERR_NONE ||
        SDSetVariableValue(device.DeviceHandle, image, NVRAMVarScmrProfile, info.Policy) != SD_ERR_NONE)
        return CORE_FAILURE;
    const int written = CoreUpdateNVRam(&device, image, SDM_NVRAM_SIZE, 1);
    // CoreUpdateNVRam has three outcomes that count as stored: 0 and the two named codes. Anything
    // else becomes CORE_FAILURE.
    const bool stored = written == 0 || written == CORE_NVRAM_WRITTEN || written == CORE_NVRAM_ACTIVE;
    return stored ? CORE_FEATURE_OK : CORE_FAILURE;
}

// One line per lockdown capability bit of the MPI firmware.
struct LockdownBit {
    // Position in the LockdownSupport word, counted from 0 at the low end.
    unsigned bit;
    const char* on;
    const char* off;
};
// A support word of 0x5 has bits 0 and 2 set, so it logs config disable on, firmware update
// disable off and MPI disable on.
constexpr std::array kLockdownBits = std::to_array<LockdownBit>({
    {0, "CoreGetAdapterLockDownState: LockdownSupport - Config disable on",
     "CoreGetAdapterLockDownState: LockdownSupport - Config disable off"},
    {1, "CoreGetAdapterLockDownState: LockdownSupport - Fw Update disable on",
     "CoreGetAdapterLockDownState: LockdownSupport - Fw update disabled off"},
    {2, "CoreGetAdapterLockDownState: LockdownSupport - Mpi disable on",
     "CoreGetAdapterLockDownState: LockdownSupport - Mpi disable off"},
});

// ---- The library's version text ----

int decimal(std::string_view text) {
    // from_chars reads digits up to the first other character, so "04" gives 4 and "12b" gives 12.
    // Empty text, text without a leading number and a number too large for int all give 0.
    int value = 0;
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), value);
    return read.ec == std::errc{} ? value : 0;
}

// Pairs with CreateNewHostInformation, so the record is released on every return.
struct HostInformationDeleter {
    void operator()(HostInformation* record) const { DeleteHostInformation(record); }
};

constexpr std::size_t kVersionTextSize = 128;

}  // namespace

namespace morix::feature {

// Takes the first blank-separated word, drops its first character and splits at the first dot: "
// v6.04 x" gives the word "v6.04", the texts "6" and "04", and the numbers 6 and 4.
LibraryVersion parse_library_version(std::string_view text) {
    // Text that is empty or all blanks gives npos, which substr would reject with an exception;
    // clamped to the size it yields an empty word.
    const std::size_t word_start = std::min(text.find_first_not_of(' '), text.size());
    std::string_view word = text.substr(word_start);
    word = word.substr(0, word.find(' '));
    LibraryVersion version;
    // Without a dot the whole word is the major part and the minor text stays empty, so "v7" reads
    // as 7 and 0.
    const std::size_t dot = word.find('.');
    std::string_view major = word.substr(0, dot);
    // The first character is dropped whatever it is, so the text needs its leading letter. The
    // test is there because shortening an empty view is undefined.
    if (!major.empty()) major.remove_prefix(1);
    version.major_text = std::string(major);
    // Keeps everything behind the first dot. For "v6.4.2" the minor text is "4.2", and decimal
    // stops at the second dot with 4.
    if (dot != std::string_view::npos) version.minor_text = std::string(word.substr(dot + 1));
    version.major = decimal(version.major_text);
    version.minor = decimal(version.minor_text);
    return version;
}

// The lowest supported version is 1.3 on VMkernel and 6.4 elsewhere. Parts are compared as
// numbers, so 6.10 passes because 10 is at least 4, while 6.3 fails.
bool online_update_supported(const LibraryVersion& version, bool vmkernel) {
    if (vmkernel) return version.major >= 2 || (version.major == 1 && version.minor >= 3);
    return version.major >= 7 || (version.major == 6 && version.minor >= 4);
}

}  // namespace morix::feature

extern "C" {

int CoreIsDriverWithSanCongMgmtSupport(const SDMDevice* device) { return has_feature(device, Feature::san_cong_mgmt); }
int CoreIsDriverWithLockdownSupport(const SDMDevice* device) { return has_feature(device, Feature::lockdown); }
int CoreIsDriverWithSanCongMgmtV2Support(const SDMDevice* device) {
    return has_feature(device, Feature::san_cong_mgmt_v2);
}
int CoreIsDriverWithSanCongMgmtProfileSupport(const SDMDevice* device) {
    return has_feature(device, Feature::san_cong_mgmt_profile);
}
int CoreIsDriverWithDPortV2Support(const SDMDevice* device) { return has_feature(device, Feature::dport_v2); }
int CoreIsDriverWithVirtualLaneSupport(const SDMDevice* device) { return has_feature(device, Feature::virtual_lane); }
int CoreIsDriverWithIOThrottlingSupport(const SDMDevice* device) { return has_feature(device, Feature::io_throttling); }
int CoreIsBiosAvailableWithAdapter(const SDMDevice* device) { return has_feature(device, Feature::bios); }
int CoreIsEfiAvailableWithAdapter(const SDMDevice* device) { return has_feature(device, Feature::efi); }

// Asks for the port's properties afresh. Success replaces the whole cached property record;
// failure leaves the cache alone and returns 0, so 0 can mean either no flags or no answer.
uint8_t CoreGetSanCongMgmtFabricConnectionMode(SDMDevice* device) {
    std::uint8_t mode = 0;
    if (device != nullptr) {
        DEVICEPORTPROPERTY property;
        std::memset(&property, 0, sizeof property);
        if (SDGetHbaDevicePortProperty(device->DeviceHandle, 0, &property) == SD_ERR_NONE) {
            device->DevicePortProperty = property;
            mode = property.ScmFabricConnectionFlags;
        }
    }
    CoreLogMessage(kDebug, "CoreGetSanCongMgmtFabricConnectionMode: SCM Fabric Connection Mode=0x%x", mode);
    return mode;
}

// Returns 0 for a null device, an unsupported chip or a failed NVRAM read as well as for a
// disabled feature, so 0 alone does not show that it was switched off.
int CoreIsKPLMFeatureEnabled(SDMDevice* device) {
    CoreLogMessage(kDebug, "CoreIsKPLMFeatureEnabled: Enter...");
    if (device == nullptr) return 0;
    if (!congestion_chip(*device)) {
        CoreLogMessage(kDebug, "CoreGetSCMRProfile: Feature not supported with HBA!");
        return 0;
    }
    if (const SDStatusCode status = read_current_nvram(*device); status != SD_ERR_NONE) {
        CoreLogMessage(kDebug, "CoreGetSCMRProfile: SDGetNVRam() return 0x%x (%s)", status, error_text(status));
        return 0;
    }
    // The parameter is a disable switch, so zero means enabled.
    const int enabled = nvram_value(*device, NVRAMVarDisableScm) == 0 ? 1 : 0;
    CoreLogMessage(kDebug, "CoreIsKPLMFeatureEnabled: KPLM Enabled=%d", enabled);
    return enabled;
}

// The tests run from chip to NVRAM to driver, and the first that fails sets the return code. A
// null info is allowed: the steps still run and are logged, but the result is then CORE_FAILURE at
// best.
int32_t CoreGetSCMRProfile(SDMDevice* device, CoreScmrProfileInfo* info) {
    CoreLogMessage(kDebug, "CoreGetSCMRProfile: Enter...");
    if (device == nullptr) return CORE_FAILURE;
    if (!congestion_chip(*device)) {
        CoreLogMessage(kDebug, "CoreGetSCMRProfile: Feature not supported with HBA!");
        return CORE_FEATURE_CHIP_NOT_SUPPORTED;
    }
    // These two answers do not stop the call. They only choose the return code when the driver
    // lacks profile support.
    const int scm = CoreIsDriverWithSanCongMgmtSupport(device);
    const int scmr = CoreIsDriverWithSanCongMgmtV2Support(device);
    CoreLogMessage(kDebug, "CoreGetSCMRProfile:Driver with SCM support=%d", scm);
    CoreLogMessage(kDebug, "CoreGetSCMRProfile: Driver with SCMR support=%d", scmr);

    if (const SDStatusCode status = read_current_nvram(*device); status != SD_ERR_NONE) {
        CoreLogMessage(kDebug, "CoreGetSCMRProfile: SDGetNVRam() return 0x%x (%s)", status, error_text(status));
        return CORE_FAILURE;
    }
    const std::uint8_t disable = low_byte(nvram_value(*device, NVRAMVarDisableScm));
    CoreLogMessage(kDebug, "CoreGetSCMRProfile: Disable SCMR=%d", disable);
    // Filled in before the driver is tested, so the caller has this value even when the call then
    // returns that the driver is not supported.
    if (info != nullptr) info->Disable = disable;

    if (CoreIsDriverWithSanCongMgmtProfileSupport(device) == 0) {
        CoreLogMessage(kDebug, "CoreGetSCMRProfile: Driver not supported!");
        // A driver with either older form of congestion management is reported as too old for
        // profiles; one with neither gives the general failure.
        return scm != 0 || scmr != 0 ? CORE_FEATURE_DRIVER_NOT_SUPPORTED : CORE_FAILURE;
    }

    CoreLogMessage(kDebug, "CoreGetSCMRProfile: Reading current NVRAM settings...");
    NvramProfile nvram;
    // Read before the driver is asked, so that the fallback is ready if the driver call fails.
    nvram.control = low_byte(nvram_value(*device, NVRAMVarScmrDriverDefault));
    nvram.policy = low_byte(nvram_value(*device, NVRAMVarScmrProfile));
    CoreLogMessage(kDebug, "CoreGetSCMRProfile: KPLM profile active=%d (0=driver, 1=NVRAM)", nvram.control);
    CoreLogMessage(kDebug,
                   "CoreGetSCMRProfile: KPLM profile policy=%d (0=Monitor-Only, 1=Conservative, 2=Moderate, "
                   "3=Aggressive)",
                   nvram.policy);
    CoreLogMessage(kDebug, "CoreGetSCMRProfile: NVRAM read complete");
    return query_driver_profile(*device, info, nvram);
}

// Hands the profile to the running driver first and stores it in NVRAM only if the driver took it.
// A refused profile is therefore never written to NVRAM.
int32_t CoreSetSCMRProfile(SDMDevice* device, const CoreScmrProfileInfo* info) {
    CoreLogMessage(kDebug, "CoreSetSCMRProfile: Enter...");
    if (device == nullptr || info == nullptr) return CORE_FAILURE;
    if (!congestion_chip(*device)) {
        CoreLogMessage(kDebug, "CoreSetSCMRProfile: Feature not supported with HBA!");
        return CORE_FEATURE_CHIP_NOT_SUPPORTED;
    }
    // The image is later written back as a whole, so it has to be fresh; an old copy would undo
    // settings changed on the port since it was read.
    if (const SDStatusCode status = read_current_nvram(*device); status != SD_ERR_NONE) {
        CoreLogMessage(kDebug, "CoreSetSCMRProfile: SDGetNVRam() return 0x%x (%s)", status, error_text(status));
        return CORE_FAILURE;
    }
    if (CoreIsDriverWithSanCongMgmtProfileSupport(device) == 0) {
        CoreLogMessage(kDebug, "CoreSetSCMRProfile: Driver not supported!");
        return CORE_FEATURE_DRIVER_NOT_SUPPORTED;
    }
    CoreLogMessage(kDebug, "CoreSetSCMRProfile: KPLM profile control=%d (0=driver, 1=NVRAM)", info->Control);
    CoreLogMessage(kDebug,
                   "CoreSetSCMRProfile: KPLM profile policy=%d (0=Monitor-Only, 1=Conservative, 2=Moderate, "
                   "3=Aggressive)",
                   info->Policy);
    // Allocated before anything is changed, so running out of memory leaves both driver and NVRAM
    // as they were.
    CommandRecord command = new_command(SD_SCM_SET_PROFILE);
    if (!command) return CORE_NO_MEMORY;
    command->Profile.SCMRControlFlags = info->Control;
    command->Profile.SCMRProfile = info->Policy;

    std::int32_t result = CORE_FAILURE;
    if (const SDStatusCode status = SDSendSCMMgmt(device->DeviceHandle, 0, command.get()); status != SD_ERR_NONE) {
        CoreLogMessage(kDebug, "CoreSetSCMRProfile: SDSendSCMMgmt() returns 0x%x (&s)", status);
    } else {
        // The driver already uses the new profile; a failed NVRAM write
        // leaves it so and is reported.
        result = store_nvram_profile(*device, *info);
    }
    command.reset();
    CoreLogMessage(kDebug, "CoreSetSCMRProfile: Return %d", result);
    return result;
}

// Fills the caller's record from the driver and logs what the firmware can lock down.
// CORE_FEATURE_OK means that the state could be read, not that the adapter is unlocked. Separate
// codes tell a driver without lockdown support from firmware without it.
int32_t CoreGetAdapterLockDownState(const SDMDevice* device, SYSTEM_LOCKDOWN_INFO* lockdown) {
    CoreLogMessage(kDebug, "CoreGetAdapterLockDownState: Enter..");
    if (lockdown == nullptr) {
        CoreLogMessage(kDebug, "CoreGetAdapterLockDownState: Invalid parameter");
        return CORE_FAILURE;
    }
    if (device == nullptr) {
        CoreLogMessage(kDebug, "CoreGetAdapterLockDownState: Adapter not found (Invalid handle)!");
        return CORE_FAILURE;
    }
    // Decided from the cached attribute word, so a driver without the feature is not sent the
    // request.
    if (CoreIsDriverWithLockdownSupport(device) == 0) {
        CoreLogMessage(kDebug, "CoreGetAdapterLockDownState: Driver not support lockdown feature!");
        return CORE_FEATURE_DRIVER_NO_LOCKDOWN;
    }
    const SDStatusCode status = SDGetAdapterLockdownState(device->DeviceHandle, 0, lockdown);
    CoreLogMessage(kDebug, "CoreGetAdapterLockDownState: SDGetAdapterLockdownState() return 0x%x (%s)", status,
                   error_text(status));
    std::int32_t result = CORE_FAILURE;
    // The locked-down status counts as an answer. Any other error is taken to mean that the
    // firmware lacks the feature.
    if (status != SD_ERR_NONE && status != kLockedDown) {
        CoreLogMessage(kDebug, "CoreGetAdapterLockDownState: Firmware not support lockdown feature!");
        result = CORE_FEATURE_FW_NO_LOCKDOWN;
    } else {
        CoreLogMessage(kDebug, "CoreGetAdapterLockDownState: Signature=0x%X", brenik::le::load32(lockdown->Signature));
        // The call can succeed while this field is zero, which is read as firmware without
        // lockdown support. The caller's record has been filled by then all the same.
        if (lockdown->YDQFwLockdown == 0) {
            CoreLogMessage(kDebug, "CoreGetAdapterLockDownState: Risc/Mpi Fw not support lockdown feature!");
            return CORE_FEATURE_FW_NO_LOCKDOWN;
        }
        const std::uint32_t support = lockdown->MPIFwLockdown.LockdownSupport;
        CoreLogMessage(kDebug, "CoreGetAdapterLockDownState: LockdownSupport=0x%x", support);
        for (const LockdownBit& line : kLockdownBits)
            CoreLogMessage(kDebug, "%s", ((support >> line.bit) & 1u) != 0 ? line.on : line.off);
        result = CORE_FEATURE_OK;
    }
    CoreLogMessage(kDebug, "CoreGetAdapterLockDownState: returns %d", result);
    return result;
}

// The result is the low byte of the parameter, not reduced to 0 or 1, so test it for non-zero. A
// null device, an older chip, a failed read and an invalid image all give 0.
int CoreIsAdapterVirtualLaneEnabled(SDMDevice* device) {
    CoreLogMessage(kDebug, "CoreIsAdapterVirtualLaneEnabled: Enter...");
    int enabled = 0;
    if (device != nullptr && CoreGetYDQType(device) >= kFirstVirtualLaneChip) {
        if (const SDStatusCode status = read_current_nvram(*device); status != SD_ERR_NONE) {
            CoreLogMessage(kDebug, "CoreIsAdapterVirtualLaneEnabled: SDGetNVRam() returned 0x%x (%s)", status,
                           error_text(status));
        } else if (CoreIsValidNvram(device, device->DeviceCurrentNVRAM, SDM_NVRAM_SIZE) != 0) {
            // Reached only after CoreIsValidNvram has accepted the image, so a damaged image is
            // not read as a setting.
            enabled = low_byte(nvram_value(*device, NVRAMVarEnableVirtualLane));
        }
    }
    CoreLogMessage(kDebug, "CoreIsAdapterVirtualLaneEnabled: bIsVirtualLaneEnabled=%d", enabled);
    return enabled;
}

// Decides from two facts, the version text of the SDM library and the host's operating system,
// because the lowest supported version differs on VMkernel. Returns 0 when either the host record
// or the version text cannot be had.
int CoreIsOnlineFlashUpdateSupportedSDMAPI(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        const std::unique_ptr<HostInformation, HostInformationDeleter> host(CreateNewHostInformation());
        if (!host) return 0;
        // Provides the OSType text used below to choose the version limit.
        OSSGetHostInformation(host.get());

        // Starts zeroed, so an empty first character afterwards shows that no version text was
        // delivered.
        std::array<char, kVersionTextSize> text{};
        // One byte less than the array is offered, so the last byte stays zero and ends the text.
        const SD_UINT32 returned = SDGetVersion(text.data(), kVersionTextSize - 1);
        // Success is judged by the text alone; the returned value is only logged.
        if (text[0] == '\0') {
            CoreLogMessage(kDebug, "CoreIsOnlineFlashUpdateSupportedSDMAPI: SDGetVersion failed status = %lx\n",
                           static_cast<unsigned long>(returned));
            return 0;
        }
        const morix::feature::LibraryVersion version = morix::feature::parse_library_version(text.data());
        CoreLogMessage(kDebug, "CoreIsOnlineFlashUpdateSupportedSDMAPI: after remove letter v :versionMajor %s\n",
                       version.major_text.c_str());
        CoreLogMessage(kDebug, "CoreIsOnlineFlashUpdateSupportedSDMAPI: versionMinor %s\n", version.minor_text.c_str());
        CoreLogMessage(kDebug, "CoreIsOnlineFlashUpdateSupportedSDMAPI: versionMajor = %d , versionMinor = %d\n",
                       version.major, version.minor);

        // The length is limited to the field's size, so the text need not be terminated within it.
        const std::string_view os_type(host->OSType, strnlen(host->OSType, sizeof host->OSType));
        // A match anywhere in the text is enough, so a prefix or suffix around the name does no
        // harm.
        const bool vmkernel = os_type.find("VMkernel") != std::string_view::npos;
        const bool supported = morix::feature::online_update_supported(version, vmkernel);
        if (supported) {
            CoreLogMessage(kDebug, "SecuredFlashUpdateEndProcess: SDOnlineActivateFlashUpdate SDMAPI supported!\n");
        } else {
            CoreLogMessage(
                kDebug,
                "SecuredFlashUpdateEndProcess: SDOnlineActivateFlashUpdate SDMAPI not supported! versionMajor "
                "= %d versionMinor = %d  versionBuild = %d \n",
                version.major, version.minor, 0);
        }
        return supported ? 1 : 0;
    });
}

}  // extern "C"
