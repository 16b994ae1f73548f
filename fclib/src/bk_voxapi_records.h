// The OEM API's records (laid out in bksdm/voxfc_api.h) and the checks of
// their headers, kept apart from the handlers so that the white-box tests
// and the fuzzer run the very checks the handlers use.
#pragma once

#include "bksdm/voxfc_api.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

static_assert(sizeof(VOXFC_ENTRYPOINTS) == 25 * sizeof(void*));
static_assert(offsetof(VOXFC_ENTRYPOINTS, NpivQosGetListHandler) == 24 * sizeof(void*));
static_assert(sizeof(HBA_ADAPTERATTRIBUTES) == 2192);
static_assert(offsetof(VOXFC_ADAPTERATTRIBUTES, NodeWWN) == offsetof(HBA_ADAPTERATTRIBUTES, NodeWWN));
static_assert(offsetof(VOXFC_ADAPTERATTRIBUTES, VendorSpecificID) == offsetof(HBA_ADAPTERATTRIBUTES, VendorSpecificID));
static_assert(offsetof(VOXFC_ADAPTERATTRIBUTES, DriverName) == offsetof(HBA_ADAPTERATTRIBUTES, DriverName));
static_assert(offsetof(VOXFC_ADAPTERATTRIBUTES, SubsystemID) == 2192);
static_assert(offsetof(VOXFC_ADAPTERATTRIBUTES, BusID) == 2196);
static_assert(offsetof(VOXFC_ADAPTERATTRIBUTES, DevFuncID) == 2197);
static_assert(offsetof(VOXFC_ADAPTERATTRIBUTES, DomainID) == 2198);
static_assert(sizeof(VOXFC_ADAPTERATTRIBUTES) == 2200);
static_assert(sizeof(VOXFC_PORTATTRIBUTES) == 632);

static_assert(sizeof(FCP_CMD) == 32);
static_assert(offsetof(FCP_CMD, FcpCntl) == 8 && offsetof(FCP_CMD, FcpCdb) == 12 && offsetof(FCP_CMD, fcpDl) == 28);
static_assert(sizeof(FCP_RSP) == 160);
static_assert(offsetof(FCP_RSP, rspStatus) == 8 && offsetof(FCP_RSP, rspResid) == 12);
static_assert(offsetof(FCP_RSP, rspSenseLen) == 16 && offsetof(FCP_RSP, rspResponseLen) == 20);
static_assert(offsetof(FCP_RSP, rspInfo) == 24 && offsetof(FCP_RSP, snsInfo) == 32);

static_assert(sizeof(VJ_QOS_ENTRY) == 32);
static_assert(offsetof(VJ_QOS_ENTRY, SrcPid) == 4 && offsetof(VJ_QOS_ENTRY, DstPid) == 8);
static_assert(offsetof(VJ_QOS_ENTRY, LunBeg) == 12 && offsetof(VJ_QOS_ENTRY, LunEnd) == 14);
static_assert(offsetof(VJ_QOS_ENTRY, SrcWWPN) == 16 && offsetof(VJ_QOS_ENTRY, DstWWPN) == 24);
static_assert(offsetof(VJ_QOS_CONFIG, Version) == 4 && offsetof(VJ_QOS_CONFIG, Length) == 6);
static_assert(offsetof(VJ_QOS_CONFIG, Checksum) == 8 && offsetof(VJ_QOS_CONFIG, NumEntries) == 10);
static_assert(offsetof(VJ_QOS_CONFIG, SizeOfEntry) == 12 && offsetof(VJ_QOS_CONFIG, Attributes) == 14);
static_assert(offsetof(VJ_QOS_CONFIG, Entry) == 16);

static_assert(sizeof(VJ_NPIV_QOS_PROP) == 22 && offsetof(VJ_NPIV_QOS_PROP, CompType) == 8);
static_assert(offsetof(VJ_NPIV_QOS_PROP, DeviceId) == 12);
static_assert(sizeof(VJ_NPIV_QOS_CAP) == 54 && offsetof(VJ_NPIV_QOS_CAP, NumOfCap) == 12);
static_assert(offsetof(VJ_NPIV_QOS_CAP, Cap) == 14);
static_assert(sizeof(VJ_NPIV_QOS_PARAM) == 36 && offsetof(VJ_NPIV_QOS_PARAM, WWPN) == 8);
static_assert(offsetof(VJ_NPIV_QOS_PARAM, WWNN) == 16 && offsetof(VJ_NPIV_QOS_PARAM, SloType) == 24);
static_assert(sizeof(VJ_NPIV_QOS_PERF) == 48 && offsetof(VJ_NPIV_QOS_PERF, InputMegaBytes) == 24);
static_assert(offsetof(VJ_NPIV_QOS_PERF, OutputMegaBytes) == 32);
static_assert(sizeof(VJ_NPIV_QOS_VP) == 32);
static_assert(offsetof(VJ_NPIV_QOS_LIST, NumOfEntries) == 6 && offsetof(VJ_NPIV_QOS_LIST, VP) == 8);

namespace bk::vox {

inline constexpr HBA_UINT32 kApiVersion = 2;

inline constexpr std::array<std::uint8_t, 4> kQosSignature{'V', 'Z', 'O', 'S'};
inline constexpr std::array<std::uint8_t, 4> kNpivSignature{'V', 'Z', 'V', 'P'};
inline constexpr std::uint16_t kRecordVersion = 1;

// A port QoS record: at least its header, at most what the driver caches.
inline constexpr std::uint32_t kQosHeaderBytes = 16;
inline constexpr std::uint32_t kQosMaxBytes = 32768;

inline constexpr std::uint32_t kNpivListHeaderBytes = offsetof(VJ_NPIV_QOS_LIST, VP);
inline constexpr std::uint32_t kNpivListMax = VJ_NPIV_QOS_LIST_MAX;

// Direction bits of FcpCntl[3].
enum class FcpDirection : std::uint8_t { none = 0, write = 1, read = 2, invalid = 3 };
inline FcpDirection fcp_direction(const FCP_CMD& cmd) { return static_cast<FcpDirection>(cmd.FcpCntl[3] & 0x3); }
// The LUN of the first addressing level: the upper 16 bits of FcpLunHigh.
inline std::uint16_t fcp_lun(const FCP_CMD& cmd) { return static_cast<std::uint16_t>(cmd.FcpLunHigh >> 16); }

// Header checks, in the order the handlers report them.
enum class RecordCheck { ok, bad_size, bad_signature, bad_version, bad_length, bad_checksum, bad_count };

// The 16-bit sum of the first `length` / 2 little-endian words of `record`
// (`length` at most record.size()).
std::uint16_t word_sum(std::span<const std::uint8_t> record, std::uint16_t length);

// A port QoS record to read into: its size and signature.
RecordCheck check_qos_get(std::span<const std::uint8_t> record);
// A port QoS record to write: size, signature, version, a Length inside the
// record and, for a Length of 2 or more, the checksum over it.
RecordCheck check_qos_set(std::span<const std::uint8_t> record);

// Signature and version of an NPIV QoS record (its first 8 bytes).
RecordCheck check_npiv_header(std::span<const std::uint8_t> record);
// The bytes of a virtual-port list of `entries` capacity; nullopt for 0 or
// above 256.
std::optional<std::uint32_t> npiv_list_bytes(std::uint16_t entries);

}  // namespace bk::vox
