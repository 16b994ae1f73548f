/*
 * Builds a layout table and the locator that points to it, each with a 16-bit sum written last.
 */
#include "flashfix/flt.h"

#include <algorithm>

namespace flashfix {

Bytes flt_table(const FltSpec& s) {
    Bytes b(s.block, s.fill);
    // Counts the entries alone, without the header, which is added back for the sum.
    const auto length = s.length.value_or(static_cast<std::uint16_t>(s.entries.size() * kFltEntrySize));
    const auto put16_in = [&b](std::size_t at, std::uint16_t v) {
        if (at + 2 <= b.size()) put16(b, at, v);
    };
    put16_in(0, s.version);
    put16_in(2, length);
    put16_in(4, 0);
    put16_in(6, s.reserved);
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        const std::size_t at = kFltHeaderSize + kFltEntrySize * i;
        // Entries that don't fit are dropped, though the length still counts them.
        if (at + kFltEntrySize > b.size()) break;
        const FltEntrySpec& e = s.entries[i];
        put32(b, at, e.code);
        put32(b, at + 4, e.size);
        put32(b, at + 8, e.start);
        // The end is inclusive: start 0x1000 and size 0x100 give 0x10FF.
        put32(b, at + 12, e.end.value_or(e.start + e.size - 1));
    }
    if (b.size() >= 6) set_sum16(b, 0, (std::size_t{length} + kFltHeaderSize) / 2, 4, s.sum);
    return b;
}

Bytes locator(const LocatorSpec& s) {
    Bytes b(kFltLocatorSize, 0);
    std::copy(s.signature.begin(), s.signature.end(), b.begin());
    // Low half first: 0x00123456 is stored as 0x3456, then 0x0012.
    put16(b, 4, static_cast<std::uint16_t>(s.offset));
    put16(b, 6, static_cast<std::uint16_t>(s.offset >> 16));
    for (std::size_t i = 0; i < s.words.size(); ++i) put16(b, 8 + 2 * i, s.words[i]);
    set_sum16(b, 0, kFltLocatorSize / 2, 14, s.sum);
    return b;
}

}  // namespace flashfix
