// The callback records of the simulated FC driver, described field by field
// (name, byte offset, size) so that every record is encoded by explicit
// offset and never through a C struct shared with the library.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace bksim::records {

struct Field {
    std::string_view name;
    std::uint32_t offset;
    std::uint32_t size;
};

struct Layout {
    std::string_view name;
    std::uint32_t size;
    std::span<const Field> fields;
};

// Entries of the port summary's response buffer and of the event buffer.
const Layout& device_data_entry_layout();
const Layout& async_event_layout();
// Entries of the target/LUN data list (callback 46) and of the secure port
// reply (callback 78).
const Layout& tgt_lun_data_entry_layout();
const Layout& app_pinfo_layout();
// Entries of the QoS configuration (callback 56) and of the virtual-port
// list (callback 50).
const Layout& qos_entry_layout();
const Layout& vport_entry_layout();

const Field* find_field(const Layout& layout, std::string_view name);

// Every table covers its record exactly: fields in order, without gaps or
// overlaps, ending at the record size.
constexpr bool tiles(std::span<const Field> fields, std::uint32_t size) {
    std::uint32_t at = 0;
    for (const Field& f : fields) {
        if (f.offset != at || f.size == 0) return false;
        at += f.size;
    }
    return at == size;
}
constexpr bool tiles(const Layout& layout) { return tiles(layout.fields, layout.size); }

// Offsets inside records that the driver reads or sizes it must respect.
inline constexpr std::size_t kPortSummaryBufferOffset = 20;
inline constexpr std::size_t kPortSummaryBufferSize = 262144;
inline constexpr std::size_t kDeviceDataEntrySize = 164;
inline constexpr std::size_t kPortSummaryMaxEntries = 1598;
inline constexpr std::size_t kAsyncEventSize = 16;
inline constexpr std::size_t kEventFetchMaxBytes = 1024;
inline constexpr std::size_t kTgtLunListHeaderSize = 32;
inline constexpr std::size_t kTgtLunDataEntrySize = 4128;
// The list answers at most this many bytes (the header and 256 targets).
inline constexpr std::size_t kTgtLunListMaxBytes = 1056800;
inline constexpr std::size_t kAppPinfoSize = 47;
inline constexpr std::size_t kQosEntriesOffset = 20;
inline constexpr std::size_t kQosEntrySize = 32;
inline constexpr std::size_t kQosMaxEntries = 8192;
inline constexpr std::size_t kVportListOffset = 16;
inline constexpr std::size_t kVportEntrySize = 32;
inline constexpr std::size_t kVportMaxEntries = 256;

// A view of one record (or of an entry inside one) through its layout.
// Unknown field names are programming errors and throw std::logic_error.
class RecordRef {
public:
    RecordRef(std::span<std::uint8_t> bytes, const Layout& layout, std::size_t base = 0);

    // Writes `value` little-endian over the field's width (its low bytes when
    // the field is narrower, zero-extended when wider).
    void put(std::string_view field, std::uint64_t value);
    // Copies bytes to the start of the field and zeroes the rest of it;
    // throws std::length_error when they do not fit.
    void put_bytes(std::string_view field, std::span<const std::uint8_t> bytes);
    // A zero-terminated text; throws std::length_error when it leaves no room
    // for the terminator.
    void put_text(std::string_view field, std::string_view text);
    // Reads a field of at most 8 bytes, little-endian.
    std::uint64_t get(std::string_view field) const;

    // The bytes of a field, for the records that carry raw data.
    std::span<std::uint8_t> bytes(std::string_view field) const { return field_bytes(field); }

    RecordRef entry(const Layout& layout, std::size_t offset) const;
    const Layout& layout() const { return *layout_; }

private:
    std::span<std::uint8_t> field_bytes(std::string_view field) const;

    std::span<std::uint8_t> bytes_;
    const Layout* layout_;
    std::size_t base_;
};

// Little-endian access by raw offset (frames shared by every record).
void put_le(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width, std::uint64_t value);
std::uint64_t get_le(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width);

}  // namespace bksim::records
