// White-box tests of the flash transfers as the driver receives them: the
// chunks of a long read and the blocks of an unaligned write.
#include "bk_api.h"
#include "bk_flash.h"
#include "bk_flash_host.h"

#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace bktest;

// Reads eight bytes, lowest first. Each byte is widened before the shift, as shifting an int by 32
// or more is undefined, and at() throws if a recorded head is too short instead of reading beyond
// it.
std::uint64_t le64(const std::vector<std::uint8_t>& head, std::size_t offset) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t{head.at(offset + i)} << (8 * i);
    return v;
}

// The defaulted comparison lets a whole vector of calls be checked at once, so a missing, extra or
// reordered call fails the test.
struct Chunk {
    std::uint64_t callback, region_len, start_addr, offset, len;
    bool operator==(const Chunk&) const = default;
};

// The flash calls of the journal, with the transfer fields of each record.
std::vector<Chunk> flash_calls(const std::vector<bksim::JournalEntry>& journal) {
    // Keeps reads (21) and writes (22) in journal order and drops other callbacks, which would
    // otherwise disturb the exact comparison.
    std::vector<Chunk> out;
    for (const auto& e : journal)
        if (e.callback_id == 21 || e.callback_id == 22)
            out.push_back({e.callback_id, le64(e.head, 8), le64(e.head, 16), le64(e.head, 24), le64(e.head, 32)});
    return out;
}

constexpr std::uint64_t MiB = 1 << 20;

TEST(FlashTransfers, FiveMebibyteReadIsThreeChunksOfOneTransfer) {
    use_board(board("T5", 0x2261, 1));
    const auto r = brenik::testing::run_in_child([]() -> int {
        const OpenPorts ports;
        CHILD_CHECK(ports.size() == 1);
        std::vector<std::uint8_t> buffer(5 * MiB);
        // Started after the ports are open, so that flash reads made by the load are not counted.
        bksim::start_journal();
        CHILD_CHECK(bkfcapi_read_flash(bkfcapi_pdb[0].get(), buffer.data(), buffer.size(), 0x100000) == 0);
        // Region length and start address stay the same in each chunk; only the offset moves, by 2
        // MiB at a time, and the last chunk carries the remaining 1 MiB.
        const std::vector<Chunk> expected = {
            {21, 5 * MiB, 0x100000, 0, 2 * MiB},
            {21, 5 * MiB, 0x100000, 2 * MiB, 2 * MiB},
            {21, 5 * MiB, 0x100000, 4 * MiB, 1 * MiB},
        };
        CHILD_CHECK(flash_calls(bksim::stop_journal()) == expected);
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

TEST(FlashTransfers, AlignedWriteGoesAsItIsAndUnalignedWriteRewritesWholeBlocks) {
    use_board(board("T6", 0x2261, 1));
    const auto r = brenik::testing::run_in_child([]() -> int {
        const OpenPorts ports;
        bk_priv_db* pdb = bkfcapi_pdb[0].get();
        const std::uint64_t block = pdb->hw_info->flash_block_size;
        // A block size of 0 would make the transfers below empty and the test meaningless.
        CHILD_CHECK(block != 0);
        const std::uint64_t base = 0x600000;

        std::vector<std::uint8_t> whole(block, 0x5A);
        bksim::start_journal();
        CHILD_CHECK(bkfcapi_write_flash(pdb, whole.data(), whole.size(), base) == 0);
        // A write that starts on a block boundary and covers the whole block needs no read first,
        // so a single call is expected.
        CHILD_CHECK(flash_calls(bksim::stop_journal()) == (std::vector<Chunk>{{22, block, base, 0, block}}));

        std::vector<std::uint8_t> sixteen(16, 0xC3);
        const auto caller_copy = sixteen;
        bksim::start_journal();
        CHILD_CHECK(bkfcapi_write_flash(pdb, sixteen.data(), sixteen.size(), base + 0x204) == 0);
        // Sixteen bytes at 0x204 touch part of one block: the block is read, patched and written
        // back whole from its base.
        CHILD_CHECK(flash_calls(bksim::stop_journal()) ==
                    (std::vector<Chunk>{{21, block, base, 0, block}, {22, block, base, 0, block}}));
        CHILD_CHECK(sixteen == caller_copy);

        std::vector<std::uint8_t> back(block);
        CHILD_CHECK(bkfcapi_read_flash(pdb, back.data(), back.size(), base) == 0);
        for (std::uint64_t i = 0; i < block; ++i) {
            // The patch covers 0x204 up to but not including 0x214. The 0x5A around it comes from
            // the first write, which proves that the rest of the block survived the rewrite.
            const std::uint8_t want = (i >= 0x204 && i < 0x214) ? 0xC3 : 0x5A;
            CHILD_CHECK(back[i] == want);
        }
        return 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

}  // namespace
