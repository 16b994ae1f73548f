// Driver callback records of SCSI pass-through (30, 46, 47) and of NVMe
// targets (74, 75, 76, 80): packed, little-endian, host_no first and the
// driver's status word last.
#pragma once

#include "bk_callback_ids.h"

#include <cstddef>
#include <cstdint>

namespace bk {

// Lays out the fixed-size records that carry a request to a driver callback and bring its answer
// back. Each _cb struct names its callback through kCallback and wraps the fields of one request
// with host_no and the result status, while the plain structs hold the payload or a list returned
// inside it. Byte packing removes all padding, so fields may sit at odd offsets, and the
// static_asserts at the end stop the build when an edit moves one of them. Data buffers are
// inline, which makes several records hundreds of kilobytes long.
inline constexpr std::uint32_t kScsiMaxTransfer = 262144;
inline constexpr std::uint32_t kScsiMaxSense = 256;
inline constexpr std::uint32_t kScsiMaxCdb = 16;
inline constexpr std::uint32_t kNvmeDataBytes = 262144;
inline constexpr std::size_t kNvmePageBytes = 4096;
// Holds a TGT_LUN_DATA_LIST of 256 entries: 32 header bytes plus 256 * 4128 is 1056800, which
// leaves 2016 bytes over.
inline constexpr std::uint32_t kTgtLunResponseBytes = 1058816;

// `Direction` of a pass-through.
inline constexpr std::uint8_t kDirNone = 0;
inline constexpr std::uint8_t kDirRead = 1;
inline constexpr std::uint8_t kDirWrite = 2;

#pragma pack(push, 1)

struct EXT_SCSI_ADDR {
    std::uint16_t Bus;
    std::uint16_t Target;
    std::uint16_t Lun;
};

struct EXT_FC_SCSI_ADDR {
    std::uint8_t WWNN[8];
    std::uint8_t WWPN[8];
    std::uint8_t Id[4];
    std::uint16_t Lun;
};

// Both address forms take up space in each request; sub_code of the enclosing record tells which
// one counts. With packing, Timeout lands at 12 + 6 + 22 + 1 + 1 + 16 = 58, which is not a
// multiple of four.
struct bk_scsi_passthru_data {
    EXT_SCSI_ADDR TargetAddr;
    EXT_FC_SCSI_ADDR FCScsiAddr;
    std::uint8_t Direction;
    // Must not exceed the 16 bytes of Cdb, the limit kScsiMaxCdb names.
    std::uint8_t CdbLength;
    std::uint8_t Cdb[16];
    std::uint32_t Timeout;
    std::uint32_t Reserved[13];
    std::uint16_t SenseLength;
    std::uint8_t SenseData[256];
    std::uint32_t length;
    std::uint8_t data_buffer[kScsiMaxTransfer];
};

struct bk_scsi_passthru_cb {
    static constexpr CallbackId kCallback = kCbScsiPassThru;
    std::uint64_t host_no;
    std::uint32_t sub_code;  // 0 by SCSI address, 1 by FC address
    bk_scsi_passthru_data data;
    // Not the last word of this record: detailStatus follows it, so status is found at 262520 and
    // not at the size minus four.
    std::uint32_t status;
    std::uint32_t detailStatus;  // SCSI status byte
};

struct bk_get_lun_by_q_cb {
    static constexpr CallbackId kCallback = kCbTgtLunData;
    std::uint64_t host_no;
    std::uint32_t response_length;
    // Starts at offset 12 and receives a TGT_LUN_DATA_LIST as raw bytes.
    std::uint8_t response_buffer[kTgtLunResponseBytes];
    std::uint32_t status;
};

// A small record of 26 bytes: wwpn is the question and scsi_addr the answer, placed between it and
// status.
struct bk_wwpn_to_scsiaddr_cb {
    static constexpr CallbackId kCallback = kCbWwpnToScsiAddr;
    std::uint64_t host_no;
    std::uint8_t wwpn[8];
    EXT_SCSI_ADDR scsi_addr;
    std::uint32_t status;
};

// The target/LUN list callback 46 answers.
struct TGT_LUN_DATA_ENTRY {
    std::uint8_t NodeName[8];
    std::uint8_t PortName[8];
    std::uint16_t LunCount;
    std::uint8_t BusNumber;
    std::uint8_t TargetId;
    std::uint8_t DevType;
    std::uint8_t LoopId;
    std::uint16_t Reserved3;
    std::uint8_t PortId[4];
    std::uint32_t Reserved5;
    std::uint8_t Data[4096];  // one byte per LUN, bit 7 = enabled
};
// DataEntry is declared with one element but stands for a run of them. Entry i starts at 32 + i *
// 4128, so entry 2 is at 8288; sizeof of this struct covers the first entry only.
struct TGT_LUN_DATA_LIST {
    std::uint16_t Version;
    std::uint16_t EntryCount;
    std::uint32_t Reserved[7];
    TGT_LUN_DATA_ENTRY DataEntry[1];
};

// An 8-byte SAM LUN: four two-byte addressing levels.
struct lun_addr_level_t {
    std::uint8_t b0;
    std::uint8_t b1;
};
// The levels are kept as single bytes because a SAM LUN is big-endian, unlike the integers of the
// other records; b0 is the high byte of its level.
struct lun_8byte_t {
    lun_addr_level_t first, second, third, fourth;
};

// The slot array has a fixed 65536 entries whatever the number of controllers, and a zero slot is
// empty, so a reader has to skip zeros.
struct bk_nvme_ctrl_nums {
    std::uint8_t WWNN[8];
    std::uint8_t WWPN[8];
    std::uint8_t Id[4];
    std::uint8_t Valid;
    std::uint8_t Reserved0;
    std::uint16_t Reserved1;
    std::uint32_t Reserved2;
    std::uint32_t ValidCtrlNumCount;
    std::uint16_t CtrlNums[65536];  // 0 = empty slot
    std::uint32_t Reserved3[64];
};
struct bk_nvme_ctrl_nums_cb {
    static constexpr CallbackId kCallback = kCbNvmeCtrlNums;
    std::uint64_t host_no;
    bk_nvme_ctrl_nums data;
    std::uint32_t status;
};

// CtrlNum selects the controller whose queues are listed. The 1024 words of 64 bits cover ids 0 to
// 65535; id 130, for example, is bit 2 of word 2.
struct bk_nvme_queue_ids {
    std::uint8_t WWNN[8];
    std::uint8_t WWPN[8];
    std::uint8_t Id[4];
    std::uint8_t Valid;
    std::uint8_t Reserved0;
    std::uint16_t CtrlNum;
    std::uint32_t Reserved1;
    std::uint32_t ValidQueueIDCount;
    std::uint64_t QID[1024];  // bit b of word w: queue id 64w + b
    std::uint32_t Reserved2[64];
};
struct bk_nvme_queue_ids_cb {
    static constexpr CallbackId kCallback = kCbNvmeQueueIds;
    std::uint64_t host_no;
    bk_nvme_queue_ids data;
    std::uint32_t status;
};

// Sixteen 32-bit words make 64 bytes, the size of an NVMe submission queue entry.
struct bk_nvme_cmd {
    std::uint32_t CDW[16];
};

struct bk_nvme_passthru {
    std::uint8_t WWNN[8];
    std::uint8_t WWPN[8];
    std::uint8_t Id[4];
    std::uint8_t Valid;
    std::uint8_t Direction;  // 1: data from the controller
    std::uint16_t Reserved;
    std::uint32_t CtrlNum;
    std::uint32_t QueueID;
    bk_nvme_cmd Cmd;
    std::uint32_t Timeout;
    std::uint32_t Length;
    // One buffer serves both directions, so a transfer can't be longer than kNvmeDataBytes.
    std::uint8_t Buffer[kNvmeDataBytes];
    std::uint32_t Reserved1[64];
};
struct bk_nvme_passthru_cb {
    static constexpr CallbackId kCallback = kCbNvmePassThru;
    std::uint64_t host_no;
    bk_nvme_passthru data;
    std::uint32_t status;
};

// The reserved tail pads the payload to 512 bytes: 16 + 256 + 240.
struct bk_nvme_host_info {
    std::uint8_t host_id[16];
    std::uint8_t host_nqn[256];
    std::uint8_t reserved[240];
};
struct bk_nvme_host_info_cb {
    static constexpr CallbackId kCallback = kCbNvmeHostInfo;
    std::uint64_t host_no;
    bk_nvme_host_info data;
    std::uint32_t status;
};

#pragma pack(pop)

static_assert(sizeof(EXT_SCSI_ADDR) == 6 && sizeof(EXT_FC_SCSI_ADDR) == 22);
static_assert(sizeof(bk_scsi_passthru_cb) == 262528);
// Offsets are counted from the start of the whole record, so they include the 8 bytes of host_no
// and the 4 of sub_code that precede the payload.
static_assert(offsetof(bk_scsi_passthru_cb, data.TargetAddr) == 12);
static_assert(offsetof(bk_scsi_passthru_cb, data.FCScsiAddr.WWPN) == 26);
static_assert(offsetof(bk_scsi_passthru_cb, data.FCScsiAddr.Lun) == 38);
static_assert(offsetof(bk_scsi_passthru_cb, data.Direction) == 40);
static_assert(offsetof(bk_scsi_passthru_cb, data.Cdb) == 42);
static_assert(offsetof(bk_scsi_passthru_cb, data.Timeout) == 58);
static_assert(offsetof(bk_scsi_passthru_cb, data.SenseLength) == 114);
static_assert(offsetof(bk_scsi_passthru_cb, data.length) == 372);
static_assert(offsetof(bk_scsi_passthru_cb, data.data_buffer) == 376);
static_assert(offsetof(bk_scsi_passthru_cb, status) == 262520);
static_assert(offsetof(bk_scsi_passthru_cb, detailStatus) == 262524);
static_assert(sizeof(bk_get_lun_by_q_cb) == 1058832 && offsetof(bk_get_lun_by_q_cb, status) == 1058828);
static_assert(sizeof(bk_wwpn_to_scsiaddr_cb) == 26 && offsetof(bk_wwpn_to_scsiaddr_cb, status) == 22);
static_assert(sizeof(TGT_LUN_DATA_ENTRY) == 4128 && offsetof(TGT_LUN_DATA_LIST, DataEntry) == 32);
static_assert(sizeof(lun_8byte_t) == 8);
static_assert(sizeof(bk_nvme_ctrl_nums) == 131360 && sizeof(bk_nvme_ctrl_nums_cb) == 131372);
static_assert(offsetof(bk_nvme_ctrl_nums_cb, data.ValidCtrlNumCount) == 36);
static_assert(offsetof(bk_nvme_ctrl_nums_cb, data.CtrlNums) == 40);
// Proves the slot array keeps its full length: 40 + 65536 * 2 = 131112.
static_assert(offsetof(bk_nvme_ctrl_nums_cb, data.Reserved3) == 131112);
static_assert(sizeof(bk_nvme_queue_ids) == 8480 && sizeof(bk_nvme_queue_ids_cb) == 8492);
static_assert(offsetof(bk_nvme_queue_ids_cb, data.CtrlNum) == 30);
static_assert(offsetof(bk_nvme_queue_ids_cb, data.QID) == 40);
static_assert(offsetof(bk_nvme_queue_ids_cb, data.Reserved2) == 8232);
static_assert(sizeof(bk_nvme_passthru) == 262504 && sizeof(bk_nvme_passthru_cb) == 262516);
static_assert(offsetof(bk_nvme_passthru_cb, data.CtrlNum) == 32);
static_assert(offsetof(bk_nvme_passthru_cb, data.Cmd) == 40);
static_assert(offsetof(bk_nvme_passthru_cb, data.Timeout) == 104);
static_assert(offsetof(bk_nvme_passthru_cb, data.Buffer) == 112);
static_assert(offsetof(bk_nvme_passthru_cb, status) == 262512);
static_assert(sizeof(bk_nvme_host_info) == 512 && sizeof(bk_nvme_host_info_cb) == 524);

}  // namespace bk
