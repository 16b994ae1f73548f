// The merges of the configuration save: which targets the failover lists
// take and how a new entry is made from a target record.
#pragma once

#include "morix/bkfoapi.h"
#include "morix/sdmdevice.h"

#include <cstdint>

namespace morix::inventory::apply {

// Bit 0x40 of the control bytes marks a target as not configured.
inline constexpr std::uint8_t kNotConfigured = 0x40;
inline constexpr std::uint8_t kUnset = 0xFF;
// TargetAgentFlags: the target carries its own LUN mask bytes.
inline constexpr std::uint16_t kAgentOwnLunMasks = 0x40;

bool configured_for_lun_list(const SDMTarget& target);
bool configured_for_target_list(const SDMTarget& target);

// Save merges: `fresh` (zeroed) receives the current entries of configured
// targets, then an entry for each configured target not yet in it.
void merge_lun_lists(SDMDevice& device, const TGT_LUN_DATA_LIST& current, TGT_LUN_DATA_LIST& fresh);
void merge_target_lists(SDMDevice& device, const FoPortSummaryList& current, FoPortSummaryList& fresh,
                        bool by_port_name);

// Update: the binding state written into the current lists; `stored` is the
// persistent LUN list (empty when there is none).
void update_lun_list(SDMDevice& device, TGT_LUN_DATA_LIST& current, const TGT_LUN_DATA_LIST& stored);
void update_target_list(SDMDevice& device, FoPortSummaryList& list);

}  // namespace morix::inventory::apply
