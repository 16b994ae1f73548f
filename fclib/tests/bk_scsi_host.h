// A host with SCSI and NVMe targets behind one physical port (and a virtual
// port on the same function), for the SCSI and NVMe tests.
#pragma once

#include "bk_test_host.h"
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace bktest {

// Describes a simulated host with one adapter function, whose physical port sees three SCSI
// targets and an NVMe target, and supplies a fixture that opens it. The WWPN constants repeat the
// wwn arguments used in scsi_host in byte form, so a change to one needs the same change to the
// other. The fixture installs the description before it opens the ports, and releases them before
// it clears the injections.
inline constexpr std::uint64_t kScsiHost = 1;
inline const std::array<std::uint8_t, 8> kDiskWwpn = wwn_bytes(0x50, 1);    // LUNs 0-2, target id 0
inline const std::array<std::uint8_t, 8> kNoRlcWwpn = wwn_bytes(0x50, 2);   // LUNs 0 and 5, no REPORT LUNS
inline const std::array<std::uint8_t, 8> kNoUnitWwpn = wwn_bytes(0x50, 3);  // no REPORT LUNS, 0x7F at LUN 0
inline const std::array<std::uint8_t, 8> kNvmeWwpn = wwn_bytes(0x51, 1);

// The second and third targets both refuse REPORT LUNS and differ in how an absent LUN answers.
// The second also leaves a gap between LUNs 0 and 5, so a scan that stops at the first absent LUN
// misses LUN 5.
inline json scsi_host() {
    // Namespace 1 has flbas 1, which selects the second lbads entry, 12, so its blocks are 4096
    // bytes. The nsze of namespace 2, 0x180000000, does not fit in 32 bits, and the ids are listed
    // out of order, 300 before 3.
    json remote =
        json::array({{{"wwnn", wwn(0x40, 1)},
                      {"wwpn", wwn(0x50, 1)},
                      {"kind", "scsi_target"},
                      {"port_id", 0x010101},
                      {"luns", {0, 1, 2}}},
                     {{"wwnn", wwn(0x40, 2)},
                      {"wwpn", wwn(0x50, 2)},
                      {"kind", "scsi_target"},
                      {"port_id", 0x010102},
                      {"luns", {0, 5}},
                      {"report_luns", false},
                      {"absent_lun", "not_connected"}},
                     {{"wwnn", wwn(0x40, 3)},
                      {"wwpn", wwn(0x50, 3)},
                      {"kind", "scsi_target"},
                      {"port_id", 0x010103},
                      {"luns", {0, 1}},
                      {"report_luns", false},
                      {"absent_lun", "no_unit"}},
                     {{"wwnn", wwn(0x41, 1)},
                      {"wwpn", wwn(0x51, 1)},
                      {"kind", "nvme_target"},
                      {"port_id", 0x010201},
                      {"controllers", {{{"id", 3}, {"queue_ids", {0, 1, 2}}}, {{"id", 5}, {"queue_ids", {0, 4}}}}},
                      {"identify",
                       {{"vendor", 0x1E6B},
                        {"serial", "NVSN42"},
                        {"model", "ACME FlashArray NVMe Model X"},
                        {"fw_revision", "FW2.1"},
                        {"subnqn", "nqn.2024-01.com.acme:array"}}},
                      {"namespaces",
                       {{{"id", 1}, {"nsze", 0x1000}, {"nuse", 0x10}, {"flbas", 1}, {"lbads", {9, 12}}},
                        {{"id", 2}, {"nsze", 0x180000000}},
                        {{"id", 300}},
                        {{"id", 3}},
                        {{"id", 0x4001}}}}}});
    return host(json::array(
        {adapter("S1", 0x2261,
                 json::array({function(0x41, 0, 0,
                                       json::array({phys_port(kScsiHost, {{"remote_ports", remote}}),
                                                    virt_port(11, 7, {{"remote_ports", json::array()}})}))}))}));
}

// The SCSI host opened: its physical port and its virtual port.
class ScsiHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        bksim::clear_injections();
        use_host(scsi_host());
        ports_ = std::make_unique<OpenPorts>();
        // A fatal failure here makes GoogleTest skip the test body, so port() and vport() do not
        // index a list that is too short.
        ASSERT_EQ(ports_->size(), 2u);
    }
    void TearDown() override {
        ports_.reset();
        bksim::clear_injections();
    }
    // Index 0 is the physical port because scsi_host lists it ahead of the virtual one.
    int port() const { return (*ports_)[0]; }
    int vport() const { return (*ports_)[1]; }
    std::unique_ptr<OpenPorts> ports_;
};

}  // namespace bktest
