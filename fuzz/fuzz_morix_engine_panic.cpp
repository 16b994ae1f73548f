// Any FCoE engine panic log reply and length through the header parser and
// the printer: a reply shorter than its header has no panic log, the header
// words are taken as they stand, and only the entries and statistics blocks
// wholly inside the reply are read, whatever the entry count, entry size and
// head say.
//
// Input: the adapter instance byte, the reported length (16-bit, at most
// 32,768), then the reply (cut or zero-filled to the reported length).
#include "morix/orvelpaniclog.h"
#include "morix/ossimpl.h"
#include "morix/print.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using fuzz_input::read_u16;
using fuzz_input::read_u8;
using fuzz_input::Reader;

constexpr std::size_t kReplyMax = 32768;
constexpr std::size_t kHeader = 168;

// Where the statistics blocks lie behind the entries, and their sizes.
struct Block {
    std::uint64_t offset;
    std::uint64_t size;
};
constexpr std::array<Block, 12> kBlocks = {{{0, 1528},
                                            {1528, 64},
                                            {1528 + 64, 64},
                                            {1528 + 128, 64},
                                            {1528 + 192, 64},
                                            {1528 + 384, 64},
                                            {3576, 192},
                                            {3576 + 192, 192},
                                            {3960, 408},
                                            {3960 + 408, 408},
                                            {4776, 408},
                                            {4776 + 408, 408}}};

std::string& printed() {
    static std::string text;
    return text;
}

void capture(int, const char* text) { printed() += text; }

std::uint32_t word(const std::uint8_t* reply, std::size_t at) {
    return static_cast<std::uint32_t>(fuzz_input::le16(reply + at)) |
           static_cast<std::uint32_t>(fuzz_input::le16(reply + at + 2)) << 16;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void check_header(const OrvelPanicLogEntry& e, std::uint32_t instance, const std::uint8_t* reply) {
    FUZZ_REQUIRE(e.Instance == instance && e.LogAreaOffset == 164);
    FUZZ_REQUIRE(e.PanicFlag == word(reply, 0) && e.PanicType == word(reply, 4) && e.EPC == word(reply, 8));
    FUZZ_REQUIRE(e.Cause == word(reply, 12) && e.Status == word(reply, 16));
    for (std::size_t r = 0; r < 32; ++r) FUZZ_REQUIRE(e.Registers[r] == word(reply, 20 + 4 * r));
    FUZZ_REQUIRE(e.LogPreset == word(reply, 148) && e.NumEntries == word(reply, 152));
    FUZZ_REQUIRE(e.EntrySize == word(reply, 156) && e.Head == word(reply, 160));
}

// One statistics title per block wholly inside the reply.
void check_blocks(const OrvelPanicLogEntry& e, std::size_t length) {
    const std::uint64_t snapshot = kHeader + std::uint64_t{e.NumEntries} * e.EntrySize;
    std::size_t inside = 0;
    for (const Block& b : kBlocks) inside += snapshot + b.offset + b.size <= length ? 1 : 0;
    FUZZ_REQUIRE(occurrences(printed(), "Statistics Details") == inside);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char dir[] = "/tmp/fuzz-engine-panic-XXXXXX";
    fuzz_sim_host::private_quiet_capture(dir, capture);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint32_t instance = read_u8(in);
    const std::size_t length = std::min<std::size_t>(read_u16(in), kReplyMax);
    std::vector<std::uint8_t> reply = in.take(length);
    reply.resize(length, 0);
    // The entries' texts cannot forge a statistics block's title.
    if (length >= kHeader) {
        const std::uint64_t entries_end = kHeader + std::uint64_t{word(reply.data(), 152)} * word(reply.data(), 156);
        for (std::size_t i = kHeader; i < std::min<std::uint64_t>(length, entries_end); ++i)
            if (reply[i] == 'S') reply[i] = 's';
    }
    // An exact-size copy, so that a read past the reply is seen.
    const auto copy = fuzz_input::exact_copy(reply);

    FreeOrvelPanicLogList();
    const std::uint32_t built = BuildPanicLogEntryList(instance, copy.get(), static_cast<std::uint32_t>(length));
    if (length < kHeader) {
        FUZZ_REQUIRE(built == MORIX_ORVEL_NO_PANIC_LOG && GetOrvelPanicLogTableList() == nullptr);
        return 0;
    }
    FUZZ_REQUIRE(built == 0 && GetTotalEntriesInOrvelPanicLogList() == 1);
    const OrvelPanicLogEntry* entry = FindPanicLogEntryInOrvelPanicLogList(instance);
    FUZZ_REQUIRE(entry != nullptr);
    check_header(*entry, instance, copy.get());

    printed().clear();
    const std::uint32_t result = PrintPanicLogData(instance, copy.get(), static_cast<std::uint32_t>(length));
    if (entry->NumEntries == 0) {
        FUZZ_REQUIRE(result == MORIX_ORVEL_NO_PANIC_LOG);
        FUZZ_REQUIRE(occurrences(printed(), "No panic log data found!\n") == 1);
    } else {
        FUZZ_REQUIRE(result == 0);
        check_blocks(*entry, length);
    }
    printed().clear();
    FreeOrvelPanicLogList();
    return 0;
}
