// The factory region commands: one raw flash region saved to a file, loaded
// from a binary file over the region's start, or erased to 0xFF, on one
// adapter port or on every adapter. The region moves through the flash
// region layer (its size, its contents, the write retried while the adapter
// resets); every command holds the flash update lock for its whole run.
#include "morix/factoryupdate.h"

#include "imagefile.h"
#include "factory_common.h"
#include "modeltext.h"
#include "morix_boundary.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "optionromfile_internal.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/saveflash.h"
#include "utils_internal.h"

#include "bksdm/sd_nvram.h"

#include "field_text.h"
#include "adapter_texts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morix::inventory::format_message;
using namespace morix::flash::factory;

// Besides these codes the commands return the shared MORIX_TOOL_ statuses and, from save and load,
// statuses of the lower layers passed on unchanged.
constexpr uint32_t kOk = 0;
constexpr uint32_t kFileCannotOpen = 1;
constexpr uint32_t kFileNotOpened = 2;
constexpr uint32_t kFileReadShort = 6;
constexpr uint32_t kFileCorrupted = 13;
constexpr uint32_t kFileTooLarge = 32;
constexpr uint32_t kRegionUnreadable = 36;
constexpr uint32_t kRegionSizeUnknown = 38;
constexpr uint32_t kEraseFailed = 220;
// The same number, 218, is also the failure status of the iSCSI boot code erase in kIscsiBootCode,
// so a caller must know which command it ran to read it.
constexpr uint32_t kRegionEraseAllFailed = 218;

// Room for the adapter serial number GetAdapterSerialNo writes.
constexpr std::size_t kSerialBuffer = 64;

constexpr const char *kNotCompleted = "Unable to complete request!";

// Progress on the diagnostics sink.
void progress(const std::string &text) { zefxDiagnosticsPrint("%s\n", text.c_str()); }

// Null and "" count alike as no name; the null test has to come first because the second test
// dereferences the pointer.
bool no_file_name(const char *file) { return file == nullptr || *file == '\0'; }

bool one_of(uint32_t value, std::initializer_list<uint32_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// "Reboot required" counts as a finished erase: the write was accepted and only its activation is
// pending. The all-adapter loops rely on this so that such ports are not counted as failures.
bool erased(uint32_t status) { return one_of(status, {kOk, MORIX_TOOL_REBOOT_REQUIRED}); }

std::string serial_of(const SDMDevice &device) {
    // Zero-filled, so a call that writes nothing gives an empty string; the last byte is set to
    // zero again after the call so that the conversion to std::string always finds an end.
    char serial[kSerialBuffer] = {};
    GetAdapterSerialNo(&device, serial);
    serial[kSerialBuffer - 1] = '\0';
    return serial;
}

// `each` for the first physical port of every adapter, in list order: an
// adapter's ports follow one another in the list, told apart by the serial
// number (remembered for every physical port).
template <class Each>
void each_adapter(Each each) {
    std::string previous;
    for (SDMDevice *d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        // Virtual ports are passed over before the serial number is read, so one that stands
        // between two ports of an adapter does not disturb the comparison.
        if (isVirtualPortHBA(d) != 0) continue;
        const std::string serial = serial_of(*d);
        // Only the physical port just before is compared. Serials A, A, B call `each` for the
        // first A and for B; A, B, A would call it three times, so the result depends on the list
        // keeping an adapter's ports together.
        const bool next_adapter = striscmp(serial.c_str(), previous.c_str()) != 0;
        previous = serial;
        if (next_adapter) each(*d, serial);
    }
}

// ---- the region ----------------------------------------------------------------------

// The region's size from the adapter's layout, or the status of a query
// that failed or found no bytes.
struct RegionSize {
    uint32_t status = kOk;
    uint32_t size = 0;
    // Both tests are needed: a query can answer 0 and still leave the size at 0, and such a region
    // must not reach the buffer allocation.
    bool ok() const { return status == kOk && size != 0; }
};

RegionSize region_size(const SDMDevice &device, uint32_t region) {
    RegionSize r;
    // The size keeps its initial 0 unless the query fills it in, which is what lets ok() recognise
    // an answer without a size.
    r.status = GetOptionROMRegionSize(&device, region, &r.size);
    return r;
}

// The status of a region the save or load cannot use: the query's own, or
// 38 when the query answered 0 without a size (a region the layout does
// not list), which would otherwise read as success.
uint32_t region_missing_status(const RegionSize &size) { return size.status != kOk ? size.status : kRegionSizeUnknown; }

// A zero-filled buffer of `size` bytes, or none when memory runs short.
std::optional<std::vector<uint8_t>> region_buffer(uint32_t size) {
    // Only std::bad_alloc becomes an empty result, so that callers can report it with their own
    // status; any other exception travels on to the entry point.
    try {
        return std::vector<uint8_t>(size, 0);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

uint32_t read_region(const SDMDevice &device, std::vector<uint8_t> &buffer, uint32_t region) {
    // The length is handed over through a local copy, so whatever the call writes back, the buffer
    // keeps its size. That matters because write_region later takes the length from the buffer.
    auto size = static_cast<uint32_t>(buffer.size());
    return GetOptionROMRegionData(&device, buffer.data(), region, &size);
}

// The whole region written back; the options word starts at 0 and the
// region layer sets it when the adapter answers "not activated".
SDStatusCode write_region(const SDMDevice &device, std::vector<uint8_t> &buffer, uint32_t region) {
    // The word is local and is dropped on return. Callers learn of a pending reboot from the
    // status SD_ERR_NOT_ACTIVATED, not from this word.
    uint16_t options = 0;
    return AppUpdateOptionRomEx3(&device, buffer.data(), region, static_cast<uint32_t>(buffer.size()), &options);
}

std::string no_region_text(const SDMDevice &device) {
    return format_message("Unable to find valid flash region of HBA %u (%s)!", device.DeviceNumber,
                          model_of(device).c_str());
}

// The save's and load's refusal of a region they cannot use, told on the
// console.
uint32_t refuse_missing_region(const SDMDevice &device, const RegionSize &size) {
    print(no_region_text(device));
    return region_missing_status(size);
}

// The save's and load's refusals of the port and the file name, told on the
// console: none when the command may go on.
std::optional<uint32_t> refuse_port(SDMDevice *device, const char *file) {
    // The order decides which refusal is reported: a virtual port given without a file name gets
    // the file error, not the virtual port one. The null test must stay first because the port
    // check and its text use the device.
    if (device == nullptr) {
        print(morix::kNoAdaptersText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (no_file_name(file)) {
        cannot_open(file);
        return kFileCannotOpen;
    }
    if (isVirtualPortHBA(device) != 0) {
        print(morix::flash::virtual_port_text(*device));
        return MORIX_TOOL_VIRTUAL_PORT;
    }
    return std::nullopt;
}

// ---- save ----------------------------------------------------------------------------

uint32_t save_port(SDMDevice *device, uint32_t region, const char *file) {
    if (const std::optional<uint32_t> refused = refuse_port(device, file)) return *refused;
    const RegionSize size = region_size(*device, region);
    // From here on the size is known to be non-zero, so the buffer below is never empty.
    if (!size.ok()) return refuse_missing_region(*device, size);
    std::optional<std::vector<uint8_t>> buffer = region_buffer(size.size);
    if (!buffer) {
        print("Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    zefxDiagnosticsPrint("Saving current adapter (%s) flash to '%s'..., please wait\n", model_of(*device).c_str(),
                         file);
    // The region is read completely before the file is written, so a failed read ends the command
    // before DumpToFile is called.
    if (const uint32_t status = read_region(*device, *buffer, region); status != kOk) {
        print(kNotCompleted);
        return status;
    }
    const uint32_t status = DumpToFile(device, buffer->data(), size.size, file);
    print(status == kOk ? "Command completed successfully." : kNotCompleted);
    return status;
}

// "<model>_<serial>_<name>" in the folder of the given path; none when the
// path would be longer than a file name may be.
std::optional<std::string> adapter_file_name(const SDMDevice &device, const std::string &serial,
                                             std::string_view given) {
    using morix::flash::file_name_text;
    // Model and serial each pass through file_name_text before they become part of the name. The
    // serial keeps two adapters of the same model from being saved to the same file.
    return morix::flash::prefixed_file_name(given,
                                            file_name_text(model_of(device)) + '_' + file_name_text(serial) + '_');
}

// ---- load ----------------------------------------------------------------------------

// The file whole, or the status (with its message) that refused it.
struct FileRead {
    uint32_t status = kOk;
    std::vector<uint8_t> bytes;
};

FileRead read_load_file(const char *file) {
    morix::flash::FileBytes read = morix::flash::read_file_start(file);
    FileRead r;
    // `step` tells how far the file read got. The first three cases end the load with a message
    // and a status; only Read goes on to the completeness check below.
    switch (read.step) {
    case morix::flash::FileStep::Measured:
        // The measuring status is returned as it is and chooses the text: 13 is told as a
        // corrupted file, any other value as one that cannot be opened.
        r.status = static_cast<uint32_t>(read.measure_status);
        if (r.status == kFileCorrupted)
            corrupted(file);
        else
            cannot_open(file);
        return r;
    case morix::flash::FileStep::Opened:
        // The console text is the same as for a file that cannot be measured, but the status is 2,
        // so a caller can tell the two apart.
        cannot_open(file);
        r.status = kFileNotOpened;
        return r;
    case morix::flash::FileStep::NoMemory:
        print("Unable to allocate memory!");
        r.status = MORIX_TOOL_OUT_OF_MEMORY;
        return r;
    case morix::flash::FileStep::Read: break;
    }
    // A file of which only part was read is refused with status 6; its bytes are not handed on, so
    // a partial file never gets into the region.
    if (!read.complete) {
        corrupted(file);
        r.status = kFileReadShort;
        return r;
    }
    r.bytes = std::move(read.bytes);
    return r;
}

uint32_t load_port(SDMDevice *device, uint32_t region, const char *file) {
    if (const std::optional<uint32_t> refused = refuse_port(device, file)) return *refused;
    // The file is read and judged before the region is queried, so an unusable file ends the
    // command without a flash access.
    const FileRead contents = read_load_file(file);
    if (contents.status != kOk) return contents.status;
    const RegionSize size = region_size(*device, region);
    if (!size.ok()) return refuse_missing_region(*device, size);
    // The file goes over the region's start: one that does not fit is
    // refused before anything is written.
    if (contents.bytes.size() > size.size) {
        // A file exactly as long as the region is accepted; one byte more is refused. With a
        // region of 4096 bytes, 4096 passes and 4097 returns 32.
        zefxPrint(
            "%s is not an acceptable flash FW file for this HBA %u (%s), wrong size and wrong file for this "
            "specific adapter!\n",
            file, device->DeviceNumber, model_of(*device).c_str());
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "FABWERKUpdateAdapterFlashRegionFromBinFile: %zu bytes for region 0x%x of %u bytes",
                       contents.bytes.size(), region, size.size);
        return kFileTooLarge;
    }
    std::optional<std::vector<uint8_t>> buffer = region_buffer(size.size);
    if (!buffer) {
        print("Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    zefxDiagnosticsPrint("Updating adapter (%s) flash from file '%s'..., please wait\n", model_of(*device).c_str(),
                         file);
    // The present contents are needed because the whole region is written back. Without this read,
    // the part behind a short file would be written as the zeros the buffer starts with.
    if (const uint32_t status = read_region(*device, *buffer, region); status != kOk) {
        print(kNotCompleted);
        return status;
    }
    // Replaces only the front of the buffer. A 3000-byte file on a 4096-byte region sets bytes 0
    // to 2999, and bytes 3000 to 4095 keep what was just read. The size check above guarantees
    // that the copy stays inside the buffer.
    std::copy(contents.bytes.begin(), contents.bytes.end(), buffer->begin());
    const SDStatusCode answer = write_region(*device, *buffer, region);
    if (answer == SD_ERR_NONE) {
        print("Success.");
        return kOk;
    }
    // The write was accepted but is not active yet, so this is told as a success while the status
    // still lets the caller ask for a reboot.
    if (answer == SD_ERR_NOT_ACTIVATED) {
        print("Success (Reboot required).");
        return MORIX_TOOL_REBOOT_REQUIRED;
    }
    // Any other answer is returned unchanged, so the caller sees the region layer's own code here,
    // unlike in the erase commands.
    print(format_message("Unable to update region 0x%x!", region));
    return answer;
}

// The chip types whose adapters the "load all" command loads for a selector.
bool load_selector_accepts(uint32_t selector, CoreYdqType chip) {
    // An unknown selector takes no chip type; the load-all command then loads nothing and keeps
    // its initial "adapter not found" status.
    switch (selector) {
    case FABWERK_SELECTOR_K4X: return chip == 17;
    // The same two chip types that fixed_region_chip accepts; a change to the family has to be
    // made in both places.
    case FABWERK_SELECTOR_WENNA: return chip == 21 || chip == 24;
    case FABWERK_SELECTOR_PELKO: return chip == 25;
    case FABWERK_SELECTOR_VINT: return chip == 27;
    default: return false;
    }
}

// ---- erase ----------------------------------------------------------------------------

uint32_t erase_region(SDMDevice *device, uint32_t region) {
    constexpr const char *kName = "FABWERKEraseAdapterFlashRegion";
    // Nothing in this function prints on the console; its refusals and results go to the debug log
    // or only into the status, and callers that want console text print it themselves. It takes no
    // lock either, so each caller must already hold the update lock.
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (isVirtualPortHBA(device) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Option is not supported with NPIV port!", kName);
        return MORIX_TOOL_VIRTUAL_PORT;
    }
    const RegionSize size = region_size(*device, region);
    // Whatever the query answered, the erase reports 38, while save and load pass the query's own
    // failure on.
    if (!size.ok()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unable to read flash region 0x%x of HBA instance %d (%s)!", kName,
                       region, static_cast<int>(device->DeviceNumber), model_of(*device).c_str());
        return kRegionSizeUnknown;
    }
    std::optional<std::vector<uint8_t>> buffer = region_buffer(size.size);
    if (!buffer) return MORIX_TOOL_OUT_OF_MEMORY;
    // The bytes read are overwritten by the fill below, so only the status of this read matters: a
    // region that cannot be read is left unwritten and reported with 36.
    if (read_region(*device, *buffer, region) != kOk) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unable to read flash layout of HBA instance %d (%s)!", kName,
                       static_cast<int>(device->DeviceNumber), model_of(*device).c_str());
        return kRegionUnreadable;
    }
    std::fill(buffer->begin(), buffer->end(), 0xFF);
    // The erase is an ordinary write of a buffer full of 0xFF over the region's whole size, so it
    // can end in "not activated" just as a load can.
    const SDStatusCode answer = write_region(*device, *buffer, region);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x of HBA %u written (0x%x)", kName, region, device->DeviceNumber,
                   answer);
    if (answer == SD_ERR_NONE) return kOk;
    // The exact failure code is replaced by 220 here; the debug line above is the only place that
    // keeps it.
    return answer == SD_ERR_NOT_ACTIVATED ? MORIX_TOOL_REBOOT_REQUIRED : kEraseFailed;
}

uint32_t erase_port(SDMDevice *device, uint32_t region) {
    // Checked here as well as in erase_region, because that function would return the status
    // without telling the user anything.
    if (device == nullptr) {
        print(morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // This test runs before erase_region's own, so a virtual port gets "adapter not found" through
    // this path and MORIX_TOOL_VIRTUAL_PORT when erase_region is called directly.
    if (isVirtualPortHBA(device) != 0) {
        const uint8_t *w = device->DevicePortProperty.WWN;
        print(format_message("Option is unsupported with NPIV port (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)", w[0],
                             w[1], w[2], w[3], w[4], w[5], w[6], w[7]));
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    progress(format_message("Erasing region 0x%x of HBA %u (%s)...", region, device->DeviceNumber,
                            model_of(*device).c_str()));
    const uint32_t status = erase_region(device, region);
    if (erased(status)) {
        print("Success");
        return status;
    }
    print("Failed");
    // Every failure is folded into 220: an unknown size (38), an unreadable region (36) or missing
    // memory look the same to the caller.
    return kEraseFailed;
}

// The fixed regions of the Wenna family that the factory erases by name.
struct FixedRegion {
    uint32_t region;
    const char *subject;   // of the progress text
    uint32_t status;       // a port not taken; a failure over all adapters
    const char *all_name;  // the all-adapter command, for its debug lines
};

// In these four rows the third value has two uses. For CRBInit, 216 is returned for a port that is
// refused and also when at least one port fails in the all-adapter run.
constexpr FixedRegion kCrbInit{0x70, "CRBInit", 216, "FABWERKEraseCRBInitAllHBAs"};
constexpr FixedRegion kNicBootCode{0x2E, "NIC boot code", 217, "FABWERKEraseNicBootCodeAllHBAs"};
constexpr FixedRegion kIscsiBootCode{0x4F, "iSCSI boot code", 218, "FABWERKEraseISCSIBootCodeAllHBAs"};
constexpr FixedRegion kFcoeBootCode{0xA2, "FCoE boot code", 219, "FABWERKEraseFCoEBootCodeAllHBAs"};

bool fixed_region_chip(const SDMDevice &device) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    return chip == 21 || chip == 24;
}

bool fixed_region_port(const SDMDevice &device, uint32_t selector) {
    // The cheap tests come first, so the chip type is queried only for a physical port with the
    // Wenna selector.
    return isVirtualPortHBA(&device) == 0 && selector == FABWERK_SELECTOR_WENNA && fixed_region_chip(device);
}

uint32_t erase_fixed_port(const FixedRegion &fixed, SDMDevice *device, uint32_t selector) {
    // erase_fixed_all already holds this lock when it calls here, so UpdateLock must allow the
    // same thread to take it again. The single-port entry points have no lock of their own and
    // depend on this one.
    const morix::flash::UpdateLock lock;
    if (device == nullptr) {
        print(morix::kAdapterNotFoundText);
        return fixed.status;
    }
    // A port that does not qualify is refused without console text; the status is the only sign.
    if (!fixed_region_port(*device, selector)) return fixed.status;
    progress(
        format_message("Erasing %s of HBA %u (%s)", fixed.subject, device->DeviceNumber, model_of(*device).c_str()));
    const uint32_t status = erase_region(device, fixed.region);
    // The status returned after this is erase_region's own, such as 36, 38 or 220. fixed.status
    // stands only for a port that was refused before the erase began.
    print(erased(status) ? "Success" : kNotCompleted);
    return status;
}

// Every port the fixed-region erase takes, each port of an adapter on its
// own.
uint32_t erase_fixed_all(const FixedRegion &fixed, uint32_t selector, uint32_t filter) {
    const morix::flash::UpdateLock lock;
    if (empty_device_list()) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // Empty until a port has been tried, which keeps "no port was taken" apart from a success with
    // status 0.
    std::optional<uint32_t> last;
    unsigned failures = 0;
    // Any other selector skips the whole list and ends in "adapter not found", without a console
    // text of its own.
    if (selector == FABWERK_SELECTOR_WENNA) {
        for (SDMDevice *d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
            // The same test erase_fixed_port makes, applied early so that unsuitable ports are
            // left out instead of coming back with fixed.status and being counted as failures.
            if (!fixed_region_port(*d, selector)) continue;
            if (!filter_accepts(*d, filter)) {
                log_skip(fixed.all_name, *d, filter);
                continue;
            }
            last = erase_fixed_port(fixed, d, selector);
            // A failure is counted and the loop goes on, so one bad port does not keep the others
            // from being erased.
            if (!erased(*last)) ++failures;
        }
    }
    // Any failure outweighs the successes: with one failed port out of four, the CRBInit run
    // returns 216. Without failures, the status of the last port taken is returned.
    if (failures != 0) return fixed.status;
    return last.value_or(MORIX_TOOL_ADAPTER_NOT_FOUND);
}

}  // namespace

extern "C" {

uint32_t FABWERKSaveAdapterFlashRegionToFile(SDMDevice *device, uint32_t region, const char *fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // The lock is a local of the lambda, so it is released when the lambda is left, whether by
        // return or by an exception on its way to the boundary.
        const morix::flash::UpdateLock lock;
        return save_port(device, region, fileName);
    });
}

uint32_t FABWERKSaveAllAdaptersFlashRegionToFile(uint32_t region, const char *fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        // Must come before the loop: adapter_file_name takes the name as a std::string_view, which
        // must not be built from a null pointer.
        if (no_file_name(fileName)) {
            cannot_open(fileName);
            return kFileCannotOpen;
        }
        if (empty_device_list()) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        // Stays in force when the list holds virtual ports only, since each_adapter then never
        // calls the lambda.
        uint32_t status = MORIX_TOOL_ADAPTER_NOT_FOUND;
        each_adapter([&](SDMDevice &d, const std::string &serial) {
            const std::optional<std::string> path = adapter_file_name(d, serial, fileName);
            if (!path) {
                cannot_open(fileName);
                TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                               "FABWERKSaveAllAdaptersFlashRegionToFile: the file name of HBA %u is "
                               "longer than %zu characters",
                               d.DeviceNumber, morix::flash::kLongestFileName);
                // Only this adapter is left out; the return leaves the lambda, and each_adapter
                // goes on with the next one.
                status = kFileCannotOpen;
                return;
            }
            status = save_port(&d, region, path->c_str());
        });
        return status;
    });
}

uint32_t FABWERKUpdateAdapterFlashRegionFromBinFile(SDMDevice *device, uint32_t region, const char *fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        return load_port(device, region, fileName);
    });
}

uint32_t FABWERKUpdateAllAdaptersFlashRegionFromBinFile(uint32_t region, const char *fileName, uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        // Checked once up front, although load_port checks it too: the message appears a single
        // time, and it appears even when the selector takes no adapter.
        if (no_file_name(fileName)) {
            cannot_open(fileName);
            return kFileCannotOpen;
        }
        if (empty_device_list()) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        uint32_t status = MORIX_TOOL_ADAPTER_NOT_FOUND;
        // One load per adapter, through its first port in the list, whether or
        // not the selector takes it.
        each_adapter([&](SDMDevice &d, const std::string &) {
            // load_port reads the file again for each adapter and compares it with that adapter's
            // own region size, so the same file can fit one adapter and be refused by another.
            // Adapters the selector does not take leave the status untouched.
            if (load_selector_accepts(selector, CoreGetYDQType(&d))) status = load_port(&d, region, fileName);
        });
        return status;
    });
}

uint32_t FABWERKEraseAdapterFlashRegion(SDMDevice *device, uint32_t region, uint32_t unused) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        (void)unused;
        const morix::flash::UpdateLock lock;
        // The quiet form of the erase: the caller gets erase_region's detailed status and no
        // console text, whereas FABWERKFlashRegionEraseHBAPort prints and folds failures into 220.
        return erase_region(device, region);
    });
}

uint32_t FABWERKFlashRegionEraseHBAPort(SDMDevice *device, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        return erase_port(device, region);
    });
}

uint32_t FABWERKEraseFlashRegionAllHBAs(uint32_t region, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        if (empty_device_list()) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        // As in erase_fixed_all, an empty value means that no port passed the checks.
        std::optional<uint32_t> last;
        unsigned failures = 0;
        // Goes through every physical port, not one per adapter as save-all and load-all do, so an
        // adapter with two ports gets two erase calls.
        for (SDMDevice *d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
            // Left out here because erase_port would refuse a virtual port with an error, which
            // would then count as a failure of the whole run.
            if (isVirtualPortHBA(d) != 0) continue;
            if (!filter_accepts(*d, subsystemFilter)) {
                log_skip("FABWERKEraseFlashRegionAllHBAs", *d, subsystemFilter);
                continue;
            }
            last = erase_port(d, region);
            if (!erased(*last)) ++failures;
        }
        // Port results of 0, 220 and 0 give one failure, so the command returns 218 although the
        // last port succeeded.
        if (failures != 0) return kRegionEraseAllFailed;
        return last.value_or(MORIX_TOOL_ADAPTER_NOT_FOUND);
    });
}

uint32_t FABWERKEraseCRBInitHBAPort(SDMDevice *device, uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        (void)subsystemFilter;
        // The filter has no effect on a single port; selector and chip type alone decide. The lock
        // is taken inside erase_fixed_port.
        return erase_fixed_port(kCrbInit, device, selector);
    });
}
uint32_t FABWERKEraseNicBootCodeHBAPort(SDMDevice *device, uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        (void)subsystemFilter;
        // A null device, a virtual port, another selector or another chip type returns 217 here.
        return erase_fixed_port(kNicBootCode, device, selector);
    });
}
uint32_t FABWERKEraseISCSIBootCodeHBAPort(SDMDevice *device, uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        (void)subsystemFilter;
        return erase_fixed_port(kIscsiBootCode, device, selector);
    });
}
uint32_t FABWERKEraseFCoEBootCodeHBAPort(SDMDevice *device, uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        (void)subsystemFilter;
        // The refusal status here is 219; a failed erase returns erase_region's own status
        // instead.
        return erase_fixed_port(kFcoeBootCode, device, selector);
    });
}

uint32_t FABWERKEraseCRBInitAllHBAs(uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return erase_fixed_all(kCrbInit, selector, subsystemFilter); });
}
uint32_t FABWERKEraseNicBootCodeAllHBAs(uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return erase_fixed_all(kNicBootCode, selector, subsystemFilter); });
}
uint32_t FABWERKEraseISCSIBootCodeAllHBAs(uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return erase_fixed_all(kIscsiBootCode, selector, subsystemFilter); });
}
uint32_t FABWERKEraseFCoEBootCodeAllHBAs(uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return erase_fixed_all(kFcoeBootCode, selector, subsystemFilter); });
}

}  // extern "C"
