// Driver records of the CT and ELS pass-through, RNID, the firmware mailbox
// and the security state of remote ports (packed, little-endian); with the
// wrappers that send them and the remote-address checks of the SD entries.
#pragma once

#include "bk_api.h"
#include "bksdm/sd_ct.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace bk {

// sub_code of callback 32.
inline constexpr std::uint32_t kPassthruCt = 0;
inline constexpr std::uint32_t kPassthruEls = 1;

// ValidMask bits of an ELS destination.
inline constexpr std::uint16_t kElsDestWwpn = 0x1;
inline constexpr std::uint16_t kElsDestWwnn = 0x2;
inline constexpr std::uint16_t kElsDestId = 0x4;

inline constexpr std::size_t kPassthruBufferBytes = 262144;
// request_length and response_length are 16-bit.
inline constexpr std::uint32_t kPassthruMaxLength = 0xFFFF;

// ELS reply codes (byte 0 of the response).
inline constexpr std::uint8_t kElsLsRjt = 0x01;
inline constexpr std::uint8_t kElsLsAcc = 0x02;
inline constexpr std::uint8_t kElsEcho = 0x10;

inline constexpr std::size_t kRnidResponseBytes = 72;
inline constexpr std::size_t kMbxRegisters = 32;
inline constexpr std::size_t kSecurePortBufferBytes = 262144;

// The identifier by which the driver's port-security interface recognises
// this library.
inline constexpr std::int32_t kSecurePortAppVid = 0x424B5344;

#pragma pack(push, 1)

struct EXT_ELS_PT_REQ {
    std::uint8_t WWNN[8];
    std::uint8_t WWPN[8];
    std::uint8_t Id[4];
    std::uint16_t ValidMask;
    std::uint16_t Lid;
    std::uint16_t Rxid;
    std::uint16_t AccRjt;
    std::uint32_t Reserved;
};

struct bk_msiocb_passthru_cb {
    static constexpr CallbackId kCallback = kCbMsIocbPassthru;
    std::uint64_t host_no;
    std::uint32_t sub_code;
    EXT_ELS_PT_REQ els_pt_req;
    std::uint16_t request_length;
    std::uint16_t response_length;
    std::uint8_t data_buffer[kPassthruBufferBytes];
    std::uint32_t status;
};

struct bk_els_reject {
    std::uint8_t reply_code;
    std::uint8_t reserved1[3];
    std::uint8_t reserved2;
    std::uint8_t reson_code;
    std::uint8_t reson_explanation;
    std::uint8_t vendor_unique;
};

struct EXT_FC_ADDR {
    std::uint8_t FcAddr[8];  // WWNN, WWPN or Id[4]
    std::uint16_t Type;
    std::uint16_t Padding[2];
};

struct EXT_RNID_REQ {
    EXT_FC_ADDR Addr;
    std::uint8_t DataFormat;
    std::uint8_t Pad;
    std::uint8_t OptWWN[8];
    std::uint8_t OptPortId[4];
    std::uint32_t Reserved[12];
    std::uint8_t Pad1[3];
    std::uint8_t Pad2;
};

struct bk_send_els_rnid_cb {
    static constexpr CallbackId kCallback = kCbSendElsRnid;
    std::uint64_t host_no;
    EXT_RNID_REQ req;
    std::uint8_t response_buffer[kRnidResponseBytes];
    std::uint32_t status;
};

struct EXT_SET_RNID_REQ {
    std::uint8_t IPVersion[2];
    std::uint8_t UDPPortNumber[2];
    std::uint8_t IPAddress[16];
    std::uint32_t Reserved[16];
};

struct bk_set_rnid_params_cb {
    static constexpr CallbackId kCallback = kCbSetRnidParams;
    std::uint64_t host_no;
    EXT_SET_RNID_REQ req;
    std::uint32_t status;
};

struct EXT_RNID_DATA {
    std::uint8_t WWN[16];
    std::uint32_t UnitType;
    std::uint8_t PortId[4];
    std::uint32_t NumOfAttachedNodes;
    std::uint8_t IPVersion[2];
    std::uint8_t UDPPortNumber[2];
    std::uint8_t IPAddress[16];
    std::uint16_t Reserved;
    std::uint16_t TopoDiscFlags;
};

struct bk_get_rnid_params_cb {
    static constexpr CallbackId kCallback = kCbGetRnidParams;
    std::uint64_t host_no;
    EXT_RNID_DATA data;
    std::uint32_t status;
};

struct bk_mbx_passthru {
    std::uint16_t mbx_in_count;
    std::uint16_t mbx_out_count;
    std::uint16_t mbx_in[kMbxRegisters];
    std::uint16_t mbx_out[kMbxRegisters];
    std::uint32_t reserved1[16];
};

struct bk_mbx_passthru_cb {
    static constexpr CallbackId kCallback = kCbMbxPassthru;
    std::uint64_t host_no;
    bk_mbx_passthru mbx;
    std::uint32_t status;
};

struct bk_app_id {
    std::int32_t app_vid;
    std::uint8_t version;
    std::uint8_t pad[3];
    std::uint8_t reserved[28];
};

struct bk_app_pinfo_req {
    bk_app_id app_info;
    std::uint8_t num_ports;
    std::uint8_t remote_pid[4];
    std::uint8_t version;
    std::uint8_t pad[3];
    std::uint8_t reserved[28];
};

struct bk_app_pinfo_reply {
    std::uint8_t port_count;
    std::uint8_t version;
    std::uint8_t pad[3];
    std::uint8_t reserved[28];
};

struct bk_app_pinfo {
    std::uint8_t remote_pid[4];  // byte 0 unused
    std::uint8_t remote_wwpn[8];
    std::uint8_t remote_type;
    std::uint8_t remote_state;
    std::uint8_t auth_state;
    std::uint8_t version;
    std::uint8_t pad[3];
    std::uint8_t reserved[28];
};

inline constexpr std::size_t kSecurePortMaxEntries = kSecurePortBufferBytes / sizeof(bk_app_pinfo);

struct bk_secure_port_info {
    bk_app_pinfo_req req;
    bk_app_pinfo_reply reply;
    union {
        bk_app_pinfo ports[kSecurePortMaxEntries];
        std::uint8_t buffer[kSecurePortBufferBytes];
    };
};

struct bk_secure_port_info_cb {
    static constexpr CallbackId kCallback = kCbSecurePortInfo;
    std::uint64_t host_no;
    bk_secure_port_info info;
    std::uint32_t status;
};

#pragma pack(pop)

static_assert(sizeof(EXT_ELS_PT_REQ) == 32);
static_assert(sizeof(bk_msiocb_passthru_cb) == 262196);
static_assert(offsetof(bk_msiocb_passthru_cb, els_pt_req.Id) == 28);
static_assert(offsetof(bk_msiocb_passthru_cb, els_pt_req.ValidMask) == 32);
static_assert(offsetof(bk_msiocb_passthru_cb, request_length) == 44);
static_assert(offsetof(bk_msiocb_passthru_cb, data_buffer) == 48);
static_assert(offsetof(bk_msiocb_passthru_cb, status) == 262192);
static_assert(sizeof(bk_els_reject) == 8);
static_assert(sizeof(EXT_FC_ADDR) == 14);
static_assert(sizeof(EXT_RNID_REQ) == 80);
static_assert(offsetof(bk_send_els_rnid_cb, req.DataFormat) == 22);
static_assert(offsetof(bk_send_els_rnid_cb, req.Pad1) == 84);
static_assert(offsetof(bk_send_els_rnid_cb, response_buffer) == 88);
static_assert(sizeof(bk_send_els_rnid_cb) == 164);
static_assert(sizeof(EXT_SET_RNID_REQ) == 84 && sizeof(bk_set_rnid_params_cb) == 96);
static_assert(sizeof(EXT_RNID_DATA) == 52 && sizeof(bk_get_rnid_params_cb) == 64);
static_assert(offsetof(bk_get_rnid_params_cb, data.TopoDiscFlags) == 58);
static_assert(sizeof(bk_mbx_passthru) == 196 && sizeof(bk_mbx_passthru_cb) == 208);
static_assert(offsetof(bk_mbx_passthru_cb, mbx.mbx_in) == 12);
static_assert(offsetof(bk_mbx_passthru_cb, mbx.mbx_out) == 76);
static_assert(offsetof(bk_mbx_passthru_cb, mbx.reserved1) == 140);
static_assert(sizeof(bk_app_pinfo_req) == 73 && sizeof(bk_app_pinfo_reply) == 33 && sizeof(bk_app_pinfo) == 47);
static_assert(offsetof(bk_secure_port_info_cb, info.req.num_ports) == 44);
static_assert(offsetof(bk_secure_port_info_cb, info.req.version) == 49);
static_assert(offsetof(bk_secure_port_info_cb, info.reply.port_count) == 81);
static_assert(offsetof(bk_secure_port_info_cb, info.ports) == 114);
static_assert(sizeof(bk_secure_port_info_cb) == 262262);

// ---------------------------------------------------------------------------
// Remote addresses

// Which address types an entry point accepts, one bit per type (1 << type).
enum class AddressTypes : std::uint32_t {
    port_wwn = 1u << SD_ADDRESS_TYPE_PORT_WWN,
    port_wwn_or_id = (1u << SD_ADDRESS_TYPE_PORT_WWN) | (1u << SD_ADDRESS_TYPE_PORT_ID),
    any = (1u << SD_ADDRESS_TYPE_NODE_WWN) | (1u << SD_ADDRESS_TYPE_PORT_WWN) | (1u << SD_ADDRESS_TYPE_PORT_ID),
};

// SD_ERR_NONE when `addr` is given and of an accepted type; else traced
// ("): Unsupported WW Address Type=" with the type) and 0x20000064.
SDStatusCode check_destination(const char* func, std::uint32_t handle, const DESTINATIONADDRESS* addr,
                               AddressTypes accepted);
// The check of every entry point that names a remote port by its port WWN
// only.
inline SDStatusCode check_wwpn_destination(const char* func, std::uint32_t handle, const DESTINATIONADDRESS* addr) {
    return check_destination(func, handle, addr, AddressTypes::port_wwn);
}

// The ELS destination header of an accepted address. A port id goes in the
// pass-through order: Id[0] = its last byte (AL_PA), Id[2] = its first
// (domain), Id[3] zero.
EXT_ELS_PT_REQ els_destination(const DESTINATIONADDRESS& addr);

// ---------------------------------------------------------------------------
// Mailbox

// True for the firmware mailbox commands that must not come from user space.
bool is_denied_mailbox_command(std::uint16_t code);
// A caller's register count as sent to the driver: 0 to 32.
std::uint16_t mailbox_count(std::int16_t count);

}  // namespace bk

// Senders. Each returns the driver status, 1 when refused or not delivered,
// 6 for sizes the record cannot carry (nothing sent), 16 for a buffer too
// small, or 17 when the record cannot be allocated.
//
// CT: only on a fabric port that is up. `*presp_buf_size` in: the response
// buffer's size; out, on success: the bytes copied, at most that size.
std::uint32_t bkfcapi_send_ct_passthru(const bk_priv_db* pdb, const void* preq_buf, std::uint32_t req_buf_size,
                                       void* presp_buf, std::uint32_t* presp_buf_size);
// ELS: the request is the 32-byte EXT_ELS_PT_REQ header followed by the
// payload; `resp_buf_size` bytes of the driver's answer are copied out.
std::uint32_t bkfcapi_send_els_passthru(const bk_priv_db* pdb, const void* preq_buf, std::uint32_t req_buf_size,
                                        void* presp_buf, std::uint32_t resp_buf_size);
std::uint32_t bkfcapi_send_rnid(const bk_priv_db* pdb, const bk::EXT_RNID_REQ* prnid_req, std::uint8_t* prnid_rsp,
                                std::uint32_t* prnid_rsp_size);
std::uint32_t bkfcapi_set_rnid_info(const bk_priv_db* pdb, const std::uint8_t* pset_rnid_buf,
                                    std::uint32_t set_rnid_size);
std::uint32_t bkfcapi_get_rnid_info(const bk_priv_db* pdb, std::uint8_t* prnid_buf, std::uint32_t rnid_size);
// On success the whole record is replaced by the driver's.
std::uint32_t bkfcapi_mbx_passthru(const bk_priv_db* pdb, bk::bk_mbx_passthru* pmbx);
std::uint32_t bkfcapi_get_secure_port_info(const bk_priv_db* pdb, bk::bk_secure_port_info* pinfo);
