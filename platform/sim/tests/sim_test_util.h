// Helpers of the simulated-host tests: a fixture host whose fields all carry
// distinct values (so that a field written at another field's offset shows),
// and calls of the driver with raw records.
#pragma once

#include "bksim/control.h"
#include "bksim/driver.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace simtest {

inline constexpr std::string_view kFc = "bknativefc";
inline constexpr std::string_view kCna = "bknativefc_cna";

// Ports: 10 (physical, function 3.1), 12 (virtual, vp id 7, on 10's
// function), 11 (physical, function 3.2), 20 (physical, older adapter,
// described with its link down: port_state 5).
inline constexpr std::string_view kFixture = R"json({
  "driver": {
    "version": "3.1.17.0", "num_of_bus": 2, "targets_per_bus": "0x0203", "luns_per_target": "0x0405",
    "max_transfer_len": "0x06070809", "max_data_segments": "0x0a0b0c0d", "dma_bit_addresses": "0x0e0f",
    "io_map_type": "0x1011", "attrib": "0x12131415",
    "internal_flags": ["0x16171819", "0x1a1b1c1d", "0x1e1f2021", "0x22232425"]
  },
  "adapters": [
    {
      "serial": "SER-A", "model": "MODEL-A", "manufacturer": "MAKER-A",
      "firmware_version": "9.8.7 (d0d5)", "bootcode_version": "3.63",
      "flash_versions_valid": "0x31323334",
      "flash_fw_version": [1, 2, 3, 4], "flash_bios_version": [5, 6, 7, 8],
      "flash_fcode_version": [9, 10, 11, 12], "flash_efi_version": [13, 14, 15, 16],
      "firmware_attrib": "0x41424344", "mpi_version": [81, 82, 83, 84], "duv_version": [97, 98, 99, 100],
      "vendor_id": "0x1e6b", "device_id": "0x2281", "sub_vendor_id": "0x7172", "sub_system_id": "0x7374",
      "functions": [
        {
          "domain": "0x0102", "bus": "0x0304", "device": 3, "function": 1, "slot": "0x0506",
          "io_addr": "0x11121314", "io_addr_len": "0x15161718", "mem_addr": "0x191a1b1c",
          "mem_addr_len": "0x1d1e1f20", "chip_revision": "0x2122", "interrupt_level": "0x2324",
          "pcie_link_cap": "0x25262728", "pcie_link_stat": "0x292a", "flash_block_size": "0x2b2c2d2e",
          "ports": [
            {
              "host_no": 10, "wwnn": "20:00:00:1e:6b:00:00:0a", "wwpn": "21:00:00:1e:6b:00:00:0a",
              "port_id": "0x0a0b0c", "port_type": 2, "topology": 8, "disc_port_name_type": "0x3132",
              "supported_fc4_types": "0x33", "active_fc4_types": "0x34", "fabric_name": "10:00:00:05:1e:00:00:01",
              "supported_speed": "0x35363738", "speed": "0x393a3b3c", "os_device_name": "0x3d3e3f40",
              "link_state1": "0x4142", "link_state2": "0x4344", "link_state3": "0x4546", "link_state6": "0x4748",
              "remote_ports": [
                { "kind": "scsi_target", "wwnn": "50:00:00:00:00:00:01:00", "wwpn": "50:00:00:00:00:00:01:01",
                  "port_id": "0x0a0d01", "lun_count": 8 },
                { "kind": "initiator", "wwnn": "50:00:00:00:00:00:02:00", "wwpn": "50:00:00:00:00:00:02:01",
                  "port_id": "0x0a0d02" },
                { "kind": "nvme_target", "wwnn": "50:00:00:00:00:00:03:00", "wwpn": "50:00:00:00:00:00:03:01",
                  "port_id": "0x0a0d03", "lun_count": 2 },
                { "kind": "scsi_target", "wwnn": "50:00:00:00:00:00:04:00", "wwpn": "50:00:00:00:00:00:04:01",
                  "port_id": 0, "loop_id": 1 },
                { "kind": "scsi_target", "wwnn": "50:00:00:00:00:00:05:00", "wwpn": "50:00:00:00:00:00:05:01",
                  "port_id": "0x0a0d05", "type": "0x1234", "status": "0x5678", "control_flags": "0x9a",
                  "device_flags": "0xbcdef012", "base_lun": "0x3456", "bus": "0x0102", "target_id": "0x0304",
                  "local": 1, "loop_id": "0x0506", "lun_count": "0x0708" }
              ]
            },
            {
              "host_no": 12, "wwnn": "20:01:00:1e:6b:00:00:0a", "wwpn": "21:01:00:1e:6b:00:00:0a",
              "port_id": "0x0a0b0d", "interface_type": 3, "vp_id": 7
            }
          ]
        },
        {
          "bus": "0x0304", "device": 3, "function": 2,
          "ports": [
            { "host_no": 11, "wwnn": "20:00:00:1e:6b:00:00:0b", "wwpn": "21:00:00:1e:6b:00:00:0b",
              "port_id": "0x0b0b0c" }
          ]
        }
      ]
    },
    {
      "serial": "SER-B", "model": "MODEL-B", "device_id": "0x2532",
      "functions": [
        { "bus": 7, "device": 0, "function": 0,
          "ports": [
            { "host_no": 20, "wwnn": "20:00:00:1e:6b:00:00:14", "wwpn": "21:00:00:1e:6b:00:00:14",
              "port_id": "0x140000", "port_state": 5 }
          ] }
      ]
    }
  ]
})json";

inline std::uint64_t le(const std::vector<std::uint8_t>& r, std::size_t offset, std::size_t width) {
    EXPECT_LE(width, 8u);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{r.at(offset + i)} << (8 * i);
    return v;
}

inline void put_le(std::vector<std::uint8_t>& r, std::size_t offset, std::size_t width, std::uint64_t v) {
    for (std::size_t i = 0; i < width; ++i) r.at(offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::vector<std::uint8_t> bytes_at(const std::vector<std::uint8_t>& r, std::size_t offset, std::size_t n) {
    return {r.begin() + static_cast<std::ptrdiff_t>(offset), r.begin() + static_cast<std::ptrdiff_t>(offset + n)};
}

// The zero-terminated text of a field.
inline std::string text_at(const std::vector<std::uint8_t>& r, std::size_t offset, std::size_t field_size) {
    const auto* start = reinterpret_cast<const char*>(r.data() + offset);
    return std::string(start, strnlen(start, field_size));
}

inline std::uint32_t record_size(std::string_view interface_name, std::uint64_t id) {
    const bksim::InterfaceSpec* spec = bksim::find_interface(interface_name);
    for (const auto& cb : spec->callbacks)
        if (cb.id == id) return cb.size;
    ADD_FAILURE() << "callback " << id << " not registered";
    return 0;
}

struct Answer {
    std::int32_t transport = 0;
    std::vector<std::uint8_t> record;
    // The driver status word, in the last four bytes of the served records.
    std::uint32_t status() const { return static_cast<std::uint32_t>(le(record, record.size() - 4, 4)); }
};

// Calls an FC callback with a zeroed record holding the port's host_no at
// offset 0 (callbacks 16 and 17 have none) and the given 64-bit input at
// `input_offset`.
inline Answer call(std::uint64_t id, std::uint64_t host_no = 0, std::size_t input_offset = 0, std::uint64_t input = 0,
                   std::size_t input_width = 8, std::string_view iface = kFc) {
    Answer a;
    a.record.assign(record_size(iface, id), 0);
    if (id != 16 && id != 17) put_le(a.record, 0, 8, host_no);
    if (input_offset != 0 || id == 17) put_le(a.record, input_offset, input_width, input);
    a.transport = bksim::invoke(iface, id, a.record);
    return a;
}

// The fixture host, opened on the FC interface; state and faults cleared
// afterwards (one test executable shares its BRENIK_ROOT).
class SimTest : public ::testing::Test {
protected:
    virtual std::string description() const { return std::string(kFixture); }
    void SetUp() override {
        bksim::clear_injections();
        bksim::reset_state();
        bksim::use_description(description());
        ASSERT_EQ(bksim::open_interface(kFc), 0);
    }
    void TearDown() override {
        // Event registrations live as long as the driver; drop them so that
        // the next test starts without.
        for (const bksim::PortInfo& p : bksim::ports()) call(35, p.host_no, 8, 0, 4);
        bksim::close_interface(kFc);
        bksim::clear_injections();
        bksim::reset_state();
        bksim::use_default_description();
    }
};

// Whether bksim::ports() reports the port's link up (a test failure for an
// unknown port).
inline bool link_up(std::uint64_t host_no) {
    for (const bksim::PortInfo& p : bksim::ports())
        if (p.host_no == host_no) return p.link_up;
    ADD_FAILURE() << "no port " << host_no;
    return false;
}

// Makes this process's driver forget everything and load the fixture again,
// as a new process would.
inline void reload_driver() {
    bksim::close_interface(kFc);
    bksim::use_description(std::string(bksim::builtin_description()));
    ASSERT_EQ(bksim::open_interface(kFc), 0);
    bksim::close_interface(kFc);
    bksim::use_description(std::string(kFixture));
    ASSERT_EQ(bksim::open_interface(kFc), 0);
}

}  // namespace simtest
