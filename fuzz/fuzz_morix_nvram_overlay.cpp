// Fuzzes the parameter templates and the factory definition: one text from
// the input goes, as a template, through the 256-byte overlay (on a record
// of chip type 2 to 5) and the 512-byte overlay (on a live adapter of chip
// type 12 or 15), and, as a factory definition, through the factory packer,
// the carry-over of the port's own data and the checksum; a serial text from
// the input goes through the serial-number check.
//
// What must hold:
// - each step answers only its documented statuses and neither reads nor
//   writes a byte past the image it is given (heap buffers of exactly the
//   image's size, so ASan sees any step past them);
// - an overlay that answers 0 leaves an image that sums to 0: byte by byte
//   for 256 bytes, as little-endian words for 512;
// - after the factory checksum a 256-byte image sums to 0 byte by byte and
//   the first 512 bytes of a larger one as words; other sizes are refused
//   and left as they are;
// - the serial check answers what its rules say for the text, and keeps
//   the stored serial number and date code unless it answers 0.
//
// Input: [control][serial length][serial text][image fill][template text].
// Control bits 0-1 pick the chip type of the 256-byte overlay (2 to 5), bit
// 2 the adapter of the 512-byte one, bit 3 asks for a serial number to be
// programmed, bit 4 turns the subsystem id check off, bits 5-6 pick the
// factory image size (256, 512, 1024, 300).
#include "morix/chiptype.h"
#include "morix/corenvram.h"
#include "novramprog_internal.h"
#include "morix/nvramfactory.h"
#include "morix/nvramoverlay.h"
#include "morix/sdmdevice.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_input::one_of;
using fuzz_input::require;

constexpr std::uint8_t kSmallChipMask = 0x03;
constexpr std::uint8_t kLargeAdapterBit = 0x04;
constexpr std::uint8_t kProgramSerial = 0x08;
constexpr std::uint8_t kSkipIdCheck = 0x10;
constexpr unsigned kFactorySizeShift = 5;

// Device ids of the 256-byte chips, 2 to 5, over the first live record.
constexpr std::array<std::uint16_t, 4> kSmallChipIds{0x2300, 0x2310, 0x2312, 0x2322};
constexpr std::array<std::uint32_t, 4> kFactorySizes{256, 512, 1024, 300};
constexpr std::size_t kMaxSerialText = 40;
// The overlays' serial text buffer: the VPD's serial number fits in it.
constexpr std::size_t kSerialBuffer = 32;

struct AdapterChoice {
    std::string_view serial;
    const char* device_id;
    int chip_type;
};

constexpr std::array<AdapterChoice, 2> kAdapters{{{"OV12", "0x2532", 12}, {"OV15", "0x8001", 15}}};

std::string fuzz_host() {
    std::vector<std::string> adapters;
    for (std::size_t i = 0; i < kAdapters.size(); ++i)
        adapters.push_back(
            fuzz_sim_host::adapter_json(kAdapters[i].serial, kAdapters[i].device_id, static_cast<int>(i) + 1));
    return fuzz_sim_host::host_json(adapters);
}

const std::string& template_path() {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_nvram_overlay.XXXXXX";
        require(::mkdtemp(name) != nullptr);
        return std::string(name) + "/template.dat";
    }();
    return path;
}

void put(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    require(!out.fail());
}

// A heap image of exactly `size` bytes filled from `fill`.
struct Exact {
    Exact(std::uint32_t size, std::uint8_t fill) : bytes(std::make_unique<std::uint8_t[]>(size)), size(size) {
        for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(fill + i * 13u);
    }
    std::uint8_t* data() { return bytes.get(); }
    std::vector<std::uint8_t> copy(std::uint32_t n) const { return {bytes.get(), bytes.get() + n}; }
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t size;
};

std::uint8_t byte_sum(const std::vector<std::uint8_t>& image) {
    std::uint8_t sum = 0;
    for (const std::uint8_t b : image) sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

std::uint32_t word_sum(const std::vector<std::uint8_t>& image) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < image.size(); ++i) sum += std::uint32_t{image[i]} << (8 * (i % 4));
    return sum;
}

// The overlays' serial text: the input's (cut to the buffer), or a valid
// one when the input gives none, so that no run reads the VPD.
std::array<char, kSerialBuffer> overlay_serial(std::string_view text) {
    std::array<char, kSerialBuffer> out{};
    if (text.empty() || text.front() == '\0') text = "BK0000B00042";
    std::copy_n(text.begin(), std::min(text.size(), out.size() - 1), out.begin());
    return out;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// What the serial check answers for `text`, by its rules.
int expected_serial_result(std::string_view text) {
    if (text.size() < 13) return 1;
    if (text.size() > 13) return 2;
    const char letter = static_cast<char>(text[7] >= 'A' && text[7] <= 'Z' ? text[7] - 'A' + 'a' : text[7]);
    if (letter < 'a' || letter > 'u') return 3;
    std::uint32_t number = 0;
    for (std::size_t i = 8; i < 13; ++i) {
        if (!digit(text[i])) return 4;
        number = number * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    return static_cast<std::uint32_t>(letter - 'a') * 100000u + number > 0x1FFFFFu ? 5 : 0;
}

void check_serial_text(std::string_view text) {
    const morix::nvram::NovramMarks before = morix::nvram::novram_prog_marks();
    std::string stored_before;
    {
        const std::lock_guard guard(morix::nvram::novram_prog_mutex());
        stored_before.assign(serialNumber, sizeof serialNumber);
    }
    // Exactly the text and its terminator, on the heap.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    const int rc = validateSerialNumber(buffer.data());
    const std::string_view counted(text.data(), strnlen(text.data(), text.size()));
    require(rc == expected_serial_result(counted));
    if (rc == 0) return;
    const morix::nvram::NovramMarks after = morix::nvram::novram_prog_marks();
    require(after.dateCode == before.dateCode && after.multiPort == before.multiPort);
    const std::lock_guard guard(morix::nvram::novram_prog_mutex());
    require(stored_before == std::string(serialNumber, sizeof serialNumber));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-nvram-overlay-XXXXXX";
    fuzz_sim_host::start(root, fuzz_host());
    for (const AdapterChoice& a : kAdapters) fuzz_sim_host::expect_chip_type(a.serial, a.chip_type);
    static_cast<void>(template_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Reader in(data, size);
    const std::vector<std::uint8_t> head = in.take(2);
    if (head.size() < 2) return 0;
    const std::uint8_t control = head[0];
    const std::vector<std::uint8_t> serial_bytes = in.take(head[1] % (kMaxSerialText + 1));
    const std::string serial_text(serial_bytes.begin(), serial_bytes.end());
    const std::vector<std::uint8_t> fill_byte = in.take(1);
    const std::uint8_t fill = fill_byte.empty() ? 0xA5 : fill_byte[0];
    const std::string text(reinterpret_cast<const char*>(in.here()), in.left());
    put(template_path(), text);
    const char* path = template_path().c_str();
    const int program_serial = (control & kProgramSerial) != 0 ? 1 : 0;
    const int skip_id_check = (control & kSkipIdCheck) != 0 ? 1 : 0;

    check_serial_text(serial_text);

    // The 256-byte overlay on a record of a 2 Gb chip.
    SDMDevice small = *fuzz_sim_host::device_of(kAdapters[0].serial);
    small.DeviceChipProperty.DeviceID = kSmallChipIds[control & kSmallChipMask];
    {
        auto serial = overlay_serial(serial_text);
        Exact image(256, fill);
        const std::uint32_t st = updateRawNvramTemplateBufferFor2GbHBA(&small, path, serial.data(), image.data(), 256,
                                                                       program_serial, skip_id_check);
        require(one_of(st, {0, 2, 5, 6, 13, 15, 80}));
        if (st == 0) require(byte_sum(image.copy(256)) == 0);
    }

    // The 512-byte overlay on a live adapter.
    SDMDevice* large = fuzz_sim_host::device_of(kAdapters[(control & kLargeAdapterBit) != 0 ? 1 : 0].serial);
    {
        auto serial = overlay_serial(serial_text);
        Exact image(512, fill);
        const std::uint32_t st = updateRawNvramTemplateBufferFor4GbHBA(large, path, serial.data(), image.data(), 512,
                                                                       program_serial, skip_id_check);
        require(one_of(st, {0, 2, 5, 6, 13, 15, 80}));
        if (st == 0) require(word_sum(image.copy(512)) == 0);
    }

    // The factory packer, the carry-over from the port's image and the sum.
    {
        const std::uint32_t image_size = kFactorySizes[(control >> kFactorySizeShift) & 0x03u];
        Exact current(image_size, static_cast<std::uint8_t>(fill ^ 0x5A));
        Exact image(image_size, 0);
        std::memset(image.data(), 0, image_size);
        const std::uint32_t st =
            FABWERKUpdateNvramBuffer(large, path, image.data(), current.data(), image_size, skip_id_check);
        require(one_of(st, {0, 2, 5, 6, 13, 15}));
        if (st != 0) return 0;
        if (image_size >= 512) require(FABWERKPreserveNvramData(large, image.data(), current.data()) == 0);
        const std::vector<std::uint8_t> before = image.copy(image_size);
        const std::uint32_t checksum = ComputeNVRAMDataChecksum(image.data(), image_size);
        if (image_size == 256) {
            require(byte_sum(image.copy(256)) == 0);
        } else if (image_size >= 512) {
            require(word_sum(image.copy(512)) == 0);
        } else {
            require(checksum == FACTORY_CHECKSUM_BAD_SIZE);
            require(image.copy(image_size) == before);
        }
    }
    return 0;
}
