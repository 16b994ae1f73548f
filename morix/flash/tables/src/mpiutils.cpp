// Reading the DCBX and ETS settings of converged adapters: the family's
// template is walked over an image of the region with the field walker,
// the family's keyword table naming the settings. The port number, the
// signature, the subsystem ids and the version come from the template's
// own values; every other field is read from the image at the cursor.
#include "mpiutils_internal.h"

#include "fieldwalker.h"
#include "morix_boundary.h"
#include "tablecommands.h"
#include "tableregions.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/mpi.h"
#include "morix/sdmdevice.h"
#include "morix/tablesignatures.h"
#include "morix/templatefolders.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <algorithm>
#include <string>
#include <vector>

namespace mt = morix::tables;

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// The bits of a type word that tell the kind of line. Clearing them leaves the MPI_TYPE or
// EPORT_TYPE key that the store functions switch on.
constexpr std::uint32_t kKindBits = mt::kTypeUnknown | mt::kTypeChar | mt::kTypeNum;
// The longest minimum or maximum text of a range.
constexpr std::size_t kMaxRangeText = 15;
// The first family's text scratch buffer.
constexpr std::size_t kFirstFamilyTextBuffer = 512;
// Bit 3 alone, which mask_priority turns into priority 3.
constexpr std::uint32_t kFcoeCosMask = 0x08;
// Answers for a template line that cannot be used: a range text that is too long, a field past the
// image, a text field over its buffer or a value that cannot be converted.
constexpr std::uint32_t kStatusInvalid = 15;
constexpr std::uint32_t kStatusSignature = 35;
constexpr std::uint32_t kStatusRegionTooSmall = 36;
constexpr std::uint32_t kStatusNotSupported = 7;

// Some keywords here, such as "FCoE Strict Pri CoS" and "Checksum", have no case in
// store_first_family. They still matter: a recognised line moves the cursor by its width, and an
// unknown one does not, which would shift the fields after it.
constexpr mt::Keyword kFirstFamilyKeywords[] = {
    {"Port Number", MPI_TYPE_PORT_NO},
    {"DCBX Enable", MPI_TYPE_PORT_DCBX_ENABLE},
    {"Pause configuration", MPI_TYPE_PORT_PAUSE_TYPE},
    {"CoS Tags in FCOE FIFO", MPI_TYPE_SAN_PRIORITY_COS},
    {"FCoE Strict Pri CoS", MPI_TYPE_FCOE_STRICT_COS},
    {"FCoE Strict Pri Mode", MPI_TYPE_PRIORITY_TXT_MODE},
    {"FCoE % Link BW", MPI_TYPE_SAN_BW_PERCENTAGE},
    {"FCoE BW Refresh", MPI_TYPE_SAN_UNUSED_BW_LAN},
    {"NIC BW Refresh", MPI_TYPE_LAN_UNUSED_BW_SAN},
    {"subsystem vendor id", MPI_TYPE_VENDOR_ID},
    {"subsystem device id", MPI_TYPE_DEVICE_ID},
    {"Checksum", MPI_TYPE_CHECKSUM},
    {"Signature", MPI_TYPE_SIGNATURE_ID},
    {"Version", MPI_TYPE_VERSION},
};

// The two "exceed ETS Bw" keys read crossed against their texts, and store_eport_common crosses
// them back: "Allow FCoE to exceed ETS Bw" ends up in LANUnusedBwToSAN. Change the table and that
// function together.
constexpr mt::Keyword kK4XKeywords[] = {
    {"Port Number", MPI_TYPE_PORT_NO},
    {"Willing", MPI_TYPE_WILLING},
    {"DCBX Enable", MPI_TYPE_PORT_DCBX_ENABLE},
    {"Pause configuration", MPI_TYPE_PORT_PAUSE_TYPE},
    {"FCoE Strict Pri Cos", MPI_TYPE_FCOE_PRIORITY_COS},
    {"Pri Group for CoS", MPI_TYPE_ETH_PRIORITY_COS},
    {"Allow FCoE to exceed ETS Bw", MPI_TYPE_ALLOW_NIC_TO_EXCEED_ETS_BW},
    {"Allow NIC to exceed ETS Bw", MPI_TYPE_ALLOW_FCOE_TO_EXCEED_ETS_BW},
    {"BW % DCBX Group 1", MPI_TYPE_BW_DCBX_GRP_1},
    {"subsystem vendor id", MPI_TYPE_VENDOR_ID},
    {"subsystem device id", MPI_TYPE_DEVICE_ID},
    {"Checksum", MPI_TYPE_CHECKSUM},
    {"Signature", MPI_TYPE_SIGNATURE_ID},
    {"Version", MPI_TYPE_VERSION},
};

// The strict priority mode has a line of its own here, while the K4X table takes it from "FCoE
// Strict Pri Cos". "Pri Group for CoS" is recognised to move the cursor, but store_wenna does not
// store it.
constexpr mt::Keyword kWennaKeywords[] = {
    {"Port Number", MPI_TYPE_PORT_NO},
    {"Willing", MPI_TYPE_WILLING},
    {"DCBX Enable", MPI_TYPE_PORT_DCBX_ENABLE},
    {"Pause configuration", MPI_TYPE_PORT_PAUSE_TYPE},
    {"FCoE Strict Pri Mode", EPORT_TYPE_PRIORITY_TXT_MODE},
    {"FCoE Strict Pri Cos", EPORT_TYPE_FCOE_PRIORITY_COS},
    {"iSCSI Strict Pri CoS", MPI_TYPE_ISCSI_PRIORITY_COS},
    {"Pri Group for CoS", MPI_TYPE_ETH_PRIORITY_COS},
    {"Allow FCoE to exceed ETS Bw", MPI_TYPE_ALLOW_NIC_TO_EXCEED_ETS_BW},
    {"Allow NIC to exceed ETS Bw", MPI_TYPE_ALLOW_FCOE_TO_EXCEED_ETS_BW},
    {"BW % DCBX Group 0", EPORT_TYPE_BW_DCBX_GRP_0},
    {"BW % DCBX Group 1", EPORT_TYPE_BW_DCBX_GRP_1},
    {"BW % DCBX Group 2", EPORT_TYPE_BW_DCBX_GRP_2},
    {"BW % DCBX Group 3", EPORT_TYPE_BW_DCBX_GRP_3},
    {"BW % DCBX Group 4", EPORT_TYPE_BW_DCBX_GRP_4},
    {"BW % DCBX Group 5", EPORT_TYPE_BW_DCBX_GRP_5},
    {"BW % DCBX Group 6", EPORT_TYPE_BW_DCBX_GRP_6},
    {"BW % DCBX Group 7", EPORT_TYPE_BW_DCBX_GRP_7},
    {"subsystem vendor id", MPI_TYPE_VENDOR_ID},
    {"subsystem device id", MPI_TYPE_DEVICE_ID},
    {"Checksum", MPI_TYPE_CHECKSUM},
    {"Signature", MPI_TYPE_SIGNATURE_ID},
    {"Version", MPI_TYPE_VERSION},
};

// The three dialects share one slot, so typing a line with one of them replaces what the slot held
// from another. Read the type word and the value before the next line is typed.
constexpr mt::Dialect kFirstFamily{kFirstFamilyKeywords, std::size(kFirstFamilyKeywords), 16, true, mt::Slot::mpi};
constexpr mt::Dialect kK4X{kK4XKeywords, std::size(kK4XKeywords), 16, true, mt::Slot::mpi};
constexpr mt::Dialect kWenna{kWennaKeywords, std::size(kWennaKeywords), 16, true, mt::Slot::mpi};

// Whether the last line FindDataRange saw was a text field, and whether a
// range error asked the walk to stop: per thread, like the parsers' state.
struct RangeState {
    // Set by field_range for each line that is neither blank nor a comment; such lines leave the
    // previous answer standing.
    bool text_line = false;
    // Set on a range whose minimum is not below its maximum, and by GetDataLen on a value it
    // cannot convert. It stays set on the thread until run_pass clears it.
    bool abort = false;
};
RangeState& range_state() {
    thread_local RangeState state;
    return state;
}

// The cast is needed because isxdigit is undefined for negative values, which a plain char above
// 0x7F can be.
bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The number of the highest set bit (0 for 0 and 1).
std::uint32_t highest_bit(std::uint32_t value) {
    // 0x08 takes three shifts to reach zero, so the answer is 3. With several bits set the highest
    // one counts: 0x0A also gives 3.
    std::uint32_t count = 0;
    while ((value >>= 1) != 0) ++count;
    return count;
}

// run_pass refuses the template on text_too_long but merely ends the walk on the other failures,
// so the kinds must stay apart even though range_status gives two of them the same number.
enum class RangeResult { ok, no_line, bad_range, text_too_long };

// The width of the field on the line; the outputs stay as they were for an
// empty or comment line.
RangeResult field_range(const char* line, std::int32_t& bytes, std::int32_t& bits) {
    if (line == nullptr) return RangeResult::no_line;
    // Running out of memory here is answered by the entry point's boundary
    // (115): a walk must not read it as the end of the template.
    const std::string copy(line);
    std::size_t at = 0;
    while (at < copy.size() && std::isspace(static_cast<unsigned char>(copy[at])) != 0) ++at;
    // A blank or comment line counts as success. run_pass starts each line with a width of 0, so
    // the cursor stays where it is.
    if (at == copy.size() || copy[at] == ';') return RangeResult::ok;

    const std::size_t open = copy.find('[', at);
    const std::size_t quote = copy.find('"', at);
    // A line is text when a quote comes before the bracket, or when the first character after the
    // bracket and its blanks is a quote.
    bool text = quote != std::string::npos && (open == std::string::npos || quote < open);
    std::size_t after_open = open == std::string::npos ? at : open + 1;
    if (open != std::string::npos) {
        std::size_t first = after_open;
        while (first < copy.size() && (copy[first] == ' ' || copy[first] == '\t')) ++first;
        if (first < copy.size() && copy[first] == '"') text = true;
    }
    RangeState& state = range_state();
    state.text_line = text;

    // Minimum: a numeric field's characters after '[' up to its '-'.
    std::uint64_t minimum = 0;
    std::size_t from = after_open;
    if (!text && open != std::string::npos) {
        // The scan stops at the '-', which the search for the maximum then skips as a character
        // that is no hex digit. It also stops at ']' and at the line end, so that it cannot run on
        // into the rest of the line.
        std::size_t end = from;
        while (end < copy.size() && copy[end] != '-' && copy[end] != ']' && copy[end] != '\r' && copy[end] != '\n')
            ++end;
        if (end - from > kMaxRangeText) return RangeResult::text_too_long;
        minimum = hexToDec(copy.substr(from, end - from).c_str());
        from = end;
    }
    // Maximum: the first run of hexadecimal digits from there, hexadecimal
    // when an 'h' or 'H' follows it, else decimal.
    std::uint64_t maximum = 0;
    // A numeric line without a bracket skips this step. Its maximum stays 0, and the check at the
    // end then reports a bad range.
    if (open != std::string::npos || text) {
        while (from < copy.size() && !is_hex_digit(copy[from])) ++from;
        std::size_t end = from;
        while (end < copy.size() && is_hex_digit(copy[end])) ++end;
        // Fifteen digits also keep the sum below from overflowing: as hexadecimal they need 60
        // bits, as decimal they stay under 10 to the 15th.
        if (end - from > kMaxRangeText) return RangeResult::text_too_long;
        const bool hex = end < copy.size() && (copy[end] == 'h' || copy[end] == 'H');
        for (std::size_t i = from; i < end; ++i) {
            const char c = copy[i];
            if (hex) {
                // Or-ing 0x20 folds upper case into lower case, so 'F' and 'f' both give 15.
                const unsigned digit = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
                maximum = maximum * 16u + digit;
            } else {
                // The run was collected as hexadecimal digits, so a decimal number may have
                // letters a to f behind it; the value ends at the first of them.
                if (c < '0' || c > '9') break;
                maximum = maximum * 10u + unsigned(c - '0');
            }
        }
    }

    if (text) {
        // For text the maximum is the length in bytes, not a largest value. It is capped to fit
        // the signed 32-bit output.
        bytes = static_cast<std::int32_t>(std::min<std::uint64_t>(maximum, 0x7FFFFFFF));
        bits = 0;
        return RangeResult::ok;
    }
    // The width is the number of bits the maximum needs. [0-7] needs 3 bits, giving 0 bytes and 3
    // bits; [0-FFh] needs 8, giving 1 byte and 0 bits; a maximum of 1023 needs 10, giving 1 byte
    // and 2 bits.
    std::int32_t width = 0;
    for (std::uint64_t m = maximum; m != 0; m >>= 1) ++width;
    bytes = width / 8;
    bits = width % 8;
    // Equal ends count as bad too. The outputs have already been written at this point, so a
    // caller must look at the result before using the width.
    if (minimum >= maximum) {
        state.abort = true;
        return RangeResult::bad_range;
    }
    return RangeResult::ok;
}

std::uint32_t range_status(RangeResult r) {
    switch (r) {
    case RangeResult::ok: return 0;
    case RangeResult::no_line: return 2;
    case RangeResult::bad_range:
    case RangeResult::text_too_long: return kStatusInvalid;
    }
    return kStatusInvalid;
}

// Chooses the keyword table, the signature test, the text capacity and the store function of a
// pass.
enum class Family { first, k4x, wenna };

const mt::Dialect& dialect_of(Family family) {
    switch (family) {
    case Family::first: return kFirstFamily;
    case Family::k4x: return kK4X;
    case Family::wenna: return kWenna;
    }
    return kFirstFamily;
}

// The eight 0/1 entries of a priority mask turned into the number of the
// mask's highest set bit.
std::uint32_t mask_priority(const std::array<std::uint32_t, 8>& entries) {
    // The entries are written from 7 down to 0 so that the highest priority comes first in the
    // binary text. With entry 3 alone set the text is 00001000, the number 8 and the answer 3. An
    // empty mask gives 0, the same as priority 0.
    std::string digits;
    for (std::size_t i = entries.size(); i-- > 0;) digits.push_back(entries[i] != 0 ? '1' : '0');
    return highest_bit(static_cast<std::uint32_t>(bin2dec(digits.c_str())));
}

// Filled while the template is walked and turned into priority numbers after the last line. Both
// start at zero, so a mask that no line sets ends as priority 0.
struct Masks {
    std::array<std::uint32_t, 8> san{};
    std::array<std::uint32_t, 8> iscsi{};
};

// Fields go into the record as read, except the SAN priority: the image holds it as a bit mask,
// and 0x08 is stored as 3. Keys without a case are dropped.
void store_first_family(std::uint32_t key, std::uint32_t value, MORIX_DataCenterBridgingParams& r) {
    switch (key) {
    case MPI_TYPE_PORT_DCBX_ENABLE: r.DCBXEnable = value; break;
    case MPI_TYPE_PORT_PAUSE_TYPE: r.PortPauseType = value; break;
    case MPI_TYPE_SAN_PRIORITY_COS: r.SANPriorityCoS = highest_bit(value); break;
    case MPI_TYPE_PRIORITY_TXT_MODE: r.PriorityTxtMode = value; break;
    case MPI_TYPE_SAN_BW_PERCENTAGE: r.SANBandwidthPerc = value; break;
    case MPI_TYPE_SAN_UNUSED_BW_LAN: r.SANUnusedBwToLAN = value; break;
    case MPI_TYPE_LAN_UNUSED_BW_SAN: r.LANUnusedBwToSAN = value; break;
    default: break;
    }
}

// The settings the two E-port tables share.
bool store_eport_common(std::uint32_t key, std::uint32_t value, MORIX_DataCenterBridgingParams& r) {
    // Returns true when the key was handled here, which lets the two callers stop before their own
    // switch.
    switch (key) {
    case MPI_TYPE_WILLING: r.Willing = value; return true;
    case MPI_TYPE_PORT_DCBX_ENABLE: r.DCBXEnable = value; return true;
    case MPI_TYPE_PORT_PAUSE_TYPE: r.PortPauseType = value; return true;
    case MPI_TYPE_ALLOW_NIC_TO_EXCEED_ETS_BW: r.LANUnusedBwToSAN = value; return true;
    case MPI_TYPE_ALLOW_FCOE_TO_EXCEED_ETS_BW: r.SANUnusedBwToLAN = value; return true;
    default: return false;
    }
}

void store_k4x(std::uint32_t key, std::uint32_t value, MORIX_DataCenterBridgingParams& r, Masks& masks) {
    if (store_eport_common(key, value, r)) return;
    switch (key) {
    // In this family the "FCoE Strict Pri Cos" line supplies the transmit mode; the priority
    // itself comes from the next case.
    case MPI_TYPE_FCOE_PRIORITY_COS: r.PriorityTxtMode = value; break;
    case MPI_TYPE_ETH_PRIORITY_COS:
        // The field acts as a switch: any non-zero value writes the fixed mask, so SANPriorityCoS
        // ends as 3, and without one it ends as 0.
        if (value != 0) setSANPriorityCOSBitMask(kFcoeCosMask, masks.san.data());
        break;
    case MPI_TYPE_BW_DCBX_GRP_1: r.SANBandwidthPerc = value; break;
    default: break;
    }
}

void store_wenna(std::uint32_t key, std::uint32_t value, MORIX_DataCenterBridgingParams& r, Masks& masks) {
    if (store_eport_common(key, value, r)) return;
    // The group percentages are single bytes in the record, so higher bits are dropped: 300 would
    // be stored as 44.
    const auto low8 = static_cast<std::uint8_t>(value & 0xFFu);
    switch (key) {
    case EPORT_TYPE_PRIORITY_TXT_MODE: r.PriorityTxtMode = value; break;
    case EPORT_TYPE_FCOE_PRIORITY_COS:
        if (value != 0) setSANPriorityCOSBitMask(kFcoeCosMask, masks.san.data());
        break;
    case MPI_TYPE_ISCSI_PRIORITY_COS:
        // The field is a priority number, not a mask, and is turned into a bit so that it goes
        // through mask_priority like the SAN one. The remainder keeps the bit number inside the
        // 64-bit word, and 0xFF keeps the eight bits the mask has entries for.
        if (value != 0) {
            std::uint64_t word = 0;
            bit_set(&word, static_cast<int>(value % 64));
            setSANPriorityCOSBitMask(static_cast<std::uint32_t>(word & 0xFFu), masks.iscsi.data());
        }
        break;
    case EPORT_TYPE_BW_DCBX_GRP_0: r.BwPercDcbxGroup0 = low8; break;
    case EPORT_TYPE_BW_DCBX_GRP_1: r.BwPercDcbxGroup1 = low8; break;
    case EPORT_TYPE_BW_DCBX_GRP_2: r.BwPercDcbxGroup2 = low8; break;
    case EPORT_TYPE_BW_DCBX_GRP_3: r.BwPercDcbxGroup3 = low8; break;
    case EPORT_TYPE_BW_DCBX_GRP_4: r.BwPercDcbxGroup4 = low8; break;
    case EPORT_TYPE_BW_DCBX_GRP_5: r.BwPercDcbxGroup5 = low8; break;
    case EPORT_TYPE_BW_DCBX_GRP_6: r.BwPercDcbxGroup6 = low8; break;
    case EPORT_TYPE_BW_DCBX_GRP_7: r.BwPercDcbxGroup7 = low8; break;
    default: break;
    }
}

// One template pass over the image.
std::uint32_t run_pass(Family family, const char* fn, SDMDevice* device, const char* path, const std::uint8_t* image,
                       std::uint32_t image_size, MORIX_DataCenterBridgingParams* record) {
    // The image pointer is not tested here, and image_size is the one bound on reads from it, so
    // the two must belong together. For the first family PortAccessNo must be set before the call.
    if (device == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const mt::SubsystemIds ids = mt::nvram_ids(*device);
    mt::File file(path != nullptr ? std::fopen(path, "r") : nullptr);
    if (!file) {
        TUVOLogMessage(kDebug, "%s: Template file not found!", fn);
        return 1;
    }
    // The other two families have no such test; a template of theirs that brings no signature ends
    // in kStatusSignature instead.
    if (family == Family::first) {
        const std::uint32_t st = mt::check_not_empty(file.get());
        // An empty template leaves no measuring buffer to be had.
        if (st == 13)
            return mt::refuse(MORIX_TOOL_OUT_OF_MEMORY, fn, path, 0, "template is empty", mt::RefusalLog::debug);
        if (st != 0) return mt::refuse(st, fn, path, 0, "read error", mt::RefusalLog::debug);
    }
    const mt::Dialect& dialect = dialect_of(family);
    mt::SlotState& slot = mt::state_of(dialect.slot);
    const std::size_t text_capacity = family == Family::first ? kFirstFamilyTextBuffer : image_size;

    // The position in the image, moved by the width of each recognised line. Template and image
    // stay in step only as long as no line's width is lost.
    mt::Cursor cursor{0, 0};
    bool signature_seen = false;
    bool in_section = false;
    // Bits of a template value that do not fill a byte are carried into the conversion of the next
    // numeric line.
    std::uint8_t carry = 0;
    std::uint32_t carry_bits = 0;
    Masks masks;
    range_state().abort = false;

    std::string read;
    std::vector<char> line;
    for (unsigned number = 1;; ++number) {
        const mt::LineRead got = mt::read_line(file.get(), read);
        if (got == mt::LineRead::end) break;
        if (got != mt::LineRead::line) return mt::refuse_unread_line(got, fn, path, number, mt::RefusalLog::debug);
        // type_line takes a writable, terminated text, so each line is copied into a buffer of its
        // own.
        line.assign(read.begin(), read.end());
        line.push_back('\0');
        const int index = mt::type_line(dialect, line.data());
        const std::uint32_t type = slot.type_word;
        // Skipped before the range is looked at, so the cursor does not move for such a line.
        if ((type & mt::kTypeUnknown) != 0) continue;

        std::int32_t bytes = 0;
        std::int32_t bits = 0;
        const RangeResult range = field_range(line.data(), bytes, bits);
        if (range == RangeResult::text_too_long)
            return mt::refuse(kStatusInvalid, fn, path, number, "range text longer than 15 characters",
                              mt::RefusalLog::debug);
        // Leaving the loop is not a failure in itself. What was stored so far stays, the masks are
        // still converted, and the status depends on whether the signature came before this line.
        if (range != RangeResult::ok) {
            TUVOLogMessage(kDebug, "%s: line %u ends the walk (range)", fn, number);
            break;
        }
        // Must stay ahead of read_field, which is given the image without its size. The sum is
        // compared in 64 bits, so a large text length cannot wrap past the limit.
        if (mt::field_end(cursor, bytes, bits) > static_cast<std::int64_t>(image_size))
            return mt::refuse(kStatusInvalid, fn, path, number, "field lies past the image", mt::RefusalLog::debug);

        // Text fields are checked for size but not stored. The cursor moves by the width from
        // field_range, not by this size.
        if ((type & mt::kTypeChar) != 0) {
            int size = mt::char_size(line.data(), index);
            if (size < 0 || size == 0x7FFFFFFF) size = 0;
            if (static_cast<std::size_t>(size) > text_capacity)
                return mt::refuse(kStatusInvalid, fn, path, number, "text field larger than its buffer",
                                  mt::RefusalLog::debug);
        } else if ((type & mt::kTypeNum) != 0) {
            const int width = mt::num_width(line.data(), index);
            // Runs for each numeric line, even where the template value is not used afterwards,
            // because the next conversion depends on the carry this one leaves.
            std::uint32_t count = mt::convert_value(dialect, line.data(), width, carry, carry_bits);
            if (count == mt::kConversionError)
                return mt::refuse(kStatusInvalid, fn, path, number, "value cannot be converted", mt::RefusalLog::debug);
            carry_bits = slot.bits_used;
            // The last byte of the value is incomplete here. It is kept as the carry and taken off
            // the count, so the code below sees whole bytes only.
            if (carry_bits > 0 && count > 0) {
                carry = slot.value[count - 1];
                --count;
            }
            const std::uint8_t* value = slot.value;
            const std::uint32_t field = mt::read_field(image, cursor, bytes, bits);
            const std::uint32_t key = type & ~kKindBits;
            // A difference in the ids is logged and the walk goes on; it does not affect the
            // status.
            if (key == MPI_TYPE_VENDOR_ID || key == MPI_TYPE_DEVICE_ID) {
                const std::uint16_t id = mt::le16_of(value, count);
                const std::uint16_t adapters = key == MPI_TYPE_VENDOR_ID ? ids.vendor : ids.device;
                if (id != adapters)
                    TUVOLogMessage(kDebug, "%s: template id 0x%04X differs from the adapter's 0x%04X", fn, id,
                                   adapters);
            } else if (key == MPI_TYPE_SIGNATURE_ID) {
                const std::uint32_t signature = mt::le32_of(value, count);
                // Both E-port families are held to the K4X signature. A wrong one ends the pass at
                // once, and settings stored by earlier lines remain in the record.
                const bool fits = family == Family::first ? isMPIImage(signature) != 0 : isK4XMPIImage(signature) != 0;
                if (!fits) {
                    TUVOLogMessage(kDebug, "%s: Incorrect file signature!", fn);
                    return kStatusSignature;
                }
                signature_seen = true;
            } else if (key == MPI_TYPE_VERSION) {
                TUVOLogMessage(kDebug, "%s: major version %u", fn, count > 0 ? unsigned(value[0]) : 0u);
            } else if (key == MPI_TYPE_PORT_NO) {
                const std::uint32_t port = count > 0 ? value[0] : 0u;
                // Each port line of the template opens or closes the section. With PortAccessNo 1,
                // lines after port 0 are passed over and storing begins after the line for port 1;
                // fields before the first port line are not stored. The E-port passes just log the
                // number.
                if (family == Family::first) in_section = port == record->PortAccessNo;
                TUVOLogMessage(kDebug, "%s: port number %u", fn, port);
            } else if (family == Family::first) {
                if (in_section) store_first_family(key, field, *record);
            } else if (family == Family::k4x) {
                store_k4x(key, field, *record, masks);
            } else {
                store_wenna(key, field, *record, masks);
            }
        }
        // Reached by stored and unstored fields alike, which keeps the cursor right across the
        // sections of other ports.
        mt::advance(cursor, bytes, bits);
    }

    // Done once the walk is over, so the masks are complete. The early returns inside the loop
    // leave these priorities unconverted.
    if (family == Family::k4x) {
        record->SANPriorityCoS = mask_priority(masks.san);
    } else if (family == Family::wenna) {
        record->SANPriorityCoS = mask_priority(masks.san);
        record->iSCSIPriorityCoS = static_cast<std::uint8_t>(mask_priority(masks.iscsi));
    }
    if (signature_seen) return 0;
    TUVOLogMessage(kDebug, "%s: Incorrect file signature!", fn);
    return kStatusSignature;
}

bool switch_preference() { return TUVOPreferenceGetKeyValue(MPI_DCB_SWITCH_PREFERENCE, 0) != 0; }

// The E-port readers: the port's region, its first 1024 bytes walked with
// the chip type's pass (the K4X one for every chip type when asked).
std::uint32_t read_eport(const char* fn, SDMDevice* device, MORIX_DataCenterBridgingParams* record, bool k4x_always) {
    // The preference is applied after the pass, at the end, so that it overrides what the image
    // said.
    const bool forced = switch_preference();
    if (device == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const int chip = static_cast<int>(CoreGetYDQType(device));
    // Turns the port index into a zero-based number: 0 selects the first port's region, and any
    // other number the second one.
    const int port_index = GetPortIndex(device) - 1;
    const mt::SubsystemIds ids = mt::nvram_ids(*device);
    const std::uint32_t region = port_index == 0 ? MPI_EPORT_REGION_PORT0 : MPI_EPORT_REGION_OTHER;
    std::vector<std::uint8_t> whole;
    if (const std::uint32_t st = mt::read_whole_region(*device, region, whole); st != 0) {
        TUVOLogMessage(kDebug, "%s: region 0x%X read failed (%u)", fn, region, st);
        return st;
    }
    // Tested before the copy below, which takes a fixed number of bytes and would otherwise run
    // past the end of the region.
    if (whole.size() < MPI_EPORT_IMAGE_SIZE) {
        TUVOLogMessage(kDebug, "%s: region 0x%X holds %zu bytes, under 1024", fn, region, whole.size());
        return kStatusRegionTooSmall;
    }
    char path[TEMPLATE_PATH_SIZE];
    if (const std::uint32_t st = FindMpiTemplateDir(path, ids.device, ids.vendor, chip); st != 0) return st;

    std::vector<std::uint8_t> image(whole.begin(), whole.begin() + MPI_EPORT_IMAGE_SIZE);
    // Recorded for the caller; the E-port passes do not choose a section by it, as the region has
    // already been picked by port.
    record->PortAccessNo = static_cast<std::uint32_t>(port_index);
    (void)GetMpiCfgVersionFromBuffer(image.data(), MPI_EPORT_IMAGE_SIZE, 0);

    std::uint32_t status = 0;
    const auto size = static_cast<std::uint32_t>(image.size());
    // k4x_always goes ahead of the chip type. Without it, a type other than 17, 21 and 26 runs no
    // pass and the status stays 0.
    if (k4x_always || chip == 17)
        status = GetK4XDataCenterBridgingParamsFromCNA(device, path, image.data(), size, record);
    else if (chip == 21 || chip == 26)
        status = GetWennaCNADataCenterBridgingParams(device, path, image.data(), size, record);
    // Applied whatever the status is, so check the status before trusting the other fields.
    // DCBXEnable and Willing keep their values here, unlike in GetMpiDataFromHBA.
    if (forced) record->PriorityTxtMode = 0;
    return status;
}

// Sets two fixed fields that no pass reads from the image. The rest of the record is left as the
// caller gave it, so the caller has to clear it beforehand.
std::uint32_t fill_entry(SDMDevice* device, MORIX_DataCenterBridgingParams* record) {
    if (device == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    record->FrameSize = MPI_DCBX_FRAME_SIZE;
    record->AddressingMode = 0;
    return 0;
}

}  // namespace

namespace morix::tables {
const Dialect& mpi_dcbx_dialect() { return kFirstFamily; }
const Dialect& k4x_dcbx_dialect() { return kK4X; }
const Dialect& wenna_dcbx_dialect() { return kWenna; }
}  // namespace morix::tables

extern "C" {

const char* const DataCenterBridgingNames[9] = {
    "Port Number",          "DCBX Enable",        "Pause configuration",
    "CoS Tag in FCoE FIFO", "FC Strict Pri Mode", "NIC % Link BW",
    "FC Refresh",           "NIC Refresh",        "Willing",
};

// These three leave their result in the shared slot as well as in the return value, so a call
// replaces the type word of the line typed before it on that slot.
int parseDataTypeForDataCenterBridgingParams(char* line) { return mt::type_line(kFirstFamily, line); }
int parseDataTypeForK4XDataCenterBridgingParams(char* line) { return mt::type_line(kK4X, line); }
int parseWennaDataTypeForDataCenterBridgingParams(char* line) { return mt::type_line(kWenna, line); }

uint32_t FindDataRange(const char* line, int32_t* bytes, int32_t* bits) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // The current values are loaded first so that a blank or comment line hands them back
        // unchanged. Either pointer may be null.
        std::int32_t b = bytes != nullptr ? *bytes : 0;
        std::int32_t r = bits != nullptr ? *bits : 0;
        const RangeResult result = field_range(line, b, r);
        if (bytes != nullptr) *bytes = b;
        if (bits != nullptr) *bits = r;
        return range_status(result);
    });
}

// Speaks of the last line that was neither blank nor a comment, and only of lines measured on the
// calling thread.
int MpiTextFieldLine(void) { return range_state().text_line ? 1 : 0; }
int MpiDcbxAbortFlag(void) { return range_state().abort ? 1 : 0; }

// Reads on from the file's current position to its end and neither rewinds nor closes it. The
// outputs are overwritten line by line, so at the end they hold the width of the last recognised
// line that had one.
uint32_t GetDataLen(FILE* templateFile, int32_t* bytes, int32_t* bits) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        range_state().text_line = false;
        if (templateFile == nullptr) return 0;
        mt::SlotState& slot = mt::state_of(kFirstFamily.slot);
        std::uint8_t carry = 0;
        std::uint32_t carry_bits = 0;
        std::string read;
        std::vector<char> line;
        for (unsigned number = 1;; ++number) {
            if (mt::read_line(templateFile, read) != mt::LineRead::line) return 0;
            line.assign(read.begin(), read.end());
            line.push_back('\0');
            const int index = mt::type_line(kFirstFamily, line.data());
            const std::uint32_t type = slot.type_word;
            if ((type & mt::kTypeUnknown) != 0) continue;
            if (const std::uint32_t st = FindDataRange(line.data(), bytes, bits); st != 0) return st;
            if ((type & mt::kTypeNum) != 0) {
                std::uint32_t count =
                    mt::convert_value(kFirstFamily, line.data(), mt::num_width(line.data(), index), carry, carry_bits);
                if (count == mt::kConversionError) {
                    TUVOLogMessage(kDebug, "GetDataLen: Default file has line error - %u!", number);
                    // The return value is 0 here just as at the end of the file; MpiDcbxAbortFlag
                    // is what tells the two apart.
                    range_state().abort = true;
                    return 0;
                }
                carry_bits = slot.bits_used;
                if (carry_bits > 0 && count > 0) carry = slot.value[count - 1];
            }
        }
    });
}

// Entry i receives bit i, so 0x08 sets entry 3 and clears the other seven: a second call replaces
// the mask instead of adding to it. Bits above 7 are ignored, and the mask is returned unchanged.
uint32_t setSANPriorityCOSBitMask(uint32_t mask, uint32_t bits[8]) {
    if (bits != nullptr)
        for (unsigned i = 0; i < 8; ++i) bits[i] = (mask >> i) & 1u;
    return mask;
}

// The three entry points differ in the family and in the name used for log lines; the walk itself
// is run_pass.
uint32_t GetDataCenterBridgingParamsFromCNA(SDMDevice* device, const char* templatePath, const uint8_t* image,
                                            uint32_t imageSize, MORIX_DataCenterBridgingParams* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return run_pass(Family::first, "GetDataCenterBridgingParamsFromCNA", device, templatePath, image, imageSize,
                        record);
    });
}

uint32_t GetK4XDataCenterBridgingParamsFromCNA(SDMDevice* device, const char* templatePath, const uint8_t* image,
                                               uint32_t imageSize, MORIX_DataCenterBridgingParams* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return run_pass(Family::k4x, "GetK4XDataCenterBridgingParamsFromCNA", device, templatePath, image, imageSize,
                        record);
    });
}

uint32_t GetWennaCNADataCenterBridgingParams(SDMDevice* device, const char* templatePath, const uint8_t* image,
                                             uint32_t imageSize, MORIX_DataCenterBridgingParams* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return run_pass(Family::wenna, "GetWennaCNADataCenterBridgingParams", device, templatePath, image, imageSize,
                        record);
    });
}

uint32_t GetMpiDataFromHBA(SDMDevice* device, MORIX_DataCenterBridgingParams* record, uint32_t accessPort) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const bool forced = switch_preference();
        if (device == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (!mt::supported(*device)) return kStatusNotSupported;
        // This reader serves chip type 15 alone; the E-port chip types are read through
        // read_eport.
        if (CoreGetYDQType(device) != 15) return MORIX_TOOL_UNSUPPORTED;
        const mt::SubsystemIds ids = mt::nvram_ids(*device);
        std::vector<std::uint8_t> image;
        // The whole region is walked, since it holds the sections of several ports; the E-port
        // reader cuts its image to a fixed size.
        if (const std::uint32_t st = mt::read_whole_region(*device, FA_REGION_MPI, image); st != 0) return st;
        char path[TEMPLATE_PATH_SIZE];
        if (const std::uint32_t st = FindMpiTemplateDir(path, ids.device, ids.vendor, 15); st != 0) return st;
        // accessPort is only logged here. The section is chosen by record->PortAccessNo, which a
        // direct caller must set; GetMpiConfigTableParams does so.
        TUVOLogMessage(kDebug, "GetMpiDataFromHBA: access port %u", accessPort);
        const std::uint32_t status = GetDataCenterBridgingParamsFromCNA(
            device, path, image.data(), static_cast<std::uint32_t>(image.size()), record);
        // Comes after the pass so that the forced values replace those from the image, and applies
        // even when the pass has failed.
        if (forced) {
            record->DCBXEnable = 1;
            record->Willing = 1;
            record->PriorityTxtMode = 0;
        }
        return status;
    });
}

uint32_t GetMpiDataFromCNA(SDMDevice* device, MORIX_DataCenterBridgingParams* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return read_eport("GetMpiDataFromCNA", device, record, false); });
}

// Differs from GetMpiDataFromCNA in the last argument: the K4X pass is used whatever the chip
// type.
uint32_t GetEPortCfgDataFromHBA(SDMDevice* device, MORIX_DataCenterBridgingParams* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return read_eport("GetEPortCfgDataFromHBA", device, record, true); });
}

uint32_t GetMpiConfigTableParams(SDMDevice* device, MORIX_DataCenterBridgingParams* record, uint32_t accessPort) {
    // Comes first because it also tests both pointers; the next line writes through record.
    if (const std::uint32_t st = fill_entry(device, record); st != 0) return st;
    record->PortAccessNo = accessPort;
    return GetMpiDataFromHBA(device, record, accessPort);
}

uint32_t GetK4XMpiConfigTableParams(SDMDevice* device, MORIX_DataCenterBridgingParams* record) {
    if (const std::uint32_t st = fill_entry(device, record); st != 0) return st;
    return GetMpiDataFromCNA(device, record);
}

// Shares the K4X path on purpose of one reader: read_eport picks the Wenna pass by itself for chip
// types 21 and 26.
uint32_t GetWennaEPortConfigTableParams(SDMDevice* device, MORIX_DataCenterBridgingParams* record) {
    return GetK4XMpiConfigTableParams(device, record);
}

}  // extern "C"
