// Flash image preservation: PLDM package checks, board-configuration and
// boot-code preservation on buffers (held against an inaccessible page, so a
// read past a buffer crashes the test) and on the simulated host's images,
// and the two-wire VPD version record.
#include "bk_test_host.h"
#include "bksim/control.h"

#include "morix/discovery.h"
#include "morix/imagestatus.h"
#include "morix/preserve.h"
#include "morix/sdmdevice.h"

#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Image = std::vector<uint8_t>;
using bktest::json;

// Stores the low byte first, the order the image fields in these tests use; the caller must leave
// room for two bytes.
void put16(Image& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Image& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened to unsigned before the shift, since a byte of 0x80 or more would
// otherwise reach the sign bit of an int.
uint32_t get32(const uint8_t* b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t get16(const uint8_t* b, std::size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Bytes placed so that the first byte after them lies on an inaccessible
// page: any read past the buffer ends the test with a crash.
class Guarded {
public:
    // Rounds the data up to whole pages and adds one guard page. With 4096-byte pages, 1024 bytes
    // take one data page, 8192 bytes are mapped, and the data starts at offset 3072 so that it
    // ends at the guard. Reads before the buffer land in the same page and are not caught.
    explicit Guarded(const Image& bytes) : size_(bytes.size()) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t data_pages = (size_ + page - 1) / page;
        total_ = (data_pages + 1) * page;
        void* base = ::mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("mmap");
        base_ = static_cast<uint8_t*>(base);
        ::mprotect(base_ + data_pages * page, page, PROT_NONE);
        // Aligning the end leaves the start unaligned for odd sizes: 3703 bytes start at offset
        // 393 of a 4096-byte page. An empty image gets a pointer straight to the guard page.
        data_ = base_ + data_pages * page - size_;
        if (size_ != 0) std::memcpy(data_, bytes.data(), size_);
    }
    // The object owns its mapping, so a copy would unmap the same pages twice.
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
    ~Guarded() { ::munmap(base_, total_); }
    uint8_t* data() { return data_; }
    uint32_t size() const { return static_cast<uint32_t>(size_); }
    // Returns a copy, so a result stays usable and comparable after the guarded buffer is gone.
    Image bytes() const { return Image(data_, data_ + size_); }

private:
    std::size_t size_;
    std::size_t total_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

// The rest of the device stays zero: the functions under test get just the chip id and the two
// subsystem ids to work with.
SDMDevice chip(uint16_t device_id, uint16_t sub_vendor = 0x1E6B, uint16_t sub_system = 0x0175) {
    SDMDevice d{};
    d.DeviceChipProperty.DeviceID = device_id;
    d.DeviceChipProperty.SubVendorID = sub_vendor;
    d.DeviceChipProperty.SubSystemID = sub_system;
    return d;
}

// ---- PLDM ----

constexpr uint8_t kPldmId1[16] = {0xf0, 0x18, 0x87, 0x8c, 0xcb, 0x7d, 0x49, 0x43,
                                  0x98, 0x00, 0xa0, 0x2f, 0x05, 0x9a, 0xca, 0x02};
constexpr uint8_t kPldmId2[16] = {0x12, 0x44, 0xd2, 0x64, 0x8d, 0x7d, 0x47, 0x18,
                                  0xa0, 0x30, 0xfc, 0x8a, 0x56, 0x58, 0x7d, 0x5a};

// The length byte holds the full size of the version while at most 15 characters are copied. A
// longer version therefore claims more text than the header carries, which the version test relies
// on.
Image pldm_header(const uint8_t (&id)[16], uint16_t header_size, const std::string& version) {
    Image b(CORE_PLDM_HEADER_READ_SIZE, 0);
    std::memcpy(b.data(), id, 16);
    b[16] = 1;
    put16(b, 17, header_size);
    b[35] = static_cast<uint8_t>(version.size());
    std::memcpy(b.data() + 36, version.data(), std::min<std::size_t>(version.size(), 15));
    return b;
}

TEST(Pldm, PackagesAndHeaderSizes) {
    Image other_byte = pldm_header(kPldmId1, 0x0123, "v");
    // Changes the last identifier byte from 0x02 to 0x03, so a comparison that stops before byte
    // 16 would wrongly accept the header.
    other_byte[15] = 0x03;
    Image zeros(CORE_PLDM_HEADER_READ_SIZE, 0);
    struct Case {
        const char* name;
        Image header;
        int package;
        uint16_t size;
    } cases[] = {
        {"first identifier", pldm_header(kPldmId1, 0x1234, "1.0"), 1, 0x1234},
        {"second identifier", pldm_header(kPldmId2, 0x00C0, "2.0"), 1, 0x00C0},
        {"one identifier byte differs", other_byte, 0, 0},
        {"zeros", zeros, 0, 0},
    };
    for (auto& c : cases) {
        // The header ends at the guard page, so neither function may read beyond
        // CORE_PLDM_HEADER_READ_SIZE bytes, whether it accepts the header or not.
        Guarded buffer(c.header);
        EXPECT_EQ(CoreIsPLDMFwImage(buffer.data()), c.package) << c.name;
        EXPECT_EQ(CoreGetPLDMFwImageHeaderSize(buffer.data()), c.size) << c.name;
    }
    EXPECT_EQ(CoreIsPLDMFwImage(nullptr), 0);
    EXPECT_EQ(CoreGetPLDMFwImageHeaderSize(nullptr), 0);
}

TEST(Pldm, VersionStringShowsAtMostFifteenCharacters) {
    const auto result = brenik::testing::run_in_child([] {
        // Twenty characters claimed; only fifteen may be read.
        Guarded buffer(pldm_header(kPldmId1, 0x200, "ABCDEFGHIJKLMNOPQRST"));
        CHILD_CHECK(CoreIsPLDMFwImage(buffer.data()) == 1);
        return 0;
    });
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    // The newline straight after "O", the fifteenth letter, proves the cut; without it a longer
    // text would match as well.
    EXPECT_NE(result.stdout_text.find("CoreIsPLDMFwImage: PackageVersionStringVersion: ABCDEFGHIJKLMNO\n"),
              std::string::npos)
        << result.stdout_text;
    EXPECT_NE(result.stdout_text.find("CoreIsPLDMFwImage: PackageHeaderSize=0x200 (512)"), std::string::npos);
    EXPECT_NE(result.stdout_text.find("CoreIsPLDMFwImage: return 1"), std::string::npos);
}

// ---- Board configuration ----

constexpr std::size_t kPollTime = 448;
constexpr std::size_t kPollEnable = 449;
// Ports count from 0, giving 818, 1778, 2738 and 3698. The flag byte lies 4 further on, so the
// last one used is at 3702 and an image needs at least 3703 bytes.
constexpr std::size_t port_base(int p) { return 818 + 960 * static_cast<std::size_t>(p); }

// A board-configuration image whose data covers the whole image (rounded
// down to words) and whose checksum is valid.
Image fbc(std::size_t size = 4096, uint8_t seed = 1) {
    Image b(size);
    // Different seeds make two images differ in each pattern byte, so a byte carried over by
    // mistake shows up in a comparison.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
    const uint8_t signature[4] = {0x43, 0x42, 0x46, 0x28};
    std::memcpy(b.data(), signature, 4);
    put32(b, 4, 0x04030201);
    // The length field counts 4-byte words: 4096 bytes give 1024, and 3703 bytes give 925, which
    // covers just 3700 bytes.
    put32(b, 12, static_cast<uint32_t>(size / 4));
    return b;
}

// Adds little-endian words with 32-bit wraparound. Up to three bytes behind the last whole word
// are left out, as they are for a 3703-byte image.
bool words_sum_to_zero(const Image& b, std::size_t length) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 <= length; i += 4) sum += get32(b.data(), i);
    return sum == 0;
}

TEST(BoardConfiguration, CarriesSettingsIdsAndChecksum) {
    Image current = fbc(4096, 3);
    Image image = fbc(4096, 9);
    current[kPollTime] = 0x3C;
    // The enable byte is merged, not copied: bit 0 comes from the adapter and the other bits from
    // the new image. 0x41 and 0xF0 therefore give 0xF1.
    current[kPollEnable] = 0x41;
    image[kPollTime] = 0x0A;
    image[kPollEnable] = 0xF0;
    // Port 1: FEC on in the adapter (the documented case).
    current[port_base(0)] = 0x11;
    current[port_base(0) + 4] = 0x02;
    image[port_base(0)] = 0x05;
    image[port_base(0) + 4] = 0x00;
    // Port 2: FEC off; the adapter's mirror bit is dropped.
    current[port_base(1)] = 0x85;
    current[port_base(1) + 4] = 0x00;
    image[port_base(1)] = 0x00;
    image[port_base(1) + 4] = 0x03;
    // Port 3: FEC on, other flag bits of the new image stay.
    current[port_base(2)] = 0x7F;
    current[port_base(2) + 4] = 0x03;
    image[port_base(2) + 4] = 0x20;
    // Port 4: FEC off in the adapter, on in the file.
    current[port_base(3)] = 0x00;
    current[port_base(3) + 4] = 0x00;
    image[port_base(3)] = 0x80;
    image[port_base(3) + 4] = 0x02;
    const Image before = image;

    SDMDevice device = chip(0x2261, 0x1E6B, 0xABCD);
    Guarded hba(current);
    Guarded file(image);
    ASSERT_EQ(CorePreserveFCBrdCfgData(&device, hba.data(), hba.size(), file.data(), file.size()), 0);
    const Image after = file.bytes();

    EXPECT_EQ(after[kPollTime], 0x3C);
    EXPECT_EQ(after[kPollEnable], 0xF1);
    // Bit 1 of the flag byte decides. When the adapter has it set, its port byte is taken with bit
    // 7 set: 0x11 becomes 0x91. When it is clear, bit 7 is cleared: port 2's 0x85 becomes 0x05.
    EXPECT_EQ(after[port_base(0)], 0x91) << "adapter's byte with bit 7 set";
    EXPECT_EQ(after[port_base(0) + 4], 0x02);
    EXPECT_EQ(after[port_base(1)], 0x05);
    // Only bit 1 of the flags is carried. The file's 0x03 loses it and keeps bit 0, giving 0x01;
    // on port 3 the file's 0x20 gains it and becomes 0x22, without the adapter's bit 0.
    EXPECT_EQ(after[port_base(1) + 4], 0x01);
    EXPECT_EQ(after[port_base(2)], 0xFF);
    EXPECT_EQ(after[port_base(2) + 4], 0x22);
    EXPECT_EQ(after[port_base(3)], 0x00);
    EXPECT_EQ(after[port_base(3) + 4], 0x00);
    // These two ids come from the device record and not from the adapter's image, whose bytes here
    // hold the fill pattern.
    EXPECT_EQ(get16(after.data(), 16), 0x1E6B);
    EXPECT_EQ(get16(after.data(), 18), 0xABCD);
    // The sum is checked once by the test's own arithmetic and once by the library's validator, so
    // an error shared by the library's writer and checker would still be noticed.
    EXPECT_TRUE(words_sum_to_zero(after, after.size()));
    EXPECT_EQ(CoreValidateChecksum32(after.data(), static_cast<uint32_t>(after.size())), 0);
    // Nothing else moved.
    for (std::size_t i = 20; i < after.size(); ++i) {
        // Bytes below 20 are skipped because the ids are written there; the checksum correction
        // must lie there too, or this loop would report it. In 4096 bytes the two modulo terms hit
        // four ports only, as a fifth would start at 4658.
        const bool carried = i == kPollTime || i == kPollEnable || (i >= 818 && (i - 818) % 960 == 0) ||
                             (i >= 822 && (i - 822) % 960 == 0);
        if (!carried) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(hba.bytes(), current) << "the adapter's image is only read";
}

TEST(BoardConfiguration, SmallestImageAndPartialDataLength) {
    // 3703 bytes reach port 4's flags; the data length covers 3700 of them.
    Image current = fbc(3703, 2);
    // This is index 3702, the last byte of the smallest image, so reading one byte more would hit
    // the guard page.
    current[port_base(3) + 4] = 0x02;
    Guarded hba(current);
    Guarded file(fbc(3703, 5));
    SDMDevice device = chip(0x2281);
    ASSERT_EQ(CorePreserveFCBrdCfgData(&device, hba.data(), hba.size(), file.data(), file.size()), 0);
    const Image after = file.bytes();
    EXPECT_EQ(after[port_base(3) + 4] & 0x02, 0x02);
    EXPECT_TRUE(words_sum_to_zero(after, 3700));

    // Only the first 1024 bytes are data: the checksum covers those.
    Image image = fbc(4096, 5);
    // 256 words are 1024 bytes. The checksum must follow this field and not the buffer size, while
    // port 4's flags at 3702 are carried all the same.
    put32(image, 12, 256);
    Guarded partial(image);
    ASSERT_EQ(CorePreserveFCBrdCfgData(&device, hba.data(), hba.size(), partial.data(), partial.size()), 0);
    EXPECT_TRUE(words_sum_to_zero(partial.bytes(), 1024));
    EXPECT_EQ(partial.bytes()[port_base(3) + 4] & 0x02, 0x02) << "carried past the data length too";
}

// The checks must finish before the first write: each case expects -1 and compares both buffers
// with their originals, so a late refusal after partial patching would fail.
TEST(BoardConfiguration, RejectionsLeaveBothImagesUntouched) {
    struct Case {
        const char* name;
        std::optional<uint16_t> device_id;  // none: null device
        Image current;
        Image image;
        bool null_current = false;
        bool null_image = false;
    };
    // Swaps the first and third signature bytes compared with fbc(), so a comparison in the wrong
    // byte order would accept it.
    Image reversed = fbc();
    const uint8_t fbc_text[4] = {'F', 'B', 'C', '('};
    std::memcpy(reversed.data(), fbc_text, 4);
    Image long_field = fbc();
    // 1025 words are 4100 bytes, one word more than the 4096-byte image holds.
    put32(long_field, 12, 4096 / 4 + 1);
    Image wrapping_field = fbc();
    // Times 4 this is 0x100000004. Cut to 32 bits it becomes 4 and would pass a bounds check, so
    // the product needs a wider type or the limit must be divided instead.
    put32(wrapping_field, 12, 0x40000001);  // 4 bytes if multiplied in 32 bits
    const Case cases[] = {
        {"signature FBC(", 0x2261, fbc(), reversed},
        {"chip type 24", 0x2031, fbc(), fbc()},
        {"chip type 12", 0x2532, fbc(), fbc()},
        {"new image of 3702 bytes", 0x2261, fbc(), fbc(3702)},
        {"current image of 3702 bytes", 0x2261, fbc(3702), fbc()},
        {"data length past the image", 0x2261, fbc(), long_field},
        {"data length past 32 bits", 0x2281, fbc(), wrapping_field},
        {"null device", std::nullopt, fbc(), fbc()},
        {"null current image", 0x2261, fbc(), fbc(), true, false},
        {"null new image", 0x2261, fbc(), fbc(), false, true},
    };
    for (const Case& c : cases) {
        // The null-device case has no id; the 0 is a filler, since the call below then passes a
        // null pointer in place of this device.
        SDMDevice device = chip(c.device_id.value_or(0));
        Guarded hba(c.current);
        Guarded file(c.image);
        const int result =
            CorePreserveFCBrdCfgData(c.device_id ? &device : nullptr, c.null_current ? nullptr : hba.data(), hba.size(),
                                     c.null_image ? nullptr : file.data(), file.size());
        EXPECT_EQ(result, -1) << c.name;
        EXPECT_EQ(file.bytes(), c.image) << c.name;
        EXPECT_EQ(hba.bytes(), c.current) << c.name;
    }
}

TEST(BoardConfiguration, LogsEachCarriedFieldAsAPair) {
    const auto result = brenik::testing::run_in_child([] {
        Image current = fbc();
        current[port_base(0) + 4] = 0x02;
        current[kPollTime] = 0x3C;
        Image image = fbc(4096, 8);
        image[port_base(0) + 4] = 0x00;
        Guarded hba(current);
        Guarded file(image);
        SDMDevice device = chip(0x2261, 0x1E6B, 0x0175);
        CHILD_CHECK(CorePreserveFCBrdCfgData(&device, hba.data(), hba.size(), file.data(), file.size()) == 0);
        return 0;
    });
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    // The offsets are those of the constants above: 0x1c0 is 448 and 0x336 is 822, port 1's flag
    // byte. The data length is printed in bytes, 1024 words as 0x1000. The "File" lines show the
    // values after the carry, hence 0x3C on both sides.
    for (const char* line :
         {"CorePreserveFCBrdCfgData: subsysDeviceId=0x175", "CorePreserveFCBrdCfgData: HBA FBC Signature=0x28464243",
          "CorePreserveFCBrdCfgData: File FBC version 4.3.2.1",
          "CorePreserveFCBrdCfgData: File FBC data length = 0x1000",
          "CorePreserveFCBrdCfgData: HBA SFP Temp Poll Time[0x1c0]= 0x3C",
          "CorePreserveFCBrdCfgData: File SFP Temp Poll Time[0x1c0]= 0x3C",
          "CorePreserveFCBrdCfgData: HBA Port 1 FEC[0x336] = 0x2\n",
          "CorePreserveFCBrdCfgData: File Port 1 FEC[0x336] = 0x2\n", "CorePreserveFCBrdCfgData: Checksum OK (0).",
          "CorePreserveFCBrdCfgData: return 0"}) {
        EXPECT_NE(result.stdout_text.find(line), std::string::npos) << line << "\n" << result.stdout_text;
    }
}

// ---- Boot code ----

constexpr std::size_t kMarkerAt = 0x100;
// The 512-byte block starts at 0x102 and ends before 0x302, well inside a 1024-byte image and
// clear of its checksum byte at the end.
constexpr std::size_t kBlockAt = kMarkerAt + 2;

// Describes one ROM image. The real size, the size in the header and the length in the PCI data
// structure are separate, both of the latter in 512-byte blocks, so a test can make them
// contradict each other.
struct Rom {
    std::size_t bytes = 1024;  // what the image occupies in the file
    uint8_t size_blocks = 2;   // ROM header byte 2
    uint16_t length_blocks = 2;
    uint8_t code_type = 0;
    bool last = true;
    uint16_t pcir = 0x40;
    std::optional<uint16_t> svid;
    std::optional<uint8_t> defaults;  // pattern of the chip-defaults block
};

Image build(const Rom& r) {
    Image b(r.bytes, 0);
    b[0] = 0x55;
    b[1] = 0xAA;
    b[2] = r.size_blocks;
    put16(b, 24, r.pcir);
    // The 22-byte structure is written only where it fits. The pointer at byte 24 has been stored
    // already, so an image with a bad pointer can still be built.
    if (r.pcir + 22u <= b.size()) {
        std::memcpy(b.data() + r.pcir, "PCIR", 4);
        put16(b, r.pcir + 16u, r.length_blocks);
        b[r.pcir + 20u] = r.code_type;
        // Bit 7 marks the last image of the chain; when it is clear, the walk must go on to the
        // next image.
        b[r.pcir + 21u] = r.last ? 0x80 : 0x00;
    }
    // The tag stands at 28 and the two id bytes at 32 and 33, so a buffer must hold 34 bytes for
    // the id to be complete.
    if (r.svid) {
        std::memcpy(b.data() + 28, "SVID", 4);
        put16(b, 32, *r.svid);
    }
    if (r.defaults) {
        // The block begins inside the marker, at its 'Y'.
        for (std::size_t i = 4; i < 512; ++i) b[kBlockAt + i] = static_cast<uint8_t>(*r.defaults + i * 3);
        // The marker's last four characters are the first four bytes of the block, which is why
        // the pattern above starts at index 4 and the two writes do not overlap.
        std::memcpy(b.data() + kMarkerAt, "MEYDQ ", 6);
    }
    return b;
}

Image chain(std::initializer_list<Image> images) {
    Image out;
    for (const Image& i : images) out.insert(out.end(), i.begin(), i.end());
    return out;
}

// The image's last byte balances the sum, and the byte before it is left out. For 1024 bytes the
// sum covers 0 to 1021 and 1023 and must be zero modulo 256.
bool rom_checksum_ok(const Image& b, std::size_t start, std::size_t size) {
    uint8_t sum = b[start + size - 1];
    for (std::size_t i = start; i < start + size - 2; ++i) sum = static_cast<uint8_t>(sum + b[i]);
    return sum == 0;
}

Image block_of(const Image& b, std::size_t image_start) {
    const auto from = b.begin() + static_cast<std::ptrdiff_t>(image_start + kBlockAt);
    return Image(from, from + 512);
}

// Code type 0 and two blocks come from the defaults of Rom; the id and the pattern differ between
// images so that a test can tell whose bytes it sees.
Rom x86(uint16_t svid, uint8_t defaults, bool last = true) {
    Rom r;
    r.svid = svid;
    r.defaults = defaults;
    r.last = last;
    return r;
}

// The adapter's image gets a guard page as well, so a read past its end also crashes the test. The
// patched bytes stay in the caller's file buffer.
int preserve(const Image& current, Guarded& file, uint16_t device_id = 0x2261) {
    SDMDevice device = chip(device_id);
    Guarded hba(current);
    return CorePreserveYDQDefaults(&device, hba.data(), hba.size(), file.data(), file.size());
}

TEST(BootCode, OneLastX86ImageIsPatched) {
    const Image current = build(x86(0xBEEF, 0x40));
    Guarded file(build(x86(0x1111, 0x90)));
    ASSERT_EQ(preserve(current, file), 0);
    const Image after = file.bytes();
    EXPECT_EQ(get16(after.data(), 32), 0xBEEF);
    // The adapter's whole 512-byte block replaces the file's, including the marker characters at
    // its start.
    EXPECT_EQ(block_of(after, 0), block_of(current, 0));
    EXPECT_TRUE(rom_checksum_ok(after, 0, 1024));
}

TEST(BootCode, SubsystemIdAloneStillFixesTheChecksum) {
    Rom without_block = x86(0x2222, 0);
    // The file's image then holds no marker, so there is no place for the adapter's defaults. That
    // must not count as an error: the id is still carried and the checksum corrected.
    without_block.defaults.reset();
    Guarded file(build(without_block));
    ASSERT_EQ(preserve(build(x86(0x3333, 0x40)), file), 0);
    const Image after = file.bytes();
    EXPECT_EQ(get16(after.data(), 32), 0x3333);
    EXPECT_TRUE(rom_checksum_ok(after, 0, 1024));
}

TEST(BootCode, WalkSkipsOtherCodeTypesAndPatchesEveryX86Image) {
    Rom efi;
    efi.code_type = 3;
    efi.last = false;
    efi.bytes = 1536;
    efi.size_blocks = 3;
    efi.length_blocks = 3;
    const Image current = build(x86(0xCAFE, 0x11, true));
    const Image efi_image = build(efi);
    // The three images start at 0, 1024 and 2560. The middle one takes 1536 bytes, so a walk that
    // assumed equal sizes would miss the third.
    Guarded file(chain({build(x86(0x0001, 0x22, false)), efi_image, build(x86(0x0002, 0x33, true))}));
    ASSERT_EQ(preserve(current, file), 0);
    const Image after = file.bytes();
    EXPECT_EQ(Image(after.begin() + 1024, after.begin() + 2560), efi_image) << "non-x86 image untouched";
    for (std::size_t start : {std::size_t{0}, std::size_t{2560}}) {
        EXPECT_EQ(get16(after.data(), start + 32), 0xCAFE) << start;
        EXPECT_EQ(block_of(after, start), block_of(current, 0)) << start;
        EXPECT_TRUE(rom_checksum_ok(after, start, 1024)) << start;
    }

    // A first image of another code type is left as it is.
    Rom first_efi = efi;
    // It carries an id and a defaults block of its own, so a walk that ignored the code type would
    // change it. Finding nothing to patch still returns 0.
    first_efi.last = true;
    first_efi.svid = 0x0005;
    first_efi.defaults = 0x44;
    const Image lone = build(first_efi);
    Guarded only(lone);
    ASSERT_EQ(preserve(current, only), 0);
    EXPECT_EQ(only.bytes(), lone);
}

// Each broken image has one defect in an otherwise valid build, so the -1 can be traced to a
// single check. The guard pages turn a missing bounds check into a crash.
TEST(BootCode, FailuresAndBounds) {
    struct Case {
        const char* name;
        Image current;
        Image image;
        int expected;
    };
    const Image good = build(x86(0xBEEF, 0x40));
    Rom zero_size = x86(1, 2);
    zero_size.size_blocks = 0;
    Rom oversized = x86(1, 2);
    oversized.size_blocks = 3;  // 1536 bytes in a 1024-byte file
    Rom pcir_outside = x86(1, 2);
    pcir_outside.pcir = 1020;         // 22 bytes from 1020 pass 1024
    Rom not_last = x86(1, 2, false);  // the next image would start at the end
    Rom past_end = x86(1, 2, false);
    // Three blocks put the next image at 1536, beyond the 1024-byte file.
    past_end.length_blocks = 3;
    Rom no_advance = x86(1, 2, false);
    // A length of 0 would lead back to the same image forever, so the walk has to refuse it.
    no_advance.length_blocks = 0;
    Rom far_advance = x86(1, 2, false);
    // 0xFFFF blocks are 33,553,920 bytes, so the next start must be checked against the file size
    // before anything is read there.
    far_advance.length_blocks = 0xFFFF;
    Rom second_oversized = x86(1, 2);
    // The second image claims 4 blocks, 2048 bytes, but just 1024 are left. This catches a check
    // against the whole file, whose 2048 bytes would seem enough.
    second_oversized.size_blocks = 4;
    Rom marker_at_end = x86(1, 0);
    marker_at_end.defaults.reset();
    Image new_block_short = build(marker_at_end);
    // The marker at 724 puts the block at 726, and 726 + 512 = 1238 passes the end at 1024.
    // Finding the marker is not enough; the whole block must fit.
    std::memcpy(new_block_short.data() + 1024 - 300, "MEYDQ ", 6);
    Image current_block_short = good;
    // The regular marker is erased first, or the search would find it before the late one. That
    // one lies at 924, and its block would end at 1438.
    std::memset(current_block_short.data() + kMarkerAt, 0, 6);
    std::memcpy(current_block_short.data() + 1024 - 100, "MEYDQ ", 6);
    // 20 bytes do not even reach the pointer at byte 24, so the size must be checked before the
    // pointer is read.
    Image tiny_current(20, 0);
    Image short_svid_current = good;
    // With 33 bytes the second id byte at 33 is missing. This is no failure: the function returns
    // 0 and the file keeps its own id.
    short_svid_current.resize(33);
    put16(short_svid_current, 24, 0);  // its PCI data structure at 0 fits

    const Case cases[] = {
        {"byte 2 is 0", good, build(zero_size), -1},
        {"image larger than the file", good, build(oversized), -1},
        {"PCI data structure past the end", good, build(pcir_outside), -1},
        {"chain past the end", good, build(past_end), -1},
        {"next image at the end", good, build(not_last), -1},
        {"image length 0 never advances", good, build(no_advance), -1},
        {"advance far past the end", good, build(far_advance), -1},
        {"second image larger than the rest", good, chain({build(not_last), build(second_oversized)}), -1},
        {"new block passes the end", good, new_block_short, -1},
        {"current block passes the end", current_block_short, build(x86(1, 2)), -1},
        {"current too short for a PCI data structure", tiny_current, build(x86(1, 2)), -1},
        {"current too short for SVID", short_svid_current, build(x86(0x0101, 2)), 0},
        {"empty new file", good, Image{}, -1},
    };
    for (const Case& c : cases) {
        Guarded file(c.image);
        EXPECT_EQ(preserve(c.current, file), c.expected) << c.name;
    }

    // The short current buffer holds no "SVID": the file keeps its id.
    Guarded file(build(x86(0x0101, 2)));
    ASSERT_EQ(preserve(short_svid_current, file), 0);
    EXPECT_EQ(get16(file.bytes().data(), 32), 0x0101);
}

// Images are patched one after another without rollback: when the second one is refused, the first
// already holds the new id. After a -1 the caller must not take the buffer as unchanged.
TEST(BootCode, EarlierImagesStayPatchedAndChipTypesGate) {
    Rom broken = x86(7, 8);
    broken.size_blocks = 0;
    const Image current = build(x86(0xBEEF, 0x40));
    Guarded file(chain({build(x86(1, 2, false)), build(broken)}));
    EXPECT_EQ(preserve(current, file), -1);
    EXPECT_EQ(get16(file.bytes().data(), 32), 0xBEEF);
    EXPECT_EQ(get16(file.bytes().data(), 1024 + 32), 7);

    const Image original = build(x86(1, 2));
    Guarded old_chip(original);
    // The chip check comes before the walk, so this file stays as it was. Device 0x2532 passes
    // here, although the board-configuration function refuses it.
    EXPECT_EQ(preserve(current, old_chip, 0x2432), -1) << "chip type 11";
    EXPECT_EQ(old_chip.bytes(), original);
    Guarded lowest(original);
    EXPECT_EQ(preserve(current, lowest, 0x2532), 0) << "chip type 12";
    Guarded hba(current);
    EXPECT_EQ(CorePreserveYDQDefaults(nullptr, hba.data(), hba.size(), lowest.data(), lowest.size()), -1);
    SDMDevice device = chip(0x2261);
    EXPECT_EQ(CorePreserveYDQDefaults(&device, nullptr, 0, lowest.data(), lowest.size()), -1);
    EXPECT_EQ(CorePreserveYDQDefaults(&device, hba.data(), hba.size(), nullptr, 0), -1);
}

// ---- Over the simulated host ----

json chip_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    // The differing subsystem ids let a test tell whose data ended up in an image. Only BLADE is
    // given a status register value, and the version record tests use it as the adapter that
    // accepts the record.
    return bktest::host(json::array({
        adapter("PRS24", 0x2031, json::array({function(0x41, 0, 0, json::array({phys_port(1)}))}),
                {{"sub_system_id", 0x0124}}),
        adapter("PRS25", 0x2261, json::array({function(0x42, 0, 0, json::array({phys_port(2)}))}),
                {{"sub_system_id", 0x0125}}),
        adapter("PRS27", 0x2281, json::array({function(0x43, 0, 0, json::array({phys_port(3)}))}),
                {{"sub_system_id", 0x0127}}),
        adapter("BLADE", 0x2261, json::array({function(0x44, 0, 0, json::array({phys_port(4)}))}),
                {{"sub_system_id", 0x0175}, {"fru_status", "0x5a"}}),
    }));
}

// The comparison stops at the size of the field, so a serial number that fills it without a
// terminating null is not read past its end. The result points into the live device list, which
// CoreInitializeDevices must have filled first.
const SDMDevice* device_with_serial(const char* serial) {
    for (const SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next) {
        if (std::strncmp(d->DeviceNodeProperty.SerialNumber, serial, sizeof d->DeviceNodeProperty.SerialNumber) == 0)
            return d;
    }
    return nullptr;
}

// An unknown region gives an empty image, which the size check in the calling test then reports.
Image boot_code_of(const char* serial) {
    const auto place = bksim::flash_region(serial, 0x07);
    if (!place) return {};
    return bksim::flash_read(serial, place->start, place->size);
}

TEST(SimulatedHost, BoardConfigurationByChipType) {
    const auto result = brenik::testing::run_in_child([] {
        bktest::use_host(chip_host());
        CoreInitializeDevices();
        const struct {
            const char* serial;
            int expected;
            uint16_t sub_system;
        } cases[] = {{"PRS24", -1, 0}, {"PRS25", 0, 0x0125}, {"PRS27", 0, 0x0127}};
        for (const auto& c : cases) {
            const SDMDevice* found = device_with_serial(c.serial);
            CHILD_CHECK(found != nullptr);
            // The list entry is const while the function takes a pointer to a changeable device,
            // so the test hands it a copy.
            SDMDevice device = *found;
            Image current = fbc();
            current[port_base(1) + 4] = 0x02;
            const Image original = fbc(4096, 6);
            Guarded hba(current);
            Guarded file(original);
            CHILD_CHECK(CorePreserveFCBrdCfgData(&device, hba.data(), hba.size(), file.data(), file.size()) ==
                        c.expected);
            const Image after = file.bytes();
            if (c.expected != 0) {
                // The refused chip must leave the file untouched; its zero subsystem id in the
                // table is a filler that is never compared.
                CHILD_CHECK(after == original);
                continue;
            }
            CHILD_CHECK(get16(after.data(), 16) == 0x1E6B);
            CHILD_CHECK(get16(after.data(), 18) == c.sub_system);
            CHILD_CHECK((after[port_base(1) + 4] & 0x02) != 0);
            CHILD_CHECK(CoreValidateChecksum32(after.data(), file.size()) == 0);
        }
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(SimulatedHost, AdapterBootCodeCarriedIntoAnotherAdaptersImage) {
    const auto result = brenik::testing::run_in_child([] {
        bktest::use_host(chip_host());
        CoreInitializeDevices();
        const SDMDevice* found = device_with_serial("PRS25");
        CHILD_CHECK(found != nullptr);
        SDMDevice device = *found;
        const Image current = boot_code_of("PRS25");
        const Image original = boot_code_of("PRS27");
        // Makes sure that the ranges cut out below exist: the x86 image takes 8 blocks, 4096
        // bytes, and more images follow it.
        CHILD_CHECK(current.size() >= 6144 && original.size() >= 6144);
        CHILD_CHECK(get16(current.data(), 32) == 0x0125);
        CHILD_CHECK(get16(original.data(), 32) == 0x0127);
        Guarded hba(current);
        Guarded file(original);
        CHILD_CHECK(CorePreserveYDQDefaults(&device, hba.data(), hba.size(), file.data(), file.size()) == 0);
        const Image after = file.bytes();
        // The x86 image (8 blocks) takes the adapter's id and defaults; the
        // FCode and EFI images behind it stay.
        CHILD_CHECK(get16(after.data(), 32) == 0x0125);
        // 0x202 to 0x402 are the 512 bytes of the defaults block, starting 2 bytes into a marker
        // at 0x200.
        CHILD_CHECK(Image(after.begin() + 0x202, after.begin() + 0x402) ==
                    Image(current.begin() + 0x202, current.begin() + 0x402));
        CHILD_CHECK(rom_checksum_ok(after, 0, 4096));
        CHILD_CHECK(Image(after.begin() + 4096, after.end()) == Image(original.begin() + 4096, original.end()));
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(SimulatedHost, VersionRecordAndStatusPulse) {
    const auto result = brenik::testing::run_in_child([] {
        // Sleeping then follows a clock the test moves, so the one-second pulse costs no real time
        // and can be measured exactly.
        brenik::timeseam::enable_virtual();
        bktest::use_host(chip_host());
        CoreInitializeDevices();
        const SDMDevice* blade = device_with_serial("BLADE");
        CHILD_CHECK(blade != nullptr);
        const int handle = blade->DeviceHandle;
        // Starts from a value that is not success, so a call that never stored its status could
        // not pass as 0.
        SDStatusCode status = 0xFFFF;
        // The call sleeps in the middle, so it runs on a thread of its own while this one looks at
        // the register and then moves the clock.
        brenik::testing::ClockedThread worker(
            [&] { status = CoreHandleVersionInI2cVpdOverAll(handle, 20, "12.8.04", "2024-07-01"); });
        // Once the worker sleeps, the bit has gone low; then the clock moves.
        brenik::testing::settle(worker);
        // Taken before the clock moves: exactly one write shows that the call is waiting between
        // the two. The check itself waits until the worker is done.
        const bool waited = bksim::fru_status_writes("BLADE").size() == 1;
        brenik::testing::run_clock_until_done(worker);
        CHILD_CHECK(waited);
        CHILD_CHECK(status == 0);

        const auto writes = bksim::fru_status_writes("BLADE");
        CHILD_CHECK(writes.size() == 2);
        // 0x5A with bit 4 cleared is 0x4A. The second write restores the old value, so the other
        // bits stay the same during the whole pulse.
        CHILD_CHECK(writes[0].value == 0x4A);
        CHILD_CHECK(writes[1].value == 0x5A);
        // The bit stays low for exactly one second of virtual time.
        CHILD_CHECK(writes[1].time_ns - writes[0].time_ns == 1'000'000'000);
        CHILD_CHECK(bksim::fru_status("BLADE") == 0x5A);

        const std::string text = "V:12.8.04,D:2024-07-01,A:Y,T:M";
        // The text has 30 characters, so the last 6 of the 36 bytes must be written as zeros and
        // not left with old contents.
        Image record(36, 0);
        std::memcpy(record.data(), text.data(), text.size());
        const auto eeprom = bksim::fru_eeprom("BLADE");
        CHILD_CHECK(Image(eeprom.begin() + 0x406, eeprom.begin() + 0x406 + 36) == record);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text << result.stdout_text;
}

TEST(SimulatedHost, VersionRecordTruncatedToThirtyFiveCharacters) {
    const auto result = brenik::testing::run_in_child([] {
        brenik::timeseam::enable_virtual();
        bktest::use_host(chip_host());
        CoreInitializeDevices();
        const SDMDevice* blade = device_with_serial("BLADE");
        CHILD_CHECK(blade != nullptr);
        SDStatusCode status = 0xFFFF;
        brenik::testing::seconds_with_clock([&] {
            status = CoreUpdateVersionInI2cVpdOverAll(blade->DeviceHandle, 0, "1.2.3.4.5.6.7.8.9", "2024-07-01", 20);
        });
        CHILD_CHECK(status == 0);
        const auto eeprom = bksim::fru_eeprom("BLADE");
        // The full text has 40 characters. The first 35 are kept, ending in ",A:", and the 36th
        // byte is the terminating null.
        const std::string full = "V:1.2.3.4.5.6.7.8.9,D:2024-07-01,A:Y,T:M";
        CHILD_CHECK(std::string(eeprom.begin() + 0x406, eeprom.begin() + 0x406 + 35) == full.substr(0, 35));
        CHILD_CHECK(eeprom[0x406 + 35] == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(SimulatedHost, VersionRecordNothingToDoOrRefused) {
    const auto result = brenik::testing::run_in_child([] {
        bktest::use_host(chip_host());
        CoreInitializeDevices();
        const SDMDevice* blade = device_with_serial("BLADE");
        const SDMDevice* other = device_with_serial("PRS25");
        CHILD_CHECK(blade != nullptr && other != nullptr);
        const struct {
            uint32_t kind;
            // The neighbours 19 and 21 show that just kind 20 writes a record; an empty or null
            // version is skipped as well. All four report success without a recorded call.
            const char* version;
        } idle[] = {{19, "1.0"}, {21, "1.0"}, {20, ""}, {20, nullptr}};
        for (const auto& c : idle) {
            SDStatusCode status = 0xFFFF;
            const auto calls = bktest::journal_calls(
                29, [&] { status = CoreHandleVersionInI2cVpdOverAll(blade->DeviceHandle, c.kind, c.version, "0101"); });
            CHILD_CHECK(status == 0);
            CHILD_CHECK(calls.empty());
        }
        // An adapter without the two-wire VPD refuses the record: its status
        // comes back and the status register is not touched.
        SDStatusCode status = 0;
        const auto calls = bktest::journal_calls(
            29, [&] { status = CoreHandleVersionInI2cVpdOverAll(other->DeviceHandle, 20, "1.0", "0101"); });
        CHILD_CHECK(status != 0);
        // One recorded call means that the refused write was tried once and not repeated, and that
        // no further step followed it.
        CHILD_CHECK(calls.size() == 1);
        // BLADE's register has seen no write during the whole test, so neither the idle calls nor
        // the refused one started a pulse there.
        CHILD_CHECK(bksim::fru_status_writes("BLADE").empty());
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
