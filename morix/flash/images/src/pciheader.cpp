// PCI expansion-ROM images: field readers, code-type tests, the bounded
// read of one image's header and data structure, its debug log, and the
// read of an image's two records from a file.
#include "pciheader_internal.h"

#include "morix/logmessage.h"

#include "brenik/byteorder.h"

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Reads and checks PCI expansion-ROM images, in memory or in a file. The in-memory checks go
// through GetHeaderAndData, which finds the two records by signature and bounds; the field readers
// and code-type tests then work on the data structure it hands back. Functions that log have a
// body taking a log sink, and the exported versions pass the one that writes to the tool log. The
// chain walks rely on three answers from here: whether an image is valid, how long it is and
// whether it is the last.
constexpr std::uint8_t kRomSignature[2] = {0x55, 0xAA};
// Four characters without a terminating zero: compare it with memcmp over its size, not as a C
// string.
constexpr char kPcirSignature[4] = {'P', 'C', 'I', 'R'};
// Only the top bit of the indicator byte counts, so 0x80 and 0x81 both mark the last image and
// 0x01 does not.
constexpr std::uint8_t kLastImageBit = 0x80;
constexpr std::size_t kDirectLineSize = 256;

// Device IDs of images that stand in a chain but are no driver.
constexpr std::uint16_t kVpdImage = 1;
constexpr std::uint16_t kFirstRiscImage = 2;
constexpr std::uint16_t kSecondRiscImage = 3;

uint16_t device_id(const SPciDataStructure& pcir) { return brenik::le::load16(pcir.DeviceID); }

// A null structure answers 0 for every type, so the tests built on this need no check of their own
// before them.
uint32_t code_type_is(const SPciDataStructure* pcir, std::uint8_t type) {
    return pcir != nullptr && pcir->CodeType == type ? 1 : 0;
}

const char* identity_text(std::uint16_t id) {
    switch (id) {
    case kVpdImage: return "(VPD data)";
    case kFirstRiscImage: return "(first-generation RISC firmware)";
    case kSecondRiscImage: return "(second-generation RISC firmware)";
    default: return "";
    }
}

const char* type_text(std::uint8_t type) {
    switch (type) {
    case PCI_CODE_TYPE_X86: return "(Intel X86 PC compatible)";
    case PCI_CODE_TYPE_FCODE: return "(PCI Open firmware)";
    case PCI_CODE_TYPE_PXE: return "(Hewlett-Packard PA RISC)";
    case PCI_CODE_TYPE_EFI: return "(EFI driver)";
    default: return "";
    }
}

// The signature as text, with anything unprintable shown as '.'.
struct SignatureText {
    // One byte longer than the signature and zero-filled, so the text stays terminated whatever
    // the four bytes hold.
    char text[sizeof kPcirSignature + 1]{};
    explicit SignatureText(const SPciDataStructure& pcir) {
        for (std::size_t i = 0; i < sizeof kPcirSignature; ++i) {
            const std::uint8_t c = pcir.Signature[i];
            text[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
        }
    }
};

// The data structure of the image when both signatures are present and
// inside, else null; validity beyond the signatures is not asked.
const SPciDataStructure* signed_data(const uint8_t* image, uint32_t size) {
    const SPciDataStructure* pcir = nullptr;
    // The result is dropped because it is also 0 for VPD and RISC firmware images and unknown code
    // types. The pointer is still set for those, so a caller can learn their length and last-image
    // flag.
    GetHeaderAndData(image, size, nullptr, &pcir);
    return pcir;
}

// Fills `out` with exactly PCI_FILE_HEADER_READ bytes. A shorter read counts as failure, so a
// record too close to the end of the file is refused even if its own fields would fit.
bool read_at(const morix::LogSink& log, FILE* file, long offset, std::uint8_t* out, const char* what) {
    if (std::fseek(file, offset, SEEK_SET) != 0) {
        morix::log_to(log, morix::LogLevel::error, "GetFileImageHeader: unable to seek to the %s at 0x%lx", what,
                      offset);
        return false;
    }
    if (std::fread(out, 1, PCI_FILE_HEADER_READ, file) != PCI_FILE_HEADER_READ) {
        morix::log_to(log, morix::LogLevel::error, "GetFileImageHeader: unable to read the %s at 0x%lx", what, offset);
        return false;
    }
    return true;
}

// The tool's exported reads log straight to the tool log at every level,
// as they always have (the shared sink writes only while debug is on).
int message_type(morix::LogLevel level) {
    switch (level) {
    case morix::LogLevel::debug: return MESSAGE_TYPE_DEBUG;
    case morix::LogLevel::information: return MESSAGE_TYPE_INFO;
    case morix::LogLevel::warning: return MESSAGE_TYPE_WARNING;
    case morix::LogLevel::error: break;
    }
    // Errors, and any value outside the enumeration, end up here.
    return MESSAGE_TYPE_ERROR;
}

// Formats the line first and passes it on as an argument of "%s", so a percent sign in the
// finished text is not taken as a conversion. Text beyond 255 characters is cut off.
void tool_direct_write(morix::LogLevel level, const char* format, std::va_list args) {
    std::array<char, kDirectLineSize> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    TUVOLogMessage(message_type(level), "%s", text.data());
}

constexpr morix::LogSink kToolDirect{tool_direct_write};

}  // namespace

namespace morix::boot_image {

void print_data_structure(const LogSink& log, const SPciRomHeader* header, const SPciDataStructure* pcir,
                          uint32_t image_number) {
    if (header == nullptr || pcir == nullptr) return;
    const std::uint16_t id = device_id(*pcir);
    constexpr LogLevel debug = LogLevel::debug;
    log_to(log, debug, "PCI image %u %s", image_number, IsLastImage(pcir) != 0 ? "(Last)" : "(More)");
    log_to(log, debug, "  Signature  : %s", SignatureText(*pcir).text);
    log_to(log, debug, "  Vendor ID  : %04X", brenik::le::load16(pcir->VendorID));
    log_to(log, debug, "  Device ID  : %04X %s", id, identity_text(id));
    // The minor number is stored first: bytes 05 02 print as 2.5.
    log_to(log, debug, "  Revision   : %u.%u", pcir->CodeRevision[1], pcir->CodeRevision[0]);
    log_to(log, debug, "  Length     : %u bytes", GetImageLength(pcir));
    log_to(log, debug, "  Code type  : %02X %s", pcir->CodeType, type_text(pcir->CodeType));
}

uint32_t is_this_pci_image(const LogSink& log, const uint8_t* image, uint32_t size) {
    const uint32_t valid = GetHeaderAndData(image, size, nullptr, nullptr);
    // The two bytes are read only when the buffer holds them; a null or shorter image gives 0
    // without a log line.
    if (image != nullptr && size >= sizeof kRomSignature) {
        log_to(log, LogLevel::debug, "IsThisPciImage: %02X %02X: %s", image[0], image[1],
               valid != 0 ? "valid" : "not valid");
    }
    return valid;
}

// Checks the two signatures only: device ID, code type and image length are left to the caller. On
// a result of 0 the buffers may already hold bytes from the file, so their content counts only
// after a 1.
uint32_t file_image_header(const LogSink& log, FILE* file, uint8_t header[PCI_FILE_HEADER_READ],
                           uint8_t pcir[PCI_FILE_HEADER_READ], uint32_t offset) {
    if (file == nullptr || header == nullptr || pcir == nullptr) {
        log_to(log, LogLevel::error, "GetFileImageHeader: no file or no buffer");
        return 0;
    }
    const long at = static_cast<long>(offset);
    if (!read_at(log, file, at, header, "image header")) return 0;
    if (std::memcmp(header, kRomSignature, sizeof kRomSignature) != 0) {
        log_to(log, LogLevel::error, "Failed to recognize header signature!");
        return 0;
    }
    // The data offset is relative to the image, not the file: an image at 0x200 with data offset
    // 0x1C has its data structure at 0x21C.
    const long data_at = at + brenik::le::load16(header + offsetof(SPciRomHeader, DataOffset));
    if (!read_at(log, file, data_at, pcir, "data structure")) return 0;
    if (std::memcmp(pcir, kPcirSignature, sizeof kPcirSignature) != 0) {
        log_to(log, LogLevel::error, "Failed to recognize data signature!");
        return 0;
    }
    return 1;
}

}  // namespace morix::boot_image

extern "C" {

uint16_t GetDataOffset(const SPciRomHeader* header) {
    return header == nullptr ? 0 : brenik::le::load16(header->DataOffset);
}

// The field counts units of PCI_IMAGE_UNIT bytes and is widened to 32 bits before the
// multiplication. Both a null pointer and a zero field give 0, which chain walks must treat as an
// error, since adding it would leave them on the same image.
uint32_t GetImageLength(const SPciDataStructure* pcir) {
    return pcir == nullptr ? 0 : uint32_t{brenik::le::load16(pcir->ImageLength)} * PCI_IMAGE_UNIT;
}

uint16_t GetDataLength(const SPciDataStructure* pcir) { return pcir == nullptr ? 0 : brenik::le::load16(pcir->Length); }

uint32_t IsBiosImage(const SPciDataStructure* pcir) { return code_type_is(pcir, PCI_CODE_TYPE_X86); }
uint32_t IsFcodeImage(const SPciDataStructure* pcir) { return code_type_is(pcir, PCI_CODE_TYPE_FCODE); }
uint32_t IsPXEImage(const SPciDataStructure* pcir) { return code_type_is(pcir, PCI_CODE_TYPE_PXE); }
uint32_t IsEfiImage(const SPciDataStructure* pcir) { return code_type_is(pcir, PCI_CODE_TYPE_EFI); }

uint32_t IsLastImage(const SPciDataStructure* pcir) {
    return pcir != nullptr && (pcir->Indicator & kLastImageBit) != 0 ? 1 : 0;
}

// Looks at the device ID alone: 1, 2 and 3 answer 0, any other ID answers 1 whatever the vendor.
uint32_t IsDriverImage(const SPciDataStructure* pcir) {
    if (pcir == nullptr) return 0;
    const std::uint16_t id = device_id(*pcir);
    return id != kVpdImage && id != kFirstRiscImage && id != kSecondRiscImage ? 1 : 0;
}

// GetHeaderAndData does not ask this, so an image of another vendor can still be valid there.
uint32_t IsVendorImage(const SPciDataStructure* pcir) {
    return pcir != nullptr && brenik::le::load16(pcir->VendorID) == PCI_VENDOR_ID_BRENIK ? 1 : 0;
}

// Success comes in stages, and the pointers tell how far it got: a null `*header` means no ROM
// signature or too few bytes, a null `*pcir` alone means the data structure is outside or
// unsigned. Both can be set while the result is 0. They point into the caller's buffer and last no
// longer than it does.
uint32_t GetHeaderAndData(const uint8_t* image, uint32_t size, const SPciRomHeader** header,
                          const SPciDataStructure** pcir) {
    // Cleared before any check, so that each early return leaves null rather than a stale pointer
    // from a previous image.
    if (header != nullptr) *header = nullptr;
    if (pcir != nullptr) *pcir = nullptr;
    if (image == nullptr || size < PCI_ROM_HEADER_SIZE) return 0;
    if (std::memcmp(image, kRomSignature, sizeof kRomSignature) != 0) return 0;
    const auto* rom = reinterpret_cast<const SPciRomHeader*>(image);
    if (header != nullptr) *header = rom;
    const std::size_t at = GetDataOffset(rom);
    // The first comparison protects the subtraction, which is unsigned: with size 0x200 and offset
    // 0x300 it would wrap to a huge number and pass the second test.
    if (at > size || size - at < PCI_DATA_STRUCTURE_READ) return 0;
    if (std::memcmp(image + at, kPcirSignature, sizeof kPcirSignature) != 0) return 0;
    const auto* data = reinterpret_cast<const SPciDataStructure*>(image + at);
    if (pcir != nullptr) *pcir = data;
    // An image with device ID 2 gets 0 here although its signatures match and `*pcir` is set; the
    // same holds for a code type above PCI_CODE_TYPE_EFI.
    return IsDriverImage(data) != 0 && data->CodeType <= PCI_CODE_TYPE_EFI ? 1 : 0;
}

void PrintDataStructure(const SPciRomHeader* header, const SPciDataStructure* pcir, uint32_t image_number) {
    morix::boot_image::print_data_structure(kToolDirect, header, pcir, image_number);
}

uint32_t IsThisPciImage(const uint8_t* image, uint32_t size) {
    return morix::boot_image::is_this_pci_image(kToolDirect, image, size);
}

// These tests share one path: when a signature is absent, signed_data gives null and the field
// reader turns that into 0. A 0 therefore means either "another kind" or "no image at all".
uint32_t IsThisBiosImage(const uint8_t* image, uint32_t size) { return IsBiosImage(signed_data(image, size)); }
uint32_t IsThisFcodeImage(const uint8_t* image, uint32_t size) { return IsFcodeImage(signed_data(image, size)); }
uint32_t IsThisEFIImage(const uint8_t* image, uint32_t size) { return IsEfiImage(signed_data(image, size)); }
uint32_t IsThisPXEImage(const uint8_t* image, uint32_t size) { return IsPXEImage(signed_data(image, size)); }
uint32_t IsThisLastImage(const uint8_t* image, uint32_t size) { return IsLastImage(signed_data(image, size)); }
// 0 stands both for an image without its signatures and for one whose length field is zero.
uint32_t ImageSectorLength(const uint8_t* image, uint32_t size) { return GetImageLength(signed_data(image, size)); }

uint32_t GetFileImageHeader(FILE* file, uint8_t header[PCI_FILE_HEADER_READ], uint8_t pcir[PCI_FILE_HEADER_READ],
                            uint32_t offset) {
    return morix::boot_image::file_image_header(kToolDirect, file, header, pcir, offset);
}

}  // extern "C"
