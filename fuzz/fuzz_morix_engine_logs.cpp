// Any FCoE engine log layout reply, log reply and log id through the layout
// parser, the text printer of a log and its XML form: the layout keeps only
// whole records, the printers read only whole entries inside the reply, and
// an entry's text cannot leave its XML attribute.
//
// Input: a flags byte (bit 0: the XML form writes its document frame), the
// log id (16-bit), the layout reply's length (16-bit, at most 32,768), the
// layout reply, then the log reply (at most 32,768 bytes).
#include "morix/orvellogs.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/xml_converged.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fuzz_input::exact_copy;
using fuzz_input::le16;
using fuzz_input::read_u16;
using fuzz_input::read_u8;
using fuzz_input::Reader;

constexpr std::size_t kReplyMax = 32768;
constexpr std::size_t kRecordsAt = 4;
constexpr std::size_t kRecordSize = 28;

std::vector<std::string>& lines() {
    static std::vector<std::string> all;
    return all;
}

void capture(int, const char* text) { lines().emplace_back(text); }

void check_layout(const std::vector<std::uint8_t>& layout) {
    const std::size_t announced = layout.size() >= 2 ? le16(layout.data()) : 0;
    const std::size_t whole = layout.size() >= kRecordsAt ? (layout.size() - kRecordsAt) / kRecordSize : 0;
    FUZZ_REQUIRE(GetTotalEntriesInOrvelLogTableList() == std::min(announced, whole));
    std::size_t i = 0;
    for (const OrvelLogTableEntry* e = GetOrvelLogTableList(); e != nullptr; e = e->Next, ++i) {
        const std::uint8_t* record = layout.data() + kRecordsAt + kRecordSize * i;
        FUZZ_REQUIRE(e->Offset == kRecordsAt + kRecordSize * i);
        FUZZ_REQUIRE(e->LogID == le16(record) && e->NumEntries == le16(record + 2) && e->EntrySize == le16(record + 4));
        FUZZ_REQUIRE(fuzz_input::terminated(e->Name, sizeof e->Name));
        FUZZ_REQUIRE(e->Name[0] != ' ' && e->Name[0] != '\t');
    }
}

// The entries wholly inside the reply.
std::size_t entries_inside(const OrvelLogTableEntry& layout, std::size_t length) {
    if (layout.EntrySize == 0) return length >= kRecordsAt ? layout.NumEntries : 0;
    const std::size_t fit = length > kRecordsAt ? (length - kRecordsAt) / layout.EntrySize : 0;
    return std::min<std::size_t>(layout.NumEntries, fit);
}

// The XML form: one Entry line per whole entry, and every Info value free
// of markup.
void check_xml(const OrvelLogTableEntry* layout, std::size_t length, int result) {
    if (layout == nullptr) {
        FUZZ_REQUIRE(result == MORIX_ORVEL_LOG_NOT_FOUND);
        return;
    }
    FUZZ_REQUIRE(result == 0);
    const std::string info = "\t\tInfo=\"";
    const std::string tail = "\"/>\n";
    std::size_t entries = 0;
    for (const std::string& line : lines()) {
        if (line.rfind("\t\t<Entry  No=", 0) == 0) ++entries;
        if (line.rfind(info, 0) != 0) continue;
        FUZZ_REQUIRE(line.size() >= info.size() + tail.size());
        FUZZ_REQUIRE(line.compare(line.size() - tail.size(), tail.size(), tail) == 0);
        const std::string value = line.substr(info.size(), line.size() - info.size() - tail.size());
        FUZZ_REQUIRE(value.find_first_of("<>\"\n") == std::string::npos);
        FUZZ_REQUIRE(!value.empty() && value.size() <= 255 * 6);
    }
    FUZZ_REQUIRE(entries == entries_inside(*layout, length));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char dir[] = "/tmp/fuzz-engine-logs-XXXXXX";
    fuzz_sim_host::private_quiet_capture(dir, capture);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint8_t flags = read_u8(in);
    const std::uint16_t id = read_u16(in);
    const std::size_t layout_length = std::min<std::size_t>(read_u16(in), kReplyMax);
    const std::vector<std::uint8_t> layout = in.take(layout_length);
    const std::vector<std::uint8_t> log = in.take(kReplyMax);

    FreeOrvelLogTableList();
    const auto layout_copy = exact_copy(layout);
    FUZZ_REQUIRE(BuildLogTableEntryList(layout_copy.get(), static_cast<std::uint32_t>(layout.size())) == 0);
    check_layout(layout);

    const auto log_copy = exact_copy(log);
    const auto length = static_cast<std::uint32_t>(log.size());
    const OrvelLogTableEntry* entry = FindLogEntryInOrvelLogTableList(id);
    const std::uint32_t printed = PrintSpecificLogData(log_copy.get(), length, id);
    FUZZ_REQUIRE(printed == (entry != nullptr ? 0u : MORIX_ORVEL_LOG_NOT_FOUND));

    lines().clear();
    const int document = flags & 1;
    check_xml(entry, length, XML_EmitPrintSpecificLogData(nullptr, log_copy.get(), length, id, document, 0));
    lines().clear();
    FreeOrvelLogTableList();
    return 0;
}
