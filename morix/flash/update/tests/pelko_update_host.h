// Test support for the Pelko updates over the simulated FG-Q host: a host of
// family-13 adapters, the Pelko image (with an extended MPI firmware and a
// boot code that carries a chip-defaults block) and its file, the regions
// read back by place, image-status records planted and decoded, and the
// flash writes of a call named by the region they start at. The regions
// and the writes take another family's places too.
#pragma once

#include "flash_family_hosts.h"
#include "flash_versions_host.h"

#include "bk_test_host.h"
#include "bksim/control.h"

#include "flashfix/bios.h"
#include "flashfix/bytes.h"
#include "flashfix/chains.h"
#include "flashfix/families.h"
#include "flashfix/ilt.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ios>
#include <optional>
#include <string>
#include <vector>

namespace pelkohost {

using bktest::json;
using famhost::Place;
using flashfix::Bytes;

// Every image of the helpers is for the Pelko device the preset names.
inline constexpr std::uint16_t kDevice = famhost::kFamily13PelkoDevice;
inline constexpr std::uint64_t kCbReadFlash = 21;
inline constexpr std::uint64_t kCbWriteFlash = 22;
// Driver statuses of the flash callbacks.
inline constexpr std::uint32_t kDriverBusy = 2;
inline constexpr std::uint32_t kDriverFailed = 6;
inline constexpr std::uint32_t kDriverLockedDown = 39;

inline constexpr std::uint32_t kRecordSignature = 0xFACEFADE;

// ---- the host ---------------------------------------------------------------------

// One adapter of the family per spec (the Pelko device unless the spec names
// another), one port per host number.
inline json host_of(const std::vector<famhost::Family13Spec>& specs) {
    json adapters = json::array();
    for (famhost::Family13Spec s : specs) {
        if (s.device_id == famhost::kFamily13Device) s.device_id = kDevice;
        adapters.push_back(famhost::family13_adapter(s));
    }
    return bktest::host(adapters);
}

// Where the adapter's flash keeps a region (its first entry).
inline Place place_of(const std::string& serial, std::uint32_t code) {
    const auto p = bksim::flash_region(serial, static_cast<std::uint16_t>(code));
    if (!p) return {code, 0, 0};
    return {code, p->start, p->size};
}

// The place a family's description gives a region, listed or not.
inline Place place_in(const std::vector<Place>& places, std::uint32_t code) {
    for (const Place& p : places)
        if (p.code == code) return p;
    ADD_FAILURE() << "no place for region 0x" << std::hex << code;
    return {code, 0, 0};
}

inline Bytes region_bytes(const std::string& serial, const Place& p) {
    return bksim::flash_read(serial, p.start, p.size);
}
inline Bytes region_bytes(const std::string& serial, std::uint32_t code) {
    return region_bytes(serial, place_of(serial, code));
}

// What the flash holds in each region of `codes`: where the adapter's
// layout puts it or, with `places`, at its place among them.
inline std::vector<Bytes> contents_of(const std::string& serial, const std::vector<std::uint32_t>& codes,
                                      const std::vector<Place>& places = {}) {
    std::vector<Bytes> out;
    for (const std::uint32_t code : codes)
        out.push_back(places.empty() ? region_bytes(serial, code) : region_bytes(serial, place_in(places, code)));
    return out;
}

using flashfix::padded;
using flashfix::slice;

// ---- image-status records ---------------------------------------------------------

// The 16-byte record: mask, generation, two version bytes, component
// bitmap, tool id, checksum (the four words sum to 0), signature.
struct Record {
    std::uint8_t mask = 0;
    std::uint16_t generation = 0;
    std::uint32_t signature = 0;
    bool sum_right = false;
};

inline std::uint32_t word_at(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

inline Record record_of(const Bytes& region) {
    Record r;
    if (region.size() < 16) return r;
    r.mask = region[0];
    r.generation = static_cast<std::uint16_t>(region[1] | (region[2] << 8));
    r.signature = word_at(region, 12);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 16; i += 4) sum += word_at(region, i);
    r.sum_right = sum == 0;
    return r;
}

// A valid record with the version, bitmap and tool bytes given, at the
// start of a region of `size` bytes; `tail` fills the rest, so that a
// whole-region write shows.
inline Bytes record_region(std::uint8_t mask, std::uint16_t generation, std::uint32_t size, std::uint8_t tail = 0x5C) {
    Bytes b(size, tail);
    b[0] = mask;
    b[1] = static_cast<std::uint8_t>(generation);
    b[2] = static_cast<std::uint8_t>(generation >> 8);
    b[3] = 0x07;  // version minor
    b[4] = 0x02;  // version major
    b[5] = 0x00;  // component bitmap
    b[6] = 0x00;
    b[7] = 0x31;  // tool id
    flashfix::put32(b, 8, 0);
    flashfix::put32(b, 12, kRecordSignature);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 16; i += 4) sum += word_at(b, i);
    flashfix::put32(b, 8, 0u - sum);
    return b;
}

// ---- the Pelko image ----------------------------------------------------------------

// The component the preset holds for a region code (its first entry).
inline const Bytes& component_of(const flashfix::FamilyPreset& p, std::uint32_t code) {
    return p.components.at(flashfix::region_index(p, static_cast<std::uint16_t>(code)));
}

// ---- flash writes ---------------------------------------------------------------------

inline std::uint64_t journal_word(const bksim::JournalEntry& e, std::size_t at) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8 && at + i < e.head.size(); ++i) v |= std::uint64_t{e.head[at + i]} << (8 * i);
    return v;
}

// The region codes written by `call`, in order, each named by the first of
// the family's `places` its write starts at (a write that starts at none
// names its address with bit 31 set); with `listed_on`, only a region that
// adapter's layout lists names a write. On a family-13 adapter the four FC
// VPD copies share one flash block, so each of their writes names the
// first (0x14).
inline std::vector<std::uint32_t> written_regions(const std::function<void()>& call,
                                                  const std::vector<Place>& places = famhost::family13_places(),
                                                  const std::string& listed_on = {}) {
    const std::vector<bksim::JournalEntry> calls = bktest::journal_calls(kCbWriteFlash, call);
    std::vector<std::uint32_t> codes;
    for (const bksim::JournalEntry& e : calls) {
        // The record: host number, whole length, start address, chunk offset.
        const std::uint64_t start = journal_word(e, 16);
        const std::uint64_t chunk = journal_word(e, 24);
        if (chunk != 0) continue;  // later chunks of one transfer
        std::uint32_t code = static_cast<std::uint32_t>(0x80000000u | start);
        for (const Place& p : places)
            if (p.start == start &&
                (listed_on.empty() || bksim::flash_region(listed_on, static_cast<std::uint16_t>(p.code)))) {
                code = p.code;
                break;
            }
        codes.push_back(code);
    }
    return codes;
}

}  // namespace pelkohost
