// The FCoE engine shim, linked only into test programs: it stands in for
// the FC library's SDOrvelMgt, whose driver entry serves the XGMAC read
// only, so that the engine commands can be run against the simulated
// engine. A request for an adapter described with an `engine` is encoded
// for the simulated engine and its driver status translated as the library
// translates a driver status; every other call goes to the library's own
// entry.
#include "bksdm/sd_api.h"
#include "bksdm/sd_cna.h"
#include "bksim/control.h"
#include "brenik/byteorder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <optional>
#include <span>
#include <vector>

namespace {

using Entry = SDStatusCode (*)(int, SD_UINT16, PSD_ORVEL_MGT);

constexpr SD_UINT16 kReset = 1;
constexpr SD_UINT16 kVersion = 2;
constexpr SD_UINT16 kUpdate = 3;
constexpr SD_UINT16 kManage = 4;
constexpr SD_UINT16 kWriteMemory = 1;
constexpr SD_UINT16 kSetConfiguration = 2;
// Driver statuses the library takes as success: done, data overrun and
// data underrun (then nothing arrives).
constexpr std::uint32_t kDriverOk = 0;
constexpr std::uint32_t kDriverOverrun = 7;
constexpr std::uint32_t kDriverUnderrun = 8;

Entry library_entry() {
    static const Entry entry = [] {
        auto* found = reinterpret_cast<Entry>(::dlsym(RTLD_NEXT, "SDOrvelMgt"));
        if (found == nullptr) {
            std::fprintf(stderr, "bksim_engine_shim: the FC library's SDOrvelMgt is not loaded\n");
            std::abort();
        }
        return found;
    }();
    return entry;
}

// The simulated port of the device: the one on the device's PCI function
// (a physical one first); a device the library keeps no PCI function for
// (an FCoE function's port) by its port name.
std::optional<bksim::PortInfo> simulated_port(int device) {
    CHIPPROPERTY chip{};
    const bool located = SDGetHbaDeviceChipProperty(device, &chip) == SD_ERR_NONE;
    DEVICEPORTPROPERTY port{};
    if (!located && SDGetHbaDevicePortProperty(device, 0, &port) != SD_ERR_NONE) return std::nullopt;
    std::optional<bksim::PortInfo> found;
    for (const bksim::PortInfo& p : bksim::ports(false)) {
        const bool same = located ? p.pci_domain == chip.DomainNr && p.pci_bus == chip.PciBusNumber &&
                                        p.pci_device * 8 + p.pci_function == chip.PciSlotNumber
                                  : std::memcmp(p.wwpn, port.WWN, sizeof p.wwpn) == 0;
        if (same && (!found || (found->interface_type != 1 && p.interface_type == 1))) found = p;
    }
    return found;
}

// The port whose adapter's engine answers for the device, when that
// adapter has an engine.
std::optional<std::uint64_t> engine_port(int device) {
    try {
        const std::optional<bksim::PortInfo> found = simulated_port(device);
        if (!found || !bksim::has_engine(found->host_no)) return std::nullopt;
        return found->host_no;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void append(std::vector<std::uint8_t>& request, const SD_UINT8* data, SD_UINT32 count) {
    request.insert(request.end(), data, data + count);
}

// The engine request of the record, or the library's status for a record
// it refuses.
struct Encoded {
    std::vector<std::uint8_t> request;
    SDStatusCode refusal = SD_ERR_NONE;
};

Encoded encode(SD_UINT16 operation, const SD_ORVEL_MGT& record) {
    Encoded out;
    std::vector<std::uint8_t>& r = out.request;
    r.assign(bksim::kEngineDataAt, 0);
    brenik::le::store16(r.data() + bksim::kEngineOperationAt, operation);
    switch (operation) {
    case kReset: brenik::le::store16(r.data() + bksim::kEngineFlagsAt, record.OrvelReset.Flags); break;
    case kVersion: break;
    case kUpdate: {
        const ORVEL_UPDATE_FW& u = record.OrvelUpdateFw;
        if (u.pFwDataBytes == nullptr || u.TotalByteCount == 0) out.refusal = SD_ERR_INVALID_PARAMETER;
        brenik::le::store32(r.data() + bksim::kEngineByteCountAt, u.TotalByteCount);
        brenik::le::store16(r.data() + bksim::kEngineFlagsAt, u.Flags);
        if (out.refusal == SD_ERR_NONE) append(r, u.pFwDataBytes, u.TotalByteCount);
        break;
    }
    case kManage: {
        const ORVEL_MANAGE_INFO& m = record.OrvelManageInfo;
        // Set configuration carries its words in the parameters alone; every
        // other request moves data through the buffer.
        const bool needs_buffer = m.Operation != kSetConfiguration;
        if (needs_buffer && (m.pDataBytes == nullptr || m.TotalByteCount == 0)) out.refusal = SD_ERR_INVALID_PARAMETER;
        brenik::le::store16(r.data() + bksim::kEngineSubOperationAt, m.Operation);
        std::memcpy(r.data() + bksim::kEngineParametersAt, &m.Parameters, bksim::kEngineParameterBytes);
        brenik::le::store32(r.data() + bksim::kEngineByteCountAt, m.TotalByteCount);
        if (out.refusal == SD_ERR_NONE && m.Operation == kWriteMemory) append(r, m.pDataBytes, m.TotalByteCount);
        break;
    }
    default: out.refusal = SD_ERR_INVALID_PARAMETER;
    }
    return out;
}

// Writes what the engine answered into the record: the version word, or
// the bytes it wrote (no more than the buffer holds) and the byte count it
// reports.
void take_answer(SD_UINT16 operation, SD_ORVEL_MGT& record, const bksim::EngineAnswer& answer) {
    const bool delivered = answer.status == kDriverOk;
    if (operation == kVersion) {
        record.OrvelGetFwVer.FwVersion =
            delivered && answer.bytes.size() >= 4 ? brenik::le::load32(answer.bytes.data()) : 0;
    } else if (operation == kManage) {
        ORVEL_MANAGE_INFO& m = record.OrvelManageInfo;
        // A set configuration may come without a buffer.
        if (m.pDataBytes != nullptr) {
            const std::size_t n = delivered ? std::min<std::size_t>(answer.bytes.size(), m.TotalByteCount) : 0;
            std::fill_n(m.pDataBytes, m.TotalByteCount, SD_UINT8{0});
            std::copy_n(answer.bytes.begin(), n, m.pDataBytes);
        }
        m.TotalByteCount = delivered ? answer.count : 0;
    }
}

}  // namespace

extern "C" SDStatusCode SDOrvelMgt(int Device, SD_UINT16 Operation, PSD_ORVEL_MGT pParameters) {
    const std::optional<std::uint64_t> host_no = pParameters == nullptr ? std::nullopt : engine_port(Device);
    if (!host_no) return library_entry()(Device, Operation, pParameters);
    const Encoded encoded = encode(Operation, *pParameters);
    if (encoded.refusal != SD_ERR_NONE) return encoded.refusal;
    const bksim::EngineAnswer answer = bksim::engine_request(*host_no, encoded.request);
    if (answer.status != kDriverOk && answer.status != kDriverOverrun && answer.status != kDriverUnderrun)
        return SDXlateSDMErr(answer.status, 0);
    take_answer(Operation, *pParameters, answer);
    return SD_ERR_NONE;
}
