// A port's link status text, the port-state queries, the link, PCI and
// chip-revision texts and the small displays built on them.
#include "adapterstatus_internal.h"

#include "change_detection.h"
#include "field_text.h"
#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/coreels.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/supportedversion.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "bksdm/sd_diag.h"
#include "morix_boundary.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace morix::change;
using morix::inventory::copy_terminated;
using morix::inventory::field_text;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// PrintHBAHeader picks its heading line by these two interface types; a device with another value
// gets the line with the port index.
constexpr uint16_t kInterfaceVirtualPort = 3;
constexpr uint16_t kInterfaceFcoe = 4;
// Chip types 0 to 7 are the old loop-era chips.
constexpr CoreYdqType kLastOldChipType = 7;
// FEC is shown above this chip type.
constexpr CoreYdqType kLastChipTypeWithoutFec = 23;
// The same link state 3 word has two uses: on an online port this bit is tested, while with link
// state 2 at 6 the whole word is compared with the codes 1 to 3.
constexpr uint16_t kFecInUse = 0x8000;  // link state 3 on an online port
// Bit 0 with bit 9 and nothing else: the port is in D-port diagnostics.
constexpr uint32_t kDiagPortFlags = kLinkDown | kDportDiagnostics;
// The LinkState1 value for which kDportDiagnostics counts as holding in kLinkConditionBits.
constexpr uint16_t kDportLinkState1 = 2;
// The byte count handed to SDReadSerdesParams; the buffer there is one byte longer, so the text
// stays terminated.
constexpr std::size_t kSerdesTextSize = 256;

// What the status text depends on.
struct StatusInputs {
    // The whole DeviceStatusFlags word. Zero or non-zero picks the side of the table, and the
    // "Diag Port" row compares it bit for bit.
    uint32_t flags;
    uint8_t port_state;
    uint16_t link_state2;
    uint16_t link_state3;
    bool old_chip;
    bool fec_shown;         // chip type and firmware show FEC
    bool link_down_family;  // Tamsin adapters and converged FCoE functions
    // Only keeps the "Diag Port" text away; such an adapter then reads "Link Down" like other
    // ports with a transceiver.
    bool lunwick_unsupported;
};

// Codes 2 and 3 carry the "SFP installed" texts in kLinkState2Texts; code 7 counts as installed
// here too.
bool transceiver_installed(const StatusInputs& in) {
    return in.link_state2 == 2 || in.link_state2 == 3 || in.link_state2 == 7;
}

// One row of the status text table: the first row whose flags side and
// condition match decides; `old_chip_text`, when given, replaces the text
// on chip types 0 to 7.
struct StatusRow {
    // True for rows that apply when any status flag is set, false for rows that apply when the
    // flags word is zero.
    bool flags_set;
    // A plain function pointer; the lambdas in the table capture nothing, so they convert to it
    // and the table can be constexpr.
    bool (*matches)(const StatusInputs&);
    const char* text;
    // Null means that old chips show the same text as the others.
    const char* old_chip_text;
};

// Order matters, because the first match wins: a narrow condition must stand above the wider one
// it belongs to. With flags 0, port state 1, link state 3 at 0x8000 and FEC shown, the first row
// gives "Online (FEC)"; moved below the plain port state 1 row it could not be reached. Each side
// must also keep its last row, which matches everything. The port state decides only on the zero
// side, link state 2 only on the other.
constexpr StatusRow kStatusRows[] = {
    {false, [](const StatusInputs& in) { return in.port_state == 1 && in.fec_shown && (in.link_state3 & kFecInUse); },
     "Online (FEC)", nullptr},
    {false, [](const StatusInputs& in) { return in.port_state == 1; }, "Online", nullptr},
    {false, [](const StatusInputs& in) { return in.port_state == 2 && in.link_down_family; }, "Link Down", nullptr},
    {false, [](const StatusInputs& in) { return in.port_state == 2; }, "Loop Down", nullptr},
    {false, [](const StatusInputs& in) { return in.port_state == 3; }, "Link Down", "Loop Down"},
    {false, [](const StatusInputs&) { return true; }, "Unknown", nullptr},
    {true, [](const StatusInputs& in) { return in.link_state2 == 1; }, "SFP not present", "Loop Down"},
    {true, [](const StatusInputs& in) { return in.link_state2 == 6 && in.link_state3 == 1; }, "Unsupported SFP Vendor",
     nullptr},
    {true, [](const StatusInputs& in) { return in.link_state2 == 6 && in.link_state3 == 2; }, "Invalid SFP Speed",
     nullptr},
    {true, [](const StatusInputs& in) { return in.link_state2 == 6 && in.link_state3 == 3; }, "SFP Access Failure",
     nullptr},
    {true, [](const StatusInputs& in) { return in.link_state2 == 6; }, "Link Down", nullptr},
    {true,
     [](const StatusInputs& in) {
         // The flags must equal the pair exactly. One further bit, an old chip or an unsupported
         // adapter makes this row fail, and the next row, with the same transceiver test, gives
         // "Link Down" or "Loop Down".
         return transceiver_installed(in) && !in.old_chip && in.flags == kDiagPortFlags && !in.lunwick_unsupported;
     },
     "Diag Port", nullptr},
    {true, transceiver_installed, "Link Down", "Loop Down"},
    {true, [](const StatusInputs&) { return true; }, "Link Down", "Loop Down"},
};

// Walks the table from the top and returns a string literal, so the caller need not free or copy
// it. For example, non-zero flags with link state 2 at 1 give "SFP not present", but "Loop Down"
// on chip type 5.
const char* status_text(const StatusInputs& in) {
    for (const StatusRow& row : kStatusRows) {
        // Flags are reduced to zero or non-zero before the comparison, so any single set bit moves
        // the port to the second half of the table.
        if (row.flags_set != (in.flags != 0) || !row.matches(in)) continue;
        return in.old_chip && row.old_chip_text != nullptr ? row.old_chip_text : row.text;
    }
    return "";  // not reached: each side ends with a row that always matches
}

// Tells whether the firmware version in the record supports FEC. The version is cleaned first, and
// a version that cannot be cleaned counts as one without FEC, so an online port then reads plain
// "Online".
bool firmware_with_fec(const SDMDevice& device) {
    const std::string version(field_text(device.DeviceNodeProperty.FirmwareVersion));
    // One character more than the version, for the terminator.
    std::string cleaned(version.size() + 1, '\0');
    if (CleanStr(version.c_str(), cleaned.data()) != 0) return false;
    return isFirmwareWithFECSupport(cleaned.c_str()) != 0;
}

// The model as the displays show it: printable characters only, with "-S"
// for the server maker's adapters whose model lacks it.
std::string display_model(const SDMDevice& device) {
    const std::string input = morix::inventory::raw_model(device);
    // Sized for the whole input, the suffix and a terminator, since StripEndWhiteSpace writes
    // straight into the string's storage.
    std::string model(input.size() + MORIX_OEM_SUFFIX_MAX + 1, '\0');
    StripEndWhiteSpace(input.c_str(), model.data());
    // Cuts the string at its first terminator. Without this the "-S" would be appended behind the
    // padding zeros and would not show in a "%s" print.
    model.resize(std::strlen(model.c_str()));
    // The search covers the whole model, so "-S" anywhere in it, not only at its end, stops a
    // second one from being added.
    if (isULMOHBA(&device) != 0 && model.find("-S") == std::string::npos) model += "-S";
    return model;
}

// Reads the port property afresh into `property`; a failure is logged.
SDStatusCode read_port_property(const SDMDevice& device, DEVICEPORTPROPERTY& property) {
    // Cleared first, so that the fields do not hold leftover memory when the read fails.
    property = DEVICEPORTPROPERTY{};
    const SDStatusCode status = SDGetHbaDevicePortProperty(device.DeviceHandle, 0, &property);
    if (status != SD_ERR_NONE)
        TUVOLogMessage(kDebug, "SDGetHbaDevicePortProperty on HBA %d failed (%x - %s)", device.DeviceNumber, status,
                       SDGetErrorString(status));
    return status;
}

// One byte of the port property read afresh, or the SD status of a failed
// read; `log_format` shows the byte.
uint32_t port_property_byte(const SDMDevice* device, SD_UINT8 DEVICEPORTPROPERTY::*field, const char* log_format) {
    if (device == nullptr) return SD_ERR_DEVICE_NOT_FOUND;
    DEVICEPORTPROPERTY property;
    if (const SDStatusCode status = read_port_property(*device, property); status != SD_ERR_NONE) return status;
    TUVOLogMessage(kDebug, log_format, property.*field);
    return property.*field;
}

// Logs what the record holds and reads nothing itself, so callers store the fresh property in the
// record first.
void log_port_property(const SDMDevice& device, const char* caller) {
    const DEVICEPORTPROPERTY& p = device.DevicePortProperty;
    const int instance = static_cast<int>(device.DeviceNumber);
    TUVOLogMessage(kDebug, "%s: HBA instance %d DeviceStatus=0x%x", caller, instance, device.DeviceStatusFlags);
    TUVOLogMessage(kDebug, "%s: HBA instance %d LinkState1 = 0x%x", caller, instance, p.LinkState1);
    TUVOLogMessage(kDebug, "%s: HBA instance %d LinkState2 = 0x%x", caller, instance, p.LinkState2);
    TUVOLogMessage(kDebug, "%s: HBA instance %d LinkState3 = 0x%x", caller, instance, p.LinkState3);
    TUVOLogMessage(kDebug, "%s: HBA instance %d Port State=0x%x", caller, instance, p.PortState);
}

// The link-condition bits and whether each holds for the port.
struct LinkConditionBit {
    uint32_t bit;
    // Tests the port property as just read, not the flags word.
    bool (*holds)(const DEVICEPORTPROPERTY&);
};
// Four rows compare the same LinkState2 with different values, so at most one of them holds at a
// time; the D-port row looks at LinkState1 and can hold beside any of them.
constexpr LinkConditionBit kLinkConditionBits[] = {
    {kNoTransceiver, [](const DEVICEPORTPROPERTY& p) { return p.LinkState2 == 1; }},
    {kLinkState2Is4, [](const DEVICEPORTPROPERTY& p) { return p.LinkState2 == 4; }},
    {kLinkState2Is5, [](const DEVICEPORTPROPERTY& p) { return p.LinkState2 == 5; }},
    {kTransceiverFault, [](const DEVICEPORTPROPERTY& p) { return p.LinkState2 == 6; }},
    {kDportDiagnostics, [](const DEVICEPORTPROPERTY& p) { return p.LinkState1 == kDportLinkState1; }},
};

// An online port drops the down bits and the conditions that no longer
// hold; a down port takes the conditions as they are now.
uint32_t port_status_bits(uint32_t flags, const DEVICEPORTPROPERTY& port) {
    // A port state that is neither online nor one of the two down states returns the flags as they
    // came.
    if (port.PortState == kPortOnline) {
        // kLinkDownAnnounced is dropped together with kLinkDown, and only if kLinkDown was set.
        if ((flags & kLinkDown) != 0) flags &= ~(kLinkDown | kLinkDownAnnounced);
        // Bits are only cleared on an online port. A condition that holds now but whose bit is not
        // set stays unset until the port is seen down.
        for (const LinkConditionBit& row : kLinkConditionBits)
            if (!row.holds(port)) flags &= ~row.bit;
        // Clears the FEC bit when the port no longer reports FEC; this function does not set it.
        if ((port.LinkState3 & kFecInUse) == 0) flags &= ~kFecActive;
    } else if (port.PortState == kPortDown || port.PortState == kPortDownOther) {
        flags |= kLinkDown;
        // Here each bit is both set and cleared. If LinkState2 went from 1 to 6, kNoTransceiver
        // goes away and kTransceiverFault comes in; bits outside the table, such as
        // kLinkDownAnnounced and kFecActive, keep their value.
        for (const LinkConditionBit& row : kLinkConditionBits)
            flags = row.holds(port) ? flags | row.bit : flags & ~row.bit;
    }
    return flags;
}

// Code-to-text tables of the conversions.
struct CodeText {
    uint16_t code;
    const char* text;
};
constexpr CodeText kLinkState2Texts[] = {
    {1, "SFP not present"},      {2, "SFP installed  (4Gb)"}, {3, "SFP installed  (8Gb)"},
    {4, "SFP mismatched (4Gb)"}, {5, "SFP mismatched (8Gb)"},
};
constexpr CodeText kPciWidthTexts[] = {{1, "x1"}, {2, "x2"}, {4, "x4"}, {8, "x8"}, {16, "x16"}, {32, "x32"}};
constexpr CodeText kPciSpeedTexts[] = {
    {1, "2.5 Gtps"}, {2, "5.0 Gtps"}, {3, "8.0 Gtps"}, {4, "16.0 Gtps"}, {5, "32.0 Gtps"},
};

// A code missing from the table is not an error: the `unknown` text is written and 0 returned, and
// only a null `dst` gives -1. In the width table, 8 gives "x8" and 3 gives "Unknown Width", both
// with result 0.
int write_code_text(std::span<const CodeText> table, uint16_t code, const char* unknown, char* dst, uint32_t size) {
    if (dst == nullptr) return -1;
    const auto row = std::find_if(table.begin(), table.end(), [&](const CodeText& r) { return r.code == code; });
    copy_terminated(row != table.end() ? row->text : unknown, dst, size);
    return 0;
}

// Stepping names of chip revisions; an empty chip-type list applies to
// every chip type.
struct SteppingRow {
    uint16_t revision;
    // Five slots for every row; slots a row does not use are zero, which is itself a possible chip
    // type.
    std::array<uint8_t, 5> chip_types;
    // Says how many slots of `chip_types` count. It must match the list in the row: too high and
    // chip type 0 would match an unused slot, too low and listed types would be missed.
    uint8_t chip_type_count;
    const char* stepping;
};
// Revision 0x02 stands twice because its stepping depends on the chip type. The two lists share no
// type, so their order does not matter; keep that when adding types.
constexpr SteppingRow kSteppings[] = {
    {0x01, {15, 21, 24, 25, 27}, 5, "A0"},
    {0x02, {15, 27}, 2, "A1"},
    {0x02, {21, 24, 25}, 3, "B0"},
    {0x03, {}, 0, "B1"},
    {0x42, {}, 0, "B2"},
    {0x50, {}, 0, "A0"},
    {0x54, {}, 0, "B0"},
    {0x55, {}, 0, "B1"},
    {0x58, {}, 0, "C0"},
    {0x5C, {}, 0, "D0"},
};

// Revision 0x02 gives "A1" for chip type 27 and "B0" for 24. For chip type 30 neither row fits and
// the result is null, as it is for a revision that is not in the table.
const char* stepping_of(uint16_t revision, uint8_t chip_type) {
    for (const SteppingRow& row : kSteppings) {
        if (row.revision != revision) continue;
        // Narrows the array to its used slots before the search, so the zero padding is not
        // compared.
        const auto types = std::span(row.chip_types).first(row.chip_type_count);
        if (types.empty() || std::find(types.begin(), types.end(), chip_type) != types.end()) return row.stepping;
    }
    return nullptr;
}

// The buffer starts zeroed, so if nothing is written into it the result is an empty string.
std::string serial_of(const SDMDevice& device) {
    std::array<char, 64> serial{};
    GetAdapterSerialNo(&device, serial.data());
    return serial.data();
}

// The ports an alias goes to: the port itself, or every tool-list port of
// its adapter's serial number.
int write_aliases(const SDMDevice& device, const char* alias, int type) {
    // A non-zero type touches this one port, and the result is 0 or 1. Type 0 goes on to the whole
    // adapter, and the result is the number of ports that failed.
    if (type != 0) return SetAdapterAlias(&device, alias, type) != 0 ? 1 : 0;
    const std::string serial = serial_of(device);
    int failed = 0;
    // The given device gets its alias through its own entry in the list, like the other ports with
    // its serial number. A failed port is counted and the loop goes on, so the remaining ports are
    // still written.
    for (const SDMDevice* port = GetMyDeviceList()->Head; port != nullptr; port = port->Next) {
        if (striscmp(serial_of(*port).c_str(), serial.c_str()) != 0) continue;
        if (SetAdapterAlias(port, alias, 0) != 0) ++failed;
    }
    return failed;
}

}  // namespace

namespace morix {

// Reads into a local and copies it to the record only on success, so after a failure the record
// still holds the last good property.
bool refresh_port_property(SDMDevice& device, const char* caller) {
    DEVICEPORTPROPERTY property;
    const SDStatusCode status = read_port_property(device, property);
    if (status != SD_ERR_NONE) {
        TUVOLogMessage(kDebug, "%s: port property of HBA %u not refreshed (0x%x)", caller, device.DeviceNumber, status);
        return false;
    }
    device.DevicePortProperty = property;
    return true;
}

}  // namespace morix

extern "C" {

// Writes the status text to `dst` and returns the status flags. The port property in the record is
// refreshed on the way, but DeviceStatusFlags is used as stored and not recomputed;
// GetHBADevicePortStatus is what brings it up to date. The result 1 also stands for a null
// argument or a failed read.
uint32_t GetAdapterStatus(SDMDevice* device, char* dst, uint32_t size) {
    if (device == nullptr || dst == nullptr) return 1;
    return morix::at_c_boundary<morix::OneOutcomes<uint32_t>>([&]() -> uint32_t {
        const CoreYdqType chip_type = CoreGetYDQType(device);
        const bool fec_firmware = firmware_with_fec(*device);
        // Cleared before the read, so a failed read leaves an empty text and not what the buffer
        // held before.
        std::memset(dst, 0, size);
        DEVICEPORTPROPERTY fresh;
        if (read_port_property(*device, fresh) != SD_ERR_NONE) return 1;
        // Must come before the logging and the inputs below, which take the property from the
        // record.
        device->DevicePortProperty = fresh;
        log_port_property(*device, "GetAdapterStatus");

        const uint32_t flags = device->DeviceStatusFlags;
        const DEVICEPORTPROPERTY& port = device->DevicePortProperty;
        const StatusInputs inputs{
            .flags = flags,
            .port_state = port.PortState,
            .link_state2 = port.LinkState2,
            .link_state3 = port.LinkState3,
            .old_chip = chip_type <= kLastOldChipType,
            .fec_shown = chip_type > kLastChipTypeWithoutFec && fec_firmware,
            .link_down_family = isTamsinHBA(device) != 0 || isFCoECNA(device) != 0,
            .lunwick_unsupported = isLunwickFeatureUnSupportedAdapters(device) != 0,
        };
        copy_terminated(status_text(inputs), dst, size);
        // Flags of 0 or 1 go back unchanged; any larger value is returned with kLinkDown added,
        // while the record itself keeps the flags without it.
        return flags <= 1 ? flags : flags | kLinkDown;
    });
}

// Returns the port state and, unlike GetAdapterStatus, also brings the status flags in the record
// up to date. A null device and a failed read both come back as kPortDown.
uint32_t GetHBADevicePortStatus(SDMDevice* device) {
    if (device == nullptr) return kPortDown;
    return morix::at_c_boundary<brenik::StatusOutcomes<uint32_t, kPortDown>>([&]() -> uint32_t {
        DEVICEPORTPROPERTY fresh;
        // Returning here leaves both the stored property and the flags as they were, so one failed
        // read does not mark the record as down.
        if (read_port_property(*device, fresh) != SD_ERR_NONE) return kPortDown;
        device->DevicePortProperty = fresh;
        log_port_property(*device, "GetHBADevicePortStatus");
        // The new flags build on the old ones, since port_status_bits keeps the bits it has no
        // rule for.
        device->DeviceStatusFlags = port_status_bits(device->DeviceStatusFlags, fresh);
        return fresh.PortState;
    });
}

// Takes a const device: the state is read from the port each time and the record is not updated. A
// null device gives SD_ERR_DEVICE_NOT_FOUND.
uint32_t GetAdapterPortState(const SDMDevice* device) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        return port_property_byte(device, &DEVICEPORTPROPERTY::PortState, "GetAdapterPortState: portState=0x%x");
    });
}

uint32_t GetAdapterConnectionMode(const SDMDevice* device) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        return port_property_byte(device, &DEVICEPORTPROPERTY::ConnectionMode,
                                  "GetAdapterConnectionMode: Connection Mode=0x%x");
    });
}

int GetAdapterFlashFirmwareVersion(const SDMDevice* device, char* dst, uint32_t size) {
    if (device == nullptr) {
        TUVOLogMessage(kDebug, "GetAdapterFlashFirmwareVersion: %s", morix::kAdapterNotFoundText);
        return ADAPTER_STATUS_NO_ADAPTER;
    }
    // The fresh node property only confirms that the adapter answers; the
    // version is the one the record was built with.
    DEVICENODEPROPERTY node{};
    // `node` is not used after this call; only the status matters.
    const SDStatusCode status = SDGetHbaDeviceNodeProperty(device->DeviceHandle, &node);
    if (status != SD_ERR_NONE) {
        TUVOLogMessage(kDebug, "GetAdapterFlashFirmwareVersion: Error %x (%s)", status, SDGetErrorString(status));
        return ADAPTER_STATUS_FLASH_FW_UNREADABLE;
    }
    // Tested after the read, so an adapter that does not answer is logged even when no buffer was
    // given.
    if (dst == nullptr) return ADAPTER_STATUS_FLASH_FW_UNREADABLE;
    const DEVICENODEPROPERTY& record = device->DeviceNodeProperty;
    // "N/A" stays when the record's validity bits lack the flash firmware bit, and the function
    // still returns 0. With the bit set, version parts 12, 4 and 7 become "12.04.07".
    char version[16] = "N/A";
    if ((record.BIValid & SD_BIVALID_FLASH_FW) != 0)
        std::snprintf(version, sizeof version, "%d.%02d.%02d", record.BIFwVersion[0], record.BIFwVersion[1],
                      record.BIFwVersion[2]);
    // At most `size` characters, terminated when there is room.
    const std::size_t n = std::min<std::size_t>(std::strlen(version), size);
    std::memcpy(dst, version, n);
    if (n < size) dst[n] = '\0';
    return 0;
}

// The table covers codes 1 to 5; others, including the 6 and 7 that the status table tells apart,
// give "Unknown" and still return 0.
int GetLinkState2String(uint16_t linkState2, char* dst, uint32_t size) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        TUVOLogMessage(kDebug, "GetLinkState2String: LinkState2=0x%x", linkState2);
        return write_code_text(kLinkState2Texts, linkState2, "Unknown", dst, size);
    });
}

int GetPCIWidthString(uint16_t width, char* dst, uint32_t size) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>(
        [&]() -> int { return write_code_text(kPciWidthTexts, width, "Unknown Width", dst, size); });
}

int GetPCISpeedString(uint16_t speed, char* dst, uint32_t size) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>(
        [&]() -> int { return write_code_text(kPciSpeedTexts, speed, "Unknown Speed", dst, size); });
}

// The text lives in one static buffer that each call overwrites, so a caller must copy it before
// asking for another revision. Revision 0x02 on chip type 21 gives "0x2(B0)"; a revision without a
// known stepping gives the number alone.
const char* GetFCChipVersionMappingStr(uint16_t revision, uint8_t chipType) {
    return morix::at_c_boundary<morix::NullOutcomes<const char>>([&]() -> const char* {
        static char text[ADAPTER_CHIP_REVISION_TEXT_SIZE];
        const char* stepping = stepping_of(revision, chipType);
        if (stepping != nullptr)
            std::snprintf(text, sizeof text, "0x%x(%s)", revision, stepping);
        else
            std::snprintf(text, sizeof text, "0x%x", revision);
        return text;
    });
}

void PrintHBAHeader(const SDMDevice* device) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (device == nullptr) return;
        // The status query refreshes a port property; the header works on its
        // own copy so that the caller's record stays as it was handed in.
        SDMDevice refreshed = *device;
        // The status code is not looked at. If the read fails the text stays empty and the "Link:"
        // line has nothing after its label.
        char status[ADAPTER_STATUS_TEXT_SIZE] = {};
        GetAdapterStatus(&refreshed, status, sizeof status);

        const std::string model = display_model(*device);
        // The port name and ID come from the caller's record, not from the refreshed copy; only
        // the link text is read anew.
        const uint8_t* p = device->DevicePortProperty.WWN;
        const uint8_t* id = device->DevicePortProperty.PortID;
        const std::string dashes(80, '-');
        zefxPrint("%s\n", dashes.c_str());
        const uint16_t interface_type = device->DeviceNodeProperty.InterfaceType;
        // This line carries neither a port number nor a WWPN.
        if (interface_type == kInterfaceFcoe) {
            zefxPrint("HBA Instance %u: %s\n", device->DeviceNumber, model.c_str());
        } else if (interface_type == kInterfaceVirtualPort) {
            zefxPrint(
                "HBA Instance %u: %s vPort %d WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x PortID %02x:%02x:%02x\n",
                device->DeviceNumber, model.c_str(), static_cast<int>(GetVirtualPortID(device)), p[0], p[1], p[2], p[3],
                p[4], p[5], p[6], p[7], id[0], id[1], id[2]);
        } else {
            zefxPrint(
                "HBA Instance %u: %s Port %d WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x PortID %02x:%02x:%02x\n",
                device->DeviceNumber, model.c_str(), GetPortIndex(device), p[0], p[1], p[2], p[3], p[4], p[5], p[6],
                p[7], id[0], id[1], id[2]);
        }
        zefxPrint("Link: %s\n", status);
        zefxPrint("%s\n", dashes.c_str());
    });
}

// Prints the bare number on a line of its own, without the header. If the PCI property cannot be
// read it prints 0 and still returns 0; only a null device gives -1.
int DisplayAdapterPCIFunctionNumber(SDMDevice* device) {
    if (device == nullptr) return -1;
    AdapterPCIProperty property{};
    const int function = CoreGetAdapterPCIProperty(device, &property) == 0 ? property.PciFunctionNumber : 0;
    std::printf("%d\n", function);
    // Pushes the number out at once, since stdout may be buffered when it is not a terminal.
    std::fflush(stdout);
    return 0;
}

int DisplayAdapterPCIFunction(SDMDevice* device) {
    if (device == nullptr) {
        zefxPrint("%s\n", morix::kNoAdaptersText);
        return ADAPTER_STATUS_NO_ADAPTER;
    }
    // Printed before the PCI query, so the header appears even when the query fails and its status
    // is returned.
    PrintHBAHeader(device);
    AdapterPCIProperty property{};
    const int status = CoreGetAdapterPCIProperty(device, &property);
    if (status != 0) return status;
    TuvoPrint(MESSAGE_TYPE_PLAIN, "Device ID                      : 0x%04x\n", property.DeviceId);
    TuvoPrint(MESSAGE_TYPE_PLAIN, "Chip Type                      : 0x%04x\n", property.ChipType);
    TuvoPrint(MESSAGE_TYPE_PLAIN, "PCI Bus Number                 : %d\n", property.PciBusNumber);
    TuvoPrint(MESSAGE_TYPE_PLAIN, "PCI Device Number              : %d\n", property.PciDeviceNumber);
    TuvoPrint(MESSAGE_TYPE_PLAIN, "PCI Function Number            : %d\n", property.PciFunctionNumber);
    return 0;
}

int DisplayAllAdaptersPCIFunction(void) {
    SDMDevice* port = GetMyDeviceList()->Head;
    if (port == nullptr) {
        zefxPrint("%s\n", morix::kNoAdaptersText);
        return ADAPTER_STATUS_NO_ADAPTER;
    }
    int result = 0;
    // A port whose query fails does not stop the loop, and the value returned is that of the last
    // port in the list.
    for (; port != nullptr; port = port->Next) result = DisplayAdapterPCIFunction(port);
    return result;
}

int DisplayAdapterSerdesParams(const SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        // XML mode is settled first, so the null check and the messages below belong to plain text
        // output only.
        if (bXmlOutPut != 0) return XML_EmitReadAdaptersSerdesParams(device);
        if (device == nullptr) {
            zefxPrint("%s\n", morix::kNoAdaptersText);
            return ADAPTER_STATUS_NO_ADAPTER;
        }
        // The extra byte stays zero, so the "%s" print ends properly even if the read fills all
        // 256 bytes.
        std::array<SD_UINT8, kSerdesTextSize + 1> text{};
        const SDStatusCode status = SDReadSerdesParams(device->DeviceHandle, text.data(), kSerdesTextSize);
        if (status != SD_ERR_NONE) {
            TUVOLogMessage(kDebug, "DisplayAdapterSerdesParams: SDReadSerdesParams return 0x%lx (%s)",
                           static_cast<unsigned long>(status), SDGetErrorString(status));
            zefxPrint("Unable to read serdes parameter of adapter instance %u (%s)\n", device->DeviceNumber,
                      display_model(*device).c_str());
            return ADAPTER_STATUS_SERDES_UNREADABLE;
        }
        zefxPrint("%s\n", reinterpret_cast<const char*>(text.data()));
        return 0;
    });
}

// Returns the number of ports that failed, not just 0 or 1. If type 0 reaches two ports and both
// fail, the result is 2, while the XML status below is 1.
int UpdateAdapterAlias(const SDMDevice* device, const char* alias, int type) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            morix::xml::status_or_line(1, "Cannot find the selected HBA!");
            return ADAPTER_STATUS_NO_ADAPTER;
        }
        const int failed = write_aliases(*device, alias, type);
        // A port alias names the port, an adapter alias the node.
        const morix::ColonWwn name =
            morix::colon_wwn(type != 0 ? device->DevicePortProperty.WWN : device->DeviceNodeProperty.WWN);
        const char* kind = type != 0 ? "WWPN" : "WWNN";
        char message[128];
        if (failed == 0)
            std::snprintf(message, sizeof message, "Update completed. Changes have been saved to HBA %s %s!", kind,
                          name.data());
        else
            std::snprintf(message, sizeof message, "Failed to update alias of HBA %s %s!", kind, name.data());
        // XML output gets the message only on failure and a null text on success; plain output
        // prints the message either way.
        if (bXmlOutPut != 0)
            XML_EmitStatusMessage(failed == 0 ? 0 : 1, failed == 0 ? nullptr : message, 0, 0, 1);
        else
            zefxPrint("%s\n", message);
        return failed;
    });
}

}  // extern "C"
