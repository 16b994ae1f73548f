// The boot-parameter images the simulator makes: the FC-NVMe boot parameters
// blocks in the ports' slots of the NVMe parameters regions, the per-port
// default NVRAM images of the dual-image family, and the default NVRAM area
// behind the boot code's marker, byte for byte at the places the library
// reads them, with valid sums (or a bad one on request).
#include "flash_test_util.h"

#include <algorithm>
#include <string>

using namespace flashtest;

namespace {

constexpr std::size_t kSlot = 4096;
constexpr std::size_t kBlock = 2560;
constexpr std::size_t kDriveSize = 284;
constexpr std::size_t kHostNqn = 2288;
constexpr std::size_t kHostId = 2544;

json region_entry(std::uint32_t code, std::uint32_t start, std::uint32_t size, const char* generator) {
    return {{"code", code}, {"start", start}, {"size", size}, {"contents", generator}};
}

json drive(json fields) {
    json d = {{"port_name", "50:00:00:00:00:00:0b:01"}, {"node_name", "51:00:00:00:00:00:0b:01"}};
    d.update(fields);
    return d;
}

json function_with(int fn, std::initializer_list<json> ports, json extra) {
    json f = function(fn, ports);
    f.update(extra);
    return f;
}

// NV-Q (0x2261, chip type 25): port 1 with two drives (0 and 5), port 2
// without, region 0x21. NV-D (0x2281, chip type 27): both NVMe copies, the
// four default images, port 3 with an empty drive list, port 2's default
// image with a bad sum, a BIOS default area with its own sub-system id.
// NV-T (0x2031): boot code without a default area.
json images_host() {
    const json q_flash = {{"regions", list({region_entry(0x21, 0x1A0000, 0x4000, "nvme_params")})}};
    const json d_flash = {{"bios_nvram_defaults", {{"sub_system_id", "0x0999"}}},
                          {"regions", list({region_entry(0x14E, 0x440000, 0x4000, "nvme_params"),
                                            region_entry(0x179, 0x450000, 0x4000, "nvme_params"),
                                            region_entry(0x191, 0x460000, 0x1000, "nvram_default"),
                                            region_entry(0x193, 0x461000, 0x1000, "nvram_default"),
                                            region_entry(0x195, 0x462000, 0x1000, "nvram_default"),
                                            region_entry(0x197, 0x463000, 0x1000, "nvram_default")})}};
    const json two_drives = {
        {"nvme_boot_drives",
         list({drive({{"namespace_id", 7}, {"controller_id", 9}, {"subsystem_nqn", "nqn.2026-01.com.example:sub1"}}),
               drive({{"drive", 5},
                      {"port_name", "50:00:00:00:00:00:0b:02"},
                      {"node_name", "51:00:00:00:00:00:0b:02"},
                      {"flags", 0},
                      {"namespace_id", "0x12345678"}})})}};
    return {
        {"adapters",
         list({adapter("NV-Q", 0x2261, {function_with(0, {port(1)}, two_drives), function(1, {port(2)})},
                       {{"flash", q_flash}}),
               adapter(
                   "NV-D", 0x2281,
                   {function(0, {port(11)}), function_with(1, {port(12)}, {{"nvram_default", {{"checksum", "bad"}}}}),
                    function_with(2, {port(13)}, {{"nvme_boot_drives", json::array()}}), function(3, {port(14)})},
                   {{"flash", d_flash}}),
               adapter("NV-T", 0x2031, {function(0, {port(21)})})})}};
}

class NvmeNvramImages : public FlashTest {
protected:
    json host() const override { return images_host(); }
};

std::uint32_t word_sum(std::span<const std::uint8_t> b, std::size_t from, std::size_t to) {
    std::uint32_t sum = 0;
    for (std::size_t i = from; i < to; i += 4) sum += le32(b, i);
    return sum;
}

std::vector<std::uint8_t> wwn_bytes(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 3)
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string text_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t max) {
    std::string out;
    for (std::size_t i = at; i < at + max && b[i] != 0; ++i) out.push_back(static_cast<char>(b[i]));
    return out;
}

// What callback 80 answers for the port: host id (16 bytes at 8) and host
// NQN (at 24).
Answer host_identity(std::uint64_t host_no) {
    Answer a = simtest::call(80, host_no);
    EXPECT_EQ(a.status(), 0u);
    return a;
}

bool all_bytes(std::span<const std::uint8_t> b, std::size_t from, std::size_t to, std::uint8_t value) {
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to),
                       [value](std::uint8_t v) { return v == value; });
}

TEST_F(NvmeNvramImages, DescribedDrivesMakeAValidBlockInThePortsSlot) {
    const auto r = region_bytes("NV-Q", 0x21);
    ASSERT_EQ(r.size(), 0x4000u);
    EXPECT_EQ(text_at(r, 0, 4), "ZNVM");
    EXPECT_EQ(le32(r, 4), 2u);
    EXPECT_EQ(le32(r, 8), kBlock);
    EXPECT_EQ(word_sum(r, 0, kBlock), 0u) << "the 640 words sum to 0";
    EXPECT_NE(le32(r, 12), 0u);

    const std::size_t d0 = 16;
    EXPECT_EQ(simtest::bytes_at(r, d0, 8), wwn_bytes("50:00:00:00:00:00:0b:01"));
    EXPECT_EQ(simtest::bytes_at(r, d0 + 8, 8), wwn_bytes("51:00:00:00:00:00:0b:01"));
    EXPECT_EQ(le32(r, d0 + 16), 7u);
    EXPECT_EQ(le16(r, d0 + 20), 9u);
    EXPECT_EQ(r[d0 + 24], 1u) << "flags default to enabled";
    EXPECT_EQ(text_at(r, d0 + 28, 256), "nqn.2026-01.com.example:sub1");
    EXPECT_TRUE(all_bytes(r, d0 + 28 + 28, d0 + kDriveSize, 0)) << "the NQN is zero-padded";

    const std::size_t d5 = 16 + 5 * kDriveSize;
    EXPECT_EQ(simtest::bytes_at(r, d5, 8), wwn_bytes("50:00:00:00:00:00:0b:02"));
    EXPECT_EQ(simtest::bytes_at(r, d5 + 8, 8), wwn_bytes("51:00:00:00:00:00:0b:02"));
    EXPECT_EQ(le32(r, d5 + 16), 0x12345678u);
    EXPECT_EQ(r[d5 + 24], 0u);
    EXPECT_EQ(text_at(r, d5 + 28, 256), "");
    for (const std::size_t empty : {1u, 2u, 3u, 4u, 6u, 7u}) {
        const std::size_t at = 16 + empty * kDriveSize;
        EXPECT_TRUE(all_bytes(r, at, at + kDriveSize, 0)) << "drive " << empty;
    }

    // The host fields hold what callback 80 answers for the adapter.
    const Answer id = host_identity(1);
    EXPECT_EQ(simtest::bytes_at(r, kHostId, 16), simtest::bytes_at(id.record, 8, 16));
    EXPECT_EQ(text_at(r, kHostNqn, 256), text_at(id.record, 24, 256));
    EXPECT_EQ(text_at(r, kHostNqn, 256), "nqn.2014-08.com.brenik:nvme-host:NV-Q");

    // Past the block the slot is erased; port 2 described no drives, so its
    // slot and the slots of absent ports 3 and 4 are erased too.
    EXPECT_TRUE(all_bytes(r, kBlock, kSlot, 0xFF));
    EXPECT_TRUE(all_bytes(r, kSlot, r.size(), 0xFF));
}

TEST_F(NvmeNvramImages, DualImageCopiesHoldTheSameSlotsAndAnEmptyListIsAValidBlock) {
    const auto first = region_bytes("NV-D", 0x14E);
    const auto second = region_bytes("NV-D", 0x179);
    ASSERT_EQ(first.size(), 0x4000u);
    EXPECT_EQ(first, second);
    // Port 3 (function 2, port_num 3) listed no drives: a valid block with
    // all drives zero at bytes 8192-10751; ports 1, 2 and 4 stay erased.
    const std::size_t at = 2 * kSlot;
    const std::span<const std::uint8_t> block = std::span(first).subspan(at, kBlock);
    EXPECT_EQ(text_at(block, 0, 4), "ZNVM");
    EXPECT_EQ(le32(block, 8), kBlock);
    EXPECT_EQ(word_sum(block, 0, kBlock), 0u);
    EXPECT_TRUE(all_bytes(block, 16, 16 + 8 * kDriveSize, 0));
    EXPECT_EQ(text_at(block, kHostNqn, 256), "nqn.2014-08.com.brenik:nvme-host:NV-D");
    EXPECT_TRUE(all_bytes(first, 0, at, 0xFF));
    EXPECT_TRUE(all_bytes(first, at + kBlock, first.size(), 0xFF));
}

TEST_F(NvmeNvramImages, DefaultImagesAreEachPortsOwnNvramWithABadSumOnRequest) {
    struct Case {
        std::uint16_t region;
        std::uint64_t host_no;
        bool bad_sum;
    };
    for (const Case& c :
         {Case{0x191, 11, false}, Case{0x193, 12, true}, Case{0x195, 13, false}, Case{0x197, 14, false}}) {
        SCOPED_TRACE(c.region);
        const auto r = region_bytes("NV-D", c.region);
        ASSERT_EQ(r.size(), 0x1000u);
        EXPECT_EQ(le32(r, 0), 0x20514459u) << "\"YDQ \"";
        EXPECT_EQ(simtest::bytes_at(r, 0x14, 8), wwn_bytes(wwn(0x21, static_cast<std::uint32_t>(c.host_no))));
        EXPECT_EQ(simtest::bytes_at(r, 0x1C, 8), wwn_bytes(wwn(0x20, static_cast<std::uint32_t>(c.host_no))));
        EXPECT_EQ(le16(r, 0x1F8), 0x1E6Bu);
        EXPECT_EQ(le16(r, 0x1FA), 0x0175u);
        EXPECT_EQ(word_sum(r, 0, 512), c.bad_sum ? 1u : 0u);
        EXPECT_TRUE(all_bytes(r, 512, r.size(), 0xFF));
    }
    // The bad sum is the default image's alone: the port's NVRAM stays valid.
    const auto nvram = region_bytes("NV-D", 0x17);
    EXPECT_EQ(word_sum(nvram, 0, 512), 0u);
}

TEST_F(NvmeNvramImages, BiosDefaultAreaStartsAtTheMarkersSignature) {
    const auto boot = region_bytes("NV-D", 0x07);
    const auto marker = std::search(boot.begin(), boot.end(), std::begin("MEYDQ "), std::end("MEYDQ ") - 1);
    ASSERT_NE(marker, boot.end());
    const std::size_t at = static_cast<std::size_t>(marker - boot.begin()) + 2;
    EXPECT_EQ(at, 0x202u);
    const std::span<const std::uint8_t> image = std::span(boot).subspan(at, 512);
    EXPECT_EQ(text_at(image, 0, 4), "YDQ ");
    EXPECT_EQ(le16(image, 504), 0x1E6Bu) << "the adapter's sub-vendor id by default";
    EXPECT_EQ(le16(image, 506), 0x0999u);
    EXPECT_EQ(word_sum(image, 0, 512), 0u);
    EXPECT_TRUE(all_bytes(image, 0x14, 0x24, 0)) << "no port names in a default image";
    // The x86 image still checks out: its bytes sum to 0 modulo 256 but for
    // the byte before the checksum byte, as the generator keeps it.
    const std::size_t length = std::size_t{boot[2]} * 512;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 2 < length; ++i) sum = static_cast<std::uint8_t>(sum + boot[i]);
    EXPECT_EQ(static_cast<std::uint8_t>(sum + boot[length - 1]), 0u);
}

TEST_F(NvmeNvramImages, WithoutDefaultsTheBootCodeKeepsItsOwnPattern) {
    const auto boot = region_bytes("NV-T", 0x07);
    ASSERT_EQ(text_at(boot, 0x200, 6), "MEYDQ ");
    std::uint8_t seed = 0x5A;
    for (const char c : std::string("NV-T")) seed = static_cast<std::uint8_t>(seed * 31 + static_cast<std::uint8_t>(c));
    for (std::size_t i = 0x206; i < 0x402; ++i)
        ASSERT_EQ(boot[i], static_cast<std::uint8_t>(seed + i * 7)) << "byte " << i;
}

TEST_F(NvmeNvramImages, BlocksReadThroughTheDriversFlashCallback) {
    // What a port reads with callback 21 is the region as made.
    const auto place = region("NV-Q", 0x21);
    const auto read = read_flash(2, place.start, place.size);
    EXPECT_EQ(read, region_bytes("NV-Q", 0x21));
}

struct BadDrives {
    const char* name;
    json drives;
    const char* error;
};

TEST(NvmeBootDriveDescription, RefusesDrivesItCannotStore) {
    std::vector<BadDrives> cases;
    json nine = json::array();
    for (int i = 0; i < 9; ++i) nine.push_back(drive({{"drive", i % 8}}));
    cases.push_back({"drive 8", list({drive({{"drive", 8}})}), "nvme_boot_drives[0].drive: must be 0 to 7"});
    cases.push_back({"twice", list({drive({{"drive", 3}}), drive({{"drive", 3}})}),
                     "nvme_boot_drives[1].drive: this drive number is listed twice"});
    cases.push_back({"nine", nine, "nvme_boot_drives: holds at most 8 drives"});
    cases.push_back(
        {"no port name", list({json{{"node_name", "51:00:00:00:00:00:0b:01"}}}), "nvme_boot_drives[0].port_name"});
    cases.push_back({"long NQN", list({drive({{"subsystem_nqn", std::string(256, 'n')}})}),
                     "nvme_boot_drives[0].subsystem_nqn: must be at most 127 bytes"});
    for (const BadDrives& c : cases) {
        SCOPED_TRACE(c.name);
        const json host = {
            {"adapters",
             list({adapter("NV-X", 0x2261, {function_with(0, {port(1)}, {{"nvme_boot_drives", c.drives}})})})}};
        try {
            bksim::validate_description(host.dump(), "host.json");
            ADD_FAILURE() << "accepted";
        } catch (const bksim::DescriptionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

}  // namespace
