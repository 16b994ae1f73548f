// The iSCSI areas of the converged adapters: the factory-defaults and
// parameters records, their checksums and checks, the IQNs and MACs they
// take from the board configuration, and the port's iSCSI boot mode read
// from its block of the parameters region.
#include "morix/iscsiconfigs.h"

#include "morix/adaptersubsystemid.h"
#include "morix/brdcfgupdate.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/regionaccess.h"

#include "brenik/byteorder.h"
#include "iscsiconfigs_internal.h"
#include "morix_boundary.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using morix::ConvergedFamily;
namespace le = brenik::le;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// Compared with <=, so chip types up to and including 15 are refused and 16 is the first one let
// through.
constexpr CoreYdqType kLastChipWithoutIscsi = 15;
// Matches the high byte of kOutOfRangeFlags (0xFF00 >> 8 = 0xFF), so a refused port reports a
// flags word and a mode that agree with each other.
constexpr uint8_t kOutOfRangeMode = 0xFF;
constexpr uint16_t kOutOfRangeFlags = 0xFF00;
// Modes run from 0 to 4; read_boot_mode brings a larger stored value down to this one.
constexpr uint8_t kHighestMode = 4;
constexpr int kPorts = 4;

// Record layout (see the packed structs of the public header).
constexpr std::size_t kChecksumField = 4;
constexpr std::size_t kSsvid = 24;
constexpr std::size_t kSsdid = 26;
// The version bytes lie in reverse: the log prints offset 30 first, then 29, then 28.
constexpr std::size_t kVersionThird = 28;
constexpr std::size_t kVersionSecond = 29;
constexpr std::size_t kVersionFirst = 30;
constexpr std::size_t kFirstBlock = 32;
constexpr std::size_t kBlockSize = 768;
constexpr std::size_t kIqnInBlock = 256;
constexpr std::size_t kPort1Mac = 464;
constexpr std::size_t kPort2Mac = 1488;
// The offset is even, so the checksum is one whole word of the 16-bit sum; kChecksumField likewise
// falls on a 4-byte step of the 32-bit sum. Both checksum schemes rely on that alignment.
constexpr std::size_t kParametersChecksum = 2046;
constexpr std::size_t kWennaBoardChecksum = 28;

// The IQN's naming authority and chip designation.
constexpr char kIqnPrefix[] = "iqn.2000-04.com.brenik:cna.";

// Each function block: the MAC entry it is named after and its suffix.
struct IqnBlock {
    unsigned entry;
    const char* suffix;
};
// The row index is the block index in the record, so the order decides which block gets which
// name. Two blocks share one MAC and differ only in the trailing "s". If ISCSI_FUNCTION_BLOCKS
// grows, add rows too: a missing row would have a null suffix, which iqn_text can't take.
constexpr IqnBlock kIqnBlocks[ISCSI_FUNCTION_BLOCKS] = {
    {morix::iscsi::kPort1MacEntry, "4"},
    {morix::iscsi::kPort1MacEntry, "4s"},
    {morix::iscsi::kPort2MacEntry, "5"},
    {morix::iscsi::kPort2MacEntry, "5s"},
};

// The log texts of the two variants.
struct Texts {
    const char* fn;
    // The three bad_ texts are themselves passed as format strings with one value, so each must
    // keep exactly one integer conversion.
    const char* bad_signature;
    const char* bad_ssvid;
    const char* bad_ssdid;
};
Texts texts_of(ConvergedFamily family) {
    if (family == ConvergedFamily::k4x)
        return {"IsIscsiFactoryDefaultsValid", "[ERROR] Invalid Signature %08X.\n", "[ERROR] Invalid SSVID %04X.\n",
                "[ERROR] Invalid SSDID %04X.\n"};
    return {"IsWennaIscsiFactoryDefaultsValid", "[ERROR] Invalid Signature %08X", "[ERROR] Invalid SSVID %04X",
            "[ERROR] Invalid SSDID %04X"};
}

// Blocks 0 to 3 give 288, 1056, 1824 and 2592. The block number isn't checked here; stored_iqn
// does that itself and derive_iqns stays within its loop bound.
std::size_t iqn_field(unsigned block) { return kFirstBlock + block * kBlockSize + kIqnInBlock; }

std::string mac_digits(const morix::iscsi::Mac& mac, const char* separator) {
    std::string out;
    // Room for two hex digits and the terminating NUL that snprintf adds.
    char octet[4];
    for (std::size_t i = 0; i < mac.size(); ++i) {
        std::snprintf(octet, sizeof octet, "%02x", mac[i]);
        if (i != 0) out += separator;
        out += octet;
    }
    return out;
}

// The C interface takes whole records and images; the spans name them.
std::span<const uint8_t> board_of(ConvergedFamily family, const uint8_t* board) {
    // The length comes from the family's layout, not from the caller, so the pointer must really
    // have that many readable bytes; the size checks further down can't notice a shorter buffer.
    return {board, morix::iscsi::board_layout(family).image};
}
// Keeps the constness of the record: a const record gives a read-only span, and only a mutable one
// can be handed to the derive functions.
template <typename Record>
auto bytes_of(Record* record) {
    using Byte = std::conditional_t<std::is_const_v<Record>, const uint8_t, uint8_t>;
    return std::span<Byte>(reinterpret_cast<Byte*>(record), sizeof(Record));
}

uint32_t factory_defaults_valid(ConvergedFamily family, const iSCSI_Factory_Defaults* record, const uint8_t* board) {
    if (record == nullptr || board == nullptr) return 0;
    return morix::iscsi::factory_defaults_valid(family, bytes_of(record), board_of(family, board)) ? 1 : 0;
}

// The result is 1 for every input, null pointers included. The record and the board configuration
// matter only to what is logged.
uint32_t parameters_valid(ConvergedFamily family, const iscsi_parameters* record, const uint8_t* board) {
    if (record != nullptr && board != nullptr)
        morix::iscsi::log_parameters(family, bytes_of(record), board_of(family, board));
    return 1;
}

// The C interface returns nothing here, so the bool of the span version is dropped; with a null
// pointer the record stays as it was.
void derive_iqns(ConvergedFamily family, iSCSI_Factory_Defaults* record, const uint8_t* board) {
    if (record != nullptr && board != nullptr)
        morix::iscsi::derive_iqns(family, bytes_of(record), board_of(family, board));
}

void derive_macs(ConvergedFamily family, iscsi_parameters* record, const uint8_t* board) {
    if (record != nullptr && board != nullptr)
        morix::iscsi::derive_macs(family, bytes_of(record), board_of(family, board));
}

// Lets a return statement log the exit status and pass it on unchanged in one expression.
uint32_t finish(uint32_t status) {
    TUVOLogMessage(kDebug, "GetiSCSIBootConfigInfo:  exit %u", status);
    return status;
}

}  // namespace

namespace morix::iscsi {

// The values follow the member order: image size, SSVID offset, SSDID offset, MAC table offset.
// The other functions take their board offsets and the minimum board length from here, so a new
// family starts with its own row; as it stands, anything but k4x gets the wenna layout.
BoardLayout board_layout(ConvergedFamily family) {
    if (family == ConvergedFamily::k4x) return {BRDCFG_K4X_IMAGE_SIZE, 416, 418, BRDCFG_K4X_MAC_TABLE};
    return {BRDCFG_WENNA_IMAGE_SIZE, 6160, 6162, BRDCFG_WENNA_MAC_TABLE};
}

// Returns all zeros for an entry beyond the table or one that would run past the end of the board
// data. Callers get no other sign of failure.
Mac board_mac(ConvergedFamily family, std::span<const std::uint8_t> board, unsigned entry) {
    const std::size_t at = board_layout(family).mac_table + std::size_t{entry} * BRDCFG_MAC_ENTRY_SIZE;
    Mac mac{};
    if (entry >= BRDCFG_MAC_ENTRIES || at + mac.size() > board.size()) return mac;
    // The board keeps the octets last to first: stored bytes 06 05 04 03 02 01 become the MAC
    // 01:02:03:04:05:06.
    std::reverse_copy(board.begin() + static_cast<std::ptrdiff_t>(at),
                      board.begin() + static_cast<std::ptrdiff_t>(at + mac.size()), mac.begin());
    return mac;
}

// For MAC 01:02:03:04:05:06 and suffix "4s" this gives iqn.2000-04.com.brenik:cna.010203040506.4s,
// with lowercase digits and no separators.
std::string iqn_text(const Mac& mac, std::string_view suffix) {
    std::string text = kIqnPrefix + mac_digits(mac, "") + ".";
    text += suffix;
    return text;
}

// Reads up to the first NUL, or the whole field if it has none. A block number out of range or a
// record too short for the field gives an empty string.
std::string stored_iqn(std::span<const std::uint8_t> record, unsigned block) {
    const std::size_t at = iqn_field(block);
    if (block >= ISCSI_FUNCTION_BLOCKS || at + ISCSI_IQN_FIELD_SIZE > record.size()) return {};
    const auto field = record.subspan(at, ISCSI_IQN_FIELD_SIZE);
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return {field.begin(), end};
}

// The record fits the board when its signature is right and its SSVID and SSDID equal those of the
// board configuration; the first mismatch is logged and ends the check. The checksum is only
// logged here, so a caller who needs it verified must also call the checksum validation.
bool factory_defaults_valid(ConvergedFamily family, std::span<const std::uint8_t> record,
                            std::span<const std::uint8_t> board) {
    const Texts t = texts_of(family);
    const BoardLayout layout = board_layout(family);
    // Must stay ahead of the loads below, whose fixed offsets rely on these minimum sizes.
    if (record.size() < ISCSI_FACTORY_DEFAULTS_SIZE || board.size() < layout.image) {
        TUVOLogMessage(kDebug, "%s: record of %zu bytes or board configuration of %zu bytes too short", t.fn,
                       record.size(), board.size());
        return false;
    }
    const uint32_t signature = le::load32(record, 0);
    const uint16_t ssvid = le::load16(record, kSsvid);
    const uint16_t ssdid = le::load16(record, kSsdid);
    const uint16_t board_ssvid = le::load16(board, layout.ssvid);
    const uint16_t board_ssdid = le::load16(board, layout.ssdid);
    TUVOLogMessage(kDebug, "%s: Signature %08X Checksum %08X SSDID %04X SSVID %04X Version %u.%u.%u", t.fn, signature,
                   le::load32(record, kChecksumField), ssdid, ssvid, record[kVersionFirst], record[kVersionSecond],
                   record[kVersionThird]);
    TUVOLogMessage(kDebug, "%s: board SSVID %04X SSDID %04X", t.fn, board_ssvid, board_ssdid);
    if (signature != ISCSI_FACTORY_DEFAULTS_SIGNATURE) {
        TUVOLogMessage(kDebug, t.bad_signature, signature);
        return false;
    }
    if (ssvid != board_ssvid) {
        TUVOLogMessage(kDebug, t.bad_ssvid, ssvid);
        return false;
    }
    if (ssdid != board_ssdid) {
        TUVOLogMessage(kDebug, t.bad_ssdid, ssdid);
        return false;
    }
    return true;
}

void log_parameters(ConvergedFamily family, std::span<const std::uint8_t> record, std::span<const std::uint8_t> board) {
    const BoardLayout layout = board_layout(family);
    if (record.size() < ISCSI_PARAMETERS_SIZE || board.size() < layout.image) return;
    Mac port1{};
    Mac port2{};
    // The record holds its MACs in reading order, unlike the board table, so a plain copy is right
    // here.
    std::copy_n(record.begin() + kPort1Mac, port1.size(), port1.begin());
    std::copy_n(record.begin() + kPort2Mac, port2.size(), port2.begin());
    TUVOLogMessage(kDebug, "iSCSI parameters: port 1 MAC %s port 2 MAC %s checksum %04X",
                   mac_digits(port1, ":").c_str(), mac_digits(port2, ":").c_str(),
                   le::load16(record, kParametersChecksum));
    TUVOLogMessage(kDebug, "iSCSI parameters: board SSVID %04X SSDID %04X", le::load16(board, layout.ssvid),
                   le::load16(board, layout.ssdid));
}

// Rewrites the IQN field of each function block from the board's port MACs. A record or board that
// is too short returns false with nothing written. The record's checksum field is left alone, so
// the checksum has to be computed and stored after this call.
bool derive_iqns(ConvergedFamily family, std::span<std::uint8_t> record, std::span<const std::uint8_t> board) {
    if (record.size() < ISCSI_FACTORY_DEFAULTS_SIZE || board.size() < board_layout(family).image) return false;
    for (unsigned n = 0; n < 8; ++n)
        TUVOLogMessage(kDebug, "MAC table entry %u: %s", n, mac_digits(board_mac(family, board, n), ":").c_str());
    TUVOLogMessage(kDebug, "iSCSI factory defaults version %u.%u.%u", record[kVersionFirst], record[kVersionSecond],
                   record[kVersionThird]);
    for (unsigned block = 0; block < ISCSI_FUNCTION_BLOCKS; ++block) {
        const std::string iqn = iqn_text(board_mac(family, board, kIqnBlocks[block].entry), kIqnBlocks[block].suffix);
        const auto field = record.subspan(iqn_field(block), ISCSI_IQN_FIELD_SIZE);
        // Clearing the whole field first removes the tail of a longer old name, which would
        // otherwise stay in the record and in its checksum.
        std::fill(field.begin(), field.end(), std::uint8_t{0});
        // Copies at most one byte less than the field, so the last byte stays zero and the stored
        // name is always terminated, even when cut.
        std::copy_n(iqn.begin(), std::min<std::size_t>(iqn.size(), field.size() - 1), field.begin());
    }
    // Reads the names back from the record, so the log shows what was stored, including any cut.
    for (unsigned block = 0; block < ISCSI_FUNCTION_BLOCKS; ++block)
        TUVOLogMessage(kDebug, "IQN %u: %s", block, stored_iqn(record, block).c_str());
    return true;
}

// board_mac has already turned the octets around, so they are stored in reading order. As with
// derive_iqns, short input changes nothing and the checksum must be computed afterwards.
bool derive_macs(ConvergedFamily family, std::span<std::uint8_t> record, std::span<const std::uint8_t> board) {
    if (record.size() < ISCSI_PARAMETERS_SIZE || board.size() < board_layout(family).image) return false;
    const Mac port1 = board_mac(family, board, kPort1MacEntry);
    const Mac port2 = board_mac(family, board, kPort2MacEntry);
    std::copy(port1.begin(), port1.end(), record.begin() + kPort1Mac);
    std::copy(port2.begin(), port2.end(), record.begin() + kPort2Mac);
    return true;
}

// Adds little-endian 32-bit words modulo 2^32. One to three bytes left at the end are not counted,
// and an empty image sums to 0. An image with its correct checksum in place sums to 0.
std::uint32_t factory_defaults_sum(std::span<const std::uint8_t> image) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 4 <= image.size(); at += 4) sum += le::load32(image, at);
    return sum;
}

// Returns the value that brings the sum to zero but doesn't store it: the field in the image is
// left at 0 and the caller must write the result there. If the other words sum to 0x12345678, the
// result is 0xEDCBA988.
std::uint32_t factory_defaults_checksum(std::span<std::uint8_t> image) {
    // The old checksum must not count towards the new one. An image too short to hold the field is
    // summed as it is.
    if (image.size() >= kChecksumField + 4) le::store32(image, kChecksumField, 0);
    return 0u - factory_defaults_sum(image);
}

// The 16-bit counterpart of factory_defaults_sum: it wraps modulo 2^16 and leaves out an odd last
// byte.
std::uint16_t parameters_sum(std::span<const std::uint8_t> image) {
    std::uint16_t sum = 0;
    for (std::size_t at = 0; at + 2 <= image.size(); at += 2)
        sum = static_cast<std::uint16_t>(sum + le::load16(image, at));
    return sum;
}

// Works like factory_defaults_checksum, including the field left at 0 for the caller to fill. A
// sum of 0x1234 gives 0xEDCC.
std::uint16_t parameters_checksum(std::span<std::uint8_t> image) {
    if (image.size() >= kParametersChecksum + 2) le::store16(image, kParametersChecksum, 0);
    // The subtraction is done in unsigned int, so the cast is needed to keep just the low 16 bits.
    return static_cast<std::uint16_t>(0u - parameters_sum(image));
}

// Both validators signal a match with 0, which is turned into true here. They are given the
// layout's image size, so bytes beyond it in a longer buffer are left out.
bool board_checksum_valid(ConvergedFamily family, std::span<std::uint8_t> board) {
    const std::size_t image = board_layout(family).image;
    if (board.size() < image) return false;
    const auto size = static_cast<uint32_t>(image);
    if (family == ConvergedFamily::k4x) return ValidateBrdConfigChecksum(board.data(), size) == 0;
    return ValidateWennaBrdConfigChecksum(board.data(), size, kWennaBoardChecksum) == 0;
}

// Ports count from 1. The flags word carries the mode in its high byte: 0x0203 means mode 2.
BootMode read_boot_mode(std::span<const std::uint8_t> region, int port) {
    if (port < 1 || port > kPorts) {
        TUVOLogMessage(kDebug, "GetiSCSIBootConfigInfo: physicalPort value out of range 1..4");
        TUVOLogMessage(kDebug, "GetiSCSIBootConfigInfo: ISCSIFlags = 0x%4.4x ISCSIMode = 0x%x",
                       unsigned{kOutOfRangeFlags}, unsigned{kOutOfRangeMode});
        // The status is 0 although the port is refused, so GetiSCSIBootConfigInfo succeeds and
        // hands its caller mode 0xFF.
        return {0, kOutOfRangeFlags, kOutOfRangeMode};
    }
    // Port 1 uses the first block, hence port - 1; port 3 reads two block sizes past
    // ISCSI_FLAGS_OFFSET. The range check above keeps the subtraction from going negative before
    // the cast.
    const std::size_t at = ISCSI_FLAGS_OFFSET + ISCSI_PORT_BLOCK_SIZE * static_cast<std::size_t>(port - 1);
    // The region may be shorter than its layout; a word it does not hold is
    // no mode at all.
    if (at + 2 > region.size()) {
        TUVOLogMessage(kDebug, "GetiSCSIBootConfigInfo: region 0x%x of %zu bytes has no word at %zu",
                       ISCSI_PARAMETERS_REGION, region.size(), at);
        return {ISCSI_REGION_TOO_SHORT, 0, 0};
    }
    const std::uint16_t flags = le::load16(region, at);
    auto mode = static_cast<std::uint8_t>(flags >> 8);
    TUVOLogMessage(kDebug, "GetiSCSIBootConfigInfo: ISCSIFlags = 0x%4.4x ISCSIMode = 0x%x", unsigned{flags},
                   unsigned{mode});
    if (mode > kHighestMode) {
        TUVOLogMessage(kDebug, "GetiSCSIBootConfigInfo: Invalid mode  pBootInfo->ISCSIFlags = 0x%4.4x",
                       unsigned{flags});
        // Only the mode is brought down; the flags are returned as stored. Flags 0x0712 give mode
        // 4 with flags still 0x0712.
        mode = kHighestMode;
    }
    return {0, flags, mode};
}

}  // namespace morix::iscsi

extern "C" {

uint32_t IsIscsiFactoryDefaultsValid(const iSCSI_Factory_Defaults* record, const uint8_t* boardConfig) {
    return factory_defaults_valid(ConvergedFamily::k4x, record, boardConfig);
}

uint32_t IsWennaIscsiFactoryDefaultsValid(const iSCSI_Factory_Defaults* record, const uint8_t* boardConfig) {
    return factory_defaults_valid(ConvergedFamily::wenna, record, boardConfig);
}

uint32_t IsIscsiParametersValid(const iscsi_parameters* record, const uint8_t* boardConfig) {
    return parameters_valid(ConvergedFamily::k4x, record, boardConfig);
}

uint32_t IsWennaIscsiParametersValid(const iscsi_parameters* record, const uint8_t* boardConfig) {
    return parameters_valid(ConvergedFamily::wenna, record, boardConfig);
}

void DeriveIqnInfoFromBrdConfig(iSCSI_Factory_Defaults* record, const uint8_t* boardConfig) {
    derive_iqns(ConvergedFamily::k4x, record, boardConfig);
}

void DeriveIqnInfoFromWennaBrdConfig(iSCSI_Factory_Defaults* record, const uint8_t* boardConfig) {
    derive_iqns(ConvergedFamily::wenna, record, boardConfig);
}

void DeriveMacIscsiMacAddressesFromBrdConfig(iscsi_parameters* record, const uint8_t* boardConfig) {
    derive_macs(ConvergedFamily::k4x, record, boardConfig);
}

void DeriveWennaMacIscsiMacAddressesFromBrdConfig(iscsi_parameters* record, const uint8_t* boardConfig) {
    derive_macs(ConvergedFamily::wenna, record, boardConfig);
}

// Zeroes the checksum field inside the caller's image and returns the new value for the caller to
// store. A null image gives 0.
uint32_t ComputeIscsiFactoryDefaultsChecksum(uint8_t* image, uint32_t length) {
    if (image == nullptr) return 0;
    return morix::iscsi::factory_defaults_checksum({image, length});
}

uint32_t ComputeWennaIscsiFactoryDefaultsChecksum(uint8_t* image, uint32_t length) {
    return ComputeIscsiFactoryDefaultsChecksum(image, length);
}

// A result of 0 means the checksum holds; anything else is the amount by which the sum is off.
uint32_t ValidateIscsiFactoryDefaultsChecksum(const uint8_t* image, uint32_t length) {
    // No image is no valid image.
    if (image == nullptr) return 0xFFFFFFFFu;
    return morix::iscsi::factory_defaults_sum({image, length});
}

uint32_t ValidateWennaIscsiFactoryDefaultsChecksum(const uint8_t* image, uint32_t length) {
    const uint32_t sum = ValidateIscsiFactoryDefaultsChecksum(image, length);
    TUVOLogMessage(kDebug, "ValidateWennaIscsiFactoryDefaultsChecksum: sum %08X, two's complement %08X", sum, 0u - sum);
    return sum;
}

uint32_t ComputeIscsiParametersChecksum(uint8_t* image, uint32_t length) {
    if (image == nullptr) return 0;
    return morix::iscsi::parameters_checksum({image, length});
}

uint32_t ValidateIscsiParametersChecksum(const uint8_t* image, uint32_t length) {
    // A real 16-bit sum is at most 0xFFFF, so this value can't be mistaken for one.
    if (image == nullptr) return 0xFFFFFFFFu;
    return morix::iscsi::parameters_sum({image, length});
}

// Writes the mode only when it returns 0; on any other status the caller's variable is untouched.
// Null arguments return before anything is asked of the device.
uint32_t GetiSCSIBootConfigInfo(SDMDevice* device, uint8_t* mode) {
    TUVOLogMessage(kDebug, "GetiSCSIBootConfigInfo: Enter...");
    if (device == nullptr || mode == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (CoreGetYDQType(device) <= kLastChipWithoutIscsi || isFCoECNA(device) == 0) {
        TUVOLogMessage(kDebug, "Error unsupported HBA!");
        return finish(ISCSI_UNSUPPORTED_HBA);
    }
    uint32_t size = 0;
    // The size has to be known first, because it sets the length of the buffer the region is read
    // into.
    if (const uint32_t status = GetOptionROMRegionSize(device, ISCSI_PARAMETERS_REGION, &size); status != 0)
        return finish(status);
    // Allocating the buffer can throw, and exceptions must not reach C callers; the second
    // callable supplies the status for running out of memory.
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t {
            std::vector<uint8_t> region(size);
            // Passed by address, so it may come back changed; size keeps the buffer's true length.
            uint32_t capacity = size;
            if (const uint32_t status =
                    GetOptionROMRegionData(device, region.data(), ISCSI_PARAMETERS_REGION, &capacity);
                status != 0)
                return finish(status);
            // Taking the smaller value keeps the span inside the buffer whatever capacity now
            // holds. If fewer bytes are reported than the port's word needs, read_boot_mode
            // returns ISCSI_REGION_TOO_SHORT instead of a mode made from the buffer's initial
            // zeros.
            const auto read = morix::iscsi::read_boot_mode(
                std::span(region).first(std::min<std::size_t>(capacity, size)), GetPortIndex(device));
            if (read.status != 0) return finish(read.status);
            *mode = read.mode;
            TUVOLogMessage(kDebug, "GetiSCSIBootConfigInfo: mode = %u", unsigned{read.mode});
            return finish(0);
        },
        [] { return finish(MORIX_TOOL_OUT_OF_MEMORY); });
}

}  // extern "C"
