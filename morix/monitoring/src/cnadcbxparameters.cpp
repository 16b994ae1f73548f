// The FCoE function of a converged adapter: its DCBX parameters decoded
// through the DCBX field table (or as raw bytes) and its general FCoE
// information, both read through the FC library's converged-port entry.
#include "morix/cnadcbxparameters.h"

#include "adapterviews_internal.h"
#include "cnadcbxparameters_internal.h"
#include "eportstatustexts.h"
#include "factory_common.h"
#include "field_text.h"
#include "morix_boundary.h"

#include "brenik/byteorder.h"
#include "brenik/timeseam.h"
#include "morix/adapterlist.h"
#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/eportparams.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/multiport.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/xml_converged.h"
#include "morix/xml_report.h"
#include "xml_report_internal.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_cna.h"
#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// Status code handed to XML_EmitStatusMessage for a refusal or failure; the success paths pass 0
// with a null text instead.
constexpr int kXmlFailure = 1;
constexpr std::uint16_t kTypeDateTime = STAT_TYPE_DATE_TIME;
constexpr std::uint16_t kTypeGroupClose = STAT_TYPE_GROUP_CLOSE;
constexpr std::uint16_t kTypeGroupOpen = STAT_TYPE_GROUP_OPEN;
constexpr std::uint16_t kTypeByte = STAT_TYPE_BYTE_TABLE;
// Despite the counter in its name, this type here just marks a little-endian 16-bit field.
// field_bytes, print_dcbx_row and field_row must agree on what it means.
constexpr std::uint16_t kTypeTwoBytes = STAT_TYPE_COUNTER16;
constexpr std::size_t kHexBytesPerLine = 8;
constexpr std::uint32_t kMaxFrameSize = 2500;
// Compared with the whole FabricParam value, not tested as a bit: exactly 0x8000 prints FPMA, and
// every other value prints SPMA.
constexpr std::uint16_t kFpma = 0x8000;
// Port status that lets PrintFCoEGenInfo show the MAC address, VLAN and addressing mode. Other
// statuses print N/A for those three.
constexpr std::uint32_t kPortOnline = 1;
// Stands in for the port status when the device has status flags set, so that the port is not
// queried in that case.
constexpr std::uint32_t kPortStatusUnknown = 3;

using morix::inventory::format_message;

// ---- The DCBX table ----------------------------------------------------------------

// A bit-field set: widths from the least significant bits, descriptions and
// XML names (the descriptions without blanks).
struct BitSet {
    // Must equal the length of the three arrays below, because the decoder walks them by this
    // count and nothing checks it. Too large a count would read past their ends.
    std::uint32_t count;
    const std::uint32_t* widths;
    const char* const* descriptions;
    const char* const* xml_names;
};

// Splits a 16-bit value into 9 low bits of length and 7 high bits of type. For example the bytes
// 24 04 load as 0x0424: the low nine bits give length 36, and 0x0424 >> 9 gives type 2.
constexpr std::uint32_t kLengthWidths[] = {9, 7};
constexpr const char* kLengthNames[] = {"DCBX Parameter Length", "DCBX Parameter Type"};
constexpr const char* kLengthXml[] = {"DCBXParameterLength", "DCBXParameterType"};
constexpr BitSet kTypeAndLength{2, kLengthWidths, kLengthNames, kLengthXml};

// Low bits first, adding up to 16. The value 0x000A decodes as type 2 (shown as Current), pad bit
// 0 (No), valid bit 1 (Yes) and reserved 0.
constexpr std::uint32_t kInformationWidths[] = {2, 1, 1, 12};
// These texts are more than labels: bit_field_text compares the first three to choose
// Local/Remote/Current or Yes/No. Rewording one here without changing it there turns its output
// into a bare number.
constexpr const char* kInformationNames[] = {"Parameter Type", "Pad Byte Present", "DCBX Parameter Valid",
                                             "Reserved"};
constexpr const char* kInformationXml[] = {"ParameterType", "PadBytePresent", "DCBXParameterValid", "Reserved"};
constexpr BitSet kInformation{4, kInformationWidths, kInformationNames, kInformationXml};

constexpr std::uint32_t kNibbleWidths[] = {4, 4};
// The low nibble comes first in a bit set, so the odd priority is named before the even one. A
// byte of 0x12 shows group 2 for priority 1, then group 1 for priority 0.
constexpr const char* kGroupIds01[] = {"Priority Group ID of Priority 1", "Priority Group ID of Priority 0"};
constexpr const char* kGroupIds01Xml[] = {"PriorityGroupIDofPriority1", "PriorityGroupIDofPriority0"};
constexpr const char* kGroupIds23[] = {"Priority Group ID of Priority 3", "Priority Group ID of Priority 2"};
constexpr const char* kGroupIds23Xml[] = {"PriorityGroupIDofPriority3", "PriorityGroupIDofPriority2"};
constexpr const char* kGroupIds45[] = {"Priority Group ID of Priority 5", "Priority Group ID of Priority 4"};
constexpr const char* kGroupIds45Xml[] = {"PriorityGroupIDofPriority5", "PriorityGroupIDofPriority4"};
constexpr const char* kGroupIds67[] = {"Priority Group ID of Priority 7", "Priority Group ID of Priority 6"};
constexpr const char* kGroupIds67Xml[] = {"PriorityGroupIDofPriority7", "PriorityGroupIDofPriority6"};
constexpr BitSet kPriorityGroupIds01{2, kNibbleWidths, kGroupIds01, kGroupIds01Xml};
constexpr BitSet kPriorityGroupIds23{2, kNibbleWidths, kGroupIds23, kGroupIds23Xml};
constexpr BitSet kPriorityGroupIds45{2, kNibbleWidths, kGroupIds45, kGroupIds45Xml};
constexpr BitSet kPriorityGroupIds67{2, kNibbleWidths, kGroupIds67, kGroupIds67Xml};

// Eight one-bit fields, bit 0 first, shared by the PFC and the protocol traffic sets. A byte of
// 0x08 therefore sets the entry for priority 3 alone.
constexpr std::uint32_t kBitWidths[] = {1, 1, 1, 1, 1, 1, 1, 1};
// bit_field_text looks for the prefix "PFC Enabled on Priority" and then prints Yes or No. These
// names must keep that prefix.
constexpr const char* kPfcNames[] = {"PFC Enabled on Priority 0", "PFC Enabled on Priority 1",
                                     "PFC Enabled on Priority 2", "PFC Enabled on Priority 3",
                                     "PFC Enabled on Priority 4", "PFC Enabled on Priority 5",
                                     "PFC Enabled on Priority 6", "PFC Enabled on Priority 7"};
constexpr const char* kPfcXml[] = {"PFCEnabledonPriority0", "PFCEnabledonPriority1", "PFCEnabledonPriority2",
                                   "PFCEnabledonPriority3", "PFCEnabledonPriority4", "PFCEnabledonPriority5",
                                   "PFCEnabledonPriority6", "PFCEnabledonPriority7"};
constexpr BitSet kPfcEnabled{8, kBitWidths, kPfcNames, kPfcXml};

// No naming rule in bit_field_text matches these texts, so their bits are printed as 0 or 1 and
// not as No or Yes.
constexpr const char* kTrafficNames[] = {
    "Bit 0 Protocol Traffic Enabled on Priority 0", "Bit 1 Protocol Traffic Enabled on Priority 1",
    "Bit 2 Protocol Traffic Enabled on Priority 2", "Bit 3 Protocol Traffic Enabled on Priority 3",
    "Bit 4 Protocol Traffic Enabled on Priority 4", "Bit 5 Protocol Traffic Enabled on Priority 5",
    "Bit 6 Protocol Traffic Enabled on Priority 6", "Bit 7 Protocol Traffic Enabled on Priority 7"};
constexpr const char* kTrafficXml[] = {
    "Bit0ProtocolTrafficEnabledonPriority0", "Bit1ProtocolTrafficEnabledonPriority1",
    "Bit2ProtocolTrafficEnabledonPriority2", "Bit3ProtocolTrafficEnabledonPriority3",
    "Bit4ProtocolTrafficEnabledonPriority4", "Bit5ProtocolTrafficEnabledonPriority5",
    "Bit6ProtocolTrafficEnabledonPriority6", "Bit7ProtocolTrafficEnabledonPriority7"};
constexpr BitSet kProtocolTraffic{8, kBitWidths, kTrafficNames, kTrafficXml};

// Base of the other row builders. Value initialisation leaves the labels, XML names and bit arrays
// null and the bit-field flag 0, and the printing code reads those as "nothing to show here".
constexpr StatFieldTable marker_row(std::uint16_t offset, std::uint16_t type) {
    StatFieldTable row{};
    row.Offset = offset;
    row.Type = type;
    return row;
}

constexpr StatFieldTable date_time_row() { return marker_row(DCBX_FIELD_DATE_TIME, kTypeDateTime); }
// PrintDcbxParams stops on this row's offset before it looks at the type, so the row is not
// printed. A table passed to it must end with such a row, since the loop has no row count.
constexpr StatFieldTable end_row() { return marker_row(STAT_FIELD_END, STAT_TYPE_RAW); }

// `open` is given without angle brackets, because print_dcbx_row adds them and remembers the name
// to close the section later. With a null `open` the row shows up on the console but prints
// nothing in XML, as with the underline row of the table.
constexpr StatFieldTable title_row(const char* label, const char* open, const char* close) {
    StatFieldTable row = marker_row(STAT_FIELD_TITLE, STAT_TYPE_TITLE);
    row.Label = label;
    row.XmlOpenName = open;
    row.XmlCloseName = close;
    return row;
}

// Unlike a title, a group's XML name carries its own brackets and is printed as it stands. The row
// has no effect on console output.
constexpr StatFieldTable group_open() {
    StatFieldTable row = marker_row(DCBX_FIELD_GROUP_OPEN, kTypeGroupOpen);
    row.XmlOpenName = "<DCBXParameterData>";
    return row;
}

constexpr StatFieldTable group_close() {
    StatFieldTable row = marker_row(DCBX_FIELD_GROUP_CLOSE, kTypeGroupClose);
    row.XmlCloseName = "</DCBXParameterData>";
    return row;
}

// Builds a data row: width 1 selects the byte type, and another width the two-byte type. The row
// keeps pointers into the bit set's arrays and not copies, so those arrays must live as long as
// the table. With a null `bits` the flag stays 0 and the field is printed as one plain number.
constexpr StatFieldTable field_row(std::uint16_t offset, std::uint16_t width, const char* label, const char* open,
                                   const char* close, const BitSet* bits) {
    StatFieldTable row = marker_row(offset, width == 1 ? kTypeByte : kTypeTwoBytes);
    row.Label = label;
    row.XmlOpenName = open;
    row.XmlCloseName = close;
    row.Width = width;
    if (bits != nullptr) {
        row.BitField = 1;
        row.BitFieldCount = bits->count;
        row.BitLengths = bits->widths;
        row.BitDescriptions = bits->descriptions;
        row.BitXmlNames = bits->xml_names;
    }
    return row;
}

// A null label or XML name drops that part of the output. The tables use this to print several
// bytes under one "DCBX Parameter Data" heading: the first row carries the label and the ones
// after it have none.
constexpr StatFieldTable byte_field(std::uint16_t offset, const char* label, const char* open, const char* close,
                                    const BitSet* bits = nullptr) {
    return field_row(offset, 1, label, open, close, bits);
}

// Plain 16-bit number without a bit set. CNA_PrintByteData assembles it low byte first.
constexpr StatFieldTable two_byte_field(std::uint16_t offset, const char* label, const char* open,
                                        const char* close) {
    return field_row(offset, 2, label, open, close, nullptr);
}

// The label is a parameter because later blocks start it with line breaks to space out the console
// text, while the XML tags stay the same.
constexpr StatFieldTable type_and_length(std::uint16_t offset, const char* label) {
    return field_row(offset, 2, label, "<DCBXParameterTypeandLength>", "</DCBXParameterTypeandLength>",
                     &kTypeAndLength);
}

constexpr StatFieldTable information(std::uint16_t offset, const char* label) {
    return field_row(offset, 2, label, "<DCBXParameterInformation>", "</DCBXParameterInformation>", &kInformation);
}

constexpr StatFieldTable traffic_classes(std::uint16_t offset, const char* label) {
    return byte_field(offset, label, "<NumberofTrafficClassesSupported>", "</NumberofTrafficClassesSupported>");
}

}  // namespace

// Rows print in table order, and their data offsets rise throughout. PrintDcbxParams relies on
// that, as it stops at the first row that does not fit. Three priority group blocks start at 2, 18
// and 34 (16 bytes apart), three PFC blocks at 52, 56 and 60, and three application blocks at 66,
// 84 and 102 (18 apart). The last byte read is at offset 119. A row added or removed must be
// matched in DCBX_TABLE_ROWS, and the end row must stay last.
extern "C" const StatFieldTable DCBXParametersTable[DCBX_TABLE_ROWS] = {
    date_time_row(),  // 0
    title_row("\nDCBX TLV (Type-Length-Value) Data", "DCBXTLVData", "/DCBXTLVData"),  // 1
    title_row("=================================", nullptr, nullptr),  // 2
    type_and_length(0, "DCBX Parameter Type and Length"),  // 3
    information(2, "DCBX Parameter Information"),  // 4
    group_open(),  // 5
    byte_field(4, "DCBX Parameter Data", nullptr, nullptr, &kPriorityGroupIds01),  // 6
    byte_field(5, nullptr, nullptr, nullptr, &kPriorityGroupIds23),  // 7
    byte_field(6, nullptr, nullptr, nullptr, &kPriorityGroupIds45),  // 8
    byte_field(7, nullptr, nullptr, nullptr, &kPriorityGroupIds67),  // 9
    byte_field(8, "\tPriority Group 0 Percentage", "<PriorityGroup0Percentage>", "</PriorityGroup0Percentage>"),  // 10
    byte_field(9, "\tPriority Group 1 Percentage", "<PriorityGroup1Percentage>", "</PriorityGroup1Percentage>"),  // 11
    byte_field(10, "\tPriority Group 2 Percentage", "<PriorityGroup2Percentage>", "</PriorityGroup2Percentage>"),  // 12
    byte_field(11, "\tPriority Group 3 Percentage", "<PriorityGroup3Percentage>", "</PriorityGroup3Percentage>"),  // 13
    byte_field(12, "\tPriority Group 4 Percentage", "<PriorityGroup4Percentage>", "</PriorityGroup4Percentage>"),  // 14
    byte_field(13, "\tPriority Group 5 Percentage", "<PriorityGroup5Percentage>", "</PriorityGroup5Percentage>"),  // 15
    byte_field(14, "\tPriority Group 6 Percentage", "<PriorityGroup6Percentage>", "</PriorityGroup6Percentage>"),  // 16
    byte_field(15, "\tPriority Group 7 Percentage", "<PriorityGroup7Percentage>", "</PriorityGroup7Percentage>"),  // 17
    traffic_classes(16, "\n\tNumber of Traffic Classes Supported"),  // 18
    group_close(),  // 19
    information(18, "\nDCBX Parameter Information"),  // 20
    group_open(),  // 21
    byte_field(20, "DCBX Parameter Data", nullptr, nullptr, &kPriorityGroupIds01),  // 22
    byte_field(21, nullptr, nullptr, nullptr, &kPriorityGroupIds23),  // 23
    byte_field(22, nullptr, nullptr, nullptr, &kPriorityGroupIds45),  // 24
    byte_field(23, nullptr, nullptr, nullptr, &kPriorityGroupIds67),  // 25
    byte_field(24, "\tPriority Group 0 Percentage", "<PriorityGroup0Percentage>", "</PriorityGroup0Percentage>"),  // 26
    byte_field(25, "\tPriority Group 1 Percentage", "<PriorityGroup1Percentage>", "</PriorityGroup1Percentage>"),  // 27
    byte_field(26, "\tPriority Group 2 Percentage", "<PriorityGroup2Percentage>", "</PriorityGroup2Percentage>"),  // 28
    byte_field(27, "\tPriority Group 3 Percentage", "<PriorityGroup3Percentage>", "</PriorityGroup3Percentage>"),  // 29
    byte_field(28, "\tPriority Group 4 Percentage", "<PriorityGroup4Percentage>", "</PriorityGroup4Percentage>"),  // 30
    byte_field(29, "\tPriority Group 5 Percentage", "<PriorityGroup5Percentage>", "</PriorityGroup5Percentage>"),  // 31
    byte_field(30, "\tPriority Group 6 Percentage", "<PriorityGroup6Percentage>", "</PriorityGroup6Percentage>"),  // 32
    byte_field(31, "\tPriority Group 7 Percentage", "<PriorityGroup7Percentage>", "</PriorityGroup7Percentage>"),  // 33
    traffic_classes(32, "\n\tNumber of Traffic Classes Supported"),  // 34
    group_close(),  // 35
    information(34, "\nDCBX Parameter Information"),  // 36
    group_open(),  // 37
    byte_field(36, "DCBX Parameter Data", nullptr, nullptr, &kPriorityGroupIds01),  // 38
    byte_field(37, nullptr, nullptr, nullptr, &kPriorityGroupIds23),  // 39
    byte_field(38, nullptr, nullptr, nullptr, &kPriorityGroupIds45),  // 40
    byte_field(39, nullptr, nullptr, nullptr, &kPriorityGroupIds67),  // 41
    byte_field(40, "\tPriority Group 0 Percentage", "<PriorityGroup0Percentage>", "</PriorityGroup0Percentage>"),  // 42
    byte_field(41, "\tPriority Group 1 Percentage", "<PriorityGroup1Percentage>", "</PriorityGroup1Percentage>"),  // 43
    byte_field(42, "\tPriority Group 2 Percentage", "<PriorityGroup2Percentage>", "</PriorityGroup2Percentage>"),  // 44
    byte_field(43, "\tPriority Group 3 Percentage", "<PriorityGroup3Percentage>", "</PriorityGroup3Percentage>"),  // 45
    byte_field(44, "\tPriority Group 4 Percentage", "<PriorityGroup4Percentage>", "</PriorityGroup4Percentage>"),  // 46
    byte_field(45, "\tPriority Group 5 Percentage", "<PriorityGroup5Percentage>", "</PriorityGroup5Percentage>"),  // 47
    byte_field(46, "\tPriority Group 6 Percentage", "<PriorityGroup6Percentage>", "</PriorityGroup6Percentage>"),  // 48
    byte_field(47, "\tPriority Group 7 Percentage", "<PriorityGroup7Percentage>", "</PriorityGroup7Percentage>"),  // 49
    traffic_classes(48, "\n\tNumber of Traffic Classes Supported"),  // 50
    group_close(),  // 51
    type_and_length(50, "\n\nDCBX Parameter Type and Length"),  // 52
    information(52, "DCBX Parameter Information"),  // 53
    group_open(),  // 54
    byte_field(54, "DCBX Parameter Data", nullptr, nullptr, &kPfcEnabled),  // 55
    traffic_classes(55, "\tNumber of Traffic Classes Supported"),  // 56
    group_close(),  // 57
    information(56, "\nDCBX Parameter Information"),  // 58
    group_open(),  // 59
    byte_field(58, "DCBX Parameter Data", nullptr, nullptr, &kPfcEnabled),  // 60
    traffic_classes(59, "\tNumber of Traffic Classes Supported"),  // 61
    group_close(),  // 62
    information(60, "\nDCBX Parameter Information"),  // 63
    group_open(),  // 64
    byte_field(62, "DCBX Parameter Data", nullptr, nullptr, &kPfcEnabled),  // 65
    traffic_classes(63, "\tNumber of Traffic Classes Supported"),  // 66
    group_close(),  // 67
    type_and_length(64, "DCBX Parameter Type and Length"),  // 68
    information(66, "DCBX Parameter Information"),  // 69
    group_open(),  // 70
    two_byte_field(68, "\tApplication Protocol ID", "<ApplicationProtocolID>", "</ApplicationProtocolID>"),  // 71
    byte_field(70, "DCBX Parameter Data", nullptr, nullptr, &kProtocolTraffic),  // 72
    byte_field(71, "\tReserved", "<Reserved>", "</Reserved>"),  // 73
    two_byte_field(72, "\tApplication Protocol ID", "<ApplicationProtocolID>", "</ApplicationProtocolID>"),  // 74
    byte_field(74, "DCBX Parameter Data", nullptr, nullptr, &kProtocolTraffic),  // 75
    byte_field(75, "\tReserved", "<Reserved>", "</Reserved>"),  // 76
    two_byte_field(76, "\tApplication Protocol ID", "<ApplicationProtocolID>", "</ApplicationProtocolID>"),  // 77
    byte_field(78, "DCBX Parameter Data", nullptr, nullptr, &kProtocolTraffic),  // 78
    byte_field(79, "\tReserved", "<Reserved>", "</Reserved>"),  // 79
    two_byte_field(80, "\tApplication Protocol ID", "<ApplicationProtocolID>", "</ApplicationProtocolID>"),  // 80
    byte_field(82, "DCBX Parameter Data", nullptr, nullptr, &kProtocolTraffic),  // 81
    byte_field(83, "\tReserved", "<Reserved>", "</Reserved>"),  // 82
    group_close(),  // 83
    information(84, "DCBX Parameter Information"),  // 84
    group_open(),  // 85
    two_byte_field(86, "\tApplication Protocol ID", "<ApplicationProtocolID>", "</ApplicationProtocolID>"),  // 86
    byte_field(88, "DCBX Parameter Data", nullptr, nullptr, &kProtocolTraffic),  // 87
    byte_field(89, "\tReserved", "<Reserved>", "</Reserved>"),  // 88
    two_byte_field(90, "\tApplication Protocol ID", "<ApplicationProtocolID>", "</ApplicationProtocolID>"),  // 89
    byte_field(92, "DCBX Parameter Data", nullptr, nullptr, &kProtocolTraffic),  // 90
    byte_field(93, "\tReserved", "<Reserved>", "</Reserved>"),  // 91
    two_byte_field(94, "\tApplication Protocol ID", "<ApplicationProtocolID>", "</ApplicationProtocolID>"),  // 92
    byte_field(96, "DCBX Parameter Data", nullptr, nullptr, &kProtocolTraffic),  // 93
    byte_field(97, "\tReserved", "<Reserved>", "</Reserved>"),  // 94
    two_byte_field(98, "\tApplication Protocol ID", "<ApplicationProtocolID>", "</ApplicationProtocolID>"),  // 95
    byte_field(100, "DCBX Parameter Data", nullptr, nullptr, &kProtocolTraffic),  // 96
    byte_field(101, "\tReserved", "<Reserved>", "</Reserved>"),  // 97
    group_close(),  // 98
    information(102, "DCBX Parameter Information"),  // 99
    group_open(),  // 100
    two_byte_field(104, "\tApplication Protocol ID", "<ApplicationProtocolID>", "</ApplicationProtocolID>"),  // 101
    byte_field(106, "DCBX Parameter Data", nullptr, nullptr, &kProtocolTraffic),  // 102
    byte_field(107, "\tReserved", "<Reserved>", "</Reserved>"),  // 103
    two_byte_field(108, "\tApplication Protocol ID", "<ApplicationProtocolID>", "</ApplicationProtocolID>"),  // 104
    byte_field(110, "DCBX Parameter Data", nullptr, nullptr, &kProtocolTraffic),  // 105
    byte_field(111, "\tReserved", "<Reserved>", "</Reserved>"),  // 106
    two_byte_field(112, "\tApplication Protocol ID", "<ApplicationProtocolID>", "</ApplicationProtocolID>"),  // 107
    byte_field(114, "DCBX Parameter Data", nullptr, nullptr, &kProtocolTraffic),  // 108
    byte_field(115, "\tReserved", "<Reserved>", "</Reserved>"),  // 109
    two_byte_field(116, "\tApplication Protocol ID", "<ApplicationProtocolID>", "</ApplicationProtocolID>"),  // 110
    byte_field(118, "DCBX Parameter Data", nullptr, nullptr, &kProtocolTraffic),  // 111
    byte_field(119, "\tReserved", "<Reserved>", "</Reserved>"),  // 112
    group_close(),  // 113
    end_row(),  // 114
};

namespace {

// ---- Decoding ----------------------------------------------------------------------

bool xml_mode() { return bXmlOutPut != 0; }

// Bit field `index` of a field of `value_bits` bits: the bits above the
// fields before it, as wide as its width (limited to the field).
std::uint32_t bit_field(const StatFieldTable& row, std::uint32_t value, std::uint32_t value_bits,
                        std::uint32_t index) {
    // An index past the last bit field, or a row without widths, yields 0 and not a read beyond
    // the array.
    if (row.BitLengths == nullptr || index >= row.BitFieldCount) return 0;
    std::uint32_t shift = 0;
    // A field starts where the widths before it end. For the type and length value 0x0424 and
    // index 1, the shift is 9 and the 7-bit mask is 0x7F, which gives 2.
    for (std::uint32_t i = 0; i < index; ++i) shift += row.BitLengths[i];
    // A field that would start beyond the value has no bits and reads as 0. This also keeps the
    // shift below 32, since the callers pass 8 or 16 bits.
    if (shift >= value_bits) return 0;
    // The value holds no bits above `value_bits`, so the shifted value needs
    // no mask beyond the field's own width.
    const std::uint32_t width = row.BitLengths[index];
    // Shifting a 32-bit one by 32 is undefined in C++, so a width of 32 or more gets the full mask
    // directly.
    const std::uint32_t mask = width >= 32 ? ~0u : (1u << width) - 1;
    return (value >> shift) & mask;
}

// A marker row (title, group, date, end) has no bytes in the buffer.
bool is_marker(const StatFieldTable& row) { return static_cast<std::int16_t>(row.Offset) < 0; }

// The one-bit fields yield 0 or 1; the last text covers a wider field that reaches 2 or more.
const char* yes_no(std::uint32_t value) { return value == 0 ? "No" : value == 1 ? "Yes" : "Unknown!"; }

// The text of bit field `index`; empty when it is shown as a number.
std::string bit_field_text(const StatFieldTable& row, const std::uint8_t* buffer, std::uint16_t width,
                           std::uint32_t index) {
    // The row's description doubles as the key that selects how the value is shown. A missing
    // description becomes an empty name, which matches no rule, so the value comes out as a
    // number.
    const char* description = row.BitDescriptions != nullptr ? row.BitDescriptions[index] : nullptr;
    const std::string_view name = description != nullptr ? description : "";
    // The width picks the reader: one byte, or two bytes in little-endian order. It comes from the
    // caller and has to match the row's own type.
    if (width == 1) {
        const std::uint32_t value = CNA_GetByteFieldData(&row, buffer, width, index);
        if (name.starts_with("PFC Enabled on Priority")) return yes_no(value);
        // Unnamed cases return the decimal value as text, so print_bit_fields can print one string
        // whichever way the field is shown.
        return std::to_string(value);
    }
    if (width == 2) {
        const std::uint32_t value = CNA_GetTwoByteFieldData(&row, buffer, width, index);
        // The whole text is compared, without regard to case. "DCBX Parameter Type" from the type
        // and length set does not match and stays a number.
        if (description != nullptr && ::strcasecmp(description, "Parameter Type") == 0) {
            constexpr std::array<const char*, 3> kCopies{"Local", "Remote", "Current"};
            // The field is two bits wide, so 3 can occur although the list holds three names; it
            // falls through to "Unknown!".
            return value < kCopies.size() ? kCopies[value] : "Unknown!";
        }
        if (name == "Pad Byte Present" || name == "DCBX Parameter Valid") return yes_no(value);
        return std::to_string(value);
    }
    return "Unknown!";
}

// Passing a null pointer to a %s conversion is undefined, so missing table texts are turned into
// empty ones before printing.
const char* or_empty(const char* text) { return text != nullptr ? text : ""; }

// Prints one line per bit field, from the least significant up. With bit 0 set, a PFC byte starts
// on the console as "PFC Enabled on Priority 0: Yes" after a tab, and in XML as the same Yes
// between tags named PFCEnabledonPriority0.
void print_bit_fields(const StatFieldTable& row, const std::uint8_t* buffer, std::uint16_t width) {
    const bool xml = xml_mode();
    for (std::uint32_t i = 0; i < row.BitFieldCount; ++i) {
        const char* xml_name = row.BitXmlNames != nullptr ? or_empty(row.BitXmlNames[i]) : "";
        const char* description = row.BitDescriptions != nullptr ? or_empty(row.BitDescriptions[i]) : "";
        if (xml)
            zefxDiagnosticsPrint("\t<%s>", xml_name);
        else
            zefxDiagnosticsPrint("\t%s: ", description);
        zefxDiagnosticsPrint("%s", bit_field_text(row, buffer, width, i).c_str());
        if (xml) zefxDiagnosticsPrint("</%s>", xml_name);
        zefxDiagnosticsPrint("\n");
    }
}

// The bytes a row of the table reads; 0 for the marker rows.
std::uint32_t field_bytes(const StatFieldTable& row) {
    // Goes by the row's type and not by its Width member, as print_dcbx_row also does when it
    // picks the number of bytes to print.
    if (row.Type == kTypeByte) return 1;
    if (row.Type == kTypeTwoBytes) return 2;
    return 0;
}

// The returned text ends with a line feed, which ctime_r writes itself. The callers' formats count
// on it and add none. If the conversion fails, a lone line feed keeps the layout the same.
std::string ctime_text() {
    const std::time_t now = brenik::timeseam::now();
    // ctime_r needs room for at least 26 characters and takes no size argument, so this array must
    // not shrink below that.
    std::array<char, 64> text{};
    if (::ctime_r(&now, text.data()) == nullptr) return "\n";
    return text.data();
}

// One row of the decoder; `section` names the XML section a title opened.
void print_dcbx_row(const StatFieldTable& row, const std::uint8_t* buffer, const char*& section) {
    // Turns one table row into output. The only state carried between rows is `section`, a
    // reference to PrintDcbxParams' variable, so that a later title or the end of the table can
    // close what an earlier title opened.
    const bool xml = xml_mode();
    switch (row.Type) {
    case kTypeDateTime:
        if (xml)
            zefxDiagnosticsPrint("\n<DateTime>\n%s</DateTime>\n", ctime_text().c_str());
        else
            zefxDiagnosticsPrint("\n%s", ctime_text().c_str());
        break;
    case kTypeGroupClose:
        // Group rows exist for the XML nesting; the console gets nothing from them.
        if (xml && row.XmlCloseName != nullptr) zefxDiagnosticsPrint("%s\n", row.XmlCloseName);
        break;
    case kTypeGroupOpen:
        if (xml && row.XmlOpenName != nullptr) zefxDiagnosticsPrint("%s\n", row.XmlOpenName);
        break;
    case STAT_TYPE_TITLE:
        if (!xml) {
            zefxDiagnosticsPrint("%s\n", or_empty(row.Label));
        } else if (row.XmlOpenName != nullptr) {
            // Sections do not nest: a new title first closes the one still open. A title without
            // an XML name leaves the open section as it is.
            if (section != nullptr) zefxDiagnosticsPrint("</%s>\n", section);
            section = row.XmlOpenName;
            zefxDiagnosticsPrint("<%s>\n", section);
        }
        break;
    // The literal width given here decides which reader print_bit_fields ends up using, so it must
    // stay in step with the row type of the case.
    case kTypeByte: CNA_PrintByteData(&row, buffer, 1); break;
    case kTypeTwoBytes: CNA_PrintByteData(&row, buffer, 2); break;
    default: zefxDiagnosticsPrint(xml ? "<Incorrect Data Type>" : "Incorrect Data Type\n"); break;
    }
}

// ---- Messages and texts ----------------------------------------------------------------

// A refusal or failure of the DCBX display: in XML mode the report's
// status, else a console line.
void report_message(const std::string& text, int xml_header, int xml_footer) {
    // The callers use this before they have written anything else of the report, so the header and
    // footer flags are handed on for the status message to carry the frame.
    if (xml_mode())
        XML_EmitStatusMessage(kXmlFailure, text.c_str(), 0, xml_header, xml_footer);
    else
        zefxPrint("%s\n", text.c_str());
}

// Prints the first eight bytes of the port's WWN, as two hex digits each, so that the user can
// tell which virtual port was refused.
std::string virtual_port_message(const SDMDevice& device) {
    const std::uint8_t* w = device.DevicePortProperty.WWN;
    return format_message(
        "Option is not available with virtual port HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!", w[0], w[1], w[2],
        w[3], w[4], w[5], w[6], w[7]);
}

void print_rule(int count) {
    // The count is a precision, so it cuts the line of dashes short but cannot make it longer than
    // the literal.
    zefxPrint("%.*s\n", count, "------------------------------------------------------");
}

// The converged-port index of the port: its place on the adapter when the
// adapter list knows it, else 0.
std::uint16_t cna_port_index(const SDMDevice& device) {
    // The port index is used only when the list knows this WWN; otherwise the first converged port
    // is assumed.
    if (FindAdapterInAdapterListByWWN(device.DevicePortProperty.WWN) == nullptr) return 0;
    // GetPortIndex is treated as counting from 1 and the library index as counting from 0: port 2
    // becomes 1. A result of 0 or less from the subtraction ends up as 0, so no negative value is
    // cast to unsigned.
    const int index = GetPortIndex(&device) - 1;
    return index > 0 ? static_cast<std::uint16_t>(index) : 0;
}

// ---- General information ------------------------------------------------------------------

constexpr std::uint16_t kRegionNicMpi = 0x40;
constexpr std::uint16_t kRegionEdcPhy = 0x45;
constexpr std::uint16_t kRegionNicBoot = 0x2e;
// Sets both the size of the read buffer and the entry count written into it. The two must stay
// equal, or the library could be told of more room than there is.
constexpr std::uint32_t kRegionEntries = 10;

using morix::monitoring::FcoeGeneralInfo;

// Chips for which general_info reads and shows FCoE data. Type 17 passes here, but
// PrintFCoEGenInfo has no version line for it, so its display starts with the port values.
bool converged_chip(CoreYdqType chip) { return chip == 15 || chip == 17 || chip == 21 || chip == 26; }

// A failed read is logged and otherwise ignored: `info` stays as the caller set it up, and the
// display's result depends on the region versions alone.
void read_port_identity(const SDMDevice& device, FcoeGeneralInfo& info) {
    // Zeroed first, so bytes the library does not fill are taken as zero.
    std::array<std::uint8_t, sizeof(CNAPORTPROPERTY)> record{};
    SD_UINT32 size = record.size();
    const SDStatusCode status = SDGetCnaPortData(device.DeviceHandle, 0, SD_CNA_PORT_ID, record.data(), &size);
    TUVOLogMessage(kDebug, "DisplayCNAGeneralInfo: SDGetCnaPortData() returned 0x%x (%s)", status,
                   SDGetErrorString(status));
    if (status == SD_ERR_NONE) morix::monitoring::take_port_identity(record, info);
}

// The running version of an entry: its first VersionLength bytes, at most
// three.
std::array<std::uint16_t, 3> entry_version(const REGIONVERSION& entry) {
    // Starts at zero, so a short version is padded: a VersionLength of 2 with bytes 1 and 4 gives
    // 1, 4, 0. Version bytes beyond the third are dropped.
    std::array<std::uint16_t, 3> version{};
    const std::size_t shown = std::min<std::size_t>(entry.VersionLength, version.size());
    for (std::size_t i = 0; i < shown; ++i) version[i] = entry.Version[i];
    return version;
}

// The region version read: its status. A list the buffer cannot hold
// leaves the entries empty.
SDStatusCode read_region_versions(const SDMDevice& device, FcoeGeneralInfo& info) {
    // The list is a fixed header followed by an array of entries. Taking the offset of the array
    // covers any padding the compiler puts before it.
    constexpr std::size_t kHeader = offsetof(ADAPTERREGIONVERSION, RegionVersion);
    std::array<std::uint8_t, kHeader + kRegionEntries * sizeof(REGIONVERSION)> buffer{};
    // The entry count goes into the first four bytes before the call and tells the library how
    // many entries the buffer has room for.
    brenik::le::store32(buffer.data(), kRegionEntries);
    SD_UINT32 size = buffer.size();
    const SDStatusCode status = SDGetCnaPortData(device.DeviceHandle, 0, SD_CNA_REGION_VERSIONS, buffer.data(), &size);
    // A buffer that is too small does not end the read here: the entries are still looked at, but
    // the status goes back to general_info, which reports it as a failure after printing the
    // element.
    if (status != SD_ERR_NONE && status != SD_ERR_BUFFER_TOO_SMALL) {
        TUVOLogMessage(kDebug, "DisplayCNAGeneralInfo: SDGetCnaPortData() returned 0x%x (%s).", status,
                       SDGetErrorString(status));
        return status;
    }
    // All ten entry places are passed on, whatever number the library filled. A place left zero
    // has Location 0 and so changes no version; it merely leaves debug lines.
    morix::monitoring::take_running_versions(std::span(buffer).subspan(kHeader), kRegionEntries, info);
    return status;
}

// `version` must point to three values. Two digits are the minimum width, so 1, 4, 2 prints as
// 01.04.02.
void print_version(const char* label, const std::uint16_t* version) {
    zefxPrint("%s: %02d.%02d.%02d\n", label, version[0], version[1], version[2]);
}

// Runs the whole display for a device known to be non-null: header, chip check, the two library
// reads, the element, footer, then the status. `result` and `failure` are collected on the way and
// reported at the end, so the XML footer comes out on failure as well.
int general_info(SDMDevice& device, int xml_header, int xml_footer) {
    const bool xml = xml_mode();
    const CoreYdqType chip = CoreGetYDQType(&device);
    TUVOLogMessage(kDebug, "DisplayCNAGeneralInfo: ydqType =%d", static_cast<int>(chip));
    // Fetched before the chip check, because both failure messages name the model.
    const std::string model = morix::view_model_text(device);
    if (!xml) {
        // The console header is printed whatever the flags say; they govern the XML output alone.
        PrintHBAHeader(&device);
    } else if (xml_header != 0) {
        XML_EmitMainHeader();
        XML_EmitHBAHeader(&device);
    }
    int result = 0;
    std::string failure;
    if (!converged_chip(chip)) {
        result = MORIX_TOOL_ADAPTER_NOT_FOUND;
        failure = format_message("Adapter %u (%s) is not a Converged Network Adapter type!", device.DeviceNumber,
                                 model.c_str());
    } else {
        // The element is printed even when the version read failed, with whatever the reads left
        // in `info`, and the error follows it.
        FcoeGeneralInfo info;
        read_port_identity(device, info);
        const SDStatusCode status = read_region_versions(device, info);
        // The library's own status becomes the command's result, so callers see the same code as
        // in the message.
        result = static_cast<int>(status);
        if (status != SD_ERR_NONE)
            failure = format_message("Error getting FCoE information for CNA %u (%s) (0x%x) (%s)!", device.DeviceNumber,
                                     model.c_str(), status, SDGetErrorString(status));
        // The element alone: the report's frame is this display's own.
        if (xml)
            XML_EmitPrintFCoEGenInfo(&device, info.vlan, info.fabric, info.mac.data(), info.mpi.data(), info.edc.data(),
                                     0, 0);
        else
            PrintFCoEGenInfo(&device, info.vlan, info.fabric, info.mac.data(), info.mpi.data(), info.edc.data());
    }
    if (xml && xml_footer != 0) XML_EmitHBAFooter(&device);
    // In XML mode the status is written only if this call also wrote the header. A caller that
    // builds the frame itself learns of a failure from the return value.
    if (result != 0) {
        if (!xml)
            zefxPrint("%s\n", failure.c_str());
        else if (xml_header != 0)
            XML_EmitStatusMessage(kXmlFailure, failure.c_str(), 0, 0, xml_footer);
    } else if (xml && xml_header != 0) {
        XML_EmitStatusMessage(0, nullptr, 0, 0, xml_footer);
    }
    return result;
}

}  // namespace

namespace morix::monitoring {

void take_port_identity(std::span<const std::uint8_t> record, FcoeGeneralInfo& info) {
    // The record is copied into a zeroed structure. This avoids reading it through a cast pointer
    // that may be misaligned, and a record shorter than the structure leaves its remaining fields
    // zero.
    CNAPORTPROPERTY property{};
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!record.empty()) std::memcpy(&property, record.data(), std::min(record.size(), sizeof property));
    // These assignments run for an empty record too, so `info` is then overwritten with zeros.
    // That is why read_port_identity calls this only after a successful read.
    info.vlan = property.VLanId;
    info.fabric = property.FabricParam;
    // The bytes keep the order of the record. PrintFCoEGenInfo reverses them when it prints the
    // address.
    std::copy(std::begin(property.VNPortMACAddress), std::end(property.VNPortMACAddress), info.mac.begin());
}

void take_running_versions(std::span<const std::uint8_t> entries_bytes, std::uint32_t entries, FcoeGeneralInfo& info) {
    // Whole entries only: with 10 entries asked for and room for two and a half, two are read and
    // the partial one is ignored.
    const std::size_t held = std::min<std::size_t>(entries, entries_bytes.size() / sizeof(REGIONVERSION));
    for (std::size_t i = 0; i < held; ++i) {
        REGIONVERSION entry{};
        // The entries come from a plain byte buffer with no promise of alignment, so each is
        // copied out before its fields are read.
        std::memcpy(&entry, entries_bytes.data() + i * sizeof entry, sizeof entry);
        TUVOLogMessage(kDebug, "DisplayCNAGeneralInfo: Region=%X SubRegion=%X\n", entry.Region, entry.SubRegion);
        // An entry with Location 0 does not count as the running one and leaves the version as it
        // was. If a region has several running entries, the last one in the list wins.
        const bool running = entry.Location != 0;
        if (entry.Region == kRegionNicMpi) {
            if (running) info.mpi = entry_version(entry);
        } else if (entry.Region == kRegionEdcPhy) {
            if (running) info.edc = entry_version(entry);
        } else if (entry.Region != kRegionNicBoot) {
            TUVOLogMessage(kDebug, "DisplayCNAGeneralInfo: Unknown region 0x%x", entry.Region);
        }
    }
}

}  // namespace morix::monitoring

extern "C" {

uint32_t CNA_GetByteFieldData(const StatFieldTable* row, const uint8_t* buffer, uint16_t /*width*/,
                              uint32_t index) {
    // A marker row has no place in the buffer, and its offset read as unsigned would point far
    // past the end, so it yields 0.
    if (row == nullptr || buffer == nullptr || is_marker(*row)) return 0;
    // The buffer's length is not known here. Callers must make sure the offset lies inside it, as
    // PrintDcbxParams does before it prints a row.
    return bit_field(*row, buffer[row->Offset], 8, index);
}

uint32_t CNA_GetTwoByteFieldData(const StatFieldTable* row, const uint8_t* buffer, uint16_t /*width*/,
                                 uint32_t index) {
    if (row == nullptr || buffer == nullptr || is_marker(*row)) return 0;
    // Reads the byte at the offset and the one after it, low byte first, so the buffer must hold
    // both.
    return bit_field(*row, brenik::le::load16(buffer + row->Offset), 16, index);
}

// Prints one data row with its label or tags, for both plain numbers and bit sets. `width` is the
// number of bytes to read at the row's offset, and the caller has to have checked that the buffer
// holds them.
void CNA_PrintByteData(const StatFieldTable* row, const uint8_t* buffer, uint16_t width) {
    if (row == nullptr || buffer == nullptr || is_marker(*row)) return;
    const bool xml = xml_mode();
    const bool bits = row->BitField != 0;
    if (xml) {
        // A bit set puts its opening tag on a line of its own, with the fields below it. A plain
        // number follows its tag on the same line.
        if (row->XmlOpenName != nullptr) zefxDiagnosticsPrint(bits ? "%s\n" : "\t%s", row->XmlOpenName);
    } else if (row->Label != nullptr) {
        // The label is a heading for a bit set and a prefix for a number. Rows without one
        // continue under the heading printed before.
        zefxDiagnosticsPrint(bits ? "%s\n" : "%s: ", row->Label);
    }
    if (bits) {
        print_bit_fields(*row, buffer, width);
    } else {
        std::uint32_t value = 0;
        // Low byte first, like the two-byte reader: the bytes 06 89 give 0x8906, printed as 35078.
        // The limit of four bytes keeps the shift below 32.
        for (std::uint16_t i = 0; i < width && i < sizeof value; ++i)
            value |= static_cast<std::uint32_t>(buffer[row->Offset + i]) << (8 * i);
        zefxDiagnosticsPrint("%u", value);
    }
    if (xml && row->XmlCloseName != nullptr) zefxDiagnosticsPrint("%s", row->XmlCloseName);
    zefxDiagnosticsPrint("\n");
}

// Walks the table until its end row or until the data run out, whichever comes first. `size` is
// the number of valid bytes in `buffer` and is what keeps the row printers inside it.
void PrintDcbxParams(const uint8_t* buffer, uint32_t size, const StatFieldTable* table) {
    if (buffer == nullptr || table == nullptr) return;
    const char* section = nullptr;
    // The offset is compared as unsigned, so other marker rows are printed as long as their
    // offsets lie below STAT_FIELD_END.
    for (const StatFieldTable* row = table; row->Offset < STAT_FIELD_END; ++row) {
        // The signed view separates markers from data: markers skip the size check, as they read
        // nothing. With a size of 3, the row at offset 0 needs 2 bytes and prints, while the
        // two-byte row at offset 2 needs 4 and ends the walk.
        const auto offset = static_cast<std::int16_t>(row->Offset);
        // A row reads at least the byte at its offset.
        if (offset >= 0 && static_cast<std::uint32_t>(offset) + std::max<std::uint32_t>(field_bytes(*row), 1) > size)
            break;
        print_dcbx_row(*row, buffer, section);
    }
    // A section opened by a title is closed here whether the walk reached the end row or stopped
    // early.
    if (xml_mode() && section != nullptr) zefxDiagnosticsPrint("</%s>\n", section);
}

void PrintRawHexData(const uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return;
    // Eight bytes to a line, the last one possibly shorter: 20 bytes give lines of 8, 8 and 4. A
    // size of 0 prints nothing.
    for (std::uint32_t at = 0; at < size; at += kHexBytesPerLine) {
        if (xml_mode()) zefxDiagnosticsPrint("\t");
        const std::uint32_t end = std::min<std::uint32_t>(size, at + kHexBytesPerLine);
        for (std::uint32_t i = at; i < end; ++i) zefxDiagnosticsPrint("%02x ", buffer[i]);
        zefxDiagnosticsPrint("\n");
    }
}

// Shows a buffer that has already been read. `raw` must be exactly 1 for the hex form; other
// values select the table decoder. `size` is trusted as the length of `buffer`, and a null device
// or buffer prints nothing.
void PrintCnaDcbxParametersInfo(SDMDevice* device, const uint8_t* buffer, uint32_t size, int raw, int xmlHeader,
                                int xmlFooter) {
    if (device == nullptr || buffer == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (xml_mode()) {
            // The header and the footer have separate flags, so a caller can open the frame with
            // one call and close it with another.
            if (xmlHeader != 0) {
                XML_EmitMainHeader();
                XML_EmitHBAHeaderFooter(device, 1, 0);
            }
            if (raw == 1) {
                zefxDiagnosticsPrint("\t<DateTime>\n");
                // No line feed in the format, because the time text brings its own.
                zefxDiagnosticsPrint("\t%s", ctime_text().c_str());
                zefxDiagnosticsPrint("\t</DateTime>\n");
                zefxDiagnosticsPrint("\t<DCBXParametersRawData>\n");
                PrintRawHexData(buffer, size);
                zefxDiagnosticsPrint("\t</DCBXParametersRawData>\n");
            } else {
                PrintDcbxParams(buffer, size, DCBXParametersTable);
            }
            if (xmlFooter != 0) {
                XML_EmitHBAFooter(device);
                // The success status closes the report, so it goes with the footer and is left out
                // when the caller still has more to add.
                XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
            }
            return;
        }
        const std::string model = morix::view_model_text(*device);
        print_rule(54);
        if (raw == 1) {
            zefxPrint("DCBX Parameters Raw Data for CNA %u - %s\n", device->DeviceNumber, model.c_str());
            print_rule(54);
            zefxDiagnosticsPrint("\n%s", ctime_text().c_str());
            // The raw form writes the heading itself, because the title rows that hold the same
            // text are printed only by the table decoder.
            zefxDiagnosticsPrint("\nDCBX TLV (Type-Length-Value) Data\n");
            zefxDiagnosticsPrint("=================================\n");
            PrintRawHexData(buffer, size);
        } else {
            zefxPrint("DCBX Parameters Details for CNA %u - %s\n", device->DeviceNumber, model.c_str());
            print_rule(54);
            PrintDcbxParams(buffer, size, DCBXParametersTable);
        }
    });
}

int GetCnaDcbxParametersInfo(SDMDevice* device, int raw, int xmlHeader, int xmlFooter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            // Refusals run from the broadest to the narrowest: no device, a virtual port, then an
            // adapter without FCoE. The later tests use the device, so the null check has to come
            // first.
            report_message(morix::kAdapterNotFoundText, xmlHeader, xmlFooter);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            report_message(virtual_port_message(*device), xmlHeader, xmlFooter);
            return MORIX_TOOL_VIRTUAL_PORT;
        }
        const std::string model = morix::view_model_text(*device);
        if (isFCoECNA(device) == 0) {
            report_message(format_message("Selected adapter is not a Converged Network adapter (Instance %d - %s)!",
                                          static_cast<int>(device->DeviceNumber), model.c_str()),
                           xmlHeader, xmlFooter);
            // The result is 0 here as it is after a display; the message is what tells the user
            // that nothing was read.
            return 0;
        }
        // Zeroed, so bytes the library leaves unfilled are shown as 0.
        std::array<std::uint8_t, DCBX_READ_SIZE> buffer{};
        SD_UINT32 size = buffer.size();
        // The DCBX parameters are read for the port's own index, whereas the general information
        // above is read with index 0.
        const SDStatusCode status =
            SDGetCnaPortData(device->DeviceHandle, cna_port_index(*device), SD_CNA_DCBX_PARAMS, buffer.data(), &size);
        TUVOLogMessage(kDebug, "GetCnaDcbxParametersInfo: SDGetCnaPortData() returns 0x%x (%s)", status,
                       SDGetErrorString(status));
        if (status != SD_ERR_NONE) {
            report_message(format_message("Error getting DCBX parameters for CNA %u (%s)!", device->DeviceNumber,
                                          model.c_str()),
                           xmlHeader, xmlFooter);
            return MORIX_DCBX_READ_FAILED;
        }
        TUVOLogMessage(kDebug, "GetCnaDcbxParametersInfo: Successfully get DCBX Parameters, BufferSize=%d!",
                       static_cast<int>(size));
        // The length shown is the constant and not the size the library returned, which is just
        // logged. DCBX_SHOWN_SIZE must therefore not exceed DCBX_READ_SIZE, the length of the
        // array.
        PrintCnaDcbxParametersInfo(device, buffer.data(), DCBX_SHOWN_SIZE, raw, xmlHeader, xmlFooter);
        return 0;
    });
}

int DisplayCNAGeneralInfo(SDMDevice* device, int xmlHeader, int xmlFooter) {
    TUVOLogMessage(kDebug, "DisplayCNAGeneralInfo: Enter...");
    // Checked here because general_info takes a reference. As with the other general information
    // messages, XML output gets the text only when the header was asked for, while the status is
    // returned either way.
    if (device == nullptr) {
        if (!xml_mode())
            zefxPrint("%s\n", morix::kAdapterNotFoundText);
        else if (xmlHeader != 0)
            XML_EmitStatusMessage(kXmlFailure, morix::kAdapterNotFoundText, 0, xmlHeader, xmlFooter);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return general_info(*device, xmlHeader, xmlFooter); });
}

// Console form of the general information. `mac` points to six bytes in the record's order and
// each version to three values; null is accepted for each of them.
void PrintFCoEGenInfo(SDMDevice* device, uint32_t vlanId, uint32_t fabricParam, const uint8_t* mac,
                      const uint16_t* mpiVersion, const uint16_t* edcVersion) {
    if (device == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // Replaces a missing version, which is then shown as 00.00.00.
        constexpr std::uint16_t kNone[3] = {};
        const std::uint16_t* mpi = mpiVersion != nullptr ? mpiVersion : kNone;
        const std::uint16_t* edc = edcVersion != nullptr ? edcVersion : kNone;
        print_rule(54);
        zefxPrint("General Info\n");
        print_rule(54);
        // The port is queried only when the device has no status flags set. Otherwise it counts as
        // unknown, and the port values below come out as N/A.
        const std::uint32_t status =
            device->DeviceStatusFlags == 0 ? GetHBADevicePortStatus(device) : kPortStatusUnknown;
        TUVOLogMessage(kDebug, "PrintFCoEGenInfo: Port Status=%x", status);
        const CoreYdqType chip = CoreGetYDQType(device);
        // Chip 15 shows the MPI version and, where an EDC update is supported, the EDC version. A
        // virtual port on that chip prints neither, since the second branch does not match 15.
        if (isVirtualPortHBA(device) == 0 && chip == 15) {
            print_version("MPI FW Version                 ", mpi);
            if (isEDCUpdateSupported(device) != 0) print_version("EDC FW Version                 ", edc);
        } else if (chip == 21 || chip == 26) {
            // On these chips the same MPI value is shown under the name of the CNA firmware.
            print_version("CNA FW Version                 ", mpi);
        }
        // The address is printed from byte 5 down to byte 0: the stored bytes 01 02 03 04 05 06
        // appear as 06:05:04:03:02:01.
        if (status == kPortOnline && mac != nullptr) {
            zefxPrint("VN Port MAC Address            : %02x:%02x:%02x:%02x:%02x:%02x\n", mac[5], mac[4], mac[3],
                      mac[2], mac[1], mac[0]);
            zefxPrint("VLAN ID                        : %d\n", static_cast<int>(vlanId));
            zefxPrint("Max Frame Size                 : %u (Baby Jumbo)\n", kMaxFrameSize);
            zefxPrint("Addressing Mode                : %s\n", fabricParam == kFpma ? "FPMA" : "SPMA");
        } else {
            zefxPrint("VN Port MAC Address            : N/A\n");
            zefxPrint("VLAN ID                        : N/A\n");
            // The frame size is a constant of this display and not read from the port, so it is
            // shown for an offline port as well.
            zefxPrint("Max Frame Size                 : %u (Baby Jumbo)\n", kMaxFrameSize);
            zefxPrint("Addressing Mode                : N/A\n");
        }
        print_rule(54);
    });
}

// Copies bytes 36 to 43 of the flash image over the same place in the new one. Both must be at
// least 44 bytes long and must not overlap. It does not touch the section's checksum, so the
// caller has to compute that afterwards.
void PreserveDCBXMACData(uint8_t* newImage, const uint8_t* flashImage) {
    constexpr std::size_t kMacWords = 36;
    constexpr std::size_t kMacBytes = 8;
    if (newImage == nullptr || flashImage == nullptr) return;
    std::memcpy(newImage + kMacWords, flashImage + kMacWords, kMacBytes);
}

}  // extern "C"

// ---- DCBX regions from template files ------------------------------------------------

namespace {

namespace factory = morix::flash::factory;
using morix::tables::eport_status_text;
using morix::tables::EportNames;
using morix::tables::EportStatusText;

// Adapter type for which the port and list commands do any work.
constexpr std::uint32_t kEligibleAdapterType = 2;
// Byte offset of the checksum word inside the section, passed to ComputeChecksum32 once the MAC
// bytes have been put back.
constexpr std::uint32_t kSectionChecksumAt = 4;  // the E-port section's 32-bit checksum
// The region writer's option: the adapter is not reset after the write.
constexpr std::uint16_t kKeepRunning = 1;
// The message of a status the E-port status table lacks.
constexpr char kUpdateFailedText[] = "Unable to update EPort config data of HBA %u (%s)";
// Shown by update_k4x_port when the work image cannot be allocated.
constexpr char kNoMemoryText[] = "Unable to allocate memory!";

// Where a DCBX region's image lies in the work image.
struct DcbxRegionSlot {
    std::uint32_t region;
    // Byte offset of the section within the work image, not an index.
    std::uint32_t slot;
};

// Port 1 comes first in the work image and port 2 directly after it, so the image needs room for
// two sections. The order here is also the order in which update_port_regions writes them.
constexpr DcbxRegionSlot kDcbxRegions[] = {{EPORT_REGION_PORT1, 0}, {EPORT_REGION_PORT2, EPORT_SECTION_SIZE}};

const DcbxRegionSlot* dcbx_region_slot(std::uint32_t region) {
    for (const DcbxRegionSlot& r : kDcbxRegions)
        if (r.region == region) return &r;
    // A null result marks a region that is no DCBX region, and build_region_image refuses it.
    return nullptr;
}

// Chips the template file commands can handle. The set differs from converged_chip; 17 is the one
// type in both.
bool k4x_chip(CoreYdqType chip) { return chip == 16 || chip == 17 || chip == 18; }

// All three conditions must hold. update_all_k4x_ports applies this before it looks at a port any
// further, and update_k4x_port applies it again for callers that come in directly.
bool eligible_port(SDMDevice& device, std::uint32_t adapter_type) {
    return isVirtualPortHBA(&device) == 0 && k4x_chip(CoreGetYDQType(&device)) && adapter_type == kEligibleAdapterType;
}

// A refusal of the region entry: the report's failed status in XML mode,
// else a console line.
void report_refusal(const std::string& text) { morix::xml::status_or_line(kXmlFailure, text); }

// The region's new image: read from flash, built from the file in its
// slot of the work image, its MAC words kept from flash. `bytes` holds it
// when the status is 0.
std::uint32_t build_region_image(SDMDevice& device, const char* file, std::uint8_t* work, std::uint32_t region,
                                 std::uint32_t size, std::vector<std::uint8_t>& bytes) {
    constexpr const char* fn = "UpdateK4XAdapterDCBXConfigFromFile";
    TUVOLogMessage(kDebug, "%s: uRegion = 0x%x size = 0x%x (%d)", fn, region, size, static_cast<int>(size));
    const DcbxRegionSlot* place = dcbx_region_slot(region);
    // A region is one slot: a smaller one cannot take its slot back, a
    // larger one would lose what lies past it.
    if (place == nullptr || size != EPORT_SECTION_SIZE || work == nullptr) {
        TUVOLogMessage(kDebug, "%s: region 0x%x of %u bytes refused", fn, region, size);
        return EPORT_UPDATE_FAILED;
    }
    // `bytes` first serves as the buffer for the flash contents and takes the new image at the
    // end. After a failure it still holds zeros or flash data, so it must not be written back.
    bytes.assign(size, 0);
    if (const SDStatusCode st = SDGetOptionRomEx(device.DeviceHandle, 0, bytes.data(), size, region); st != 0) {
        TUVOLogMessage(kDebug, "%s: SDGetOptionRomEx() returned 0x%x (%s)", fn, st, SDGetErrorString(st));
        return st;
    }
    std::uint8_t* slot = work + place->slot;
    // The slot starts out as a copy of flash, so what the builder leaves alone keeps its present
    // value.
    std::memcpy(slot, bytes.data(), size);
    // The builder is given the whole work image and the region number, not the slot, while the two
    // steps after it work on the slot itself.
    const std::uint32_t st = UpdateK4XEPortParametersBuffer(&device, file, work, size, region);
    // Runs before the status is looked at, so the slot holds the flash MAC bytes after a failed
    // build too. `bytes` must still be the untouched flash copy at this point.
    PreserveDCBXMACData(slot, bytes.data());
    if (st != 0) {
        TUVOLogMessage(kDebug, "%s: UpdateK4XEPortParametersBuffer() returned %u", fn, st);
        return st;
    }
    // The builder summed the section with the file's MAC words; with the ones
    // kept from flash the section needs its checksum again, or the region
    // written would not sum to zero.
    ComputeChecksum32(slot, size, kSectionChecksumAt, 1);
    // The finished section replaces the flash copy only now, after the MAC bytes and the checksum
    // are in place.
    std::memcpy(bytes.data(), slot, size);
    return 0;
}

std::uint32_t write_region_image(SDMDevice& device, std::vector<std::uint8_t>& bytes, std::uint32_t region) {
    TUVOLogMessage(kDebug,
                   "UpdateK4XAdapterDCBXConfigFromFile: Updating DCBX config region 0x%x of HBA instance %d - %s...",
                   region, static_cast<int>(device.DeviceNumber), morix::view_model_text(device).c_str());
    const SDStatusCode st =
        AppUpdateOptionRomEx2(&device, bytes.data(), region, static_cast<std::uint32_t>(bytes.size()), kKeepRunning);
    // An image that is written but not yet active becomes the tool's reboot status.
    // update_port_regions counts that as success, while the single-region entries return it to
    // their caller.
    return st == SD_ERR_NOT_ACTIVATED ? MORIX_TOOL_REBOOT_REQUIRED : st;
}

// The region entry's checks of the port and of the region: 0 with the
// region's size, else the refusal's status (its message shown).
std::uint32_t check_region_port(SDMDevice* device, std::uint32_t region, std::uint32_t& size) {
    // The tests run in this order because the later ones use the device. These three refusals show
    // their own message, so the caller must not report them through the same path again.
    if (device == nullptr) {
        report_refusal(morix::kAdapterNotFoundText);
        return EPORT_NOT_SUPPORTED;
    }
    if (isVirtualPortHBA(device) != 0) {
        report_refusal(virtual_port_message(*device));
        return EPORT_VIRTUAL_PORT;
    }
    if (!k4x_chip(CoreGetYDQType(device))) {
        report_refusal(
            morix::adapter_message("Operation not supported or disabled with current HBA %u (%s)!", *device));
        return EPORT_NOT_SUPPORTED;
    }
    // Cleared before the query, so the log line and the caller see 0 if the query sets nothing.
    size = 0;
    const std::uint32_t st = GetOptionROMRegionSize(device, region, &size);
    TUVOLogMessage(kDebug, "UpdateK4XDCBXParametersFromDatFile: GetOptionROMRegionData return %d uRegionRetSize=%d",
                   static_cast<int>(st), static_cast<int>(size));
    // The query's own status is just logged; the caller gets the general update failure in its
    // place.
    return st == 0 ? 0 : EPORT_UPDATE_FAILED;
}

// What the region entry does with a region: refused (its status), nothing
// to write (no file: status 0), or built from the file.
struct RegionPlan {
    // Three outcomes are possible: a non-zero status is a refusal, status 0 without `build` means
    // nothing to write, and status 0 with `build` means that `size` is set and an image is to be
    // made.
    std::uint32_t status = 0;
    std::uint32_t size = 0;
    bool build = false;
};

RegionPlan plan_region(SDMDevice* device, const char* file, std::uint32_t region) {
    RegionPlan plan;
    // The port is checked before the file, so an unsupported port is refused even when no file was
    // given.
    plan.status = check_region_port(device, region, plan.size);
    if (plan.status != 0) return plan;
    TUVOLogMessage(kDebug, "UpdateK4XDCBXParametersFromDatFile: About to update Eport region...");
    if (file == nullptr) return plan;
    std::uint32_t file_size = 0;
    const int st = getFileSize(file, &file_size);
    TUVOLogMessage(kDebug, "UpdateK4XDCBXParametersFromDatFile: getFileSize returns %d with status %d",
                   static_cast<int>(file_size), st);
    // Only 1 and 13 stop the update. check_factory_file reports the same two as a file that cannot
    // be opened and a corrupted one. Other statuses go on to the build step.
    if (st == 1 || st == 13) {
        plan.status = static_cast<std::uint32_t>(st);
        return plan;
    }
    plan.build = true;
    return plan;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The per-port command's messages come from the E-port status table, each
// with the arguments it names.
std::string dcbx_status_text(const EportStatusText& entry, const SDMDevice& device, const char* file) {
    // The table text is a printf format, and `names` says which arguments it expects. An entry
    // whose `names` does not fit its conversions would make the formatting read wrong arguments,
    // and the compiler check is off here.
    switch (entry.names) {
    case EportNames::file: return format_message(entry.text, file != nullptr ? file : "");
    case EportNames::hba: return morix::adapter_message(entry.text, device);
    case EportNames::hba_number: return format_message(entry.text, device.DeviceNumber);
    case EportNames::nothing: break;
    }
    return entry.text;
}
#pragma GCC diagnostic pop

// Reports the last region status and returns the command's final status.
std::uint32_t report_port_outcome(const SDMDevice& device, const char* file, std::uint32_t status) {
    std::string message;
    // A status missing from the table is reported and returned as the general failure; a known one
    // is returned unchanged.
    std::uint32_t final_status = EPORT_UPDATE_FAILED;
    if (const EportStatusText* entry = eport_status_text(status); entry != nullptr) {
        message = dcbx_status_text(*entry, device, file);
        final_status = status;
    }
    // Replaces the table's text when the status is the general failure itself, so both ways of
    // getting here show the same message with the adapter named.
    if (final_status == EPORT_UPDATE_FAILED) message = morix::adapter_message(kUpdateFailedText, device);
    if (final_status == 0) {
        // The XML success status carries no text, so the table's message for success reaches the
        // console alone.
        if (xml_mode())
            XML_EmitStatusMessage(0, nullptr, 1, 1, 1);
        else
            zefxPrint("%s\n", message.c_str());
    } else {
        report_refusal(message);
    }
    return final_status;
}

// Both regions of a port: each checked, read and built before either is
// written, so that a refusal of the second leaves the first as it was;
// then written in order, the first failure staying the result. A write that
// needs a reboot has written its region.
std::uint32_t update_port_regions(SDMDevice& device, const char* file, std::uint8_t* work) {
    constexpr const char* walk = "FABWERKUpdateWennaEportParamsFromFileToHBAPort";
    // One region between the two passes. `bytes` stays empty when `build` is false, and the second
    // pass skips such a region.
    struct Prepared {
        std::uint32_t region;
        std::vector<std::uint8_t> bytes;
        bool build;
    };
    std::vector<Prepared> prepared;
    for (const DcbxRegionSlot& r : kDcbxRegions) {
        TUVOLogMessage(kDebug, "%s: Updating Eport parameters of region 0x%x..", walk, r.region);
        TUVOLogMessage(kDebug, "UpdateK4XDCBXParametersFromDatFile: Enter...");
        // First pass: nothing is written to the adapter yet. Both regions share the work image,
        // each in its own slot, so building the second does not disturb the first.
        const RegionPlan plan = plan_region(&device, file, r.region);
        std::uint32_t st = plan.status;
        Prepared region{r.region, {}, plan.build};
        if (st == 0 && plan.build) st = build_region_image(device, file, work, r.region, plan.size, region.bytes);
        TUVOLogMessage(kDebug, "%s: returns %d", walk, static_cast<int>(st));
        // Leaving here discards the regions prepared so far, and the adapter has not been written
        // to.
        if (st != 0) return st;
        prepared.push_back(std::move(region));
    }
    std::uint32_t status = 0;
    for (Prepared& region : prepared) {
        if (!region.build) continue;
        std::uint32_t st = write_region_image(device, region.bytes, region.region);
        TUVOLogMessage(kDebug, "UpdateK4XAdapterDCBXConfigFromFile: returns %x", st);
        // Turned into success so that a pending reboot is not kept as a failure.
        if (st == MORIX_TOOL_REBOOT_REQUIRED) st = 0;
        // The second region is written even if the first one failed. If the writes return 5 and
        // then 7, the result is 5; if they return 0 and then 7, it is 7.
        if (status == 0) status = st;
    }
    return status;
}

// Updates both DCBX regions of one port and reports the outcome. The steps are the eligibility
// check, the work image, the region update and the message, and the status returned is the one
// report_port_outcome settled on.
std::uint32_t update_k4x_port(SDMDevice* device, const char* file, std::uint32_t adapter_type) {
    constexpr const char* fn = "FABWERKUpdateDCBXParametersFromFileToK4XHBAPort";
    TUVOLogMessage(kDebug, "%s: Enter...", fn);
    if (device == nullptr) {
        zefxPrint("%s\n", morix::kAdapterNotFoundText);
        return MORIX_DCBX_PORT_NOT_ELIGIBLE;
    }
    // An ineligible port gets a debug line and no message to the user, but the status is still
    // non-zero, so a caller that counts failures must filter such ports first.
    if (!eligible_port(*device, adapter_type)) {
        TUVOLogMessage(kDebug, "%s: HBA %u left alone (adapter type %u)", fn, device->DeviceNumber, adapter_type);
        return MORIX_DCBX_PORT_NOT_ELIGIBLE;
    }
    std::vector<std::uint8_t> work;
    // Caught here and not further out, so that the user gets a message and the caller the
    // out-of-memory status.
    try {
        // Must cover both region slots, as the offset of the second one is added to this buffer's
        // start.
        work.assign(EPORT_IMAGE_SIZE, 0);
    } catch (const std::bad_alloc&) {
        TUVOLogMessage(kDebug, "%s: Unable to allocate memory for Eport parameters buffer!", fn);
        report_refusal(kNoMemoryText);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    // Progress text would break up the XML report, so it is printed on the console only.
    if (!xml_mode())
        zefxPrint("Updating Eport Parameters of HBA %u - %s...\n", device->DeviceNumber,
                  morix::view_model_text(*device).c_str());
    const std::uint32_t status = update_port_regions(*device, file, work.data());
    const std::uint32_t final_status = report_port_outcome(*device, file, status);
    TUVOLogMessage(kDebug, "FABWERKUpdateWennaEportParamsFromFileToHBAPort: returns %d..",
                   static_cast<int>(final_status));
    return final_status;
}

// The factory commands' file check: 0, or 1 or 13 with its message.
std::uint32_t check_factory_file(const char* fn, const char* file) {
    std::uint32_t size = 0;
    const int st = getFileSize(file, &size);
    TUVOLogMessage(kDebug, "%s: getFileSize returns %d with status %d", fn, static_cast<int>(size), st);
    // Other statuses than 1 and 13 are accepted and merely logged, the same rule plan_region
    // follows.
    if (st == 1) {
        factory::cannot_open(file);
        return 1;
    }
    if (st == 13) {
        factory::corrupted(file);
        return 13;
    }
    return 0;
}

std::uint32_t update_all_k4x_ports(const char* file, std::uint32_t adapter_type, std::uint16_t subsystem_id) {
    constexpr const char* fn = "FABWERKUpdateDCBXParametersFromFileToAllK4XHBAs";
    TUVOLogMessage(kDebug, "%s: Enter...", fn);
    // An empty list gives the not-eligible status here, while the entry for all HBAs gives the
    // adapter-not-found status for the same case.
    if (factory::empty_device_list()) return MORIX_DCBX_PORT_NOT_ELIGIBLE;
    // Checked once before the walk, so a bad file is reported a single time and no port is
    // touched.
    if (const std::uint32_t st = check_factory_file(fn, file); st != 0) return st;
    unsigned failures = 0;
    std::uint32_t last = 0;
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        // Ports of other kinds are passed over without a log line and do not count as failures.
        if (!eligible_port(*d, adapter_type)) continue;
        if (!factory::filter_accepts(*d, subsystem_id)) {
            factory::log_skip(fn, *d, subsystem_id);
            continue;
        }
        // Decides whether this port is the one through which its adapter is to be updated; ports
        // with a choice other than the two below are skipped.
        const std::uint32_t choice = CheckAdapterFlashUpdateStatus(d, 0);
        if (choice != FLASH_UPDATE_THIS_PORT && choice != FLASH_UPDATE_OWN_ODD_PORT) continue;
        // A failure does not stop the walk, so the remaining ports still get their update.
        last = update_k4x_port(d, file, adapter_type);
        if (last != 0) ++failures;
    }
    // One failure among the ports is enough for the general status; the individual causes were
    // reported as they happened. With three ports and the second failing, the result is
    // MORIX_DCBX_PORT_NOT_ELIGIBLE although the last returned 0. If no port was chosen, the result
    // is 0.
    const std::uint32_t result = failures > 0 ? MORIX_DCBX_PORT_NOT_ELIGIBLE : last;
    TUVOLogMessage(kDebug, "%s: returns %d", fn, static_cast<int>(result));
    return result;
}

}  // namespace

extern "C" {

// Builds and writes one region at once, without the port checks of plan_region. `image` must have
// room for both region slots, and `regionSize` must be exactly EPORT_SECTION_SIZE, or the region
// is refused.
uint32_t UpdateK4XAdapterDCBXConfigFromFile(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t region,
                                            uint32_t regionSize) {
    TUVOLogMessage(kDebug, "UpdateK4XAdapterDCBXConfigFromFile: Enter...");
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        std::vector<std::uint8_t> bytes;
        std::uint32_t st = build_region_image(*device, dataFile, image, region, regionSize, bytes);
        // The write is reached only with a complete image; a failed build leaves the flash as it
        // was.
        if (st == 0) st = write_region_image(*device, bytes, region);
        TUVOLogMessage(kDebug, "UpdateK4XAdapterDCBXConfigFromFile: returns %x", st);
        return st;
    });
}

// Checks the port, the region and the file, then hands over to the single-region update with the
// size the adapter reported. Without a file it returns 0 and writes nothing.
uint32_t UpdateK4XDCBXParametersFromDatFile(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(kDebug, "UpdateK4XDCBXParametersFromDatFile: Enter...");
        const RegionPlan plan = plan_region(device, dataFile, region);
        if (plan.status != 0 || !plan.build) return plan.status;
        // A reboot-required status comes back to the caller as it is, unlike in the two-region
        // update, where it becomes 0.
        const std::uint32_t st = UpdateK4XAdapterDCBXConfigFromFile(device, dataFile, image, region, plan.size);
        TUVOLogMessage(kDebug, "UpdateK4XDCBXParametersFromDatFile: retValue = %d", static_cast<int>(st));
        return st;
    });
}

uint32_t FABWERKUpdateDCBXParametersFromFileToK4XHBAPort(SDMDevice* device, const char* dataFile,
                                                         uint32_t adapterType) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return update_k4x_port(device, dataFile, adapterType); });
}

uint32_t FABWERKUpdateDCBXParametersFromFileToHBAPort(SDMDevice* device, const char* dataFile, uint32_t adapterType) {
    constexpr const char* fn = "FABWERKUpdateDCBXParametersFromFileToHBAPort";
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(kDebug, "%s: Enter...", fn);
        // The file is checked before the device, so with both at fault the user is told about the
        // file.
        if (const std::uint32_t st = check_factory_file(fn, dataFile); st != 0) return st;
        // A port that is missing or virtual is a failure whatever the type.
        if (device == nullptr || isVirtualPortHBA(device) != 0) {
            zefxPrint("%s\n", morix::kAdapterNotFoundText);
            return MORIX_DCBX_PORT_NOT_ELIGIBLE;
        }
        std::uint32_t status = 0;
        // Another adapter type leaves the port alone and returns 0. The test is made here because
        // update_k4x_port would answer such a type with a non-zero status.
        if (adapterType == kEligibleAdapterType) status = update_k4x_port(device, dataFile, adapterType);
        TUVOLogMessage(kDebug, "%s: returns %d..", fn, static_cast<int>(status));
        return status;
    });
}

// Goes straight to the list walk, where a type other than 2 makes each port ineligible, so the
// result is 0 once the list and file checks have passed.
uint32_t FABWERKUpdateDCBXParametersFromFileToAllK4XHBAs(const char* dataFile, uint32_t adapterType,
                                                         uint16_t subsystemId) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return update_all_k4x_ports(dataFile, adapterType, subsystemId); });
}

uint32_t FABWERKUpdateDCBXParametersFromFileToAllHBAs(const char* dataFile, uint32_t adapterType,
                                                      uint16_t subsystemId) {
    constexpr const char* fn = "FABWERKUpdateDCBXParametersFromFileToAllHBAs";
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(kDebug, "%s: Enter...", fn);
        // The list and the file are checked whatever the adapter type, so an empty list or a bad
        // file is reported even when no update would follow. For type 2, update_all_k4x_ports
        // repeats both checks, because it can also be entered on its own.
        if (factory::empty_device_list()) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (const std::uint32_t st = check_factory_file(fn, dataFile); st != 0) return st;
        std::uint32_t status = 0;
        if (adapterType == kEligibleAdapterType) status = update_all_k4x_ports(dataFile, adapterType, subsystemId);
        TUVOLogMessage(kDebug, "%s: returns %d", fn, static_cast<int>(status));
        return status;
    });
}

}  // extern "C"
