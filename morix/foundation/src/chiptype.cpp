// Chip-type queries: the PCI device id of a port's chip decides its family.
#include "morix/chiptype.h"
#include "morix/adaptersubsystemid.h"
#include "morix/corestruc.h"
#include "chiptype_internal.h"

#include "bksdm/sd_nvram.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace {

// The unified API's adapter function types (its AdapterType), by PCI
// device id; 6 for every id the table gives none.
constexpr std::uint8_t kOtherFunction = 6;

// One row of kChipTypes. The member defaults fill short rows: {0x2533, 12} has no QoS, function
// type 6 and is listed by the unified API.
struct ChipTypeEntry {
    std::uint16_t device_id;
    CoreYdqType type;
    bool qos = false;  // its physical ports take part in virtual-port QoS
    std::uint8_t function = kOtherFunction;
    bool api_listed = true;  // the unified API's own chip types list it (else 12)
};
// Names for the positional flags, so that the table rows can be read without counting columns.
constexpr bool kQoS = true;
constexpr bool kNoQoS = false;
constexpr bool kApiUnlisted = false;

// Every listed PCI device id with its chip type and the unified API's
// columns; unlisted ids are 8 Gb FC (the two QoS-capable ids of type 12 are
// listed for their QoS column, the ids of type 12 that no chip type names
// for their function type).
constexpr ChipTypeEntry kChipTypes[] = {
    {0x2100, 0, kNoQoS, 2},
    {0x2200, 1, kNoQoS, 2},
    {0x2300, 2, kNoQoS, 2},
    {0x2310, 3, kNoQoS, 2},
    {0x2312, 4, kNoQoS, 2},
    {0x2322, 5, kNoQoS, 2},
    {0x6312, 6, kNoQoS, 2},
    {0x6322, 7, kNoQoS, 2},
    {0x5422, 8, kNoQoS, 2},
    {0x5432, 9, kNoQoS, 2},
    {0x2422, 10, kNoQoS, 2},
    {0x2432, 11, kNoQoS, 2},
    {0x2532, 12, kQoS, 2},
    {0x2533, 12},
    {0x2722, 12, kQoS},
    {0x2889, 12, kQoS},
    {0x0100, 12, kNoQoS, 1},
    {0x3022, 12, kNoQoS, 1},
    {0x4010, 12, kNoQoS, 3},
    {0x4022, 12, kNoQoS, 3},
    {0x4032, 12, kNoQoS, 3},
    {0x8040, 12, kNoQoS, 5},
    {0x8042, 12, kNoQoS, 7},
    {0x8432, 13, kNoQoS, 4},
    {0x8000, 14, kNoQoS, 5},
    {0x8001, 15, kQoS},
    {0x8020, 16, kNoQoS, 5},
    {0x8021, 17},
    {0x8022, 18, kNoQoS, 7},
    {0x8023, 19, kNoQoS, 8},
    {0x8030, 20, kNoQoS, 5},
    {0x8031, 21, kQoS},
    {0x8831, 21},
    {0x8032, 22},
    {0x8033, 23, kNoQoS, 8},
    {0x2031, 24, kQoS, 2},
    {0x2831, 24, kNoQoS, 2},
    {0x2061, 25, kQoS, 2},
    {0x2071, 25, kQoS, 2},
    {0x2171, 25, kQoS, 2},
    {0x2261, 25, kQoS, 2},
    {0x2271, 25, kQoS, 2},
    {0x2371, 25, kQoS, 2},
    {0x2871, 25, kQoS, 2},
    {0x2971, 25, kQoS, 2},
    {0x2A61, 25, kNoQoS, 2},
    {0x2B61, 25, kNoQoS, 2},
    {0x8041, 26, kQoS},
    {0x8044, 26, kQoS},
    {0x2081, 27, kQoS, 2},
    {0x2089, 27, kQoS, 2},
    {0x2181, 27, kQoS, 2},
    {0x2189, 27, kQoS, 2},
    {0x2281, 27, kQoS, 2},
    {0x2289, 27, kQoS, 2},
    {0x2381, 27, kQoS, 2},
    {0x2389, 27, kQoS, 2},
    {0x2881, 27, kQoS, kOtherFunction, kApiUnlisted},
    {0x2981, 27, kNoQoS, kOtherFunction, kApiUnlisted},
    {0x2989, 27, kQoS, kOtherFunction, kApiUnlisted},
};
// Listed rows use this value too, so a result of 12 does not tell whether the id is in the table.
constexpr CoreYdqType kUnlistedChipType = 12;

// Returns null for an unlisted id and leaves the fallback to the caller, since each column has its
// own default.
const ChipTypeEntry* chip_entry(std::uint16_t id) {
    const auto* found = std::ranges::find(kChipTypes, id, &ChipTypeEntry::device_id);
    return found == std::end(kChipTypes) ? nullptr : found;
}

// Row for lookup tables whose values start at 1, which leaves 0 free to mean no match.
struct IdValue {
    std::uint16_t device_id;
    std::uint32_t value;
};

constexpr IdValue k4GbTypes[] = {{0x2422, 1}, {0x2432, 1}, {0x5422, 2}, {0x5432, 2}};
// Values are not unique per id: 0x8031 and 0x8831 both give 8.
constexpr IdValue kKarvoTypes[] = {{0x8000, 1}, {0x8001, 2}, {0x8020, 3}, {0x8021, 4}, {0x8022, 5}, {0x8023, 6},
                                   {0x8030, 7}, {0x8031, 8}, {0x8831, 8}, {0x8032, 9}, {0x8033, 10}};
// Unlike k4GbTypes, this gives each id its own number and also includes the converged chip 0x8432.
constexpr IdValue kSpecific4GbTypes[] = {{0x2422, 1}, {0x5422, 2}, {0x2432, 3}, {0x5432, 4}, {0x8432, 5}};

// Signed because 0 is a real value here, for 0x2200, so no match has to be reported as -1.
struct IdSigned {
    std::uint16_t device_id;
    std::int32_t value;
};
constexpr IdSigned k2GbTypes[] = {{0x2200, 0}, {0x2300, 1}, {0x2310, 1}, {0x2312, 1},
                                  {0x6312, 2}, {0x2322, 3}, {0x6322, 4}};

// These lists are independent of kChipTypes, so an id added there does not join them by itself.
// They are also narrower in places: k32GbIds holds only two of the ids that have type 25.
constexpr std::uint16_t k8GbIds[] = {0x2532, 0x2533};
constexpr std::uint16_t k16GbIds[] = {0x2031, 0x2831};
constexpr std::uint16_t k32GbIds[] = {0x2071, 0x2261};
constexpr std::uint16_t k64GbIds[] = {0x2081, 0x2089, 0x2181, 0x2189, 0x2281, 0x2289, 0x2381, 0x2389, 0x2881};
constexpr std::uint16_t kCnaIds[] = {0x8432, 0x8001, 0x8021, 0x8031, 0x8831, 0x8044};
constexpr std::uint16_t kWennaIds[] = {0x8031, 0x8831, 0x2031, 0x2831};
constexpr std::uint16_t kSarnothIds[] = {0x2061, 0x2261, 0x2A61, 0x2B61};
constexpr std::uint16_t kPelkoIds[] = {0x2071, 0x2171, 0x2271, 0x2371, 0x2871, 0x2971};

// The unified API's NIC adapter families, by the PCI device id the NIC
// library reports.
struct NicFamilyIds {
    morix::NicFamily family;
    std::uint16_t ids[4];
};
// Searched without regard to kChipTypes; 0x8043 has a family here but no row there.
constexpr NicFamilyIds kNicFamilies[] = {
    {morix::NicFamily::drusa, {0x8040, 0x8041, 0x8042, 0x8043}},
    {morix::NicFamily::wenna, {0x8030, 0x8031, 0x8032, 0x8033}},
    {morix::NicFamily::k4x, {0x8020, 0x8021, 0x8022, 0x8023}},
};

// Generation index of the chip types that have one of their own.
constexpr std::pair<CoreYdqType, std::int32_t> kGenerationByType[] = {{15, 5}, {17, 6},  {21, 7}, {24, 8},
                                                                      {25, 9}, {26, 10}, {27, 11}};

// A 0x2432 chip counts as converged in CoreGetCNAType only when it carries this sub-vendor id.
constexpr std::uint16_t kOemConvergedSubVendorId = 0x1137;
constexpr std::uint16_t kOstlinSubSystemId = 0x0240;
constexpr std::uint16_t kMakerVendorId = 0x1E6B;
constexpr std::uint16_t kConverged4GbId = 0x8432;
constexpr std::uint16_t kConvergedOn4GbChipId = 0x2432;

// Reads through the pointer unchecked, so null must be ruled out before this or listed() is
// called.
std::uint16_t device_id(const SDMDevice* device) { return device->DeviceChipProperty.DeviceID; }

template <std::size_t N>
bool listed(const std::uint16_t (&ids)[N], const SDMDevice* device) {
    return std::find(std::begin(ids), std::end(ids), device_id(device)) != std::end(ids);
}

// Returns the first match. Taking the fallback's type from the entry lets one template serve the
// unsigned and signed tables, and converts the caller's literal to the right type.
template <typename Entry, std::size_t N>
auto lookup(const Entry (&table)[N], std::uint16_t id, decltype(Entry::value) otherwise) {
    for (const Entry& entry : table) {
        if (entry.device_id == id) return entry.value;
    }
    return otherwise;
}

// The record's OS type text contains `text`.
bool host_type_contains(const char* text) {
    // The unique_ptr hands the record to DeleteHostInformation on each way out, including the
    // failed query below.
    std::unique_ptr<HostInformation, decltype(&DeleteHostInformation)> record(CreateNewHostInformation(),
                                                                              &DeleteHostInformation);
    // A record that cannot be created or filled counts as not containing the text.
    if (!record || GetHostInformation(record.get()) != 0) return false;
    // Forces an end to the text so that strstr cannot run past the array.
    record->OSType[sizeof record->OSType - 1] = '\0';
    return std::strstr(record->OSType, text) != nullptr;
}

}  // namespace

bool morix::qos_capable_device(std::uint16_t device_id) {
    const ChipTypeEntry* entry = chip_entry(device_id);
    return entry != nullptr && entry->qos;
}

std::uint32_t morix::adapter_function_type(std::uint16_t device_id) {
    const ChipTypeEntry* entry = chip_entry(device_id);
    return entry == nullptr ? kOtherFunction : entry->function;
}

morix::NicFamily morix::nic_family(std::uint16_t device_id) {
    for (const NicFamilyIds& f : kNicFamilies)
        if (std::ranges::find(f.ids, device_id) != std::end(f.ids)) return f.family;
    return NicFamily::other;
}

// Rows marked kApiUnlisted are reported like unknown ids: 0x2881 is type 27 for CoreGetYDQType but
// 12 here.
std::uint8_t morix::api_chip_type(std::uint16_t device_id) {
    const ChipTypeEntry* entry = chip_entry(device_id);
    return entry == nullptr || !entry->api_listed ? kUnlistedChipType : entry->type;
}

extern "C" {

CoreYdqType CoreGetYDQType(const SDMDevice* device) {
    // 0 is also the type of 0x2100, so a caller that must tell the two apart has to check for null
    // itself.
    if (device == nullptr) return 0;
    const ChipTypeEntry* entry = chip_entry(device_id(device));
    return entry == nullptr ? kUnlistedChipType : entry->type;
}

uint32_t CoreGetYDQ4GbType(const SDMDevice* device) {
    return device == nullptr ? 0 : lookup(k4GbTypes, device_id(device), 0u);
}
// The null test has to come first, as listed() reads the device; the && skips that call for null.
uint32_t CoreGetYDQ8GbType(const SDMDevice* device) { return device != nullptr && listed(k8GbIds, device); }
uint32_t CoreGetYDQ16GbType(const SDMDevice* device) { return device != nullptr && listed(k16GbIds, device); }
uint32_t CoreGetYDQ32GbType(const SDMDevice* device) { return device != nullptr && listed(k32GbIds, device); }
uint32_t CoreGetYDQ64GbType(const SDMDevice* device) { return device != nullptr && listed(k64GbIds, device); }

uint32_t CoreGetYDQKarvoType(const SDMDevice* device) {
    return device == nullptr ? 0 : lookup(kKarvoTypes, device_id(device), 0u);
}

// The family tables are the adapter-family tests' own; the converged 4 Gb
// chip is in none of them.
uint32_t CoreGetYDQ80xxType(const SDMDevice* device) {
    if (device == nullptr) return 0;
    return isFCoECNA(device) || isK4XHBA(device) || isWennaCNA(device) || device_id(device) == kConverged4GbId;
}

uint32_t CoreGetCNAType(const SDMDevice* device) {
    if (device == nullptr) return 0;
    // This id is shared with plain 4 Gb adapters and is not in kCnaIds, so the sub-vendor alone
    // decides and the list is not consulted.
    if (device_id(device) == kConvergedOn4GbChipId)
        return device->DeviceChipProperty.SubVendorID == kOemConvergedSubVendorId;
    return listed(kCnaIds, device);
}

uint32_t CoreGetYDQ16GbOstlinType(const SDMDevice* device) {
    if (device == nullptr || device_id(device) != 0x2031) return 0;
    // The cached image is read as it is; the adapter is not asked again.
    auto* image = const_cast<std::uint8_t*>(device->DeviceCurrentNVRAM);
    // Both values must match. The vendor is read only once the subsystem id has matched.
    if (SDGetVariableValue(device->DeviceHandle, image, NVRAMVarSubSystemDeviceID1) != kOstlinSubSystemId) return 0;
    return SDGetVariableValue(device->DeviceHandle, image, NVRAMVarSubSystemVendorID1) == kMakerVendorId;
}

// No null test here, nor in CoreIsWenna, CoreIsSarnoth and CoreIsPelko, so these need a valid
// device, unlike the queries above that answer 0 for null.
uint32_t CoreIsK4X(const SDMDevice* device) { return device_id(device) == 0x8021; }
uint32_t CoreIsWenna(const SDMDevice* device) { return listed(kWennaIds, device); }
// The family tables are the adapter-family tests' own.
uint32_t CoreIsDrusa(const SDMDevice* device) { return isDrusaHBA(device); }
uint32_t CoreIsWendra(const SDMDevice* device) { return CoreIsDrusa(device); }
uint32_t CoreIsSarnoth(const SDMDevice* device) { return listed(kSarnothIds, device); }
// The Sarnoth ids count as Pelko too: 0x2261 is missing from kPelkoIds but still gives 1.
uint32_t CoreIsPelko(const SDMDevice* device) { return listed(kPelkoIds, device) || CoreIsSarnoth(device); }
uint32_t CoreIsVint(const SDMDevice* device) { return isVintHBA(device); }

// Narrows down in steps, and the first that applies decides: type 12, then the generation table,
// then the 4 Gb type, then the converged chip. So 0x2031 (type 24) gives 8, 0x5422 (type 8) gives
// 2, 0x8432 gives 3, and an older chip such as 0x2300 gives 0.
int32_t Get4GbAnd8GbYDQType(const SDMDevice* device) {
    if (device == nullptr) return -1;
    const CoreYdqType type = CoreGetYDQType(device);
    // Has to be settled here, because kGenerationByType has no row for type 12 and such chips
    // would otherwise fall through to 0. Ids missing from kChipTypes also take this path.
    if (type == kUnlistedChipType) return isYRM8GMezzHBA(device) == 1 ? 1 : 4;
    for (const auto& [chip, index] : kGenerationByType) {
        if (chip == type) return index;
    }
    // 0 means the chip is not one of the k4GbTypes ids, so only a nonzero value is used as the
    // index.
    const std::uint32_t four_gb = CoreGetYDQ4GbType(device);
    if (four_gb != 0) return static_cast<int32_t>(four_gb);
    return device_id(device) == kConverged4GbId ? 3 : 0;
}

uint32_t GetSpecificYDQ4GbType(const SDMDevice* device) {
    return device == nullptr ? 0 : lookup(kSpecific4GbTypes, device_id(device), 0u);
}

// Null and unlisted ids both give -1; 0 is a valid answer.
int32_t FindWhichYDQ2GType(const SDMDevice* device) {
    return device == nullptr ? -1 : lookup(k2GbTypes, device_id(device), -1);
}

// The match is a case-sensitive substring search, and an empty text matches whenever the host
// record can be read.
uint32_t CoreIsHostSystemType(const char* text) { return text != nullptr && host_type_contains(text); }

uint32_t CoreIsHostSystemEFISupportedType(void) {
    // Both spellings of IA64 are listed because the search is case-sensitive. Each try fetches the
    // host record again, and the first match ends the loop.
    for (const char* text : {"IA64", "ia64", "Mac OS X i386"}) {
        if (CoreIsHostSystemType(text) != 0) return 1;
    }
    return 0;
}

}  // extern "C"
