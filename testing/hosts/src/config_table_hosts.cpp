// The configuration-table adapters' rows and host descriptions, compiled
// once for every test program.
#include "config_table_hosts.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace famhost {

// Holds the flash regions and settings of several adapters, one row per device id, and turns a row
// into a complete host description. config_table_description looks the row up, lists its preload,
// table and boot parameter regions in that order, and then writes the versions and settings into
// the adapter's flash object. layout_table_file works the other way, from the bytes of a flash
// layout table to a readable data file. The rows are function-local statics, so references and
// pointers to them stay valid while tests run.
const std::vector<ConfigTableRow>& config_table_rows() {
    // The initializers are positional, so values must stay in member order; neighbours of the same
    // type, such as the two versions, can be swapped without a compile error. Only the 0x2281 row
    // has two preload places and secondary values that differ from the first ones. Where a DCBX
    // setting lists group bandwidths, the eight shares sum to 100 and the second equals the
    // setting's sixth number: 20, 50, 10, 5, 5, 5, 5, 0 goes with 50. Keep both when changing a
    // setting.
    static const std::vector<ConfigTableRow> rows = {
        {0x2532,
         2,
         {{0x13, 0x100000, 0x10000}},
         {2, 16, 0},
         {2, 16, 0},
         800,
         {{{0x2B, 0x148000, 0x8000}, "serdes_table"}, {{0x18, 0x150000, 0x1000}, "global_nvram"}},
         {2, 4, 0},
         {2, 4, 0},
         {},
         {},
         {},
         {},
         {}},
        {0x8001,
         2,
         {{0x13, 0x100000, 0x40000}},
         {3, 1, 4},
         {3, 1, 4},
         400,
         {{{0x2B, 0x148000, 0x8000}, "serdes_table"}, {{0x41, 0x160000, 0x10000}, "mpi_config"}},
         {2, 1, 0},
         {2, 1, 0},
         {},
         {},
         {},
         {3, 10, 5},
         {{1, 0, 2, 0x08, 0, 50, 1, 0, 0, 0, {}}, {0, 0, 1, 0x0C, 1, 60, 0, 1, 0, 0, {}}}},
        {0x8031,
         4,
         {{0x13, 0x100000, 0x30000}},
         {1, 9, 2},
         {1, 9, 2},
         650,
         {{{0xBA, 0x140000, 0x3000}, "fc_board_config"},
          {{0xA5, 0x148000, 0x1000}, "flash_jump_table"},
          {{0x76, 0x160000, 0x400}, "eport_section"},
          {{0x85, 0x161000, 0x400}, "eport_section"},
          {{0xA7, 0x162000, 0x400}, "eport_section"},
          {{0xA8, 0x163000, 0x400}, "eport_section"},
          {{0x71, kBoardConfigStart, kWennaBoardConfigSize}, "board_config"},
          {kWennaFcNvram0, "nvram"},
          {kWennaFcNvram1, "nvram"},
          {kFeatureMaskPlace, "feature_mask"},
          {kIscsiFactoryDefaultsPlace, "iscsi_factory_defaults"},
          {kIscsiParamsPlace, "iscsi_params"},
          {kIscsiControlBlockPlace, "erased"},
          {kIscsiDriverUsePlace, "erased"},
          {kFeatureConfigPlace, "feature_config"},
          {kUserInfoPlace, "user_info"},
          {kDefaultConfigPlace, "config_area"},
          {kActiveConfigPlace, "config_area"},
          {kLayoutTablePlace, "erased"}},
         {1, 3, 5},
         {1, 3, 5},
         {0, 1},
         {0, 1},
         {},
         {2, 0, 7},
         {{1, 1, 2, 0, 1, 50, 1, 0, 3, 5, {20, 50, 10, 5, 5, 5, 5, 0}},
          {1, 0, 1, 0, 0, 30, 0, 1, 0, 9, {30, 30, 10, 10, 5, 5, 5, 5}},
          {0, 1, 0, 0, 1, 0, 1, 1, 4, 0, {0, 0, 0, 0, 0, 0, 0, 100}},
          {1, 1, 2, 0, 0, 25, 0, 0, 0, 7, {25, 25, 25, 25, 0, 0, 0, 0}}}},
        {0x2031,
         2,
         {{0x13, 0x100000, 0x30000}},
         {4, 0, 17},
         {4, 0, 17},
         700,
         {{{0xBA, 0x140000, 0x3000}, "fc_board_config"},
          {{0xA5, 0x148000, 0x1000}, "flash_jump_table"},
          {{0x71, kBoardConfigStart, kWennaBoardConfigSize}, "board_config"},
          {kFeatureMaskPlace, "feature_mask"},
          {kFeatureConfigPlace, "feature_config"},
          {kUserInfoPlace, "user_info"},
          {kDefaultConfigPlace, "config_area"},
          {kActiveConfigPlace, "config_area"},
          {kLayoutTablePlace, "erased"}},
         {1, 4, 2},
         {1, 4, 2},
         {1, 0},
         {1, 0},
         {{true, 4}, {false, 0}},
         {},
         {}},
        {0x2261,
         4,
         {{0x13, 0x100000, 0x20000}},
         {6, 2, 1},
         {6, 2, 1},
         1000,
         {{{0xBA, 0x140000, 0x20000}, "fc_board_config"},
          {{0xCE, 0x160000, 0x1000}, "flash_jump_table"},
          {kDuvBoardConfigPlace, "duv_board_config"},
          {kLayoutTablePlace, "erased"}},
         {3, 0, 8},
         {3, 0, 8},
         {1, 0, 1, 0},
         {1, 0, 1, 0},
         {{false, 0}, {true, 10}, {true, 3}, {false, 15}},
         {},
         {}},
        {0x8044,
         4,
         {{0x13, 0x100000, 0x20000}},
         {0, 16, 1},
         {0, 16, 1},
         0,
         {{{0xBA, 0x140000, 0x3000}, "fc_board_config"},
          {{0x76, 0x160000, 0x400}, "eport_section"},
          {{0x85, 0x161000, 0x400}, "eport_section"},
          {{0xA7, 0x162000, 0x400}, "eport_section"},
          {{0xA8, 0x163000, 0x400}, "eport_section"},
          {{0x71, kBoardConfigStart, kWennaBoardConfigSize}, "board_config"},
          {kIscsiFactoryDefaultsPlace, "iscsi_factory_defaults"},
          {kIscsiParamsPlace, "iscsi_params"},
          {kIscsiControlBlockPlace, "erased"},
          {kIscsiDriverUsePlace, "erased"},
          {kFeatureConfigPlace, "feature_config"},
          {kUserInfoPlace, "user_info"},
          {kDefaultConfigPlace, "config_area"},
          {kActiveConfigPlace, "config_area"}},
         {1, 2, 3},
         {1, 2, 3},
         {},
         {},
         {},
         {1, 1, 0},
         {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}},
          {1, 1, 2, 0, 1, 40, 1, 1, 2, 3, {10, 40, 20, 10, 10, 5, 5, 0}},
          {1, 0, 1, 0, 0, 60, 0, 0, 0, 6, {0, 60, 40, 0, 0, 0, 0, 0}},
          {1, 1, 2, 0, 1, 80, 1, 0, 5, 1, {5, 80, 5, 5, 5, 0, 0, 0}}}},
        {0x2281,
         4,
         {{0x13, 0x100000, 0x20000}, {0x107, 0x140000, 0x20000}},
         {7, 3, 2},
         {7, 4, 0},
         1200,
         {{{0xBA, 0x160000, 0x20000}, "fc_board_config"},
          {{0x10B, 0x400000, 0x20000}, "fc_board_config"},
          {{0xA5, 0x420000, 0x1000}, "flash_jump_table"},
          {kDuvBoardConfigPlace, "duv_board_config"},
          {kSecondDuvBoardConfigPlace, "duv_board_config"},
          {kDualImageLayoutTablePlace, "erased"}},
         {5, 1, 0},
         {5, 2, 1},
         {1, 0, 1, 0},
         {0, 1, 1, 1},
         {{true, 2}, {true, 5}},
         {},
         {}},
    };
    return rows;
}

// A list of its own, so a loop over config_table_rows does not meet device 0x8021, although
// config_table_row still finds it. Its two ports are matched by two eport sections and two DCBX
// settings, and the group bandwidths follow the same sums as in the main list.
const std::vector<ConfigTableRow>& dcbx_only_table_rows() {
    static const std::vector<ConfigTableRow> rows = {
        {0x8021,
         2,
         {{0x13, 0x100000, 0x10000}},
         {2, 3, 1},
         {2, 3, 1},
         450,
         {{{0x76, 0x160000, 0x400}, "eport_section"},
          {{0x85, 0x161000, 0x400}, "eport_section"},
          {{0x71, kBoardConfigStart, kK4xBoardConfigSize}, "board_config"},
          {kIscsiFactoryDefaultsPlace, "iscsi_factory_defaults"},
          {kIscsiParamsPlace, "iscsi_params"},
          {kIscsiControlBlockPlace, "erased"},
          {kIscsiDriverUsePlace, "erased"},
          {kUserInfoPlace, "user_info"},
          {kDefaultConfigPlace, "config_area"},
          {kActiveConfigPlace, "config_area"},
          {kLayoutTablePlace, "erased"}},
         {1, 1, 0},
         {1, 1, 0},
         {},
         {},
         {},
         {1, 4, 2},
         {{1, 1, 2, 0, 0, 40, 1, 0, 3, 0, {10, 40, 10, 10, 10, 10, 5, 5}},
          {1, 0, 1, 0, 1, 60, 0, 1, 0, 0, {5, 60, 5, 5, 5, 10, 5, 5}}}},
    };
    return rows;
}

// Gives the regions that config_table_description adds after a row's own tables. They are kept out
// of the rows, so code that reads only row.tables does not see them. An id without such regions
// gets an empty list, which callers can loop over without a check.
const std::vector<ConfigTablePlace>& boot_parameter_places(std::uint16_t device_id) {
    // The lists are static because the function returns a reference to one of them.
    static const std::vector<ConfigTablePlace> none;
    static const std::vector<ConfigTablePlace> nvme_0x2031 = {{{0x21, 0x1A0000, 0x4000}, "nvme_params"}};
    static const std::vector<ConfigTablePlace> nvme_0x2261 = {{{0x21, 0x1A0000, 0x4000}, "nvme_params"}};
    static const std::vector<ConfigTablePlace> wenna_0x8031 = {{{0xA2, 0x340000, 0x40000}, "boot_code"}};
    static const std::vector<ConfigTablePlace> drusa_0x8044 = {{{0x21, 0x1A0000, 0x4000}, "nvme_params"},
                                                               {{0xA2, 0x340000, 0x40000}, "boot_code"}};
    // The only list here that repeats a generator: two nvme_params regions and four nvram_default
    // regions, each with its own region code.
    static const std::vector<ConfigTablePlace> dual_0x2281 = {
        {{0x14E, 0x440000, 0x4000}, "nvme_params"},   {{0x179, 0x450000, 0x4000}, "nvme_params"},
        {{0x191, 0x460000, 0x1000}, "nvram_default"}, {{0x193, 0x461000, 0x1000}, "nvram_default"},
        {{0x195, 0x462000, 0x1000}, "nvram_default"}, {{0x197, 0x463000, 0x1000}, "nvram_default"}};
    switch (device_id) {
    case 0x2031: return nvme_0x2031;
    case 0x2261: return nvme_0x2261;
    case 0x8031: return wenna_0x8031;
    case 0x8044: return drusa_0x8044;
    case 0x2281: return dual_0x2281;
    default: return none;
    }
}

// Searches both row lists in order and returns the first match, or null when neither has the
// device id. The pointer refers to a static row, so the caller must not free it.
const ConfigTableRow* config_table_row(std::uint16_t device_id) {
    // Loops over pointers because a braced list of the vectors themselves would copy them, and the
    // returned address would then point into a destroyed copy.
    for (const auto* rows : {&config_table_rows(), &dcbx_only_table_rows()})
        for (const ConfigTableRow& row : *rows)
            if (row.device_id == device_id) return &row;
    return nullptr;
}

// Derives the serial from the device id alone, so a test can find the adapter again without
// keeping its description: 0x2261 gives CT2261. Two adapters with the same id would share a
// serial.
std::string config_table_serial(std::uint16_t device_id) {
    char text[16];
    std::snprintf(text, sizeof text, "CT%04X", device_id);
    return text;
}

// Builds a host with one adapter from the row of the given device id and throws when there is no
// row. The optional arguments and the variant change only the description made here; the row
// itself stays as it is.
json config_table_description(std::uint16_t device_id, std::uint16_t sub_system_id, std::optional<int> chip_revision,
                              std::optional<std::string> model, ConfigTableVariant variant) {
    const ConfigTableRow* row = config_table_row(device_id);
    if (row == nullptr) throw std::invalid_argument("no configuration-table row for this device id");
    std::vector<std::uint32_t> hosts;
    // The third_function variant adds one function to whatever the row has, so a row with 2 ports
    // gets host numbers 1, 2 and 3. The per-port settings are still copied from the row and are
    // not extended.
    const int ports = row->ports + (variant == ConfigTableVariant::third_function ? 1 : 0);
    for (int p = 1; p <= ports; ++p) hosts.push_back(static_cast<std::uint32_t>(p));
    json extra = json::object();
    // The key is left out when no revision is given, which differs from writing a revision of 0.
    if (chip_revision) extra["chip_revision"] = *chip_revision;
    json regions = json::array();
    for (const Place& p : row->preload)
        regions.push_back({{"code", p.code}, {"start", p.start}, {"size", p.size}, {"contents", "preload_table"}});
    for (const ConfigTablePlace& t : row->tables) {
        // A variant changes only the size written for one region code; start and contents stay.
        // Under short_second_eport, region 0x85 of device 0x8031 shrinks from 0x400 to 0x200
        // bytes. A row without the code concerned is described as usual.
        std::uint32_t size = t.place.size;
        if (variant == ConfigTableVariant::short_second_eport && t.place.code == 0x85) size = 0x200;
        // The first eport section starts at 0x160000, so 0x1000 bytes take it exactly to 0x161000,
        // where the second one starts. A larger size would make the two overlap.
        if (variant == ConfigTableVariant::long_first_eport && t.place.code == 0x76) size = 0x1000;
        if (variant == ConfigTableVariant::short_board_config && t.place.code == 0x71) size = kShortBoardConfigSize;
        // The region stays in the list with size 0, which is a different case from a region that
        // is absent.
        if (variant == ConfigTableVariant::empty_board_config && t.place.code == 0x71) size = 0;
        regions.push_back(
            {{"code", t.place.code}, {"start", t.place.start}, {"size", size}, {"contents", t.generator}});
    }
    for (const ConfigTablePlace& t : boot_parameter_places(device_id))
        regions.push_back(
            {{"code", t.place.code}, {"start", t.place.start}, {"size", t.place.size}, {"contents", t.generator}});
    json adapter = family_adapter(config_table_serial(device_id), device_id, port_functions(0x41, hosts, extra),
                                  std::move(regions), kConfigTableSubVendor, sub_system_id);
    // Replaces the model in the finished description only when the caller names one.
    if (model) adapter["model"] = *model;
    // A reference into adapter, so the assignments below change the description itself. The
    // adapter must not be moved away before the last of them.
    json& flash = adapter["flash"];
    // Three plain numbers in braces become a JSON array; nlohmann makes an object only when each
    // element is a pair that starts with a string.
    flash["preload_version"] = {row->version[0], row->version[1], row->version[2]};
    flash["secondary_preload_version"] = {row->secondary[0], row->secondary[1], row->secondary[2]};
    flash["risc_clock"] = row->risc_clock;
    // Starting from json::array() makes an empty list come out as [] and not as null, which a
    // default json value would be.
    const auto numbers = [](const auto& values) {
        json out = json::array();
        for (const auto v : values) out.push_back(v);
        return out;
    };
    flash["fc_board_config_version"] = numbers(row->board_config);
    flash["secondary_fc_board_config_version"] = numbers(row->secondary_board_config);
    flash["fec"] = numbers(row->fec);
    flash["secondary_fec"] = numbers(row->secondary_fec);
    json bbcr = json::array();
    for (const BbCreditSetting& b : row->bbcr) bbcr.push_back({{"enable", b.enable}, {"count", b.count}});
    flash["bbcr"] = std::move(bbcr);
    flash["mpi_table_version"] = numbers(row->mpi_table_version);
    json dcbx = json::array();
    // The settings keep the order of the row, so a setting's position in the array is its only
    // index.
    for (const DcbxSetting& d : row->dcbx)
        dcbx.push_back({{"enable", d.enable},
                        {"willing", d.willing},
                        {"pause", d.pause},
                        {"cos_mask", d.cos_mask},
                        {"strict_mode", d.strict_mode},
                        {"san_bw", d.san_bw},
                        {"san_refresh", d.san_refresh},
                        {"lan_refresh", d.lan_refresh},
                        {"fcoe_priority", d.fcoe_priority},
                        {"iscsi_priority", d.iscsi_priority},
                        {"group_bw", numbers(d.group_bw)}});
    flash["dcbx"] = std::move(dcbx);
    flash["bios_nvram_defaults"] = json::object();
    return bktest::host(json::array({std::move(adapter)}));
}

// Writes the header and the entries of a layout table as named hexadecimal values. The fields are
// little-endian, four 16-bit ones in the header and four 32-bit ones in each entry. They are
// written as stored: the checksum is shown but not checked. A table shorter than the 8-byte header
// throws.
brenik::testing::DataFile layout_table_file(std::span<const std::uint8_t> table) {
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kEntry = 16;
    if (table.size() < kHeader) throw std::invalid_argument("no room for a layout table header");
    using brenik::le::load16;
    using brenik::le::load32;
    brenik::testing::DataFile file;
    file.comment("Flash layout table: an 8-byte header, then one 16-byte entry per region.");
    file.comment("Values are hexadecimal; the checksum makes the 16-bit words of header and entries sum to 0.");
    file.num(16, "Table version", load16(table.data()));
    file.num(16, "Table length", load16(table.data() + 2));
    file.num(16, "Table checksum", load16(table.data() + 4));
    file.num(16, "Reserved", load16(table.data() + 6));
    // Takes the smaller of the stored length and the bytes present, so a length that is too large
    // cannot lead past the end. An erased header reads 0xFFFF; in a 4096-byte region that leaves
    // 4088 bytes, or 255 entries. The size check above keeps the subtraction from wrapping.
    const std::size_t covered = std::min<std::size_t>(load16(table.data() + 2), table.size() - kHeader);
    // Counts from 1 because n is also the number in the labels. Only whole entries pass: a length
    // of 40 gives two entries, and the last 8 bytes are ignored.
    for (std::size_t n = 1; n * kEntry <= covered; ++n) {
        // Entry 2 starts at byte 8 + 16 = 24.
        const std::uint8_t* entry = table.data() + kHeader + (n - 1) * kEntry;
        const std::string region = "Region " + std::to_string(n);
        // The stored order is code, size, start, end, so the size comes before the start.
        file.num(32, region + " code", load32(entry));
        file.num(32, region + " size", load32(entry + 4));
        file.num(32, region + " start", load32(entry + 8));
        file.num(32, region + " end", load32(entry + 12));
    }
    return file;
}

// Reads the table from the simulated flash of the adapter with this serial, which therefore has to
// be in the current host description. Without a region 0x1C it throws.
brenik::testing::DataFile layout_table_file(const std::string& serial) {
    const auto place = bksim::flash_region(serial, 0x1C);
    if (!place) throw std::invalid_argument("the adapter " + serial + " has no region 0x1C");
    // Reads the whole region, which may be longer than the table; the other overload stops at the
    // length given in the header.
    const std::vector<std::uint8_t> table = bksim::flash_read(serial, place->start, place->size);
    return layout_table_file(table);
}

}  // namespace famhost
