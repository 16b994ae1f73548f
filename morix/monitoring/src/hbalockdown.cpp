// Whether a lock-down of the adapter's management processor is in force:
// the query that also requires running management-processor firmware and
// the firmware's support of the kind asked, and the single-kind queries of
// the command line, which answer from the flags alone and log every bit.
#include "morix/hbalockdown.h"

#include "hbatemperature_internal.h"

#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/logmessage.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace {

// Reports whether a kind of lock-down is on, as 1 or 0 through an out pointer, while the return
// value tells whether the state could be determined. The kinds differ only by their row in kKinds,
// which the shared code looks up by kind number. GetAdapterLockdownMode checks the chip and the
// management firmware, reads the state, and then honours the kind's support bit. The single-kind
// queries check the device and chip, read the same state and skip the support bit, so the two
// routes can answer differently for one adapter. Both take the final decision in
// lockdown_flags_answer.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// Used as a lower bound: chip types below 25 are turned away before the state is read.
constexpr CoreYdqType kFirstLockdownChip = 25;
constexpr uint8_t kNotRunning = 0xFF;

// The flag bits an answer is made of.
constexpr uint32_t kGlobalBit = 0x1u;
// Bit 3, the position of "Driver" in kUpdateLockBits. kMpiDisableBits has no name at that
// position, which fits its kind not counting this bit.
constexpr uint32_t kDriverBit = 0x8u;
// The flags word: lock bits in the low byte, valid flags in the high one.
constexpr unsigned kValidShift = 24;
// A flags word of 0x0F000009 splits into valid flags 0x0F and value flags 0x09, that is Global and
// Driver. The valid flags are logged but do not affect the answer.
constexpr uint32_t kValueByte = 0xFFu;
constexpr int kLoggedBits = 8;

// A name's position is its bit number, so the order must not change.
constexpr std::array<std::string_view, 7> kUpdateLockBits = {"Global", "BIOS", "UEFI", "Driver", "ROM", "MPI", "Fw"};
constexpr std::array<std::string_view, 3> kMpiDisableBits = {"Global", "Smbus", "PcieVdm"};

// One kind of lock-down: its support bit, its flags word, whether the
// driver bit answers too when the global one is clear, and how the
// single-kind query names it and its bits.
struct LockdownKind {
    uint32_t support_bit;
    const char* name;
    // Pointer to member: it selects which flags word of a state belongs to this kind, so one
    // routine serves them all.
    uint32_t SYSTEM_MPI_LOCKDOWN_INFO::*flags;
    bool driver_bit_counts;
    const char* single_query;
    const char* mode;
    std::span<const std::string_view> bit_names;
};

// A row's index is the kind number callers pass and the LOCKDOWN_KIND constants select, so rows
// cannot be reordered on their own.
constexpr std::array<LockdownKind, 3> kKinds = {{
    {0x1u, "Config", &SYSTEM_MPI_LOCKDOWN_INFO::ConfigDisableFlags, true, "GetAdapterConfigLockdownMode",
     "Config lockdown mode", kUpdateLockBits},
    {0x2u, "Fw update", &SYSTEM_MPI_LOCKDOWN_INFO::FwUpdateDisableFlags, true, "GetAdapterFwLockdownMode",
     "Fw update lockdown mode", kUpdateLockBits},
    {0x4u, "Mpi disable", &SYSTEM_MPI_LOCKDOWN_INFO::MpiDisableFlags, false, "GetAdapterMpiDisableMode",
     "Mpi disable mode", kMpiDisableBits},
}};

// Null for a kind of 3 or more; callers must test it before use.
const LockdownKind* kind_of(uint8_t kind) { return kind < kKinds.size() ? &kKinds[kind] : nullptr; }

// The model text, never past its field.
int model_length(const SDMDevice& device) {
    // Bounded by the field because the text may fill it without a terminator; the log lines print
    // it with %.*s and this length for the same reason.
    const auto& model = device.DeviceNodeProperty.Model;
    return static_cast<int>(strnlen(model, sizeof model));
}

uint32_t finish(const char* query, uint32_t status) {
    TUVOLogMessage(kDebug, "%s: return %u", query, status);
    return status;
}

// Keeps firmware and driver without lock-down support apart, so the caller can tell which side
// lacks it.
uint32_t status_of_failed_read(int32_t read) {
    if (read == CORE_FEATURE_FW_NO_LOCKDOWN) {
        TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Risc/Mpi fw not support lockdown feature!");
        return LOCKDOWN_FW_UNSUPPORTED;
    }
    if (read == CORE_FEATURE_DRIVER_NO_LOCKDOWN) {
        TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Driver not support lockdown feature!");
        return LOCKDOWN_DRIVER_UNSUPPORTED;
    }
    // The state reader fails otherwise only for a missing device or
    // record, which the query never hands it: the state is unreadable.
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Unable to read lockdown state (%d)", read);
    return LOCKDOWN_NO_MPI_FW;
}

// All three bytes must be 0xFF; a version of 255.255.1 still counts as running.
bool mpi_firmware_stopped(const DEVICENODEPROPERTY& node) {
    return node.MpiFwVersion[0] == kNotRunning && node.MpiFwVersion[1] == kNotRunning &&
           node.MpiFwVersion[2] == kNotRunning;
}

// Every bit of the kind's flags word, for the single-kind queries' log.
void log_flags(const LockdownKind& kind, uint32_t flags) {
    const char* query = kind.single_query;
    TUVOLogMessage(kDebug, "%s: %s flags=0x%08x", query, kind.name, flags);
    TUVOLogMessage(kDebug, "%s: Valid flags=0x%02x", query, flags >> kValidShift);
    TUVOLogMessage(kDebug, "%s: Value flags=0x%02x", query, flags & kValueByte);
    for (int bit = 0; bit < kLoggedBits; ++bit)
        TUVOLogMessage(kDebug, "%s: Bit %d=%d", query, bit, static_cast<int>((flags >> bit) & 1u));
    // Goes by the kind's own name list, so Mpi disable logs three named bits where the update
    // kinds log seven.
    for (std::size_t bit = 0; bit < kind.bit_names.size(); ++bit) {
        const std::string_view name = kind.bit_names[bit];
        TUVOLogMessage(kDebug, "%s: %s (%.*s) is %s", query, kind.mode, static_cast<int>(name.size()), name.data(),
                       ((flags >> bit) & 1u) != 0 ? "Enable" : "Disable");
    }
}

// The single-kind query: the answer from the flags alone.
uint32_t single_kind_query(uint8_t kind_number, const SDMDevice* device, uint8_t* answer) {
    // Indexed without a check, so the kind number must be below 3; the callers pass the fixed
    // LOCKDOWN_KIND constants.
    const LockdownKind& kind = kKinds[kind_number];
    const char* query = kind.single_query;
    TUVOLogMessage(kDebug, "%s: Enter...", query);
    if (device == nullptr) {
        TUVOLogMessage(kDebug, "%s: Invalid adapter handle", query);
        return finish(query, LOCKDOWN_NO_DEVICE);
    }
    uint8_t unused = 0;
    // Lets a caller pass null for the answer when only the status matters. The answer is cleared
    // before the chip check, so later failures leave 0, while a null device leaves it untouched.
    uint8_t& result = answer != nullptr ? *answer : unused;
    result = 0;
    if (CoreGetYDQType(device) < kFirstLockdownChip) {
        TUVOLogMessage(kDebug, "%s: Option not supported with HBA %d (%.*s)", query,
                       static_cast<int>(device->DeviceNumber), model_length(*device), device->DeviceNodeProperty.Model);
        return finish(query, LOCKDOWN_CHIP_NOT_SUPPORTED);
    }
    SYSTEM_LOCKDOWN_INFO state{};
    // Every failed read gives the same status here, whereas GetAdapterLockdownMode separates the
    // reasons through status_of_failed_read.
    if (CoreGetAdapterLockDownState(device, &state) != CORE_FEATURE_OK) {
        TUVOLogMessage(kDebug, "%s: Unable to retrieve firmware lockdown state of HBA instance %lu (%.*s)!", query,
                       static_cast<unsigned long>(device->DeviceNumber), model_length(*device),
                       device->DeviceNodeProperty.Model);
        return finish(query, LOCKDOWN_NO_MPI_FW);
    }
    log_flags(kind, state.MPIFwLockdown.*kind.flags);
    result = morix::monitoring::lockdown_flags_answer(kind_number, state.MPIFwLockdown);
    TUVOLogMessage(kDebug, "%s: %s is %s", query, kind.mode, result != 0 ? "Enable" : "Disable");
    return finish(query, LOCKDOWN_OK);
}

}  // namespace

namespace morix::monitoring {

// The global bit decides for every kind, the driver bit only where the row says so. Flags of 0x8
// give 1 for Config and 0 for Mpi disable; 0x2 alone gives 0 for both. An unknown kind gives 0.
uint8_t lockdown_flags_answer(uint8_t kind, const SYSTEM_MPI_LOCKDOWN_INFO& state) {
    const LockdownKind* asked = kind_of(kind);
    if (asked == nullptr) return 0;
    const uint32_t flags = state.*asked->flags;
    if ((flags & kGlobalBit) != 0) return 1;
    return asked->driver_bit_counts && (flags & kDriverBit) != 0 ? 1 : 0;
}

// Without the support bit the flags are ignored. With LockdownSupport 0x5 and global bits set
// throughout, kinds 0 and 2 answer 1 and kind 1 answers 0.
uint8_t lockdown_answer(uint8_t kind, const SYSTEM_MPI_LOCKDOWN_INFO& state) {
    const LockdownKind* asked = kind_of(kind);
    if (asked == nullptr || (state.LockdownSupport & asked->support_bit) == 0) return 0;
    return lockdown_flags_answer(kind, state);
}

}  // namespace morix::monitoring

extern "C" {

// Returns before the answer is cleared leave the caller's byte as it was, so the status must be
// checked first. An unknown kind is not an error: it ends in LOCKDOWN_OK with answer 0.
uint32_t GetAdapterLockdownMode(const SDMDevice* device, uint8_t kind, uint8_t* answer) {
    constexpr char kQuery[] = "GetAdapterLockdownMode";
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Enter...");
    if (device == nullptr) {
        TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Invalid adapter handle");
        return finish(kQuery, LOCKDOWN_NO_DEVICE);
    }
    if (CoreGetYDQType(device) < kFirstLockdownChip) {
        TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Feature not supported with HBA %d (%.*s)",
                       static_cast<int>(device->DeviceNumber), model_length(*device), device->DeviceNodeProperty.Model);
        return finish(kQuery, LOCKDOWN_CHIP_NOT_SUPPORTED);
    }
    const DEVICENODEPROPERTY& node = device->DeviceNodeProperty;
    // The flash version fields are logged only past this test, which checks the bit that marks
    // them as present.
    if ((node.BIValid & SD_BIVALID_FLASH_MPI) == 0) {
        TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Adapter doesn't have MPI Fw");
        return finish(kQuery, LOCKDOWN_NO_MPI_FW);
    }
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Flash MPI Fw version %d.%d.%d", node.BIMpiFwVersion[0],
                   node.BIMpiFwVersion[1], node.BIMpiFwVersion[2]);
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Running MPI Fw version %d.%d.%d", node.MpiFwVersion[0],
                   node.MpiFwVersion[1], node.MpiFwVersion[2]);
    // Looks at the running version, not the flash one: firmware can be present in flash without
    // running.
    if (mpi_firmware_stopped(node)) {
        TUVOLogMessage(kDebug, "GetAdapterLockdownMode: MPI Fw is not running");
        return finish(kQuery, LOCKDOWN_MPI_NOT_RUNNING);
    }

    uint8_t unused = 0;
    uint8_t& result = answer != nullptr ? *answer : unused;
    result = 0;
    SYSTEM_LOCKDOWN_INFO state{};
    // The answer is already 0 here, so a failed read leaves no stale value behind.
    if (const int32_t read = CoreGetAdapterLockDownState(device, &state); read != CORE_FEATURE_OK)
        return finish(kQuery, status_of_failed_read(read));

    const SYSTEM_MPI_LOCKDOWN_INFO& mpi = state.MPIFwLockdown;
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: LockdownSupport=0x%x", mpi.LockdownSupport);
    if (const LockdownKind* asked = kind_of(kind)) {
        if ((mpi.LockdownSupport & asked->support_bit) != 0)
            TUVOLogMessage(kDebug, "GetAdapterLockdownMode: %s lockdown flags=0x%x", asked->name, mpi.*asked->flags);
        else
            TUVOLogMessage(kDebug, "GetAdapterLockdownMode: %s lockdown is disabled", asked->name);
    }
    result = morix::monitoring::lockdown_answer(kind, mpi);
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: kind=%u answer=%u", kind, result);
    return finish(kQuery, LOCKDOWN_OK);
}

// Like the two queries after it, this does not test for running management firmware; only a failed
// state read stops it once the chip is accepted.
uint32_t GetAdapterConfigLockdownMode(const SDMDevice* device, uint8_t* answer) {
    return single_kind_query(LOCKDOWN_KIND_CONFIG, device, answer);
}

uint32_t GetAdapterFwLockdownMode(const SDMDevice* device, uint8_t* answer) {
    return single_kind_query(LOCKDOWN_KIND_FW_UPDATE, device, answer);
}

uint32_t GetAdapterMpiDisableMode(const SDMDevice* device, uint8_t* answer) {
    return single_kind_query(LOCKDOWN_KIND_MPI_DISABLE, device, answer);
}

}  // extern "C"
