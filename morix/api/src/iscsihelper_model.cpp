// The iSCSI model builder: the core's HBAs as type-3 protocol entries of
// the adapter tree (joining the adapter entries the NIC and FC builders
// made for the same card), the event poll and its callback, the core's
// release, the chip reset and the library trace.
#include "iscsihelper.h"

#include "api_state.h"
#include "common2_internal.h"
#include "fchelper.h"
#include "morix_entry.h"

#include "brenik/paths.h"
#include "morix/logmessage2.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

extern "C" {
// Holds 1 while ISCSI_ChipReset is inside SDResetHBA. iSCSIAENCallback reads it so that HBA count
// changes and events seen during a reset do not mark the configuration as changed.
uint8_t gChipResetInProgress = 0;
// The build sets this to the number of filled HBA slots, and iSCSIAENCallback then replaces it
// with the latest count it was given. A difference between the two is what the callback treats as
// a change.
uint32_t gPreviousHBACount = 0;
}

namespace morix::api::iscsi {
namespace {

std::uint32_t glob_icliON = 0;
// Starts at 1, so isIcliPauseON() reports a pause until setIcliPauseOFF() has run.
std::uint32_t glob_icliPauseON = 1;
char ituvo_path[257] = "";
// The back end's version identification (not read).
[[maybe_unused]] constexpr char isdmapi_lib_id[] = "$Id: SDMiSCSId, v 0.06.03.31 2014/09/27$";

constexpr char kTraceFile[] = "/tmp/iSCSI_SDMAPI.log";
// Comparing and copying serials both use this width, so a serial that was cut to fit its entry
// still matches the longer one it came from.
constexpr std::size_t kSerialKept = sizeof(_morix_adapter_t::SerialNumber);

// The variables keep their plain C types, and the functions here reach them through atomic views.
// std::atomic_ref requires that, while such a view exists, other threads reach the object through
// atomic views too.
std::atomic_ref<std::uint8_t> chip_reset_running() { return std::atomic_ref(gChipResetInProgress); }
std::atomic_ref<std::uint32_t> previous_hba_count() { return std::atomic_ref(gPreviousHBACount); }

// A text field of a library record: up to its terminator or the field's end.
template <std::size_t N>
std::string_view field(const char (&text)[N]) {
    // strnlen stops at the field's end, so a field filled to its last byte without a terminator is
    // not overrun. The view points into the record, which must outlive it.
    return {text, strnlen(text, N)};
}
// Zero-fills the target and then copies at most N characters. A source of N or more characters
// leaves no terminator: "abcdef" into a char[4] gives a, b, c, d and nothing after. Readers of
// such fields need a bounded print or compare.
template <std::size_t N>
void copy_text(char (&to)[N], std::string_view from) {
    std::memset(to, 0, N);
    std::memcpy(to, from.data(), std::min(from.size(), N));
}

// One HBA's four property records as the build read them.
struct HbaProperties {
    ISCSI_CHIPPROPERTY chip{};
    ISCSI_DRIVERPROPERTY driver{};
    ISCSI_NODEPROPERTY node{};
    ISCSI_PORTALPROPERTY portal{};
    // One MORIX_ISCSI_*_READ bit for each record that was read. A clear bit means that the
    // matching struct above must not be taken as the HBA's data.
    std::uint32_t valid = 0;
};

// Reads one record; its bit on success.
template <class Read>
void read_property(Read read, const char* succeeded, const char* failed, std::uint32_t bit, std::uint32_t& valid) {
    // The library calls return zero on success. A failure is logged and leaves the bit clear, so
    // the caller decides which missing record matters.
    if (read() == 0) {
        valid |= bit;
        LogDebug(__FILE__, __LINE__, "%s", succeeded);
    } else {
        LogError(__FILE__, __LINE__, "%s", failed);
    }
}

// ---- The builder's own find and create operations ----

_morix_adapter_t* FindAdapterEntryUsingSerialNo(const _morix_list_t* adapters, const char* serial) {
    const ProfilerScope profiled("FindAdapterEntryUsingSerialNo");
    _morix_adapter_t* found = nullptr;
    // The walk goes on after a match, so the null test is what makes the first matching entry win.
    for_each_entry<_morix_adapter_t>(adapters, [&](_morix_adapter_t& a) {
        if (found == nullptr && std::strncmp(a.SerialNumber, serial, kSerialKept) == 0) found = &a;
    });
    if (found != nullptr)
        LogDebug(__FILE__, __LINE__, "FindAdapterEntryUsingSerialNo() found a matching adapter = %.32s",
                 found->SerialNumber);
    return found;
}

// Returns an entry that belongs to no list yet; add_hba links it. Null means that the core could
// not supply one.
_morix_adapter_t* CreateAdapterEntry(const char* serial) {
    const ProfilerScope profiled("CreateAdapterEntry");
    _morix_adapter_t* entry = core_CreateAdapterEntry();
    if (entry == nullptr) return nullptr;
    // The bound keeps the read inside kSerialKept characters; a longer serial is cut, and a serial
    // of exactly that width is stored without a terminator.
    copy_text(entry->SerialNumber, std::string_view(serial, strnlen(serial, kSerialKept)));
    LogDebug(__FILE__, __LINE__, "CreateAdapterEntry() created an adapter with serial number = %.32s",
             entry->SerialNumber);
    return entry;
}

// Called just for an adapter that add_hba created itself; one found by serial number keeps the
// values already in it. The caller guarantees the portal record alone, so the fields taken from
// the chip record can come from a failed read.
void PopulateAdapterEntryInfo(_morix_adapter_t& entry, const HbaProperties& p) {
    const ProfilerScope profiled("PopulateAdapterEntryInfo");
    entry.AdapterType = fc::GetAdapterFunctionType(p.chip.DeviceID);
    copy_text(entry.Manufacturer, field(p.portal.Manufacturer));
    entry.VendorID = p.chip.VendorID;
    entry.SubVendorID = p.chip.SubVendorID;
    entry.SubSystemID = p.chip.SubSystemID;
    entry.ChipRevision = p.chip.ChipRevision;
    copy_text(entry.FirmwareVersion, field(p.portal.FirmwareVersion));
    copy_text(entry.FlashMultiBootVersion, field(p.portal.OptionRomVersion));
    copy_text(entry.AdapterModel, field(p.chip.Model));
}

_morix_phy_port_t* FindPhyPortEntry(const _morix_list_t* ports, std::uint32_t number) {
    const ProfilerScope profiled("FindPhyPortEntry");
    _morix_phy_port_t* found = nullptr;
    for_each_entry<_morix_phy_port_t>(ports, [&](_morix_phy_port_t& port) {
        // Skips the entries after the first match, which also ends the comparison log there.
        if (found != nullptr) return;
        LogDebug(__FILE__, __LINE__, "pPort->PortNumber = %u, nPortNo = %u", port.PortNumber, number);
        if (port.PortNumber == number) found = &port;
    });
    if (found != nullptr)
        LogDebug(__FILE__, __LINE__, "FindPhyPortEntry() found a matching Physical Port number = %u", number);
    return found;
}

_morix_phy_port_t* CreatePhyPortEntry(std::uint32_t number) {
    const ProfilerScope profiled("CreatePhyPortEntry");
    _morix_phy_port_t* port = core_CreatePhyPortEntry();
    // The number is narrowed to eight bits here while FindPhyPortEntry compares it at full width,
    // so port numbers have to stay within 255 to be found again.
    if (port != nullptr) port->PortNumber = static_cast<std::uint8_t>(number);
    return port;
}

// An entry is the same one when type, slot and MAC text agree. The type is tested first, so the
// iSCSI part of entries of other protocols is not examined.
_morix_protocol_t* FindProtocolEntry(const _morix_list_t* protocols, const char* mac, std::uint32_t slot) {
    const ProfilerScope profiled("FindProtocolEntry");
    _morix_protocol_t* found = nullptr;
    for_each_entry<_morix_protocol_t>(protocols, [&](_morix_protocol_t& p) {
        if (found == nullptr && p.ProtocolType == MORIX_PROTOCOL_ISCSI && p.iSCSIInfo.DeviceInstance == slot &&
            std::strncmp(p.iSCSIInfo.MACAddress, mac, sizeof p.iSCSIInfo.MACAddress) == 0)
            found = &p;
    });
    return found;
}

_morix_protocol_t* CreateProtocolEntry(const char* mac, std::uint32_t slot) {
    const ProfilerScope profiled("CreateProtocolEntry");
    _morix_protocol_t* p = core_CreateProtocolEntry();
    if (p == nullptr) return nullptr;
    p->ProtocolType = MORIX_PROTOCOL_ISCSI;
    // Copying at most one character less than the field keeps the zero fill's last byte as
    // terminator, which the %s in the log line below relies on.
    copy_text(p->iSCSIInfo.MACAddress, std::string_view(mac, strnlen(mac, sizeof p->iSCSIInfo.MACAddress - 1)));
    p->iSCSIInfo.DeviceInstance = slot;
    LogDebug(__FILE__, __LINE__, "CreateProtocolEntry() - iSCSI - pProtocol->iSCSIInfo.MACAddress = %s",
             p->iSCSIInfo.MACAddress);
    LogDebug(__FILE__, __LINE__, "CreateProtocolEntry() - iSCSI -  pProtocol->iSCSIInfo.DeviceInstance = %d",
             static_cast<int>(slot));
    return p;
}

// Runs for new entries and for ones found again, so a repeated build refreshes the records in
// place.
void PopulateProtocolEntryInfo(_morix_protocol_t& p, const HbaProperties& props, const VEXA_HBA& hba) {
    const ProfilerScope profiled("PopulateProtocolEntryInfo");
    p.ProtocolType = MORIX_PROTOCOL_ISCSI;
    _morix_iscsi_info_t& info = p.iSCSIInfo;
    info.ChipProperty = props.chip;
    info.DriverProperty = props.driver;
    info.NodeProperty = props.node;
    info.PortalProperty = props.portal;
    p.FunctionNumber = static_cast<std::uint8_t>(props.node.PciFunction & 0xFF);
    // Passes on which of the four records were read, so users of the entry can tell real values
    // from the leftovers of a failed read.
    info.ValidQueries = props.valid;
    // Stores the pointer and not a copy of the targets, so the entry shares the table with the
    // core's HBA record.
    info.TargetTable = hba.TargetTable;
}

// Takes the trace settings from ituvo.cfg in the installation directory. A file that cannot be
// read is logged and leaves the trace settings alone, and the build carries on either way.
void configure_trace() {
    LISTM options{};
    listm_init(&options, 250, 100, 32);
    const std::string path = std::string(gpInstallationPath) + "/ituvo.cfg";
    LogDebug(__FILE__, __LINE__, "ituvo.cfg config file path is set to = %s", path.c_str());
    if (cfg_read_config_file(path.c_str(), &options) == 0) {
        LogDebug(__FILE__, __LINE__, "opened successfully ituvo.cfg");
        // The parsed values are installed before cfg_get_trace_cfg_values is asked for them, since
        // the test of TraceToFile below depends on the new settings.
        cfg_set_trace_cfg_values(&options);
        trace_set_silent(0);
        const VEXA_TRACE_CFG* trace = cfg_get_trace_cfg_values();
        if (trace->TraceToFile != 0) trace_open_file(trace->TraceFileName);
        listm_free(&options);
        LogDebug(__FILE__, __LINE__, "trace output file name = %.256s", trace->TraceFileName);
    } else {
        LogDebug(__FILE__, __LINE__, "Failed to open ituvo.cfg");
        listm_free(&options);
    }
}

// Needs the table that HBA_initHBATable fills. Targets that already have a LUN list are skipped,
// so they are not loaded a second time.
void load_lun_lists() {
    for (std::uint32_t slot = 0; slot < VEXA_HBA_SLOTS; ++slot) {
        const VEXA_HBA* hba = HBA_hbaTable[slot];
        if (hba == nullptr || hba->TargetTable == nullptr) continue;
        for (std::uint32_t i = 0; i < VEXA_TARGET_ENTRIES; ++i) {
            const _MORIX_HBATGTENTRY& entry = hba->TargetTable[i];
            if (entry.Target != nullptr && entry.Luns == nullptr) HBATGT_LoadTgtLunInfo(hba->Instance, i, 1);
        }
    }
}

// Reads the HBA's records; false when its portal cannot be read.
bool read_properties(const VEXA_HBA& hba, HbaProperties& p) {
    const std::uint32_t device = hba.DeviceInstance;
    // The four reads are independent: a failure does not stop the later ones, it just leaves its
    // bit out of p.valid.
    read_property([&] { return SDGetHbaDeviceChipPropertyiSCSI(device, &p.chip); },
                  "BuildAdapterInfoForISCSI(): SDGetHbaDeviceChipPropertyiSCSI() call succeeded",
                  "BuildAdapterInfoForISCSI(): SDGetHbaDeviceChipPropertyiSCSI() call failed.\n", MORIX_ISCSI_CHIP_READ,
                  p.valid);
    read_property([&] { return SDGetHbaDeviceDriverPropertyiSCSI(device, &p.driver); },
                  "BuildAdapterInfoForISCSI(): SDGetHbaDeviceDriverPropertyiSCSI() call succeeded",
                  "BuildAdapterInfoForISCSI(): SDGetHbaDeviceDriverPropertyiSCSI() call failed.\n",
                  MORIX_ISCSI_DRIVER_READ, p.valid);
    read_property([&] { return SDGetHbaDeviceNodePropertyiSCSI(device, &p.node); },
                  "BuildAdapterInfoForISCSI(): SDGetHbaDeviceNodePropertyiSCSI() call succeeded",
                  "BuildAdapterInfoForISCSI(): SDGetHbaDeviceNodePropertyiSCSI() call failed.\n", MORIX_ISCSI_NODE_READ,
                  p.valid);
    read_property([&] { return SDGetHbaDevicePortalPropertyiSCSI(device, 0, &p.portal); },
                  "BuildAdapterInfoForISCSI(): SDGetHbaDevicePortalPropertyiSCSI() call succeeded",
                  "BuildAdapterInfoForISCSI(): SDGetHbaDevicePortalPropertyiSCSI() call failed.\n",
                  MORIX_ISCSI_PORTAL_READ, p.valid);
    // The portal record alone decides the result, because add_hba takes the MAC address that
    // identifies the protocol entry from it. Failures of the chip, driver and node reads are
    // tolerated and show in ValidQueries.
    return (p.valid & MORIX_ISCSI_PORTAL_READ) != 0;
}

// Goes down the tree from adapter to port to protocol entry, reusing what exists and creating what
// is missing. If a step fails, the HBA is dropped there, but the levels already linked stay in the
// tree. An HBA without a readable portal adds nothing.
void add_hba(_morix_list_t& adapters, std::uint32_t slot, const VEXA_HBA& hba) {
    HbaProperties props;
    if (!read_properties(hba, props)) return;
    const char* serial = hba.SerialNumber;
    // Copied into a string because MACAddressToString returns a buffer that its next call on this
    // thread overwrites.
    const std::string mac = MACAddressToString(props.portal.MacAddress);
    LogDebug(__FILE__, __LINE__, "Card Serial Number = %.48s", serial);
    LogDebug(__FILE__, __LINE__, "MAC Address = %s", mac.c_str());
    LogDebug(__FILE__, __LINE__, "Manufacturer = %.128s", props.portal.Manufacturer);
    LogDebug(__FILE__, __LINE__, "Model = %.256s", props.portal.Model);
    LogDebug(__FILE__, __LINE__, "FWVersion = %.128s", props.portal.FirmwareVersion);
    LogDebug(__FILE__, __LINE__, "Link Status for iSCSI = %d", static_cast<int>(props.portal.LinkStatus));

    _morix_adapter_t* adapter = FindAdapterEntryUsingSerialNo(&adapters, serial);
    if (adapter == nullptr) {
        adapter = CreateAdapterEntry(serial);
        if (adapter == nullptr) return;
        append(adapters, adapter);
        PopulateAdapterEntryInfo(*adapter, props);
    }
    // Port numbers in the tree start at 1 while PortIndex starts at 0, so index 0 becomes port 1
    // and index 1 becomes port 2.
    const std::uint32_t number = props.node.PortIndex + 1u;
    _morix_phy_port_t* port = FindPhyPortEntry(adapter->PhyPortList, number);
    if (port == nullptr) {
        port = CreatePhyPortEntry(number);
        // Creation and linking failures share this branch, so core_ZeroPhyPortMem has to accept
        // null, which it gets when the creation failed.
        if (port == nullptr || !append_creating(adapter->PhyPortList, port, core_CreatePhyPortList)) {
            core_ZeroPhyPortMem(port);
            return;
        }
    }
    _morix_protocol_t* protocol = FindProtocolEntry(port->ProtocolList, mac.c_str(), slot);
    if (protocol == nullptr) {
        protocol = CreateProtocolEntry(mac.c_str(), slot);
        // The same shared failure branch as for the port: core_ZeroProtocolMem gets null when the
        // creation failed, and the port entry stays linked.
        if (protocol == nullptr || !append_creating(port->ProtocolList, protocol, core_CreateProtocolList)) {
            core_ZeroProtocolMem(protocol);
            return;
        }
    }
    PopulateProtocolEntryInfo(*protocol, props, hba);
}

}  // namespace

void setIcliON() { glob_icliON = 1; }
void setIcliOFF() { glob_icliON = 0; }
void setIcliPauseON() { glob_icliPauseON = 1; }
void setIcliPauseOFF() { glob_icliPauseON = 0; }
std::uint32_t isIcliON() { return glob_icliON; }
std::uint32_t isIcliPauseON() { return glob_icliPauseON; }

// Gives "." as long as ituvo_path holds no text, so callers do not get an empty path. Both results
// are static storage and must not be freed.
const char* get_ituvo_path() {
    static const char kHere[2] = ".";
    return ituvo_path[0] == '\0' ? kHere : ituvo_path;
}

int CheckiSCSIStructureSizes() {
    const ProfilerScope profiled("CheckiSCSIStructureSizes");
    return 0;
}

// Expects six readable bytes and writes upper-case pairs: 2, 26, 0, 171, 5, 255 becomes
// "02:1A:00:AB:05:FF". These 17 characters and the terminator fit the buffer. The buffer belongs
// to the thread and the next call reuses it, so a caller that keeps the text must copy it.
const char* MACAddressToString(const std::uint8_t* mac) {
    thread_local char text[32];
    std::snprintf(text, sizeof text, "%2.2X:%2.2X:%2.2X:%2.2X:%2.2X:%2.2X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

// The order matters: the trace is set up before the core starts work, the table must exist before
// the LUN lists are loaded, and both come before the entries are made. With a null list the table
// is still set up and the HBAs are counted, but no entries are made. The result is 0 even when
// single HBAs could not be added.
int BuildAdapterInfoForISCSI(_morix_list_t* adapters) {
    const ProfilerScope profiled("BuildAdapterInfoForISCSI");
    configure_trace();
    HBA_initHBATable();
    load_lun_lists();
    // Starts again from zero so that a repeated build does not add to the former total.
    previous_hba_count().store(0);
    for (std::uint32_t slot = 0; slot < VEXA_HBA_SLOTS; ++slot) {
        const VEXA_HBA* hba = HBA_hbaTable[slot];
        if (hba == nullptr) {
            LogDebug(__FILE__, __LINE__, "Could not find the hba entry for instance number = %d", static_cast<int>(slot));
            continue;
        }
        // Counts filled slots and not tree entries: an HBA whose portal cannot be read is still
        // counted.
        previous_hba_count().fetch_add(1);
        if (adapters != nullptr) add_hba(*adapters, slot, *hba);
    }
    return 0;
}

// Asks each HBA in the table for its events and its view of the HBA count, and calls
// iSCSIAENCallback when there are events or when that count differs from the one the HBA before it
// reported.
void iSCSI_CorePollForAEN() {
    std::uint32_t previous = 0;
    std::array<ISCSI_EVENT, kEventBufferRecords> events{};
    for (std::uint32_t slot = 0; slot < VEXA_HBA_SLOTS; ++slot) {
        const VEXA_HBA* hba = HBA_hbaTable[slot];
        if (hba == nullptr) continue;
        // The buffer serves all the HBAs in turn, so it is cleared to keep one HBA's events from
        // showing up under the next.
        events.fill({});
        std::uint32_t count = 0, extra = 0, hbas = 0;
        if (const std::uint32_t status = SDGetAeniSCSI(hba->DeviceInstance, events.data(), kEventBufferRecords, &count, &extra);
            status != 0)
            LogDebug(__FILE__, __LINE__, "bkutil_AenPollFunction: Count not retrieve AENs, rc = %x\n", status);
        (void)OSD_GetHBACount(hba->DeviceInstance, &hbas);
        // Zero means that no count has been seen in this poll, so the first one becomes the
        // baseline. With counts 2, 2 and 1 and no events, the third HBA alone causes a callback.
        // The comparison with the count stored across polls is left to the callback.
        if (previous == 0) previous = hbas;
        if (count != 0) {
            LogDebug(__FILE__, __LINE__, "bkutil_AenPollFunction: Do callback\n");
            // count is passed on as the library gave it, even if it exceeds the buffer; the
            // callback limits what it reads.
            iSCSIAENCallback(hba->DeviceInstance, events.data(), count, extra, hbas, nullptr);
        } else if (hbas != previous) {
            iSCSIAENCallback(hba->DeviceInstance, events.data(), 0, 0, hbas, nullptr);
        }
        previous = hbas;
    }
}

// The device, the extra count and the context are ignored. Null events with a nonzero count log no
// records but still count as new events.
int iSCSIAENCallback(std::uint32_t, const ISCSI_EVENT* events, std::uint32_t count, std::uint32_t,
                     std::uint32_t hbaCount, void*) {
    // The library may count more events than its buffer holds.
    const std::uint32_t shown = events == nullptr ? 0 : std::min(count, kEventBufferRecords);
    for (std::uint32_t i = 0; i < shown; ++i) {
        const ISCSI_EVENT& e = events[i];
        LogDebug(__FILE__, __LINE__, "AEN %d: EventCode = %#x, payload: %#x %#x %#x %#x %#x %#x %#x", static_cast<int>(i),
                 e.EventCode, e.Payload[0], e.Payload[1], e.Payload[2], e.Payload[3], e.Payload[4], e.Payload[5],
                 e.Payload[6]);
        LogDebug(__FILE__, __LINE__, "timestamp = %d secs, %d millis\n", static_cast<int>(e.Seconds),
                 static_cast<int>(e.Millis));
    }
    // Read once, so that both checks below act on the same answer.
    const bool resetting = chip_reset_running().load() != 0;
    if (hbaCount != previous_hba_count().load()) {
        LogDebug(__FILE__, __LINE__, "HBACount changed to %d\n", static_cast<int>(hbaCount));
        if (!resetting) config_changed().store(1);
        // Stored during a reset too, where the flag is not raised. If the count drops from 2 to 1
        // in a reset, 1 becomes the baseline, and a later report of 2 is again a change.
        previous_hba_count().store(hbaCount);
    }
    if (count != 0) {
        LogDebug(__FILE__, __LINE__, "There are new iSCSI events EventCount=%d\n", static_cast<int>(count));
        if (!resetting) config_changed().store(1);
    }
    return 0;
}

// Without an adapter tree it returns at once and the release calls at the end do not run.
int ISCSI_Cleanup() {
    const ProfilerScope profiled("ISCSI_Cleanup");
    const _morix_list_t* tree = MORIX_GetAdapterList();
    if (tree == nullptr) return 0;
    // This walk does no more than log which iSCSI entries still have an HBA record. It has to come
    // before the release, because FindHbaEntryFromDeviceInst reads HBA_hbaTable.
    for_each_entry<_morix_adapter_t>(tree, [](_morix_adapter_t& a) {
        for_each_entry<_morix_phy_port_t>(a.PhyPortList, [](_morix_phy_port_t& port) {
            for_each_entry<_morix_protocol_t>(port.ProtocolList, [](_morix_protocol_t& p) {
                if (p.ProtocolType == MORIX_PROTOCOL_ISCSI && FindHbaEntryFromDeviceInst(p.iSCSIInfo.DeviceInstance) != nullptr)
                    LogDebug(__FILE__, __LINE__, "ISCSI_Cleanup(): FindHbaEntryFromDeviceInst returned non-null hba instance.");
            });
        });
    });
    HBA_cleanup();
    HBA_cleanHBATable();
    return 0;
}

MorixStatus ISCSI_ChipReset(std::uint32_t device) {
    ISCSI_RESET_OPTIONS options{};
    chip_reset_running().store(1);
    const std::uint32_t status = SDResetHBA(device, &options);
    // Lowered before the status is examined, so a failed reset does not leave later events
    // suppressed.
    chip_reset_running().store(0);
    if (status != 0) {
        LogError(__FILE__, __LINE__, "ISCSI_ChipReset(): SDResetHBA call failed, return code = %d", static_cast<int>(status));
        // The library's own code goes to the log; callers get this one status for every failed
        // reset.
        return MORIX_STATUS_ISCSI_PORT_UPDATE_FAILED;
    }
    LogDebug(__FILE__, __LINE__, "Successful in calling SDResetHBA().");
    return MORIX_SUCCESS;
}

// The result is discarded, so a trace that could not be started goes unreported.
void iSCSIEnableLogging() {
    const std::string path = brenik::paths::resolve(kTraceFile);
    (void)SDEnableDebugTraceiSCSI(path.c_str(), "_old", 5000000, 1024);
}

}  // namespace morix::api::iscsi
