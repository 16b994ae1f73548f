// Checks of the multi-boot image components that are not option-ROM chains
// of their own: signature, sum and version of each kind, before the
// component is written to an adapter. The layout-table entry that points at
// a component comes from the image file, so every header, trailer, summed
// span and copy is taken only where it lies wholly inside the image.
#include "components_internal.h"

#include "biosutils_internal.h"
#include "flashversions_internal.h"
#include "flt_internal.h"
#include "imageversions_internal.h"
#include "pciheader_internal.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace {

using morix::log_to;
using morix::LogLevel;
using morix::tool_log_sink;
using ByteSpan = std::span<const std::uint8_t>;
using Version = std::span<std::uint8_t, 3>;

// Chip revisions up to this one are accepted without a check by the gated
// wrappers; the newer revisions are checked when they are the adapter's.
constexpr std::uint16_t kLastUncheckedRevision = 0x53;
// K4X firmware regions whose revision the gate compares with the adapter's.
constexpr std::uint16_t kK4XFirstRevisionFirmware = 0x74;
// ValidateK4XFirmwareImage sends these two region codes through the revision gate. A region with
// another code is checked there only when its chipRevision is 0.
constexpr std::uint16_t kK4XFirmware = 0x97;

// Counted from the start of the trailer, not of the component: the version bytes come straight
// after the four-byte signature.
constexpr std::size_t kTrailerVersionAt = 4;
// In the NIC header the signature is the word at 0, the version is the three bytes at 4, 5 and 6,
// and the image length is the word at 12. The last of these ends at byte 16, which is why
// kNicHeaderRead is the least size accepted before a field is read.
constexpr std::size_t kNicVersionAt = 4;
constexpr std::size_t kNicLengthAt = 12;
constexpr std::size_t kNicHeaderRead = 16;
// Offset of the checksum word inside the configuration header. The checksum code blanks this word
// in its own copy, so the stored value does not enter the sum it is compared with.
constexpr std::size_t kMpiCfgChecksumAt = 4;
constexpr std::size_t kWordSize = 4;

// What sets one trailer kind apart from another; the checking code itself is shared. The pointer
// to member lets that code write into the right version pair of a record without a switch over the
// kinds.
struct TrailerForm {
    morix::TrailerKind kind;
    std::uint32_t signature;
    // Length used by the checks that are not given one. The trailer is then looked for at the end
    // of this many bytes, however much data follows. The generic forms ignore this field and use
    // the length they are handed.
    std::uint32_t fixed_size;
    SFlashVersionPair3 SCnaFlashImageVersions::*field;  // its version in the record
    const char* failed;                                 // the check's error line
};

// Varnick uses the bootloader's fixed size, so changing that constant moves the place where both
// trailers are looked for. The error lines end in their own newline and are logged through "%s",
// not as formats.
constexpr std::array kTrailerForms{
    TrailerForm{morix::TrailerKind::Bootloader, BOOTLOADER_SIGNATURE, BOOTLOADER_COMPONENT_SIZE,
                &SCnaFlashImageVersions::BootLoaderVersion,
                "ValidateBootloader: [ERROR] Bootloader Image validation failed.\n"},
    TrailerForm{morix::TrailerKind::CrbInit, CRBINIT_SIGNATURE, CRBINIT_COMPONENT_SIZE,
                &SCnaFlashImageVersions::CrbInitVersion, "ValidateCRBinit: [ERROR] CRBinit Image validation failed.\n"},
    TrailerForm{morix::TrailerKind::Varnick, VARNICK_SIGNATURE, BOOTLOADER_COMPONENT_SIZE,
                &SCnaFlashImageVersions::VarnickVersion, "ValidateVarnick: [ERROR] Varnick Image validation failed.\n"},
};

// A linear search is enough for so few rows. A kind without a row falls back to the first one, so
// a new TrailerKind needs its row in the table before it is used; otherwise it would be judged by
// the bootloader's signature and size.
const TrailerForm& form_of(morix::TrailerKind kind) {
    for (const TrailerForm& form : kTrailerForms)
        if (form.kind == kind) return form;
    return kTrailerForms.front();
}

// A null pointer becomes an empty span whatever size came with it, so the size tests further on
// reject it before a byte is read.
ByteSpan bytes_of(const std::uint8_t* data, std::uint32_t size) {
    return data == nullptr ? ByteSpan{} : ByteSpan(data, size);
}

// The narrowing loses nothing for spans made by bytes_of, because their size was a 32-bit value to
// begin with. check_trailer_component, which takes a span from outside, tests the upper limit
// before it calls this.
std::uint32_t size32(ByteSpan bytes) { return static_cast<std::uint32_t>(bytes.size()); }

void store(Version version, std::uint8_t major, std::uint8_t minor, std::uint8_t sub_minor) {
    version[0] = major;
    version[1] = minor;
    version[2] = sub_minor;
}

// The result is a view, not a copy: storing through it changes the caller's record at once. New
// holds the version found in the image file; the Existing side is written here only by
// GetAdapterCRBinitVersion.
Version new_side(SFlashVersionPair3& pair) { return Version(pair.New); }

// The parameters are 32 bits wide so that RISC version words are compared whole. A header word of
// 0x105 does not match a region version of 5, although store_risc_version would record it as 5.
bool region_version_is(const ILT_Region_t& region, std::uint32_t major, std::uint32_t minor, std::uint32_t sub_minor) {
    return region.regionVerMajor == major && region.regionVerMinor == minor && region.regionVerSubMinor == sub_minor;
}

// The decision about the bounds is region_component's; this adds a debug line naming the caller.
// The line goes to the tool's log, so code that was given a log of its own calls region_component
// directly.
std::optional<ByteSpan> exact_component(ByteSpan image, const ILT_Region_t* region, const char* who) {
    const auto component = morix::region_component(image.data(), size32(image), region);
    if (!component) log_to(tool_log_sink, LogLevel::debug, "%s: region component lies outside the image", who);
    return component;
}

// The bytes from a component that lies inside the image to the image's end:
// header forms read their header from there.
ByteSpan onward(ByteSpan image, ByteSpan component) {
    // The pointer difference is defined only because the component points into this same image.
    // For an image of 4096 bytes and a component at offset 1024 with length 512, the result is the
    // 3072 bytes from 1024 on.
    return image.subspan(static_cast<std::size_t>(component.data() - image.data()));
}

// The same, when the component (offset + length) lies inside the image.
std::optional<ByteSpan> from_component(ByteSpan image, const ILT_Region_t* region, const char* who) {
    // The region's length is tested here and then dropped. Callers get everything up to the end of
    // the image and must take their own extent from it: a header's size, a fixed component size or
    // the length in a NIC header.
    const auto component = exact_component(image, region, who);
    if (!component) return std::nullopt;
    return onward(image, *component);
}

// --- RISC firmware ---------------------------------------------------------

struct RiscWords {
    // Header words after the byte-order conversion, at full width. Comparison and logging both use
    // these, so a logged mismatch shows the values that were really compared.
    std::uint32_t major, minor, sub_minor, chip_support;
};

RiscWords risc_words(const SFirmwareHeader& header) {
    return {HLPR_BEndian4(header.majorVersion), HLPR_BEndian4(header.minorVersion),
            HLPR_BEndian4(header.subMinorVersion), HLPR_BEndian4(header.chipSupport)};
}

// The low byte of each version word is the version.
void store_risc_version(Version version, const SFirmwareHeader& header) {
    const RiscWords w = risc_words(header);
    // The casts drop the upper 24 bits: a word of 0x00000105 is recorded as 5. The comparison with
    // the region works on the whole word, so a recorded version alone does not show that the
    // header matched.
    store(version, static_cast<std::uint8_t>(w.major), static_cast<std::uint8_t>(w.minor),
          static_cast<std::uint8_t>(w.sub_minor));
}

// Chip support has to be equal to the expected value; it is not tested as a bit mask. A header
// that carries additional bits is therefore refused.
bool risc_header_fits(const ILT_Region_t& region, const SFirmwareHeader& header, std::uint32_t chip_support) {
    const RiscWords w = risc_words(header);
    return region_version_is(region, w.major, w.minor, w.sub_minor) && w.chip_support == chip_support;
}

// Shared body of the two RISC image checks, which differ in the chip support they expect. The New
// version is written as soon as the header can be read, so after a result of 0 the record may
// still hold the rejected image's version.
std::uint32_t risc_image(ByteSpan image, const ILT_Region_t* region, SCnaFlashImageVersions* versions,
                         std::uint32_t chip_support, const char* who) {
    if (region == nullptr || versions == nullptr) return 0;
    const auto data = from_component(image, region, who);
    if (!data) return 0;
    return morix::check_risc_firmware(*data, *region, chip_support, new_side(versions->RiscFwVersion), tool_log_sink)
               ? 1
               : 0;
}

// --- 36-byte headers -------------------------------------------------------

std::uint32_t header36_cookie(const SEdcFirmwareHeader& header) {
    // Loading through bytes gives the same value on hosts of either byte order. The cookie is
    // little-endian while the supported word of the same header is big-endian, so the two loads
    // must not be swapped or merged.
    return brenik::le::load32(reinterpret_cast<const std::uint8_t*>(&header.cookie));
}

// Both kinds share one header layout but not one rule. EDC needs its supported value and also the
// cookie; MPI needs its supported value alone, and its cookie field is not looked at. The version
// is compared last, byte by byte against the region.
bool header36_fits(const ILT_Region_t& region, const SEdcFirmwareHeader& header, morix::Header36Kind kind) {
    const bool edc = kind == morix::Header36Kind::Edc;
    const std::uint32_t supported = brenik::be::load32(header.supported);
    if (supported != (edc ? EDC_FIRMWARE_SUPPORTED : MPI_FIRMWARE_SUPPORTED)) return false;
    if (edc && header36_cookie(header) != EDC_FIRMWARE_COOKIE) return false;
    return region_version_is(region, header.versionMajor, header.versionMinor, header.versionSubMinor);
}

void store_header36_version(Version version, const SEdcFirmwareHeader& header) {
    store(version, header.versionMajor, header.versionMinor, header.versionSubMinor);
}

// The kind selects the version pair to fill as well as the rule to apply, so the two cannot get
// out of step. The pair is written before the header is judged, and a failed check can leave the
// new version in it.
std::uint32_t header36_image(ByteSpan image, const ILT_Region_t* region, SCnaFlashImageVersions* versions,
                             morix::Header36Kind kind, const char* who) {
    if (region == nullptr || versions == nullptr) return 0;
    const auto data = from_component(image, region, who);
    if (!data) return 0;
    SFlashVersionPair3& pair = kind == morix::Header36Kind::Edc ? versions->EdcFwVersion : versions->MpiFwVersion;
    const bool valid = morix::check_header36_firmware(*data, *region, kind, new_side(pair), tool_log_sink);
    log_to(tool_log_sink, LogLevel::debug, "%s: %s", who, valid ? "firmware valid" : "Unable to validate firmware.");
    return valid ? 1 : 0;
}

// --- trailers --------------------------------------------------------------

Version trailer_version(SCnaFlashImageVersions& versions, morix::TrailerKind kind) {
    // The member access and the call bind tighter than the .* operator, so the row's field is
    // fetched first and then applied to this record. No brackets are needed around it.
    return new_side(versions.*form_of(kind).field);
}

// Used where the data may run on past the component. Cutting it to the fixed size matters, because
// the check looks for the trailer at the end of the span it is given; with the bytes behind the
// component left on, it would look in the wrong place.
std::uint32_t trailer_fixed(ByteSpan data, SCnaFlashImageVersions* versions, morix::TrailerKind kind) {
    const TrailerForm& form = form_of(kind);
    // The size test has to come before first(), which is undefined for a count larger than the
    // span. A null record is reported with the same error line as a bad component.
    if (versions == nullptr || data.size() < form.fixed_size) {
        log_to(tool_log_sink, LogLevel::error, "%s", form.failed);
        return 0;
    }
    return morix::check_trailer_component(data.first(form.fixed_size), kind, trailer_version(*versions, kind),
                                          tool_log_sink)
               ? 1
               : 0;
}

// Here the caller's length decides where the trailer lies, so it must count the trailer as well. A
// length greater than the data is refused here; one too short to hold a trailer is left to
// check_trailer_component.
std::uint32_t trailer_generic(ByteSpan data, SCnaFlashImageVersions* versions, std::uint32_t length,
                              morix::TrailerKind kind) {
    if (versions == nullptr || length > data.size()) {
        log_to(tool_log_sink, LogLevel::error, "%s", form_of(kind).failed);
        return 0;
    }
    return morix::check_trailer_component(data.first(length), kind, trailer_version(*versions, kind), tool_log_sink)
               ? 1
               : 0;
}

// Regions of revision 0 are checked on every adapter; the newer revisions
// only on the adapter they are for; the older ones never.
bool gate_checks(const ILT_Region_t& region, std::uint16_t chip_revision) {
    if (region.chipRevision == 0) return true;
    // Both conditions must hold. Region 0x54 on adapter 0x54 is checked, region 0x54 on adapter
    // 0x60 is not, and region 0x53 on adapter 0x53 is not either, because 0x53 is still among the
    // unchecked revisions.
    return region.chipRevision > kLastUncheckedRevision && region.chipRevision == chip_revision;
}

// A result of 1 means that the component passed or that there was nothing to check: a null region
// and a region the gate skips both count as success. In those cases the version record is left
// untouched, so callers cannot take 1 as proof that a version was stored.
std::uint32_t trailer_image(ByteSpan image, const ILT_Region_t* region, SCnaFlashImageVersions* versions,
                            std::uint16_t chip_revision, morix::TrailerKind kind, const char* who) {
    if (region == nullptr) return 1;
    if (!gate_checks(*region, chip_revision)) {
        log_to(tool_log_sink, LogLevel::debug, "%s: region revision 0x%x not checked on adapter revision 0x%x", who,
               region->chipRevision, chip_revision);
        return 1;
    }
    const auto data = from_component(image, region, who);
    if (!data) {
        log_to(tool_log_sink, LogLevel::error, "%s", form_of(kind).failed);
        return 0;
    }
    return trailer_fixed(*data, versions, kind);
}

// Differs from trailer_image in three ways: there is no revision gate, a null region is a failure
// rather than a success, and the trailer is looked for at the end of the region's own length
// instead of a fixed size.
std::uint32_t trailer_image_generic(ByteSpan image, const ILT_Region_t* region, SCnaFlashImageVersions* versions,
                                    morix::TrailerKind kind, const char* who) {
    if (region == nullptr) {
        log_to(tool_log_sink, LogLevel::debug, "%s: inputs Buffer NULL", who);
        return 0;
    }
    const auto component = exact_component(image, region, who);
    if (!component) {
        log_to(tool_log_sink, LogLevel::error, "%s", form_of(kind).failed);
        return 0;
    }
    return trailer_generic(*component, versions, size32(*component), kind);
}

// --- NIC firmware ----------------------------------------------------------

std::uint32_t nic_firmware(ByteSpan data, SCnaFlashImageVersions* versions, const char* who) {
    if (versions == nullptr) return 0;
    // The New version is written only when the whole check passes, so a rejected NIC image leaves
    // the record as it was.
    const bool valid = morix::check_nic_firmware(data, new_side(versions->NicFwVersion), tool_log_sink);
    if (!valid) log_to(tool_log_sink, LogLevel::debug, "%s: NIC firmware validation failed", who);
    return valid ? 1 : 0;
}

// The check gets the bytes up to the end of the image, not just the region's length, because the
// NIC header carries its own length and that is the one the sum runs over. The caller has to rule
// out a null region first.
std::uint32_t nic_firmware_image(ByteSpan image, const ILT_Region_t* region, SCnaFlashImageVersions* versions,
                                 const char* who) {
    const auto data = from_component(image, region, who);
    if (!data) return 0;
    return nic_firmware(*data, versions, who);
}

// --- boot code of the first converged family -------------------------------

using ChainCheck = uint32_t (*)(const uint8_t*, uint32_t, uint16_t);

// The three steps build on each other: the chain of PCI headers is checked, then walked for its
// versions, then the locator behind it is checked. The walk fills the record before the locator is
// looked at, so a failure in the last step can leave versions behind. The adapter's device_id
// serves the chain check, while the walk gets the fixed walk_device.
std::uint32_t converged_boot_code(ByteSpan image, const ILT_Region_t* region, std::uint16_t device_id,
                                  SCnaFlashImageVersions* versions, ChainCheck chain_check, std::uint16_t walk_device,
                                  const char* who) {
    if (region == nullptr || versions == nullptr) return 0;
    const auto component = exact_component(image, region, who);
    if (!component) return 0;
    const auto* chain = component->data();
    const std::uint32_t size = size32(*component);
    if (chain_check(chain, size, device_id) == 0) {
        log_to(tool_log_sink, LogLevel::debug, "%s: Unable to validate PCI headers.", who);
        return 0;
    }
    // The sense is reversed from the chain check just above: there 0 means failure, here 0 means
    // success and another value is the error code that gets logged.
    if (const std::uint32_t walk = GetImageVersions(chain, size, versions, walk_device); walk != 0) {
        log_to(tool_log_sink, LogLevel::debug, "%s: Unable to get image versions (%u).", who, walk);
        return 0;
    }
    // The chain has just passed its check, so it is complete: when no end is
    // given, it lies past the component and no locator can follow.
    const std::uint8_t* end = GetBootCodeEnd(chain, size);
    // Without an end, one past the size stands for "outside the component": size 0x1000 gives
    // 0x1001. The sum is done in 64 bits because a 32-bit size of 0xFFFFFFFF plus 1 would wrap to
    // 0 and look like an end at the very start.
    const std::uint64_t end_at = end == nullptr ? std::uint64_t{size} + 1 : static_cast<std::uint64_t>(end - chain);
    if (morix::locator_after_boot_code(*component, end_at) == 0) {
        log_to(tool_log_sink, LogLevel::debug, "%s: Unable to validate FLTDS.", who);
        return 0;
    }
    return 1;
}

// --- configuration parameters ---------------------------------------------

bool mpi_config_checksum_ok(ByteSpan copy, std::uint32_t stored) {
    // The sum covers a fixed span, not the copy's own length. A shorter copy is padded with zeros
    // by the initialiser and a longer one is cut off, so the caller's bytes are neither overrun
    // nor changed. The span must stay a multiple of four, or the last word load would read past
    // the array.
    std::array<std::uint8_t, MPI_CFG_CHECKSUM_SPAN> span{};
    std::copy_n(copy.begin(), std::min(copy.size(), span.size()), span.begin());
    // Must follow the copy and come before the sum, since the copy brings the stored checksum in
    // with the other header bytes.
    std::memset(span.data() + kMpiCfgChecksumAt, 0, kWordSize);
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < span.size(); at += kWordSize) sum += brenik::le::load32(span.data() + at);
    // The stored value is the two's complement of the sum, modulo 2^32. If the words add up to
    // 0x10, the header must hold 0xFFFFFFF0, so that the sum and the checksum together give 0.
    // Unsigned arithmetic makes the wrap well defined.
    return static_cast<std::uint32_t>(0u - sum) == stored;
}

void log_mpi_cfg_header(const morix::LogSink& log, const char* who, const SMpiCfgParamsHeader& header) {
    log_to(log, LogLevel::debug,
           "%s: signature 0x%08x checksum 0x%08x header size %u data size %u port 0 offset 0x%x port 1 offset 0x%x "
           "SSVID 0x%04x SSDID 0x%04x version %d.%d.%d",
           who, header.signature, header.checksum, header.headerSize, header.dataSize, header.port0Offset,
           header.port1Offset, header.subsystemVendorId, header.subsystemDeviceId, header.versionMajor,
           header.versionMinor, header.versionSubMinor);
}

// Copying with memcpy means the image bytes need no alignment, but Header must be trivially
// copyable. The fields keep the byte order of the file; converting them is left to the readers. On
// failure the destination is not touched. The result is 0 or 1 because the C entry points return
// it unchanged.
template <class Header>
std::uint32_t copy_header(Header* destination, const std::uint8_t* data, std::uint32_t size) {
    if (destination == nullptr || data == nullptr || size < sizeof(Header)) return 0;
    std::memcpy(destination, data, sizeof(Header));
    return 1;
}

// The configuration check over the caller's zero-filled work buffer.
bool mpi_config_body(ByteSpan image, const ILT_Region_t& region, Version version, const morix::LogSink& log,
                     std::span<std::uint8_t> work) {
    // Asks region_component directly because exact_component would write to the tool's log instead
    // of the one passed in.
    const auto component = morix::region_component(image.data(), size32(image), &region);
    if (!component) {
        log_to(log, LogLevel::debug, "ValidateMpiConfigParamImage: Unable to get MPI Cfg data");
        return false;
    }
    // The header is read from the component's offset on, bounded by the end of the image and not
    // by the region's length.
    const auto data = onward(image, *component);
    SMpiCfgParamsHeader header;
    if (copy_header(&header, data.data(), size32(data)) == 0) {
        log_to(log, LogLevel::debug, "ValidateMpiConfigParamImage: no configuration header in the image");
        return false;
    }
    // Stored before the signature and the checksum are tested, so a component that fails either
    // one still leaves its version with the caller. Only the return value tells whether that
    // version belongs to a valid component.
    store(version, header.versionMajor, header.versionMinor, header.versionSubMinor);
    log_mpi_cfg_header(log, "MpiCfgParamsHeader", header);
    if (header.signature != MPI_CFG_PARAMS_SIGNATURE) {
        log_to(log, LogLevel::debug,
               "ValidateMpiConfigParamImage: Unable to validate Mpi config param image (Signature mismatched)");
        return false;
    }
    // Zero is success here, unlike in the checks around it. The checksum runs over this copy and
    // not over the image, so that behind a short component it meets the buffer's zeros instead of
    // whatever follows in the image. That is why the buffer must arrive zero-filled.
    if (morix::copy_image_component(work.data(), size32(work), image.data(), size32(image), &region, log) != 0) {
        log_to(log, LogLevel::debug, "ValidateMpiConfigParamImage: Unable to get MPI Cfg data");
        return false;
    }
    if (!mpi_config_checksum_ok(work, header.checksum)) {
        log_to(log, LogLevel::debug,
               "ValidateMpiConfigParamImage: Unable to validate Mpi config param image (Invalid checksum)");
        return false;
    }
    log_to(log, LogLevel::debug, "ValidateMpiConfigParamImage: Mpi config param image OK");
    return true;
}

}  // namespace

namespace morix {

// Reads just the header at the front of the span, so the span may extend past the component. The
// version is output even when the result is false, provided the header could be read.
bool check_risc_firmware(std::span<const std::uint8_t> component, const ILT_Region_t& region,
                         std::uint32_t chip_support, std::span<std::uint8_t, 3> version, const LogSink& log) {
    SFirmwareHeader header;
    if (copy_header(&header, component.data(), size32(component)) == 0) {
        log_to(log, LogLevel::debug, "RISC firmware: no 120-byte header in %zu bytes", component.size());
        return false;
    }
    // Done before the comparison on purpose of order: the version is handed out for a header that
    // does not match its region too, and callers must go by the return value.
    store_risc_version(version, header);
    const bool valid = risc_header_fits(region, header, chip_support);
    if (!valid) {
        const RiscWords w = risc_words(header);
        log_to(log, LogLevel::debug, "RISC firmware: header %u.%u.%u chip support 0x%x, region %u.%u.%u expects 0x%x",
               w.major, w.minor, w.sub_minor, w.chip_support, region.regionVerMajor, region.regionVerMinor,
               region.regionVerSubMinor, chip_support);
    }
    return valid;
}

// Same order as the RISC check: copy the header, output its version, then judge it. The result is
// false without a version only when the span is shorter than the header.
bool check_header36_firmware(std::span<const std::uint8_t> component, const ILT_Region_t& region, Header36Kind kind,
                             std::span<std::uint8_t, 3> version, const LogSink& log) {
    SEdcFirmwareHeader header;
    if (copy_header(&header, component.data(), size32(component)) == 0) {
        log_to(log, LogLevel::debug, "%s firmware: no 36-byte header in %zu bytes",
               kind == Header36Kind::Edc ? "EDC" : "MPI", component.size());
        return false;
    }
    store_header36_version(version, header);
    return header36_fits(region, header, kind);
}

// Expects the span to end exactly where the component ends, since the trailer is found by counting
// back from there. The signature opens the trailer and the version follows it. Unlike the header
// checks, this one writes the version only on success, and GetAdapterCRBinitVersion relies on
// that.
bool check_trailer_component(std::span<const std::uint8_t> component, TrailerKind kind,
                             std::span<std::uint8_t, 3> version, const LogSink& log) {
    const TrailerForm& form = form_of(kind);
    // The lower limit keeps the subtraction below from wrapping to a huge offset. The upper one
    // keeps size32 exact, so the sum cannot run over a truncated length.
    if (component.size() < COMPONENT_TRAILER_SIZE || component.size() > UINT32_MAX) {
        log_to(log, LogLevel::error, "%s", form.failed);
        return false;
    }
    const std::size_t trailer = component.size() - COMPONENT_TRAILER_SIZE;
    const bool signed_right = brenik::le::load32(component, trailer) == form.signature;
    // sum32 takes a count of words, not of bytes: 4096 bytes are passed as 1024. The whole
    // component is summed, trailer included, and must come to 0. A wrong signature ends the test
    // before the sum is taken.
    if (!signed_right || sum32(component.data(), size32(component) / kWordSize, log) != 0) {
        log_to(log, LogLevel::error, "%s", form.failed);
        return false;
    }
    const std::uint8_t* v = component.data() + trailer + kTrailerVersionAt;
    store(version, v[0], v[1], v[2]);
    return true;
}

// The extent comes from the header's length word and not from the span, which may run on to the
// end of the image. Signature, length and sum are tested in that order, and the version is written
// last, after all of them have passed.
bool check_nic_firmware(std::span<const std::uint8_t> component, std::span<std::uint8_t, 3> version,
                        const LogSink& log) {
    if (component.size() < kNicHeaderRead) {
        log_to(log, LogLevel::debug, "NIC firmware: no header in %zu bytes", component.size());
        return false;
    }
    if (brenik::le::load32(component, 0) != NIC_FIRMWARE_SIGNATURE) {
        log_to(log, LogLevel::debug, "NIC firmware: signature mismatch");
        return false;
    }
    // The length is in bytes and is rounded down to whole words: 1026 gives 256 words, and the
    // bound is then tested on 1024 bytes. This test has to come before the sum, because the length
    // is the file's own claim.
    const std::uint64_t words = brenik::le::load32(component, kNicLengthAt) / kWordSize;
    if (words * kWordSize > component.size()) {
        log_to(log, LogLevel::debug, "NIC firmware: length of %llu words lies past the image",
               static_cast<unsigned long long>(words));
        return false;
    }
    if (sum32(component.data(), static_cast<std::uint32_t>(words), log) != 0) {
        log_to(log, LogLevel::debug, "NIC firmware: checksum failed");
        return false;
    }
    const std::uint8_t* v = component.data() + kNicVersionAt;
    store(version, v[0], v[1], v[2]);
    return true;
}

bool check_mpi_config(std::span<const std::uint8_t> image, const ILT_Region_t& region,
                      std::span<std::uint8_t, 3> version, const LogSink& log) {
    // The work buffer comes first, as the check's first step.
    std::vector<std::uint8_t> work;
    // The exception is caught here and turned into a failed check. It must not travel on, because
    // ValidateMpiConfigParamImage calls this from a function with C linkage.
    try {
        work.assign(MPI_CFG_WORK_BUFFER_SIZE, 0);
    } catch (const std::bad_alloc&) {
        log_to(log, LogLevel::debug, "ValidateMpiConfigParamImage: no memory for the work buffer");
        return false;
    }
    return mpi_config_body(image, region, version, log, work);
}

// For callers that bring their own work buffer. It has to be zero-filled on every call: nothing
// here clears it, and bytes left from an earlier component would enter the checksum of a shorter
// one. Its size is passed on as the limit for the copy.
bool check_mpi_config(std::span<const std::uint8_t> image, const ILT_Region_t& region,
                      std::span<std::uint8_t, 3> version, const LogSink& log, std::span<std::uint8_t> work) {
    return mpi_config_body(image, region, version, log, work);
}

// This and the similar functions below open the file-local helpers to other code, so that a caller
// holding a header of its own applies the same rule as the image checks.
void risc_firmware_version(const SFirmwareHeader& header, std::span<std::uint8_t, 3> version) {
    store_risc_version(version, header);
}

bool risc_firmware_fits(const ILT_Region_t& region, const SFirmwareHeader& header, std::uint32_t chip_support) {
    return risc_header_fits(region, header, chip_support);
}

// Writes to the log it is given, under the caller's name; PrintFirmwareHeader has the same content
// but is tied to the tool's log.
void print_firmware_header(const SFirmwareHeader& header, const char* who, const LogSink& log) {
    const RiscWords w = risc_words(header);
    log_to(log, LogLevel::debug, "%s: firmware version %u.%u.%u, chip support 0x%08x", who, w.major, w.minor,
           w.sub_minor, w.chip_support);
}

void header36_firmware_version(const SEdcFirmwareHeader& header, std::span<std::uint8_t, 3> version) {
    store_header36_version(version, header);
}

bool header36_firmware_fits(const ILT_Region_t& region, const SEdcFirmwareHeader& header, Header36Kind kind) {
    return header36_fits(region, header, kind);
}

// The two kinds show different fields: EDC its cookie, which is part of the EDC rule alone, and
// MPI its supported value. Each is loaded in its own byte order, as in header36_fits.
void print_header36_firmware(const SEdcFirmwareHeader& header, Header36Kind kind, const char* who, const LogSink& log) {
    if (kind == Header36Kind::Edc)
        log_to(log, LogLevel::debug, "%s: cookie 0x%08x, version %d.%d.%d", who, header36_cookie(header),
               header.versionMajor, header.versionMinor, header.versionSubMinor);
    else
        log_to(log, LogLevel::debug, "%s: supported value 0x%08x, version %d.%d.%d", who,
               brenik::be::load32(header.supported), header.versionMajor, header.versionMinor, header.versionSubMinor);
}

void print_mpi_cfg_header(const SMpiCfgParamsHeader& header, const char* who, const LogSink& log) {
    log_mpi_cfg_header(log, who, header);
}

// The stored checksum is a separate argument because the one inside the copy is blanked before the
// sum.
bool mpi_config_checksum_matches(std::span<const std::uint8_t> copy, std::uint32_t stored) {
    return mpi_config_checksum_ok(copy, stored);
}

}  // namespace morix

extern "C" {

// The NIC and FCoE entry points share one body and differ in the chain check and in the device
// whose versions are walked. The two must be chosen together, since the walk relies on the chain
// having passed its check.
uint32_t ValidateNICBootCode(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region, uint16_t device_id,
                             SCnaFlashImageVersions* versions) {
    return converged_boot_code(bytes_of(image, image_size), region, device_id, versions, ValidateNICPciHeaders,
                               CONVERGED_NIC_BOOT_DEVICE, "ValidateNICBootCode");
}

uint32_t ValidateFCoEBootCode(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region, uint16_t device_id,
                              SCnaFlashImageVersions* versions) {
    return converged_boot_code(bytes_of(image, image_size), region, device_id, versions, ValidateFCoEPciHeaders,
                               CONVERGED_FCOE_BOOT_DEVICE, "ValidateFCoEBootCode");
}

uint32_t GetFirmwareHeader(SFirmwareHeader* destination, const uint8_t* data, uint32_t size) {
    return copy_header(destination, data, size);
}

// A null argument makes this a silent no-op, and with no return value the caller cannot tell. The
// other version getters with C linkage that return nothing behave the same way.
void GetRiscVersion(SCnaFlashImageVersions* versions, const SFirmwareHeader* header) {
    if (versions != nullptr && header != nullptr) store_risc_version(new_side(versions->RiscFwVersion), *header);
}

void PrintFirmwareHeader(const SFirmwareHeader* header) {
    if (header == nullptr) return;
    const RiscWords w = risc_words(*header);
    log_to(tool_log_sink, LogLevel::debug, "PrintFirmwareHeader: firmware version %u.%u.%u, chip support 0x%08x",
           w.major, w.minor, w.sub_minor, w.chip_support);
}

// Fills the other kind of record, in which the RISC version is a plain triple and not a pair of an
// existing and a new one. Hence the direct Version view instead of new_side.
void GetRiscFirmwareVersion(SFlashComponentsVersion* versions, const SFirmwareHeader* header) {
    if (versions != nullptr && header != nullptr) store_risc_version(Version(versions->RiscFwVersion), *header);
}

// Only reports a version: the header is not compared with the region, so 1 means that it could be
// read, not that the firmware fits. The record is written only in that case.
uint32_t GetRiscFirmwareVersionFromFlashImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                              SFlashComponentsVersion* versions) {
    if (versions == nullptr) return 0;
    const auto data = from_component(bytes_of(image, image_size), region, "GetRiscFirmwareVersionFromFlashImage");
    SFirmwareHeader header;
    if (!data || GetFirmwareHeader(&header, data->data(), size32(*data)) == 0) return 0;
    GetRiscFirmwareVersion(versions, &header);
    PrintFirmwareHeader(&header);
    return 1;
}

uint32_t ValidateFirmware(const ILT_Region_t* region, const SFirmwareHeader* header) {
    return ValidateFirmwareGeneric(region, RISC_CHIP_SUPPORT_CONVERGED, header);
}

// The order of the arguments differs from ValidateRiscFirmwareImageGeneric, where chip support
// comes last. Works on a header already copied out and touches no version record.
uint32_t ValidateFirmwareGeneric(const ILT_Region_t* region, uint32_t chip_support, const SFirmwareHeader* header) {
    if (region == nullptr || header == nullptr) return 0;
    return risc_header_fits(*region, *header, chip_support) ? 1 : 0;
}

// The log line depends on the result alone. The reason for a failure, such as a region outside the
// image or a header that does not match, is logged earlier by the step that found it.
uint32_t ValidateRiscFirmwareImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                   SCnaFlashImageVersions* versions) {
    const std::uint32_t valid = risc_image(bytes_of(image, image_size), region, versions, RISC_CHIP_SUPPORT_CONVERGED,
                                           "ValidateRiscFirmwareImage");
    log_to(tool_log_sink, LogLevel::debug, "%s",
           valid != 0 ? "ValidateImages:  validate FC Firmware successfully."
                      : "ValidateImages:  Unable to validate FC Firmware.");
    return valid;
}

uint32_t ValidateRiscFirmwareImageGeneric(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                          SCnaFlashImageVersions* versions, uint32_t chip_support) {
    const std::uint32_t valid =
        risc_image(bytes_of(image, image_size), region, versions, chip_support, "ValidateRiscFirmwareImageGeneric");
    log_to(tool_log_sink, LogLevel::debug, "ValidateRiscFirmwareImageGeneric: %s",
           valid != 0 ? "validate FC Firmware successfully." : "Unable to validate FC Firmware.");
    return valid;
}

uint32_t GetEdcFirmwareHeader(SEdcFirmwareHeader* destination, const uint8_t* data, uint32_t size) {
    return copy_header(destination, data, size);
}

uint32_t GetMpiFirmwareHeader(SMpiFirmwareHeader* destination, const uint8_t* data, uint32_t size) {
    return copy_header(destination, data, size);
}

void GetEdcFirmwareVersion(SCnaFlashImageVersions* versions, const SEdcFirmwareHeader* header) {
    if (versions != nullptr && header != nullptr) store_header36_version(new_side(versions->EdcFwVersion), *header);
}

// The MPI header goes to helpers written for SEdcFirmwareHeader, so the two types have to stay
// interchangeable. A change to one layout affects both kinds.
void GetMpiFirmwareVersion(SCnaFlashImageVersions* versions, const SMpiFirmwareHeader* header) {
    if (versions != nullptr && header != nullptr) store_header36_version(new_side(versions->MpiFwVersion), *header);
}

void PrintEdcFirmwareHeader(const SEdcFirmwareHeader* header) {
    if (header == nullptr) return;
    log_to(tool_log_sink, LogLevel::debug, "PrintEdcFirmwareHeader: cookie 0x%08x, version %d.%d.%d",
           header36_cookie(*header), header->versionMajor, header->versionMinor, header->versionSubMinor);
}

void PrintMpiFirmwareHeader(const SMpiFirmwareHeader* header) {
    if (header == nullptr) return;
    log_to(tool_log_sink, LogLevel::debug, "PrintMpiFirmwareHeader: supported value 0x%08x, version %d.%d.%d",
           brenik::be::load32(header->supported), header->versionMajor, header->versionMinor, header->versionSubMinor);
}

// Judges a header that the caller has already copied out, by the same rule as
// ValidateEdcFirmwareImage but without storing a version or logging.
uint32_t ValidateEdcFirmware(const ILT_Region_t* region, const SEdcFirmwareHeader* header) {
    if (region == nullptr || header == nullptr) return 0;
    return header36_fits(*region, *header, morix::Header36Kind::Edc) ? 1 : 0;
}

uint32_t ValidateMpiFirmware(const ILT_Region_t* region, const SMpiFirmwareHeader* header) {
    if (region == nullptr || header == nullptr) return 0;
    return header36_fits(*region, *header, morix::Header36Kind::Mpi) ? 1 : 0;
}

uint32_t ValidateEdcFirmwareImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                  SCnaFlashImageVersions* versions) {
    return header36_image(bytes_of(image, image_size), region, versions, morix::Header36Kind::Edc,
                          "ValidateEdcFirmwareImage");
}

uint32_t ValidateMpiFirmwareImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                  SCnaFlashImageVersions* versions) {
    return header36_image(bytes_of(image, image_size), region, versions, morix::Header36Kind::Mpi,
                          "ValidateMpiFirmwareImage");
}

// Takes data that starts at the component itself, not a whole image. The region and the revision
// are accepted but not used: this form checks whatever the revision, and the gate belongs to
// ValidateBootloaderImage. The same holds for the CRBinit and Varnick forms.
uint32_t ValidateBootloader(const uint8_t* data, uint32_t size, const ILT_Region_t* /*region*/,
                            SCnaFlashImageVersions* versions, uint16_t /*chip_revision*/) {
    return trailer_fixed(bytes_of(data, size), versions, morix::TrailerKind::Bootloader);
}

uint32_t ValidateCRBinit(const uint8_t* data, uint32_t size, const ILT_Region_t* /*region*/,
                         SCnaFlashImageVersions* versions, uint16_t /*chip_revision*/) {
    return trailer_fixed(bytes_of(data, size), versions, morix::TrailerKind::CrbInit);
}

uint32_t ValidateVarnick(const uint8_t* data, uint32_t size, const ILT_Region_t* /*region*/,
                         SCnaFlashImageVersions* versions, uint16_t /*chip_revision*/) {
    return trailer_fixed(bytes_of(data, size), versions, morix::TrailerKind::Varnick);
}

// The length must cover the component up to the end of its trailer. A value that is merely an
// upper limit would put the trailer in the wrong place and fail the signature.
uint32_t ValidateBootloaderGeneric(const uint8_t* data, uint32_t size, const ILT_Region_t* /*region*/,
                                   SCnaFlashImageVersions* versions, uint32_t length) {
    return trailer_generic(bytes_of(data, size), versions, length, morix::TrailerKind::Bootloader);
}

uint32_t ValidateCRBinitGeneric(const uint8_t* data, uint32_t size, const ILT_Region_t* /*region*/,
                                SCnaFlashImageVersions* versions, uint32_t length) {
    return trailer_generic(bytes_of(data, size), versions, length, morix::TrailerKind::CrbInit);
}

uint32_t ValidateVarnickGeneric(const uint8_t* data, uint32_t size, const ILT_Region_t* /*region*/,
                                SCnaFlashImageVersions* versions, uint32_t length) {
    return trailer_generic(bytes_of(data, size), versions, length, morix::TrailerKind::Varnick);
}

// Takes the whole image and finds the component through the region. As a skipped region also gives
// 1, a caller that needs the version must not assume that this call has set it.
uint32_t ValidateBootloaderImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                 SCnaFlashImageVersions* versions, uint16_t chip_revision) {
    return trailer_image(bytes_of(image, image_size), region, versions, chip_revision, morix::TrailerKind::Bootloader,
                         "ValidateBootloaderImage");
}

uint32_t ValidateCRBinitImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                              SCnaFlashImageVersions* versions, uint16_t chip_revision) {
    return trailer_image(bytes_of(image, image_size), region, versions, chip_revision, morix::TrailerKind::CrbInit,
                         "ValidateCRBinitImage");
}

uint32_t ValidateVarnickImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                              SCnaFlashImageVersions* versions, uint16_t chip_revision) {
    return trailer_image(bytes_of(image, image_size), region, versions, chip_revision, morix::TrailerKind::Varnick,
                         "ValidateVarnickImage");
}

// Has no chip_revision argument because nothing is skipped here: a region that is present is
// checked on every adapter, over the length the region gives.
uint32_t ValidateBootloaderImageGeneric(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                        SCnaFlashImageVersions* versions) {
    return trailer_image_generic(bytes_of(image, image_size), region, versions, morix::TrailerKind::Bootloader,
                                 "ValidateBootloaderImageGeneric");
}

uint32_t ValidateCRBinitImageGeneric(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                     SCnaFlashImageVersions* versions) {
    return trailer_image_generic(bytes_of(image, image_size), region, versions, morix::TrailerKind::CrbInit,
                                 "ValidateCRBinitImageGeneric");
}

uint32_t ValidateVarnickImageGeneric(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                     SCnaFlashImageVersions* versions) {
    return trailer_image_generic(bytes_of(image, image_size), region, versions, morix::TrailerKind::Varnick,
                                 "ValidateVarnickImageGeneric");
}

uint32_t GetAdapterCRBinitVersion(const uint8_t* data, uint32_t size, SCnaFlashImageVersions* versions,
                                  uint16_t /*chip_revision*/) {
    // Works on data read for the adapter's own component, so the version goes to the Existing side
    // of the pair. The result is reversed from the Validate functions: 0 is success and
    // CRBINIT_NOT_VALID is failure. In the condition below, the null and size tests must stay
    // ahead of the check, since its arguments use the record and cut the span.
    const auto bytes = bytes_of(data, size);
    // The check stores the version only when it passes, so a failure leaves
    // the record as it was.
    const bool valid = versions != nullptr && bytes.size() >= CRBINIT_COMPONENT_SIZE &&
                       morix::check_trailer_component(bytes.first(CRBINIT_COMPONENT_SIZE), morix::TrailerKind::CrbInit,
                                                      Version(versions->CrbInitVersion.Existing), tool_log_sink);
    if (!valid) {
        log_to(tool_log_sink, LogLevel::debug, "GetCRBinitVersion: CRBinit Image validation failed!");
        return CRBINIT_NOT_VALID;
    }
    return 0;
}

// K4X firmware goes through the same check as NIC firmware and fills the same NicFwVersion pair;
// only the name in the log differs. A record that receives both keeps the later one.
uint32_t ValidateK4XFirmware(const uint8_t* data, uint32_t size, const ILT_Region_t* /*region*/,
                             SCnaFlashImageVersions* versions, uint16_t /*chip_revision*/) {
    return nic_firmware(bytes_of(data, size), versions, "ValidateK4XFirmware");
}

uint32_t ValidateNicFirmware(const uint8_t* data, uint32_t size, const ILT_Region_t* /*region*/,
                             SCnaFlashImageVersions* versions) {
    return nic_firmware(bytes_of(data, size), versions, "ValidateNicFirmware");
}

// A null region is a failure here, while the gated trailer checks count it as success.
uint32_t ValidateK4XFirmwareImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                  SCnaFlashImageVersions* versions, uint16_t chip_revision) {
    constexpr const char* who = "ValidateK4XFirmwareImage";
    if (region == nullptr) {
        log_to(tool_log_sink, LogLevel::debug, "%s: region not found!", who);
        return 0;
    }
    // Only the two firmware codes are checked on the adapter of their
    // revision (equal revisions: the adapter's is above 0x53 as well).
    const bool gated_code = region->regionCode == kK4XFirstRevisionFirmware || region->regionCode == kK4XFirmware;
    // Revision 0 is checked whatever the region code. Otherwise both the code and the gate must
    // agree: code 0x74 with revision 0x60 is checked on adapter 0x60 but not on 0x61, and a code
    // outside the pair is not checked on either.
    const bool check = region->chipRevision == 0 || (gated_code && gate_checks(*region, chip_revision));
    // Skipping counts as success and leaves the version record as it was.
    if (!check) return 1;
    if (nic_firmware_image(bytes_of(image, image_size), region, versions, who) == 0) {
        log_to(tool_log_sink, LogLevel::debug, "%s: Unable to validate firmware.", who);
        return 0;
    }
    return 1;
}

// No revision gate applies, so 1 here does mean that the firmware was checked and its version
// stored.
uint32_t ValidateNicFirmwareImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                  SCnaFlashImageVersions* versions) {
    if (region == nullptr) return 0;
    return nic_firmware_image(bytes_of(image, image_size), region, versions, "ValidateNicFirmwareImage");
}

uint32_t GetMpiCfgParamsHeader(SMpiCfgParamsHeader* destination, const uint8_t* data, uint32_t size) {
    return copy_header(destination, data, size);
}

void GetMpiCfgParamsVersion(SCnaFlashImageVersions* versions, const SMpiCfgParamsHeader* header) {
    if (versions == nullptr || header == nullptr) return;
    store(new_side(versions->MpiCfgVersion), header->versionMajor, header->versionMinor, header->versionSubMinor);
}

void PrintMpiCfgParamsHeaderInfo(const SMpiCfgParamsHeader* header) {
    if (header != nullptr) log_mpi_cfg_header(tool_log_sink, "PrintMpiCfgParamsHeaderInfo", *header);
}

// The copy must begin at the configuration header, because the word blanked before the sum is
// found by its offset from the start. The expected value comes from the separate header, not from
// the copy.
uint32_t VerifyMpiCfgParamsHeaderChkSum(const uint8_t* copy, uint32_t size, const SMpiCfgParamsHeader* header) {
    if (header == nullptr) return 0;
    return mpi_config_checksum_ok(bytes_of(copy, size), header->checksum) ? 1 : 0;
}

// The region plays no part in the result, and a null one is accepted. The null test on the header
// must come first, as the comparison reads through it.
uint32_t ValidateMpiCfgParamsSignature(const ILT_Region_t* /*region*/, const SMpiCfgParamsHeader* header) {
    return header != nullptr && header->signature == MPI_CFG_PARAMS_SIGNATURE ? 1 : 0;
}

uint32_t ValidateMpiConfigParamImage(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                     SCnaFlashImageVersions* versions) {
    // Both are dereferenced in the call below, where new_side takes a reference into the record,
    // so they have to be ruled out before it.
    if (region == nullptr || versions == nullptr) return 0;
    // The check answers a work buffer it cannot allocate as an invalid
    // component itself.
    return morix::check_mpi_config(bytes_of(image, image_size), *region, new_side(versions->MpiCfgVersion),
                                   tool_log_sink)
               ? 1
               : 0;
}

}  // extern "C"
