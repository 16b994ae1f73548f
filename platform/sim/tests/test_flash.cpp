// The adapters' flash: the chunk protocol of callbacks 21 and 22, one image
// per adapter shared by its functions and by processes, the layout table of
// each device group, the default images, and the description's changes.
#include "flash_test_util.h"

#include "brenik/testing/child.h"

#include <algorithm>

using namespace flashtest;
using brenik::testing::run_in_child;
using simtest::bytes_at;
using simtest::le;

namespace {

class Flash : public FlashTest {};

// A chunk's place is the transfer's start plus the chunk's offset: 0x600000 + 16 puts the data at
// 0x600010. The lengths then show that the first half of the transfer is left alone, so the write
// must not fill in the rest of the transfer.
TEST_F(Flash, ChunksMoveTheBytesTheirTransferPlaces) {
    std::vector<std::uint8_t> data(16);
    std::iota(data.begin(), data.end(), std::uint8_t{1});
    // The second chunk of a 32-byte transfer starting at 0x600000.
    ASSERT_EQ(flash_call(22, 30, 0x600000, 32, 16, 16, data).status(), 0u);

    const auto back = read_flash(30, 0x600000, 32);
    EXPECT_EQ(bytes_at(back, 0, 16), std::vector<std::uint8_t>(16, 0xFF)) << "erased bytes stay";
    EXPECT_EQ(bytes_at(back, 16, 16), data);
    // Reading the image directly at 0x600010 checks the place without going through callback 21,
    // so an equal offset mistake in both callbacks could not hide here.
    EXPECT_EQ(bksim::flash_read("SER-Q", 0x600010, 16), data);

    // Reads of a chunk fill only `len` bytes of the data field.
    const Answer chunk = flash_call(21, 30, 0x600000, 32, 16, 16);
    // The data field starts at byte 40 of the record. A 16-byte chunk therefore ends at byte 56,
    // and the bytes from there on must still be zero, even though the transfer itself is 32 bytes
    // long.
    EXPECT_EQ(bytes_at(chunk.record, 40, 16), data);
    EXPECT_EQ(bytes_at(chunk.record, 56, 64), std::vector<std::uint8_t>(64, 0));
}

// Each case breaks one bound and must get status 6 for the read and for the write. The comparison
// of the last 64 KiB then shows that a refused write near the end did not store its first, still
// fitting, bytes.
TEST_F(Flash, ChunksOutsideTheirTransferOrTheFlashAreRefused) {
    struct Case {
        const char* what;
        std::uint64_t start, region_len, offset, len;
    };
    // The cases at the end are derived from this size. With start 0x7FFFF8 and 16 bytes the
    // transfer would end at 0x800008, eight bytes too far.
    constexpr std::uint64_t kSize = 0x800000;  // FG-Q flash
    // The transfer of the "len over 2 MiB" case is as long as its chunk and fits in the 8 MiB
    // flash, so the chunk limit is what refuses it. In "chunk past its transfer" 8 + 16 = 24
    // exceeds 16 although the flash has room. In the wrapping case the start is
    // 0xFFFFFFFFFFFFFFFC; adding 16 gives 0xC in 64 bits, which a plain comparison of the sum with
    // the flash size would accept.
    const Case cases[] = {
        {"len 0", 0x600000, 16, 0, 0},
        {"len over 2 MiB", 0, kChunk + 1, 0, kChunk + 1},
        {"past the end of the flash", kSize - 8, 16, 0, 16},
        {"start past the flash", kSize, 1, 0, 1},
        {"chunk past its transfer", 0x600000, 16, 8, 16},
        {"offset past its transfer", 0x600000, 16, 32, 1},
        {"addresses that wrap", ~std::uint64_t{0} - 3, 16, 0, 16},
    };
    const auto before = bksim::flash_read("SER-Q", kSize - 0x10000, 0x10000);
    const std::vector<std::uint8_t> data(64, 0xA5);
    for (const Case& c : cases) {
        EXPECT_EQ(flash_call(21, 30, c.start, c.region_len, c.offset, c.len).status(), 6u) << "read: " << c.what;
        EXPECT_EQ(flash_call(22, 30, c.start, c.region_len, c.offset, c.len, data).status(), 6u) << "write: " << c.what;
    }
    EXPECT_EQ(bksim::flash_read("SER-Q", kSize - 0x10000, 0x10000), before);
    // The last byte of the flash and a whole 2 MiB chunk are fine.
    EXPECT_EQ(flash_call(21, 30, kSize - 1, 1, 0, 1).status(), 0u);
    // Both limits are inclusive: a chunk may end exactly at the size of the flash, and a chunk of
    // exactly kChunk bytes is still served.
    EXPECT_EQ(flash_call(21, 30, 0, kChunk, 0, kChunk).status(), 0u);
}

TEST_F(Flash, BusyOnlyWhenInjected) {
    const std::vector<std::uint8_t> data(4, 0x11);
    // The injected status belongs to one host and one callback, here 2 for callback 22 on host 30.
    // It is used up by a single call: the same write succeeds right afterwards. The direct read in
    // between proves that the refused call left the flash erased.
    bksim::inject_status(30, 22, 2);
    EXPECT_EQ(write_flash(30, 0x600000, data), 2u);
    EXPECT_EQ(bksim::flash_read("SER-Q", 0x600000, 4), std::vector<std::uint8_t>(4, 0xFF)) << "nothing written";
    EXPECT_EQ(write_flash(30, 0x600000, data), 0u);
    EXPECT_EQ(bksim::flash_read("SER-Q", 0x600000, 4), data);
}

class ReadOnlyRegion : public FlashTest {
protected:
    // The first argument of fixture_host changes the adapter SER-Q, which hosts 30 to 32 reach.
    json host() const override {
        return fixture_host({{"flash", {{"regions", list({{{"code", "0xD3"}, {"read_only", true}}})}}}});
    }
};

TEST_F(ReadOnlyRegion, WritesTouchingItAnswer37AndChangeNothing) {
    const auto place = region("SER-Q", 0xD3);
    // The read-only mark appears as 0x10000 above the 16-bit code, so 0xD3 is reported as 0x100D3.
    EXPECT_EQ(place.code, 0x100D3u);
    // The window takes in 16 bytes on either side of the region, so a write that is refused for
    // touching one edge byte is also shown not to have stored the 15 bytes that lie outside.
    const auto before = bksim::flash_read("SER-Q", place.start - 16, place.size + 32);
    const std::vector<std::uint8_t> data(16, 0x42);
    EXPECT_EQ(write_flash(30, place.start, data), 37u) << "inside";
    // Sixteen bytes from start - 15 end on the region's first byte, while the accepted write from
    // start - 16 ends one byte before it. The pair pins the edge exactly, as start + size - 1 and
    // start + size do at the other end.
    EXPECT_EQ(write_flash(30, place.start - 15, data), 37u) << "its first byte";
    EXPECT_EQ(write_flash(30, place.start + place.size - 1, data), 37u) << "its last byte";
    // This comparison has to come before the two accepted writes, because both of them fall inside
    // the window and change it.
    EXPECT_EQ(bksim::flash_read("SER-Q", place.start - 16, place.size + 32), before);
    EXPECT_EQ(write_flash(30, place.start - 16, data), 0u) << "just before";
    EXPECT_EQ(write_flash(30, place.start + place.size, data), 0u) << "just after";
    EXPECT_EQ(flash_call(21, 30, place.start, 16, 0, 16).status(), 0u) << "reads are fine";
}

TEST_F(Flash, OneImagePerAdapterSharedByFunctionsAndProcesses) {
    const std::vector<std::uint8_t> mine = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(write_flash(30, 0x600100, mine), 0u);
    EXPECT_EQ(read_flash(31, 0x600100, 8), mine) << "the sibling function";
    EXPECT_EQ(read_flash(32, 0x600100, 8), mine) << "the virtual port";
    EXPECT_NE(read_flash(40, 0x600100, 8), mine) << "another adapter";

    // The child opens the interface for itself and reports through its exit code which step
    // failed: 10 for opening, 11 for reading the parent's bytes, 12 for writing. The lambda
    // captures nothing, so the expected bytes are spelled out again. Its own write goes to
    // 0x600200, and the parent then reads it to show that sharing works in both directions.
    const auto child = run_in_child([] {
        if (bksim::open_interface(simtest::kFc) != 0) return 10;
        if (read_flash(31, 0x600100, 8) != std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}) return 11;
        const std::vector<std::uint8_t> theirs(8, 0x77);
        return write_flash(31, 0x600200, theirs) == 0 ? 0 : 12;
    });
    ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
    EXPECT_EQ(read_flash(30, 0x600200, 8), std::vector<std::uint8_t>(8, 0x77));

    // The earlier write is gone after the reset, so state shared between processes lasts until
    // reset_state and a test can start from the default images.
    bksim::reset_state();
    EXPECT_EQ(read_flash(30, 0x600100, 8), std::vector<std::uint8_t>(8, 0xFF)) << "a reset goes back to the defaults";
}

TEST_F(Flash, ProcessesWritingOneBlockKeepEachOthersBytes) {
    // Each child writes its own bytes of one block many times; no write may
    // be lost or torn.
    constexpr int kChildren = 4;
    // The children are all created before the first one is waited for, which lets their writes
    // overlap. Keeping them in the vector holds them until their exit codes are read.
    std::vector<std::unique_ptr<brenik::testing::Child>> children;
    for (int i = 0; i < kChildren; ++i) {
        children.push_back(std::make_unique<brenik::testing::Child>([i] {
            if (bksim::open_interface(simtest::kFc) != 0) return 10;
            for (int round = 0; round < 50; ++round) {
                // Child i uses the values i * 50 to i * 50 + 49, so no value is shared by two
                // children or two rounds: child 2 writes 100 to 149. A lost last write would leave
                // an older value, and a torn one a mixture. The highest value is 199, which still
                // fits a byte.
                const std::vector<std::uint8_t> bytes(64, static_cast<std::uint8_t>(i * 50 + round));
                // Even children write through host 30 and odd ones through host 31, so the
                // processes meet on one image through different functions. The slots are 64 bytes
                // apart and do not overlap.
                if (write_flash(30 + (i % 2), 0x610000 + static_cast<std::uint64_t>(i) * 64, bytes) != 0) return 11;
            }
            return 0;
        }));
    }
    for (auto& c : children) ASSERT_EQ(c->wait().exit_code, 0);
    for (int i = 0; i < kChildren; ++i)
        EXPECT_EQ(bksim::flash_read("SER-Q", 0x610000 + static_cast<std::uint64_t>(i) * 64, 64),
                  std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(i * 50 + 49)));
}

// ---- Layout tables ----

struct TableCase {
    const char* serial;
    std::uint64_t address;
    std::vector<std::uint16_t> codes;  // some codes the table must list
};

// Adds little-endian 16-bit words modulo 0x10000; for the bytes 01 00 FF FF the sum is 0x0001 +
// 0xFFFF = 0. An odd last byte is left out. The count is not checked against the span, so the
// caller must keep it within b.
std::uint16_t word_sum(std::span<const std::uint8_t> b, std::size_t bytes) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) sum = static_cast<std::uint16_t>(sum + le16(b, i));
    return sum;
}

TEST_F(Flash, EachGroupHasItsTableWithValidSums) {
    const TableCase cases[] = {
        {"SER-E", 0x141000, {0xFF, 0x07, 0x01, 0x14, 0x15, 0x2A}},
        {"SER-T", 0x3F1000, {0x07, 0x01, 0x14, 0x15, 0x16, 0x17}},
        {"SER-Q", 0x3F1000, {0x07, 0x01, 0x02, 0x15, 0xD7, 0x95, 0x96, 0xD1, 0xD3, 0xF0, 0xF1}},
        {"SER-D", 0x11000, {0x07, 0x01, 0x02, 0x15, 0x10D, 0x113, 0x95, 0x96, 0x125, 0x126, 0xF1}},
        {"SER-0101", 0x3F1000, {0x07, 0x01, 0x13, 0x15, 0x17, 0x81}},
        {"SER-8031", 0x3F1000, {0x07, 0x01, 0xAA, 0xAC, 0x81}},
        {"SER-8001", 0x361000, {0x07, 0x01, 0x15, 0x40, 0x45, 0x2E}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.serial);
        const auto table = bksim::flash_read(c.serial, c.address, 4096);
        EXPECT_EQ(le16(table, 0), 1u) << "version";
        // The length field counts the entries without the 8-byte header. Entries take 16 bytes,
        // hence the remainder check, and 4088 is what a 4096-byte area leaves after the header.
        const std::size_t length = le16(table, 2);
        ASSERT_EQ(length % 16, 0u);
        ASSERT_LE(length, 4088u);
        // The sum runs over the header and the entries together, so the checksum word must balance
        // both.
        EXPECT_EQ(word_sum(table, length + 8), 0u);
        std::vector<std::uint16_t> listed;
        // Entries begin right behind the header. With a length of 32 they lie at 8 and 24, and the
        // loop stops at 40.
        for (std::size_t e = 8; e < length + 8; e += 16) {
            const std::uint32_t code = le32(table, e), size = le32(table, e + 4), start = le32(table, e + 8);
            // The fourth word of an entry is the address of the region's last byte, not the one
            // after it: start 0x1000 with size 0x200 gives 0x11FF.
            EXPECT_EQ(le32(table, e + 12), start + size - 1) << "end of " << code;
            const auto place = bksim::flash_region(c.serial, static_cast<std::uint16_t>(code));
            // A code can be listed more than once while flash_region gives a single place for it,
            // so only the first entry of a code is compared. The lookup takes the low 16 bits, and
            // the full code it returns must equal the entry's, flags included.
            if (place && std::count(listed.begin(), listed.end(), code & 0xFFFF) == 0) {
                EXPECT_EQ(place->code, code);
                EXPECT_EQ(place->start, start);
                EXPECT_EQ(place->size, size);
            }
            listed.push_back(static_cast<std::uint16_t>(code));
        }
        for (const std::uint16_t code : c.codes)
            EXPECT_NE(std::find(listed.begin(), listed.end(), code), listed.end()) << "region " << code;
    }
}

TEST_F(Flash, RegionsTheLibraryResetsCarryTheResetFlag) {
    struct Case {
        const char* serial;
        std::uint16_t code;
        bool reset;
    };
    // The flag depends on the device group and not just on the code: region 0x01 carries it on
    // SER-Q and SER-E but not on SER-8031.
    const Case cases[] = {
        {"SER-Q", 0x01, true},     {"SER-Q", 0x02, true},    {"SER-Q", 0x15, true},     {"SER-Q", 0xD7, true},
        {"SER-Q", 0x07, false},    {"SER-Q", 0x14, false},   {"SER-D", 0x15, true},     {"SER-D", 0x10D, false},
        {"SER-8001", 0x40, true},  {"SER-8001", 0x45, true}, {"SER-8001", 0x2E, false}, {"SER-8031", 0xAA, true},
        {"SER-8031", 0x01, false}, {"SER-E", 0x01, true},    {"SER-T", 0x17, true},
    };
    // Either of the bits 0x20000 and 0x40000 counts as the flag, so the test does not say which of
    // them a region uses.
    for (const Case& c : cases)
        EXPECT_EQ((region(c.serial, c.code).code & 0x60000) != 0, c.reset) << c.serial << " region " << c.code;
}

TEST_F(Flash, DualImageCopiesSitAtOneOffsetOfEqualBlocks) {
    // Secondary codes lie above 0xFF, so a lookup that cut codes to 8 bits would take 0x10C for
    // 0x0C.
    const std::pair<std::uint16_t, std::uint16_t> pairs[] = {{0x14, 0x10C}, {0x15, 0x10D}, {0x16, 0x10E},
                                                             {0x17, 0x10F}, {0xD4, 0x110}, {0xD5, 0x111},
                                                             {0xD6, 0x112}, {0xD7, 0x113}};
    for (const auto& [primary, secondary] : pairs) {
        const auto p = region("SER-D", primary), s = region("SER-D", secondary);
        EXPECT_EQ(p.size, 512u);
        EXPECT_EQ(s.size, p.size);
        // Both copies have the same offset within a 64 KiB block and lie in different blocks.
        // Starts of 0x12200 and 0x32200 would pass: the offset is 0x2200 in both, the blocks are 1
        // and 3. Erasing or rewriting one block then leaves the other copy intact.
        EXPECT_EQ(p.start % 0x10000, s.start % 0x10000) << primary;
        EXPECT_NE(p.start / 0x10000, s.start / 0x10000) << primary;
    }
}

struct BrokenCase {
    // The text is used as the "layout" value of the description and also as the name of the test
    // instance.
    const char* mode;
    std::uint16_t version;
    std::uint16_t length;  // 0: the real one
    bool sum_zero;
};

class BrokenTables : public FlashTest, public ::testing::WithParamInterface<BrokenCase> {
protected:
    json host() const override { return fixture_host({{"flash", {{"layout", GetParam().mode}}}}); }
};

TEST_P(BrokenTables, TheHeaderIsBrokenAsAsked) {
    const BrokenCase& c = GetParam();
    // The read goes on to the end of the flash because the summed range can exceed the 4096-byte
    // table area: a length of 4090 plus the header makes 4098 bytes.
    const auto flash = bksim::flash_read("SER-Q", 0x3F1000, 0x800000 - 0x3F1000);
    EXPECT_EQ(le16(flash, 0), c.version);
    if (c.length != 0) {
        EXPECT_EQ(le16(flash, 2), c.length);
    }
    // The length and version modes keep a zero sum, so a reader that rejects such a table does so
    // for that field and not for the checksum. In "bad_checksum" the version stays 1 and the sum
    // alone is wrong.
    EXPECT_EQ(word_sum(flash, std::size_t{le16(flash, 2)} + 8) == 0, c.sum_zero);
}

// GoogleTest allows only letters, digits and underscores in instance names and needs them to be
// unique. A new mode string has to respect that.
INSTANTIATE_TEST_SUITE_P(Modes, BrokenTables,
                         ::testing::Values(BrokenCase{"length_0", 1, 0, true}, BrokenCase{"length_4090", 1, 4090, true},
                                           BrokenCase{"version_2", 2, 0, true},
                                           BrokenCase{"bad_checksum", 1, 0, false}),
                         [](const auto& info) { return std::string(info.param.mode); });

class NoTable : public FlashTest {
protected:
    json host() const override { return fixture_host({{"flash", {{"layout", "none"}}}}); }
};

// Without a table the regions are still known to flash_region and keep their default images; the
// boot code begins with 0x55 as before. Only the listing at 0x3F1000 is gone.
TEST_F(NoTable, LeavesTheTableAreaErasedButTheRegions) {
    EXPECT_EQ(bksim::flash_read("SER-Q", 0x3F1000, 4096), std::vector<std::uint8_t>(4096, 0xFF));
    EXPECT_EQ(region_bytes("SER-Q", 0x07)[0], 0x55);
}

// ---- Default images ----

struct RomImage {
    std::size_t at;
    // Held in bytes, converted from the 512-byte units of the image's own data.
    std::size_t length;
    std::uint8_t type;
    std::uint16_t revision;
    bool last;
};

// Follows a chain of PCI expansion ROM images. Each starts with 55 AA and has at offset 24 the
// distance to its "PCIR" structure, which gives length, revision, type and the mark of the last
// image. Broken data ends the walk without an error, so callers must check the number of images
// and the last mark themselves.
std::vector<RomImage> rom_chain(std::span<const std::uint8_t> b) {
    std::vector<RomImage> out;
    std::size_t at = 0;
    // Twenty-six bytes are needed because the pointer to the structure occupies bytes 24 and 25.
    while (at + 26 <= b.size() && b[at] == 0x55 && b[at + 1] == 0xAA) {
        const std::size_t pcir = at + le16(b, at + 24);
        if (pcir + 24 > b.size() || !std::equal(b.begin() + pcir, b.begin() + pcir + 4, "PCIR")) break;
        // The length word counts 512-byte units: a value of 0x80 makes 65536 bytes. The top bit of
        // the byte at 21 marks the last image.
        RomImage img{at, std::size_t{le16(b, pcir + 16)} * 512, b[pcir + 20], le16(b, pcir + 18),
                     (b[pcir + 21] & 0x80) != 0};
        out.push_back(img);
        // An image of length 0 would leave the position unchanged, and the loop would add the same
        // image for ever.
        if (img.last || img.length == 0) break;
        at += img.length;
    }
    return out;
}

TEST_F(Flash, BootCodeIsAnX86FcodeEfiChain) {
    for (const char* serial : {"SER-Q", "SER-L", "SER-E"}) {
        SCOPED_TRACE(serial);
        const auto boot = region_bytes(serial, 0x07);
        const auto chain = rom_chain(boot);
        ASSERT_EQ(chain.size(), 3u);
        // Code types follow the PCI firmware convention: 0 for x86, 1 for Open Firmware FCode and
        // 3 for EFI. The last mark must be on the EFI image, otherwise a reader would go on past
        // the chain.
        EXPECT_EQ(chain[0].type, 0);
        EXPECT_EQ(chain[1].type, 1);
        EXPECT_EQ(chain[2].type, 3);
        EXPECT_TRUE(chain[2].last);
        EXPECT_FALSE(chain[0].last);
        const auto x86 = std::span(boot).subspan(0, chain[0].length);
        EXPECT_TRUE(std::equal(x86.begin() + 28, x86.begin() + 32, "SVID"));
        EXPECT_EQ(le16(x86, 32), 0x0175) << "the adapter's subsystem id";
        // The view is given an explicit length because the image may contain zero bytes, at which
        // a C string would end before the marker.
        const std::string_view text(reinterpret_cast<const char*>(x86.data()), x86.size());
        const std::size_t marker = text.find("MEYDQ ");
        ASSERT_NE(marker, std::string_view::npos);
        EXPECT_LE(marker + 2 + 512, x86.size()) << "the block after the marker lies inside the image";
        std::uint8_t sum = 0;
        // The loop stops before the last two bytes and the check then adds the last one, so the
        // byte before it takes no part. In a 512-byte image the bytes 0 to 509 and 511 are summed
        // and 510 is left out.
        for (std::size_t i = 0; i + 2 < x86.size(); ++i) sum = static_cast<std::uint8_t>(sum + x86[i]);
        EXPECT_EQ(static_cast<std::uint8_t>(sum + x86[x86.size() - 1]), 0) << "checksum byte";
    }
    // Revisions from the boot-code version text unless the flash names them.
    const auto chain = rom_chain(region_bytes("SER-Q", 0x07));
    // The high byte is the major and the low byte the minor number: 0x070A is 7.10, the boot-code
    // version that the VPD keyword V4 also shows.
    EXPECT_EQ(chain[0].revision, 0x070A);
}

// Sums big-endian 32-bit words modulo 2^32. Both the start and the count are in words, not bytes,
// and the caller must keep them within b.
std::uint32_t be_sum(std::span<const std::uint8_t> b, std::size_t first_word, std::size_t words) {
    std::uint32_t sum = 0;
    for (std::size_t i = first_word; i < first_word + words; ++i) sum += be32(b, i * 4);
    return sum;
}

TEST_F(Flash, RiscFirmwareArraysSumToZero) {
    for (const auto& [serial, code] : {std::pair{"SER-Q", 0x01}, {"SER-Q", 0x02}, {"SER-D", 0x01}, {"SER-L", 0x01}}) {
        const auto fw = region_bytes(serial, static_cast<std::uint16_t>(code));
        const std::size_t l1 = be32(fw, 12);
        // Word 3 of each array holds that array's length in words, and the second array follows
        // the first directly. With l1 = 100 its length is therefore at byte 412.
        const std::size_t l2 = be32(fw, (l1 + 3) * 4);
        // The version occupies words 4 to 6, so the first array needs at least seven words for
        // them to lie inside it. The second must at least contain its own length word.
        ASSERT_GT(l1, 6u);
        ASSERT_GT(l2, 3u);
        EXPECT_EQ(be_sum(fw, 0, l1), 0u) << serial;
        EXPECT_EQ(be_sum(fw, l1, l2), 0u) << serial;
        EXPECT_EQ(be32(fw, 16), 9u) << "version from the running firmware 9.12.1";
        EXPECT_EQ(be32(fw, 20), 12u);
        EXPECT_EQ(be32(fw, 24), 1u);
    }
    // This adapter keeps its firmware version differently, in a little-endian record at a fixed
    // address with the three version numbers as single bytes.
    const auto record = bksim::flash_read("SER-0101", 0x100000, 8);
    EXPECT_EQ(le32(record, 0), 0x40400003u);
    EXPECT_EQ(bytes_at(record, 4, 3), (std::vector<std::uint8_t>{9, 12, 1}));
}

TEST_F(Flash, NvramImagesCarryTheirFunctionsNamesAndSumToZero) {
    struct Case {
        const char* serial;
        std::uint16_t code;
        std::uint32_t host_no;  // the function's physical port
    };
    // Primary and secondary copies are both covered: 0x111 is the partner of 0xD5 in the
    // dual-image pairs above, and it must carry the names of host 42.
    const Case cases[] = {
        {"SER-Q", 0x15, 30}, {"SER-Q", 0x17, 31}, {"SER-D", 0xD7, 43}, {"SER-D", 0x111, 42}, {"SER-8031", 0xAA, 95}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " region " + std::to_string(c.code));
        const auto nvram = region_bytes(c.serial, c.code);
        ASSERT_EQ(nvram.size(), 512u);
        EXPECT_EQ(le32(nvram, 0), 0x20514459u);
        // The expected names come from callbacks 19 and 18, which have them at byte 8 of their
        // records, so the image and the driver's answers cannot drift apart.
        EXPECT_EQ(bytes_at(nvram, 0x14, 8), bytes_at(simtest::call(19, c.host_no).record, 8, 8)) << "WWPN";
        EXPECT_EQ(bytes_at(nvram, 0x1C, 8), bytes_at(simtest::call(18, c.host_no).record, 8, 8)) << "WWNN";
        EXPECT_EQ(le16(nvram, 0x1F8), 0x1E6B);
        EXPECT_EQ(le16(nvram, 0x1FA), 0x0175);
        // The image is summed as 128 little-endian words and the total wraps modulo 2^32. Changing
        // a field in it means that the checksum word has to change too.
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < 512; i += 4) sum += le32(nvram, i);
        EXPECT_EQ(sum, 0u);
    }
}

// The keywords of a VPD image, and whether its "RV" makes the sum 0.
struct VpdRead {
    std::map<std::string, std::string> keywords;
    // Stays false when the image has no "RV" at all, so a missing checksum fails the test like a
    // wrong one.
    bool rv_valid = false;
    bool end_tag = false;
};

// Walks the image tag by tag and keeps a running byte sum modulo 256. The result is judged at
// "RV", so the sum has to include each byte before it, headers as well. An image that is cut short
// ends the walk with end_tag still false.
VpdRead read_vpd(std::span<const std::uint8_t> v) {
    VpdRead out;
    std::size_t at = 0;
    std::uint8_t sum = 0;
    const auto add = [&](std::size_t from, std::size_t n) {
        for (std::size_t i = from; i < from + n && i < v.size(); ++i) sum = static_cast<std::uint8_t>(sum + v[i]);
    };
    while (at < v.size()) {
        const std::uint8_t tag = v[at];
        if (tag == 0x78) {
            out.end_tag = true;
            break;
        }
        if (tag == 0x82) {
            // The identifier string has a 16-bit length behind its tag, while keywords have a
            // length of one byte. With n = 20 the position moves on by 23.
            const std::size_t n = le16(v, at + 1);
            add(at, 3 + n);
            at += 3 + n;
        } else if (tag == 0x90 || tag == 0x91) {
            // Only the header of a keyword list is stepped over, not its contents, so that the
            // next turns of the loop read the keywords inside it.
            add(at, 3);
            at += 3;
        } else {
            if (at + 3 > v.size()) break;
            const std::string key(reinterpret_cast<const char*>(&v[at]), 2);
            const std::size_t n = v[at + 2];
            if (key == "RV") {
                // Four bytes are the two letters, the length and the first data byte, which is the
                // checksum. The remaining bytes of "RV" are padding outside the sum.
                add(at, 4);
                out.rv_valid = sum == 0;
            } else {
                add(at, 3 + n);
            }
            const auto* data = reinterpret_cast<const char*>(&v[at + 3]);
            // The value is cut at its first zero byte, so padded fields compare equal to plain
            // text. The position still advances by the full length.
            out.keywords[key] = std::string(data, strnlen(data, n));
            at += 3 + n;
        }
    }
    return out;
}

TEST_F(Flash, VpdImagesAreWellFormed) {
    for (const auto& [serial, code, size, host] :
         {std::tuple{"SER-Q", 0x14, 512u, 30}, {"SER-D", 0x10E, 512u, 41}, {"SER-8031", 0x81, 1024u, 95}}) {
        SCOPED_TRACE(serial);
        const auto vpd = region_bytes(serial, static_cast<std::uint16_t>(code));
        ASSERT_EQ(vpd.size(), size);
        const VpdRead r = read_vpd(vpd);
        EXPECT_TRUE(r.end_tag);
        EXPECT_TRUE(r.rv_valid);
        // The serial number has to match the text that callback 18 reports for the same adapter,
        // up to 128 bytes from byte 272.
        EXPECT_EQ(r.keywords.at("SN"),
                  simtest::text_at(simtest::call(18, static_cast<std::uint64_t>(host)).record, 272, 128));
        for (const char* key : {"EC", "MN", "V1", "V3", "V4", "V5"}) EXPECT_TRUE(r.keywords.contains(key)) << key;
        // Firmware 9.12.1 is written here with a leading blank and a two-digit last number, unlike
        // the "9.12.1" of the driver's version text.
        EXPECT_EQ(r.keywords.at("V3"), " 9.12.01");
        EXPECT_EQ(r.keywords.at("V4"), " 7.10");
    }
}

TEST_F(Flash, ImageStatusRecordsAndVersionRegions) {
    // The arguments are mask, generation and signature. By default the primary record is runnable
    // with generation 1 and the secondary has 0 for both, so the primary is the active image. The
    // signature differs between the groups and again for the auxiliary records of SER-D.
    EXPECT_EQ(bytes_at(region_bytes("SER-Q", 0x95), 0, 16), status_record(1, 1, 0xFACEFADE));
    EXPECT_EQ(bytes_at(region_bytes("SER-Q", 0x96), 0, 16), status_record(0, 0, 0xFACEFADE));
    EXPECT_EQ(bytes_at(region_bytes("SER-D", 0x95), 0, 16), status_record(1, 1, 0xFACEFADF));
    EXPECT_EQ(bytes_at(region_bytes("SER-D", 0x125), 0, 16), status_record(1, 1, 0xFACEFAED));
    EXPECT_EQ(le32(region_bytes("SER-8001", 0x45), 0), 0x5555BBBBu);
}

// ---- Description changes ----

class FlashOverrides : public FlashTest {
protected:
    // The first object changes SER-Q and the second SER-D, so one host covers both single contents
    // and a region that is erased as a whole.
    json host() const override {
        return fixture_host(
            {{"flash",
              {{"bios_version", {3, 18}},
               {"regions",
                list({{{"code", "0x07"}, {"contents", {{"hex", "55aa01"}}}},
                      {{"code", "0x99"}, {"start", "0x700000"}, {"size", "0x100"}, {"contents", {{"fill", "0x5a"}}}},
                      {{"code", "0xD1"}, {"remove", true}},
                      {{"code", "0x96"}, {"contents", {{"image_status", {{"mask", 1}, {"gen_num", 7}}}}}},
                      {{"code", "0x95"}, {"contents", {{"base64", "AAEC"}}}}})}}}},
            {{"flash", {{"regions", list({{{"code", "0x07"}, {"contents", "erased"}}})}}}});
    }
};

TEST_F(FlashOverrides, RegionsTakeTheDescribedContentsAndPlaces) {
    const auto boot = region_bytes("SER-Q", 0x07);
    // Contents shorter than the region are followed by erased bytes: the fourth byte is 0xFF,
    // neither zero nor a remainder of the default image. The base64 text "AAEC" below gives 0, 1,
    // 2 and then 0xFF in the same way.
    EXPECT_EQ(bytes_at(boot, 0, 4), (std::vector<std::uint8_t>{0x55, 0xAA, 0x01, 0xFF}));
    EXPECT_EQ(region("SER-Q", 0x99).start, 0x700000u);
    EXPECT_EQ(region_bytes("SER-Q", 0x99), std::vector<std::uint8_t>(0x100, 0x5A));
    EXPECT_FALSE(bksim::flash_region("SER-Q", 0xD1).has_value());
    EXPECT_EQ(bytes_at(region_bytes("SER-Q", 0x96), 0, 16), status_record(1, 7, 0xFACEFADE));
    EXPECT_EQ(bytes_at(region_bytes("SER-Q", 0x95), 0, 4), (std::vector<std::uint8_t>{0, 1, 2, 0xFF}));
    EXPECT_EQ(region_bytes("SER-D", 0x07), std::vector<std::uint8_t>(0x40000, 0xFF));

    // The table lists the added region and not the removed one.
    const auto table = bksim::flash_read("SER-Q", 0x3F1000, 4096);
    // The two flags start from opposite values: one entry with 0x99 is enough to set the first,
    // while one entry with 0xD1 clears the second.
    bool added = false, removed = true;
    for (std::size_t e = 8; e < std::size_t{le16(table, 2)} + 8; e += 16) {
        added = added || (le32(table, e) & 0xFFFF) == 0x99;
        removed = removed && (le32(table, e) & 0xFFFF) != 0xD1;
    }
    EXPECT_TRUE(added);
    EXPECT_TRUE(removed);
}

TEST(FlashDescription, ErrorsNameTheField) {
    struct Case {
        json flash;
        int device_id;
        const char* expected;
    };
    // One region change of the flash object.
    const auto change = [](json region) { return json{{"regions", list({std::move(region)})}}; };
    // Errors in an entry's own fields name its index, as in regions[0], while errors about the
    // resulting region name its code. Region 0x99 from 0x7FFF00 with 0x200 bytes would end at
    // 0x800100, beyond the 8 MiB flash. The sizes 0x1000 and 0x200000 fail at different checks:
    // the second passes the 1 MiB minimum and then has no room for the table.
    const Case cases[] = {
        {change({{"code", 7}, {"contents", "no_such"}}), 0x2261,
         "flash.regions[0].contents: unknown generator \"no_such\""},
        {change({{"code", 7}, {"contents", {{"hex", "5"}}}}), 0x2261,
         "flash.regions[0].contents.hex: must be pairs of hexadecimal digits"},
        {change({{"code", 7}, {"contents", {{"base64", "A!=="}}}}), 0x2261,
         "flash.regions[0].contents.base64: must be base64"},
        {change({{"code", 7}, {"contents", {{"hex", "55"}, {"fill", 1}}}}), 0x2261,
         "flash.regions[0].contents: must have exactly one of"},
        {change({{"code", "0x99"}, {"start", "0x7FFF00"}, {"size", "0x200"}}), 0x2261,
         "flash.regions[code 0x99]: lies past the end of the flash"},
        {change({{"code", "0x99"}, {"size", 4}}), 0x2261,
         "flash.regions[0]: a new region needs \"start\" and \"size\""},
        {change({{"code", "0x15"}, {"size", 2}, {"contents", {{"hex", "010203"}}}}), 0x2261,
         "flash.regions[code 0x15].contents: longer than the region"},
        {change({{"code", "0x99"}, {"remove", true}}), 0x2261, "flash.regions[0].code: no such region to remove"},
        {change({{"code", "0x15"}, {"flags", "0x20015"}}), 0x2261,
         "flash.regions[0].flags: must leave the low 16 bits (the code) zero"},
        {change({{"code", "0x15"}, {"colour", 1}}), 0x2261, "flash.regions[0].colour: unknown field"},
        {{{"layout", "valid"}}, 0x2422, "flash.layout: this device group has no layout table: only \"none\""},
        {{{"layout", "sideways"}}, 0x2261, "flash.layout: must be \"valid\""},
        {{{"size", "0x1000"}}, 0x2261, "flash.size: must be at least 1 MiB"},
        {{{"size", "0x200000"}}, 0x2261, "flash.size: leaves no room for the layout table"},
        {{{"bios_version", {1, 2, 3}}}, 0x2261, "flash.bios_version: must be an array of at most 2 numbers"},
    };
    for (const Case& c : cases) {
        json host = {{"adapters", list({adapter("S", c.device_id, {function(0, {port(1)})}, {{"flash", c.flash}})})}};
        // This text remains if no exception is thrown. It matches no expected message, so an
        // accepted description fails the test and the output says why.
        std::string error = "(accepted)";
        try {
            bksim::validate_description(host.dump(), "h.json");
        } catch (const bksim::DescriptionError& e) {
            error = e.what();
        }
        // A search for a part of the message is enough, which lets the expected texts leave out
        // the list of permitted values at the end.
        EXPECT_NE(error.find(std::string("h.json: adapters[0].") + c.expected), std::string::npos)
            << c.flash.dump() << "\n  gave: " << error;
    }
}

}  // namespace
