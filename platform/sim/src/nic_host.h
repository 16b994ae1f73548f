// The NIC side of the simulated host: the NIC adapters and ports the NIC
// library sees (the description's NIC functions with the changes processes
// saved), the library's property cache, the faults tests inject into its
// calls and the journal of those calls. The calls themselves are rows of
// nic_calls.cpp; the Simulator serves them under its lock.
#pragma once

#include "bksim/nic.h"
#include "host.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bksim {

// One NIC port as the NIC library sees it.
struct NicPortView {
    std::size_t adapter = 0;  // index into Host::adapters
    std::uint16_t domain = 0;
    std::uint16_t bus = 0;
    std::uint16_t device = 0;
    std::uint16_t function = 0;
    NicFunction nic;
};
// One NIC adapter: a described adapter with NIC ports.
struct NicAdapterView {
    std::size_t adapter = 0;  // index into Host::adapters
    std::vector<NicPortView> ports;
};
using NicInventory = std::vector<NicAdapterView>;

// What processes changed of the described NIC functions (persisted per
// description).
struct NicChanges {
    struct Added {
        std::string serial;  // the adapter's
        NicPortView port;    // its adapter index is found at use
        std::string object;  // the function object as saved (JSON)
    };
    std::vector<Added> added;       // in the order added
    std::set<std::string> removed;  // interface names of described functions (an added one may reuse one)
    std::map<std::string, bool> links;  // link up, by interface name
    std::map<std::string, NicFlashImage> flashed;  // the versions of the image last loaded, by adapter serial
    // A port's settings the NIC library wrote (DCBX, Wake-on-LAN, PXE, VLAN,
    // SR-IOV, mini-dump), as their bytes, by "<interface>/<setting>".
    std::map<std::string, std::vector<std::uint8_t>> settings;
};
// An added function from its saved object: a PCI function object (its
// placement and `nic`) with the `serial` of its adapter. Throws
// DescriptionError naming `file`.
NicChanges::Added read_added_function(const nlohmann::json& object, std::string_view file);
std::shared_ptr<const NicChanges> load_nic_changes(std::uint64_t fingerprint);
// Applies `change` under the state lock and saves it when `change` returns
// true; throws std::runtime_error when the state cannot be written.
void update_nic_changes(std::uint64_t fingerprint, const std::function<bool(NicChanges&)>& change);

// The NIC adapters now: the description's with the saved changes.
NicInventory live_nic_inventory(const Host& host, const NicChanges& changes);
// The adapter's NIC texts with the versions of the image last loaded into it.
NicAdapter nic_adapter_now(const Adapter& adapter, const NicChanges& changes);

// Where a call lands in an inventory: the adapter and the port it names.
struct NicPlace {
    const NicAdapterView* adapter = nullptr;
    const NicPortView* port = nullptr;
    std::uint32_t adapter_index = 0;  // valid with `adapter`
    std::uint32_t port_index = 0;     // valid with `port`
};
NicPlace find_nic_adapter(const NicInventory& view, std::uint32_t index);
NicPlace find_nic_port(const NicInventory& view, std::uint32_t adapter, std::uint32_t port);
NicPlace find_nic_interface(const NicInventory& view, std::string_view if_name);

// What fault rules match: the call's adapter index (resolved for calls by
// interface) and interface name (resolved for port opens by index).
struct NicFaultKey {
    std::optional<std::uint32_t> adapter;
    std::string_view if_name;
};

class NicFaults {
public:
    enum class Kind { status, count, size, unterminated };
    void add(Kind kind, std::string_view call, const NicTarget& target, std::uint32_t value, std::string field,
             int times, int skip = 0);
    // The value of the first rule of this kind that matches, used once.
    std::optional<std::uint32_t> take(Kind kind, std::string_view call, const NicFaultKey& key);
    // The fields of every unterminated rule that matches, each used once.
    std::vector<std::string> take_unterminated(std::string_view call, const NicFaultKey& key);
    void clear() { rules_.clear(); }

private:
    struct Rule {
        Kind kind;
        std::string call;
        NicTarget target;
        std::uint32_t value = 0;
        std::string field;
        int times = 0;
        int skip = 0;  // matching calls let through first
        bool matches(Kind k, std::string_view c, const NicFaultKey& key) const;
    };
    std::vector<Rule> rules_;
};

class NicHost {
public:
    // Serves one call over the host (loaded from the description with this
    // fingerprint).
    NicAnswer serve(const Host& host, std::uint64_t fingerprint, const NicRequest& request);
    // The description changed: the cache refers to adapters no longer there.
    void forget_cache() { snapshot_.reset(); }

    NicFaults& faults() { return faults_; }
    void start_journal();
    void stop_journal() { journaling_ = false; }
    std::vector<NicJournalEntry> journal() const { return journal_; }

    // Counters set by tests: by "<interface>/<record>", then counter name.
    void set_counter(std::string_view if_name, std::string_view record, std::string_view counter,
                     std::uint64_t value);
    const FieldValues* counters(std::string_view if_name, std::string_view record) const;
    void clear_counters() { counters_.clear(); }

    // Port tests: started on an interface with its count of loops; the
    // status of one, or none for a handle not started or released.
    std::uint32_t start_test(std::string_view if_name, std::uint32_t test_id, std::uint32_t loops);
    bool stop_test(std::uint32_t handle);
    bool destroy_test(std::uint32_t handle);
    struct TestCounts {
        std::uint32_t test_id = 0, passed = 0, failed = 0, timeouts = 0;
        bool running = false;
    };
    std::optional<TestCounts> test_status(std::uint32_t handle) const;
    void set_test_script(std::string_view if_name, std::string_view outcomes);
    void clear_test_scripts() { scripts_.clear(); }

    // A test's functions run before an adapter's next flash load: added by
    // the adapter's serial number, taken (once) by the load that reaches
    // them, which runs them outside the host's lock.
    void add_flash_load_action(std::string_view serial, std::function<void()> action);
    std::vector<std::function<void()>> take_flash_load_actions(const Host& host, std::uint64_t fingerprint,
                                                               const NicRequest& request);
    void clear_flash_load_actions() { flash_load_actions_.clear(); }

    // The library's property cache (its lifecycle calls).
    std::uint32_t set_cache_mode(std::uint32_t mode);
    void refresh_cache(const NicInventory& live) { snapshot_ = live; }
    void delete_cache() { snapshot_.reset(); }

private:
    // The inventory property reads answer: the snapshot in cache mode 1
    // (taken now when there is none), else the live one.
    const NicInventory& property_view(const NicInventory& live);

    std::uint32_t cache_mode_ = 0;
    std::optional<NicInventory> snapshot_;
    NicFaults faults_;
    bool journaling_ = false;
    std::vector<NicJournalEntry> journal_;
    std::map<std::string, FieldValues, std::less<>> counters_;
    struct PortTest {
        std::uint32_t test_id = 0;
        std::uint32_t loops = 0;  // 0: until stopped
        std::string script;
        std::int64_t started_ns = 0;
        std::optional<std::int64_t> stopped_ns;
    };
    std::map<std::uint32_t, PortTest> tests_;
    std::uint32_t next_test_ = 1;
    std::map<std::string, std::string, std::less<>> scripts_;
    std::multimap<std::string, std::function<void()>, std::less<>> flash_load_actions_;
};

}  // namespace bksim
