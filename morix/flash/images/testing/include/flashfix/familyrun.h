// The update engine's checks of one multi-boot image for a family preset's
// adapter, in the engine's order: the family's header check, the card-type
// lookup, the count of the regions that apply and the component walk. The
// engine's tests and the image benchmark share it, so both measure and
// check the same sequence.
#pragma once

#include "flashfix/bytes.h"
#include "flashfix/families.h"

#include "flashversions_internal.h"

#include <cstdint>

namespace flashfix {

struct FamilyOutcome {
    std::int32_t header = -1;
    std::uint16_t card_type = 0;
    std::uint8_t count = 0;
    std::uint8_t walked = 0;
    SCnaFlashImageVersions cna{};
    SFlashComponentsVersion fc{};
};

// The identity the walks take of the preset's adapter.
SAdapterImageInfo identity_of(const FamilyPreset& p);

// `analysis`: for a Vint preset, the image analysis's walk over every region
// (count from the table's entries) in place of the update's.
FamilyOutcome run_family_checks(const FamilyPreset& p, const Bytes& image, bool analysis = false);

}  // namespace flashfix
