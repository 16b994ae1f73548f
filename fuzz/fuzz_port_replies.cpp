// Fuzzes the port services' handling of driver answers: the firmware dump's
// chunk answers (sizes, lengths, file paths) over a caller's buffer, the
// two-wire chunk plan, the QoS configuration and virtual-port list replies,
// and the buffer-credit record. No answer may write outside the caller's
// buffer or record, and every plan must cover exactly what was asked.
//
// Input: [selector byte][bytes ...]; the selector picks the decoder (modulo
// the count).
#include "bk_port.h"
#include "bk_qos.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// Reads little-endian numbers off the input; missing bytes read 0.
struct Reader {
    std::span<const std::uint8_t> in;
    std::uint32_t u(std::size_t n) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = in.empty() ? 0 : in.front();
            if (!in.empty()) in = in.subspan(1);
            v |= static_cast<std::uint32_t>(b) << (8 * i);
        }
        return v;
    }
};

// [caller size u24] then answers of [status u8][complete u32][length u32]
// [fill byte][path length u16]; the chunk's bytes are the fill byte, a path
// answer puts that many non-zero bytes before the terminator.
void dump_answers(Reader r) {
    const std::uint32_t caller = r.u(3) % (0x40000 * 3 + 17);
    std::vector<std::uint8_t> buffer(caller);
    auto answer = std::make_unique<bk::bk_fw_dump_op_data>();
    bk::DumpTransfer t(buffer);
    for (int calls = 0; t.more() && calls < 64; ++calls) {
        const auto req = t.next();
        require(req.length <= bk::kFwDumpChunkBytes);
        require(static_cast<std::uint64_t>(req.offset) + req.length <= std::max<std::uint32_t>(caller, 0));
        const std::uint8_t pick = static_cast<std::uint8_t>(r.u(1));
        const std::uint32_t status = pick % 4 == 0 ? 0 : pick % 4 == 1 ? 16 : pick % 4 == 2 ? 33 : pick;
        answer->complete_length = r.u(4);
        answer->length = r.u(4);
        const auto fill = static_cast<std::uint8_t>(r.u(1) | 1);
        std::memset(answer->buffer, fill, sizeof answer->buffer);
        const std::uint32_t path = r.u(2) % 400;
        answer->buffer[path] = 0;
        const auto before = t.received();
        const auto done = t.take(status, *answer);
        require(t.received() >= before && t.received() <= caller);
        if (done) {
            if (*done == 33) require(buffer.at(path) == 0 && path < bk::kDumpPathBytes);
            break;
        }
        require(t.received() > before || !t.more());
    }
}

void two_wire_plan(Reader r) {
    const auto adr = static_cast<std::uint16_t>(r.u(2));
    const auto len = static_cast<std::uint16_t>(r.u(2));
    std::uint32_t done = 0;
    std::uint32_t calls = 0;
    for (;;) {
        const bk::I2cChunk c = bk::i2c_chunk(adr, len, done);
        ++calls;
        require(c.length <= bk::kI2cChunkBytes);
        require(c.offset == static_cast<std::uint16_t>(adr + done));
        require(c.length > 0 || len == 0);
        if (c.last) {
            done += c.length;
            break;
        }
        done += c.length;
        require(calls < 2000);
    }
    require(done == len);
    require(calls == std::max<std::uint32_t>(1, (len + 63u) / 64u));
}

void qos_reply(Reader r) {
    const std::size_t capacity = r.u(1);
    std::vector<SDM_QOS_ENTRY> out(capacity);
    for (auto& e : out) std::memset(&e, 0xA5, sizeof e);
    const std::size_t copied = bk::copy_qos_entries(r.in, out);
    require(copied <= capacity);
    require(copied <= (r.in.size() >= 4 ? (r.in.size() - 4) / 32 : 0));
    for (const auto& e : out) require(e.Reserved == 0xA5 && e.Reserved2[19] == 0xA5);
}

void vport_reply(Reader r) {
    auto list = std::make_unique<bk::bk_vport_list>();
    const std::size_t size = r.u(2);
    std::memcpy(list.get(), r.in.data(), std::min(r.in.size(), sizeof *list));
    const auto entries = bk::vport_entries(*list, size);
    require(entries.size() <= bk::kMaxVports && entries.size() <= list->NumOfEntries);
    require(size >= 8 + 32 * entries.size() || entries.empty());
}

void bbcr_record(Reader r) {
    bk::bk_bbcr_data in{};
    std::memcpy(&in, r.in.data(), std::min(r.in.size(), sizeof in));
    BBCRDATA out;
    std::memset(&out, 0xA5, sizeof out);
    bk::map_bbcr(out, in);
    require(out.Status <= 2);
    for (auto b : out.Reserved) require(b == 0xA5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Reader r{{data + 1, size - 1}};
    switch (data[0] % 5) {
    case 0: dump_answers(r); break;
    case 1: two_wire_plan(r); break;
    case 2: qos_reply(r); break;
    case 3: vport_reply(r); break;
    default: bbcr_record(r); break;
    }
    return 0;
}
