// NPIV as the driver keeps it: each physical port's vPort table (the
// described vPorts on its function and those created since) and its VSANs,
// saved for every process; created vPorts join the ports at the next
// interface open.
#include "bksim/control.h"
#include "host.h"
#include "npiv_store.h"
#include "simulator.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace bksim {
namespace {

// One live vPort of a physical port's table.
struct TableEntry {
    // Created vPorts are numbered from 1, see lowest_free_vp_id.
    std::uint32_t vp_id = 0;
    Wwn wwnn{};
    Wwn wwpn{};
};

// Type 3 marks a vPort and type 1 a physical port throughout this code. The function number is
// compared together with the adapter, because a vPort belongs to its physical port only if both
// agree.
bool on_function_of(const Port& port, const Port& physical) {
    return port.interface_type == 3 && port.adapter == physical.adapter && port.function == physical.function;
}

// The physical port's live vPorts in vp_id order.
std::vector<TableEntry> vport_table(const std::vector<Port>& described, const Port& physical, const PortNpiv& npiv) {
    // The described list has to be the description's own ports, not host_->ports, since
    // join_vports has already added created vPorts to the latter. The deleted set is applied to
    // described vPorts alone; a created one that is deleted leaves npiv.created altogether.
    std::vector<TableEntry> table;
    for (const Port& p : described)
        if (on_function_of(p, physical) && !npiv.deleted.contains(p.vp_id)) table.push_back({p.vp_id, p.wwnn, p.wwpn});
    for (const CreatedVport& v : npiv.created) table.push_back({v.vp_id, v.wwnn, v.wwpn});
    // The order is needed, not cosmetic: lowest_free_vp_id stops at the first gap, and vport_info
    // takes its index as a position in this table.
    std::ranges::sort(table, {}, &TableEntry::vp_id);
    return table;
}

// Looks up without inserting, so it works on the shared const state. The reference points into the
// given state, or to the static empty record, and is good only as long as that state lives.
const PortNpiv& npiv_of(const NpivState& state, std::uint64_t host_no) {
    static const PortNpiv kNone;
    const auto it = state.ports.find(host_no);
    return it == state.ports.end() ? kNone : it->second;
}

// The three forms of a name that was never set.
bool unset_wwpn(const Wwn& wwpn) {
    // One value has to fill the whole name: the character '0' (0x30), the byte 0x00 or the byte
    // 0xFF. A name mixing them counts as set.
    return std::ranges::all_of(wwpn, [](std::uint8_t b) { return b == '0'; }) ||
           std::ranges::all_of(wwpn, [](std::uint8_t b) { return b == 0x00; }) ||
           std::ranges::all_of(wwpn, [](std::uint8_t b) { return b == 0xFF; });
}

// Whether a live port of the host, described or created, holds the name.
bool wwpn_held(const Host& host, const std::vector<Port>& described, const NpivState& state, const Wwn& wwpn) {
    // A described vPort gives up its name once it is deleted on its physical port, so the name can
    // be used again. A port of another type keeps its name for good, as does a vPort whose owner
    // is not a physical port, because there is no deleted set to consult for it.
    for (const Port& p : described) {
        if (p.wwpn != wwpn) continue;
        if (p.interface_type != 3) return true;
        const Port& owner = host.physical_of(p);
        if (owner.interface_type != 1 || !npiv_of(state, owner.host_no).deleted.contains(p.vp_id)) return true;
    }
    // The created vPorts of all ports are searched, not just those of the port being changed: a
    // name is unique across the host.
    for (const auto& [host_no, npiv] : state.ports)
        if (std::ranges::any_of(npiv.created, [&](const CreatedVport& v) { return v.wwpn == wwpn; })) return true;
    return false;
}

// Needs the table in ascending order. Ids 1, 2, 4 give 3: id moves to 2, then 3, and 4 is beyond
// it. An empty table gives 1, and 1, 2, 3 give 4.
std::uint32_t lowest_free_vp_id(const std::vector<TableEntry>& table) {
    std::uint32_t id = 1;
    for (const TableEntry& e : table) {
        if (e.vp_id > id) break;
        if (e.vp_id == id) ++id;
    }
    return id;
}

// The next AL_PA above the physical port's that no port of the host with
// the same domain and area uses.
std::uint8_t next_al_pa(const std::vector<Port>& described, const NpivState& state, const Port& physical) {
    // The low byte of the port id is the AL_PA and the two bytes above it are domain and area:
    // 0x010203 has domain and area 0x010200 and AL_PA 0x03.
    const std::uint32_t domain_area = physical.port_id & 0xFFFF00u;
    std::vector<bool> used(256, false);
    // Deleted vPorts are not left out here, so the AL_PA of a described vPort stays taken even
    // after its deletion.
    for (const Port& p : described)
        if ((p.port_id & 0xFFFF00u) == domain_area) used[p.port_id & 0xFFu] = true;
    // A created vPort stores only its AL_PA; domain and area come from the physical port it is
    // saved under. Saved ports that the description does not have are passed over.
    for (const auto& [host_no, npiv] : state.ports) {
        const auto owner = std::ranges::find(described, host_no, &Port::host_no);
        if (owner == described.end() || (owner->port_id & 0xFFFF00u) != domain_area) continue;
        for (const CreatedVport& v : npiv.created) used[v.al_pa] = true;
    }
    // With the physical port at 0x10 and 0x11 in use this gives 0x12. At 0xFF the loop does not
    // run at all and the search goes straight to the second one.
    for (std::uint32_t al_pa = (physical.port_id & 0xFFu) + 1; al_pa < 256; ++al_pa)
        if (!used[al_pa]) return static_cast<std::uint8_t>(al_pa);
    // Nothing was free above the port, so the search starts again from 1. Zero is never handed out
    // as a free address, which lets it mean that none is left.
    for (std::uint32_t al_pa = 1; al_pa < 256; ++al_pa)
        if (!used[al_pa]) return static_cast<std::uint8_t>(al_pa);
    return 0;
}

// last_host_no remembers the highest number given out, so the number of a deleted vPort does not
// come back. With described ports up to 7 and a last number of 9 the result is 10, even if vPort 9
// is gone.
std::uint64_t next_host_no(const std::vector<Port>& described, const NpivState& state) {
    std::uint64_t highest = state.last_host_no;
    for (const Port& p : described) highest = std::max(highest, p.host_no);
    return highest + 1;
}

// The VSAN a vPort is bound to, if any.
std::optional<std::uint32_t> bound_vsan(const PortNpiv& npiv, std::uint32_t vp_id) {
    // The first hit is enough, because change_vsan refuses to bind a vPort that is already bound.
    for (const auto& [id, bound] : npiv.vsans)
        if (bound.contains(vp_id)) return id;
    return std::nullopt;
}

bool has_vport(const std::vector<TableEntry>& table, std::uint32_t vp_id) {
    return std::ranges::find(table, vp_id, &TableEntry::vp_id) != table.end();
}

}  // namespace

const Port* Simulator::physical_port(std::uint64_t host_no) const {
    const Port& port = known_port(host_no);
    return port.interface_type == 1 ? &port : nullptr;
}

// Rebuilds the host's port list from the description and the saved state, then brings the runtime
// entries into line with it. It takes no lock itself, although it replaces data the methods below
// use under mutex_.
void Simulator::join_vports() {
    const std::shared_ptr<const NpivState> saved = load_npiv(fingerprint_);
    // The pointer comparison settles the usual case cheaply; the comparison by value catches a
    // file that was parsed anew but says the same. On the first call joined_npiv_ is null and the
    // list is always built.
    if (joined_npiv_ && (joined_npiv_ == saved || *joined_npiv_ == *saved)) {
        joined_npiv_ = saved;
        return;
    }
    const NpivState& state = *saved;
    std::vector<Port> ports;
    for (const Port& p : described_ports_) {
        // When physical_of hands back the vPort itself there is no separate owner whose deleted
        // set could apply, and the vPort stays.
        if (p.interface_type == 3) {
            const Port& physical = host_->physical_of(p);
            if (&physical != &p && npiv_of(state, physical.host_no).deleted.contains(p.vp_id)) continue;
        }
        ports.push_back(p);
    }
    // Vports saved under a port the host does not have, or under one that is not physical, are
    // left out of the list but remain in the file.
    for (const auto& [host_no, npiv] : state.ports) {
        const Port* physical = host_->find_port(host_no);
        if (physical == nullptr || physical->interface_type != 1) continue;
        for (const CreatedVport& v : npiv.created) ports.push_back(created_port(*host_, *physical, v));
    }
    // The list is built aside and swapped in whole, since the lookups above still work on the
    // host's current ports. References to elements of the old list end here.
    host_->ports = std::move(ports);
    // Removed and added ports shift the positions, so the index is made anew. This has to come
    // before the find_port calls that follow.
    host_->port_index.clear();
    for (std::size_t i = 0; i < host_->ports.size(); ++i) host_->port_index.emplace(host_->ports[i].host_no, i);
    // Drops the runtime of ports that are gone; ports that remain keep theirs, including any link
    // change made in this process.
    std::erase_if(runtime_, [&](const auto& entry) { return host_->find_port(entry.first) == nullptr; });
    for (const Port& p : host_->ports) {
        if (runtime_.contains(p.host_no)) continue;
        // A vPort starts with its physical port's link as this process sees it.
        const Port& physical = host_->physical_of(p);
        const bool link_up = physical.interface_type == 1 && runtime_[physical.host_no].link_up;
        PortRuntime& rt = runtime_[p.host_no];
        rt.link_up = link_up;
        rt.link_as_described = false;
        rt.diag.loopback = p.diag.loopback;
    }
    joined_npiv_ = saved;
}

// The checks that need no saved state come first. Those on names and free places run inside
// update_npiv, on the state just read under its lock, so two processes cannot both take the same
// name or id.
VportCreated Simulator::vport_create(std::uint64_t host_no, const Wwn& wwnn, const Wwn& wwpn, std::uint32_t options) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Port* physical = physical_port(host_no);
    if (physical == nullptr) return {NpivResult::not_physical};
    if (unset_wwpn(wwpn)) return {NpivResult::unset_wwpn};
    if (options > kMaxVportOptions) return {NpivResult::bad_options};
    VportCreated created{};
    update_npiv(fingerprint_, [&](NpivState& state) {
        const std::vector<TableEntry> table = vport_table(described_ports_, *physical, npiv_of(state, host_no));
        // Tested before the capacity, so a name in use is reported as wwpn_taken even when the
        // table is full.
        if (wwpn_held(*host_, described_ports_, state, wwpn)) {
            created.result = NpivResult::wwpn_taken;
            return false;
        }
        if (table.size() >= physical->max_vports) {
            created.result = NpivResult::table_full;
            return false;
        }
        CreatedVport v;
        v.host_no = next_host_no(described_ports_, state);
        // The table has fewer than max_vports entries here, so the lowest free id is at most
        // max_vports: with ids 1 and 2 and a limit of 4 it is 3.
        v.vp_id = static_cast<std::uint16_t>(lowest_free_vp_id(table));
        v.wwnn = wwnn;
        v.wwpn = wwpn;
        v.al_pa = next_al_pa(described_ports_, state, *physical);
        v.options = options;
        // Saved together with the vPort, so that next_host_no still knows the number after the
        // vPort is deleted.
        state.last_host_no = v.host_no;
        state.ports[host_no].created.push_back(v);
        created = {NpivResult::done, v.vp_id};
        return true;
    });
    return created;
}

NpivResult Simulator::vport_delete(std::uint64_t host_no, std::uint32_t vp_id) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Port* physical = physical_port(host_no);
    if (physical == nullptr) return NpivResult::not_physical;
    NpivResult result = NpivResult::done;
    update_npiv(fingerprint_, [&](NpivState& state) {
        if (!has_vport(vport_table(described_ports_, *physical, npiv_of(state, host_no)), vp_id)) {
            result = NpivResult::no_such_vport;
            return false;
        }
        PortNpiv& npiv = state.ports[host_no];
        const auto created = std::ranges::find(npiv.created, vp_id, &CreatedVport::vp_id);
        // Created vPorts have to be looked at first. If described vPort 2 was deleted and a new
        // one took id 2, deleting 2 must erase the new one; the old one stays in the deleted set.
        // A described vPort cannot be erased, so its id is recorded instead.
        if (created != npiv.created.end())
            npiv.created.erase(created);
        else
            npiv.deleted.insert(static_cast<std::uint16_t>(vp_id));
        // Ids are reused, so a binding left behind would pass to the next vPort with this id and
        // also keep its VSAN from being removed.
        for (auto& [id, bound] : npiv.vsans) bound.erase(vp_id);
        return true;
    });
    return result;
}

// The index is a position in the sorted table, not a vp_id, and can shift when vPorts come or go
// between calls. Past the end the answer is empty.
std::optional<VportInfo> Simulator::vport_info(std::uint64_t host_no, std::uint32_t index) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Port* physical = physical_port(host_no);
    if (physical == nullptr) return std::nullopt;
    // Held in a local for the whole call because npiv below is a reference into it.
    const std::shared_ptr<const NpivState> state = load_npiv(fingerprint_);
    const PortNpiv& npiv = npiv_of(*state, host_no);
    const std::vector<TableEntry> table = vport_table(described_ports_, *physical, npiv);
    if (index >= table.size()) return std::nullopt;
    const TableEntry& entry = table[index];
    VportInfo info;
    info.used = static_cast<std::uint32_t>(table.size());
    // Guards the unsigned subtraction: a description with 5 vPorts and a limit of 4 gives 0 free,
    // not a huge number.
    info.free = physical->max_vports > info.used ? physical->max_vports - info.used : 0;
    info.id = entry.vp_id;
    // This is the link of the physical port, not the vPort's own runtime link.
    info.state = runtime_[host_no].link_up ? 1 : 0;
    info.bound = bound_vsan(npiv, entry.vp_id).value_or(0);
    info.wwnn = entry.wwnn;
    info.wwpn = entry.wwpn;
    return info;
}

// Handles all four VSAN changes; vp_id is read only for bind and unbind.
NpivResult Simulator::change_vsan(std::uint64_t host_no, VsanChange change, std::uint32_t vsan_id,
                                  std::uint32_t vp_id) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Port* physical = physical_port(host_no);
    if (physical == nullptr) return NpivResult::not_physical;
    if (vsan_id > kMaxVsanId) return NpivResult::bad_vsan_id;
    NpivResult result = NpivResult::done;
    // Decides on the port's state; false leaves the file as it was.
    auto decide = [&](NpivState& state) {
        const std::vector<TableEntry> table = vport_table(described_ports_, *physical, npiv_of(state, host_no));
        // May add an empty record for the port. That does no harm on a refusal, since update_npiv
        // works on a copy and drops it.
        PortNpiv& npiv = state.ports[host_no];
        const auto vsan = npiv.vsans.find(vsan_id);
        if (change == VsanChange::create) {
            if (vsan != npiv.vsans.end()) return NpivResult::vsan_exists;
            if (npiv.vsans.size() >= physical->max_vsans) return NpivResult::table_full;
            // The lookup alone inserts the VSAN, with no vPorts bound.
            npiv.vsans[vsan_id];
            return NpivResult::done;
        }
        if (vsan == npiv.vsans.end()) return NpivResult::no_such_vsan;
        switch (change) {
        case VsanChange::remove:
            // Its vPorts have to be unbound or deleted first.
            if (!vsan->second.empty()) return NpivResult::vsan_in_use;
            npiv.vsans.erase(vsan);
            return NpivResult::done;
        case VsanChange::bind:
            if (!has_vport(table, vp_id)) return NpivResult::no_such_vport;
            // Applies to a binding in any VSAN, including this one, so binding twice is refused
            // too.
            if (bound_vsan(npiv, vp_id)) return NpivResult::already_bound;
            vsan->second.insert(vp_id);
            return NpivResult::done;
        case VsanChange::unbind:
            if (!has_vport(table, vp_id)) return NpivResult::no_such_vport;
            // erase returns how many ids it removed; 0 means the vPort is unbound or bound to a
            // different VSAN.
            if (!vsan->second.erase(vp_id)) return NpivResult::not_bound;
            return NpivResult::done;
        // Already answered above; the case is listed so that the switch names every change handled
        // here.
        case VsanChange::create:
            break;
        }
        return NpivResult::done;
    };
    update_npiv(fingerprint_, [&](NpivState& state) {
        result = decide(state);
        return result == NpivResult::done;
    });
    return result;
}

std::optional<VsanInfo> Simulator::vsan_info(std::uint64_t host_no, std::uint32_t index) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Port* physical = physical_port(host_no);
    if (physical == nullptr) return std::nullopt;
    const std::shared_ptr<const NpivState> state = load_npiv(fingerprint_);
    const PortNpiv& npiv = npiv_of(*state, host_no);
    if (index >= npiv.vsans.size()) return std::nullopt;
    const auto vsan = std::next(npiv.vsans.begin(), index);
    VsanInfo info;
    info.used = static_cast<std::uint32_t>(npiv.vsans.size());
    info.free = physical->max_vsans > info.used ? physical->max_vsans - info.used : 0;
    // The handle is the physical port's host number cut to 32 bits.
    info.handle = static_cast<std::uint32_t>(host_no);
    info.id = vsan->first;
    // The bound ids are kept in a set, so they come out in ascending order.
    info.vp_ids.assign(vsan->second.begin(), vsan->second.end());
    return info;
}

VportCreated vport_create(std::uint64_t host_no, const Wwn& wwnn, const Wwn& wwpn, std::uint32_t options) {
    return Simulator::instance().vport_create(host_no, wwnn, wwpn, options);
}

NpivResult vport_delete(std::uint64_t host_no, std::uint32_t vp_id) {
    return Simulator::instance().vport_delete(host_no, vp_id);
}

std::optional<VportInfo> vport_info(std::uint64_t host_no, std::uint32_t index) {
    return Simulator::instance().vport_info(host_no, index);
}

// The 0 passed as vp_id here and in vsan_delete is a filler that change_vsan does not read for
// these changes.
NpivResult vsan_create(std::uint64_t host_no, std::uint32_t vsan_id) {
    return Simulator::instance().change_vsan(host_no, Simulator::VsanChange::create, vsan_id, 0);
}

NpivResult vsan_delete(std::uint64_t host_no, std::uint32_t vsan_id) {
    return Simulator::instance().change_vsan(host_no, Simulator::VsanChange::remove, vsan_id, 0);
}

NpivResult vsan_bind(std::uint64_t host_no, std::uint32_t vsan_id, std::uint32_t vp_id) {
    return Simulator::instance().change_vsan(host_no, Simulator::VsanChange::bind, vsan_id, vp_id);
}

NpivResult vsan_unbind(std::uint64_t host_no, std::uint32_t vsan_id, std::uint32_t vp_id) {
    return Simulator::instance().change_vsan(host_no, Simulator::VsanChange::unbind, vsan_id, vp_id);
}

std::optional<VsanInfo> vsan_info(std::uint64_t host_no, std::uint32_t index) {
    return Simulator::instance().vsan_info(host_no, index);
}

}  // namespace bksim
