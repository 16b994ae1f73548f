// The old-form persistent store: the "bk2xopts=" option on the driver's
// options line of "/etc/conf.modules" or "/etc/modules.conf", one slot per
// driver instance.
#include "morix/bk_persist.h"

#include "bk_persist_data.h"
#include "bk_persist_files.h"
#include "legacy_layer.h"
#include "morix_boundary.h"

#include <cstring>
#include <optional>

namespace morix::persist {
namespace {

constexpr std::string_view kOldOption = "bk2xopts=";

// The options line rebuilt around the tokens of the working set: the old
// line up to its first "scsi-bka", else the whole line (without its line
// end) and the option "bk2xopts=" the tokens are the value of. `pending` as
// for slot_tokens.
Status rebuild_old_line(std::string_view line, const HbaDataList& list, int source, std::string& out,
                        const PendingFlags* pending = nullptr) {
    if (const std::size_t at = line.find("scsi-bka"); at != std::string_view::npos) {
        out = std::string(line.substr(0, at));
    } else {
        out = std::string(without_line_end(line));
        if (!out.ends_with(kOldOption)) {
            if (!out.ends_with(' ')) out += ' ';
            out += kOldOption;
        }
    }
    out += slot_tokens(list, source, write_rules(Form::old_form), pending);
    out += '\n';
    return out.size() > kLineMax ? kDataUnusable : kOk;
}

// Puts `new_line` in place of every options line of the module, or at the
// end of the file.
Status write_old_line(std::string_view module, const std::string& new_line) {
    ConfigFile file;
    if (read_first_config(kOldConfFiles, file) != kOk) return kDataUnusable;
    bool replaced = false;
    for (std::string& line : file.lines) {
        if (is_comment(line) || !find_options(line, module)) continue;
        if (has_numeric_option(line)) return kDataUnusable;
        line = new_line;
        replaced = true;
    }
    if (!replaced) file.lines.push_back(new_line);
    return write_config(file, file.lines);
}

HbaDataEntry* slot_of_port(HbaDataList& list, const Name& port) {
    for (HbaDataEntry& slot : list.Entry)
        if (!is_zero(slot.AdapterPortName) && std::memcmp(slot.AdapterPortName, port.data(), port.size()) == 0)
            return &slot;
    return nullptr;
}

// Puts the caller's data into the adapter's (prepared) slot; the source to
// write from. A caller's LUN list is not copied: it takes the place of the
// slot's own in `written`, the lists the writer reads.
int fill_slot(WorkingSet& set, std::size_t slot_no, const FoAdapterKey& adapter, const CallerLists& caller,
              HbaDataList& written) {
    HbaDataEntry& slot = set.slot(slot_no);
    std::memcpy(slot.AdapterPortName, adapter.PortName, sizeof slot.AdapterPortName);
    if (caller.summaries != nullptr) {
        std::memcpy(slot.PortSummary, caller.summaries, sizeof *slot.PortSummary);
        validate_path_indexes(set.list());
        written = set.list();
        return BKAPI_SOURCE_PORT_SUMMARY;
    }
    written = set.list();
    // The writer only reads the lists it is given.
    written.Entry[slot_no].LunDataList = const_cast<TGT_LUN_DATA_LIST*>(caller.luns);
    return BKAPI_SOURCE_LUN_DATA;
}

// The options line a store starts from when the file has none (or it does
// not parse): appended after an empty line, with the option the rebuild
// keeps.
std::string first_old_line(std::string_view module) {
    return "\noptions " + std::string(module) + " ConfigRequired=1 bk2xopts=scsi-bka";
}

Status store_old(std::uint32_t instance, const FoAdapterKey* adapter, const CallerLists& caller) {
    const auto module = module_of_record(instance);
    if (!module || adapter == nullptr || (caller.luns == nullptr && caller.summaries == nullptr))
        return kInvalidParameter;
    const std::size_t slot_no = legacy::record(instance).drvr_inst;
    if (slot_no >= FO_HBA_SLOTS) return kInvalidParameter;
    if ((caller.summaries != nullptr && !count_fits(caller.summaries->EntryCount)) ||
        (caller.summaries == nullptr && !count_fits(caller.luns->EntryCount)))
        return kDataUnusable;
    LibraryLock lock;
    if (!lock.held()) return lock_refused("bkapi_set_data_to_old_persist_store");
    // A caller's LUN list replaces the adapter's stored one whole: that one
    // is read only to be checked.
    const bool own_luns_kept = caller.summaries != nullptr;
    const KeepLuns keep_luns = [&](std::size_t n, const Name&) { return own_luns_kept || n != slot_no; };
    WorkingSet set;
    std::string line;
    bool parsed = false;
    if (read_options_line(kOldConfFiles, *module, line) == kOk) {
        const ParseOutcome outcome = parse_named_slots(line, set, Form::old_form, keep_luns);
        if (outcome.status == kOutOfMemory) return kOutOfMemory;
        if (outcome.status == kOldOptionForm || outcome.beyond_bounds) return kDataUnusable;
        parsed = outcome.status == kOk;
    }
    if (!parsed) {
        set.release();
        line = first_old_line(*module);
    }
    // A slot the line does not name starts with every LUN enabled and preferred.
    if (!set.prepare(slot_no, default_lun_flags(Form::old_form), own_luns_kept)) return kOutOfMemory;
    HbaDataList written{};
    const int source = fill_slot(set, slot_no, *adapter, caller, written);
    std::string new_line;
    if (rebuild_old_line(line, written, source, new_line, &set.pending()) != kOk) return kDataUnusable;
    const Status result = write_old_line(*module, new_line);
    run_depmod();
    return result;
}

Status read_old(std::uint32_t instance, TGT_LUN_DATA_LIST* luns, FoPortSummaryList* summaries,
                const FoAdapterKey* adapter) {
    const auto module = module_of_record(instance);
    if (!module || adapter == nullptr) return kInvalidParameter;
    if (luns != nullptr) std::memset(luns, 0, sizeof *luns);
    if (summaries != nullptr) std::memset(summaries, 0, sizeof *summaries);
    LibraryLock lock;
    if (!lock.held()) return lock_refused("bkapi_get_data_from_old_persist_store");
    // Only the adapter's slot (the first that names its port) keeps LUN
    // data, read straight into the caller's list when it asks for it.
    const Name port = name_of(adapter->PortName);
    WorkingSet set;
    std::optional<std::size_t> lent;
    const KeepLuns keep_luns = [&](std::size_t n, const Name& name) {
        if (luns == nullptr || lent || is_zero(name) || name != port) return false;
        set.lend_luns(n, default_lun_flags(Form::old_form), *luns);
        lent = n;
        return true;
    };
    std::string line;
    if (read_options_line(kOldConfFiles, *module, line) != kOk) return kDataUnusable;
    const Status parsed = parse_named_slots(line, set, Form::old_form, keep_luns).status;
    if (parsed != kOk) {
        // A failed read hands back nothing of what it had read.
        if (lent) std::memset(luns, 0, sizeof *luns);
        return parsed == kOutOfMemory ? kOutOfMemory : kDataUnusable;
    }
    if (const HbaDataEntry* slot = slot_of_port(set.list(), port)) {
        // The entries the line did not reach take their flags now.
        if (lent) set.ready_entries(*lent, FO_LIST_ENTRIES);
        if (summaries != nullptr) std::memcpy(summaries, slot->PortSummary, sizeof *summaries);
    }
    return kOk;
}

Status entry_list(const char* module_text, HbaDataList* list) {
    const auto module = module_name_arg(module_text);
    if (!module || list == nullptr) return kInvalidParameter;
    ConfigFile file;
    if (read_first_config(kOldConfFiles, file) != kOk) return kDataUnusable;
    const std::string* line = options_line(file, *module);
    if (line == nullptr) return kNoOptionsLine;
    return parse_slots(*line, *list, Form::old_form).status;
}

// Removes entries from the parsed working set; true when something went.
using Removal = bool (*)(HbaDataList& list, const Name& name);

// The deletion over the module's options line, read into `list` by `parse`.
template <class Parse>
Status delete_entries(const std::string& module, HbaDataList& list, bool& deleted, const Name& name, Removal removal,
                      Parse parse) {
    deleted = false;
    LibraryLock lock;
    if (!lock.held()) return lock_refused("bkapi_del_old_persist_entry");
    ConfigFile file;
    if (read_first_config(kOldConfFiles, file) != kOk) return kDataUnusable;
    for (std::string& line : file.lines) {
        if (is_comment(line) || !find_options(line, module)) continue;
        const ParseOutcome outcome = parse(line);
        if (outcome.status == kOldOptionForm) return kOldOptionForm;
        if (outcome.status == kOutOfMemory) return kOutOfMemory;
        if (outcome.beyond_bounds) return kDataUnusable;
        if (outcome.status != kOk || !removal(list, name)) break;
        std::string new_line;
        if (rebuild_old_line(line, list, BKAPI_SOURCE_PORT_SUMMARY, new_line) != kOk) return kDataUnusable;
        line = new_line;
        deleted = true;
        break;
    }
    if (!deleted) return kInvalidParameter;
    return write_config(file, file.lines);
}

// The exported deletions: the caller's list gets the whole parse.
Status delete_into_list(const char* module_text, HbaDataList* list, std::uint8_t* deleted,
                        const std::uint8_t* name_bytes, Removal removal) {
    const auto module = module_name_arg(module_text);
    if (!module || list == nullptr || deleted == nullptr || name_bytes == nullptr) return kInvalidParameter;
    *deleted = 0;
    bool removed = false;
    const Status status =
        delete_entries(*module, *list, removed, name_of(name_bytes), removal,
                       [list](std::string_view line) { return parse_slots(line, *list, Form::old_form); });
    *deleted = removed ? 1 : 0;
    return status;
}

Status delete_named(std::string_view module, WorkingSet& set, bool& deleted, const Name& name, Removal removal) {
    return delete_entries(std::string(module), set.list(), deleted, name, removal,
                          [&set](std::string_view line) { return parse_named_slots(line, set, Form::old_form); });
}

}  // namespace

Status delete_old_adapter(std::string_view module, WorkingSet& set, bool& deleted, const Name& port) {
    return delete_named(module, set, deleted, port, remove_adapter);
}

Status delete_old_targets(std::string_view module, WorkingSet& set, bool& deleted, const Name& node) {
    return delete_named(module, set, deleted, node, remove_targets);
}

bool remove_adapter(HbaDataList& list, const Name& port) {
    HbaDataEntry* slot = slot_of_port(list, port);
    if (slot == nullptr) return false;
    std::memset(slot->AdapterPortName, 0, sizeof slot->AdapterPortName);
    return true;
}

bool remove_targets(HbaDataList& list, const Name& node) {
    bool removed = false;
    const auto drop = [&](auto& entry) {
        if (std::memcmp(entry.NodeName, node.data(), node.size()) != 0) return;
        std::memset(entry.NodeName, 0, sizeof entry.NodeName);
        std::memset(entry.PortName, 0, sizeof entry.PortName);
        removed = true;
    };
    for (HbaDataEntry& slot : list.Entry) {
        if (is_zero(slot.AdapterPortName)) continue;
        for (std::size_t k = 0; k < std::min<std::size_t>(slot.PortSummary->EntryCount, FO_LIST_ENTRIES); ++k)
            drop(slot.PortSummary->Entry[k]);
        for (std::size_t k = 0; k < std::min<std::size_t>(slot.LunDataList->EntryCount, FO_LIST_ENTRIES); ++k)
            drop(slot.LunDataList->DataEntry[k]);
    }
    return removed;
}

}  // namespace morix::persist

using namespace morix::persist;

extern "C" {

uint32_t bkapi_get_optline_from_old_file(uint32_t instance, char* line) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        const auto module = module_of_record(instance);
        if (!module || line == nullptr) return kInvalidParameter;
        std::string found;
        if (const Status s = read_options_line(kOldConfFiles, *module, found); s != kOk) return s;
        std::memcpy(line, found.c_str(), found.size() + 1);
        return kOk;
    });
}

uint32_t bkapi_set_optline_to_old_file(uint32_t instance, const char* line) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        const auto module = module_of_record(instance);
        if (!module || line == nullptr) return kInvalidParameter;
        const std::size_t length = strnlen(line, kLineMax + 1);
        if (length > kLineMax) return kDataUnusable;
        return write_old_line(*module, std::string(line, length));
    });
}

uint32_t bkapi_get_data_from_old_line(const char* line, HbaDataList* list) {
    if (line == nullptr || list == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        return parse_slots(std::string_view(line, strnlen(line, kLineMax)), *list, Form::old_form).status;
    });
}

uint32_t bkapi_set_data_to_old_line(char* line, const HbaDataList* list, uint32_t source) {
    if (line == nullptr || list == nullptr || source < 1 || source > 2) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        std::string out;
        if (const Status s =
                rebuild_old_line(std::string_view(line, strnlen(line, kLineMax)), *list, static_cast<int>(source), out);
            s != kOk)
            return s;
        std::memcpy(line, out.c_str(), out.size() + 1);
        return kOk;
    });
}

uint32_t bkapi_get_data_from_old_persist_store(uint32_t instance, TGT_LUN_DATA_LIST* lun_data,
                                               FoPortSummaryList* port_summary, const FoAdapterKey* adapter) {
    return morix::at_c_boundary<morix::SdOutcomes>(
        [&]() -> uint32_t { return read_old(instance, lun_data, port_summary, adapter); });
}

uint32_t bkapi_set_data_to_old_persist_store(uint32_t instance, const FoAdapterKey* adapter,
                                             const TGT_LUN_DATA_LIST* lun_data, const FoPortSummaryList* port_summary) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        return store_old(instance, adapter, CallerLists{lun_data, port_summary});
    });
}

uint32_t bkapi_get_old_persist_dev_entry_list(const char* module, HbaDataList* list) {
    return morix::at_c_boundary<morix::SdOutcomes>(
        [&]() -> uint32_t { return entry_list(module, list); });
}

uint32_t bkapi_get_old_persist_tgt_entry_list(const char* module, HbaDataList* list) {
    return morix::at_c_boundary<morix::SdOutcomes>(
        [&]() -> uint32_t { return entry_list(module, list); });
}

uint32_t bkapi_del_old_persist_dev_entry(const char* module, HbaDataList* list, uint8_t* deleted,
                                         const uint8_t* port_name) {
    return morix::at_c_boundary<morix::SdOutcomes>(
        [&]() -> uint32_t { return delete_into_list(module, list, deleted, port_name, remove_adapter); });
}

uint32_t bkapi_del_old_persist_tgt_entry(const char* module, HbaDataList* list, uint8_t* deleted,
                                         const uint8_t* node_name) {
    return morix::at_c_boundary<morix::SdOutcomes>(
        [&]() -> uint32_t { return delete_into_list(module, list, deleted, node_name, remove_targets); });
}

}  // extern "C"
