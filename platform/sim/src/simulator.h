// The one simulated FC driver of a process: its host, the ports' live state,
// the injected faults, and the interfaces the channel opens.
#pragma once

#include "bksim/control.h"
#include "callback_table.h"
#include "callbacks.h"
#include "faults.h"
#include "host.h"
#include "iscsi_host.h"
#include "nic_host.h"
#include "npiv_store.h"
#include "state.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bksim {

// Channel statuses the driver side answers (the values of the management
// channel's header).
inline constexpr std::int32_t kChannelNotFound = 0x0bad0001;
inline constexpr std::int32_t kChannelBadParam = 0x0bad0003;

class Simulator {
public:
    static Simulator& instance();

    std::int32_t open(std::string_view interface_name);
    void close(std::string_view interface_name);
    std::int32_t invoke(std::string_view interface_name, std::uint64_t callback_id, std::span<std::uint8_t> record);

    void use_description(std::string json_text);
    std::vector<PortInfo> ports(bool read_states);
    std::optional<std::uint64_t> port_named(const Wwn& wwpn);
    std::optional<std::string> driver_failure();
    template <typename F>
    auto with_faults(F&& f) {
        std::lock_guard lock(mutex_);
        return f(faults_);
    }
    void use_default_description();
    bool raise_event(std::uint64_t host_no, std::uint32_t code, std::uint32_t payload);
    void set_link(std::uint64_t host_no, bool up);
    void set_port_state(std::uint64_t host_no, const PortStateChange& change, bool raise_events);
    void reset_state();
    std::vector<std::uint8_t> flash_read(std::string_view serial, std::uint64_t address, std::uint64_t length);
    void flash_write(std::string_view serial, std::uint64_t address, std::span<const std::uint8_t> bytes);
    std::optional<RegionPlace> flash_region(std::string_view serial, std::uint16_t region);
    void inject_region_status(std::string_view serial, std::uint16_t region, std::uint64_t callback_id,
                              std::uint32_t status, int times);
    void start_journal();
    std::vector<JournalEntry> stop_journal();
    void set_counter(std::uint64_t host_no, const std::optional<Wwn>& remote, std::uint64_t callback_id,
                     const std::string& field, std::uint64_t value);
    void set_remote_counter_step(std::uint64_t host_no, const Wwn& remote, const std::string& field,
                                 std::uint64_t step);
    void script_loopback(std::uint64_t host_no, std::vector<LoopbackAttempt> attempts);
    std::vector<std::uint8_t> dump_contents(std::uint64_t host_no);
    std::pair<std::vector<std::uint8_t>, std::uint8_t> fru(std::string_view serial);
    PortQos port_qos(std::uint64_t host_no);
    void set_xgmac(std::uint64_t host_no, std::vector<std::uint8_t> bytes);
    // The EDC chips (twowire.cpp).
    EdcState edc_state(std::uint64_t host_no);
    void edc_power_cycle(std::uint64_t host_no);

    // The LUN persistent-name store (udev_names.cpp).
    std::string udev_names(std::uint64_t host_no, std::uint16_t target_id, std::uint16_t lun);
    UdevNameResult change_udev_name(std::uint64_t host_no, std::uint16_t target_id, std::uint16_t lun,
                                    std::string_view name, bool add);

    // NPIV: vPorts and VSANs (npiv.cpp).
    VportCreated vport_create(std::uint64_t host_no, const Wwn& wwnn, const Wwn& wwpn, std::uint32_t options);
    NpivResult vport_delete(std::uint64_t host_no, std::uint32_t vp_id);
    std::optional<VportInfo> vport_info(std::uint64_t host_no, std::uint32_t index);
    enum class VsanChange { create, remove, bind, unbind };
    NpivResult change_vsan(std::uint64_t host_no, VsanChange change, std::uint32_t vsan_id, std::uint32_t vp_id);
    std::optional<VsanInfo> vsan_info(std::uint64_t host_no, std::uint32_t index);

    // The FCoE engines (engine.cpp).
    bool has_engine(std::uint64_t host_no);
    EngineAnswer engine_request(std::uint64_t host_no, std::span<const std::uint8_t> request);
    std::vector<EngineRequest> engine_requests();
    void clear_engine_requests();
    void inject_engine_status(std::uint64_t host_no, std::uint16_t operation, std::uint32_t selector,
                              std::uint32_t status, int times);
    void override_engine_count(std::uint64_t host_no, std::uint32_t info_type, std::uint32_t count, int times);
    std::vector<std::uint8_t> engine_image(std::string_view serial);

    // The NIC side (control_nic.cpp).
    NicAnswer nic_call(const NicRequest& request);
    void add_nic_function(std::string_view serial, const std::string& function_json);
    void reset_nic_adapter(std::string_view serial);
    void set_nic_vport_counters(std::string_view serial, std::uint32_t function,
                                const std::array<std::uint64_t, 14>& counters);
    void remove_nic_function(std::string_view if_name);
    void set_nic_link(std::string_view if_name, bool up);
    template <typename F>
    auto with_nic(F&& f) {
        std::lock_guard lock(mutex_);
        return f(nic_);
    }

    // The iSCSI side (iscsi_host.cpp): `f` with the loaded host, its
    // description's fingerprint and the iSCSI state, under the lock.
    template <typename F>
    auto with_iscsi(F&& f) {
        std::lock_guard lock(mutex_);
        ensure_loaded();
        return f(*host_, fingerprint_, iscsi_);
    }
    // Its fault rules and journal, which need no host.
    template <typename F>
    auto with_iscsi_calls(F&& f) {
        std::lock_guard lock(mutex_);
        return f(iscsi_);
    }

private:
    Simulator() = default;

    struct Source {
        std::string name;
        std::string text;
        bool builtin;
    };
    static Source current_source(const std::optional<std::string>& inline_text);
    // True when the loaded host is what current_source would give, known
    // without reading or copying the text.
    bool source_unchanged() const;

    // Loads the host when none is loaded or its description changed; throws
    // DescriptionError.
    void ensure_loaded();
    // What the driver needs to come up: its host and a state folder it can
    // write. Throws DescriptionError or std::runtime_error.
    void come_up();
    // Makes the ports what the description and the saved NPIV state say:
    // created vPorts join, deleted ones leave (npiv.cpp).
    void join_vports();
    // The physical port behind host_no, or nullptr for a virtual port;
    // std::invalid_argument for an unknown port (npiv.cpp).
    const Port* physical_port(std::uint64_t host_no) const;
    // Records why the driver does not come up and says it once.
    std::int32_t refuse(std::string line);
    // What record 19 reports for the port now.
    std::uint16_t reported_port_state(const Port& port);
    // Takes link and port states another process saved since this one last
    // looked.
    void refresh_links();
    void apply_links(const SavedPorts& states, bool raise_events);
    void change_link(const Port& port, PortRuntime& rt, bool up);
    template <typename F>
    auto with_adapter(std::string_view serial, F&& f);
    bool is_open(std::string_view interface_name) const;
    // Runs a test's on_call functions; one that throws is reported and the
    // call goes on.
    static void run_call_actions(std::vector<std::function<void()>>& actions);
    // The port, or std::invalid_argument.
    const Port& known_port(std::uint64_t host_no) const;
    // The port's EDC chip, or std::invalid_argument.
    const EdcChip& edc_chip(std::uint64_t host_no) const;
    // The serial number of the port's adapter for an engine rule (empty
    // for kAnyPort: every engine).
    std::string engine_rule_serial(std::uint64_t host_no) const;
    // Serves one call by its row: the driver status.
    std::uint32_t serve(const Callback& callback, records::RecordRef& view, std::uint64_t host_no);

    std::mutex mutex_;
    std::optional<std::string> inline_text_;
    std::optional<Host> host_;
    std::vector<Port> described_ports_;         // the ports as the description gives them
    std::shared_ptr<const NpivState> joined_npiv_;  // the NPIV state the ports show
    std::string loaded_name_;
    std::string loaded_text_;
    // Counts use_description and use_default_description calls; the count
    // the loaded host was checked against.
    std::uint64_t inline_generation_ = 0;
    std::uint64_t loaded_inline_generation_ = 0;
    bool loaded_builtin_ = false;  // the host is the built-in description's
    std::uint64_t fingerprint_ = 0;
    std::map<std::uint64_t, PortRuntime> runtime_;           // by host_no
    std::map<std::size_t, AdapterRuntime> adapter_runtime_;  // by adapter index
    StateStore store_;
    Faults faults_;
    bool journaling_ = false;
    std::vector<JournalEntry> journal_;
    std::vector<EngineRequest> engine_journal_;
    NicHost nic_;
    IscsiHost iscsi_;
    std::map<std::string, int, std::less<>> open_counts_;
    std::set<std::string> reported_errors_;
    std::optional<std::string> failure_;
};

}  // namespace bksim
