// The persistent entries of every driver module's binding store: the adapter
// ports and targets they hold, listed, and the entries of one adapter port
// or one target deleted, each module in the form its driver uses.
#include "morix/persistconfig.h"

#include "bk_lbtype.h"
#include "bk_persist_data.h"
#include "bk_persist_files.h"

#include "morix/bk_persist.h"
#include "morix/bkfoapi.h"
#include "morix/logmessage.h"
#include "morix_boundary.h"

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morix::persist {
namespace {

// The driver modules whose stores the lists and deletions visit, in order.
constexpr std::array<std::string_view, 3> kSupportedModules = {"bkafc10", "bkafc20", "bkafcxx"};

constexpr std::size_t kNameSize = 8;

enum class StoreForm { none, new_form, old_form };

// The form of the module's store: new when its driver supports it, old when
// only a legacy record names the module, none without a record.
StoreForm form_of(const std::string& module) {
    std::uint8_t present = 0;
    if (bkapi_drvr_support_new_cfg_store(module.c_str(), &present) != 0) return StoreForm::new_form;
    return present != 0 ? StoreForm::old_form : StoreForm::none;
}

// The module's new-form store text; nothing when there is none or it
// cannot be read whole (logged by the reader).
std::optional<std::string> new_form_text(const std::string& module, Status& status) {
    std::optional<std::string> text;
    status = current_store_text(module, true, text);
    return status == kOk ? text : std::nullopt;
}

// --- Lists -----------------------------------------------------------------

using ModuleRead = std::uint32_t (*)(const char* module, HbaDataList* list);

// Fills the working set from every module's store, running `gave_data`
// after each module that gave some; the modules' data are not cleared
// between them, so a later module's slots replace an earlier one's. A store
// past the lists' bounds or malformed gives what precedes.
Status walk_for_list(WorkingSet& set, ModuleRead old_form_read, const std::function<void()>& gave_data) {
    for (const std::string_view row : kSupportedModules) {
        const std::string module(row);
        switch (form_of(module)) {
        case StoreForm::new_form: {
            Status read = kOk;
            const auto text = new_form_text(module, read);
            if (!text) continue;
            const ParseOutcome parsed = parse_slots(*text, set.list(), Form::new_form);
            if (parsed.status != kOk || parsed.beyond_bounds)
                TUVOLogMessage(MESSAGE_TYPE_WARNING, "%s: only the entries before what cannot be read are listed",
                               store_path(module).c_str());
            break;
        }
        case StoreForm::old_form: {
            const Status read = old_form_read(module.c_str(), &set.list());
            if (read == kOldOptionForm) return kDataUnusable;
            if (read != kOk) {
                TUVOLogMessage(MESSAGE_TYPE_WARNING, "%s: old-form store not read whole (0x%x)", module.c_str(), read);
                continue;
            }
            break;
        }
        case StoreForm::none: continue;
        }
        gave_data();
    }
    return kOk;
}

Status list_adapters(std::uint8_t (*names)[kNameSize]) {
    std::memset(names, 0, PERSIST_ADAPTER_ENTRIES * kNameSize);
    WorkingSet set;
    if (!set.allocate()) return kOutOfMemory;
    return walk_for_list(set, bkapi_get_old_persist_dev_entry_list, [&] {
        std::size_t out = 0;
        for (const HbaDataEntry& slot : set.list().Entry)
            if (!is_zero(slot.AdapterPortName)) std::memcpy(names[out++], slot.AdapterPortName, kNameSize);
    });
}

template <class Entry>
void add_node_names(const Entry* entries, std::uint16_t count, std::uint8_t (*names)[kNameSize], std::uint32_t& n) {
    for (std::size_t k = 0; k < std::min<std::size_t>(count, FO_LIST_ENTRIES); ++k)
        if (!is_zero(entries[k].NodeName)) AddUniqueTargetToPersistentList(entries[k].NodeName, names, &n);
}

Status list_targets(std::uint8_t (*names)[kNameSize]) {
    std::memset(names, 0, PERSIST_ADAPTER_ENTRIES * kNameSize);
    WorkingSet set;
    if (!set.allocate()) return kOutOfMemory;
    std::uint32_t count = 0;
    return walk_for_list(set, bkapi_get_old_persist_tgt_entry_list, [&] {
        for (const HbaDataEntry& slot : set.list().Entry) {
            if (is_zero(slot.AdapterPortName)) continue;
            add_node_names(slot.PortSummary->Entry, slot.PortSummary->EntryCount, names, count);
            add_node_names(slot.LunDataList->DataEntry, slot.LunDataList->EntryCount, names, count);
        }
    });
}

// --- Deletions -------------------------------------------------------------

using NewFormRemoval = bool (*)(HbaDataList& list, const Name& name);
using OldFormDeletion = Status (*)(std::string_view module, WorkingSet& set, bool& deleted, const Name& name);

struct Deletion {
    const char* operation;  // for the log
    NewFormRemoval remove;
    OldFormDeletion old_form_delete;
};

// Rewrites one new-form module's store without the entries `deletion`
// removes: binding entries and the module's own load-balancing entries, in
// one save mirrored into the module object. A store that cannot be
// rewritten faithfully is left as it is: kDataUnusable.
Status rewrite_module(const std::string& module, const std::string& text, WorkingSet& set, const Name& name,
                      const Deletion& deletion, bool& deleted) {
    const ParseOutcome parsed = parse_slots(text, set.list(), Form::new_form);
    std::vector<LbPair> lb_pairs;
    if (parsed.status != kOk || parsed.beyond_bounds || read_lb_pairs(text, LB_ALL_ENTRIES, lb_pairs) != kOk) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: %s holds what cannot be rewritten; left as it is", deletion.operation,
                       store_path(module).c_str());
        return kDataUnusable;
    }
    if (deletion.remove(set.list(), name)) deleted = true;
    std::string rewritten = slot_tokens(set.list(), BKAPI_SOURCE_PORT_SUMMARY, write_rules(Form::new_form)) + "\n";
    if (apply_lb_pairs(rewritten, lb_pairs) != kOk || rewritten.size() > kStoreTextMax) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: the new text of %s cannot be written", deletion.operation,
                       store_path(module).c_str());
        return kDataUnusable;
    }
    return save_and_mirror(module, rewritten, 0, false);
}

// The deletion in every module's store, under the library lock for the
// whole walk and depmod. Each module starts from an empty working set: the
// new form's whole set (allocated once, cleared before it is used again),
// the old form's own set of the slots its line names.
Status delete_everywhere(const Name& name, const Deletion& deletion) {
    LibraryLock lock;
    if (!lock.held()) return lock_refused(deletion.operation);
    WorkingSet set;
    bool set_used = false;
    bool deleted = false;
    for (const std::string_view row : kSupportedModules) {
        const std::string module(row);
        switch (form_of(module)) {
        case StoreForm::new_form: {
            Status read = kOk;
            const auto text = new_form_text(module, read);
            if (read != kOk) return kDataUnusable;
            if (!text) continue;
            if (!set.allocate()) return kOutOfMemory;
            if (set_used) set.clear();
            set_used = true;
            if (const Status s = rewrite_module(module, *text, set, name, deletion, deleted); s != kOk) return s;
            break;
        }
        case StoreForm::old_form: {
            WorkingSet named;
            bool old_deleted = false;
            const Status s = deletion.old_form_delete(module, named, old_deleted, name);
            if (s == kOldOptionForm) return kDataUnusable;
            if (!old_deleted) continue;
            deleted = true;
            if (s != kOk) return s;
            break;
        }
        case StoreForm::none: break;
        }
    }
    if (!deleted) return kInvalidParameter;
    run_depmod();
    return kOk;
}

constexpr Deletion kAdapterDeletion{"ISDFoDeletePersistentDeviceEntry", remove_adapter, delete_old_adapter};
constexpr Deletion kTargetDeletion{"ISDFoDeletePersistentTargetEntry", remove_targets, delete_old_targets};

Status list_under_lock(const char* operation, const std::function<Status()>& list) {
    LibraryLock lock;
    if (!lock.held()) return lock_refused(operation);
    return list();
}

}  // namespace
}  // namespace morix::persist

using namespace morix::persist;

extern "C" {

uint32_t ISDFoGetPersistentDeviceEntryList(uint8_t (*portNames)[8]) {
    if (portNames == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        return list_under_lock("ISDFoGetPersistentDeviceEntryList", [&] { return list_adapters(portNames); });
    });
}

uint32_t ISDFoGetPersistentTargetEntryList(uint8_t (*nodeNames)[8]) {
    if (nodeNames == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        return list_under_lock("ISDFoGetPersistentTargetEntryList", [&] { return list_targets(nodeNames); });
    });
}

uint32_t ISDFoDeletePersistentDeviceEntry(const uint8_t* portName) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        if (portName == nullptr || is_zero(std::span(portName, 8))) return kInvalidParameter;
        return delete_everywhere(name_of(portName), kAdapterDeletion);
    });
}

uint32_t ISDFoDeletePersistentTargetEntry(const uint8_t* nodeName) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        if (nodeName == nullptr || is_zero(std::span(nodeName, 8))) return kInvalidParameter;
        return delete_everywhere(name_of(nodeName), kTargetDeletion);
    });
}

uint32_t AddUniqueTargetToPersistentList(const uint8_t* nodeName, uint8_t (*list)[8], uint32_t* count) {
    if (nodeName == nullptr || list == nullptr || count == nullptr) return 0;
    for (uint32_t i = 0; i < *count && i < PERSIST_TARGET_ENTRIES; ++i)
        if (std::memcmp(list[i], nodeName, 8) == 0) return 0;
    if (*count >= PERSIST_TARGET_ENTRIES) {
        TUVOLogMessage(MESSAGE_TYPE_WARNING,
                       "persistent target list: room for %u names; %02x%02x%02x%02x%02x%02x%02x%02x left out",
                       PERSIST_TARGET_ENTRIES, nodeName[0], nodeName[1], nodeName[2], nodeName[3], nodeName[4],
                       nodeName[5], nodeName[6], nodeName[7]);
        return 0;
    }
    std::memcpy(list[(*count)++], nodeName, 8);
    return 0;
}

}  // extern "C"
