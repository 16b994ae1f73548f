// What the FEC, credit-recovery and FEC-counter commands share: which copy
// of the FC board configuration an operation reads and writes, the one
// read-modify-write sequence of a change, the port speed texts, the ports
// of an adapter and the all-adapter walks and their result.
#pragma once

#include "morix/chiptype.h"
#include "morix/fcbrdcfg.h"
#include "morix/sdmdevice.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morix::fcbrdcfg {

enum class Operation { fec_read, fec_change, bbcr_read, bbcr_change };

// The regions an operation reads and writes.
struct Copies {
    std::uint32_t read;
    std::uint32_t write;
};

// What the active-region query said about the board configuration: its
// `ActiveBoardConfig` byte, or nothing when the query failed.
using ActiveCopy = std::optional<std::uint8_t>;

// The copy rule: the regions of `op` on chip type `chip`; nothing when a
// change on chip type 27 finds the active copy unknown (neither 1 nor 2,
// or the query failed) and must not go on.
std::optional<Copies> copies_for(Operation op, CoreYdqType chip, ActiveCopy active);

// "1 Gbps" ... "64 Gbps", "Auto", or "Unknown".
const char* port_speed_text(std::uint32_t speed);

// Offsets of port p's (1-4) link-settings byte and host FEC support byte.
constexpr std::uint32_t link_byte_of(int port) {
    return FCBRDCFG_LINK_BYTE + FCBRDCFG_PORT_STRIDE * static_cast<std::uint32_t>(port - 1);
}
constexpr std::uint32_t host_fec_byte_of(int port) { return link_byte_of(port) + 4; }

// Link byte bits: credit recovery enabled, BB_SC_N in bits 4-7; on chip type
// 27 bit 7 is also the port's FEC enable, and bit 1 of the host FEC byte.
inline constexpr std::uint8_t kBbcrEnableBit = 0x08;
inline constexpr std::uint8_t kFecEnableBit27 = 0x80;
inline constexpr std::uint8_t kHostFecBit = 0x02;

// On chip type 27 one bit of the link byte is both FEC's enable and
// BB_SC_N's top bit. Whether the edit from `before` to `after` flips it
// where the other setting would change with it: a FEC change where credit
// recovery is enabled, a credit-recovery change where FEC is on.
bool flips_other_setting(Operation op, std::span<const std::uint8_t> before, std::span<const std::uint8_t> after);

// The edit step of a change (or the read of a read): a pure step over the
// region image, answering a status.
using Edit = std::function<std::uint32_t(std::span<std::uint8_t> image)>;

// How a change names itself and fails.
struct ChangeCodes {
    const char* fn;        // debug-log prefix
    std::uint32_t failed;  // 311 FEC, 249 credit recovery
};

// Reads the copy of the region that `op` reads (chip types 24-27; the
// caller checked the chip) and runs `edit` over it. The edit's status, or
// the region layer's.
std::uint32_t read_region(SDMDevice& device, Operation op, const Edit& edit);

// The read-modify-write of a change, under the library-wide lock from the
// active-copy query to the switch: picks the copies, reads, edits, checks
// the shared link bit on chip type 27, writes with the reset disabled and on
// chip type 27 makes the written copy active. 0 or 201; 36 for an unknown
// active copy on chip type 27; the region layer's or the edit's status;
// `codes.failed` for a failed write, switch or lock, or a refused link bit.
std::uint32_t change_region(SDMDevice& device, Operation op, const Edit& edit, const ChangeCodes& codes);

// The device records of the tool device list whose adapter serial number
// equals the device's (compared ignoring case), in list order, virtual
// ports included; the device itself among them.
std::vector<SDMDevice*> adapter_ports(const SDMDevice& device);

// The adapter serial number of a port (the adapter list's, else the port's).
std::string adapter_serial(const SDMDevice& device);

// The firmware version text of the port, cleaned for the version gates.
std::string firmware_text(const SDMDevice& device);

// The walk of an all-adapter command: the tool device list in order,
// skipping virtual ports and ports whose chip type `takes` refuses; with
// `all_ports`, also a port whose serial number equals that of the last port
// visited (the list is sorted by serial number, so each adapter is visited
// once, through its first port).
void for_each_adapter(bool all_ports, const std::function<bool(const SDMDevice&)>& takes,
                      const std::function<void(SDMDevice&)>& visit);

// The result of an all-adapter command: the last port's status until a
// port fails (anything but 0, 201 and 248); then the first failure stays.
class LoopResult {
public:
    explicit LoopResult(std::uint32_t start) : status_(start) {}
    void add(std::uint32_t status);
    std::uint32_t status() const { return status_; }

private:
    std::uint32_t status_;
    bool failed_ = false;
};

// Copies `text` with its terminator, cut to `size`.
void copy_text(const std::string& text, char* out, std::size_t size);

// Chip types of the FEC commands and the FEC counters (24, 25, 27).
bool fec_chip(CoreYdqType chip);

// Texts the commands share; each names the port by instance and model.
inline constexpr char kDisabledText[] = "Operation not supported or disabled with current HBA %u (%s)!";
inline constexpr char kUnsupportedFirmwareText[] = "Unsupported firmware on HBA %u (%s)";
inline constexpr char kRebootText[] = "Successful, please reboot for the change to take effect.";
// The width of the dashed rule above and below a port's heading.
inline constexpr std::size_t kRuleWidth = 27;

// `format` ("... HBA %u (%s) ...") with the port's instance and display model.
std::string port_text(const char* format, const SDMDevice& device);

// Who the record of a display or a change names: the port's WWN and, from
// its adapter-list entry, the serial number, model, chip revision word and
// port; without an entry the instance, chip revision word, model and port
// come from the device. PortNumber is 0 with all ports.
struct Identity {
    std::uint32_t instance = 0;
    std::uint16_t chip_word = 0;
    std::uint8_t port = 0;
    std::string serial;
    std::string model;
};
Identity identity_of(const SDMDevice& device);

template <typename Record>
void fill_identity(Record& record, const SDMDevice& device, bool all_ports) {
    const Identity id = identity_of(device);
    static_assert(sizeof record.PortWWN == sizeof device.DevicePortProperty.WWN);
    std::memcpy(record.PortWWN, device.DevicePortProperty.WWN, sizeof record.PortWWN);
    record.HbaInstance = id.instance;
    record.ChipType = id.chip_word;
    copy_text(id.serial, record.SerialNumber, sizeof record.SerialNumber);
    copy_text(id.model, record.Model, sizeof record.Model);
    record.PortNumber = all_ports ? 0 : id.port;
}

}  // namespace morix::fcbrdcfg
