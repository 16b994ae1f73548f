// Versions out of a multi-boot image: the option-ROM version walks of every
// family, the Duv version readers, the FC boot-code reader of one region and
// the component report; and the time stamp the layout table gets when an
// image is written. Image files are outside input: a walk stays inside the
// chain it was given, a reader inside its component, and the stamp inside
// both tables.
#include "imageversions_internal.h"

#include "biosutils_internal.h"
#include "components_internal.h"
#include "familyvalidation_internal.h"
#include "flashversions_internal.h"
#include "morix/logmessage.h"
#include "morix_boundary.h"
#include "pciheader_internal.h"
#include "morix/print.h"

#include "brenik/byteorder.h"
#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>

namespace {

using morix::BootImageKind;
using morix::OptionRomWalk;

// ---- Option-ROM walks ----------------------------------------------------

std::optional<BootImageKind> kind_of(const SPciDataStructure& pcir) {
    // The tests run in this order and the first that accepts the image decides its kind. An image
    // that none accepts gives no value, which the chain walk answers as a broken chain.
    if (IsBiosImage(&pcir) != 0) return BootImageKind::Bios;
    if (IsPXEImage(&pcir) != 0) return BootImageKind::Pxe;
    if (IsFcodeImage(&pcir) != 0) return BootImageKind::FCode;
    if (IsEfiImage(&pcir) != 0) return BootImageKind::Efi;
    return std::nullopt;
}

using Cna = SCnaFlashImageVersions;
using PairField = SFlashVersionPair2 Cna::*;

// The fields of one adapter function, by image kind; null where the
// function takes no image of that kind.
struct FunctionFields {
    // These are pointers to members, not addresses: they name a slot in any versions record and
    // need a record to be applied to. A null one must be tested for before it is used with `.*`.
    PairField bios;
    PairField pxe;
    PairField fcode;
    PairField efi;
};

// BIOS and PXE images share one slot here, so in a chain holding both, the later image's version
// replaces the earlier one.
constexpr FunctionFields kNic{&Cna::NicBiosVersion, &Cna::NicBiosVersion, &Cna::NicFCodeVersion, &Cna::NicEfiVersion};
constexpr FunctionFields kIscsi{&Cna::IscsiBiosVersion, &Cna::IscsiBiosVersion, &Cna::IscsiFCodeVersion,
                                &Cna::IscsiEfiVersion};
constexpr FunctionFields kFc{&Cna::FcBiosVersion, &Cna::FcBiosVersion, &Cna::FcFCodeVersion, &Cna::FcEfiVersion};
// The first converged family's FCoE function boots no PXE image.
constexpr FunctionFields kFcWithoutPxe{&Cna::FcBiosVersion, nullptr, &Cna::FcFCodeVersion, &Cna::FcEfiVersion};
// Kept apart from the FC slots because one walk can serve both functions: Wenna lists 0x8031 with
// these fields and 0x2031 with the FC ones, and neither overwrites the other in a shared record.
constexpr FunctionFields kFcoe{&Cna::FcoeBiosVersion, &Cna::FcoeBiosVersion, &Cna::FcoeFCodeVersion,
                               &Cna::FcoeEfiVersion};

// The walk and the device ID together form the key; a device ID alone selects nothing. The fields
// pointer refers to one of the constants above, so rows own nothing and may share a target.
struct WalkRow {
    OptionRomWalk walk;
    std::uint16_t device_id;
    const FunctionFields* fields;
};

// Which function's fields a walk fills for a device. The K4X family keeps
// its FCoE function's versions in the FC fields; a device not listed for a
// walk (the K4X NIC partition 0x8023 among them) takes no image at all.
constexpr WalkRow kWalkRows[] = {
    {OptionRomWalk::Dervaan, 0x8000, &kNic}, {OptionRomWalk::Dervaan, 0x8001, &kFcWithoutPxe},
    {OptionRomWalk::K4X, 0x8020, &kNic},     {OptionRomWalk::K4X, 0x8021, &kFc},
    {OptionRomWalk::K4X, 0x8022, &kIscsi},   {OptionRomWalk::Wenna, 0x8030, &kNic},
    {OptionRomWalk::Wenna, 0x8031, &kFcoe},  {OptionRomWalk::Wenna, 0x8032, &kIscsi},
    {OptionRomWalk::Wenna, 0x2031, &kFc},    {OptionRomWalk::Drusa, 0x8040, &kNic},
    {OptionRomWalk::Drusa, 0x8044, &kFcoe},  {OptionRomWalk::Drusa, 0x8042, &kIscsi},
    {OptionRomWalk::Pelko, 0x2071, &kFc},    {OptionRomWalk::Pelko, 0x2171, &kFc},
    {OptionRomWalk::Pelko, 0x2271, &kFc},    {OptionRomWalk::Pelko, 0x2371, &kFc},
    {OptionRomWalk::Pelko, 0x2871, &kFc},    {OptionRomWalk::Pelko, 0x2971, &kFc},
    {OptionRomWalk::Pelko, 0x2261, &kFc},    {OptionRomWalk::Pelko, 0x2A61, &kFc},
    {OptionRomWalk::Pelko, 0x2B61, &kFc},    {OptionRomWalk::Pelko, 0x2081, &kFc},
};

// The name serves only as the prefix of the walk's log lines. The return after the switch covers a
// value outside the enumeration; a new walk needs its own case to be told apart in the log.
const char* walk_name(OptionRomWalk walk) {
    switch (walk) {
    case OptionRomWalk::Dervaan: return "GetImageVersions";
    case OptionRomWalk::K4X: return "GetK4XImageVersions";
    case OptionRomWalk::Wenna: return "GetWennaImageVersions";
    case OptionRomWalk::Drusa: return "GetDrusaImageVersions";
    case OptionRomWalk::Pelko: return "GetPelkoImageVersions";
    }
    return "option-ROM walk";
}

// Gives null for a pair that has no row. Device 0x2031, for example, is found for the Wenna walk
// but not for the Pelko walk. The caller has to keep that null apart from a row whose individual
// field is null.
const FunctionFields* fields_for(OptionRomWalk walk, std::uint16_t device_id) {
    const auto* row = std::find_if(std::begin(kWalkRows), std::end(kWalkRows),
                                   [&](const WalkRow& r) { return r.walk == walk && r.device_id == device_id; });
    return row == std::end(kWalkRows) ? nullptr : row->fields;
}

// A null result has two sources: the function takes no image of this kind, or the kind lies
// outside the enumeration. The walk treats both as a refused image.
PairField field_of(const FunctionFields& fields, BootImageKind kind) {
    switch (kind) {
    case BootImageKind::Bios: return fields.bios;
    case BootImageKind::Pxe: return fields.pxe;
    case BootImageKind::FCode: return fields.fcode;
    case BootImageKind::Efi: return fields.efi;
    }
    return nullptr;
}

// The null tests come first because the span is built from the chain pointer and the record is
// passed on by reference. A null argument therefore gets the same status as a damaged chain.
std::uint32_t cna_walk(OptionRomWalk walk, const std::uint8_t* chain, std::uint32_t size,
                       SCnaFlashImageVersions* versions, std::uint16_t device_id) {
    if (chain == nullptr || versions == nullptr) return BOOT_CODE_CHAIN_BROKEN;
    return morix::walk_option_rom_versions(walk, std::span(chain, size), device_id, *versions);
}

// ---- Time stamp ----------------------------------------------------------

constexpr std::size_t kChecksumAt = offsetof(ILT_Header_t, tableChecksum);
constexpr std::uint8_t kStampZero = 0;
// A fixed value, 20 in decimal, not computed from the clock; the entry's year field separately
// holds the full four-digit year.
constexpr std::uint8_t kStampCentury = 0x14;

// Byte offset of the time-stamp entry, when the header (within `size`)
// counts at least one entry and the entry lies within `limit` bytes.
std::optional<std::size_t> timestamp_at(const std::uint8_t* table, std::uint32_t size, std::uint64_t limit) {
    // The count is widened to 64 bits before it is multiplied, so a large count from the file
    // cannot wrap to a small offset. The offset is taken from the start of the table, header
    // included: a count of 5 gives 5 * ILT_RECORD_SIZE.
    const std::uint64_t entries = ILT_Header_GetNumOfRegionEntries(table, size);
    if (entries == 0) return std::nullopt;
    const std::uint64_t at = entries * ILT_RECORD_SIZE;
    // An entry that ends exactly at the limit is accepted. The limit is the caller's choice:
    // stamping passes the table's own length, while the reader of an existing stamp passes the
    // whole buffer size.
    if (at + sizeof(ILT_Timestamp_t) > limit) return std::nullopt;
    return static_cast<std::size_t>(at);
}

// Works on a local copy of the entry that already holds the source's stamp, so a field not written
// here keeps its old value. The profile decides whether the two constant fields are set even when
// the local time cannot be had.
void write_local_time(ILT_Timestamp_t& entry, const morix::TimeStampProfile& profile) {
    if (profile.mark_without_local_time) {
        entry.zero = kStampZero;
        entry.century = kStampCentury;
    }
    const std::time_t now = brenik::timeseam::now();
    std::tm local{};
    // A failed conversion is not an error for the caller: the date and time stay as copied, and
    // the table still gets its checksum and counts as stamped.
    if (localtime_r(&now, &local) == nullptr) {
        morix::log_to(*profile.log, morix::LogLevel::debug, "%s: no local time, the time stamp is kept", profile.name);
        return;
    }
    // The C library counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 is
    // stored as year 2024, month 1. Day, hour and minute need no adjustment.
    entry.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    entry.month = static_cast<std::uint8_t>(local.tm_mon + 1);
    entry.day = static_cast<std::uint8_t>(local.tm_mday);
    entry.hour = static_cast<std::uint8_t>(local.tm_hour);
    entry.minute = static_cast<std::uint8_t>(local.tm_min);
    entry.zero = kStampZero;
    entry.century = kStampCentury;
}

// Takes raw bytes and copies them into a local entry, since a position inside a byte buffer need
// not be aligned for the structure. The caller must have checked that a whole entry lies there.
void log_stamp(const morix::LogSink& log, const char* what, const std::uint8_t* entry_bytes) {
    ILT_Timestamp_t entry;
    std::memcpy(&entry, entry_bytes, sizeof entry);
    morix::log_to(log, morix::LogLevel::debug, "%s: %02d/%02d/%04d %02d:%02d", what, entry.month, entry.day, entry.year,
                  entry.hour, entry.minute);
}

// ---- Duv versions --------------------------------------------------------

constexpr std::size_t kDuvVersionAt = 76;

// The answer is 1 whether or not a version was found, so the status tells nothing about success.
// When the component is absent or too short the field is left as the caller had it. Taking the
// field as a reference to an array of four makes the compiler reject a field of another size.
std::uint32_t read_duv_version(const char* name, const std::uint8_t* image, std::uint32_t image_size,
                               const ILT_Region_t* region, std::uint8_t (&field)[4]) {
    const auto component = morix::region_component(image, image_size, region);
    if (!component || component->size() < DUV_VERSION_END) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: no version within the component", name);
        return 1;
    }
    // Bytes 79 down to 76 become the version's parts in order.
    for (std::size_t i = 0; i < 4; ++i) field[i] = (*component)[kDuvVersionAt + 3 - i];
    // With component bytes 76 to 79 holding 04 03 02 01, the field becomes 1, 2, 3, 4 and the line
    // reads 1.2.3.4.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %d.%d.%d.%d", name, field[0], field[1], field[2], field[3]);
    return 1;
}

// ---- Component report ----------------------------------------------------

using Fcv = SFlashComponentsVersion;
using Reader = std::uint32_t (*)(const std::uint8_t*, std::uint32_t, const ILT_Region_t*, std::uint16_t, Fcv*);

// The readers and checks without a device ID, in the report's form
// (GetFCBootCodeVersion has it already).
template <std::uint32_t (*Check)(const std::uint8_t*, std::uint32_t, const ILT_Region_t*, Fcv*)>
std::uint32_t without_device(const std::uint8_t* image, std::uint32_t size, const ILT_Region_t* region, std::uint16_t,
                             Fcv* versions) {
    // The check is a template argument, so each one yields a plain function of its own whose
    // address fits the Reader type; the device ID is accepted and dropped.
    return Check(image, size, region, versions);
}

// One printed version: the first `parts` bytes of a field.
struct VersionLine {
    // The format must have exactly as many integer conversions as there are parts. It is chosen at
    // run time, so the compiler does not check the match.
    const char* format;
    std::size_t field;  // offset in SFlashComponentsVersion
    std::size_t parts;  // 3 or 4
};

// Ties a region code to the function that fills the versions record and to the lines printed from
// it. The offsets in the lines must name the fields that the reader fills for that code, or the
// report shows unrelated values.
struct ReportRow {
    std::uint16_t code;
    Reader reader;
    std::uint8_t failure;              // the status when the check answers 0; 0 when it cannot fail
    std::array<VersionLine, 3> lines;  // unused lines have no format
};

// Codes 0x07 and 0x11 share one reader, which looks at the region code itself to choose the main
// or the expansion fields; the rows differ in which of those they print. A row with empty braces,
// such as 0x9E, is checked but prints no version.
constexpr ReportRow kReportRows[] = {
    {0x01,
     without_device<GetRiscFirmwareVersionFromFlashImage>,
     0,
     {{{"Firmware version: %d.%d.%d", offsetof(Fcv, RiscFwVersion), 3}}}},
    {0x07,
     GetFCBootCodeVersion,
     0,
     {{{"BIOS version: %d.%d.%d", offsetof(Fcv, BiosVersion), 3},
       {"FCode version: %d.%d.%d", offsetof(Fcv, FCodeVersion), 3},
       {"EFI version: %d.%d.%d", offsetof(Fcv, UefiVersion), 3}}}},
    {0x11,
     GetFCBootCodeVersion,
     0,
     {{{"BIOS Exp. version: %d.%d.%d", offsetof(Fcv, ExpBiosVersion), 3},
       {"FCode Exp. version: %d.%d.%d", offsetof(Fcv, ExpFCodeVersion), 3},
       {"EFI Exp. version: %d.%d.%d", offsetof(Fcv, ExpUefiVersion), 3}}}},
    {0x13,
     without_device<ValidateFwPreloadArea>,
     REGION_STATUS_FW_PRELOAD,
     {{{"Fw Preload Area version: %02x.%02x.%02x", offsetof(Fcv, FwPreloadVersion), 3}}}},
    {0x9E, without_device<ValidateVintSignatureRegion>, REGION_STATUS_SIGNATURE, {}},
    {0xBA,
     without_device<ValidateFcBoardConfig>,
     REGION_STATUS_FC_BOARD_CONFIG,
     {{{"FC Board Config version: %02x.%02x.%02x", offsetof(Fcv, FcBrdCfgVersion), 3}}}},
    {0xCF,
     without_device<ValidateDUVBoardConfig>,
     REGION_STATUS_DUV_BOARD_CONFIG,
     {{{"FEP Board Config version: %02d.%02d.%02d", offsetof(Fcv, DuvBrdCfgVersion), 3}}}},
    {0xD1,
     without_device<GetDuvFwVersion>,
     0,
     {{{"DUV Firmware version: %02d.%02d.%02d.%02d", offsetof(Fcv, DuvFwVersion), 4}}}},
    {0xD2,
     without_device<GetDUVSoftROMVersion>,
     0,
     {{{"DUV SoftROM version: %02d.%02d.%02d.%02d", offsetof(Fcv, DuvSoftRomVersion), 4}}}},
    {0xD3,
     without_device<ValidateMpiFw>,
     0,
     {{{"MPI Fw version: %02d.%02d.%02d.%02d", offsetof(Fcv, MpiFwVersion), 4}}}},
    {0x101,
     without_device<ValidateMPISoftROM>,
     0,
     {{{"MPI SoftROM version: %02d.%02d.%02d.%02d", offsetof(Fcv, MpiSoftRomVersion), 4}}}},
    {0x102,
     without_device<ValidatePCIeSerdes>,
     REGION_STATUS_PCIE_SERDES,
     {{{"PCIe Serdes version: %02d.%02d.%02d", offsetof(Fcv, PcieSerdesVersion), 3}}}},
    {0x103,
     without_device<ValidateFcSoftROM>,
     REGION_STATUS_FC_SOFTROM,
     {{{"FC SoftROM version: %02d.%02d.%02d", offsetof(Fcv, FcSoftRomVersion), 3}}}},
};

// Report lines are formatted whole into a line buffer (longer ones cut)
// and handed to the console sink as finished text.
constexpr std::size_t kReportLineSize = 256;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Byte arguments are promoted to int on the way through the variable argument list, which is what
// the %d, %02d and %02x conversions expect.
template <typename... Args>
void print_line(const char* format, Args... args) {
    std::array<char, kReportLineSize> line{};
    std::snprintf(line.data(), line.size(), format, args...);
    // The finished text goes out as an argument of "%s", so a percent sign in it is not taken for
    // a conversion.
    zefxPrint("%s\n", line.data());
}
#pragma GCC diagnostic pop

// Reaches the field by its byte offset, which is permitted because any object may be viewed as
// bytes. A part count other than 4 is printed as three parts, so a new count needs its own branch.
void print_version(const VersionLine& line, const Fcv& versions) {
    const auto* field = reinterpret_cast<const std::uint8_t*>(&versions) + line.field;
    if (line.parts == 4) {
        print_line(line.format, field[0], field[1], field[2], field[3]);
    } else {
        print_line(line.format, field[0], field[1], field[2]);
    }
}

// A version walk that throws answers as a broken chain.
using ChainWalkOutcomes = brenik::StatusOutcomes<uint32_t, BOOT_CODE_CHAIN_BROKEN>;

}  // namespace

namespace morix {

// PXE images are known to this profile, so the closing 0, the status for an unknown image type,
// does not come into play in its walks.
const ChainWalkProfile tool_chain_walk{&tool_log_sink, GetHeaderAndData, PrintDataStructure, true, 0};

// Handles one image per turn and answers 0 only on reaching an image marked as last. Versions are
// stored as the walk goes, so a later failure leaves those of the earlier images in place. The
// callback must return null or at least two writable bytes, and the profile's log and both of its
// functions must be set.
std::uint32_t walk_option_rom_chain(std::span<const std::uint8_t> chain, std::uint16_t device_id,
                                    const VersionPlace& place, const char* name, const ChainWalkProfile& profile) {
    const LogSink& log = *profile.log;
    std::size_t at = 0;
    for (std::uint32_t number = 1;; ++number) {
        // The offset stays within the chain because the length test at the end of each turn lets
        // it advance only to a point short of the end.
        const auto rest = chain.subspan(at);
        const SPciRomHeader* header = nullptr;
        const SPciDataStructure* pcir = nullptr;
        // The image reader is told how many bytes remain, capped to what 32 bits can hold. The two
        // pointers are used only after it has answered non-zero.
        if (profile.header_and_data(rest.data(),
                                    static_cast<std::uint32_t>(std::min<std::size_t>(rest.size(), UINT32_MAX)), &header,
                                    &pcir) == 0) {
            log_to(log, LogLevel::debug, "%s: no valid image at offset 0x%zx", name, at);
            return BOOT_CODE_CHAIN_BROKEN;
        }
        const std::optional<BootImageKind> kind = kind_of(*pcir);
        if (!kind) return BOOT_CODE_CHAIN_BROKEN;  // the image reader lets no other code type through
        // Tested before a place is asked for, so a profile that does not know PXE stops here with
        // its own status and nothing is stored for this image.
        if (*kind == BootImageKind::Pxe && !profile.pxe_known) {
            log_to(log, LogLevel::debug, "%s: Unknown image type (code type %u)", name, pcir->CodeType);
            return profile.unknown_status;
        }
        std::uint8_t* field = place(*kind);
        // Null covers both an unlisted device and a listed one that lacks this kind: on the
        // Dervaan walk, device 0x8001 has its BIOS image stored but is refused at a PXE image.
        if (field == nullptr) {
            log_to(log, LogLevel::debug, "Invalid BOOTCODE Type %04X", device_id);
            return BOOT_CODE_DEVICE_REFUSED;
        }
        // The two revision bytes are swapped: CodeRevision bytes 05 02 are stored as 2, 5. Only
        // two bytes are written, so a third part of the field keeps whatever the caller put there.
        field[0] = pcir->CodeRevision[1];
        field[1] = pcir->CodeRevision[0];
        profile.print(header, pcir, number);
        // Must come before the length test: the last image may fill the rest of the chain exactly,
        // which that test would reject.
        if (IsLastImage(pcir) != 0) return 0;
        // For example, in a chain of 0x1800 bytes a first image of 0x800 moves the walk on to
        // 0x800 with 0x1000 left. A second image of 0x1000 bytes is then accepted only if it is
        // marked as last.
        const std::size_t length = GetImageLength(pcir);
        // A zero length would read the same image forever; one reaching the
        // end leaves no next image in the chain.
        if (length == 0 || length >= rest.size()) {
            log_to(log, LogLevel::debug, "%s: chain runs past its end at offset 0x%zx", name, at);
            return BOOT_CODE_CHAIN_BROKEN;
        }
        at += length;
    }
}

// Supplies the chain walk with places from the device's row. The row is looked up once, but an
// unlisted device is refused only when the first image has been read, so a chain with no valid
// image answers as broken whatever the device.
std::uint32_t walk_option_rom_versions(OptionRomWalk walk, std::span<const std::uint8_t> chain, std::uint16_t device_id,
                                       SCnaFlashImageVersions& versions) {
    const FunctionFields* fields = fields_for(walk, device_id);
    return walk_option_rom_chain(
        chain, device_id,
        [&](BootImageKind kind) -> std::uint8_t* {
            if (fields == nullptr) return nullptr;
            const PairField field = field_of(*fields, kind);
            // The image's version is the record's new (image-side) value.
            return field == nullptr ? nullptr : (versions.*field).New;
        },
        walk_name(walk));
}

// Answers 1 when the stamped copy has been written and 0 otherwise. All size tests precede the
// first write, so on a 0 from here the destination is unchanged.
std::uint32_t stamp_layout_table(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source,
                                 const TimeStampProfile& profile) {
    const LogSink& log = *profile.log;
    if (destination.data() == nullptr || source.data() == nullptr) return 0;
    const auto source_size = static_cast<std::uint32_t>(std::min<std::size_t>(source.size(), UINT32_MAX));
    const std::uint32_t length = ILT_Header_GetTableLength(source.data(), source_size);
    // The length comes from the source's header and is not trusted: it must fit both the buffer
    // read from and the one written to before anything is copied.
    if (length > source.size() || length > destination.size()) {
        log_to(log, LogLevel::debug, "%s: table length %u passes the source (%zu) or copy (%zu)", profile.name, length,
               source.size(), destination.size());
        return 0;
    }
    // N of 0 would put the entry over the header; the entry must lie in the
    // copied table (which also keeps the header's checksum field inside it).
    const std::optional<std::size_t> at = timestamp_at(source.data(), source_size, length);
    if (!at) {
        log_to(log, LogLevel::debug, "%s: no time-stamp entry within the table of %u bytes", profile.name, length);
        return 0;
    }
    // A move rather than a plain copy, so the two buffers may overlap or be the same, which allows
    // a table to be stamped in place.
    std::memmove(destination.data(), source.data(), length);
    std::uint8_t* copy = destination.data();
    // The checksum field lies inside the range that is summed, so it has to be zero first;
    // otherwise the old checksum would enter the new one.
    brenik::le::store16(copy + kChecksumAt, 0);
    ILT_Timestamp_t entry;
    std::memcpy(&entry, copy + *at, sizeof entry);
    write_local_time(entry, profile);
    std::memcpy(copy + *at, &entry, sizeof entry);
    // Computed only after the new stamp is back in the table, since the stamp is part of the sum.
    // The length is halved because the sum runs over 16-bit words: 0x200 bytes are 0x100 words.
    brenik::le::store16(copy + kChecksumAt, HLPR_Sum16(copy, length / 2));
    log_stamp(log, profile.name, copy + *at);
    return 1;
}

// Returns a view into the caller's image, not a copy, so it is valid only as long as that buffer
// is. A region of length zero gives an empty view, which is distinct from no value; callers must
// check the size before indexing.
std::optional<std::span<const std::uint8_t>> region_component(const std::uint8_t* image, std::uint32_t image_size,
                                                              const ILT_Region_t* region) {
    if (image == nullptr || region == nullptr) return std::nullopt;
    const std::uint64_t offset = HLPR_GetDoubleWord(region->offsetLow, region->offsetHigh);
    const std::uint64_t length = HLPR_GetDoubleWord(region->lengthLow, region->lengthHigh);
    // The offset is tested first so that the subtraction cannot go below zero. In an image of
    // 0x1000 bytes, offset 0x800 with length 0x800 just fits, while length 0x900 is refused.
    if (offset > image_size || length > image_size - offset) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "region 0x%X: component at 0x%llx of 0x%llx bytes lies past the image",
                       region->regionCode, static_cast<unsigned long long>(offset),
                       static_cast<unsigned long long>(length));
        return std::nullopt;
    }
    return std::span(image + offset, static_cast<std::size_t>(length));
}

}  // namespace morix

extern "C" {

// The five exported walks differ only in the walk they name, which selects the table rows and the
// log prefix. Calling the wrong one for a device usually ends in a refusal, because its ID is not
// listed there.
uint32_t GetImageVersions(const uint8_t* chain, uint32_t size, SCnaFlashImageVersions* versions, uint16_t device_id) {
    return morix::at_c_boundary<ChainWalkOutcomes>(
        [&]() -> uint32_t { return cna_walk(OptionRomWalk::Dervaan, chain, size, versions, device_id); });
}

uint32_t GetK4XImageVersions(const uint8_t* chain, uint32_t size, SCnaFlashImageVersions* versions,
                             uint16_t device_id) {
    return morix::at_c_boundary<ChainWalkOutcomes>(
        [&]() -> uint32_t { return cna_walk(OptionRomWalk::K4X, chain, size, versions, device_id); });
}

uint32_t GetWennaImageVersions(const uint8_t* chain, uint32_t size, SCnaFlashImageVersions* versions,
                               uint16_t device_id) {
    return morix::at_c_boundary<ChainWalkOutcomes>(
        [&]() -> uint32_t { return cna_walk(OptionRomWalk::Wenna, chain, size, versions, device_id); });
}

// The rows for this walk fill NIC, FCoE and iSCSI fields; the record's FC fields are left as they
// were.
uint32_t GetDrusaImageVersions(const uint8_t* chain, uint32_t size, SCnaFlashImageVersions* versions,
                               uint16_t device_id) {
    return morix::at_c_boundary<ChainWalkOutcomes>(
        [&]() -> uint32_t { return cna_walk(OptionRomWalk::Drusa, chain, size, versions, device_id); });
}

// Each device listed for this walk uses the FC fields, so the other functions' fields in the
// record stay untouched.
uint32_t GetPelkoImageVersions(const uint8_t* chain, uint32_t size, SCnaFlashImageVersions* versions,
                               uint16_t device_id) {
    return morix::at_c_boundary<ChainWalkOutcomes>(
        [&]() -> uint32_t { return cna_walk(OptionRomWalk::Pelko, chain, size, versions, device_id); });
}

// Answers 1 in each case, even when the component is missing or the walk fails; the walk's own
// status goes only to the log. A caller cannot tell from the result whether versions were filled.
uint32_t GetFCBootCodeVersion(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region, uint16_t device_id,
                              SFlashComponentsVersion* versions) {
    if (versions == nullptr) return 1;
    return morix::at_c_boundary<brenik::StatusOutcomes<uint32_t, 1u>>([&]() -> uint32_t {
        const auto component = morix::region_component(image, image_size, region);
        if (!component) return 1;
        // The expansion region's chain has fields of its own, so that it does not
        // overwrite the boot-code region's versions.
        const auto fields = region->regionCode == 0x11 ? morix::BootCodeFields::Expansion : morix::BootCodeFields::Main;
        const std::uint32_t status = morix::walk_boot_code_versions(*component, device_id, *versions, fields);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFCBootCodeVersion: region 0x%X walk status %u", region->regionCode,
                       status);
        return 1;
    });
}

uint32_t GetDuvFwVersion(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                         SFlashComponentsVersion* versions) {
    // Tested here because the next line forms a reference to a field of the record, which needs a
    // real object.
    if (versions == nullptr) return 1;
    return read_duv_version("GetDuvFwVersion", image, image_size, region, versions->DuvFwVersion);
}

// Reads the same byte positions as GetDuvFwVersion but stores into a separate field, so both
// regions of one image can be reported from one record.
uint32_t GetDUVSoftROMVersion(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                              SFlashComponentsVersion* versions) {
    if (versions == nullptr) return 1;
    return read_duv_version("GetDUVSoftROMVersion", image, image_size, region, versions->DuvSoftRomVersion);
}

uint32_t UdpateTimeStamp(uint8_t* destination, uint32_t destination_size, const uint8_t* source, uint32_t source_size) {
    if (destination == nullptr || source == nullptr) return 0;
    // The false means that without a local time the stamp's constant fields are left alone too, so
    // the copied entry stays exactly as in the source.
    static constexpr morix::TimeStampProfile kTool{&morix::tool_log_sink, "UdpateTimeStamp", false};
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        return morix::stamp_layout_table(std::span(destination, destination_size), std::span(source, source_size),
                                         kTool);
    });
}

// Only logs the stamp; the result is 0 whether or not an entry was found.
uint32_t GetImageTimeStamp(const uint8_t* table, uint32_t size) {
    const std::optional<std::size_t> at = timestamp_at(table, size, size);
    if (!at) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetImageTimeStamp: no time-stamp entry within %u bytes", size);
        return 0;
    }
    log_stamp(morix::tool_log_sink, "GetImageTimeStamp", table + *at);
    return 0;
}

// A result of 0 covers a passed check, a region code without a row, a null argument and a row that
// has no failure status. A non-zero result is the status of the one check that failed, for example
// REGION_STATUS_FC_BOARD_CONFIG when the check for region 0xBA answers 0.
uint32_t GetFlashImageComponentVersion(const ILT_Region_t* region, const uint8_t* image, uint32_t image_size,
                                       SFlashComponentsVersion* versions, const SAdapterImageInfo* identity) {
    if (region == nullptr || image == nullptr || versions == nullptr || identity == nullptr) return 0;
    const std::uint16_t device_id = identity->PciDeviceId;
    print_line("\nRegion Type=0x%X", region->regionCode);
    print_line("Region VerLen=0x%X", region->versionLength);
    print_line("SwapModeCardType=0x%04X", region->swapModeCardType);
    const auto* row = std::find_if(std::begin(kReportRows), std::end(kReportRows),
                                   [&](const ReportRow& r) { return r.code == region->regionCode; });
    if (row == std::end(kReportRows)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFlashImageComponentVersion: unrecognised image type 0x%X",
                       region->regionCode);
        return 0;
    }
    // Has to run before the lines are printed, because it fills the fields they show. The lines
    // are printed even if the check fails, and then show whatever the record holds at that point.
    const std::uint32_t valid = row->reader(image, image_size, region, device_id, versions);
    for (const VersionLine& line : row->lines) {
        if (line.format != nullptr) print_version(line, *versions);
    }
    return valid == 0 ? row->failure : 0;
}

}  // extern "C"
