// The library's version and compatibility queries. The image queries read a
// file's bytes and stay inside them; the flash query reads one region at a
// time through the device's callbacks into a buffer sized by the current
// layout, and keeps the slots of its earlier steps when a later one fails.
#include "morix/bkfuversions.h"

#include "morix/bkfuilt.h"
#include "morix/bkfuvalidate.h"
#include "morix/bkfuvpd.h"

#include "brenik/byteorder.h"
#include "bkflashupdate_internal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

using Slot = char[BKFU_VERSION_TEXT_SIZE];

using morix::bkfu::ZBlock;
using Buffer = ZBlock<std::uint8_t>;

// Taking the slot by reference keeps its array type, so sizeof gives the full slot size. Longer
// text is cut and still terminated. The attribute lets the compiler check the arguments against
// the format.
__attribute__((format(printf, 2, 3))) void put(Slot& slot, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(slot, sizeof slot, format, args);
    va_end(args);
}

// An all-zero version stands for a component that was not found. The put helpers below then leave
// the slot as it was, which is empty after the callers' initial clearing.
bool any(const SBkfuBootVersion& v) { return v.Major != 0 || v.Minor != 0; }
bool any(const SBkfuComponentVersion& v) { return v.Major != 0 || v.Minor != 0 || v.SubMinor != 0; }

// The BIOS form: the major byte's two hexadecimal digits with ".0." between
// them, then the minor byte in hexadecimal (0x31, 5: "3.0.1.5").
void put_bios(Slot& slot, const SBkfuBootVersion& v) {
    if (any(v)) put(slot, "%x.0.%x.%x", v.Major >> 4, v.Major & 0xFu, v.Minor);
}

void put_boot(Slot& slot, const SBkfuBootVersion& v) {
    if (any(v)) put(slot, "%u.%u", v.Major, v.Minor);
}

void put_firmware(Slot& slot, const SBkfuComponentVersion& v) {
    // Minor and sub-minor are padded to two digits: 8, 3, 7 prints as "8.03.07", where put_triple
    // would give "8.3.7".
    if (any(v)) put(slot, "%u.%.2u.%.2u", v.Major, v.Minor, v.SubMinor);
}

void put_triple(Slot& slot, const SBkfuComponentVersion& v) {
    if (any(v)) put(slot, "%u.%u.%u", v.Major, v.Minor, v.SubMinor);
}

// --- image versions -------------------------------------------------------------

constexpr std::uint32_t kMbvAt = 0xBFFC0;
// The version bytes start four bytes into the block, at 0xBFFC4.
constexpr std::uint32_t kMbvVersionAt = kMbvAt + 4;

void fill_from_record(SBkfuVersions& out, const SBkfuImageVersions& v) {
    put_firmware(out.FCFirmwareVersion, v.FcRiscFwVersion);
    put_firmware(out.FCoEFirmwareVersion, v.FcoeRiscFwVersion);
    put_firmware(out.NICFirmwareVersion, v.MpiFwVersion);
    // This second write to the same slot wins when the NIC version is set. When it is all zero,
    // the MPI version from the line above stays, so the order matters.
    put_firmware(out.NICFirmwareVersion, v.NicFwVersion);
    put_bios(out.NicBiosBoot, v.NicBiosVersion);
    put_boot(out.NicFCodeBoot, v.NicFCodeVersion);
    put_bios(out.NicEFIBoot, v.NicEfiVersion);
    put_boot(out.FCBiosBoot, v.FcBiosVersion);
    put_boot(out.FCFCodeBoot, v.FcFCodeVersion);
    put_boot(out.FCEFIBoot, v.FcoeEfiVersion);  // the FCoE EFI field, as slot 13
    put_boot(out.FCoEBiosBoot, v.FcoeBiosVersion);
    put_boot(out.FCoEFCodeBoot, v.FcoeFCodeVersion);
    put_boot(out.FCoEEFIBoot, v.FcoeEfiVersion);
    put_boot(out.iSCSIBiosBoot, v.IscsiBiosVersion);
    put_boot(out.iSCSIFCodeBoot, v.IscsiFCodeVersion);
    put_boot(out.iSCSIEFIBoot, v.IscsiEfiVersion);
    put_triple(out.CRBInit, v.CrbInitVersion);
    put_triple(out.Varnick, v.VarnickVersion);
    put_triple(out.BootLoader, v.BootLoaderVersion);
}

// A table path needs a signed table that lies in the image; an image whose
// first bytes only look like one is tried as a multi-boot block image.
bool has_layout_table(const std::uint8_t* image, std::uint32_t size) {
    // The signature is tested first, and the header validation runs only on an image that passes
    // it.
    return bkfuILT_Header_CompareSignature(image, size) != 0 && bkfuILT_ValidateILTHeader(image, size) != 0;
}

// --- flash versions -----------------------------------------------------------------

enum class Family { K4X, Wenna, Drusa };

// Devices outside the three families, such as the Dervaan IDs 0x8000 and 0x8001, give no value.
// The flash query then stops after the VPD step.
std::optional<Family> family_of(std::uint32_t device_id) {
    const auto id = static_cast<std::int32_t>(device_id);
    if (bkfuIsK4XDevice(id) != 0) return Family::K4X;
    if (bkfuIsWennaDevice(id) != 0) return Family::Wenna;
    if (bkfuIsDrusaDevice(id) != 0) return Family::Drusa;
    return std::nullopt;
}

// One region of the adapter's flash, read whole.
class RegionRead {
public:
    // The index must be a valid entry of gDeviceUpdateFunctions with a ReadFlashRegion callback.
    // read() does not test this; bkfuGetFlashVersions does so before it builds the reader.
    RegionRead(void* context, std::uint32_t device_id, int index)
        : context_(context), device_(device_id), index_(index) {}

    // Each call drops the previous region first, so a span taken from bytes() is dead once read()
    // is called again. After a failure bytes() is empty, not left over from the earlier region.
    BkfuStatus read(std::uint32_t region, const char* step) {
        buffer_.reset();
        size_ = 0;
        std::uint8_t* raw = nullptr;
        std::uint32_t size = 0;
        const BkfuStatus made = bkfuMakeFlashRegionBuffer(context_, device_, region, &size, &raw);
        if (made != BKFU_SUCCESS) {
            bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetFlashVersions: %s: no buffer for region 0x%X (%u)", step, region,
                           made);
            return made;
        }
        // The buffer has its owner before the callback runs, so a failed read can release it
        // through reset().
        buffer_.reset(raw);
        const BkfuStatus read = gDeviceUpdateFunctions[index_].ReadFlashRegion(context_, region, size, raw);
        if (read != 0) {
            bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetFlashVersions: %s: reading region 0x%X failed (%u)", step, region,
                           read);
            buffer_.reset();
            return read;
        }
        // The size is set only after the read succeeds, so bytes() never exposes a buffer that was
        // not filled.
        size_ = size;
        return BKFU_SUCCESS;
    }

    // The span is writable although the method is const; firmware_text uses that to plant a
    // terminator in the region.
    std::span<std::uint8_t> bytes() const { return {buffer_.get(), size_}; }

private:
    void* context_;
    std::uint32_t device_;
    int index_;
    Buffer buffer_;
    std::uint32_t size_ = 0;
};

// The loop stops at the first character that is no digit. A shorter text therefore ends the test
// at its terminator, and nothing beyond it is read.
bool six_digits(const char* value) {
    for (int i = 0; i < 6; ++i)
        if (std::isdigit(static_cast<unsigned char>(value[i])) == 0) return false;
    return true;
}

// The characters must already have passed six_digits. For "012345" and at = 2 this gives 2 * 10 +
// 3 = 23.
int pair_at(const char* value, int at) { return (value[at] - '0') * 10 + (value[at + 1] - '0'); }

// The first RM or V9 entry in table order decides. Only a failed read or parse is an error: a VPD
// without such an entry, or with one that is not six digits, leaves both slots empty and returns
// success.
BkfuStatus read_vpd_version(RegionRead& r, SBkfuVersions& out) {
    if (const BkfuStatus s = r.read(BKFU_VPD_REGION_NIC, "VPD"); s != BKFU_SUCCESS) return s;
    // The entry table is kept on the heap instead of the stack, and make_unique starts it zeroed.
    const auto info = std::make_unique<SBkfuVpdInfo>();
    const auto bytes = r.bytes();
    if (const BkfuStatus s = bkfuGetVPDInfoFromBuf(bytes.data(), static_cast<std::uint32_t>(bytes.size()), info.get());
        s != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetFlashVersions: VPD: region 0x81 not parsed (%u)", s);
        return s;
    }
    // The parsed count is capped at the array's capacity before it is used as a loop bound.
    const std::uint32_t n = std::min(info->Count, BKFU_VPD_MAX_ENTRIES);
    for (std::uint32_t i = 0; i < n; ++i) {
        const SBkfuVpdEntry& e = info->Entries[i];
        if (std::strcmp(e.Keyword, "RM") != 0 && std::strcmp(e.Keyword, "V9") != 0) continue;
        if (!six_digits(e.Value)) {
            bkfuLogMessage(BKFU_LOG_WARNING, "bkfuGetFlashVersions: VPD: %s [%s] is no version", e.Keyword, e.Value);
            // A malformed value ends the search; later entries are not tried in its place.
            return BKFU_SUCCESS;
        }
        // "021503" becomes "2.15.03" here and "2.15.3" in the F2 slot, which has no padding.
        put(out.MultiBootVersion, "%d.%.2d.%.2d", pair_at(e.Value, 0), pair_at(e.Value, 2), pair_at(e.Value, 4));
        put(out.MultiBootVersionF2, "%d.%d.%d", pair_at(e.Value, 0), pair_at(e.Value, 2), pair_at(e.Value, 4));
        bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetFlashVersions: multi-boot version %s", out.MultiBootVersion);
        return BKFU_SUCCESS;
    }
    bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetFlashVersions: VPD holds no multi-boot version");
    return BKFU_SUCCESS;
}

// Besides choosing the region to read here, the two NIC firmware region codes tell
// bkfuGetFirmwareImageSupportedAdaptersV2 which chip revisions to add.
constexpr std::uint32_t kK4XNicFirmware = 0x74;
constexpr std::uint32_t kNicFirmware = 0x97;
constexpr std::size_t kNicHeader = 8;

// The version sits in the region's first eight bytes: major at 4, minor at 5 and a little-endian
// 16-bit sub-minor at 6. Bytes 04 09 2C 01 from offset 4 print as "4.9.300". A shorter region
// prints "0.0.0" instead of leaving the slot empty.
BkfuStatus read_nic_firmware(RegionRead& r, Family family, SBkfuVersions& out) {
    BkfuStatus s = r.read(family == Family::K4X ? kK4XNicFirmware : kNicFirmware, "NIC firmware");
    // Only a missing region sends K4X on to the second code. Any other failure is returned as it
    // is.
    if (s == BKFU_ERR_REGION_NOT_FOUND && family == Family::K4X) s = r.read(kNicFirmware, "NIC firmware");
    if (s != BKFU_SUCCESS) return s;
    const auto bytes = r.bytes();
    if (bytes.size() < kNicHeader) {
        put(out.NICFirmwareVersion, "0.0.0");
    } else {
        put(out.NICFirmwareVersion, "%u.%u.%u", bytes[4], bytes[5], brenik::le::load16(bytes.data() + 6));
    }
    bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetFlashVersions: NIC firmware %s", out.NICFirmwareVersion);
    return BKFU_SUCCESS;
}

// Wenna's firmware regions carry their version as text: the token after
// "ersion" in the first 224 bytes, up to white space, "$" or byte 255.
constexpr std::size_t kTextRegionMin = 256;
constexpr std::size_t kTextSearch = 224;
constexpr std::size_t kTextEnd = 255;

// "Version 8.03.07$" matches at offset 1, the text after the match starts at 7, and the token is
// "8.03.07". Searching for "ersion" accepts either case of the first letter. A region under 256
// bytes, or one without the word, leaves the slot untouched.
void firmware_text(std::span<std::uint8_t> bytes, Slot& slot) {
    if (bytes.size() < kTextRegionMin) return;
    bytes[kTextEnd] = 0;
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), kTextSearch);
    const std::size_t found = head.find("ersion");
    if (found == std::string_view::npos) return;
    // A match inside the 224 searched bytes starts at 218 at the latest. The length is then 255 -
    // 218 - 6 = 31, so this subtraction cannot wrap.
    const std::string_view rest(reinterpret_cast<const char*>(bytes.data()) + found + 6, kTextEnd - found - 6);
    std::size_t at = 0;
    while (at < rest.size() && std::isspace(static_cast<unsigned char>(rest[at])) != 0) ++at;
    std::size_t end = at;
    while (end < rest.size() && rest[end] != '\0' && rest[end] != '$' &&
           std::isspace(static_cast<unsigned char>(rest[end])) == 0)
        ++end;
    // The token is cut to what the slot can hold with its terminator.
    const std::string_view token = rest.substr(at, std::min<std::size_t>(end - at, BKFU_VERSION_TEXT_SIZE - 1));
    // The view is not terminated at its end, so the precision has to carry its length.
    put(slot, "%.*s", static_cast<int>(token.size()), token.data());
}

// Only a failed read is an error. When no version text is found the step still succeeds and the
// slot keeps its content.
BkfuStatus read_firmware_text(RegionRead& r, std::uint32_t region, Slot& slot, const char* step) {
    if (const BkfuStatus s = r.read(region, step); s != BKFU_SUCCESS) return s;
    firmware_text(r.bytes(), slot);
    bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetFlashVersions: %s [%s]", step, slot);
    return BKFU_SUCCESS;
}

using Walk = std::uint32_t (*)(const std::uint8_t*, std::uint32_t, SBkfuImageVersions*, std::uint16_t);
using BootField = SBkfuBootVersion SBkfuImageVersions::*;
using Iv = SBkfuImageVersions;

// How the BIOS and EFI slots print; FCode slots are always plain.
enum class Form { Bios, Plain };

// Pairs the source fields in SBkfuImageVersions with the destination slots in SBkfuVersions.
// Member pointers let read_boot_code serve every family and function without a branch for each.
struct BootSlots {
    BootField bios, fcode, efi;
    Slot SBkfuVersions::*bios_slot;
    Slot SBkfuVersions::*fcode_slot;
    Slot SBkfuVersions::*efi_slot;
    Form form;
};

// boot_type is handed to the walk as its last argument. In the tables below it is the device ID of
// the function whose boot code is wanted, for example 0x8021 for FCoE on K4X.
struct BootStep {
    const char* name;
    std::uint32_t region;
    std::uint16_t boot_type;
    BootSlots slots;
};

using Sv = SBkfuVersions;
// The NIC slots are the only set that prints BIOS and EFI in the hexadecimal form, as
// fill_from_record does for images.
constexpr BootSlots kNicSlots{&Iv::NicBiosVersion, &Iv::NicFCodeVersion, &Iv::NicEfiVersion, &Sv::NicBiosBoot,
                              &Sv::NicFCodeBoot,   &Sv::NicEFIBoot,      Form::Bios};
constexpr BootSlots kIscsiSlots{&Iv::IscsiBiosVersion, &Iv::IscsiFCodeVersion, &Iv::IscsiEfiVersion, &Sv::iSCSIBiosBoot,
                                &Sv::iSCSIFCodeBoot,   &Sv::iSCSIEFIBoot,      Form::Plain};
// The EFI slot is filled from the FC field here, while fill_from_record takes the FCoE field for
// the same slot.
constexpr BootSlots kFcSlots{&Iv::FcBiosVersion, &Iv::FcFCodeVersion, &Iv::FcEfiVersion, &Sv::FCBiosBoot,
                             &Sv::FCFCodeBoot,   &Sv::FCEFIBoot,      Form::Plain};
// The FCoE slots read the fields each family's walk fills for the FCoE
// function: K4X the FC fields, Wenna FC BIOS with FCoE FCode and EFI,
// Drusa the FCoE fields.
constexpr BootSlots kK4XFcoeSlots{&Iv::FcBiosVersion, &Iv::FcFCodeVersion, &Iv::FcEfiVersion, &Sv::FCoEBiosBoot,
                                  &Sv::FCoEFCodeBoot, &Sv::FCoEEFIBoot,    Form::Plain};
constexpr BootSlots kWennaFcoeSlots{&Iv::FcBiosVersion, &Iv::FcoeFCodeVersion, &Iv::FcoeEfiVersion, &Sv::FCoEBiosBoot,
                                    &Sv::FCoEFCodeBoot, &Sv::FCoEEFIBoot,      Form::Plain};
constexpr BootSlots kDrusaFcoeSlots{&Iv::FcoeBiosVersion, &Iv::FcoeFCodeVersion, &Iv::FcoeEfiVersion, &Sv::FCoEBiosBoot,
                                    &Sv::FCoEFCodeBoot,   &Sv::FCoEEFIBoot,      Form::Plain};

// Steps run in table order, and the first failure ends the query, so a row's position decides
// which slots are already filled by then. Region 0x07 holds the FCoE boot code on K4X but the FC
// boot code on Wenna, whose FCoE code is in 0xA2.
constexpr BootStep kK4XBoot[] = {{"NIC boot code", 0x2E, 0x8020, kNicSlots},
                                 {"FCoE boot code", 0x07, 0x8021, kK4XFcoeSlots},
                                 {"iSCSI boot code", 0x4F, 0x8022, kIscsiSlots}};
constexpr BootStep kWennaBoot[] = {{"NIC boot code", 0x2E, 0x8030, kNicSlots},
                                   {"FCoE boot code", 0xA2, 0x8031, kWennaFcoeSlots},
                                   {"FC boot code", 0x07, 0x2031, kFcSlots},
                                   {"iSCSI boot code", 0x4F, 0x8032, kIscsiSlots}};
constexpr BootStep kDrusaBoot[] = {{"NIC boot code", 0x2E, 0x8040, kNicSlots},
                                   {"FCoE boot code", 0xA2, 0x8041, kDrusaFcoeSlots},
                                   {"iSCSI boot code", 0x4F, 0x8042, kIscsiSlots}};

void put_form(Slot& slot, const SBkfuBootVersion& v, Form form) {
    if (form == Form::Bios)
        put_bios(slot, v);
    else
        put_boot(slot, v);
}

// Reads one region, lets the family's walk collect the versions, and copies three of them to the
// slots the step names. The record starts zeroed for each step, so a version the walk does not set
// leaves its slot empty.
BkfuStatus read_boot_code(RegionRead& r, Walk walk, const BootStep& step, SBkfuVersions& out) {
    if (const BkfuStatus s = r.read(step.region, step.name); s != BKFU_SUCCESS) return s;
    SBkfuImageVersions v{};
    const auto bytes = r.bytes();
    const std::uint32_t walked = walk(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &v, step.boot_type);
    if (walked != 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetFlashVersions: %s: region 0x%X walk failed (%u)", step.name, step.region,
                       walked);
        // The walk's own nonzero result is passed on as the status.
        return walked;
    }
    const BootSlots& s = step.slots;
    // Member access binds tighter than .*, so this reads as out.*(s.bios_slot).
    put_form(out.*s.bios_slot, v.*s.bios, s.form);
    put_boot(out.*s.fcode_slot, v.*s.fcode);
    put_form(out.*s.efi_slot, v.*s.efi, s.form);
    bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetFlashVersions: %s [%s] [%s] [%s]", step.name, out.*s.bios_slot,
                   out.*s.fcode_slot, out.*s.efi_slot);
    return BKFU_SUCCESS;
}

constexpr std::size_t kTrailer = 32;

// These regions keep their version in the last 32 bytes, so the step needs only a region code and
// a destination slot.
struct TrailerStep {
    const char* name;
    std::uint32_t region;
    Slot SBkfuVersions::*slot;
};
constexpr TrailerStep kTrailers[] = {
    {"Varnick", 0x73, &Sv::Varnick}, {"CRBInit", 0x70, &Sv::CRBInit}, {"bootloader", 0x72, &Sv::BootLoader}};

BkfuStatus read_trailer(RegionRead& r, const TrailerStep& step, SBkfuVersions& out) {
    if (const BkfuStatus s = r.read(step.region, step.name); s != BKFU_SUCCESS) return s;
    const auto bytes = r.bytes();
    if (bytes.size() < kTrailer) return BKFU_SUCCESS;  // no trailer to read
    // In a region of 0x1000 bytes the trailer starts at 0xFE0 and the version is at 0xFE4 to
    // 0xFE6. Unlike put_triple, the write below does not skip zeros, so an all-zero version prints
    // "0.0.0".
    const std::uint8_t* t = bytes.data() + bytes.size() - kTrailer;
    put(out.*step.slot, "%u.%u.%u", t[4], t[5], t[6]);
    bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetFlashVersions: %s %s", step.name, out.*step.slot);
    return BKFU_SUCCESS;
}

// Fills the output step by step through the one reader and returns the first failure. Slots
// written by then are kept. A device outside the known families still gets its multi-boot version
// before the unsupported status.
BkfuStatus read_flash_versions(RegionRead& r, std::uint32_t device_id, SBkfuVersions& out) {
    if (const BkfuStatus s = read_vpd_version(r, out); s != BKFU_SUCCESS) return s;
    const auto known = family_of(device_id);
    if (!known) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetFlashVersions: DeviceID HW not supported (0x%X)", device_id);
        return BKFU_ERR_UNSUPPORTED_DEVICE;
    }
    const Family family = *known;
    if (const BkfuStatus s = read_nic_firmware(r, family, out); s != BKFU_SUCCESS) return s;
    // Only Wenna has the FCoE and FC firmware regions read, and both are parsed as text.
    if (family == Family::Wenna) {
        if (const BkfuStatus s = read_firmware_text(r, 0xA4, out.FCoEFirmwareVersion, "FCoE firmware");
            s != BKFU_SUCCESS)
            return s;
        if (const BkfuStatus s = read_firmware_text(r, 0x01, out.FCFirmwareVersion, "FC firmware"); s != BKFU_SUCCESS)
            return s;
    }
    // Steps and walk must belong to the same family, which is why each case sets them together. A
    // new Family value without a case would leave the steps empty, and its boot code would be
    // skipped without an error.
    std::span<const BootStep> steps;
    Walk walk = nullptr;
    switch (family) {
    case Family::K4X: steps = kK4XBoot, walk = bkfuGetK4XImageBootVersions; break;
    case Family::Wenna: steps = kWennaBoot, walk = bkfuGetWennaImageBootVersions; break;
    case Family::Drusa: steps = kDrusaBoot, walk = bkfuGetDrusaImageBootVersions; break;
    }
    for (const BootStep& step : steps)
        if (const BkfuStatus s = read_boot_code(r, walk, step, out); s != BKFU_SUCCESS) return s;
    for (const TrailerStep& step : kTrailers)
        if (const BkfuStatus s = read_trailer(r, step, out); s != BKFU_SUCCESS) return s;
    return BKFU_SUCCESS;
}

// --- supported adapters -------------------------------------------------------------

constexpr std::size_t kCardRecord = 8;

// Image queries are given no device context, so they borrow the log callback of the last
// registered entry. A callback that is already set is kept. The count is capped at the table's
// size before it is used as an index.
void take_last_log_callback() {
    if (g_bkfuLogMsg != nullptr) return;
    const std::int32_t count = std::min<std::int32_t>(gDeviceUpdateFunctionCount, BKFU_MAX_DEVICE_ENTRIES);
    if (count > 0) g_bkfuLogMsg = gDeviceUpdateFunctions[count - 1].LogMsg;
}

// Two adapters are equal only when all four PCI IDs match.
bool same(const SBkfuSupportedAdapter& a, const SBkfuSupportedAdapter& b) {
    return a.DeviceID == b.DeviceID && a.VendorID == b.VendorID && a.SubsystemDeviceID == b.SubsystemDeviceID &&
           a.SubsystemVendorID == b.SubsystemVendorID;
}

// The list handed to the caller: grows one entry at a time.
class AdapterList {
public:
    // An empty list has a null pointer and a count of zero, which makes an empty range and gives
    // false.
    bool contains(const SBkfuSupportedAdapter& a) const {
        return std::any_of(data_.get(), data_.get() + count_,
                           [&](const SBkfuSupportedAdapter& e) { return same(e, a); });
    }
    // Allocates a block one entry larger, copies the old entries, and only then lets reset() drop
    // the old block. When the allocation fails, the list stays as it was.
    bool append(const SBkfuSupportedAdapter& a) {
        auto* grown = static_cast<SBkfuSupportedAdapter*>(bkfuZMalloc((count_ + 1) * sizeof a));
        if (grown == nullptr) return false;
        if (count_ != 0) std::memcpy(grown, data_.get(), count_ * sizeof a);
        grown[count_] = a;
        data_.reset(grown);
        ++count_;
        return true;
    }
    std::uint32_t count() const { return count_; }
    // The caller takes over the block, which is null when nothing was appended. The count is not
    // reset by this.
    SBkfuSupportedAdapter* release() { return data_.release(); }

private:
    ZBlock<SBkfuSupportedAdapter> data_;
    std::uint32_t count_ = 0;
};

// Gathers the entries of the image's card type lists without duplicates. A missing list is logged
// and makes the result BKFU_ERR_INVALID_IMAGE, but the remaining lists are still read. Only a
// failed allocation stops the walk.
BkfuStatus collect_adapters(const std::uint8_t* image, std::uint32_t size, AdapterList& list) {
    const std::uint16_t lists = bkfuILT_CardType_Header_GetNumOfCardTypeList(image, size);
    BkfuStatus result = BKFU_SUCCESS;
    for (std::uint16_t i = 0; i < lists; ++i) {
        const ILT_CardTypeList_t* l = bkfuILT_CardTypeList_GetCardTypeListByIndex(image, size, i);
        if (l == nullptr) {
            bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetFirmwareImageSupportedAdapters: card type list %u missing", i);
            result = BKFU_ERR_INVALID_IMAGE;
            continue;
        }
        // A list of card type 0 counts only when it is the sole list in the image.
        if (l->cardType == 0 && lists != 1) continue;
        const auto at = static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(l) - image);
        const std::size_t entries = l->noEntriesInList;
        for (std::size_t e = 0; e < entries; ++e) {
            // The + 1 steps over the list's own eight-byte head: entry 0 is at at + 8 and entry 2
            // at at + 24.
            const std::size_t entry_at = at + (e + 1) * kCardRecord;
            if (entry_at + sizeof(ILT_CardTypeList_Entry_t) > size) break;  // the table check keeps them inside
            ILT_CardTypeList_Entry_t entry;
            // Copied out because nothing guarantees that the entry is aligned for its type within
            // the image bytes.
            std::memcpy(&entry, image + entry_at, sizeof entry);
            const SBkfuSupportedAdapter a{entry.deviceId, entry.vendorId, entry.subsystemDeviceId,
                                          entry.subsystemVendorId};
            if (list.contains(a)) continue;
            if (!list.append(a)) return BKFU_ERR_NO_MEMORY;
        }
    }
    return result;
}

struct RevisionName {
    std::uint16_t revision;
    const char* name;
};
// Several codes can share a name: 2 and 0x54 both print as "B0".
constexpr RevisionName kRevisionNames[] = {{1, "A0"},    {2, "B0"},    {0x54, "B0"},
                                           {0x55, "B1"}, {0x58, "C0"}, {0x5C, "D0"}};

constexpr std::uint16_t kDervaanRevisions[] = {1, 2};
constexpr std::uint16_t kFirstK4XRevision = 0x54;
constexpr std::uint16_t kLaterK4XRevision = 0x58;

// Joins the names with commas: {1, 0x54, 0x60} gives "A0, B0, 0x60". Zeros are skipped, so a list
// holding only zeros gives empty text, while an empty list gives "UNKNOWN".
std::string revision_text(std::span<const std::uint16_t> revisions) {
    std::string text;
    for (const std::uint16_t r : revisions) {
        if (r == 0) continue;
        if (!text.empty()) text += ", ";
        const auto* named = std::find_if(std::begin(kRevisionNames), std::end(kRevisionNames),
                                         [&](const RevisionName& n) { return n.revision == r; });
        if (named != std::end(kRevisionNames)) {
            text += named->name;
        } else {
            // "0x", at most four digits of a 16-bit value and the terminator take seven bytes.
            std::array<char, 8> hex{};
            std::snprintf(hex.data(), hex.size(), "0x%2.2X", r);
            text += hex.data();
        }
    }
    return revisions.empty() ? std::string("UNKNOWN") : text;
}

// count tells how many device IDs are in use; the zero in the second row only fills the array.
struct FcFirmwareGeneration {
    const char* series;
    std::uint16_t devices[2];
    std::size_t count;
};
constexpr FcFirmwareGeneration kFcGenerations[] = {{"24", {0x2432, 0x2422}, 2}, {"25", {0x2532, 0}, 1}};
constexpr std::uint32_t kAnySubsystem = 0xFFFF;

}  // namespace

extern "C" {

// Clears the output and then tries the layout table first and the multi-boot block second. With a
// valid table the result is success even if the component versions cannot be read; the multi-boot
// slots are filled by then and the others stay empty.
BkfuStatus bkfuGetFirmwareImageVersion(SBkfuVersions* out, uint32_t imageSize, const uint8_t* image) {
    if (out == nullptr || image == nullptr) return BKFU_ERR_FAILED;
    *out = SBkfuVersions{};
    if (has_layout_table(image, imageSize)) {
        ILT_Header_t h;
        // Copied because the image pointer may not be aligned for the header type.
        std::memcpy(&h, image, sizeof h);
        put(out->MultiBootVersion, "%d.%.2d.%.2d", h.imageVersion[0], h.imageVersion[1], h.imageVersion[2]);
        put(out->MultiBootVersionF2, "%u.%u.%u", h.imageVersion[0], h.imageVersion[1], h.imageVersion[2]);
        SBkfuImageVersions v{};
        const BkfuStatus walked = bkfuGetImageFWVersions(image, imageSize, &v);
        if (walked != BKFU_SUCCESS) {
            bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetFirmwareImageVersion: component versions not read (%u)", walked);
            return BKFU_SUCCESS;
        }
        fill_from_record(*out, v);
        bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetFirmwareImageVersion: image %s", out->MultiBootVersion);
        return BKFU_SUCCESS;
    }
    // This check has to come before the read at the fixed offset kMbvVersionAt below.
    if (bkfuValidateMBV(image, imageSize) == 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "Invalid ILTHeader");
        return BKFU_ERR_NO_ILT;
    }
    const std::uint8_t* v = image + kMbvVersionAt;
    // Bytes 2, 5, 7 give "2.05.07" here and "2.5.7" in the F2 slot.
    put(out->MultiBootVersion, "%d.%.2d.%.2d", v[0], v[1], v[2]);
    put(out->MultiBootVersionF2, "%d.%d.%d", v[0], v[1], v[2]);
    bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetFirmwareImageVersion: multi-boot block %s", out->MultiBootVersion);
    return BKFU_SUCCESS;
}

// The output is cleared before the device is looked up, so an unregistered device leaves empty
// slots. A later failure returns its status together with the slots filled so far.
BkfuStatus bkfuGetFlashVersions(void* context, uint32_t deviceID, uint32_t /*chipType*/, SBkfuVersions* out) {
    if (out == nullptr) return BKFU_ERR_NULL_OUTPUT;
    *out = SBkfuVersions{};
    const int index = morix::bkfu::bkfu_find_device(deviceID);
    if (index < 0) return BKFU_ERR_UNSUPPORTED_DEVICE;
    if (gDeviceUpdateFunctions[index].ReadFlashRegion == nullptr) return BKFU_ERR_FAILED;
    // The steps can throw, for instance from make_unique, and the caller uses a C interface, so
    // they run inside at_c_boundary.
    return morix::at_c_boundary<morix::bkfu::BkfuOutcomes>([&]() -> BkfuStatus {
        RegionRead reader(context, deviceID, index);
        // The VPD comes first for every registered device; the family decides
        // the regions after it.
        const BkfuStatus s = read_flash_versions(reader, deviceID, *out);
        bkfuLogMessage(s == BKFU_SUCCESS ? BKFU_LOG_DEBUG : BKFU_LOG_ERROR, "bkfuGetFlashVersions: status %u", s);
        return s;
    });
}

// On return the caller owns the list. It may also receive a list with BKFU_ERR_INVALID_IMAGE,
// holding what the readable card type lists gave, so it must release the list whatever the status.
// The other failures leave a null list and a zero count.
BkfuStatus bkfuGetFirmwareImageSupportedAdapters(SBkfuSupportedAdapter** list, uint32_t* count, const uint8_t* image,
                                                 uint32_t imageSize) {
    if (list == nullptr || count == nullptr) return BKFU_ERR_FAILED;
    *count = 0;
    *list = nullptr;
    // Has to run before the first message below, or that message could find no callback set.
    take_last_log_callback();
    if (image == nullptr) return BKFU_ERR_FAILED;
    if (bkfuILT_Header_CompareSignature(image, imageSize) == 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "Invalid ILTHeader signature");
        return BKFU_ERR_NO_ILT;
    }
    if (bkfuILT_ValidateILTHeader(image, imageSize) == 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "Invalid ILTHeader");
        return BKFU_ERR_NO_ILT;
    }
    AdapterList adapters;
    const BkfuStatus result = collect_adapters(image, imageSize, adapters);
    // The entries gathered so far are freed with the local list, and the caller's outputs keep
    // their cleared values.
    if (result == BKFU_ERR_NO_MEMORY) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuGetFirmwareImageSupportedAdapters: out of memory");
        return result;
    }
    bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetFirmwareImageSupportedAdapters: %u adapters", adapters.count());
    *count = adapters.count();
    *list = adapters.release();
    return result;
}

// The list needs room for BKFU_MAX_CHIP_REVISIONS values. A revision is cut to 16 bits before it
// is compared, so 0x10054 counts as 0x54. A duplicate, or a value for a full list, is dropped
// without notice.
void bkfuAddChipIDToList(uint32_t revision, uint16_t* list, uint32_t* count) {
    if (list == nullptr || count == nullptr) return;
    const std::uint32_t n = std::min(*count, BKFU_MAX_CHIP_REVISIONS);
    const auto value = static_cast<std::uint16_t>(revision);
    if (std::find(list, list + n, value) != list + n || n >= BKFU_MAX_CHIP_REVISIONS) return;
    list[n] = value;
    *count = n + 1;
}

// Adds a text naming the chip revisions to the adapter list. If the adapter query fails, its
// status is returned and the caller still receives a text block to release, along with whatever
// list that query left.
BkfuStatus bkfuGetFirmwareImageSupportedAdaptersV2(SBkfuSupportedAdapter** list, uint32_t* count, char** text,
                                                   const uint8_t* image, uint32_t imageSize) {
    if (text == nullptr) return BKFU_ERR_FAILED;
    return morix::at_c_boundary<morix::bkfu::BkfuOutcomes>([&]() -> BkfuStatus {
        // Allocated before the adapter query, so running out of memory here leaves no list behind
        // to be released.
        ZBlock<char> out{static_cast<char*>(bkfuZMalloc(BKFU_CHIP_REVISION_TEXT_SIZE))};
        if (!out) return BKFU_ERR_NO_MEMORY;
        const BkfuStatus base = bkfuGetFirmwareImageSupportedAdapters(list, count, image, imageSize);
        if (base != BKFU_SUCCESS) {
            bkfuLogMessage(BKFU_LOG_ERROR, "Failure retrieving cardList (%u)", base);
            *text = out.release();
            return base;
        }
        // The adapters' families decide which revisions the region codes imply in the loop below.
        bool k4x = false;
        bool dervaan = false;
        for (const SBkfuSupportedAdapter& a : std::span(*list, *count)) {
            k4x = k4x || bkfuIsK4XDevice(static_cast<std::int32_t>(a.DeviceID)) != 0;
            dervaan = dervaan || bkfuIsDervaanDevice(static_cast<std::int32_t>(a.DeviceID)) != 0;
        }
        std::array<std::uint16_t, BKFU_MAX_CHIP_REVISIONS> revisions{};
        std::uint32_t n = 0;
        const std::uint32_t entries = bkfuILT_Header_GetNumOfRegionEntries(image, imageSize);
        // The last region entry is left out: five entries visit indexes 0 to 3. Writing i + 1 <
        // entries also avoids a wrap when there are none.
        for (std::uint32_t i = 0; i + 1 < entries; ++i) {
            const ILT_Region_t* r = bkfuILT_Region_GetRegionByIndex(image, imageSize, static_cast<std::uint16_t>(i));
            if (r == nullptr) break;
            // The entry's own revision is added before the implied ones, and that order carries
            // into the text. A K4X image with regions 0x74 and 0x97, both of revision 0, collects
            // {0, 0x54, 0x58} and prints "B0, C0".
            bkfuAddChipIDToList(r->chipRevision, revisions.data(), &n);
            if (dervaan && r->regionCode == 0x01)
                for (const std::uint16_t d : kDervaanRevisions) bkfuAddChipIDToList(d, revisions.data(), &n);
            if (k4x && r->regionCode == kK4XNicFirmware) bkfuAddChipIDToList(kFirstK4XRevision, revisions.data(), &n);
            if (k4x && r->regionCode == kNicFirmware) bkfuAddChipIDToList(kLaterK4XRevision, revisions.data(), &n);
        }
        const std::string names = revision_text(std::span(revisions.data(), n));
        std::snprintf(out.get(), BKFU_CHIP_REVISION_TEXT_SIZE, "%s", names.c_str());
        bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetFirmwareImageSupportedAdaptersV2: chip revisions [%s]", out.get());
        *text = out.release();
        return BKFU_SUCCESS;
    });
}

// Tests for FC firmware of series 24 and 25 first, and for a match returns a fixed device list
// with the text "NA". Any other image goes to the V2 query. The caller owns both the list and the
// text.
BkfuStatus bkfuGetFirmwareImageSupportedAdaptersV3(SBkfuSupportedAdapter** list, uint32_t* count, char** text,
                                                   const uint8_t* image, uint32_t imageSize) {
    if (list == nullptr || count == nullptr || text == nullptr) return BKFU_ERR_FAILED;
    *count = 0;
    *list = nullptr;
    if (image == nullptr) return BKFU_ERR_FAILED;
    for (const FcFirmwareGeneration& g : kFcGenerations) {
        if (bkfuValidateFCFirmwareImage(image, imageSize, g.series, 2) == 0) continue;
        ZBlock<SBkfuSupportedAdapter> entries{
            static_cast<SBkfuSupportedAdapter*>(bkfuZMalloc(g.count * sizeof(SBkfuSupportedAdapter)))};
        if (!entries) return BKFU_ERR_NO_MEMORY;
        for (std::size_t i = 0; i < g.count; ++i)
            entries.get()[i] = SBkfuSupportedAdapter{g.devices[i], BKFU_MAKER_VENDOR_ID, kAnySubsystem, kAnySubsystem};
        // Both blocks exist before an output is set, so a failed allocation leaves the list null
        // and the count zero, and the first block is freed by its owner.
        ZBlock<char> na{static_cast<char*>(bkfuZMalloc(BKFU_FC_FIRMWARE_TEXT_SIZE))};
        if (!na) return BKFU_ERR_NO_MEMORY;
        std::snprintf(na.get(), BKFU_FC_FIRMWARE_TEXT_SIZE, "NA");
        bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetFirmwareImageSupportedAdaptersV3: FC firmware of series %s", g.series);
        *list = entries.release();
        *count = static_cast<std::uint32_t>(g.count);
        *text = na.release();
        return BKFU_SUCCESS;
    }
    return bkfuGetFirmwareImageSupportedAdaptersV2(list, count, text, image, imageSize);
}

}  // extern "C"
