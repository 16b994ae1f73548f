/*
 * Builds the default flash of an adapter from its PCI device id. device_group turns the id into a
 * group, and default_flash turns the group into a size, a table address and a list of regions.
 * Groups L and E are copied from fixed arrays, the others are assembled by table_group from a few
 * shared building steps. A region names the generator of its contents and holds no bytes itself.
 * The code arrays used for building also lead back from a region code to its PCI function, so
 * their order is significant in both directions.
 */
#include "flash_layout.h"

#include <algorithm>
#include <array>

namespace bksim {
namespace {

// The list refers to an array behind its braces, which for the namespace-scope table below lives
// as long as the table.
struct GroupIds {
    DeviceGroup group;
    std::initializer_list<std::uint16_t> ids;
};

// Group L has no row because it is what device_group returns for an id not found here. An id
// belongs in one row; the first match wins.
const GroupIds kGroups[] = {
    {DeviceGroup::E, {0x2532, 0x2533}},
    {DeviceGroup::T, {0x2031, 0x2831, 0x2B61}},
    {DeviceGroup::Q, {0x2071, 0x2271, 0x2261, 0x2A61, 0x2871, 0x2971}},
    {DeviceGroup::D, {0x2081, 0x2089, 0x2181, 0x2189, 0x2281, 0x2289, 0x2381, 0x2389, 0x2881, 0x2981, 0x2989}},
    {DeviceGroup::C, {0x0101, 0x8021, 0x8044}},
    {DeviceGroup::Cna8031, {0x8031}},
    {DeviceGroup::Cna8001, {0x8001}},
};

constexpr std::uint32_t MiB = 0x100000;

// One default region: code with flags, place, generator ("" for none).
struct RegionDefault {
    // The region code sits in the low 16 bits and the flags above them: 0x01 | kRegionReset is
    // 0x20001.
    std::uint32_t code;
    std::uint32_t start;
    std::uint32_t size;
    std::string_view generator;
};

// The places the library assumes on adapters without a table.
constexpr RegionDefault kGroupL[] = {
    {0xFF, 0x0, 0x100000, ""},
    {0x07, 0x0, 0x40000, "boot_code"},
    {0x87, 0x40000, 0x8000, ""},
    {0x88, 0x48000, 0x8000, ""},
    {0x29, 0x58000, 0x4000, ""},
    {0x2A, 0x5C000, 0x4000, ""},
    {0x01, 0x80000, 0x80000, "risc_firmware"},
};

// The same eighteen entries as the library's fixed table of this group.
constexpr RegionDefault kGroupE[] = {
    {0xFF, 0x0, 0x200000, ""},      {0x07, 0x0, 0x40000, "boot_code"},
    {0x11, 0x0, 0x40000, ""},       {0x01 | kRegionReset, 0x80000, 0x40000, "risc_firmware"},
    {0x12, 0xC0000, 0x20000, ""},   {0xA0, 0xE0000, 0x400, ""},
    {0x87, 0xF0000, 0x8000, ""},    {0x88, 0xF8000, 0x8000, ""},
    {0x13, 0x100000, 0x10000, ""},  {0x08, 0x120000, 0x10000, ""},
    {0x14, 0x120000, 0x200, "vpd"}, {0x15, 0x120200, 0x200, "nvram"},
    {0x16, 0x120400, 0x200, "vpd"}, {0x17, 0x120600, 0x200, "nvram"},
    {0x19, 0x130000, 0x10000, ""},  {0x2B, 0x148000, 0x8000, ""},
    {0x29, 0x170000, 0x4000, ""},   {0x2A, 0x174000, 0x4000, ""},
};

constexpr std::uint32_t kBootStart = 0x040000;
constexpr std::uint32_t kFirmwareStart = 0x200000;
// With 0x400 bytes per function, four functions use the first 0x1000 bytes of this block.
constexpr std::uint32_t kPrimaryNvramBlock = 0x180000;
constexpr std::uint32_t kSecondaryNvramBlock = 0x190000;
// The QoS regions follow each other from here in steps of kQosSize; four of them end at 0xE0000.
constexpr std::uint32_t kQosStart = 0x0C0000;
constexpr std::uint32_t kQosSize = 0x8000;

// This array and the next three are indexed by PCI function number: index 1 gives 0x16, 0x17,
// 0x10E and 0x10F. Reordering one would change both where regions are placed and what vpd_function
// and nvram_function answer.
constexpr std::array<std::uint16_t, 4> kVpdPrimary = {0x14, 0x16, 0xD4, 0xD6};
constexpr std::array<std::uint16_t, 4> kNvramPrimary = {0x15, 0x17, 0xD5, 0xD7};
constexpr std::array<std::uint16_t, 4> kVpdSecondary = {0x10C, 0x10E, 0x110, 0x112};
constexpr std::array<std::uint16_t, 4> kNvramSecondary = {0x10D, 0x10F, 0x111, 0x113};

// Appends a region. An empty generator name leaves the contents as a new FlashRegion has them.
void add(FlashSpec& spec, std::uint32_t code, std::uint32_t start, std::uint32_t size, std::string_view generator) {
    FlashRegion r;
    r.code = code;
    r.start = start;
    r.size = size;
    if (!generator.empty()) {
        r.contents.kind = RegionContents::Kind::Generator;
        r.contents.generator = std::string(generator);
    }
    spec.regions.push_back(std::move(r));
}

// Where the VPD and NVRAM pair of a PCI function starts.
constexpr std::uint32_t primary_slot(std::size_t function) {
    // Function 3 starts at 0x180000 + 0xC00 = 0x180C00; the VPD takes the first 0x200 bytes and
    // the NVRAM the next.
    return kPrimaryNvramBlock + static_cast<std::uint32_t>(function) * 0x400;
}

void add_vpd(FlashSpec& spec, std::size_t function) {
    add(spec, kVpdPrimary[function], primary_slot(function), 0x200, "vpd");
}

// VPD and NVRAM of `functions` PCI functions, each pair 0x400 apart in one
// 64 KiB block; the dual-image adapters keep the secondary copies at the same
// offsets of the next block.
void add_nvram_vpd(FlashSpec& spec, std::size_t functions, bool dual, bool nvram_reset) {
    // At most four functions, the length of the code arrays. Function 1 gets its VPD at 0x180400
    // and its NVRAM at 0x180600, with code 0x17 or, with the reset flag, 0x20017.
    for (std::size_t n = 0; n < functions; ++n) {
        add_vpd(spec, n);
        add(spec, kNvramPrimary[n] | (nvram_reset ? kRegionReset : 0), primary_slot(n) + 0x200, 0x200, "nvram");
    }
    if (!dual) return;
    // The secondary copy of function 1 lies at 0x190400 and 0x190600. The reset flag goes on the
    // primary NVRAM alone.
    for (std::size_t n = 0; n < functions; ++n) {
        const std::uint32_t at = kSecondaryNvramBlock + static_cast<std::uint32_t>(n) * 0x400;
        add(spec, kVpdSecondary[n], at, 0x200, "vpd");
        add(spec, kNvramSecondary[n], at + 0x200, 0x200, "nvram");
    }
}

void add_image_status(FlashSpec& spec, bool dual) {
    // Fills the region by hand because add knows nothing of mask, generation number or signature.
    // The signature is set just for the auxiliary records; that of 0x95 and 0x96 depends on the
    // group, see image_status_signature.
    const auto status = [&](std::uint32_t code, std::uint32_t start, std::uint8_t mask, std::uint16_t gen, bool aux) {
        FlashRegion r;
        r.code = code;
        r.start = start;
        r.size = 0x1000;
        r.contents.kind = RegionContents::Kind::ImageStatus;
        r.contents.mask = mask;
        r.contents.gen_num = gen;
        if (aux) r.contents.signature = kAuxImageStatusSignature;
        spec.regions.push_back(std::move(r));
    };
    // The first record of a pair starts with mask 1 and generation 1, the second with zero for
    // both. The auxiliary records lie 0x1000 behind, right after the 4 KiB of the plain ones.
    status(0x95, 0x1E0000, 1, 1, false);
    status(0x96, 0x1F0000, 0, 0, false);
    if (dual) {
        status(0x125, 0x1E1000, 1, 1, true);
        status(0x126, 0x1F1000, 0, 0, true);
    }
    // Four adjoining 64 KiB regions, placed for both groups that come here, from the end of the
    // firmware at 0x300000 up to 0x340000.
    add(spec, 0xD3, 0x300000, 0x10000, "mpi");
    add(spec, 0xD1, 0x310000, 0x10000, "duv");
    add(spec, 0xF0, 0x320000, 0x10000, "mpi");
    add(spec, 0xF1, 0x330000, 0x10000, "duv");
}

// Handles the groups other than L and E. The group decides nearly everything; the device id
// matters just within group C.
FlashSpec table_group(DeviceGroup group, std::uint16_t device_id) {
    FlashSpec spec;
    const bool big = group == DeviceGroup::Q || group == DeviceGroup::D;
    // The big groups need more than 4 MiB because their second firmware image ends at 0x600000.
    spec.size = big ? 8 * MiB : 4 * MiB;
    spec.table_address = group == DeviceGroup::D ? 0x11000 : group == DeviceGroup::Cna8001 ? 0x361000 : 0x3F1000;
    // Groups C and Cna8031 carry their firmware region without the reset flag, although their
    // NVRAM regions below do have it.
    const bool firmware_reset = group != DeviceGroup::C && group != DeviceGroup::Cna8031;
    add(spec, 0x07, kBootStart, 0x40000, "boot_code");
    add(spec, 0x01 | (firmware_reset ? kRegionReset : 0), kFirmwareStart, 0x100000, "risc_firmware");
    if (big) add(spec, 0x02 | kRegionReset, 0x500000, 0x100000, "risc_firmware");
    switch (group) {
    case DeviceGroup::T:
    case DeviceGroup::Cna8001: add_nvram_vpd(spec, 2, false, true); break;
    case DeviceGroup::Q: add_nvram_vpd(spec, 4, false, true); break;
    case DeviceGroup::D: add_nvram_vpd(spec, 4, true, true); break;
    case DeviceGroup::C:
    case DeviceGroup::Cna8031:
        // The VPD of the even and of the odd functions, each in the slot
        // before its NVRAM.
        add_vpd(spec, 0);
        add_vpd(spec, 1);
        // These two ids use codes 0x15 and 0x17 for the NVRAM; 0x8044 and 0x8031 use 0xAA and 0xAC
        // at the same addresses. nvram_function maps either pair to functions 0 and 1.
        if (device_id == 0x0101 || device_id == 0x8021) {
            add(spec, 0x13, 0x100000, 0x10000, "firmware_record");
            add(spec, 0x15 | kRegionReset, primary_slot(0) + 0x200, 0x200, "nvram");
            add(spec, 0x17 | kRegionReset, primary_slot(1) + 0x200, 0x200, "nvram");
        } else {
            add(spec, 0xAA | kRegionReset, primary_slot(0) + 0x200, 0x200, "nvram");
            add(spec, 0xAC | kRegionReset, primary_slot(1) + 0x200, 0x200, "nvram");
        }
        // At 0x400 bytes this is twice the size of the per-function VPD regions, and vpd_function
        // assigns it to function 0.
        add(spec, 0x81, 0x1C0000, 0x400, "vpd");
        break;
    default: break;
    }
    if (big) add_image_status(spec, group == DeviceGroup::D);
    // QoS configurations: one region per PCI function where four functions
    // have their own, else one for the even and one for the odd functions.
    add(spec, 0x87, kQosStart, kQosSize, "");
    add(spec, 0x88, kQosStart + kQosSize, kQosSize, "");
    if (big) {
        add(spec, 0x3C, kQosStart + 2 * kQosSize, kQosSize, "");
        add(spec, 0x3D, kQosStart + 3 * kQosSize, kQosSize, "");
    }
    // These regions end at 0x360000, below this group's table at 0x361000. Codes 0x40 and 0x45 are
    // the ones serve_cna_versions reports.
    if (group == DeviceGroup::Cna8001) {
        add(spec, 0x40 | kRegionReset, 0x300000, 0x20000, "mpi_firmware");
        add(spec, 0x45 | kRegionReset, 0x320000, 0x10000, "edc_firmware");
        add(spec, 0x2E, 0x340000, 0x20000, "nic_boot_code");
    }
    return spec;
}

// Copies a default array whose length is deduced from the argument, so adding a row needs no
// count. An empty table means that the flash has no layout table.
template <std::size_t N>
FlashSpec fixed_group(const RegionDefault (&regions)[N], std::uint32_t size, std::optional<std::uint32_t> table) {
    FlashSpec spec;
    spec.size = size;
    spec.table_address = table;
    for (const RegionDefault& r : regions) add(spec, r.code, r.start, r.size, r.generator);
    return spec;
}

// A new generator has to be listed here before is_generator accepts its name. The list is wider
// than what the defaults above use.
constexpr std::string_view kGenerators[] = {
    "erased",
    "zero",
    "boot_code",
    "nic_boot_code",
    "risc_firmware",
    "firmware_record",
    "nvram",
    "vpd",
    "image_status",
    "aux_image_status",
    "mpi",
    "duv",
    "mpi_firmware",
    "edc_firmware",
    "preload_table",
    "serdes_table",
    "fc_board_config",
    "flash_jump_table",
    "global_nvram",
    "mpi_config",
    "eport_section",
    "nvme_params",
    "nvram_default",
    "board_config",
    "feature_mask",
    "feature_config",
    "duv_board_config",
    "iscsi_factory_defaults",
    "iscsi_params",
    "user_info",
    "config_area",
};

}  // namespace

// An unknown id is no error: it gets group L and with it the 1 MiB flash without a table.
DeviceGroup device_group(std::uint16_t device_id) {
    for (const GroupIds& g : kGroups)
        if (std::find(g.ids.begin(), g.ids.end(), device_id) != g.ids.end()) return g.group;
    return DeviceGroup::L;
}

FlashSpec default_flash(DeviceGroup group, std::uint16_t device_id) {
    switch (group) {
    case DeviceGroup::L: {
        FlashSpec spec = fixed_group(kGroupL, 1 * MiB, std::nullopt);
        // Group L has no table address, so the layout mode must say that there is no table either.
        spec.layout = LayoutMode::None;
        return spec;
    }
    case DeviceGroup::E: return fixed_group(kGroupE, 2 * MiB, 0x141000);
    default: return table_group(group, device_id);
    }
}

std::uint32_t image_status_signature(DeviceGroup group) {
    return group == DeviceGroup::D ? kImageStatusSignatureDual : kImageStatusSignature;
}

bool is_generator(std::string_view name) {
    return std::find(std::begin(kGenerators), std::end(kGenerators), name) != std::end(kGenerators);
}

namespace {
int index_in(const std::array<std::uint16_t, 4>& a, std::uint16_t region) {
    const auto it = std::find(a.begin(), a.end(), region);
    return it == a.end() ? -1 : static_cast<int>(it - a.begin());
}
}  // namespace

// Primary and secondary codes give the same function: 0x17 and 0x10F both lead to 1. The 16-bit
// parameter has no room for the region flags, so 0x20017 arrives as 0x17.
int nvram_function(std::uint16_t region) {
    if (region == 0xAA) return 0;
    if (region == 0xAC) return 1;
    const int p = index_in(kNvramPrimary, region);
    return p >= 0 ? p : index_in(kNvramSecondary, region);
}

int vpd_function(std::uint16_t region) {
    if (region == 0x81) return 0;
    const int p = index_in(kVpdPrimary, region);
    return p >= 0 ? p : index_in(kVpdSecondary, region);
}

std::string_view group_name(DeviceGroup group) {
    switch (group) {
    case DeviceGroup::L: return "FG-L";
    case DeviceGroup::E: return "FG-E";
    case DeviceGroup::T: return "FG-T";
    case DeviceGroup::Q: return "FG-Q";
    case DeviceGroup::D: return "FG-D";
    case DeviceGroup::C: return "FG-C";
    case DeviceGroup::Cna8031: return "0x8031";
    case DeviceGroup::Cna8001: return "0x8001";
    }
    // Reached for a value outside the enumeration; the switch has no default label, which lets a
    // compiler warn about a group without a name.
    return "?";
}

}  // namespace bksim
