// Fuzzes the DCBX settings of the converged adapters: a template and a
// region image from the input go through the three read passes (first
// family, K4X, Wenna) and the change walk of region 0x41; or, the input's
// text taken as an E-port data file, through both E-port builders, for a
// region the input chooses. Devices: one chip type 15 adapter (0x8001) and
// one chip type 21 adapter (0x8031), whose subsystem ids the walks check.
//
// What must hold:
// - each call answers only its documented statuses (read passes 0, 1, 2,
//   15, 35, 115; the change walk 0, 1, 2, 13, 15, 35, 115; the builders 0,
//   1, 2, 11, 13, 15, 35, 115, 1700);
// - a read pass never writes the image (it is compared with a copy), reads
//   nothing past it (an exact-size heap image, for ASan), and gives the
//   same status and record when run again (no state leaks from one pass to
//   the next);
// - the change walk writes nothing past the image (guard bytes behind it
//   stay; the same walk over an exact-size heap image agrees), refuses an
//   image under 4352 bytes untouched, and on 0 leaves the three block sums
//   (32-bit little-endian words of bytes 0-1279, 1280-2815, 2816-4351) 0;
//   with nothing requested it only brings the subsystem ids into line and
//   renews the block checksums, so a second such walk over its result
//   changes nothing;
// - a builder writes no byte outside the 4096-byte E-port image (guard
//   bytes; exact-size heap image), and on 0 the word sum of the region's
//   1 KB slot is 0.
//
// Input: [control][image size, LE16][requested rows, LE16][7 setting
// values][text length, LE16][text][image bytes]. Control bit 0 chooses the
// read and change walks (0) or the builders (1); bits 1-2 the access port
// (0-3) the walks look for; bit 3 the adapter (chip type 15 or 21); bits
// 4-6 the builders' region (0x76, 0x85, 0xA7, 0xA8, or 0x41 that is not an
// E-port region). The image size is taken modulo 0x2201, so the 4352 bytes
// of the MPI table are within reach; image bytes the input lacks are 0.
#include "dcbxchange_internal.h"
#include "morix/dcbxparams.h"
#include "morix/eportparams.h"
#include "mpiutils_internal.h"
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
constexpr std::size_t kHeaderBytes = 1 + 2 + 2 + 7 + 2;

constexpr std::string_view kChip15 = "TD15";
constexpr std::string_view kChip21 = "TD21";

constexpr std::array<std::uint32_t, 5> kBuilderRegions{EPORT_REGION_PORT1, EPORT_REGION_PORT2, EPORT_REGION_PORT3,
                                                       EPORT_REGION_PORT4, 0x41};

// The MPI table's checksum blocks.
constexpr std::array<std::array<std::uint32_t, 2>, 3> kMpiBlocks{{{0, 1280}, {1280, 2816}, {2816, 4352}}};

std::string fuzz_host() {
    using fuzz_sim_host::adapter_json;
    return fuzz_sim_host::host_json({adapter_json(kChip15, "0x8001", 1, 1), adapter_json(kChip21, "0x8031", 2)});
}

const std::string& text_path() {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_tables_dcbx.XXXXXX";
        require(::mkdtemp(name) != nullptr);
        return std::string(name) + "/dcbx.dat";
    }();
    return path;
}

void put(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    require(!out.fail());
}

std::uint32_t le32_at(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The sum of the 32-bit little-endian words of [from, end).
std::uint32_t word_sum(const std::uint8_t* image, std::uint32_t from, std::uint32_t end) {
    std::uint32_t sum = 0;
    for (std::uint32_t at = from; at + 4 <= end; at += 4) sum += le32_at(image + at);
    return sum;
}

struct Outcome {
    std::uint32_t status;
    std::vector<std::uint8_t> image;
};

// One call of `call(image, size)` over a copy of `start`: first with guard
// bytes behind it, which must stay, then over a heap image of exactly that
// size (ASan sees any step past it); both must agree.
template <typename Call>
Outcome run(Call call, const std::vector<std::uint8_t>& start) {
    const auto size = static_cast<std::uint32_t>(start.size());
    std::vector<std::uint8_t> guarded(start);
    guarded.resize(start.size() + kGuardBytes, kGuard);
    const std::uint32_t status = call(guarded.data(), size);
    for (std::size_t i = size; i < guarded.size(); ++i) require(guarded[i] == kGuard);
    guarded.resize(size);

    // new[] of 0 bytes still gives a pointer the walks may be handed.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size]);
    std::copy(start.begin(), start.end(), exact.get());
    require(call(exact.get(), size) == status);
    require(std::equal(guarded.begin(), guarded.end(), exact.get()));
    return {status, std::move(guarded)};
}

using ReadPass = std::uint32_t (*)(SDMDevice*, const char*, const std::uint8_t*, std::uint32_t,
                                   MORIX_DataCenterBridgingParams*);

// A read pass: statuses, the image untouched, the same answer twice.
void read_pass(ReadPass pass, SDMDevice* device, const std::vector<std::uint8_t>& image, std::uint32_t port) {
    const auto size = static_cast<std::uint32_t>(image.size());
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size]);
    std::copy(image.begin(), image.end(), exact.get());

    std::array<MORIX_DataCenterBridgingParams, 2> records;
    std::array<std::uint32_t, 2> statuses{};
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        records[i].PortAccessNo = port;
        statuses[i] = pass(device, text_path().c_str(), exact.get(), size, &records[i]);
        require(one_of(statuses[i], {0, 1, 2, 15, 35, 115}));
        require(std::equal(image.begin(), image.end(), exact.get()));
    }
    require(statuses[0] == statuses[1]);
    require(std::memcmp(&records[0], &records[1], sizeof records[0]) == 0);
}

void require_block_sums_zero(const std::vector<std::uint8_t>& image) {
    for (const auto& block : kMpiBlocks) require(word_sum(image.data(), block[0], block[1]) == 0);
}

void change_walk(SDMDevice* device, const std::vector<std::uint8_t>& image, const morix::tables::DcbxChange& change) {
    const auto walk = [&](const morix::tables::DcbxChange& c) {
        return [&device, &c](std::uint8_t* bytes, std::uint32_t n) {
            return morix::tables::walk_dcbx_change(device, text_path().c_str(), bytes, n, c);
        };
    };
    const Outcome changed = run(walk(change), image);
    require(one_of(changed.status, {0, 1, 2, 13, 15, 35, 115}));
    if (image.size() < DCBX_MPI_IMAGE_MIN) {
        require(changed.status != 0);
        require(changed.image == image);
        return;
    }
    if (changed.status != 0) return;
    require_block_sums_zero(changed.image);

    // Nothing requested: the walk only brings the ids into line and the
    // sums up to date, so walking its result again changes nothing (the
    // second walk may miss the port's section when the first one's writes
    // covered its Port Number field).
    morix::tables::DcbxChange none = change;
    none.given = 0;
    const Outcome first = run(walk(none), image);
    require(first.status == 0);
    require_block_sums_zero(first.image);
    const Outcome again = run(walk(none), first.image);
    require(one_of(again.status, {0, 35}));
    require(again.image == first.image);
}

using Builder = std::uint32_t (*)(SDMDevice*, const char*, std::uint8_t*, std::uint32_t, std::uint32_t);

void build(Builder builder, SDMDevice* device, std::uint32_t region, const std::vector<std::uint8_t>& start) {
    const Outcome built = run(
        [&](std::uint8_t* image, std::uint32_t n) { return builder(device, text_path().c_str(), image, n, region); },
        start);
    require(one_of(built.status, {0, 1, 2, 11, 13, 15, 35, 115, 1700}));
    if (built.status == 0) {
        const auto slot = static_cast<std::uint32_t>(
            (std::find(kBuilderRegions.begin(), kBuilderRegions.end(), region) - kBuilderRegions.begin()) *
            EPORT_SECTION_SIZE);
        require(slot < EPORT_IMAGE_SIZE);
        require(word_sum(built.image.data(), slot, slot + EPORT_SECTION_SIZE) == 0);
    }
    if (built.status == 1700) require(built.image == start);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-tables-dcbx-XXXXXX";
    fuzz_sim_host::start(root, fuzz_host());
    fuzz_sim_host::expect_chip_type(kChip15, 15);
    fuzz_sim_host::expect_chip_type(kChip21, 21);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) return 0;
    fuzz_input::Reader in(data, size);
    const std::uint8_t control = in.take(1)[0];
    const std::uint32_t image_size = fuzz_input::le16(in.take(2).data()) % kSizeModulus;
    const std::uint32_t given = fuzz_input::le16(in.take(2).data()) & morix::tables::kDcbxAllGiven;
    const std::vector<std::uint8_t> values = in.take(7);
    const std::size_t text_size = fuzz_input::le16(in.take(2).data());
    const std::vector<std::uint8_t> text = in.take(text_size);
    put(text_path(), text.data(), text.size());

    const std::uint32_t port = (control >> 1) & 0x03u;
    SDMDevice* device = device_of((control & 0x08u) != 0 ? kChip21 : kChip15);

    if ((control & 0x01u) != 0) {
        const std::uint32_t region = kBuilderRegions[((control >> 4) & 0x07u) % kBuilderRegions.size()];
        // The slots start erased, as a fresh E-port image does.
        const std::vector<std::uint8_t> start(EPORT_IMAGE_SIZE, 0xFF);
        build(UpdateWennaEPortParametersBuffer, device, region, start);
        build(UpdateK4XEPortParametersBuffer, device, region, start);
        return 0;
    }

    std::vector<std::uint8_t> image = in.take(image_size);
    image.resize(image_size, 0);
    read_pass(GetDataCenterBridgingParamsFromCNA, device, image, port);
    read_pass(GetK4XDataCenterBridgingParamsFromCNA, device, image, port);
    read_pass(GetWennaCNADataCenterBridgingParams, device, image, port);

    morix::tables::DcbxChange change;
    change.given = given;
    change.record.PortAccessNo = port;
    change.record.DCBXEnable = values[0];
    change.record.SANPriorityCoS = values[1];
    change.record.PortPauseType = values[2];
    change.record.PriorityTxtMode = values[3];
    change.record.SANBandwidthPerc = values[4];
    change.record.SANUnusedBwToLAN = values[5];
    change.record.LANUnusedBwToSAN = values[6];
    change_walk(device, image, change);
    return 0;
}
