/* The C++ side of "morix/bootdevicelist.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_BOOTDEVICELIST_INTERNAL_H
#define MORIX_BOOTDEVICELIST_INTERNAL_H

#include <cstddef>
#include <vector>

#include "morix/bootdevicelist.h"

namespace morix::bootlist {

enum class EntryKind { fc, nvme };

/* The kind of an entry. Entries that this library did not allocate (a
 * caller's own chain of FC records) are FC. */
EntryKind kind_of(const BootDeviceListEntry *entry);
/* The next entry, read through the link of the entry's own layout. */
const BootDeviceListEntry *next_entry(const BootDeviceListEntry *entry);

/* The entries of one kind, in list order. Entries of the other kind are
 * skipped, each with a debug log line naming `who`. */
std::vector<const BootDeviceListEntry *> fc_entries(const BootDeviceListEntry *list, const char *who);
std::vector<const NVMeBootDeviceListEntry *> nvme_entries(const BootDeviceListEntry *list, const char *who);

}  // namespace morix::bootlist

#endif
