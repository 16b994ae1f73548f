// Showing an adapter's Flash Memo Block, as console text or as XML: the
// block's fields, the names of the months and of the tools that write
// blocks, and the multi-boot version of the adapters that keep no block.
#include "memoblock_internal.h"
#include "morix_boundary.h"

#include "memoformat.h"
#include "versiontext.h"
#include "modeltext.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "xml_writer.h"

#include "field_text.h"

#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace memo = morix::flash::memo;
namespace xml = morix::xml;
using morix::inventory::format_message;

// The tools that write memo blocks: identifier, display name and, for the
// tools this library runs in, the tool number whose identifier it writes.
struct ToolEntry {
    // Four characters in each entry, matching the kToolIdSize bytes that the block reserves for
    // it; flash_tool_name compares it without regard to letter case.
    std::string_view identifier;
    std::string_view name;
    uint8_t number;  // 0: not a tool number of this library
};

// Searches take the first match, so a nonzero number may stand in one entry only. The size is
// spelled out: with fewer entries than 14 the rest would be empty ones, and an empty identifier
// would then match one of them.
constexpr std::array<ToolEntry, 14> kTools{{
    {"BKCL", "Brenik Console (command-line edition)", 11},
    {"BKCG", "Brenik Console (graphical edition)", 0},
    {"BKCW", "Brenik Console (web edition)", 0},
    {"BKCE", "Brenik Console (embedded edition)", 0},
    {"BKFT", "Brenik Factory Flash Tool", 0},
    {"BKDF", "Brenik DOS Flash Utility", 0},
    {"BKUF", "Brenik UEFI Flash Utility", 0},
    {"BKPM", "Platform Management Firmware", 0},
    {"BKHV", "Brenik Hypervisor Host Plug-in", 14},
    {"BKHM", "Brenik Management Host Plug-in", 0},
    {"BKFL", "Brenik Flash Update Library", 13},
    {"BKDK", "Brenik FC Driver Kit", 0},
    {"BKCP", "Brenik CIM Provider", 10},
    {"OEMD", "OEM Operating System Driver", 0},
}};

constexpr std::string_view kUnknownTool = "Unknown";

constexpr std::array<std::string_view, 12> kMonths = {"Jan.", "Feb.", "Mar.",  "Apr.", "May",  "June",
                                                      "July", "Aug.", "Sept.", "Oct.", "Nov.", "Dec."};

// Any other number has an empty name (of a literal, so its text is never
// a null pointer).
std::string_view month_name(int month) {
    // The bounds are tested on the signed number, because month 0 would become a huge index once
    // month - 1 is cast to size_t.
    if (month < 1 || month > static_cast<int>(kMonths.size())) return "";
    return kMonths[static_cast<std::size_t>(month - 1)];
}

// Must stay one below the first chip type GetAdapterFlashMemoBlock accepts, 24, so that both agree
// on which adapters have a block.
constexpr int kLastChipWithoutBlock = 23;
constexpr int kLastMonth = 12;
constexpr std::size_t kDashes = 27;
constexpr std::size_t kMbiDigits = 6;
// Serves both as the size of the buffer in show_mbi_fallback and as the limit of the length scan
// in mbi_fallback_text, so the scan stays inside the buffer.
constexpr std::size_t kMbiTextSize = 64;

// The texts with placeholders go through adapter_text, which passes the device number and then the
// model text: a new one needs %u and %s in this order.
constexpr const char* kNotSupported = "Command not supported with current HBA %u (%s)!";
constexpr const char* kBadBlock = "Unable to read flash memo block of HBA %u (%s). Signature or Checksum error!";
constexpr const char* kNoMemory = "Unable to allocate memory!";
constexpr const char* kNoLayout = "Unable to read flash layout table of HBA %u (%s)!";

// ---- the block's fields as text -----------------------------------------------

std::string text_at(std::span<const uint8_t> block, std::size_t at, std::size_t count) {
    // Takes exactly count bytes, zero bytes included, and checks no bounds: at + count must lie
    // within the block.
    return std::string(reinterpret_cast<const char*>(block.data() + at), count);
}

// The build date's month from its two digits; a number above 12 shows as
// January, anything that is not two digits as no month.
int build_month(std::span<const uint8_t> block) {
    // The build time is eight characters, year, month and day as the writer's "%04d%02d%02d"
    // leaves them, so the month's digits stand at offsets 4 and 5.
    const uint8_t tens = block[memo::kBuildTime + 4];
    const uint8_t ones = block[memo::kBuildTime + 5];
    if (std::isdigit(tens) == 0 || std::isdigit(ones) == 0) return 0;
    // The characters '0' and '7' give 7; '1' and '3' give 13, which becomes 1 below; two zeros
    // give 0, for which month_name has an empty text.
    const int month = (tens - '0') * 10 + (ones - '0');
    return month > kLastMonth ? 1 : month;
}

// The block's fields once decoded, shared by the console and the XML form so that both show the
// same values. family_fw is filled even when has_family_fw is false, so the flag has to be asked
// before the text is shown.
struct BlockTexts {
    int table_version;
    std::string family_fw;
    bool has_family_fw;
    std::string mbi;
    std::string build_month;
    std::string build_day;
    std::string build_year;
    std::string tool_name;
    std::string tool_version;
    std::string last_update;
};

std::string three_parts(std::span<const uint8_t> block, std::size_t at) {
    // The returned string is built before the temporary from version_text goes away, so no pointer
    // into it survives the call.
    return morix::flash::version_text(block.subspan(at, 3)).data();
}

BlockTexts texts_of(std::span<const uint8_t, FLASH_MEMO_BLOCK_SIZE> block) {
    BlockTexts t;
    t.table_version = static_cast<int>(memo::table_version(block));
    // Tests the same three bytes that are shown. A block whose fourth version byte alone is set,
    // the build number, still counts as having no family firmware version.
    t.has_family_fw = !std::all_of(block.begin() + memo::kFamilyFw, block.begin() + memo::kFamilyFw + 3,
                                   [](uint8_t b) { return b == 0; });
    t.family_fw = three_parts(block, memo::kFamilyFw);
    t.mbi = three_parts(block, memo::kMbi);
    t.build_month = month_name(build_month(block));
    // Day and year are copied without a digit check. In a fresh block that was filled without
    // image versions they are still 0xFF bytes.
    t.build_day = text_at(block, memo::kBuildTime + 6, 2);
    t.build_year = text_at(block, memo::kBuildTime, 4);
    t.tool_name = morix::flash_tool_name(text_at(block, memo::kToolId, memo::kToolIdSize));
    const uint8_t* v = block.data() + memo::kToolVersion;
    t.tool_version = format_message("%d.%02d.%02d.%02d", v[0], v[1], v[2], v[3]);
    // Unlike the build month this one is a plain binary number, so it goes to month_name directly.
    // The copy gives the %s below a terminated string.
    const std::string update_month(month_name(block[memo::kUpdateMonth]));
    // The numbers are shown unchecked: a fresh block that never got a time stamp holds 0xFF in
    // these bytes and shows hour, minute, second and day as 255, the year as 65535 and no month
    // name.
    t.last_update = format_message("%02d:%02d:%02d %s %02d, %04d", block[memo::kUpdateHour], block[memo::kUpdateMinute],
                                   block[memo::kUpdateSecond], update_month.c_str(), block[memo::kUpdateDay],
                                   brenik::le::load16(block, memo::kUpdateYear));
    return t;
}

// Field texts from the flash may hold any byte: %s stops at a zero byte,
// and the XML writer escapes what it writes.
std::vector<std::string> console_lines(const BlockTexts& t, uint32_t mode) {
    std::vector<std::string> lines;
    switch (mode) {
    case FLASH_MEMO_SHOW_ALL:
        lines.push_back(format_message("FMB Version       : %d", t.table_version));
        if (t.has_family_fw) lines.push_back("Family FW Version : " + t.family_fw);
        lines.push_back("MBI Version       : " + t.mbi);
        lines.push_back(format_message("MBI Build Date    : %s %s, %s", t.build_month.c_str(), t.build_day.c_str(),
                                       t.build_year.c_str()));
        lines.push_back(format_message("Flash Tool ID     : %s", t.tool_name.c_str()));
        lines.push_back("Flash Tool Version: " + t.tool_version);
        lines.push_back("Last Update Time  : " + t.last_update);
        break;
    case FLASH_MEMO_SHOW_FAMILY_FW:
        // This mode always yields a line: without a family firmware version the multi-boot version
        // stands in for it, under the family label. The full listing leaves the line out instead.
        lines.push_back("Family FW Version : " + (t.has_family_fw ? t.family_fw : t.mbi));
        break;
    case FLASH_MEMO_SHOW_MBI: lines.push_back("MBI Version       : " + t.mbi); break;
    default: break;
    }
    return lines;
}

// Follows console_lines mode by mode, so a field added to one belongs in the other too. The build
// date has no comma here, while the console form has one.
std::vector<std::string> xml_lines(const BlockTexts& t, uint32_t mode) {
    std::vector<std::string> lines;
    switch (mode) {
    case FLASH_MEMO_SHOW_ALL:
        lines.push_back(xml::format_line("\t\t<FMBVer>%d</FMBVer>", t.table_version));
        if (t.has_family_fw)
            lines.push_back(xml::format_line("\t\t<FamilyFwVer>%s</FamilyFwVer>", t.family_fw.c_str()));
        lines.push_back(xml::format_line("\t\t<MBIVer>%s</MBIVer>", t.mbi.c_str()));
        lines.push_back(xml::format_line("\t\t<MBIBuildDate>%s %s %s</MBIBuildDate>", t.build_month.c_str(),
                                         t.build_day.c_str(), t.build_year.c_str()));
        lines.push_back(xml::format_line("\t\t<ToolId>%s</ToolId>", t.tool_name.c_str()));
        lines.push_back(xml::format_line("\t\t<ToolVer>%s</ToolVer>", t.tool_version.c_str()));
        lines.push_back(xml::format_line("\t\t<LastUpdateTime>%s</LastUpdateTime>", t.last_update.c_str()));
        break;
    case FLASH_MEMO_SHOW_FAMILY_FW:
        lines.push_back(
            xml::format_line("\t\t<FamilyFwVer>%s</FamilyFwVer>", (t.has_family_fw ? t.family_fw : t.mbi).c_str()));
        break;
    case FLASH_MEMO_SHOW_MBI: lines.push_back(xml::format_line("\t\t<MBIVer>%s</MBIVer>", t.mbi.c_str())); break;
    default: break;
    }
    return lines;
}

// ---- output ---------------------------------------------------------------------

bool xml_output() { return bXmlOutPut != 0; }

std::string adapter_text(const char* format, const SDMDevice& device) {
    return format_message(format, device.DeviceNumber, morix::flash::update_model_text(device).c_str());
}

// A failure goes out once: the status footer of the XML document, or a
// console line.
void report_failure(const std::string& text) {
    if (xml_output())
        XML_EmitStatusMessage(1, text.c_str(), 0, 0, 1);
    else
        zefxPrint("%s\n", text.c_str());
}

std::string failure_text(uint32_t status, const SDMDevice& device) {
    switch (status) {
    case FLASH_STATUS_NOT_SUPPORTED: return adapter_text(kNotSupported, device);
    case FLASH_STATUS_MEMO_INVALID: return adapter_text(kBadBlock, device);
    case MORIX_TOOL_OUT_OF_MEMORY: return kNoMemory;
    // Takes in an unreadable region as well as whatever status the region's sizing step passed on.
    default: return adapter_text(kNoLayout, device);
    }
}

// In XML this opens an element that the caller has to close again, through close_adapter or as
// show_mbi_fallback does itself. The console form needs no closing.
void open_adapter(const SDMDevice& device) {
    if (xml_output()) {
        XML_EmitHBAHeaderFooter(&device, 1, 0);
        return;
    }
    const std::string dashes(kDashes, '-');
    // Zeroed, so that the serial number prints as empty text if the call leaves the buffer
    // untouched.
    char serial[64] = {};
    GetAdapterSerialNo(&device, serial);
    zefxPrint("%s\n", dashes.c_str());
    zefxPrint("%s (SN %s) Port %d Instance %u\n", morix::flash::update_model_text(device).c_str(), serial,
              GetPortIndex(&device), device.DeviceNumber);
    zefxPrint("%s\n", dashes.c_str());
}

void close_adapter(int status) {
    if (!xml_output()) return;
    // The adapter element has to end before the status footer, which closes the report.
    XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    XML_EmitStatusMessage(status, nullptr, 0, 0, 1);
}

// Six digits show in pairs; any other text that was read (the dotted form of
// the oldest chips, a keyword of another length) shows as it is.
std::string mbi_fallback_text(const char* text, uint32_t status) {
    // The scan runs before the status is looked at, so the text must be readable even after a
    // failed call; the caller's zeroed buffer sees to that.
    const std::string_view read(text, strnlen(text, kMbiTextSize));
    if (status != 0 || read.empty()) return "N/A";
    // "010203" becomes "01.02.03". The length alone would not do: "1.2.34" also has six
    // characters, but its dots fail the digit test and it is shown unchanged.
    const bool six_digits = read.size() == kMbiDigits && std::all_of(read.begin(), read.end(), [](char c) {
                                return std::isdigit(static_cast<unsigned char>(c)) != 0;
                            });
    if (!six_digits) return std::string(read);
    return std::string(read.substr(0, 2)) + "." + std::string(read.substr(2, 2)) + "." + std::string(read.substr(4, 2));
}

// The multi-boot version from wherever the chip type keeps it, for adapters
// without a readable block; `with_adapter` shows the adapter first.
uint32_t show_mbi_fallback(SDMDevice& device, bool with_adapter) {
    char text[kMbiTextSize] = {};
    const uint32_t status = RetrieveMBIVersionFromAdapter(&device, text, sizeof text);
    const std::string shown = mbi_fallback_text(text, status);
    if (with_adapter) open_adapter(device);
    if (xml_output()) {
        xml::line("\t\t<MBIVer>%s</MBIVer>", shown.c_str());
        // Closes the adapter element only if open_adapter opened it above; without the adapter the
        // version line stands directly under the main header.
        if (with_adapter) XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        XML_EmitStatusMessage(status == 0 ? 0 : 1, nullptr, 0, 0, 1);
    } else {
        zefxPrint("MBI Version   : %s\n", shown.c_str());
    }
    // Replaces the status of the failed block read: the caller gets 0 if the version was found
    // elsewhere, and the lookup's own code after "N/A" was shown. The XML footer reduces that code
    // to 1.
    return status;
}

void show_block(SDMDevice& device, const SFlashMemoBlock& block, uint32_t mode) {
    // Views the caller's block as raw bytes without copying, so the field offsets of memoformat.h
    // apply. The span has a fixed extent, and its count must equal it.
    const auto bytes = std::span<const uint8_t, FLASH_MEMO_BLOCK_SIZE>(reinterpret_cast<const uint8_t*>(&block),
                                                                       FLASH_MEMO_BLOCK_SIZE);
    open_adapter(device);
    const std::vector<std::string> lines = morix::flash_memo_block_lines(bytes, mode, xml_output());
    if (xml_output()) {
        xml::write_line("\t<FlashRecord>");
        for (const std::string& line : lines) xml::write_line(line);
        xml::write_line("\t</FlashRecord>");
        close_adapter(0);
        return;
    }
    // The lines carry no line feed of their own, so it is added here.
    for (const std::string& line : lines) zefxPrint("%s\n", line.c_str());
}

}  // namespace

namespace morix {

std::string_view flash_tool_identifier(uint8_t tool_number) {
    // Zero has to leave here: the search would otherwise find the first entry marked 0 and return
    // "BKCG". An empty result makes the block writer leave the identifier field as it is.
    if (tool_number == 0) return {};
    const auto entry =
        std::find_if(kTools.begin(), kTools.end(), [&](const ToolEntry& t) { return t.number == tool_number; });
    return entry != kTools.end() ? entry->identifier : std::string_view{};
}

std::string_view flash_tool_name(std::string_view identifier) {
    // A view need not end in a zero byte, but striscmp takes C strings. An identifier read from
    // flash with a zero byte inside is therefore compared only up to that byte. The name returned
    // points to a literal and stays valid.
    const std::string terminated(identifier);
    const auto entry = std::find_if(kTools.begin(), kTools.end(), [&](const ToolEntry& t) {
        return striscmp(terminated.c_str(), std::string(t.identifier).c_str()) == 0;
    });
    return entry != kTools.end() ? entry->name : kUnknownTool;
}

std::vector<std::string> flash_memo_block_lines(std::span<const uint8_t, FLASH_MEMO_BLOCK_SIZE> block, uint32_t mode,
                                                bool xml) {
    // Checks neither signature nor checksum; the display path passes in a block that
    // GetAdapterFlashMemoBlock has already validated.
    const BlockTexts texts = texts_of(block);
    return xml ? xml_lines(texts, mode) : console_lines(texts, mode);
}

}  // namespace morix

extern "C" {

char* GetAbbreviationNameOfMonth(int month, char* buffer, uint32_t size) {
    if (buffer == nullptr) return nullptr;
    // Clears the whole buffer, so nothing of an earlier text remains behind a short name; size
    // must not exceed the buffer's real size. A month outside 1 to 12 leaves an empty string.
    std::memset(buffer, 0, size);
    morix::inventory::copy_terminated(month_name(month), buffer, size);
    return buffer;
}

// Shows the block, or the multi-boot version alone when that is what was asked for and no block
// can be had. Other modes report the failure once and return its status.
uint32_t DisplayAdapterFlashMemoBlock(SDMDevice* device, uint32_t mode) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            xml::status_or_line(1, morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        // Comes before the chip type test because each path below, failures included, writes its
        // elements and footer into the document started here.
        if (xml_output()) XML_EmitMainHeader();
        if (CoreGetYDQType(device) <= kLastChipWithoutBlock) {
            if (mode == FLASH_MEMO_SHOW_MBI) return show_mbi_fallback(*device, false);
            report_failure(adapter_text(kNotSupported, *device));
            return FLASH_STATUS_NOT_SUPPORTED;
        }
        SFlashMemoBlock block{};
        const uint32_t status = GetAdapterFlashMemoBlock(device, &block);
        if (status != 0) {
            // Covers any failure of the read, an invalid block among them, since the chip may keep
            // the multi-boot version elsewhere. No adapter header has been written yet, so the
            // fallback is told to show it.
            if (mode == FLASH_MEMO_SHOW_MBI) return show_mbi_fallback(*device, true);
            report_failure(failure_text(status, *device));
            return status;
        }
        show_block(*device, block, mode);
        return 0;
    });
}

}  // extern "C"
