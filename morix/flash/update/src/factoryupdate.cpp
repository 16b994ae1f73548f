// The factory update from file: an image written into the adapters of one
// chip family, the whole image through the update dispatcher with the
// adapter's reset suppressed, or one firmware region through the factory
// single-region update. Each command is a row of one table: which adapters
// it accepts for a selector, what it does with an accepted port, and how its
// all-adapter form judges and sums up the ports it updated.
#include "morix/factoryupdate.h"

#include "factory_common.h"
#include "modeltext.h"
#include "optionromupdate_seam.h"
#include "morix_boundary.h"

#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/factoryregion.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "optionromfile_internal.h"
#include "morix/optionromupdate.h"
#include "morix/print.h"

#include "field_text.h"
#include "adapter_texts.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace {

using morix::inventory::format_message;
using namespace morix::flash::factory;
namespace dispatch = morix::flash::dispatch;

constexpr uint32_t kOk = 0;
// The two getFileSize answers that measure turns into a message; the numbers go back to the caller
// unchanged.
constexpr uint32_t kFileCannotOpen = 1;
constexpr uint32_t kFileCorrupted = 13;
// Answer of the selector-driven single-port command for a null device, a virtual port or a
// selector without a whole-image command. The rows of the table have their own statuses for such
// cases.
constexpr uint32_t kNotSupported = 19;
constexpr uint16_t kDisableReset = 1;
// The highest selector the selector-driven single-port command looks up. A selector up to 9 that
// has no whole-image row ends in the same status 19.
constexpr uint32_t kLastSelector = 9;

// ---- which adapters a command takes ---------------------------------------------

// One selector and one chip type a command accepts together.
struct Accepted {
    uint32_t selector;
    CoreYdqType chip;
};

constexpr Accepted kK4xAdapters[] = {
    {FABWERK_SELECTOR_K4X, 16}, {FABWERK_SELECTOR_K4X, 17}, {FABWERK_SELECTOR_K4X, 18}};
// One command serves three selectors, but each pair must match as a whole: chip type 25 is taken
// with the Pelko selector and refused with the Wenna selector, although both lead to this table.
constexpr Accepted kWennaAdapters[] = {{FABWERK_SELECTOR_WENNA, 21},
                                       {FABWERK_SELECTOR_WENNA, 24},
                                       {FABWERK_SELECTOR_PELKO, 25},
                                       {FABWERK_SELECTOR_VINT, 27}};
constexpr Accepted kDrusaAdapters[] = {{FABWERK_SELECTOR_DRUSA, 26}};
constexpr Accepted kFcAdapters[] = {{FABWERK_SELECTOR_FC, 12}};
// Chip type 24 alone, while the FCoE table below has 21 alone under the same selector. An adapter
// that the Wenna whole-image command takes is therefore taken by just one of the two firmware
// commands.
constexpr Accepted kFcFirmwareAdapters[] = {{FABWERK_SELECTOR_WENNA, 24}};
constexpr Accepted kFcoeFirmwareAdapters[] = {{FABWERK_SELECTOR_WENNA, 21}};

// ---- the commands ------------------------------------------------------------------

enum class Action {
    whole_image,      // updateOptionROMSingleHBA, reset suppressed
    firmware_region,  // FABWERKFlashRegionUpdate of `region`
};

// A row is constant data that run_port and run_all read; neither knows a command by name. A new
// command needs a row and its entry points, and any field left out takes the default given here,
// which matters most for failure_201.
struct Command {
    const char *all_name;  // the all-adapter command, for its debug lines
    // The selectors and chip types accepted; empty: the OEM boards that
    // isMerrowHBA names, with the Wenna selector.
    std::span<const Accepted> accepted;
    Action action = Action::whole_image;
    // The region code handed to the factory region update. Whole-image rows leave it 0, and
    // nothing reads it for them.
    uint32_t region = 0;     // firmware_region only
    // Returned by run_port. The all-adapter walk tests a port with the same accepts_port before it
    // calls run_port, so there a port that does not fit is skipped and does not count as a
    // failure.
    uint32_t not_taken = 0;  // a port the command does not accept
    uint32_t no_device = 0;
    bool says_not_supported = false;  // a refused port is named in a message
    // All adapters.
    bool failure_201 = true;  // a 201 counts as a failure
    // Replaces the ports' own statuses as soon as one port has failed, so the caller of an
    // all-adapter command learns that something failed, but not which port or why.
    uint32_t failure_status = 0;
    // The answer when the walk ended without updating a port, because none was accepted, passed
    // the filter or carried the flash update. The whole-image rows call that success, the firmware
    // rows an adapter not found.
    uint32_t nothing_updated = 0;
};

// Statuses with a meaning per command. Three of them share the number 34, so for Wenna a 34 stands
// for a refused port in the single-port form and for a failed update in the all-adapter form.
constexpr uint32_t kNotThisFamily = 360;
constexpr uint32_t kWennaNotTaken = 34;
constexpr uint32_t kFirmwareNotTaken = 34;
constexpr uint32_t kWholeImageFailed = 34;

// failure_201 keeps its default of true here, so in the all-adapter form one adapter that answers
// 201 makes the whole command return 34.
constexpr Command kK4x{.all_name = "FABWERKUpdateFlashFromFileToAllK4XHBAs",
                       .accepted = kK4xAdapters,
                       .action = Action::whole_image,
                       .not_taken = kNotThisFamily,
                       .no_device = kNotThisFamily,
                       .failure_status = kWholeImageFailed,
                       .nothing_updated = kOk};
// The dispatcher's 201 (written, the adapter not reset) is a success here.
constexpr Command kWenna{.all_name = "FABWERKUpdateFlashFromFileToAllWennaHBAs",
                         .accepted = kWennaAdapters,
                         .action = Action::whole_image,
                         .not_taken = kWennaNotTaken,
                         .no_device = kWennaNotTaken,
                         .failure_201 = false,
                         .failure_status = kWholeImageFailed,
                         .nothing_updated = kOk};
constexpr Command kDrusa{.all_name = "FABWERKUpdateFlashFromFileToAllDrusaHBAs",
                         .accepted = kDrusaAdapters,
                         .action = Action::whole_image,
                         .not_taken = kNotThisFamily,
                         .no_device = kNotThisFamily,
                         .failure_status = kWholeImageFailed,
                         .nothing_updated = kOk};
constexpr Command kFc{.all_name = "FABWERKUpdateFlashFromFileToAllFCHBAs",
                      .accepted = kFcAdapters,
                      .action = Action::whole_image,
                      .not_taken = kNotThisFamily,
                      .no_device = kNotThisFamily,
                      .failure_status = kWholeImageFailed,
                      .nothing_updated = kOk};
// Region 0x01 on chip type 24 is written without a flash-update session, since sessions begin at
// chip type 25, and its file must carry the supported-device value 32. The 459 equals the region
// update's own status for a failed write of this region.
constexpr Command kFcFirmware{.all_name = "FABWERKUpdateFCFirmwareFromFileToAllHBAs",
                              .accepted = kFcFirmwareAdapters,
                              .action = Action::firmware_region,
                              .region = 0x01,
                              .not_taken = kFirmwareNotTaken,
                              .no_device = kFirmwareNotTaken,
                              .failure_status = 459,
                              .nothing_updated = MORIX_TOOL_ADAPTER_NOT_FOUND};
// Region 0xA4 goes through the older writer, and its build refuses a file above 0x80000 bytes with
// 27 and unaccepted firmware with 30. The single-port form hands those numbers on; the all-adapter
// form turns them into 461.
constexpr Command kFcoeFirmware{.all_name = "FABWERKUpdateFCoEFirmwareFromFileToAllHBAs",
                                .accepted = kFcoeFirmwareAdapters,
                                .action = Action::firmware_region,
                                .region = 0xA4,
                                .not_taken = kFirmwareNotTaken,
                                .no_device = kFirmwareNotTaken,
                                .failure_status = 461,
                                .nothing_updated = MORIX_TOOL_ADAPTER_NOT_FOUND};
// The empty accepted list is what marks this row as the Soft ROM command, see soft_rom. It is also
// the one row that names a refused port in a message and answers it with 7.
constexpr Command kSoftRom{.all_name = "FABWERKUpdateSoftROMFirmwareFromFileToAllHBAs",
                           .accepted = {},
                           .action = Action::firmware_region,
                           .region = 0x03,
                           .not_taken = 7,
                           .no_device = MORIX_TOOL_ADAPTER_NOT_FOUND,
                           .says_not_supported = true,
                           .failure_status = 900,
                           .nothing_updated = MORIX_TOOL_ADAPTER_NOT_FOUND};

// An empty list stands for more than the adapter test: it also picks the completion text, switches
// off the subsystem filter and adds the message for no matching adapter. A new row with an empty
// list would get all of this.
bool soft_rom(const Command &c) { return c.accepted.empty(); }

// The adapter, leaving virtual ports aside.
bool accepts_adapter(const Command &c, const SDMDevice &device, uint32_t selector) {
    if (soft_rom(c)) return selector == FABWERK_SELECTOR_WENNA && isMerrowHBA(&device) != 0;
    const CoreYdqType chip = CoreGetYDQType(&device);
    // Selector and chip type have to come from the same entry; finding each in a different entry
    // is not enough.
    return std::any_of(c.accepted.begin(), c.accepted.end(),
                       [&](const Accepted &a) { return a.selector == selector && a.chip == chip; });
}

// Virtual ports are refused for every command, whatever the selector, before the chip type is
// looked at.
bool accepts_port(const Command &c, const SDMDevice &device, uint32_t selector) {
    return isVirtualPortHBA(&device) == 0 && accepts_adapter(c, device, selector);
}

uint32_t factory_region(SDMDevice *device, const char *file, uint32_t region) {
    // An updater set in the dispatcher's table takes the place of the real region update and gets
    // the same arguments; with none set, the flash is written through FABWERKFlashRegionUpdate.
    const auto &update = dispatch::updaters().factory_region;
    return update ? update(device, file, region) : FABWERKFlashRegionUpdate(device, file, region);
}

uint32_t firmware_update(const Command &c, SDMDevice &device, const char *file) {
    const uint32_t status = factory_region(&device, file, c.region);
    // Any status but 0 goes back without a completion line, and that includes the reboot-required
    // status, which the region update gives when the write was answered with "not activated".
    // Failure messages are printed by the region update itself.
    if (status != kOk) return status;
    const std::string model = model_of(device);
    if (soft_rom(c))
        print(
            format_message("Soft ROM update complete. Changes have been saved to HBA %u (%s).\nYou must reboot in "
                           "order for the changes to become effective.",
                           device.DeviceNumber, model.c_str()));
    else
        print(format_message("Firmware update completed successfully (Instance %u - %s).", device.DeviceNumber,
                             model.c_str()));
    return status;
}

uint32_t run_port(const Command &c, SDMDevice *device, const char *file, uint32_t selector) {
    // run_all and the selector-driven commands already hold this lock when they call here, and the
    // region update takes it once more below. It therefore has to let the same thread take it
    // again.
    const morix::flash::UpdateLock lock;
    // Must come before accepts_port, which takes the device by reference.
    if (device == nullptr) {
        print(morix::kAdapterNotFoundText);
        return c.no_device;
    }
    if (!accepts_port(c, *device, selector)) {
        if (c.says_not_supported)
            print(format_message("Operation not supported or disabled with current HBA %u (%s)!", device->DeviceNumber,
                                 model_of(*device).c_str()));
        return c.not_taken;
    }
    if (c.action == Action::firmware_region) return firmware_update(c, *device, file);
    // The adapter keeps running its image until the next reboot; the count
    // of updated adapters is not needed here.
    uint16_t count = 0;
    // The dispatcher's status is passed on as it is, 201 included; whether a 201 counts as a
    // failure is decided in run_all alone.
    return updateOptionROMSingleHBA(device, file, &count, 0, kDisableReset);
}

// The file's size, as the whole-image commands check it before any adapter:
// 0, or the status (with its message) that ends the command.
uint32_t measure(const char *file) {
    // Needed only as the output argument of getFileSize; the commands go by the status.
    uint32_t size = 0;
    const int status = getFileSize(file, &size);
    if (status == static_cast<int>(kFileCannotOpen))
        cannot_open(file);
    else if (status == static_cast<int>(kFileCorrupted))
        corrupted(file);
    // Any other nonzero status also ends the command, but without a message from here.
    return static_cast<uint32_t>(status);
}

// One adapter after the other, each through the port that carries its
// flash update; a failing adapter does not stop the walk.
uint32_t run_all(const Command &c, const char *file, uint32_t selector, uint32_t filter) {
    const morix::flash::UpdateLock lock;
    // Checked before the file, so with no adapters the answer is the same whether or not the file
    // can be read.
    if (empty_device_list()) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const bool whole_image = c.action == Action::whole_image;
    if (whole_image) {
        // Measured once before the walk, so that a bad file ends the command before any adapter is
        // touched. The firmware commands skip this, as the region update reads the file anew for
        // each port.
        if (const uint32_t status = measure(file); status != kOk) return status;
    }
    // Empty until a port has been run, which keeps "nothing updated" apart from an update that
    // returned 0.
    std::optional<uint32_t> last;
    unsigned failures = 0;
    for (SDMDevice *d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        if (!accepts_port(c, *d, selector)) continue;
        // The Soft ROM command ignores the caller's filter. For the others a filtered port leaves
        // a debug line and is not counted as a failure.
        if (!soft_rom(c) && !filter_accepts(*d, filter)) {
            log_skip(c.all_name, *d, filter);
            continue;
        }
        const uint32_t port = CheckAdapterFlashUpdateStatus(d, 0);
        // An adapter can show up in the list as several ports; going on with just these two
        // answers keeps the other ports from starting an update of their own.
        if (port != FLASH_UPDATE_THIS_PORT && port != FLASH_UPDATE_OWN_ODD_PORT) continue;
        const uint32_t status = run_port(c, d, file, selector);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %u status %u", c.all_name, d->DeviceNumber, status);
        last = status;
        // Example: two ports answer 0 and then 201. For Wenna nothing has failed and the command
        // returns 201, the last port's status. For K4X the 201 is a failure and the command
        // returns 34.
        if (status != kOk && (c.failure_201 || status != MORIX_TOOL_REBOOT_REQUIRED)) ++failures;
    }
    // One failure outweighs any number of successes, also when the last port went well.
    if (failures != 0) return c.failure_status;
    if (last) return *last;
    if (soft_rom(c)) print("Unable to find any matching adapter!");
    return c.nothing_updated;
}

// The whole-image command of a selector, or null.
const Command *whole_image_command(uint32_t selector) {
    switch (selector) {
    case FABWERK_SELECTOR_K4X: return &kK4x;
    // These three share a row, so the row's accepted pairs still have to match the selector to the
    // chip type afterwards.
    case FABWERK_SELECTOR_WENNA:
    case FABWERK_SELECTOR_PELKO:
    case FABWERK_SELECTOR_VINT: return &kWenna;
    case FABWERK_SELECTOR_FC: return &kFc;
    case FABWERK_SELECTOR_DRUSA: return &kDrusa;
    // The callers read null differently: the single-port command answers 19, the all-adapter
    // command 0.
    default: return nullptr;
    }
}

}  // namespace

extern "C" {

// The caller's selector is not replaced by the command's own: on chip type 16 any selector but the
// K4X one is refused with 360.
uint32_t FABWERKUpdateFlashFromFileToK4XHBAPort(SDMDevice *device, const char *fileName, uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_port(kK4x, device, fileName, selector); });
}
uint32_t FABWERKUpdateFlashFromFileToWennaHBAPort(SDMDevice *device, const char *fileName, uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_port(kWenna, device, fileName, selector); });
}
uint32_t FABWERKUpdateFlashFromFileToDrusaHBAPort(SDMDevice *device, const char *fileName, uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_port(kDrusa, device, fileName, selector); });
}
uint32_t FABWERKUpdateFlashFromFileToFCHBAPort(SDMDevice *device, const char *fileName, uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_port(kFc, device, fileName, selector); });
}
uint32_t FABWERKUpdateFCFirmwareFromFileToHBAPort(SDMDevice *device, const char *fileName, uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_port(kFcFirmware, device, fileName, selector); });
}
uint32_t FABWERKUpdateFCoEFirmwareFromFileToHBAPort(SDMDevice *device, const char *fileName, uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_port(kFcoeFirmware, device, fileName, selector); });
}
// A port that isMerrowHBA does not name, or a selector other than Wenna, gives 7 with a message; a
// null device gives the adapter-not-found status.
uint32_t FABWERKUpdateSoftROMFirmwareFromFileToHBAPort(SDMDevice *device, const char *fileName, uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_port(kSoftRom, device, fileName, selector); });
}

uint32_t FABWERKUpdateFlashFromFileToAllK4XHBAs(const char *fileName, uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_all(kK4x, fileName, selector, subsystemFilter); });
}
uint32_t FABWERKUpdateFlashFromFileToAllWennaHBAs(const char *fileName, uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_all(kWenna, fileName, selector, subsystemFilter); });
}
uint32_t FABWERKUpdateFlashFromFileToAllDrusaHBAs(const char *fileName, uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_all(kDrusa, fileName, selector, subsystemFilter); });
}
uint32_t FABWERKUpdateFlashFromFileToAllFCHBAs(const char *fileName, uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_all(kFc, fileName, selector, subsystemFilter); });
}
// The file is not measured first. If it cannot be read, the region update of each matching port
// fails and the command returns 459; with no matching port the file is never opened and the answer
// is adapter not found.
uint32_t FABWERKUpdateFCFirmwareFromFileToAllHBAs(const char *fileName, uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_all(kFcFirmware, fileName, selector, subsystemFilter); });
}
uint32_t FABWERKUpdateFCoEFirmwareFromFileToAllHBAs(const char *fileName, uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_all(kFcoeFirmware, fileName, selector, subsystemFilter); });
}
// subsystemFilter has no effect here, because the walk leaves the filter out for the Soft ROM row.
uint32_t FABWERKUpdateSoftROMFirmwareFromFileToAllHBAs(const char *fileName, uint32_t selector,
                                                       uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return run_all(kSoftRom, fileName, selector, subsystemFilter); });
}

uint32_t FABWERKUpdateFlashFromFileToHBAPort(SDMDevice *device, const char *fileName, uint32_t selector) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        if (device == nullptr) {
            print(morix::kAdapterNotFoundText);
            return kNotSupported;
        }
        // Caught here, a virtual port gets 19; in run_port it would get the row's not_taken, such
        // as 360 for K4X.
        if (isVirtualPortHBA(device) != 0 || selector > kLastSelector) return kNotSupported;
        const Command *command = whole_image_command(selector);
        // Past this point the row's statuses apply: the K4X selector on an adapter of chip type 21
        // returns 360, not 19.
        return command != nullptr ? run_port(*command, device, fileName, selector) : kNotSupported;
    });
}

uint32_t FABWERKUpdateFlashFromFileToAllHBAs(const char *fileName, uint32_t selector, uint32_t subsystemFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        if (empty_device_list()) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        // Comes before the command is looked up, so a bad file is reported even for a selector
        // that has no command. run_all then measures the file again for its own callers' sake.
        if (const uint32_t status = measure(fileName); status != kOk) return status;
        const Command *command = whole_image_command(selector);
        return command != nullptr ? run_all(*command, fileName, selector, subsystemFilter) : kOk;
    });
}

}  // extern "C"
