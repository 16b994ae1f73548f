// The converged adapters' flash layout table read from their own flash. The
// boot code and the table both come from flash, so after the boot-code read
// every step stays within the buffers read (parse_flash_layout); the
// builders only own the reads and hand the table over.
#include "morix/cnalayout.h"

#include "cnalayout_parse.h"
#include "morix_boundary.h"

#include "biosutils_internal.h"
#include "familyvalidation_internal.h"
#include "flt_internal.h"
#include "iltentry_internal.h"
#include "morix/logmessage.h"
#include "pciheader_internal.h"

#include "bksdm/sd_api.h"
#include "brenik/byteorder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace morix::flash::layout {

namespace {

// The port the offset reads name: the whole flash is the adapter's, port 0
// reaches it.
constexpr std::uint16_t kFlashPort = 0;

// Where the table block's buffer starts out: the first family's zeroed, the
// K4X family's erased. A complete read overwrites either.
constexpr std::uint8_t table_fill(Family family) { return family == Family::k4x ? 0xFF : 0x00; }

// The family's locator check at `end_at`, the chain's end within `boot_code`
// (never past it: the chain walk gives no end beyond its buffer).
bool locator_valid(Family family, std::span<const std::uint8_t> boot_code, std::size_t end_at) {
    if (family == Family::first_converged) return morix::locator_after_boot_code(boot_code, end_at) != 0;
    const auto rest = boot_code.subspan(end_at);
    return ValidateK4XFLTLocator(rest.data(), morix::length32(rest.size())) != 0;
}

// The table's flash offset: words 2 and 3 of the locator, low word first.
std::uint32_t table_offset(const std::uint8_t* locator) {
    return HLPR_GetDoubleWord(brenik::le::load16(locator + 4), brenik::le::load16(locator + 6));
}

bool read_flash(int handle, std::span<std::uint8_t> into, std::uint32_t offset, Family family, const char* what) {
    const SDStatusCode status =
        SDGetOptionRomOffset(handle, kFlashPort, into.data(), morix::length32(into.size()), offset);
    if (status == SD_ERR_NONE) return true;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s at 0x%x (0x%x bytes) not read: 0x%x (%s)", builder_name(family), what,
                   offset, morix::length32(into.size()), status, SDGetErrorString(status));
    return false;
}

std::uint8_t build(Family family, int handle, bk_flt_header** table) {
    const char* who = builder_name(family);
    if (table == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: ERROR_FLASH_LAYOUT_READ_FAIL (nowhere to hand the table)", who);
        return ERROR_FLASH_LAYOUT_READ_FAIL;
    }
    *table = nullptr;

    std::vector<std::uint8_t> boot_code;
    try {
        boot_code.assign(FLT_BOOTCODE_BUFFER_SIZE, 0xFF);
    } catch (const std::bad_alloc&) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: ERROR_FLT_BOOTCODE_BUFFER_FAILED", who);
        return ERROR_FLT_BOOTCODE_BUFFER_FAILED;
    }
    const bool k4x = family == Family::k4x;
    const std::uint32_t offset = k4x ? FLT_K4X_BOOTCODE_OFFSET : FLT_CNA_BOOTCODE_OFFSET;
    const std::uint32_t length = k4x ? FLT_K4X_BOOTCODE_LENGTH : FLT_CNA_BOOTCODE_LENGTH;
    if (!read_flash(handle, std::span(boot_code).first(length), offset, family, "boot code")) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: ERROR_FLT_BOOTCODE_READ_FAIL", who);
        return ERROR_FLT_BOOTCODE_READ_FAIL;
    }

    Parsed parsed = parse_flash_layout(family, boot_code, [&](std::uint32_t at, std::span<std::uint8_t> block) {
        return read_flash(handle, block, at, family, "flash layout table");
    });
    if (parsed.status == 0) *table = parsed.table.release();
    return parsed.status;
}

}  // namespace

const char* builder_name(Family family) { return family == Family::k4x ? "CreateK4XFlashLayout" : "CreateFlashLayout"; }

Parsed parse_flash_layout(Family family, std::span<const std::uint8_t> boot_code, const TableReader& read_table,
                          TableAllocator allocate) {
    const char* who = builder_name(family);
    Parsed out;
    const std::uint8_t* end = GetBootCodeEnd(boot_code.data(), morix::length32(boot_code.size()));
    if (end == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: ERROR_FLT_BOOTCODE_INVALID", who);
        out.status = ERROR_FLT_BOOTCODE_INVALID;
        return out;
    }
    const auto end_at = static_cast<std::size_t>(end - boot_code.data());
    if (!locator_valid(family, boot_code, end_at)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: ERROR_INVALID_FLTDS (boot code ends at 0x%zx)", who, end_at);
        out.status = ERROR_INVALID_FLTDS;
        return out;
    }
    const std::uint32_t offset = table_offset(end);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: boot code ends at 0x%zx, flash layout table at 0x%x", who, end_at, offset);

    OwnedTable table(
        static_cast<bk_flt_header*>(allocate != nullptr ? allocate(FLT_BLOCK_SIZE) : std::malloc(FLT_BLOCK_SIZE)));
    if (!table) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: ERROR_FLASH_LAYOUT_READ_FAIL (no memory for the table)", who);
        out.status = ERROR_FLASH_LAYOUT_READ_FAIL;
        return out;
    }
    const std::span<std::uint8_t> block(reinterpret_cast<std::uint8_t*>(table.get()), FLT_BLOCK_SIZE);
    std::memset(block.data(), table_fill(family), block.size());
    if (!read_table || !read_table(offset, block)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: ERROR_FLASH_LAYOUT_READ_FAIL", who);
        out.status = ERROR_FLASH_LAYOUT_READ_FAIL;
        return out;
    }
    if (ValidateFlashLayout(table.get(), FLT_BLOCK_SIZE) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: ERROR_INVALID_FLT", who);
        out.status = ERROR_INVALID_FLT;
        return out;
    }
    out.table = std::move(table);
    return out;
}

}  // namespace morix::flash::layout

extern "C" {

uint8_t CreateFlashLayout(int handle, uint16_t /*unused*/, bk_flt_header** table) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint8_t, ERROR_FLASH_LAYOUT_READ_FAIL>>([&]() -> uint8_t {
        return morix::flash::layout::build(morix::flash::layout::Family::first_converged, handle, table);
    });
}

uint8_t CreateK4XFlashLayout(int handle, uint16_t /*unused*/, bk_flt_header** table) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint8_t, ERROR_FLASH_LAYOUT_READ_FAIL>>(
        [&]() -> uint8_t { return morix::flash::layout::build(morix::flash::layout::Family::k4x, handle, table); });
}

}  // extern "C"
