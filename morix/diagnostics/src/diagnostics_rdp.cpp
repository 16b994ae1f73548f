// The Read Diagnostic Parameters request to the fabric port and the decoder
// of its reply, live or saved to a file: the descriptor list walked word by
// word, each known descriptor printed with its values. The reply comes from
// the fabric or a file, so every read is bounded by the bytes received and
// by the list length the reply gives.
#include "morix/diagswitch.h"

#include "adapterviews_internal.h"
#include "beacon_report.h"
#include "coreutil_internal.h"
#include "field_text.h"
#include "log_file.h"
#include "morix/adapterstatus.h"
#include "morix/coreels.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix_boundary.h"
#include "switch_reply_log.h"

#include "bksdm/sd_api.h"
#include "brenik/byteorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace {

using Bytes = std::span<const std::uint8_t>;
using morix::inventory::format_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kError = MESSAGE_TYPE_ERROR;
constexpr std::size_t kWord = 4;
// Tag and length take four bytes each, so a descriptor's values start eight bytes after its tag,
// and its length counts the value bytes alone.
constexpr std::size_t kHead = 8;  // a descriptor's tag and length words
// The most that read_pieces asks of one fread call.
constexpr std::size_t kFilePiece = 512;
constexpr std::size_t kVendorTextSize = 256;
// Both the size of decode_port_speed's buffer and the smallest buffer DecodePortSpeedCapabilities
// will fill. With a caller's buffer below this the text is left unwritten, so the two uses have to
// stay on one constant.
constexpr std::size_t kSpeedTextSize = 128;
constexpr char kDashes[] = "---------------------------------";
constexpr char kTarvik[] = "TARVIK";

// ---- Printing -------------------------------------------------------------------

// A value line: printed, and logged as a decoded field.
void field(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text is formatted once into a local buffer, so the printed line and the logged line carry
// the same words. vsnprintf cuts a line at 511 characters and still terminates it. The newline is
// added only for the printed copy, so formats passed in carry none.
void field(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    zefxPrint("%s\n", line);
    TUVOLogMessage(kDebug, "RDP: %s", line);
}

// ---- Reading the reply ----------------------------------------------------------

// Whether `n` bytes from `at` lie inside the bytes.
bool holds(Bytes bytes, std::size_t at, std::size_t n) { return at <= bytes.size() && n <= bytes.size() - at; }

// The big-endian word at `at`, which the caller checked lies inside.
std::uint32_t word_at(Bytes bytes, std::size_t at) { return brenik::be::load32(bytes.data() + at); }

// Many value words carry two 16-bit quantities. In 0x1F0080E8 the high half is 0x1F00 and the low
// half 0x80E8.
std::uint16_t high_half(std::uint32_t word) { return static_cast<std::uint16_t>(word >> 16); }
std::uint16_t low_half(std::uint32_t word) { return static_cast<std::uint16_t>(word & 0xFFFF); }

// A descriptor read the way its decoder reads it: from the tag at the
// offset, each read moves the offset on by one word, so that it ends on the
// last word read. No word past the bytes is read.
class DescriptorWords {
public:
    // Expects the offset on the tag and leaves it on the length word, so the first read() step
    // lands on the first value word. When the eight head bytes do not fit, the offset stays where
    // it was and the length stays 0, so a later read() hands out nothing.
    DescriptorWords(Bytes bytes, std::uint32_t& offset) : bytes_(bytes), offset_(offset) {
        valid_ = holds(bytes, offset, kHead);
        if (!valid_) {
            TUVOLogMessage(kError, "RDP: no descriptor head at offset %u of %zu bytes", offset, bytes.size());
            return;
        }
        offset_ += kWord;
        length_ = word_at(bytes, offset_);
    }

    bool valid() const { return valid_; }
    // The length as the descriptor states it. It is not checked against the bytes at hand; read()
    // checks each word instead.
    std::uint32_t length() const { return length_; }

    // Hands each(index, word) the first length / divisor value words and
    // returns the last one (0 when there is none).
    template <class Each>
    std::uint32_t read(std::uint32_t divisor, Each each) {
        // The zero check keeps the division below defined, since a divisor can come from an
        // outside caller's word size.
        if (!valid_ || divisor == 0) return 0;
        // The divisor decides only how many words are read; each step is still four bytes. Length
        // 12 with divisor 4 gives three words. Length 10 gives two, and the two bytes left over
        // are not handed out.
        const std::uint32_t count = length_ / divisor;
        std::uint32_t last = 0;
        for (std::uint32_t k = 0; k < count; ++k) {
            // Worked out as a size_t before the offset is touched, so when the word does not fit,
            // the offset still stands on the last word that was read.
            const std::size_t next = std::size_t{offset_} + kWord;
            if (!holds(bytes_, next, kWord)) {
                TUVOLogMessage(kError, "RDP: descriptor value word %u lies past the %zu bytes received", k,
                               bytes_.size());
                // Stops at the first word that does not fit; the result is then the last word that
                // did, or 0 if none was read.
                break;
            }
            // The offset moves before the callback runs, so it already names the word being
            // handled. With the tag at 4 and length 12, the length is at 8, the values are at 12,
            // 16 and 20, and the offset ends at 20.
            offset_ = static_cast<std::uint32_t>(next);
            last = word_at(bytes_, next);
            each(k, last);
        }
        return last;
    }

private:
    Bytes bytes_;
    // A reference to the caller's own variable: this is how a decoder reports where it stopped.
    // The variable has to outlive the object.
    std::uint32_t& offset_;
    bool valid_ = false;
    std::uint32_t length_ = 0;
};

// ---- Descriptor names -----------------------------------------------------------

struct DescriptorName {
    std::uint32_t tag;
    const char* tag_name;
    const char* title;
};
// Needs a row for each tag that is passed to print_heading, which uses the row it finds without
// testing for a miss. A new decoder therefore needs a row here as well as one in kDecoders.
constexpr std::array<DescriptorName, 9> kDescriptorNames{{
    {RDP_TAG_LINK_SERVICE_REQUEST, "Link Service Request Information", "Diagnostics Parameters Descriptor"},
    {RDP_TAG_SFP_DIAGNOSTICS, "SFP Diagnostics", "SFP Diagnostics Param Descriptor"},
    {RDP_TAG_PORT_SPEED, "Port Speed", "Port Speed Descriptor"},
    {RDP_TAG_LINK_ERROR_STATUS, "Link Error Status Block", "Link Error Status Block Descriptor"},
    {RDP_TAG_PORT_NAME, "Port Name", "Port Name Descriptor"},
    {RDP_TAG_FEC_STATUS, "FEC Status", "FEC Status Descriptor"},
    {RDP_TAG_BUFFER_CREDIT, "Buffer Credit", "Buffer Credits Status Descriptor"},
    {RDP_TAG_OPTICAL_ELEMENT, "Optical Element Data", "Optical Element Data Descriptor"},
    {RDP_TAG_OPTICAL_PRODUCT, "Optical Product Data", "Optical Product Data Descriptor"},
}};

// The request information's length line is worded apart from the others.
void print_heading(std::uint32_t tag, std::uint32_t length, const char* length_label = "Descriptor Length") {
    // The search result is dereferenced at once, so the tag must be one of kDescriptorNames. The
    // decoders keep this by passing their own constant, not a word taken from the reply.
    const DescriptorName& name = *std::ranges::find(kDescriptorNames, tag, &DescriptorName::tag);
    zefxPrint("%s\n%s\n%s\n", kDashes, name.title, kDashes);
    zefxPrint("Descriptor Tag: %s\n", name.tag_name);
    zefxPrint("%s: %u Bytes\n", length_label, length);
}

// The blank line that parts one descriptor's output from the next.
void end_descriptor() { zefxPrint("\n"); }

// ---- Field texts ----------------------------------------------------------------

// The speed bits from bit 6 up: the capability text and the operating speed.
struct SpeedBit {
    // Counted from the least significant bit, so bit 10 is mask 0x0400.
    unsigned bit;
    // Ends in a blank because DecodePortSpeedCapabilities joins these texts directly, with nothing
    // put between them.
    const char* text;
    int gbps;
};
// The row order is the order in which capabilities are printed. It follows the bit numbers, which
// is why 8 (bit 11) comes before 10 (bit 12).
constexpr std::array<SpeedBit, 10> kSpeedBits{{
    {6, "256 ", 256},
    {7, "128 ", 128},
    {8, "64 ", 64},
    {9, "32 ", 32},
    {10, "16 ", 16},
    {11, "8 ", 8},
    {12, "10 ", 10},
    {13, "4 ", 4},
    {14, "2 ", 2},
    {15, "1 ", 1},
}};

bool bit_set(std::uint32_t value, unsigned bit) { return (value >> bit & 1u) != 0; }
const char* on_off(bool on) { return on ? "On" : "Off"; }

// Tx types of the flags' low four bits, from 1.
constexpr std::array<const char*, 3> kTxTypes{
    "Port Tx Type: Short Wave Laser",
    "Port Tx Type: Long Wave Laser LC 1310 nm",
    "Port Tx Type: Long Wave Laser LL 1550 nm",
};

// The PN_Port physical type of the word's top two bits (3 has no line).
constexpr std::array<const char*, 3> kPhysicalTypes{
    "No information about Phy Type provided",
    "The sending VN_Port uses an FC-FS-3 PN_Port or PF Port",
    "The sending VN_Port uses a lossless Ethernet MAC",
};

// ---- Descriptor decoders --------------------------------------------------------

using Decoder = std::uint32_t (*)(Bytes, std::uint32_t&, std::uint32_t);

// The only decoder that uses its word size argument: it becomes the divisor of the value count.
// The walk passes 4, so there each whole value word gets one line.
std::uint32_t decode_request_information(Bytes bytes, std::uint32_t& offset, std::uint32_t word_size) {
    DescriptorWords d(bytes, offset);
    if (!d.valid()) return 0;
    print_heading(RDP_TAG_LINK_SERVICE_REQUEST, d.length(), "Descriptor Len");
    const std::uint32_t last =
        d.read(word_size, [](std::uint32_t, std::uint32_t w) { field("Descriptor Value: 0x%08X", w); });
    end_descriptor();
    return last;
}

// Words 0 to 2 each pack two readings, high half first; words after them are printed raw. A short
// descriptor simply ends early, so readings that did not arrive get no line.
std::uint32_t decode_sfp_diagnostics(Bytes bytes, std::uint32_t& offset, std::uint32_t) {
    DescriptorWords d(bytes, offset);
    if (!d.valid()) return 0;
    print_heading(RDP_TAG_SFP_DIAGNOSTICS, d.length());
    const std::uint32_t last = d.read(kWord, [](std::uint32_t k, std::uint32_t w) {
        const std::uint16_t high = high_half(w);
        const std::uint16_t low = low_half(w);
        switch (k) {
        case 0:
            // The high byte is the whole degrees and the low byte is left out of the converted
            // figure: 0x1F80 prints as 31.
            field("Temperature: 0x%04X %d (C)", high, high >> 8);
            // Example: 0x80E8 is 33000, which CalculateVoltage turns into 3.30 V.
            field("Vcc: 0x%04X %.02f V", low, static_cast<double>(CalculateVoltage(low)));
            break;
        case 1:
            field("Tx Bias: 0x%04X  %.04f mA", high, static_cast<double>(CalculateTxBias(high)));
            field("Tx Power: 0x%04X %.04f mW", low, static_cast<double>(CalculateTxRxPower(low)));
            break;
        case 2:
            field("Rx Power: 0x%04X %.04f mW", high, static_cast<double>(CalculateTxRxPower(high)));
            field("SFP Flag: 0x%04X", low);
            // Called right after the flag line because its own lines are indented with a tab and
            // read as details of that flag word.
            DecodeSFPFlagInfo(low);
            break;
        default: field("Descriptor Value: 0x%08X", w);
        }
    });
    end_descriptor();
    return last;
}

// Each value word is a pair of its own, capabilities in the high half and operating speed in the
// low half, so a descriptor of length 8 prints two pairs of lines.
std::uint32_t decode_port_speed(Bytes bytes, std::uint32_t& offset, std::uint32_t) {
    DescriptorWords d(bytes, offset);
    if (!d.valid()) return 0;
    print_heading(RDP_TAG_PORT_SPEED, d.length());
    const std::uint32_t last = d.read(kWord, [](std::uint32_t, std::uint32_t w) {
        // Cleared first and given the full kSpeedTextSize, the least size for which the capability
        // text is written.
        char capabilities[kSpeedTextSize] = {};
        DecodePortSpeedCapabilities(high_half(w), capabilities, sizeof capabilities);
        field("Port Speed Capabilities: %s", capabilities);
        field("Port Operating Speed: %d Gbps", DecodePortOperatingSpeed(low_half(w)));
    });
    end_descriptor();
    return last;
}

// Indexed by the value word's position, so the order of these labels must match the order of the
// counters in the descriptor.
constexpr std::array<const char*, 6> kLinkErrorCounts{
    "Link Failure Count",           "Loss Of Sync Count",          "Loss Of Signal Count",
    "Primary Sequence Error Count", "Invalid Transmit Word Count", "Invalid CRC Count",
};
// The word right after the six counters. If a counter label is added or removed, this index has to
// be looked at too.
constexpr std::uint32_t kPhysicalTypeWord = 6;

// Words 0 to 5 are counters, word 6 is the physical type, whose meaning is printed beneath its raw
// value, and later words are printed raw.
std::uint32_t decode_link_error_status(Bytes bytes, std::uint32_t& offset, std::uint32_t) {
    DescriptorWords d(bytes, offset);
    if (!d.valid()) return 0;
    print_heading(RDP_TAG_LINK_ERROR_STATUS, d.length());
    const std::uint32_t last = d.read(kWord, [](std::uint32_t k, std::uint32_t w) {
        if (k < kLinkErrorCounts.size()) {
            field("%s: %u", kLinkErrorCounts[k], w);
        } else if (k == kPhysicalTypeWord) {
            field("PN Port Physical Type: 0x%08X", w);
            DecodePNPortPhysicalType(w);
        } else {
            field("Link Error Status Block Value: 0x%08X", w);
        }
    });
    end_descriptor();
    return last;
}

// A name's line when any of its eight bytes is not zero.
void print_wwn(const char* label, std::span<const std::uint8_t, 8> w) {
    if (std::ranges::all_of(w, [](std::uint8_t b) { return b == 0; })) return;
    field("%s: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", label, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// The names can be printed only after all words are in, because each spans two words. Words 0 and
// 1 form the node name, 2 and 3 the port name, and further words are printed as they arrive. The
// array starts as zeros, so a name that did not arrive at all gets no line. Storing the words
// big-endian again restores the byte order of the reply.
std::uint32_t decode_port_name(Bytes bytes, std::uint32_t& offset, std::uint32_t) {
    DescriptorWords d(bytes, offset);
    if (!d.valid()) return 0;
    print_heading(RDP_TAG_PORT_NAME, d.length());
    std::array<std::uint8_t, 16> names{};  // node name, port name
    const std::uint32_t last = d.read(kWord, [&names](std::uint32_t k, std::uint32_t w) {
        if (k < names.size() / kWord)
            brenik::be::store32(names.data() + kWord * k, w);
        else
            field("Descriptor Value (%u): 0x%08X", k, w);
    });
    print_wwn("Node WWN", std::span(names).first<8>());
    print_wwn("Port WWN", std::span(names).last<8>());
    end_descriptor();
    return last;
}

std::uint32_t decode_fec_status(Bytes bytes, std::uint32_t& offset, std::uint32_t) {
    DescriptorWords d(bytes, offset);
    if (!d.valid()) return 0;
    print_heading(RDP_TAG_FEC_STATUS, d.length());
    const std::uint32_t last = d.read(kWord, [](std::uint32_t k, std::uint32_t w) {
        switch (k) {
        case 0: field("Correctable Blocks: %u", w); break;
        case 1: field("UnCorreatable Blocks: %u", w); break;
        default: field("FEC Status Block Value: %u", w);
        }
    });
    end_descriptor();
    return last;
}

// Three words have a meaning of their own: the port's credits, the attached port's credits and the
// round trip time in nanoseconds. Later words are printed in hex.
std::uint32_t decode_buffer_credit(Bytes bytes, std::uint32_t& offset, std::uint32_t) {
    DescriptorWords d(bytes, offset);
    if (!d.valid()) return 0;
    print_heading(RDP_TAG_BUFFER_CREDIT, d.length());
    const std::uint32_t last = d.read(kWord, [](std::uint32_t k, std::uint32_t w) {
        switch (k) {
        case 0: field("FC Port Buffer To Buffer Credits: %u", w); break;
        case 1: field("Attached FC Port Buffer To Buffer Credits: %u", w); break;
        case 2: field("Nominal FC Port RTT: %u ns", w); break;
        default: field("Buffer Credits Status Value: 0x%08X", w);
        }
    });
    end_descriptor();
    return last;
}

// ---- Optical element thresholds ---------------------------------------------------

using Calculator = float (*)(std::uint16_t);

// The four thresholds in their printed order.
struct Thresholds {
    // This order is shared by kThresholdLabels, Element::convert and kHighWarning, all of which
    // are indexed alike; change them together.
    std::array<std::uint16_t, 4> raw;  // high alarm, low alarm, high warning, low warning
    std::uint32_t flags;
};
constexpr std::array<const char*, 4> kThresholdLabels{" High Alarm", " Low Alarm", " High Warning", " Low Warning"};
// Index of the high warning in Thresholds::raw, the one threshold whose decimals an element can
// set.
constexpr std::size_t kHighWarning = 2;

// The elements the flags word names, with the conversion of each threshold.
struct Element {
    // Compared with the whole flags word, not as a mask: 0x10000000 finds Temperature, while
    // 0x10000001 finds no row and goes to print_other_thresholds.
    std::uint32_t flags;
    const char* name;
    // One function for each threshold, in the order of Thresholds::raw. Temperature needs this, as
    // its high and low limits are converted by different rules; the other elements repeat a single
    // function.
    std::array<Calculator, 4> convert;
    // Rx Power uses 4 here, so a high warning of 10000 prints as 1.0000, while the same raw value
    // for Tx Power prints as 1.00.
    int high_warning_decimals;
};
constexpr std::array<Element, 5> kElements{{
    {0x10000000,
     "Temperature",
     {CalculateTemperatureHighAlarm, CalculateTemperatureLowAlarm, CalculateTemperatureHighWarning,
      CalculateTemperatureLowWarning},
     2},
    {0x20000000, "Voltage", {CalculateVoltage, CalculateVoltage, CalculateVoltage, CalculateVoltage}, 2},
    {0x30000000, "Tx Bias", {CalculateTxBias, CalculateTxBias, CalculateTxBias, CalculateTxBias}, 2},
    {0x40000000, "Tx Power", {CalculateTxRxPower, CalculateTxRxPower, CalculateTxRxPower, CalculateTxRxPower}, 2},
    {0x50000000, "Rx Power", {CalculateTxRxPower, CalculateTxRxPower, CalculateTxRxPower, CalculateTxRxPower}, 4},
}};

// Prints two lines for each threshold, the raw value and then the converted one. The precision is
// passed as an argument for the %.*f format, which takes it as an int.
void print_element_thresholds(const Element& element, const Thresholds& t) {
    for (std::size_t i = 0; i < t.raw.size(); ++i) {
        const int decimals = i == kHighWarning ? element.high_warning_decimals : 2;
        field("%s%s: 0x%02x", element.name, kThresholdLabels[i], t.raw[i]);
        field("%s%s: %.*f", element.name, kThresholdLabels[i], decimals,
              static_cast<double>(element.convert[i](t.raw[i])));
    }
}

// A flags word that names no element (a status bit set, say).
void print_other_thresholds(const Thresholds& t) {
    // Unpacks by position, so the names are right only while Thresholds::raw keeps its order.
    const auto [high_alarm, low_alarm, high_warning, low_warning] = t.raw;
    field("High Alarm: %.02f", static_cast<double>(CalculateTemperatureHighAlarm(high_alarm)));
    field("Optical Element Function Flag [0x%02x] High Alarm: 0x%02x", t.flags, high_alarm);
    field("Optical Element Function Flag [0x%02x] Low Alarm: 0x%02x", t.flags, low_alarm);
    field("Optical Element Function Flag [0x%02x] High Warning: 0x%0x", t.flags, high_warning);
    field("Optical Element Function Flag [0x%02x] Low Warning: 0x%02x", t.flags, low_warning);
    // With no element known, the conversions follow the temperature rules. The converted high
    // alarm is printed, while the other three converted values go only to the debug log.
    TUVOLogMessage(kDebug, "RDP: Low Alarm: %.02f", static_cast<double>(CalculateAlarmWarning(low_alarm)));
    TUVOLogMessage(kDebug, "RDP: High Warning: %.02f",
                   static_cast<double>(CalculateTemperatureHighWarning(high_warning)));
    TUVOLogMessage(kDebug, "RDP: Low Warning: %.02f", static_cast<double>(CalculateAlarmWarning(low_warning)));
}

// Collects the words before printing, because the flags in the third word decide how the
// thresholds in the first two are converted. Words that did not arrive stay 0; without a flags
// word no element matches and the thresholds are printed by print_other_thresholds.
std::uint32_t decode_optical_element(Bytes bytes, std::uint32_t& offset, std::uint32_t) {
    DescriptorWords d(bytes, offset);
    if (!d.valid()) return 0;
    print_heading(RDP_TAG_OPTICAL_ELEMENT, d.length());
    std::array<std::uint32_t, 3> words{};  // alarms, warnings, flags
    const std::uint32_t last = d.read(kWord, [&words](std::uint32_t k, std::uint32_t w) {
        if (k < words.size())
            words[k] = w;
        else
            field("Optical Element Data Descriptor Value: 0x%08X", w);
    });
    // Each word holds the high limit in its upper half and the low limit in its lower half. Alarms
    // 0x005A00F6 give a high alarm of 0x005A and a low alarm of 0x00F6.
    const Thresholds t{{high_half(words[0]), low_half(words[0]), high_half(words[1]), low_half(words[1])}, words[2]};
    const auto element = std::ranges::find(kElements, t.flags, &Element::flags);
    if (element != kElements.end())
        print_element_thresholds(*element, t);
    else
        print_other_thresholds(t);
    end_descriptor();
    return last;
}

// ---- Optical product data ---------------------------------------------------------

// The product data's texts: where each lies in the 60 bytes of words 0-14.
struct ProductText {
    const char* label;
    // Offset plus size must stay within the 60 bytes of ProductData, since product_text relies on
    // the table for its bounds. The last row ends exactly there: 52 + 8 = 60.
    std::size_t at;
    std::size_t size;
};
// The first row must stay the vendor name, because read_vendor picks it by index.
constexpr std::array<ProductText, 5> kProductTexts{{
    {"Vendor Name", 0, 16},
    {"Part Number", 16, 16},
    {"Serial Number", 32, 16},
    {"Revision", 48, 4},
    {"Date", 52, 8},
}};
using ProductData = std::array<std::uint8_t, 60>;

// A text of the product data up to its first zero character.
std::string product_text(const ProductData& data, const ProductText& text) {
    const auto* begin = reinterpret_cast<const char*>(data.data() + text.at);
    // strnlen stops at the field's size, so a text that fills its field without a zero is taken
    // whole and does not run into the next one. Padding blanks are kept.
    return {begin, strnlen(begin, text.size)};
}

// Reads the product data's words; further words are printed when `print`.
std::uint32_t read_product_data(DescriptorWords& d, ProductData& data, bool print) {
    // Words 0 to 14 fill the 60 bytes, stored big-endian so that the characters come back in reply
    // order. A short descriptor leaves the rest of the caller's array as it was, which is why both
    // callers clear it first.
    return d.read(kWord, [&data, print](std::uint32_t k, std::uint32_t w) {
        if (k < data.size() / kWord)
            brenik::be::store32(data.data() + kWord * k, w);
        else if (print)
            field("Optical Product Data Descriptor Value: 0x%08X", w);
    });
}

std::uint32_t decode_optical_product(Bytes bytes, std::uint32_t& offset, std::uint32_t) {
    DescriptorWords d(bytes, offset);
    if (!d.valid()) return 0;
    print_heading(RDP_TAG_OPTICAL_PRODUCT, d.length());
    ProductData data{};
    const std::uint32_t last = read_product_data(d, data, true);
    for (const ProductText& text : kProductTexts) field("%s: %s", text.label, product_text(data, text).c_str());
    end_descriptor();
    return last;
}

// The quiet counterpart of decode_optical_product: it reads the same words, but the texts go to
// the debug log and only the vendor name to the caller. Without a descriptor head no words are
// read, so every text is empty and the result is 0. The offset moves just as it does for the
// decoders.
std::uint32_t read_vendor(Bytes bytes, std::uint32_t& offset, char* text, std::uint32_t text_size) {
    DescriptorWords d(bytes, offset);
    ProductData data{};
    const std::uint32_t last = read_product_data(d, data, false);
    for (const ProductText& t : kProductTexts)
        TUVOLogMessage(kDebug, "RDP: switch %s: %s", t.label, product_text(data, t).c_str());
    morix::inventory::copy_terminated(product_text(data, kProductTexts[0]), text, text_size);
    return last;
}

// ---- The walk -----------------------------------------------------------------------

struct DecoderEntry {
    // Matched against a whole word of the list.
    std::uint32_t tag;
    Decoder decode;
};
// The walk's dispatch table. A word that is not listed here is logged and stepped over as a single
// word, without its length being looked at.
constexpr std::array<DecoderEntry, 9> kDecoders{{
    {RDP_TAG_LINK_SERVICE_REQUEST, decode_request_information},
    {RDP_TAG_SFP_DIAGNOSTICS, decode_sfp_diagnostics},
    {RDP_TAG_PORT_SPEED, decode_port_speed},
    {RDP_TAG_LINK_ERROR_STATUS, decode_link_error_status},
    {RDP_TAG_PORT_NAME, decode_port_name},
    {RDP_TAG_FEC_STATUS, decode_fec_status},
    {RDP_TAG_BUFFER_CREDIT, decode_buffer_credit},
    {RDP_TAG_OPTICAL_ELEMENT, decode_optical_element},
    {RDP_TAG_OPTICAL_PRODUCT, decode_optical_product},
}};

// Whether the descriptor whose tag is at `at` lies whole inside the list:
// its head and its value bytes. The one that does not is logged.
bool lies_inside(Bytes list, std::size_t at) {
    // The length word is read only once the head is known to fit. With the tag at 4 and length 12,
    // the list must hold 4 + 8 + 12 = 24 bytes. The caller must already have checked that the tag
    // word itself lies inside, because the log line below reads it even when the head does not
    // fit.
    if (holds(list, at, kHead) && holds(list, at + kHead, word_at(list, at + kWord))) return true;
    TUVOLogMessage(kError, "ParseRDPDataBuffer: descriptor 0x%08X at offset %zu runs past the %zu bytes of the list",
                   word_at(list, at), at, list.size());
    return false;
}

// The first word of the list that is the product data's tag starts the
// vendor name; the flag is set for a TARVIK transceiver.
void scan_vendor(Bytes list, std::uint8_t* vendor_flag) {
    // Starts at 4 to pass over the list length word.
    for (std::size_t at = kWord; holds(list, at, kWord); at += kWord) {
        if (word_at(list, at) != RDP_TAG_OPTICAL_PRODUCT) continue;
        if (!lies_inside(list, at)) return;
        char vendor[kVendorTextSize] = {};
        // A copy of the position, since read_vendor moves the offset it is given.
        auto offset = static_cast<std::uint32_t>(at);
        read_vendor(list, offset, vendor, sizeof vendor);
        // strstr accepts the name anywhere in the vendor text and respects case. The flag is only
        // ever set here, not cleared, so the caller must start it at 0.
        if (std::strstr(vendor, kTarvik) != nullptr && vendor_flag != nullptr) *vendor_flag = 1;
        // Only the first product data descriptor counts, whether or not its vendor matched.
        return;
    }
}

// Every word is tried as a tag; a decoded descriptor leaves the walk on its
// last word. A descriptor that does not lie inside the list ends the walk.
void decode_list(Bytes list) {
    for (std::size_t at = kWord; holds(list, at, kWord); at += kWord) {
        const std::uint32_t word = word_at(list, at);
        const auto entry = std::ranges::find(kDecoders, word, &DecoderEntry::tag);
        if (entry == kDecoders.end()) {
            TUVOLogMessage(kDebug, "ParseRDPDataBuffer: tag or value without a decoder at offset %zu: 0x%08X", at,
                           word);
            continue;
        }
        // Checked before decoding, so a descriptor that is cut short prints nothing, not even its
        // heading.
        if (!lies_inside(list, at)) return;
        auto offset = static_cast<std::uint32_t>(at);
        entry->decode(list, offset, kWord);
        // The loop's own step then moves from the last value word to the next tag. With a tag at 4
        // and length 12 the decoder stops at 20 and the walk goes on at 24. With length 0 it stops
        // on the length word at 8 and goes on at 12. Every decoded descriptor moves the position
        // on by at least a word, so the walk ends.
        at = offset;
    }
}

// Returns 0 in each case, also for a reply too short to hold the length word or a list that was
// cut; those are told only through the log. The vendor is looked for before anything is decoded.
int parse_reply(Bytes reply, std::uint8_t* vendor_flag) {
    if (!holds(reply, 0, kWord)) {
        TUVOLogMessage(kError, "ParseRDPDataBuffer: a reply of %zu bytes holds no descriptor list length",
                       reply.size());
        return 0;
    }
    const std::uint32_t list_length = word_at(reply, 0);
    zefxPrint("Diagnostics Parameters Descriptor List Length: %u Bytes\n", list_length);
    // Added as a size_t so that, where that type is 64 bits wide, a length near 0xFFFFFFFF does
    // not wrap round to a small end.
    const std::size_t end = kWord + std::size_t{list_length};
    if (end > reply.size())
        TUVOLogMessage(kError, "ParseRDPDataBuffer: the list length %u runs past the %zu bytes received", list_length,
                       reply.size());
    // The list keeps the length word at its front, so offsets in it are offsets in the reply, and
    // both walks start at 4. If the stated length is 100 but 80 bytes arrived, the list is those
    // 80; bytes after the stated end are left out.
    const Bytes list = reply.first(std::min(end, reply.size()));
    scan_vendor(list, vendor_flag);
    decode_list(list);
    return 0;
}

// ---- Sending and reading a saved reply ----------------------------------------------

int send_rdp(SDMDevice* device) {
    constexpr char kCaller[] = "SendRDPFromAdapterToSwitch";
    if (device == nullptr) return -1;
    std::uint8_t* received = nullptr;
    std::uint32_t size = 0;
    const std::uint32_t status = CoreELSendRDP(device, &received, &size);
    // Takes hold of the block before the status is looked at, so the error return below is covered
    // as well.
    const morix::CoreBlock<std::uint8_t> reply(received);
    TUVOLogMessage(status == 0 ? kDebug : kError, "%s: CoreELSendRDP (0x%x) (%s)", kCaller, status,
                   SDGetErrorString(status));
    if (status != 0) {
        return static_cast<int>(morix::diag::report_beacon_result(
            MORIX_RDP_REQUEST_FAILED, morix::adapter_message("Unable to send RDP request from HBA %u (%s)", *device)));
    }
    // A null block gives an empty view whatever size was reported. The dump and the adapter header
    // still follow, parsing is skipped, and the result is 0.
    const Bytes bytes = reply ? Bytes(reply.get(), size) : Bytes{};
    morix::diag::log_reply_dump(kCaller, bytes);
    PrintHBAHeader(device);
    std::uint8_t vendor_flag = 0;
    if (reply) parse_reply(bytes, &vendor_flag);
    return 0;
}

// Reads the open file into the buffer in pieces; false on a read error.
bool read_pieces(std::FILE* file, std::span<std::uint8_t> buffer, std::size_t& total) {
    total = 0;
    for (;;) {
        // Never asks for more than the room left. Once the buffer is full this is 0, fread returns
        // 0 and the loop ends, even if the file has grown meanwhile. A file of 1200 bytes is read
        // as 512, 512 and 176, followed by an empty read.
        const std::size_t want = std::min(kFilePiece, buffer.size() - total);
        const std::size_t got = std::fread(buffer.data() + total, 1, want, file);
        // Tested before the count, so a piece that arrived together with an error fails the whole
        // read, and an empty read below means the end of the file or a full buffer.
        if (std::ferror(file) != 0) return false;
        if (got == 0) return true;
        TUVOLogMessage(kDebug, "DisplayRDPInfoFromFile: read %zu bytes", got);
        total += got;
    }
}

int display_file(const char* path) {
    constexpr char kCaller[] = "DisplayRDPInfoFromFile";
    if (path == nullptr) {
        TUVOLogMessage(kError, "%s: no file name", kCaller);
        return -1;
    }
    const morix::logfile::FilePtr file(std::fopen(path, "rb"));
    if (!file) {
        TUVOLogMessage(kError, "%s: Could not open file %s", kCaller, path);
        return -1;
    }
    struct stat status {};
    // Asks the open file and not the path, so the size belongs to the very file that will be read.
    if (::fstat(::fileno(file.get()), &status) != 0) {
        TUVOLogMessage(kError, "%s: Could not read the size of %s", kCaller, path);
        return -1;
    }
    // The sign is tested first, because a negative size would turn into a huge number in the
    // unsigned comparison.
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > RDP_FILE_MAX_SIZE) {
        TUVOLogMessage(kError, "%s: the file %s is too long (%lld bytes)", kCaller, path,
                       static_cast<long long>(status.st_size));
        return -1;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    const morix::CoreBlock<std::uint8_t> buffer(static_cast<std::uint8_t*>(CoreZMalloc(size)));
    if (!buffer) {
        TUVOLogMessage(kError, "DisplayRDPInfoFromFile: Out of Memory.");
        // The one failure here with a code of its own; the other error returns in this function
        // are -1.
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    std::size_t total = 0;
    if (!read_pieces(file.get(), std::span(buffer.get(), size), total)) {
        TUVOLogMessage(kError, "Failed to read the %s file!", path);
        return -1;
    }
    TUVOLogMessage(kDebug, "%s: %zu bytes read from %s", kCaller, total, path);
    // Bounded by the bytes actually read, not by the size asked for earlier, so a file that shrank
    // in between is not parsed beyond its data.
    const Bytes reply(buffer.get(), total);
    morix::diag::log_reply_dump(kCaller, reply);
    std::uint8_t vendor_flag = 0;
    return parse_reply(reply, &vendor_flag);
}

// A decoder called from outside: the buffer and offset must be given.
template <Decoder decode>
std::uint32_t decode_at_boundary(const std::uint8_t* buffer, std::uint32_t length, std::uint32_t* offset,
                                 std::uint32_t word_size) {
    // The return type is spelled out because the lambda returns both a literal 0 and a 32-bit
    // unsigned value, which could not be deduced as one type.
    return morix::at_c_boundary<morix::ZeroOutcomes<std::uint32_t>>([&]() -> std::uint32_t {
        if (buffer == nullptr || offset == nullptr) return 0;
        // The caller's offset is handed on by reference, so after the call it stands on the last
        // word read, ready for a caller that walks the list itself.
        return decode(Bytes(buffer, length), *offset, word_size);
    });
}

// Bit 8 set: a half-degree value below zero; otherwise whole degrees.
float high_threshold_temperature(std::uint16_t raw) {
    // Example: 0x01F6 is 502, and 502 / 2 - 256 gives -5.0. The lowest value with bit 8 alone,
    // 0x0100, gives -128.
    if (bit_set(raw, 8)) return static_cast<float>(raw) / 2.0f - 256.0f;
    // Example: 0x0050 gives 80.
    return static_cast<float>(raw & 0xFF);
}

// The low byte as a value below zero; 0 stays 0.
float low_threshold_temperature(std::uint16_t raw) {
    // The high byte takes no part: 0x00F6 and 0x01F6 both give 246 - 256 = -10.
    const unsigned low = raw & 0xFFu;
    return low == 0 ? 0.0f : static_cast<float>(static_cast<int>(low) - 256);
}

}  // namespace

extern "C" {

int SendRDPFromAdapterToSwitch(SDMDevice* device) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&] { return send_rdp(device); });
}

int DisplayRDPInfoFromFile(const char* path) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&] { return display_file(path); });
}

// The flag may be null when the caller does not want the vendor. When given, it is written only on
// a match, so it must be set to 0 beforehand. A null buffer gives -1.
int ParseRDPDataBuffer(const uint8_t* buffer, uint32_t length, uint8_t* vendorFlag) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&] {
        if (buffer == nullptr) return -1;
        return parse_reply(Bytes(buffer, length), vendorFlag);
    });
}

// Accepts only a size of 4 and returns 0 for others, which cannot be told from a word that is 0.
// It is given no buffer length, so the caller must make sure that four bytes lie at the offset.
uint32_t GetFourBytesRdpData(const uint8_t* buffer, uint32_t offset, uint32_t size) {
    if (buffer == nullptr || size != kWord) return 0;
    return brenik::be::load32(buffer + offset);
}

// Here wordSize matters: it divides the descriptor's length to give the number of values, and 0
// reads none. The result is the last value word, or 0 when there was none.
uint32_t DecodeDiagParamsDescriptorData(const uint8_t* buffer, uint32_t length, uint32_t* offset, uint32_t wordSize) {
    return decode_at_boundary<decode_request_information>(buffer, length, offset, wordSize);
}
// This decoder takes wordSize but does not use it; values are read as four-byte words. The same
// holds for the decoders in the functions that follow.
uint32_t DecodeSFPDiagParamDescriptorData(const uint8_t* buffer, uint32_t length, uint32_t* offset,
                                          uint32_t wordSize) {
    return decode_at_boundary<decode_sfp_diagnostics>(buffer, length, offset, wordSize);
}
uint32_t DecodePortSpeedDescriptorData(const uint8_t* buffer, uint32_t length, uint32_t* offset, uint32_t wordSize) {
    return decode_at_boundary<decode_port_speed>(buffer, length, offset, wordSize);
}
uint32_t DecodeLinkErrorStatusDescriptorData(const uint8_t* buffer, uint32_t length, uint32_t* offset,
                                             uint32_t wordSize) {
    return decode_at_boundary<decode_link_error_status>(buffer, length, offset, wordSize);
}
uint32_t DecodePortNameDescriptorData(const uint8_t* buffer, uint32_t length, uint32_t* offset, uint32_t wordSize) {
    return decode_at_boundary<decode_port_name>(buffer, length, offset, wordSize);
}
uint32_t DecodeFECStatusDescriptorData(const uint8_t* buffer, uint32_t length, uint32_t* offset, uint32_t wordSize) {
    return decode_at_boundary<decode_fec_status>(buffer, length, offset, wordSize);
}
uint32_t DecodeBufferCreditsStatusDescriptorData(const uint8_t* buffer, uint32_t length, uint32_t* offset,
                                                 uint32_t wordSize) {
    return decode_at_boundary<decode_buffer_credit>(buffer, length, offset, wordSize);
}
uint32_t DecodeOpticalElementData(const uint8_t* buffer, uint32_t length, uint32_t* offset, uint32_t wordSize) {
    return decode_at_boundary<decode_optical_element>(buffer, length, offset, wordSize);
}
uint32_t DecodeOpticalProductDataDescriptor(const uint8_t* buffer, uint32_t length, uint32_t* offset,
                                            uint32_t wordSize) {
    return decode_at_boundary<decode_optical_product>(buffer, length, offset, wordSize);
}

// The result is the last word read, as with the other decoders; the vendor name comes back through
// the text buffer. Only the buffer and the offset are tested for null here.
uint32_t DecodeSwitchVendorFromOpticalProductDescriptor(const uint8_t* buffer, uint32_t length, uint32_t* offset,
                                                        char* text, uint32_t textSize) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        if (buffer == nullptr || offset == nullptr) return 0;
        return read_vendor(Bytes(buffer, length), *offset, text, textSize);
    });
}

// Example: 0x0600 has bits 9 and 10 set and gives "32 16 Gbps"; with no known bit set the text is
// just "Gbps". A null buffer, or one below kSpeedTextSize, is not written, and the pointer is
// returned as it came, so the result alone does not show whether there is a text.
char* DecodePortSpeedCapabilities(uint16_t capabilities, char* text, uint32_t textSize) {
    std::string joined;
    for (const SpeedBit& s : kSpeedBits)
        if (bit_set(capabilities, s.bit)) joined += s.text;
    joined += "Gbps";
    if (text != nullptr && textSize >= kSpeedTextSize) morix::inventory::copy_terminated(joined, text, textSize);
    return text;
}

int DecodePortOperatingSpeed(uint16_t speed) {
    if (speed == 0) return 0;
    // Only the lowest set bit counts. 0x0400 is bit 10 and gives 16; 0x0600 gives 32, from bit 9.
    // If the lowest bit is below 6 no row matches and the result is 0, even with higher bits set.
    const auto lowest = static_cast<unsigned>(std::countr_zero(speed));
    const auto s = std::ranges::find(kSpeedBits, lowest, &SpeedBit::bit);
    return s == kSpeedBits.end() ? 0 : s->gbps;
}

int DecodeSFPFlagInfo(uint16_t flags) {
    const unsigned tx_type = flags & 0xFu;
    // Type 0 and types above 3 print no line. The array starts with type 1, hence the subtraction.
    if (tx_type >= 1 && tx_type <= kTxTypes.size()) field("\t%s", kTxTypes[tx_type - 1]);
    // Takes both bits 4 and 6 to print SFP+. For flags 0x0051 the low bits give type 1, short
    // wave, and both bits are set.
    field("\tConnector Type: %s", bit_set(flags, 4) && bit_set(flags, 6) ? "SFP+" : "Other");
    field("\tOptical Port: %s", on_off(bit_set(flags, 4)));
    // The label is worded as a negative, so "On" means that the diagnostics values are not valid.
    field("\tSFP Diagnostics Parameters not valid: %s", on_off(bit_set(flags, 5)));
    // A further connector line that depends on bit 6 alone and appears only while bit 7 is clear.
    // Flags 0x0051 print it as SFP+, while 0x00D1 leave it out.
    if (!bit_set(flags, 7)) field("\tConnector Type: %s", bit_set(flags, 6) ? "SFP+" : "Other");
    if (bit_set(flags, 15))
        field("\tFEC Active Port: %s", on_off(true));
    else
        field("\tFEC Active: %s", on_off(false));
    return 0;
}

int DecodePNPortPhysicalType(uint32_t word) {
    // The shift leaves 0 to 3: 0x40000000 gives 1, the FC port text. Value 3 falls outside the
    // table and prints nothing.
    const uint32_t type = word >> 30;
    if (type < kPhysicalTypes.size()) field("\t%s", kPhysicalTypes[type]);
    return 0;
}

// One raw step is 100 microvolts. The product is computed as an int, where even 65535 * 100 fits.
float CalculateVoltage(uint16_t raw) { return static_cast<float>(raw * 100 * 0.000001); }
// One raw step is 2 microamperes and the result is in milliamperes: 3500 gives 7.0.
float CalculateTxBias(uint16_t raw) { return static_cast<float>(raw * 2 * 0.001); }
// One raw step is 0.1 microwatt and the result is in milliwatts: 10000 gives 1.0, and the largest
// raw value gives 6.5535.
float CalculateTxRxPower(uint16_t raw) { return static_cast<float>(raw * 0.1 * 0.001); }
float CalculateTemperatureHighAlarm(uint16_t raw) { return high_threshold_temperature(raw); }
float CalculateTemperatureHighWarning(uint16_t raw) { return high_threshold_temperature(raw); }
float CalculateTemperatureLowAlarm(uint16_t raw) { return low_threshold_temperature(raw); }
float CalculateTemperatureLowWarning(uint16_t raw) { return low_threshold_temperature(raw); }
// Applies the low limits' rule; print_other_thresholds uses it for the low alarm and the low
// warning.
float CalculateAlarmWarning(uint16_t raw) { return low_threshold_temperature(raw); }

}  // extern "C"
