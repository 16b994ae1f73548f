// What the converged layout builders do with the boot code once it is read:
// find the end of its expansion-ROM chain, check the locator there with the
// family's check, read the table block at the offset the locator gives and
// check the table. The boot code and the table block come from flash and are
// not trusted: nothing is read outside the buffers handed over. The builders,
// the tests and the fuzz target all come here.
#pragma once

#include "morix/cnalayout.h"
#include "flt_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>

namespace morix::flash::layout {

enum class Family {
    first_converged,  // chip type 15
    k4x,              // chip type 17
};

// The builder's name in the log lines.
const char* builder_name(Family family);

// Reads FLT_BLOCK_SIZE bytes of the adapter's flash at `offset` into `block`
// (exactly that long); false when the read fails.
using TableReader = std::function<bool(std::uint32_t offset, std::span<std::uint8_t> block)>;

// Hands out a table buffer of `size` bytes that std::free releases, or null
// when there is no memory.
using TableAllocator = void* (*)(std::size_t size);

struct FreeTable {
    void operator()(bk_flt_header* table) const noexcept { std::free(table); }
};
using OwnedTable = std::unique_ptr<bk_flt_header, FreeTable>;

struct Parsed {
    std::uint8_t status = 0;  // 0 or one of the builders' ERROR_* statuses
    OwnedTable table;         // FLT_BLOCK_SIZE bytes; set only with status 0
};

// Everything after the boot-code read. `boot_code` is the buffer the boot
// code was read into; `read_table` is asked only once the chain end and the
// locator passed; `allocate` null means std::malloc. Statuses:
// ERROR_FLT_BOOTCODE_INVALID (no complete chain within `boot_code`),
// ERROR_INVALID_FLTDS (the family's locator check fails at the chain's end,
// fewer than 16 bytes left included), ERROR_FLASH_LAYOUT_READ_FAIL (no
// memory for the table, or the read failed), ERROR_INVALID_FLT.
Parsed parse_flash_layout(Family family, std::span<const std::uint8_t> boot_code, const TableReader& read_table,
                          TableAllocator allocate = nullptr);

}  // namespace morix::flash::layout
