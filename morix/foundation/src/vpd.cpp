// Vital product data: the adapter read, tag and checksum checks, keyword
// look-ups and rewrites, and the displays.
#include "morix/vpd.h"

#include "brenik/byteorder.h"
#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"
#include "adapterstatus_internal.h"
#include "morix/api_services.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "ossimpl_internal.h"
#include "morix/print.h"
#include "utils_internal.h"
#include "morix_boundary.h"
#include "adapter_texts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Treats a VPD image as a chain of records, each opening with three header bytes, and walks that
// chain to check, search, rewrite or print it. read_vpd supplies the image for calls that take a
// device. record_at decodes one record, and each walk that knows the image size moves on by its
// step only after testing fits. unbounded_walk and printTags get no size and stop only at the end
// tag. UpdateVpdField and parseVPD change the caller's buffer in place and write nothing to an
// adapter. Look-ups check for both tags first, so a missing tag is reported apart from a missing
// keyword.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// Both header layouts take three bytes: a tag with a 16-bit length, or two keyword letters with an
// 8-bit length. That lets a walk test the header's fit before it knows which kind it has.
constexpr std::size_t kHeaderSize = 3;
constexpr std::size_t kLineSize = 256;
constexpr std::size_t kWorkSize = 128;
constexpr std::size_t kModelSize = 32;
// The three limits are inclusive. Types below 8 are refused by GetHBAVPDData, types up to 15 are
// read with the small size, and types up to 12 show their version lines, so type 13 is read small
// but displayed without versions.
constexpr CoreYdqType kFirstVpdChipType = 8;
constexpr CoreYdqType kLastSmallVpdChipType = 15;
constexpr CoreYdqType kLastVersionShowingChipType = 12;

using Bytes = std::span<const uint8_t>;

// How a walk reads a zero byte where a record should start.
enum class ZeroByte { skip, keyword, unknown };

enum class Kind { end, area, id_string, keyword, zero };

// One record of an image as a walk meets it.
struct Record {
    std::size_t offset = 0;
    Kind kind = Kind::keyword;
    std::size_t length = 0;  // data bytes after the three header bytes
    std::size_t step = 0;    // bytes to the next record
    bool fits = false;       // header and data lie within the image
};

// The record at `offset`; the caller has checked offset < image.size().
Record record_at(Bytes image, std::size_t offset, ZeroByte zero) {
    Record r;
    r.offset = offset;
    const uint8_t tag = image[offset];
    // The end tag counts as fitting with its single byte, since it may be the last byte of the
    // image. Its step stays 0, so a walk has to stop here.
    if (tag == VPD_TAG_END) {
        r.kind = Kind::end;
        r.fits = true;
        return r;
    }
    const bool header_fits = offset + kHeaderSize <= image.size();
    if (tag == VPD_TAG_READ_ONLY || tag == VPD_TAG_READ_WRITE) {
        r.kind = Kind::area;
        // An area's own length is not used. Stepping over just its header makes the records inside
        // the area the next ones the walk meets.
        r.step = kHeaderSize;
        r.fits = header_fits;
        return r;
    }
    if (tag == 0 && zero == ZeroByte::skip) {
        r.kind = Kind::zero;
        r.step = kHeaderSize;
        r.fits = header_fits;
        return r;
    }
    r.kind = tag == VPD_TAG_ID_STRING ? Kind::id_string : Kind::keyword;
    if (!header_fits) return r;
    // The identifier string has a 16-bit little-endian length after its tag, so length bytes 10 00
    // (hex) give 16 data bytes and a step of 19. A keyword has two letters first and one length
    // byte third, which limits its data to 255 bytes.
    r.length = r.kind == Kind::id_string ? brenik::le::load16(image, offset + 1) : image[offset + 2];
    r.step = kHeaderSize + r.length;
    r.fits = offset + r.step <= image.size();
    return r;
}

// Reads the second letter without a bounds test, so callers check r.fits first. An empty keyword
// matches nothing, and the test for it also keeps keyword[1] from being read past the terminator.
bool is_keyword(Bytes image, const Record& r, const char* keyword) {
    return r.kind == Kind::keyword && keyword[0] != '\0' && image[r.offset] == static_cast<uint8_t>(keyword[0]) &&
           image[r.offset + 1] == static_cast<uint8_t>(keyword[1]);
}

// Compares exactly two bytes, so both the record and the name must hold at least two.
bool keyword_is(const uint8_t* record, std::string_view name) {
    return record[0] == static_cast<uint8_t>(name[0]) && record[1] == static_cast<uint8_t>(name[1]);
}

bool keyword_in(const uint8_t* record, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return keyword_is(record, n); });
}

// Record data carries no terminator, so strnlen bounds the scan by the record's length. Zero
// padding ends the text early: eight data bytes holding "AB" and six zeros give a two-character
// string.
std::string as_text(const uint8_t* data, std::size_t length) {
    const auto* text = reinterpret_cast<const char*>(data);
    return std::string(text, strnlen(text, length));
}

// Trim works in place on a C string, hence the zero-filled work array. Copying at most 127
// characters leaves its last byte as the terminator; longer values are cut there.
std::string trimmed(const uint8_t* data, std::size_t length) {
    char work[kWorkSize] = {};
    const std::string text = as_text(data, std::min(length, kWorkSize - 1));
    std::memcpy(work, text.data(), text.size());
    Trim(work);
    return work;
}

// An adapter's VPD image as read through the FC library.
struct VpdRead {
    int status = VPD_OK;         // 0, 115 or 164
    SDStatusCode sd_status = 0;  // the library's status of a failed read
    std::vector<uint8_t> image;
};

// The image is meaningful only when status is VPD_OK. After a failed read it still has its full
// allocated size, so callers must look at status and not at whether the image is empty.
VpdRead read_vpd(const SDMDevice& device) {
    VpdRead result;
    // Type 15 still gets the small size and type 16 is the first to get the large one.
    const uint32_t wanted = CoreGetYDQType(&device) > kLastSmallVpdChipType ? VPD_SIZE_LARGE : VPD_SIZE_SMALL;
    try {
        result.image.assign(wanted, 0);
    } catch (const std::bad_alloc&) {
        result.status = MORIX_TOOL_OUT_OF_MEMORY;
        return result;
    }
    uint32_t size = wanted;
    result.sd_status = SDGetVpd(device.DeviceHandle, 0, result.image.data(), &size);
    if (result.sd_status != SD_ERR_NONE) {
        result.status = VPD_NOT_FOUND;
        return result;
    }
    // The size the library reports back is what the later steps use; it can
    // never reach past the buffer read into.
    result.image.resize(std::min(size, wanted));
    return result;
}

std::string model_text(const SDMDevice& device) {
    const auto& node = device.DeviceNodeProperty;
    // The extra byte keeps the text terminated even when the model name fills the whole field of
    // the device node.
    char input[sizeof node.Model + 1] = {};
    std::memcpy(input, node.Model, sizeof node.Model);
    char output[sizeof node.Model + MORIX_OEM_SUFFIX_MAX + 1] = {};
    StripEndWhiteSpace(input, output);
    std::string model(output, strnlen(output, kModelSize - 1));
    // The suffix is added once, and only if the result stays within 31 characters: a 29-character
    // model becomes 31, while a 30-character one is left as it is.
    if (isULMOHBA(&device) != 0 && model.find("-S") == std::string::npos && model.size() + 2 < kModelSize)
        model += "-S";
    return model;
}

// The 8-bit sum the checksum walks build up to (and including) the first
// data byte of "RV"; nullopt when no complete "RV" record comes before the
// end of the image or its end tag.
struct ChecksumPoint {
    uint8_t sum_before_byte = 0;  // the sum of every byte before the checksum byte
    std::size_t byte_offset = 0;
};

// Adds up bytes modulo 256 from the start of the image, area headers included. Passing a null
// caller silences the per-record log line, as UpdateVpdField does when it recomputes the checksum.
std::optional<ChecksumPoint> checksum_point(Bytes image, const char* caller) {
    uint8_t sum = 0;
    for (std::size_t offset = 0; offset < image.size();) {
        // Zero bytes are read as keyword records here, so their header and data are summed like
        // any other record. UpdateVpdField walks in the same mode, and the two have to agree on
        // where records start.
        const Record r = record_at(image, offset, ZeroByte::keyword);
        if (r.kind == Kind::end || !r.fits) return std::nullopt;
        if (r.kind == Kind::area) {
            for (std::size_t i = 0; i < kHeaderSize; ++i) sum = static_cast<uint8_t>(sum + image[offset + i]);
        } else if (is_keyword(image, r, "RV")) {
            // Without a data byte there is no place for a checksum, so an empty "RV" is treated
            // like a missing one.
            if (r.length == 0) return std::nullopt;
            for (std::size_t i = 0; i < kHeaderSize; ++i) sum = static_cast<uint8_t>(sum + image[offset + i]);
            // The header of "RV" belongs to the sum but its data does not. With "RV" at offset
            // 0x40 the checksum byte is at 0x43, and the sum covers offsets 0 to 0x42.
            return ChecksumPoint{sum, offset + kHeaderSize};
        } else {
            if (caller != nullptr)
                TUVOLogMessage(kDebug, "%s: opcode=0x%x len_value=%zu", caller, image[offset], r.length);
            for (std::size_t i = 0; i < r.step; ++i) sum = static_cast<uint8_t>(sum + image[offset + i]);
        }
        offset += r.step;
    }
    return std::nullopt;
}

// Where the lookup walk finds `keyword`: its record, or the status that
// ends the walk (164 at the end tag, the end of the image or a record that
// would cross it).
std::optional<Record> find_keyword(Bytes image, const char* keyword) {
    for (std::size_t offset = 0; offset < image.size();) {
        const Record r = record_at(image, offset, ZeroByte::skip);
        if (r.kind == Kind::end || !r.fits) return std::nullopt;
        if (is_keyword(image, r, keyword)) return r;
        offset += r.step;
    }
    return std::nullopt;
}

void show_line(const char* line, bool console, bool log) {
    if (log) TUVOLogMessage(kDebug, "printVpdFieldData: %s", line);
    if (console) zefxPrint("%s\n", line);
}

// One display line of a record: its text and where it goes.
struct DisplayLine {
    std::string text;
    bool console = false;
    bool log = false;
    bool hidden_with_versions = false;
};

// The label column and ": " take 33 characters, so with a 256-byte line a value is cut after 222
// characters.
std::string labelled(const char* label, std::string_view value) {
    char line[kLineSize];
    std::snprintf(line, sizeof line, "%-31s: %.*s", label, static_cast<int>(value.size()), value.data());
    return line;
}

std::string labelled_byte(const char* label, const uint8_t* data, uint32_t length) {
    char line[kLineSize];
    // An empty record shows 00, because its data pointer already points at the next record.
    std::snprintf(line, sizeof line, "%-31s: %02x", label, length > 0 ? data[0] : 0);
    return line;
}

// Plain keyword lines: label, console or log only, hidden with versions,
// trimmed value.
struct KeywordLine {
    const char* keyword;
    const char* label;
    bool console;
    bool hidden;
    bool trim;
};

// Looked up by display_line, which takes the first entry whose two letters match. A keyword that
// has no entry here or case there, such as VA, yields no line at all. RM and V9 share a label but
// remain visible when versions are hidden.
constexpr KeywordLine kKeywordLines[] = {
    {"PN", "Part Number", true, false, false},
    {"EC", "Engineering Date Code", true, false, false},
    {"CC", "Custom Card Identification", false, false, false},
    {"SN", "Serial Number", true, false, false},
    {"V0", "Misc. Information", true, false, false},
    {"V2", "Manufacturing Date Code", true, true, false},
    {"MN", "Manufacturing Id", true, false, false},
    {"V1", "EFI Driver Version", true, true, true},
    {"V3", "Firmware Version", true, true, true},
    {"V4", "BIOS Version", true, true, true},
    {"V5", "FCode Version", true, true, true},
    {"RM", "Flash Image Version", true, false, true},
    {"V9", "Flash Image Version", true, false, true},
    {"FC", "FC Code", true, false, false},
    {"FN", "Fru Number", true, false, false},
    {"YA", "Asset Tag", false, false, false},
};

std::optional<DisplayLine> display_line(const uint8_t* record, const uint8_t* data, uint32_t length) {
    // Tags are single bytes and are tested before keywords, so the second byte of a tag record,
    // which is part of its length, is not mistaken for a keyword letter.
    switch (record[0]) {
    case VPD_TAG_ID_STRING: return DisplayLine{labelled("Product Identifier", as_text(data, length)), true, true};
    // An empty value leaves 33 characters, ending in ": ". Cutting at 32 keeps the 31-character
    // label column and the colon and drops the trailing blank.
    case VPD_TAG_READ_ONLY: return DisplayLine{labelled("VPD-R Tag", "").substr(0, 32), false, true};
    case VPD_TAG_READ_WRITE: return DisplayLine{labelled("VPD-W Tag", "").substr(0, 32), false, true};
    case VPD_TAG_END: return DisplayLine{labelled("End Tag", "").substr(0, 32), false, true};
    default: break;
    }
    if (keyword_is(record, "RV")) return DisplayLine{labelled_byte("Checksum & Reserved", data, length), false, true};
    if (keyword_is(record, "RW")) return DisplayLine{labelled_byte("Remaining RW Data", data, length), false, true};
    if (keyword_is(record, "VV")) {
        // Only the digits are kept, so "01.23a" shows as 0123. The added newline, with the one the
        // print call writes, leaves an empty line after this entry.
        std::string digits;
        for (char c : trimmed(data, length)) {
            if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
        }
        return DisplayLine{labelled("Flash Image Version (Morr)", digits + "\n"), true, false};
    }
    for (const KeywordLine& entry : kKeywordLines) {
        if (!keyword_is(record, entry.keyword)) continue;
        const std::string value = entry.trim ? trimmed(data, length) : as_text(data, length);
        // Log is the opposite of console, so each table keyword goes to one of the two and not
        // both.
        return DisplayLine{labelled(entry.label, value), entry.console, !entry.console, entry.hidden};
    }
    return std::nullopt;
}

// A walk of the display kind (zero bytes stepped over) calling `show` for
// every record within the image.
template <typename Show>
void display_walk(Bytes image, Show show) {
    for (std::size_t offset = 0; offset < image.size();) {
        const Record r = record_at(image, offset, ZeroByte::skip);
        // A record that crosses the end stops the display quietly; the lines already shown stay,
        // and the end tag line is not printed.
        if (!r.fits) return;
        if (r.kind != Kind::zero) {
            const uint8_t* record = image.data() + offset;
            // The end tag can be the last byte of the image, so its data pointer is set to the tag
            // itself rather than three bytes beyond it. The length passed is 0, so show has
            // nothing to read there.
            const uint8_t* data = r.kind == Kind::end ? record : record + kHeaderSize;
            show(record, data, static_cast<uint32_t>(r.kind == Kind::area ? 0 : r.length));
        }
        if (r.kind == Kind::end) return;
        offset += r.step;
    }
}

// Walks a verified image that carries no size, to its end tag.
template <typename Show>
void unbounded_walk(const uint8_t* buffer, Show show) {
    for (const uint8_t* record = buffer;;) {
        const uint8_t tag = record[0];
        if (tag == VPD_TAG_END) {
            show(record, record, 0);
            return;
        }
        if (tag == VPD_TAG_READ_ONLY || tag == VPD_TAG_READ_WRITE) {
            show(record, record + kHeaderSize, 0);
            record += kHeaderSize;
        } else if (tag == 0) {
            record += kHeaderSize;
        } else {
            const std::size_t length = tag == VPD_TAG_ID_STRING ? (record[1] | (record[2] << 8)) : record[2];
            show(record, record + kHeaderSize, static_cast<uint32_t>(length));
            record += kHeaderSize + length;
        }
    }
}

// The version keywords parseVPD normalises: number of fields and log line.
struct VersionKeyword {
    const char* keyword;
    int fields;
    // Used directly as the format string with the new version text as its one argument, so each
    // entry needs exactly one %s.
    const char* log;
};

constexpr VersionKeyword kVersionKeywords[] = {
    {"V1", 2, "EFI Version: %s\n"},
    {"V3", 3, "Firmware Version: %s\n"},
    {"V4", 2, "BIOS Version: %s\n"},
    {"V5", 2, "Fcode Version: %s\n"},
    {"RM", 3, "Flash Image Version: %s\n"},
    {"V9", 3, "Flash Image Version: %s\n"},
    {"VA", 3, "Family Firmware Version: %s\n"},
};

// parseVPD passes over these unchanged. A keyword found neither here nor in kVersionKeywords ends
// its walk with VPD_MALFORMED, so a new keyword has to be added to one of the two lists.
constexpr std::string_view kSteppedKeywords[] = {"EC", "MN", "YA", "RV", "CC", "PN", "SN", "V0", "V2"};

// Two-character decimal field at `at` of the record's data (only the bytes
// the record holds), kept in 8 bits.
uint8_t version_field(const uint8_t* data, std::size_t length, std::size_t at) {
    char text[3] = {};
    // Positions past the record's data stay zero in text, so a field that is missing altogether
    // converts to 0. atoi stops at the first non-digit, so "2 " gives 2.
    for (std::size_t i = 0; i < 2 && at + i < length; ++i) text[i] = static_cast<char>(data[at + i]);
    return static_cast<uint8_t>(std::atoi(text));
}

void normalise_version(uint8_t* data, std::size_t length, const VersionKeyword& version) {
    char text[16];
    // Fields are taken from fixed columns 0, 3 and 6, each two characters wide with a separator
    // between. "01.2 .03" therefore reads as 1, 2 and 3 and is written back as "01.02.03".
    const uint8_t a = version_field(data, length, 0);
    const uint8_t b = version_field(data, length, 3);
    if (version.fields == 2) {
        std::snprintf(text, sizeof text, "%02d.%02d", a, b);
    } else {
        const uint8_t c = version_field(data, length, 6);
        std::snprintf(text, sizeof text, "%02d.%02d.%02d", a % 100, b, c);
    }
    // The record keeps its length, so the records after it do not move. Longer text is cut to fit,
    // and a shorter one is followed by zeros that clear the old value: 8 characters in a 16-byte
    // record leave 8 zeros.
    const std::size_t n = std::min(std::strlen(text), length);
    std::memset(data, 0, length);
    std::memcpy(data, text, n);
    TUVOLogMessage(kDebug, version.log, text);
}

}  // namespace

extern "C" {

// Looks for the tag value anywhere in the buffer, not just at offset 0, so success means the byte
// is present and not that a record starts there. An empty buffer reports the tag missing.
int verifyVpdStartTag(const uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return VPD_NO_START_TAG;
    return std::find(buffer, buffer + size, VPD_TAG_ID_STRING) != buffer + size ? 0 : VPD_NO_START_TAG;
}

// A data byte with the end tag's value also satisfies this test. The walks must still handle
// reaching the end of the image without meeting an end record.
int verifyVpdEndTag(const uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return VPD_NO_END_TAG;
    return std::find(buffer, buffer + size, VPD_TAG_END) != buffer + size ? 0 : VPD_NO_END_TAG;
}

// A null or empty buffer counts as blank, which is what lets UpdateVpdField turn one away before
// it touches the data. Otherwise every byte must be equal, and that value must be FF or 00 (hex);
// a mix of the two is not blank.
int IsBlankVpd(const uint8_t* buffer, uint32_t size) {
    TUVOLogMessage(kDebug, "IsBlankVpd: Enter");
    int blank = 1;
    if (buffer != nullptr && size > 0) {
        const uint8_t first = buffer[0];
        const bool all_same = std::all_of(buffer, buffer + size, [first](uint8_t b) { return b == first; });
        blank = (first == 0xFF || first == 0x00) && all_same ? 1 : 0;
    }
    TUVOLogMessage(kDebug, "IsBlankVpd: Exit, bVpdIsBlank=%d", blank);
    return blank;
}

// The checksum byte must bring the sum of everything up to and including itself to 0 modulo 256.
// If the bytes before it sum to C4 (hex), it has to be 3C. Bytes after it are not covered, and an
// image without a usable "RV" record fails.
int verifyVpdChecksum(const uint8_t* buffer, uint32_t size) {
    TUVOLogMessage(kDebug, "verifyVpdChecksum: Enter.");
    int result = VPD_BAD_CHECKSUM;
    uint8_t sum = 0;
    if (buffer != nullptr) {
        const Bytes image(buffer, size);
        if (const auto point = checksum_point(image, "verifyVpdChecksum")) {
            const uint8_t checksum = image[point->byte_offset];
            // The logged offset is that of the "RV" record, three bytes before the checksum byte.
            TUVOLogMessage(kDebug, "verifyVpdChecksum: pchksum at offset 0x%zx=0x%x.", point->byte_offset - kHeaderSize,
                           checksum);
            sum = static_cast<uint8_t>(point->sum_before_byte + checksum);
            if (sum == 0) result = VPD_OK;
        }
    }
    TUVOLogMessage(kDebug, "verifyVpdChecksum: chksum=0x%x", sum);
    TUVOLogMessage(kDebug, "verifyVpdChecksum: return %d", result);
    return result;
}

int checkVpdCheckSum(const SDMDevice* device) {
    if (device == nullptr) return VPD_MALFORMED;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const VpdRead read = read_vpd(*device);
        const int result = read.status != VPD_OK
                               ? read.status
                               : verifyVpdChecksum(read.image.data(), static_cast<uint32_t>(read.image.size()));
        TUVOLogMessage(kDebug, "checkVpdCheckSum: HBA inst=%d Status=%d", device->DeviceNumber, result);
        return result;
    });
}

// Returns output in each shown path of the copy. Tag records other than the identifier, and
// keywords with no rule below such as CC, leave output as the caller set it, so a caller that
// needs a defined result should put an empty string there first.
char* getVpdTagField(const uint8_t* keyword, const uint8_t* data, uint32_t length, char* output, uint32_t outputSize) {
    if (keyword == nullptr || data == nullptr || output == nullptr || outputSize == 0) return output;
    return morix::at_c_boundary<morix::NullOutcomes<char>>([&]() -> char* {
        auto put = [&](const std::string& text) {
            // snprintf cuts the text to outputSize - 1 characters and terminates it, so a short
            // output buffer gives a shortened value and no error.
            std::snprintf(output, outputSize, "%.*s", static_cast<int>(text.size()), text.c_str());
        };
        if (keyword[0] == VPD_TAG_ID_STRING)
            put(as_text(data, length));
        else if (keyword[0] == VPD_TAG_END || keyword[0] == VPD_TAG_READ_ONLY || keyword[0] == VPD_TAG_READ_WRITE)
            return output;
        else if (keyword_in(keyword, {"RV", "RW"}))
            put(as_text(data, std::min<uint32_t>(length, 2)));
        else if (keyword_in(keyword, {"PN", "EC", "SN", "V0", "MN"}))
            put(as_text(data, length));
        else if (keyword_in(keyword, {"V1", "V2", "V3", "V4", "V5", "V9", "VA", "YA", "FC", "FN", "VV", "RM"})) {
            std::string text = as_text(data, length);
            std::vector<char> work(text.begin(), text.end());
            // Trim needs a terminated, writable string. This buffer is sized to the value, so
            // unlike trimmed it does not cut at 127 characters.
            work.push_back('\0');
            Trim(work.data());
            put(work.data());
        }
        return output;
    });
}

int retrieveSpecificVpdField(const SDMDevice* device, const char* keyword, char* output, uint32_t outputSize) {
    TUVOLogMessage(kDebug, "retrieveSpecificVpdField: Enter...");
    if (output == nullptr || keyword == nullptr) return VPD_NOT_FOUND;
    TUVOLogMessage(kDebug, "retrieveSpecificVpdField: VPD Tag=%s", keyword);
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        int result = VPD_NOT_FOUND;
        if (device != nullptr) {
            const VpdRead read = read_vpd(*device);
            const Bytes image(read.image);
            if (read.status == VPD_NOT_FOUND) {
                TUVOLogMessage(kDebug, "Unable to read VPD of this HBA %u). Error=(x%x) (%s)!", device->DeviceNumber,
                               read.sd_status, SDGetErrorString(read.sd_status));
            }
            // The steps go from general to specific: a failed read, a missing start tag, a missing
            // end tag, then the search. result keeps VPD_NOT_FOUND if the keyword is absent or
            // device is null, and output is then not written.
            if (read.status != VPD_OK) {
                result = read.status;
            } else if (verifyVpdStartTag(image.data(), static_cast<uint32_t>(image.size())) != 0) {
                TUVOLogMessage(kDebug, "RetrieveSpecificVPDField: No start tag found");
                return VPD_NO_START_TAG;
            } else if (verifyVpdEndTag(image.data(), static_cast<uint32_t>(image.size())) != 0) {
                TUVOLogMessage(kDebug, "RetrieveSpecificVPDField: No end tag found");
                return VPD_NO_END_TAG;
            } else if (const auto found = find_keyword(image, keyword)) {
                const uint8_t* record = image.data() + found->offset;
                getVpdTagField(record, record + kHeaderSize, static_cast<uint32_t>(found->length), output, outputSize);
                TUVOLogMessage(kDebug, "RetrieveSpecificVPDField: %s = %s", keyword, output);
                result = VPD_OK;
            }
        }
        TUVOLogMessage(kDebug, "RetrieveSpecificVPDField: exit %d", result);
        return result;
    });
}

// VPD_OK means the tags were found, not that a serial number was. With no "SN" record output is
// left alone, so callers can preset it to an empty string to tell the two apart.
int getSerialNoFromVPD(const uint8_t* buffer, uint32_t size, char* output, uint32_t outputSize) {
    if (output == nullptr) return VPD_NO_OUTPUT;
    if (buffer == nullptr) return VPD_MALFORMED;
    if (verifyVpdStartTag(buffer, size) != 0) {
        TUVOLogMessage(kDebug, "getSerialNoFromVPD: No start tag found");
        return VPD_CORRUPTED;
    }
    if (verifyVpdEndTag(buffer, size) != 0) {
        TUVOLogMessage(kDebug, "getSerialNoFromVPD: No end tag found");
        return VPD_CORRUPTED;
    }
    const Bytes image(buffer, size);
    if (const auto found = find_keyword(image, "SN")) {
        const uint8_t* record = buffer + found->offset;
        getVpdTagField(record, record + kHeaderSize, static_cast<uint32_t>(found->length), output, outputSize);
        TUVOLogMessage(kDebug, "getSerialNoFromVPD: SN = %s", output);
    }
    return VPD_OK;
}

// Replaces the data of every record with this keyword and then renews the checksum. The buffer is
// untouched on each return before the rewrite; on VPD_BAD_CHECKSUM the new data is already in it.
int UpdateVpdField(uint8_t* buffer, uint32_t size, const char* keyword, const char* data) {
    TUVOLogMessage(kDebug, "UpdateVpdField: Enter opcode=%s, Field data=%s", keyword ? keyword : "", data ? data : "");
    if (IsBlankVpd(buffer, size) != 0) {
        TUVOLogMessage(kDebug, "UpdateVpdField: Detected a blank VPD!");
        return VPD_BLANK;
    }
    if (verifyVpdStartTag(buffer, size) != 0) {
        TUVOLogMessage(kDebug, "UpdateVpdField: No start tag found");
        return VPD_MALFORMED;
    }
    if (verifyVpdEndTag(buffer, size) != 0) {
        TUVOLogMessage(kDebug, "UpdateVpdField: No end tag found");
        return VPD_MALFORMED;
    }
    if (keyword == nullptr || data == nullptr) return VPD_MALFORMED;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const std::span<uint8_t> image(buffer, size);
        // Every record to rewrite is found first, so that an image whose walk
        // runs into a record crossing its end is left exactly as it was.
        std::vector<Record> matches;
        int status = VPD_NOT_FOUND;
        // The loop has no end condition because leaving the image and meeting the end tag are
        // different results: the first sets VPD_MALFORMED, the second keeps VPD_NOT_FOUND, which
        // stands if nothing matched.
        for (std::size_t offset = 0;;) {
            if (offset >= image.size()) {
                status = VPD_MALFORMED;
                break;
            }
            const Record r = record_at(image, offset, ZeroByte::keyword);
            if (r.kind == Kind::end) break;
            if (!r.fits) {
                TUVOLogMessage(kDebug, "UpdateVpdField: Exit, status=%d", VPD_MALFORMED);
                return VPD_MALFORMED;
            }
            if (is_keyword(image, r, keyword)) matches.push_back(r);
            offset += r.step;
        }
        // A walk that runs off the image without meeting its end record leaves
        // the image as it was, matches or not: rewriting them could overwrite
        // the stray 0x78 that let the tag check pass.
        if (matches.empty() || status == VPD_MALFORMED) {
            TUVOLogMessage(kDebug, "UpdateVpdField: Exit, status=%d", status);
            return status;
        }
        const std::size_t data_length = std::strlen(data);
        for (const Record& r : matches) {
            TUVOLogMessage(kDebug, "UpdateVpdField: vpdFieldLen=%zu", r.length);
            uint8_t* target = buffer + r.offset + kHeaderSize;
            // The record length is fixed, so nothing after it moves. "ABC" written to an 8-byte
            // record becomes three letters and five zeros, while a 10-character value loses its
            // last two.
            const std::size_t n = std::min(data_length, r.length);
            std::memcpy(target, data, n);
            std::memset(target + n, 0, r.length - n);
            TUVOLogMessage(kDebug, "UpdateVpdField: VPD \"%c%c\" updated!", buffer[r.offset], buffer[r.offset + 1]);
        }
        TUVOLogMessage(kDebug, "UpdateVpdField: Calculating vpd checksum....");
        // This must follow the rewrite, since the sum covers any changed record that lies before
        // "RV". If no usable "RV" exists nothing is stored, and the check below returns
        // VPD_BAD_CHECKSUM.
        if (const auto point = checksum_point(image, nullptr)) {
            // The value that completes the sum to 0x100: C4 gives 3C (hex), and a sum of 0 gives
            // 0x100, which the cast reduces to 0.
            const auto checksum = static_cast<uint8_t>(0x100 - point->sum_before_byte);
            buffer[point->byte_offset] = checksum;
            TUVOLogMessage(kDebug, "UpdateVpdField: mychksum=0x%x", checksum);
        }
        if (verifyVpdChecksum(buffer, size) != 0) {
            TUVOLogMessage(kDebug, "UpdateVpdField: Detected bad checksum!");
            return VPD_BAD_CHECKSUM;
        }
        TUVOLogMessage(kDebug, "UpdateVpdField: New checksum has been verified successfully!");
        TUVOLogMessage(kDebug, "UpdateVpdField: Exit, status=%d", VPD_OK);
        return VPD_OK;
    });
}

void printVpdFieldData(const uint8_t* record, const uint8_t* data, uint32_t length, int hideVersions) {
    if (record == nullptr || data == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        const std::optional<DisplayLine> line = display_line(record, data, length);
        // Only the exact value 1 hides version lines; any other value shows them.
        if (!line || (line->hidden_with_versions && hideVersions == 1)) return;
        show_line(line->text.c_str(), line->console, line->log);
    });
}

// Unlike printVpdFieldData it has no way to hide versions, and lines not meant for the console go
// to debugPrint at level 4 instead of the log. parseVPD and printVdp print through it.
void printVpdField(const uint8_t* record, const uint8_t* data, uint32_t length) {
    if (record == nullptr || data == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        const std::optional<DisplayLine> line = display_line(record, data, length);
        if (!line) return;
        if (record[0] == VPD_TAG_ID_STRING)
            zefxPrint("%s\n", line->text.c_str());
        else if (line->console)
            zefxPrint("%s\n", line->text.c_str());
        else
            debugPrint(4, "%s\n", line->text.c_str());
    });
}

void DisplayVpdInfo(const SDMDevice* device, const uint8_t* buffer, uint32_t size) {
    TUVOLogMessage(kDebug, "DisplayVpdInfo: Enter...");
    // A null device hides the version lines, the same as a type above 12.
    const int hide = device != nullptr && CoreGetYDQType(device) <= kLastVersionShowingChipType ? 0 : 1;
    if (buffer != nullptr) {
        display_walk(Bytes(buffer, size), [hide](const uint8_t* record, const uint8_t* data, uint32_t length) {
            printVpdFieldData(record, data, length, hide);
        });
    }
    TUVOLogMessage(kDebug, "DisplayVpdInfo: Exit.");
}

int GetHBAVPDData(const SDMDevice* device) {
    if (device == nullptr) {
        zefxPrint("%s\n", morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int {
            const std::string model = model_text(*device);
            // Tested before the read, so an unsupported adapter is never asked for its VPD.
            // GetAllHBAsVPDData relies on the separate status to leave such adapters out of its
            // overall result.
            if (CoreGetYDQType(device) < kFirstVpdChipType) {
                zefxPrint("Operation not supported or disabled with current HBA %u (%s)!\n", device->DeviceNumber,
                          model.c_str());
                return VPD_NOT_SUPPORTED;
            }
            const VpdRead read = read_vpd(*device);
            if (read.status == MORIX_TOOL_OUT_OF_MEMORY) {
                zefxPrint("Unable to allocate memory!\n");
                return read.status;
            }
            if (read.status != VPD_OK) {
                zefxPrint("Unable to read VPD of this HBA %u). Error=(x%x) (%s)!\n", device->DeviceNumber,
                          read.sd_status, SDGetErrorString(read.sd_status));
                return read.status;
            }
            const auto size = static_cast<uint32_t>(read.image.size());
            const int start = verifyVpdStartTag(read.image.data(), size);
            // The end tag is looked for only after the start tag was found, so at most one of the
            // two is reported. The checksum plays no part here; checkVpdCheckSum is the call for
            // that.
            const int end = start == 0 ? verifyVpdEndTag(read.image.data(), size) : 0;
            if (start != 0 || end != 0) {
                if (start != 0)
                    TUVOLogMessage(kDebug, "RetrieveSpecificVPDField: No start tag found (error=%d)", start);
                else
                    TUVOLogMessage(kDebug, "RetrieveSpecificVPDField: No end tag found (error=%d)", end);
                zefxPrint("VPD of HBA %u might be corrupted!\n", device->DeviceNumber);
                return VPD_CORRUPTED;
            }
            PrintHBAHeader(device);
            DisplayVpdInfo(device, read.image.data(), size);
            return VPD_OK;
        },
        [] { zefxPrint("Unable to allocate memory!\n"); });
}

int GetAllHBAsVPDData(void) {
    const SDMDeviceList* list = GetMyDeviceList();
    if (list->Head == nullptr) {
        zefxPrint("%s\n", morix::kNoAdaptersText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    int overall = VPD_OK;
    for (const SDMDevice* device = list->Head; device != nullptr; device = device->Next) {
        if (isFCOeHBA(device) != 0) continue;
        const int result = GetHBAVPDData(device);
        // Keeps the last failure and carries on with the next adapter, so one bad adapter does not
        // hide the others. A later success does not clear it, and a list of only skipped or
        // unsupported adapters returns VPD_OK.
        if (result != VPD_OK && result != VPD_NOT_SUPPORTED) overall = result;
        // The interactive menu's wait for Enter belongs to the command-line
        // front end, whose menu mode is never on in this library.
        OSSSleep(1);
    }
    return overall;
}

// Rewrites version records to fixed two-digit fields and prints the identifier string on the way.
// The checksum byte is not renewed, so a checksum check belongs before this call. Records handled
// before a VPD_MALFORMED return stay rewritten.
int parseVPD(uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return VPD_MALFORMED;
    const std::span<uint8_t> image(buffer, size);
    for (std::size_t offset = 0; offset < image.size();) {
        uint8_t* record = buffer + offset;
        if (record[0] == VPD_TAG_END) return VPD_OK;
        const Record r = record_at(image, offset, ZeroByte::unknown);
        // A record that crosses the end of the image finishes the walk with VPD_OK, as does
        // running out of records; only an unaccepted record gives VPD_MALFORMED.
        if (!r.fits) return VPD_OK;
        if (r.kind == Kind::id_string) {
            printVpdField(record, record + kHeaderSize, static_cast<uint32_t>(r.length));
        } else if (record[0] == VPD_TAG_READ_ONLY) {
            // The read-only area's header: its keyword records follow.
        } else if (r.kind == Kind::keyword && std::any_of(std::begin(kSteppedKeywords), std::end(kSteppedKeywords),
                                                          [&](std::string_view k) { return keyword_is(record, k); })) {
            // Kept as they stand.
        } else {
            const auto* version = std::find_if(std::begin(kVersionKeywords), std::end(kVersionKeywords),
                                               [&](const VersionKeyword& v) { return keyword_is(record, v.keyword); });
            // The kind is tested as well as the name, so only a true keyword record is rewritten.
            // A zero byte arrives here as a keyword but matches no entry, and is refused.
            if (r.kind != Kind::keyword || version == std::end(kVersionKeywords)) return VPD_MALFORMED;
            normalise_version(record + kHeaderSize, r.length, *version);
        }
        offset += r.step;
    }
    return VPD_OK;
}

void printVdp(const uint8_t* buffer) {
    if (buffer == nullptr) return;
    unbounded_walk(buffer, [](const uint8_t* record, const uint8_t* data, uint32_t length) {
        printVpdField(record, data, length);
    });
}

void DumpVpd(const uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return;
    // The separator after every sixteenth byte is a newline. For 20 bytes that gives one full row
    // and a row of four, which the next line ends; 32 bytes need no extra newline.
    for (uint32_t i = 0; i < size; ++i) std::printf("%02x%c", buffer[i], (i + 1) % 16 == 0 ? '\n' : ' ');
    if (size % 16 != 0) std::printf("\n");
}

void printTags(const uint8_t* buffer) {
    if (buffer == nullptr) return;
    const uint8_t* record = buffer;
    for (; record[0] != VPD_TAG_END;) {
        const uint8_t tag = record[0];
        // Area lengths are used here, unlike in the other walks, so the whole area is stepped over
        // and its keywords are not visited. The output is thus an outline of the top-level tags
        // with their lengths in hex.
        const std::size_t length = tag == VPD_TAG_ID_STRING || tag == VPD_TAG_READ_ONLY || tag == VPD_TAG_READ_WRITE
                                       ? static_cast<std::size_t>(record[1] | (record[2] << 8))
                                       : record[2];
        if (tag == VPD_TAG_ID_STRING || tag == VPD_TAG_READ_ONLY || tag == VPD_TAG_READ_WRITE)
            std::printf(" 0x%02x  %04zX\n", tag, length);
        record += kHeaderSize + length;
    }
    std::printf(" 0x%02x\n", record[0]);
}

// Prints the record in raw form, with no labels or trimming. The precision in the formats bounds
// the reads, as neither the keyword letters nor the data are terminated; a zero byte in the data
// still ends the text early.
void printField(const uint8_t* record, const uint8_t* data, uint32_t length) {
    if (record == nullptr || data == nullptr) return;
    const uint8_t tag = record[0];
    if (tag == VPD_TAG_ID_STRING) {
        std::printf(" 0x%02x  \"%.*s\"\n", tag, static_cast<int>(length), reinterpret_cast<const char*>(data));
    } else if (tag == VPD_TAG_READ_ONLY || tag == VPD_TAG_READ_WRITE || tag == VPD_TAG_END) {
        std::printf(" 0x%02x\n", tag);
    } else if (keyword_in(record, {"RV", "RW"})) {
        std::printf(" \"%2.2s\"  %02x\n", reinterpret_cast<const char*>(record), length > 0 ? data[0] : 0);
    } else {
        std::printf(" \"%2.2s\"  \"%.*s\"\n", reinterpret_cast<const char*>(record), static_cast<int>(length),
                    reinterpret_cast<const char*>(data));
    }
}

// Follows the same walk as printVdp and has the same need for an end tag, but shows every record
// through printField, including keywords that have no display label.
void printVdp2(const uint8_t* buffer) {
    if (buffer == nullptr) return;
    unbounded_walk(
        buffer, [](const uint8_t* record, const uint8_t* data, uint32_t length) { printField(record, data, length); });
}

}  // extern "C"
