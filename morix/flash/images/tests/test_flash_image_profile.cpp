// The boot-image profile: the operations take their chip tables, status
// values, model form and log sink from the profile they are given, and the
// tool's exported functions give them the tool's. Also the bound of one
// image's records: a ROM header of 26 bytes and the first 22 bytes of the
// data structure, the reserved bytes after them never read.
#include "morix/bios.h"
#include "bootimage.h"
#include "morix/efi.h"
#include "morix/fcode.h"
#include "pciheader_internal.h"

#include "flashfix/bios.h"
#include "flashfix/bootimage.h"
#include "flashfix/chains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace bi = morix::boot_image;
using flashfix::Bytes;

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

constexpr std::size_t kDataAt = 0x1C;  // where the builder puts an EFI or FCode image's data structure

// An EFI image of which only the first `kept` bytes of the data structure are
// built: the buffer ends right there.
Bytes efi_cut_in_data_structure(std::size_t kept, std::uint16_t device = 0x2532) {
    flashfix::BootImageSpec spec = flashfix::efi_image_spec(device);
    spec.size = kDataAt + kept;
    return flashfix::boot_image(spec);
}

// The image's records are inside when the data structure's 22 bytes up to the
// indicator are; the two reserved bytes after it may lie past the buffer.
TEST(PciRecordBound, DataStructureNeedsItsFirst22Bytes) {
    struct Case {
        std::size_t kept;
        std::uint32_t valid;
    };
    const Case cases[] = {{24, 1}, {22, 1}, {21, 0}, {6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kept << " bytes of the data structure");
        const Bytes image = efi_cut_in_data_structure(c.kept);
        const SPciRomHeader* header = nullptr;
        const SPciDataStructure* pcir = nullptr;
        EXPECT_EQ(GetHeaderAndData(image.data(), size_of(image), &header, &pcir), c.valid);
        EXPECT_EQ(pcir != nullptr, c.valid == 1);
        EXPECT_EQ(IsThisPciImage(image.data(), size_of(image)), c.valid);
        EXPECT_EQ(IsThisLastImage(image.data(), size_of(image)), c.valid);
        if (pcir != nullptr) {
            EXPECT_EQ(IsEfiImage(pcir), 1u);
            EXPECT_EQ(GetImageLength(pcir), 512u);
        }
    }
}

// Every walker agrees at the edge: with 22 bytes of the last image's data
// structure inside the chain walks to it, with 21 the chain is not valid.
TEST(PciRecordBound, ChainWalkersAtTheEdge) {
    const Bytes bios = flashfix::chain({{flashfix::ImageKind::StandardBios, 0x2532, 1, false}});
    struct Case {
        const char* name;
        Bytes chain;
        std::uint32_t complete;  // the chain checks
        std::uint32_t read;      // ReadImagePciHeader
        std::uint32_t patch;     // UpdateAllPciHeaders
    };
    const Case cases[] = {
        {"alone, 22 bytes", efi_cut_in_data_structure(22), 1, 0, 0},
        {"alone, 21 bytes", efi_cut_in_data_structure(21), 0, 22, 22},
        {"after a BIOS image, 22 bytes", flashfix::concat({bios, efi_cut_in_data_structure(22)}), 1, 0, 0},
        {"after a BIOS image, 21 bytes", flashfix::concat({bios, efi_cut_in_data_structure(21)}), 0, 22, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each walker gets exactly the chain's bytes, so a read of the
        // reserved bytes would leave the allocation.
        const Bytes& chain = c.chain;
        EXPECT_EQ(ValidateFCoEPciHeaders(chain.data(), size_of(chain), 0x2532), c.complete);
        EXPECT_EQ(ValidateiSCSIPciHeaders(chain.data(), size_of(chain), 0x2532), c.complete);
        EXPECT_EQ(ValidateNICPciHeaders(chain.data(), size_of(chain), 0x2532), c.complete);
        EXPECT_EQ(ValidateNICPartitionPciHeaders(chain.data(), size_of(chain), 0x2532), c.complete);
        EXPECT_EQ(ReadImagePciHeader(nullptr, chain.data(), size_of(chain)), c.read);
        // The last image's length reaches past the chain, so there is no end
        // to give either way.
        EXPECT_EQ(GetBootCodeEnd(chain.data(), size_of(chain)), nullptr);
        Bytes patched = chain;
        EXPECT_EQ(UpdateAllPciHeaders(patched.data(), size_of(patched), 0x1E6B, 0x0100, 0x2432, "QLE2462"), c.patch);
        if (c.patch == 0) {
            EXPECT_EQ(flashfix::image_device_id(patched, patched.size() - efi_cut_in_data_structure(22).size()),
                      0x2432);
        }
    }
}

TEST(PciRecordBound, NoPcirAtTheEdgeIsReportedAsSuch) {
    Bytes image = efi_cut_in_data_structure(22);
    image[kDataAt + 3] = 'X';
    EXPECT_EQ(ReadImagePciHeader(nullptr, image.data(), size_of(image)), PCI_CHAIN_NO_PCIR);
    image.pop_back();
    EXPECT_EQ(ReadImagePciHeader(nullptr, image.data(), size_of(image)), PCI_CHAIN_NOT_VALID);
}

// Chip texts are built in one place: "YDQ%04X" for the patchers, "%04X"
// for the checks, and the digits compared by value.
TEST(BootImageTexts, ChipNameHardwareTextAndDigits) {
    EXPECT_STREQ(bi::ChipName(0x2a61).text, "YDQ2A61");
    EXPECT_STREQ(bi::ChipName(0x2322, "S").text, "YDQ2322S");
    EXPECT_STREQ(bi::HwText(0x0abc).text, "0ABC");
    EXPECT_EQ(bi::HwDigits("2a61"), bi::HwDigits(std::uint16_t{0x2A61}));
    EXPECT_EQ(bi::HwDigits("2A61xyz"), bi::HwDigits(std::uint16_t{0x2A61}));
    EXPECT_FALSE(bi::HwDigits("2A6") == bi::HwDigits(std::uint16_t{0x2A60}));

    struct NameCase {
        const char* name;
        std::uint16_t device;
        bool is;
    };
    const NameCase names[] = {
        {"YDQ2322", 0x2322, true},   {"YDQ2322S", 0x2322, true}, {"YDQ2322s", 0x2322, false},
        {"YDQ2422S", 0x2422, false}, {"ydq2322", 0x2322, false}, {"2322", 0x2322, false},
        {"YDQ2A61", 0x2A61, true},
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bi::chip_name_is(c.name, c.device), c.is);
    }
}

// A log sink that keeps what it is given.
std::vector<std::string> g_logged;

void keep_line(morix::LogLevel level, const char* format, std::va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    g_logged.push_back(std::to_string(static_cast<int>(level)) + " " + text);
}

bool logged(const std::string& part) {
    for (const std::string& line : g_logged)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// A profile that differs from the tool's in every knob the bodies read, to
// show they take what they are given.
class OtherProfile : public testing::Test {
protected:
    static constexpr bi::TypeCodeRow kTypeCodes[] = {{0x8031, 0x77, {}}, {0x2322, 0x66, "S"}};
    static constexpr std::uint16_t kExtraDevice[] = {0x8099};
    static constexpr std::uint16_t kCommon[] = {0x8001};
    static constexpr std::uint16_t kPatchChips[] = {0x2071, 0x2422};

    void SetUp() override {
        g_logged.clear();
        p = bi::tool_profile;
        p.log = morix::LogSink{keep_line};
        p.status.unknown_patch_chip = 1;
        p.status.not_option_rom = 7;
        p.model = bi::ModelForm{17, 4, true};
        p.fc_patch = bi::BiosPatchTable{"otherUpdateImage", kTypeCodes, kExtraDevice};
        p.common_efi_chips = kCommon;
        p.efi_patch = bi::PatchList{"otherUpdateImageEFI", kPatchChips};
        p.fcode_patch = bi::PatchList{"otherUpdateImageFCode", kPatchChips};
        p.fcode.also_accepted = {};
        p.nic_any_image_devices = {};
    }

    bi::Profile p{bi::tool_profile};
};

TEST_F(OtherProfile, StatusValuesComeFromTheProfile) {
    Bytes no_signature = flashfix::boot_image(flashfix::efi_image_spec(0x2532));
    no_signature[0] = 0;
    EXPECT_EQ(bi::validate_efi(p, no_signature, "2532", 0), 7u);
    EXPECT_EQ(bi::validate_fcode(p, no_signature, "2532", false, 0), 7u);
    EXPECT_EQ(ValidateEFI(no_signature.data(), size_of(no_signature), "2532", 0), 23u);

    Bytes image = flashfix::boot_image(flashfix::efi_image_spec(0x2532));
    const Bytes before = image;
    EXPECT_EQ(bi::update_efi(p, image, "YDQ8020", 0), 1u);
    EXPECT_EQ(bi::update_fcode(p, image, "YDQ8020", 0), 1u);
    EXPECT_EQ(image, before);
    EXPECT_TRUE(logged("otherUpdateImageEFI: Unknown hardware type (YDQ8020)!"));
    EXPECT_EQ(UpdateImageEFI(0, 0, image.data(), size_of(image), "YDQ8020", 0), 0u);
}

TEST_F(OtherProfile, ChipListsComeFromTheProfile) {
    EXPECT_TRUE(bi::is_common_chip(p.common_efi_chips, "8001"));
    EXPECT_FALSE(bi::is_common_chip(p.common_efi_chips, "2532"));

    // Without the +0x0400 table the FCode patcher writes the chip's own ID
    // even where the tool's leaves the image alone.
    Bytes fcode = flashfix::boot_image(flashfix::fcode_image_spec(0x2471));
    Bytes tool_fcode = fcode;
    EXPECT_EQ(bi::update_fcode(p, fcode, "YDQ2071", 0), 0u);
    EXPECT_EQ(flashfix::image_device_id(fcode), 0x2071);
    EXPECT_EQ(updateImageFCode(0, 0, tool_fcode.data(), size_of(tool_fcode), "YDQ2071", 0), 0u);
    EXPECT_EQ(flashfix::image_device_id(tool_fcode), 0x2471);
    EXPECT_TRUE(logged("otherUpdateImageFCode: device ID bytes after: 71 20"));

    // ... and its check sends an image of the ID plus 0x0400 to the general
    // rule, which compares the second digit.
    const Bytes far = flashfix::boot_image(flashfix::fcode_image_spec(0x2481));
    EXPECT_EQ(bi::validate_fcode(p, far, "2081", false, 0), p.status.mismatch);
    EXPECT_EQ(validateFCode(far.data(), size_of(far), "2081", 0, 0), 0u);

    // No device takes any NIC image.
    flashfix::BiosSpec spec;
    spec.pcir_device_id = 0x8430;
    const Bytes bios = flashfix::bios_image(spec);
    EXPECT_EQ(bi::validate_nic_bios(p, bios, 0x8030), PCI_IMAGE_WRONG_DEVICE);
    EXPECT_EQ(ValidateBIOS(bios.data(), size_of(bios), 0x8030), 0u);
    const Bytes nic_fcode = flashfix::boot_image(flashfix::fcode_image_spec(0x8430));
    EXPECT_EQ(bi::validate_nic_fcode(p, nic_fcode, 0x8030), p.status.mismatch);
    EXPECT_EQ(ValidateNicFCode(nic_fcode.data(), size_of(nic_fcode), 0x8030), 0u);
}

TEST_F(OtherProfile, BiosPatchTakesTheProfilesTableAndModelForm) {
    flashfix::BiosSpec spec;
    spec.common = true;
    const Bytes original = flashfix::bios_image(spec);

    struct Case {
        const char* chip;
        std::uint32_t status;
        std::uint8_t type_code;
        std::uint16_t device;
    };
    const Case cases[] = {
        {"YDQ8031", 0, 0x77, 0x8031},
        {"YDQ2322S", 0, 0x66, 0x2322},
        {"YDQ8099", 9, 0x2F, 0x8099},  // device written, no type code
        {"YDQ2532", 9, 0x2F, 0x2532},  // the tool's chip, not this profile's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        Bytes image = original;
        EXPECT_EQ(bi::update_bios(p, p.fc_patch, 0x1234, image, "ABCDEFGHIJKLMNOPQRSTU", c.chip, 0), c.status);
        EXPECT_EQ(image[flashfix::kBiosTypeCodeAt], c.type_code);
        EXPECT_EQ(flashfix::get16(image, flashfix::kBiosDeviceIdAt), c.device);
        EXPECT_EQ(flashfix::get16(image, flashfix::kBiosSvidAt), 0x1234);
        // 17 characters, four blanks and a zero.
        const std::string field(image.begin() + flashfix::kBiosModelAt, image.begin() + flashfix::kBiosModelAt + 22);
        EXPECT_EQ(field, std::string("ABCDEFGHIJKLMNOPQ    ") + '\0');
    }
    EXPECT_TRUE(logged("otherUpdateImage: Unknown hardware type (YDQ2532)"));

    // The wider model form needs 90 bytes of the image.
    Bytes short_image(original.begin(), original.begin() + 89);
    EXPECT_EQ(bi::update_bios(p, p.fc_patch, 0x1234, short_image, "M", "YDQ8031", 0), p.status.cut_short);
    EXPECT_TRUE(std::equal(short_image.begin(), short_image.end(), original.begin()));
    Bytes tool_short(original.begin(), original.begin() + 87);
    EXPECT_EQ(UpdateImage(0, 0x1234, tool_short.data(), size_of(tool_short), "M", "YDQ2532", 0), 0u);
}

}  // namespace
