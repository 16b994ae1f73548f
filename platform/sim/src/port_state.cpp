#include "port_state.h"

#include "bksim/control.h"
#include "brenik/files.h"
#include "state.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace bksim {
namespace {

using json = nlohmann::json;

std::string file_path(std::uint64_t fingerprint) { return state_dir() + "/ports-" + hex64(fingerprint) + ".json"; }

// The saved document; a missing or unreadable file holds no state.
json read_document(std::uint64_t fingerprint) {
    const auto text = brenik::files::read_file(file_path(fingerprint));
    if (!text) return json::object();
    json doc = json::parse(*text, nullptr, false);
    return doc.is_object() ? doc : json::object();
}

PortDiagState from_json(const json& j) {
    PortDiagState s;
    if (!j.is_object()) return s;
    s.stats_zeroed = j.value("stats_zeroed", false);
    s.scm_v1_zeroed = j.value("scm_v1_zeroed", false);
    s.scm_v2_zeroed = j.value("scm_v2_zeroed", false);
    s.link_group_read = j.value("link_group_read", false);
    s.fec_group_read = j.value("fec_group_read", false);
    s.scmr_control_flags = j.value("scmr_control_flags", std::uint8_t{0});
    s.scmr_profile = j.value("scmr_profile", std::uint8_t{0});
    if (const auto b = j.find("beacon"); b != j.end() && b->is_number_unsigned()) s.beacon = b->get<std::uint32_t>();
    if (const auto b = j.find("began_ns"); b != j.end() && b->is_number_integer()) s.began_ns = b->get<std::int64_t>();
    if (const auto t = j.find("stats_reset_ns"); t != j.end() && t->is_number_integer())
        s.stats_reset_ns = t->get<std::int64_t>();
    if (const auto q = j.find("qos"); q != j.end() && q->is_array()) {
        std::vector<QosEntry> entries;
        for (const json& e : *q) {
            if (!e.is_object()) continue;
            QosEntry entry;
            entry.type = e.value("type", std::uint8_t{0});
            entry.val = e.value("val", std::uint8_t{0});
            const auto wwpn = e.value("wwpn", std::vector<std::uint8_t>{});
            if (wwpn.size() == entry.wwpn.size()) std::copy(wwpn.begin(), wwpn.end(), entry.wwpn.begin());
            entries.push_back(entry);
        }
        s.qos = std::move(entries);
    }
    if (const auto ls = j.find("link_speed"); ls != j.end() && ls->is_object())
        for (const auto& [k, v] : ls->items())
            if (v.is_number_unsigned()) s.link_speed[k] = v.get<std::uint16_t>();
    if (const auto lq = j.find("lun_qos"); lq != j.end() && lq->is_object())
        for (const auto& [k, v] : lq->items())
            if (v.is_array()) s.lun_qos[k] = v.get<std::vector<std::uint8_t>>();
    return s;
}

json to_json(const PortDiagState& s) {
    json j = {{"stats_zeroed", s.stats_zeroed},     {"scm_v1_zeroed", s.scm_v1_zeroed},
              {"scm_v2_zeroed", s.scm_v2_zeroed},   {"link_group_read", s.link_group_read},
              {"fec_group_read", s.fec_group_read}, {"scmr_control_flags", s.scmr_control_flags},
              {"scmr_profile", s.scmr_profile}};
    if (s.beacon) j["beacon"] = *s.beacon;
    if (s.began_ns) j["began_ns"] = *s.began_ns;
    if (s.stats_reset_ns) j["stats_reset_ns"] = *s.stats_reset_ns;
    if (s.qos) {
        json entries = json::array();
        for (const QosEntry& e : *s.qos)
            entries.push_back(
                {{"type", e.type}, {"val", e.val}, {"wwpn", std::vector<std::uint8_t>(e.wwpn.begin(), e.wwpn.end())}});
        j["qos"] = std::move(entries);
    }
    if (!s.link_speed.empty()) j["link_speed"] = s.link_speed;
    if (!s.lun_qos.empty()) j["lun_qos"] = s.lun_qos;
    return j;
}

}  // namespace

PortDiagState load_port_state(std::uint64_t fingerprint, std::uint64_t host_no) {
    const json doc = read_document(fingerprint);
    const auto it = doc.find(std::to_string(host_no));
    return it == doc.end() ? PortDiagState{} : from_json(*it);
}

PortDiagState update_port_state(std::uint64_t fingerprint, std::uint64_t host_no,
                                const std::function<void(PortDiagState&)>& change) {
    PortDiagState state;
    with_state_lock([&] {
        json doc = read_document(fingerprint);
        const std::string key = std::to_string(host_no);
        state = doc.contains(key) ? from_json(doc[key]) : PortDiagState{};
        change(state);
        doc[key] = to_json(state);
        if (!brenik::files::write_atomic(file_path(fingerprint), doc.dump(2) + "\n"))
            throw std::runtime_error("cannot write " + file_path(fingerprint));
    });
    return state;
}

}  // namespace bksim
