// Converged statistics: the DCE counters of a converged adapter's Ethernet
// MAC, read as one block from the FCoE engine and decoded through the DCE
// field table into named counters (absolute, or as differences to an
// earlier block), sorted and shown; the option table and the console
// monitor that polls and redisplays them under keyboard control.
#include "morix/cnamonitoring.h"

#include "adapterviews_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "monitoroptions.h"
#include "morix_boundary.h"

#include "brenik/byteorder.h"
#include "brenik/timeseam.h"
#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/orvelutils.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/xml_report.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

// Logging level used for the progress and failure traces below. The console and XML output goes
// through the print functions instead.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kDone = 0;
// ASCII line feed, the code of the Enter key. Monitor::pass() ends the run on it before any other
// key is looked at.
constexpr int kEnter = 10;
constexpr std::size_t kWidth64 = 8;
constexpr std::size_t kWidth32 = 4;

// The counters of the DCE block, in table order: byte offset of the 64-bit
// counter, label (the counter's name) and the name in its XML tags (the
// label without blanks; the discarded-packet rows keep one). The 32-bit
// table holds the same counters at half the offsets.
#define DCE_COUNTERS(X) \
    X(0, "Transmit Packets", "TransmitPackets") \
    X(8, "Transmit Octets", "TransmitOctets") \
    X(16, "Transmit Multicast Packets", "TransmitMulticastPackets") \
    X(24, "Transmit Broadcast Packets", "TransmitBroadcastPackets") \
    X(32, "Transmit Unicast Packets", "TransmitUnicastPackets") \
    X(40, "Transmit Control Packets", "TransmitControlPackets") \
    X(48, "Transmit Pause Packets", "TransmitPausePackets") \
    X(56, "Transmit Packets 64 Octets", "TransmitPackets64Octets") \
    X(64, "Transmit Packets 65to127 Octets", "TransmitPackets65to127Octets") \
    X(72, "Transmit Packets 128to255 Octets", "TransmitPackets128to255Octets") \
    X(80, "Transmit Packets 256to511 Octets", "TransmitPackets256to511Octets") \
    X(88, "Transmit Packets 512to1023 Octets", "TransmitPackets512to1023Octets") \
    X(96, "Transmit Packets 1024to1518 Octets", "TransmitPackets1024to1518Octets") \
    X(104, "Transmit Packets 1519toMax Octets", "TransmitPackets1519toMaxOctets") \
    X(112, "Transmit Undersize Packets", "TransmitUndersizePackets") \
    X(120, "Transmit Oversize Packets", "TransmitOversizePackets") \
    X(128, "Receive Octets", "ReceiveOctets") \
    X(136, "Receive Octets Ok", "ReceiveOctetsOk") \
    X(144, "Receive Packets", "ReceivePackets") \
    X(152, "Receive Packets Ok", "ReceivePacketsOk") \
    X(160, "Receive Broadcast Packets", "ReceiveBroadcastPackets") \
    X(168, "Receive Multicast Packets", "ReceiveMulticastPackets") \
    X(176, "Receive Unicast Packets", "ReceiveUnicastPackets") \
    X(184, "Receive Undersize Packets", "ReceiveUndersizePackets") \
    X(192, "Receive Oversize Packets", "ReceiveOversizePackets") \
    X(200, "Receive Jabber Packets", "ReceiveJabberPackets") \
    X(208, "Receive Undersize FCS Error Packets", "ReceiveUndersizeFCSErrorPackets") \
    X(256, "Receive Control Packets", "ReceiveControlPackets") \
    X(264, "Receive Pause Packets", "ReceivePausePackets") \
    X(272, "Receive Packets 64Octets", "ReceivePackets64Octets") \
    X(280, "Receive Packets 65to127Octets", "ReceivePackets65to127Octets") \
    X(288, "Receive Packets 128to255Octets", "ReceivePackets128to255Octets") \
    X(296, "Receive Packets 256to511Octets", "ReceivePackets256to511Octets") \
    X(304, "Receive Packets 512to1023Octets", "ReceivePackets512to1023Octets") \
    X(312, "Receive Packets 1024to1518Octets", "ReceivePackets1024to1518Octets") \
    X(320, "Receive Packets 1519toMaxOctets", "ReceivePackets1519toMaxOctets") \
    X(336, "Transmit CBFC Pause Frames 0", "TransmitCBFCPauseFrames0") \
    X(344, "Transmit CBFC Pause Frames 1", "TransmitCBFCPauseFrames1") \
    X(352, "Transmit CBFC Pause Frames 2", "TransmitCBFCPauseFrames2") \
    X(360, "Transmit CBFC Pause Frames 3", "TransmitCBFCPauseFrames3") \
    X(368, "Transmit CBFC Pause Frames 4", "TransmitCBFCPauseFrames4") \
    X(376, "Transmit CBFC Pause Frames 5", "TransmitCBFCPauseFrames5") \
    X(384, "Transmit CBFC Pause Frames 6", "TransmitCBFCPauseFrames6") \
    X(392, "Transmit CBFC Pause Frames 7", "TransmitCBFCPauseFrames7") \
    X(400, "Transmit FCoE Packets", "TransmitFCoEPackets") \
    X(408, "Transmit Mgmt Packets", "TransmitMgmtPackets") \
    X(416, "Receive CBFC Pause Frames 0", "ReceiveCBFCPauseFrames0") \
    X(424, "Receive CBFC Pause Frames 1", "ReceiveCBFCPauseFrames1") \
    X(432, "Receive CBFC Pause Frames 2", "ReceiveCBFCPauseFrames2") \
    X(440, "Receive CBFC Pause Frames 3", "ReceiveCBFCPauseFrames3") \
    X(448, "Receive CBFC Pause Frames 4", "ReceiveCBFCPauseFrames4") \
    X(456, "Receive CBFC Pause Frames 5", "ReceiveCBFCPauseFrames5") \
    X(464, "Receive CBFC Pause Frames 6", "ReceiveCBFCPauseFrames6") \
    X(472, "Receive CBFC Pause Frames 7", "ReceiveCBFCPauseFrames7") \
    X(480, "Receive FCoE Packets", "ReceiveFCoEPackets") \
    X(488, "Receive Mgmt Packets", "ReceiveMgmtPackets") \
    X(520, "Receive Packets Priority 0", "ReceivePacketsPriority0") \
    X(528, "Receive Packets Priority 1", "ReceivePacketsPriority1") \
    X(536, "Receive Packets Priority 2", "ReceivePacketsPriority2") \
    X(544, "Receive Packets Priority 3", "ReceivePacketsPriority3") \
    X(552, "Receive Packets Priority 4", "ReceivePacketsPriority4") \
    X(560, "Receive Packets Priority 5", "ReceivePacketsPriority5") \
    X(568, "Receive Packets Priority 6", "ReceivePacketsPriority6") \
    X(576, "Receive Packets Priority 7", "ReceivePacketsPriority7") \
    X(584, "Transmit Packets Priority 0", "TransmitPacketsPriority0") \
    X(592, "Transmit Packets Priority 1", "TransmitPacketsPriority1") \
    X(600, "Transmit Packets Priority 2", "TransmitPacketsPriority2") \
    X(608, "Transmit Packets Priority 3", "TransmitPacketsPriority3") \
    X(616, "Transmit Packets Priority 4", "TransmitPacketsPriority4") \
    X(624, "Transmit Packets Priority 5", "TransmitPacketsPriority5") \
    X(632, "Transmit Packets Priority 6", "TransmitPacketsPriority6") \
    X(640, "Transmit Packets Priority 7", "TransmitPacketsPriority7") \
    X(648, "Receive Packets Discarded Priority 0", "Receive PacketsDiscardedPriority0") \
    X(656, "Receive Packets Discarded Priority 1", "Receive PacketsDiscardedPriority1") \
    X(664, "Receive Packets Discarded Priority 2", "Receive PacketsDiscardedPriority2") \
    X(672, "Receive Packets Discarded Priority 3", "Receive PacketsDiscardedPriority3") \
    X(680, "Receive Packets Discarded Priority 4", "Receive PacketsDiscardedPriority4") \
    X(688, "Receive Packets Discarded Priority 5", "Receive PacketsDiscardedPriority5") \
    X(696, "Receive Packets Discarded Priority 6", "Receive PacketsDiscardedPriority6") \
    X(704, "Receive Packets Discarded Priority 7", "Receive PacketsDiscardedPriority7")

// Builds one counter row: the label, its tag in angle brackets for the opening and closing text,
// the width in bytes and the type. The entry for offset 8 becomes {8, "Transmit Octets",
// "<TransmitOctets>", "</TransmitOctets>", nullptr, 8, STAT_TYPE_COUNTER64}.
#define DCE_ROW_64(offset, label, tag) {offset, label, "<" tag ">", "</" tag ">", nullptr, 8, STAT_TYPE_COUNTER64},
// The offsets of the list are those of 8-byte counters, so halving gives the place of the same
// counter when each takes 4 bytes: 704 becomes 352. An offset added to the list has to be a
// multiple of 8, or the halved one is no longer aligned to 4.
#define DCE_ROW_32(offset, label, tag) {(offset) / 2, label, "<" tag ">", "</" tag ">", nullptr, 4, STAT_TYPE_COUNTER32},

using morix::inventory::copy_terminated;
using morix::inventory::field_text;

// ---- Reading counters ------------------------------------------------------------

std::uint64_t load_le(const std::uint8_t* at, std::size_t width) {
    // Any width other than 4 is read as 8 bytes, so a caller must have made sure that many bytes
    // are there.
    if (width == kWidth32) return brenik::le::load32(at);
    // The low word comes first: the bytes 01 00 00 00 02 00 00 00 give 0x200000001. The high word
    // is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return brenik::le::load32(at) | std::uint64_t{brenik::le::load32(at + 4)} << 32;
}

// Whether a field of `width` bytes at `offset` lies within a block of
// `size` bytes.
bool within(std::int64_t offset, std::size_t width, std::uint64_t size) {
    // The sign is tested first, because a negative offset would turn into a huge number in the
    // cast. In a block of 712 bytes an 8-byte field at 704 just fits (704 + 8 = 712), and one at
    // 708 does not.
    return offset >= 0 && static_cast<std::uint64_t>(offset) + width <= size;
}

// The block the rate or baseline type subtracts.
const std::uint8_t* reference_block() {
    // Anything but the rate type gets the baseline block, so shown_value() first makes sure that
    // one of the two types is set.
    return g_iStatisticsType == CNA_STAT_RATE ? g_pPreviousRateStatBuffer : g_pBaseLineStatBuffer;
}

// The counter's value by the display type. Below its reference a counter
// has wrapped: one less than the plain difference, as the adapter counts.
template <class Value>
Value shown_value(const std::uint8_t* block, std::size_t offset) {
    // The caller has to have checked that the field lies within the block; nothing is checked
    // here. The cast keeps the value at the width of the entry, so that the subtraction below
    // wraps at that width.
    const auto current = static_cast<Value>(load_le(block + offset, sizeof(Value)));
    if (g_iStatisticsType != CNA_STAT_RATE && g_iStatisticsType != CNA_STAT_BASELINE) return current;
    const std::uint8_t* reference_bytes = reference_block();
    // A missing reference block, or a field beyond it, reads as zeros.
    Value reference = 0;
    // The check uses the size RunBuffers gives the reference blocks, not the size of the block
    // being shown, which a caller may choose freely.
    if (reference_bytes != nullptr && within(static_cast<std::int64_t>(offset), sizeof(Value), CNA_STAT_BLOCK_SIZE))
        reference = static_cast<Value>(load_le(reference_bytes + offset, sizeof(Value)));
    // The plain case: a counter at 1600 with a reference of 1000 shows 600, and an unchanged
    // counter shows 0.
    if (current >= reference) return static_cast<Value>(current - reference);
    // Unsigned arithmetic wraps around. For a 32-bit counter at 5 with a reference of 0xFFFFFFFE
    // the difference is 7, and 6 is shown.
    return static_cast<Value>(current - reference - 1);
}

// Fills `entries` (at most g_MaxStatEntryNum) from the block through the
// table's rows of `type`; the walk ends at the row before the end row, at
// the first row whose offset is not below the size, and at the first field
// that would reach beyond the block.
template <class Entry>
void load_entries(Entry* entries, const std::uint8_t* block, std::uint32_t size, const StatFieldTable* table,
                  std::uint16_t type, const char* name) {
    // The entry count is tested together with the pointers because the next line writes entry 0,
    // which an array of no entries does not have.
    if (entries == nullptr || g_MaxStatEntryNum == 0 || table == nullptr) return;
    entries[0] = Entry{};
    if (block == nullptr) return;
    // Counts filled entries, not table rows, so skipped rows such as the title leave no gaps in
    // the array.
    std::size_t next = 0;
    for (const StatFieldTable* row = table; row->Offset != STAT_FIELD_END; ++row) {
        const auto offset = static_cast<std::int16_t>(row->Offset);
        // Ending the walk here loses nothing with the DCE tables, since their offsets only rise:
        // once one row starts beyond the block, so do the rows after it.
        if (offset >= 0 && static_cast<std::uint32_t>(offset) >= size) {
            TUVOLogMessage(kDebug, "%s: Failed: StatTable->Offset >= iBufferSize", name);
            return;
        }
        if (offset < 0) continue;
        // Keeps a table of the other width from being decoded into the wrong entry type. Handing
        // the 32-bit table to the 64-bit loader logs each counter row reached and fills no entry.
        if (row->Type != type) {
            TUVOLogMessage(kDebug, "%s: Incorrect Data Type=%d", name, static_cast<int>(row->Type));
            continue;
        }
        // The earlier test looks at the start of the field only. A field that starts inside the
        // block and ends outside it is caught here, before shown_value() reads it.
        if (!within(offset, sizeof(Entry::Value), size)) {
            TUVOLogMessage(kDebug, "%s: Failed: field at %d beyond iBufferSize", name, static_cast<int>(offset));
            return;
        }
        // The array was sized from DCE_64BitStatTable, but callers may pass a different table. One
        // with more counters is cut off here instead of writing past the array.
        if (next >= g_MaxStatEntryNum) return;
        Entry& entry = entries[next++];
        copy_terminated(row->Label != nullptr ? row->Label : "", entry.Name, sizeof entry.Name);
        entry.Value = shown_value<decltype(Entry::Value)>(block, static_cast<std::size_t>(offset));
    }
}

// ---- Sorting ------------------------------------------------------------------------

int compare_names(const void* left, const void* right) {
    // The name is the first field of both entry kinds.
    return std::strncmp(static_cast<const char*>(left), static_cast<const char*>(right), CNA_STAT_NAME_SIZE);
}

template <class Value>
int compare_numbers(Value left, Value right) {
    // Compares instead of subtracting: the difference of two 64-bit counters does not fit an int.
    // 4294967296 - 0 cut to 32 bits would be 0, and the two would count as equal.
    return left < right ? -1 : left > right ? 1 : 0;
}

// The void pointers carry no type, so Entry has to be the real element type of the array. With the
// wrong one the value would be read from the wrong place or at the wrong width.
template <class Entry>
int compare_values(const void* left, const void* right) {
    return compare_numbers(static_cast<const Entry*>(left)->Value, static_cast<const Entry*>(right)->Value);
}

// For the exported comparison functions, which get no type from their caller: the global flag
// tells which entry kind the pointers mean, so it has to match the array being sorted.
// sort_entries() knows its type and does without the flag.
int compare_values_by_flag(const void* left, const void* right) {
    return g_IsUsing32BitStatField != 0 ? compare_values<CnaStat32Entry>(left, right)
                                        : compare_values<CnaStatEntry>(left, right);
}

// Sorts the entries by g_iSortType: 0 leaves the table order.
template <class Entry>
void sort_entries(Entry* entries) {
    if (entries == nullptr || g_iSortType == CNA_SORT_TABLE) return;
    // A null order would be called by the lambda below. The default case sets one for ascending
    // names and for any unknown sort type alike.
    int (*order)(const void*, const void*) = nullptr;
    bool descending = false;
    switch (g_iSortType) {
    case CNA_SORT_NAME_DESCENDING: order = compare_names, descending = true; break;
    case CNA_SORT_VALUE_ASCENDING: order = compare_values<Entry>; break;
    case CNA_SORT_VALUE_DESCENDING: order = compare_values<Entry>, descending = true; break;
    default: order = compare_names; break;
    }
    // Sorts the full array, so g_MaxStatEntryNum must not exceed its length. std::sort keeps no
    // order among equals, so counters with the same value, such as a run of zeros, may come out in
    // any order.
    std::sort(entries, entries + g_MaxStatEntryNum, [&](const Entry& left, const Entry& right) {
        // Descending order asks for "greater" instead of negating "less". Negation would call
        // equal entries ordered both ways, which std::sort does not allow.
        const int compared = order(&left, &right);
        return descending ? compared > 0 : compared < 0;
    });
}

// ---- Printing -------------------------------------------------------------------------

// The element name of a counter: its name without blanks, so that every
// line is well-formed XML.
std::string element_name(std::string_view name) {
    // "Transmit FCoE Packets" becomes "TransmitFCoEPackets". The tags stored in the table are not
    // used on this path, as an entry carries only its name and value.
    std::string element;
    element.reserve(name.size());
    for (const char c : name)
        if (c != ' ') element.push_back(c);
    return element;
}

// The two formats must fit the arguments below: the text one takes a string and an unsigned long
// long, the XML one the element name, the number and the element name again.
template <class Entry>
void print_entries(const Entry* entries, const char* line, const char* xml_line) {
    if (entries == nullptr) return;
    for (std::size_t i = 0; i < g_MaxStatEntryNum; ++i) {
        const std::string_view name = field_text(entries[i].Name);
        // Widened so that the same %llu conversion serves 32-bit and 64-bit entries.
        const auto value = static_cast<unsigned long long>(entries[i].Value);
        if (bXmlOutPut != 0) {
            const std::string element = element_name(name);
            zefxDiagnosticsPrint(xml_line, element.c_str(), value, element.c_str());
        } else {
            // A string_view need not end in a zero byte, which %s relies on, hence the copy.
            const std::string text(name);
            zefxDiagnosticsPrint(line, text.c_str(), value);
        }
    }
}

// The precision limits how many characters of the dashes are printed. A count above the length of
// the literal prints the literal and no more.
void print_rule(int count) {
    zefxPrint("%.*s\n", count, "-------------------------------------------------------------");
}

// ctime_r ends its text with a newline, so the fallback is a bare newline and callers can leave
// the line end out of their formats. It needs at least 26 bytes of buffer.
std::string ctime_text(std::time_t when) {
    std::array<char, 64> text{};
    if (::ctime_r(&when, text.data()) == nullptr) return "\n";
    return text.data();
}

// The three steps share one global array and must run in this order. Loading refills it in table
// order each time, so a sort from the last display does not carry over and the sort type can
// change between two displays.
void load_sort_print(const std::uint8_t* block, std::uint32_t size) {
    if (g_IsUsing32BitStatField != 0) {
        LoadCna32BitStatTableStructure(block, size, DCE_32BitStatTable);
        SortCna32BitStatTable();
        PrintCna32BitSortedStatTable();
    } else {
        LoadCnaStatTableStructure(block, size, DCE_64BitStatTable);
        SortCnaStatTable();
        PrintCnaSortedStatTable();
    }
}

constexpr char kKeyboardHelp[] =
    "General keyboard shortcuts:\n      A     - Change details display to Absolute\n      R     - Change details "
    "display to Rate Per Second\n      B     - Change details display to Baseline\n      C     - Clear Baseline\n";
constexpr char kSortHelp[] =
    "      [     - Ascending sort by Names\n      ]     - Descending sort by Names\n      {     - Ascending sort by "
    "Values\n      }     - Descending sort by Values\n      ENTER     - Cancel the current task\n";

// Shared by every redraw of the console monitor. The timing block prints nothing for absolute
// values, so in that mode the counters follow the title directly.
void print_console_display(const SDMDevice& device, const std::uint8_t* block, std::uint32_t size) {
    const std::string model = morix::view_model_text(device);
    print_rule(61);
    zefxPrint("DCE Statistics Details for CNA %u (%s)\n", device.DeviceNumber, model.c_str());
    print_rule(61);
    PrintCnaStatisticsTiming();
    load_sort_print(block, size);
    print_rule(61);
    zefxPrint("%s", kKeyboardHelp);
    zefxPrint("%s", kSortHelp);
    print_rule(61);
}

// One row of the generic table printer; false when its field reaches
// beyond the block, which ends the walk. A title opens an XML section,
// closing the one `open_section` names.
bool print_stat_row(const StatFieldTable& row, const std::uint8_t* block, std::uint32_t size,
                    const char*& open_section) {
    // Returns false only for a field that does not fit the block. The open section lives in the
    // caller, because a section spans many rows and the last one is closed after the walk.
    const bool xml = bXmlOutPut != 0;
    const auto offset = static_cast<std::int16_t>(row.Offset);
    switch (row.Type) {
    case STAT_TYPE_TITLE:
        // The title row matters for XML only; the text output of this printer passes over it
        // without a word.
        if (!xml) return true;
        if (open_section != nullptr) zefxDiagnosticsPrint("</%s>\n", open_section);
        open_section = row.XmlOpenName != nullptr ? row.XmlOpenName : "";
        zefxDiagnosticsPrint("<%s>\n", open_section);
        return true;
    case STAT_TYPE_COUNTER64:
    case STAT_TYPE_COUNTER32: {
        // Counter rows take their width from their type, while raw rows use the Width stored in
        // the row.
        const std::size_t width = row.Type == STAT_TYPE_COUNTER64 ? kWidth64 : kWidth32;
        if (!within(offset, width, size)) return false;
        Orvel_PrintByteData(&row, block, static_cast<std::uint16_t>(width));
        return true;
    }
    case STAT_TYPE_RAW:
        if (!within(offset, row.Width, size)) return false;
        Orvel_PrintRawData(&row, block);
        return true;
    default:
        zefxDiagnosticsPrint(xml ? "<Incorrect Data Type>" : "Incorrect Data Type\n");
        return true;
    }
}

// ---- Options --------------------------------------------------------------------------

bool names_row(const UserDceStatEntry& row, const char* name) {
    // Case does not matter, and name and alias count the same: "AutoPoll", "autopoll" and "ap"
    // find the same row.
    return ::strcasecmp(row.Name, name) == 0 || ::strcasecmp(row.Alias, name) == 0;
}

// One rule per row of UserDceStatConfig, found by the same index, so the two arrays must keep the
// same order. For SetRate, 0, 5 and 300 are accepted, 4 and 301 refused.
struct ValueRule {
    bool (*accepts)(std::uint32_t value);
    const char* refusal;  // null: nothing is refused
};
// By row: AutoPoll, SetRate, LogToFile, Details.
constexpr std::array<ValueRule, USER_DCE_STAT_ROWS> kValueRules{{
    {[](std::uint32_t v) { return v <= 256; },
     "Polling iteration value must be from 0 to 256. (0 = non-stop polling)!"},
    {[](std::uint32_t v) { return v == 0 || (v >= 5 && v <= 300); },
     "Polling time interval must be 0 or between 5 and 300 seconds!"},
    {[](std::uint32_t) { return true; }, nullptr},
    {[](std::uint32_t v) { return v <= 2; }, "Incorrect statistics detail type!"},
}};

// The number an option holds (its value text's leading decimal number).
int option_number(const char* name) {
    // GetCNAStatisticsUserConfig() bounds its copy by the size of a row's value field, so this
    // buffer may not be smaller than that field.
    char value[USER_DCE_STAT_VALUE_SIZE];
    // An unknown name gives 0, the same as a stored "0". For AutoPoll that number means polling
    // without end.
    if (GetCNAStatisticsUserConfig(name, value) < 0) return 0;
    return morix::monitoring::leading_number(value);
}

// ---- The monitor --------------------------------------------------------------------

// The three blocks and the entry array of one run, handed to the globals
// the displays read and freed (the globals cleared) whatever way it ends.
class RunBuffers {
public:
    // Construction allocates nothing, so that allocate() can report a failure by its result while
    // the destructor already stands ready to clean up.
    RunBuffers() = default;
    // The object owns what the globals point to. A copy would free the same blocks a second time,
    // and two live objects would overwrite each other's pointers.
    RunBuffers(const RunBuffers&) = delete;
    RunBuffers& operator=(const RunBuffers&) = delete;
    ~RunBuffers() {
        CoreFree(g_pSorted64BitStatTable);
        CoreFree(g_pSorted32BitStatTable);
        // Goes through the addresses of the globals so that the globals themselves are cleared,
        // not copies of them.
        for (std::uint8_t** block : {&g_pCurrentStatBuffer, &g_pPreviousRateStatBuffer, &g_pBaseLineStatBuffer}) {
            CoreFree(*block);
            *block = nullptr;
        }
        // The load, sort and print functions return at once on a null entry array, so calls made
        // after a run do not touch freed memory.
        g_pSorted64BitStatTable = nullptr;
        g_pSorted32BitStatTable = nullptr;
    }
    bool allocate() {
        for (std::uint8_t** block : {&g_pCurrentStatBuffer, &g_pPreviousRateStatBuffer, &g_pBaseLineStatBuffer}) {
            *block = static_cast<std::uint8_t*>(CoreZMalloc(CNA_STAT_BLOCK_SIZE));
            // Blocks already allocated stay in their globals, and the destructor releases them
            // when run() returns.
            if (*block == nullptr) return false;
        }
        g_IsUsing32BitStatField = 0;
        // Has to come before the entry array, whose length it sets. The DCE table lists 80
        // counters, so 80 entries are allocated.
        g_MaxStatEntryNum = static_cast<std::uint16_t>(GetCnaStatMaxFieldNum(DCE_64BitStatTable));
        g_pSorted64BitStatTable =
            static_cast<CnaStatEntry*>(CoreZMalloc(std::size_t{g_MaxStatEntryNum} * sizeof(CnaStatEntry)));
        return g_pSorted64BitStatTable != nullptr;
    }
};

// One run over one device. The blocks, times and modes live in globals that the display functions
// read too, so two runs at the same time would disturb each other. The device is held by reference
// and must outlive the run.
class Monitor {
public:
    explicit Monitor(SDMDevice& device) : device_(device) {}
    int run();

private:
    int read_block() { return GetCnaStatisticsInfo(&device_, g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE); }
    void show() { PrintCnaStatisticsInfo(&device_, g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE); }
    void start_rate();
    void take_baseline();
    void begin_pass();
    void handle_key(int key);
    bool pass(bool counted, int interval);

    SDMDevice& device_;
    const morix::diag::AbortKeyPoll keys_ = morix::diag::AbortKeyPoll::line_feed();
};

// Makes the latest block the reference for the next one. It has to run before the next read
// overwrites that block, and time and copy belong together, since the timing display states the
// span of the difference.
void Monitor::start_rate() {
    startTime = brenik::timeseam::now();
    std::memcpy(g_pPreviousRateStatBuffer, g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE);
}

// The flag keeps begin_pass() from taking a new baseline on each pass, so differences grow from
// one fixed point until the baseline is cleared by key.
void Monitor::take_baseline() {
    g_AlreadyPreservedBaseLine = 1;
    baseTime = brenik::timeseam::now();
    std::memcpy(g_pBaseLineStatBuffer, g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE);
}

// Runs ahead of the read, while the current block still holds the last pass's counters. In rate
// mode the reference moves along with each pass; in baseline mode it is taken once.
void Monitor::begin_pass() {
    if (g_iStatisticsType == CNA_STAT_RATE)
        start_rate();
    else if (g_iStatisticsType == CNA_STAT_BASELINE && g_AlreadyPreservedBaseLine == 0)
        take_baseline();
}

// Changes only modes and reference blocks. pass() then redraws the block it already has, so a key
// takes effect without waiting for a new read.
void Monitor::handle_key(int key) {
    switch (key) {
    case 'a':
    case 'A': g_iStatisticsType = CNA_STAT_ABSOLUTE; break;
    case 'r':
    case 'X':
        g_iStatisticsType = CNA_STAT_RATE;
        // begin_pass() has already run under the old type and may not have set this reference.
        // After the copy both blocks are equal, so the redraw that follows shows 0 for the
        // counters.
        start_rate();
        break;
    case 'c':
    case 'C':
        // Outside baseline mode the key does nothing, and an earlier baseline is kept.
        if (g_iStatisticsType == CNA_STAT_BASELINE) take_baseline();
        break;
    case 'b':
    case 'B':
        if (g_iStatisticsType == CNA_STAT_BASELINE) break;
        g_iStatisticsType = CNA_STAT_BASELINE;
        // A baseline survives a change of mode: going from baseline to absolute and back continues
        // from the first baseline instead of starting a new one.
        if (g_AlreadyPreservedBaseLine == 0) take_baseline();
        break;
    case '[': g_iSortType = CNA_SORT_NAME_ASCENDING; break;
    case ']': g_iSortType = CNA_SORT_NAME_DESCENDING; break;
    case '{': g_iSortType = CNA_SORT_VALUE_ASCENDING; break;
    case '}': g_iSortType = CNA_SORT_VALUE_DESCENDING; break;
    // Needs no sorting step of its own, because the next display reloads the entries in table
    // order.
    case '|': g_iSortType = CNA_SORT_TABLE; break;
    default: break;
    }
}

// One pass: a waiting key is handled in place of the next read. False when
// the run ends with it.
bool Monitor::pass(bool counted, int interval) {
    // Comes before the key poll as well as the read, so the reference is in place whichever of the
    // two this pass ends up doing.
    begin_pass();
    const morix::diag::KeyPress press = keys_.poll();
    bool read_failed = false;
    if (press.kind != morix::diag::KeyKind::none) {
        if (counted) TUVOLogMessage(kDebug, "ASCII Key No: %d\n", press.key);
        if (press.key == kEnter) return false;
        // A non-stop run whose read failed ends on any key.
        if (!counted && g_bStopMonitoring != 0) return false;
        handle_key(press.key);
    } else {
        // Keys are polled once per pass, before this sleep. One pressed during the sleep is seen
        // at the start of the next pass, after the coming read has been shown.
        if (interval > 0) OSSSleep(static_cast<std::uint32_t>(interval));
        read_failed = read_block() != kDone;
    }
    // Set on key passes too, so the end time shown is that of the redraw.
    endTime = brenik::timeseam::now();
    if (read_failed) {
        g_bStopMonitoring = 1;
        // A failed read shows nothing. A counted run ends with it, while a non-stop run keeps
        // polling until a key is pressed; the stop flag stays set for that even if later reads
        // succeed.
        return !counted;
    }
    show();
    return true;
}

int Monitor::run() {
    // The options are read once, so changing them during a run has no effect on it. The sort type
    // is not reset here and carries over from an earlier run.
    g_iStatisticsType = option_number("Details");
    const int passes = option_number("AutoPoll");
    const int interval = option_number("SetRate");
    RunBuffers buffers;
    if (!buffers.allocate()) return MORIX_TOOL_OUT_OF_MEMORY;
    // The globals outlive a run, and the baseline block is new, so a flag left from an earlier run
    // would make begin_pass() skip filling it.
    g_AlreadyPreservedBaseLine = 0;
    baseTime = startTime = brenik::timeseam::now();
    // The first read only supplies the reference for the first pass and is not displayed when it
    // succeeds. With AutoPoll at 10 and no key pressed that makes eleven reads and ten displays.
    if (const int status = read_block(); status != kDone) {
        TUVOLogMessage(kDebug, "StartGetCnaStatisticsData*: GetCnaStatisticsInfo return %d", status);
        show();
        return status;
    }
    if (passes == 0) {
        while (pass(false, interval)) {
        }
    } else {
        // A pass spent on a key counts as well: two keys pressed in a run of 10 leave eight passes
        // that read. The stop flag is tested before each turn.
        for (int done = 1; done <= passes && g_bStopMonitoring == 0; ++done)
            if (!pass(true, interval)) break;
    }
    zefxPrint("\n");
    return kDone;
}

void* statistics_worker(void* argument) {
    // The argument must be an SDMDevice pointer, as the cast cannot check it. The status of the
    // run is dropped, since the worker returns null in either case.
    StartGetCnaStatisticsData(static_cast<SDMDevice*>(argument));
    return nullptr;
}

const morix::diag::CreatorRow kCnaStatisticsCreator{"CreateThreadForCnaStatistics", statistics_worker,
                                                    morix::diag::CreatorReturn::zero};

}  // namespace

extern "C" {

// DCE_STAT_TABLE_ROWS has to cover the title, the counters and the end row, 82 in all. Too small a
// number does not compile. The title's XML name has no brackets, because print_stat_row() adds
// them, while the counter rows carry theirs.
const StatFieldTable DCE_64BitStatTable[DCE_STAT_TABLE_ROWS] = {
    {STAT_FIELD_TITLE, "\nDCE Statistics", "DCEStatistics", "/DCEStatistics", nullptr, 0, STAT_TYPE_TITLE},
    DCE_COUNTERS(DCE_ROW_64)
    {STAT_FIELD_END, nullptr, nullptr, nullptr, nullptr, 0, STAT_TYPE_RAW},
};

// Generated from the same list as the 64-bit table, so both keep the same counters in the same
// order and a new counter has to be entered only once.
const StatFieldTable DCE_32BitStatTable[DCE_STAT_TABLE_ROWS] = {
    {STAT_FIELD_TITLE, "\nDCE Statistics", "DCEStatistics", "/DCEStatistics", nullptr, 0, STAT_TYPE_TITLE},
    DCE_COUNTERS(DCE_ROW_32)
    {STAT_FIELD_END, nullptr, nullptr, nullptr, nullptr, 0, STAT_TYPE_RAW},
};

#undef DCE_ROW_32
#undef DCE_ROW_64
#undef DCE_COUNTERS

// This and the following four pointers are filled by RunBuffers for the length of a run and are
// null again after it. Code that uses them outside a run has to expect null.
uint8_t* g_pCurrentStatBuffer = nullptr;
uint8_t* g_pPreviousRateStatBuffer = nullptr;
uint8_t* g_pBaseLineStatBuffer = nullptr;
CnaStatEntry* g_pSorted64BitStatTable = nullptr;
CnaStat32Entry* g_pSorted32BitStatTable = nullptr;
// Number of entries in the sorted array. Sorting and printing walk this many without checking
// further, so it must change together with the allocation.
uint16_t g_MaxStatEntryNum = 0;
int32_t g_iStatisticsType = CNA_STAT_ABSOLUTE;
int32_t g_iSortType = CNA_SORT_TABLE;
// Nonzero selects the 32-bit table, entry array and comparison. RunBuffers sets it to 0 at the
// start of a run, as it allocates only the 64-bit array.
int32_t g_IsUsing32BitStatField = 0;
int32_t bPrintCnaStatistics = 0;
// Raised by a failed read. It stops a counted run before its next pass, lets any key end a
// non-stop one, and is cleared when StartGetCnaStatisticsData() finishes.
int32_t g_bStopMonitoring = 0;
// baseTime belongs to the baseline block and startTime to the previous block. endTime is the
// latest pass, the end of the span for both.
time_t baseTime = 0;
time_t startTime = 0;
time_t endTime = 0;
int32_t g_AlreadyPreservedBaseLine = 0;
const char g_strDisplayTypeAbsolute[] = "Absolute";
const char g_strDisplayTypeRate[] = "Rate";
const char g_strDisplayTypeBaseline[] = "Baseline";

// The row order is relied on elsewhere: kValueRules is indexed by it, and row 3 is printed as a
// display type. The defaults give ten passes, 5 seconds apart.
UserDceStatEntry UserDceStatConfig[USER_DCE_STAT_ROWS] = {
    {"AutoPoll", "AP", "10"},
    {"SetRate", "SR", "5"},
    {"LogToFile", "LF", "N/A"},
    {"Details", "DT", "0"},
};

// A null device returns before the stop flag is touched; the other failures raise it, so the
// monitor's loop learns of them as well as the caller.
int GetCnaStatisticsInfo(SDMDevice* device, uint8_t* block, uint32_t size) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // A null block is an allocation its caller could not make.
    const int status = block == nullptr ? MORIX_TOOL_OUT_OF_MEMORY : [&] {
        // Cleared first, so that bytes the read does not fill show as 0 and not as counters of an
        // earlier read.
        std::memset(block, 0, size);
        return static_cast<int>(GetLinuxXGMACStats(device, block, size));
    }();
    if (status != kDone) g_bStopMonitoring = 1;
    return status;
}

// Counts rows whose offset is not negative as a signed 16-bit number. The table must end with a
// STAT_FIELD_END row, as nothing else stops the walk; a null table counts 0.
int GetCnaStatMaxFieldNum(const StatFieldTable* table) {
    int count = 0;
    if (table != nullptr)
        for (const StatFieldTable* row = table; row->Offset != STAT_FIELD_END; ++row)
            if (static_cast<std::int16_t>(row->Offset) >= 0) ++count;
    TUVOLogMessage(kDebug, "GetCnaStatMaxFieldNum: iMaxFieldNum=%d", count);
    return count;
}

void LoadCnaStatTableStructure(const uint8_t* block, uint32_t size, const StatFieldTable* table) {
    load_entries(g_pSorted64BitStatTable, block, size, table, STAT_TYPE_COUNTER64, "LoadCnaStatTableStructure");
}

void LoadCna32BitStatTableStructure(const uint8_t* block, uint32_t size, const StatFieldTable* table) {
    load_entries(g_pSorted32BitStatTable, block, size, table, STAT_TYPE_COUNTER32, "LoadCna32BitStatTableStructure");
}

void SortCnaStatTable(void) { sort_entries(g_pSorted64BitStatTable); }
void SortCna32BitStatTable(void) { sort_entries(g_pSorted32BitStatTable); }

int CompareStatNameAscending(const void* left, const void* right) { return compare_names(left, right); }
// Descending order swaps the arguments, which turns the sign of the result and leaves equal names
// equal.
int CompareStatNameDescending(const void* left, const void* right) { return compare_names(right, left); }
int CompareStatValueAscending(const void* left, const void* right) { return compare_values_by_flag(left, right); }
int CompareStatValueDescending(const void* left, const void* right) { return compare_values_by_flag(right, left); }

void PrintCnaSortedStatTable(void) {
    // The longest label in the table has 36 characters, so a field of 38 keeps the colons in one
    // column.
    print_entries(g_pSorted64BitStatTable, "%38s: %llu \n", "\t<%s> %llu </%s>\n");
}

void PrintCna32BitSortedStatTable(void) {
    print_entries(g_pSorted32BitStatTable, "%38s: %llu\n", "\t<%s> %llu </%s>\n");
}

void PrintCnaStatisticsTiming(void) {
    // Absolute values have no reference and therefore no span of time to show.
    if (g_iStatisticsType != CNA_STAT_RATE && g_iStatisticsType != CNA_STAT_BASELINE) return;
    const bool rate = g_iStatisticsType == CNA_STAT_RATE;
    const std::time_t from = rate ? startTime : baseTime;
    print_rule(41);
    zefxPrint("%s\n", rate ? "Timing - Rate (per second)" : "Timing - Baseline");
    print_rule(41);
    zefxPrint("Start Time: %s ", ctime_text(from).c_str());
    zefxPrint("End Time  : %s", ctime_text(endTime).c_str());
    // difftime gives seconds, and %.0f prints them without decimals: five seconds between the two
    // times read "5 second(s)".
    zefxPrint("Total Time: %.0f second(s)\n", std::difftime(endTime, from));
    zefxPrint("-----------------------------------------\n");
}

void PrintCnaStatisticsInfo(SDMDevice* device, const uint8_t* block, uint32_t size) {
    if (device == nullptr) return;
    // The function is callable from C, where a C++ exception must not arrive, and the work inside
    // builds strings that can throw. It therefore runs within the boundary helper.
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // While this is 1, IsPrintingCnaStatistics() tells other code that a statistics display is
        // under way.
        bPrintCnaStatistics = 1;
        if (bXmlOutPut != 0) {
            XML_EmitMainHeader();
            XML_EmitHBAHeaderFooter(device, 1, 0);
            load_sort_print(block, size);
            XML_EmitHBAFooter(device);
            XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        } else {
            print_console_display(*device, block, size);
        }
        bPrintCnaStatistics = 0;
        zefxPrint("\n");
    });
}

// Prints straight from the block in table order. The entry array is not involved, so this works
// outside a monitor run and ignores the sort type.
void PrintCNAStats(const uint8_t* block, uint32_t size, const StatFieldTable* table) {
    if (block == nullptr || table == nullptr) return;
    const char* open_section = nullptr;
    for (const StatFieldTable* row = table; row->Offset < STAT_FIELD_END; ++row) {
        const auto offset = static_cast<std::int16_t>(row->Offset);
        if (offset >= 0 && static_cast<std::uint32_t>(offset) >= size) break;
        if (!print_stat_row(*row, block, size, open_section)) break;
    }
    // print_stat_row() closes a section only when the next title opens, so the last one is closed
    // here, also when the walk broke off early.
    if (bXmlOutPut != 0 && open_section != nullptr) zefxDiagnosticsPrint("</%s>\n", open_section);
}

int IsPrintingCnaStatistics(void) { return bPrintCnaStatistics; }

// The result is the row index that ValidateCNAStatisticsParamValue() takes. Both the name and its
// alias are accepted; null and unknown names give -1.
int ValidateCNAStatisticsParamName(const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < USER_DCE_STAT_ROWS; ++i)
        if (names_row(UserDceStatConfig[i], name)) return i;
    return -1;
}

int ValidateCNAStatisticsParamValue(int index, uint32_t value, char* message) {
    // An index of -1 from a failed name lookup is refused here, so the two checks can be chained.
    // No message is written in this case, nor for an accepted value.
    if (message == nullptr || index < 0 || index >= USER_DCE_STAT_ROWS) return MORIX_TOOL_INVALID_OPTION_VALUE;
    const ValueRule& rule = kValueRules[static_cast<std::size_t>(index)];
    if (rule.accepts(value)) return kDone;
    morix::monitoring::put_refusal(message, rule.refusal);
    return MORIX_TOOL_INVALID_OPTION_VALUE;
}

// Stores the text as given, cut to the size of the row's field. The range is not checked here but
// in ValidateCNAStatisticsParamValue(), and an unknown name changes nothing.
void AddUserDataForCNAStatistics(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return;
    for (UserDceStatEntry& row : UserDceStatConfig)
        if (names_row(row, name)) copy_terminated(value, row.Value, sizeof row.Value);
}

// Returns the length of the value, so an empty one gives 0 and only a negative result means
// failure. The buffer must hold as many bytes as a row's value field.
int GetCNAStatisticsUserConfig(const char* name, char* out) {
    if (name == nullptr || out == nullptr) return -1;
    for (const UserDceStatEntry& row : UserDceStatConfig) {
        if (!names_row(row, name)) continue;
        const std::string_view value = field_text(row.Value);
        copy_terminated(value, out, sizeof row.Value);
        return static_cast<int>(value.size());
    }
    return -1;
}

const char* TranslateStatsDisplayTypeToString(const char* text) {
    if (text == nullptr) return g_strDisplayTypeAbsolute;
    switch (morix::monitoring::leading_number(text)) {
    case CNA_STAT_RATE: return g_strDisplayTypeRate;
    case CNA_STAT_BASELINE: return g_strDisplayTypeBaseline;
    default: return g_strDisplayTypeAbsolute;
    }
}

void PrintUserDataForCNAStatistics(void) {
    print_rule(35);
    zefxPrint("DCE Statistics Settings\n");
    print_rule(35);
    for (int i = 0; i < USER_DCE_STAT_ROWS; ++i) {
        const UserDceStatEntry& row = UserDceStatConfig[i];
        const std::string value(field_text(row.Value));
        // Row 3 is Details, whose stored number is shown as a word; the other rows print their
        // text unchanged.
        const char* shown = i == 3 ? TranslateStatsDisplayTypeToString(value.c_str()) : value.c_str();
        zefxPrint("%s (%s): %s\n", row.Name, row.Alias, shown);
    }
}

int StartGetCnaStatisticsData(SDMDevice* device) {
    // A null device starts no run, and the function still returns 0.
    int result = kDone;
    if (device != nullptr)
        result = morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return Monitor(*device).run(); });
    // Whatever way the monitor ended, the terminal and the stop flag are put
    // back: a flag left by a failed read would end the next run at once.
    morix::diag::restore_console_mode();
    g_bStopMonitoring = 0;
    return result;
}

void CreateThreadForCnaStatistics(SDMDevice* device) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] { morix::diag::run_creator(kCnaStatisticsCreator, device); });
}

}  // extern "C"
