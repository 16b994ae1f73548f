// The iSCSI side of the host description: a PCI function's `iscsi` object
// (the function the iSCSI libraries see in one slot of their core's table)
// and the check that no two functions share a slot.
#include "description_reader.h"

#include <map>

namespace bksim::description {
namespace {

// Widths of the libraries' fields the texts land in (with their
// terminators).
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kAliasMax = 31;
constexpr std::size_t kSerialMax = 47;
constexpr std::size_t kIdTextMax = 12;
constexpr std::size_t kWwulnMax = 32;
// This limit and the two below count array elements, not characters. The messages in read_vpd,
// read_targets and read_stats spell the numbers out, so a changed limit needs its message changed
// with it.
constexpr std::size_t kMaxVpdEntries = 30;
constexpr std::size_t kMaxTargets = 512;
constexpr std::size_t kMaxStatWords = 131;
// The first-generation VPD fields' keys, in record order, and widths.
constexpr std::array<std::pair<const char*, std::size_t>, 7> kVpdFields = {{{"product", 42},
                                                                           {"part_number", 7},
                                                                           {"ec_level", 6},
                                                                           {"manufacture_id", 7},
                                                                           {"fru", 7},
                                                                           {"ccin", 4},
                                                                           {"brand", 2}}};

// Takes the reader of one target, not of the function, so the path of a bad LUN runs through the
// target that holds it.
std::vector<IscsiLun> read_luns(ObjectReader& r) {
    const json& luns = r.array("luns", false);
    const std::string path = join(r.path(), "luns");
    std::vector<IscsiLun> out;
    for (std::size_t i = 0; i < luns.size(); ++i) {
        ObjectReader l(luns[i], index_path(path, i), r.file());
        IscsiLun lun;
        // The fallback is the entry's position, not one more than the LUN before: if the first
        // entry says 5 and the second says nothing, the second gets 1.
        lun.lun = l.number<std::uint16_t>("lun", static_cast<std::uint16_t>(i));
        lun.vendor = l.text("vendor", "BRENIK", 8);
        lun.product = l.text("product", "VDISK", 16);
        lun.revision = l.text("revision", "1.0", 7);
        // Read as a whole 32-bit number and only then made a float, so sizes above 16777216 may be
        // rounded: 16777217 is stored as 16777216.
        lun.size = static_cast<float>(l.number<std::uint32_t>("size", 1024));
        lun.wwuln = l.text("wwuln", "", kWwulnMax);
        l.finish();
        out.push_back(std::move(lun));
    }
    return out;
}

std::vector<IscsiTarget> read_targets(ObjectReader& r) {
    const json& targets = r.array("targets", false);
    const std::string path = join(r.path(), "targets");
    // Checked before any target is parsed; 512 entries pass and 513 fail.
    if (targets.size() > kMaxTargets) fail(r.file(), path, "holds at most 512 targets");
    std::vector<IscsiTarget> out;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        ObjectReader t(targets[i], index_path(path, i), r.file());
        IscsiTarget target;
        // The name is given std::nullopt where the alias below has an empty fallback: there is no
        // default name for a target.
        target.name = t.text("name", std::nullopt, kNameMax);
        target.alias = t.text("alias", "", kAliasMax);
        target.ip = t.text("ip", "0.0.0.0");
        // Passing the member's own initial value as the fallback keeps the default in IscsiTarget
        // alone; state below and most of read_boot do the same.
        target.port = t.number<std::uint16_t>("port", target.port);
        target.state = t.number<std::uint32_t>("state", target.state);
        if (target.state > 6) fail(r.file(), join(t.path(), "state"), "must be at most 6");
        target.saved = t.flag("saved", true);
        target.luns = read_luns(t);
        t.finish();
        out.push_back(std::move(target));
    }
    return out;
}

// The keys of `params` are free, so this walks the object's own items instead of asking for known
// names. Each value becomes a text or a number after its JSON type, and without the object the map
// is empty.
std::map<std::string, IscsiParamValue> read_params(ObjectReader& r) {
    std::map<std::string, IscsiParamValue> out;
    const json* params = r.object("params");
    if (params == nullptr) return out;
    ObjectReader p(*params, join(r.path(), "params"), r.file());
    for (const auto& [key, value] : params->items()) {
        // Only strings are told apart here. Every other JSON type goes to the number read, which
        // is where a value that is no number has to be dealt with.
        if (value.is_string())
            out[key] = p.text(key, std::nullopt, 63);
        else
            out[key] = p.number<std::uint64_t>(key);
    }
    p.finish();
    return out;
}

// Without a `boot` object the caller gets IscsiBoot as constructed. With one, a missing number or
// flag keeps the member's initial value, so a description may name just the fields it changes.
IscsiBoot read_boot(ObjectReader& r) {
    IscsiBoot boot;
    const json* value = r.object("boot");
    if (value == nullptr) return boot;
    ObjectReader b(*value, join(r.path(), "boot"), r.file());
    boot.flags = b.number<std::uint16_t>("flags", boot.flags);
    boot.pri_id = b.number<std::uint8_t>("pri_id", boot.pri_id);
    boot.pri_lun = b.number<std::uint64_t>("pri_lun", boot.pri_lun);
    boot.sec_id = b.number<std::uint8_t>("sec_id", boot.sec_id);
    boot.sec_lun = b.number<std::uint64_t>("sec_lun", boot.sec_lun);
    boot.state = b.number<std::uint8_t>("state", boot.state);
    boot.vendor_id = b.text("vendor_id", "", kIdTextMax);
    boot.client_id = b.text("client_id", "", kIdTextMax);
    boot.version_check = b.number<std::uint32_t>("version_check", boot.version_check);
    boot.oem = b.flag("oem", boot.oem);
    boot.supported = b.flag("supported", boot.supported);
    b.finish();
    return boot;
}

// Fills two separate forms of the same data: the fixed first-generation fields, looked up by the
// keys in kVpdFields, and the free list under `entries`.
IscsiVpd read_vpd(ObjectReader& r) {
    IscsiVpd vpd;
    const json* value = r.object("vpd");
    if (value == nullptr) return vpd;
    ObjectReader v(*value, join(r.path(), "vpd"), r.file());
    vpd.hba_model = v.number<std::uint32_t>("hba_model", 0);
    for (std::size_t i = 0; i < kVpdFields.size(); ++i)
        vpd.fields[i] = v.text(kVpdFields[i].first, "", kVpdFields[i].second);
    const json& entries = v.array("entries", false);
    const std::string path = join(v.path(), "entries");
    if (entries.size() > kMaxVpdEntries) fail(r.file(), path, "holds at most 30 entries");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ObjectReader e(entries[i], index_path(path, i), r.file());
        // The braces fill the entry by position and evaluate left to right, so tag, value and
        // description must stay in the order of the entry's members.
        vpd.entries.push_back({e.text("tag", std::nullopt, 3), e.text("value", "", 127), e.text("description", "", 80)});
        e.finish();
    }
    v.finish();
    return vpd;
}

// The elements are bare numbers, so they are read through r itself with no reader for each. A
// shorter array is kept at its own length, without padding to 131.
std::vector<std::uint64_t> read_stats(ObjectReader& r) {
    const json& words = r.array("stats", false);
    const std::string path = join(r.path(), "stats");
    if (words.size() > kMaxStatWords) fail(r.file(), path, "holds at most 131 words");
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < words.size(); ++i) out.push_back(r.number_value<std::uint64_t>(words[i], index_path(path, i)));
    return out;
}

}  // namespace

// Builds one function from its `iscsi` object, falling back on the adapter and the PCI function
// around it. Both must already hold their own values when this is called, since they are copied as
// defaults here.
IscsiFunction read_iscsi_function(const json& value, std::string path, std::string_view file, const Adapter& a,
                                  const PciFunction& f, std::uint32_t position) {
    ObjectReader r(value, std::move(path), file);
    IscsiFunction i;
    // The position is only a fallback, but it passes through the same range check: a function at
    // position 40 with no `slot` is refused, not wrapped round. The message spells out 31 and must
    // follow kIscsiSlots.
    i.slot = r.number<std::uint32_t>("slot", position);
    if (i.slot >= kIscsiSlots) fail(file, join(r.path(), "slot"), "must be at most 31");
    i.chip_id = r.number<std::uint32_t>("chip_id", i.chip_id);
    const auto mac = parse_octets<6>(r.text("mac"), ":-");
    // The dereference below relies on fail not returning.
    if (!mac) fail(file, join(r.path(), "mac"), "must be a MAC address like \"00:0e:1e:86:00:00\"");
    i.mac = *mac;
    i.port_index = r.number<std::uint16_t>("port_index", 0);
    // Functions of one adapter that give no serial of their own all report the adapter's.
    i.serial = r.text("serial", a.serial, kSerialMax);
    i.model = r.text("model", a.model, 63);
    i.manufacturer = r.text("manufacturer", a.manufacturer);
    i.firmware = r.text("firmware", "6.04.02");
    i.option_rom = r.text("option_rom", "3.00");
    i.driver_version = r.text("driver_version", "5.01.03");
    i.vendor_id = r.number<std::uint16_t>("vendor_id", a.vendor_id);
    i.device_id = r.number<std::uint16_t>("device_id", a.device_id);
    i.sub_vendor_id = r.number<std::uint16_t>("sub_vendor_id", a.sub_vendor_id);
    i.sub_system_id = r.number<std::uint16_t>("sub_system_id", a.sub_system_id);
    // The revision and function number fall back on the PCI function, unlike the four ids above,
    // which come from the adapter.
    i.chip_revision = r.number<std::uint16_t>("chip_revision", f.chip_revision);
    i.pci_function = r.number<std::uint16_t>("pci_function", f.function);
    const std::string link = r.text("link", "up");
    // The comparison is exact, so "Up" is refused; past this check, anything but "up" can only be
    // "down".
    if (link != "up" && link != "down") fail(file, join(r.path(), "link"), "must be \"up\" or \"down\"");
    i.link_up = link == "up";
    i.usable = r.flag("usable", true);
    i.can_reset = r.flag("can_reset", true);
    i.k4x = r.flag("k4x", false);
    i.wenna = r.flag("wenna", false);
    i.zio = r.flag("zio", true);
    // These helpers take r itself and look up their own keys in it, so they must be called while r
    // is still reading, before finish.
    i.targets = read_targets(r);
    i.params = read_params(r);
    i.boot = read_boot(r);
    i.stats = read_stats(r);
    i.vpd = read_vpd(r);
    r.finish();
    return i;
}

// Needs the whole host, since slots are shared across adapters: if adapters 0 and 1 each have a
// function in slot 3, the later one is reported and the message names the earlier.
void check_unique_iscsi_slots(const Host& host, std::string_view file) {
    std::map<std::uint32_t, std::string> seen;
    for (std::size_t ai = 0; ai < host.adapters.size(); ++ai) {
        const Adapter& a = host.adapters[ai];
        for (std::size_t fi = 0; fi < a.functions.size(); ++fi) {
            if (!a.functions[fi].iscsi) continue;
            const std::string where = index_path(join(index_path("adapters", ai), "functions"), fi);
            // emplace leaves an existing entry alone, so on a duplicate it->second is still the
            // path of the first function in that slot.
            const auto [it, fresh] = seen.emplace(a.functions[fi].iscsi->slot, where);
            if (!fresh) fail(file, join(where, "iscsi.slot"), "duplicate slot (also " + it->second + ")");
        }
    }
}

}  // namespace bksim::description
