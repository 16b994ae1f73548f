// Fuzzes the option-ROM image files: the in-memory walk and the file walk
// over any bytes (as a buffer of exactly their length and as an open file),
// the file reader, the FC multiboot update's build over the bytes with a
// layout from the input, its single-write form, and the older adapters'
// default-area carry over two buffers. Every buffer is exactly as long as
// its bytes, so a read or write past one shows; the build's writes must lie
// inside its buffer.
//
// Input: [request region, 1 byte][padding: 0 none, 1 to 256 KiB, 2 to
// 1 MiB][device id, 2 bytes LE][flags: bit 0 EDC board][pair count, 1 byte]
// [pairs: code 1 byte, size 2 bytes LE in 64-byte units][current fill, 1
// byte][image bytes].
#include "optionromfile_internal.h"
#include "morix/optionromimages.h"

#include "../morix/flash/update/src/multibootupdate_build.h"
#include "../morix/flash/update/src/stdbiosbuild.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFixedHeader = 6;
constexpr std::size_t kPairBytes = 3;
constexpr std::size_t kSizeUnit = 64;
constexpr const char* kModel = "BRENIK FUZZ";

void require(bool ok) {
    if (!ok) __builtin_trap();
}

struct Input {
    std::uint32_t region = 0;
    std::uint16_t device_id = 0;
    bool edc_board = false;
    std::vector<SDM_OPT_ROM_REGION> layout;
    std::uint8_t fill = 0;
    std::vector<std::uint8_t> image;
};

std::optional<Input> parse(const std::uint8_t* data, std::size_t size) {
    if (size < kFixedHeader) return std::nullopt;
    Input in;
    in.region = data[0];
    const std::uint8_t padding = data[1];
    in.device_id = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
    in.edc_board = (data[4] & 1) != 0;
    const std::size_t pairs = data[5];
    std::size_t at = kFixedHeader;
    if (size - at < pairs * kPairBytes + 1) return std::nullopt;
    for (std::size_t i = 0; i < pairs; ++i, at += kPairBytes) {
        const std::uint32_t units = static_cast<std::uint32_t>(data[at + 1] | (data[at + 2] << 8));
        in.layout.push_back({data[at], units * static_cast<std::uint32_t>(kSizeUnit)});
    }
    in.fill = data[at++];
    in.image.assign(data + at, data + size);
    const std::size_t pad_to = padding == 1 ? 0x40000 : padding == 2 ? 0x100000 : 0;
    if (in.image.size() < pad_to) in.image.resize(pad_to, 0xFF);
    return in;
}

void set_request(std::uint32_t region) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", region);
    addUserOptionROMRequest("region", text);
}

void walk_in_memory(const Input& in) {
    std::vector<std::uint8_t> image(in.image);
    set_request(in.region);
    (void)validateUpdateMultibootOptionROM(0x0001, 0x1E6B, image.data(), static_cast<std::uint32_t>(image.size()),
                                           kModel, in.device_id, 0);
    freeUserOptionROMReq();
}

// The bytes as a file: an anonymous memory file, read through its path by
// the file reader and as an open stream by the file walk.
void walk_file(const Input& in) {
    const int fd = memfd_create("optionrom", 0);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < in.image.size()) {
        const ssize_t n = write(fd, in.image.data() + written, in.image.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::vector<std::uint8_t> buffer(in.image.size() + 1);
    std::int32_t max = static_cast<std::int32_t>(buffer.size());
    (void)validateOptionROMFile(path.c_str(), buffer.data(), &max);
    buffer.resize(in.image.size());
    if (std::FILE* file = std::fopen(path.c_str(), "rb"); file != nullptr) {
        set_request(in.region);
        (void)validateUpdateOptionROM(file, 0x0001, 0x1E6B, buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                                      kModel, in.device_id, static_cast<int>(in.region & 1));
        freeUserOptionROMReq();
        std::fclose(file);
    }
    close(fd);
}

void build(const Input& in) {
    namespace mf = morix::flash;
    const mf::AdapterIdentity adapter{0x0176, 0x1E6B, in.device_id, kModel};
    mf::RegionUpdateInput update;
    update.image = in.image;
    update.layout = in.layout;
    update.region = in.region;
    update.adapter = adapter;
    update.edc_board = in.edc_board;
    for (const SDM_OPT_ROM_REGION& pair : in.layout) {
        if (pair.Region == in.region && update.current.empty()) update.current.assign(pair.Size, in.fill);
        if (pair.Region == mf::kEdcRegion && !update.edc) update.edc = std::vector<std::uint8_t>(pair.Size, in.fill);
    }
    const mf::RegionUpdatePlan plan = mf::build_region_update(update);
    for (const mf::RegionWrite& w : plan.writes) {
        require(plan.status == 0 || plan.status == 28);
        require(w.offset <= plan.buffer.size() && plan.buffer.size() - w.offset >= w.size);
    }

    std::vector<std::uint8_t> image(in.image);
    std::vector<std::uint8_t> current;
    for (const SDM_OPT_ROM_REGION& pair : in.layout)
        if (pair.Region == mf::kAllRegions) {
            current.assign(pair.Size, in.fill);
            break;
        }
    const mf::SingleWritePlan single =
        mf::build_single_write(image, in.region, in.layout, std::span<const std::uint8_t>(current), adapter);
    if (single.status == 0 || single.status == 28) require(single.buffer.size() >= image.size());
}

void carry_defaults(const Input& in) {
    const std::size_t half = in.image.size() / 2;
    const std::vector<std::uint8_t> current(in.image.begin(), in.image.begin() + static_cast<std::ptrdiff_t>(half));
    std::vector<std::uint8_t> fresh(in.image.begin() + static_cast<std::ptrdiff_t>(half),
                                    in.image.begin() + static_cast<std::ptrdiff_t>(2 * half));
    (void)morix::flash::preserve_default_area(current, fresh);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Input> in = parse(data, size);
    if (!in) return 0;
    walk_in_memory(*in);
    walk_file(*in);
    build(*in);
    carry_defaults(*in);
    return 0;
}
