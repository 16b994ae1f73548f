// The two image sets of the dual-image FC families: the copy of a region in
// each set, the queries of the image-status records, the switch of the
// active set (and on chip type 27 of single configuration components) and
// the display of what is active. The records themselves are read, checked
// and written by the inventory's image-status operations.
#include "imagesets_internal.h"
#include "morix_boundary.h"

#include "flashregion.h"
#include "memoregion.h"
#include "modeltext.h"

#include "adapterstatus_internal.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"
#include "xml_writer.h"

#include "brenik/byteorder.h"
#include "brenik/timeseam.h"

#include "field_text.h"
#include "adapter_texts.h"

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <span>
#include <string>

namespace {

using morix::inventory::format_message;

// Maps a flash region to its copy in an image set through one table, and tells which set is active
// from a mask bit in the status records. The record queries go through read_record, whose single
// outcome each entry point maps to its own statuses. SetAdapterActiveRegion queries the active
// regions first, adjusts that structure if needed and passes it to the library update, with
// update_pair printing the progress. Console and XML output share these paths and part at
// xml_output().
constexpr CoreYdqType kFirstDualImageChip = 25;
constexpr CoreYdqType kVintChip = 27;

constexpr uint8_t kActiveBit = 0x01;

// Each row gives a region's primary number, its secondary number and whether GetActiveRegionNumber
// may translate it. The status records and the memo block carry false: they are listed as pairs,
// but a lookup returns their number unchanged. The primary numbers must stay distinct among the
// mapped rows, because the lookup does not stop at its first match.
constexpr auto kImageSetRegions = std::to_array<morix::ImageSetRegion>({
    {"FC RISC firmware", 0x01, 0x02, true},
    {"FC boot code", 0x07, 0x09, true},
    {"FC boot code expansion", 0x11, 0x0A, true},
    {"Firmware preload area", 0x13, 0x107, true},
    {"Image signature", 0x9E, 0x9F, true},
    {"FC board config", 0xBA, 0x10B, true},
    {"DUV board config", 0xCF, 0x106, true},
    {"DUV firmware", 0xD1, 0xF1, true},
    {"DUV SoftROM", 0xD2, 0x105, true},
    {"MPI firmware", 0xD3, 0xF0, true},
    {"MPI SoftROM", 0x101, 0x108, true},
    {"PCIe serdes", 0x102, 0x109, true},
    {"FC SoftROM", 0x103, 0x10A, true},
    {"Image status", BK_REGION_IMAGE_STATUS_PRIMARY, BK_REGION_IMAGE_STATUS_SECONDARY, false},
    {"Auxiliary image status", BK_REGION_AUX_IMAGE_STATUS_PRIMARY, BK_REGION_AUX_IMAGE_STATUS_SECONDARY, false},
    {"Flash Memo Block", morix::flash::kMemoRegion, morix::flash::kSecondaryMemoRegion, false},
});

// ---- reading one image-status record ----------------------------------------

enum class RecordRead { Valid, Invalid, NoSize, NoMemory, Unreadable };

// The outcome starts as a failure, so a path that forgets to set it cannot pass for a valid
// record. Use `record` only when the outcome is Valid: it is zero or unverified otherwise.
struct RecordResult {
    RecordRead outcome = RecordRead::Unreadable;
    bk_image_status record{};
};

// Chip type 25 has a signature of its own and every other type gets the one of 27. Auxiliary
// records do not come through here, as their signature does not depend on the chip.
uint32_t image_status_signature(CoreYdqType chip) {
    return chip == kFirstDualImageChip ? BK_IMAGE_STATUS_SIGNATURE_25 : BK_IMAGE_STATUS_SIGNATURE_27;
}

// The record at the start of the whole region, checked against `signature`.
// A region too short to hold a record holds no valid one.
RecordResult read_record(const SDMDevice& device, uint32_t region, uint32_t signature, const char* caller) {
    using morix::flash::RegionStep;
    RecordResult out;
    const morix::flash::RegionBytes read = morix::flash::read_whole_region(device, region);
    // Only a missing size or buffer ends here. An empty region goes on with the finished reads, to
    // be sorted out by the ok() and length checks below.
    switch (read.step) {
    case RegionStep::Sized:
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: size of region 0x%x unknown (%u)", caller, region, read.status);
        out.outcome = RecordRead::NoSize;
        return out;
    case RegionStep::NoMemory: out.outcome = RecordRead::NoMemory; return out;
    case RegionStep::Empty:
    case RegionStep::Read: break;
    }
    if (!read.ok()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x cannot be read (%u)", caller, region, read.status);
        out.outcome = RecordRead::Unreadable;
        return out;
    }
    // This has to come before the copy, which takes sizeof(bk_image_status) bytes whatever the
    // region's length. Bytes beyond the record are ignored.
    if (read.bytes.size() < sizeof(bk_image_status)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x of %zu bytes holds no record", caller, region,
                       read.bytes.size());
        out.outcome = RecordRead::Invalid;
        return out;
    }
    // Copying gives the result its own record, which outlives the region buffer freed on return,
    // and avoids relying on the buffer's alignment.
    std::memcpy(&out.record, read.bytes.data(), sizeof out.record);
    // Only a return of exactly 1 counts as valid; any other value, negative ones included, makes
    // the record Invalid.
    if (CoreIsImageStatusRegionValid(&out.record, signature) != 1) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x holds no valid record (signature 0x%08x expected)", caller,
                       region, signature);
        out.outcome = RecordRead::Invalid;
        return out;
    }
    out.outcome = RecordRead::Valid;
    return out;
}

void log_record(const char* caller, uint32_t region, const bk_image_status& record) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x mask %u generation %u checksum 0x%08x", caller, region,
                   CoreGetImageStatusMask(&record), CoreGetImageStatusGenerationNumber(&record),
                   CoreGetImageStatusCheckSum(&record));
}

// Only the lowest bit decides: a mask of 3 is active, a mask of 2 is not.
bool is_active(const bk_image_status& record) { return (CoreGetImageStatusMask(&record) & kActiveBit) != 0; }

// ---- messages ------------------------------------------------------------------

bool xml_output() { return bXmlOutPut != 0; }

// A refusal: console text, or in XML mode a document with its status.
void refuse(const std::string& text) { morix::xml::status_or_line(1, text); }

// The temporary string behind c_str() lives until the whole return expression is evaluated, so
// format_message can still read it. Storing that pointer in a variable first would leave it
// dangling.
std::string unsupported_text(const SDMDevice& device) {
    return format_message("Operation not supported or disabled with current HBA %u (%s)!", device.DeviceNumber,
                          morix::flash::update_model_text(device).c_str());
}

// Progress of a switch goes to the console only: an XML report carries no
// free text.
void progress(const char* text) {
    // The text is passed as an argument, not as the format, so a percent sign in it would print as
    // it is.
    if (!xml_output()) zefxPrint("%s", text);
}

// ---- the switch ------------------------------------------------------------------

// The texts of one record of a pair.
struct RecordTexts {
    // The texts end in a space and no newline, so that the following "Success" or "Failed" lands
    // on the same line.
    const char* updating;
    const char* verifying;
};

// Primary, then secondary.
using PairTexts = std::array<RecordTexts, 2>;

constexpr PairTexts kImageStatusTexts = {{
    {"Updating Adapter Primary Image Status... ", "Verifying Primary Image Status data... "},
    {"Updating Adapter Secondary Image Status... ", "Verifying Secondary Image Status data... "},
}};
constexpr PairTexts kAuxImageStatusTexts = {{
    {"Updating Adapter Primary Aux Image Status... ", "Verifying Primary Aux Image Status data... "},
    {"Updating Adapter Secondary Aux Image Status... ", "Verifying Secondary Aux Image Status data... "},
}};

constexpr std::chrono::seconds kVerifyPause{1};

// One update of a record pair with its progress; `primary_first` when the
// primary copy is the one made active. 0, or `failure`.
uint32_t update_pair(const PairTexts& texts, bool primary_first, const std::function<int()>& update, uint32_t failure,
                     const char* what) {
    // The record being made active is reported first. With primary_first false the texts are taken
    // in the order 1, 0, so the secondary record leads.
    const RecordTexts& activated = texts[primary_first ? 0 : 1];
    const RecordTexts& other = texts[primary_first ? 1 : 0];
    progress(activated.updating);
    const int result = update();
    // The library's own code goes to the log only; the caller gets `failure`, which tells the two
    // record pairs apart.
    if (result != 0) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "SetAdapterActiveRegion: %s update failed (%d)", what, result);
        progress("Failed\n");
        return failure;
    }
    // XML mode leaves here and so skips the two one-second pauses as well as the console lines.
    if (xml_output()) return 0;
    zefxPrint("Success\n");
    zefxPrint("%s", activated.verifying);
    brenik::timeseam::sleep_for(kVerifyPause);
    zefxPrint("Success\n");
    zefxPrint("%s", other.updating);
    zefxPrint("Success\n");
    zefxPrint("%s", other.verifying);
    brenik::timeseam::sleep_for(kVerifyPause);
    zefxPrint("Success\n");
    return 0;
}

// ---- the display ---------------------------------------------------------------

const char* set_name(uint8_t set) {
    switch (set) {
    case IMAGE_SET_PRIMARY: return "Primary";
    case IMAGE_SET_SECONDARY: return "Secondary";
    default: return "Invalid";
    }
}

bool valid_set(uint8_t set) { return set == IMAGE_SET_PRIMARY || set == IMAGE_SET_SECONDARY; }

void print_active_regions(const SDMDevice& device, CoreYdqType chip, const FlashActiveRegionInfo& info) {
    PrintHBAHeader(&device);
    zefxPrint("Active Region: %s\n", set_name(info.ImageSet));
    zefxPrint("Active Generation Number: %d\n", info.GenerationNumber);
    zefxPrint("Active Fw: %d \n", info.ImageSet);
    // Other chip types end after the three lines on the image set; the values below belong to the
    // separately switched components of chip type 27.
    if (chip != kVintChip) return;
    zefxPrint("Active FC Board Config: %d\n", info.BoardConfig);
    zefxPrint("Active NVRAM/VPD: %d\n", info.VpdNvram);
    zefxPrint("Active NPIV 0,1: %d\n", info.NpivConfig01);
    zefxPrint("Active NPIV 2,3: %d\n", info.NpivConfig23);
    zefxPrint("Active NVMe Parameters: %d\n", info.NVMeParameters);
    zefxPrint("Tool ID: %d\n", info.ToolId);
}

// Writes the body of a report whose adapter element is already open; the caller closes it. On
// chips other than 27 the first four component elements stay present with the value 0, whereas the
// NVMe and tool elements are left out, so a reader of the report cannot count on those two.
void emit_active_regions(const SDMDevice& device, CoreYdqType chip, const FlashActiveRegionInfo& info) {
    namespace xml = morix::xml;
    // The component sets exist on chip type 27 only.
    const bool components = chip == kVintChip;
    xml::line("<Info>");
    xml::line("\t\t<Model>%s</Model>", morix::flash::update_model_text(device).c_str());
    xml::line("\t\t<ActiveRegion>%s</ActiveRegion>", set_name(info.ImageSet));
    xml::line("\t\t<GenerationNo>%d</GenerationNo>", info.GenerationNumber);
    // An unknown set keeps its raw number for diagnosis: a value of 7 gives "7 (Invalid)" here and
    // "Invalid" as the active region.
    if (valid_set(info.ImageSet))
        xml::line("\t\t<ActiveFw>%d</ActiveFw>", info.ImageSet);
    else
        xml::line("\t\t<ActiveFw>%d (Invalid)</ActiveFw>", info.ImageSet);
    xml::line("\t\t<ActiveFBC>%d</ActiveFBC>", components ? info.BoardConfig : 0);
    xml::line("\t\t<ActiveVpdNVRam>%d</ActiveVpdNVRam>", components ? info.VpdNvram : 0);
    xml::line("\t\t<ActiveNPIV01>%d</ActiveNPIV01>", components ? info.NpivConfig01 : 0);
    xml::line("\t\t<ActiveNPIV23>%d</ActiveNPIV23>", components ? info.NpivConfig23 : 0);
    if (components) {
        xml::line("\t\t<ActiveNVMeParameters>%d</ActiveNVMeParameters>", info.NVMeParameters);
        xml::line("\t\t<ToolID>%d</ToolID>", info.ToolId);
    }
    xml::line("</Info>");
}

// A failure of the display once the report is open: console text, or the
// adapter element closed and the document ended with the status.
void display_failure(const char* text) {
    // In XML mode this must run only after the main header and the adapter element have been
    // emitted, since it closes them. A failure before that point goes through refuse() instead,
    // which produces its own document.
    if (!xml_output()) {
        zefxPrint("%s\n", text);
        return;
    }
    XML_EmitHBAHeaderFooter(nullptr, 0, 1);
    XML_EmitStatusMessage(1, text, 0, 0, 1);
}

}  // namespace

namespace morix {

// The span points at a constant table with static storage, so callers may keep it for the life of
// the program.
std::span<const ImageSetRegion> image_set_regions() { return kImageSetRegions; }

}  // namespace morix

extern "C" {

// Any set other than the primary one selects the secondary copy, including values that name no
// set. Region 0xD1 becomes 0xF1 there, while a region without a mapped row, or one that is already
// a secondary number, comes back unchanged. The result is both returned and stored, and `copy` may
// be null.
uint32_t GetActiveRegionNumber(uint32_t region, uint32_t* copy, uint32_t set) {
    uint32_t result = region;
    if (set != IMAGE_SET_PRIMARY) {
        for (const morix::ImageSetRegion& row : kImageSetRegions)
            if (row.mapped_by_set && row.primary == region) result = row.secondary;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetActiveRegionNumber: region 0x%x in image set %u is 0x%x", region, set,
                   result);
    if (copy != nullptr) *copy = result;
    return result;
}

// Writes `mask` only on success, so a caller that ignores the status must preset it, as
// GetActiveRegionNumberFromHBA does. Each read failure has its own status, except that an unknown
// region size shares the one for a missing adapter.
uint32_t GetAdapterImageStatusMask(SDMDevice* device, uint32_t set, uint8_t* mask) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr const char* kName = "GetAdapterImageStatusMask";
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const CoreYdqType chip = CoreGetYDQType(device);
        if (chip < kFirstDualImageChip) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterImageStatusMask: Feature not available with current HBA!");
            return IMAGE_SET_FEATURE_UNAVAILABLE;
        }
        // Every value but the secondary set reads the primary record.
        const uint32_t region =
            set == IMAGE_SET_SECONDARY ? BK_REGION_IMAGE_STATUS_SECONDARY : BK_REGION_IMAGE_STATUS_PRIMARY;
        const RecordResult read = read_record(*device, region, image_status_signature(chip), kName);
        switch (read.outcome) {
        case RecordRead::NoSize: return MORIX_TOOL_ADAPTER_NOT_FOUND;
        case RecordRead::NoMemory: return MORIX_TOOL_OUT_OF_MEMORY;
        case RecordRead::Unreadable: return IMAGE_SET_REGION_UNREADABLE;
        case RecordRead::Invalid: return IMAGE_SET_RECORD_INVALID;
        case RecordRead::Valid: break;
        }
        log_record(kName, region, read.record);
        // The raw mask is reduced to 0 or 1, which lets callers compare it with 1 even if the
        // record has further bits set.
        if (mask != nullptr) *mask = is_active(read.record) ? 1 : 0;
        return 0;
    });
}

// Picks the set from the primary record alone: active means primary, inactive means secondary. If
// that mask is 0, region 0x07 yields 0x09. The status is 0 even when the record could not be read,
// so only a null device is reported as an error.
uint32_t GetActiveRegionNumberFromHBA(SDMDevice* device, uint32_t region, uint32_t* copy) {
    // Stored before the device check, so that `copy` holds the untranslated region even when there
    // is no adapter.
    if (copy != nullptr) *copy = region;
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // A primary record that cannot be read leaves the primary set assumed.
    uint8_t mask = 1;
    const uint32_t status = GetAdapterImageStatusMask(device, IMAGE_SET_PRIMARY, &mask);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetActiveRegionNumberFromHBA: primary mask %u (status %u)", mask, status);
    const uint32_t set = mask == 1 ? IMAGE_SET_PRIMARY : IMAGE_SET_SECONDARY;
    const uint32_t result = GetActiveRegionNumber(region, nullptr, set);
    if (copy != nullptr) *copy = result;
    return 0;
}

// Reads one record of either pair, named by its region number. An inactive record also returns 0
// but leaves `mask` and `generation` untouched, so callers must preset both to tell the cases
// apart.
uint32_t GetAdapterFlashActiveRegionInfo(SDMDevice* device, uint32_t region, uint8_t* mask, uint16_t* generation) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr const char* kName = "GetAdapterFlashActiveRegionInfo";
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        uint32_t signature = 0;
        // The region decides which signature the record must carry, and a region outside the two
        // pairs is refused before any flash read.
        switch (region) {
        case BK_REGION_IMAGE_STATUS_PRIMARY:
        case BK_REGION_IMAGE_STATUS_SECONDARY: signature = image_status_signature(CoreGetYDQType(device)); break;
        case BK_REGION_AUX_IMAGE_STATUS_PRIMARY:
        case BK_REGION_AUX_IMAGE_STATUS_SECONDARY: signature = BK_AUX_IMAGE_STATUS_SIGNATURE; break;
        default:
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x is no image-status region", kName, region);
            return IMAGE_SET_REGION_UNREADABLE;
        }
        const RecordResult read = read_record(*device, region, signature, kName);
        // The three ways of failing to read share one status here, unlike in
        // GetAdapterImageStatusMask; the log lines of read_record tell a size failure from a read
        // failure.
        switch (read.outcome) {
        case RecordRead::NoSize:
        case RecordRead::NoMemory:
        case RecordRead::Unreadable: return IMAGE_SET_INFO_FAILED;
        case RecordRead::Invalid: return IMAGE_SET_INFO_INVALID;
        case RecordRead::Valid: break;
        }
        log_record(kName, region, read.record);
        if (is_active(read.record)) {
            if (mask != nullptr) *mask = 1;
            if (generation != nullptr) *generation = CoreGetImageStatusGenerationNumber(&read.record);
        }
        return 0;
    });
}

// Edits the caller's record in memory and does not touch the flash. A null pointer at either level
// makes it a no-op.
void resetVintImageStatusHeader(bk_image_status** record, uint32_t set, uint32_t auxiliary) {
    if (record == nullptr || *record == nullptr) return;
    const std::span<uint8_t, sizeof(bk_image_status)> bytes(reinterpret_cast<uint8_t*>(*record),
                                                            sizeof(bk_image_status));
    const uint32_t old_checksum = brenik::le::load32(bytes.data() + offsetof(bk_image_status, checksum));
    // For any other set the mask and generation stay as the caller had them; only the signature
    // below is replaced.
    if (set == IMAGE_SET_PRIMARY) {
        bytes[offsetof(bk_image_status, mask)] = 1;
        bytes[offsetof(bk_image_status, gen_num)] = 1;  // the low byte only
    }
    // The signature is stored in little-endian byte order whatever the host. The non-auxiliary
    // value is fixed to that of chip type 27, so a record for chip type 25 would fail its validity
    // check after this.
    brenik::le::store32(bytes.data() + offsetof(bk_image_status, signature),
                        auxiliary != 0 ? BK_AUX_IMAGE_STATUS_SIGNATURE : BK_IMAGE_STATUS_SIGNATURE_27);
    const uint32_t new_checksum =
        CoreCalculateChecksum32(bytes.data(), sizeof(bk_image_status), offsetof(bk_image_status, checksum));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "resetVintImageStatusHeader: set %u auxiliary %u checksum 0x%08x -> 0x%08x", set,
                   auxiliary, old_checksum, new_checksum);
}

// One call switches one record pair: the image status when `components` is 0, otherwise the
// auxiliary status of the selected components. In the second case `set` is not looked at. Checks
// run from the cheapest to the device query, and no update is attempted until all have passed.
uint32_t SetAdapterActiveRegion(SDMDevice* device, uint8_t set, uint8_t components) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (isVirtualPortHBA(device) != 0) {
            refuse(morix::flash::virtual_port_text(*device));
            return IMAGE_SET_VIRTUAL_PORT;
        }
        const CoreYdqType chip = CoreGetYDQType(device);
        // Chip type 26 has no image sets, and only chip type 27 keeps auxiliary
        // records: refused before anything is read or written.
        const bool supported = chip == kVintChip || (chip == kFirstDualImageChip && components == 0);
        if (!supported) {
            refuse(unsupported_text(*device));
            return IMAGE_SET_UNSUPPORTED;
        }
        SD_ACTIVE_REGIONS active{};
        // A failed query returns the library's code as it is, with a log line but no console or
        // XML text. The structure must be filled before either update below, because both receive
        // it.
        if (const int found = CoreGetActiveRegions(device, &active); found != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetAdapterActiveRegion: active regions unknown (%d)", found);
            return static_cast<uint32_t>(found);
        }
        uint32_t status = 0;
        if (components == 0) {
            // The record names the set that is active now: the switch makes the
            // other one active. Any set but 2 asks for the primary set.
            active.ActiveGlobalRegions = set == IMAGE_SET_SECONDARY ? IMAGE_SET_PRIMARY : IMAGE_SET_SECONDARY;
            // The second argument follows from the inversion above: asking for set 2 stores the
            // primary set as active now, so primary_first is false and the secondary texts come
            // first. The update reads `active` through the reference captured here, so it must be
            // adjusted before this call.
            status = update_pair(
                kImageStatusTexts, active.ActiveGlobalRegions == IMAGE_SET_SECONDARY,
                [&] { return CoreUpdateImageStatus(device, &active, 0); }, IMAGE_SET_SWITCH_FAILED, "image status");
        }
        if (chip == kVintChip) {
            if (components != 0) {
                // `active` is passed on as the query filled it, since the branch that overwrites
                // the global set runs only when `components` is 0. If the primary set is active,
                // the secondary texts come first.
                status = update_pair(
                    kAuxImageStatusTexts, active.ActiveGlobalRegions != IMAGE_SET_PRIMARY,
                    [&] { return CoreUpdateAuxImageStatus(device, &active, 0, components); },
                    IMAGE_SET_AUX_SWITCH_FAILED, "auxiliary image status");
            } else {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Not updating aux image status region");
            }
        }
        return status;
    });
}

// Returns 0, -1 for a null device or an unsupported chip, or the library's status when its query
// fails. Each outcome inside the body prints exactly one report in the current output mode.
int32_t DisplayAdapterActiveRegions(SDMDevice* device) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int32_t>>([&]() -> int32_t {
        constexpr int32_t kUnsupported = -1;
        if (device == nullptr) {
            refuse(morix::kAdapterNotFoundText);
            return kUnsupported;
        }
        // From here on an XML document is open, so every later exit has to close the adapter
        // element and emit a final status. The null check stays above it because refuse() writes a
        // complete document itself.
        if (xml_output()) {
            XML_EmitMainHeader();
            XML_EmitHBAHeaderFooter(device, 1, 0);
        }
        const CoreYdqType chip = CoreGetYDQType(device);
        if (chip < kFirstDualImageChip) {
            display_failure("Command is not supported with current adapter!");
            return kUnsupported;
        }
        FlashActiveRegionInfo info{};
        // The status is kept in the variable because it is also the return value, while the user
        // sees only the fixed text.
        if (const int status = CoreGetAdapterFlashActiveRegions(device, &info); status != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAdapterActiveRegions: active-region query gave %d", status);
            display_failure("Failed to get adapter active regions!");
            return status;
        }
        if (!xml_output()) {
            print_active_regions(*device, chip, info);
            return 0;
        }
        emit_active_regions(*device, chip, info);
        // The adapter element is closed before the status message ends the document, in the same
        // order as in display_failure.
        XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
        return 0;
    });
}

}  // extern "C"
