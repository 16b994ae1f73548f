// White-box tests of the image walkers: expansion-ROM boot images, RISC
// firmware images and the boot-image preservation of the option-ROM writer.
#include "bk_flash.h"
#include "bk_flash_images.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace bktest;

std::string version_of(const Bytes& buf, std::uint8_t type) {
    char text[32] = {};
    if (bkfcapi_get_bootcode_version(buf, type, text, sizeof text) != 0) return "<none>";
    return text;
}

// The size in units of 512 bytes fixes the layout that the offsets below rely on: x86 takes 2
// units at 0, FCode 1 unit at 1024 and EFI 1 unit at 1536. Only the EFI image carries the
// last-image flag, so a search has to step over the images before the one it wants.
TEST(BootImages, ChainYieldsEachTypeAndItsText) {
    const Bytes chain =
        concat({rom_image({kX86, 0x0312, 2}), rom_image({kFCode, 0x6405, 1}), rom_image({kEfi, 0x0A0B, 1, true})});
    // The high byte prints in decimal, padded to two places, and the low byte as two decimal
    // digits: 0x0312 gives 3 and 0x12 = 18, hence the leading blank. 0x6405 shows that the major
    // part may grow to three digits.
    EXPECT_EQ(version_of(chain, kX86), " 3.18");
    EXPECT_EQ(version_of(chain, kFCode), "100.05");
    EXPECT_EQ(version_of(chain, kEfi), "10.11");

    std::uint64_t next = 0;
    EXPECT_EQ(bkfcapi_find_image(chain, kFCode, &next), chain.data() + 1024);
    // The value is a distance from the image found, not an offset into the buffer: the EFI image
    // at 1536 lies 512 bytes after the FCode image at 1024.
    EXPECT_EQ(next, 512u);
    // A marker value the walker would not produce, so that an untouched output can be told from
    // one set to 0.
    next = 77;
    EXPECT_EQ(bkfcapi_find_image(chain, kEfi, &next), chain.data() + 1536);
    EXPECT_EQ(next, 77u) << "the last image leaves next_image alone";

    const Bytes efi_only = rom_image({kEfi, 0x0201, 1, true});
    EXPECT_EQ(version_of(efi_only, kX86), "<none>");
    EXPECT_EQ(version_of(efi_only, kEfi), " 2.01");

    // One byte short on purpose: five characters plus the terminator do not fit. A null text
    // pointer and an empty buffer are refused with the same result of 1.
    char small[5];
    EXPECT_EQ(bkfcapi_get_bootcode_version(chain, kX86, small, sizeof small), 1u) << "\" 3.18\" needs 6 bytes";
    EXPECT_EQ(bkfcapi_get_bootcode_version(chain, kX86, nullptr, 8), 1u);
    EXPECT_EQ(bkfcapi_get_bootcode_version({}, kX86, small, sizeof small), 1u);
}

// Every case is searched for an EFI image and must yield null. Several buffers do contain one, but
// it is malformed or can be reached only through a broken length, so a walker that trusts those
// fields would find it, loop or read outside the buffer.
TEST(BootImages, WalksEndInsideTheBuffer) {
    struct Case {
        const char* what;
        Bytes buf;
    };
    Bytes zero_length = concat({rom_image({kX86, 0x0101, 1}), rom_image({kEfi, 0x0101, 1, true})});
    // The word at offset 16 of the PCI data structure is the image length in 512-byte units. With
    // 0 the walk would stay on the x86 image for ever, since that image is not marked as last.
    put16(zero_length, kPcirAt + 16, 0);
    Bytes overlong = rom_image({kX86, 0x0101, 1});
    put16(overlong, kPcirAt + 16, 0xFFFF);
    Bytes pcir_past_end = rom_image({kEfi, 0x0101, 1, true});
    // Offset 24 of the ROM header points to the PCI data structure. 0x1F0 is 496, and the
    // structure's 24 bytes would run to 520.
    put16(pcir_past_end, 24, 0x1F0);  // data structure would end past 512 bytes
    Bytes bad_pcir = rom_image({kEfi, 0x0101, 1, true});
    bad_pcir[kPcirAt] = 'X';
    const Bytes efi = rom_image({kEfi, 0x0101, 1, true});
    // Twenty bytes end before the pointer word at offset 24, so even that field must not be read.
    const Bytes header_only(efi.begin(), efi.begin() + 20);
    // A 256-byte window holds the first image's header only.
    const Bytes chain = concat({rom_image({kX86, 0x0101, 1}), rom_image({kEfi, 0x0101, 1, true})});
    // The first image claims 512 bytes, so the next header would start 256 bytes beyond the end of
    // this window.
    const Bytes window(chain.begin(), chain.begin() + 256);
    const Case cases[] = {
        {"length 0 on a non-last image", zero_length},
        {"length past the buffer", overlong},
        {"data structure past the end", pcir_past_end},
        {"no PCIR", bad_pcir},
        {"header cut short", header_only},
        {"next image outside the window", window},
    };
    for (const auto& c : cases) {
        std::uint64_t next = 0;
        EXPECT_EQ(bkfcapi_find_image(c.buf, kEfi, &next), nullptr) << c.what;
    }
}

// The arguments give L1 = 16 words, L2 = 8 words and version 9.12.1, so the image is 24 words or
// 96 bytes. Note that this call returns 1 on success and 0 on failure, the reverse of the
// boot-code version call.
TEST(RiscFirmware, ChecksBothArraysInsideTheBuffer) {
    const Bytes fw = risc_image(16, 8, 9, 12, 1);
    char text[32] = {};
    std::uint32_t len = 0;
    EXPECT_EQ(bkfcapi_get_ombra_fw_version(fw, text, sizeof text, &len, 0x01), 1u);
    EXPECT_STREQ(text, " 9.12.01");
    // The length counts the terminator: eight characters of " 9.12.01" plus one.
    EXPECT_EQ(len, 9u);

    const Bytes big = risc_image(16, 8, 123, 4, 5);
    EXPECT_EQ(bkfcapi_get_ombra_fw_version(big, text, sizeof text, nullptr, 0x01), 1u);
    EXPECT_STREQ(text, "123.04.05");
    // Truncation is not an error here: the call still returns 1, stores the three characters that
    // fit and terminates the text.
    char tiny[4];
    EXPECT_EQ(bkfcapi_get_ombra_fw_version(big, tiny, sizeof tiny, &len, 0x01), 1u);
    EXPECT_STREQ(tiny, "123") << "never beyond vstr_len";

    // In a whole-flash buffer the image starts at 0x80000.
    Bytes whole(0x80000, 0xFF);
    whole.insert(whole.end(), fw.begin(), fw.end());
    // The last argument decides where the image is looked for. 0xFF goes to 0x80000 and finds it,
    // while 0x01 looks at the start of the buffer, which holds only 0xFF filler.
    EXPECT_NE(bkfcapi_find_ombra_fw(whole, 0xFF), nullptr);
    EXPECT_EQ(bkfcapi_find_ombra_fw(whole, 0x01), nullptr);
}

// Each case damages one field of an otherwise valid 24-word image. Word 3 (byte 12) holds L1, and
// L2 sits three words into the second array, at word 16 + 3 = 19, both big-endian.
TEST(RiscFirmware, RejectsBadSumsAndLengths) {
    struct Case {
        const char* what;
        Bytes buf;
    };
    Bytes first_sum = risc_image(16, 8, 9, 12, 1);
    // Word 10 lies in the first array (words 0 to 15) and word 20 in the second (words 16 to 23),
    // so each flip upsets just one of the two sums.
    first_sum[4 * 10 + 3] ^= 1;
    Bytes second_sum = risc_image(16, 8, 9, 12, 1);
    second_sum[4 * 20 + 3] ^= 1;
    Bytes huge_l1 = risc_image(16, 8, 9, 12, 1);
    put32be(huge_l1, 12, 0xFFFFFFF0);
    Bytes l1_near_end = risc_image(16, 8, 9, 12, 1);
    // With L1 = 23 the L2 field would be word 26, but the buffer ends after word 23.
    put32be(l1_near_end, 12, 23);  // L2 would be read past the buffer
    Bytes huge_l2 = risc_image(16, 8, 9, 12, 1);
    // In 32 bits 4 x (16 + 0x40000000) becomes 64, which would pass a check against the 96 bytes
    // present; the sum has to be taken in a wider type.
    put32be(huge_l2, 4 * 19, 0x40000000);  // 4 x (L1 + L2) wraps 32 bits
    Bytes l2_past = risc_image(16, 8, 9, 12, 1);
    // 16 + 9 = 25 words need 100 bytes, and the buffer has 96.
    put32be(l2_past, 4 * 19, 9);  // one word past the buffer
    Bytes zero_l1 = risc_image(16, 8, 9, 12, 1);
    put32be(zero_l1, 12, 0);
    const Case cases[] = {
        {"first array sums to 1", first_sum},
        {"second array sums to 1", second_sum},
        {"huge L1", huge_l1},
        {"L1 leaves no room for L2", l1_near_end},
        {"huge L2", huge_l2},
        {"L2 one word past the end", l2_past},
        {"L1 of 0", zero_l1},
        {"shorter than a header", Bytes(20, 0)},
    };
    for (const auto& c : cases) {
        // Preset text shows that a rejected image leaves the caller's buffer alone instead of
        // emptying it.
        char text[16] = "unchanged";
        EXPECT_EQ(bkfcapi_find_ombra_fw(c.buf, 0x01), nullptr) << c.what;
        EXPECT_EQ(bkfcapi_get_ombra_fw_version(c.buf, text, sizeof text, nullptr, 0x01), 0u) << c.what;
        EXPECT_STREQ(text, "unchanged") << c.what;
    }
}

// The region holds an x86 image with the adapter's subsystem id and data
// block, followed by FCode and EFI images.
struct Preserve : ::testing::Test {
    // The x86 image is 2048 bytes long, so FCode follows at 2048 and EFI at 2560. The replacement
    // FCode and EFI images below differ in version and fill, so a copy taken from the region by
    // mistake would show.
    Bytes current = concat(
        {x86_with_data(0x1234, 0x300, 0xC5), rom_image({kFCode, 0x0101, 1}), rom_image({kEfi, 0x0101, 1, true})});
    Bytes fcode = rom_image({kFCode, 0x0202, 1, false, 0x22});
    Bytes efi = rom_image({kEfi, 0x0202, 1, true, 0x33});
};

// The block sits at 0x300 in the region and at 0x500 in the new image, so the copy must locate it
// separately in each by its marker instead of using one fixed offset.
TEST_F(Preserve, X86ImageKeepsAdapterDataAndGetsItsChecksum) {
    const Bytes x86 = x86_with_data(0x9999, 0x500, 0x5A);
    Bytes image = concat({x86, fcode, efi});
    EXPECT_EQ(bk::preserve_boot_data(current, image), 1);
    // The subsystem id 0x1234 is stored low byte first at offset 32 and replaces the new image's
    // 0x9999.
    EXPECT_EQ(image[32], 0x34);
    EXPECT_EQ(image[33], 0x12);
    for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(image[0x502 + i], current[0x302 + i]) << "block byte " << i;
    // Replacing the id and the block changes the byte sum, so the checksum has to be brought back
    // to 0 after both copies.
    EXPECT_EQ(image_sum(image, 0), 0);
    EXPECT_TRUE(std::equal(fcode.begin(), fcode.end(), image.begin() + 2048)) << "FCode unchanged";
    EXPECT_TRUE(std::equal(efi.begin(), efi.end(), image.begin() + 2560)) << "EFI unchanged";
}

TEST_F(Preserve, NothingToKeepLeavesTheImage) {
    const Bytes fcode_first = concat({fcode, efi});
    Bytes image = concat({x86_with_data(0x9999, 0x500, 0x5A), fcode, efi});
    const Bytes before = image;
    EXPECT_EQ(bk::preserve_boot_data(fcode_first, image), 0) << "the region holds no x86 image";
    EXPECT_EQ(image, before);

    Bytes same = concat({x86_with_data(0x1234, 0x300, 0xC5)});
    // The marker fills the six bytes 0x300 to 0x305, so changing the last of them is enough to
    // hide it.
    same[0x305] = 'X';  // no marker in the new image
    const Bytes same_before = same;
    EXPECT_EQ(bk::preserve_boot_data(current, same), 0) << "same id, no marker: unchanged";
    EXPECT_EQ(same, same_before);
}

TEST_F(Preserve, HostileImagesStayInsideTheBuffers) {
    struct Case {
        const char* what;
        Bytes image;
        Bytes current;
    };
    Bytes marker_at_end = x86_with_data(0x9999, 0x100, 0x5A, 2, true);
    // A marker six bytes before the end is a complete match, yet the 512-byte block that should
    // follow it does not fit.
    put_text(marker_at_end, marker_at_end.size() - 6, "MEYDQ ");
    marker_at_end[0x100] = 'X';  // only the one in the last bytes
    Bytes zero_units = x86_with_data(0x9999, 0x500, 0x5A);
    zero_units[2] = 0;
    Bytes cur_marker_at_end = current;
    cur_marker_at_end[0x300] = 'X';
    put_text(cur_marker_at_end, cur_marker_at_end.size() - 6, "MEYDQ ");
    Bytes zero_length_chain = concat({x86_with_data(0x9999, 0x500, 0x5A), fcode, efi});
    put16(zero_length_chain, kPcirAt + 16, 0);
    Bytes pcir_past = x86_with_data(0x9999, 0x500, 0x5A);
    put16(pcir_past, 24, 0xFFF0);
    Bytes cur_pcir_past = current;
    put16(cur_pcir_past, 24, 0xFFFF);
    Bytes short_units = x86_with_data(0x9999, 0x500, 0x5A, 4);
    // 200 units claim 102400 bytes while the buffer holds 2048.
    short_units[2] = 200;  // checksum span past the buffer
    const Case cases[] = {
        {"marker in the last bytes", marker_at_end, current},
        {"byte 2 = 0", zero_units, current},
        {"current marker in its last bytes", concat({x86_with_data(0x9999, 0x500, 0x5A)}), cur_marker_at_end},
        {"length 0 on a non-last image", zero_length_chain, current},
        {"data structure past the end", pcir_past, current},
        {"current data structure past its end", x86_with_data(0x9999, 0x500, 0x5A), cur_pcir_past},
        {"checksum span past the buffer", short_units, current},
        {"empty image", Bytes{}, current},
        {"empty current", x86_with_data(0x9999, 0x500, 0x5A), Bytes{}},
    };
    // The result is not compared because it differs between cases; what all share is that the
    // image keeps its size and no access leaves either buffer.
    for (const auto& c : cases) {
        Bytes image = c.image;
        bk::preserve_boot_data(c.current, image);  // ASan catches any stray access
        EXPECT_EQ(image.size(), c.image.size()) << c.what;
    }
    // The id is still carried when the block cannot be.
    Bytes image = marker_at_end;
    EXPECT_EQ(bk::preserve_boot_data(current, image), 1);
    EXPECT_EQ(image[32], 0x34);
    // The range stops one byte short of the end, so the final byte is free to differ.
    EXPECT_TRUE(std::equal(image.end() - 6, image.end() - 1, marker_at_end.end() - 6)) << "block not copied";
}

}  // namespace
