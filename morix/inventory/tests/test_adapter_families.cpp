// Adapter family tests over hand-built device records: one table of PCI
// identities against every test, the texts derived from the identity, and
// records whose texts fill their fields.
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/sdmdevice.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using Test = std::function<uint32_t(SDMDevice*)>;
// The name comes from the function's own identifier, and the rows below and the null-record table
// look results up by it, so the spelling has to match there letter for letter. The view points at
// a string literal, which lives as long as the program.
struct NamedTest {
    std::string_view name;
    Test test;
};
// Stringizes the identifier that it also passes as the function, so a name can't drift from the
// test it calls. Renaming a function changes the word as well, and the rows that mention the old
// word must follow.
#define FAMILY_TEST(f) \
    NamedTest { #f, f }

// Every record test of the family identification.
const NamedTest kTests[] = {
    FAMILY_TEST(isVirtualPortHBA),
    FAMILY_TEST(isFCOeHBA),
    FAMILY_TEST(isCNAWithLROptionEnable),
    FAMILY_TEST(isAdapterLRType),
    FAMILY_TEST(isFCoECNA),
    FAMILY_TEST(isDervaanHBA),
    FAMILY_TEST(isK4XHBA),
    FAMILY_TEST(isWennaHBA),
    FAMILY_TEST(isWennaCNA),
    FAMILY_TEST(isDrusaHBA),
    FAMILY_TEST(isSandmereAdapter),
    FAMILY_TEST(isPCIExpressHBA),
    FAMILY_TEST(isYDQ4GbExcludedChip),
    FAMILY_TEST(isFreeVoltPCSarnoth),
    FAMILY_TEST(isVintHBA),
    FAMILY_TEST(isPelko16GHBA),
    FAMILY_TEST(isPelko32GHBA),
    FAMILY_TEST(isPelkoHBA),
    FAMILY_TEST(isSarnoth16GHBA),
    FAMILY_TEST(isSarnoth32GHBA),
    FAMILY_TEST(isSarnothHBA),
    FAMILY_TEST(isTamsinHBA),
    FAMILY_TEST(isULMOHBA),
    FAMILY_TEST(isGaldrinAdapter),
    FAMILY_TEST(isUNodeRackHallHBA),
    FAMILY_TEST(isMorrBladeServerHBA),
    FAMILY_TEST(isRaveloMezzHBA),
    FAMILY_TEST(isMezzHBA),
    FAMILY_TEST(isZolt4GAdapter),
    FAMILY_TEST(isYRM8GMezzHBA),
    FAMILY_TEST(isFerrowHBA),
    FAMILY_TEST(isMerisolHBA),
    FAMILY_TEST(isMorrCorrasineHBA),
    FAMILY_TEST(isLunwickFeatureUnSupportedAdapters),
    FAMILY_TEST(isMerrowHBA),
    FAMILY_TEST(is16GN4FCOnlyHBA),
    FAMILY_TEST(isMezz16GHBA),
    FAMILY_TEST(isMezz32GHBA),
    FAMILY_TEST(isYRM32GbHBA),
    FAMILY_TEST(isTargetModeEP),
    FAMILY_TEST(isEDCUpdateSupported),
    FAMILY_TEST(isVitesseEDCUpdateSupported),
    FAMILY_TEST(hasSingleBIOSChip),
    FAMILY_TEST(isSingleBIOSChipOEM),
    FAMILY_TEST(updateModelStrForSingleBIOSHBA),
};

// Subsystem vendor id that the rows pair with the maker's own subsystem ids. The same subsystem id
// under another vendor can give a different result: 0x0166 gives isYRM8GMezzHBA=2 and isMezzHBA
// here, but nothing under 0x1014.
constexpr uint16_t kMaker = 0x1E6B;
// A device id of chip type 1 that no device-id test lists: rows keyed by
// subsystem ids use it.
constexpr uint16_t kPlainChip = 0x2200;
// Default interface type of a record. The rows for types 3 and 4 expect just the virtual-port and
// the FCOE result on a plain chip, so identity rows have to stay on type 1 for the device and
// subsystem ids to decide.
constexpr uint16_t kPhysicalPort = 1;
// The subsystem id whose model text the single-BIOS correction rewrites.
constexpr uint16_t kOemCardSubsystem = 0x027D;

// Builds a record that has nothing set but its identity and interface type. A test that depends on
// another field sees zero there, and a caller that needs such a field sets it afterwards.
SDMDevice record(uint16_t device_id, uint16_t vendor, uint16_t subsystem, uint16_t interface_type = kPhysicalPort) {
    SDMDevice d;
    // Clearing the raw bytes also covers padding and the fields not set below. Without it, the
    // byte-wise comparisons and the zero instance number expected in the log would depend on
    // leftover stack contents.
    std::memset(&d, 0, sizeof d);
    d.DeviceChipProperty.DeviceID = device_id;
    d.DeviceChipProperty.SubVendorID = vendor;
    d.DeviceChipProperty.SubSystemID = subsystem;
    d.DeviceNodeProperty.InterfaceType = interface_type;
    return d;
}

// Compares the whole record as raw memory, so a write to a field that no assertion names still
// shows. This works for a record and its own copy; two records filled separately match only if
// both began from the same cleared bytes.
bool same_bytes(const SDMDevice& a, const SDMDevice& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// "isA isB=2": the tests that are true for a row and their results (1 when
// no value is given); every other test gives 0.
std::map<std::string, uint32_t> expected_results(std::string_view text) {
    // Words are split on whitespace, so their order is free, and a row text broken over two
    // literals needs a space at the join. An empty text gives an empty map, which means that each
    // test must return 0. If a word is repeated, its last value wins.
    std::map<std::string, uint32_t> results;
    std::istringstream words{std::string(text)};
    for (std::string word; words >> word;) {
        const auto equals = word.find('=');
        if (equals == std::string::npos) {
            results[word] = 1;
        } else {
            // For "isULMOHBA=2" the sign is found at index 9: the nine characters before it become
            // the key and "2" becomes the value. std::stoul throws if no number follows, so a
            // malformed row fails the test instead of passing as 0.
            results[word.substr(0, equals)] = static_cast<uint32_t>(std::stoul(word.substr(equals + 1)));
        }
    }
    return results;
}

// One identity and its complete expected outcome: a test not named in true_tests is expected to
// return 0. Adding a function to kTests therefore means going through the existing rows too, since
// each row where it is nonzero has to name it.
struct Row {
    uint16_t device_id;
    uint16_t vendor;
    uint16_t subsystem;
    uint16_t interface_type;
    std::string_view true_tests;
};

// Written from the family tables: first and last entries of each list, ids
// just outside, the 16/32 Gb exclusions and the rows several tests share.
// Device ids outside the chip table are chip type 12, which takes the
// long-range option.
const Row kRows[] = {
    // By interface type.
    {kPlainChip, 0, 0, 3, "isVirtualPortHBA"},
    {kPlainChip, 0, 0, 4, "isFCOeHBA"},
    {kPlainChip, 0, 0, 2, ""},
    {kPlainChip, 0, 0, 0, ""},
    // Ids outside every table.
    {0x0000, 0, 0, 1, "isCNAWithLROptionEnable"},
    {0xFFFF, 0xFFFF, 0xFFFF, 1, "isCNAWithLROptionEnable"},
    // Converged families by device id.
    {0x8000, 0, 0, 1, "isFCoECNA isDervaanHBA"},
    {0x8001, 0, 0, 1, "isCNAWithLROptionEnable isFCoECNA isDervaanHBA isPCIExpressHBA"},
    {0x8002, 0, 0, 1, "isCNAWithLROptionEnable"},
    {0x801F, 0, 0, 1, "isCNAWithLROptionEnable"},
    {0x8020, 0, 0, 1, "isK4XHBA"},
    {0x8021, 0, 0, 1, "isFCoECNA isK4XHBA isPCIExpressHBA"},
    {0x8023, 0, 0, 1, "isK4XHBA"},
    {0x8024, 0, 0, 1, "isCNAWithLROptionEnable"},
    {0x8030, 0, 0, 1, "isWennaHBA isWennaCNA"},
    {0x8031, 0, 0, 1, "isCNAWithLROptionEnable isFCoECNA isWennaHBA isWennaCNA isPCIExpressHBA"},
    {0x8831, 0, 0, 1, "isCNAWithLROptionEnable isWennaHBA isWennaCNA"},
    {0x8033, 0, 0, 1, "isWennaHBA isWennaCNA"},
    {0x8034, 0, 0, 1, "isCNAWithLROptionEnable"},
    {0x2031, 0, 0, 1, "isCNAWithLROptionEnable isWennaHBA isPCIExpressHBA"},
    {0x2831, 0, 0, 1, "isCNAWithLROptionEnable isWennaHBA"},
    {0x8041, 0, 0, 1, "isCNAWithLROptionEnable isAdapterLRType isFCoECNA isDrusaHBA isPCIExpressHBA"},
    {0x8044, 0, 0, 1, "isCNAWithLROptionEnable isAdapterLRType isFCoECNA isDrusaHBA isPCIExpressHBA"},
    {0x8042, 0, 0, 1, "isCNAWithLROptionEnable"},
    // The low-cost family and the PCI Express list.
    {0x6312, 0, 0, 1, "isSandmereAdapter"},
    {0x6322, 0, 0, 1, "isSandmereAdapter"},
    {0x5422, 0, 0, 1, "isSandmereAdapter=2"},
    {0x5432, 0, 0, 1, "isSandmereAdapter=2 isPCIExpressHBA"},
    {0x6313, 0, 0, 1, "isCNAWithLROptionEnable"},
    {0x2432, 0, 0, 1, "isPCIExpressHBA"},
    {0x2532, 0, 0, 1, "isCNAWithLROptionEnable isPCIExpressHBA"},
    {0x2533, 0, 0, 1, "isCNAWithLROptionEnable isPCIExpressHBA"},
    {0x8432, 0, 0, 1, "isPCIExpressHBA"},
    {0x8432, kMaker, 0x010E, 1, "isPCIExpressHBA isTamsinHBA"},
    {0x8431, kMaker, 0x010E, 1, "isCNAWithLROptionEnable"},
    {0x2431, 0, 0, 1, "isCNAWithLROptionEnable isPCIExpressHBA isYDQ4GbExcludedChip"},
    // 64 Gb family.
    {0x2081, 0, 0, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isVintHBA"},
    {0x2989, 0, 0, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isVintHBA"},
    {0x2080, 0, 0, 1, "isCNAWithLROptionEnable"},
    {0x298A, 0, 0, 1, "isCNAWithLROptionEnable"},
    // Sarnoth: 16 Gb boards by subsystem ids, the rest of its ids 32 Gb.
    {0x2061, 0, 0, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isFreeVoltPCSarnoth isSarnoth32GHBA isSarnothHBA=2"},
    {0x2061, kMaker, 0x02BF, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isFreeVoltPCSarnoth isSarnoth16GHBA isSarnothHBA"},
    {0x2A61, 0, 0, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth32GHBA isSarnothHBA=2"},
    {0x2A61, kMaker, 0x029B, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth32GHBA isSarnothHBA=2"},
    {0x2B61, 0, 0, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA"},
    {0x2B61, kMaker, 0x02D7, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth16GHBA isSarnothHBA"},
    {0x2261, kMaker, 0x029B, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth16GHBA isSarnothHBA"},
    {0x2261, kMaker, 0x0308, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth16GHBA isSarnothHBA"},
    {0x2261, kMaker, 0x0309, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth32GHBA isSarnothHBA=2"},
    {0x2261, kMaker, 0x02B8, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth16GHBA isSarnothHBA isMezz16GHBA isMezzHBA"},
    {0x2261, kMaker, 0x02F9, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth16GHBA isSarnothHBA isTargetModeEP"},
    {0x2261, kMaker, 0x0292, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth32GHBA isSarnothHBA=2"},
    {0x2261, 0x19E5, 0xDF23, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth16GHBA isSarnothHBA isMezzHBA"},
    {0x2261, 0x193D, 0x100D, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth16GHBA isSarnothHBA isMezzHBA"},
    {0x2261, 0x1590, 0x02BC, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth16GHBA isSarnothHBA isMezzHBA"},
    {0x2261, 0x1590, 0x00F9, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth16GHBA isSarnothHBA"},
    // The OEM row whose vendor value does not fit 16 bits never matches,
    // neither under a real vendor nor under the value's low bits.
    {0x2261, 0x1014, 0x0650, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth32GHBA isSarnothHBA=2"},
    {0x2261, 0x0140, 0x0650, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isSarnoth32GHBA isSarnothHBA=2"},
    // Pelko: list P1 on every Pelko id, list P2 on 0x2871 and 0x2971 only.
    {0x2071, 0, 0, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isPelko32GHBA isPelkoHBA=2"},
    {0x2971, 0, 0, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isPelko32GHBA isPelkoHBA=2"},
    {0x2871, kMaker, 0x0296, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isPelko16GHBA isPelkoHBA"},
    {0x2871, kMaker, 0x0292, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isPelko16GHBA isPelkoHBA"},
    {0x2871, kMaker, 0x0300, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isPelko32GHBA isPelkoHBA=2 isTargetModeEP"},
    {0x2071, kMaker, 0x0296, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isPelko32GHBA isPelkoHBA=2"},
    {0x2971, kMaker, 0x02D6, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isPelko16GHBA isPelkoHBA"},
    {0x2371, kMaker, 0x02E5, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isPelko16GHBA isPelkoHBA"},
    {0x2371, 0x1590, 0x0292, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isPelko32GHBA isPelkoHBA=2"},
    {0x2171, kMaker, 0x0297, 1,
     "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isPelko16GHBA isPelkoHBA "
     "isLunwickFeatureUnSupportedAdapters isMezzHBA"},
    {0x2271, kMaker, 0x02A7, 1, "isCNAWithLROptionEnable isAdapterLRType isPCIExpressHBA isPelko16GHBA isPelkoHBA"},
    // The server maker's lists.
    {kPlainChip, kMaker, 0x0106, 1, "isULMOHBA"},
    {kPlainChip, kMaker, 0x014B, 1, "isULMOHBA"},
    {kPlainChip, kMaker, 0x0170, 1, "isULMOHBA=2"},
    {kPlainChip, kMaker, 0x018C, 1, "isULMOHBA=2"},
    {kPlainChip, kMaker, 0x0105, 1, ""},
    {kPlainChip, kMaker, 0x018D, 1, ""},
    {kPlainChip, 0x1014, 0x0106, 1, ""},
    {kPlainChip, kMaker, 0x011C, 1, "isULMOHBA isMorrBladeServerHBA isMezzHBA"},
    {kPlainChip, kMaker, 0x0140, 1, "isULMOHBA hasSingleBIOSChip=3"},
    // OEM editions, blade and mezzanine cards.
    {kPlainChip, 0x0E11, 0x0103, 1, "isGaldrinAdapter"},
    {kPlainChip, 0x0E11, 0x0105, 1, "isGaldrinAdapter isMezzHBA"},
    {kPlainChip, 0x0E11, 0x0106, 1, ""},
    {kPlainChip, kMaker, 0x027D, 1, "isUNodeRackHallHBA updateModelStrForSingleBIOSHBA"},
    {kPlainChip, kMaker, 0x02FB, 1, "isUNodeRackHallHBA updateModelStrForSingleBIOSHBA"},
    {kPlainChip, kMaker, 0x017F, 1, "isUNodeRackHallHBA isYRM8GMezzHBA=5 isMezzHBA"},
    {kPlainChip, kMaker, 0x0176, 1, "isUNodeRackHallHBA isYRM8GMezzHBA=4 isMezzHBA isVitesseEDCUpdateSupported"},
    {kPlainChip, kMaker, 0x0135, 1, "isUNodeRackHallHBA isMezzHBA hasSingleBIOSChip=3"},
    {kPlainChip, 0x1028, 0x0170, 1,
     "isMorrBladeServerHBA isMezzHBA isMorrCorrasineHBA hasSingleBIOSChip=2 isSingleBIOSChipOEM=12"},
    {kPlainChip, 0x1028, 0x018A, 1, "isMorrBladeServerHBA isMezzHBA isSingleBIOSChipOEM=12"},
    {kPlainChip, kMaker, 0x015B, 1, "isMorrBladeServerHBA isMezzHBA"},
    {kPlainChip, kMaker, 0x0139, 1, "isMorrBladeServerHBA isMezzHBA isZolt4GAdapter hasSingleBIOSChip=3"},
    {kPlainChip, kMaker, 0x011A, 1, "isMorrBladeServerHBA isMezzHBA"},
    {kPlainChip, kMaker, 0x0255, 1, "isRaveloMezzHBA isMezzHBA isLunwickFeatureUnSupportedAdapters is16GN4FCOnlyHBA"},
    {kPlainChip, 0x103C, 0x1939, 1,
     "isRaveloMezzHBA isMezzHBA isMerisolHBA isLunwickFeatureUnSupportedAdapters is16GN4FCOnlyHBA"},
    {kPlainChip, 0x0000, 0x0165, 1, "isYRM8GMezzHBA"},
    {kPlainChip, 0x1014, 0x0165, 1, "isYRM8GMezzHBA"},
    {kPlainChip, kMaker, 0x0165, 1, "isYRM8GMezzHBA isMezzHBA"},
    {kPlainChip, kMaker, 0x0166, 1, "isYRM8GMezzHBA=2 isMezzHBA"},
    {kPlainChip, kMaker, 0x0168, 1, "isYRM8GMezzHBA=3 isMezzHBA"},
    {kPlainChip, 0x1014, 0x03AF, 1, "isYRM8GMezzHBA=6"},
    {kPlainChip, kMaker, 0x0175, 1, "isYRM8GMezzHBA=7 isFerrowHBA isMezzHBA"},
    {kPlainChip, kMaker, 0x0167, 1, "isMezzHBA"},
    {kPlainChip, 0x1014, 0x0166, 1, ""},
    {kPlainChip, 0x103C, 0x8002, 1, "isMerrowHBA"},
    {kPlainChip, 0x103C, 0x8003, 1, ""},
    {kPlainChip, kMaker, 0x0240, 1, "isLunwickFeatureUnSupportedAdapters isMezzHBA"},
    {kPlainChip, kMaker, 0x0261, 1, "isLunwickFeatureUnSupportedAdapters isMezzHBA"},
    {kPlainChip, kMaker, 0x0297, 1, "isLunwickFeatureUnSupportedAdapters isMezzHBA"},
    {kPlainChip, kMaker, 0x02B8, 1, "isMezz16GHBA isMezzHBA"},
    {kPlainChip, kMaker, 0x02B9, 1, "isMezz32GHBA isMezzHBA"},
    {kPlainChip, kMaker, 0x02ED, 1, "isYRM32GbHBA"},
    {kPlainChip, kMaker, 0x02F9, 1, "isTargetModeEP"},
    {kPlainChip, kMaker, 0x030F, 1, "isTargetModeEP"},
    {kPlainChip, kMaker, 0x0310, 1, ""},
    // Mezzanine groups, first and last of each.
    {kPlainChip, kMaker, 0x0234, 1, "isMezzHBA"},
    {kPlainChip, 0x1590, 0x022D, 1, "isMezzHBA"},
    {kPlainChip, kMaker, 0x02BE, 1, "isMezzHBA"},
    {kPlainChip, 0x193D, 0x100D, 1, "isMezzHBA"},
    {kPlainChip, 0x1028, 0x1F64, 1, "isMezzHBA"},
    {kPlainChip, 0x103C, 0x3261, 1, "isMezzHBA"},
    {kPlainChip, 0x1137, 0x0075, 1, "isMezzHBA"},
    {kPlainChip, 0x1028, 0x045F, 1, "isMezzHBA"},
    {kPlainChip, 0x103C, 0x1329, 1, "isMezzHBA"},
    {kPlainChip, 0x0E11, 0x0102, 1, "isMezzHBA"},
    {kPlainChip, 0x193D, 0x100E, 1, ""},
    // EDC firmware update: the pairs count on chip types 14 and 15 only.
    {0x8000, kMaker, 0x017B, 1, "isFCoECNA isDervaanHBA isEDCUpdateSupported"},
    {0x8001, kMaker, 0x020E, 1, "isCNAWithLROptionEnable isFCoECNA isDervaanHBA isPCIExpressHBA isEDCUpdateSupported"},
    {0x8001, kMaker, 0x0189, 1,
     "isCNAWithLROptionEnable isFCoECNA isDervaanHBA isPCIExpressHBA isEDCUpdateSupported isULMOHBA=2"},
    {0x8000, kMaker, 0x020F, 1, "isFCoECNA isDervaanHBA"},
    {0x8021, kMaker, 0x017B, 1, "isFCoECNA isK4XHBA isPCIExpressHBA"},
    {kPlainChip, kMaker, 0x017B, 1, ""},
    // Single boot-code chip boards.
    {kPlainChip, 0x1014, 0x027D, 1, "hasSingleBIOSChip isSingleBIOSChipOEM=12 updateModelStrForSingleBIOSHBA"},
    {kPlainChip, 0x8086, 0x34BA, 1, "hasSingleBIOSChip isSingleBIOSChipOEM=12 updateModelStrForSingleBIOSHBA"},
    {kPlainChip, 0x1014, 0x02FB, 1, "hasSingleBIOSChip isSingleBIOSChipOEM=12 updateModelStrForSingleBIOSHBA"},
    {kPlainChip, 0x1749, 0x0102, 1, "hasSingleBIOSChip isSingleBIOSChipOEM=12"},
    {kPlainChip, 0x1734, 0x1051, 1, "isSingleBIOSChipOEM=12 updateModelStrForSingleBIOSHBA"},
    {kPlainChip, 0x8086, 0x34A0, 1, "hasSingleBIOSChip"},
    {kPlainChip, 0x8086, 0x34BC, 1, "hasSingleBIOSChip=2"},
    {kPlainChip, kMaker, 0x0134, 1, "hasSingleBIOSChip=3"},
    {kPlainChip, kMaker, 0x0148, 1, "hasSingleBIOSChip=3"},
    {kPlainChip, 0x0E11, 0x0109, 1, "hasSingleBIOSChip=3 isMezzHBA"},
    {kPlainChip, 0x103C, 0x1705, 1, "hasSingleBIOSChip=3 isMezzHBA"},
    {kPlainChip, kMaker, 0x0149, 1, "isULMOHBA"},
};

// Runs the full cross product of rows and tests. Each pair is checked twice: for the exact return
// value, and for whether the call left the record's bytes alone.
TEST(AdapterFamilies, EveryTestOverTheIdentityTable) {
    std::set<std::string_view> names;
    // Guards the row texts. A word for a function missing from kTests would otherwise never be
    // looked up, and the row would pass without checking what it claims.
    for (const NamedTest& t : kTests) names.insert(t.name);
    for (const Row& row : kRows) {
        // Kept const as the reference: each test gets a copy of it, and the copy is compared with
        // it after the call.
        const SDMDevice original = record(row.device_id, row.vendor, row.subsystem, row.interface_type);
        const auto expected = expected_results(row.true_tests);
        // The assertions sit in nested loops, so a failure message alone would not say which row
        // it came from. The trace adds the identity in hexadecimal, the way the table writes it.
        SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << row.device_id << " pair 0x" << row.vendor << "/0x"
                                        << row.subsystem << " interface " << row.interface_type);
        for (const auto& [name, value] : expected) EXPECT_TRUE(names.count(name) != 0) << "unknown test " << name;
        for (const NamedTest& t : kTests) {
            // A fresh copy for each test, because the single-BIOS correction may rewrite the model
            // text. With a shared copy, that change would be blamed on the tests that run after
            // it.
            SDMDevice probe = original;
            // The map is keyed by std::string with the default ordering, which doesn't accept a
            // string_view for lookup, hence the conversion.
            const auto hit = expected.find(std::string(t.name));
            // Compares the exact number rather than truth, because some tests return a class:
            // isSarnothHBA gives 1 for the 16 Gb boards and 2 for the 32 Gb ones.
            EXPECT_EQ(t.test(&probe), hit == expected.end() ? 0u : hit->second) << t.name;
            // Only the single-BIOS correction of the OEM card's subsystem id
            // writes into the record.
            const bool rewrites = t.name == "updateModelStrForSingleBIOSHBA" && row.subsystem == kOemCardSubsystem;
            // Works in both directions. For subsystem 0x027D the correction must change the
            // record, and in the other cases a change is a failure. Subsystem 0x02FB is the
            // telling case: the correction returns 1 there, yet the bytes must stay as they were.
            EXPECT_EQ(same_bytes(probe, original), !rewrites) << t.name;
        }
    }
}

// Calls each function without a record. The neutral value is not 0 throughout, so a caller that
// treats any nonzero result as a match must rule out a null record first.
TEST(AdapterFamilies, NullRecordsGiveTheNeutralResult) {
    // The exceptions to the default of 0. These three return 8, which no row of the identity table
    // expects from them, so the value stays distinct from their real results.
    const std::map<std::string_view, uint32_t> neutral = {
        {"isSandmereAdapter", 8}, {"hasSingleBIOSChip", 8}, {"isSingleBIOSChipOEM", 8}};
    for (const NamedTest& t : kTests) {
        const auto hit = neutral.find(t.name);
        EXPECT_EQ(t.test(nullptr), hit == neutral.end() ? 0u : hit->second) << t.name;
    }
    // Filled beforehand to show that the text functions leave the destination alone when there is
    // no record. Their return values differ: GetHardwareType reports 9, while GetAdapterType
    // reports a length of 0.
    char text[16] = "untouched";
    EXPECT_EQ(GetHardwareType(nullptr, text, sizeof text), 9u);
    EXPECT_EQ(GetAdapterType(nullptr, text), 0);
    EXPECT_STREQ(text, "untouched");
    // Without a record the port index falls back to 1, not 0, unlike the virtual port id on the
    // next line.
    EXPECT_EQ(GetPortIndex(nullptr), 1);
    EXPECT_EQ(GetVirtualPortID(nullptr), 0);
    EXPECT_EQ(UpdateModelStringForBladeServer(nullptr), 0);
}

// Checks both long-range tests against the chip type that CoreGetYDQType reports, not against a
// list of ids. A device id moved to another chip type therefore changes what is expected here
// without an edit, while the identity table would need one.
TEST(AdapterFamilies, LongRangeOptionFollowsTheChipType) {
    // Over every device id: the option exists on chip types 12, 15, 21 and
    // from 24 on, the long-range type above 24.
    std::set<int> without_option;
    // The counter is wider than a device id on purpose: a 16-bit one would wrap from 0xFFFF to 0
    // and the loop would never end. The cast in the next line is lossless within this range.
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        const SDMDevice d = record(static_cast<uint16_t>(id), 0, 0);
        const int type = CoreGetYDQType(&d);
        // The two results part at the boundary. Type 12 has the option but not the long-range
        // type, type 24 likewise, and type 25 has both.
        const bool option = type == 12 || type == 15 || type == 21 || type >= 24;
        // ASSERT stops at the first wrong id. A wrong rule could otherwise print tens of thousands
        // of failures, one for each device id it touches.
        ASSERT_EQ(isCNAWithLROptionEnable(&d), option ? 1u : 0u) << std::hex << id;
        ASSERT_EQ(isAdapterLRType(&d), type > 24 ? 1u : 0u) << std::hex << id;
        // Records which chip types without the option really turned up, for the check after the
        // loop.
        if (!option) without_option.insert(type);
    }
    // Keeps the loop from passing for lack of cases: each of these types must be reached by some
    // device id and must lack the option. If the chip table stopped producing type 13, the loop
    // itself would not notice.
    for (int type : {13, 14, 16, 17, 18, 19, 20, 22, 23}) EXPECT_TRUE(without_option.count(type) != 0) << type;
}

// Looks at the one write the identity table merely detects, and pins down both the new text and
// its extent.
TEST(AdapterFamilies, SingleBiosCorrectionWritesTheCardDesignation) {
    SDMDevice d = record(kPlainChip, 0x1014, kOemCardSubsystem);
    // Fills the model to its last byte with no terminator, so a correction that copied the new
    // text without clearing the rest would leave visible 'm' characters behind it.
    std::memset(d.DeviceNodeProperty.Model, 'm', sizeof d.DeviceNodeProperty.Model);
    // A marker at the start of the serial number, which a write running past the model would
    // overwrite.
    d.DeviceNodeProperty.SerialNumber[0] = '#';
    // Taken after the fill and the marker but before the call, so that the model text is the only
    // part that has to be adjusted for the comparison.
    SDMDevice expected = d;
    ASSERT_EQ(updateModelStrForSingleBIOSHBA(&d), 1u);
    // Nine characters, the rest of the field cleared; nothing else changes.
    EXPECT_EQ(std::string(d.DeviceNodeProperty.Model), "FC-OEM-2P");
    // Rebuilds the field as the correction should leave it: zeros throughout, then the nine
    // characters, so the byte behind the text is already the terminator. Comparing whole records
    // then covers the model's tail and the other fields at once.
    std::memset(expected.DeviceNodeProperty.Model, 0, sizeof expected.DeviceNodeProperty.Model);
    std::memcpy(expected.DeviceNodeProperty.Model, "FC-OEM-2P", 9);
    EXPECT_TRUE(same_bytes(d, expected));
}

// ---- Texts ---------------------------------------------------------------

std::string model_name(uint16_t id) {
    // The buffer begins full of '#' instead of zeros, so a missing terminator isn't hidden. In
    // that case strnlen stops at 256 and the result comes back with the '#' characters attached,
    // which fails the callers' comparisons.
    char text[256];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(GetYDQModelName(id, text, sizeof text), 0);
    return std::string(text, strnlen(text, sizeof text));
}

// Compares just the end of each text, because the designation in front varies by device. Ids whose
// text has no separate designation, or that fall back to the generic form, are compared in full at
// the end.
TEST(AdapterFamilyTexts, ModelNameTails) {
    struct Case {
        uint16_t id;
        std::string_view tail;
    };
    const Case cases[] = {
        {0x2031, "-based 16Gb Fibre Channel to PCI Express Adapter"},
        {0x2071, "-based 16/32Gb Fibre Channel to PCIe Adapter"},
        {0x2261, "-based 16/32Gb Fibre Channel to PCIe Adapter"},
        {0x2081, "-based Quad Port 64Gb Fibre Channel to PCIe Adapter"},
        {0x2089, "-based 64/32G Fibre Channel to PCIe Controller with Sealvane"},
        {0x2100, " 64-bit Fibre Channel Adapter"},
        {0x2200, " 64-bit Fibre Channel Adapter"},
        {0x2300, " 64-bit Fibre Channel Adapter"},
        {0x2281, "-based 64/32G Fibre Channel to PCIe Controller"},
        {0x2289, "-based Dual Port 64Gb Fibre Channel to PCIe Adapter"},
        {0x2312, "-based 2Gb Fibre Channel to PCI-X HBA"},
        {0x2322, "-based 2Gb Fibre Channel to PCI-X HBA"},
        {0x6312, "-based 2Gb Fibre Channel to PCI-X HBA"},
        {0x6322, "-based 2Gb Fibre Channel to PCI-X HBA"},
        {0x2422, "-based 4Gb Fibre Channel to PCI-X HBA"},
        {0x2432, "-based 4Gb Fibre Channel to PCI Express HBA"},
        {0x2532, "-based 8Gb Fibre Channel to PCI Express HBA"},
        {0x2881, "-based Quad Port 64Gb Fibre Channel to PCIe Adapter"},
        {0x2971, " Fibre Channel to PCI Express HBA"},
        {0x2981, "-based Quad Port 32G Fibre Channel to PCIe Adapter"},
        {0x2989, "-based Quad Port 32G Fibre Channel to PCIe Adapter"},
        {0x8021, " Series 10GbE Converged Network Adapter (FCoE)"},
        {0x8031, " Series 10GbE Converged Network Adapter (FCoE)"},
        {0x8431, " Series 10GbE Converged Network Adapter (FCoE VF)"},
    };
    for (const Case& c : cases) {
        const std::string text = model_name(c.id);
        SCOPED_TRACE(text);
        // A designation of the device, then the tail.
        EXPECT_TRUE(text.ends_with(c.tail)) << std::hex << c.id;
        // The suffix check alone would accept a text that is nothing but the tail, so this
        // requires at least one character of designation before it.
        EXPECT_GT(text.size(), c.tail.size()) << std::hex << c.id;
        // Complements the length check for tails that begin with a blank: with an empty
        // designation and a doubled blank the text would still be longer than its tail, and would
        // pass without this line.
        EXPECT_NE(text.front(), ' ');
    }
    // This id has no designation in front, so it can't go into the table above, which demands one.
    EXPECT_EQ(model_name(0x8001), "10GbE Converged Network Adapter (FCoE)");
    // The generic form is built from the id as four lowercase hexadecimal digits, padded with
    // zeros: 0x00ab becomes "YDQ00ab" and 0xFFFF becomes "YDQffff". Id 0x2533 takes this form
    // although its neighbour 0x2532 has a text of its own.
    EXPECT_EQ(model_name(0x1234), "YDQ1234 PCI Express Adapter");
    EXPECT_EQ(model_name(0x2533), "YDQ2533 PCI Express Adapter");
    EXPECT_EQ(model_name(0x00ab), "YDQ00ab PCI Express Adapter");
    EXPECT_EQ(model_name(0xFFFF), "YDQffff PCI Express Adapter");
}

// Checks the size contract of GetYDQModelName: at most size - 1 characters and then a terminator,
// nothing written for size 0, and a return value of 0 even when the text is cut.
TEST(AdapterFamilyTexts, ModelNameStaysWithinSize) {
    // 27 characters long. The last two cases sit on either side of the limit: size 27 keeps 26
    // characters plus the terminator, and size 28 is the first that holds the whole text.
    const std::string full = "YDQ1234 PCI Express Adapter";
    // The expected bytes include the terminator. It is appended as std::string(1, '\0') because a
    // string built from a plain literal would stop before the zero and lose it.
    struct Case {
        uint32_t size;
        std::string written;  // then '#' up to the end of the buffer
    };
    const Case cases[] = {
        {0, ""},
        {1, std::string(1, '\0')},
        {8, "YDQ1234" + std::string(1, '\0')},
        {static_cast<uint32_t>(full.size()), full.substr(0, full.size() - 1) + std::string(1, '\0')},
        {static_cast<uint32_t>(full.size() + 1), full + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(GetYDQModelName(0x1234, buffer, c.size), 0);
        // Built with an explicit length so that the terminator takes part in the comparison. For
        // size 8 these are the seven characters of "YDQ1234" and the zero.
        EXPECT_EQ(std::string(buffer, c.written.size()), c.written);
        // The rest of the buffer must still hold the fill. For size 8 that is 56 '#' characters,
        // so a write one byte past the size is caught.
        EXPECT_EQ(std::string(buffer + c.written.size(), sizeof buffer - c.written.size()),
                  std::string(sizeof buffer - c.written.size(), '#'));
    }
    // A null destination is accepted whatever the size says, both for an id with the generic text
    // and for one with a text of its own.
    EXPECT_EQ(GetYDQModelName(0x1234, nullptr, 64), 0);
    EXPECT_EQ(GetYDQModelName(0x2089, nullptr, 0), 0);
}

// Sets the two type texts side by side, because they format the same device id differently:
// GetHardwareType pads to four digits and GetAdapterType doesn't, so 0x00ab gives "00ab" and "ab".
// The subsystem pair affects the adapter type alone.
TEST(AdapterFamilyTexts, HardwareAndAdapterTypes) {
    struct Case {
        uint16_t id;
        uint16_t vendor;
        uint16_t subsystem;
        std::string hardware;
        std::string adapter;
    };
    const Case cases[] = {
        {0x2532, 0, 0, "2532", "2532"},
        {0x00ab, 0, 0, "00ab", "ab"},
        {0x0000, 0, 0, "0000", "0"},
        {0x2A61, 0, 0, "2a61", "2a61"},
        {0xFFFF, 0xFFFF, 0xFFFF, "ffff", "ffff"},
        // The riser-card pair reports the older chip with a suffix.
        {0x2532, 0x1028, 0x0170, "2532", "2322S"},
        {0x2532, 0x1028, 0x0171, "2532", "2532"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter);
        const SDMDevice d = record(c.id, c.vendor, c.subsystem);
        char hardware[16];
        std::memset(hardware, '#', sizeof hardware);
        EXPECT_EQ(GetHardwareType(&d, hardware, sizeof hardware), 0u);
        EXPECT_STREQ(hardware, c.hardware.c_str());
        char adapter[16];
        std::memset(adapter, '#', sizeof adapter);
        // The return value is the length of the text without its terminator, so "2322S" gives 5.
        // The function takes no size, which means the caller's buffer has to be large enough for
        // the longest text.
        EXPECT_EQ(GetAdapterType(&d, adapter), static_cast<int>(c.adapter.size()));
        EXPECT_STREQ(adapter, c.adapter.c_str());
    }
    // The hardware type is bounded by the size and terminated.
    const SDMDevice d = record(0x2532, 0, 0);
    // One byte longer than the size passed below, so that the last byte shows whether the function
    // kept to its limit.
    char small[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(GetHardwareType(&d, small, 3), 0u);
    // Size 3 leaves room for "25" and the terminator, and the fourth byte keeps its fill. The
    // explicit length of 4 is needed because the literal contains a zero in the middle.
    EXPECT_EQ(std::string(small, 4), std::string("25\0#", 4));
    EXPECT_EQ(GetHardwareType(&d, small, 0), 0u);
    // Still the '2' written by the previous call: with size 0 not even a terminator may be stored.
    EXPECT_EQ(small[0], '2');
}

// Both getters are plain reads, but the field behind the second isn't obvious from its name, so
// distinct values are used to tell the sources apart.
TEST(AdapterFamilyTexts, PortIndexAndVirtualPortId) {
    SDMDevice d = record(0x2532, 0, 0, 3);
    d.DeviceChipProperty.PortNumber = 3;
    // The virtual port id is read from NumberOfPorts, here on a record of interface type 3. Code
    // that changes that field on such a record changes the id as well.
    d.DeviceNodeProperty.NumberOfPorts = 0x1234;
    EXPECT_EQ(GetPortIndex(&d), 3);
    EXPECT_EQ(GetVirtualPortID(&d), 0x1234);
    // The highest value of a byte has to come back as 255 and not as -1, so the port number must
    // be widened without a sign.
    d.DeviceChipProperty.PortNumber = 0xFF;
    EXPECT_EQ(GetPortIndex(&d), 255);
}

// Covers when the "-2322" suffix is added: the listed blade models get it, a model that already
// carries it isn't extended again, and matching is case-sensitive. A text with no room for the
// suffix stays whole instead of being cut.
TEST(AdapterFamilyTexts, BladeServerSuffix) {
    struct Case {
        std::string model;
        std::string after;
    };
    // 3 + 23 = 26 characters. With the five of the suffix that makes 31, and the terminator fills
    // the 32nd and last byte of the field.
    const std::string twenty_six = "YRM" + std::string(23, 'x');
    // One character more: 27 + 5 + 1 = 33 bytes, which is over the field's 32, so the text must
    // come back unchanged.
    const std::string twenty_seven = "YRM" + std::string(24, 'x');
    const Case cases[] = {
        {"YRM BL20p", "YRM BL20p-2322"},
        {"Blade YRM KT30", "Blade YRM KT30-2322"},
        {"BLD-FC2D", "BLD-FC2D-2322"},
        {"x BLD-FC2S", "x BLD-FC2S-2322"},
        {"YRM BL20p-2322", "YRM BL20p-2322"},
        {"BKC2532 HBA", "BKC2532 HBA"},
        {"yrm lower case", "yrm lower case"},
        {"", ""},
        // The model is a 32-byte field: the suffix goes in only while the
        // text and its terminator fit.
        {twenty_six, twenty_six + "-2322"},
        {twenty_seven, twenty_seven},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SDMDevice d = record(0, 0, 0);
        // Copies the characters without a terminator. The record was cleared just before and the
        // longest case has 27 characters, so a zero always follows the text.
        std::memcpy(d.DeviceNodeProperty.Model, c.model.data(), c.model.size());
        // Marks the byte after the model. In the 26-character case the result fills the model
        // exactly, and an off-by-one in the length check would land here.
        d.DeviceNodeProperty.SerialNumber[0] = '#';
        // The return value is 0 whether or not a suffix was added, so the text itself is the sole
        // way to tell.
        EXPECT_EQ(UpdateModelStringForBladeServer(d.DeviceNodeProperty.Model), 0);
        EXPECT_EQ(std::string(d.DeviceNodeProperty.Model, strnlen(d.DeviceNodeProperty.Model, 32)), c.after);
        EXPECT_EQ(d.DeviceNodeProperty.SerialNumber[0], '#');
    }
}

// ---- Records whose texts fill their fields ---------------------------------

// A record with every node-property text full to the last byte and a marker
// in the byte after each, with the given identity.
SDMDevice hostile_record(uint16_t id, uint16_t vendor, uint16_t subsystem) {
    SDMDevice d = record(id, vendor, subsystem);
    DEVICENODEPROPERTY& node = d.DeviceNodeProperty;
    std::memset(node.Manufacturer, 'a', sizeof node.Manufacturer);
    // Copies eight characters and leaves out the literal's terminator, so the model holds no zero
    // byte at all. The "YRM" start makes it a candidate for the blade suffix, and "%s%n" would be
    // acted on if the text were ever used as a printf format.
    std::memcpy(node.Model, "YRM %s%n", 8);
    std::memset(node.Model + 8, 'm', sizeof node.Model - 8);
    // Serial number and driver version hold only '#', a character that the other texts avoid.
    // Reading past the end of a neighbouring field therefore leaves a trace that can be searched
    // for.
    std::memset(node.SerialNumber, '#', sizeof node.SerialNumber);
    std::memset(node.DriverVersion, '#', sizeof node.DriverVersion);
    std::memset(node.FirmwareVersion, 'f', sizeof node.FirmwareVersion);
    std::memset(node.OptionRomVersion, 'o', sizeof node.OptionRomVersion);
    return d;
}

// Feeds unterminated texts to the family tests and text functions with logging switched on, then
// reads the log back. Correct return values are the identity table's business; what counts here is
// that records stay unchanged and that output ends where its field or buffer ends.
TEST(AdapterFamilies, HostileRecordsStayInTheirFields) {
    // Runs in a child process, which keeps the logging enabled here, and a crash on an overrun,
    // away from the other tests in this program.
    const auto result = brenik::testing::run_in_child([] {
        InitializeLogMessageFile();
        // The checks at the end search for lines written by the calls in between, so debug
        // messages have to be on before the first record is used.
        SetCoreEnableDebugMessage(1);
        // Ids outside every table, and identities whose tests log the model.
        const SDMDevice records[] = {hostile_record(0x2431, 0xFFFF, 0xFFFF), hostile_record(0xFFFF, 0xFFFF, 0xFFFF),
                                     hostile_record(0x0000, 0x0000, 0x0000), hostile_record(0x2261, 0x1E6B, 0x02F9)};
        // None of the four identities has subsystem 0x027D, so even the single-BIOS correction has
        // no reason to write, and the unchanged-bytes check can apply to each test without
        // exception.
        for (const SDMDevice& original : records) {
            for (const NamedTest& t : kTests) {
                SDMDevice probe = original;
                // The result is ignored on purpose: the call is made for its memory accesses and
                // its log output.
                t.test(&probe);
                CHILD_CHECK(same_bytes(probe, original));
            }
            SDMDevice probe = original;
            char out[64];
            for (uint32_t size : {0u, 1u, 8u, 32u, 64u}) {
                std::memset(out, '#', sizeof out);
                CHILD_CHECK(GetYDQModelName(probe.DeviceChipProperty.DeviceID, out, size) == 0);
                // For a nonzero size the terminator must lie inside it. Size 0 is let through
                // because nothing may be written then and there is no terminator to look for.
                CHILD_CHECK(size == 0 || strnlen(out, size) < size);
            }
            std::memset(out, '#', sizeof out);
            // The hardware type is four digits for each of these ids, including 0x0000, because it
            // is padded with zeros.
            CHILD_CHECK(GetHardwareType(&probe, out, 16) == 0 && strnlen(out, 16) == 4);
            std::memset(out, '#', sizeof out);
            // At most four characters here, since the adapter type isn't padded: id 0x0000 gives
            // just "0". None of these identities is the riser-card pair, whose text has five.
            CHILD_CHECK(GetAdapterType(&probe, out) <= 4 && strnlen(out, 16) <= 4);
            // The model starts with "YRM" but has no free byte, so the suffix must be left out.
            // The comparison on the next line proves that nothing was written.
            CHILD_CHECK(UpdateModelStringForBladeServer(probe.DeviceNodeProperty.Model) == 0);
            CHILD_CHECK(same_bytes(probe, original));
        }
        // No log line reached past a field into the marker bytes.
        const std::string log = brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("");
        // The conversion characters have to appear literally, followed by the model's fill, which
        // shows that the text was logged as data. Instance 0 comes from the cleared record. This
        // check also fails if the log couldn't be read, because the text is then empty.
        CHILD_CHECK(log.find("isYDQ4GbExcludedChip: HBA instance 0 (YRM %s%nmmmm") != std::string::npos);
        // Shows that the generic name for 0xFFFF was logged too, so the search for markers below
        // covers output from the text functions as well as from the family tests.
        CHILD_CHECK(log.find("GetYDQModelName: YDQffff PCI Express Adapter") != std::string::npos);
        // One '#' anywhere in the log means that a message ran past a field into a marker, or past
        // a text into the fill of an output buffer. For this to hold, no regular log message may
        // contain that character.
        CHILD_CHECK(log.find('#') == std::string::npos);
        return 0;
    });
    // The checks ran in the child, so the parent sees just the exit code. The child's error output
    // is attached to explain which one failed.
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
