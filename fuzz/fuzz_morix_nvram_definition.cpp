// Fuzzes the NVRAM definition files: one definition from the input goes
// through the three packers (port NVRAM, global NVRAM area, iSCSI area) and
// through the saved-file writer over a fixed image, for an adapter of the
// chip type the input picks, on a small simulated host loaded once.
//
// What must hold:
// - each packer answers only its documented statuses and neither reads nor
//   writes a byte past the image it is given (the image is a heap buffer of
//   exactly that size, so ASan sees any step past it);
// - a port image the packer built adds up to 0: a 256-byte one byte by
//   byte, a larger one and a global area word by word when the checksum
//   field the definition places lies on a word;
// - the writer answers 0 or 15 and reads nothing past its image;
// - for a byte-aligned definition (every field a whole number of bytes, so
//   every field starts on a byte) whose fields fill the image and whose
//   field lines keep their type in the saved form (the range or size and
//   the declared size before the first '=', a character field's two quotes
//   only there), packing the saved file with the iSCSI packer (no checksum,
//   no serial number) gives the image back, character fields as the saved
//   format shows them (a field whose first byte is 0 all blanks, control
//   bytes blanks).
//
// Input: [control][definition]. Control bits 0-2 pick the adapter (chip
// types 12, 15, 21, 24, 25, 27), bits 3-4 the image size (0 the chip's
// NVRAM size, 1 256 bytes, 2 and 3 the bytes the definition's fields
// cover), bit 5 turns the subsystem id check off, bit 6 asks the packers to
// program a serial number, bit 7 picks the generated form:
//   raw:       the definition text;
//   generated: [kind, parameter] pairs, each one line of a byte-aligned
//              definition (whole-byte numeric fields, some with blanks
//              in their range, character fields, keyword fields,
//              comments and blank lines).
#include "morix/nvramcommit.h"
#include "nvrampack_internal.h"
#include "morix/savenvram.h"
#include "morix/sdmdevice.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_input::one_of;
using fuzz_input::require;

// The largest image the definition's own extent may ask for.
constexpr std::uint32_t kMaxImage = 0x4000;
constexpr std::size_t kMaxLine = 4096;
constexpr std::uint32_t kMaxCharField = 80;

// The control byte.
constexpr std::uint8_t kAdapterMask = 0x07;
constexpr unsigned kSizeShift = 3;
constexpr std::uint8_t kSkipIdCheck = 0x20;
constexpr std::uint8_t kProgramSerial = 0x40;
constexpr std::uint8_t kGenerated = 0x80;

struct AdapterChoice {
    std::string_view serial;
    const char* device_id;
    int chip_type;
};

constexpr std::array<AdapterChoice, 6> kAdapters{{{"ND12", "0x2532", 12},
                                                  {"ND15", "0x8001", 15},
                                                  {"ND21", "0x8031", 21},
                                                  {"ND24", "0x2031", 24},
                                                  {"ND25", "0x2261", 25},
                                                  {"ND27", "0x2281", 27}}};

std::string fuzz_host() {
    std::vector<std::string> adapters;
    for (std::size_t i = 0; i < kAdapters.size(); ++i)
        adapters.push_back(
            fuzz_sim_host::adapter_json(kAdapters[i].serial, kAdapters[i].device_id, static_cast<int>(i) + 1));
    return fuzz_sim_host::host_json(adapters);
}

// The image every run saves: all byte values but '"' (which the saved
// format cannot carry in a character field), zeros included.
const std::vector<std::uint8_t>& fixed_image() {
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> out(kMaxImage);
        for (std::uint32_t i = 0; i < kMaxImage; ++i) {
            auto b = static_cast<std::uint8_t>(i * 157u + (i >> 8) * 31u + 7u);
            if (b == '"') b = 0;
            out[i] = b;
        }
        return out;
    }();
    return image;
}

struct Paths {
    std::string definition;
    std::string saved;
};

const Paths& paths() {
    static const Paths p = [] {
        char name[] = "/tmp/fuzz_nvram_definition.XXXXXX";
        require(::mkdtemp(name) != nullptr);
        return Paths{std::string(name) + "/definition.dat", std::string(name) + "/saved.dat"};
    }();
    return p;
}

void put(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    require(!out.fail());
}

std::uint64_t file_size(const std::string& path) {
    struct stat st {};
    require(::stat(path.c_str(), &st) == 0);
    return static_cast<std::uint64_t>(st.st_size);
}

struct CharField {
    std::uint32_t at;
    std::uint32_t size;
};

// What the definition's field lines make of an image, as the tokenizer
// types them: the bits they cover, whether every one is whole bytes and
// keeps its type in the saved form, its character fields, and where the
// last checksum line starts and ends (in whole bytes, as the packers count).
struct Layout {
    std::uint64_t bits = 0;
    bool aligned = true;
    bool saved_form_keeps_fields = true;
    bool too_long_line = false;
    std::vector<CharField> char_fields;
    bool has_checksum = false;
    std::uint64_t checksum_start = 0;
    std::uint64_t checksum_last = 0;
};

// Whether a field line's saved form ("<text up to its first '='> <value>")
// is typed as the same field.
bool keeps_type(const char* text, int index, bool character) {
    const int eq = indexOf(text, STR_DATA_START, 0);
    const int close = indexOf(text, STR_TYPE_END, 0);
    // The saved line must stay above the shortest field line.
    if (eq < 6 || close < 0 || close > eq || index > close) return false;
    if (character) return std::count(text, text + eq, DATA_FLAG_CHAR) == 2;
    const int minus = indexOf(text, DATA_FLAG_NUM, index);
    return minus >= 0 && minus < close;
}

Layout layout_of(const std::string& definition) {
    Layout out;
    std::size_t from = 0;
    while (from < definition.size()) {
        std::size_t end = definition.find('\n', from);
        end = end == std::string::npos ? definition.size() : end + 1;
        if (end - from > kMaxLine) {
            out.too_long_line = true;
            return out;
        }
        std::vector<char> line(definition.begin() + static_cast<std::ptrdiff_t>(from),
                               definition.begin() + static_cast<std::ptrdiff_t>(end));
        line.push_back('\0');
        from = end;
        const int index = parseDataType(line.data());
        const std::uint16_t type = getDataType();
        if ((type & TYPE_UNKNOWN) != 0 || (type & (TYPE_CHAR | TYPE_NUM)) == 0) continue;
        const bool character = (type & TYPE_CHAR) != 0;
        std::uint64_t width = 0;
        if (character) {
            const auto bytes =
                std::min<std::uint32_t>(static_cast<std::uint32_t>(getDataCharSize(line.data(), index)), kMaxCharField);
            if (out.bits % 8 == 0 && out.bits / 8 < kMaxImage)
                out.char_fields.push_back({static_cast<std::uint32_t>(out.bits / 8), bytes});
            width = std::uint64_t{bytes} * 8;
        } else {
            width = static_cast<std::uint64_t>(getDataNumSize(line.data(), index));
            if (width % 8 != 0) out.aligned = false;
        }
        if (!keeps_type(line.data(), index, character)) out.saved_form_keeps_fields = false;
        const std::uint64_t start = out.bits / 8;
        out.bits += width;
        if ((type & TYPE_CHECKSUM) != 0) {
            out.has_checksum = true;
            out.checksum_start = start;
            out.checksum_last = out.bits / 8 > start ? out.bits / 8 - 1 : out.bits / 8;
        }
    }
    return out;
}

// One line per [kind, parameter] pair, every field whole bytes.
std::string generated_definition(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<const char*, 4> kKeywordNames{"checksum", "serial number", "subsystem vendor ID",
                                                              "subsystem device ID"};
    static constexpr std::array<const char*, 4> kMaxima{"255", "65535", "16777215", "4294967295"};
    std::string out = "; generated definition\n";
    for (std::size_t at = 0; at + 1 < size; at += 2) {
        const std::uint8_t kind = data[at] % 5;
        const std::uint8_t p = data[at + 1];
        const std::string n = std::to_string(at / 2);
        switch (kind) {
        case 0: out += "[0-" + std::string(kMaxima[p % 4]) + "] Field " + n + " = " + std::to_string(p) + "\n"; break;
        case 1: {
            const unsigned length = p % (kMaxCharField + 1);
            out += "[\"" + std::to_string(length) + "\"] Text " + n + " = \"" + std::string(length, 'a') + "\"\n";
            break;
        }
        case 2: out += (p & 1) != 0 ? "\n" : "  ; comment " + n + "\n"; break;
        case 3:
            out += "\t[0-" + std::string(kMaxima[p % 2]) + "] " + kKeywordNames[(p >> 1) % 4] + " " + n + " = 0\n";
            break;
        default:
            out +=
                "[ 0 - " + std::string(kMaxima[(p >> 2) % 4]) + " ]\tSpaced " + n + " =\t" + std::to_string(p) + "\n";
            break;
        }
    }
    return out;
}

// A zero-filled heap image of exactly `size` bytes, so ASan sees any step
// past it (new[] of 0 bytes still gives a pointer the callers may be handed).
struct Exact {
    explicit Exact(std::uint32_t size) : bytes(new std::uint8_t[size]()), size(size) {}
    std::uint8_t* data() { return bytes.get(); }
    std::vector<std::uint8_t> copy() const { return {bytes.get(), bytes.get() + size}; }
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t size;
};

// The sum of the image's little-endian words of `width` bytes; bytes past
// the image count as 0.
std::uint32_t word_sum(const std::vector<std::uint8_t>& image, unsigned width) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < image.size(); ++i) sum += std::uint32_t{image[i]} << (8 * (i % width));
    return sum;
}

void check_port_image(const std::vector<std::uint8_t>& image, const Layout& layout) {
    if (image.size() == 256) {
        require((word_sum(image, 1) & 0xFFu) == 0);
    } else if (layout.has_checksum && layout.checksum_start >= 2 && (layout.checksum_start - 2) % 4 == 0) {
        require(word_sum(image, 4) == 0);
    }
}

void check_global_area(const std::vector<std::uint8_t>& image, const Layout& layout) {
    if (layout.has_checksum && layout.checksum_last >= 3 && (layout.checksum_last - 3) % 4 == 0)
        require(word_sum(image, 4) == 0);
}

// The image as its saved file shows it.
std::vector<std::uint8_t> as_saved(std::vector<std::uint8_t> image, const Layout& layout) {
    for (const CharField& f : layout.char_fields) {
        if (f.size == 0) continue;
        const bool blank = image[f.at] == 0;
        for (std::uint32_t i = f.at; i < f.at + f.size; ++i)
            if (blank || image[i] < 0x20) image[i] = ' ';
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-nvram-definition-XXXXXX";
    fuzz_sim_host::start(root, fuzz_host());
    for (const AdapterChoice& a : kAdapters) fuzz_sim_host::expect_chip_type(a.serial, a.chip_type);
    static_cast<void>(paths());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    const AdapterChoice& adapter = kAdapters[(control & kAdapterMask) % kAdapters.size()];
    SDMDevice* device = fuzz_sim_host::device_of(adapter.serial);
    const bool generated = (control & kGenerated) != 0;
    const std::string definition = generated ? generated_definition(data + 1, size - 1)
                                             : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    const Paths& p = paths();
    put(p.definition, definition);
    const Layout layout = layout_of(definition);
    if (generated) require(layout.aligned && layout.saved_form_keeps_fields && !layout.too_long_line);

    std::uint32_t image_size = 0;
    switch ((control >> kSizeShift) & 0x03u) {
    case 0: image_size = GetNvramImageSize(device); break;
    case 1: image_size = 256; break;
    default: image_size = static_cast<std::uint32_t>(std::min<std::uint64_t>((layout.bits + 7) / 8, kMaxImage)); break;
    }
    const int skip_id_check = (control & kSkipIdCheck) != 0 ? 1 : 0;
    const int program_serial = (control & kProgramSerial) != 0 ? 1 : 0;

    // The packers: a serial text of the caller's (no VPD read), images of
    // exactly the size asked for.
    {
        char serial[NVRAM_SERIAL_TEXT_SIZE] = "BK0000B00042";
        Exact image(image_size);
        const std::uint32_t st = updateNvramBuffer(device, p.definition.c_str(), serial, image.data(), image_size,
                                                   program_serial, skip_id_check);
        require(one_of(st, {0, 2, 5, 6, 13, 15}));
        if (st == 0) check_port_image(image.copy(), layout);
    }
    {
        char serial[NVRAM_SERIAL_TEXT_SIZE] = "BK0000B00042";
        Exact image(image_size);
        const std::uint32_t st = updateGlobalNvramBuffer(device, p.definition.c_str(), serial, image.data(), image_size,
                                                         program_serial, skip_id_check);
        require(one_of(st, {0, 2, 5, 6, 13, 15}));
        if (st == 0) check_global_area(image.copy(), layout);
    }
    {
        Exact image(image_size);
        const std::uint32_t st = updateIscsiNvramBuffer(device, p.definition.c_str(), image.data(), image_size, 0);
        require(one_of(st, {0, 2, 6, 13, 15}));
    }

    // The writer over the fixed image, then the saved file packed back.
    Exact original(image_size);
    std::copy_n(fixed_image().begin(), image_size, original.data());
    // The ids the adapter shows on the bus, which its simulated NVRAM
    // carries too.
    const std::uint16_t ssdid = device->DeviceChipProperty.SubSystemID;
    const std::uint16_t ssvid = device->DeviceChipProperty.SubVendorID;
    const std::uint32_t dumped = DumpNVRAMtoFile(original.data(), image_size, p.definition.c_str(), p.saved.c_str(),
                                                 ssdid, ssvid, skip_id_check);
    require(one_of(dumped, {0, 15}));
    // A generated definition is refused only for a field past the image or,
    // with the check on, ids other than the adapter's.
    if (generated && skip_id_check != 0) require(dumped == 0 || layout.bits > std::uint64_t{image_size} * 8);
    if (dumped != 0 || !layout.aligned || !layout.saved_form_keeps_fields ||
        layout.bits != std::uint64_t{image_size} * 8)
        return 0;
    Exact packed(image_size);
    const std::uint32_t st = updateIscsiNvramBuffer(device, p.saved.c_str(), packed.data(), image_size, 0);
    if (file_size(p.saved) < image_size) {
        require(st == 6);
        return 0;
    }
    require(st == 0);
    require(packed.copy() == as_saved(original.copy(), layout));
    return 0;
}
