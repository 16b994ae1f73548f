// The converged interface's port data: FCoE port identity, the DCBX
// parameter block and the XGMAC statistics block, served only on adapters of
// the FCoE device set.
#include "callbacks.h"

namespace bksim {
namespace {

using records::RecordRef;

bool fcoe(const PortContext& c) { return fcoe_group(c.host.adapter_of(c.port).group); }

}  // namespace

std::uint32_t serve_cna_port(PortContext& c, RecordRef& r) {
    if (!fcoe(c)) return kStatusNotSupported;
    const CnaPortData& d = c.port.services.cna;
    r.put("cna_port.vlan_id", d.vlan_id);
    r.put_bytes("cna_port.vn_port_mac_address", d.mac);
    r.put("cna_port.fabric_param", d.fabric_param);
    return kStatusOk;
}

std::uint32_t serve_cna_dcbx(PortContext& c, RecordRef& r) {
    if (!fcoe(c)) return kStatusNotSupported;
    r.put_bytes("dcbx_param", c.port.services.cna.dcbx);
    return kStatusOk;
}

std::uint32_t serve_cna_xgmac(PortContext& c, RecordRef& r) {
    if (!fcoe(c)) return kStatusNotSupported;
    r.put_bytes("xgmac_stats", c.runtime.xgmac ? *c.runtime.xgmac : c.port.services.cna.xgmac);
    return kStatusOk;
}

}  // namespace bksim
