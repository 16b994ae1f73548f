// Versions read out of multi-boot images: the option-ROM walks of every
// family into the field of each (walk, device, image kind), chains that
// break, are refused or run to their end, the FC boot-code reader of the
// boot-code and expansion regions, the Duv readers, and the layout table's
// time stamp on the virtual clock.
#include "biosutils_internal.h"
#include "flashversions_internal.h"
#include "ilt_internal.h"
#include "imageversions_internal.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/print.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/timeseam.h"
#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/firmware.h"
#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using flashfix::Break;
using flashfix::Bytes;
using ImageSpec = flashfix::ChainImageSpec;
using Kind = flashfix::ImageKind;
using Cna = SCnaFlashImageVersions;
using Fcv = SFlashComponentsVersion;

// The routines under test take 32-bit sizes; the buffers built here are far below that limit.
std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// Reads the file anew on each call. A file that cannot be read gives an empty string, so a search
// for a line fails as an ordinary expectation.
std::string debug_log() { return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or(""); }

// The log file is set up before debug messages are switched on, so that the first message has
// somewhere to go.
void enable_debug_log() {
    InitializeLogMessageFile();
    SetCoreEnableDebugMessage(1);
}

// Takes the record as raw bytes, so a comparison also notices a write to a field the test does not
// name. It suits plain records without pointers to follow.
template <typename Record>
Bytes bytes_of(const Record& r) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
    return Bytes(p, p + sizeof r);
}

// The walks under test, each into its own record.
enum class Walk { Dervaan, K4X, Wenna, Drusa, Pelko, BootCodes, BootCodesExp };

// The switch has no default, which lets a compiler warn when a walk is added without its name.
const char* walk_text(Walk w) {
    switch (w) {
    case Walk::Dervaan: return "GetImageVersions";
    case Walk::K4X: return "GetK4XImageVersions";
    case Walk::Wenna: return "GetWennaImageVersions";
    case Walk::Drusa: return "GetDrusaImageVersions";
    case Walk::Pelko: return "GetPelkoImageVersions";
    case Walk::BootCodes: return "GetImageBootCodesVersion";
    case Walk::BootCodesExp: return "GetImageBootCodesExpVersion";
    }
    return "?";
}

// run_walk and empty_record both decide by this, so the record returned and the one expected have
// the same size. A new walk that fills SFlashComponentsVersion has to be added here.
bool fills_components_record(Walk w) { return w == Walk::BootCodes || w == Walk::BootCodesExp; }

// Runs the walk over `chain` into a zero-filled record and answers the
// status and the record's bytes.
std::pair<std::uint32_t, Bytes> run_walk(Walk w, const Bytes& chain, std::uint16_t device,
                                         std::optional<std::uint32_t> size = std::nullopt) {
    // Without an explicit size the walk gets the whole chain.
    const std::uint32_t n = size.value_or(size_of(chain));
    if (fills_components_record(w)) {
        Fcv v{};
        const std::uint32_t status = w == Walk::BootCodes ? GetImageBootCodesVersion(chain.data(), n, &v, device)
                                                          : GetImageBootCodesExpVersion(chain.data(), n, &v, device);
        return {status, bytes_of(v)};
    }
    using CnaWalk = std::uint32_t (*)(const std::uint8_t*, std::uint32_t, Cna*, std::uint16_t);
    // Five walks share one signature and differ only in the function called. The two boot-code
    // walks have returned above, so the default branch is reached by Pelko alone.
    CnaWalk walk = nullptr;
    switch (w) {
    case Walk::Dervaan: walk = GetImageVersions; break;
    case Walk::K4X: walk = GetK4XImageVersions; break;
    case Walk::Wenna: walk = GetWennaImageVersions; break;
    case Walk::Drusa: walk = GetDrusaImageVersions; break;
    default: walk = GetPelkoImageVersions; break;
    }
    // Zeroed first, so bytes the walk leaves alone read as 0 and can be compared with
    // empty_record.
    Cna v{};
    const std::uint32_t status = walk(chain.data(), n, &v, device);
    return {status, bytes_of(v)};
}

// What run_walk returns when the walk records nothing.
Bytes empty_record(Walk w) { return Bytes(fills_components_record(w) ? sizeof(Fcv) : sizeof(Cna), 0); }

// Byte offset of the image side of a converged record's field.
constexpr std::size_t cna_new(std::size_t field) { return field + offsetof(SFlashVersionPair2, New); }

// Byte offsets into the whole record let a table row name its field as a plain number. The
// converged record holds an existing and a new version in each field, and the walks write the new
// one.
constexpr std::size_t kNicBios = cna_new(offsetof(Cna, NicBiosVersion));
constexpr std::size_t kNicFCode = cna_new(offsetof(Cna, NicFCodeVersion));
constexpr std::size_t kNicEfi = cna_new(offsetof(Cna, NicEfiVersion));
constexpr std::size_t kIscsiBios = cna_new(offsetof(Cna, IscsiBiosVersion));
constexpr std::size_t kIscsiFCode = cna_new(offsetof(Cna, IscsiFCodeVersion));
constexpr std::size_t kIscsiEfi = cna_new(offsetof(Cna, IscsiEfiVersion));
constexpr std::size_t kFcBios = cna_new(offsetof(Cna, FcBiosVersion));
constexpr std::size_t kFcFCode = cna_new(offsetof(Cna, FcFCodeVersion));
constexpr std::size_t kFcEfi = cna_new(offsetof(Cna, FcEfiVersion));
constexpr std::size_t kFcoeBios = cna_new(offsetof(Cna, FcoeBiosVersion));
constexpr std::size_t kFcoeFCode = cna_new(offsetof(Cna, FcoeFCodeVersion));
constexpr std::size_t kFcoeEfi = cna_new(offsetof(Cna, FcoeEfiVersion));
// These fields are bare version bytes without an existing and a new side, so their offsets are
// used directly.
constexpr std::size_t kBios = offsetof(Fcv, BiosVersion);
constexpr std::size_t kFCode = offsetof(Fcv, FCodeVersion);
constexpr std::size_t kEfi = offsetof(Fcv, UefiVersion);
constexpr std::size_t kExpBios = offsetof(Fcv, ExpBiosVersion);
constexpr std::size_t kExpFCode = offsetof(Fcv, ExpFCodeVersion);
constexpr std::size_t kExpEfi = offsetof(Fcv, ExpUefiVersion);

// The high byte is recorded first: 0x0A05 becomes the bytes 10 and 5.
constexpr std::uint16_t kRevision = 0x0A05;  // version 10.5

// Runs one single-image chain per row. The image is built with 0x2532 throughout, so the field
// that gets the version can depend only on the walk, the device argument and the image kind. Rows
// with status 4 are combinations the walk refuses, and their record must stay zero.
TEST(OptionRomWalk, FieldOfEveryWalkDeviceAndImageKind) {
    struct Case {
        Walk walk;
        std::uint16_t device;
        Kind kind;
        std::uint32_t status;
        // Ignored when the status is not 0; those rows carry a 0 here.
        std::size_t field;  // where 10.5 lands when the status is 0
    };
    const Case cases[] = {
        // First converged family: its FCoE function boots no PXE image.
        {Walk::Dervaan, 0x8000, Kind::StandardBios, 0, kNicBios},
        {Walk::Dervaan, 0x8000, Kind::Pxe, 0, kNicBios},
        {Walk::Dervaan, 0x8000, Kind::FCode, 0, kNicFCode},
        {Walk::Dervaan, 0x8000, Kind::Efi, 0, kNicEfi},
        {Walk::Dervaan, 0x8001, Kind::StandardBios, 0, kFcBios},
        {Walk::Dervaan, 0x8001, Kind::Pxe, 4, 0},
        {Walk::Dervaan, 0x8001, Kind::FCode, 0, kFcFCode},
        {Walk::Dervaan, 0x8001, Kind::Efi, 0, kFcEfi},
        {Walk::Dervaan, 0x8021, Kind::StandardBios, 4, 0},
        // K4X: the FCoE function's versions go to the FC fields; the NIC
        // partition takes nothing.
        {Walk::K4X, 0x8020, Kind::CommonBios, 0, kNicBios},
        {Walk::K4X, 0x8020, Kind::Pxe, 0, kNicBios},
        {Walk::K4X, 0x8020, Kind::Efi, 0, kNicEfi},
        {Walk::K4X, 0x8021, Kind::StandardBios, 0, kFcBios},
        {Walk::K4X, 0x8021, Kind::Pxe, 0, kFcBios},
        {Walk::K4X, 0x8021, Kind::FCode, 0, kFcFCode},
        {Walk::K4X, 0x8021, Kind::Efi, 0, kFcEfi},
        {Walk::K4X, 0x8022, Kind::StandardBios, 0, kIscsiBios},
        {Walk::K4X, 0x8022, Kind::FCode, 0, kIscsiFCode},
        {Walk::K4X, 0x8022, Kind::Efi, 0, kIscsiEfi},
        {Walk::K4X, 0x8023, Kind::StandardBios, 4, 0},
        {Walk::K4X, 0x8031, Kind::StandardBios, 4, 0},
        // Wenna: FCoE into its own fields, the FC function into FC.
        {Walk::Wenna, 0x8030, Kind::Pxe, 0, kNicBios},
        {Walk::Wenna, 0x8030, Kind::FCode, 0, kNicFCode},
        {Walk::Wenna, 0x8031, Kind::StandardBios, 0, kFcoeBios},
        {Walk::Wenna, 0x8031, Kind::FCode, 0, kFcoeFCode},
        {Walk::Wenna, 0x8031, Kind::Efi, 0, kFcoeEfi},
        {Walk::Wenna, 0x8032, Kind::Pxe, 0, kIscsiBios},
        {Walk::Wenna, 0x8032, Kind::Efi, 0, kIscsiEfi},
        {Walk::Wenna, 0x2031, Kind::StandardBios, 0, kFcBios},
        {Walk::Wenna, 0x2031, Kind::Efi, 0, kFcEfi},
        {Walk::Wenna, 0x8021, Kind::StandardBios, 4, 0},
        // Drusa: the FCoE function is 0x8044.
        {Walk::Drusa, 0x8040, Kind::StandardBios, 0, kNicBios},
        {Walk::Drusa, 0x8040, Kind::Efi, 0, kNicEfi},
        {Walk::Drusa, 0x8044, Kind::StandardBios, 0, kFcoeBios},
        {Walk::Drusa, 0x8044, Kind::Pxe, 0, kFcoeBios},
        {Walk::Drusa, 0x8044, Kind::Efi, 0, kFcoeEfi},
        {Walk::Drusa, 0x8042, Kind::FCode, 0, kIscsiFCode},
        {Walk::Drusa, 0x8042, Kind::StandardBios, 0, kIscsiBios},
        {Walk::Drusa, 0x8041, Kind::StandardBios, 4, 0},
        // Pelko: every listed device into FC.
        {Walk::Pelko, 0x2071, Kind::StandardBios, 0, kFcBios},
        {Walk::Pelko, 0x2081, Kind::Pxe, 0, kFcBios},
        {Walk::Pelko, 0x2B61, Kind::FCode, 0, kFcFCode},
        {Walk::Pelko, 0x2971, Kind::Efi, 0, kFcEfi},
        {Walk::Pelko, 0x2281, Kind::StandardBios, 4, 0},
        {Walk::Pelko, 0x2532, Kind::Efi, 4, 0},
        // The FC boot-code walk and its expansion form.
        {Walk::BootCodes, 0x2532, Kind::StandardBios, 0, kBios},
        {Walk::BootCodes, 0x2432, Kind::Pxe, 0, kBios},
        {Walk::BootCodes, 0x8031, Kind::FCode, 0, kFCode},
        {Walk::BootCodes, 0x2289, Kind::Efi, 0, kEfi},
        {Walk::BootCodes, 0x8000, Kind::StandardBios, 4, 0},
        {Walk::BootCodes, 0x8044, Kind::Efi, 4, 0},
        {Walk::BootCodesExp, 0x2532, Kind::StandardBios, 0, kExpBios},
        {Walk::BootCodesExp, 0x2081, Kind::Pxe, 0, kExpBios},
        {Walk::BootCodesExp, 0x2A61, Kind::FCode, 0, kExpFCode},
        {Walk::BootCodesExp, 0x2089, Kind::Efi, 0, kExpEfi},
        {Walk::BootCodesExp, 0x8040, Kind::Efi, 4, 0},
    };
    for (const Case& c : cases) {
        // The device appears in decimal in the trace: 0x8021 shows as 32801.
        SCOPED_TRACE(std::string(walk_text(c.walk)) + " device " + std::to_string(c.device) + " kind " +
                     std::to_string(static_cast<int>(c.kind)));
        // The chain is one image of one 512-byte unit, marked as the last, so a walk that accepts
        // it ends normally with status 0.
        const Bytes chain = flashfix::chain({{c.kind, 0x2532, 1, true, kRevision}});
        const auto [status, record] = run_walk(c.walk, chain, c.device);
        EXPECT_EQ(status, c.status);
        // Starts from a zeroed record and sets just the two version bytes; comparing whole records
        // then catches a version written to a second field as well.
        Bytes expected = empty_record(c.walk);
        if (c.status == 0) {
            expected[c.field] = 10;
            expected[c.field + 1] = 5;
        }
        // Nothing but the one field changes.
        EXPECT_EQ(record, expected);
    }
}

// The image is checked before the device: Dervaan and Wenna refuse 0x8021 for a standard BIOS
// image, yet here they report a broken chain. Nothing is recorded by then.
TEST(OptionRomWalk, ImageOfAnotherKindBreaksTheChainAtOnce) {
    for (const Walk w : {Walk::Dervaan, Walk::K4X, Walk::Wenna, Walk::Drusa, Walk::Pelko, Walk::BootCodes}) {
        SCOPED_TRACE(walk_text(w));
        ImageSpec image{Kind::StandardBios, 0x2532, 1, true, kRevision};
        image.breaker = Break::CodeType4;
        const auto [status, record] = run_walk(w, flashfix::chain({image}), 0x8021);
        EXPECT_EQ(status, BOOT_CODE_CHAIN_BROKEN);
        EXPECT_EQ(record, empty_record(w));
    }
    Cna v{};
    // A null chain, a null record and a size of 0 get the same status as a broken chain, so the
    // caller sees one answer for input that cannot be walked.
    EXPECT_EQ(GetWennaImageVersions(nullptr, 512, &v, 0x8031), BOOT_CODE_CHAIN_BROKEN);
    const Bytes chain = flashfix::chain({{Kind::Efi, 0x2532, 1, true}});
    EXPECT_EQ(GetDrusaImageVersions(chain.data(), size_of(chain), nullptr, 0x8044), BOOT_CODE_CHAIN_BROKEN);
    EXPECT_EQ(GetDrusaImageVersions(chain.data(), 0, &v, 0x8044), BOOT_CODE_CHAIN_BROKEN);
}

// First a complete chain, then chains that stop early. The status tells how the walk ended, and
// versions found before that point are kept, so a nonzero status does not mean an empty record.
TEST(OptionRomWalk, WholeChainsAndWhereTheyStop) {
    // BIOS 1.2, FCode 3.4 and EFI 5.6 under Wenna's FCoE function.
    const ImageSpec bios{Kind::StandardBios, 0x8031, 2, false, 0x0102};
    // The BIOS image takes two 512-byte units and the others one each, so FCode starts at byte
    // 1024, EFI at 1536, and the whole chain is 2048 bytes.
    const ImageSpec fcode{Kind::FCode, 0x8031, 1, false, 0x0304};
    const ImageSpec efi{Kind::Efi, 0x8031, 1, false, 0x0506};
    // Only this copy carries the last-image mark; the plain one leaves a chain open at its end.
    ImageSpec efi_last = efi;
    efi_last.last = true;

    Cna all{};
    const Bytes whole = flashfix::chain({bios, fcode, efi_last});
    EXPECT_EQ(GetWennaImageVersions(whole.data(), size_of(whole), &all, 0x8031), 0u);
    EXPECT_EQ(all.FcoeBiosVersion.New[0], 1);
    EXPECT_EQ(all.FcoeBiosVersion.New[1], 2);
    EXPECT_EQ(all.FcoeFCodeVersion.New[0], 3);
    EXPECT_EQ(all.FcoeFCodeVersion.New[1], 4);
    EXPECT_EQ(all.FcoeEfiVersion.New[0], 5);
    EXPECT_EQ(all.FcoeEfiVersion.New[1], 6);
    // The existing side is the adapter's and stays as it was.
    EXPECT_EQ(all.FcoeBiosVersion.Existing[0], 0);

    // Where a walk stops, what it recorded before stays.
    struct Case {
        const char* name;
        Bytes chain;
        // A 0 stands for the full length of the chain.
        std::uint32_t size;  // bytes handed to the walk
        std::uint16_t device;
        std::uint32_t status;
        std::array<std::uint8_t, 2> bios, fcode, efi;  // FC fields (first converged family)
    };
    // The first converged family refuses a PXE image for 0x8001, which makes it a stop in the
    // middle of a chain.
    const ImageSpec pxe{Kind::Pxe, 0x8001, 1, false, 0x0708};
    const Bytes never_last = flashfix::chain({bios, fcode, efi});
    // An EFI image of one unit whose length field says nine.
    Bytes long_efi = flashfix::chain_image(efi);
    // Nine units claim 4608 bytes where 512 are left. The EFI version is still expected, because
    // it is recorded before the length is used to step to the next image.
    flashfix::put16(long_efi, flashfix::pcir_offset(long_efi) + 16, 9);
    const Bytes past_end = flashfix::concat({flashfix::chain_image(bios), long_efi});
    // The two cut sizes are 1536, which ends exactly after FCode, and 1557, which leaves only 21
    // bytes of the EFI image. In both the walk must stop with status 3 before it takes a version
    // from that image, while BIOS and FCode stay recorded.
    const Case cases[] = {
        {"PXE refused after the BIOS image", flashfix::chain({bios, pxe, efi_last}), 0, 0x8001, 4, {1, 2}, {}, {}},
        {"no last image: stops at its end", never_last, 0, 0x8001, 3, {1, 2}, {3, 4}, {5, 6}},
        {"image length past the end", past_end, 0, 0x8001, 3, {1, 2}, {}, {5, 6}},
        // The size handed over bounds the walk, not the buffer behind it.
        {"chain cut by the size", whole, 2 * 512 + 512, 0x8001, 3, {1, 2}, {3, 4}, {}},
        {"next image 21 bytes short", whole, 4 * 512 - 512 + 21, 0x8001, 3, {1, 2}, {3, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t size = c.size == 0 ? size_of(c.chain) : c.size;
        // A copy cut to the size handed over, so a read beyond the size also leaves the buffer and
        // a memory checker can see it.
        const Bytes held(c.chain.begin(), c.chain.begin() + size);
        Cna v{};
        EXPECT_EQ(GetImageVersions(held.data(), size, &v, c.device), c.status);
        EXPECT_EQ(v.FcBiosVersion.New[0], c.bios[0]);
        EXPECT_EQ(v.FcBiosVersion.New[1], c.bios[1]);
        EXPECT_EQ(v.FcFCodeVersion.New[0], c.fcode[0]);
        EXPECT_EQ(v.FcFCodeVersion.New[1], c.fcode[1]);
        EXPECT_EQ(v.FcEfiVersion.New[0], c.efi[0]);
        EXPECT_EQ(v.FcEfiVersion.New[1], c.efi[1]);
    }
}

// Logging has to be on before the walk runs. The message carries the device as hexadecimal digits
// without a prefix.
TEST(OptionRomWalk, RefusalIsLoggedWithTheDevice) {
    enable_debug_log();
    const Bytes chain = flashfix::chain({{Kind::Pxe, 0x8001, 1, true}});
    Cna v{};
    EXPECT_EQ(GetImageVersions(chain.data(), size_of(chain), &v, 0x8001), BOOT_CODE_DEVICE_REFUSED);
    EXPECT_NE(debug_log().find("Invalid BOOTCODE Type 8001"), std::string::npos);
}

// ---- Regions of an image --------------------------------------------------

flashfix::IltRegion region(std::uint16_t code) {
    flashfix::IltRegion r;
    r.code = code;
    return r;
}

// The index counts the region entries from 0 in the order the spec lists them; it is not the
// region code.
const ILT_Region_t* region_at(const Bytes& image, std::uint16_t index) {
    return ILT_Region_GetRegionByIndex(image.data(), size_of(image), index);
}

// The region code decides which half of the record is filled: 0x07 the plain fields, 0x11 the
// expansion fields. Both chains have the same three image kinds but different versions, so a
// mix-up of the halves shows in the numbers.
TEST(FcBootCodeVersion, BootCodeAndExpansionRegionsKeepTheirOwnVersions) {
    const Bytes boot = flashfix::chain({{Kind::StandardBios, 0x2532, 1, false, 0x0102},
                                        {Kind::FCode, 0x2532, 1, false, 0x0304},
                                        {Kind::Efi, 0x2532, 1, true, 0x0506}});
    const Bytes expansion = flashfix::chain({{Kind::StandardBios, 0x2532, 1, false, 0x0708},
                                             {Kind::FCode, 0x2532, 1, false, 0x090A},
                                             {Kind::Efi, 0x2532, 1, true, 0x0B0C}});
    flashfix::IltSpec t;
    t.regions = {region(0x07), region(0x11)};
    const Bytes image = flashfix::ilt_image(t, {boot, expansion});
    const std::uint32_t n = size_of(image);

    // Each order starts with a fresh record and expects the same result, so the second call must
    // add its fields without clearing those of the first.
    for (const bool boot_first : {true, false}) {
        SCOPED_TRACE(boot_first ? "0x07 then 0x11" : "0x11 then 0x07");
        Fcv v{};
        // Index 0 is the boot-code region and 1 the expansion, so 1 - first is the one not yet
        // read.
        const std::uint16_t first = boot_first ? 0 : 1;
        EXPECT_EQ(GetFCBootCodeVersion(image.data(), n, region_at(image, first), 0x2532, &v), 1u);
        EXPECT_EQ(GetFCBootCodeVersion(image.data(), n, region_at(image, 1 - first), 0x2532, &v), 1u);
        // A revision fills two bytes, as 0x090A gives 9 and 10; the third byte of each field is
        // left at 0.
        const std::array<std::uint8_t, 3> bios{1, 2, 0}, fcode{3, 4, 0}, efi{5, 6, 0};
        const std::array<std::uint8_t, 3> exp_bios{7, 8, 0}, exp_fcode{9, 10, 0}, exp_efi{11, 12, 0};
        // std::to_array turns the built-in array into a std::array, which compares by content and
        // not by address.
        EXPECT_EQ(std::to_array(v.BiosVersion), bios);
        EXPECT_EQ(std::to_array(v.FCodeVersion), fcode);
        EXPECT_EQ(std::to_array(v.UefiVersion), efi);
        EXPECT_EQ(std::to_array(v.ExpBiosVersion), exp_bios);
        EXPECT_EQ(std::to_array(v.ExpFCodeVersion), exp_fcode);
        EXPECT_EQ(std::to_array(v.ExpUefiVersion), exp_efi);
    }
}

// The return value is 1 whether or not a version was found, so a caller can learn the outcome only
// from the record. The boot chain is good in each case; only the region entry or the device
// changes.
TEST(FcBootCodeVersion, AnswersOneWhateverTheWalkFinds) {
    const Bytes boot = flashfix::chain({{Kind::StandardBios, 0x2532, 1, true, 0x0102}});
    struct Case {
        const char* name;
        flashfix::IltRegion entry;
        std::uint16_t device;
        bool recorded;
    };
    // Offset plus length is 0x100000010, which wraps to 0x10 in 32 bits. A bounds check that adds
    // the two in 32 bits would take this region as lying inside the image.
    flashfix::IltRegion past = region(0x07);
    past.offset = 0xFFFFFFF0;
    past.length = 0x20;
    // The offset stays 0 here, so it is the length of 65536 bytes alone that exceeds the image.
    flashfix::IltRegion too_long = region(0x07);
    too_long.length = 0x10000;
    const Case cases[] = {
        {"recorded", region(0x07), 0x2532, true},
        {"device refused", region(0x07), 0x8000, false},
        {"component past the image end", past, 0x2532, false},
        {"component longer than the image", too_long, 0x2532, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flashfix::IltSpec t;
        t.regions = {c.entry};
        Bytes image = flashfix::ilt_image(t, {boot});
        // The builder points the region at its component; keep the crafted
        // offset and length where the case sets them.
        if (c.entry.offset != 0 || c.entry.length != 0) {
            // Entry 0 follows the 32-byte header, and offset and length are each split into a low
            // and a high word. For the wrapping case the offset is stored as 0xFFF0 and 0xFFFF;
            // for the long one the length is stored as 0 and 1, so the high word must be read too.
            flashfix::put16(image, 32 + 6, static_cast<std::uint16_t>(c.entry.offset));
            flashfix::put16(image, 32 + 8, static_cast<std::uint16_t>(c.entry.offset >> 16));
            flashfix::put16(image, 32 + 10, static_cast<std::uint16_t>(c.entry.length));
            flashfix::put16(image, 32 + 12, static_cast<std::uint16_t>(c.entry.length >> 16));
        }
        Fcv v{};
        EXPECT_EQ(GetFCBootCodeVersion(image.data(), size_of(image), region_at(image, 0), c.device, &v), 1u);
        EXPECT_EQ(v.BiosVersion[0], c.recorded ? 1 : 0);
        EXPECT_EQ(v.BiosVersion[1], c.recorded ? 2 : 0);
    }
    Fcv v{};
    const Bytes image = flashfix::ilt_image(flashfix::IltSpec{.regions = {region(0x07)}}, {boot});
    // The region, the image and the record are each null in turn. The first two calls share one
    // record, which must still be all zero afterwards.
    EXPECT_EQ(GetFCBootCodeVersion(image.data(), size_of(image), nullptr, 0x2532, &v), 1u);
    EXPECT_EQ(GetFCBootCodeVersion(nullptr, size_of(image), region_at(image, 0), 0x2532, &v), 1u);
    EXPECT_EQ(GetFCBootCodeVersion(image.data(), size_of(image), region_at(image, 0), 0x2532, nullptr), 1u);
    EXPECT_EQ(bytes_of(v), Bytes(sizeof v, 0));
}

// The version lies at bytes 76 to 79 of the component and is stored last byte first. A component
// needs at least 80 bytes for it; with 79, three of the four bytes are there, and still no partial
// version may be recorded.
TEST(DuvVersions, BytesSeventyNineDownToSeventySix) {
    struct Case {
        const char* name;
        std::size_t length;  // component bytes
        bool recorded;
    };
    const Case cases[] = {
        {"96-byte component", 96, true},
        {"80 bytes: the version ends the component", 80, true},
        {"79 bytes", 79, false},
        {"50-byte component", 50, false},
    };
    using Reader = std::uint32_t (*)(const std::uint8_t*, std::uint32_t, const ILT_Region_t*, Fcv*);
    // Ties a region code to its reader and to the place in the record where that reader writes.
    // Both readers must pass the same length cases.
    struct Field {
        std::uint16_t code;
        Reader reader;
        std::size_t at;
    };
    const Field fields[] = {{0xD1, GetDuvFwVersion, offsetof(Fcv, DuvFwVersion)},
                            {0xD2, GetDUVSoftROMVersion, offsetof(Fcv, DuvSoftRomVersion)}};
    for (const Field& f : fields) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " region " + std::to_string(f.code));
            Bytes component = flashfix::component(c.length, 0);
            // Four distinct bytes where the version lies, cut where the component ends.
            for (std::size_t i = 76; i < 80; ++i) flashfix::put8_inside(component, i, static_cast<std::uint8_t>(i));
            flashfix::IltSpec t;
            t.regions = {region(f.code)};
            Bytes image = flashfix::ilt_image(t, {component});
            // The image ends with the component, so a read past it leaves the buffer.
            Fcv v{};
            EXPECT_EQ(f.reader(image.data(), size_of(image), region_at(image, 0), &v), 1u);
            Bytes expected(sizeof v, 0);
            if (c.recorded) {
                // Each source byte holds its own index, so the expected field reads 79, 78, 77,
                // 76, and a wrong offset or order would show at once. The rest of the record stays
                // 0.
                for (std::size_t i = 0; i < 4; ++i) expected[f.at + i] = static_cast<std::uint8_t>(79 - i);
            }
            EXPECT_EQ(bytes_of(v), expected);
        }
    }
    // A component past the image's end records nothing.
    flashfix::IltSpec t;
    t.regions = {region(0xD1)};
    Bytes image = flashfix::ilt_image(t, {flashfix::component(96)});
    // Overwrites the high word of the region's offset, which moves the component to 0xFFFF0000 or
    // beyond while its length stays valid.
    flashfix::put16(image, 32 + 8, 0xFFFF);
    Fcv v{};
    // The calls that can write share one zeroed record, checked once at the end. As with the
    // boot-code reader, the answer is 1 even though nothing was read.
    EXPECT_EQ(GetDuvFwVersion(image.data(), size_of(image), region_at(image, 0), &v), 1u);
    EXPECT_EQ(GetDuvFwVersion(image.data(), size_of(image), nullptr, &v), 1u);
    EXPECT_EQ(GetDUVSoftROMVersion(image.data(), size_of(image), region_at(image, 0), nullptr), 1u);
    EXPECT_EQ(bytes_of(v), Bytes(sizeof v, 0));
}

// ---- Component report -----------------------------------------------------

std::vector<std::string>& printed_lines() {
    // The capture hook is a plain function without a context argument, so the lines need a place
    // both it and the tests can reach. Being static, they outlive a single capture and have to be
    // cleared before the next.
    static std::vector<std::string> lines;
    return lines;
}

// Text sent to other sinks is dropped. The text is copied into a string, so it stays valid after
// the hook returns.
void capture_print(int sink, const char* text) {
    if (sink == ZEFX_SINK_PRINT) printed_lines().emplace_back(text);
}

// What zefxPrint received, one entry per call, while `body` ran.
std::vector<std::string> printed(const std::function<void()>& body) {
    // Clears lines of an earlier run first, then has the hook in place only around the body, so
    // prints outside it are not collected. The lines are returned by value and a later capture
    // cannot change them.
    printed_lines().clear();
    zefxSetCaptureHook(capture_print);
    body();
    zefxSetCaptureHook(nullptr);
    return printed_lines();
}

// Four bytes at `at`, in that order.
Bytes with_bytes(Bytes b, std::size_t at, std::array<std::uint8_t, 4> v) {
    // Works on its own copy of the buffer, so the bytes passed in stay as they were. The buffer
    // must reach at least four bytes past the offset.
    for (std::size_t i = 0; i < 4; ++i) flashfix::put8(b, at + i, v[i]);
    return b;
}

// A component that starts with a 120-byte firmware header of version
// major.minor.sub (big-endian words at 16, 20, 24).
Bytes firmware_component(std::uint32_t major, std::uint32_t minor, std::uint32_t sub) {
    flashfix::FirmwareHeaderSpec h;
    h.major = major;
    h.minor = minor;
    h.sub = sub;
    Bytes b = flashfix::firmware_header(h);
    // Grows the header to 128 bytes with zeros behind it.
    b.resize(128, 0);
    return b;
}

// One image with a single region is reported per case, and the printed lines must match exactly.
// The code of the region chooses both the reader and the number format: the same four bytes print
// as 3a.2b.1c for some codes and as 58.43.28 for others.
TEST(ComponentReport, LinesOfEveryRegionCode) {
    const Bytes boot = flashfix::chain({{Kind::StandardBios, 0x2532, 1, false, 0x0102},
                                        {Kind::FCode, 0x2532, 1, false, 0x0304},
                                        {Kind::Efi, 0x2532, 1, true, 0x0506}});
    // Has no FCode image, so the report must still print that line, as 0.0.0.
    const Bytes expansion =
        flashfix::chain({{Kind::StandardBios, 0x2532, 1, false, 0x0708}, {Kind::Efi, 0x2532, 1, true, 0x0B0C}});
    // Bytes 4-7 hold the short versions (7 first), bytes 76-79 the Duv ones (79 first).
    const Bytes short_version = with_bytes(Bytes(16, 0), 4, {0x0D, 0x1C, 0x2B, 0x3A});
    // Byte 79 holds 1 and byte 76 holds 4, so the reversed read prints 01.02.03.04.
    const Bytes duv = with_bytes(Bytes(96, 0), 76, {4, 3, 2, 1});
    // The first spec clears the head marker, and the report then answers 0 as if there were
    // nothing to check. The second keeps the marker but has a wrong sum, which is the one case
    // here with a nonzero answer, 0xDC. Neither prints a version line.
    flashfix::VintSignatureSpec unmarked;
    unmarked.head = 0;
    flashfix::VintSignatureSpec bad_sum;
    bad_sum.sum = flashfix::Sum::Wrong;
    struct Case {
        const char* name;
        std::uint16_t code;
        Bytes component;
        std::uint32_t result;
        std::vector<std::string> lines;  // after the three region lines
    };
    const Case cases[] = {
        {"RISC firmware", 0x01, firmware_component(9, 1, 4), 0, {"Firmware version: 9.1.4\n"}},
        // The boot-code lines' third byte is one the walk never sets.
        {"boot code", 0x07, boot, 0, {"BIOS version: 1.2.0\n", "FCode version: 3.4.0\n", "EFI version: 5.6.0\n"}},
        {"boot-code expansion",
         0x11,
         expansion,
         0,
         {"BIOS Exp. version: 7.8.0\n", "FCode Exp. version: 0.0.0\n", "EFI Exp. version: 11.12.0\n"}},
        {"preload area, hex", 0x13, short_version, 0, {"Fw Preload Area version: 3a.2b.1c\n"}},
        {"FC board config, hex", 0xBA, short_version, 0, {"FC Board Config version: 3a.2b.1c\n"}},
        {"Duv board config, decimal", 0xCF, short_version, 0, {"FEP Board Config version: 58.43.28\n"}},
        {"PCIe serdes", 0x102, short_version, 0, {"PCIe Serdes version: 58.43.28\n"}},
        {"Duv firmware", 0xD1, duv, 0, {"DUV Firmware version: 01.02.03.04\n"}},
        {"Duv soft ROM", 0xD2, duv, 0, {"DUV SoftROM version: 01.02.03.04\n"}},
        // The fourth byte of the management-processor lines is not set.
        {"MPI firmware", 0xD3, firmware_component(6, 12, 30), 0, {"MPI Fw version: 06.12.30.00\n"}},
        {"MPI soft ROM", 0x101, firmware_component(2, 0, 17), 0, {"MPI SoftROM version: 02.00.17.00\n"}},
        {"FC soft ROM: nothing fills it", 0x103, short_version, 0, {"FC SoftROM version: 00.00.00\n"}},
        {"signature region without markers", 0x9E, flashfix::vint_signature_region(unmarked), 0, {}},
        {"signature region with a bad sum", 0x9E, flashfix::vint_signature_region(bad_sum), 0xDC, {}},
        {"unrecognised code", 0x55, short_version, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flashfix::IltRegion entry = region(c.code);
        // The version length and card type are the same in each case, so of the three leading
        // lines only the region type varies.
        entry.version_length = 0x2A;
        entry.card_type = 0x8003;
        flashfix::IltSpec t;
        t.regions = {entry};
        const Bytes image = flashfix::ilt_image(t, {c.component});
        SAdapterImageInfo identity{};
        // The boot-code walks get their device from here; 0x2532 is one that both of them serve.
        identity.PciDeviceId = 0x2532;
        Fcv v{};
        // Preset to a value no case expects, so an answer of 0 must come from the call.
        std::uint32_t result = 0xFFFF;
        const std::vector<std::string> lines = printed([&] {
            result = GetFlashImageComponentVersion(region_at(image, 0), image.data(), size_of(image), &v, &identity);
        });
        EXPECT_EQ(result, c.result);
        char type[32];
        std::snprintf(type, sizeof type, "\nRegion Type=0x%X\n", c.code);
        std::vector<std::string> expected{type, "Region VerLen=0x2A\n", "SwapModeCardType=0x8003\n"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        // There is one entry per print call, so a line that is split, merged, missing or out of
        // order fails as well as a wrong number.
        EXPECT_EQ(lines, expected);
    }
}

TEST(ComponentReport, BootCodeUnderTheAdaptersDeviceAndNothingForNull) {
    const Bytes boot = flashfix::chain({{Kind::StandardBios, 0x2532, 1, true, 0x0102}});
    flashfix::IltSpec t;
    t.regions = {region(0x07)};
    const Bytes image = flashfix::ilt_image(t, {boot});
    // A device the FC boot-code walk does not serve records nothing; the
    // report still answers 0.
    SAdapterImageInfo identity{};
    // The FC boot-code walk refuses 0x8000, so the three version lines are printed from fields
    // that are still zero.
    identity.PciDeviceId = 0x8000;
    Fcv v{};
    std::uint32_t result = 0xFFFF;
    const auto lines = printed([&] {
        result = GetFlashImageComponentVersion(region_at(image, 0), image.data(), size_of(image), &v, &identity);
    });
    EXPECT_EQ(result, 0u);
    // Three region lines and three version lines. It is an ASSERT because the next check indexes
    // into the vector.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "BIOS version: 0.0.0\n");

    // Without a region or without the adapter's identity, not even the region lines are printed,
    // and the answer is still 0. A caller cannot tell this from a report that succeeded.
    const auto none = printed([&] {
        EXPECT_EQ(GetFlashImageComponentVersion(nullptr, image.data(), size_of(image), &v, &identity), 0u);
        EXPECT_EQ(GetFlashImageComponentVersion(region_at(image, 0), image.data(), size_of(image), &v, nullptr), 0u);
    });
    EXPECT_TRUE(none.empty());
}

// ---- Time stamp -----------------------------------------------------------

// A table on the virtual clock in UTC, with the debug log on.
class TimeStamp : public ::testing::Test {
protected:
    // The time zone is fixed before any time is converted, since the hours expected below are UTC.
    // The clock is virtual, so a stamp depends only on the seconds a test sets. The source table
    // is built from the spec last; a test that changes the spec has to build it again.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        brenik::timeseam::enable_virtual(brenik::timeseam::kVirtualEpochSeconds);
        enable_debug_log();
        table_spec.regions = {region(0x07), region(0x01), region(0x11)};
        source = flashfix::ilt_table(table_spec);
    }

    // Fills destinations beforehand, so a byte that still holds it was not written.
    static constexpr std::uint8_t kUnwritten = 0xEE;
    flashfix::IltSpec table_spec;
    Bytes source;
};

// The table is copied, the stamp is written into the copy, and the checksum is made to fit again.
// The source must come out unchanged, and so must whatever lies in the destination beyond the
// table.
TEST_F(TimeStamp, StampsTheCopyAndLeavesTheSource) {
    std::tm march{};
    // std::tm counts years from 1900 and months from 0, so 2 is March. The stamp stores the full
    // year and months from 1, giving 0x07EA and 3.
    march.tm_year = 2026 - 1900;
    march.tm_mon = 2;
    march.tm_mday = 5;
    march.tm_hour = 14;
    march.tm_min = 7;
    march.tm_sec = 40;
    struct Case {
        std::int64_t seconds;
        std::uint16_t year;
        std::uint8_t month, day, hour, minute;
        const char* logged;
    };
    // Both moments have two-digit and one-digit parts between them, so the log must pad with
    // zeros. timegm reads the fields as UTC, in line with the fixture's time zone.
    const Case cases[] = {
        {brenik::timeseam::kVirtualEpochSeconds, 0x07E7, 11, 14, 22, 13, "11/14/2023 22:13"},
        {static_cast<std::int64_t>(::timegm(&march)), 0x07EA, 3, 5, 14, 7, "03/05/2026 14:07"},
    };
    const std::size_t length = source.size();
    // The stamp follows the region entries, so its place depends on how many there are.
    const std::size_t at = flashfix::timestamp_at(table_spec.regions.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        brenik::timeseam::set_virtual_seconds(c.seconds);
        // Taken before the call, to show afterwards that the source was only read.
        const Bytes before = source;
        // Room past the table shows that only the table's length is copied.
        Bytes copy(length + 64, kUnwritten);
        EXPECT_EQ(UdpateTimeStamp(copy.data(), size_of(copy), source.data(), size_of(source)), 1u);
        EXPECT_EQ(source, before);
        // The year is a 16-bit word; month, day, hour and minute follow as single bytes. The 40
        // seconds of the second case appear nowhere in the stamp.
        EXPECT_EQ(flashfix::get16(copy, at + 6), c.year);
        EXPECT_EQ(copy[at + 8], c.month);
        EXPECT_EQ(copy[at + 9], c.day);
        EXPECT_EQ(copy[at + 10], c.hour);
        EXPECT_EQ(copy[at + 11], c.minute);
        EXPECT_EQ(copy[at + 12], 0);
        EXPECT_EQ(copy[at + 13], 0x14);
        // Words over the table length, checksum included, add up to 0.
        EXPECT_EQ(CalculateChksum(copy.data(), static_cast<std::uint32_t>(length / 2)), 0);
        // Sums the same words with the test's own helper, so the result does not rest on the
        // tool's routine alone.
        EXPECT_EQ(flashfix::ilt_word_sum(copy, length), 0);
        // Everything else is the source's.
        for (std::size_t i = 0; i < length; ++i) {
            // Bytes 8 and 9 are the checksum, which has to change with the stamp, and the eight
            // bytes from at + 6 are the stamp itself.
            if (i == 8 || i == 9 || (i >= at + 6 && i < at + 14)) continue;
            EXPECT_EQ(copy[i], source[i]) << "byte " << i;
        }
        // The destination is 64 bytes longer than the table, and those bytes must keep their
        // filler.
        EXPECT_EQ(Bytes(copy.begin() + static_cast<std::ptrdiff_t>(length), copy.end()), Bytes(64, kUnwritten));
        EXPECT_NE(debug_log().find(c.logged), std::string::npos);
    }
}

TEST_F(TimeStamp, OddTableLengthSumsWholeWords) {
    // A table length of an odd count of bytes: its last byte is copied and
    // no word sum reaches it.
    table_spec.stored_length = static_cast<std::uint16_t>(source.size() - 1);
    source = flashfix::ilt_table(table_spec);
    // Confirms the premise; with an even length the rest would test nothing new.
    ASSERT_EQ(*table_spec.stored_length % 2, 1);
    const std::size_t length = *table_spec.stored_length;
    // The destination holds exactly the stored length, one byte less than the source, so copying
    // by the source's size would overrun it.
    Bytes copy(length, kUnwritten);
    EXPECT_EQ(UdpateTimeStamp(copy.data(), size_of(copy), source.data(), size_of(source)), 1u);
    EXPECT_EQ(CalculateChksum(copy.data(), static_cast<std::uint32_t>(length / 2)), 0);
    EXPECT_EQ(copy[length - 1], source[length - 1]);
}

// A refusal answers 0 and must come before the first write, so each case checks that the
// destination still holds only filler. The entry count and table length come from the table itself
// and cannot be relied on until compared with both buffers.
TEST_F(TimeStamp, RefusesTablesItCannotStampInside) {
    const std::size_t regions = table_spec.regions.size();
    const std::uint16_t length = static_cast<std::uint16_t>(source.size());
    struct Case {
        const char* name;
        std::optional<std::uint16_t> stored_entries;
        std::optional<std::uint16_t> stored_length;
        // The stored table length stays as built while fewer bytes are handed over, so the table
        // claims more than the buffer holds. The next field does the same to the destination.
        std::int64_t source_cut;  // bytes handed over less than the table's
        std::int64_t copy_cut;
    };
    // Each row breaks one condition only. The entry takes 32 bytes, so a table length of its start
    // plus 31 misses its end by a single byte, and a destination one byte short is refused as
    // well.
    const Case cases[] = {
        {"N of 0: the entry would overlie the header", 0, std::nullopt, 0, 0},
        {"table length past the copy", std::nullopt, std::nullopt, 0, 1},
        {"table length past the source", std::nullopt, std::nullopt, 2, 0},
        {"entry ends past the table length", std::nullopt,
         static_cast<std::uint16_t>(flashfix::timestamp_at(regions) + 31), 0, 0},
        {"N counts entries past the table", 0x7FF, std::nullopt, 0, 0},
        {"table length 0", std::nullopt, 0, 0, 0},
        {"table length inside the header", std::nullopt, 16, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy of the fixture's spec, so the settings of one case do not carry over to the
        // next.
        flashfix::IltSpec spec = table_spec;
        spec.stored_entries = c.stored_entries;
        spec.stored_length = c.stored_length;
        const Bytes built = flashfix::ilt_table(spec);
        const Bytes held(built.begin(), built.end() - c.source_cut);
        // Sized from the intact table and not from the stored length, so a false length in the
        // table does not change the room available.
        Bytes copy(static_cast<std::size_t>(length - c.copy_cut), kUnwritten);
        EXPECT_EQ(UdpateTimeStamp(copy.data(), size_of(copy), held.data(), size_of(held)), 0u);
        EXPECT_EQ(copy, Bytes(copy.size(), kUnwritten));
    }
    Bytes copy(length, kUnwritten);
    // A null source and a null destination come with plausible sizes, so the pointers themselves
    // must be checked. The last call hands over 31 bytes, one less than the header, whose fields
    // therefore cannot all be read.
    EXPECT_EQ(UdpateTimeStamp(copy.data(), size_of(copy), nullptr, length), 0u);
    EXPECT_EQ(UdpateTimeStamp(nullptr, length, source.data(), size_of(source)), 0u);
    EXPECT_EQ(UdpateTimeStamp(copy.data(), size_of(copy), source.data(), 31), 0u);
    EXPECT_EQ(copy, Bytes(copy.size(), kUnwritten));
}

TEST_F(TimeStamp, LogsTheStampATableCarries) {
    // Given as year, month, day, hour and minute, while the log line puts the month first and pads
    // to two digits.
    table_spec.timestamp = {2025, 7, 4, 9, 5};
    source = flashfix::ilt_table(table_spec);
    // The answer is 0 here and also for the refused tables below, so the log line is the only sign
    // that the stamp was read.
    EXPECT_EQ(GetImageTimeStamp(source.data(), size_of(source)), 0u);
    EXPECT_NE(debug_log().find("07/04/2025 09:05"), std::string::npos);
    // An entry past the buffer is not read.
    const Bytes cut(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(
                                                         flashfix::timestamp_at(table_spec.regions.size()) + 31));
    // The buffer stops one byte before the end of the 32-byte entry, so reading the full entry
    // would leave it.
    EXPECT_EQ(GetImageTimeStamp(cut.data(), size_of(cut)), 0u);
    EXPECT_EQ(GetImageTimeStamp(nullptr, 512), 0u);
}

}  // namespace
