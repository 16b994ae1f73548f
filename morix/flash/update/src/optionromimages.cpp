// Option-ROM and multiboot image files: the whole-file reader, the two walks
// that fit every common image of a chain to one adapter (from an open file,
// or in memory with the size rules of the request's region), a listing of a
// file's images and a buffer dump read back.
//
// Image files come from the user, so both walks are bounded: an image whose
// ROM header or data structure would pass the end of the buffer (or of the
// file), or an image of length 0 that is not the last one, ends the walk
// with 22 instead of leading it outside the bytes or round in place.
#include "morix/optionromimages.h"

#include "imagefile.h"
#include "multibootupdate_build.h"
#include "morix_boundary.h"

#include "morix/bios.h"
#include "morix/corelog.h"
#include "morix/efi.h"
#include "bootimage.h"
#include "morix/fcode.h"
#include "morix/firmware.h"
#include "morix/logmessage.h"
#include "optionromfile_internal.h"
#include "pciheader_internal.h"

#include "brenik/byteorder.h"

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

namespace bi = morix::boot_image;

// Results of the reader and the walks (besides the checks' own).
constexpr uint32_t kReadOk = 0;
constexpr uint32_t kCannotOpen = 1;
constexpr uint32_t kReadError = 2;
constexpr uint32_t kFileTooLarge = 6;
constexpr uint32_t kNoCheckRan = 1;       // file walk: the first header read's result
constexpr uint32_t kNoImageChecked = 10;  // in-memory walk: its starting status
constexpr uint32_t kFirstHeaderUnreadable = 25;
constexpr uint32_t kHeaderSignature = PCI_CHAIN_NOT_VALID;  // 22: also an image passing the end
constexpr uint32_t kDataSignature = PCI_CHAIN_NO_PCIR;      // 23
constexpr uint32_t kFirmwareTooLarge = 30;
constexpr uint32_t kBootCodeWrongSize = 31;
constexpr uint32_t kMultibootWrongSize = 32;
constexpr uint32_t kDumpCannotCreate = 170;
constexpr uint32_t kDumpCannotReopen = 1;

// Results of the BIOS check that end the in-memory walk at once.
constexpr uint32_t kBiosNotForAdapter = 10;
constexpr uint32_t kBiosSubsystemMismatch = 11;

constexpr std::size_t kMeasureChunk = 0x10000;
constexpr uint32_t kFirmwareMaxSize = 0x40000;
constexpr uint32_t kBootCodeSize = 0x40000;
constexpr uint32_t kMultibootSize = 0x100000;

// The OEM board whose chip texts carry the suffix "s".
constexpr uint16_t kSuffixBoardSubsystem = 0x0170;
constexpr uint16_t kSuffixBoardVendor = 0x1028;

using morix::flash::File;

// One image's place as a walk reads it.
enum class ImageRead { Ok, PastEnd, NoHeaderSignature, NoDataSignature };

struct BufferImage {
    ImageRead read;
    const SPciDataStructure* pcir;
};

// The image at `at` of the buffer: its ROM header and the read part of its
// data structure must lie inside, with both signatures.
BufferImage image_in_buffer(std::span<const uint8_t> buffer, std::size_t at) {
    if (at >= buffer.size()) return {ImageRead::PastEnd, nullptr};
    const auto rest = buffer.subspan(at);
    const SPciRomHeader* header = nullptr;
    const SPciDataStructure* pcir = nullptr;
    GetHeaderAndData(rest.data(), static_cast<uint32_t>(rest.size()), &header, &pcir);
    if (pcir != nullptr) return {ImageRead::Ok, pcir};
    if (rest.size() >= 2 && (rest[0] != 0x55 || rest[1] != 0xAA)) return {ImageRead::NoHeaderSignature, nullptr};
    if (header == nullptr) return {ImageRead::PastEnd, nullptr};
    const std::size_t data_at = GetDataOffset(header);
    if (data_at > rest.size() || rest.size() - data_at < PCI_DATA_STRUCTURE_READ) return {ImageRead::PastEnd, nullptr};
    return {ImageRead::NoDataSignature, nullptr};
}

uint32_t walk_status_of(ImageRead read) {
    return read == ImageRead::NoDataSignature ? kDataSignature : kHeaderSignature;
}

bool firmware_check_ends_walk(uint32_t status) {
    return status == FIRMWARE_BAD_STRUCTURE || status == FIRMWARE_NOT_FOR_CHIP || status == FIRMWARE_VALID;
}

// ---- the file-based walk ------------------------------------------------------

long file_size_of(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    return std::ftell(file);
}

struct FileImage {
    ImageRead read;
    std::array<uint8_t, PCI_FILE_HEADER_READ> header{};
    std::array<uint8_t, PCI_FILE_HEADER_READ> pcir{};

    const SPciRomHeader* rom() const { return reinterpret_cast<const SPciRomHeader*>(header.data()); }
    const SPciDataStructure* data() const { return reinterpret_cast<const SPciDataStructure*>(pcir.data()); }
};

// Reads the two records of the image at `at` from the file; a record that
// would be read past the file's end is told apart from a missing signature.
FileImage image_in_file(std::FILE* file, long file_size, uint64_t at) {
    FileImage image{ImageRead::PastEnd};
    const auto fits = [&](uint64_t from) {
        return file_size >= 0 && from <= static_cast<uint64_t>(file_size) &&
               static_cast<uint64_t>(file_size) - from >= PCI_FILE_HEADER_READ;
    };
    if (!fits(at)) return image;
    if (GetFileImageHeader(file, image.header.data(), image.pcir.data(), static_cast<uint32_t>(at)) != 0) {
        image.read = ImageRead::Ok;
        return image;
    }
    if (image.header[0] != 0x55 || image.header[1] != 0xAA) {
        image.read = ImageRead::NoHeaderSignature;
    } else {
        image.read = fits(at + GetDataOffset(image.rom())) ? ImageRead::NoDataSignature : ImageRead::PastEnd;
    }
    return image;
}

}  // namespace

namespace morix::flash {

ChipTexts::ChipTexts(uint16_t device_id, uint16_t ssdid, uint16_t ssvid) {
    const char* suffix = ssdid == kSuffixBoardSubsystem && ssvid == kSuffixBoardVendor ? "s" : "";
    std::snprintf(chip, sizeof chip, "YDQ%04X%s", device_id, suffix);
    std::snprintf(hw_type, sizeof hw_type, "%04X%s", device_id, suffix);
}

namespace {

// The checks and patches of one common image at `at`, as the in-memory walk
// runs them: 0 or the status the walk goes on with, or `ends` set with the
// status that ends it.
struct ImageOutcome {
    uint32_t status;
    bool ends;
};

// The in-memory walk stops at the BIOS check's 10 and 11 only, the file
// walk at any failing first check.
enum class BiosCheckEnds { on_mismatch, on_any_failure };

ImageOutcome fit_bios(std::span<uint8_t> image, uint32_t at, const AdapterIdentity& adapter, const ChipTexts& texts,
                      BiosCheckEnds ends) {
    const auto size = static_cast<uint32_t>(image.size());
    uint32_t status = Validate(image.data(), size, texts.hw_type, at);
    const bool mismatch = status == kBiosNotForAdapter || status == kBiosSubsystemMismatch;
    if (mismatch || (ends == BiosCheckEnds::on_any_failure && status != 0)) return {status, true};
    status = UpdateImage(adapter.ssdid, adapter.ssvid, image.data(), size, adapter.model.c_str(), texts.chip, at);
    if (status != 0) return {status, true};
    if (ComputeChecksum(1, image.data(), size, at) == 1) status = Validate(image.data(), size, texts.hw_type, at);
    return {status, false};
}

ImageOutcome fit_fcode(std::span<uint8_t> image, uint32_t at, const AdapterIdentity& adapter, const ChipTexts& texts,
                       int fcode_variant) {
    const auto size = static_cast<uint32_t>(image.size());
    const auto sbus = static_cast<uint32_t>(fcode_variant != 0);
    uint32_t status = validateFCode(image.data(), size, texts.hw_type, sbus, at);
    if (status != 0) return {status, true};
    status = updateImageFCode(adapter.ssdid, adapter.ssvid, image.data(), size, texts.chip, at);
    if (status != 0) return {status, true};
    return {validateFCode(image.data(), size, texts.hw_type, sbus, at), false};
}

ImageOutcome fit_efi(std::span<uint8_t> image, uint32_t at, const AdapterIdentity& adapter, const ChipTexts& texts) {
    const auto size = static_cast<uint32_t>(image.size());
    uint32_t status = ValidateEFI(image.data(), size, texts.hw_type, at);
    if (status != 0) return {status, true};
    status = UpdateImageEFI(adapter.ssdid, adapter.ssvid, image.data(), size, texts.chip, at);
    if (status != 0) return {status, true};
    return {ValidateEFI(image.data(), size, texts.hw_type, at), false};
}

// Which images of a chain are checked: common BIOS images, and FCode and
// EFI images when the adapter's chip shares the common build. Null: passed
// over.
std::optional<ImageOutcome> fit_image(std::span<uint8_t> image, uint32_t at, const SPciDataStructure& pcir,
                                      const AdapterIdentity& adapter, const ChipTexts& texts, int fcode_variant,
                                      BiosCheckEnds bios_ends = BiosCheckEnds::on_mismatch) {
    const auto size = static_cast<uint32_t>(image.size());
    if (IsBiosImage(&pcir) != 0) {
        if (isCommonBIOSImage(image.data(), size, at) == 0) return std::nullopt;
        return fit_bios(image, at, adapter, texts, bios_ends);
    }
    if (IsFcodeImage(&pcir) != 0) {
        if (isCommonFCodeImage(image.data(), texts.hw_type) == 0) return std::nullopt;
        return fit_fcode(image, at, adapter, texts, fcode_variant);
    }
    if (IsEfiImage(&pcir) != 0) {
        if (isCommonEFIImage(image.data(), texts.hw_type) == 0) return std::nullopt;
        return fit_efi(image, at, adapter, texts);
    }
    return std::nullopt;
}

// The size rules of the request's region; the region may become 0xFF.
// Returns the status the walk starts with, or `ends` with the final one.
ImageOutcome size_rules(std::span<uint8_t> image, uint32_t& region, const ChipTexts& texts) {
    const auto size = static_cast<uint32_t>(image.size());
    if (region == 0) region = kAllRegions;
    switch (region) {
    case kFirmwareRegion: {
        if (size > kFirmwareMaxSize) return {kFirmwareTooLarge, true};
        const uint32_t status = validateFirmware(image.data(), size, texts.chip, FIRMWARE_UPDATE_REQUEST);
        return {status, firmware_check_ends_walk(status)};
    }
    case kBootCodeRegion:
        if (size != kBootCodeSize) return {kBootCodeWrongSize, true};
        break;
    case kAllRegions:
        if (size != kMultibootSize) return {kMultibootWrongSize, true};
        break;
    default: region = kAllRegions; break;
    }
    return {kNoImageChecked, false};
}

}  // namespace

uint32_t check_multiboot_image(std::span<uint8_t> image, uint32_t& region, const AdapterIdentity& adapter,
                               int fcode_variant) {
    const ChipTexts texts(adapter.device_id, adapter.ssdid, adapter.ssvid);
    const ImageOutcome start = size_rules(image, region, texts);
    if (start.ends) return start.status;
    uint32_t status = start.status;
    std::size_t at = 0;
    for (uint32_t number = 1;; ++number) {
        const BufferImage found = image_in_buffer(image, at);
        if (found.read != ImageRead::Ok) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "validateUpdateMultibootOptionROM: image %u at 0x%zx: %s", number, at,
                           found.read == ImageRead::NoDataSignature ? "Failed to recognize data signature!"
                                                                    : "Failed to recognize header signature!");
            return walk_status_of(found.read);
        }
        const auto offset = static_cast<uint32_t>(at);
        if (const auto outcome = fit_image(image, offset, *found.pcir, adapter, texts, fcode_variant)) {
            if (outcome->ends) return outcome->status;
            status = outcome->status;
        }
        if (IsLastImage(found.pcir) != 0) return status;
        const std::size_t length = GetImageLength(found.pcir);
        if (length == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "validateUpdateMultibootOptionROM: image %u has length 0", number);
            return kHeaderSignature;
        }
        at += length;
    }
}

}  // namespace morix::flash

namespace {

namespace mf = morix::flash;

// The file walk's handling of one image after the first: common images are
// checked and patched; a failing first check or patch ends the walk.
mf::ImageOutcome fit_file_image(std::span<uint8_t> buffer, uint32_t at, const SPciDataStructure& pcir,
                                const mf::AdapterIdentity& adapter, const mf::ChipTexts& texts, int fcode_variant,
                                uint32_t status) {
    if (const auto outcome =
            mf::fit_image(buffer, at, pcir, adapter, texts, fcode_variant, mf::BiosCheckEnds::on_any_failure))
        return *outcome;
    return {status, false};
}

uint32_t file_walk(std::FILE* file, std::span<uint8_t> buffer, const mf::AdapterIdentity& adapter, int fcode_variant) {
    const mf::ChipTexts texts(adapter.device_id, adapter.ssdid, adapter.ssvid);
    if (morix::flash::requested_region() == mf::kFirmwareRegion) {
        const uint32_t firmware =
            validateFirmware(buffer.data(), static_cast<uint32_t>(buffer.size()), texts.chip, FIRMWARE_UPDATE_REQUEST);
        if (firmware_check_ends_walk(firmware)) return firmware;
    }
    const long file_size = file_size_of(file);
    uint64_t at = 0;
    FileImage image = image_in_file(file, file_size, at);
    if (image.read == ImageRead::PastEnd) return kHeaderSignature;
    if (image.read != ImageRead::Ok) return kFirstHeaderUnreadable;
    PrintDataStructure(image.rom(), image.data(), 1);

    uint32_t status = kNoCheckRan;
    if (IsBiosImage(image.data()) != 0) {
        const auto size = static_cast<uint32_t>(buffer.size());
        if (isCommonBIOSImage(buffer.data(), size, 0) == 0) return Validate(buffer.data(), size, texts.hw_type, 0);
        const mf::ImageOutcome first = fit_file_image(buffer, 0, *image.data(), adapter, texts, fcode_variant, status);
        if (first.ends) return first.status;
        status = first.status;
    }
    for (uint32_t number = 2; IsLastImage(image.data()) == 0; ++number) {
        const uint32_t length = GetImageLength(image.data());
        if (length == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "validateUpdateOptionROM: image %u has length 0", number - 1);
            return kHeaderSignature;
        }
        at += length;
        image = image_in_file(file, file_size, at);
        if (image.read == ImageRead::PastEnd) return kHeaderSignature;
        if (image.read != ImageRead::Ok) return status;
        PrintDataStructure(image.rom(), image.data(), number);
        if (at > buffer.size()) return kHeaderSignature;  // the file is longer than the image read
        const mf::ImageOutcome outcome =
            fit_file_image(buffer, static_cast<uint32_t>(at), *image.data(), adapter, texts, fcode_variant, status);
        if (outcome.ends) return outcome.status;
        status = outcome.status;
    }
    return status;
}

// ---- the listing --------------------------------------------------------------

// The listing goes to the core log as information, whatever level the image
// printer gives its lines.
void listing_write(morix::LogLevel /*level*/, const char* format, std::va_list args) {
    std::array<char, 512> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    CoreLogMessage(MESSAGE_TYPE_INFO, "%s", text.data());
}
constexpr morix::LogSink kListing{listing_write};

}  // namespace

extern "C" {

uint32_t validateOptionROMFile(const char* path, uint8_t* buffer, int32_t* maxSize) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (path == nullptr) return kCannotOpen;
        const File file(std::fopen(path, "rb"));
        if (!file) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "validateOptionROMFile: Unable to open file %s", path);
            return kCannotOpen;
        }
        if (buffer == nullptr || maxSize == nullptr) return kReadError;
        // Measured through a chunk of our own, so that a caller's buffer smaller
        // than a chunk is never written past.
        std::vector<uint8_t> chunk(kMeasureChunk);
        uint64_t measured = 0;
        for (;;) {
            const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
            measured += got;
            if (got < chunk.size()) break;
        }
        if (std::ferror(file.get()) != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "validateOptionROMFile: Error reading file %s", path);
            return kReadError;
        }
        std::rewind(file.get());
        if (*maxSize < 0 || static_cast<uint64_t>(*maxSize) < measured) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "validateOptionROMFile: File size %llu exceeds the maximum %d",
                           static_cast<unsigned long long>(measured), *maxSize);
            return kFileTooLarge;
        }
        if (std::fread(buffer, 1, static_cast<std::size_t>(measured), file.get()) != measured) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "validateOptionROMFile: Error reading file %s", path);
            return kReadError;
        }
        return kReadOk;
    });
}

uint32_t validateUpdateOptionROM(FILE* file, uint16_t subSystemId, uint16_t subVendorId, uint8_t* buffer, uint32_t size,
                                 const char* model, uint16_t deviceId, int fcodeVariant) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (file == nullptr) return kFirstHeaderUnreadable;
        const std::span<uint8_t> bytes = buffer == nullptr ? std::span<uint8_t>{} : std::span(buffer, size);
        const mf::AdapterIdentity adapter{subSystemId, subVendorId, deviceId, model == nullptr ? "" : model};
        return file_walk(file, bytes, adapter, fcodeVariant);
    });
}

uint32_t validateUpdateMultibootOptionROM(uint16_t subSystemId, uint16_t subVendorId, uint8_t* buffer, uint32_t size,
                                          const char* model, uint16_t deviceId, int fcodeVariant) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const std::span<uint8_t> bytes = buffer == nullptr ? std::span<uint8_t>{} : std::span(buffer, size);
        const mf::AdapterIdentity adapter{subSystemId, subVendorId, deviceId, model == nullptr ? "" : model};
        SOptionROMRequest* request = getUserOptionROMReq();
        uint32_t region = request != nullptr ? request->Region : 0;
        const uint32_t status = mf::check_multiboot_image(bytes, region, adapter, fcodeVariant);
        if (request != nullptr) request->Region = region;
        return status;
    });
}

uint32_t scanOptionROMFile(int /*unused*/, const char* path) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const File file(path == nullptr ? nullptr : std::fopen(path, "rb"));
        if (!file) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "Unable to open file!");
            return kCannotOpen;
        }
        const long file_size = file_size_of(file.get());
        uint64_t at = 0;
        for (uint32_t number = 1;; ++number) {
            const FileImage image = image_in_file(file.get(), file_size, at);
            if (image.read != ImageRead::Ok) break;
            bi::print_data_structure(kListing, image.rom(), image.data(), number);
            CoreLogMessage(MESSAGE_TYPE_INFO, "Boot code address is: 0x%llx (%llu)",
                           static_cast<unsigned long long>(at), static_cast<unsigned long long>(at));
            const uint32_t length = GetImageLength(image.data());
            at += length;
            if (IsLastImage(image.data()) != 0 || length == 0) break;
        }
        CoreLogMessage(MESSAGE_TYPE_INFO, "FW address is: 0x%llx (%llu)", static_cast<unsigned long long>(at),
                       static_cast<unsigned long long>(at));
        return 0;
    });
}

uint32_t dumpFlashBufferToFile(int /*unused*/, uint8_t* buffer, uint32_t length, const char* path) {
    if (path == nullptr || (buffer == nullptr && length != 0)) return kDumpCannotCreate;
    File out(std::fopen(path, "wb"));
    if (!out) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "Unable to open file '%s' for writing!", path);
        return kDumpCannotCreate;
    }
    // The buffer is cleared and read back only once the whole of it is in
    // the file: a short write would otherwise leave it zeroed.
    const bool written = std::fwrite(buffer, 1, length, out.get()) == length;
    const bool closed = std::fclose(out.release()) == 0;
    if (!written || !closed) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "Unable to write file '%s'!", path);
        return kDumpCannotCreate;
    }
    const File in(std::fopen(path, "rb"));
    if (!in) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "Unable to open file '%s' for reading!", path);
        return kDumpCannotReopen;
    }
    if (length == 0) return 0;
    std::memset(buffer, 0, length);
    if (std::fread(buffer, 1, length, in.get()) != length) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "Unable to read file '%s' back!", path);
        return kDumpCannotReopen;
    }
    return 0;
}

}  // extern "C"
