// Firmware images: the RISC firmware check (name marker and segment sums),
// the FCoE-engine image check and version, and the multi-boot version block
// of firmware regions and multi-boot image files.
#include "morix/firmware.h"

#include "bootimage.h"
#include "flashversions_internal.h"
#include "morix/logmessage.h"
#include "morix_boundary.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

// A char array without a terminating zero, so sizeof gives exactly the 4 bytes to compare.
constexpr char kMbSignature[4] = {'Z', 'M', 'B', 'V'};
constexpr std::size_t kVersionAt = 4;
// Signature in bytes 0 to 3 and version in bytes 4 to 6, so 7 bytes must be present.
constexpr std::size_t kBytesRead = kVersionAt + 3;

using morix::boot_image::kChipPrefix;
constexpr std::string_view kFirmwareWord = "Firmware";
// Chips whose RISC firmware the tool checks before an update.
constexpr std::array<std::uint16_t, 4> kRiscChips = {0x2422, 0x2432, 0x2532, 0x8001};
constexpr std::uint16_t kOrvelChip = 0x8432;

// RISC image: word 3 of a segment is its length in words.
constexpr std::uint64_t kLengthWord = 3;
constexpr std::uint64_t kWordSize = 4;

// FCoE-engine image.
constexpr std::string_view kOrvelName = "Orvel";
constexpr std::size_t kOrvelNameAt = 82;
constexpr std::size_t kOrvelFirstWordAt = 1;  // "Firmware" starts at 1 to 128
constexpr std::size_t kOrvelLastWordAt = 128;
constexpr std::size_t kOrvelVersionAt = 8;

// A null buffer becomes an empty span whatever size says, so the later bounds tests reject it
// without a null test of their own.
std::span<const std::uint8_t> bytes_of(const std::uint8_t* buffer, std::uint32_t size) {
    return buffer == nullptr ? std::span<const std::uint8_t>{} : std::span<const std::uint8_t>(buffer, size);
}

bool holds_at(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    // The position is tested first so that the unsigned subtraction cannot wrap.
    return at <= bytes.size() && bytes.size() - at >= text.size() &&
           std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// The chip name of `device_id` ("YDQ%04X"), compared without regard to case.
bool names_chip(const char* chip_name, std::uint16_t device_id) {
    // A string_view cannot be built from a null pointer.
    if (chip_name == nullptr) return false;
    const morix::boot_image::ChipName expected(device_id);
    const std::string_view chip = expected.view();
    const std::string_view name(chip_name);
    // Ranges of different lengths compare unequal, so a name with a suffix after the four digits
    // does not match.
    return std::ranges::equal(name, chip, [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
}

// Whether `count` words from word `first` lie wholly in `bytes`; 64-bit
// sums so that lengths near 2^32 cannot wrap back inside.
bool words_inside(std::span<const std::uint8_t> bytes, std::uint64_t first, std::uint64_t count) {
    // The end of the range is what counts: word 3 alone needs (3 + 1) * 4 = 16 bytes.
    return (first + count) * kWordSize <= bytes.size();
}

// Big-endian word `index`; the caller has checked that it lies inside.
std::uint32_t word_at(std::span<const std::uint8_t> bytes, std::uint64_t index) {
    return brenik::be::load32(bytes.data() + static_cast<std::size_t>(index * kWordSize));
}

// The sum, modulo 2^32, of `count` words from word `first`; the caller has
// checked that they lie inside `bytes`.
std::uint32_t segment_sum(std::span<const std::uint8_t> bytes, std::uint64_t first, std::uint64_t count) {
    // Unsigned addition wraps by definition, which lets a segment carry a word that brings its
    // total to 0.
    std::uint32_t sum = 0;
    for (std::uint64_t i = first; i < first + count; ++i) sum += word_at(bytes, i);
    return sum;
}

}  // namespace

extern "C" {

// Runs the marker search and then the segment sums, and only for the listed chips with an update
// request. FIRMWARE_NOT_FOR_CHIP therefore means either that the check does not apply or that the
// marker was not found.
uint32_t validateFirmware(const uint8_t* buffer, uint32_t size, const char* chip_name, uint32_t request) {
    const bool known =
        std::ranges::any_of(kRiscChips, [chip_name](std::uint16_t id) { return names_chip(chip_name, id); });
    if (!known || request != FIRMWARE_UPDATE_REQUEST) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "validateFirmware: check does not apply (chip %s, request %u)",
                       chip_name == nullptr ? "(none)" : chip_name, request);
        return FIRMWARE_NOT_FOR_CHIP;
    }
    const uint32_t marker = isCorrectFirmwareImage(buffer, size, chip_name);
    if (marker != FIRMWARE_VALID) return marker;
    return computeFirmwareChecksum(buffer, size);
}

// Searches the whole buffer for the family marker. For YDQ2432 it is "YDQ24xx?Firmware", where the
// x's are literal and the ? stands for any byte, so YDQ2422 and YDQ2432 look for the same text.
uint32_t isCorrectFirmwareImage(const uint8_t* buffer, uint32_t size, const char* chip_name) {
    // The marker carries the chip name's first two digits, which follow the prefix.
    const std::size_t digits_at = kChipPrefix.size();
    // Guards the two digit reads below. The prefix of the name itself is not compared here; the
    // marker takes its prefix from kChipPrefix.
    if (chip_name == nullptr || std::strlen(chip_name) < digits_at + 2) return FIRMWARE_NOT_FOR_CHIP;
    // Building the string can throw, and an exception must not leave a C function.
    return morix::at_c_boundary<brenik::StatusOutcomes<uint32_t, FIRMWARE_NOT_FOR_CHIP>>([&]() -> uint32_t {
        std::string marker(kChipPrefix);
        marker += chip_name[digits_at];
        marker += chip_name[digits_at + 1];
        marker += "xx?";
        marker += kFirmwareWord;
        const std::size_t length = marker.size();
        // With the three-letter prefix this is index 7: prefix 0 to 2, digits 3 and 4, x's 5 and
        // 6.
        const std::size_t any_at = kChipPrefix.size() + 4;  // the one free character
        const auto bytes = bytes_of(buffer, size);
        // Adding to the position, rather than subtracting the length from the size, keeps a buffer
        // shorter than the marker from wrapping; the loop then does not run.
        for (std::size_t at = 0; at + length <= bytes.size(); ++at) {
            bool match = true;
            for (std::size_t i = 0; i < length && match; ++i)
                match = i == any_at || bytes[at + i] == static_cast<std::uint8_t>(marker[i]);
            if (match) return FIRMWARE_VALID;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "isCorrectFirmwareImage: no firmware marker for %s", chip_name);
        return FIRMWARE_NOT_FOR_CHIP;
    });
}

// Checks two segments laid end to end, each of which must sum to 0. The first starts at word 0
// with its length in word 3; the second starts at word l1 with its length in word l1 + 3. With l1
// = 8 and l2 = 4, the second length is word 11, the second segment is words 8 to 11, and the image
// needs 48 bytes. Bytes after the second segment are not examined.
uint32_t computeFirmwareChecksum(const uint8_t* words, uint32_t size) {
    const auto bytes = bytes_of(words, size);
    if (!words_inside(bytes, kLengthWord, 1)) return FIRMWARE_TOO_SHORT;
    const std::uint64_t l1 = word_at(bytes, kLengthWord);
    // Besides allowing the read of the second length, this proves that all l1 words of the first
    // segment are inside, so its sum needs no further test.
    if (!words_inside(bytes, l1 + kLengthWord, 1)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "computeFirmwareChecksum: first segment of %llu words past %u bytes",
                       static_cast<unsigned long long>(l1), size);
        return FIRMWARE_TOO_SHORT;
    }
    const std::uint64_t l2 = word_at(bytes, l1 + kLengthWord);
    // An empty segment would sum to 0 and pass, so zero lengths are refused before summing.
    if (l1 == 0 || l2 == 0) return FIRMWARE_BAD_STRUCTURE;
    if (segment_sum(bytes, 0, l1) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "computeFirmwareChecksum: first segment does not sum to 0");
        return FIRMWARE_BAD_STRUCTURE;
    }
    // So far only the second segment's length word is known to be inside, not its end, so this
    // must precede the sum.
    if (!words_inside(bytes, l1, l2)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "computeFirmwareChecksum: second segment of %llu words past %u bytes",
                       static_cast<unsigned long long>(l2), size);
        return FIRMWARE_TOO_SHORT;
    }
    if (segment_sum(bytes, l1, l2) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "computeFirmwareChecksum: second segment does not sum to 0");
        return FIRMWARE_BAD_STRUCTURE;
    }
    return FIRMWARE_VALID;
}

// Applies the chip and request conditions, then relies on the header text alone; no segment sums
// are computed for this chip.
uint32_t validateOrvelFirmware(const uint8_t* buffer, uint32_t size, const char* chip_name, uint32_t request) {
    if (!names_chip(chip_name, kOrvelChip) || request != FIRMWARE_UPDATE_REQUEST) return FIRMWARE_NOT_FOR_CHIP;
    return isOrvelFirmwareImage(buffer, size, chip_name);
}

// Needs the name at its fixed place and "Firmware" starting anywhere from byte 1 to 128. Success
// is 0, and the chip name plays no part.
uint32_t isOrvelFirmwareImage(const uint8_t* buffer, uint32_t size, const char* /*chip_name*/) {
    const auto bytes = bytes_of(buffer, size);
    if (!holds_at(bytes, kOrvelNameAt, kOrvelName)) return FIRMWARE_NOT_FOR_CHIP;
    // Each position is bounded by holds_at, so a short image simply fails to match; a word
    // starting at 128 needs 136 bytes.
    for (std::size_t at = kOrvelFirstWordAt; at <= kOrvelLastWordAt; ++at)
        if (holds_at(bytes, at, kFirmwareWord)) return 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "isOrvelFirmwareImage: no \"Firmware\" in the image's header");
    return FIRMWARE_NOT_FOR_CHIP;
}

// The caller's text must have room for ORVEL_VERSION_TEXT_SIZE bytes. A null or short buffer gives
// "0.0.0", and the return value is 0 in every case, so it does not signal failure.
uint32_t GetOrvelFirmwareVersionFromImage(const uint8_t* buffer, uint32_t size, char* text) {
    if (text == nullptr) return 0;
    const auto bytes = bytes_of(buffer, size);
    std::uint32_t version = 0;
    if (bytes.size() >= kOrvelVersionAt + 4) version = brenik::le::load32(bytes, kOrvelVersionAt);
    // The parts print in hexadecimal and the top byte is dropped: bytes 02 0A 01 00 load as
    // 0x00010A02 and give "1.a.2".
    std::snprintf(text, ORVEL_VERSION_TEXT_SIZE, "%x.%x.%x", (version >> 16) & 0xFFu, (version >> 8) & 0xFFu,
                  version & 0xFFu);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetOrvelFirmwareVersionFromImage: version %s", text);
    return 0;
}

// Answers 1 for a match and 0 for none, but a null buffer gives a status code instead, so compare
// the result with 1.
uint32_t isCorrectFirmwareMBImage(const uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return FIRMWARE_NOT_FOR_CHIP;
    return size >= sizeof kMbSignature && std::memcmp(buffer, kMbSignature, sizeof kMbSignature) == 0 ? 1 : 0;
}

uint32_t getMBImageVersionInFirmware(const uint8_t* block, uint32_t size, SCnaFlashImageVersions* versions) {
    if (block == nullptr || versions == nullptr) return 0;
    std::uint8_t* version = versions->MbiVersion.Existing;
    // Cleared first, so a short block or a wrong signature leaves zeros rather than an earlier
    // version; the return value is 0 either way.
    std::memset(version, 0, sizeof versions->MbiVersion.Existing);
    if (size >= kBytesRead && isCorrectFirmwareMBImage(block, size) == 1)
        std::memcpy(version, block + kVersionAt, sizeof versions->MbiVersion.Existing);
    // The last two parts are padded to two decimal digits: bytes 1, 2, 3 log as 1.02.03.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "getMBImageVersionInFirmware: MBI version %d.%02d.%02d", version[0], version[1],
                   version[2]);
    return 0;
}

}  // extern "C"
