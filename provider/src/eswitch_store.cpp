/*
 * Turns the eSwitch entries of NIC functions into text lines and puts such lines back into the
 * adapters. A save walks the adapter list, gathers one key and value per NIC function and writes
 * the collected text in one go. A restore parses the file once into SavedLines, looks up each
 * function by its key, edits a copy of the adapter's table and writes that copy only when no
 * function failed. Both directions build keys with key_of and walk kSavedFields, so changing
 * either affects whether existing files can still be read.
 */
#include "eswitch_store.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "npar_operations.h"
#include "preference_files.h"
#include "provider_log.h"
#include "state_folder.h"
#include "text_functions.h"

#include "brenik/files.h"
#include "morix/morix_api.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include <unistd.h>

namespace provider::eswitch {
namespace {

using Log = Brenik_NIC_Utils;

// The twelve saved fields in their order, with where each lives in a
// function's eSwitch entry ("pad0" lives nowhere and is always 0).
struct SavedField {
    const char* name;
    // At most one of the two member pointers is set. A row with neither is written as 0 and
    // changes nothing when it is read back.
    std::uint32_t CNA_NPAR_ESW_PROP::*prop;
    std::uint32_t CNA_NPAR_ESW_POLICY::*policy;
};
// Rows are written in this order but read back by name, so moving a row keeps existing files
// readable, while renaming one makes its saved token match nothing.
constexpr std::array<SavedField, 12> kSavedFields{{
    {"ivlan_id", &CNA_NPAR_ESW_PROP::ivlan_id, nullptr},
    {"ovlan_id", &CNA_NPAR_ESW_PROP::ovlan_id, nullptr},
    {"anti_spoof_chk", &CNA_NPAR_ESW_PROP::anti_spoof_chk, nullptr},
    {"prop_data1", &CNA_NPAR_ESW_PROP::prop_data1, nullptr},
    {"mac_addr_change", nullptr, &CNA_NPAR_ESW_POLICY::mac_addr_change},
    {"host_vlan_tag", nullptr, &CNA_NPAR_ESW_POLICY::host_vlan_tag},
    {"promisc_mode", nullptr, &CNA_NPAR_ESW_POLICY::promisc_mode},
    {"vlan_filter", nullptr, &CNA_NPAR_ESW_POLICY::vlan_filter},
    {"vlan_strip", nullptr, &CNA_NPAR_ESW_POLICY::vlan_strip},
    {"offload_flags", nullptr, &CNA_NPAR_ESW_POLICY::offload_flags},
    {"policy_data1", nullptr, &CNA_NPAR_ESW_POLICY::policy_data1},
    {"pad0", nullptr, nullptr},
}};

constexpr std::uint32_t kTablesNeeded = MORIX_NPAR_ESWITCH_CONFIG | MORIX_NPAR_ACTIVE_REGION;

bool has_tables(const _morix_adapter_t& adapter) {
    // Comparing with the full mask, rather than with zero, demands both bits: an adapter with only
    // one valid table does not pass.
    return (adapter.npar_mgmt.NparValidBits & kTablesNeeded) == kTablesNeeded;
}

// An empty result means the path could not be built; both callers test for it before they use the
// path.
std::string file_path() {
    char path[1024];
    if (!GetPrefFileFullPath(kFileName, path)) return {};
    return path;
}

// The whole save file when it is a regular file of the provider's own.
std::optional<std::string> read_saved_file() {
    const brenik::files::Fd fd = state::open_own_file(kFileName, false);
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        // A read interrupted by a signal is repeated. Any other error drops the text read so far,
        // so a partial file is never parsed as if it were whole.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return text;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// The functions both tables hold, each once: its ROM settings entry and
// its eSwitch entry.
struct FunctionTables {
    std::span<CNA_NPAR_SETTINGS> rom;
    std::span<CNA_NPAR_ESWITCH_PARAMS> eswitch;
    // The shorter table sets the bound, so an index below count() is valid in both spans: 8 ROM
    // entries and 4 eSwitch entries give functions 0 to 3.
    std::size_t count() const { return std::min(rom.size(), eswitch.size()); }
};

// The eSwitch buffer is a separate argument so that a save can pass the cached table and a restore
// its edited copy, while the ROM settings come from the adapter's cache in both cases.
FunctionTables tables_of(const _morix_npar_mgmt_t& npar, const _morix_npar_buf_t& eswitch) {
    return {npar::table_entries<CNA_NPAR_SETTINGS>(npar.ActiveNparRegion),
            npar::table_entries<CNA_NPAR_ESWITCH_PARAMS>(eswitch, npar::kESwitchHeader)};
}

// The port number comes from the ROM entry, not from the eSwitch entry. A function whose ROM port
// has changed since the save therefore gets another key and no longer finds its line.
std::string key_of(const _morix_adapter_t& adapter, const CNA_NPAR_SETTINGS& rom, std::uint32_t function) {
    return SerializeKeyForNPARESwitchCfg(field_text(adapter.SerialNumber), field_text(adapter.npar_mgmt.PciBusId),
                                         rom.port_num, function);
}

// RestoreNPARESwitchCfg: 0, or 1 when the function cannot be restored.
std::uint32_t RestoreNPARESwitchCfg(const _morix_adapter_t& adapter, const FunctionTables& tables,
                                    CNA_NPAR_ESW_HEADER& header, std::uint32_t function, const SavedLines& saved) {
    const std::string mgmt = field_text(adapter.npar_mgmt.MgmtFuncIfName);
    const bool nic = npar::IsNicStateWord(tables.rom[function].cap_mask);
    const std::optional<std::string> value = saved.value(key_of(adapter, tables.rom[function], function));
    // Four cases follow. A saved NIC function is restored; a saved line without a NIC function, or
    // a NIC function without a line, is a failure; neither a line nor a NIC function is normal and
    // gives 0.
    if (value && nic) {
        // The port map gains one bit per restored function: functions 0 and 2 give 0x1 | 0x100 =
        // 0x101. A function beyond the masks gets no bit, but its entry is still filled in below.
        if (function < npar::NPARPortMasks.size())
            header.port_map |= NPAR_PortMasks[function % NPAR_PortMasks.size()];
        else
            Log::DebugPrint("RestoreNPARESwitchCfg: no port mask for mgmt_func=%s, function_id=%u", mgmt.c_str(),
                            function);
        CNA_NPAR_ESWITCH_PARAMS& entry = tables.eswitch[function];
        entry.port_prop.valid = 1;
        entry.port_policy.valid = 1;
        // Only fields named in the saved text are overwritten, so a field the line lacks keeps the
        // value copied from the adapter's cached table.
        DeserializeValuesForNPARESwitchCfg(*value, entry.port_prop, entry.port_policy);
        return 0;
    }
    if (value) {
        Log::LogError("RestoreNPARESwitchCfg: Although NPAR ESwitch info found in the file for mgmt_func=%s, "
                      "function_id=%u, the function is not a NIC function",
                      mgmt.c_str(), function);
        return 1;
    }
    if (nic) {
        Log::LogError("RestoreNPARESwitchCfg: Although the function is a NIC function, no NPAR ESwitch info found in "
                      "the file for mgmt_func=%s, function_id=%u",
                      mgmt.c_str(), function);
        return 1;
    }
    Log::DebugPrint("RestoreNPARESwitchCfg: no NPAR ESwitch info found in the file for mgmt_func=%s, function_id=%u",
                    mgmt.c_str(), function);
    return 0;
}

// Letter case is ignored, so "VLAN_STRIP" in a file sets the same field as "vlan_strip".
bool field_name_is(std::string_view name, const char* field) { return equal_ignoring_case(name, field); }

}  // namespace

const std::array<std::uint32_t, 8> NPAR_PortMasks{0x1, 0x10, 0x100, 0x1000, 0x10000, 0x100000, 0x1000000, 0x10000000};

SavedLines::SavedLines(std::string_view text) {
    while (!text.empty()) {
        // A last line without a newline ends at the end of the text; the same clamp on removal
        // keeps remove_prefix within bounds.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // The length is tested before a trailing carriage return is removed, so that character
        // counts towards the limit.
        if (line.size() > kMaxLine) continue;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        std::string_view value = line.substr(equals + 1);
        // The value ends at a second "=", if there is one: "k=a#1;=x" yields the key "k" and the
        // value "a#1;".
        value = value.substr(0, std::min(value.find('='), value.size()));
        // emplace does not replace an existing key, which is what makes the first line count. That
        // holds for a first line with an empty value too: it hides a later, filled line of the
        // same key.
        values_.emplace(std::string(line.substr(0, equals)), std::string(value));
    }
}

std::optional<std::string> SavedLines::value(const std::string& key) const {
    const auto found = values_.find(key);
    // An empty value is reported like a missing key, so a NIC function with the line "key=" counts
    // as having no saved settings.
    if (found == values_.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

// The lookup in SavedLines is an exact, case-sensitive match, so saving and restoring must join
// the same parts in the same order. Any change of format here leaves the lines of existing files
// unfound.
std::string SerializeKeyForNPARESwitchCfg(std::string_view serial, std::string_view busId, std::uint32_t port,
                                          std::uint32_t function) {
    char number[16];
    std::string key(serial);
    key += '_';
    key += busId;
    for (const std::uint32_t part : {port, function}) {
        (void)utoa(part, number);
        key += '_';
        key += number;
    }
    return key;
}

// Appends one token, such as "ivlan_id#100;". The "#" and ";" are the separators the Deserialize
// functions split at, so a field name must contain neither, nor "=", which would end the value in
// SavedLines.
void SerializeNPAREswitchCfgField_UInt32(std::string& out, const char* name, std::uint32_t value) {
    char number[16];
    (void)utoa(value, number);
    out += name;
    out += '#';
    out += number;
    out += ';';
}

// With decimal numbers of up to ten digits the twelve tokens take at most 265 characters, which
// leaves 501 for the key and one for "=" within kMaxLine. New fields use up that room, and a line
// over the limit is skipped on reading.
std::string SerializeValueForNPARESwitchCfg(const CNA_NPAR_ESW_PROP& prop, const CNA_NPAR_ESW_POLICY& policy) {
    std::string out;
    for (const SavedField& field : kSavedFields) {
        const std::uint32_t value = field.prop != nullptr ? prop.*field.prop
                                    : field.policy != nullptr ? policy.*field.policy
                                                              : 0;
        SerializeNPAREswitchCfgField_UInt32(out, field.name, value);
    }
    return out;
}

void DeserializeValueForNPARESwitchCfg(std::string_view token, CNA_NPAR_ESW_PROP& prop, CNA_NPAR_ESW_POLICY& policy) {
    const std::size_t hash = token.find('#');
    // A token without "#" or without a name is logged and skipped, and the remaining tokens of the
    // line are still applied.
    if (hash == std::string_view::npos || hash == 0) {
        Log::DebugPrint("DeserializeValueForNPARESwitchCfg: either tokenKey or tokenVal is NULL, so exiting");
        return;
    }
    const std::string_view name = token.substr(0, hash);
    const std::string number(token.substr(hash + 1));
    // A number that does not parse, or needs more than 32 bits, changes
    // nothing.
    std::uint64_t value = 0;
    // Parsing into 64 bits lets the range test see an overflow: 4294967295 is accepted, while
    // 4294967296 is refused instead of wrapping to 0.
    if (number.empty() || atollu(number.c_str(), value) != 1 || value > 0xFFFFFFFFu) return;
    for (const SavedField& field : kSavedFields) {
        if (!field_name_is(name, field.name)) continue;
        if (field.prop != nullptr) prop.*field.prop = static_cast<std::uint32_t>(value);
        if (field.policy != nullptr) policy.*field.policy = static_cast<std::uint32_t>(value);
        // The first matching row ends the search. "pad0" matches too but has no member to set, and
        // an unknown name runs through the table without effect.
        return;
    }
}

void DeserializeValuesForNPARESwitchCfg(std::string_view text, CNA_NPAR_ESW_PROP& prop, CNA_NPAR_ESW_POLICY& policy) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(';'), text.size());
        // Empty tokens, as in ";;", are passed over, and a last token without ";" is still read.
        if (end != 0) DeserializeValueForNPARESwitchCfg(text.substr(0, end), prop, policy);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

void SaveESwitchCfg(const _morix_adapter_t& adapter, Lines& lines) {
    if (!has_tables(adapter)) return;
    const FunctionTables tables = tables_of(adapter.npar_mgmt, adapter.npar_mgmt.ESwitchConfig);
    for (std::uint32_t f = 0; f < tables.count(); ++f) {
        // The ROM settings decide whether a function is a NIC; other functions get no line, which
        // matches what the restore expects of them.
        if (!npar::IsNicStateWord(tables.rom[f].cap_mask)) continue;
        std::string key = key_of(adapter, tables.rom[f], f);
        std::string value = SerializeValueForNPARESwitchCfg(tables.eswitch[f].port_prop, tables.eswitch[f].port_policy);
        // The search covers lines gathered from earlier adapters as well. A repeated key takes the
        // newer value but keeps its old place, so the file holds each key once.
        const auto same = std::find_if(lines.begin(), lines.end(), [&](const auto& line) { return line.first == key; });
        if (same != lines.end())
            same->second = std::move(value);
        else
            lines.emplace_back(std::move(key), std::move(value));
    }
}

std::uint32_t RestoreESwitchCfg(_morix_adapter_t* adapter, const SavedLines& saved) {
    if ((adapter->npar_mgmt.NparValidBits & MORIX_NPAR_ESWITCH_CONFIG) == 0) {
        Log::LogError("RestoreESwitchCfg: no ESWData exiting");
        return npar::kESwitchNotRestored;
    }
    if ((adapter->npar_mgmt.NparValidBits & MORIX_NPAR_ACTIVE_REGION) == 0) {
        Log::LogError("RestoreESwitchCfg: no npar_settings - exiting");
        return npar::kESwitchNotRestored;
    }
    // The restore edits a copy: a restore that fails leaves the cache as
    // the adapter has it.
    const _morix_npar_buf_t& cached = adapter->npar_mgmt.ESwitchConfig;
    auto* header = npar::table_header<CNA_NPAR_ESW_HEADER>(cached);
    if (header == nullptr) {
        Log::LogError("RestoreESwitchCfg: no ESWData exiting");
        return npar::kESwitchNotRestored;
    }
    // Copying the whole buffer keeps its header and any bytes not edited below, since the write
    // sends the complete table back.
    std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(cached.buffer),
                                   static_cast<const std::uint8_t*>(cached.buffer) + cached.size_buff);
    const _morix_npar_buf_t table{cached.max_pci_func, cached.size_buff, copy.data()};
    const FunctionTables tables = tables_of(adapter->npar_mgmt, table);
    CNA_NPAR_ESW_HEADER& copied_header = *npar::table_header<CNA_NPAR_ESW_HEADER>(table);
    // The map is rebuilt from zero by the per-function restores, so bits of functions that are not
    // restored do not survive from the cached header.
    copied_header.port_map = 0;
    bool failed = false;
    for (std::uint32_t f = 0; f < tables.count(); ++f) {
        // Both valid marks are set for every function, including those that are not NICs and have
        // no saved line.
        tables.eswitch[f].port_prop.valid = 1;
        tables.eswitch[f].port_policy.valid = 1;
        if (RestoreNPARESwitchCfg(*adapter, tables, copied_header, f, saved) != 0) {
            // The loop goes on after a failure so that each function that cannot be restored is
            // logged; the table is then not written at all.
            failed = true;
            Log::LogError("RestoreESwitchCfg: Failed to restore ESwitch config for mgmt_func=%s, function_id=%u",
                          field_text(adapter->npar_mgmt.MgmtFuncIfName).c_str(), f);
        }
    }
    if (failed) {
        Log::DebugPrint("Exiting  RestoreESwitchCfg: rc = %u", npar::kESwitchNotRestored);
        return npar::kESwitchNotRestored;
    }
    std::uint32_t count = table.max_pci_func;
    std::uint32_t size = table.size_buff;
    if (const std::uint32_t written = MORIX_NparSetESwitchConfig_V2(adapter, &count, &size, copy.data());
        written != 0) {
        Log::DebugPrint("RestoreESwitchCfg: MORIX_NparSetESwitchConfig failed with return code [%u]", written);
        return npar::kESwitchWriteFailed;
    }
    // From here on the settings have been written, so a nonzero result means that the refresh
    // failed, not that the adapter kept its old settings.
    std::uint32_t result = MORIX_RefreshNPARInfo(adapter);
    if (result != 0)
        Log::LogError("RestoreESwitchCfg: GetESwitchData failed failed with return code  [%u]", result);
    else
        Log::DebugPrint("RestoreESwitchCfg: Successfully restored the ESwitch configuration.");
    Log::DebugPrint("Exiting  RestoreESwitchCfg: rc = %u", result);
    return result;
}

}  // namespace provider::eswitch

namespace eswitch = provider::eswitch;
using Log = Brenik_NIC_Utils;

void SaveAllESwitchConfiguration() {
    _morix_list_t* adapters = MORIX_GetAdapterList();
    if (adapters == nullptr) return;
    eswitch::Lines lines;
    for (auto* adapter = static_cast<const _morix_adapter_t*>(adapters->Head); adapter != nullptr;
         adapter = adapter->Next)
        if (adapter->npar_mgmt.NparCapable != 0) eswitch::SaveESwitchCfg(*adapter, lines);
    std::string text;
    for (const auto& [key, value] : lines) text += key + "=" + value + "\n";
    const std::string path = eswitch::file_path();
    // Mode 0600 limits the file to its owner.
    if (path.empty() || !brenik::files::write_atomic(path, text, 0600)) {
        Log::LogError("SaveAllESwitchConfiguration: Failed to write the preference file (%s): %s",
                      eswitch::kFileName, std::strerror(errno));
        return;
    }
    Log::DebugPrint("SaveAllESwitchConfiguration: Successfully saved the ESwitch configuration.");
}

std::uint32_t RestoreESwitchConfiguration() {
    _morix_list_t* adapters = MORIX_GetAdapterList();
    // No adapter list and no save file both count as nothing to restore and return 0.
    if (adapters == nullptr) return 0;
    const std::string path = eswitch::file_path();
    if (path.empty() || !provider::FileExists(path.c_str())) {
        Log::DebugPrint("RestoreESwitchConfiguration:  The %s file does not exist.  Restore is not necessary.",
                        path.c_str());
        return 0;
    }
    const std::optional<std::string> text = eswitch::read_saved_file();
    const eswitch::SavedLines saved(text.value_or(""));
    std::uint32_t result = 0;
    for (auto* adapter = static_cast<_morix_adapter_t*>(adapters->Head); adapter != nullptr; adapter = adapter->Next) {
        // Adapters lacking either table are skipped here without changing the result, whereas a
        // direct call of RestoreESwitchCfg would return kESwitchNotRestored for them.
        if (adapter->npar_mgmt.NparCapable == 0 || !eswitch::has_tables(*adapter)) continue;
        if (const std::uint32_t code = eswitch::RestoreESwitchCfg(adapter, saved); code != 0) result = code;
    }
    if (result == 0) Log::DebugPrint("RestoreESwitchConfiguration: Successfully restored the ESwitch configuration.");
    Log::DebugPrint("Exiting  RestoreESwitchConfiguration, returnVal = %d", static_cast<int>(result));
    return result;
}
