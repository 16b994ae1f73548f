// The QoS tests' adapter list: physical ports whose virtual-port slots hold
// virtual ports (each listed with an entry of its own, or not), unset port
// names or raw bytes; and the tool's message log.
#pragma once

#include "coreutil_internal.h"
#include "morix/adapterlist.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/print.h"
#include "morix/qos.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qostest {

using Wwn = std::array<std::uint8_t, ADAPTER_WWN_SIZE>;

constexpr std::uint16_t kCapable = 0x2261;
constexpr std::uint16_t kIncapable = 0x2432;

// Port names: physical port n is 21:n:00:1e:6b:51:00:00, the virtual port in
// its slot s 21:n:00:1e:6b:51:01:s (node names start with 20).
inline Wwn port_name(std::uint8_t first, std::uint8_t port, std::uint8_t kind, std::uint8_t slot) {
    return {first, port, 0x00, 0x1e, 0x6b, 0x51, kind, slot};
}
inline Wwn physical_wwpn(std::uint8_t port) { return port_name(0x21, port, 0, 0); }
inline Wwn vport_wwpn(std::uint8_t port, std::uint8_t slot) { return port_name(0x21, port, 1, slot); }

struct VPort {
    std::uint8_t slot = 0;
    std::uint16_t id = 1;
    std::uint16_t type = 1;  // 0 by priority, 1 by bandwidth
    std::uint16_t value = 0;
    std::uint16_t lock = 0;
    std::uint16_t enable = 1;
    std::uint16_t device = kCapable;
    bool listed = true;  // has an adapter entry of its own
};

// A slot holding these bytes, with no entry behind them.
struct RawSlot {
    std::uint8_t slot;
    Wwn bytes;
};

struct Port {
    std::uint8_t number = 1;
    std::uint16_t device = kCapable;
    std::uint16_t interface = ADAPTER_INTERFACE_PHYSICAL;
    std::vector<VPort> vports;
    std::vector<RawSlot> raw_slots;
    std::uint16_t type = 1;
    std::uint16_t value = 0;
};

inline AdapterListEntry entry_of(const Wwn& wwpn, std::uint16_t device, std::uint16_t interface) {
    AdapterListEntry e{};
    Wwn node = wwpn;
    node[0] = 0x20;
    std::memcpy(e.WWNN, node.data(), ADAPTER_WWN_SIZE);
    std::memcpy(e.WWPN, wwpn.data(), ADAPTER_WWN_SIZE);
    std::memcpy(e.SerialNumber, "QL1", 4);
    e.DeviceID = device;
    e.InterfaceType = interface;
    e.BoundvSANId = 0xFFFF;
    e.PortSpeed = 16;
    return e;
}

inline std::uint8_t* slot_buffer(const Wwn& bytes) {
    auto* buffer = static_cast<std::uint8_t*>(CoreZMalloc(ADAPTER_WWN_SIZE));
    if (buffer != nullptr) std::memcpy(buffer, bytes.data(), ADAPTER_WWN_SIZE);
    return buffer;
}

// Lists the port's virtual ports, then the port itself.
inline void add_port(const Port& port) {
    AdapterListEntry physical = entry_of(physical_wwpn(port.number), port.device, port.interface);
    physical.PhysicalPort = port.number;
    physical.Instance = port.number;
    physical.QoSType = port.type;
    physical.QoSVal = port.value;
    for (const VPort& v : port.vports) {
        const Wwn name = vport_wwpn(port.number, v.slot);
        physical.VPortWWPN[v.slot] = slot_buffer(name);
        if (!v.listed) continue;
        AdapterListEntry vport = entry_of(name, v.device, ADAPTER_INTERFACE_VIRTUAL);
        vport.vPortId = v.id;
        vport.PhysicalPort = port.number;
        vport.Instance = 100u + v.slot;
        vport.QoSType = v.type;
        vport.QoSVal = v.value;
        vport.QoSSettingLock = v.lock;
        vport.QoSSettingEnable = v.enable;
        ASSERT_EQ(AddNewAdapterToAdapterList(&vport), 0);
    }
    for (const RawSlot& raw : port.raw_slots) physical.VPortWWPN[raw.slot] = slot_buffer(raw.bytes);
    ASSERT_EQ(AddNewAdapterToAdapterList(&physical), 0);
}

// A fresh adapter list and no QoS lists around every test.
class QoSHost : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        FreeQoSList();
        RemoveAllAdaptersFromAdapterList();
        InitAdapterList();
    }
};

// The message log on, every debug line written.
inline void enable_tool_log() {
    InitializeLogMessageFile();
    gTraceLevel = 0xF;
    SetCoreEnableDebugMessage(1);
}

// The console lines that `run` prints.
template <class Run>
std::vector<std::string> console_of(Run run) {
    static std::vector<std::string>* sink = nullptr;
    std::vector<std::string> lines;
    sink = &lines;
    zefxSetCaptureHook([](int, const char* text) { sink->push_back(text); });
    run();
    zefxSetCaptureHook(nullptr);
    return lines;
}

inline bool logged(const std::string& line) {
    return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("").find(line) != std::string::npos;
}

}  // namespace qostest
