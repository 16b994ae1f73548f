// The writer that the template-built configuration areas share, the
// messages of their build results, and the feature configuration area
// (region 0xA6) of the Wenna and Drusa families: its two writers and its
// factory commands as rows of the factory engine.
#include "morix/featurecfgareas.h"

#include "brdcfg_internal.h"
#include "brdcfgfactory_internal.h"
#include "featurecfgareas_internal.h"
#include "library_lock.h"
#include "modeltext.h"
#include "morix_boundary.h"

#include "morix/chiptype.h"
#include "morix/featurecfg.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"

#include "field_text.h"
#include "tablecommands.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morix::featurecfg {
namespace {

using morix::inventory::format_message;
namespace text = morix::brdcfg::text;

// Used where the size query succeeded but the size itself is unusable, so there is no failing call
// whose status could be returned.
constexpr std::uint32_t kUnreadable = REGION_READ_FAILED;
constexpr std::uint32_t kNoMemory = MORIX_TOOL_OUT_OF_MEMORY;
// write_region counts this answer as a completed write that still needs a reboot, not as a
// failure.
constexpr SDStatusCode kNotActivated = morix::tables::kResetRefused;
// What the lock's absence is told as: the driver's "busy".
constexpr SDStatusCode kLockBusy = 0x20000067;

// ---- the build results' messages ---------------------------------------------------------------

// What a message names besides its text.
enum class Names { nothing, file, hba };

// The names value decides which arguments build_failure_text passes, so it must agree with the
// placeholders in text: hba supplies a number and then a string, file supplies one string, nothing
// supplies none.
struct BuildText {
    std::uint32_t status;
    const char* text;
    Names names;
};

// Looked up by status, so the order of the rows is free as long as no status appears twice. A new
// build status without a row still works, but its message is the read error.
constexpr std::array kBuildTexts = {
    BuildText{1, text::kNoTemplate, Names::nothing},
    BuildText{2, text::kReadError, Names::file},
    BuildText{11, "Incorrect file for HBA %u (%s) (ssvid or ssvid)!", Names::hba},
    BuildText{13, text::kCorrupted, Names::file},
    BuildText{15, text::kInvalidData, Names::file},
    BuildText{35, "Incorrect input data file for HBA %u (%s)!", Names::hba},
    BuildText{kNoMemory, text::kNoMemory, Names::nothing},
};
// Any other result reads as the file's read error.
constexpr BuildText kOtherBuildText{0, text::kReadError, Names::file};

// ---- one run ---------------------------------------------------------------------------------

struct Run {
    // The writer and the device are borrowed, so a Run must not outlive the admit_and_run call
    // that builds it.
    const AreaWriter& writer;
    SDMDevice& device;
    // Never null, because admit_and_run puts an empty string in place of a null pointer.
    const char* file;  // as the messages show it
    // Fetched once per run, so that every message of the run shows the same model.
    std::string model;
};

// Logs the status and hands it back unchanged, so an exit can be written as one return expression.
// It reports nothing to the user; exits that owe a message go through refuse.
std::uint32_t returns(const AreaWriter& w, std::uint32_t status) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: returns %u", w.fn, status);
    return status;
}

// Reports the message first and logs the status second. This overload serves the refusals made
// before a Run exists, such as the one for a null device.
std::uint32_t refuse(const AreaWriter& w, std::uint32_t status, const std::string& message) {
    morix::tables::report_failure(message);
    return returns(w, status);
}

std::uint32_t refuse(const Run& r, std::uint32_t status, const std::string& message) {
    return refuse(r.writer, status, message);
}

// Shared by the three ways the read can be refused: size query failed, region too small, data read
// failed. Only the debug log and the status tell them apart.
std::string unreadable_text(const Run& r) {
    return format_message(text::kUnreadable, r.device.DeviceNumber, r.model.c_str());
}

// A zero-filled buffer, or nothing when memory is short (told by no message).
std::optional<std::vector<std::uint8_t>> buffer_of(std::size_t size) {
    try {
        return std::vector<std::uint8_t>(size, 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The whole region as the adapter holds it, or the status that ends the run
// (reported where the area's rules report it).
struct Region {
    // Zero means bytes holds the region. Any other value has already been logged, and reported
    // where a message is due, so the caller returns it as it is and must not report it again.
    std::uint32_t status = 0;
    std::vector<std::uint8_t> bytes;
};

// Asks for the size first, because the buffer must be allocated before the data can be fetched. On
// success the returned vector is at least fixed_length long, which read_build_write relies on when
// it cuts its span.
Region read_region(const Run& r) {
    const AreaWriter& w = r.writer;
    std::uint32_t size = 0;
    if (const std::uint32_t status = GetOptionROMRegionSize(&r.device, w.region, &size); status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: size of region 0x%x: status %u", w.fn, w.region, status);
        return {refuse(r, status, unreadable_text(r)), {}};
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x of %u bytes", w.fn, w.region, size);
    // The build and the write stay inside the region: one shorter than the
    // bytes written (or empty) is not read.
    if (size == 0 || size < w.fixed_length) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x of %u bytes holds no area of %u bytes", w.fn, w.region,
                       size, w.fixed_length);
        return {refuse(r, kUnreadable, unreadable_text(r)), {}};
    }
    auto bytes = buffer_of(size);
    if (!bytes) return {returns(w, kNoMemory), {}};
    // A separate variable because the call takes its address and may change it. The vector keeps
    // the size from the query, whatever is left here afterwards.
    std::uint32_t capacity = size;
    if (const std::uint32_t status = GetOptionROMRegionData(&r.device, bytes->data(), w.region, &capacity);
        status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x read: status %u", w.fn, w.region, status);
        return {refuse(r, status, unreadable_text(r)), {}};
    }
    return {0, std::move(*bytes)};
}

// Precondition: length is not above image.size(), since only the pointer and the length reach the
// update call. The image may be longer; the bytes past length are then not sent.
std::uint32_t write_region(const Run& r, std::vector<std::uint8_t>& image, std::uint32_t length) {
    const AreaWriter& w = r.writer;
    const unsigned hba = r.device.DeviceNumber;
    // A null progress text means that the area announces nothing before its write.
    if (w.progress != nullptr) morix::tables::progress(format_message(w.progress, hba, r.model.c_str()));
    const SDStatusCode answer = AppUpdateOptionRomEx2(&r.device, image.data(), w.region, length, 0);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %u, region 0x%x, %u bytes written: 0x%x", w.fn, hba, w.region, length,
                   answer);
    // The update call's own answer appears only in the message and the log; the caller gets the
    // area's write_failed code. kNotActivated passes this test and ends below as
    // MORIX_TOOL_REBOOT_REQUIRED, with the same done message as a plain success.
    if (answer != 0 && answer != kNotActivated)
        return refuse(r, w.write_failed,
                      format_message(text::kWriteFailed, w.area, hba, answer, SDGetErrorString(answer)));
    morix::tables::report(false, text::kDone, true);
    return returns(w, answer == 0 ? 0u : static_cast<std::uint32_t>(MORIX_TOOL_REBOOT_REQUIRED));
}

// From the region read to the write: the build on a copy of the region,
// bounded by the bytes the writer writes.
std::uint32_t read_build_write(const Run& r) {
    const AreaWriter& w = r.writer;
    Region region = read_region(r);
    if (region.status != 0) return region.status;
    auto image = buffer_of(region.bytes.size());
    if (!image) return returns(w, kNoMemory);
    std::ranges::copy(region.bytes, image->begin());
    region.bytes = {};
    // A fixed_length of 0 means the whole region. For a region of 4096 bytes, a fixed_length of
    // 1024 builds and writes the first 1024 bytes and leaves the other 3072 alone, while 0 builds
    // and writes all 4096.
    const std::uint32_t length = w.fixed_length != 0 ? w.fixed_length : static_cast<std::uint32_t>(image->size());
    // The builder sees only the bytes that will be written, so it cannot place a field where the
    // write would drop it. Taking first(length) is valid because read_region refused any region
    // shorter than fixed_length.
    const std::uint32_t built = w.build(&r.device, r.file, std::span(*image).first(length));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: build over %u bytes: %u", w.fn, length, built);
    // A failed build ends the run before anything is written, so a partly built image never
    // reaches the adapter. The build's status is returned unchanged, and wenna_port_failed depends
    // on that to recognise 11.
    if (built != 0) return refuse(r, built, build_failure_text(built, r.device, r.model, r.file));
    return write_region(r, *image, length);
}

// The lock is a local object, so it is released on every way out, an exception included. The build
// runs under it too, because the image is based on the bytes just read.
std::uint32_t locked_run(const Run& r) {
    const AreaWriter& w = r.writer;
    // Held from the read to the write, so that a change another process
    // makes to the area meanwhile is not written over.
    const morix::LibraryLock lock;
    if (!lock.held()) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: HBA %u, the library lock could not be had; nothing was written", w.fn,
                       r.device.DeviceNumber);
        // A missing lock is presented as a failed write with the busy code as its reason, so the
        // caller gets the same status as for a write that the adapter refused.
        return refuse(
            r, w.write_failed,
            format_message(text::kWriteFailed, w.area, r.device.DeviceNumber, kLockBusy, SDGetErrorString(kLockBusy)));
    }
    return read_build_write(r);
}

// The checks run from the cheapest to the most specific, and all of them come before the lock and
// the first region access. The null test must stay first, since everything after it uses the
// device.
std::uint32_t admit_and_run(const AreaWriter& w, SDMDevice* device, const char* file) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Enter...", w.fn);
    if (device == nullptr) return refuse(w, MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
    if (isVirtualPortHBA(device) != 0)
        return refuse(w, MORIX_TOOL_VIRTUAL_PORT, morix::flash::virtual_port_text(*device));
    // The empty string stands in for a null file only in the Run. check_file below still gets the
    // original pointer, so it can tell a null file from an empty name.
    const Run r{w, *device, file != nullptr ? file : "", morix::tables::model_of(*device)};
    const CoreYdqType chip = CoreGetYDQType(device);
    if (std::ranges::find(w.chips, chip) == w.chips.end()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %u of chip type %d not served", w.fn, device->DeviceNumber,
                       static_cast<int>(chip));
        return refuse(r, MORIX_TOOL_UNSUPPORTED,
                      format_message(text::kNotSupportedOrDisabled, device->DeviceNumber, r.model.c_str()));
    }
    // Only logs the status and returns it; no message is reported from here, unlike the other
    // refusals of this function.
    if (const std::uint32_t status = morix::tables::check_file(file); status != 0) return returns(w, status);
    return w.locked ? locked_run(r) : read_build_write(r);
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The texts come from the table above, each with the arguments it names.
std::string build_failure_text(std::uint32_t status, const SDMDevice& device, const std::string& model,
                               const char* file) {
    // Searches by the status member of each row; a status such as 40, which has no row, falls back
    // to the read error text with the file name.
    const auto found = std::ranges::find(kBuildTexts, status, &BuildText::status);
    const BuildText& entry = found != kBuildTexts.end() ? *found : kOtherBuildText;
    switch (entry.names) {
    case Names::file: return format_message(entry.text, file != nullptr ? file : "");
    case Names::hba: return format_message(entry.text, device.DeviceNumber, model.c_str());
    case Names::nothing: break;
    }
    // Texts without arguments are returned as they stand and do not pass through the formatter.
    return entry.text;
}
#pragma GCC diagnostic pop

// The run builds strings and vectors that can throw, while its callers here are extern "C"
// functions, so the whole run sits inside the boundary helper. The second callable supplies the
// message for running out of memory.
std::uint32_t write_area(const AreaWriter& writer, SDMDevice* device, const char* file) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] { return admit_and_run(writer, device, file); },
                                                     [] { morix::tables::report_failure(text::kNoMemory); });
}

}  // namespace morix::featurecfg

// ---- the feature configuration area ------------------------------------------------------------

namespace {

using morix::factory::FactoryArea;
using morix::factory::FactoryRow;
using morix::featurecfg::AreaWriter;

// Serves as the write failure of both writers, the preset of both rows and the walk failure of the
// Wenna row.
constexpr std::uint32_t kFailed = FEATURECFG_AREA_WRITE_FAILED;
// The Drusa walk's failure is the active configuration area's code.
constexpr std::uint32_t kDrusaWalkFailed = ACTIVE_CONFIG_AREA_WRITE_FAILED;
using namespace morix::factory::families;
// A port the Wenna walk refuses for its subsystem ids does not fail the
// walk for this OEM.
constexpr std::uint32_t kIdsDifferOem = 3;
// The same value as the build status 11 in the message table, and it must stay equal to it: the
// writer passes the build's status through, and wenna_port_failed compares against this constant.
constexpr std::uint32_t kIdsDiffer = 11;

// Turns the span into the pointer and length that the builder takes. The narrowing to 32 bits
// loses nothing, because the span is never longer than the writer's fixed_length, itself a 32-bit
// value.
std::uint32_t build(SDMDevice* device, const char* file, std::span<std::uint8_t> area) {
    return updateFeatureCfgBuffer(device, file, area.data(), static_cast<std::uint32_t>(area.size()),
                                  FEATURE_CONFIG_REGION);
}

// The two writers differ only in their log name and chip list, so whatever is set here holds for
// both. The chip list is kept as a span and must have static storage.
constexpr AreaWriter writer(const char* fn, std::span<const CoreYdqType> chips) {
    return {.fn = fn,
            .chips = chips,
            .region = FEATURE_CONFIG_REGION,
            .fixed_length = FEATURECFG_AREA_WRITE_SIZE,
            .build = build,
            .area = "Feature Config region",
            .progress = "Updating feature config area of HBA instance %u - %s...",
            .write_failed = kFailed,
            .locked = true};
}

constexpr AreaWriter kWennaWriter = writer("UpdateWennaAdapterFeatureConfigAreaFromFile", kWennaChips);
constexpr AreaWriter kDrusaWriter = writer("UpdateDrusaAdapterFeatureConfigAreaFromFile", kDrusaChips);

// Decides whether one port's status counts against the Wenna walk. Status 0 does not, 11 does not
// when the OEM type is 3 but does for another type, and 15 does for any. The OEM type is queried
// only for 11, because the first comparison already settles the rest.
bool wenna_port_failed(std::uint32_t status) {
    if (status == 0) return false;
    return status != kIdsDiffer || GetOEMTypeFromCmdLine() != kIdsDifferOem;
}

// Fills in what the two families share; the parameters are what differs. A port_failed of nullptr,
// as for Drusa, means that the row brings no rule of its own for judging a port's status.
constexpr FactoryRow row(const char* port, const char* walk, std::uint32_t family, std::span<const CoreYdqType> chips,
                         morix::factory::PortOperation operation, std::uint32_t walk_failure,
                         bool (*port_failed)(std::uint32_t)) {
    return {.port_name = port,
            .walk_name = walk,
            .hba_type = family,
            .chips = chips,
            .operation = operation,
            .preset = kFailed,
            .walk_failure = walk_failure,
            .none_ran = 0,
            .file_check = true,
            .filter = true,
            .walk_checks_file = true,
            .port_failed = port_failed};
}

// The order matters: kWennaRow and kDrusaRow below pick their rows by index, so a row inserted in
// front would redirect the family commands. Each operation is the exported writer itself, so a
// factory run goes through the same checks and lock as a direct call.
constexpr std::array kRows = {
    row("FABWERKUpdateFeatureConfigAreaFromFileToWennaHBAPort",
        "FABWERKUpdateFeatureConfigAreaFromFileToAllWennaHBAPort", kWennaFamily, kWennaChips,
        UpdateWennaAdapterFeatureConfigAreaFromFile, kFailed, wenna_port_failed),
    row("FABWERKUpdateFeatureConfigAreaFromFileToDrusaHBAPort",
        "FABWERKUpdateFeatureConfigAreaFromFileToAllDrusaHBAPort", kDrusaFamily, kDrusaChips,
        UpdateDrusaAdapterFeatureConfigAreaFromFile, kDrusaWalkFailed, nullptr),
};
// A family code no row serves updates nothing: the area's failure.
constexpr FactoryArea kArea{"FABWERKUpdateFeatureConfigAreaFromFileToHBAPort",
                            "FABWERKUpdateFeatureConfigAreaFromFileToAllHBAs", kRows, kFailed, kFailed};
// References into the table, so the family commands and the area commands work from the same row
// and cannot drift apart.
const FactoryRow& kWennaRow = kRows[0];
const FactoryRow& kDrusaRow = kRows[1];

using morix::factory::entry;

}  // namespace

extern "C" {

// Needs no entry wrapper, since write_area already brings its own boundary.
uint32_t UpdateWennaAdapterFeatureConfigAreaFromFile(SDMDevice* device, const char* file) {
    return morix::featurecfg::write_area(kWennaWriter, device, file);
}

uint32_t UpdateDrusaAdapterFeatureConfigAreaFromFile(SDMDevice* device, const char* file) {
    return morix::featurecfg::write_area(kDrusaWriter, device, file);
}

// Tied to the Wenna row whatever family says; the code is passed on to run_port along with the
// row.
uint32_t FABWERKUpdateFeatureConfigAreaFromFileToWennaHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kWennaRow, device, file, family); });
}

uint32_t FABWERKUpdateFeatureConfigAreaFromFileToDrusaHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kDrusaRow, device, file, family); });
}

// Passes the whole area instead of one row, so here the family code selects the row.
uint32_t FABWERKUpdateFeatureConfigAreaFromFileToHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_area_port(kArea, device, file, family); });
}

uint32_t FABWERKUpdateFeatureConfigAreaFromFileToAllWennaHBAPort(const char* file, uint32_t family,
                                                                 uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kWennaRow, file, family, ssdidFilter); });
}

uint32_t FABWERKUpdateFeatureConfigAreaFromFileToAllDrusaHBAPort(const char* file, uint32_t family,
                                                                 uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kDrusaRow, file, family, ssdidFilter); });
}

// The walk counterpart of the area command for one port: it takes no device, and the filter goes
// to the walk unchanged.
uint32_t FABWERKUpdateFeatureConfigAreaFromFileToAllHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_area_walk(kArea, file, family, ssdidFilter); });
}

}  // extern "C"
