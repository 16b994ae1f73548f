// The iSCSI BIOS boot settings over the core's boot-code data, the small
// boot and TCP queries, and the 31 iSCSI protocol and TCP settings of a
// port through the core's descriptors.
#include "iscsihelper.h"

#include "morix_entry.h"

#include "morix/logmessage2.h"

#include <algorithm>
#include <cstring>

namespace morix::api::iscsi {
namespace {

// Reads and writes one port's iSCSI settings in the core's own HBA record, looked up from the
// device instance on each call. The boot functions translate between the caller's record, whose
// mask bits mark the fields that count, and the boot-code data, where the version check decides
// which fields apply. A boot write edits that data, syncs it, hands it to the library and resets
// the chip if allowed. The port configuration runs through one table whose row number is also the
// mask bit: reads go through each row's descriptor, writes apply the chosen rows and save once at
// the end.
constexpr std::uint8_t kIdPresent = 0x80;
constexpr std::uint16_t kBootEnable = 0x2;
constexpr std::uint16_t kBootEnabled = 0x8;
constexpr std::int32_t kEnableDisableBoard = 0x4010;

// Null stands for two cases: no record for the device, which is logged with `missing`, and a
// record marked VEXA_UNUSABLE_INSTANCE, which is not logged. Callers need one null test and answer
// both with the same status.
VEXA_HBA* usable_hba(std::uint32_t device, const char* missing) {
    VEXA_HBA* hba = FindHbaEntryFromDeviceInst(device);
    if (hba == nullptr) {
        LogDebug(__FILE__, __LINE__, "%s", missing);
        return nullptr;
    }
    return hba->Instance == VEXA_UNUSABLE_INSTANCE ? nullptr : hba;
}

// The boot mode code of the flags word's high byte as the record's mode.
std::uint8_t boot_mode_of(const VEXA_HBA* hba, bool oem) {
    const bool root = rootPathOn(hba) != 0, vendor = vendorOn(hba) != 0;
    // Only the high byte counts, so flags of 0x0208 give code 2 and the enable bits in the low
    // byte have no effect here.
    switch (hba->BootcodeInfo.BootcodeData.Flags >> 8) {
    case 0: return 1;
    case 1: return 2;
    // The tests run from the narrowest case down: root path and vendor together give 5, vendor
    // alone 4, root path alone 3. On an OEM card the root path alone gives 0, as does neither of
    // them.
    case 2: return root && vendor ? 5 : vendor ? 4 : root && !oem ? 3 : 0;
    case 3: return 7;
    case 4: return oem && root && vendor ? 6 : 0;
    default: return 0;
    }
}

// A boot-code state byte that forbids the boot code: its status, or 0.
MorixStatus unusable_state(std::uint8_t state) {
    // States 1 to 3 let the caller go on. A state without a case of its own, 0 included, falls to
    // 33, so a new usable state must be added here before the getter will report its settings.
    switch (state) {
    case 1:
    case 2:
    case 3: return MORIX_SUCCESS;
    case 15: return 30;
    case 14: return 31;
    case 13: return 32;
    default: return 33;
    }
}

// A text id into the boot-code data: copied with its length, or length 0
// when all zero.
void store_id(char (&to)[12], std::uint8_t& length, const char (&from)[12]) {
    // The old bytes in `to` stay as they are; the zero length alone says that no id is set.
    // Readers must test the length first, as ISCSI_GetiSCSIBiosBootParams does.
    if (std::all_of(std::begin(from), std::end(from), [](char c) { return c == 0; })) {
        length = 0;
        return;
    }
    // All 12 bytes are copied, and the length counts up to the first zero: "ABC" gives 3. A text
    // that fills the field has no terminator and gives 12, which is why strnlen is bounded by the
    // field size.
    std::memcpy(to, from, sizeof to);
    length = static_cast<std::uint8_t>(strnlen(from, sizeof from));
}

// The port configuration's settings in table order: keyword, field name,
// descriptor position, flag or number, field offset.
struct PortRow {
    const char* keyword;
    const char* name;
    std::size_t position;
    bool flag;
    std::size_t offset;
};
#define MORIX_PORT_ROW(keyword, name, position, flag) \
    {keyword, #name, position, flag, offsetof(MORIX_ISCSI_PORT_CONFIG, name)}
// The row order is part of the interface: row i is chosen and reported by bit i of the
// configuration's Mask, so EXETHROTTLE in row 11 is 0x800. Moving or inserting a row shifts the
// bits that callers use and the row constants below. The position is an index into HBAParam and
// follows no order here.
constexpr PortRow kPortRows[] = {
    MORIX_PORT_ROW("ISCSI_FORCE_NEG_KEYS", ForceNegotiateMainiSCSIKeys, 27, true),
    MORIX_PORT_ROW("ISCSI_HEADER_DIGESTS", HeaderDigests, 29, true),
    MORIX_PORT_ROW("ISCSI_DATA_DIGESTS", DataDigests, 30, true),
    MORIX_PORT_ROW("ISCSI_IMMEDIATE_DATA", ImmediateData, 31, true),
    MORIX_PORT_ROW("ISCSI_INITIAL_R2T", InitialR2T, 32, true),
    MORIX_PORT_ROW("ISCSI_SNACK", Snack, 37, true),
    MORIX_PORT_ROW("ISCSI_DISCOVERY_LOGOUT", DiscoveryLogout, 38, true),
    MORIX_PORT_ROW("ISCSI_STRICT_LOGIN", StrictLogin, 39, true),
    MORIX_PORT_ROW("ISCSI_ERR_REC_LEVEL", ErrorRecoveryLevel, 40, false),
    MORIX_PORT_ROW("FIRSTBURSTLEN", FirstBurstLen, 17, false),
    MORIX_PORT_ROW("MAXBURSTLEN", MaxBurstLen, 44, false),
    MORIX_PORT_ROW("EXETHROTTLE", ExeThrottle, 16, false),
    MORIX_PORT_ROW("KEEPALIVETO", KeepAliveTO, 41, false),
    MORIX_PORT_ROW("MAXOUTSTANDINGR2T", MaxOutstandingR2T, 45, false),
    MORIX_PORT_ROW("FW_ZIO_ENABLE_MODE", ZIOEnableMode, 9, true),
    MORIX_PORT_ROW("ZINTO", ZIO, 69, false),
    MORIX_PORT_ROW("AFW_SERZ_TASK_MANAGEMENT", AFWSerlzTaskMngmt, 13, true),
    MORIX_PORT_ROW("AFW_DEVICE_TIMEOUTS", AFWDeviceTimeouts, 10, true),
    MORIX_PORT_ROW("AFW_AUTOCONNECT", AFWAutoConnect, 12, true),
    MORIX_PORT_ROW("LARGE_FRAMES", LargeFrames, 14, true),
    MORIX_PORT_ROW("AFW_DELAYED_ACK", AFWDelayedAck, 11, true),
    MORIX_PORT_ROW("TCP_NAGLE", TCPNagle, 55, true),
    MORIX_PORT_ROW("IP_ARP_REDIRECT", IPARPRedirect, 19, true),
    MORIX_PORT_ROW("TCP_TIMESTAMP", TCPTimeStamp, 57, true),
    MORIX_PORT_ROW("IP_TOS_ENABLE", IPv4TOSENABLE, 26, true),
    MORIX_PORT_ROW("TCP_WINDOWSCALE_DISABLE", TCPWindowScaleEnable, 58, true),
    MORIX_PORT_ROW("TASK_MNGMT_TIMEOUT", TaskManagementTimeout, 70, false),
    MORIX_PORT_ROW("TCP_WINDOWSCALE", TCPWindowScale, 59, false),
    MORIX_PORT_ROW("IPV4TOS", IPv4TOS, 82, false),
    MORIX_PORT_ROW("PAR_K4X_TCP_Max_Window_Size", K4XTCPMaxWindowSize, 115, false),
    MORIX_PORT_ROW("IPV4TTL", IPv4TTL, 83, false),
};
#undef MORIX_PORT_ROW
static_assert(std::size(kPortRows) == 31);
// Row numbers in kPortRows, kept by hand. The assertion above checks the number of rows, not that
// row 11 is still EXETHROTTLE, so these must follow any change of order.
constexpr std::size_t kExeThrottleRow = 11, kZioModeRow = 14, kZioRow = 15;
constexpr std::uint32_t kFlagType = VEXA_VALUE_FLAG, kNumberType = VEXA_VALUE_NUMBER;

// Reaching a field by its byte offset lets one loop serve fields of two widths; row.flag tells the
// caller whether one byte or four belong to the row.
std::uint8_t* field_of(MORIX_ISCSI_PORT_CONFIG& config, const PortRow& row) {
    return reinterpret_cast<std::uint8_t*>(&config) + row.offset;
}

MorixStatus write_setting(VEXA_HBA* hba, const PortRow& row, MORIX_ISCSI_PORT_CONFIG& config) {
    HBA_PARAM& d = HBAParam[row.position];
    const std::uint8_t* in = field_of(config, row);
    std::int32_t number = 0;
    std::memcpy(&number, in, sizeof number);
    if (row.flag)
        LogDebug(__FILE__, __LINE__, "Begin setting %s param CFG.%s= %d.", row.keyword, row.name, static_cast<int>(*in));
    else
        LogDebug(__FILE__, __LINE__, "Begin setting %s param.", row.keyword);
    // The value must outlive apply_value, which takes it from the descriptor. As a local it does
    // so, and its destructor frees it and clears the shared descriptor's slot on each return path.
    const ParamValue value(d, row.flag ? kFlagType : kNumberType);
    if (value.get() == nullptr) return MORIX_STATUS_ISCSI_VALUE_NOT_APPLIED;
    // The descriptor is given 1 for on and 2 for off, while the caller's byte is 0 for off and
    // anything else for on: 5 is stored as 1, 0 as 2.
    if (row.flag)
        *static_cast<std::uint8_t*>(value.get()) = *in != 0 ? 1 : 2;
    else
        std::memcpy(value.get(), &number, sizeof number);
    return apply_value(hba, d, row.keyword, 2u);
}

// A row left out here is passed over without an error, so a write can succeed although a requested
// setting was not applied. EXETHROTTLE depends on the adapter kind, the two ZIO rows on
// checkIfZIOSupported answering something other than 0.
bool skipped(std::size_t row, std::uint32_t instance) {
    if (row == kExeThrottleRow) return hba_isK4X(instance) != 0 || hba_isWennaAdapter(instance) != 0;
    if (row == kZioModeRow || row == kZioRow) return checkIfZIOSupported() != 0;
    return false;
}

}  // namespace

MorixStatus ISCSI_GetiSCSIBiosBootParams(std::uint32_t device, MORIX_ISCSI_BOOT_PARAMS* params) {
    const ProfilerScope profiled("ISCSI_GetiSCSIBiosBootParams");
    VEXA_HBA* hba = FindHbaEntryFromDeviceInst(device);
    if (hba == nullptr || params == nullptr) {
        LogDebug(__FILE__, __LINE__, "Could not get find the HBA entry from device instance.");
        return MORIX_STATUS_NO_DEVICE_RECORD;
    }
    *params = {};
    if (hba->Instance == VEXA_UNUSABLE_INSTANCE) return MORIX_STATUS_NO_DEVICE_RECORD;
    const bool oem = isYRMCard(hba) != 0;
    (void)getTCPDHCP(operand(hba), nullptr);
    const VEXA_BOOTCODE_DATA& data = hba->BootcodeInfo.BootcodeData;
    // Tested before any field is filled, so a refusal leaves the caller with the freshly reset
    // record and no field marked in its Mask.
    if (const MorixStatus status = unusable_state(data.State); status != MORIX_SUCCESS) return status;
    const std::int32_t version = hbaVersionCheck_BootcodeDhcp(hba);
    // The version result picks one of two forms: 0 reports the boot mode under mask bit 0x1,
    // anything else the enable state under 0x2. The two bits are never set together by this
    // function.
    if (version != 0) {
        params->BootEnableDisable = hbaBootcode_IsEnabled(hba) != 0 ? 2 : 1;
        params->Mask |= 0x2;
    } else {
        params->BootMode = boot_mode_of(hba, oem);
        params->Mask |= 0x1;
    }
    // The top bit of the id byte marks the target as configured and the low seven bits are the id:
    // 0x85 reads as target 5, while 0x05 counts as not set. Id and LUN are marked together, the
    // pairing that the setter demands.
    if ((data.PriID & kIdPresent) != 0) {
        params->BootPriTgtID = data.PriID & 0x7F;
        params->BootPriLUN = data.PriLUN;
        params->Mask |= 0x4 | 0x8;
    }
    if ((data.SecID & kIdPresent) != 0) {
        params->BootSecTgtID = data.SecID & 0x7F;
        params->BootSecLUN = data.SecLUN;
        params->Mask |= 0x10 | 0x20;
    }
    // The two text ids are reported only under version result 0, matching the setter, which
    // refuses them otherwise. A length of 0 leaves the mask bit clear.
    if (version == 0) {
        if (data.VendorIDLength != 0) {
            std::memcpy(params->BootVendorID, data.VendorID, sizeof params->BootVendorID);
            params->Mask |= 0x40;
        }
        if (data.AltClientIDLength != 0) {
            std::memcpy(params->BootAltClientID, data.AltClientID, sizeof params->BootAltClientID);
            params->Mask |= 0x80;
        }
    }
    return MORIX_SUCCESS;
}

MorixStatus ISCSI_SetiSCSIBiosBootParams(std::uint32_t device, MORIX_ISCSI_BOOT_PARAMS* params) {
    const ProfilerScope profiled("ISCSI_SetiSCSIBiosBootParams");
    VEXA_HBA* hba = FindHbaEntryFromDeviceInst(device);
    if (hba == nullptr || params == nullptr) {
        LogDebug(__FILE__, __LINE__,
                 "ISCSI_SetiSCSIBiosBootParams(): Could not get find the HBA entry from device instance.");
        return MORIX_STATUS_NO_DEVICE_RECORD;
    }
    if (hba->Instance == VEXA_UNUSABLE_INSTANCE) return MORIX_STATUS_NO_DEVICE_RECORD;
    const std::int32_t oem = isYRMCard(hba);
    (void)getTCPDHCP(operand(hba), nullptr);
    // This refers into the core's record, not to a copy: each edit below is in place at once,
    // before anything is handed to the library for writing.
    VEXA_BOOTCODE_DATA& data = hba->BootcodeInfo.BootcodeData;
    if (checkBootcodeSupport(&data) != 0) return 32;
    const std::int32_t dhcp = getTCPDHCP(operand(hba), nullptr);
    const std::int32_t version = hbaVersionCheck_BootcodeDhcp(hba);
    // Starts as the version result. 0 is already success; kEnableDisableBoard becomes success only
    // through an accepted BootEnableDisable change; any other value ends the call before the sync.
    auto status = static_cast<MorixStatus>(version);
    const std::uint32_t mask = params->Mask;
    // Under another version result a requested boot mode is passed over without an error, and so
    // is BootEnableDisable under result 0.
    if (version == 0 && (mask & 0x1) != 0) {
        if (validateBotcodeUserInput(dhcp, oem, params->BootMode) != 0) {
            LogDebug(__FILE__, __LINE__, "ISCSI_SetiSCSIBiosBootParams():Invalid BootMode input");
            return MORIX_STATUS_INVALID_ARGUMENT;
        }
        if (const std::int32_t rc = setBootcodeFlags(hba, params->BootMode); rc != 0) {
            LogDebug(__FILE__, __LINE__, "ISCSI_SetiSCSIBiosBootParams(): setBootcodeFlags() call failed with return code = %d",
                     static_cast<int>(rc));
            return MORIX_STATUS_ISCSI_PORT_UPDATE_FAILED;
        }
    }
    if (version == kEnableDisableBoard && (mask & 0x2) != 0) {
        if (params->BootEnableDisable != 1 && params->BootEnableDisable != 2) {
            LogDebug(__FILE__, __LINE__, "ISCSI_SetiSCSIBiosBootParams():Invalid BootEnableDisable input");
            return MORIX_STATUS_INVALID_ARGUMENT;
        }
        // The two bits are kept opposite. Value 2, which the getter reports for an enabled boot
        // code, clears 0x2 and sets 0x8, turning flags 0x0402 into 0x0408; value 1 does the
        // reverse. The high byte with the mode code is untouched.
        if (params->BootEnableDisable == 2)
            data.Flags = static_cast<std::uint16_t>((data.Flags & ~kBootEnable) | kBootEnabled);
        else
            data.Flags = static_cast<std::uint16_t>((data.Flags | kBootEnable) & ~kBootEnabled);
        status = MORIX_SUCCESS;
    } else if (version != 0 && (mask & 0x2) != 0) {
        LogDebug(__FILE__, __LINE__,
                 "ISCSI_SetiSCSIBiosBootParams():This Board Model does not support setting the BootEnableDisable field");
        return MORIX_STATUS_ISCSI_BOOT_ENABLE_FIXED;
    }
    // One loop serves both targets: each entry holds its two mask bits, the new values and the
    // byte offsets where they go.
    struct Pair {
        std::uint32_t id_bit, lun_bit;
        std::uint8_t id;
        std::uint64_t lun;
        std::size_t id_at, lun_at;  // in the boot-code data
        const char *both, *name;
    };
    const Pair pairs[] = {
        {0x4, 0x8, params->BootPriTgtID, params->BootPriLUN, offsetof(VEXA_BOOTCODE_DATA, PriID),
         offsetof(VEXA_BOOTCODE_DATA, PriLUN),
         "ISCSI_SetiSCSIBiosBootParams(): Both primary target id and LUN id has to be specified.", "Pri"},
        {0x10, 0x20, params->BootSecTgtID, params->BootSecLUN, offsetof(VEXA_BOOTCODE_DATA, SecID),
         offsetof(VEXA_BOOTCODE_DATA, SecLUN),
         "ISCSI_SetiSCSIBiosBootParams(): Both secondary target id and LUN id has to be specified.", "Sec"},
    };
    auto* bytes = reinterpret_cast<std::uint8_t*>(&data);
    for (const Pair& p : pairs) {
        const bool id = (mask & p.id_bit) != 0, lun = (mask & p.lun_bit) != 0;
        // Id and LUN come together or not at all: a mask of 0x4 alone is refused, 0xC stores the
        // primary pair, and neither bit leaves the stored pair as it was.
        if (id != lun) {
            LogDebug(__FILE__, __LINE__, "%s", p.both);
            return MORIX_STATUS_INVALID_ARGUMENT;
        }
        if (!id) continue;
        // The presence bit is added here, so target 5 is stored as 0x85 and the getter strips it
        // again.
        bytes[p.id_at] = static_cast<std::uint8_t>(p.id | kIdPresent);
        LogDebug(__FILE__, __LINE__, "hba->BootcodeInfo.BootcodeData.%sID = %u", p.name, static_cast<unsigned>(bytes[p.id_at]));
        std::memcpy(bytes + p.lun_at, &p.lun, sizeof p.lun);
        LogDebug(__FILE__, __LINE__, "hba->BootcodeInfo.BootcodeData.%sLUN = %u", p.name,
                 static_cast<unsigned>(p.lun & 0xFFFFFFFFu));
    }
    if ((mask & 0xC0) != 0 && version != 0) {
        LogDebug(__FILE__, __LINE__,
                 "ISCSI_SetiSCSIBiosBootParams():The Board Type or FW version does not\nsupport enhanced BOOTCODE DHCP");
        return MORIX_STATUS_ISCSI_BOOTCODE_DHCP_UNSUPPORTED;
    }
    if ((mask & 0x40) != 0) store_id(data.VendorID, data.VendorIDLength, params->BootVendorID);
    if ((mask & 0x80) != 0) {
        store_id(data.AltClientID, data.AltClientIDLength, params->BootAltClientID);
        LogDebug(__FILE__, __LINE__, "pParams->BootAltClientID = %.12s", params->BootAltClientID);
        LogDebug(__FILE__, __LINE__, "AltClientIDLength = %u", static_cast<unsigned>(data.AltClientIDLength));
    }
    // A version check other than the two handled stays the status: the
    // changes then remain in the core's copy only.
    if (status != MORIX_SUCCESS) return status;
    HBA_SyncBootcodeDHCP(hba);
    // The sync has to come after the last edit and before this write, which passes the whole
    // boot-code record. The last argument is 1 only for version result 0, the case in which boot
    // mode and text ids can be changed.
    if (const std::int32_t rc = hbaBootcode_SetBootcode(hba->Instance, &hba->BootcodeInfo, version == 0 ? 1 : 0); rc != 0) {
        LogDebug(__FILE__, __LINE__, "ISCSI_SetiSCSIBiosBootParams(): hbaBootcode_SetBootcode returned rc = %d",
                 static_cast<int>(rc));
        return static_cast<MorixStatus>(rc);
    }
    // When the core does not allow a reset the call still succeeds, with the settings written and
    // the chip not reset.
    if (HBA_canReset(hba->Instance) == 1) {
        if (const MorixStatus rc = ISCSI_ChipReset(hba->DeviceInstance); rc != MORIX_SUCCESS) {
            LogError(__FILE__, __LINE__, "ISCSI_SetiSCSIBiosBootParams(): ISCSI_ChipReset call failed, return code = %d",
                     static_cast<int>(rc));
            return MORIX_STATUS_ISCSI_PORT_UPDATE_FAILED;
        }
        LogDebug(__FILE__, __LINE__, "Successful in calling ISCSI_ChipReset().");
    }
    return MORIX_SUCCESS;
}

MorixStatus ISCSI_GetiSCSIBootcodeDataFlags(std::uint32_t device, std::uint16_t* flags) {
    const ProfilerScope profiled("ISCSI_GetiSCSIBootcodeDataFlags");
    VEXA_HBA* hba =
        usable_hba(device, "ISCSI_GetiSCSIBootcodeDataFlags(): Could not get find the HBA entry from device instance.");
    if (hba == nullptr || flags == nullptr) return MORIX_STATUS_NO_DEVICE_RECORD;
    *flags = hba->BootcodeInfo.BootcodeData.Flags;
    return MORIX_SUCCESS;
}

MorixStatus ISCSI_GetiSCSITCPOptions(std::uint32_t device, std::uint16_t* options) {
    const ProfilerScope profiled("ISCSI_GetiSCSITCPOptions");
    VEXA_HBA* hba = usable_hba(device, "ISCSI_GetiSCSITCPOptions(): Could not get find the HBA entry from device instance.");
    if (hba == nullptr || options == nullptr) return MORIX_STATUS_NO_DEVICE_RECORD;
    // Copied bytewise because the block is a plain byte array and the offset need not suit a
    // 16-bit access.
    std::memcpy(options, hba->Ifw + VEXA_IFW_TCP_OPTIONS, sizeof *options);
    return MORIX_SUCCESS;
}

MorixStatus ISCSI_IsBootCodeSupported(std::uint32_t device, std::uint8_t* supported) {
    const ProfilerScope profiled("ISCSI_IsBootCodeSupported");
    VEXA_HBA* hba = usable_hba(device, "ISCSI_IsBootCodeSupported(): Could not get find the HBA entry from device instance.");
    if (hba == nullptr || supported == nullptr) return MORIX_STATUS_NO_DEVICE_RECORD;
    // checkBootcodeSupport answers 0 for supported. The byte is written only in that case, so the
    // caller must clear it beforehand to tell the two outcomes apart.
    if (checkBootcodeSupport(&hba->BootcodeInfo.BootcodeData) == 0) *supported = 1;
    return MORIX_SUCCESS;
}

MorixStatus ISCSI_GetiSCSIHBAVersionCheckBootcodeDhcp(std::uint32_t device, std::int32_t* result) {
    const ProfilerScope profiled("ISCSI_GetiSCSIHBAVersionCheckBootcodeDhcp");
    VEXA_HBA* hba = usable_hba(
        device, "ISCSI_GetiSCSIHBAVersionCheckBootcodeDhcp(): Could not get find the HBA entry from device instance.");
    if (hba == nullptr || result == nullptr) return MORIX_STATUS_NO_DEVICE_RECORD;
    (void)isYRMCard(hba);
    (void)getTCPDHCP(operand(hba), nullptr);
    if (checkBootcodeSupport(&hba->BootcodeInfo.BootcodeData) != 0) return MORIX_STATUS_NO_DEVICE_RECORD;
    *result = hbaVersionCheck_BootcodeDhcp(hba);
    return MORIX_SUCCESS;
}

MorixStatus ISCSI_GetiSCSIPortConfig(std::uint32_t device, MORIX_ISCSI_PORT_CONFIG* config) {
    const ProfilerScope profiled("ISCSI_GetiSCSIPortConfig");
    if (config == nullptr) {
        LogError(__FILE__, __LINE__, "pCfg is NULL.");
        return MORIX_STATUS_NO_DEVICE_RECORD;
    }
    VEXA_HBA* hba = FindHbaEntryFromDeviceInst(device);
    if (hba == nullptr) {
        LogError(__FILE__, __LINE__, "Could not find the HBA entry from device instance.");
        return MORIX_STATUS_NO_DEVICE_RECORD;
    }
    config->Reserved = hba->Ifw[4];
    for (std::size_t i = 0; i < std::size(kPortRows); ++i) {
        const PortRow& row = kPortRows[i];
        HBA_PARAM& d = HBAParam[row.position];
        const ParamValue value(d, row.flag ? kFlagType : kNumberType);
        // The setting is read from the port's block, and the result is used even if the
        // descriptor's value could not be allocated; the copy into that value is then left out.
        const std::uint32_t read = d.Read(operand(hba), nullptr);
        std::uint8_t* out = field_of(*config, row);
        if (value.get() != nullptr) std::memcpy(value.get(), &read, row.flag ? 1 : sizeof read);
        if (row.flag)
            *out = read != 0 ? 1 : 0;
        else
            std::memcpy(out, &read, sizeof read);
        // Bits are added to what the caller passed in, since Mask is not cleared first. After the
        // loop bits 0 to 30 are set.
        config->Mask |= std::uint64_t{1} << i;
    }
    return MORIX_SUCCESS;
}

MorixStatus ISCSI_SetiSCSIPortConfig(std::uint32_t device, MORIX_ISCSI_PORT_CONFIG config) {
    const ProfilerScope profiled("ISCSI_SetiSCSIPortConfig");
    VEXA_HBA* hba = FindHbaEntryFromDeviceInst(device);
    if (hba == nullptr) {
        LogDebug(__FILE__, __LINE__, "Could not get find the HBA entry from device instance.");
        return MORIX_STATUS_NO_DEVICE_RECORD;
    }
    // Selected before the loop because checkIfZIOSupported, asked for the ZIO rows, is passed no
    // instance.
    HBA_setCurrentInstance(hba->Instance);
    for (std::size_t i = 0; i < std::size(kPortRows); ++i) {
        if ((config.Mask & (std::uint64_t{1} << i)) == 0 || skipped(i, hba->Instance)) continue;
        // The first failure ends the call before save_port, so rows applied earlier stay in the
        // port's block without being saved.
        if (const MorixStatus status = write_setting(hba, kPortRows[i], config); status != MORIX_SUCCESS) return status;
    }
    return save_port(hba, "ISCSI_SetiSCSIPortConfig(): ISCSI_ChipReset call failed, return code = ");
}

}  // namespace morix::api::iscsi
