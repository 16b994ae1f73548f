// The iSCSI port configuration class (BrenikiSCSI_Port_Config): the
// session and TCP settings of each iSCSI function, with the iSCSI port
// class's entries and key, read afresh for every instance and written by
// setInstance with the mask of the listed settings only.
#include "iscsi_port_config.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "iscsi_port.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <array>
#include <cstring>

namespace {

using provider::iscsi::Conversion;
using provider::iscsi::SettingRow;
using provider::pattern::TreeEntry;
using Log = Brenik_NIC_Utils;

constexpr const char* kSetHandler = "setInstance_iSCSI_Port_Config";
const char* kKeys[] = {"InstanceID", nullptr};

// Takes the property name, the offset and the member from one spelling, so the three cannot drift
// apart; renaming a record member also renames the property clients see.
#define SETTING(field, conversion) {#field, offsetof(MORIX_ISCSI_PORT_CONFIG, field), Conversion::conversion}

// The 31 settings, by validity bit.
const std::array<SettingRow, 31> kSettings{{
    SETTING(ForceNegotiateMainiSCSIKeys, u8),
    SETTING(HeaderDigests, u8),
    SETTING(DataDigests, u8),
    SETTING(ImmediateData, u8),
    SETTING(InitialR2T, u8),
    SETTING(Snack, u8),
    SETTING(DiscoveryLogout, u8),
    SETTING(StrictLogin, u8),
    SETTING(ErrorRecoveryLevel, s32),
    SETTING(FirstBurstLen, s32),
    SETTING(MaxBurstLen, s32),
    SETTING(ExeThrottle, s32),
    SETTING(KeepAliveTO, s32),
    SETTING(MaxOutstandingR2T, s32),
    SETTING(ZIOEnableMode, u8),
    SETTING(ZIO, s32),
    SETTING(AFWSerlzTaskMngmt, u8),
    SETTING(AFWDeviceTimeouts, u8),
    SETTING(AFWAutoConnect, u8),
    SETTING(LargeFrames, u8),
    SETTING(AFWDelayedAck, u8),
    SETTING(TCPNagle, u8),
    SETTING(IPARPRedirect, u8),
    SETTING(TCPTimeStamp, u8),
    SETTING(IPv4TOSENABLE, u8),
    SETTING(TCPWindowScaleEnable, u8),
    SETTING(TaskManagementTimeout, s32),
    SETTING(TCPWindowScale, s32),
    SETTING(IPv4TOS, s32),
    SETTING(K4XTCPMaxWindowSize, s32),
    SETTING(IPv4TTL, s32),
}};

#undef SETTING

// The key text comes from the iSCSI port class, so one InstanceID names the same function in both
// classes. The three identifying properties are set before the device is asked, so a failed read
// still yields an instance, just without settings.
void fill(const CmpiBroker&, CmpiInstance& instance, const TreeEntry& entry) {
    instance.setProperty("InstanceID", provider::iscsi::iscsi_port_family().key_text(entry));
    instance.setProperty("SerialNumber", field_text(entry.adapter->SerialNumber));
    instance.setProperty("PhyPortNumber", CmpiData(CMPIUint8{entry.port->PortNumber}));
    MORIX_ISCSI_PORT_CONFIG config{};
    const MorixStatus status = MORIX_GetiSCSIPortConfig(provider::iscsi::device_of(entry), &config);
    Log::DebugPrint("MORIX_GetiSCSIPortConfig() returned = %u", status);
    if (status != 0) return;
    const auto* record = reinterpret_cast<const std::byte*>(&config);
    for (std::size_t bit = 0; bit < kSettings.size(); ++bit) {
        // Only settings the device marks as valid are shown: a mask of 0x201 has bits 0 and 9 on
        // and sets ForceNegotiateMainiSCSIKeys and FirstBurstLen.
        if (((config.Mask >> bit) & 1u) == 0) continue;
        const SettingRow& row = kSettings[bit];
        if (row.conversion == Conversion::u8) {
            CMPIUint8 value = 0;
            std::memcpy(&value, record + row.offset, sizeof value);
            instance.setProperty(row.name, CmpiData(value));
        } else {
            // Every conversion other than u8 is read here as a signed 32-bit value, which fits
            // because the table uses only u8 and s32. A row of another kind needs a branch of its
            // own, here as well as in the write path.
            CMPISint32 value = 0;
            std::memcpy(&value, record + row.offset, sizeof value);
            instance.setProperty(row.name, CmpiData(value));
        }
    }
}

// This and key_text call the port class's family when a request runs, so building kFamily below
// does not depend on the other source file's family object having been built first.
provider::pattern::Entries entries() { return provider::iscsi::iscsi_port_family().entries(); }
std::string key_text(const TreeEntry& entry) { return provider::iscsi::iscsi_port_family().key_text(entry); }

const provider::pattern::ClassFamily kFamily{"iSCSI_Port_Config", kKeys, entries, key_text, fill};

}  // namespace

CLASS_READ_HANDLERS(iSCSI_Port_Config, kFamily)

CmpiStatus setInstance_iSCSI_Port_Config(const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath& path,
                                         const CmpiInstance& instance, const char** properties) {
    using namespace provider::iscsi;
    // port_to_set fills this whenever it returns no port. Without an adapter tree it stays a
    // success, so the request then ends with no error and no write.
    CmpiStatus answer;
    const auto port = port_to_set(kSetHandler, path, properties, answer);
    if (!port) return answer;
    // The current settings are read first, so fields the request does not list hold the device's
    // own values in the record that is written back.
    MORIX_ISCSI_PORT_CONFIG config{};
    if (const MorixStatus status = MORIX_GetiSCSIPortConfig(device_of(*port), &config); status != 0)
        return settings_unread(kSetHandler, "MORIX_GetiSCSIPortConfig", status);
    // Replaces the mask from the read, which marked the valid fields, with one marking the listed
    // fields: HeaderDigests and FirstBurstLen together give 0x202. No BadAddress can arise, as
    // this table has no address rows.
    config.Mask = take_listed_settings(kSetHandler, instance, properties, kSettings, reinterpret_cast<std::byte*>(&config));
    // A request that lists none of the settings succeeds without touching the device.
    if (config.Mask == 0) return CmpiStatus();
    if (MORIX_SetiSCSIPortConfig(device_of(*port), config) != 0) return settings_unwritten(kSetHandler, "MORIX_SetiSCSIPortConfig");
    return CmpiStatus();
}
