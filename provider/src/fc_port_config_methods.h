// The FC port's adapter feature methods: beacon, board temperature, FCF
// VLAN, the per-virtual-port QoS table, the flash memo block, FEC counters,
// lockdown, the port property, the congestion profile (SCMR) and
// buffer-credit recovery. The rules and record texts that need no request
// are here for the tests and fuzz targets.
#pragma once

#include "morix/morix_api.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace provider::fcport {

// ---- The congestion profile ----

struct ScmrSetting {
    std::uint8_t control;  // 0 the driver decides, 1 the stored profile applies
    std::uint8_t profile;
};
// What a SetSCMRProfile call submits from the current setting and the
// arguments (absent: control 0, profile 1), or the name its refusal
// "Invalid argument [%s]!" gives: a call changes at most one of the two,
// and a profile above 4 is refused.
struct ScmrChoice {
    std::optional<ScmrSetting> submitted;
    const char* refused = nullptr;
};
ScmrChoice scmr_submission(ScmrSetting current, std::optional<std::uint8_t> control,
                           std::optional<std::uint8_t> profile);

// ---- Flash memo block ----

inline constexpr std::size_t kMemoBlockBytes = 48;

// The outputs of GetFlashMemoBlock from the block's bytes.
struct MemoBlockTexts {
    std::uint32_t DataVersion;
    std::uint32_t DataLength;
    std::uint32_t DataChecksum;
    std::string FamilyFWVersion;
    std::string MBIVersion;
    std::string MBIBuildDate;
    std::string FlashToolID;
    std::string LastUpdateTime;
    std::string FlashToolVersion;
};
MemoBlockTexts memo_block_texts(std::span<const std::uint8_t, kMemoBlockBytes> block);

// ---- Lockdown ----

inline constexpr std::size_t kLockdownRecordBytes = 36;

// GetLockdownStatus's outputs in order: three flags (uint8), then the
// three statuses (uint32).
struct LockdownOutputs {
    std::array<std::uint8_t, 3> flags;
    std::array<std::uint32_t, 3> statuses;
};
inline constexpr std::array<const char*, 3> kLockdownFlagNames{"Config", "FW", "MPI"};
inline constexpr std::array<const char*, 3> kLockdownStatusNames{"ConfigRetVal", "FWRetVal", "MPIRetVal"};
LockdownOutputs lockdown_outputs(std::span<const std::uint8_t, kLockdownRecordBytes> record);

}  // namespace provider::fcport
