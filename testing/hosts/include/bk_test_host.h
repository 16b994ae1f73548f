// Host descriptions for the load and query tests, and a helper that opens
// every port the library lists.
#pragma once

#include "bksdm/sd_api.h"
#include "bksim/control.h"
#include "brenik/timeseam.h"

#include "brenik/testing/child.h"

#include <nlohmann/json_fwd.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bktest {

using nlohmann::json;

// "21:00:00:1e:6b:00:00:<n>"-style WWNs, unique per (first byte, n).
std::string wwn(std::uint8_t first, std::uint32_t n);
std::array<std::uint8_t, 8> wwn_bytes(std::uint8_t first, std::uint32_t n);

// The builders return whole json values: a test that calls them includes
// <nlohmann/json.hpp> itself. Each builder without its last argument is the
// one with an empty object there.

// A physical port numbered `n` (host_no n, WWPN 21:..:n, port id 0x01nn00);
// `extra` keys override the defaults.
json phys_port(std::uint32_t n);
json phys_port(std::uint32_t n, json extra);
json virt_port(std::uint32_t n, std::uint32_t vp_id);
json virt_port(std::uint32_t n, std::uint32_t vp_id, json extra);
json function(int bus, int device, int fn, json ports);
json function(int bus, int device, int fn, json ports, json extra);
json adapter(const std::string& serial, int device_id, json functions);
json adapter(const std::string& serial, int device_id, json functions, json extra);
json host(json adapters);
json host(json adapters, json driver);

// A NIC function: PCI function `fn` of the bus and device whose NIC port is
// the interface `if_name` with MAC address 00:0e:1e:<bus>:<device>:<fn>;
// `nic` keys (physical_port, serial, link, ...) override its defaults.
json nic_function(int bus, int device, int fn, const std::string& if_name);
json nic_function(int bus, int device, int fn, const std::string& if_name, json nic);
// An adapter the NIC library reports with the PCI device id `device_id`;
// `nic_adapter` keys (model, versions, chip_revision, vpd, ...) are its
// `nic_adapter` object.
json nic_adapter(const std::string& serial, int device_id, json functions);
json nic_adapter(const std::string& serial, int device_id, json functions, json nic_adapter);

// Three physical ports on one 0x2261 adapter (ports 1, 2, 3).
json three_port_host();

void use_host(const json& description);

// Opens instances 0, 1, ... until the library says "Device not found" and
// closes them all when it goes.
class OpenPorts {
public:
    OpenPorts() {
        for (SD_UINT32 i = 0;; ++i) {
            int handle = 0;
            status_ = SDOpenDevice(i, &handle);
            if (status_ != SD_ERR_NONE) break;
            handles_.push_back(handle);
        }
    }
    OpenPorts(const OpenPorts&) = delete;
    OpenPorts& operator=(const OpenPorts&) = delete;
    ~OpenPorts() {
        for (const int h : handles_) SDCloseDevice(h);
    }
    // The status that ended the walk (0x2000006d when every port opened).
    SDStatusCode status() const { return status_; }
    const std::vector<int>& handles() const { return handles_; }
    int operator[](std::size_t i) const { return handles_.at(i); }
    std::size_t size() const { return handles_.size(); }

    // The WWPN of every port, by instance (asked of the library once).
    const std::vector<std::array<std::uint8_t, 8>>& wwpns() const {
        if (wwpns_.size() == handles_.size()) return wwpns_;
        wwpns_.clear();
        for (const int h : handles_) {
            DEVICEPORTPROPERTY p{};
            std::array<std::uint8_t, 8> w{};
            if (SDGetHbaDevicePortProperty(h, 0, &p) == SD_ERR_NONE) std::copy(p.WWN, p.WWN + 8, w.begin());
            wwpns_.push_back(w);
        }
        return wwpns_;
    }

    // The handle of the port with host number `host_no` (WWPN 21:..:host_no).
    int by_host(std::uint32_t host_no) const {
        const auto want = wwn_bytes(0x21, host_no);
        const auto& all = wwpns();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i] == want) return handles_[i];
        ADD_FAILURE() << "no port " << host_no;
        return -1;
    }

private:
    std::vector<int> handles_;
    mutable std::vector<std::array<std::uint8_t, 8>> wwpns_;
    SDStatusCode status_ = SD_ERR_NONE;
};

// The calls the simulated driver received while `body` ran; only those of
// `callback` unless it is 0.
inline std::vector<bksim::JournalEntry> journal_calls(std::uint64_t callback, const std::function<void()>& body) {
    bksim::start_journal();
    body();
    auto all = bksim::stop_journal();
    if (callback != 0) std::erase_if(all, [&](const bksim::JournalEntry& e) { return e.callback_id != callback; });
    return all;
}

// A remote port named by its port WWN.
inline DESTINATIONADDRESS by_port_wwn(const std::array<std::uint8_t, 8>& wwpn,
                                      SD_UINT16 type = SD_ADDRESS_TYPE_PORT_WWN) {
    DESTINATIONADDRESS d{};
    d.AddressType = type;
    std::copy(wwpn.begin(), wwpn.end(), d.AddressUsing.PortWWN);
    return d;
}

// Opens every port of a host description for one test. Closing them all
// first unloads the port list, so that the open loads the new description.
class OpenHostTest : public ::testing::Test {
protected:
    void open_host(const json& description, std::size_t expected_ports) {
        ports_.reset();
        bksim::clear_injections();
        bksim::reset_state();
        use_host(description);
        ports_ = std::make_unique<OpenPorts>();
        ASSERT_EQ(ports_->size(), expected_ports);
    }
    void TearDown() override {
        ports_.reset();
        bksim::clear_injections();
        bksim::use_default_description();
    }
    int port() const { return (*ports_)[0]; }
    int vport() const { return (*ports_)[1]; }
    std::unique_ptr<OpenPorts> ports_;
};

}  // namespace bktest
