// The factory commands of the iSCSI areas, as rows of the factory engine:
// the factory-defaults and parameters updates per family, the control-block
// rebuild, and the erase of the iSCSI driver-use region, which is this
// file's own operation.
#include "morix/iscsifactory.h"

#include "brdcfg_internal.h"
#include "brdcfgfactory_internal.h"
#include "iscsiconfigs_internal.h"
#include "morix_boundary.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/ossimpl.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "field_text.h"
#include "modeltext.h"
#include "tablecommands.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <vector>

namespace {

using morix::factory::FactoryArea;
using morix::factory::FactoryRow;
using morix::inventory::format_message;
namespace text = morix::brdcfg::text;

// Declares the factory commands of the iSCSI areas as constexpr rows and exposes them as C
// functions that hand a row, or an area's whole table of rows, to the shared factory engine. Port
// commands take one device; walks take a subsystem-id filter instead. The area commands pass the
// family code along with the table, while the family commands name one fixed row. The row's
// operation does the flash work: the updates and the control-block rebuild are separate exported
// functions, and the erase is carried out here. The erase checks the port, sizes the region,
// writes it full of 0xFF, reports the outcome and waits before returning.
constexpr std::uint32_t kDefaultsFailed = ISCSI_FACTORY_DEFAULTS_WRITE_FAILED;
constexpr std::uint32_t kParametersFailed = ISCSI_PARAMETERS_WRITE_FAILED;
constexpr std::uint32_t kControlBlockFailed = ISCSI_CONTROL_BLOCK_WRITE_FAILED;
constexpr std::uint32_t kWalkFailed = ISCSI_FACTORY_WALK_FAILED;
constexpr std::uint32_t kEraseWalkFailed = ISCSI_ERASE_WALK_FAILED;
constexpr std::uint32_t kNoAdapter = MORIX_TOOL_ADAPTER_NOT_FOUND;

using namespace morix::factory::families;

// Handed to OSSSleep after the erase's write, successful or not, so a walk pays this wait again
// for each port it writes.
constexpr std::uint32_t kEraseSettleSeconds = 5;

// A row of an update area: the walks check the file too, and an update
// walk that ran on no port updated nothing and failed nothing (0).
constexpr FactoryRow update_row(const char* port, const char* walk, std::uint32_t family,
                                std::span<const CoreYdqType> chips, morix::factory::PortOperation operation,
                                std::uint32_t preset) {
    // The designated names must stay in FactoryRow's declaration order, which C++ requires. The
    // six update rows differ only in their names, family, chips, operation and preset; the walk
    // statuses and the file and filter switches are the same for all of them.
    return {.port_name = port,
            .walk_name = walk,
            .hba_type = family,
            .chips = chips,
            .operation = operation,
            .preset = preset,
            .walk_failure = kWalkFailed,
            .none_ran = 0,
            .file_check = true,
            .filter = true,
            .walk_checks_file = true};
}

// The order matters: the family commands below pick their row by index, 0 for K4X, 1 for Wenna and
// 2 for Drusa, so a row moved here makes a command serve another family without a compile error.
// The Drusa row runs the Wenna operation and differs from the Wenna row in its names, family code
// and chip list.
constexpr std::array kDefaultsRows = {
    update_row("FABWERKUpdateiSCSIFactoryDefaultsFromFileToK4XHBAPort",
               "FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllK4XHBAs", kK4xFamily, kK4xChips,
               UpdateAdapterIscsiFactoryDefaultsFromDatFile, kDefaultsFailed),
    update_row("FABWERKUpdateiSCSIFactoryDefaultsFromFileToWennaHBAPort",
               "FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllWennaHBAs", kWennaFamily, kWennaChips,
               UpdateWennaAdapterIscsiFactoryDefaultsFromDatFile, kDefaultsFailed),
    update_row("FABWERKUpdateiSCSIFactoryDefaultsFromFileToDrusaHBAPort",
               "FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllDrusaHBAs", kDrusaFamily, kDrusaChips,
               UpdateWennaAdapterIscsiFactoryDefaultsFromDatFile, kDefaultsFailed),
};
// A family code no walk serves updates nothing: the walks' failure.
constexpr FactoryArea kDefaultsArea{"FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort",
                                    "FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs", kDefaultsRows,
                                    kDefaultsFailed, kWalkFailed};

// Same index order as the defaults rows, because the parameters commands also use 0, 1 and 2. The
// operation and the preset belong together: the preset is the write failure of the area that the
// operation updates.
constexpr std::array kParametersRows = {
    update_row("FABWERKUpdateiSCSIParametersFromFileToK4XHBAPort", "FABWERKUpdateiSCSIParametersFromFileToAllK4XHBAs",
               kK4xFamily, kK4xChips, UpdateAdapterIscsiParametersFromDatFile, kParametersFailed),
    update_row("FABWERKUpdateiSCSIParametersFromFileToWennaHBAPort",
               "FABWERKUpdateiSCSIParametersFromFileToAllWennaHBAs", kWennaFamily, kWennaChips,
               UpdateWennaAdapterIscsiParametersFromDatFile, kParametersFailed),
    update_row("FABWERKUpdateiSCSIParametersFromFileToDrusaHBAPort",
               "FABWERKUpdateiSCSIParametersFromFileToAllDrusaHBAs", kDrusaFamily, kDrusaChips,
               UpdateWennaAdapterIscsiParametersFromDatFile, kParametersFailed),
};
// The fields are filled by position, and the last two are both plain status values, so swapping
// them would still compile.
constexpr FactoryArea kParametersArea{"FABWERKUpdateiSCSIParametersFromFileToHBAPort",
                                      "FABWERKUpdateiSCSIParametersFromFileToAllHBAs", kParametersRows,
                                      kParametersFailed, kWalkFailed};

// The rebuild has a port command only.
constexpr FactoryRow kControlBlockRow{
    .port_name = "FABWERKUpdatePopuldateiSCSIFCBFromiSCSIFactoryDefaultRegion",
    .walk_name = "FABWERKUpdatePopuldateiSCSIFCBFromiSCSIFactoryDefaultRegion",
    .hba_type = kWennaFamily,
    .chips = kWennaChips,
    .operation = [](SDMDevice* d, const char*) { return PopulateIscsiFwCtrBlkFromIscsiFactoryDefaults(d); },
    .preset = kControlBlockFailed,
    .walk_failure = kControlBlockFailed,
    .none_ran = kControlBlockFailed,
    .file_check = false,
    .filter = false};

// The operation drops the file argument, as an erase has no data file, and calls the exported
// function, so a port reached through this row gets the same checks and report as a direct call.
// Unlike in the update rows, none_ran is adapter not found: a walk that erased nothing does not
// count as a success.
constexpr FactoryRow kEraseRow{.port_name = "FABWERKEraseiSCSIDriverRegionK4XHBAPort",
                               .walk_name = "FABWERKEraseiSCSIDriverRegionAllK4XHBAs",
                               .hba_type = kK4xFamily,
                               .chips = kK4xChips,
                               .operation = [](SDMDevice* d, const char*) { return EraseiSCSIDriverUseRegion(d); },
                               .preset = kParametersFailed,
                               .walk_failure = kEraseWalkFailed,
                               .none_ran = kNoAdapter,
                               .file_check = false,
                               .filter = true};
// A one-row table for the area commands; the K4X commands use kEraseRow itself. It is a
// compile-time copy, so edit kEraseRow and both follow.
constexpr std::array kEraseRows = {kEraseRow};
// Only K4X has a row here. For a family code without one, the walk's status is the last value,
// adapter not found, where the update areas give their walk failure.
constexpr FactoryArea kEraseArea{"FABWERKEraseiSCSIDriverRegionHBAPort", "FABWERKEraseiSCSIDriverRegionAllHBAs",
                                 kEraseRows, kParametersFailed, kNoAdapter};

// Prefix of the erase's debug lines, which therefore show the exported name and not the internal
// function's.
constexpr char kEraseFn[] = "EraseiSCSIDriverUseRegion";

// Each return of erase passes through here, so the debug log holds the final status on success,
// refusal and failure alike.
std::uint32_t erase_returns(std::uint32_t status) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: returns %u", kEraseFn, status);
    return status;
}

// For refusals before anything is written: the user gets the message first, then the status is
// logged and passed back unchanged.
std::uint32_t erase_refused(std::uint32_t status, const std::string& message) {
    morix::tables::report_failure(message);
    return erase_returns(status);
}

// The erase's report: a written region is a success with "Success" and the
// reboot flag, also in XML; a failed write names the area and the answer.
void report_erase(const SDMDevice& device, SDStatusCode answer) {
    // kResetRefused stands for data that was written but is not active yet, so it takes the
    // success branch. erase afterwards turns the same answer into MORIX_TOOL_REBOOT_REQUIRED, so
    // the two tests must agree on this value.
    if (answer != 0 && answer != morix::tables::kResetRefused) {
        morix::tables::report_failure(format_message(text::kWriteFailed, morix::iscsi::text::kDriverUseArea,
                                                     device.DeviceNumber, answer, SDGetErrorString(answer)));
        return;
    }
    // One output or the other, not both: with XML switched on, the plain text line is left out.
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(0, text::kDone, 1, 1, 1);
    else
        morix::tables::progress(text::kDone);
}

std::uint32_t erase(SDMDevice* device) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Enter...", kEraseFn);
    // The null test has to come first, since the checks after it and their messages read the
    // device.
    if (device == nullptr) return erase_refused(kParametersFailed, morix::kAdapterNotFoundText);
    if (isVirtualPortHBA(device) != 0)
        return erase_refused(MORIX_TOOL_VIRTUAL_PORT, morix::flash::virtual_port_text(*device));
    // A direct call of the export has passed no row's chip list, so the chip type is checked here
    // again. Any other chip is refused before its region is even sized.
    if (std::ranges::find(kK4xChips, CoreGetYDQType(device)) == kK4xChips.end())
        return erase_refused(MORIX_TOOL_UNSUPPORTED, format_message(text::kNotSupportedOrDisabled, device->DeviceNumber,
                                                                    morix::tables::model_of(*device).c_str()));
    // A failed size query ends the erase with the region layer's own status; it is only logged,
    // without a message to the user.
    std::uint32_t size = 0;
    if (const std::uint32_t status = GetOptionROMRegionSize(device, ISCSI_DRIVER_USE_REGION, &size); status != 0)
        return erase_returns(status);
    std::vector<std::uint8_t> erased;
    try {
        // Erased flash reads as all ones, so the erase is an ordinary write of 0xFF over the whole
        // region: a region of 4096 bytes needs a buffer of 4096 such bytes.
        erased.assign(size, 0xFF);
    } catch (const std::bad_alloc&) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unable to allocate memory for optionrom buffer!", kEraseFn);
        return erase_returns(MORIX_TOOL_OUT_OF_MEMORY);
    }
    // The length is the size just queried, so the write covers the region from end to end and
    // leaves no old driver data behind it.
    const SDStatusCode answer = AppUpdateOptionRomEx2(device, erased.data(), ISCSI_DRIVER_USE_REGION, size, 0);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x written: 0x%x", kEraseFn, ISCSI_DRIVER_USE_REGION, answer);
    // Reported before the wait, so that the user sees the outcome at once and not after the pause.
    report_erase(*device, answer);
    // The adapter settles after each write attempt.
    OSSSleep(kEraseSettleSeconds);
    // Only the not-yet-active answer is translated. Any other one, including 0 for success, goes
    // back as it came from the write call.
    if (answer == morix::tables::kResetRefused) return erase_returns(MORIX_TOOL_REBOOT_REQUIRED);
    return erase_returns(answer);
}

using morix::factory::entry;

}  // namespace

extern "C" {

// The area form for one port: it passes the whole table with the family code instead of a fixed
// row. The body runs inside entry, as in the other exports here.
uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_area_port(kDefaultsArea, device, file, family); });
}

uint32_t FABWERKUpdateiSCSIParametersFromFileToHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_area_port(kParametersArea, device, file, family); });
}

// The family form: the row is fixed by its index, so the function's name and the index must match.
// The same holds for the five port commands that follow.
uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToK4XHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kDefaultsRows[0], device, file, family); });
}

uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToWennaHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kDefaultsRows[1], device, file, family); });
}

uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToDrusaHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kDefaultsRows[2], device, file, family); });
}

uint32_t FABWERKUpdateiSCSIParametersFromFileToK4XHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kParametersRows[0], device, file, family); });
}

uint32_t FABWERKUpdateiSCSIParametersFromFileToWennaHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kParametersRows[1], device, file, family); });
}

uint32_t FABWERKUpdateiSCSIParametersFromFileToDrusaHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kParametersRows[2], device, file, family); });
}

// The walk over ports takes no device; ssdidFilter goes to the engine, which uses it because the
// rows have filter set.
uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_area_walk(kDefaultsArea, file, family, ssdidFilter); });
}

uint32_t FABWERKUpdateiSCSIParametersFromFileToAllHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_area_walk(kParametersArea, file, family, ssdidFilter); });
}

// The walk twin of the K4X port command. It uses the same row, so a change to a row reaches both
// its port and its walk command.
uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllK4XHBAs(const char* file, uint32_t family,
                                                               uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kDefaultsRows[0], file, family, ssdidFilter); });
}

uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllWennaHBAs(const char* file, uint32_t family,
                                                                 uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kDefaultsRows[1], file, family, ssdidFilter); });
}

uint32_t FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllDrusaHBAs(const char* file, uint32_t family,
                                                                 uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kDefaultsRows[2], file, family, ssdidFilter); });
}

uint32_t FABWERKUpdateiSCSIParametersFromFileToAllK4XHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kParametersRows[0], file, family, ssdidFilter); });
}

uint32_t FABWERKUpdateiSCSIParametersFromFileToAllWennaHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kParametersRows[1], file, family, ssdidFilter); });
}

uint32_t FABWERKUpdateiSCSIParametersFromFileToAllDrusaHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kParametersRows[2], file, family, ssdidFilter); });
}

// No file is passed, since the data comes from the adapter's own flash; the row switches the file
// check off and its operation ignores the argument.
uint32_t FABWERKUpdatePopuldateiSCSIFCBFromiSCSIFactoryDefaultRegion(SDMDevice* device, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kControlBlockRow, device, nullptr, family); });
}

// Takes neither family code nor filter and does not go through the engine itself. The erase row's
// operation calls it, so the family and area commands end here too.
uint32_t EraseiSCSIDriverUseRegion(SDMDevice* device) {
    return entry([&] { return erase(device); });
}

uint32_t FABWERKEraseiSCSIDriverRegionK4XHBAPort(SDMDevice* device, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kEraseRow, device, nullptr, family); });
}

// With the single K4X row in kEraseArea this differs from the K4X command above only in how the
// engine picks the row and in the status for a family without one.
uint32_t FABWERKEraseiSCSIDriverRegionHBAPort(SDMDevice* device, uint32_t family) {
    return entry([&] { return morix::factory::run_area_port(kEraseArea, device, nullptr, family); });
}

uint32_t FABWERKEraseiSCSIDriverRegionAllK4XHBAs(uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kEraseRow, nullptr, family, ssdidFilter); });
}

uint32_t FABWERKEraseiSCSIDriverRegionAllHBAs(uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_area_walk(kEraseArea, nullptr, family, ssdidFilter); });
}

}  // extern "C"
