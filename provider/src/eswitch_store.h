// The eSwitch save file: the eSwitch settings of every NIC partition of
// every NPAR-capable adapter, one "key=value" line per partition in the
// provider's state folder ("eswitch.config"), written whole after an
// eSwitch update and re-applied to the adapters after every build of the
// adapter tree (an adapter forgets them at its reset).
//
// Key: serial number, NPAR PCI bus id, port number and function number
// joined by "_" ("SN1_B_1_3"); value: twelve "name#number;" fields.
#pragma once

#include "morix/common2.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace provider::eswitch {

inline constexpr const char* kFileName = "eswitch.config";
// The readers' bound: a longer line is not read.
inline constexpr std::size_t kMaxLine = 767;

// A function's bit group of a restored port map: 1 << (4 * f), f 0 to 7.
extern const std::array<std::uint32_t, 8> NPAR_PortMasks;

// The lines of a save file by key; the first line of a key counts.
class SavedLines {
public:
    SavedLines() = default;
    explicit SavedLines(std::string_view text);
    std::optional<std::string> value(const std::string& key) const;

private:
    std::map<std::string, std::string, std::less<>> values_;
};

std::string SerializeKeyForNPARESwitchCfg(std::string_view serial, std::string_view busId, std::uint32_t port,
                                          std::uint32_t function);
void SerializeNPAREswitchCfgField_UInt32(std::string& out, const char* name, std::uint32_t value);
std::string SerializeValueForNPARESwitchCfg(const CNA_NPAR_ESW_PROP& prop, const CNA_NPAR_ESW_POLICY& policy);
// The fields a value names put into the entry; others keep their values.
void DeserializeValuesForNPARESwitchCfg(std::string_view text, CNA_NPAR_ESW_PROP& prop, CNA_NPAR_ESW_POLICY& policy);
void DeserializeValueForNPARESwitchCfg(std::string_view token, CNA_NPAR_ESW_PROP& prop, CNA_NPAR_ESW_POLICY& policy);

// The lines a save writes, in order: key and value.
using Lines = std::vector<std::pair<std::string, std::string>>;
// The lines of one adapter's NIC functions, in function order, added to
// `lines` (a line of the same key replaced).
void SaveESwitchCfg(const _morix_adapter_t& adapter, Lines& lines);
// 0, 1013 (the write failed), 1014 (nothing written: no eSwitch data or ROM
// settings, or a function cannot be restored) or the refresh's status.
std::uint32_t RestoreESwitchCfg(_morix_adapter_t* adapter, const SavedLines& saved);

}  // namespace provider::eswitch

// Rewrites the save file from the current tree, whole; a failed write
// keeps the old file.
void SaveAllESwitchConfiguration();
// Re-applies the save file to every NPAR-capable adapter: 0, or the code of
// the last adapter whose restore failed.
std::uint32_t RestoreESwitchConfiguration();
