// Component checks of multi-boot images: RISC, EDC and management-processor
// firmware headers, bootloader/CRBinit/Varnick trailers in their fixed and
// generic forms with the chip-revision gate, K4X/NIC firmware, the
// management-processor configuration parameters, the first converged
// family's boot code with its locator, and crafted entries that point
// outside the image.
#include "components_internal.h"
#include "flashversions_internal.h"
#include "iltentry_internal.h"

#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/firmware.h"
#include "flashfix/flt.h"
#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using flashfix::Bytes;
using flashfix::IltRegion;
using flashfix::IltSpec;
using flashfix::Sum;
using Version = std::array<std::uint8_t, 3>;

// The checks take 32-bit lengths, so the vector's size is narrowed here once. The images built in
// these tests are far below 4 GiB, so nothing is cut off.
std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// Takes a reference to an array of exactly three bytes, so a field of another length does not
// compile. The copy into std::array gives a value that EXPECT_EQ can compare as a whole.
Version version_of(const std::uint8_t (&field)[3]) { return {field[0], field[1], field[2]}; }

// An image of one region pointing at `component`, and its entry.
struct OneRegionImage {
    // region() and data() return pointers into this buffer, so the object must outlive every
    // pointer taken from it.
    Bytes image;
    IltRegion entry;

    // The same region goes into the table and into `entry`; `entry` keeps the values as they were
    // passed in, while region() reads what the built image holds.
    OneRegionImage(const Bytes& component, IltRegion region) : entry(region) {
        IltSpec spec;
        spec.regions = {region};
        image = flashfix::ilt_image(spec, {component});
    }
    // Index 0 is the one region the constructor put in. The entry is looked up again on each call,
    // so the pointer follows the current buffer.
    const ILT_Region_t* region() const { return ILT_Region_GetRegionByIndex(image.data(), size_of(image), 0); }
    const std::uint8_t* data() const { return image.data(); }
    std::uint32_t size() const { return size_of(image); }
};

// The defaults suit tests that do not care about the entry's details: chip revision 0 is the value
// for which the gate tests expect the component to be checked on any adapter they list. Offset and
// length keep the defaults of IltRegion, and only the crafted-entry test sets them by hand.
IltRegion region(std::uint16_t code, Version version = {1, 2, 3}, std::uint16_t chip_revision = 0) {
    IltRegion r;
    r.code = code;
    r.version = version;
    r.chip_revision = chip_revision;
    return r;
}

// Clears the structure byte by byte instead of field by field, because the bad-input tests compare
// whole structures with memcmp to prove that nothing was written.
SCnaFlashImageVersions fresh() {
    SCnaFlashImageVersions v;
    std::memset(&v, 0, sizeof v);
    return v;
}

// --- RISC firmware ---------------------------------------------------------

Bytes risc_component(std::uint32_t major, std::uint32_t minor, std::uint32_t sub, std::uint32_t chip) {
    flashfix::FirmwareHeaderSpec h;
    h.major = major;
    h.minor = minor;
    h.sub = sub;
    h.chip_support = chip;
    Bytes b = flashfix::firmware_header(h);
    // Fills everything after the header with 0x5A up to exactly 512 bytes. The version reader test
    // subtracts the same 512 to find where the component starts, so the two numbers must change
    // together.
    b.resize(512, 0x5A);
    return b;
}

TEST(ComponentsRisc, HeaderAgainstRegionVersionAndChipSupport) {
    // Each row changes only the header; the entry's version stays {9, 1, 4} throughout. A row
    // therefore fails because of the header word or the chip support value it names.
    struct Case {
        const char* what;
        // Header version words are 32 bits wide while the entry stores bytes. 265 is 0x109, whose
        // low byte is 9, so a comparison after narrowing would wrongly accept it; the row expects
        // 0 although the recorded byte is 9.
        std::array<std::uint32_t, 3> words;
        std::uint32_t chip;
        std::uint32_t expected_chip;  // 8 runs the first form, others the generic one
        std::uint32_t valid;
        // What New must hold after the call, whether the check passed or not. For the sub-minor
        // row that is the header's {9, 1, 5}, not the entry's {9, 1, 4}.
        Version recorded;
    };
    const Case cases[] = {
        {"matching, first form", {9, 1, 4}, 8, 8, 1, {9, 1, 4}},
        {"major word 265 is not byte 9", {265, 1, 4}, 8, 8, 0, {9, 1, 4}},
        {"sub-minor differs", {9, 1, 5}, 8, 8, 0, {9, 1, 5}},
        {"first form needs chip support 8", {9, 1, 4}, 0x20, 8, 0, {9, 1, 4}},
        {"generic form with its chip support", {9, 1, 4}, 0x20, 0x20, 1, {9, 1, 4}},
        {"generic form with another chip support", {9, 1, 4}, 0x10, 0x20, 0, {9, 1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [major, minor, sub] = c.words;
        const OneRegionImage img(risc_component(major, minor, sub, c.chip), region(0x01, {9, 1, 4}));
        SCnaFlashImageVersions v = fresh();
        // The first form has no chip argument and is expected to accept only 8, while the generic
        // form is told which value to demand. This is why expected_chip doubles as the selector.
        const std::uint32_t result =
            c.expected_chip == 8
                ? ValidateRiscFirmwareImage(img.data(), img.size(), img.region(), &v)
                : ValidateRiscFirmwareImageGeneric(img.data(), img.size(), img.region(), &v, c.expected_chip);
        EXPECT_EQ(result, c.valid);
        // The version is taken from the header before it is judged.
        EXPECT_EQ(version_of(v.RiscFwVersion.New), c.recorded);
    }
}

TEST(ComponentsRisc, VersionReaderFromImage) {
    const OneRegionImage img(risc_component(10, 2, 33, 8), region(0x01));
    SFlashComponentsVersion v{};
    EXPECT_EQ(GetRiscFirmwareVersionFromFlashImage(img.data(), img.size(), img.region(), &v), 1u);
    EXPECT_EQ(version_of(v.RiscFwVersion), (Version{10, 2, 33}));

    // A header cut by the image's end records nothing.
    Bytes cut = img.image;
    // Drops 412 of the component's 512 bytes and keeps 100, which relies on the component being
    // the last thing in the image.
    cut.resize(cut.size() - 512 + 100);
    SFlashComponentsVersion untouched{};
    // The entry still comes from the uncut image, so it describes the full component. Only the
    // shorter size passed in tells the reader that the header is incomplete.
    EXPECT_EQ(GetRiscFirmwareVersionFromFlashImage(cut.data(), size_of(cut), img.region(), &untouched), 0u);
    EXPECT_EQ(version_of(untouched.RiscFwVersion), (Version{0, 0, 0}));
}

// --- EDC and management-processor firmware -----------------------------------

TEST(ComponentsHeader36, CookieSupportedValueAndVersion) {
    // Both firmware kinds share one header layout here, and `edc` selects the starting spec, the
    // region code, the check and the version field that is read back. The MPI rows with cookies
    // 0x12345678 and 0 show that only the EDC check looks at the cookie.
    struct Case {
        const char* what;
        bool edc;
        std::uint32_t cookie;
        std::uint32_t supported;
        Version header_version;
        std::uint32_t valid;
    };
    const Case cases[] = {
        {"EDC valid", true, flashfix::kEdcCookie, flashfix::kEdcSupported, {2, 7, 1}, 1},
        {"EDC with the configuration cookie", true, 0x5555AAAA, flashfix::kEdcSupported, {2, 7, 1}, 0},
        {"EDC with the MPI supported value", true, flashfix::kEdcCookie, flashfix::kMpiSupported, {2, 7, 1}, 0},
        {"EDC version differs", true, flashfix::kEdcCookie, flashfix::kEdcSupported, {2, 7, 2}, 0},
        {"MPI cookie not tested", false, 0x12345678, flashfix::kMpiSupported, {2, 7, 1}, 1},
        {"MPI with the EDC supported value", false, 0, flashfix::kEdcSupported, {2, 7, 1}, 0},
        {"MPI version differs", false, 0, flashfix::kMpiSupported, {3, 7, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the kind's good spec and overwrites the fields under test, so everything a
        // row does not mention stays valid.
        flashfix::Header36Spec h = c.edc ? flashfix::edc_firmware_spec() : flashfix::mpi_firmware_spec();
        h.cookie = c.cookie;
        h.supported = c.supported;
        h.major = c.header_version[0];
        h.minor = c.header_version[1];
        h.sub = c.header_version[2];
        h.byte16 = 0xEE;  // not part of the version
        const OneRegionImage img(flashfix::header36_component(h), region(c.edc ? 0x45 : 0x40, {2, 7, 1}));
        SCnaFlashImageVersions v = fresh();
        const std::uint32_t result = c.edc ? ValidateEdcFirmwareImage(img.data(), img.size(), img.region(), &v)
                                           : ValidateMpiFirmwareImage(img.data(), img.size(), img.region(), &v);
        EXPECT_EQ(result, c.valid);
        // Expected in the refused rows too: the header's version is recorded even when the cookie,
        // the supported value or the version comparison fails. A caller must look at the result,
        // not at New, to know whether the component is good.
        EXPECT_EQ(version_of(c.edc ? v.EdcFwVersion.New : v.MpiFwVersion.New), c.header_version);
    }
}

// --- trailers ----------------------------------------------------------------

using morix::TrailerKind;

// The switch has no default label, and a kind without a case falls through to the bootloader spec
// after it. A new kind needs its own case here, or its tests would run on bootloader data.
flashfix::TrailerSpec trailer_spec(TrailerKind kind) {
    switch (kind) {
    case TrailerKind::Bootloader: return flashfix::bootloader_spec();
    case TrailerKind::CrbInit: return flashfix::crbinit_spec();
    case TrailerKind::Varnick: return flashfix::varnick_spec();
    }
    return flashfix::bootloader_spec();
}

const char* name_of(TrailerKind kind) {
    switch (kind) {
    case TrailerKind::Bootloader: return "bootloader";
    case TrailerKind::CrbInit: return "CRBinit";
    case TrailerKind::Varnick: return "Varnick";
    }
    return "?";
}

// Returns a reference to the three-byte array inside `v`, because version_of accepts only an array
// and not a pointer. The reference is valid only while `v` lives.
const std::uint8_t (&new_trailer_version(const SCnaFlashImageVersions& v, TrailerKind kind))[3] {
    switch (kind) {
    case TrailerKind::Bootloader: return v.BootLoaderVersion.New;
    case TrailerKind::CrbInit: return v.CrbInitVersion.New;
    case TrailerKind::Varnick: return v.VarnickVersion.New;
    }
    return v.BootLoaderVersion.New;
}

using FixedCheck = std::uint32_t (*)(const uint8_t*, uint32_t, const ILT_Region_t*, SCnaFlashImageVersions*, uint16_t);
using GenericCheck = std::uint32_t (*)(const uint8_t*, uint32_t, const ILT_Region_t*, SCnaFlashImageVersions*,
                                       uint32_t);
using GatedImageCheck = std::uint32_t (*)(const uint8_t*, uint32_t, const ILT_Region_t*, SCnaFlashImageVersions*,
                                          uint16_t);
using ImageCheck = std::uint32_t (*)(const uint8_t*, uint32_t, const ILT_Region_t*, SCnaFlashImageVersions*);

// One row per trailer kind, so that each trailer test can run the same cases over the bootloader,
// CRBinit and Varnick functions.
struct TrailerForms {
    TrailerKind kind;
    // `fixed` and `gated` have the same signature, so swapping them in the table would compile
    // without complaint. The first takes the component's own bytes, the second the whole image
    // plus an entry that locates the component.
    FixedCheck fixed;
    // The last argument is the component's length, where the fixed and gated forms take a 16-bit
    // value instead.
    GenericCheck generic;
    GatedImageCheck gated;
    ImageCheck image_generic;
};

const TrailerForms kForms[] = {
    {TrailerKind::Bootloader, ValidateBootloader, ValidateBootloaderGeneric, ValidateBootloaderImage,
     ValidateBootloaderImageGeneric},
    {TrailerKind::CrbInit, ValidateCRBinit, ValidateCRBinitGeneric, ValidateCRBinitImage, ValidateCRBinitImageGeneric},
    {TrailerKind::Varnick, ValidateVarnick, ValidateVarnickGeneric, ValidateVarnickImage, ValidateVarnickImageGeneric},
};

// Each case runs three times: the fixed form on a component of the kind's full size, then the
// generic form and its image wrapper on a 4 KiB one. All three must agree on the result.
TEST(ComponentsTrailer, FixedAndGenericFormsJudgeSignatureAndSum) {
    struct Case {
        const char* what;
        std::uint32_t signature;  // 0: the kind's own
        Sum sum;
        std::uint32_t valid;
    };
    const Case cases[] = {
        {"valid", 0, Sum::Right, 1},
        {"wrong sum", 0, Sum::Wrong, 0},
        {"signature of another kind", 0x40400003, Sum::Right, 0},
    };
    for (const TrailerForms& form : kForms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name_of(form.kind)) + ": " + c.what);
            flashfix::TrailerSpec spec = trailer_spec(form.kind);
            // The signature is replaced before the component is built and the sum is still
            // requested as right, so this row can fail only because of the signature.
            if (c.signature != 0) spec.signature = c.signature;
            spec.sum = c.sum;
            const Bytes fixed_size = flashfix::trailer_component(spec);
            SCnaFlashImageVersions v = fresh();
            // A null entry is enough here, because the form works on the component's bytes
            // directly. The image wrappers need a real one to find the component.
            EXPECT_EQ(form.fixed(fixed_size.data(), size_of(fixed_size), nullptr, &v, 0), c.valid);
            // Unlike the RISC and EDC headers, a trailer's version is recorded only once the
            // component has passed. A refused one leaves New at {0, 0, 0}.
            EXPECT_EQ(version_of(new_trailer_version(v, form.kind)),
                      (c.valid ? Version{spec.major, spec.minor, spec.sub} : Version{0, 0, 0}));

            // The generic forms take any length from the entry.
            spec.length = 4096;
            const Bytes short_one = flashfix::trailer_component(spec);
            SCnaFlashImageVersions g = fresh();
            EXPECT_EQ(form.generic(short_one.data(), size_of(short_one), nullptr, &g, size_of(short_one)), c.valid);
            // All three kinds are placed under code 0x72 and still have to pass, so the generic
            // image forms may not depend on the entry's code.
            const OneRegionImage img(short_one, region(0x72));
            SCnaFlashImageVersions i = fresh();
            EXPECT_EQ(form.image_generic(img.data(), img.size(), img.region(), &i), c.valid);
        }
    }
}

// The sum is left as the spec makes it, so the signature alone has to stop all five functions. It
// guards against a CRBinit check that tests for the wrong kind's signature.
TEST(ComponentsTrailer, CrbInitSignedAsVarnickFailsEveryCrbInitCheck) {
    flashfix::TrailerSpec spec = flashfix::crbinit_spec();
    spec.signature = flashfix::kVarnickSignature;
    const Bytes data = flashfix::trailer_component(spec);
    const OneRegionImage img(data, region(0x70));
    SCnaFlashImageVersions v = fresh();
    EXPECT_EQ(ValidateCRBinit(data.data(), size_of(data), img.region(), &v, 0), 0u);
    EXPECT_EQ(ValidateCRBinitGeneric(data.data(), size_of(data), img.region(), &v, size_of(data)), 0u);
    EXPECT_EQ(ValidateCRBinitImage(img.data(), img.size(), img.region(), &v, 0), 0u);
    EXPECT_EQ(ValidateCRBinitImageGeneric(img.data(), img.size(), img.region(), &v), 0u);
    // This function reports the other way round from the validators: 0 means success and
    // CRBINIT_NOT_VALID means failure, so its result must not be tested as a truth value in their
    // style.
    EXPECT_EQ(GetAdapterCRBinitVersion(data.data(), size_of(data), &v, 0), CRBINIT_NOT_VALID);
}

TEST(ComponentsTrailer, FixedFormsNeedTheirWholeSizeInside) {
    // A good 4 KiB bootloader is not a 128 KiB one: the fixed form would sum
    // past the data.
    flashfix::TrailerSpec spec = flashfix::bootloader_spec();
    spec.length = 4096;
    const Bytes data = flashfix::trailer_component(spec);
    SCnaFlashImageVersions v = fresh();
    EXPECT_EQ(ValidateBootloader(data.data(), size_of(data), nullptr, &v, 0), 0u);
    // Claims 4,100 bytes where only 4,096 exist. A form that trusted the length would read one
    // 32-bit word past the buffer.
    EXPECT_EQ(ValidateBootloaderGeneric(data.data(), size_of(data), nullptr, &v, size_of(data) + 4), 0u);
    // A generic length under the trailer's 32 bytes is refused.
    EXPECT_EQ(ValidateBootloaderGeneric(data.data(), size_of(data), nullptr, &v, 16), 0u);
    // The same structure went through all three refused calls, so zeros here show that none of
    // them recorded the otherwise good version.
    EXPECT_EQ(version_of(v.BootLoaderVersion.New), (Version{0, 0, 0}));
}

TEST(ComponentsTrailer, ChipRevisionGate) {
    // A component whose sum is wrong shows whether the gate checked it.
    struct Case {
        const char* what;
        std::uint16_t region_revision;
        std::uint16_t adapter_revision;
        // Says whether the component's contents are looked at. Equal revisions do not settle it:
        // 0x50 and 0x53 pass unchecked even on their own adapter, while 0x54 and 0x58 are checked
        // there.
        bool checked;
    };
    const Case cases[] = {
        {"revision 0 is checked everywhere", 0, 0x50, true},
        {"0x50 on a 0x50 adapter passes unchecked", 0x50, 0x50, false},
        {"0x53 passes unchecked", 0x53, 0x53, false},
        {"0x58 on a 0x54 adapter passes unchecked", 0x58, 0x54, false},
        {"0x58 on a 0x58 adapter is checked", 0x58, 0x58, true},
        {"0x54 on a 0x54 adapter is checked", 0x54, 0x54, true},
    };
    for (const TrailerForms& form : kForms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name_of(form.kind)) + ": " + c.what);
            // The wrong sum reveals whether the check ran, and the right sum shows that a checked
            // component can pass and gets its version recorded.
            for (const Sum sum : {Sum::Right, Sum::Wrong}) {
                flashfix::TrailerSpec spec = trailer_spec(form.kind);
                spec.sum = sum;
                const OneRegionImage img(flashfix::trailer_component(spec), region(0x72, {1, 4, 2}, c.region_revision));
                SCnaFlashImageVersions v = fresh();
                // Example: an entry of 0x58 on a 0x54 adapter is not checked, so even the wrong
                // sum gives 1. On a 0x58 adapter the same component gives 0.
                const std::uint32_t expected = (c.checked && sum == Sum::Wrong) ? 0u : 1u;
                EXPECT_EQ(form.gated(img.data(), img.size(), img.region(), &v, c.adapter_revision), expected);
                // A result of 1 does not mean that New was filled in. A component waved through by
                // the gate leaves it at zero, so callers cannot take the version from a pass
                // alone.
                const bool recorded = c.checked && sum == Sum::Right;
                EXPECT_EQ(version_of(new_trailer_version(v, form.kind)),
                          (recorded ? Version{spec.major, spec.minor, spec.sub} : Version{0, 0, 0}));
            }
        }
        // The two wrappers treat a missing entry in opposite ways: the gated one counts it as
        // nothing to check and returns 1, the generic one returns 0. Code that switches between
        // them has to handle null itself.
        SCnaFlashImageVersions v = fresh();
        EXPECT_EQ(form.gated(nullptr, 0, nullptr, &v, 0x58), 1u) << "a null region passes";
        EXPECT_EQ(form.image_generic(nullptr, 0, nullptr, &v), 0u) << "the generic wrapper refuses it";
    }
}

TEST(ComponentsTrailer, AdapterCrbInitVersion) {
    flashfix::TrailerSpec spec = flashfix::crbinit_spec();
    spec.major = 4;
    spec.minor = 0;
    spec.sub = 17;
    const Bytes good = flashfix::trailer_component(spec);
    SCnaFlashImageVersions v = fresh();
    // The adapter's own CRBinit goes to Existing, and New stays untouched, since New is where the
    // image checks put the version they find. Success is 0 here.
    EXPECT_EQ(GetAdapterCRBinitVersion(good.data(), size_of(good), &v, 0x58), 0u);
    EXPECT_EQ(version_of(v.CrbInitVersion.Existing), (Version{4, 0, 17}));
    EXPECT_EQ(version_of(v.CrbInitVersion.New), (Version{0, 0, 0}));

    struct Bad {
        const char* what;
        Bytes data;
    };
    flashfix::TrailerSpec wrong_sum = spec;
    wrong_sum.sum = Sum::Wrong;
    // The first two are cut copies of the good component, one down to 100 bytes and one by a
    // single byte at the end. The third has its full size and fails on the sum alone.
    const Bad bad[] = {
        {"100 bytes", Bytes(good.begin(), good.begin() + 100)},
        {"last trailer byte cut", Bytes(good.begin(), good.end() - 1)},
        {"wrong sum", flashfix::trailer_component(wrong_sum)},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        SCnaFlashImageVersions u = fresh();
        // The marker tells a field that was left alone from one that was cleared. With zeros from
        // fresh() both would look the same.
        u.CrbInitVersion.Existing[0] = 0x77;
        EXPECT_EQ(GetAdapterCRBinitVersion(b.data.data(), size_of(b.data), &u, 0), CRBINIT_NOT_VALID);
        EXPECT_EQ(version_of(u.CrbInitVersion.Existing), (Version{0x77, 0, 0}));
    }
}

// --- K4X and NIC firmware -----------------------------------------------------

TEST(ComponentsNicFirmware, SignatureLengthAndSum) {
    struct Case {
        const char* what;
        flashfix::NicFirmwareSpec spec;
        std::uint32_t valid;
    };
    // The default spec is the valid case, and every other case copies it and changes one field.
    flashfix::NicFirmwareSpec good;
    flashfix::NicFirmwareSpec wrong_sum = good;
    wrong_sum.sum = Sum::Wrong;
    flashfix::NicFirmwareSpec wrong_signature = good;
    wrong_signature.signature = flashfix::kBootloaderSignature;
    flashfix::NicFirmwareSpec huge = good;
    // Added to a start offset in 32 bits, this length wraps: 0x1000 + 0xFFFFFFFC gives 0xFFC,
    // which looks as if it lay inside the image. It is also a multiple of 4, so a test for whole
    // words would not stop it.
    huge.stored_length = 0xFFFFFFFC;
    flashfix::NicFirmwareSpec shorter = good;
    shorter.stored_length = 1024;  // the sum covers only what the length says
    const Case cases[] = {
        {"valid", good, 1},
        {"wrong sum", wrong_sum, 0},
        {"wrong signature", wrong_signature, 0},
        {"length 0xFFFFFFFC past the image", huge, 0},
        {"length shorter than the component", shorter, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes data = flashfix::nic_firmware(c.spec);
        // The entry carries the default version {1, 2, 3} while the firmware reports {5, 3, 11},
        // and the valid case must still pass. So this check does not compare the two, as the RISC
        // and EDC checks do.
        const OneRegionImage img(data, region(0x97));
        SCnaFlashImageVersions v = fresh();
        EXPECT_EQ(ValidateNicFirmwareImage(img.data(), img.size(), img.region(), &v), c.valid);
        EXPECT_EQ(version_of(v.NicFwVersion.New), (c.valid ? Version{5, 3, 11} : Version{0, 0, 0}));
        SCnaFlashImageVersions k = fresh();
        // The K4X form gets the component's bytes instead of the image and must reach the same
        // verdict in every case. Its own structure keeps it apart from the version test above.
        EXPECT_EQ(ValidateK4XFirmware(data.data(), size_of(data), img.region(), &k, 0x58), c.valid);
    }
    SCnaFlashImageVersions v = fresh();
    EXPECT_EQ(ValidateNicFirmwareImage(nullptr, 0, nullptr, &v), 0u);
}

// This gate differs from the trailer one: a nonzero revision is checked only when it equals the
// adapter's and the code is one the gate knows, as 0x97 and 0x74 are here. Code 0x81 passes
// unchecked even with equal revisions.
TEST(ComponentsNicFirmware, K4XChipRevisionGate) {
    struct Case {
        const char* what;
        std::uint16_t code;
        std::uint16_t region_revision;
        std::uint16_t adapter_revision;
        bool checked;
    };
    const Case cases[] = {
        {"revision 0 checked", 0x97, 0, 0x50, true},
        {"0x97 of 0x58 on a 0x50 adapter unchecked", 0x97, 0x58, 0x50, false},
        {"0x97 of 0x58 on a 0x58 adapter checked", 0x97, 0x58, 0x58, true},
        {"0x97 of 0x58 on a 0x5C adapter unchecked", 0x97, 0x58, 0x5C, false},
        {"0x74 of 0x54 on a 0x54 adapter checked", 0x74, 0x54, 0x54, true},
        {"another code of the adapter's revision unchecked", 0x81, 0x58, 0x58, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every component has a wrong sum, so the result alone shows what the gate did: 0 means
        // that the contents were checked, 1 that they were passed over.
        flashfix::NicFirmwareSpec bad;
        bad.sum = Sum::Wrong;
        const OneRegionImage img(flashfix::nic_firmware(bad), region(c.code, {5, 3, 11}, c.region_revision));
        SCnaFlashImageVersions v = fresh();
        EXPECT_EQ(ValidateK4XFirmwareImage(img.data(), img.size(), img.region(), &v, c.adapter_revision),
                  c.checked ? 0u : 1u);
    }
    SCnaFlashImageVersions v = fresh();
    // A missing entry is refused, whereas the gated trailer wrappers accept one.
    EXPECT_EQ(ValidateK4XFirmwareImage(nullptr, 0, nullptr, &v, 0x58), 0u);
}

// --- management-processor configuration ---------------------------------------

TEST(ComponentsMpiConfig, ChecksumSignatureAndCopy) {
    flashfix::MpiConfigSpec good;
    good.length = 4096;
    flashfix::MpiConfigSpec wrong_sum = good;
    wrong_sum.sum = Sum::Wrong;
    flashfix::MpiConfigSpec wrong_signature = good;
    wrong_signature.signature = flashfix::kEdcCookie;
    flashfix::MpiConfigSpec largest = good;
    // This length and the next sit on either side of the work buffer's limit: 65,536 bytes still
    // fit and must pass, 65,537 must be refused before they are copied.
    largest.length = MPI_CFG_WORK_BUFFER_SIZE;
    flashfix::MpiConfigSpec too_long = good;
    too_long.length = MPI_CFG_WORK_BUFFER_SIZE + 1;
    flashfix::MpiConfigSpec short_one = good;
    short_one.length = 200;  // the sum takes the work buffer's zeros past it

    struct Case {
        const char* what;
        flashfix::MpiConfigSpec spec;
        std::uint32_t valid;
        // True in every row, so the version is expected even from a component that is then refused
        // for its checksum, its signature or its size.
        bool version_recorded;
    };
    const Case cases[] = {
        {"valid", good, 1, true},
        {"wrong checksum", wrong_sum, 0, true},
        {"wrong signature", wrong_signature, 0, true},
        {"64 KiB component", largest, 1, true},
        {"65,537-byte component", too_long, 0, true},
        {"200-byte component", short_one, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As with the NIC firmware, the entry's {1, 2, 3} differs from the component's {1, 3, 7}
        // and the valid cases still pass, so the entry's version plays no part in the result.
        const OneRegionImage img(flashfix::mpi_config(c.spec), region(0x41));
        SCnaFlashImageVersions v = fresh();
        EXPECT_EQ(ValidateMpiConfigParamImage(img.data(), img.size(), img.region(), &v), c.valid);
        EXPECT_EQ(version_of(v.MpiCfgVersion.New), (c.version_recorded ? Version{1, 3, 7} : Version{0, 0, 0}));
    }
}

TEST(ComponentsMpiConfig, ChecksumIgnoresBytesPast1279AndItsOwnField) {
    flashfix::MpiConfigSpec spec;
    spec.length = 2048;
    Bytes data = flashfix::mpi_config(spec);
    SMpiCfgParamsHeader header;
    // Asserts instead of expecting, because every check below takes its stored checksum from this
    // header and would mean nothing without it.
    ASSERT_EQ(GetMpiCfgParamsHeader(&header, data.data(), size_of(data)), 1u);
    EXPECT_EQ(VerifyMpiCfgParamsHeaderChkSum(data.data(), size_of(data), &header), 1u);

    Bytes past = data;
    // XOR with a nonzero value changes every byte from 1,280 on, so none of them can match by
    // chance. In this 2,048-byte component that is 768 bytes.
    for (std::size_t i = MPI_CFG_CHECKSUM_SPAN; i < past.size(); ++i) past[i] ^= 0xA5;
    EXPECT_EQ(VerifyMpiCfgParamsHeaderChkSum(past.data(), size_of(past), &header), 1u);

    Bytes own_field = data;
    // Overwrites the checksum stored at offset 4. The expected value comes from `header`, which
    // was read before the change, so a pass shows that these four bytes are left out of the sum.
    flashfix::put32(own_field, 4, 0xDEADBEEF);
    EXPECT_EQ(VerifyMpiCfgParamsHeaderChkSum(own_field.data(), size_of(own_field), &header), 1u);

    Bytes last_word = data;
    // Byte 1,279 is the last one covered. Flipping one bit there must fail, which together with
    // the untouched result for bytes from 1,280 on fixes the boundary exactly.
    last_word[MPI_CFG_CHECKSUM_SPAN - 1] ^= 0x01;
    EXPECT_EQ(VerifyMpiCfgParamsHeaderChkSum(last_word.data(), size_of(last_word), &header), 0u);

    // Through the image too: a component changed past byte 1,279 stays valid.
    const OneRegionImage img(past, region(0x41));
    SCnaFlashImageVersions v = fresh();
    EXPECT_EQ(ValidateMpiConfigParamImage(img.data(), img.size(), img.region(), &v), 1u);
}

// --- boot code of the first converged family ----------------------------------

flashfix::ChainImageSpec image(flashfix::ImageKind kind, std::uint16_t device, bool last, std::uint16_t revision) {
    // The revision packs the major number into the high byte and the minor into the low one:
    // 0x0305 is expected back as 3 and 5. `last` must be true for the final image of a chain only.
    flashfix::ChainImageSpec s;
    s.kind = kind;
    s.device_id = device;
    s.last = last;
    s.revision = revision;
    return s;
}

TEST(ComponentsBootCode, ChainVersionsAndLocator) {
    using flashfix::ImageKind;
    // Builds the good component, a PXE image followed by an EFI image with a locator behind them.
    // It serves both the passing case and the one cut to 15 bytes.
    const auto nic_chain = [](std::size_t tail) {
        return flashfix::chain_with_locator(
            {image(ImageKind::Pxe, 0x8000, false, 0x0305), image(ImageKind::Efi, 0x8000, true, 0x0407)}, tail);
    };
    {
        const OneRegionImage img(nic_chain(0), region(0x2E));
        SCnaFlashImageVersions v = fresh();
        // One chain feeds two version fields: the PXE image supplies NicBiosVersion and the EFI
        // image NicEfiVersion.
        EXPECT_EQ(ValidateNICBootCode(img.data(), img.size(), img.region(), 0x8000, &v), 1u);
        EXPECT_EQ(v.NicBiosVersion.New[0], 3);
        EXPECT_EQ(v.NicBiosVersion.New[1], 5);
        EXPECT_EQ(v.NicEfiVersion.New[0], 4);
        EXPECT_EQ(v.NicEfiVersion.New[1], 7);
    }
    const Bytes chain_only =
        flashfix::chain({image(ImageKind::Pxe, 0x8000, false, 0x0305), image(ImageKind::Efi, 0x8000, true, 0x0407)});
    // The same good chain with a locator that is present and complete but sums wrongly, so finding
    // a locator behind the chain is not enough for the check to pass.
    Bytes bad_sum_locator = chain_only;
    flashfix::LocatorSpec wrong;
    wrong.sum = Sum::Wrong;
    const Bytes wrong_locator = flashfix::locator(wrong);
    bad_sum_locator.insert(bad_sum_locator.end(), wrong_locator.begin(), wrong_locator.end());
    Bytes fifteen = nic_chain(0);
    // Removes the locator's last byte, leaving 15 of its 16. The chain before it is untouched.
    fifteen.pop_back();
    struct Case {
        const char* what;
        Bytes component;
    };
    const Case cases[] = {
        {"chain running to the component's end", chain_only},
        {"15 bytes left for the locator", fifteen},
        {"locator with a wrong sum", bad_sum_locator},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The next component follows, so a read past the component would
        // still find a locator there.
        IltSpec spec;
        spec.regions = {region(0x2E), region(0x41)};
        // The second component is a good locator, placed as bait: a check bounded by the image
        // instead of the entry would find it and accept a chain that has none of its own.
        const Bytes full = flashfix::ilt_image(spec, {c.component, flashfix::locator({})});
        const ILT_Region_t* r = ILT_Region_GetRegionByIndex(full.data(), size_of(full), 0);
        SCnaFlashImageVersions v = fresh();
        EXPECT_EQ(ValidateNICBootCode(full.data(), size_of(full), r, 0x8000, &v), 0u);
    }
}

TEST(ComponentsBootCode, FcoeChainRecordsFcVersionsAndRefusesPxe) {
    using flashfix::ImageKind;
    {
        const OneRegionImage img(flashfix::chain_with_locator({image(ImageKind::StandardBios, 0x8001, false, 0x0210),
                                                               image(ImageKind::FCode, 0x8001, true, 0x0111)}),
                                 region(0x07));
        SCnaFlashImageVersions v = fresh();
        EXPECT_EQ(ValidateFCoEBootCode(img.data(), img.size(), img.region(), 0x8001, &v), 1u);
        EXPECT_EQ(v.FcBiosVersion.New[0], 2);
        // The minor number is the raw byte: 0x0210 gives 2 and 0x10, which is 16 and not 10.
        EXPECT_EQ(v.FcBiosVersion.New[1], 0x10);
        EXPECT_EQ(v.FcFCodeVersion.New[0], 1);
    }
    // The chain has the right device number, ends properly and has its locator, so the image kind
    // is what must get it refused.
    const OneRegionImage pxe(flashfix::chain_with_locator({image(ImageKind::Pxe, 0x8001, true, 0x0101)}), region(0x07));
    SCnaFlashImageVersions v = fresh();
    EXPECT_EQ(ValidateFCoEBootCode(pxe.data(), pxe.size(), pxe.region(), 0x8001, &v), 0u);
}

// --- crafted entries ------------------------------------------------------------

TEST(ComponentsBadInput, EntryPastTheImageIsInvalidForEveryCheck) {
    struct Entry {
        const char* what;
        std::uint32_t offset;
        std::uint32_t length;
    };
    // The first pair wraps in 32 bits: 0xFFFFFFF0 + 0x20 is 0x10, which would pass a plain end
    // test. The second does not wrap, but its end lies far past the table.
    const Entry entries[] = {
        {"offset 0xFFFFFFF0, length 0x20", 0xFFFFFFF0u, 0x20},
        {"length running past the end", 0, 0xFFFFFFFFu},
    };
    using Check = std::function<std::uint32_t(const Bytes&, const ILT_Region_t*, SCnaFlashImageVersions*)>;
    // The lambdas fix each check's extra arguments, such as the device number or the chip
    // revision, so that one loop can run them all with the same three parameters.
    const std::pair<const char*, Check> checks[] = {
        {"NIC boot", [](const Bytes& b, const ILT_Region_t* r,
                        SCnaFlashImageVersions* v) { return ValidateNICBootCode(b.data(), size_of(b), r, 0x8000, v); }},
        {"FCoE boot",
         [](const Bytes& b, const ILT_Region_t* r, SCnaFlashImageVersions* v) {
             return ValidateFCoEBootCode(b.data(), size_of(b), r, 0x8001, v);
         }},
        {"RISC", [](const Bytes& b, const ILT_Region_t* r,
                    SCnaFlashImageVersions* v) { return ValidateRiscFirmwareImage(b.data(), size_of(b), r, v); }},
        {"RISC generic",
         [](const Bytes& b, const ILT_Region_t* r, SCnaFlashImageVersions* v) {
             return ValidateRiscFirmwareImageGeneric(b.data(), size_of(b), r, v, 0x20);
         }},
        {"EDC", [](const Bytes& b, const ILT_Region_t* r,
                   SCnaFlashImageVersions* v) { return ValidateEdcFirmwareImage(b.data(), size_of(b), r, v); }},
        {"MPI", [](const Bytes& b, const ILT_Region_t* r,
                   SCnaFlashImageVersions* v) { return ValidateMpiFirmwareImage(b.data(), size_of(b), r, v); }},
        {"bootloader",
         [](const Bytes& b, const ILT_Region_t* r, SCnaFlashImageVersions* v) {
             // The entry's chip revision is 0, which the gate does not skip, so the check has to
             // reach the entry's range. With a skipped revision it would return 1 without looking.
             return ValidateBootloaderImage(b.data(), size_of(b), r, v, 0);
         }},
        {"CRBinit generic",
         [](const Bytes& b, const ILT_Region_t* r, SCnaFlashImageVersions* v) {
             return ValidateCRBinitImageGeneric(b.data(), size_of(b), r, v);
         }},
        {"K4X firmware",
         [](const Bytes& b, const ILT_Region_t* r, SCnaFlashImageVersions* v) {
             // Reaches the range test for the same reason: revision 0 is checked on any adapter,
             // even though code 0x01 is not one of those tied to a revision.
             return ValidateK4XFirmwareImage(b.data(), size_of(b), r, v, 0x58);
         }},
        {"NIC firmware",
         [](const Bytes& b, const ILT_Region_t* r, SCnaFlashImageVersions* v) {
             return ValidateNicFirmwareImage(b.data(), size_of(b), r, v);
         }},
        {"configuration",
         [](const Bytes& b, const ILT_Region_t* r, SCnaFlashImageVersions* v) {
             return ValidateMpiConfigParamImage(b.data(), size_of(b), r, v);
         }},
    };
    for (const Entry& e : entries) {
        IltRegion r = region(0x01);
        r.offset = e.offset;
        r.length = e.length;
        IltSpec spec;
        spec.regions = {r};
        // Builds only the table, with the crafted offset and length as given, and the table then
        // serves as the whole image.
        const Bytes table = flashfix::ilt_table(spec);
        const ILT_Region_t* entry = ILT_Region_GetRegionByIndex(table.data(), size_of(table), 0);
        // Must stop the test if the lookup fails, because the gated bootloader check answers 1 for
        // a null entry and the others would then be refusing it for the wrong reason.
        ASSERT_NE(entry, nullptr);
        for (const auto& [name, check] : checks) {
            SCOPED_TRACE(std::string(e.what) + ": " + name);
            SCnaFlashImageVersions v = fresh();
            EXPECT_EQ(check(table, entry, &v), 0u);
            const SCnaFlashImageVersions untouched = fresh();
            // Compares the whole structure, not just the field that belongs to the check, so a
            // stray write to any other version is caught as well.
            EXPECT_EQ(std::memcmp(&v, &untouched, sizeof v), 0);
        }
    }
}

TEST(ComponentsBadInput, HeadersCutByTheImageEnd) {
    // Entries inside the image whose headers would run past it.
    const Bytes tiny = flashfix::component(8);
    const OneRegionImage img(tiny, region(0x41));
    // Shared by every call in this test, so the comparison at the end covers all of them together.
    SCnaFlashImageVersions v = fresh();
    EXPECT_EQ(ValidateRiscFirmwareImageGeneric(img.data(), img.size(), img.region(), &v, 8), 0u);
    EXPECT_EQ(ValidateEdcFirmwareImage(img.data(), img.size(), img.region(), &v), 0u);
    EXPECT_EQ(ValidateNicFirmwareImage(img.data(), img.size(), img.region(), &v), 0u);
    EXPECT_EQ(ValidateMpiConfigParamImage(img.data(), img.size(), img.region(), &v), 0u);
    EXPECT_EQ(ValidateVarnickImageGeneric(img.data(), img.size(), img.region(), &v), 0u);

    // A 16-byte generic trailer component whose 16 bytes would sum to 0.
    Bytes sixteen(16, 0);
    flashfix::put32(sixteen, 0, flashfix::kBootloaderSignature);
    // Adding a value to its negation gives 0 in 32-bit arithmetic, and the other two words are
    // zero. Signature and sum are therefore both right, and only the 32-byte minimum can refuse
    // the component.
    flashfix::put32(sixteen, 4, 0u - flashfix::kBootloaderSignature);
    const OneRegionImage trailer(sixteen, region(0x72));
    EXPECT_EQ(ValidateBootloaderImageGeneric(trailer.data(), trailer.size(), trailer.region(), &v), 0u);
    const SCnaFlashImageVersions untouched = fresh();
    EXPECT_EQ(std::memcmp(&v, &untouched, sizeof v), 0);
}

}  // namespace
