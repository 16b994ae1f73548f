// Fuzzes LUN discovery with any SCSI answers of a target: the REPORT LUNS
// list, the standard INQUIRY data, the unit serial number and device
// identification pages and the capacity data, each scripted as the raw data
// of a good answer to RetrieveLunsForTarget on a tiny simulated host loaded
// once. Nothing may be read or written past a buffer (the sanitizers), at
// most the driver's LUN limit of records is made, and the identity lengths
// stay within their fields.
//
// Input: [control byte] then five fields, each [length u8][bytes]: REPORT
// LUNS data (its length byte counts 8-byte units), INQUIRY data, page 0x80,
// page 0x83, capacity data (answered to READ CAPACITY(10) and (16)). The
// control byte's bits 0-1 pick the driver's LUN limit (1, 2, 3, 4), bit 2
// makes READ CAPACITY answer a check condition, bit 3 marks the target NVMe.
#include "morix/discovery.h"
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"
#include "bksim/control.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kHost = 1;
constexpr bksim::Wwn kTargetWwpn{0x50, 0, 0, 0x1e, 0x6b, 0, 0, 1};
constexpr std::array<std::uint16_t, 4> kLunLimits{1, 2, 3, 4};

std::string fuzz_host() {
    return R"({"adapters": [{"serial": "FZ1", "model": "BK-FZ1", "device_id": "0x2261", "functions": [
      {"bus": 18, "device": 0, "function": 0, "ports": [
        {"host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01",
         "port_id": "0x010100", "interface_type": 1,
         "remote_ports": [{"kind": "scsi_target", "wwnn": "40:00:00:1e:6b:00:00:01",
                           "wwpn": "50:00:00:1e:6b:00:00:01", "port_id": "0x010101", "luns": [0, 1, 2]}]}]}]}]})";
}

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// The port's handle, from the core list built once through libmorix (a
// call into the FC library from here would link a second copy of it).
void free_core_list() { RemoveAllDevicesFromDeviceList(); }

int port() {
    static int handle = -1;
    if (handle >= 0) return handle;
    CoreInitializeDevices();
    const SDMDeviceList* list = GetDeviceList();
    if (list->Head == nullptr) std::abort();
    handle = list->Head->DeviceHandle;
    std::atexit(free_core_list);
    return handle;
}

// Takes one [length u8][bytes] field off the input; `unit` scales the length.
std::vector<std::uint8_t> field(std::span<const std::uint8_t>& in, std::size_t unit = 1) {
    if (in.empty()) return {};
    const std::size_t length = std::min<std::size_t>(in[0] * unit, in.size() - 1);
    std::vector<std::uint8_t> bytes(in.begin() + 1, in.begin() + 1 + static_cast<std::ptrdiff_t>(length));
    in = in.subspan(1 + length);
    return bytes;
}

bksim::ScsiReply good(std::vector<std::uint8_t> data) {
    bksim::ScsiReply r;
    r.data = std::move(data);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("BRENIK_ROOT") == nullptr) {
        static char dir[] = "/tmp/fuzz-inventory-scsi-XXXXXX";
        if (mkdtemp(dir) != nullptr) setenv("BRENIK_ROOT", dir, 1);
    }
    bksim::use_description(fuzz_host());
    // The core log lines of thousands of runs would only slow the run down.
    g_bOperateInQuietMode = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    std::span<const std::uint8_t> in(data + 1, size - 1);
    const auto report = field(in, 8);
    const auto inquiry = field(in);
    const auto serial = field(in);
    const auto identification = field(in);
    const auto capacity = field(in);

    const int handle = port();
    bksim::clear_injections();
    using bksim::kAlways;
    using bksim::kAnyLun;
    bksim::script_scsi(kHost, kTargetWwpn, kAnyLun, 0x00, bksim::ScsiReply{}, kAlways);
    bksim::script_scsi(kHost, kTargetWwpn, kAnyLun, 0xA0, good(report), kAlways);
    bksim::script_scsi_inquiry(kHost, kTargetWwpn, kAnyLun, bksim::kStandardInquiry, good(inquiry), kAlways);
    bksim::script_scsi_inquiry(kHost, kTargetWwpn, kAnyLun, 0x80, good(serial), kAlways);
    bksim::script_scsi_inquiry(kHost, kTargetWwpn, kAnyLun, 0x83, good(identification), kAlways);
    const bksim::ScsiReply capacity_reply =
        (control & 0x04) != 0 ? bksim::scsi_check_condition(3, 0x11, 0) : good(capacity);
    bksim::script_scsi(kHost, kTargetWwpn, kAnyLun, 0x25, capacity_reply, kAlways);
    bksim::script_scsi(kHost, kTargetWwpn, kAnyLun, 0x9E, capacity_reply, kAlways);

    SDMDevice device{};
    device.DeviceHandle = handle;
    device.DeviceDriverProperty.LunsPerTarget = kLunLimits[control & 0x03];
    SDMTarget target{};
    std::copy(kTargetWwpn.begin(), kTargetWwpn.end(), target.DiscTargetProperty.PortWWN);
    target.DiscTargetProperty.TargetType = 1;
    if ((control & 0x08) != 0) target.TargetFlags |= 0x800;
    UpdateTargetWithOEMParameters(&device, &target);

    RetrieveLunsForTarget(&device, &target);

    require(target.TargetLunList.Count <= device.DeviceDriverProperty.LunsPerTarget);
    require(target.TargetSerialNumberLength <= sizeof target.TargetSerialNumber);
    for (const SDMLun* lun = target.TargetLunList.Head; lun != nullptr; lun = lun->Next)
        require(lun->LunWWULNSize <= sizeof lun->LunWWULN);
    RemoveAllLunsFromLunList(&target);
    return 0;
}
