// Any block of any size through every statistics field-table printer and
// through the converged statistics' load and sort.
//
// What must hold:
// - no printer reads a byte past the block (an exact-size heap copy, for
//   ASan), whatever table walks it, in console and XML mode;
// - the load fills at most the entry array, names each entry after a
//   counter row, and with the absolute type gives each counter's
//   little-endian value at its offset; a counter that does not lie within
//   the block ends it;
// - rate and baseline values are the difference to the reference block,
//   one less below it (modulo 2^64);
// - a sort keeps the entries (the same multiset of names and values) and
//   orders them as its type says.
//
// Input: [printer][table][flags][size, LE16][reference offset][block
// bytes]. The printer byte picks one of the block walks (the engine's four,
// the ASIC walk, the generic converged printer), the table byte one of the
// nine field tables; flags bit 0 the XML mode, bits 1-2 the display type
// (0-3), bits 3-5 the sort type (0-7). The size is taken modulo 32,769;
// block bytes the input lacks are 0. The rate and baseline reference blocks
// are the input's bytes again from the reference offset.
#include "morix/cnamonitoring.h"
#include "morix/orvelmonitoring.h"
#include "morix/orvelstattable.h"
#include "morix/xml_report.h"
#include "orvelmonitoring_internal.h"

#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using fuzz_input::read_u16;
using fuzz_input::read_u8;
using fuzz_input::Reader;
using morix::monitoring::BlockWalk;

void print_cna_stats(const std::uint8_t* data, std::uint16_t size, const StatFieldTable* table) {
    PrintCNAStats(data, size, table);
}

constexpr std::array<BlockWalk, 6> kWalks{PrintLIFStatisticsCPU, PrintEthernetLIFStats, PrintFCStatistics,
                                          PrintNSLLIFStats,      PrintASICLIFStats,     print_cna_stats};

const std::array<const StatFieldTable*, 9> kTables{
    morix::monitoring::CPU_LIF_StatTable.data(), morix::monitoring::EthernetLIFStatTable.data(),
    morix::monitoring::EthernetPortStatTable.data(), morix::monitoring::FCLIFStatTable.data(),
    morix::monitoring::FCPortStatTable.data(), morix::monitoring::NSL_PORT_StatTable.data(),
    morix::monitoring::ASICPortStatTable.data(), DCE_64BitStatTable, DCE_32BitStatTable};

std::uint64_t le(const std::uint8_t* at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{at[i]} << (8 * i);
    return value;
}

// The value a counter row shows by the display type.
std::uint64_t expected_value(const std::uint8_t* block, const std::uint8_t* rate, const std::uint8_t* base,
                             std::size_t offset, std::size_t width, int type) {
    const std::uint64_t mask = width == 8 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
    const std::uint64_t current = le(block + offset, width);
    if (type != CNA_STAT_RATE && type != CNA_STAT_BASELINE) return current;
    const std::uint64_t reference = le((type == CNA_STAT_RATE ? rate : base) + offset, width);
    return (current >= reference ? current - reference : current - reference - 1) & mask;
}

template <class Entry>
void check_sorted(const std::vector<Entry>& entries, int sort) {
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const Entry& a = entries[i - 1];
        const Entry& b = entries[i];
        const int names = std::strncmp(a.Name, b.Name, CNA_STAT_NAME_SIZE);
        switch (sort) {
        case CNA_SORT_TABLE: break;
        case CNA_SORT_NAME_DESCENDING: FUZZ_REQUIRE(names >= 0); break;
        case CNA_SORT_VALUE_ASCENDING: FUZZ_REQUIRE(a.Value <= b.Value); break;
        case CNA_SORT_VALUE_DESCENDING: FUZZ_REQUIRE(a.Value >= b.Value); break;
        default: FUZZ_REQUIRE(names <= 0); break;
        }
    }
}

// The load and the sort of one table's entries against the block.
template <class Entry>
void load_and_sort(const std::uint8_t* block, std::uint32_t size, const StatFieldTable* table, Entry*& global,
                   void (*load)(const std::uint8_t*, std::uint32_t, const StatFieldTable*), void (*sort)(void),
                   void (*print)(void), int type, int sort_type) {
    std::vector<Entry> entries(g_MaxStatEntryNum);
    global = entries.data();
    load(block, size, table);
    // The counters the load walked, as the table gives them.
    const std::size_t width = sizeof(Entry::Value);
    std::vector<std::pair<std::string, std::uint64_t>> loaded;
    for (const StatFieldTable* row = table; row->Offset != STAT_FIELD_END; ++row) {
        const auto offset = static_cast<std::int16_t>(row->Offset);
        if (offset < 0) continue;
        if (static_cast<std::uint32_t>(offset) + width > size || loaded.size() == entries.size()) break;
        loaded.emplace_back(row->Label, expected_value(block, g_pPreviousRateStatBuffer, g_pBaseLineStatBuffer,
                                                       static_cast<std::size_t>(offset), width, type));
    }
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        FUZZ_REQUIRE(loaded[i].first == entries[i].Name);
        FUZZ_REQUIRE(loaded[i].second == entries[i].Value);
    }
    for (std::size_t i = loaded.size(); i < entries.size(); ++i) FUZZ_REQUIRE(entries[i].Name[0] == '\0');
    const std::multimap<std::string, std::uint64_t> before = [&] {
        std::multimap<std::string, std::uint64_t> all;
        for (const Entry& e : entries) all.emplace(e.Name, e.Value);
        return all;
    }();
    g_iSortType = sort_type;
    sort();
    std::multimap<std::string, std::uint64_t> after;
    for (const Entry& e : entries) after.emplace(e.Name, e.Value);
    FUZZ_REQUIRE(before == after);
    check_sorted(entries, sort_type);
    print();
    global = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const BlockWalk walk = kWalks[read_u8(in) % kWalks.size()];
    const StatFieldTable* table = kTables[read_u8(in) % kTables.size()];
    const std::uint8_t flags = read_u8(in);
    const std::uint32_t block_size = read_u16(in) % (CNA_STAT_BLOCK_SIZE + 1);
    const std::size_t reference_at = read_u8(in);
    const std::vector<std::uint8_t> rest = in.take(in.left());

    // Exact-size copies, so that a read past the block is seen.
    const auto block = std::make_unique<std::uint8_t[]>(block_size);
    if (!rest.empty()) std::memcpy(block.get(), rest.data(), std::min<std::size_t>(rest.size(), block_size));
    bXmlOutPut = flags & 1;
    walk(block.get(), static_cast<std::uint16_t>(std::min<std::uint32_t>(block_size, 0xFFFF)), table);

    // The conversion's reference blocks are whole 32,768-byte blocks.
    std::vector<std::uint8_t> rate(CNA_STAT_BLOCK_SIZE, 0);
    std::vector<std::uint8_t> base(CNA_STAT_BLOCK_SIZE, 0);
    for (std::size_t i = 0; i < rest.size() && i < CNA_STAT_BLOCK_SIZE; ++i) {
        rate[i] = rest[(i + reference_at) % rest.size()];
        base[i] = static_cast<std::uint8_t>(rest[(i + 2 * reference_at) % rest.size()] ^ 0x5A);
    }
    g_pPreviousRateStatBuffer = rate.data();
    g_pBaseLineStatBuffer = base.data();
    const int type = (flags >> 1) & 3;
    const int sort_type = (flags >> 3) & 7;
    g_iStatisticsType = type;
    g_MaxStatEntryNum = static_cast<std::uint16_t>(GetCnaStatMaxFieldNum(DCE_64BitStatTable));
    FUZZ_REQUIRE(g_MaxStatEntryNum == 80);
    load_and_sort(block.get(), block_size, DCE_64BitStatTable, g_pSorted64BitStatTable, LoadCnaStatTableStructure,
                  SortCnaStatTable, PrintCnaSortedStatTable, type, sort_type);
    load_and_sort(block.get(), block_size, DCE_32BitStatTable, g_pSorted32BitStatTable,
                  LoadCna32BitStatTableStructure, SortCna32BitStatTable, PrintCna32BitSortedStatTable, type, sort_type);
    g_pPreviousRateStatBuffer = nullptr;
    g_pBaseLineStatBuffer = nullptr;
    g_iStatisticsType = CNA_STAT_ABSOLUTE;
    g_iSortType = CNA_SORT_TABLE;
    bXmlOutPut = 0;
    return 0;
}
