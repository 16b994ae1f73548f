// The FCoE engine's Ethernet statistics: the port and LIF counters of an
// engine port read and shown, a block shown that a caller holds, and the
// raw read of Ethernet port 0 (the XGMAC block) that the converged
// statistics decode.
#include "orvelmonitoring_internal.h"

#include "coreutil_internal.h"

#include "morix/logmessage.h"
#include "morix/orvelutils.h"

#include <algorithm>
#include <cstring>

namespace morix::monitoring {

// clang-format off
const std::array<StatFieldTable, 10> EthernetLIFStatTable = {{
    {STAT_FIELD_TITLE, "\nEthernet LIF Port Statistics", "EthernetLIFPortStatistics", "/EthernetLIFPortStatistics", nullptr, 0, STAT_TYPE_TITLE},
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
const std::array<StatFieldTable, 53> EthernetPortStatTable = {{
    {STAT_FIELD_TITLE, "\nEthernet Port Statistics", "EthernePortStatistics", "/EthernePortStatistics", nullptr, 0, STAT_TYPE_TITLE},
    {0, "Number of Transmitted Packets < 64 bytes", "<NumberOfPackets_Egress>", "</NumberOfPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {8, "Number of Transmitted Packets = 64 bytes", "<NumberOfPackets_Ingress>", "</NumberOfPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {16, "Number of Transmitted Packets <= 127 bytes", "<NumberOfBytes_Egress>", "</NumberOfBytes_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {24, "Number of Transmitted Packets <= 255 bytes", "<NumberOfBytes_Ingress>", "</NumberOfBytes_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {32, "Number of Transmitted Packets <= 511 bytes", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {40, "Number of Transmitted Packets <= 1023 bytes", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {48, "Number of Transmitted Packets <= 1518 bytes", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {56, "Number of Transmitted Packets <= 2047 bytes", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {64, "Number of Transmitted Packets <= 4095 bytes", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {72, "Number of Transmitted Packets <= 8191 bytes", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {80, "Number of Transmitted Packets <= 9215 bytes", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {88, "Number of Transmitted Packets >= 9216 bytes", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {96, "Total Number of Transmitted Packets (including those with error)", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {104, "Number of Transmitted Bytes for Good Packets", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {112, "Number of Transmitted Good Packets", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {120, "Number of Transmitted Unicast Packets", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {128, "Number of Transmitted Multicast Packets", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {136, "Number of Transmitted Broadcast Packets", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {144, "Number of Transmitted Packets with VLAN tag", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {152, "Number of Transmitted 802.3x Pause Control Packets", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {160, "Number of Transmitted Per-Priority Pause Packets", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {168, "Number of Transmitted Packets with Error", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {176, "Number of Received Packets < 64 bytes", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {184, "Number of Received Packets = 64 bytes", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {192, "Number of Received Packets <= 127 bytes", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {200, "Number of Received Packets <= 255 bytes", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {208, "Number of Received Packets <= 511 bytes", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {216, "Number of Received Packets <= 1023 bytes", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {224, "Number of Received Packets <= 1518 bytes", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {232, "Number of Received Packets <= 2047 bytes", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {240, "Number of Received Packets <= 4095 bytes", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {248, "Number of Received Packets <= 8191 bytes", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {256, "Number of Received Packets <= 9215 bytes", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {264, "Number of Received Packets >= 9216 bytes", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {272, "Total Number of Received Packets (including those with error)", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {280, "Number of Received Bytes for Good Packets", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {288, "Number of Received Good Packets", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {296, "Number of Received Unicast Packets", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {304, "Number of Received Multicast Packets", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {312, "Number of Received Broadcast Packets", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {320, "Number of Received Packets with VLAN tag", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {328, "Number of Received Oversized Packets with Good CRC", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {336, "Number of Received Oversized Packets", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {344, "Number of Received Packets Discarded by the MAC", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {352, "Number of Received Undersized Packets with Good CRC", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {360, "Number of Received Undersized Packets with Bad CRC", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {368, "Number of Received Packets with CRC Error", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {376, "Number of Received Packets with Length Error", "<NumberOfErrors_Egress>", "</NumberOfErrors_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {384, "Number of Received Oversized Packets with Bad CRC", "<NumberOfErrors_Ingress>", "</NumberOfErrors_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {392, "Number of Received 802.3x Pause Control Packets", "<NumberOfDroppedPackets_Egress>", "</NumberOfDroppedPackets_Egress>", nullptr, 8, STAT_TYPE_COUNTER64},
    {400, "Number of Received Per-Priority Pause Packets", "<NumberOfDroppedPackets_Ingress>", "</NumberOfDroppedPackets_Ingress>", nullptr, 8, STAT_TYPE_COUNTER64},
    kEngineTableEnd,
}};
// clang-format on

}  // namespace morix::monitoring

namespace {

using morix::monitoring::EthernetLIFStatTable;
using morix::monitoring::EthernetPortStatTable;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// The two base headings are shared by the live read and by the printing of a held block. Both pass
// them through port_title with the port, so a change of wording here shows in both outputs.
constexpr char kLifTitle[] = "Ethenet LIF Statistics Details";
constexpr char kPortTitle[] = "Ethenet Port Statistics Details";
// Used as the request context as it stands, without engine_port, because the raw read is tied to
// one fixed port and takes no port argument from its caller.
constexpr std::uint32_t kXgmacContext = 0;  // Ethernet port 0

// Any nonzero lif selects the LIF table, 0 the port table. The two describe different layouts:
// eight counters in 64 bytes against 51 counters in 408 bytes. Offset 8 is ingress packets in the
// first but transmitted packets of exactly 64 bytes in the second, so the table must match the
// kind of block being shown. The pointer carries no length; the closing kEngineTableEnd entry
// marks where the table stops.
const StatFieldTable *ethernet_table(int lif) {
    return lif != 0 ? EthernetLIFStatTable.data() : EthernetPortStatTable.data();
}

}  // namespace

extern "C" {

// Reads and shows one kind of counters for one port, the work being done by the shared engine
// runner. The value of lif decides three things at once: the data type requested, the table that
// decodes the reply, and the heading. They have to change together, since a port reply decoded
// with the LIF table would show size-class packet counts under error and byte titles.
uint32_t GetOrvelStatisticsEthernet(SDMDevice *device, int lif, int port) {
    using namespace morix::monitoring;
    // The port goes in twice: as given for the runner, and through engine_port as the context of
    // the request. Unlike the CPU read, which uses EnginePortChoice::given with port 0, this one
    // asks for chosen_via_given. The runner's result is returned unchanged.
    return run_engine_statistics(
        device, port,
        {"GetOrvelStatisticsEthernet", lif != 0 ? ORVEL_INFO_LIF_STATS : ORVEL_INFO_PORT_STATS, engine_port(port),
         EnginePortChoice::chosen_via_given, ethernet_table(lif), PrintEthernetLIFStats,
         port_title(lif != 0 ? kLifTitle : kPortTitle, port),
         "Error getting Ethernet statistics of selected FCoE engine", MORIX_ORVEL_ETHERNET_STATS_FAILED, false});
}

// Shows a block the caller already holds, with no request to the engine. Nothing here checks what
// kind of block it is, so lif must be the value the block was read with; otherwise the offsets
// pick the wrong counters. The port serves the heading alone and does not select any data.
void OrvelPrintEthernetStats(const uint8_t *data, uint16_t size, int port, int lif) {
    using namespace morix::monitoring;
    // The heading is printed first, and is built exactly as for the live read, so the same port
    // and lif give the same title in both.
    print_statistics_title(port_title(lif != 0 ? kLifTitle : kPortTitle, port));
    PrintEthernetLIFStats(data, size, ethernet_table(lif));
}

// Fetches the port counters of Ethernet port 0 as raw bytes, without decoding or printing them. It
// fills a request, sends it, reads the shared result record and copies at most size bytes to the
// caller. The number of bytes copied is logged but not returned, and any bytes of the buffer
// beyond it keep what they held before.
uint32_t GetLinuxXGMACStats(SDMDevice *device, uint8_t *buffer, uint32_t size) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // The request record is allocated for this call and is separate from the result record, which
    // is fetched afterwards. If the allocation fails, the function returns before anything is
    // sent.
    morix::CoreBlock<OrvelMgtRecord> request(static_cast<OrvelMgtRecord *>(CoreZMalloc(sizeof(OrvelMgtRecord))));
    if (!request) return MORIX_TOOL_OUT_OF_MEMORY;
    // The adapter is addressed by its device number. The operation fields ask for information, and
    // the data type and context narrow that to the port statistics of port 0, the same data type
    // GetOrvelStatisticsEthernet requests when lif is 0.
    request->iAdapter = device->DeviceNumber;
    request->iParam = ORVEL_OP_MANAGE;
    request->Operation = ORVEL_MANAGE_GET_INFO;
    request->InfoDataType = ORVEL_INFO_PORT_STATS;
    request->InfoContext = kXgmacContext;
    // This must come before GetOrvelMgtStatus, as the outcome is judged from the result record and
    // not from this call itself.
    OrvelManage(device, request.get());

    // The record is shared and not owned here, so it is only read, and what is needed from it is
    // copied out below.
    const OrvelMgtRecord *result = GetOrvelMgtStatus();
    // A missing record and a record with a nonzero status give the caller the same failure code.
    // The null test has to stand first, because the second test reads through the pointer.
    if (result == nullptr || result->Status != 0) {
        // The log line shows status 0 when there was no record at all, since a record whose status
        // is 0 never reaches this branch.
        TUVOLogMessage(kDebug, "GetLinuxXGMACStats: no statistics (status %u)", result == nullptr ? 0 : result->Status);
        return MORIX_XGMAC_STATS_FAILED;
    }
    // Without a buffer there is nowhere to copy to: as an empty reply.
    const std::uint32_t reply =
        static_cast<std::uint32_t>(std::clamp<std::int32_t>(result->TotalByteCount, 0, ORVEL_DATA_SIZE));
    // The reported byte count was limited to 0 through ORVEL_DATA_SIZE while still signed, so a
    // count of -1 becomes 0 and not a huge unsigned number. The caller's size is the second limit:
    // a reply of 408 bytes with a size of 200 copies 200, and with a size of 1000 copies 408. A
    // short buffer therefore gets the leading counters and no error.
    const std::uint32_t count = buffer == nullptr ? 0 : std::min(reply, size);
    // Logs the count after both limits, so it can be smaller than the total the result record
    // reported.
    TUVOLogMessage(kDebug, "GetOrvelParams: iBufSize=%d\n", static_cast<int>(count));
    // The reply is taken out of the shared result record before the
    // caller's buffer sees it; an empty one is no statistics.
    morix::CoreBlock<std::uint8_t> copy(static_cast<std::uint8_t *>(CoreZMalloc(count)));
    // Leaving here means the caller's buffer has not been touched.
    if (!copy) return MORIX_TOOL_OUT_OF_MEMORY;
    // The count cannot exceed ORVEL_DATA_SIZE, whatever total the record reported.
    std::memcpy(copy.get(), result->DataBytes, count);
    // The count is also no larger than size, so the caller must provide a buffer of at least size
    // bytes for the limit to hold.
    std::memcpy(buffer, copy.get(), count);
    // Reached only after the copy, so 0 tells the caller that the engine reported success, not
    // that the buffer was filled to its end.
    return 0;
}

}  // extern "C"
