// What LUN discovery and the target refresh share beyond the C API: the
// REPORT LUNS buffer and its attempts, the capacity attempts with their
// switch to READ CAPACITY(16), the capacity-not-read values and the NVMe
// marks of a LUN.
#pragma once

#include "coreutil_internal.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"

#include <array>
#include <cstdint>
#include <span>

#include "target_commands.h"

namespace morix::inventory {

inline constexpr std::size_t kLunEntrySize = 8;
// The LUN limit a driver reporting none stands for in discovery.
inline constexpr std::uint32_t kLunLimitWhenUnset = 4095;
inline constexpr std::uint8_t kUnitAttention = 6;

// Target record bits.
inline constexpr std::uint32_t kTargetReady = 0x1;  // TargetFlags: answered ready
inline constexpr std::uint32_t kTargetNvme = SDM_TARGET_FLAG_NVME;
inline constexpr std::uint32_t kAskIdentification = 1u << 30;  // TargetAbilityFlags: page 0x83 may be asked
inline constexpr std::uint8_t kDiscTypeFcp = 1;                // DiscTargetProperty.TargetType
inline constexpr std::uint8_t kDiscTypeNvme = 2;
inline constexpr std::uint8_t kPortTypeFcp = 0;  // DiscTargetProperty.PortType
inline constexpr std::uint8_t kPortTypeNvme = 1;
inline constexpr std::uint8_t kLunIsNvme = 0x1;  // LunFlags

inline bool is_check_condition(SDStatusCode status) { return status == SD_ERR_SCSI_CHECK_CONDITION; }
inline bool is_unit_attention(SDStatusCode status, const SenseBuffer& sense) {
    return is_check_condition(status) && sense_of(sense).key == kUnitAttention;
}

// The debug line of the sense values after a check condition.
void log_sense_values(const SenseBuffer& sense);

// A zero-filled REPORT LUNS buffer: a header and `limit` entries. Empty when
// memory is short.
struct ReportLunsBuffer {
    CoreBlock<std::uint8_t> block;
    std::size_t size = 0;

    explicit ReportLunsBuffer(std::uint32_t limit);
    bool allocated() const { return block != nullptr; }
    std::span<std::uint8_t> bytes() const { return {block.get(), size}; }
};

// REPORT LUNS to `lun` of the target, at most three attempts: a busy target
// or a unit attention is retried after a pause. The status of the last one.
SDStatusCode report_luns(const SDMDevice& device, const SDMTarget& target, std::uint16_t lun,
                         std::span<std::uint8_t> buffer);

// The capacity of a LUN, with the switch to READ CAPACITY(16) that stays on
// for the later LUNs of one pass over a target once a READ CAPACITY(10) has
// answered a last block of 0xFFFFFFFF.
class CapacityReader {
public:
    // At most three attempts: a unit attention is retried after a pause; the
    // switch to the large command resends without counting an attempt.
    SDStatusCode read(const SDMDevice& device, const SDMTarget& target, std::uint16_t lun);
    // The last answer's data into the LUN: from the command in use.
    void store(SDMLun& lun) const;
    bool large() const { return large_; }

private:
    SDStatusCode send(const SDMDevice& device, const SDMTarget& target, std::uint16_t lun);
    bool needs_large() const;

    bool large_ = false;
    std::array<std::uint8_t, 8> short_data_{};
    std::array<std::uint8_t, 32> large_data_{};
    SenseBuffer sense_{};
};

// LunLastBlock and LunBlockLength of a capacity that was not read.
void set_capacity_not_read(SDMLun& lun);

// A target whose LUNs are NVMe namespaces: flag 0x800 or target type 2.
bool has_nvme_luns(const SDMTarget& target);
// LunFlags bit 0 and the controller's firmware revision.
void mark_nvme_lun(SDMLun& lun, const SDMTarget& target);

}  // namespace morix::inventory
