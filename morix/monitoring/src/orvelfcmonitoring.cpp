// The FCoE engine's FC statistics: the port and LIF counters of an engine
// port read and shown, and a block shown that a caller holds.
#include "orvelmonitoring_internal.h"

#include "morix/orvelutils.h"

namespace morix::monitoring {

// clang-format off
const std::array<StatFieldTable, 10> FCLIFStatTable = {{
    {STAT_FIELD_TITLE, "\nFC LIF Statistics", "FCLIFStatistics", "/FCLIFStatistics", nullptr, 0, STAT_TYPE_TITLE},
    {0, "\nNumber of Packets (Egress)", "<NumberOfPackets_Egress>", "</NumberOfPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {8, "Number of Packets (Ingress)", "<NumberOfPackets_Ingress>", "</NumberOfPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {16, "Number of Bytes (Egress)", "<NumberOfBytes_Egress>", "</NumberOfBytes_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {24, "Number of Bytes (Ingress)", "<NumberOfBytes_Ingress>", "</NumberOfBytes_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {32, "\nNumber of Errors (Egress)", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {40, "Number of Errors (Ingress)", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {48, "Number of Dropped Packets (Egress)", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {56, "Number of Dropped Packets (Ingress)", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    kEngineTableEnd,
}};
// clang-format on

// The element names reuse the eight names of the CPU LIF counters.
// clang-format off
const std::array<StatFieldTable, 26> FCPortStatTable = {{
    {STAT_FIELD_TITLE, "\nFC Port Statistics", "FCPortStatistics", "/FCPortStatistics", nullptr, 0, STAT_TYPE_TITLE},
    {0, "\nNumber of Frames Received, Class 2", "<NumberOfPackets_Egress>", "</NumberOfPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {8, "Number of Frames Received, Class 3", "<NumberOfPackets_Ingress>", "</NumberOfPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {16, "Number of Frames Received, Class F", "<NumberOfBytes_Egress>", "</NumberOfBytes_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {24, "Number of Frames Received, Other", "<NumberOfBytes_Ingress>", "</NumberOfBytes_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {32, "\nNumber of Frames Transmitted, Class 2", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {40, "Number of Frames Transmitted, Class 3", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {48, "Number of Frames Transmitted, Class F", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {56, "Number of Frames Transmitted, Other", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {64, "\nNumber of Words Received, Class 2", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {72, "Number of Words Received, Class 3", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {80, "Number of Words Received, Class F", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {88, "Number of Words Received, Other", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {96, "\nNumber of Words Transmitted, Class 2", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {104, "Number of Words Transmitted, Class 3", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {112, "Number of Words Transmitted, Class F", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {120, "Number of Words Transmitted, Other", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {128, "\nNumber of Bad Frames Received, Class 2", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {136, "\nNumber of Bad Frames Received, Class 3", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {144, "Number of Bad Frames Received, Class F", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {152, "Number of Bad Frames Received, Other", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {160, "\nNumber of Bad Frames Transmitted, Class 2", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {168, "Number of Bad Frames Transmitted, Class 3", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {176, "Number of Bad Frames Transmitted, Class F", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {184, "Number of Bad Frames Transmitted, Other", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    kEngineTableEnd,
}};
// clang-format on

}  // namespace morix::monitoring

namespace {

using morix::monitoring::FCLIFStatTable;
using morix::monitoring::FCPortStatTable;

// Engine port 0's contexts; engine port 1's follow them.
constexpr std::uint32_t kPortContext = 4;
// The result of engine_port() is added to these bases, so engine port 1 reads its LIF counters
// with context 2 + 1 = 3 and its port counters with 4 + 1 = 5. The bases lie two apart: an index
// of 2 would turn a LIF request into context 4, which belongs to the port counters.
constexpr std::uint32_t kLifContext = 2;

// Both entry points below take their table from here, so a block is laid out the same way whether
// it was just read or handed in. Any nonzero lif selects the LIF table. The bare pointer carries
// no row count, which is why both tables must keep kEngineTableEnd as their last row.
const StatFieldTable *fc_table(int lif) { return lif != 0 ? FCLIFStatTable.data() : FCPortStatTable.data(); }

}  // namespace

extern "C" {

// Describes one statistics request and leaves the work to run_engine_statistics(), whose result
// goes back unchanged. The lif flag picks the information type, the context, the table and the
// title, and these must agree, or counters would be shown under the wrong labels. For lif = 1 on
// engine port 1 they are ORVEL_INFO_LIF_STATS, context 3 and FCLIFStatTable.
uint32_t GetOrvelStatisticsFC(SDMDevice *device, int lif, int port) {
    using namespace morix::monitoring;
    // The braced values fill the parameter by position, so their order must follow its
    // declaration. PrintFCStatistics is handed over as a function and not called here. The port
    // goes in as given, while the context is built from what engine_port() makes of it.
    return run_engine_statistics(
        device, port,
        {"GetOrvelStatisticsFC", lif != 0 ? ORVEL_INFO_LIF_STATS : ORVEL_INFO_PORT_STATS,
         (lif != 0 ? kLifContext : kPortContext) + engine_port(port), EnginePortChoice::chosen_via_given, fc_table(lif),
         PrintFCStatistics, port_title(lif != 0 ? "FCt LIF Statistics Details" : "FC Port Statistics Details", port),
         "Error getting FC statistics of selected FCoE engine", MORIX_ORVEL_FC_STATS_FAILED, false});
}

// Shows counters the caller already holds, without a request to the engine, through the same
// printer and tables that GetOrvelStatisticsFC() uses. The block is not compared with lif here, so
// the flag must match what the data is. Port comes before lif here but after it in
// GetOrvelStatisticsFC(); both are plain ints, so the compiler accepts them swapped.
void OrvelPrintFCStats(const uint8_t *data, uint16_t size, int port, int lif) {
    using namespace morix::monitoring;
    // The port number serves the title alone; the counters come from the block whatever port is
    // named.
    print_statistics_title(port_title(lif != 0 ? "FC LIF Statistics Details" : "FC Port Statistics Details", port));
    // The size travels with the block because the table's offsets do not tell how much the caller
    // holds. The last LIF counter starts at 56, so a full block takes 64 bytes; the last port
    // counter starts at 184, which makes 192.
    PrintFCStatistics(data, size, fc_table(lif));
}

}  // extern "C"
