// Adapters holding the flash configuration tables: one adapter of a chip
// family with its firmware preload table regions made by the simulator's
// `preload_table` generator and its FC configuration tables (serdes table,
// FC board config copies, flash jump table) made by `serdes_table`,
// `fc_board_config` and `flash_jump_table`, and its DCBX tables (the MPI
// configuration table 0x41 by `mpi_config`, the E-port sections 0x76, 0x85,
// 0xA7, 0xA8 by `eport_section`), at free places where the group's defaults
// lack them, so the tables' readers and writers run over the real region
// layer. The DCBX switch preference goes through fvtest::on_supported_host's
// preference lines (install the templates into "/tmp/rebuild-installation"
// to keep both in one installation). The boot-parameter regions (NVMe boot
// parameters, default NVRAM images, the BIOS region with its default NVRAM
// area) come from boot_parameter_places; a test changes the BIOS default
// area's ids through the adapter's "flash"/"bios_nvram_defaults" object and
// describes a port's NVMe boot drives with its function's
// "nvme_boot_drives". The converged rows (0x8021, 0x8031, 0x8044) and 0x2031
// carry the board configuration region 0x71 made by `board_config` (K4X
// layout, 4096 bytes, on 0x8021; Wenna and Drusa layout, 20480 bytes, on the
// others; its MAC table from the adapter's "flash"/"macs", by default
// derived from the serial), and 0x8031 its FC NVRAM regions 0x15 and 0x17
// (functions 0 and 1, `nvram`) beside the group's FCoE NVRAM 0xAA and 0xAC.
// The personality areas (0x82, 0xA6) and the Duv board configuration
// (0xCF, 0x106) sit at the places below; their contents follow the
// adapter's "flash" fields ("feature_code", "personality",
// "personality_option", "duv_board_config_version"). The user-information
// and configuration areas (0x80, 0x91, 0x93) and the flash layout table's
// own region 0x1C sit at the places below; layout_table_file gives the
// table as a data file.
#pragma once

#include "flash_family_hosts.h"

#include "brenik/testing/data_file.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace famhost {

// One family adapter of the configuration-table tests: its PCI device id,
// port count, preload regions and the versions and clock the generator
// writes into them.
// One FC configuration table region and the generator that fills it.
struct ConfigTablePlace {
    Place place;
    const char* generator;
};

// A port's BB credit recovery setting in the FC board config.
struct BbCreditSetting {
    bool enable;
    std::uint8_t count;  // 0-15
};

// A port's DCBX settings in its flash table (adapter field `flash.dcbx`,
// keys of the same names): region 0x41 on chip type 15, the port's E-port
// region on chip types 17, 21 and 26.
struct DcbxSetting {
    std::uint8_t enable;                   // "DCBX Enable"
    std::uint8_t willing;                  // "Willing" (E-port sections)
    std::uint8_t pause;                    // "Pause configuration", 0-2
    std::uint8_t cos_mask;                 // "CoS Tags in FCOE FIFO" (region 0x41)
    std::uint8_t strict_mode;              // "FCoE Strict Pri Mode"; K4X "FCoE Strict Pri Cos"
    std::uint8_t san_bw;                   // "FCoE % Link BW"; K4X "BW % DCBX Group 1"
    std::uint8_t san_refresh;              // "FCoE BW Refresh"; E-port "Allow NIC to exceed ETS Bw"
    std::uint8_t lan_refresh;              // "NIC BW Refresh"; E-port "Allow FCoE to exceed ETS Bw"
    std::uint8_t fcoe_priority;            // K4X "Pri Group for CoS"; Wenna "FCoE Strict Pri Cos"
    std::uint8_t iscsi_priority;           // Wenna "iSCSI Strict Pri CoS"
    std::array<std::uint8_t, 8> group_bw;  // "BW % DCBX Group 0".."7" (K4X group 1 is san_bw)
};

struct ConfigTableRow {
    std::uint16_t device_id;
    int ports;
    std::vector<Place> preload;             // 0x13 first; 0x107 where the family has a second copy
    std::array<std::uint8_t, 3> version;    // major, minor, subminor in 0x13
    std::array<std::uint8_t, 3> secondary;  // the same in 0x107
    std::uint32_t risc_clock;
    // The FC configuration tables: 0x2B (chip types 12, 15); 0xBA, on chip
    // type 27 also 0x10B, and the jump table 0xA5 or 0xCE (21, 24, 25, 27);
    // on chip type 26 (0x8044) 0xBA alone, in the chip-type-24 form (0x3000
    // bytes); on chip type 12 also the global NVRAM region 0x18.
    std::vector<ConfigTablePlace> tables;
    std::array<std::uint8_t, 3> board_config;            // serdes / FC board config version in 0x2B or 0xBA
    std::array<std::uint8_t, 3> secondary_board_config;  // the same in 0x10B
    std::array<std::uint8_t, 4> fec;                     // ports 1-4, 0 off, 1 on, in 0xBA
    std::array<std::uint8_t, 4> secondary_fec;           // the same in 0x10B
    std::vector<BbCreditSetting> bbcr;                   // ports 1-4 in order, in both copies
    // Region 0x41's header version (major, minor, subminor; chip type 15).
    std::array<std::uint8_t, 3> mpi_table_version;
    // DCBX settings per port, index 0 the first port (regions 0x41, 0x76,
    // 0x85, 0xA7, 0xA8).
    std::vector<DcbxSetting> dcbx;
};

// Variants of config_table_description for the E-port region refusals
// (the generator's section stays 1024 bytes: cut in the short region,
// erased flash after it in the long one).
enum class ConfigTableVariant {
    standard,
    short_second_eport,  // 0x85 of 512 bytes (0x8031)
    long_first_eport,    // 0x76 of 4096 bytes, 0xFF after byte 1024 (0x8031)
    short_board_config,  // 0x71 of 100 bytes: the image's first 100 bytes (rows with 0x71)
    empty_board_config,  // 0x71 listed with size 0 (rows with 0x71)
    third_function,      // one more PCI function (number `ports`) with a port of host number ports + 1
};

// Where the converged rows keep the board configuration region 0x71, and
// 0x8031 its FC NVRAM regions.
inline constexpr std::uint32_t kBoardConfigStart = 0x1D0000;
inline constexpr std::uint32_t kK4xBoardConfigSize = 0x1000;
inline constexpr std::uint32_t kWennaBoardConfigSize = 0x5000;
inline constexpr std::uint32_t kShortBoardConfigSize = 100;
inline constexpr Place kWennaFcNvram0{0x15, 0x181000, 0x200};
inline constexpr Place kWennaFcNvram1{0x17, 0x181200, 0x200};
// The personality areas of the two-personality rows: the feature mask 0x82
// (0x8031, 0x2031; `feature_mask`) and the feature configuration area 0xA6
// (0x8031, 0x2031, 0x8044; `feature_config`). The Duv board configuration
// 0xCF (0x2261, 0x2281) and its second copy 0x106 (0x2281), made by
// `duv_board_config`.
inline constexpr Place kFeatureMaskPlace{0x82, 0x1E0000, 0x1000};
inline constexpr Place kFeatureConfigPlace{0xA6, 0x1F0000, 0x10000};
inline constexpr Place kDuvBoardConfigPlace{0xCF, 0x600000, 0x20000};
inline constexpr Place kSecondDuvBoardConfigPlace{0x106, 0x620000, 0x20000};

// The iSCSI areas of the converged rows (0x8021, 0x8031, 0x8044): the
// factory defaults 0x6F (`iscsi_factory_defaults`), the parameters 0x65
// (`iscsi_params`), both named after the board configuration's MAC entries
// 4 and 5, and the firmware control block 0x69 and driver-use region 0x6E,
// erased.
inline constexpr Place kIscsiFactoryDefaultsPlace{0x6F, 0x380000, 0x10000};
inline constexpr Place kIscsiParamsPlace{0x65, 0x390000, 0x1000};
inline constexpr Place kIscsiControlBlockPlace{0x69, 0x3A0000, 0x10000};
inline constexpr Place kIscsiDriverUsePlace{0x6E, 0x3B0000, 0x10000};

// The factory-built configuration areas of the converged rows (0x8021,
// 0x8031, 0x8044) and 0x2031, each in a flash block of its own so that a
// fault injected on one never meets the write of another:
// - the user-information area 0x80 (`user_info`, 3072 bytes): 0x5A5A5A5A
//   (u32 at 0), the checksum (u32 at 4), the adapter's subsystem vendor and
//   device ids (u16 at 8 and 10), then a pattern seeded by the serial
//   number; the checksum makes the 768 little-endian words sum to 0, on K4X
//   (0x8021) the first 767 (its builder leaves out the last word below the
//   end of the fields);
// - the default and active configuration areas 0x91 and 0x93
//   (`config_area`, 4096 bytes): 0xFADEFADE (u32 at 0), the 16-bit checksum
//   at 4 making the 16-bit words of bytes 0-5 sum to 0, then the entry of
//   the port whose `port_num` is p at kConfigAreaFirstPort + (p - 1) *
//   kConfigAreaPortSize (fields below), the rest 0xFF. Default: mask 0x01,
//   tag 0; active: mask 0x03, tag 1000 + p; both: port number p, maximum
//   bandwidth 100, minimum bandwidth 100 / ports.
inline constexpr Place kUserInfoPlace{0x80, 0x300000, 0xC00};
inline constexpr Place kDefaultConfigPlace{0x91, 0x310000, 0x1000};
inline constexpr Place kActiveConfigPlace{0x93, 0x320000, 0x1000};
inline constexpr std::uint32_t kUserInfoSignature = 0x5A5A5A5A;
inline constexpr std::uint32_t kConfigAreaSignature = 0xFADEFADE;
inline constexpr std::size_t kConfigAreaFirstPort = 6;
inline constexpr std::size_t kConfigAreaPortSize = 6;
// A port entry's fields: byte offsets in the entry and widths in bits.
struct ConfigAreaField {
    const char* name;
    std::size_t offset;
    unsigned bits;
};
inline constexpr ConfigAreaField kConfigAreaPortFields[] = {
    {"Config Bit Mask", 0, 8}, {"Port Number", 1, 8},    {"Max Bandwidth", 2, 8},
    {"Min Bandwidth", 3, 8},   {"NPAR VLAN Tag", 4, 16},
};

// Region 0x1C, the flash layout table itself (0x8021, 0x8031, 0x2031, 0x2261
// at 0x3F1000; 0x2281 at 0x11000), "erased": the simulator writes its table
// there after the regions, over that, and a table written through the
// region is the one the FC library of a later process loads.
inline constexpr Place kLayoutTablePlace = kF13LayoutTable;
inline constexpr Place kDualImageLayoutTablePlace = kF14LayoutTable;

inline constexpr std::uint16_t kConfigTableSubVendor = 0x1E6B;

const std::vector<ConfigTableRow>& config_table_rows();

// Adapters whose flash holds DCBX tables but no firmware preload table the
// library reads (chip type 17): kept apart from config_table_rows, whose
// every row has one. The K4X row's group 1 bandwidth is its SAN bandwidth.
const std::vector<ConfigTableRow>& dcbx_only_table_rows();

// The boot-parameter regions of a row's adapter, added after its tables:
// the FC-NVMe boot parameters (0x21 on chip types 24-26, both copies 0x14E
// and 0x179 on chip type 27, made by `nvme_params`: erased slots unless a
// function lists `nvme_boot_drives`), the per-port default NVRAM images of
// chip type 27 (0x191, 0x193, 0x195, 0x197 by `nvram_default`) and the BIOS
// region 0xA2 of chip types 21 and 26 (`boot_code`). Every row's boot code
// (0xA2 there, 0x07 elsewhere) carries a default NVRAM area with the
// adapter's ids (`flash.bios_nvram_defaults`).
const std::vector<ConfigTablePlace>& boot_parameter_places(std::uint16_t device_id);

// The sub-system id of the EDC board (row 0x2532, global NVRAM region 0x18).
inline constexpr std::uint16_t kEdcBoardSubSystem = 0x0176;

const ConfigTableRow* config_table_row(std::uint16_t device_id);

// The serial number of the row's adapter in config_table_description.
std::string config_table_serial(std::uint16_t device_id);

// A host with the one adapter of the row for `device_id` (which must be a
// row), subsystem ids kConfigTableSubVendor and `sub_system_id`, ports with
// host numbers 1 to the row's port count; `chip_revision` set on every PCI
// function (the 0x8001 rows are told apart by it); `model` replaces the
// adapter's model text, which the generator puts in the table's character
// field; `variant` resizes an E-port region (rows with 0x76 and 0x85) or
// the board configuration region 0x71, or adds a PCI function.
json config_table_description(std::uint16_t device_id, std::uint16_t sub_system_id,
                              std::optional<int> chip_revision = std::nullopt,
                              std::optional<std::string> model = std::nullopt,
                              ConfigTableVariant variant = ConfigTableVariant::standard);

// The flash layout table at the start of `table` (its header and the
// entries its length field covers, as far as `table` reaches) as a data file
// of the flash layout table's template syntax, hexadecimal: the 16-bit
// header fields "Table version", "Table length", "Table checksum" (the
// table's own) and "Reserved", then per entry n (from 1) the 32-bit fields
// "Region n code" (with its flag bits), "Region n size", "Region n start"
// and "Region n end". updateFlashLayoutTableBuffer builds the same table
// from it; a test changes one entry with `set`.
brenik::testing::DataFile layout_table_file(std::span<const std::uint8_t> table);
// The same for the table the simulated flash holds for the adapter with
// this serial number (at its region 0x1C, read directly from the flash);
// std::invalid_argument when the description gives the adapter no 0x1C.
brenik::testing::DataFile layout_table_file(const std::string& serial);

}  // namespace famhost
