// The personality of the dual-personality converged adapters: its readers
// and writer over the feature configuration area (region 0xA6), the end
// user's change option in the board configuration (region 0x71), and the
// engine's display and change commands. The check-and-edit steps are pure
// (personality_internal.h); the entries around them read, lock and write.
#include "personality_internal.h"

#include "brdcfg_internal.h"
#include "fcbrdcfg_internal.h"
#include "library_lock.h"
#include "modeltext.h"
#include "morix_boundary.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/biosutils.h"
#include "morix/brdcfg.h"
#include "morix/brdcfgupdate.h"
#include "morix/chiptype.h"
#include "morix/flashversions.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "field_text.h"
#include "tablecommands.h"
#include "xml_writer.h"

#include "bksdm/sd_api.h"
#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

// Every text the personality commands show; "HBA %u (%s)" takes the
// instance and the display model.
namespace text {
using morix::brdcfg::text::kNotSupported;
constexpr char kNotForUser[] = "Personality change of HBA instance %u (%s) is not available to end-user!";
using morix::brdcfg::text::kNoMemory;
constexpr char kIsFc[] = "Current adapter personality of HBA %u (%s) is FC";
constexpr char kIsCna[] = "Current adapter personality of HBA %u (%s) is CNA";
constexpr char kIsSenseKey[] = "Current adapter perronality of HBA %u (%s) is sense key";
// Unlike its neighbours, this text takes the personality name first, then the instance and the
// model. ChangeAdapterActiveFeatureConfig therefore formats it directly with format_message rather
// than through port_text.
constexpr char kNotNeeded[] = "HBA current personality is %s. Change not needed for HBA %u (%s)!";
constexpr char kChangeFailed[] = "Failed to change adapter personality of HBA %u (%s)!";
// The factory update's own, beside the board configuration update's.
constexpr char kWrongSize[] = "Input file (%s) has incorrect size!";
constexpr char kWrongIds[] = "Incorrect file for HBA %u (%s) (ssvid or ssvid)!";
// Takes the instance alone, with no model, so area_update_text passes one argument for status 80.
constexpr char kBadSerial[] = "Specified HBA serial number is invalid (HBA %u)!";

// A change's success text by request: after a power cycle (ChipType 1) or
// a reboot (other ChipType words).
struct Done {
    int request;  // -1: any request without a row of its own
    const char* power_cycle;
    const char* reboot;
};
// Fills both columns of the fallback row, so a request without its own row asks for a power cycle
// whatever the chip word is.
constexpr char kDoneOther[] =
    "Update adapter personality of HBA %u (%s) complete. Please power cycle machine. Make sure to change the SFP "
    "module to a compatible one before reboot.";
// The -1 row must stay last: change_done_text takes the back of the array as its fallback before
// it looks for an exact match.
constexpr std::array<Done, 3> kDone = {{
    {0,
     "Update adapter personality of HBA %u (%s) complete. Please power cycle machine. Make sure to change the SFP "
     "module to a compatible one (FC) before reboot.",
     "Update adapter personality of HBA %u (%s) complete. Please reboot machine. Make sure to change the SFP module "
     "to a compatible one (FC) before reboot."},
    {1,
     "Update adapter personality of HBA %u (%s) complete. Please power cycle machine. Make sure to change the SFP "
     "module to a compatible one (CNA) before reboot.",
     "Update adapter personality of HBA %u (%s) complete. Please reboot machine. Make sure to change the SFP module "
     "to a compatible one (CNA) before reboot."},
    {-1, kDoneOther, kDoneOther},
}};

// The personality as the display names it, console and XML.
struct Shown {
    std::uint8_t value;
    const char* console;
    const char* xml;
};
// Values are matched exactly against the byte read from the area. Values 3 and 4 share one text,
// and any other value without a row, such as 2, has no text at all.
constexpr std::array<Shown, 4> kShown = {{
    {0, kIsFc, "FC"},
    {1, kIsCna, "CNA"},
    {3, kIsSenseKey, "SenseKey"},
    {4, kIsSenseKey, "SenseKey"},
}};
}  // namespace text

using morix::fcbrdcfg::port_text;
using morix::inventory::format_message;
using morix::inventory::trace_both;

// Returned when isAdapterSupported answers 0, by the display, the change and the factory update.
// It is also a case label in area_update_text, so the number must not collide with another status
// handled there.
constexpr std::uint32_t kNotEnabled = 7;
constexpr std::uint32_t kVirtualPortStatus = 286;
// The factory update's write failed, or could not be made safely.
constexpr std::uint32_t kAreaWriteFailed = 470;
// The driver's "busy" status, which names a lock not had.
constexpr SDStatusCode kLockBusy = PERSONALITY_LOCK_NOT_HAD;
// Compared with the device's ChipType word to choose between the two columns of kDone. Any other
// word gets the reboot text.
constexpr std::uint16_t kPowerCycleChip = 1;

// Request bits of the control word.
constexpr std::uint32_t kCnaBit = 0x01;
// Independent of kCnaBit within the same 32-bit word: request 3 sets only this bit, while request
// 4 sets both, which adds 0x11 to the word.
constexpr std::uint32_t kSenseKeyBit = 0x10;

// Gate for everything that touches the personality. GetAdapterFeatureConfigArea does not call it
// itself, so the display and the change check it before they read. The null check belongs to the
// caller, because the device comes in by reference.
bool dual_personality(const SDMDevice& device) {
    return morix::chip_of_family(morix::ConvergedFamily::wenna, CoreGetYDQType(&device));
}

// Reads `region` whole into `image`; a region shorter than `least` bytes is
// not read (36).
std::uint32_t read_whole(const SDMDevice& device, std::uint32_t region, std::size_t least,
                         std::vector<std::uint8_t>& image, const char* fn) {
    // The size is asked for first because the buffer must hold the whole region:
    // SetAdapterFeatureConfigArea writes back every byte it read, not just the part it edits.
    std::uint32_t size = 0;
    if (const std::uint32_t status = GetOptionROMRegionSize(&device, region, &size); status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: size of region 0x%x unknown, status %u", fn, region, status);
        return status;
    }
    // The minimum lets callers index fixed offsets without another check. With a least of 256, a
    // region of 200 bytes ends here and `image` keeps its earlier contents.
    if (size < least) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x of %u bytes is shorter than %zu", fn, region, size, least);
        return REGION_READ_FAILED;
    }
    // From here on `image` has the region's full size even if the read below fails, so its length
    // says nothing about success. Callers must test the returned status before using the bytes.
    image.assign(size, 0);
    std::uint32_t capacity = size;
    const std::uint32_t status = GetOptionROMRegionData(&device, image.data(), region, &capacity);
    if (status != 0) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x read failed, status %u", fn, region, status);
    return status;
}

// Returns a pointer into the static table, so it stays valid after the call. A null result means
// that the value has no display name, which the caller has to handle.
const text::Shown* shown_as(std::uint8_t personality) {
    for (const text::Shown& row : text::kShown)
        if (row.value == personality) return &row;
    return nullptr;
}

// A command's failure when its device is missing: printed, or its own XML
// status document.
void say_no_device(int withHeader, int withFooter) {
    morix::tables::report_failure(morix::kNoAdaptersText, withHeader, withFooter);
}

// The texts the display and the change give for a failed personality read;
// empty for the statuses they return without a text.
std::string read_failure_text(std::uint32_t status) {
    // Both the display and the change go through this mapping, so a failed read is worded the same
    // in each. An empty result keeps the console silent, and the status still reaches the caller.
    if (status == MORIX_TOOL_ADAPTER_NOT_FOUND) return morix::kNoAdaptersText;
    if (status == MORIX_TOOL_OUT_OF_MEMORY) return text::kNoMemory;
    return {};
}

// The walk of the all-ports commands: the one-port command on every
// physical chip type 21/24 port of the device list; the last failure wins.
template <typename OnePort>
std::uint32_t all_ports(int reboot, OnePort&& one_port) {
    const bool xml = bXmlOutPut != 0;
    const SDMDeviceList* list = GetMyDeviceList();
    // A missing list and an empty one are treated alike, before any XML header is written, so that
    // report_failure is the only output.
    if (list == nullptr || list->Head == nullptr) {
        morix::tables::report_failure(morix::kNoAdaptersText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (xml) XML_EmitMainHeader();
    // Stays 0 when no port qualifies, so a list without a dual-personality adapter counts as
    // success. Ports returning 36, 0 and 7 in that order give 7, while 36 followed by 0 gives 36.
    std::uint32_t result = 0;
    for (SDMDevice* port = list->Head; port != nullptr; port = port->Next) {
        // Skipped before the HBA header, so other adapters leave no trace in the XML document.
        if (!dual_personality(*port)) continue;
        if (xml) XML_EmitHBAHeader(port);
        // A virtual port still gets its header and footer in XML, but the command is not run on
        // it. A failing port does not stop the walk either; the remaining ports are still tried.
        if (isVirtualPortHBA(port) == 0) {
            if (const std::uint32_t status = one_port(port); status != 0) result = status;
        }
        if (xml) XML_EmitHBAFooter(port);
    }
    if (xml) {
        // A failed port reported itself; the summary carries no text.
        if (result != 0)
            XML_EmitStatusMessage(1, "", 0, 0, 1);
        else
            XML_EmitStatusMessage(0, nullptr, reboot, 0, 1);
    }
    return result;
}

// The factory update's failure: reported, its status returned.
std::uint32_t fail(std::uint32_t status, const std::string& message) {
    morix::tables::report_failure(message);
    return status;
}

// The steps of the factory update after its device and file checks, under
// the library lock: one read, the build, the check-and-edit step, one write.
std::uint32_t write_area_from_file(SDMDevice& device, const char* file) {
    namespace t = morix::brdcfg::text;
    // The exported entry's name, used as the prefix of the trace lines although the work is done
    // in this helper.
    constexpr const char* fn = "UpdateAdapterFeatureConfigFromDatFile";
    const std::string model = morix::tables::model_of(device);
    const unsigned hba = device.DeviceNumber;
    // Held from the read to the write, so that a personality change made by
    // another process meanwhile is not written over.
    const morix::LibraryLock lock;
    // Nothing has been read or changed yet, so giving up here leaves the adapter as it was. The
    // text shown carries the driver's busy status, while the caller gets 470, the same status as
    // for a failed write.
    if (!lock.held()) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: HBA %u, the library lock could not be had; nothing was written", fn,
                       hba);
        return fail(kAreaWriteFailed,
                    format_message(t::kWriteFailed, t::kArea, hba, kLockBusy, SDGetErrorString(kLockBusy)));
    }
    // The real region size is used for the buffer, the build and the write. A region larger than
    // 4096 bytes is thus read and written back whole.
    std::uint32_t size = 0;
    if (const std::uint32_t status = GetOptionROMRegionSize(&device, FEATURE_CONFIG_REGION, &size); status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: size of region 0x%x unknown, status %u", fn, FEATURE_CONFIG_REGION,
                       status);
        return status;
    }
    // A region that cannot hold the 4096 bytes the update rewrites is not
    // read: the builder and the checks would reach past it.
    if (size < FEATURE_CONFIG_FACTORY_SIZE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x of %u bytes is shorter than %u", fn, FEATURE_CONFIG_REGION,
                       size, FEATURE_CONFIG_FACTORY_SIZE);
        return fail(REGION_READ_FAILED, format_message(t::kUnreadable, hba, model.c_str()));
    }
    std::vector<std::uint8_t> region(size, 0);
    if (const std::uint32_t status = getHBAOptionROMInfosEx(&device, region.data(), size, FEATURE_CONFIG_REGION);
        status != 0)
        return fail(status, format_message(t::kUnreadable, hba, model.c_str()));
    // The builder overwrites `region` in place, so the adapter's own bytes are copied first.
    // area_from_file needs both versions to check the built image and to carry over what belongs
    // to this adapter.
    const std::vector<std::uint8_t> current = region;
    if (const std::uint32_t status =
            updateBufferFromHex32File(&device, file, region.data(), size, FEATURE_CONFIG_REGION);
        status != 0)
        return fail(status, morix::personality::area_update_text(status, hba, model, file));
    // The built image is not written as it stands. Only the region returned by this step goes to
    // the adapter, and a refusal here ends the update before any write.
    const morix::brdcfg::Edited edited = morix::personality::area_from_file(current, region);
    if (edited.status != 0)
        return fail(edited.status, morix::personality::area_update_text(edited.status, hba, model, file));

    morix::tables::progress(format_message(t::kUpdating, hba, model.c_str()));
    // A modifiable copy, since `edited` is const and the write call is given a plain pointer. The
    // write covers `size` bytes, so the edited region must keep the length of the region that was
    // read.
    std::vector<std::uint8_t> image = edited.region;
    const SDStatusCode written = AppUpdateOptionRomEx2(&device, image.data(), FEATURE_CONFIG_REGION, size, 0);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %u, region 0x%x of %u bytes, write status 0x%x", fn, hba,
                   FEATURE_CONFIG_REGION, size, written);
    // kResetRefused is accepted as success, as in SetAdapterFeatureConfigArea: the bytes are
    // written and the reboot text below covers the reset. Every other nonzero status is shown in
    // the message but returned as 470.
    if (written != 0 && written != morix::tables::kResetRefused)
        return fail(kAreaWriteFailed,
                    format_message(t::kWriteFailed, t::kArea, hba, written, SDGetErrorString(written)));
    morix::tables::report(false, t::kRebootDone, true);
    return 0;
}

std::uint32_t update_area_from_file(SDMDevice* device, const char* file) {
    namespace t = morix::brdcfg::text;
    // The order matters. The null check protects the dereferences that follow, and each device
    // check has its own status and text. The file is looked at only once the device is accepted,
    // and the lock is taken only after all of these checks.
    if (device == nullptr) return fail(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
    if (isVirtualPortHBA(device) != 0) return fail(kVirtualPortStatus, morix::flash::virtual_port_text(*device));
    if (!dual_personality(*device)) return fail(MORIX_TOOL_UNSUPPORTED, port_text(t::kNotSupportedOrDisabled, *device));
    if (isAdapterSupported(device, nullptr) == 0) return fail(kNotEnabled, port_text(text::kNotSupported, *device));
    if (const std::uint32_t status = morix::tables::check_file(file); status != 0) return status;
    return write_area_from_file(*device, file);
}

}  // namespace

namespace morix::personality {

// Asks for the complete area although it reads one byte, so a truncated image is refused rather
// than half trusted. The byte is the lowest one of the little-endian control word that
// apply_request edits, returned whole and without masking.
ByteRead personality_of(std::span<const std::uint8_t> image) {
    if (image.size() < kAreaBytes) return {REGION_READ_FAILED, 0};
    return {0, image[kControl]};
}

ByteRead change_option_of(std::span<const std::uint8_t> board) {
    // The test is `<=` because kOptionByte is an index: a board image of exactly kOptionByte bytes
    // ends just before it. One byte more is enough, which matches the minimum that
    // GetWennaAdapterFeatureExclusivityMask asks read_whole for.
    if (board.size() <= kOptionByte) return {REGION_READ_FAILED, 0};
    const bool enabled = (board[kOptionByte] & kOptionBit) != 0;
    return {0, static_cast<std::uint8_t>(enabled ? WENNA_PERSONAILTY_USER_CHANGE_OPTION_ENABLE
                                                 : WENNA_PERSONAILTY_USER_CHANGE_OPTION_DISABLE)};
}

// Edits the image in memory only; the caller does the reading, locking and writing. Both refusals
// come before the first store, so a nonzero status leaves the image unchanged.
std::uint32_t apply_request(std::uint8_t code, std::span<std::uint8_t> image, std::uint8_t request) {
    if (code != kFieldChangeable) return PERSONALITY_NOT_FIELD_CHANGEABLE;
    if (image.size() < kAreaBytes) return REGION_READ_FAILED;
    // The word is loaded, edited and stored whole, so bits outside the two masks survive. For a
    // word of 0x80000000, request 1 gives 0x80000001 and request 4 gives 0x80000011.
    std::uint32_t control = brenik::le::load32(image.data() + kControl);
    switch (request) {
    // Clears the CNA bit alone and leaves the sense key bit as it was: 0x11 becomes 0x10.
    case 0: control &= ~kCnaBit; break;
    case 1: control |= kCnaBit; break;
    case 3: control |= kSenseKeyBit; break;
    case 4: control |= kCnaBit | kSenseKeyBit; break;
    default: break;  // rewritten as it is, with a fresh checksum
    }
    // Must come before the checksum call, which sums the image's bytes and would otherwise cover
    // the old control word.
    brenik::le::store32(image.data() + kControl, control);
    // Size 255 covers the 64 words of bytes 0-255, the checksum's own
    // counted as 0.
    ComputeFeatureConfigAreaChecksum(image.data(), kAreaBytes - 1, kChecksum);
    return 0;
}

// Decides without touching the device. The option is tested first, so `current` has no effect when
// changes are disabled, and the caller may then pass a placeholder. With the option enabled and
// current 1, request 1 gives PERSONALITY_ALREADY_SET and request 0 gives 0, meaning go ahead.
std::uint32_t change_plan(std::uint8_t option, std::uint8_t current, int request) {
    if (option != WENNA_PERSONAILTY_USER_CHANGE_OPTION_ENABLE) return PERSONALITY_NOT_USER_CHANGEABLE;
    if (static_cast<int>(current) == request) return PERSONALITY_ALREADY_SET;
    return 0;
}

morix::brdcfg::Edited area_from_file(std::span<const std::uint8_t> current, std::span<const std::uint8_t> built) {
    // The area's first 4096 bytes follow the K4X board configuration's
    // rules: memory type and subsystem ids kept, MAC entries 0-7 the
    // adapter's, the board-config checksum in its last word.
    static_assert(FEATURE_CONFIG_FACTORY_SIZE == BRDCFG_K4X_IMAGE_SIZE);
    // Both spans are read-only here. The outcome is a status together with a region of its own,
    // and the region is meant for writing only when the status is 0.
    return morix::brdcfg::check_and_edit(morix::brdcfg::UpdateKind::k4x_identity, current, built);
}

// Turns statuses from both the builder and the check-and-edit step into text, so the factory
// update has one place for its wording. Only the text is chosen here; the caller returns the
// original status unchanged.
std::string area_update_text(std::uint32_t status, unsigned hba, const std::string& model, const char* file) {
    namespace t = morix::brdcfg::text;
    // A null path becomes an empty string, because the texts below format it with %s.
    const char* path = file != nullptr ? file : "";
    const char* name = model.c_str();
    switch (status) {
    case 1: return t::kNoTemplate;
    case 5:
    case 35: return format_message(t::kIncorrectFile, hba, name);
    case 6: return format_message(text::kWrongSize, path);
    case kNotEnabled: return format_message(t::kNotSupportedOrDisabled, hba, name);
    case 11: return format_message(text::kWrongIds, hba, name);
    case 13: return format_message(t::kCorrupted, path);
    case 14: return format_message(t::kBadChecksum, path);
    case 15: return format_message(t::kInvalidData, path);
    case 80: return format_message(text::kBadSerial, hba);
    case MORIX_TOOL_OUT_OF_MEMORY: return t::kNoMemory;
    case 194: return format_message(t::kTemplateMissing, hba, name);
    case REGION_READ_FAILED: return format_message(t::kUnreadable, hba, name);
    // Any status without a case, including new ones from the builder, is worded as a read error of
    // the file. Add a case above when a new status needs its own text.
    default: return format_message(t::kReadError, path);
    }
}

const char* change_done_text(int request, std::uint16_t chip_word) {
    // Starts from the fallback row and replaces it on an exact match. Request 0 with chip word 2
    // gives the FC reboot text, request 1 with chip word 1 gives the CNA power cycle text, and
    // request 3 keeps the fallback.
    const text::Done* row = &text::kDone.back();
    for (const text::Done& candidate : text::kDone)
        if (candidate.request == request) row = &candidate;
    return chip_word == kPowerCycleChip ? row->power_cycle : row->reboot;
}

}  // namespace morix::personality

extern "C" {

uint32_t GetAdapterFeatureConfigArea(const SDMDevice* device, uint8_t* personality) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    std::uint8_t code = 0;
    // The code is only traced, but failing to read it still ends the call. This also happens
    // before `personality` is tested, so a null output pointer is reported only when the mask
    // could be read.
    if (const uint32_t status = GetAdapterFeatureMask(device, &code); status != 0) return status;
    // A read does not depend on the code: the unified API shows the
    // personality of every dual-personality adapter.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterFeatureConfigArea: HBA %u field-changeable code %u",
                   device->DeviceNumber, static_cast<unsigned>(code));
    if (personality == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;  // nowhere to hand the byte
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        std::vector<std::uint8_t> image;
        // The minimum size has to be met before the trace below, which loads two words from fixed
        // offsets in the image.
        if (const uint32_t status = read_whole(*device, FEATURE_CONFIG_REGION, morix::personality::kAreaBytes, image,
                                               "GetAdapterFeatureConfigArea");
            status != 0)
            return status;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterFeatureConfigArea: signature 0x%08x, control word 0x%08x",
                       brenik::le::load32(image.data() + morix::personality::kSignature),
                       brenik::le::load32(image.data() + morix::personality::kControl));
        const auto read = morix::personality::personality_of(image);
        // The caller's byte is written only on success. On failure it keeps its old value, so
        // callers must look at the status rather than at the byte.
        if (read.status == 0) *personality = read.value;
        return read.status;
    });
}

// Reads the whole area, edits the control word and checksum through apply_request, and writes the
// whole area back. It does not consult the end user's change option;
// ChangeAdapterActiveFeatureConfig does that before calling, and any other caller has to decide
// for itself.
uint32_t SetAdapterFeatureConfigArea(const SDMDevice* device, uint8_t request) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (!dual_personality(*device)) return MORIX_TOOL_UNSUPPORTED;
    std::uint8_t code = 0;
    if (const uint32_t status = GetAdapterFeatureMask(device, &code); status != 0) return status;
    // Refused here, before the lock and the region read, so a fixed adapter costs no flash access.
    // apply_request repeats the test because it can also be called alone.
    if (code != morix::personality::kFieldChangeable) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetAdapterFeatureConfigArea: HBA %u field-changeable code %u, not changed",
                       device->DeviceNumber, static_cast<unsigned>(code));
        return PERSONALITY_NOT_FIELD_CHANGEABLE;
    }
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Held from the read to the write, so that a change made by another
        // process meanwhile is not written over.
        const morix::LibraryLock lock;
        // Without the lock, the read and the write could straddle another process's change, so
        // nothing is read. The status is distinct, but ChangeAdapterActiveFeatureConfig folds it
        // into PERSONALITY_CHANGE_FAILED.
        if (!lock.held()) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetAdapterFeatureConfigArea: the library lock could not be had");
            return PERSONALITY_LOCK_NOT_HAD;
        }
        std::vector<std::uint8_t> image;
        if (const uint32_t status = read_whole(*device, FEATURE_CONFIG_REGION, morix::personality::kAreaBytes, image,
                                               "SetAdapterFeatureConfigArea");
            status != 0)
            return status;
        // A refusal returns before the write, and leaving the scope releases the lock through its
        // destructor.
        if (const uint32_t status = morix::personality::apply_request(code, image, request); status != 0) return status;
        const uint32_t written =
            AppUpdateOptionRomEx2(device, image.data(), FEATURE_CONFIG_REGION, static_cast<uint32_t>(image.size()), 0);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetAdapterFeatureConfigArea: HBA %u request %u, write status 0x%x",
                       device->DeviceNumber, static_cast<unsigned>(request), written);
        // Written without the region's reset: the change waits for the
        // reboot the commands ask for anyway.
        if (written == morix::tables::kResetRefused) return 0;
        return written;
    });
}

uint32_t GetWennaAdapterFeatureExclusivityMask(const SDMDevice* device, uint8_t* option) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (!dual_personality(*device)) return MORIX_TOOL_UNSUPPORTED;
    if (option == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;  // nowhere to hand the option
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        std::vector<std::uint8_t> board;
        // The minimum is one more than the option's index, so the byte itself is present. It comes
        // from the board configuration region, not from the feature area that holds the
        // personality.
        if (const uint32_t status = read_whole(*device, BRDCFG_REGION, morix::personality::kOptionByte + 1, board,
                                               "GetWennaAdapterFeatureExclusivityMask");
            status != 0)
            return status;
        const auto read = morix::personality::change_option_of(board);
        // As with the personality, the output is left alone on failure, which is why
        // CheckWennaPersonalityChangeOption sets its own default first.
        if (read.status == 0) *option = read.value;
        return read.status;
    });
}

// Answers with the option alone and has no way to report an error. Every failure, a null device or
// an unsupported chip included, reads as disabled, so a personality change is refused when the
// option cannot be determined.
uint8_t CheckWennaPersonalityChangeOption(const SDMDevice* device) {
    std::uint8_t option = WENNA_PERSONAILTY_USER_CHANGE_OPTION_DISABLE;
    if (const uint32_t status = GetWennaAdapterFeatureExclusivityMask(device, &option); status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CheckWennaPersonalityChangeOption: option not read, status %u", status);
        return WENNA_PERSONAILTY_USER_CHANGE_OPTION_DISABLE;
    }
    return option;
}

// Shows one port's personality, either as a document of its own or, with both flags 0, as an
// element inside the document all_ports has opened. The checks run from general to specific, and
// the personality is read only after all of them pass.
uint32_t DisplayAdapterActiveFeatureConfig(const SDMDevice* device, int withHeader, int withFooter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            say_no_device(withHeader, withFooter);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        const bool xml = bXmlOutPut != 0;
        // Opened before the checks, so the Personality line written further down falls inside the
        // document. all_ports passes withHeader 0 because it has already written these elements.
        if (xml && withHeader != 0) {
            XML_EmitMainHeader();
            XML_EmitHBAHeaderFooter(device, 1, 1);
        }
        std::string message;
        uint32_t status = 0;
        if (isAdapterSupported(device, nullptr) == 0) {
            message = port_text(text::kNotSupported, *device);
            status = kNotEnabled;
        } else if (!dual_personality(*device)) {
            morix::tables::report_failure(port_text(text::kNotSupported, *device), withHeader, withFooter);
            // Returns directly because report_failure has already given the text and taken the
            // header and footer flags. Going on to the common output below would report the port
            // twice.
            return MORIX_TOOL_UNSUPPORTED;
        } else if (CheckWennaPersonalityChangeOption(device) != WENNA_PERSONAILTY_USER_CHANGE_OPTION_ENABLE) {
            message = port_text(text::kNotForUser, *device);
            status = PERSONALITY_NOT_USER_CHANGEABLE;
        } else {
            // Starts at 0, but it is looked at only when the read returns status 0, so this value
            // is never shown as FC after a failed read.
            std::uint8_t personality = 0;
            status = GetAdapterFeatureConfigArea(device, &personality);
            if (status != 0) {
                message = read_failure_text(status);
            } else if (const text::Shown* shown = shown_as(personality); shown != nullptr) {
                // In XML the value is its own element and `message` stays empty; on the console
                // the message is printed below. A value without a row in kShown produces neither,
                // and the status remains 0.
                if (xml)
                    morix::xml::line("\t\t<Personality Type=\"%s\"/>", shown->xml);
                else
                    message = port_text(shown->console, *device);
            }
        }
        if (!xml) {
            // An empty message is skipped so that a status without a text does not print a blank
            // line.
            if (!message.empty()) zefxPrint("%s\n", message.c_str());
        } else if (withHeader != 0) {
            // Reached only for a document of its own. Inside all_ports the status is just
            // returned, and the walk writes one summary for all ports.
            if (status != 0)
                XML_EmitStatusMessage(1, message.c_str(), 0, 0, withFooter);
            else
                XML_EmitStatusMessage(0, nullptr, 0, 0, withFooter);
        }
        return status;
    });
}

uint32_t DisplayAllAdapterActiveFeatureConfig(void) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return all_ports(0, [](SDMDevice* port) { return DisplayAdapterActiveFeatureConfig(port, 0, 0); });
    });
}

// Checks the adapter, then the end user's option, then the current personality, and writes only
// when change_plan finds a real change to make. All outcomes but two, a missing device and an
// unsupported chip, meet at the common output at the end.
uint32_t ChangeAdapterActiveFeatureConfig(const SDMDevice* device, int request, int withHeader, int withFooter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            say_no_device(withHeader, withFooter);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        std::string message;
        uint32_t status = 0;
        if (isAdapterSupported(device, nullptr) == 0) {
            message = port_text(text::kNotSupported, *device);
            status = kNotEnabled;
        } else if (!dual_personality(*device)) {
            morix::tables::report_failure(port_text(text::kNotSupported, *device), withHeader, withFooter);
            return MORIX_TOOL_UNSUPPORTED;
        } else {
            const std::uint16_t chip_word = device->DeviceChipProperty.ChipType;
            const std::uint8_t option = CheckWennaPersonalityChangeOption(device);
            std::uint8_t current = 0;
            // Skipped when the option is disabled: the status then stays 0 and change_plan refuses
            // on the option without using `current`. The area is thus not read for a port whose
            // user may not change it.
            if (option == WENNA_PERSONAILTY_USER_CHANGE_OPTION_ENABLE)
                status = GetAdapterFeatureConfigArea(device, &current);
            // Tested before change_plan assigns `status`, otherwise a failed read would be lost
            // and the initial 0 in `current` taken for the adapter's personality.
            if (status != 0) {
                message = read_failure_text(status);
            } else if (status = morix::personality::change_plan(option, current, request); status != 0) {
                message = status == PERSONALITY_ALREADY_SET
                              ? format_message(text::kNotNeeded, current != 0 ? "CNA" : "FC", device->DeviceNumber,
                                               morix::tables::model_of(*device).c_str())
                              : port_text(text::kNotForUser, *device);
            } else if (const uint32_t written = SetAdapterFeatureConfigArea(device, static_cast<uint8_t>(request));
                       written != 0) {
                // The detailed write status appears only in this trace. The caller gets
                // PERSONALITY_CHANGE_FAILED whether the lock, the read, the field-changeable code
                // or the write itself was the cause.
                trace_both("ChangeAdapterActiveFeatureConfig: HBA %u personality write status 0x%x",
                           device->DeviceNumber, written);
                message = port_text(text::kChangeFailed, *device);
                status = PERSONALITY_CHANGE_FAILED;
            } else {
                message = port_text(morix::personality::change_done_text(request, chip_word), *device);
            }
        }
        if (bXmlOutPut == 0) {
            if (!message.empty()) zefxPrint("%s\n", message.c_str());
        } else if (withHeader != 0) {
            // The document is written in one go after the change, with an empty HBA element, since
            // the outcome is carried by the status message alone. On success its third argument is
            // 1, the place where all_ports passes its reboot flag.
            XML_EmitMainHeader();
            XML_EmitHBAHeader(device);
            XML_EmitHBAFooter(device);
            if (status != 0)
                XML_EmitStatusMessage(1, message.c_str(), 0, 0, 0);
            else
                XML_EmitStatusMessage(0, nullptr, 1, 0, 0);
            XML_EmitMainFooter();
        }
        return status;
    });
}

uint32_t ChangeAllAdaptersActiveFeatureConfig(int request) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // The leading 1 is the reboot flag of the XML success summary; the display passes 0 there
        // because it changes nothing. The request is captured by value and goes unchanged to every
        // port.
        return all_ports(1,
                         [request](SDMDevice* port) { return ChangeAdapterActiveFeatureConfig(port, request, 0, 0); });
    });
}

uint32_t UpdateAdapterFeatureConfigFromDatFile(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return update_area_from_file(device, fileName); },
        [] { morix::tables::report_failure(morix::brdcfg::text::kNoMemory); });
}

}  // extern "C"
