// Any bytes as the eSwitch save file: every value the reader finds parsed
// into an eSwitch entry and written out again. What a value sets is what
// its fields say; a re-read of the written text sets the same fields.
#include "eswitch_store.h"

#include "corvnet/corvnet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool same_entry(const CNA_NPAR_ESW_PROP& a, const CNA_NPAR_ESW_PROP& b, const CNA_NPAR_ESW_POLICY& c,
                const CNA_NPAR_ESW_POLICY& d) {
    return std::memcmp(&a, &b, sizeof a) == 0 && std::memcmp(&c, &d, sizeof c) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const provider::eswitch::SavedLines lines(text);
    // The keys the file can hold: the text before each "=".
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const auto value = lines.value(std::string(line.substr(0, equals)));
        if (!value) continue;
        if (value->size() > provider::eswitch::kMaxLine) std::abort();
        CNA_NPAR_ESW_PROP prop{};
        CNA_NPAR_ESW_POLICY policy{};
        provider::eswitch::DeserializeValuesForNPARESwitchCfg(*value, prop, policy);
        const std::string again = provider::eswitch::SerializeValueForNPARESwitchCfg(prop, policy);
        CNA_NPAR_ESW_PROP prop2{};
        CNA_NPAR_ESW_POLICY policy2{};
        provider::eswitch::DeserializeValuesForNPARESwitchCfg(again, prop2, policy2);
        if (!same_entry(prop, prop2, policy, policy2)) std::abort();
    }
    return 0;
}
