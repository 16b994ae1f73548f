// Any vPort QoS requests through their validation and, when valid, through
// their application to the vPort's adapter entry, over a physical port with
// four vPorts (ids 1, 3, 15 and 16) whose QoS settings, stored lock and
// enable states and port speed come from the input.
//
// Input: a control byte (bit 0 the physical port's QoS type; bits 1-2 the
// alias file: none, empty, the input's states, the input's states after a
// line of 511 characters), the port speed code (u32), for each vPort five
// bytes (QoS type 0-2, value u16, lock, enable) and a byte of stored states
// (bits 0-2 the enable text, bits 3-5 the lock text: "true", "false",
// "TRUE", "yes" or none), then up to four requests of 15 bytes each: whose
// WWPN (0-3 a vPort, 4 the physical port, 5 an unknown name, else the next
// eight bytes), then the record's lock, enable, QoS type, value type, value
// and unit.
#include "morix/adapterlist.h"
#include "morix/bitutils.h"
#include "morix/qos.h"
#include "morix/qosupdate.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "morix/vportqosrequests.h"
#include "coreutil_internal.h"
#include "../morix/inventory/src/record_list.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

constexpr std::size_t kVPorts = 4;
constexpr std::array<std::uint16_t, kVPorts> kIds = {1, 3, 15, 16};
constexpr std::size_t kMaxRequests = 4;
constexpr std::size_t kRequestBytes = 15;
constexpr std::uint16_t kQoSDevice = 0x2261;
constexpr char kSerial[] = "FZQ";
constexpr std::array<const char*, 5> kStateTexts = {"true", "false", "TRUE", "yes", nullptr};

using Wwn = std::array<std::uint8_t, 8>;
constexpr Wwn kPhysical = {0x21, 0x00, 0x00, 0x1e, 0x6b, 0x51, 0x0f, 0x00};
Wwn vport_name(std::size_t i) { return {0x21, 0x01, 0x00, 0x1e, 0x6b, 0x51, 0x0f, static_cast<std::uint8_t>(i + 1)}; }
constexpr Wwn kUnknown = {0x21, 0x07, 0x00, 0x1e, 0x6b, 0x51, 0x0f, 0x77};

std::string g_alias;

AdapterListEntry entry_of(const Wwn& wwpn, std::uint16_t interface) {
    AdapterListEntry e{};
    Wwn node = wwpn;
    node[0] = 0x20;
    std::memcpy(e.WWNN, node.data(), node.size());
    std::memcpy(e.WWPN, wwpn.data(), wwpn.size());
    std::memcpy(e.SerialNumber, kSerial, sizeof kSerial);
    e.DeviceID = kQoSDevice;
    e.InterfaceType = interface;
    e.BoundvSANId = 0xFFFF;
    e.PortSpeed = 16;
    return e;
}

void list_device(const AdapterListEntry& entry, std::uint32_t speed) {
    auto* device = static_cast<SDMDevice*>(CoreZMalloc(sizeof(SDMDevice)));
    if (device == nullptr) std::abort();
    std::memcpy(device->DeviceNodeProperty.WWN, entry.WWNN, 8);
    std::memcpy(device->DevicePortProperty.WWN, entry.WWPN, 8);
    device->DeviceNumber = entry.Instance;
    device->DeviceNodeProperty.InterfaceType = entry.InterfaceType;
    device->DeviceNodeProperty.NumberOfPorts = entry.vPortId;
    device->DeviceChipProperty.DeviceID = entry.DeviceID;
    device->DevicePortProperty.PortSpeed = speed;
    morix::inventory::append(*GetMyDeviceList(), device);
}

std::string key_of(std::size_t i, const char* ending) {
    return "adapter.wwnn.20-00-00-1E-6B-51-0F-00.wwpn.21-00-00-1E-6B-51-0F-00.vp" + std::to_string(kIds[i]) + ending;
}

// The adapter list, the tool's device list and the alias file of one run.
void build_host(fuzz_input::Reader& in, std::uint8_t control) {
    FreeQoSList();
    RemoveAllAdaptersFromAdapterList();
    InitAdapterList();
    RemoveAllDevicesFromMyDeviceList();
    InitMyDeviceList();
    std::uint32_t speed = 0;
    fuzz_input::fill(in, &speed, sizeof speed);

    AdapterListEntry physical = entry_of(kPhysical, ADAPTER_INTERFACE_PHYSICAL);
    physical.QoSType = control & 1u;
    physical.Instance = 1;
    std::string states;
    for (std::size_t i = 0; i < kVPorts; ++i) {
        const auto bytes = in.take(6);
        const auto byte = [&](std::size_t n) { return n < bytes.size() ? bytes[n] : std::uint8_t{0}; };
        const Wwn name = vport_name(i);
        AdapterListEntry vport = entry_of(name, ADAPTER_INTERFACE_VIRTUAL);
        vport.vPortId = kIds[i];
        vport.Instance = static_cast<std::uint32_t>(10 + i);
        vport.QoSType = byte(0) % 3;
        vport.QoSVal = static_cast<std::uint16_t>(byte(1) | byte(2) << 8);
        vport.QoSSettingLock = byte(3) & 1u;
        vport.QoSSettingEnable = byte(4) & 1u;
        if (const char* enable = kStateTexts[(byte(5) & 7u) % kStateTexts.size()])
            states += key_of(i, ".qos.enable") + "=" + enable + "\n";
        if (const char* lock = kStateTexts[(byte(5) >> 3 & 7u) % kStateTexts.size()])
            states += key_of(i, ".lock.enable") + "=" + lock + "\n";
        physical.VPortWWPN[i] = static_cast<std::uint8_t*>(CoreZMalloc(8));
        if (physical.VPortWWPN[i] == nullptr) std::abort();
        std::memcpy(physical.VPortWWPN[i], name.data(), name.size());
        if (AddNewAdapterToAdapterList(&vport) != 0) std::abort();
        list_device(vport, speed);
    }
    list_device(physical, speed);
    if (AddNewAdapterToAdapterList(&physical) != 0) std::abort();

    const unsigned alias = control >> 1 & 3u;
    if (alias == 0) {
        ::unlink(g_alias.c_str());
        return;
    }
    std::string text = alias == 1 ? "" : states;
    if (alias == 3) {
        const std::string key = key_of(0, ".qos.enable");
        text = key + "=" + std::string(511 - key.size() - 2, 'T') + "\n" + text;
    }
    if (!brenik::files::write_atomic(g_alias, text, 0644)) std::abort();
}

UservPortQoSParameters read_request(fuzz_input::Reader& in) {
    UservPortQoSParameters request{};
    const std::uint8_t which = fuzz_input::read_u8(in);
    Wwn wwpn = which < kVPorts ? vport_name(which) : which == 4 ? kPhysical : kUnknown;
    if (which > 5) fuzz_input::fill(in, wwpn.data(), wwpn.size());
    std::memcpy(request.WWPN, wwpn.data(), wwpn.size());
    fuzz_input::fill(in, &request.Lock, sizeof request.Lock);
    fuzz_input::fill(in, &request.Enable, sizeof request.Enable);
    fuzz_input::fill(in, &request.QoSType, sizeof request.QoSType);
    fuzz_input::fill(in, &request.BwType, sizeof request.BwType);
    fuzz_input::fill(in, &request.Value, sizeof request.Value);
    fuzz_input::fill(in, &request.Unit, sizeof request.Unit);
    return request;
}

struct Settings {
    std::uint16_t type, value, lock, enable;
    bool operator==(const Settings&) const = default;
};
Settings settings_of(const AdapterListEntry& e) { return {e.QoSType, e.QoSVal, e.QoSSettingLock, e.QoSSettingEnable}; }

void run_request(UservPortQoSParameters request, const SDMDevice& physical) {
    std::uint32_t flag = 0;
    const std::uint32_t valid = ValidateQoSvPortUpdateOptions(&physical, &request, &flag);
    FUZZ_REQUIRE(fuzz_input::one_of(valid, {0, 10, 282, 283, 291, 374, 375, 376, 377, 378, 379}));
    FUZZ_REQUIRE(flag <= 1);
    if (valid != 0) return;
    const SDMDevice* vport = FindDeviceInDeviceListByDeviceWWPN(request.WWPN);
    FUZZ_REQUIRE(vport != nullptr);
    AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(vport);
    FUZZ_REQUIRE(entry != nullptr);
    const Settings before = settings_of(*entry);
    const std::uint32_t applied =
        SetvPortQoS(vport, request.QoSType, request.Lock, request.Enable, static_cast<std::int32_t>(request.Value));
    FUZZ_REQUIRE(fuzz_input::one_of(applied, {0, 0xFFFFFFFFu, 291, 370, 371, 372, 373, 379}));
    // A disabled vPort changes nothing; a locked one, or a state that was not
    // stored, keeps its QoS type and value.
    if (applied == 379) FUZZ_REQUIRE(settings_of(*entry) == before);
    if (applied != 0 && applied != 0xFFFFFFFFu)
        FUZZ_REQUIRE(entry->QoSType == before.type && entry->QoSVal == before.value);
    FUZZ_REQUIRE(entry->QoSSettingLock <= 1 && entry->QoSSettingEnable <= 1);
}

// Every state line the run stored holds one of the texts written.
void check_alias_file() {
    const auto text = brenik::files::read_file(g_alias);
    if (!text) return;
    std::size_t at = 0;
    while (at < text->size()) {
        const std::size_t end = text->find('\n', at);
        FUZZ_REQUIRE(end != std::string::npos);
        const std::string line = text->substr(at, end - at);
        at = end + 1;
        const std::size_t equals = line.find('=');
        FUZZ_REQUIRE(equals != std::string::npos);
        const std::string value = line.substr(equals + 1);
        if (value.size() > 5) continue;  // the long line
        FUZZ_REQUIRE(value == "true" || value == "false" || value == "TRUE" || value == "yes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-qos-requests-XXXXXX";
    fuzz_sim_host::private_quiet_root(root);
    const std::string dir = brenik::paths::resolve("/opt/qos");
    if (!brenik::paths::make_dirs(dir, false)) std::abort();
    if (!brenik::files::write_atomic(dir + "/" + TUVO_ADAPTER_PROPERTIES_FILE_NAME, "x=1\n", 0644)) std::abort();
    if (SetAppPath(dir.c_str()) != 0) std::abort();
    g_alias = TUVOGetAliasFileName();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_input::Reader in(data + 1, size - 1);
    build_host(in, data[0]);
    const SDMDevice* physical = FindDeviceInDeviceListByDeviceWWPN(kPhysical.data());
    FUZZ_REQUIRE(physical != nullptr);
    for (std::size_t n = 0; n < kMaxRequests && in.left() >= kRequestBytes; ++n)
        run_request(read_request(in), *physical);
    check_alias_file();
    return 0;
}
