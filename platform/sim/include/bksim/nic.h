// The NIC side of the simulated host: what the NIC library's stand-in
// (platform/nic, libcorvnet.so) asks of the one host of the process, and
// the calls with which tests and tools change the host's NIC functions,
// inject faults into the NIC library's calls and read their journal.
//
// The host's NIC adapters are its described adapters that have NIC
// functions (PCI functions with a `nic` object), in description order; an
// adapter's NIC ports are its NIC functions, in function order, then those
// added since. Both the stand-in's calls and the control calls may come
// from several threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bksim {

// ---- The stand-in's side ----

// One call of the NIC library as its stand-in hands it to the host: the
// library call it serves ("cnaGetPortProperties"), what the call addresses
// and the record it fills (the record's size is the call's record size,
// empty for a call without one).
struct NicRequest {
    std::string_view call;
    std::optional<std::uint32_t> adapter;  // the adapter index
    std::optional<std::uint32_t> port;     // the port index on that adapter
    std::string_view if_name;              // an interface name: calls by name, or by a port handle
    std::uint32_t value = 0;               // a number the call passes (a cache mode, flash options)
    std::span<std::uint8_t> record;
    std::span<const std::uint8_t> input;   // bytes the call hands in (a flash image)
};

// The host's answer: the NIC library status (corvnet/corvnet.h) and what
// the call reports besides its record.
struct NicAnswer {
    std::uint32_t status = 0;
    std::uint32_t count = 0;  // adapters; management functions
    std::uint32_t size = 0;   // the size a two-call read reports
    std::string if_name;      // the interface a port open resolved
};

// Serves one call, faults and the journal included. A call name the host
// does not serve, or a record of another size than the call's, is a
// programming error of the stand-in: std::logic_error.
NicAnswer nic_call(const NicRequest& request);

// ---- Tests and tools ----

// What a fault rule matches besides the call's name: an adapter index (the
// adapter's own calls and those of its ports), an interface name, or
// (both empty) every call of that name.
struct NicTarget {
    std::optional<std::uint32_t> adapter;
    std::string if_name;
};

// Runs `action` when the next flash load (cnaLoadFlashImageV2) of the
// adapter with serial number `serial` reaches this process's host: before
// the host serves it (an injected status included), once, on the thread
// that made the call, outside the host's lock: it may use every control
// call, but must not call into the NIC library whose call it holds. A
// function that throws is reported on standard error and the load goes on.
// An empty serial number or function throws std::invalid_argument;
// clear_injections() drops functions not yet run.
void on_nic_flash_load(std::string_view serial, std::function<void()> action);

// The next `times` calls of `call` that match `target`, after the first
// `skip` of them, answer `status`, with nothing written (a flash load so
// fails mid-way: nothing installed). Opens fail so too (cnaOpenAdapter,
// cnaOpenPortByAdapter, cnaOpenPortByIfName). A call name the host does not
// serve throws std::invalid_argument. Rules of this process, dropped by
// clear_injections().
void inject_nic_status(std::string_view call, const NicTarget& target, std::uint32_t status, int times = 1,
                       int skip = 0);
// The next `times` answers of `call` that match report `count` (or
// `size`), whatever the host counted.
void force_nic_count(std::string_view call, const NicTarget& target, std::uint32_t count, int times = 1);
void force_nic_size(std::string_view call, const NicTarget& target, std::uint32_t size, int times = 1);
// The next `times` answers of `call` that match fill the text field `field`
// of their record (every name of the management-function table) to its
// whole width with 'Z' after the text, so that it holds no terminator. The
// text fields of a call: nic_text_fields(call); another field throws
// std::invalid_argument.
void force_nic_unterminated(std::string_view call, const NicTarget& target, std::string field, int times = 1);
std::vector<std::string> nic_text_fields(std::string_view call);

// One NIC library call the host served while a journal ran (start_journal
// in bksim/control.h), with the status it answered (an injected one too).
struct NicJournalEntry {
    std::string call;
    std::optional<std::uint32_t> adapter;
    std::optional<std::uint32_t> port;
    std::string if_name;
    std::uint32_t value = 0;  // the number the call passed (flash options)
    std::uint32_t status = 0;
    // The bytes an NPAR table write (cnaNparSet..., cnaNparK4XWrite...) handed in.
    std::vector<std::uint8_t> input;
};
// The NIC calls of the running journal, or of the last one stopped.
std::vector<NicJournalEntry> nic_journal();

// One counter of an interface's XGMAC ("xgmac") or NIC driver
// ("nic_stats") statistics, by its field name, answered from now on in
// this process (dropped by clear_injections()). An unknown record or
// counter name throws std::invalid_argument.
void set_nic_counter(std::string_view if_name, std::string_view record, std::string_view counter, std::uint64_t value);

// Port tests of the NIC library: a started test runs one loop per
// kNicTestLoopMs of virtual time, its parameters' count of loops (a count of
// 0 runs until stopped); loop i ends as the i-th character of the
// interface's script says, cycled: 'p' passed, 'f' failed, 't' timed out
// (other characters pass). The script of a test is the one set when it
// starts; every interface's script is "p" until set. Scripts of this
// process, dropped by clear_injections().
inline constexpr std::int64_t kNicTestLoopMs = 100;
void script_nic_port_test(std::string_view if_name, std::string_view outcomes);
// The raw DCBX TLVs a port reports until set (then persisted like its other
// settings): kNicDefaultDcbxTlvs bytes.
inline constexpr std::uint32_t kNicDefaultDcbxTlvs = 120;

// Changes of the host's NIC functions, persisted for every process (in
// nic-<description>.json of the state folder) until reset_state(). A NIC
// function is added to the adapter of `serial` from a PCI function object
// as a description gives one (`domain`, `bus`, `device`, `function` and
// its `nic`; its physical port defaults to its place among the adapter's
// NIC functions); a bad object throws DescriptionError (bksim/control.h), an unknown serial
// or an interface name the host has std::invalid_argument. Removing or
// changing the link of an interface the host does not have throws
// std::invalid_argument.
void add_nic_function(std::string_view serial, const std::string& function_json);
void remove_nic_function(std::string_view if_name);
void set_nic_link(std::string_view if_name, bool up);

// ---- Partitioning and the NIC drivers ----

// An adapter's reset: the active NPAR region last written becomes its live
// partitions (the PCI function and partition configurations report them),
// and its eSwitch forgets what was written to it (it reports the
// description's entries again). An unknown serial throws
// std::invalid_argument.
void reset_nic_adapter(std::string_view serial);
// The eSwitch virtual-port counters of function `function` of the adapter
// of `serial` (its statistics entry's fourteen counters in record order:
// the receive unicast, multicast, broadcast, dropped, error, loopback and
// byte counts, then the same for transmit), kept for every process. An
// unknown serial throws std::invalid_argument.
void set_nic_vport_counters(std::string_view serial, std::uint32_t function,
                            const std::array<std::uint64_t, 14>& counters);

// The NIC driver behind an interface's character device (each NIC function
// has one): whether its device opens (fault: call "driver open"), and one
// ethtool request on it with the command record as the ethtool interface
// lays it out: 0 or an errno. Each command is a call of its name
// ("ETHTOOL_GSTATS"; faults by interface and command, journaled); a refused
// setting (a ring size above its maximum) answers EINVAL. The string-set
// and statistics records are filled for at most the count the caller
// gave; the driver information's statistics count may be forced with
// force_nic_count("ETHTOOL_GDRVINFO", ...). Settings persist like the
// library's.
bool nic_driver_opens(std::string_view if_name);
int nic_driver_ethtool(std::string_view if_name, void* command);

// ---- Flash images of the NIC library's stand-in ----

// What a stand-in image fits and installs: the PCI device ids of the
// adapters it is for and the version texts an adapter it is loaded into
// reports afterwards (in every process, until reset_state()).
struct NicFlashImage {
    std::vector<std::uint16_t> device_ids;  // at most kNicImageDeviceIds
    std::string multi_boot;
    std::string firmware;
    std::string flash_firmware;
    std::string pxe;
    std::string fcode;
    std::string efi;
    std::string option_rom;
};
inline constexpr std::size_t kNicImageDeviceIds = 8;
// The image's bytes: a header (magic, device ids, texts of at most 23
// characters each, longer ones cut) and `payload` after it.
std::vector<std::uint8_t> nic_flash_image_bytes(const NicFlashImage& image, std::size_t payload = 0);
// The image in these bytes; none when they do not begin with a whole header.
std::optional<NicFlashImage> parse_nic_flash_image(std::span<const std::uint8_t> bytes);
// The 480-byte version block of these texts: twenty 24-byte slots, the
// multi-boot version in the second, the NIC firmware, PXE, FCode and EFI
// versions in the fifth to the eighth.
inline constexpr std::size_t kNicVersionBlockSize = 480;
void fill_nic_version_block(std::span<std::uint8_t> block, const NicFlashImage& versions);

}  // namespace bksim
