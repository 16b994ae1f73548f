// The driver's persistent LUN names: per port, one text per target id and
// LUN, the names joined by ';'. Kept with the ports' saved state, so that
// every process sees them until a reset.
#include "bksim/control.h"
#include "host.h"
#include "port_state.h"
#include "simulator.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace bksim {
namespace {

constexpr char kSeparator = ';';

std::string lun_key(std::uint16_t target_id, std::uint16_t lun) {
    return std::to_string(target_id) + ":" + std::to_string(lun);
}

// The driver names only the LUNs of the SCSI targets it discovered.
bool has_lun(const Port& port, std::uint16_t target_id, std::uint16_t lun) {
    return std::ranges::any_of(port.remote_ports, [&](const RemotePort& rp) {
        return rp.kind == RemoteKind::ScsiTarget && rp.target_id == target_id && rp.find_lun(lun) != nullptr;
    });
}

std::vector<std::string> split_names(std::string_view text) {
    std::vector<std::string> names;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(kSeparator), text.size());
        if (end > 0) names.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return names;
}

std::string join_names(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += kSeparator;
        text += name;
    }
    return text;
}

// Adds or removes the name in the LUN's text; the text is left as it was
// unless the result is `added` or `deleted`.
UdevNameResult apply_change(std::string& text, std::string_view name, bool add) {
    if (add) {
        const std::size_t joined = text.size() + (text.empty() ? 0 : 1) + name.size();
        if (joined > kUdevNamesMax) return UdevNameResult::refused;
        if (!text.empty()) text += kSeparator;
        text += name;
        return UdevNameResult::added;
    }
    std::vector<std::string> names = split_names(text);
    const auto found = std::ranges::find(names, name);
    if (found == names.end()) return UdevNameResult::not_there;
    names.erase(found);
    text = join_names(names);
    return UdevNameResult::deleted;
}

}  // namespace

std::string Simulator::udev_names(std::uint64_t host_no, std::uint16_t target_id, std::uint16_t lun) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    known_port(host_no);
    const PortDiagState state = load_port_state(fingerprint_, host_no);
    const auto found = state.udev_names.find(lun_key(target_id, lun));
    return found == state.udev_names.end() ? std::string{} : found->second;
}

UdevNameResult Simulator::change_udev_name(std::uint64_t host_no, std::uint16_t target_id, std::uint16_t lun,
                                           std::string_view name, bool add) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Port& port = known_port(host_no);
    // A name holding the separator would read back as two names.
    if (name.empty() || name.find(kSeparator) != std::string_view::npos || !has_lun(port, target_id, lun))
        return UdevNameResult::refused;
    UdevNameResult result = UdevNameResult::refused;
    update_port_state(fingerprint_, host_no, [&](PortDiagState& s) {
        const std::string key = lun_key(target_id, lun);
        std::string& text = s.udev_names[key];
        result = apply_change(text, name, add);
        if (text.empty()) s.udev_names.erase(key);
    });
    return result;
}

std::string udev_names(std::uint64_t host_no, std::uint16_t target_id, std::uint16_t lun) {
    return Simulator::instance().udev_names(host_no, target_id, lun);
}

UdevNameResult set_udev_name(std::uint64_t host_no, std::uint16_t target_id, std::uint16_t lun,
                             std::string_view name) {
    return Simulator::instance().change_udev_name(host_no, target_id, lun, name, true);
}

UdevNameResult delete_udev_name(std::uint64_t host_no, std::uint16_t target_id, std::uint16_t lun,
                                std::string_view name) {
    return Simulator::instance().change_udev_name(host_no, target_id, lun, name, false);
}

}  // namespace bksim
