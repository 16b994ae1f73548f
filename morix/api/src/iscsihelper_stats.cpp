// The iSCSI statistics of a port as named counters: one name list per chip
// kind, each row's value from the kind's statistics record.
#include "iscsihelper.h"

#include "morix_entry.h"

#include "morix/logmessage2.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

namespace morix::api::iscsi {
namespace {

// Builds a heap-allocated table of name and value rows for one iSCSI port.
// ISCSI_GetiSCSIStatistics finds the adapter record, picks a name list and a statistics record by
// ChipId, and has fill() pair names with words by position in a local Table, which is then copied
// out for the caller. A name's index in its list therefore selects its counter: inserting,
// dropping or reordering a string moves later values onto the wrong names. This first list has 34
// names.
constexpr std::string_view k4010Names[] = {
    "MAC Transmit Frames Count", "MAC Transmit Bytes Count", "MAC Receive Frames Count", "MAC Receive Bytes Count",
    "MAC CRC Error Count", "MAC Encoding Error Count", "IP Transmit Packets Count", "IP Transmit Bytes Count",
    "IP Transmit Fragments Count", "IP Receive Packets Count", "IP Receive Bytes Count", "IP Receive Fragments Count",
    "IP Datagram Reassembly Count", "IP Receive Packet Error Count", "IP Reassembly Error Count",
    "TCP Transmit Segments Count", "TCP Transmit Bytes Count", "TCP Receive Segments Count",
    "TCP Receive Bytes Count", "TCP Timer Expired Count", "TCP Receive ACK Count", "TCP Transmit ACK Count",
    "TCP Receive Error Segment Count", "TCP Window Probe Update Count", "iSCSI Transmit PDU Count",
    "iSCSI Transmit Bytes Count", "iSCSI Receive PDU Count", "iSCSI Receive Bytes Count", "iSCSI Complete IOs Count",
    "iSCSI Unexpected IO Receive Count", "iSCSI Format Error Count", "iSCSI Header Digest Count",
    "iSCSI Data Digest Error Count", "iSCSI Sequence Error Count"};

// Row i of these 68 names shows word i of VEXA_STATS_4022, with no gap. The strings reach the
// caller as spelled here, so a changed spelling changes the output.
constexpr std::string_view k4022Names[] = {
    "MAC Transmit Frames Count", "MAC Transmit Bytes Count", "MAC Transmit Multicast", "MAC Transmit Broadcast",
    "MAC Transmit Pause Frames", "MAC Transmit Control Frames", "MAC Transmit Deferrals",
    "MAC Transmit Excess Deferrals", "MAC Transmit Late Collisions", "MAC Transmit Aborts",
    "MAC Transmit Single Collisions", "MAC Transmit MultipleCollisions", "MAC Transmit Collisions",
    "MAC Transmit Frames Dropped", "MAC Transmit Jumbo Frames", "MAC Receive Frames Count", "MAC Receive Bytes Count",
    "MAC Receive Unknown Control Frames", "MAC Receive Pause Frames", "MAC Receive Control Frames",
    "MAC Receive Dribble", "MAC Receive Frame Length Error", "MAC Receive Jabber", "MAC Receive Carrier Sense Error",
    "MAC Receive Frames Dropped", "MAC CRC Error Count", "MAC Encoding Error Count",
    "MAC Receive Length Error Count Large", "MAC Receive Length Error Count Small", "MAC Receive Multicast",
    "MAC Receive Broadcast", "IP Transmit Packets Count", "IP Transmit Bytes Count", "IP Transmit Fragments Count",
    "IP Receive Packets Count", "IP Receive Bytes Count", "IP Receive Fragments Count", "IP Datagram Reassembly Count",
    "IPv6 Receive Packets Count", "IP Receive Packet Error Count", "IP Receive Fragment Overlap Count",
    "IP Receive Fragment Out Of Order Count", "IP Fragment Reassembly Timeout", "TCP Transmit Segments Count",
    "TCP Transmit Bytes Count", "TCP Receive Segments Count", "TCP Receive Bytes Count",
    "TCP Persist Timer Expired Count", "TCP Retrans Timer Expired Count", "TCP Receive Duplicate ACK Count",
    "TCP Receive Pure ACK Count", "TCP Transmit Delayed ACK Count", "TCP Transmit Pure ACK Count",
    "TCP Receive Segment Error Count", "TCP Receive Segment Out Of Order Count", "TCP Receive Window Probe Count",
    "TCP Receive Window Update Count", "ECC Error Correction Count", "iSCSI Transmit PDU Count",
    "iSCSI Transmit Bytes Count", "iSCSI Receive PDU Count", "iSCSI Receive Bytes Count", "iSCSI Complete IOs Count",
    "iSCSI Unexpected IO Receive Count", "iSCSI Format Error Count", "iSCSI Header Digest Count",
    "iSCSI Data Digest Error Count", "iSCSI Sequence Error Count"};

// The 0x4032 list; the second generation differs in four rows.
constexpr std::array<std::string_view, 82> k4032Names = {
    "MAC Transmit Frames Count", "MAC Transmit Bytes Count", "MAC Transmit Multicast", "MAC Transmit Broadcast",
    "MAC Transmit Pause Frames", "MAC Transmit Control Frames", "MAC Transmit Deferrals",
    "MAC Transmit Excess Deferrals", "MAC Transmit Late Collisions", "MAC Transmit Aborts",
    "MAC Transmit Single Collisions", "MAC Transmit Multiple Collisions", "MAC Transmit Collisions",
    "MAC Transmit Frames Dropped", "MAC Transmit Jumbo Frames", "MAC Receive Frames Count", "MAC Receive Bytes Count",
    "MAC Receive Unknown Control Frames", "MAC Receive Pause Frames", "MAC Receive Control Frames",
    "MAC Receive Dribble", "MAC Receive Frame Length Error", "MAC Receive Jabber", "MAC Receive Carrier Sense Error",
    "MAC Receive Frames Discarded", "MAC Receive Frames Dropped", "MAC CRC Error Count", "MAC Encoding Error Count",
    "MAC Receive Length Error Count Large", "MAC Receive Length Error Count Small", "MAC Receive Multicast",
    "MAC Receive Broadcast", "IP Transmit Packets Count", "IP Transmit Bytes Count", "IP Transmit Fragments Count",
    "IP Receive Packets Count", "IP Receive Bytes Count", "IP Receive Fragments Count", "IP Datagram Reassembly Count",
    "IP Invalid Address Error Count", "IP Receive Packet Error Count", "IP Receive Fragment Overlap Count",
    "IP Receive Fragment Out Of Order Count", "IP Fragment Reassembly Timeout", "IPv6 Transmit Packet Count",
    "IPv6 Transmit Byte Count", "IPv6 Transmit Fragment Count", "IPv6 Receive Packet Count",
    "IPv6 Receive Byte Count", "IPv6 Receive Fragment Count", "IPv6 Datagram Reassembly",
    "IPv6 Invalid Address Error", "IPv6 Error Packet Count", "IPv6 Fragment Receive Overlap Count",
    "IPv6 Fragment Receive Out Of Order Count", "IPv6 Datagram Reassembly TO", "TCP Transmit Segments Count",
    "TCP Transmit Bytes Count", "TCP Receive Segments Count", "TCP Receive Bytes Count", "TCP Duplicate ACK Retrans",
    "TCP Retrans Timer Expired Count", "TCP Receive Duplicate ACK Count", "TCP Receive Pure ACK Count",
    "TCP TxDelayedACKCount", "TCP Transmit Pure ACK Count", "TCP Receive Segment Error Count",
    "TCP Receive Segment Out Of Order Count", "TCP Receive Window Probe Count", "TCP Receive Window Update Count",
    "TCP Transmit Window Probe Persist Count", "ECC Error Correction Count", "iSCSI Transmit PDU Count",
    "iSCSI Transmit Bytes Count", "iSCSI Receive PDU Count", "iSCSI Receive Bytes Count", "iSCSI Complete IOs Count",
    "iSCSI Unexpected IO Receive Count", "iSCSI Format Error Count", "iSCSI Header Digest Count",
    "iSCSI Data Digest Error Count", "iSCSI Sequence Error Count"};

// Built at compile time from a copy of the 0x4032 list, so both lists keep the same 82 positions
// and only the text of four rows differs. The indices count from zero: names[54] replaces "IPv6
// Fragment Receive Out Of Order Count". A row inserted earlier in k4032Names would make these
// assignments land on the wrong names without a compile error.
constexpr std::array<std::string_view, 82> kGen2Names = [] {
    auto names = k4032Names;
    names[1] = "MAC Transmit BytesCount";
    names[5] = "MAC Transmit ControlFrames";
    names[54] = "IPv6 Frag Receive Out Of Order Count";
    names[64] = "TCP Transmit Delayed ACK Count";
    return names;
}();

// Must be at least the length of the longest name list, now 82, because Table::add does not check
// for a full table.
constexpr std::size_t kLocalRows = 100;
// The 0x4010 record's word 13 is not shown: rows from 13 take the next word.
constexpr std::size_t k4010SkippedWord = 13;

// Staging area on the stack, so that the heap block can be sized once the number of rows is known.
// count is both the number of rows filled and the index of the next free one.
struct Table {
    std::array<MORIX_ISCSI_STAT_ENTRY, kLocalRows> rows{};
    std::uint32_t count = 0;
    // Appends one row. It relies on the row still being zeroed from the initialiser, since it
    // writes no terminator itself.
    void add(std::string_view name, std::uint64_t value) {
        MORIX_ISCSI_STAT_ENTRY& row = rows[count++];
        // Copies at most one byte less than the field holds, so a longer name is cut short and the
        // last byte stays zero as the terminator.
        std::memcpy(row.Name, name.data(), std::min(name.size(), sizeof row.Name - 1));
        row.Value = value;
    }
};

// Appends one row per name, taking the values from the record's word array. N is deduced from the
// array itself, so the bound check below follows the record's real size.
template <std::size_t N>
void fill(Table& table, std::span<const std::string_view> names, const std::uint64_t (&words)[N],
          bool skip_word_13 = false) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With the skip on, row 12 reads word 12, row 13 reads word 14 and the last row, 33, reads
        // word 34.
        const std::size_t word = skip_word_13 && i >= k4010SkippedWord ? i + 1 : i;
        // A name whose word lies past the end of the record still gets its row, with the value 0.
        table.add(names[i], word < N ? words[word] : 0);
    }
}

}  // namespace

// On success the caller owns *out, a calloc block to be released with free, and *rows holds its
// length. A null argument, an unknown device and an unusable instance all answer the same status,
// and only the unknown device is logged.
MorixStatus ISCSI_GetiSCSIStatistics(std::uint32_t device, MORIX_ISCSI_STAT_ENTRY** out, std::uint32_t* rows) {
    const ProfilerScope profiled("ISCSI_GetiSCSIStatistics");
    if (out == nullptr || rows == nullptr) return MORIX_STATUS_NO_DEVICE_RECORD;
    *out = nullptr;
    // *out is already null here, but *rows is not written until the device checks pass, so these
    // early failures leave it as the caller had it.
    const VEXA_HBA* hba = FindHbaEntryFromDeviceInst(device);
    if (hba == nullptr) {
        LogDebug(__FILE__, __LINE__, "ISCSI_GetiSCSIStatistics(): Could not get find the HBA entry from device instance.");
        return MORIX_STATUS_NO_DEVICE_RECORD;
    }
    if (hba->Instance == VEXA_UNUSABLE_INSTANCE) return MORIX_STATUS_NO_DEVICE_RECORD;
    // The statistics queries are addressed by this slot, which is looked up separately from the
    // device instance.
    const std::uint32_t slot = FindHbaInstanceFromDeviceInst(device);
    *rows = 0;
    Table table;
    // The queries' statuses are not looked at: a failed one leaves its
    // record zeroed.
    if (hba->ChipId == 0x4010) {
        // Zeroed before the query because the record is read whatever the query answers.
        VEXA_STATS_4010 stats{};
        (void)HBA_GetCurrentStats4010(slot, &stats);
        // The only chip kind whose record needs the skipped word.
        fill(table, k4010Names, stats.Words, true);
    } else if (hba->ChipId == 0x4022) {
        VEXA_STATS_4022 stats{};
        (void)HBA_GetCurrentStats4022(slot, &stats);
        fill(table, k4022Names, stats.Words);
    } else if (hba->ChipId == 0x4032) {
        VEXA_STATS_4032 stats{};
        (void)HBA_GetCurrentStats4032(slot, &stats);
        fill(table, k4032Names, stats.Words);
    } else if (CORE_IsiSCSIGen2ChipSupported(hba->ChipId) != 0) {
        // Reached only for chips other than the three tested by number above, so a 0x4032 keeps
        // its own spelling of the names. A chip that this test refuses too adds no rows.
        VEXA_STATS_GEN2 stats{};
        (void)HBA_GetCurrentStatsGen2(slot, &stats);
        fill(table, kGen2Names, stats.Words);
    }
    // Only the filled rows are copied, not the whole staging table.
    const std::size_t bytes = table.count * sizeof(MORIX_ISCSI_STAT_ENTRY);
    // At least one byte is requested, because calloc may answer null for a size of zero. A chip
    // with no list thus succeeds with a non-null block and 0 rows instead of looking like a failed
    // allocation.
    auto* copy = static_cast<MORIX_ISCSI_STAT_ENTRY*>(std::calloc(1, std::max<std::size_t>(bytes, 1)));
    // Here the caller sees a null *out and 0 rows.
    if (copy == nullptr) return MORIX_STATUS_LIBRARY_FAILED;
    std::memcpy(copy, table.rows.data(), bytes);
    *out = copy;
    *rows = table.count;
    return MORIX_SUCCESS;
}

}  // namespace morix::api::iscsi
