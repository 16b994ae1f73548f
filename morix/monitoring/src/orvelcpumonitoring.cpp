// The FCoE engine's CPU statistics: its CPU LIF counters read and shown,
// and a CPU LIF block shown that a caller holds.
#include "orvelmonitoring_internal.h"

#include "morix/orvelutils.h"

namespace morix::monitoring {

// Every counter is 8 bytes; a title's close name is never shown.
// clang-format off
const std::array<StatFieldTable, 11> CPU_LIF_StatTable = {{
    {STAT_FIELD_TITLE, "\nNumber of Packets", "NumberOfPackets", "/NumberOfPackets", nullptr, 0, STAT_TYPE_TITLE},
    {0, "Number of Packets (Egress)", "<NumberOfPackets_Egress>", "</NumberOfPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {8, "Number of Packets (Ingress)", "<NumberOfPackets_Ingress>", "</NumberOfPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {16, "Number of Bytes (Egress)", "<NumberOfBytes_Egress>", "</NumberOfBytes_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {24, "Number of Bytes (Ingress)", "<NumberOfBytes_Ingress>", "</NumberOfBytes_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {STAT_FIELD_TITLE, "\nNumber of Errors", "NumberOfErrors", "/NumberOfErrors", nullptr, 0, STAT_TYPE_TITLE},
    {32, "Number of Errors (Egress)", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {40, "Number of Errors (Ingress", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {48, "Number of Dropped Packets (Egress)", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {56, "Number of Dropped Packets (Ingress)", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    kEngineTableEnd,
}};
// clang-format on

}  // namespace morix::monitoring

namespace {

using morix::monitoring::CPU_LIF_StatTable;

// Goes out as the context of the LIF statistics request below. The Ethernet read uses the same
// ORVEL_INFO_LIF_STATS data type with a context derived from its port, so this value is what makes
// the reply the CPU's counters.
constexpr std::uint32_t kCpuLifContext = 6;

}  // namespace

extern "C" {

// Hands the shared engine runner a description of the request, the table and printer for the
// reply, and the texts and status for a failure. The fields are positional, so their order must
// follow the runner's structure.
uint32_t GetOrvelStatisticsCPU(SDMDevice *device) {
    return morix::monitoring::run_engine_statistics(
        device, 0,
        {"GetOrvelStatisticsCPU", ORVEL_INFO_LIF_STATS, kCpuLifContext, morix::monitoring::EnginePortChoice::given,
         CPU_LIF_StatTable.data(), PrintLIFStatisticsCPU, "CPU Monitoring Details",
         "Error getting CPU statistics of selected FCoE engine", MORIX_ORVEL_CPU_STATS_FAILED, true});
}

// Makes no request to the engine: the caller supplies the block. The table expects eight 8-byte
// counters at offsets 0 to 56, so a full block is 64 bytes. The table and printer are those of the
// live read, so both show the counters alike.
void OrvelPrintCPULIFStats(const uint8_t *data, uint16_t size) {
    morix::monitoring::print_statistics_title("CPU LIF Statistics Details");
    PrintLIFStatisticsCPU(data, size, CPU_LIF_StatTable.data());
}

}  // extern "C"
