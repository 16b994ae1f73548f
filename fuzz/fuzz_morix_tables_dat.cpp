// Fuzzes the table builders and data-file checks: one data file from the
// input goes through every builder (preload and serdes, MPI, plain,
// board config, flash layout, on-board processor board config and its
// file-only twin) and every check that reads a data file or a template
// (the preload data-file check, both save-time template checks, the two
// kept-image populates), for an adapter and a region the input chooses, on
// a small simulated host with one adapter per chip family, loaded once.
//
// What must hold:
// - each call answers only its documented statuses (builders 0, 2, 11, 13,
//   15, 35, 115 as they apply, 354 for the preload builder, 22 for the
//   on-board processor build on chip type 27; the data-file check also 12
//   and 14);
// - no byte past the image is written (guard bytes behind an image of the
//   input's size stay) and none read or written (the same call over a heap
//   image of exactly that size, for ASan), and both calls agree;
// - the builders that never look at the image's content (plain, board
//   config, flash layout, both on-board processor builds off chip type 27,
//   MPI) answer alike over an image erased to 0x00 and one erased to 0xFF;
//   the plain and board config builders change a run of bytes from 0 only
//   (the bytes behind it keep the erased value, the run is the same in
//   both);
// - after a 0 from the flash layout builder the 16-bit checksum is stored:
//   at some position the value is the two's complement of the sum of the
//   little-endian words below the data's end taken with that position at
//   0, and likewise the 32-bit one after an on-board processor build (the
//   file-only one on every chip type, the other off chip type 27, where
//   the table check rewrites the header). The data's end is where the bytes that the two erased
//   images keep begin; the position is not known from outside and need not
//   be word-aligned (then the words do not sum to 0);
// - a populate answers what its check or builder answers over a zeroed
//   image of the region size and, on 0, keeps exactly that image; the kept
//   images are freed.
//
// Input: [control][image size, LE16][data file text]. Control bits 0-2 pick
// the adapter (0x2532 chip type 12, 0x8001 chip type 15 revision 1 and
// revision 2, 0x8031 chip type 21, 0x2261 chip type 25, 0x2281 chip type
// 27), bits 3-6 the region (0x13, 0x107, 0x2B, 0x41, 0x71, 0x1C, 0xCF,
// 0xBA, 0x10B, or 0x7 that no table uses). The image size is taken modulo
// 0x2201, so the MPI table's 4352 bytes are within reach.
#include "morix/chiptype.h"
#include "morix/discovery.h"
#include "morix/fwtableutils.h"
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"
#include "morix/tablevalidation.h"

#include "bksim/control.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_input::one_of;
using fuzz_input::require;
using fuzz_sim_host::device_of;

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 16;
constexpr std::uint32_t kSizeModulus = 0x2201;

struct AdapterChoice {
    std::string_view serial;
    int chip_type;
};

constexpr std::array<AdapterChoice, 6> kAdapters{
    {{"TD12", 12}, {"TD15R1", 15}, {"TD15R2", 15}, {"TD21", 21}, {"TD25", 25}, {"TD27", 27}}};

constexpr std::array<std::uint32_t, 10> kRegions{0x13, 0x107, 0x2B, 0x41, 0x71, 0x1C, 0xCF, 0xBA, 0x10B, 0x7};

std::string fuzz_host() {
    using fuzz_sim_host::adapter_json;
    return fuzz_sim_host::host_json(
        {adapter_json(kAdapters[0].serial, "0x2532", 1), adapter_json(kAdapters[1].serial, "0x8001", 2, 1),
         adapter_json(kAdapters[2].serial, "0x8001", 3, 2), adapter_json(kAdapters[3].serial, "0x8031", 4),
         adapter_json(kAdapters[4].serial, "0x2261", 5), adapter_json(kAdapters[5].serial, "0x2281", 6)});
}

const std::string& data_path() {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_tables_dat.XXXXXX";
        require(::mkdtemp(name) != nullptr);
        return std::string(name) + "/table.dat";
    }();
    return path;
}

void put(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    require(!out.fail());
}

using Builder = std::uint32_t (*)(SDMDevice*, const char*, std::uint8_t*, std::uint32_t, std::uint32_t);

struct Outcome {
    std::uint32_t status;
    std::vector<std::uint8_t> image;
};

// One call of `call(image, size)` over an image erased to `fill`: first
// with guard bytes behind it, which must stay, then over a heap image of
// exactly that size (ASan sees any step past it); both must agree.
template <typename Call>
Outcome run(Call call, std::uint32_t size, std::uint8_t fill) {
    std::vector<std::uint8_t> guarded(size + kGuardBytes, fill);
    std::fill(guarded.begin() + size, guarded.end(), kGuard);
    const std::uint32_t status = call(guarded.data(), size);
    for (std::size_t i = size; i < guarded.size(); ++i) require(guarded[i] == kGuard);
    guarded.resize(size);

    // new[] of 0 bytes still gives a pointer the builders may be handed.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size]);
    std::fill_n(exact.get(), size, fill);
    require(call(exact.get(), size) == status);
    require(std::equal(guarded.begin(), guarded.end(), exact.get()));
    return {status, std::move(guarded)};
}

Outcome run_builder(Builder builder, SDMDevice* device, std::uint32_t region, std::uint32_t size, std::uint8_t fill) {
    return run(
        [&](std::uint8_t* image, std::uint32_t n) { return builder(device, data_path().c_str(), image, n, region); },
        size, fill);
}

// Where the bytes both erased images keep begin: the builder's data end,
// or just past the last byte it wrote.
std::size_t kept_tail_start(const Outcome& zeros, const Outcome& ones) {
    std::size_t at = zeros.image.size();
    while (at > 0 && zeros.image[at - 1] == 0x00 && ones.image[at - 1] == 0xFF) --at;
    return at;
}

// Nothing but a run of bytes from 0 changed, the same in both images.
void require_prefix_only(const Outcome& zeros, const Outcome& ones) {
    const std::size_t end = kept_tail_start(zeros, ones);
    require(
        std::equal(zeros.image.begin(), zeros.image.begin() + static_cast<std::ptrdiff_t>(end), ones.image.begin()));
}

// The table checksum as stored: for some data end near `tail` (the start of
// the bytes both erased images kept; a half-filled last byte or a checksum
// field of fewer bytes than the checksum may reach past the data's end) and
// some checksum position, the `width`-byte little-endian value there is the
// two's complement of the word sum below that end taken with those bytes at
// 0. The position is not known from outside and need not be word-aligned,
// so the words need not sum to 0.
void require_stored_checksum(const std::vector<std::uint8_t>& image, std::size_t tail, unsigned width) {
    const std::uint64_t modulus = width == 2 ? 0x10000u : 0x100000000u;
    const std::size_t first_end = tail > width ? tail - width : 0;
    const std::size_t last_end = std::min(tail + width, image.size());
    for (std::size_t end = first_end; end <= last_end; ++end) {
        // Bytes the words below `end` cover; past the image they read 0.
        const std::size_t covered = std::min((end + width - 1) / width * width, image.size());
        auto weight = [&](std::size_t i) -> std::uint64_t {
            return i < covered ? std::uint64_t{image[i]} << (8 * (i % width)) : 0;
        };
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < covered; ++i) total += weight(i);
        for (std::size_t at = 0; at + width <= image.size() && at <= end; ++at) {
            std::uint64_t stored = 0;
            std::uint64_t without = total;
            for (unsigned k = 0; k < width; ++k) {
                stored |= std::uint64_t{image[at + k]} << (8 * k);
                without -= weight(at + k);
            }
            if (stored == (modulus - without % modulus) % modulus) return;
        }
    }
    require(false);
}

// A builder that does not read the image: the same status over both erased
// images, and the checksum of a table that carries one.
void fill_blind(Builder builder, SDMDevice* device, std::uint32_t region, std::uint32_t size,
                std::initializer_list<std::uint32_t> allowed, unsigned checksum_width, bool prefix_only) {
    const Outcome ones = run_builder(builder, device, region, size, 0xFF);
    require(one_of(ones.status, allowed));
    const Outcome zeros = run_builder(builder, device, region, size, 0x00);
    require(zeros.status == ones.status);
    if (prefix_only) require_prefix_only(zeros, ones);
    if (checksum_width != 0 && ones.status == 0) {
        const std::size_t tail = kept_tail_start(zeros, ones);
        require_stored_checksum(zeros.image, tail, checksum_width);
        require_stored_checksum(ones.image, tail, checksum_width);
    }
}

void builders(SDMDevice* device, int chip_type, std::uint32_t region, std::uint32_t size) {
    // The preload builder's fallback reads the first bytes the image holds.
    require(
        one_of(run_builder(updateFwAreaBuffer, device, region, size, 0xFF).status, {0, 2, 11, 13, 15, 35, 115, 354}));
    fill_blind(updateMpiBuffer, device, region, size, {0, 2, 11, 13, 15, 35, 115}, 0, false);
    fill_blind(updateBufferFromHex32File, device, region, size, {0, 2, 13, 15, 115}, 0, true);
    fill_blind(updateWennaBoardConfigBuffer, device, region, size, {0, 2, 13, 15, 115}, 0, true);
    fill_blind(updateFlashLayoutTableBuffer, device, region, size, {0, 2, 13, 15, 115}, 2, false);
    fill_blind(GetDUVBoardConfigBufferFromFile, device, region, size, {0, 2, 11, 13, 15, 35, 115}, 4, false);
    if (chip_type == 27) {
        // The table check reads the header the file left.
        require(one_of(run_builder(updateDUVBoardConfigBuffer, device, region, size, 0xFF).status,
                       {0, 2, 11, 13, 15, 22, 35, 115}));
    } else {
        fill_blind(updateDUVBoardConfigBuffer, device, region, size, {0, 2, 11, 13, 15, 35, 115}, 4, false);
    }
}

void validators(SDMDevice* device, std::uint32_t region, std::uint32_t size) {
    const char* path = data_path().c_str();

    // A template is itself a data file.
    require(one_of(
        run([&](std::uint8_t* image,
                std::uint32_t n) { return ValidateFwAreaBufferForSaveToFileOperation(device, path, image, n, region); },
            size, 0xFF)
            .status,
        {0, 2, 13, 15, 35, 115}));
    require(one_of(
        run([&](std::uint8_t* image,
                std::uint32_t n) { return ValidateMpiBufferForSaveToFileOperation(device, path, image, n, region); },
            size, 0xFF)
            .status,
        {0, 2, 13, 15, 35, 115}));

    const Outcome checked = run(
        [&](std::uint8_t* image, std::uint32_t n) { return ValidateFirmwareDataFile(device, region, path, image, n); },
        size, 0x00);
    require(one_of(checked.status, {0, 2, 11, 12, 13, 14, 15, 35, 115, 354}));
    const std::uint32_t kept = PopulateFwPreloadTableBufferReadFromFile(device, region, size, path);
    if (size == 0) {
        require(kept == 0xFFFFFFFFu);
    } else {
        require(kept == checked.status);
    }
    if (kept == 0) {
        require(GetOptionRomBufferReadFromFileSize() == size);
        require(std::equal(checked.image.begin(), checked.image.end(), GetOptionRomBufferReadFromFile()));
    }
    FreeOptionRomBufferReadFromFile();
    require(GetOptionRomBufferReadFromFile() == nullptr);

    const Outcome built = run_builder(updateMpiBuffer, device, region, size, 0x00);
    const std::uint32_t mpi = PopulateMpiBufferReadFromFile(device, region, size, path);
    require(mpi == built.status);
    if (mpi == 0) {
        require(GetMpiBufferReadFromFileSize() == size);
        require(std::equal(built.image.begin(), built.image.end(), GetMpiBufferReadFromFile()));
    }
    FreeMpiBufferReadFromFile();
    require(GetMpiBufferReadFromFile() == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-tables-dat-XXXXXX";
    fuzz_sim_host::start(root, fuzz_host());
    for (const AdapterChoice& a : kAdapters) fuzz_sim_host::expect_chip_type(a.serial, a.chip_type);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t control = data[0];
    const AdapterChoice& adapter = kAdapters[(control & 0x07u) % kAdapters.size()];
    const std::uint32_t region = kRegions[((control >> 3) & 0x0Fu) % kRegions.size()];
    const std::uint32_t image_size = fuzz_input::le16(data + 1) % kSizeModulus;
    put(data_path(), std::vector<std::uint8_t>(data + 3, data + size));
    SDMDevice* device = device_of(adapter.serial);
    builders(device, adapter.chip_type, region, image_size);
    validators(device, region, image_size);
    return 0;
}
