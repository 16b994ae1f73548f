// The simulated host as a host description defines it: driver, adapters,
// PCI functions, FC ports (in driver enumeration order) and their remote
// ports.
#pragma once

#include "bksim/control.h"
#include "bksim/iscsi.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bksim {

using Wwn = std::array<std::uint8_t, 8>;
using Version4 = std::array<std::uint8_t, 4>;

// Values of named record fields (the names of the record layouts), for the
// counters a description or a test gives.
using FieldValues = std::map<std::string, std::uint64_t, std::less<>>;

enum class RemoteKind { ScsiTarget, NvmeTarget, Initiator };

// One logical unit of a SCSI target.
struct Lun {
    std::uint16_t number = 0;
    std::uint8_t qualifier = 0;    // peripheral qualifier, bits 5-7 of INQUIRY byte 0
    std::uint8_t device_type = 0;  // peripheral device type, bits 0-4
    bool enabled = true;           // bit 7 of its byte in the target/LUN list
    std::string vendor;            // INQUIRY texts, blank-padded on the wire
    std::string product;
    std::string revision;
    std::string serial;               // unit serial number page
    std::vector<std::uint8_t> wwuln;  // device identification page identifier; empty: the NAA name
    std::uint64_t blocks = 0;
    std::uint32_t block_size = 0;
};

// How a SCSI target answers INQUIRY for a LUN it does not have: peripheral
// byte 0x20 (not connected), 0x7F (no logical unit) or CHECK CONDITION.
// READ CAPACITY of such a LUN fails in every case.
enum class AbsentLun { NotConnected, NoUnit, Fail };

struct NvmeController {
    std::uint16_t id = 0;
    std::vector<std::uint16_t> queue_ids;  // ascending
};

// The Identify Namespace fields the driver fills.
struct NvmeNamespace {
    std::uint32_t id = 0;
    std::uint64_t nsze = 0;
    std::uint64_t ncap = 0;
    std::uint64_t nuse = 0;
    std::uint8_t flbas = 0;
    std::vector<std::uint8_t> lbads;  // one per LBA format; NLBAF = size - 1
};

// The Identify Controller fields the driver fills; texts are copied as they
// are and zero-filled, so a serial shorter than its field ends in zeros.
struct NvmeIdentity {
    std::uint16_t vendor = 0;
    std::uint16_t subvendor = 0;
    std::string serial;
    std::string model;
    std::string fw_revision;
    std::array<std::uint8_t, 3> ieee_oui{};
    std::array<std::uint8_t, 16> fru_guid{};
    std::string subnqn;
};

struct RemotePort {
    Wwn wwnn{};
    Wwn wwpn{};
    std::uint32_t port_id = 0;  // domain, area, AL_PA
    RemoteKind kind = RemoteKind::Initiator;
    std::uint16_t bus = 0;
    std::uint16_t target_id = 0;
    std::uint16_t loop_id = 0;
    std::uint16_t lun_count = 0;
    std::uint8_t local = 0;
    std::uint16_t type = 0;
    std::uint16_t status = 0;
    std::uint8_t control_flags = 0;
    std::uint32_t device_flags = 0;
    std::uint16_t base_lun = 0;
    std::uint8_t auth_state = 0;              // port security: authentication state
    std::uint32_t secure_port_id = 0;         // the port id port security reports
    bool security_association = true;         // listed by port security
    bool in_summary = true;                   // listed in the port summary
    std::uint32_t summary_from = 1;           // from the port's n-th summary call on
    std::uint16_t link_speed = 0x10;          // callback 51 until a set
    std::array<std::uint8_t, 256> lun_qos{};  // callbacks 64 and 65 until a set
    // Counters of callbacks 37 (sub-code 1), 69 and 72.
    FieldValues statistics;
    FieldValues statistics_rate;  // 37 (sub-code 1): per-second increments
    FieldValues scm;
    FieldValues scm_v2;
    // SCSI targets
    std::vector<Lun> luns;  // ascending LUN numbers
    bool report_luns_supported = true;
    AbsentLun absent_lun = AbsentLun::NoUnit;
    // NVMe targets
    std::vector<NvmeController> controllers;
    std::vector<NvmeNamespace> namespaces;
    NvmeIdentity identity;

    bool is_target() const { return kind != RemoteKind::Initiator; }
    std::uint8_t target_type() const;
    // Binary search: `luns` is kept ascending.
    const Lun* find_lun(std::uint32_t number) const;
    const NvmeNamespace* find_namespace(std::uint32_t id) const;
};

// A D-port test's answer: mailbox words, firmware-defined result bytes and
// the driver status its fetch answers.
struct DportResult {
    std::uint16_t mbx1 = 0x4000;
    std::uint16_t mbx2 = 0;
    std::vector<std::uint8_t> result;
    std::uint32_t status = 0;
};

// What a port's statistics and diagnostic callbacks answer.
struct PortDiagnostics {
    FieldValues statistics;                        // 37, sub-code 0
    FieldValues statistics_rate;                   // 37, sub-code 0: per-second increments
    FieldValues scm;                               // 68
    FieldValues scm_v2;                            // 71
    FieldValues temperature;                       // 39
    std::vector<std::uint8_t> private_stats;       // 60, 512 bytes
    std::vector<std::uint8_t> private_link_stats;  // 63 option 1
    std::vector<std::uint8_t> private_fec_stats;   // 63 option 4
    std::vector<LoopbackAttempt> loopback;
    DportResult dport;                        // 62, 64 result bytes
    DportResult dport_v2;                     // 79, 1024 result bytes
    std::vector<std::uint8_t> serdes_params;  // 40, 4096 bytes
    std::uint32_t fce_trace_length = 0;
    std::uint32_t beacon_state = 0;
};

// The firmware dump a port's adapter holds (callback 31).
struct FirmwareDump {
    std::uint32_t size = 0;
    bool to_file = false;  // the driver writes it to a file and names it
};

// Buffer-to-buffer credit recovery as the firmware reports it (callback 59).
struct BbcrData {
    std::uint8_t status = 1;
    std::uint8_t state = 1;
    std::uint8_t configured_bbscn = 0;
    std::uint8_t negotiated_bbscn = 0;
    std::uint8_t offline_reason_code = 0;
    std::uint16_t mbx1 = 0;
};

// The electronic dispersion compensation chip on a port's two-wire bus:
// the versions it reports, and those a clean download installs.
struct EdcChip {
    std::array<std::uint8_t, 2> version_a{1, 0};
    std::array<std::uint8_t, 2> version_b{1, 0};
    std::array<std::uint8_t, 2> new_version_a{1, 1};
    std::array<std::uint8_t, 2> new_version_b{1, 1};
};

// What the converged interface reports for an FCoE port.
struct CnaPortData {
    std::uint16_t vlan_id = 1002;
    std::array<std::uint8_t, 6> mac{};
    std::uint16_t fabric_param = 0;
    std::vector<std::uint8_t> dcbx;   // 4096 bytes
    std::vector<std::uint8_t> xgmac;  // 4096 bytes
};

// A port's QoS and other port services as described.
struct PortServices {
    bool qos_enabled = false;
    std::vector<std::uint8_t> qos_config;  // at most 32768 bytes
    bool npiv_qos_enabled = false;
    std::uint16_t qos_vendor = 0;
    std::uint16_t slo_type = 0;  // virtual ports
    std::uint16_t slo_value = 0;
    std::uint64_t input_megabytes = 0;
    std::uint64_t output_megabytes = 0;
    std::uint8_t lun_qos_enable = 1;
    std::vector<std::uint8_t> sfp_a0;  // 256 bytes each
    std::vector<std::uint8_t> sfp_a2;
    std::optional<FirmwareDump> dump;
    BbcrData bbcr;
    std::optional<EdcChip> edc;
    CnaPortData cna;
};

// One entry of a port's discovered-target table (callback 34), as the driver
// reports it: a remote port's values, some of them overridden, or an entry
// that names no remote port at all.
struct DiscTarget {
    Wwn wwnn{};
    Wwn wwpn{};
    std::uint32_t port_id = 0;
    std::uint16_t type = 2;
    std::uint16_t status = 0;
    std::uint16_t bus = 0;
    std::uint16_t target_id = 0;
    std::uint16_t lun_count = 0;
    std::uint8_t local = 0;
    std::uint8_t target_type = 1;
    std::uint16_t loop_id = 0;
};
// A remote port's values as callbacks 33 and 34 report them.
DiscTarget disc_target_of(const RemotePort& rp);

struct WwnHash {
    std::size_t operator()(const Wwn& w) const noexcept {
        std::uint64_t v = 0;
        for (const std::uint8_t b : w) v = v << 8 | b;
        return std::hash<std::uint64_t>{}(v);
    }
};

struct Port {
    std::uint64_t host_no = 0;
    Wwn wwnn{};
    Wwn wwpn{};
    std::uint32_t port_id = 0;  // domain, area, AL_PA
    std::uint16_t interface_type = 1;
    std::uint16_t vp_id = 0;
    std::uint16_t port_type = 0;
    std::uint16_t port_state = 0;  // as described; a link change replaces it
    std::uint16_t topology = 0;
    std::uint16_t disc_port_name_type = 0;
    std::uint8_t supported_fc4_types = 0;
    std::uint8_t active_fc4_types = 0;
    Wwn fabric_name{};
    std::uint32_t supported_speed = 0;
    std::uint32_t speed = 0;
    std::uint32_t os_device_name = 0;
    std::uint16_t link_state1 = 0;
    std::uint16_t link_state2 = 0;
    std::uint16_t link_state3 = 0;
    std::uint16_t link_state6 = 0;
    std::vector<RemotePort> remote_ports;
    std::vector<DiscTarget> target_table;  // callback 34, in its own order
    // Positions in `remote_ports`: by WWPN, and SCSI targets by bus and
    // target id (the first one described wins).
    std::unordered_map<Wwn, std::size_t, WwnHash> remote_by_wwpn;
    std::unordered_map<std::uint32_t, std::size_t> scsi_by_address;
    std::optional<std::uint32_t> attrib;  // the driver's Attrib for this port
    PortDiagnostics diag;
    PortServices services;
    std::size_t adapter = 0;   // index into Host::adapters
    std::size_t function = 0;  // index into the adapter's functions
    // A physical port's NPIV limits (its "npiv" object).
    std::uint32_t max_vports = kDefaultMaxVports;
    std::uint32_t max_vsans = kDefaultMaxVsans;

    bool described_link_up() const { return port_state == 0; }
    // The remote port with this WWPN, or null.
    const RemotePort* remote(const Wwn& wwpn) const;
    // The SCSI target at this bus and target id, or null.
    const RemotePort* scsi_target(std::uint16_t bus, std::uint16_t target_id) const;
    // Fills the lookup maps from `remote_ports`.
    void index_remotes();
};

// The link of a NIC function as the NIC library reports it.
struct NicLink {
    bool up = true;
    std::uint64_t speed = 10000;  // Mbit/s while up
    bool full_duplex = true;
    std::uint64_t rx_errors = 0;
    std::uint64_t tx_errors = 0;
};

// The NIC driver behind a NIC function's character device, as the ethtool
// interface sees it (sets persist in the NIC state).
struct NicDriver {
    // Statistics in driver order (names may repeat or be longer than the
    // 32-character ethtool field).
    std::vector<std::pair<std::string, std::uint64_t>> statistics;
    std::array<std::uint32_t, 8> ring{};  // the ethtool ring words 1-8: maxima, then current sizes
    std::uint32_t tso = 1;
    std::uint32_t tx_checksum = 1;
    std::uint32_t rx_checksum = 1;
    std::array<std::uint32_t, 22> coalesce{};
};

// A PCI function that is a NIC port of its adapter, as the NIC library
// sees it.
// What a NIC function's port properties report besides its names and
// MAC: the values the library's live reads stand in for.
struct NicPortValues {
    std::uint8_t pxe_enabled = 0;
    std::uint32_t flow_control = 0;
    std::uint32_t priority_flow_control = 0;
    std::uint8_t wol_enabled = 0;
    std::uint64_t wol_wake_up_events = 0;
    std::string alias;
    std::array<std::uint8_t, 6> locally_administered_mac{};
    std::optional<std::array<std::uint8_t, 6>> default_physical_mac;  // none: the MAC
};

// A virtual function a NIC function's description gives (active from the
// start, in description order: its index is its place).
struct NicVirtualFunction {
    std::uint32_t vf_id = 0;  // its place by default
    std::string vm_name;
    std::string driver_version = "1.0";
};

struct NicFunction {
    std::string if_name;
    std::array<std::uint8_t, 6> mac{};
    NicPortValues port_values;
    std::uint32_t physical_port = 0;  // from 0
    std::string serial;               // the serial id of the function; its adapter's by default
    NicLink link;
    FieldValues xgmac;      // XGMAC statistics, by counter name
    FieldValues nic_stats;  // NIC driver statistics, by counter name
    std::uint32_t interface_version = 1;
    bool mgmt_function = false;  // listed among the host's management functions
    NicDriver driver;
    std::array<std::uint32_t, 3> ip_counts{};  // entries of the three IP address lists
    std::uint32_t fcoe_linkages = 0;           // FCoE linkage records
    std::vector<NicVirtualFunction> vfs;       // described SR-IOV VFs
};

// One vital-product-data field of a NIC adapter.
struct NicVpdEntry {
    std::string keyword;
    std::string value;
    std::string description;
};

// One PCI function of a NIC-partitioned adapter.
struct NicNparFunction {
    std::uint32_t id = 0;
    std::uint32_t type = 1;  // 1 NIC, 2 FCoE, 3 iSCSI
    std::uint32_t port = 0;  // physical port, from 0
    std::uint32_t min_bw = 0;
    std::uint32_t max_bw = 100;
    std::array<std::uint8_t, 6> mac{};
    bool enabled = true;
    std::uint32_t capability_mask = 0x80000002;
};

// An adapter's partitioning as the NIC library reports it.
struct NicNpar {
    bool present = false;
    std::vector<NicNparFunction> functions;
    std::uint32_t feature_mask = 0;
    std::uint32_t exclusivity_mask = 0;
    std::string pci_bus_id;
    std::array<std::array<std::uint8_t, 6>, 8> cam_ram_macs{};
    std::uint32_t port_map = 0xBADBAD;  // the eSwitch header's
    std::uint64_t global_frames = 0;    // counters the eSwitch statistics derive from
};

// What the NIC library reports of an adapter with NIC functions.
struct NicAdapter {
    std::uint16_t device_id = 0;
    std::string manufacturer;
    std::string model;
    std::string firmware;
    std::string pxe;
    std::string fcode;
    std::string efi;
    std::string option_rom;
    std::string flash_firmware;
    std::string multi_boot;
    std::string chip_revision;
    std::string driver_name;
    std::string driver_version;
    std::vector<NicVpdEntry> vpd;
    NicNpar npar;
    // The firmware dump's size (bytes i * 7 mod 256); unset: the default
    // dump that names the adapter.
    std::optional<std::uint64_t> firmware_dump_size;
};

struct PciFunction {
    std::uint16_t domain = 0;
    std::uint16_t bus = 0;
    std::uint16_t device = 0;
    std::uint16_t function = 0;
    std::uint16_t slot = 0;
    std::uint32_t io_addr = 0;
    std::uint32_t io_addr_len = 0;
    std::uint32_t mem_addr = 0;
    std::uint32_t mem_addr_len = 0;
    std::uint16_t chip_revision = 0;
    std::uint16_t interrupt_level = 0;
    std::uint32_t pcie_link_cap = 0;
    std::uint16_t pcie_link_stat = 0;
    std::uint32_t flash_block_size = 0;
    std::uint32_t port_num = 0;
    // The function's first physical port's names (zeros without one).
    Wwn wwpn{};
    Wwn wwnn{};
    // Changes to the function's NVRAM image wherever it lives: bytes laid
    // over the generated image in order, then its checksum word made valid
    // or, on request, deliberately wrong.
    struct NvramPatch {
        std::uint16_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<NvramPatch> nvram_patch;
    bool nvram_bad_checksum = false;
    // The same changes to the port's default NVRAM image (generator
    // `nvram_default`) only.
    std::vector<NvramPatch> nvram_default_patch;
    bool nvram_default_bad_checksum = false;
    // The FC-NVMe boot drives kept in the port's slot of the NVMe
    // parameters regions; none: the slot stays erased.
    struct NvmeBootDrive {
        std::uint8_t drive = 0;  // 0-7
        Wwn port_name{};
        Wwn node_name{};
        std::uint32_t namespace_id = 1;
        std::uint16_t controller_id = 0;
        std::uint8_t flags = 1;
        std::string subsystem_nqn;
    };
    std::optional<std::vector<NvmeBootDrive>> nvme_boot_drives;
    // The function's NIC port; none for a function the NIC library does not
    // see.
    std::optional<NicFunction> nic;
    // The function the iSCSI libraries see; none for a function they do not.
    std::optional<IscsiFunction> iscsi;
};

// Device groups of the flash rules: which layout, regions, NVRAM and VPD
// homes and resets an adapter has.
enum class DeviceGroup { L, E, T, Q, D, C, Cna8031, Cna8001 };
DeviceGroup device_group(std::uint16_t device_id);
// The groups of the FCoE device set (0x0101, 0x8001, 0x8021, 0x8031,
// 0x8044), which serve the converged interface.
inline bool fcoe_group(DeviceGroup g) {
    return g == DeviceGroup::C || g == DeviceGroup::Cna8031 || g == DeviceGroup::Cna8001;
}

// How a region's bytes are made when the flash image is created.
struct RegionContents {
    enum class Kind { None, Generator, Bytes, ImageStatus };
    Kind kind = Kind::None;
    std::string generator;            // Kind::Generator
    std::vector<std::uint8_t> bytes;  // Kind::Bytes
    // Kind::ImageStatus
    std::uint8_t mask = 1;
    std::uint16_t gen_num = 1;
    std::uint8_t components = 0;
    std::uint8_t tool_id = 0;
    std::optional<std::uint32_t> signature;  // default: the group's
    bool bad_checksum = false;
};

struct FlashRegion {
    std::uint32_t code = 0;  // low 16 bits the region code, bits 16-31 flags
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    RegionContents contents;

    std::uint16_t region() const { return static_cast<std::uint16_t>(code & 0xFFFF); }
    bool read_only() const { return (code & 0x10000) != 0; }
};

enum class LayoutMode { Valid, None, Length0, LengthFFFF, Length4090, Version2, BadChecksum };

struct FlashSpec {
    std::uint32_t size = 0;
    LayoutMode layout = LayoutMode::Valid;
    std::optional<std::uint32_t> table_address;  // none on FG-L
    Version4 bios_version{};                     // bytes 0-1: major, minor
    Version4 fcode_version{};
    Version4 efi_version{};
    Version4 firmware_version{};           // bytes 0-2
    Version4 edc_version{};                // bytes 0-2
    std::uint8_t edc_status = 0;           // byte 8 of the global NVRAM
    Version4 preload_version{};            // bytes 0-2: major, minor, subminor
    Version4 secondary_preload_version{};  // the same in region 0x107
    std::uint32_t risc_clock = 0;          // MHz, in the preload table
    // The FC configuration tables: the serdes table's entry count; the
    // version (major, minor, subminor) of the serdes table and of the FC
    // board config, and of its second copy 0x10B; the FEC setting of ports
    // 1-4 (0 off, 1 on) in 0xBA and in 0x10B; the BB credit recovery setting
    // of the ports listed (not the port's own `bbcr`); the jump table's
    // version.
    std::uint16_t serdes_entries = 16;
    Version4 fc_board_config_version{};
    Version4 secondary_fc_board_config_version{};
    std::array<std::uint8_t, 4> fec{};
    std::array<std::uint8_t, 4> secondary_fec{};
    struct BbCredit {
        bool enable = false;
        std::uint8_t count = 0;  // 0-15
    };
    std::vector<BbCredit> bbcr;  // ports 1-4 in order
    Version4 jump_table_version{};
    // The MPI configuration table's version (major, minor, subminor) and
    // the DCBX settings of the converged ports, index 0 the first port
    // (generators `mpi_config` and `eport_section`).
    Version4 mpi_table_version{};
    struct Dcbx {
        std::uint8_t enable = 0;
        std::uint8_t willing = 0;
        std::uint8_t pause = 0;  // 0-2
        std::uint8_t cos_mask = 0;
        std::uint8_t strict_mode = 0;
        std::uint8_t san_bw = 0;
        std::uint8_t san_refresh = 0;
        std::uint8_t lan_refresh = 0;
        std::uint8_t fcoe_priority = 0;
        std::uint8_t iscsi_priority = 0;
        std::array<std::uint8_t, 8> group_bw{};
    };
    std::vector<Dcbx> dcbx;  // at most 4 ports
    // The MAC table of the `board_config` generator as the description
    // lists it, entry 0 first, octets in the order of the address (at most
    // 16; the entries past the list take their default, see board_mac).
    std::vector<std::array<std::uint8_t, 6>> macs;
    // The board configuration's memory-type dword of the K4X layout and the
    // personality change option (bit 4 of byte 64 of the Wenna and Drusa
    // layout).
    std::uint32_t memory_type = 1;
    bool personality_option = true;
    // The feature-mask region's field-changeable code (0-3, bits 22-23 of
    // its word at 12), the feature configuration area's control word (its
    // low byte the personality) and the Duv board configuration's version
    // (major, minor, subminor, build).
    std::uint8_t feature_code = 2;
    std::uint32_t personality = 0;
    Version4 duv_board_config_version{};
    // The default NVRAM image behind the boot code's marker, with these
    // subsystem ids; none: the boot code keeps its own pattern there.
    struct BiosNvramDefaults {
        std::uint16_t sub_vendor_id = 0;
        std::uint16_t sub_system_id = 0;
    };
    std::optional<BiosNvramDefaults> bios_nvram_defaults;
    // Callback 67's NVMe parameters byte whenever an image-status record is
    // valid, in place of the one the auxiliary records give; none: derived.
    std::optional<std::uint8_t> active_nvme_parameters;
    std::vector<FlashRegion> regions;  // table order

    const FlashRegion* find(std::uint16_t region) const;
};

// One text log of an FCoE engine: a ring of `entries` fixed-size text
// entries, printed from `head` on (entry k holds texts[k], NUL filled;
// missing ones are blank).
struct EngineLog {
    std::uint16_t id = 0;
    std::string name;  // at most 15 bytes
    std::uint16_t entries = 0;
    std::uint16_t entry_size = 64;
    std::uint16_t head = 0;
    std::vector<std::string> texts;
};

// The panic log an FCoE engine keeps: its header words, the 32 general
// registers and its ring of text entries (none: the engine never
// panicked).
struct EnginePanic {
    std::uint32_t flag = 0;
    std::uint32_t type = 0;
    std::uint32_t epc = 0;
    std::uint32_t cause = 0;
    std::uint32_t status = 0;
    std::array<std::uint32_t, 32> registers{};
    std::uint32_t preset = 0;
    std::uint32_t entries = 0;
    std::uint32_t entry_size = 0;
    std::uint32_t head = 0;
    std::vector<std::string> texts;
};

// The FCoE engine chip of a converged adapter as described: the firmware
// it runs at first, whether that is its golden image, how long (seam
// seconds) the FC chip takes to log in with it again after a reset or an
// update (kEngineNeverLogsIn: never), its statistics blocks by information
// type and context, its parameter block at first and the length it
// answers of it, its memory window, its logs and its panic log.
inline constexpr std::int64_t kEngineNeverLogsIn = -1;
inline constexpr std::size_t kEngineParameterBlock = 168;
// Where the engine's parameter block keeps each field (little-endian); the
// port fields by engine port 0 and 1.
namespace engine_parameters {
inline constexpr std::size_t kCosAt[] = {4, 5};
inline constexpr std::size_t kPauseTypeAt[] = {6, 7};
inline constexpr std::size_t kPauseMaskAt[] = {8, 9};
inline constexpr std::size_t kPortTypeAt[] = {12, 16};
inline constexpr std::size_t kEngineTimeoutAt = 148;  // 16-bit
inline constexpr std::size_t kUpdateTimeoutAt = 152;  // 16-bit
inline constexpr std::size_t kRetryCountAt = 156;
inline constexpr std::size_t kFcMapAt = 157;  // 3 bytes, least significant first
inline constexpr std::size_t kFcoeConfigAt = 160;
inline constexpr std::size_t kFcoeConfigMaxAt = 161;
inline constexpr std::size_t kFcoeConfigMinAt = 162;
}  // namespace engine_parameters
// The sizes of the engine's log layout, log and panic log replies.
namespace engine_replies {
inline constexpr std::size_t kMaxReply = 32768;  // the management data area
inline constexpr std::size_t kLayoutHeader = 4;
inline constexpr std::size_t kLayoutRecord = 28;
inline constexpr std::size_t kLogNameAt = 8;
inline constexpr std::size_t kLogNameBytes = 15;
inline constexpr std::size_t kLogHeader = 4;
inline constexpr std::size_t kPanicHeader = 168;
// ASIC block, 32 LIF blocks, two FC, two Ethernet and two NSL port blocks.
inline constexpr std::size_t kPanicAsicBlock = 1528;
inline constexpr std::size_t kPanicLifBlock = 64;
inline constexpr std::size_t kPanicLifBlocks = 32;
inline constexpr std::size_t kPanicFcPortBlock = 192;
inline constexpr std::size_t kPanicEthernetPortBlock = 408;
inline constexpr std::size_t kPanicStatistics =
    kPanicAsicBlock + kPanicLifBlocks * kPanicLifBlock + 2 * kPanicFcPortBlock + 4 * kPanicEthernetPortBlock;
static_assert(kPanicStatistics == 5592);
}  // namespace engine_replies
struct EngineSpec {
    Version4 firmware_version{1, 2, 3};
    bool golden = false;
    std::int64_t login_delay = 5;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint8_t>> statistics;
    std::vector<std::uint8_t> parameters;  // kEngineParameterBlock bytes
    std::size_t parameter_length = kEngineParameterBlock;
    std::uint32_t memory_size = 1u << 20;
    std::vector<EngineLog> logs;
    EnginePanic panic;
};

struct Adapter {
    std::string serial;
    std::string model;
    std::string manufacturer;
    std::string firmware_version;
    Version4 firmware_numbers{};  // the numbers of firmware_version "a.b.c"
    std::string bootcode_version;
    bool flash_versions_fixed = false;  // the description gives them
    std::uint32_t flash_versions_valid = 0;
    Version4 flash_fw_version{};
    Version4 flash_bios_version{};
    Version4 flash_fcode_version{};
    Version4 flash_efi_version{};
    std::uint32_t firmware_attrib = 0;
    Version4 mpi_version{};
    Version4 duv_version{};
    std::uint16_t vendor_id = 0;
    std::uint16_t device_id = 0;
    std::uint16_t sub_vendor_id = 0;
    std::uint16_t sub_system_id = 0;
    std::uint64_t update_capabilities = 0;
    std::uint32_t update_outage = 0;
    DeviceGroup group = DeviceGroup::L;
    FlashSpec flash;
    std::vector<PciFunction> functions;
    FieldValues lockdown;            // callback 70
    std::vector<std::uint8_t> fru;   // the blade adapter's FRU EEPROM
    std::uint8_t fru_status = 0x10;  // and its status register
    // A VPD image given byte for byte; without one the image is generated.
    std::optional<std::vector<std::uint8_t>> raw_vpd;
    // The blade adapter carries a FRU EEPROM and status register on its
    // two-wire bus.
    bool is_blade() const { return sub_vendor_id == 0x1E6B && sub_system_id == 0x0175; }
    std::uint16_t physical_ports = 0;  // FC ports of interface type 1
    std::optional<EngineSpec> engine;  // only on the FCoE device set
    NicAdapter nic;                    // what the NIC library reports of it (its NIC functions)
};

struct DriverInfo {
    std::string version;
    std::uint16_t num_of_bus = 0;
    std::uint16_t targets_per_bus = 0;
    std::uint16_t luns_per_target = 0;
    std::uint32_t max_transfer_len = 0;
    std::uint32_t max_data_segments = 0;
    std::uint16_t dma_bit_addresses = 0;
    std::uint16_t io_map_type = 0;
    std::uint32_t attrib = 0;
    std::array<std::uint32_t, 4> internal_flags{};
};

// A fabric the description models: its switches (interconnect elements),
// their ports and what is attached to each port. Host ports join the fabric
// whose name is their `fabric_name`.
struct SwitchPort {
    Wwn wwpn{};
    std::uint32_t number = 0;
    std::uint8_t type = 0x82;      // F_Port 0x81, FL_Port 0x82, E_Port 0x84
    std::uint8_t module_type = 8;  // SFP with serial number
    std::uint8_t tx_type = 3;      // short wave laser
    std::uint8_t state = 1;        // online
    std::uint16_t speed_cap = 0;
    std::uint16_t speed = 0;
    std::vector<Wwn> attached;  // port names
};

struct Switch {
    Wwn wwn{};
    std::uint8_t type = 1;  // switch
    std::uint8_t domain_id = 0;
    std::vector<std::string> mgmt_addresses;
    std::vector<SwitchPort> ports;
};

struct Fabric {
    Wwn name{};
    bool config_server = true;  // false: configuration-server requests are rejected
    std::vector<Switch> switches;
};

struct Host {
    DriverInfo driver;
    std::vector<Fabric> fabrics;
    std::vector<Adapter> adapters;
    std::vector<Port> ports;                                    // driver enumeration order
    std::unordered_map<std::uint64_t, std::size_t> port_index;  // host_no to position in `ports`
    std::uint32_t iscsi_function_count = 0;                     // functions with an `iscsi` object

    const Port* find_port(std::uint64_t host_no) const;
    const Port* find_port(const Wwn& wwpn) const;
    // The physical port of a port's PCI function (the port itself when it is
    // physical; itself too when its function has none).
    const Port& physical_of(const Port& port) const;
    const Adapter& adapter_of(const Port& port) const { return adapters[port.adapter]; }
    const PciFunction& function_of(const Port& port) const { return adapters[port.adapter].functions[port.function]; }
    // The fabric a port is on (by its fabric name), or null.
    const Fabric* fabric_of(const Port& port) const;
    // The adapter whose serial number this is, or null.
    const Adapter* find_adapter(std::string_view serial) const;
};

// A vPort created since the description loaded, as it joins the ports.
struct CreatedVport {
    std::uint64_t host_no = 0;
    std::uint16_t vp_id = 0;
    Wwn wwnn{};
    Wwn wwpn{};
    std::uint8_t al_pa = 0;
    std::uint32_t options = 0;
    std::uint16_t slo_type = 0;
    std::uint16_t slo_value = 0;
    bool operator==(const CreatedVport&) const = default;
};
// The port a created vPort is: interface type 3 on the physical port's
// function, domain and area, with the physical port's link and no remote
// ports; every other field as a described vPort's default.
Port created_port(const Host& host, const Port& physical, const CreatedVport& vport);

// Parses and validates a description; throws DescriptionError
// ("<file>: <field>: <problem>").
Host parse_host(std::string_view json_text, std::string_view file_name);
// What `bksim check` refuses besides: a text the driver reports whole that
// the FC library would cut, because a field of its own records holds less;
// the error names that field. Throws DescriptionError.
void check_carried_texts(const Host& host, std::string_view file_name);

// "20:00:00:1e:6b:00:00:01" and back.
std::optional<Wwn> parse_wwn(std::string_view text);
std::string format_wwn(const Wwn& wwn);

}  // namespace bksim
