// Writing the flash jump table from a data file: the checks in the order the
// operator's messages expect, the region read, the table built over a copy
// of it, the one region write and its report; and the factory commands that
// run the update on one port or on every port a family code selects.
#include "morix/flashjumptable.h"

#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "morix_boundary.h"
#include "tablecommands.h"
#include "tableregions.h"

#include "modeltext.h"
#include "field_text.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using morix::inventory::format_message;
namespace mt = morix::tables;
using namespace morix::tables;

// This text goes only into the failed-write message. The progress line before the write spells out
// its own wording, so a change here does not reach it.
constexpr char kTableName[] = "FC Preload table jump area";

// The region of the chip type's jump table; none on a chip type without one.
std::optional<uint32_t> jump_table_region(int chip) {
    // Chip types 21, 24 and 27 share one region number and 25 has its own. The caller turns the
    // empty answer into FJT_CHIP_REFUSED before it looks at the file or reads flash, so a new chip
    // type stays refused until it gets a case here.
    switch (chip) {
    case 21:
    case 24:
    case 27: return FJT_REGION;
    case 25: return FJT_REGION_CHIP25;
    default: return std::nullopt;
    }
}

// Constructing a std::string from a null pointer is undefined, so a null name becomes empty text
// before it reaches a %s.
std::string file_text(const char* file) { return file != nullptr ? file : ""; }

// The message of a table the builder refused.
std::string build_text(uint32_t status, const SDMDevice& device, const std::string& model, const char* file) {
    // The cases are the statuses that updateFlashJumpTableBuffer hands back. In the shared walker,
    // 13 is an empty file and 15 a line longer than 4096 bytes. Its read error, 2, has no case
    // here and falls to the default text, as does any status added later without a case.
    const unsigned hba = device.DeviceNumber;
    switch (status) {
    case 1: return "Cannot open default/template file!";
    case 11: return format_message("Incorrect file for HBA %u (%s) (ssvid or ssvid)!", hba, model.c_str());
    case 13: return format_message("Selected file (%s) appears to be corrupted!", file_text(file).c_str());
    case 15: return format_message("Selected file has invalid data (%s)!", file_text(file).c_str());
    case 35: return format_message("Incorrect input data file for HBA %u (%s)!", hba, model.c_str());
    case MORIX_TOOL_OUT_OF_MEMORY: return "Unable to allocate memory!";
    default: return format_message("Unable to read file %s (Read error) !", file_text(file).c_str());
    }
}

}  // namespace

extern "C" {

// The steps run from cheap to costly: device, port kind, chip type and file are checked before the
// region is read, and the single flash write comes last. A refusal at any step before the write
// returns with the flash unchanged.
uint32_t UpdateAdapterFlashJumpTableFromFile(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report_failure(morix::kAdapterNotFoundText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            report_failure(morix::flash::virtual_port_text(*device));
            return FJT_VIRTUAL_PORT;
        }
        const std::string model = mt::model_of(*device);
        const unsigned hba = device->DeviceNumber;
        const std::optional<uint32_t> region = jump_table_region(CoreGetYDQType(device));
        if (!region) {
            report_failure(
                format_message("Operation not supported or disabled with current HBA %u (%s)!", hba, model.c_str()));
            return FJT_CHIP_REFUSED;
        }
        // The status goes back with no message added here, unlike the refusals around it.
        if (const uint32_t status = check_file(fileName); status != 0) return status;

        std::vector<uint8_t> current;
        // Running out of memory is passed up without the text about firmware area data, because
        // that text would blame the adapter.
        if (const uint32_t status = read_whole_region(*device, *region, current); status != 0) {
            if (status != MORIX_TOOL_OUT_OF_MEMORY)
                report_failure(
                    format_message("Unable to retrieve firmware area data of this HBA %u (%s)!", hba, model.c_str()));
            return status;
        }
        // The table is built over a copy, so a refused file leaves nothing
        // half-written behind.
        std::vector<uint8_t> image;
        image = current;
        // The buffer is as long as the region that was read, and the same size goes to the builder
        // and to the write. The whole region is therefore written back, with the bytes the builder
        // did not touch keeping their current values.
        const auto size = static_cast<uint32_t>(image.size());
        if (const uint32_t status = updateFlashJumpTableBuffer(device, fileName, image.data(), size, *region);
            status != 0) {
            report_failure(build_text(status, *device, model, fileName));
            return status;
        }

        progress(format_message("Updating FC Preload Table Jump Area of HBA instance %u - %s...", hba, model.c_str()));
        const SDStatusCode written = AppUpdateOptionRomEx2(device, image.data(), *region, size, 0);
        // kResetRefused counts as a success here: the operator sees "Success" with the reboot flag
        // and the caller gets 0. Other non-zero codes are reported with their hex value and the
        // library's text.
        if (written == 0 || written == kResetRefused) {
            // A success carries the reboot flag.
            mt::report(false, "Success", true);
            return 0;
        }
        report_failure(format_message("Unable to update %s of HBA %u. Error 0x%x (%s)!", kTableName, hba, written,
                                      SDGetErrorString(written)));
        return FJT_WRITE_FAILED;
    });
}

// Wraps the update with the factory filter. A virtual port or a chip type outside the family
// answers FJT_WRITE_FAILED with no message, so on this path that code does not prove that a write
// was tried.
uint32_t FABWERKUpdatePreloadTableJumpAreaFromFileToHBAPort(SDMDevice* device, const char* fileName, uint32_t family) {
    if (device == nullptr) {
        if (bXmlOutPut == 0) zefxPrint("%s\n", morix::kAdapterNotFoundText);
        return FJT_WRITE_FAILED;
    }
    if (isVirtualPortHBA(device) != 0 || !family_selects(family, CoreGetYDQType(device))) return FJT_WRITE_FAILED;
    return UpdateAdapterFlashJumpTableFromFile(device, fileName);
}

// Walks the device list and runs the one-port command on the ports that pass the filters. A failed
// port does not stop the walk; it is only counted.
uint32_t FABWERKUpdatePreloadTableJumpAreaFromFileToAllHBAs(const char* fileName, uint32_t family,
                                                            uint16_t subsystemDeviceId) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        SDMDeviceList* list = GetMyDeviceList();
        if (list == nullptr || list->Head == nullptr) {
            report_failure(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        // Checked once before the walk, so a bad file ends the command here instead of failing
        // again on each port. The one-port update still repeats the check for itself.
        if (const uint32_t status = check_file(fileName); status != 0) return status;
        uint32_t last = 0;
        unsigned failures = 0;
        for (SDMDevice* d = list->Head; d != nullptr; d = d->Next) {
            // The one-port command makes the same two tests but answers them with
            // FJT_WRITE_FAILED. Without this line a port that was merely skipped would be counted
            // as a failure.
            if (isVirtualPortHBA(d) != 0 || !family_selects(family, CoreGetYDQType(d))) continue;
            if (!factory_port_chosen(*d, subsystemDeviceId, "jump table factory update")) continue;
            last = FABWERKUpdatePreloadTableJumpAreaFromFileToHBAPort(d, fileName, family);
            if (last != 0) ++failures;
        }
        // One failure is enough: port results of 0, FJT_WRITE_FAILED and 0 give
        // FJT_SOME_PORTS_FAILED, although the last port succeeded. Past this test `last` is 0,
        // either because the chosen ports succeeded or because none was chosen.
        if (failures > 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "jump table factory update: %u port(s) failed", failures);
            return FJT_SOME_PORTS_FAILED;
        }
        return last;
    });
}

}  // extern "C"
