// The iSCSI side of the simulated host: the iSCSI functions the iSCSI
// libraries' stand-ins (platform/iscsi) see, the state those functions keep
// (firmware initialisation block, boot-code data, DCBX, mini-dump, beacon,
// firmware), their events and HBA count, and the faults and journal of the
// libraries' calls. The stand-ins encode the libraries' records themselves;
// the host keeps what the device knows.
//
// The iSCSI functions are the PCI functions with an `iscsi` object, each in
// its own slot (0-31) of the iSCSI core's table. Calls may come from several
// threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bksim {

inline constexpr std::uint32_t kIscsiSlots = 32;

struct IscsiLun {
    std::uint16_t lun = 0;
    std::string vendor;
    std::string product;
    std::string revision;
    float size = 0;       // as the core reports it
    std::string wwuln;    // the world-wide LUN name, at most 32 bytes
};

struct IscsiTarget {
    std::string name;
    std::string alias;
    std::string ip;          // an IPv4 or IPv6 address text
    std::uint16_t port = 3260;
    std::uint32_t state = 4;  // 0 unused to 6 session failed
    bool saved = true;
    std::vector<IscsiLun> luns;
};

// The boot-code data as the device keeps it until the core writes it.
struct IscsiBoot {
    std::uint16_t flags = 0;       // high byte: boot mode code
    std::uint8_t pri_id = 0;       // bit 7: present
    std::uint64_t pri_lun = 0;
    std::uint8_t sec_id = 0;
    std::uint64_t sec_lun = 0;
    std::uint8_t state = 1;        // the boot-code state byte
    std::string vendor_id;         // at most 12 bytes
    std::string client_id;         // at most 12 bytes
    std::uint32_t version_check = 0;
    bool oem = false;
    bool supported = true;
};

struct IscsiVpdEntry {
    std::string tag;          // at most 3 characters
    std::string value;        // at most 127
    std::string description;  // at most 80
};

struct IscsiVpd {
    std::uint32_t hba_model = 0;  // what the model query answers
    // The first-generation fields in record order: product description,
    // part number, EC level, manufacture id, FRU number, CCIN, brand.
    std::array<std::string, 7> fields;
    std::vector<IscsiVpdEntry> entries;  // the keyword list (at most 30)
};

// A parameter value as the description gives it: a number or an address
// text.
using IscsiParamValue = std::variant<std::uint64_t, std::string>;

// One iSCSI function of the host as its description gives it.
struct IscsiFunction {
    std::uint32_t slot = 0;
    std::uint32_t chip_id = 0x4032;
    std::array<std::uint8_t, 6> mac{};
    std::uint16_t port_index = 0;  // from 0
    std::string serial;            // the adapter's by default
    std::string model;
    std::string manufacturer;
    std::string firmware;
    std::string option_rom;
    std::string driver_version;
    std::uint16_t vendor_id = 0;
    std::uint16_t device_id = 0;
    std::uint16_t sub_vendor_id = 0;
    std::uint16_t sub_system_id = 0;
    std::uint16_t chip_revision = 0;
    std::uint16_t pci_function = 0;
    bool link_up = true;
    bool usable = true;     // false: the core marks its record unusable
    bool can_reset = true;
    bool k4x = false;
    bool wenna = false;
    bool zio = true;        // ZIO settings supported
    std::vector<IscsiTarget> targets;
    std::map<std::string, IscsiParamValue> params;  // by the core's keywords
    IscsiBoot boot;
    std::vector<std::uint64_t> stats;  // the statistics record's words, from 0
    IscsiVpd vpd;
};

// ---- The stand-ins' side ----

// The host's iSCSI functions, in slot order, with the firmware version an
// update installed.
std::vector<IscsiFunction> iscsi_functions();
// What a function keeps under `key` ("ifw", "bootcode", "dcbx", ...), as the
// stand-in last saved it; none until then. Persisted for every process
// until reset_state().
std::optional<std::vector<std::uint8_t>> iscsi_saved(std::uint32_t slot, std::string_view key);
void iscsi_save(std::uint32_t slot, std::string_view key, std::span<const std::uint8_t> bytes);
// One call of the libraries: journaled with `value`, and the status a fault
// rule makes it answer, or none to serve it. A call without a slot (one
// that names no function) matches only rules without one.
std::optional<std::uint32_t> iscsi_call(std::string_view call, std::optional<std::uint32_t> slot,
                                        std::uint64_t value = 0);

struct IscsiEvent {
    std::uint32_t code = 0;
    std::array<std::uint32_t, 7> payload{};
    std::int64_t seconds = 0;
    std::uint16_t millis = 0;
};
// The events queued for the function, oldest first, taken off the queue.
std::vector<IscsiEvent> take_iscsi_events(std::uint32_t slot);
// The number of iSCSI HBAs the core reports: the functions' unless set.
std::uint32_t iscsi_hba_count();

// ---- Tests and tools ----

// The next `times` calls of `call` (on `slot`, or on any), after the first
// `skip`, answer `status`. Rules of this process, dropped by
// clear_injections(). The descriptors' checks are the calls
// "validate <KEYWORD>" (no slot) and "apply <KEYWORD>".
void inject_iscsi_status(std::string_view call, std::optional<std::uint32_t> slot, std::uint32_t status,
                         int times = 1, int skip = 0);
// Queues `count` events of this code on the function (persisted); an
// unknown slot throws std::invalid_argument.
void raise_iscsi_event(std::uint32_t slot, std::uint32_t code, std::array<std::uint32_t, 7> payload = {},
                       std::uint32_t count = 1);
// Sets the HBA count the core reports (persisted until reset_state()).
void set_iscsi_hba_count(std::uint32_t count);

struct IscsiJournalEntry {
    std::string call;
    std::optional<std::uint32_t> slot;
    std::uint64_t value = 0;
    std::uint32_t status = 0;  // the injected status, 0 when served
};
// The iSCSI calls of the running journal (start_journal in bksim/control.h),
// or of the last one stopped.
std::vector<IscsiJournalEntry> iscsi_journal();

}  // namespace bksim
