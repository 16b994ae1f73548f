// The FC back end's configuration files of one port: NVRAM images,
// firmware preload tables, serdes regions, MPI configurations and board
// configurations written from files to the adapter, and saved from it;
// and the adapter's description text.
#include "fchelper.h"

#include "device_guard.h"

#include "morix/adapterlist.h"
#include "morix/chiptype.h"
#include "morix/logmessage2.h"
#include "morix/mpi.h"
#include "morix/nvramfiles.h"
#include "morix/payloadfiles.h"
#include "morix/preloadtable.h"
#include "morix/savenvram.h"
#include "morix/serdestable.h"

#include <algorithm>
#include <cstring>

namespace morix::api::fc {

namespace {

// The file operations whose engine statuses the map turns into results, in
// the map's column order.
enum FileColumn : std::size_t {
    // Each value is the index of its operation's cell in FileMapRow::results, so the order here
    // and the order of the cells in kFileMap must change together. A row left one cell short would
    // be filled with 0, not with kDefault.
    kColFirmwareUpdate,
    kColRegionUpdate,
    kColMpiUpdate,
    kColDuvUpdate,
    kColRegionSave,
    kColFirmwareSave,
    kColMpiSave,
    kColNvramSave,
    kFileColumns
};

// A cell that leaves the status to the operation's default failure result.
constexpr MorixStatus kDefault = 0xFFFFFFFFu;
// The short name keeps the table's cells in narrow columns; mapped() tests for kDefault, which is
// the same value.
constexpr MorixStatus D = kDefault;

// One engine status with its result for each file operation: mapped() finds the row by `engine`
// and picks the cell by the operation's column.
struct FileMapRow {
    std::uint32_t engine;
    MorixStatus results[kFileColumns];
};
// The engines' file and data checks (open, read, size, data, checksum),
// unsupported adapters, lockdown, memory, missing templates and virtual
// ports, as each operation reports them.
constexpr FileMapRow kFileMap[] = {
    {1, {101, 101, 101, 101, 101, 101, 101, 101}},
    {2, {102, 102, 102, 102, 102, 102, 102, 102}},
    {5, {103, 103, 103, 103, 103, 103, 103, 103}},
    {6, {106, 106, 106, 106, 106, 106, 106, 106}},
    {7, {121, 121, 121, 121, 121, 121, 121, 121}},
    {8, {D, 114, D, D, D, D, D, D}},
    {11, {104, 104, 104, D, 104, 104, 104, D}},
    {12, {104, D, D, D, D, D, D, D}},
    {13, {105, 105, 105, 105, 105, 105, 105, 105}},
    {14, {107, 107, 107, 107, 107, 107, 107, 107}},
    {15, {108, 108, 108, 108, 108, 108, 108, 108}},
    {20, {D, D, D, D, 109, D, D, D}},
    {24, {133, 133, D, 133, D, D, D, D}},
    {35, {111, 111, 111, 111, D, 111, 111, D}},
    {80, {110, 110, 110, 110, 110, 110, 110, 110}},
    {115, {40, 40, 40, 40, 40, 40, 40, D}},
    {121, {113, 113, D, D, D, D, D, D}},
    {194, {112, D, 112, 112, D, 112, 112, D}},
    {286, {100, D, 100, 100, 100, 100, 100, 100}},
    {354, {120, D, D, D, D, D, D, D}},
    {467, {133, 133, D, 133, D, D, D, D}},
};

// The board-configuration update's answers that leave nothing to do.
constexpr std::uint32_t kDuvUpToDate = 214;
// Together with 0 and 214 this counts as success in duv_done(), so neither of the two needs a row
// in kFileMap.
constexpr std::uint32_t kDuvNoChange = 0x8001;
// The board-configuration kinds of the update.
constexpr std::uint32_t kDuvKindVint = 9;
// Chip type 27 is updated with kind 9 and every other chip type with kind 7;
// FC_UpdateAdapterDuvCfgFromFile makes the choice for each call.
constexpr std::uint32_t kDuvKindOther = 7;
constexpr CoreYdqType kVint = 27;
// The description's longest text, its terminator included.
constexpr std::size_t kDescriptionSize = 128;

// What file_operation() needs to know of one operation besides the engine call itself: its log
// texts and the results for the cases where the engine's status does not decide alone.
struct FileOperation {
    PortOperation log;
    // Returned before any port is looked up, when the device is null or there is no device list.
    // The four save operations give a different result here than in `failure`.
    MorixStatus nullResult;
    MorixStatus failure;  // the default failure result
    // A column of -1 must be tested before it is used as an index, which mapped() does first.
    int column;           // in the map, or -1: every failure is `failure`
};

// With no column in the map, each failing engine status ends as the same result, and the engine's
// own number is found in the log alone.
const FileOperation kNvramUpdate{
    {"FC_UpdateAdapterNVRAMFromFile",
     "FC_UpdateAdapterNVRAMFromFile(): about to call UpdateAdapterNVRAMFromFile() with ROMFileName = ",
     "FC_UpdateAdapterNVRAMFromFile(): UpdateAdapterNVRAMFromFile call failed, return code = ",
     "FC_UpdateAdapterNVRAMFromFile(): Success doing nvram update"},
    MORIX_STATUS_NVRAM_UPDATE_FAILED,
    MORIX_STATUS_NVRAM_UPDATE_FAILED,
    -1};
// This column holds the map's only cells for engine statuses 12 and 354, which become 104 and 120
// here and the default failure in the other mapped operations.
const FileOperation kFirmwareTableUpdate{
    {"FC_UpdateAdapterFirmwareTableFromFile",
     "FC_UpdateAdapterFirmwareTableFromFile(): about to call UpdateAdapterFirmwareTableFromFile() with FileName = ",
     "FC_UpdateAdapterFirmwareTableFromFile(): UpdateAdapterFirmwareTableFromFile call failed, return code = ",
     "FC_UpdateAdapterFirmwareTableFromFile(): Success doing firmware table update"},
    MORIX_STATUS_FIRMWARE_TABLE_UPDATE_FAILED,
    MORIX_STATUS_FIRMWARE_TABLE_UPDATE_FAILED,
    kColFirmwareUpdate};
// Engine status 8 has its single cell in this column: a region update answers 114 where the other
// operations answer their default failure.
const FileOperation kRegionUpdate{
    {"FC_UpdateSpecificFlashRegionFromFile",
     "FC_UpdateSpecificFlashRegionFromFile(): about to call UpdateSpecificFlashRegionFromFile() with FileName = ",
     "FC_UpdateSpecificFlashRegionFromFile(): UpdateSpecificFlashRegionFromFile call failed, return code = ",
     "FC_UpdateSpecificFlashRegionFromFile(): Success doing specific flash region update"},
    MORIX_STATUS_FLASH_FILE_FAILED,
    MORIX_STATUS_FLASH_FILE_FAILED,
    kColRegionUpdate};
// Lockdown-type answers differ by column: engine status 24 has no cell here and gives the default
// failure, while the region update turns it into 133.
const FileOperation kMpiUpdate{
    {"FC_UpdateAdapterMpiCfgFromDatFile",
     "FC_UpdateAdapterMpiCfgFromDatFile(): about to call UpdateAdapterMpiCfgFromDatFile() with FileName = ",
     "FC_UpdateAdapterMpiCfgFromDatFile(): UpdateAdapterMpiCfgFromDatFile call failed, return code = ",
     "FC_UpdateAdapterMpiCfgFromDatFile(): Success doing MPI config update"},
    MORIX_STATUS_FLASH_FILE_FAILED,
    MORIX_STATUS_FLASH_FILE_FAILED,
    kColMpiUpdate};
// The statuses accepted by duv_done() never reach this column; of the others, 11 has no cell here
// and falls back to the default failure.
const FileOperation kDuvUpdate{
    {"FC_UpdateAdapterDuvCfgFromFile",
     "FC_UpdateAdapterDuvCfgFromFile(): about to call UpdateAdapterDuvBoardConfigFromFile() with FileName = ",
     "FC_UpdateAdapterDuvCfgFromFile(): FC_UpdateAdapterDuvBoardConfigFromFile() call failed, return code = ",
     "FC_UpdateAdapterDuvCfgFromFile(): Success doing Duv Config update", true},
    MORIX_STATUS_BOARD_CONFIG_UPDATE_FAILED,
    MORIX_STATUS_BOARD_CONFIG_UPDATE_FAILED,
    kColDuvUpdate};
// Engine status 20 is mapped for this operation alone, to 109. An unlisted status gives the serdes
// save failure, but a null device gives the general flash file failure.
const FileOperation kRegionSave{
    {"FC_SaveAdapterSerdesRegionToFile",
     "FC_SaveAdapterSerdesRegionToFile(): about to call SaveAdapterSerdesRegionToFile() with FileName = ",
     "FC_SaveAdapterSerdesRegionToFile(): SaveAdapterSerdesRegionToFile call failed, return code = ",
     "FC_SaveAdapterSerdesRegionToFile(): Success saving serdes region"},
    MORIX_STATUS_FLASH_FILE_FAILED,
    MORIX_STATUS_SERDES_SAVE_FAILED,
    kColRegionSave};
const FileOperation kFirmwareTableSave{
    {"FC_SaveAdapterFirmwareTableToFile",
     "FC_SaveAdapterFirmwareTableToFile(): about to call SaveAdapterFirmwareTableToFile() with FileName = ",
     "FC_SaveAdapterFirmwareTableToFile(): SaveAdapterFirmwareTableToFile call failed, return code = ",
     "FC_SaveAdapterFirmwareTableToFile(): Success saving firmware table"},
    MORIX_STATUS_FLASH_FILE_FAILED,
    MORIX_STATUS_FIRMWARE_TABLE_SAVE_FAILED,
    kColFirmwareSave};
// Statuses 24 and 121 have no cell in this column, so they come back as the MPI save failure.
const FileOperation kMpiSave{
    {"FC_SaveAdapterMpiCfgToDatFile",
     "FC_SaveAdapterMpiCfgToDatFile(): about to call SaveAdapterMpiCfgToDatFile() with FileName = ",
     "FC_SaveAdapterMpiCfgToDatFile(): SaveAdapterMpiCfgToDatFile call failed, return code = ",
     "FC_SaveAdapterMpiCfgToDatFile(): Success saving MPI config"},
    MORIX_STATUS_FLASH_FILE_FAILED,
    MORIX_STATUS_MPI_SAVE_FAILED,
    kColMpiSave};
// Fewer cells are filled here than for the other saves: engine status 115, for example, is 40 for
// those and the NVRAM save failure for this one.
const FileOperation kNvramSave{
    {"FC_SaveSingleAdapterNVRAMToFile",
     "FC_SaveSingleAdapterNVRAMToFile(): about to call SaveSingleAdapterNVRAMToFile() with FileName = ",
     "FC_SaveSingleAdapterNVRAMToFile(): SaveSingleAdapterNVRAMToFile call failed, return code = ",
     "FC_SaveSingleAdapterNVRAMToFile(): Success saving nvram"},
    MORIX_STATUS_FLASH_FILE_FAILED,
    MORIX_STATUS_NVRAM_SAVE_FAILED,
    kColNvramSave};

// Turns a failing engine status into the operation's result: the row by engine status, then the
// cell by column, with `failure` wherever either is lacking. Status 20 gives 109 for the serdes
// save, while for the MPI save its cell is kDefault and the result is
// MORIX_STATUS_MPI_SAVE_FAILED.
MorixStatus mapped(const FileOperation& op, std::uint32_t engine) {
    if (op.column < 0) return op.failure;
    const auto* row = std::find_if(std::begin(kFileMap), std::end(kFileMap),
                                   [&](const FileMapRow& r) { return r.engine == engine; });
    // A status without a row must not be read through: the end iterator points past the table.
    if (row == std::end(kFileMap)) return op.failure;
    const MorixStatus result = row->results[op.column];
    return result == kDefault ? op.failure : result;
}

bool success_only(std::uint32_t status) { return status == 0; }
// An adapter that already holds the configuration counts as updated, so 214 and 0x8001 are
// reported to the caller as MORIX_SUCCESS.
bool duv_done(std::uint32_t s) { return s == 0 || s == kDuvUpToDate || s == kDuvNoChange; }
// The default for `refused`: it turns no chip away, so the operation goes on to the engine call.
bool any_chip(const SDMDevice&) { return false; }
// Logs the reason itself, because file_operation() returns the refusal without a failure line.
bool on_vint(const SDMDevice& d) {
    if (CoreGetYDQType(&d) != kVint) return false;
    LogDebug(__FILE__, __LINE__, "FC_UpdateAdapterFirmwareTableFromFile() : Operation not supported on VINT adapter");
    return true;
}

// The shared shape: the engine call on the first record with the copy's
// names, its status mapped. `done` tells which engine statuses are success;
// `refused` the records whose chip the operation does not serve (113, no
// engine call).
template <class Call>
MorixStatus file_operation(const FileOperation& op, const MORIX_SDMDevice* device, const char* file, Call&& call,
                           bool (*done)(std::uint32_t) = success_only, bool (*refused)(const SDMDevice&) = any_chip) {
    // Answered before the lock is taken, since nothing in the device list has to be read for it.
    if (device == nullptr) return op.nullResult;
    // Held until the return, so the record found below stays in place for the whole engine call
    // and not just for the lookup.
    const SharedDeviceAccess access;
    if (no_device_list()) return op.nullResult;
    // The engine works on the listed record, not on the caller's copy; the copy serves only to
    // find it.
    SDMDevice* d = first_match(device);
    if (d == nullptr) {
        LogError(__FILE__, __LINE__, "%s(): no port matches the device, no file used", op.log.name);
        return MORIX_STATUS_INVALID_ARGUMENT;
    }
    // The empty string stands in for a null name in the log only. The callers' lambdas hand the
    // engine the pointer as it was given.
    log_port_call(op.log, *d, file != nullptr ? file : "");
    // Tested after the call is logged, so the log shows which port and file were refused.
    if (refused(*d)) return MORIX_STATUS_NOT_SUPPORTED_ON_CHIP;
    // `done` decides what success is, not a plain test for zero: a board configuration update that
    // answers 214 skips this branch and returns MORIX_SUCCESS.
    if (const std::uint32_t engine = call(*d); !done(engine)) {
        log_port_failure(op.log, engine);
        return mapped(op, engine);
    }
    log_port_success(op.log);
    return MORIX_SUCCESS;
}

}  // namespace

MorixStatus FC_UpdateAdapterNVRAMFromFile(const MORIX_SDMDevice* device, const char* file) {
    return file_operation(kNvramUpdate, device, file, [&](SDMDevice& d) { return UpdateAdapterNVRAMFromFile(&d, file); });
}

// The one operation here that turns a chip away: on chip type 27 the engine is not called and the
// result is MORIX_STATUS_NOT_SUPPORTED_ON_CHIP.
MorixStatus FC_UpdateAdapterFirmwareTableFromFile(const MORIX_SDMDevice* device, const char* file) {
    return file_operation(
        kFirmwareTableUpdate, device, file, [&](SDMDevice& d) { return UpdateAdapterFirmwareTableFromFile(&d, file); },
        success_only, on_vint);
}

// The region written is the serdes region, the same one that FC_SaveAdapterSerdesRegionToFile
// saves.
MorixStatus FC_UpdateSpecificFlashRegionFromFile(const MORIX_SDMDevice* device, const char* file) {
    return file_operation(kRegionUpdate, device, file,
                          [&](SDMDevice& d) { return UpdateAdapterSerdesRegionFromFile(&d, file); });
}

MorixStatus FC_UpdateAdapterMpiCfgFromDatFile(const MORIX_SDMDevice* device, const char* file) {
    return file_operation(kMpiUpdate, device, file,
                          [&](SDMDevice& d) { return UpdateAdapterMpiCfgFromDatFile(&d, file); });
}

MorixStatus FC_UpdateAdapterDuvCfgFromFile(const MORIX_SDMDevice* device, const char* file) {
    return file_operation(
        kDuvUpdate, device, file,
        [&](SDMDevice& d) {
            // The kind depends on the listed record's chip, so it can be chosen only here, once
            // file_operation() has found that record.
            const std::uint32_t kind = CoreGetYDQType(&d) == kVint ? kDuvKindVint : kDuvKindOther;
            return UpdateAdapterDuvBoardConfigFromFile(&d, file, 0, kind);
        },
        duv_done);
}

MorixStatus FC_SaveAdapterSerdesRegionToFile(const MORIX_SDMDevice* device, const char* file) {
    return file_operation(kRegionSave, device, file,
                          [&](SDMDevice& d) { return SaveAdapterSerdesRegionToFile(&d, file); });
}

MorixStatus FC_SaveAdapterFirmwareTableToFile(const MORIX_SDMDevice* device, const char* file) {
    return file_operation(kFirmwareTableSave, device, file,
                          [&](SDMDevice& d) { return SaveAdapterFirmwareTableToFile(&d, file); });
}

MorixStatus FC_SaveAdapterMpiCfgToDatFile(const MORIX_SDMDevice* device, const char* file) {
    return file_operation(kMpiSave, device, file, [&](SDMDevice& d) { return SaveAdapterMpiCfgToDatFile(&d, file); });
}

MorixStatus FC_SaveSingleAdapterNVRAMToFile(const MORIX_SDMDevice* device, const char* file) {
    return file_operation(kNvramSave, device, file,
                          [&](SDMDevice& d) { return SaveSingleAdapterNVRAMToFile(&d, file); });
}

// Copies the description of the first record with the device's handle into `text`, cut to `size`.
// The result is MORIX_SUCCESS on every path, also when nothing matches, and `text` is then left as
// it was; a caller that must tell the cases apart has to preset it.
MorixStatus FC_GetAdapterDecription(const MORIX_SDMDevice* device, char* text, std::uint32_t size) {
    if (device == nullptr) return MORIX_SUCCESS;
    const SharedDeviceAccess access;
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        LogDebug(__FILE__, __LINE__, "FC_GetAdapterDecription() - DeviceNodeProperty.WWNN = %s",
                 wwn_text(d->DeviceNodeProperty.WWN).data());
        // Only the low 32 bits of the two handles are compared.
        if (static_cast<std::uint32_t>(d->DeviceHandle) != static_cast<std::uint32_t>(device->DeviceHandle)) continue;
        LogDebug(__FILE__, __LINE__,
                 "FC_GetAdapterDecription() - DeviceNodeProperty.WWNN = %s, matched with input Adapter",
                 wwn_text(d->DeviceNodeProperty.WWN).data());
        // The description is written into a text of its own longest size
        // first: the caller's may be shorter than the size it gives.
        char described[kDescriptionSize];
        // Filled with non-zero bytes so that a terminator found afterwards was written by
        // GetAdapterDescription(); with zeros, an unwritten text would look like an empty
        // description.
        std::memset(described, 0xFF, sizeof described);
        GetAdapterDescription(d, described, sizeof described);
        const void* end = std::memchr(described, '\0', sizeof described);
        // Must come before the length is worked out: a size of 0 would wrap around in the
        // subtraction below, and there is no room even for a terminator.
        if (end == nullptr || text == nullptr || size == 0) return MORIX_SUCCESS;  // no adapter entry
        // One byte of the caller's size is kept for the terminator: a description of 20 characters
        // with a size of 10 gives min(20, 9) = 9 characters, and a size of 1 gives an empty text.
        const std::size_t length =
            std::min<std::size_t>(static_cast<const char*>(end) - described, std::size_t{size} - 1);
        std::memcpy(text, described, length);
        text[length] = '\0';
        // Logs the caller's text, so a cut description is logged as cut.
        LogDebug(__FILE__, __LINE__, "FC_GetAdapterDecription() - Description = %s", text);
        return MORIX_SUCCESS;
    }
    return MORIX_SUCCESS;
}

}  // namespace morix::api::fc
