// Transceiver (two-wire bus) transfers, the firmware dump, buffer-credit
// recovery state, per-target link speed and LUN QoS of a port: the driver
// wrappers other areas of the library call directly, and the pure steps of
// the SD entries.
#pragma once

#include "bk_api.h"
#include "bk_port_records.h"
#include "bksdm/sd_port.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Reads `len` bytes from address `adr` of two-wire device `dev` (option word
// `opt`) into `i2c`, 64 bytes per callback. Returns the driver status of the
// first failing chunk (earlier chunks stay read), 17 when the record cannot
// be allocated, 0 when every chunk succeeded. A `len` of 0 makes one
// callback moving nothing.
std::uint32_t bkfcapi_get_i2c_buffer(const bk_priv_db* pdb, std::uint16_t dev, std::uint16_t adr, std::uint16_t opt,
                                     std::uint16_t len, std::uint8_t* i2c);
// Writes `len` bytes from `i2c` likewise.
std::uint32_t bkfcapi_set_i2c_buffer(const bk_priv_db* pdb, std::uint16_t dev, std::uint16_t adr, std::uint16_t opt,
                                     std::uint16_t len, const std::uint8_t* i2c);

// Reads the firmware dump into `buf`; `*buf_size` is the buffer size in and
// the dump size out. 16 with `*buf_size` = the size needed when the buffer
// is too small; 1 when the driver's answer breaks the transfer's bounds.
// When the driver wrote the dump to a file (33), its path is copied into
// `buf`, terminated, if it fits (33 returned, `*buf_size` unchanged), else
// 16 with `*buf_size` = the path's length + 1.
std::uint32_t bkfcapi_get_fw_dump(const bk_priv_db* pdb, std::uint8_t* buf, std::uint32_t* buf_size);

std::uint32_t bkfcapi_get_bbcr_data(const bk_priv_db* pdb, bk::bk_bbcr_data* pbbcr);
std::uint32_t bkfcapi_get_lun_qos_enable(const bk_priv_db* pdb, std::uint8_t* pLun_Qos_Enable, std::uint32_t size);
std::uint32_t bkfcapi_get_lun_qos(const bk_priv_db* pdb, bk::bk_lun_qos* plun_qos);
std::uint32_t bkfcapi_set_lun_qos(const bk_priv_db* pdb, const bk::bk_lun_qos* plun_qos);

namespace bk {

// Driver status of a dump written to a file instead of the buffer.
inline constexpr std::uint32_t kDrvDumpInFile = 33;
// The longest dump path, with its terminator.
inline constexpr std::size_t kDumpPathBytes = 260;

// The link speed codes a per-target speed may take.
bool is_idma_speed(std::uint32_t code);

// One chunk of a two-wire transfer: `done` bytes of `len` already moved.
struct I2cChunk {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    bool last = false;
};
I2cChunk i2c_chunk(std::uint16_t adr, std::uint16_t len, std::uint32_t done);

// Judges a successful dump chunk answer: `asked` bytes asked at `done`, the
// caller's buffer `caller_size` bytes. False for an answer that would stall
// the transfer or write past the buffer.
bool dump_chunk_ok(std::uint32_t caller_size, std::uint32_t done, std::uint32_t asked, std::uint32_t complete_length,
                   std::uint32_t length);
// The firmware dump's size-query protocol over a caller's buffer: asks for
// chunks of at most 256 KiB at increasing offsets and judges each answer, so
// that no answer writes past the buffer or stalls the transfer.
class DumpTransfer {
public:
    struct Request {
        std::uint32_t complete_length = 0;
        std::uint32_t length = 0;
        std::uint32_t offset = 0;
    };
    explicit DumpTransfer(std::span<std::uint8_t> buffer)
        : buffer_(buffer),
          total_(static_cast<std::uint32_t>(buffer.size())),
          size_out_(static_cast<std::uint32_t>(buffer.size())) {}
    // True while chunks remain to be asked for.
    bool more() const { return done_ < total_ || total_ == 0; }
    Request next() const;
    // Takes the driver's answer to next(): nullopt to go on, otherwise the
    // transfer's final status (16 too small, 33 path copied, 1 an answer out
    // of bounds, or the driver's failure).
    std::optional<std::uint32_t> take(std::uint32_t status, const bk_fw_dump_op_data& answer);
    // The size handed back to the caller: the dump's (or the path's) size
    // once known, else the caller's.
    std::uint32_t size_out() const { return more() ? size_out_ : total_; }
    std::uint32_t received() const { return done_; }

private:
    std::span<std::uint8_t> buffer_;
    std::uint32_t total_;
    std::uint32_t done_ = 0;
    std::uint32_t size_out_;
};

// Length of the NUL-terminated dump path at the start of `buffer`;
// nullopt when no terminator lies within kDumpPathBytes.
std::optional<std::size_t> dump_path_length(std::span<const std::uint8_t> buffer);

// The caller's record from the driver's buffer-credit answer; fields the
// answer does not decide keep their values.
void map_bbcr(BBCRDATA& out, const bk_bbcr_data& in);

}  // namespace bk
