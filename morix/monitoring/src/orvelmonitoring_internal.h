// The C++ side of "morix/orvelmonitoring.h": the engine's statistics field
// tables and the frame its statistics commands share.
#pragma once

#include "morix/orvelmonitoring.h"
#include "morix/orvelstattable.h"
#include "morix/sdmdevice.h"

#include <array>
#include <cstdint>
#include <string>

namespace morix::monitoring {

// The end row of the engine's field tables.
inline constexpr StatFieldTable kEngineTableEnd{STAT_FIELD_END, "", "", "", nullptr, 99, 0};

// The field tables, each ending with kEngineTableEnd.
extern const std::array<StatFieldTable, 11> CPU_LIF_StatTable;
extern const std::array<StatFieldTable, 10> EthernetLIFStatTable;
extern const std::array<StatFieldTable, 53> EthernetPortStatTable;
extern const std::array<StatFieldTable, 10> FCLIFStatTable;
extern const std::array<StatFieldTable, 26> FCPortStatTable;
extern const std::array<StatFieldTable, 53> NSL_PORT_StatTable;
extern const std::array<StatFieldTable, 194> ASICPortStatTable;

// A walk of a block through a field table (PrintLIFStatisticsCPU and its
// twins).
using BlockWalk = void (*)(const std::uint8_t *data, std::uint16_t size, const StatFieldTable *table);

// Whose engine port a command reads.
enum class EnginePortChoice {
    given,             // the given adapter port's, whatever the port argument
    chosen_via_given,  // the port argument's, asked through the given adapter port
    chosen,            // the port argument's, asked through that port's own device
};

// One statistics read of the engine and how it is shown.
struct EngineStatisticsCommand {
    const char *log_name;        // the name the message log shows
    std::uint32_t info_type;     // ORVEL_INFO_*
    std::uint32_t info_context;  // by the port argument, see engine_port()
    EnginePortChoice choice;
    const StatFieldTable *table;
    BlockWalk walk;
    std::string title;    // text mode
    const char *failure;  // shown as "<failure> (HBA %u - %s)!"
    std::uint32_t code;   // the result of a failed read
    bool refusal_shown;   // whether an engine status other than 0 shows the failure
};

// The engine port a port argument names in a request: 0 for 0, else 1.
std::uint32_t engine_port(int port);

// A title with its port: "<title> (Port <port>)".
std::string port_title(const char *title, int port);

// Reads the block and shows it; the command's result.
std::uint32_t run_engine_statistics(SDMDevice *device, int port, const EngineStatisticsCommand &command);

// A rule of 54 '-', the title and another rule, each on its own line.
void print_statistics_title(const std::string &title);

}  // namespace morix::monitoring
