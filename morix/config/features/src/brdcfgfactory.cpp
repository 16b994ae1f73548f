// The factory commands of the board configuration: the engine over an
// area's table of rows (one per family), and this area's rows and exported
// entries. The per-port operations report their own outcome; the engine
// adds only its console lines for a missing adapter, an unusable file and a
// save name that cannot be formed.
#include "morix/brdcfgfactory.h"

#include "brdcfg_internal.h"
#include "brdcfgfactory_internal.h"
#include "factory_common.h"
#include "modeltext.h"
#include "morix_boundary.h"

#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/brdcfgupdate.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"

#include "field_text.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace morix::factory {
namespace {

namespace fac = morix::flash::factory;
using morix::inventory::format_message;

// Serves both as a getFileSize status and as a command's answer: check_file compares against it
// and hands it back, and refuse_file_name returns it for a port without a file name.
constexpr std::uint32_t kFileCannotOpen = 1;
constexpr std::uint32_t kFileCorrupted = 13;

// The per-port commands end their log line with "..", the walks without.
std::uint32_t port_returns(const char* name, std::uint32_t status) {
    // %d needs an int, so a status above 0x7FFFFFFF is logged as a negative number; the caller
    // still gets the unsigned value.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: returns %d..", name, static_cast<int>(status));
    return status;
}

// The general walk returns through here as well, so such a command logs two result lines: the
// row's walk name first, then the area's.
std::uint32_t walk_returns(const char* name, std::uint32_t status) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: returns %d", name, static_cast<int>(status));
    return status;
}

void enter(const char* name) { TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Enter...", name); }

// The general commands' file check, told on the console: 0, 1 or 13.
std::uint32_t check_file(const char* name, const char* file) {
    // The size is only logged. The verdict rests on the status, and the size stays 0 if
    // getFileSize leaves it alone.
    std::uint32_t size = 0;
    const int status = getFileSize(file, &size);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: getFileSize returns %u with status %d", name, size, status);
    if (status == 0) return 0;
    if (status == static_cast<int>(kFileCannotOpen)) {
        fac::cannot_open(file);
        return kFileCannotOpen;
    }
    // Whatever is neither 0 nor 1 ends here, so a getFileSize status of 5, say, is answered as 13.
    fac::corrupted(file);
    return kFileCorrupted;
}

// One row asking for the check is enough. It then holds for any HBA type given to the general
// commands, because they check the file before they look for a row.
bool area_checks_file(const FactoryArea& area) {
    return std::ranges::any_of(area.rows, [](const FactoryRow& row) { return row.file_check; });
}

// The adapter's chosen port: each adapter once.
bool chosen_port(const SDMDevice& device) {
    // Choices 1 and 3 both let the port run; with 0, 2 or another value the walk passes it over
    // without counting a failure.
    const std::uint32_t choice = CheckAdapterFlashUpdateStatus(&device, 0);
    return choice == 1 || choice == 3;
}

// A walk's name for one port could not be formed: that port fails.
std::uint32_t refuse_file_name(const FactoryRow& row, const SDMDevice& device, const char* given) {
    // The status returned is not 0, so a row without its own port_failed rule counts this port as
    // failed while the walk moves on to the next one.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: no file name of at most %zu characters for HBA %u from '%s'", row.walk_name,
                   morix::flash::kLongestFileName, device.DeviceNumber, fac::text_of(given));
    fac::print(format_message(morix::brdcfg::text::kSaveFailed, device.DeviceNumber, fac::model_of(device).c_str()));
    return kFileCannotOpen;
}

// One port of a walk: under its own file name when the row forms one.
std::uint32_t run_walk_port(const FactoryRow& row, SDMDevice& device, const char* file, std::uint32_t hbaType) {
    // The update rows set no file_name, so one data file goes to the taken adapters unchanged. The
    // save rows set it, since one shared output name would have each adapter save to the same
    // file.
    if (row.file_name == nullptr) return run_port(row, &device, file, hbaType);
    const std::optional<std::string> name = row.file_name(device, fac::text_of(file));
    if (!name) return refuse_file_name(row, device, file);
    // The string lives until run_port returns, so the pointer is good for the length of the
    // operation and must not be kept beyond it.
    return run_port(row, &device, name->c_str(), hbaType);
}

}  // namespace

// Once a row has pairs its hba_type is ignored, even if set. kWennaUpdate has none, so it serves
// type 3 and nothing else.
bool row_serves(const FactoryRow& row, std::uint32_t hbaType) {
    if (row.pairs.empty()) return hbaType == row.hba_type;
    return std::ranges::find(row.pairs, hbaType, &TypeChips::hba_type) != row.pairs.end();
}

// The first serving row wins, so a later row with the same type would never be reached from the
// general commands. In kUpdateArea type 6 finds the Drusa row and type 5 gives null. The pointer
// refers into the area's own row array and is valid as long as that is.
const FactoryRow* row_of(const FactoryArea& area, std::uint32_t hbaType) {
    const auto row = std::ranges::find_if(area.rows, [&](const FactoryRow& r) { return row_serves(r, hbaType); });
    return row == area.rows.end() ? nullptr : &*row;
}

// Type and chip must match within the same pair; one pair's type with another pair's chip is
// refused. For kK4xUpdate, type 2 with chip 17 is taken, while type 3 with chip 17 and type 2 with
// chip 21 are not.
bool row_takes(const FactoryRow& row, CoreYdqType chip, std::uint32_t hbaType) {
    const auto takes = [&](std::uint32_t type, std::span<const CoreYdqType> chips) {
        return hbaType == type && std::ranges::find(chips, chip) != chips.end();
    };
    if (row.pairs.empty()) return takes(row.hba_type, row.chips);
    return std::ranges::any_of(row.pairs, [&](const TypeChips& p) { return takes(p.hba_type, p.chips); });
}

std::uint32_t run_port(const FactoryRow& row, SDMDevice* device, const char* file, std::uint32_t hbaType) {
    enter(row.port_name);
    // Null is settled first because the tests below, and the operation, work on a port.
    if (device == nullptr) {
        fac::print(morix::kAdapterNotFoundText);
        return port_returns(row.port_name, row.preset);
    }
    // A refused port answers with the row's preset, which for the rows of this area is a failure
    // code although nothing ran. The log lines are the only trace of it.
    if (isVirtualPortHBA(device) != 0 || !row_takes(row, CoreGetYDQType(device), hbaType))
        return port_returns(row.port_name, row.preset);
    return port_returns(row.port_name, row.operation(device, file));
}

// Wraps the row's operation as the walk's call. run_port repeats the virtual-port and chip tests
// the walk has already made, which changes nothing for a port taken here.
std::uint32_t run_walk(const FactoryRow& row, const char* file, std::uint32_t hbaType, std::uint32_t filter) {
    return run_walk_with(row, file, hbaType, filter,
                         [&](SDMDevice& d) { return run_walk_port(row, d, file, hbaType); });
}

std::uint32_t run_walk_with(const FactoryRow& row, const char* file, std::uint32_t hbaType, std::uint32_t filter,
                            const PortCall& call) {
    enter(row.walk_name);
    // Tested before the file, so an empty device list answers 8 even when the file is unusable
    // too.
    if (fac::empty_device_list()) return walk_returns(row.walk_name, MORIX_TOOL_ADAPTER_NOT_FOUND);
    if (row.walk_checks_file) {
        if (const std::uint32_t status = check_file(row.walk_name, file); status != 0)
            return walk_returns(row.walk_name, status);
    }
    // Empty until a port has run, which tells a walk that ran on nothing from one whose last port
    // answered 0.
    std::optional<std::uint32_t> last;
    unsigned failures = 0;
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        if (isVirtualPortHBA(d) != 0 || !row_takes(row, CoreGetYDQType(d), hbaType)) continue;
        // A row with filter false ignores the caller's value. A port skipped here is no failure:
        // if the filter matches no adapter, the walk ends with none_ran.
        if (row.filter && filter != kEveryPort && filter != d->DeviceChipProperty.SubSystemID) {
            fac::log_skip(row.walk_name, *d, filter);
            continue;
        }
        // Asked last, after the chip and filter tests, so CheckAdapterFlashUpdateStatus is called
        // just for ports the walk would otherwise run on.
        if (!chosen_port(*d)) continue;
        // A failed port does not stop the loop; the remaining adapters still get their turn.
        last = call(*d);
        if (row.port_failed != nullptr ? row.port_failed(*last) : *last != 0) ++failures;
    }
    // One failure outweighs the other results: update statuses 0, 14, 0 give kUpdateFailed, and
    // the 14 itself shows only in the log and in the operation's own messages.
    if (failures != 0) return walk_returns(row.walk_name, row.walk_failure);
    if (row.walk_answers_zero && last) return walk_returns(row.walk_name, 0);
    // Without a port_failed rule the last status can only be 0 here, as any other was counted
    // above. With one, a tolerated status such as 7 would be returned as it is.
    return walk_returns(row.walk_name, last.value_or(row.none_ran));
}

// The file comes first here, so an unusable file answers 1 or 13 even when there is no port.
std::uint32_t run_area_port(const FactoryArea& area, SDMDevice* device, const char* file, std::uint32_t hbaType) {
    enter(area.port_name);
    if (area_checks_file(area)) {
        if (const std::uint32_t status = check_file(area.port_name, file); status != 0)
            return port_returns(area.port_name, status);
    }
    // A virtual port is told on the console as not found here, whereas run_port refuses it
    // silently.
    if (device == nullptr || isVirtualPortHBA(device) != 0) {
        fac::print(morix::kAdapterNotFoundText);
        return port_returns(area.port_name, area.unknown_type);
    }
    const FactoryRow* row = row_of(area, hbaType);
    return port_returns(area.port_name, row != nullptr ? run_port(*row, device, file, hbaType) : area.unknown_type);
}

// Keeps the order of run_walk_with: device list, then file, then row. The inner walk tests the
// list again, but checks the file again only if its row sets walk_checks_file, which the update
// rows do not.
std::uint32_t run_area_walk(const FactoryArea& area, const char* file, std::uint32_t hbaType, std::uint32_t filter) {
    enter(area.walk_name);
    if (fac::empty_device_list()) return walk_returns(area.walk_name, MORIX_TOOL_ADAPTER_NOT_FOUND);
    if (area_checks_file(area)) {
        if (const std::uint32_t status = check_file(area.walk_name, file); status != 0)
            return walk_returns(area.walk_name, status);
    }
    // An HBA type no row serves updates nothing: a failure.
    const FactoryRow* row = row_of(area, hbaType);
    return walk_returns(area.walk_name,
                        row != nullptr ? run_walk(*row, file, hbaType, filter) : area.walk_unknown_type);
}

std::optional<std::string> model_instance_file_name(const SDMDevice& device, std::string_view given) {
    // Without a base name the prefix alone would name a file in the current
    // folder.
    if (given.empty()) return std::nullopt;
    // The instance number keeps two adapters of one model apart. With a model text of "M1",
    // instance 2 and the given name "out/brd.dat", the result is "out/M1_2_brd.dat".
    const std::string prefix = morix::flash::file_name_text(morix::flash::update_model_text(device)) + '_' +
                               std::to_string(device.DeviceNumber) + '_';
    return morix::flash::prefixed_file_name(given, prefix);
}

}  // namespace morix::factory

namespace {

using morix::factory::FactoryArea;
using morix::factory::FactoryRow;

constexpr std::uint32_t kUpdateFailed = BRDCFG_FACTORY_UPDATE_FAILED;
constexpr std::uint32_t kSaveFailed = BRDCFG_FACTORY_SAVE_FAILED;
// The save rows use this as none_ran, so a save walk that matches no port answers the same as one
// with an empty device list; the update rows answer kUpdateFailed instead.
constexpr std::uint32_t kNoAdapter = MORIX_TOOL_ADAPTER_NOT_FOUND;

using namespace morix::factory::families;

// These two codes are the ones save_wenna has templates for; another code would be refused there
// before the flash is read.
constexpr std::uint32_t kCnaRegion = 0x71;
constexpr std::uint32_t kFcRegion = 0xBA;

// The board configuration update: a data file over region 0x71.
constexpr FactoryRow kK4xUpdate{"FABWERKUpdateCNABoardConfigRegionFromFileToK4XHBAPort",
                                "FABWERKUpdateCNABoardConfigRegionFromFileToAllK4XHBAs",
                                kK4xFamily,
                                kK4xChips,
                                UpdateK4XAdapterBrdCfgFromDatFile,
                                kUpdateFailed,
                                kUpdateFailed,
                                kUpdateFailed,
                                true,
                                true};
// Filled by position: the three kUpdateFailed are preset, walk_failure and none_ran, the two true
// values file_check and filter. A field inserted in the middle of FactoryRow would shift them, so
// new ones belong at the end with a default.
constexpr FactoryRow kWennaUpdate{"FABWERKUpdateCNABoardConfigRegionFromFileToWennaHBAPort",
                                  "FABWERKUpdateCNABoardConfigRegionFromFileToAllWennaHBAs",
                                  kWennaFamily,
                                  kWennaChips,
                                  UpdateWennaAdapterBrdCfgFromDatFile,
                                  kUpdateFailed,
                                  kUpdateFailed,
                                  kUpdateFailed,
                                  true,
                                  true};
// walk_checks_file keeps its default of false, so the family's own commands pass the file to the
// operation unchecked by the engine. file_check acts through the general commands alone.
constexpr FactoryRow kDrusaUpdate{"FABWERKUpdateCNABoardConfigRegionFromFileToDrusaHBAPort",
                                  "FABWERKUpdateCNABoardConfigRegionFromFileToAllDrusaHBAs",
                                  kDrusaFamily,
                                  kDrusaChips,
                                  UpdateDrusaAdapterBrdCfgFromDatFile,
                                  kUpdateFailed,
                                  kUpdateFailed,
                                  kUpdateFailed,
                                  true,
                                  true};
// The three types differ, so the order of rows does not matter. The area below holds a span over
// this array, which therefore needs static storage.
constexpr std::array kUpdateRows = {kK4xUpdate, kWennaUpdate, kDrusaUpdate};
constexpr FactoryArea kUpdateArea{"FABWERKUpdateCNABoardConfigRegionFromFileToHBAPort",
                                  "FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs", kUpdateRows, kUpdateFailed,
                                  kUpdateFailed};

// The Wenna family's saves, each adapter to a file of its own in a walk.
constexpr FactoryRow kCnaSave{
    "FABWERKSaveCNABoardConfigToFile",
    "FABWERKSaveAllCNABoardConfigToFiles",
    kWennaFamily,
    kWennaChips,
    [](SDMDevice* d, const char* f) { return SaveWennaAdapterBrdCfgToDatFile(d, f, kCnaRegion); },
    kSaveFailed,
    kSaveFailed,
    kNoAdapter,
    false,
    false,
    morix::factory::model_instance_file_name};
// The region is fixed inside a lambda without captures because PortOperation is a plain function
// pointer. It is not part of the formed file name: this walk and the CNA one make identical names
// from the same base name.
constexpr FactoryRow kFcSave{
    "FABWERKSaveFCBoardConfigToFile",
    "FABWERKSaveAllFCBoardConfigToFiles",
    kWennaFamily,
    kWennaChips,
    [](SDMDevice* d, const char* f) { return SaveWennaAdapterBrdCfgToDatFile(d, f, kFcRegion); },
    kSaveFailed,
    kSaveFailed,
    kNoAdapter,
    false,
    false,
    morix::factory::model_instance_file_name};

using morix::factory::entry;

}  // namespace

extern "C" {

// The lambda may capture by reference since entry runs it before returning. An exception becomes a
// status there and does not cross into C callers.
uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToHBAPort(SDMDevice* device, const char* file, uint32_t hbaType) {
    return entry([&] { return morix::factory::run_area_port(kUpdateArea, device, file, hbaType); });
}

// Naming the family does not replace the type code: hbaType must still be 2, or run_port answers
// kUpdateFailed without running the update.
uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToK4XHBAPort(SDMDevice* device, const char* file, uint32_t hbaType) {
    return entry([&] { return morix::factory::run_port(kK4xUpdate, device, file, hbaType); });
}

uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToWennaHBAPort(SDMDevice* device, const char* file,
                                                                 uint32_t hbaType) {
    return entry([&] { return morix::factory::run_port(kWennaUpdate, device, file, hbaType); });
}

uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToDrusaHBAPort(SDMDevice* device, const char* file,
                                                                 uint32_t hbaType) {
    return entry([&] { return morix::factory::run_port(kDrusaUpdate, device, file, hbaType); });
}

uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs(const char* file, uint32_t hbaType, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_area_walk(kUpdateArea, file, hbaType, ssdidFilter); });
}

// Goes straight to the row's walk, so neither the area's file check nor its unknown-type result
// applies.
uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToAllK4XHBAs(const char* file, uint32_t hbaType,
                                                               uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kK4xUpdate, file, hbaType, ssdidFilter); });
}

uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToAllWennaHBAs(const char* file, uint32_t hbaType,
                                                                 uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kWennaUpdate, file, hbaType, ssdidFilter); });
}

uint32_t FABWERKUpdateCNABoardConfigRegionFromFileToAllDrusaHBAs(const char* file, uint32_t hbaType,
                                                                 uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kDrusaUpdate, file, hbaType, ssdidFilter); });
}

// Saves under the name exactly as given; the model and instance prefix is added in walks only.
uint32_t FABWERKSaveCNABoardConfigToFile(SDMDevice* device, const char* file, uint32_t hbaType) {
    return entry([&] { return morix::factory::run_port(kCnaSave, device, file, hbaType); });
}

uint32_t FABWERKSaveFCBoardConfigToFile(SDMDevice* device, const char* file, uint32_t hbaType) {
    return entry([&] { return morix::factory::run_port(kFcSave, device, file, hbaType); });
}

// Offers no subsystem filter. The row has filter false, so the value passed here is not looked at.
uint32_t FABWERKSaveAllCNABoardConfigToFiles(const char* baseFileName, uint32_t hbaType) {
    return entry([&] { return morix::factory::run_walk(kCnaSave, baseFileName, hbaType, morix::factory::kEveryPort); });
}

uint32_t FABWERKSaveAllFCBoardConfigToFiles(const char* baseFileName, uint32_t hbaType) {
    return entry([&] { return morix::factory::run_walk(kFcSave, baseFileName, hbaType, morix::factory::kEveryPort); });
}

}  // extern "C"
