// The existing and new versions of a converged or newer adapter: the
// existing side from wherever the adapter's family keeps it (firmware
// region, Flash Memo Block or VPD), the new multi-boot version and build
// date from an image file, the comparison before an update and the displays.
#include "cnaversions_internal.h"
#include "morix_boundary.h"

#include "imagefile.h"
#include "versiontext.h"

#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "iltentry_internal.h"
#include "morix/logmessage.h"
#include "morix/preserve.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/vpd.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace {

// Fills the Existing and New sides of an SCnaFlashImageVersions record and compares them. The chip
// type picks one source for the existing side: the firmware region, the Flash Memo Block or a
// table of VPD keywords. The new side comes from an image file, which is read whole, stripped of
// any package header and accepted only if the layout table signature matches.
// GetFlashImageVersionPreUpdateInfo runs both reads and then compares the multi-boot versions as
// six-digit texts, so the record has to be filled before CompareCNAFlashImageVersion says anything
// useful. The display functions print the New side only, while the adapter print uses the Existing
// side.
constexpr int kFirstFirmwareBlockChip = 10, kLastFirmwareBlockChip = 12;
constexpr int kFirstMemoChip = 25;
constexpr int kPrintableChip = 15;  // the only chip type whose version the print shows

// ---- VPD keywords ----

constexpr std::size_t kVpdValueSize = 256;

// How a value's text is cut into parts: TwoPart goes by fixed columns, Firmware by columns or dots
// depending on the length, Digits by counting digits and passing over everything else.
enum class VpdParse { TwoPart, Firmware, Digits };
// The part of the record a keyword fills. Several keywords share MultiBoot, and that shared value
// is what lets vpd_versions treat them as alternatives.
enum class VpdField { FcEfi, RiscFirmware, FcBios, FcFCode, MultiBoot, FamilyFirmware };

// One row of the reading plan. A new keyword needs only a row here, unless it brings a new field
// or text form, which also needs a case in store_vpd_value or parse_vpd_value.
struct VpdKeyword {
    const char* keyword;
    VpdField field;
    VpdParse parse;
};

// In reading order. The multi-boot keywords are alternatives: the first one
// found ends their run.
constexpr VpdKeyword kVpdKeywords[] = {
    {"V1", VpdField::FcEfi, VpdParse::TwoPart},    {"V3", VpdField::RiscFirmware, VpdParse::Firmware},
    {"V4", VpdField::FcBios, VpdParse::TwoPart},   {"V5", VpdField::FcFCode, VpdParse::TwoPart},
    {"VV", VpdField::MultiBoot, VpdParse::Digits}, {"RM", VpdField::MultiBoot, VpdParse::Digits},
    {"V9", VpdField::MultiBoot, VpdParse::Digits}, {"VA", VpdField::FamilyFirmware, VpdParse::Digits},
};

// Where the family firmware version keeps its parts: major, minor, build,
// subminor; the VPD gives no build.
constexpr std::size_t kFfvMajor = 0, kFfvMinor = 1, kFfvSubminor = 3;

// A number from the digits at the start of `text`, kept modulo 256 as the
// byte it is stored in.
uint8_t leading_number(std::string_view text) {
    // The wrap at each step gives the same result as one wrap at the end: "300" runs 3, 30, 44,
    // and 300 modulo 256 is 44. Empty text or a leading non-digit gives 0.
    uint8_t value = 0;
    for (const char c : text) {
        // The cast matters because isdigit is undefined for a negative char, which a byte above
        // 127 can be.
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) break;
        value = static_cast<uint8_t>(value * 10 + (c - '0'));
    }
    return value;
}

// Characters `first` to `last` (counted from 1), as far as the text goes.
std::string_view characters(std::string_view text, std::size_t first, std::size_t last) {
    // Without this test a start past the end would make substr throw. A range that is only partly
    // there is shortened by substr, so characters 1 to 2 of "5" are "5".
    if (text.size() < first) return {};
    return text.substr(first - 1, last - first + 1);
}

std::array<uint8_t, 3> parse_vpd_value(VpdParse parse, std::string_view text) {
    switch (parse) {
    case VpdParse::TwoPart: {
        // The third part is padding that gives all parsers one result type; put_two drops it again
        // for the two-part fields.
        const auto parts = morix::vpd_two_part_version(text);
        return {parts[0], parts[1], 0};
    }
    case VpdParse::Firmware: return morix::vpd_firmware_version(text);
    case VpdParse::Digits: return morix::vpd_digit_version(text);
    }
    return {};
}

// Writes the Existing side only and ignores the third part, so the New side taken from an image
// file is not disturbed.
void put_two(SFlashVersionPair2& pair, const std::array<uint8_t, 3>& parts) {
    std::copy_n(parts.begin(), 2, pair.Existing);
}

// Stores one keyword's value, or what its failed read leaves: the boot-code
// fields 0, the others as they were.
void store_vpd_value(VpdField field, const std::array<uint8_t, 3>* parts, SCnaFlashImageVersions& v) {
    // Stands in for the parts of a failed read, so a two-part boot-code field ends as 0, 0 and
    // does not keep an older value.
    static constexpr std::array<uint8_t, 3> kNone{};
    switch (field) {
    case VpdField::FcEfi: put_two(v.FcEfiVersion, parts != nullptr ? *parts : kNone); break;
    case VpdField::FcBios: put_two(v.FcBiosVersion, parts != nullptr ? *parts : kNone); break;
    case VpdField::FcFCode: put_two(v.FcFCodeVersion, parts != nullptr ? *parts : kNone); break;
    case VpdField::RiscFirmware:
        if (parts != nullptr) std::copy(parts->begin(), parts->end(), v.RiscFwVersion.Existing);
        break;
    case VpdField::MultiBoot:
        // Clearing comes before the null check, so a failed multi-boot keyword leaves 0, 0, 0
        // here, unlike RiscFirmware and FamilyFirmware, which keep what the caller had.
        std::copy(kNone.begin(), kNone.end(), v.MbiVersion.Existing);
        if (parts != nullptr) std::copy(parts->begin(), parts->end(), v.MbiVersion.Existing);
        break;
    case VpdField::FamilyFirmware:
        if (parts == nullptr) break;
        // The third digit pair goes to slot 3, not slot 2: "010203" stores 1, 2 and 3 in slots 0,
        // 1 and 3, and slot 2 keeps its earlier content.
        v.ExistingFfvVersion[kFfvMajor] = (*parts)[0];
        v.ExistingFfvVersion[kFfvMinor] = (*parts)[1];
        v.ExistingFfvVersion[kFfvSubminor] = (*parts)[2];
        break;
    }
}

// The VPD's versions; the status of the last multi-boot keyword tried.
uint32_t vpd_versions(const SDMDevice& device, SCnaFlashImageVersions& v) {
    bool multi_boot_found = false;
    int multi_boot_status = 0;
    for (const VpdKeyword& row : kVpdKeywords) {
        const bool multi_boot = row.field == VpdField::MultiBoot;
        // Once one alternative has been read, the later ones are skipped, since store_vpd_value
        // would overwrite the version or clear it on a failed read.
        if (multi_boot && multi_boot_found) continue;
        // A fresh zeroed buffer for each keyword keeps a shorter value from being followed by the
        // tail of the one before.
        std::array<char, kVpdValueSize> value{};
        const int status = retrieveSpecificVpdField(&device, row.keyword, value.data(), value.size());
        if (multi_boot) {
            // Only multi-boot keywords reach the result. If VV fails and RM succeeds, V9 is
            // skipped and the result is 0; if all three fail, it is the status of V9. A failed V1
            // or V3 shows only in the log.
            multi_boot_status = status;
            multi_boot_found = status == 0;
        }
        if (status != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetExistingCNAFlashImageVersions: VPD keyword %s not read (%d)",
                           row.keyword, status);
            store_vpd_value(row.field, nullptr, v);
            continue;
        }
        // strnlen stops at the buffer's end, so a value that fills all 256 bytes without a
        // terminator is still bounded.
        const std::array<uint8_t, 3> parts =
            parse_vpd_value(row.parse, std::string_view(value.data(), strnlen(value.data(), value.size())));
        store_vpd_value(row.field, &parts, v);
    }
    return static_cast<uint32_t>(multi_boot_status);
}

// The multi-boot version of the block that the last update left.
uint32_t memo_block_version(SDMDevice& device, SCnaFlashImageVersions& v) {
    // The record is written only after a successful read, so on failure the caller's multi-boot
    // version stays, where the VPD path would have set it to zeros.
    SFlashMemoBlock block{};
    const uint32_t status = GetAdapterFlashMemoBlock(&device, &block);
    if (status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetExistingCNAFlashImageVersions: no Flash Memo Block (%u)", status);
        return status;
    }
    std::copy(std::begin(block.MbiVersion), std::end(block.MbiVersion), v.MbiVersion.Existing);
    return 0;
}

// ---- Image files ----

// The whole file, or the status that stopped its read.
uint32_t read_image_file(const char* path, std::vector<uint8_t>& bytes) {
    morix::flash::FileBytes file = morix::flash::read_file_start(path);
    // The step tells how far the read got, and each early stop has its own status. Only an
    // unopened file gets CNA_VERSIONS_FILE_UNOPENED, which GetFlashImageVersionPreUpdateInfo later
    // tells apart from the other failures.
    switch (file.step) {
    case morix::flash::FileStep::Measured: return static_cast<uint32_t>(file.measure_status);
    case morix::flash::FileStep::NoMemory:
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "GetExistingAndNewFlashImageVersions: Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    case morix::flash::FileStep::Opened:
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "GetExistingAndNewFlashImageVersions: Unable to open %s!", path);
        return CNA_VERSIONS_FILE_UNOPENED;
    case morix::flash::FileStep::Read: break;
    }
    // A file that shrank since it was measured is not read as if it were whole.
    if (!file.ok()) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "GetExistingAndNewFlashImageVersions: Unable to read %s!", path);
        return CNA_VERSIONS_FILE_UNREADABLE;
    }
    // The bytes are handed over only on success; on every other path the caller's vector is left
    // alone.
    bytes = std::move(file.bytes);
    return 0;
}

// The image behind any PLDM package header; empty when the header claims
// more bytes than the file has.
// ---- Displays ----

using NewParts = const uint8_t* (*)(const SCnaFlashImageVersions&);

// One console line. The function picks the New side of a field and count says how many of its
// bytes are shown, so count must not exceed that field's length.
struct DisplayLine {
    const char* label;
    NewParts parts;
    std::size_t count;
};

// The order here is the order on the console. The lambdas capture nothing, which is what lets them
// convert to the plain function pointers of NewParts.
constexpr DisplayLine kDisplayLines[] = {
    {"BIOS Version                      : ", [](const SCnaFlashImageVersions& v) { return v.FcBiosVersion.New; }, 2},
    {"FCode Version                     : ", [](const SCnaFlashImageVersions& v) { return v.FcFCodeVersion.New; }, 2},
    {"UEFI Version                      : ", [](const SCnaFlashImageVersions& v) { return v.FcEfiVersion.New; }, 2},
    {"Firmware Version                  : ", [](const SCnaFlashImageVersions& v) { return v.RiscFwVersion.New; }, 3},
    {"PXE Boot Version                  : ", [](const SCnaFlashImageVersions& v) { return v.NicBiosVersion.New; }, 2},
    {"NIC FCode Version                 : ", [](const SCnaFlashImageVersions& v) { return v.NicFCodeVersion.New; }, 2},
    {"NIC EFI Version                   : ", [](const SCnaFlashImageVersions& v) { return v.NicEfiVersion.New; }, 2},
    {"MPI Version                       : ", [](const SCnaFlashImageVersions& v) { return v.MpiFwVersion.New; }, 3},
    {"EDC Version                       : ", [](const SCnaFlashImageVersions& v) { return v.EdcFwVersion.New; }, 3},
};

uint32_t display_new_versions(const SCnaFlashImageVersions* versions) {
    // A null record prints nothing and still reports 0, so the status does not show whether lines
    // were printed.
    if (versions == nullptr) return 0;
    for (const DisplayLine& line : kDisplayLines) {
        const morix::flash::VersionText text =
            morix::flash::version_text(std::span<const uint8_t>(line.parts(*versions), line.count));
        zefxPrint("%s%s\n", line.label, text.data());
    }
    return 0;
}

// Pads each part to two digits, so 1, 2, 3 becomes "010203". While all parts are below 100 the
// texts have equal length and their text order is the numeric order, which
// CompareCNAFlashImageVersion relies on.
morix::flash::VersionText six_digits(const uint8_t* parts) {
    morix::flash::VersionText text{};
    std::snprintf(text.data(), text.size(), "%02d%02d%02d", parts[0], parts[1], parts[2]);
    return text;
}

}  // namespace

namespace morix {

// The columns are fixed and character 3 is skipped whatever it is: "02.17" gives 2 and 17. A major
// number of one digit has to be padded, because "2.17" would give 2 and 7.
std::array<uint8_t, 2> vpd_two_part_version(std::string_view text) {
    return {leading_number(characters(text, 1, 2)), leading_number(characters(text, 4, 5))};
}

std::array<uint8_t, 3> vpd_firmware_version(std::string_view text) {
    // The two column forms are recognised by length alone: "08.07.00" has 8 characters and gives
    // 8, 7, 0, while "008.007.100" has 11 and gives 8, 7, 100.
    if (text.size() == 8)
        return {leading_number(characters(text, 1, 2)), leading_number(characters(text, 4, 5)),
                leading_number(characters(text, 7, 8))};
    if (text.size() == 11)
        return {leading_number(characters(text, 1, 3)), leading_number(characters(text, 5, 7)),
                leading_number(characters(text, 9, 11))};
    // Starting from zeros is what makes missing pieces 0. "8.7" fills two parts and leaves the
    // loop at the missing second point.
    std::array<uint8_t, 3> parts{};
    std::size_t start = 0;
    for (uint8_t& part : parts) {
        if (start > text.size()) break;
        const std::size_t point = text.find('.', start);
        part = leading_number(text.substr(start, point == std::string_view::npos ? text.npos : point - start));
        if (point == std::string_view::npos) break;
        // After a trailing point start equals the text's size, which find and substr both accept,
        // so "8.7." ends with an empty third piece and gives 8, 7, 0.
        start = point + 1;
    }
    return parts;
}

std::array<uint8_t, 3> vpd_digit_version(std::string_view text) {
    std::array<char, 6> digits{};
    std::size_t count = 0;
    for (const char c : text) {
        // Checked before the store, so a seventh digit cannot be written past the array; further
        // digits are ignored.
        if (count == digits.size()) break;
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) digits[count++] = c;
    }
    const std::string_view all(digits.data(), count);
    // The pairs are counted over the collected digits, not over the original pieces. "03.10.05"
    // gives 3, 10, 5, but "1.23.4" collects 1234 and gives 12, 34, 0.
    return {leading_number(characters(all, 1, 2)), leading_number(characters(all, 3, 4)),
            leading_number(characters(all, 5, 6))};
}

uint32_t image_file_new_versions(std::span<const uint8_t> file, SCnaFlashImageVersions& versions) {
    const morix::flash::PackagedImage unwrapped = morix::flash::unwrap_pldm_image(file);
    const std::span<const uint8_t> image = unwrapped.image;
    // The wrapped image is used only if it lies within the file; otherwise the header check below
    // would work on a span that is not the image.
    if (!unwrapped.fits) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetExistingAndNewFlashImageVersions: PLDM header longer than the file!");
        return CNA_VERSIONS_NO_LAYOUT_TABLE;
    }
    // The header checks take the bytes they may read, so a short image has
    // no header rather than one read past its end.
    const uint32_t size = morix::length32(image.size());
    // Here 0 means that the signature does not match. The test has to come before the build date
    // and version are taken, so a file without the table leaves the record unchanged.
    if (ILT_Header_CompareSignature(image.data(), size) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ILT signature not match!");
        return CNA_VERSIONS_NO_LAYOUT_TABLE;
    }
    GetILTImageBuildDate(image.data(), size, &versions);
    const auto header = image.subspan(offsetof(ILT_Header_t, imageVersion), sizeof versions.MbiVersion.New);
    std::copy(header.begin(), header.end(), versions.MbiVersion.New);
    return 0;
}

}  // namespace morix

extern "C" {

uint32_t GetExistingCNAFlashImageVersions(SDMDevice* device, SCnaFlashImageVersions* versions) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || versions == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const int chip = CoreGetYDQType(device);
        // Chip types 10 to 12 use the firmware region and 25 upwards the memo block. What remains,
        // below 10 and 13 to 24, falls through to the VPD.
        if (chip >= kFirstFirmwareBlockChip && chip <= kLastFirmwareBlockChip)
            return getMBImageVersionInFirmwareFromAdapter(device, versions);
        if (chip >= kFirstMemoChip) return memo_block_version(*device, *versions);
        return vpd_versions(*device, *versions);
    });
}

uint32_t GetExistingAndNewFlashImageVersions(SDMDevice* device, const char* path, SCnaFlashImageVersions* versions) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (versions == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        // A null device is allowed here and means that only the image file is read, leaving the
        // Existing side as the caller set it.
        if (device != nullptr) {
            // This status is only logged: an adapter whose version cannot be read does not keep
            // the new version from being taken from the file.
            const uint32_t existing = GetExistingCNAFlashImageVersions(device, versions);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetExistingAndNewFlashImageVersions: existing versions status %u",
                           existing);
        }
        std::vector<uint8_t> file;
        if (const uint32_t status = read_image_file(path, file); status != 0) return status;
        const uint32_t status = morix::image_file_new_versions(file, *versions);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetExistingAndNewFlashImageVersions: new version %s",
                       six_digits(versions->MbiVersion.New).data());
        return status;
    });
}

int CompareCNAFlashImageVersion(const SCnaFlashImageVersions* versions) {
    // A null record gives 0, the same answer as two equal versions. Otherwise the sign follows the
    // existing version: negative when it is the lower text, positive when it is the higher.
    if (versions == nullptr) return 0;
    const morix::flash::VersionText existing = six_digits(versions->MbiVersion.Existing);
    const morix::flash::VersionText fresh = six_digits(versions->MbiVersion.New);
    return std::string_view(fresh.data()).compare(existing.data());
}

int GetFlashImageVersionPreUpdateInfo(SDMDevice* device, const char* path, SCnaFlashImageVersions* versions) {
    const uint32_t status = GetExistingAndNewFlashImageVersions(device, path, versions);
    // Tested before the general failure so that a caller can tell a file that would not open from
    // the other errors.
    if (status == CNA_VERSIONS_FILE_UNOPENED) return CNA_PRE_UPDATE_FILE_UNOPENED;
    if (status != 0) return CNA_PRE_UPDATE_FAILED;
    const morix::flash::VersionText existing = six_digits(versions->MbiVersion.Existing);
    const morix::flash::VersionText fresh = six_digits(versions->MbiVersion.New);
    // An older image is another version as much as a newer one.
    if (CompareCNAFlashImageVersion(versions) != 0) {
        TUVOLogMessage(
            MESSAGE_TYPE_DEBUG,
            "GetFlashImageVersionPreUpdateInfo: Updating from the current version v%s to the new version v%s",
            existing.data(), fresh.data());
        return CNA_PRE_UPDATE_OTHER_VERSION;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   "GetFlashImageVersionPreUpdateInfo: Updating from the current version v%s to the same version v%s",
                   existing.data(), fresh.data());
    return CNA_PRE_UPDATE_SAME_VERSION;
}

void PrintCNAFlashImageVersionFromAdapter(SDMDevice* device) {
    zefxPrint("\n    Flash Image (CNA): ");
    // Chip type 15 lies in the VPD range of GetExistingCNAFlashImageVersions, so the version
    // printed below comes from the first multi-boot keyword that could be read.
    if (CoreGetYDQType(device) != kPrintableChip) {
        zefxPrint("\tCurrent Version: N/A\n");
        return;
    }
    SCnaFlashImageVersions versions{};
    if (GetExistingCNAFlashImageVersions(device, &versions) != 0) {
        zefxPrint("N/A\n");
        return;
    }
    zefxPrint("\tCurrent Version: v%s\n", six_digits(versions.MbiVersion.Existing).data());
}

// Prints the same lines as DisplayCNAK4XFlashComponentVersions; a change to kDisplayLines shows in
// both.
uint32_t DisplayFlashComponentVersions(const SCnaFlashImageVersions* versions) {
    return display_new_versions(versions);
}

uint32_t DisplayCNAK4XFlashComponentVersions(const SCnaFlashImageVersions* versions) {
    return display_new_versions(versions);
}

}  // extern "C"
