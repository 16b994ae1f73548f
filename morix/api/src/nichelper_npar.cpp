// The NIC back end's partitioning side: an adapter's NIC-partition record
// read through an interface (every part on its own: a part the library
// refuses stays invalid), its eSwitch statistics, the partition, eSwitch,
// port-mirror and active-region writes, the management-function check, and
// the port masks of the partitions' PCI functions. The record owns its
// buffers (CoreZMalloc): a part read anew frees the one it replaces.
#include "nichelper.h"

#include "fchelper.h"

#include "coreutil_internal.h"

#include "morix/coreutil.h"
#include "morix/logmessage2.h"
#include "morix/morix_api.h"
#include "morix/nicnpar.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>

namespace morix::api::nic {

using morix::CoreBlock;

// The library's records as the partition record keeps them.
static_assert(sizeof(_morix_npar_mgmt_t::InterfaceVersion) == sizeof(CNA_NPAR_INTERFACE_VERSION));
// read_cam_ram copies a whole local array over CamRamMacAddr with one memcpy, so the two sizes
// must agree down to the byte.
static_assert(sizeof(_morix_npar_mgmt_t::CamRamMacAddr) == CNA_NPAR_CAM_RAM_MACS * sizeof(CNA_MAC_ADDR));

// Asks for the interface version alone and hands the library's status back unchanged. On failure
// the record stays as it was; on success the version bit is added to whatever bits are already
// set, unlike GetNPARInformation, which starts by clearing them.
CnaStatus CheckNPARMgmtFunc(const char* ifName, _morix_npar_mgmt_t* npar) {
    if (ifName == nullptr || npar == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    LogDebug(__FILE__, __LINE__, "CheckNPARMgmtFunc(): Getting NPAR information for ifName = %s\n", ifName);
    CNA_NPAR_INTERFACE_VERSION version{};
    const CnaStatus status = cnaNparGetInterfaceVersion(ifName, &version);
    if (status != CNA_STATUS_OK) {
        LogDebug(__FILE__, __LINE__, "***FAILURE*** cnaNparGetInterfaceVersion call failed with error code = %d\n",
                 static_cast<int>(status));
        return status;
    }
    std::memcpy(npar->InterfaceVersion, &version, sizeof version);
    npar->NparValidBits |= MORIX_NPAR_INTERFACE_VERSION;
    LogDebug(__FILE__, __LINE__, "Interface Version = %u", version.Version);
    return status;
}

namespace {

using Bytes = std::span<const std::uint8_t>;
using TwoCallRead = CnaStatus (*)(const char*, std::uint32_t*, std::uint32_t*, void*);

// Reads `width` bytes into the low end of a zeroed 64-bit word, which on a little-endian host is
// the zero-extended value. The width may be 8 at most. A read past the end of the bytes gives 0,
// and memcpy lets the offset be unaligned.
std::uint64_t read_word(Bytes bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    if (at + width <= bytes.size()) std::memcpy(&value, bytes.data() + at, width);
    return value;
}

// The write counterpart of read_word: on a little-endian host the first `width` bytes of the
// 64-bit one are 1 followed by zeros, so a field of 4 or 8 bytes becomes exactly 1. A position
// past the end is left unwritten.
void write_one(std::span<std::uint8_t> bytes, std::size_t at, std::size_t width) {
    const std::uint64_t one = 1;
    if (at + width <= bytes.size()) std::memcpy(bytes.data() + at, &one, width);
}

// A field of a part as its debug lines show it; width 6 is a MAC address.
struct LoggedField {
    const char* name;
    // Counted from the start of the buffer for a header field and from the start of its entry for
    // an entry field, since log_part passes a different span for each.
    std::size_t offset;
    std::size_t width;
    // Chooses the 0x%08X form; it has no effect on a 6-byte field, which is shown as a MAC
    // address.
    bool hex = false;
};

// A negative index marks a header field, shown without brackets. With prefix "PCI data func_cfg",
// index 2 and func_id 5 the line reads "PCI data func_cfg[2].func_id = 5"; with prefix "PCI data "
// and index -1 an op_type of 1 reads "PCI data op_type = 1".
void log_field(const char* prefix, int index, const LoggedField& f, Bytes bytes) {
    // A buffer shorter than its header still reaches this point, because log_part walks the header
    // fields whatever the size; fields that are not wholly inside are skipped.
    if (f.offset + f.width > bytes.size()) return;
    if (f.width == 6) {
        const std::string mac = MACAddressToString2(bytes.data() + f.offset);
        if (index < 0) LogDebug(__FILE__, __LINE__, "%s%s = %s", prefix, f.name, mac.c_str());
        else LogDebug(__FILE__, __LINE__, "%s[%d].%s = %s", prefix, index, f.name, mac.c_str());
        return;
    }
    // The number formats take an unsigned int. The numeric fields in the tables are 1, 2 or 4
    // bytes wide, so nothing is cut off; a wider field would need its own format.
    const auto value = static_cast<unsigned>(read_word(bytes, f.offset, f.width));
    // The bracketed formats take one more argument than the plain ones, so this choice must stay
    // in step with the index test at the two LogDebug calls below.
    const char* format = f.hex ? (index < 0 ? "%s%s = [0x%08X]" : "%s[%d].%s = [0x%08X]")
                               : (index < 0 ? "%s%s = %u" : "%s[%d].%s = %u");
    if (index < 0) LogDebug(__FILE__, __LINE__, format, prefix, f.name, value);
    else LogDebug(__FILE__, __LINE__, format, prefix, index, f.name, value);
}

// clang-format off
constexpr LoggedField kPciHeader[] = {{"op_type", 4, 4}, {"npar_cap", 8, 4}};
// Offsets within one entry. The MAC address ends at byte 22 and port_num starts at 24, its next
// 4-byte boundary.
constexpr LoggedField kPciEntry[] = {
    {"func_type", 0, 4}, {"func_id", 4, 4}, {"min_bw", 8, 4}, {"max_bw", 12, 4}, {"def_mac_addr", 16, 6},
    {"port_num", 24, 4}, {"pcfg_data1", 28, 4}};
// The header has no entry for max_pci_func here, as log_part prints that line itself from the
// number of whole entries.
constexpr LoggedField kNparHeader[] = {{"op_type", 8, 4}, {"cfg_flag", 12, 4}, {"npar_map", 16, 4}};
constexpr LoggedField kNparEntry[] = {
    {"func_id", 0, 4}, {"op_mode", 4, 4}, {"port_num", 8, 4}, {"fw_capab", 12, 4}, {"min_bw", 16, 4},
    {"max_bw", 20, 4}, {"avg_bw", 24, 4}, {"burst_size", 28, 4}, {"max_tx_queues", 32, 4},
    {"max_rx_queues", 36, 4}, {"ncfg_data1", 40, 4}};
// The checksum sits in bytes 254 and 255, so it is shown when an entry has at least 256 bytes;
// log_field drops it for a shorter one.
constexpr LoggedField kRegionEntry[] = {
    {"signature", 0, 4, true}, {"cap_mask", 4, 4, true}, {"port_num", 8, 1}, {"nic_flag_bits", 12, 4, true},
    {"max_bw", 16, 2}, {"min_bw", 18, 2}, {"vlan_tag", 20, 4}, {"mac_addr", 24, 6}, {"chksum", 254, 2, true}};
constexpr LoggedField kEswitchHeader[] = {
    {"operation", 8, 4}, {"port_num", 12, 4}, {"sub_cmd", 16, 4}, {"port_map", 20, 4, true}};
// The offsets must follow the layout of CNA_NPAR_ESWITCH_PARAMS by hand: nothing at compile time
// ties these tables to the library's structures, so a changed structure would just log wrong
// values.
constexpr LoggedField kEswitchEntry[] = {
    {"port_prop.valid", 0, 4}, {"port_prop.ivlan_id", 4, 4}, {"port_prop.ovlan_id", 8, 4},
    {"port_prop.anti_spoof_chk", 12, 4}, {"port_prop.prop_data1", 16, 4},
    {"port_policy.valid", 56, 4}, {"port_policy.mac_addr_change", 60, 4}, {"port_policy.tx_mcast_rep", 64, 4},
    {"port_policy.rx_mcast_rep", 68, 4}, {"port_policy.host_vlan_tag", 72, 4}, {"port_policy.promisc_mode", 76, 4},
    {"port_policy.vlan_filter", 80, 4}, {"port_policy.vlan_strip", 84, 4}, {"port_policy.offload_flags", 88, 4, true},
    {"port_policy.policy_data1", 92, 4}};
// clang-format on

// One part read in two calls: its call, valid bit, layout (header and
// entry sizes), the word each entry is preset to 1 at (width 0: none) and
// the fields its debug lines show.
struct BufferPart {
    const char* call_name;
    TwoCallRead call;
    // Set in NparValidBits by the callers of read_buffer_part, which does not touch the bits
    // itself.
    std::uint32_t bit;
    // Bytes before the first entry; 0 means that the entries start at the beginning of the buffer.
    std::size_t header;
    std::size_t entry;
    // Offset inside each entry, not inside the buffer; read_buffer_part adds the header and the
    // entry's own start.
    std::size_t preset_at = 0;
    std::size_t preset_width = 0;
    // Null leaves out the header fields and the max_pci_func line with them.
    const char* header_prefix = nullptr;
    std::span<const LoggedField> header_fields = {};
    // Null switches off all the debug lines of the part, the header's included, because log_part
    // tests it first.
    const char* entry_prefix = nullptr;
    std::span<const LoggedField> entry_fields = {};
};

const BufferPart kPciFunctionPart{"cnaNparGetPCIFunctionConfig_V2", cnaNparGetPCIFunctionConfig_V2,
                                  MORIX_NPAR_PCI_FUNCTION_CONFIG, sizeof(CNA_NPAR_PCI_FUNC_CONFIG_HEADER),
                                  sizeof(CNA_NPAR_FUNC_CFG), 0, 0, "PCI data ", kPciHeader, "PCI data func_cfg",
                                  kPciEntry};
// Each whole entry goes into the second call with its 4-byte entry_valid word already 1.
const BufferPart kNparConfigPart{"cnaNparGetNparConfig_V2", cnaNparGetNparConfig_V2, MORIX_NPAR_CONFIG,
                                 sizeof(CNA_NPAR_CONFIG_HEADER), sizeof(CNA_NPAR_NP_CFG),
                                 offsetof(CNA_NPAR_NP_CFG, entry_valid), 4, "NPAR cfg ", kNparHeader,
                                 "PCI data np_cfg", kNparEntry};
// With a header of 0 bytes, entry i starts at i times the size of CNA_NPAR_SETTINGS.
// NparK4XReadActiveNparRegion_V2 uses the same description to read into a caller's record.
const BufferPart kRegionPart{"cnaNparK4XReadActiveNparRegion_V2", cnaNparK4XReadActiveNparRegion_V2,
                             MORIX_NPAR_ACTIVE_REGION, 0, sizeof(CNA_NPAR_SETTINGS), 0, 0, nullptr, {},
                             "ROM Settings npar_settings", kRegionEntry};
const BufferPart kEswitchPart{"cnaNparGetESwitchConfig_V2", cnaNparGetESwitchConfig_V2, MORIX_NPAR_ESWITCH_CONFIG,
                              sizeof(CNA_NPAR_ESW_HEADER), sizeof(CNA_NPAR_ESWITCH_PARAMS), 0, 0,
                              "ESwitch data npar_esw_data.", kEswitchHeader, "ESwitch data npar_esw_data.eswitch_params",
                              kEswitchEntry};
// The 8-byte word at the very start of each entry is preset to 1. The log prefixes are left null,
// so the statistics are read without debug lines.
const BufferPart kGlobalStatsPart{"cnaNparGetESwitchGLBStats_V2", cnaNparGetESwitchGLBStats_V2,
                                  MORIX_NPAR_ESWITCH_GLOBAL_STATS, CNA_NPAR_ESW_STATS_HEADER_SIZE,
                                  sizeof(CNA_NPAR_ESW_STATS), 0, 8};
const BufferPart kVportStatsPart{"cnaNparGetESwitchVPortStats_V2", cnaNparGetESwitchVPortStats_V2,
                                 MORIX_NPAR_ESWITCH_VPORT_STATS, CNA_NPAR_ESW_STATS_HEADER_SIZE,
                                 sizeof(CNA_NPAR_ESW_STATS), 0, 8};

// The whole entries of `count` that fit a buffer of `size` bytes; the
// mismatch logged when the count asks for more.
std::uint32_t entries_that_fit(const BufferPart& part, std::uint32_t count, std::uint32_t size) {
    // The test comes before the subtraction because the unsigned difference would wrap for a
    // buffer shorter than the header. With a 16-byte header and 40-byte entries, 100 bytes give 84
    // / 40 = 2 entries, so a count of 3 is cut to 2.
    const std::uint64_t room = size < part.header ? 0 : (size - part.header) / part.entry;
    if (count <= room) return count;
    LogDebug(__FILE__, __LINE__, "%s: %u entries do not fit %u bytes; %u taken", part.call_name, count, size,
             static_cast<unsigned>(room));
    // The cast loses nothing: this line is reached when the room is below a 32-bit count.
    return static_cast<std::uint32_t>(room);
}

// `whole` must come from entries_that_fit for this same buffer: it bounds the subspan below, which
// has undefined behaviour when it runs past the end. The library's raw count would not do.
void log_part(const BufferPart& part, Bytes buffer, std::uint32_t whole) {
    if (part.entry_prefix == nullptr) return;
    if (part.header_prefix != nullptr) {
        // This shows the entries that fit, which can be lower than the count kept in the record.
        LogDebug(__FILE__, __LINE__, "%smax_pci_func = %u", part.header_prefix, whole);
        for (const LoggedField& f : part.header_fields) log_field(part.header_prefix, -1, f, buffer);
    }
    for (std::uint32_t i = 0; i < whole; ++i) {
        const Bytes entry = buffer.subspan(part.header + std::size_t{i} * part.entry, part.entry);
        for (const LoggedField& f : part.entry_fields) log_field(part.entry_prefix, static_cast<int>(i), f, entry);
    }
}

// How a failed call is logged: "<prefix>1.<call> call failed with error
// code = %d<suffix>" (or "2.").
struct FailureText {
    const char* prefix;
    const char* suffix;
};
constexpr FailureText kReadFailure{"GetNPARInformation: ***FAILURE*** ", "\n"};
constexpr FailureText kStatsFailure{"RefreshESwitchStatistics: ***FAILURE*** ", ""};
constexpr FailureText kRegionFailure{"", "\n"};

// `which` is 1 for the size query and 2 for the filling call. A refused first call in
// GetNPARInformation with code 5 gives "GetNPARInformation: ***FAILURE***
// 1.cnaNparGetNparConfig_V2 call failed with error code = 5".
void log_failure(const FailureText& text, int which, const char* call, CnaStatus status) {
    LogDebug(__FILE__, __LINE__, "%s%d.%s call failed with error code = %d%s", text.prefix, which, call,
             static_cast<int>(status), text.suffix);
}

// The outcome of a two-call read.
enum class ReadOutcome { read, first_failed, second_failed };

// The two calls of a part into `out` (replaced, its old buffer freed, only
// on success): a null buffer first (0 and 2 both report the size), then a
// zeroed buffer of that size with each whole entry preset.
ReadOutcome read_buffer_part(const char* ifName, const BufferPart& part, const FailureText& text,
                             _morix_npar_buf_t& out) {
    std::uint32_t count = 0;
    std::uint32_t size = 0;
    const CnaStatus first = part.call(ifName, &count, &size, nullptr);
    if (first != CNA_STATUS_OK && first != CNA_STATUS_SIZE_RETURNED) {
        log_failure(text, 1, part.call_name, first);
        return ReadOutcome::first_failed;
    }
    // The size comes from the library and decides the allocation, so it is bounded first. Going
    // over the limit counts as a failed first call, since no second call is made.
    if (size > kMaxNparPartSize) {
        LogDebug(__FILE__, __LINE__, "%s1.%s reported %u bytes, more than a part may hold%s", text.prefix,
                 part.call_name, size, text.suffix);
        return ReadOutcome::first_failed;
    }
    const std::uint32_t whole = entries_that_fit(part, count, size);
    // At least one byte is asked for even when the size is 0, so a null result means that memory
    // ran out, and the second call does not get the null buffer that would make it a size query
    // again.
    CoreBlock<std::uint8_t> buffer(static_cast<std::uint8_t*>(CoreZMalloc(std::max<std::uint32_t>(size, 1))));
    if (buffer == nullptr) {
        // No call was made here; running out of memory is logged and reported as a failure of the
        // second step.
        log_failure(text, 2, part.call_name, CNA_STATUS_NO_RESOURCES);
        return ReadOutcome::second_failed;
    }
    // The span covers the reported size and not the extra byte: for a size of 0 it is empty and
    // nothing is written or logged through it.
    const std::span<std::uint8_t> bytes(buffer.get(), size);
    // With a 16-byte header, 40-byte entries and a preset at 0, entries 0 and 1 are marked at
    // bytes 16 and 56. This must happen before the second call, which receives the preset words as
    // input.
    if (part.preset_width != 0)
        for (std::uint32_t i = 0; i < whole; ++i)
            write_one(bytes, part.header + std::size_t{i} * part.entry + part.preset_at, part.preset_width);
    // The second call works on copies of the count and size. Whatever it writes there, `whole` and
    // the stored descriptor still describe the buffer that was allocated.
    std::uint32_t second_count = count;
    std::uint32_t second_size = size;
    const CnaStatus second = part.call(ifName, &second_count, &second_size, buffer.get());
    if (second != CNA_STATUS_OK) {
        log_failure(text, 2, part.call_name, second);
        return ReadOutcome::second_failed;
    }
    // Logging comes before the release below, while the local owner still holds the bytes.
    log_part(part, bytes, whole);
    // The old buffer goes after both calls have succeeded, so the failure returns above leave
    // `out` as it was. `out.buffer` must therefore be null or owned memory on entry, never an
    // uninitialised pointer.
    if (out.buffer != nullptr) CoreFree(out.buffer);
    // The count is kept as the library reported it, even when fewer entries fit. Code that walks
    // the buffer must bound itself by the size as well.
    out = {count, size, buffer.release()};
    return ReadOutcome::read;
}

// A part of the record read into a fixed record: `store` keeps it on
// success.
template <class Read, class Store>
void read_fixed_part(_morix_npar_mgmt_t& npar, std::uint32_t bit, const char* failure, Read read, Store store) {
    // `failure` is a format with one %d for the status. The bit is not cleared on failure; this
    // relies on GetNPARInformation having zeroed the bits beforehand.
    const CnaStatus status = read();
    if (status != CNA_STATUS_OK) {
        LogDebug(__FILE__, __LINE__, failure, static_cast<int>(status));
        return;
    }
    // The value is stored before the bit is set, so a set bit stands for data already in place.
    store();
    npar.NparValidBits |= bit;
}

void read_buffer_into(const char* ifName, _morix_npar_mgmt_t& npar, const BufferPart& part,
                      _morix_npar_buf_t& out) {
    // After a failed read an older buffer may still hang on the record with its bit clear. Readers
    // must go by the bit, not by whether the pointer is null.
    if (read_buffer_part(ifName, part, kReadFailure, out) == ReadOutcome::read) npar.NparValidBits |= part.bit;
}

void read_interface_version(const char* ifName, _morix_npar_mgmt_t& npar) {
    // The library fills a local, so a failed call cannot leave a half-written version in the
    // record.
    CNA_NPAR_INTERFACE_VERSION version{};
    read_fixed_part(
        npar, MORIX_NPAR_INTERFACE_VERSION,
        "GetNPARInformation: ***FAILURE*** cnaNparGetInterfaceVersion call failed with error code = %d\n",
        [&] { return cnaNparGetInterfaceVersion(ifName, &version); },
        [&] {
            std::memcpy(npar.InterfaceVersion, &version, sizeof version);
            LogDebug(__FILE__, __LINE__, "Interface Version = %u", version.Version);
        });
}

void read_port_mirror(const char* ifName, _morix_npar_mgmt_t& npar) {
    CNA_NPAR_PORT_MIRROR_CONFIG mirror{};
    read_fixed_part(
        npar, MORIX_NPAR_PORT_MIRROR,
        "GetNPARInformation: ***FAILURE*** cnaNparGetPortMirrorConfig call failed with error code = %d\n",
        [&] { return cnaNparGetPortMirrorConfig(ifName, &mirror); },
        [&] {
            npar.PortMirrorConfig = mirror;
            LogDebug(__FILE__, __LINE__, "Port Mirror op_type = %u", mirror.op_type);
            LogDebug(__FILE__, __LINE__, "Port Mirror action = %u", mirror.action);
            LogDebug(__FILE__, __LINE__, "Port Mirror dest_npar = %u", mirror.dest_npar);
            LogDebug(__FILE__, __LINE__, "Port Mirror src_npar = %u", mirror.src_npar);
            LogDebug(__FILE__, __LINE__, "Port Mirror port_num = %u", mirror.port_num);
            LogDebug(__FILE__, __LINE__, "Port Mirror pm_data1 = %u", mirror.pm_data1);
            LogDebug(__FILE__, __LINE__, "Port Mirror pm_datap = %llu", static_cast<unsigned long long>(mirror.pm_datap));
            LogDebug(__FILE__, __LINE__, "Port Mirror rsvdp = %llu", static_cast<unsigned long long>(mirror.rsvdp));
        });
}

void read_bus_id(const char* ifName, _morix_npar_mgmt_t& npar) {
    // Zeroed and exactly as large as the record's field, so the copy below replaces every byte and
    // no tail of an earlier, longer id remains.
    char bus_id[sizeof npar.PciBusId] = {};
    read_fixed_part(
        npar, MORIX_NPAR_PCI_BUS_ID,
        "GetNPARInformation: ***FAILURE*** cnaNparGetPCIBusID call failed with error code = %d\n",
        [&] { return cnaNparGetPCIBusID(ifName, bus_id); },
        [&] {
            std::memcpy(npar.PciBusId, bus_id, sizeof bus_id);
            // The precision stops the print at the array's end in case the id fills it without a
            // terminator.
            LogDebug(__FILE__, __LINE__, "npar_pci_busuid = %.*s", static_cast<int>(sizeof bus_id), bus_id);
        });
}

void read_cam_ram(const char* ifName, _morix_npar_mgmt_t& npar) {
    CNA_MAC_ADDR macs[CNA_NPAR_CAM_RAM_MACS] = {};
    read_fixed_part(
        npar, MORIX_NPAR_CAM_RAM_MACS, "***FAILURE*** cnaNparGetCamRamMacAddr call failed with error code = %d\n",
        [&] { return cnaNparGetCamRamMacAddr(ifName, macs); },
        [&] {
            std::memcpy(npar.CamRamMacAddr, macs, sizeof macs);
            for (std::size_t i = 0; i < CNA_NPAR_CAM_RAM_MACS; ++i)
                LogDebug(__FILE__, __LINE__, "cnaNparGetCamRamMacAddr[%d].mac_addr = %s", static_cast<int>(i),
                         MACAddressToString2(macs[i].Addr));
        });
}

// The masks' own convention: the first call answers non-zero with the size.
void read_capability_masks(const char* ifName, _morix_npar_mgmt_t& npar) {
    constexpr const char* kFailure =
        "GetNPARInformation: ***FAILURE*** cnaNparGetPCIFunctionCapabilityMasks call failed with error code = %d\n";
    std::uint32_t size = 0;
    CnaStatus status = cnaNparGetPCIFunctionCapabilityMasks(ifName, nullptr, &size);
    // A non-zero status together with a usable size is what leads to the second call. A first call
    // that returns OK, a size of 0 or one over the limit falls through to the failure line, with
    // the valid bit still clear.
    if (status != CNA_STATUS_OK && size != 0 && size <= kMaxNparPartSize) {
        CoreBlock<std::uint32_t> masks(static_cast<std::uint32_t*>(CoreZMalloc(size)));
        status = masks == nullptr ? CNA_STATUS_NO_RESOURCES
                                  : cnaNparGetPCIFunctionCapabilityMasks(ifName, masks.get(), &size);
        if (status == CNA_STATUS_OK) {
            // The earlier masks are freed once the new ones are in hand; after a failure they stay
            // attached without a valid bit, which FillNparCapable checks for.
            if (npar.CapabilityMasks != nullptr) CoreFree(npar.CapabilityMasks);
            npar.CapabilityMasks = masks.release();
            // The size is in bytes and a mask takes 4, so 32 bytes make 8 masks.
            npar.CapabilityMaskCount = size / 4;
            npar.NparValidBits |= MORIX_NPAR_CAPABILITY_MASKS;
            return;
        }
    }
    LogDebug(__FILE__, __LINE__, kFailure, static_cast<int>(status));
}

// The two texts are formats with different arguments: `call_failure` takes the status as %d, while
// `shown` takes the interface name and then the mask. Swapping them would mismatch the arguments.
void read_mask(const char* ifName, _morix_npar_mgmt_t& npar, std::uint32_t bit, const char* call_failure,
               const char* shown, CnaStatus (*call)(const char*, std::uint32_t*), std::uint32_t& field) {
    std::uint32_t mask = 0;
    read_fixed_part(
        npar, bit, call_failure, [&] { return call(ifName, &mask); },
        [&] {
            field = mask;
            LogDebug(__FILE__, __LINE__, shown, ifName, mask);
        });
}

// The length is bounded by the field, so a name that fills it without a terminator is still read
// within it. The result is a copy, which stays valid when the record's own name is rewritten; an
// empty field gives an empty name.
std::string mgmt_name(const _morix_adapter_t& adapter) {
    const char* name = adapter.npar_mgmt.MgmtFuncIfName;
    return {name, strnlen(name, sizeof adapter.npar_mgmt.MgmtFuncIfName)};
}

// A setter: 2 for a null entry; 22 when the management function does not
// open; the library call with its name; 0, or 5 logged with `failure`.
template <class Call>
MorixStatus npar_write(_morix_adapter_t* adapter, const char* success, const char* failure, Call call) {
    // Checked before mgmt_name, which dereferences the adapter.
    if (adapter == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const std::string name = mgmt_name(*adapter);
    // The port is held open around the call, but its handle is not used: the library's partition
    // calls take the interface name. The lambda runs inside this call, so capturing locals by
    // reference is fine.
    return with_port(name.c_str(), [&](CnaHandle) -> MorixStatus {
        const CnaStatus status = call(name.c_str());
        if (status != CNA_STATUS_OK) {
            // `failure` must contain one %u. The library's own code appears in this line and
            // nowhere else, as the caller gets the same status for every refused call.
            LogDebug(__FILE__, __LINE__, failure, static_cast<unsigned>(status));
            return MORIX_STATUS_NPAR_REGION_WRITE_FAILED;
        }
        if (success != nullptr) LogDebug(__FILE__, __LINE__, "%s", success);
        return MORIX_SUCCESS;
    });
}

}  // namespace

// Returns nothing: a caller learns what was read from NparValidBits. A failed part does not stop
// the ones after it.
void GetNPARInformation(const char* ifName, _morix_npar_mgmt_t* npar) {
    if (ifName == nullptr || npar == nullptr) return;
    // All bits go first, since the readers below set bits on success but do not clear them on
    // failure. The buffers are kept here and replaced part by part.
    npar->NparValidBits = 0;
    // This name is what the setters and refresh calls later use through mgmt_name, so they address
    // the interface last read here.
    fc::copy_text(npar->MgmtFuncIfName, ifName);
    LogDebug(__FILE__, __LINE__, "GetNPARInformation(): Getting NPAR information for ifName = %s\n",
             npar->MgmtFuncIfName);
    // The library writes at most a serial id's width into the zeroed text.
    char serial[2 * CNA_SERIAL_ID_SIZE] = {};
    // The serial number is logged and not kept, and it has no valid bit.
    if (const CnaStatus status = cnaNparGetSerialID(ifName, serial); status == CNA_STATUS_OK)
        LogDebug(__FILE__, __LINE__, "Serial Number = %s, ifName = %s", serial, npar->MgmtFuncIfName);
    else
        LogDebug(__FILE__, __LINE__, "***FAILURE*** cnaNparGetSerialID call failed with error code = %d\n",
                 static_cast<int>(status));
    read_interface_version(ifName, *npar);
    read_port_mirror(ifName, *npar);
    read_buffer_into(ifName, *npar, kPciFunctionPart, npar->PciFunctionConfig);
    read_buffer_into(ifName, *npar, kNparConfigPart, npar->NparConfig);
    read_bus_id(ifName, *npar);
    read_buffer_into(ifName, *npar, kRegionPart, npar->ActiveNparRegion);
    read_buffer_into(ifName, *npar, kEswitchPart, npar->ESwitchConfig);
    read_cam_ram(ifName, *npar);
    // Must come before FillNparCapable below, which derives its answer from these masks and their
    // bit.
    read_capability_masks(ifName, *npar);
    read_mask(ifName, *npar, MORIX_NPAR_EXCLUSIVITY_MASK,
              "***FAILURE*** cnaNparGetFeatureExclusivityMask call failed with error code = %d\n",
              "[%s] ExclusivityMask is [0x%08X]\n", cnaNparGetFeatureExclusivityMask, npar->ExclusivityMask);
    read_mask(ifName, *npar, MORIX_NPAR_FEATURE_MASK,
              "***FAILURE*** cnaNparGetFeatureMask call failed with error code = %d\n", "[%s] FeatureMask is [0x%08X]\n",
              cnaNparGetFeatureMask, npar->FeatureMask);
    // Clears and sets its own two bits, so it works here after the full reset as well as on its
    // own from RefreshNPARStats.
    RefreshESwitchStatistics(ifName, npar);
    FillNparCapable(npar);
    LogDebug(__FILE__, __LINE__, "GetNPARInformation(): End of getting NPAR information for ifName = %s\n",
             npar->MgmtFuncIfName);
}

// Renews the two statistics parts and leaves the other bits and buffers alone. Pointers a caller
// took to the old statistics are dead after this call, whether or not the new read succeeds.
void RefreshESwitchStatistics(const char* ifName, _morix_npar_mgmt_t* npar) {
    if (ifName == nullptr || npar == nullptr) return;
    for (const auto& [part, descriptor] : {std::pair{&kGlobalStatsPart, &npar->ESwitchGlobalStats},
                                           std::pair{&kVportStatsPart, &npar->ESwitchVPortStats}}) {
        // The old buffer is dropped before the read, so a failure leaves an empty descriptor and
        // not stale counters. Emptying it right after the free is essential: read_buffer_part
        // frees a non-null buffer itself and would free this one twice.
        if (descriptor->buffer != nullptr) CoreFree(descriptor->buffer);
        *descriptor = {};
        npar->NparValidBits &= ~part->bit;
        if (read_buffer_part(ifName, *part, kStatsFailure, *descriptor) == ReadOutcome::read)
            npar->NparValidBits |= part->bit;
    }
}

// Works purely from the record and makes no library call, so it must run again whenever the masks
// change. Without valid masks the answer is 0.
void FillNparCapable(_morix_npar_mgmt_t* npar) {
    if (npar == nullptr) return;
    npar->NparCapable = 0;
    if ((npar->NparValidBits & MORIX_NPAR_CAPABILITY_MASKS) == 0 || npar->CapabilityMasks == nullptr) return;
    constexpr std::uint32_t kCapable = 0x80000002u;
    for (std::uint32_t i = 0; i < npar->CapabilityMaskCount; ++i) {
        // Both bits must be set in the same mask. 0x80000006 qualifies; 0x80000000 in one function
        // and 0x00000002 in another do not add up.
        if ((npar->CapabilityMasks[i] & kCapable) == kCapable) {
            npar->NparCapable = 1;
            return;
        }
    }
}

// Success means that the read was run, not that each part was obtained; the caller has to look at
// NparValidBits.
MorixStatus RefreshNPARInfo(_morix_adapter_t* adapter) {
    if (adapter == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    // A copy is needed because GetNPARInformation writes MgmtFuncIfName in the record while it is
    // still using the name it was given.
    const std::string name = mgmt_name(*adapter);
    GetNPARInformation(name.c_str(), &adapter->npar_mgmt);
    return MORIX_SUCCESS;
}

// As with RefreshNPARInfo, a failed statistics read shows in the valid bits and not in the status.
MorixStatus RefreshNPARStats(_morix_adapter_t* adapter) {
    if (adapter == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const std::string name = mgmt_name(*adapter);
    RefreshESwitchStatistics(name.c_str(), &adapter->npar_mgmt);
    return MORIX_SUCCESS;
}

MorixStatus NparSetNparConfig(_morix_adapter_t* adapter, const MORIX_NPAR_CFG_V1_T& config) {
    // The argument is const; the copy gives the library call modifiable bytes, and anything it
    // does to them stays out of the caller's configuration.
    MORIX_NPAR_CFG_V1_T copy = config;
    return npar_write(adapter, "cnaNparSetNparConfig() call succeeded",
                      "cnaNparSetNparConfig() failed with error code = %u",
                      [&](const char* name) { return cnaNparSetNparConfig(name, copy.Bytes); });
}

// The three pointers go to the library as they came, so changes it makes to them reach the caller,
// who keeps ownership of the buffer. The record's NparConfig is not updated; RefreshNPARInfo reads
// it anew.
MorixStatus NparSetNparConfig_V2(_morix_adapter_t* adapter, std::uint32_t* count, std::uint32_t* size, void* buffer) {
    return npar_write(adapter, "cnaNparSetNparConfig_V2() call succeeded",
                      "cnaNparSetNparConfig_V2() failed with error code = %u",
                      [&](const char* name) { return cnaNparSetNparConfig_V2(name, count, size, buffer); });
}

MorixStatus NparSetESwitchConfig(_morix_adapter_t* adapter, const MORIX_NPAR_ESW_CFG_V1_T& config) {
    // Copied for the same reason as in NparSetNparConfig.
    MORIX_NPAR_ESW_CFG_V1_T copy = config;
    return npar_write(adapter, "cnaNparSetESwitchConfig() call succeeded",
                      "cnaNparSetESwitchConfig() failed with error code = %u",
                      [&](const char* name) { return cnaNparSetESwitchConfig(name, copy.Bytes); });
}

// Passes the caller's pointers straight on, as NparSetNparConfig_V2 does, and leaves the record's
// ESwitchConfig as it was until the next refresh.
MorixStatus NparSetESwitchConfig_V2(_morix_adapter_t* adapter, std::uint32_t* count, std::uint32_t* size,
                                    void* buffer) {
    return npar_write(adapter, "cnaNparSetESwitchConfig_V2() call succeeded",
                      "cnaNparSetESwitchConfig_V2() failed with error code = %u",
                      [&](const char* name) { return cnaNparSetESwitchConfig_V2(name, count, size, buffer); });
}

MorixStatus NparSetPortMirrorConfig(_morix_adapter_t* adapter, const _morix_port_mirror_cfg_t& config) {
    const _morix_port_mirror_cfg_t copy = config;
    return npar_write(adapter, "cnaNparSetPortMirrorConfig() call succeeded",
                      "cnaNparSetPortMirrorConfig() failed with error code = %u",
                      [&](const char* name) { return cnaNparSetPortMirrorConfig(name, &copy); });
}

// The caller's buffer must hold MORIX_NPAR_REGION_V1_SIZE bytes, the length given to the library.
MorixStatus NparK4XReadActiveNparRegion(_morix_adapter_t* adapter, std::uint8_t* buffer) {
    // npar_write has the same check, but the reference to npar_mgmt is formed before it is called.
    if (adapter == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    _morix_npar_mgmt_t& npar = adapter->npar_mgmt;
    const MorixStatus status =
        npar_write(adapter, nullptr, "cnaNparK4XReadActiveNparRegion() failed with error code = %u",
                   [&](const char* name) { return cnaNparK4XReadActiveNparRegion(name, MORIX_NPAR_REGION_V1_SIZE, buffer); });
    // The bit follows the library's answer. If the management function did not open, the library
    // was not asked, and the bit keeps its earlier value.
    if (status == MORIX_SUCCESS) npar.NparValidBits |= MORIX_NPAR_ACTIVE_REGION;
    else if (status == MORIX_STATUS_NPAR_REGION_WRITE_FAILED) npar.NparValidBits &= ~MORIX_NPAR_ACTIVE_REGION;
    return status;
}

MorixStatus NparK4XReadActiveNparRegion_V2(_morix_adapter_t* adapter, _morix_npar_buf_t* region) {
    if (adapter == nullptr || region == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    // The region must come in with a null or an owned buffer. It is emptied before the port is
    // opened, so after any later failure the caller holds an empty region and not the old one.
    MORIX_FreeMem(region->buffer);
    *region = {};
    _morix_npar_mgmt_t& npar = adapter->npar_mgmt;
    const std::string name = mgmt_name(*adapter);
    return with_port(name.c_str(), [&](CnaHandle) -> MorixStatus {
        switch (read_buffer_part(name.c_str(), kRegionPart, kRegionFailure, *region)) {
        case ReadOutcome::read: npar.NparValidBits |= MORIX_NPAR_ACTIVE_REGION; return MORIX_SUCCESS;
        // A failed second step clears the bit, while a failed size query leaves it as it was; both
        // return the same status after the switch.
        case ReadOutcome::second_failed: npar.NparValidBits &= ~MORIX_NPAR_ACTIVE_REGION; break;
        case ReadOutcome::first_failed: break;
        }
        return MORIX_STATUS_NPAR_REGION_WRITE_FAILED;
    });
}

// Reads MORIX_NPAR_REGION_V1_SIZE bytes from the buffer, so a shorter one is not allowed. Neither
// the record's copy of the region nor its valid bit changes.
MorixStatus NparK4XWriteActiveNparRegion(_morix_adapter_t* adapter, std::uint8_t* buffer) {
    return npar_write(adapter, nullptr, "cnaNparK4XWriteActiveNparRegion() failed with error code = %u",
                      [&](const char* name) {
                          return cnaNparK4XWriteActiveNparRegion(name, MORIX_NPAR_REGION_V1_SIZE, buffer);
                      });
}

MorixStatus NparK4XWriteActiveNparRegion_V2(_morix_adapter_t* adapter, _morix_npar_buf_t* region) {
    // Checked here because the lambda below dereferences the region, which npar_write knows
    // nothing about.
    if (region == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    return npar_write(adapter, nullptr, "cnaNparK4XWriteActiveNparRegion_V2() failed with error code = %u",
                      [&](const char* name) {
                          // The count and size are passed as the addresses of the region's own
                          // fields, so a value the library writes back lands in the region. The
                          // buffer stays the caller's to free.
                          return cnaNparK4XWriteActiveNparRegion_V2(name, &region->max_pci_func, &region->size_buff,
                                                                    region->buffer);
                      });
}

}  // namespace morix::api::nic

extern "C" {

// One hexadecimal digit per function: entry i is 1 shifted left by 4 * i, so entry 3 is
// 0x00001000. A map built by OR-ing entries keeps one digit for each function.
const uint32_t NPARPortMasks[MORIX_NPAR_PORT_MASKS] = {0x00000001, 0x00000010, 0x00000100, 0x00001000,
                                                        0x00010000, 0x00100000, 0x01000000, 0x10000000};

// Finds the one port that has at least two counted records and returns its number with the OR of
// those records' masks. Null records, no such port or two such ports give port 2 and map
// 0xFFFFFFFF.
void GetPortNumAndPortMap(const uint32_t records[MORIX_NPAR_PORT_MASKS][MORIX_NPAR_RECORD_WORDS], uint32_t* portMap,
                          uint32_t* portNum) {
    constexpr uint32_t kNoMap = 0xFFFFFFFF;
    constexpr uint32_t kNoPort = 2;
    // The words of a record that count it for a port.
    constexpr std::size_t kCountedWord = 2;
    constexpr std::size_t kPortWord = 8;
    uint32_t number = kNoPort;
    uint32_t map = kNoMap;
    if (records != nullptr) {
        uint32_t counts[2] = {};
        uint32_t maps[2] = {};
        for (std::size_t i = 0; i < MORIX_NPAR_PORT_MASKS; ++i) {
            const uint32_t port = records[i][kPortWord];
            // The port test also guards the two-element arrays below: a word above 1 would index
            // past them.
            if (records[i][kCountedWord] != 1 || port > 1) continue;
            ++counts[port];
            maps[port] |= NPARPortMasks[i];
        }
        // When each port has two or more records neither is chosen, so four records on each give
        // the defaults.
        const bool both = counts[0] > 1 && counts[1] > 1;
        // With records 0 and 2 on port 0 and record 1 on port 1 the counts are 2 and 1, so the
        // number is 0 and the map 0x00000001 | 0x00000100 = 0x00000101.
        if (!both && counts[0] >= 2) {
            number = 0;
            map = maps[0];
        } else if (!both && counts[1] >= 2) {
            number = 1;
            map = maps[1];
        }
    }
    LogDebug(__FILE__, __LINE__, "GetPortNumAndPortMap: *port_num = [%d]", static_cast<int>(number));
    LogDebug(__FILE__, __LINE__, "GetPortNumAndPortMap: *port_map = [0x%08X]", map);
    // Either output may be null when the caller wants just the other; one that is given is written
    // in every case, with the defaults if no port was chosen.
    if (portMap != nullptr) *portMap = map;
    if (portNum != nullptr) *portNum = number;
}

}  // extern "C"
