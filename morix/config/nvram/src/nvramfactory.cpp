// Factory NVRAM of adapter ports. The factory packer builds a whole new
// image from a definition file (every field, decimal values, the carried
// byte of bit fields) on the shared field walker; the port's own identity
// is then carried over from the image its region holds, the checksums are
// recomputed and the region is written once. FC ports go through the NVRAM
// file load, which does its own commit.
#include "morix/nvramfactory.h"

#include "regionlayout.h"
#include "fieldwalker.h"
#include "factory_common.h"
#include "morix_boundary.h"
#include "adapter_texts.h"

#include "morix/adaptersubsystemid.h"
#include "morix/api_services.h"
#include "morix/bitutils.h"
#include "brdcfg_internal.h"
#include "morix/chiptype.h"
#include "morix/coreels.h"
#include "morix/corenvram.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "nvrampack_internal.h"
#include "morix/nvramfiles.h"
#include "field_text.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"
#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace mt = morix::tables;
using morix::nvram::kSerialBytes;
namespace fac = morix::flash::factory;

namespace {

// Each keyword turns into a type bit that the packer masks out of a line's type and compares with
// ==. A new special field therefore needs an entry here, a bit in that mask and a branch in the
// loop.
constexpr mt::Keyword kFactoryKeywords[] = {
    {STR_CHECKSUM, TYPE_CHECKSUM},
    {STR_SERIAL, TYPE_SERIAL},
    {STR_VENDOR_ID, TYPE_VENDOR_ID},
    {STR_DEVICE_ID, TYPE_DEVICE_ID},
};
// The definition-file syntax of every NVRAM packer: decimal values, the
// keywords only in their exact case.
constexpr mt::Dialect kFactory{kFactoryKeywords, std::size(kFactoryKeywords), 10, false, mt::Slot::nvram};

constexpr const char* kPackFn = "FABWERKUpdateNvramBuffer";

// One code stands for several failures. update_converged answers it when the new image cannot be
// allocated, packed or written, and walk answers it when any port's update gave a nonzero result.
// The precise cause is only in the debug log.
constexpr std::uint32_t kUpdateFailed = 82;

}  // namespace

extern "C" {

// Packs in one pass: each definition line becomes bytes in `field`, which are appended to `image`
// at `offset`, and the serial cleanup and checksum follow once the last line is read. `image` must
// hold `size` bytes. Lines are copied out as they are read, so a refusal can leave `image` partly
// filled, and a caller must drop it on any nonzero answer. `current` is only read, to learn the
// port's subsystem ids.
uint32_t FABWERKUpdateNvramBuffer(SDMDevice* device, const char* path, uint8_t* image, const uint8_t* current,
                                  uint32_t size, int skipIdCheck) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (image == nullptr || current == nullptr) return mt::refuse(15, kPackFn, path, 0, "no image to pack into");
        // The FC library reads the ids at their places in a full image and is
        // given no size: a shorter image is read from a copy padded with zeros,
        // so that no read passes its end.
        std::array<uint8_t, FACTORY_NVRAM_IMAGE_SIZE> held{};
        // The copy takes the smaller of `size` and the full image size, so `current` must hold at
        // least that many bytes. With a size of 256, bytes 256 and up of `held` stay zero.
        std::memcpy(held.data(), current, std::min<std::size_t>(size, held.size()));
        const auto [sub_vendor, sub_device] = morix::nvram::subsystem_ids(*device, held.data());
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FABWERKUpdateNvramBuffer: HBA NVRAM SSVID=0x%04x SSDID=0x%04x",
                       static_cast<unsigned>(sub_vendor), static_cast<unsigned>(sub_device));

        if (path == nullptr) return mt::refuse(1, kPackFn, path, 0, "no definition file");
        mt::File file(std::fopen(path, "rb"));
        if (!file) return mt::refuse(1, kPackFn, path, 0, "cannot be opened");
        if (const std::uint32_t st = morix::nvram::check_definition_size(file.get(), size, kPackFn, path); st != 0)
            return st;

        const mt::SlotState& slot = mt::state_of(kFactory.slot);
        // Counts finished bytes only. A byte that bit fields have begun but not completed is kept
        // in `carry`, with its used bits in `carry_bits`, and does not move this offset.
        std::uint32_t offset = 0;
        std::uint8_t carry = 0;
        std::uint32_t carry_bits = 0;
        bool has_checksum = false;
        std::uint32_t checksum_at = 0;
        bool has_serial = false;
        std::uint32_t serial_at = 0;
        std::uint64_t serial_bits = 0;
        // Never reset once set, and it has an effect only while skipIdCheck is 0, when the line
        // that sets it is refused at once. With skipIdCheck nonzero the ids in the file are packed
        // as they stand.
        bool mismatch = false;
        std::uint8_t field[mt::kMaxCharField];

        for (mt::TypedLine at;;) {
            const mt::LineRead read = mt::next_typed_line(file.get(), kFactory, at);
            if (read == mt::LineRead::end) break;
            if (read != mt::LineRead::line) return mt::refuse_unread_line(read, kPackFn, path, at.number);
            const char* line = at.line.data();
            // Reduces the type to the special-field bits, so that the comparisons below are not
            // disturbed by the character or numeric kind of the line.
            const std::uint32_t keyword = at.type & (TYPE_SERIAL | TYPE_CHECKSUM | TYPE_VENDOR_ID | TYPE_DEVICE_ID);
            const std::uint32_t start = offset;
            std::uint32_t written = 0;
            std::uint32_t width_bits = 0;

            if ((at.type & mt::kTypeChar) != 0) {
                const int declared = mt::char_size(line, at.index);
                // The declared length comes from the file, so a negative one becomes 0 and a large
                // one is cut to NVRAM_MAX_CHAR_FIELD. That limit must not exceed the size of
                // `field`, because `length` bytes are later copied out of it.
                const auto length =
                    static_cast<std::uint32_t>(std::clamp(declared, 0, static_cast<int>(NVRAM_MAX_CHAR_FIELD)));
                // Clears what the previous line left in the buffer. Without it, a text that is not
                // taken would put old bytes into the image.
                std::memset(field, 0, sizeof field);
                // A text of another length than declared leaves the field zero.
                mt::char_text(line, static_cast<int>(length), reinterpret_cast<char*>(field));
                written = length;
                width_bits = length * 8;
            } else {
                const int bits = mt::num_width(line, at.index);
                // The pending byte and its used bits go in with the new value, so that a field
                // starting in the middle of a byte is joined to the bits before it. The resulting
                // bytes are fetched from the slot shared with the field walker.
                const std::uint32_t count = mt::convert_value(kFactory, line, bits, carry, carry_bits);
                if (count == mt::kConversionError) return mt::refuse(15, kPackFn, path, at.number, "empty value");
                std::memcpy(field, slot.value, std::min<std::size_t>(count, sizeof field));
                carry_bits = slot.bits_used;
                written = count;
                // A field ending inside a byte leaves that byte to the next one.
                if (carry_bits > 0 && count > 0) {
                    // The unfinished last byte is held back and not counted as written. For
                    // example, a 4-bit field at a byte boundary gives a count of 1 with 4 bits
                    // used: the carry takes that byte, nothing is written and the offset stays.
                    // The next 4-bit field completes the byte, and only then does the offset move
                    // by one.
                    carry = field[count - 1];
                    --written;
                } else {
                    carry = 0;
                }
                width_bits = static_cast<std::uint32_t>(bits);
                if (keyword == TYPE_VENDOR_ID) {
                    const std::uint16_t v = mt::le16_of(field, count);
                    // A vendor id of 0 in the file is accepted for any adapter while
                    // bUpdateGlobalNVRAM is set. The device id has no such exception.
                    if (v != sub_vendor && !(v == 0 && bUpdateGlobalNVRAM != 0)) mismatch = true;
                } else if (keyword == TYPE_DEVICE_ID) {
                    if (mt::le16_of(field, count) != sub_device) mismatch = true;
                }
                if (mismatch && skipIdCheck == 0)
                    return mt::refuse(5, kPackFn, path, at.number, "subsystem id differs from the adapter's");
                if (keyword == TYPE_CHECKSUM) {
                    has_checksum = true;
                    // Overwritten by every checksum line, so after the loop it holds the start of
                    // the last one, from which the place of the checksum word is derived.
                    checksum_at = start;
                }
            }
            // The sum is formed in 64 bits, so it cannot wrap and slip under the limit. The check
            // must stay ahead of the copy, which has no bound of its own.
            if (static_cast<std::uint64_t>(offset) + written > size)
                return mt::refuse(13, kPackFn, path, at.number, "field passes the end of the image");
            std::memcpy(image + offset, field, written);
            offset += written;

            if (keyword == TYPE_SERIAL) {
                if (!has_serial) {
                    has_serial = true;
                    // The offset has already moved past this field, so for a one-byte first field
                    // this is the field's own position: packed at byte 16, it leaves the offset at
                    // 17 and gives 16.
                    serial_at = offset > 0 ? offset - 1 : 0;
                    serial_bits = width_bits;
                } else {
                    // The serial number may be spread over several lines, and their widths add up
                    // to one area. The area is taken to run on from the first of them, so the
                    // serial lines have to follow one another in the definition file.
                    serial_bits += width_bits;
                }
            }
        }

        // The cleanup below counts whole bytes, so a width with bits left over is refused. A file
        // without serial lines has a width of 0, passes here and skips the loop.
        if (serial_bits % 8 != 0) return mt::refuse(15, kPackFn, path, 0, "serial-number field is not whole bytes");
        // Only the last three bytes of the serial area hold a number; the
        // leading ones are cleared.
        for (std::uint64_t n = serial_bits / 8, at = serial_at; n > kSerialBytes; --n, ++at)
            if (at < size) image[at] = 0;

        if (size == 256) {
            if (offset == 0) return mt::refuse(13, kPackFn, path, 0, "fields do not fill the image exactly");
            const std::uint32_t at = offset - 1;
            image[at] = 0;
            const std::uint32_t sum = 0u - mt::word_sum_complement(image, size, 0, offset, 4);
            image[at] = static_cast<std::uint8_t>(sum & 0xFFu);
        } else {
            // The checksum word starts two bytes before the last checksum field.
            if (!has_checksum || checksum_at < 2)
                return mt::refuse(15, kPackFn, path, 0, "no checksum field at byte 2 or later");
            if (offset != size) return mt::refuse(13, kPackFn, path, 0, "fields do not fill the image exactly");
            // In a 512-byte image whose last checksum field starts at byte 510, the word goes to
            // 508. This is the same place ComputeNVRAMDataChecksum uses for that size, so the two
            // must be changed together.
            const std::uint32_t at = checksum_at - 2;
            // Refuses a word that would run past the end. A last checksum field at byte 511 would
            // put the word at 509 to 512, one byte beyond a 512-byte image.
            if (static_cast<std::uint64_t>(at) + 4 > size)
                return mt::refuse(15, kPackFn, path, 0, "checksum field outside the image");
            // The word must be zero before the sum is taken, since the summed range runs up to
            // `offset` and includes it. Otherwise the values from the definition file would enter
            // the checksum.
            std::memset(image + at, 0, offset - at);
            brenik::le::store32(image + at, mt::word_sum_complement(image, size, 0, offset, 4));
        }
        if (offset != size) return mt::refuse(13, kPackFn, path, 0, "fields do not fill the image exactly");
        return 0;
    });
}

// The raw carry-overs are the core ones; they refuse null images, which the
// factory forms let pass as 0.
uint32_t FABWERKPreserveMACAddressNVRAMData(uint8_t* image, const uint8_t* current) {
    PreserveMACAddressNVRAMData(image, current);
    return 0;
}

uint32_t FABWERKPreserveAltWWNNVRAMData(uint8_t* image, const uint8_t* current) {
    PreserveAltWWNNVRAMData(image, current);
    return 0;
}

uint32_t FABWERKPreserveFirmwareNVRAMData(uint32_t subType, uint8_t* image, const uint8_t* current) {
    PreserveFirmwareNVRAMData(subType, image, current);
    return 0;
}

// Plain C work over the images and calls to the FC library and the core:
// nothing here throws.
uint32_t FABWERKPreserveNvramData(SDMDevice* device, uint8_t* image, const uint8_t* current) {
    if (device == nullptr || image == nullptr || current == nullptr) return 0;
    // The caller has to run this after packing and before the checksums: it overwrites fields that
    // the definition file has just filled, and those bytes are covered by the sums.
    const int handle = device->DeviceHandle;
    auto* held = const_cast<uint8_t*>(current);  // the FC library reads it only
    const auto copy = [&](int var) {
        const auto v = static_cast<EnumNVRAMVar>(var);
        SDSetVariableValue(handle, image, v, SDGetVariableValue(handle, held, v));
    };
    // Both name loops step through the enumerators by number, so the eight port-name values, like
    // the eight node-name values, must stay consecutive in EnumNVRAMVar.
    for (int v = NVRAMVarPortName0; v <= NVRAMVarPortName7; ++v) copy(v);
    copy(NVRAMVarNodeNameOption);
    // The node name is taken over only if the port's present image has the option set. Otherwise
    // the bytes from the definition file stay in the new image.
    if (SDGetVariableValue(handle, held, NVRAMVarNodeNameOption) != 0)
        for (int v = NVRAMVarNodeName0; v <= NVRAMVarNodeName7; ++v) copy(v);
    const uint32_t sub4 = CoreGetYDQ4GbType(device);
    const bool later = CoreGetYDQ16GbType(device) >= 1 || CoreGetYDQ80xxType(device) >= 1;
    // The chip generation decides what else is kept. A positive 4Gb type brings the firmware data
    // and the alternate WWNs, an 8Gb type only the alternate WWNs, and the 16Gb and 80xx types the
    // alternate WWNs and the MAC addresses.
    if (sub4 > 0) FABWERKPreserveFirmwareNVRAMData(sub4, image, current);
    if (sub4 > 0 || CoreGetYDQ8GbType(device) >= 1 || later) FABWERKPreserveAltWWNNVRAMData(image, current);
    if (later) FABWERKPreserveMACAddressNVRAMData(image, current);
    return 0;
}

// A null image answers 0, the same as an address that is present, so a caller testing for a zero
// address does not go on to fill it in.
uint32_t FABWERKIsNvramENodeMACAddressZero(const uint8_t* image) {
    if (image == nullptr) return 0;
    const uint8_t* mac = image + FACTORY_ENODE_MAC_OFFSET;
    return std::all_of(mac, mac + FACTORY_MAC_SIZE, [](uint8_t b) { return b == 0; }) ? 1 : 0;
}

// Copies FACTORY_MAC_SIZE bytes without looking at them, so the caller decides whether the address
// is worth storing; board_mac has already turned down one that is all zero. Null arguments change
// nothing and still give 0.
uint32_t FABWERKUpdateNvramENodeMACAddressFromBoardCfgMACAdress(uint8_t* image, const uint8_t* mac) {
    if (image != nullptr && mac != nullptr) std::memcpy(image + FACTORY_ENODE_MAC_OFFSET, mac, FACTORY_MAC_SIZE);
    return 0;
}

// Writes the checksum into the image and also returns it. The return value cannot be used alone as
// a status: 0 can mean a null image or a computed sum, and FACTORY_CHECKSUM_BAD_SIZE means that
// the size was not accepted and nothing was written.
uint32_t ComputeNVRAMDataChecksum(uint8_t* image, uint32_t size) {
    if (image == nullptr) return 0;
    uint32_t checksum = 0;
    if (size == 256) {
        uint8_t sum = 0;
        for (uint32_t i = 0; i < 255; ++i) sum = static_cast<uint8_t>(sum + image[i]);
        // Makes all 256 bytes add up to 0 modulo 256. If the first 255 bytes sum to 0x34, the last
        // one becomes 0xCC.
        image[255] = static_cast<uint8_t>(0u - sum);
        checksum = image[255];
    } else if (size >= FACTORY_NVRAM_IMAGE_SIZE) {
        // Only the first FACTORY_NVRAM_IMAGE_SIZE bytes count, even when the region is larger. The
        // sum runs over bytes 0 to 507 and stops before the word at 508, so that word need not be
        // cleared first.
        checksum = mt::word_sum_complement(image, FACTORY_NVRAM_IMAGE_SIZE, 0, 508, 4);
        brenik::le::store32(image + 508, checksum);
    } else {
        return FACTORY_CHECKSUM_BAD_SIZE;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ComputeNVRAMDataChecksum: Checksum = 0x%x", checksum);
    return checksum;
}

}  // extern "C"

namespace {

using Family = morix::ConvergedFamily;

// What differs between the converged families in names and answers. `code` is the HBA type a
// caller must pass for the family, and the two function names appear only in log lines.
struct FamilyRule {
    const char* fn;
    const char* walk_fn;
    uint32_t code;
    uint32_t preset;      // a missing or foreign port
    uint32_t empty_list;  // the walk over an empty device list
};

// The answers for a missing port are not uniform: k4x gives kUpdateFailed in both cases, wenna
// gives the adapter-not-found code in both, and drusa gives not-found for one port but
// kUpdateFailed for an empty list. The rules are static, so the returned reference stays valid.
const FamilyRule& rule_of(Family family) {
    static const FamilyRule k4x{"FABWERKUpdateNVRAMFromFileToK4XHBAPort", "FABWERKUpdateNVRAMFromFileToAllK4XHBAs", 2,
                                kUpdateFailed, kUpdateFailed};
    static const FamilyRule wenna{"FABWERKUpdateNVRAMFromFileToWennaHBAPort",
                                  "FABWERKUpdateNVRAMFromFileToAllWennaHBAs", 3, MORIX_TOOL_ADAPTER_NOT_FOUND,
                                  MORIX_TOOL_ADAPTER_NOT_FOUND};
    static const FamilyRule drusa{"FABWERKUpdateNVRAMFromFileToDrusaHBAPort",
                                  "FABWERKUpdateNVRAMFromFileToAllDrusaHBAs", 6, MORIX_TOOL_ADAPTER_NOT_FOUND,
                                  kUpdateFailed};
    switch (family) {
    case Family::k4x: return k4x;
    case Family::wenna: return wenna;
    case Family::drusa: return drusa;
    }
    return k4x;
}

// The type asked for and the chip found must match as a pair: 7 with chip 25 is accepted, 7 with
// chip 12 is not.
bool fc_pair(uint32_t code, int chip) {
    return (code == 5 && chip == 12) || (code == 7 && chip == 25) || (code == 9 && chip == 27);
}

// The NVRAM region of a converged port by family, NVRAM type and PCI
// function: the first function of each PCI pair holds the FCoE NVRAM in
// the first region of its pair.
uint32_t region_of(Family family, uint32_t nvramType, uint32_t function) {
    const bool first = function == 0 || function == 2 || function == 6;
    const bool fcoe = nvramType == FACTORY_NVRAM_FCOE;
    switch (family) {
    // The region number decides which part of the flash is read and overwritten. For wenna, FCoE
    // on function 0 gives 0xAA and on function 1 gives 0xAC, while other types give 0x15 and 0x17.
    // For k4x, only FCoE on a first function leaves 0x17, and for drusa only FCoE on another
    // function leaves 0xAA.
    case Family::k4x: return fcoe && first ? 0x15 : 0x17;
    case Family::wenna:
        if (fcoe) return first ? 0xAA : 0xAC;
        return first ? 0x15 : 0x17;
    case Family::drusa: return fcoe && !first ? 0xAC : 0xAA;
    }
    return 0;
}

std::string failed_text(const SDMDevice& device) {
    char text[256];
    std::snprintf(text, sizeof text, "Failed to update HBA parameters of selected HBA %u!", device.DeviceNumber);
    return text;
}

// Hands the result back unchanged, so that a return statement can log and answer in one step.
uint32_t logged(const char* fn, uint32_t result) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: returns %d", fn, static_cast<int>(result));
    return result;
}

// The ENode MAC of the board configuration, when its reader answers 0
// with an address that is not all zero.
bool board_mac(Family family, const SDMDevice& device, uint8_t (&mac)[FACTORY_MAC_SIZE]) {
    std::memset(mac, 0, sizeof mac);
    // Only k4x has its own reader here; drusa shares the one for wenna.
    const uint32_t status = family == Family::k4x ? GetK4XENodeMacAddrFromBrdCfg(&device, mac)
                                                  : GetWennaENodeMacAddrFromBrdCfg(&device, mac);
    if (status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: no ENode MAC from the board configuration (%u)", rule_of(family).fn,
                       status);
        return false;
    }
    // An all-zero address counts as none, so the caller leaves its image untouched instead of
    // replacing zeros with zeros.
    return std::any_of(std::begin(mac), std::end(mac), [](uint8_t b) { return b != 0; });
}

// Builds the new region content in memory and writes it with one call at the end. Every earlier
// refusal therefore leaves the flash as it was. The steps depend on each other: the region number
// comes from the PCI function, the size from the flash layout, the identity from the image read
// back, and the checksums from the finished image.
uint32_t update_converged(Family family, SDMDevice* device, const char* path, uint32_t nvramType, uint32_t hbaType) {
    const FamilyRule& rule = rule_of(family);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: uNVRAMType = %d", rule.fn, static_cast<int>(nvramType));
    if (device == nullptr) {
        fac::print(morix::kAdapterNotFoundText);
        return logged(rule.fn, rule.preset);
    }
    // A port that does not belong to the family is turned away without a message to the user,
    // unlike a null device. Only the log shows it.
    if (isVirtualPortHBA(device) != 0 || hbaType != rule.code || !morix::chip_of_family(family, CoreGetYDQType(device)))
        return logged(rule.fn, rule.preset);

    const std::string model = fac::model_of(*device);
    AdapterPCIProperty pci{};
    // If the PCI properties cannot be read, the port is treated as function 0, which region_of
    // counts as a first function.
    const uint32_t function = CoreGetAdapterPCIProperty(device, &pci) == 0 ? pci.PciFunctionNumber : 0;
    const uint32_t region = region_of(family, nvramType, function);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %u function %u region 0x%x", rule.fn, device->DeviceNumber, function,
                   region);

    char text[256];
    const morix::flash::RegionLayout layout = morix::flash::read_region_layout(*device, rule.fn);
    if (layout.status == MORIX_TOOL_OUT_OF_MEMORY) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unable to allocate memory !", rule.fn);
        return logged(rule.fn, MORIX_TOOL_OUT_OF_MEMORY);
    }
    const auto listed =
        layout.status == 0 ? morix::flash::layout_region_size(layout.regions, region) : std::optional<std::uint32_t>{};
    if (!listed) {
        // An unreadable layout and a region it does not list are refused
        // alike: nothing is read or written.
        std::snprintf(text, sizeof text, "Unable to get option rom flash layout of HBA %u (%s)!", device->DeviceNumber,
                      morix::inventory::raw_model(*device).c_str());
        fac::print(text);
        return logged(rule.fn, REGION_READ_FAILED);
    }
    // A region listed with size 0 is handled as one full NVRAM image, so the buffers, the read and
    // the write have a usable length.
    const uint32_t region_size = *listed == 0 ? FACTORY_NVRAM_IMAGE_SIZE : *listed;

    std::vector<uint8_t> current;
    try {
        current.assign(region_size, 0);
    } catch (const std::bad_alloc&) {
        fac::print("Unable to allocate memory for temporary buffer!");
        return logged(rule.fn, MORIX_TOOL_OUT_OF_MEMORY);
    }
    if (const SDStatusCode st = SDGetOptionRomEx(device->DeviceHandle, 0, current.data(), region_size, region);
        st != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x read failed (0x%x)", rule.fn, region, st);
        std::snprintf(text, sizeof text, "Unable to retrieve firmware area data of this HBA %u (%s)!",
                      device->DeviceNumber, model.c_str());
        fac::print(text);
        return logged(rule.fn, REGION_READ_FAILED);
    }
    // The packer and the carry-over address the first 512 bytes.
    if (current.size() < FACTORY_NVRAM_IMAGE_SIZE) current.resize(FACTORY_NVRAM_IMAGE_SIZE, 0);

    // These changes touch only the copy in memory, which is never written back itself. They have
    // to come before the carry-over, which takes the port's identity from this copy.
    if (nvramType == FACTORY_NVRAM_FCOE) {
        uint8_t mac[FACTORY_MAC_SIZE];
        if (FABWERKIsNvramENodeMACAddressZero(current.data()) != 0 && board_mac(family, *device, mac))
            FABWERKUpdateNvramENodeMACAddressFromBoardCfgMACAdress(current.data(), mac);
    } else if (family != Family::k4x) {
        // For the other NVRAM type, the wenna and drusa ports drop the ENode MAC from the copy, so
        // the carry-over finds zeros there and not the old address.
        std::memset(current.data() + FACTORY_ENODE_MAC_OFFSET, 0, FACTORY_MAC_SIZE);
    }

    std::vector<uint8_t> image;
    try {
        // The buffer is never smaller than what the packer fills and starts as zeros. In a region
        // larger than one NVRAM image, old content behind that image is thus not kept.
        image.assign(std::max<uint32_t>(region_size, FACTORY_NVRAM_IMAGE_SIZE), 0);
    } catch (const std::bad_alloc&) {
        fac::print(failed_text(*device));
        return logged(rule.fn, kUpdateFailed);
    }
    // The packer gets the fixed image size, not the region size, so its 256-byte form is not used
    // on this path. The final 1 turns off the comparison of subsystem ids. Whatever code the
    // packer refuses with, the caller sees kUpdateFailed.
    if (const uint32_t st =
            FABWERKUpdateNvramBuffer(device, path, image.data(), current.data(), FACTORY_NVRAM_IMAGE_SIZE, 1);
        st != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: packing %s failed (%u)", rule.fn, fac::text_of(path), st);
        fac::print(failed_text(*device));
        return logged(rule.fn, kUpdateFailed);
    }
    FABWERKPreserveNvramData(device, image.data(), current.data());
    // Checksums come after the carry-over, because it changes bytes they cover. The size test
    // keeps region_size - 4 from wrapping around to a huge offset.
    if (region_size >= 4) ComputeChecksum32(image.data(), region_size, region_size - 4, 1);
    ComputeNVRAMDataChecksum(image.data(), region_size);

    if (bXmlOutPut == 0) {
        if (nvramType == FACTORY_NVRAM_FCOE)
            zefxPrint("Updating FCoE NVRAM Data on HBA %u (%s)...\n", device->DeviceNumber, model.c_str());
        else if (family != Family::k4x)
            zefxPrint("Updating FC NVRAM Data on HBA %u (%s)...\n", device->DeviceNumber, model.c_str());
    }
    const SDStatusCode answer = SDUpdateOptionRomEx2(device->DeviceHandle, 0, image.data(), region_size, region);
    // An answer of SD_ERR_NOT_ACTIVATED is reported as success, just like no error.
    if (answer == SD_ERR_NONE || answer == SD_ERR_NOT_ACTIVATED) {
        fac::print("Success");
        return logged(rule.fn, 0);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x write failed (0x%x - %s)", rule.fn, region, answer,
                   SDGetErrorString(answer));
    fac::print(failed_text(*device));
    return logged(rule.fn, kUpdateFailed);
}

// The file checks of the all-port forms, reported once: 0, 1 or 13.
uint32_t check_factory_file(const char* path) {
    uint32_t size = 0;
    const int st = getFileSize(path, &size);
    // The answer 1 is kept for a file that cannot be opened; every other nonzero status becomes
    // 13.
    if (st == 1) {
        fac::cannot_open(path);
        return 1;
    }
    if (st != 0) {
        fac::corrupted(path);
        return 13;
    }
    return 0;
}

// A missing list gives null, as an empty one does, so the loop in walk simply does not run.
SDMDevice* first_port() {
    SDMDeviceList* list = GetMyDeviceList();
    return list != nullptr ? list->Head : nullptr;
}

// One walk over the device list: `takes` says whether a port belongs to the
// walk, `update` writes it. 82 when any port failed, else 0.
template <typename Takes, typename Update>
uint32_t walk(const char* fn, uint32_t filter, Takes takes, Update update) {
    bool failed = false;
    for (SDMDevice* d = first_port(); d != nullptr; d = d->Next) {
        // Ports outside the walk are passed over silently, while a port of the right kind that the
        // filter rejects is logged.
        if (isVirtualPortHBA(d) != 0 || !takes(*d)) continue;
        if (!fac::filter_accepts(*d, filter)) {
            fac::log_skip(fn, *d, filter);
            continue;
        }
        // Only the answers 1 and 3 let a port be written. Any other skips it without counting as a
        // failure, so a walk that writes no port at all still returns 0.
        const uint32_t choice = CheckAdapterFlashUpdateStatus(d, 0);
        if (choice != 1 && choice != 3) continue;
        // A failed port is remembered but does not stop the walk, so the ports behind it are still
        // updated.
        if (update(d) != 0) failed = true;
    }
    return logged(fn, failed ? kUpdateFailed : 0);
}

uint32_t walk_converged(Family family, const char* path, uint32_t nvramType, uint32_t hbaType, uint32_t filter) {
    const FamilyRule& rule = rule_of(family);
    // The empty list is tested before the file, so without adapters the answer does not depend on
    // whether the file can be opened.
    if (fac::empty_device_list()) return logged(rule.walk_fn, rule.empty_list);
    if (const uint32_t st = check_factory_file(path); st != 0) return logged(rule.walk_fn, st);
    return walk(
        rule.walk_fn, filter,
        [&](const SDMDevice& d) { return hbaType == rule.code && morix::chip_of_family(family, CoreGetYDQType(&d)); },
        [&](SDMDevice* d) { return update_converged(family, d, path, nvramType, hbaType); });
}

}  // namespace

extern "C" {

uint32_t FABWERKUpdateNVRAMFromFileToK4XHBAPort(SDMDevice* device, const char* file, uint32_t uNVRAMType,
                                                uint32_t uHBAType) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return update_converged(Family::k4x, device, file, uNVRAMType, uHBAType); });
}

uint32_t FABWERKUpdateNVRAMFromFileToWennaHBAPort(SDMDevice* device, const char* file, uint32_t uNVRAMType,
                                                  uint32_t uHBAType) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return update_converged(Family::wenna, device, file, uNVRAMType, uHBAType); });
}

uint32_t FABWERKUpdateNVRAMFromFileToDrusaHBAPort(SDMDevice* device, const char* file, uint32_t uNVRAMType,
                                                  uint32_t uHBAType) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return update_converged(Family::drusa, device, file, uNVRAMType, uHBAType); });
}

uint32_t FABWERKUpdateNVRAMFromFileToFCHBAPort(SDMDevice* device, const char* file, uint32_t uNVRAMType,
                                               uint32_t uHBAType) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr const char* fn = "FABWERKUpdateNVRAMFromFileToFCHBAPort";
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Enter...", fn);
        if (device == nullptr) {
            fac::print(morix::kAdapterNotFoundText);
            return logged(fn, MORIX_TOOL_ADAPTER_NOT_FOUND);
        }
        // Only NVRAM type 0 is accepted here. Refusals at this point reach the log but print
        // nothing.
        if (isVirtualPortHBA(device) != 0 || uNVRAMType != 0 || !fc_pair(uHBAType, CoreGetYDQType(device)))
            return logged(fn, MORIX_TOOL_ADAPTER_NOT_FOUND);
        // The code from the file load is passed on as it is, not folded into kUpdateFailed as on
        // the converged path.
        return logged(fn, UpdateAdapterNVRAMFromFile(device, file));
    });
}

// Chooses the port form by HBA type alone; the chosen form then checks that the type fits the
// chip. An unknown type keeps the not-found answer set before the switch and prints nothing.
uint32_t FABWERKUpdateNVRAMFromFileToHBAPort(SDMDevice* device, const char* file, uint32_t uNVRAMType,
                                             uint32_t uHBAType) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr const char* fn = "FABWERKUpdateNVRAMFromFileToHBAPort";
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: uNVRAMType = %d", fn, static_cast<int>(uNVRAMType));
        // A virtual port gets the printed message here, while the single-family forms refuse it
        // silently when called directly.
        if (device == nullptr || isVirtualPortHBA(device) != 0) {
            fac::print(morix::kAdapterNotFoundText);
            return logged(fn, MORIX_TOOL_ADAPTER_NOT_FOUND);
        }
        uint32_t result = MORIX_TOOL_ADAPTER_NOT_FOUND;
        switch (uHBAType) {
        case 2: result = FABWERKUpdateNVRAMFromFileToK4XHBAPort(device, file, uNVRAMType, uHBAType); break;
        case 3: result = FABWERKUpdateNVRAMFromFileToWennaHBAPort(device, file, uNVRAMType, uHBAType); break;
        case 6: result = FABWERKUpdateNVRAMFromFileToDrusaHBAPort(device, file, uNVRAMType, uHBAType); break;
        case 5:
        case 7:
        case 9: result = FABWERKUpdateNVRAMFromFileToFCHBAPort(device, file, uNVRAMType, uHBAType); break;
        default: break;
        }
        return logged(fn, result);
    });
}

uint32_t FABWERKUpdateNVRAMFromFileToAllK4XHBAs(const char* file, uint32_t uNVRAMType, uint32_t uHBAType,
                                                uint32_t ssdidFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return walk_converged(Family::k4x, file, uNVRAMType, uHBAType, ssdidFilter); });
}

uint32_t FABWERKUpdateNVRAMFromFileToAllWennaHBAs(const char* file, uint32_t uNVRAMType, uint32_t uHBAType,
                                                  uint32_t ssdidFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return walk_converged(Family::wenna, file, uNVRAMType, uHBAType, ssdidFilter); });
}

uint32_t FABWERKUpdateNVRAMFromFileToAllDrusaHBAs(const char* file, uint32_t uNVRAMType, uint32_t uHBAType,
                                                  uint32_t ssdidFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return walk_converged(Family::drusa, file, uNVRAMType, uHBAType, ssdidFilter); });
}

uint32_t FABWERKUpdateNVRAMFromFileToAllFCHBAs(const char* file, uint32_t uNVRAMType, uint32_t uHBAType,
                                               uint32_t ssdidFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr const char* fn = "FABWERKUpdateNVRAMFromFileToAllFCHBAs";
        if (fac::empty_device_list()) return logged(fn, MORIX_TOOL_ADAPTER_NOT_FOUND);
        if (const uint32_t st = check_factory_file(file); st != 0) return logged(fn, st);
        // The test repeats the conditions of the single-port form, so that ports it would refuse
        // are not counted as failures. With an NVRAM type other than 0 no port is taken and the
        // result is 0.
        return walk(
            fn, ssdidFilter,
            [&](const SDMDevice& d) { return uNVRAMType == 0 && fc_pair(uHBAType, CoreGetYDQType(&d)); },
            [&](SDMDevice* d) { return FABWERKUpdateNVRAMFromFileToFCHBAPort(d, file, uNVRAMType, uHBAType); });
    });
}

uint32_t FABWERKUpdateNVRAMFromFileToAllHBAs(const char* file, uint32_t uNVRAMType, uint32_t uHBAType,
                                             uint32_t ssdidFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr const char* fn = "FABWERKUpdateNVRAMFromFileToAllHBAs";
        if (fac::empty_device_list()) return logged(fn, MORIX_TOOL_ADAPTER_NOT_FOUND);
        // The all-port form chosen below checks the file again. Stopping here on a failure keeps
        // the message from being printed twice.
        if (const uint32_t st = check_factory_file(file); st != 0) return logged(fn, st);
        uint32_t result = 0;
        switch (uHBAType) {
        // The empty-list and file checks above still apply to this type; only after passing them
        // does it return 0.
        case 1: break;  // asks for nothing to be written
        case 2: result = FABWERKUpdateNVRAMFromFileToAllK4XHBAs(file, uNVRAMType, uHBAType, ssdidFilter); break;
        case 3: result = FABWERKUpdateNVRAMFromFileToAllWennaHBAs(file, uNVRAMType, uHBAType, ssdidFilter); break;
        case 6: result = FABWERKUpdateNVRAMFromFileToAllDrusaHBAs(file, uNVRAMType, uHBAType, ssdidFilter); break;
        case 5:
        case 7: result = FABWERKUpdateNVRAMFromFileToAllFCHBAs(file, uNVRAMType, uHBAType, ssdidFilter); break;
        default:
            fac::print("Option is unsupported with selected HBA!");
            result = MORIX_TOOL_ADAPTER_NOT_FOUND;
            break;
        }
        return logged(fn, result);
    });
}

}  // extern "C"
