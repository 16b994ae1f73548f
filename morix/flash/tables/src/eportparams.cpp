// The E-port parameter sections: one builder walks the data file through
// the MPI parser's keywords and lays its sections over the 4096-byte E-port
// image (the Wenna and Drusa families start writing at the region's own
// section, K4X at the file's first), and the region update, its entries
// and the factory commands write one region per port from its slot.
#include "morix/eportparams.h"

#include "eportstatustexts.h"
#include "fieldwalker.h"
#include "morix_boundary.h"
#include "tablecommands.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/tablesignatures.h"
#include "morix/morix_status.h"
#include "utils_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"

#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace mt = morix::tables;
using morix::inventory::format_message;
using mt::File;
using mt::refuse;

// Turns a text data file of typed fields into E-port parameter sections and writes them to flash,
// one region per port. The all-ports commands walk the device list and call a port command, which
// runs the region entry for all four regions over one shared 4096-byte image. A region update
// reads the section from flash, lets build_sections lay the file's fields over it, renews the
// checksum and writes that section back. The Family records bind codes, chip tests and entry
// points, so both families share the same code.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// Where a region's section lies in the E-port image, and which Signature
// field of the data file begins it.
struct EPortRegion {
    std::uint32_t region;
    // Byte offset in the image. The flash content is copied here before the build and the finished
    // section is taken from here afterwards.
    std::uint32_t slot;
    // Counted from 1 in file order. For EPORT_REGION_PORT3 the third Signature field starts the
    // writing, so the fields before it must add up to 2048 bytes for the section to land on its
    // slot.
    unsigned signature_index;
};

// The slots follow each other without a gap, 4 times 1024 bytes filling the image. The order is
// also the order in which port_command_for updates the regions.
constexpr EPortRegion kRegions[] = {
    {EPORT_REGION_PORT1, 0, 1},
    {EPORT_REGION_PORT2, 1024, 2},
    {EPORT_REGION_PORT3, 2048, 3},
    {EPORT_REGION_PORT4, 3072, 4},
};

// The result points into the constant table and stays valid. An unknown region gives nullptr,
// which the callers must refuse before they use a slot.
const EPortRegion* region_entry(std::uint32_t region) {
    for (const EPortRegion& r : kRegions)
        if (r.region == region) return &r;
    return nullptr;
}

// Byte offset within a section, not within the image: for the slot at 2048 the checksum word lies
// at 2052.
constexpr std::uint32_t kChecksumAt = 4;
// The regions' writer option: 1 keeps the adapter from resetting.
constexpr std::uint16_t kKeepRunning = 1;

// Whether the build in hand has reached the section it writes; per thread,
// as the other walkers' records.
bool& found_signature() {
    // The value outlives a build. A build refused halfway can leave it true, which is why
    // build_sections clears it before its walk.
    thread_local bool found = false;
    return found;
}

enum class StartRule {
    region_section,  // Wenna and Drusa: the region's own Signature field
    first_section,   // K4X: the file's first Signature field
};

// The file's subsystem id against the adapter's: kept, replaced by the
// adapter's (the wildcard), or refused.
enum class IdCheck { fits, replace, refuse };

// Equality is tested before the wildcard. With own id 0x1234 and wildcard 0xFFFF, a file id of
// 0x1234 fits, 0xFFFF is replaced and 0x5678 is refused.
IdCheck check_id(std::uint16_t file_id, std::uint16_t own, std::uint16_t wildcard) {
    if (file_id == own) return IdCheck::fits;
    return file_id == wildcard ? IdCheck::replace : IdCheck::refuse;
}

// Stores the id low byte first, the order in which le16_of reads it: 0x1234 in a two-byte field
// becomes 34 12. A count of 0 writes nothing.
void put_id(std::uint8_t* bytes, std::uint32_t count, std::uint16_t id) {
    for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i == 0 ? id & 0xFFu : id >> 8);
}

// The section's checksum: the two's complement of the sum of its 256 words,
// taken with the checksum's own word zero.
void renew_checksum(std::uint8_t* image, std::uint32_t slot) {
    // The old checksum must be out of the sum, or the result would depend on what the section held
    // before.
    std::memset(image + slot + kChecksumAt, 0, 4);
    // Adding the stored value to the other words gives zero modulo 2^32: if they sum to 0x10, the
    // checksum is 0xFFFFFFF0.
    const std::uint32_t sum = mt::word_sum_complement(image, EPORT_IMAGE_SIZE, slot, slot + EPORT_SECTION_SIZE, 4);
    brenik::le::store32(image + slot + kChecksumAt, sum);
}

// Counts the file's bytes through a buffer of its size and rewinds it: 0,
// 2 read error, 13 nothing read.
std::uint32_t read_through(std::FILE* file, std::vector<char>& buffer) {
    std::size_t total = 0;
    // The buffer must not be empty, since fread with a length of 0 returns 0 and the file would
    // count as having nothing to read. The contents are overwritten on each pass; the total alone
    // matters.
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) total += n;
    // fread returns 0 both at the end of the file and on an error, so the two are told apart after
    // the loop.
    if (std::ferror(file)) return 2;
    // Besides moving to the first byte, rewind clears the end-of-file mark, so the line walk can
    // start on the same handle.
    std::rewind(file);
    return total == 0 ? 13 : 0;
}

// Checks the arguments, proves the file readable, then walks it line by line and copies fields
// into the image. Returns 0 or a status. A refusal during the walk leaves the fields already
// copied in the image, so callers must not use the image unless the result is 0.
std::uint32_t build_sections(StartRule rule, const char* fn, SDMDevice* device, const char* path, std::uint8_t* image,
                             std::uint32_t region) {
    // Has to come first, because nvram_ids is given a reference to the device.
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const mt::SubsystemIds own = mt::nvram_ids(*device);
    std::uint32_t size = 0;
    if (const int st = getFileSize(path, &size); st != 0)
        return refuse(st == 1 ? 1 : 13, fn, path, 0, st == 1 ? "cannot be opened" : "size cannot be determined");
    const EPortRegion* place = region_entry(region);
    if (place == nullptr) return refuse(EPORT_UPDATE_FAILED, fn, path, 0, "not an E-port region");
    if (image == nullptr) return refuse(15, fn, path, 0, "no image to build into");

    std::vector<char> buffer;
    const auto take_buffer = [&]() {
        try {
            // The size comes from the file, so a failed allocation is turned into a status here. A
            // size of 0 also counts as no buffer, which means an empty file ends with that status.
            buffer.assign(size, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return size > 0;
    };
    // The K4X builder has its buffer before it opens the file.
    if (rule == StartRule::first_section && !take_buffer())
        return refuse(MORIX_TOOL_OUT_OF_MEMORY, fn, path, 0, "no read buffer");
    File file(std::fopen(path, "r"));
    if (!file) return refuse(1, fn, path, 0, "cannot be opened");
    if (rule == StartRule::region_section && !take_buffer())
        return refuse(MORIX_TOOL_OUT_OF_MEMORY, fn, path, 0, "no read buffer");
    // A complete read before the walk means a file with a read error is refused while the image is
    // still untouched.
    if (const std::uint32_t st = read_through(file.get(), buffer); st != 0)
        return refuse(st, fn, path, 0, st == 2 ? "read error" : "nothing read");
    buffer = {};

    bool& found = found_signature();
    found = false;
    // Position in the image, advanced by the fields of the whole file, including those ahead of
    // the section being built. The file's layout therefore decides where a field lands.
    std::uint32_t offset = 0;
    unsigned signatures = 0;
    // The last, partly filled byte of a numeric value and the number of bits taken in it. Both are
    // handed to the next conversion, so values narrower than a byte can share one.
    std::uint8_t pending = 0;
    std::uint32_t bits_used = 0;
    std::array<std::uint8_t, FA_MAX_CHAR_FIELD> field{};
    std::string read;
    std::vector<char> line;

    // Bytes of a field: written while the walk is in its sections; the
    // counter moves over them either way, never past the image.
    const auto place_bytes = [&](const std::uint8_t* bytes, std::uint32_t count, unsigned number) {
        // The sum is widened to 64 bits so that it cannot wrap. At offset 4092 a four-byte field
        // ends exactly at 4096 and passes; at 4094 it would end at 4098 and is refused, even when
        // nothing is being written yet.
        if (static_cast<std::uint64_t>(offset) + count > EPORT_IMAGE_SIZE)
            return refuse(15, fn, path, number, "fields pass the 4096-byte E-port image");
        if (found) std::memcpy(image + offset, bytes, count);
        offset += count;
        return 0u;
    };

    // Counts from 1 for the refusal messages. Skipped lines count too, so the number matches the
    // line in the data file.
    for (unsigned number = 1;; ++number) {
        const mt::LineRead got = mt::read_line(file.get(), read);
        if (got == mt::LineRead::end) break;
        if (got != mt::LineRead::line) return mt::refuse_unread_line(got, fn, path, number);
        // The parser takes a plain character pointer, so the line is copied into a writable buffer
        // and closed with a zero byte.
        line.assign(read.begin(), read.end());
        line.push_back('\0');
        const int index = parseMpiDataType(line.data());
        // This call takes no line: it reports on the one just given to parseMpiDataType, so the
        // two must stay together and in this order.
        const std::uint32_t type = getMpiDataType();
        if (index == -1 || type == 0xFFFFFFFFu) return refuse(15, fn, path, number, "line cannot be typed");
        // A line of unknown type takes no room in the image: the offset stays where it is.
        if ((type & mt::kTypeUnknown) != 0) continue;

        if ((type & mt::kTypeChar) != 0) {
            int declared = getMpiDataCharSize(line.data(), index);
            // A size that is negative or 0x7FFFFFFF is taken as 0, so the field places no bytes
            // and the walk goes on.
            if (declared < 0 || declared == 0x7FFFFFFF) declared = 0;
            const auto length = static_cast<std::uint32_t>(declared);
            // Checked before getMpiDataChar writes, since the text goes into the fixed field
            // buffer.
            if (length > field.size()) return refuse(15, fn, path, number, "character field above 512 bytes");
            // Clears what the previous field left, so a text shorter than its declared size is
            // padded with zeros in the image.
            field.fill(0);
            getMpiDataChar(line.data(), declared, reinterpret_cast<char*>(field.data()));
            if (const std::uint32_t st = place_bytes(field.data(), length, number); st != 0) return st;
            continue;
        }
        if ((type & mt::kTypeNum) == 0) continue;

        const int width = getMpiAreaDataNumSize(line.data(), index);
        if (width == -1) continue;
        std::uint32_t count = getMpiDataNumBufSize(line.data(), width, pending, bits_used);
        // The error code is tested along with the bound before getMpiDataNum is let loose on the
        // field buffer.
        if (count == MPI_ERROR_CODE || count > field.size())
            return refuse(15, fn, path, number, "value cannot be converted");
        getMpiDataNum(field.data());
        bits_used = getMpiDataNumBufUsed();
        // An unfinished byte is held back rather than placed. If one byte was converted and 4 of
        // its bits are in use, it goes to pending, count drops to 0 and the offset does not move;
        // the next numeric value receives it.
        if (bits_used > 0) {
            pending = count > 0 ? field[count - 1] : 0;
            if (count > 0) --count;
        }

        // Removes the flag bits so that the rest can be compared with a single keyword.
        const std::uint32_t keyword = type & ~(mt::kTypeChar | mt::kTypeNum | mt::kTypeUnknown);
        // Ids are checked in every section the walk meets, including those ahead of the region's
        // own, so one foreign id refuses the whole file. The vendor wildcard is 0xFFFF.
        if (keyword == MPI_TYPE_VENDOR_ID) {
            switch (check_id(mt::le16_of(field.data(), count), own.vendor, 0xFFFF)) {
            case IdCheck::refuse: return refuse(11, fn, path, number, "subsystem vendor id does not fit the adapter");
            case IdCheck::replace: put_id(field.data(), count, own.vendor); break;
            case IdCheck::fits: break;
            }
        } else if (keyword == MPI_TYPE_DEVICE_ID) {
            // The wildcard for the device id is 0, unlike the vendor's. A replaced id reaches the
            // image through the common place_bytes call below.
            switch (check_id(mt::le16_of(field.data(), count), own.device, 0)) {
            case IdCheck::refuse: return refuse(11, fn, path, number, "subsystem device id does not fit the adapter");
            case IdCheck::replace: put_id(field.data(), count, own.device); break;
            case IdCheck::fits: break;
            }
        } else if (keyword == MPI_TYPE_SIGNATURE_ID) {
            // Four bytes are required before the value is judged. This holds for later signatures
            // as well, not just the one that starts the writing.
            if (count < 4 || isWennaEPortImage(mt::le32_of(field.data(), count)) == 0)
                return refuse(35, fn, path, number, "not the E-port section signature");
            // Once set, the flag stays set to the end of the file, so the sections that follow are
            // written into the image too. It is set before place_bytes runs, so the signature
            // itself is the first field written.
            if (!found) {
                ++signatures;
                if (rule == StartRule::first_section || signatures == place->signature_index) found = true;
            }
        }
        if (const std::uint32_t st = place_bytes(field.data(), count, number); st != 0) return st;
    }

    // Must follow the walk, which may have changed any word of the section. Just the requested
    // region's checksum is renewed; other sections in the image keep what the file or the caller
    // put there.
    renew_checksum(image, place->slot);
    if (found) {
        found = false;
        TUVOLogMessage(kDebug, "%s: region 0x%X built from %s", fn, region, path);
        return 0;
    }
    return refuse(35, fn, path, 0, "no section for the region");
}

// The chip codes of the two families do not overlap, so a device can qualify for one of them at
// most.
bool wenna_chip(int chip) { return chip == 21 || chip == 24; }
bool drusa_chip(int chip) { return chip == 26; }

// What the region entries and the factory commands of one family differ in.
struct Family {
    // The code a caller has to pass for this family; the port and all-ports commands compare it
    // before they touch a device.
    std::uint32_t code;
    bool (*chip_fits)(int chip);
    // Updates one region. port_command_for calls it once per region with the same image.
    std::uint32_t (*region_entry)(SDMDevice*, const char*, std::uint8_t*, std::uint32_t);
    // Updates all regions of one port. all_ports_for calls it for each chosen device.
    std::uint32_t (*port_command)(SDMDevice*, const char*, std::uint32_t);
    // Label for the debug messages, also passed to factory_port_chosen.
    const char* walk;
};

const Family& wenna_family();
const Family& drusa_family();

// Settles whether file, device and chip qualify before any flash access, then asks for the
// region's size and hands over to the update. The file is judged first, so a bad path is returned
// even when the device is null.
std::uint32_t region_entry_for(const Family& family, const char* fn, SDMDevice* device, const char* path,
                               std::uint8_t* image, std::uint32_t region) {
    if (path == nullptr) return mt::kFileNotOpened;
    if (const std::uint32_t st = mt::file_status(path); st != 0) return st;
    if (device == nullptr) {
        mt::report_failure(morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (isVirtualPortHBA(device) != 0) {
        mt::report_failure(format_message("Option is not available with virtual port HBA (%s)!",
                                          morix::colon_wwn(device->DevicePortProperty.WWN).data()));
        return EPORT_VIRTUAL_PORT;
    }
    if (!family.chip_fits(CoreGetYDQType(device))) {
        mt::report_failure(format_message("Operation not supported or disabled with current HBA %u (%s)!",
                                          device->DeviceNumber, mt::model_of(*device).c_str()));
        return EPORT_NOT_SUPPORTED;
    }
    std::uint32_t size = 0;
    // The size is not judged here; the update called below accepts exactly one section and refuses
    // any other size.
    if (const std::uint32_t st = GetOptionROMRegionSize(device, region, &size); st != 0) {
        TUVOLogMessage(kDebug, "%s: HBA %u region 0x%X size unknown (%u)", fn, device->DeviceNumber, region, st);
        return EPORT_UPDATE_FAILED;
    }
    // Both families end here, so Drusa regions are also built from the region's own Signature
    // field.
    return UpdateWennaAdapterEportConfigFromFile(device, path, image, region, size);
}

// The message of a status the E-port status table lacks.
constexpr char kUpdateFailedText[] = "Unable to update EPort config data of HBA %u (%s)!";

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The texts come from the E-port status table, each with the arguments it
// names.
std::string text_of(const mt::EportStatusText& entry, const SDMDevice& device, const char* path) {
    // Each case must pass exactly the arguments its text has conversions for, because the
    // compiler's format check is off here. The path must not be null; the caller passes an empty
    // string instead.
    switch (entry.names) {
    case mt::EportNames::file: return format_message(entry.text, path);
    case mt::EportNames::hba: return format_message(entry.text, device.DeviceNumber, mt::model_of(device).c_str());
    case mt::EportNames::hba_number: return format_message(entry.text, device.DeviceNumber);
    case mt::EportNames::nothing: break;
    }
    return entry.text;
}
#pragma GCC diagnostic pop

// Runs the four region updates on one device and reports one result. A device or code that does
// not qualify gets a debug message and EPORT_UPDATE_FAILED.
std::uint32_t port_command_for(const Family& family, SDMDevice* device, const char* path, std::uint32_t code) {
    if (device == nullptr) {
        zefxPrint("%s\n", morix::kAdapterNotFoundText);
        return EPORT_UPDATE_FAILED;
    }
    if (isVirtualPortHBA(device) != 0 || code != family.code || !family.chip_fits(CoreGetYDQType(device))) {
        TUVOLogMessage(kDebug, "%s: HBA %u does not qualify for family code %u", family.walk, device->DeviceNumber,
                       code);
        return EPORT_UPDATE_FAILED;
    }
    std::vector<std::uint8_t> image;
    try {
        // One image serves all four regions. The pass for the first region may fill later slots
        // from the file, but each update first reloads its own slot from flash, so no pass builds
        // on another's leftovers.
        image.assign(EPORT_IMAGE_SIZE, 0);
    } catch (const std::bad_alloc&) {
        mt::report_failure("Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    const std::string model = mt::model_of(*device);
    mt::progress(
        format_message("Updating Eport Parameters of HBA instance %u - %s...", device->DeviceNumber, model.c_str()));

    // Every region is tried; the first failure is the command's. A region
    // the driver wrote but did not reset is written: the regions are written
    // without a reset anyway, and success already asks for a reboot.
    std::uint32_t status = 0;
    for (const EPortRegion& r : kRegions) {
        std::uint32_t st = family.region_entry(device, path, image.data(), r.region);
        TUVOLogMessage(kDebug, "%s: HBA %u region 0x%X status 0x%X", family.walk, device->DeviceNumber, r.region, st);
        if (st == mt::kResetRefused) st = 0;
        // With region results 0, 35, 11 and 0 the command's status is 35, although the last two
        // regions were still tried.
        if (status == 0) status = st;
    }

    const char* shown = path != nullptr ? path : "";
    // Success has an entry in view as well: status 0 is looked up like the others, but reported as
    // it stands, without arguments.
    if (const mt::EportStatusText* entry = mt::eport_status_text(status); entry != nullptr) {
        if (status == 0)
            mt::report(false, entry->text, true);
        else
            mt::report_failure(text_of(*entry, *device, shown));
        return status;
    }
    mt::report_failure(format_message(kUpdateFailedText, device->DeviceNumber, model.c_str()));
    // A status without a table entry is not passed on; the caller gets the general failure code
    // and the debug message above keeps the exact value.
    return EPORT_UPDATE_FAILED;
}

// Has the shape check_file expects for its reporter, so file problems are printed on the console.
void say_on_console(const std::string& message) { zefxPrint("%s\n", message.c_str()); }

// A missing list and an empty list both give nullptr, so callers need a single test.
SDMDevice* first_device() { return GetMyDeviceList() != nullptr ? GetMyDeviceList()->Head : nullptr; }

// Updates the chosen ports one after another. A failure is counted and the walk continues, so one
// bad adapter does not keep the others from being updated.
std::uint32_t all_ports_for(const Family& family, const char* path, std::uint32_t code, std::uint16_t filter) {
    SDMDevice* first = first_device();
    if (first == nullptr) {
        say_on_console(morix::kNoAdaptersText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // Checked once, ahead of the loop, so an unusable file is reported a single time and no port
    // is touched.
    if (const std::uint32_t st = mt::check_file(path, say_on_console); st != 0) return st;
    unsigned failures = 0;
    for (SDMDevice* d = first; d != nullptr; d = d->Next) {
        // Devices that do not qualify are passed over silently and are not failures: a list
        // without a fitting port ends with 0.
        if (isVirtualPortHBA(d) != 0 || code != family.code || !family.chip_fits(CoreGetYDQType(d))) continue;
        if (!mt::factory_port_chosen(*d, filter, family.walk)) continue;
        if (family.port_command(d, path, code) != 0) ++failures;
    }
    // The separate port statuses are not kept; one failure or several give the same code.
    return failures > 0 ? EPORT_UPDATE_FAILED : 0;
}

const Family& wenna_family() {
    // Built on the first call and shared from then on. The values must follow the order of the
    // fields in Family.
    static const Family family{EPORT_FAMILY_WENNA, wenna_chip, UpdateWennaAdapterEPortsConfig,
                               FABWERKUpdateEportParamsFromFileToWennaHBAPort, "E-port update (Wenna)"};
    return family;
}

const Family& drusa_family() {
    static const Family family{EPORT_FAMILY_DRUSA, drusa_chip, UpdateDrusaAdapterEPortsConfig,
                               FABWERKUpdateEportParamsFromFileToDrusaHBAPort, "E-port update (Drusa)"};
    return family;
}

// An unknown code gives nullptr, which the exported commands turn into EPORT_UPDATE_FAILED.
const Family* family_of(std::uint32_t code) {
    if (code == EPORT_FAMILY_WENNA) return &wenna_family();
    if (code == EPORT_FAMILY_DRUSA) return &drusa_family();
    return nullptr;
}

}  // namespace

extern "C" {

// The region size is accepted but not used: the section length is fixed. The image must hold the
// full 4096 bytes whichever region is built, because fields are placed by their offset in the
// whole image.
uint32_t UpdateWennaEPortParametersBuffer(SDMDevice* device, const char* dataFile, uint8_t* image,
                                          uint32_t /*regionSize*/, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return build_sections(StartRule::region_section, "UpdateWennaEPortParametersBuffer", device, dataFile, image,
                              region);
    });
}

// Differs from the Wenna builder in the start rule: writing begins at the file's first signature,
// and the region merely selects the section whose checksum is renewed.
uint32_t UpdateK4XEPortParametersBuffer(SDMDevice* device, const char* dataFile, uint8_t* image,
                                        uint32_t /*regionSize*/, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return build_sections(StartRule::first_section, "UpdateK4XEPortParametersBuffer", device, dataFile, image,
                              region);
    });
}

// Reads, rebuilds and writes back one region. The image must have room for all four sections; its
// slot for this region is overwritten, and the build may also write to later slots.
uint32_t UpdateWennaAdapterEportConfigFromFile(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t region,
                                               uint32_t regionSize) {
    constexpr const char* fn = "UpdateWennaAdapterEportConfigFromFile";
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const EPortRegion* place = region_entry(region);
        // A region is one section: a smaller one cannot take its slot back, a
        // larger one would lose what lies past it.
        if (place == nullptr || regionSize != EPORT_SECTION_SIZE || image == nullptr) {
            TUVOLogMessage(kDebug, "%s: HBA %u region 0x%X of %u bytes refused", fn, device->DeviceNumber, region,
                           regionSize);
            return EPORT_UPDATE_FAILED;
        }
        std::vector<std::uint8_t> bytes;
        bytes.assign(regionSize, 0);
        // The current content is read first so that bytes the data file does not set keep their
        // flash values. A failed read returns the driver's status before the image is changed.
        if (const SDStatusCode st = SDGetOptionRomEx(device->DeviceHandle, 0, bytes.data(), regionSize, region);
            st != 0) {
            TUVOLogMessage(kDebug, "%s: HBA %u region 0x%X read failed (0x%X)", fn, device->DeviceNumber, region,
                           static_cast<unsigned>(st));
            return st;
        }
        std::memcpy(image + place->slot, bytes.data(), EPORT_SECTION_SIZE);
        if (const std::uint32_t st = UpdateWennaEPortParametersBuffer(device, dataFile, image, regionSize, region);
            st != 0)
            return st;
        // Just this region's slot goes back to flash, whatever else the build placed in the image.
        std::memcpy(bytes.data(), image + place->slot, EPORT_SECTION_SIZE);
        // The status is returned unchanged, which lets port_command_for tell a refused reset from
        // a failed write.
        return AppUpdateOptionRomEx2(device, bytes.data(), region, regionSize, kKeepRunning);
    });
}

uint32_t UpdateWennaAdapterEPortsConfig(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return region_entry_for(wenna_family(), "UpdateWennaAdapterEPortsConfig", device, dataFile, image, region);
    });
}

uint32_t UpdateDrusaAdapterEPortsConfig(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return region_entry_for(drusa_family(), "UpdateDrusaAdapterEPortsConfig", device, dataFile, image, region);
    });
}

uint32_t FABWERKUpdateEportParamsFromFileToWennaHBAPort(SDMDevice* device, const char* dataFile, uint32_t family) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return port_command_for(wenna_family(), device, dataFile, family); });
}

uint32_t FABWERKUpdateEportParamsFromFileToDrusaHBAPort(SDMDevice* device, const char* dataFile, uint32_t family) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return port_command_for(drusa_family(), device, dataFile, family); });
}

uint32_t FABWERKUpdateEportParamsFromFileToAllWennaHBAs(const char* dataFile, uint32_t family, uint16_t ssdidFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return all_ports_for(wenna_family(), dataFile, family, ssdidFilter); });
}

uint32_t FABWERKUpdateEportParamsFromFileToAllDrusaHBAs(const char* dataFile, uint32_t family, uint16_t ssdidFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return all_ports_for(drusa_family(), dataFile, family, ssdidFilter); });
}

// Picks the family by its code for a single port. The file is checked before the device, so with
// both missing the file is what gets reported.
uint32_t FABWERKUpdateEportParamsFromFileToHBAPort(SDMDevice* device, const char* dataFile, uint32_t family) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (const std::uint32_t st = mt::check_file(dataFile, say_on_console); st != 0) return st;
        if (device == nullptr || isVirtualPortHBA(device) != 0) {
            say_on_console(morix::kAdapterNotFoundText);
            return EPORT_UPDATE_FAILED;
        }
        const Family* chosen = family_of(family);
        if (chosen == nullptr) {
            TUVOLogMessage(kDebug, "FABWERKUpdateEportParamsFromFileToHBAPort: family code %u not served", family);
            return EPORT_UPDATE_FAILED;
        }
        return chosen->port_command(device, dataFile, family);
    });
}

// Adapter list and file are checked before the family code, so an unknown code is noticed last.
// all_ports_for repeats both checks because the family-specific commands call it directly.
uint32_t FABWERKUpdateEportParamsFromFileToAllHBAs(const char* dataFile, uint32_t family, uint16_t ssdidFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (first_device() == nullptr) {
            say_on_console(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (const std::uint32_t st = mt::check_file(dataFile, say_on_console); st != 0) return st;
        const Family* chosen = family_of(family);
        if (chosen == nullptr) {
            TUVOLogMessage(kDebug, "FABWERKUpdateEportParamsFromFileToAllHBAs: family code %u not served", family);
            return EPORT_UPDATE_FAILED;
        }
        return all_ports_for(*chosen, dataFile, family, ssdidFilter);
    });
}

}  // extern "C"
