// The RDP request and its decoder: the simulator's reply sent for and
// printed descriptor by descriptor, a rejected request; the field decoders
// and calculators; the walk over replies whose lengths run past the bytes
// received (exactly sized buffers, so that a read past them is caught by
// the address sanitizer); and saved reply files read in pieces.
#include "morix/diagswitch.h"

#include "morix/coreels.h"
#include "morix/coreutil.h"
#include "morix/logmessage2.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "console_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "seams.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace consoletest;
using bktest::json;
using vhtest::Lines;
using Bytes = std::vector<std::uint8_t>;

// The port number given to the simulated host; the tests look the device up by it with
// vhtest::port and script the rejection for it.
constexpr std::uint32_t kPort = 1;
// The well-known Fibre Channel address of the fabric port that a node port is logged in to; RDP
// requests in these tests go there.
constexpr std::uint32_t kFabricPort = 0xFFFFFE;
// The link service command code of RDP. The reply's first descriptor carries it in its top byte,
// which is why the expected lines hold 0x18000000.
constexpr std::uint8_t kRdp = 0x18;
// Used both as the port's fabric name and as the name of the fabric itself in rdp_host, so the two
// must stay equal for the port to belong to that fabric.
const std::string kFabricName = "10:00:00:05:1e:00:00:01";

// ---- Helpers ------------------------------------------------------------------------

// What zefxPrint wrote while `call` ran, one entry per line.
Lines printed_lines(const std::function<void()>& call) {
    return vhtest::console_of(call, vhtest::Sinks::print, vhtest::Pieces::split);
}

// The tool log, and what it gained while `call` ran.
std::string log_text() { return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or(""); }
std::string logged_by(const std::function<void()>& call) {
    // Only the size is kept: what the call adds is cut from the text read afterwards. A log that
    // does not exist yet reads as empty, so its size is 0.
    const std::size_t before = log_text().size();
    call();
    const std::string after = log_text();
    // A log that became shorter during the call was started anew, so the old size no longer marks
    // a place in it and the whole text is returned.
    return after.size() >= before ? after.substr(before) : after;
}

// A reply built descriptor by descriptor; the list length is the bytes
// after it unless given.
class ReplyBuilder {
public:
    // Appends a word most significant byte first, the order of the wire: 0x0000003C becomes 00 00
    // 00 3C. The shift has to be signed, since the loop ends when it falls below 0.
    ReplyBuilder& word(std::uint32_t w) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(w >> shift));
        return *this;
    }
    // The length word counts the value bytes only, not the tag and length words before them: three
    // words give 12. Passing a length puts a false one in the reply without changing the words
    // that follow, which the bounds cases need.
    ReplyBuilder& descriptor(std::uint32_t tag, const std::vector<std::uint32_t>& words,
                             std::optional<std::uint32_t> length = std::nullopt) {
        word(tag).word(length.value_or(static_cast<std::uint32_t>(4 * words.size())));
        for (const std::uint32_t w : words) word(w);
        return *this;
    }
    // Appends characters with no terminator and no padding; the caller brings them to the field's
    // width.
    ReplyBuilder& text(const std::string& t) {
        bytes_.insert(bytes_.end(), t.begin(), t.end());
        return *this;
    }
    // The reply, exactly as many bytes as it holds.
    Bytes done(std::optional<std::uint32_t> list_length = std::nullopt) const {
        // Works on a copy, so one builder can be finished several times with different list
        // lengths, as bound_cases does.
        Bytes out = bytes_;
        // The list length leaves out its own four bytes. The subtraction cannot wrap, because the
        // builder starts with those four bytes in place.
        const std::uint32_t l = list_length.value_or(static_cast<std::uint32_t>(out.size() - 4));
        // Writes the length over the first four bytes, high byte first: the shifts are 24, 16, 8
        // and 0.
        for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(l >> (24 - 8 * i));
        return out;
    }

private:
    // Starts with room for the list length, which is known only when done() runs. The first
    // descriptor's tag therefore lies at offset 4, the offset where the decoder tests begin.
    Bytes bytes_ = Bytes(4, 0);
};

// Parses a reply at its exact size and returns the printed lines. It also expects a result of 0,
// so the null buffer case, which gives -1, calls the parser directly.
Lines parse(const Bytes& reply, std::uint8_t* flag = nullptr) {
    return printed_lines([&] {
        EXPECT_EQ(ParseRDPDataBuffer(reply.data(), static_cast<std::uint32_t>(reply.size()), flag), 0);
    });
}

// Compares whole lines, so leading tabs and the blanks that pad the product fields count.
bool has_line(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t count_of(const Lines& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Sixteen product-data characters: the text, then blanks.
std::string padded(const std::string& text, std::size_t size) { return text + std::string(size - text.size(), ' '); }

// An Optical Product Data descriptor with this vendor name.
ReplyBuilder product_reply(const std::string& vendor) {
    ReplyBuilder r;
    // 60 is the sum of the fields: three of 16 characters, a revision of 4 and a date of 8. The
    // tag and length are written by hand because the value is text and not words.
    r.word(RDP_TAG_OPTICAL_PRODUCT).word(60);
    // No text may be longer than its field: padded subtracts the sizes without a sign, and a
    // longer text would ask for a huge run of blanks.
    r.text(padded(vendor, 16)).text(padded("PART", 16)).text(padded("SERIAL", 16)).text("B   ").text("20231231");
    return r;
}

const Lines kDashes{"---------------------------------"};

// ---- The simulator's reply ----------------------------------------------------------

// A port cabled to the F_Port of one switch; its speed fields give the
// reply's port speed word.
json rdp_host() {
    // In the supported speeds 0x8C00, bits 10, 11 and 15 stand for 16, 8 and 1 Gbps; the operating
    // speed 0x0400 is bit 10 alone, 16 Gbps. Both appear in the expected Port Speed lines.
    const json port = bktest::phys_port(
        kPort, {{"topology", 8}, {"fabric_name", kFabricName}, {"supported_speed", 0x8C00}, {"speed", 0x0400}});
    json host = adapter_host("RDP1", {port});
    const json f_port = {{"wwpn", bktest::wwn(0x24, 1)},
                         {"number", 1},
                         {"type", "0x81"},
                         {"attached", json::array({bktest::wwn(0x21, kPort)})}};
    // The switch holds the F_Port whose attached list names the adapter port; its node and port
    // names come back in the reply's Port Name descriptor.
    const json sw = {{"wwn", bktest::wwn(0x10, 1)}, {"domain_id", 1}, {"ports", json::array({f_port})}};
    host["fabrics"] = json::array({{{"name", kFabricName}, {"switches", json::array({sw})}}});
    return host;
}

// The five lines that open each descriptor. The length line is passed whole because its wording
// differs: the link service descriptor prints "Descriptor Len", the others "Descriptor Length".
Lines heading(const std::string& title, const std::string& tag, const std::string& length_line) {
    return {kDashes[0], title, kDashes[0], "Descriptor Tag: " + tag, length_line};
}

// Takes the left side by value, so a chain of additions extends a copy and leaves the operands,
// such as shared constants, as they were.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The simulator's reply, line by line after the adapter header.
Lines simulator_reply_lines() {
    // The list length is the sum of seven descriptors: values of 4, 12, 4, 28, 16, 12 and 60 bytes
    // make 136, and 8 bytes of tag and length for each add 56, giving 192. The SFP values scale
    // their raw words: 0x8000 is 32768, times 0.0001 gives 3.2768, printed as 3.28 V; 0x1800 is
    // 6144, times 0.002 gives 12.2880 mA; 0x1F40 is 8000, times 0.0001 gives 0.8000 mW.
    return Lines{"Diagnostics Parameters Descriptor List Length: 192 Bytes"} +
           heading("Diagnostics Parameters Descriptor", "Link Service Request Information",
                   "Descriptor Len: 4 Bytes") +
           Lines{"Descriptor Value: 0x18000000", ""} +
           heading("SFP Diagnostics Param Descriptor", "SFP Diagnostics", "Descriptor Length: 12 Bytes") +
           Lines{"Temperature: 0x1E00 30 (C)",
                 "Vcc: 0x8000 3.28 V",
                 "Tx Bias: 0x1800  12.2880 mA",
                 "Tx Power: 0x1F40 0.8000 mW",
                 "Rx Power: 0x1C00 0.7168 mW",
                 "SFP Flag: 0x0000",
                 "\tConnector Type: Other",
                 "\tOptical Port: Off",
                 "\tSFP Diagnostics Parameters not valid: Off",
                 "\tConnector Type: Other",
                 "\tFEC Active: Off",
                 ""} +
           heading("Port Speed Descriptor", "Port Speed", "Descriptor Length: 4 Bytes") +
           Lines{"Port Speed Capabilities: 16 8 1 Gbps", "Port Operating Speed: 16 Gbps", ""} +
           heading("Link Error Status Block Descriptor", "Link Error Status Block", "Descriptor Length: 28 Bytes") +
           Lines{"Link Failure Count: 0",
                 "Loss Of Sync Count: 0",
                 "Loss Of Signal Count: 0",
                 "Primary Sequence Error Count: 0",
                 "Invalid Transmit Word Count: 0",
                 "Invalid CRC Count: 0",
                 "PN Port Physical Type: 0x00000001",
                 "\tNo information about Phy Type provided",
                 ""} +
           heading("Port Name Descriptor", "Port Name", "Descriptor Length: 16 Bytes") +
           Lines{"Node WWN: 10:00:00:1e:6b:00:00:01", "Port WWN: 24:00:00:1e:6b:00:00:01", ""} +
           heading("Buffer Credits Status Descriptor", "Buffer Credit", "Descriptor Length: 12 Bytes") +
           Lines{"FC Port Buffer To Buffer Credits: 8", "Attached FC Port Buffer To Buffer Credits: 16",
                 "Nominal FC Port RTT: 0 ns", ""} +
           heading("Optical Product Data Descriptor", "Optical Product Data", "Descriptor Length: 60 Bytes") +
           Lines{"Vendor Name: " + padded("BRENIK", 16), "Part Number: " + padded("SFP32-SR", 16),
                 "Serial Number: " + padded("SN000001", 16), "Revision: A   ", "Date: 20240101", ""};
}

// The lines as one text, so that a difference shows line by line.
std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The lines from the list length on: what follows the adapter header.
Lines from_list_length(const Lines& lines) {
    // rfind with position 0 matches only at the start of the line. If no line matches, the result
    // is empty and the comparison in the test fails, rather than an iterator being used wrongly.
    const auto start = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Diagnostics Parameters Descriptor List Length", 0) == 0;
    });
    return Lines(start, lines.end());
}

// Sent through the port, the reply comes back decoded descriptor by
// descriptor after the adapter header, its bytes dumped in the log; the
// same bytes saved to a file print the same lines.
TEST(RdpRequest, SimulatorReplyDecodedDescriptorByDescriptor) {
    vhtest::on_view_host(rdp_host(), [] {
        // The log has to be on before the request is sent, since the dump and the debug lines are
        // checked from what this one call adds.
        enable_tool_log();
        // -2 is none of the results expected here, so a call that never assigned it would show.
        int result = -2;
        Lines lines;
        // One request feeds both checks: the inner capture takes the printed lines, the outer one
        // the log text.
        const std::string log = logged_by([&] { lines = printed_lines([&] { result = SendRDPFromAdapterToSwitch(&vhtest::port(kPort)); }); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(joined(from_list_length(lines)), joined(simulator_reply_lines()));
        EXPECT_GT(lines.size(), simulator_reply_lines().size()) << "the adapter header comes first";
        // The dump starts with the list length 0xC0, which is 192, then the first descriptor: tag
        // 1, length 4 and the value 0x18000000.
        EXPECT_NE(log.find("SendRDPFromAdapterToSwitch: 0000:  00 00 00 C0  00 00 00 01  00 00 00 04  18 00 00 00"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("RDP: Port Operating Speed: 16 Gbps"), std::string::npos) << "one debug line per field";

        std::uint8_t* reply = nullptr;
        std::uint32_t size = 0;
        // Asks for the raw reply without decoding it. The buffer is handed to the caller, who
        // releases it with CoreFree once its bytes are in the file.
        ASSERT_EQ(CoreELSendRDP(&vhtest::port(kPort), &reply, &size), 0u);
        const std::string dir = enter_fresh_folder("rdp_saved");
        const std::string path = dir + "/reply.bin";
        {
            // The inner block closes the stream, so the bytes are flushed to the file before
            // DisplayRDPInfoFromFile opens it.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(reply), size);
        }
        CoreFree(reply);
        // Compared without trimming: a reply from a file has no adapter, so no header comes before
        // the list length.
        EXPECT_EQ(joined(printed_lines([&] { EXPECT_EQ(DisplayRDPInfoFromFile(path.c_str()), 0); })),
                  joined(simulator_reply_lines()));
    });
}

// A fabric that rejects the request: 104 and the message, on the console or
// as the XML status; nothing decoded. No device: -1 and nothing printed.
TEST(RdpRequest, RejectedAndNoDevice) {
    vhtest::on_view_host(rdp_host(), [] {
        SDMDevice& device = vhtest::port(kPort);
        // Built from the device's own number and model, so the test does not depend on how the
        // host numbers its adapters.
        const std::string message = "Unable to send RDP request from HBA " + std::to_string(device.DeviceNumber) +
                                    " (" + std::string(device.DeviceNodeProperty.Model) + ")";
        // Set up before the first send; both sends below, the console one and the XML one, must
        // come back rejected.
        bksim::script_els_reject(kPort, kFabricPort, kRdp, 0x09, 0, 0, 2);
        int result = 0;
        // The whole output has to equal the one message, which also proves that no descriptor was
        // decoded.
        EXPECT_EQ(vhtest::printed_by([&] { result = SendRDPFromAdapterToSwitch(&device); }), Lines{message});
        EXPECT_EQ(result, 104);

        const XmlOutput xml;
        const std::string report = console_text([&] { result = SendRDPFromAdapterToSwitch(&device); });
        EXPECT_EQ(result, 104);
        // The XML status is 1 while the function still returns 104: the report and the return
        // value carry different codes for the same failure.
        EXPECT_NE(report.find("<Status> 1 </Status>"), std::string::npos) << report;
        EXPECT_NE(report.find("<ErrorMsg> " + message + " </ErrorMsg>"), std::string::npos) << report;

        // Still under XML output, so this shows that a null device writes no report either.
        EXPECT_TRUE(console_text([&] { result = SendRDPFromAdapterToSwitch(nullptr); }).empty());
        EXPECT_EQ(result, -1);
    });
}

// ---- Field decoders and calculators ----------------------------------------------

TEST(RdpFields, SpeedCapabilitiesAndOperatingSpeed) {
    char text[128] = "untouched";
    // The function returns the buffer it was given, so the pointers are compared; the text is
    // checked on the next line.
    EXPECT_EQ(DecodePortSpeedCapabilities(0x8C00, text, sizeof text), text);
    EXPECT_STREQ(text, "16 8 1 Gbps");
    // The order follows the bits and not the speeds: bit 6 is 256 and bit 15 is 1, and 10 stands
    // between 8 and 4 because it is bit 12.
    DecodePortSpeedCapabilities(0xFFC0, text, sizeof text);
    EXPECT_STREQ(text, "256 128 64 32 16 8 10 4 2 1 Gbps") << "bits 6 to 15 in order";
    DecodePortSpeedCapabilities(0x003F, text, sizeof text);
    EXPECT_STREQ(text, "Gbps") << "bits 0 to 5 add nothing";
    // One byte below the accepted size, to fix the limit exactly: the buffer comes back with its
    // old text.
    char small[127] = "kept";
    EXPECT_EQ(DecodePortSpeedCapabilities(0x8000, small, sizeof small), small);
    EXPECT_STREQ(small, "kept") << "a text below 128 bytes is left alone";
    EXPECT_EQ(DecodePortSpeedCapabilities(0x8000, nullptr, 128), nullptr);

    // A field with several bits set shows which one decides: 0x0480 has bits 7 and 10 and gives
    // 128, the lower bit. 0x0401 gives 0, although its bit 10 alone would be 16, because bit 0
    // names no speed.
    const std::vector<std::pair<std::uint16_t, int>> speeds{
        {0x0400, 16}, {0x0002, 0}, {0x0000, 0}, {0x0040, 256}, {0x8000, 1}, {0x1000, 10}, {0x0480, 128}, {0x0401, 0},
    };
    for (const auto& [field, gbps] : speeds) EXPECT_EQ(DecodePortOperatingSpeed(field), gbps) << std::hex << field;
}

// One row for the calculator table. The calculators share one signature, so a function pointer
// lets a single loop run them all.
struct CalculatorCase {
    float (*calculate)(std::uint16_t);
    std::uint16_t raw;
    double expected;
};

TEST(RdpFields, Calculators) {
    // The linear rows are raw value times step: 0x8000 is 32768 × 0.0001 = 3.2768 for voltage,
    // 0x1800 is 6144 × 0.002 = 12.288 for Tx bias, and 0xFFFF is 65535 × 0.0001 = 6.5535, the
    // largest power a field can hold. In the low alarm row 0x00FB the byte 251 is read as signed,
    // 251 - 256 = -5.
    const std::vector<CalculatorCase> cases{
        {CalculateTemperatureHighAlarm, 0x0150, -88.0},  {CalculateTemperatureHighAlarm, 0x0050, 80.0},
        {CalculateTemperatureHighWarning, 0x0150, -88.0}, {CalculateTemperatureHighWarning, 0x00FF, 255.0},
        {CalculateTemperatureLowAlarm, 0x00FB, -5.0},    {CalculateTemperatureLowAlarm, 0x0005, -251.0},
        {CalculateTemperatureLowAlarm, 0x0000, 0.0},     {CalculateTemperatureLowAlarm, 0x7F00, 0.0},
        {CalculateTemperatureLowWarning, 0x00FB, -5.0},  {CalculateAlarmWarning, 0x0005, -251.0},
        {CalculateVoltage, 0x8000, 3.2768},              {CalculateTxBias, 0x1800, 12.288},
        {CalculateTxRxPower, 0x1F40, 0.8},               {CalculateTxRxPower, 0xFFFF, 6.5535},
    };
    // The calculators return float, which cannot hold values such as 3.2768 exactly, so the
    // comparison allows a small difference.
    for (const CalculatorCase& c : cases) EXPECT_NEAR(c.calculate(c.raw), c.expected, 1e-4) << std::hex << c.raw;
}

TEST(RdpFields, FlagAndPhysicalTypeLines) {
    // 0x8053 taken apart: the low four bits are 3, the Tx type; bit 4 turns the optical port on;
    // bit 5 is clear, so the parameters are not marked invalid; bit 6 without bit 7 gives SFP+;
    // bit 15 reports FEC as active.
    EXPECT_EQ(printed_lines([] { EXPECT_EQ(DecodeSFPFlagInfo(0x8053), 0); }),
              (Lines{"\tPort Tx Type: Long Wave Laser LL 1550 nm", "\tConnector Type: SFP+", "\tOptical Port: On",
                     "\tSFP Diagnostics Parameters not valid: Off", "\tConnector Type: SFP+",
                     "\tFEC Active Port: On"}));
    // Bit 7 set drops the second connector line; Tx type 4 prints none.
    EXPECT_EQ(printed_lines([] { DecodeSFPFlagInfo(0x00E4); }),
              (Lines{"\tConnector Type: Other", "\tOptical Port: Off", "\tSFP Diagnostics Parameters not valid: On",
                     "\tFEC Active: Off"}));
    // The low four bits are 1, short wave, and bit 6 is set. Bit 15 is clear, so the FEC line
    // takes its other wording, "FEC Active: Off".
    EXPECT_EQ(printed_lines([] { DecodeSFPFlagInfo(0x0041); }),
              (Lines{"\tPort Tx Type: Short Wave Laser", "\tConnector Type: Other", "\tOptical Port: Off",
                     "\tSFP Diagnostics Parameters not valid: Off", "\tConnector Type: SFP+", "\tFEC Active: Off"}));

    // The two top bits choose the line: bit 30 alone here, bit 31 alone in the next case, where
    // the low bit set as well changes nothing. With both set no line is printed.
    EXPECT_EQ(printed_lines([] { DecodePNPortPhysicalType(0x40000000); }),
              Lines{"\tThe sending VN_Port uses an FC-FS-3 PN_Port or PF Port"});
    EXPECT_EQ(printed_lines([] { DecodePNPortPhysicalType(0x80000001); }),
              Lines{"\tThe sending VN_Port uses a lossless Ethernet MAC"});
    EXPECT_TRUE(printed_lines([] { DecodePNPortPhysicalType(0xC0000000); }).empty());
}

// ---- Descriptors ----------------------------------------------------------------------

// The vendor flag is set only for "TARVIK" in that case; the flag is never
// cleared.
TEST(RdpDescriptors, TarvikVendorFlag) {
    std::uint8_t flag = 0;
    const Lines lines = parse(product_reply("TARVIK").done(), &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(has_line(lines, "Vendor Name: " + padded("TARVIK", 16)));
    EXPECT_TRUE(has_line(lines, "Date: 20231231"));

    flag = 0;
    parse(product_reply("Tarvik").done(), &flag);
    EXPECT_EQ(flag, 0);
    // 7 is neither 0 nor 1, so the check shows that another vendor leaves the flag untouched
    // instead of writing a value.
    flag = 7;
    parse(product_reply("OTHER").done(), &flag);
    EXPECT_EQ(flag, 7);
    parse(product_reply("TARVIK").done(), nullptr);  // no flag to set

    // Shorter than the 16-character vendor field on purpose: seven characters and the terminator
    // fit, so "TARVIK LONGNAME" is cut after the blank.
    char vendor[8] = {};
    const Bytes reply = product_reply("TARVIK LONGNAME").done();
    // The decoder is entered with the offset on the descriptor's tag, just past the list length.
    std::uint32_t offset = 4;
    EXPECT_TRUE(printed_lines([&] {
                    DecodeSwitchVendorFromOpticalProductDescriptor(reply.data(), static_cast<std::uint32_t>(reply.size()),
                                                                   &offset, vendor, sizeof vendor);
                }).empty());
    EXPECT_STREQ(vendor, "TARVIK ") << "bounded by the text";
    // The tag is at 4, the length at 8 and the 60 value bytes at 12 to 71, so the last word begins
    // at 68. A walk can then go on by stepping one word.
    EXPECT_EQ(offset, 4u + 4 + 60) << "on the last value word";
}

// Takes the flags first for easy reading, while the descriptor holds them last, after the alarm
// and warning words.
Lines element_lines(std::uint32_t flags, std::uint32_t alarms, std::uint32_t warnings) {
    const Lines lines = parse(ReplyBuilder().descriptor(RDP_TAG_OPTICAL_ELEMENT, {alarms, warnings, flags}).done());
    // Skips the list length line and the five heading lines, and drops the blank line at the end.
    // This needs a descriptor that was really decoded; with fewer lines the range would be
    // invalid.
    return Lines(lines.begin() + 6, lines.end() - 1);  // the value lines
}

TEST(RdpDescriptors, OpticalElementThresholds) {
    // Each word holds two thresholds, the high one in its upper half: 0x015000FB is high alarm
    // 0x0150 and low alarm 0x00FB. The top four bits of the flags choose the quantity: 1 is
    // temperature, 2 voltage and 5 Rx power in these cases.
    EXPECT_EQ(element_lines(0x10000000, 0x015000FB, 0x00500005),
              (Lines{"Temperature High Alarm: 0x150", "Temperature High Alarm: -88.00", "Temperature Low Alarm: 0xfb",
                     "Temperature Low Alarm: -5.00", "Temperature High Warning: 0x50", "Temperature High Warning: 80.00",
                     "Temperature Low Warning: 0x05", "Temperature Low Warning: -251.00"}));
    // Raw values 3 and 4 are 0.0003 and 0.0004 mW, small enough to show the precision of each
    // line: the high warning keeps its digits, the low warning is rounded to 0.00.
    const Lines rx = element_lines(0x50000000, 0x00010002, 0x00030004);
    EXPECT_TRUE(has_line(rx, "Rx Power High Warning: 0.0003")) << "four decimals";
    EXPECT_TRUE(has_line(rx, "Rx Power Low Warning: 0.00"));
    EXPECT_TRUE(has_line(element_lines(0x20000000, 0x80000000, 0), "Voltage High Alarm: 3.28"));
    // A status bit set: the generic lines, not the temperature ones.
    EXPECT_EQ(element_lines(0x10000008, 0x015000FB, 0x00500005),
              (Lines{"High Alarm: -88.00", "Optical Element Function Flag [0x10000008] High Alarm: 0x150",
                     "Optical Element Function Flag [0x10000008] Low Alarm: 0xfb",
                     "Optical Element Function Flag [0x10000008] High Warning: 0x50",
                     "Optical Element Function Flag [0x10000008] Low Warning: 0x05"}));
}

// Words beyond the named ones are printed raw; a tag without a decoder is
// walked word by word, each word logged.
TEST(RdpDescriptors, FurtherWordsAndTagsWithoutDecoder) {
    enable_tool_log();
    // The first descriptor has no decoder. The other two each carry one word more than their named
    // fields, and the port name starts with two zero words as its node name.
    const Bytes reply = ReplyBuilder()
                            .descriptor(0x00010004, {0x11111111, 0x22222222})
                            .descriptor(RDP_TAG_FEC_STATUS, {3, 4, 5})
                            .descriptor(RDP_TAG_PORT_NAME, {0, 0, 0x21000000, 0x00000001, 0xABCD})
                            .done();
    Lines lines;
    const std::string log = logged_by([&] { lines = parse(reply); });
    // Four words are walked: the tag, the length and the two values. The descriptors after it are
    // still decoded, so the walk finds its way back to a known tag.
    EXPECT_EQ(occurrences(log, "without a decoder"), 4u) << log;
    EXPECT_NE(log.find("0x00010004"), std::string::npos);
    EXPECT_NE(log.find("0x22222222"), std::string::npos);
    EXPECT_TRUE(has_line(lines, "Correctable Blocks: 3"));
    EXPECT_TRUE(has_line(lines, "UnCorreatable Blocks: 4"));
    EXPECT_TRUE(has_line(lines, "FEC Status Block Value: 5"));
    // The number in brackets is the word's index from 0: words 0 to 3 are the two names, so the
    // fifth word is number 4.
    EXPECT_TRUE(has_line(lines, "Descriptor Value (4): 0x0000ABCD"));
    EXPECT_TRUE(has_line(lines, "Port WWN: 21:00:00:00:00:00:00:01"));
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Node WWN"); }))
        << "an all-zero node name is not shown";

    // A word of an undecoded descriptor that equals a decoded tag starts a
    // decode there.
    const Bytes inner = ReplyBuilder().descriptor(0x00010004, {RDP_TAG_FEC_STATUS, 8, 1, 2}).done();
    EXPECT_TRUE(has_line(parse(inner), "UnCorreatable Blocks: 2"));
}

// Each decoder leaves the offset on the last word it read and returns it.
TEST(RdpDescriptors, DecoderOffsetRule) {
    // Layout: the list length at 0, the credit descriptor at 4 to 23, then the FEC tag at 24 and
    // its length word at 28, where the reply ends.
    const Bytes reply = ReplyBuilder().descriptor(RDP_TAG_BUFFER_CREDIT, {8, 16, 99}).descriptor(RDP_TAG_FEC_STATUS, {}).done();
    const auto size = static_cast<std::uint32_t>(reply.size());
    std::uint32_t offset = 4;
    // The third value, 99, is the last word read and so the return value; the offset ends on it at
    // 20.
    printed_lines([&] { EXPECT_EQ(DecodeBufferCreditsStatusDescriptorData(reply.data(), size, &offset, 4), 99u); });
    EXPECT_EQ(offset, 4u + 4 + 12);
    offset = 24;
    // With a length of 0 the last word read is the length itself, so the decoder returns 0 and
    // stays there.
    printed_lines([&] { EXPECT_EQ(DecodeFECStatusDescriptorData(reply.data(), size, &offset, 4), 0u); });
    EXPECT_EQ(offset, 28u) << "on the length word when there is no value";
    // The request information counts its words by the word size given.
    const Bytes info = ReplyBuilder().descriptor(RDP_TAG_LINK_SERVICE_REQUEST, {1, 2, 3, 4}).done();
    offset = 4;
    Lines lines = printed_lines([&] {
        // The length of 16 divided by a word size of 8 gives two words, yet each step is still
        // four bytes: the values 1 and 2 are read at offsets 12 and 16.
        EXPECT_EQ(DecodeDiagParamsDescriptorData(info.data(), static_cast<std::uint32_t>(info.size()), &offset, 8), 2u);
    });
    EXPECT_EQ(count_of(lines, "Descriptor Value: 0x00000001") + count_of(lines, "Descriptor Value: 0x00000002"), 2u);
    EXPECT_EQ(offset, 16u);
    offset = 4;
    // The word size is a divisor here, so 0 has to be handled before the division.
    EXPECT_EQ(DecodeDiagParamsDescriptorData(info.data(), static_cast<std::uint32_t>(info.size()), &offset, 0), 0u)
        << "no words for a word size of 0";
    // Offset 4 holds the first tag. A word size other than 4, as in the next call, gives 0, and so
    // does a null buffer.
    EXPECT_EQ(GetFourBytesRdpData(info.data(), 4, 4), RDP_TAG_LINK_SERVICE_REQUEST);
    EXPECT_EQ(GetFourBytesRdpData(info.data(), 4, 2), 0u);
    EXPECT_EQ(GetFourBytesRdpData(nullptr, 0, 4), 0u);
    EXPECT_EQ(DecodeFECStatusDescriptorData(nullptr, 8, &offset, 4), 0u);
}

// ---- Replies whose lengths run past the bytes received ------------------------------

struct BoundCase {
    // Becomes the test's name through the generator below, so it must be unique and made of
    // letters, digits or underscores.
    const char* name;
    Bytes reply;
    bool first_decoded;    // the FEC descriptor before the bad spot
    bool second_decoded;   // the buffer credit descriptor at the bad spot
};

std::vector<BoundCase> bound_cases() {
    // The good first descriptor, at bytes 4 to 19. It is copied into each variant, so that the
    // cases differ only in what comes after it or in the list length.
    const ReplyBuilder fec = ReplyBuilder().descriptor(RDP_TAG_FEC_STATUS, {1, 2});
    ReplyBuilder two = fec;
    two.descriptor(RDP_TAG_BUFFER_CREDIT, {8, 16, 0});
    const Bytes whole = two.done();
    ReplyBuilder huge = fec;
    // Four value bytes with a length near the 32-bit limit. Added to the value offset 28 in 32
    // bits it wraps to 24, which would look as if it lay inside the reply; a bounds check has to
    // compare without such a sum.
    huge.descriptor(RDP_TAG_BUFFER_CREDIT, {8}, 0xFFFFFFFC);
    // Ends after the second tag, so the walk must not read a length word that is not there.
    ReplyBuilder head_only = fec;
    head_only.word(RDP_TAG_BUFFER_CREDIT);
    // The whole reply is 40 bytes with a list length of 36. A list length of 0x1000 is limited by
    // the bytes received, so both still decode. Cutting four received bytes, or giving a list
    // length of 32 that ends at byte 36, cuts the second descriptor, which ends at 40. A list
    // length of 12 ends at byte 16, inside the first descriptor, which ends at 20.
    return {
        {"Whole", whole, true, true},
        {"ListLengthPastReceived", two.done(0x1000), true, true},
        {"ReceivedCutsSecond", Bytes(whole.begin(), whole.end() - 4), true, false},
        {"ListLengthCutsSecond", two.done(static_cast<std::uint32_t>(whole.size() - 8)), true, false},
        {"DescriptorLengthWraps", huge.done(), true, false},
        {"HeadCut", head_only.done(), true, false},
        {"ListLengthCutsFirst", two.done(12), false, false},
        {"ListLengthZero", two.done(0), false, false},
    };
}

// Each case is a test of its own, so a failure names the kind of bad length.
class RdpBounds : public ::testing::TestWithParam<BoundCase> {};

// A descriptor is decoded only when it lies whole inside both the list
// length and the bytes received; the walk stops at the first that does
// not, logged, and reads nothing past the reply.
TEST_P(RdpBounds, WalkStopsAtTheFirstDescriptorOutside) {
    enable_tool_log();
    const BoundCase& c = GetParam();
    Lines lines;
    const std::string log = logged_by([&] { lines = parse(c.reply); });
    // The values 2 and 8 stand in one descriptor each, so these lines show which of the two was
    // decoded.
    EXPECT_EQ(has_line(lines, "UnCorreatable Blocks: 2"), c.first_decoded);
    EXPECT_EQ(has_line(lines, "FC Port Buffer To Buffer Credits: 8"), c.second_decoded);
    EXPECT_EQ(has_line(lines, "Buffer Credits Status Descriptor"), c.second_decoded) << "no heading either";
    // The log line is checked only where the walk stops at the second descriptor; in the whole
    // replies nothing is cut.
    if (c.first_decoded && !c.second_decoded) {
        EXPECT_NE(log.find("runs past"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, RdpBounds, ::testing::ValuesIn(bound_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Fewer than four bytes hold no list length: nothing printed. A null buffer
// gives -1.
TEST(RdpBoundsShort, ShortAndNullReplies) {
    // The bytes are 0xFF, so a list length put together from a short reply would show up as a
    // printed line.
    for (const std::size_t size : {1u, 3u}) {
        const Bytes reply(size, 0xFF);
        EXPECT_TRUE(printed_lines([&] {
                        EXPECT_EQ(ParseRDPDataBuffer(reply.data(), static_cast<std::uint32_t>(size), nullptr), 0);
                    }).empty());
    }
    // Four bytes exist but the size says 0: the size given decides, not the buffer. The last check
    // passes the same bytes with their real size, and the length line appears.
    const Bytes four{0, 0, 0, 0};
    EXPECT_TRUE(printed_lines([&] { EXPECT_EQ(ParseRDPDataBuffer(four.data(), 0, nullptr), 0); }).empty());
    EXPECT_TRUE(printed_lines([] { EXPECT_EQ(ParseRDPDataBuffer(nullptr, 8, nullptr), -1); }).empty());
    EXPECT_EQ(parse(four), Lines{"Diagnostics Parameters Descriptor List Length: 0 Bytes"});
}

// ---- Saved reply files --------------------------------------------------------------

std::string write_file(const std::string& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir + "/" + name;
    // The stream closes when the function returns, so the file is complete before a caller uses
    // the path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// 1,300 bytes are read in pieces of 512, 512 and 276 and parsed whole:
// the descriptor at the end is decoded.
TEST(RdpFile, ReadInPiecesAndParsedWhole) {
    enable_tool_log();
    const std::string dir = enter_fresh_folder("rdp_file");
    // The size less the list length (4), the filler's tag and length (8) and the FEC descriptor
    // (16) leaves 1272 bytes, or 318 words. They must be zero: a filler word equal to a known tag
    // would start a decode inside it.
    const std::vector<std::uint32_t> filler((1300 - 4 - 8 - 16) / 4, 0);
    const Bytes reply = ReplyBuilder().descriptor(0x00010004, filler).descriptor(RDP_TAG_FEC_STATUS, {5, 7}).done();
    ASSERT_EQ(reply.size(), 1300u);
    const std::string path = write_file(dir, "rdp.bin", reply);
    Lines lines;
    int result = -2;
    const std::string log = logged_by([&] { lines = printed_lines([&] { result = DisplayRDPInfoFromFile(path.c_str()); }); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(has_line(lines, "Correctable Blocks: 5"));
    EXPECT_TRUE(has_line(lines, "UnCorreatable Blocks: 7"));
    // Two reads of 512 and one of 276 add up to 1300, so the last read is a short one and the
    // pieces must be joined at the right offsets.
    EXPECT_EQ(occurrences(log, "DisplayRDPInfoFromFile: read 512 bytes"), 2u) << log;
    EXPECT_EQ(occurrences(log, "DisplayRDPInfoFromFile: read 276 bytes"), 1u);
    // 0x0510 is 1296, the offset of the reply's last word, which holds the second FEC value, 7.
    EXPECT_NE(log.find("DisplayRDPInfoFromFile: 0510:  00 00 00 07\n"), std::string::npos)
        << "the dump's last line ends with the reply";
}

// A file of 0 bytes has no buffer (115); one byte over the limit, a missing
// file or no name give -1; a buffer that cannot be had gives 115.
TEST(RdpFile, Refusals) {
    enable_tool_log();
    const std::string dir = enter_fresh_folder("rdp_refusals");
    EXPECT_EQ(DisplayRDPInfoFromFile(write_file(dir, "empty.bin", {}).c_str()), 115);

    const std::string sparse = write_file(dir, "sparse.bin", {});
    // Sets the size without writing data, so a file one byte over the limit costs little disk
    // space. The check therefore rests on the file's size alone.
    ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(RDP_FILE_MAX_SIZE) + 1), 0);
    EXPECT_EQ(DisplayRDPInfoFromFile(sparse.c_str()), -1);

    std::string log = logged_by([&] { EXPECT_EQ(DisplayRDPInfoFromFile((dir + "/missing.bin").c_str()), -1); });
    EXPECT_NE(log.find("Could not open file"), std::string::npos) << log;
    EXPECT_EQ(DisplayRDPInfoFromFile(nullptr), -1);

    // A valid reply, so that the failed allocation is the only reason left for the refusal.
    const std::string small = write_file(dir, "small.bin", product_reply("X").done());
    // Set after the file has been written and just before the call, so that the failure falls in
    // the reading of the file and not in the preparation.
    morix::seams::fail_nth_allocation(1);
    log = logged_by([&] { EXPECT_EQ(DisplayRDPInfoFromFile(small.c_str()), 115); });
    EXPECT_NE(log.find("DisplayRDPInfoFromFile: Out of Memory."), std::string::npos) << log;
}

}  // namespace
