// Showing the Flash Memo Block: the three modes on the console and in XML,
// the failures of the block read, the multi-boot version of adapters
// without a readable block, the month and tool names, and the display step
// over blocks of any bytes.
#include "morix/adaptersubsystemid.h"
#include "flashversions_internal.h"
#include "memoblock_internal.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "flash_versions_host.h"
#include "../../../report/tests/xml_test.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using fvtest::Bytes;
using fvtest::json;

// Each number ties an adapter in display_host() to the cases that look it up through port(), so
// the values must stay distinct.
constexpr std::uint32_t kHost25 = 1, kHost25Ffv0 = 2, kHost25BadSum = 3, kHost25NoRegion = 4, kHost21 = 5, kHost12 = 6,
                        kHost25Erased = 7;
// The region is 256 bytes, larger than the 48-byte block. The erased adapter fills all of it with
// 0xFF, so no part of a block is there before the write test runs.
constexpr std::uint32_t kBlockRegionSize = 0x100;

// Adds the first `words` 32-bit words, read low byte first, and lets the sum wrap modulo 2^32,
// which stamped() relies on. There is no bounds check: b must hold at least 4 * words bytes.
std::uint32_t word_sum(const Bytes& b, std::size_t words) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 4 * words; i += 4)
        sum += std::uint32_t{b[i]} | (std::uint32_t{b[i + 1]} << 8) | (std::uint32_t{b[i + 2]} << 16) |
               (std::uint32_t{b[i + 3]} << 24);
    return sum;
}

// The block fields that stamped() lays over a memo block. The defaults give the values most
// console and XML cases expect; a case overrides only what it is about, such as the unknown tool
// "ZZZZ". The text fields have fixed widths, eight characters for the date and four for the tool.
struct Stamp {
    const char* tool = "bkcp";  // letter case of the flash, as another tool may write it
    const char* build_time = "20260115";
    std::array<std::uint8_t, 4> tool_version{1, 2, 3, 4};
    // The year is stored low byte first: 0xE7, 0x07 is 0x07E7, which is 2023. Month, day, hour,
    // minute and second follow, one byte each.
    std::array<std::uint8_t, 7> update{0xE7, 0x07, 11, 14, 22, 13, 20};  // 2023-11-14 22:13:20
};

// Overwrites fields of a finished block and then balances the checksum again, so a spec with
// good_sum = false would come out valid here. The adapter with the wrong checksum therefore takes
// its block straight from memo_block(). Only the first twelve words are balanced, which fits
// blocks of that length.
Bytes stamped(fvtest::MemoSpec spec, const Stamp& s = {}) {
    Bytes b = fvtest::memo_block(spec);
    bktest::put_text(b, 24, s.build_time);
    bktest::put_text(b, 32, s.tool);
    std::copy(s.tool_version.begin(), s.tool_version.end(), b.begin() + 44);
    std::copy(s.update.begin(), s.update.end(), b.begin() + 36);
    // The old checksum has to be zero before the words are added, or it would count towards the
    // new one.
    bktest::put32(b, 12, 0);
    // Stores the two's complement of the sum, so that all twelve words add up to 0 modulo 2^32. If
    // the other words add up to 0x10, the word stored is 0xFFFFFFF0.
    bktest::put32(b, 12, 0u - word_sum(b, 12));
    return b;
}

// An adapter whose only flash region is 0xDF, the one a chip 25 adapter keeps its memo block in.
// The block is taken as given, valid or not.
json with_block(const std::string& serial, std::uint32_t host, const Bytes& block) {
    return fvtest::adapter(
        serial, 0x2261, {host},
        {{"flash", {{"regions", json::array({fvtest::region(0xDF, 0x600000, kBlockRegionSize, block)})}}}});
}

// One adapter for each state the display has to handle: a full block, a block with family firmware
// 0.0.0, a wrong checksum, a layout without the region, two chip types without a block, and an
// erased region to write into. DSP21 carries its multi-boot version as "080102" in the product
// data, while DSP12 is given none.
json display_host() {
    return bktest::host(json::array({
        with_block("DSP25", kHost25, stamped({.ffv = {1, 2, 3, 0}, .mbi = {2, 1, 11}})),
        with_block("DSP25F", kHost25Ffv0,
                   stamped({.ffv = {0, 0, 0, 0}, .mbi = {2, 1, 11}}, {.tool = "ZZZZ", .build_time = "20261305"})),
        with_block("DSP25B", kHost25BadSum, fvtest::memo_block({.good_sum = false})),
        fvtest::adapter("DSP25N", 0x2261, {kHost25NoRegion}, {{"flash", {{"regions", json::array()}}}}),
        fvtest::adapter("DSP21", 0x8031, {kHost21}, {{"vpd", fvtest::vpd_with({{"RM", "080102"}})}}),
        fvtest::adapter("DSP12", 0x2532, {kHost12}),
        with_block("DSP25W", kHost25Erased, Bytes(kBlockRegionSize, 0xFF)),
    }));
}

SDMDevice* port(std::uint32_t host) { return fvtest::port_of(host); }

// Splits at newlines and drops them. "a\nb\n" and "a\nb" both give two lines, an empty line in the
// middle is kept, and empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    // Text after the last newline still counts as a line, so output that lacks its final newline
    // is not lost from the comparison.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

struct Shown {
    std::uint32_t status;
    std::vector<std::string> lines;
};

// Runs the display once with its output captured. The status is set inside the callback, so it can
// be read only after printed() has returned.
Shown show(std::uint32_t host, std::uint32_t mode) {
    Shown s{};
    const std::string text = fvtest::printed([&] { s.status = DisplayAdapterFlashMemoBlock(port(host), mode); });
    s.lines = lines_of(text);
    return s;
}

// The adapter header: dashes, model, serial number, port and instance,
// dashes.
void expect_header(const std::vector<std::string>& lines, std::uint32_t host, const std::string& serial) {
    // Guards the indexing below. A failed ASSERT leaves only this helper, not the calling test, so
    // the caller goes on with too few lines and after_header() has to cope with them.
    ASSERT_GE(lines.size(), 3u);
    const std::string dashes(27, '-');
    EXPECT_EQ(lines[0], dashes);
    EXPECT_EQ(lines[2], dashes);
    const SDMDevice* d = port(host);
    // The model may be any text that is not empty; the rest of the line must match exactly. The
    // serial number goes into the pattern unescaped, so test serials must not contain characters
    // special to a regex.
    const std::regex header(".+ \\(SN " + serial + "\\) Port " + std::to_string(GetPortIndex(d)) + " Instance " +
                            std::to_string(d->DeviceNumber));
    EXPECT_TRUE(std::regex_match(lines[1], header)) << lines[1];
}

// Output shorter than a header is returned whole, so that a failing comparison shows what was
// printed. With no output at all the result is empty, which is what mode 3 expects; there only
// expect_header() notices the missing header.
std::vector<std::string> after_header(const std::vector<std::string>& lines) {
    return lines.size() < 3 ? lines : std::vector<std::string>(lines.begin() + 3, lines.end());
}

using Lines = std::vector<std::string>;

TEST(FlashMemoDisplay, TheModesOnTheConsole) {
    fvtest::on_host(display_host(), [] {
        struct Case {
            const char* name;
            std::uint32_t host;
            const char* serial;
            std::uint32_t mode;
            Lines lines;
        };
        // Versions show the first number as it is and pad the others to two digits: {2, 1, 11}
        // becomes 2.01.11. The build date is cut by position: "20261305" is year 2026, month 13,
        // day 05, and the month out of range is shown as January while day and year stay.
        const Case cases[] = {
            {"mode 0: every field",
             kHost25,
             "DSP25",
             0,
             {"FMB Version       : 3", "Family FW Version : 1.02.03", "MBI Version       : 2.01.11",
              "MBI Build Date    : Jan. 15, 2026", "Flash Tool ID     : Brenik CIM Provider",
              "Flash Tool Version: 1.02.03.04", "Last Update Time  : 22:13:20 Nov. 14, 2023"}},
            {"mode 0: no family firmware line for 0.0.0, month 13 as January, unknown tool",
             kHost25Ffv0,
             "DSP25F",
             0,
             {"FMB Version       : 3", "MBI Version       : 2.01.11", "MBI Build Date    : Jan. 05, 2026",
              "Flash Tool ID     : Unknown", "Flash Tool Version: 1.02.03.04",
              "Last Update Time  : 22:13:20 Nov. 14, 2023"}},
            {"mode 1", kHost25, "DSP25", 1, {"Family FW Version : 1.02.03"}},
            {"mode 1: FFV 0.0.0 shows the MBI", kHost25Ffv0, "DSP25F", 1, {"Family FW Version : 2.01.11"}},
            {"mode 2", kHost25, "DSP25", 2, {"MBI Version       : 2.01.11"}},
            {"mode 3: the header alone", kHost25, "DSP25", 3, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Shown s = show(c.host, c.mode);
            EXPECT_EQ(s.status, 0u);
            expect_header(s.lines, c.host, c.serial);
            EXPECT_EQ(after_header(s.lines), c.lines);
        }
    });
}

// What the writer puts into the block is what the display shows.
TEST(FlashMemoDisplay, AWrittenBlockShowsTheToolAndTheTimeOfTheUpdate) {
    // The expected update time is written in UTC, so the time zone is fixed before the block is
    // written; tzset() makes the C library take up the new TZ value.
    fvtest::on_host(display_host(), [] {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The tool number and version are set before the write because the block records them.
        // Number 11 comes back as the console tool's name, and (2, 0, 7, 1) as 2.00.07.01.
        CoreSetToolId(11);
        CoreSetToolVersion(2, 0, 7, 1);
        // Fields not set below stay zero. The expected lines have no Family FW Version, which is
        // how the display treats 0.0.0.
        SCnaFlashImageVersions record{};
        record.MbiVersion.New[0] = 3;
        record.MbiVersion.New[1] = 4;
        record.MbiVersion.New[2] = 5;
        record.BuildYear = 2025;
        record.BuildMonth = 9;
        record.BuildDay = 30;
        // The region holds only 0xFF up to here, so a block that reads back as valid can only come
        // from this write. Without it the display below would prove nothing, hence the ASSERT.
        ASSERT_EQ(UpdateFlashMemoBlockRegion(port(kHost25Erased), &record), 0u);
        const Shown s = show(kHost25Erased, 0);
        EXPECT_EQ(s.status, 0u);
        EXPECT_EQ(after_header(s.lines),
                  (Lines{"FMB Version       : 3", "MBI Version       : 3.04.05", "MBI Build Date    : Sept. 30, 2025",
                         "Flash Tool ID     : Brenik Console (command-line edition)", "Flash Tool Version: 2.00.07.01",
                         "Last Update Time  : 22:13:20 Nov. 14, 2023"}));
    });
}

// The instance number and the parenthesis that opens the model name. The expected prefix ends
// there and the suffix starts at the closing one, so the model itself is not compared. It looks up
// the port, so call it only while the host is set up.
std::string instance_model(std::uint32_t host) {
    const SDMDevice* d = port(host);
    return std::to_string(d->DeviceNumber) + " (";
}

TEST(FlashMemoDisplay, FailuresOfTheBlockRead) {
    fvtest::on_host(display_host(), [] {
        struct Case {
            const char* name;
            std::uint32_t host;
            std::uint32_t mode;
            std::uint32_t status;
            std::string prefix;  // of the one line shown
            std::string suffix;
        };
        // The message follows the kind of failure: a region missing from the layout is reported as
        // a layout table error, a bad checksum as a block error, and a chip without a block as an
        // unsupported command. Modes 0 and 1 fail alike.
        const Case cases[] = {
            {"checksum wrong", kHost25BadSum, 0, FLASH_STATUS_MEMO_INVALID,
             "Unable to read flash memo block of HBA " + instance_model(kHost25BadSum),
             "). Signature or Checksum error!"},
            {"checksum wrong, mode 1", kHost25BadSum, 1, FLASH_STATUS_MEMO_INVALID,
             "Unable to read flash memo block of HBA ", "). Signature or Checksum error!"},
            {"region not in the layout", kHost25NoRegion, 0, REGION_NOT_IN_LAYOUT,
             "Unable to read flash layout table of HBA " + instance_model(kHost25NoRegion), ")!"},
            {"chip type 21 keeps no block", kHost21, 0, FLASH_STATUS_NOT_SUPPORTED,
             "Command not supported with current HBA " + instance_model(kHost21), ")!"},
            {"chip type 21, mode 1", kHost21, 1, FLASH_STATUS_NOT_SUPPORTED, "Command not supported with current HBA ",
             ")!"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Shown s = show(c.host, c.mode);
            EXPECT_EQ(s.status, c.status);
            // Exactly one line also means that no adapter header is printed before the error.
            ASSERT_EQ(s.lines.size(), 1u);
            // rfind with position 0 can match only at the start of the line, so this is a
            // starts-with test.
            EXPECT_EQ(s.lines[0].rfind(c.prefix, 0), 0u) << s.lines[0];
            EXPECT_TRUE(s.lines[0].ends_with(c.suffix)) << s.lines[0];
        }
        std::uint32_t status = 0;
        EXPECT_EQ(fvtest::printed([&] { status = DisplayAdapterFlashMemoBlock(nullptr, 0); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, MORIX_TOOL_ADAPTER_NOT_FOUND);
    });
}

// Mode 2 without a block shows the multi-boot version from where the chip
// type keeps it: six digits in pairs, another text as read, "N/A" when
// nothing can be read.
TEST(FlashMemoDisplay, ModeTwoFallsBackToTheMultiBootVersion) {
    fvtest::on_host(display_host(), [] {
        // Mode 2 succeeds on the chip that modes 0 and 1 reject. The digits are copied in pairs,
        // "080102" to 08.01.02, so the leading zero stays, unlike in a version taken from a block.
        // This fallback line comes without a header and has a shorter gap before its colon.
        Shown s = show(kHost21, 2);
        EXPECT_EQ(s.status, 0u);
        EXPECT_EQ(s.lines, (Lines{"MBI Version   : 08.01.02"}));

        // An adapter with no version configured shows 0.00.00 and succeeds; "N/A" is kept for a
        // version that cannot be read.
        s = show(kHost12, 2);
        EXPECT_EQ(s.status, 0u);
        EXPECT_EQ(s.lines, (Lines{"MBI Version   : 0.00.00"}));

        // The block is unreadable, and so is the version it would give.
        s = show(kHost25BadSum, 2);
        // The fallback line does not hide the failure: the status is still that of the block read,
        // and here the header is printed too.
        EXPECT_EQ(s.status, FLASH_STATUS_MEMO_INVALID);
        expect_header(s.lines, kHost25BadSum, "DSP25B");
        EXPECT_EQ(after_header(s.lines), (Lines{"MBI Version   : N/A"}));
    });
}

// ---- XML ---------------------------------------------------------------------

std::string xml_of(const std::function<void()>& call) {
    // bXmlOutPut is a global switch, so it is on only during the call; left on, it would turn the
    // output of later console tests into XML. Every text captured here must also parse as a whole
    // document, whatever the caller goes on to check.
    bXmlOutPut = 1;
    const std::string text = fvtest::printed(call);
    bXmlOutPut = 0;
    std::string errors;
    EXPECT_NE(xmltest::parse(text, &errors), nullptr) << errors << text;
    return text;
}

// The text from the first marker to the end. A missing marker gives an empty string, so the
// caller's comparison fails instead of reading from a wrong position.
std::string from(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    return at == std::string::npos ? std::string() : text.substr(at);
}

TEST(FlashMemoDisplay, TheModesInXml) {
    fvtest::on_host(display_host(), [] {
        // Starts at 1 so that the 0 expected below has to come from the call.
        std::uint32_t status = 1;
        std::string text = xml_of([&] { status = DisplayAdapterFlashMemoBlock(port(kHost25), 0); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text.rfind("<?xml", 0), 0u);
        EXPECT_NE(text.find("<HBA Instance=\"" + std::to_string(port(kHost25)->DeviceNumber) + "\""), std::string::npos)
            << text;
        // Compares everything up to the closing root element, so an extra or missing element fails
        // too. The build date has no comma here, unlike on the console, while the update time
        // keeps its own.
        EXPECT_EQ(from(text, "\t<FlashRecord>"),
                  "\t<FlashRecord>\n"
                  "\t\t<FMBVer>3</FMBVer>\n"
                  "\t\t<FamilyFwVer>1.02.03</FamilyFwVer>\n"
                  "\t\t<MBIVer>2.01.11</MBIVer>\n"
                  "\t\t<MBIBuildDate>Jan. 15 2026</MBIBuildDate>\n"
                  "\t\t<ToolId>Brenik CIM Provider</ToolId>\n"
                  "\t\t<ToolVer>1.02.03.04</ToolVer>\n"
                  "\t\t<LastUpdateTime>22:13:20 Nov. 14, 2023</LastUpdateTime>\n"
                  "\t</FlashRecord>\n"
                  "\t</HBA>\n"
                  "    <Status> 0 </Status>\n"
                  "    <Reboot> 0 </Reboot>\n"
                  "</Brenik>\n");

        text = xml_of([&] { status = DisplayAdapterFlashMemoBlock(port(kHost25Ffv0), 1); });
        EXPECT_EQ(status, 0u);
        // The record closes right after its one element, so mode 1 adds no other field. The
        // version is the MBI's, because this block's family firmware is 0.0.0.
        EXPECT_EQ(from(text, "\t<FlashRecord>")
                      .rfind("\t<FlashRecord>\n\t\t<FamilyFwVer>2.01.11</FamilyFwVer>\n"
                             "\t</FlashRecord>\n",
                             0),
                  0u)
            << text;

        text = xml_of([&] { status = DisplayAdapterFlashMemoBlock(port(kHost25), 2); });
        EXPECT_EQ(from(text, "\t<FlashRecord>").rfind("\t<FlashRecord>\n\t\t<MBIVer>2.01.11</MBIVer>\n", 0), 0u)
            << text;
    });
}

TEST(FlashMemoDisplay, FailuresInXml) {
    fvtest::on_host(display_host(), [] {
        std::uint32_t status = 0;
        std::string text = xml_of([&] { status = DisplayAdapterFlashMemoBlock(port(kHost25BadSum), 0); });
        EXPECT_EQ(status, FLASH_STATUS_MEMO_INVALID);
        EXPECT_NE(text.find("<ErrorMsg> Unable to read flash memo block of HBA "), std::string::npos) << text;
        EXPECT_NE(text.find("<Status> 1 </Status>"), std::string::npos) << text;
        // A failed read must leave no opened or empty record in the document.
        EXPECT_EQ(text.find("FlashRecord"), std::string::npos) << text;

        text = xml_of([&] { status = DisplayAdapterFlashMemoBlock(port(kHost21), 0); });
        EXPECT_EQ(status, FLASH_STATUS_NOT_SUPPORTED);
        EXPECT_NE(text.find("<ErrorMsg> Command not supported with current HBA "), std::string::npos) << text;

        text = xml_of([&] { status = DisplayAdapterFlashMemoBlock(nullptr, 0); });
        EXPECT_EQ(status, MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_NE(text.find("<ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>"), std::string::npos)
            << text;

        // The multi-boot fallback in XML: the version element in a whole
        // document, with the adapter where the block could not be read.
        text = xml_of([&] { status = DisplayAdapterFlashMemoBlock(port(kHost21), 2); });
        EXPECT_EQ(status, 0u);
        EXPECT_NE(text.find("\t\t<MBIVer>08.01.02</MBIVer>\n"), std::string::npos) << text;
        text = xml_of([&] { status = DisplayAdapterFlashMemoBlock(port(kHost25BadSum), 2); });
        // The document shows N/A for the version, yet the caller still gets the error of the block
        // read.
        EXPECT_EQ(status, FLASH_STATUS_MEMO_INVALID);
        EXPECT_NE(text.find("<HBA Instance="), std::string::npos) << text;
        EXPECT_NE(text.find("\t\t<MBIVer>N/A</MBIVer>\n"), std::string::npos) << text;
    });
}

// ---- names and the display step -----------------------------------------------------

TEST(FlashMemoNames, MonthNames) {
    struct Case {
        int month;
        std::uint32_t size;
        const char* text;
    };
    // The size counts the terminator: "Sept." in 3 bytes is cut to "Se", and in 1 byte only the
    // terminator fits. Months outside 1 to 12 give an empty string. No size may exceed the 16
    // bytes of the buffer below.
    const Case cases[] = {
        {1, 16, "Jan."}, {5, 16, "May"}, {6, 16, "June"}, {9, 16, "Sept."}, {12, 16, "Dec."},
        {0, 16, ""},     {13, 16, ""},   {-1, 16, ""},    {9, 3, "Se"},     {9, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.month) + " in " + std::to_string(c.size) + " bytes");
        char buffer[16];
        std::memset(buffer, 'X', sizeof buffer);
        // The return value is the caller's buffer, also when the month is out of range or the name
        // is cut.
        EXPECT_EQ(GetAbbreviationNameOfMonth(c.month, buffer, c.size), buffer);
        EXPECT_STREQ(buffer, c.text);
        // Cleared to its size, and nothing past it touched.
        for (std::uint32_t i = static_cast<std::uint32_t>(std::strlen(c.text)); i < c.size; ++i)
            EXPECT_EQ(buffer[i], '\0');
        // Only the cases with sizes 3 and 1 leave bytes to check here; a write past the given size
        // would replace an 'X'.
        for (std::uint32_t i = c.size; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'X');
    }
    EXPECT_EQ(GetAbbreviationNameOfMonth(1, nullptr, 16), nullptr);
}

// The identifiers the writer stamps are among those the display names.
TEST(FlashMemoNames, ToolIdentifiersAndNames) {
    // Each number with an identifier must lead to a known name, or a block written by that tool
    // would display as Unknown. Four characters is the width of the tool field, bytes 32 to 35,
    // with the update time right behind it.
    for (const std::uint8_t tool : {10, 11, 13, 14}) {
        SCOPED_TRACE(static_cast<int>(tool));
        const std::string_view identifier = morix::flash_tool_identifier(tool);
        EXPECT_EQ(identifier.size(), 4u);
        EXPECT_NE(morix::flash_tool_name(identifier), "Unknown");
    }
    for (const std::uint8_t tool : {0, 1, 9, 12, 15, 255}) EXPECT_TRUE(morix::flash_tool_identifier(tool).empty());
    EXPECT_EQ(morix::flash_tool_identifier(10), "BKCP");
    EXPECT_EQ(morix::flash_tool_name("bkcp"), "Brenik CIM Provider");
    EXPECT_EQ(morix::flash_tool_name("BkFl"), "Brenik Flash Update Library");
    // The identifier has to match in its full length: a shorter or longer text is not accepted for
    // "BKCP", though letter case does not matter.
    for (const char* other : {"ZZZZ", "BKC", "BKCPX", ""}) EXPECT_EQ(morix::flash_tool_name(other), "Unknown");
    // The explicit length keeps the zero byte and the 'P' inside the view; built from the plain
    // literal, the view would end after "BK".
    EXPECT_EQ(morix::flash_tool_name(std::string_view("BK\0P", 4)), "Unknown");
}

// Bytes a block may hold in any field: no line reads past the 48 bytes,
// and the XML lines escape what the flash holds.
TEST(FlashMemoNames, TheDisplayStepOverAnyBytes) {
    // 0x3C is '<', which has to be escaped in XML. None of these blocks carries a signature, yet
    // lines come out: this step does not judge validity, so the block must be checked before it
    // gets here.
    for (const std::uint8_t fill : {0x00, 0x3C, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(fill));
        std::array<std::uint8_t, 48> block;
        block.fill(fill);
        for (const bool xml : {false, true}) {
            const auto lines = morix::flash_memo_block_lines(block, 0, xml);
            // All zeros means family firmware 0.0.0, whose line is left out, so six lines remain
            // instead of seven.
            EXPECT_EQ(lines.size(), fill == 0 ? 6u : 7u);
            for (std::uint32_t mode : {1u, 2u}) EXPECT_EQ(morix::flash_memo_block_lines(block, mode, xml).size(), 1u);
            EXPECT_TRUE(morix::flash_memo_block_lines(block, 7, xml).empty());
        }
    }
    std::array<std::uint8_t, 48> block{};
    // Fills the build date at bytes 24 to 31: the year is <&>", the month 01 and the day 99. The
    // length of 8 leaves out the literal's terminator, which would fall into the tool field.
    std::memcpy(block.data() + 24, "<&>\"0199", 8);
    const auto lines = morix::flash_memo_block_lines(block, 0, true);
    ASSERT_EQ(lines.size(), 6u);
    // Index 2 is the build date because the zero family firmware version has no line. The day is
    // shown unchecked as 99, and each of the four year characters is escaped.
    EXPECT_EQ(lines[2], "\t\t<MBIBuildDate>Jan. 99 &lt;&amp;&gt;&quot;</MBIBuildDate>");
}

}  // namespace
