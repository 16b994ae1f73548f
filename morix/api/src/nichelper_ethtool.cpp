// The NIC back end's talk with the host's NIC drivers through the ethtool
// interface on "/vmfs/devices/char/vmkdriver/<interface>": the driver's own
// statistics with their display names, and the ring, offload and
// coalescing parameters of one interface. Each routine opens the device
// for its call and closes it on every path. An interface name is checked
// before any path is formed: it names the device and fills the request's
// 16-byte name field, so it must be one path element of at most 15
// characters.
#include "nichelper.h"

#include "coreutil_internal.h"
#include "fchelper.h"
#include "morix_entry.h"
#include "seams.h"

#include "brenik/paths.h"
#include "morix/coreutil.h"
#include "morix/logmessage2.h"

#include <linux/ethtool.h>
#include <net/if.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace morix::api::nic {

using morix::CoreBlock;

// The records are the published ethtool ones.
static_assert(sizeof(ethtool_drvinfo) == 196, "driver information");
// The sizes below are part of the kernel interface: the driver fills these records in place, so a
// header that laid one out differently must stop the build instead of shifting every field after
// the difference.
static_assert(sizeof(ethtool_ringparam) == 36, "ring parameters");
static_assert(sizeof(ethtool_coalesce) == 92, "coalescing");
static_assert(sizeof(ethtool_value) == 8, "value");
// Both structs are only headers, ending in an array without a size of its own.
// GetNICStatisticsInfo adds the room for n names or n values to these 12 and 8 bytes.
static_assert(sizeof(ethtool_gstrings) == 12 && sizeof(ethtool_stats) == 8, "string set and statistics headers");
// The 16 bytes before the data pointer are the name field, which is why a name may have 15
// characters and its terminator.
static_assert(sizeof(ifreq) == 40 && offsetof(ifreq, ifr_data) == 16, "interface request");
// SetCoalesce and GetCoalesce move all the values with one memcpy. This holds only while the
// parameter record keeps the same 88 bytes (92 less the 4 of the command) between
// rx_coalesce_usecs and valid_mask. A field inserted there, or moved out, fails here. The check
// covers the span's length, not the order of the fields within it, which must also follow
// ethtool_coalesce.
static_assert(sizeof(ethtool_coalesce) - sizeof(std::uint32_t) ==
                  offsetof(_morix_nic_params, valid_mask) - offsetof(_morix_nic_params, rx_coalesce_usecs),
              "the 22 coalescing values");

namespace {

constexpr unsigned long kEthtoolRequest = 0x8946;  // SIOCETHTOOL
// The interface name is appended directly, so the closing slash has to stay.
constexpr std::string_view kDriverFolder = "/vmfs/devices/char/vmkdriver/";

// A driver counter's display name.
struct CounterName {
    // Compared whole and with case, so a counter spelled in two ways, such as "rcvd bad skb" and
    // "rcvd_badskb", needs a row for each spelling.
    std::string_view driver;
    std::string_view shown;
};

// clang-format off
constexpr CounterName kCounterNames[] = {
    {"rcvd bad skb", "Received Bad SKB"}, {"rcvd_badskb", "Received Bad SKB"},
    {"xmit called", "Transmit Called"}, {"xmit_called", "Transmit Called"},
    {"xmited frames", "Transmit Frames"},
    {"xmit finished", "Transmit Finished"}, {"xmit_finished", "Transmit Finished"},
    {"bad skb len", "Bad SKB Length"}, {"bad_skblen", "Bad SKB Length"},
    {"no cmd desc", "No Command Descriptor"},
    {"polled", "Polled"},
    {"uphappy", "Up Happy"},
    {"updropped", "Up Dropped"},
    {"rx_dropped", "Receive Dropped"},
    {"tx dropped", "Transmit Dropped"}, {"tx_dropped", "Transmit Dropped"},
    {"txOutOfBounceBuf dropped", "Transmit Out Of Bounce Buffer Dropped"},
    {"csummed", "Checksummed"},
    {"rx_pkts", "Receive Packets"},
    {"tx_pkts", "Transmit Packets"},
    {"lro_pkts", "LRO Packets"},
    {"lro_bytes", "LRO Bytes"},
    {"tso_pkts", "TSO Packets"},
    {"tso_bytes", "TSO Bytes"},
    {"no rcv", "No Receive"},
    {"rx bytes", "Receive Bytes"}, {"rx_bytes", "Receive Bytes"},
    {"tx bytes", "Transmit Bytes"}, {"tx_bytes", "Transmit Bytes"},
    {"tx_mcast_pkts", "Transmit Multicast Packets"},
    {"rx_mcast_pkts", "Receive Multicast Packets"},
    {"tx_bcast_pkts", "Transmit Broadcast Packets"},
    {"rx_bcast_pkts", "Receive Broadcast Packets"},
    {"tx_ucast_pkts", "Transmit Unicast Packets"},
    {"rx_ucast_pkts", "Receive Unicast Packets"},
    {"tx_ctl_pkts", "Transmit Control Packets"},
    {"rx_ctl_pkts", "Receive Control Packets"},
    {"tx_pause_pkts", "Transmit Pause Packets"},
    {"rx_pause_pkts", "Receive Pause Packets"},
    {"tx_64_pkts", "Transmit 64 Packets"},
    {"rx_64_pkts", "Receive 64 Packets"},
    {"tx_65_to_127_pkts", "Transmit 65 To 127 Packets"},
    {"rx_65_to_127_pkts", "Receive 65 To 127 Packets"},
    {"tx_128_to_255_pkts", "Transmit128To255Packets"},
    {"rx_128_255_pkts", "Receive 128 To 255 Packets"},
    {"tx_256_511_pkts", "Transmit 256 To 511 Packets"},
    {"rx_256_511_pkts", "Receive 256 To 511 Packets"},
    {"tx_512_to_1023_pkts", "Transmit 512 To 1023 Packets"},
    {"rx_512_to_1023_pkts", "Receive 512 To 1023 Packets"},
    {"tx_1024_to_1518_pkts", "Transmit 1024 To 1518 Packets"},
    {"rx_1024_to_1518_pkts", "Receive 1024 To 1518 Packets"},
    {"tx_1519_to_max_pkts", "Transmit 1519 To Max Packets"},
    {"rx_1519_to_max_pkts", "Receive 1519 To Max Packets"},
    {"tx_undersize_pkts", "Transmit Undersize Packets"},
    {"rx_undersize_pkts", "Receive Undersize Packets"},
    {"tx_oversize_pkts", "Transmit Oversize Packets"},
    {"rx_oversize_pkts", "Receive Oversize Packets"},
    {"rx_bytes_ok", "Receive Bytes Ok"},
    {"rx_pkts_ok", "Receive Packets Ok"},
    {"rx_jabber_pkts", "Receive Jabber Packets"},
    {"rx_undersize_fcerr_pkts", "Receive Undersize Fcerr Packets"},
    {"rx_drop_events", "Receive Drop Events"},
    {"rx_fcerr_pkts", "Receive Fcerr Packets"},
    {"rx_align_err", "Receive Align Error"},
    {"rx_symbol_err", "Receive Symbol Error"},
    {"rx_mac_err", "Receive MAC Error"},
    {"rx_len_err_pkts", "Receive Length Error Packets"},
};
// clang-format on

// The driver's device for one call; null (logged) when the name is
// refused or the device does not open.
std::unique_ptr<seams::DriverDevice> open_driver(const char* ifName, const char* openFailure) {
    // This comes first because the path below is built by appending ifName to a string, which
    // needs a non-null, terminated text. A refused name is logged here whatever openFailure is.
    if (!driver_if_name_ok(ifName)) {
        LogError(__FILE__, __LINE__, "interface name refused for the driver device");
        return nullptr;
    }
    std::unique_ptr<seams::DriverDevice> device =
        seams::open_driver_device(brenik::paths::resolve(std::string(kDriverFolder) + ifName));
    // A null openFailure keeps a failed open out of the log; the caller then has only the null
    // result to report by its status.
    if (device == nullptr && openFailure != nullptr) LogError(__FILE__, __LINE__, "%s", openFailure);
    return device;
}

// One ethtool command on the device: 0, or -1 with errno.
int ethtool(seams::DriverDevice& device, const char* ifName, void* command) {
    // The zero fill and the copy of at most 15 characters together leave the name terminated.
    ifreq request{};
    std::strncpy(request.ifr_name, ifName, sizeof request.ifr_name - 1);
    // The driver takes the command code from the first word of this record and, for a read, writes
    // its answer over the same record. The record must therefore start with its cmd field, be
    // large enough for the answer and outlive the call.
    request.ifr_data = static_cast<char*>(command);
    return device.request(kEthtoolRequest, &request);
}

// ---- Ring parameters ----

struct RingMessages {
    const char* open;
    // The status for a failed read differs by getter: the transmit one reports the ring parameters
    // as not read, the jumbo and receive ones report the interface as not opened.
    MorixStatus read_failure;
    // Used as a format string with errno as its one argument, so a text may hold a single %d or no
    // conversion at all.
    const char* read;
};

// The pointer to member picks one ring size out of the record, so the three ring getters share
// this body and differ in field, messages and read status.
MorixStatus get_ring(const char* ifName, std::uint32_t ethtool_ringparam::*field, std::uint32_t* value,
                     const RingMessages& messages) {
    const auto device = open_driver(ifName, messages.open);
    if (device == nullptr) return MORIX_STATUS_INTERFACE_NOT_OPENED;
    ethtool_ringparam ring{};
    ring.cmd = ETHTOOL_GRINGPARAM;
    if (ethtool(*device, ifName, &ring) != 0) {
        LogError(__FILE__, __LINE__, messages.read, errno);
        return messages.read_failure;
    }
    // Written only after a successful read, so on failure the caller's value stays as it was. A
    // null pointer still runs the request and reports its status.
    if (value != nullptr) *value = ring.*field;
    return MORIX_SUCCESS;
}

// Reads the ring parameters, changes the one field and writes them back.
MorixStatus set_ring(const char* ifName, std::uint32_t ethtool_ringparam::*field, std::uint32_t value) {
    const auto device = open_driver(ifName, "open:");
    if (device == nullptr) return MORIX_STATUS_INTERFACE_NOT_OPENED;
    ethtool_ringparam ring{};
    ring.cmd = ETHTOOL_GRINGPARAM;
    if (ethtool(*device, ifName, &ring) != 0) {
        LogDebug(__FILE__, __LINE__, "Cannot get device ring settings");
        return MORIX_STATUS_RING_PARAMS_NOT_READ;
    }
    // The write command carries the whole record, so the one just read is reused: the sizes other
    // than *field go back with the values the driver reported. Starting from a zeroed record would
    // ask for zero entries in the other rings.
    ring.cmd = ETHTOOL_SRINGPARAM;
    ring.*field = value;
    if (ethtool(*device, ifName, &ring) != 0) {
        LogDebug(__FILE__, __LINE__, "Cannot set device ring parameters");
        return MORIX_STATUS_RING_PARAMS_NOT_WRITTEN;
    }
    return MORIX_SUCCESS;
}

// ---- Offloads ----

MorixStatus set_offload(const char* ifName, std::uint32_t command, std::uint32_t value) {
    const auto device = open_driver(ifName, "open:");
    if (device == nullptr) return MORIX_STATUS_INTERFACE_NOT_OPENED;
    ethtool_value record{command, value};
    if (ethtool(*device, ifName, &record) != 0) {
        LogError(__FILE__, __LINE__, "OFFloads Settings");
        // A refused command returns the same status as a device that did not open; only the log
        // text tells the two apart.
        return MORIX_STATUS_INTERFACE_NOT_OPENED;
    }
    return MORIX_SUCCESS;
}

MorixStatus get_offload(const char* ifName, std::uint32_t command, std::uint32_t* value, const char* openFailure) {
    const auto device = open_driver(ifName, openFailure);
    if (device == nullptr) return MORIX_STATUS_INTERFACE_NOT_OPENED;
    ethtool_value record{command, 0};
    if (ethtool(*device, ifName, &record) != 0) {
        LogError(__FILE__, __LINE__, "OFFloads Settings");
        return MORIX_STATUS_INTERFACE_NOT_OPENED;
    }
    // The answer is reduced to 0 or 1, so a driver reporting 4 gives 1. The setter does no such
    // reduction and passes its value on unchanged.
    if (value != nullptr) *value = record.data != 0 ? 1 : 0;
    return MORIX_SUCCESS;
}

// ---- The parameter record's groups ----

std::uint32_t word_of(const _morix_nic_params& params, std::size_t offset) {
    // Copying the bytes lets the table address a field by its offset without casting to a typed
    // pointer. The offset must be that of a 4-byte field, since four bytes are always read.
    std::uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&params) + offset, sizeof value);
    return value;
}

// The counterpart of word_of, with the same demand on the offset: a narrower field would have its
// neighbour overwritten.
void put_word(_morix_nic_params& params, std::size_t offset, std::uint32_t value) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(&params) + offset, &value, sizeof value);
}

// One single-value group: its bit, field, routines and how its value is
// shown; `k4_writes` and `k4_reads` say whether a K4 interface takes it.
struct ParamGroup {
    std::uint32_t bit;
    const char* name;
    std::size_t offset;
    MorixStatus (*set)(const char*, std::uint32_t);
    MorixStatus (*get)(const char*, std::uint32_t*);
    // Affects the log text alone; the value travels as an unsigned word either way.
    bool is_signed;
    bool k4_writes;
    bool k4_reads;
};

// NIC_SetParams and NIC_GetParams walk the rows in this order, so the order decides what has
// already been done when a later row fails. For a K4 interface only the two checksum rows are
// written, and every row but tso is read. The coalescing values have no row, because they move as
// one block of 22.
constexpr ParamGroup kParamGroups[] = {
    {MORIX_NIC_PARAM_JUMBO, "max_jumbo_buffers", offsetof(_morix_nic_params, max_jumbo_buffers), SetMaxJumboBuffers,
     GetMaxJumboBuffers, false, false, true},
    {MORIX_NIC_PARAM_RX_BUFFERS, "rx_buffers", offsetof(_morix_nic_params, rx_buffers), SetRxBuffers, GetRxBuffers,
     false, false, true},
    {MORIX_NIC_PARAM_TX_BUFFERS, "tx_buffers", offsetof(_morix_nic_params, tx_buffers), SetTxBuffers, GetTxBuffers,
     false, false, true},
    {MORIX_NIC_PARAM_TSO, "tso", offsetof(_morix_nic_params, tso), SetTSO, GetTSO, true, false, false},
    {MORIX_NIC_PARAM_TX_CHECKSUM, "tx_checksumming", offsetof(_morix_nic_params, tx_checksumming), SetTxCheckSumming,
     GetTxCheckSumming, true, true, true},
    {MORIX_NIC_PARAM_RX_CHECKSUM, "rx_checksumming", offsetof(_morix_nic_params, rx_checksumming), SetRxCheckSumming,
     GetRxCheckSumming, true, true, true},
};

// The word 0xFFFFFFFF is shown as "-1" for a signed group and as "4294967295" for the others.
std::string shown(const ParamGroup& group, std::uint32_t value) {
    return group.is_signed ? std::to_string(static_cast<std::int32_t>(value)) : std::to_string(value);
}

}  // namespace

bool driver_if_name_ok(const char* ifName) {
    if (ifName == nullptr) return false;
    // The scan stops after 16 bytes, so a longer or unterminated text is not read further. It
    // comes out with size 16 and fails the length test below, while 15 characters still pass.
    const std::string_view name(ifName, strnlen(ifName, IFNAMSIZ));
    // A slash, "." or ".." would make the path name something other than an entry directly in the
    // driver folder.
    return !name.empty() && name.size() < IFNAMSIZ && name.find('/') == std::string_view::npos && name != "." &&
           name != "..";
}

std::string driver_counter_name(std::string_view driverName) {
    // A linear search is enough for a table this small, and the first equal row wins. A name
    // without a row is no error: it falls through to the driver's own text.
    for (const CounterName& known : kCounterNames)
        if (known.driver == driverName) return std::string(known.shown);
    return std::string(driverName.substr(0, ETH_GSTRING_LEN));
}

// Makes three requests on one open device, in a needed order: the driver information gives the
// counter count, which sizes the buffers for the names and then the values. Name i and value i
// belong to the same counter. The list and count are set only at the end, so on any failure the
// caller's variables are unchanged.
MorixStatus GetNICStatisticsInfo(const char* ifName, MORIX_STAT_ENTRY** list, std::uint32_t* count) {
    if (list == nullptr || count == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    // No message is given for a failed open, so that case is reported through the status returned
    // below.
    const auto device = open_driver(ifName, nullptr);
    if (device == nullptr) return MORIX_STATUS_DRIVER_NODE_NOT_OPENED;
    LogError(__FILE__, __LINE__, "Device name: %s", ifName);
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    if (ethtool(*device, ifName, &info) != 0) {
        LogError(__FILE__, __LINE__, "Cannot get driver information");
        return MORIX_STATUS_DRIVER_INFO_UNREAD;
    }
    // This one count sizes all three buffers and is repeated in both later requests, so that the
    // buffers and the driver's answers agree.
    const std::uint32_t n = info.n_stats;
    if (n == 0) {
        LogError(__FILE__, __LINE__, "no stats available\n");
        return MORIX_STATUS_NO_DRIVER_STATISTICS;
    }
    // A count past any driver's would ask for gigabytes: refused as memory.
    CoreBlock<ethtool_gstrings> strings;
    CoreBlock<ethtool_stats> values;
    // A larger count skips both allocations and leaves the pointers null, so it takes the same
    // exit as a failed allocation.
    if (n <= kMaxDriverStatistics) {
        // Each name takes a fixed 32 bytes and each value 8. For 100 counters that is 12 + 3200 =
        // 3212 bytes here and 8 + 800 = 808 below. Widening n to size_t first keeps the product
        // out of 32-bit arithmetic.
        strings.reset(static_cast<ethtool_gstrings*>(CoreZMalloc(sizeof(ethtool_gstrings) + std::size_t{n} * ETH_GSTRING_LEN)));
        values.reset(static_cast<ethtool_stats*>(CoreZMalloc(sizeof(ethtool_stats) + std::size_t{n} * sizeof(std::uint64_t))));
    }
    if (strings == nullptr || values == nullptr) {
        LogError(__FILE__, __LINE__, "no memory available\n");
        return MORIX_STATUS_STATISTICS_NO_MEMORY;
    }
    strings->cmd = ETHTOOL_GSTRINGS;
    strings->string_set = ETH_SS_STATS;
    strings->len = n;
    if (ethtool(*device, ifName, strings.get()) != 0) {
        LogError(__FILE__, __LINE__, "Cannot get stats strings information");
        return MORIX_STATUS_COUNTER_NAMES_UNREAD;
    }
    values->cmd = ETHTOOL_GSTATS;
    values->n_stats = n;
    if (ethtool(*device, ifName, values.get()) != 0) {
        LogError(__FILE__, __LINE__, "Cannot get stats information");
        return MORIX_STATUS_COUNTER_VALUES_UNREAD;
    }
    // Allocated only after the last driver request has succeeded, so no failure path has to
    // release it. On success the array passes to the caller through *list.
    auto* entries = static_cast<MORIX_STAT_ENTRY*>(CoreZMalloc(std::size_t{n} * sizeof(MORIX_STAT_ENTRY)));
    if (entries == nullptr) {
        LogError(__FILE__, __LINE__, "no memory available\n");
        return MORIX_STATUS_STATISTICS_NO_MEMORY;
    }
    const auto* names = reinterpret_cast<const char*>(strings->data);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Names lie in 32-byte slots, so name 3 starts at byte 96. A name that fills its slot has
        // no terminator, which is why the log uses a precision and the lookup uses strnlen.
        const char* name = names + std::size_t{i} * ETH_GSTRING_LEN;
        const auto value = static_cast<unsigned long long>(values->data[i]);
        LogDebug(__FILE__, __LINE__, "     %.*s: %llu\n", ETH_GSTRING_LEN, name, value);
        fc::copy_text(entries[i].Name, driver_counter_name({name, strnlen(name, ETH_GSTRING_LEN)}).c_str());
        entries[i].Value = values->data[i];
    }
    *list = entries;
    *count = n;
    return MORIX_SUCCESS;
}

MorixStatus NIC_GetNICStatistics(const void* entry, const char* ifName, MORIX_STAT_ENTRY** list,
                                 std::uint32_t* count) {
    // The entry is only tested for null; the counters are found through the interface name alone.
    if (entry == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const MorixStatus status = GetNICStatisticsInfo(ifName, list, count);
    if (status != MORIX_SUCCESS)
        LogError(__FILE__, __LINE__, "GetNICStatisticsInfo call failed, status =  %d", static_cast<int>(status));
    return status;
}

// ---- The fourteen routines ----

MorixStatus SetMaxJumboBuffers(const char* ifName, std::uint32_t value) {
    return set_ring(ifName, &ethtool_ringparam::rx_jumbo_pending, value);
}

MorixStatus GetMaxJumboBuffers(const char* ifName, std::uint32_t* value) {
    const ProfilerScope profiled("GetMaxJumboBuffers");
    // This runs before the name is checked in open_driver, so a null name is replaced for the %s.
    LogDebug(__FILE__, __LINE__, "bk_request.ifr_name = %s", ifName != nullptr ? ifName : "");
    return get_ring(ifName, &ethtool_ringparam::rx_jumbo_pending, value,
                    {"open:", MORIX_STATUS_INTERFACE_NOT_OPENED, "Cannot get device ring settings, errno=%d"});
}

MorixStatus SetRxBuffers(const char* ifName, std::uint32_t value) {
    return set_ring(ifName, &ethtool_ringparam::rx_pending, value);
}

MorixStatus GetRxBuffers(const char* ifName, std::uint32_t* value) {
    return get_ring(ifName, &ethtool_ringparam::rx_pending, value,
                    {"open:", MORIX_STATUS_INTERFACE_NOT_OPENED, "Cannot get device ring settings"});
}

// A transmit ring size that is not a multiple of 64 is written as 4096.
MorixStatus SetTxBuffers(const char* ifName, std::uint32_t value) {
    constexpr std::uint32_t kTxRingStep = 64;
    constexpr std::uint32_t kTxRingFallback = 4096;
    // 1000 leaves a remainder of 40 and is written as 4096, while 1024 is written as it is. 0 also
    // divides evenly and is passed on as 0. The caller is not told of a replacement, but
    // GetTxBuffers can show the size in force.
    return set_ring(ifName, &ethtool_ringparam::tx_pending, value % kTxRingStep != 0 ? kTxRingFallback : value);
}

MorixStatus GetTxBuffers(const char* ifName, std::uint32_t* value) {
    return get_ring(ifName, &ethtool_ringparam::tx_pending, value,
                    {"SOCKET SYSTEM CALL:", MORIX_STATUS_RING_PARAMS_NOT_READ, "Cannot get device ring settings"});
}

// Each offload setter pairs its own set command with set_offload, and its getter uses the matching
// get command; the two codes must name the same offload.
MorixStatus SetTSO(const char* ifName, std::uint32_t value) { return set_offload(ifName, ETHTOOL_STSO, value); }

MorixStatus GetTSO(const char* ifName, std::uint32_t* value) {
    return get_offload(ifName, ETHTOOL_GTSO, value, "SOCKET SYSTEM CALL:");
}

MorixStatus SetTxCheckSumming(const char* ifName, std::uint32_t value) {
    return set_offload(ifName, ETHTOOL_STXCSUM, value);
}

MorixStatus GetTxCheckSumming(const char* ifName, std::uint32_t* value) {
    return get_offload(ifName, ETHTOOL_GTXCSUM, value, "open:");
}

MorixStatus SetRxCheckSumming(const char* ifName, std::uint32_t value) {
    return set_offload(ifName, ETHTOOL_SRXCSUM, value);
}

MorixStatus GetRxCheckSumming(const char* ifName, std::uint32_t* value) {
    return get_offload(ifName, ETHTOOL_GRXCSUM, value, "open:");
}

MorixStatus SetCoalesce(const char* ifName, _morix_nic_params params) {
    const auto device = open_driver(ifName, "open:");
    if (device == nullptr) return MORIX_STATUS_INTERFACE_NOT_OPENED;
    ethtool_coalesce record{};
    record.cmd = ETHTOOL_SCOALESCE;
    // Replaces all 22 values, including those the caller left at zero, and does not look at
    // valid_mask. To change one value, fill the record with GetCoalesce first, then edit it and
    // pass it here.
    std::memcpy(&record.rx_coalesce_usecs, &params.rx_coalesce_usecs, sizeof record - sizeof record.cmd);
    if (ethtool(*device, ifName, &record) != 0) {
        LogError(__FILE__, __LINE__, "Coalesce Settings");
        return MORIX_STATUS_INTERFACE_NOT_OPENED;
    }
    return MORIX_SUCCESS;
}

MorixStatus GetCoalesce(const char* ifName, _morix_nic_params* params) {
    const auto device = open_driver(ifName, "open:");
    if (device == nullptr) return MORIX_STATUS_INTERFACE_NOT_OPENED;
    ethtool_coalesce record{};
    record.cmd = ETHTOOL_GCOALESCE;
    if (ethtool(*device, ifName, &record) != 0) {
        LogError(__FILE__, __LINE__, "Coalesce Settings");
        return MORIX_STATUS_INTERFACE_NOT_OPENED;
    }
    // The copy ends just before valid_mask, so the caller's mask is kept; NIC_GetParams relies on
    // this and sets the coalescing bit itself.
    if (params != nullptr) std::memcpy(&params->rx_coalesce_usecs, &record.rx_coalesce_usecs, sizeof record - sizeof record.cmd);
    return MORIX_SUCCESS;
}

// ---- The parameter record ----

MorixStatus NIC_SetParams(const char* ifName, const _morix_nic_params& params) {
    // Any nonzero answer selects the K4 columns of the table: the 1 of a K4 adapter and also the
    // status of a K4 test that failed. A name without an entry in the tree gives 0 and is handled
    // as not K4.
    const bool k4 = isK4Nic(ifName) != 0;
    for (const ParamGroup& group : kParamGroups) {
        // A group that a K4 interface does not take is passed over without a log line or an error.
        // With the tso and tx_checksumming bits set on a K4 interface, only the checksum setting
        // is written and the result is still success.
        if ((params.valid_mask & group.bit) == 0 || (k4 && !group.k4_writes)) continue;
        const std::uint32_t value = word_of(params, group.offset);
        LogDebug(__FILE__, __LINE__, "NIC_SetParams(): setting %s = %s", group.name, shown(group, value).c_str());
        const MorixStatus status = group.set(ifName, value);
        if (status != MORIX_SUCCESS) {
            LogDebug(__FILE__, __LINE__, "NIC_SetParams(): failure in setting %s = %s, rc = %u", group.name,
                     shown(group, value).c_str(), status);
            // Stops at the first failure without undoing anything: the groups before it in the
            // table stay written, and those after it, with the coalescing values, are not tried.
            return status;
        }
        LogDebug(__FILE__, __LINE__, "NIC_SetParams(): success in setting %s = %s", group.name,
                 shown(group, value).c_str());
    }
    // Done last and for K4 interfaces too, as no K4 column applies here. The whole record is
    // handed over, since SetCoalesce picks out its own block.
    if ((params.valid_mask & MORIX_NIC_PARAM_COALESCE) != 0) {
        LogDebug(__FILE__, __LINE__, "NIC_SetParams(): setting Coalesce parameters");
        if (const MorixStatus status = SetCoalesce(ifName, params); status != MORIX_SUCCESS) {
            LogDebug(__FILE__, __LINE__, "NIC_SetParams(): failure in setting Coalesce rc = %u", status);
            return status;
        }
        LogDebug(__FILE__, __LINE__, "NIC_SetParams(): success in setting Coalesce parameters");
    }
    return MORIX_SUCCESS;
}

MorixStatus NIC_GetParams(const char* ifName, _morix_nic_params* params) {
    if (params == nullptr) return MORIX_STATUS_BAD;
    // The mask starts empty and gains a bit only after its value is stored. After a failure part
    // of the way through, it therefore still tells exactly which fields were read by this call.
    params->valid_mask = 0;
    const bool k4 = isK4Nic(ifName) != 0;
    for (const ParamGroup& group : kParamGroups) {
        // The field of a skipped group keeps whatever the caller had in it; its clear bit marks it
        // as not read.
        if (k4 && !group.k4_reads) continue;
        std::uint32_t value = 0;
        if (const MorixStatus status = group.get(ifName, &value); status != MORIX_SUCCESS) {
            LogDebug(__FILE__, __LINE__, "NIC_GetParams(): failure in getting %s, rc = %u", group.name, status);
            return status;
        }
        put_word(*params, group.offset, value);
        params->valid_mask |= group.bit;
        LogDebug(__FILE__, __LINE__, "NIC_GetParams(): success in getting %s = %s", group.name,
                 shown(group, value).c_str());
    }
    // Writes its 22 values straight into the record, unlike the groups above, which pass through a
    // local word. It runs on K4 interfaces as well, and its failure fails the whole call even
    // though the earlier fields and bits are already set.
    if (const MorixStatus status = GetCoalesce(ifName, params); status != MORIX_SUCCESS) {
        LogDebug(__FILE__, __LINE__, "NIC_GetParams(): failure in getting Coalesce, rc = %u", status);
        return status;
    }
    params->valid_mask |= MORIX_NIC_PARAM_COALESCE;
    LogDebug(__FILE__, __LINE__, "NIC_GetParams(): success in getting Coalesce");
    return MORIX_SUCCESS;
}

}  // namespace morix::api::nic
