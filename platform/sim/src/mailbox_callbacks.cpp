// Firmware mailbox pass-through (callback 77) and the port-security view of
// the remote ports (callback 78).
#include "bksim/constants.h"
#include "callbacks.h"

#include <algorithm>
#include <array>
#include <vector>

namespace bksim {
namespace {

using records::RecordRef;

// Size of both register arrays and the most registers a caller may pass in or ask for, so loops
// over either count stay inside the arrays.
constexpr std::size_t kRegisters = 32;
// Output register 0 of a command the firmware completed.
constexpr std::uint16_t kMailboxComplete = 0x4000;

using Registers = std::array<std::uint16_t, kRegisters>;
using MailboxCommand = void (*)(const PortContext&, const Registers& in, Registers& out);

void mbx_no_operation(const PortContext&, const Registers&, Registers&) {}

// About firmware: the running firmware's three version numbers.
void mbx_about_firmware(const PortContext& c, const Registers&, Registers& out) {
    const Version4& v = c.host.adapter_of(c.port).firmware_numbers;
    out[1] = v[0];
    out[2] = v[1];
    out[3] = v[2];
}

// Get ID: the port's id (AL_PA and area in register 2, domain in 3) and its
// virtual port id.
void mbx_get_id(const PortContext& c, const Registers&, Registers& out) {
    // A port id of 0x010203 gives 0x0203 in register 2 and 0x0001 in register 3.
    out[2] = static_cast<std::uint16_t>(c.port.port_id & 0xFFFF);
    out[3] = static_cast<std::uint16_t>(c.port.port_id >> 16);
    out[9] = c.port.vp_id;
}

// Get firmware state: 3 ready (link up), 4 loss of sync.
void mbx_firmware_state(const PortContext& c, const Registers&, Registers& out) { out[1] = c.runtime.link_up ? 3 : 4; }

// Echo: input registers 1 to 7 come back.
void mbx_echo(const PortContext&, const Registers& in, Registers& out) {
    // Starts at register 1, because register 0 already holds the completion code serve_mailbox put
    // there.
    std::copy_n(in.begin() + 1, 7, out.begin() + 1);
}

// Input register 0 selects the row, so a new command is one handler and one row.
struct MailboxEntry {
    std::uint16_t code;
    MailboxCommand run;
};

constexpr MailboxEntry kMailboxCommands[] = {
    {0x0000, mbx_no_operation},   {0x0008, mbx_about_firmware}, {0x0020, mbx_get_id},
    {0x0069, mbx_firmware_state}, {0x007E, mbx_echo},
};

// Initiators and any other kind fall out of the switch to 3.
std::uint8_t security_type(const RemotePort& rp) {
    switch (rp.kind) {
    case RemoteKind::ScsiTarget: return 1;
    case RemoteKind::NvmeTarget: return 2;
    case RemoteKind::Initiator: break;
    }
    return 3;
}

}  // namespace

std::uint32_t serve_mailbox(PortContext& c, RecordRef& r) {
    // Both counts are in registers, not bytes, and are checked before anything is read or run.
    const std::uint64_t in_count = r.get("mbx_in_count");
    const std::uint64_t out_count = r.get("mbx_out_count");
    if (in_count > kRegisters || out_count > kRegisters) return kStatusInvalidRequest;
    // Registers past in_count stay zero. With a count of 0 the command code is therefore 0x0000,
    // the no-operation.
    Registers in{};
    const auto in_bytes = r.bytes("mbx_in");
    for (std::size_t i = 0; i < in_count; ++i) in[i] = static_cast<std::uint16_t>(records::get_le(in_bytes, 2 * i, 2));
    const auto it = std::find_if(std::begin(kMailboxCommands), std::end(kMailboxCommands),
                                 [&](const MailboxEntry& e) { return e.code == in[0]; });
    if (it == std::end(kMailboxCommands)) return kStatusUnknownCommand;
    // The array is zeroed and marked complete before the handler runs, so a handler sets only the
    // registers it answers with.
    Registers out{};
    out[0] = kMailboxComplete;
    it->run(c, in, out);
    const auto out_bytes = r.bytes("mbx_out");
    // Clears the whole field first, so registers past out_count read as zero instead of what the
    // caller left there.
    std::fill(out_bytes.begin(), out_bytes.end(), std::uint8_t{0});
    for (std::size_t i = 0; i < out_count; ++i) records::put_le(out_bytes, 2 * i, 2, out[i]);
    return kStatusOk;
}

std::uint32_t serve_secure_port_info(PortContext& c, RecordRef& r) {
    // The field comes back as an unsigned number, and the cast restores its sign for the
    // comparison.
    if (static_cast<std::int32_t>(r.get("app_vid")) != kSecurePortAppVid) return kStatusInvalidRequest;
    const std::size_t wanted = r.get("num_ports");
    // Only remote ports with a security association are listed.
    std::vector<const RemotePort*> remotes;
    for (const RemotePort& rp : c.port.remote_ports)
        if (rp.security_association) remotes.push_back(&rp);
    // The smallest of three limits: with 300 associated ports and 400 wanted, 255 entries are
    // written.
    const std::size_t count = std::min({remotes.size(), wanted, std::size_t{255}});
    // Byte offset of the first port entry in the record; entry i follows at 114 plus i entry
    // sizes.
    constexpr std::size_t kPorts = 114;
    for (std::size_t i = 0; i < count; ++i) {
        const RemotePort& rp = *remotes[i];
        RecordRef e = r.entry(records::app_pinfo_layout(), kPorts + i * records::kAppPinfoSize);
        e.put_bytes("remote_pid", port_id4(rp.secure_port_id));
        e.put_bytes("remote_wwpn", rp.wwpn);
        e.put("remote_type", security_type(rp));
        e.put("remote_state", 1);  // logged in
        e.put("auth_state", rp.auth_state);
        e.put("version", 1);
    }
    // The number of entries written, which is less than the number of associated ports when the
    // list was cut.
    r.put("port_count", count);
    r.put("reply.version", 1);
    return kStatusOk;
}

}  // namespace bksim
