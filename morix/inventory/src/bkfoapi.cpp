// The failover API: every call goes to the driver's failover layer through
// one ioctl channel, or, in persistent mode, to the new-form or old-form
// binding store as the driver version gate decides.
#include "morix/bkfoapi.h"

#include "bk_persist_data.h"
#include "legacy_layer.h"
#include "morix/bk_persist.h"

#include "brenik/byteorder.h"
#include "bksdm/sd_api.h"
#include "morix_boundary.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace {

namespace legacy = morix::legacy;

// A zero-filled buffer from calloc rather than a vector's fill: a LUN list
// is large and the driver writes only the entries it has, and a block
// freshly mapped is zero already, so its pages are touched only where
// written.
class Bytes {
public:
    // False when memory runs out.
    bool allocate(std::size_t size) {
        // At least one byte is requested, so a null result means failure and not an empty buffer;
        // allocate(0) succeeds with size() 0.
        block_.reset(static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(size, 1), 1)));
        // On failure the size falls to 0 with the block, so begin() and end() are both null and a
        // walk over the buffer does nothing.
        size_ = block_ != nullptr ? size : 0;
        return block_ != nullptr;
    }
    std::uint8_t* data() { return block_.get(); }
    // begin() and end(), with data() and size(), make a Bytes a contiguous range, which is what
    // lets it be passed where send() and the read and write helpers take a std::span.
    std::uint8_t* begin() { return block_.get(); }
    std::uint8_t* end() { return block_.get() + size_; }
    std::size_t size() const { return size_; }
    std::uint8_t& operator[](std::size_t i) { return block_[i]; }

private:
    // The block comes from calloc, so it must go back through std::free; the default deleter would
    // use delete[].
    struct Free {
        void operator()(std::uint8_t* block) const { std::free(block); }
    };
    std::unique_ptr<std::uint8_t[], Free> block_;
    std::size_t size_ = 0;
};

// Statuses the driver's status word maps to, by status number; 15 hands
// back the detail word and numbers past the table are success.
constexpr std::uint32_t kUseDetailStatus = 15;
// Indexed directly by status number, so an entry's position is its meaning: inserting or dropping
// one shifts every later status. The 0 entries report success to the caller.
constexpr std::array<std::uint32_t, 21> kDriverStatusMap = {
    0,           // 0
    0x20000066,  // 1 "Command not supported"
    0x20000067,  // 2 "Device is busy"
    0x20000068,  // 3 "Request pending"
    0x20000069,  // 4 "Request suspended"
    0x2000006a,  // 5 "Request retry pending"
    0x20000064,  // 6 "Invalid parameter"
    0x2000006b,  // 7 "Data overrun"
    0x2000006c,  // 8 "Data underrun"
    0x2000006d,  // 9 "Device not found"
    0x2000006e,  // 10 "Copy memory failed"
    0x2000006f,  // 11 "Firmware mailbox failed"
    0x20000070,  // 12 "Invalid command sub-code"
    0x20000071,  // 13 "Unsupported command version"
    0x20000037,  // 14 no response from the management server
    0,           // 15: the detail word
    0x20000072,  // 16 "Buffer too small"
    0,           // 17
    0,           // 18
    0,           // 19
    0x20000073,  // 20 "Invalid request"
};

// Request and answer layouts of the channel.
constexpr std::size_t kFoRequestSize = 32;  // byte 0: driver instance
// The record is exchanged with the driver byte for byte, so the length sent is the size of the
// struct itself.
constexpr std::size_t kSysParamsSize = sizeof(FoSysParams);
constexpr std::size_t kStatisticsAnswerSize = 8;
constexpr std::size_t kDriverVersionAnswerSize = 100;
// The first four bytes of the version answer are the binary version; the text starts right after
// them.
constexpr std::size_t kDriverVersionTextAt = 4;

namespace path_request {
constexpr std::size_t kGetSize = 40;
constexpr std::size_t kSetSize = 32;
// Eight bytes lie between the address at 2 and its type at 10, the room a copied address has to
// fit in.
constexpr std::size_t kAddress = 2;
constexpr std::size_t kAddressType = 10;
constexpr std::size_t kLun = 12;
// Used by the set request alone; 14 bytes remain from here to the end of its 32.
constexpr std::size_t kPathSelect = 18;
constexpr std::uint16_t kBusTargetType = 5;  // the driver's code for FO_ADDRESS_BUS_TARGET
}  // namespace path_request

namespace path_answer {
constexpr std::size_t kByte1 = 40;
constexpr std::size_t kByte2 = 42;
// The current-path bytes start here, one per LUN, and the path records follow them directly. The
// start of the path records therefore moves with the LUN count: 44 + 256 = 300, or 44 + 4096 =
// 4140 with large masks.
constexpr std::size_t kCurrentPath = 44;
constexpr std::size_t kPathBytes = sizeof(FoPathInfo::Paths);
constexpr std::size_t kExtra = 7228;  // answer size past the current-path bytes
// The answer is allocated as LUN count + kExtra and the path records start at LUN count +
// kCurrentPath. The LUN count cancels out, so this one check covers both bitmap sizes.
static_assert(kCurrentPath + kPathBytes <= kExtra);
}  // namespace path_answer

// Driver LUN list: header, then entries of kEntryHead + M mask bytes.
namespace lun_list {
constexpr std::size_t kHeader = 32;
constexpr std::size_t kVersion = 0;
constexpr std::size_t kEntryCount = 2;
// Size of the fixed part of an entry; the LUN mask follows it. With 2048 mask bytes an entry takes
// 2080 bytes, with 4096 it takes 4128.
constexpr std::size_t kEntryHead = 32;
constexpr std::size_t kNodeName = 0;
constexpr std::size_t kPortName = 8;
constexpr std::size_t kTargetId = 18;
constexpr std::size_t kBusNumber = 19;
}  // namespace lun_list

// Driver target entry: kEntryHead bytes, then a B-bit LUN bitmap.
namespace target_entry {
// With 256 LUNs the bitmap adds 32 bytes and an entry takes 68; with 4096 LUNs it adds 512 and an
// entry takes 548.
constexpr std::size_t kEntryHead = 36;
constexpr std::size_t kNodeName = 8;
constexpr std::size_t kPortId = 16;
constexpr std::size_t kControl = 19;
constexpr std::size_t kPortName = 24;
constexpr std::size_t kTargetId = 34;
constexpr std::size_t kBusNumber = 35;
}  // namespace target_entry
// A target request has this header in front of its entries, with the driver instance in byte 0.
// The target answer has no header: its first entry is at byte 0.
constexpr std::size_t kTargetRequestHeader = 32;

// The system-parameter bytes that carry something; the rest of the
// caller's record is left alone.
struct ByteRange {
    std::size_t from;
    // One past the last byte, so {0, 7} covers bytes 0 to 6 and its length is to - from.
    std::size_t to;
};
// Bytes 7, 16 to 31, 35, 42 to 43 and everything from 60 on are skipped. Keep the ranges
// ascending: the check below looks at the last one alone to prove that all of them fit in the
// record.
constexpr std::array<ByteRange, 5> kSysParamFields = {{{0, 7}, {8, 16}, {32, 35}, {36, 42}, {44, 60}}};
static_assert(kSysParamFields.back().to <= kSysParamsSize);

constexpr std::uint32_t kNoStatus = 0;

// Each call reads record 0's mask bit once and sizes its buffer and its walk
// over it from that one reading: the FC library sets the bit when it loads
// its adapters, which another thread may do during a call.
bool large_masks() { return (legacy::record(0).features & legacy::kLargeLunMasks) != 0; }
// M: LUN mask bytes per LUN-list entry.
std::size_t lun_mask_length() { return large_masks() ? 4096 : 2048; }
// B: LUNs covered by the path and target bitmaps.
std::size_t bitmap_luns() { return large_masks() ? 4096 : 256; }

// The bit is read from record 0 whichever handle the call came with, so it switches failover off
// for all adapters at once.
bool failover_unavailable() { return (legacy::record(0).features & legacy::kFailoverUnavailable) != 0; }

// Callers number adapters by record index, while the driver expects its own instance number. This
// translates one to the other and keeps the low byte, since the request has one byte for it.
std::uint8_t driver_instance(std::size_t instance) {
    return static_cast<std::uint8_t>(legacy::record(instance).drvr_inst & 0xFF);
}

// The common request of commands that name an adapter and nothing more: the instance in byte 0 and
// zeros in the other 31 bytes.
std::array<std::uint8_t, kFoRequestSize> fo_request(std::uint16_t instance) {
    std::array<std::uint8_t, kFoRequestSize> request{};
    request[0] = driver_instance(instance);
    return request;
}

// A zero-filled buffer, or nothing when memory runs out.
bool allocate(Bytes& buffer, std::size_t size) { return buffer.allocate(size); }

// Status 9 gives 0x2000006d, status 15 returns the detail word unchanged, and status 21, the first
// past the table, gives 0. The test for 15 must come first, because the table holds 0 at that
// place and would turn the failure into success.
std::uint32_t map_driver_status(std::uint32_t status, std::uint32_t detail) {
    if (status == kUseDetailStatus) return detail;
    return status < kDriverStatusMap.size() ? kDriverStatusMap[status] : kNoStatus;
}

// The status with which the failover channel refuses every command of this
// handle before it looks at any buffer, if it does.
std::optional<std::uint32_t> channel_refusal(int handle) {
    // The handle is looked up before the failover bit, so an unknown handle reports device not
    // found even when failover is unavailable.
    if (!legacy::find_record(handle)) return SD_ERR_DEVICE_NOT_FOUND;
    if (failover_unavailable()) return SD_ERR_NOT_SUPPORTED;
    return std::nullopt;
}

// Wraps the channel call for this file's commands: subcode 0, and no returned length asked for. An
// empty span passes a null pointer with length 0, which is how commands without a request or
// without an answer are sent.
std::uint32_t send(int handle, std::uint32_t command, std::span<std::uint8_t> request, std::span<std::uint8_t> answer) {
    return BkFailOverDeviceIoControl(handle, command, 0, request.data(), static_cast<std::uint32_t>(request.size()),
                                     answer.data(), static_cast<std::uint32_t>(answer.size()), nullptr);
}

// --- System parameters ---------------------------------------------------

std::span<std::uint8_t> bytes_of(FoSysParams& record) {
    // A view and not a copy: what the driver writes through the span lands in the record, so the
    // record must outlive the call.
    return {reinterpret_cast<std::uint8_t*>(&record), sizeof record};
}

// Used in both directions. On a read it leaves the target's other bytes as they were; on a write
// the target starts zeroed, so the driver gets zeros there and not the caller's stray bytes.
void copy_sysparam_fields(const FoSysParams& from, FoSysParams& to) {
    const auto* source = reinterpret_cast<const std::uint8_t*>(&from);
    auto* target = reinterpret_cast<std::uint8_t*>(&to);
    for (const ByteRange& field : kSysParamFields)
        std::memcpy(target + field.from, source + field.from, field.to - field.from);
}

// --- Paths -----------------------------------------------------------------

// Request of the path commands: driver instance, then the address in the
// driver's form; an unknown address type carries the instance only.
void fill_path_request(const FoPathAddress& address, std::span<std::uint8_t> request) {
    using namespace path_request;
    // Written before the address type is looked at, so the request names its adapter even when the
    // type is unknown.
    request[0] = driver_instance(address.HbaInstance);
    std::size_t address_bytes = 0;
    std::uint16_t driver_type = 0;
    switch (address.AddressType) {
    case FO_ADDRESS_NODE_NAME:
    case FO_ADDRESS_PORT_NAME:
        // Both kinds of name fill the whole address field, and their type codes go to the driver
        // unchanged.
        address_bytes = sizeof address.Address;
        driver_type = address.AddressType;
        break;
    case FO_ADDRESS_PORT_ID:
        // A port id is three bytes; the rest of the address field stays zero from the caller's
        // initialization.
        address_bytes = 3;
        driver_type = FO_ADDRESS_PORT_ID;
        break;
    case FO_ADDRESS_BUS_TARGET:
        // Bus and target are two 16-bit values, so four bytes are copied. This is the one type
        // whose code differs between the API and the driver.
        address_bytes = 2 * sizeof(std::uint16_t);
        driver_type = kBusTargetType;
        break;
    // Not reported as an error: the request is still sent, with address, type and LUN all zero,
    // and the driver's status decides the outcome.
    default: return;
    }
    std::memcpy(request.data() + kAddress, address.Address, address_bytes);
    // Stored little-endian at a fixed offset, whatever the byte order of the host.
    brenik::le::store16(request, kAddressType, driver_type);
    brenik::le::store16(request, kLun, address.Lun);
}

// --- LUN and target data, driver mode ---------------------------------------

std::size_t lun_entry_size(std::size_t mask) { return lun_list::kEntryHead + mask; }
// The size covers all FO_LIST_ENTRIES entries, not just those in use, because the number in use is
// known only once the answer is there.
std::size_t lun_list_size(std::size_t mask) { return lun_list::kHeader + FO_LIST_ENTRIES * lun_entry_size(mask); }

void read_lun_answer(std::span<const std::uint8_t> answer, std::size_t mask, TGT_LUN_DATA_LIST& list) {
    using namespace lun_list;
    list.Version = brenik::le::load16(answer, kVersion);
    // The driver's count is cut to the capacity of the caller's array and of the answer buffer;
    // the loop below relies on this to stay inside both.
    list.EntryCount = std::min<std::uint16_t>(brenik::le::load16(answer, kEntryCount), FO_LIST_ENTRIES);
    // Entries past EntryCount are not touched and keep what the caller had in them, so readers
    // must go by the count.
    for (std::size_t i = 0; i < list.EntryCount; ++i) {
        // The step between entries depends on the mask length, so mask must be the value the
        // buffer was sized with and the driver was asked with. A second reading of the feature bit
        // could shift all entries after the first.
        const std::uint8_t* from = answer.data() + kHeader + i * lun_entry_size(mask);
        TGT_LUN_DATA_ENTRY& entry = list.DataEntry[i];
        std::memcpy(entry.NodeName, from + kNodeName, sizeof entry.NodeName);
        std::memcpy(entry.PortName, from + kPortName, sizeof entry.PortName);
        entry.TargetId = from[kTargetId];
        entry.BusNumber = from[kBusNumber];
        // Copies exactly the mask length in force; whatever entry.Data has room for beyond that
        // keeps its old content.
        std::memcpy(entry.Data, from + kEntryHead, mask);
    }
}

// The list as the driver takes it, every entry whatever EntryCount says.
void write_lun_request(const TGT_LUN_DATA_LIST& list, std::size_t mask, std::span<std::uint8_t> out) {
    using namespace lun_list;
    brenik::le::store16(out, kVersion, list.Version);
    // The caller's count goes out as it is; the loop does not depend on it and runs over the full
    // array.
    brenik::le::store16(out, kEntryCount, list.EntryCount);
    for (std::size_t i = 0; i < FO_LIST_ENTRIES; ++i) {
        std::uint8_t* to = out.data() + kHeader + i * lun_entry_size(mask);
        const TGT_LUN_DATA_ENTRY& entry = list.DataEntry[i];
        std::memcpy(to + kNodeName, entry.NodeName, sizeof entry.NodeName);
        std::memcpy(to + kPortName, entry.PortName, sizeof entry.PortName);
        // The mask follows the fixed part directly. Bytes of the fixed part that are not written
        // here keep the zeros of the fresh buffer.
        std::memcpy(to + kEntryHead, entry.Data, mask);
    }
}

// The bitmap has one bit per LUN, hence the division by 8: 256 / 8 + 36 = 68 bytes, or 4096 / 8 +
// 36 = 548.
std::size_t target_entry_size(std::size_t bitmap_luns) { return bitmap_luns / 8 + target_entry::kEntryHead; }

void read_target_answer(std::span<const std::uint8_t> answer, std::size_t entry_size, FoPortSummaryList& list) {
    using namespace target_entry;
    // The answer carries no count, so it is worked out here from the entries, starting again from
    // 0 whatever the caller's list held.
    list.EntryCount = 0;
    for (std::size_t i = 0; i < FO_LIST_ENTRIES; ++i) {
        const std::uint8_t* from = answer.data() + i * entry_size;
        FoPortSummaryEntry& entry = list.Entry[i];
        entry.BusNumber = from[kBusNumber];
        entry.TargetId = from[kTargetId];
        entry.Control = from[kControl];
        std::memcpy(entry.NodeName, from + kNodeName, sizeof entry.NodeName);
        std::memcpy(entry.PortName, from + kPortName, sizeof entry.PortName);
        std::memcpy(entry.PortId, from + kPortId, sizeof entry.PortId);
        // An all-zero port name marks an unused slot. Slots keep their positions, so with names in
        // slots 0 and 2 the count is 2 while the second named entry is still at index 2.
        if (!morix::persist::is_zero(entry.PortName)) ++list.EntryCount;
    }
}

void write_target_request(const FoPortSummaryList& list, std::size_t entry_size, std::span<std::uint8_t> out) {
    using namespace target_entry;
    // Every slot is written, used or not; an unused one goes out with the zero name that marks it.
    // The LUN bitmap behind each entry head stays zero from the allocation.
    for (std::size_t i = 0; i < FO_LIST_ENTRIES; ++i) {
        std::uint8_t* to = out.data() + kTargetRequestHeader + i * entry_size;
        const FoPortSummaryEntry& entry = list.Entry[i];
        to[kControl] = entry.Control;
        std::memcpy(to + kNodeName, entry.NodeName, sizeof entry.NodeName);
        std::memcpy(to + kPortName, entry.PortName, sizeof entry.PortName);
        std::memcpy(to + kPortId, entry.PortId, sizeof entry.PortId);
    }
}

// The answers are large and zeroed: a refused read allocates none.
std::uint32_t get_lun_data_from_driver(int handle, std::uint16_t instance, TGT_LUN_DATA_LIST& list) {
    // The channel makes the same check again in send(), so this one changes no result; it only
    // saves the large allocation when the outcome is already settled.
    if (const auto refused = channel_refusal(handle)) return *refused;
    const std::size_t mask = lun_mask_length();
    Bytes answer;
    if (!allocate(answer, lun_list_size(mask))) return SD_ERR_OUT_OF_MEMORY;
    auto request = fo_request(instance);
    const std::uint32_t status = send(handle, FO_CC_GET_LUN_DATA, request, answer);
    // The caller's list is filled on success alone; after a failure it is as it was before the
    // call.
    if (status == 0) read_lun_answer(answer, mask, list);
    return status;
}

std::uint32_t set_lun_data_to_driver(int handle, std::uint16_t instance, const TGT_LUN_DATA_LIST& list) {
    const std::size_t mask = lun_mask_length();
    Bytes request;
    // The list has a header of its own behind the request header, so the first entry starts at
    // byte 32 + 32 = 64.
    if (!allocate(request, kFoRequestSize + lun_list_size(mask))) return SD_ERR_OUT_OF_MEMORY;
    request[0] = driver_instance(instance);
    // The subspan starts behind the request header, so write_lun_request can use the same offsets
    // as the answer layout.
    write_lun_request(list, mask, std::span(request).subspan(kFoRequestSize));
    return send(handle, FO_CC_SET_LUN_DATA, request, {});
}

std::uint32_t get_target_data_from_driver(int handle, std::uint16_t instance, FoPortSummaryList& list) {
    if (const auto refused = channel_refusal(handle)) return *refused;
    // Read once and passed on, so the buffer size and the walk over it agree even if the mask bit
    // changes during the call.
    const std::size_t entry_size = target_entry_size(bitmap_luns());
    Bytes answer;
    if (!allocate(answer, FO_LIST_ENTRIES * entry_size)) return SD_ERR_OUT_OF_MEMORY;
    auto request = fo_request(instance);
    const std::uint32_t status = send(handle, FO_CC_GET_TARGET_DATA, request, answer);
    if (status == 0) read_target_answer(answer, entry_size, list);
    return status;
}

std::uint32_t set_target_data_to_driver(int handle, std::uint16_t instance, const FoPortSummaryList& list) {
    const std::size_t entry_size = target_entry_size(bitmap_luns());
    Bytes request;
    if (!allocate(request, kTargetRequestHeader + FO_LIST_ENTRIES * entry_size)) return SD_ERR_OUT_OF_MEMORY;
    request[0] = driver_instance(instance);
    // Gets the whole buffer, unlike the LUN request, because write_target_request adds the header
    // offset itself.
    write_target_request(list, entry_size, request);
    return send(handle, FO_CC_SET_TARGET_DATA, request, {});
}

// --- Version gate -------------------------------------------------------------

struct DriverVersion {
    std::uint8_t major;
    std::uint8_t minor;
    std::uint8_t patch;
    std::uint8_t build;
};

// The new-form store came with driver 6.6.0 build 9 (build 0 is a release
// build of the same code); 6.6.0 builds 1-8 predate it.
bool version_has_new_store(const DriverVersion& v) {
    // Each part decides unless it equals 6: 7.0 has the store and 5.9 does not, whatever their
    // later parts say.
    if (v.major != 6) return v.major > 6;
    if (v.minor != 6) return v.minor > 6;
    // Only 6.6 drivers get here. 6.6.0 build 5 is refused, while 6.6.0 build 0, 6.6.0 build 9 and
    // 6.6.1 build 3 are accepted.
    return !(v.patch == 0 && v.build >= 1 && v.build <= 8);
}

// Whether a legacy record's module name is exactly `module`.
bool names_module(const bkapi_priv_db_t& record, std::string_view module) {
    // strnlen stops at the end of the field, so a name that fills it without a terminating null is
    // still read correctly.
    const std::string_view model(record.model, strnlen(record.model, sizeof record.model));
    return model == module;
}

// --- Persistent mode --------------------------------------------------------

std::uint32_t read_persistent(int handle, std::uint16_t instance, const FoAdapterKey* names,
                              TGT_LUN_DATA_LIST* lun_data, FoPortSummaryList* port_summary) {
    // Tested before the version gate, which may itself have to query the driver.
    if (failover_unavailable()) return SD_ERR_NOT_SUPPORTED;
    // The gate goes by the handle and the store calls by the instance, so both must refer to the
    // same adapter. The list the caller does not want is passed as null.
    if (bkapi_hba_support_new_cfg_store(handle, instance) != 0)
        return FoGetDataFromPersistentStorage(instance, lun_data, port_summary, names);
    return bkapi_get_data_from_old_persist_store(instance, lun_data, port_summary, names);
}

std::uint32_t write_persistent(int handle, std::uint16_t instance, const FoAdapterKey* names,
                               const TGT_LUN_DATA_LIST* lun_data, const FoPortSummaryList* port_summary) {
    // The same gate as for reading, so data is looked for in the store it was written to. The
    // write calls take names second, the read calls last.
    if (bkapi_hba_support_new_cfg_store(handle, instance) != 0)
        return FoSetDataToPersistentStorage(instance, names, lun_data, port_summary);
    return bkapi_set_data_to_old_persist_store(instance, names, lun_data, port_summary);
}

}  // namespace

extern "C" {

uint32_t BkFailOverDeviceIoControl(int handle, uint32_t command, uint16_t subcode, void* request,
                                   uint32_t request_length, void* answer, uint32_t answer_length,
                                   uint32_t* /*returned_length*/) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        // Settles unknown handles first, which is why the lookup on the next line can take its
        // value without a test.
        if (const auto refused = channel_refusal(handle)) return *refused;
        const std::uint16_t index = legacy::find_record(handle).value();
        const legacy::Table& table = legacy::table();
        const bkapi_priv_db_t& record = legacy::record(index);
        std::array<std::uint8_t, legacy::kIoctlHeaderSize> header{};
        // The record's feature bit picks the builder for the request header the driver
        // understands; both are called with the same arguments.
        const legacy::BuildHeader& build =
            (record.features & legacy::kNewRequestFormat) != 0 ? table.init_ext_ioctl_n : table.init_ext_ioctl_o;
        if (build(subcode, 0, request, request_length, answer, answer_length, index, header) != 0)
            return SD_ERR_INVALID_PARAMETER;
        // Cleared so that an error left by some earlier call is not taken for this one's.
        errno = 0;
        // A failed ioctl returns the system's errno and not an SD status. The driver's status
        // words in the header are read only when the ioctl itself succeeded.
        if (table.sdm_ioctl(record.oshandle, command, header, index) != 0) return static_cast<uint32_t>(errno);
        return map_driver_status(brenik::le::load32(header.data() + legacy::kIoctlStatusOffset),
                                 brenik::le::load32(header.data() + legacy::kIoctlDetailOffset));
    });
}

uint8_t bkapi_hba_support_new_cfg_store(int handle, uint16_t /*instance*/) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint8_t>>([&]() -> uint8_t {
        // The adapter comes from the handle alone; the instance argument is ignored.
        const auto index = legacy::api_instance(handle);
        if (!index) return 0;
        bkapi_priv_db_t& record = legacy::record(*index);
        // A positive answer is remembered in the record, so later calls skip the driver. A
        // negative one is not, and the driver is asked again each time.
        if ((record.features & legacy::kNewStoreSupported) != 0) return 1;
        std::array<std::uint8_t, legacy::kDriverSpecificsSize> data{};
        std::uint32_t detail = 0;
        // Both the return value and the detail word must be 0. On any failure the answer is "not
        // supported", which sends persistent calls to the old store.
        if (legacy::table().driver_specifics(record.oshandle, *index, data, detail) != 0 || detail != 0) return 0;
        if (!version_has_new_store({data[0], data[1], data[2], data[3]})) return 0;
        record.features |= legacy::kNewStoreSupported;
        return 1;
    });
}

uint8_t bkapi_drvr_support_new_cfg_store(const char* module, uint8_t* present) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint8_t>>([&]() -> uint8_t {
        // Set before the name is checked, so the caller has a defined value on every return.
        if (present != nullptr) *present = 0;
        if (module == nullptr) return 0;
        // The last record of the table is left out of the scan.
        constexpr std::size_t kScannedRecords = legacy::kRecordCount - 1;
        for (std::size_t i = 0; i < kScannedRecords; ++i) {
            const bkapi_priv_db_t& record = legacy::record(i);
            // An empty path marks the end of the filled records, so the scan stops here and does
            // not skip ahead.
            if (record.phys_path[0] == '\0') break;
            if (!names_module(record, module)) continue;
            // Reported on the name match alone: it stays 1 even if the adapter then cannot be
            // opened and the result is 0.
            if (present != nullptr) *present = 1;
            int handle = static_cast<int>(record.apihandle);
            // Handle 0 in the record means the adapter is not open. It is then opened for the
            // query and closed again below, while a handle that was already open is left open for
            // its owner.
            const bool open_here = handle == 0;
            // If opening fails, the scan goes on to the next adapter of the same module.
            if (open_here && SDOpenDevice(static_cast<SD_UINT32>(i), &handle) != SD_ERR_NONE) continue;
            const std::uint8_t supported = bkapi_hba_support_new_cfg_store(handle, static_cast<uint16_t>(i));
            if (open_here) SDCloseDevice(handle);
            // The first adapter that can be queried answers for the whole module, even when its
            // answer is 0.
            return supported;
        }
        return 0;
    });
}

uint32_t ISDFoGetSysParams(int handle, FoSysParams* params, uint16_t /*unused*/) {
    if (params == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        // The driver fills a local record, so a failed call leaves the caller's untouched and a
        // successful one changes just the listed fields.
        FoSysParams answer{};
        const uint32_t status = send(handle, FO_CC_GET_PARAMS, {}, bytes_of(answer));
        if (status == 0) copy_sysparam_fields(answer, *params);
        return status;
    });
}

uint32_t ISDFoSetSysParams(int handle, const FoSysParams* params, uint16_t /*unused*/) {
    if (params == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        FoSysParams request{};
        copy_sysparam_fields(*params, request);
        return send(handle, FO_CC_SET_PARAMS, bytes_of(request), {});
    });
}

uint32_t ISDFoGetPaths(int handle, const FoPathAddress* address, FoPathInfo* info, uint16_t /*unused*/) {
    if (address == nullptr || info == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        using namespace path_answer;
        // Zeroed first, because fill_path_request writes just the fields it knows and returns
        // early for an unknown address type.
        std::array<std::uint8_t, path_request::kGetSize> request{};
        fill_path_request(*address, request);
        const std::size_t luns = bitmap_luns();
        Bytes answer;
        // 256 + 7228 = 7484 bytes, or 4096 + 7228 = 11324 with large masks.
        if (!allocate(answer, luns + kExtra)) return SD_ERR_OUT_OF_MEMORY;
        const uint32_t status = send(handle, FO_CC_GET_PATHS, request, answer);
        if (status != 0) return status;
        info->HbaInstance = address->HbaInstance;
        info->AnswerByte1 = answer[kByte1];
        info->AnswerByte2 = answer[kByte2];
        // One byte per LUN covered: with 256 LUNs, entries of CurrentPath from 256 on keep their
        // old values.
        std::memcpy(info->CurrentPath, answer.data() + kCurrentPath, luns);
        // The path records begin where the current-path bytes end, so the offset uses the same
        // luns value that sized the buffer.
        std::memcpy(info->Paths, answer.data() + kCurrentPath + luns, kPathBytes);
        return 0;
    });
}

uint32_t ISDFoSetCurrentPath(int handle, const FoPathAddress* address, uint16_t /*unused*/) {
    if (address == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        std::array<std::uint8_t, path_request::kSetSize> request{};
        fill_path_request(*address, request);
        // Copied even when the address type was unknown and the address part of the request stayed
        // empty.
        std::memcpy(request.data() + path_request::kPathSelect, address->PathSelect, sizeof address->PathSelect);
        return send(handle, FO_CC_SET_CURRENT_PATH, request, {});
    });
}

uint32_t ISDFoGetStatistics(int handle, uint16_t instance, void* /*buffer*/) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        // The driver's counters are not handed on: their layout is not known here.
        auto request = fo_request(instance);
        std::array<std::uint8_t, kStatisticsAnswerSize> answer{};
        return send(handle, FO_CC_GET_STATS, request, answer);
    });
}

uint32_t ISDFoResetStatistics(int handle, uint16_t instance) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        auto request = fo_request(instance);
        return send(handle, FO_CC_RESET_STATS, request, {});
    });
}

uint32_t ISDFoGetLunData(int handle, uint16_t instance, const FoAdapterKey* names, TGT_LUN_DATA_LIST* list,
                         uint16_t persistent) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        // In persistent mode a null list is not refused here but passed on; the null check below
        // applies to driver mode.
        if (persistent != 0) return read_persistent(handle, instance, names, list, nullptr);
        if (list == nullptr) return SD_ERR_INVALID_PARAMETER;
        return get_lun_data_from_driver(handle, instance, *list);
    });
}

uint32_t ISDFoSetLunData(int handle, uint16_t instance, const FoAdapterKey* names, const TGT_LUN_DATA_LIST* list,
                         uint16_t persistent) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        // The null second list tells the store that this call carries LUN data alone;
        // ISDFoSetTargetData does the reverse.
        if (persistent != 0) return write_persistent(handle, instance, names, list, nullptr);
        if (list == nullptr) return SD_ERR_INVALID_PARAMETER;
        return set_lun_data_to_driver(handle, instance, *list);
    });
}

uint32_t ISDFoGetTargetData(int handle, uint16_t instance, const FoAdapterKey* names, FoPortSummaryList* list,
                            uint16_t persistent) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        if (persistent != 0) return read_persistent(handle, instance, names, nullptr, list);
        if (list == nullptr) return SD_ERR_INVALID_PARAMETER;
        return get_target_data_from_driver(handle, instance, *list);
    });
}

uint32_t ISDFoSetTargetData(int handle, uint16_t instance, const FoAdapterKey* names, const FoPortSummaryList* list,
                            uint16_t persistent) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        if (persistent != 0) return write_persistent(handle, instance, names, nullptr, list);
        if (list == nullptr) return SD_ERR_INVALID_PARAMETER;
        return set_target_data_to_driver(handle, instance, *list);
    });
}

uint32_t ISDFoGetApiVersion(char* buffer, uint32_t size) {
    if (buffer != nullptr && size > 0) {
        char text[256];
        // Each part is one byte of the version word, highest first: 0x01020304 would read "1.2.3
        // build4".
        std::snprintf(text, sizeof text, "%ld.%ld.%ld build%ld", long{FO_API_VERSION >> 24},
                      long{(FO_API_VERSION >> 16) & 0xFF}, long{(FO_API_VERSION >> 8) & 0xFF},
                      long{FO_API_VERSION & 0xFF});
        // Copies the terminating null too when it fits. With size 5 the text "1.2.3 build4" is cut
        // to "1.2." because the next line puts the null in the last byte.
        std::memcpy(buffer, text, std::min<std::size_t>(size, std::strlen(text) + 1));
        buffer[size - 1] = '\0';
    }
    // The number is returned with or without a buffer, so a caller can pass null to get just that.
    return FO_API_VERSION;
}

uint32_t ISDFoGetFoDriverVersion(int handle, FoDriverVersion* version) {
    if (version == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        std::array<std::uint8_t, kDriverVersionAnswerSize> answer{};
        // The command needs no request, not even an instance byte: the handle alone selects the
        // adapter.
        const uint32_t status = send(handle, FO_CC_GET_FO_DRIVER_VERSION, {}, answer);
        if (status != 0) return status;
        std::memcpy(version->Version, answer.data(), sizeof version->Version);
        std::memcpy(version->VersionText, answer.data() + kDriverVersionTextAt, sizeof version->VersionText);
        return 0;
    });
}

uint32_t ISDFoGetFoCapability(int handle, uint32_t* capability) {
    if (capability == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        *capability = FO_CAPABILITY_NONE;
        const auto index = legacy::find_record(handle);
        // This call answers from the record without using the channel, so it works even when
        // failover is unavailable, and an unknown handle gives a different status than the
        // channel's. The capability is already set to none by then.
        if (!index) return SD_ERR_INVALID_HANDLE;
        if ((legacy::record(*index).drvr_attr & legacy::kLunLevelFailover) != 0) *capability = FO_CAPABILITY_LUN;
        return 0;
    });
}

}  // extern "C"
