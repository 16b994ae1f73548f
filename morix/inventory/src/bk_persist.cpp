// The new-form persistent binding store "/etc/<module>.conf", mirrored into
// the driver's configuration module object, and the utilities the stores
// share.
#include "morix/bk_persist.h"

#include "bk_lbtype.h"
#include "bk_persist_data.h"
#include "bk_persist_files.h"
#include "legacy_layer.h"

#include "morix/conf_module.h"
#include "morix/logmessage.h"
#include "morix_boundary.h"

#include <cstring>
#include <vector>

namespace morix::persist {
namespace {

// The marking and the detection judge an options line by what follows the
// first 15 characters of its match ("options " and a seven-letter name).
constexpr std::size_t kOptionsHeadLength = 15;

// The length is fixed, whatever the module is called: "options " and a name of four letters make
// 12 characters, so at least four more must follow, a line end in `line` being one of them.
bool has_text_after_head(std::string_view line, std::size_t match) { return line.size() > match + kOptionsHeadLength; }

// The store text the module object holds, when it holds one.
std::optional<std::string> module_object_text(const std::string& module) {
    // The buffer starts zeroed and its last byte is set to zero again after the call, so building
    // the string from it ends inside the buffer however much was filled in.
    std::vector<char> buffer(BKAPI_OPT_VALS_SIZE, '\0');
    if (bkapi_get_opt_vals(module.c_str(), buffer.data()) != 0) return std::nullopt;
    buffer.back() = '\0';
    std::string text(buffer.data());
    // An empty text counts as no text, which lets current_store_text go on to the store file.
    if (text.empty()) return std::nullopt;
    return text;
}

// The slot of the adapter with `wwpn`, else the first free one.
HbaDataEntry* slot_for(HbaDataList& list, const Name& wwpn) {
    // The first pass looks for the adapter in all slots before a free one is considered; otherwise
    // a free slot ahead of its own would give the adapter a second entry. A zero name is no match
    // here, as it marks a free slot.
    for (HbaDataEntry& slot : list.Entry)
        if (std::memcmp(slot.AdapterPortName, wwpn.data(), wwpn.size()) == 0 && !is_zero(wwpn)) return &slot;
    for (HbaDataEntry& slot : list.Entry)
        if (is_zero(slot.AdapterPortName)) return &slot;
    // No slot carries the name and none is free; build_store_text reports this as kOutOfMemory.
    return nullptr;
}

// Merges the caller's list into the slot; the source the writer takes.
int merge_caller_data(HbaDataEntry& slot, const CallerLists& caller) {
    // The port summaries take precedence: when both lists are given, the LUN list is not merged.
    // The returned source must fit the list that was merged, since slot_tokens writes the targets
    // from that one only.
    if (caller.summaries != nullptr) {
        merge_targets(*slot.PortSummary, *caller.summaries);
        return BKAPI_SOURCE_PORT_SUMMARY;
    }
    if (caller.luns != nullptr) {
        merge_luns(*slot.LunDataList, *caller.luns);
        return BKAPI_SOURCE_LUN_DATA;
    }
    return BKAPI_SOURCE_ADAPTERS_ONLY;
}

// Steps from reading the store to the text to save; kOk and `text` set.
Status build_store_text(const std::string& module, std::uint32_t instance, const FoAdapterKey& names,
                        const CallerLists& caller, std::string& text) {
    // The store is rewritten as a whole: the stored text is read into all slots, the caller's list
    // is merged into the slot of its adapter, and a new text is made from the slots.
    // Load-balancing tokens have no place in the slots and are carried separately in `lb_pairs`.
    WorkingSet set;
    if (!set.allocate()) return kOutOfMemory;
    // Targets new to a store start as the reader would give them back.
    set_default_flags(set.list(), FO_HBA_SLOTS, default_lun_flags(Form::new_form));
    std::uint8_t has_old_data = 0;
    // When the old modules file still holds data for this module, the store file is not consulted
    // and only the module object's text counts. An old file that cannot be read does not stop the
    // save; the store file is then allowed.
    const bool old_file_readable = bkapi_read_old_conf_file(module.c_str(), &has_old_data) == kOk;
    std::optional<std::string> stored;
    if (const Status read = current_store_text(module, !old_file_readable || has_old_data == 0, stored); read != kOk)
        return read;
    std::vector<LbPair> lb_pairs;
    // Without a stored text the slots stay empty and the new store holds just this adapter.
    if (stored) {
        // The text is made anew from the lists, so whatever they cannot hold would vanish from the
        // store. The save is refused instead, and the store stays as it is.
        if (parse_slots(*stored, set.list(), Form::new_form).beyond_bounds ||
            read_lb_pairs(*stored, LB_ALL_ENTRIES, lb_pairs) != kOk) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "FoSetDataToPersistentStorage: %s holds what cannot be rewritten",
                           store_path(module).c_str());
            return kDataUnusable;
        }
    }
    // The slot is looked up by the port name in the legacy record and then takes the port name the
    // caller passed, so entries stored under the record's name go on under the caller's.
    HbaDataEntry* slot = slot_for(set.list(), name_of(legacy::record(instance).wwpn));
    if (slot == nullptr) return kOutOfMemory;
    std::memcpy(slot->AdapterPortName, names.PortName, sizeof slot->AdapterPortName);
    const int source = merge_caller_data(*slot, caller);
    // Merged port summaries can bring new paths to a target, so the path numbers are renewed
    // across all slots before the text is made.
    if (source == BKAPI_SOURCE_PORT_SUMMARY) validate_path_indexes(set.list());
    text = slot_tokens(set.list(), source, write_rules(Form::new_form)) + "\n";
    // The length is tested twice because the load-balancing tokens are added in between and make
    // the text longer. The pairs carry no keys, so keys are given anew: two targets of type 1
    // stored with keys 3 and 5 come back with 0 and 1.
    if (text.size() > kStoreTextMax || apply_lb_pairs(text, lb_pairs) != kOk || text.size() > kStoreTextMax) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "FoSetDataToPersistentStorage: the new store text cannot be written");
        return kDataUnusable;
    }
    return kOk;
}

// A null list fits. The counts are tested before the lock is taken and before anything is merged,
// so a list with an impossible count changes nothing.
bool caller_counts_fit(const CallerLists& caller) {
    return (caller.luns == nullptr || count_fits(caller.luns->EntryCount)) &&
           (caller.summaries == nullptr || count_fits(caller.summaries->EntryCount));
}

}  // namespace

// The store's text from the module object, else from the store file; with
// `file_allowed` false only from the object.
Status current_store_text(const std::string& module, bool file_allowed, std::optional<std::string>& text) {
    text = module_object_text(module);
    // With `file_allowed` false and nothing in the object the result is still kOk, with `text`
    // empty; the callers must test the optional, not only the status.
    if (text || !file_allowed) return kOk;
    std::string content;
    switch (read_store(module, content)) {
    case StoreRead::ok: text = std::move(content); return kOk;
    // A store that does not exist yet is no error, as the first save has to start from nothing.
    // One that exists but cannot be read whole must fail, or a rewrite would drop the part not
    // read.
    case StoreRead::missing: return kOk;
    case StoreRead::unreadable: break;
    }
    TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s cannot be read whole; nothing was changed", store_path(module).c_str());
    return kDataUnusable;
}

// Saves the text, mirrors it into the module object and marks the old
// modules file; the store file is put back when the object refuses it.
Status save_and_mirror(const std::string& module, const std::string& text, std::uint32_t instance, bool update_old) {
    // The file is written first, and when that fails the object is not touched. When the object
    // then refuses the text, the file goes back, so that both keep telling the same.
    if (const Status saved = save_store(module, text); saved != kOk) return saved;
    if (bkapi_set_opt_vals(module.c_str(), text.c_str()) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: the module object refused the store text; store restored",
                       module.c_str());
        restore_store(module);
        return kDataUnusable;
    }
    // The marking comes last, once file and object hold the new text; its own status is not passed
    // on, and the result stays kOk.
    if (update_old) bkapi_update_old_conf_file(module.c_str(), instance);
    return kOk;
}

Status detect_old_data(std::string_view module, bool& has_old_data) {
    has_old_data = false;
    ConfigFile file;
    // The flag is already false at this point, so after a failed read it says "no old data" and
    // only the status tells the difference.
    if (read_first_config(kOldConfFiles, file) != kOk) return kDataUnusable;
    for (const std::string& line : file.lines) {
        if (is_comment(line)) continue;
        const auto match = find_options(line, module);
        // All three must hold for the same line that is not a comment: it is an options line of
        // this module, long enough, and names "bk2xopts=".
        if (match && has_text_after_head(line, *match) && line.find("bk2xopts=") != std::string::npos)
            has_old_data = true;
    }
    return kOk;
}

Status mark_for_new_store(std::string_view module) {
    ConfigFile file;
    if (read_first_config(kMarkedConfFiles, file) != kOk) return kDataUnusable;
    bool marked = false;
    bool cut = false;
    // Every matching options line is marked, not just the first. The changes are made in memory
    // and reach the file only through write_config at the end.
    for (std::string& line : file.lines) {
        if (is_comment(line)) continue;
        const auto match = find_options(line, module);
        if (!match || !has_text_after_head(line, *match)) continue;
        marked = true;
        // The insertion point is right behind the module name: "options abcdefg x=1" becomes
        // "options abcdefg ConfigRequired=1 x=1". A line that names the setting already, with
        // whatever value, is left alone, so marking twice adds nothing.
        if (line.find("ConfigRequired=") == std::string::npos)
            line.insert(*match + std::string_view("options ").size() + module.size(), " ConfigRequired=1");
        if (line.find("bk2xuseextopts=") != std::string::npos || file.modprobe_kind) continue;
        if (const std::size_t old = line.find("bk2xopts="); old != std::string::npos) {
            // The cut starts one character before "bk2xopts=", taking the separating blank along,
            // and runs to the end of the line, so the line end and any option behind it go too.
            line.erase(old == 0 ? 0 : old - 1);
            cut = true;
        } else {
            // The line end has to go first, or the setting appended below would land on a line of
            // its own.
            line = std::string(without_line_end(line));
        }
        line += " bk2xuseextopts=1\n";
        // Returning here leaves the file as it was, since nothing has been written yet.
        if (line.size() > kLineMax) return kDataUnusable;
    }
    if (!marked) {
        const std::string head = "options " + std::string(module) + " ConfigRequired=1";
        // The added "\n" closes a last line that had no line end, so that the new options line
        // cannot run into it; otherwise it is a blank line in between.
        file.lines.emplace_back("\n");
        file.lines.push_back(head + (file.modprobe_kind ? "\n" : " bk2xuseextopts=1\n"));
    }
    // The ".zbak" suffix is passed only when old binding data was cut from a line.
    return write_config(file, file.lines, cut ? ".zbak" : "");
}

Status get_from_store(std::uint32_t instance, TGT_LUN_DATA_LIST* luns, FoPortSummaryList* summaries,
                      const FoAdapterKey* names) {
    const auto module = module_of_record(instance);
    if (!module || names == nullptr) return kInvalidParameter;
    LibraryLock lock;
    if (!lock.held()) return lock_refused("FoGetDataFromPersistentStorage");
    std::optional<std::string> text;
    // Reading always allows the store file, whereas a save leaves it out while the old modules
    // file holds data.
    if (const Status read = current_store_text(*module, true, text); read != kOk) return read;
    if (!text) return kDataUnusable;
    WorkingSet set;
    // One slot is enough, because parse_slot_of_port puts the adapter it finds into slot 0.
    if (!set.allocate(1)) return kOutOfMemory;
    const Name port = name_of(names->PortName);
    parse_slot_of_port(*text, set.list(), port);
    // When the text does not name the port, the slot does not carry its name, and the caller's
    // lists stay untouched. The result is kOk all the same, so the caller cannot tell this from
    // the status.
    if (name_of(set.slot(0).AdapterPortName) == port) {
        if (summaries != nullptr) std::memcpy(summaries, set.slot(0).PortSummary, sizeof *summaries);
        if (luns != nullptr) std::memcpy(luns, set.slot(0).LunDataList, sizeof *luns);
    }
    return kOk;
}

Status set_to_store(std::uint32_t instance, const FoAdapterKey* names, const CallerLists& caller) {
    const auto module = module_of_record(instance);
    if (!module || names == nullptr) return kInvalidParameter;
    if (!caller_counts_fit(caller)) return kDataUnusable;
    // The lock covers the whole way from reading the stored text to mirroring the new one, so that
    // two saves cannot each start from the same old text and lose one of the changes.
    LibraryLock lock;
    if (!lock.held()) return lock_refused("FoSetDataToPersistentStorage");
    std::string text;
    if (const Status built = build_store_text(*module, instance, *names, caller, text); built != kOk) return built;
    const Status result = save_and_mirror(*module, text, instance, true);
    // This runs after a failed save too; the value returned is that of the save.
    run_depmod();
    return result;
}

Status save_lb_text(std::uint32_t instance, const std::string& text, bool update_old) {
    const auto module = module_of_record(instance);
    if (!module) return kInvalidParameter;
    if (text.size() > kStoreTextMax) return kDataUnusable;
    return save_and_mirror(*module, text, instance, update_old);
}

}  // namespace morix::persist

using namespace morix::persist;

namespace {

bool module_arg(const char* module, std::string& name) {
    const auto valid = module_name_arg(module);
    if (valid) name = *valid;
    return valid.has_value();
}

// `out` needs one byte more than the text for the terminator. Nothing is checked here, so the
// caller's buffer must be large enough.
void copy_text(std::string_view text, char* out) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
}

}  // namespace

extern "C" {

uint32_t bkapi_get_opt_from_file(const char* module, char* buffer) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        std::string name;
        if (!module_arg(module, name) || buffer == nullptr) return kInvalidParameter;
        std::string text;
        if (read_store(name, text) != StoreRead::ok) return kDataUnusable;
        copy_text(text, buffer);
        return kOk;
    });
}

uint32_t bkapi_save_line_to_file(const char* module, const char* text) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        std::string name;
        if (!module_arg(module, name) || text == nullptr) return kInvalidParameter;
        // Counting one character past the limit tells a text of exactly kStoreTextMax, which is
        // saved, from a longer one, which is refused rather than cut.
        const std::size_t length = strnlen(text, kStoreTextMax + 1);
        if (length > kStoreTextMax) return kDataUnusable;
        return save_store(name, std::string_view(text, length));
    });
}

int bkapi_restore_config_file(const char* module) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        std::string name;
        if (!module_arg(module, name)) return -1;
        return restore_store(name);
    });
}

uint32_t bkapi_read_old_conf_file(const char* module, uint8_t* has_old_data) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        std::string name;
        if (!module_arg(module, name) || has_old_data == nullptr) return kInvalidParameter;
        bool has = false;
        // The flag is written back whatever the status, so after a failed read the caller gets 0
        // together with the error.
        const Status status = detect_old_data(name, has);
        *has_old_data = has ? 1 : 0;
        return status;
    });
}

uint32_t bkapi_update_old_conf_file(const char* module, uint32_t /*instance*/) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        std::string name;
        if (!module_arg(module, name)) return kInvalidParameter;
        return mark_for_new_store(name);
    });
}

uint32_t bkapi_write_default_preferred(char* text, const uint8_t* flags, uint32_t* position, uint32_t top) {
    // The block runs from `top` - 255 to `top`, so `top` must be at least 255 and below
    // FO_MAX_LUNS to stay within the flags. A return of 0 stands for refused arguments as well as
    // for a block without a preferred LUN.
    if (text == nullptr || flags == nullptr || position == nullptr || top < 255 || top >= FO_MAX_LUNS) return 0;
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        std::string digits;
        const unsigned preferred = append_preferred_mask(digits, std::span(flags, FO_MAX_LUNS), top);
        // The 64 digits go in at the current position, which then moves on: from 10 to 74. The
        // terminator written behind them is overwritten by the next block.
        copy_text(digits, text + *position);
        *position += static_cast<uint32_t>(digits.size());
        return preferred;
    });
}

void bkapi_write_default_disabled(char* text, const uint8_t* flags, uint32_t* position, uint32_t top) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (text == nullptr || flags == nullptr || position == nullptr || top < 255 || top >= FO_MAX_LUNS) return;
        std::string digits;
        append_disabled_mask(digits, std::span(flags, FO_MAX_LUNS), top);
        copy_text(digits, text + *position);
        *position += static_cast<uint32_t>(digits.size());
    });
}

uint32_t bkapi_read_default_preferred(const char* text, uint8_t* flags, uint32_t top) {
    if (text == nullptr || flags == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        // One hex digit covers four LUNs, so the 256 LUNs of a block take 64 digits; whatever
        // follows in `text` is not looked at.
        return read_preferred_mask(std::string_view(text, strnlen(text, 64)), std::span(flags, FO_MAX_LUNS), top)
                   ? kOk
                   : kDataUnusable;
    });
}

uint32_t bkapi_read_default_disabled(const char* text, uint8_t* flags, uint32_t top) {
    if (text == nullptr || flags == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        return read_disabled_mask(std::string_view(text, strnlen(text, 64)), std::span(flags, FO_MAX_LUNS), top)
                   ? kOk
                   : kDataUnusable;
    });
}

uint32_t bkapi_validate_portsummary_data(HbaDataList* list) {
    if (list == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        validate_path_indexes(*list);
        return kOk;
    });
}

uint32_t bkapi_alloc_hbalist_databufs(HbaDataList* list, uint32_t slots) {
    if (list == nullptr || slots > FO_HBA_SLOTS) return 1;
    // Buffers allocated before a failure stay in the list, so the caller has to release them after
    // a return of 1 as well.
    return alloc_slot_buffers(*list, slots) ? 0 : 1;
}

void bkapi_free_hbalist_databufs(HbaDataList* list, uint32_t slots) {
    if (list != nullptr) free_slot_buffers(*list, slots);
}

uint32_t bkapi_get_data_from_line(const char* text, HbaDataList* list) {
    if (text == nullptr) return kDataUnusable;
    if (list == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        // The slots must have their buffers before this call. Only the status comes back, and a
        // token beyond the bounds of the lists does not show in it.
        return parse_slots(std::string_view(text, strnlen(text, kStoreTextMax)), *list, Form::new_form).status;
    });
}

uint32_t bkapi_get_data_from_line_for_wwpn(const char* text, HbaDataList* list, const uint8_t* port_name) {
    if (text == nullptr) return kDataUnusable;
    if (list == nullptr || port_name == nullptr) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        return parse_slot_of_port(std::string_view(text, strnlen(text, kStoreTextMax)), *list, name_of(port_name))
            .status;
    });
}

uint32_t bkapi_set_data_to_line(const HbaDataList* list, char* output, uint32_t source) {
    if (list == nullptr || output == nullptr || source > BKAPI_SOURCE_LUN_DATA) return kInvalidParameter;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        const std::string text = slot_tokens(*list, static_cast<int>(source), write_rules(Form::new_form)) + "\n";
        // The length is tested before the copy, so a text that is too long leaves `output`
        // unchanged; otherwise up to kStoreTextMax characters and a terminator are written.
        if (text.size() > kStoreTextMax) return kDataUnusable;
        copy_text(text, output);
        return kOk;
    });
}

// A slot is free when its port name is all zero. With every slot taken the result is 1 and `*slot`
// is not written.
uint32_t bkapi_get_free_conf_inst(const HbaDataList* list, uint32_t* slot) {
    if (list == nullptr || slot == nullptr) return 1;
    for (uint32_t i = 0; i < FO_HBA_SLOTS; ++i) {
        if (is_zero(list->Entry[i].AdapterPortName)) {
            *slot = i;
            return 0;
        }
    }
    return 1;
}

void update_new_targets_from_user(FoPortSummaryList* stored, const FoPortSummaryList* caller) {
    if (stored != nullptr && caller != nullptr) merge_targets(*stored, *caller);
}

void update_new_luns_from_user(TGT_LUN_DATA_LIST* stored, const TGT_LUN_DATA_LIST* caller) {
    if (stored != nullptr && caller != nullptr) merge_luns(*stored, *caller);
}

uint32_t FoGetDataFromPersistentStorage(uint32_t instance, TGT_LUN_DATA_LIST* lun_data, FoPortSummaryList* port_summary,
                                        const FoAdapterKey* names) {
    return get_from_store(instance, lun_data, port_summary, names);
}

uint32_t FoSetDataToPersistentStorage(uint32_t instance, const FoAdapterKey* names, const TGT_LUN_DATA_LIST* lun_data,
                                      const FoPortSummaryList* port_summary) {
    return set_to_store(instance, names, CallerLists{lun_data, port_summary});
}

}  // extern "C"
