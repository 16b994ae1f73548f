/* The C++ side of "morix/iltcardtype.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_ILTCARDTYPE_INTERNAL_H
#define MORIX_ILTCARDTYPE_INTERNAL_H

#include <functional>

#include "morix/iltcardtype.h"
#include "imageprofile.h"

namespace morix {

/* The rule by which a card-type list entry names the adapter. */
using CardEntryMatch = uint32_t (*)(const ILT_CardTypeList_Entry_t *entry, uint16_t subsystem_device_id,
                                    uint16_t subsystem_vendor_id);

/* The card type of the first list (default lists skipped unless the table
 * has only one) holding an entry that `match` takes; ILT_CARD_TYPE_NONE when
 * none does, or when the table holds more than 255 lists or a walked list
 * more than 255 entries: no adapter's image comes near, and such counts are
 * what a damaged or crafted table looks like. */
uint16_t card_type_from_lists(const uint8_t *table, uint32_t size, uint16_t subsystem_device_id,
                              uint16_t subsystem_vendor_id, CardEntryMatch match);

/* The card-type walks with their rules made explicit, so that the
 * flash-update library, which matches on the adapter's device ID too and
 * reads its tables differently, runs the same walks. Whatever the rules,
 * a list or entry past `size` ends the walk. */
using EntryMatch = std::function<bool(const ILT_CardTypeList_Entry_t &entry)>;
enum class DefaultLists {
    OnlyWhenAlone, /* a default list counts only when it is the table's only list */
    Counted        /* default lists are walked like the others */
};
struct CardTypeWalk {
    DefaultLists defaults;
    bool refuse_wide_counts; /* more than 255 lists, or a walked list of more than 255 entries: no card type */
    const LogSink *log;
};
uint16_t card_type_from_lists(const uint8_t *table, uint32_t size, const EntryMatch &match, const CardTypeWalk &walk);
/* True when some default list holds an entry that `match` takes. */
bool default_lists_name(const uint8_t *table, uint32_t size, const EntryMatch &match);

}  // namespace morix

#endif
