// PCI expansion-ROM images as the boot-code readers see them: the bounded
// read of one image's header and data structure, the code-type tests, the
// image log, and the version walk over a boot-code region, including chains
// that break, never end, or run past the region.
#include "flashversions_internal.h"
#include "ilt_internal.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "pciheader_internal.h"

#include "bk_flash_images.h"
#include "brenik/files.h"
#include "brenik/paths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bktest::Bytes;
using bktest::kEfi;
using bktest::kFCode;
using bktest::kPcirAt;
using bktest::kX86;
using bktest::put16;
using bktest::rom_image;

// Code type 2 gets two readings here: IsPXEImage accepts it and the version walk files its
// revision under BIOS, while the image log prints its name as Hewlett-Packard PA RISC.
constexpr std::uint8_t kPxe = 2;

// Builds a well-formed image first and then lets the change edit the finished bytes, so a case
// breaks one field and leaves the rest as the builder made it.
Bytes image_with(const bktest::RomSpec& spec, const std::function<void(Bytes&)>& change = {}) {
    Bytes b = rom_image(spec);
    // Calling an empty std::function throws, so a case that gives no change must skip the call.
    if (change) change(b);
    return b;
}

// The device ID follows the vendor ID, six bytes into the data structure. The cases use IDs 1, 2
// and 3 to mark data and firmware images that must not count as drivers.
void set_device(Bytes& b, std::uint16_t id) { put16(b, kPcirAt + 6, id); }

// A log file that can't be read gives empty text, so a search for an expected line fails the test
// instead of throwing.
std::string debug_log() { return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or(""); }

void enable_debug_log() {
    InitializeLogMessageFile();
    SetCoreEnableDebugMessage(1);
}

// Each case hands over a buffer cut to an exact size and checks three results separately: the
// return value and the two out pointers.
TEST(PciImage, HeaderAndDataOnlyWithinTheBuffer) {
    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t size;  // bytes handed over, from the image start
        // This is the return value, and it is stricter than the pointers. A VPD data image has
        // both records found and still returns 0, as does an image of code type 4.
        std::uint32_t valid;
        bool header;
        bool pcir;
    };
    // The fields are code type, revision, length in 512-byte units and the last-image flag.
    // Revision 0x0312 stands for major 3, minor 0x12.
    const Bytes bios = rom_image({kX86, 0x0312, 1, true});
    const auto whole = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
    const Case cases[] = {
        {"valid BIOS image", bios, whole(bios), 1, true, true},
        {"no 0x55 0xAA", image_with({}, [](Bytes& b) { b[1] = 0xAB; }), 512, 0, false, false},
        {"no PCIR", image_with({}, [](Bytes& b) { b[kPcirAt + 3] = 'X'; }), 512, 0, true, false},
        {"VPD data image", image_with({}, [](Bytes& b) { set_device(b, 1); }), 512, 0, true, true},
        {"first RISC firmware image", image_with({}, [](Bytes& b) { set_device(b, 2); }), 512, 0, true, true},
        {"second RISC firmware image", image_with({}, [](Bytes& b) { set_device(b, 3); }), 512, 0, true, true},
        {"device ID 4 is a driver", image_with({}, [](Bytes& b) { set_device(b, 4); }), 512, 1, true, true},
        {"code type 4", image_with({4}), 512, 0, true, true},
        {"header cut short", bios, 25, 0, false, false},
        // The data structure's 22 bytes of fields count; its reserved last two may lie past the end.
        {"data structure cut short", bios, kPcirAt + 21, 0, true, false},
        {"data structure just fits", bios, kPcirAt + 22, 1, true, true},
        {"data offset past the buffer", image_with({}, [](Bytes& b) { put16(b, 24, 0xFFF0); }), 512, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer ends where the size says, so a read past it would leave
        // the vector.
        const Bytes held(c.image.begin(), c.image.begin() + c.size);
        // Both pointers start as a non-null dummy, so a null afterwards proves that the function
        // cleared it. Starting from null would hide a call that left them alone.
        const SPciRomHeader* header = reinterpret_cast<const SPciRomHeader*>(0x1);
        const SPciDataStructure* pcir = reinterpret_cast<const SPciDataStructure*>(0x1);
        EXPECT_EQ(GetHeaderAndData(held.data(), c.size, &header, &pcir), c.valid);
        EXPECT_EQ(header != nullptr, c.header);
        if (c.header) {
            // The pointers must lead into the caller's buffer, not to a copy, so they are good
            // only as long as that buffer lives.
            EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(header), held.data());
        }
        EXPECT_EQ(pcir != nullptr, c.pcir);
        if (c.pcir) {
            EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(pcir), held.data() + kPcirAt);
        }
        // The test alone, without out pointers.
        EXPECT_EQ(GetHeaderAndData(held.data(), c.size, nullptr, nullptr), c.valid);
    }
    // A null image counts as not valid even when the size claims 512 bytes.
    EXPECT_EQ(GetHeaderAndData(nullptr, 512, nullptr, nullptr), 0u);
}

TEST(PciImage, FieldReadersAndCodeTypeTests) {
    struct Case {
        std::uint8_t code_type;
        std::uint32_t bios, fcode, pxe, efi;
    };
    // Each of the types 0 to 3 of the table satisfies exactly one test, and type 4 satisfies none.
    const Case cases[] = {
        {kX86, 1, 0, 0, 0}, {kFCode, 0, 1, 0, 0}, {kPxe, 0, 0, 1, 0}, {kEfi, 0, 0, 0, 1}, {4, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code_type));
        const Bytes b = rom_image({c.code_type, 0x0312, 3, false});
        const auto* pcir = reinterpret_cast<const SPciDataStructure*>(b.data() + kPcirAt);
        EXPECT_EQ(IsBiosImage(pcir), c.bios);
        EXPECT_EQ(IsFcodeImage(pcir), c.fcode);
        EXPECT_EQ(IsPXEImage(pcir), c.pxe);
        EXPECT_EQ(IsEfiImage(pcir), c.efi);
    }
    Bytes b = rom_image({kX86, 0x0312, 3, true});
    put16(b, kPcirAt + 4, PCI_VENDOR_ID_BRENIK);
    put16(b, kPcirAt + 10, 0x18);
    const auto* header = reinterpret_cast<const SPciRomHeader*>(b.data());
    // Both pointers look into b, so the later writes to b show through them without a new cast.
    // This holds only while b isn't resized.
    const auto* pcir = reinterpret_cast<const SPciDataStructure*>(b.data() + kPcirAt);
    EXPECT_EQ(GetDataOffset(header), kPcirAt);
    EXPECT_EQ(GetImageLength(pcir), 3u * 512);
    EXPECT_EQ(GetDataLength(pcir), 0x18);
    EXPECT_EQ(IsLastImage(pcir), 1u);
    EXPECT_EQ(IsVendorImage(pcir), 1u);
    // A reader that tested the whole byte for non-zero would still answer 1 here, so this pins the
    // test to the top bit.
    b[kPcirAt + 21] = 0x7F;  // every indicator bit but the last-image bit
    put16(b, kPcirAt + 4, 0x1077);
    EXPECT_EQ(IsLastImage(pcir), 0u);
    EXPECT_EQ(IsVendorImage(pcir), 0u);
    // Large image lengths are not cut to 16 bits.
    put16(b, kPcirAt + 16, 0xFFFF);
    // The product is 33553920, or 0x1FFFE00; kept in 16 bits it would come out as 0xFE00.
    EXPECT_EQ(GetImageLength(pcir), 0xFFFFu * 512);
}

TEST(PciImage, DataStructureLog) {
    enable_debug_log();
    // The numbers show the log's formats: revision 0x0A05 prints each byte in decimal as 10.5, and
    // a length of 2 units prints as 1024 bytes.
    Bytes vpd = rom_image({kEfi, 0x0A05, 2, true});
    set_device(vpd, 1);
    put16(vpd, kPcirAt + 4, PCI_VENDOR_ID_BRENIK);
    PrintDataStructure(reinterpret_cast<const SPciRomHeader*>(vpd.data()),
                       reinterpret_cast<const SPciDataStructure*>(vpd.data() + kPcirAt), 2);
    Bytes more = rom_image({kPxe, 0x0102, 1, false});
    // An ordinary device ID has no name to print, so its log line ends in a blank right after the
    // digits.
    set_device(more, 0x2532);
    PrintDataStructure(reinterpret_cast<const SPciRomHeader*>(more.data()),
                       reinterpret_cast<const SPciDataStructure*>(more.data() + kPcirAt), 3);
    // Without a header nothing may be logged, although the data structure is good; the search for
    // image 4 at the end checks this.
    PrintDataStructure(nullptr, reinterpret_cast<const SPciDataStructure*>(more.data() + kPcirAt), 4);
    const std::string log = debug_log();
    // The lines are searched for one by one in the whole log, so neither their order nor the image
    // they belong to is checked.
    for (const char* line :
         {"PCI image 2 (Last)", "Signature  : PCIR", "Vendor ID  : 1E6B", "Device ID  : 0001 (VPD data)",
          "Revision   : 10.5", "Length     : 1024 bytes", "Code type  : 03 (EFI driver)", "PCI image 3 (More)",
          "Device ID  : 2532 \n", "Code type  : 02 (Hewlett-Packard PA RISC)"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(log.find("PCI image 4"), std::string::npos);
}

// A version record whose every byte is marked, so a write to the wrong
// place shows.
SFlashComponentsVersion marked_record() {
    SFlashComponentsVersion v;
    // No revision byte in these tests is 0xEE, so a field still holding it was not written.
    std::memset(&v, 0xEE, sizeof v);
    return v;
}

struct Versions {
    std::array<std::uint8_t, 3> bios, fcode, uefi;
};

// Must match the fill byte of marked_record, or each check for an unwritten field fails.
constexpr std::array<std::uint8_t, 3> kUntouched = {0xEE, 0xEE, 0xEE};

Versions versions_of(const SFlashComponentsVersion& v) {
    Versions out{};
    std::memcpy(out.bios.data(), v.BiosVersion, 3);
    std::memcpy(out.fcode.data(), v.FCodeVersion, 3);
    std::memcpy(out.uefi.data(), v.UefiVersion, 3);
    return out;
}

// Only the three boot-code fields may change.
bool only_boot_fields_changed(const SFlashComponentsVersion& v) {
    // Takes over the three boot-code fields whatever they hold, so only a change elsewhere makes
    // the comparison fail. The callers check the field values themselves.
    SFlashComponentsVersion expected = marked_record();
    std::memcpy(expected.BiosVersion, v.BiosVersion, 3);
    std::memcpy(expected.FCodeVersion, v.FCodeVersion, 3);
    std::memcpy(expected.UefiVersion, v.UefiVersion, 3);
    return std::memcmp(&expected, &v, sizeof v) == 0;
}

// The walk stores each version as it reaches the image, so a chain that breaks later returns
// status 3 but keeps what was already found. A refused device returns 4 with nothing stored, even
// for a whole chain.
TEST(BootCodeWalk, VersionsByChainAndDevice) {
    using bktest::concat;
    // Two units long, so the image after it starts at 1024; a walk that stepped a fixed 512 bytes
    // would miss it.
    const Bytes bios = rom_image({kX86, 0x0312, 2, false});
    const Bytes fcode = rom_image({kFCode, 0x0205, 1, false});
    const Bytes efi_last = rom_image({kEfi, 0x0610, 1, true});
    const Bytes pxe = rom_image({kPxe, 0x0401, 1, false});
    // It has the BIOS code type and revision 9.0, so a walk that wrongly accepted it would
    // overwrite the 3.12 stored before it.
    Bytes riscv_image = rom_image({kX86, 0x0900, 1, false});
    set_device(riscv_image, 2);
    const Bytes efi_open = rom_image({kEfi, 0x0610, 1, false});
    // A length of 0 gives the walk no step forward. It must stop there instead of reading the same
    // image again and again, yet the image's own version still counts.
    const Bytes zero_length = image_with({kFCode, 0x0205, 1, false}, [](Bytes& b) { put16(b, kPcirAt + 16, 0); });
    // 0x4000 units are 8 MiB, far past the 1024-byte region. The version is stored, but the EFI
    // image right behind must not be reached.
    const Bytes long_claim = image_with({kFCode, 0x0205, 1, false}, [](Bytes& b) { put16(b, kPcirAt + 16, 0x4000); });

    struct Case {
        const char* name;
        Bytes region;
        std::uint16_t device;
        std::uint32_t status;
        std::array<std::uint8_t, 3> bios, fcode, uefi;
    };
    // The walk writes the major and minor bytes, major first, and leaves the third byte of each
    // field at its mark.
    const std::array<std::uint8_t, 3> b312 = {3, 0x12, 0xEE}, f205 = {2, 5, 0xEE}, e610 = {6, 0x10, 0xEE};
    const Case cases[] = {
        {"BIOS, FCode, EFI", concat({bios, fcode, efi_last}), 0x2532, 0, b312, f205, e610},
        {"newest family", concat({bios, fcode, efi_last}), 0x2289, 0, b312, f205, e610},
        {"PXE counts as BIOS", concat({pxe, efi_last}), 0x2261, 0, {4, 1, 0xEE}, kUntouched, e610},
        {"device not taken", concat({bios, fcode, efi_last}), 0x8000, 4, kUntouched, kUntouched, kUntouched},
        {"NIC partition device", concat({bios, efi_last}), 0x8023, 4, kUntouched, kUntouched, kUntouched},
        {"first image of code type 4", concat({rom_image({4, 0x0312, 1, true})}), 0x2532, 3, kUntouched, kUntouched,
         kUntouched},
        {"no last flag, then bytes that are no image", concat({bios, fcode, Bytes(1024, 0xFF)}), 0x2532, 3, b312, f205,
         kUntouched},
        {"no last flag, region ends after the image", concat({bios, efi_open}), 0x2532, 3, b312, kUntouched, e610},
        {"image length 0", concat({bios, zero_length, Bytes(512, 0)}), 0x2532, 3, b312, f205, kUntouched},
        {"length past the region", concat({long_claim, efi_last}), 0x2532, 3, kUntouched, f205, kUntouched},
        {"RISC firmware image in the chain", concat({bios, riscv_image, efi_last}), 0x2532, 3, b312, kUntouched,
         kUntouched},
        {"region ends inside the next header", concat({bios, Bytes(efi_last.begin(), efi_last.begin() + kPcirAt + 8)}),
         0x2532, 3, b312, kUntouched, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case keeps versions from an earlier case from passing as results
        // of this one.
        SFlashComponentsVersion v = marked_record();
        EXPECT_EQ(GetImageBootCodesVersion(c.region.data(), static_cast<std::uint32_t>(c.region.size()), &v, c.device),
                  c.status);
        const Versions got = versions_of(v);
        EXPECT_EQ(got.bios, c.bios);
        EXPECT_EQ(got.fcode, c.fcode);
        EXPECT_EQ(got.uefi, c.uefi);
        EXPECT_TRUE(only_boot_fields_changed(v));
    }
}

TEST(BootCodeWalk, BoundedByTheSizeGivenNotTheBytesBehind) {
    // A whole valid chain in memory, of which only the first image is handed
    // over: the walk must not find the rest.
    const Bytes chain = bktest::concat({rom_image({kX86, 0x0312, 1, false}), rom_image({kEfi, 0x0610, 1, true})});
    SFlashComponentsVersion v = marked_record();
    EXPECT_EQ(GetImageBootCodesVersion(chain.data(), 512, &v, 0x2532), BOOT_CODE_CHAIN_BROKEN);
    EXPECT_EQ(versions_of(v).uefi, kUntouched);
    // The same bytes with the full size succeed, which shows that the first call failed because of
    // the size and not because of the chain.
    EXPECT_EQ(GetImageBootCodesVersion(chain.data(), static_cast<std::uint32_t>(chain.size()), &v, 0x2532), 0u);
    EXPECT_EQ(v.UefiVersion[0], 6);
    // Nothing to walk, or nowhere to put it.
    EXPECT_EQ(GetImageBootCodesVersion(nullptr, 4096, &v, 0x2532), BOOT_CODE_CHAIN_BROKEN);
    EXPECT_EQ(GetImageBootCodesVersion(chain.data(), static_cast<std::uint32_t>(chain.size()), nullptr, 0x2532),
              BOOT_CODE_CHAIN_BROKEN);
    EXPECT_EQ(GetImageBootCodesVersion(chain.data(), 0, &v, 0x2532), BOOT_CODE_CHAIN_BROKEN);
}

// The chain is a single valid image, so the device ID alone causes the refusal, and the log must
// name that ID in hex.
TEST(BootCodeWalk, RefusedDeviceIsLogged) {
    enable_debug_log();
    const Bytes chain = rom_image({kX86, 0x0312, 1, true});
    SFlashComponentsVersion v{};
    EXPECT_EQ(GetImageBootCodesVersion(chain.data(), static_cast<std::uint32_t>(chain.size()), &v, 0x8000),
              BOOT_CODE_DEVICE_REFUSED);
    EXPECT_NE(debug_log().find("Invalid BOOTCODE Type 8000"), std::string::npos) << debug_log();
}

}  // namespace
