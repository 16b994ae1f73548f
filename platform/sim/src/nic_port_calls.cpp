// The NIC library's port tests, SR-IOV, DCBX and port-setting calls the
// simulated host serves. Settings a call writes persist for every process
// (NicChanges::settings); a setting never written reads as the port's
// default. Port tests live in the process's host (NicHost).
#include "nic_calls.h"

#include "nic_records.h"

#include "bksim/nic.h"

#include "corvnet/corvnet.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace bksim {
namespace {

using namespace nic_records;

// Bounds what serve_create_vfs accepts and is the maximum the capability and PF records report, so
// a caller that stays within the reported figure is not refused for its count.
constexpr std::uint32_t kMaxVfs = 8;

// Prefixing the interface name keeps the same setting of two ports apart. On a port named eth0,
// the MAC of VF 2 is kept under "eth0/vf2.mac".
std::string setting_key(const NicCallContext& c, std::string_view setting) {
    return c.place.port->nic.if_name + "/" + std::string(setting);
}

// The bytes last written to the setting, or `fallback`.
std::vector<std::uint8_t> stored(const NicCallContext& c, std::string_view setting,
                                 std::vector<std::uint8_t> fallback = {}) {
    // Only a missing key brings the fallback. A setting that was written counts as set whatever
    // its bytes are, zeros included.
    const auto found = c.changes.settings.find(setting_key(c, setting));
    return found == c.changes.settings.end() ? fallback : found->second;
}

// Reads the first four bytes of a setting. A longer setting is fine, which lets
// serve_sriov_status_by_name take one word from a 16-byte record; a shorter or missing one gives
// the fallback.
std::uint32_t stored_word(const NicCallContext& c, std::string_view setting, std::uint32_t fallback = 0) {
    const std::vector<std::uint8_t> bytes = stored(c, setting);
    if (bytes.size() < sizeof(std::uint32_t)) return fallback;
    std::uint32_t value = 0;
    // Copied rather than cast, because a byte buffer promises no alignment for a 32-bit read. The
    // word is in the host's own byte order, as serve_create_vfs writes it.
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// Replaces the whole earlier value, so a shorter write leaves no old tail behind. The key comes
// from the context's port, so the call must be one that addresses a port.
void store(const NicCallContext& c, std::string_view setting, std::span<const std::uint8_t> bytes) {
    update_nic_changes(c.fingerprint, [&](NicChanges& changes) {
        changes.settings[setting_key(c, setting)].assign(bytes.begin(), bytes.end());
        return true;
    });
}

// The bytes a setting call hands in: exactly `size` of them (the stand-in
// packs them), else a programming error of the stand-in.
std::span<const std::uint8_t> input_of(const NicCallContext& c, std::size_t size) {
    // Checking the size here lets callers read at fixed offsets and lets the readers of a stored
    // setting count on its length.
    if (c.request.input.size() != size)
        throw std::logic_error(std::string(c.request.call) + " hands in " + std::to_string(size) + " bytes, not " +
                               std::to_string(c.request.input.size()));
    return c.request.input;
}

// Does no bounds check: the caller must know that at + 4 bytes are present, through input_of or a
// fallback of the right size.
std::uint32_t word_in(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// ---- Port tests ----

std::uint32_t serve_test_capabilities(NicCallContext& c) {
    records::RecordRef& r = *c.record;
    r.put("supported_test_id_map", 0x3);
    r.put("frames_per_loop", 1);
    r.put("loop_count_supported", 1);
    r.put("test_data_supported", 1);
    return CNA_STATUS_OK;
}

// Answers with the value start_test returns. The stop, destroy and status calls below name their
// test by the handle in the request's value instead of by port.
std::uint32_t serve_test_start(NicCallContext& c) {
    // The test id and the count of loops (frames or pings) lead both
    // parameter sets.
    const std::span<const std::uint8_t> parameters = input_of(c, sizeof(CNA_PORT_TEST_PARAMS));
    c.record->put("value", c.state.start_test(c.place.port->nic.if_name, word_in(parameters, 0), word_in(parameters, 4)));
    return CNA_STATUS_OK;
}

// A false result from the host's stop_test is reported as an invalid handle; it has no status of
// its own.
std::uint32_t serve_test_stop(NicCallContext& c) {
    return c.state.stop_test(c.request.value) ? CNA_STATUS_OK : CNA_STATUS_INVALID_HANDLE;
}

std::uint32_t serve_test_destroy(NicCallContext& c) {
    return c.state.destroy_test(c.request.value) ? CNA_STATUS_OK : CNA_STATUS_INVALID_HANDLE;
}

// Status 1 while the test runs, 0 when it has ended or was stopped.
std::uint32_t serve_test_status(NicCallContext& c) {
    const std::optional<NicHost::TestCounts> counts = c.state.test_status(c.request.value);
    // Returns before any field is put, so an unknown handle leaves the record untouched.
    if (!counts) return CNA_STATUS_INVALID_HANDLE;
    records::RecordRef& r = *c.record;
    r.put("test_id", counts->test_id);
    r.put("passed", counts->passed);
    r.put("failed", counts->failed);
    r.put("timeouts", counts->timeouts);
    r.put("status", counts->running ? 1 : 0);
    return CNA_STATUS_OK;
}

// ---- SR-IOV ----

std::uint32_t serve_sriov_status_by_name(NicCallContext& c) {
    // The first word of the same 16-byte setting that serve_sriov_status returns whole, so both
    // calls change together after one write.
    c.record->put("value", stored_word(c, "sriov"));
    return CNA_STATUS_OK;
}

std::uint32_t serve_sriov_status(NicCallContext& c) {
    const std::vector<std::uint8_t> bytes = stored(c, "sriov", std::vector<std::uint8_t>(16));
    // The copy is not clipped to the record. It relies on the setting being 16 bytes long, as both
    // the fallback here and serve_sriov_set_status make it.
    std::ranges::copy(bytes, c.request.record.begin());
    return CNA_STATUS_OK;
}

std::uint32_t serve_sriov_set_status(NicCallContext& c) {
    store(c, "sriov", input_of(c, 16));
    return CNA_STATUS_OK;
}

std::uint32_t serve_sriov_capabilities(NicCallContext& c) {
    c.record->put("first_max_vfs", kMaxVfs);
    c.record->put("second_max_vfs", kMaxVfs);
    return CNA_STATUS_OK;
}

// The VFs created, else those the description gives.
std::uint32_t vf_count(const NicCallContext& c) {
    // A stored count wins even when it is 0, which hides the described VFs. With three described
    // and a stored count of 5, the port has five VFs, and the last two have no description.
    return stored_word(c, "vfs", static_cast<std::uint32_t>(c.place.port->nic.vfs.size()));
}

// A described VF, by its index.
const NicVirtualFunction* described_vf(const NicCallContext& c, std::uint32_t vf) {
    // Null means the VF exists only by count, or not at all; callers check the index against
    // vf_count separately. The pointer refers into the port's description and is not owned.
    const auto& vfs = c.place.port->nic.vfs;
    return vf < vfs.size() ? &vfs[vf] : nullptr;
}

// A VF without a description uses its index as its id. With described ids 16 and 17 and a count of
// 4, the ids are 16, 17, 2 and 3.
std::uint32_t vf_id_of(const NicCallContext& c, std::uint32_t vf) {
    const NicVirtualFunction* described = described_vf(c, vf);
    return described != nullptr ? described->vf_id : vf;
}

// The index of the VF with this id.
std::optional<std::uint32_t> vf_index_of(const NicCallContext& c, std::uint32_t id) {
    // Searches only the VFs the port currently has, so a described VF beyond a smaller created
    // count is not found. If two share an id, the lower index is returned.
    for (std::uint32_t vf = 0; vf < vf_count(c); ++vf)
        if (vf_id_of(c, vf) == id) return vf;
    return std::nullopt;
}

std::uint32_t serve_pf_info(NicCallContext& c) {
    records::RecordRef& r = *c.record;
    r.put("sw_sriov_support", 1);
    r.put("sw_num_max_vfs", kMaxVfs);
    r.put("hw_sriov_support", 1);
    r.put("hw_num_max_vfs", kMaxVfs);
    r.put("num_active_vfs", vf_count(c));
    return CNA_STATUS_OK;
}

// Takes the VF's index, not its id. Writers and readers must both use the index, or they would
// miss each other's settings.
std::string vf_setting(std::uint32_t vf, std::string_view what) { return "vf" + std::to_string(vf) + "." + std::string(what); }

// A VF's MAC address: set, or the port's with its last byte moved on by
// the VF's number plus one.
std::array<std::uint8_t, 6> vf_mac(const NicCallContext& c, std::uint32_t vf) {
    std::array<std::uint8_t, 6> mac = c.place.port->nic.mac;
    // The cast wraps within the last byte and carries nothing into the fifth. For a port address
    // ending in fe, VF 0 ends in ff and VF 1 in 00.
    mac[5] = static_cast<std::uint8_t>(mac[5] + vf + 1);
    const std::vector<std::uint8_t> set = stored(c, vf_setting(vf, "mac"));
    // Only a stored value of exactly six bytes replaces the derived address.
    if (set.size() == mac.size()) std::ranges::copy(set, mac.begin());
    return mac;
}

// A VF's minimum and maximum bandwidth (0 until set).
std::pair<std::uint32_t, std::uint32_t> vf_bandwidth(const NicCallContext& c, std::uint32_t vf) {
    // The eight zero bytes of the fallback keep both word reads below in range when nothing has
    // been set.
    const std::vector<std::uint8_t> bytes = stored(c, vf_setting(vf, "bandwidth"), std::vector<std::uint8_t>(8));
    return {word_in(bytes, 0), word_in(bytes, 4)};
}

// The request's value is the VF's index here, while serve_vport_info takes an id. The bound is
// checked before any field is put, so a refused call writes nothing to the record.
std::uint32_t serve_vf_info(NicCallContext& c) {
    const std::uint32_t vf = c.request.value;
    if (vf >= vf_count(c)) return CNA_STATUS_INVALID_ARGUMENT;
    records::RecordRef& r = *c.record;
    const std::array<std::uint8_t, 6> mac = vf_mac(c, vf);
    r.put_bytes("mac_addr", mac);
    r.put_bytes("current_mac", mac);
    const auto [minimum, maximum] = vf_bandwidth(c, vf);
    r.put("bandwidth_min", minimum);
    r.put("bandwidth_max", maximum);
    const NicVirtualFunction* described = described_vf(c, vf);
    r.put_text("vf_drv_version", described != nullptr ? described->driver_version : "1.0");
    // A VF without a description leaves this field as it was in the record.
    if (described != nullptr) r.put_text("vm_name", described->vm_name);
    r.put("anti_mac_spoof", stored_word(c, vf_setting(vf, "spoof")));
    r.put("vf_id", vf_id_of(c, vf));
    r.put("num_vf_active_vports", 1);
    r.put("vlan_id", stored_word(c, vf_setting(vf, "vlan")));
    return CNA_STATUS_OK;
}

// Accepts 0 to kMaxVfs inclusive. Only the count is stored: settings written earlier for a VF stay
// under its index and apply again if a later count includes it.
std::uint32_t serve_create_vfs(NicCallContext& c) {
    const std::uint32_t count = c.request.value;
    if (count > kMaxVfs) return CNA_STATUS_INVALID_ARGUMENT;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&count);
    store(c, "vfs", std::span(bytes, sizeof count));
    return CNA_STATUS_OK;
}

// A VF setting of `size` bytes, for a VF the port has.
std::uint32_t set_vf(NicCallContext& c, std::string_view what, std::size_t size) {
    // The size is checked before the VF, so input of the wrong length throws even when the VF does
    // not exist.
    const std::span<const std::uint8_t> bytes = input_of(c, size);
    if (c.request.value >= vf_count(c)) return CNA_STATUS_INVALID_ARGUMENT;
    store(c, vf_setting(c.request.value, what), bytes);
    return CNA_STATUS_OK;
}

// These sizes must match the readers: vf_mac ignores a value that is not 6 bytes, stored_word
// needs at least 4, and vf_bandwidth reads words at offsets 0 and 4.
std::uint32_t serve_vf_mac(NicCallContext& c) { return set_vf(c, "mac", 6); }
std::uint32_t serve_vf_vlan(NicCallContext& c) { return set_vf(c, "vlan", 4); }
std::uint32_t serve_vf_spoof(NicCallContext& c) { return set_vf(c, "spoof", 4); }
std::uint32_t serve_vf_bandwidth(NicCallContext& c) { return set_vf(c, "bandwidth", 8); }

// The physical function's virtual port is number 0, VF i's is i + 1; a
// request names a VF by its id.
std::uint32_t serve_vport_info(NicCallContext& c) {
    const std::uint32_t function_id = c.request.value;
    const bool physical = function_id == CNA_VPORT_PHYSICAL_FUNCTION;
    // The id is turned into an index because settings and port numbers go by index. The physical
    // function is tested first and never looked up among the VFs.
    const std::optional<std::uint32_t> index = physical ? std::nullopt : vf_index_of(c, function_id);
    if (!physical && !index) return CNA_STATUS_INVALID_ARGUMENT;
    // From here on this is the VF's index. If id 17 belongs to index 1, the record shows func_id
    // 17 and vport_id 2, and the settings read are those of "vf1".
    const std::uint32_t function = physical ? function_id : *index;
    records::RecordRef& r = *c.record;
    r.put("func_id", function_id);
    r.put("entry_count", 1);
    r.put("vport_id", physical ? 0 : function + 1);
    r.put("enabled", 1);
    r.put("mtu", 1500);
    r.put("vport_state", 1);
    r.put("attached_func_id", function_id);
    if (physical) {
        r.put_bytes("mac_addr", c.place.port->nic.mac);
        // The port's own VLAN setting, the one cnaSetPortVLANID_V2 writes through kVlan; a VF
        // reads its own key below.
        r.put("pvid", stored_word(c, "vlan"));
        return CNA_STATUS_OK;
    }
    r.put_bytes("mac_addr", vf_mac(c, function));
    r.put("pvid", stored_word(c, vf_setting(function, "vlan")));
    const auto [minimum, maximum] = vf_bandwidth(c, function);
    r.put("bw_min", minimum);
    r.put("bw_max", maximum);
    return CNA_STATUS_OK;
}

// ---- DCBX ----

// The TLVs a port reports until set: kNicDefaultDcbxTlvs bytes of a fixed
// pattern.
std::uint32_t serve_raw_dcbx(NicCallContext& c) {
    std::vector<std::uint8_t> fallback(kNicDefaultDcbxTlvs);
    // The bytes run 1, 8, 15 and so on, and the cast wraps them: index 36 gives 253 and index 37
    // gives 4.
    for (std::size_t i = 0; i < fallback.size(); ++i) fallback[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::vector<std::uint8_t> tlvs = stored(c, "dcbx.tlvs", fallback);
    // Clips to what the record can take, and the same count goes into the answer's size so that
    // the caller knows how many bytes were filled.
    const std::size_t n = std::min(tlvs.size(), kRawDcbxTlvMax);
    std::copy_n(tlvs.begin(), n, c.request.record.begin());
    c.answer.size = static_cast<std::uint32_t>(n);
    return CNA_STATUS_OK;
}

// Until set: DCBX on and willing, bandwidth shared 50/50.
std::uint32_t serve_dcbx_config(NicCallContext& c) {
    CNA_DCBX_PORT_CONFIG fallback{};
    fallback.IsDCBXEnabled = 1;
    fallback.IsWilling = 1;
    fallback.LAN_Bandwidth_Percentage = 50;
    fallback.SAN_Bandwidth_Percentage = 50;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&fallback);
    // The braces build a vector from the pointer pair, copying the structure's bytes. Stored bytes
    // have the same length, since cnaSetDCBXConfig accepts only sizeof(CNA_DCBX_PORT_CONFIG).
    const std::vector<std::uint8_t> config = stored(c, "dcbx", {bytes, bytes + sizeof fallback});
    c.record->put_bytes("config", config);
    return CNA_STATUS_OK;
}

// ---- Records and words kept whole ----

// Reads the setting into the call's record (zero until set).
template <const char* Setting>
std::uint32_t serve_read(NicCallContext& c) {
    const std::vector<std::uint8_t> bytes = stored(c, Setting);
    // An unset setting is an empty vector, so nothing is copied. Taking the smaller size guards
    // both ends: a short setting leaves the rest of the record alone, a long one is cut.
    std::copy_n(bytes.begin(), std::min(bytes.size(), c.request.record.size()), c.request.record.begin());
    return CNA_STATUS_OK;
}

// Writes the call's bytes, of the size its read answers, to the setting.
template <const char* Setting, std::size_t Size>
std::uint32_t serve_write(NicCallContext& c) {
    // The size is a template argument, so each row of the table fixes the one length its call
    // accepts.
    store(c, Setting, input_of(c, Size));
    return CNA_STATUS_OK;
}

// Named arrays, because a string literal cannot be a template argument. "dcbx" and "vlan" must
// stay the same as the literals serve_dcbx_config and serve_vport_info read, or a write would no
// longer show there.
constexpr char kDcbx[] = "dcbx";
constexpr char kWol[] = "wol";
constexpr char kPxe[] = "pxe";
constexpr char kVlan[] = "vlan";
constexpr char kMiniDumpState[] = "minidump.state";
constexpr char kMiniDumpMask[] = "minidump.mask";

using enum NicAddress;
using enum NicView;

// A row without a layout must have a server that touches neither c.record nor the request's
// record; those calls answer with a status alone. A server that uses c.place.port, directly or
// through a setting, belongs in an interface row; the host rows work from a test handle only.
constexpr NicCall kPortCalls[] = {
    {"cnaGetPortTestCapabilities", interface, &kPortTestCapabilitiesLayout, live, serve_test_capabilities},
    {"cnaStartPortTest", interface, &kWordLayout, live, serve_test_start},
    {"cnaStopPortTest", host, nullptr, live, serve_test_stop},
    {"cnaDestroyPortTest", host, nullptr, live, serve_test_destroy},
    {"cnaGetPortTestStatus", host, &kPortTestStatusLayout, live, serve_test_status},
    {"cnaGetSRIOVStatus", interface, &kWordLayout, live, serve_sriov_status_by_name},
    {"cnaGetSRIOVCapabilities", interface, &kSriovCapabilityPairLayout, live, serve_sriov_capabilities},
    {"cnaGetSRIOVStatus_v2", interface, &kSriovStatusLayout, live, serve_sriov_status},
    {"cnaSetSRIOVStatus", interface, nullptr, live, serve_sriov_set_status},
    {"cnaSRIOVGetPfInfo", interface, &kSriovPfInfoLayout, live, serve_pf_info},
    {"cnaSRIOVGetVfInfo", interface, &kSriovVfInfoLayout, live, serve_vf_info},
    {"cnaSRIOVCreateVfs", interface, nullptr, live, serve_create_vfs},
    {"cnaSRIOVSetVfMacAddress", interface, nullptr, live, serve_vf_mac},
    {"cnaSRIOVSetVfPortVlanId", interface, nullptr, live, serve_vf_vlan},
    {"cnaSRIOVSetVfAntiMacSpoofChk", interface, nullptr, live, serve_vf_spoof},
    {"cnaSRIOVSetVfBandwidth", interface, nullptr, live, serve_vf_bandwidth},
    {"cnaSRIOVGetVPortInfo", interface, &kVportRequestLayout, live, serve_vport_info},
    {"cnaGetRawDCBXTLVParams", interface, &kRawDcbxTlvsLayout, live, serve_raw_dcbx},
    {"cnaGetDCBXConfig", interface, &kDcbxConfigLayout, live, serve_dcbx_config},
    {"cnaSetDCBXConfig", interface, nullptr, live, serve_write<kDcbx, sizeof(CNA_DCBX_PORT_CONFIG)>},
    {"cnaGetWOLConfigV2", interface, &kWolConfigLayout, live, serve_read<kWol>},
    {"cnaSetWOLConfig", interface, nullptr, live, serve_write<kWol, sizeof(CNA_WOL_CONFIG)>},
    {"cnaGetPXEEnabled", interface, &kByteLayout, live, serve_read<kPxe>},
    {"cnaSetPXEEnabled", interface, nullptr, live, serve_write<kPxe, 1>},
    {"cnaGetPortVLANIDV2", interface, &kWordLayout, live, serve_read<kVlan>},
    {"cnaSetPortVLANID_V2", interface, nullptr, live, serve_write<kVlan, 4>},
    {"cnaGetFwMiniDumpState", interface, &kWordLayout, live, serve_read<kMiniDumpState>},
    {"cnaSetFwMiniDumpState", interface, nullptr, live, serve_write<kMiniDumpState, 4>},
    {"cnaGetFwMiniDumpCaptureMask", interface, &kWordLayout, live, serve_read<kMiniDumpMask>},
    {"cnaSetFwMiniDumpCaptureMask", interface, nullptr, live, serve_write<kMiniDumpMask, 4>},
};

}  // namespace

// The span views a constant table with static storage, so it stays valid for the whole run.
std::span<const NicCall> nic_port_calls() { return kPortCalls; }

}  // namespace bksim
