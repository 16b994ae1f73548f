// The iSCSI network parameters through the core's descriptors, field by
// field, and the lookups from a device instance to the core's HBA record.
#include "iscsihelper.h"

#include "morix_entry.h"

#include "morix/logmessage2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace morix::api::iscsi {
namespace {

// The kind chooses how a value travels: a flag is one byte, a number four bytes, and the addresses
// are read as text and converted. ipv4_address differs from address4 in reading alone, where it
// comes straight from the HBA's Ifw image; writing treats the three address kinds alike.
enum class Field { flag, number, address4, address6, ipv4_address };

// The fields of the network parameter record in table order: keyword,
// descriptor position, kind, where the field is.
struct HbaParamRow {
    const char* keyword;
    std::size_t position;
    Field kind;
    std::size_t offset;
};
#define MORIX_ISCSI_FIELD(name) offsetof(MORIX_ISCSI_HBA_PARAMS, name)
// A row's index is also its bit in Mask, so rows must not be reordered: ENABLE_IPV4 is row 0 and
// bit value 1, IPADDR is row 2 and 4, IPV6_VLAN_ID is row 17 and 0x20000. Reads and writes go
// through the rows in this order, whatever their descriptor positions.
constexpr HbaParamRow kHbaParams[] = {
    {"ENABLE_IPV4", 71, Field::flag, MORIX_ISCSI_FIELD(EnableIPv4)},
    {"TCP_DHCP", 52, Field::flag, MORIX_ISCSI_FIELD(EnableDHCP)},
    {"IPADDR", 62, Field::ipv4_address, MORIX_ISCSI_FIELD(IPv4Addr)},
    {"SUBNET", 63, Field::address4, MORIX_ISCSI_FIELD(Subnet)},
    {"GATEWAY", 64, Field::address4, MORIX_ISCSI_FIELD(Gateway)},
    {"IP_VLAN_ENABLE", 20, Field::flag, MORIX_ISCSI_FIELD(VLANEnable)},
    {"IP_VLAN_U_PRIORITY", 21, Field::number, MORIX_ISCSI_FIELD(VLANUserPriority)},
    {"IP_VLAN_ID", 23, Field::number, MORIX_ISCSI_FIELD(VLANID)},
    {"ENABLE_IPV6", 72, Field::flag, MORIX_ISCSI_FIELD(EnableIPv6)},
    {"LOC_LINK_AUTO", 73, Field::flag, MORIX_ISCSI_FIELD(LinkLocalAuto)},
    {"IPv6AD_LLINK", 76, Field::address6, MORIX_ISCSI_FIELD(LinkLocalIPv6Address)},
    {"ROUTABLE_AUTO", 74, Field::flag, MORIX_ISCSI_FIELD(RoutableIPv6AddressAuto)},
    {"IPv6AD_ROUTABLE0", 77, Field::address6, MORIX_ISCSI_FIELD(RoutableIPv6Address0)},
    {"IPv6AD_ROUTABLE1", 78, Field::address6, MORIX_ISCSI_FIELD(RoutableIPv6Address1)},
    {"DEFAULT_IPv6_ROUTER", 81, Field::address6, MORIX_ISCSI_FIELD(DefaultIPv6RouterAddress)},
    {"IPV6_VLAN_ENABLE", 96, Field::flag, MORIX_ISCSI_FIELD(IPv6VLANEnable)},
    {"IPV6_VLAN_UPRIORITY", 95, Field::number, MORIX_ISCSI_FIELD(IPv6VLANUserPriority)},
    {"IPV6_VLAN_ID", 94, Field::number, MORIX_ISCSI_FIELD(IPV6VLANID)},
};
#undef MORIX_ISCSI_FIELD
// Catches an added or dropped row, which could shift the Mask bits of the rows after it; swapped
// rows are not noticed.
static_assert(std::size(kHbaParams) == 18);

constexpr std::size_t kAddressText = 256;

// Gives bytes and not a typed pointer, so fields wider than a byte are moved with memcpy by the
// callers.
std::uint8_t* at(MORIX_ISCSI_HBA_PARAMS* params, std::size_t offset) {
    return reinterpret_cast<std::uint8_t*>(params) + offset;
}

// The type-3 entries of the current tree, in list order.
template <class Visit>
void for_each_iscsi_entry(Visit&& visit) {
    const _morix_list_t* tree = MORIX_GetAdapterList();
    if (tree == nullptr) return;
    for (auto* a = static_cast<_morix_adapter_t*>(tree->Head); a != nullptr; a = a->Next) {
        if (a->PhyPortList == nullptr) continue;
        for (auto* port = static_cast<_morix_phy_port_t*>(a->PhyPortList->Head); port != nullptr; port = port->Next) {
            if (port->ProtocolList == nullptr) continue;
            // The break leaves this port's list alone. A visitor that returns true is still called
            // for the ports that follow.
            for (auto* p = static_cast<_morix_protocol_t*>(port->ProtocolList->Head); p != nullptr; p = p->Next)
                if (p->ProtocolType == MORIX_PROTOCOL_ISCSI && visit(*p)) break;
        }
    }
}

// The slot of the HBA record whose MAC is the device's, or kNoInstance.
std::uint32_t find_slot(std::uint32_t device) {
    // The device is resolved through its MAC text in the adapter tree, so the tree must have been
    // built. A device without an entry gives an empty text, which equals no formatted MAC, and the
    // result is kNoInstance.
    const std::string mac = GetMACAddressFromDeviceInstance(device);
    LogDebug(__FILE__, __LINE__, "szDevInstMACAddr = %s.", mac.c_str());
    for (std::uint32_t slot = 0; slot < VEXA_HBA_SLOTS; ++slot) {
        const VEXA_HBA* hba = HBA_hbaTable[slot];
        if (hba == nullptr) continue;
        const char* text = MACAddressToString(hba->MACAddress);
        LogDebug(__FILE__, __LINE__, "Comparing szDevInstMACAddr = %s to szMACAddr = %s.", mac.c_str(), text);
        // Ignores the case of the hex digits; if two records had the same MAC, the lower slot
        // would win.
        if (strcasecmp(mac.c_str(), text) == 0) return slot;
    }
    return kNoInstance;
}

// One field's read; false when its address does not convert.
bool read_field(VEXA_HBA* hba, const HbaParamRow& row, MORIX_ISCSI_HBA_PARAMS* params) {
    HBA_PARAM& d = HBAParam[row.position];
    std::uint8_t* out = at(params, row.offset);
    if (row.kind == Field::flag || row.kind == Field::number) {
        const ParamValue value(d, d.ValueType);
        if (value.get() == nullptr) return true;
        // Flags and numbers come back as the return value, which is why the text argument is null;
        // the address kinds below use that argument instead.
        const std::uint32_t read = d.Read(operand(hba), nullptr);
        if (row.kind == Field::flag) {
            *static_cast<std::uint8_t*>(value.get()) = static_cast<std::uint8_t>(read);
            *out = read != 0 ? 1 : 0;
        } else {
            std::memcpy(value.get(), &read, sizeof read);
            std::memcpy(out, &read, sizeof read);
        }
        return true;
    }
    char text[kAddressText] = {};
    LogDebug(__FILE__, __LINE__, "Before %s", row.keyword);
    if (row.kind == Field::ipv4_address) {
        IPaddToStr(hba->Ifw + VEXA_IFW_IPV4_ADDRESS, text, 4);
    } else {
        d.Read(operand(hba), text);
    }
    LogDebug(__FILE__, __LINE__, "%s: Retrieved value is = %s", row.keyword, text);
    MORIX_ISCSIIPADDR address{};
    // The last argument selects the address family: 6 for address6 rows, 4 for the two IPv4 kinds.
    const MorixStatus status =
        MORIX_ConvertIPAddressFromString(text, &address, row.kind == Field::address6 ? 6u : 4u);
    if (status != MORIX_SUCCESS) {
        LogDebug(__FILE__, __LINE__, "%s: MORIX_ConvertIPAddressFromString() returned  = %d", row.keyword,
                 static_cast<int>(status));
        return false;
    }
    LogDebug(__FILE__, __LINE__, "%s: MORIX_ConvertIPAddressFromString() call was successful", row.keyword);
    // Stops short of Reserved, so the caller's bytes from there on stay untouched.
    std::memcpy(out, &address, offsetof(MORIX_ISCSIIPADDR, Reserved));
    LogDebug(__FILE__, __LINE__, "After %s", row.keyword);
    return true;
}

// One field's write: 0, 23 or 24.
MorixStatus write_field(VEXA_HBA* hba, const HbaParamRow& row, MORIX_ISCSI_HBA_PARAMS* params) {
    HBA_PARAM& d = HBAParam[row.position];
    const std::uint8_t* in = at(params, row.offset);
    if (row.position == kHbaParams[0].position)
        LogDebug(__FILE__, __LINE__, "Begin setting ENABLE_IPV4 param pParams->EnableIPv4= %d.", static_cast<int>(*in));
    else
        LogDebug(__FILE__, __LINE__, "Begin setting %s param.", row.keyword);
    // Validate() takes no argument and Apply is given no value, so the new value has to sit in the
    // descriptor. This object keeps it there until apply_value has returned.
    const ParamValue value(d, d.ValueType);
    if (value.get() == nullptr) return MORIX_STATUS_ISCSI_VALUE_NOT_APPLIED;
    switch (row.kind) {
    // The descriptor gets 1 for on and 2 for off, not 1 and 0.
    case Field::flag: *static_cast<std::uint8_t*>(value.get()) = *in != 0 ? 1 : 2; break;
    case Field::number: std::memcpy(value.get(), in, sizeof(std::int32_t)); break;
    // The address kinds pass the first 16 bytes of the field, for IPv4 as well as IPv6.
    default: std::memcpy(value.get(), in, 16); break;
    }
    // A ChangeKind of 1 marks the change with bit value 1, anything else with bit value 2.
    return apply_value(hba, d, row.keyword, d.ChangeKind == 1 ? 1u : 2u);
}

}  // namespace

// A failed allocation shows as a null Value, which users must test through get(). The descriptor
// is shared, so two of these objects must not be alive for the same one: the second would replace
// the first one's pointer.
ParamValue::ParamValue(HBA_PARAM& descriptor, std::uint32_t type) : descriptor_(descriptor) {
    if (FW_GetMem(&descriptor_.Value, type) != 0) descriptor_.Value = nullptr;
}
ParamValue::~ParamValue() {
    std::free(descriptor_.Value);
    // Cleared because the descriptor outlives this object and would otherwise keep a pointer to
    // freed memory.
    descriptor_.Value = nullptr;
}

// Returns a buffer of the calling thread that the next call overwrites, empty if no entry has this
// device instance.
const char* GetMACAddressFromDeviceInstance(std::uint32_t device) {
    const ProfilerScope profiled("GetMACAddressFromDeviceInstance");
    thread_local char text[256];
    std::memset(text, 0, sizeof text);
    const _morix_protocol_t* last = nullptr;
    for_each_iscsi_entry([&](const _morix_protocol_t& p) {
        if (p.iSCSIInfo.DeviceInstance != device) return false;
        // Overwritten for each port that has a match, so the last such port in tree order supplies
        // the address.
        last = &p;
        return true;  // the first of a port's list
    });
    if (last != nullptr)
        std::memcpy(text, last->iSCSIInfo.MACAddress, strnlen(last->iSCSIInfo.MACAddress, sizeof last->iSCSIInfo.MACAddress));
    return text;
}

// The pointer refers to the core's own record in HBA_hbaTable; the caller does not own it. Null
// means that the device has no tree entry or that no record carries its MAC.
VEXA_HBA* FindHbaEntryFromDeviceInst(std::uint32_t device) {
    const ProfilerScope profiled("FindHbaEntryFromDeviceInst");
    const std::uint32_t slot = find_slot(device);
    return slot == kNoInstance ? nullptr : HBA_hbaTable[slot];
}

std::uint32_t FindHbaInstanceFromDeviceInst(std::uint32_t device) {
    const ProfilerScope profiled("FindHbaInstanceFromDeviceInst");
    return find_slot(device);
}

MorixStatus ISCSI_GetiSCSIHBAParams(std::uint32_t device, MORIX_ISCSI_HBA_PARAMS* params) {
    const ProfilerScope profiled("ISCSI_GetiSCSIHBAParams");
    VEXA_HBA* hba = FindHbaEntryFromDeviceInst(device);
    if (hba == nullptr || params == nullptr) {
        LogDebug(__FILE__, __LINE__, "Could not find the HBA entry from device instance.");
        return MORIX_STATUS_NO_DEVICE_RECORD;
    }
    for (std::size_t i = 0; i < std::size(kHbaParams); ++i) {
        // The first address that does not convert ends the read. Fields read before it remain in
        // params with their Mask bits set.
        if (!read_field(hba, kHbaParams[i], params)) return MORIX_STATUS_NO_DEVICE_RECORD;
        // Bits are added to what Mask already holds, so a caller that wants to learn what was read
        // must pass it in as zero.
        params->Mask |= std::uint64_t{1} << i;
    }
    return MORIX_SUCCESS;
}

// Expects the new value in descriptor.Value. A refused value is reported before Apply runs, so it
// does not reach the HBA record. Saving is a separate step, done by save_port.
MorixStatus apply_value(VEXA_HBA* hba, HBA_PARAM& descriptor, const char* keyword, std::uint32_t changeBit) {
    if (descriptor.Validate() != 0) {
        LogDebug(__FILE__, __LINE__, "%s validation failed.", keyword);
        return MORIX_STATUS_ISCSI_VALUE_REFUSED;
    }
    if (descriptor.Apply(operand(hba), nullptr) != 0) {
        LogDebug(__FILE__, __LINE__, "%s update failed.", keyword);
        return MORIX_STATUS_ISCSI_VALUE_NOT_APPLIED;
    }
    std::uint32_t changes = 0;
    std::memcpy(&changes, hba->Ifw, sizeof changes);
    // The first four bytes of the Ifw image collect the change bits. Or-ing keeps those of earlier
    // parameters: a change of bit 1 followed by one of bit 2 leaves 3.
    changes |= changeBit;
    std::memcpy(hba->Ifw, &changes, sizeof changes);
    LogDebug(__FILE__, __LINE__, "Successful in setting %s param.", keyword);
    return MORIX_SUCCESS;
}

// Saves the port, resets the chip if that is needed and possible, then fetches the image again so
// that the record reflects the port after the save. Failures of the three steps return the same
// status, and the log tells them apart.
MorixStatus save_port(VEXA_HBA* hba, const char* resetFailure) {
    std::int32_t reset_needed = 0;
    if (const std::int32_t status = HBA_SavePort(hba, &reset_needed, hba->Instance); status != 0) {
        LogDebug(__FILE__, __LINE__, "SDSetInitFW call failed with return code = %d.", static_cast<int>(status));
        // The image is fetched again after a failed save as well. The outcome is just logged,
        // since the failed save already decides the result.
        if (const std::int32_t reread = HBA_getHbaIFW(hba->Instance); reread != 0)
            LogDebug(__FILE__, __LINE__, "HBA_getHbaIFW call failed with return code = %d.", static_cast<int>(reread));
        return MORIX_STATUS_ISCSI_PORT_UPDATE_FAILED;
    }
    LogDebug(__FILE__, __LINE__, "Successful in calling HBA_SavePort().");
    // A reset that is needed but not possible is skipped without an error, and the result can
    // still be success.
    if (reset_needed != 0 && HBA_canReset(hba->Instance) == 1) {
        // Goes through ISCSI_ChipReset and not the library call, so that the reset flag is up and
        // the callback does not report the reset as a configuration change.
        if (const MorixStatus status = ISCSI_ChipReset(hba->DeviceInstance); status != MORIX_SUCCESS) {
            LogError(__FILE__, __LINE__, "%s%d", resetFailure, static_cast<int>(status));
            return MORIX_STATUS_ISCSI_PORT_UPDATE_FAILED;
        }
        LogDebug(__FILE__, __LINE__, "Successful in calling ISCSI_ChipReset().");
    }
    if (const std::int32_t status = HBA_getHbaIFW(hba->Instance); status != 0) {
        LogDebug(__FILE__, __LINE__, "HBA_getHbaIFW call failed with return code = %d.", static_cast<int>(status));
        return MORIX_STATUS_ISCSI_PORT_UPDATE_FAILED;
    }
    LogDebug(__FILE__, __LINE__, "Successful in calling SDGetInitFW().");
    return MORIX_SUCCESS;
}

MorixStatus ISCSI_SetiSCSIHBAParams(std::uint32_t device, MORIX_ISCSI_HBA_PARAMS* params) {
    const ProfilerScope profiled("ISCSI_SetiSCSIHBAParams");
    VEXA_HBA* hba = FindHbaEntryFromDeviceInst(device);
    if (hba == nullptr || params == nullptr) {
        LogDebug(__FILE__, __LINE__, "Could not get find the HBA entry from device instance.");
        return MORIX_STATUS_NO_DEVICE_RECORD;
    }
    for (std::size_t i = 0; i < std::size(kHbaParams); ++i) {
        // Writes just the fields the caller marked: a Mask of 5 sets ENABLE_IPV4 and IPADDR and
        // leaves the rest alone.
        if ((params->Mask & (std::uint64_t{1} << i)) == 0) continue;
        // The first failure returns without saving, but the parameters applied before it are not
        // rolled back in the HBA record.
        if (const MorixStatus status = write_field(hba, kHbaParams[i], params); status != MORIX_SUCCESS) return status;
    }
    return save_port(hba, "ISCSI_SetiSCSIHBAParams(): ISCSI_ChipReset call failed, return code = ");
}

// text needs room for 40 bytes. Type 0 gives dotted IPv4 from the first four bytes and type 1
// gives IPv6; other types are refused and leave text unchanged.
MorixStatus ISCSI_ConvertIPAddressToString(char* text, MORIX_ISCSIIPADDR address) {
    const ProfilerScope profiled("ISCSI_ConvertIPAddressToString");
    const std::uint8_t* a = address.IPAddress;
    if (text == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    if (address.Type == 0) {
        std::snprintf(text, 40, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
        return MORIX_SUCCESS;
    }
    if (address.Type == 1) {
        // Writes eight full groups without shortening zeros, so the loopback address ends in
        // ":0001" after seven groups of "0000". That makes 32 digits, 7 colons and the terminator,
        // exactly 40 bytes.
        std::snprintf(text, 40, "%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", a[0], a[1],
                      a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]);
        return MORIX_SUCCESS;
    }
    return MORIX_STATUS_INVALID_ARGUMENT;
}

}  // namespace morix::api::iscsi
