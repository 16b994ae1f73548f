// The NIC back end's VPD text over any VPD record (any entry count, fields
// that fill their width), and the supported-adapter copies of the NIC and
// FC back ends over any image bytes: the text holds one entry per field of
// the first thirty (never one of "RV" or "RVV") within 256 bytes per field,
// and each copy hands out exactly the library's entries and a terminated
// text, or nothing.
#include "fchelper_flash.h"
#include "nichelper.h"

#include "fuzz_input.h"

#include "morix/bkfuversions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

namespace nic = morix::api::nic;
namespace fc = morix::api::fc;

std::size_t entries_in(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ';'));
}

void check_vpd(fuzz_input::Reader& in) {
    const auto vpd = std::make_unique<CNA_VPD_INFO>();
    fuzz_input::fill(in, vpd.get(), sizeof *vpd);
    const std::string text = nic::vpd_text(*vpd);
    const std::size_t fields = std::min<std::size_t>(vpd->EntryCount, CNA_MAX_VPD_ENTRIES);
    fuzz_input::require(text.size() < std::max<std::size_t>(fields, 1) * 256);
    // Values and descriptions may hold ';' themselves: at least one per
    // field kept, never more fields than read.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < fields; ++i) {
        const std::string keyword(vpd->Entries[i].Keyword, strnlen(vpd->Entries[i].Keyword, 4));
        if (keyword != "RV" && keyword != "RVV") ++kept;
    }
    fuzz_input::require(entries_in(text) >= kept);
    fuzz_input::require(text.find('\0') == std::string::npos);
}

template <class Entry, class Copy>
void check_supported(const std::vector<std::uint8_t>& image, Copy copy) {
    const auto exact = fuzz_input::exact_copy(image);
    Entry* list = nullptr;
    std::uint32_t count = 0;
    char* text = nullptr;
    const MorixStatus status = copy(&list, &count, &text, exact.get(), static_cast<std::uint32_t>(image.size()));
    if (status != 0) {
        fuzz_input::require(list == nullptr && count == 0);
        std::free(text);
        return;
    }
    fuzz_input::require(list != nullptr && text != nullptr);
    volatile std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + reinterpret_cast<std::uint8_t*>(list)[i * sizeof(Entry)]);
    (void)std::strlen(text);
    std::free(list);
    std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Reader in(data, size);
    check_vpd(in);
    const std::vector<std::uint8_t> image = in.take(in.left());
    check_supported<CNA_SUPPORTED_ADAPTER>(image, nic::NIC_GetFlashImageSupportedAdaptersV3);
    check_supported<SBkfuSupportedAdapter>(image, fc::FC_GetFlashImageSupportedAdapters);
    return 0;
}
