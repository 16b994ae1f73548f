/*
 * Serves the DCBX settings of NIC and iSCSI functions as CIM instances, driven by one table of
 * record fields and one DcbClass descriptor per class. A request enters through a handler
 * generated by DCB_HANDLERS, which passes its descriptor to the shared enumerate, get or set code.
 * That code looks up the port entries of the protocol, reads the port's record into a byte buffer
 * and copies fields between buffer and instance at the offsets in the table. A set reads the
 * record first, overlays the named properties and writes the whole record back. Nothing is cached
 * between calls, so each request works on a record read anew.
 */
#include "dcb_params.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "fc_diag_frame.h"
#include "nic_class_pattern.h"
#include "provider_log.h"

#include "morix/iscsi_records.h"
#include "morix/morix_api.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace provider::dcb {
namespace {

using Log = Brenik_NIC_Utils;
using pattern::TreeEntry;

// Width that marks an array field. set_field and take_field test for it before the scalar widths,
// so an eight-byte scalar could not be added to the table without a new marker.
constexpr std::size_t kArray = 8;

// Columns are name, type, Ethernet offset, iSCSI offset and width. The same property can sit at
// different places: PriorityTXMode is at byte 44 of the Ethernet record but at 48 of the iSCSI
// record, where 44 holds iSCSI_Priority_CoS. The array size must equal the row count, because a
// larger one would compile and add zeroed rows with a null name.
const std::array<DcbField, 27> kFields{{
    {"IsDCBXEnabled", CMPI_uint8, 0, 0, 1},
    {"IsWilling", CMPI_uint8, 1, 1, 1},
    {"Port_Pause_Type", CMPI_uint32, 8, 8, 4},
    {"SAN_Priority_CoS", CMPI_uint32, 12, 12, 4},
    {"LAN_Bandwidth_Percentage", CMPI_uint32, 16, 16, 4},
    {"SAN_Bandwidth_Percentage", CMPI_uint32, 20, 20, 4},
    {"LAN_BW_to_SAN", CMPI_uint8, 24, 24, 1},
    {"SAN_BW_to_LAN", CMPI_uint8, 25, 25, 1},
    {"GroupPercentages", CMPI_uint8A, 32, 32, kArray},
    {"FCoE_Priority_CoS", CMPI_uint32, 40, 40, 4},
    {"iSCSI_Priority_CoS", CMPI_uint32, kAbsent, 44, 4},
    {"PriorityTXMode", CMPI_uint32, 44, 48, 4},
    {"CEE_FCOE_EnabledPriBits", CMPI_uint32, kAbsent, 52, 4},
    {"CEE_PFC_EnabledPriBits", CMPI_uint32, kAbsent, 56, 4},
    {"CEE_NUM_TC_PFCS", CMPI_uint32, kAbsent, 60, 4},
    {"CEE_iSCSI_EnabledPriBits", CMPI_uint32, kAbsent, 64, 4},
    {"IEEE_TC_FOR_PRIORITY", CMPI_uint8A, kAbsent, 72, kArray},
    {"IEEE_BW_FOR_TC", CMPI_uint8A, kAbsent, 80, kArray},
    {"IEEE_TSA_FOR_TC", CMPI_uint8A, kAbsent, 88, kArray},
    {"IEEE_FCOE_EnabledPriBits", CMPI_uint32, kAbsent, 96, 4},
    {"IEEE_PFC_EnabledPriBits", CMPI_uint32, kAbsent, 100, 4},
    {"IEEE_NUM_TC_PFCS", CMPI_uint32, kAbsent, 104, 4},
    {"IEEE_iSCSI_EnabledPriBits", CMPI_uint32, kAbsent, 108, 4},
    {"IsIEEEDCBXEnabled", CMPI_uint8, 48, kAbsent, 1},
    {"ETSConfigWilling", CMPI_uint8, 49, kAbsent, 1},
    {"PFCConfigWilling", CMPI_uint8, 50, kAbsent, 1},
    {"MakeRecommendation", CMPI_uint8, 51, kAbsent, 1},
}};

// The table's offsets are plain numbers, so a changed record structure has to stop the build here
// instead of shifting values at run time.
static_assert(sizeof(MORIX__dcbx_port_config) == 56, "NIC DCBX record");
// The last iSCSI field starts at 108 and is 4 bytes wide, which ends exactly at 112. This size is
// also the size of Record, the buffer used for both classes.
static_assert(sizeof(MORIX_ISCSI_DCBX_PORT_CONFIG) == 112, "iSCSI DCBX record");
// Ties the table's 32 and 48 to the structure, the start of the group array and of the four
// trailing flag bytes.
static_assert(offsetof(MORIX__dcbx_port_config, GroupPercentages) == 32 &&
                  offsetof(MORIX__dcbx_port_config, IsIEEEDCBXEnabled) == 48,
              "NIC DCBX layout");
// Ties the first IEEE array (72) and the last field (108) of the iSCSI rows to the structure.
static_assert(offsetof(MORIX_ISCSI_DCBX_PORT_CONFIG, IeeePriorityTrafficClass) == 72 &&
                  offsetof(MORIX_ISCSI_DCBX_PORT_CONFIG, IeeeIscsiEnabledPriorities) == 108,
              "iSCSI DCBX layout");

// What differs between the two classes.
struct DcbClass {
    // Suffix of the handler names in log lines. It has no effect on which class is served.
    const char* tag;
    // Selects which port entries protocol_entries delivers.
    std::uint32_t protocol;
    std::size_t record_size;
    // Pointer to the offset column of this class, so that field.*c.offset gives the Ethernet or
    // the iSCSI position without a branch on the class.
    std::size_t DcbField::*offset;
    // Produces the InstanceID. Enumeration and lookup both use it, so a listed key can be found
    // again.
    std::string (*key)(const TreeEntry&);
    // Fills the record and returns zero on success. The buffer must hold the class's full record.
    MorixStatus (*read)(const TreeEntry&, std::uint8_t* record);
    // Stores the whole record, not single fields, so the caller must pass one that was read
    // before.
    MorixStatus (*write)(const TreeEntry&, std::uint8_t* record);
    // Name of the API call behind read, used by set in its error log.
    const char* read_name;
};

using Record = std::array<std::uint8_t, sizeof(MORIX_ISCSI_DCBX_PORT_CONFIG)>;

// The NIC calls address the port by interface name, the same text that serves as the InstanceID.
MorixStatus read_nic(const TreeEntry& e, std::uint8_t* record) {
    return MORIX_GetDCBXConfig(pattern::nic_if_name(e).c_str(), reinterpret_cast<MORIX__dcbx_port_config*>(record));
}
MorixStatus write_nic(const TreeEntry& e, std::uint8_t* record) {
    return MORIX_SetDCBXConfig(pattern::nic_if_name(e).c_str(), reinterpret_cast<MORIX__dcbx_port_config*>(record));
}
// The iSCSI key is only an identifier for clients; the record calls below address the function by
// its device instance instead. A lookup therefore has to find the entry before a record can be
// read.
std::string iscsi_key(const TreeEntry& e) { return field_text(e.protocol->iSCSIInfo.MACAddress); }
MorixStatus read_iscsi(const TreeEntry& e, std::uint8_t* record) {
    return MORIX_SDGetiDCBXConfig(e.protocol->iSCSIInfo.DeviceInstance,
                                  reinterpret_cast<MORIX_ISCSI_DCBX_PORT_CONFIG*>(record));
}
MorixStatus write_iscsi(const TreeEntry& e, std::uint8_t* record) {
    return MORIX_SDSetiDCBXConfig(e.protocol->iSCSIInfo.DeviceInstance,
                                  reinterpret_cast<MORIX_ISCSI_DCBX_PORT_CONFIG*>(record));
}

const DcbClass kEthernet{"EthernetPort_DCBParams", MORIX_PROTOCOL_NIC, sizeof(MORIX__dcbx_port_config),
                         &DcbField::ethernet_offset, pattern::nic_if_name, read_nic, write_nic,
                         "MORIX_GetDCBXConfig"};
const DcbClass kIscsi{"iSCSI_DCBParams", MORIX_PROTOCOL_ISCSI, sizeof(MORIX_ISCSI_DCBX_PORT_CONFIG),
                      &DcbField::iscsi_offset, iscsi_key, read_iscsi, write_iscsi, "MORIX_SDGetiDCBXConfig"};

// Null-terminated list of key names, handed to the property filter along with the client's list.
const char* kKeys[] = {"InstanceID", nullptr};

// For example, "getInstance" with kIscsi gives "getInstance_iSCSI_DCBParams".
std::string handler_of(const char* operation, const DcbClass& c) { return std::string(operation) + "_" + c.tag; }

// The port's record read anew into a zeroed buffer: the read's status.
MorixStatus read_record(const DcbClass& c, const TreeEntry& e, Record& record) {
    // The Ethernet record fills only 56 of the 112 bytes, and a failed read may fill none, so
    // zeroing keeps stale stack bytes out of the buffer.
    record.fill(0);
    return c.read(e, record.data());
}

// The width decides the CIM value: 8 gives an array of eight uint8, 1 a uint8, anything else a
// uint32. The type column is not consulted, so width and type in a table row must agree.
void set_field(const CmpiBroker& broker, CmpiInstance& instance, const DcbField& field, const std::uint8_t* at) {
    if (field.width == kArray) {
        CmpiArray array = broker.newArray(kArray, CMPI_uint8);
        for (std::size_t i = 0; i < kArray; ++i) array.set(static_cast<CMPICount>(i), CmpiData(CMPIUint8{at[i]}));
        instance.setProperty(field.name, CmpiData(array));
    } else if (field.width == 1) {
        instance.setProperty(field.name, CmpiData(CMPIUint8{*at}));
    } else {
        std::uint32_t word = 0;
        // Copying avoids a misaligned or wrongly typed access into the byte buffer. The value
        // stays in host byte order.
        std::memcpy(&word, at, sizeof word);
        instance.setProperty(field.name, CmpiData(CMPIUint32{word}));
    }
}

CmpiInstance make_instance(const DcbClass& c, const CmpiBroker& broker, const RequestNames& names,
                           const char** properties, const TreeEntry& e, const Record& record) {
    const std::string handler = handler_of("makeInstance", c);
    Log::DebugPrint("Entering %s", handler.c_str());
    CmpiInstance instance = broker.newInstance(broker.newObjectPath(names.name_space.c_str(), names.class_name.c_str()));
    // The filter comes before the properties because CMPI applies it to the setProperty calls that
    // follow.
    if (properties != nullptr) instance.setPropertyFilter(properties, kKeys);
    instance.setProperty("InstanceID", CmpiData(c.key(e)));
    // kAbsent is the largest size_t, so the test must come before the offset is added to the
    // buffer address.
    for (const DcbField& field : kFields)
        if (field.*c.offset != kAbsent) set_field(broker, instance, field, record.data() + field.*c.offset);
    Log::DebugPrint("Exiting  %s", handler.c_str());
    return instance;
}

// Calls hand once for each port whose record could be read. The callback receives names, entry and
// record, so the two enumerations differ only in what they return.
template <class Hand>
CmpiStatus enumerate(const DcbClass& c, const char* operation, const CmpiObjectPath& path, Hand&& hand) {
    const std::string handler = handler_of(operation, c);
    Log::DebugPrint("Entering %s", handler.c_str());
    CmpiStatus failed;
    const auto names = read_handler_names(handler.c_str(), path, failed);
    if (!names) return failed;
    // Without a tree the loop runs over an empty list, and the enumeration succeeds with no
    // instances.
    for (const TreeEntry& e : pattern::protocol_entries(c.protocol).value_or(std::vector<TreeEntry>{})) {
        Record record;
        // A port that cannot be read is left out, and the others are still delivered.
        if (read_record(c, e, record) == 0) hand(*names, e, record);
    }
    Log::DebugPrint("Exiting  %s", handler.c_str());
    return CmpiStatus();
}

// The record is read although only the key is needed, so names are listed under the same condition
// as full instances.
CmpiStatus enum_names(const DcbClass& c, const CmpiBroker& broker, CmpiResult& result, const CmpiObjectPath& path) {
    return enumerate(c, "enumInstanceNames", path, [&](const RequestNames& names, const TreeEntry& e, const Record&) {
        CmpiObjectPath instance_path = broker.newObjectPath(names.name_space.c_str(), names.class_name.c_str());
        instance_path.setKey("InstanceID", CmpiData(c.key(e)));
        result.returnData(instance_path);
    });
}

CmpiStatus enum_instances(const DcbClass& c, const CmpiBroker& broker, CmpiResult& result, const CmpiObjectPath& path,
                          const char** properties) {
    return enumerate(c, "enumInstances", path, [&](const RequestNames& names, const TreeEntry& e, const Record& r) {
        result.returnData(make_instance(c, broker, names, properties, e, r));
    });
}

// The entry of the key: the first or the last one; nullopt entries without
// a tree.
struct Found {
    // Separates "no tree to search" from "tree searched, key not in it"; callers answer success to
    // the first and not found to the second.
    bool tree = false;
    std::optional<TreeEntry> entry;
};
// Keys are compared without regard to case. If two entries share a key, last chooses between them:
// get takes the first, set the last.
Found find(const DcbClass& c, const std::string& key, bool last) {
    const pattern::Entries entries = pattern::protocol_entries(c.protocol);
    Found found{entries.has_value(), std::nullopt};
    // An overlong key counts as not found, with the tree still reported as present.
    if (key.size() > pattern::kMaxKeyText) return found;
    for (const TreeEntry& e : entries.value_or(std::vector<TreeEntry>{}))
        if (equal_ignoring_case(c.key(e), key)) {
            found.entry = e;
            if (!last) break;
        }
    return found;
}

CmpiStatus get(const DcbClass& c, const CmpiBroker& broker, CmpiResult& result, const CmpiObjectPath& path,
               const char** properties, bool returnInstance) {
    const std::string handler = handler_of("getInstance", c);
    Log::DebugPrint("Entering %s", handler.c_str());
    CmpiStatus failed;
    const auto key = read_handler_key(handler.c_str(), path, "InstanceID", failed);
    if (!key) return failed;
    const Found found = find(c, *key, false);
    // Success without an instance, as in an enumeration without a tree.
    if (!found.tree) return CmpiStatus();
    // The miss is thrown because the dispatcher's read path discards a handler's returned status
    // and passes on only what is thrown.
    if (!found.entry) throw pattern::no_matching_instance(handler.c_str(), *key);
    // Without returnInstance this is a pure existence check that never touches the port's record.
    if (returnInstance) {
        const auto names = read_handler_names(handler.c_str(), path, failed);
        if (!names) return failed;
        Record record;
        if (read_record(c, *found.entry, record) == 0)
            result.returnData(make_instance(c, broker, *names, properties, *found.entry, record));
    }
    Log::DebugPrint("Exiting  %s", handler.c_str());
    return CmpiStatus();
}

// Stores a property of the new instance into its record field.
void take_field(const CmpiInstance& instance, const DcbField& field, std::uint8_t* at) {
    // The width cases mirror set_field, so a value read and written back lands in the same bytes.
    if (field.width == kArray) {
        diag::read_byte_array(instance, field.name, std::span<std::uint8_t>(at, kArray));
        return;
    }
    const CmpiData data = instance.getProperty(field.name);
    if (field.width == 1) {
        *at = data.get<CMPIUint8>();
    } else {
        const auto word = data.get<CMPIUint32>();
        std::memcpy(at, &word, sizeof word);
    }
}

// Read, modify and write of one record. The write covers all fields, so the fields the client did
// not name must carry the values just read from the port.
CmpiStatus set(const DcbClass& c, const CmpiObjectPath& path, const CmpiInstance& instance, const char** properties) {
    const std::string handler = handler_of("setInstance", c);
    Log::DebugPrint("Entering %s", handler.c_str());
    CmpiStatus failed;
    const auto key = read_handler_key(handler.c_str(), path, "InstanceID", failed);
    if (!key) return failed;
    Log::DebugPrint("%s: InstanceID=%s", handler.c_str(), key->c_str());
    (void)DebugPrintPropertiesFilter(properties);
    const Found found = find(c, *key, true);
    if (!found.tree) return CmpiStatus();
    char message[160];
    if (!found.entry) {
        // snprintf cuts the text at 159 characters, so a long key shortens the message but cannot
        // overrun it.
        std::snprintf(message, sizeof message, "No matching instance found, KeyValue=%s!", key->c_str());
        Log::LogError("%s: Error: %s", handler.c_str(), message);
        return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, message);
    }
    Record record;
    // Stopping here matters: going on would write a zeroed or partial record over the port's
    // settings.
    if (const MorixStatus status = read_record(c, *found.entry, record); status != 0) {
        std::snprintf(message, sizeof message, "Failed to update configuration, ErrorCode=%u!", status);
        Log::LogError("%s: %s(): Error: %s", handler.c_str(), c.read_name, message);
        return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, message);
    }
    for (const DcbField& field : kFields) {
        // A property that this class's record lacks is skipped without an error. Naming
        // iSCSI_Priority_CoS on the Ethernet class, for example, changes nothing.
        if (field.*c.offset == kAbsent || !IsPropertyInFilter(field.name, properties)) continue;
        Log::DebugPrint("%s: Before %s", handler.c_str(), field.name);
        take_field(instance, field, record.data() + field.*c.offset);
        Log::DebugPrint("%s: After %s", handler.c_str(), field.name);
    }
    // One write after all fields are in place, so the port never sees a half-applied request.
    if (c.write(*found.entry, record.data()) != 0) {
        Log::DebugPrint("%s: Failed to update HBA parameters", handler.c_str());
        return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "Failed to update HBA parameters");
    }
    Log::DebugPrint("%s: Successfully updated the DCBX configuration", handler.c_str());
    Log::DebugPrint("Exiting  %s", handler.c_str());
    return CmpiStatus();
}

}  // namespace

// The span refers to a table with static lifetime, so callers may keep it.
std::span<const DcbField> dcb_fields() { return kFields; }

}  // namespace provider::dcb

// Generates the four global handlers of one class by pasting tag onto the operation names. The
// results must match the declarations in the header, which the dispatch table refers to.
#define DCB_HANDLERS(tag, cls)                                                                                       \
    CmpiStatus enumInstanceNames_##tag(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,            \
                                       const CmpiObjectPath& path) {                                                 \
        return provider::dcb::enum_names(cls, broker, result, path);                                                 \
    }                                                                                                                \
    CmpiStatus enumInstances_##tag(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,                \
                                   const CmpiObjectPath& path, const char** properties) {                            \
        return provider::dcb::enum_instances(cls, broker, result, path, properties);                                 \
    }                                                                                                                \
    CmpiStatus getInstance_##tag(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,                  \
                                 const CmpiObjectPath& path, const char** properties, bool returnInstance) {         \
        return provider::dcb::get(cls, broker, result, path, properties, returnInstance);                            \
    }                                                                                                                \
    CmpiStatus setInstance_##tag(const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath& path,    \
                                 const CmpiInstance& instance, const char** properties) {                            \
        return provider::dcb::set(cls, path, instance, properties);                                                  \
    }

// Each tag repeats the text in its descriptor; the tag here forms the function names, the
// descriptor's the log names.
DCB_HANDLERS(EthernetPort_DCBParams, provider::dcb::kEthernet)
DCB_HANDLERS(iSCSI_DCBParams, provider::dcb::kIscsi)
