// VPD images: the identifier string resource, one read-only resource of
// keyword fields, the end tag.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flashfix/bytes.h"

namespace flashfix {

struct VpdField {
    std::string keyword;  // two characters
    Bytes data;
};

// Fields whose data is text.
std::vector<VpdField> text_fields(const std::vector<std::pair<std::string, std::string>>& fields);

// The "RV" field after the others: none; one data byte 0; or one data byte
// making the byte sum through it 0 as the image stands before the resource
// length is stored (so the two length bytes are left out of the sum).
enum class VpdRv { None, Zero, Sum };

// Identifier `id`, the read-only resource of `fields` and the "RV" field as
// asked, the end tag, then zero bytes up to `size` (none when the image is
// that long already).
Bytes vpd(std::string_view id, const std::vector<VpdField>& fields, VpdRv rv, std::size_t size = 0);

}  // namespace flashfix
