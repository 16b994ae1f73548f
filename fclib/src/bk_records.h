// Driver callback records: the packed little-endian wire format between the
// library and the FC driver. Each record starts with the port's host_no
// (except the enumeration records) and ends with the driver's status word.
#pragma once

#include "bk_callback_ids.h"

#include <cstddef>
#include <cstdint>

namespace bk {

// Driver status numbers the library itself produces or tests.
enum DriverStatus : std::uint32_t {
    // The congestion wrappers and their entry points compare against this value alone, so every
    // nonzero status takes the failure path, including numbers that have no name here.
    kDrvOk = 0,
    kDrvRefused = 1,  // also the channel's memory-map failure
    kDrvBusy = 2,
    kDrvInvalidRequest = 6,
    kDrvDataOverrun = 7,
    kDrvDataUnderrun = 8,
    kDrvScsiError = 15,
    kDrvBufferTooSmall = 16,
    kDrvNoMemory = 17,
    kDrvNotSupported = 27,
};

#pragma pack(push, 1)

// An enumeration record: the count sits at offset 0 where other records carry host_no. Packed, it
// is 8 + 4 = 12 bytes; natural alignment would pad it to 16 on common 64-bit targets and break the
// size assert.
struct bk_hba_cnt_cb {
    // Being static, the callback number takes no room in the record, so the sizes asserted below
    // count wire fields only.
    static constexpr CallbackId kCallback = kCbHbaCount;
    std::uint64_t hba_cnt;
    std::uint32_t status;
};

// Starts with inst, not host_no, which follows at offset 8; status is at 16.
struct bk_host_no_cb {
    static constexpr CallbackId kCallback = kCbHostNo;
    std::uint64_t inst;
    std::uint64_t host_no;
    std::uint32_t status;
};

// The eight name bytes and six 128-byte texts put port_count at offset 776, or 784 once the
// callback record adds its host_no. Resizing one text shifts every field behind it.
struct bk_hba_node {
    std::uint8_t wwnn[8];
    char manufacturer[128];
    char model[128];
    char serial_num[128];
    char driver_version[128];
    char running_fw_version[128];
    char running_bootcode_version[128];
    std::uint16_t port_count;
    std::uint16_t interface_type;
    std::uint32_t flash_versions_valid;
    std::uint8_t flash_fw_version[4];
    std::uint8_t flash_bios_version[4];
    std::uint8_t flash_fcode_version[4];
    std::uint8_t flash_efi_version[4];
};
struct bk_hba_node_cb {
    static constexpr CallbackId kCallback = kCbHbaNode;
    std::uint64_t host_no;
    bk_hba_node node;
    std::uint32_t status;
};

// The byte fields leave port_supported_speed at offset 34, which is not a multiple of four. Only
// the packing keeps it there, so avoid binding an ordinary 32-bit pointer to it.
struct bk_hba_port {
    std::uint8_t wwpn[8];
    std::uint8_t port_id[4];
    std::uint16_t port_type;
    std::uint16_t port_state;
    std::uint16_t topology;
    std::uint16_t disc_port_cnt;
    std::uint16_t disc_tgt_cnt;
    std::uint16_t disc_port_name_type;
    std::uint8_t port_supported_fc4_types;
    std::uint8_t port_active_fc4_types;
    std::uint8_t fabric_name[8];
    std::uint32_t port_supported_speed;
    std::uint32_t port_speed;
    std::uint32_t os_device_name;
    std::uint16_t link_state2;
    std::uint16_t link_state3;
};
struct bk_hba_port_cb {
    static constexpr CallbackId kCallback = kCbHbaPort;
    std::uint64_t host_no;
    bk_hba_port port;
    std::uint32_t status;
};

struct bk_hba_chip {
    std::uint16_t vendor_id;
    std::uint16_t device_id;
    std::uint16_t sub_vendor_id;
    std::uint16_t sub_system_id;
    std::uint16_t pci_domain_num;
    std::uint16_t pci_bus_num;
    std::uint16_t pci_slot_num;
    // The low three bits are the function and the rest the device: 26 is device 3, function 2,
    // since 3 * 8 + 2 = 26.
    std::uint16_t pci_dev_func;  // device * 8 + function
    std::uint32_t io_addr;
    std::uint32_t io_addr_len;
    std::uint32_t mem_addr;
    std::uint32_t mem_addr_len;
    std::uint16_t chip_revision;
    std::uint16_t interrupt_level;
    std::uint32_t pcie_link_cap;
    std::uint16_t pcie_link_stat;
    std::uint32_t flash_block_size;
    std::uint32_t port_num;
    // Fills the 50 bytes of named fields up to 64. A new field has to be taken out of this space,
    // or status moves.
    std::uint8_t reserved[14];
};
struct bk_hba_chip_cb {
    static constexpr CallbackId kCallback = kCbHbaChip;
    std::uint64_t host_no;
    bk_hba_chip chip;
    std::uint32_t status;
};

// Three 16-bit fields after the text place MaxTransferLen at offset 134, again unaligned. The
// reserved words bring the total to 198 bytes.
struct bk_query_driver_data {
    char Version[128];
    std::uint16_t NumOfBus;
    std::uint16_t TargetsPerBus;
    std::uint16_t LunsPerTarget;
    std::uint32_t MaxTransferLen;
    std::uint32_t MaxDataSegments;
    std::uint16_t DmaBitAddresses;
    std::uint16_t IoMapType;
    std::uint32_t Attrib;
    std::uint32_t InternalFlags[4];
    std::uint32_t reserved[8];
};
struct bk_query_driver_cb {
    static constexpr CallbackId kCallback = kCbQueryDriver;
    std::uint64_t host_no;
    bk_query_driver_data query_driver;
    std::uint32_t status;
};

struct bk_query_fw_data {
    std::uint8_t Version[128];
    std::uint32_t Attrib;
    // 33 units of 16 bits are 66 bytes; with the 128-byte version and Attrib that gives 198, the
    // same size as the driver query data.
    std::uint16_t reserved[33];
};
struct bk_query_fw_cb {
    static constexpr CallbackId kCallback = kCbQueryFw;
    std::uint64_t host_no;
    bk_query_fw_data query_fw;
    std::uint32_t status;
};

struct bk_hba_port_ex {
    std::uint16_t link_state1;
    std::uint16_t link_state6;
    std::uint32_t reserved[15];
};
struct bk_hba_port_ex_cb {
    static constexpr CallbackId kCallback = kCbHbaPortEx;
    std::uint64_t host_no;
    bk_hba_port_ex port;
    std::uint32_t status;
};

struct bk_hba_node_ex {
    std::uint8_t mpi_version[4];
    std::uint8_t duv_version[4];
    std::uint32_t reserved[30];
};
struct bk_hba_node_ex_cb {
    static constexpr CallbackId kCallback = kCbHbaNodeEx;
    std::uint64_t host_no;
    bk_hba_node_ex node;
    std::uint32_t status;
};

// The 16-bit status in here belongs to the payload and is separate from the 32-bit driver status
// that closes the callback record. Test the outer one to learn whether the call worked.
struct bk_disc_port_op_data {
    std::uint8_t wwnn[8];
    std::uint8_t wwpn[8];
    std::uint8_t id[4];  // reserved, domain, area, AL_PA
    std::uint16_t type;
    std::uint16_t status;
    std::uint16_t bus;
    std::uint16_t target_id;
    std::uint8_t local;
    std::uint8_t target_type;
    std::uint16_t loop_id;
    std::uint32_t reserved[7];
};
struct bk_disc_port_op_cb {
    static constexpr CallbackId kCallback = kCbDiscPort;
    std::uint64_t host_no;
    std::uint64_t inst;
    bk_disc_port_op_data disc_port;
    std::uint32_t status;
};

// Close to the port form but not interchangeable with it: lun_count pushes local, target_type and
// loop_id two bytes further, so loop_id is at 32 here and at 30 there. The shorter reserved tail
// keeps both at 60 bytes.
struct bk_disc_target_op_data {
    std::uint8_t wwnn[8];
    std::uint8_t wwpn[8];
    std::uint8_t id[4];
    std::uint16_t type;
    std::uint16_t status;
    std::uint16_t bus;
    std::uint16_t target_id;
    std::uint16_t lun_count;
    std::uint8_t local;
    std::uint8_t target_type;
    std::uint16_t loop_id;
    std::uint16_t reserved[13];
};
struct bk_disc_target_op_cb {
    static constexpr CallbackId kCallback = kCbDiscTarget;
    std::uint64_t host_no;
    std::uint64_t inst;
    bk_disc_target_op_data disc_target;
    std::uint32_t status;
};

inline constexpr std::size_t kPortSummaryBufferBytes = 262144;
// The number of whole 164-byte EXT_DEVICEDATAENTRY items the buffer holds: 1598 * 164 = 262072,
// which leaves 72 bytes over, too few for another. Recompute it when the buffer or the entry size
// changes.
inline constexpr std::uint32_t kPortSummaryMaxEntries = 1598;

struct EXT_DEVICEDATAENTRY {
    std::uint8_t NodeWWN[8];
    std::uint8_t PortWWN[8];
    // Three bytes here, while the discovery records use a four-byte id whose first byte is
    // reserved. Copying between the two forms has to skip that byte.
    std::uint8_t PortID[3];
    std::uint8_t ControlFlags;  // 0x8: fabric device
    std::uint16_t Bus;
    std::uint16_t Target;
    std::uint16_t Lun;
    std::uint8_t reserved0[2];
    std::uint32_t DeviceFlags;
    std::uint16_t LoopID;
    std::uint16_t BaseLunNumber;
    std::uint32_t reserved[32];
};

// The buffer is held by value, so an object of this type takes over 256 KiB; mind the stack before
// making it a local variable.
struct bk_get_port_summary_data {
    std::uint32_t TotalDevices;
    std::uint32_t ReturnListEntryCount;
    std::uint32_t response_length;
    std::uint8_t response_buffer[kPortSummaryBufferBytes];
};
struct bk_get_port_summary_cb {
    static constexpr CallbackId kCallback = kCbPortSummary;
    std::uint64_t host_no;
    bk_get_port_summary_data data;
    std::uint32_t status;
};

struct bk_aen_reg_cb {
    static constexpr CallbackId kCallback = kCbAenReg;
    std::uint64_t host_no;
    std::uint32_t Enable;
    std::uint16_t BufLength;
    // Keeps the following status at offset 16, on a four-byte boundary.
    std::uint16_t reserved;
    std::uint32_t status;
};

inline constexpr std::size_t kAenDataBufferBytes = 262144;
// Room for 64 events of 16 bytes. The length field of bk_aen_get_cb has 16 bits and tops out at
// 65535, so it could not express the full 262144-byte buffer, whereas 1024 fits.
inline constexpr std::uint16_t kAenFetchBytes = 1024;

struct EXT_ASYNC_EVENT {
    std::uint32_t AsyncEventCode;  // 0 marks an empty queue place
    std::uint8_t RSCNInfo[3];
    std::uint8_t AddrFormat;
    std::uint32_t host_no;  // stamped by the library: low 32 bits of the port's host_no
    std::uint32_t Rsvd_1;
};

struct bk_aen_get_cb {
    static constexpr CallbackId kCallback = kCbAenGet;
    std::uint64_t host_no;
    std::uint16_t response_length;
    // Begins at offset 10, so events in it are not four-byte aligned. EXT_ASYNC_EVENT is packed as
    // well and therefore has an alignment of one.
    std::uint8_t data_buffer[kAenDataBufferBytes];
    std::uint32_t status;
};

#pragma pack(pop)

// These asserts pin the wire layout at compile time. When one fails after an edit, the record no
// longer matches the format described above; changing the number alone only hides the mismatch.
static_assert(sizeof(bk_hba_cnt_cb) == 12);
static_assert(sizeof(bk_host_no_cb) == 20);
static_assert(sizeof(bk_hba_node) == 800 && sizeof(bk_hba_node_cb) == 812);
static_assert(offsetof(bk_hba_node_cb, node.port_count) == 784);
static_assert(offsetof(bk_hba_node_cb, node.flash_efi_version) == 804);
static_assert(sizeof(bk_hba_port) == 50 && sizeof(bk_hba_port_cb) == 62);
static_assert(offsetof(bk_hba_port_cb, port.port_supported_speed) == 42);
static_assert(offsetof(bk_hba_port_cb, port.link_state3) == 56);
static_assert(sizeof(bk_hba_chip) == 64 && sizeof(bk_hba_chip_cb) == 76);
static_assert(offsetof(bk_hba_chip_cb, chip.flash_block_size) == 50);
static_assert(offsetof(bk_hba_chip_cb, chip.port_num) == 54);
static_assert(sizeof(bk_query_driver_data) == 198 && sizeof(bk_query_driver_cb) == 210);
static_assert(offsetof(bk_query_driver_cb, query_driver.Attrib) == 154);
static_assert(sizeof(bk_query_fw_data) == 198 && sizeof(bk_query_fw_cb) == 210);
static_assert(sizeof(bk_hba_port_ex_cb) == 76);
static_assert(sizeof(bk_hba_node_ex_cb) == 140);
static_assert(sizeof(bk_disc_port_op_data) == 60 && sizeof(bk_disc_port_op_cb) == 80);
static_assert(offsetof(bk_disc_port_op_cb, disc_port.loop_id) == 46);
static_assert(sizeof(bk_disc_target_op_data) == 60 && sizeof(bk_disc_target_op_cb) == 80);
static_assert(offsetof(bk_disc_target_op_cb, disc_target.loop_id) == 48);
static_assert(sizeof(EXT_DEVICEDATAENTRY) == 164);
static_assert(offsetof(EXT_DEVICEDATAENTRY, DeviceFlags) == 28);
static_assert(sizeof(bk_get_port_summary_data) == 262156 && sizeof(bk_get_port_summary_cb) == 262168);
static_assert(sizeof(bk_aen_reg_cb) == 20);
static_assert(sizeof(EXT_ASYNC_EVENT) == 16);
static_assert(sizeof(bk_aen_get_cb) == 262158);

}  // namespace bk
