// Any text through the iSCSI target and LUN key parser and the address
// conversions of the iSCSI port settings: nothing is read past the text, a
// key made of the parsed parts parses back to the same parts, and an
// address the conversion takes carries the family word of its kind.
#include "fuzz_input.h"

#include "iscsi_targets.h"

#include "morix/morix_api.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

void check_key(std::string_view text) {
    const provider::iscsi::TargetKey key = provider::iscsi::parse_target_key(text);
    FUZZ_REQUIRE(key.name.size() <= text.size() && key.name.find(';') == std::string::npos);
    FUZZ_REQUIRE(key.usable == (key.name.size() <= 511));
    if (!key.usable || key.index == 0xFFFFFFFFu || key.lun == 0xFFFFFFFFu) return;
    const std::string built = key.name + ";" + std::to_string(key.index) + ";" + std::to_string(key.lun);
    const provider::iscsi::TargetKey again = provider::iscsi::parse_target_key(built);
    FUZZ_REQUIRE(again.name == key.name && again.index == key.index && again.lun == key.lun);
}

void check_address(const std::string& text) {
    for (const std::uint32_t kind : {4u, 6u}) {
        MORIX_ISCSIIPADDR address{};
        address.Type = 7;
        if (MORIX_ConvertIPAddressFromString(text.c_str(), &address, kind) != 0) {
            FUZZ_REQUIRE(address.Type == 7);
            continue;
        }
        FUZZ_REQUIRE(address.Type == (kind == 4 ? 0u : 1u));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_key(text);
    check_address(text);
    return 0;
}
