// The FC back end's operations of converged ports and the adapter-wide
// settings that go with them: the global NVRAM update, the raw DCBX
// parameters, the personality switch, the DCB parameters of the
// management processor's configuration table (cached in the caller's
// copy), the DCE statistics, the primary FCF VLAN and the general FCoE
// information.
#include "fchelper.h"

#include "device_guard.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/api_services.h"
#include "morix/chiptype.h"
#include "morix/cnamonitoring.h"
#include "morix/fcfparamtable.h"
#include "morix/fcfvlan.h"
#include "morix/logmessage2.h"
#include "morix/mpiutils.h"
#include "morix/nvramfiles.h"
#include "morix/personality.h"

#include "bksdm/sd_cna.h"

#include <vector>

namespace morix::api::fc {
namespace {

// Serves both as the size of the buffer allocated for the caller and as the capacity announced to
// the driver, so the two cannot drift apart.
constexpr std::uint32_t kDcbxBufferSize = 256;
// Compared with the device ID in the caller's copy, and only for chip type 21.
constexpr std::uint32_t kWennaEPortDevice = 0x8031;
constexpr std::uint32_t kRegionVersionRoom = 10;
// Measured from the offset of the entry array, so the size does not depend on how many entries the
// structure itself declares.
constexpr std::size_t kRegionListSize =
    offsetof(ADAPTERREGIONVERSION, RegionVersion) + kRegionVersionRoom * sizeof(REGIONVERSION);
constexpr std::uint16_t kMpiFirmwareRegion = 0x40;
constexpr std::uint16_t kEdcPhyFirmwareRegion = 0x45;
// Known but not reported: it is listed only so that take_running_versions does not log it as an
// unknown region.
constexpr std::uint16_t kNicBootCodeRegion = 0x2E;
// The chip types FC_GetFCoEGeneralInfo answers for. mpi_source has branches of its own for 17, 21
// and 26, while 15 falls to its last one.
constexpr int kFCoEInfoChips[] = {15, 17, 21, 26};

// A missing record is not virtual. Callers rely on this to go on after the check and choose their
// own answer for a port without a record.
bool is_virtual_record(const SDMDevice* d) { return d != nullptr && isVirtualPortHBA(d) != 0; }

// The port's index among its adapter's ports from 0 (a port without a
// database record counts as the first).
std::uint16_t port_offset(const SDMDevice* d) {
    // GetPortIndex counts from 1: index 2 gives offset 1. An index of 0 or below gives 0 as well,
    // so the subtraction cannot wrap round in the unsigned result.
    const int index = d != nullptr ? GetPortIndex(d) : 1;
    return static_cast<std::uint16_t>(index > 0 ? index - 1 : 0);
}

// The reader of the port's DCB parameters by chip type, or null when the
// port has none.
using MpiReader = std::uint32_t (*)(SDMDevice*, MORIX_DataCenterBridgingParams*, std::uint16_t);
// The readers share one signature so that the caller can use whichever was chosen without knowing
// the chip; the name serves only the log.
struct MpiSource {
    const char* name;
    MpiReader read;
};
// Chooses by chip type first and then applies that family's own conditions. An empty result means
// that the port has no such table, which FC_GetMpiConfigTableParams reports as not applicable
// rather than as an error.
std::optional<MpiSource> mpi_source(const MORIX_SDMDevice& copy, SDMDevice& d) {
    const std::uint32_t chip = GetYDQType(&d);
    std::uint16_t chip_type = 0;
    const bool supported = isAdapterSupported(&d, &chip_type) != 0;
    if (chip == 17 || chip == 26) {
        if (!supported || isFCoECNA(&d) == 0) return std::nullopt;
        // This reader has no use for the port offset, so the lambda drops it. It must stay without
        // captures, since only then does it convert to the plain function pointer.
        return MpiSource{"K4X", [](SDMDevice* p, MORIX_DataCenterBridgingParams* r, std::uint16_t) {
                             return GetK4XMpiConfigTableParams(p, r);
                         }};
    }
    // Here the device ID takes the place of the isFCoECNA test: a supported adapter of this chip
    // type with any other ID has no reader.
    if (chip == 21) {
        if (!supported || copy.DeviceChipProperty.DeviceID != kWennaEPortDevice) return std::nullopt;
        return MpiSource{"Wenna", [](SDMDevice* p, MORIX_DataCenterBridgingParams* r, std::uint16_t) {
                             return GetWennaEPortConfigTableParams(p, r);
                         }};
    }
    // Every remaining chip type ends up here. Only isFCoECNA is asked, not the supported flag, and
    // this is the one reader that needs the port's offset.
    if (isFCoECNA(&d) == 0) return std::nullopt;
    return MpiSource{"Dervaan", [](SDMDevice* p, MORIX_DataCenterBridgingParams* r, std::uint16_t port) {
                         return GetMpiConfigTableParams(p, r, port);
                     }};
}

// The monitoring engine's working buffers of one conversion, handed to it
// for the call and taken back after: the engine's globals point at them
// only while the conversion holds its lock.
class StatConversion {
public:
    // The members are built in the order of their declaration: the four buffers are allocated
    // first and the lock is taken last. An allocation that throws therefore leaves the globals
    // alone, and they are set only once the lock is held.
    explicit StatConversion(std::uint16_t rows)
        : current_(CNA_STAT_BLOCK_SIZE), previous_(CNA_STAT_BLOCK_SIZE), baseline_(CNA_STAT_BLOCK_SIZE),
          sorted_(rows), lock_(conversion_lock()) {
        g_pCurrentStatBuffer = current_.data();
        g_pPreviousRateStatBuffer = previous_.data();
        g_pBaseLineStatBuffer = baseline_.data();
        g_pSorted64BitStatTable = sorted_.data();
        // Must match the size of the sorted table, because it tells the engine how many rows that
        // table has.
        g_MaxStatEntryNum = rows;
    }
    // The body runs before the members are destroyed, so the globals are cleared while the lock is
    // still held and the buffers still exist. The engine is never left pointing at freed memory.
    ~StatConversion() {
        g_pCurrentStatBuffer = nullptr;
        g_pPreviousRateStatBuffer = nullptr;
        g_pBaseLineStatBuffer = nullptr;
        g_pSorted64BitStatTable = nullptr;
        g_MaxStatEntryNum = 0;
    }
    // A copy's destructor would clear the globals while the first object's conversion was still
    // using them.
    StatConversion(const StatConversion&) = delete;
    StatConversion& operator=(const StatConversion&) = delete;

    // A view into this object's own table, valid only while the conversion lives; results have to
    // be copied out before it ends.
    std::span<const CnaStatEntry> sorted() const { return sorted_; }

private:
    // One mutex for the whole process, since the engine has only one set of globals. Two
    // conversions wait for each other even when they serve different adapters.
    static std::mutex& conversion_lock() {
        static std::mutex lock;
        return lock;
    }
    std::vector<std::uint8_t> current_, previous_, baseline_;
    std::vector<CnaStatEntry> sorted_;
    // Declared last, so it is taken after the buffers are allocated and released before they are
    // freed.
    std::unique_lock<std::mutex> lock_;
};

// The running versions of the management processor's and the EDC PHY's
// firmware among the region list's first `length` entries (at most those
// there is room for).
void take_running_versions(std::uint32_t length, std::span<const REGIONVERSION> entries, MORIX_FCoEGeneralInfo& info) {
    // The length comes from the driver's reply and may exceed what was received: 14 announced with
    // 10 entries present reads 10, while 3 announced reads 3.
    for (const REGIONVERSION& v : entries.first(std::min<std::size_t>(length, entries.size()))) {
        std::uint16_t* into = nullptr;
        if (v.Region == kMpiFirmwareRegion)
            into = info.MpiVersion;
        else if (v.Region == kEdcPhyFirmwareRegion)
            into = info.EdcVersion;
        else if (v.Region != kNicBootCodeRegion)
            LogDebug(__FILE__, __LINE__, "DisplayCNAGeneralInfo: Unknown region 0x%x", v.Region);
        // Entries at location 0 are not taken, so a region listed only there keeps its zeroed
        // version. If a region appears several times at other locations, the last one wins.
        if (into == nullptr || v.Location == 0) continue;
        for (int part = 0; part < 3; ++part) into[part] = v.Version[part];
    }
}

}  // namespace

// Takes the exclusive guard, unlike the other operations here, because it raises a global flag for
// the length of the call. The flag must be up before the core call and down again after it,
// whether or not the update succeeded.
MorixStatus FC_DoGlobalNVRAMUpdateAll(const char* file) {
    const ExclusiveDeviceAccess access;
    bUpdateGlobalNVRAM = 1;
    const std::uint32_t status = DoGlobalNVRAMUpdateAll(file);
    bUpdateGlobalNVRAM = 0;
    if (status == 0) return MORIX_SUCCESS;
    LogDebug(__FILE__, __LINE__, "FC_DoGlobalNVRAMUpdateAll(): DoGlobalNVRAMUpdateAll() call failed with ret = %d.",
             static_cast<int>(status));
    // The core's own code goes only to the log; callers see this one failure for every cause.
    return MORIX_STATUS_NVRAM_UPDATE_FAILED;
}

// Allocates the buffer it hands out. A failed driver read still leaves *buffer pointing at it, so
// callers must go by the status and not by a non-null pointer.
MorixStatus FC_GetDCBXParams(const MORIX_SDMDevice* device, std::uint8_t** buffer, std::uint32_t* size) {
    if (device == nullptr || buffer == nullptr || size == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *buffer = nullptr;
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    if (is_virtual_record(d)) return MORIX_STATUS_VIRTUAL_PORT;
    *buffer = caller_buffer(kDcbxBufferSize);
    if (*buffer == nullptr) return MORIX_STATUS_LIBRARY_FAILED;
    *size = kDcbxBufferSize;
    // The handle comes from the caller's copy, not from the record, so a port without a record is
    // still read, with offset 0. The size goes in as the capacity and is logged afterwards as the
    // size received.
    const SDStatusCode status = SDGetCnaPortData(static_cast<int>(device->DeviceHandle), port_offset(d),
                                                 SD_CNA_DCBX_PARAMS, *buffer, size);
    if (status == SD_ERR_NONE)
        LogDebug(__FILE__, __LINE__, "FC_GetDCBXParams: Successfully get DCBX Parameters, BufferSize=%d!",
                 static_cast<int>(*size));
    else
        LogDebug(__FILE__, __LINE__, "FC_GetDCBXParams: Failed to get DCBX parameters, status=%d",
                 static_cast<int>(status));
    return status;
}

// The one byte returned carries either the option or, for a virtual port, the status code cut down
// to a byte. A missing record gives 0, and only 1 is logged as enabled.
std::uint8_t FC_CheckWennaPersonalityChangeOption(const MORIX_SDMDevice* device) {
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    if (is_virtual_record(d)) return static_cast<std::uint8_t>(MORIX_STATUS_VIRTUAL_PORT);
    const std::uint8_t option = d != nullptr ? CheckWennaPersonalityChangeOption(d) : 0;
    LogDebug(__FILE__, __LINE__, "CheckWennaPersonalityChangeOption: returns %s!",
             option == 1 ? "WENNA_PERSONAILTY_USER_CHANGE_OPTION_ENABLE"
                         : "WENNA_PERSONAILTY_USER_CHANGE_OPTION_DISABLE");
    return option;
}

MorixStatus FC_GetPersonalityType(const MORIX_SDMDevice* device, std::uint8_t* personality) {
    if (personality == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    if (is_virtual_record(d)) return MORIX_STATUS_VIRTUAL_PORT;
    // A missing record never reaches the core, but it is logged by the same failure line, so its
    // code there does not come from GetAdapterFeatureConfigArea.
    const std::uint32_t status = d != nullptr ? GetAdapterFeatureConfigArea(d, personality) : MORIX_STATUS_NO_DEVICE_RECORD;
    if (status == 0)
        LogDebug(__FILE__, __LINE__, "GetAdapterFeatureConfigArea: Successful!");
    else
        LogDebug(__FILE__, __LINE__, "GetAdapterFeatureConfigArea: Failed, status=%d", static_cast<int>(status));
    return status;
}

// Follows the same steps as FC_GetPersonalityType with the core's setter in place of its getter,
// and hands the core's status back without mapping it.
MorixStatus FC_ChangePersonalityType(const MORIX_SDMDevice* device, std::uint8_t personality) {
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    if (is_virtual_record(d)) return MORIX_STATUS_VIRTUAL_PORT;
    const std::uint32_t status = d != nullptr ? SetAdapterFeatureConfigArea(d, personality) : MORIX_STATUS_NO_DEVICE_RECORD;
    if (status == 0)
        LogDebug(__FILE__, __LINE__, "SetAdapterFeatureConfigArea: Successful!");
    else
        LogDebug(__FILE__, __LINE__, "SetAdapterFeatureConfigArea: Failed, status=%d", static_cast<int>(status));
    return status;
}

// The copy is not const because a successful read is stored in it. Later calls with the same copy
// answer from that table and do not notice changes on the adapter; a fresh read needs a copy whose
// cache is not marked valid.
MorixStatus FC_GetMpiConfigTableParams(MORIX_SDMDevice* device, MORIX_DataCenterBridgingParams* params) {
    if (device == nullptr || params == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    // The cache answers without the adapter, also once it is gone.
    if (device->MpiTableCache.Valid != 0) {
        *params = device->MpiTableCache.Table;
        return MORIX_SUCCESS;
    }
    const SharedDeviceAccess access;
    SDMDevice* d = GetSDMDevice(device);
    std::optional<MpiSource> source;
    // An unknown port, a virtual port and an unsuitable chip all leave the source empty and share
    // the one answer below.
    if (d != nullptr && !is_virtual_record(d)) source = mpi_source(*device, *d);
    if (!source) {
        LogDebug(__FILE__, __LINE__, "FC_GetMpiConfigTableParams returns MORIX_FUNCTION_NOT_APPLICABLE");
        return MORIX_FUNCTION_NOT_APPLICABLE;
    }
    LogDebug(__FILE__, __LINE__, "FC_GetMpiConfigTableParams entered %s case", source->name);
    const std::uint32_t status = source->read(d, params, port_offset(d));
    // Only a successful table is kept, so after a failure the next call goes to the adapter again.
    if (status == 0) {
        device->MpiTableCache.Table = *params;
        device->MpiTableCache.Valid = 1;
    }
    LogDebug(__FILE__, __LINE__, "FC_GetMpiConfigTableParams exiting %s case with return code = %u", source->name,
             status);
    return status;
}

// Reads the raw block from the adapter, has the monitoring engine decode and sort it, and copies
// the rows into a buffer for the caller. The outputs are cleared first and set last, so every
// failure leaves a null list and a count of 0.
MorixStatus FC_GetDCEStatistics(const MORIX_SDMDevice* device, MORIX_STAT_ENTRY** list, std::uint32_t* count) {
    if (list == nullptr || count == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *list = nullptr;
    *count = 0;
    const SharedDeviceAccess access;
    SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr || is_virtual_record(d) || isFCoECNA(d) == 0) {
        LogDebug(__FILE__, __LINE__, "FC_GetDCEStatistics returns MORIX_FUNCTION_NOT_APPLICABLE");
        return MORIX_FUNCTION_NOT_APPLICABLE;
    }
    // Read into a local buffer before the conversion begins, so the process-wide conversion lock
    // is not held while the adapter is being asked.
    std::vector<std::uint8_t> raw(CNA_STAT_BLOCK_SIZE);
    if (const int status = GetCnaStatisticsInfo(d, raw.data(), CNA_STAT_BLOCK_SIZE); status != 0) {
        LogDebug(__FILE__, __LINE__, "GetCnaStatisticsInfo() returns sdmResult = %u", static_cast<unsigned>(status));
        return static_cast<MorixStatus>(status);
    }
    // This one count sizes the engine's table, its row limit and the caller's array, which is why
    // the copy loop below needs no further bound.
    const auto rows = static_cast<std::uint16_t>(GetCnaStatMaxFieldNum(DCE_64BitStatTable));
    // Must exist before the next two calls: they are given no output buffer and work through the
    // globals this object sets. It has to outlive the copy loop as well, which reads its table.
    const StatConversion conversion(rows);
    LoadCnaStatTableStructure(raw.data(), CNA_STAT_BLOCK_SIZE, DCE_64BitStatTable);
    SortCnaStatTable();
    auto* entries = reinterpret_cast<MORIX_STAT_ENTRY*>(caller_buffer(std::size_t{rows} * sizeof(MORIX_STAT_ENTRY)));
    // The list and the count still hold their cleared values here, so the caller sees an empty
    // result along with the failure.
    if (entries == nullptr) return MORIX_STATUS_LIBRARY_FAILED;
    const std::span<const CnaStatEntry> sorted = conversion.sorted();
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        copy_text(entries[i].Name, sorted[i].Name, sizeof sorted[i].Name);
        entries[i].Value = sorted[i].Value;
    }
    *list = entries;
    *count = rows;
    return MORIX_SUCCESS;
}

// A failure shows only in the returned status: unlike the setter, this operation logs nothing for
// it.
MorixStatus FC_GetFCFPrimVLANConfig(const MORIX_SDMDevice* device, std::uint32_t* vlan, std::uint8_t* primary) {
    if (vlan == nullptr || primary == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    SDMDevice* d = GetSDMDevice(device);
    if (is_virtual_record(d)) return MORIX_STATUS_VIRTUAL_PORT;
    const std::uint32_t status = d != nullptr ? getFCFPrimVLANConfig(d, vlan, primary) : MORIX_STATUS_NO_DEVICE_RECORD;
    if (status == 0)
        LogDebug(__FILE__, __LINE__, "getFCFPrimVLANConfig(): Successful - curVLanId = %d, primFCFFlags = %d",
                 static_cast<int>(*vlan), *primary);
    return status;
}

MorixStatus FC_SetFCFPrimVLANConfig(const MORIX_SDMDevice* device, std::uint32_t vlan, std::uint8_t enable) {
    const SharedDeviceAccess access;
    SDMDevice* d = GetSDMDevice(device);
    if (is_virtual_record(d)) return MORIX_STATUS_VIRTUAL_PORT;
    // SetFCFPrimaryVLanIdSettings takes only the device, so the new values reach it through the
    // parameter table. Both must be entered before that call.
    AddUserFcFParamConfig("SE", enable);
    AddUserFcFParamConfig("VI", static_cast<std::int32_t>(vlan));
    const std::uint32_t status = d != nullptr ? SetFCFPrimaryVLanIdSettings(d) : MORIX_STATUS_NO_DEVICE_RECORD;
    if (status == 0)
        LogDebug(__FILE__, __LINE__, "SetFCFPrimaryVLanIdSettings(): Successful - curVLanId = %d, primFCFFlags = %d",
                 static_cast<int>(vlan), enable);
    else
        LogDebug(__FILE__, __LINE__, "SetFCFPrimaryVLanIdSettings(): Failed, status=%d", static_cast<int>(status));
    return status;
}

// Makes two driver queries and leaves their evaluation to fcoe_info_from, which needs no adapter.
// The failure of one query does not stop the other, because both statuses are passed on.
MorixStatus FC_GetFCoEGeneralInfo(const MORIX_SDMDevice* device, MORIX_FCoEGeneralInfo* info) {
    if (info == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *info = MORIX_FCoEGeneralInfo{};
    const SharedDeviceAccess access;
    const SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr || std::ranges::find(kFCoEInfoChips, CoreGetYDQType(d)) == std::end(kFCoEInfoChips))
        return MORIX_FUNCTION_NOT_APPLICABLE;

    CNAPORTPROPERTY port{};
    std::uint32_t size = sizeof port;
    // Both queries ask for port 0 whichever port the caller named, unlike the DCBX read, which
    // passes the port's own offset.
    const SDStatusCode port_status =
        SDGetCnaPortData(d->DeviceHandle, 0, SD_CNA_PORT_ID, reinterpret_cast<std::uint8_t*>(&port), &size);
    // The header and room for ten entries, as the driver expects them.
    std::vector<std::uint8_t> list(kRegionListSize);
    const std::uint32_t room = kRegionVersionRoom;
    // The room is written into the list's leading count, the same place from which fcoe_info_from
    // later reads the number of entries.
    std::memcpy(list.data(), &room, sizeof room);
    // The first query was given this variable by address and may have changed it, so it has to be
    // set again to the capacity of the list.
    size = static_cast<std::uint32_t>(list.size());
    const SDStatusCode list_status = SDGetCnaPortData(d->DeviceHandle, 0, SD_CNA_REGION_VERSIONS, list.data(), &size);
    return fcoe_info_from({port_status, {reinterpret_cast<const std::uint8_t*>(&port), sizeof port}},
                          {list_status, list}, *info);
}

// Fills the information from the two replies alone. The port reply supplies the VLAN, the
// addressing mode and the MAC address, the list reply the firmware versions, and only the list's
// status can make the result a failure.
MorixStatus fcoe_info_from(const CnaReply& port, const CnaReply& list, MORIX_FCoEGeneralInfo& info) {
    info = MORIX_FCoEGeneralInfo{};
    // A failed port reply is not reported: its three fields simply stay zero and the versions are
    // still taken.
    if (port.status == SD_ERR_NONE) {
        // Starts zeroed and takes at most its own size, so a short reply leaves the remaining
        // fields zero and a long one is cut off.
        CNAPORTPROPERTY property{};
        if (!port.bytes.empty())
            std::memcpy(&property, port.bytes.data(), std::min(port.bytes.size(), sizeof property));
        info.VLanId = property.VLanId;
        info.AddressingMode = property.FabricParam;
        std::memcpy(info.VNPortMacAddr, property.VNPortMACAddress, sizeof info.VNPortMacAddr);
    }
    // A list that was too small still holds entries worth reading, so that status passes as
    // success; any other error is returned with the port's fields already filled in.
    if (list.status != SD_ERR_NONE && list.status != SD_ERR_BUFFER_TOO_SMALL) return list.status;
    constexpr std::size_t kHeader = offsetof(ADAPTERREGIONVERSION, RegionVersion);
    // Too short to hold even the header, so there is no count to read: the versions stay zero and
    // the call still succeeds.
    if (list.bytes.size() < kHeader) return MORIX_SUCCESS;
    std::uint32_t length = 0;
    // Copied out rather than read through a cast pointer, since a byte span promises no alignment
    // for a 32-bit value.
    std::memcpy(&length, list.bytes.data(), sizeof length);
    // The entries the list holds, read through copies of their own.
    std::vector<REGIONVERSION> entries((list.bytes.size() - kHeader) / sizeof(REGIONVERSION));
    // The division above drops an incomplete entry at the end, so the copy cannot run past the
    // reply. A reply of just the header gives no entries and skips the copy.
    if (!entries.empty())
        std::memcpy(entries.data(), list.bytes.data() + kHeader, entries.size() * sizeof(REGIONVERSION));
    take_running_versions(length, entries, info);
    // What fitted was parsed: a list longer than the room is no failure.
    return MORIX_SUCCESS;
}

}  // namespace morix::api::fc
