// The flash layout table and its locator as the engine reads them. The table
// arrives as the block read from flash (or an image file) and the locator as
// the bytes after a boot-code chain; neither is trusted, so every read is
// bounded by the buffer the caller hands over.
#include "flt_internal.h"

#include "biosutils_internal.h"
#include "morix/logmessage.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

namespace {

constexpr std::array<char, 4> kLocatorSignature{'Z', 'F', 'L', 'T'};

// Header fields and the number of 16-bit words its checksum covers.
struct TableHeader {
    uint16_t version;
    uint16_t length;
    uint16_t checksum;
    uint32_t words;  // (length + 8) / 2
};

TableHeader read_header(const bk_flt_header& table) {
    const uint16_t length = brenik::le::load16(table.length);
    return {brenik::le::load16(table.version), length, brenik::le::load16(table.checksum),
            (static_cast<uint32_t>(length) + FLT_HEADER_SIZE) / 2u};
}

// The table's bytes when the header and all its entries lie in the buffer.
std::optional<std::span<const uint8_t>> table_bytes(const bk_flt_header* table, uint32_t size) {
    if (table == nullptr || size < FLT_HEADER_SIZE) return std::nullopt;
    const uint32_t covered = static_cast<uint32_t>(brenik::le::load16(table->length)) + FLT_HEADER_SIZE;
    if (covered > size) return std::nullopt;
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(table), covered);
}

// The plain 16-bit sum of the header and entries; none when they leave the buffer.
std::optional<uint16_t> table_sum(const bk_flt_header* table, uint32_t size) {
    const auto bytes = table_bytes(table, size);
    if (!bytes) return std::nullopt;
    return CalculateChksum(bytes->data(), read_header(*table).words);
}

bool is_signature_letter(uint8_t byte, char letter) {
    const char lower = static_cast<char>(letter - 'A' + 'a');
    return byte == static_cast<uint8_t>(letter) || byte == static_cast<uint8_t>(lower);
}

// "ZFLT" in any case, then the terminating zero: bytes 0-4 only.
bool locator_text_matches(const uint8_t* locator) {
    for (std::size_t i = 0; i < kLocatorSignature.size(); ++i) {
        if (!is_signature_letter(locator[i], kLocatorSignature[i])) return false;
    }
    return locator[kLocatorSignature.size()] == 0;
}

}  // namespace

extern "C" {

uint32_t ValidateFlashLayout(const bk_flt_header* table, uint32_t size) {
    if (table == nullptr) return 0;
    if (size < FLT_HEADER_SIZE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateFlashLayout: header cut short (%u bytes)", size);
        return 0;
    }
    const TableHeader header = read_header(*table);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateFlashLayout: version 0x%04x length %u checksum 0x%04x words %u",
                   static_cast<unsigned>(header.version), static_cast<unsigned>(header.length),
                   static_cast<unsigned>(header.checksum), header.words);
    const auto sum = table_sum(table, size);
    if (!sum) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateFlashLayout: entries end past the %u bytes read", size);
        return 0;
    }
    if (*sum != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateFlashLayout: checksum failed (sum 0x%04x)",
                       static_cast<unsigned>(*sum));
        return 0;
    }
    return 1;
}

uint16_t GetFlashLayoutVersion(const bk_flt_header* table, uint32_t size) {
    if (table == nullptr || size < sizeof(table->version)) return 0;
    const uint16_t version = brenik::le::load16(table->version);
    const auto sum = table_sum(table, size);
    if (!sum || *sum != 0) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FLT Checksum Failed!");
    return version;
}

const bk_flash_region* GetFlashLayoutEntryByRegionCode(const bk_flt_header* table, uint32_t size,
                                                       uint32_t region_code) {
    if (ValidateFlashLayout(table, size) == 0) return nullptr;
    const uint8_t wanted = HLPR_GetByte0(region_code);
    // The entry count is kept to 8 bits, as the adapters' tables define it.
    const uint8_t count = static_cast<uint8_t>(brenik::le::load16(table->length) / FLT_ENTRY_SIZE);
    const auto* entries =
        reinterpret_cast<const bk_flash_region*>(reinterpret_cast<const uint8_t*>(table) + FLT_HEADER_SIZE);
    for (uint32_t i = 0; i < count; ++i) {
        const bk_flash_region& entry = entries[i];
        if (entry.code[0] != wanted) continue;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "GetFlashLayoutEntryByRegionCode: region 0x%02x attributes 0x%02x size 0x%08x start 0x%08x",
                       static_cast<unsigned>(wanted), static_cast<unsigned>(entry.code[2]),
                       brenik::le::load32(entry.size), brenik::le::load32(entry.start));
        return &entry;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFlashLayoutEntryByRegionCode: region 0x%02x not listed",
                   static_cast<unsigned>(wanted));
    return nullptr;
}

void DestroyFlashLayout(bk_flt_header** table) {
    if (table == nullptr || *table == nullptr) return;
    std::free(*table);
    *table = nullptr;
}

uint32_t ValidateFLTLocator(const uint8_t* locator, uint32_t size) {
    if (locator == nullptr || size < FLT_LOCATOR_SIZE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateFLTLocator: locator cut short (%u bytes)",
                       locator == nullptr ? 0u : size);
        return 0;
    }
    if (!locator_text_matches(locator)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateFLTLocator: Signature Match Failed!");
        return 0;
    }
    if (CalculateChksum(locator, FLT_LOCATOR_SIZE / 2) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateFLTLocator: Checksum Failed!");
        return 0;
    }
    return 1;
}

}  // extern "C"

namespace morix {

std::uint32_t locator_after_boot_code(std::span<const std::uint8_t> boot_code, std::uint64_t end) {
    if (end > boot_code.size() || boot_code.size() - end < FLT_LOCATOR_SIZE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateFLTLocator: no locator after the boot code (end 0x%llx of %zu)",
                       static_cast<unsigned long long>(end), boot_code.size());
        return 0;
    }
    const auto rest = boot_code.subspan(static_cast<std::size_t>(end));
    return ValidateFLTLocator(rest.data(), static_cast<uint32_t>(std::min<std::size_t>(rest.size(), UINT32_MAX)));
}

}  // namespace morix
