// What target discovery, LUN discovery and the target refresh share: the
// port-name destination of their SCSI commands, fixed-format sense data, the
// standard INQUIRY, the NVMe controller query and the persisted beacon state.
#pragma once

#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"

#include <array>
#include <cstdint>
#include <span>

namespace morix::inventory {

inline constexpr std::size_t kSenseSize = 80;
inline constexpr std::size_t kStandardInquirySize = 36;
using SenseBuffer = std::array<std::uint8_t, kSenseSize>;
using InquiryData = std::array<std::uint8_t, kStandardInquirySize>;

// Fixed-format sense: the key is byte 2 taken whole (flag bits included), the
// additional sense code byte 12 and its qualifier byte 13.
struct Sense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};
Sense sense_of(const SenseBuffer& buffer);

// The target's port name with `lun`.
DESTINATIONADDRESS port_name_destination(const SDMTarget& target, std::uint16_t lun);

// Standard INQUIRY (36 bytes, 80-byte sense) to `lun` of the target; data and
// sense are zero-filled first.
SDStatusCode standard_inquiry(const SDMDevice& device, const SDMTarget& target, std::uint16_t lun, InquiryData& data,
                              SenseBuffer& sense);
// The 36 INQUIRY bytes into the header, vendor, product and revision fields
// of a target or LUN (laid out one after another in both records).
void store_inquiry(SDMTarget& target, const InquiryData& data);
void store_inquiry(SDMLun& lun, const InquiryData& data);

// Peripheral qualifier 0 (a unit connected at this LUN) and the device type
// (bits 4-0) of INQUIRY byte 0. The qualifier is the three bits 7-5: a LUN
// answering 0x20 (qualifier 1, not connected) is not a direct-access disk.
inline bool qualifier_zero(std::uint8_t byte0) { return (byte0 & 0xE0) == 0; }
inline std::uint32_t device_type(std::uint8_t byte0) { return byte0 & 0x1F; }

// "N/A" in the target's vendor, product and revision texts.
void set_not_available_texts(SDMTarget& target);

// The NVMe controller data of the target at LUN 0 into a zero-filled record.
SDStatusCode query_nvme_target(const SDMDevice& device, const SDMTarget& target, NVMETGTINFO& info);

// TargetBeaconState from the preference key of the port's number and the
// target's port name (0 when the key is absent); false when it cannot be read.
bool read_target_beacon(const SDMDevice& device, SDMTarget& target);

// The pause between SCSI attempts, on the OS layer's clock.
void pause_one_second();

}  // namespace morix::inventory
