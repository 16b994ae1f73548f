// Test and tool control of the simulated host: its description and state,
// fault injection, events and link changes. Everything here acts on this
// process's simulated driver; persisted state (link states) is seen by every
// process through <root>/var/lib/bksim/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bksim {

// Matches any port in an injection (and the port-less callbacks 16 and 17).
inline constexpr std::uint64_t kAnyPort = ~std::uint64_t{0};
inline constexpr std::int32_t kTransportMemoryMap = 0x0bad0013;

// A host description that does not parse or validate. what() names the file
// and the field: "<file>: <field>: <problem>".
class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The built-in description (JSON text), used when BRENIK_SIM_HOST is unset.
std::string_view builtin_description();

// Parses and validates a description; throws DescriptionError.
void validate_description(std::string_view json_text, std::string_view file_name);

// The most FC ports a description may have: the FC library refuses to load
// a driver that reports more.
inline constexpr std::size_t kMaxFcPorts = 4096;

// Reads a description file whole; throws DescriptionError
// "<path>: file: is a directory" or "<path>: file: cannot read: <reason>".
std::string read_description_file(const std::string& path);

// Why this process's simulated driver last refused to come up: the one line
// it wrote to standard error (a description that does not parse or validate,
// a state folder it cannot make or write). nullopt once it comes up.
std::optional<std::string> driver_failure();

// Makes this process's simulated driver use this description text from the
// next interface open on (tests; BRENIK_SIM_HOST works across processes).
void use_description(std::string json_text);
// Goes back to BRENIK_SIM_HOST or the built-in description from the next
// interface open on.
void use_default_description();

// Summary of one port of the loaded host, in driver enumeration order.
struct PortInfo {
    std::uint64_t host_no;
    std::uint8_t wwpn[8];
    std::uint16_t interface_type;
    bool link_up;
    std::uint16_t port_state;  // what record 19 reports now
    // Record 20's PCI function (a virtual port's is its physical port's).
    std::uint16_t pci_domain;
    std::uint16_t pci_bus;
    std::uint16_t pci_device;
    std::uint16_t pci_function;
};
// Loads the host if needed (throws DescriptionError), checks the state
// folder as an interface open does (throws std::runtime_error) and lists the
// host's ports. Without `read_states` no record is served and every
// `port_state` is 0: a lookup by port name or PCI place, which stand-ins of
// the library's entries make at every call, needs no more.
std::vector<PortInfo> ports(bool read_states = true);

// The next `times` calls of `callback_id` on the port answer the driver
// status `status` in the record (nothing else written).
void inject_status(std::uint64_t host_no, std::uint64_t callback_id, std::uint32_t status, int times = 1);
// The next `times` calls fail in the channel with `transport_status`: not
// delivered, the record untouched.
void inject_transport_failure(std::uint64_t host_no, std::uint64_t callback_id, int times = 1,
                              std::int32_t transport_status = kTransportMemoryMap);
// Overrides a named field of the callback's record (the names of the record
// layouts, e.g. "hba_cnt", "port_state", "response_length") on the next
// `times` answers; times < 0 means until cleared.
void override_field(std::uint64_t host_no, std::uint64_t callback_id, std::string field, std::uint64_t value,
                    int times = -1);
// Overrides a byte-array or text field.
void override_bytes(std::uint64_t host_no, std::uint64_t callback_id, std::string field,
                    std::vector<std::uint8_t> bytes, int times = -1);
// The field names override_field and override_bytes accept for a callback
// (empty for a callback the driver does not serve). They are the names of
// the record layouts; the remote port's own status word of callbacks 33 and
// 34 is "disc_port.status" and "disc_target.status" (plain "status" is the
// driver status of every record), and the driver's internal flags are
// "InternalFlags[0]" to "InternalFlags[3]". A number is written little-endian
// over the field's width (its low bytes when the field is narrower); bytes
// fill the field from its start and zero the rest. An unknown callback or
// field, or bytes longer than the field, throw std::invalid_argument.
std::vector<std::string> record_fields(std::uint64_t callback_id);
// The next `times` opens of the named interface ("bknativefc",
// "bknativefc_cna") fail with `status`.
void fail_interface_open(std::string_view interface_name, int times = 1, std::int32_t status = 0x0bad0001);
// Runs `action` when the `n`-th call (counted from now, n >= 1) of the
// "bknativefc" callback on the port (or kAnyPort: any port, and the
// port-less callbacks 16 and 17) reaches this process's driver: after an
// injected transport failure would have stopped it, before an injected
// status or the driver answers it, so the function may change what that very
// call answers. It runs once, on the thread that made the call, outside the
// driver's lock: it may use every control call here, but must not call into
// the library whose call it interrupts. A function that throws is reported
// on standard error and the call goes on. n below 1 or an empty function
// throw std::invalid_argument; clear_injections() drops functions not yet run.
void on_call(std::uint64_t host_no, std::uint64_t callback_id, int n, std::function<void()> action);
// Drops every injection and override.
void clear_injections();

// Queues a raw driver event on the port when it is registered for events.
// Returns false when the port is not registered (the event is dropped).
bool raise_event(std::uint64_t host_no, std::uint32_t driver_code, std::uint32_t payload = 0);
// Sets the port's link up or down: persisted, and queues 0x8011 or 0x8012.
// A port state that set_port_state gave no longer applies; link-state words
// it gave stay.
void set_link(std::uint64_t host_no, bool up);

// Words of a port's records that set_port_state sets; a field left empty
// keeps what it reads now (set before, or following the link).
struct PortStateChange {
    // Record 19's `port_state`: 0 online, 1 offline, 2 link down (the FC
    // library's PortState 1, 2, 3). It also sets the link: up for 0, down
    // otherwise.
    std::optional<std::uint16_t> port_state;
    std::optional<std::uint16_t> link_state1;  // record 55
    std::optional<std::uint16_t> link_state2;  // record 19
    std::optional<std::uint16_t> link_state3;  // record 19
};
// Sets words of the port's records, persisted like set_link and seen by
// every process; a set word reads as given whatever the link does, until a
// reset. With `raise_event` and a port state, this process queues 0x8011
// (state 0) or 0x8012 (1, 2) as set_link does, and another process that
// sees the link turn queues it; without it no process queues anything for
// this change. Link-state words alone queue no event. Unknown ports and
// port states above 2 throw std::invalid_argument.
void set_port_state(std::uint64_t host_no, const PortStateChange& change, bool raise_event);

// Resets the persisted state to the description.
void reset_state();

// Folder of the persisted state: <root>/var/lib/bksim.
std::string state_dir();

// ---- Flash, resets and online update (persisted, seen by every process) ----

// One reset the driver performed (callback 27 with sub-code 1 to 5).
struct ResetEntry {
    std::uint64_t host_no;       // the port the reset was asked on
    std::string serial;          // its adapter
    std::uint16_t pci_function;  // its PCI function number
    std::uint32_t port_num;      // the function's port number on the board
    std::uint32_t sub_code;      // of an engine reset: its flags
    bool engine = false;         // a reset of the adapter's FCoE engine
};
// Every reset since the last reset_state() or clear_reset_log(), oldest
// first, from every process.
std::vector<ResetEntry> reset_log();
void clear_reset_log();

// The calls this process's driver served while a journal runs (not those
// answered with an injected status): callback id, host number (kAnyPort for
// the port-less ones) and the first bytes of the record as it arrived (up to
// 128: every sub-code and request header, the NVMe command words included).
struct JournalEntry {
    std::uint64_t callback_id;
    std::uint64_t host_no;
    std::vector<std::uint8_t> head;
    bool converged = false;  // a callback of "bknativefc_cna", not "bknativefc"
};
// Starts an empty journal; stop_journal() ends it and hands it over.
void start_journal();
std::vector<JournalEntry> stop_journal();

// What callback 58 with sub-code 2 was sent, oldest first.
struct SentUpdateAttributes {
    std::uint64_t host_no;
    std::string serial;
    std::uint64_t capabilities;
    std::uint32_t outage_duration;
    std::vector<std::uint8_t> reserved;  // 20 bytes
};
std::vector<SentUpdateAttributes> sent_update_attributes();

// Direct access to an adapter's flash image (by serial number; loads the
// host if needed): no read-only check, no reset. Unknown serial numbers throw
// std::invalid_argument, spans past the flash std::out_of_range.
std::vector<std::uint8_t> flash_read(std::string_view serial, std::uint64_t address, std::uint64_t length);
void flash_write(std::string_view serial, std::uint64_t address, std::span<const std::uint8_t> bytes);

// Where the description puts a region of an adapter's flash (first entry
// with that code), or nullopt.
struct RegionPlace {
    std::uint32_t code;  // with the flag bits
    std::uint32_t start;
    std::uint32_t size;
};
std::optional<RegionPlace> flash_region(std::string_view serial, std::uint16_t region);

// The next `times` flash reads (callback 21) or writes (22) of the adapter
// whose chunk touches the region (its first entry, as flash_region finds it)
// answer the driver status `status`: nothing read or written. The call is
// delivered, so it is in the journal. Rules of this process, dropped by
// clear_injections(). An unknown serial number, a region the adapter's flash
// does not describe or another callback throw std::invalid_argument.
void inject_region_status(std::string_view serial, std::uint16_t region, std::uint64_t callback_id,
                          std::uint32_t status, int times = 1);

// ---- Remote ports: SCSI, fabric and link services (this process only) ----

using Wwn = std::array<std::uint8_t, 8>;

// A raw answer of the SCSI pass-through (callback 30): driver status,
// `detailStatus` (the SCSI status byte), sense bytes and, when given, the
// data read in place of the command's own (cut to the transfer length).
struct ScsiReply {
    std::uint32_t driver_status = 0;
    std::uint8_t scsi_status = 0;
    std::vector<std::uint8_t> sense;
    std::optional<std::vector<std::uint8_t>> data;
};
// Every LUN of the target, in a SCSI script.
inline constexpr std::uint32_t kAnyLun = 0xFFFFFFFF;
// A script's `times` that answers every matching command until cleared.
inline constexpr int kAlways = -1;
// The INQUIRY `page` of standard data (no EVPD).
inline constexpr int kStandardInquiry = -1;
// The next `times` commands with this opcode to this LUN (0 to 0xFFFF, or
// kAnyLun) of the target (by its WWPN, whichever form addressed it) on the
// port (or kAnyPort) answer `reply`; then the target answers normally again.
// Several scripts matching one command: one for its exact LUN wins over a
// kAnyLun one, then an INQUIRY page script over an opcode 0x12 one, then the
// first registered. Other LUN values throw std::invalid_argument.
void script_scsi(std::uint64_t host_no, const Wwn& target_wwpn, std::uint32_t lun, std::uint8_t opcode, ScsiReply reply,
                 int times = 1);
// The same for INQUIRY of one page only: kStandardInquiry for standard data,
// else the EVPD page code (0 to 0xFF; others throw std::invalid_argument).
void script_scsi_inquiry(std::uint64_t host_no, const Wwn& target_wwpn, std::uint32_t lun, int page, ScsiReply reply,
                         int times = 1);
// Ready-made replies: busy (driver status 2); reservation conflict (15,
// SCSI status 0x18); CHECK CONDITION (15, SCSI status 2, fixed-format sense
// 0x70 with byte 2 = `sense_key_byte` as given, ASC at 12, ASCQ at 13).
ScsiReply scsi_busy();
ScsiReply scsi_reservation_conflict();
ScsiReply scsi_check_condition(std::uint8_t sense_key_byte, std::uint8_t asc, std::uint8_t ascq);

// CT requests (callback 32, sub-code 0) to the service `gs_type` (0xFC name
// server, 0xFA configuration server) with this command code, on the port
// (or kAnyPort), are rejected (0x8001, reason at byte 13, explanation at
// 14): `times` < 0 always, else the next `times` requests, then accepted.
void script_ct_reject(std::uint64_t host_no, std::uint8_t gs_type, std::uint16_t command, std::uint8_t reason,
                      std::uint8_t explanation, int times = -1);
// The next `times` accepted list replies (`times` < 0: all) to this CT
// request on the port (or kAnyPort) carry `count` in their count field:
// GIEL 0x0101, GMAL 0x0116, port list 0x0118 and GAPNL 0x0124 at byte 16,
// FTR 0x0400 at byte 44. Entries beyond a smaller count are left out; a
// larger count keeps the entries sent. Other commands throw
// std::invalid_argument.
void script_ct_count(std::uint64_t host_no, std::uint8_t gs_type, std::uint16_t command, std::uint32_t count,
                     int times = 1);
// ELS requests (callback 32, sub-code 1) with this opcode to the destination
// port id are answered LS_RJT with reason, explanation and vendor byte:
// `times` < 0 always, else the next `times` requests.
void script_els_reject(std::uint64_t host_no, std::uint32_t destination_port_id, std::uint8_t opcode,
                       std::uint8_t reason, std::uint8_t explanation, std::uint8_t vendor, int times = -1);
// The next `times` ELS requests with this opcode to the destination port id
// on the port (or kAnyPort) are answered LS_ACC with `payload` after the
// accept's four-byte command word (any length; the answer is cut to the
// request's response length), whatever the destination would answer:
// `times` < 0 always. A scripted reject of the same request goes first.
void script_els_answer(std::uint64_t host_no, std::uint32_t destination_port_id, std::uint8_t opcode,
                       std::vector<std::uint8_t> payload, int times = 1);
// Drops the scripts (clear_injections() drops them too).
void clear_scripts();

// ---- Statistics, congestion and diagnostics ----

// Sets a counter of a port's record for callback 37 (sub-code 0), 39, 68 or
// 71 (field names of record_fields(id)), over what the description gives,
// in this process; a reset of those counters drops it. Unknown ports,
// callbacks or fields throw std::invalid_argument.
void set_counter(std::uint64_t host_no, std::uint64_t callback_id, const std::string& field, std::uint64_t value);
// The same for a remote port of the port, by its WWPN: callback 37
// (sub-code 1), 69 or 72.
void set_remote_counter(std::uint64_t host_no, const Wwn& remote_wwpn, std::uint64_t callback_id,
                        const std::string& field, std::uint64_t value);
// Adds `step` to a field of a remote port's callback-37 (sub-code 1)
// counters at every SCSI command (callback 30) the port sends that remote
// port, in this process, so that its link counters change during a test. The
// count goes on from what the field reads without rates (described, or set
// by set_remote_counter); a later step replaces the field's step, and step 0
// stops it. Same errors as set_remote_counter.
void set_remote_counter_step(std::uint64_t host_no, const Wwn& remote_wwpn, const std::string& field,
                             std::uint64_t step);

// One loopback test attempt as the firmware answers it (callback 38).
struct LoopbackAttempt {
    std::uint16_t completion = 0x4000;
    std::uint16_t crc_errors = 0;
    std::uint16_t disparity_errors = 0;
    std::uint16_t frame_length_errors = 0;
    std::uint32_t iteration_count_last_error = 0;
    std::uint8_t command_sent = 1;
};
// Replaces the port's loopback script (this process): the attempts answer
// in order, then every attempt passes (completion 0x4000).
void script_loopback(std::uint64_t host_no, std::vector<LoopbackAttempt> attempts);

// A small description (JSON text) for tests of device sets: one adapter with
// this PCI device id (serial "DIAG-<id in hex>"), physical port host_no 1
// (WWPN 21:00:00:1e:6b:00:d1:01) with the SCSI target remote port
// 50:00:00:00:00:00:0a:01, and virtual port host_no 2 (vp id 1) on it; the
// driver reports both congestion feature bits (Attrib 0x4800000).
std::string diagnostics_description(std::uint16_t device_id);

// ---- Port services ----

// The next `times` calls of converged-interface callback `callback_id` (16
// to 20) on the port (or kAnyPort) answer `status` with nothing written.
void inject_cna_status(std::uint64_t host_no, std::uint64_t callback_id, std::uint32_t status, int times = 1);
// The bytes of the port's firmware dump (empty without one). Unknown ports
// throw std::invalid_argument.
std::vector<std::uint8_t> dump_contents(std::uint64_t host_no);
// The blade adapter's FRU EEPROM (2048 bytes) and status register as this
// process's driver holds them. Unknown serial numbers or adapters that are
// not the blade adapter throw std::invalid_argument.
std::vector<std::uint8_t> fru_eeprom(std::string_view serial);
std::uint8_t fru_status(std::string_view serial);
// One write of the blade adapter's status register: the byte written and the
// seam time (virtual under a virtual clock) it arrived, in nanoseconds.
struct StatusWrite {
    std::uint8_t value;
    std::int64_t time_ns;
};
// The status-register writes this process's driver took on the blade
// adapter since it loaded the description, oldest first. Same errors as
// fru_status().
std::vector<StatusWrite> fru_status_writes(std::string_view serial);
// Callback 28's enable flag and cached configuration and callback 52's NPIV
// QoS flag of a port (this process).
struct PortQos {
    bool enabled = false;
    std::vector<std::uint8_t> config;
    bool npiv_enabled = false;
};
PortQos port_qos(std::uint64_t host_no);

// The EDC chip on a port's two-wire bus as it keeps itself: the state
// persists per port across processes (with the ports' other state), from
// the description's versions until a download changes it or a reset.
struct EdcState {
    // An application is installed (the description's, or the one a clean
    // download started); an erase removes it.
    bool application = false;
    // Its versions (two bytes each; zero without an application).
    std::array<std::uint8_t, 2> version_a{};
    std::array<std::uint8_t, 2> version_b{};
    // The boot loader runs (after its byte sequence, or because there is no
    // application to run); while it runs no application runs, and version
    // reads answer driver status 6.
    bool boot_loader = false;
    bool erased = false;     // erased since the boot loader started
    bool validated = false;  // validate command since the erase
    // Complete records received since the last erase, and the good and bad
    // ones among them (a bad one: first byte not 0x06, or byte 67 not the
    // 8-bit sum of bytes 1-66; a record sent out of order counts bad and is
    // not kept).
    std::size_t good_records = 0;
    std::size_t bad_records = 0;
    std::vector<std::vector<std::uint8_t>> records;  // 68 bytes each, in arrival order
};
// The port's EDC chip state. Loads the host if needed; a port without an
// EDC chip, or an unknown port, throws std::invalid_argument.
EdcState edc_state(std::uint64_t host_no);
// Restarts the port's EDC chip, as a power cycle does: its application when
// one is installed, else its boot loader; a half-sent record and a
// half-given boot-loader sequence are lost, the records and counts kept.
// Same errors as edc_state.
void edc_power_cycle(std::uint64_t host_no);

// A small description (JSON text) for tests of the port services' device
// sets: one adapter with this PCI device id and subsystem id (serial
// "PORT-<id in hex>"; sub-system 0x0175 makes it the blade adapter), PCI
// function 0 with physical port host_no 1 (WWPN 21:00:00:1e:6b:00:e1:01,
// firmware dump of kPortServicesDumpSize bytes, an EDC chip with the default
// versions, the SCSI target remote port 50:00:00:00:00:00:0a:01) and
// virtual port host_no 2 (vp id 1) on it, and PCI function 1 with physical
// port host_no 3 (no dump).
inline constexpr std::uint32_t kPortServicesDumpSize = 0x50000;
std::string port_services_description(std::uint16_t device_id, std::uint16_t sub_system_id = 0x0001);

// ---- LUN persistent names (persisted, seen by every process) ----

// The driver keeps a port's persistent LUN names per target id and LUN: one
// text of names joined by ';', at most kUdevNamesMax characters. Dropped by
// reset_state(). No callback serves the store; the FC library's name entries
// answer "not supported".
inline constexpr std::size_t kUdevNamesMax = 252;
enum class UdevNameResult {
    added,      // set: the name joined the LUN's text
    deleted,    // delete: the name left it
    refused,    // an empty name, a name holding ';', a target id or LUN the
                // port does not have, or a joined text past kUdevNamesMax
    not_there,  // delete: the LUN's text holds no such name
};
// The LUN's text (empty when it has none, or no such LUN). Unknown ports
// throw std::invalid_argument.
std::string udev_names(std::uint64_t host_no, std::uint16_t target_id, std::uint16_t lun);
UdevNameResult set_udev_name(std::uint64_t host_no, std::uint16_t target_id, std::uint16_t lun,
                             std::string_view name);
UdevNameResult delete_udev_name(std::uint64_t host_no, std::uint16_t target_id, std::uint16_t lun,
                                std::string_view name);

// ---- NPIV: virtual ports and virtual SANs (persisted, seen by every process) ----

// A physical port's limits unless its description's "npiv" gives others.
inline constexpr std::uint32_t kDefaultMaxVports = 63;
inline constexpr std::uint32_t kDefaultMaxVsans = 16;
// VSAN ids run from 0 to kMaxVsanId; a VSAN lists at most kVsanVports vPorts.
inline constexpr std::uint32_t kMaxVsanId = 127;
inline constexpr std::size_t kVsanVports = 126;
// vPort options run from 0 to kMaxVportOptions.
inline constexpr std::uint32_t kMaxVportOptions = 3;

enum class NpivResult {
    done,
    not_physical,   // the port is a virtual port
    unset_wwpn,     // eight '0' characters, eight 0x00 or eight 0xFF
    wwpn_taken,     // a port of the host (or a vPort of its tables) holds it
    bad_options,    // options above kMaxVportOptions
    table_full,     // max_vports vPorts, or max_vsans VSANs
    no_such_vport,  // no live vPort with that vp_id on the port
    bad_vsan_id,    // above kMaxVsanId
    vsan_exists,
    no_such_vsan,
    vsan_in_use,    // delete: a vPort is bound to it
    already_bound,  // bind: the vPort is bound to a VSAN
    not_bound,      // unbind: the vPort is not bound to that VSAN
};

struct VportCreated {
    NpivResult result = NpivResult::done;
    std::uint32_t vp_id = 0;  // done: the vPort's id
};
// Creates a vPort on the physical port: the lowest free vp_id from 1. It
// joins the ports at the driver's next interface open (in any process) with
// a new host_no above all used. Every call below throws
// std::invalid_argument for an unknown port.
VportCreated vport_create(std::uint64_t host_no, const Wwn& wwnn, const Wwn& wwpn, std::uint32_t options);
// Removes the vPort (a described one is marked deleted) and its VSAN
// binding; it is gone at the next interface open.
NpivResult vport_delete(std::uint64_t host_no, std::uint32_t vp_id);

// A vPort as the driver reports it (the FC library's VPORT_INFO).
struct VportInfo {
    std::uint32_t free = 0;  // max_vports - used
    std::uint32_t used = 0;
    std::uint32_t id = 0;     // vp_id
    std::uint32_t state = 0;  // 1 link up, 0 down
    std::uint32_t bound = 0;  // its VSAN id, 0 when unbound
    Wwn wwnn{};
    Wwn wwpn{};
};
// The index-th live vPort of the physical port in vp_id order, or nullopt.
std::optional<VportInfo> vport_info(std::uint64_t host_no, std::uint32_t index);

// The host number of the first port that ports() lists with this port name
// (after the same refresh), or nullopt: the lookup of the stand-ins that
// find a handle's port by name at every call.
std::optional<std::uint64_t> port_named(const Wwn& wwpn);

// VSANs of a physical port (0 to kMaxVsanId; at most max_vsans of them).
NpivResult vsan_create(std::uint64_t host_no, std::uint32_t vsan_id);
// Refused while a vPort is bound to it.
NpivResult vsan_delete(std::uint64_t host_no, std::uint32_t vsan_id);
// The vPort must exist and be unbound (bind), or be bound to it (unbind).
NpivResult vsan_bind(std::uint64_t host_no, std::uint32_t vsan_id, std::uint32_t vp_id);
NpivResult vsan_unbind(std::uint64_t host_no, std::uint32_t vsan_id, std::uint32_t vp_id);

// A VSAN as the driver reports it (the FC library's VSAN record).
struct VsanInfo {
    std::uint32_t free = 0;    // max_vsans - used
    std::uint32_t used = 0;    // VSANs on the port
    std::uint32_t handle = 0;  // the port's host number
    std::uint32_t id = 0;
    std::vector<std::uint32_t> vp_ids;  // bound vPorts in vp_id order; vp_count = size
};
// The index-th VSAN of the physical port in id order, or nullopt.
std::optional<VsanInfo> vsan_info(std::uint64_t host_no, std::uint32_t index);

// ---- Converged ports and the FCoE engine ----

// Replaces the port's XGMAC statistics block (converged callback 19) in this
// process: cut to or zero-filled up to 4096 bytes. Unknown ports throw
// std::invalid_argument.
void set_xgmac(std::uint64_t host_no, std::vector<std::uint8_t> bytes);

// A request to the FCoE engine of an adapter described with an `engine`, by
// byte offset (little-endian): the operation (1 reset, 2 firmware version, 3
// firmware update, 4 manage), the manage sub-operation (0 read memory, 1
// write memory, 2 set configuration, 3 get information), the 12 parameter
// bytes (three 32-bit words: memory, configuration or information
// parameters), the byte count (the image size of an update, the data
// buffer's size of a manage request), the flags (reset and update), then the
// data sent (the image of an update, the bytes of a memory write).
inline constexpr std::size_t kEngineOperationAt = 0;
inline constexpr std::size_t kEngineSubOperationAt = 2;
inline constexpr std::size_t kEngineParametersAt = 4;
inline constexpr std::size_t kEngineParameterBytes = 12;
inline constexpr std::size_t kEngineByteCountAt = 16;
inline constexpr std::size_t kEngineFlagsAt = 20;
inline constexpr std::size_t kEngineDataAt = 22;

// The engine's answer: the driver status, the bytes it wrote (the version
// word of operation 2, at most the request's byte count of a get
// information) and the byte count it reports (what it wrote, unless
// override_engine_count says otherwise).
struct EngineAnswer {
    std::uint32_t status = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t count = 0;
};
// Whether the port's adapter is described with an engine. Unknown ports
// throw std::invalid_argument.
bool has_engine(std::uint64_t host_no);
// Sends a request to the engine of the port's adapter (the FCoE engine
// shim's driver side). A port whose adapter has no engine, or an unknown
// port, throw std::invalid_argument.
EngineAnswer engine_request(std::uint64_t host_no, std::span<const std::uint8_t> request);

// One request the engines of this process took, oldest first, with the
// status it was answered (an injected one too).
struct EngineRequest {
    std::uint64_t host_no;  // the port it was sent through
    std::uint16_t operation;
    std::uint16_t sub_operation;
    std::array<std::uint32_t, 3> parameters;
    std::uint32_t byte_count;
    std::uint16_t flags;
    std::vector<std::uint8_t> head;  // the request's first bytes (up to 128)
    std::uint32_t status;
};
// Every request since this process loaded its host or last cleared the
// journal.
std::vector<EngineRequest> engine_requests();
void clear_engine_requests();

// A selector that matches every request of the operation.
inline constexpr std::uint32_t kAnySelector = 0xFFFFFFFF;
// The next `times` requests of `operation` to the engine of the port's
// adapter (through any of its ports; kAnyPort: every engine) whose selector
// matches answer the driver status `status`, with nothing written or
// changed. The selector of a get information is its information type, of a
// set configuration its configuration id, of a memory read or write its
// sub-operation (0 or 1); operations 1 to 3 have selector 0. Rules of this
// process, dropped by clear_injections().
void inject_engine_status(std::uint64_t host_no, std::uint16_t operation, std::uint32_t selector, std::uint32_t status,
                          int times = 1);
// The next `times` get-information answers of this information type from
// the engine of the port's adapter (kAnyPort: every engine) report `count`
// as their byte count, also above what they wrote. Dropped by
// clear_injections().
void override_engine_count(std::uint64_t host_no, std::uint32_t info_type, std::uint32_t count, int times = 1);
// The image of the adapter's last engine firmware update (persisted; empty
// before one). Unknown serial numbers throw std::invalid_argument.
std::vector<std::uint8_t> engine_image(std::string_view serial);

}  // namespace bksim
