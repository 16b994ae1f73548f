// The NIC side of the simulated host as its users reach it: the NIC
// library stand-in's calls, and the control calls that change the host's
// NIC functions, inject faults into those calls and read their journal.
#include "bksim/nic.h"

#include "nic_calls.h"
#include "simulator.h"

#include "corvnet/corvnet.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace bksim {

// Answers NIC library calls and changes the NIC functions of the simulated host. The Simulator
// methods take the mutex, make sure a description is loaded and edit the saved NicChanges inside
// update_nic_changes, whose callback returns whether there is something to save; the live
// inventory is the description with those changes applied. A NIC call first runs the flash-load
// actions due for it with the mutex released, and then serves the request. The free functions
// forward to these methods or add rules and scripts to the NicHost.
NicAnswer Simulator::nic_call(const NicRequest& request) {
    std::unique_lock lock(mutex_);
    try {
        ensure_loaded();
        // Taken while the mutex is held, so two threads making the same call do not both pick up
        // one action.
        std::vector<std::function<void()>> actions = nic_.take_flash_load_actions(*host_, fingerprint_, request);
        if (!actions.empty()) {
            // The actions are test code and may call control functions that lock this same mutex,
            // so it must not be held while they run.
            lock.unlock();
            run_call_actions(actions);
            lock.lock();
        }
        // An action may have switched the description while the mutex was free, so the host and
        // fingerprint are made current before they are used again.
        ensure_loaded();
        return nic_.serve(*host_, fingerprint_, request);
    } catch (const std::logic_error&) {
        // Misuse such as std::invalid_argument is a logic_error and must reach the caller instead
        // of turning into a failed status.
        throw;
    } catch (const std::runtime_error& e) {
        // No description, or state that cannot be read or written: the
        // library cannot answer, and the host says why once.
        if (reported_errors_.insert(e.what()).second) std::fprintf(stderr, "bksim: %s\n", e.what());
        return {.status = CNA_STATUS_FAILED};
    }
}

namespace {

// The interface is one of the host's NIC ports now; std::invalid_argument
// otherwise.
void require_interface(const NicInventory& live, std::string_view if_name) {
    if (find_nic_interface(live, if_name).port == nullptr)
        throw std::invalid_argument("no NIC function has the interface name " + std::string(if_name));
}

}  // namespace

// Adds a function to an adapter of the description, filling in what the JSON leaves out. The outer
// serial is always overwritten with the adapter's, while a serial or physical_port given inside
// "nic" is kept.
void Simulator::add_nic_function(std::string_view serial, const std::string& function_json) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Adapter* adapter = host_->find_adapter(serial);
    if (adapter == nullptr) throw std::invalid_argument("no adapter has serial " + std::string(serial));
    // Text that does not parse gives a discarded value, which fails the is_object test below and
    // so ends in the same DescriptionError.
    nlohmann::json object = nlohmann::json::parse(function_json, nullptr, false);
    // The order matters: contains() keeps object["nic"] from inserting a null member when the key
    // is missing.
    if (!object.is_object() || !object.contains("nic") || !object["nic"].is_object())
        throw DescriptionError("added NIC function: document: must be a JSON object with a \"nic\" object");
    update_nic_changes(fingerprint_, [&](NicChanges& changes) {
        // Worked out from the changes being edited, so the port count and the name check below
        // also see functions added or removed earlier.
        const NicInventory live = live_nic_inventory(*host_, changes);
        // Saved whole, so that every process reads the same function.
        object["serial"] = std::string(serial);
        nlohmann::json& nic = object["nic"];
        if (!nic.contains("serial")) nic["serial"] = std::string(serial);
        if (!nic.contains("physical_port")) {
            // The default is the number of ports the adapter has now: with ports 0 and 1 present
            // the new one gets 2, and an adapter without NIC ports starts at 0.
            std::uint32_t ports = 0;
            for (const NicAdapterView& a : live)
                if (&host_->adapters[a.adapter] == adapter) ports = static_cast<std::uint32_t>(a.ports.size());
            nic["physical_port"] = ports;
        }
        // The interface name is known only after the document is read, so the duplicate check
        // follows; if either step throws, nothing has been added.
        NicChanges::Added added = read_added_function(object, "<added NIC function>");
        if (find_nic_interface(live, added.port.nic.if_name).port != nullptr)
            throw std::invalid_argument("the host already has the interface name " + added.port.nic.if_name);
        changes.added.push_back(std::move(added));
        return true;
    });
}

// Makes the pending NPAR region of the adapter the live one, as a reset does: the bytes under
// npar:S1/region move to npar:S1/region.live and replace what was there.
void Simulator::reset_nic_adapter(std::string_view serial) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    if (host_->find_adapter(serial) == nullptr) throw std::invalid_argument("no adapter has serial " + std::string(serial));
    const std::string key = "npar:" + std::string(serial) + "/region";
    update_nic_changes(fingerprint_, [&](NicChanges& changes) {
        // A reset forgets the eSwitch entries written since the last one.
        const bool forgotten = changes.settings.erase("npar:" + std::string(serial) + "/eswitch") != 0;
        // extract() takes the entry out of the map, so a second reset without a new write finds
        // nothing pending.
        auto pending = changes.settings.extract(key);
        // Without a pending region there is only something to save if eSwitch entries were dropped
        // above.
        if (pending.empty()) return forgotten;
        changes.settings[key + ".live"] = std::move(pending.mapped());
        return true;
    });
}

// Stores the 14 counters as raw bytes in host order, 14 * 8 = 112 in all, under a key such as
// npar:S1/vport3. The serial must exist, but the function number is not checked.
void Simulator::set_nic_vport_counters(std::string_view serial, std::uint32_t function,
                                       const std::array<std::uint64_t, 14>& counters) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    if (host_->find_adapter(serial) == nullptr) throw std::invalid_argument("no adapter has serial " + std::string(serial));
    const std::string key = "npar:" + std::string(serial) + "/vport" + std::to_string(function);
    update_nic_changes(fingerprint_, [&](NicChanges& changes) {
        // Creates the entry on first use; the resize must come before the copy, since a new entry
        // is empty.
        auto& bytes = changes.settings[key];
        bytes.resize(sizeof counters);
        std::memcpy(bytes.data(), counters.data(), sizeof counters);
        return true;
    });
}

void Simulator::remove_nic_function(std::string_view if_name) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    update_nic_changes(fingerprint_, [&](NicChanges& changes) {
        require_interface(live_nic_inventory(*host_, changes), if_name);
        // A function added by a test is simply erased. One from the description cannot be, so its
        // name goes into the removed set instead.
        const auto added = std::erase_if(changes.added, [&](const auto& a) { return a.port.nic.if_name == if_name; });
        if (added == 0) changes.removed.emplace(if_name);
        // Drops the stored link state too, so that a function added later under this name does not
        // inherit it.
        changes.links.erase(std::string(if_name));
        return true;
    });
}

// The state is kept by interface name and replaces an earlier one; an unknown name throws before
// anything is stored.
void Simulator::set_nic_link(std::string_view if_name, bool up) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    update_nic_changes(fingerprint_, [&](NicChanges& changes) {
        require_interface(live_nic_inventory(*host_, changes), if_name);
        changes.links[std::string(if_name)] = up;
        return true;
    });
}

NicAnswer nic_call(const NicRequest& request) { return Simulator::instance().nic_call(request); }

namespace {

void add_rule(NicFaults::Kind kind, std::string_view call, const NicTarget& target, std::uint32_t value,
              std::string field, int times, int skip = 0) {
    Simulator::instance().with_nic(
        [&](NicHost& nic) { nic.faults().add(kind, call, target, value, std::move(field), times, skip); });
}

}  // namespace

void on_nic_flash_load(std::string_view serial, std::function<void()> action) {
    // An empty std::function would throw only when a later flash load ran it, far from the
    // mistake, so it is refused here.
    if (serial.empty() || !action) throw std::invalid_argument("on_nic_flash_load needs a serial number and a function");
    Simulator::instance().with_nic([&](NicHost& nic) { nic.add_flash_load_action(serial, std::move(action)); });
}

void inject_nic_status(std::string_view call, const NicTarget& target, std::uint32_t status, int times, int skip) {
    add_rule(NicFaults::Kind::status, call, target, status, {}, times, skip);
}

void force_nic_count(std::string_view call, const NicTarget& target, std::uint32_t count, int times) {
    add_rule(NicFaults::Kind::count, call, target, count, {}, times);
}

void force_nic_size(std::string_view call, const NicTarget& target, std::uint32_t size, int times) {
    add_rule(NicFaults::Kind::size, call, target, size, {}, times);
}

// This kind of rule is about a named text field and carries no number, hence the 0.
// nic_text_fields lists the text fields of a call.
void force_nic_unterminated(std::string_view call, const NicTarget& target, std::string field, int times) {
    add_rule(NicFaults::Kind::unterminated, call, target, 0, std::move(field), times);
}

// An unknown call throws, while a known call without text fields gives an empty list.
std::vector<std::string> nic_text_fields(std::string_view call) {
    const NicCall* row = find_nic_call(call);
    if (row == nullptr) throw std::invalid_argument("the NIC host serves no call " + std::string(call));
    std::vector<std::string> fields;
    for (const NicText& t : row->texts) fields.emplace_back(t.field);
    return fields;
}

void script_nic_port_test(std::string_view if_name, std::string_view outcomes) {
    Simulator::instance().with_nic([&](NicHost& nic) { nic.set_test_script(if_name, outcomes); });
}

std::vector<NicJournalEntry> nic_journal() {
    // The lambda returns by value, so the caller gets a copy that later calls do not change.
    return Simulator::instance().with_nic([](NicHost& nic) { return nic.journal(); });
}

void add_nic_function(std::string_view serial, const std::string& function_json) {
    Simulator::instance().add_nic_function(serial, function_json);
}

void reset_nic_adapter(std::string_view serial) { Simulator::instance().reset_nic_adapter(serial); }

void set_nic_counter(std::string_view if_name, std::string_view record, std::string_view counter, std::uint64_t value) {
    Simulator::instance().with_nic([&](NicHost& nic) { nic.set_counter(if_name, record, counter, value); });
}

void set_nic_vport_counters(std::string_view serial, std::uint32_t function,
                            const std::array<std::uint64_t, 14>& counters) {
    Simulator::instance().set_nic_vport_counters(serial, function, counters);
}

void remove_nic_function(std::string_view if_name) { Simulator::instance().remove_nic_function(if_name); }

void set_nic_link(std::string_view if_name, bool up) { Simulator::instance().set_nic_link(if_name, up); }

}  // namespace bksim
