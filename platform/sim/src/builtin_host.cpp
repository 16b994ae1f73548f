// The host the simulated driver describes when no description is named: a
// dual-port adapter of the current family with an NPIV port, SCSI targets
// with several LUNs and an NVMe target; an adapter of an older family; a
// converged adapter whose FCoE functions are FC ports and whose NIC
// functions (on the same bus and device, one per physical port) the NIC
// library sees, all sharing the board's serial number; and a NIC-only
// adapter of the K4X family, its second port's link down.
// Flash versions are derived from each adapter's flash image, which the
// description's defaults make; port speeds are the adapter family's (the
// 32G adapter's second port links at 16G).
#include "bksim/control.h"

namespace bksim {
namespace {

// Cross-references inside this text are plain repeated strings, so the compiler catches no
// mismatch: edit both ends together. Switch port 1 attaches 21:00:00:1e:6b:61:04:12 and
// 21:01:00:1e:6b:61:04:12, the wwpn of host_no 3 and of its NPIV port, host_no 5, on the same PCI
// function. The two switches' number 16 ports name each other. On the K4X adapter, npar functions
// 0 and 1 repeat the MACs of vmnic6 and vmnic7. Hexadecimal values are quoted because JSON numbers
// have no hexadecimal form. The raw literal ends at the first parenthesis followed by json and a
// quote, so no value may contain that sequence.
constexpr std::string_view kBuiltin = R"json({
  "driver": {
    "version": "2.1.90.0",
    "num_of_bus": 1,
    "targets_per_bus": 512,
    "luns_per_target": 256,
    "max_transfer_len": "0x100000",
    "max_data_segments": 256,
    "dma_bit_addresses": 64,
    "io_map_type": 0,
    "attrib": 0,
    "internal_flags": [0, 0, 0, 0]
  },
  "fabrics": [
    {
      "name": "10:00:00:05:1e:4a:20:01",
      "switches": [
        { "wwn": "10:00:00:05:1e:4a:20:01", "domain_id": 1, "mgmt_addresses": ["http://10.20.0.1"],
          "ports": [
            { "wwpn": "20:01:00:05:1e:4a:20:01", "number": 1, "type": "0x81",
              "attached": ["21:00:00:1e:6b:61:04:12", "21:01:00:1e:6b:61:04:12"] },
            { "wwpn": "20:02:00:05:1e:4a:20:01", "number": 2, "type": "0x81",
              "attached": ["50:06:0e:80:12:34:56:01", "50:06:0e:80:12:34:57:01"] },
            { "wwpn": "20:10:00:05:1e:4a:20:01", "number": 16, "type": "0x84",
              "attached": ["20:10:00:05:1e:4a:20:02"] }
          ] },
        { "wwn": "10:00:00:05:1e:4a:20:02", "domain_id": 2, "mgmt_addresses": ["http://10.20.0.2"],
          "ports": [
            { "wwpn": "20:03:00:05:1e:4a:20:02", "number": 3, "type": "0x81",
              "attached": ["20:01:00:11:0d:ab:cd:00", "20:01:00:11:0d:ab:ce:00", "21:00:00:1e:6b:99:00:10"] },
            { "wwpn": "20:10:00:05:1e:4a:20:02", "number": 16, "type": "0x84",
              "attached": ["20:10:00:05:1e:4a:20:01"] }
          ] }
      ]
    }
  ],
  "adapters": [
    {
      "serial": "BKF2261A0412",
      "model": "BK2772-32G",
      "manufacturer": "Brenik",
      "firmware_version": "9.12.1",
      "bootcode_version": "7.10",
      "flash": { "fcode_version": [4, 12], "efi_version": [7, 40] },
      "firmware_attrib": "0xa3c",
      "mpi_version": [3, 4, 2, 0],
      "duv_version": [1, 2, 0, 0],
      "vendor_id": "0x1e6b",
      "device_id": "0x2261",
      "sub_vendor_id": "0x1e6b",
      "sub_system_id": "0x0021",
      "functions": [
        {
          "domain": 0, "bus": "0x41", "device": 0, "function": 0, "slot": 3,
          "mem_addr": "0xa5200000", "mem_addr_len": "0x100000",
          "chip_revision": 2, "interrupt_level": 48,
          "pcie_link_cap": "0x84", "pcie_link_stat": "0x84",
          "flash_block_size": "0x10000", "port_num": 1,
          "ports": [
            {
              "host_no": 3,
              "wwnn": "20:00:00:1e:6b:61:04:12",
              "wwpn": "21:00:00:1e:6b:61:04:12",
              "port_id": "0x010400",
              "interface_type": 1,
              "port_type": 1, "topology": 8,
              "supported_fc4_types": 1, "active_fc4_types": 1,
              "fabric_name": "10:00:00:05:1e:4a:20:01",
              "link_state1": 1, "link_state2": 1, "link_state3": 1, "link_state6": 1,
              "remote_ports": [
                { "kind": "scsi_target", "wwnn": "50:06:0e:80:12:34:56:00", "wwpn": "50:06:0e:80:12:34:56:01",
                  "port_id": "0x010500", "lun_count": 8 },
                { "kind": "scsi_target", "wwnn": "50:06:0e:80:12:34:57:00", "wwpn": "50:06:0e:80:12:34:57:01",
                  "port_id": "0x010600", "luns": [0, 5], "report_luns": false, "absent_lun": "not_connected",
                  "lun_count": 4 },
                { "kind": "nvme_target", "wwnn": "20:00:00:11:0d:ab:cd:00", "wwpn": "20:01:00:11:0d:ab:cd:00",
                  "port_id": "0x010700", "lun_count": 2,
                  "controllers": [ { "id": 3, "queue_ids": [0, 1, 2, 64] }, { "id": 9, "queue_ids": [0, 5] } ],
                  "identify": { "vendor": "0x1e6b", "subvendor": "0x1e6b", "serial": "NV0012345",
                                "model": "Brenik FlashArray", "fw_revision": "2.1.0", "ieee_oui": "001e6b",
                                "subnqn": "nqn.2024-01.com.brenik:array-01" },
                  "namespaces": [
                    { "id": 1, "nsze": "0x200000", "lbads": [9] },
                    { "id": 2, "nsze": "0x100000000", "nuse": "0x80000", "flbas": 1, "lbads": [9, 12] },
                    { "id": 300, "nsze": "0x40000", "lbads": [12] },
                    { "id": "0x4001", "nsze": "0x1000", "lbads": [9] }
                  ] },
                { "kind": "nvme_target", "wwnn": "20:00:00:11:0d:ab:ce:00", "wwpn": "20:01:00:11:0d:ab:ce:00",
                  "port_id": "0x010900",
                  "identify": { "serial": "SN77", "model": "BRENIKNVMEARRAY02", "fw_revision": "1.4" } },
                { "kind": "initiator", "wwnn": "20:00:00:1e:6b:99:00:10", "wwpn": "21:00:00:1e:6b:99:00:10",
                  "port_id": "0x010800" }
              ]
            },
            {
              "host_no": 5,
              "wwnn": "20:01:00:1e:6b:61:04:12",
              "wwpn": "21:01:00:1e:6b:61:04:12",
              "port_id": "0x010401",
              "interface_type": 3,
              "vp_id": 1,
              "remote_ports": [
                { "kind": "scsi_target", "wwnn": "50:06:0e:80:12:34:56:00", "wwpn": "50:06:0e:80:12:34:56:01",
                  "port_id": "0x010500", "lun_count": 8 }
              ]
            }
          ]
        },
        {
          "domain": 0, "bus": "0x41", "device": 0, "function": 1, "slot": 3,
          "mem_addr": "0xa5300000", "mem_addr_len": "0x100000",
          "chip_revision": 2, "interrupt_level": 49,
          "pcie_link_cap": "0x84", "pcie_link_stat": "0x84",
          "flash_block_size": "0x10000", "port_num": 2,
          "ports": [
            {
              "host_no": 4,
              "wwnn": "20:00:00:1e:6b:61:04:13",
              "wwpn": "21:00:00:1e:6b:61:04:13",
              "port_id": "0x020400",
              "fabric_name": "10:00:00:05:1e:4a:30:01",
              "speed": "0x16",
              "remote_ports": [
                { "kind": "scsi_target", "wwnn": "50:06:0e:80:12:34:58:00", "wwpn": "50:06:0e:80:12:34:58:02",
                  "port_id": "0x020500", "lun_count": 4 }
              ]
            }
          ]
        }
      ]
    },
    {
      "serial": "BKF2532B0077",
      "model": "BK2562-8G",
      "firmware_version": "8.7.3",
      "bootcode_version": "3.63",
      "device_id": "0x2532",
      "sub_system_id": "0x0002",
      "functions": [
        {
          "bus": "0x5e", "device": 0, "function": 0, "slot": 5,
          "chip_revision": 1, "interrupt_level": 32,
          "pcie_link_cap": "0x42", "pcie_link_stat": "0x42",
          "ports": [
            {
              "host_no": 6,
              "wwnn": "20:00:00:1e:6b:25:00:77",
              "wwpn": "21:00:00:1e:6b:25:00:77",
              "port_id": "0x0a0100",
              "remote_ports": [
                { "kind": "scsi_target", "wwnn": "50:00:09:72:00:11:22:00", "wwpn": "50:00:09:72:00:11:22:01",
                  "port_id": "0x0a0200", "lun_count": 3 }
              ]
            }
          ]
        }
      ]
    },
    {
      "serial": "BKC8031C0150",
      "model": "BK8362-CNA",
      "firmware_version": "8.5.2",
      "bootcode_version": "3.50",
      "device_id": "0x8031",
      "sub_system_id": "0x0041",
      "nic_adapter": {
        "device_id": "0x8030", "firmware": "8.5.2", "pxe": "3.50", "flash_firmware": "8.05.02",
        "multi_boot": "8.05.02", "chip_revision": "B0", "driver_name": "bknic", "driver_version": "1.1.30.0",
        "vpd": [
          { "keyword": "PN", "value": "BK8362-CNA", "description": "Part Number" },
          { "keyword": "SN", "value": "BKC8031C0150", "description": "Serial Number" }
        ]
      },
      "functions": [
        {
          "bus": "0x86", "device": 0, "function": 0, "slot": 7,
          "nic": { "if_name": "vmnic4", "mac": "00:0e:1e:86:00:00", "physical_port": 0, "mgmt_function": true }
        },
        {
          "bus": "0x86", "device": 0, "function": 1, "slot": 7,
          "nic": { "if_name": "vmnic5", "mac": "00:0e:1e:86:00:01", "physical_port": 1 }
        },
        {
          "bus": "0x86", "device": 0, "function": 2, "slot": 7,
          "pcie_link_cap": "0x83", "pcie_link_stat": "0x83",
          "ports": [
            {
              "host_no": 7,
              "wwnn": "20:00:00:1e:6b:80:31:50",
              "wwpn": "21:00:00:1e:6b:80:31:50",
              "port_id": "0x0b0100"
            }
          ]
        },
        {
          "bus": "0x86", "device": 0, "function": 3, "slot": 7,
          "pcie_link_cap": "0x83", "pcie_link_stat": "0x83",
          "ports": [
            {
              "host_no": 8,
              "wwnn": "20:00:00:1e:6b:80:31:51",
              "wwpn": "21:00:00:1e:6b:80:31:51",
              "port_id": "0x0c0100"
            }
          ]
        }
      ]
    },
    {
      "serial": "BKN8020D0210",
      "model": "BK8242-NIC",
      "firmware_version": "4.16.2",
      "device_id": "0x8020",
      "sub_system_id": "0x0051",
      "nic_adapter": {
        "flash_firmware": "4.16.02", "chip_revision": "B1", "driver_name": "bknic", "driver_version": "1.1.30.0",
        "npar": {
          "functions": [
            { "id": 0, "type": "NIC", "port": 0, "min_bw": 50, "max_bw": 100, "mac": "00:0e:1e:87:00:00" },
            { "id": 1, "type": "NIC", "port": 1, "min_bw": 50, "max_bw": 100, "mac": "00:0e:1e:87:00:01" },
            { "id": 2, "type": "iSCSI", "port": 0, "min_bw": 25, "max_bw": 100, "mac": "00:0e:1e:87:00:02" },
            { "id": 3, "type": "FCoE", "port": 1, "min_bw": 25, "max_bw": 100, "mac": "00:0e:1e:87:00:03" }
          ],
          "pci_bus_id": "0000:87:00.0", "feature_mask": "0x3", "exclusivity_mask": "0x1",
          "port_map": "0x00000101", "global_frames": 1000
        }
      },
      "functions": [
        {
          "bus": "0x87", "device": 0, "function": 0, "slot": 8,
          "nic": { "if_name": "vmnic6", "mac": "00:0e:1e:87:00:00", "mgmt_function": true }
        },
        {
          "bus": "0x87", "device": 0, "function": 1, "slot": 8,
          "nic": { "if_name": "vmnic7", "mac": "00:0e:1e:87:00:01", "link": { "state": "down" } }
        }
      ]
    }
  ]
})json";

}  // namespace

// The only way out of this file for the text, since the constant has internal linkage. It hands
// back a view of a string literal: nothing is copied, parsed or checked here, so a JSON mistake in
// the text compiles cleanly and can surface only where a caller parses it. The literal has static
// storage, so the view stays valid for the life of the program and may be kept without copying.
// Every call yields the same unchanging characters, which makes concurrent calls harmless; a
// caller that wants a variation has to edit its own copy.
std::string_view builtin_description() { return kBuiltin; }

}  // namespace bksim
