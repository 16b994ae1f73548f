// The legacy failover entries bound to libbksdm's, and the record accessors.
#include "legacy_layer.h"

#include <cstring>
#include <utility>

namespace morix::legacy {
namespace {

constexpr std::uint32_t kNotFound = 1;

// libbksdm's handle check answers a record pointer: null means "found" with
// the caller's preset index, a pointer into the records its index, anything
// else "not found".
std::uint32_t library_check_handle(int handle, std::uint16_t& index) {
    // A null answer leaves the index alone, which is why callers must preset it.
    const void* found = ::check_handle(static_cast<SD_UINT32>(handle));
    if (found == nullptr) return 0;
    // Compare as integers: the pointer may lie anywhere.
    const std::uintptr_t offset =
        reinterpret_cast<std::uintptr_t>(found) - reinterpret_cast<std::uintptr_t>(&api_priv_data[0]);
    // The subtraction is unsigned, so a pointer below the array wraps to a huge offset and one
    // comparison rejects both sides. The remainder test rejects pointers into the middle of a
    // record.
    if (offset >= sizeof api_priv_data || offset % sizeof(bkapi_priv_db_t) != 0) return kNotFound;
    // An offset of twice the record size gives index 2.
    index = static_cast<std::uint16_t>(offset / sizeof(bkapi_priv_db_t));
    return 0;
}

std::uint32_t library_api_inst(int handle, std::uint16_t& index) {
    // The library writes to a local, so the caller's index changes only on success.
    SD_UINT16 found = index;
    const std::uint32_t status = ::bkapi_get_api_inst_by_handle(handle, &found);
    if (status == 0) index = found;
    return status;
}

// Both request formats share one signature, so one wrapper serves either builder. The record index
// is turned into a pointer at call time, through the table then in use.
BuildHeader library_header_builder(decltype(&::bkapi_init_ext_ioctl_n) build) {
    return [build](std::uint16_t subcode, std::uint16_t instance, void* request, std::uint32_t request_length,
                   void* answer, std::uint32_t answer_length, std::uint16_t record_index,
                   std::span<std::uint8_t, kIoctlHeaderSize> header) {
        return build(subcode, instance, request, request_length, answer, answer_length, &record(record_index),
                     header.data());
    };
}

std::uint32_t library_sdm_ioctl(int descriptor, std::uint32_t command, std::span<std::uint8_t, kIoctlHeaderSize> header,
                                std::uint16_t instance) {
    return ::sdm_ioctl(descriptor, static_cast<int>(command), header.data(), instance);
}

std::uint32_t library_driver_specifics(int descriptor, std::uint16_t record_index,
                                       std::span<std::uint8_t, kDriverSpecificsSize> data, std::uint32_t& detail) {
    return ::bkapi_get_driver_specifics(descriptor, &record(record_index), data.data(), &detail);
}

Table library_table() {
    return Table{
        .records = std::span<bkapi_priv_db_t, kRecordCount>(api_priv_data),
        .check_handle = library_check_handle,
        .api_inst_by_handle = library_api_inst,
        .init_ext_ioctl_n = library_header_builder(&::bkapi_init_ext_ioctl_n),
        .init_ext_ioctl_o = library_header_builder(&::bkapi_init_ext_ioctl_o),
        .sdm_ioctl = library_sdm_ioctl,
        .driver_specifics = library_driver_specifics,
    };
}

Table& current() {
    // Built on first use, so it does not depend on the order in which static objects are
    // initialized.
    static Table table = library_table();
    return table;
}

}  // namespace

const Table& table() { return current(); }

// Scopes must end in reverse order of creation, since each one puts back the table it displaced.
ScopedTable::ScopedTable(Table replacement) : previous_(std::exchange(current(), std::move(replacement))) {}

ScopedTable::~ScopedTable() { current() = std::move(previous_); }

bkapi_priv_db_t& record(std::size_t index) {
    if (index < kRecordCount) return current().records[index];
    thread_local bkapi_priv_db_t outside{};
    // All outside indices of a thread share this one record, and each call clears it. A reference
    // from an earlier call therefore reads zeros again after the next.
    std::memset(&outside, 0, sizeof outside);
    return outside;
}

std::optional<std::uint16_t> find_record(int handle) {
    // Zero is what remains when the library answers "found" without a pointer, so such a handle
    // maps to record 0.
    std::uint16_t index = 0;
    if (current().check_handle(handle, index) != 0) return std::nullopt;
    return index;
}

std::optional<std::uint16_t> api_instance(int handle) {
    std::uint16_t index = 0;
    if (current().api_inst_by_handle(handle, index) != 0) return std::nullopt;
    return index;
}

}  // namespace morix::legacy
