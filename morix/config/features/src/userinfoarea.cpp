// The user-information area (region 0x80) of the converged families from a
// data file: the Wenna/Drusa and the K4X writers over the area writer, and
// the area's factory commands as rows of the factory engine.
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

// Writes the user-information area of an adapter from a data file, for one port or in a walk over
// adapters. Two writer descriptions hold what differs between the chip groups, and three factory
// rows tie a chip family to one of the exported writers. A FABWERK command passes its row, or the
// whole row table, to the factory engine; the row's operation is an UpdateAdapter function, which
// hands its writer description to the area writer along with the callback that builds the image.
// The tables are constants, so calls share no changing state here.
constexpr std::uint32_t kFailed = USER_INFO_AREA_WRITE_FAILED;
using namespace morix::factory::families;

// The Wenna and the Drusa rows both name the writer that uses this list, yet carry chip lists of
// their own, so a chip type added to a row does not reach the writer by itself.
constexpr std::array<CoreYdqType, 3> kWennaWriterChips = {21, 24, 26};

std::uint32_t build(SDMDevice* device, const char* file, std::span<std::uint8_t> area) {
    return updateUserInfoBuffer(device, file, area.data(), static_cast<std::uint32_t>(area.size()),
                                USER_INFO_AREA_REGION);
}

// K4X images have a builder of their own; the test helper for them leaves the last 32-bit word out
// of the checksum sum. The signature matches build, so either fits the writer's callback.
std::uint32_t build_k4x(SDMDevice* device, const char* file, std::span<std::uint8_t> area) {
    return updateUserInfoBufferForK4X(device, file, area.data(), static_cast<std::uint32_t>(area.size()),
                                      USER_INFO_AREA_REGION);
}

constexpr AreaWriter writer(const char* fn, std::span<const CoreYdqType> chips,
                            morix::featurecfg::AreaBuilder builder) {
    // The progress text takes an unsigned number and then a string, so the order of its two
    // placeholders is part of the contract with the area writer.
    return {.fn = fn,
            .chips = chips,
            .region = USER_INFO_AREA_REGION,
            .fixed_length = USER_INFO_AREA_WRITE_SIZE,
            .build = builder,
            .area = "User Info region",
            .progress = "Updating User Info region of HBA instance %u - %s...",
            .write_failed = kFailed,
            .locked = false};
}

constexpr AreaWriter kWriter = writer("UpdateAdapterUserInfoAreaFromFile", kWennaWriterChips, build);
constexpr AreaWriter kK4xWriter = writer("UpdateAdapterUserInfoAreaFromFileForK4X", kK4xChips, build_k4x);

// Failure codes and checks are the same for each family; a row differs in names, family code,
// chips and operation. A walk in which none ran is given 0, not kFailed.
constexpr FactoryRow row(const char* port, const char* walk, std::uint32_t family, std::span<const CoreYdqType> chips,
                         morix::factory::PortOperation operation) {
    return {.port_name = port,
            .walk_name = walk,
            .hba_type = family,
            .chips = chips,
            .operation = operation,
            .preset = kFailed,
            .walk_failure = kFailed,
            .none_ran = 0,
            .file_check = true,
            .filter = true,
            .walk_checks_file = true};
}

// The order counts: the references below pick rows by index, so a new row belongs at the end.
constexpr std::array kRows = {
    row("FABWERKUpdateUserInfoRegionFromFileToK4XHBAPort", "FABWERKUpdateUserInfoRegionFromFileToAllK4XHBAs",
        kK4xFamily, kK4xChips, UpdateAdapterUserInfoAreaFromFileForK4X),
    row("FABWERKUpdateUserInfoRegionFromFileToWennaHBAPort", "FABWERKUpdateUserInfoRegionFromFileToAllWennaHBAs",
        kWennaFamily, kWennaChips, UpdateAdapterUserInfoAreaFromFile),
    row("FABWERKUpdateUserInfoRegionFromFileToDrusaHBAPort", "FABWERKUpdateUserInfoRegionFromFileToAllDrusaHBAs",
        kDrusaFamily, kDrusaChips, UpdateAdapterUserInfoAreaFromFile),
};
// A family code no row serves updates nothing: the area's failure.
constexpr FactoryArea kArea{"FABWERKUpdateUserInfoRegionFromFileToHBAPort",
                            "FABWERKUpdateUserInfoRegionFromFileToAllHBAs", kRows, kFailed, kFailed};
const FactoryRow& kK4xRow = kRows[0];
const FactoryRow& kWennaRow = kRows[1];
const FactoryRow& kDrusaRow = kRows[2];

using morix::factory::entry;

}  // namespace

extern "C" {

// Doubles as a public call and as the operation of two rows. Called directly, it does not pass
// through entry().
uint32_t UpdateAdapterUserInfoAreaFromFile(SDMDevice* device, const char* file) {
    return morix::featurecfg::write_area(kWriter, device, file);
}

uint32_t UpdateAdapterUserInfoAreaFromFileForK4X(SDMDevice* device, const char* file) {
    return morix::featurecfg::write_area(kK4xWriter, device, file);
}

uint32_t FABWERKUpdateUserInfoRegionFromFileToK4XHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kK4xRow, device, file, family); });
}

uint32_t FABWERKUpdateUserInfoRegionFromFileToWennaHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kWennaRow, device, file, family); });
}

uint32_t FABWERKUpdateUserInfoRegionFromFileToDrusaHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_port(kDrusaRow, device, file, family); });
}

// Here the family code selects the row from kArea, while the commands above are bound to one row
// and hand the code on to the engine.
uint32_t FABWERKUpdateUserInfoRegionFromFileToHBAPort(SDMDevice* device, const char* file, uint32_t family) {
    return entry([&] { return morix::factory::run_area_port(kArea, device, file, family); });
}

uint32_t FABWERKUpdateUserInfoRegionFromFileToAllK4XHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kK4xRow, file, family, ssdidFilter); });
}

uint32_t FABWERKUpdateUserInfoRegionFromFileToAllWennaHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kWennaRow, file, family, ssdidFilter); });
}

uint32_t FABWERKUpdateUserInfoRegionFromFileToAllDrusaHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_walk(kDrusaRow, file, family, ssdidFilter); });
}

uint32_t FABWERKUpdateUserInfoRegionFromFileToAllHBAs(const char* file, uint32_t family, uint32_t ssdidFilter) {
    return entry([&] { return morix::factory::run_area_walk(kArea, file, family, ssdidFilter); });
}

}  // extern "C"
