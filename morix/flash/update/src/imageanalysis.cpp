// The image file analysis: does a multi-boot image fit this adapter? The
// file is read whole, then everything else runs on its bytes without
// touching the adapter (analyze_file_bytes), so the same steps serve the
// command, the tests and the fuzz target.
#include "imageanalysis_build.h"
#include "morix_boundary.h"

#include "imagefile.h"
#include "modeltext.h"

#include "field_text.h"

#include "morix/chiptype.h"
#include "familyvalidation_internal.h"
#include "iltcardtype_internal.h"
#include "morix/iltchecks.h"
#include "iltentry_internal.h"
#include "morix/imageanalysis.h"
#include "imageversions_internal.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/print.h"
#include "xml_report_internal.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace morix::flash::analysis {

namespace {

using inventory::format_message;

// The report's success value; it is also the status the whole command ends with for a fitting
// image.
constexpr std::uint32_t kCompatible = 0;
constexpr std::uint32_t kTimeStampEntries = 1;  // the last entry of the region count is the time stamp

const std::string kReportRule(30, '=');
const std::string kRegionRule(22, '=');

bool xml_output() { return bXmlOutPut != 0; }

// A result line of the command: on the console, never in an XML report.
void say(const std::string& text) {
    if (!xml_output()) zefxPrint("%s\n", text.c_str());
}

// The refusals that have an XML form: the status footer there, else the
// console.
void refuse(const std::string& text) { morix::xml::status_or_line(1, text); }

std::uint32_t image_size(std::span<const std::uint8_t> image) { return static_cast<std::uint32_t>(image.size()); }

// The header of an image whose signature was checked (its 32 bytes lie in
// the image).
ILT_Header_t header_of(std::span<const std::uint8_t> image) {
    ILT_Header_t h{};
    // Copied rather than cast, so the image bytes need no particular alignment. The copy takes
    // sizeof h bytes without a size test of its own.
    std::memcpy(&h, image.data(), sizeof h);
    return h;
}

// The region entries before the time stamp, as the header counts them.
std::uint32_t region_entries(std::span<const std::uint8_t> image) {
    const std::uint32_t n = ILT_Header_GetNumOfRegionEntries(image.data(), image_size(image));
    // A count of 5 gives 4 regions to walk. Counts of 0 and 1 both give 0, since an unsigned 0 - 1
    // would wrap to a huge loop bound.
    return n > kTimeStampEntries ? n - kTimeStampEntries : 0;
}

void print_layout_header(std::span<const std::uint8_t> image) {
    const ILT_Header_t h = header_of(image);
    zefxPrint("%s\n", kReportRule.c_str());
    zefxPrint("Image Layout Table Info: \n");
    zefxPrint("%s\n", kReportRule.c_str());
    // Put together from its bytes in little-endian order, so the printed number does not depend on
    // the host.
    zefxPrint("Signature: 0x%X\n", brenik::le::load32(h.signature));
    zefxPrint("Table Version: 0x%X\n", h.tableVersion);
    zefxPrint("Table Length: 0x%X\n", h.tableLength);
    zefxPrint("Table CheckSum: 0x%X\n", h.tableChecksum);
    zefxPrint("Number of Entries: %d\n", h.numEntries);
    zefxPrint("Number of Card Type: %d\n", ILT_CardType_Header_GetNumOfCardTypeList(image.data(), image_size(image)));
    zefxPrint("Image Version: %02d.%02d.%02d\n", h.imageVersion[0], h.imageVersion[1], h.imageVersion[2]);
    if (std::all_of(std::begin(h.ffvVersion), std::end(h.ffvVersion), [](std::uint8_t b) { return b == 0; }))
        zefxPrint("FFV Version: N/A\n");
    else
        zefxPrint("FFV Version: %02d.%02d.%02d.%02d\n", h.ffvVersion[0], h.ffvVersion[1], h.ffvVersion[2],
                  h.ffvVersion[3]);
    zefxPrint("Build Date: %02d/%02d/%04d\n", h.buildMonth, h.buildDay, h.buildYear);
}

void print_region_entries(std::span<const std::uint8_t> image) {
    const std::uint32_t entries = region_entries(image);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const ILT_Region_t* r =
            ILT_Region_GetRegionByIndex(image.data(), image_size(image), static_cast<std::uint16_t>(i));
        // A refused entry ends this part of the report only: the entries before it are already
        // printed and the card lists still follow.
        if (r == nullptr) break;
        zefxPrint("%s\n", kRegionRule.c_str());
        zefxPrint("Region Type: 0x%X\n", r->regionCode);
        zefxPrint("Version Length: 0x%X\n", r->versionLength);
        zefxPrint("Version Major: %02d\n", r->regionVerMajor);
        zefxPrint("Version Minor: %02d\n", r->regionVerMinor);
        zefxPrint("Version Subminor: %02d\n", r->regionVerSubMinor);
        zefxPrint("Offset Low: 0x%X\n", r->offsetLow);
        zefxPrint("Offset Hi: 0x%X\n", r->offsetHigh);
        zefxPrint("Size Low: 0x%X\n", r->lengthLow);
        zefxPrint("Size Hi: 0x%X\n", r->lengthHigh);
        zefxPrint("Version: %02d\n", r->regionVerSubMinor);
        zefxPrint("SwapMode Card Type: 0x%04X\n", r->swapModeCardType);
        zefxPrint("Chip Revision: 0x%X\n", r->chipRevision);
    }
}

// The title has no effect on matching. A card type without a case here, such as 3, gets the
// "Unknown" title, and its entries are still printed and compared.
void print_list_title(std::uint16_t card_type) {
    switch (card_type) {
    case 0: zefxPrint("\n======== Common List (0x%X)=======\n", card_type); break;
    case 1: zefxPrint("======== CardType List (0x%X)======\n", card_type); break;
    case 2: zefxPrint("======== CardType List (0x%X)=========\n", card_type); break;
    case 4: zefxPrint("======== EP Talvo List (0x%X)======\n", card_type); break;
    default: zefxPrint("======== Unknown List (0x%X)=======\n", card_type); break;
    }
    zefxPrint("\n");
}

// Prints every card-type list with its entries; true when an entry names
// the adapter by both subsystem IDs exactly, whatever the list's card type.
// The lists follow one another (each record, then its entries), so they are
// walked once from the first; a list or entry past the image ends the walk.
bool print_card_lists(std::span<const std::uint8_t> image, const SAdapterImageInfo& info) {
    const std::uint32_t size = image_size(image);
    const std::uint16_t lists = ILT_CardType_Header_GetNumOfCardTypeList(image.data(), size);
    // The first list is looked up only when the header counts at least one. Both no lists and a
    // failed lookup end as "adapter not named".
    const ILT_CardTypeList_t* first =
        lists == 0 ? nullptr : ILT_CardTypeList_GetCardTypeListByIndex(image.data(), size, 0);
    if (first == nullptr) return false;
    const auto ssdid = static_cast<std::uint16_t>(info.SSDID);
    const auto ssvid = static_cast<std::uint16_t>(info.SSVID);
    bool named = false;
    // The pointer becomes an offset from the start of the image, so that positions can be tested
    // against the size before a byte is read. With 64 bits, the sums below do not wrap as 32-bit
    // ones could.
    std::uint64_t at = static_cast<std::uint64_t>(reinterpret_cast<const std::uint8_t*>(first) - image.data());
    for (std::uint32_t l = 0; l < lists; ++l) {
        if (!morix::inside(at, sizeof(ILT_CardTypeList_t), size)) break;
        ILT_CardTypeList_t list{};
        std::memcpy(&list, image.data() + at, sizeof list);
        print_list_title(list.cardType);
        for (std::uint32_t e = 0; e < list.noEntriesInList; ++e) {
            // Entry 0 starts one record size after the list record, entry 1 two sizes after it.
            // This counts the list record as one entry-sized slot, so the two structures must keep
            // the same size.
            const std::uint64_t entry_at = at + (std::uint64_t{e} + 1) * sizeof(ILT_CardTypeList_Entry_t);
            // Leaves both loops at once, because a list that runs past the image gives no start
            // for the next one. A match found before this point still counts.
            if (!morix::inside(entry_at, sizeof(ILT_CardTypeList_Entry_t), size)) return named;
            ILT_CardTypeList_Entry_t entry{};
            std::memcpy(&entry, image.data() + entry_at, sizeof entry);
            zefxPrint("Vendor ID: 0x%04X\n", entry.vendorId);
            zefxPrint("Device ID: 0x%04X\n", entry.deviceId);
            zefxPrint("Subsystem Vendor ID: 0x%04X\n", entry.subsystemVendorId);
            zefxPrint("Subsystem Device ID: 0x%04X\n\n", entry.subsystemDeviceId);
            // The walk goes on after a match, since the remaining entries belong to the printed
            // report. The flag is never cleared, so a later entry that differs cannot undo the
            // match.
            if (ILT_WennaCardTypeList_CompareSignature(&entry, ssdid, ssvid) != 0) {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ReadFlashImageILT: Image file is supported.");
                named = true;
            }
        }
        // Steps over the list record and its entries: a list of 3 entries moves the offset by 4
        // record sizes. An empty list moves it by one, so the walk always advances.
        at += (std::uint64_t{list.noEntriesInList} + 1) * sizeof(ILT_CardTypeList_t);
    }
    return named;
}

// The family's header check: Pelko and Vint have one, the other chip types
// none here.
std::int32_t check_header(const Adapter& adapter, std::span<const std::uint8_t> image) {
    // Chip type 25 goes to the Pelko check and 27 to the Vint check. Zero lets the analysis go on;
    // another value becomes the result of analyze_file_bytes. For the remaining chip types the
    // signature is first tested in read_image_ilt.
    const SAdapterImageInfo& info = adapter.info;
    switch (adapter.chip_type) {
    case 25:
        return ValidatePelkoILTImageHeader(info.SSDID, info.SSVID, image.data(), image_size(image), info.ChipRevision);
    case 27:
        return ValidateVintILTImageHeader(info.SSDID, info.SSVID, image.data(), image_size(image), info.ChipRevision);
    default: return 0;
    }
}

}  // namespace

// A file without a package header is its own image and comes back unchanged. A package whose image
// does not fit or is empty gives no value, which analyze_file_bytes reports as a corrupted file.
// The result is a view and owns nothing, so the file's bytes must outlive it.
std::optional<std::span<const std::uint8_t>> image_in_file(std::span<const std::uint8_t> file) {
    const PackagedImage found = unwrap_pldm_image(file);
    if (!found.packaged) return file;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AnalyzeFlashImageFile: PLDM package header of 0x%zx bytes", found.header);
    if (!found.fits || found.image.empty()) return std::nullopt;
    return found.image;
}

// Fills the record in place, first from the header and then region by region, printing the
// header's versions and date on the way. The result is the number of regions walked, or
// REGION_WALK_REFUSED when a lookup gives null; what was taken before the refusal stays in the
// record.
std::uint8_t read_image_components(std::span<const std::uint8_t> image, SFlashComponentsVersion& versions,
                                   const SAdapterImageInfo& info) {
    const std::uint32_t size = image_size(image);
    // ReadImageComponents gets here without a signature check, so the size is tested before the
    // header is copied. A shorter image leaves the header's fields of the record as they were.
    if (size >= sizeof(ILT_Header_t)) {
        const ILT_Header_t h = header_of(image);
        std::copy(std::begin(h.imageVersion), std::end(h.imageVersion), versions.MbiVersion);
        zefxPrint("MBI Version: %02d.%02d.%02d\n", h.imageVersion[0], h.imageVersion[1], h.imageVersion[2]);
        std::copy(std::begin(h.ffvVersion), std::end(h.ffvVersion), versions.FamilyFwVersion);
        zefxPrint("FFV Version: %02d.%02d.%02d.%02d\n", h.ffvVersion[0], h.ffvVersion[1], h.ffvVersion[2],
                  h.ffvVersion[3]);
        versions.BuildMonth = h.buildMonth;
        versions.BuildDay = h.buildDay;
        versions.BuildYear = h.buildYear;
        zefxPrint("Image Build Date: %04d%02d%02d\n", h.buildYear, h.buildMonth, h.buildDay);
    }
    const std::uint32_t entries = region_entries(image);
    std::uint8_t walked = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const ILT_Region_t* r = ILT_Region_GetRegionByIndex(image.data(), size, static_cast<std::uint16_t>(i));
        if (r == nullptr) return REGION_WALK_REFUSED;
        GetFlashImageComponentVersion(r, image.data(), size, &versions, &info);
        ++walked;
    }
    return walked;
}

// The verdict comes from one of two tests. With detail 0 it is the card-type lookup; otherwise the
// whole table is printed and an entry must carry both subsystem IDs of the adapter. The three
// results (compatible, not supported, signature mismatch) are what analyze_file_bytes switches on.
std::uint32_t read_image_ilt(std::span<const std::uint8_t> image, const SAdapterImageInfo& info,
                             SFlashComponentsVersion& versions, std::int32_t detail) {
    if (image.data() == nullptr) return IMAGE_ANALYSIS_NOT_SUPPORTED;
    // Has to come before the layout report: print_layout_header copies the header without testing
    // the size and relies on this check.
    if (ILT_Header_CompareSignature(image.data(), image_size(image)) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AnalyzeFlashImageFile: ILT signature not match!");
        return ILT_STATUS_SIGNATURE_MISMATCH;
    }
    zefxPrint("%s\n", kReportRule.c_str());
    zefxPrint("Flash Image Info: \n");
    zefxPrint("%s\n", kReportRule.c_str());
    // The count is not used, so a refused region walk does not stop the report; the verdict below
    // rests on the card types.
    read_image_components(image, versions, info);

    // The card lookups compare 16-bit IDs, so just the low 16 bits of the record's values take
    // part.
    const auto ssdid = static_cast<std::uint16_t>(info.SSDID);
    const auto ssvid = static_cast<std::uint16_t>(info.SSVID);
    if (detail == 0) {
        if (ILT_WennaCardTypeList_GetMyCardTypeFromCardList(image.data(), image_size(image), ssdid, ssvid) !=
            ILT_CARD_TYPE_NONE) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ReadFlashImageILT: Image file is supported (SSVID=0x%4X SSDID=0x%4X)",
                           ssvid, ssdid);
            return kCompatible;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "ReadFlashImageILT: Unable to find card type that matches current adapter (ssdid=0x%x "
                       "ssvid=0x%x)!",
                       ssdid, ssvid);
        return IMAGE_ANALYSIS_NOT_SUPPORTED;
    }
    print_layout_header(image);
    print_region_entries(image);
    return print_card_lists(image, info) ? kCompatible : IMAGE_ANALYSIS_NOT_SUPPORTED;
}

// Runs the checks from the cheapest to the most detailed and stops at the first that fails:
// package, chip type, family header, card type, then the report. On a card match it also writes
// the type into the adapter's record, so the caller's object changes.
std::uint32_t analyze_file_bytes(std::span<const std::uint8_t> file, Adapter& adapter, const char* file_name,
                                 std::int32_t detail) {
    SAdapterImageInfo& info = adapter.info;
    // An empty file holds no image; nothing is said of it.
    if (file.empty()) return IMAGE_ANALYSIS_SHORT_READ;
    // The package is opened before the chip type is looked at, so a damaged package is reported as
    // corrupted even on a chip type that is refused below.
    const std::optional<std::span<const std::uint8_t>> found = image_in_file(file);
    if (!found) {
        say(image_read_text(kImageCorrupted, file_name));
        return IMAGE_ANALYSIS_SHORT_READ;
    }
    // Goes through refuse rather than say, so that an XML report carries this refusal too. Nothing
    // has been copied or checked at this point.
    if (adapter.chip_type < kFirstAnalysedChip) {
        refuse(format_message("Unsupported option with current HBA %u (%s)", info.Instance, info.Model));
        return IMAGE_ANALYSIS_UNSUPPORTED_CHIP;
    }
    // Printed without a line end, which say would add, so that the "Done" below finishes the same
    // line.
    if (!xml_output()) zefxPrint("Analyzing flash image file..., ");

    // The checks work on a copy of the image of its own.
    std::vector<std::uint8_t> copy;
    // Caught here so that a failed allocation gets the analysis's own status.
    try {
        copy.assign(found->begin(), found->end());
    } catch (const std::bad_alloc&) {
        return IMAGE_ANALYSIS_NO_MEMORY;
    }
    // The view is taken after the copy is filled, because filling allocates its storage. Resizing
    // the copy later would leave the view dangling.
    const std::span<const std::uint8_t> image(copy);

    if (const std::int32_t checked = check_header(adapter, image); checked != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AnalyzeFlashImageFile: image header refused (%d)", checked);
        // The signed result is passed on bit for bit: a -1 would reach the caller as 0xFFFFFFFF.
        return static_cast<std::uint32_t>(checked);
    }

    const auto ssdid = static_cast<std::uint16_t>(info.SSDID);
    const auto ssvid = static_cast<std::uint16_t>(info.SSVID);
    const std::uint16_t card_type =
        ILT_WennaCardTypeList_GetMyCardTypeFromCardList(image.data(), image_size(image), ssdid, ssvid);
    // Without a card type there is nothing to count images for, so the analysis ends before the
    // validation and the report.
    if (card_type == ILT_CARD_TYPE_NONE) {
        say("Done.");
        say(format_message("Unable to find matching card type of flash image file %s!", file_name));
        say(format_message("Flash image file %s is incompatible with HBA %u (%s)!", file_name, info.Instance,
                           info.Model));
        return IMAGE_ANALYSIS_INCOMPATIBLE;
    }
    say("Done");
    // Stored before the record is handed to the validation and the report, so both see the matched
    // type.
    info.CardType = card_type;

    SFlashComponentsVersion versions{};
    // This number and the one for the card type below go to the debug log and do not change the
    // result.
    const std::uint8_t verified = ValidateGenericImageComponents(image.data(), image_size(image), &versions, &info);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AnalyzeFlashImageFile: numberOfImagesVerified=%d", verified);
    const std::uint8_t for_card_type =
        HowManyImagesForCardTypeGeneric(image.data(), image_size(image), card_type, info.ChipRevision);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AnalyzeFlashImageFile: numberOfImagesForCardType=%d", for_card_type);

    // The report fills the record afresh with the image's side only.
    versions = SFlashComponentsVersion{};
    // A card type was found above, yet a detailed report can still say "not supported" when no
    // entry carries both subsystem IDs exactly. The default branch is the signature mismatch,
    // which can first show up here for chip types that have no family header check.
    switch (read_image_ilt(image, info, versions, detail)) {
    case kCompatible:
        say(format_message("Flash image file %s is compatible with HBA %u (%s)", file_name, info.Instance, info.Model));
        return kCompatible;
    case IMAGE_ANALYSIS_NOT_SUPPORTED:
        say(format_message("Flash image file %s is incompatible with HBA %u (%s)!", file_name, info.Instance,
                           info.Model));
        return IMAGE_ANALYSIS_INCOMPATIBLE;
    default:
        say(format_message("Invalid file %s. Unable to validate signature!", file_name));
        return ILT_STATUS_SIGNATURE_MISMATCH;
    }
}

namespace {

// Gathers what the analysis needs from the device, so that the later steps can do without it. The
// card type is not set here, as it is known only after the image's lists were searched.
Adapter adapter_of(const SDMDevice& device) {
    Adapter a;
    SAdapterImageInfo& info = a.info;
    info.SSVID = device.DeviceChipProperty.SubVendorID;
    info.SSDID = device.DeviceChipProperty.SubSystemID;
    info.Instance = device.DeviceNumber;
    info.RequestRegion = 0;
    info.PciDeviceId = device.DeviceChipProperty.DeviceID;
    info.ChipRevision = GetAdapterChipRevision(&device);
    const std::string model = update_model_text(device);
    // One byte is kept for the terminator: a field of 80 bytes would take at most 79 characters of
    // a longer model text. The terminator is written separately because memcpy copies the
    // characters alone.
    const std::size_t length = std::min(model.size(), sizeof info.Model - 1);
    std::memcpy(info.Model, model.data(), length);
    info.Model[length] = '\0';
    a.chip_type = CoreGetYDQType(&device);
    return a;
}

// Turns the outcome of the file read into a status and passes a complete file on to
// analyze_file_bytes. The bytes stay owned by the local read result, which outlives that call and
// so keeps the views into them valid.
std::uint32_t analyze_file(const SDMDevice& device, const char* file_name, std::int32_t detail) {
    Adapter adapter = adapter_of(device);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   "AnalyzeFlashImageFile: subsysVendorId=0x%X subsysDeviceId = 0x%X  Chip Rev= 0x%x",
                   adapter.info.SSVID, adapter.info.SSDID, adapter.info.ChipRevision);
    FileBytes read = read_file_start(file_name);
    switch (read.step) {
    // The measuring step's own status is returned unchanged, and no message is printed here.
    case FileStep::Measured: return static_cast<std::uint32_t>(read.measure_status);
    // Measured, then gone or closed to us before the read.
    case FileStep::Opened: return kImageCannotOpen;
    case FileStep::NoMemory:
        refuse(image_read_text(MORIX_TOOL_OUT_OF_MEMORY, file_name));
        return IMAGE_ANALYSIS_NO_MEMORY;
    case FileStep::Read: break;
    }
    // Reaching the Read step does not mean that all bytes arrived, so completeness is tested
    // separately before the bytes are used.
    if (!read.complete) {
        say(image_read_text(kImageCorrupted, file_name));
        return IMAGE_ANALYSIS_SHORT_READ;
    }
    return analyze_file_bytes(read.bytes, adapter, file_name, detail);
}

}  // namespace

}  // namespace morix::flash::analysis

extern "C" {

// Only the device is tested for null here; the file name goes on to the read step as given.
uint32_t AnalyzeFlashImageFile(SDMDevice* device, const char* file, int32_t detail) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return IMAGE_ANALYSIS_NO_DEVICE;
        return morix::flash::analysis::analyze_file(*device, file, detail);
    });
}

// Takes the bare image: a PLDM package is not unwrapped here and the family's header check is not
// run, so a packaged file has to be unwrapped first. The record is not cleared either, and fields
// the image does not supply keep the caller's values.
uint32_t ReadFlashImageILT(const uint8_t* image, uint32_t size, const SAdapterImageInfo* info,
                           SFlashComponentsVersion* versions, int32_t detail) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (image == nullptr || info == nullptr || versions == nullptr) return IMAGE_ANALYSIS_NOT_SUPPORTED;
        return morix::flash::analysis::read_image_ilt(std::span(image, size), *info, *versions, detail);
    });
}

// A result of 0 can mean a null argument or an image without regions to walk; a table that breaks
// off gives REGION_WALK_REFUSED instead.
uint8_t ReadImageComponents(const uint8_t* image, uint32_t size, SFlashComponentsVersion* versions,
                            const SAdapterImageInfo* info) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint8_t>>([&]() -> uint8_t {
        if (image == nullptr || versions == nullptr || info == nullptr) return 0;
        return morix::flash::analysis::read_image_components(std::span(image, size), *versions, *info);
    });
}

}  // extern "C"
