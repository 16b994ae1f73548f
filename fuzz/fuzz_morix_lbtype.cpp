// Any store content through the load-balancing type store: the pair readers,
// the key search and one setting, whose result must read back.
// Input: 8 bytes of target name, one type byte, then the content.
#include "morix/bk_persist.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// The type of the first pair of `target`, or -1 when absent; -2 when the
// content does not read.
long first_type(const char* content, const std::uint8_t* target, std::vector<std::uint8_t>& room) {
    auto* list = reinterpret_cast<LbTypeList*>(room.data());
    if (bkfoapi_get_all_lbtype(list, content) != 0) return -2;
    require(list->count <= LB_ALL_ENTRIES);
    for (std::size_t i = 0; i < list->count; ++i)
        if (std::memcmp(list->entry[i].tgtname, target, 8) == 0) return list->entry[i].lbtype;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> room(LB_LIST_SIZE(LB_ALL_ENTRIES));
    static std::vector<char> content(BKAPI_STORE_BUFFER_SIZE);
    static std::vector<char> output(BKAPI_STORE_BUFFER_SIZE);
    static std::vector<char> scratch(BKAPI_STORE_BUFFER_SIZE);
    if (size < 9 || size - 9 > BKAPI_STORE_TEXT_MAX) return 0;
    const std::uint8_t* target = data;
    const std::uint32_t type = data[8] % 20;
    // The content is a C text: it ends at its first NUL.
    const auto* chars = reinterpret_cast<const char*>(data) + 9;
    const std::string text(chars, strnlen(chars, size - 9));

    std::memcpy(content.data(), text.c_str(), text.size() + 1);
    auto* policy = reinterpret_cast<LbTypeList*>(room.data());
    if (bkfoapi_get_lbtype(0, policy, content.data(), LB_POLICY_ENTRIES) == 0)
        require(policy->count <= LB_POLICY_ENTRIES);

    std::memcpy(content.data(), text.c_str(), text.size() + 1);
    std::uint32_t key = 0;
    if (bkfoapi_get_lbtype_key(type, &key, content.data()) == 0) require(key <= 256);

    std::memcpy(content.data(), text.c_str(), text.size() + 1);
    const long before = first_type(text.c_str(), target, room);
    if (bkfoapi_set_lbtype(0, target, type, content.data(), output.data(), scratch.data()) != 0) {
        require(std::string(content.data()) == text);
        return 0;
    }
    require(std::strlen(content.data()) <= BKAPI_STORE_TEXT_MAX);
    const long after = first_type(content.data(), target, room);
    if (before != -2 && after != -2 && type != 0) require(after == static_cast<long>(type));
    return 0;
}
