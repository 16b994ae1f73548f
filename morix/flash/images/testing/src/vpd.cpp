/*
 * Builds a VPD block: an id string, a resource of keyword fields and an end tag.
 */
#include "flashfix/vpd.h"

namespace flashfix {

std::vector<VpdField> text_fields(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::vector<VpdField> out;
    out.reserve(fields.size());
    for (const auto& field : fields) out.push_back({field.first, Bytes(field.second.begin(), field.second.end())});
    return out;
}

Bytes vpd(std::string_view id, const std::vector<VpdField>& fields, VpdRv rv, std::size_t size) {
    Bytes b{0x82, 0, 0};
    put16(b, 1, static_cast<std::uint16_t>(id.size()));
    b.insert(b.end(), id.begin(), id.end());
    // Remembered because the resource's length is known only once the fields are in; it leaves out
    // the three-byte tag head.
    const std::size_t resource = b.size();
    b.insert(b.end(), {0x90, 0, 0});
    for (const VpdField& f : fields) {
        b.insert(b.end(), f.keyword.begin(), f.keyword.end());
        // One length byte, so a field can describe at most 255 bytes of data.
        b.push_back(static_cast<std::uint8_t>(f.data.size()));
        b.insert(b.end(), f.data.begin(), f.data.end());
    }
    if (rv != VpdRv::None) {
        b.insert(b.end(), {'R', 'V', 1});
        std::uint8_t sum = 0;
        if (rv == VpdRv::Sum)
            for (const std::uint8_t x : b) sum = static_cast<std::uint8_t>(sum + x);
        b.push_back(static_cast<std::uint8_t>(0x100 - sum));
    }
    put16(b, resource + 1, static_cast<std::uint16_t>(b.size() - resource - 3));
    b.push_back(0x78);
    // Only pads: a block already longer than the size isn't cut.
    if (b.size() < size) b.resize(size, 0);
    return b;
}

}  // namespace flashfix
