/*
 * Runs a family's checks over a built image and gathers what each step returned. The preset
 * supplies the identity to check against and the family, which selects the functions to call.
 * Control goes from the header check to the card-type lookup, then to the count of images for that
 * card type, and last to the walk over the components, which takes the earlier results as
 * arguments. A failed header check doesn't end the run, so the outcome holds the result of each
 * step.
 */
#include "flashfix/familyrun.h"

#include "familyvalidation_internal.h"
#include "iltcardtype_internal.h"
#include "morix/iltchecks.h"
#include "iltentry_internal.h"

namespace flashfix {

// The empty braces zero the structure first, so members not set here are 0.
SAdapterImageInfo identity_of(const FamilyPreset& p) {
    SAdapterImageInfo id{};
    id.SSVID = p.subsystem_vendor;
    id.SSDID = p.subsystem_device;
    id.PciDeviceId = p.device_id;
    id.ChipRevision = p.chip_revision;
    return id;
}

namespace {

// The header check and card-type lookup of each family's engine path; the
// two oldest families count by card type alone, the others also by the
// chip revision.
struct FamilyCalls {
    // Both signatures take the subsystem device before the vendor. The two have the same type, so
    // the compiler wouldn't notice a swap.
    std::int32_t (*header)(std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t, std::uint16_t);
    std::uint16_t (*card_type)(const std::uint8_t*, std::uint32_t, std::uint16_t, std::uint16_t);
    bool by_revision;
};

// Each of the four newer families has its own header check, but they share one card-type lookup. A
// new family needs a case here, since the fallback holds null pointers and run_family_checks calls
// them untested.
FamilyCalls calls_of(Family family) {
    switch (family) {
    case Family::Dervaan: return {ValidateILTImageHeader, ILT_CardTypeList_GetMyCardTypeFromCardList, false};
    case Family::K4X: return {ValidateILTImageHeader, ILT_K4XCardTypeList_GetMyCardTypeFromCardList, false};
    case Family::Wenna: return {ValidateWennaILTImageHeader, ILT_WennaCardTypeList_GetMyCardTypeFromCardList, true};
    case Family::Drusa: return {ValidateDrusaILTImageHeader, ILT_WennaCardTypeList_GetMyCardTypeFromCardList, true};
    case Family::Pelko: return {ValidatePelkoILTImageHeader, ILT_WennaCardTypeList_GetMyCardTypeFromCardList, true};
    case Family::Vint: return {ValidateVintILTImageHeader, ILT_WennaCardTypeList_GetMyCardTypeFromCardList, true};
    }
    return {};
}

}  // namespace

FamilyOutcome run_family_checks(const FamilyPreset& p, const Bytes& image, bool analysis) {
    FamilyOutcome o;
    const std::uint8_t* b = image.data();
    const auto n = static_cast<std::uint32_t>(image.size());
    const std::uint16_t rev = p.chip_revision;
    const SAdapterImageInfo id = identity_of(p);
    const FamilyCalls calls = calls_of(p.family);
    // The analysis flag has an effect for Vint only.
    const bool vint_analysis = analysis && p.family == Family::Vint;
    o.header = calls.header(p.subsystem_device, p.subsystem_vendor, b, n, rev);
    // The card type comes from the image's own lists rather than from the preset, so the count and
    // the walk depend on this lookup.
    o.card_type = calls.card_type(b, n, p.subsystem_device, p.subsystem_vendor);
    // Analysis counts all regions, whatever their card type. One is taken off because ilt_table
    // stores the number of regions plus one: Vint's 13 regions are stored as 14.
    if (vint_analysis)
        o.count = static_cast<std::uint8_t>(ILT_Header_GetNumOfRegionEntries(b, n) - 1);
    else
        o.count = calls.by_revision ? HowManyImagesForCardTypeGeneric(b, n, o.card_type, rev)
                                    : HowManyImagesForCardType(b, n, o.card_type);
    // Versions land in o.fc for Vint and in o.cna for the others. Pelko and Vint take the whole
    // identity where K4X, Wenna and Drusa take just the revision.
    switch (p.family) {
    case Family::Dervaan: o.walked = ValidateImageComponents(b, n, o.count, o.card_type, &o.cna); break;
    case Family::K4X: o.walked = ValidateK4XImageComponents(b, n, o.count, o.card_type, &o.cna, rev); break;
    case Family::Wenna: o.walked = ValidateWennaImageComponents(b, n, o.count, o.card_type, &o.cna, rev); break;
    case Family::Drusa: o.walked = ValidateDrusaImageComponents(b, n, o.count, o.card_type, &o.cna, rev); break;
    case Family::Pelko: o.walked = ValidatePelkoImageComponents(b, n, o.count, o.card_type, &o.cna, id); break;
    case Family::Vint:
        o.walked = vint_analysis ? ValidateGenericImageComponents(b, n, &o.fc, &id)
                                 : ValidateVintImageComponents(b, n, o.count, o.card_type, &o.fc, id);
        break;
    }
    return o;
}

}  // namespace flashfix
