// Chains of PCI expansion-ROM images: the walk every check, patcher and end
// finder shares (bounded by the chain's size, broken by any image that is not
// valid or has length 0), the per-protocol checks, the patchers that fit a
// chain to one adapter, and the image records read from a file.
#include "morix/bios.h"
#include "morix/efi.h"
#include "morix/fcode.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "pciheader_internal.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "flashfix/chains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using flashfix::Break;
using flashfix::Bytes;
using ImageSpec = flashfix::ChainImageSpec;
using Kind = flashfix::ImageKind;

// Image lengths are counted in units of 512 bytes. With one-unit images, image i of a chain starts
// at i * kUnit, which is how the tests below find their offsets.
constexpr std::size_t kUnit = 512;

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// Little-endian, and bounds-checked through at(), so a wrong offset in a test throws instead of
// reading stray memory.
std::uint16_t load16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// The data structure's device ID of the image at `at`.
std::uint16_t pcir_device(const Bytes& b, std::size_t at) { return load16(b, at + load16(b, at + 24) + 6); }

// Turns the returned pointer into an offset from the start of the chain, with no value for null.
// The end is one past the last image: three one-unit images give 1536.
std::optional<std::size_t> boot_code_end(const Bytes& b) {
    const std::uint8_t* end = GetBootCodeEnd(b.data(), size_of(b));
    if (end == nullptr) return std::nullopt;
    return static_cast<std::size_t>(end - b.data());
}

// The whole log as it stands at the time of the call. A file that cannot be read counts as empty
// text, so the search for a message fails as an ordinary expectation.
std::string debug_log() { return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or(""); }

// Has to run before the call whose messages a test looks for; the log file is set up first and
// debug messages are switched on after that.
void enable_debug_log() {
    InitializeLogMessageFile();
    SetCoreEnableDebugMessage(1);
}

// A standard BIOS image without the last flag, so a chain made with it needs another image to end
// it.
ImageSpec bios(std::uint16_t device = 0x2532) { return {Kind::StandardBios, device}; }
// One unit long. The last flag is off unless asked for, since a chain should carry it on its final
// image only.
ImageSpec efi(std::uint16_t device = 0x2532, bool last = false) { return {Kind::Efi, device, 1, last}; }
ImageSpec fcode(std::uint16_t device = 0x2532, bool last = false) { return {Kind::FCode, device, 1, last}; }
// Works on its own copy of the spec, so the one passed in stays usable for a sound image.
ImageSpec broken(ImageSpec s, Break b) {
    s.breaker = b;
    return s;
}
// Cuts the tail off a copy. A size larger than b would pad it with zeros instead.
Bytes cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}
Bytes append(Bytes b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return b;
}

// Every walker over one chain, for the adapter 0x2532.
TEST(PciChain, WalkersAgreeOnWhereAChainEnds) {
    // Also appended after the "length 0, not last" chain, so that sound images follow the broken
    // one. A walk must stop at length 0: adding 0 to its position would keep it at the same image
    // for ever.
    const Bytes good = flashfix::chain({bios(), efi(), fcode(0x2532, true)});
    struct Case {
        const char* name;
        Bytes chain;
        std::uint32_t complete;          // FC/FCoE, iSCSI, NIC-partition checks
        std::optional<std::size_t> end;  // GetBootCodeEnd
        std::uint32_t read;              // ReadImagePciHeader
        std::uint32_t patch;             // UpdateAllPciHeaders
    };
    // The walkers differ on purpose in three places. ReadImagePciHeader reads on over VPD, RISC
    // and code type 4 images, where the others stop, and it alone tells a missing PCIR (23) from
    // other breaks (22). GetBootCodeEnd alone demands that the last image fits the buffer. The
    // data structure has to be there up to its flag byte at 21, that is 22 bytes: with its start
    // at 0x1C, 49 bytes are one too few.
    const Case cases[] = {
        {"BIOS, EFI, FCode", good, 1, 3 * kUnit, 0, 0},
        {"one image", flashfix::chain({efi(0x2532, true)}), 1, kUnit, 0, 0},
        {"no last flag, then bytes that are no image",
         append(flashfix::chain({bios(), efi(), fcode()}), Bytes(kUnit, 0xFF)), 0, std::nullopt, 22, 22},
        {"no last flag, buffer ends after the image", flashfix::chain({bios(), efi()}), 0, std::nullopt, 22, 22},
        {"VPD image in the chain", flashfix::chain({bios(), broken(efi(), Break::Vpd), fcode(0x2532, true)}), 0,
         std::nullopt, 0, 22},
        {"first RISC image in the chain",
         flashfix::chain({bios(), broken(efi(), Break::FirstRisc), fcode(0x2532, true)}), 0, std::nullopt, 0, 22},
        {"second RISC image first", flashfix::chain({broken(bios(), Break::SecondRisc), fcode(0x2532, true)}), 0,
         std::nullopt, 0, 22},
        {"code type 4", flashfix::chain({bios(), broken(efi(), Break::CodeType4), fcode(0x2532, true)}), 0,
         std::nullopt, 0, 22},
        {"length 0, not last", append(flashfix::chain({bios(), broken(efi(), Break::LengthZero)}), good), 0,
         std::nullopt, 22, 22},
        {"length 0, last", flashfix::chain({bios(), broken(efi(0x2532, true), Break::LengthZero)}), 0, std::nullopt, 22,
         22},
        {"no 0x55 0xAA", flashfix::chain({bios(), broken(efi(), Break::NoRomSignature), fcode(0x2532, true)}), 0,
         std::nullopt, 22, 22},
        {"no PCIR", flashfix::chain({bios(), broken(efi(), Break::NoPcir), fcode(0x2532, true)}), 0, std::nullopt, 23,
         22},
        // The bounds: a next image of which only the chain's last 25 bytes
        // remain has no whole ROM header; one of 26 bytes has the header but
        // not the data structure it points to.
        {"next image in the last 25 bytes", append(flashfix::chain({bios()}), cut(flashfix::chain_image(efi()), 25)), 0,
         std::nullopt, 22, 22},
        {"next image's data structure outside",
         append(flashfix::chain({bios()}), cut(flashfix::chain_image(efi()), 26)), 0, std::nullopt, 22, 22},
        {"data structure one byte short",
         append(flashfix::chain({bios()}), cut(flashfix::chain_image(efi(0x2532, true)), 0x1C + 21)), 0, std::nullopt,
         22, 22},
        {"last image longer than the buffer",
         append(flashfix::chain({bios()}), cut(flashfix::chain_image({Kind::Efi, 0x2532, 2, true}), kUnit)), 1,
         std::nullopt, 0, 0},
        {"locator after the chain", flashfix::chain_with_locator({bios(), efi(0x2532, true)}), 1, 2 * kUnit, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each walker gets a buffer exactly the chain's size, so a read past
        // it leaves the allocation.
        EXPECT_EQ(ValidateFCoEPciHeaders(c.chain.data(), size_of(c.chain), 0x2532), c.complete);
        // These three checks expect one common value because they differ from the NIC check, which
        // also compares device IDs and has its own tests below.
        EXPECT_EQ(ValidateiSCSIPciHeaders(c.chain.data(), size_of(c.chain), 0x2532), c.complete);
        EXPECT_EQ(ValidateNICPartitionPciHeaders(c.chain.data(), size_of(c.chain), 0x2532), c.complete);
        EXPECT_EQ(boot_code_end(c.chain), c.end);
        EXPECT_EQ(ReadImagePciHeader(nullptr, c.chain.data(), size_of(c.chain)), c.read);
        // The patcher writes into its buffer, so it gets a copy and runs after the reading walkers
        // have had the original.
        Bytes patched = c.chain;
        EXPECT_EQ(UpdateAllPciHeaders(patched.data(), size_of(patched), 0x1E6B, 0x0100, 0x2532, "QLE2562"), c.patch);
    }
}

// The end may equal the buffer's size: two images end at 1024 in a buffer of 1024 bytes. With 1023
// the last image would end one byte outside, and there is no end to report.
TEST(PciChain, EndIsAtTheBuffersEdgeNotPast) {
    const Bytes chain = flashfix::chain({bios(), efi(0x2532, true)});
    EXPECT_EQ(boot_code_end(chain), chain.size());
    // The same chain handed over one byte short: its last image ends past it.
    EXPECT_EQ(GetBootCodeEnd(chain.data(), size_of(chain) - 1), nullptr);
    EXPECT_EQ(GetBootCodeEnd(nullptr, 4096), nullptr);
    EXPECT_EQ(GetBootCodeEnd(chain.data(), 0), nullptr);
}

// The size given is not zero, so the null pointer itself must be noticed. Checks answer 0 for
// failure, while the reader and the patchers answer with status 22.
TEST(PciChain, NoChainAtAll) {
    EXPECT_EQ(ValidateFCoEPciHeaders(nullptr, 4096, 0x2532), 0u);
    EXPECT_EQ(ValidateNICPciHeaders(nullptr, 4096, 0x2532), 0u);
    EXPECT_EQ(ReadImagePciHeader(nullptr, nullptr, 4096), 22u);
    EXPECT_EQ(UpdateAllPciHeaders(nullptr, 4096, 0x1E6B, 0x0100, 0x2532, "M"), 22u);
    EXPECT_EQ(UpdateiSCSIPciHeaders(nullptr, 4096, 0x1E6B, 0x0100, 0x8021, "M"), 22u);
}

// A chain built for another chip (0x2422), patched for each adapter: then
// every image passes its own check for that adapter.
TEST(PciChain, PatchedChainChecksForTheAdapter) {
    // One adapter from each of two families, because the type code and the checks for the hardware
    // type differ between them.
    for (const std::uint16_t device : {std::uint16_t{0x2532}, std::uint16_t{0x8021}}) {
        SCOPED_TRACE(device);
        // Type code 0x22 is the one for chip 2422, so before the patch the image is right for
        // another adapter and not for either device tested here.
        ImageSpec common{Kind::CommonBios, 0x2422};
        common.bios_type_code = 0x22;
        // The PXE image carries a device ID that matches neither adapter. If the patcher touched
        // PXE images, the comparison with the old bytes below would show it.
        Bytes chain = flashfix::chain_with_locator({common, {Kind::Pxe, 0x1234}, efi(0x2422), fcode(0x2422, true)});
        const Bytes before = chain;
        // An assertion, since none of the checks that follow would mean anything on a chain that
        // was only partly patched.
        ASSERT_EQ(UpdateAllPciHeaders(chain.data(), size_of(chain), 0x1E6B, 0x0277, device,
                                      "A MODEL TEXT OF MORE THAN EIGHTEEN"),
                  0u);
        // The checks take the hardware type as text, so the number is written as four hex digits:
        // 0x8021 becomes "8021", which with its terminator needs 5 of the 8 bytes.
        char hw[8];
        std::snprintf(hw, sizeof hw, "%04X", device);
        // BIOS: identity, model cut to 18 characters, checksum stored.
        EXPECT_EQ(Validate(chain.data(), size_of(chain), hw, 0), 0u);
        // The chain patcher stores the BIOS checksum itself. Calling UpdateImage directly leaves
        // that step to the caller.
        EXPECT_EQ(ComputeChecksum(0, chain.data(), size_of(chain), 0), 1u);
        EXPECT_EQ(load16(chain, flashfix::kBiosSvidAt), 0x1E6B);
        EXPECT_EQ(load16(chain, flashfix::kBiosDeviceIdAt), device);
        // 19 bytes are compared: the 18 characters that fit, up to "OF MO", and the blank that
        // follows them.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(chain.data() + flashfix::kBiosModelAt), 19),
                  "A MODEL TEXT OF MO ");
        // PXE: not a byte changed.
        EXPECT_TRUE(std::equal(chain.begin() + kUnit, chain.begin() + 2 * kUnit, before.begin() + kUnit));
        // EFI and FCode: the adapter's device ID.
        EXPECT_EQ(pcir_device(chain, 2 * kUnit), device);
        EXPECT_EQ(pcir_device(chain, 3 * kUnit), device);
        // EFI is the third image, at 1024, and FCode the fourth, at 1536. Both are checked at
        // their offset within the whole chain, not on a copy.
        EXPECT_EQ(ValidateEFI(chain.data(), size_of(chain), hw, 2 * kUnit), 0u);
        EXPECT_EQ(validateFCode(chain.data(), size_of(chain), hw, 0, 3 * kUnit), 0u);
        EXPECT_EQ(ValidateFCoEPciHeaders(chain.data(), size_of(chain), device), 1u);
        // Four images end at 2048. The locator behind them is not counted as boot code.
        EXPECT_EQ(boot_code_end(chain), 4 * kUnit);
    }
}

// A BIOS image (then an EFI image ending the chain) whose data structure
// lies where the BIOS patch writes: the patch that would rewrite a byte the
// walk reads is refused before anything is written; one that only meets
// bytes the walk never reads goes ahead, and the chain walks as before.
TEST(PciChain, BiosPatchNeverBreaksTheWalk) {
    struct Case {
        const char* name;
        std::uint16_t pcir_at;
        std::size_t length;  // of the BIOS image; its checksum sits at 511
        std::uint32_t status;
    };
    // The offsets follow from where the fields lie. In the data structure the device ID is at 6,
    // the length at 16, the code type at 20 and the flag at 21; the patch writes the subsystem
    // vendor ID at 32 and the model text at 68 to 86. So 0x1A puts the device ID at 26 + 6 = 32,
    // and 0x3C puts the length at 76 and the flag at 81. Both are refused. 0x1C puts only the
    // vendor ID at 32, which the walk does not read.
    const Case cases[] = {
        {"data structure after the patch fields", flashfix::kBiosPcirAt, kUnit, 0},
        // Vendor ID (subsystem vendor ID written) and class code (device ID).
        {"only unread fields under the patch", 0x1C, kUnit, 0},
        {"signature under the subsystem vendor ID", 0x20, kUnit, 22},
        {"device ID under the subsystem vendor ID", 0x1A, kUnit, 22},
        {"length, code type and flag under the model text", 0x3C, kUnit, 22},
        {"signature under the model text", 0x50, kUnit, 22},
        {"signature just past the model text", 87, kUnit, 0},
        {"length under the checksum", 511 - 16, 2 * kUnit, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flashfix::BiosSpec spec;
        spec.length = c.length;
        // The length in the data structure has to match the real one, or the walk would not find
        // the EFI image that follows: 1024 bytes are 2 units.
        spec.image_units = static_cast<std::uint16_t>(c.length / kUnit);
        spec.pcir_at = c.pcir_at;
        spec.last = false;
        // Left as built: a stored checksum could land on the data structure.
        spec.checksum = flashfix::Sum::Unset;
        Bytes chain = append(flashfix::bios_image(spec), flashfix::chain_image(efi(0x2532, true)));
        // The chain must walk before the patch. Otherwise a status of 22 could come from a broken
        // chain and would say nothing about the overlap.
        ASSERT_EQ(ValidateNICPartitionPciHeaders(chain.data(), size_of(chain), 0x2532), 1u);
        const Bytes before = chain;
        EXPECT_EQ(UpdateAllPciHeaders(chain.data(), size_of(chain), 0x1E6B, 0x0100, 0x2532, "QLE2562"), c.status);
        if (c.status == 0) {
            EXPECT_EQ(ValidateNICPartitionPciHeaders(chain.data(), size_of(chain), 0x2532), 1u);
            // The end has not moved, so the length and last flag the walk depends on still have
            // their values after the patch.
            EXPECT_EQ(boot_code_end(chain), before.size());
        } else {
            // A refusal is complete: not even the fields that miss the data structure may have
            // been written.
            EXPECT_EQ(chain, before);
        }
    }
}

// The common image starts with type code 0x32, right for 8001, and has to end with 0x33, right for
// 8021, so the code is really replaced.
TEST(PciChain, IscsiPatcherForAConvergedAdapter) {
    ImageSpec common{Kind::CommonBios, 0x8001};
    common.bios_type_code = 0x32;
    Bytes chain = flashfix::chain({common, {Kind::Pxe, 0x1234}, efi(0x8001, true)});
    const Bytes before = chain;
    ASSERT_EQ(UpdateiSCSIPciHeaders(chain.data(), size_of(chain), 0x1E6B, 0x0277, 0x8021, "ISCSI"), 0u);
    EXPECT_EQ(chain[flashfix::kBiosTypeCodeAt], 0x33);
    // Validate also checks the checksum of a common image, so status 0 shows that the iSCSI chain
    // patcher stored it after writing its fields.
    EXPECT_EQ(Validate(chain.data(), size_of(chain), "8021", 0), 0u);
    EXPECT_TRUE(std::equal(chain.begin() + kUnit, chain.begin() + 2 * kUnit, before.begin() + kUnit));
    EXPECT_EQ(pcir_device(chain, 2 * kUnit), 0x8021);
}

// A patcher that fails partway leaves the images before the failing one
// patched and those after it as they were.
TEST(PciChain, FailureMidChainKeepsEarlierPatches) {
    struct Case {
        const char* name;
        std::vector<ImageSpec> images;
        std::uint16_t device;
        bool iscsi;
        std::uint32_t status;
        // SIZE_MAX means that no image comes before the failing one, so there is no patched device
        // ID to look for.
        std::size_t patched_efi_at;  // an EFI image before the failure
        std::size_t untouched_at;    // an image after it
    };
    ImageSpec common{Kind::CommonBios, 0x2422};
    // In the iSCSI case the unchanged part starts only at the third image, at 1024. The BIOS image
    // at 512 is the one that fails, and for an unknown chip the BIOS patcher has already written
    // some fields when it answers 9. Chip 0x2310 fails at the very first image, so there the whole
    // chain must stay as it was.
    const Case cases[] = {
        {"broken image after EFI",
         {efi(0x2422), broken(fcode(0x2422), Break::NoPcir), fcode(0x2422, true)},
         0x2532,
         false,
         22,
         0,
         kUnit},
        {"iSCSI BIOS patcher does not know the chip",
         {efi(0x2422), common, fcode(0x2422, true)},
         0x2532,
         true,
         9,
         0,
         2 * kUnit},
        {"chip unknown to every patcher", {efi(0x2422), fcode(0x2422, true)}, 0x2310, false, 9, SIZE_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes chain;
        for (const ImageSpec& s : c.images) chain = append(chain, flashfix::chain_image(s));
        const Bytes before = chain;
        const std::uint32_t status =
            c.iscsi ? UpdateiSCSIPciHeaders(chain.data(), size_of(chain), 0x1E6B, 0x0100, c.device, "M")
                    : UpdateAllPciHeaders(chain.data(), size_of(chain), 0x1E6B, 0x0100, c.device, "M");
        EXPECT_EQ(status, c.status);
        if (c.patched_efi_at != SIZE_MAX) {
            EXPECT_EQ(pcir_device(chain, c.patched_efi_at), c.device);
        }
        // Compares from the given offset to the end, so every later image is covered, not just the
        // next one.
        EXPECT_TRUE(std::equal(chain.begin() + c.untouched_at, chain.end(), before.begin() + c.untouched_at));
    }
}

// The images fail their own checks for 2532, yet the FCoE and iSCSI checks accept the chain. A 1
// from those two means that the chain is well formed, not that its EFI and FCode images belong to
// the adapter. The NIC check refuses the same chain.
TEST(PciChain, LenientChecksIgnoreEfiAndFCodeMismatch) {
    // An EFI image of 0x24xx and an FCode image of 0x24xx do not fit 0x2532.
    const Bytes chain = flashfix::chain({bios(0x2432), efi(0x2432), fcode(0x2432, true)});
    EXPECT_EQ(ValidateEFI(chain.data(), size_of(chain), "2532", kUnit), BOOT_IMAGE_WRONG_ADAPTER);
    EXPECT_EQ(validateFCode(chain.data(), size_of(chain), "2532", 0, 2 * kUnit), BOOT_IMAGE_WRONG_ADAPTER);
    EXPECT_EQ(ValidateFCoEPciHeaders(chain.data(), size_of(chain), 0x2532), 1u);
    EXPECT_EQ(ValidateiSCSIPciHeaders(chain.data(), size_of(chain), 0x2532), 1u);
    EXPECT_EQ(ValidateNICPciHeaders(chain.data(), size_of(chain), 0x2532), 0u);
}

// BIOS, PXE and FCode images must carry the exact device ID, while an EFI image need only agree in
// the second hex digit: for 0x8020, an EFI image of 0x8021 passes and one of 0x8120 does not. A
// chain without a last image fails even when every ID matches.
TEST(PciChain, NicCheckImageRules) {
    struct Case {
        const char* name;
        Bytes chain;
        std::uint16_t device;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"every image of the device",
         flashfix::chain({bios(0x8020), {Kind::Pxe, 0x8020}, efi(0x8020), fcode(0x8020, true)}), 0x8020, 1},
        {"BIOS of another device", flashfix::chain({bios(0x8021), efi(0x8020, true)}), 0x8020, 0},
        {"PXE of another device", flashfix::chain({{Kind::Pxe, 0x8021}, efi(0x8020, true)}), 0x8020, 0},
        {"PXE between BIOS and EFI", flashfix::chain({bios(0x8020), {Kind::Pxe, 0x8020}, efi(0x8020, true)}), 0x8020,
         1},
        {"FCode of another device, same second digit", flashfix::chain({bios(0x8020), fcode(0x8021, true)}), 0x8020, 0},
        {"EFI of another second digit", flashfix::chain({bios(0x8020), efi(0x8120, true)}), 0x8020, 0},
        {"EFI of the same second digit", flashfix::chain({bios(0x8020), efi(0x8021, true)}), 0x8020, 1},
        {"0x8030 takes BIOS, PXE and FCode of any device",
         flashfix::chain({bios(0x2532), {Kind::Pxe, 0x1234}, fcode(0x2432, true)}), 0x8030, 1},
        {"broken chain", flashfix::chain({bios(0x8020), efi(0x8020)}), 0x8020, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValidateNICPciHeaders(c.chain.data(), size_of(c.chain), c.device), c.expected);
    }
}

// Both checks run on every image, whatever its kind, and 0 means accepted. They treat damaged
// images differently: ValidateBIOS reports a missing signature, while ValidateNicFCode answers 0
// if a signature is missing but refuses an image whose device ID cannot be read.
TEST(PciChain, NicImageChecksOnOneImage) {
    const Bytes b = flashfix::chain_image(bios(0x8020));
    const Bytes f = flashfix::chain_image(fcode(0x8020));
    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t size;
        std::uint16_t device;
        std::uint32_t bios, fcode;
    };
    // The last two rows mark the limit for ValidateNicFCode. The device ID is bytes 6 and 7 of the
    // data structure at 0x1C, so 28 + 8 = 36 bytes are enough and 35 are not. ValidateBIOS still
    // refuses the 36 bytes.
    const Case cases[] = {
        {"BIOS of the device", b, size_of(b), 0x8020, 0, 0},
        {"BIOS of another", b, size_of(b), 0x8021, PCI_IMAGE_WRONG_DEVICE, BOOT_IMAGE_WRONG_ADAPTER},
        {"BIOS, any device", b, size_of(b), 0x8030, 0, 0},
        {"FCode of the device", f, size_of(f), 0x8020, 0, 0},
        {"no 0x55 0xAA", flashfix::chain_image(broken(fcode(0x8020), Break::NoRomSignature)), 512, 0x8021,
         PCI_IMAGE_NO_SIGNATURE, 0},
        {"no PCIR", flashfix::chain_image(broken(fcode(0x8020), Break::NoPcir)), 512, 0x8020, PCI_IMAGE_NO_SIGNATURE,
         0},
        {"header only", cut(f, 26), 26, 0x8020, PCI_IMAGE_NO_SIGNATURE, BOOT_IMAGE_WRONG_ADAPTER},
        {"device ID cut off", cut(f, 0x1C + 7), 0x1C + 7, 0x8020, PCI_IMAGE_NO_SIGNATURE, BOOT_IMAGE_WRONG_ADAPTER},
        {"device ID just inside", cut(f, 0x1C + 8), 0x1C + 8, 0x8020, PCI_IMAGE_NO_SIGNATURE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValidateBIOS(c.image.data(), c.size, c.device), c.bios);
        EXPECT_EQ(ValidateNicFCode(c.image.data(), c.size, c.device), c.fcode);
    }
}

TEST(PciChain, ImageTests) {
    struct Case {
        const char* name;
        Bytes image;
        // Expected answers in the order of the calls below: the validity of the image, the four
        // kinds, the last flag, and the length in bytes.
        std::uint32_t pci, bios, fcode, efi, pxe, last, length;
    };
    // The VPD row shows that the kind tests look only at signatures and code type: the image is
    // not valid, yet it still counts as EFI and has a length. Code that needs a usable image must
    // ask IsThisPciImage as well. Without a whole data structure everything is 0, the length
    // included.
    const Case cases[] = {
        {"BIOS", flashfix::chain_image(bios()), 1, 1, 0, 0, 0, 0, 512},
        {"last FCode of 2 units", flashfix::chain_image({Kind::FCode, 0x2532, 2, true}), 1, 0, 1, 0, 0, 1, 1024},
        {"EFI", flashfix::chain_image(efi()), 1, 0, 0, 1, 0, 0, 512},
        {"PXE", flashfix::chain_image({Kind::Pxe, 0x8021, 1, true}), 1, 0, 0, 0, 1, 1, 512},
        {"VPD image: signatures, not valid", flashfix::chain_image(broken(efi(), Break::Vpd)), 0, 0, 0, 1, 0, 0, 512},
        {"no PCIR", flashfix::chain_image(broken(efi(), Break::NoPcir)), 0, 0, 0, 0, 0, 0, 0},
        {"cut inside the data structure", cut(flashfix::chain_image(efi()), 0x1C + 10), 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint8_t* p = c.image.data();
        const std::uint32_t n = size_of(c.image);
        EXPECT_EQ(IsThisPciImage(p, n), c.pci);
        EXPECT_EQ(IsThisBiosImage(p, n), c.bios);
        EXPECT_EQ(IsThisFcodeImage(p, n), c.fcode);
        EXPECT_EQ(IsThisEFIImage(p, n), c.efi);
        EXPECT_EQ(IsThisPXEImage(p, n), c.pxe);
        EXPECT_EQ(IsThisLastImage(p, n), c.last);
        // The length comes back in bytes, not units, so 2 units give 1024. For an image that
        // cannot be read it is 0, which a caller must not use as a step to the next image.
        EXPECT_EQ(ImageSectorLength(p, n), c.length);
    }
}

// The image of code type 4 does not stop this walk. It is logged as unknown and still counted, so
// the FCode image after it is number 4. BIOS images are told apart as first and second.
TEST(PciChain, ReadImagePciHeaderLogsEveryImage) {
    enable_debug_log();
    const Bytes chain = flashfix::chain({bios(), bios(), broken(efi(), Break::CodeType4), fcode(0x2532, true)});
    EXPECT_EQ(ReadImagePciHeader(nullptr, chain.data(), size_of(chain)), 0u);
    // Read after the call, since the text is a copy and does not follow later messages.
    const std::string log = debug_log();
    for (const char* line :
         {"first BIOS image", "second BIOS image", "image 3 of unknown code type 04", "PCI image 4 (Last)"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

// Lets a unique_ptr own a C file. The pointer never calls its deleter on null, so a file that
// could not be opened needs no extra check here.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// May return an empty pointer, which the caller has to test. The file is deleted when it is
// closed. After the write its position is behind the content, so the reader has to seek to its
// offset itself, even for offset 0.
File file_with(const Bytes& content) {
    File f(std::tmpfile());
    if (f && !content.empty()) std::fwrite(content.data(), 1, content.size(), f.get());
    return f;
}

TEST(PciChain, FileImageHeader) {
    enable_debug_log();
    const Bytes chain = flashfix::chain({bios(), efi(0x2532, true)});
    struct Case {
        const char* name;
        Bytes content;
        std::uint32_t offset;
        std::uint32_t expected;
        const char* logged;
    };
    // Here the data structure must have 32 bytes, more than the 22 the walks in memory ask for:
    // 0x1C + 31 bytes fail and 0x1C + 32 pass. An offset equal to the file's size leaves nothing
    // to read, so it already fails at the image header.
    const Case cases[] = {
        {"first image", chain, 0, 1, nullptr},
        {"second image", chain, 512, 1, nullptr},
        {"no 0x55 0xAA", flashfix::chain_image(broken(bios(), Break::NoRomSignature)), 0, 0,
         "Failed to recognize header signature!"},
        {"no PCIR", flashfix::chain_image(broken(bios(), Break::NoPcir)), 0, 0, "Failed to recognize data signature!"},
        {"offset at the end", chain, size_of(chain), 0, "unable to read the image header"},
        {"data structure cut by the end", cut(flashfix::chain_image(efi()), 0x1C + 31), 0, 0,
         "unable to read the data structure"},
        {"data structure just whole", cut(flashfix::chain_image(efi()), 0x1C + 32), 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File f = file_with(c.content);
        ASSERT_TRUE(f);
        std::uint8_t header[PCI_FILE_HEADER_READ];
        std::uint8_t pcir[PCI_FILE_HEADER_READ];
        EXPECT_EQ(GetFileImageHeader(f.get(), header, pcir, c.offset), c.expected);
        // The two buffers are compared only after success; after a failure nothing is expected of
        // their contents.
        if (c.expected != 0) {
            EXPECT_TRUE(std::equal(header, header + sizeof header, c.content.begin() + c.offset));
            EXPECT_EQ(std::memcmp(pcir, "PCIR", 4), 0);
            // Byte 20 is the code type. The pointer at 24 counts from the start of its image, not
            // of the file, so the offset is added twice: once to find the pointer and once to
            // follow it.
            EXPECT_EQ(pcir[20], c.content[c.offset + load16(c.content, c.offset + 24) + 20]);
        }
        if (c.logged != nullptr) {
            // The log is not cleared between cases. That works because each failing case expects a
            // different message, so the text of an earlier case cannot satisfy a later one.
            EXPECT_NE(debug_log().find(c.logged), std::string::npos) << c.logged;
        }
    }
    std::uint8_t header[PCI_FILE_HEADER_READ];
    std::uint8_t pcir[PCI_FILE_HEADER_READ];
    // Both buffers are real ones, so the missing file is the only reason for the answer 0.
    EXPECT_EQ(GetFileImageHeader(nullptr, header, pcir, 0), 0u);
}

}  // namespace
