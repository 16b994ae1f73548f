// LUN QoS requests: the texts of the LUN QoS command parsed into requests,
// and a target's per-LUN levels shown, applied (merged into the levels the
// driver holds, also across processes) and saved, over the simulated host.
#include "morix/qos.h"

#include "morix/lunqos.h"
#include "morix/morix_status.h"
#include "morix/rebuild.h"
#include "morix/xml_report.h"
#include "seams.h"
#include "qos_internal.h"
#include "utils_internal.h"
#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using bktest::json;
using vhtest::Lines;

// ---- texts ----------------------------------------------------------------------

struct Parsed {
    // Starts at -1 in both helpers, a value that no row expects, so a result that was not assigned
    // would show.
    int result;
    uint16_t low;
    uint16_t high;
    uint8_t level;
};

// The outputs start at values no text gives, so an untouched one shows.
constexpr uint16_t kUntouched16 = 0xBEEF;
constexpr uint8_t kUntouched8 = 0xEE;

// Takes the text by value because the parser wants a writable buffer. Each call works on its own
// copy and the rows of a table stay unchanged.
Parsed command_line(std::string text) {
    Parsed p{-1, kUntouched16, kUntouched16, kUntouched8};
    p.result = ParseQoSCommandLineInput(text.data(), &p.low, &p.high, &p.level);
    return p;
}

Parsed file_line(std::string text) {
    Parsed p{-1, kUntouched16, kUntouched16, kUntouched8};
    p.result = ParseQoSFileInput(text.data(), &p.low, &p.high, &p.level);
    return p;
}

// The list tests use this name just as the owner of their requests. They need no simulated host,
// so nothing has to exist under it.
const auto kTargetA = bktest::wwn_bytes(0x51, 1);

// Reads the global request list from its head, so the order of the result is that of the list. The
// target name of each request is left out.
std::vector<std::pair<uint16_t, uint8_t>> requests() {
    std::vector<std::pair<uint16_t, uint8_t>> listed;
    for (const QoSLunRequest* r = GetQoSLunList(); r != nullptr; r = r->Next) listed.emplace_back(r->LunID, r->QoSLevel);
    return listed;
}

// The command-line texts with what they give and how many requests their
// range adds (refused texts leave the outputs untouched).
TEST(LunQoSText, CommandLineTexts) {
    // For an accepted text, added equals high - low + 1. The comment row gives low 1 and high 0,
    // an empty range, and so 0.
    struct Case {
        const char* what;
        std::string text;
        int result;
        uint16_t low, high;
        uint8_t level;
        std::size_t added;
    };
    const std::string far_bracket = std::string(295, 'a') + "[5]=1";  // its '[' lies beyond the 255 kept
    // The '[' is within the 255 characters kept but the ']' is not, so the number has no end. In
    // the text above, the bracket itself is lost.
    const std::string long_number = "lunid[" + std::string(294, '1') + "]=1";
    // Ten characters of request and 290 blanks: the cut removes blanks alone, so the request still
    // counts.
    const std::string long_padding = "lunid[7]=2" + std::string(290, ' ');
    // Numbers have to be checked before they are narrowed: 65536 would become LUN 0 in 16 bits and
    // 259 would become level 3 in 8 bits. Leading zeros do no harm, as 000000000000007 is 7. A
    // text without '=' has its level read from its first letter, which gives 0.
    const Case cases[] = {
        {"whole range", "lunid[0-255]=3", 0, 0, 255, 3, 256},
        {"one LUN", "lunid[7]=2", 0, 7, 7, 2, 1},
        {"blanks around the numbers", "lunid[ 3 - 5 ]=1", 0, 3, 5, 1, 3},
        {"blanks and tabs", " \t lunid[\t9 ]=  2  ", 0, 9, 9, 2, 1},
        {"keyword and trailing text", "Lun[4-4]=3 high", 0, 4, 4, 3, 1},
        {"15-digit LUN ID", "lunid[000000000000007]=1", 0, 7, 7, 1, 1},
        {"15-digit level", "lunid[7]=000000000000003", 0, 7, 7, 3, 1},
        {"15-digit range end", "lunid[1-000000000000002]=1", 0, 1, 2, 1, 2},
        {"no '=': the level read from the text's start", "lunid[5]", 0, 5, 5, 0, 1},
        {"several '-': the range ends at the second number", "lunid[1-2-3]=1", 0, 1, 2, 1, 2},
        {"text longer than 255, cut", long_padding, 0, 7, 7, 2, 1},
        // A comment asks for nothing.
        {"comment", "; lunid[5]=2", 0, 1, 0, 0, 0},
        {"high above 255", "lunid[0-256]=1", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"level 4", "lunid[5]=4", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"level 200", "lunid[5]=200", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"no digit after '='", "lunid[5]=", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"no digit, letters after '='", "lunid[5]=high", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16,
         kUntouched8, 0},
        {"shorter than 5", "[5", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"no '['", "lunid5=1", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"'[' first", "[5]=2", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"LUN 65536 is not LUN 0", "lunid[65536]=1", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16,
         kUntouched8, 0},
        {"level 259 is not 3", "lunid[5]=259", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"negative level", "lunid[5]=-1", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"15-digit LUN ID above 255", "lunid[100000000000000]=1", MORIX_LUN_QOS_BAD_TEXT, kUntouched16,
         kUntouched16, kUntouched8, 0},
        {"empty brackets", "lunid[]=1", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"no number in the brackets", "lunid[x]=1", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16,
         kUntouched8, 0},
        {"range without a start", "lunid[-5]=1", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8,
         0},
        {"two '-' make a negative end", "lunid[1--3]=1", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16,
         kUntouched8, 0},
        {"no ']'", "lunid[5=1", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"no ']' in a range", "lunid[1-5=1", MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"'[' beyond the 255 kept", far_bracket, MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
        {"300-digit LUN ID", long_number, MORIX_LUN_QOS_BAD_TEXT, kUntouched16, kUntouched16, kUntouched8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = command_line(c.text);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.low, c.low);
        EXPECT_EQ(p.high, c.high);
        EXPECT_EQ(p.level, c.level);
        // Refused texts left the outputs at their starting values, so building from them would ask
        // for LUN 48879 at level 238.
        if (p.result == 0) {
            InitQoSLunList();
            EXPECT_EQ(BuildQoSLunList(kTargetA.data(), p.low, p.high, p.level), 0u);
            EXPECT_EQ(requests().size(), c.added);
            // The list is global, so without this the next row would count the requests of this
            // one as well.
            FreeQoSLunList();
        }
    }
    // A null text asks for nothing.
    Parsed none{-1, kUntouched16, kUntouched16, kUntouched8};
    // The null text is accepted with low 1 and high 0. BuildQoSLunList adds nothing for such a
    // range, so a caller needs no special case.
    EXPECT_EQ(ParseQoSCommandLineInput(nullptr, &none.low, &none.high, &none.level), 0);
    EXPECT_EQ(none.low, 1);
    EXPECT_EQ(none.high, 0);
}

// The file form checks no ranges, but never cuts a number to fit.
TEST(LunQoSText, FileLines) {
    struct Case {
        const char* what;
        const char* text;
        int result;
        uint16_t low, high;
        uint8_t level;
    };
    // Unlike the command form, a refused line may already have written its outputs: level 259
    // leaves LUN 5 in low and high. The result has to be checked before the outputs are used. A
    // level of 200 or LUN 300 passes because it fits its type.
    const Case cases[] = {
        {"range", "lunid[2-4]=3", 0, 2, 4, 3},
        {"level beyond 3 kept", "lunid[5]=200", 0, 5, 5, 200},
        {"LUN beyond 255 kept", "lunid[300]=1", 0, 300, 300, 1},
        {"comment", ";lunid[5]=2", 0, 1, 0, 0},
        {"'[' first", "[5]=2", MORIX_LUN_QOS_BAD_TEXT, 0, 0, 0},
        {"level 259", "lunid[5]=259", MORIX_LUN_QOS_BAD_TEXT, 5, 5, 0},
        {"LUN 65536", "lunid[65536]=1", MORIX_LUN_QOS_BAD_TEXT, 0, 0, 0},
        {"no digit after '=': the LUNs are still written", "lunid[6]=", MORIX_LUN_QOS_BAD_TEXT, 6, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = file_line(c.text);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.low, c.low);
        EXPECT_EQ(p.high, c.high);
        EXPECT_EQ(p.level, c.level);
    }
    // These start at 0 and are not looked at afterwards; the result alone matters for a null text.
    uint16_t low = 0, high = 0;
    uint8_t level = 0;
    // Null is an error here, whereas the command form takes it as a request for nothing.
    EXPECT_EQ(ParseQoSFileInput(nullptr, &low, &high, &level), MORIX_LUN_QOS_BAD_TEXT);
}

// The parse's position and type word; the word is kept from one text to
// the next that names no keyword.
TEST(LunQoSText, PositionAndTypeWord) {
    struct Step {
        const char* text;
        int result;
        uint16_t type;
    };
    // The steps depend on their order. The second names no keyword and keeps TYPE_TARGET from the
    // first, and the comment sets the word back to TYPE_UNKNOWN for those after it. The result is
    // the index of the level's first character: in "Lun[1] = 3" the '=' is at 7 and the digit
    // after the blank at 9. Without '=' it is 0, without '[' it is -1. If both keywords appear,
    // Target wins.
    const Step steps[] = {
        {"Target lunid[1]=1", 16, TYPE_TARGET | TYPE_NUM},
        {"lunid[7]=2", 9, TYPE_TARGET | TYPE_NUM},
        {"Lun[1] = 3", 9, TYPE_LUN | TYPE_NUM},
        {"Target Lun[2]=1", 14, TYPE_TARGET | TYPE_NUM},
        {"; a comment", 0, TYPE_UNKNOWN},
        {"lunid[5]", 0, TYPE_UNKNOWN | TYPE_NUM},
        {"lunid 5", -1, TYPE_UNKNOWN | TYPE_NUM},
        {"lun[1]=1", 7, TYPE_UNKNOWN | TYPE_NUM},  // keywords match with case only
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        // The parser may change its text, so it gets a copy and not the literal.
        std::string text = s.text;
        uint16_t low = 0, high = 0;
        uint8_t level = 0;
        EXPECT_EQ(parseQoSDataType(text.data(), &low, &high, &level), s.result);
        // The type word is no output of the call but state it leaves behind, so it has to be read
        // before the next text is parsed.
        EXPECT_EQ(getQoSDataType(), s.type);
    }
    std::string indented = "\t  lunid[3]=1";
    // The 9 counts from the shortened text, not from the one passed in, where the digit was at 12.
    // Null outputs are allowed if just the position is wanted.
    EXPECT_EQ(parseQoSDataType(indented.data(), nullptr, nullptr, nullptr), 9);
    EXPECT_STREQ(indented.c_str(), "lunid[3]=1");  // leading blanks removed in place
    EXPECT_EQ(parseQoSDataType(nullptr, nullptr, nullptr, nullptr), ERROR_CODE);
    std::string bracket_first = "[5]=2";
    // A '[' at index 0 leaves no room for a name in front and is refused, the same rule the two
    // line parsers show for this text.
    EXPECT_EQ(parseQoSDataType(bracket_first.data(), nullptr, nullptr, nullptr), ERROR_CODE);
}

TEST(LunQoSText, ValueAndNumberSize) {
    struct ValueCase {
        const char* text;
        int value;
    };
    // A missing digit after '=' gives -1, while a text without '=' is read from its start.
    // Oversized numbers stop at INT_MAX instead of wrapping round to a small level. Negative
    // numbers come back as they are, so the caller has to check the range.
    const ValueCase values[] = {
        {"lunid[1]=5", 5}, {"lunid[1]=  12ab", 12}, {"lunid[1]=", -1},   {"lunid[1]=abc", -1},
        {"7 without equals", 7}, {"x=99999999999999999999", INT_MAX}, {"x=-4", -4},
    };
    for (const ValueCase& c : values) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(getQoSValue(c.text), c.value);
    }
    // Null gives 0, which is a valid level and cannot be told from a text that asks for 0.
    EXPECT_EQ(getQoSValue(nullptr), 0);

    struct SizeCase {
        const char* text;
        int start;
        int bits;
    };
    // The result is the number of bits the second number of a range needs: 255 takes 8, 256 takes
    // 9, 5 takes 3. In 1-1-7 that number is the middle 1, hence 1 bit. Without '-' there is none
    // and the result is 0, as when the search starts at 9, past the '-' at index 7. A second '-'
    // makes the end negative and gives ERROR_CODE.
    const SizeCase sizes[] = {
        {"lunid[0-255]=1", 0, 8},   {"lunid[1- 5]=1", 0, 3},      {"lunid[3]=1", 0, 0},
        {"lunid[0-255]=1", 9, 0},   {"lunid[1--5]=1", 0, ERROR_CODE}, {"lunid[1-256", 0, 9},
        {"lunid[1-1-7]", 0, 1},
    };
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(getQoSDataNumSize(c.text, c.start), c.bits);
    }
    EXPECT_EQ(getQoSDataNumSize(nullptr, 0), ERROR_CODE);
    EXPECT_EQ(getQoSDataNumBufUsed(), 0u);
}

TEST(LunQoSRequests, BuildAddsEachLunOfTheRange) {
    InitQoSLunList();
    // A reversed range is no error. This is what lets the low 1 and high 0 of a comment pass
    // through without adding anything.
    EXPECT_EQ(BuildQoSLunList(kTargetA.data(), 5, 4, 1), 0u);  // low above high
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(BuildQoSLunList(kTargetA.data(), 7, 7, 1), 0u);
    EXPECT_EQ(BuildQoSLunList(kTargetA.data(), 6, 8, 3), 0u);  // LUN 7 takes the later level
    // LUN 7 keeps its first place and just changes its level, while 6 and 8 are appended. A LUN is
    // listed once however many ranges name it.
    EXPECT_EQ(requests(), (std::vector<std::pair<uint16_t, uint8_t>>{{7, 3}, {6, 3}, {8, 3}}));
    FreeQoSLunList();
    // A range up to the last 16-bit LUN ID ends.
    EXPECT_EQ(BuildQoSLunList(kTargetA.data(), 65533, 65535, 2), 0u);
    // A loop that counts in 16 bits up to 65535 would wrap to 0 and not end, so this range must
    // give exactly 65533, 65534 and 65535.
    EXPECT_EQ(requests().size(), 3u);
    FreeQoSLunList();
    // A request without memory ends the build with 115.
    morix::seams::fail_nth_allocation(2);
    // The first allocation serves LUN 0 and the second one fails. The build stops there and keeps
    // what it had, so the caller still has to free the list after an error.
    EXPECT_EQ(BuildQoSLunList(kTargetA.data(), 0, 9, 1), static_cast<uint32_t>(MORIX_TOOL_OUT_OF_MEMORY));
    EXPECT_EQ(requests(), (std::vector<std::pair<uint16_t, uint8_t>>{{0, 1}}));
    FreeQoSLunList();
}

TEST(LunQoSRequests, LunValueSplitsAtCommas) {
    std::string text = "1-3,5,7-9";
    EXPECT_EQ(GetQoSLunValue(text.data()), 0);
    // The commas are replaced by null characters in the buffer itself. The length 9 is given
    // because the string would otherwise end at the first of them, and the literal is split so
    // that \0 and a following digit are not read as one octal escape.
    EXPECT_EQ(text, std::string("1-3\0" "5\0" "7-9", 9));
    EXPECT_EQ(GetQoSLunValue(nullptr), 0);
}

// ---- commands over the simulated host --------------------------------------------

constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kTargetNumber = 1;
// The number under which the simulated driver's journal records writes of LUN levels. The tests
// count its calls to prove that nothing was written.
constexpr std::uint64_t kCbSetLunQos = 64;
constexpr std::uint64_t kCbGetLunQos = 65;
// A nonzero status that the tests make the simulated driver return for one call.
constexpr std::uint32_t kDriverError = 6;
const auto kTarget = bktest::wwn_bytes(0x51, kTargetNumber);
// No host description here has a target of this number, so looking it up fails while the name
// itself is well formed.
const auto kUnknownTarget = bktest::wwn_bytes(0x51, 0x66);

// The driver's levels of target 1: LUN 0 at 1, LUN 1 at 2, LUN 5 at 3,
// LUN 200 at 2; the others 0.
std::string initial_levels() {
    // One byte for each LUN from 0 to 255, written as 512 hex digits. LUN 200 has a level although
    // the target does not list it, which later shows whether an apply keeps levels that no display
    // shows.
    std::array<std::uint8_t, 256> levels{};
    levels[0] = 1;
    levels[1] = 2;
    levels[5] = 3;
    levels[200] = 2;
    std::string hex;
    // Two digits and the terminating null that snprintf writes.
    char pair[3];
    for (const std::uint8_t b : levels) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

// One port of chip type 25 reaching target 1 with LUNs 0, 1, 5 and 300.
json lun_qos_host(int lun_qos_enable = 1) {
    // LUN 300 lies beyond the 256 levels the driver holds, so the target has one LUN for which
    // there is no level to show.
    const json target = {{"kind", "scsi_target"},
                         {"wwnn", bktest::wwn(0x50, kTargetNumber)},
                         {"wwpn", bktest::wwn(0x51, kTargetNumber)},
                         {"port_id", 0x200100 + kTargetNumber},
                         {"lun_qos", initial_levels()},
                         {"luns", json::array({{{"lun", 0}}, {{"lun", 1}}, {{"lun", 5}}, {{"lun", 300}}})}};
    // The nesting follows the hardware: an adapter holds a function, the function a physical port,
    // and the port the remote target. The feature switch sits on the port.
    return bktest::host(json::array({bktest::adapter(
        "LQ1", 0x2261,
        json::array({bktest::function(
            0x41, 0, 0,
            json::array({bktest::phys_port(
                kPort, {{"remote_ports", json::array({target})}, {"lun_qos_enable", lun_qos_enable}})}))}))}));
}

std::string colon(const std::array<std::uint8_t, 8>& wwn) { return morix::colon_wwn(wwn.data()).data(); }

// The format must take the device number first and the model second. The model is measured with
// strnlen, since a name that fills its field may have no terminating null.
std::string adapter_text(const char* format, const SDMDevice& device) {
    char text[256];
    std::snprintf(text, sizeof text, format, device.DeviceNumber,
                  std::string(device.DeviceNodeProperty.Model, strnlen(device.DeviceNodeProperty.Model,
                                                                       sizeof device.DeviceNodeProperty.Model))
                      .c_str());
    return text;
}

// (LUN ID, level) of each LUN the display showed, in its order.
std::vector<std::pair<std::string, std::string>> shown_levels(const Lines& lines) {
    // The labels are made by the same function as the display's lines, with an empty value. A
    // change of column width then does not break the comparison.
    const std::string lun_label = morix::display_line("LUN ID", "");
    const std::string qos_label = morix::display_line("LUN QOS", "");
    std::vector<std::pair<std::string, std::string>> shown;
    for (const std::string& l : lines) {
        // Each LUN line opens a pair and the next level line fills it. A LUN without a level line
        // keeps an empty text and fails the comparison, and a level line before any LUN is
        // ignored.
        if (l.rfind(lun_label, 0) == 0) shown.emplace_back(l.substr(lun_label.size()), "");
        if (l.rfind(qos_label, 0) == 0 && !shown.empty()) shown.back().second = l.substr(qos_label.size());
    }
    return shown;
}

using Shown = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
    // Stays -1 if the call did not run, which no test takes for a result.
    int result = -1;
    Lines lines;
};

Outcome run_text(const std::function<int()>& call) {
    Outcome o;
    // The call runs inside the capture, so its result has to come out through the reference to o.
    o.lines = vhtest::printed_by([&] { o.result = call(); });
    return o;
}

// The XML report `call` wrote: its Status and ErrorMsg contents.
struct XmlOutcome {
    int result = -1;
    std::string status, message;
};
XmlOutcome run_xml(const std::function<int()>& call) {
    XmlOutcome o;
    // The switch is global and changes how every later message is written, so it is set for this
    // one call and put back before anything else prints.
    bXmlOutPut = 1;
    const Lines pieces = vhtest::console_of([&] { o.result = call(); }, vhtest::Sinks::print);
    bXmlOutPut = 0;
    const xmltest::Doc doc = xmltest::parsed(pieces);
    // A report that cannot be parsed leaves status and message empty, and the caller's comparisons
    // then fail.
    if (!doc) return o;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    o.status = xmltest::element_content(root, "Status");
    o.message = xmltest::element_content(root, "ErrorMsg");
    return o;
}

TEST(LunQoSCommands, DisplayShowsTheDriversLevels) {
    vhtest::on_view_host(lun_qos_host(), [] {
        SDMDevice& device = vhtest::port(kPort);
        // Starts from an empty request list, because requests left over from another test would
        // narrow the display to their LUNs.
        InitQoSLunList();
        // Without requests every LUN below 256 of the target.
        Outcome all = run_text([&] { return DisplayTargetLunQoSConfig(&device, kTarget.data()); });
        EXPECT_EQ(all.result, 0);
        // LUN 300 is missing as it has no level, and LUN 200 is missing as the target does not
        // list it.
        EXPECT_EQ(shown_levels(all.lines), (Shown{{"0", "1"}, {"1", "2"}, {"5", "3"}}));
        // With requests the requested LUNs in request order; the requests'
        // levels do not count and a LUN the target lacks shows nothing.
        ASSERT_EQ(BuildQoSLunList(kTarget.data(), 5, 5, 0), 0u);
        ASSERT_EQ(BuildQoSLunList(kTarget.data(), 9, 9, 0), 0u);
        // Asks for level 3 where the driver holds 1. The display has to show the 1, since it takes
        // just the LUN ID from a request.
        ASSERT_EQ(BuildQoSLunList(kTarget.data(), 0, 0, 3), 0u);
        Outcome some = run_text([&] { return DisplayTargetLunQoSConfig(&device, kTarget.data()); });
        EXPECT_EQ(some.result, 0);
        // LUN 5 comes before 0 because it was asked for first. LUN 9, which the target lacks,
        // leaves no empty entry between them.
        EXPECT_EQ(shown_levels(some.lines), (Shown{{"5", "3"}, {"0", "1"}}));
        FreeQoSLunList();
    });
}

// The first steps are the same for the display and the apply.
TEST(LunQoSCommands, AdapterFeatureAndTargetChecks) {
    vhtest::on_view_host(lun_qos_host(), [] {
        SDMDevice& device = vhtest::port(kPort);
        const std::string no_target = "Specified device not found (" + colon(kUnknownTarget) + ")!";
        using Command = int (*)(SDMDevice*, const uint8_t*);
        // Both commands go through the same checks, so a change to their common steps has to keep
        // both in line.
        for (const Command command : {&DisplayTargetLunQoSConfig, &SetTargetLunQoSConfig}) {
            const Outcome no_device = run_text([&] { return command(nullptr, kTarget.data()); });
            EXPECT_EQ(no_device.result, MORIX_TOOL_ADAPTER_NOT_FOUND);
            EXPECT_EQ(no_device.lines, Lines{"Adapter not found!"});
            // A missing target name is passed over without a message and with result 0, unlike the
            // missing device above.
            const Outcome no_wwpn = run_text([&] { return command(&device, nullptr); });
            EXPECT_EQ(no_wwpn.result, 0);
            EXPECT_TRUE(no_wwpn.lines.empty());
            const auto writes = bktest::journal_calls(kCbSetLunQos, [&] {
                const Outcome unknown = run_text([&] { return command(&device, kUnknownTarget.data()); });
                // An unknown target also gives 0, so the result alone does not tell it from
                // success. The printed line says so, and in the XML report the status of 1 does.
                EXPECT_EQ(unknown.result, 0);
                EXPECT_EQ(unknown.lines, Lines{no_target});
            });
            // The target has to be found before anything is written; otherwise the apply would
            // send levels for a target that is not there.
            EXPECT_TRUE(writes.empty());
            const XmlOutcome xml = run_xml([&] { return command(&device, kUnknownTarget.data()); });
            EXPECT_EQ(xml.result, 0);
            EXPECT_EQ(xml.status, " 1 ");
            EXPECT_EQ(xml.message, " " + no_target + " ");
        }
    });
}

// What one process applies, a new process reads: the requests merged into
// the driver's levels, the other LUNs' levels kept.
TEST(LunQoSCommands, AppliedLevelsReadByANewProcess) {
    const json description = lun_qos_host();
    // The children build the inventory over the state this process resets
    // once; neither resets it again.
    bktest::use_host(description);
    // Has to come before the first child. A reset between the children would lose the levels that
    // the next one is meant to read.
    bksim::reset_state();
    const auto in_child = [&](const std::function<void()>& body) {
        brenik::testing::expect_in_child([&] {
            // The clock is switched before the inventory is built, so waiting during the build
            // runs on simulated time.
            brenik::timeseam::enable_virtual();
            bktest::use_host(description);
            brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
            body();
        });
    };
    in_child([] {
        SDMDevice& device = vhtest::port(kPort);
        InitQoSLunList();
        // Two separate requests add up in one list: LUNs 1 and 2 go to level 3 and LUN 5 to level
        // 0. The apply then writes them together.
        for (const char* text : {"lunid[1-2]=3", "lunid[5]=0"}) {
            std::string argument = text;
            uint16_t low = 0, high = 0;
            uint8_t level = 0;
            ASSERT_EQ(ParseQoSCommandLineInput(argument.data(), &low, &high, &level), 0);
            ASSERT_EQ(BuildQoSLunList(kTarget.data(), low, high, level), 0u);
        }
        const Outcome applied = run_text([&] { return SetTargetLunQoSConfig(&device, kTarget.data()); });
        EXPECT_EQ(applied.result, 0);
        EXPECT_EQ(applied.lines,
                  Lines{"LUN QoS configuration updated. Changes have been applied to Target " + colon(kTarget)});
        FreeQoSLunList();
    });
    in_child([] {
        SDMDevice& device = vhtest::port(kPort);
        InitQoSLunList();
        const Outcome shown = run_text([&] { return DisplayTargetLunQoSConfig(&device, kTarget.data()); });
        EXPECT_EQ(shown.result, 0);
        // LUN 0 was not asked for and keeps its 1. LUN 2 was set as well, but the target does not
        // list it, so it does not show up here.
        EXPECT_EQ(shown_levels(shown.lines), (Shown{{"0", "1"}, {"1", "3"}, {"5", "0"}}));
        // LUN 200, shown by no LUN of the list, kept its level.
        ASSERT_EQ(BuildQoSLunList(kTarget.data(), 2, 2, 1), 0u);
        const XmlOutcome xml = run_xml([&] { return SetTargetLunQoSConfig(&device, kTarget.data()); });
        EXPECT_EQ(xml.result, 0);
        // Inside the report 0 means success and 1 an error, with a blank on either side of the
        // number.
        EXPECT_EQ(xml.status, " 0 ");
        FreeQoSLunList();
    });
    in_child([] {
        SD_LUN_QOS levels{};
        // The name picks the target whose levels are read, so it has to be filled in before the
        // call.
        std::memcpy(levels.WWPN, kTarget.data(), 8);
        ASSERT_EQ(CoreGetTargetLunQoSData(&vhtest::port(kPort), &levels), 0);
        EXPECT_EQ(levels.LunQosData[0], 1);
        // Level 3 came from the first child and has to survive the second apply, which asked for
        // LUN 2 alone. That one moved from 3 to 1.
        EXPECT_EQ(levels.LunQosData[1], 3);
        EXPECT_EQ(levels.LunQosData[2], 1);
        EXPECT_EQ(levels.LunQosData[5], 0);
        EXPECT_EQ(levels.LunQosData[200], 2);
    });
}

// Levels that cannot be read are never written over: 106 with the
// display's message and no write reaches the driver.
TEST(LunQoSCommands, UnreadLevelsStopTheApply) {
    vhtest::on_view_host(lun_qos_host(), [] {
        SDMDevice& device = vhtest::port(kPort);
        InitQoSLunList();
        ASSERT_EQ(BuildQoSLunList(kTarget.data(), 1, 2, 3), 0u);
        const std::string unread = "Unable to read QoS LUN configuration of Target " + colon(kTarget);
        for (const auto command : {&SetTargetLunQoSConfig, &DisplayTargetLunQoSConfig}) {
            // Fails one read. An apply that went on regardless would merge its requests into
            // levels it does not know and overwrite the other LUNs.
            bksim::inject_status(kPort, kCbGetLunQos, kDriverError, 1);
            Outcome outcome;
            const auto writes = bktest::journal_calls(kCbSetLunQos, [&] {
                outcome = run_text([&] { return command(&device, kTarget.data()); });
            });
            EXPECT_EQ(outcome.result, MORIX_LUN_QOS_READ_FAILED);
            EXPECT_EQ(outcome.lines, Lines{unread});
            EXPECT_TRUE(writes.empty());
            // Ends the injection before the next command, so that each one meets exactly the
            // failure set up for it.
            bksim::clear_injections();
        }
        // The driver refusing the write: 107.
        bksim::inject_status(kPort, kCbSetLunQos, kDriverError, 1);
        // The read succeeds this time and the write fails, which gives the second code and its own
        // message.
        const Outcome refused = run_text([&] { return SetTargetLunQoSConfig(&device, kTarget.data()); });
        bksim::clear_injections();
        EXPECT_EQ(refused.result, MORIX_LUN_QOS_APPLY_FAILED);
        EXPECT_EQ(refused.lines, Lines{"Unable to apply LUN QoS configuration for Target " + colon(kTarget)});
        // No memory for the levels: 115, nothing written.
        morix::seams::fail_nth_allocation(1);
        const auto writes = bktest::journal_calls(kCbSetLunQos, [&] {
            EXPECT_EQ(SetTargetLunQoSConfig(&device, kTarget.data()), MORIX_TOOL_OUT_OF_MEMORY);
        });
        // Takes the failure back, so that the calls below get their memory even if the apply did
        // not reach the allocation.
        morix::seams::fail_nth_allocation(0);
        EXPECT_TRUE(writes.empty());
        FreeQoSLunList();
        SD_LUN_QOS levels{};
        std::memcpy(levels.WWPN, kTarget.data(), 8);
        ASSERT_EQ(CoreGetTargetLunQoSData(&device, &levels), 0);
        // LUNs 1 and 2 still have their initial levels 2 and 0, although level 3 was asked for in
        // each of the failed attempts.
        EXPECT_EQ(levels.LunQosData[1], 2);
        EXPECT_EQ(levels.LunQosData[2], 0);
    });
}

TEST(LunQoSCommands, FeatureDisabledGives109) {
    // The same host as before, with just the feature switched off on the port, so the target and
    // its LUNs cannot be the cause of the refusal.
    vhtest::on_view_host(lun_qos_host(0), [] {
        SDMDevice& device = vhtest::port(kPort);
        const std::string message = adapter_text("LUN QoS feature is not supported with HBA %u (%s)!", device);
        // The save has no target name, as it concerns the whole adapter. All three commands have
        // to refuse with the same code and the same text.
        const std::function<int()> commands[] = {
            [&] { return DisplayTargetLunQoSConfig(&device, kTarget.data()); },
            [&] { return SetTargetLunQoSConfig(&device, kTarget.data()); },
            [&] { return SaveTargetLunQoSConfig(&device); },
        };
        for (const auto& command : commands) {
            const Outcome text = run_text(command);
            EXPECT_EQ(text.result, MORIX_LUN_QOS_UNSUPPORTED);
            EXPECT_EQ(text.lines, Lines{message});
            const XmlOutcome xml = run_xml(command);
            EXPECT_EQ(xml.status, " 1 ");
            // The report carries the printed text unchanged, with one blank added at each end.
            EXPECT_EQ(xml.message, " " + message + " ");
        }
    });
}

// This system's FC library cannot reach the LUN QoS flash area: 108.
TEST(LunQoSCommands, SaveFailsWith108) {
    vhtest::on_view_host(lun_qos_host(), [] {
        SDMDevice& device = vhtest::port(kPort);
        const std::string message = adapter_text("Unable to save new LUN QoS configuration of HBA %u (%s)!", device);
        const Outcome text = run_text([&] { return SaveTargetLunQoSConfig(&device); });
        EXPECT_EQ(text.result, MORIX_LUN_QOS_SAVE_FAILED);
        EXPECT_EQ(text.lines, Lines{message});
        const XmlOutcome xml = run_xml([&] { return SaveTargetLunQoSConfig(&device); });
        EXPECT_EQ(xml.result, MORIX_LUN_QOS_SAVE_FAILED);
        EXPECT_EQ(xml.status, " 1 ");
        EXPECT_EQ(xml.message, " " + message + " ");
        // Without a device the save prints nothing, while the display and the apply print a line
        // for it. The code is the same for all three.
        EXPECT_EQ(run_text([] { return SaveTargetLunQoSConfig(nullptr); }).lines, Lines{});
        EXPECT_EQ(SaveTargetLunQoSConfig(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND);
    });
}

// The save's chip-type check: the FC library refuses LUN QoS below chip
// type 24 before it, so it is tried on the records themselves.
TEST(LunQoSCommands, SaveNeedsChipType24) {
    struct Case {
        std::uint16_t device_id;
        int chip_type;
        bool can_save;
    };
    // Chip type 24 is the first that can save; 23 just below it must be refused.
    const Case cases[] = {{0x8033, 23, false}, {0x2031, 24, true}, {0x2261, 25, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip_type);
        // Just the device ID is set, so the check has to derive the chip type from it. The
        // chip_type of a row merely labels a failure.
        SDMDevice device{};
        device.DeviceChipProperty.DeviceID = c.device_id;
        EXPECT_EQ(morix::fabric::lun_qos_chip_can_save(device), c.can_save);
    }
}

}  // namespace
