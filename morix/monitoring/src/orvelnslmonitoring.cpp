// The FCoE engine's network-interface (NSL) statistics: the port counters
// of an engine port read and shown, and a block shown that a caller holds.
#include "orvelmonitoring_internal.h"

#include "morix/orvelutils.h"

namespace morix::monitoring {

// The labels are the Ethernet port table's.
// clang-format off
const std::array<StatFieldTable, 53> NSL_PORT_StatTable = {{
    {STAT_FIELD_TITLE, "\nNSL Port Statistics", "NSLPortStatistics", "/NSLPortStatistics", nullptr, 0, STAT_TYPE_TITLE},
    {0, "Number of Transmitted Packets < 64 bytes", "<NumberofTransmittedPacketsLessThan64bytes>", "</NumberofTransmittedPacketsLessThan64bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {8, "Number of Transmitted Packets = 64 bytes", "<NumberofTransmittedPacketsEqual64bytes>", "</NumberofTransmittedPacketsEqual64bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {16, "Number of Transmitted Packets <= 127 bytes", "<NumberofTransmittedPacketsLessThanOrEqual127bytes>", "</NumberofTransmittedPacketsLessThanOrEqual127bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {24, "Number of Transmitted Packets <= 255 bytes", "<NumberofTransmittedPacketsLessThanOrEqual256bytes>", "</NumberofTransmittedPacketsLessThanOrEqual256bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {32, "Number of Transmitted Packets <= 511 bytes", "<NumberofTransmittedPacketsLessThanOrEqual512bytes>", "</NumberofTransmittedPacketsLessThanOrEqual512bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {40, "Number of Transmitted Packets <= 1023 bytes", "<NumberofTransmittedPacketsLessThanOrEqual1024bytes>", "</NumberofTransmittedPacketsLessThanOrEqual1024bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {48, "Number of Transmitted Packets <= 1518 bytes", "<NumberofTransmittedPacketsLessThanOrEqual1518bytes>", "</NumberofTransmittedPacketsLessThanOrEqual1518bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {56, "Number of Transmitted Packets <= 2047 bytes", "<NumberofTransmittedPacketsLessThanOrEqual2047bytes>", "</NumberofTransmittedPacketsLessThanOrEqual2047bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {64, "Number of Transmitted Packets <= 4095 bytes", "<NumberofTransmittedPacketsLessThanOrEqual4095bytes>", "</NumberofTransmittedPacketsLessThanOrEqual4095bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {72, "Number of Transmitted Packets <= 8191 bytes", "<NumberofTransmittedPacketsLessThanOrEqual8191bytes>", "</NumberofTransmittedPacketsLessThanOrEqual8191bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {80, "Number of Transmitted Packets <= 9215 bytes", "<NumberofTransmittedPacketsLessThanOrEqual9215bytes>", "</NumberofTransmittedPacketsLessThanOrEqual9215bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {88, "Number of Transmitted Packets >= 9216 bytes", "<NumberofTransmittedPacketsLessThanOrEqual9216bytes>", "</NumberofTransmittedPacketsLessThanOrEqual9216bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {96, "Total Number of Transmitted Packets (including those with error)", "<TotalNumberofTransmittedPackets_IncludingThoseWithError>", "</TotalNumberofTransmittedPackets_IncludingThoseWithError>", nullptr, 8, STAT_TYPE_COUNTER64},
    {104, "Number of Transmitted Bytes for Good Packets", "<NumberofTransmittedBytesforGoodPackets>", "</NumberofTransmittedBytesforGoodPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {112, "Number of Transmitted Good Packets", "<NumberofTransmittedGoodPackets>", "</NumberofTransmittedGoodPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {120, "Number of Transmitted Unicast Packets", "<NumberofTransmittedUnicastPackets>", "</NumberofTransmittedUnicastPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {128, "Number of Transmitted Multicast Packets", "<NumberofTransmittedMulticastPackets>", "</NumberofTransmittedMulticastPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {136, "Number of Transmitted Broadcast Packets", "<NumberofTransmittedBroadcastPackets>", "</NumberofTransmittedBroadcastPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {144, "Number of Transmitted Packets with VLAN tag", "<NumberofTransmittedPacketswithVLANtag>", "</NumberofTransmittedPacketswithVLANtag>", nullptr, 8, STAT_TYPE_COUNTER64},
    {152, "Number of Transmitted 802.3x Pause Control Packets", "<NumberofTransmitted_802_3x_PauseControlPackets>", "</NumberofTransmitted_802_3x_PauseControlPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {160, "Number of Transmitted Per-Priority Pause Packets", "<NumberofTransmittedPer-PriorityPausePackets>", "</NumberofTransmittedPer-PriorityPausePackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {168, "Number of Transmitted Packets with Error", "<NumberofTransmittedPacketswithError>", "</NumberofTransmittedPacketswithError>", nullptr, 8, STAT_TYPE_COUNTER64},
    {176, "Number of Received Packets < 64 bytes", "<NumberofReceivedPacketsLessThan64bytes>", "</NumberofReceivedPacketsLessThan64bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {184, "Number of Received Packets = 64 bytes", "<NumberofReceivedPacketsEqual64bytes>", "</NumberofReceivedPacketsEqual64bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {192, "Number of Received Packets <= 127 bytes", "<NumberofReceivedPacketsLessThanOrEqual127bytes>", "</NumberofReceivedPacketsLessThanOrEqual127bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {200, "Number of Received Packets <= 255 bytes", "<NumberofReceivedPacketsLessThanOrEqual255bytes>", "</NumberofReceivedPacketsLessThanOrEqual255bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {208, "Number of Received Packets <= 511 bytes", "<NumberofReceivedPacketsLessThanOrEqual511bytes>", "</NumberofReceivedPacketsLessThanOrEqual511bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {216, "Number of Received Packets <= 1023 bytes", "<NumberofReceivedPacketsLessThanOrEqual1023bytes>", "</NumberofReceivedPacketsLessThanOrEqual1023bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {224, "Number of Received Packets <= 1518 bytes", "<NumberofReceivedPacketsLessThanOrEqual1518bytes>", "</NumberofReceivedPacketsLessThanOrEqual1518bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {232, "Number of Received Packets <= 2047 bytes", "<NumberofReceivedPacketsLessThanOrEqual2047bytes>", "</NumberofReceivedPacketsLessThanOrEqual2047bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {240, "Number of Received Packets <= 4095 bytes", "<NumberofReceivedPacketsLessThanOrEqual4095bytes>", "</NumberofReceivedPacketsLessThanOrEqual4095bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {248, "Number of Received Packets <= 8191 bytes", "<NumberofReceivedPacketsLessThanOrEqual8191bytes>", "</NumberofReceivedPacketsLessThanOrEqual8191bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {256, "Number of Received Packets <= 9215 bytes", "<NumberofReceivedPacketsLessThanOrEqual9215bytes>", "</NumberofReceivedPacketsLessThanOrEqual9215bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {264, "Number of Received Packets >= 9216 bytes", "<NumberofReceivedPacketsLessThanOrEqual9216bytes>", "</NumberofReceivedPacketsLessThanOrEqual9216bytes>", nullptr, 8, STAT_TYPE_COUNTER64},
    {272, "Total Number of Received Packets (including those with error)", "<TotalNumberofReceivedPackets_IncludingThoseWithError>", "</TotalNumberofReceivedPackets_IncludingThoseWithError>", nullptr, 8, STAT_TYPE_COUNTER64},
    {280, "Number of Received Bytes for Good Packets", "<NumberofReceivedBytesforGoodPackets>", "</NumberofReceivedBytesforGoodPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {288, "Number of Received Good Packets", "<NumberofReceivedGoodPackets>", "</NumberofReceivedGoodPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {296, "Number of Received Unicast Packets", "<NumberofReceivedUnicastPackets>", "</NumberofReceivedUnicastPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {304, "Number of Received Multicast Packets", "<NumberofReceivedMulticastPackets>", "</NumberofReceivedMulticastPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {312, "Number of Received Broadcast Packets", "<NumberofReceivedBroadcastPackets>", "</NumberofReceivedBroadcastPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {320, "Number of Received Packets with VLAN tag", "<NumberofReceivedPacketsWithVLANtag>", "</NumberofReceivedPacketsWithVLANtag>", nullptr, 8, STAT_TYPE_COUNTER64},
    {328, "Number of Received Oversized Packets with Good CRC", "<NumberofReceivedOversizedPacketsWithGoodCRC>", "</NumberofReceivedOversizedPacketsWithGoodCRC>", nullptr, 8, STAT_TYPE_COUNTER64},
    {336, "Number of Received Oversized Packets", "<NumberofReceivedOversizedPackets>", "</NumberofReceivedOversizedPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {344, "Number of Received Packets Discarded by the MAC", "<NumberofReceivedPacketsDiscardedbytheMAC>", "</NumberofReceivedPacketsDiscardedbytheMAC>", nullptr, 8, STAT_TYPE_COUNTER64},
    {352, "Number of Received Undersized Packets with Good CRC", "<NumberofReceivedUndersizedPacketsWithGoodCRC>", "</NumberofReceivedUndersizedPacketsWithGoodCRC>", nullptr, 8, STAT_TYPE_COUNTER64},
    {360, "Number of Received Undersized Packets with Bad CRC", "<NumberofReceivedUndersizedPacketsWithBadCRC>", "</NumberofReceivedUndersizedPacketsWithBadCRC>", nullptr, 8, STAT_TYPE_COUNTER64},
    {368, "Number of Received Packets with CRC Error", "<NumberofReceivedPacketsWithCRCError>", "</NumberofReceivedPacketsWithCRCError>", nullptr, 8, STAT_TYPE_COUNTER64},
    {376, "Number of Received Packets with Length Error", "<NumberofReceivedPacketsWithLengthError>", "</NumberofReceivedPacketsWithLengthError>", nullptr, 8, STAT_TYPE_COUNTER64},
    {384, "Number of Received Oversized Packets with Bad CRC", "<NumberofReceivedOversizedPacketsWithBadCRC>", "</NumberofReceivedOversizedPacketsWithBadCRC>", nullptr, 8, STAT_TYPE_COUNTER64},
    {392, "Number of Received 802.3x Pause Control Packets", "<NumberofReceived_802_3x_PauseControlPackets>", "</NumberofReceived_802_3x_PauseControlPackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    {400, "Number of Received Per-Priority Pause Packets", "<NumberofReceivedPer-PriorityPausePackets>", "</NumberofReceivedPer-PriorityPausePackets>", nullptr, 8, STAT_TYPE_COUNTER64},
    kEngineTableEnd,
}};
// clang-format on

}  // namespace morix::monitoring

namespace {

using morix::monitoring::NSL_PORT_StatTable;

// Engine port 0's context; engine port 1's follows it.
constexpr std::uint32_t kPortContext = 2;

}  // namespace

extern "C" {

// Asked through the engine port's own device, unlike the other kinds.
uint32_t GetOrvelStatisticsNSL(SDMDevice *device, int port) {
    using namespace morix::monitoring;
    // The context picks the engine port: port 0 gives 2 + 0 = 2, port 1 gives 2 + 1 = 3, and port
    // 5 also gives 3, because engine_port turns each nonzero port into 1. The title takes the port
    // as given, so port 5 reads "(Port 5)". The values are matched to the fields of
    // EngineStatisticsCommand by position, so a field moved or inserted there needs the same
    // change here. The table and the walk belong together: the walk is handed this table to
    // interpret the block. The last value makes a nonzero engine status show the failure text too.
    return run_engine_statistics(
        device, port,
        {"GetOrvelStatisticsNSL", ORVEL_INFO_PORT_STATS, kPortContext + engine_port(port), EnginePortChoice::chosen,
         NSL_PORT_StatTable.data(), PrintNSLLIFStats, port_title("NSL Port Statistics Details", port),
         "Error getting Network Interface statistics (NSL) of selected FCoE engine", MORIX_ORVEL_NSL_STATS_FAILED,
         true});
}

// Sends no request to the engine: the caller supplies the block and its length, and both go to the
// walk unchanged, with no check for null or a short block here. The port selects nothing and only
// appears in the title, so it is up to the caller to pass the port the block came from. The
// table's counters are 8 bytes each at offsets 0 to 400, so a block that holds them all has at
// least 408 bytes. Nothing is returned, so a caller learns of no problem from this call.
void OrvelPrintNSLLIFStats(const uint8_t *data, uint16_t size, int port) {
    using namespace morix::monitoring;
    // The title goes out first because the walk prints the rows that belong under it. For port 1
    // it reads "NSL LIF Statistics Details (Port 1)", which differs from the "NSL Port Statistics
    // Details" of the command that reads the engine, so the two outputs can be told apart. It is
    // printed without a test of the output mode here, whereas the engine command hands its title
    // over as text for text mode only.
    print_statistics_title(port_title("NSL LIF Statistics Details", port));
    // The walk and the table are the same as in GetOrvelStatisticsNSL, so the block must have the
    // same layout; for example, the transmitted good packets are the 8 bytes at offset 112. A
    // change to a row of the table therefore alters both outputs. The table's 53 rows are one
    // title, 51 counters and the end row. The walk gets the block's size but no row count, so the
    // end row has to stay last to mark where the table stops.
    PrintNSLLIFStats(data, size, NSL_PORT_StatTable.data());
}

}  // extern "C"
