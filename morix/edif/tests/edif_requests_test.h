// Requests of the command line's EDif list, made as the option parsers make
// them, for the tests of the list and of the commands that read it.
#pragma once

#include "morix/coreutil.h"
#include "morix/edifrequests.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace edif_test {

// For the fixtures of the list's tests and of the commands that read it.
struct RequestListFiller {
    // Appends a request at the list's end: zero-filled from CoreZMalloc, as
    // DeleteEConfigParametersList frees it, texts cut to their field (a text
    // of 128 characters or more fills it unterminated).
    static EConfigParameter& add_request(std::string_view group, uint16_t group_id, uint16_t type,
                                         std::string_view name, std::string_view svalue, int32_t ivalue = 0) {
        auto* node = static_cast<EConfigParameter*>(CoreZMalloc(sizeof(EConfigParameter)));
        if (node == nullptr) throw std::bad_alloc();
        std::memcpy(node->group, group.data(), std::min(group.size(), sizeof node->group));
        node->groupId = group_id;
        node->type = type;
        std::memcpy(node->name, name.data(), std::min(name.size(), sizeof node->name));
        std::memcpy(node->svalue, svalue.data(), std::min(svalue.size(), sizeof node->svalue));
        node->ivalue = ivalue;
        EConfigParameter** end = &g_EConfigParametersList;
        while (*end != nullptr) end = &(*end)->next;
        *end = node;
        return *node;
    }
};

}  // namespace edif_test
