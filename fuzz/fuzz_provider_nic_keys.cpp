// Any text through the SR-IOV key parsers, the MAC text parser and the
// port test's address parser: nothing is read past the text, a key the
// builders make parses back to the same parts, and six parsed MAC bytes
// written as text parse back to the same bytes.
#include "fuzz_input.h"

#include "iscsi_port.h"
#include "sriov.h"
#include "text_functions.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace provider::sriov;

void check_vf_key(std::string_view text) {
    const auto key = parse_vf_key(text);
    if (!key) return;
    FUZZ_REQUIRE(key->if_name.size() <= kMaxKeyPart && key->if_name.find("##") == std::string::npos);
    // A name short enough for the whole key to fit comes back whole.
    const std::string built = makeVirFuncKeyString(key->if_name, key->index, key->id);
    if (built.size() < provider::pattern::kMaxKeyText) {
        const auto again = parse_vf_key(built);
        FUZZ_REQUIRE(again && again->if_name == key->if_name && again->index == key->index && again->id == key->id);
    }
}

void check_vport_key(std::string_view text) {
    const auto key = parse_vport_key(text);
    if (!key) return;
    const std::string built = makeVportKeyString(key->if_name, key->index, key->id, key->vport_id);
    if (built.size() < provider::pattern::kMaxKeyText) {
        const auto again = parse_vport_key(built);
        FUZZ_REQUIRE(again && again->if_name == key->if_name && again->index == key->index && again->id == key->id &&
                     again->vport_id == key->vport_id);
    }
}

void check_mac(std::string_view text) {
    morix_mac mac{};
    if (!StringToMACAddress(text, mac)) return;
    const std::string written = MACAddressToString2(mac.Addr);
    FUZZ_REQUIRE(written.size() == 17);
    morix_mac again{};
    FUZZ_REQUIRE(StringToMACAddress(written, again) && std::memcmp(mac.Addr, again.Addr, sizeof mac.Addr) == 0);
}

void check_address(const std::string& text) {
    _morix_ipaddr address{};
    if (provider::strToMORIX_IPADDR(&address, text.c_str()) != 0) return;
    const std::string written = provider::MORIX_IPADDRToStr(address);
    FUZZ_REQUIRE(written.size() < 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_vf_key(text);
    check_vport_key(text);
    check_mac(text);
    check_address(text);
    return 0;
}
