/*
 * Turns named record fields into bytes at explicit offsets and back. A RecordRef joins a byte
 * span, a layout and a base offset; its constructor checks that the whole layout fits, and its
 * accessors then resolve a field name through find_field and move the bytes with put_le, get_le or
 * a plain copy. Integers are built by shifts, so the byte order does not depend on the machine.
 * The entry layouts are constants, and the state shared between threads is the lookup cache inside
 * find_field.
 */
#include "records.h"

#include "record_fields.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace bksim::records {
namespace {

using namespace fields;

// The callbacks' own records are described by their rows in
// callback_table.cpp; these are the entries inside them.
static_assert(tiles(kDeviceDataEntry, 164));
// A gap, an overlap, a zero-sized field or a wrong total in a table stops the build here, before a
// handler can write at a shifted offset.
static_assert(tiles(kAsyncEvent, 16));
static_assert(tiles(kTgtLunDataEntry, 4128));
static_assert(tiles(kAppPinfo, 47));
static_assert(tiles(kQosEntry, 32));
static_assert(tiles(kVportEntry, 32));

// RecordRef's constructor checks the size given here against the buffer, so it has to stay equal
// to the number asserted above for the same table.
const Layout kDeviceDataEntryLayout{"EXT_DEVICEDATAENTRY", 164, kDeviceDataEntry};
const Layout kAsyncEventLayout{"EXT_ASYNC_EVENT", 16, kAsyncEvent};
const Layout kTgtLunDataEntryLayout{"TGT_LUN_DATA_ENTRY", 4128, kTgtLunDataEntry};
const Layout kAppPinfoLayout{"bk_app_pinfo", 47, kAppPinfo};
const Layout kQosEntryLayout{"bk_qos_entry", 32, kQosEntry};
const Layout kVportEntryLayout{"EXT_VPORT_ENTRY", 32, kVportEntry};

}  // namespace

const Layout& device_data_entry_layout() { return kDeviceDataEntryLayout; }
const Layout& async_event_layout() { return kAsyncEventLayout; }
const Layout& tgt_lun_data_entry_layout() { return kTgtLunDataEntryLayout; }
const Layout& app_pinfo_layout() { return kAppPinfoLayout; }
const Layout& qos_entry_layout() { return kQosEntryLayout; }
const Layout& vport_entry_layout() { return kVportEntryLayout; }

// Returns a pointer into the layout's own table, or null when no field has the name.
const Field* find_field(const Layout& layout, std::string_view name) {
    // The fields found last, by field table and the caller's name text (a
    // literal at most places of use): a hit is checked against the table's
    // extent and the name, so that it is always the walk's own answer, the
    // first field of that name. Every field a record's handler writes is
    // looked up at every call. Any thread may fill a slot: each holds a field
    // of some table, and the check decides.
    static constexpr std::size_t kSlots = 1024;
    static std::array<std::atomic<const Field*>, kSlots> found{};
    const Field* const table = layout.fields.data();
    // Equal names at different addresses may land in different slots, and unrelated ones may share
    // a slot. Either costs no more than another walk of the table.
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(table) ^
                               (reinterpret_cast<std::uintptr_t>(name.data()) >> 3) ^ (name.size() * 0x9E37u);
    std::atomic<const Field*>& slot = found[key % kSlots];
    const Field* const seen = slot.load(std::memory_order_relaxed);
    // The extent test comes before the name is read, so a pointer left by a lookup in another
    // table is not dereferenced.
    if (seen != nullptr && seen >= table && seen < table + layout.fields.size() && seen->name == name) return seen;
    for (const Field& f : layout.fields) {
        if (f.name == name) {
            slot.store(&f, std::memory_order_relaxed);
            return &f;
        }
    }
    return nullptr;
}

void put_le(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width, std::uint64_t value) {
    // Comparing the width with what remains after the offset avoids a sum that could wrap: 16
    // bytes, offset 12 and width 8 fail because 8 exceeds 4.
    if (offset > bytes.size() || width > bytes.size() - offset) throw std::out_of_range("record write past its end");
    for (std::size_t i = 0; i < width; ++i) {
        // Shifting a 64-bit value by 64 or more is undefined, so bytes from the ninth on are set
        // to zero directly.
        bytes[offset + i] = i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0;
    }
}

std::uint64_t get_le(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    if (width > 8 || offset > bytes.size() || width > bytes.size() - offset)
        throw std::out_of_range("record read past its end");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
    return value;
}

RecordRef::RecordRef(std::span<std::uint8_t> bytes, const Layout& layout, std::size_t base)
    : bytes_(bytes), layout_(&layout), base_(base) {
    if (base > bytes.size() || layout.size > bytes.size() - base)
        throw std::out_of_range(std::string(layout.name) + " does not fit its buffer");
}

std::span<std::uint8_t> RecordRef::field_bytes(std::string_view field) const {
    const Field* f = find_field(*layout_, field);
    if (f == nullptr) throw std::logic_error(std::string(layout_->name) + " has no field " + std::string(field));
    // The constructor has checked base plus layout size, so the subspan stays inside the buffer as
    // long as the table keeps its fields within that size.
    return bytes_.subspan(base_ + f->offset, f->size);
}

void RecordRef::put(std::string_view field, std::uint64_t value) {
    const auto bytes = field_bytes(field);
    put_le(bytes, 0, bytes.size(), value);
}

void RecordRef::put_bytes(std::string_view field, std::span<const std::uint8_t> data) {
    const auto bytes = field_bytes(field);
    if (data.size() > bytes.size())
        throw std::length_error(std::string(field) + " holds " + std::to_string(bytes.size()) + " bytes");
    std::copy(data.begin(), data.end(), bytes.begin());
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(data.size()), bytes.end(), std::uint8_t{0});
}

void RecordRef::put_text(std::string_view field, std::string_view text) {
    const auto bytes = field_bytes(field);
    // A text as long as the field is refused too, because put_bytes supplies the terminator by
    // zeroing what follows the text. A 16-byte field takes 15 characters.
    if (text.size() >= bytes.size())
        throw std::length_error(std::string(field) + " holds texts of at most " + std::to_string(bytes.size() - 1) +
                                " bytes");
    put_bytes(field, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::uint64_t RecordRef::get(std::string_view field) const {
    const auto bytes = field_bytes(field);
    return get_le(bytes, 0, bytes.size());
}

// The offset counts from this record's base, but the new view is checked against the end of the
// whole buffer, not the end of this record.
RecordRef RecordRef::entry(const Layout& layout, std::size_t offset) const {
    return RecordRef(bytes_, layout, base_ + offset);
}

}  // namespace bksim::records
