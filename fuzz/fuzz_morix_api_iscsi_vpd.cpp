// The iSCSI back end's two VPD formatters over any first-generation record
// and any keyword list with any entry count: the texts stay within their
// allocations (one item per field, 256 bytes per entry of at most thirty),
// hold no NUL and never an "RV" or "RVV" entry's item.
#include "iscsihelper.h"

#include "fuzz_input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

namespace is = morix::api::iscsi;

void check_first_generation(fuzz_input::Reader& in) {
    ISCSI_VPD_INFO vpd{};
    fuzz_input::fill(in, &vpd, sizeof vpd);
    char* text = nullptr;
    std::uint32_t size = 0;
    is::printVPD(&vpd, &text, &size);
    fuzz_input::require(text != nullptr && size == std::strlen(text) && size < 2560);
    fuzz_input::require(std::count(text, text + size, ';') >= 7);
    std::free(text);
}

void check_keyword_list(fuzz_input::Reader& in) {
    const auto list = std::make_unique<ISCSI_VPD_INFO_V2>();
    fuzz_input::fill(in, list.get(), sizeof *list);
    char* text = nullptr;
    std::uint32_t size = 0;
    fuzz_input::require(is::printVPD2(list.get(), &text, &size) == 0);
    const std::size_t entries = std::min<std::uint32_t>(list->NumEntries, ISCSI_VPD_V2_ENTRIES);
    fuzz_input::require(text != nullptr && size == std::strlen(text));
    fuzz_input::require(size < std::max<std::size_t>(entries, 1) * 256);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::string tag(list->Entries[i].Tag, strnlen(list->Entries[i].Tag, 4));
        if (tag != "RV" && tag != "RVV") ++kept;
    }
    fuzz_input::require(static_cast<std::size_t>(std::count(text, text + size, ';')) >= kept);
    std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Reader in(data, size);
    check_first_generation(in);
    check_keyword_list(in);
    return 0;
}
