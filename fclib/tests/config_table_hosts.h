// Adapters holding the flash configuration tables: one adapter of a chip
// family with its firmware preload table regions made by the simulator's
// `preload_table` generator, at free places where the group's defaults lack
// them, so the tables' readers and writers run over the real region layer.
#pragma once

#include "flash_family_hosts.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace famhost {

// One family adapter of the configuration-table tests: its PCI device id,
// port count, preload regions and the versions and clock the generator
// writes into them.
struct ConfigTableRow {
    std::uint16_t device_id;
    int ports;
    std::vector<Place> preload;             // 0x13 first; 0x107 where the family has a second copy
    std::array<std::uint8_t, 3> version;    // major, minor, subminor in 0x13
    std::array<std::uint8_t, 3> secondary;  // the same in 0x107
    std::uint32_t risc_clock;
};

inline constexpr std::uint16_t kConfigTableSubVendor = 0x1E6B;

inline const std::vector<ConfigTableRow>& config_table_rows() {
    static const std::vector<ConfigTableRow> rows = {
        {0x2532, 2, {{0x13, 0x100000, 0x10000}}, {2, 16, 0}, {2, 16, 0}, 800},
        {0x8001, 2, {{0x13, 0x100000, 0x40000}}, {3, 1, 4}, {3, 1, 4}, 400},
        {0x8031, 4, {{0x13, 0x100000, 0x30000}}, {1, 9, 2}, {1, 9, 2}, 650},
        {0x2031, 2, {{0x13, 0x100000, 0x30000}}, {4, 0, 17}, {4, 0, 17}, 700},
        {0x2261, 4, {{0x13, 0x100000, 0x20000}}, {6, 2, 1}, {6, 2, 1}, 1000},
        {0x8044, 4, {{0x13, 0x100000, 0x20000}}, {0, 16, 1}, {0, 16, 1}, 0},
        {0x2281, 4, {{0x13, 0x100000, 0x20000}, {0x107, 0x140000, 0x20000}}, {7, 3, 2}, {7, 4, 0}, 1200},
    };
    return rows;
}

inline const ConfigTableRow* config_table_row(std::uint16_t device_id) {
    for (const ConfigTableRow& row : config_table_rows())
        if (row.device_id == device_id) return &row;
    return nullptr;
}

// The serial number of the row's adapter in config_table_description.
inline std::string config_table_serial(std::uint16_t device_id) {
    char text[16];
    std::snprintf(text, sizeof text, "CT%04X", device_id);
    return text;
}

// A host with the one adapter of the row for `device_id` (which must be a
// row), subsystem ids kConfigTableSubVendor and `sub_system_id`, ports with
// host numbers 1 to the row's port count; `chip_revision` set on every PCI
// function (the 0x8001 rows are told apart by it); `model` replaces the
// adapter's model text, which the generator puts in the table's character
// field.
inline json config_table_description(std::uint16_t device_id, std::uint16_t sub_system_id,
                                     std::optional<int> chip_revision = std::nullopt,
                                     std::optional<std::string> model = std::nullopt) {
    const ConfigTableRow* row = config_table_row(device_id);
    if (row == nullptr) throw std::invalid_argument("no configuration-table row for this device id");
    std::vector<std::uint32_t> hosts;
    for (int p = 1; p <= row->ports; ++p) hosts.push_back(static_cast<std::uint32_t>(p));
    json extra = json::object();
    if (chip_revision) extra["chip_revision"] = *chip_revision;
    json regions = json::array();
    for (const Place& p : row->preload)
        regions.push_back({{"code", p.code}, {"start", p.start}, {"size", p.size}, {"contents", "preload_table"}});
    json adapter = family_adapter(config_table_serial(device_id), device_id, port_functions(0x41, hosts, extra),
                                  std::move(regions), kConfigTableSubVendor, sub_system_id);
    if (model) adapter["model"] = *model;
    json& flash = adapter["flash"];
    flash["preload_version"] = {row->version[0], row->version[1], row->version[2]};
    flash["secondary_preload_version"] = {row->secondary[0], row->secondary[1], row->secondary[2]};
    flash["risc_clock"] = row->risc_clock;
    return bktest::host(json::array({std::move(adapter)}));
}

}  // namespace famhost
