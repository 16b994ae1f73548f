// Option-ROM entry points over the simulated host: layout listing, region
// reads, the boot-image preserving writer, the second writer's copies and
// the busy answers.
#include "bk_flash_host.h"

#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace bktest;

TEST(OptionRomLayout, CountProtocol) {
    use_board(board("O1", 0x2532, 1));
    const OpenPorts ports;
    // Room for an 8-byte header and 18 entries of 8 bytes, 152 bytes in all. The 0xEE fill shows
    // which bytes a call has written.
    std::vector<std::uint8_t> raw(8 + 8 * 18, 0xEE);
    auto* layout = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(raw.data());
    // NoOfRegions works both ways: the caller gives the number of entries that fit and gets back
    // the number needed. With 0 the call fails but still reports 18, so a caller can allocate and
    // ask again.
    layout->NoOfRegions = 0;
    EXPECT_EQ(SDGetOptionRomLayout(ports[0], 0, layout), SD_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(layout->NoOfRegions, 18u);
    EXPECT_EQ(raw[8], 0xEE) << "no region filled";
    layout->NoOfRegions = 18;
    ASSERT_EQ(SDGetOptionRomLayout(ports[0], 0, layout), SD_ERR_NONE);
    EXPECT_EQ(layout->Size, 288u);
    SDM_OPT_ROM_REGION last;
    // The eighteenth entry starts at byte 8 + 8 * 17 = 144. It is copied out of the raw bytes
    // instead of being indexed through the struct.
    std::memcpy(&last, raw.data() + 8 + 8 * 17, sizeof last);
    EXPECT_EQ(last.Region, 0x2Au);
    EXPECT_EQ(SDGetOptionRomLayout(ports[0], 0, nullptr), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDGetOptionRomLayout(77, 0, layout), SD_ERR_DEVICE_NOT_FOUND);
}

TEST(OptionRomRead, ReadsExactlyTheRegion) {
    use_board(board("O2", 0x2031, 1));
    const OpenPorts ports;
    const auto place = bksim::flash_region("O2", 0x15);
    ASSERT_TRUE(place);
    // The 16 extra bytes are a guard: the read below is told about the larger buffer and must
    // still stop at the region's end.
    Bytes buf(place->size + 16, 0xEE);
    // One byte short is refused outright; the caller does not get a partial region.
    EXPECT_EQ(SDGetOptionRomEx(ports[0], 0, buf.data(), place->size - 1, 0x15), SD_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(SDGetOptionRomEx(ports[0], 0, buf.data(), static_cast<SD_UINT32>(buf.size()), 0x15), SD_ERR_NONE);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + place->size), bksim::flash_read("O2", place->start, place->size));
    EXPECT_EQ(Bytes(buf.end() - 16, buf.end()), Bytes(16, 0xEE));
    // This board's layout has no region 0x0B, so the code is refused even though the buffer is
    // large enough.
    EXPECT_EQ(SDGetOptionRomEx(ports[0], 0, buf.data(), static_cast<SD_UINT32>(buf.size()), 0x0B),
              SD_ERR_INVALID_REQUEST);
}

TEST(OptionRomUpdate, FirstWriterStatusOrder) {
    // Both regions are added so that their codes pass the layout lookup; otherwise their cases
    // would stop at the same status as region 0x0C.
    const json extra = {{"regions", json::array({{{"code", 0x0B}, {"start", 0x3E0000}, {"size", 0x1000}},
                                                 {{"code", 0x00}, {"start", 0x3E1000}, {"size", 0x1000}}})}};
    json b = board("O3", 0x2031, 1, extra);
    b["functions"][0]["ports"].push_back(virt_port(9, 1));
    use_host(host(json::array({b, board("O4", 0x0101, 1, nullptr, 20, 0x42)})));
    bksim::reset_state();
    const OpenPorts ports;
    // The handles are, in order, the physical port, the virtual port appended to the same
    // function, and the port of the second board.
    ASSERT_EQ(ports.size(), 3u);
    Bytes buf(0x2000, 0);
    struct Case {
        const char* what;
        int handle;
        std::uint32_t size;
        std::uint32_t region;
        SDStatusCode expected;
    };
    // The cases follow the order of the writer's checks: handle, port kind and family, layout
    // lookup, size, then region code. Region 0x0B shows the last two: 0x1001 bytes exceed its
    // 0x1000 and give the size status, while 16 bytes fit and fail for lack of a write path.
    const Case cases[] = {
        {"unknown handle", 99, 16, 0x07, SD_ERR_DEVICE_NOT_FOUND},
        {"virtual port", ports[1], 16, 0x07, SD_ERR_NOT_SUPPORTED},
        {"converged family", ports[2], 16, 0x07, SD_ERR_NOT_SUPPORTED},
        {"region not in the layout, before its code", ports[0], 16, 0x0C, SD_ERR_UNKNOWN},
        {"too big", ports[0], 0x1001, 0x0B, 0x20000084},
        {"region 0", ports[0], 16, 0x00, 0x20000109},
        {"region without a write path", ports[0], 16, 0x0B, SD_ERR_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SDUpdateOptionRomEx(c.handle, 0, buf.data(), c.size, c.region), c.expected) << c.what;
}

// The boot code the tests write: an x86 image with another subsystem id and
// data block than the adapter's, then FCode and EFI images.
Bytes new_boot_code() {
    // The x86 image is 8 units of 512 bytes, so FCode starts at 4096. Its data block sits at 0x600
    // while the adapter's own is at 0x200, which makes the writer find both places and not copy at
    // one fixed offset.
    return concat({x86_with_data(0x9999, 0x600, 0x5A, 8), rom_image({kFCode, 0x0909, 2, false, 0x22}),
                   rom_image({kEfi, 0x0909, 2, true, 0x33})});
}

TEST(OptionRomUpdate, PreservingWriterKeepsAdapterData) {
    use_board(board("O5", 0x2031, 1));
    const OpenPorts ports;
    const auto place = bksim::flash_region("O5", 0x07);
    ASSERT_TRUE(place);
    // Taken before the update, since the write replaces these bytes and they are the reference for
    // what must survive.
    const Bytes current = bksim::flash_read("O5", place->start, 0x2000);
    // These two checks pin down the offsets used below: the ids at 32 and 33 follow the SVID mark,
    // and the data block begins at 0x200.
    ASSERT_EQ(std::string(current.begin() + 28, current.begin() + 32), "SVID");
    ASSERT_EQ(std::string(current.begin() + 0x200, current.begin() + 0x206), "MEYDQ ");
    Bytes image = new_boot_code();
    const Bytes given = image;
    ASSERT_EQ(SDUpdateOptionRomEx(ports[0], 1, image.data(), static_cast<SD_UINT32>(image.size()), 0x07), SD_ERR_NONE);
    EXPECT_EQ(image, given) << "the caller's buffer is not merged into";
    const Bytes flash = bksim::flash_read("O5", place->start, image.size());
    EXPECT_EQ(flash[32], current[32]);
    EXPECT_EQ(flash[33], current[33]);
    // The adapter's 512 bytes from 0x202 must reappear at 0x602, the matching place in the new
    // image's block. The block moves with the new layout and does not keep its old address.
    EXPECT_TRUE(std::equal(current.begin() + 0x202, current.begin() + 0x402, flash.begin() + 0x602)) << "data block";
    // The merged ids and data change the byte sum, so the x86 image needs a new checksum byte to
    // sum to 0 again.
    EXPECT_EQ(image_sum(flash, 0), 0) << "checksum recomputed";
    EXPECT_TRUE(std::equal(given.begin() + 4096, given.end(), flash.begin() + 4096)) << "FCode and EFI unchanged";

    // The second writer writes what it is given.
    ASSERT_EQ(SDUpdateOptionRomEx2(ports[0], 1, image.data(), static_cast<SD_UINT32>(image.size()), 0x07), SD_ERR_NONE);
    EXPECT_EQ(bksim::flash_read("O5", place->start, image.size()), given);
}

TEST(OptionRomUpdate, BootCodeIsWrittenTwiceOnFgE) {
    // One size fills a 256 KiB half exactly; the other is far shorter and shows what happens to
    // the rest of the half.
    for (const std::size_t size : {std::size_t{256 * 1024}, std::size_t{1000}}) {
        use_board(board("O6", 0x2532, 1));
        const OpenPorts ports;
        Bytes image(size, 0);
        for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
        ASSERT_EQ(SDUpdateOptionRomEx(ports[0], 1, image.data(), static_cast<SD_UINT32>(size), 0x07), SD_ERR_NONE);
        const Bytes flash = bksim::flash_read("O6", 0, 512 * 1024);
        // Beyond a short image both halves are expected to read 0xFF, so for 1000 bytes everything
        // from offset 1000 to the end of the half is padding.
        Bytes half(256 * 1024, 0xFF);
        std::copy(image.begin(), image.end(), half.begin());
        EXPECT_TRUE(std::equal(half.begin(), half.end(), flash.begin())) << size;
        EXPECT_TRUE(std::equal(half.begin(), half.end(), flash.begin() + 256 * 1024)) << size;
    }
}

TEST(OptionRomUpdate, CompanionCopyOnFgD) {
    use_board(board("O7", 0x2081, 1));
    const OpenPorts ports;
    const auto own = bksim::flash_region("O7", 0x10D);
    const auto other = bksim::flash_region("O7", 0x15);
    ASSERT_TRUE(own && other);
    // Rounds the start down to its 64 KiB block; a start of 0x12345, for example, gives 0x10000.
    const std::uint64_t own_block = own->start / 0x10000 * 0x10000;
    const std::uint64_t other_block = other->start / 0x10000 * 0x10000;
    Bytes marker(0x10000, 0xC3);
    // The two blocks get different fills so that the source of the surrounding bytes can be told
    // apart afterwards.
    bksim::flash_write("O7", other_block, Bytes(0x10000, 0x3C));
    bksim::flash_write("O7", own_block, marker);
    Bytes nvram(own->size, 0x77);
    // Even one byte less than the region is refused, so a copy write needs the whole region.
    EXPECT_EQ(SDUpdateOptionRomEx2(ports[0], 0, nvram.data(), own->size - 1, 0x10D), SD_ERR_INVALID_REQUEST);
    bksim::clear_reset_log();
    ASSERT_EQ(SDUpdateOptionRomEx2(ports[0], 0, nvram.data(), own->size, 0x10D), SD_ERR_NONE);
    const Bytes block = bksim::flash_read("O7", own_block, 0x10000);
    for (std::size_t i = 0; i < block.size(); ++i) {
        // Inside the region the new data is expected. Around it the companion's 0x3C must appear
        // and not the block's earlier 0xC3: the block is rebuilt from the companion's contents.
        const bool inside = i >= own->start - own_block && i < own->start - own_block + own->size;
        ASSERT_EQ(block[i], inside ? 0x77 : 0x3C) << std::hex << i;
    }
    EXPECT_TRUE(bksim::reset_log().empty()) << "no reset after a copy write";
}

TEST(OptionRomBusy, NoRetry) {
    use_board(board("O8", 0x2031, 1));
    const OpenPorts ports;
    Bytes buf = read_region(ports[0], 0x15);
    ASSERT_FALSE(buf.empty());
    const auto size = static_cast<SD_UINT32>(buf.size());
    // The read callback, 21, is made to fail once. A library that retried would hide this and
    // return success at the first call; here the caller sees the failure and the next call
    // succeeds.
    bksim::inject_status(1, 21, 2, 1);
    EXPECT_EQ(SDGetOptionRomEx(ports[0], 0, buf.data(), size, 0x15), SD_ERR_UNKNOWN);
    EXPECT_EQ(SDGetOptionRomEx(ports[0], 0, buf.data(), size, 0x15), SD_ERR_NONE);
    // The same single failure for the write callback, 22. A write reports it as busy, whereas the
    // read above turned it into SD_ERR_UNKNOWN.
    bksim::inject_status(1, 22, 2, 1);
    // A write of a whole block region, so that no read comes first.
    Bytes fw = read_region(ports[0], 0x01);
    EXPECT_EQ(SDUpdateOptionRomEx2(ports[0], 1, fw.data(), static_cast<SD_UINT32>(fw.size()), 0x01),
              SD_ERR_DEVICE_BUSY);
    EXPECT_EQ(SDUpdateOptionRomEx2(ports[0], 1, fw.data(), static_cast<SD_UINT32>(fw.size()), 0x01), SD_ERR_NONE);
}

// A layout table in flash whose entry reaches past the end of the flash: the
// driver refuses the write and the writer says so.
TEST(OptionRomUpdate, RegionPastTheFlashIsRefusedByTheDriver) {
    use_board(board("O9", 0x2261, 1));
    constexpr std::uint32_t kFlashEnd = 8u << 20;  // FG-Q flash in the simulated host
    constexpr std::uint64_t kLayoutAddress = 0x3F1000;
    struct Entry {
        std::uint32_t code, size, start, end;
    };
    // The region starts at 0x7FF000 and its inclusive end is 0x800FFF, so the first half of its
    // 0x2000 bytes lies in the flash and the second half beyond it.
    const Entry entry{0x29, 0x2000, kFlashEnd - 0x1000, kFlashEnd + 0x0FFF};
    Bytes table(8 + sizeof entry);
    const auto put16 = [&](std::size_t at, std::uint16_t v) {
        table[at] = static_cast<std::uint8_t>(v);
        table[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(0, 1);                                          // version
    put16(2, sizeof entry);                               // length
    std::memcpy(table.data() + 8, &entry, sizeof entry);  // little-endian host
    // The sum is taken while the checksum field is still zero. A sum of 0x1234 stores 0xEDCC, and
    // the two add up to 0x10000, which is 0 in 16 bits.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < table.size(); i += 2)
        sum = static_cast<std::uint16_t>(sum + table[i] + (table[i + 1] << 8));
    put16(4, static_cast<std::uint16_t>(0x10000 - sum));  // checksum: the words sum to 0
    // The table goes in before the ports are opened, so the write below works from this layout.
    bksim::flash_write("O9", kLayoutAddress, table);

    const OpenPorts ports;
    ASSERT_EQ(ports.size(), 1u);
    // The data has exactly the entry's length, so the refusal is not about a size that differs
    // from the region's.
    Bytes data(entry.size, 0xA5);
    EXPECT_EQ(SDUpdateOptionRomEx2(ports[0], 1, data.data(), entry.size, 0x29), SD_ERR_INVALID_PARAMETER);
}

}  // namespace
