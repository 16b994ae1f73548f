// Walks over the unified API's adapter tree, whose three levels (adapters,
// their physical ports, the ports' protocol entries) are linked lists
// under a common head; a null list has no entries.
#pragma once

#include "morix/common2.h"

template <class Entry, class Visit>
void for_each_entry(const _morix_list_t* list, Visit&& visit) {
    if (list == nullptr) return;
    for (auto* entry = static_cast<const Entry*>(list->Head); entry != nullptr; entry = entry->Next) visit(*entry);
}

// The first entry for which `match` holds, or null.
template <class Entry, class Match>
const Entry* find_entry(const _morix_list_t* list, Match&& match) {
    if (list == nullptr) return nullptr;
    for (auto* entry = static_cast<const Entry*>(list->Head); entry != nullptr; entry = entry->Next)
        if (match(*entry)) return entry;
    return nullptr;
}

inline bool is_fc_protocol(const _morix_protocol_t& protocol) { return protocol.ProtocolType <= MORIX_PROTOCOL_FCOE; }
