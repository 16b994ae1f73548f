// The feature mask of the dual-personality converged adapters (chip types
// 21 and 24): whether the personality may be changed in the field; and the
// version of the on-board processor (Duv) board configuration; and the
// ports' FCoE ENode MAC addresses kept in the board configuration (region
// 0x71) of the K4X, Wenna and Drusa families.
#include "brdcfg_internal.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "biosutils_internal.h"
#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "flashversions_internal.h"
#include "morix/logmessage.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/tablesignatures.h"
#include "tablecommands.h"
#include "morix/tuvoprefs.h"
#include "morix_boundary.h"

#include "field_text.h"

#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using morix::ConvergedFamily;
using morix::inventory::format_message;
using morix::inventory::raw_model;
using morix::inventory::trace_both;
using morix::tables::report_failure;

constexpr uint32_t kNotEnabled = 7;
constexpr std::array<CoreYdqType, 2> kDualPersonalityChips = {21, 24};

// The FeatureMask word of the region (little-endian) and its field.
constexpr std::size_t kFeatureMaskOffset = 12;
constexpr std::size_t kFeatureMaskEnd = kFeatureMaskOffset + 4;
constexpr uint32_t kFieldChangeableMask = 0x00C00000u;
constexpr unsigned kFieldChangeableShift = 22;

bool dual_personality(const SDMDevice& device) {
    return std::ranges::find(kDualPersonalityChips, CoreGetYDQType(&device)) != kDualPersonalityChips.end();
}

// The Duv board-config image: signature word, then the version bytes from
// build (byte 4) up to major (byte 7); the word sum covers 128 KiB.
namespace duv {
constexpr std::size_t kSignature = 0;
constexpr std::size_t kBuild = 4;
constexpr std::size_t kMajor = 7;
constexpr std::size_t kHead = kMajor + 1;
static_assert(kMajor - kBuild == 3, "four version bytes");
constexpr uint32_t kSumWords = DUV_BRDCFG_IMAGE_SIZE / 4;
}  // namespace duv

// The board configuration's MAC table: 16 entries of 8 bytes, each address
// with its octets reversed (entry byte 5 is the address's first octet).
namespace macs {
constexpr std::size_t kOctets = 6;
constexpr int kEnodeEven = 2;  // entry of an even port index; odd takes the next
static_assert(BRDCFG_MAC_ENTRIES * BRDCFG_MAC_ENTRY_SIZE == 128);

void address_of(const uint8_t* image, std::size_t table, unsigned entry, uint8_t* mac) {
    const uint8_t* stored = image + table + std::size_t{entry} * BRDCFG_MAC_ENTRY_SIZE;
    for (std::size_t i = 0; i < kOctets; ++i) mac[i] = stored[kOctets - 1 - i];
}

// Entry 2 or 3 by the port index's parity alone, whatever the port count.
unsigned enode_entry(int portIndex) { return static_cast<unsigned>(kEnodeEven + (portIndex & 1)); }

void enode_mac(uint8_t* mac, const uint8_t* image, std::size_t table, int portIndex) {
    if (mac == nullptr || image == nullptr) return;
    address_of(image, table, enode_entry(portIndex), mac);
}

void print_entries(const char* fn, const uint8_t* image, std::size_t table, int portIndex) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: port no=%d\n", fn, portIndex);
    if (image == nullptr) return;
    for (unsigned entry = static_cast<unsigned>(portIndex & 1); entry < BRDCFG_MAC_ENTRIES; entry += 2) {
        std::array<uint8_t, kOctets> mac{};
        address_of(image, table, entry, mac.data());
        // Entry numbers below 10 take a blank so that the addresses align.
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Boad Config Mac Address %u%s: %02x:%02x:%02x:%02x:%02x:%02x", entry,
                       entry < 10 ? " " : "", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    }
}
}  // namespace macs

// One family's ENode MAC reader: which chips it serves, the image it needs
// and where that image keeps its MAC table.
struct EnodeFamily {
    const char* name;
    bool (*serves)(CoreYdqType chip);
    uint32_t image_size;
    void (*print)(const uint8_t*, int);
    void (*enode)(uint8_t*, const uint8_t*, int);
};

bool k4x_chip(CoreYdqType chip) { return morix::chip_of_family(ConvergedFamily::k4x, chip); }

// One reader serves the Wenna and the Drusa chips alike.
bool wenna_drusa_chip(CoreYdqType chip) {
    return morix::chip_of_family(ConvergedFamily::wenna, chip) || morix::chip_of_family(ConvergedFamily::drusa, chip);
}

uint32_t read_enode_mac(const SDMDevice* device, uint8_t* mac, const EnodeFamily& family) {
    if (device == nullptr) {
        report_failure(morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (!family.serves(CoreGetYDQType(device))) {
        report_failure(format_message("Operation not supported or disabled with current HBA %u (%s)!",
                                      device->DeviceNumber, raw_model(*device).c_str()));
        return MORIX_TOOL_UNSUPPORTED;
    }
    if (isAdapterSupported(device, nullptr) == 0) {
        report_failure(format_message("Operation is not supported with current HBA %u (%s)!", device->DeviceNumber,
                                      raw_model(*device).c_str()));
        return kNotEnabled;
    }
    if (mac == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;  // nowhere to hand the address
    uint32_t size = 0;
    const uint32_t queried = GetOptionROMRegionSize(device, BRDCFG_REGION, &size);
    trace_both("%s: Region=0x%x BrdCfgRegionSize=%u, RegionSize=%u", family.name, BRDCFG_REGION, family.image_size,
               size);
    if (queried != 0) return queried;
    const auto unreadable = [&](uint32_t status) {
        report_failure(format_message("Unable to retrieve firmware area data of this HBA %u (%s)!",
                                      device->DeviceNumber, raw_model(*device).c_str()));
        return status;
    };
    // An empty region holds no address to hand out, and one shorter than the
    // family's image does not reach its MAC table: the caller keeps its own.
    if (size < family.image_size) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x of %u bytes holds no %u-byte image", family.name,
                       BRDCFG_REGION, size, family.image_size);
        return unreadable(BRDCFG_REGION_UNREADABLE);
    }
    std::vector<uint8_t> region(size);
    if (const uint32_t status = getHBAOptionROMInfosEx(device, region.data(), size, BRDCFG_REGION); status != 0)
        return unreadable(status);
    const int portIndex = GetPortIndex(device) - 1;
    family.print(region.data(), portIndex);
    family.enode(mac, region.data(), portIndex);
    PrintENodeMacAddress(mac);
    return 0;
}

}  // namespace

namespace morix {

bool chip_of_family(ConvergedFamily family, CoreYdqType chip) {
    switch (family) {
    case ConvergedFamily::k4x: return chip >= 16 && chip <= 18;
    case ConvergedFamily::wenna: return chip == 21 || chip == 24;
    case ConvergedFamily::drusa: return chip == 26;
    }
    return false;
}

std::optional<std::array<uint8_t, 4>> duv_board_config_version(std::span<const uint8_t> image) {
    if (image.size() < duv::kHead) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterDuvBrdCfgVersion: image of %zu bytes holds no version",
                       image.size());
        return std::nullopt;
    }
    if (isDUVBoardConfigImage(brenik::le::load32(image.data() + duv::kSignature)) == 0) return std::nullopt;
    const uint32_t words = std::min<uint32_t>(duv::kSumWords, static_cast<uint32_t>(image.size() / 4));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterDuvBrdCfgVersion: 32-bit sum over %u words 0x%08X", words,
                   HLPR_Sum32(image.data(), words));
    std::array<uint8_t, 4> version{};
    for (std::size_t i = 0; i < version.size(); ++i) version[i] = image[duv::kMajor - i];
    return version;
}

}  // namespace morix

extern "C" {

uint32_t GetAdapterFeatureMask(const SDMDevice* device, uint8_t* mask) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (!dual_personality(*device)) return MORIX_TOOL_UNSUPPORTED;
    if (mask == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    uint32_t size = 0;
    if (const uint32_t status = GetOptionROMRegionSize(device, BRDCFG_FEATURE_MASK_REGION, &size); status != 0)
        return status;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Zero-filled and at least as long as the word: a shorter region reads 0.
        std::vector<uint8_t> area(std::max<std::size_t>(size, kFeatureMaskEnd));
        uint32_t capacity = static_cast<uint32_t>(area.size());
        if (const uint32_t status = GetOptionROMRegionData(device, area.data(), BRDCFG_FEATURE_MASK_REGION, &capacity);
            status != 0)
            return status;
        const uint32_t word = brenik::le::load32(area.data() + kFeatureMaskOffset);
        *mask = static_cast<uint8_t>((word & kFieldChangeableMask) >> kFieldChangeableShift);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "GetAdapterFeatureMask: HBA %u feature mask 0x%08x, field-changeable code %u",
                       device->DeviceNumber, word, static_cast<unsigned>(*mask));
        return 0;
    });
}

uint32_t GetAdapterDuvBrdCfgVersion(const uint8_t* image, DuvBrdCfgVersionRecord* record, uint16_t revision) {
    return GetAdapterDuvBrdCfgVersionEx(image, DUV_BRDCFG_IMAGE_SIZE, record, revision);
}

uint32_t GetAdapterDuvBrdCfgVersionEx(const uint8_t* image, uint32_t size, DuvBrdCfgVersionRecord* record,
                                      uint16_t /*revision*/) {
    if (image == nullptr || record == nullptr) return 0;
    const auto version = morix::duv_board_config_version(std::span<const uint8_t>(image, size));
    if (!version) return DUV_BRDCFG_INVALID_IMAGE;
    std::ranges::copy(*version, record->AdapterVersion);
    return 0;
}

int FindMatchingPayloadFile(const char* name, char* path, uint32_t size, uint16_t ssdid, uint16_t ssvid) {
    if (name == nullptr || path == nullptr || size == 0) return 0;
    char folder[16];
    std::snprintf(folder, sizeof folder, "x%04Xx%04X", static_cast<unsigned>(ssvid), static_cast<unsigned>(ssdid));
    // The installation's own payload first, then one the operator keeps in
    // the folder the tool was started from.
    for (const char* base : {TUVOGetInstallationDir(), TUVOGetCurrentDir()}) {
        std::snprintf(path, size, "%s/%s/%s", base != nullptr ? base : "", folder, name);
        if (std::FILE* file = std::fopen(path, "r"); file != nullptr) {
            std::fclose(file);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindMatchingPayloadFile: found %s", path);
            return 1;
        }
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindMatchingPayloadFile: no %s in folder %s", name, folder);
    return 0;
}

void GetENodeMacAddress_K4X(uint8_t* mac, const uint8_t* image, int portIndex) {
    macs::enode_mac(mac, image, BRDCFG_K4X_MAC_TABLE, portIndex);
}

void GetENodeMacAddress_wenna(uint8_t* mac, const uint8_t* image, int portIndex) {
    macs::enode_mac(mac, image, BRDCFG_WENNA_MAC_TABLE, portIndex);
}

void PrintMacAddresses_K4X(const uint8_t* image, int portIndex) {
    macs::print_entries("PrintMacAddresses_K4X", image, BRDCFG_K4X_MAC_TABLE, portIndex);
}

void PrintMacAddresses_wenna(const uint8_t* image, int portIndex) {
    macs::print_entries("PrintMacAddresses_wenna", image, BRDCFG_WENNA_MAC_TABLE, portIndex);
}

void PrintENodeMacAddress(const uint8_t* mac) {
    if (mac == nullptr) return;
    trace_both("PrintENodeMacAddress: Nvram ENode Mac Address: %02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
               mac[3], mac[4], mac[5]);
}

uint32_t GetK4XENodeMacAddrFromBrdCfg(const SDMDevice* device, uint8_t* mac) {
    static constexpr EnodeFamily kK4X{"GetK4XENodeMacAddrFromBrdCfg", k4x_chip, BRDCFG_K4X_IMAGE_SIZE,
                                      PrintMacAddresses_K4X, GetENodeMacAddress_K4X};
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return read_enode_mac(device, mac, kK4X); },
                                                     [] { report_failure("Unable to allocate memory!"); });
}

uint32_t GetWennaENodeMacAddrFromBrdCfg(const SDMDevice* device, uint8_t* mac) {
    static constexpr EnodeFamily kWenna{"GetWennaENodeMacAddrFromBrdCfg", wenna_drusa_chip, BRDCFG_WENNA_IMAGE_SIZE,
                                        PrintMacAddresses_wenna, GetENodeMacAddress_wenna};
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return read_enode_mac(device, mac, kWenna); },
                                                     [] { report_failure("Unable to allocate memory!"); });
}

}  // extern "C"
