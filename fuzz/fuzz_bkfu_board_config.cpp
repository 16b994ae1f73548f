// Fuzzes the flash-update library's board configuration editors: the text
// parser, then the update and the replace over an in-memory adapter whose
// board configuration region has a size the input chooses. The text is
// memory of exactly its size, so a read or write past it shows; parsed
// entries keep their bit positions inside a byte and terminated texts; an
// editor writes the region once and only when it succeeds, and what it
// writes has the region's size and words that add up to zero.
//
// Input: [region size, 1 byte, in 4-byte units][editor, 1 byte][text bytes].
#include "bkflashupdate_internal.h"
#include "bkfuboard_internal.h"
#include "morix/bkfuilt.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kDevice = 0x8021;

void require(bool ok) {
    if (!ok) __builtin_trap();
}

struct Adapter {
    std::vector<std::uint8_t> board;
    int writes = 0;
    std::vector<std::uint8_t> written;
};

std::uint32_t layout(void* context, SDM_OPT_ROM_LAYOUT** table, std::uint32_t* size) {
    const auto& a = *static_cast<Adapter*>(context);
    auto* raw = static_cast<std::uint8_t*>(std::calloc(1, 16));
    if (raw == nullptr) return 1;
    const std::uint32_t words[4] = {16, 1, BKFU_REGION_BOARD_CONFIG, static_cast<std::uint32_t>(a.board.size())};
    std::memcpy(raw, words, sizeof words);
    *table = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(raw);
    *size = 16;
    return 0;
}

std::uint32_t read(void* context, std::uint32_t region, std::uint32_t size, std::uint8_t* buffer) {
    const auto& a = *static_cast<Adapter*>(context);
    require(region == BKFU_REGION_BOARD_CONFIG && size == a.board.size());
    std::memcpy(buffer, a.board.data(), size);
    return 0;
}

std::uint32_t write(void* context, std::uint32_t region, std::uint32_t size, std::uint8_t* buffer) {
    auto& a = *static_cast<Adapter*>(context);
    require(region == BKFU_REGION_BOARD_CONFIG && size == a.board.size());
    ++a.writes;
    a.written.assign(buffer, buffer + size);
    return 0;
}

void register_once() {
    static const bool registered = [] {
        gDeviceUpdateFunctions[0] = SDeviceUpdateFunctions{kDevice, read, write, layout, nullptr, nullptr};
        gDeviceUpdateFunctionCount = 1;
        return true;
    }();
    (void)registered;
}

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

void check_parse(const std::uint8_t* text, std::size_t size) {
    std::vector<char> buffer(text, text + size);
    SBkfuBoardConfigEntry* raw = nullptr;
    std::uint32_t count = 0;
    const BkfuStatus status =
        morix::bkfu::parseBoardConfigBuffer(static_cast<std::uint32_t>(buffer.size()), buffer.data(), &raw, &count);
    const std::unique_ptr<SBkfuBoardConfigEntry, FreeDeleter> owned(raw);
    if (status != BKFU_SUCCESS) {
        require(raw == nullptr && count == 0);
        return;
    }
    require(count <= static_cast<std::size_t>(std::count(text, text + size, '\n')) + 1);
    for (std::uint32_t i = 0; i < count; ++i) {
        const SBkfuBoardConfigEntry& e = raw[i];
        require(e.BitOffset < 8 && e.Bits > 0);
        require(std::memchr(e.ID, 0, sizeof e.ID) != nullptr && std::memchr(e.Range, 0, sizeof e.Range) != nullptr);
        require(e.ID[0] != '\0');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    register_once();
    const std::size_t region_size = std::size_t{data[0]} * 4 + (data[1] & 3);
    const bool replace = (data[1] & 4) != 0;
    const std::uint8_t* text = data + 2;
    const std::size_t text_size = size - 2;
    check_parse(text, text_size);

    Adapter adapter;
    adapter.board.resize(region_size);
    for (std::size_t i = 0; i < region_size; ++i) adapter.board[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // The text in memory of exactly its size.
    const auto buffer = std::make_unique<char[]>(text_size);
    if (text_size != 0) std::memcpy(buffer.get(), text, text_size);
    const auto length = static_cast<std::uint32_t>(text_size);
    const BkfuStatus status = replace
                                  ? bkfuReplaceBoardConfigData(&adapter, kDevice, length, buffer.get())
                                  : bkfuUpdateBoardConfigData(&adapter, kDevice, 0x0101, 0x1077, length, buffer.get());
    if (status != BKFU_SUCCESS) {
        require(adapter.writes == 0);
        return 0;
    }
    require(adapter.writes == 1 && adapter.written.size() == region_size);
    require(bkfuHLPR_Sum32(adapter.written.data(), static_cast<std::uint32_t>(region_size / 4)) == 0);
    return 0;
}
