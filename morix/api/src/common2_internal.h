// The C++ side of "morix/common2.h": allocation, zeroing and release of the
// adapter tree's records, appending to their lists and walking them. Every
// record comes zero-filled from CoreZMalloc (null when that fails) and is
// freed only with its tree.
#pragma once

#include "morix/common2.h"

#include <cstdint>
#include <memory>

namespace morix::api {

_morix_list_t* core_CreateAdapterEntryList();
_morix_adapter_t* core_CreateAdapterEntry();
_morix_list_t* core_CreatePhyPortList();
_morix_phy_port_t* core_CreatePhyPortEntry();
_morix_list_t* core_CreateProtocolList();
_morix_protocol_t* core_CreateProtocol();
// The same as core_CreateProtocol.
_morix_protocol_t* core_CreateProtocolEntry();

void core_ZeroAdapterEntryMem(_morix_adapter_t* adapter);
void core_ZeroAdapterEntryListMem(_morix_list_t* list);
void core_ZeroPhyPortMem(_morix_phy_port_t* port);
void core_ZeroPhyPortListMem(_morix_list_t* list);
void core_ZeroProtocolMem(_morix_protocol_t* protocol);
void core_ZeroProtocolListMem(_morix_list_t* list);

// Release a list with everything below it: adapters with their ports and
// the buffers their NPAR records own, ports with their protocol entries,
// FC and FCoE entries with their target and LUN copies. Null does nothing;
// 0.
int core_FreeAdapterList(_morix_list_t* list);
int core_FreePhyPortList(_morix_list_t* list);
int core_FreeProtocolList(_morix_list_t* list);

// A whole tree, released when it goes.
struct TreeDeleter {
    void operator()(_morix_list_t* tree) const { core_FreeAdapterList(tree); }
};
using TreePtr = std::unique_ptr<_morix_list_t, TreeDeleter>;

// A record's address as the log lines show it: its low 32 bits.
inline unsigned address_word(const void* record) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(record) & 0xFFFFFFFFu);
}

// Appends `entry` at the list's tail.
template <class Entry>
void append(_morix_list_t& list, Entry* entry) {
    entry->Next = nullptr;
    if (list.Head == nullptr)
        list.Head = entry;
    else
        static_cast<Entry*>(list.Tail)->Next = entry;
    list.Tail = entry;
    ++list.Count;
}

// Appends `entry` to the list `head` points to, making the list first when
// there is none; false (nothing appended) when it cannot be made.
template <class Entry>
bool append_creating(_morix_list_t*& head, Entry* entry, _morix_list_t* (*create)()) {
    if (head == nullptr) head = create();
    if (head == nullptr) return false;
    append(*head, entry);
    return true;
}

// The entries of a list in order; none for a null list.
template <class Entry, class Visit>
void for_each_entry(const _morix_list_t* list, Visit&& visit) {
    if (list == nullptr) return;
    for (auto* entry = static_cast<Entry*>(list->Head); entry != nullptr;) {
        Entry* next = entry->Next;  // the visit may release the entry
        visit(*entry);
        entry = next;
    }
}

}  // namespace morix::api
