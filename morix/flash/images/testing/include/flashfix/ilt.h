// Image layout tables and the multi-boot images that carry one: every field
// settable, counts and lengths overridable to describe broken tables, the
// table checksum right or wrong on request; components that show a
// misplaced copy.
#pragma once

#include "flashfix/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace flashfix {

struct IltRegion {
    std::uint16_t code = 0;
    std::uint8_t version_length = 3;
    std::array<std::uint8_t, 3> version{1, 2, 3};
    std::uint32_t offset = 0;  // stored as low half, high half
    std::uint32_t length = 0;
    std::uint16_t card_type = 0;  // swapModeCardType, bit 15 included
    std::uint16_t chip_revision = 0;
};

// A region entry of `code` for a card type and chip revision, the rest as
// the defaults.
IltRegion ilt_region(std::uint16_t code, std::uint16_t card_type = 0, std::uint16_t chip_revision = 0);

struct IltTimestamp {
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

struct IltSpec {
    std::array<char, 4> signature{'Z', 'I', 'L', 'T'};
    std::uint16_t version = 5;
    std::optional<std::uint16_t> stored_length;   // table length when not the built size
    std::optional<std::uint16_t> stored_entries;  // N when not regions + 1
    std::array<std::uint8_t, 3> image_version{3, 1, 9};
    std::uint8_t build_month = 11;
    std::uint8_t build_day = 4;
    std::uint16_t build_year = 2026;
    std::array<std::uint8_t, 4> ffv{1, 2, 3, 4};
    std::uint8_t act_comp_level = 2;
    std::vector<IltRegion> regions;
    IltTimestamp timestamp;
    std::vector<CardList> lists;
    std::optional<std::uint16_t> stored_list_count;  // when not lists.size()
    Sum sum = Sum::Right;
};

// Offsets in a table of `regions` region entries.
std::size_t timestamp_at(std::size_t regions);
std::size_t card_header_at(std::size_t regions);
std::size_t first_list_at(std::size_t regions);

// The 16-bit little-endian word sum over the first `length` bytes.
std::uint16_t ilt_word_sum(const Bytes& b, std::size_t length);

Bytes region_record(const IltRegion& r);
Bytes timestamp_record(const IltTimestamp& t);
Bytes card_list_records(const CardList& list);

// The whole table; its checksum covers the stored length (the built size
// unless overridden) and is right, wrong or 0 as asked.
Bytes ilt_table(const IltSpec& t);

// A multi-boot image: the table, then the components one after the other;
// region i (when the table has it) is pointed at component i.
Bytes ilt_image(IltSpec t, const std::vector<Bytes>& components);

// The fields of region entry `index` (0: the first after the header) of a
// built image's table, read and rewritten in place; the table's checksum is
// left as it was.
std::size_t ilt_entry_at(std::size_t index);
std::uint32_t ilt_entry_offset(const Bytes& image, std::size_t index);
std::uint32_t ilt_entry_length(const Bytes& image, std::size_t index);
void set_ilt_entry(Bytes& image, std::size_t index, std::uint32_t offset, std::uint32_t length);
// The table length the header stores.
std::uint16_t ilt_table_length(const Bytes& image);

// The bytes of `b` (the image itself, or a buffer laid out as it) where
// `image`'s entry `index` places its component.
Bytes ilt_component(const Bytes& b, const Bytes& image, std::size_t index);

// `length` bytes counting up from `first`, so a misplaced copy shows.
Bytes component(std::size_t length, std::uint8_t first = 1);

}  // namespace flashfix
