// Factory replacement of one flash region from a file: the flash layout
// table rebuilt from a data file by the K4X and Wenna writers with their
// dispatch commands (rows of the factory engine), and any region copied
// from a binary file, which talks to the FC library directly: no retries
// while the chip resets, no region layer lock.
#include "morix/flashlayoutfile.h"

#include "brdcfg_internal.h"
#include "brdcfgfactory_internal.h"
#include "factory_common.h"
#include "morix_boundary.h"
#include "personality_internal.h"
#include "regionlayout.h"

#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/flashversions.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "field_text.h"
#include "modeltext.h"
#include "tablecommands.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using morix::factory::FactoryArea;
using morix::factory::FactoryRow;
using morix::factory::TypeChips;
using morix::inventory::format_message;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

namespace text {
using namespace morix::brdcfg::text;
constexpr char kUpdatingTable[] = "Updating flash layout table of HBA instance %u (%s)...";
constexpr char kTableName[] = "Flash Layout Table";
constexpr char kLayoutUnreadable[] = "Unable to read adapter flash layout table of HBA %u (%s)!";
constexpr char kRegionUnreadable[] =
    "Unable to retrieve current flash region of HBA instance %u (%s). Error = 0x%x (%s)";
constexpr char kNoFileData[] = "Invalid buffer read from file %s!";
constexpr char kWrongSize[] = "Input file (%s) has incorrect size!";
}  // namespace text

constexpr std::uint32_t kTableRegion = FLASH_LAYOUT_TABLE_REGION;
constexpr std::uint32_t kTableFailed = FLASH_LAYOUT_TABLE_UPDATE_FAILED;
constexpr std::uint32_t kWalkFailed = FLASH_LAYOUT_FACTORY_WALK_FAILED;
constexpr std::uint32_t kNotEnabled = MORIX_TOOL_PORT_NOT_SUPPORTED;
constexpr std::uint16_t kResetAllowed = 0;

// ---- the region texts of the binary update -------------------------------------------------

// Progress (console only) and failure texts with the failure status; the
// texts of the row without a region code name the region first.
struct RegionTexts {
    std::optional<std::uint32_t> region;
    const char* progress;
    const char* failure;
    std::uint32_t status;
};

constexpr std::array<RegionTexts, 4> kRegionTexts = {{
    {0xB1, "Updating reset sequence of HBA instance %u (%s)...", "Unable to update reset sequence of HBA %u (%s)",
     RESET_SEQUENCE_UPDATE_FAILED},
    {0xA3, "Updating mini-dump templates of HBA instance %u (%s)...",
     "Unable to update mini-dump templates of HBA %u (%s)", MINIDUMP_TEMPLATES_UPDATE_FAILED},
    {0xD2, "Updating Duv Soft ROM of HBA instance %u (%s)...", "Unable to update Duv Soft ROM of HBA %u (%s)",
     DUV_SOFT_ROM_UPDATE_FAILED},
    {std::nullopt, "Updating flash region 0x%x of HBA instance %u (%s)...",
     "Unable to update flash region 0x%x of HBA %u (%s)", FLASH_REGION_UPDATE_FAILED},
}};

const RegionTexts& texts_of(std::uint32_t region) {
    return *std::ranges::find_if(kRegionTexts, [&](const RegionTexts& t) { return !t.region || *t.region == region; });
}

std::string region_text(const RegionTexts& texts, const char* format, std::uint32_t region, const SDMDevice& device) {
    const std::string model = morix::tables::model_of(device);
    if (texts.region) return format_message(format, device.DeviceNumber, model.c_str());
    return format_message(format, region, device.DeviceNumber, model.c_str());
}

// ---- the families ------------------------------------------------------------------------------

using namespace morix::factory::families;

constexpr std::array<CoreYdqType, 1> kChip25 = {25};
constexpr std::array<CoreYdqType, 1> kChip27 = {27};
// The chip types the Wenna writer serves.
constexpr std::array<CoreYdqType, 4> kWennaWriterChips = {21, 24, 25, 27};

// The Wenna layout table commands take types 7 and 8 alike; the binary
// update knows 7 only. The all-adapter dispatcher hands type 3 alone to the
// Wenna walk.
constexpr std::array<TypeChips, 4> kWennaPairs = {{{3, kWennaChips}, {7, kChip25}, {8, kChip25}, {9, kChip27}}};
constexpr std::array<TypeChips, 3> kBinaryPairs = {{{3, kWennaChips}, {7, kChip25}, {9, kChip27}}};

// ---- the layout table writers ------------------------------------------------------------------

struct TableWriter {
    const char* fn;
    std::span<const CoreYdqType> chips;
    // Which of the region queries tells its failure: the size query (Wenna)
    // or the read (K4X); the other fails without a text.
    bool size_failure_told;
    // The status of a write the driver kept from resetting the adapter.
    std::uint32_t reset_refused;
};

constexpr TableWriter kWennaWriter{"UpdateWennaFlashLayoutTableFromDatFile", kWennaWriterChips, true, 0};
constexpr TableWriter kK4xWriter{"UpdateK4XFlashLayoutTableFromDatFile", kK4xChips, false, MORIX_TOOL_REBOOT_REQUIRED};

// A writer's end: its status and the text it reports (none: a failure
// without a text of its own).
struct Outcome {
    std::uint32_t status;
    std::string message;
};

// 0 is told as a success; any other status, the K4X writer's 201 included
// (written, but the adapter was not reset), as a failure with its text.
std::uint32_t tell(const Outcome& outcome) {
    if (outcome.status == 0)
        morix::tables::report(false, text::kDone, true);
    else if (!outcome.message.empty() || bXmlOutPut != 0)
        morix::tables::report_failure(outcome.message);
    return outcome.status;
}

std::string port_text(const char* format, const SDMDevice& device) {
    return format_message(format, device.DeviceNumber, morix::tables::model_of(device).c_str());
}

Outcome write_table(SDMDevice* device, const char* file, const TableWriter& w) {
    if (device == nullptr) return {MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText};
    if (isVirtualPortHBA(device) != 0) return {MORIX_TOOL_VIRTUAL_PORT, morix::flash::virtual_port_text(*device)};
    if (std::ranges::find(w.chips, CoreGetYDQType(device)) == w.chips.end())
        return {MORIX_TOOL_UNSUPPORTED, port_text(text::kNotSupportedOrDisabled, *device)};
    if (!morix::tables::supported(*device)) return {kNotEnabled, morix::tables::not_supported_text(*device)};
    if (const std::uint32_t status = morix::tables::file_status(file); status != 0) {
        const char* shown = morix::flash::factory::text_of(file);
        return {status,
                format_message(status == morix::tables::kFileNotOpened ? text::kCannotOpen : text::kCorrupted, shown)};
    }

    const std::string unreadable = port_text(text::kUnreadable, *device);
    std::uint32_t size = 0;
    std::uint32_t status = GetOptionROMRegionSize(device, kTableRegion, &size);
    // A layout without regions answers 0 with size 0: the table is not
    // listed.
    if (status == 0 && size == 0) status = REGION_NOT_IN_LAYOUT;
    TUVOLogMessage(kDebug, "%s: region 0x%x of %u bytes, status %u", w.fn, kTableRegion, size, status);
    if (status != 0) return {status, w.size_failure_told ? unreadable : std::string()};
    std::vector<std::uint8_t> image(size, 0);
    if (status = getHBAOptionROMInfosEx(device, image.data(), size, kTableRegion); status != 0)
        return {status, w.size_failure_told ? std::string() : unreadable};

    if (status = updateFlashLayoutTableBuffer(device, file, image.data(), size, kTableRegion); status != 0)
        return {status, morix::personality::area_update_text(status, device->DeviceNumber,
                                                             morix::tables::model_of(*device), file)};

    morix::tables::progress(port_text(text::kUpdatingTable, *device));
    const SDStatusCode written = AppUpdateOptionRomEx2(device, image.data(), kTableRegion, size, kResetAllowed);
    TUVOLogMessage(kDebug, "%s: HBA %u, region 0x%x written: 0x%x", w.fn, device->DeviceNumber, kTableRegion, written);
    if (written == 0) return {0, text::kDone};
    if (written == morix::tables::kResetRefused) return {w.reset_refused, text::kDone};
    return {kTableFailed, format_message(text::kWriteFailed, text::kTableName, device->DeviceNumber, written,
                                         SDGetErrorString(written))};
}

std::uint32_t run_writer(SDMDevice* device, const char* file, const TableWriter& w) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return tell(write_table(device, file, w)); },
                                                     [] { morix::tables::report_failure(text::kNoMemory); });
}

// ---- the dispatch family -------------------------------------------------------------------

// The Drusa family has no layout table writer: its port command takes the
// port and writes nothing.
std::uint32_t no_drusa_writer(SDMDevice* device, const char*) {
    TUVOLogMessage(kDebug, "FABWERKUpdateFlashLayOutTableFromFileToDrusaHBAPort: HBA %u, no flash layout table writer",
                   device->DeviceNumber);
    return kTableFailed;
}

constexpr FactoryRow table_row(const char* port, const char* walk, std::uint32_t hba_type,
                               std::span<const CoreYdqType> chips, morix::factory::PortOperation operation,
                               std::span<const TypeChips> pairs = {}) {
    return {.port_name = port,
            .walk_name = walk,
            .hba_type = hba_type,
            .chips = chips,
            .operation = operation,
            .preset = kTableFailed,
            .walk_failure = kWalkFailed,
            .none_ran = 0,
            .file_check = true,
            .filter = true,
            .walk_checks_file = true,
            .pairs = pairs};
}

constexpr FactoryRow kK4xRow =
    table_row("FABWERKUpdateFlashLayOutTableFromFileToK4XHBAPort", "FABWERKUpdateFlashLayoutTableFromFileToAllK4XHBAs",
              kK4xFamily, kK4xChips, UpdateK4XFlashLayoutTableFromDatFile);
constexpr FactoryRow kWennaRow = table_row("FABWERKUpdateFlashLayOutTableFromFileToWennaHBAPort",
                                           "FABWERKUpdateFlashLayoutTableFromFileToAllWennaHBAs", kWennaFamily,
                                           kWennaChips, UpdateWennaFlashLayoutTableFromDatFile, kWennaPairs);
constexpr FactoryRow kDrusaRow =
    table_row("FABWERKUpdateFlashLayOutTableFromFileToDrusaHBAPort",
              "FABWERKUpdateFlashLayoutTableFromFileToAllDrusaHBAs", kDrusaFamily, kDrusaChips, no_drusa_writer);
// The Wenna walk as the all-adapter dispatcher hands it on: type 3 only.
constexpr FactoryRow kWennaWalkRow = table_row(kWennaRow.port_name, kWennaRow.walk_name, kWennaFamily, kWennaChips,
                                               kWennaRow.operation, std::span(kWennaPairs).first(1));

constexpr std::array kPortRows = {kK4xRow, kWennaRow, kDrusaRow};
constexpr std::array kWalkRows = {kK4xRow, kWennaWalkRow, kDrusaRow};
// An HBA type no family takes: 1805 for one port, 360 for all adapters.
constexpr FactoryArea kPortArea{"FABWERKUpdateFlashLayOutTableFromFileToHBAPort",
                                "FABWERKUpdateFlashLayoutTableFromFileToAllHBAs", kPortRows, kTableFailed, kWalkFailed};
constexpr FactoryArea kWalkArea{kPortArea.port_name, kPortArea.walk_name, kWalkRows, kTableFailed, kWalkFailed};

// ---- the binary update ---------------------------------------------------------------------

constexpr char kBinaryFn[] = "FABWERKUpdateFromBinaryFileToHBAPort";
constexpr char kBinaryWalkFn[] = "FABWERKUpdateFromBinaryFileToAllHBAs";

// The binary update's ports: its pairs, no filter; a walk checks the file
// after the device list.
constexpr FactoryRow kBinaryRow{.port_name = kBinaryFn,
                                .walk_name = kBinaryWalkFn,
                                .hba_type = 0,
                                .chips = {},
                                .operation = nullptr,
                                .preset = kWalkFailed,
                                .walk_failure = FLASH_REGION_UPDATE_FAILED,
                                .none_ran = 0,
                                .file_check = true,
                                .filter = false,
                                .walk_checks_file = true,
                                .pairs = kBinaryPairs};

// The walk's row for one region: its failure code is the region's, and an
// HBA type the update does not take answers 360.
FactoryRow binary_walk_row(std::uint32_t region, std::uint32_t hba_type) {
    FactoryRow row = kBinaryRow;
    row.walk_failure = texts_of(region).status;
    if (!morix::factory::row_serves(row, hba_type)) row.none_ran = kWalkFailed;
    return row;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The file's bytes: status 0 with the bytes, or none when it is empty or no
// buffer could be had for them (the update then refuses with 17 after the
// region read);
// else the status that ends the update, its message reported.
struct FileData {
    std::uint32_t status = 0;
    std::optional<std::vector<std::uint8_t>> bytes;
};

FileData read_binary_file(const char* file) {
    if (const std::uint32_t status = morix::tables::check_file(file); status != 0) return {status, {}};
    std::uint32_t size = 0;
    getFileSize(file, &size);
    const std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file, "rb"));
    if (!in) {
        morix::tables::report_failure(format_message(text::kCannotOpen, file));
        return {BINARY_FILE_NOT_OPENED, {}};
    }
    // An empty file holds nothing to write: refused as no file data.
    if (size == 0) return {0, {}};
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        TUVOLogMessage(kDebug, "%s: no buffer of %u bytes for %s", kBinaryFn, size, file);
        return {0, {}};
    }
    if (std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size()) {
        morix::tables::report_failure(format_message(text::kCorrupted, file));
        return {BINARY_FILE_WRONG_SIZE, {}};
    }
    return {0, std::move(bytes)};
}

std::uint32_t binary_returns(std::uint32_t status) {
    TUVOLogMessage(kDebug, "%s: returns %u", kBinaryFn, status);
    return status;
}

std::uint32_t binary_refused(std::uint32_t status, const std::string& message) {
    morix::tables::report_failure(message);
    return binary_returns(status);
}

// The region's image as the adapter holds it, or the status that ends the
// update (its message reported).
struct RegionImage {
    std::uint32_t status = 0;
    std::vector<std::uint8_t> bytes;
};

RegionImage read_region(const SDMDevice& device, std::uint32_t region) {
    const morix::flash::RegionLayout layout = morix::flash::read_region_layout(device, kBinaryFn);
    if (layout.status == MORIX_TOOL_OUT_OF_MEMORY) return {binary_refused(layout.status, text::kNoMemory), {}};
    if (layout.status != 0) return {binary_refused(REGION_READ_FAILED, port_text(text::kLayoutUnreadable, device)), {}};
    const std::optional<std::uint32_t> size = morix::flash::layout_region_size(layout.regions, region);
    if (!size) {
        TUVOLogMessage(kDebug, "%s: HBA %u, region 0x%x not in the layout", kBinaryFn, device.DeviceNumber, region);
        return {binary_refused(REGION_NOT_IN_LAYOUT, format_message(text::kWrongRegion, device.DeviceNumber,
                                                                    morix::tables::model_of(device).c_str())),
                {}};
    }
    RegionImage image;
    try {
        image.bytes.assign(*size, 0);
    } catch (const std::bad_alloc&) {
        return {binary_refused(MORIX_TOOL_OUT_OF_MEMORY, text::kNoMemory), {}};
    }
    const SDStatusCode answer = SDGetOptionRomEx(device.DeviceHandle, 0, image.bytes.data(), *size, region);
    if (answer != SD_ERR_NONE)
        return {binary_refused(FLASH_REGION_UPDATE_FAILED, format_message(text::kRegionUnreadable, device.DeviceNumber,
                                                                          morix::tables::model_of(device).c_str(),
                                                                          answer, SDGetErrorString(answer))),
                {}};
    return image;
}

std::uint32_t update_from_binary(SDMDevice* device, const char* file, std::uint32_t region, std::uint32_t hba_type) {
    TUVOLogMessage(kDebug, "%s: Enter... region 0x%x, HBA type %u", kBinaryFn, region, hba_type);
    FileData data;
    if (file != nullptr) {
        data = read_binary_file(file);
        if (data.status != 0) return binary_returns(data.status);
    }
    if (device == nullptr) return binary_refused(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
    if (isVirtualPortHBA(device) != 0 || !morix::factory::row_takes(kBinaryRow, CoreGetYDQType(device), hba_type)) {
        TUVOLogMessage(kDebug, "%s: HBA %u not taken for HBA type %u", kBinaryFn, device->DeviceNumber, hba_type);
        return binary_returns(kWalkFailed);
    }
    RegionImage image = read_region(*device, region);
    if (image.status != 0) return image.status;
    const char* shown = morix::flash::factory::text_of(file);
    if (!data.bytes) return binary_refused(BINARY_FILE_NO_DATA, format_message(text::kNoFileData, shown));
    // The file replaces the region's start; one longer than the region
    // would be cut, so it is refused.
    if (data.bytes->size() > image.bytes.size()) {
        TUVOLogMessage(kDebug, "%s: %zu bytes of %s over region 0x%x of %zu bytes", kBinaryFn, data.bytes->size(),
                       shown, region, image.bytes.size());
        return binary_refused(BINARY_FILE_WRONG_SIZE, format_message(text::kWrongSize, shown));
    }
    std::ranges::copy(*data.bytes, image.bytes.begin());

    const RegionTexts& texts = texts_of(region);
    morix::tables::progress(region_text(texts, texts.progress, region, *device));
    const SDStatusCode answer = SDUpdateOptionRomEx2(device->DeviceHandle, kResetAllowed, image.bytes.data(),
                                                     static_cast<std::uint32_t>(image.bytes.size()), region);
    TUVOLogMessage(kDebug, "%s: HBA %u, region 0x%x of %zu bytes written: 0x%x", kBinaryFn, device->DeviceNumber,
                   region, image.bytes.size(), answer);
    if (answer != SD_ERR_NONE) return binary_refused(texts.status, region_text(texts, texts.failure, region, *device));
    morix::tables::report(false, text::kDone, true);
    return binary_returns(0);
}

using morix::factory::entry;

}  // namespace

extern "C" {

uint32_t UpdateWennaFlashLayoutTableFromDatFile(SDMDevice* device, const char* file) {
    return run_writer(device, file, kWennaWriter);
}

uint32_t UpdateK4XFlashLayoutTableFromDatFile(SDMDevice* device, const char* file) {
    return run_writer(device, file, kK4xWriter);
}

uint32_t FABWERKUpdateFlashLayOutTableFromFileToK4XHBAPort(SDMDevice* device, const char* file, uint32_t hbaType) {
    return entry([&] { return morix::factory::run_port(kK4xRow, device, file, hbaType); });
}

uint32_t FABWERKUpdateFlashLayOutTableFromFileToWennaHBAPort(SDMDevice* device, const char* file, uint32_t hbaType) {
    return entry([&] { return morix::factory::run_port(kWennaRow, device, file, hbaType); });
}

uint32_t FABWERKUpdateFlashLayOutTableFromFileToDrusaHBAPort(SDMDevice* device, const char* file, uint32_t hbaType) {
    return entry([&] { return morix::factory::run_port(kDrusaRow, device, file, hbaType); });
}

uint32_t FABWERKUpdateFlashLayoutTableFromFileToAllK4XHBAs(const char* file, uint32_t hbaType, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kK4xRow, file, hbaType, ssdidFilter); });
}

uint32_t FABWERKUpdateFlashLayoutTableFromFileToAllWennaHBAs(const char* file, uint32_t hbaType, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kWennaRow, file, hbaType, ssdidFilter); });
}

uint32_t FABWERKUpdateFlashLayoutTableFromFileToAllDrusaHBAs(const char* file, uint32_t hbaType, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kDrusaRow, file, hbaType, ssdidFilter); });
}

uint32_t FABWERKUpdateFlashLayOutTableFromFileToHBAPort(SDMDevice* device, const char* file, uint32_t hbaType) {
    return entry([&] { return morix::factory::run_area_port(kPortArea, device, file, hbaType); });
}

uint32_t FABWERKUpdateFlashLayoutTableFromFileToAllHBAs(const char* file, uint32_t hbaType, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_area_walk(kWalkArea, file, hbaType, ssdidFilter); });
}

uint32_t FABWERKUpdateFromBinaryFileToHBAPort(SDMDevice* device, const char* file, uint32_t region, uint32_t hbaType) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return update_from_binary(device, file, region, hbaType); },
                                                     [] { morix::tables::report_failure(text::kNoMemory); });
}

uint32_t FABWERKUpdateFromBinaryFileToAllHBAs(const char* file, uint32_t region, uint32_t hbaType,
                                              uint32_t /*ignored*/) {
    return entry([&] {
        const FactoryRow row = binary_walk_row(region, hbaType);
        return morix::factory::run_walk_with(row, file, hbaType, morix::factory::kEveryPort, [&](SDMDevice& d) {
            return update_from_binary(&d, file, region, hbaType);
        });
    });
}

}  // extern "C"
