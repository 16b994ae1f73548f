/*
 * Keeps the NPIV state in one JSON file per fingerprint and hands it out as shared, read-only
 * snapshots. Reading goes from the file's text through parse_state and port_from to vport_from;
 * writing takes the reverse way through the to_json functions, whose keys have to match. Changes
 * go through update_npiv, which reads, changes and writes under the state lock. A snapshot a
 * caller already holds does not follow later changes, so current data needs a new load_npiv.
 */
#include "npiv_store.h"

#include "brenik/files.h"
#include "state.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>

namespace bksim {
namespace {

using json = nlohmann::json;

// Each thread has its own path object, so the returned reference is not shared between threads.
const std::string& file_path(std::uint64_t fingerprint) {
    thread_local DescribedPath path("npiv-", ".json");
    return path.of(fingerprint);
}

// Anything but a string of exactly the name's length in bytes yields an all-zero name instead of
// an error.
Wwn wwn_from(const json& j) {
    Wwn w{};
    if (!j.is_string()) return w;
    const std::vector<std::uint8_t> bytes = bytes_of_hex(j.get<std::string>());
    if (bytes.size() == w.size()) std::copy(bytes.begin(), bytes.end(), w.begin());
    return w;
}

json to_json(const CreatedVport& v) {
    return {{"host_no", v.host_no},   {"vp_id", v.vp_id},         {"wwnn", hex_bytes(v.wwnn)},
            {"wwpn", hex_bytes(v.wwpn)}, {"al_pa", v.al_pa},       {"options", v.options},
            {"slo_type", v.slo_type}, {"slo_value", v.slo_value}};
}

// A missing key gives 0, or a zero name, so files lacking a field still load. A number field
// holding another type, such as a string, throws, which parse_state catches.
CreatedVport vport_from(const json& j) {
    CreatedVport v;
    v.host_no = j.value("host_no", std::uint64_t{0});
    v.vp_id = j.value("vp_id", std::uint16_t{0});
    v.wwnn = wwn_from(j.value("wwnn", json()));
    v.wwpn = wwn_from(j.value("wwpn", json()));
    v.al_pa = j.value("al_pa", std::uint8_t{0});
    v.options = j.value("options", std::uint32_t{0});
    v.slo_type = j.value("slo_type", std::uint16_t{0});
    v.slo_value = j.value("slo_value", std::uint16_t{0});
    return v;
}

// The VSANs become an array of objects because their ids are numbers, which JSON does not allow as
// object keys.
json to_json(const PortNpiv& p) {
    json created = json::array();
    for (const CreatedVport& v : p.created) created.push_back(to_json(v));
    json vsans = json::array();
    for (const auto& [id, bound] : p.vsans) vsans.push_back({{"id", id}, {"vports", bound}});
    return {{"created", created}, {"deleted", p.deleted}, {"vsans", vsans}};
}

PortNpiv port_from(const json& j) {
    PortNpiv p;
    if (!j.is_object()) return p;
    for (const json& v : j.value("created", json::array())) p.created.push_back(vport_from(v));
    // Entries such as -1 or "2" are skipped one by one, without giving up the rest of the port.
    for (const json& id : j.value("deleted", json::array()))
        if (id.is_number_unsigned()) p.deleted.insert(id.get<std::uint16_t>());
    for (const json& vsan : j.value("vsans", json::array())) {
        // Made even if no vPorts follow, so an empty VSAN survives a save and load. Two entries
        // with the same id merge into one.
        std::set<std::uint32_t>& bound = p.vsans[vsan.value("id", std::uint32_t{0})];
        for (const json& id : vsan.value("vports", json::array()))
            if (id.is_number_unsigned()) bound.insert(id.get<std::uint32_t>());
    }
    return p;
}

void write_state(std::uint64_t fingerprint, const NpivState& state) {
    json ports = json::object();
    for (const auto& [host_no, port] : state.ports) ports[std::to_string(host_no)] = to_json(port);
    const std::string text = json{{"last_host_no", state.last_host_no}, {"ports", ports}}.dump(2) + "\n";
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // A failed write throws, so the caller of update_npiv does not take the change for saved.
    if (!replace_unflushed(file_path(fingerprint), [&](int fd) { return brenik::files::write_all(fd, bytes); }))
        throw std::runtime_error("cannot write " + file_path(fingerprint));
}

NpivState parse_state(const std::string& text) {
    // With exceptions turned off a syntax error yields a discarded value, which is not an object
    // and so gives the empty state.
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_object()) return {};
    NpivState state;
    try {
        state.last_host_no = doc.value("last_host_no", std::uint64_t{0});
        if (const auto ports = doc.find("ports"); ports != doc.end() && ports->is_object())
            for (const auto& [key, value] : ports->items()) state.ports[std::stoull(key)] = port_from(value);
    } catch (const std::exception&) {
        // A field of the wrong type, or a port key that is not a number.
        return {};
    }
    return state;
}

}  // namespace

// A missing or unreadable file holds no state.
std::shared_ptr<const NpivState> load_npiv(std::uint64_t fingerprint) {
    // The file is looked at at every driver request (another process may
    // have changed it) but parsed again only when its bytes changed: the
    // engine asks for each of a port's vPort slots in turn.
    static ParsedTexts<NpivState> parsed;
    // One shared empty state, so repeated loads without a file return the same pointer and
    // join_vports sees at once that nothing changed.
    static const auto kNone = std::make_shared<const NpivState>();
    const std::string& path = file_path(fingerprint);
    const auto text = read_state_file(path);
    if (!text) return kNone;
    return parsed.parse(path, text, parse_state);
}

// Loading inside the lock keeps another process's change from being lost between read and write.
// The callback gets a private copy; if it returns false, the copy is dropped and the file is not
// touched.
void update_npiv(std::uint64_t fingerprint, const std::function<bool(NpivState&)>& change) {
    with_state_lock([&] {
        NpivState state = *load_npiv(fingerprint);
        if (change(state)) write_state(fingerprint, state);
    });
}

void save_vport_slo(std::uint64_t fingerprint, std::uint64_t physical_host_no, const Wwn& wwpn,
                    std::uint16_t slo_type, std::uint16_t slo_value) {
    update_npiv(fingerprint, [&](NpivState& state) {
        // Looked up with find, so an unknown port is not added. Only created vPorts have a record
        // for these values; for any other name nothing is saved and no error is raised.
        const auto port = state.ports.find(physical_host_no);
        if (port == state.ports.end()) return false;
        const auto vport = std::ranges::find(port->second.created, wwpn, &CreatedVport::wwpn);
        if (vport == port->second.created.end()) return false;
        vport->slo_type = slo_type;
        vport->slo_value = slo_value;
        return true;
    });
}

}  // namespace bksim
