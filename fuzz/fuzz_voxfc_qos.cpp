// Fuzzes the OEM API's QoS and NPIV QoS records: the header checks on their
// own, then the records through the handlers on a simulated 0x2532 port with
// a virtual port, so that every copy the handlers make from or into a
// caller's record is bounded by what the record's header and size allow.
//
// Input: [mode byte][size u16][record bytes ...]; mode 0 a port QoS record
// to set (size = the caller's size), 1 one to get into, 2 an NPIV parameter
// record, 3 a virtual-port list. The record is the bytes given, padded with
// zeros to `size` (at most 32769 bytes).
#include "bk_voxapi_records.h"

#include "bksim/control.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxRecord = bk::vox::kQosMaxBytes + 1;

std::string fuzz_host() {
    return R"({"adapters": [{"serial": "FZ1", "model": "BK-FZ1", "device_id": "0x2532", "functions": [
      {"bus": 18, "device": 3, "function": 1, "ports": [
        {"host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01",
         "port_id": "0x010100", "interface_type": 1},
        {"host_no": 2, "wwnn": "20:00:00:1e:6b:00:00:02", "wwpn": "21:00:00:1e:6b:00:00:02",
         "port_id": "0x010200", "interface_type": 3, "vp_id": 1}]}]}]})";
}

VOXFC_ENTRYPOINTS& table() {
    static VOXFC_ENTRYPOINTS ep{};
    return ep;
}

HBA_HANDLE opened = 0;

// A consumer that behaves closes its handle and frees the library before
// the process ends.
void close_library() {
    table().CloseAdapterHandler(opened);
    table().FreeLibraryHandler();
}

// The physical port's handle, opened once for the whole run.
HBA_HANDLE port() {
    if (opened != 0) return opened;
    VOXFC_ENTRYPOINTS& ep = table();
    VOXFC_RegisterLibrary(&ep);
    if (ep.LoadLibraryHandler() != 0) std::abort();
    char name[64] = {};
    if (ep.GetAdapterNameHandler(0, name) != 0) std::abort();
    opened = ep.OpenAdapterHandler(name);
    if (opened == 0) std::abort();
    std::atexit(close_library);
    return opened;
}

void check_qos_invariants(std::span<const std::uint8_t> record) {
    if (bk::vox::check_qos_set(record) != bk::vox::RecordCheck::ok) return;
    const std::uint16_t length = static_cast<std::uint16_t>(record[6] | (record[7] << 8));
    if (record.size() < bk::vox::kQosHeaderBytes || record.size() > bk::vox::kQosMaxBytes) __builtin_trap();
    if (length > record.size()) __builtin_trap();
    if (length >= 2 && bk::vox::word_sum(record, length) != 0) __builtin_trap();
    if (bk::vox::check_qos_get(record) != bk::vox::RecordCheck::ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("BRENIK_ROOT") == nullptr) {
        static char dir[] = "/tmp/fuzz-voxfc-qos-XXXXXX";
        if (mkdtemp(dir) != nullptr) setenv("BRENIK_ROOT", dir, 1);
    }
    bksim::use_description(fuzz_host());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t mode = data[0] % 4;
    const std::size_t declared = std::min<std::size_t>(static_cast<std::size_t>(data[1] | (data[2] << 8)), kMaxRecord);
    const std::span<const std::uint8_t> body(data + 3, size - 3);
    // The caller's record: exactly `declared` bytes, so that the sanitizers
    // see any access past it.
    std::vector<std::uint8_t> record(declared, 0);
    std::copy_n(body.begin(), std::min(body.size(), record.size()), record.begin());
    const HBA_HANDLE h = port();
    const VOXFC_ENTRYPOINTS& ep = table();
    bksim::clear_injections();

    switch (mode) {
    case 0:
        check_qos_invariants(record);
        ep.QosSetConfigHandler(h, static_cast<HBA_UINT32>(record.size()),
                               record.empty() ? nullptr : reinterpret_cast<VJ_QOS_CONFIG*>(record.data()));
        break;
    case 1: {
        const bool accepted = bk::vox::check_qos_get(record) == bk::vox::RecordCheck::ok;
        const HBA_STATUS st =
            ep.QosGetConfigHandler(h, static_cast<HBA_UINT32>(record.size()),
                                   record.empty() ? nullptr : reinterpret_cast<VJ_QOS_CONFIG*>(record.data()));
        if (!accepted && st != HBA_STATUS_ERROR_ARG) __builtin_trap();
        break;
    }
    case 2: {
        VJ_NPIV_QOS_PARAM param{};
        std::memcpy(&param, body.data(), std::min(body.size(), sizeof param));
        const bool accepted = bk::vox::check_npiv_header({reinterpret_cast<const std::uint8_t*>(&param),
                                                          sizeof param}) == bk::vox::RecordCheck::ok;
        for (const auto call : {ep.NpivGetQosHandler, ep.NpivSetQosHandler})
            if (const HBA_STATUS st = call(h, &param); !accepted && st != HBA_STATUS_ERROR_ARG) __builtin_trap();
        VJ_NPIV_QOS_PERF perf{};
        std::memcpy(&perf, body.data(), std::min(body.size(), sizeof perf));
        ep.NpivQosGetPerfHandler(h, &perf);
        break;
    }
    default: {
        if (record.size() < bk::vox::kNpivListHeaderBytes) return 0;
        const std::uint16_t capacity = static_cast<std::uint16_t>(record[6] | (record[7] << 8));
        const auto bytes = bk::vox::npiv_list_bytes(capacity);
        // A caller's list holds the entries its header claims.
        if (bytes && *bytes > record.size()) record.resize(*bytes, 0);
        auto* list = reinterpret_cast<VJ_NPIV_QOS_LIST*>(record.data());
        const HBA_STATUS st = ep.NpivQosGetListHandler(h, list);
        if (!bytes && st != HBA_STATUS_ERROR_ARG) __builtin_trap();
        if (st == HBA_STATUS_OK && list->NumOfEntries > capacity) __builtin_trap();
        break;
    }
    }
    return 0;
}
