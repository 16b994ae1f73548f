// The FC library's legacy failover entries and its legacy adapter records
// (`api_priv_data`), behind one table in the shapes the failover code calls
// them. By default the table is bound to libbksdm's; a test installs its own
// (records, handle lookups, a scripted driver) with ScopedTable.
#pragma once

#include "bksdm/sd_api.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace morix::legacy {

inline constexpr std::size_t kRecordCount = BKAPI_MAX_LEGACY_ADAPTERS;

// The ioctl header the library builds for the driver: the failover code
// reads only the driver's two status words.
inline constexpr std::size_t kIoctlHeaderSize = 116;
inline constexpr std::size_t kIoctlStatusOffset = 16;
inline constexpr std::size_t kIoctlDetailOffset = 20;

// Size of the driver data `driver_specifics` fills (version bytes first).
inline constexpr std::size_t kDriverSpecificsSize = 64;

// Bits of a record's `features`.
inline constexpr std::uint32_t kNewRequestFormat = 0x2;      // any record
inline constexpr std::uint32_t kNewStoreSupported = 0x8;     // any record
inline constexpr std::uint32_t kFailoverUnavailable = 0x20;  // record 0
inline constexpr std::uint32_t kLargeLunMasks = 0x40;        // record 0
inline constexpr std::uint32_t kLunsNotPreferred = 0x100;    // record 0

// Bit of a record's `drvr_attr`: the driver does LUN-level failover.
inline constexpr std::uint32_t kLunLevelFailover = 0x1;

using BuildHeader = std::function<std::uint32_t(
    std::uint16_t subcode, std::uint16_t instance, void* request, std::uint32_t request_length, void* answer,
    std::uint32_t answer_length, std::uint16_t record_index, std::span<std::uint8_t, kIoctlHeaderSize> header)>;

// Every entry answers 0 for success, like the library's.
struct Table {
    std::span<bkapi_priv_db_t, kRecordCount> records;
    // Record index of an SD handle; the index is written only when the
    // library knows it (callers preset 0).
    std::function<std::uint32_t(int handle, std::uint16_t& index)> check_handle;
    std::function<std::uint32_t(int handle, std::uint16_t& index)> api_inst_by_handle;
    BuildHeader init_ext_ioctl_n;  // new driver request format
    BuildHeader init_ext_ioctl_o;  // old driver request format
    // Issues a built header; on success the driver has filled its status words.
    std::function<std::uint32_t(int descriptor, std::uint32_t command, std::span<std::uint8_t, kIoctlHeaderSize> header,
                                std::uint16_t instance)>
        sdm_ioctl;
    std::function<std::uint32_t(int descriptor, std::uint16_t record_index,
                                std::span<std::uint8_t, kDriverSpecificsSize> data, std::uint32_t& detail)>
        driver_specifics;
};

// The table in use: libbksdm's unless a test installed another.
const Table& table();

// Installs a table for the life of the object (tests only), then restores
// the one before it.
class ScopedTable {
public:
    explicit ScopedTable(Table replacement);
    ~ScopedTable();
    ScopedTable(const ScopedTable&) = delete;
    ScopedTable& operator=(const ScopedTable&) = delete;

private:
    Table previous_;
};

// Record `index` of the table; outside 0-31 a zero record whose writes are
// dropped (instances and driver instances reach far beyond the 32 records).
bkapi_priv_db_t& record(std::size_t index);

// Record index of an open SD handle through `check_handle` (starting at 0),
// or nothing when the library does not know the handle.
std::optional<std::uint16_t> find_record(int handle);

// Record index through the library's handle-to-instance lookup, or nothing.
std::optional<std::uint16_t> api_instance(int handle);

}  // namespace morix::legacy
