// Reading an adapter's flash: its family's default layout and the
// description's changes to it.
#include "description_reader.h"

#include "flash_layout.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace bksim {
namespace description {
namespace {

// Up to `count` numbers into the first bytes of a version.
Version4 small_version(ObjectReader& r, std::string_view key, std::size_t count, Version4 fallback) {
    // The fallback is returned without the check below, so a caller has to pass one that already
    // fits `count`.
    if (!r.has(key)) return fallback;
    const Version4 v = r.version4(key);
    // Only the values past `count` are tested. With a count of 2, [3, 1, 0, 0] passes and [3, 1,
    // 2, 0] fails. With a count of 4 the loop has nothing to test.
    for (std::size_t i = count; i < v.size(); ++i)
        if (v[i] != 0)
            fail(r.file(), join(r.path(), key), "must be an array of at most " + std::to_string(count) + " numbers");
    return v;
}

// An on/off setting of up to four ports: an array of 0 and 1, port 1 first.
std::array<std::uint8_t, 4> port_switches(ObjectReader& r, std::string_view key, std::array<std::uint8_t, 4> fallback) {
    if (!r.has(key)) return fallback;
    const json& v = r.raw(key);
    const std::string where = join(r.path(), key);
    // The size limit also keeps the loop below inside the four-element result.
    if (!v.is_array() || v.size() > 4) fail(r.file(), where, "must be an array of at most 4 numbers, 0 or 1");
    // A given array replaces the fallback as a whole: [1] means 1, 0, 0, 0, and the ports it
    // leaves out are off whatever the fallback says.
    std::array<std::uint8_t, 4> out{};
    for (std::size_t i = 0; i < v.size(); ++i) {
        out[i] = r.number_value<std::uint8_t>(v[i], index_path(where, i));
        if (out[i] > 1) fail(r.file(), index_path(where, i), "must be 0 or 1");
    }
    return out;
}

// The BB credit recovery settings of up to four ports, port 1 first.
std::vector<FlashSpec::BbCredit> read_bb_credits(ObjectReader& r) {
    // The place in the list is the port, so a port can be skipped only by giving it an entry of
    // its own, which may be empty. The result is as long as the list, and empty without one.
    std::vector<FlashSpec::BbCredit> out;
    const json& ports = r.array("bbcr", false);
    if (ports.size() > 4) fail(r.file(), join(r.path(), "bbcr"), "must list at most 4 ports");
    for (std::size_t i = 0; i < ports.size(); ++i) {
        ObjectReader p(ports[i], index_path(join(r.path(), "bbcr"), i), r.file());
        FlashSpec::BbCredit c;
        c.enable = p.flag("enable", false);
        c.count = p.number<std::uint8_t>("count", std::uint8_t{0});
        // The limit is 15, the largest value that four bits hold.
        if (c.count > 15) fail(r.file(), join(p.path(), "count"), "must be at most 15");
        p.finish();
        out.push_back(c);
    }
    return out;
}

// The DCBX settings of up to four ports; every key is optional (0).
std::vector<FlashSpec::Dcbx> read_dcbx(ObjectReader& r) {
    std::vector<FlashSpec::Dcbx> out;
    const json& ports = r.array("dcbx", false);
    if (ports.size() > 4) fail(r.file(), join(r.path(), "dcbx"), "must list at most 4 ports");
    for (std::size_t i = 0; i < ports.size(); ++i) {
        ObjectReader p(ports[i], index_path(join(r.path(), "dcbx"), i), r.file());
        FlashSpec::Dcbx d;
        // Reads one 0 or 1 setting of the current port. It captures that port's reader by
        // reference and is therefore created anew for each port.
        const auto bit = [&p](std::string_view key) {
            const auto v = p.number<std::uint8_t>(key, std::uint8_t{0});
            if (v > 1) fail(p.file(), join(p.path(), key), "must be 0 or 1");
            return v;
        };
        d.enable = bit("enable");
        d.willing = bit("willing");
        d.pause = p.number<std::uint8_t>("pause", std::uint8_t{0});
        if (d.pause > 2) fail(p.file(), join(p.path(), "pause"), "must be 0, 1 or 2");
        d.cos_mask = p.number<std::uint8_t>("cos_mask", std::uint8_t{0});
        d.strict_mode = bit("strict_mode");
        d.san_bw = p.number<std::uint8_t>("san_bw", std::uint8_t{0});
        if (d.san_bw > 100) fail(p.file(), join(p.path(), "san_bw"), "must be at most 100");
        d.san_refresh = bit("san_refresh");
        d.lan_refresh = bit("lan_refresh");
        d.fcoe_priority = p.number<std::uint8_t>("fcoe_priority", std::uint8_t{0});
        d.iscsi_priority = p.number<std::uint8_t>("iscsi_priority", std::uint8_t{0});
        // Groups past the end of a shorter array keep the values that Dcbx starts with. The size
        // limit keeps g within the eight groups.
        if (p.has("group_bw")) {
            const json& v = p.raw("group_bw");
            const std::string where = join(p.path(), "group_bw");
            if (!v.is_array() || v.size() > 8) fail(p.file(), where, "must be an array of at most 8 numbers");
            for (std::size_t g = 0; g < v.size(); ++g)
                d.group_bw[g] = p.number_value<std::uint8_t>(v[g], index_path(where, g));
        }
        p.finish();
        out.push_back(d);
    }
    return out;
}

// The board configuration's MAC table: up to 16 entries, each a text of
// six hexadecimal pairs joined by ':' or '-', or an array of six numbers.
std::vector<std::array<std::uint8_t, 6>> read_macs(ObjectReader& r) {
    std::vector<std::array<std::uint8_t, 6>> out;
    if (!r.has("macs")) return out;
    const json& list = r.raw("macs");
    const std::string where = join(r.path(), "macs");
    if (!list.is_array() || list.size() > 16) fail(r.file(), where, "must be a list of at most 16 MAC addresses");
    static const std::string kShape = "must be a MAC address: \"xx:xx:xx:xx:xx:xx\" or an array of six numbers 0-255";
    // Entries keep their order, and repeated addresses are kept as well. Both accepted forms end
    // up in the same six bytes, in the order they are written.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& v = list[i];
        const std::string at = index_path(where, i);
        std::array<std::uint8_t, 6> mac{};
        if (v.is_array()) {
            if (v.size() != 6) fail(r.file(), at, kShape);
            for (std::size_t k = 0; k < 6; ++k) mac[k] = r.number_value<std::uint8_t>(v[k], index_path(at, k));
        } else if (v.is_string()) {
            const auto parsed = parse_octets<6>(v.get_ref<const std::string&>(), ":-");
            if (!parsed) fail(r.file(), at, kShape);
            mac = *parsed;
        } else {
            fail(r.file(), at, kShape);
        }
        out.push_back(mac);
    }
    return out;
}

// "a.b" at the start of a boot-code version text; [1, 0] otherwise.
Version4 bootcode_numbers(std::string_view text) {
    // The result changes only after both numbers have been read, so a text that fails halfway,
    // such as "3.x", gives [1, 0] and not [3, 0]. What follows the second number is ignored: "2.07
    // beta" gives [2, 7].
    Version4 out{1, 0, 0, 0};
    unsigned major = 0, minor = 0;
    std::size_t at = 0;
    // Reads digits from `at` onward and moves it past them. The loop stops once the value exceeds
    // 255, which keeps a long run of digits from overflowing: "3000" stops at 300 and is refused.
    // No digit at all is refused too.
    const auto digits = [&](unsigned& v) {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && v <= 255)
            v = v * 10 + unsigned(text[at++] - '0');
        return at > start && v <= 255;
    };
    if (!digits(major) || at >= text.size() || text[at] != '.') return out;
    ++at;
    if (!digits(minor)) return out;
    out[0] = static_cast<std::uint8_t>(major);
    out[1] = static_cast<std::uint8_t>(minor);
    return out;
}

}  // namespace

// Each pair of digits becomes one byte, so "0aff" gives 0A and FF. An odd length or a bad pair
// yields no result, which differs from the empty vector that an empty text gives. The unnamed
// namespace is closed around this function so that other source files can link to it.
std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto byte = parse_hex(std::string("0x") + std::string(text.substr(i, 2)));
        if (!byte) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(*byte));
    }
    return out;
}

namespace {

// Collects six bits per character in `acc` and emits a byte whenever eight or more are waiting.
// For "TWFu" the second character brings 12 bits, giving 77 and leaving 4; the next two give 97
// and 110. Characters outside the alphabet, line breaks and blanks included, make the whole text
// invalid.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else
            return std::nullopt;
        if (padding != 0) return std::nullopt;  // data after padding
        // Old bits are never cleared from `acc`. They move up and fall off the unsigned value, and
        // the cast to a byte below cuts off those still there.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    // The length includes the padding, so "TWE=" is accepted and "TWE" is not.
    if (padding > 2 || (text.size() % 4) != 0) return std::nullopt;
    return out;
}

// A text names a generator, while an object carries exactly one kind of contents with its data.
// Whether the contents fit their region is not decided here but in check_flash, once the region's
// final size is known.
RegionContents read_contents(const json& v, const std::string& where, std::string_view file) {
    RegionContents c;
    if (v.is_string()) {
        const std::string& name = v.get_ref<const std::string&>();
        if (!is_generator(name)) fail(file, where, "unknown generator \"" + name + "\"");
        // These two names give the ImageStatus kind rather than a generator, so they share the
        // fields and the size check of the object form. They differ from each other only in the
        // signature; the other fields stay as RegionContents sets them.
        if (name == "image_status" || name == "aux_image_status") {
            c.kind = RegionContents::Kind::ImageStatus;
            if (name == "aux_image_status") c.signature = kAuxImageStatusSignature;
        } else {
            c.kind = RegionContents::Kind::Generator;
            c.generator = name;
        }
        return c;
    }
    ObjectReader r(v, where, file);
    const bool hex = r.has("hex"), b64 = r.has("base64"), fill = r.has("fill"), status = r.has("image_status");
    // Adding up the flags catches both an object with none of the keys and one with several, so
    // the branches below can rely on a single key.
    if (int(hex) + int(b64) + int(fill) + int(status) != 1)
        fail(file, where, "must have exactly one of \"hex\", \"base64\", \"fill\", \"image_status\"");
    if (hex || b64) {
        const char* key = hex ? "hex" : "base64";
        const json& t = v.at(key);
        if (!t.is_string()) fail(file, join(where, key), "must be a text");
        const std::string& text = t.get_ref<const std::string&>();
        // Both decoders return the same optional type and use an empty one for bad input, so one
        // check serves both.
        auto bytes = hex ? decode_hex(text) : decode_base64(text);
        if (!bytes) fail(file, join(where, key), hex ? "must be pairs of hexadecimal digits" : "must be base64");
        c.kind = RegionContents::Kind::Bytes;
        c.bytes = std::move(*bytes);
    } else if (fill) {
        c.kind = RegionContents::Kind::Generator;
        c.generator = "fill";
        // The fill value travels as the only element of `bytes`, although the kind is Generator.
        // The length check in check_flash therefore does not apply to it.
        c.bytes = {r.number<std::uint8_t>("fill")};
    } else {
        c.kind = RegionContents::Kind::ImageStatus;
        ObjectReader s(*r.object("image_status"), join(where, "image_status"), file);
        c.mask = s.number<std::uint8_t>("mask", 1);
        c.gen_num = s.number<std::uint16_t>("gen_num", 1);
        c.components = s.number<std::uint8_t>("components", 0);
        c.tool_id = s.number<std::uint8_t>("tool_id", 0);
        // The signature is replaced only when it is given; otherwise the one RegionContents starts
        // with stays.
        if (s.has("signature")) c.signature = s.number<std::uint32_t>("signature");
        if (s.has("bad_checksum")) {
            const json& b = v.at("image_status").at("bad_checksum");
            if (!b.is_boolean()) fail(file, join(s.path(), "bad_checksum"), "must be true or false");
            c.bad_checksum = b.get<bool>();
        }
        s.finish();
    }
    r.finish();
    return c;
}

// The key must exist, because at() throws without it. The callers therefore test r.has first,
// often in the same condition, where && or an enclosing if keeps this call from running too early.
bool read_bool(const json& object, ObjectReader& r, std::string_view key) {
    const json& b = object.at(std::string(key));
    if (!b.is_boolean()) fail(r.file(), join(r.path(), key), "must be true or false");
    return b.get<bool>();
}

// Applies one entry of the `regions` list to the table in `spec`. Entries are applied one after
// another, so each sees the table as the earlier ones left it.
void read_region_change(const json& value, const std::string& path, std::string_view file, FlashSpec& spec) {
    ObjectReader r(value, path, file);
    const std::uint16_t code = r.number<std::uint16_t>("code");
    // Finds the first entry with this code, which is the one that a removal or a plain change acts
    // on.
    auto it = std::find_if(spec.regions.begin(), spec.regions.end(),
                           [code](const FlashRegion& fr) { return fr.region() == code; });
    // "remove": false counts as no removal, and the entry goes on as an ordinary change. A true
    // value erases one entry, so a code listed twice needs two removals.
    if (r.has("remove") && read_bool(value, r, "remove")) {
        if (it == spec.regions.end()) fail(file, join(path, "code"), "no such region to remove");
        spec.regions.erase(it);
        // The loop tests whether a key is there, not its value, so even "add": false is refused
        // beside a removal.
        for (const char* other : {"add", "start", "size", "flags", "read_only", "reset", "contents"})
            if (r.has(other)) fail(file, join(path, other), "not allowed with \"remove\"");
        r.finish();
        return;
    }
    // "add" lists the code once more (adapters carry tables naming a code
    // twice); without it a change acts on the code's first entry.
    const bool add = r.has("add") && read_bool(value, r, "add");
    if (add || it == spec.regions.end()) {
        // A new entry has no earlier values to fall back on, so both its place and its size must
        // be given. The zeros pushed below are then overwritten.
        if (!value.contains("start") || !value.contains("size"))
            fail(file, path,
                 add ? "an added entry needs \"start\" and \"size\"" : "a new region needs \"start\" and \"size\"");
        spec.regions.push_back(FlashRegion{code, 0, 0, {}});
        // push_back may move the vector's elements and leave the old iterator invalid, so it is
        // taken again.
        it = std::prev(spec.regions.end());
    }
    FlashRegion& region = *it;
    // The region's present values serve as defaults, so a change can move a region without
    // repeating its size, or resize it without repeating its start.
    region.start = r.number<std::uint32_t>("start", region.start);
    region.size = r.number<std::uint32_t>("size", region.size);
    if (r.has("flags")) {
        const std::uint32_t flags = r.number<std::uint32_t>("flags");
        // The code and the flags share one 32-bit word, with the code in the low half. Code 0x07
        // with flags 0x20000 gives 0x20007. The assignment drops the flags the region had before.
        if ((flags & 0xFFFF) != 0) fail(file, join(path, "flags"), "must leave the low 16 bits (the code) zero");
        region.code = code | flags;
    }
    // `read_only` and `reset` each set or clear their own bit and come after `flags`, so they have
    // the last word on it. Without `flags` they leave the region's other bits alone.
    if (r.has("read_only"))
        region.code = read_bool(value, r, "read_only") ? region.code | kRegionReadOnly : region.code & ~kRegionReadOnly;
    if (r.has("reset"))
        region.code = read_bool(value, r, "reset") ? region.code | kRegionReset : region.code & ~kRegionReset;
    // New contents replace the old ones as a whole, and nothing is merged from them.
    if (r.has("contents")) region.contents = read_contents(value.at("contents"), join(path, "contents"), file);
    r.finish();
}

// Names are compared exactly, capitals included. Without the key the caller's fallback stands.
LayoutMode read_layout_mode(ObjectReader& r, LayoutMode fallback) {
    static constexpr std::pair<std::string_view, LayoutMode> kModes[] = {
        {"valid", LayoutMode::Valid},
        {"none", LayoutMode::None},
        {"length_0", LayoutMode::Length0},
        {"length_ffff", LayoutMode::LengthFFFF},
        {"length_4090", LayoutMode::Length4090},
        {"version_2", LayoutMode::Version2},
        {"bad_checksum", LayoutMode::BadChecksum},
    };
    if (!r.has("layout")) return fallback;
    const std::string mode = r.text("layout");
    for (const auto& [name, value] : kModes)
        if (name == mode) return value;
    // No return follows, so the function relies on fail not coming back. The message spells out
    // the names of kModes and has to be extended along with them.
    fail(r.file(), join(r.path(), "layout"),
         "must be \"valid\", \"none\", \"length_0\", \"length_ffff\", \"length_4090\", \"version_2\" or "
         "\"bad_checksum\"");
}

// Every region inside the flash, and a table that holds them all.
void check_flash(const FlashSpec& spec, const std::string& path, std::string_view file) {
    // The table takes 4096 bytes from its address, and a flash without a table address skips the
    // test. The sum uses 64 bits: in 32 bits, an address of 0xFFFFF000 would wrap to 0 and pass.
    if (spec.table_address && std::uint64_t{*spec.table_address} + 4096 > spec.size)
        fail(file, join(path, "size"), "leaves no room for the layout table");
    if (spec.regions.size() > 255) fail(file, join(path, "regions"), "the layout table holds at most 255 regions");
    for (const FlashRegion& region : spec.regions) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%X", region.region());
        const std::string where = join(path, "regions") + "[code " + code + "]";
        // A region may end exactly at the end of the flash: start 0xF0000 with size 0x10000 fits a
        // flash of 0x100000. The sum is widened to 64 bits so that a large start cannot wrap
        // around.
        if (std::uint64_t{region.start} + region.size > spec.size) fail(file, where, "lies past the end of the flash");
        const RegionContents& c = region.contents;
        // Bytes shorter than the region are accepted; only an excess is an error.
        if (c.kind == RegionContents::Kind::Bytes && c.bytes.size() > region.size)
            fail(file, join(where, "contents"), "longer than the region");
        if (c.kind == RegionContents::Kind::ImageStatus && region.size < 16)
            fail(file, join(where, "contents"), "an image-status record needs 16 bytes");
    }
}

}  // namespace

// Builds the flash in layers: the family's defaults, then the adapter's versions, then the
// description's values, and last its region changes. With a null value the first two layers are
// returned as they are, without check_flash.
FlashSpec read_flash(const json* value, std::string path, std::string_view file, const Adapter& a) {
    FlashSpec spec = default_flash(a.group, a.device_id);
    const Version4 boot = bootcode_numbers(a.bootcode_version);
    // Each fixed version is used only if the adapter marks its versions as fixed and the version
    // is not all zeros. Otherwise the three boot images take the boot-code numbers, and the
    // firmware takes the adapter's firmware numbers.
    spec.bios_version = a.flash_versions_fixed && a.flash_bios_version != Version4{} ? a.flash_bios_version : boot;
    spec.fcode_version = a.flash_versions_fixed && a.flash_fcode_version != Version4{} ? a.flash_fcode_version : boot;
    spec.efi_version = a.flash_versions_fixed && a.flash_efi_version != Version4{} ? a.flash_efi_version : boot;
    spec.firmware_version =
        a.flash_versions_fixed && a.flash_fw_version != Version4{} ? a.flash_fw_version : a.firmware_numbers;
    // A firmware version in the flash has three numbers here, and small_version does not check its
    // fallback. Clearing the fourth keeps the default within that rule: [8, 3, 1, 5] becomes [8,
    // 3, 1, 0].
    spec.firmware_version[3] = 0;
    spec.edc_version = {2, 1, 0, 0};
    spec.preload_version = {1, 2, 3, 0};
    spec.secondary_preload_version = spec.preload_version;
    spec.risc_clock = 500;
    spec.fc_board_config_version = {1, 2, 3, 0};
    spec.secondary_fc_board_config_version = spec.fc_board_config_version;
    spec.jump_table_version = {1, 0, 0, 0};
    // The two-personality adapters that ship converged run as CNA.
    spec.personality = a.device_id == 0x8031 || a.device_id == 0x8044 ? 1 : 0;
    spec.duv_board_config_version = {1, 0, 0, 0};
    if (value == nullptr) return spec;
    ObjectReader r(*value, std::move(path), file);
    spec.size = r.number<std::uint32_t>("size", spec.size);
    if (spec.size < 0x100000) fail(file, join(r.path(), "size"), "must be at least 1 MiB");
    spec.layout = read_layout_mode(r, spec.layout);
    // The test runs on the resulting mode, so it covers the family's default as well as a mode
    // given in the description.
    if (!spec.table_address && spec.layout != LayoutMode::None)
        fail(file, join(r.path(), "layout"), "this device group has no layout table: only \"none\"");
    spec.bios_version = small_version(r, "bios_version", 2, spec.bios_version);
    spec.fcode_version = small_version(r, "fcode_version", 2, spec.fcode_version);
    spec.efi_version = small_version(r, "efi_version", 2, spec.efi_version);
    spec.firmware_version = small_version(r, "firmware_version", 3, spec.firmware_version);
    spec.edc_version = small_version(r, "edc_version", 3, spec.edc_version);
    spec.edc_status = r.number<std::uint8_t>("edc_status", spec.edc_status);
    spec.preload_version = small_version(r, "preload_version", 3, spec.preload_version);
    // The fallback is the primary version just read, so this must stay below that line. A
    // description that changes only preload_version changes both copies; the secondary differs
    // only if it is given itself.
    spec.secondary_preload_version = small_version(r, "secondary_preload_version", 3, spec.preload_version);
    spec.risc_clock = r.number<std::uint32_t>("risc_clock", spec.risc_clock);
    spec.serdes_entries = r.number<std::uint16_t>("serdes_entries", spec.serdes_entries);
    spec.fc_board_config_version = small_version(r, "fc_board_config_version", 3, spec.fc_board_config_version);
    spec.secondary_fc_board_config_version =
        small_version(r, "secondary_fc_board_config_version", 3, spec.fc_board_config_version);
    spec.fec = port_switches(r, "fec", spec.fec);
    // As with the versions, the secondary setting follows the primary one unless it has its own
    // key.
    spec.secondary_fec = port_switches(r, "secondary_fec", spec.fec);
    spec.bbcr = read_bb_credits(r);
    spec.jump_table_version = small_version(r, "jump_table_version", 3, spec.jump_table_version);
    spec.mpi_table_version = small_version(r, "mpi_table_version", 3, spec.mpi_table_version);
    spec.dcbx = read_dcbx(r);
    spec.macs = read_macs(r);
    spec.memory_type = r.number<std::uint32_t>("memory_type", spec.memory_type);
    spec.personality_option = r.flag("personality_option", spec.personality_option);
    spec.feature_code = r.number<std::uint8_t>("feature_code", spec.feature_code);
    if (spec.feature_code > 3) fail(file, join(r.path(), "feature_code"), "must be at most 3");
    spec.personality = r.number<std::uint32_t>("personality", spec.personality);
    spec.duv_board_config_version = small_version(r, "duv_board_config_version", 4, spec.duv_board_config_version);
    // An empty object is enough to turn these defaults on, with both ids taken from the adapter.
    // Without the key the optional is not set here.
    if (const json* defaults = r.object("bios_nvram_defaults")) {
        ObjectReader d(*defaults, join(r.path(), "bios_nvram_defaults"), file);
        FlashSpec::BiosNvramDefaults ids;
        ids.sub_vendor_id = d.number<std::uint16_t>("sub_vendor_id", a.sub_vendor_id);
        ids.sub_system_id = d.number<std::uint16_t>("sub_system_id", a.sub_system_id);
        d.finish();
        spec.bios_nvram_defaults = ids;
    }
    // The value is stored only if the key is given, so an absent key stays distinct from a given
    // 0.
    if (r.has("active_nvme_parameters"))
        spec.active_nvme_parameters = r.number<std::uint8_t>("active_nvme_parameters", 0);
    const json& changes = r.array("regions", false);
    // The table may break the limits between two changes, for example while one region is enlarged
    // before another is removed. Only the final table counts.
    for (std::size_t i = 0; i < changes.size(); ++i)
        read_region_change(changes[i], index_path(join(r.path(), "regions"), i), file, spec);
    r.finish();
    // This has to come last, as it compares the final size, table address, regions and contents
    // with one another.
    check_flash(spec, r.path(), file);
    return spec;
}

}  // namespace description

// Returns the first entry with the code when it is listed more than once, and null when there is
// none. The pointer leads into `regions`, so adding or removing entries can leave it dangling.
const FlashRegion* FlashSpec::find(std::uint16_t region) const {
    for (const FlashRegion& r : regions)
        if (r.region() == region) return &r;
    return nullptr;
}

}  // namespace bksim
