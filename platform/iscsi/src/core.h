// The iSCSI core stand-in's own state: the HBA records it built, by slot,
// with the firmware initialisation block, target table and target records
// each one owns, and the lookups its operations share.
#pragma once

#include "standin.h"

#include "iscsi/vexacore.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace iscsi_standin::core {

// Offsets of the HBA record.
namespace hba {
constexpr std::size_t kSize = 5984, kInstance = 4, kDevice = 16, kIfw = 24, kSerial = 60, kSerialWidth = 48,
                      kMac = 108, kBootcodeInfo = 5648, kBootcodeData = 5656, kTargetTable = 5880, kChipId = 5980;
}
// Offsets of the boot-code data.
namespace boot {
constexpr std::size_t kSize = 192, kFlags = 0, kPriId = 2, kPriLun = 8, kSecId = 16, kSecLun = 24, kState = 114,
                      kVendor = 152, kClient = 168, kVendorLength = 184, kClientLength = 188;
constexpr std::uint16_t kEnabled = 0x8, kRootPath = 0x20, kVendorId = 0x40;
}  // namespace boot
constexpr std::size_t kIfwSize = VEXA_IFW_SIZE;

// One HBA the core built, and the memory behind its record's pointers.
struct Hba {
    std::uint32_t slot = 0;
    bksim::IscsiFunction function;
    std::vector<std::uint8_t> record = std::vector<std::uint8_t>(hba::kSize, 0);
    std::vector<std::uint8_t> ifw = std::vector<std::uint8_t>(kIfwSize, 0);
    std::vector<std::uint8_t> target_table;
    std::vector<std::vector<std::uint8_t>> targets;  // one record per described target
    std::vector<std::vector<std::uint8_t>> luns;     // per table entry, once loaded
    VEXA_HBA* as_record() { return reinterpret_cast<VEXA_HBA*>(record.data()); }
    std::uint8_t* bootcode_data() { return record.data() + hba::kBootcodeData; }
};

// The HBA in this slot (an instance number is its slot), or null.
Hba* hba_at(std::uint32_t slot);
// The HBA this record, boot-code data or firmware initialisation block
// (from its ninth byte) belongs to, or null.
Hba* hba_of(const VEXA_HBA* record);
Hba* hba_of_bootcode(const VEXA_BOOTCODE_DATA* data);
Hba* hba_of_operand(const std::uint8_t* ifw_operand);

// The port's firmware initialisation block as the port keeps it: saved, or
// built from the description's parameters.
std::vector<std::uint8_t> port_ifw(const bksim::IscsiFunction& f);
// The value of a parameter in a block (for the boot code's DHCP test).
std::uint32_t ifw_value(std::span<const std::uint8_t> ifw, std::string_view keyword);

}  // namespace iscsi_standin::core
