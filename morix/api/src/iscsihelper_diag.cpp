// The remaining per-port iSCSI operations: firmware update, portal and
// core-dump reads, VPD as text, ping, beacon, loopback, DCBX and the
// mini-dump configuration, each through one SD operation of the library.
#include "iscsihelper.h"

#include "morix_entry.h"

#include "morix/logmessage2.h"

#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace morix::api::iscsi {
namespace {

// Carries out single operations on a port, most of them by finding the HBA record and handing its
// device instance to one library call. Two templates hold the common path: pass_through maps the
// library's failure to one status, and cleared_read also turns a missing record into success,
// which relies on its callers clearing the buffer first. Firmware update, ping and VPD have their
// own paths and statuses. The VPD read picks one of two record layouts by chip model and formats
// it into a text that the caller must free.
constexpr std::size_t kVpdTextSize = 2560;
constexpr std::size_t kVpdItemSize = 256;
constexpr std::size_t kVpdItemCut = 254;
constexpr std::uint8_t kVpdFill = 0x65;
constexpr std::uint32_t kKeywordModels[] = {0x8242, 0x8342};

// A pass-through: nothing to do without an HBA record (8: nothing was
// done); else the SD call, whose failure is logged and gives 10.
template <class Call>
MorixStatus pass_through(const char* name, std::uint32_t device, const char* failure, Call call) {
    // The scope object is created before the lookup, so calls that end without a record are
    // profiled too.
    const ProfilerScope profiled(name);
    const VEXA_HBA* hba = FindHbaEntryFromDeviceInst(device);
    if (hba == nullptr) return MORIX_STATUS_NO_DEVICE_RECORD;
    // The library gets the instance stored in the record. Its own status goes only to the log, so
    // callers see the same failure whatever the library reported.
    if (const std::uint32_t status = call(hba->DeviceInstance); status != 0) {
        LogError(__FILE__, __LINE__, "%s%d", failure, static_cast<int>(status));
        return MORIX_STATUS_ISCSI_LIBRARY_FAILED;
    }
    return MORIX_SUCCESS;
}

// A read into a buffer cleared first: without an HBA record the buffer
// stays cleared and the read answers 0.
template <class Call>
MorixStatus cleared_read(const char* name, std::uint32_t device, const char* failure, Call call) {
    const MorixStatus status = pass_through(name, device, failure, call);
    // The status can be replaced without hiding a library failure, because pass_through gives
    // MORIX_STATUS_NO_DEVICE_RECORD only for a missing record. Use this only where the caller has
    // cleared the buffer already.
    return status == MORIX_STATUS_NO_DEVICE_RECORD ? MORIX_SUCCESS : status;
}

bool has_iscsi_entry(const _morix_list_t* tree, std::uint32_t device) {
    // All three loop conditions test the flag, so one match ends the whole walk. An adapter
    // without a port list, or a port without a protocol list, counts as empty.
    bool found = false;
    for (auto* a = static_cast<_morix_adapter_t*>(tree->Head); a != nullptr && !found; a = a->Next)
        for (auto* port = a->PhyPortList ? static_cast<_morix_phy_port_t*>(a->PhyPortList->Head) : nullptr;
             port != nullptr && !found; port = port->Next)
            for (auto* p = port->ProtocolList ? static_cast<_morix_protocol_t*>(port->ProtocolList->Head) : nullptr;
                 p != nullptr && !found; p = p->Next)
                found = p->ProtocolType == MORIX_PROTOCOL_ISCSI && p->iSCSIInfo.DeviceInstance == device;
    return found;
}

template <std::size_t N>
std::string_view field(const char (&text)[N]) {
    // Fixed fields may be full and have no terminator, so the length is bounded by the array. The
    // view points into the record and must not outlive it.
    return {text, strnlen(text, N)};
}

void append_cut(std::string& text, std::string item) {
    // The cut covers the whole item with its separators: one of 300 characters keeps the first 254
    // and loses its closing semicolon. It also keeps each item below the 256 bytes per entry that
    // printVPD2 reserves.
    if (item.size() > kVpdItemCut) item.resize(kVpdItemCut);
    text += item;
}

bool unknown_description(std::string_view d) {
    // Upper-case UNKNOWN counts anywhere in the description, lower-case only as the entire text:
    // "UNKNOWN FIELD" matches, "unknown field" does not.
    return d == "UNKNOWN" || d.find("UNKNOWN") != std::string_view::npos || d == "unknown";
}
bool left_out_tag(std::string_view tag) { return tag == "RV" || tag == "RVV"; }

char* allocated_text(const std::string& text, std::size_t size) {
    // At least one byte more than the text is allocated, and calloc's zeros supply the terminator:
    // a text of 2560 characters with a size of 2560 gets 2561 bytes. Ownership passes to the
    // caller, and null means the allocation failed.
    auto* out = static_cast<char*>(std::calloc(1, std::max(size, text.size() + 1)));
    if (out != nullptr) std::memcpy(out, text.data(), text.size());
    return out;
}

}  // namespace

MorixStatus ISCSI_SDUpdateiSCSIFW(std::uint32_t device, const char* image, std::uint16_t option, std::uint32_t reset) {
    const ProfilerScope profiled("ISCSI_SDUpdateiSCSIFW");
    const VEXA_HBA* hba = FindHbaEntryFromDeviceInst(device);
    // Nothing updated without an HBA record: a failure, not a success.
    if (hba == nullptr) return MORIX_STATUS_NO_DEVICE_RECORD;
    if (const std::uint32_t status = SDUpdateiSCSIFW(hba->DeviceInstance, image, option); status != 0) {
        LogError(__FILE__, __LINE__, "ISCSI_SDUpdateiSCSIFW(): SDUpdateiSCSIFW call failed, return code = %d",
                 static_cast<int>(status));
        return MORIX_STATUS_FAILED;
    }
    // The reset needs both the caller's request and the core's consent; without either, the update
    // still counts as successful. A failed reset gives the same status as a failed update,
    // although the library has already accepted the image by then.
    if (reset != 0 && HBA_canReset(hba->Instance) == 1) {
        if (const MorixStatus status = ISCSI_ChipReset(hba->DeviceInstance); status != MORIX_SUCCESS) {
            LogError(__FILE__, __LINE__, "ISCSI_SDUpdateiSCSIFW(): ISCSI_ChipReset call failed, return code = %d",
                     static_cast<int>(status));
            return MORIX_STATUS_FAILED;
        }
    }
    LogError(__FILE__, __LINE__, "ISCSI_SDUpdateiSCSIFW(): Success doing flash update");
    return MORIX_SUCCESS;
}

MorixStatus ISCSI_SDGetHbaDevicePortalPropertyiSCSI(std::uint32_t device, std::uint16_t portal,
                                                    ISCSI_PORTALPROPERTY* property) {
    return pass_through("ISCSI_SDGetHbaDevicePortalPropertyiSCSI", device,
                        "ISCSI_SDGetHbaDevicePortalPropertyiSCSI(): SDGetHbaDevicePortalPropertyiSCSI call failed, "
                        "return code = ",
                        [&](std::uint32_t d) { return SDGetHbaDevicePortalPropertyiSCSI(d, portal, property); });
}

MorixStatus ISCSI_SDGetCoreDump(std::uint32_t device, std::uint8_t* buffer, std::uint32_t size) {
    // The buffer is not cleared: without an HBA record 8, never an unread
    // buffer passed off as a dump.
    return pass_through("ISCSI_SDGetCoreDump", device, "ISCSI_SDGetCoreDump(): SDGetCoreDump call failed, return code = ",
                        [&](std::uint32_t d) { return SDGetCoreDump(d, buffer, size); });
}

MorixStatus ISCSI_SetBeaconing(std::uint32_t device, std::uint32_t state) {
    return pass_through("ISCSI_SetBeaconing", device, "ISCSI_SetBeaconing(): SDSetBeaconing call failed, return code = ",
                        [&](std::uint32_t d) { return SDSetBeaconing(d, state); });
}

MorixStatus ISCSI_PerformLoopBackTest(std::uint32_t device, std::uint32_t mode) {
    return pass_through("ISCSI_PerformLoopBackTest", device,
                        "ISCSI_PerformLoopBackTest(): SDPerformLoopBackTest call failed, return code = ",
                        [&](std::uint32_t d) { return SDPerformLoopBackTest(d, mode); });
}

MorixStatus ISCSI_SDGetiDCBXData(std::uint32_t device, std::uint8_t* data, std::uint8_t* tlvs) {
    // Clearing comes before the record lookup, so a device without a record yields zeros and
    // success. Null pointers skip the clearing but are still passed on to the library call.
    if (data != nullptr) std::memset(data, 0, ISCSI_DCBX_DATA_SIZE);
    if (tlvs != nullptr) std::memset(tlvs, 0, ISCSI_DCBX_TLV_SIZE);
    return cleared_read("ISCSI_SDGetiDCBXData", device, "ISCSI_SDGetiDCBXData(): SDGetiDCBXData call failed, return code = ",
                        [&](std::uint32_t d) { return SDGetiDCBXData(d, data, tlvs); });
}

MorixStatus ISCSI_SDGetiDCBXConfig(std::uint32_t device, MORIX_ISCSI_DCBX_PORT_CONFIG* config) {
    if (config != nullptr) *config = {};
    return cleared_read("ISCSI_SDGetiDCBXConfig", device,
                        "ISCSI_SDGetiDCBXConfig(): SDGetiDCBXConfig call failed, return code = ", [&](std::uint32_t d) {
                            // The cast relies on both structures having the same layout; a change
                            // to one must be made to the other. The same holds for the DCBX setter
                            // and the two mini-dump functions.
                            return SDGetiDCBXConfig(d, reinterpret_cast<ISCSI_DCBX_CONFIG*>(config));
                        });
}

MorixStatus ISCSI_SDSetiDCBXConfig(std::uint32_t device, MORIX_ISCSI_DCBX_PORT_CONFIG* config) {
    return pass_through("ISCSI_SDSetiDCBXConfig", device,
                        "ISCSI_SDSetiDCBXConfig(): SDSetiDCBXConfig call failed, return code = ", [&](std::uint32_t d) {
                            return SDSetiDCBXConfig(d, reinterpret_cast<const ISCSI_DCBX_CONFIG*>(config));
                        });
}

MorixStatus ISCSI_SDIGetMiniDumpConfig(std::uint32_t device, MORIX_ISCSI_MINIDUMP_CONFIG* config) {
    if (config != nullptr) *config = {};
    return cleared_read("ISCSI_SDIGetMiniDumpConfig", device,
                        "ISCSI_SDIGetMiniDumpConfig(): SDIGetMiniDumpConfig call failed, return code = ",
                        [&](std::uint32_t d) {
                            return SDIGetMiniDumpConfig(d, reinterpret_cast<ISCSI_MINIDUMP_CONFIG*>(config));
                        });
}

MorixStatus ISCSI_SDISetMiniDumpConfig(std::uint32_t device, MORIX_ISCSI_MINIDUMP_CONFIG* config) {
    return pass_through("ISCSI_SDISetMiniDumpConfig", device,
                        "ISCSI_SDISetMiniDumpConfig(): SDISetMiniDumpConfig call failed, return code = ",
                        [&](std::uint32_t d) {
                            return SDISetMiniDumpConfig(d, reinterpret_cast<const ISCSI_MINIDUMP_CONFIG*>(config));
                        });
}

void printVPD(const ISCSI_VPD_INFO* vpd, char** text, std::uint32_t* size) {
    const std::pair<const char*, std::string_view> items[] = {
        {"Product Description : %s;", field(vpd->ProductDescription)},
        {"Part Number         : %s;", field(vpd->PartNumber)},
        {"EC Level            : %s;", field(vpd->EcLevel)},
        {"Manufacture ID      : %s;", field(vpd->ManufactureId)},
        {"FRU Number          : %s;", field(vpd->FruNumber)},
        {"CCIN                : %s;", field(vpd->Ccin)},
        {"Brand Field         : %s;", field(vpd->BrandField)},
    };
    std::string out;
    for (const auto& [format, value] : items) {
        // An empty field is shown as "NA". The copy into a string also supplies the terminator
        // that %s needs and a full field lacks.
        const std::string shown = value.empty() ? std::string("NA") : std::string(value);
        char item[kVpdItemSize];
        // With a part number of "AB12" the item is the 22-character label, the value and a
        // semicolon, 27 characters. snprintf cuts an item at 255, so the seven items come to at
        // most 1785 characters and fit the 2560 bytes requested.
        std::snprintf(item, sizeof item, format, shown.c_str());
        out += item;
    }
    *text = allocated_text(out, kVpdTextSize);
    *size = *text == nullptr ? 0 : static_cast<std::uint32_t>(out.size());
}

std::uint32_t printVPD2(const ISCSI_VPD_INFO_V2* vpd, char** text, std::uint32_t* size) {
    *text = nullptr;
    *size = 0;
    // The outputs are reset before this test, so each failure leaves a null text and size 0.
    if (vpd == nullptr) return kNoInstance;
    LogError(__FILE__, __LINE__, "printVPD2(): vpdInfo->NumEntries = %d", static_cast<int>(vpd->NumEntries));
    // The list holds 30 entries whatever count it announces.
    const std::uint32_t count = std::min<std::uint32_t>(vpd->NumEntries, ISCSI_VPD_V2_ENTRIES);
    std::string out;
    // Two passes over the same entries put the described ones first and the unknown ones after
    // them, each group in list order.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const ISCSI_VPD_ENTRY& e = vpd->Entries[i];
            const std::string tag(field(e.Tag)), value(field(e.Value)), description(field(e.Description));
            LogDebug(__FILE__, __LINE__, "TEST %3.3s  %20.20s  %s\n", tag.c_str(), description.c_str(), value.c_str());
            // Pass 0 drops the unknown descriptions and pass 1 the known ones, so an entry is
            // written at most once. A "Part Number" entry with value 123 gives "Part Number:123;";
            // a tag V1 described as UNKNOWN gives "Non Standard VPD Tag=V1:" and its value in the
            // second pass.
            if (left_out_tag(tag) || unknown_description(description) != (pass == 1)) continue;
            if (pass == 0) {
                append_cut(out, description + ":" + value + ";");
            } else {
                std::string named = "Non Standard VPD Tag=" + tag;
                if (named.size() > kVpdItemCut) named.resize(kVpdItemCut);
                append_cut(out, named + ":" + value + ";");
            }
        }
    }
    *text = allocated_text(out, std::max<std::size_t>(std::size_t{count} * kVpdItemSize, 1));
    // Null can only mean a failed allocation here: an empty list still gets one byte and yields an
    // empty text with size 0 and status 0.
    if (*text == nullptr) return MORIX_STATUS_LIBRARY_FAILED;
    *size = static_cast<std::uint32_t>(out.size());
    LogDebug(__FILE__, __LINE__, "*pBufferSize = %u", *size);
    LogDebug(__FILE__, __LINE__, "pBuffer = %s", *text);
    return 0;
}

std::uint32_t ISCSI_GetVpd(std::uint32_t device, char** text, std::uint32_t* size) {
    const ProfilerScope profiled("ISCSI_GetVpd");
    const _morix_list_t* tree = MORIX_GetAdapterList();
    // Nothing is written to the outputs in this case, although the status is 0.
    if (tree == nullptr || text == nullptr || size == nullptr) return 0;
    // The tree is asked before the core: a device without an iSCSI entry there gives kNoInstance,
    // while an entry without a core record gives MORIX_STATUS_NO_DEVICE_RECORD.
    if (!has_iscsi_entry(tree, device)) return kNoInstance;
    const VEXA_HBA* hba = FindHbaEntryFromDeviceInst(device);
    if (hba == nullptr) {
        LogError(__FILE__, __LINE__, "ISCSI_GetVpd(): Could not get find the HBA entry from device instance.");
        return MORIX_STATUS_NO_DEVICE_RECORD;
    }
    std::uint32_t model = 0;
    if (const std::uint32_t status = SDGetHBAModel(hba->DeviceInstance, &model); status != 0) {
        LogError(__FILE__, __LINE__, "ISCSI_GetVpd(): SDGetHBAModel call failed with return code = %u", status);
        return status;
    }
    // The listed models deliver VPD as a list of tagged entries; every other model uses the fixed
    // record further down.
    if (std::find(std::begin(kKeywordModels), std::end(kKeywordModels), model) != std::end(kKeywordModels)) {
        auto list = std::make_unique<ISCSI_VPD_INFO_V2>();
        *list = {};
        if (const std::uint32_t status = SDGetVPDInfoV2(hba->DeviceInstance, list.get()); status != 0) {
            LogError(__FILE__, __LINE__, "ISCSI_GetVpd(): SDGetVPDInfoV2 call failed with return code = %u", status);
            return status;
        }
        // The formatter's result is not passed on. A failed allocation shows only as a null text
        // with size 0, so callers must test the text as well as the status.
        printVPD2(list.get(), text, size);
        return 0;
    }
    ISCSI_VPD_INFO vpd{};
    vpd.Signature = ISCSI_VPD_SIGNATURE;
    // Bytes 12 to 139 of the zeroed record go into the call holding kVpdFill.
    std::memset(reinterpret_cast<std::uint8_t*>(&vpd) + 12, kVpdFill, 128);
    if (const std::uint32_t status = SDGetVPDInfo(hba->DeviceInstance, &vpd); status != 0) {
        LogError(__FILE__, __LINE__, "ISCSI_GetVpd(): SDGetVPDInfo call failed with return code = %u", status);
        return status;
    }
    printVPD(&vpd, text, size);
    return 0;
}

std::uint32_t ISCSI_SDDiagPing(std::uint32_t device, std::uint16_t packetSize, std::uint32_t sourceAddress,
                               MORIX_ISCSIIPADDR address) {
    const ProfilerScope profiled("ISCSI_SDDiagPing");
    const VEXA_HBA* hba = FindHbaEntryFromDeviceInst(device);
    // Unlike the pass-through operations, ping reports a missing record as kNoInstance and returns
    // the library's own status unchanged, so callers must not read the result as a MorixStatus.
    if (hba == nullptr) return kNoInstance;
    // Zeroed first, so members that are not set below reach the library as 0.
    ISCSI_PING_REQUEST request{};
    std::memcpy(request.IPAddress, address.IPAddress, sizeof request.IPAddress);
    request.Type = address.Type;
    request.PacketSize = packetSize;
    const std::uint32_t status = SDDiagPing(hba->DeviceInstance, &request, sourceAddress);
    if (status != 0) LogDebug(__FILE__, __LINE__, "ISCSI_SDDiagPing() : SDDiagPing() returned error code = %u", status);
    return status;
}

}  // namespace morix::api::iscsi
