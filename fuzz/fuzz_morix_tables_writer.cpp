// Fuzzes the table writer: a template and an image from the input are
// written to a data file, and the data file is read back by the plain
// builder.
//
// What must hold: with any template the writer answers 0 or 11 (the
// template cannot be followed) and reads no byte past the image it is given
// (the image buffer is exactly that long, so ASan sees a step past it); the
// plain builder then answers 0, 13 (nothing written) or 15 and writes no
// byte past its image. With a template made of byte-aligned fields (whole
// bytes in hexadecimal or decimal prefixes, runs of bit fields filling
// whole bytes, character fields of printable text, fields of no bits,
// comments and blank lines) the write succeeds and building its data file
// over an erased image gives the original bytes.
//
// Input: [mode: bit 0 set for the byte-aligned template]
//   raw:     [image length, LE16][image bytes][template text]
//   aligned: [item count][items: kind byte and its parameter byte][image bytes, cycled]
#include "morix/fwtableutils.h"
#include "morix/sdmdevice.h"

#include "fuzz_input.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using fuzz_input::one_of;
using fuzz_input::require;

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 16;
constexpr std::size_t kMaxItems = 64;

const std::string& work_folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz_tables_writer.XXXXXX";
        require(::mkdtemp(name) != nullptr);
        return std::string(name);
    }();
    return folder;
}

void put(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    require(out.good());
}

// Builds `data` over an image of `size` bytes erased to 0xFF, with guard
// bytes behind it that must stay.
std::vector<std::uint8_t> build_back(const std::string& data, std::size_t size, std::uint32_t& status) {
    static SDMDevice device{};
    std::vector<std::uint8_t> image(size + kGuardBytes, 0xFF);
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(size), image.end(), kGuard);
    status = updateBufferFromHex32File(&device, data.c_str(), image.data(), static_cast<std::uint32_t>(size), 0);
    for (std::size_t i = size; i < image.size(); ++i) require(image[i] == kGuard);
    image.resize(size);
    return image;
}

void raw(fuzz_input::Reader& in) {
    const std::vector<std::uint8_t> length = in.take(2);
    const std::size_t size = length.size() == 2 ? fuzz_input::le16(length.data()) % 2048 : 0;
    const std::vector<std::uint8_t> bytes = in.take(size);
    // Exactly as long as the writer is told, on the heap.
    std::vector<std::uint8_t> image(bytes);
    const std::vector<std::uint8_t> text = in.take(in.left());
    const std::string tmpl = work_folder() + "/raw.tmpl";
    const std::string out = work_folder() + "/raw.dat";
    put(tmpl, std::string(text.begin(), text.end()));
    ::unlink(out.c_str());
    const std::uint32_t fw =
        WriteFwAreaBufferToFile(image.empty() ? nullptr : image.data(), static_cast<std::uint32_t>(image.size()),
                                tmpl.c_str(), out.c_str(), 1, 0x1E6B);
    require(one_of(fw, {0, 11}));
    require((fw == 0) == (::access(out.c_str(), F_OK) == 0));
    const std::uint32_t mpi =
        WriteMpiBufferToFile(image.empty() ? nullptr : image.data(), static_cast<std::uint32_t>(image.size()),
                             tmpl.c_str(), out.c_str(), 1, 0x1E6B);
    require(mpi == fw);
    if (fw != 0) return;
    std::uint32_t status = 0;
    build_back(out, image.size(), status);
    require(one_of(status, {0, 13, 15}));
}

struct Field {
    enum Kind { numeric, text } kind;
    std::size_t bytes;  // whole bytes the field (or its bit run) covers
};

void aligned(fuzz_input::Reader& in) {
    static const char* const kWhole[4][3] = {{"0-FFh", "0-255", "100-255"},
                                             {"0-FFFFh", "0-65535", "1-FFFFh"},
                                             {"0-FFFFFFh", "0 - 16777215", "0-FFFFFFh"},
                                             {"0-FFFFFFFFh", "0-4294967295", "7-FFFFFFFFh"}};
    // Runs of bit fields filling one byte, by their maxima.
    static const std::vector<std::vector<const char*>> kRuns = {
        {"0-1", "0-7Fh"}, {"0-3", "0-3Fh"}, {"0-7", "0-1Fh"}, {"0-Fh", "0-15"}, {"0-1", "0-1", "0-3", "0-Fh"}};

    const std::vector<std::uint8_t> count = in.take(1);
    const std::size_t items = count.empty() ? 0 : count[0] % kMaxItems;
    std::string tmpl = "; byte-aligned template\r\n";
    std::vector<Field> fields;
    int n = 0;
    for (std::size_t i = 0; i < items && in.left() >= 2; ++i) {
        const std::vector<std::uint8_t> item = in.take(2);
        const std::uint8_t param = item[1];
        const std::string name = " Field " + std::to_string(++n) + " = ";
        switch (item[0] % 6) {
        case 0: tmpl += "; comment " + std::to_string(param) + " [0-FFh] not a field = 5\r\n"; break;
        case 1: {
            const std::size_t k = param % 4;
            tmpl += std::string("[") + kWhole[k][(param / 4) % 3] + "]" + name + "0\r\n";
            fields.push_back({Field::numeric, k + 1});
            break;
        }
        case 2:
            for (const char* maximum : kRuns[param % kRuns.size()])
                tmpl += std::string("[") + maximum + "]" + name + "1\r\n";
            fields.push_back({Field::numeric, 1});
            break;
        case 3: {
            const std::size_t size = 1 + param % 40;
            tmpl += "[\"" + std::to_string(size) + "\"]" + name + "\"\"\r\n";
            fields.push_back({Field::text, size});
            break;
        }
        case 4: tmpl += (param & 1) != 0 ? "\r\n" : "   \t\r\n"; break;
        default: tmpl += "[0-FFH]" + name + "7\r\n"; break;
        }
    }
    std::size_t size = 0;
    for (const Field& f : fields) size += f.bytes;
    if (size == 0) return;
    const std::vector<std::uint8_t> fill = in.take(in.left());
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = fill.empty() ? static_cast<std::uint8_t>(i) : fill[i % fill.size()];
    // Character fields hold printable text without a double quote, so that
    // they are written as they are.
    std::size_t at = 0;
    for (const Field& f : fields) {
        if (f.kind == Field::text)
            for (std::size_t i = at; i < at + f.bytes; ++i) {
                auto c = static_cast<std::uint8_t>(0x21 + image[i] % 0x5E);
                image[i] = c == '"' ? 'Q' : c;
            }
        at += f.bytes;
    }
    const std::string tmpl_path = work_folder() + "/aligned.tmpl";
    const std::string out = work_folder() + "/aligned.dat";
    put(tmpl_path, tmpl);
    require(WriteFwAreaBufferToFile(image.data(), static_cast<std::uint32_t>(size), tmpl_path.c_str(), out.c_str(), 1,
                                    0x1E6B) == 0);
    std::uint32_t status = 1;
    const std::vector<std::uint8_t> rebuilt = build_back(out, size, status);
    require(status == 0);
    require(rebuilt == image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz_input::Reader in(data + 1, size - 1);
    if ((data[0] & 1) != 0)
        aligned(in);
    else
        raw(in);
    return 0;
}
