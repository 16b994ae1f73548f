// Any new-form store text through the store's readers and writer: read into
// the working set, written back and read again, the adapters must survive.
// The first 8 input bytes are the adapter port name the single-adapter
// reader looks for; the rest is the text.
#include "morix/bk_persist.h"
#include "persist_working_set.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fuzz_persist::require;
using fuzz_persist::WorkingSet;

void check_counts(const HbaDataList& list) {
    for (const HbaDataEntry& slot : list.Entry) {
        require(slot.PortSummary->EntryCount <= FO_LIST_ENTRIES);
        require(slot.LunDataList->EntryCount <= FO_LIST_ENTRIES);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static WorkingSet first;
    static WorkingSet second;
    static std::vector<char> written(BKAPI_STORE_BUFFER_SIZE);
    if (size < 8 || size - 8 > BKAPI_STORE_TEXT_MAX) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 8, size - 8);

    first.clear();
    bkapi_get_data_from_line_for_wwpn(text.c_str(), &first.list, data);
    check_counts(first.list);

    first.clear();
    const std::uint32_t read = bkapi_get_data_from_line(text.c_str(), &first.list);
    check_counts(first.list);
    if (read == SD_ERR_OLD_OPTION_FORM) return 0;
    for (std::uint32_t source = 0; source <= BKAPI_SOURCE_LUN_DATA; ++source) {
        if (bkapi_set_data_to_line(&first.list, written.data(), source) != 0) continue;
        require(std::strlen(written.data()) <= BKAPI_STORE_TEXT_MAX);
        second.clear();
        const std::uint32_t again = bkapi_get_data_from_line(written.data(), &second.list);
        check_counts(second.list);
        for (std::size_t i = 0; i < FO_HBA_SLOTS; ++i)
            require(std::memcmp(first.list.Entry[i].AdapterPortName, second.list.Entry[i].AdapterPortName, 8) == 0);
        require(again == 0 || again == SD_ERR_PERSIST_DATA);
    }
    return 0;
}
