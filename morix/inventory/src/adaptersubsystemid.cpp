// Adapter family tests by PCI identity and interface type, and the texts
// derived from that identity. Every family is one fixed table below; the
// first matching row decides.
#include "morix/adaptersubsystemid.h"

#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/sdmdevice.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "field_text.h"

namespace {

using morix::inventory::copy_terminated;
using morix::inventory::field_text;

// The vendor half of the pairs built by maker() and the value has_maker_subsystem compares
// against. Boards sold under another vendor id are written as explicit pairs in the tables below.
constexpr uint16_t kMakerVendorId = 0x1E6B;
// Compared with DeviceNodeProperty.InterfaceType. A record holds one interface type, so
// isVirtualPortHBA and isFCOeHBA can't both answer 1 for it.
constexpr uint16_t kInterfaceVirtualPort = 3;
constexpr uint16_t kInterfaceFcoe = 4;

// Both halves take part in the comparison, because a subsystem number means nothing without its
// vendor: 0x0170 under the maker's id is an Ulmo row with value 2, while 0x0170 under 0x1028 is a
// Morr blade pair.
struct SubsystemPair {
    uint16_t vendor;
    uint16_t subsystem;
    friend bool operator==(const SubsystemPair&, const SubsystemPair&) = default;
};
// A pair under the maker's own vendor id.
constexpr SubsystemPair maker(uint16_t subsystem) { return {kMakerVendorId, subsystem}; }

// The value must not be 0, since pair_value returns 0 for a pair that isn't listed.
struct PairValue {
    SubsystemPair pair;
    uint32_t value;
};

// Here too a value of 0 would look like an unlisted id to isSandmereAdapter's callers.
struct IdValue {
    uint16_t device_id;
    uint32_t value;
};

// ---- Tables by PCI device id ------------------------------------------

constexpr uint16_t kFcoeCnaIds[] = {0x8000, 0x8001, 0x8021, 0x8031, 0x8041, 0x8044};
// Both ids are also in kFcoeCnaIds, so a Dervaan record passes isFCoECNA as well.
constexpr uint16_t kDervaanIds[] = {0x8000, 0x8001};
// Of these four, kFcoeCnaIds holds just 0x8021: device id 0x8020 gives 1 from isK4XHBA but 0 from
// isFCoECNA.
constexpr uint16_t kK4XIds[] = {0x8020, 0x8021, 0x8022, 0x8023};
// The converged ids of kWennaCnaIds plus 0x2031 and 0x2831, so isWennaCNA implies isWennaHBA. A
// new converged id has to go into both lists to keep that true.
constexpr uint16_t kWennaIds[] = {0x8030, 0x8031, 0x8831, 0x8032, 0x8033, 0x2031, 0x2831};
constexpr uint16_t kWennaCnaIds[] = {0x8030, 0x8031, 0x8831, 0x8032, 0x8033};
constexpr uint16_t kDrusaIds[] = {0x8041, 0x8044};
// The value is the generation that isSandmereAdapter returns: 0x6322 gives 1 and 0x5422 gives 2.
constexpr IdValue kSandmereGenerations[] = {{0x6312, 1}, {0x6322, 1}, {0x5422, 2}, {0x5432, 2}};
// Membership is spelled out id by id and can't be inferred from the other family lists: 0x2031 is
// here while its Wenna neighbour 0x2831 is not. A new device id needs its own entry.
constexpr uint16_t kPciExpressIds[] = {0x5432, 0x2432, 0x2532, 0x2533, 0x8432, 0x8001, 0x8021, 0x8031, 0x2031,
                                       0x8041, 0x8044, 0x2071, 0x2171, 0x2271, 0x2371, 0x2871, 0x2971, 0x2061,
                                       0x2261, 0x2A61, 0x2B61, 0x2431, 0x2081, 0x2181, 0x2281, 0x2381, 0x2089,
                                       0x2189, 0x2289, 0x2389, 0x2881, 0x2981, 0x2989};
constexpr uint16_t kYdq4GbExcludedIds[] = {0x2431};
constexpr uint16_t kFreeVoltSarnothIds[] = {0x2061};
// These ids are all repeated in kPciExpressIds, so a Vint record also passes isPCIExpressHBA. An
// id added here has to be added there to keep the two tests in step.
constexpr uint16_t kVintIds[] = {0x2081, 0x2089, 0x2181, 0x2189, 0x2281, 0x2289,
                                 0x2381, 0x2389, 0x2881, 0x2981, 0x2989};

// ---- Pelko and Sarnoth chip families -----------------------------------

constexpr uint8_t kPelkoSarnothChipType = 25;
// The first gate of both Pelko tests. An id in kPelko16GbOwnIds must also stand here, or
// isPelko16GHBA returns before it looks at the second list.
constexpr uint16_t kPelkoIds[] = {0x2071, 0x2171, 0x2271, 0x2371, 0x2871, 0x2971};
// 16 Gb Pelko boards under the maker's vendor id: list P1 on every Pelko id,
// list P2 only on the two ids that also come as 16 Gb boards of their own.
constexpr uint16_t kPelko16GbSubsystems[] = {0x0292, 0x0294, 0x0295, 0x0297, 0x02A2, 0x02A3, 0x02A4, 0x02A5, 0x02A7,
                                             0x02A8, 0x02C3, 0x02C6, 0x02C8, 0x0993, 0x0995, 0x02D2, 0x02DC, 0x02E5};
constexpr uint16_t kPelko16GbOwnIds[] = {0x2871, 0x2971};
// These count on the two ids above alone. Maker subsystem 0x0296 is a 16 Gb board on 0x2871, but
// on 0x2071 it isn't, and there isPelko32GHBA claims it if the chip type is 25.
constexpr uint16_t kPelko16GbOwnSubsystems[] = {0x0296, 0x0298, 0x029D, 0x029F, 0x02A9, 0x02AA, 0x02D5, 0x02D6};

// A row matches when device id, subsystem vendor and subsystem id all agree; has_identity does the
// comparison.
struct IdentityRow {
    uint16_t device_id;
    SubsystemPair pair;
};
// 16 Gb Sarnoth boards: the maker's list on 0x2261 first, then these rows.
// (An OEM row on 0x2261 with SSDID 0x0650 names a vendor value wider than
// the 16-bit field, so it can never match and is not listed.)
constexpr uint16_t kSarnoth16GbMakerId = 0x2261;
// Some numbers, such as 0x02A7 and 0x02A8, also stand in the Pelko list. The device id checked
// beside them keeps the two families apart.
constexpr uint16_t kSarnoth16GbSubsystems[] = {0x029B, 0x029C, 0x02A7, 0x02A8, 0x02AE, 0x02AF, 0x02B0, 0x02B1, 0x02F9,
                                               0x02FA, 0x02B4, 0x02B5, 0x02B7, 0x02B8, 0x02C4, 0x02C5, 0x02C7, 0x02CA,
                                               0x02CB, 0x02DE, 0x02DF, 0x02E7, 0x0302, 0x0303, 0x0307, 0x0308};
// Rows that the maker's list on 0x2261 can't express: boards of other vendors, and single boards
// on 0x2061 and 0x2B61. The last id is missing from kSarnoth32GbIds, so a 0x2B61 board with any
// other pair belongs to neither Sarnoth speed.
constexpr IdentityRow kSarnoth16GbBoards[] = {
    {0x2261, {0x1590, 0x00F9}}, {0x2261, {0x1590, 0x00FA}}, {0x2261, {0x1590, 0x02BC}}, {0x2261, {0x19E5, 0xDF23}},
    {0x2261, {0x193D, 0x100D}}, {0x2061, maker(0x02BF)},    {0x2B61, maker(0x02D7)},
};
// Candidates for 32 Gb. An id listed here still needs chip type 25 and must fail the 16 Gb test.
constexpr uint16_t kSarnoth32GbIds[] = {0x2061, 0x2261, 0x2A61};
constexpr IdentityRow kTamsinBoards[] = {{0x8432, maker(0x010E)}};

// ---- Tables by subsystem ids ------------------------------------------

constexpr PairValue kUlmoAdapters[] = {
    // 2 Gb and 4 Gb adapters
    {maker(0x0106), 1},
    {maker(0x0107), 1},
    {maker(0x0108), 1},
    {maker(0x010A), 1},
    {maker(0x010B), 1},
    {maker(0x011C), 1},
    {maker(0x0132), 1},
    {maker(0x0140), 1},
    {maker(0x0141), 1},
    {maker(0x0143), 1},
    {maker(0x0149), 1},
    {maker(0x014E), 1},
    {maker(0x014B), 1},
    // 8 Gb adapters and converged adapters
    {maker(0x0170), 2},
    {maker(0x0171), 2},
    {maker(0x0181), 2},
    {maker(0x0182), 2},
    {maker(0x0183), 2},
    {maker(0x0184), 2},
    {maker(0x0189), 2},
    {maker(0x018A), 2},
    {maker(0x018B), 2},
    {maker(0x018C), 2},
};
constexpr SubsystemPair kGaldrinPairs[] = {{0x0E11, 0x0103}, {0x0E11, 0x0104}, {0x0E11, 0x0105}};
// Families overlap, and a board may pass several tests: 0x0176 and 0x017F are also models 4 and 5
// in kYrm8GbMezzanineModels, and 0x0135 and 0x0136 are also in kSingleBiosChips.
constexpr SubsystemPair kUNodeRackHallPairs[] = {maker(0x027D), maker(0x02FB), maker(0x0135), maker(0x0136),
                                                 maker(0x014C), maker(0x014D), maker(0x0176), maker(0x017F)};
constexpr SubsystemPair kMorrBladePairs[] = {{0x1028, 0x0170}, {0x1028, 0x018A}, maker(0x0139), maker(0x011A),
                                             maker(0x011B),    maker(0x011C),    maker(0x015B)};
// The same two pairs make up k16GbFcOnlyPairs, and both are in kLunwickUnsupportedPairs. The
// tables are separate because each answers its own question, so a new board has to be considered
// for each.
constexpr SubsystemPair kRaveloMezzPairs[] = {maker(0x0255), {0x103C, 0x1939}};
constexpr SubsystemPair kZolt4GbPairs[] = {maker(0x0139)};
constexpr uint16_t kYrmFirstMezzanineSubsystem = 0x0165;  // model 1 under any vendor
// Model 1 has no row, because isYRM8GMezzHBA settles it by subsystem id alone before it reads this
// table.
constexpr PairValue kYrm8GbMezzanineModels[] = {
    {maker(0x0166), 2}, {maker(0x0168), 3},    {maker(0x0176), 4},
    {maker(0x017F), 5}, {{0x1014, 0x03AF}, 6}, {maker(0x0175), 7},
};
constexpr SubsystemPair kFerrowPairs[] = {maker(0x0175)};
constexpr SubsystemPair kMerisolPairs[] = {{0x103C, 0x1939}};
constexpr SubsystemPair kMorrCorrasinePairs[] = {{0x1028, 0x0170}};
constexpr SubsystemPair kLunwickUnsupportedPairs[] = {
    maker(0x0240), maker(0x0255), maker(0x0261), maker(0x0297), {0x103C, 0x1939}};
constexpr SubsystemPair kMerrowPairs[] = {{0x103C, 0x8002}};
constexpr SubsystemPair k16GbFcOnlyPairs[] = {maker(0x0255), {0x103C, 0x1939}};
constexpr SubsystemPair kMezz16GbPairs[] = {maker(0x02B8)};
constexpr SubsystemPair kMezz32GbPairs[] = {maker(0x02B9)};
constexpr SubsystemPair kYrm32GbPairs[] = {maker(0x02ED)};
// 0x02F9 and 0x02FA are also 16 Gb Sarnoth subsystems, so on device id 0x2261 such a board passes
// both isTargetModeEP and isSarnoth16GHBA.
constexpr SubsystemPair kTargetModePairs[] = {maker(0x02F9), maker(0x02FA), maker(0x0300), maker(0x0301),
                                              maker(0x030D), maker(0x030E), maker(0x030F)};
// Consulted after the chip type has been found in kEdcUpdateChipTypes; a listed pair on another
// chip type gets 0.
constexpr SubsystemPair kEdcUpdatePairs[] = {maker(0x017B), maker(0x017C), maker(0x017D), maker(0x017E), maker(0x0189),
                                             maker(0x018A), maker(0x018B), maker(0x018C), maker(0x020D), maker(0x020E)};
constexpr uint8_t kEdcUpdateChipTypes[] = {14, 15};
// This pair is not in kEdcUpdatePairs, so a 0x0176 board passes the Vitesse test and fails
// isEDCUpdateSupported whatever its chip type.
constexpr SubsystemPair kVitesseEdcPairs[] = {maker(0x0176)};

// Which port of a single boot-code chip board takes an update.
constexpr PairValue kSingleBiosChips[] = {
    {{0x1014, 0x027D}, 1}, {{0x8086, 0x34BA}, 1}, {{0x1749, 0x0102}, 1}, {{0x1014, 0x02FB}, 1}, {{0x8086, 0x34A0}, 1},
    {{0x1028, 0x0170}, 2}, {{0x8086, 0x34BC}, 2}, {maker(0x0134), 3},    {maker(0x0138), 3},    {maker(0x013B), 3},
    {maker(0x0135), 3},    {maker(0x0136), 3},    {maker(0x013C), 3},    {maker(0x013D), 3},    {maker(0x0140), 3},
    {maker(0x0141), 3},    {maker(0x0142), 3},    {maker(0x0143), 3},    {maker(0x0139), 3},    {maker(0x0144), 3},
    {maker(0x0145), 3},    {maker(0x0146), 3},    {maker(0x0147), 3},    {maker(0x0148), 3},    {{0x103C, 0x12D7}, 3},
    {{0x0E11, 0x0109}, 3}, {{0x103C, 0x7041}, 3}, {{0x103C, 0x1705}, 3},
};
// Not a subset of kSingleBiosChips: 0x1734/0x1051 and 0x1028/0x018A are here but have no port
// value there, so hasSingleBIOSChip returns 0 for them.
constexpr SubsystemPair kSingleBiosOemPairs[] = {{0x1014, 0x027D}, {0x1014, 0x02FB}, {0x1734, 0x1051}, {0x8086, 0x34BA},
                                                 {0x1749, 0x0102}, {0x1028, 0x0170}, {0x1028, 0x018A}};
// Single-BIOS adapters whose model text is corrected; one gets the OEM's
// card designation.
constexpr uint16_t kSingleBiosModelSubsystems[] = {0x027D, 0x02FB, 0x1051, 0x34BA};
// Must also be in kSingleBiosModelSubsystems, since updateModelStrForSingleBIOSHBA leaves early
// for a subsystem outside that list.
constexpr uint16_t kOemCardSubsystem = 0x027D;
constexpr std::string_view kOemCardDesignation = "FC-OEM-2P";
static_assert(kOemCardDesignation.size() == 9);

// Mezzanine adapters; the group only names the family in the log.
constexpr SubsystemPair kMezzanine16GbCnaAndFc[] = {
    maker(0x0234), maker(0x0261),    maker(0x0240),    maker(0x0255),    maker(0x0297),
    maker(0x028B), maker(0x02B4),    maker(0x02B7),    maker(0x02B8),    maker(0x02B9),
    maker(0x02BE), {0x103C, 0x1939}, {0x19E5, 0xDF23}, {0x1590, 0x02BC}, {0x1590, 0x022D},
};
constexpr SubsystemPair kMezzanine16GbFc[] = {{0x193D, 0x100D}};
// Maker subsystem 0x0234 is also in the 16 Gb list. That group is searched first, so such a board
// is logged under the 16 Gb name.
constexpr SubsystemPair kMezzanine8GbCnaAndFc[] = {
    maker(0x0165),    maker(0x0166),    maker(0x0167),    maker(0x0168),    maker(0x0175),    maker(0x0176),
    maker(0x017F),    maker(0x0191),    maker(0x0211),    maker(0x0234),    maker(0x0216),    maker(0x0259),
    maker(0x025D),    {0x103C, 0x3261}, {0x103C, 0x336F}, {0x103C, 0x3377}, {0x103C, 0x337D}, {0x103C, 0x337E},
    {0x103C, 0x338E}, {0x1137, 0x0069}, {0x1137, 0x0075}, {0x1028, 0x1F64},
};
constexpr SubsystemPair kMezzanineMorr8Gb[] = {{0x1028, 0x0170}, {0x1028, 0x018A}, {0x1028, 0x045F}};
constexpr SubsystemPair kMezzanineOlder[] = {
    maker(0x0135),    maker(0x0136),    maker(0x0139),    maker(0x0144),    maker(0x014C),
    maker(0x014D),    maker(0x0152),    maker(0x0153),    maker(0x015B),    {0x0E11, 0x0105},
    {0x0E11, 0x0109}, {0x0E11, 0x0102}, {0x103C, 0x1705}, {0x103C, 0x1329},
};
constexpr SubsystemPair kMezzanineAmbervale2Gb[] = {maker(0x011A), maker(0x011B), maker(0x011C)};

// The span only points at one of the constant tables above and owns nothing, so those tables need
// static lifetime.
struct MezzanineGroup {
    const char* family;
    std::span<const SubsystemPair> pairs;
};
// Searched from top to bottom by isMezzHBA. The order affects just the family name in the log when
// a pair is in two groups; the result is 1 either way.
constexpr MezzanineGroup kMezzanineGroups[] = {
    {"16Gb mezzanine CNA/FC adapter", kMezzanine16GbCnaAndFc},
    {"16Gb FC mezzanine adapter", kMezzanine16GbFc},
    {"8Gb mezzanine CNA/FC adapter", kMezzanine8GbCnaAndFc},
    {"Morr 8Gb mezzanine adapter", kMezzanineMorr8Gb},
    {"older mezzanine adapter", kMezzanineOlder},
    {"Ambervale on-board 2Gb adapter", kMezzanineAmbervale2Gb},
};

// ---- Texts ------------------------------------------------------------

// The riser-card OEM pair reports the older chip's type with a suffix.
constexpr SubsystemPair kRiserCardPair = {0x1028, 0x0170};
// Printed in hexadecimal with an S after it, so the riser-card pair yields "2322S" instead of its
// own device id.
constexpr uint16_t kRiserCardChipId = 0x2322;
// GetAdapterType takes no size from its caller, so this is a contract: the destination must have
// room for 16 bytes. The longest text it writes is five characters plus the terminator.
constexpr std::size_t kAdapterTypeSize = 16;

// Model texts of the blade cards, and the suffix of their 2 Gb dual-channel
// chip that the model text carries.
constexpr std::string_view kBladeMarkers[] = {"YRM", "YRM KT30", "BLD-FC2D", "BLD-FC2S"};
// Appended to the model text and also searched for in it, which keeps a second call from adding it
// twice.
constexpr std::string_view kDualChannelChipSuffix = "-2322";
static_assert(kDualChannelChipSuffix.size() == 5);
// Taken from the record's own array, so the memset and the bounds checks follow the field if its
// size changes.
constexpr std::size_t kModelFieldSize = sizeof(DEVICENODEPROPERTY::Model);

// Chip model descriptions: the device's chip, model or series designation,
// then the text's tail.
struct ModelText {
    // The key GetYDQModelName searches for. Designation and tail are joined with nothing between
    // them, so the tail has to bring its own hyphen or space; the 0x8001 row has an empty
    // designation and therefore a tail without one.
    uint16_t device_id;
    std::string_view designation;
    std::string_view tail;
};
// Tails shared by several rows. Changing one changes the model text of every row that names it.
constexpr std::string_view kTail2GbPciX = "-based 2Gb Fibre Channel to PCI-X HBA";
constexpr std::string_view kTail64BitFc = " 64-bit Fibre Channel Adapter";
constexpr std::string_view kTail16And32Gb = "-based 16/32Gb Fibre Channel to PCIe Adapter";
constexpr std::string_view kTailQuadPort64Gb = "-based Quad Port 64Gb Fibre Channel to PCIe Adapter";
constexpr std::string_view kTailQuadPort32G = "-based Quad Port 32G Fibre Channel to PCIe Adapter";
constexpr std::string_view kTailConverged = " Series 10GbE Converged Network Adapter (FCoE)";
constexpr ModelText kModelTexts[] = {
    {0x2031, "BKC2031", "-based 16Gb Fibre Channel to PCI Express Adapter"},
    {0x2071, "BKC2071", kTail16And32Gb},
    {0x2261, "BKC2261", kTail16And32Gb},
    {0x2081, "BKC2081", kTailQuadPort64Gb},
    {0x2089, "BKC2089", "-based 64/32G Fibre Channel to PCIe Controller with Sealvane"},
    {0x2100, "BKA-100", kTail64BitFc},
    {0x2200, "BKA-200", kTail64BitFc},
    {0x2300, "BKA-300", kTail64BitFc},
    {0x2281, "BKC2281", "-based 64/32G Fibre Channel to PCIe Controller"},
    {0x2289, "BKC2289", "-based Dual Port 64Gb Fibre Channel to PCIe Adapter"},
    {0x2312, "BKC2312", kTail2GbPciX},
    {0x2322, "BKC2322", kTail2GbPciX},
    {0x6312, "BKC6312", kTail2GbPciX},
    {0x6322, "BKC6322", kTail2GbPciX},
    {0x2422, "BKC2422", "-based 4Gb Fibre Channel to PCI-X HBA"},
    {0x2432, "BKC2432", "-based 4Gb Fibre Channel to PCI Express HBA"},
    {0x2532, "BKC2532", "-based 8Gb Fibre Channel to PCI Express HBA"},
    {0x2881, "BKC2881", kTailQuadPort64Gb},
    {0x2971, "BKC2971", " Fibre Channel to PCI Express HBA"},
    {0x2981, "BKC2981", kTailQuadPort32G},
    {0x2989, "BKC2989", kTailQuadPort32G},
    {0x8001, "", "10GbE Converged Network Adapter (FCoE)"},
    {0x8021, "BKN8100", kTailConverged},
    {0x8031, "BKN8200", kTailConverged},
    {0x8431, "BKN8400", " Series 10GbE Converged Network Adapter (FCoE VF)"},
};
// Must stay larger than the longest designation plus tail, because snprintf would silently cut a
// longer text. The present rows need fewer than 100 characters.
constexpr std::size_t kModelNameWorkSize = 256;

// Compares each row with the rows after it, at compile time. The lookup stops at the first
// matching row, so a second row for the same id would never be used; with this check it fails the
// build instead.
consteval bool one_row_per_device_id() {
    for (std::size_t i = 0; i < std::size(kModelTexts); ++i) {
        for (std::size_t j = i + 1; j < std::size(kModelTexts); ++j) {
            if (kModelTexts[i].device_id == kModelTexts[j].device_id) return false;
        }
    }
    return true;
}
static_assert(one_row_per_device_id());

// ---- Matching ---------------------------------------------------------

uint16_t device_id(const SDMDevice& device) { return device.DeviceChipProperty.DeviceID; }
// Vendor comes first, as in the tables. Both members are uint16_t, so swapping them here would
// still compile and make the lookups compare the wrong halves.
SubsystemPair pair_of(const SDMDevice& device) {
    return {device.DeviceChipProperty.SubVendorID, device.DeviceChipProperty.SubSystemID};
}

// A linear search that takes plain arrays as well as spans. The tables therefore need no sorting.
template <typename Range, typename T>
bool contains(const Range& values, const T& value) {
    return std::ranges::find(values, value) != std::ranges::end(values);
}

// A null record counts as not listed. Callers rely on this: once it has returned true, they may
// dereference the device without a check of their own.
bool has_device_id(const SDMDevice* device, std::span<const uint16_t> ids) {
    return device != nullptr && contains(ids, device_id(*device));
}

// Takes a reference, so the null check is the caller's task; pair_test, isMezzHBA and
// isTargetModeEP make it first.
bool has_pair(const SDMDevice& device, std::span<const SubsystemPair> pairs) {
    return contains(pairs, pair_of(device));
}

// For lists that store bare subsystem numbers. The vendor is checked first, so 0x02A7 under 0x103C
// does not match although the number is listed.
bool has_maker_subsystem(const SDMDevice& device, std::span<const uint16_t> subsystems) {
    const SubsystemPair pair = pair_of(device);
    return pair.vendor == kMakerVendorId && contains(subsystems, pair.subsystem);
}

bool has_identity(const SDMDevice& device, std::span<const IdentityRow> rows) {
    const uint16_t id = device_id(device);
    const SubsystemPair pair = pair_of(device);
    return std::any_of(rows.begin(), rows.end(),
                       [&](const IdentityRow& row) { return row.device_id == id && row.pair == pair; });
}

// Returns the value of the first matching row, or 0 when there is none. Rows with the same pair
// would hide one another, the earlier one winning.
uint32_t pair_value(const SDMDevice& device, std::span<const PairValue> rows) {
    const SubsystemPair pair = pair_of(device);
    for (const PairValue& row : rows) {
        if (row.pair == pair) return row.value;
    }
    return 0;
}

// Passes the result through unchanged so that a test can end in this call. A result of 0 is not
// logged, which keeps the many negative answers out of the debug log.
uint32_t logged_match(const char* family, const SDMDevice& device, uint32_t result) {
    if (result != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: SSVID/SSDID = 0x%04x/0x%04x", family,
                       device.DeviceChipProperty.SubVendorID, device.DeviceChipProperty.SubSystemID);
    }
    return result;
}

// 1 when the record's subsystem pair is listed; the match is logged.
uint32_t pair_test(const char* family, const SDMDevice* device, std::span<const SubsystemPair> pairs) {
    // The null check has to come before the dereference in the next line.
    if (device == nullptr) return 0;
    return logged_match(family, *device, has_pair(*device, pairs) ? 1 : 0);
}

uint8_t chip_type(const SDMDevice& device) { return CoreGetYDQType(&device); }

}  // namespace

extern "C" {

// ---- By interface type and chip type ------------------------------------

uint32_t isVirtualPortHBA(const SDMDevice* device) {
    return device != nullptr && device->DeviceNodeProperty.InterfaceType == kInterfaceVirtualPort ? 1 : 0;
}

uint32_t isFCOeHBA(const SDMDevice* device) {
    return device != nullptr && device->DeviceNodeProperty.InterfaceType == kInterfaceFcoe ? 1 : 0;
}

// Unlike the tests built on logged_match, this one logs its answer whether it is 0 or 1.
uint32_t isCNAWithLROptionEnable(const SDMDevice* device) {
    if (device == nullptr) return 0;
    const uint8_t type = chip_type(*device);
    // Three single chip types and everything from 24 up: 12, 15, 21, 24 and 25 give 1, while 13,
    // 14, 22 and 23 give 0.
    const uint32_t result = type == 12 || type == 15 || type == 21 || type >= 24 ? 1 : 0;
    TUVOLogMessage(
        MESSAGE_TYPE_DEBUG, "isCNAWithLROptionEnable:  Extended BB credit option = %d (SSVID/SSDID = 0x%04x/0x%04x)",
        static_cast<int>(result), device->DeviceChipProperty.SubVendorID, device->DeviceChipProperty.SubSystemID);
    return result;
}

// The bound is strict, so chip type 24 gives 0 here although isCNAWithLROptionEnable gives 1 for
// it; from 25 up both give 1.
uint32_t isAdapterLRType(const SDMDevice* device) { return device != nullptr && chip_type(*device) > 24 ? 1 : 0; }

// ---- By PCI device id ---------------------------------------------------

uint32_t isFCoECNA(const SDMDevice* device) { return has_device_id(device, kFcoeCnaIds) ? 1 : 0; }
uint32_t isDervaanHBA(const SDMDevice* device) { return has_device_id(device, kDervaanIds) ? 1 : 0; }
uint32_t isK4XHBA(const SDMDevice* device) { return has_device_id(device, kK4XIds) ? 1 : 0; }
uint32_t isWennaHBA(const SDMDevice* device) { return has_device_id(device, kWennaIds) ? 1 : 0; }
uint32_t isWennaCNA(const SDMDevice* device) { return has_device_id(device, kWennaCnaIds) ? 1 : 0; }
uint32_t isDrusaHBA(const SDMDevice* device) { return has_device_id(device, kDrusaIds) ? 1 : 0; }

// Returns generation 1 or 2, or 0 for an unlisted id. A null record gets ADAPTER_FAMILY_NO_DEVICE,
// so callers have to handle that code besides the generations.
uint32_t isSandmereAdapter(const SDMDevice* device) {
    if (device == nullptr) return ADAPTER_FAMILY_NO_DEVICE;
    for (const IdValue& row : kSandmereGenerations) {
        if (row.device_id == device_id(*device)) return row.value;
    }
    return 0;
}

uint32_t isPCIExpressHBA(const SDMDevice* device) { return has_device_id(device, kPciExpressIds) ? 1 : 0; }

uint32_t isYDQ4GbExcludedChip(const SDMDevice* device) {
    // Also covers a null record, which makes the dereferences below valid.
    if (!has_device_id(device, kYdq4GbExcludedIds)) return 0;
    // The view has an explicit length and need not end in a terminator, so the format prints it
    // with a precision and not with a plain %s.
    const std::string_view model = field_text(device->DeviceNodeProperty.Model);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   "isYDQ4GbExcludedChip: HBA instance %u (%.*s) device id 0x%04x SSDID 0x%04x SSVID 0x%04x",
                   device->DeviceNumber, static_cast<int>(model.size()), model.data(), device_id(*device),
                   device->DeviceChipProperty.SubSystemID, device->DeviceChipProperty.SubVendorID);
    return 1;
}

uint32_t isFreeVoltPCSarnoth(const SDMDevice* device) { return has_device_id(device, kFreeVoltSarnothIds) ? 1 : 0; }
uint32_t isVintHBA(const SDMDevice* device) { return has_device_id(device, kVintIds) ? 1 : 0; }

// ---- Pelko and Sarnoth --------------------------------------------------

uint32_t isPelko16GHBA(const SDMDevice* device) {
    // Rejects null and foreign device ids, so the subsystem checks below can dereference the
    // record.
    if (!has_device_id(device, kPelkoIds)) return 0;
    // The shorter list counts on its own two ids only, while the list in the next test applies to
    // every Pelko id.
    const bool own_list =
        has_device_id(device, kPelko16GbOwnIds) && has_maker_subsystem(*device, kPelko16GbOwnSubsystems);
    const bool board = own_list || has_maker_subsystem(*device, kPelko16GbSubsystems);
    return logged_match("isPelko16GHBA", *device, board ? 1 : 0);
}

// 32 Gb has no board list: it is whatever remains among Pelko ids with chip type 25 once the 16 Gb
// boards are taken out. A 16 Gb board missing from the lists would therefore be reported as 32 Gb.
uint32_t isPelko32GHBA(const SDMDevice* device) {
    if (!has_device_id(device, kPelkoIds) || chip_type(*device) != kPelkoSarnothChipType) return 0;
    return isPelko16GHBA(device) == 0 ? 1 : 0;
}

// Returns 1 for a 16 Gb board, 2 for a 32 Gb board and 0 for neither. The two tests exclude each
// other, so the order does not change the answer.
uint32_t isPelkoHBA(const SDMDevice* device) {
    if (isPelko16GHBA(device) != 0) return 1;
    return isPelko32GHBA(device) != 0 ? 2 : 0;
}

uint32_t isSarnoth16GHBA(const SDMDevice* device) {
    if (device == nullptr) return 0;
    // The maker's list is tied to device id 0x2261. The same subsystem on another id has to be
    // named in kSarnoth16GbBoards, as 0x02BF on 0x2061 is.
    const bool maker_list =
        device_id(*device) == kSarnoth16GbMakerId && has_maker_subsystem(*device, kSarnoth16GbSubsystems);
    const bool board = maker_list || has_identity(*device, kSarnoth16GbBoards);
    return logged_match("isSarnoth16GHBA", *device, board ? 1 : 0);
}

// Works by elimination like isPelko32GHBA: device id 0x2061 with chip type 25 is 32 Gb, unless its
// subsystem pair is the maker's 0x02BF, which the 16 Gb test claims.
uint32_t isSarnoth32GHBA(const SDMDevice* device) {
    if (!has_device_id(device, kSarnoth32GbIds) || chip_type(*device) != kPelkoSarnothChipType) return 0;
    return isSarnoth16GHBA(device) == 0 ? 1 : 0;
}

// The same coding as isPelkoHBA: 1 for 16 Gb, 2 for 32 Gb, 0 for neither.
uint32_t isSarnothHBA(const SDMDevice* device) {
    if (isSarnoth16GHBA(device) != 0) return 1;
    return isSarnoth32GHBA(device) != 0 ? 2 : 0;
}

// Needs the device id as well as the pair: maker subsystem 0x010E on an id other than 0x8432 is
// not a match.
uint32_t isTamsinHBA(const SDMDevice* device) {
    return device != nullptr && has_identity(*device, kTamsinBoards) ? 1 : 0;
}

// ---- By subsystem ids ---------------------------------------------------

uint32_t isULMOHBA(const SDMDevice* device) {
    // The result is the table value and not a plain yes: 1 for the 2 Gb and 4 Gb rows, 2 for the 8
    // Gb and converged rows.
    return device == nullptr ? 0 : logged_match("isULMOHBA", *device, pair_value(*device, kUlmoAdapters));
}

uint32_t isGaldrinAdapter(const SDMDevice* device) { return pair_test("isGaldrinAdapter", device, kGaldrinPairs); }
uint32_t isUNodeRackHallHBA(const SDMDevice* device) {
    return pair_test("isUNodeRackHallHBA", device, kUNodeRackHallPairs);
}
uint32_t isMorrBladeServerHBA(const SDMDevice* device) {
    return pair_test("isMorrBladeServerHBA", device, kMorrBladePairs);
}
uint32_t isRaveloMezzHBA(const SDMDevice* device) { return pair_test("isRaveloMezzHBA", device, kRaveloMezzPairs); }

// Stops at the first group that holds the pair. The result is 1 for every group, so callers can't
// tell the families apart from it.
uint32_t isMezzHBA(const SDMDevice* device) {
    if (device == nullptr) return 0;
    for (const MezzanineGroup& group : kMezzanineGroups) {
        if (has_pair(*device, group.pairs)) return logged_match(group.family, *device, 1);
    }
    return 0;
}

uint32_t isZolt4GAdapter(const SDMDevice* device) { return pair_test("isZolt4GAdapter", device, kZolt4GbPairs); }

uint32_t isYRM8GMezzHBA(const SDMDevice* device) {
    if (device == nullptr) return 0;
    // Has to come before the table lookup, because it ignores the vendor: 0x103C/0x0165 is model 1
    // here, while no row of the table would match it.
    if (device->DeviceChipProperty.SubSystemID == kYrmFirstMezzanineSubsystem) return 1;
    return pair_value(*device, kYrm8GbMezzanineModels);
}

uint32_t isFerrowHBA(const SDMDevice* device) { return pair_test("isFerrowHBA", device, kFerrowPairs); }
uint32_t isMerisolHBA(const SDMDevice* device) { return pair_test("isMerisolHBA", device, kMerisolPairs); }
uint32_t isMorrCorrasineHBA(const SDMDevice* device) {
    return pair_test("isMorrCorrasineHBA", device, kMorrCorrasinePairs);
}
uint32_t isLunwickFeatureUnSupportedAdapters(const SDMDevice* device) {
    return pair_test("isLunwickFeatureUnSupportedAdapters", device, kLunwickUnsupportedPairs);
}
uint32_t isMerrowHBA(const SDMDevice* device) { return pair_test("isMerrowHBA", device, kMerrowPairs); }
uint32_t is16GN4FCOnlyHBA(const SDMDevice* device) { return pair_test("is16GN4FCOnlyHBA", device, k16GbFcOnlyPairs); }
uint32_t isMezz16GHBA(const SDMDevice* device) { return pair_test("isMezz16GHBA", device, kMezz16GbPairs); }
uint32_t isMezz32GHBA(const SDMDevice* device) { return pair_test("isMezz32GHBA", device, kMezz32GbPairs); }
uint32_t isYRM32GbHBA(const SDMDevice* device) { return pair_test("isYRM32GbHBA", device, kYrm32GbPairs); }

uint32_t isTargetModeEP(const SDMDevice* device) {
    // The null test must stay on the left, since has_pair takes a reference.
    if (device == nullptr || !has_pair(*device, kTargetModePairs)) return 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Target mode EP (SSVID=0x%04x SSDID=0x%04x)",
                   device->DeviceChipProperty.SubVendorID, device->DeviceChipProperty.SubSystemID);
    return 1;
}

// Needs both a chip type of 14 or 15 and a listed pair. Maker subsystem 0x017B gives 1 on chip
// type 14 and 0 on chip type 25.
uint32_t isEDCUpdateSupported(const SDMDevice* device) {
    if (device == nullptr || !contains(kEdcUpdateChipTypes, chip_type(*device))) return 0;
    return pair_test("isEDCUpdateSupported", device, kEdcUpdatePairs);
}

uint32_t isVitesseEDCUpdateSupported(const SDMDevice* device) {
    return pair_test("isVitesseEDCUpdateSupported", device, kVitesseEdcPairs);
}

// Returns the port code 1, 2 or 3 from kSingleBiosChips, or 0 for a board that isn't listed. Null
// gives ADAPTER_FAMILY_NO_DEVICE, which is not a port code.
uint32_t hasSingleBIOSChip(const SDMDevice* device) {
    if (device == nullptr) return ADAPTER_FAMILY_NO_DEVICE;
    return logged_match("hasSingleBIOSChip", *device, pair_value(*device, kSingleBiosChips));
}

uint32_t isSingleBIOSChipOEM(const SDMDevice* device) {
    if (device == nullptr) return ADAPTER_FAMILY_NO_DEVICE;
    // pair_test's 1 is turned into the constant callers expect, so the raw result must not be
    // returned here.
    return pair_test("isSingleBIOSChipOEM", device, kSingleBiosOemPairs) != 0 ? ADAPTER_FAMILY_SINGLE_BIOS_OEM : 0;
}

// Looks at the subsystem id without its vendor. A return of 1 means the subsystem is listed; the
// model text itself is replaced for 0x027D alone.
uint32_t updateModelStrForSingleBIOSHBA(SDMDevice* device) {
    if (device == nullptr) return 0;
    const uint16_t subsystem = device->DeviceChipProperty.SubSystemID;
    if (!contains(kSingleBiosModelSubsystems, subsystem)) return 0;
    if (subsystem == kOemCardSubsystem) {
        char* model = device->DeviceNodeProperty.Model;
        // Clearing the whole field removes the rest of a longer old model and also supplies the
        // terminator, which the nine-byte copy below does not write.
        std::memset(model, 0, kModelFieldSize);
        std::memcpy(model, kOemCardDesignation.data(), kOemCardDesignation.size());
    }
    return 1;
}

// ---- Texts --------------------------------------------------------------

int GetYDQModelName(uint16_t deviceId, char* dst, uint32_t size) {
    // The text is built here and not in dst, so a short destination cuts the caller's copy but not
    // the logged text.
    std::array<char, kModelNameWorkSize> text{};
    const auto* row = std::find_if(std::begin(kModelTexts), std::end(kModelTexts),
                                   [&](const ModelText& r) { return r.device_id == deviceId; });
    if (row != std::end(kModelTexts)) {
        // Id 0x2432 gives "BKC2432-based 4Gb Fibre Channel to PCI Express HBA". The precisions are
        // needed because a string_view promises no terminator.
        std::snprintf(text.data(), text.size(), "%.*s%.*s", static_cast<int>(row->designation.size()),
                      row->designation.data(), static_cast<int>(row->tail.size()), row->tail.data());
    } else {
        // An id without a row gets a generic name with four lower-case hex digits; 0x2171, for
        // example, gives "YDQ2171 PCI Express Adapter". The function still returns 0, so a caller
        // can't tell the two cases apart.
        std::snprintf(text.data(), text.size(), "YDQ%04x PCI Express Adapter", deviceId);
    }
    copy_terminated(text.data(), dst, size);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetYDQModelName: %s", text.data());
    return 0;
}

// Writes the device id as at least four hex digits, cut to fit size. A null or zero-sized
// destination is skipped and still returns 0; only a null record gets the error code.
uint32_t GetHardwareType(const SDMDevice* device, char* dst, uint32_t size) {
    if (device == nullptr) return ADAPTER_FAMILY_NO_HARDWARE_TYPE;
    if (dst != nullptr && size != 0) std::snprintf(dst, size, "%04x", device_id(*device));
    return 0;
}

int GetAdapterType(const SDMDevice* device, char* dst) {
    if (device == nullptr || dst == nullptr) return 0;
    // The pair is tested before the device id is used, so the riser-card board reports "2322S",
    // length 5, whatever its id. A device id of 0x2432 gives "2432" and length 4.
    const int length = pair_of(*device) == kRiserCardPair
                           ? std::snprintf(dst, kAdapterTypeSize, "%xS", kRiserCardChipId)
                           : std::snprintf(dst, kAdapterTypeSize, "%x", device_id(*device));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterType: HBA HW=%s len=%d", dst, length);
    return length;
}

// A null record gives 1, which can't be told from a real port number 1.
int GetPortIndex(const SDMDevice* device) {
    if (device == nullptr) return 1;
    const int index = device->DeviceChipProperty.PortNumber;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetPortIndex: PhysPortNumber=%d", index);
    return index;
}

// The number comes from the NumberOfPorts field. DisplayBrenikDevices prints it as the vPort
// number, after isVirtualPortHBA has confirmed the record's type.
uint16_t GetVirtualPortID(const SDMDevice* device) {
    return device == nullptr ? 0 : device->DeviceNodeProperty.NumberOfPorts;
}

// Edits the caller's field in place, so model must point at a full Model-sized buffer. The return
// value is 0 on every path and says nothing about whether the text changed.
int UpdateModelStringForBladeServer(char* model) {
    if (model == nullptr) return 0;
    // The length is bounded by the field size, so a field filled to its last byte without a
    // terminator is not read past its end.
    const std::string_view text(model, strnlen(model, kModelFieldSize));
    const bool blade = std::any_of(std::begin(kBladeMarkers), std::end(kBladeMarkers),
                                   [&](std::string_view marker) { return text.find(marker) != text.npos; });
    // A text that already carries the suffix is left alone, which makes repeated calls harmless.
    if (!blade || text.find(kDualChannelChipSuffix) != text.npos) return 0;
    // The model is a 32-byte field: the suffix goes in only with room for the
    // terminator.
    if (text.size() + kDualChannelChipSuffix.size() >= kModelFieldSize) return 0;
    // With 26 characters the text grows to 31 and the terminator takes the last of the 32 bytes;
    // with 27 the check above has already returned.
    std::memcpy(model + text.size(), kDualChannelChipSuffix.data(), kDualChannelChipSuffix.size());
    model[text.size() + kDualChannelChipSuffix.size()] = '\0';
    return 0;
}

}  // extern "C"
