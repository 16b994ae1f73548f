// The active (region 0x93) and default (0x91) configuration areas of the
// converged families from a data file: the Wenna/Drusa and the K4X writers
// over the area writer, and the two areas' factory commands as rows of the
// factory engine.
#include "morix/featurecfgareas.h"

#include "brdcfgfactory_internal.h"
#include "featurecfgareas_internal.h"
#include "morix_boundary.h"

#include "morix/chiptype.h"
#include "morix/featurecfg.h"

#include <array>
#include <cstdint>
#include <span>

namespace {

using morix::factory::FactoryArea;
using morix::factory::FactoryRow;
using morix::featurecfg::AreaWriter;

constexpr std::uint32_t kActive = ACTIVE_CONFIG_AREA_REGION;
constexpr std::uint32_t kDefault = DEFAULT_CONFIG_AREA_REGION;
constexpr std::uint32_t kActiveFailed = ACTIVE_CONFIG_AREA_WRITE_FAILED;
constexpr std::uint32_t kDefaultFailed = DEFAULT_CONFIG_AREA_WRITE_FAILED;
using namespace morix::factory::families;

// Chip types the shared writer accepts. The Wenna and the Drusa rows both end there through
// wenna_port, so a chip added to either family must be listed here too.
constexpr std::array<CoreYdqType, 3> kWennaWriterChips = {21, 24, 26};

// Adapts the C builder to the signature AreaWriter expects: the span is split into pointer and
// length, and the int status becomes unsigned.
std::uint32_t build(SDMDevice* device, const char* file, std::span<std::uint8_t> area) {
    return static_cast<std::uint32_t>(
        updateActiveCfgBuffer(device, file, area.data(), static_cast<std::uint32_t>(area.size())));
}

// The K4X counterpart of build; only the function that parses the file into the area differs.
std::uint32_t build_k4x(SDMDevice* device, const char* file, std::span<std::uint8_t> area) {
    return static_cast<std::uint32_t>(
        updateActiveCfgBufferForK4X(device, file, area.data(), static_cast<std::uint32_t>(area.size())));
}

// The writer of `region`: any region but the active area's is named and
// failed as the default area; only the two areas have a console line.
AreaWriter writer(const char* fn, std::span<const CoreYdqType> chips, morix::featurecfg::AreaBuilder builder,
                  std::uint32_t region) {
    // This one test picks the area's name and its failure status together, so the two cannot
    // disagree.
    const bool active = region == kActive;
    // Stays null for a region that is neither area. Such a region is still passed on to the
    // writer, with the default area's name and failure status.
    const char* progress = nullptr;
    if (active) progress = "Updating active config of HBA instance %u - %s...";
    if (region == kDefault) progress = "Updating default config of HBA instance %u - %s...";
    return {.fn = fn,
            .chips = chips,
            .region = region,
            .fixed_length = 0,
            .build = builder,
            .area = active ? "Active Config region" : "Default Config region",
            .progress = progress,
            .write_failed = active ? kActiveFailed : kDefaultFailed,
            .locked = false};
}

// The common end of both exported writers: hands the description to write_area and turns its
// unsigned status into the int of the C interface.
int write(const AreaWriter& w, SDMDevice* device, const char* file) {
    return static_cast<int>(morix::featurecfg::write_area(w, device, file));
}

// ---- the factory commands ------------------------------------------------------------------------

// 201 (written, the adapter not reset) is a success in a walk, as the writer
// reports it.
bool port_failed(std::uint32_t status) { return status != 0 && status != MORIX_TOOL_REBOOT_REQUIRED; }

// Fills in what the six rows share, so a table entry states only names, family, chips, operation
// and failure. Being constexpr, it lets the tables be built at compile time.
constexpr FactoryRow row(const char* port, const char* walk, std::uint32_t family, std::span<const CoreYdqType> chips,
                         morix::factory::PortOperation operation, std::uint32_t failed) {
    // The one failure status given goes in twice, as the preset and as the walk's failure. An
    // area's rows therefore answer with that area's status in both places.
    return {.port_name = port,
            .walk_name = walk,
            .hba_type = family,
            .chips = chips,
            .operation = operation,
            .preset = failed,
            .walk_failure = failed,
            .none_ran = 0,
            .file_check = true,
            .filter = true,
            .walk_checks_file = true,
            .port_failed = port_failed,
            .walk_answers_zero = true};
}

// The operation of a row takes only a device and a file, so the region is bound as a template
// argument. k4x_port<kActive> and k4x_port<kDefault> are two separate functions that fit the same
// slot.
template <std::uint32_t Region>
std::uint32_t k4x_port(SDMDevice* device, const char* file) {
    return static_cast<std::uint32_t>(UpdateAdapterActiveConfigAreaFromFileForK4X(device, file, Region));
}

// Used by the Wenna and the Drusa rows alike; the rows differ in their family code and chip list,
// not in how the area is written.
template <std::uint32_t Region>
std::uint32_t wenna_port(SDMDevice* device, const char* file) {
    return static_cast<std::uint32_t>(UpdateAdapterActiveConfigAreaFromFile(device, file, Region));
}

// The order must follow the enum Family below, which indexes this table: K4X, Wenna, Drusa.
// Swapping rows would send an exported command to another family's chips.
constexpr std::array kActiveRows = {
    row("FABWERKUpdateActiveCfgFromFileToK4XHBAPort", "FABWERKUpdateActiveCfgFromFileToAllK4XHBAs", kK4xFamily,
        kK4xChips, k4x_port<kActive>, kActiveFailed),
    row("FABWERKUpdateActiveCfgFromFileToWennaHBAPort", "FABWERKUpdateActiveCfgFromFileToAllWennaHBAs", kWennaFamily,
        kWennaChips, wenna_port<kActive>, kActiveFailed),
    row("FABWERKUpdateActiveCfgFromFileToDrusaHBAPort", "FABWERKUpdateActiveCfgFromFileToAllDrusaHBAs", kDrusaFamily,
        kDrusaChips, wenna_port<kActive>, kActiveFailed),
};
// Same order as kActiveRows, since the same enum indexes both. Only the names, the bound region
// and the failure status differ.
constexpr std::array kDefaultRows = {
    row("FABWERKUpdateDefaultCfgFromFileToK4XHBAPort", "FABWERKUpdateDefaultCfgFromFileToAllK4XHBAs", kK4xFamily,
        kK4xChips, k4x_port<kDefault>, kDefaultFailed),
    row("FABWERKUpdateDefaultCfgFromFileToWennaHBAPort", "FABWERKUpdateDefaultCfgFromFileToAllWennaHBAs", kWennaFamily,
        kWennaChips, wenna_port<kDefault>, kDefaultFailed),
    row("FABWERKUpdateDefaultCfgFromFileToDrusaHBAPort", "FABWERKUpdateDefaultCfgFromFileToAllDrusaHBAs", kDrusaFamily,
        kDrusaChips, wenna_port<kDefault>, kDefaultFailed),
};
// A family code no row serves updates nothing: the area's failure.
constexpr FactoryArea kActiveArea{"FABWERKUpdateActiveCfgFromFileToHBAPort", "FABWERKUpdateActiveCfgFromFileToAllHBAs",
                                  kActiveRows, kActiveFailed, kActiveFailed};
constexpr FactoryArea kDefaultArea{"FABWERKUpdateDefaultCfgFromFileToHBAPort",
                                   "FABWERKUpdateDefaultCfgFromFileToAllHBAs", kDefaultRows, kDefaultFailed,
                                   kDefaultFailed};

// Row indexes into kActiveRows and kDefaultRows, not the family codes callers pass. For example,
// `drusa` is 2 and selects the third row. It is unscoped so that it can be used directly as an
// index.
enum Family : std::size_t { k4x, wenna, drusa };

// Shared shell of the factory commands: runs the body behind the C boundary helper and converts
// its status to int.
template <class Body>
int entry(Body body) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return static_cast<int>(body()); });
}

// Runs one fixed row on one device. The caller's family code is handed to the engine with it and
// has no influence on which row is used.
int port_command(const FactoryRow& row, SDMDevice* device, const char* file, std::uint32_t family) {
    return entry([&] { return morix::factory::run_port(row, device, file, family); });
}

// Runs one fixed row over the adapters instead of a given device, so it takes no device but a
// filter, which goes to the engine unchanged.
int walk_command(const FactoryRow& row, const char* file, std::uint32_t family, std::uint32_t filter) {
    return entry([&] { return morix::factory::run_walk(row, file, family, filter); });
}

}  // namespace

extern "C" {

// Both a public function and the operation behind the Wenna and Drusa rows. The name says active,
// but `region` decides: the default rows call it with the default area's region.
int UpdateAdapterActiveConfigAreaFromFile(SDMDevice* device, const char* file, uint32_t region) {
    return write(writer("UpdateAdapterActiveConfigAreaFromFile", kWennaWriterChips, build, region), device, file);
}

// Differs from the function above in its chip list and builder; the region is again the caller's
// choice.
int UpdateAdapterActiveConfigAreaFromFileForK4X(SDMDevice* device, const char* file, uint32_t region) {
    return write(writer("UpdateAdapterActiveConfigAreaFromFileForK4X", kK4xChips, build_k4x, region), device, file);
}

// The row is fixed by the function itself, here K4X in the active table.
int FABWERKUpdateActiveCfgFromFileToK4XHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return port_command(kActiveRows[k4x], device, file, family);
}

int FABWERKUpdateActiveCfgFromFileToWennaHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return port_command(kActiveRows[wenna], device, file, family);
}

int FABWERKUpdateActiveCfgFromFileToDrusaHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return port_command(kActiveRows[drusa], device, file, family);
}

// Passes the whole area instead of one row, so here the family code selects the row to run.
int FABWERKUpdateActiveCfgFromFileToHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_area_port(kActiveArea, device, file, family); });
}

// The walk form of the K4X row: same chips and same port operation as the single-port command,
// repeated by the engine.
int FABWERKUpdateActiveCfgFromFileToAllK4XHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return walk_command(kActiveRows[k4x], file, family, ssdidFilter);
}

int FABWERKUpdateActiveCfgFromFileToAllWennaHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return walk_command(kActiveRows[wenna], file, family, ssdidFilter);
}

int FABWERKUpdateActiveCfgFromFileToAllDrusaHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return walk_command(kActiveRows[drusa], file, family, ssdidFilter);
}

// Like the area port command, leaves the choice of the row to the family code, and adds the filter
// for the walk.
int FABWERKUpdateActiveCfgFromFileToAllHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_area_walk(kActiveArea, file, family, ssdidFilter); });
}

// From here on the commands mirror the active ones one for one, with kDefaultRows and kDefaultArea
// in place of the active tables.
int FABWERKUpdateDefaultCfgFromFileToK4XHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return port_command(kDefaultRows[k4x], device, file, family);
}

int FABWERKUpdateDefaultCfgFromFileToWennaHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return port_command(kDefaultRows[wenna], device, file, family);
}

int FABWERKUpdateDefaultCfgFromFileToDrusaHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return port_command(kDefaultRows[drusa], device, file, family);
}

// A family code without a row yields the default area's write failure.
int FABWERKUpdateDefaultCfgFromFileToHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_area_port(kDefaultArea, device, file, family); });
}

int FABWERKUpdateDefaultCfgFromFileToAllK4XHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return walk_command(kDefaultRows[k4x], file, family, ssdidFilter);
}

int FABWERKUpdateDefaultCfgFromFileToAllWennaHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return walk_command(kDefaultRows[wenna], file, family, ssdidFilter);
}

int FABWERKUpdateDefaultCfgFromFileToAllDrusaHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return walk_command(kDefaultRows[drusa], file, family, ssdidFilter);
}

// The walk over the default area, with the row chosen by family code as in the active area's walk.
int FABWERKUpdateDefaultCfgFromFileToAllHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_area_walk(kDefaultArea, file, family, ssdidFilter); });
}

}  // extern "C"
