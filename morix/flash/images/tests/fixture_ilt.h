// Builders of image layout tables and of multi-boot images that carry one:
// every field settable, counts and lengths overridable to describe broken
// tables, the table checksum right or wrong on request. Plain functions
// returning bytes, no test framework inside, so that fuzz seeds and later
// flash tests can use them.
#ifndef MORIX_FIXTURE_ILT_H
#define MORIX_FIXTURE_ILT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace iltfix {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

inline std::uint16_t get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

struct Region {
    std::uint16_t code = 0;
    std::uint8_t version_length = 3;
    std::array<std::uint8_t, 3> version{1, 2, 3};
    std::uint32_t offset = 0;  // stored as low half, high half
    std::uint32_t length = 0;
    std::uint16_t card_type = 0;  // swapModeCardType, bit 15 included
    std::uint16_t chip_revision = 0;
};

struct Timestamp {
    std::uint16_t year = 2026;
    std::uint8_t month = 12;
    std::uint8_t day = 15;
    std::uint8_t hour = 8;
    std::uint8_t minute = 30;
};

struct CardEntry {
    std::uint16_t vendor = 0x1E6B;
    std::uint16_t device = 0;
    std::uint16_t subsystem_vendor = 0;
    std::uint16_t subsystem_device = 0;
};

struct CardList {
    std::uint16_t card_type = 0;  // 0: default list
    std::vector<CardEntry> entries;
    std::optional<std::uint16_t> stored_count;  // noEntriesInList when not entries.size()
};

enum class Sum { right, wrong };

struct Table {
    std::array<char, 4> signature{'Z', 'I', 'L', 'T'};
    std::uint16_t version = 5;
    std::optional<std::uint16_t> stored_length;  // table length when not the built size
    std::optional<std::uint16_t> stored_entries;  // N when not regions + 1
    std::array<std::uint8_t, 3> image_version{3, 1, 9};
    std::uint8_t build_month = 11;
    std::uint8_t build_day = 4;
    std::uint16_t build_year = 2026;
    std::array<std::uint8_t, 4> ffv{1, 2, 3, 4};
    std::uint8_t act_comp_level = 2;
    std::vector<Region> regions;
    Timestamp timestamp;
    std::vector<CardList> lists;
    std::optional<std::uint16_t> stored_list_count;  // when not lists.size()
    Sum sum = Sum::right;
};

// Offsets in a table of `regions` region entries.
inline std::size_t timestamp_at(std::size_t regions) { return (regions + 1) * 32; }
inline std::size_t card_header_at(std::size_t regions) { return (regions + 2) * 32; }
inline std::size_t first_list_at(std::size_t regions) { return card_header_at(regions) + 8; }

// The 16-bit little-endian word sum over the first `length` bytes.
inline std::uint16_t word_sum(const Bytes& b, std::size_t length) {
    std::uint16_t sum = 0;
    for (std::size_t at = 0; at + 1 < length && at + 1 < b.size(); at += 2)
        sum = static_cast<std::uint16_t>(sum + get16(b, at));
    return sum;
}

inline Bytes region_record(const Region& r) {
    Bytes b(32, 0);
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

inline Bytes timestamp_record(const Timestamp& t) {
    Bytes b(32, 0);
    put16(b, 6, t.year);
    b[8] = t.month;
    b[9] = t.day;
    b[10] = t.hour;
    b[11] = t.minute;
    b[12] = 0;
    b[13] = 20;
    return b;
}

inline Bytes card_list_records(const CardList& list) {
    Bytes b(8, 0);
    put16(b, 0, list.card_type);
    put16(b, 2, list.stored_count.value_or(static_cast<std::uint16_t>(list.entries.size())));
    for (const CardEntry& e : list.entries) {
        Bytes entry(8, 0);
        put16(entry, 0, e.vendor);
        put16(entry, 2, e.device);
        put16(entry, 4, e.subsystem_vendor);
        put16(entry, 6, e.subsystem_device);
        b.insert(b.end(), entry.begin(), entry.end());
    }
    return b;
}

// The whole table; its checksum covers the stored length (the built size
// unless overridden) and is right or wrong as asked.
inline Bytes ilt_table(const Table& t) {
    Bytes b(32, 0);
    for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(t.signature[i]);
    put16(b, 4, t.version);
    put16(b, 10, t.stored_entries.value_or(static_cast<std::uint16_t>(t.regions.size() + 1)));
    b[13] = t.image_version[0];
    b[14] = t.image_version[1];
    b[15] = t.image_version[2];
    b[16] = t.build_month;
    b[17] = t.build_day;
    put16(b, 18, t.build_year);
    for (std::size_t i = 0; i < 4; ++i) b[21 + i] = t.ffv[i];
    b[25] = t.act_comp_level;
    for (const Region& r : t.regions) {
        const Bytes rec = region_record(r);
        b.insert(b.end(), rec.begin(), rec.end());
    }
    const Bytes ts = timestamp_record(t.timestamp);
    b.insert(b.end(), ts.begin(), ts.end());
    Bytes card_header(8, 0);
    put16(card_header, 0, t.stored_list_count.value_or(static_cast<std::uint16_t>(t.lists.size())));
    b.insert(b.end(), card_header.begin(), card_header.end());
    for (const CardList& list : t.lists) {
        const Bytes rec = card_list_records(list);
        b.insert(b.end(), rec.begin(), rec.end());
    }
    const std::uint16_t length = t.stored_length.value_or(static_cast<std::uint16_t>(b.size()));
    put16(b, 6, length);
    put16(b, 8, 0);
    std::uint16_t checksum = static_cast<std::uint16_t>(0 - word_sum(b, length));
    if (t.sum == Sum::wrong) checksum = static_cast<std::uint16_t>(checksum + 1);
    put16(b, 8, checksum);
    return b;
}

// A multi-boot image: the table, then the components one after the other;
// region i (when the table has it) is pointed at component i.
inline Bytes ilt_image(Table t, const std::vector<Bytes>& components) {
    std::size_t at = ilt_table(t).size();
    for (std::size_t i = 0; i < components.size() && i < t.regions.size(); ++i) {
        t.regions[i].offset = static_cast<std::uint32_t>(at);
        t.regions[i].length = static_cast<std::uint32_t>(components[i].size());
        at += components[i].size();
    }
    Bytes b = ilt_table(t);
    for (const Bytes& c : components) b.insert(b.end(), c.begin(), c.end());
    return b;
}

// `length` bytes counting up from `first`, so a misplaced copy shows.
inline Bytes component(std::size_t length, std::uint8_t first = 1) {
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

}  // namespace iltfix

#endif
