// Driver records of the port diagnostics (loopback and D-port tests, board
// temperature, serdes, the FC event trace and the beacon; packed,
// little-endian), with the wrappers that send them and the pure steps of the
// SD entries that decode them.
#pragma once

#include "bk_api.h"
#include "bksdm/sd_diag.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace bk {

inline constexpr std::size_t kLoopbackBufferBytes = 65536;
inline constexpr std::size_t kSerdesParamsBytes = 4096;
inline constexpr std::size_t kFceTraceBytes = 262144;
// The smallest trace buffer a caller may offer.
inline constexpr std::uint32_t kFceMinCallerBytes = 0x30000;
inline constexpr std::size_t kDportResultBytes = 64;
inline constexpr std::size_t kDportV2ResultBytes = 1024;

// `options` of the D-port records.
inline constexpr std::uint16_t kDportFetch = 0;
inline constexpr std::uint16_t kDportStart = 2;

// `cmd` of the serdes register records.
inline constexpr std::uint16_t kSerdesRead = 1;
inline constexpr std::uint16_t kSerdesWrite = 2;

// Firmware completion codes of a loopback test.
inline constexpr std::uint16_t kLoopbackComplete = 0x4000;
inline constexpr std::uint16_t kLoopbackCompletion4006 = 0x4006;
inline constexpr std::uint16_t kLoopbackCompletion400B = 0x400B;
inline constexpr std::uint16_t kLoopbackErrors = 0x400C;

#pragma pack(push, 1)

struct INT_LOOPBACK_REQ {
    std::uint16_t Options;
    std::uint32_t TransferCount;
    std::uint32_t IterationCount;
    std::uint32_t BufferLength;
    std::uint8_t Buffer[kLoopbackBufferBytes];
};

struct INT_LOOPBACK_RSP {
    std::uint32_t BufferLength;
    std::uint16_t CompletionStatus;
    std::uint16_t CrcErrorCount;
    std::uint16_t DisparityErrorCount;
    std::uint16_t FrameLengthErrorCount;
    std::uint32_t IterationCountLastError;  // low half first error word, high half second
    std::uint8_t CommandSent;
    std::uint8_t Buffer[kLoopbackBufferBytes];
};

struct bk_send_loopback_cb {
    static constexpr CallbackId kCallback = kCbSendLoopback;
    std::uint64_t host_no;
    std::uint32_t sub_code;
    INT_LOOPBACK_REQ lb_req;
    INT_LOOPBACK_RSP lb_rsp;
    std::uint32_t status;
    std::uint32_t detailstatus;
};

struct bk_dport_diag {
    std::uint16_t options;
    std::uint16_t Mbx1;
    std::uint16_t Mbx2;
    std::uint16_t reserved[2];
    std::uint8_t buf[kDportResultBytes];
};

struct bk_dport_diag_cb {
    static constexpr CallbackId kCallback = kCbDportDiag;
    std::uint64_t host_no;
    bk_dport_diag ddiag;
    std::uint32_t status;
};

struct bk_dport_diag_v2 {
    std::uint16_t options;
    std::uint16_t mbx1;
    std::uint16_t mbx2;
    std::uint16_t reserved[58];
    std::uint8_t buf[kDportV2ResultBytes];
};

struct bk_dport_diag_v2_cb {
    static constexpr CallbackId kCallback = kCbDportDiagV2;
    std::uint64_t host_no;
    bk_dport_diag_v2 ddiag;
    std::uint32_t status;
};

struct bk_get_board_temp_data {
    std::uint16_t IntTemp;
    std::uint16_t FracTemp;
    std::uint32_t Reserved[15];
};

struct bk_get_board_temp_cb {
    static constexpr CallbackId kCallback = kCbGetBoardTemp;
    std::uint64_t host_no;
    bk_get_board_temp_data get_board_temp;
    std::uint32_t status;
};

struct bk_get_serdes_params_cb {
    static constexpr CallbackId kCallback = kCbGetSerdesParams;
    std::uint64_t host_no;
    std::uint8_t Buffer[kSerdesParamsBytes];
    std::uint32_t status;
};

struct bk_get_fcet_dump_cb {
    static constexpr CallbackId kCallback = kCbGetFcetDump;
    std::uint64_t host_no;
    std::uint32_t response_length;
    std::uint8_t response_buffer[kFceTraceBytes];
    std::uint32_t status;
};

struct bk_beacon_data {
    std::uint32_t State;
    std::uint32_t Reserved[3];
};

struct bk_beacon_cb {
    static constexpr CallbackId kCallback = kCbBeacon;
    std::uint64_t host_no;
    bk_beacon_data beacon;
    std::uint32_t status;
    std::uint32_t detail_status;
    std::uint32_t is_get_beacon;  // 1 read, 0 set
};

struct bk_serdes_reg {
    std::uint16_t cmd;
    std::uint16_t addr;
    std::uint16_t val;
};

struct bk_serdes_reg_cb {
    static constexpr CallbackId kCallback = kCbSerdesReg;
    std::uint64_t host_no;
    bk_serdes_reg reg;
    std::uint32_t status;
};

struct bk_serdes_reg_ex {
    std::uint16_t cmd;
    std::uint32_t addr;
    std::uint32_t val;
};

struct bk_serdes_reg_ex_cb {
    static constexpr CallbackId kCallback = kCnaCbSerdesRegEx;
    static constexpr Interface kInterface = Interface::cna;
    std::uint64_t host_no;
    bk_serdes_reg_ex reg;
    std::uint32_t status;
};

#pragma pack(pop)

static_assert(sizeof(INT_LOOPBACK_REQ) == 65550 && offsetof(INT_LOOPBACK_REQ, BufferLength) == 10 &&
              offsetof(INT_LOOPBACK_REQ, Buffer) == 14);
static_assert(sizeof(INT_LOOPBACK_RSP) == 65553 && offsetof(INT_LOOPBACK_RSP, CompletionStatus) == 4 &&
              offsetof(INT_LOOPBACK_RSP, IterationCountLastError) == 12 &&
              offsetof(INT_LOOPBACK_RSP, CommandSent) == 16 && offsetof(INT_LOOPBACK_RSP, Buffer) == 17);
static_assert(sizeof(bk_send_loopback_cb) == 131123 && offsetof(bk_send_loopback_cb, lb_req) == 12 &&
              offsetof(bk_send_loopback_cb, lb_rsp) == 65562 && offsetof(bk_send_loopback_cb, status) == 131115 &&
              offsetof(bk_send_loopback_cb, detailstatus) == 131119);
static_assert(sizeof(bk_dport_diag) == 74 && offsetof(bk_dport_diag, buf) == 10);
static_assert(sizeof(bk_dport_diag_cb) == 86 && offsetof(bk_dport_diag_cb, status) == 82);
static_assert(sizeof(bk_dport_diag_v2) == 1146 && offsetof(bk_dport_diag_v2, buf) == 122);
static_assert(sizeof(bk_dport_diag_v2_cb) == 1158 && offsetof(bk_dport_diag_v2_cb, status) == 1154);
static_assert(sizeof(bk_get_board_temp_data) == 64);
static_assert(sizeof(bk_get_board_temp_cb) == 76 && offsetof(bk_get_board_temp_cb, status) == 72);
static_assert(sizeof(bk_get_serdes_params_cb) == 4108 && offsetof(bk_get_serdes_params_cb, status) == 4104);
static_assert(sizeof(bk_get_fcet_dump_cb) == 262160 && offsetof(bk_get_fcet_dump_cb, response_buffer) == 12 &&
              offsetof(bk_get_fcet_dump_cb, status) == 262156);
static_assert(sizeof(bk_beacon_data) == 16);
static_assert(sizeof(bk_beacon_cb) == 36 && offsetof(bk_beacon_cb, status) == 24 &&
              offsetof(bk_beacon_cb, detail_status) == 28 && offsetof(bk_beacon_cb, is_get_beacon) == 32);
static_assert(sizeof(bk_serdes_reg) == 6 && sizeof(bk_serdes_reg_cb) == 18 && offsetof(bk_serdes_reg_cb, status) == 14);
static_assert(sizeof(bk_serdes_reg_ex) == 10 && sizeof(bk_serdes_reg_ex_cb) == 22 &&
              offsetof(bk_serdes_reg_ex_cb, status) == 18);

// Maps a loopback answer into the caller's status record: `TestResult`
// from the completion code, the error counters only for 0x400C. Returns
// false for a completion code it does not know (TestResult 4, no counters).
bool map_loopback_result(const INT_LOOPBACK_RSP& rsp, LOOPBACKSTATUS& out);

// Whether a loopback attempt on this device is to be repeated after a
// firmware reset: CRC error count 23 before the last of the attempts.
inline constexpr int kLoopbackAttempts = 3;
inline constexpr std::uint16_t kLoopbackResetCrcCount = 23;
// The firmware reset between loopback attempts (this port only).
inline constexpr std::uint32_t kLoopbackResetCode = 0x2025C;
bool loopback_needs_reset(std::uint16_t device_id, std::uint16_t crc_error_count, int attempt);

// The outcome of a trace the driver returned, for a caller buffer of
// `*size` bytes: 0 with the trace copied; the driver's "buffer too small"
// with `*size` the trace length and nothing copied; 1 (an answer the record
// cannot hold) with nothing copied and `*size` unchanged.
std::uint32_t take_fce_trace(std::uint32_t response_length, std::span<const std::uint8_t> response,
                             std::span<std::uint8_t> buffer, std::uint32_t* size);

}  // namespace bk

// Wrappers: each returns the driver status (17 when the record cannot be
// allocated, 1 when the channel did not deliver it); nothing is copied back
// on a failure.
std::uint32_t bkfcapi_loopback_test(const bk_priv_db* pdb, const bk::INT_LOOPBACK_REQ* ploopback_req,
                                    bk::INT_LOOPBACK_RSP* ploopback_rsp);
std::uint32_t bkfcapi_dport_ops(const bk_priv_db* pdb, bk::bk_dport_diag* pdiag);
std::uint32_t bkfcapi_dport_ops_v2(const bk_priv_db* pdb, bk::bk_dport_diag_v2* pdiag);
std::uint32_t bkfcapi_get_board_temp(const bk_priv_db* pdb, bk::bk_get_board_temp_data* pboard_temp);
std::uint32_t bkfcapi_read_serdes_params(const bk_priv_db* pdb, std::span<std::uint8_t> pbuf);
// `*pbuf_size` in: the caller's buffer size; out as take_fce_trace says.
std::uint32_t bkfcapi_get_fce_buffer(const bk_priv_db* pdb, std::span<std::uint8_t> pbuf, std::uint32_t* pbuf_size);
std::uint32_t bkfcapi_get_beacon(const bk_priv_db* pdb, bk::bk_beacon_data* pbeacon_st, std::uint32_t* detail_status);
std::uint32_t bkfcapi_set_beacon(const bk_priv_db* pdb, bk::bk_beacon_data beacon_st, std::uint32_t* detail_status);
std::uint32_t bkfcapi_serdes_reg_ops(const bk_priv_db* pdb, bk::bk_serdes_reg* serdes_reg);
std::uint32_t bkfcapi_serdes_reg_ops_ex(const bk_priv_db* pdb, bk::bk_serdes_reg_ex* serdes_reg);
