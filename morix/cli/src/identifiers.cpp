// The adapter port, target and LUN named on a command line, and the request
// lists of the binding, selective-LUN, link speed and LUN name commands.
#include "morix/identifiers.h"

#include "parser_status.h"
#include "udevnamecheck_internal.h"

#include "morix/lunnames.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/selectiveluns.h"
#include "morix/targetbeacon.h"
#include "morix/targetitems.h"
#include "morix/udevnamecheck.h"
#include "morix/utils.h"
#include "morix_boundary.h"
#include "utils_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

using morix::cli::same_word;

// Passing the text through "%s" keeps it data, so a percent sign in it is never read as a format
// directive.
int refuse(int status, const char* text) { return morix::cli::refuse(status, "%s", text); }
using morix::cli::set_status;

constexpr const char* kInvalidWwpn = "Invalid World Wide Port Name!";
constexpr const char* kInvalidWwnn = "Invalid World Wide Node Name!";
constexpr const char* kInvalidPortId = "Invalid Port ID!";
constexpr const char* kInvalidLun = "Invalid LUN ID!";
constexpr const char* kInvalidNumber = "Invalid number!";
constexpr const char* kTargetIdRange = "Target ID value must be 0-254!";

// A binding's or a LUN name's target ID: 0 to 255 (255 has always passed,
// though the text says 254).
constexpr std::uint32_t kLargestTargetId = 255;
// A name the LUN name request list holds whole (its field keeps 79).
constexpr int kLongestRequestName = static_cast<int>(UDEV_LUN_NAME_SIZE) - 1;

// A speed has to match one of these texts in full. "8" is accepted, while "08", "8G" and "" are
// not, because the comparison is on characters and not on numeric value.
constexpr std::array<std::string_view, 10> kLinkSpeeds{"1", "2", "3", "4", "8", "10", "16", "32", "64", "128"};

// The text lengths follow from two hex digits a byte. A WWN has 8 bytes, giving 16 digits, or 23
// characters with 7 separators between the bytes. A port ID has 3 bytes, giving 6 digits, or 8
// characters with 2 separators.
constexpr std::size_t kWwpnTextLength = 16;
constexpr std::size_t kSeparatedWwpnTextLength = 23;
constexpr std::size_t kPortIdTextLength = 6;
constexpr std::size_t kSeparatedPortIdTextLength = 8;

// Null counts as length 0, so callers that branch on length handle a missing argument and an empty
// one the same way.
std::size_t length_of(const char* text) { return text == nullptr ? 0 : std::strlen(text); }

// Length only decides which kind of identifier a text is taken for. Whether its characters form a
// WWN is left to WWNatoi.
bool wwn_length(std::size_t length) { return length == kWwpnTextLength || length == kSeparatedWwpnTextLength; }

// The node name, then the port name, of a target named by its names.
int parse_target_names(const char* wwnn, const char* wwpn) {
    // The names go straight into the shared option state, node name first, so a refused port name
    // leaves the new node name in place. No bSearchBy flag is raised here, unlike in the
    // RetrieveTarget functions.
    if (WWNatoi(wwnn, targetWWNodeName) != 0) return refuse(MORIX_CLI_BAD_TARGET_NAME, kInvalidWwnn);
    if (WWNatoi(wwpn, targetWWPortName) != 0) return refuse(MORIX_CLI_BAD_TARGET_NAME, kInvalidWwpn);
    return 0;
}

// lunID from a LUN text: 65535 marks one that is not a LUN number.
int parse_lun_into_option_state(const char* text) {
    // lunID is written on failure too, so a LUN from an earlier parse cannot survive a refused
    // one.
    const auto lun = morix::cli::lun_number(text);
    lunID = lun.value_or(CLI_NO_LUN_ID);
    return lun ? 0 : refuse(MORIX_CLI_BAD_LUN, kInvalidLun);
}

// A selective-LUN operation: 0 masks the LUN, 1 unmasks it.
std::optional<uint32_t> lun_selection(const char* op) {
    // The digits must match exactly, so "00" is not taken as 0. Null and unknown words fall
    // through to nullopt, which keeps "no valid operation" distinct from the valid answer 0.
    if (op != nullptr && (std::strcmp(op, "0") == 0 || same_word(op, "unselect") || same_word(op, "disable")))
        return 0;
    if (op != nullptr && (std::strcmp(op, "1") == 0 || same_word(op, "select") || same_word(op, "enable"))) return 1;
    return std::nullopt;
}

bool link_speed(const char* text) {
    // Comparing a string_view with a null pointer is undefined, so null has to be turned away
    // before the loop.
    if (text == nullptr) return false;
    for (std::string_view speed : kLinkSpeeds)
        if (speed == text) return true;
    return false;
}

}  // namespace

extern "C" {

// The word ALL is tried first, then length decides: 16 or 23 characters are parsed as a port name
// and other non-empty text as an adapter number. A 16-digit number is therefore read as a WWPN,
// while "2" becomes adapter 2. Empty text is an error here, whereas ParseTargetId and ParseLunId
// take it to mean all.
int ParseHBAId(const char* text) {
    if (same_word(text, "ALL")) {
        bAllHBA = 1;
        return 0;
    }
    const std::size_t length = length_of(text);
    if (wwn_length(length)) return RetrieveAdapterWWN(text);
    if (length == 0) {
        bParseErr = 1;
        return MORIX_TOOL_BAD_WWN_TEXT;
    }
    return RetrieveAdapterNumber(text);
}

// bSearchByDevWWPN goes up only once the name has parsed, so the flag, not the content of
// deviceWWPortName, tells whether the name is usable.
int RetrieveAdapterWWN(const char* text) {
    if (WWNatoi(text, deviceWWPortName) == 0) {
        bSearchByDevWWPN = 1;
        return 0;
    }
    const uint8_t* b = deviceWWPortName;
    set_status("Unable to find the specified HBA (WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", b[0], b[1], b[2],
               b[3], b[4], b[5], b[6], b[7]);
    bParseErr = 1;
    return MORIX_TOOL_BAD_WWN_TEXT;
}

// deviceNumber is assigned before its range is checked and keeps a refused value. Only
// bSearchByDevNumber marks it as accepted, for 0 up to and including CLI_MAX_DEVICE_NUMBER.
int RetrieveAdapterNumber(const char* text) {
    deviceNumber = CheckNumber(text);
    if (deviceNumber < 0) return refuse(MORIX_TOOL_BAD_WWN_TEXT, "Invalid HBA number!");
    if (deviceNumber > CLI_MAX_DEVICE_NUMBER) {
        set_status("HBA instance number must be from 0 to %d!", CLI_MAX_DEVICE_NUMBER);
        bParseErr = 1;
        return MORIX_TOOL_BAD_WWN_TEXT;
    }
    bSearchByDevNumber = 1;
    return 0;
}

// Length picks the parser: 16 or 23 characters for a port name, 6 or 8 for a port ID. No text
// selects all targets, and any other length, such as 7, is refused as a bad port ID.
int ParseTargetId(const char* text) {
    const std::size_t length = length_of(text);
    if (wwn_length(length)) return RetrieveTargetWWPN(text);
    if (length == kPortIdTextLength || length == kSeparatedPortIdTextLength) return RetrieveTargetPortId(text);
    if (length == 0) {
        bAllTarget = 1;
        return 0;
    }
    return refuse(MORIX_TOOL_BAD_PORT_ID_TEXT, kInvalidPortId);
}

int RetrieveTargetWWPN(const char* text) {
    if (WWNatoi(text, targetWWPortName) == 0) {
        bSearchByTargetWWPN = 1;
        return 0;
    }
    bParseErr = 1;
    morix::cli::show_refusal(kInvalidWwpn);
    return MORIX_TOOL_BAD_WWN_TEXT;
}

int RetrieveTargetWWNN(const char* text) {
    if (WWNatoi(text, targetWWNodeName) != 0) return refuse(MORIX_TOOL_BAD_WWN_TEXT, kInvalidWwnn);
    bSearchByTargetWWNN = 1;
    return 0;
}

int RetrieveTargetPortId(const char* text) {
    if (PortIDatoi(text, targetPortID) != 0) return refuse(MORIX_TOOL_BAD_PORT_ID_TEXT, kInvalidPortId);
    bSearchByTargetPortID = 1;
    return 0;
}

// Empty text raises bAllLun and leaves lunID as it was, so bAllLun has to be consulted before
// lunID is relied on.
int ParseLunId(const char* text) {
    if (morix::cli::empty_text(text)) {
        bAllLun = 1;
        return 0;
    }
    return parse_lun_into_option_state(text);
}

int ParseTargetWWN(const char* wwnn, const char* wwpn) { return parse_target_names(wwnn, wwpn); }

// The LUN is parsed only after both names pass, so a bad name leaves lunID unchanged.
int ParseTargetWWNAndLunId(const char* wwnn, const char* wwpn, const char* lun) {
    if (const int status = parse_target_names(wwnn, wwpn); status != 0) return status;
    return parse_lun_into_option_state(lun);
}

int ParsePBParameters(const char* wwnn, const char* wwpn, const char* portId, const char* targetId) {
    using morix::cli::empty_text;
    // All four texts are checked before the first one is parsed, so a missing argument leaves the
    // target option state untouched.
    if (empty_text(wwnn) || empty_text(wwpn) || empty_text(portId) || empty_text(targetId))
        return refuse(MORIX_TOOL_BAD_WWN_TEXT, kInvalidWwpn);
    if (WWNatoi(wwnn, targetWWNodeName) != 0) return refuse(MORIX_TOOL_BAD_WWN_TEXT, kInvalidWwnn);
    if (WWNatoi(wwpn, targetWWPortName) != 0) return refuse(MORIX_TOOL_BAD_WWN_TEXT, kInvalidWwpn);
    if (PortIDatoi(portId, targetPortID) != 0) {
        bParseErr = 1;
        return MORIX_TOOL_BAD_PORT_ID_TEXT;
    }
    const auto number = morix::cli::decimal_value(targetId);
    if (!number) return refuse(MORIX_BINDING_INVALID_ID, kInvalidNumber);
    // The whole number: a larger one must not pass as its low bits.
    if (*number > kLargestTargetId) {
        set_status("%s", kTargetIdRange);
        return MORIX_BINDING_INVALID_ID;
    }
    // Narrowing is lossless only because the range check came first. Without it, 65537 would
    // become target ID 1.
    const auto id = static_cast<uint16_t>(*number);
    const morix::ColonWwn node = morix::colon_wwn(targetWWNodeName);
    const morix::ColonWwn port = morix::colon_wwn(targetWWPortName);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   "ParsePBParameters:: AddTargetItemToList (NodeName: %s) (PortName:%s) ID: %d - Type: %d",
                   node.data(), port.data(), id, 0);
    // The list's own status is returned in every case. A duplicate ID also gets its own message,
    // and other failures just raise bParseErr.
    const int added = AddTargetItemToList(targetWWNodeName, targetWWPortName, targetPortID, id, 0);
    if (added == MORIX_BINDING_DUPLICATE_ID) return refuse(added, "Error: Dupplicate target ID!");
    if (added != 0) bParseErr = 1;
    return added;
}

// Parsing runs in order: node name, port name, LUN, operation. It stops at the first failure, and
// the list is touched only when all four are good. Both name failures are reported as
// MORIX_CLI_BAD_TARGET_NAME, whatever the helper returned. Values and search flags set before a
// later failure stay set.
int ParseSelectiveLUNParameters(const char* wwnn, const char* wwpn, const char* lun, const char* op) {
    if (RetrieveTargetWWNN(wwnn) != 0 || RetrieveTargetWWPN(wwpn) != 0) return MORIX_CLI_BAD_TARGET_NAME;
    if (const int status = parse_lun_into_option_state(lun); status != 0) return status;
    const std::optional<uint32_t> selection = lun_selection(op);
    // This tests whether a value is present, not what it is. Operation "0" yields an optional
    // holding 0, which passes and masks the LUN.
    if (!selection) return refuse(MORIX_CLI_UNSUPPORTED_OPTION, "Invalid option - 0 for disable, 1 for enable!");
    const int added = AddLunItemToList(targetWWNodeName, targetWWPortName, lunID, *selection, 0);
    if (added != 0) return refuse(added, "Unable to update new configuration!");
    return 0;
}

int AddTargetToTargetCmdList(const char* wwpn, const char* speed, int count, int index) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddTargetToTargetCmdList: enter...");
        if (morix::cli::empty_text(wwpn)) return refuse(MORIX_CLI_BAD_TARGET_NAME, kInvalidWwpn);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddTargetToTargetCmdList: Set Link Speed Mode");
        // index must lie in 0 to count - 1, so a count of 0 refuses every index. Ruling out
        // negatives here also matters for the unsigned cast further down.
        if (index >= count || index < 0) return MORIX_CLI_BAD_TARGET_NAME;
        // The name is parsed into a local buffer, so building the list does not disturb
        // targetWWPortName.
        uint8_t name[8] = {};
        if (const int parsed = WWNatoi(wwpn, name); parsed != 0) return refuse(parsed, kInvalidWwpn);
        if (!link_speed(speed)) {
            set_status("Unsupported command line option '%s'!", speed != nullptr ? speed : "");
            bParseErr = 1;
            return MORIX_CLI_LINK_SPEED_REFUSED;
        }
        // A target already in the list counts as success and is not added twice. The speed given
        // this time is not applied to the existing entry, although it has been validated by then.
        if (FindTargetInBeaconList(nullptr, name) != nullptr) return 0;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddTargetToTargetCmdList: Calling AddTargetToBeaconTargetList with WWPN %s",
                       morix::colon_wwn(name).data());
        return static_cast<int>(AddTargetToBeaconTargetList(nullptr, name, speed, static_cast<uint16_t>(index), 0));
    });
}

// Target ID, LUN and name are checked in that order before the request list is created, and
// UdevName is replaced last. Any refusal therefore leaves the earlier UdevName in place.
int ParseUDevParameters(const char* targetId, const char* lun, const char* name, int option) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseUDevParameters: iOption=%d", option);
        if (morix::cli::empty_text(targetId) || morix::cli::empty_text(lun)) {
            set_status("Invalid/unsupported input!");
            return MORIX_CLI_MISSING_INPUT;
        }
        const auto number = morix::cli::decimal_value(targetId);
        if (!number) {
            set_status("%s", kInvalidNumber);
            return MORIX_BINDING_INVALID_ID;
        }
        if (*number > kLargestTargetId) {
            set_status("%s", kTargetIdRange);
            return MORIX_BINDING_INVALID_ID;
        }
        const auto lun_id = morix::cli::lun_number(lun);
        if (!lun_id) {
            set_status("%s", kInvalidLun);
            return MORIX_CLI_BAD_LUN;
        }
        // Only set and delete need a valid name. For other options the name goes on unchecked and
        // may be null.
        if (option == CLI_UDEV_SET || option == CLI_UDEV_DELETE) {
            if (const int code = ValidateUdevLUNNames(name, kLongestRequestName); code != 0) {
                bParseErr = 1;
                set_status("%s", morix::cli::udev_name_refusal_message(code, kLongestRequestName).c_str());
                return MORIX_CLI_UDEV_NAME_REFUSED;
            }
        }
        const auto id = static_cast<uint16_t>(*number);
        // A null name is replaced by empty text for the log and the copy below, while
        // CreateUDevTargetLunList still receives the original pointer.
        const char* shown = name != nullptr ? name : "";
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseUDevParameters: Adding TID=%d LID=%d UDevLunName=%s Type=%d", id,
                       *lun_id, shown, option);
        if (CreateUDevTargetLunList(id, *lun_id, name) != 0) return MORIX_CLI_UNSUPPORTED_OPTION;
        const std::string_view kept(shown);
        // Clearing the whole field and copying at most its size less one keeps a terminating zero
        // at the end. Longer names are cut, and a null name leaves the field empty.
        std::memset(UdevName, 0, sizeof UdevName);
        std::memcpy(UdevName, kept.data(), std::min(kept.size(), sizeof UdevName - 1));
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseUDevParameters: returns %d", 0);
        return 0;
    });
}

}  // extern "C"
