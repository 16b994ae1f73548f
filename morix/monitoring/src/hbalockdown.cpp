// Whether a lock-down of the adapter's management processor is in force:
// the adapter must carry running management-processor firmware, and the
// firmware must report support of the kind asked.
#include "morix/hbalockdown.h"

#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/logmessage.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

constexpr CoreYdqType kFirstLockdownChip = 25;
constexpr uint8_t kNotRunning = 0xFF;

// The flag bits an answer is made of.
constexpr uint32_t kGlobalBit = 0x1u;
constexpr uint32_t kDriverBit = 0x8u;

struct LockdownKind {
    uint32_t support_bit;
    const char* name;
    uint32_t SYSTEM_MPI_LOCKDOWN_INFO::*flags;
    bool driver_bit_counts;  // the driver bit answers too when global is clear
};

constexpr LockdownKind kKinds[] = {
    {0x1u, "Config", &SYSTEM_MPI_LOCKDOWN_INFO::ConfigDisableFlags, true},
    {0x2u, "Fw update", &SYSTEM_MPI_LOCKDOWN_INFO::FwUpdateDisableFlags, true},
    {0x4u, "Mpi disable", &SYSTEM_MPI_LOCKDOWN_INFO::MpiDisableFlags, false},
};

// The model text, never past its field.
int model_length(const SDMDevice& device) {
    const auto& model = device.DeviceNodeProperty.Model;
    return static_cast<int>(strnlen(model, sizeof model));
}

uint32_t finish(uint32_t status) {
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: return %u", status);
    return status;
}

uint32_t status_of_failed_read(int32_t read) {
    if (read == CORE_FEATURE_FW_NO_LOCKDOWN) {
        TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Risc/Mpi fw not support lockdown feature!");
        return LOCKDOWN_FW_UNSUPPORTED;
    }
    if (read == CORE_FEATURE_DRIVER_NO_LOCKDOWN) {
        TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Driver not support lockdown feature!");
        return LOCKDOWN_DRIVER_UNSUPPORTED;
    }
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Unable to read lockdown state (%d)", read);
    return LOCKDOWN_NO_MPI_FW;
}

uint8_t answer_of(const LockdownKind& kind, const SYSTEM_MPI_LOCKDOWN_INFO& state) {
    const uint32_t flags = state.*kind.flags;
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: %s lockdown flags=0x%x", kind.name, flags);
    if ((flags & kGlobalBit) != 0) return 1;
    return kind.driver_bit_counts && (flags & kDriverBit) != 0 ? 1 : 0;
}

}  // namespace

extern "C" {

uint32_t GetAdapterLockdownMode(const SDMDevice* device, uint8_t kind, uint8_t* answer) {
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Enter...");
    if (device == nullptr) {
        TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Invalid adapter handle");
        return finish(LOCKDOWN_NO_DEVICE);
    }
    if (CoreGetYDQType(device) < kFirstLockdownChip) {
        TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Feature not supported with HBA %d (%.*s)",
                       static_cast<int>(device->DeviceNumber), model_length(*device), device->DeviceNodeProperty.Model);
        return finish(LOCKDOWN_CHIP_NOT_SUPPORTED);
    }
    const DEVICENODEPROPERTY& node = device->DeviceNodeProperty;
    if ((node.BIValid & SD_BIVALID_FLASH_MPI) == 0) {
        TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Adapter doesn't have MPI Fw");
        return finish(LOCKDOWN_NO_MPI_FW);
    }
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Flash MPI Fw version %d.%d.%d", node.BIMpiFwVersion[0],
                   node.BIMpiFwVersion[1], node.BIMpiFwVersion[2]);
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: Running MPI Fw version %d.%d.%d", node.MpiFwVersion[0],
                   node.MpiFwVersion[1], node.MpiFwVersion[2]);
    if (node.MpiFwVersion[0] == kNotRunning && node.MpiFwVersion[1] == kNotRunning &&
        node.MpiFwVersion[2] == kNotRunning) {
        TUVOLogMessage(kDebug, "GetAdapterLockdownMode: MPI Fw is not running");
        return finish(LOCKDOWN_MPI_NOT_RUNNING);
    }

    uint8_t unused = 0;
    uint8_t& result = answer != nullptr ? *answer : unused;
    result = 0;
    SYSTEM_LOCKDOWN_INFO state{};
    if (const int32_t read = CoreGetAdapterLockDownState(device, &state); read != CORE_FEATURE_OK)
        return finish(status_of_failed_read(read));

    const SYSTEM_MPI_LOCKDOWN_INFO& mpi = state.MPIFwLockdown;
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: LockdownSupport=0x%x", mpi.LockdownSupport);
    if (kind < std::size(kKinds)) {
        const LockdownKind& asked = kKinds[kind];
        if ((mpi.LockdownSupport & asked.support_bit) != 0)
            result = answer_of(asked, mpi);
        else
            TUVOLogMessage(kDebug, "GetAdapterLockdownMode: %s lockdown is disabled", asked.name);
    }
    TUVOLogMessage(kDebug, "GetAdapterLockdownMode: kind=%u answer=%u", kind, result);
    return finish(LOCKDOWN_OK);
}

}  // extern "C"
