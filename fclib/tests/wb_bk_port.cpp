// White-box tests of the port services' pure steps: two-wire chunking, the
// dump answer guards and path, the buffer-credit mapping, the QoS region
// rule, the flash QoS record and the QoS and virtual-port reply decoders.
#include "bk_port.h"
#include "bk_qos.h"
#include "bk_test_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// Gives the port helpers hand-made requests, driver answers and reply buffers, and checks exact
// lengths, codes and the bytes that must stay untouched. A dump transfer is driven in a loop that
// fetches a request, lets a fake driver answer it and hands the answer back, with a hook that can
// spoil a chosen answer. The reply decoders get stated counts that differ from the entries really
// held, which makes their limits visible. The last tests send the QoS wrappers to a simulated host
// and compare the caller's data with what the simulator keeps; they need the host described before
// its ports are opened.
std::vector<std::pair<std::uint16_t, std::uint16_t>> chunks(std::uint16_t adr, std::uint16_t len) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
    // The loop has no condition because a length of 0 must still give one chunk. The counter is 32
    // bits wide so that a transfer of nearly 65536 bytes does not wrap it.
    for (std::uint32_t done = 0;;) {
        const bk::I2cChunk c = bk::i2c_chunk(adr, len, done);
        out.emplace_back(c.offset, c.length);
        // The limit of 2000 ends the loop if the last chunk is never flagged; the longest transfer
        // possible here needs 1024.
        if (c.last || out.size() > 2000) break;
        done += c.length;
    }
    return out;
}

TEST(TwoWireChunks, SplitIntoSixtyFourByteChunksAndStopAtTheEnd) {
    using V = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
    EXPECT_EQ(chunks(10, 200), (V{{10, 64}, {74, 64}, {138, 64}, {202, 8}}));
    EXPECT_EQ(chunks(0, 128), (V{{0, 64}, {64, 64}}));
    EXPECT_EQ(chunks(5, 0), (V{{5, 0}}));                             // one call moving nothing
    EXPECT_EQ(chunks(0xFFF0, 100), (V{{0xFFF0, 64}, {0x0030, 36}}));  // the address wraps at 16 bits
    const auto all = chunks(0, 0xFFFF);
    // 65535 is 1023 * 64 + 63, so the last of the 1024 chunks starts at 1023 * 64 = 0xFFC0 and
    // holds 63 bytes.
    EXPECT_EQ(all.size(), 1024u);
    EXPECT_EQ(all.back(), (std::pair<std::uint16_t, std::uint16_t>{0xFFC0, 63}));
}

TEST(DumpChunkAnswer, GuardsEveryBoundTheDriverCouldBreak) {
    struct Case {
        // In order: the size of the caller's buffer, the bytes received so far, the bytes asked
        // for now, the whole dump's size as the driver states it, and the bytes in this answer.
        std::uint32_t caller, done, asked, complete, length;
        bool ok;
    };
    // An answer of length 0 is right only at the dump's end: with 0x40000 bytes done and a dump of
    // 0x40000 it passes, with nothing done and a dump of 0x50000 it does not.
    const Case cases[] = {
        {0x80000, 0, 0x40000, 0x50000, 0x40000, true},  // a full first chunk
        {0x80000, 0x40000, 0x40000, 0x50000, 0x10000, true},
        {0x50000, 0x40000, 0x10000, 0x50000, 0x10000, true},  // the exact end
        {0x50000, 0x40000, 0x10000, 0x40000, 0, true},        // the driver's dump ends where we are
        {0x50000, 0, 0x40000, 0x50000, 0, false},             // nothing delivered before the end
        {0x50000, 0, 0x40000, 0x50000, 0x40001, false},       // more than asked
        {0x50000, 0, 0x40000, 0x50001, 0x40000, false},       // a dump larger than the buffer
        {0x50000, 0, 0x40000, 0, 0, false},                   // success that names no dump
    };
    for (const auto& c : cases)
        EXPECT_EQ(bk::dump_chunk_ok(c.caller, c.done, c.asked, c.complete, c.length), c.ok)
            << c.caller << " " << c.done << " " << c.asked << " " << c.complete << " " << c.length;
}

// A driver holding `dump`, answering each request as the protocol says; the
// `tamper` hook may change an answer before the transfer sees it.
struct FakeDumpDriver {
    std::vector<std::uint8_t> dump;
    std::function<void(int call, std::uint32_t& status, bk::bk_fw_dump_op_data&)> tamper = {};
    // Counts requests over all runs of the same driver, so a test that wants the count of a single
    // run resets it first. The hook gets the number before it is raised, which makes the first
    // answer number 0.
    int calls = 0;

    // Plays one whole transfer and returns its final status: the one take gives when it ends the
    // transfer, or 0 when more reports nothing left to ask. The size is handed out on both ways.
    std::uint32_t run(std::vector<std::uint8_t>& buffer, std::uint32_t& size_out) {
        // One answer carries up to 0x40000 bytes of dump data, which is a lot for a stack frame,
        // so it lives on the heap.
        auto answer = std::make_unique<bk::bk_fw_dump_op_data>();
        bk::DumpTransfer t(buffer);
        while (t.more()) {
            const auto req = t.next();
            std::memset(answer.get(), 0, sizeof *answer);
            std::uint32_t status = 0;
            answer->complete_length = static_cast<std::uint32_t>(dump.size());
            // The request's complete_length is the size of the caller's buffer. If the dump does
            // not fit, the driver sends status 16 with the size needed and no data.
            if (req.complete_length < dump.size()) {
                status = 16;
            } else {
                // The inner minimum keeps the subtraction from wrapping: an offset at or past the
                // end of the dump gives n = 0, the answer that tells a caller with a larger buffer
                // that the dump is complete.
                const auto n =
                    std::min<std::uint64_t>(req.length, dump.size() - std::min<std::uint64_t>(req.offset, dump.size()));
                answer->length = static_cast<std::uint32_t>(n);
                std::memcpy(answer->buffer, dump.data() + req.offset, n);
            }
            if (tamper) tamper(calls, status, *answer);
            ++calls;
            // take gives a value only when the transfer is over, whether it failed or finished; an
            // empty result means that the next chunk is wanted.
            if (const auto done = t.take(status, *answer)) {
                size_out = t.size_out();
                return *done;
            }
        }
        size_out = t.size_out();
        return 0;
    }
};

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    // i * 7 alone repeats every 256 bytes, so chunks of 0x40000 would look alike and one stored in
    // the wrong place would pass. Adding i >> 16 raises the bytes by 4 from one chunk to the next.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + (i >> 16));
    return v;
}

TEST(DumpTransfer, SizeQueryThenExactBufferInChunks) {
    // Two full chunks of 0x40000 and a rest of 100 bytes, which makes the three calls counted
    // below.
    FakeDumpDriver drv{pattern(0x40000 * 2 + 100)};
    std::vector<std::uint8_t> none;
    std::uint32_t size = 0;
    // An empty buffer serves as the size query: 16 comes back together with the size to allocate.
    EXPECT_EQ(drv.run(none, size), 16u);
    EXPECT_EQ(size, drv.dump.size());
    drv.calls = 0;
    std::vector<std::uint8_t> buffer(size, 0xEE);
    EXPECT_EQ(drv.run(buffer, size), 0u);
    EXPECT_EQ(drv.calls, 3);
    EXPECT_EQ(size, drv.dump.size());
    EXPECT_EQ(buffer, drv.dump);
    // A larger buffer takes the dump and reports its size.
    std::vector<std::uint8_t> larger(drv.dump.size() + 5000, 0xEE);
    EXPECT_EQ(drv.run(larger, size), 0u);
    EXPECT_EQ(size, drv.dump.size());
    EXPECT_TRUE(std::equal(drv.dump.begin(), drv.dump.end(), larger.begin()));
    // The last byte keeps its fill, so nothing was written at the far end of the larger buffer.
    EXPECT_EQ(larger.back(), 0xEE);
}

TEST(DumpTransfer, AnswersOutOfBoundsEndTheTransfer) {
    struct Case {
        const char* name;
        int at_call;
        std::function<void(std::uint32_t&, bk::bk_fw_dump_op_data&)> change;
    };
    // A dump of 0x50000 bytes comes as 0x40000 in call 0 and 0x10000 in call 1. The cases at call
    // 1 therefore strike after good data has already been taken.
    const Case cases[] = {
        {"length 0 before the end", 1, [](std::uint32_t&, bk::bk_fw_dump_op_data& a) { a.length = 0; }},
        {"length above the bytes asked", 1, [](std::uint32_t&, bk::bk_fw_dump_op_data& a) { a.length = 0x40001; }},
        {"dump above the caller's size", 0, [](std::uint32_t&, bk::bk_fw_dump_op_data& a) { a.complete_length += 1; }},
        {"success naming no dump", 0, [](std::uint32_t&, bk::bk_fw_dump_op_data& a) { a.complete_length = 0; }},
    };
    for (const auto& c : cases) {
        FakeDumpDriver drv{pattern(0x50000)};
        drv.tamper = [&](int call, std::uint32_t& st, bk::bk_fw_dump_op_data& a) {
            if (call == c.at_call) c.change(st, a);
        };
        std::vector<std::uint8_t> buffer(drv.dump.size());
        std::uint32_t size = 0;
        // The driver reported success each time, so the 1 comes from the transfer's own check of
        // the answer.
        EXPECT_EQ(drv.run(buffer, size), 1u) << c.name;
        EXPECT_EQ(size, drv.dump.size()) << c.name;  // the caller's size stays
    }
}

TEST(DumpTransfer, DumpWrittenToAFile) {
    const std::string path = "/tmp/root/var/core/fwdump.gz";
    const auto file_answer = [&](const std::string& text) {
        // The text is captured by value because the returned hook is stored in the driver and
        // called later.
        return [text](int, std::uint32_t& st, bk::bk_fw_dump_op_data& a) {
            st = 33;
            // Surrounds the path with other bytes, so that copying more than the path and its
            // terminator would show in the caller's buffer.
            std::memset(a.buffer, 'x', 1024);
            std::memcpy(a.buffer, text.c_str(), text.size() + 1);
        };
    };
    FakeDumpDriver drv{pattern(0x100)};
    drv.tamper = file_answer(path);
    std::vector<std::uint8_t> buffer(300, 0xEE);
    std::uint32_t size = 0;
    EXPECT_EQ(drv.run(buffer, size), 33u);
    EXPECT_EQ(size, 300u);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()), path.c_str());
    EXPECT_EQ(buffer[path.size() + 1], 0xEE);

    std::vector<std::uint8_t> small(10, 0xEE);
    // The path has 28 characters, so 29 bytes are needed with the terminator. Ten are too few: the
    // status turns from 33 into 16, the size tells what is needed and the buffer stays untouched.
    EXPECT_EQ(drv.run(small, size), 16u);
    EXPECT_EQ(size, path.size() + 1);
    EXPECT_EQ(small, std::vector<std::uint8_t>(10, 0xEE));

    // Exactly 29 bytes are enough, and the last of them holds the terminator.
    std::vector<std::uint8_t> exact(path.size() + 1, 0xEE);
    EXPECT_EQ(drv.run(exact, size), 33u);
    EXPECT_EQ(exact.back(), 0);

    drv.tamper = [](int, std::uint32_t& st, bk::bk_fw_dump_op_data& a) {
        st = 33;
        std::memset(a.buffer, 'x', 1024);
    };
    // No zero byte stands where the path should end, so the answer is refused with 1 and not
    // copied as a path.
    EXPECT_EQ(drv.run(buffer, size), 1u);
}

TEST(DumpTransfer, OtherFailuresPassThroughWithTheSizeUnchanged) {
    FakeDumpDriver drv{pattern(0x100)};
    drv.tamper = [](int, std::uint32_t& st, bk::bk_fw_dump_op_data& a) {
        st = 23;
        // A size sent along with a failure must not reach the caller, who gets back the 0x200
        // given.
        a.complete_length = 5;
    };
    std::vector<std::uint8_t> buffer(0x200);
    std::uint32_t size = 0;
    EXPECT_EQ(drv.run(buffer, size), 23u);
    EXPECT_EQ(size, 0x200u);
}

TEST(DumpPath, TerminatorWithinTwoHundredSixtyBytes) {
    std::vector<std::uint8_t> buffer(1000, 'a');
    EXPECT_FALSE(bk::dump_path_length(buffer));
    // 259 characters and the terminator make up the 260 bytes allowed, so this is the longest path
    // that passes.
    buffer[259] = 0;
    EXPECT_EQ(bk::dump_path_length(buffer), 259u);
    buffer[259] = 'a';
    buffer[260] = 0;
    EXPECT_FALSE(bk::dump_path_length(buffer));  // 260 characters do not fit
    buffer[0] = 0;
    // A zero in the first byte is a path of length 0, which is still a value and differs from
    // finding no terminator at all.
    EXPECT_EQ(bk::dump_path_length(buffer), 0u);
    EXPECT_FALSE(bk::dump_path_length(std::span<const std::uint8_t>()));
}

TEST(BufferCredits, DriverAnswerToCallerRecord) {
    struct Case {
        bk::bk_bbcr_data in;
        BBCRDATA want;
    };
    // The caller's record starts as 0xEE everywhere, so that fields the
    // answer must not decide show as 0xEE.
    constexpr std::uint8_t o = 0xEE;
    const auto in = [](std::uint8_t status, std::uint8_t state, std::uint8_t reason, std::uint16_t mbx1) {
        bk::bk_bbcr_data d{};
        d.status = status;
        d.state = state;
        d.configured_bbscn = 0x0C;
        d.negotiated_bbscn = 0x0A;
        d.offline_reason_code = reason;
        d.mbx1 = mbx1;
        return d;
    };
    // Status 1 goes by the state: 1 brings the negotiated value, 0 the offline reason. Status 2
    // forces State to 0 and takes the reason from mbx1: 1 gives 5, 5 gives 6, 7 gives 7, 0x1B
    // gives 8 and 3 gives 0. Status 0 and the unknown 7 both store 0 and leave the rest alone.
    const Case cases[] = {
        {in(1, 1, 3, 0), {1, 1, 0x0C, 0x0A, o, {}}}, {in(1, 0, 3, 0), {1, 0, 0x0C, o, 3, {}}},
        {in(1, 0, 9, 0), {1, 0, 0x0C, o, o, {}}},  // an unknown reason keeps the caller's
        {in(2, 1, 3, 1), {2, 0, o, o, 5, {}}},       {in(2, 1, 3, 5), {2, 0, o, o, 6, {}}},
        {in(2, 1, 3, 7), {2, 0, o, o, 7, {}}},       {in(2, 1, 3, 0x1B), {2, 0, o, o, 8, {}}},
        {in(2, 1, 3, 3), {2, 0, o, o, 0, {}}},       {in(0, 1, 3, 1), {0, o, o, o, o, {}}},
        {in(7, 1, 3, 1), {0, o, o, o, o, {}}},
    };
    for (const auto& c : cases) {
        BBCRDATA out;
        std::memset(&out, o, sizeof out);
        bk::map_bbcr(out, c.in);
        EXPECT_EQ(out.Status, c.want.Status);
        EXPECT_EQ(out.State, c.want.State) << int(c.in.status) << "/" << c.in.mbx1;
        EXPECT_EQ(out.ConfiguredBBSCN, c.want.ConfiguredBBSCN);
        EXPECT_EQ(out.NegotiatedBBSCN, c.want.NegotiatedBBSCN);
        EXPECT_EQ(out.OfflineReasonCode, c.want.OfflineReasonCode) << int(c.in.status) << "/" << c.in.mbx1;
        for (auto b : out.Reserved) EXPECT_EQ(b, o);
    }
}

TEST(PortDeviceSets, SpeedCodesAndSets) {
    for (std::uint32_t code : {0x01u, 0x02u, 0x04u, 0x08u, 0x10u, 0x16u, 0x32u, 0x64u})
        EXPECT_TRUE(bk::is_idma_speed(code)) << code;
    // 0x32 is a valid code but 0x20, the number 32, is not. 0x10032 must fail too; a check that
    // cut the code to 16 bits would see 0x32 and accept it.
    for (std::uint32_t code : {0u, 3u, 5u, 32u, 0x20u, 0x40u, 0x10032u}) EXPECT_FALSE(bk::is_idma_speed(code)) << code;
    EXPECT_TRUE(bk::is_lun_qos_device(0x2031));
    EXPECT_TRUE(bk::is_lun_qos_device(0x2A61));
    EXPECT_FALSE(bk::is_lun_qos_device(0x2532));
    EXPECT_TRUE(bk::is_idma_device(0x8432));
    EXPECT_TRUE(bk::is_idma_device(0x2422));
    EXPECT_FALSE(bk::is_idma_device(0x8044));
    EXPECT_TRUE(bk::is_sd_qos_device(0x8031));
    EXPECT_FALSE(bk::is_sd_qos_device(0x2532));
}

TEST(QosRegionRule, ByDeviceAndFunction) {
    struct Case {
        std::uint16_t device, func;
        std::uint32_t region;
    };
    // 0x2261 has a region for each of the functions 0 to 3 and treats 4 like 0. 0x2031 and 0x2532
    // go by parity: function 2 gives 0x87, function 5 gives 0x88.
    const Case cases[] = {
        {0x2261, 0, 0x87}, {0x2261, 1, 0x88}, {0x2261, 2, 0x3C}, {0x2261, 3, 0x3D},
        {0x2261, 4, 0x87}, {0x2A61, 3, 0x3D}, {0x2031, 0, 0x87}, {0x2031, 1, 0x88},
        {0x2031, 2, 0x87}, {0x2031, 3, 0x88}, {0x2532, 5, 0x88},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bk::qos_region_code(c.device, c.func), c.region) << std::hex << c.device << " f" << c.func;
}

std::uint16_t word_sum(const std::vector<std::uint8_t>& r) {
    std::uint16_t sum = 0;
    // Adds 16-bit words, low byte first, modulo 65536. The cast undoes the promotion to int, and
    // an odd last byte would be left out.
    for (std::size_t i = 0; i + 1 < r.size(); i += 2) sum = static_cast<std::uint16_t>(sum + (r[i] | (r[i + 1] << 8)));
    return sum;
}

TEST(QosFlashRecord, OneEntryLayout) {
    SDM_QOS_ENTRY e{};
    e.Type = 0x11;
    e.Val = 0x22;
    e.Status = 0x33;  // not stored
    for (int i = 0; i < 8; ++i) e.WWPN[i] = static_cast<std::uint8_t>(0x50 + i);
    std::memset(e.Reserved2, 0x77, sizeof e.Reserved2);  // not stored
    // 48 bytes are just enough for the 16-byte header and a single 32-byte entry.
    const auto r = bk::build_qos_flash_record(std::span(&e, 1), 48);
    ASSERT_EQ(r.size(), 48u);
    EXPECT_EQ(std::memcmp(r.data(), "ZQOS", 4), 0);
    EXPECT_EQ(r[4] | (r[5] << 8), 1);
    EXPECT_EQ(r[6] | (r[7] << 8), 48);
    EXPECT_EQ(r[10] | (r[11] << 8), 1);
    EXPECT_EQ(r[12] | (r[13] << 8), 32);
    std::vector<std::uint8_t> entry(r.begin() + 16, r.end());
    std::vector<std::uint8_t> want(32, 0);
    // The stored order differs from the caller's struct: Val comes before Type, and the WWPN
    // starts at byte 16 of the entry. The rest is zero, so a leaked 0x33 or 0x77 would fail the
    // comparison.
    want[2] = 0x22;
    want[3] = 0x11;
    for (int i = 0; i < 8; ++i) want[16 + i] = static_cast<std::uint8_t>(0x50 + i);
    EXPECT_EQ(entry, want);
    EXPECT_EQ(word_sum(r), 0);
}

TEST(QosFlashRecord, WordSumIsZeroForEverySize) {
    std::vector<SDM_QOS_ENTRY> entries(5);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].Type = static_cast<std::uint8_t>(0xF0 + i);
        entries[i].Val = static_cast<std::uint8_t>(0xA0 + i);
        // High byte values make the sum overflow: the four words 0xC1C1 of a single name already
        // exceed 16 bits, so the balance has to hold modulo 65536.
        std::memset(entries[i].WWPN, static_cast<int>(0xC1 + i), 8);
    }
    for (std::size_t n = 0; n <= entries.size(); ++n) {
        // A size of 0 asks for the smallest record, 16 + 32 * n bytes: 16 with no entries and 176
        // with five.
        const auto exact = bk::build_qos_flash_record(std::span(entries).first(n), 0);
        EXPECT_EQ(exact.size(), 16 + 32 * n);
        EXPECT_EQ(word_sum(exact), 0) << n;
        const auto region = bk::build_qos_flash_record(std::span(entries).first(n), 0x10000);
        EXPECT_EQ(region.size(), 0x10000u);
        EXPECT_EQ(region[6] | (region[7] << 8), 0);  // the length's low 16 bits
        // The padding up to the region's size must not upset the balance, so the whole region has
        // to sum to zero as well.
        EXPECT_EQ(word_sum(region), 0) << n;
    }
}

// The count goes into the header while held decides how many entries are really there, so a reply
// can claim more than it has. Three entries make 4 + 32 * 3 = 100 bytes.
std::vector<std::uint8_t> qos_reply(std::uint16_t count, std::size_t held) {
    std::vector<std::uint8_t> r(4 + 32 * held, 0);
    r[0] = static_cast<std::uint8_t>(count);
    r[1] = static_cast<std::uint8_t>(count >> 8);
    r[2] = 0x34;
    for (std::size_t i = 0; i < held; ++i) {
        std::uint8_t* e = &r[4 + 32 * i];
        e[0] = static_cast<std::uint8_t>(i + 1);     // type
        e[1] = static_cast<std::uint8_t>(0x10 + i);  // val
        e[2] = static_cast<std::uint8_t>(0x20 + i);  // status
        // 0x99 marks the bytes a decoder must not pass on; the test below expects the caller's
        // 0xEE in the reserved fields instead.
        e[3] = 0x99;
        std::memset(e + 4, static_cast<int>(0x40 + i), 8);
        std::memset(e + 12, 0x99, 20);
    }
    return r;
}

TEST(QosReply, CopiesOnlyWhatBothSidesHold) {
    struct Case {
        std::uint16_t count;
        std::size_t held, capacity, copied;
    };
    // The number copied is the least of the three: a count of 9 with 3 entries held and room for 5
    // gives 3, and a count of 5 with room for 2 gives 2.
    const Case cases[] = {{3, 3, 5, 3}, {5, 5, 2, 2}, {9, 3, 5, 3}, {0, 3, 5, 0}, {0xFFFF, 2, 4, 2}};
    for (const auto& c : cases) {
        std::vector<SDM_QOS_ENTRY> out(c.capacity);
        for (auto& e : out) std::memset(&e, 0xEE, sizeof e);
        EXPECT_EQ(bk::copy_qos_entries(qos_reply(c.count, c.held), out), c.copied);
        for (std::size_t i = 0; i < c.capacity; ++i) {
            if (i < c.copied) {
                EXPECT_EQ(out[i].Type, i + 1);
                EXPECT_EQ(out[i].Val, 0x10 + i);
                EXPECT_EQ(out[i].Status, 0x20 + i);
                EXPECT_EQ(out[i].WWPN[7], 0x40 + i);
                EXPECT_EQ(out[i].Reserved, 0xEE);  // reserved bytes are not written
                EXPECT_EQ(out[i].Reserved2[0], 0xEE);
            } else {
                // Entries past the copied ones keep their fill, so a caller must go by the
                // returned number and not by the contents.
                EXPECT_EQ(out[i].Type, 0xEE);
            }
        }
    }
    std::vector<SDM_QOS_ENTRY> out(2);
    // Three bytes do not even hold the four-byte header, so the count is not read and nothing is
    // copied.
    EXPECT_EQ(bk::copy_qos_entries(std::vector<std::uint8_t>(3, 0xFF), out), 0u);
}

TEST(VportListReply, BoundedByCountCapacityAndSize) {
    auto list = std::make_unique<bk::bk_vport_list>();
    list->NumOfEntries = 3;
    EXPECT_EQ(bk::vport_entries(*list, sizeof *list).size(), 3u);
    EXPECT_EQ(bk::vport_entries(*list, 8 + 32 * 2).size(), 2u);
    EXPECT_EQ(bk::vport_entries(*list, 8 + 31).size(), 0u);
    EXPECT_EQ(bk::vport_entries(*list, 4).size(), 0u);
    list->NumOfEntries = 0xFFFF;
    // The record has room for 256 entries. That caps a count of 0xFFFF, and also a stated size far
    // beyond the record in the line after.
    EXPECT_EQ(bk::vport_entries(*list, sizeof *list).size(), 256u);
    EXPECT_EQ(bk::vport_entries(*list, 1u << 20).size(), 256u);
}

// ---------------------------------------------------------------------------
// The QoS wrappers over the simulated host

class QosWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Injections and driver state outlive a single test in the simulator, so both are cleared
        // before the new host is described.
        bksim::clear_injections();
        bksim::reset_state();
        // Gives the virtual port known QoS values, 3 and 40 for the setting and 1234 and 99 for
        // the traffic, which the tests read back.
        const bktest::json vport = bktest::virt_port(
            2, 1, {{"slo_type", 3}, {"slo_value", 40}, {"input_megabytes", 1234}, {"output_megabytes", 99}});
        bktest::use_host(bktest::host(bktest::json::array(
            {bktest::adapter("W1", 0x2261,
                             bktest::json::array({bktest::function(
                                 0x41, 0, 0, bktest::json::array({bktest::phys_port(1), vport}))}))})));
        ports_ = std::make_unique<bktest::OpenPorts>();
        // One physical and one virtual port must be open; stopping here keeps the tests from
        // indexing into an empty list.
        ASSERT_EQ(ports_->size(), 2u);
    }
    void TearDown() override {
        // The ports are closed first, while the host they were opened on is still the one
        // described.
        ports_.reset();
        bksim::clear_injections();
        bksim::use_default_description();
    }
    std::unique_ptr<bktest::OpenPorts> ports_;
};

TEST_F(QosWrapperTest, PortQosConfigRoundTrip) {
    const bk_port_ref port(static_cast<std::uint32_t>((*ports_)[0]));
    ASSERT_TRUE(port);
    EXPECT_EQ(bkfcapi_enable_disable_qos(port.get(), 1), 0u);
    EXPECT_TRUE(bksim::port_qos(1).enabled);
    std::vector<std::uint8_t> config(300);
    // Counts up from 7 and wraps past 255, so the bytes differ from their neighbours. At 300 bytes
    // the length also needs more than eight bits.
    std::iota(config.begin(), config.end(), std::uint8_t{7});
    EXPECT_EQ(bkfcapi_set_qos_config(port.get(), config.data(), 300), 0u);
    EXPECT_EQ(bksim::port_qos(1).config, config);
    std::vector<std::uint8_t> back(300);
    EXPECT_EQ(bkfcapi_get_qos_config(port.get(), back.data(), 300), 0u);
    EXPECT_EQ(back, config);
    EXPECT_EQ(bkfcapi_enable_disable_qos(port.get(), 2), 0u);  // anything but 1 disables
    EXPECT_FALSE(bksim::port_qos(1).enabled);

    std::vector<std::uint8_t> big(32769);
    // The journal records what reaches the driver. It stays empty because a size of 32769 is
    // refused with 6 before any request goes out; 32768 is the largest size accepted.
    bksim::start_journal();
    EXPECT_EQ(bkfcapi_set_qos_config(port.get(), big.data(), 32769), 6u);
    EXPECT_EQ(bkfcapi_get_qos_config(port.get(), big.data(), 32769), 6u);
    EXPECT_TRUE(bksim::stop_journal().empty());
    EXPECT_EQ(bkfcapi_get_qos_config(port.get(), big.data(), 32768), 0u);
}

TEST_F(QosWrapperTest, NpivQosAndVirtualPortList) {
    const bk_port_ref port(static_cast<std::uint32_t>((*ports_)[0]));
    ASSERT_TRUE(port);
    const auto vp_wwpn = bktest::wwn_bytes(0x21, 2);

    auto list = std::make_unique<bk::bk_vport_list>();
    // A size above the record is cut to it.
    ASSERT_EQ(bkfcapi_get_npiv_qos_list(port.get(), list.get(), 1u << 20), 0u);
    ASSERT_EQ(bk::vport_entries(*list, sizeof *list).size(), 1u);
    EXPECT_TRUE(std::equal(vp_wwpn.begin(), vp_wwpn.end(), list->VP[0].WWPN));

    bk::EXT_HOST_SIDE_QOS_PARAM param{};
    // The name in the record picks the virtual port, so it has to be filled in before the call,
    // for reading as well as for writing.
    std::copy(vp_wwpn.begin(), vp_wwpn.end(), param.WWPN);
    // The size stated is 1000, not sizeof param, and the call still has to succeed.
    ASSERT_EQ(bkfcapi_get_npiv_qos_config(port.get(), &param, 1000), 0u);
    EXPECT_EQ(param.SloType, 3);
    EXPECT_EQ(param.SloValue, 40);
    param.SloType = 5;
    param.SloValue = 77;
    ASSERT_EQ(bkfcapi_set_npiv_qos_config(port.get(), &param, sizeof param), 0u);
    // A fresh record is used so that 5 and 77 can only have come back from the driver, not from
    // the values set above.
    bk::EXT_HOST_SIDE_QOS_PARAM again{};
    std::copy(vp_wwpn.begin(), vp_wwpn.end(), again.WWPN);
    ASSERT_EQ(bkfcapi_get_npiv_qos_config(port.get(), &again, sizeof again), 0u);
    EXPECT_EQ(again.SloType, 5);
    EXPECT_EQ(again.SloValue, 77);

    bk::EXT_HOST_SIDE_QOS_PERF perf{};
    std::copy(vp_wwpn.begin(), vp_wwpn.end(), perf.WWPN);
    // Only the name is filled in; the two counters must come back as the host description gave
    // them.
    ASSERT_EQ(bkfcapi_get_npiv_qos_perf(port.get(), &perf, 1000), 0u);
    EXPECT_EQ(perf.InputMegaBytes, 1234u);
    EXPECT_EQ(perf.OutputMegaBytes, 99u);

    // Here 9 switches the feature on, unlike the switch for the physical port, where a 2 turned it
    // off.
    EXPECT_EQ(bkfcapi_enable_disable_npiv_qos(port.get(), 9), 0u);
    EXPECT_TRUE(bksim::port_qos(1).npiv_enabled);
    EXPECT_EQ(bkfcapi_enable_disable_npiv_qos(port.get(), 0), 0u);
    EXPECT_FALSE(bksim::port_qos(1).npiv_enabled);

    bk::EXT_HOST_SIDE_QOS_PARAM stranger{};
    // No port on this host has that name, so the read fails with 9.
    stranger.WWPN[0] = 0x77;
    stranger.SloType = 0xAAAA;
    EXPECT_EQ(bkfcapi_get_npiv_qos_config(port.get(), &stranger, sizeof stranger), 9u);
    EXPECT_EQ(stranger.SloType, 0xAAAA);  // nothing copied back on failure
}

}  // namespace
