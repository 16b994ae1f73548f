/*
 * Keeps the process-wide state of the simulated driver and answers calls against it. Opening an
 * interface loads the host description and applies the saved link states; invoke then checks the
 * record, lets injected faults and statuses answer first, and passes the remaining calls to serve,
 * which finds the port and runs its handler. Control calls for tests change the same runtime,
 * faults and saved states. Entry points take mutex_, and helpers such as ensure_loaded,
 * apply_links and serve count on it being held. A description is loaded lazily, so a change of
 * source takes effect at a later call.
 */
#include "simulator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <pthread.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace bksim {

Simulator& Simulator::instance() {
    // Never destroyed: a thread of the library (its event thread) may still
    // call in while the process exits.
    alignas(Simulator) static unsigned char storage[sizeof(Simulator)];
    // Initialisation of a local static runs once even when threads race for it. Placement new into
    // the raw storage means that no destructor is registered for exit.
    static Simulator* const sim = [] {
        Simulator* made = ::new (storage) Simulator();
        // The driver it stands for lives in the kernel, so a process that
        // forks never inherits a half-served call. A fork while another
        // thread (the library's event thread) is inside the simulator would
        // leave the child's copy locked for good; the fork waits for the call
        // to end instead.
        ::pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                         [] { instance().mutex_.unlock(); });
        return made;
    }();
    return *sim;
}

// An inline text wins over the file named by BRENIK_SIM_HOST, and the file over the built-in text.
// An empty variable counts as unset.
Simulator::Source Simulator::current_source(const std::optional<std::string>& inline_text) {
    if (inline_text) return {"<inline>", *inline_text, false};
    const char* file = std::getenv("BRENIK_SIM_HOST");
    if (file != nullptr && *file != '\0') return {file, read_description_file(file), false};
    return {"<built-in>", std::string(builtin_description()), true};
}

// Tells without reading a file whether the loaded description still holds. For a file it returns
// false, so ensure_loaded reads the file again and compares its text.
bool Simulator::source_unchanged() const {
    if (!host_) return false;
    // The inline text as loaded: no use_description since.
    if (inline_text_) return loaded_inline_generation_ == inline_generation_;
    // The built-in text never changes; a file named meanwhile is read.
    const char* file = std::getenv("BRENIK_SIM_HOST");
    // An unset variable is not enough: the loaded text may have come from a file or from an inline
    // text that has since been dropped.
    return (file == nullptr || *file == '\0') && loaded_builtin_;
}

// Brings host_ in line with the current source. A new text discards the runtime built on the old
// one, while an identical text keeps it.
void Simulator::ensure_loaded() {
    if (source_unchanged()) return;
    // Read before anything is cleared, so an exception from reading the file leaves the previous
    // host in place.
    Source source = current_source(inline_text_);
    const std::uint64_t generation = inline_generation_;
    // Setting the same inline text again raises the generation but ends here, so link states and
    // counters survive. Just the bookkeeping for source_unchanged is brought up to date.
    if (host_ && source.name == loaded_name_ && source.text == loaded_text_) {
        loaded_inline_generation_ = generation;
        loaded_builtin_ = source.builtin;
        return;
    }
    loaded_inline_generation_ = generation;
    loaded_builtin_ = source.builtin;
    // host_ is emptied before parsing. If parse_host throws, it stays empty, is_open answers false
    // and the next call tries to load again.
    host_.reset();
    runtime_.clear();
    adapter_runtime_.clear();
    engine_journal_.clear();
    nic_.forget_cache();
    host_ = parse_host(source.text, source.name);
    loaded_name_ = std::move(source.name);
    loaded_text_ = std::move(source.text);
    // The fingerprint of the text selects the saved states in store_, so states are looked up per
    // description.
    fingerprint_ = fingerprint(loaded_text_);
    described_ports_ = host_->ports;
    joined_npiv_.reset();
    for (const Port& p : host_->ports) {
        PortRuntime& rt = runtime_[p.host_no];
        // The described state has to be in place before apply_links compares it with the saved
        // one.
        rt.link_up = p.described_link_up();
        rt.diag.loopback = p.diag.loopback;
    }
    // Loading raises no events: a link state saved earlier is the starting point, not a change.
    apply_links(store_.load(fingerprint_), false);
}

// Picks up changes that another process saved. They raise events here, since for this process the
// link changes now.
void Simulator::refresh_links() {
    if (host_ && store_.changed_on_disk()) apply_links(store_.load(fingerprint_), true);
}

void Simulator::change_link(const Port& port, PortRuntime& rt, bool up) {
    rt.link_up = up;
    queue_event(rt, port, up ? kEventLinkUp : kEventLinkDown, 0);
}

// Makes the runtime match the saved states. A port without an entry falls back to its described
// link and loses its overriding state words.
void Simulator::apply_links(const SavedPorts& states, bool raise_events) {
    for (const Port& p : host_->ports) {
        PortRuntime& rt = runtime_[p.host_no];
        const auto it = states.find(p.wwpn);
        const SavedPort saved = it == states.end() ? SavedPort{} : it->second;
        rt.set_words = saved.words;
        rt.link_as_described = !saved.link_up.has_value();
        const bool up = saved.link_up.value_or(p.described_link_up());
        // A port already in the wanted state queues nothing. set_link and set_port_state rely on
        // this when they call change_link first and apply_links afterwards.
        if (up == rt.link_up) continue;
        // A quiet entry changes the link without an event, even where events were asked for.
        if (raise_events && !saved.quiet) {
            change_link(p, rt, up);
        } else {
            rt.link_up = up;
        }
    }
}

// Returns 0 or a channel error. A bad description or state directory is not thrown at the caller
// but turned into a refusal whose reason driver_failure can give.
std::int32_t Simulator::open(std::string_view interface_name) {
    std::lock_guard lock(mutex_);
    if (find_interface_table(interface_name) == nullptr) return kChannelNotFound;
    // An injected failure answers before the description is loaded, so it works with a broken
    // description too.
    if (const auto failure = faults_.take_open_failure(interface_name)) return *failure;
    try {
        come_up();
        refresh_links();
    } catch (const DescriptionError& e) {
        return refuse(e.what());
    } catch (const std::runtime_error& e) {
        return refuse(std::string("bksim: ") + e.what());
    }
    // A successful open clears the reason kept from an earlier refusal.
    failure_.reset();
    ++open_counts_[std::string(interface_name)];
    return 0;
}

// Exceptions pass through: open turns them into a refusal, while ports and port_named hand them to
// their caller.
void Simulator::come_up() {
    ensure_loaded();
    check_state_dir();
    join_vports();
}

std::int32_t Simulator::refuse(std::string line) {
    // insert tells whether the line is new, so a caller that retries does not fill stderr with the
    // same message.
    if (reported_errors_.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
    failure_ = std::move(line);
    return kChannelNotFound;
}

std::optional<std::string> Simulator::driver_failure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

void Simulator::close(std::string_view interface_name) {
    std::lock_guard lock(mutex_);
    const auto it = open_counts_.find(interface_name);
    // A close without a matching open is ignored, and the count does not drop below zero. The host
    // and its runtime stay loaded after the last close.
    if (it != open_counts_.end() && it->second > 0) --it->second;
}

// The caller has to hold mutex_. A positive count is not enough: a reload that failed has left
// host_ empty, and the interface then counts as closed.
bool Simulator::is_open(std::string_view interface_name) const {
    const auto opened = open_counts_.find(interface_name);
    return opened != open_counts_.end() && opened->second > 0 && host_;
}

// Each function has its own handler, so one that throws neither stops the next nor sends an
// exception through invoke.
void Simulator::run_call_actions(std::vector<std::function<void()>>& actions) {
    for (auto& action : actions) {
        try {
            action();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bksim: on_call function failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "bksim: on_call function failed\n");
        }
    }
}

// The return value reports the channel; the driver's own status goes into the record. So a call
// that the driver refuses still returns 0, with the refusal at the callback's status offset.
std::int32_t Simulator::invoke(std::string_view interface_name, std::uint64_t callback_id,
                               std::span<std::uint8_t> record) {
    std::unique_lock lock(mutex_);
    const CallbackInterface* iface = find_interface_table(interface_name);
    if (iface == nullptr) return kChannelNotFound;
    const Callback* callback = iface->find(callback_id);
    // The size has to match exactly, and the fixed offsets used below depend on that.
    if (callback == nullptr || record.size() != callback->record.size) return kChannelBadParam;
    if (!is_open(interface_name)) return kChannelNotFound;

    // Records of port callbacks start with the 8-byte host number. Portless ones have none there,
    // so their faults are looked up under kAnyPort.
    const std::uint64_t host_no = callback->serve.portless() ? kAnyPort : records::get_le(record, 0, 8);
    if (iface->transport_faults()) {
        // An injected transport result of 0 does not end the call; it goes on to be served.
        if (const auto transport = faults_.take_transport(host_no, callback_id); transport && *transport != 0)
            return *transport;
    }
    // The call has reached the driver. A test's functions for it run before
    // it is served, so they may change what it answers; they run outside the
    // lock, so they may use every control call.
    if (auto actions = faults_.take_call_actions(host_no, iface->status_key(callback_id)); !actions.empty()) {
        lock.unlock();
        run_call_actions(actions);
        lock.lock();
        // Checked again because another thread or one of the functions may have closed the
        // interface while the lock was free.
        if (!is_open(interface_name)) return kChannelNotFound;
    }
    // An injected status skips the handler, the journal and the field overrides; apart from the
    // status the record stays as the caller sent it.
    if (const auto status = faults_.take_status(host_no, iface->status_key(callback_id))) {
        records::put_le(record, callback->status_offset(), 4, *status);
        return 0;
    }
    if (journaling_) {
        constexpr std::size_t kJournalHeadBytes = 128;
        // Copied before serving, so the journal holds the request and not the answer. Longer
        // records are cut to their first 128 bytes.
        const auto head = record.first(std::min(record.size(), kJournalHeadBytes));
        journal_.push_back({callback_id, host_no, {head.begin(), head.end()}, iface->converged});
    }
    records::RecordRef view(record, callback->record);
    // serve is evaluated before put_le runs, so the returned status replaces whatever the handler
    // left at that offset.
    records::put_le(record, callback->status_offset(), 4, serve(*callback, view, host_no));
    // Applied after the handler, or its writes would undo them.
    if (iface->field_overrides()) faults_.apply_overrides(host_no, callback_id, view);
    return 0;
}

// Drops entries left from an earlier run and starts the three journals under one lock.
void Simulator::start_journal() {
    std::lock_guard lock(mutex_);
    journal_.clear();
    journaling_ = true;
    nic_.start_journal();
    iscsi_.start_journal();
}

std::vector<JournalEntry> Simulator::stop_journal() {
    std::lock_guard lock(mutex_);
    journaling_ = false;
    nic_.stop_journal();
    iscsi_.stop_journal();
    // Hands over the entries and leaves the journal empty.
    return std::exchange(journal_, {});
}

// Runs the handler and returns its driver status without storing it; invoke writes it into the
// record. The caller holds mutex_ and has loaded a host.
std::uint32_t Simulator::serve(const Callback& callback, records::RecordRef& view, std::uint64_t host_no) {
    if (callback.serve.portless()) return callback.serve.host(*host_, view);
    const Port* port = host_->find_port(host_no);
    if (port == nullptr) return kStatusNoSuchDevice;
    // Callbacks marked this way look for link changes saved by other processes before they answer.
    if (callback.options.follows_link) refresh_links();
    PortContext context{*host_,    *port,    runtime_[port->host_no],         fingerprint_,
                        &runtime_, &faults_, &adapter_runtime_[port->adapter]};
    // Just runtime errors become a driver status. Logic errors, such as an unknown field name from
    // RecordRef, pass through.
    try {
        return callback.serve.port(context, view);
    } catch (const std::runtime_error& e) {
        // The adapter's persisted state cannot be used: the driver fails the
        // call, and says why once.
        if (reported_errors_.insert(e.what()).second) std::fprintf(stderr, "bksim: %s\n", e.what());
        return kStatusFailed;
    }
}

// Runs f on the adapter with the given serial, under the lock and with a session that ends when f
// returns. An unknown serial throws.
template <typename F>
auto Simulator::with_adapter(std::string_view serial, F&& f) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    for (std::size_t i = 0; i < host_->adapters.size(); ++i) {
        if (host_->adapters[i].serial != serial) continue;
        AdapterSession session(host_->adapters[i], fingerprint_, i);
        return f(host_->adapters[i], session);
    }
    throw std::invalid_argument("no adapter has serial " + std::string(serial));
}

std::vector<std::uint8_t> Simulator::flash_read(std::string_view serial, std::uint64_t address, std::uint64_t length) {
    return with_adapter(serial, [&](const Adapter& a, AdapterSession& s) {
        // Comparing with the remaining size avoids a wrapping sum: with 0x1000 bytes of flash,
        // address 0xFF0 and length 0x20 fail, as 0x10 remain.
        if (address > a.flash.size || length > a.flash.size - address)
            throw std::out_of_range("past the end of the adapter's flash");
        return s.read(address, length);
    });
}

void Simulator::flash_write(std::string_view serial, std::uint64_t address, std::span<const std::uint8_t> bytes) {
    with_adapter(serial, [&](const Adapter& a, AdapterSession& s) {
        // The range is checked as a whole first, so a write that does not fit changes nothing.
        if (address > a.flash.size || bytes.size() > a.flash.size - address)
            throw std::out_of_range("past the end of the adapter's flash");
        s.write(address, bytes);
        return 0;
    });
}

// An unknown adapter throws, while a region the adapter lacks gives an empty result.
std::optional<RegionPlace> Simulator::flash_region(std::string_view serial, std::uint16_t region) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Adapter* a = host_->find_adapter(serial);
    if (a == nullptr) throw std::invalid_argument("no adapter has serial " + std::string(serial));
    const FlashRegion* r = a->flash.find(region);
    if (r == nullptr) return std::nullopt;
    return RegionPlace{r->code, r->start, r->size};
}

void Simulator::inject_region_status(std::string_view serial, std::uint16_t region, std::uint64_t callback_id,
                                     std::uint32_t status, int times) {
    // Needs no shared state, so it is checked before the lock is taken and a description loaded.
    if (callback_id != 21 && callback_id != 22)
        throw std::invalid_argument("region faults act on callbacks 21 and 22, not " + std::to_string(callback_id));
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Adapter* a = host_->find_adapter(serial);
    if (a == nullptr) throw std::invalid_argument("no adapter has serial " + std::string(serial));
    // Rejecting an unknown region here shows the mistake at once, instead of leaving a fault that
    // does not match.
    if (a->flash.find(region) == nullptr)
        throw std::invalid_argument("adapter " + std::string(serial) + " has no region " + std::to_string(region));
    faults_.add_region_status(serial, region, callback_id, status, times);
}

// The text is stored but not parsed. A malformed one is reported by the next call that loads the
// description.
void Simulator::use_description(std::string json_text) {
    std::lock_guard lock(mutex_);
    inline_text_ = std::move(json_text);
    // source_unchanged compares this number with the one seen at the last load, which spares it
    // comparing the texts.
    ++inline_generation_;
}

void Simulator::use_default_description() {
    std::lock_guard lock(mutex_);
    inline_text_.reset();
    ++inline_generation_;
}

// Asks callback 19 through serve and not through invoke, so the journal, injected statuses and
// field overrides play no part. The status is dropped; if the handler writes no port_state, the
// zeroed record gives 0.
std::uint16_t Simulator::reported_port_state(const Port& port) {
    const Callback& callback = *fc_interface().find(19);
    std::vector<std::uint8_t> record(callback.record.size, 0);
    records::RecordRef view(record, callback.record);
    (void)serve(callback, view, port.host_no);
    return static_cast<std::uint16_t>(view.get("port_state"));
}

std::vector<PortInfo> Simulator::ports(bool read_states) {
    std::lock_guard lock(mutex_);
    come_up();
    refresh_links();
    std::vector<PortInfo> out;
    out.reserve(host_->ports.size());
    for (const Port& p : host_->ports) {
        const PciFunction& f = host_->function_of(p);
        // Zeroed first, so port_state stays 0 when the states are not read.
        PortInfo info{};
        info.host_no = p.host_no;
        std::copy(p.wwpn.begin(), p.wwpn.end(), info.wwpn);
        info.interface_type = p.interface_type;
        info.link_up = runtime_[p.host_no].link_up;
        if (read_states) info.port_state = reported_port_state(p);
        info.pci_domain = f.domain;
        info.pci_bus = f.bus;
        info.pci_device = f.device;
        info.pci_function = f.function;
        out.push_back(info);
    }
    return out;
}

std::optional<std::uint64_t> Simulator::port_named(const Wwn& wwpn) {
    std::lock_guard lock(mutex_);
    come_up();
    refresh_links();
    for (const Port& p : host_->ports)
        if (p.wwpn == wwpn) return p.host_no;
    return std::nullopt;
}

// Does not load a description: without a loaded host, or for an unknown port, it returns false.
// Otherwise the result is that of queue_event.
bool Simulator::raise_event(std::uint64_t host_no, std::uint32_t code, std::uint32_t payload) {
    std::lock_guard lock(mutex_);
    if (!host_) return false;
    const Port* port = host_->find_port(host_no);
    if (port == nullptr) return false;
    return queue_event(runtime_[host_no], *port, code, payload);
}

void Simulator::set_link(std::uint64_t host_no, bool up) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Port* port = host_->find_port(host_no);
    if (port == nullptr) throw std::invalid_argument("no port has host_no " + std::to_string(host_no));
    // The state goes to the store before the runtime changes, so a failed save that throws leaves
    // this process as it was.
    const SavedPorts saved = store_.save_port(fingerprint_, port->wwpn, [up](SavedPort& s) {
        s.link_up = up;
        // An overriding port state saved earlier could contradict the new link, so it is dropped.
        s.words.port_state.reset();
        s.quiet = false;
    });
    // Called directly so that an event is queued even when the link is already in the requested
    // state.
    change_link(*port, runtime_[host_no], up);
    // The file may also hold changes other processes made meanwhile.
    apply_links(saved, true);
}

// Overrides state words of a port and, when port_state is among them, its link. Without port_state
// the link and the quiet mark stay as saved.
void Simulator::set_port_state(std::uint64_t host_no, const PortStateChange& change, bool raise_events) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Port* port = host_->find_port(host_no);
    if (port == nullptr) throw std::invalid_argument("no port has host_no " + std::to_string(host_no));
    if (change.port_state && *change.port_state > kMaxPortState)
        throw std::invalid_argument("a port state is 0, 1 or 2, not " + std::to_string(*change.port_state));
    const SavedPorts saved = store_.save_port(fingerprint_, port->wwpn, [&](SavedPort& s) {
        // Words missing from the change keep their saved value, so successive calls add up.
        for (const PortStateWord& w : kPortStateWords)
            if (change.*w.field) s.words.*w.field = change.*w.field;
        if (change.port_state) {
            // State 0 means link up; 1 and 2 both mean down.
            s.link_up = *change.port_state == 0;
            // The mark is saved with the state, so other processes that load it stay quiet as
            // well.
            s.quiet = !raise_events;
        }
    });
    if (change.port_state && raise_events) change_link(*port, runtime_[host_no], *change.port_state == 0);
    // Applies the change here quietly when no event was asked for, with what
    // other processes saved meanwhile.
    apply_links(saved, true);
}

// Clears the saved files even when no host is loaded; the runtime is reset just when there is one.
void Simulator::reset_state() {
    std::lock_guard lock(mutex_);
    check_state_dir();
    store_.reset();
    reset_adapter_files();
    if (!host_) return;
    // With an empty map the ports return to their described links and lose their overriding words.
    apply_links({}, true);
    for (const Port& p : host_->ports) {
        DiagRuntime& diag = runtime_[p.host_no].diag;
        // Counters and steps set by a test live in this structure and go with it. The described
        // loopback attempts have to be put back afterwards.
        diag = DiagRuntime{};
        diag.loopback = p.diag.loopback;
    }
}

namespace {

// Checks that a test may set (or step) the counter: the port, the field of
// the callback's record and the remote port exist.
void check_counter(const Host& host, std::uint64_t host_no, const std::optional<Wwn>& remote,
                   std::uint64_t callback_id, const std::string& field) {
    const Port* port = host.find_port(host_no);
    // Has to come first, because the remote port is looked up through this port further down.
    if (port == nullptr) throw std::invalid_argument("no port has host_no " + std::to_string(host_no));
    if (!settable_counter(callback_id, remote.has_value(), field))
        throw std::invalid_argument("callback " + std::to_string(callback_id) + " has no settable field " + field);
    if (remote && port->remote(*remote) == nullptr)
        throw std::invalid_argument("no remote port " + format_wwn(*remote) + " on host_no " + std::to_string(host_no));
}

}  // namespace

void Simulator::set_counter(std::uint64_t host_no, const std::optional<Wwn>& remote, std::uint64_t callback_id,
                            const std::string& field, std::uint64_t value) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    check_counter(*host_, host_no, remote, callback_id, field);
    // Values are kept per callback, so a field of the same name in two callbacks is set
    // separately; remote counters are also kept per remote port.
    DiagRuntime& diag = runtime_[host_no].diag;
    if (remote)
        diag.remote_counters[{*remote, callback_id}][field] = value;
    else
        diag.counters[callback_id][field] = value;
}

void Simulator::set_remote_counter_step(std::uint64_t host_no, const Wwn& remote, const std::string& field,
                                        std::uint64_t step) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    // Steps exist for the remote-port counters of callback 37, so the field is checked against
    // that record.
    check_counter(*host_, host_no, remote, 37, field);
    auto& steps = runtime_[host_no].diag.remote_counter_steps;
    // A step of 0 removes the entry instead of storing a zero.
    if (step != 0) {
        steps[remote][field] = step;
        return;
    }
    if (const auto it = steps.find(remote); it != steps.end()) {
        it->second.erase(field);
        // Drops the remote port's map once its last field is gone, so no empty maps pile up.
        if (it->second.empty()) steps.erase(it);
    }
}

std::vector<std::uint8_t> Simulator::dump_contents(std::uint64_t host_no) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Port* port = host_->find_port(host_no);
    if (port == nullptr) throw std::invalid_argument("no port has host_no " + std::to_string(host_no));
    return dump_bytes(*port);
}

std::pair<std::vector<std::uint8_t>, std::uint8_t> Simulator::fru(std::string_view serial) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    for (std::size_t i = 0; i < host_->adapters.size(); ++i) {
        const Adapter& a = host_->adapters[i];
        if (a.serial != serial) continue;
        if (!a.is_blade()) throw std::invalid_argument(std::string(serial) + " is not the blade adapter");
        AdapterRuntime& rt = adapter_runtime_[i];
        // Loaded before it is read, since no earlier call may have filled this adapter's runtime.
        // An adapter other than the blade has been refused above.
        load_adapter_runtime(rt, a);
        return {rt.fru, rt.fru_status};
    }
    throw std::invalid_argument("no adapter has serial " + std::string(serial));
}

PortQos Simulator::port_qos(std::uint64_t host_no) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Port* port = host_->find_port(host_no);
    if (port == nullptr) throw std::invalid_argument("no port has host_no " + std::to_string(host_no));
    PortRuntime& rt = runtime_[host_no];
    // Fills the QoS runtime before it is copied out, so the result does not depend on an earlier
    // callback.
    load_qos(rt, *port);
    return {rt.qos.enabled, rt.qos.config, rt.qos.npiv_enabled};
}

void Simulator::script_loopback(std::uint64_t host_no, std::vector<LoopbackAttempt> attempts) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    if (host_->find_port(host_no) == nullptr)
        throw std::invalid_argument("no port has host_no " + std::to_string(host_no));
    DiagRuntime& diag = runtime_[host_no].diag;
    diag.loopback = std::move(attempts);
    // Rewinds the position, so the next loopback test starts with the first new attempt. The new
    // list replaces the described one until a reset or a reload.
    diag.loopback_next = 0;
}

}  // namespace bksim
