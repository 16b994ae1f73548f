// Option-ROM image files: the whole-file reader, the in-memory walk with
// its size rules, the file-based walk, the listing and the buffer dump, on
// chains from the flash image fixture builder, and the bad inputs each walk
// must stop at inside its bytes.
#include "morix/optionromimages.h"
#include "optionromfile_internal.h"

#include "flashfix/bios.h"
#include "flashfix/chains.h"
#include "flashfix/firmware.h"

#include "brenik/testing/child.h"

#include "request_scope.h"
#include "temp_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using flashfix::Bytes;
using flashfix::ImageKind;

constexpr std::uint16_t kDevice = 0x2532;
constexpr std::uint16_t kSsdid = 0x0150;
constexpr std::uint16_t kSsvid = 0x1E6B;
constexpr char kModel[] = "BK2532-TEST";
// The boot code region 0x07 takes this size: 0x40000 is 262144 bytes, 256 KiB. The same chain at
// 0x3FC00 bytes is refused with 31.
constexpr std::size_t kBootCode = 0x40000;
constexpr std::size_t kMultiboot = 0x100000;
constexpr std::size_t kModelAt = flashfix::kBiosModelAt;
// A request region without a size rule: any chain length reaches the walk.
constexpr std::uint32_t kNoSizeRule = 0xA4;

// Takes the bytes by value, so the caller's chain keeps its length. A size below the current one
// cuts instead of filling: the file walk's 64-byte case uses that to shorten a 512-byte image.
Bytes padded(Bytes bytes, std::size_t size) {
    bytes.resize(size, 0xFF);
    return bytes;
}

// Common BIOS, FCode and EFI images for the adapter, the EFI image last.
Bytes common_chain() {
    // Each image fills one 512-byte unit, so they start at 0x000, 0x200 and 0x400 and the chain
    // ends at 0x600. The listing test depends on these offsets.
    return flashfix::boot_chain({ImageKind::CommonBios, ImageKind::FCode, ImageKind::Efi}, kDevice, 0x0300);
}

// The last flag is off by default, so a chain built only from defaults has no end mark. A test
// that wants a well-formed chain must set it on the final image.
flashfix::ChainImageSpec spec(ImageKind kind, bool last = false, flashfix::Break breaker = flashfix::Break::None) {
    flashfix::ChainImageSpec s = flashfix::chain_spec(kind, kDevice, last);
    s.breaker = breaker;
    return s;
}

using fureq::Request;

// The image is a non-const reference because the walk writes the model into it. The length passed
// is the vector's own size, so a case picks the size rule it meets through its padding.
std::uint32_t multiboot_walk(Bytes& image) {
    return validateUpdateMultibootOptionROM(kSsdid, kSsvid, image.data(), static_cast<std::uint32_t>(image.size()),
                                            kModel, kDevice, 0);
}

// Reads the 11 characters of the model without a terminator. The second argument is the start of
// an image within the chain, 512 for the second one. Nothing checks the range, so the buffer must
// reach past that image's model field.
std::string model_in(const Bytes& image, std::size_t at = 0) {
    return std::string(reinterpret_cast<const char*>(image.data() + at + kModelAt), sizeof kModel - 1);
}

using futmp::TempFile;

// ---- the file reader ------------------------------------------------------------

TEST(OptionRomFileRead, ReadsAFileUpToTheMaximum) {
    Bytes content(1000);
    // Since 7 is odd, the pattern takes 256 different values before it repeats, so data read from
    // a slightly wrong offset would not compare equal.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    const TempFile file(content);
    struct Case {
        const char* name;
        std::int32_t max;
        std::uint32_t status;
    };
    // The limit is inclusive: 1000 bytes fit a maximum of 1000, but not 999. With -1 the
    // comparison must stay signed, as the same bits read as unsigned would let any file of this
    // size through.
    const Case cases[] = {
        {"exactly the maximum", 1000, 0}, {"one byte above it", 999, 6}, {"a negative maximum", -1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As large as the file: the reader measures without writing past it.
        Bytes buffer(content.size(), 0xEE);
        std::int32_t max = c.max;
        EXPECT_EQ(validateOptionROMFile(file.path(), buffer.data(), &max), c.status);
        // The maximum goes in by pointer, yet it comes back unchanged on success and on refusal. A
        // caller cannot learn the file's length from it.
        EXPECT_EQ(max, c.max);
        // A refused file must leave all 1000 filler bytes of 0xEE in place, which shows that the
        // size is settled before the first byte is stored.
        EXPECT_EQ(buffer, c.status == 0 ? content : Bytes(content.size(), 0xEE));
    }
    Bytes buffer(16);
    std::int32_t max = 16;
    // A file that cannot be opened gives 1, distinct from the 6 for one that is too large.
    EXPECT_EQ(validateOptionROMFile("/nonexistent/boot.bin", buffer.data(), &max), 1u);
    const TempFile empty(Bytes{}, "empty");
    // Zero bytes fit a maximum of zero, so an empty file is a success and not an error.
    max = 0;
    EXPECT_EQ(validateOptionROMFile(empty.path(), buffer.data(), &max), 0u);
}

// ---- the in-memory walk ----------------------------------------------------------

TEST(MultibootWalk, SizeRulesOfTheRequestRegion) {
    const Bytes chain = common_chain();
    const Bytes firmware = flashfix::risc_image({});
    struct Case {
        const char* name;
        std::uint32_t region;
        Bytes image;
        std::uint32_t status;
        std::uint32_t region_after;
    };
    // Region 0 is rewritten to 0xFF before the size is judged, so 256 KiB under region 0 gives 32,
    // the whole-image status. Region 0xA4 accepts 0x1234 bytes but also ends as 0xFF, while 0x07
    // and 0x01 stay. For firmware the size comes first: 0x40001 bytes give 30, a small firmware
    // image 28, and a boot chain of exactly 256 KiB 27.
    const Case cases[] = {
        {"boot code of 256 KiB", 0x07, padded(chain, kBootCode), 0, 0x07},
        {"boot code of 255 KiB", 0x07, padded(chain, kBootCode - 0x400), 31, 0x07},
        {"whole image of 1 MiB", 0xFF, padded(chain, kMultiboot), 0, 0xFF},
        {"whole image one byte short", 0xFF, padded(chain, kMultiboot - 1), 32, 0xFF},
        {"region 0 is the whole image", 0, padded(chain, kMultiboot), 0, 0xFF},
        {"region 0 with boot code size", 0, padded(chain, kBootCode), 32, 0xFF},
        {"another region has no size rule", 0xA4, padded(chain, 0x1234), 0, 0xFF},
        {"firmware above 256 KiB", 0x01, padded(firmware, kBootCode + 1), 30, 0x01},
        {"firmware for the chip", 0x01, firmware, 28, 0x01},
        {"boot code as firmware", 0x01, padded(chain, kBootCode), 27, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The walk gets no region argument, it takes it from the request. A new request per turn
        // keeps a region rewritten to 0xFF in one case from reaching the next.
        const Request request(c.region);
        // The table is const and the walk patches its input, so each case works on a copy.
        Bytes image = c.image;
        EXPECT_EQ(multiboot_walk(image), c.status);
        EXPECT_EQ(request.region(), c.region_after);
    }
}

TEST(MultibootWalk, PatchesCommonImagesAndPassesOverOthers) {
    const Request request(0x07);
    Bytes image = padded(common_chain(), kBootCode);
    EXPECT_EQ(multiboot_walk(image), 0u);
    EXPECT_EQ(model_in(image), kModel);

    // A PXE image (code type 2) is passed over; the common BIOS behind it
    // is still patched.
    Bytes behind_pxe = padded(flashfix::chain({spec(ImageKind::Pxe), spec(ImageKind::CommonBios, true)}), kBootCode);
    EXPECT_EQ(multiboot_walk(behind_pxe), 0u);
    // The PXE image takes the first 512 bytes, so the common BIOS, and the model written into it,
    // are found from offset 512.
    EXPECT_EQ(model_in(behind_pxe, 512), kModel);

    // Nothing common: no check ran.
    Bytes standard = padded(flashfix::chain({spec(ImageKind::StandardBios), spec(ImageKind::Pxe, true)}), kBootCode);
    const Bytes before = standard;
    // The chain itself is well formed, but 10 is returned because no image in it is of a common
    // kind. The comparison below shows that the standard BIOS was not patched either.
    EXPECT_EQ(multiboot_walk(standard), 10u);
    EXPECT_EQ(standard, before);

    // A common BIOS image whose type code the chip refuses ends the walk.
    flashfix::ChainImageSpec refused = spec(ImageKind::CommonBios, true);
    refused.bios_type_code = 0x1F;
    Bytes wrong = padded(flashfix::chain({refused}), kBootCode);
    // This is the same 10 as for a chain with nothing common in it, so the status alone does not
    // tell a refused type code from a missing image.
    EXPECT_EQ(multiboot_walk(wrong), 10u);
}

// Chains that must stop the walk inside their bytes (run under ASan).
TEST(MultibootWalk, BadChainsEndTheWalk) {
    using flashfix::Break;
    // A first image of 1 KiB, then `keep` bytes of a last image: the
    // buffer ends inside the second image's records.
    const auto at_end = [](std::size_t keep) {
        flashfix::ChainImageSpec first = spec(ImageKind::Pxe);
        // Two units make the first image 1024 bytes long. It is not marked last, so the walk must
        // go on to offset 1024, where at_end(10) leaves 10 bytes and at_end(0x30) leaves 48.
        first.units = 2;
        Bytes image = flashfix::chain({first});
        Bytes tail = flashfix::chain({spec(ImageKind::Pxe, true)});
        // The count must not exceed the tail's own length, or the end iterator would lie outside
        // the vector.
        image.insert(image.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(keep));
        return image;
    };
    Bytes long_image = flashfix::chain({spec(ImageKind::Pxe)});
    // A length of 0xFFFF units of 512 bytes is 33553920 bytes, so the next image would start far
    // beyond the 256 KiB buffer.
    flashfix::put16(long_image, flashfix::pcir_offset(long_image) + flashfix::kDataImageUnitsAt, 0xFFFF);
    Bytes far_pcir = flashfix::chain({spec(ImageKind::Pxe, true)});
    // This chain stays unpadded in the table on purpose. In a buffer of 256 KiB the offset 65535
    // would lie inside the bytes, and the case would no longer test a pointer that leaves them.
    flashfix::put16(far_pcir, flashfix::kDataOffsetAt, 0xFFFF);
    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t status;
    };
    // A missing signature, a pointer or step out of the buffer and a cut record all give 22; only
    // a data structure without its PCIR mark gives 23. The zero length matters because adding 0
    // would bring the walk back to the same image without end.
    const Case cases[] = {
        {"no 0x55 0xAA", padded(flashfix::chain({spec(ImageKind::Pxe, true, Break::NoRomSignature)}), kBootCode), 22},
        {"no PCIR", padded(flashfix::chain({spec(ImageKind::Pxe, true, Break::NoPcir)}), kBootCode), 23},
        {"data-structure pointer 0xFFFF", far_pcir, 22},
        {"zero-length image before the last",
         padded(flashfix::chain({spec(ImageKind::Pxe, false, Break::LengthZero), spec(ImageKind::Pxe, true)}),
                kBootCode),
         22},
        {"no last image, the length runs past the end", padded(long_image, kBootCode), 22},
        {"a header cut by the buffer's end", at_end(10), 22},
        {"a data structure cut by the buffer's end", at_end(0x30), 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some of these buffers are barely over 1 KiB. Under region 0x07 the size rule would turn
        // them away with 31 before the walk read a header.
        const Request request(kNoSizeRule);
        Bytes image = c.image;
        EXPECT_EQ(multiboot_walk(image), c.status);
    }
    // A last image of length 0 ends the chain normally.
    const Request request(kNoSizeRule);
    // With the last mark set, the length is not needed to find a next image, so a zero there does
    // no harm. The same zero on an earlier image gives 22.
    Bytes last_zero = padded(
        flashfix::chain({spec(ImageKind::CommonBios), spec(ImageKind::Pxe, true, Break::LengthZero)}), kBootCode);
    EXPECT_EQ(multiboot_walk(last_zero), 0u);
}

// ---- the file-based walk ---------------------------------------------------------

std::uint32_t file_walk(const Bytes& content, std::uint16_t device = kDevice) {
    const TempFile file(content, "walk");
    std::FILE* f = std::fopen(file.path(), "rb");
    EXPECT_NE(f, nullptr);
    // The helper returns a value, so it cannot use the ASSERT macros and has to leave by hand. No
    // case expects 0xFFFF, so the caller's comparison fails too.
    if (f == nullptr) return 0xFFFF;
    // The walk receives the open file and a buffer already holding the same bytes. The buffer is
    // local, so what the walk does to it is dropped and only the status is tested.
    Bytes buffer = content;
    const std::uint32_t status = validateUpdateOptionROM(f, kSsdid, kSsvid, buffer.data(),
                                                         static_cast<std::uint32_t>(buffer.size()), kModel, device, 0);
    std::fclose(f);
    return status;
}

TEST(OptionRomFileWalk, StatusOfEachChain) {
    using flashfix::Break;
    struct Case {
        const char* name;
        std::uint32_t region;
        Bytes file;
        std::uint16_t device;
        std::uint32_t status;
    };
    // A standard BIOS in front settles the result: 0 for the right device although the FCode
    // behind it has no PCIR, 10 for device 0x2422. With FCode in front and nothing common behind,
    // the result is 1. A bad first header in a 64-byte file gives 25, where the in-memory walk
    // says 22. A good common BIOS does not save a chain whose end mark is missing: that is 22.
    const Case cases[] = {
        {"common images for the chip", 0x07, common_chain(), kDevice, 0},
        {"a standard BIOS of the chip first: its check decides", 0x07,
         flashfix::chain({spec(ImageKind::StandardBios), spec(ImageKind::FCode, true, Break::NoPcir)}), kDevice, 0},
        {"a standard BIOS of another chip first", 0x07, flashfix::chain({spec(ImageKind::StandardBios, true)}), 0x2422,
         10},
        {"FCode first, nothing common behind", 0x07,
         flashfix::chain({spec(ImageKind::FCode), spec(ImageKind::StandardBios), spec(ImageKind::Pxe, true)}), kDevice,
         1},
        {"a later image without PCIR keeps the status", 0x07,
         flashfix::chain({spec(ImageKind::CommonBios), spec(ImageKind::Pxe, true, Break::NoPcir)}), kDevice, 0},
        {"first header unreadable", 0x07,
         padded(flashfix::chain({spec(ImageKind::Pxe, true, Break::NoRomSignature)}), 64), kDevice, 25},
        {"zero-length image before the last", 0x07,
         flashfix::chain({spec(ImageKind::Pxe, false, Break::LengthZero), spec(ImageKind::CommonBios, true)}), kDevice,
         22},
        {"no last image before the file's end", 0x07, flashfix::chain({spec(ImageKind::CommonBios)}), kDevice, 22},
        {"an empty file", 0x07, Bytes{}, kDevice, 22},
        {"a file of one byte", 0x07, Bytes{0x55}, kDevice, 22},
        {"firmware for the chip", 0x01, flashfix::risc_image({}), kDevice, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Request request(c.region);
        EXPECT_EQ(file_walk(c.file, c.device), c.status);
    }
}

// The walks differ on a later common BIOS image whose first check fails
// with something other than a chip mismatch: the in-memory walk patches it
// and renews its checksum, the file walk stops at the failed check.
TEST(OptionRomFileWalk, LaterCommonBiosWithAWrongChecksumStopsOnlyTheFileWalk) {
    flashfix::ChainImageSpec bad_sum = spec(ImageKind::CommonBios, true);
    bad_sum.checksum = flashfix::Sum::Wrong;
    const Bytes chain = padded(flashfix::chain({spec(ImageKind::Pxe), bad_sum}), kBootCode);
    const Request request(0x07);
    EXPECT_EQ(file_walk(chain), 12u);
    // The file walk must see the wrong checksum as built, and the in-memory walk changes its
    // input, so the second walk gets a copy of the same chain.
    Bytes image = chain;
    EXPECT_EQ(multiboot_walk(image), 0u);
    EXPECT_EQ(model_in(image, 512), kModel);
}

// ---- listing and dump -------------------------------------------------------------

TEST(OptionRomFileListing, ListsEveryImageAndTheFirmwareStart) {
    // The images end at 0x600 and 0xFF bytes follow up to 0x1000. The firmware address in the
    // listing is therefore the end of the last image, not the end of the file.
    const Bytes content = padded(common_chain(), 0x1000);
    const TempFile file(content, "scan");
    // The listing goes to the standard streams, so it runs in a child whose output is captured.
    // The function's status comes back as the exit code.
    const auto result =
        brenik::testing::run_in_child([&] { return static_cast<int>(scanOptionROMFile(0, file.path())); });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    const std::string& out = result.stdout_text;
    for (const char* line :
         {"Info: PCI image 1 (More)", "Info: Boot code address is: 0x0 (0)", "Info: PCI image 2 (More)",
          "Info: Boot code address is: 0x200 (512)", "Info: PCI image 3 (Last)",
          "Info: Boot code address is: 0x400 (1024)", "Info: FW address is: 0x600 (1536)"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // The walk stops at the image marked last and does not try the 2560 bytes of padding as a
    // fourth one.
    EXPECT_EQ(out.find("PCI image 4"), std::string::npos);

    const auto missing =
        brenik::testing::run_in_child([] { return static_cast<int>(scanOptionROMFile(0, "/nonexistent")); });
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.stderr_text.find("Unable to open file!"), std::string::npos);
}

TEST(FlashBufferDump, WritesAndReadsBack) {
    Bytes buffer(3000);
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    const Bytes original = buffer;
    const TempFile file(Bytes{}, "dump");
    EXPECT_EQ(dumpFlashBufferToFile(0, buffer.data(), static_cast<std::uint32_t>(buffer.size()), file.path()), 0u);
    EXPECT_EQ(buffer, original);
    std::ifstream in(file.path(), std::ios::binary);
    // The empty braces make the end-of-stream iterator, so the whole file is read and a dump with
    // extra bytes at its end would differ as well.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), original);

    // A file that cannot be made, or a write that does not reach it whole:
    // 170, and the buffer stays as it was.
    for (const char* path : {"/nonexistent/dump.bin", "/dev/full"}) {
        SCOPED_TRACE(path);
        // Opening /dev/full works and writing to it fails for lack of space. With buffered output
        // such an error may show up only at the flush or close, so a dump that checked nothing but
        // the open would report success here.
        EXPECT_EQ(dumpFlashBufferToFile(0, buffer.data(), static_cast<std::uint32_t>(buffer.size()), path), 170u);
        EXPECT_EQ(buffer, original);
    }
}

}  // namespace
