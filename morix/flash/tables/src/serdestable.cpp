// The serdes table's version record, its save to a data file and its update
// from one. The region follows the chip type alone (never a pending flash
// request, which belongs to another thread's flash job), the write keeps the
// adapter from resetting, and on chip type 27 the copy that is not running
// is written and only then made active.
#include "morix/serdestable.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/fwtableutils.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/tablevalidation.h"
#include "morix/templatefolders.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "library_lock.h"
#include "morix_boundary.h"
#include "tablecommands.h"
#include "tableregions.h"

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
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

using morix::inventory::format_message;
namespace mt = morix::tables;
using namespace morix::tables;

// Passed as the last argument of AppUpdateOptionRomEx2, where the general region update passes 0
// to let the adapter reset.
constexpr uint16_t kDisableReset = 1;
constexpr uint32_t kBoardConfigComponent = 1;
// Chip types above this number take the two-copy path. The tests compare by order and not with 27
// itself, so a higher chip type would follow the same path.
constexpr int kLastSingleCopyChip = 26;
// These two are compared with ActiveBoardConfig. Any other value names no copy: a read then falls
// back to the secondary, while an update refuses to write.
constexpr uint8_t kPrimaryCopyActive = 1;
constexpr uint8_t kSecondaryCopyActive = 2;
constexpr uint32_t kSerdes = FA_REGION_SERDES;
constexpr uint32_t kBoardConfig = FA_REGION_FC_BOARD_CONFIG;
constexpr uint32_t kBoardConfigSecondary = FA_REGION_FC_BOARD_CONFIG_SECONDARY;
// The largest entry count the smaller serdes template describes.
constexpr uint16_t kSmallTableEntries = 16;
constexpr uint32_t kFactoryFamily = 3;
constexpr int kFactoryChip = 12;

// Where one chip type's table keeps its version and entry count.
struct Layout {
    // Byte offsets from the start of the table. The entry count is a 16-bit little-endian value
    // and lies behind the version bytes, so an image that reaches entries + 2 bytes covers the
    // other fields too.
    std::size_t major, minor, subminor, entries;
};

// On chip types 12 and 15 the minor and subminor share byte 4: with 1 in byte 5 and 2 in byte 4
// the record holds 1, 2, 2. This list is narrower than serdes_capable; chip type 16, for example,
// passes that test but has no layout, so its version cannot be read.
std::optional<Layout> layout_of(int chip) {
    switch (chip) {
    case 12:
    case 15: return Layout{5, 4, 4, 8};
    case 21:
    case 24: return Layout{7, 6, 5, 0x80A};
    case 25:
    case 27: return Layout{7, 6, 5, 0x1216};
    default: return std::nullopt;
    }
}

// The broad test for the version reads and the save. The one-port update command asks layout_of
// instead, which accepts fewer chip types.
bool serdes_capable(int chip) { return chip >= 12 && chip != 13 && chip != 17; }

// The table's region and nominal size by chip type (the primary copy on 27).
struct Table {
    uint32_t region;
    uint32_t nominal;
};

Table table_of(int chip) {
    // Tested before fcb_chip, so a chip type that both tests accept gets the smaller nominal size.
    // The region is the same either way.
    if (mt::wenna_chip(chip)) return {kBoardConfig, 0x3000};
    if (mt::fcb_chip(chip)) return {kBoardConfig, 0x20000};
    return {kSerdes, 0x8000};
}

// One record per thread, holding an adapter half and a file half that are filled by separate
// calls. A version read on one thread cannot be seen or compared on another.
thread_local std::unique_ptr<SSerdesVersion> t_serdes;

// Creates the record on first use with its fields zeroed and returns the same one until it is
// freed, so filling one half leaves the other as it was. Gives null when memory runs out instead
// of throwing.
SSerdesVersion* record() {
    if (!t_serdes) t_serdes.reset(new (std::nothrow) SSerdesVersion{});
    return t_serdes.get();
}

// Byte 1 of the active-regions record: which FC board config copy runs.
uint8_t active_board_config(SDMDevice& device) {
    // Starts zeroed and the query's answer is not looked at: if nothing is filled in, the result
    // is 0, which names neither copy.
    SD_ACTIVE_REGIONS active{};
    CoreGetActiveRegions(&device, &active);
    return active.ActiveBoardConfig;
}

// The copy a read takes on chip type 27: the primary only when the record
// names it.
uint32_t active_copy(SDMDevice& device) {
    // A value of 1 selects the primary; 0, 2 or anything else selects the secondary. That is
    // enough for choosing what to read, but not for a write, so UpdateSerdesTableFromDatFile asks
    // the active-regions record again.
    return active_board_config(device) == kPrimaryCopyActive ? kBoardConfig : kBoardConfigSecondary;
}

// The region the save and the update commands take, by chip type alone.
uint32_t command_region(SDMDevice& device, int chip) {
    // Only the two-copy chip types cost a query to the device here; for the others the region
    // follows from the number alone.
    if (chip > kLastSingleCopyChip) return active_copy(device);
    return table_of(chip).region;
}

std::string save_text(uint32_t status, const SDMDevice& device, const std::string& model, const char* file) {
    const unsigned hba = device.DeviceNumber;
    // These numbers do not mean the same as in update_text: 6 is a wrong board config file here
    // but a wrong file size there, so the two switches cannot be merged. Every status ends in some
    // text, the last line being the fallback.
    switch (status) {
    case 0: return format_message("Current FC board config table of HBA %u has been saved to file %s.", hba, file);
    case 6: return format_message("Incorrect FC board config file for HBA %u (%s)!", hba, model.c_str());
    case 7: return format_message("Operation not supported or disabled with current HBA %u (%s)!", hba, model.c_str());
    case 11:
        return format_message("HBA ssdid (Instance %u - %s) does not match with the template used!", hba,
                              model.c_str());
    case 20: return format_message("Flash save option is unsupported with this HBA %u (%s)!", hba, model.c_str());
    default: break;
    }
    if (auto text = common_text(status, device, model, file)) return *text;
    return format_message("Failed to save FC board config table of HBA %u (%s)!", hba, file);
}

// The update's own text for a status; none where the status has no text of
// its own (the command then reports a general failure).
std::optional<std::string> update_text(uint32_t status, const SDMDevice& device, const std::string& model,
                                       const char* file) {
    const unsigned hba = device.DeviceNumber;
    switch (status) {
    case 0:
        return format_message("FC board config updated successfully (HBA instance %u - %s). Please reboot the system.",
                              hba, model.c_str());
    case 6: return format_message("Input file (%s) has incorrect size!", file);
    case 7: return not_supported_text(device);
    case 8: return std::string(morix::kAdapterNotFoundText);
    case 11: return format_message("Incorrect file for HBA %u (%s) (ssvid or ssvid)!", hba, model.c_str());
    case 35: return format_message("Incorrect FC board config file for HBA %u (%s)!", hba, model.c_str());
    default: return common_text(status, device, model, file);
    }
}

std::string update_failed_text(const SDMDevice& device, const std::string& model) {
    return format_message("Failed to update FC board config table of HBA %u (%s)!", device.DeviceNumber, model.c_str());
}

// Null both when there is no device list and when the list is empty, so callers need one test for
// the two cases.
SDMDevice* first_device() { return GetMyDeviceList() != nullptr ? GetMyDeviceList()->Head : nullptr; }

// The version as the displays and prints show it: two parts on chip types
// 12 and 15 (whose subminor is the minor byte again), three on the others.
bool two_part_version(int chip) { return chip == 12 || chip == 15; }

// Prints the half already held in this thread's record and reads neither adapter nor file, so the
// matching version read must have run before and the record must not have been freed since. In XML
// mode nothing is printed.
void print_version(const SDMDevice* device, bool from_file) {
    if (bXmlOutPut != 0) return;
    zefxPrint("%s\n", from_file ? "FC board config version of the file:" : "FC board config version of the HBA:");
    const SSerdesVersion* kept = GetSerdesVersion();
    // Without a device the chip type becomes 0, which serdes_capable refuses, so the N/A line is
    // printed.
    const int chip = device != nullptr ? CoreGetYDQType(device) : 0;
    if (kept == nullptr || device == nullptr || !serdes_capable(chip)) {
        zefxPrint("\tCurrent Version: N/A\n");
        return;
    }
    const uint8_t* v = from_file ? kept->FileVersion : kept->AdapterVersion;
    if (two_part_version(chip))
        zefxPrint("\tCurrent Version: v%d.%d\n", v[0], v[1]);
    else
        zefxPrint("\tCurrent Version: v%d.%d.%d\n", v[0], v[1], v[2]);
}

// The save's read by absolute flash offset, where the size query failed.
// The FC library serves no such read of these tables, and chip type 27 has
// no offset at all: either way the table cannot be read.
uint32_t read_by_offset(const SDMDevice& device, int chip) {
    struct Offset {
        uint32_t at;
        uint32_t length;
    };
    std::optional<Offset> place;
    // The branches depend on their order: the last one takes whatever is neither listed above nor
    // 27. Chip type 25, for example, gets 0x20000 bytes at 0x9D0000.
    if (chip == 21 || chip == 24)
        place = Offset{0x9E0000, 0x3000};
    else if (chip == 25)
        place = Offset{0x9D0000, 0x20000};
    else if (chip == 15)
        place = Offset{0x360000, 0x10000};
    else if (chip != 27)
        place = Offset{0x140000, 0x10000};
    if (!place) return SERDES_READ_FAILED;
    std::vector<uint8_t> buffer(place->length, 0);
    // The bytes are not handed to the caller; what remains of this read is the driver's answer in
    // the debug log.
    const SDStatusCode status = SDGetOptionRomOffset(device.DeviceHandle, 0, buffer.data(), place->length, place->at);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SaveSerdesParametersToDatFile: read at offset 0x%x answered 0x%x", place->at,
                   status);
    // Even an accepted read would leave the table's place unknown beside the
    // layout: the save does not go on with it.
    return SERDES_READ_FAILED;
}

// The template of a saved table: by chip type for the combined image, by
// entry count for the serdes region.
int template_kind(const SDMDevice& device, int chip, const std::vector<uint8_t>& image) {
    // Kind 3 stands when the version cannot be read. Otherwise chip type 21 gives 7 whatever its
    // entry count, while on chip type 12 a table of 16 entries gives 3 and one of 17 gives 5.
    int kind = 3;
    if (RetrieveSerdesVersion(&device, image.data(), size_of(image), 0) == 0 && GetSerdesVersion() != nullptr) {
        if (chip == 21 || chip == 24)
            kind = 7;
        else if (chip == 25)
            kind = 9;
        else if (chip == 27)
            kind = 11;
        else
            kind = GetSerdesVersion()->NumberOfEntries <= kSmallTableEntries ? 3 : 5;
    }
    // The record was only borrowed to get the entry count. Freeing it also drops a version this
    // thread had read earlier, so a caller that needs one must read it again after a save.
    FreeSerdesVersion();
    return kind;
}

}  // namespace

extern "C" {

// Null until a version read has created the record on this thread. The thread keeps ownership:
// callers must not delete the pointer, nor use it after FreeSerdesVersion.
SSerdesVersion* GetSerdesVersion(void) { return t_serdes.get(); }

// Makes pointers taken from GetSerdesVersion on this thread invalid. Calling it with no record
// held does nothing, so exit paths may call it without a test.
void FreeSerdesVersion(void) { t_serdes.reset(); }

// Copies the signature, version and entry count out of the image, so the caller may free or change
// the buffer afterwards. fromFile chooses the half of the record that is filled. The version bytes
// are kept apart for the two halves, but NumberOfEntries is shared and belongs to the latest call.
uint32_t RetrieveSerdesVersion(const SDMDevice* device, const uint8_t* image, uint32_t size, uint32_t fromFile) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // The record is created before the chip type and size are checked, so a failed call can leave
    // a zeroed one behind. Go by the returned status, not by whether GetSerdesVersion gives a
    // pointer.
    SSerdesVersion* kept = record();
    if (kept == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    const int chip = CoreGetYDQType(device);
    const std::optional<Layout> layout = layout_of(chip);
    if (!layout) return SERDES_NOT_SUPPORTED;
    const bool from_file = fromFile != 0;
    // The minimum is 10 bytes on chip types 12 and 15, 0x80C on 21 and 24, and 0x1218 on 25 and
    // 27. The entry count is the furthest field read, so this one test covers the signature and
    // version bytes as well.
    if (image == nullptr || size < layout->entries + 2) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveSerdesVersion: a table of %u bytes holds no version (chip type %d)",
                       image == nullptr ? 0u : size, chip);
        return from_file ? SERDES_NO_FILE_RECORD : SERDES_NO_ADAPTER_RECORD;
    }
    std::copy_n(image, 4, from_file ? kept->FileSignature : kept->AdapterSignature);
    uint8_t* version = from_file ? kept->FileVersion : kept->AdapterVersion;
    version[0] = image[layout->major];
    version[1] = image[layout->minor];
    version[2] = image[layout->subminor];
    // Read low byte first: the bytes 0x10 0x00 give 16 entries, still within the smaller template.
    kept->NumberOfEntries = brenik::le::load16(image + layout->entries);
    return 0;
}

// On success the adapter half stays in this thread's record for the caller to print or compare,
// and the caller has to free it.
uint32_t GetSerdesVersionFromAdapter(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const int chip = CoreGetYDQType(device);
        if (!serdes_capable(chip)) return SERDES_CHIP_REFUSED;
        std::vector<uint8_t> image;
        // The region comes from table_of, so on chip type 27 this reads the primary copy without
        // asking which one is active.
        if (const uint32_t status = read_whole_region(*device, table_of(chip).region, image); status != 0)
            return status;
        if (const uint32_t status = RetrieveSerdesVersion(device, image.data(), size_of(image), 0); status != 0)
            return status;
        return GetSerdesVersion() != nullptr ? 0 : SERDES_NO_ADAPTER_RECORD;
    });
}

// Fills the file half of the record by way of the shared file buffer: the file is loaded into it,
// the version copied out and the buffer released. The adapter half is left alone, so this can run
// before or after GetSerdesVersionFromAdapter ahead of a comparison.
uint32_t GetSerdesVersionFromFile(SDMDevice* device, const char* fileName) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const int chip = CoreGetYDQType(device);
    if (!serdes_capable(chip) || fileName == nullptr) return SERDES_CHIP_REFUSED;
    const Table table = table_of(chip);
    if (const uint32_t status = PopulateFwPreloadTableBufferReadFromFile(device, table.region, table.nominal, fileName);
        status != 0)
        return status;
    // The pointer belongs to the shared buffer and is dead after the release below, so only what
    // RetrieveSerdesVersion copies may be used later.
    const uint8_t* image = GetOptionRomBufferReadFromFile();
    uint32_t status = SERDES_NO_FILE_RECORD;
    if (image != nullptr) {
        status = RetrieveSerdesVersion(device, image, GetOptionRomBufferReadFromFileSize(), 1);
        if (status == 0 && GetSerdesVersion() == nullptr) status = SERDES_NO_FILE_RECORD;
    }
    FreeOptionRomBufferReadFromFile();
    return status;
}

// Returns 1 when the file is newer, -1 when the adapter is and 0 when they match or no record is
// held. Both halves must have been read first, since an unfilled one counts as version 0.0.
int CompareSerdesTableVersion(void) {
    const SSerdesVersion* kept = GetSerdesVersion();
    if (kept == nullptr) return 0;
    // Only the first two parts count, the major deciding before the minor. File 2.0 against
    // adapter 1.9 gives 1, while 1.2.9 against 1.2.3 gives 0.
    const std::array<int, 2> file = {kept->FileVersion[0], kept->FileVersion[1]};
    const std::array<int, 2> adapter = {kept->AdapterVersion[0], kept->AdapterVersion[1]};
    if (file == adapter) return 0;
    return file > adapter ? 1 : -1;
}

uint32_t DisplayAdapterSerdesTablesVersion(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report_failure(morix::kAdapterNotFoundText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        const uint32_t status = GetSerdesVersionFromAdapter(device);
        const SSerdesVersion* kept = GetSerdesVersion();
        // The text line is left out in XML mode, where the caller gets just the status.
        if (status == 0 && kept != nullptr && bXmlOutPut == 0) {
            const uint8_t* v = kept->AdapterVersion;
            const unsigned hba = device->DeviceNumber;
            const std::string model = model_of(*device);
            // The version is shown in decimal and again in hexadecimal, with the later parts
            // padded to two digits: the bytes 1 and 18 print as 1.18 (1.12).
            if (two_part_version(CoreGetYDQType(device)))
                zefxPrint("FC board config version of HBA instance %u (%s) is %d.%02d (%x.%02x)\n", hba, model.c_str(),
                          v[0], v[1], v[0], v[1]);
            else
                zefxPrint("FC board config version of HBA instance %u (%s) is %d.%02d.%02d (%x.%02x.%02x)\n", hba,
                          model.c_str(), v[0], v[1], v[2], v[0], v[1], v[2]);
        }
        // Runs after failures too, because the version read may have created a record before it
        // failed. The pointers taken above are invalid from here on.
        FreeSerdesVersion();
        return status;
    });
}

void PrintSerdesPreloadVersionFromAdapter(const SDMDevice* device) { print_version(device, false); }

void PrintSerdesPreloadVersionFromFile(const SDMDevice* device) { print_version(device, true); }

// Reads the caller's region, picks a template that fits the contents, checks the image against it
// and only then writes the file. It reports no result itself; SaveAdapterSerdesRegionToFile turns
// the status into text.
uint32_t SaveSerdesParametersToDatFile(SDMDevice* device, uint32_t region, const char* fileName) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (!supported(*device)) return SERDES_NOT_SUPPORTED;
        const int chip = CoreGetYDQType(device);
        if (!serdes_capable(chip)) return SERDES_SAVE_REFUSED;
        const SubsystemIds ids = nvram_ids(*device);
        const std::string model = model_of(*device);

        std::vector<uint8_t> image;
        uint32_t size = 0;
        // A failed size query leads to read_by_offset, which ends the save with SERDES_READ_FAILED
        // in each of its paths.
        if (GetOptionROMRegionSize(device, region, &size) == 0) {
            // A size past the signed range is no size the layout can mean.
            if (static_cast<int32_t>(size) < 0) size = table_of(chip).nominal;
            image.assign(size, 0);
            // Handed over by pointer, so the call may change it. A separate variable keeps size
            // and the image length as they were.
            uint32_t capacity = size;
            if (GetOptionROMRegionData(device, image.data(), region, &capacity) != 0) return SERDES_READ_FAILED;
        } else {
            return read_by_offset(*device, chip);
        }

        // Must follow the read, since on the chip types with a separate serdes region the template
        // depends on the entry count inside the image.
        const int kind = template_kind(*device, chip, image);
        char tmpl[TEMPLATE_PATH_SIZE] = "";
        if (const uint32_t status = FindFWAreaTemplateDir(tmpl, ids.device, ids.vendor, kind); status != 0)
            return status;
        // The check comes before the write, so an image that does not fit the template leaves no
        // file from this function. Its status goes back unchanged for save_text to word.
        if (const uint32_t status =
                ValidateFwAreaBufferForSaveToFileOperation(device, tmpl, image.data(), size_of(image), region);
            status != 0)
            return status;
        progress(format_message("Saving current FC board config of HBA %u - %s to %s...", device->DeviceNumber,
                                model.c_str(), fileName != nullptr ? fileName : ""));
        return WriteFwAreaBufferToFile(image.data(), size_of(image), tmpl, fileName, ids.device, ids.vendor);
    });
}

uint32_t SaveAdapterSerdesRegionToFile(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report_failure(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            report_failure(ignored_virtual_text(*device));
            return SERDES_VIRTUAL_PORT;
        }
        // On chip type 27 this saves the copy named as active, or the secondary when the record
        // does not name the primary.
        const uint32_t region = command_region(*device, CoreGetYDQType(device));
        const uint32_t status = SaveSerdesParametersToDatFile(device, region, fileName);
        report(status != 0, save_text(status, *device, model_of(*device), fileName != nullptr ? fileName : ""), false);
        return status;
    });
}

// Builds on the table the caller names and writes the result, switching copies where the chip type
// has two. It gives no user message, and its status needs update_text or the caller's own wording.
// The version record is left filled, so callers free it.
uint32_t UpdateSerdesTableFromDatFile(SDMDevice* device, uint32_t region, const char* fileName) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (isVirtualPortHBA(device) != 0) return SERDES_VIRTUAL_PORT;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const int chip = CoreGetYDQType(device);
        // Only the serdes region and the FC board config copies have a builder:
        // any other region would be written back as read.
        if (region != kSerdes && region != kBoardConfig && region != kBoardConfigSecondary) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateSerdesTableFromDatFile: no serdes table in region 0x%x", region);
            return SERDES_CHIP_REFUSED;
        }
        // Held from choosing the copy to the switch: the FEC and credit
        // recovery changes rewrite the same region and switch copies under
        // this lock, and neither may write back a copy read before the
        // other's write.
        const morix::LibraryLock lock;
        if (!lock.held()) {
            TUVOLogMessage(MESSAGE_TYPE_ERROR,
                           "UpdateSerdesTableFromDatFile: HBA %u, the library lock could not be had; nothing was "
                           "written",
                           device->DeviceNumber);
            return SERDES_WRITE_FAILED;
        }
        // Stays the caller's region on chip types up to 26. Above that the running copy decides:
        // with the primary active the secondary is written, and the other way round.
        uint32_t written_region = region;
        // Kept for the whole function, because the switch at the end is given the same record from
        // which the target copy was chosen.
        SD_ACTIVE_REGIONS active{};
        if (chip > kLastSingleCopyChip) {
            CoreGetActiveRegions(device, &active);
            // Unless the record names a copy, the one written may be the one
            // running: nothing is written.
            if (active.ActiveBoardConfig == kPrimaryCopyActive)
                written_region = kBoardConfigSecondary;
            else if (active.ActiveBoardConfig == kSecondaryCopyActive)
                written_region = kBoardConfig;
            else {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                               "UpdateSerdesTableFromDatFile: HBA %u names board config copy %u active",
                               device->DeviceNumber, static_cast<unsigned>(active.ActiveBoardConfig));
                return SERDES_READ_FAILED;
            }
        }
        if (!supported(*device)) return SERDES_NOT_SUPPORTED;
        if (const uint32_t status = mt::file_status(fileName); status != 0) return status;

        std::vector<uint8_t> image;
        // Read from the caller's region, not from the one written. When the primary runs on chip
        // type 27 and is passed as the base, its contents are read and the new table goes to the
        // secondary.
        if (const uint32_t status = read_whole_region(*device, region, image); status != 0) return status;
        // The two version reads only keep the record current, so their answers are not used and
        // cannot stop the update.
        RetrieveSerdesVersion(device, image.data(), size_of(image), 0);

        // The builder follows the region being written. On two-copy chip types that is a board
        // config copy in every case, so the first branch is left to chip types up to 26.
        const uint32_t built =
            written_region == kSerdes
                ? updateFwAreaBuffer(device, fileName, image.data(), size_of(image), region)
                : updateWennaSerdesTableBuffer(device, fileName, image.data(), size_of(image), written_region);
        if (built != 0) return built;
        RetrieveSerdesVersion(device, image.data(), size_of(image), 1);

        const SDStatusCode written =
            AppUpdateOptionRomEx2(device, image.data(), written_region, size_of(image), kDisableReset);
        // A refused reset means the data was written, so the flow goes on to the switch. Any other
        // nonzero answer returns here, which keeps a copy with a failed write from being made
        // active.
        if (written != 0 && written != kResetRefused) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateSerdesTableFromDatFile: writing region 0x%x answered 0x%x",
                           written_region, written);
            return SERDES_WRITE_FAILED;
        }
        if (chip <= kLastSingleCopyChip) return 0;
        // The switch's own answer becomes the result, so a nonzero status at this point comes
        // after a successful write and concerns only the activation.
        return static_cast<uint32_t>(CoreUpdateAuxImageStatus(device, &active, 1, kBoardConfigComponent));
    });
}

uint32_t UpdateAdapterSerdesRegionFromFile(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report_failure(morix::kAdapterNotFoundText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        const int chip = CoreGetYDQType(device);
        const std::string model = model_of(*device);
        const unsigned hba = device->DeviceNumber;
        // Refuses chip types without a version layout before the device is asked for its active
        // copy and before the progress line appears.
        if (!layout_of(chip)) {
            report_failure(
                format_message("Operation not supported or disabled with current HBA %u (%s)!", hba, model.c_str()));
            return SERDES_CHIP_REFUSED;
        }
        if (isVirtualPortHBA(device) != 0) {
            report_failure(ignored_virtual_text(*device));
            return SERDES_VIRTUAL_PORT;
        }
        // This is the base to read from. Where the active copy is unknown it falls back to the
        // secondary, but UpdateSerdesTableFromDatFile then refuses before reading or writing the
        // table.
        const uint32_t region = command_region(*device, chip);
        progress(format_message("Updating FC board config of HBA %u - %s...", hba, model.c_str()));
        uint32_t status = UpdateSerdesTableFromDatFile(device, region, fileName);
        const char* file = fileName != nullptr ? fileName : "";
        // A status with a text of its own is returned as it is, and only success asks for the
        // reboot notice. One without a text is folded into SERDES_WRITE_FAILED, so callers do not
        // see stray driver numbers.
        if (const std::optional<std::string> text = update_text(status, *device, model, file)) {
            report(status != 0, *text, status == 0);
        } else {
            report_failure(update_failed_text(*device, model));
            // An unknown active copy keeps its own status: nothing was written.
            if (status != SERDES_READ_FAILED) status = SERDES_WRITE_FAILED;
        }
        FreeSerdesVersion();
        return status;
    });
}

uint32_t UpdateSerdesTableToAllHBAsFromFile(const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        SDMDevice* first = first_device();
        if (first == nullptr) {
            report_failure(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        const bool xml = bXmlOutPut != 0;
        if (xml) XML_EmitMainHeader();
        // Once the main header is out, returns go through this helper, which closes the XML
        // document and frees the record. A new exit below this line has to use it as well.
        const auto finish = [xml](uint32_t status) {
            if (xml) XML_EmitMainFooter();
            FreeSerdesVersion();
            return status;
        };
        const auto line = [xml](const std::string& text) {
            if (xml)
                XML_EmitStatusMessage(1, text.c_str(), 0, 0, 0);
            else
                zefxPrint("%s\n", text.c_str());
        };
        // The file is checked once before the loop, so a bad name gives one message instead of one
        // for every port.
        if (const uint32_t checked = mt::check_file(fileName, line); checked != 0) return finish(checked);
        const char* file = fileName != nullptr ? fileName : "";
        uint32_t result = 0;
        for (SDMDevice* d = first; d != nullptr; d = d->Next) {
            const int chip = CoreGetYDQType(d);
            const std::string model = model_of(*d);
            if (chip < 12 || chip == 17) {
                line(format_message("Operation not supported or disabled with current HBA %u (%s)!", d->DeviceNumber,
                                    model.c_str()));
                continue;
            }
            if (isVirtualPortHBA(d) != 0) {
                line(format_message("Option is not available with virtual port HBA (%s)!",
                                    morix::colon_wwn(d->DevicePortProperty.WWN).data()));
                continue;
            }
            const uint32_t choice = CheckAdapterFlashUpdateStatus(d, 0);
            // Ports with an answer other than 1 or 3 are passed over without a line, and like the
            // skipped ports above they leave the result alone.
            if (choice != 1 && choice != 3) continue;
            if (!xml) zefxPrint("Updating FC board config of HBA %u - %s...\n", d->DeviceNumber, model.c_str());
            // The copy that runs is the base on chip type 27 as well.
            const uint32_t region = command_region(*d, chip);
            uint32_t status = UpdateSerdesTableFromDatFile(d, region, fileName);
            if (status == 0) continue;
            // From 116 on a status is worded as a driver error, not looked up in update_text.
            // Status 35 is thus reported with its own text and kept, while 0x100 gets the general
            // line with its hexadecimal value and becomes SERDES_UNLISTED_FAILURE.
            const std::optional<std::string> text =
                status < 116 ? update_text(status, *d, model, file) : std::optional<std::string>{};
            if (text) {
                line(*text);
            } else {
                line(format_message("Unable to update %s of HBA %u. Error 0x%x (%s)!", "Serdes Table", d->DeviceNumber,
                                    status, SDGetErrorString(status)));
                status = SERDES_UNLISTED_FAILURE;
            }
            // The first failure stays the result; the ports after it still run.
            if (result == 0) result = status;
        }
        return finish(result);
    });
}

uint32_t FABWERKUpdateFCSerdesAreaFromFileToHBAPort(SDMDevice* device, const char* fileName, uint32_t family) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report_failure(morix::kAdapterNotFoundText);
            return SERDES_WRITE_FAILED;
        }
        // These refusals give no message and share one status, so a caller cannot tell a virtual
        // port from a wrong family or chip type.
        if (isVirtualPortHBA(device) != 0 || family != kFactoryFamily || CoreGetYDQType(device) != kFactoryChip)
            return SERDES_WRITE_FAILED;
        return UpdateAdapterSerdesRegionFromFile(device, fileName);
    });
}

// Runs the one-port factory update over the ports that factory_port_chosen accepts for the given
// subsystem device id. Skipped ports are no failure, so a run that finds no matching port returns
// 0.
uint32_t FABWERKUpdateFCSerdesAreaFromFileToAllHBAs(const char* fileName, uint32_t family, uint16_t subsystemDeviceId) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        SDMDevice* first = first_device();
        if (first == nullptr) {
            report_failure(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (const uint32_t status = mt::check_file(fileName); status != 0) return status;
        bool failed = false;
        for (SDMDevice* d = first; d != nullptr; d = d->Next) {
            if (isVirtualPortHBA(d) != 0 || family != kFactoryFamily) continue;
            if (!factory_port_chosen(*d, subsystemDeviceId, "serdes factory update")) continue;
            // A failed port does not end the loop. Its exact status is dropped, and one failure
            // among several updated ports makes the whole run return SERDES_WRITE_FAILED.
            if (FABWERKUpdateFCSerdesAreaFromFileToHBAPort(d, fileName, family) != 0) failed = true;
        }
        return failed ? SERDES_WRITE_FAILED : 0;
    });
}

}  // extern "C"
