// Identity of targets and LUNs: the LUN's world-wide name from the device
// identification page, the target's serial number from the unit serial
// number page, the peripheral-type texts, the per-array adjustment of what
// may be asked, and the OS device name of a LUN.
#include "morix/discovery.h"

#include "morix/corelog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "lun_discovery.h"
#include "target_commands.h"
#include "morix_boundary.h"

namespace {

using namespace morix::inventory;

// ---- vital product data pages ----

constexpr std::uint8_t kIdentificationPage = 0x83;
constexpr std::uint8_t kSerialNumberPage = 0x80;
// One size serves as both the answer buffer and the allocation length sent in the command, so the
// device is not asked for more than the buffer holds. It must stay at or below 255, since it is
// cast into a single command byte.
constexpr std::size_t kVpdSize = 64;
constexpr std::size_t kPageCodeAt = 1;
// The page header takes four bytes and the first identifier's own header four more; the last of
// these, byte 7, holds the identifier's length.
constexpr std::uint32_t kIdentifierOffset = 8;
// Four header bytes, the last of which (byte 3) is the serial number's length.
constexpr std::uint32_t kSerialOffset = 4;
// What of the serial page the record keeps: the bytes after its header.
constexpr std::size_t kSerialCopied = kVpdSize - kSerialOffset;
constexpr std::size_t kNvmeSerialSize = 20;
constexpr std::uint8_t kIllegalRequest = 5;
constexpr std::uint8_t kInvalidFieldInCdb = 0x24;

using VpdPage = std::array<std::uint8_t, kVpdSize>;

// Result of one inquiry. Page and sense start zeroed, so bytes the device does not fill read as 0
// instead of stack contents.
struct VpdAnswer {
    SDStatusCode status = SD_ERR_NONE;
    VpdPage page{};
    SenseBuffer sense{};

    // Success alone is not enough: byte 1 must also echo the page asked for. A successful answer
    // that carries another page is therefore not parsed as an identifier or a serial number.
    bool is(std::uint8_t code) const { return status == SD_ERR_NONE && page[kPageCodeAt] == code; }
    // True only for the sense triple 5/0x24/0, the device's way of rejecting the page code itself.
    // Other check conditions may pass, so they must not count as a lasting lack of the page.
    bool page_unsupported() const {
        const Sense s = sense_of(sense);
        return is_check_condition(status) && s.key == kIllegalRequest && s.asc == kInvalidFieldInCdb && s.ascq == 0;
    }
};

// Builds a six-byte INQUIRY (0x12) whose second byte asks for a vital product data page, with the
// page code third and the allocation length fifth. No data goes out. Failures are not logged here;
// callers have to test the answer before using its page.
VpdAnswer vpd_inquiry(const SDMDevice& device, const SDMTarget& target, std::uint16_t lun, std::uint8_t page) {
    VpdAnswer answer;
    std::array<std::uint8_t, 6> cdb{0x12, 0x01, page, 0x00, static_cast<std::uint8_t>(kVpdSize), 0x00};
    DESTINATIONADDRESS address = port_name_destination(target, lun);
    answer.status = SDSendScsiPassThruFC(device.DeviceHandle, &address, cdb.data(), static_cast<SD_UINT32>(cdb.size()),
                                         nullptr, 0, answer.page.data(), static_cast<SD_UINT32>(answer.page.size()),
                                         answer.sense.data(), static_cast<SD_UINT32>(answer.sense.size()));
    return answer;
}

// The text must take the status as a number and then as a string, in that order. Sense bytes are
// decoded only for a check condition, the status they belong to.
void log_failed_answer(const char* text, const VpdAnswer& answer) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, text, answer.status, SDGetErrorString(answer.status));
    if (is_check_condition(answer.status)) log_sense_values(answer.sense);
}

// The identifier of the device identification page at the target's offset,
// its length byte just before it; never past the page.
void store_identifier(const SDMTarget& target, SDMLun& lun, const VpdPage& page) {
    const std::uint32_t offset = target.TargetWWULNOffset;
    // Offset 0 has no length byte before it, and an offset above 64 would put the subspan outside
    // the page. Exactly 64 passes: page[63] is read as the length, the span is empty and nothing
    // is copied.
    if (offset == 0 || offset > page.size()) return;  // an offset the adjustment never sets
    const std::uint8_t length = page[offset - 1];
    const std::span<const std::uint8_t> identifier = std::span(page).subspan(offset);
    std::size_t copied = length;
    if (length > sizeof lun.LunWWULN) {
        copied = sizeof lun.LunWWULN;
        CoreLogMessage(MESSAGE_TYPE_DEBUG,
                       "RetrieveWWULunNumberForLun: Lun (%d) WWULN may not be complete, Buffer too small need %d",
                       int{lun.LunID}, int{length});
    }
    // The first limit was the record's field; this one is the bytes left in the page. With offset
    // 8 there are 56, so a length byte of 200 can never copy more than 56.
    copied = std::min(copied, identifier.size());
    std::memcpy(lun.LunWWULN, identifier.data(), copied);
    // Bytes of the field after the copy are not cleared, so this size is what tells readers how
    // much of LunWWULN is valid.
    lun.LunWWULNSize = static_cast<std::uint8_t>(copied);
}

// Depends on the flag and the offset that UpdateTargetWithOEMParameters sets, so that call belongs
// before this one. A rejected page clears the flag for the whole target, while any other failure
// leaves it set and the next LUN is still asked.
void retrieve_wwuln(const SDMDevice& device, SDMTarget& target, SDMLun& lun) {
    if ((target.TargetAbilityFlags & kAskIdentification) == 0) return;
    const VpdAnswer answer = vpd_inquiry(device, target, lun.LunID, kIdentificationPage);
    if (answer.is(kIdentificationPage)) {
        store_identifier(target, lun, answer.page);
    } else if (answer.page_unsupported()) {
        // No later LUN of this target is asked.
        target.TargetAbilityFlags &= ~kAskIdentification;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveWWULunNumberForLun: Lun (%d) does not support WWULN via inquiry",
                       int{lun.LunID});
    } else {
        log_failed_answer("RetrieveWWULunNumberForLun: Unable to issue WWULN inquiry command (0x%x) (%s)", answer);
    }
}

// Copies all 60 bytes after the header, whatever the length byte says. A serial of 8 characters is
// thus followed by 52 further page bytes, and readers must go by TargetSerialNumberLength.
void store_serial(SDMTarget& target, const VpdPage& page) {
    const std::uint8_t length = page[kSerialOffset - 1];
    target.TargetSerialNumberLength = length;
    static_assert(kSerialCopied <= sizeof target.TargetSerialNumber);
    std::memcpy(target.TargetSerialNumber, page.data() + kSerialOffset, kSerialCopied);
    if (length > sizeof target.TargetSerialNumber) {
        target.TargetSerialNumberLength = sizeof target.TargetSerialNumber;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Target SerialNumber may not be complete, Buffer too small need %d",
                       int{length});
    }
    // The target type is decided in this step too, so a target whose serial page is rejected or
    // fails keeps the type it had before.
    if ((target.TargetFlags & kTargetNvme) != 0) {
        // An NVMe target's serial number is its controller's.
        target.DiscTargetProperty.TargetType = kDiscTypeNvme;
        // Clearing comes first because the 20 controller bytes are shorter than the serial just
        // copied, whose tail would otherwise remain behind them.
        std::memset(target.TargetSerialNumber, 0, sizeof target.TargetSerialNumber);
        target.TargetSerialNumberLength = kNvmeSerialSize;
        static_assert(sizeof target.NvmeTargetInfo.Serial == kNvmeSerialSize);
        std::memcpy(target.TargetSerialNumber, target.NvmeTargetInfo.Serial, kNvmeSerialSize);
    } else {
        target.DiscTargetProperty.TargetType = kDiscTypeFcp;
    }
}

void retrieve_serial(const SDMDevice& device, SDMTarget& target, const SDMLun& lun) {
    // Set before the inquiry, so the offset is recorded even when no serial number comes back.
    target.TargetSerialNumberOffset = kSerialOffset;
    const VpdAnswer answer = vpd_inquiry(device, target, lun.LunID, kSerialNumberPage);
    if (answer.is(kSerialNumberPage))
        store_serial(target, answer.page);
    else if (answer.page_unsupported())
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Lun (%d) does not support Serial Number via inquiry", int{lun.LunID});
    else
        log_failed_answer("Unable to issue Serial Number inquiry command (0x%x) (%s)", answer);
}

// ---- peripheral device types ----

constexpr std::size_t kTypeTextSize = 20;
// No row but the first may use this value, since the lookup never compares against row 0.
constexpr int kOtherType = -1;

// The text is stored inside the row, terminator included, so a literal of more than 19 characters
// does not compile.
struct PeripheralTypeRow {
    int type;
    char text[kTypeTextSize];
};

// Row 0 stands for every type no other row names.
constexpr PeripheralTypeRow peripheralTypeStrings[16] = {
    {kOtherType, "**Unknown**"},
    {0x00, "Direct Access"},
    {0x01, "Sequential Access"},
    {0x02, "Printer"},
    {0x03, "Processor"},
    {0x04, "Write-Once"},
    {0x05, "CDROM"},
    {0x06, "Scanner"},
    {0x07, "Optical Memory"},
    {0x08, "Medium Changer"},
    {0x09, "Communications"},
    {0x0C, "Array Controller"},
    {0x0D, "Enclosure"},
    {0x0E, "S. Direct Access"},
    {0x0F, "Optical Card"},
    {0x11, "Object Based"},
};

// Works on the low byte only: 0x105 becomes 5 and gives "CDROM", while 0x85 becomes -123 and gives
// the unknown text. The result points into the constant table, so callers must not free it.
const char* peripheral_type_text(int type) {
    // The low byte, taken as signed: negative values name no type.
    const int value = static_cast<std::int8_t>(static_cast<std::uint8_t>(type & 0xFF));
    // Starts at row 1 and falls back to row 0 when nothing matches.
    const auto* row = std::find_if(std::begin(peripheralTypeStrings) + 1, std::end(peripheralTypeStrings),
                                   [&](const PeripheralTypeRow& r) { return r.type == value; });
    return row != std::end(peripheralTypeStrings) ? row->text : peripheralTypeStrings[0].text;
}

// ---- per-array adjustments ----

// The array that must not be asked for the device identification page.
constexpr std::string_view kNoIdentificationVendor = "MORR";
// Matched as a prefix, so product names that continue after these characters are covered as well.
// Vendor and product must both match.
constexpr std::string_view kNoIdentificationProduct = "NW740";

// The field's width comes from its array type, so the comparison needs no terminator and cannot
// run past the field. A prefix longer than the field never matches.
template <std::size_t N>
bool starts_with(const char (&field)[N], std::string_view prefix) {
    return prefix.size() <= N && std::memcmp(field, prefix.data(), prefix.size()) == 0;
}

// ---- OS device names ----

constexpr std::size_t kOsNameSize = sizeof(SDMLun::LunOSDeviceName);
constexpr std::size_t kShortestOsName = 8;

// The name decides first: fewer than 8 characters give -1 even if the call reported success.
// Otherwise the status is returned, so a full-length name with a failing status still reports the
// failure. The buffer must have room for kOsNameSize bytes, as that many may be scanned.
int os_device_name(const SDMDevice& device, const SDMTarget& target, std::uint16_t lun, char* name) {
    const SDStatusCode status =
        bka_get_os_device_name_by_handle(device.DeviceHandle, target.DiscTargetProperty.TargetID, lun, name);
    const std::size_t length = strnlen(name, kOsNameSize);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetSingleTargetOSMapping: returned %x (0x%x) - len %d '%.*s'", status, status,
                   static_cast<int>(length), static_cast<int>(length), name);
    return length < kShortestOsName ? -1 : static_cast<int>(status);
}

}  // namespace

extern "C" {

// Returns 0 for null arguments and for a failed inquiry alike; the outcome is seen in the LUN's
// identifier fields and the target's flag.
int RetrieveWWULunNumberForLun(SDMDevice* device, SDMTarget* target, SDMLun* lun) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        if (device != nullptr && target != nullptr && lun != nullptr) retrieve_wwuln(*device, *target, *lun);
        return 0;
    });
}

// As with the identifier, 0 does not mean that a serial number was stored.
int RetrieveSerialNumberForTarget(SDMDevice* device, SDMTarget* target, SDMLun* lun) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        if (device != nullptr && target != nullptr && lun != nullptr) retrieve_serial(*device, *target, *lun);
        return 0;
    });
}

const char* GetSCSIPeripheralType(int type) {
    return morix::at_c_boundary<morix::NullOutcomes<const char>>(
        [&]() -> const char* { return peripheral_type_text(type); });
}

int UpdateTargetWithOEMParameters(SDMDevice* /*device*/, SDMTarget* target) {
    if (target == nullptr) return 0;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        // Each call raises the flag again before the exception is tested. Calling this after a
        // target has rejected the identification page makes its LUNs be asked once more.
        target->TargetWWULNOffset = kIdentifierOffset;
        target->TargetAbilityFlags |= kAskIdentification;
        if (starts_with(target->TargetVendorId, kNoIdentificationVendor) &&
            starts_with(target->TargetProductId, kNoIdentificationProduct))
            target->TargetAbilityFlags &= ~kAskIdentification;
        return 0;
    });
}

// A null pointer gives -1, the same value as a name that is too short.
int GetSingleTargetsOSMapping(SDMDevice* device, SDMTarget* target, uint16_t lun, char* name) {
    if (device == nullptr || target == nullptr || name == nullptr) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>(
        [&]() -> int { return os_device_name(*device, *target, lun, name); });
}

}  // extern "C"
