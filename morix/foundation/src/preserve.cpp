// Flash image preservation: the adapter's board-configuration settings and
// boot-code chip defaults carried into new images, the PLDM package checks,
// and the version record written into the blade adapter's two-wire VPD.
#include "morix/preserve.h"

#include "brenik/byteorder.h"
#include "bksdm/sd_port.h"
#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/imagestatus.h"
#include "ossimpl_internal.h"
#include "utils_internal.h"
#include "morix_boundary.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kError = MESSAGE_TYPE_ERROR;

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

using brenik::le::load16;
using brenik::le::load32;
using brenik::le::store16;
using brenik::le::store32;

// ---- PLDM firmware-update packages ----

namespace pldm {
constexpr std::size_t kIdentifierSize = 16;
constexpr std::size_t kFormatRevision = 16;
constexpr std::size_t kHeaderSize = 17;
constexpr std::size_t kReleaseDateTime = 19;
constexpr std::size_t kReleaseDateTimeSize = 13;
constexpr std::size_t kBitmapLength = 32;
constexpr std::size_t kVersionType = 34;
constexpr std::size_t kVersionLength = 35;
constexpr std::size_t kVersion = 36;
constexpr int kVersionShown = 15;
// Bytes 36 to 50 hold the version text that gets logged, so the checks read 51 bytes in all.
// Raising kVersionShown without raising the public read size stops the build here, before any
// caller's buffer can be overrun.
static_assert(kVersion + kVersionShown == CORE_PLDM_HEADER_READ_SIZE);

// The two package header identifiers of the PLDM firmware-update format.
constexpr std::array<const char*, 2> kIdentifiers = {"F018878CCB7D49439800A02F059ACA02",
                                                     "1244D2648D7D4718A030FC8A56587D5A"};

// Turns the first 16 bytes into 32 lowercase hex digits, in buffer order. The two-digit format
// keeps leading zeros, so bytes F0 18 08 become "f01808"; dropping them would shift the rest of
// the text and break the match.
std::string identifier_text(Bytes header) {
    std::string text;
    for (std::size_t i = 0; i < kIdentifierSize; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", header[i]);
        text += digits;
    }
    return text;
}

// The text arrives in lowercase while the table is in uppercase, so a match depends on striscmp
// ignoring case. The format revision plays no part in the decision.
bool is_package(const std::string& identifier) {
    return std::any_of(kIdentifiers.begin(), kIdentifiers.end(),
                       [&](const char* known) { return striscmp(identifier.c_str(), known) == 0; });
}

// The bytes the checks may read; see CORE_PLDM_HEADER_READ_SIZE.
Bytes header_of(const uint8_t* buffer) { return {buffer, CORE_PLDM_HEADER_READ_SIZE}; }

// Expects a header that already matched a known identifier and holds the full read size. Nothing
// here affects the result of the check.
void log_package(Bytes h, const std::string& identifier) {
    constexpr const char* fn = "CoreIsPLDMFwImage";
    CoreLogMessage(kDebug, "%s: PackageHeaderIdentifier=%s", fn, identifier.c_str());
    CoreLogMessage(kDebug, "%s: PackageHeaderFormatRevision=0x%x", fn, h[kFormatRevision]);
    CoreLogMessage(kDebug, "%s: PackageHeaderFormatRevision=0x%x", fn, h[kFormatRevision]);
    const uint16_t size = load16(h, kHeaderSize);
    CoreLogMessage(kDebug, "%s: PackageHeaderSize=0x%x (%d)", fn, size, size);
    for (std::size_t i = 0; i < kReleaseDateTimeSize; ++i)
        CoreLogMessage(kDebug, "%s: PackageReleaseDateTime: %02x", fn, h[kReleaseDateTime + i]);
    const uint16_t bitmap = load16(h, kBitmapLength);
    CoreLogMessage(kDebug, "%s: ComponentBitMapLength=0x%x (%d)", fn, bitmap, bitmap);
    CoreLogMessage(kDebug, "%s: PackageVersionStringType=0x%x", fn, h[kVersionType]);
    CoreLogMessage(kDebug, "%s: PackageVersionStringLength=0x%x", fn, h[kVersionLength]);
    // The length byte can say up to 255, but only 15 characters lie within the bytes read. A
    // length of 40 prints 15 characters and a length of 6 prints 6. The precision also stops the
    // print, as the text in the header carries no promised terminator.
    const int shown = std::min<int>(h[kVersionLength], kVersionShown);
    CoreLogMessage(kDebug, "%s: PackageVersionStringVersion: %.*s", fn, shown,
                   reinterpret_cast<const char*>(h.data() + kVersion));
}
}  // namespace pldm

// ---- Board configuration ----

namespace fbc {
constexpr const char* kFn = "CorePreserveFCBrdCfgData";
constexpr uint32_t kSignature = 0x28464243;  // "CBF(" in memory
constexpr std::size_t kSignatureAt = 0;
constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kChecksumAt = 8;
constexpr std::size_t kLengthAt = 12;
constexpr std::size_t kSubVendorAt = 16;
constexpr std::size_t kSubSystemAt = 18;
constexpr std::size_t kPollTimeAt = 448;
constexpr std::size_t kPollEnableAt = 449;
// Port p has its credit byte at 818 + 960 * p and its flags byte 4 further on: 818 and 822 for
// port 0, 3698 and 3702 for port 3.
constexpr std::size_t kPortBase = 818;
constexpr std::size_t kPortStride = 960;
constexpr std::size_t kPortFlagsStep = 4;
constexpr int kPorts = 4;
constexpr uint8_t kPollEnableBit = 0x01;
constexpr uint8_t kFecBit = 0x02;
constexpr uint8_t kFecMirrorBit = 0x80;
constexpr CoreYdqType kFirstChipType = 25;
// The last byte touched is port 3's flags at offset 3702, so an image needs at least 3703 bytes.
// This ties the length check to the offsets above when a port or field is added.
static_assert(kPortBase + kPortStride * (kPorts - 1) + kPortFlagsStep + 1 == CORE_FBC_MIN_IMAGE_SIZE);

// The data length in bytes; the field counts 32-bit words.
uint64_t data_length(Bytes image) { return uint64_t{load32(image, kLengthAt)} * 4; }

// Reads up to offset 15, so both callers check the image length first. The version is stored
// lowest part first: bytes 01 02 03 04 at offset 4 print as 4.3.2.1.
void log_header(const char* source, Bytes image) {
    CoreLogMessage(kDebug, "%s: %s FBC Signature=0x%X", kFn, source, load32(image, kSignatureAt));
    CoreLogMessage(kDebug, "%s: %s FBC version %d.%d.%d.%d", kFn, source, image[kVersionAt + 3], image[kVersionAt + 2],
                   image[kVersionAt + 1], image[kVersionAt]);
    CoreLogMessage(kDebug, "%s: %s FBC data length = 0x%" PRIX64, kFn, source, data_length(image));
}

// The pair of lines of one carried field: the adapter's value, then the new
// image's value after the copy.
void log_pair(const char* field, const char* equals, std::size_t at, Bytes current, Bytes image) {
    CoreLogMessage(kDebug, "%s: HBA %s[0x%zx]%s 0x%X", kFn, field, at, equals, current[at]);
    CoreLogMessage(kDebug, "%s: File %s[0x%zx]%s 0x%X", kFn, field, at, equals, image[at]);
}

// Edits the new image in place from the adapter's current one and leaves the checksum stale, so
// the caller must recompute it afterwards. Both spans must have passed the minimum length check,
// since no offset is tested here.
void carry_settings(Bytes current, MutableBytes image) {
    image[kPollTimeAt] = current[kPollTimeAt];
    log_pair("SFP Temp Poll Time", "=", kPollTimeAt, current, image);
    // Only bit 0 comes from the adapter; the other seven bits stay as the new image has them. With
    // 0xF0 in the file and 0x03 on the adapter the result is 0xF1.
    image[kPollEnableAt] =
        static_cast<uint8_t>((image[kPollEnableAt] & ~kPollEnableBit) | (current[kPollEnableAt] & kPollEnableBit));
    log_pair("SFP Temp Poll Enable", "=", kPollEnableAt, current, image);
    for (int p = 0; p < kPorts; ++p) {
        const std::size_t credit = kPortBase + kPortStride * static_cast<std::size_t>(p);
        const std::size_t flags = credit + kPortFlagsStep;
        // The whole credit byte is taken over first, and its top bit is then rewritten from the
        // FEC flag. In the other order the copy would undo the mirror bit.
        image[credit] = current[credit];
        // The credit-recovery byte mirrors the port's FEC setting.
        if ((current[flags] & kFecBit) != 0) {
            // For example, a current credit byte of 0x05 with flags 0x02 gives a new credit byte
            // of 0x85. In the flags byte just bit 1 follows the adapter, and its other bits keep
            // the new image's values.
            image[credit] |= kFecMirrorBit;
            image[flags] |= kFecBit;
        } else {
            image[credit] &= static_cast<uint8_t>(~kFecMirrorBit);
            image[flags] &= static_cast<uint8_t>(~kFecBit);
        }
        char field[32];
        std::snprintf(field, sizeof field, "Port %d BBCR", p + 1);
        log_pair(field, "=", credit, current, image);
        std::snprintf(field, sizeof field, "Port %d FEC", p + 1);
        log_pair(field, " =", flags, current, image);
    }
}

// Passes the result through unchanged so that an exit can log and return in one statement.
int finish(int result) {
    CoreLogMessage(kDebug, "%s: return %d", kFn, result);
    return result;
}

// A length equal to the minimum is accepted. The pointer is not looked at, so callers test it for
// null beforehand.
bool too_short(const char* source, uint32_t length) {
    if (length >= CORE_FBC_MIN_IMAGE_SIZE) return false;
    CoreLogMessage(kError, "%s: %s FBC image of %u bytes is too short (%u needed)", kFn, source, length,
                   CORE_FBC_MIN_IMAGE_SIZE);
    return true;
}
}  // namespace fbc

// ---- Boot code: a chain of PCI expansion-ROM images ----

namespace rom {
constexpr CoreYdqType kFirstChipType = 12;
constexpr std::size_t kBlockUnit = 512;
constexpr std::size_t kSizeAt = 2;          // ROM header: image size in blocks
constexpr std::size_t kPcirPointerAt = 24;  // ROM header: PCI data structure offset
// The two-byte pointer at offset 24 ends at 26, which is why fewer bytes than that cannot be read
// as a ROM header. The other read sizes follow the same rule: the last field's offset plus its
// width.
constexpr std::size_t kRomHeaderRead = 26;  // bytes of the ROM header read
constexpr std::size_t kPcirLengthAt = 16;   // PCI data structure: image length in blocks
constexpr std::size_t kPcirCodeTypeAt = 20;
constexpr std::size_t kPcirIndicatorAt = 21;
constexpr std::size_t kPcirRead = 22;  // bytes of the PCI data structure read
constexpr uint8_t kLastImageBit = 0x80;
constexpr uint8_t kCodeTypeX86 = 0;
constexpr std::size_t kSvidAt = 28;
constexpr std::size_t kSubsystemIdAt = 32;
constexpr std::size_t kSvidRead = 34;
constexpr std::string_view kSvid = "SVID";
constexpr std::string_view kDefaultsMarker = "MEYDQ ";
// The block starts two bytes into the marker, so its own first bytes are "YDQ " and the leading
// "ME" stays outside the copy.
constexpr std::size_t kDefaultsFromMarker = 2;
constexpr std::size_t kDefaultsSize = 512;

// One image of the chain as the walk reads it.
struct Image {
    std::size_t start = 0;
    uint8_t code_type = 0;
    bool last = false;
    std::size_t advance = 0;  // bytes to the next image
    // Kept apart from the advance because the two lengths come from different structures: this one
    // bounds the checksum, while the other leads to the next image.
    std::size_t size = 0;     // from the ROM header
};

// The image at `start`, when its ROM header and PCI data structure lie
// within the buffer.
std::optional<Image> image_at(Bytes buffer, std::size_t start) {
    // Testing the remaining length instead of start + 26 keeps the sum from wrapping for a very
    // large start. The first half of the test must come first, or the subtraction itself would
    // wrap.
    if (start > buffer.size() || buffer.size() - start < kRomHeaderRead) return std::nullopt;
    // The pointer is relative to this image and not to the buffer: an image at 0x8000 with pointer
    // 0x1C has its structure at 0x801C.
    const std::size_t pcir = start + load16(buffer, start + kPcirPointerAt);
    if (pcir > buffer.size() || buffer.size() - pcir < kPcirRead) return std::nullopt;
    Image image;
    image.start = start;
    image.code_type = buffer[pcir + kPcirCodeTypeAt];
    image.last = (buffer[pcir + kPcirIndicatorAt] & kLastImageBit) != 0;
    // Lengths count 512-byte blocks, so a field of 0x0040 means 32768 bytes. Widening before the
    // multiplication keeps the largest 16-bit value from overflowing a narrower type.
    image.advance = std::size_t{load16(buffer, pcir + kPcirLengthAt)} * kBlockUnit;
    image.size = std::size_t{buffer[start + kSizeAt]} * kBlockUnit;
    return image;
}

// Where a buffer's chip-defaults block begins, searched from `from`.
struct Block {
    bool ok = true;                    // false: the block passes the buffer's end
    std::optional<std::size_t> start;  // none: no marker
};

// Finds the first marker at or after `from` and searches to the end of the buffer. The result has
// three cases: a usable block, no marker (ok with no start), or a marker too close to the end to
// hold 512 bytes (not ok).
Block defaults_block(Bytes buffer, std::size_t from) {
    if (from >= buffer.size()) return {};
    const auto found =
        std::search(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(), kDefaultsMarker.begin(),
                    kDefaultsMarker.end(), [](uint8_t b, char c) { return b == static_cast<uint8_t>(c); });
    // A missing marker is not an error, since an image may have no defaults; the caller then
    // leaves the block alone.
    if (found == buffer.end()) return {};
    const std::size_t block = static_cast<std::size_t>(found - buffer.begin()) + kDefaultsFromMarker;
    if (block > buffer.size() || buffer.size() - block < kDefaultsSize) return {false, std::nullopt};
    return {true, block};
}

// Reads as false when fewer than 34 bytes remain, which also covers the two subsystem id bytes at
// offset 32. A true result therefore lets the caller use those bytes without another test.
bool holds_svid(Bytes buffer, std::size_t start) {
    if (start > buffer.size() || buffer.size() - start < kSvidRead) return false;
    return std::equal(kSvid.begin(), kSvid.end(), buffer.begin() + static_cast<std::ptrdiff_t>(start + kSvidAt),
                      [](char c, uint8_t b) { return b == static_cast<uint8_t>(c); });
}

// The image's last byte makes the 8-bit sum of bytes 0 to size - 3 zero.
void store_checksum(MutableBytes buffer, const Image& image) {
    uint8_t sum = 0;
    // Needs a size of at least 2. The walk rejects a size of 0 and real sizes are multiples of
    // 512, so the subtraction cannot wrap.
    const std::size_t summed_end = image.start + image.size - 2;
    for (std::size_t i = image.start; i < summed_end; ++i) sum = static_cast<uint8_t>(sum + buffer[i]);
    // The negated sum is cut to 8 bits: a sum of 0x35 stores 0xCB, and a sum of 0 gives 0x100,
    // which stores 0x00.
    buffer[image.start + image.size - 1] = static_cast<uint8_t>(0x100 - sum);
    CoreLogMessage(kDebug, "CorePreserveYDQDefaults: image at 0x%zx checksum 0x%02x", image.start,
                   buffer[image.start + image.size - 1]);
}

// Carries the adapter's subsystem id and chip-defaults block into one x86
// image whose size lies within the buffer. False when a defaults block
// passes its buffer's end.
bool patch(Bytes current, MutableBytes buffer, const Image& image) {
    bool changed = false;
    // The id is read from the adapter's first image, whichever image of the new chain is being
    // patched. Both sides must carry the mark, otherwise the new image keeps its own id.
    if (holds_svid(current, 0) && holds_svid(buffer, image.start)) {
        const std::size_t at = image.start + kSubsystemIdAt;
        // An equal id is not counted as a change, so an image with nothing to carry keeps its
        // checksum byte as delivered.
        if (current[kSubsystemIdAt] != buffer[at] || current[kSubsystemIdAt + 1] != buffer[at + 1]) {
            buffer[at] = current[kSubsystemIdAt];
            buffer[at + 1] = current[kSubsystemIdAt + 1];
            changed = true;
        }
    }
    // The adapter's block is looked up from offset 0 each time, so every patched image gets the
    // same source, while the target search begins at the image being patched.
    const Block from = defaults_block(current, 0);
    const Block to = defaults_block(buffer, image.start);
    // Both blocks are checked before the copy, because the copy moves a full 512 bytes without a
    // length test of its own.
    if (!from.ok || !to.ok) {
        CoreLogMessage(kError, "CorePreserveYDQDefaults: chip defaults block passes the end of the %s image",
                       from.ok ? "new" : "current");
        return false;
    }
    // Without a marker on either side there is nothing to copy or nowhere to put it, and that
    // still counts as success.
    if (from.start && to.start) {
        // The caller may hand the same buffer twice.
        std::memmove(buffer.data() + *to.start, current.data() + *from.start, kDefaultsSize);
        changed = true;
    }
    // A changed subsystem id needs the checksum as much as a new block does.
    if (changed) store_checksum(buffer, image);
    return true;
}

int fail(const char* what, std::size_t at) {
    CoreLogMessage(kError, "CorePreserveYDQDefaults: %s at 0x%zx passes the end of the image", what, at);
    return -1;
}

// Follows the new image's chain from offset 0 and patches each x86 image it meets. Returns 0 after
// the image flagged as last and -1 on a broken chain. Edits are made in place as it goes, so a -1
// can follow after earlier images were already changed.
int walk(Bytes current, MutableBytes buffer) {
    // Only validates the adapter's image; the parsed fields are not kept, as the patch step reads
    // that buffer directly.
    if (!image_at(current, 0)) return fail("current PCI data structure", 0);
    std::size_t start = 0;
    // The flag selects the wording of the log lines and nothing else. The loop ends because each
    // pass either returns or moves start forward by at least one block.
    for (bool first = true;; first = false) {
        const std::optional<Image> image = image_at(buffer, start);
        if (!image) return fail("PCI data structure", start);
        // Images of other code types are stepped over unchanged, and their ROM header size is not
        // checked.
        if (image->code_type == kCodeTypeX86) {
            const int size = static_cast<int>(image->size);
            CoreLogMessage(kDebug, first ? "initial BIOS Image size is %d.\n" : "next BIOS Image size is %d.\n", size);
            // A size of 0 would make the checksum range wrap, and a size beyond the rest of the
            // buffer would put the checksum byte outside it. The subtraction is sound because
            // image_at has already proved that start lies within the buffer.
            if (image->size == 0 || image->size > buffer.size() - start) {
                CoreLogMessage(
                    kError,
                    first ? "Skipping initial image with length %d.\n" : "Skipping next image with length %d.\n", size);
                return -1;
            }
            if (!patch(current, buffer, *image)) return -1;
        }
        // Tested before the advance, so the last image's length field is not required to be valid.
        if (image->last) return 0;
        // An image length of 0 would never leave this image.
        if (image->advance == 0) return fail("empty image", start);
        // Equality is refused too: an image that ends exactly at the buffer's end without the last
        // flag would have its successor start where no bytes remain.
        if (image->advance >= buffer.size() - start) return fail("next image", start + image->advance);
        start += image->advance;
    }
}
}  // namespace rom

// ---- Two-wire VPD version record ----

namespace twowire {
constexpr uint32_t kVersionKind = 20;
constexpr uint16_t kVpdDevice = 0xA0;
constexpr uint16_t kVpdAddress = 0x406;
constexpr uint16_t kVpdOption = 0x1000;
constexpr uint16_t kStatusDevice = 0xE0;
constexpr uint16_t kStatusReadAddress = 0;
constexpr uint16_t kStatusWriteAddress = 1;
constexpr uint16_t kStatusOption = 0x1001;
constexpr uint8_t kUpdateBit = 0x10;
constexpr std::size_t kRecordSize = 36;

// The value is taken by copy, so the address handed to the driver call is that of a local byte.
// The exit word is dropped and only the status goes back.
SDStatusCode write_status(int handle, uint16_t port, uint8_t value) {
    uint16_t exit_word = 0;
    return SDWriteSFPData(handle, port, kStatusDevice, &value, 1, kStatusWriteAddress, kStatusOption, &exit_word);
}
}  // namespace twowire

}  // namespace

extern "C" {

// No length is passed, so the caller must supply at least CORE_PLDM_HEADER_READ_SIZE readable
// bytes or null. Null gives 0, the same answer as an unknown identifier. The body runs inside the
// boundary wrapper because building the identifier string can throw, and the callers use C
// linkage.
int CoreIsPLDMFwImage(const uint8_t* buffer) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        constexpr const char* fn = "CoreIsPLDMFwImage";
        CoreLogMessage(kDebug, "%s: Enter", fn);
        if (buffer == nullptr) return 0;
        const Bytes header = pldm::header_of(buffer);
        const uint8_t revision = header[pldm::kFormatRevision];
        CoreLogMessage(kDebug, "%s: PackageHeaderFormatRevision=0x%x (%d)", fn, revision, revision);
        const std::string identifier = pldm::identifier_text(header);
        const int result = pldm::is_package(identifier) ? 1 : 0;
        if (result == 1) pldm::log_package(header, identifier);
        CoreLogMessage(kDebug, "%s: return %d", fn, result);
        return result;
    });
}

// Needs the same readable bytes as the package check. Returns 0 for null or for an unknown
// identifier, so 0 means there is no header to skip.
uint16_t CoreGetPLDMFwImageHeaderSize(const uint8_t* buffer) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint16_t>>([&]() -> uint16_t {
        constexpr const char* fn = "CoreGetPLDMFwImageHeaderSize";
        CoreLogMessage(kDebug, " Enter");
        uint16_t size = 0;
        if (buffer != nullptr) {
            const Bytes header = pldm::header_of(buffer);
            const uint8_t revision = header[pldm::kFormatRevision];
            CoreLogMessage(kDebug, "%s: PackageHeaderFormatRevision=0x%x (%d)", fn, revision, revision);
            const std::string identifier = pldm::identifier_text(header);
            if (pldm::is_package(identifier)) {
                // Stored little-endian: bytes 7C 01 at offset 17 give 0x017C, a header of 380
                // bytes.
                size = load16(header, pldm::kHeaderSize);
                CoreLogMessage(kDebug, "%s: PackageHeaderIdentifier=%s", fn, identifier.c_str());
                CoreLogMessage(kDebug, "%s: PackageHeaderSize=0x%x (%d)", fn, size, size);
            }
        }
        CoreLogMessage(kDebug, "%s: Return %d", fn, size);
        return size;
    });
}

// Checks everything first and edits second: the new image stays untouched until its length,
// signature and data length have passed. Then come the carried settings, the device's ids and
// finally the checksum, which has to cover all of them. `current` is only read.
int CorePreserveFCBrdCfgData(SDMDevice* device, const uint8_t* current, uint32_t currentLength, uint8_t* image,
                             uint32_t imageLength) {
    using namespace fbc;
    CoreLogMessage(kDebug, "%s: Enter...", kFn);
    if (device == nullptr) return finish(-1);
    if (CoreGetYDQType(device) < kFirstChipType) {
        CoreLogMessage(kDebug, "%s: Unsupported operation", kFn);
        return -1;
    }
    CoreLogMessage(kDebug, "%s: subsysDeviceId=0x%X", kFn, device->DeviceChipProperty.SubSystemID);
    CoreLogMessage(kDebug, "%s: subsysVendorId=0x%X", kFn, device->DeviceChipProperty.SubVendorID);
    if (current == nullptr || too_short("HBA", currentLength)) return -1;
    const Bytes hba(current, currentLength);
    log_header("HBA", hba);
    if (image == nullptr || too_short("File", imageLength)) return -1;
    const MutableBytes file(image, imageLength);
    log_header("File", file);
    CoreLogMessage(kDebug, "%s: File FBC Check sum = 0x%X", kFn, load32(file, kChecksumAt));
    if (load32(file, kSignatureAt) != kSignature) {
        CoreLogMessage(kDebug, "%s: Signature not match!", kFn);
        return finish(-1);
    }
    // The word count is widened to 64 bits before it is multiplied. A count of 0x40000000 becomes
    // 0x100000000 and is refused here; in 32 bits it would wrap to 0 and pass.
    if (data_length(file) > imageLength) {
        CoreLogMessage(kError, "%s: File FBC data length 0x%" PRIX64 " passes the image's %u bytes", kFn,
                       data_length(file), imageLength);
        return finish(-1);
    }
    // The narrowing loses nothing, as the value was just shown to be no larger than the 32-bit
    // image length.
    const auto length = static_cast<uint32_t>(data_length(file));

    carry_settings(hba, file);

    // The old checksum is cleared so that it cannot enter the new sum. The ids written next come
    // from the device's properties and not from the adapter's current image.
    store32(file, kChecksumAt, 0);
    store16(file, kSubVendorAt, device->DeviceChipProperty.SubVendorID);
    store16(file, kSubSystemAt, device->DeviceChipProperty.SubSystemID);
    // Must follow the last edit of the image, because a byte changed after this call would no
    // longer match the checksum.
    const uint32_t checksum = CoreCalculateChecksum32(image, length, kChecksumAt);
    CoreLogMessage(kDebug, "%s: File FBC new checksum 0x%x", kFn, checksum);
    // The validation outcome is also the return value, with 0 for a good checksum. A non-zero
    // result leaves the image already edited.
    const int result = CoreValidateChecksum32(image, length);
    if (result == 0)
        CoreLogMessage(kDebug, "%s: Checksum OK (%d).", kFn, result);
    else
        CoreLogMessage(kDebug, "%s: Checksum error (%d)!", kFn, result);
    return finish(result);
}

// The device test comes first and fails without a log line; a missing buffer is named in the log,
// with the current one reported when both are null. The image lengths are checked during the walk.
int CorePreserveYDQDefaults(SDMDevice* device, const uint8_t* current, uint32_t currentLength, uint8_t* image,
                            uint32_t imageLength) {
    if (device == nullptr || CoreGetYDQType(device) < rom::kFirstChipType) return -1;
    if (current == nullptr || image == nullptr) {
        CoreLogMessage(kError, "CorePreserveYDQDefaults: no %s image", current == nullptr ? "current" : "new");
        return -1;
    }
    return rom::walk(Bytes(current, currentLength), MutableBytes(image, imageLength));
}

// Writes the text record first, then toggles one bit of the status register so that the adapter
// takes it. The order matters: toggling before the record is in place would present the old
// contents.
SDStatusCode CoreUpdateVersionInI2cVpdOverAll(int handle, uint16_t port, const char* version, const char* date,
                                              uint32_t kind) {
    using namespace twowire;
    // Another kind or an empty version returns 0 without touching the hardware, so a caller cannot
    // tell this case from a finished update.
    if (kind != kVersionKind || version == nullptr || version[0] == '\0') return 0;
    std::array<uint8_t, kRecordSize> record{};
    // The fixed text takes 13 characters and the terminator one, leaving 22 for version and date
    // together; longer input is cut at the end. Ten characters each give 33, and the zero-filled
    // array supplies the remaining 3 bytes of the 36 written.
    std::snprintf(reinterpret_cast<char*>(record.data()), record.size(), "V:%s,D:%s,A:Y,T:M", version,
                  date == nullptr ? "" : date);
    uint16_t exit_word = 0;
    SDStatusCode status =
        SDWriteSFPData(handle, port, kVpdDevice, record.data(), kRecordSize, kVpdAddress, kVpdOption, &exit_word);
    CoreLogMessage(kDebug, "SDWriteSFPData: update i2c Over ALL flashVersion retStatus = %x\n", status);
    // A failed record write stops here, so the adapter is not told to take a record that did not
    // arrive.
    if (status != 0) return status;

    uint8_t value = 0;
    // The register is read so that the two writes below can keep its other bits: 0x5A is written
    // back as 0x4A and then as 0x5A.
    status = SDReadSFPData(handle, port, kStatusDevice, &value, 1, kStatusReadAddress, kStatusOption, &exit_word);
    CoreLogMessage(kDebug, "SDReadSFPData: Read the status register:  0x%x retStatus = 0x%x\n", value, status);
    // The adapter takes the record when bit 4 goes low and high again.
    value = static_cast<uint8_t>(value & ~kUpdateBit);
    status = write_status(handle, port, value);
    CoreLogMessage(kDebug, "SDWriteSFPData: Write the status register 0x%x retStatus = 0x%x\n", value, status);
    // Keeps the low and the high write apart in time; together they form the edge that the adapter
    // waits for.
    OSSSleep(1);
    value = static_cast<uint8_t>(value | kUpdateBit);
    // The status of this last write is the one returned to the caller.
    status = write_status(handle, port, value);
    CoreLogMessage(kDebug, "SDWriteSFPData: Write the status register 0x%x Final retStatus = 0x%x\n", value, status);
    return status;
}

// Fixes the port to 0. Note that `kind` comes second here but last in the call.
SDStatusCode CoreHandleVersionInI2cVpdOverAll(int handle, uint32_t kind, const char* version, const char* date) {
    return CoreUpdateVersionInI2cVpdOverAll(handle, 0, version, date, kind);
}

}  // extern "C"
