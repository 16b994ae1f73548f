// NVMe targets behind a physical port: controller numbers (callback 74),
// queue ids (75), the admin pass-through answering Identify (76) and the
// host's own NVMe identity (80).
#include "callbacks.h"
#include "images.h"

#include <algorithm>
#include <span>

namespace bksim {
namespace {

using records::RecordRef;

// Also bounds the active list: at 4 bytes an id, one page holds 1024 ids.
constexpr std::size_t kIdentifyPage = 4096;
constexpr std::uint8_t kOpcodeIdentify = 0x06;
constexpr std::uint8_t kCnsNamespace = 0;
constexpr std::uint8_t kCnsController = 1;
constexpr std::uint8_t kCnsActiveList = 2;

// The adapters that carry NVMe over FC.
constexpr std::uint16_t kNvmeDevices[] = {0x2071, 0x2081, 0x2089, 0x2181, 0x2189, 0x2261, 0x2271, 0x2281, 0x2289,
                                          0x2381, 0x2389, 0x2871, 0x2881, 0x2971, 0x2981, 0x2989, 0x2A61};

// Both the port's interface type and its adapter's device id must match. The handlers below ask
// this first, so an adapter outside the table gets kStatusNotSupported whatever the request holds.
bool serves_nvme(const PortContext& c) {
    const std::uint16_t device = c.host.adapter_of(c.port).device_id;
    return c.port.interface_type == 1 &&
           std::find(std::begin(kNvmeDevices), std::end(kNvmeDevices), device) != std::end(kNvmeDevices);
}

// The NVMe target the request's header names by WWPN.
const RemotePort* nvme_target(const PortContext& c, const RecordRef& r) {
    // A remote port of another kind gives null just as an unknown WWPN does, so callers answer
    // kStatusNoSuchDevice for both.
    const RemotePort* rp = c.port.remote(wwn_field(r, "WWPN"));
    return rp != nullptr && rp->kind == RemoteKind::NvmeTarget ? rp : nullptr;
}

// The id stays 64 bits wide so that a request's value is compared without being cut down. The
// result points into the remote port's own list.
const NvmeController* controller(const RemotePort& rp, std::uint64_t id) {
    for (const NvmeController& ctrl : rp.controllers)
        if (ctrl.id == id) return &ctrl;
    return nullptr;
}

// Text longer than the field is cut and gets no terminator: ten characters in an 8-byte field keep
// the first eight. Shorter text leaves the rest of the field as it was, which is zero because
// serve_nvme_passthru clears the page first.
void put_text(std::span<std::uint8_t> page, std::size_t at, std::size_t width, std::string_view text) {
    std::copy_n(text.begin(), std::min(width, text.size()), page.begin() + static_cast<std::ptrdiff_t>(at));
}

void controller_page(const RemotePort& rp, std::span<std::uint8_t> page) {
    const NvmeIdentity& id = rp.identity;
    records::put_le(page, 0, 2, id.vendor);
    records::put_le(page, 2, 2, id.subvendor);
    put_text(page, 4, 20, id.serial);
    put_text(page, 24, 40, id.model);
    put_text(page, 64, 8, id.fw_revision);
    std::copy(id.ieee_oui.begin(), id.ieee_oui.end(), page.begin() + 73);
    std::copy(id.fru_guid.begin(), id.fru_guid.end(), page.begin() + 100);
    // The field takes the highest namespace id, not the number of namespaces: ids 1, 2 and 5 give
    // 5, and a target without namespaces gives 0.
    std::uint32_t nn = 0;
    for (const NvmeNamespace& ns : rp.namespaces) nn = std::max(nn, ns.id);
    records::put_le(page, 516, 4, nn);
    put_text(page, 768, 256, id.subnqn);
}

void namespace_page(const NvmeNamespace& ns, std::span<std::uint8_t> page) {
    records::put_le(page, 0, 8, ns.nsze);
    records::put_le(page, 8, 8, ns.ncap);
    records::put_le(page, 16, 8, ns.nuse);
    page[25] = static_cast<std::uint8_t>(ns.lbads.size() - 1);  // NLBAF, zero-based
    page[26] = ns.flbas;
    // Each format takes a 4-byte entry from byte 128 on, with the block size as a power of two in
    // its third byte: format 1 lands in byte 134, and a value of 9 there means 512-byte blocks.
    for (std::size_t i = 0; i < ns.lbads.size(); ++i) page[128 + 4 * i + 2] = ns.lbads[i];
}

// Active namespace ids above `after`, ascending, ended by a zero id.
void active_list(const RemotePort& rp, std::uint32_t after, std::span<std::uint8_t> page) {
    // With `after` 0 every nonzero id is listed. Given ids 5, 1 and 3 and `after` 1, the page
    // starts 3, 5, 0. The ending zero is not written here: it comes from the cleared page, and a
    // list that fills all 1024 places has none.
    std::vector<std::uint32_t> ids;
    for (const NvmeNamespace& ns : rp.namespaces)
        if (ns.id > after) ids.push_back(ns.id);
    std::sort(ids.begin(), ids.end());
    const std::size_t n = std::min<std::size_t>(ids.size(), kIdentifyPage / 4);
    for (std::size_t i = 0; i < n; ++i) records::put_le(page, 4 * i, 4, ids[i]);
}

}  // namespace

std::uint32_t serve_nvme_ctrl_nums(PortContext& c, RecordRef& r) {
    if (!serves_nvme(c)) return kStatusNotSupported;
    const RemotePort* rp = nvme_target(c, r);
    if (rp == nullptr) return kStatusNoSuchDevice;
    // Slots are 16 bits wide, so the loop's bound is half the byte count. Controller 0 goes to
    // slot 1 (bytes 2 and 3), controller 1 to slot 3 (bytes 6 and 7).
    const auto slots = r.bytes("CtrlNums");
    // Controllers sit in odd slots, so that empty slots come between them.
    for (std::size_t i = 0; i < rp->controllers.size() && 2 * i + 1 < slots.size() / 2; ++i)
        records::put_le(slots, 2 * (2 * i + 1), 2, rp->controllers[i].id);
    r.put("ValidCtrlNumCount", rp->controllers.size());
    return kStatusOk;
}

std::uint32_t serve_nvme_queue_ids(PortContext& c, RecordRef& r) {
    if (!serves_nvme(c)) return kStatusNotSupported;
    const RemotePort* rp = nvme_target(c, r);
    if (rp == nullptr) return kStatusNoSuchDevice;
    const NvmeController* ctrl = controller(*rp, r.get("CtrlNum"));
    if (ctrl == nullptr) return kStatusNoSuchDevice;
    const auto bitmap = r.bytes("QID");
    // One bit per queue id, lowest bit first: queue 10 sets bit 2 of byte 1.
    for (const std::uint16_t q : ctrl->queue_ids) bitmap[q / 8] |= static_cast<std::uint8_t>(1u << (q % 8));
    r.put("ValidQueueIDCount", ctrl->queue_ids.size());
    return kStatusOk;
}

std::uint32_t serve_nvme_passthru(PortContext& c, RecordRef& r) {
    if (!serves_nvme(c)) return kStatusNotSupported;
    const RemotePort* rp = nvme_target(c, r);
    if (rp == nullptr) return kStatusNoSuchDevice;
    // The controller only has to exist on the target; the pages below are built from the target
    // and its namespaces, so its controllers all answer alike.
    const NvmeController* ctrl = controller(*rp, r.get("CtrlNum"));
    if (ctrl == nullptr) return kStatusNoSuchDevice;
    const auto cmd = r.bytes("Cmd");
    // Bytes 4 to 7 of an NVMe command hold the namespace id, and byte 40 selects the Identify
    // page. The id names the namespace for kCnsNamespace, is the lower bound for kCnsActiveList
    // and is ignored for kCnsController.
    const std::uint32_t nsid = static_cast<std::uint32_t>(records::get_le(cmd, 4, 4));
    const std::uint8_t cns = cmd[40];
    // Admin commands go to the admin queue; only Identify is answered.
    if (r.get("QueueID") != 0 || r.get("Direction") != 1 || cmd[0] != kOpcodeIdentify) return kStatusInvalidRequest;
    // Cleared before the page is chosen, since the page builders write only the fields they fill.
    // A request refused below therefore still leaves the buffer zeroed, with Length untouched.
    const auto page = r.bytes("Buffer").first(kIdentifyPage);
    std::fill(page.begin(), page.end(), std::uint8_t{0});
    switch (cns) {
    case kCnsController: controller_page(*rp, page); break;
    case kCnsNamespace: {
        const NvmeNamespace* ns = rp->find_namespace(nsid);
        if (ns == nullptr) return kStatusInvalidRequest;
        namespace_page(*ns, page);
        break;
    }
    case kCnsActiveList: active_list(*rp, nsid, page); break;
    default: return kStatusInvalidRequest;
    }
    r.put("Length", kIdentifyPage);
    return kStatusOk;
}

std::uint32_t serve_nvme_host_info(PortContext& c, RecordRef& r) {
    if (!serves_nvme(c)) return kStatusNotSupported;
    // The identity is asked for by adapter, not by port, so it does not depend on which of an
    // adapter's ports the request came through.
    const NvmeHostIdentity host = nvme_host_identity(c.host.adapter_of(c.port));
    r.put_bytes("host_id", host.id);
    r.put_text("host_nqn", host.nqn);
    return kStatusOk;
}

}  // namespace bksim
