/*
 * Turns the JSON description of a host into a Host of adapters, PCI functions, ports and fabrics,
 * with errors reported under the path of the offending value. parse_host goes from the driver to
 * the adapters, checks uniqueness across them, applies the optional port order, reads the fabrics
 * and indexes the ports last. Ports refer to their adapter and function by position, so those
 * lists must keep their order. Code after a call to fail relies on it not returning. created_port
 * sends virtual ports made later through the same port reader, and check_carried_texts is a
 * separate check that parse_host does not make.
 */
#include "host.h"

#include "bksim/control.h"
#include "description_reader.h"
#include "port_speeds.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace bksim {
namespace description {
namespace {

// The largest VPD place of any adapter (the 1024-byte region 0x81).
constexpr std::size_t kRawVpdMax = 1024;

// The device ids of the oldest FC families, whose driver runs no virtual
// ports: a description that gives them one would show the management
// library a port that no engine takes.
constexpr std::uint16_t kDeviceIdsWithoutVirtualPorts[] = {0x2100, 0x2200, 0x2300, 0x2310, 0x2312,
                                                           0x2322, 0x6312, 0x6322, 0x5422, 0x5432};

// Matches exact ids, so an id that is not listed, even an unknown one, takes virtual ports.
bool takes_virtual_ports(std::uint16_t device_id) {
    return std::ranges::find(kDeviceIdsWithoutVirtualPorts, device_id) == std::end(kDeviceIdsWithoutVirtualPorts);
}

std::string hex_id(std::uint16_t id) {
    // The text needs seven bytes: "0x", four digits and the terminating zero. Smaller ids are
    // padded, so 0x101 becomes "0x0101".
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(id));
    return text;
}

DriverInfo read_driver(const json* value, std::string_view file) {
    DriverInfo d;
    // Stands in for a missing driver object, so that the defaults below apply to it in the same
    // way. It is a named local because the reader must not outlive the object it reads.
    const json empty = json::object();
    ObjectReader r(value != nullptr ? *value : empty, "driver", file);
    d.version = r.text("version", "2.1.90.0");
    d.num_of_bus = r.number<std::uint16_t>("num_of_bus", 1);
    d.targets_per_bus = r.number<std::uint16_t>("targets_per_bus", 256);
    d.luns_per_target = r.number<std::uint16_t>("luns_per_target", 256);
    d.max_transfer_len = r.number<std::uint32_t>("max_transfer_len", 0x100000);
    d.max_data_segments = r.number<std::uint32_t>("max_data_segments", 128);
    d.dma_bit_addresses = r.number<std::uint16_t>("dma_bit_addresses", 64);
    d.io_map_type = r.number<std::uint16_t>("io_map_type", 0);
    d.attrib = r.number<std::uint32_t>("attrib", 0);
    const json& flags = r.array("internal_flags", false);
    // Tested before the loop, which writes into the fixed internal_flags array by index. Flags not
    // given keep their initial values.
    if (flags.size() > 4) fail(file, "driver.internal_flags", "must be an array of at most 4 numbers");
    for (std::size_t i = 0; i < flags.size(); ++i)
        d.internal_flags[i] = r.number_value<std::uint32_t>(flags[i], index_path("driver.internal_flags", i));
    r.finish();
    return d;
}

// "a.b.c" at the start of the running firmware version text: the three
// numbers the firmware query reports.
Version4 firmware_numbers(std::string_view text, std::string_view file, const std::string& where) {
    // The fourth number stays 0: "9.12.1" gives 9, 12, 1, 0. Text behind the third number is not
    // looked at.
    Version4 out{};
    std::size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') fail(file, where, "must start with \"a.b.c\" version numbers");
            ++at;
        }
        unsigned value = 0;
        const std::size_t start = at;
        // The loop also stops once the value exceeds 255, so a long run of digits cannot overflow:
        // "99999" stops at 999 and is refused below.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value <= 255)
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        // The first test catches a part without digits, as in "9..1".
        if (at == start || value > 255) fail(file, where, "must start with \"a.b.c\" version numbers of at most 255");
        out[static_cast<std::size_t>(part)] = static_cast<std::uint8_t>(value);
    }
    return out;
}

// `speeds`: what the port reports when its description gives no speeds.
Port read_port(const json& value, std::string path, std::string_view file, const PortSpeeds& speeds) {
    ObjectReader r(value, std::move(path), file);
    Port p;
    p.host_no = r.number<std::uint64_t>("host_no");
    p.wwnn = r.wwn("wwnn");
    p.wwpn = r.wwn("wwpn");
    p.port_id = r.number<std::uint32_t>("port_id");
    // An FC port address has 24 bits.
    if (p.port_id > 0xFFFFFF) fail(file, join(r.path(), "port_id"), "must be at most 0xFFFFFF");
    p.interface_type = r.number<std::uint16_t>("interface_type", 1);
    // A virtual port (interface type 3) has to state its vp_id; for other ports it defaults to 0.
    p.vp_id = p.interface_type == 3 ? r.number<std::uint16_t>("vp_id") : r.number<std::uint16_t>("vp_id", 0);
    p.port_type = r.number<std::uint16_t>("port_type", 1);
    p.port_state = r.number<std::uint16_t>("port_state", 0);
    p.topology = r.number<std::uint16_t>("topology", 2);
    p.disc_port_name_type = r.number<std::uint16_t>("disc_port_name_type", 0);
    p.supported_fc4_types = r.number<std::uint8_t>("supported_fc4_types", 0x01);
    p.active_fc4_types = r.number<std::uint8_t>("active_fc4_types", 0x01);
    p.fabric_name = r.wwn("fabric_name", Wwn{});
    p.supported_speed = r.number<std::uint32_t>("supported_speed", speeds.supported);
    p.speed = r.number<std::uint32_t>("speed", speeds.speed);
    p.os_device_name = r.number<std::uint32_t>("os_device_name", 0);
    p.link_state1 = r.number<std::uint16_t>("link_state1", 1);
    p.link_state2 = r.number<std::uint16_t>("link_state2", 1);
    p.link_state3 = r.number<std::uint16_t>("link_state3", 1);
    p.link_state6 = r.number<std::uint16_t>("link_state6", 1);
    // Assigned only when given, so a port that leaves it out keeps the initial value and is not
    // set to an explicit 0.
    if (r.has("attrib")) p.attrib = r.number<std::uint32_t>("attrib");
    if (const json* npiv = r.object("npiv")) {
        ObjectReader n(*npiv, join(r.path(), "npiv"), file);
        p.max_vports = n.number<std::uint32_t>("max_vports", kDefaultMaxVports);
        p.max_vsans = n.number<std::uint32_t>("max_vsans", kDefaultMaxVsans);
        // The FC library looks at vPort indexes 0 to 125 only.
        if (p.max_vports > kVsanVports) fail(file, join(n.path(), "max_vports"), "must be at most 126");
        // The limit is one above the highest id because id 0 counts as well.
        if (p.max_vsans > kMaxVsanId + 1) fail(file, join(n.path(), "max_vsans"), "must be at most 128");
        n.finish();
    }
    p.diag = read_diagnostics(r);
    p.services = read_services(r, p);
    const json& remotes = r.array("remote_ports", false);
    // Counts the targets read so far, and read_remote receives it beside the list index. For a
    // target, an initiator and a target it gets 0, 1 and 1.
    std::uint16_t targets = 0;
    for (std::size_t i = 0; i < remotes.size(); ++i) {
        RemotePort rp = read_remote(remotes[i], index_path(join(r.path(), "remote_ports"), i), file, i, targets);
        if (rp.is_target()) ++targets;
        p.remote_ports.push_back(std::move(rp));
    }
    // Done once the list is complete and before the target table is read, which receives the port
    // with its remotes.
    p.index_remotes();
    p.target_table = read_target_table(r, p);
    r.finish();
    return p;
}

// The 512-byte NVRAM image the `nvram` generator makes for a function.
constexpr std::size_t kNvramImageSize = 512;

// A function's `nvram` changes: `patch`, byte runs laid over the image at
// their offsets, and `checksum`, "valid" (default) or "bad".
void read_nvram_changes(const json& value, std::string path, std::string_view file,
                        std::vector<PciFunction::NvramPatch>& patches, bool& bad_checksum) {
    // Used for both the "nvram" and the "nvram_default" object of a function. The patches are
    // appended in the order of the description.
    ObjectReader r(value, std::move(path), file);
    const json& patch = r.array("patch", false);
    for (std::size_t i = 0; i < patch.size(); ++i) {
        ObjectReader p(patch[i], index_path(join(r.path(), "patch"), i), file);
        PciFunction::NvramPatch change;
        change.offset = p.number<std::uint16_t>("offset");
        const std::string where = join(p.path(), "hex");
        const json& hex = p.raw("hex");
        std::optional<std::vector<std::uint8_t>> bytes;
        // A value that is no text leaves bytes empty and so ends in the same error as malformed or
        // empty hex.
        if (hex.is_string()) bytes = decode_hex(hex.get_ref<const std::string&>());
        if (!bytes || bytes->empty()) fail(file, where, "must be a text of 1 or more hexadecimal digit pairs");
        change.bytes = std::move(*bytes);
        // The start is tested before the end so that the error names the field at fault. Two bytes
        // at offset 510 end exactly at 512 and pass; a third one fails.
        if (change.offset >= kNvramImageSize)
            fail(file, join(p.path(), "offset"), "must be below 512, the NVRAM image size");
        if (change.offset + change.bytes.size() > kNvramImageSize)
            fail(file, where, "reaches past the 512-byte NVRAM image");
        p.finish();
        patches.push_back(std::move(change));
    }
    // Without this key the caller's flag is left alone.
    if (r.has("checksum")) {
        const std::string checksum = r.text("checksum");
        if (checksum != "valid" && checksum != "bad")
            fail(file, join(r.path(), "checksum"), "must be \"valid\" or \"bad\"");
        bad_checksum = checksum == "bad";
    }
    r.finish();
}

// A function's FC-NVMe boot drives: at most eight, each drive number once.
constexpr std::size_t kNvmeBootDrives = 8;

std::vector<PciFunction::NvmeBootDrive> read_nvme_boot_drives(const json& list, const std::string& path,
                                                              std::string_view file) {
    if (list.size() > kNvmeBootDrives) fail(file, path, "holds at most 8 drives");
    std::vector<PciFunction::NvmeBootDrive> drives;
    std::array<bool, kNvmeBootDrives> taken{};
    for (std::size_t i = 0; i < list.size(); ++i) {
        ObjectReader d(list[i], index_path(path, i), file);
        PciFunction::NvmeBootDrive drive;
        // The default is the position in the list. It can collide with an explicit number: if the
        // first drive says 1 and the second says nothing, both are drive 1 and the second is
        // refused.
        drive.drive = d.number<std::uint8_t>("drive", static_cast<std::uint8_t>(i));
        // Must precede the use of the number as an index into taken.
        if (drive.drive >= kNvmeBootDrives) fail(file, join(d.path(), "drive"), "must be 0 to 7");
        if (taken[drive.drive]) fail(file, join(d.path(), "drive"), "this drive number is listed twice");
        taken[drive.drive] = true;
        drive.port_name = d.wwn("port_name");
        drive.node_name = d.wwn("node_name");
        // The defaults here and in the next two lines are the initial values of the structure
        // itself.
        drive.namespace_id = d.number<std::uint32_t>("namespace_id", drive.namespace_id);
        drive.controller_id = d.number<std::uint16_t>("controller_id", drive.controller_id);
        drive.flags = d.number<std::uint8_t>("flags", drive.flags);
        drive.subsystem_nqn = d.text("subsystem_nqn", "");
        d.finish();
        drives.push_back(std::move(drive));
    }
    return drives;
}

// What read_function passes to read_adapter. The two JSON pointers own nothing and point into the
// parsed document, so they hold just as long as it does.
struct FunctionRead {
    PciFunction function;
    // Tells an explicit port_num of 0 from a missing one, which read_adapter replaces by a running
    // number.
    bool port_num_given = false;
    std::vector<Port> ports;
    const json* nic = nullptr;  // its `nic` object, read with its adapter's
    const json* iscsi = nullptr;  // its `iscsi` object, likewise
};

// Reads what the function can settle by itself. Its port number, names and nic and iscsi parts
// depend on the adapter or on the functions before it, so read_adapter completes them.
FunctionRead read_function(const json& value, std::string path, std::string_view file, const PortSpeeds& speeds) {
    ObjectReader r(value, std::move(path), file);
    FunctionRead out;
    PciFunction& f = out.function;
    f.domain = r.number<std::uint16_t>("domain", 0);
    f.bus = r.number<std::uint16_t>("bus");
    f.device = r.number<std::uint16_t>("device");
    // PCI encodes the device in 5 bits and the function in 3, hence the limits 31 and 7.
    if (f.device > 31) fail(file, join(r.path(), "device"), "must be at most 31");
    f.function = r.number<std::uint16_t>("function");
    if (f.function > 7) fail(file, join(r.path(), "function"), "must be at most 7");
    f.slot = r.number<std::uint16_t>("slot", 0);
    f.io_addr = r.number<std::uint32_t>("io_addr", 0);
    f.io_addr_len = r.number<std::uint32_t>("io_addr_len", 0);
    f.mem_addr = r.number<std::uint32_t>("mem_addr", 0);
    f.mem_addr_len = r.number<std::uint32_t>("mem_addr_len", 0);
    f.chip_revision = r.number<std::uint16_t>("chip_revision", 0);
    f.interrupt_level = r.number<std::uint16_t>("interrupt_level", 0);
    f.pcie_link_cap = r.number<std::uint32_t>("pcie_link_cap", 0);
    f.pcie_link_stat = r.number<std::uint16_t>("pcie_link_stat", 0);
    f.flash_block_size = r.number<std::uint32_t>("flash_block_size", 0x10000);
    out.port_num_given = r.has("port_num");
    f.port_num = r.number<std::uint32_t>("port_num", 0);
    if (const json* nvram = r.object("nvram"))
        read_nvram_changes(*nvram, join(r.path(), "nvram"), file, f.nvram_patch, f.nvram_bad_checksum);
    if (const json* defaults = r.object("nvram_default"))
        read_nvram_changes(*defaults, join(r.path(), "nvram_default"), file, f.nvram_default_patch,
                           f.nvram_default_bad_checksum);
    if (r.has("nvme_boot_drives"))
        f.nvme_boot_drives =
            read_nvme_boot_drives(r.array("nvme_boot_drives", true), join(r.path(), "nvme_boot_drives"), file);
    // The list is optional, so a function may have no FC port at all.
    const json& ports = r.array("ports", false);
    for (std::size_t i = 0; i < ports.size(); ++i)
        out.ports.push_back(read_port(ports[i], index_path(join(r.path(), "ports"), i), file, speeds));
    out.nic = r.object("nic");
    out.iscsi = r.object("iscsi");
    r.finish();
    return out;
}

// Reads one adapter, appends its ports to the host and then the adapter itself. The index passed
// in has to be the position the adapter gets in host.adapters, since the ports store it.
void read_adapter(const json& value, std::string path, std::string_view file, std::size_t adapter_index, Host& host,
                  std::vector<std::string>& port_paths) {
    ObjectReader r(value, std::move(path), file);
    Adapter a;
    a.serial = r.text("serial");
    a.model = r.text("model");
    a.manufacturer = r.text("manufacturer", "Brenik");
    a.firmware_version = r.text("firmware_version", "9.12.1");
    a.firmware_numbers = firmware_numbers(a.firmware_version, file, join(r.path(), "firmware_version"));
    a.bootcode_version = r.text("bootcode_version", "7.10");
    // One of these keys is enough to switch node_versions from the derived flash versions to the
    // described ones. The fields not given then report the defaults read below, such as 0 for
    // flash_versions_valid.
    for (const char* key :
         {"flash_versions_valid", "flash_fw_version", "flash_bios_version", "flash_fcode_version", "flash_efi_version"})
        if (value.contains(key)) a.flash_versions_fixed = true;
    a.flash_versions_valid = r.number<std::uint32_t>("flash_versions_valid", 0);
    a.flash_fw_version = r.version4("flash_fw_version");
    a.flash_bios_version = r.version4("flash_bios_version");
    a.flash_fcode_version = r.version4("flash_fcode_version");
    a.flash_efi_version = r.version4("flash_efi_version");
    a.firmware_attrib = r.number<std::uint32_t>("firmware_attrib", 0);
    a.mpi_version = r.version4("mpi_version");
    a.duv_version = r.version4("duv_version");
    a.vendor_id = r.number<std::uint16_t>("vendor_id", 0x1E6B);
    a.device_id = r.number<std::uint16_t>("device_id");
    a.sub_vendor_id = r.number<std::uint16_t>("sub_vendor_id", 0x1E6B);
    a.sub_system_id = r.number<std::uint16_t>("sub_system_id", 0x0001);
    // Depends on the device id just read, and decides the update defaults that follow.
    a.group = device_group(a.device_id);
    const bool online_update = a.group == DeviceGroup::Q || a.group == DeviceGroup::D;
    a.update_capabilities = r.number<std::uint64_t>("update_capabilities", online_update ? 0x1 : 0);
    a.update_outage = r.number<std::uint32_t>("update_outage", online_update ? 30 : 0);
    // read_flash, like read_engine and read_nic_adapter further down, receives the adapter as
    // filled so far. Moving a field's read behind these calls would change what they see.
    a.flash = read_flash(r.object("flash"), join(r.path(), "flash"), file, a);
    a.lockdown = read_field_values(r, "lockdown", 70);
    a.fru = read_blob(r, "fru", 2048, {});
    // Pads a shorter or missing blob with 0xFF, so the FRU area has 2048 bytes in any case.
    a.fru.resize(2048, 0xFF);
    a.fru_status = r.number<std::uint8_t>("fru_status", a.fru_status);
    if (r.has("vpd")) a.raw_vpd = read_blob(r, "vpd", kRawVpdMax, {});
    a.engine = read_engine(r, a);
    a.nic = read_nic_adapter(r.object("nic_adapter"), join(r.path(), "nic_adapter"), file, a);
    const json& functions = r.array("functions", true);
    std::uint32_t nic_functions = 0;
    // Ports on a board are numbered from 1, in function order, unless the
    // description says otherwise.
    std::uint32_t next_port_num = 1;
    // The default speeds depend on the driver version as well as the device id, which is why
    // parse_host reads the driver first.
    const PortSpeeds speeds = default_port_speeds(a.device_id, host.driver.version);
    for (std::size_t fi = 0; fi < functions.size(); ++fi) {
        const std::string fpath = index_path(join(r.path(), "functions"), fi);
        FunctionRead fr = read_function(functions[fi], fpath, file, speeds);
        const bool has_physical =
            std::any_of(fr.ports.begin(), fr.ports.end(), [](const Port& p) { return p.interface_type == 1; });
        // A function without a physical port keeps port_num 0 and uses up no number.
        if (!fr.port_num_given && has_physical) fr.function.port_num = next_port_num;
        // The function takes its names from its first physical port. This has to happen before
        // read_iscsi_function, which is given the function.
        if (const auto phys =
                std::find_if(fr.ports.begin(), fr.ports.end(), [](const Port& p) { return p.interface_type == 1; });
            phys != fr.ports.end()) {
            fr.function.wwpn = phys->wwpn;
            fr.function.wwnn = phys->wwnn;
        }
        // Advances for an explicitly numbered function too. Three functions with physical ports,
        // of which the second says 7, become 1, 7 and 3.
        if (has_physical) ++next_port_num;
        // NIC functions are counted from 0 within this adapter.
        if (fr.nic != nullptr)
            fr.function.nic = read_nic_function(*fr.nic, join(fpath, "nic"), file, a.serial, nic_functions++);
        // Unlike the NIC count, this one lives in the host and runs on across adapters.
        if (fr.iscsi != nullptr)
            fr.function.iscsi = read_iscsi_function(*fr.iscsi, join(fpath, "iscsi"), file, a, fr.function,
                                                    host.iscsi_function_count++);
        for (std::size_t pi = 0; pi < fr.ports.size(); ++pi) {
            Port& p = fr.ports[pi];
            const std::string ppath = index_path(join(fpath, "ports"), pi);
            // Tested here and not in read_port, which does not know the device id.
            if (p.interface_type == 3 && !takes_virtual_ports(a.device_id))
                fail(file, join(ppath, "interface_type"),
                     "a virtual port on device id " + hex_id(a.device_id) + ", whose family runs no virtual ports");
            p.adapter = adapter_index;
            p.function = fi;
            if (p.interface_type == 1) ++a.physical_ports;
            // Port and path are appended together: check_unique looks up the path of a port by its
            // position in host.ports.
            host.ports.push_back(std::move(p));
            port_paths.push_back(ppath);
        }
        a.functions.push_back(fr.function);
    }
    r.finish();
    host.adapters.push_back(std::move(a));
}

// An error is placed at the later of two equal ports and names the earlier one. The paths match
// the ports by position, so this must run before apply_enumeration reorders them.
void check_unique(const Host& host, const std::vector<std::string>& port_paths, std::string_view file) {
    std::map<Wwn, std::size_t> wwpns;
    std::map<std::uint64_t, std::size_t> host_nos;
    for (std::size_t i = 0; i < host.ports.size(); ++i) {
        const Port& p = host.ports[i];
        if (const auto [it, fresh] = wwpns.emplace(p.wwpn, i); !fresh)
            fail(file, join(port_paths[i], "wwpn"), "duplicate WWPN (also " + port_paths[it->second] + ")");
        if (const auto [it, fresh] = host_nos.emplace(p.host_no, i); !fresh)
            fail(file, join(port_paths[i], "host_no"), "duplicate host_no (also " + port_paths[it->second] + ")");
    }
}

// An `enumeration` list of WWPNs gives the driver's order; it must name
// every port once.
void apply_enumeration(const json& order, Host& host, std::string_view file) {
    // Relies on check_unique having run: with a repeated WWPN, emplace would keep the first port
    // and the second could not be reached.
    std::map<Wwn, std::size_t> by_wwpn;
    for (std::size_t i = 0; i < host.ports.size(); ++i) by_wwpn.emplace(host.ports[i].wwpn, i);
    std::vector<Port> ordered;
    std::set<std::size_t> taken;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string where = index_path("enumeration", i);
        const auto it = by_wwpn.find(ObjectReader::wwn_value(order[i], where, file));
        if (it == by_wwpn.end()) fail(file, where, "no port has this WWPN");
        // insert reports false for a position already taken. Together with the check for unlisted
        // ports below, this makes the new list hold each port exactly once.
        if (!taken.insert(it->second).second) fail(file, where, "WWPN listed twice");
        ordered.push_back(host.ports[it->second]);
    }
    for (std::size_t i = 0; i < host.ports.size(); ++i)
        if (!taken.contains(i)) fail(file, "enumeration", "port " + format_wwn(host.ports[i].wwpn) + " is not listed");
    // The ports change places here, but the adapter and function indexes inside them stay valid
    // because those lists are untouched.
    host.ports = std::move(ordered);
}

// Reads a fabric with its switches and their ports, and gives each nested object a path of its
// own, so that an error points at the exact element.
Fabric read_fabric(const json& value, std::string path, std::string_view file) {
    ObjectReader r(value, std::move(path), file);
    Fabric f;
    f.name = r.wwn("name");
    f.config_server = r.flag("config_server", true);
    const json& switches = r.array("switches", false);
    for (std::size_t i = 0; i < switches.size(); ++i) {
        ObjectReader s(switches[i], index_path(join(r.path(), "switches"), i), file);
        Switch sw;
        sw.wwn = s.wwn("wwn");
        sw.type = s.number<std::uint8_t>("type", 1);
        sw.domain_id = s.number<std::uint8_t>("domain_id");
        const json& addresses = s.array("mgmt_addresses", false);
        for (std::size_t k = 0; k < addresses.size(); ++k) {
            const std::string where = index_path(join(s.path(), "mgmt_addresses"), k);
            // The type is tested first because get_ref needs a string. The limit counts bytes, not
            // characters.
            if (!addresses[k].is_string() || addresses[k].get_ref<const std::string&>().size() > 254)
                fail(file, where, "must be a text of at most 254 bytes");
            sw.mgmt_addresses.push_back(addresses[k].get<std::string>());
        }
        const json& ports = s.array("ports", false);
        for (std::size_t k = 0; k < ports.size(); ++k) {
            ObjectReader p(ports[k], index_path(join(s.path(), "ports"), k), file);
            SwitchPort sp;
            sp.wwpn = p.wwn("wwpn");
            // A switch port without a number takes its position in the list, counted from 0.
            sp.number = p.number<std::uint32_t>("number", static_cast<std::uint32_t>(k));
            sp.type = p.number<std::uint8_t>("type", 0x82);
            sp.module_type = p.number<std::uint8_t>("module_type", 8);
            sp.tx_type = p.number<std::uint8_t>("tx_type", 3);
            sp.state = p.number<std::uint8_t>("state", 1);
            sp.speed_cap = p.number<std::uint16_t>("speed_cap", 0x2000);
            sp.speed = p.number<std::uint16_t>("speed", 0x2000);
            const json& attached = p.array("attached", false);
            for (std::size_t a = 0; a < attached.size(); ++a)
                sp.attached.push_back(
                    ObjectReader::wwn_value(attached[a], index_path(join(p.path(), "attached"), a), file));
            p.finish();
            sw.ports.push_back(std::move(sp));
        }
        s.finish();
        f.switches.push_back(std::move(sw));
    }
    r.finish();
    return f;
}

}  // namespace
}  // namespace description

using namespace description;

// Matches by name and returns the first such fabric, or null when none is described. The pointer
// leads into the host's own list, as do those of the lookups below, so changing that list can
// invalidate it.
const Fabric* Host::fabric_of(const Port& port) const {
    for (const Fabric& f : fabrics)
        if (f.name == port.fabric_name) return &f;
    return nullptr;
}

const Adapter* Host::find_adapter(std::string_view serial) const {
    for (const Adapter& a : adapters)
        if (a.serial == serial) return &a;
    return nullptr;
}

const Port* Host::find_port(std::uint64_t host_no) const {
    // Goes through the index that parse_host fills at its end. The index holds positions, so a
    // change in the order of ports would make it stale.
    const auto it = port_index.find(host_no);
    return it == port_index.end() ? nullptr : &ports[it->second];
}

// Finds the physical port on the same adapter and function. If there is none, the port itself
// comes back, so a caller cannot assume that the result has interface type 1.
const Port& Host::physical_of(const Port& port) const {
    if (port.interface_type == 1) return port;
    for (const Port& p : ports)
        if (p.adapter == port.adapter && p.function == port.function && p.interface_type == 1) return p;
    return port;
}

// A linear search, as the index covers host numbers and not WWPNs.
const Port* Host::find_port(const Wwn& wwpn) const {
    for (const Port& p : ports)
        if (p.wwpn == wwpn) return &p;
    return nullptr;
}

// Writes the virtual port as a JSON description and reads it back with read_port, so it gets the
// same defaults and checks as a described port. State, speeds and link states are copied from the
// physical port at this moment and do not follow it later.
Port created_port(const Host& host, const Port& physical, const CreatedVport& vport) {
    // The port address takes its upper 16 bits from the physical port and its low byte from al_pa:
    // 0x010200 with al_pa 0x05 gives 0x010205.
    const nlohmann::json value = {
        {"host_no", vport.host_no},
        {"wwnn", format_wwn(vport.wwnn)},
        {"wwpn", format_wwn(vport.wwpn)},
        {"port_id", (physical.port_id & 0xFFFF00u) | vport.al_pa},
        {"interface_type", 3u},
        {"vp_id", vport.vp_id},
        {"port_type", physical.port_type},
        {"port_state", physical.port_state},
        {"topology", physical.topology},
        {"fabric_name", format_wwn(physical.fabric_name)},
        {"supported_speed", physical.supported_speed},
        {"speed", physical.speed},
        {"link_state1", physical.link_state1},
        {"link_state2", physical.link_state2},
        {"link_state3", physical.link_state3},
        {"link_state6", physical.link_state6},
        {"slo_type", vport.slo_type},
        {"slo_value", vport.slo_value},
    };
    const Adapter& adapter = host.adapter_of(physical);
    // The path and file arguments are labels that appear in error messages; no file is read here.
    Port port = description::read_port(value, "created vPort", "<npiv state>",
                                       default_port_speeds(adapter.device_id, host.driver.version));
    // read_port does not set these two, so they are filled in here, as read_adapter does for
    // described ports. Without them the lookups of the port's adapter and function would go wrong.
    port.adapter = physical.adapter;
    port.function = physical.function;
    return port;
}

std::optional<Wwn> parse_wwn(std::string_view text) { return parse_octets<8>(text, ":"); }

// Gives two lower-case digits per byte with colons between them; the byte 0x2F becomes "2f".
// created_port depends on the reader accepting this form.
std::string format_wwn(const Wwn& wwn) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < wwn.size(); ++i) {
        if (i > 0) out.push_back(':');
        out.push_back(kHex[wwn[i] >> 4]);
        out.push_back(kHex[wwn[i] & 0xF]);
    }
    return out;
}

// The order of steps matters: the driver comes before the adapters that use its version, the
// uniqueness checks before the reordering, and the index after it.
Host parse_host(std::string_view json_text, std::string_view file_name) {
    // A binary file is no description; the JSON parser would only say where
    // its input stopped making sense.
    if (const auto nul = json_text.find('\0'); nul != std::string_view::npos)
        fail(file_name, "document", "not a text file (NUL byte at offset " + std::to_string(nul) + ")");
    json doc;
    try {
        doc = json::parse(json_text);
    } catch (const json::parse_error& e) {
        std::string what = e.what();
        // Keep the position and reason, drop the library's exception tag.
        if (const auto tag_end = what.find("] "); what.starts_with("[json.exception") && tag_end != std::string::npos)
            what.erase(0, tag_end + 2);
        fail(file_name, "document", "not valid JSON: " + what);
    }
    ObjectReader top(doc, "", file_name);
    Host host;
    // A missing driver object arrives as a null pointer, for which read_driver uses its defaults.
    host.driver = read_driver(top.object("driver"), file_name);
    const json& adapters = top.array("adapters", true);
    std::vector<std::string> port_paths;
    for (std::size_t i = 0; i < adapters.size(); ++i)
        read_adapter(adapters[i], index_path("adapters", i), file_name, i, host, port_paths);
    // Counted over the whole host, virtual ports included, so it has to wait until the last
    // adapter is read.
    if (const std::size_t n = host.ports.size(); n > kMaxFcPorts)
        fail(file_name, "adapters",
             "more than " + std::to_string(kMaxFcPorts) + " FC ports (" + std::to_string(n) + " described)");
    check_unique(host, port_paths, file_name);
    check_unique_if_names(host, file_name);
    check_unique_iscsi_slots(host, file_name);
    // Without an enumeration the ports keep the order of the description: by adapter, then
    // function, then port.
    if (top.has("enumeration")) apply_enumeration(top.array("enumeration", true), host, file_name);
    const json& fabrics = top.array("fabrics", false);
    for (std::size_t i = 0; i < fabrics.size(); ++i)
        host.fabrics.push_back(read_fabric(fabrics[i], index_path("fabrics", i), file_name));
    top.finish();
    // Built last because it stores positions in the final order. The host numbers are known to be
    // unique by now, so no entry is dropped.
    for (std::size_t i = 0; i < host.ports.size(); ++i) host.port_index.emplace(host.ports[i].host_no, i);
    return host;
}

namespace {

// A text the FC library hands on in a fixed field of its own records that
// holds less than the driver's 127 bytes: the driver reports a longer one
// whole, and the library cuts it without a word. Each limit leaves room for
// the terminating zero.
struct CarriedText {
    const char* field;
    // A pointer to the Adapter member that holds the text, so one loop can check different fields.
    // It is null for the driver version, which is no part of an adapter.
    std::string Adapter::*text;
    // The longest text allowed, in bytes and without the terminating zero: 31 for a field of 32.
    std::size_t limit;
    const char* carrier;
};
constexpr CarriedText kAdapterCarriedTexts[] = {
    {"serial", &Adapter::serial, 31, "the FC library's node property holds 32 bytes of it (SerialNumber)"},
    {"model", &Adapter::model, 31, "the FC library's node property holds 32 bytes of it (Model)"},
    {"manufacturer", &Adapter::manufacturer, 63,
     "the FC library's SNIA adapter attributes hold 64 bytes of it (Manufacturer)"},
    {"firmware_version", &Adapter::firmware_version, 31,
     "the FC library's node property holds 32 bytes of it (FirmwareVersion)"},
    {"bootcode_version", &Adapter::bootcode_version, 31,
     "the FC library's node property holds 32 bytes of it (OptionRomVersion)"},
};
// check_carried receives the text itself and does not touch the null member pointer here.
constexpr CarriedText kDriverVersion{
    "version", nullptr, 31, "the FC library's node and driver properties hold 32 bytes of it (DriverVersion, Version)"};

void check_carried(const std::string& text, const CarriedText& carried, const std::string& path,
                   std::string_view file) {
    // A text of exactly the limit passes. The size is in bytes, so a character that takes several
    // bytes in UTF-8 counts several times.
    if (text.size() > carried.limit)
        description::fail(file, path,
                          "must be at most " + std::to_string(carried.limit) + " bytes long: " + carried.carrier);
}

}  // namespace

// Works on a finished host and rebuilds the paths from the adapter positions, which match the
// description because adapters are not reordered. The first text that is too long ends the check.
void check_carried_texts(const Host& host, std::string_view file_name) {
    check_carried(host.driver.version, kDriverVersion, "driver.version", file_name);
    for (std::size_t i = 0; i < host.adapters.size(); ++i)
        for (const CarriedText& carried : kAdapterCarriedTexts)
            check_carried(host.adapters[i].*carried.text, carried,
                          description::join(description::index_path("adapters", i), carried.field), file_name);
}

}  // namespace bksim
