/*
 * Builds the instances of three NIC port classes out of the adapter tree. Each class is a
 * ClassFamily that pairs the shared walk over NIC entries and the interface-name key with its own
 * fill function, and the handler macros at the end bind the families to the read requests. The two
 * statistics classes are table-driven: a fill function asks the library to refresh the adapter's
 * counters, then fill_counters turns each name and word pair of a table into one property. The
 * refresh has to come before the copy, because the values are read straight from the tree's
 * records.
 */
#include "nic_port_stats.h"

#include "fc_chip_types.h"
#include "nic_ethernet_port.h"

#include "morix/morix_api.h"

#include <array>
#include <cstring>

namespace provider::nic {
namespace {

using pattern::TreeEntry;

// The XGMAC statistics record's words 0 to 103 (the last 16 are not shown).
constexpr std::array<CounterField, 104> kXgmacCounters{{
    {"txPkts", 0}, {"txOctets", 1}, {"txMulticastPkts", 2}, {"txBroadcastPkts", 3}, {"txUnicastPkts", 4},
    {"txControlPkts", 5}, {"txPausePkts", 6}, {"txPkts64Octets", 7}, {"txPkts65to127Octets", 8},
    {"txPkts128to255Octets", 9}, {"txPkts256to511Octets", 10}, {"txPkts512to1023Octets", 11},
    {"txPkts1024to1518Octets", 12}, {"txPkts1519toMaxOctets", 13}, {"txUndersizePkts", 14}, {"txOversizePkts", 15},
    {"rxOctets", 16}, {"rxOctetsOK", 17}, {"rxPkts", 18}, {"rxPktsOK", 19}, {"rxBroadcastPkts", 20},
    {"rxMulticastPkts", 21}, {"rxUnicastPkts", 22}, {"rxUndersizePkts", 23}, {"rxOversizePkts", 24},
    {"rxJabberPkts", 25}, {"rxUndersizeFCSerrorPkts", 26}, {"rxDropEvents", 27}, {"rxFCSerrorPkts", 28},
    {"rxAlignError", 29}, {"rxLengthError", 30}, {"rxSymbolError", 31}, {"rxInternalMACError", 32},
    {"rxPkts64Octets", 33}, {"rxPkts65to127Octets", 34}, {"rxPkts128to255Octets", 35}, {"rxPkts256to511Octets", 36},
    {"rxPkts512to1023Octets", 37}, {"rxPkts1024to1518Octets", 38}, {"rxPkts1519toMaxOctets", 39},
    {"rxControlPkts", 40}, {"rxPausePkts", 41}, {"txCBFCPauseFrames0", 42}, {"txCBFCPauseFrames1", 43},
    {"txCBFCPauseFrames2", 44}, {"txCBFCPauseFrames3", 45}, {"txCBFCPauseFrames4", 46}, {"txCBFCPauseFrames5", 47},
    {"txCBFCPauseFrames6", 48}, {"txCBFCPauseFrames7", 49}, {"txFCoEPkts", 50}, {"txMgmtPkts", 51},
    {"rxCBFCPauseFrames0", 52}, {"rxCBFCPauseFrames1", 53}, {"rxCBFCPauseFrames2", 54}, {"rxCBFCPauseFrames3", 55},
    {"rxCBFCPauseFrames4", 56}, {"rxCBFCPauseFrames5", 57}, {"rxCBFCPauseFrames6", 58}, {"rxCBFCPauseFrames7", 59},
    {"rxFCoEPkts", 60}, {"rxMgmtPkts", 61}, {"rxNICfifoDrop", 62}, {"rxFCoEfifoDrop", 63}, {"rxMgmtfifoDrop", 64},
    {"rxPktsPriority0", 65}, {"rxPktsPriority1", 66}, {"rxPktsPriority2", 67}, {"rxPktsPriority3", 68},
    {"rxPktsPriority4", 69}, {"rxPktsPriority5", 70}, {"rxPktsPriority6", 71}, {"rxPktsPriority7", 72},
    {"txPktsPriority0", 73}, {"txPktsPriority1", 74}, {"txPktsPriority2", 75}, {"txPktsPriority3", 76},
    {"txPktsPriority4", 77}, {"txPktsPriority5", 78}, {"txPktsPriority6", 79}, {"txPktsPriority7", 80},
    {"rxPktsDiscardPriority0", 81}, {"rxPktsDiscardPriority1", 82}, {"rxPktsDiscardPriority2", 83},
    {"rxPktsDiscardPriority3", 84}, {"rxPktsDiscardPriority4", 85}, {"rxPktsDiscardPriority5", 86},
    {"rxPktsDiscardPriority6", 87}, {"rxPktsDiscardPriority7", 88}, {"txCalled", 89}, {"rxError", 90},
    {"txError", 91}, {"csummed", 92}, {"rxLroFrames", 93}, {"rxBytes", 94}, {"txBytes", 95}, {"rxLroBytes", 96},
    {"lsoTxOk", 97}, {"xmitOn", 98}, {"xmitOff", 99}, {"skbAllocFailure", 100}, {"nullRxBuf", 101},
    {"rxDmaMapError", 102}, {"txDmaMapError", 103},
}};

// The NIC statistics record's counters at their words.
constexpr std::array<CounterField, 34> kNicCounters{{
    {"lroSessions", 0}, {"lsoTxOk", 1}, {"skbAllocFailure", 2}, {"csummed", 3}, {"txFramesUcast", 20},
    {"txFramesMcast", 21}, {"txFramesBcast", 22}, {"txBytesUcast", 23}, {"txBytesMcast", 24}, {"txBytesBcast", 25},
    {"txOk", 26}, {"txErrorCnt", 27}, {"AvgTxBF", 28}, {"txCalled", 29}, {"txBytes", 30}, {"txDmaMapError", 31},
    {"xmitOn", 32}, {"xmitOff", 33}, {"rxFramesUcast", 50}, {"rxFramesMcast", 51}, {"rxFramesBcast", 52},
    {"rxBytesUcast", 53}, {"rxBytesMcast", 54}, {"rxBytesBcast", 55}, {"rxOk", 56}, {"rxErrorCnt", 57},
    {"AvgRxBF", 58}, {"rxErrorResource", 59}, {"rxLroFrames", 60}, {"rxLroBytes", 61}, {"AvgLroBF", 62},
    {"rxBytes", 63}, {"rxDmaMapError", 64}, {"nullRxBuf", 65},
}};

// Reads one 64-bit counter by its position in the record. The offset is the word times eight, so
// word 20 (txFramesUcast) is read from byte 160. A word past the end of the record gives 0 instead
// of reading beyond it.
template <class Record>
CMPIUint64 counter_word(const Record& record, std::size_t word) {
    // The record must be a whole number of 64-bit words, or the bound below would cut off a
    // partial last word.
    static_assert(sizeof(Record) % sizeof(CMPIUint64) == 0);
    CMPIUint64 value = 0;
    // Copying the bytes avoids reading the record through a pointer of an unrelated type.
    if (word < sizeof(Record) / sizeof value)
        std::memcpy(&value, reinterpret_cast<const char*>(&record) + word * sizeof value, sizeof value);
    return value;
}

// The broker is unused; the parameter is there because the fill functions of all three families
// share one signature.
void fill_port(const CmpiBroker&, CmpiInstance& instance, const TreeEntry& entry) {
    // A reference into the tree, not a copy, so the link state below is read after the refresh
    // call and not before it.
    const _morix_nic_info_t& nic = entry.protocol->NICInfo;
    instance.setProperty("InstanceID", pattern::nic_if_name(entry));
    instance.setProperty("SerialNumber", field_text(entry.adapter->SerialNumber));
    instance.setProperty("ManagementFunctionName", pattern::nic_if_name(entry));
    instance.setProperty("MACAddress", std::string(MACAddressToString(nic.PortProps.PhysicalAddr)));
    instance.setProperty("PortNumber", CMPIUint8{entry.port->PortNumber});
    (void)MORIX_RefreshLinkProps(entry.adapter);
    // The property is inverted against common usage: 0 means the link is up, and 1 stands for
    // every other link state.
    instance.setProperty("LinkStatus", CMPISint32{nic.LinkProps.LinkState == CNA_LINK_STATE_UP ? 0 : 1});
}

// The record type is a template parameter, so one loop serves both statistics records. The table
// decides which words are published, so a new counter needs just a new row there, with the array's
// size raised to match.
template <class Record>
void fill_counters(CmpiInstance& instance, const Record& record, std::span<const CounterField> counters) {
    for (const CounterField& counter : counters)
        instance.setProperty(counter.name, counter_word(record, counter.word));
}

// The refresh result is ignored: if the call fails, the instance is still filled with whatever
// counters the tree holds.
void fill_xgmac(const CmpiBroker&, CmpiInstance& instance, const TreeEntry& entry) {
    instance.setProperty("InstanceID", pattern::nic_if_name(entry));
    (void)MORIX_RefreshEthernetStats(entry.adapter);
    fill_counters(instance, entry.protocol->NICInfo.XGMACStats, kXgmacCounters);
}

// Same steps as fill_xgmac on the driver's own record. Some property names, such as txCalled and
// csummed, occur in both tables but at different words, so the tables can't be swapped.
void fill_nic_stats(const CmpiBroker&, CmpiInstance& instance, const TreeEntry& entry) {
    instance.setProperty("InstanceID", pattern::nic_if_name(entry));
    (void)MORIX_RefreshEthernetStats(entry.adapter);
    fill_counters(instance, entry.protocol->NICInfo.NICStats, kNicCounters);
}

// The list ends with a null pointer, which has to stay last when a key is added.
const char* kKeys[] = {"InstanceID", nullptr};

const pattern::ClassFamily kPortFamily{"Port", kKeys, pattern::nic_entries, pattern::nic_if_name, fill_port};
const pattern::ClassFamily kXgmacFamily{"Port_XGMAC_Stats", kKeys, pattern::nic_entries, pattern::nic_if_name,
                                        fill_xgmac};
const pattern::ClassFamily kNicStatsFamily{"Port_NIC_Stats", kKeys, pattern::nic_entries, pattern::nic_if_name,
                                           fill_nic_stats};

}  // namespace

// Both spans view constant arrays with static storage, so callers may keep them for the life of
// the program.
std::span<const CounterField> xgmac_counters() { return kXgmacCounters; }
std::span<const CounterField> nic_counters() { return kNicCounters; }

}  // namespace provider::nic

CLASS_READ_HANDLERS(Port, provider::nic::kPortFamily)
CLASS_READ_HANDLERS(Port_XGMAC_Stats, provider::nic::kXgmacFamily)
CLASS_READ_HANDLERS(Port_NIC_Stats, provider::nic::kNicStatsFamily)
