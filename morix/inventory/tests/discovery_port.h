// What the target-discovery, failover-merge and secure-port tests share: a
// simulated host loaded for one test, a hand-built SDMDevice record of each
// of its ports (filled with the properties discovery reads, through the SD
// calls), calls run on the virtual clock, the core log captured, and the
// agent preference file served through the preference seam.
#pragma once

#include "morix/corestruc.h"
#include "morix/discovery.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "bk_test_host.h"

#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace disctest {

using nlohmann::json;
using Wwn = std::array<std::uint8_t, 8>;

// Owns a record; DeleteDevice frees its targets and closes its handle.
struct DeviceDeleter {
    void operator()(SDMDevice* device) const { DeleteDevice(device); }
};
using OwnedDevice = std::unique_ptr<SDMDevice, DeviceDeleter>;

// Instance `instance` opened, with the chip, driver, node and port
// properties the SD calls give; null when it does not open.
inline OwnedDevice open_record(std::uint32_t instance) {
    int handle = -1;
    if (SDOpenDevice(instance, &handle) != SD_ERR_NONE) return nullptr;
    OwnedDevice device(CreateNewDevice());
    device->DeviceHandle = handle;
    device->DeviceNumber = instance;
    SDGetHbaDeviceChipProperty(handle, &device->DeviceChipProperty);
    SDGetHbaDeviceDriverProperty(handle, &device->DeviceDriverProperty);
    SDGetHbaDeviceNodeProperty(handle, &device->DeviceNodeProperty);
    SDGetHbaDevicePortProperty(handle, 0, &device->DevicePortProperty);
    return device;
}

inline std::vector<SDMTarget*> targets_of(const SDMDevice& device) {
    std::vector<SDMTarget*> out;
    for (SDMTarget* t = device.DeviceTargetList.Head; t != nullptr; t = t->Next) out.push_back(t);
    return out;
}

inline std::vector<SDMLun*> luns_of(const SDMTarget& target) {
    std::vector<SDMLun*> out;
    for (SDMLun* l = target.TargetLunList.Head; l != nullptr; l = l->Next) out.push_back(l);
    return out;
}

// The target of the record's list with this port name, or null.
inline SDMTarget* target_named(const SDMDevice& device, const Wwn& wwpn) {
    for (SDMTarget* t : targets_of(device))
        if (std::memcmp(t->DiscTargetProperty.PortWWN, wwpn.data(), 8) == 0) return t;
    return nullptr;
}

// The host number of the one port the tests describe.
inline constexpr std::uint64_t kPortHost = 1;

// One port (host kPortHost) of adapter `name` with PCI device id
// `device_id`, reaching `remotes`; `port_extra` adds port fields.
inline json one_port_host(const char* name, int device_id, json remotes, json port_extra = json::object()) {
    port_extra["remote_ports"] = std::move(remotes);
    return bktest::host(json::array({bktest::adapter(
        name, device_id,
        json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kPortHost, port_extra)}))}))}));
}

// Remote SCSI target n: node 50:..:n, port 51:..:n, port id 0x2001nn; the
// fields of `extra` added or replaced.
inline json numbered_target(std::uint32_t n, json extra = json::object()) {
    json t = {{"kind", "scsi_target"},
              {"wwnn", bktest::wwn(0x50, n)},
              {"wwpn", bktest::wwn(0x51, n)},
              {"port_id", 0x200100 + n}};
    t.update(extra);
    return t;
}

inline Wwn wwn_of(const std::uint8_t* bytes) {
    Wwn w{};
    std::memcpy(w.data(), bytes, w.size());
    return w;
}

// SCSI pass-through commands (callback 30) of a journal that went to this
// port name (its bytes are in the record's head).
inline std::size_t scsi_commands_to(const std::vector<bksim::JournalEntry>& calls, const Wwn& wwpn) {
    std::size_t n = 0;
    for (const bksim::JournalEntry& e : calls)
        if (e.callback_id == 30 && std::search(e.head.begin(), e.head.end(), wwpn.begin(), wwpn.end()) != e.head.end())
            ++n;
    return n;
}

// A test over one simulated host on the virtual clock.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override { brenik::timeseam::enable_virtual(); }
    void TearDown() override {
        devices_.clear();
        bksim::clear_injections();
        bksim::use_default_description();
    }

    // Loads the description and opens `ports` records of it.
    void load(const json& description, std::size_t ports = 1) {
        devices_.clear();
        bksim::clear_injections();
        bksim::reset_state();
        bktest::use_host(description);
        for (std::uint32_t i = 0; i < ports; ++i) {
            devices_.push_back(open_record(i));
            ASSERT_NE(devices_.back(), nullptr) << "instance " << i;
        }
    }

    SDMDevice& device(std::size_t i = 0) { return *devices_.at(i); }

    // Runs `call` with the clock following its sleeps; the virtual seconds.
    static std::int64_t run(const std::function<void()>& call) { return brenik::testing::seconds_with_clock(call); }

    // Runs `call` as run() does and gives what it logged (errors go to
    // standard error, the other lines to standard output).
    static std::string logged(const std::function<void()>& call) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        run(call);
        std::string text = ::testing::internal::GetCapturedStdout();
        return text + ::testing::internal::GetCapturedStderr();
    }

    std::vector<OwnedDevice> devices_;
};

// The agent preference file with these lines, opened through the
// preference seam while the object lives.
class PreferenceFile {
public:
    explicit PreferenceFile(const std::string& text) : path_(brenik::paths::resolve("/etc/agent.properties")) {
        EXPECT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/etc"), false));
        EXPECT_TRUE(brenik::files::write_atomic(path_, text, 0644));
        morix::seams::set_preference_opener([path = path_](const char*) { return std::fopen(path.c_str(), "r+"); });
    }
    ~PreferenceFile() { morix::seams::set_preference_opener({}); }
    PreferenceFile(const PreferenceFile&) = delete;
    PreferenceFile& operator=(const PreferenceFile&) = delete;

private:
    std::string path_;
};

// "<key>=1" turning the beacon of a target of the port on.
inline std::string beacon_line(const SDMDevice& device, const Wwn& wwpn) {
    char key[CORE_KEY_BUFFER_SIZE] = {};
    CoreBuildTargetBeaconKey(key, device.DeviceNumber, wwpn.data());
    return std::string(key) + "=1\n";
}

}  // namespace disctest
