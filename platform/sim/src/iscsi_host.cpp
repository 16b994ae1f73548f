// The iSCSI functions of the host, the state their devices keep, their
// events, and the faults and journal of the iSCSI libraries' calls; the
// control calls over them.
#include "iscsi_host.h"

#include "simulator.h"
#include "state.h"

#include "brenik/files.h"
#include "brenik/timeseam.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace bksim {
namespace {

using json = nlohmann::json;

// What the devices keep: saved blobs by "<slot>/<key>", queued events by
// slot, and the HBA count a test set.
struct IscsiState {
    std::map<std::string, std::vector<std::uint8_t>> saved;
    std::map<std::uint32_t, std::vector<IscsiEvent>> events;
    // Unset means the count comes from the described functions. A set 0 is a real count and is
    // kept apart from unset.
    std::optional<std::uint32_t> hba_count;
};

std::string state_path(std::uint64_t fingerprint) { return state_dir() + "/iscsi-" + hex64(fingerprint) + ".json"; }
// The slot is digits only, so the first slash ends it and no two slot and key pairs collide, even
// when the key has slashes: slot 3 with "firmware" gives "3/firmware".
std::string saved_key(std::uint32_t slot, std::string_view key) { return std::to_string(slot) + "/" + std::string(key); }

// Takes all of the text or none of it. Malformed JSON does not throw here: it parses to a
// discarded value, which is not an object, and so gives an empty state.
IscsiState parse_state(const std::string& text) {
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_object()) return {};
    IscsiState state;
    try {
        // Held in a named variable because items() only refers to the object it walks; a temporary
        // could be gone before the loop runs.
        const json saved = doc.value("saved", json::object());
        for (const auto& [key, hex] : saved.items()) state.saved[key] = bytes_of_hex(hex.get<std::string>());
        const json events = doc.value("events", json::object());
        for (const auto& [slot, list] : events.items()) {
            // A slot name that does not start with a number makes stoul throw, which drops the
            // whole state and not just this queue.
            auto& queue = state.events[static_cast<std::uint32_t>(std::stoul(slot))];
            for (const json& e : list) {
                IscsiEvent event;
                event.code = e.at("code");
                event.payload = e.at("payload").get<std::array<std::uint32_t, 7>>();
                event.seconds = e.at("seconds");
                event.millis = e.at("millis");
                queue.push_back(event);
            }
        }
        if (doc.contains("hba_count")) state.hba_count = doc.at("hba_count").get<std::uint32_t>();
    } catch (const std::exception&) {
        // A damaged state file, or one another version wrote: nothing kept.
        return {};
    }
    return state;
}

// Callers dereference the result without a check, so a missing file gives a shared empty state and
// not a null pointer.
std::shared_ptr<const IscsiState> load_state(std::uint64_t fingerprint) {
    static ParsedTexts<IscsiState> parsed;
    static const auto kNone = std::make_shared<const IscsiState>();
    const std::string path = state_path(fingerprint);
    const auto text = read_state_file(path);
    if (!text) return kNone;
    return parsed.parse(path, text, parse_state);
}

// Writes the whole state anew, under the names parse_state reads; a field added to one must be
// added to the other. Blobs go out as hex because JSON strings must be valid UTF-8 and the bytes
// can be anything.
void save_state(std::uint64_t fingerprint, const IscsiState& state) {
    json saved = json::object();
    for (const auto& [key, bytes] : state.saved) saved[key] = hex_bytes(bytes);
    json events = json::object();
    for (const auto& [slot, queue] : state.events) {
        json list = json::array();
        for (const IscsiEvent& e : queue)
            list.push_back({{"code", e.code}, {"payload", e.payload}, {"seconds", e.seconds}, {"millis", e.millis}});
        events[std::to_string(slot)] = list;
    }
    json doc = {{"saved", saved}, {"events", events}};
    // Left out when unset, so that reading the file back leaves it unset too.
    if (state.hba_count) doc["hba_count"] = *state.hba_count;
    const std::string text = doc.dump(1) + "\n";
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (!replace_unflushed(state_path(fingerprint), [&](int fd) { return brenik::files::write_all(fd, bytes); }))
        throw std::runtime_error("cannot write " + state_path(fingerprint));
}

// The load, the change and the save run under one lock. With the load outside it, two writers
// could start from the same state and the later save would drop the earlier change. If the change
// throws, nothing is saved.
void update_state(std::uint64_t fingerprint, const std::function<void(IscsiState&)>& change) {
    with_state_lock([&] {
        // The loaded state is const and may be shared with other readers, so the change works on a
        // copy.
        IscsiState state = *load_state(fingerprint);
        change(state);
        save_state(fingerprint, state);
    });
}

}  // namespace

// Works on copies of the described functions, so the saved firmware laid over them leaves the host
// description as it was. The result is ordered by slot, whatever order the adapters come in.
std::vector<IscsiFunction> IscsiHost::functions(const Host& host, std::uint64_t fingerprint) const {
    std::vector<IscsiFunction> out;
    for (const Adapter& a : host.adapters)
        for (const PciFunction& f : a.functions)
            if (f.iscsi) out.push_back(*f.iscsi);
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.slot < y.slot; });
    // The firmware an update installed replaces the described one.
    for (IscsiFunction& f : out)
        if (const auto firmware = saved(fingerprint, f.slot, "firmware")) f.firmware.assign(firmware->begin(), firmware->end());
    return out;
}

// Returns a copy of the blob; nullopt means nothing was saved under the key, while an empty vector
// means an empty blob was.
std::optional<std::vector<std::uint8_t>> IscsiHost::saved(std::uint64_t fingerprint, std::uint32_t slot,
                                                          std::string_view key) const {
    const auto state = load_state(fingerprint);
    const auto it = state->saved.find(saved_key(slot, key));
    if (it == state->saved.end()) return std::nullopt;
    return it->second;
}

void IscsiHost::save(std::uint64_t fingerprint, std::uint32_t slot, std::string_view key,
                     std::span<const std::uint8_t> bytes) {
    update_state(fingerprint, [&](IscsiState& s) { s.saved[saved_key(slot, key)].assign(bytes.begin(), bytes.end()); });
}

// Tries the rules in the order they were injected, and the first match with no skips left sets the
// status. A rule with skip 2 and times 1 lets two matching calls pass, answers the third and is
// then gone.
std::optional<std::uint32_t> IscsiHost::call(std::string_view call, std::optional<std::uint32_t> slot,
                                             std::uint64_t value) {
    std::optional<std::uint32_t> status;
    for (Rule& rule : rules_) {
        // A rule without a slot matches every call of that name; a rule with one does not match a
        // call made without a slot.
        if (rule.times <= 0 || rule.call != call || (rule.slot && rule.slot != slot)) continue;
        if (rule.skip > 0) {
            // This uses up one skip and goes on to later rules, so a single call can count down
            // several rules before one answers it.
            --rule.skip;
            continue;
        }
        --rule.times;
        status = rule.status;
        break;
    }
    // Spent rules are removed only after the loop, since erasing inside it would invalidate the
    // iteration.
    std::erase_if(rules_, [](const Rule& r) { return r.times <= 0; });
    // The journal shows 0 both when no rule answered and when a rule answered with 0; only the
    // return value tells them apart.
    if (journaling_) journal_.push_back({std::string(call), slot, value, status.value_or(0)});
    return status;
}

std::vector<IscsiEvent> IscsiHost::take_events(std::uint64_t fingerprint, std::uint32_t slot) {
    // With nothing queued, this returns without taking the lock or rewriting the state file.
    if (load_state(fingerprint)->events.count(slot) == 0) return {};
    std::vector<IscsiEvent> out;
    update_state(fingerprint, [&](IscsiState& s) {
        // The queue is looked up again under the lock. If another caller emptied it since the
        // check above, this yields an empty list.
        out = std::move(s.events[slot]);
        s.events.erase(slot);
    });
    return out;
}

void IscsiHost::raise_event(std::uint64_t fingerprint, std::uint32_t slot, const IscsiEvent& event,
                            std::uint32_t count) {
    // Appends the copies at the end, so take_events hands events out oldest first.
    update_state(fingerprint, [&](IscsiState& s) { s.events[slot].insert(s.events[slot].end(), count, event); });
}

std::uint32_t IscsiHost::hba_count(const Host& host, std::uint64_t fingerprint) const {
    if (const auto set = load_state(fingerprint)->hba_count) return *set;
    return static_cast<std::uint32_t>(functions(host, fingerprint).size());
}

void IscsiHost::set_hba_count(std::uint64_t fingerprint, std::uint32_t count) {
    update_state(fingerprint, [&](IscsiState& s) { s.hba_count = count; });
}

void IscsiHost::inject(std::string_view call, std::optional<std::uint32_t> slot, std::uint32_t status, int times,
                       int skip) {
    // Rules go into a member and not the state file, unlike blobs and events. A rule with times of
    // 0 or less never answers and is dropped at the next call.
    rules_.push_back({std::string(call), slot, status, times, skip});
}

// ---- The calls of the stand-ins, tests and tools ----

std::vector<IscsiFunction> iscsi_functions() {
    return Simulator::instance().with_iscsi(
        [](const Host& host, std::uint64_t fp, IscsiHost& iscsi) { return iscsi.functions(host, fp); });
}

std::optional<std::vector<std::uint8_t>> iscsi_saved(std::uint32_t slot, std::string_view key) {
    return Simulator::instance().with_iscsi(
        [&](const Host&, std::uint64_t fp, IscsiHost& iscsi) { return iscsi.saved(fp, slot, key); });
}

void iscsi_save(std::uint32_t slot, std::string_view key, std::span<const std::uint8_t> bytes) {
    Simulator::instance().with_iscsi(
        [&](const Host&, std::uint64_t fp, IscsiHost& iscsi) { iscsi.save(fp, slot, key, bytes); });
}

std::optional<std::uint32_t> iscsi_call(std::string_view call, std::optional<std::uint32_t> slot,
                                        std::uint64_t value) {
    // Rules and journal do not depend on the described host, so this path needs neither the host
    // nor its fingerprint.
    return Simulator::instance().with_iscsi_calls([&](IscsiHost& iscsi) { return iscsi.call(call, slot, value); });
}

std::vector<IscsiEvent> take_iscsi_events(std::uint32_t slot) {
    return Simulator::instance().with_iscsi(
        [&](const Host&, std::uint64_t fp, IscsiHost& iscsi) { return iscsi.take_events(fp, slot); });
}

std::uint32_t iscsi_hba_count() {
    return Simulator::instance().with_iscsi(
        [](const Host& host, std::uint64_t fp, IscsiHost& iscsi) { return iscsi.hba_count(host, fp); });
}

void inject_iscsi_status(std::string_view call, std::optional<std::uint32_t> slot, std::uint32_t status, int times,
                         int skip) {
    Simulator::instance().with_iscsi_calls([&](IscsiHost& iscsi) { iscsi.inject(call, slot, status, times, skip); });
}

void raise_iscsi_event(std::uint32_t slot, std::uint32_t code, std::array<std::uint32_t, 7> payload,
                       std::uint32_t count) {
    Simulator::instance().with_iscsi([&](const Host& host, std::uint64_t fp, IscsiHost& iscsi) {
        const auto functions = iscsi.functions(host, fp);
        // Checked before anything is queued, so an unknown slot throws and leaves the state
        // unchanged.
        if (std::none_of(functions.begin(), functions.end(), [&](const auto& f) { return f.slot == slot; }))
            throw std::invalid_argument("no iSCSI function is in slot " + std::to_string(slot));
        const std::int64_t ns = brenik::timeseam::now_ns();
        // Splits one clock reading, so all copies carry the same time: 1,700,000,000,123,456,789
        // ns gives 1,700,000,000 seconds and 123 millis.
        const IscsiEvent event{code, payload, ns / 1'000'000'000, static_cast<std::uint16_t>(ns / 1'000'000 % 1000)};
        iscsi.raise_event(fp, slot, event, count);
    });
}

void set_iscsi_hba_count(std::uint32_t count) {
    Simulator::instance().with_iscsi(
        [&](const Host&, std::uint64_t fp, IscsiHost& iscsi) { iscsi.set_hba_count(fp, count); });
}

std::vector<IscsiJournalEntry> iscsi_journal() {
    // The lambda returns by value, so the caller gets a snapshot that later calls do not change.
    return Simulator::instance().with_iscsi_calls([](IscsiHost& iscsi) { return iscsi.journal(); });
}

}  // namespace bksim
