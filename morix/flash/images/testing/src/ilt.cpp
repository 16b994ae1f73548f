/*
 * Builds the image layout table and the image behind it, and reads entries back. The table is a
 * 32-byte header, one record per region, a timestamp record, then the card lists; the components
 * follow in record order. ilt_image measures the table, fills in offsets and lengths and then
 * builds it for real. Optional spec fields replace stored counts and lengths without changing what
 * is written, which allows tables that contradict themselves.
 */
#include "flashfix/ilt.h"

namespace flashfix {

namespace {

constexpr std::size_t kRecordSize = 32;
constexpr std::size_t kListHeaderSize = 8;
constexpr std::size_t kListEntrySize = 8;

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

// Offset and length keep their defaults until ilt_image sets them.
IltRegion ilt_region(std::uint16_t code, std::uint16_t card_type, std::uint16_t chip_revision) {
    IltRegion r;
    r.code = code;
    r.card_type = card_type;
    r.chip_revision = chip_revision;
    return r;
}

// The extra one is the header, which is as long as a record. With six regions the timestamp is at
// 224, the card header at 256 and the first list at 264.
std::size_t timestamp_at(std::size_t regions) { return (regions + 1) * kRecordSize; }
std::size_t card_header_at(std::size_t regions) { return (regions + 2) * kRecordSize; }
std::size_t first_list_at(std::size_t regions) { return card_header_at(regions) + kListHeaderSize; }

// An odd last byte is left out of the sum.
std::uint16_t ilt_word_sum(const Bytes& b, std::size_t length) { return word_sum16(b, 0, length / 2); }

std::size_t ilt_entry_at(std::size_t index) { return (index + 1) * kRecordSize; }

// The offset is split into two 16-bit halves, low half first, and the length is stored the same
// way four bytes on.
std::uint32_t ilt_entry_offset(const Bytes& image, std::size_t index) {
    const std::size_t at = ilt_entry_at(index);
    return get16(image, at + 6) | (std::uint32_t{get16(image, at + 8)} << 16);
}

std::uint32_t ilt_entry_length(const Bytes& image, std::size_t index) {
    const std::size_t at = ilt_entry_at(index);
    return get16(image, at + 10) | (std::uint32_t{get16(image, at + 12)} << 16);
}

// Leaves the table's sum at byte 8 as it was, so a caller that needs it to match has to set it
// again.
void set_ilt_entry(Bytes& image, std::size_t index, std::uint32_t offset, std::uint32_t length) {
    const std::size_t at = ilt_entry_at(index);
    put16(image, at + 6, static_cast<std::uint16_t>(offset));
    put16(image, at + 8, static_cast<std::uint16_t>(offset >> 16));
    put16(image, at + 10, static_cast<std::uint16_t>(length));
    put16(image, at + 12, static_cast<std::uint16_t>(length >> 16));
}

std::uint16_t ilt_table_length(const Bytes& image) { return get16(image, 6); }

// The place comes from the table in image, but the bytes come from b, which may be another buffer.
Bytes ilt_component(const Bytes& b, const Bytes& image, std::size_t index) {
    return slice(b, ilt_entry_offset(image, index), ilt_entry_length(image, index));
}

Bytes region_record(const IltRegion& r) {
    Bytes b(kRecordSize, 0);
    put16(b, 0, r.code);
    b[2] = r.version_length;
    b[3] = r.version[0];
    b[4] = r.version[1];
    b[5] = r.version[2];
    put16(b, 6, static_cast<std::uint16_t>(r.offset));
    put16(b, 8, static_cast<std::uint16_t>(r.offset >> 16));
    put16(b, 10, static_cast<std::uint16_t>(r.length));
    put16(b, 12, static_cast<std::uint16_t>(r.length >> 16));
    put16(b, 14, r.card_type);
    put16(b, 16, r.chip_revision);
    return b;
}

Bytes timestamp_record(const IltTimestamp& t) {
    Bytes b(kRecordSize, 0);
    put16(b, 6, t.year);
    b[8] = t.month;
    b[9] = t.day;
    b[10] = t.hour;
    b[11] = t.minute;
    b[12] = 0;
    b[13] = 20;
    return b;
}

Bytes card_list_records(const CardList& list) {
    Bytes b(kListHeaderSize, 0);
    put16(b, 0, list.card_type);
    // An override changes only the number; the entries are still all written.
    put16(b, 2, list.stored_count.value_or(static_cast<std::uint16_t>(list.entries.size())));
    for (const CardEntry& e : list.entries) {
        Bytes entry(kListEntrySize, 0);
        put16(entry, 0, e.vendor);
        put16(entry, 2, e.device);
        put16(entry, 4, e.subsystem_vendor);
        put16(entry, 6, e.subsystem_device);
        append(b, entry);
    }
    return b;
}

Bytes ilt_table(const IltSpec& t) {
    Bytes b(kRecordSize, 0);
    for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(t.signature[i]);
    put16(b, 4, t.version);
    // The count includes the timestamp record, hence one more than the regions.
    put16(b, 10, t.stored_entries.value_or(static_cast<std::uint16_t>(t.regions.size() + 1)));
    b[13] = t.image_version[0];
    b[14] = t.image_version[1];
    b[15] = t.image_version[2];
    b[16] = t.build_month;
    b[17] = t.build_day;
    put16(b, 18, t.build_year);
    for (std::size_t i = 0; i < 4; ++i) b[21 + i] = t.ffv[i];
    b[25] = t.act_comp_level;
    for (const IltRegion& r : t.regions) append(b, region_record(r));
    append(b, timestamp_record(t.timestamp));
    Bytes card_header(kListHeaderSize, 0);
    put16(card_header, 0, t.stored_list_count.value_or(static_cast<std::uint16_t>(t.lists.size())));
    append(b, card_header);
    for (const CardList& list : t.lists) append(b, card_list_records(list));
    // Taken once everything is appended. An override also changes how many words the sum covers.
    const std::uint16_t length = t.stored_length.value_or(static_cast<std::uint16_t>(b.size()));
    put16(b, 6, length);
    put16(b, 8, 0);
    set_sum16(b, 0, length / 2, 8, t.sum);
    return b;
}

// The spec is a copy, so the caller's offsets stay untouched. Components beyond the last region
// are still appended, but no record names them.
Bytes ilt_image(IltSpec t, const std::vector<Bytes>& components) {
    // Offsets don't affect the table's size, so it can be measured before they are known.
    // Dervaan's preset with its three lists takes 264 + 56 bytes, so its first component starts at
    // 320.
    std::size_t at = ilt_table(t).size();
    for (std::size_t i = 0; i < components.size() && i < t.regions.size(); ++i) {
        t.regions[i].offset = static_cast<std::uint32_t>(at);
        t.regions[i].length = static_cast<std::uint32_t>(components[i].size());
        at += components[i].size();
    }
    Bytes b = ilt_table(t);
    for (const Bytes& c : components) append(b, c);
    return b;
}

Bytes component(std::size_t length, std::uint8_t first) {
    Bytes b(length);
    // Counts up and wraps after 0xFF, so neighbouring bytes differ.
    for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

}  // namespace flashfix
