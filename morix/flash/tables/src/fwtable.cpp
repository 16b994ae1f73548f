// The firmware preload table's version record: where each chip type keeps
// the version (and, for some, the subsystem ids) in its table image, the
// record of the last adapter and file versions (one per thread: the provider
// fills and frees it from request threads and its flash job at once, so each
// caller keeps its own), the comparison a flash job decides by, the version
// displays, and the RISC core clock that the same table holds.
#include "fwtable_internal.h"

#include "morix_boundary.h"
#include "tablecommands.h"
#include "tableregions.h"

#include "morix/adapterlist.h"
#include "adapterstatus_internal.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/saveflash.h"
#include "morix/sdmdevice.h"
#include "morix/tablevalidation.h"
#include "xml_report_internal.h"

#include "modeltext.h"
#include "private_file.h"
#include "field_text.h"

#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Byte offsets of one chip type's version parts and, where the table holds
// them, of its subsystem vendor and device ids (u16 little-endian).
struct Place {
    // Offsets count from the start of the table image. The two ids are used as a pair:
    // RetrieveFwPreloadVersion takes neither unless both are set.
    std::size_t major, minor, subminor;
    std::optional<std::size_t> sub_vendor, sub_system;
};

// The parts lie in descending order, subminor first: version 1.2.3 is stored as the bytes 3, 2, 1
// at offsets 24, 25 and 26.
constexpr Place kChip12{26, 25, 24, std::nullopt, std::nullopt};
constexpr Place kChip15{50, 49, 48, std::nullopt, std::nullopt};
// The ids lie far behind the version, so an adapter image must reach 0x29FA + 2 = 10748 bytes,
// while a file image needs only 8.
constexpr Place kWenna{7, 6, 5, 0x29F8, 0x29FA};  // chip types 21 and 24
constexpr Place kNewer{7, 6, 5, 16, 18};          // chip types 25 and above

// The default case covers chip type 25 and any higher number, so a newer chip type gets the kNewer
// layout without a change here. Lower numbers without a case, such as 14, have no place.
std::optional<Place> place_of(CoreYdqType chip) {
    switch (chip) {
    case 12: return kChip12;
    case 15: return kChip15;
    case 21:
    case 24: return kWenna;
    default: return chip >= 25 ? std::optional(kNewer) : std::nullopt;
    }
}

// Bytes an image needs for what one take reads: the ids are taken only on
// the adapter side.
std::size_t bytes_needed(const Place& place, bool from_file) {
    // The largest offset plus one gives the length. For kNewer that is 7 + 1 = 8 bytes from a
    // file; on the adapter side the device id at 18 takes two bytes and raises it to 20.
    std::size_t end = std::max({place.major, place.minor, place.subminor}) + 1;
    if (!from_file) {
        if (place.sub_vendor) end = std::max(end, *place.sub_vendor + 2);
        if (place.sub_system) end = std::max(end, *place.sub_system + 2);
    }
    return end;
}

// The calling thread's record and whether each half holds a version that
// the last read of that half really took: a failed read leaves the half
// marked unread, so no comparison runs on another adapter's version.
struct PreloadState {
    // Both halves live in one record, so having a record says nothing about which half was filled.
    // Only the two flags tell that, and they must change together with the halves.
    std::unique_ptr<SFwPreloadVersion> record;
    bool adapter_read = false;
    bool file_read = false;
};

thread_local PreloadState t_preload;

// Creates the record zeroed on first use and returns the same one until it is freed, which lets an
// adapter take and a file take meet in it. The non-throwing new gives null when memory runs out,
// and callers must test for it.
SFwPreloadVersion* record() {
    if (!t_preload.record) t_preload.record.reset(new (std::nothrow) SFwPreloadVersion{});
    return t_preload.record.get();
}

// The conditional yields the flag itself, not a copy, so the assignment lands in the half that was
// picked.
void mark(bool from_file, bool read) { (from_file ? t_preload.file_read : t_preload.adapter_read) = read; }

// Used only when a data file is built into an image. Reads from the adapter ask
// active_preload_region for the region instead.
constexpr uint32_t kPreloadRegion = 0x13;
constexpr int kFirstPreloadChip = 12;
constexpr int kChipWithoutPreload13 = 13;
constexpr int kChipWithoutPreload17 = 17;
// Offset of a little-endian 32-bit word, so a region must hold at least 92 bytes before it is
// read.
constexpr std::size_t kRiscClock = 88;
constexpr uint32_t kPreloadFileNotOpened = 1;
// The nominal image a preload data file is built into: chip type 12's table
// region, and the larger one of the later chip types.
constexpr uint32_t kPreloadFileImageSmall = 0x10000;
constexpr uint32_t kPreloadFileImageLarge = 0x40000;
constexpr uint32_t kXmlModeRefused = 136;
constexpr uint32_t kDumpNotCreated = DUMP_FILE_NOT_WRITABLE;

// This gate is wider than place_of: chip type 14 passes it but has no version place. Passing it
// therefore allows a region read and does not promise a version.
bool adapter_gate_refuses(int chip) {
    return chip < kFirstPreloadChip || chip == kChipWithoutPreload13 || chip == kChipWithoutPreload17;
}

// The whole preload region of the adapter (the active copy) into `region`;
// the region layer's status.
uint32_t read_preload_region(SDMDevice& device, int chip, std::vector<uint8_t>& region) {
    return morix::tables::read_whole_region(device, morix::tables::active_preload_region(device, chip), region);
}

using morix::tables::model_of;
using morix::tables::size_of;

// The core-speed query's dump file, in the host's temporary folder.
constexpr char kCoreSpeedDump[] = "/var/tmp/fwa-XXXXXX.bin";
constexpr int kCoreSpeedDumpSuffix = 4;  // ".bin"

// A version in the displays' form: major in decimal, minor and subminor with
// two digits.
std::string shown_version(const uint8_t* v) {
    // The bytes widen to int when passed, and the width of two is only a minimum: 1, 2, 3 shows as
    // 1.02.03 and 10, 11, 12 as 10.11.12.
    return morix::inventory::format_message("%d.%02d.%02d", v[0], v[1], v[2]);
}

}  // namespace

bool morix::fw_preload_version_has_place(int chipType) {
    return place_of(static_cast<CoreYdqType>(chipType)).has_value();
}

bool morix::fw_preload_file_chip(int chipType) {
    // This is a closed list, unlike place_of, which is open upwards. Chip type 26 has a version
    // place but is not on it, so its version can be taken from the adapter and not from a data
    // file.
    constexpr std::array<int, 6> kFileChips = {12, 15, 21, 24, 25, 27};
    return std::find(kFileChips.begin(), kFileChips.end(), chipType) != kFileChips.end();
}

extern "C" {

// The pointer is borrowed. It is null until a take on this thread creates the record, and it
// dangles after FreeFwPreloadVersion.
SFwPreloadVersion* GetFwPreloadVersion(void) { return t_preload.record.get(); }

// The flags are cleared with the record. Left set, they would let a later, freshly zeroed record
// be compared as if version 0.0.0 had been read.
void FreeFwPreloadVersion(void) {
    t_preload.record.reset();
    t_preload.adapter_read = false;
    t_preload.file_read = false;
}

// Copies the version out of an image the caller keeps, into the half that fromFile selects. Both
// the adapter and the file path end here, so this is where a half becomes marked as read.
uint32_t RetrieveFwPreloadVersion(const SDMDevice* device, const uint8_t* image, uint32_t size, uint32_t fromFile) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const bool from_file = fromFile != 0;
    const CoreYdqType chip = CoreGetYDQType(device);
    const std::optional<Place> place = place_of(chip);
    // The length is tested before any byte is read. A short image also clears the flag, so a
    // version from an earlier take no longer counts, though its bytes stay in the record.
    if (place && (image == nullptr || size < bytes_needed(*place, from_file))) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "RetrieveFwPreloadVersion: a table of %u bytes holds no version (chip type %u)",
                       image == nullptr ? 0u : size, chip);
        mark(from_file, false);
        return from_file ? FW_PRELOAD_NO_FILE_VERSION : FW_PRELOAD_NO_ADAPTER_VERSION;
    }
    SFwPreloadVersion* kept = record();
    if (kept == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    // The answer is still 0 here. A caller that needs to know whether a version was taken cannot
    // rely on the status alone.
    if (!place) {
        // Nothing taken: the half holds no version of this adapter.
        mark(from_file, false);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveFwPreloadVersion: no version place for chip type %u", chip);
        return 0;
    }
    uint8_t* version = from_file ? kept->FileVersion : kept->AdapterVersion;
    version[0] = image[place->major];
    version[1] = image[place->minor];
    version[2] = image[place->subminor];
    // A file take leaves the ids as they are, so those of the last adapter take survive it.
    if (!from_file && place->sub_vendor && place->sub_system) {
        kept->SubVendorID = brenik::le::load16(image + *place->sub_vendor);
        kept->SubSystemID = brenik::le::load16(image + *place->sub_system);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveFwPreloadVersion: SSVID 0x%04x SSDID 0x%04x", kept->SubVendorID,
                       kept->SubSystemID);
    }
    // Set only after the three bytes are stored, so a set flag means the half was filled from an
    // image.
    mark(from_file, true);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveFwPreloadVersion: %s version %d.%d.%d", from_file ? "file" : "adapter",
                   version[0], version[1], version[2]);
    return 0;
}

// The record has one signature field for both sides, so the latest take overwrites the earlier
// one. Here fromFile only picks the error code.
uint32_t RetrieveFwPreloadSignature(const SDMDevice* device, const uint8_t* image, uint32_t size, uint32_t fromFile) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (image == nullptr || size < sizeof(uint32_t))
        return fromFile != 0 ? FW_PRELOAD_NO_FILE_VERSION : FW_PRELOAD_NO_ADAPTER_VERSION;
    SFwPreloadVersion* kept = record();
    if (kept == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    // The first four bytes are read lowest first: 78 56 34 12 in hex gives 0x12345678.
    kept->Signature = brenik::le::load32(image);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RetrieveFwPreloadSignature: signature 0x%08x", kept->Signature);
    return 0;
}

// Returns the signature last stored on this thread, whichever side it came from; an adapter take
// after the file take replaces it. 0 can mean that there is no record or that the stored word is
// zero.
uint32_t GetFwPreloadSignatureFromFile(void) { return t_preload.record ? t_preload.record->Signature : 0; }

uint32_t GetFwPreloadVersionFromAdapter(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const int chip = CoreGetYDQType(device);
        // The refusal clears the adapter flag as well, or CompareFwPreloadVersion could go on
        // using the version of an adapter queried earlier.
        if (adapter_gate_refuses(chip)) {
            mark(false, false);
            return MORIX_TOOL_UNSUPPORTED;
        }
        std::vector<uint8_t> region;
        if (const uint32_t status = read_preload_region(*device, chip, region); status != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFwPreloadVersionFromAdapter: region read gave %u", status);
            mark(false, false);
            return status;
        }
        // No mark is needed on this failure path: a refused image has already cleared the adapter
        // flag inside the call.
        if (const uint32_t status = RetrieveFwPreloadVersion(device, region.data(), size_of(region), 0); status != 0)
            return status;
        // The record can exist without a version: for chip type 14 the take stores nothing and
        // this still answers 0. The comparison is protected by the flag, not by this status.
        return t_preload.record ? 0 : FW_PRELOAD_NO_ADAPTER_VERSION;
    });
}

uint32_t GetFwPreloadVersionFromFile(SDMDevice* device, const char* fileName) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // Every way out but a full take leaves the file half unread.
    mark(true, false);
    if (fileName == nullptr) return kPreloadFileNotOpened;
    // The file is opened only to see whether it can be, and closed at once. This comes before the
    // chip type check, so a missing file answers 1 even on a chip type that would be refused.
    if (std::FILE* probe = std::fopen(fileName, "r"); probe != nullptr) {
        std::fclose(probe);
    } else {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFwPreloadVersionFromFile: cannot open %s", fileName);
        return kPreloadFileNotOpened;
    }
    const int chip = CoreGetYDQType(device);
    if (!morix::fw_preload_file_chip(chip)) return MORIX_TOOL_UNSUPPORTED;
    const uint32_t nominal = chip == kFirstPreloadChip ? kPreloadFileImageSmall : kPreloadFileImageLarge;
    // Builds the file's table into the shared file buffer, which the two getters below then
    // expose. It has to succeed before they are asked.
    if (const uint32_t status = PopulateFwPreloadTableBufferReadFromFile(device, kPreloadRegion, nominal, fileName);
        status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetFwPreloadVersionFromFile: the file's table gave %u", status);
        return status;
    }
    const uint8_t* image = GetOptionRomBufferReadFromFile();
    const uint32_t size = GetOptionRomBufferReadFromFileSize();
    uint32_t status = FW_PRELOAD_NO_FILE_VERSION;
    if (image != nullptr) {
        status = RetrieveFwPreloadVersion(device, image, size, 1);
        // The signature is taken only after the version succeeded. If it fails, the version take
        // has already set the file flag, which is why the flag is withdrawn two lines further
        // down.
        if (status == 0) status = RetrieveFwPreloadSignature(device, image, size, 1);
        if (status == 0 && !t_preload.record) status = FW_PRELOAD_NO_FILE_VERSION;
        if (status != 0) mark(true, false);
    }
    // The image pointer refers to this buffer, so it is released only after the version and
    // signature have been copied into the record.
    FreeOptionRomBufferReadFromFile();
    return status;
}

// Answers -1 when the adapter is older than the file, 1 when it is newer and 0 when they are
// equal. 0 also means that nothing could be compared, so it does not prove equal versions.
int CompareFwPreloadVersion(void) {
    const SFwPreloadVersion* kept = t_preload.record.get();
    if (kept == nullptr || !t_preload.adapter_read || !t_preload.file_read) return 0;
    // Tuples compare part by part as numbers, major first: adapter 1.9.0 against file 1.10.0 gives
    // -1, because 9 < 10 decides before the subminor is looked at.
    const auto parts = [](const uint8_t* v) { return std::make_tuple(v[0], v[1], v[2]); };
    const auto adapter = parts(kept->AdapterVersion);
    const auto file = parts(kept->FileVersion);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CompareFwPreloadVersion: adapter %d.%d.%d, file %d.%d.%d",
                   kept->AdapterVersion[0], kept->AdapterVersion[1], kept->AdapterVersion[2], kept->FileVersion[0],
                   kept->FileVersion[1], kept->FileVersion[2]);
    if (adapter < file) return -1;
    return adapter == file ? 0 : 1;
}

// Prints what the record holds and reads nothing from the adapter, so
// GetFwPreloadVersionFromAdapter has to run first on the same thread.
void PrintFwPreloadVersionFromAdapter(const SDMDevice* device) {
    if (bXmlOutPut != 0) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        zefxPrint("Adapter Fw Preload Area:\n");
        if (device != nullptr && adapter_gate_refuses(CoreGetYDQType(device))) zefxPrint("\tCurrent Version: N/A\n");
        const SFwPreloadVersion* kept = t_preload.record.get();
        if (kept == nullptr) {
            zefxPrint("\tCurrent Version: N/A\n");
            return;
        }
        zefxPrint("\tCurrent Version: %s\n", shown_version(kept->AdapterVersion).c_str());
    });
}

void PrintFwPreloadVersionFromFile(const SDMDevice* device) {
    if (bXmlOutPut != 0) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        zefxPrint("File Fw Preload Area:\n");
        const SFwPreloadVersion* kept = t_preload.record.get();
        // The chip type is tested too, because a record left by an adapter take exists even where
        // no file version can be read.
        if (kept == nullptr || (device != nullptr && !morix::fw_preload_file_chip(CoreGetYDQType(device)))) {
            zefxPrint("\tCurrent Version: N/A\n");
            return;
        }
        zefxPrint("\tCurrent Version: %s\n", shown_version(kept->FileVersion).c_str());
    });
}

uint32_t DisplayAdapterFwPreloadTablesVersion(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            morix::xml::status_or_line(1, morix::kAdapterNotFoundText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        const uint32_t status = GetFwPreloadVersionFromAdapter(device);
        const std::string model = model_of(*device);
        // In XML mode a failed query prints nothing here; the caller learns of it from the
        // returned status.
        if (bXmlOutPut == 0) {
            const SFwPreloadVersion* kept = t_preload.record.get();
            if (status != 0 || kept == nullptr) {
                zefxPrint("Unable to query fw preload area version of HBA instance %u (%s)\n", device->DeviceNumber,
                          model.c_str());
            } else {
                const uint8_t* v = kept->AdapterVersion;
                // The version appears twice, in decimal and then in hex: 10, 2, 17 prints as
                // 10.02.17 (a.2.11).
                zefxPrint("Fw preload area version of HBA instance %u (%s) is %s (%x.%x.%x)\n", device->DeviceNumber,
                          model.c_str(), shown_version(v).c_str(), v[0], v[1], v[2]);
            }
        }
        // Drops the whole record, including a file version taken earlier on this thread. Calling
        // this display between the two takes and CompareFwPreloadVersion would make the comparison
        // answer 0.
        FreeFwPreloadVersion();
        return status;
    });
}

// Reads the preload region, dumps it to a temporary file and prints the clock from the copy in
// memory. A dump that cannot be written ends the query before anything is printed.
uint32_t GetAdapterCoreSpeedInfo(SDMDevice* device, uint32_t reserved1, uint32_t reserved2) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        static_cast<void>(reserved1);
        static_cast<void>(reserved2);
        if (device == nullptr) {
            zefxPrint("%s\n", morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        const int chip = CoreGetYDQType(device);
        if (adapter_gate_refuses(chip)) return MORIX_TOOL_UNSUPPORTED;
        std::vector<uint8_t> region;
        if (const uint32_t status = read_preload_region(*device, chip, region); status != 0) return status;
        {
            // The dump object lives only in this inner block, so it is gone before the header is
            // printed and on the early returns as well.
            const morix::PrivateFile dump(kCoreSpeedDump, kCoreSpeedDumpSuffix, "GetAdapterCoreSpeedInfo");
            if (!dump.path()) return kDumpNotCreated;
            if (const uint32_t status = DumpToFile(device, region.data(), size_of(region), dump.path()->c_str());
                status != 0)
                return status;
        }
        PrintHBAHeader(device);
        // The length test guards the read at offset 88: a region of 91 bytes prints Unknown, one
        // of 92 is enough. This case still returns 0, so it does not count as a failed adapter.
        if (RetrieveFwPreloadSignature(device, region.data(), size_of(region), 0) != 0 ||
            region.size() < kRiscClock + sizeof(uint32_t)) {
            zefxPrint("RISC Clock (Mhz): Unknown\n");
            return 0;
        }
        if (const uint32_t status = RetrieveFwPreloadVersion(device, region.data(), size_of(region), 0); status != 0)
            return status;
        if (!t_preload.record) return FW_PRELOAD_NO_ADAPTER_VERSION;
        const uint32_t clock = brenik::le::load32(region.data() + kRiscClock);
        // A clock word of zero prints as an asterisk, which keeps it apart from Unknown, where the
        // word could not be read.
        if (clock != 0)
            zefxPrint("RISC Clock (Mhz): %u\n", clock);
        else
            zefxPrint("RISC Clock (Mhz): *\n");
        return 0;
    });
}

uint32_t DisplayAllAdaptersCoreSpeedInfo(void) {
    if (bXmlOutPut != 0) return kXmlModeRefused;
    // Keeps the last non-zero status. A failing adapter does not stop the walk, and a later
    // success does not hide the failure.
    uint32_t result = 0;
    std::array<char, 64> previous{};
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        if (isVirtualPortHBA(d) != 0) continue;
        std::array<char, 64> serial{};
        GetAdapterSerialNo(d, serial.data());
        // Neighbouring ports with the same serial number are queried once: serials A, A, B give
        // two queries. Only the entry just before is remembered, and virtual ports are skipped
        // without changing it.
        if (std::strncmp(serial.data(), previous.data(), serial.size()) != 0) {
            if (const uint32_t status = GetAdapterCoreSpeedInfo(d, 0, 0); status != 0) result = status;
        }
        previous = serial;
    }
    return result;
}

}  // extern "C"
