// The FC back end's flash version queries and the configuration payloads
// that follow a flash update.
#include "fchelper_flash.h"

#include "api_state.h"
#include "device_guard.h"
#include "fchelper.h"
#include "optionromfile_internal.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/bkfuversions.h"
#include "morix/brdcfg.h"
#include "morix/chiptype.h"
#include "morix/fcbkfu.h"
#include "morix/flashversions.h"
#include "morix/optionromupdate.h"
#include "morix/fwtable.h"
#include "morix/logmessage2.h"
#include "morix/optionstate.h"
#include "morix/payloadfiles.h"
#include "morix/preloadtable.h"
#include "morix/print.h"

#include "bksdm/sd_nvram.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace morix::api::fc {

namespace {

// All bits set; the plain failure of the preload version query and of the supported-adapters list
// when memory runs out.
constexpr MorixStatus kFailed = static_cast<MorixStatus>(-1);
// Room for three unsigned numbers of up to 10 digits, two dots and the terminator, 33 bytes at
// most. It is also the size reported to the caller, whatever the text's real length.
constexpr std::uint32_t kPreloadTextSize = 64;

// The tool core's results of the payload updates.
constexpr std::uint32_t kCannotOpen = 1;
// Both a result of getFileSize() and, like 1, passed on unchanged as the status of the payload
// update.
constexpr std::uint32_t kCorrupted = 13;
// The answer of FC_UpdateFWPreloadTableToHBA to a null record.
constexpr std::uint32_t kNoAdapters = 215;
constexpr std::uint32_t kPreloadFailed = 350;
constexpr std::uint32_t kDuvFailed = 211;
constexpr std::uint32_t kFCBoardFailed = 360;
constexpr std::uint32_t kUpToDate = 214;
// The same number as kNoAdapters with another use: here it is an engine answer that both board
// payloads count as done.
constexpr std::uint32_t kSkippedByPortOption = 215;
// Counted as done for the DUV payload alone; from the FC board update it would become 360.
constexpr std::uint32_t kDuvNoChange = 0x8001;

// Ties a chip type to the name of its preload table file. Two chips may share a file, as 21 and 24
// do.
struct PreloadPayload {
    CoreYdqType chip;
    const char* file;
};
// File names keep their case: the folder lookup matches them exactly.
constexpr PreloadPayload kPreloadPayloads[] = {
    {12, "fwarea.dat"},  {15, "fwareab.dat"}, {17, "fwareac.dat"}, {21, "FWAREAD.DAT"},
    {24, "FWAREAD.DAT"}, {25, "ZFWA.dat"},    {27, "ZFWB.dat"},
};

// Null means that the chip has no preload payload, which the caller treats as nothing to do and
// not as a failure.
const char* preload_payload_of(CoreYdqType chip) {
    for (const PreloadPayload& p : kPreloadPayloads)
        if (p.chip == chip) return p.file;
    return nullptr;
}

bool one_of(std::uint32_t value, std::initializer_list<std::uint32_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The length is bounded by the field's size, so a model that fills the field without a terminator
// is still read correctly.
std::string model_of(const SDMDevice& device) {
    const auto& model = device.DeviceNodeProperty.Model;
    return {model, strnlen(model, sizeof model)};
}

using PayloadPath = std::array<char, PAYLOAD_PATH_SIZE>;

// The payload's full path in the adapter's subsystem-id folder, when it is
// there.
bool find_payload(const char* name, std::uint16_t subVendor, std::uint16_t subSystem, PayloadPath& path) {
    // FindMatchingPayloadFile takes the subsystem id before the vendor id, the reverse of this
    // function's parameters; both are 16 bits wide, so the compiler would not notice a swap.
    return FindMatchingPayloadFile(name, path.data(), static_cast<std::uint32_t>(path.size()), subSystem, subVendor) !=
           0;
}

// 0 when the payload can be opened and measured; else the console's message
// and 1 or 13.
std::uint32_t check_payload_file(const PayloadPath& path) {
    // The size is required by the call and then dropped: the call serves to find out whether the
    // file can be read before the engine is given its path.
    std::uint32_t size = 0;
    const int result = getFileSize(path.data(), &size);
    if (result == static_cast<int>(kCannotOpen)) {
        zefxPrint("Unable to open file '%s' for reading!\n", path.data());
        return kCannotOpen;
    }
    if (result == static_cast<int>(kCorrupted)) {
        zefxPrint("Selected file (%s) appears to be corrupted!\n", path.data());
        return kCorrupted;
    }
    return 0;
}

// Whether the payload file's table is to be written: always when forced,
// else only when the file's version is newer. The two reads leave the
// comparison's record as they found the adapter and the file.
bool preload_update_needed(SDMDevice& device, const char* path) {
    // The file is read only after the adapter's version was read successfully, as the comparison
    // needs both sides.
    if (GetFwPreloadVersionFromAdapter(&device) == 0) GetFwPreloadVersionFromFile(&device, path);
    // Tested after the reads, so a forced update still leaves the versions read in the record; it
    // merely skips the comparison.
    if (GetForceUpdateOption() != 0) return true;
    return CompareFwPreloadVersion() < 0;
}

// What sets one board-config payload update apart from the other.
struct BoardPayload {
    // The name written in front of this payload's log lines.
    const char* logName;
    const char* skipped;  // what the log line says is skipped
    // The kinds the payload serves; another kind makes update_board_payload() return 0 without
    // looking for a file.
    std::initializer_list<std::uint32_t> kinds;
    // Whether the ids that select the payload folder come from the adapter's current NVRAM instead
    // of the record's chip properties.
    bool idsFromNvram;
    // The engine call, given the record, the full path, 0 and the kind, in that order.
    std::uint32_t (*update)(SDMDevice*, const char*, std::uint32_t, std::uint32_t);
    // The engine results that are reported as 0; each other result becomes `failed`.
    std::initializer_list<std::uint32_t> done;
    // Also the answer to a null record or name and to a file that is not found.
    std::uint32_t failed;
};

// Takes one kind more than the FC board payload, 9, and finds its folder by the ids in the chip
// properties.
const BoardPayload kDuvPayload{"UpdateDUVBoardConfigFromFileToAllHBAs",
                               "DUV board config",
                               {7, 8, 9},
                               false,
                               UpdateAdapterDuvBoardConfigFromFile,
                               {0, kUpToDate, kSkippedByPortOption, kDuvNoChange},
                               kDuvFailed};
// Finds its folder by the NVRAM's ids, and does not accept 0x8001 as done.
const BoardPayload kFCBoardPayload{"UpdateFCBoardConfigFromFileToAllHBAs",
                                   "FC board config update",
                                   {7, 8},
                                   true,
                                   UpdateAdapterFCBoardConfigFromFile,
                                   {0, kUpToDate, kSkippedByPortOption},
                                   kFCBoardFailed};

// The steps common to both board payloads: leave out the ports that need none, pick the ids, find
// and probe the file, then call the engine. It returns 0 for done or nothing to do, 1 or 13 for an
// unreadable file, and otherwise the payload's own failure number.
std::uint32_t update_board_payload(const BoardPayload& payload, SDMDevice* device, const char* fileName,
                                   std::uint32_t kind) {
    // Nothing can be looked up without a record or a name: a failed update.
    if (device == nullptr || fileName == nullptr) return payload.failed;
    // A virtual port is passed over as a success, so it does not show up as a failed update.
    if (isVirtualPortHBA(device) != 0) return 0;
    const CoreYdqType chip = CoreGetYDQType(device);
    // Tested before the file lookup, so that a chip other than 25 and 27 is not reported as failed
    // for lack of a file. Kind 9 with the FC board payload also ends here with 0.
    if (!one_of(chip, {25, 27}) || !one_of(kind, payload.kinds)) return 0;
    std::uint16_t subVendor = device->DeviceChipProperty.SubVendorID;
    std::uint16_t subSystem = device->DeviceChipProperty.SubSystemID;
    // Replaces both ids together, as the folder is chosen by the pair; the casts keep the low 16
    // bits of the NVRAM values.
    if (payload.idsFromNvram) {
        subVendor = static_cast<std::uint16_t>(
            SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1));
        subSystem = static_cast<std::uint16_t>(
            SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1));
    }
    PayloadPath path{};
    // A missing file counts as a failure, 211 or 360, unlike a chip or kind that is not served.
    if (!find_payload(fileName, subVendor, subSystem, path)) {
        LogDebug(__FILE__, __LINE__, "%s: Skipping %s of HBA %d (%s) - Found no matching file!", payload.logName,
                 payload.skipped, device->DeviceNumber, model_of(*device).c_str());
        return payload.failed;
    }
    // The probe's 1 or 13 is returned as it is, so the caller can tell a bad file from a failed
    // write.
    if (const std::uint32_t file = check_payload_file(path); file != 0) return file;
    const std::uint32_t result = payload.update(device, path.data(), 0, kind);
    // Reduces the engine's answers to two: 214 becomes 0 for either payload, and an answer outside
    // `done` becomes 211 or 360. The engine's own number is not kept.
    const std::uint32_t status = one_of(result, payload.done) ? 0 : payload.failed;
    LogDebug(__FILE__, __LINE__, "%s: returns %d", payload.logName, static_cast<int>(status));
    return status;
}

// A copy of `text` (with its terminator) from the C allocator; null when no
// memory is left.
char* allocated_copy(const char* text) {
    // A null text gives a size of 1, and the zeroed allocation is then a valid empty string. A
    // null return therefore means lack of memory and nothing else.
    const std::size_t size = (text != nullptr ? std::strlen(text) : 0) + 1;
    auto* copy = static_cast<char*>(std::calloc(size, 1));
    if (copy != nullptr && text != nullptr) std::memcpy(copy, text, size);
    return copy;
}

// Shared by the two allocations of FC_GetFlashImageSupportedAdapters, which must free what they
// already hold before they return it.
MorixStatus no_supported_list_memory() {
    LogError(__FILE__, __LINE__, "Memory allocation for FC_GetFlashImageSupportedAdaptersV4 failed!");
    return kFailed;
}

// ---- Option-ROM update ----

struct OptionRomResult {
    // One engine status of the flash update with the result that OptionROMUpdateResult() gives for
    // it.
    std::uint32_t engine;
    MorixStatus result;
};
// These statuses are not those of the file operations' map, so the two tables cannot be merged: 12
// is 107 here and 104 for a firmware table update, and 20 is 121 here and 109 for a serdes save.
// Several statuses may share a result, as 27, 30, 31, 32 and 520 share 103.
constexpr OptionRomResult kOptionRomResults[] = {
    {0, MORIX_SUCCESS},
    {8, 114},
    {9, 104},
    {12, 107},
    {25, 107},
    {29, 107},
    {19, 113},
    {20, 121},
    {286, 121},
    {24, 133},
    {467, 133},
    {27, 103},
    {30, 103},
    {31, 103},
    {32, 103},
    {520, 103},
    {33, 105},
    {80, 110},
    {115, MORIX_STATUS_LIBRARY_FAILED},
    {201, 201},
    {522, MORIX_UPDATE_ERROR_VALIDATE_FLASH_IMAGE_COMPONENTS},
};
constexpr MorixStatus kLockedDown = 133;
// The result the caller sees; kEngineRebootRequired is the same number on the engine's side,
// tested before the mapping.
constexpr MorixStatus kRebootRequired = 201;
constexpr std::uint32_t kEngineRebootRequired = 201;

// The port the update writes through: the listed record with the device's
// names, unless it is one whose flash is not written through it.
MorixStatus option_rom_target(const std::uint8_t (&wwnn)[8], const std::uint8_t (&wwpn)[8], SDMDevice*& target) {
    // `target` is set even when the port is refused below, so it may be used only after
    // MORIX_SUCCESS. The null test has to come first because the later tests read the record.
    target = GetSDMDevice(wwnn, wwpn);
    if (target == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    if (isVirtualPortHBA(target) != 0) return MORIX_STATUS_VIRTUAL_PORT;
    if (isFCOeHBA(target) != 0) return MORIX_FUNCTION_NOT_APPLICABLE;
    // The second port of these adapters shares the first one's flash.
    const std::uint32_t chip = GetYDQType(target);
    // Applies to chip types 17 and 26 only: port 1 is refused and port 0 goes on.
    if ((chip == 17 || chip == 26) && GetPhyPortNumber(target) % 2 == 1) return MORIX_FUNCTION_NOT_APPLICABLE;
    return MORIX_SUCCESS;
}

using SerialText = std::array<char, sizeof(_morix_adapter_t::SerialNumber)>;
// The text has the size of the tree entry's own serial field, and its last byte is forced to a
// terminator so that it can be used as a string whatever was written to it.
SerialText serial_of(const SDMDevice& device) {
    SerialText serial{};
    GetAdapterSerialNo(&device, serial.data());
    serial.back() = '\0';
    return serial;
}

// Reads the adapter's version texts now and queues them for the tree's
// entry of its serial number.
void queue_version_refresh(SDMDevice& target, const SerialText& serial) {
    LogDebug(__FILE__, __LINE__, "FC_doOptionROMUpdate(): Refreshing different versions");
    LogDebug(__FILE__, __LINE__, "FC_doOptionROMUpdate(): pSerialNo = %s", serial.data());
    LogDebug(__FILE__, __LINE__, "FC_doOptionROMUpdate(): Getting different option ROM versions");
    // Shared ownership, because the queued function outlives this call and may be copied. The new
    // entry starts zeroed, which is why an empty multi-boot version can be recognised below.
    auto read = std::make_shared<_morix_adapter_t>();
    GetHBAOptionROMVersions(read.get(), &target);
    // The key is a string of its own: `serial` belongs to the caller and is gone when the queued
    // search runs.
    const std::string key(serial.data());
    // Queues two functions: the first finds the entry by serial number in whichever tree it is
    // handed, the second copies the versions into that entry. Neither refers to `target`, which
    // may have been rebuilt by then.
    queue_tree_refresh({[key](const _morix_list_t* tree) { return FindAdapterEntryUsingSerialNo(tree, key.c_str()); },
                        [read](_morix_adapter_t& entry) {
                            // Copies the whole array by the target's size; both sides are the same
                            // field of the same type, so the sizes agree.
                            auto take = [](auto& to, const auto& from) { std::memcpy(to, from, sizeof to); };
                            take(entry.FlashBIOSVersion, read->FlashBIOSVersion);
                            take(entry.FCodeVersion, read->FCodeVersion);
                            take(entry.EFIVersion, read->EFIVersion);
                            take(entry.FlashFirmwareVersion, read->FlashFirmwareVersion);
                            take(entry.FirmwareVersion, read->FirmwareVersion);
                            // An adapter whose sources name no multi-boot version
                            // keeps the one it showed.
                            if (read->FlashMultiBootVersion[0] != '\0')
                                take(entry.FlashMultiBootVersion, read->FlashMultiBootVersion);
                        }});
    LogDebug(__FILE__, __LINE__, "FC_doOptionROMUpdate(): Successfully refreshed option ROM versions");
}

// One payload step after the flash: logged, never changing its result.
void apply_payload(const char* name, std::uint32_t result) {
    // A payload that asks for a reboot has been written, so it is logged as a success, just as for
    // the flash itself.
    if (result == 0 || result == kEngineRebootRequired)
        LogDebug(__FILE__, __LINE__, "FC_doOptionROMUpdate(): %s call succeeded", name);
    else
        LogError(__FILE__, __LINE__, "FC_doOptionROMUpdate(): %s call failed, return code = %d", name,
                 static_cast<int>(result));
}

// Runs the three payload steps in a fixed order, each one whatever became of the one before, since
// apply_payload() only logs.
void apply_payloads(SDMDevice& target) {
    apply_payload("FC_UpdateFWPreloadTableToHBA", FC_UpdateFWPreloadTableToHBA(&target));
    apply_payload("FC_UpdateDuvBoardConfigFromFileToHBA",
                  FC_UpdateDuvBoardConfigFromFileToHBA(&target, kDuvPayloadFile, kDuvPayloadKind));
    apply_payload("FC_UpdateFCBoardConfigFromFileToHBA",
                  FC_UpdateFCBoardConfigFromFileToHBA(&target, kFCBoardPayloadFile, kFCBoardPayloadKind));
}

// The flash itself: the request and the update under the flash update lock,
// so that no other flash rewrites the request between them.
std::uint32_t flash_option_rom(SDMDevice& target, const char* imageFile, std::uint32_t resetFlag) {
    // Held to the end of the function, so it covers both the request and the update that uses it.
    const morix::flash::UpdateLock lock;
    addUserOptionROMRequest("all", imageFile);
    // Filled because the engine call asks for it; the outcome is taken from the returned status
    // alone.
    std::uint16_t updated = 0;
    // The engine's flag has the opposite sense of the caller's: a resetFlag of 0 passes 1 and
    // suppresses the reset, any other value passes 0.
    const std::uint16_t disableReset = resetFlag == 0 ? 1 : 0;
    return updateOptionROMSingleHBA(&target, imageFile, &updated, 0, disableReset);
}

}  // namespace

// Gives the caller's result for an engine status and logs four of the outcomes: success, lockdown,
// reboot required and a failed image component check. The other listed results are returned
// without a line of their own.
MorixStatus OptionROMUpdateResult(std::uint32_t engineStatus) {
    const auto* row = std::find_if(std::begin(kOptionRomResults), std::end(kOptionRomResults),
                                   [&](const OptionRomResult& r) { return r.engine == engineStatus; });
    // An engine status without a row, such as 7, becomes the general failure; success has a row
    // too, so it must stay in the table.
    if (row == std::end(kOptionRomResults)) return MORIX_STATUS_FAILED;
    const auto code = static_cast<int>(engineStatus);
    if (row->result == MORIX_SUCCESS)
        LogError(__FILE__, __LINE__, "FC_doOptionROMUpdate(): Success doing flash update");
    else if (row->result == kLockedDown)
        LogError(__FILE__, __LINE__,
                 "FC_doOptionROMUpdate(): doOptionROMUpdate call failed, return code as FW lockdown state = %d", code);
    else if (row->result == kRebootRequired)
        LogDebug(__FILE__, __LINE__,
                 "FC_doOptionROMUpdate(): doOptionROMUpdate call completed, return code as reboot required = %d", code);
    else if (row->result == MORIX_UPDATE_ERROR_VALIDATE_FLASH_IMAGE_COMPONENTS)
        LogError(__FILE__, __LINE__,
                 "FC_doOptionROMUpdate(): doOptionROMUpdate call failed, return code as "
                 "MORIX_UPDATE_ERROR_VALIDATE_FLASH_IMAGE_COMPONENTS = %d",
                 code);
    return row->result;
}

// Flashes the option ROM through the listed port with the caller's two names, then refreshes the
// shown versions and applies the configuration payloads. The result depends on the flash alone.
// Access is exclusive from the port lookup to the return, so the payload steps run under it as
// well.
MorixStatus FC_doOptionROMUpdate(const MORIX_SDMDevice* device, const char* imageFile, std::uint32_t resetFlag) {
    if (device == nullptr) return MORIX_STATUS_FAILED;
    // The caller's record is a tree copy that a swap may free: its names are
    // read once, now.
    std::uint8_t wwnn[8];
    std::uint8_t wwpn[8];
    std::memcpy(wwnn, device->DeviceNodeProperty.WWN, sizeof wwnn);
    std::memcpy(wwpn, device->DevicePortProperty.WWN, sizeof wwpn);
    // The engine rewrites the port's record: no other FC operation reads the
    // database meanwhile.
    const ExclusiveDeviceAccess access;
    SDMDevice* target = nullptr;
    // Nothing has been written yet at this point, so a refused port is returned with its own
    // reason instead of an engine status.
    if (const MorixStatus refused = option_rom_target(wwnn, wwpn, target); refused != MORIX_SUCCESS) {
        LogError(__FILE__, __LINE__, "FC_doOptionROMUpdate(): no port to flash through, return code = %u", refused);
        return refused;
    }
    LogDebug(__FILE__, __LINE__, "FC_doOptionROMUpdate() WWNN = %s", wwn_text(target->DeviceNodeProperty.WWN).data());
    LogDebug(__FILE__, __LINE__, "FC_doOptionROMUpdate() WWPN = %s", wwn_text(target->DevicePortProperty.WWN).data());
    LogDebug(__FILE__, __LINE__, "FC_doOptionROMUpdate(): about to call doOptionROMUpdate() with ROMFileName = %s",
             imageFile != nullptr ? imageFile : "");
    // Read before the flash, while the record is still as it was listed; the refresh needs it
    // afterwards to find the adapter's entry in the tree.
    const SerialText serial = serial_of(*target);
    const std::uint32_t engine = flash_option_rom(*target, imageFile, resetFlag);
    // An answer of 201 means that the flash is done and a reboot is pending, so it takes the same
    // path as 0 and the payloads are still applied.
    if (engine != 0 && engine != kEngineRebootRequired) {
        LogError(__FILE__, __LINE__, "FC_doOptionROMUpdate(): doOptionROMUpdate call failed, return code = %d",
                 static_cast<int>(engine));
    } else if (SDMDevice* flashed = GetSDMDevice(wwnn, wwpn)) {
        // Works on the record looked up again by its names, because the engine may have rewritten
        // the earlier one. When the port is no longer listed, the refresh and the payloads are
        // left out and the flash result stands.
        queue_version_refresh(*flashed, serial);
        apply_payloads(*flashed);
    }
    return OptionROMUpdateResult(engine);
}

// Formats the adapter's preload table version as text, so that 1, 2 and 3 give "1.2.3". The text
// comes from calloc and is the caller's to free. On failure neither `text` nor `size` is written.
MorixStatus FC_GetFwPreloadTablesVersion(const MORIX_SDMDevice* device, char** text, std::uint32_t* size) {
    const SharedDeviceAccess access;
    SDMDevice* listed = GetSDMDevice(device);
    if (listed == nullptr || text == nullptr || size == nullptr) return kFailed;
    // This call fills the record that GetFwPreloadVersion() then returns, so it has to come first.
    if (GetFwPreloadVersionFromAdapter(listed) != 0) return kFailed;
    const SFwPreloadVersion* version = GetFwPreloadVersion();
    if (version == nullptr) return kFailed;
    auto* formatted = static_cast<char*>(std::calloc(kPreloadTextSize, 1));
    if (formatted == nullptr) {
        // The version record is released here as well, since this return passes by the release
        // further down.
        FreeFwPreloadVersion();
        return kFailed;
    }
    *size = kPreloadTextSize;
    std::snprintf(formatted, kPreloadTextSize, "%u.%u.%u", version->AdapterVersion[0], version->AdapterVersion[1],
                  version->AdapterVersion[2]);
    // Only after the formatting, which still reads the numbers from that record.
    FreeFwPreloadVersion();
    *text = formatted;
    return MORIX_SUCCESS;
}

// The caller's versions are cleared first and filled only after the library succeeded, so a failed
// read leaves them empty and not half written.
MorixStatus FC_GetFlashImageVersion(SBkfuVersions* versions, const std::uint8_t* image, std::uint32_t size) {
    if (image == nullptr || versions == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *versions = SBkfuVersions{};
    fcBKFUInit();
    // The library writes into a local record, which is copied out on success.
    SBkfuVersions read{};
    const BkfuStatus status = bkfuGetFirmwareImageVersion(&read, size, image);
    if (status != 0) {
        LogError(__FILE__, __LINE__, "cnaGetFlashImageVersion: bkfuGetFirmwareImageVersion() returns error: %u",
                 static_cast<unsigned>(status));
        return fcBKFUStatusToCNAStatus(status);
    }
    *versions = read;
    LogDebug(__FILE__, __LINE__, "FC_GetFlashImageVersion: MultiBootVersionF2 = %s", versions->MultiBootVersionF2);
    return MORIX_SUCCESS;
}

// Works as FC_GetFlashImageVersion does, but reads the versions from the adapter's flash. The
// caller's record is handed to the library directly, without a lookup in the device list.
MorixStatus FC_GetAdapterVersions(MORIX_SDMDevice* device, SBkfuVersions* versions) {
    if (versions == nullptr || device == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *versions = SBkfuVersions{};
    // The library reaches the adapter by the record's handle, which no
    // rebuild may take away meanwhile.
    const SharedDeviceAccess access;
    fcBKFUInit();
    SBkfuVersions read{};
    const BkfuStatus status =
        bkfuGetFlashVersions(device, device->DeviceChipProperty.DeviceID, device->DeviceChipProperty.ChipType, &read);
    if (status != 0) {
        LogError(__FILE__, __LINE__, "FC_GetAdapterVersions: bkfuGetFlashVersions() returns error: %u",
                 static_cast<unsigned>(status));
        // The library's status is translated, so the caller gets one of the API's numbers.
        return fcBKFUStatusToCNAStatus(status);
    }
    *versions = read;
    LogDebug(__FILE__, __LINE__, "FC_GetAdapterVersions: MultiBootVersionF2 = %s", versions->MultiBootVersionF2);
    return MORIX_SUCCESS;
}

// Returns copies of the library's list and text made with the C allocator, both for the caller to
// free. On failure the list is null and the count 0, while `text` is set on success only.
MorixStatus FC_GetFlashImageSupportedAdapters(SBkfuSupportedAdapter** list, std::uint32_t* count, char** text,
                                              const std::uint8_t* image, std::uint32_t size) {
    if (list == nullptr || count == nullptr || text == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *list = nullptr;
    *count = 0;
    SBkfuSupportedAdapter* libraryList = nullptr;
    std::uint32_t libraryCount = 0;
    char* libraryText = nullptr;
    const BkfuStatus status =
        bkfuGetFirmwareImageSupportedAdaptersV3(&libraryList, &libraryCount, &libraryText, image, size);
    // The library's buffers are its callers' to free, also when it fails.
    struct LibraryBuffers {
        // The two pointers are freed at each return below, which is why the list and the text must
        // be copied before the function ends.
        SBkfuSupportedAdapter*& list;
        char*& text;
        ~LibraryBuffers() {
            std::free(list);
            std::free(text);
        }
    } const owned{libraryList, libraryText};
    if (status != 0) return status;
    // At least one entry is allocated, so a count of 0 still gives a non-null list and a null
    // pointer can only mean lack of memory.
    auto* entries = static_cast<SBkfuSupportedAdapter*>(
        std::calloc(std::max<std::size_t>(libraryCount, 1), sizeof(SBkfuSupportedAdapter)));
    if (entries == nullptr) return no_supported_list_memory();
    // An empty or null library list copies nothing; the entries then stay zeroed.
    if (libraryCount != 0 && libraryList != nullptr)
        std::memcpy(entries, libraryList, libraryCount * sizeof(SBkfuSupportedAdapter));
    // A null library text becomes an empty string, so on success the caller has a text in every
    // case.
    char* version = allocated_copy(libraryText);
    if (version == nullptr) {
        // The list has not been handed over yet, so it must be freed here when the text cannot be
        // copied.
        std::free(entries);
        return no_supported_list_memory();
    }
    *list = entries;
    *count = libraryCount;
    *text = version;
    return MORIX_SUCCESS;
}

// Reads the component versions through the records that carry both names of the device. A null
// device or one that is not listed gives MORIX_SUCCESS with `versions` untouched.
MorixStatus FC_GetFlashComponentVersion(const MORIX_SDMDevice* device, SFlashComponentsVersion* versions) {
    if (device == nullptr) return MORIX_SUCCESS;
    const SharedDeviceAccess access;
    MorixStatus status = MORIX_SUCCESS;
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        // Both names must agree, because ports of one adapter can share the node name.
        if (std::memcmp(d->DeviceNodeProperty.WWN, device->DeviceNodeProperty.WWN, 8) != 0 ||
            std::memcmp(d->DevicePortProperty.WWN, device->DevicePortProperty.WWN, 8) != 0)
            continue;
        LogDebug(__FILE__, __LINE__, "FC_GetFlashComponentVersion: node WWN %s, port WWN %s",
                 wwn_text(d->DeviceNodeProperty.WWN).data(), wwn_text(d->DevicePortProperty.WWN).data());
        // The walk goes on after a match, so with several matching records the last one decides
        // the status.
        status = GetAdapterFlashComponentsVersion(d, versions);
    }
    return status;
}

// Writes the chip's preload table from its payload file when that is needed. It returns 0 when the
// table was written, was current or does not exist for the chip, 215 for a null record, 1 or 13
// for an unreadable file and 350 for the other failures.
std::uint32_t FC_UpdateFWPreloadTableToHBA(SDMDevice* device) {
    if (device == nullptr) return kNoAdapters;
    const char* name = preload_payload_of(CoreGetYDQType(device));
    // Must precede the lookup, which needs a name; chip type 26, for example, has no payload and
    // ends here.
    if (name == nullptr) return 0;
    PayloadPath path{};
    if (!find_payload(name, device->DeviceChipProperty.SubVendorID, device->DeviceChipProperty.SubSystemID, path)) {
        LogDebug(__FILE__, __LINE__,
                 "UpdateFWPreloadTableToAllHBAs: Skipping Fw preload table update of HBA %d (%s) - Found no "
                 "matching file!",
                 device->DeviceNumber, model_of(*device).c_str());
        return kPreloadFailed;
    }
    if (const std::uint32_t file = check_payload_file(path); file != 0) return file;
    std::uint32_t status = 0;
    // The write is tried only when the version check asks for it. A table that is already current
    // keeps the status at 0, and any non-zero answer of the write becomes 350.
    if (preload_update_needed(*device, path.data()) && UpdateAdapterFirmwareTableFromFile(device, path.data()) != 0)
        status = kPreloadFailed;
    LogDebug(__FILE__, __LINE__, "UpdateFWPreloadTableToAllHBAs: returns %d", static_cast<int>(status));
    return status;
}

// A null name gives 211 and an unserved kind gives 0; both are decided before any file is looked
// for.
std::uint32_t FC_UpdateDuvBoardConfigFromFileToHBA(SDMDevice* device, const char* fileName, std::uint32_t kind) {
    return update_board_payload(kDuvPayload, device, fileName, kind);
}

// As for the DUV payload, but a failure is 360 and the folder depends on the ids in the adapter's
// NVRAM.
std::uint32_t FC_UpdateFCBoardConfigFromFileToHBA(SDMDevice* device, const char* fileName, std::uint32_t kind) {
    return update_board_payload(kFCBoardPayload, device, fileName, kind);
}

}  // namespace morix::api::fc
