// The FC callbacks the simulated driver serves, each encoding its record by
// the field offsets of record_fields.h (the record of each callback is named
// in callback_table.cpp) from the host model and the port's live state.
#pragma once

#include "faults.h"
#include "host.h"
#include "records.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace bksim {

// Driver status numbers the simulated driver answers.
inline constexpr std::uint32_t kStatusOk = 0;
inline constexpr std::uint32_t kStatusFailed = 1;
inline constexpr std::uint32_t kStatusInvalidRequest = 6;
inline constexpr std::uint32_t kStatusBusy = 2;
inline constexpr std::uint32_t kStatusDataOverrun = 7;
inline constexpr std::uint32_t kStatusDataUnderrun = 8;
inline constexpr std::uint32_t kStatusNoSuchDevice = 9;
inline constexpr std::uint32_t kStatusUnknownCommand = 11;
inline constexpr std::uint32_t kStatusScsiStatus = 15;
inline constexpr std::uint32_t kStatusNotSupported = 27;
inline constexpr std::uint32_t kStatusReadOnly = 37;
inline constexpr std::uint32_t kStatusBufferTooSmall = 16;
inline constexpr std::uint32_t kStatusNoDump = 23;
inline constexpr std::uint32_t kStatusBadQosRecord = 28;
inline constexpr std::uint32_t kStatusDumpInFile = 33;

// Driver event codes of link changes.
inline constexpr std::uint32_t kEventLinkUp = 0x8011;
inline constexpr std::uint32_t kEventLinkDown = 0x8012;
// Queued on a function's ports when its firmware restarts.
inline constexpr std::uint32_t kEventFirmwareReset = 0x8060;

// The most events a port keeps for a registered reader; older ones are
// dropped first when a reader falls behind.
inline constexpr std::size_t kMaxQueuedEvents = 1024;

using AsyncEvent = std::array<std::uint8_t, records::kAsyncEventSize>;

// Driver status of a D-port result fetched without a started test.
inline constexpr std::uint32_t kStatusDportNotStarted = 40;

// The port's diagnostics as this process's driver sees them: counters tests
// set or step, the loopback script, the armed D-port test and written serdes
// registers.
struct DiagRuntime {
    std::map<std::uint64_t, FieldValues> counters;                         // by callback id
    std::map<std::pair<Wwn, std::uint64_t>, FieldValues> remote_counters;  // by remote WWPN, callback id
    std::map<Wwn, FieldValues> remote_counter_steps;  // 37 fields stepped per SCSI command, by remote WWPN
    std::vector<LoopbackAttempt> loopback;
    std::size_t loopback_next = 0;
    bool dport_armed = false;
    std::map<std::uint32_t, std::uint16_t> serdes;
    std::map<std::uint32_t, std::uint32_t> serdes_ex;
};

// A port's QoS as callbacks 28 and 52 changed it in this process.
struct QosRuntime {
    bool loaded = false;  // taken from the description
    bool enabled = false;
    std::vector<std::uint8_t> config;
    bool npiv_enabled = false;
    // Parameters of the port's virtual ports set through callback 52.
    std::map<Wwn, std::pair<std::uint16_t, std::uint16_t>> slo;
};

// What the driver knows of a port beyond its description. Event queues live
// only in this process's memory.
struct PortRuntime {
    bool link_up = true;
    bool link_as_described = true;  // no link change applies to the port
    // Record words set_port_state set (persisted); they read as set whatever
    // the link does.
    PortStateChange set_words;
    bool events_registered = false;
    std::deque<AsyncEvent> events;
    // Port summary (callback 43) calls served since the description loaded.
    std::uint64_t summary_calls = 0;
    // WRITE BUFFER data per LUN (target WWPN, LUN).
    std::map<std::pair<Wwn, std::uint16_t>, std::vector<std::uint8_t>> lun_buffers;
    // The port's RNID data as callback 49 last set it (EXT_RNID_DATA).
    std::array<std::uint8_t, 52> rnid{};
    bool rnid_set = false;
    DiagRuntime diag;
    QosRuntime qos;
    // Transceiver pages as written (empty: as described).
    std::vector<std::uint8_t> sfp_a0;
    std::vector<std::uint8_t> sfp_a2;
    // The XGMAC block a test set (4096 bytes; none: as described).
    std::optional<std::vector<std::uint8_t>> xgmac;
};

// What the driver knows of an adapter in this process: the blade adapter's
// FRU EEPROM and status register.
struct AdapterRuntime {
    bool loaded = false;
    std::vector<std::uint8_t> fru;
    std::uint8_t fru_status = 0;
};

struct PortContext {
    const Host& host;
    const Port& port;
    PortRuntime& runtime;
    // Keys the adapters' persisted flash and state to the description.
    std::uint64_t fingerprint = 0;
    // Every port's runtime, for the events a reset raises on other ports.
    std::map<std::uint64_t, PortRuntime>* runtimes = nullptr;
    // Scripted answers of remote ports.
    Faults* faults = nullptr;
    // The port's adapter in this process.
    AdapterRuntime* adapter = nullptr;
};

// A callback's handler: the driver status of the call, the record filled
// in. Each is one row of callback_table.cpp.
using PortHandler = std::uint32_t (*)(PortContext&, records::RecordRef&);

// Node, port and PCI function, discovered ports and targets, events, port
// summary, driver and firmware (callbacks.cpp).
std::uint32_t serve_node(PortContext& c, records::RecordRef& r);
std::uint32_t serve_port(PortContext& c, records::RecordRef& r);
std::uint32_t serve_chip(PortContext& c, records::RecordRef& r);
std::uint32_t serve_disc_port(PortContext& c, records::RecordRef& r);
std::uint32_t serve_disc_target(PortContext& c, records::RecordRef& r);
std::uint32_t serve_event_registration(PortContext& c, records::RecordRef& r);
std::uint32_t serve_event_fetch(PortContext& c, records::RecordRef& r);
std::uint32_t serve_port_summary(PortContext& c, records::RecordRef& r);
std::uint32_t serve_driver(PortContext& c, records::RecordRef& r);
std::uint32_t serve_firmware(PortContext& c, records::RecordRef& r);
std::uint32_t serve_port_ex(PortContext& c, records::RecordRef& r);
std::uint32_t serve_node_ex(PortContext& c, records::RecordRef& r);

// Flash, NVRAM and VPD, resets, online update and active regions
// (flash_callbacks.cpp).
std::uint32_t serve_read_flash(PortContext& c, records::RecordRef& r);
std::uint32_t serve_write_flash(PortContext& c, records::RecordRef& r);
std::uint32_t serve_read_nvram(PortContext& c, records::RecordRef& r);
std::uint32_t serve_write_nvram(PortContext& c, records::RecordRef& r);
std::uint32_t serve_read_vpd(PortContext& c, records::RecordRef& r);
std::uint32_t serve_write_vpd(PortContext& c, records::RecordRef& r);
std::uint32_t serve_reset(PortContext& c, records::RecordRef& r);
std::uint32_t serve_update_caps(PortContext& c, records::RecordRef& r);
std::uint32_t serve_active_regions(PortContext& c, records::RecordRef& r);
std::uint32_t serve_cna_versions(PortContext& c, records::RecordRef& r);
// Logs a reset the driver performed (resets.log, across processes): a
// callback-27 sub-code, or the flags of a reset of the FCoE engine.
void log_reset(const PortContext& c, std::uint32_t sub_code, bool engine = false);

// Callback 18's versions and callback 45's firmware numbers as the driver
// now reports them (derived from flash unless the description fixes them).
struct NodeVersions {
    std::string running_fw;
    std::string running_boot;
    std::uint32_t flash_valid = 0;
    std::array<std::uint8_t, 4> flash_fw{}, flash_bios{}, flash_fcode{}, flash_efi{};
};
NodeVersions node_versions(PortContext& c);

// Remote ports: SCSI pass-through, target/LUN list, WWPN to SCSI address
// (scsi_callbacks.cpp).
std::uint32_t serve_scsi_passthru(PortContext& c, records::RecordRef& r);
std::uint32_t serve_tgt_lun_list(PortContext& c, records::RecordRef& r);
std::uint32_t serve_wwpn_to_scsiaddr(PortContext& c, records::RecordRef& r);

// NVMe targets: controller numbers, queue ids, admin pass-through, host
// identity (nvme_callbacks.cpp).
std::uint32_t serve_nvme_ctrl_nums(PortContext& c, records::RecordRef& r);
std::uint32_t serve_nvme_queue_ids(PortContext& c, records::RecordRef& r);
std::uint32_t serve_nvme_passthru(PortContext& c, records::RecordRef& r);
std::uint32_t serve_nvme_host_info(PortContext& c, records::RecordRef& r);

// CT and ELS pass-through and RNID (fabric_callbacks.cpp).
std::uint32_t serve_msiocb_passthru(PortContext& c, records::RecordRef& r);
std::uint32_t serve_send_rnid(PortContext& c, records::RecordRef& r);
std::uint32_t serve_set_rnid(PortContext& c, records::RecordRef& r);
std::uint32_t serve_get_rnid(PortContext& c, records::RecordRef& r);

// Firmware mailbox and port security (mailbox_callbacks.cpp).
std::uint32_t serve_mailbox(PortContext& c, records::RecordRef& r);
std::uint32_t serve_secure_port_info(PortContext& c, records::RecordRef& r);

// Statistics, congestion and lockdown (stats_callbacks.cpp).
std::uint32_t serve_statistics(PortContext& c, records::RecordRef& r);
std::uint32_t serve_reset_statistics(PortContext& c, records::RecordRef& r);
std::uint32_t serve_private_statistics(PortContext& c, records::RecordRef& r);
std::uint32_t serve_private_statistics_group(PortContext& c, records::RecordRef& r);
std::uint32_t serve_scm_port(PortContext& c, records::RecordRef& r);
std::uint32_t serve_scm_target(PortContext& c, records::RecordRef& r);
std::uint32_t serve_lockdown(PortContext& c, records::RecordRef& r);
std::uint32_t serve_scm_port_v2(PortContext& c, records::RecordRef& r);
std::uint32_t serve_scm_target_v2(PortContext& c, records::RecordRef& r);
std::uint32_t serve_scm_host_config(PortContext& c, records::RecordRef& r);
// Whether a test may set a field of this callback's record with
// set_counter (remote: set_remote_counter).
bool settable_counter(std::uint64_t callback_id, bool remote, std::string_view field);
// Adds the steps a test gave to the remote port's callback-37 counters: one
// SCSI command reached it.
void step_remote_counters(PortContext& c, const RemotePort& remote);

// Port diagnostics (diag_callbacks.cpp).
std::uint32_t serve_loopback(PortContext& c, records::RecordRef& r);
std::uint32_t serve_board_temp(PortContext& c, records::RecordRef& r);
std::uint32_t serve_serdes_params(PortContext& c, records::RecordRef& r);
std::uint32_t serve_fce_trace(PortContext& c, records::RecordRef& r);
std::uint32_t serve_beacon(PortContext& c, records::RecordRef& r);
std::uint32_t serve_serdes_reg(PortContext& c, records::RecordRef& r);
std::uint32_t serve_serdes_reg_ex(PortContext& c, records::RecordRef& r);
std::uint32_t serve_dport(PortContext& c, records::RecordRef& r);
std::uint32_t serve_dport_v2(PortContext& c, records::RecordRef& r);

// Port QoS, NPIV QoS, virtual-port list and QoS configuration
// (qos_callbacks.cpp).
std::uint32_t serve_fcp_prio(PortContext& c, records::RecordRef& r);
std::uint32_t serve_vport_list(PortContext& c, records::RecordRef& r);
std::uint32_t serve_host_side_qos(PortContext& c, records::RecordRef& r);
std::uint32_t serve_qos_config(PortContext& c, records::RecordRef& r);
// Takes the port's QoS from its description the first time it is needed.
void load_qos(PortRuntime& rt, const Port& port);
// Reloads the port's QoS configuration from its flash region (callback 27
// sub-code 5): the driver status of the reload.
std::uint32_t reload_qos(PortContext& c);
// The QoS flash region of a port's PCI function.
std::uint16_t qos_region(std::uint16_t device_id, std::uint16_t pci_function);

// Firmware dump, link speed, buffer credits and LUN QoS
// (port_callbacks.cpp).
std::uint32_t serve_fw_dump(PortContext& c, records::RecordRef& r);
std::uint32_t serve_port_param(PortContext& c, records::RecordRef& r);
std::uint32_t serve_bbcr(PortContext& c, records::RecordRef& r);
std::uint32_t serve_set_lun_qos(PortContext& c, records::RecordRef& r);
std::uint32_t serve_get_lun_qos(PortContext& c, records::RecordRef& r);
std::uint32_t serve_lun_qos_enable(PortContext& c, records::RecordRef& r);
// The bytes of a port's firmware dump (empty without one).
std::vector<std::uint8_t> dump_bytes(const Port& port);

// The two-wire bus (twowire.cpp).
std::uint32_t serve_i2c(PortContext& c, records::RecordRef& r);
void load_adapter_runtime(AdapterRuntime& rt, const Adapter& adapter);

// Converged port identity, DCBX and XGMAC blocks (converged_callbacks.cpp).
std::uint32_t serve_cna_port(PortContext& c, records::RecordRef& r);
std::uint32_t serve_cna_dcbx(PortContext& c, records::RecordRef& r);
std::uint32_t serve_cna_xgmac(PortContext& c, records::RecordRef& r);

// The FCoE engine (engine.cpp): a port's record-19 `link_state3` with the
// engine's bits (3: the FC chip is logged in with it, 2: it runs its golden
// image) when its adapter has one, else `word` as it is.
std::uint16_t engine_link_state3(const PortContext& c, std::uint16_t word);

// The 8-byte name at `at` of a buffer; throws std::logic_error when the
// buffer is too short to hold it.
Wwn wwn_at(std::span<const std::uint8_t> bytes, std::size_t at = 0);
// The 8-byte name a record's field holds.
Wwn wwn_field(const records::RecordRef& r, std::string_view field);

// Writes named values into a record.
void put_values(records::RecordRef& r, const FieldValues& values);

// The driver's 4-byte port identifier: a reserved byte, then domain, area
// and AL_PA.
std::array<std::uint8_t, 4> port_id4(std::uint32_t id);

// Callbacks 16 and 17: the port count and a port's host number by index.
std::uint32_t serve_port_count(const Host& host, records::RecordRef& record);
std::uint32_t serve_host_number(const Host& host, records::RecordRef& record);

// Queues an event on a port registered for events; false when it is not.
bool queue_event(PortRuntime& runtime, const Port& port, std::uint32_t code, std::uint32_t payload);

}  // namespace bksim
