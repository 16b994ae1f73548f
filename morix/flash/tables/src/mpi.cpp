// The management processor's configuration table (chip type 15, region
// 0x41): its per-thread version record, the version read from an adapter or
// a data file, the save through the template and the writes of a data file
// to one adapter or to every eligible one.
#include "morix/mpi.h"

#include "morix_boundary.h"
#include "tablecommands.h"
#include "tableregions.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "components_internal.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/tablevalidation.h"
#include "morix/templatefolders.h"
#include "xml_report_internal.h"

#include "modeltext.h"
#include "field_text.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace mt = morix::tables;
using namespace morix::tables;
using morix::inventory::format_message;

constexpr int kMpiChip = 15;
// Used by the reads and by the one-adapter update. UpdateAllAdaptersWithMpiCfgFile takes its
// region from the caller instead.
constexpr uint32_t kMpiRegion = FA_REGION_MPI;
// The one-adapter update always writes this much of region 0x41.
constexpr uint32_t kNominalSize = 0x10000;
constexpr char kTableName[] = "Mpi Config Table";

// One record per thread, empty until the first version is stored. It has two halves, FileVersion
// and AdapterVersion, filled by separate reads, so reading one leaves the other as it was. A
// thread sees only versions it read itself.
thread_local std::optional<SMpiCfgVersion> t_mpi;

// Creates the record on first use and keeps an existing one, so a second read adds its half
// without wiping the first. The pointer stays good until FreeMpiCfgVersion runs on the same
// thread.
SMpiCfgVersion* record() {
    if (!t_mpi) t_mpi.emplace();
    return &*t_mpi;
}

// Both halves of the record from one image: the version word, then the
// record's existence. `missing` is the status when no record is left.
uint32_t take_version(const SDMDevice& device, const uint8_t* image, uint32_t size, uint32_t fromFile,
                      uint32_t missing) {
    // This runs first because it is the step that rejects an image too short for a header. On such
    // a failure no record is created and the next step is not reached.
    if (const uint32_t status = GetMpiCfgVersionFromBuffer(image, size, fromFile); status != 0) return status;
    if (const uint32_t status = RetrieveMpiCfgFileVersion(&device, image, fromFile); status != 0) return status;
    return GetMpiCfgVersion() != nullptr ? 0 : missing;
}

// Turns a status from SaveMpiDataToFile into the line shown to the user. Statuses with
// table-specific wording are matched first, then common_text is asked, and the generic text covers
// the rest.
std::string save_text(uint32_t status, const SDMDevice& device, const std::string& model, const char* file) {
    const unsigned hba = device.DeviceNumber;
    switch (status) {
    case 0: {
        // The version comes from this thread's record, which SaveMpiDataToFile filled from the
        // adapter image before writing the file. Bytes 2, 5 and 11 give "2.05.11"; without a
        // record the text shows 0.00.00.
        const SMpiCfgVersion* kept = GetMpiCfgVersion();
        const uint8_t* v = kept != nullptr ? kept->AdapterVersion : nullptr;
        return format_message("Mpi Configuration %d.%02d.%02d of HBA %u saved successfully.", v ? v[0] : 0,
                              v ? v[1] : 0, v ? v[2] : 0, hba);
    }
    case 6: return format_message("Input file (%s) has incorrect size!", file);
    case 7: return format_message("Operation not supported or disabled with current HBA %u (%s)!", hba, model.c_str());
    case 11: return format_message("Incorrect file for HBA %u (%s) (ssvid or ssvid)!", hba, model.c_str());
    case 35: return format_message("Incorrect MPI config file for HBA %u (%s)!", hba, model.c_str());
    case TEMPLATE_FILE_MISSING:
        return format_message("Unable to find Mpi config template file for HBA %u (%s)!", hba, model.c_str());
    default: break;
    }
    if (auto text = common_text(status, device, model, file)) return *text;
    return format_message("Unable to save MPI config settings of HBA %u (%s)!", hba, file);
}

// A builder's refusal as the updates show it.
std::string build_text(uint32_t status, const SDMDevice& device, const std::string& model, const char* file) {
    const unsigned hba = device.DeviceNumber;
    switch (status) {
    case 5:
    case 35: return format_message("Incorrect MPI config file for HBA %u (%s)!", hba, model.c_str());
    case 6: return format_message("Input file (%s) has incorrect size!", file);
    case 7: return format_message("Operation not supported or disabled with current HBA %u (%s)!", hba, model.c_str());
    case 11: return format_message("Incorrect file for HBA %u (%s) (ssvid or ssvid)!", hba, model.c_str());
    case TEMPLATE_FILE_MISSING:
        return format_message("Unable to find Mpi config template file for HBA %u (%s)!", hba, model.c_str());
    // Status 2 skips common_text and goes straight to the read error text below. Any other
    // unlisted status gets there only when common_text has no wording for it.
    case 2: break;
    default:
        if (auto text = common_text(status, device, model, file)) return *text;
        break;
    }
    return format_message("Unable to read file %s (Read error) !", file);
}

std::string read_failed_text(const SDMDevice& device, const std::string& model) {
    return format_message("Unable to retrieve firmware area data of this HBA %u (%s)!", device.DeviceNumber,
                          model.c_str());
}

std::string chip_refused_text(const SDMDevice& device, const std::string& model) {
    return format_message("Operation not supported or disabled with current HBA %u (%s)!", device.DeviceNumber,
                          model.c_str());
}

// The outcome of one region write: its status and message.
struct Written {
    uint32_t status;
    std::string message;
};

// Writes the first `length` bytes of the image to the region, so the caller must make sure the
// vector holds at least that many. Three outcomes come back: written, written with the reset
// refused, and failed with the error code in the text.
Written write_table(SDMDevice& device, std::vector<uint8_t>& image, uint32_t region, uint32_t length) {
    const SDStatusCode answer = AppUpdateOptionRomEx2(&device, image.data(), region, length, 0);
    if (answer == 0) return {0, kUpdatedText};
    // The data is in place even though the reset was refused, so the user sees the same text as
    // for a full success. Only the status tells the two apart.
    if (answer == kResetRefused) return {MPI_WRITTEN_RESET_REFUSED, kUpdatedText};
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "mpi update: writing region 0x%x of HBA %u answered 0x%x", region,
                   device.DeviceNumber, answer);
    return {MPI_WRITE_FAILED, format_message("Unable to update %s of HBA %u. Error 0x%x (%s)!", kTableName,
                                             device.DeviceNumber, answer, SDGetErrorString(answer))};
}

// Both statuses mean the region was written, although one of them is not 0. Callers that decide
// between success and failure must use this test rather than compare with 0.
bool written(uint32_t status) { return status == 0 || status == MPI_WRITTEN_RESET_REFUSED; }

// Prints one half of this thread's record. The device is only tested for null and is not read, so
// the matching read must have run earlier on the same thread. Nothing is printed in XML mode.
void print_version(const SDMDevice* device, bool from_file) {
    if (device == nullptr || bXmlOutPut != 0) return;
    zefxPrint("%s\n", from_file ? "MPI config version of the file:" : "MPI config version of the HBA:");
    const SMpiCfgVersion* kept = GetMpiCfgVersion();
    if (kept == nullptr) {
        zefxPrint("\t    Current Version: N/A\n");
        return;
    }
    const uint8_t* v = from_file ? kept->FileVersion : kept->AdapterVersion;
    zefxPrint("\t    Current Version: %d.%02d.%02d\n", v[0], v[1], v[2]);
}

}  // namespace

extern "C" {

// Returns null until a version has been stored on this thread, which callers take to mean that no
// version is known. The record stays owned by this file and must not be freed by the caller.
SMpiCfgVersion* GetMpiCfgVersion(void) { return t_mpi ? &*t_mpi : nullptr; }

// Drops both halves at once and leaves pointers from earlier GetMpiCfgVersion calls on this thread
// dangling.
void FreeMpiCfgVersion(void) { t_mpi.reset(); }

uint32_t GetMpiCfgVersionFromBuffer(const uint8_t* image, uint32_t size, uint32_t fromFile) {
    SMpiCfgParamsHeader header{};
    // An image without a whole header holds no version word: the record
    // keeps what it had rather than take a version from past its end.
    if (image == nullptr || size < MPI_CFG_HEADER_BYTES || GetMpiCfgParamsHeader(&header, image, size) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetMpiCfgVersionFromBuffer: an image of %u bytes holds no header",
                       image == nullptr ? 0u : size);
        return MPI_IMAGE_TOO_SHORT;
    }
    SMpiCfgVersion* kept = record();
    if (kept == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    // Only the exact value 1 selects the file half; any other value, not just 0, stores into the
    // adapter half.
    uint8_t* version = fromFile == 1 ? kept->FileVersion : kept->AdapterVersion;
    version[0] = header.versionMajor;
    version[1] = header.versionMinor;
    version[2] = header.versionSubMinor;
    return 0;
}

// Reads nothing from the image. It makes sure the record exists, while the version bytes
// themselves are stored by GetMpiCfgVersionFromBuffer.
uint32_t RetrieveMpiCfgFileVersion(const SDMDevice* device, const uint8_t* /*image*/, uint32_t /*fromFile*/) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return record() != nullptr ? 0 : MORIX_TOOL_OUT_OF_MEMORY;
}

// Reads the whole region from the adapter and stores its version in the adapter half of the
// record. The chip type is checked before the read, so other chips are refused without touching
// the region.
uint32_t GetMpiCfgVersionFromAdapter(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (CoreGetYDQType(device) != kMpiChip) return MPI_CHIP_REFUSED;
        std::vector<uint8_t> image;
        if (const uint32_t status = read_whole_region(*device, kMpiRegion, image); status != 0) return status;
        return take_version(*device, image.data(), size_of(image), 0, MPI_NO_ADAPTER_RECORD);
    });
}

uint32_t GetMpiCfgVersionFromFile(SDMDevice* device, const char* fileName) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (fileName == nullptr) return kFileNotOpened;
    if (CoreGetYDQType(device) != kMpiChip) return MPI_CHIP_REFUSED;
    uint32_t size = 0;
    // The region size reported by the adapter is handed to the file reader, so even reading a
    // version from a file needs a device that answers.
    if (const uint32_t status = GetOptionROMRegionSize(device, kMpiRegion, &size); status != 0) return status;
    if (const uint32_t status = PopulateMpiBufferReadFromFile(device, kMpiRegion, size, fileName); status != 0)
        return status;
    // This status stands when the reader reported success but left no buffer to take a version
    // from.
    uint32_t status = MPI_NO_RECORD;
    if (const uint8_t* kept = GetMpiBufferReadFromFile())
        status = take_version(*device, kept, GetMpiBufferReadFromFileSize(), 1, MPI_NO_RECORD);
    // The buffer can go now because take_version copied the three version bytes into the record
    // and kept no pointer into it.
    FreeMpiBufferReadFromFile();
    return status;
}

void PrintMpiCfgVersionFromAdapter(const SDMDevice* device) { print_version(device, false); }

void PrintMpiCfgFileVersionFromFile(const SDMDevice* device) { print_version(device, true); }

// Returns 1 when the file is newer, -1 when it is older and 0 when they are equal. A missing
// record also gives 0, so callers that must tell the two apart should check GetMpiCfgVersion
// first. Both halves need to be read beforehand for the result to mean anything.
int CompareMpiCfgVersion(void) {
    const SMpiCfgVersion* kept = GetMpiCfgVersion();
    if (kept == nullptr) return 0;
    // Arrays compare element by element from the major number down, as numbers and not as text.
    // File 2.10.0 against adapter 2.9.5 ties on 2, then 10 > 9 decides, and the result is 1.
    const std::array<int, 3> file = {kept->FileVersion[0], kept->FileVersion[1], kept->FileVersion[2]};
    const std::array<int, 3> adapter = {kept->AdapterVersion[0], kept->AdapterVersion[1], kept->AdapterVersion[2]};
    if (file == adapter) return 0;
    return file > adapter ? 1 : -1;
}

// Reads the table from the adapter, finds the template for the adapter's ids, validates the image
// against it and only then writes the file. Each step returns its own status at once, so the
// output writer is not called after an earlier failure. No failure text is shown here;
// SaveAdapterMpiCfgToDatFile does that.
uint32_t SaveMpiDataToFile(SDMDevice* device, const char* fileName) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (!supported(*device)) return MPI_NOT_SUPPORTED;
        if (CoreGetYDQType(device) != kMpiChip) return MPI_CHIP_REFUSED;
        const SubsystemIds ids = nvram_ids(*device);
        std::vector<uint8_t> image;
        if (const uint32_t status = read_whole_region(*device, kMpiRegion, image); status != 0) return status;
        char tmpl[TEMPLATE_PATH_SIZE] = "";
        if (const uint32_t status = FindMpiTemplateDir(tmpl, ids.device, ids.vendor, kMpiChip); status != 0)
            return status;
        // Stores the adapter's version before the save so that the success message can show it.
        // The record is therefore updated even if validation or the file write fails afterwards.
        if (const uint32_t status = take_version(*device, image.data(), size_of(image), 0, MPI_NO_RECORD); status != 0)
            return status;
        if (const uint32_t status =
                ValidateMpiBufferForSaveToFileOperation(device, tmpl, image.data(), size_of(image), kMpiRegion);
            status != 0)
            return status;
        progress(format_message("Saving current MPI config table of HBA %u - %s to %s...", device->DeviceNumber,
                                model_of(*device).c_str(), fileName != nullptr ? fileName : ""));
        return WriteMpiBufferToFile(image.data(), size_of(image), tmpl, fileName, ids.device, ids.vendor);
    });
}

// The reporting wrapper around SaveMpiDataToFile. It refuses a missing device, a virtual port and
// an unsupported adapter with their own messages, then reports the outcome of the save, good or
// bad, exactly once.
uint32_t SaveAdapterMpiCfgToDatFile(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report_failure(morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            report_failure(ignored_virtual_text(*device));
            return MPI_VIRTUAL_PORT;
        }
        const std::string model = model_of(*device);
        if (isDervaanHBA(device) == 0) {
            report_failure(
                format_message("Option is unsupported with HBA %u (%s)!", device->DeviceNumber, model.c_str()));
            return MPI_NOT_SUPPORTED;
        }
        const uint32_t status = SaveMpiDataToFile(device, fileName);
        report(status != 0, save_text(status, *device, model, fileName != nullptr ? fileName : ""), false);
        return status;
    });
}

// Reads the adapter's current table, lets updateMpiBuffer work the data file into that image, and
// writes the result back. Every refusal comes before the write, so a failure up to that point
// leaves the region as it was.
uint32_t UpdateAdapterMpiCfgFromDatFile(SDMDevice* device, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report_failure(morix::kAdapterNotFoundText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            report_failure(morix::flash::virtual_port_text(*device));
            return MPI_VIRTUAL_PORT;
        }
        const std::string model = model_of(*device);
        const unsigned hba = device->DeviceNumber;
        if (CoreGetYDQType(device) != kMpiChip) {
            report_failure(chip_refused_text(*device, model));
            return MPI_CHIP_REFUSED;
        }
        if (!supported(*device)) {
            report_failure(not_supported_text(*device));
            return MPI_NOT_SUPPORTED;
        }
        if (const uint32_t status = check_file(fileName); status != 0) return status;

        std::vector<uint8_t> image;
        if (const uint32_t status = read_whole_region(*device, kMpiRegion, image); status != 0) {
            report_failure(read_failed_text(*device, model));
            return status;
        }
        // Taken before the padding, because updateMpiBuffer must be given the region's real size.
        // For a region of 0x8000 bytes it gets 0x8000, while the image grows to 0x10000 and that
        // much is written.
        const uint32_t region_size = size_of(image);
        // The write takes 0x10000 bytes whatever the region reports: a smaller
        // region's image is padded to it.
        if (image.size() < kNominalSize) {
            try {
                // Without the extra zero bytes write_table would read past the end of the vector,
                // since it is always told 0x10000 here. A larger image is left alone and only its
                // first 0x10000 bytes are written.
                image.resize(kNominalSize, 0);
            } catch (const std::bad_alloc&) {
                report_failure(read_failed_text(*device, model));
                return MORIX_TOOL_OUT_OF_MEMORY;
            }
        }
        const char* file = fileName != nullptr ? fileName : "";
        // Works on the image in place: the same vector is what write_table sends next. On failure
        // the half-changed image is simply dropped.
        if (const uint32_t status = updateMpiBuffer(device, fileName, image.data(), region_size, kMpiRegion);
            status != 0) {
            report_failure(build_text(status, *device, model, file));
            return status;
        }
        progress(format_message("Updating MPI config table of HBA %u - %s...", hba, model.c_str()));
        const Written outcome = write_table(*device, image, kMpiRegion, kNominalSize);
        // A refused reset is reported as a success, yet the caller still receives the non-zero
        // MPI_WRITTEN_RESET_REFUSED.
        report(!written(outcome.status), outcome.message, written(outcome.status));
        return outcome.status;
    });
}

// Walks the adapter list and updates each eligible port in turn, carrying on after a port fails.
// Unlike the one-adapter update it writes as many bytes as were read from the region, with no
// padding to 0x10000.
uint32_t UpdateAllAdaptersWithMpiCfgFile(uint32_t region, const char* fileName) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const bool xml = bXmlOutPut != 0;
        if (xml) XML_EmitMainHeader();
        // Once the XML header is out, each return below has to pass through here, or the document
        // would lack its footer.
        const auto finish = [xml](uint32_t status) {
            if (xml) XML_EmitMainFooter();
            return status;
        };
        // One port's status record: in XML inside that port's HBA element.
        const auto say = [xml](const SDMDevice* port, bool failed, const std::string& text, bool reboot) {
            // Plain text mode prints only the message; the port, the failure flag and the reboot
            // flag matter only to the XML record.
            if (!xml) {
                zefxPrint("%s\n", text.c_str());
                return;
            }
            if (port != nullptr) XML_EmitHBAHeader(port);
            XML_EmitStatusMessage(failed ? 1 : 0, failed ? text.c_str() : nullptr, reboot ? 1 : 0, 0, 0);
            if (port != nullptr) XML_EmitHBAFooter(port);
        };
        // The file is checked once, before any adapter is touched. No port is involved yet, so the
        // message is emitted without an HBA element around it.
        if (const uint32_t checked =
                check_file(fileName, [&say](const std::string& text) { say(nullptr, true, text, false); });
            checked != 0)
            return finish(checked);
        const char* file = fileName != nullptr ? fileName : "";

        // Stays empty until a port has reached the region read, which separates "no port was
        // tried" from a status of 0.
        std::optional<uint32_t> last;
        uint32_t first_failure = 0;
        // Statuses of 0, MPI_WRITE_FAILED and 0 from three ports give MPI_WRITE_FAILED as the
        // result. When no port fails, the status of the last one is returned.
        const auto keep = [&last, &first_failure](uint32_t status) {
            last = status;
            // The first failure stays the result; the ports after it still run.
            if (!written(status) && first_failure == 0) first_failure = status;
        };
        SDMDevice* head = GetMyDeviceList() != nullptr ? GetMyDeviceList()->Head : nullptr;
        for (SDMDevice* d = head; d != nullptr; d = d->Next) {
            if (isVirtualPortHBA(d) != 0) continue;
            const std::string model = model_of(*d);
            // The refusal is shown but not passed to keep, so a port with another chip does not
            // turn the whole run into a failure.
            if (CoreGetYDQType(d) != kMpiChip) {
                say(d, true, chip_refused_text(*d, model), false);
                continue;
            }
            const uint32_t choice = CheckAdapterFlashUpdateStatus(d, 0);
            // Ports with any other answer are passed over without a message and do not count as
            // tried.
            if (choice != 1 && choice != 3) continue;

            // A fresh image for each port, because updateMpiBuffer changes it in place and one
            // adapter's table must not reach another.
            std::vector<uint8_t> image;
            if (const uint32_t status = read_whole_region(*d, region, image); status != 0) {
                say(d, true, read_failed_text(*d, model), false);
                keep(status);
                continue;
            }
            if (const uint32_t status = updateMpiBuffer(d, fileName, image.data(), size_of(image), region);
                status != 0) {
                say(d, true, build_text(status, *d, model, file), false);
                keep(status);
                continue;
            }
            // Printed in text mode only, as a bare line would break into the XML output.
            if (!xml) zefxPrint("Updating MPI config table of HBA %u - %s...\n", d->DeviceNumber, model.c_str());
            const Written outcome = write_table(*d, image, region, size_of(image));
            say(d, !written(outcome.status), outcome.message, written(outcome.status));
            keep(outcome.status);
        }
        // Reached with an empty list as well as when every port was virtual, refused for its chip
        // or not selected.
        if (!last) return finish(MORIX_TOOL_ADAPTER_NOT_FOUND);
        return finish(first_failure != 0 ? first_failure : *last);
    });
}

}  // extern "C"
