// Driver records of port QoS, NPIV QoS, transceiver transfers, the firmware
// dump, buffer-credit recovery, remote-port parameters and LUN QoS (packed,
// little-endian, host number first and the driver status last).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bk_scsi_records.h"

namespace bk {

// Fixes the byte layout of the records that port requests exchange with the driver, together with
// the limits and sub-codes that go into them. The payload of a record is a nested struct, plain
// fields or a fixed-size array, so the status keeps one offset however much of the payload is in
// use. The callback a record belongs to is a constant of its type, which lets one generic call
// routine serve different records. Packing removes the padding, and the assertions at the end stop
// the build when an edit moves a checked field.
inline constexpr std::size_t kFcpPrioBytes = 32768;
// Longer transfers are split into pieces of this size: 150 bytes travel as 64, 64 and 22.
inline constexpr std::size_t kI2cChunkBytes = 64;
inline constexpr std::size_t kFwDumpChunkBytes = 0x40000;
inline constexpr std::size_t kMaxVports = 256;
// Fits the 16-bit num_entries of bk_qos_config, so a full table can still be counted there.
inline constexpr std::size_t kMaxQosEntries = 8192;
inline constexpr std::size_t kLunQosBytes = 256;

// Sub-codes of callback 28.
inline constexpr std::uint32_t kFcpPrioDisable = 0;
// Enable and disable are sent with a len of 0; read and write use len and data.
inline constexpr std::uint32_t kFcpPrioEnable = 1;
inline constexpr std::uint32_t kFcpPrioRead = 2;
inline constexpr std::uint32_t kFcpPrioWrite = 3;
// Sub-codes of callback 29.
inline constexpr std::uint32_t kI2cWrite = 1;
inline constexpr std::uint32_t kI2cRead = 2;
// Sub-codes of callback 52.
inline constexpr std::uint32_t kNpivQosSetParam = 2;
inline constexpr std::uint32_t kNpivQosGetParam = 3;
inline constexpr std::uint32_t kNpivQosEnable = 4;
inline constexpr std::uint32_t kNpivQosDisable = 5;
inline constexpr std::uint32_t kNpivQosGetPerf = 6;

#pragma pack(push, 1)

// One layout serves four sub-codes. The record has its full 32792 bytes even for a short payload;
// len says how many bytes of data count, and the status stays at offset 32788.
struct bk_fcp_prio_cb {
    static constexpr CallbackId kCallback = kCbFcpPrio;
    std::uint64_t host_no;
    std::uint32_t sub_code;
    std::uint64_t len;
    std::uint8_t data[kFcpPrioBytes];
    std::uint32_t status;
};

struct bk_i2c_op_data {
    std::uint16_t device;
    std::uint16_t offset;
    std::uint16_t option;
    // Counts the bytes of buffer in use, so it must not exceed kI2cChunkBytes.
    std::uint16_t length;
    std::uint8_t buffer[kI2cChunkBytes];
};

struct bk_i2c_op_cb {
    static constexpr CallbackId kCallback = kCbI2cOp;
    std::uint64_t host_no;
    std::uint32_t sub_code;
    bk_i2c_op_data data;
    std::uint32_t status;
};

// One chunk of the dump: complete_length speaks of the whole dump, length and offset of this
// piece. The buffer makes the record more than 256 KiB, too large to place on a stack without
// thought.
struct bk_fw_dump_op_data {
    std::uint32_t complete_length;
    std::uint32_t length;
    std::uint32_t offset;
    std::uint8_t buffer[kFwDumpChunkBytes];
};

struct bk_fw_dump_op_cb {
    static constexpr CallbackId kCallback = kCbFwDumpOp;
    std::uint64_t host_no;
    std::uint32_t sub_code;
    bk_fw_dump_op_data data;
    std::uint32_t status;
};

struct EXT_VPORT_ENTRY {
    std::uint8_t WWPN[8];
    std::uint8_t WWNN[8];
    std::uint16_t reserved[8];
};

// The virtual-port list as the callers see it: callback 50 from `Signature`
// up to the status.
struct bk_vport_list {
    std::uint8_t Signature[4];
    std::uint16_t Version;
    // A count that comes back from the driver; vport_entries bounds it by the bytes held before VP
    // is walked.
    std::uint16_t NumOfEntries;
    EXT_VPORT_ENTRY VP[kMaxVports];
};

struct bk_get_vport_list_cb {
    static constexpr CallbackId kCallback = kCbGetVportList;
    std::uint64_t host_no;
    bk_vport_list list;
    std::uint32_t status;
};

// Travels both ways: bkfcapi_port_param copies the caller's bytes in and the answer back over
// them. Mode sits at offset 22 and Speed at 24, so a caller passing fewer than 26 bytes leaves out
// part of the request.
struct bk_update_port_param_data {
    EXT_FC_SCSI_ADDR FCScsiAddr;
    std::uint16_t Mode;  // 0 read, otherwise the caller's set mode
    std::uint16_t Speed;
};

struct bk_update_port_param_cb {
    static constexpr CallbackId kCallback = kCbUpdatePortParam;
    std::uint64_t host_no;
    bk_update_port_param_data param;
    std::uint32_t status;
};

struct EXT_HOST_SIDE_QOS_PARAM {
    std::uint8_t Signature[4];
    std::uint16_t Version;
    std::uint16_t ErrorCode;
    std::uint8_t WWPN[8];
    std::uint8_t WWNN[8];
    std::uint16_t SloType;
    std::uint16_t SloValue;
    std::uint16_t reserved[4];
};

struct EXT_HOST_SIDE_QOS_PERF {
    std::uint8_t Signature[4];
    std::uint16_t Version;
    std::uint16_t ErrorCode;
    std::uint8_t WWPN[8];
    std::uint8_t WWNN[8];
    std::uint64_t InputMegaBytes;
    std::uint64_t OutputMegaBytes;
    std::uint16_t reserved[4];
};

// Carries the parameter block and the performance block in every request, whatever the sub-code. A
// wrapper fills only the one it needs, and the other still takes its place so that the status
// stays at 8 + 4 + 36 + 48 = 96.
struct bk_host_side_qos_cb {
    static constexpr CallbackId kCallback = kCbHostSideQos;
    std::uint64_t host_no;
    std::uint32_t sub_code;
    EXT_HOST_SIDE_QOS_PARAM qos_param;
    EXT_HOST_SIDE_QOS_PERF qos_perf;
    std::uint32_t status;
};

// The driver's form of an entry, with type and val first and the port name at offset 4. The flash
// record built by build_qos_flash_record places the same values elsewhere, so the two cannot be
// copied onto each other.
struct bk_qos_entry {
    std::uint8_t type;
    std::uint8_t val;
    std::uint8_t status;
    std::uint8_t reserved;
    std::uint8_t wwpn[8];
    std::uint8_t reserved2[20];
};

// The QoS configuration as callback 56 carries it from `num_entries` on.
struct bk_qos_config {
    // On the way in this is the number of entries the caller has room for, on the way out the
    // number the driver reports.
    std::uint16_t num_entries;
    std::uint16_t qos_vendor;
    bk_qos_entry entry[kMaxQosEntries];
};

struct bk_qos_config_cb {
    static constexpr CallbackId kCallback = kCbQosConfig;
    std::uint64_t host_no;
    // Counts the bytes from num_entries on, the 4-byte head included: room for 10 entries gives 4
    // + 10 * 32 = 324.
    std::uint64_t valid_len;
    bk_qos_config config;
    std::uint32_t status;
};

struct bk_bbcr_data {
    std::uint8_t status;
    std::uint8_t state;
    std::uint8_t configured_bbscn;
    std::uint8_t negotiated_bbscn;
    std::uint8_t offline_reason_code;
    // Lies at the odd offset 5 because of the packing, so read it through the struct and do not
    // form a 16-bit pointer to it.
    std::uint16_t mbx1;
    std::uint8_t reserved[9];
};

struct bk_bbcr_data_cb {
    static constexpr CallbackId kCallback = kCbBbcrData;
    std::uint64_t host_no;
    bk_bbcr_data bbcr;
    std::uint32_t status;
};

struct bk_get_lun_qos_enable_cb {
    static constexpr CallbackId kCallback = kCbGetLunQosEnable;
    std::uint64_t host_no;
    // A single byte with no padding after it, which puts the status at offset 9.
    std::uint8_t enable;
    std::uint32_t status;
};

struct bk_lun_qos {
    std::uint8_t wwpn[8];
    std::uint8_t reserved[8];
    std::uint8_t lun_qos_data[kLunQosBytes];
};

struct bk_lun_qos_cb {
    // Reading and writing share this layout, so the record lists two callbacks and a caller has to
    // say which one it means.
    static constexpr std::array<CallbackId, 2> kCallbacks{kCbGetLunQos, kCbSetLunQos};
    std::uint64_t host_no;
    bk_lun_qos lun_qos;
    std::uint32_t status;
};

#pragma pack(pop)

// For these records the status offset is the size minus 4. A changed array bound or field needs
// the size and the offsets behind it updated here, and the driver must agree with the new layout.
static_assert(sizeof(bk_fcp_prio_cb) == 32792);
static_assert(offsetof(bk_fcp_prio_cb, len) == 12 && offsetof(bk_fcp_prio_cb, data) == 20);
static_assert(offsetof(bk_fcp_prio_cb, status) == 32788);
static_assert(sizeof(bk_i2c_op_cb) == 88 && sizeof(bk_i2c_op_data) == 72);
static_assert(offsetof(bk_i2c_op_cb, data) == 12 && offsetof(bk_i2c_op_cb, status) == 84);
static_assert(offsetof(bk_i2c_op_data, length) == 6 && offsetof(bk_i2c_op_data, buffer) == 8);
static_assert(sizeof(bk_fw_dump_op_cb) == 262172);
static_assert(offsetof(bk_fw_dump_op_cb, data) == 12 && offsetof(bk_fw_dump_op_cb, status) == 262168);
static_assert(offsetof(bk_fw_dump_op_data, buffer) == 12);
static_assert(sizeof(EXT_VPORT_ENTRY) == 32 && sizeof(bk_vport_list) == 8200);
static_assert(sizeof(bk_get_vport_list_cb) == 8212 && offsetof(bk_get_vport_list_cb, status) == 8208);
static_assert(sizeof(EXT_FC_SCSI_ADDR) == 22 && sizeof(bk_update_port_param_data) == 26);
static_assert(offsetof(bk_update_port_param_data, Mode) == 22 && offsetof(bk_update_port_param_data, Speed) == 24);
static_assert(sizeof(bk_update_port_param_cb) == 38 && offsetof(bk_update_port_param_cb, status) == 34);
static_assert(sizeof(EXT_HOST_SIDE_QOS_PARAM) == 36 && offsetof(EXT_HOST_SIDE_QOS_PARAM, SloType) == 24);
static_assert(sizeof(EXT_HOST_SIDE_QOS_PERF) == 48 && offsetof(EXT_HOST_SIDE_QOS_PERF, InputMegaBytes) == 24);
static_assert(sizeof(bk_host_side_qos_cb) == 100);
static_assert(offsetof(bk_host_side_qos_cb, qos_param) == 12 && offsetof(bk_host_side_qos_cb, qos_perf) == 48);
static_assert(offsetof(bk_host_side_qos_cb, status) == 96);
static_assert(sizeof(bk_qos_entry) == 32 && offsetof(bk_qos_entry, wwpn) == 4);
static_assert(sizeof(bk_qos_config_cb) == 262168);
static_assert(offsetof(bk_qos_config_cb, config) == 16 && offsetof(bk_qos_config_cb, status) == 262164);
static_assert(offsetof(bk_qos_config, entry) == 4);
static_assert(sizeof(bk_bbcr_data) == 16 && offsetof(bk_bbcr_data, mbx1) == 5);
static_assert(sizeof(bk_bbcr_data_cb) == 28 && offsetof(bk_bbcr_data_cb, status) == 24);
static_assert(sizeof(bk_get_lun_qos_enable_cb) == 13 && offsetof(bk_get_lun_qos_enable_cb, status) == 9);
static_assert(sizeof(bk_lun_qos) == 272);
static_assert(sizeof(bk_lun_qos_cb) == 284 && offsetof(bk_lun_qos_cb, lun_qos) == 8);
static_assert(offsetof(bk_lun_qos_cb, status) == 280);

}  // namespace bk
