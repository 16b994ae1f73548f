// The transceiver field table and the decoding built on it: lookup of a
// field by label or position, a field's value as a number or text, the
// names of its set bits, and the detail view of a whole image as console
// text or XML. Every read is checked against the image size the caller
// gives: a field whose bytes do not lie inside it is never read.
#include "morix/sfp.h"

#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/utils.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "xml_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

// clang-format off
// A field row: its element name becomes the open and close texts.
#define FIELD(offset, length, kind, label, element, codes) \
    {offset, label, "<" element ">", "</" element ">", codes, length, kind}
// A continuation row: no label and no element of its own.
#define UNNAMED(offset, length, kind, codes) {offset, "", "", "", codes, length, kind}
// A heading row. Its element name is stored bare in the open text, without angle brackets, because
// Sections adds them when it opens and closes the section. The close text stays empty and the
// length is 0.
#define HEADING(label, element) {SFP_FIELD_HEADING, label, element, "", nullptr, 0, SFP_KIND_HEADING}
#define A2(n) static_cast<std::int16_t>(SFP_A2_OFFSET(n))

// The order of the rows matters. PrintSFP prints them from top to bottom and stops at the first
// field that does not fit the image, while GetFieldEntry and GetFieldData take the first row that
// matches. A label or offset that occurs twice, such as "Vendor Specific" or "Reserved MSB", is
// therefore found at its upper row. The end row must stay last, since field_rows cuts the table
// there.
extern "C" const SFPFieldEntry FieldIndxTable[SFP_FIELD_ROWS] = {
    HEADING("Optical Transceiver Digital Diagnostic Data:", "OpticalTransceiverDigitalDiagnosticData"),
    HEADING("\nAddress A0", "Address_A0"),
    FIELD(0, 1, SFP_KIND_BYTE_TABLE, "Identifier", "Identifier", IdentifierTbl),
    FIELD(1, 1, SFP_KIND_BYTE_TABLE, "Extended Identifier", "ExtendedIdentifier", ExtIdentifierTbl),
    FIELD(2, 1, SFP_KIND_BYTE_TABLE, "Connector", "Connector", ConnectorTbl),
    FIELD(3, 1, SFP_KIND_BYTE_TABLE, "Ethernet Speed", "EthernetSpeed", EthernetSpeedTbl),
    FIELD(4, 3, SFP_KIND_RAW, "Compliance", "Compliance", nullptr),
    FIELD(7, 1, SFP_KIND_BIT_CODE, "FC Link Length", "FCLinkLength", FCLinkLengthTbl),
    // Two bytes long, but only the first is decoded.
    FIELD(8, 2, SFP_KIND_BIT_CODE, "FC Transmitter Tech", "FCTransmitterTech", FCTransTechTbl),
    FIELD(9, 1, SFP_KIND_BIT_CODE, "FC Transmission Media", "FCTransmissionMedia", FCTransMediaTbl),
    FIELD(10, 1, SFP_KIND_BIT_CODE, "FC Speed", "FCSpeed", FCSpeedTbl),
    FIELD(11, 1, SFP_KIND_BYTE_TABLE, "Encoding", "Encoding", EncodingTbl),
    FIELD(12, 1, SFP_KIND_RAW, "BR, Nominal", "BR-Nominal", nullptr),
    FIELD(13, 1, SFP_KIND_BYTE_TABLE, "Rate Identifier", "RateIdentifier", RateIdentifierTbl),
    FIELD(14, 1, SFP_KIND_RAW, "Length (9um) - km", "Length-9um-km", nullptr),
    FIELD(15, 1, SFP_KIND_RAW, "Length (9um)", "Length-9um", nullptr),
    FIELD(16, 1, SFP_KIND_RAW, "Length (50um,OM2)", "Length-50um", nullptr),
    FIELD(17, 1, SFP_KIND_RAW, "Length (62.5um,OM1)", "Length-62.5um", nullptr),
    FIELD(18, 1, SFP_KIND_RAW, "Length (50um,OM4,Copper)", "Length-Copper", nullptr),
    FIELD(19, 1, SFP_KIND_RAW, "Length (50um,OM3,Copper)", "Length-50um-OM3-Copper", nullptr),
    FIELD(20, 16, SFP_KIND_TEXT, "Vendor name", "VendorName", nullptr),
    FIELD(36, 1, SFP_KIND_BYTE_TABLE, "Extended Compliance Codes", "ExtendedComplianceCodes", ExtComplianceCodesTbl),
    FIELD(37, 3, SFP_KIND_RAW, "Vendor OUI", "VendorOUI", nullptr),
    FIELD(40, 16, SFP_KIND_TEXT, "Vendor PN", "VendorPN", nullptr),
    FIELD(56, 4, SFP_KIND_TEXT, "Vendor Rev", "VendorRev", nullptr),
    FIELD(60, 2, SFP_KIND_TWO_BYTES, "Wave Length", "WaveLength", nullptr),
    FIELD(62, 1, SFP_KIND_BIT_CODE, "FC Speed 2", "FCSpeed2", FCSpeed2Tbl),
    FIELD(63, 1, SFP_KIND_RAW, "CC_BASE", "CC_BASE", nullptr),
    FIELD(64, 1, SFP_KIND_BIT_TABLE, "Optional Transceiver Signals:", "OptionalTransceiverSignals", OptionsByte64Tbl),
    UNNAMED(65, 1, SFP_KIND_BIT_TABLE, OptionsByte65Tbl),
    FIELD(66, 1, SFP_KIND_RAW, "Signaling Rate Max", "SignalingRateMax", nullptr),
    FIELD(67, 1, SFP_KIND_RAW, "Signaling Rate Min", "SignalingRateMin", nullptr),
    FIELD(68, 16, SFP_KIND_TEXT, "Vendor SN", "VendorSN", nullptr),
    FIELD(84, 8, SFP_KIND_TEXT, "Date code", "DateCode", nullptr),
    FIELD(92, 1, SFP_KIND_BIT_TABLE, "Diag Monitoring Type:", "DiagMonitoringType", DiagMonitorTbl),
    FIELD(93, 1, SFP_KIND_BIT_TABLE, "Enhanced Options:", "EnhancedOptions", EnhancedOptTbl),
    FIELD(94, 1, SFP_KIND_BYTE_TABLE, "SFF-8472 Compliance", "SFF-8472-Compliance", SFF8472Tble),
    FIELD(95, 1, SFP_KIND_RAW, "CC_EXT", "CC_EXT", nullptr),
    FIELD(96, 32, SFP_KIND_RAW, "Vendor Specific", "VendorSpecific", nullptr),
    FIELD(149, 2, SFP_KIND_RAW, "SFP Firmware Version", "SFPFirmwareVersion", nullptr),
    FIELD(249, 2, SFP_KIND_RAW, "MCU Firmware Version", "MCUFirmwareVersion", nullptr),
    FIELD(253, 3, SFP_KIND_RAW, "DSP Firmware Version", "DSPFirmwareVersion", nullptr),
    HEADING("\nAddress A2", "Address_A2"),
    FIELD(A2(0), 2, SFP_KIND_TWO_BYTES, "Temp High Alarm", "TempHighAlarm", nullptr),
    FIELD(A2(2), 2, SFP_KIND_TWO_BYTES, "Temp Low Alarm", "TempLowAlarm", nullptr),
    FIELD(A2(4), 2, SFP_KIND_TWO_BYTES, "Temp High Warning", "TempHighWarning", nullptr),
    FIELD(A2(6), 2, SFP_KIND_TWO_BYTES, "Temp Low Warning", "TempLowWarning", nullptr),
    FIELD(A2(8), 2, SFP_KIND_TWO_BYTES, "Voltage High Alarm", "VoltageHighAlarm", nullptr),
    FIELD(A2(10), 2, SFP_KIND_TWO_BYTES, "Voltage Low Alarm", "VoltageLowAlarm", nullptr),
    FIELD(A2(12), 2, SFP_KIND_TWO_BYTES, "Voltage High Warning", "VoltageHighWarning", nullptr),
    FIELD(A2(14), 2, SFP_KIND_TWO_BYTES, "Voltage Low Warning", "VoltageLowWarning", nullptr),
    FIELD(A2(16), 2, SFP_KIND_TWO_BYTES, "Bias High Alarm", "BiasHighAlarm", nullptr),
    FIELD(A2(18), 2, SFP_KIND_TWO_BYTES, "Bias Low Alarm", "BiasLowAlarm", nullptr),
    FIELD(A2(20), 2, SFP_KIND_TWO_BYTES, "Bias High Warning", "BiasHighWarning", nullptr),
    FIELD(A2(22), 2, SFP_KIND_TWO_BYTES, "Bias Low Warning", "BiasLowWarning", nullptr),
    FIELD(A2(24), 2, SFP_KIND_TWO_BYTES, "TX Signal Power High Alarm", "TXSignalPowerHighAlarm", nullptr),
    FIELD(A2(26), 2, SFP_KIND_TWO_BYTES, "TX Signal Power Low Alarm", "TXSignalPowerLowAlarm", nullptr),
    FIELD(A2(28), 2, SFP_KIND_TWO_BYTES, "TX Signal Power High Warning", "TXSignalPowerHighWarning", nullptr),
    FIELD(A2(30), 2, SFP_KIND_TWO_BYTES, "TX Signal Power Low Warning", "TXSignalPowerLowWarning", nullptr),
    FIELD(A2(32), 2, SFP_KIND_TWO_BYTES, "RX Signal Power High Alarm", "RXSignalPowerHighAlarm", nullptr),
    FIELD(A2(34), 2, SFP_KIND_TWO_BYTES, "RX Signal Power Low Alarm", "RXSignalPowerLowAlarm", nullptr),
    FIELD(A2(36), 2, SFP_KIND_TWO_BYTES, "RX Signal Power High Warning", "RXSignalPowerHighWarning", nullptr),
    FIELD(A2(38), 2, SFP_KIND_TWO_BYTES, "RX Signal Power Low Warning", "RXSignalPowerLowWarning", nullptr),
    UNNAMED(A2(40), 16, SFP_KIND_SKIPPED, nullptr),
    FIELD(A2(56), 4, SFP_KIND_FOUR_BYTES, "Rx_PWR(4)", "Rx_PWR-4", nullptr),
    FIELD(A2(60), 4, SFP_KIND_FOUR_BYTES, "Rx_PWR(3)", "Rx_PWR-3", nullptr),
    FIELD(A2(64), 4, SFP_KIND_FOUR_BYTES, "Rx_PWR(2)", "Rx_PWR-2", nullptr),
    FIELD(A2(68), 4, SFP_KIND_FOUR_BYTES, "Rx_PWR(1)", "Rx_PWR-1", nullptr),
    FIELD(A2(72), 4, SFP_KIND_FOUR_BYTES, "Rx_PWR(0)", "Rx_PWR-0", nullptr),
    FIELD(A2(76), 2, SFP_KIND_TWO_BYTES, "Tx_I(Slope)", "Tx_I_Slope", nullptr),
    FIELD(A2(78), 2, SFP_KIND_TWO_BYTES, "Tx_I(Offset)", "Tx_I_Offset", nullptr),
    FIELD(A2(80), 2, SFP_KIND_TWO_BYTES, "Tx_PWR(Slope)", "Tx_PWR_Slope", nullptr),
    FIELD(A2(82), 2, SFP_KIND_TWO_BYTES, "Tx_PWR(Offset)", "Tx_PWR_Offset", nullptr),
    FIELD(A2(84), 2, SFP_KIND_TWO_BYTES, "T(Slope)", "T_Slope", nullptr),
    FIELD(A2(86), 2, SFP_KIND_TWO_BYTES, "T(Offset)", "T_Offset", nullptr),
    FIELD(A2(88), 2, SFP_KIND_TWO_BYTES, "V(Slope)", "V_Slope", nullptr),
    FIELD(A2(90), 2, SFP_KIND_TWO_BYTES, "V(Offset)", "V_Offset", nullptr),
    UNNAMED(A2(92), 3, SFP_KIND_SKIPPED, nullptr),
    FIELD(A2(95), 1, SFP_KIND_RAW, "Checksum", "Checksum", nullptr),
    FIELD(A2(96), 1, SFP_KIND_RAW, "Temperature MSB", "Temperature_MSB", nullptr),
    FIELD(A2(97), 1, SFP_KIND_RAW, "Temperature LSB", "Temperature_LSB", nullptr),
    FIELD(A2(98), 1, SFP_KIND_RAW, "Vcc MSB", "Vcc_MSB", nullptr),
    FIELD(A2(99), 1, SFP_KIND_RAW, "Vcc LSB", "Vcc_LSB", nullptr),
    FIELD(A2(100), 1, SFP_KIND_RAW, "TX Bias MSB", "TX_Bias_MSB", nullptr),
    FIELD(A2(101), 1, SFP_KIND_RAW, "TX Bias LSB", "TX_Bias_LSB", nullptr),
    FIELD(A2(102), 1, SFP_KIND_RAW, "TX Power MSB", "TX_Power_MSB", nullptr),
    FIELD(A2(103), 1, SFP_KIND_RAW, "TX Power LSB", "TX_Power_LSB", nullptr),
    FIELD(A2(104), 1, SFP_KIND_RAW, "RX Power MSB", "RX_Power_MSB", nullptr),
    FIELD(A2(105), 1, SFP_KIND_RAW, "RX Power LSB", "RX_Power_LSB", nullptr),
    FIELD(A2(106), 1, SFP_KIND_RAW, "Reserved MSB", "Reserved_MSB", nullptr),
    FIELD(A2(107), 1, SFP_KIND_RAW, "Reserved LSB", "Reserved_LSB", nullptr),
    FIELD(A2(108), 1, SFP_KIND_RAW, "Reserved MSB", "Reserved_MSB", nullptr),
    FIELD(A2(109), 1, SFP_KIND_RAW, "Reserved LSB", "Reserved_LSB", nullptr),
    FIELD(A2(110), 1, SFP_KIND_BIT_TABLE, "Status / Control Bits:", "StatusControlBits", StatusCtrl110Tbl),
    UNNAMED(A2(111), 1, SFP_KIND_BIT_TABLE, StatusCtrl111Tbl),
    UNNAMED(A2(112), 1, SFP_KIND_BIT_TABLE, StatusCtrl112Tbl),
    UNNAMED(A2(113), 1, SFP_KIND_BIT_TABLE, StatusCtrl113Tbl),
    UNNAMED(A2(114), 1, SFP_KIND_SKIPPED, nullptr),
    UNNAMED(A2(115), 1, SFP_KIND_SKIPPED, nullptr),
    UNNAMED(A2(116), 1, SFP_KIND_BIT_TABLE, StatusCtrl116Tbl),
    UNNAMED(A2(117), 1, SFP_KIND_BIT_TABLE, StatusCtrl117Tbl),
    FIELD(A2(118), 1, SFP_KIND_BIT_TABLE, "Extended Module Control:", "ExtendedModuleControl", StatusCtrl118Tbl),
    FIELD(A2(119), 1, SFP_KIND_BIT_TABLE, "Extended Status Bytes:", "ExtendedStatusBytes", StatusCtrl119Tbl),
    FIELD(A2(120), 8, SFP_KIND_RAW, "Vendor Specific", "VendorSpecific", nullptr),
    FIELD(A2(130), 1, SFP_KIND_BIT_TABLE, "TP1 to TP4 EWRAP Control", "TP1toTP4EWRAPControl", StatusCtrl130Tbl),
    FIELD(A2(133), 1, SFP_KIND_BIT_TABLE, "TP3 to TP2 OWRAP Control", "TP3toTP2OWRAPControl", StatusCtrl133Tbl),
    FIELD(A2(224), 1, SFP_KIND_RAW, "Electrical Output Tx Tap Pre3", "ElectricalOutputTxTapPre3", nullptr),
    FIELD(A2(225), 1, SFP_KIND_RAW, "Electrical Output Tx Tap Pre2", "ElectricalOutputTxTapPre2", nullptr),
    FIELD(A2(226), 1, SFP_KIND_RAW, "Electrical Output Tx Tap Pre1", "ElectricalOutputTxTapPre1", nullptr),
    FIELD(A2(227), 1, SFP_KIND_RAW, "Electrical Output Tx Tap Main", "ElectricalOutputTxTapMain", nullptr),
    FIELD(A2(228), 1, SFP_KIND_RAW, "Electrical Output Tx Tap Post1", "ElectricalOutputTxTapPost1", nullptr),
    FIELD(A2(240), 1, SFP_KIND_RAW, "DSP Status Timing Control", "DSPStatusTimingControl", nullptr),
    FIELD(A2(241), 1, SFP_KIND_RAW, "DSP Control", "DSPControl", nullptr),
    FIELD(A2(244), 1, SFP_KIND_RAW, "FC 64G Mode Control", "FC64GModeControl", nullptr),
    FIELD(A2(245), 1, SFP_KIND_BIT_TABLE, "LSN Control", "LSNControl", LSNCtrl245Tbl),
    FIELD(A2(246), 3, SFP_KIND_RAW, "CDR Firmware Version", "CDRFirmwareVersion", nullptr),
    FIELD(A2(249), 1, SFP_KIND_RAW, "Laser Version", "LaserVersion", nullptr),
    FIELD(A2(250), 1, SFP_KIND_RAW, "TIA Version", "TIAVersion", nullptr),
    FIELD(A2(251), 1, SFP_KIND_RAW, "CDR Version", "CDRVersion", nullptr),
    FIELD(A2(252), 1, SFP_KIND_RAW, "HW Version", "HWVersion", nullptr),
    FIELD(A2(253), 1, SFP_KIND_RAW, "MCU Version", "MCUVersion", nullptr),
    FIELD(A2(254), 1, SFP_KIND_RAW, "PLP API Version", "PLPAPIVersion", nullptr),
    // The debug build's MCU version is the same byte as the MCU version.
    FIELD(A2(253), 1, SFP_KIND_RAW, "Debug MCU Version", "DebugMCUVersion", nullptr),
    {SFP_FIELD_END, nullptr, nullptr, nullptr, nullptr, 99, 0},
};

#undef A2
#undef HEADING
#undef UNNAMED
#undef FIELD
// clang-format on

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kColumn = 30;        // labels and tags are right-aligned in it
constexpr std::size_t kContinuation = 32;  // indent of a raw field's or an XML bit list's next line
constexpr std::size_t kBytesPerLine = 8;   // of a raw field

// Turns a null text into an empty one, so that table texts can go into std::string or a %s without
// a check at each use.
const char* text_of(const char* text) { return text != nullptr ? text : ""; }

// The table's rows up to (not with) its end row.
std::span<const SFPFieldEntry> field_rows() {
    // The end row carries null texts and a length of 99 and must not reach the lookups, so the
    // search stops at the first row with the end offset.
    const auto end = std::find_if(std::begin(FieldIndxTable), std::end(FieldIndxTable),
                                  [](const SFPFieldEntry& row) { return row.Offset == SFP_FIELD_END; });
    return {std::begin(FieldIndxTable), end};
}

// Tells a heading by its offset, whereas print_row goes by the kind. HEADING sets both, so a row
// written by hand has to keep them in step.
bool is_heading(const SFPFieldEntry& row) { return row.Offset == SFP_FIELD_HEADING; }

// A heading has no bytes and always takes part; a field takes part when
// all its bytes lie inside the image.
bool lies_inside(const SFPFieldEntry& row, std::uint16_t size) {
    // This comes first because a heading's offset is a marker and not a position in the image.
    if (is_heading(row)) return true;
    // A negative offset is refused before the cast, which would turn it into a huge position. The
    // sum is formed in std::size_t so that it cannot wrap at 16 bits. The vendor bytes at offset
    // 96 with length 32 need a size of at least 128; with 127 the field is out.
    return row.Offset >= 0 && static_cast<std::size_t>(row.Offset) + row.Length <= size;
}

// The field's bytes; empty without a row or an image, for a heading, or
// when the field does not lie inside the image.
Bytes field_bytes(const SFPFieldEntry* row, const std::uint8_t* image, std::uint16_t size) {
    // Headings need their own test here: lies_inside accepts them, and their marker offset would
    // otherwise be used as a position below.
    if (row == nullptr || image == nullptr || is_heading(*row) || !lies_inside(*row, size)) return {};
    // The span points into the caller's image and copies nothing, so it must not outlive that
    // image. The check above is what keeps subspan within its bounds.
    return Bytes(image, size).subspan(static_cast<std::size_t>(row->Offset), row->Length);
}

// The code rows up to (not with) the end row.
std::span<const SFPCodeTableEntry> code_rows(const SFPCodeTableEntry* codes) {
    if (codes == nullptr) return {};
    // The count runs until a row holds SFP_CODE_END, so each code table has to finish with such a
    // row; nothing else bounds the loop.
    std::size_t count = 0;
    while (codes[count].Value != SFP_CODE_END) ++count;
    return {codes, count};
}

// The row whose value is the byte, else the table's default (end) row.
const SFPCodeTableEntry& byte_code(const SFPCodeTableEntry* codes, std::uint8_t byte) {
    // The table must not be null here. code_rows would answer with an empty span, and the fallback
    // below would then read through the null pointer; both callers test for it first.
    const auto rows = code_rows(codes);
    const auto found = std::find_if(rows.begin(), rows.end(), [byte](const auto& row) { return row.Value == byte; });
    // code_rows leaves the end row out, so its size is exactly the index of that row. Its texts
    // serve for each value the table does not list.
    return found != rows.end() ? *found : codes[rows.size()];
}

// Copies `text` into `out` of `out_size` bytes, cut to fit, and ends it.
char* copy_out(std::string_view text, char* out, std::size_t out_size) {
    morix::inventory::copy_terminated(text, out, out_size);
    return out;
}

// Pads on the left and never cuts. "Connector" has 9 characters and gets 21 spaces; a text of 30
// or more characters gets none.
std::string right_aligned(std::string_view text, std::size_t width = kColumn) {
    // The comparison keeps the unsigned subtraction from wrapping to an enormous count when the
    // text is wider than the column.
    std::string line(width > text.size() ? width - text.size() : 0, ' ');
    line += text;
    return line;
}

std::string hex_byte(std::uint8_t byte) {
    // Two digits and the terminating zero; a single byte never needs more.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    return digits;
}

// The bytes as one hexadecimal number, first byte first, without "0x".
std::string hex_digits(Bytes bytes) {
    std::string text;
    // Leading zeros are kept, so the text has two digits for each byte: 0x03 followed by 0x52
    // gives "0352".
    for (const std::uint8_t byte : bytes) text += hex_byte(byte);
    return text;
}

// The leading decimal number of a label, as a 16-bit value; 0 when it
// starts with none.
std::uint16_t label_number(const char* label) {
    // strtoul stops at the first character that is not a digit, so a label starting with "16"
    // gives 16 whatever follows the number. A value beyond 16 bits is cut by the cast.
    return static_cast<std::uint16_t>(std::strtoul(text_of(label), nullptr, 10));
}

// The set-bit list of a byte through a code table: labels each followed by
// ", " (join), or the label with the greatest number (pick).
std::string set_bit_list(std::uint8_t byte, const SFPCodeTableEntry* codes, bool join) {
    std::string list;
    // With no bit set no row can match, and the list stays empty in both modes.
    if (byte == 0) return list;
    // When picking, the best number starts at 0 and an equal number replaces the held one. A label
    // without a number can thus still be chosen, and among equals the last row wins. With set bits
    // labelled 8, 32 and 16 in that order, 8 is taken, 32 replaces it and 16 is passed over.
    std::uint16_t best = 0;
    for (const SFPCodeTableEntry& code : code_rows(codes)) {
        // A row may cover several bits; one bit in common with the byte is enough for it to count.
        if ((code.Value & byte) == 0) continue;
        // The separator follows the label in both modes, the last entry included, so the finished
        // list ends in ", ". GetBitDataCodeTable trims it after copying.
        const std::string entry = std::string(text_of(code.Label)) + ", ";
        if (join) {
            list += entry;
        } else if (const std::uint16_t number = label_number(code.Label); number >= best) {
            best = number;
            list = entry;
        }
    }
    return list;
}

// The field's text: its bytes up to the first zero, at most `limit`
// characters; "0" when none is a letter or a digit.
std::string ascii_text(Bytes bytes, std::size_t limit) {
    // The limit bounds how many bytes are looked at, so a field that fills its whole length
    // without a zero still ends in time.
    const std::string text(morix::xml::field_text(bytes.data(), std::min(bytes.size(), limit)));
    // The cast is needed because isalnum is undefined for negative values, which bytes above 0x7f
    // become where char is signed.
    const bool readable =
        std::any_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    // A field holding nothing but blanks or punctuation is shown as "0", and so is an empty one.
    return readable ? text : "0";
}

// ---- Field lines ----------------------------------------------------------------------
// Each kind forms its lines whole (line ends inside, none at the end);
// `emit` hands them on: console text to the diagnostics sink, XML line by
// line to the report's line writer. Tags and labels come from the
// constant tables; every value read from the image is escaped in XML.

void emit(const std::string& lines) {
    // The console takes all lines in one call, with the last line end added here. They are passed
    // as an argument and not as the format, so a percent sign in a label or value stays plain
    // text.
    if (!morix::diag::xml_output()) {
        zefxDiagnosticsPrint("%s\n", lines.c_str());
        return;
    }
    std::string_view rest = lines;
    // Each pass writes before it tests for the end, so text without a line end still gives one
    // line and an empty text gives an empty line. "a\nb" is written as "a", then "b".
    for (;;) {
        const std::size_t end = rest.find('\n');
        // Without another line end, the position is npos and substr returns all that remains.
        morix::xml::write_line(rest.substr(0, end));
        if (end == std::string_view::npos) return;
        rest.remove_prefix(end + 1);
    }
}

// Console: "<label>: "; XML: the open text, both right-aligned.
std::string field_head(const SFPFieldEntry& row, bool xml) {
    // The colon and blank are added here for the console. bit_table_lines builds its own head
    // without them, since several of its labels already end in a colon.
    return xml ? right_aligned(text_of(row.XmlOpen)) : right_aligned(text_of(row.Label)) + ": ";
}

// The close text is padded too, even when it follows a value on the same line: "</Connector>" has
// 12 characters, so 18 spaces stand between the value and the tag.
std::string xml_close(const SFPFieldEntry& row) { return right_aligned(text_of(row.XmlClose)); }

// A one-line field: its head, the value and, in XML, the close text.
std::string field_line(const SFPFieldEntry& row, std::string_view value, bool xml) {
    // The value goes in exactly as given, so callers must have escaped it for XML if it can hold
    // markup characters.
    std::string line = field_head(row, xml);
    line += value;
    if (xml) line += xml_close(row);
    return line;
}

std::string bit_code_lines(const SFPFieldEntry& row, std::uint8_t byte, std::string_view list, bool xml) {
    // For a byte of 0 the XML element is left without a value; the "0x0" below is written on the
    // console alone.
    if (xml) return field_line(row, morix::xml::escaped(list), true);
    // The byte is tested rather than the list, so a byte whose set bits have no row in the table
    // shows an empty value and not "0x0".
    return field_line(row, byte == 0 ? std::string_view("0x0") : list, false);
}

std::string bit_table_lines(const SFPFieldEntry& row, std::uint8_t byte, bool xml) {
    // A continuation row has an empty label, which becomes 30 blanks here. Its first bit then
    // lines up on the console under the bits of the row before it, and the two read as one list.
    std::string lines = xml ? right_aligned(text_of(row.XmlOpen)) : right_aligned(text_of(row.Label));
    bool first = true;
    // Each row of the code table is listed whether its bit is set or not. The first shares the
    // line with the head, and each further one starts a new, indented line.
    for (const SFPCodeTableEntry& code : code_rows(row.CodeTable)) {
        if (!first) lines.append(1, '\n').append(xml ? kContinuation : kColumn, ' ');
        first = false;
        // For a row covering several bits, "0x1" means that at least one of them is set.
        const char* bit = (code.Value & byte) != 0 ? "0x1" : "0x0";
        if (xml)
            lines += std::string(text_of(code.XmlOpen)) + " " + bit + " " + text_of(code.XmlClose);
        else
            lines += std::string("  -") + text_of(code.Label) + ": " + bit;
    }
    // The close text gets its own line because the list before it may run over several.
    if (xml) lines.append(1, '\n').append(xml_close(row));
    return lines;
}

std::string byte_table_lines(const SFPFieldEntry& row, std::uint8_t byte, bool xml) {
    // byte_code cannot take a null table, so a row without one is printed with an empty value.
    if (row.CodeTable == nullptr) return field_line(row, "", xml);
    const SFPCodeTableEntry& code = byte_code(row.CodeTable, byte);
    // The open text of a code row serves as the element's content here and not as a tag, which is
    // why it is escaped. The console shows the label instead.
    return field_line(row, xml ? morix::xml::escaped(text_of(code.XmlOpen)) : std::string(text_of(code.Label)), xml);
}

std::string number_lines(const SFPFieldEntry& row, Bytes bytes, bool xml) {
    // The bytes appear as one number, first byte foremost: 0x03 and 0x52 are printed as "0x0352",
    // unlike raw_lines, which shows them one by one.
    return field_line(row, "0x" + hex_digits(bytes), xml);
}

std::string raw_lines(const SFPFieldEntry& row, Bytes bytes, bool xml) {
    std::string lines = field_head(row, xml) + (xml ? " " : "");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        lines += "0x" + hex_byte(bytes[i]) + " ";
        // The second condition prevents an empty last line when the length is a multiple of 8. A
        // field of 32 bytes breaks after bytes 8, 16 and 24 but not after 32, which gives four
        // lines.
        if ((i + 1) % kBytesPerLine == 0 && i + 1 < bytes.size()) lines.append(1, '\n').append(kContinuation, ' ');
    }
    if (xml) lines.append(1, '\n').append(xml_close(row));
    return lines;
}

void print_text_field(const SFPFieldEntry& row, Bytes bytes) {
    // One less than the text size, the same limit a buffer of that size would have once its
    // terminator is counted.
    const std::string text = ascii_text(bytes, SFP_ASCII_TEXT_SIZE - 1);
    if (morix::diag::xml_output()) {
        emit(field_line(row, morix::xml::escaped(text) + " ", true));
        return;
    }
    // On the console the line goes out in two calls, the head without a line end and then the text
    // with one, through different print functions. Their order must stay, and nothing may be
    // printed between them.
    zefxDiagnosticsPrint("%s", field_head(row, false).c_str());
    zefxPrint("%s \n", text.c_str());
}

// ---- The detail view --------------------------------------------------------------------

// The XML section a heading opened, closed by the next heading or the end.
class Sections {
public:
    // Takes the bare element name from a heading row. Closing first means sections never nest: the
    // table's first heading is closed again as soon as the "Address_A0" heading follows it.
    void open(const char* name) {
        close();
        open_ = text_of(name);
        morix::xml::write_line("<" + open_ + ">");
    }
    // May be called when no section is open, and then writes nothing. There is no destructor that
    // does it, so whoever uses the object must call it after the last row.
    void close() {
        if (!open_.empty()) morix::xml::write_line("</" + open_ + ">");
        open_.clear();
    }

private:
    // The name of the open section, kept for its close tag; empty while none is open.
    std::string open_;
};

// Chooses the output by the row's kind. The field printers it calls check the range again for
// themselves, because they can also be called from outside with any row.
void print_row(const SFPFieldEntry& row, const std::uint8_t* image, std::uint16_t size, Sections& sections) {
    switch (row.Kind) {
    case SFP_KIND_HEADING:
        if (morix::diag::xml_output())
            sections.open(row.XmlOpen);
        else
            zefxDiagnosticsPrint("%s\n", text_of(row.Label));
        break;
    case SFP_KIND_BIT_CODE: {
        // Working space for the joined names. The callee both fills and prints it, so nothing is
        // read from it afterwards.
        char list[SFP_BIT_NAMES_SIZE] = {};
        PrintBitTableDataCode(&row, image, size, list, sizeof list);
        break;
    }
    // Prints nothing, yet the row still counts in PrintSFP: an image that ends inside a skipped
    // field ends the view there.
    case SFP_KIND_SKIPPED: break;
    case SFP_KIND_BIT_TABLE: PrintBitTableData(&row, image, size); break;
    case SFP_KIND_BYTE_TABLE: PrintByteTableData(&row, image, size); break;
    case SFP_KIND_FOUR_BYTES: PrintByteData(&row, image, size, 4); break;
    case SFP_KIND_TWO_BYTES: PrintByteData(&row, image, size, 2); break;
    case SFP_KIND_RAW: PrintRawData(&row, image, size); break;
    case SFP_KIND_TEXT: PrintAsciiData(&row, image, size); break;
    default: emit(morix::diag::xml_output() ? "<Incorrect Data Type>" : "Incorrect Data Type"); break;
    }
}

}  // namespace

extern "C" {

// Walks the table once and lets each row print itself, in the console or the XML form. A null
// image prints nothing at all.
void PrintSFP(const uint8_t* image, uint16_t size) {
    if (image == nullptr) return;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintSFP: image of %u bytes", size);
    Sections sections;
    for (const SFPFieldEntry& row : field_rows()) {
        // The first field that does not fit ends the whole view, even if a later row would fit.
        // With 128 bytes the vendor bytes at 96 are still shown; the firmware version at 149 needs
        // 151, so the view stops there, before the "Address A2" heading is reached.
        if (!lies_inside(row, size)) break;
        print_row(row, image, size, sections);
    }
    // Closes the last heading's section, also after an early stop. On the console none was opened.
    if (morix::diag::xml_output()) sections.close();
}

// Finds a row by its label as it stands in the table, including a trailing colon where there is
// one. The result points into the constant table and is not to be freed. Null can mean an unknown
// label or a field beyond the end of this image.
const SFPFieldEntry* GetFieldEntry(const uint8_t* image, uint16_t size, const char* label) {
    if (image == nullptr || label == nullptr) return nullptr;
    for (const SFPFieldEntry& row : field_rows()) {
        // Headings pass the size check and can be found as well; field_bytes then gives no bytes
        // for them, so the readers treat them like a missing field.
        if (lies_inside(row, size) && striscmp(text_of(row.Label), label) == 0) return &row;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFieldEntry: no field \"%s\" in %u bytes", label, size);
    return nullptr;
}

// Writes a field found by its offset as text. The buffer is left untouched when the offset has no
// row, the field does not fit or the kind has no text here, so callers should put a default in it
// beforehand.
char* GetFieldData(const uint8_t* image, uint16_t size, const SFPCodeTableEntry* /*codes*/, uint16_t kind,
                   uint16_t offset, char* out, size_t outSize) {
    if (image == nullptr || out == nullptr) return out;
    const auto rows = field_rows();
    const auto row = std::find_if(rows.begin(), rows.end(), [offset](const SFPFieldEntry& r) {
        // Negative offsets are excluded before the cast, as they would become large 16-bit values
        // that a caller's offset could equal.
        return r.Offset >= 0 && static_cast<std::uint16_t>(r.Offset) == offset;
    });
    if (row == rows.end()) return out;
    const Bytes bytes = field_bytes(&*row, image, size);
    // The caller's kind decides the form, not the kind in the row. A count of 0 stands for a kind
    // that is not a number.
    const std::size_t count = kind == SFP_KIND_FOUR_BYTES ? 4 : kind == SFP_KIND_TWO_BYTES ? 2 : 0;
    // A field shorter than the requested number is not written in part: asking for four bytes at
    // offset 60, whose row has two, leaves the buffer alone. Asking for two gives digits without
    // "0x", such as "0352".
    if (count != 0 && bytes.size() >= count) {
        copy_out(hex_digits(bytes.first(count)), out, outSize);
    } else if (kind == SFP_KIND_TEXT && !bytes.empty()) {
        // The test for 0 keeps the subtraction from wrapping.
        copy_out(ascii_text(bytes, outSize > 0 ? outSize - 1 : 0), out, outSize);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFieldData: offset %u kind %u", offset, kind);
    return out;
}

// Has two uses. With print set it writes the bytes and returns 0 whatever they are; without it, it
// returns a value and prints nothing.
uint32_t GetRawData(const SFPFieldEntry* row, const uint8_t* image, uint16_t size, int print) {
    const Bytes bytes = field_bytes(row, image, size);
    if (bytes.empty()) return 0;
    if (print != 0) {
        // The bytes follow each other without a separator or a line end, as in "0x030x52".
        for (const std::uint8_t byte : bytes) zefxDiagnosticsPrint("0x%02x", byte);
        return 0;
    }
    // The last byte of the field alone, not the number all its bytes form: 0x03 and 0x52 return
    // 0x52. As a missing field returns 0 too, a caller cannot tell it from a byte of 0.
    return bytes.back();
}

uint32_t getDataValue(const uint8_t* image, uint16_t size, const char* label) {
    // The lookup may give null, which GetRawData accepts and answers with 0.
    return GetRawData(GetFieldEntry(image, size, label), image, size, 0);
}

char* GetByteData(const SFPFieldEntry* row, const uint8_t* image, uint16_t size, uint16_t /*count*/, uint16_t index,
                  char* out, size_t outSize) {
    const Bytes bytes = field_bytes(row, image, size);
    // The index counts from the start of the field, not of the image. Past the field's end the
    // buffer keeps what it held.
    if (out == nullptr || index >= bytes.size()) return out;
    return copy_out(hex_byte(bytes[index]), out, outSize);
}

char* GetAsciiData(const SFPFieldEntry* row, const uint8_t* image, uint16_t size, char* out, size_t outSize) {
    const Bytes bytes = field_bytes(row, image, size);
    // A size of 0 has to be refused before the subtraction below, which would otherwise wrap to a
    // huge limit.
    if (out == nullptr || outSize == 0 || bytes.empty()) return out;
    return copy_out(ascii_text(bytes, outSize - 1), out, outSize);
}

// Decodes through the table the caller passes, which need not be the row's own, and looks at the
// first byte of the field alone. A join of 0 picks the label with the greatest number instead of
// listing them all.
char* GetBitDataCodeTable(const SFPFieldEntry* row, const uint8_t* image, uint16_t size, const SFPCodeTableEntry* codes,
                          char* out, size_t outSize, int join) {
    const Bytes bytes = field_bytes(row, image, size);
    if (out == nullptr || outSize == 0 || bytes.empty()) return out;
    // A byte with no bits set still empties the buffer, whereas a missing field leaves it as it
    // was.
    copy_out(set_bit_list(bytes[0], codes, join != 0), out, outSize);
    // The copied list still ends in its separator, so the trimming must come after the copy.
    TrimBuf(out, ',');
    return out;
}

// Answers 1 or 0, not the masked bits. For "Diag Monitoring Type:" with a byte of 0x68, mask 0x40
// gives 1 and mask 0x10 gives 0; a mask of several bits gives 1 as soon as one of them is set.
uint32_t GetSFPTableBitValue(const uint8_t* image, uint16_t size, const char* label, uint32_t mask) {
    const SFPFieldEntry* row = GetFieldEntry(image, size, label);
    const Bytes bytes = field_bytes(row, image, size);
    // The mask meets the first byte alone, so mask bits above 0xff have no effect. A row without a
    // code table gives 0 even if the bit is set.
    const uint32_t value =
        (row != nullptr && row->CodeTable != nullptr && !bytes.empty() && (bytes[0] & mask) != 0) ? 1 : 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetSFPTableBitValue: offset %d label \"%s\" value %u",
                   row != nullptr ? row->Offset : -1, text_of(label), value);
    return value;
}

void PrintRawData(const SFPFieldEntry* row, const uint8_t* image, uint16_t size) {
    const Bytes bytes = field_bytes(row, image, size);
    // A field outside the image leaves no trace in the output, not even its label; the other field
    // printers do the same.
    if (bytes.empty()) return;
    emit(raw_lines(*row, bytes, morix::diag::xml_output()));
}

void PrintByteData(const SFPFieldEntry* row, const uint8_t* image, uint16_t size, uint16_t count) {
    const Bytes bytes = field_bytes(row, image, size);
    if (bytes.empty()) return;
    // The count is cut to the field's length because first() must not be asked for more than the
    // span holds.
    emit(number_lines(*row, bytes.first(std::min<std::size_t>(count, bytes.size())), morix::diag::xml_output()));
}

void PrintByteTableData(const SFPFieldEntry* row, const uint8_t* image, uint16_t size) {
    const Bytes bytes = field_bytes(row, image, size);
    if (bytes.empty()) return;
    emit(byte_table_lines(*row, bytes[0], morix::diag::xml_output()));
}

void PrintBitTableData(const SFPFieldEntry* row, const uint8_t* image, uint16_t size) {
    const Bytes bytes = field_bytes(row, image, size);
    if (bytes.empty()) return;
    emit(bit_table_lines(*row, bytes[0], morix::diag::xml_output()));
}

// Leaves the joined names in the caller's buffer as well as printing them. When the field is
// missing the buffer is not changed.
void PrintBitTableDataCode(const SFPFieldEntry* row, const uint8_t* image, uint16_t size, char* text, size_t textSize) {
    const Bytes bytes = field_bytes(row, image, size);
    if (bytes.empty() || text == nullptr || textSize == 0) return;
    text[0] = '\0';
    GetBitDataCodeTable(row, image, size, row->CodeTable, text, textSize, 1);
    // The byte goes along with the list so that the console can show "0x0" for it. For "FC
    // Transmitter Tech", two bytes long, this is the first of the two.
    emit(bit_code_lines(*row, bytes[0], text, morix::diag::xml_output()));
}

void PrintAsciiData(const SFPFieldEntry* row, const uint8_t* image, uint16_t size) {
    const Bytes bytes = field_bytes(row, image, size);
    if (bytes.empty()) return;
    print_text_field(*row, bytes);
}

char* GetByteTableDataCode(const SFPFieldEntry* row, const uint8_t* image, uint16_t size,
                           const SFPCodeTableEntry* codes, char* out, size_t outSize) {
    const Bytes bytes = field_bytes(row, image, size);
    // byte_code needs a real table, so a null one is turned away here. A value the table does not
    // list gives the label of its end row.
    if (out == nullptr || codes == nullptr || bytes.empty()) return out;
    return copy_out(text_of(byte_code(codes, bytes[0]).Label), out, outSize);
}

// Returns the label in newly allocated memory that passes to the caller, or null when there is no
// table, no such field or no memory. The label itself is not printed here.
char* PrintByteTableDataCode(const SFPFieldEntry* row, const uint8_t* image, uint16_t size,
                             const SFPCodeTableEntry* codes) {
    const Bytes bytes = field_bytes(row, image, size);
    if (codes == nullptr || bytes.empty()) return nullptr;
    auto* text = static_cast<char*>(CoreZMalloc(SFP_BYTE_TABLE_TEXT_SIZE));
    if (text == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "PrintByteTableDataCode: no memory for the label");
        return nullptr;
    }
    // The size passed must match the allocation above; a longer label is cut to it.
    GetByteTableDataCode(row, image, size, codes, text, SFP_BYTE_TABLE_TEXT_SIZE);
    // In XML just the close text is written, unpadded, with the open text and value left to the
    // caller. The row cannot be null at this point, since a null row has no bytes.
    if (morix::diag::xml_output()) morix::xml::write_line(text_of(row->XmlClose));
    return text;
}

}  // extern "C"
