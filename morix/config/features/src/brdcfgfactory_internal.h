// The engine of the factory (FABWERK) configuration-area commands: one table
// of rows per area, each row a family of ports (HBA type code and chip types)
// and what runs on each of them. The exported commands are thin entries over
// run_port, run_walk and their by-type forms, so that an area adds rows, not
// loops.
#pragma once

#include "morix_boundary.h"

#include "morix/chiptype.h"
#include "morix/sdmdevice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morix::factory {

// What a row runs on one port it takes: the area's per-port operation, with
// its own messages.
using PortOperation = std::uint32_t (*)(SDMDevice* device, const char* file);

// A walk's file name for one port, made from the name the operator gave;
// none fails that port (status 1) and the walk goes on.
using PortFileName = std::optional<std::string> (*)(const SDMDevice& device, std::string_view given);

// One HBA type and the chip types a row takes with it, for rows that serve
// several types.
struct TypeChips {
    std::uint32_t hba_type;
    std::span<const CoreYdqType> chips;
};

struct FactoryRow {
    const char* port_name;   // the per-port command, for its log lines
    const char* walk_name;   // the command over every adapter
    std::uint32_t hba_type;  // the operator's HBA or family code
    std::span<const CoreYdqType> chips;
    PortOperation operation;
    std::uint32_t preset;              // a port the row does not take, or no port
    std::uint32_t walk_failure;        // a walk in which any port failed
    std::uint32_t none_ran;            // a walk that ran on no port
    bool file_check;                   // the area's general commands check the file before any adapter
    bool filter;                       // the walk takes a subsystem device id filter
    PortFileName file_name = nullptr;  // none: every port gets the file as given
    bool walk_checks_file = false;     // the walk checks the file itself, after the device list
    // A row serving several HBA types names its pairs; hba_type and chips
    // are then not used.
    std::span<const TypeChips> pairs = {};
    // What counts as a failed port in a walk; none: any status but 0.
    bool (*port_failed)(std::uint32_t status) = nullptr;
    // A walk without failures answers 0, not the last port's status.
    bool walk_answers_zero = false;
};

// An area's rows and its general commands, which pick the row by HBA type.
struct FactoryArea {
    const char* port_name;  // the general per-port command
    const char* walk_name;  // the general command over every adapter
    std::span<const FactoryRow> rows;
    std::uint32_t unknown_type;       // the general port command: no port, or an HBA type no row serves
    std::uint32_t walk_unknown_type;  // the general walk: an HBA type no row serves
};

// The operator's family (HBA type) codes of the converged families and the
// chip types each family's port commands take.
namespace families {
inline constexpr std::uint32_t kK4xFamily = 2;
inline constexpr std::uint32_t kWennaFamily = 3;
inline constexpr std::uint32_t kDrusaFamily = 6;
inline constexpr std::array<CoreYdqType, 3> kK4xChips = {16, 17, 18};
inline constexpr std::array<CoreYdqType, 2> kWennaChips = {21, 24};
inline constexpr std::array<CoreYdqType, 1> kDrusaChips = {26};
}  // namespace families

// The subsystem device id filter that takes every port.
inline constexpr std::uint32_t kEveryPort = 0xFFFF;

// The row serving `hbaType`, or null.
const FactoryRow* row_of(const FactoryArea& area, std::uint32_t hbaType);

// Whether the row serves the HBA type at all.
bool row_serves(const FactoryRow& row, std::uint32_t hbaType);

// Whether the row takes a physical port of this chip type for `hbaType`.
bool row_takes(const FactoryRow& row, CoreYdqType chip, std::uint32_t hbaType);

// The per-port command: the preset for no port ("Adapter not found!"), and
// silently for a virtual port or one the row does not take; else the
// operation's status.
std::uint32_t run_port(const FactoryRow& row, SDMDevice* device, const char* file, std::uint32_t hbaType);

// The command over every adapter: each port the row takes and the filter
// passes, once per adapter (the port CheckAdapterFlashUpdateStatus chooses),
// in device list order; 8 for an empty device list, then the file check
// when the row's walk makes it.
std::uint32_t run_walk(const FactoryRow& row, const char* file, std::uint32_t hbaType, std::uint32_t filter);

// The same walk with the caller's own call per taken port in place of the
// row's operation (for operations that take more than a file).
using PortCall = std::function<std::uint32_t(SDMDevice& device)>;
std::uint32_t run_walk_with(const FactoryRow& row, const char* file, std::uint32_t hbaType, std::uint32_t filter,
                            const PortCall& call);

// The general forms: the row of `hbaType`, after the file check when the
// area's rows ask for it; the area's unknown-type result without a row.
std::uint32_t run_area_port(const FactoryArea& area, SDMDevice* device, const char* file, std::uint32_t hbaType);
std::uint32_t run_area_walk(const FactoryArea& area, const char* file, std::uint32_t hbaType, std::uint32_t filter);

// A factory command's C entry: the body's status, or the boundary's for an
// exception it throws.
template <class Body>
std::uint32_t entry(Body body) {
    return morix::at_c_boundary<morix::ToolOutcomes>(body);
}

// A save walk's file name: "<model>_<instance>_" (the display model made fit
// for a file name) before the last component of the given name; none for an
// empty given name or a result over 255 characters.
std::optional<std::string> model_instance_file_name(const SDMDevice& device, std::string_view given);

}  // namespace morix::factory
