// Any options line through the old-form store's reader and rebuild (read,
// rebuilt, read again: the adapters survive), and any modules configuration
// file through the options-line readers: the old-form line, old data
// detection and the driver feature options.
// Input: the line, which is also the whole of "/etc/modules.conf".
#include "morix/bk_persist.h"
#include "morix/hba_features.h"

#include "../morix/inventory/tests/legacy_fake.h"

#include "persist_working_set.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fuzz_persist::require;
using fuzz_persist::WorkingSet;

void rebuild_round_trip(const std::string& text) {
    static WorkingSet first;
    static WorkingSet second;
    static std::vector<char> line(BKAPI_OLD_LINE_SIZE);
    first.clear();
    if (bkapi_get_data_from_old_line(text.c_str(), &first.list) != 0) return;
    std::memcpy(line.data(), text.c_str(), text.size() + 1);
    if (bkapi_set_data_to_old_line(line.data(), &first.list, BKAPI_SOURCE_PORT_SUMMARY) != 0) return;
    require(std::strlen(line.data()) < BKAPI_OLD_LINE_SIZE);
    second.clear();
    require(bkapi_get_data_from_old_line(line.data(), &second.list) == 0);
    for (std::size_t i = 0; i < FO_HBA_SLOTS; ++i)
        require(std::memcmp(first.list.Entry[i].AdapterPortName, second.list.Entry[i].AdapterPortName, 8) == 0);
}

void read_from_file(const std::string& text) {
    static morix::legacy::testing::Fake fake;
    static const bool named = [] {
        fake.add_record(0, "bkafc10");
        return brenik::paths::make_dirs(brenik::paths::resolve("/etc"), false);
    }();
    require(named);
    if (!brenik::files::write_atomic(brenik::paths::resolve("/etc/modules.conf"), text, 0644)) return;
    static std::vector<char> line(BKAPI_OLD_LINE_SIZE);
    if (bkapi_get_optline_from_old_file(0, line.data()) == 0) require(std::strlen(line.data()) < BKAPI_OLD_LINE_SIZE);
    std::uint8_t has_old = 2;
    bkapi_read_old_conf_file("bkafc10", &has_old);
    require(has_old <= 1);
    IntFeature features[INT_FEATURE_COUNT];
    if (fea_load_int_features(1, features) == 0)
        for (const IntFeature& f : features) require(f.present <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= BKAPI_OLD_LINE_SIZE) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    rebuild_round_trip(text);
    if (!brenik::paths::root().empty()) read_from_file(text);
    return 0;
}
