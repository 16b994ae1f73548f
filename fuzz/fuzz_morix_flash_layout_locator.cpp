// Fuzzes what the converged layout builders do with the boot code they read:
// the chain end, the family's locator check there, the table read at the
// locator's offset and the table check, over any bytes as boot code and any
// bytes as the table block the flash answers with.
//
// What must hold: the status is one the builders give after their read; a
// table comes back exactly with status 0, holds the bytes the flash answered
// and passes the table check; the table is read at most once, never after a
// broken chain or a refused locator, always at the offset in words 2 and 3
// of the 16 bytes at the chain's end; the K4X family never returns a table
// from offset 0x3F1000; with no memory for the table nothing is read. The
// boot code is a buffer exactly as long as its bytes, so a read past it (a
// locator cut by the buffer's end) is seen by ASan.
//
// Input: [flags: bit 0 the K4X family (else the first converged family),
// bit 1 the table read fails, bit 2 no memory for the table]
// [table block length, LE16; above 4096 takes 4096][table block bytes, the
// rest of the 4096 erased][boot code bytes: the rest]. Lengths past the input
// take what is left.
#include "../morix/flash/update/src/cnalayout_parse.h"

#include "biosutils_internal.h"
#include "morix/cnalayout.h"
#include "flt_internal.h"
#include "ossimpl_internal.h"
#include "pciheader_internal.h"

#include "fuzz_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace {

namespace layout = morix::flash::layout;

using fuzz_input::le16;
using fuzz_input::one_of;
using fuzz_input::Reader;
using fuzz_input::require;

constexpr std::size_t kHeader = 3;
constexpr std::uint32_t kK4XRefusedOffset = 0x003F1000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The core log lines of thousands of runs would only slow the run down.
    g_bOperateInQuietMode = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const std::uint8_t flags = data[0];
    const layout::Family family = (flags & 0x01) != 0 ? layout::Family::k4x : layout::Family::first_converged;
    const bool read_fails = (flags & 0x02) != 0;
    const bool no_memory = (flags & 0x04) != 0;
    Reader r(data + kHeader, size - kHeader);
    std::vector<std::uint8_t> block = r.take(std::min<std::size_t>(le16(data + 1), FLT_BLOCK_SIZE));
    block.resize(FLT_BLOCK_SIZE, 0xFF);
    const std::vector<std::uint8_t> boot_code = r.take(r.left());

    std::vector<std::uint32_t> reads;
    const layout::TableReader reader = [&](std::uint32_t offset, std::span<std::uint8_t> into) {
        reads.push_back(offset);
        require(into.size() == FLT_BLOCK_SIZE);
        if (read_fails) return false;
        std::copy(block.begin(), block.end(), into.begin());
        return true;
    };
    const layout::TableAllocator allocate = no_memory ? +[](std::size_t) -> void* { return nullptr; } : nullptr;
    const layout::Parsed p = layout::parse_flash_layout(family, boot_code, reader, allocate);

    require(one_of(p.status, {0, ERROR_FLT_BOOTCODE_INVALID, ERROR_INVALID_FLTDS, ERROR_FLASH_LAYOUT_READ_FAIL,
                              ERROR_INVALID_FLT}));
    require((p.table != nullptr) == (p.status == 0));

    // The chain's end as the walker gives it, and the locator's offset there.
    const std::uint8_t* end = GetBootCodeEnd(boot_code.data(), static_cast<std::uint32_t>(boot_code.size()));
    require((end == nullptr) == (p.status == ERROR_FLT_BOOTCODE_INVALID));
    const bool read_expected =
        p.status == 0 || p.status == ERROR_INVALID_FLT || (p.status == ERROR_FLASH_LAYOUT_READ_FAIL && !no_memory);
    require(reads.size() == (read_expected ? 1u : 0u));
    if (no_memory)
        require(one_of(p.status, {ERROR_FLT_BOOTCODE_INVALID, ERROR_INVALID_FLTDS, ERROR_FLASH_LAYOUT_READ_FAIL}));
    if (read_fails) require(p.status != 0 && p.status != ERROR_INVALID_FLT);
    if (end == nullptr) return 0;

    const std::size_t end_at = static_cast<std::size_t>(end - boot_code.data());
    require(end_at <= boot_code.size());
    const std::size_t left = boot_code.size() - end_at;
    const bool locator_passes = ValidateFLTLocator(end, static_cast<std::uint32_t>(left)) != 0;
    if (!locator_passes) {
        require(p.status == ERROR_INVALID_FLTDS);
        return 0;
    }
    const std::uint32_t offset = HLPR_GetDoubleWord(le16(end + 4), le16(end + 6));
    if (family == layout::Family::k4x && offset == kK4XRefusedOffset) {
        require(p.status == ERROR_INVALID_FLTDS);
        return 0;
    }
    require(p.status != ERROR_INVALID_FLTDS);
    if (!reads.empty()) require(reads.front() == offset);
    if (p.status == 0) {
        require(ValidateFlashLayout(p.table.get(), FLT_BLOCK_SIZE) != 0);
        require(std::memcmp(p.table.get(), block.data(), FLT_BLOCK_SIZE) == 0);
    }
    if (p.status == ERROR_INVALID_FLT)
        require(ValidateFlashLayout(reinterpret_cast<const bk_flt_header*>(block.data()), FLT_BLOCK_SIZE) == 0);
    return 0;
}
