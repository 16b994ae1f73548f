// What the SNIA vendor entry and the OEM API share: the translation of
// driver statuses into HBA statuses, the adapter name, the filling of the
// SNIA adapter and port attribute records, and the library lifecycle rules
// of a port list shared by every API of this library.
#pragma once

#include <ctime>  // hbaapi.h uses struct tm without including it

#include <hbaapi.h>

#include "bk_api.h"

#include "brenik/byteorder.h"
#include "brenik/c_boundary.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// SNIA record sizes this library writes by field.
static_assert(sizeof(HBA_ADAPTERATTRIBUTES) == 2192);
static_assert(sizeof(HBA_PORTATTRIBUTES) == 632);
static_assert(sizeof(HBA_EVENTINFO) == 20);
static_assert(sizeof(HBA_MGMTINFO) == 44);
static_assert(sizeof(HBA_FCPSCSIENTRY) == 304);
static_assert(sizeof(HBA_FCPSCSIENTRYV2) == 560);
static_assert(offsetof(HBA_FCPTARGETMAPPING, entry) == 8 && offsetof(HBA_FCPTARGETMAPPINGV2, entry) == 8);
static_assert(sizeof(HBA_PORTSTATISTICS) == 120 && sizeof(HBA_FC4STATISTICS) == 40);

namespace bk::snia {

// HBA status values this library answers.
enum : HBA_STATUS {
    kOk = HBA_STATUS_OK,
    kError = HBA_STATUS_ERROR,
    kNotSupported = HBA_STATUS_ERROR_NOT_SUPPORTED,
    kInvalidHandle = HBA_STATUS_ERROR_INVALID_HANDLE,
    kBadArgument = HBA_STATUS_ERROR_ARG,
    kIllegalWwn = HBA_STATUS_ERROR_ILLEGAL_WWN,
    kIllegalIndex = HBA_STATUS_ERROR_ILLEGAL_INDEX,
    kMoreData = HBA_STATUS_ERROR_MORE_DATA,
    kCheckCondition = HBA_STATUS_SCSI_CHECK_CONDITION,
    kBusy = HBA_STATUS_ERROR_BUSY,
    kUnavailable = HBA_STATUS_ERROR_UNAVAILABLE,
    kUnsupportedFc4 = HBA_STATUS_ERROR_UNSUPPORTED_FC4,
    kTargetBusy = HBA_STATUS_ERROR_TARGET_BUSY,
};
static_assert(kUnavailable == 12 && kUnsupportedFc4 == 28 && kTargetBusy == 30 && kCheckCondition == 9);

// An SNIA or OEM entry point answers kError for whatever is thrown, an
// allocation failure included.
using HbaOutcomes = brenik::StatusOutcomes<HBA_STATUS, kError>;

// A driver status that failed an SNIA or OEM entry: traced after `text` in
// hexadecimal and translated.
HBA_STATUS hba_driver_failed(const char* func, HBA_HANDLE handle, const char* text, std::uint64_t status,
                             std::uint32_t detail = 0);

// An FC address at the SNIA and OEM interfaces is the 24-bit value
// domain << 16 | area << 8 | AL_PA, as every SNIA tool prints it. The driver
// carries one in 4 bytes: a byte outside the address (a virtual port may
// set it), then domain, area and AL_PA.
inline constexpr HBA_UINT32 kFcIdMask = 0xFFFFFF;
inline HBA_UINT32 fc_id(std::span<const std::uint8_t, 4> driver_id) {
    return brenik::be::load32(driver_id.data()) & kFcIdMask;
}

// The SNIA library interface version this library implements.
inline constexpr HBA_UINT32 kLibraryVersion = 2;

// Size of the caller's adapter-name buffer.
inline constexpr std::size_t kAdapterNameBytes = 64;
// Characters of the model text that go into an adapter name.
inline constexpr std::size_t kAdapterNameModelChars = 31;

// "brenik-<model cut to 31 characters>-<index>": the one adapter name every
// listing and every open by name uses. Empty for a port without a
// PCI-function record.
std::string adapter_name(const bk_priv_db& pdb, std::uint32_t index);
// Writes the name into a caller's buffer of `out.size()` bytes (cut,
// zero-terminated).
void write_adapter_name(const bk_priv_db& pdb, std::uint32_t index, std::span<char> out);

// True when the shared data file is mapped and its semaphore obtained.
bool shared_data_set_up();

// Library lifecycle shared by the SNIA and OEM entries (caller holds no
// list lock). Load: the HBA status of a load request. Free: unloads only
// when no handle of any API is open; 0, or 1 when the unload failed.
HBA_STATUS free_library();

// Opens the port whose adapter name is `name`: the handle, or 0.
HBA_HANDLE open_adapter(const char* func, const char* name);
// Lowers the open count of a handle (the last close clears it).
void close_adapter(const char* func, HBA_HANDLE handle);

// Fills the adapter attributes of a port. The VPD read behind the hardware
// version retries a busy driver up to 11 times, 20 s apart (seam time).
void copy_hbanode_attributes(bk_priv_db* pdb, const bk::bk_hba_node& node, HBA_ADAPTERATTRIBUTES& attrs);

// Completes `node` with the versions the flash holds, for the devices whose
// driver does not report them (a virtual port reads its parent's flash).
void read_flash_versions(bk_priv_db& pdb, bk::bk_hba_node& node);

// The hardware version and, for the devices so marked, the model
// description from the adapter's VPD; both empty when not found.
struct VpdTexts {
    std::string hardware_version;
    std::string identifier;
    bool use_identifier = false;
};
VpdTexts read_vpd_texts(bk_priv_db* pdb);

// The supported-speed set of a driver value (old or new codes) and the
// speed of a driver speed code.
HBA_PORTSPEED supported_speed(std::uint32_t driver_value, bool old_codes);
HBA_PORTSPEED port_speed(std::uint32_t driver_code);
HBA_PORTSTATE port_state(std::uint16_t driver_state);

}  // namespace bk::snia

HBA_STATUS bkfcapi_translate_to_capi_status(std::uint32_t ext_stat, std::uint32_t ext_dstat);
void bkfccapi_copy_hbanode_attributes(bk_priv_db* pdb, const bk::bk_hba_node* node, HBA_ADAPTERATTRIBUTES* attrs);
void bkfccapi_copy_hbaport_attributes(const bk_priv_db* pdb, const bk::bk_hba_port* port, HBA_PORTATTRIBUTES* attrs);
void bkfccapi_copy_discport_attributes(const bk_priv_db* pdb, const bk::bk_disc_port_op_data* disc,
                                       HBA_PORTATTRIBUTES* attrs);

#include "bk_scsi_records.h"

#include <functional>

namespace bk::snia {

// Bytes of the target/LUN list the mapping walk asks for (256 targets).
inline constexpr std::size_t kTgtLunListBytes = 1056800;
inline constexpr std::size_t kTgtLunHeaderBytes = 32;
inline constexpr std::size_t kReportLunsBytes = 32776;
inline constexpr std::uint32_t kMaxLunsPerTarget = 4096;

// One target's REPORT LUNS: fills `response` (kReportLunsBytes) for the
// target entry and answers an HBA status.
using ReportLuns = std::function<HBA_STATUS(const TGT_LUN_DATA_ENTRY& target, std::span<std::uint8_t> response)>;

struct MappingResult {
    HBA_STATUS status = kOk;
    std::uint64_t found = 0;  // enabled LUNs found (all of them in counting)
};

// Walks the targets of a target/LUN list (`list`, as the driver returned
// it) and lists their enabled LUNs. With `out` empty only counts; otherwise
// writes at most out.size() entries and answers 7 when more exist. LUNs of
// 4096 and above have no flag in the list and are left out.
MappingResult map_targets(std::span<const std::uint8_t> list, const ReportLuns& report_luns,
                          std::span<HBA_FCPSCSIENTRY> out, bool count_only);

// The LUN number of an 8-byte FCP LUN as it lies in memory.
std::uint16_t fcp_lun_number(HBA_UINT64 fcp_lun);

}  // namespace bk::snia
