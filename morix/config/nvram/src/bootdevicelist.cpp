// The command line's boot device list. FC entries and NVMe drive entries
// have different sizes and their links lie at different offsets, so every
// node this file allocates is registered with its kind: the list is walked
// through each record's own link, and a command picks out only the records
// of its kind instead of reading one kind's record as the other.
#include "bootdevicelist_internal.h"
#include "morix_boundary.h"

#include "morix/logmessage.h"
#include "morix/print.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

// Keeps one singly linked list that mixes two record layouts behind a single head pointer. The add
// functions allocate a record, note its address and kind in a side table and link it at the tail;
// every walk then asks that table which layout's link to follow. Freeing drops the table entry
// together with the record. The mutex covers the table alone, so threads that share the list need
// an ordering of their own for the head and the links.
BootDeviceListEntry* g_SDMBootDeviceList = nullptr;
thread_local char MsgStr[BOOT_LIST_MSG_SIZE] = {};

namespace {

using morix::bootlist::EntryKind;

std::mutex g_kinds_mutex;

// Built on first use, so it does not depend on the order in which static objects are initialised.
// Its users here hold g_kinds_mutex around each access.
std::unordered_map<const void*, EntryKind>& kinds() {
    static std::unordered_map<const void*, EntryKind> table;
    return table;
}

// Assigns instead of inserting, so an address the allocator hands out again takes its new kind.
// Running out of memory becomes a false result, which lets allocate release the record.
bool remember(const void* record, EntryKind kind) {
    std::lock_guard<std::mutex> lock(g_kinds_mutex);
    try {
        kinds()[record] = kind;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Has to run before the record is freed: a stale entry would give its kind to whatever is
// allocated at that address next. Erasing an unknown address does nothing.
void forget(const void* record) {
    std::lock_guard<std::mutex> lock(g_kinds_mutex);
    kinds().erase(record);
}

// Returns the address of the link instead of its value, so append can write through it as well as
// read it. The entry must not be null.
BootDeviceListEntry** link_of(BootDeviceListEntry* entry) {
    if (morix::bootlist::kind_of(entry) == EntryKind::nvme)
        return &reinterpret_cast<NVMeBootDeviceListEntry*>(entry)->next;
    return &entry->next;
}

// Walks from the head each time, which keeps the order of addition. The record's own link must
// already be null, because it becomes the end of the list.
void append(BootDeviceListEntry* record) {
    if (g_SDMBootDeviceList == nullptr) {
        g_SDMBootDeviceList = record;
        return;
    }
    BootDeviceListEntry* tail = g_SDMBootDeviceList;
    for (BootDeviceListEntry* next = *link_of(tail); next != nullptr; next = *link_of(tail)) tail = next;
    *link_of(tail) = record;
}

// Allocates a zeroed record of the kind and registers it; null when there
// is no memory for either.
template <typename Record>
Record* allocate(EntryKind kind) {
    auto* record = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    if (record == nullptr) return nullptr;
    // An unregistered record would be taken for FC by kind_of, so it is released here and never
    // reaches the list.
    if (!remember(record, kind)) {
        std::free(record);
        return nullptr;
    }
    return record;
}

const char* kind_name(EntryKind kind) { return kind == EntryKind::nvme ? "NVMe" : "FC"; }

void log_skipped(const char* who, const BootDeviceListEntry* entry, EntryKind kind) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: skipping %s boot device entry %u", who != nullptr ? who : "boot list",
                   kind_name(kind), entry->Entry);
}

}  // namespace

namespace morix::bootlist {

// Looks up the address only and never reads the record, so the layout need not be known
// beforehand; null is simply not found and yields fc.
EntryKind kind_of(const BootDeviceListEntry* entry) {
    std::lock_guard<std::mutex> lock(g_kinds_mutex);
    auto found = kinds().find(entry);
    return found == kinds().end() ? EntryKind::fc : found->second;
}

const BootDeviceListEntry* next_entry(const BootDeviceListEntry* entry) {
    if (entry == nullptr) return nullptr;
    if (kind_of(entry) == EntryKind::nvme) return reinterpret_cast<const NVMeBootDeviceListEntry*>(entry)->next;
    return entry->next;
}

// The result borrows the records and is valid only until they are freed. A list of FC, NVMe, FC
// gives two pointers and one log line.
std::vector<const BootDeviceListEntry*> fc_entries(const BootDeviceListEntry* list, const char* who) {
    std::vector<const BootDeviceListEntry*> out;
    for (const BootDeviceListEntry* entry = list; entry != nullptr; entry = next_entry(entry)) {
        const EntryKind kind = kind_of(entry);
        if (kind == EntryKind::fc)
            out.push_back(entry);
        else
            log_skipped(who, entry, kind);
    }
    return out;
}

std::vector<const NVMeBootDeviceListEntry*> nvme_entries(const BootDeviceListEntry* list, const char* who) {
    std::vector<const NVMeBootDeviceListEntry*> out;
    for (const BootDeviceListEntry* entry = list; entry != nullptr; entry = next_entry(entry)) {
        const EntryKind kind = kind_of(entry);
        if (kind == EntryKind::nvme)
            out.push_back(reinterpret_cast<const NVMeBootDeviceListEntry*>(entry));
        else
            log_skipped(who, entry, kind);
    }
    return out;
}

}  // namespace morix::bootlist

extern "C" {

int AddBootDeviceToDeviceList(const uint8_t nodeName[8], const uint8_t portName[8], uint32_t targetId, uint32_t lunId,
                              uint32_t entry, uint32_t configMode) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        auto* record = allocate<BootDeviceListEntry>(EntryKind::fc);
        if (record == nullptr) return BOOT_LIST_NO_MEMORY;
        // A null name is accepted: the record came zeroed from calloc, so the field stays all
        // zero.
        if (nodeName != nullptr) std::memcpy(record->NodeName, nodeName, sizeof(record->NodeName));
        if (portName != nullptr) std::memcpy(record->PortName, portName, sizeof(record->PortName));
        record->TargetId = targetId;
        record->LunID = lunId;
        record->Entry = entry;
        record->ConfigMode = configMode;
        append(record);
        return 0;
    });
}

int AddNVMeBootDeviceToDeviceList(const NVMeBootDeviceListEntry* entry) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (entry == nullptr) return BOOT_LIST_NO_MEMORY;
        auto* record = allocate<NVMeBootDeviceListEntry>(EntryKind::nvme);
        if (record == nullptr) return BOOT_LIST_NO_MEMORY;
        std::memcpy(record, entry, sizeof(*record));
        // The copy above also brought the caller's link along; left in place, it would splice the
        // caller's chain into this list.
        record->next = nullptr;
        append(reinterpret_cast<BootDeviceListEntry*>(record));
        return 0;
    });
}

void PrintBootDeviceList(const BootDeviceListEntry* list) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&]() {
        for (const BootDeviceListEntry* e : morix::bootlist::fc_entries(list, "PrintBootDeviceList")) {
            const uint8_t* n = e->NodeName;
            const uint8_t* p = e->PortName;
            zefxPrint(
                "Boot Cfg Type %u: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x "
                "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x TargetId %u LunId %u\n",
                e->Entry, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], p[0], p[1], p[2], p[3], p[4], p[5], p[6],
                p[7], e->TargetId, e->LunID);
        }
    });
}

// Counts records of both kinds, so the number can exceed the lines PrintBootDeviceList shows.
uint32_t CountBootDeviceEntry(const BootDeviceListEntry* list) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        uint32_t count = 0;
        for (const BootDeviceListEntry* entry = list; entry != nullptr; entry = morix::bootlist::next_entry(entry))
            ++count;
        return count;
    });
}

void FreeSDMBootDeviceList(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&]() {
        BootDeviceListEntry* entry = g_SDMBootDeviceList;
        while (entry != nullptr) {
            // Read before forget and free: link_of needs the table entry to choose the layout, and
            // the link lies inside the record.
            BootDeviceListEntry* next = *link_of(entry);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeSDMBootDeviceList: Deleting entry %d...",
                           static_cast<int>(entry->Entry));
            forget(entry);
            std::free(entry);
            entry = next;
        }
        // With the head cleared, a second call does nothing and the next add starts a new list.
        g_SDMBootDeviceList = nullptr;
    });
}

}  // extern "C"
