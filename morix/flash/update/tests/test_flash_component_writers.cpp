// The image component writers over images from the fixture builder: each
// writer's copy lands at the component's own offset and nowhere else,
// components outside either buffer are refused with nothing written, boot
// code is fitted with the adapter's identity in the flash buffer only, and
// the K4X writers' layout-locator check.
#include "k4xoptionrom_internal.h"

#include "morix/bios.h"
#include "flashversions_internal.h"
#include "iltentry_internal.h"

#include "flashfix/bios.h"
#include "flashfix/chains.h"
#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using flashfix::Bytes;
using flashfix::ImageKind;
using morix::ComponentWriter;

// Fill for flash buffers before a writer runs. It differs from the 0x11 and 0x22 that image_with
// puts around a component, so image bytes copied from outside the component show up as a changed
// byte.
constexpr std::uint8_t kUnwritten = 0xEE;
// Offset of the component in both the image and the flash buffer. It is not zero, so a writer that
// ignored the entry's offset on either side would read or write the wrong place and fail the
// comparisons.
constexpr std::size_t kComponentAt = 0x100;

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// Splits offset and length into the 16-bit halves the entry stores; for example 0xFFFFFF00 becomes
// low 0xFF00 and high 0xFFFF. The parameters are 64 bits wide so callers can pass size sums
// directly, but anything above bit 31 is dropped. Fields not set here stay zero.
ILT_Region_t entry_of(std::uint16_t code, std::uint64_t offset, std::uint64_t length) {
    ILT_Region_t e{};
    e.regionCode = code;
    e.offsetLow = static_cast<std::uint16_t>(offset & 0xFFFF);
    e.offsetHigh = static_cast<std::uint16_t>((offset >> 16) & 0xFFFF);
    e.lengthLow = static_cast<std::uint16_t>(length & 0xFFFF);
    e.lengthHigh = static_cast<std::uint16_t>((length >> 16) & 0xFFFF);
    return e;
}

// An image holding `component` at kComponentAt, and room after it.
Bytes image_with(const Bytes& component, std::size_t after = 64) {
    // With the default tail, a 300-byte component gives 620 bytes: 0x11 in 0 to 255, the component
    // in 256 to 555 and 0x22 in 556 to 619. Different fill before and after tells on which side a
    // misplaced copy strayed. Passing 0 for the tail makes the component end the image.
    Bytes image(kComponentAt + component.size() + after, 0x22);
    std::fill_n(image.begin(), kComponentAt, std::uint8_t{0x11});
    std::copy(component.begin(), component.end(), image.begin() + static_cast<std::ptrdiff_t>(kComponentAt));
    return image;
}

// The record starts zeroed and strncpy stops one short of the array, so Model keeps its
// terminator. expect_fitted_bios relies on that when it takes strlen of Model. The upper half of
// SSVID is nonzero on purpose, so that a comparison against the whole value would not match.
SAdapterImageInfo adapter_info(std::uint16_t device_id) {
    SAdapterImageInfo info{};
    info.SSVID = 0x00011F2A;  // only the low half reaches the boot code
    info.SSDID = 0x0245;
    info.PciDeviceId = device_id;
    info.ChipRevision = 0x01;
    std::strncpy(info.Model, "FGQ-2P ADAPTER", sizeof info.Model - 1);
    return info;
}

// Every writer through its exported form, with the device ID and record of
// those that take them.
struct WriterCall {
    const char* name;
    ComponentWriter writer;
    std::function<int(Bytes& flash, const Bytes& image, const ILT_Region_t& entry, std::uint16_t device,
                      const SAdapterImageInfo& info)>
        call;
};

// The exported function is a template argument, so the lambda needs no capture and each writer
// gets an instantiation of its own. The device ID and record are accepted and dropped, which lets
// one loop drive writers with different signatures. The writer's result is passed back unchanged.
template <int (*F)(uint8_t*, uint32_t, const uint8_t*, uint32_t, const ILT_Region_t*)>
WriterCall copy_only(const char* name, ComponentWriter writer) {
    return {name, writer, [](Bytes& f, const Bytes& i, const ILT_Region_t& e, std::uint16_t, const SAdapterImageInfo&) {
                return F(f.data(), size_of(f), i.data(), size_of(i), &e);
            }};
}

// For writers that also take the device ID and the adapter record. The record arrives here by
// reference and is handed to the writer by value, as its signature asks, so the caller's copy
// cannot be altered by the call.
template <int (*F)(uint8_t*, uint32_t, const uint8_t*, uint32_t, const ILT_Region_t*, uint16_t, SAdapterImageInfo)>
WriterCall fitting(const char* name, ComponentWriter writer) {
    return {name, writer,
            [](Bytes& f, const Bytes& i, const ILT_Region_t& e, std::uint16_t d, const SAdapterImageInfo& info) {
                return F(f.data(), size_of(f), i.data(), size_of(i), &e, d, info);
            }};
}

// Written out by hand because this writer takes a device ID but no record, a signature that
// neither copy_only nor fitting accepts.
WriterCall nic_boot_code() {
    return {"UpdateCNANICBootCode", ComponentWriter::CNANICBootCode,
            [](Bytes& f, const Bytes& i, const ILT_Region_t& e, std::uint16_t d, const SAdapterImageInfo&) {
                return UpdateCNANICBootCode(f.data(), size_of(f), i.data(), size_of(i), &e, d);
            }};
}

// Writers whose result must equal the image's bytes and which accept arbitrary component content.
// A writer that inspects or changes what it copies does not belong here, because the placement
// test feeds this list a component that is no boot chain. The list is built on first use and
// shared by reference.
const std::vector<WriterCall>& copy_writers() {
    static const std::vector<WriterCall> writers = {
        copy_only<UpdateCNAFirmware>("UpdateCNAFirmware", ComponentWriter::CNAFirmware),
        copy_only<UpdateK4XNICPartition>("UpdateK4XNICPartition", ComponentWriter::K4XNICPartition),
        copy_only<UpdateCNACRBInitRegion>("UpdateCNACRBInitRegion", ComponentWriter::CNACRBInitRegion),
        copy_only<UpdateCNAVarnickRegion>("UpdateCNAVarnickRegion", ComponentWriter::CNAVarnickRegion),
        copy_only<UpdateK4XBoardConfigRegion>("UpdateK4XBoardConfigRegion", ComponentWriter::K4XBoardConfigRegion),
        copy_only<UpdateCNABootLoaderRegion>("UpdateCNABootLoaderRegion", ComponentWriter::CNABootLoaderRegion),
        copy_only<UpdateGenericImageRegion>("UpdateGenericImageRegion", ComponentWriter::GenericImageRegion),
        nic_boot_code(),
    };
    return writers;
}

const std::vector<WriterCall>& all_writers() {
    static const std::vector<WriterCall> writers = [] {
        // This is a copy, so the additions below do not reach the list that copy_writers hands
        // out. The added writers may look at the component's content, so this list suits only
        // tests where the outcome does not depend on it, such as the bounds refusals.
        std::vector<WriterCall> w = copy_writers();
        w.push_back(copy_only<UpdateK4XNICBootCode>("UpdateK4XNICBootCode", ComponentWriter::K4XNICBootCode));
        w.push_back(fitting<UpdateK4XFCoEBootCode>("UpdateK4XFCoEBootCode", ComponentWriter::K4XFCoEBootCode));
        w.push_back(fitting<UpdateCNAFCoEBootCode>("UpdateCNAFCoEBootCode", ComponentWriter::CNAFCoEBootCode));
        w.push_back(fitting<UpdateK4XiSCSIBootCode>("UpdateK4XiSCSIBootCode", ComponentWriter::K4XiSCSIBootCode));
        w.push_back(fitting<UpdateCNAiSCSIBootCode>("UpdateCNAiSCSIBootCode", ComponentWriter::CNAiSCSIBootCode));
        return w;
    }();
    return writers;
}

// Returns a copy. The range must lie inside the buffer, since nothing is checked here; a length of
// zero gives an empty result.
Bytes slice(const Bytes& b, std::size_t at, std::size_t length) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// Everything of `flash` outside [at, at + length) is still unwritten.
void expect_untouched_around(const Bytes& flash, std::size_t at, std::size_t length) {
    // With a length of zero no index is skipped, so the whole buffer must still hold the fill.
    // ASSERT_EQ ends this helper at the first wrong byte, which avoids a report for every byte of
    // a misplaced copy, but the calling test carries on.
    for (std::size_t i = 0; i < flash.size(); ++i) {
        if (i >= at && i < at + length) continue;
        ASSERT_EQ(flash[i], kUnwritten) << "byte " << i;
    }
}

TEST(ComponentWriters, CopyOnlyWritersPlaceTheComponentAtItsOffsetAndNothingElse) {
    const Bytes component = flashfix::component(300, 0x40);
    const Bytes image = image_with(component);
    // The zero length pins that an empty component at a valid offset counts as written while
    // leaving the flash buffer as it was. The fitting writers treat the same entry as a failure,
    // as a later test shows.
    for (const std::size_t length : {component.size(), std::size_t{0}}) {
        const ILT_Region_t entry = entry_of(0x01, kComponentAt, length);
        for (const WriterCall& w : copy_writers()) {
            SCOPED_TRACE(std::string(w.name) + " length " + std::to_string(length));
            Bytes flash(image.size(), kUnwritten);
            EXPECT_EQ(w.call(flash, image, entry, 0x8030, adapter_info(0x8030)), COMPONENT_WRITTEN);
            EXPECT_EQ(slice(flash, kComponentAt, length), slice(image, kComponentAt, length));
            expect_untouched_around(flash, kComponentAt, length);
            // The span form is the same writer.
            Bytes again(image.size(), kUnwritten);
            EXPECT_EQ(morix::write_image_component(w.writer, again, image, entry, 0x8030, adapter_info(0x8030)),
                      COMPONENT_WRITTEN);
            // Comparing whole buffers covers the bytes around the component as well, so the second
            // call needs no separate check of its surroundings.
            EXPECT_EQ(again, flash);
        }
    }
}

TEST(ComponentWriters, NicBootCodeStaysAsInTheImageWhateverTheDevice) {
    const Bytes chain = flashfix::boot_chain({ImageKind::StandardBios, ImageKind::Efi}, 0x8030, 0x0304);
    const Bytes image = image_with(chain);
    const ILT_Region_t entry = entry_of(0x2E, kComponentAt, chain.size());
    // One ID matches the one the chain was built with, one differs and one is zero. All must leave
    // the same bytes, so a writer that patched the device ID into the chain would fail on the last
    // two.
    for (const std::uint16_t device : {std::uint16_t{0x8030}, std::uint16_t{0x2071}, std::uint16_t{0}}) {
        SCOPED_TRACE(device);
        Bytes flash(image.size(), kUnwritten);
        EXPECT_EQ(UpdateCNANICBootCode(flash.data(), size_of(flash), image.data(), size_of(image), &entry, device),
                  COMPONENT_WRITTEN);
        EXPECT_EQ(slice(flash, kComponentAt, chain.size()), chain);
    }
}

// Components that do not lie inside both buffers: every writer refuses
// them and writes nothing, whatever the component holds.
TEST(ComponentWriters, ComponentsOutsideEitherBufferFailTheWriterWithNothingWritten) {
    const Bytes component = flashfix::component(256, 0x30);
    const Bytes image = image_with(component, 0);  // the component ends the image
    const std::uint64_t end = image.size();
    // The flash size is set per case, apart from the image size, so that one bound can be broken
    // while the other holds.
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::uint64_t length;
        std::size_t flash_size;
    };
    // The image is 512 bytes, 256 of prefix and 256 of component. The first case ends at 513 with
    // a 576-byte flash buffer, so only the image bound is broken. The second has no length, yet
    // its offset of 513 is already outside. The third ends at 512 in a 511-byte flash buffer, and
    // the fourth needs byte 256 of a 256-byte one.
    const Case cases[] = {
        {"one byte past the image", kComponentAt, component.size() + 1, image.size() + 64},
        {"offset past the image", end + 1, 0, image.size() + 64},
        {"one byte past the flash buffer", kComponentAt, component.size(), image.size() - 1},
        {"offset at the end of a shorter flash buffer", kComponentAt, 1, kComponentAt},
        // 0xFFFFFF00 + 0x200 wraps to 0x100 in 32 bits, which a 32-bit test
        // would take for inside.
        {"offset and length wrapping 32 bits", 0xFFFFFF00u, 0x200, image.size()},
        {"largest offset and length", 0xFFFFFFFFu, 0xFFFFFFFFu, image.size()},
    };
    for (const Case& c : cases) {
        const ILT_Region_t entry = entry_of(0x07, c.offset, c.length);
        for (const WriterCall& w : all_writers()) {
            SCOPED_TRACE(std::string(c.name) + ": " + w.name);
            Bytes flash(c.flash_size, kUnwritten);
            EXPECT_EQ(w.call(flash, image, entry, 0x2071, adapter_info(0x2071)), COMPONENT_FAILED);
            // The whole buffer is compared, so the bounds must be tested before any copying. That
            // holds for the fitting writers too, which on other failures do leave copied bytes
            // behind.
            EXPECT_EQ(flash, Bytes(c.flash_size, kUnwritten));
        }
    }
    // A component ending exactly at the end of both buffers is inside.
    const ILT_Region_t last = entry_of(0x01, kComponentAt, component.size());
    Bytes flash(image.size(), kUnwritten);
    EXPECT_EQ(UpdateGenericImageRegion(flash.data(), size_of(flash), image.data(), size_of(image), &last),
              COMPONENT_WRITTEN);
    EXPECT_EQ(slice(flash, kComponentAt, component.size()), component);
}

TEST(ComponentWriters, NullBuffersOrEntryFail) {
    const Bytes image = image_with(flashfix::component(16));
    const ILT_Region_t entry = entry_of(0x01, kComponentAt, 16);
    Bytes flash(image.size(), kUnwritten);
    // The sizes stay those of real buffers while a pointer is null, so the refusal has to come
    // from the pointer itself and not from a bounds test against zero.
    EXPECT_EQ(UpdateCNAFirmware(nullptr, size_of(flash), image.data(), size_of(image), &entry), COMPONENT_FAILED);
    EXPECT_EQ(UpdateCNAFirmware(flash.data(), size_of(flash), nullptr, size_of(image), &entry), COMPONENT_FAILED);
    EXPECT_EQ(UpdateCNAFirmware(flash.data(), size_of(flash), image.data(), size_of(image), nullptr), COMPONENT_FAILED);
    EXPECT_EQ(UpdateCNAFCoEBootCode(flash.data(), size_of(flash), image.data(), size_of(image), nullptr, 0x2071,
                                    adapter_info(0x2071)),
              COMPONENT_FAILED);
    // The calls above share one flash buffer, so this single comparison covers those that were
    // given it.
    EXPECT_EQ(flash, Bytes(image.size(), kUnwritten));
}

// ---- boot code fitted to the adapter ----------------------------------------

void expect_fitted_bios(const Bytes& flash, std::size_t at, const SAdapterImageInfo& info) {
    // Only the low 16 bits are stored: 0x00011F2A must read back as 0x1F2A.
    EXPECT_EQ(flashfix::get16(flash, at + flashfix::kBiosSvidAt), info.SSVID & 0xFFFFu);
    // Reads as many bytes as the record's text has, 14 for adapter_info's model, and so needs a
    // terminated Model. What follows the text in the image is not checked.
    const std::string model(reinterpret_cast<const char*>(flash.data() + at + flashfix::kBiosModelAt),
                            std::strlen(info.Model));
    EXPECT_EQ(model, info.Model);
    Bytes checked = flash;  // the checksum routine takes a writable buffer
    // Fitting changes bytes after the copy, so the image starting at this offset must still pass
    // the checksum routine, which reports 1 for a match.
    EXPECT_EQ(ComputeChecksum(0, checked.data(), size_of(checked), static_cast<std::uint32_t>(at)), 1u);
}

// The device is both the ID the chain was built with and the one passed to the writer. The chain
// is held by value so that a test can damage its own copy.
struct FittingCase {
    const char* name;
    ComponentWriter writer;
    std::uint16_t device;
    Bytes chain;
};

// Each chain starts with a StandardBios image, which expect_fitted_bios relies on when it looks at
// the component's start. The K4X chains pass a final true to get the layout locator behind the
// chain, without which their writers would fail. The first entry must stay UpdateCNAFCoEBootCode,
// because the model text test takes it by index and calls that function.
std::vector<FittingCase> fitting_cases() {
    return {
        {"UpdateCNAFCoEBootCode", ComponentWriter::CNAFCoEBootCode, 0x2071,
         flashfix::boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x2071, 0x0501)},
        {"UpdateK4XFCoEBootCode", ComponentWriter::K4XFCoEBootCode, 0x8021,
         flashfix::boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x8021, 0x0203, true)},
        {"UpdateCNAiSCSIBootCode", ComponentWriter::CNAiSCSIBootCode, 0x8032,
         flashfix::boot_chain({ImageKind::StandardBios, ImageKind::Efi}, 0x8032, 0x0309)},
        {"UpdateK4XiSCSIBootCode", ComponentWriter::K4XiSCSIBootCode, 0x8022,
         flashfix::boot_chain({ImageKind::StandardBios, ImageKind::Efi}, 0x8022, 0x0206, true)},
    };
}

TEST(ComponentWriters, BootCodeIsFittedWithTheAdaptersIdentityInTheFlashBufferOnly) {
    for (const FittingCase& c : fitting_cases()) {
        SCOPED_TRACE(c.name);
        const Bytes image = image_with(c.chain);
        // A separate copy to compare with after the call, which catches a writer that fits the
        // image in place before copying it.
        const Bytes before = image;
        const SAdapterImageInfo info = adapter_info(c.device);
        const ILT_Region_t entry = entry_of(0x07, kComponentAt, c.chain.size());
        Bytes flash(image.size(), kUnwritten);
        EXPECT_EQ(morix::write_image_component(c.writer, flash, image, entry, c.device, info), COMPONENT_WRITTEN);
        expect_fitted_bios(flash, kComponentAt, info);
        expect_untouched_around(flash, kComponentAt, c.chain.size());
        EXPECT_EQ(image, before);
    }
}

TEST(ComponentWriters, BootCodeThatCannotBeFittedFailsWithTheBytesCopied) {
    // Taken by value because the chain is damaged below.
    for (FittingCase c : fitting_cases()) {
        SCOPED_TRACE(c.name);
        // The first image is no PCI expansion-ROM image.
        c.chain[0] = 0x00;
        const Bytes image = image_with(c.chain);
        const ILT_Region_t entry = entry_of(0x07, kComponentAt, c.chain.size());
        Bytes flash(image.size(), kUnwritten);
        EXPECT_EQ(morix::write_image_component(c.writer, flash, image, entry, c.device, adapter_info(c.device)),
                  COMPONENT_FAILED);
        // Unlike a bounds refusal, this failure comes after the copy. A caller that sees
        // COMPONENT_FAILED therefore cannot assume that the flash buffer is unchanged.
        EXPECT_EQ(slice(flash, kComponentAt, c.chain.size()), c.chain);
        // An empty component holds no chain to fit either.
        Bytes empty(image.size(), kUnwritten);
        const ILT_Region_t nothing = entry_of(0x07, kComponentAt, 0);
        EXPECT_EQ(morix::write_image_component(c.writer, empty, image, nothing, c.device, adapter_info(c.device)),
                  COMPONENT_FAILED);
    }
}

TEST(ComponentWriters, ModelTextFillingItsArrayIsReadWithinTheRecord) {
    const FittingCase c = fitting_cases()[0];
    SAdapterImageInfo info = adapter_info(c.device);
    // Fills the last byte too, so a writer using strlen on Model would run past the array. The
    // fitting must stop at the array's size and still succeed.
    std::memset(info.Model, 'M', sizeof info.Model);  // no terminator
    const Bytes image = image_with(c.chain);
    const ILT_Region_t entry = entry_of(0x07, kComponentAt, c.chain.size());
    Bytes flash(image.size(), kUnwritten);
    EXPECT_EQ(UpdateCNAFCoEBootCode(flash.data(), size_of(flash), image.data(), size_of(image), &entry, c.device, info),
              COMPONENT_WRITTEN);
    // expect_fitted_bios cannot be used here, since it takes strlen of the same unterminated text.
    EXPECT_EQ(flash[kComponentAt + flashfix::kBiosModelAt], 'M');
}

// ---- the K4X layout-locator check ---------------------------------------------

TEST(ComponentWriters, K4XBootCodeNeedsTheLayoutLocatorAfterItsChain) {
    using flashfix::chain_spec;
    const Bytes located = flashfix::boot_chain({ImageKind::StandardBios, ImageKind::Efi}, 0x8020, 0x0201, true);
    Bytes wrong_signature = located;
    // The locator is the last thing in the component, so its signature starts kFltLocatorSize
    // bytes before the end. Only those four bytes change, which leaves the chain ahead of it
    // intact.
    std::memcpy(wrong_signature.data() + wrong_signature.size() - flashfix::kFltLocatorSize, "ZFLX", 4);
    flashfix::LocatorSpec bad_sum;
    bad_sum.sum = flashfix::Sum::Wrong;
    const Bytes wrong_sum =
        flashfix::chain_with_locator({chain_spec(ImageKind::StandardBios, 0x8020, true)}, 0, bad_sum);
    // Built without the locator, so the chain fills the component exactly and nothing is left
    // behind it to check.
    const Bytes no_room = flashfix::boot_chain({ImageKind::StandardBios, ImageKind::Efi}, 0x8020, 0x0201);
    // No image flagged last: the chain's end is never found.
    const Bytes broken = flashfix::chain({chain_spec(ImageKind::StandardBios, 0x8020, false)});
    struct Case {
        const char* name;
        // Refers to the chains declared above, which must outlive the table.
        const Bytes& chain;
        int nic;        // UpdateK4XNICBootCode
        int partition;  // UpdateK4XNICPartition, whatever follows
    };
    // UpdateK4XNICBootCode depends on the locator only when the end of the chain can be found: the
    // last row has no such end and is expected to be accepted. UpdateK4XNICPartition takes the
    // same bytes in every row, which shows that it applies no such check.
    const Case cases[] = {
        {"locator after the chain", located, COMPONENT_WRITTEN, COMPONENT_WRITTEN},
        {"other signature", wrong_signature, COMPONENT_FAILED, COMPONENT_WRITTEN},
        {"locator sum wrong", wrong_sum, COMPONENT_FAILED, COMPONENT_WRITTEN},
        {"chain ends the component", no_room, COMPONENT_FAILED, COMPONENT_WRITTEN},
        {"chain without its last image", broken, COMPONENT_WRITTEN, COMPONENT_WRITTEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes image = image_with(c.chain);
        const ILT_Region_t entry = entry_of(0x2E, kComponentAt, c.chain.size());
        Bytes flash(image.size(), kUnwritten);
        EXPECT_EQ(UpdateK4XNICBootCode(flash.data(), size_of(flash), image.data(), size_of(image), &entry), c.nic);
        // Refused or not, the bytes are in the flash buffer.
        EXPECT_EQ(slice(flash, kComponentAt, c.chain.size()), c.chain);
        // A fresh buffer, so that bytes left by the boot code writer cannot stand in for this
        // writer's own copy.
        Bytes partition(image.size(), kUnwritten);
        EXPECT_EQ(UpdateK4XNICPartition(partition.data(), size_of(partition), image.data(), size_of(image), &entry),
                  c.partition);
    }
}

TEST(ComponentWriters, K4XFittedBootCodeChecksTheLocatorAfterTheFitting) {
    for (const FittingCase& c : fitting_cases()) {
        if (c.writer != ComponentWriter::K4XFCoEBootCode && c.writer != ComponentWriter::K4XiSCSIBootCode) continue;
        SCOPED_TRACE(c.name);
        Bytes chain = c.chain;
        // Damages only the locator, so the fitting itself can still succeed and the failure
        // expected below must come from the check that follows it.
        std::memcpy(chain.data() + chain.size() - flashfix::kFltLocatorSize, "ZFLX", 4);
        const Bytes image = image_with(chain);
        const SAdapterImageInfo info = adapter_info(c.device);
        const ILT_Region_t entry = entry_of(0x07, kComponentAt, chain.size());
        Bytes flash(image.size(), kUnwritten);
        EXPECT_EQ(morix::write_image_component(c.writer, flash, image, entry, c.device, info), COMPONENT_FAILED);
        // The fitting came first and stays.
        expect_fitted_bios(flash, kComponentAt, info);
        // The same chain without the locator check passes.
        const ComponentWriter cna = c.writer == ComponentWriter::K4XFCoEBootCode ? ComponentWriter::CNAFCoEBootCode
                                                                                 : ComponentWriter::CNAiSCSIBootCode;
        // The CNA writer gets the same image, entry, device and record, so its success pins the
        // K4X failure on the locator and not on the chain or the adapter's identity.
        Bytes other(image.size(), kUnwritten);
        EXPECT_EQ(morix::write_image_component(cna, other, image, entry, c.device, info), COMPONENT_WRITTEN);
    }
}

}  // namespace
