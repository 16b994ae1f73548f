// Saving and writing the firmware preload table: the region and template
// of each chip type, the checks in the order the operator's messages
// expect, the adapter bytes an update keeps, the one region write and its
// report.
#include "morix/preloadtable.h"

#include "morix_boundary.h"
#include "tablecommands.h"
#include "tableregions.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "brdcfg_internal.h"
#include "morix/chiptype.h"
#include "fwtable_internal.h"
#include "morix/fwtableutils.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/serdestable.h"
#include "morix/tablevalidation.h"
#include "morix/templatefolders.h"
#include "xml_report_internal.h"

#include "modeltext.h"
#include "field_text.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace mt = morix::tables;
using namespace morix::tables;
using morix::inventory::format_message;

// SaveDbgFwAreaDataToFile returns this when the binary input yields fewer bytes than the table
// needs. It matches case 6 of preload_text, so the status maps to the "incorrect size" text there.
constexpr uint32_t kBinarySizeDiffers = 6;
constexpr uint32_t kNoRecord = FW_PRELOAD_NO_FILE_VERSION;
// This and kEqual are outcomes of the walk in UpdateFWPreloadTableToAllHBAs, not of a write: both
// mean the adapter was left as it is, and both count as done.
constexpr uint32_t kNotNewer = 215;
constexpr uint32_t kEqual = 214;
constexpr uint32_t kSerdesRegion = FA_REGION_SERDES;
constexpr uint32_t kFcBoardConfigRegion = FA_REGION_FC_BOARD_CONFIG;
// The most entries the smaller serdes template describes.
constexpr uint16_t kSmallSerdesEntries = 16;

// The chip types whose preload table can be written, with the template
// index and nominal size (only logged: the image is always the region's
// size as the flash layout reports it).
struct ChipTable {
    int chip;
    uint32_t nominal;
};
constexpr std::array<ChipTable, 6> kWritable = {{
    {12, 0x10000},
    {15, 0x40000},
    {21, 0x30000},
    {24, 0x30000},
    {25, 0x20000},
    {27, 0x20000},
}};

// An empty result makes UpdateAdapterFirmwareTableFromFile refuse the chip before it checks the
// file or touches flash. A chip added to kWritable needs its region and template handling looked
// at as well, because update_region and template_index keep their own rules.
std::optional<ChipTable> writable(int chip) {
    for (const ChipTable& row : kWritable)
        if (row.chip == chip) return row;
    return std::nullopt;
}

// This is a looser test than writable(): chip 14, for example, passes here but has no row in
// kWritable, so its table may be saved but not updated.
bool save_refuses(int chip) { return chip < 12 || chip == 13 || chip == 17; }

// The template of the chip type, by its lookup index; none outside the table.
std::optional<int> template_index(const SDMDevice& device, int chip) {
    // Only chip 15 depends on the chip revision: revision 1 takes index 1 and every other revision
    // takes index 2. Chips 21 and 24 share index 6.
    switch (chip) {
    case 12: return 0;
    case 15: return GetAdapterChipRevision(&device) == 1 ? 1 : 2;
    case 21:
    case 24: return 6;
    case 25: return 8;
    case 27: return 10;
    default: return std::nullopt;
    }
}

// The region an update writes in place. On a dual-set adapter whose record
// names neither set (no record was valid) the running copy could be hit:
// nothing is chosen.
std::optional<uint32_t> update_region(SDMDevice& device, int chip) {
    // Chips up to kLastSingleSetChip have one preload region, so the image set record is not
    // consulted for them. For later chips the active set decides between the primary and the
    // secondary region.
    if (chip <= mt::kLastSingleSetChip) return FA_REGION_FW_PRELOAD;
    const uint8_t set = mt::active_image_set(device);
    if (set == mt::kFirstImageSet) return FA_REGION_FW_PRELOAD;
    if (set == mt::kSecondImageSet) return FA_REGION_FW_PRELOAD_SECONDARY;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "preload update: HBA %u names image set %u active", device.DeviceNumber,
                   static_cast<unsigned>(set));
    // The caller turns the empty result into PRELOAD_ACTIVE_COPY_UNKNOWN and stops before anything
    // is read or written.
    return std::nullopt;
}

// The texts the save and the update share; null for a status without one.
std::optional<std::string> preload_text(uint32_t status, const SDMDevice& device, const std::string& model,
                                        const char* file) {
    // The adapter number is taken as unsigned to suit the %u in the formats below. Statuses
    // without a case here go to common_text, whose result may be empty, so both callers keep a
    // last text of their own.
    const unsigned hba = device.DeviceNumber;
    switch (status) {
    case 6: return format_message("Input file (%s) has incorrect size!", file);
    case 7: return format_message("Operation not supported or disabled with current HBA %u (%s)!", hba, model.c_str());
    case 11: return format_message("Incorrect file for HBA %u (%s) (ssvid or ssvid)!", hba, model.c_str());
    case 35: return format_message("Incorrect input data file for HBA %u (%s)!", hba, model.c_str());
    case TEMPLATE_FILE_MISSING:
        return format_message("Unable to find template file for HBA %u (%s)!", hba, model.c_str());
    default: return mt::common_text(status, device, model, file);
    }
}

// The update's own cases are tried first, then the shared texts, and the read error line catches
// whatever is left. The result is therefore a message for every status, including one that no
// table knows.
std::string update_text(uint32_t status, const SDMDevice& device, const std::string& model, const char* file) {
    switch (status) {
    case 12: return format_message("Selected file has invalid data (%s)!", file);
    case 354: return format_message("Incorrect input data file for HBA %u (%s)!", device.DeviceNumber, model.c_str());
    default: break;
    }
    if (auto text = preload_text(status, device, model, file)) return *text;
    return format_message("Unable to read file %s (Read error) !", file);
}

std::string save_text(uint32_t status, const SDMDevice& device, const std::string& model, const char* file) {
    if (status == 0) {
        // The version comes from the record that SaveFwAreaDataToFile fills as its last step, so
        // this text belongs after a save. Bytes 3, 4 and 12 print as 3.04.12; without a record the
        // text shows 0.00.00.
        const SFwPreloadVersion* kept = GetFwPreloadVersion();
        const uint8_t* v = kept != nullptr ? kept->FileVersion : nullptr;
        return format_message("Firmware preload table %d.%02d.%02d of HBA %u saved successfully.", v ? v[0] : 0,
                              v ? v[1] : 0, v ? v[2] : 0, device.DeviceNumber);
    }
    if (auto text = preload_text(status, device, model, file)) return *text;
    return format_message("Unable to save firmware preload settings of HBA %u to %s!", device.DeviceNumber, file);
}

// The signature matches the `serves` parameter of factory_all, so the single port command and the
// walk over all ports apply the same test.
bool fc_port_qualifies(uint32_t family, int chip) { return family == 5 && chip == 12; }

// The factory all-adapter walk over the ports `serves` accepts.
template <typename Serves, typename Update>
uint32_t factory_all(const char* file, uint32_t family, uint16_t subsystemDeviceId, Serves serves, Update update) {
    // The file is checked once before the device list is looked at, so a bad file is returned even
    // when there are no adapters.
    if (const uint32_t status = check_file(file); status != 0) return status;
    SDMDevice* first = GetMyDeviceList() != nullptr ? GetMyDeviceList()->Head : nullptr;
    if (first == nullptr) {
        report_failure(morix::kNoAdaptersText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    bool failed = false;
    for (SDMDevice* d = first; d != nullptr; d = d->Next) {
        // Virtual ports and chips outside the family are passed over without a message and do not
        // count as failures.
        if (isVirtualPortHBA(d) != 0 || !serves(family, CoreGetYDQType(d))) continue;
        if (!factory_port_chosen(*d, subsystemDeviceId, "preload factory update")) continue;
        // A failed port does not end the walk; the remaining ports are still tried. The port's own
        // status is lost here, since any non-zero result becomes PRELOAD_WRITE_FAILED at the end.
        if (update(d, file, family) != 0) failed = true;
    }
    return failed ? PRELOAD_WRITE_FAILED : 0;
}

}  // namespace

extern "C" {

// Copies kKeptBytes bytes from the current table to the same offset in the new image, so the
// adapter's own values survive the update. No lengths are passed: the caller must make sure both
// buffers reach at least kKeptFrom + kKeptBytes. Null input gives -1 and changes nothing.
int PreserveFirmwarePreloadData(uint8_t* newImage, const uint8_t* currentTable) {
    if (newImage == nullptr || currentTable == nullptr) return -1;
    std::copy_n(currentTable + mt::kKeptFrom, mt::kKeptBytes, newImage + mt::kKeptFrom);
    return 0;
}

// The kept block is 32 bytes, and its place depends on the chip: bytes 128 to 159 for chip 21,
// bytes 5440 to 5471 for chips 24, 25 and 27. Both buffers must reach that far, as no length is
// checked. Other chip types and null pointers leave the image untouched and still return 0, unlike
// PreserveFirmwarePreloadData, which gives -1 on null.
int PreserveWennaFirmwarePreloadData(int chipType, uint8_t* newImage, const uint8_t* currentTable) {
    if (newImage == nullptr || currentTable == nullptr) return 0;
    constexpr std::size_t kWennaFrom = 128;
    constexpr std::size_t kLaterFrom = 5440;
    constexpr std::size_t kKept = 32;
    if (chipType == 21)
        std::copy_n(currentTable + kWennaFrom, kKept, newImage + kWennaFrom);
    else if (chipType == 24 || chipType == 25 || chipType == 27)
        std::copy_n(currentTable + kLaterFrom, kKept, newImage + kLaterFrom);
    return 0;
}

// Reads the active preload region, validates it against the chip's template and writes it to the
// file. Apart from the progress line it reports nothing itself; SaveAdapterFirmwareTableToFile
// turns the status into the operator's message.
uint32_t SaveFwAreaDataToFile(SDMDevice* device, const char* fileName) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (!supported(*device)) return PRELOAD_NOT_SUPPORTED;
        const int chip = CoreGetYDQType(device);
        if (save_refuses(chip)) return PRELOAD_CHIP_REFUSED;
        const SubsystemIds ids = nvram_ids(*device);
        const uint32_t region = mt::active_preload_region(*device, chip);

        std::vector<uint8_t> image;
        // The vector starts empty and read_whole_region gives it its size, so every later call
        // takes its length from the image and not from a constant.
        if (const uint32_t status = mt::read_whole_region(*device, region, image); status != 0) return status;

        char tmpl[TEMPLATE_PATH_SIZE] = "";
        // A chip type that save_refuses lets through but template_index does not list skips the
        // search, and tmpl stays as initialised for the calls below.
        if (const std::optional<int> index = template_index(*device, chip)) {
            if (const uint32_t status = FindFWAreaTemplateDir(tmpl, ids.device, ids.vendor, *index); status != 0)
                return status;
        }
        // Validation comes before the progress line and the write, so a region that fails it
        // produces neither.
        uint32_t status =
            ValidateFwAreaBufferForSaveToFileOperation(device, tmpl, image.data(), size_of(image), region);
        if (status == 0) {
            progress(format_message("Saving current FW preload table of HBA %u - %s to %s...", device->DeviceNumber,
                                    model_of(*device).c_str(), fileName != nullptr ? fileName : ""));
            status = WriteFwAreaBufferToFile(image.data(), size_of(image), tmpl, fileName, ids.device, ids.vendor);
        }
        if (status != 0) return status;
        // The version is taken from the saved image only after the file has been written, and
        // save_text reads the resulting record. A failure from here on is returned as an error
        // although the write call has already succeeded.
        if (const uint32_t taken = RetrieveFwPreloadVersion(device, image.data(), size_of(image), 1); taken != 0)
            return taken;
        return GetFwPreloadVersion() != nullptr ? 0 : kNoRecord;
    });
}

uint32_t SaveAdapterFirmwareTableToFile(SDMDevice* device, const char* fileName) {
    // The null test sits inside the boundary here, because this entry reports the failure as text;
    // SaveFwAreaDataToFile just returns the status.
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report_failure(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            report_failure(ignored_virtual_text(*device));
            return PRELOAD_VIRTUAL_PORT;
        }
        const uint32_t status = SaveFwAreaDataToFile(device, fileName);
        // One call covers both outcomes: the first argument marks failure, and save_text picks the
        // success or failure wording from the same status.
        report(status != 0, save_text(status, *device, model_of(*device), fileName != nullptr ? fileName : ""), false);
        return status;
    });
}

// The table bytes come from a binary file and not from flash. The device only supplies the chip
// type, its revision and the subsystem ids used to find the template. Region and chip together set
// the expected size and the template index.
uint32_t SaveDbgFwAreaDataToFile(SDMDevice* device, uint32_t region, const char* binaryFileName, const char* fileName) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const int chip = CoreGetYDQType(device);
        uint32_t size = 0;
        int index = 0;
        // Chip 12 keeps index 0 from the initialiser. A chip not named in these branches leaves
        // size at 0, which is the mark for a pairing that is not served.
        if (region == FA_REGION_FW_PRELOAD) {
            if (chip == 12) {
                size = 0x10000;
            } else if (chip == 15) {
                size = 0x40000;
                index = GetAdapterChipRevision(device) == 1 ? 1 : 2;
            } else if (chip == 21 || chip == 24 || chip == 25) {
                size = 0x40000;
                index = 6;
            }
        } else if (region == kSerdesRegion) {
            // The serdes template is chosen by the calling thread's serdes
            // version record (by its entry count); without one the first
            // template's index stays.
            size = 0x8000;
            // With the limit of 16, a record of 16 entries selects index 3 and one of 17 selects
            // index 5.
            if (const SSerdesVersion* serdes = GetSerdesVersion())
                index = serdes->NumberOfEntries <= kSmallSerdesEntries ? 3 : 5;
        } else if (region == kFcBoardConfigRegion) {
            size = 0x3000;
            // Only the presence of the serdes record matters for this region, not its contents;
            // without one the index stays 0.
            if (GetSerdesVersion() != nullptr) index = 7;
        }
        // This test comes before the size test, so an unsupported adapter gets
        // PRELOAD_NOT_SUPPORTED even when the region is not served either.
        if (!supported(*device)) return PRELOAD_NOT_SUPPORTED;
        if (size == 0) return MORIX_TOOL_OUT_OF_MEMORY;
        std::vector<uint8_t> image;
        image.assign(size, 0);
        // A null name is handled like a file that cannot be opened, so fopen never receives a null
        // pointer.
        std::FILE* binary = binaryFileName != nullptr ? std::fopen(binaryFileName, "rb") : nullptr;
        if (binary == nullptr) return kFileNotOpened;
        const std::size_t got = std::fread(image.data(), 1, image.size(), binary);
        // The file is closed before the count is compared, so the early return for a short read
        // does not leak the handle. For the FC board config region, 0x3000 is 12288 bytes; a file
        // of 12000 bytes ends with kBinarySizeDiffers.
        std::fclose(binary);
        if (got != image.size()) return kBinarySizeDiffers;
        const SubsystemIds ids = nvram_ids(*device);
        char tmpl[TEMPLATE_PATH_SIZE] = "";
        if (const uint32_t status = FindFWAreaTemplateDir(tmpl, ids.device, ids.vendor, index); status != 0)
            return status;
        progress(format_message("Saving current FW preload table of HBA %u - %s to %s...", device->DeviceNumber,
                                model_of(*device).c_str(), fileName != nullptr ? fileName : ""));
        return WriteFwAreaBufferToFile(image.data(), size, tmpl, fileName, ids.device, ids.vendor);
    });
}

// Builds the new table in memory from the current region and the file, then writes the whole
// region once. Each check that fails returns before that write, so flash is unchanged unless
// AppUpdateOptionRomEx2 is reached. The single port and all-adapter commands below end up here.
uint32_t UpdateAdapterFirmwareTableFromFile(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report_failure(morix::kAdapterNotFoundText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            report_failure(morix::flash::virtual_port_text(*device));
            return PRELOAD_VIRTUAL_PORT;
        }
        const int chip = CoreGetYDQType(device);
        const std::string model = model_of(*device);
        const unsigned hba = device->DeviceNumber;
        const std::optional<ChipTable> table = writable(chip);
        // The chip test precedes the supported() test, so an adapter failing both is answered with
        // PRELOAD_CHIP_REFUSED.
        if (!table) {
            report_failure(
                format_message("Operation not supported or disabled with current HBA %u (%s)!", hba, model.c_str()));
            return PRELOAD_CHIP_REFUSED;
        }
        if (!supported(*device)) {
            report_failure(not_supported_text(*device));
            return PRELOAD_NOT_SUPPORTED;
        }
        if (const uint32_t status = check_file(fileName); status != 0) return status;

        // The text is built ahead because two failures share it: no region could be chosen, or the
        // chosen region could not be read.
        const std::string read_failed =
            format_message("Unable to retrieve firmware area data of this HBA %u (%s)!", hba, model.c_str());
        const std::optional<uint32_t> region = update_region(*device, chip);
        if (!region) {
            report_failure(read_failed);
            return PRELOAD_ACTIVE_COPY_UNKNOWN;
        }
        std::vector<uint8_t> image;
        if (const uint32_t status = mt::read_whole_region(*device, *region, image); status != 0) {
            // Running out of memory is not a read failure of the adapter, so the status is
            // returned without this message.
            if (status != MORIX_TOOL_OUT_OF_MEMORY) report_failure(read_failed);
            return status;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "UpdateAdapterFirmwareTableFromFile: region 0x%x of %zu bytes (nominal 0x%x)", *region,
                       image.size(), table->nominal);
        // updateFwAreaBuffer works on image in place, so the bytes as read from flash have to be
        // copied first. keep_adapter_bytes needs them next to the changed image.
        const std::vector<uint8_t> current(image);

        std::vector<uint8_t> checked;
        // The file is validated with a buffer of its own, as large as the region and filled with
        // 0xFF, so image still holds the flash contents when updateFwAreaBuffer starts on it.
        checked.assign(image.size(), 0xFF);
        uint32_t status = ValidateFirmwareDataFile(device, *region, fileName, checked.data(), size_of(checked));
        if (status == 0) status = updateFwAreaBuffer(device, fileName, image.data(), size_of(image), *region);
        // The three steps form a chain: each runs only if the one before gave 0, so status holds
        // the first failure. Chip 15 alone takes the extra step, which also receives the validated
        // copy.
        if (status == 0 && chip == 15)
            status = mt::keep_adapter_bytes(*device, fileName, image, current, *region, &checked,
                                            "UpdateAdapterFirmwareTableFromFile");
        if (status != 0) {
            report_failure(update_text(status, *device, model, fileName));
            return status;
        }

        progress(format_message("Updating FW preload of HBA %u - %s...", hba, model.c_str()));
        // The size passed is that of the region as read, not the nominal size in kWritable, so the
        // write covers the full region including the bytes the file did not change.
        const SDStatusCode written = AppUpdateOptionRomEx2(device, image.data(), *region, size_of(image), 0);
        // kResetRefused still means the table was written. The operator therefore sees the success
        // text, while the caller gets PRELOAD_WRITTEN_RESET_DISABLED and can tell the two cases
        // apart.
        if (written == 0 || written == kResetRefused) {
            report(false, kUpdatedText, true);
            return written == 0 ? 0 : PRELOAD_WRITTEN_RESET_DISABLED;
        }
        // The library's own error code appears only in this message; the caller sees
        // PRELOAD_WRITE_FAILED whatever the code was.
        report_failure(format_message("Unable to update %s of HBA %u. Error 0x%x (%s)!", "Firmware Preload Table", hba,
                                      written, SDGetErrorString(written)));
        return PRELOAD_WRITE_FAILED;
    });
}

// Walks the device list, finds a payload file for each selected adapter and writes it only when
// the version comparison calls for it. The counts of eligible and done adapters decide the overall
// result.
uint32_t UpdateFWPreloadTableToAllHBAs(const char* fileName, uint32_t family, uint16_t subsystemDeviceId) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        SDMDevice* first = GetMyDeviceList() != nullptr ? GetMyDeviceList()->Head : nullptr;
        if (first == nullptr) {
            report_failure(morix::kNoAdaptersText);
            return PRELOAD_NO_ADAPTERS;
        }
        constexpr std::array<uint32_t, 5> kFamilies = {1, 3, 5, 7, 8};
        // The family is tested once for the whole walk. It is only looked up in the list and not
        // matched against each adapter's chip type, unlike in the FABWERK commands.
        const bool family_served = std::ranges::find(kFamilies, family) != kFamilies.end();
        unsigned eligible = 0;
        unsigned done = 0;
        bool failed = false;
        for (SDMDevice* d = first; d != nullptr; d = d->Next) {
            if (isVirtualPortHBA(d) != 0 || CoreGetYDQType(d) < 12 || !family_served) continue;
            // kAnySubsystem selects every subsystem id. Adapters dropped here have not been
            // counted yet, so they do not affect the result.
            if (subsystemDeviceId != kAnySubsystem && subsystemDeviceId != d->DeviceChipProperty.SubSystemID) {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateFWPreloadTableToAllHBAs: HBA %u (SSDID 0x%04x) not selected",
                               d->DeviceNumber, d->DeviceChipProperty.SubSystemID);
                continue;
            }
            // Counting before the payload search makes a missing payload matter: with three
            // eligible adapters and a payload for only two of them, done ends at 2 at most, and
            // the walk returns PRELOAD_WRITE_FAILED.
            ++eligible;
            const SubsystemIds ids = nvram_ids(*d);
            char payload[PAYLOAD_PATH_SIZE];
            if (FindMatchingPayloadFile(fileName, payload, sizeof payload, ids.device, ids.vendor) == 0) {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateFWPreloadTableToAllHBAs: no payload file for HBA %u",
                               d->DeviceNumber);
                continue;
            }
            // Unlike a failed update, a payload that does not pass the check ends the walk at
            // once, and the adapters after this one are not visited.
            if (const uint32_t status = check_file(payload); status != 0) return status;
            int order = 0;
            // CompareFwPreloadVersion takes no arguments and works on what the version calls have
            // recorded, so the adapter and file versions must both be fetched for this device
            // before it runs.
            if (GetFwPreloadVersionFromAdapter(d) == 0) {
                GetFwPreloadVersionFromFile(d, payload);
                order = CompareFwPreloadVersion();
            }
            // A negative order leads to the update, a positive one gives kNotNewer, and zero keeps
            // kEqual. Only the negative case touches flash.
            uint32_t status = kEqual;
            if (order < 0)
                status = UpdateAdapterFirmwareTableFromFile(d, payload);
            else if (order > 0)
                status = kNotNewer;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateFWPreloadTableToAllHBAs: HBA %u gave %u", d->DeviceNumber,
                           status);
            // Adapters that needed no write are as good as updated ones for the result; any other
            // status marks the walk as failed, but the loop goes on.
            if (status == 0 || status == kEqual || status == kNotNewer)
                ++done;
            else
                failed = true;
        }
        return done == eligible && !failed ? 0 : PRELOAD_WRITE_FAILED;
    });
}

uint32_t FABWERKUpdateFirmwarePreloadTableFromFileToWennaHBAPort(SDMDevice* device, const char* fileName,
                                                                 uint32_t family) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report_failure(morix::kAdapterNotFoundText);
            return PRELOAD_WRITE_FAILED;
        }
        // A virtual port or a chip outside the family is refused without a message. Past this
        // point the status of the update itself is passed through unchanged.
        if (isVirtualPortHBA(device) != 0 || !mt::family_selects(family, CoreGetYDQType(device)))
            return PRELOAD_WRITE_FAILED;
        return UpdateAdapterFirmwareTableFromFile(device, fileName);
    });
}

uint32_t FABWERKUpdateFirmwarePreloadTableFromFileToFCHBAPort(SDMDevice* device, const char* fileName,
                                                              uint32_t family) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report_failure(morix::kAdapterNotFoundText);
            return PRELOAD_WRITE_FAILED;
        }
        // Same shape as the Wenna command, but the test accepts only family 5 on chip 12.
        if (isVirtualPortHBA(device) != 0 || !fc_port_qualifies(family, CoreGetYDQType(device)))
            return PRELOAD_WRITE_FAILED;
        return UpdateAdapterFirmwareTableFromFile(device, fileName);
    });
}

uint32_t FABWERKUpdateFirmwarePreloadTableFromFileToHBAPort(SDMDevice* device, const char* fileName, uint32_t family) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // A virtual port gets the same text and status as a missing adapter here, so the virtual
        // port tests in the two commands below do not come into play on this path.
        if (device == nullptr || isVirtualPortHBA(device) != 0) {
            report_failure(morix::kAdapterNotFoundText);
            return PRELOAD_WRITE_FAILED;
        }
        // Family 9 is accepted for a single port only; the all-adapter command dispatches 3, 7 and
        // 5.
        if (family == 3 || family == 7 || family == 9)
            return FABWERKUpdateFirmwarePreloadTableFromFileToWennaHBAPort(device, fileName, family);
        if (family == 5) return FABWERKUpdateFirmwarePreloadTableFromFileToFCHBAPort(device, fileName, family);
        return PRELOAD_WRITE_FAILED;
    });
}

uint32_t FABWERKUpdateFirmwarePreloadTableFromFileToAllWennaHBAs(const char* fileName, uint32_t family,
                                                                 uint16_t subsystemDeviceId) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Chip type 27 is served one port at a time only.
        const auto serves = [](uint32_t code, int chip) { return chip != 27 && mt::family_selects(code, chip); };
        // The per-port command repeats the virtual port and family tests for each device. The
        // exclusion of chip 27 exists only in `serves`, so that command still accepts the chip
        // when it is called directly.
        return factory_all(fileName, family, subsystemDeviceId, serves,
                           FABWERKUpdateFirmwarePreloadTableFromFileToWennaHBAPort);
    });
}

uint32_t FABWERKUpdateFirmwarePreloadTableFromFileToAllFCHBAs(const char* fileName, uint32_t family,
                                                              uint16_t subsystemDeviceId) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // fc_port_qualifies is passed as it stands, so the walk selects exactly the chips that the
        // per-port command would accept.
        return factory_all(fileName, family, subsystemDeviceId, fc_port_qualifies,
                           FABWERKUpdateFirmwarePreloadTableFromFileToFCHBAPort);
    });
}

uint32_t FABWERKUpdateFirmwarePreloadTableFromFileToAllHBAs(const char* fileName, uint32_t family,
                                                            uint16_t subsystemDeviceId) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // The device list is tested before the file here, so with no adapters the operator gets
        // that message even if the file is bad. factory_all uses the opposite order when it
        // repeats both tests.
        SDMDevice* first = GetMyDeviceList() != nullptr ? GetMyDeviceList()->Head : nullptr;
        if (first == nullptr) {
            report_failure(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (const uint32_t status = check_file(fileName); status != 0) return status;
        if (family == 3 || family == 7)
            return FABWERKUpdateFirmwarePreloadTableFromFileToAllWennaHBAs(fileName, family, subsystemDeviceId);
        if (family == 5)
            return FABWERKUpdateFirmwarePreloadTableFromFileToAllFCHBAs(fileName, family, subsystemDeviceId);
        // A family no command serves updates nothing: that is no success.
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FABWERKUpdateFirmwarePreloadTableFromFileToAllHBAs: family %u not served",
                       family);
        return PRELOAD_WRITE_FAILED;
    });
}

}  // extern "C"
