// Target discovery's driver records of any bytes: the port database
// (callback 43: its counts and entries), the discovered-target table
// (callback 34's fields), the secure-port list (callback 78's count and
// entries, and a caller's buffer of any bytes through its log) over the
// simulated host, and the failover LUN, target and path lists over the
// legacy-layer fake's scripted driver; through the discovery functions
// into a port's target list.
//
// Input: one control byte, two 32-bit little-endian numbers A and B, then
// the payload (missing bytes are zero). The control byte's low two bits pick
// the operation; bit 2 sets A as the override it names, bit 3 binds targets
// by port id (failover lists).
#include "morix/bkfoapi.h"
#include "morix/discovery.h"
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"

#include "../morix/inventory/tests/legacy_fake.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "brenik/files.h"
#include "brenik/paths.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kHost = 1;
constexpr std::uint64_t kDiscTarget = 34;
constexpr std::uint64_t kPortSummary = 43;
constexpr std::uint64_t kSecurePorts = 78;

constexpr std::uint8_t kOperationMask = 0x03;
constexpr std::uint8_t kOverrideFlag = 0x04;
constexpr std::uint8_t kByPortIdFlag = 0x08;
constexpr std::size_t kNumberA = 1;
constexpr std::size_t kNumberB = 5;
constexpr std::size_t kPayload = 9;
// At most this much of the payload goes into a record; discovered-target
// counts are kept small so that one input stays quick.
constexpr std::size_t kMaxPayload = 4096;
constexpr std::uint32_t kTableCountMask = 0x1F;

// A 0x2281 port (chip type 27) with two SCSI targets of one LUN each.
std::string fuzz_host() {
    return R"({"adapters": [{"serial": "FZT", "model": "BK-FZT", "device_id": "0x2281", "functions": [
      {"bus": 18, "device": 0, "function": 0, "ports": [
        {"host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01",
         "port_id": "0x010100", "interface_type": 1, "remote_ports": [
           {"kind": "scsi_target", "wwnn": "50:00:00:1e:6b:00:00:01", "wwpn": "51:00:00:1e:6b:00:00:01",
            "port_id": "0x200101", "lun_count": 1},
           {"kind": "scsi_target", "wwnn": "50:00:00:1e:6b:00:00:02", "wwpn": "51:00:00:1e:6b:00:00:02",
            "port_id": "0x200102", "lun_count": 1}]}]}]}]})";
}

// The port's record of the core device list, discovered on first use. (The
// record is taken from libmorix rather than opened here: the fuzzer's own
// copy of the FC library must stay unreferenced.)
SDMDevice& device() {
    if (GetDeviceList()->Head == nullptr) CoreInitializeDevices();
    SDMDevice* first = GetDeviceList()->Head;
    if (first == nullptr) std::abort();
    return *first;
}

struct Input {
    std::uint8_t control;
    std::uint32_t a;
    std::uint32_t b;
    std::span<const std::uint8_t> payload;
};

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> payload, std::size_t from, std::size_t length) {
    std::vector<std::uint8_t> out(length, 0);
    if (from < payload.size())
        std::copy_n(payload.begin() + from, std::min(length, payload.size() - from), out.begin());
    return out;
}

// ---- Port database --------------------------------------------------------------

void port_database(const Input& in) {
    if ((in.control & kOverrideFlag) != 0) bksim::override_field(kHost, kPortSummary, "TotalDevices", in.a);
    bksim::override_field(kHost, kPortSummary, "ReturnListEntryCount", in.b);
    if (!in.payload.empty())
        bksim::override_bytes(kHost, kPortSummary, "response_buffer",
                              bytes_of(in.payload, 0, std::min(in.payload.size(), kMaxPayload)));
    RetrievePortSummaryForDevice(&device());
}

// ---- Discovered-target table ------------------------------------------------------

struct FieldSlice {
    const char* name;
    std::size_t size;
};
constexpr FieldSlice kTableFields[] = {
    {"wwnn", 8}, {"wwpn", 8},      {"id", 4},          {"type", 2},    {"disc_target.status", 2},
    {"bus", 2},  {"target_id", 2}, {"target_type", 1}, {"loop_id", 2},
};

void target_table(const Input& in) {
    std::size_t at = 0;
    for (const FieldSlice& field : kTableFields) {
        if (at >= in.payload.size()) break;
        bksim::override_bytes(kHost, kDiscTarget, field.name, bytes_of(in.payload, at, field.size));
        at += field.size;
    }
    device().DevicePortProperty.DiscTargetCount = static_cast<SD_UINT16>(in.a & kTableCountMask);
    RetrieveTargetSummaryForDevice(&device());
}

// Target n of the simulated port (names 50/51:..:n, port id 20:01:n unless
// another last byte is given), with these target flags and LUNs.
void add_target(std::uint8_t n, std::uint32_t flags, std::initializer_list<std::uint16_t> luns,
                std::uint8_t port_id_low = 0) {
    SDMTarget* t = CreateNewTarget();
    DISCTARGETPROPERTY& p = t->DiscTargetProperty;
    const std::uint8_t node[8] = {0x50, 0, 0, 0x1e, 0x6b, 0, 0, n};
    const std::uint8_t port[8] = {0x51, 0, 0, 0x1e, 0x6b, 0, 0, n};
    std::memcpy(p.NodeWWN, node, 8);
    std::memcpy(p.PortWWN, port, 8);
    p.PortID[0] = 0x20;
    p.PortID[1] = 0x01;
    p.PortID[2] = port_id_low != 0 ? port_id_low : n;
    t->TargetAgentFlags = 2;
    t->TargetFlags = flags;
    t->TargetMultipathControl = static_cast<std::uint8_t>(n << 4);
    for (const std::uint16_t number : luns) {
        SDMLun* lun = CreateNewLun();
        lun->LunID = number;
        AddLunToLunList(t, lun);
    }
    if (AddTargetToTargetList(&device(), t) != 0) DeleteTarget(t);
}

// ---- Secure ports ----------------------------------------------------------------

void secure_ports(const Input& in) {
    if ((in.control & kOverrideFlag) != 0) bksim::override_field(kHost, kSecurePorts, "port_count", in.a & 0xFF);
    if (!in.payload.empty())
        bksim::override_bytes(kHost, kSecurePorts, "ports",
                              bytes_of(in.payload, 0, std::min(in.payload.size(), kMaxPayload)));
    add_target(1, 1, {0});
    add_target(2, 1, {0});
    RetrieveSecureInfoForTargets(&device());

    // A caller's buffer: as many entries as its count says, of any bytes.
    const std::uint8_t count = in.payload.empty() ? 0 : in.payload[0];
    const std::vector<std::uint8_t> buffer =
        bytes_of(in.payload, 0, offsetof(SECUREPORTINFO, Ports) + count * sizeof(SECUREPORTENTRY));
    CorePrintSecurePortInfo(reinterpret_cast<const SECUREPORTINFO*>(buffer.data()));
}

// ---- Failover lists -----------------------------------------------------------------

void failover_lists(const Input& in) {
    add_target(1, 1, {0, 7, 4095, 4096, 0xBFFF});
    add_target(2, 1 | 0x800, {1});
    add_target(1, 1, {0}, 0x41);  // the same names under another port id
    morix::legacy::testing::Fake fake;
    fake.add_record(0, "bkafc10");
    if ((in.control & kByPortIdFlag) != 0) fake.api_index = 0;
    fake.records[0].features = (in.b & 1) != 0 ? 0x40 : 0;  // large LUN masks
    const std::vector<std::uint8_t> answer(in.payload.begin(), in.payload.end());
    for (const std::uint32_t command : {FO_CC_GET_LUN_DATA, FO_CC_GET_TARGET_DATA, FO_CC_GET_PATHS})
        fake.answers[command] = {in.a, in.b, answer};
    RetrieveLunDataForTargets(&device());
    RetrieveTargetDataForTargets(&device());
    RetrievePathInfoForTargets(&device());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("BRENIK_ROOT") == nullptr) {
        static char dir[] = "/tmp/fuzz-inventory-targets-XXXXXX";
        if (mkdtemp(dir) != nullptr) setenv("BRENIK_ROOT", dir, 1);
    }
    // Binding by port id once the fake names the module.
    const std::string etc = brenik::paths::resolve("/etc");
    brenik::paths::make_dirs(etc, false);
    brenik::files::write_atomic(brenik::paths::resolve("/etc/modules.conf"), std::string("options bkafc10 Bind=1\n"),
                                0644);
    bksim::use_description(fuzz_host());
    // The core log stays quiet: writing it is most of an input's time.
    g_bOperateInQuietMode = 1;
    device();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> head(data, data + std::min(size, kPayload));
    head.resize(kPayload, 0);
    const Input in{head[0], brenik::le::load32(head.data() + kNumberA), brenik::le::load32(head.data() + kNumberB),
                   size > kPayload ? std::span<const std::uint8_t>(data + kPayload, size - kPayload)
                                   : std::span<const std::uint8_t>{}};
    bksim::clear_injections();
    RemoveAllTargetsFromTargetList(&device());
    device().DevicePortProperty.DiscTargetCount = 2;
    switch (in.control & kOperationMask) {
    case 0: port_database(in); break;
    case 1: target_table(in); break;
    case 2: secure_ports(in); break;
    default: failover_lists(in); break;
    }
    RemoveAllTargetsFromTargetList(&device());
    bksim::clear_injections();
    return 0;
}
