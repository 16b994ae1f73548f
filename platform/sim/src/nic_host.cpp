// The NIC adapters the NIC library sees, the changes processes saved, the
// faults of its calls and the serving of one call by its row.
#include "nic_host.h"

#include "description_reader.h"
#include "nic_calls.h"
#include "nic_records.h"
#include "state.h"

#include "brenik/files.h"
#include "brenik/timeseam.h"
#include "corvnet/corvnet.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace bksim {
namespace {

using json = nlohmann::json;

// Stands in for a file name when read_added_function is given an object from the saved state.
constexpr std::string_view kChangesFile = "<nic state>";

// The fingerprint is part of the name, so each host description keeps its own changes.
std::string changes_path(std::uint64_t fingerprint) { return state_dir() + "/nic-" + hex64(fingerprint) + ".json"; }

NicChanges parse_changes(const std::string& text) {
    // With exceptions turned off, malformed text gives a discarded value, which is no object and
    // so ends as no changes.
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_object()) return {};
    NicChanges changes;
    // All or nothing: a missing version text or a value of the wrong type throws, and everything
    // read up to then is dropped too. A list or map that is absent altogether just counts as
    // empty.
    try {
        for (const json& a : doc.value("added", json::array())) changes.added.push_back(read_added_function(a, kChangesFile));
        for (const json& name : doc.value("removed", json::array())) changes.removed.insert(name.get<std::string>());
        // Held in a local because items() only refers to the object; a temporary would be gone
        // before the loop body ran.
        const json links = doc.value("links", json::object());
        for (const auto& [name, up] : links.items()) changes.links[name] = up.get<bool>();
        const json flashed = doc.value("flashed", json::object());
        // Filled by position, with an empty device id list first, since save_changes writes none.
        for (const auto& [serial, v] : flashed.items())
            changes.flashed[serial] = {{},
                                       v.at("multi_boot"),
                                       v.at("firmware"),
                                       v.at("flash_firmware"),
                                       v.at("pxe"),
                                       v.at("fcode"),
                                       v.at("efi"),
                                       v.at("option_rom")};
        const json settings = doc.value("settings", json::object());
        for (const auto& [key, bytes] : settings.items()) changes.settings[key] = bytes.get<std::vector<std::uint8_t>>();
    } catch (const std::exception&) {
        // A state file another version wrote, or a damaged one: no changes.
        return {};
    }
    return changes;
}

// Writes the whole state each time. The key names must match those parse_changes reads, or a
// change is lost at the next load.
void save_changes(std::uint64_t fingerprint, const NicChanges& changes) {
    json added = json::array();
    // An added function is saved as the JSON it was created from, so loading passes it through
    // read_added_function again with the same checks.
    for (const NicChanges::Added& a : changes.added) added.push_back(json::parse(a.object));
    json links = json::object();
    for (const auto& [name, up] : changes.links) links[name] = up;
    json flashed = json::object();
    for (const auto& [serial, v] : changes.flashed)
        flashed[serial] = {{"multi_boot", v.multi_boot}, {"firmware", v.firmware}, {"flash_firmware", v.flash_firmware},
                           {"pxe", v.pxe},       {"fcode", v.fcode},       {"efi", v.efi},
                           {"option_rom", v.option_rom}};
    json settings = json::object();
    for (const auto& [key, bytes] : changes.settings) settings[key] = bytes;
    const json doc = {{"added", added},     {"removed", changes.removed}, {"links", links},
                      {"flashed", flashed}, {"settings", settings}};
    const std::string text = doc.dump(2) + "\n";
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // A failed write throws, so the caller of update_nic_changes does not take the change for
    // saved.
    if (!replace_unflushed(changes_path(fingerprint), [&](int fd) { return brenik::files::write_all(fd, bytes); }))
        throw std::runtime_error("cannot write " + changes_path(fingerprint));
}

// Pointer arithmetic, so the item must be a reference into the container itself; a copy made by a
// loop would give a meaningless number.
std::uint32_t position_of(const auto& item, const auto& items) {
    return static_cast<std::uint32_t>(&item - items.data());
}

}  // namespace

NicChanges::Added read_added_function(const nlohmann::json& object, std::string_view file) {
    const std::string path = "added";
    description::ObjectReader r(object, path, file);
    NicChanges::Added added;
    added.serial = r.text("serial");
    NicPortView& port = added.port;
    // The domain falls back to 0 when the object names none.
    port.domain = r.number<std::uint16_t>("domain", 0);
    port.bus = r.number<std::uint16_t>("bus");
    port.device = r.number<std::uint16_t>("device");
    port.function = r.number<std::uint16_t>("function");
    // PCI gives the device number five bits and the function number three, hence 31 and 7.
    if (port.device > 31) description::fail(file, description::join(path, "device"), "must be at most 31");
    if (port.function > 7) description::fail(file, description::join(path, "function"), "must be at most 7");
    const json* nic = r.object("nic");
    if (nic == nullptr) description::fail(file, description::join(path, "nic"), "missing");
    port.nic = description::read_nic_function(*nic, description::join(path, "nic"), file, added.serial, 0);
    r.finish();
    // Keeps the source text for save_changes. The port's adapter index is not set here, since only
    // live_nic_inventory knows the host it is matched against.
    added.object = object.dump();
    return added;
}

std::shared_ptr<const NicChanges> load_nic_changes(std::uint64_t fingerprint) {
    // Looked at at every call (another process may have changed it),
    // parsed again only when its bytes changed.
    static ParsedTexts<NicChanges> parsed;
    static const auto kNone = std::make_shared<const NicChanges>();
    // The result is shared and constant: a caller may hold it through a whole call while a later
    // load returns newer changes. With no file there are no changes, and the same empty object is
    // handed out each time.
    const std::string path = changes_path(fingerprint);
    const auto text = read_state_file(path);
    if (!text) return kNone;
    return parsed.parse(path, text, parse_changes);
}

// Loads, changes and saves under one lock, so a change another process makes under that lock is
// not overwritten. The callback works on a copy, because the loaded object is shared with other
// callers; if it returns false, nothing is written.
void update_nic_changes(std::uint64_t fingerprint, const std::function<bool(NicChanges&)>& change) {
    with_state_lock([&] {
        NicChanges changes = *load_nic_changes(fingerprint);
        if (change(changes)) save_changes(fingerprint, changes);
    });
}

// Lays the saved changes over the description: described functions that were not removed, then
// added ones, then link states. Each adapter view keeps its host index, because adapters without
// ports are left out and positions in the result can be lower.
NicInventory live_nic_inventory(const Host& host, const NicChanges& changes) {
    NicInventory out;
    for (std::size_t ai = 0; ai < host.adapters.size(); ++ai) {
        const Adapter& a = host.adapters[ai];
        NicAdapterView view{ai, {}};
        for (const PciFunction& f : a.functions) {
            // The removed list filters described functions only; an added function disappears by
            // leaving the added list.
            if (!f.nic || changes.removed.contains(f.nic->if_name)) continue;
            view.ports.push_back({ai, f.domain, f.bus, f.device, f.function, *f.nic});
        }
        for (const NicChanges::Added& added : changes.added) {
            // Compares addresses, so the adapter must be a reference into the host's list and not
            // a copy.
            if (host.find_adapter(added.serial) != &a) continue;
            view.ports.push_back(added.port);
            // Set on the copy in the view, because the saved function knows its adapter only by
            // serial.
            view.ports.back().adapter = ai;
        }
        // Runs after both kinds of function are in place, so a saved link state applies to added
        // ones too.
        for (NicPortView& port : view.ports) {
            if (const auto link = changes.links.find(port.nic.if_name); link != changes.links.end())
                port.nic.link.up = link->second;
        }
        if (!view.ports.empty()) out.push_back(std::move(view));
    }
    return out;
}

// Replaces only the seven version texts a flash image carries; the manufacturer, model, driver and
// chip revision stay as described. Without a saved flash for this serial, the description is
// returned unchanged.
NicAdapter nic_adapter_now(const Adapter& adapter, const NicChanges& changes) {
    NicAdapter now = adapter.nic;
    const auto flashed = changes.flashed.find(adapter.serial);
    if (flashed == changes.flashed.end()) return now;
    const NicFlashImage& v = flashed->second;
    now.multi_boot = v.multi_boot;
    now.firmware = v.firmware;
    now.flash_firmware = v.flash_firmware;
    now.pxe = v.pxe;
    now.fcode = v.fcode;
    now.efi = v.efi;
    now.option_rom = v.option_rom;
    return now;
}

// The index counts adapters of the view, not of the host. An index out of range gives a place with
// null pointers.
NicPlace find_nic_adapter(const NicInventory& view, std::uint32_t index) {
    if (index >= view.size()) return {};
    return {&view[index], nullptr, index, 0};
}

// Keeps the adapter when only the port is missing, so place_of can tell an unknown adapter from an
// unknown port.
NicPlace find_nic_port(const NicInventory& view, std::uint32_t adapter, std::uint32_t port) {
    NicPlace place = find_nic_adapter(view, adapter);
    if (place.adapter == nullptr || port >= place.adapter->ports.size()) return place;
    place.port = &place.adapter->ports[port];
    place.port_index = port;
    return place;
}

NicPlace find_nic_interface(const NicInventory& view, std::string_view if_name) {
    // An empty name means none was given and must not match a port that has no name.
    if (if_name.empty()) return {};
    for (const NicAdapterView& a : view)
        for (const NicPortView& p : a.ports)
            if (p.nic.if_name == if_name) return {&a, &p, position_of(a, view), position_of(p, a.ports)};
    return {};
}

// ---- Faults ----

bool NicFaults::Rule::matches(Kind k, std::string_view c, const NicFaultKey& key) const {
    // A used-up rule stays in the list with zero times left and no longer matches.
    if (times == 0 || kind != k || call != c) return false;
    // A rule aimed at an adapter does not match a call whose key has no adapter. A rule with
    // neither adapter nor interface matches each use of its call.
    if (target.adapter && key.adapter != target.adapter) return false;
    return target.if_name.empty() || target.if_name == key.if_name;
}

void NicFaults::add(Kind kind, std::string_view call, const NicTarget& target, std::uint32_t value,
                    std::string field, int times, int skip) {
    // Checked when the fault is added, so a misspelled call or field fails in the test at once
    // instead of silently never firing.
    const NicCall* row = find_nic_call(call);
    if (row == nullptr) throw std::invalid_argument("the NIC host serves no call " + std::string(call));
    if (kind == Kind::unterminated &&
        std::ranges::find(row->texts, std::string_view(field), &NicText::field) == row->texts.end())
        throw std::invalid_argument(std::string(call) + " has no text field " + field);
    // Comes after the checks, so a wrong name throws even with no times to inject. It also keeps
    // negative counts out, which matches would take for rules with times left.
    if (times <= 0) return;
    rules_.push_back({kind, std::string(call), target, value, std::move(field), times, skip});
}

// Uses up at most one rule per call, the first in order of adding that is ready. With skip 2 and
// times 1, the first two matching calls pass, the third gets the value and the fourth passes
// again. A rule still skipping does not block a later one, which may fire on the same call.
std::optional<std::uint32_t> NicFaults::take(Kind kind, std::string_view call, const NicFaultKey& key) {
    for (Rule& rule : rules_) {
        if (!rule.matches(kind, call, key)) continue;
        if (rule.skip > 0) {
            --rule.skip;
            continue;
        }
        --rule.times;
        return rule.value;
    }
    return std::nullopt;
}

// Collects from each matching rule instead of stopping at the first, so one call can return
// several fields without a terminator.
std::vector<std::string> NicFaults::take_unterminated(std::string_view call, const NicFaultKey& key) {
    std::vector<std::string> fields;
    for (Rule& rule : rules_) {
        if (!rule.matches(Kind::unterminated, call, key)) continue;
        --rule.times;
        fields.push_back(rule.field);
    }
    return fields;
}

// ---- Serving ----

namespace {

// Fills every text of the field after its end to the field's width.
void pad_texts(records::RecordRef& record, const NicText& text) {
    const std::span<std::uint8_t> bytes = record.bytes(text.field);
    const std::size_t stride = text.stride == 0 ? bytes.size() : text.stride;
    for (std::size_t at = 0; at < bytes.size(); at += stride) {
        const auto one = bytes.subspan(at, stride);
        // Overwrites from the first zero to the end of the slot: an 8-byte field holding eth0
        // becomes eth0ZZZZ. A text that already fills its slot has no zero and stays as it is.
        std::fill(std::ranges::find(one, std::uint8_t{0}), one.end(), std::uint8_t{'Z'});
    }
}

// Where the call lands, and the library status when it names nothing the
// inventory has.
std::pair<NicPlace, std::uint32_t> place_of(const NicCall& call, const NicInventory& view, const NicRequest& r) {
    // Takes the place of an index the request did not give. It lies beyond any inventory, so a
    // missing index ends in the same status as one that is too large.
    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    switch (call.address) {
    case NicAddress::host: return {{}, CNA_STATUS_OK};
    case NicAddress::adapter: {
        const NicPlace place = find_nic_adapter(view, r.adapter.value_or(kNone));
        return {place, place.adapter == nullptr ? CNA_STATUS_NO_SUCH_ADAPTER : CNA_STATUS_OK};
    }
    case NicAddress::port: {
        const NicPlace place = find_nic_port(view, r.adapter.value_or(kNone), r.port.value_or(kNone));
        if (place.adapter == nullptr) return {place, CNA_STATUS_NO_SUCH_ADAPTER};
        return {place, place.port == nullptr ? CNA_STATUS_NO_SUCH_PORT : CNA_STATUS_OK};
    }
    case NicAddress::interface: {
        const NicPlace place = find_nic_interface(view, r.if_name);
        return {place, place.port == nullptr ? CNA_STATUS_NO_SUCH_PORT : CNA_STATUS_OK};
    }
    }
    // Reached only by an address value outside the enumeration.
    return {{}, CNA_STATUS_INVALID_ARGUMENT};
}

// The NPAR table writes whose bytes the journal keeps.
bool is_table_write(std::string_view call) {
    return call.starts_with("cnaNparSet") || call.starts_with("cnaNparK4XWrite");
}

}  // namespace

std::uint32_t NicHost::set_cache_mode(std::uint32_t mode) {
    // Leaves the snapshot alone, so switching to mode 0 and back to 1 serves the earlier snapshot
    // again if it is still held.
    if (mode > 1) return CNA_STATUS_INVALID_ARGUMENT;
    cache_mode_ = mode;
    return CNA_STATUS_OK;
}

// In mode 1 the first property call takes the snapshot and later ones read it, so changes made
// since stay hidden. In mode 0 the result is the argument itself, so it must not be used after the
// caller's inventory is gone.
const NicInventory& NicHost::property_view(const NicInventory& live) {
    if (cache_mode_ == 0) return live;
    if (!snapshot_) snapshot_ = live;
    return *snapshot_;
}

// ---- Port tests ----

std::uint32_t NicHost::start_test(std::string_view if_name, std::uint32_t test_id, std::uint32_t loops) {
    // The script is copied into the test, so set_test_script affects only tests started after it.
    // Without a script each loop passes.
    const auto script = scripts_.find(if_name);
    const std::uint32_t handle = next_test_++;
    tests_[handle] = {test_id, loops, script == scripts_.end() ? "p" : script->second,
                      brenik::timeseam::steady_ns(), std::nullopt};
    return handle;
}

bool NicHost::stop_test(std::uint32_t handle) {
    const auto test = tests_.find(handle);
    if (test == tests_.end()) return false;
    // Only the first stop counts; a second one must not move the end and so add loops.
    if (!test->second.stopped_ns) test->second.stopped_ns = brenik::timeseam::steady_ns();
    return true;
}

bool NicHost::destroy_test(std::uint32_t handle) { return tests_.erase(handle) != 0; }

// No work runs in the background: the counts are worked out from the time passed at each query.
// After three and a half loop times, an endless test with the script pf has done 3 loops, of which
// 2 passed and 1 failed. A finished or stopped test keeps answering until destroy_test removes it.
std::optional<NicHost::TestCounts> NicHost::test_status(std::uint32_t handle) const {
    const auto found = tests_.find(handle);
    if (found == tests_.end()) return std::nullopt;
    const PortTest& test = found->second;
    constexpr std::int64_t kLoopNs = kNicTestLoopMs * 1'000'000;
    const std::int64_t until = test.stopped_ns.value_or(brenik::timeseam::steady_ns());
    // The difference is held at zero before the cast, since a negative one would turn into a huge
    // loop count.
    std::uint64_t done = static_cast<std::uint64_t>(std::max<std::int64_t>(0, until - test.started_ns) / kLoopNs);
    if (test.loops != 0) done = std::min<std::uint64_t>(done, test.loops);
    TestCounts counts{.test_id = test.test_id};
    for (std::uint64_t i = 0; i < done; ++i) {
        // The script repeats when there are more loops than letters. It must not be empty, or the
        // remainder would divide by zero; start_test and set_test_script see to that.
        switch (test.script[i % test.script.size()]) {
        case 'f': ++counts.failed; break;
        case 't': ++counts.timeouts; break;
        default: ++counts.passed; break;
        }
    }
    // A loop count of 0 means the test runs until it is stopped.
    counts.running = !test.stopped_ns && (test.loops == 0 || done < test.loops);
    return counts;
}

void NicHost::set_test_script(std::string_view if_name, std::string_view outcomes) {
    scripts_[std::string(if_name)] = outcomes.empty() ? std::string("p") : std::string(outcomes);
}

void NicHost::start_journal() {
    journal_.clear();
    journaling_ = true;
}

void NicHost::add_flash_load_action(std::string_view serial, std::function<void()> action) {
    flash_load_actions_.emplace(std::string(serial), std::move(action));
}

// Hands over the actions waiting for the adapter a flash load addresses, without running them.
// They are removed at the same time, so each is given out once.
std::vector<std::function<void()>> NicHost::take_flash_load_actions(const Host& host, std::uint64_t fingerprint,
                                                                    const NicRequest& request) {
    constexpr std::string_view kFlashLoad = "cnaLoadFlashImageV2";
    // Tested first, so other calls do not load the state or build an inventory.
    if (flash_load_actions_.empty() || request.call != kFlashLoad) return {};
    const NicInventory live = live_nic_inventory(host, *load_nic_changes(fingerprint));
    // Uses the call's own row and the live inventory, as serve does for this call, so both settle
    // on the same adapter.
    const NicPlace place = place_of(*find_nic_call(kFlashLoad), live, request).first;
    if (place.adapter == nullptr) return {};
    const auto [first, last] = flash_load_actions_.equal_range(host.adapters[place.adapter->adapter].serial);
    std::vector<std::function<void()>> actions;
    for (auto it = first; it != last; ++it) actions.push_back(std::move(it->second));
    flash_load_actions_.erase(first, last);
    return actions;
}

void NicHost::set_counter(std::string_view if_name, std::string_view record, std::string_view counter,
                          std::uint64_t value) {
    if (record != "xgmac" && record != "nic_stats")
        throw std::invalid_argument("no NIC counter record " + std::string(record));
    const records::Layout& layout =
        record == "xgmac" ? nic_records::kXgmacStatisticsLayout : nic_records::kNicStatisticsLayout;
    // Reserved fields are part of the layout but are no counters, so they are refused like unknown
    // names.
    if (counter.starts_with("reserved") ||
        std::ranges::none_of(layout.fields, [&](const records::Field& f) { return f.name == counter; }))
        throw std::invalid_argument("no counter " + std::string(counter) + " in " + std::string(record));
    // The key joins interface and record, as in eth0/xgmac; counters builds it the same way.
    counters_[std::string(if_name) + "/" + std::string(record)][std::string(counter)] = value;
}

// Null when no test set a counter there. The pointer leads into the map, so use it at once and do
// not keep it.
const FieldValues* NicHost::counters(std::string_view if_name, std::string_view record) const {
    const auto found = counters_.find(std::string(if_name) + "/" + std::string(record));
    return found == counters_.end() ? nullptr : &found->second;
}

// Finds the row, builds the inventory, locates the addressed port, applies faults, runs the
// handler and journals the result. An unknown call or a record of the wrong size throws, because
// those are mistakes of the calling code and not answers the library would give.
NicAnswer NicHost::serve(const Host& host, std::uint64_t fingerprint, const NicRequest& request) {
    const NicCall* call = find_nic_call(request.call);
    if (call == nullptr) throw std::logic_error("the NIC host serves no call " + std::string(request.call));
    const std::size_t size = call->record == nullptr ? 0 : call->record->size;
    if (!call->caller_buffer && request.record.size() != size)
        throw std::logic_error(std::string(request.call) + " fills " + std::to_string(size) + " bytes, not " +
                               std::to_string(request.record.size()));
    // Held for the whole call, because the handler's context refers to the object behind it.
    const std::shared_ptr<const NicChanges> changes = load_nic_changes(fingerprint);
    const NicInventory live = live_nic_inventory(host, *changes);
    const NicInventory& view = call->view == NicView::live ? live : property_view(live);
    const auto [place, missing] = place_of(*call, view, request);
    // A call by index gets the name of the port it found, so a fault aimed at an interface also
    // hits calls that address it by adapter and port number.
    const std::string_view if_name = place.port != nullptr ? std::string_view(place.port->nic.if_name) : request.if_name;
    // The other way round, a call by name gets its adapter's position in the view. If nothing was
    // found, the request's own index is used.
    const NicFaultKey key{place.adapter != nullptr ? std::optional(place.adapter_index) : request.adapter, if_name};

    NicAnswer answer;
    // An injected status comes before the lookup result and the handler: the call fails even for a
    // valid port, changes no state and leaves the record as the caller passed it.
    if (const auto injected = faults_.take(NicFaults::Kind::status, call->name, key)) {
        answer.status = *injected;
    } else if (missing != CNA_STATUS_OK) {
        answer.status = missing;
    } else {
        // Handlers rely on this and write only the fields they know; bytes between and after them
        // read as zero.
        if (!call->caller_buffer) std::ranges::fill(request.record, std::uint8_t{0});
        std::optional<records::RecordRef> record;
        if (call->record != nullptr) record.emplace(request.record, *call->record);
        NicCallContext context{host, view, place, request, answer, record, *this, *changes, fingerprint};
        answer.status = call->serve(context);
        // Only a successful call with a layout uses up these faults, so a failed one leaves them
        // for the next.
        if (record && answer.status == CNA_STATUS_OK) {
            // The field is found without a check because NicFaults::add accepted only names from
            // this row's texts.
            for (const std::string& field : faults_.take_unterminated(call->name, key))
                pad_texts(*record, *std::ranges::find(call->texts, std::string_view(field), &NicText::field));
        }
    }
    // Applied after the handler so the forced count replaces the real one, and also when the call
    // failed.
    if (const auto count = faults_.take(NicFaults::Kind::count, call->name, key)) answer.count = *count;
    if (const auto forced = faults_.take(NicFaults::Kind::size, call->name, key)) answer.size = *forced;
    // Written last, so the entry holds the status the caller receives, injected ones included. The
    // input bytes are kept only for table writes; for other calls the entry has none.
    if (journaling_)
        journal_.push_back({std::string(call->name), key.adapter,
                            place.port != nullptr ? std::optional(place.port_index) : request.port, std::string(if_name),
                            request.value, answer.status,
                            is_table_write(call->name) ? std::vector<std::uint8_t>(request.input.begin(), request.input.end())
                                                       : std::vector<std::uint8_t>{}});
    return answer;
}

}  // namespace bksim
