// The provider's properties file from bytes: any text applies, the
// namespace never grows beyond its 255 characters, and settings read from
// the text split at any white space read the same.
#include "fuzz_input.h"

#include "properties.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool same(const Brenik_NIC_Properties& a, const Brenik_NIC_Properties& b) {
    return a.MemoryTracing == b.MemoryTracing && a.DebugLog == b.DebugLog && a.ErrorLog == b.ErrorLog &&
           a.CoreLog == b.CoreLog && a.FlashUpdateLog == b.FlashUpdateLog &&
           a.RemoveTempFlashFile == b.RemoveTempFlashFile && a.DumpPartialFlashFile == b.DumpPartialFlashFile &&
           a.LinkStatusPollIntervalSeconds == b.LinkStatusPollIntervalSeconds &&
           a.InteropNamespace == b.InteropNamespace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Brenik_NIC_Properties whole;
    whole.apply(text);
    FUZZ_REQUIRE(whole.InteropNamespace.size() <= 255);

    // Applied again, the settings stay: each key takes its last value.
    Brenik_NIC_Properties twice = whole;
    twice.apply(text);
    FUZZ_REQUIRE(same(whole, twice));

    // Cut at a newline, the two parts give what the whole gives.
    const std::size_t cut = text.find('\n');
    if (cut != std::string_view::npos) {
        Brenik_NIC_Properties parts;
        parts.apply(text.substr(0, cut));
        parts.apply(text.substr(cut + 1));
        FUZZ_REQUIRE(same(whole, parts));
    }
    return 0;
}
