/*
 * Runs the management methods of an FC port: beacon, temperature, VLAN, QoS, flash memo, FEC
 * counters, lockdown, port property, congestion profile and buffer-credit recovery. A handler
 * takes its input from the MethodCall, then hands for_ports a lambda that calls the MORIX library
 * on the entry's device and writes results into call.out(). Where ReturnCode is an output, it is
 * set right after the library call, ahead of a possible call.fail. Code after call.fail relies on
 * it not returning. Byte records are decoded by separate functions that need no device, and
 * handlers return 0 when they reach their end.
 */
#include "fc_port_config_methods.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "fc_port_methods.h"
#include "provider_log.h"

#include "bksdm/sd_qos.h"
#include "brenik/byteorder.h"
#include "morix/corefeature.h"
#include "morix/flashversions.h"
#include "morix/hbatemperature.h"

#include <cstddef>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace provider::fcport {
namespace {

using Log = Brenik_NIC_Utils;

// "****** Successfully <what> for HBA[%u], instance [%s]".
void succeeded(MethodCall& call, const FCPortListEntry& entry, const char* what) {
    Log::DebugPrint("****** Successfully %s for HBA[%u], instance [%s]", what,
                    static_cast<unsigned>(entry.DeviceNumber), call.key().c_str());
}

void set_return_code(MethodCall& call, MorixStatus status) {
    call.out().setArg("ReturnCode", CmpiData(CMPIUint32{status}));
}

// A uint8 argument that may come as a boolean.
std::uint8_t byte_value(const CmpiData& data) {
    // A boolean has to be tested first, because the fallback reads the data strictly as a uint8.
    // True becomes 1 and false 0, so both forms of an argument give the library the same byte.
    if (data.type() == CMPI_boolean) return data.get<bool>() ? 1 : 0;
    return data.get<CMPIUint8>();
}
// Keeps an absent argument apart from one given as 0, leaving the default to the caller:
// SetSCMRProfile falls back to control 0 and profile 1, SetBBCSupportInfo to 0 for both of its
// values.
std::optional<std::uint8_t> byte_argument(const MethodCall& call, const char* name) {
    const auto data = call.argument(name);
    if (!data) return std::nullopt;
    return byte_value(*data);
}

// Text beyond 255 characters is cut, since snprintf bounds the write and keeps the last byte for
// the terminator. Bytes and 16-bit values passed here are promoted to int, which is what %d and %c
// expect. The format must match the values in number and type.
std::string formatted(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

}  // namespace

// ---- Beacon, temperature, FCF VLAN ----

CMPIUint32 UpdateAdapterBeaconStatus(MethodCall& call) {
    // Read before the port loop, so the argument is settled before the library is called for a
    // port.
    const auto state = call.required_as<CMPIUint32>("BeaconStatus");
    Log::DebugPrint("%s: BeaconStatus=%u", kHandler, state);
    call.for_ports([&](FCPortListEntry& entry) {
        // A library failure shows only in ReturnCode; the method itself still returns 0 and the
        // loop is not broken off.
        set_return_code(call, MORIX_UpdateAdapterBeaconStatus(entry.pDevice, state));
    });
    return 0;
}

CMPIUint32 GetAdapterBeaconStatus(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        // The library leaves the state unwritten when it fails: off then.
        std::uint32_t state = 0;
        const MorixStatus r = MORIX_GetAdapterBeaconStatus(entry.pDevice, &state);
        if (r != 0) state = 0;
        Log::DebugPrint("BeaconStatus return value set to %u", state);
        // Set on failure too, so a reported 0 can mean either off or unread; ReturnCode tells the
        // two apart.
        call.out().setArg("BeaconStatus", CmpiData(CMPIUint32{state}));
        set_return_code(call, r);
    });
    return 0;
}

CMPIUint32 GetAdapterAsicBoardTemperature(MethodCall& call) {
    // Pins the size of the record the library fills, so a changed struct definition stops the
    // build.
    static_assert(sizeof(AdapterTemperatureRecord) == 64);
    call.for_ports([&](FCPortListEntry& entry) {
        AdapterTemperatureRecord record{};
        const MorixStatus r = MORIX_GetAdapterAsicBoardTemperature(entry.pDevice, &record);
        if (r == 0) {
            // Gathers the numeric fields as signed 16-bit values so that one loop can output them.
            // The casts keep the low 16 bits: a status of 0xFFFF would come out as -1.
            const std::int16_t words[] = {record.IntTemp,
                                          record.FracTemp,
                                          static_cast<std::int16_t>(record.TempStatus),
                                          record.MinThreshold,
                                          record.MaxThreshold,
                                          static_cast<std::int16_t>(record.Status),
                                          static_cast<std::int16_t>(record.Reserve)};
            // Matched to the values above by index only; a field added or moved in one array must
            // be added or moved in the other.
            const char* names[] = {"IntTemp", "FracTemp", "TempStatus", "MinThreshold",
                                   "MaxThreshold", "Status", "Reserve"};
            for (std::size_t i = 0; i < std::size(words); ++i)
                call.out().setArg(names[i], CmpiData(CMPISint16{words[i]}));
            // The length is bounded by the field's size because the text may fill the field and
            // leave no terminator.
            call.out().setArg("TimeStamp", CmpiData(std::string(record.TimeStamp,
                                                                ::strnlen(record.TimeStamp, sizeof record.TimeStamp))));
        }
        // Runs for both outcomes. When the library fails, ReturnCode is the one output set, and
        // the zeroed record is not reported as readings.
        set_return_code(call, r);
    });
    return 0;
}

CMPIUint32 SetFCFPrimVLANConfig(MethodCall& call) {
    const auto vlan = call.required_as<CMPISint32>("FCFPrimVLANId");
    Log::DebugPrint("%s: FCFPrimVLANId=%u", kHandler, static_cast<unsigned>(vlan));
    // Goes through byte_value because callers may send this flag as a boolean or as a uint8.
    const std::uint8_t enable = byte_value(call.required("FCFPriSelEnable"));
    Log::DebugPrint("%s: FCFPriSelEnable=%u", kHandler, enable);
    call.for_ports([&](FCPortListEntry& entry) {
        set_return_code(call, MORIX_SetFCFPrimVLANConfig(entry.pDevice, static_cast<std::uint32_t>(vlan), enable));
    });
    return 0;
}

// ---- The per-virtual-port QoS table ----

namespace {

// A QoS record with room for `entries` + 1 entries, zero-filled, NumEntries
// set.
class QosRecord {
public:
    // The spare entry comes from the one already counted in sizeof(SDM_QOS_CONFIG): a record built
    // for 1 entry has room for 2. The vector zero-fills the bytes, so only NumEntries needs
    // writing here.
    explicit QosRecord(std::uint16_t entries)
        : bytes_(sizeof(SDM_QOS_ENTRY) * entries + sizeof(SDM_QOS_CONFIG)), room_(entries + 1u) {
        config()->NumEntries = entries;
    }
    // Points into this record's own bytes, so the pointer ends with the record. Copying a
    // QosRecord copies the bytes, and the copy can be changed without touching the source.
    SDM_QOS_CONFIG* config() { return reinterpret_cast<SDM_QOS_CONFIG*>(bytes_.data()); }
    // Read from the buffer at each call, so after a library call it gives what the library wrote,
    // not what the constructor was told.
    std::uint16_t count() { return config()->NumEntries; }
    // The entries the record holds: never more than it has room for,
    // whatever the library wrote into NumEntries.
    std::size_t held() { return std::min<std::size_t>(count(), room_); }
    // Copies the entry out by byte offset, which works past the array bound declared in
    // SDM_QOS_CONFIG and whatever the alignment. The index is not checked here: callers stay below
    // held() or below the count the record was built for.
    SDM_QOS_ENTRY entry(std::size_t i) const {
        SDM_QOS_ENTRY e;
        std::memcpy(&e, bytes_.data() + offsetof(SDM_QOS_CONFIG, Entry) + i * sizeof e, sizeof e);
        return e;
    }
    // Counterpart of entry(), using the same offset: entry 2 starts two entry sizes after the
    // start of Entry. It leaves NumEntries alone, which the constructor has already set.
    void set_entry(std::size_t i, const SDM_QOS_ENTRY& e) {
        std::memcpy(bytes_.data() + offsetof(SDM_QOS_CONFIG, Entry) + i * sizeof e, &e, sizeof e);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t room_;
};

// The table read for the port: one entry first, then as many as the
// library says it holds.
MorixStatus read_qos(MORIX_SDMDevice* device, std::unique_ptr<QosRecord>& record) {
    // The caller's pointer is filled before the first library call, so it is non-null on return
    // even when the status is an error.
    record = std::make_unique<QosRecord>(1);
    MorixStatus r = MORIX_SDGetQoS(device, record->config());
    if (r == MORIX_STATUS_BUFFER_TOO_SMALL) {
        // The needed count must be taken before the next assignment, which frees the record
        // holding it. With 5 reported, the second record states 5 entries and has room for 6.
        const std::uint16_t needed = record->count();
        Log::DebugPrint("****** Encountered MORIX_STATUS_BUFFER_TOO_SMALL error, NumEntries = %u", needed);
        record = std::make_unique<QosRecord>(needed);
        // There is one retry only. If the table has grown again in between, the caller gets the
        // second call's status and treats it as a failure.
        r = MORIX_SDGetQoS(device, record->config());
    }
    return r;
}

// The record's entries as the four output arrays.
void set_qos_outputs(MethodCall& call, QosRecord& record) {
    // Uses held() and not count(), so the loop stays within the buffer: if NumEntries said 9 in a
    // record with room for 2, two entries would be output.
    const auto n = static_cast<CMPICount>(record.held());
    // The four arrays share one index: position i in each describes the same virtual port. An
    // empty table still sets all the outputs, with arrays of length 0.
    CmpiArray types = call.broker().newArray(n, CMPI_uint8);
    CmpiArray values = call.broker().newArray(n, CMPI_uint8);
    CmpiArray states = call.broker().newArray(n, CMPI_uint8);
    CmpiArray wwpns = call.broker().newArray(n, CMPI_string);
    for (CMPICount i = 0; i < n; ++i) {
        const SDM_QOS_ENTRY e = record.entry(i);
        types.set(i, CmpiData(CMPIUint8{e.Type}));
        values.set(i, CmpiData(CMPIUint8{e.Val}));
        states.set(i, CmpiData(CMPIUint8{e.Status}));
        wwpns.set(i, CmpiData(wwn_text(std::span<const std::uint8_t, 8>(e.WWPN))));
    }
    call.out().setArg("QoSVendor", CmpiData(CMPIUint16{record.config()->QoSVendor}));
    call.out().setArg("QoSType", CmpiData(types));
    call.out().setArg("QoSValue", CmpiData(values));
    call.out().setArg("QoSStatus", CmpiData(states));
    call.out().setArg("VPortWWPN", CmpiData(wwpns));
}

// The table a SetQoS call asks for, built before anything is written.
std::unique_ptr<QosRecord> requested_qos(MethodCall& call) {
    const auto types = call.required("QoSType");
    const auto values = call.required("QoSValue");
    const auto wwpns = call.required("VPortWWPN");
    const CmpiArray type_array = types.get<CmpiArray>();
    const CmpiArray value_array = values.get<CmpiArray>();
    const CmpiArray wwpn_array = wwpns.get<CmpiArray>();
    // Listed in the same order as the names below, since the logging loop pairs them by position.
    const auto counts = {type_array.size(), value_array.size(), wwpn_array.size()};
    const char* names[] = {"QoSTypeArraySize", "QoSValueArraySize", "VPortWWPNArraySize"};
    std::size_t i = 0;
    for (const CMPICount n : counts)
        Log::DebugPrint("%s: %s=%llu", kHandler, names[i++], static_cast<unsigned long long>(n));
    const CMPICount n = type_array.size();
    // The three arrays are parallel, so differing lengths would leave some entry without a type,
    // value or WWPN. The type array's length serves as the reference.
    if (value_array.size() != n || wwpn_array.size() != n)
        call.fail(CMPI_RC_ERR_INVALID_PARAMETER, LogTo::error, "Missing required argument [%s]!",
                  "Array Size Mismatch");
    // NumEntries is 16 bits wide: a longer table cannot be stated.
    if (n > std::numeric_limits<std::uint16_t>::max())
        call.fail(CMPI_RC_ERR_INVALID_PARAMETER, LogTo::error, "Invalid argument [%s]!", "QoSType");
    // The narrowing keeps the value because longer tables were refused just above: 65535 entries
    // pass, 65536 do not. Empty arrays give a record with NumEntries 0, and the loop below is
    // skipped.
    auto record = std::make_unique<QosRecord>(static_cast<std::uint16_t>(n));
    record->config()->QoSVendor = 2;
    Log::DebugPrint("%s: Saving QoS Type data...", kHandler);
    try {
        for (CMPICount e = 0; e < n; ++e) {
            // Zeroing the entry gives the fields a request does not supply, such as Status, a
            // defined value before the whole struct is copied into the record.
            SDM_QOS_ENTRY entry{};
            entry.Type = byte_value(type_array.at(e));
            entry.Val = byte_value(value_array.at(e));
            const std::string wwpn = wwpn_array.at(e).get<std::string>();
            parse_wwn_text(wwpn, std::span<std::uint8_t, 8>(entry.WWPN));
            Log::DebugPrint("%s: setQoS for VPORT=%s, QosType=%d, QosVal = %d", kHandler, wwpn.c_str(), entry.Type,
                            entry.Val);
            record->set_entry(e, entry);
        }
    } catch (const CmpiStatus&) {
        // A CmpiStatus thrown while an element is converted is replaced by this general failure.
        // It happens before SetQoS enters its port loop, so one bad element means no port has been
        // written.
        call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Caught an exception while saving data to local buffer!");
    }
    return record;
}

}  // namespace

CMPIUint32 GetQoS(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        std::unique_ptr<QosRecord> record;
        const MorixStatus r = read_qos(entry.pDevice, record);
        set_return_code(call, r);
        // Checked before the outputs are built, so a failed read does not publish the zeroed or
        // partly filled record as a table.
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get QoS");
        succeeded(call, entry, "got QoS");
        set_qos_outputs(call, *record);
    });
    return 0;
}

CMPIUint32 SetQoS(MethodCall& call) {
    const std::unique_ptr<QosRecord> requested = requested_qos(call);
    call.for_ports([&](FCPortListEntry& entry) {
        // Each port gets its own copy because the library takes a non-const pointer; whatever it
        // writes into the record for one port must not reach the next.
        QosRecord record = *requested;
        const MorixStatus r = MORIX_SDSetQoS(entry.pDevice, record.config());
        set_return_code(call, r);
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to set QoS, ErrorCode=%u!", r);
        succeeded(call, entry, "set QoS");
    });
    return 0;
}

// ---- Flash memo block, FEC counters, lockdown ----

namespace memo {
// Byte offsets of the block as stored in its region.
inline constexpr std::size_t kLength = 4, kVersion = 8, kChecksum = 12, kFamilyFw = 16, kMbi = 20, kBuildDate = 24,
                             kToolId = 32, kUpdateYear = 36, kUpdateMonth = 38, kToolVersion = 44;
// The decoder reads raw bytes at fixed offsets while the library fills the struct. These checks
// tie the two together, so a layout change fails to compile instead of shifting the decoded
// fields.
static_assert(sizeof(SFlashMemoBlock) == kMemoBlockBytes);
static_assert(offsetof(SFlashMemoBlock, Length) == kLength && offsetof(SFlashMemoBlock, TableVersion) == kVersion &&
              offsetof(SFlashMemoBlock, Checksum) == kChecksum && offsetof(SFlashMemoBlock, FamilyFwVersion) == kFamilyFw &&
              offsetof(SFlashMemoBlock, MbiVersion) == kMbi && offsetof(SFlashMemoBlock, bld_time) == kBuildDate &&
              offsetof(SFlashMemoBlock, ToolId) == kToolId && offsetof(SFlashMemoBlock, UpdateYear) == kUpdateYear &&
              offsetof(SFlashMemoBlock, UpdateMonth) == kUpdateMonth &&
              offsetof(SFlashMemoBlock, ToolVersion) == kToolVersion);
}  // namespace memo

// Decodes from bytes instead of struct members, so the little-endian numbers come out the same on
// any host and the function can run on a plain byte array.
MemoBlockTexts memo_block_texts(std::span<const std::uint8_t, kMemoBlockBytes> block) {
    using namespace memo;
    const std::uint8_t* b = block.data();
    // "%c" copies each byte; a zero byte ends the text there.
    const auto chars = [&](std::size_t at, const char* format, auto... positions) {
        // Expands to one int argument per position, each position counted from the field's start;
        // the number of positions must equal the number of %c in the format.
        return formatted(format, static_cast<int>(b[at + positions])...);
    };
    MemoBlockTexts t;
    t.DataVersion = brenik::le::load32(block, kVersion);
    t.DataLength = brenik::le::load32(block, kLength);
    t.DataChecksum = brenik::le::load32(block, kChecksum);
    // The first part is unpadded and the others take at least two digits: bytes 8, 3, 12 give
    // "8.03.12".
    t.FamilyFWVersion = formatted("%d.%02d.%02d", b[kFamilyFw], b[kFamilyFw + 1], b[kFamilyFw + 2]);
    t.MBIVersion = formatted("%d.%02d.%02d", b[kMbi], b[kMbi + 1], b[kMbi + 2]);
    // The eight bytes are characters, not numbers: "20240517" in the block becomes "2024:05:17".
    t.MBIBuildDate = chars(kBuildDate, "%c%c%c%c:%c%c:%c%c", 0, 1, 2, 3, 4, 5, 6, 7);
    t.FlashToolID = chars(kToolId, "%c%c%c%c", 0, 1, 2, 3);
    // The year is a 16-bit number and the five parts after it are single bytes at offsets 38 to
    // 42. Nothing is padded, so 2024, 5, 7, 9, 3, 0 reads "2024:5:7:9:3:0".
    t.LastUpdateTime = formatted("%d:%d:%d:%d:%d:%d", brenik::le::load16(block, kUpdateYear), b[kUpdateMonth],
                                 b[kUpdateMonth + 1], b[kUpdateMonth + 2], b[kUpdateMonth + 3], b[kUpdateMonth + 4]);
    t.FlashToolVersion =
        formatted("%d.%02d.%02d.%02d", b[kToolVersion], b[kToolVersion + 1], b[kToolVersion + 2], b[kToolVersion + 3]);
    return t;
}

CMPIUint32 GetFlashMemoBlock(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        // The alignment is needed because the library writes through a struct pointer to these
        // bytes. They start zeroed, so anything it leaves unwritten decodes as 0 or as empty text.
        alignas(SFlashMemoBlock) std::array<std::uint8_t, kMemoBlockBytes> block{};
        const MorixStatus r =
            MORIX_GetAdapterFlashMemoBlock(entry.pDevice, reinterpret_cast<SFlashMemoBlock*>(block.data()));
        set_return_code(call, r);
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get Flash Memo Record");
        succeeded(call, entry, "got Flash Memo Record");
        const MemoBlockTexts t = memo_block_texts(block);
        CmpiArgs& out = call.out();
        out.setArg("DataVersion", CmpiData(CMPIUint32{t.DataVersion}));
        out.setArg("DataLength", CmpiData(CMPIUint32{t.DataLength}));
        out.setArg("DataChecksum", CmpiData(CMPIUint32{t.DataChecksum}));
        out.setArg("FamilyFWVersion", CmpiData(t.FamilyFWVersion));
        out.setArg("MBIVersion", CmpiData(t.MBIVersion));
        out.setArg("MBIBuildDate", CmpiData(t.MBIBuildDate));
        out.setArg("FlashToolID", CmpiData(t.FlashToolID));
        out.setArg("LastUpdateTime", CmpiData(t.LastUpdateTime));
        out.setArg("FlashToolVersion", CmpiData(t.FlashToolVersion));
    });
    return 0;
}

CMPIUint32 GetFWPrivateStats(MethodCall& call) {
    struct Counter {
        // Compared with the library's statistic name ignoring case. The output names are held
        // separately because their spelling differs: "FECUncorrErr" is reported under
        // "StatNameFECUnCorrErr".
        const char* name;
        const char* name_output;
        const char* value_output;
    };
    static constexpr Counter kCounters[] = {
        {"FECCorrErr", "StatNameFECCorrErr", "StatValueFECCorrErr"},
        {"FECUncorrErr", "StatNameFECUnCorrErr", "StatValueFECUnCorrErr"},
    };
    call.for_ports([&](FCPortListEntry& entry) {
        MORIX_STAT_ENTRY* list = nullptr;
        std::uint32_t count = 0;
        const MorixStatus r = MORIX_GetFWPrivateStats(entry.pDevice, &list, &count);
        // Takes ownership of the library's list before the status is checked, so the buffer is
        // also released when call.fail leaves the lambda or the null check returns early.
        const LibraryBuffer<MORIX_STAT_ENTRY> held(list);
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get port statistics");
        succeeded(call, entry, "got GET_FW_PRIVATE_STATS statistics");
        // Success with no list is not an error: the call ends normally with neither counter set.
        // The check must precede the span, which would otherwise pair a null pointer with the
        // count.
        if (list == nullptr) {
            Log::DebugPrint("MORIX_GetFWPrivateStats pFWPrivStats == NULL");
            return;
        }
        for (const MORIX_STAT_ENTRY& stat : std::span(list, count)) {
            const std::string name = field_text(stat.Name);
            for (const Counter& counter : kCounters) {
                // Statistics matching neither name are passed over, and a counter missing from the
                // list leaves its two outputs unset. If a name occurs twice, its outputs are set
                // again from the later entry.
                if (!equal_ignoring_case(name, counter.name)) continue;
                call.out().setArg(counter.name_output, CmpiData(name));
                call.out().setArg(counter.value_output, CmpiData(CMPIUint64{stat.Value}));
            }
        }
    });
    return 0;
}

CMPIUint32 ResetFECCounters(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        // This method has no ReturnCode output; the library's code reaches the caller in the
        // failure text.
        if (const MorixStatus r = MORIX_ResetFECCounters(entry.pDevice); r != 0)
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to reset statistics, ErrorCode=%u!", r);
        succeeded(call, entry, "reset statistics");
    });
    return 0;
}

namespace lockdown {
inline constexpr std::size_t kFlags = 0, kStatuses = 4;
// Checks the first and last member of each group of three: flags at bytes 0 to 2, statuses at 4, 8
// and 12. Byte 3 lies between the groups and is not read.
static_assert(offsetof(MORIX_LOCKDOWN_STATUS, bConfig) == kFlags && offsetof(MORIX_LOCKDOWN_STATUS, bMPI) == kFlags + 2 &&
              offsetof(MORIX_LOCKDOWN_STATUS, bConfigRetVal) == kStatuses &&
              offsetof(MORIX_LOCKDOWN_STATUS, bMPIRetVal) == kStatuses + 8);
// The library writes a whole struct into the byte array in GetLockdownStatus, so the struct must
// not be larger than that array.
static_assert(sizeof(MORIX_LOCKDOWN_STATUS) <= kLockdownRecordBytes);
}  // namespace lockdown

// Splits the record into three flag bytes and three little-endian 32-bit statuses. For i = 2 it
// reads the flag at byte 2 and the status at bytes 12 to 15, so index i means the same item in
// both arrays.
LockdownOutputs lockdown_outputs(std::span<const std::uint8_t, kLockdownRecordBytes> record) {
    LockdownOutputs outputs{};
    for (std::size_t i = 0; i < 3; ++i) {
        outputs.flags[i] = record[lockdown::kFlags + i];
        outputs.statuses[i] = brenik::le::load32(record, lockdown::kStatuses + 4 * i);
    }
    return outputs;
}

CMPIUint32 GetLockdownStatus(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        // Zeroed and aligned for the struct the library writes through the cast pointer, then read
        // back as bytes by lockdown_outputs.
        alignas(MORIX_LOCKDOWN_STATUS) std::array<std::uint8_t, kLockdownRecordBytes> record{};
        const MorixStatus r =
            MORIX_GetLockdownStatus(entry.pDevice, reinterpret_cast<MORIX_LOCKDOWN_STATUS*>(record.data()));
        set_return_code(call, r);
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get Lockdown Status Record");
        succeeded(call, entry, "got Lockdown Record");
        const LockdownOutputs outputs = lockdown_outputs(record);
        for (std::size_t i = 0; i < 3; ++i)
            call.out().setArg(kLockdownFlagNames[i], CmpiData(CMPIUint8{outputs.flags[i]}));
        for (std::size_t i = 0; i < 3; ++i)
            call.out().setArg(kLockdownStatusNames[i], CmpiData(CMPIUint32{outputs.statuses[i]}));
    });
    return 0;
}

// ---- Port property, congestion profile, buffer-credit recovery ----

namespace {

// Pairs an output name with a plain function that fetches its value, so adding an output means
// adding a table row and not touching the handler's loop.
struct PortOutput {
    const char* name;
    CmpiData (*value)(const FCPortListEntry&);
};

// The member pointer is a template argument, so each field gets its own function whose address
// fits PortOutput::value. As fixes the type the caller sees, whatever the field's own type, and a
// narrower As would drop high bits.
template <auto Field, class As>
CmpiData entry_value(const FCPortListEntry& entry) {
    return CmpiData(static_cast<As>(entry.*Field));
}
template <auto Field>
CmpiData entry_text(const FCPortListEntry& entry) {
    return CmpiData(field_text(entry.*Field));
}
// Reads from the device's own property record and not from the list entry, for values such as
// ConnectionMode and VirtualLaneMode.
template <auto Field>
CmpiData port_property(const FCPortListEntry& entry) {
    return CmpiData(CMPIUint8{entry.pDevice->DevicePortProperty.*Field});
}

using E = FCPortListEntry;
using Port = DEVICEPORTPROPERTY;

// GetDevicePortProperty's outputs in the order they are set.
const PortOutput kPortOutputs[] = {
    {"PortName", entry_text<&E::PortName>},
    {"PortType", entry_value<&E::PortType, CMPIUint16>},
    {"ConnectionMode", port_property<&Port::ConnectionMode>},
    {"Speed", entry_value<&E::Speed, CMPIUint64>},
    {"LinkStatus", entry_value<&E::LinkStatus, CMPISint32>},
    {"LinkStatus2", entry_value<&E::LinkState2, CMPIUint32>},
    {"LinkStatus3", entry_value<&E::LinkState3, CMPIUint32>},
    {"SupportedSpeed", entry_value<&E::SupportedSpeed, CMPIUint8>},
    {"PrincipalFabricWWN", entry_text<&E::PrincipalFabricWWN>},
    {"AdjacentFabricWWN", entry_text<&E::AdjacentFabricWWN>},
    {"ScmSupport", entry_value<&E::ScmSupport, CMPIUint64>},
    {"ScmCurrentEvents", entry_value<&E::ScmCurrentEvents, CMPIUint16>},
    {"ScmLinkEventType", entry_value<&E::ScmLinkEventType, CMPIUint16>},
    {"ScmLinkEventThreshold", entry_value<&E::ScmLinkEventThreshold, CMPIUint32>},
    {"ScmDeliveryReason", entry_value<&E::ScmDeliveryReason, CMPIUint16>},
    {"ScmCongestionEventType", entry_value<&E::ScmCongestionEventType, CMPIUint16>},
    {"ScmCongestionEventPeriod", entry_value<&E::ScmCongestionEventPeriod, CMPIUint32>},
    {"ScmCongestionSeverity", entry_value<&E::ScmCongestionSeverity, CMPIUint8>},
    {"ScmFabricConnectionFlags", entry_value<&E::ScmFabricConnectionFlags, CMPIUint8>},
    {"ScmCurrentState", entry_value<&E::ScmCurrentState, CMPIUint8>},
    {"ScmSecsSinceLastEvent", entry_value<&E::ScmSecsSinceLastEvent, CMPIUint32>},
    {"ScmLinkIntegrityEvents", entry_value<&E::ScmLinkIntegrityEvents, CMPIUint8>},
    {"ScmDeliveryNotificationEvents", entry_value<&E::ScmDeliveryNotificationEvents, CMPIUint8>},
    {"VirtualLaneMode", port_property<&Port::VirtualLaneMode>},
};
// Guards against a row being lost or added unnoticed; a deliberate change to the table must change
// this number too.
static_assert(std::size(kPortOutputs) == 24);

// The profile record: the provider hands over 16 zeroed bytes.
struct ScmrRecord {
    // Comes first so that the address given to the library is the start of the 16 bytes; the spare
    // bytes behind it fill the record up to that size.
    CoreScmrProfileInfo info;
    std::uint8_t spare[16 - sizeof(CoreScmrProfileInfo)];
};
static_assert(sizeof(ScmrRecord) == 16);

}  // namespace

CMPIUint32 GetDevicePortProperty(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        // The order matters: the library refreshes the device's property record,
        // updatePortProperty then runs for this entry, and only after that are the outputs read
        // from both.
        const MorixStatus r = MORIX_UpdatePortProperty(entry.pDevice);
        set_return_code(call, r);
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get device port property record");
        succeeded(call, entry, "got GetDevicePortProperty Record");
        // The entry's list index is found by pointer subtraction, so the third entry gives 2. This
        // holds only while for_ports passes references into g_FCPortList itself; a copy of an
        // entry would give a meaningless index.
        updatePortProperty(static_cast<std::uint32_t>(&entry - g_FCPortList.begin()));
        for (const PortOutput& output : kPortOutputs) call.out().setArg(output.name, output.value(entry));
        Log::DebugPrint("%s GetDevicePortProperty VirtualLaneMode: %u", kHandler,
                        entry.pDevice->DevicePortProperty.VirtualLaneMode);
    });
    return 0;
}

ScmrChoice scmr_submission(ScmrSetting current, std::optional<std::uint8_t> control,
                           std::optional<std::uint8_t> profile) {
    // Omitted arguments become control 0 and profile 1, not the current values. With {1, 3}
    // stored, a call giving neither is refused below, because profile 1 differs from 3.
    const std::uint8_t wanted_control = control.value_or(0);
    const std::uint8_t wanted_profile = profile.value_or(1);
    const bool control_changes = wanted_control != current.control;
    // Control and profile cannot change in one call. Going from {0, 1} to {1, 3} takes two:
    // control 1 with profile 1, then control 1 with profile 3.
    if (control_changes && wanted_profile != current.profile) return {std::nullopt, "KPLM Profile"};
    // Back to the driver's control: the stored profile stays.
    if (control_changes && wanted_control == 0) return {ScmrSetting{0, current.profile}, nullptr};
    // Profiles 0 to 4 are accepted. The check comes after the return to driver control, which
    // keeps the stored profile without testing its range.
    if (wanted_profile > 4) return {std::nullopt, "profile"};
    return {ScmrSetting{1, wanted_profile}, nullptr};
}

CMPIUint32 GetSCMRProfile(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        ScmrRecord record{};
        const MorixStatus r = MORIX_GetSCMRProfile(entry.pDevice, &record.info);
        set_return_code(call, r);
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get SCMR profile record");
        succeeded(call, entry, "got GetSCMRProfile Record");
        call.out().setArg("DisableScm", CmpiData(CMPIUint8{record.info.Disable}));
        call.out().setArg("ControlFlag", CmpiData(CMPIUint8{record.info.Control}));
        call.out().setArg("Profile", CmpiData(CMPIUint8{record.info.Policy}));
    });
    return 0;
}

CMPIUint32 SetSCMRProfile(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        ScmrRecord record{};
        // The current record is needed first: scmr_submission compares the request with it, and
        // the fields not changed below, such as Disable, go back to the library as they were read.
        if (MORIX_GetSCMRProfile(entry.pDevice, &record.info) != 0)
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to set SCMR profile record");
        const auto control = byte_argument(call, "ControlFlag");
        const auto profile = byte_argument(call, "Profile");
        // Judged against this port's own settings inside the loop, so the same arguments can be
        // accepted for one port and refused for another, after an earlier port has already been
        // written.
        const ScmrChoice choice = scmr_submission({record.info.Control, record.info.Policy}, control, profile);
        // Must precede the lines below, which dereference the optional; refused names the argument
        // at fault and is null when a choice was made.
        if (!choice.submitted) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Invalid argument [%s]!", choice.refused);
        record.info.Control = choice.submitted->control;
        record.info.Policy = choice.submitted->profile;
        Log::DebugPrint("%s: SetSCMRProfile ControlFlag=%u, Profile=%u", kHandler, record.info.Control,
                        record.info.Policy);
        const MorixStatus r = MORIX_SetSCMRProfile(entry.pDevice, &record.info);
        set_return_code(call, r);
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to set SCMR profile record");
        succeeded(call, entry, "got SetSCMRProfile Record");
    });
    return 0;
}

CMPIUint32 GetBBCSupportInfo(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        // The four slots are filled in the order Option, Configured, State, Negotiated, and the
        // names array further down must keep that order.
        std::uint8_t values[4] = {};
        char reason[64] = {};
        const MorixStatus r = MORIX_FCGetBBCSupportInfoEx(entry.pDevice, &values[0], &values[1], &values[2],
                                                          &values[3], reason, sizeof reason);
        set_return_code(call, r);
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get BBCR information");
        succeeded(call, entry, "got GetBBCSupportInfo Record");
        const char* names[] = {"Option", "Configured", "State", "Negotiated"};
        for (std::size_t i = 0; i < 4; ++i) call.out().setArg(names[i], CmpiData(CMPIUint8{values[i]}));
    });
    return 0;
}

CMPIUint32 SetBBCSupportInfo(MethodCall& call) {
    // An omitted argument is sent as 0; the port's present setting is not read or kept. Both
    // values are fixed before the loop, so the ports receive the same pair.
    const std::uint8_t option = byte_argument(call, "Option").value_or(0);
    const std::uint8_t configured = byte_argument(call, "Configured").value_or(0);
    call.for_ports([&](FCPortListEntry& entry) {
        const MorixStatus r = MORIX_FCSetBBCSupportInfo(entry.pDevice, option, configured);
        set_return_code(call, r);
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to set BBCR settings");
        succeeded(call, entry, "got SetBBCSupportInfo Record");
    });
    return 0;
}

}  // namespace provider::fcport
