// The NIC back end's partitioning, link, statistics, dump and interface
// parameter operations over the simulated host (part of test_api_nic): the
// NPAR record read by the tree build and on request, part by part; the
// setters and the active region across processes; the refreshes; the
// driver statistics and interface parameters through the simulated
// drivers; and what bad counts and interface names do.
#include "api_test_host.h"
#include "nic_test_host.h"
#include "nichelper.h"
#include "seams.h"

#include "bksim/nic.h"
#include "brenik/testing/live_heap.h"
#include "morix/nicnpar.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using apitest::json;
namespace nic = morix::api::nic;

// Runs the MORIX NIC calls against a simulated two-port adapter and checks three things: the
// returned status, the adapter entry in the library's tree and the journal of simulated calls.
// Each body initializes the library, finds its adapter by serial number and then steers the
// simulator with injected statuses, forced counts or sizes, or link changes before calling again.
// An injected status is used up by the calls it matches, so its place before the call under test
// matters. Bodies that reach the driver install the simulated drivers before initializing.
constexpr const char* kSerial = "BKNPAR0001";

// A two-port adapter of this device id partitioned into two functions per
// port ("np0" and "np1" are its NIC ports; np1 is the management function).
json npar_host(int device_id = 0x8020, json driver = json::object(), std::uint32_t functions = 4) {
    json list = json::array();
    // Functions alternate between the two ports, and only the first two are NIC functions.
    // Function 3, for example, is an iSCSI one on port 1 with a min_bw of 30. The tests below
    // count on these numbers. The MAC takes one digit from the index, so the addresses stay
    // distinct for up to ten functions.
    for (std::uint32_t i = 0; i < functions; ++i)
        list.push_back({{"id", i}, {"type", i < 2 ? "NIC" : "iSCSI"}, {"port", i % 2}, {"min_bw", 10 * i},
                        {"max_bw", 100}, {"mac", "00:0e:1e:99:00:0" + std::to_string(i % 10)}});
    const json npar = {{"functions", list}, {"pci_bus_id", "0000:21:00.0"}, {"feature_mask", "0x3"},
                       {"exclusivity_mask", "0x1"}, {"global_frames", 500}};
    // The ip list gives the lengths of three address lists (2, none and 1), which the IP query
    // test reads back. The driver settings go to np0 alone.
    json first = bktest::nic_function(0x21, 0, 0, "np0", {{"driver", driver}, {"ip", {2, 0, 1}}, {"fcoe_linkages", 2}});
    json second = bktest::nic_function(0x21, 0, 1, "np1", {{"mgmt_function", true}});
    return bktest::host(json::array(
        {bktest::nic_adapter(kSerial, device_id, json::array({first, second}), {{"npar", npar}})}));
}

// Gives a mutable entry of the live tree, not a copy, so edits made through it are seen by later
// library calls. Null when the serial number is not in the tree.
_morix_adapter_t* npar_adapter() {
    for (auto* a = static_cast<_morix_adapter_t*>(MORIX_GetAdapterList()->Head); a != nullptr; a = a->Next)
        if (std::string(a->SerialNumber) == kSerial) return a;
    return nullptr;
}

_morix_protocol_t* nic_protocol(_morix_adapter_t& adapter, const std::string& if_name) {
    _morix_protocol_t* found = nullptr;
    // The visitor has no way to stop the walk, so the null check keeps the first match when two
    // entries carry one name, as the dump test arranges.
    nic::for_each_nic_protocol(adapter, [&](_morix_protocol_t& p) {
        if (found == nullptr && nic::if_name_text(p) == if_name) found = &p;
    });
    return found;
}

using apitest::nic_calls;

// Aims injections at calls made through np1. They reach the refreshes because the tree build has
// stored np1 as the record's MgmtFuncIfName, through which later reads go.
const bksim::NicTarget kMgmt{std::nullopt, "np1"};
// Thirteen bits, 0 to 12, one for each part of the record that the PartFault table below names.
constexpr std::uint32_t kAllParts = 0x1FFF;

// ---- The tree build ----

TEST(NicNpar, TheBuildReadsTheRecordThroughTheFirstPortOnceAndTakesTheManagementFunction) {
    apitest::on_host(npar_host(), [] {
        std::vector<bksim::NicJournalEntry> reads;
        // The ASSERT inside this inner lambda leaves only that lambda when it fails, so the outer
        // body still goes on to check the journal.
        reads = nic_calls("cnaNparGetPCIFunctionConfig_V2", [] { ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS); });
        // Two calls of the one read, through the first port: the empty name
        // the record held then failed the management-function check.
        ASSERT_EQ(reads.size(), 2u);
        EXPECT_EQ(reads[0].if_name, "np0");
        EXPECT_EQ(reads[1].if_name, "np0");
        const _morix_adapter_t* adapter = npar_adapter();
        ASSERT_NE(adapter, nullptr);
        const _morix_npar_mgmt_t& npar = adapter->npar_mgmt;
        EXPECT_STREQ(npar.MgmtFuncIfName, "np1");
        EXPECT_EQ(npar.NparValidBits, kAllParts);
        EXPECT_EQ(npar.NparCapable, 1u);
        EXPECT_EQ(npar.PciFunctionConfig.max_pci_func, 4u);
        // 32 bytes come before the entries, then four entries of 48 bytes: 224 in all. The cast
        // below skips the same 32 bytes.
        ASSERT_EQ(npar.PciFunctionConfig.size_buff, 32u + 4 * 48);
        const auto* functions = reinterpret_cast<const CNA_NPAR_FUNC_CFG*>(
            static_cast<const std::uint8_t*>(npar.PciFunctionConfig.buffer) + 32);
        // Function 3 was described with min_bw 10 * 3, which shows that the entries keep the order
        // of the description.
        EXPECT_EQ(functions[3].min_bw, 30u);
        EXPECT_EQ(functions[2].func_type, 3u);
        EXPECT_EQ(npar.ESwitchVPortStats.max_pci_func, 4u);
        // This part counts 2 where the others count the four functions, so a walk over its buffer
        // has to use its own max_pci_func.
        EXPECT_EQ(npar.ESwitchGlobalStats.max_pci_func, 2u);
        EXPECT_STREQ(npar.PciBusId, "0000:21:00.0");
        EXPECT_EQ(npar.FeatureMask, 3u);
        EXPECT_EQ(npar.ExclusivityMask, 1u);
        EXPECT_EQ(npar.CapabilityMaskCount, 4u);
        EXPECT_EQ(npar.CamRamMacAddr[7][5], 7);
    });
}

TEST(NicNpar, ADervaanAdapterIsNeverReadAndCapabilityMasksDecideTheCapableFlag) {
    apitest::on_host(npar_host(0x8000), [] {
        const auto reads = nic_calls("cnaNparGetNparConfig_V2", [] { ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS); });
        // The journal covers one call name only. The zero valid bits below show that no other part
        // was stored either.
        EXPECT_TRUE(reads.empty());
        EXPECT_EQ(npar_adapter()->npar_mgmt.NparValidBits, 0u);
    });
    // Masks without bit 1: read, but not capable.
    json host = npar_host();
    // Only bit 31 is set here. Being valid and being capable are separate: the masks still count
    // as read, while the capable flag follows from what they hold.
    for (json& f : host["adapters"][0]["nic_adapter"]["npar"]["functions"]) f["capability_mask"] = "0x80000000";
    apitest::on_host(host, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        _morix_adapter_t* adapter = npar_adapter();
        EXPECT_EQ(adapter->npar_mgmt.NparValidBits, kAllParts);
        EXPECT_EQ(adapter->npar_mgmt.NparCapable, 0u);
    });
}

// ---- Reading the record ----

struct PartFault {
    // The simulator's name for the call, as used for injections and in the journal.
    const char* call;
    int skip;  // 0 the first call, 1 the second
    // The NparValidBits flag that has to be missing after the refresh while all the others are
    // set.
    std::uint32_t bit;
};

TEST(NicNpar, EachPartThatFailsAloneIsLeftInvalidAndTheRestIsRead) {
    // All cases share one adapter entry. Each refresh reads every part again, so the bit lost in
    // one case has to be back in the next, and the comparison with the whole mask checks that too.
    apitest::on_host(npar_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        _morix_adapter_t* adapter = npar_adapter();
        // Parts that are read with a size call and then a data call appear twice, once for each
        // call. The capability masks appear only with their second call, as the answer of their
        // first one is tried after the loop.
        const PartFault cases[] = {
            {"cnaNparGetInterfaceVersion", 0, MORIX_NPAR_INTERFACE_VERSION},
            {"cnaNparGetPortMirrorConfig", 0, MORIX_NPAR_PORT_MIRROR},
            {"cnaNparGetPCIFunctionConfig_V2", 0, MORIX_NPAR_PCI_FUNCTION_CONFIG},
            {"cnaNparGetPCIFunctionConfig_V2", 1, MORIX_NPAR_PCI_FUNCTION_CONFIG},
            {"cnaNparGetNparConfig_V2", 0, MORIX_NPAR_CONFIG},
            {"cnaNparGetNparConfig_V2", 1, MORIX_NPAR_CONFIG},
            {"cnaNparGetPCIBusID", 0, MORIX_NPAR_PCI_BUS_ID},
            {"cnaNparK4XReadActiveNparRegion_V2", 0, MORIX_NPAR_ACTIVE_REGION},
            {"cnaNparK4XReadActiveNparRegion_V2", 1, MORIX_NPAR_ACTIVE_REGION},
            {"cnaNparGetESwitchConfig_V2", 0, MORIX_NPAR_ESWITCH_CONFIG},
            {"cnaNparGetESwitchConfig_V2", 1, MORIX_NPAR_ESWITCH_CONFIG},
            {"cnaNparGetCamRamMacAddr", 0, MORIX_NPAR_CAM_RAM_MACS},
            {"cnaNparGetPCIFunctionCapabilityMasks", 1, MORIX_NPAR_CAPABILITY_MASKS},
            {"cnaNparGetFeatureExclusivityMask", 0, MORIX_NPAR_EXCLUSIVITY_MASK},
            {"cnaNparGetFeatureMask", 0, MORIX_NPAR_FEATURE_MASK},
            {"cnaNparGetESwitchGLBStats_V2", 0, MORIX_NPAR_ESWITCH_GLOBAL_STATS},
            {"cnaNparGetESwitchGLBStats_V2", 1, MORIX_NPAR_ESWITCH_GLOBAL_STATS},
            {"cnaNparGetESwitchVPortStats_V2", 0, MORIX_NPAR_ESWITCH_VPORT_STATS},
            {"cnaNparGetESwitchVPortStats_V2", 1, MORIX_NPAR_ESWITCH_VPORT_STATS},
        };
        for (const PartFault& c : cases) {
            SCOPED_TRACE(std::string(c.call) + (c.skip == 0 ? " first call" : " second call"));
            // One failure after c.skip calls that pass. With skip 1 the size call succeeds and the
            // data call fails.
            bksim::inject_nic_status(c.call, kMgmt, CNA_STATUS_FAILED, 1, c.skip);
            // The refresh succeeds even though a part failed, so a caller learns of the loss only
            // from NparValidBits.
            ASSERT_EQ(MORIX_RefreshNPARInfo(adapter), MORIX_SUCCESS);
            EXPECT_EQ(adapter->npar_mgmt.NparValidBits, kAllParts & ~c.bit);
            // A part whose second call failed keeps the buffer it had.
            if (c.bit == MORIX_NPAR_CONFIG) {
                // A non-null buffer therefore does not prove that its content is current; the
                // valid bit has to be checked first.
                EXPECT_NE(adapter->npar_mgmt.NparConfig.buffer, nullptr);
            }
            // A fault that was not used up would otherwise strike in the next case and clear a
            // second bit.
            bksim::clear_injections();
        }
        // The masks' first call answering 0 gives no masks: not capable.
        bksim::inject_nic_status("cnaNparGetPCIFunctionCapabilityMasks", kMgmt, CNA_STATUS_OK);
        ASSERT_EQ(MORIX_RefreshNPARInfo(adapter), MORIX_SUCCESS);
        EXPECT_EQ(adapter->npar_mgmt.NparValidBits, kAllParts & ~MORIX_NPAR_CAPABILITY_MASKS);
        // The flag was 1 after the build, so it is worked out again by each refresh and drops
        // along with the masks.
        EXPECT_EQ(adapter->npar_mgmt.NparCapable, 0u);
    });
}

TEST(NicNpar, AFirstCallAnsweringTwoIsTakenAsTheSizeAndRereadingGrowsNoMemory) {
    apitest::on_host(npar_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        _morix_adapter_t* adapter = npar_adapter();
        // The first call normally answers with a different status. Here it answers that the size
        // was returned, so the count and size must be forced as well: 40 bytes before the entries
        // and four of 64 bytes, 296 in all.
        bksim::inject_nic_status("cnaNparGetNparConfig_V2", kMgmt, CNA_STATUS_SIZE_RETURNED);
        bksim::force_nic_count("cnaNparGetNparConfig_V2", kMgmt, 4);
        bksim::force_nic_size("cnaNparGetNparConfig_V2", kMgmt, 40 + 4 * 64);
        ASSERT_EQ(MORIX_RefreshNPARInfo(adapter), MORIX_SUCCESS);
        EXPECT_EQ(adapter->npar_mgmt.NparValidBits, kAllParts);
        EXPECT_EQ(adapter->npar_mgmt.NparConfig.max_pci_func, 4u);
        // Every replaced buffer is freed.
        ASSERT_EQ(MORIX_RefreshNPARInfo(adapter), MORIX_SUCCESS);
        // Measured after a plain refresh has replaced the buffers made under the forced answers,
        // so that the loop compares like with like. The bound is "at most", since a drop in live
        // memory is no leak.
        const std::size_t before = brenik::testing::live_heap_bytes();
        for (int i = 0; i < 3; ++i) ASSERT_EQ(MORIX_RefreshNPARInfo(adapter), MORIX_SUCCESS);
        ASSERT_EQ(MORIX_RefreshNPARStats(adapter), MORIX_SUCCESS);
        EXPECT_LE(brenik::testing::live_heap_bytes(), before);
        EXPECT_EQ(MORIX_RefreshNPARInfo(nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(MORIX_RefreshNPARStats(nullptr), MORIX_STATUS_INVALID_ARGUMENT);
    });
}

// Counts the library reports past its buffer: only whole entries that fit
// are preset, logged and walked; the part is stored as read.
TEST(NicNpar, CountsLargerThanTheBufferTouchOnlyTheEntriesThatFit) {
    apitest::on_host(npar_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        _morix_adapter_t* adapter = npar_adapter();
        const char* two_call_parts[] = {"cnaNparGetPCIFunctionConfig_V2", "cnaNparGetNparConfig_V2",
                                        "cnaNparK4XReadActiveNparRegion_V2", "cnaNparGetESwitchConfig_V2",
                                        "cnaNparGetESwitchGLBStats_V2", "cnaNparGetESwitchVPortStats_V2"};
        for (const char* call : two_call_parts) {
            SCOPED_TRACE(call);
            // The adapter has four functions, so 5 is just past the end, while the largest count
            // times an entry size no longer fits in 32 bits. The refresh has to limit its walks by
            // the buffer's size without overflowing.
            for (const std::uint32_t count : {5u, 100000u, 0xFFFFFFFFu}) {
                bksim::force_nic_count(call, kMgmt, count);
                ASSERT_EQ(MORIX_RefreshNPARInfo(adapter), MORIX_SUCCESS);
                EXPECT_EQ(adapter->npar_mgmt.NparValidBits, kAllParts);
            }
        }
        // The last round forced this part to the largest count, and it is kept as reported. Code
        // that walks the buffer must therefore bound itself by size_buff and not trust
        // max_pci_func alone.
        EXPECT_EQ(adapter->npar_mgmt.ESwitchVPortStats.max_pci_func, 0xFFFFFFFFu);
        // A reported size past 16 MiB fails the part.
        bksim::force_nic_size("cnaNparGetESwitchConfig_V2", kMgmt, (16u << 20) + 1);
        ASSERT_EQ(MORIX_RefreshNPARInfo(adapter), MORIX_SUCCESS);
        EXPECT_EQ(adapter->npar_mgmt.NparValidBits, kAllParts & ~MORIX_NPAR_ESWITCH_CONFIG);
    });
}

// ---- Setters and the active region ----

TEST(NicNpar, SettersAnswerTwoTwentyTwoAndFiveAndTheirWritesAreReadInANewProcess) {
    // Named after the parent's process id and worked out before any child starts, so both children
    // get the same folder. The folder on_host makes uses the child's own id and would differ
    // between them.
    const std::string root = brenik::paths::resolve("/test-roots/npar-" + std::to_string(::getpid()));
    apitest::on_host_in(root, npar_host(), true, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        _morix_adapter_t* adapter = npar_adapter();
        // A reference into the tree's record. The edits below change the library's own buffers,
        // which are then handed back to the setters.
        _morix_npar_mgmt_t& npar = adapter->npar_mgmt;
        // Partition bandwidth and an eSwitch port map, edited in place.
        auto* config = static_cast<std::uint8_t*>(npar.NparConfig.buffer);
        // The entries start 40 bytes into this buffer. Entry 1 goes from the described max_bw of
        // 100 to 55, which the second process looks for.
        reinterpret_cast<CNA_NPAR_NP_CFG*>(config + 40)[1].max_bw = 55;
        auto* eswitch = static_cast<std::uint8_t*>(npar.ESwitchConfig.buffer);
        auto* header = reinterpret_cast<CNA_NPAR_ESW_HEADER*>(eswitch);
        // The two masks together are read back as 0x101 in the second process.
        header->port_map = NPARPortMasks[0] | NPARPortMasks[2];
        auto* params = reinterpret_cast<CNA_NPAR_ESWITCH_PARAMS*>(eswitch + 48);
        // The entries of this buffer start at byte 48, not at 40 as in the partition
        // configuration. Both halves of entry 2 are marked valid before its value is changed.
        params[2].port_prop.valid = params[2].port_policy.valid = 1;
        params[2].port_prop.ivlan_id = 42;
        // The setters take the count and size by address, so copies are passed to keep the
        // record's own fields out of reach. Both are filled again before each call that uses
        // another buffer or count.
        std::uint32_t count = npar.NparConfig.max_pci_func;
        std::uint32_t size = npar.NparConfig.size_buff;
        EXPECT_EQ(MORIX_NparSetNparConfig_V2(adapter, &count, &size, config), MORIX_SUCCESS);
        count = npar.ESwitchConfig.max_pci_func;
        size = npar.ESwitchConfig.size_buff;
        EXPECT_EQ(MORIX_NparSetESwitchConfig_V2(adapter, &count, &size, eswitch), MORIX_SUCCESS);
        _morix_port_mirror_cfg_t mirror{};
        mirror.dest_npar = 3;
        EXPECT_EQ(MORIX_NparSetPortMirrorConfig(adapter, mirror), MORIX_SUCCESS);
        // A count whose entries pass the size is refused by the library.
        count = 9;
        // Nine entries would need 40 + 9 * 64 = 616 bytes, while the buffer holds four. The size
        // is set again because the last call left the eSwitch buffer's size in it.
        size = npar.NparConfig.size_buff;
        EXPECT_EQ(MORIX_NparSetNparConfig_V2(adapter, &count, &size, config), MORIX_STATUS_NPAR_REGION_WRITE_FAILED);
        EXPECT_EQ(MORIX_NparSetESwitchConfig_V2(nullptr, &count, &size, eswitch), MORIX_STATUS_INVALID_ARGUMENT);
        // The management port fails to open once, and the empty journal below shows that the write
        // is then not attempted.
        bksim::inject_nic_status("cnaOpenPortByIfName", kMgmt, CNA_STATUS_NO_SUCH_PORT);
        const auto writes = nic_calls("cnaNparSetPortMirrorConfig", [&] {
            EXPECT_EQ(MORIX_NparSetPortMirrorConfig(adapter, mirror), MORIX_STATUS_NIC_PORT_NOT_OPENED);
        });
        EXPECT_TRUE(writes.empty());
        // The version-1 setters answer success for zeroed structures, yet the second process still
        // finds 55, 0x101 and 42. A success from them does not mean that the stored settings were
        // replaced.
        EXPECT_EQ(MORIX_NparSetNparConfig(adapter, MORIX_NPAR_CFG_V1_T{}), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_NparSetESwitchConfig(adapter, MORIX_NPAR_ESW_CFG_V1_T{}), MORIX_SUCCESS);
    });
    // With fresh false the simulated state is not reset, so what is read here can only come from
    // what the first process left in the folder.
    apitest::on_host_in(root, npar_host(), false, [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        _morix_adapter_t* again = npar_adapter();
        ASSERT_EQ(MORIX_RefreshNPARInfo(again), MORIX_SUCCESS);
        const _morix_npar_mgmt_t& read = again->npar_mgmt;
        const auto* entries = reinterpret_cast<const CNA_NPAR_NP_CFG*>(
            static_cast<const std::uint8_t*>(read.NparConfig.buffer) + 40);
        // The offsets are those used for writing: 40 bytes for the partitions and 48 for the
        // eSwitch entries.
        EXPECT_EQ(entries[1].max_bw, 55u);
        const auto* esw = static_cast<const std::uint8_t*>(read.ESwitchConfig.buffer);
        EXPECT_EQ(reinterpret_cast<const CNA_NPAR_ESW_HEADER*>(esw)->port_map, 0x101u);
        EXPECT_EQ(reinterpret_cast<const CNA_NPAR_ESWITCH_PARAMS*>(esw + 48)[2].port_prop.ivlan_id, 42u);
        EXPECT_EQ(read.PortMirrorConfig.dest_npar, 3u);
    });
}

TEST(NicNpar, TheActiveRegionIsReadBackAtOnceAndGoesLiveAtTheAdaptersReset) {
    apitest::on_host(npar_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        _morix_adapter_t* adapter = npar_adapter();
        // The caller's old buffer is freed before the read (LeakSanitizer
        // would see it otherwise).
        _morix_npar_buf_t region{1, 8, std::malloc(8)};
        // The region goes in with one entry of 8 bytes and comes back with four entries in a
        // buffer the library allocated. The caller's buffer has to come from malloc, because the
        // library frees it.
        ASSERT_EQ(MORIX_NparK4XReadActiveNparRegion_V2(adapter, &region), MORIX_SUCCESS);
        ASSERT_EQ(region.max_pci_func, 4u);
        // The settings start at the very beginning of this buffer, with no leading bytes to skip
        // as in the other parts.
        auto* settings = static_cast<CNA_NPAR_SETTINGS*>(region.buffer);
        EXPECT_EQ(settings[3].cap_mask, CNA_NPAR_FUNCTION_ENABLED);
        settings[3].cap_mask = CNA_NPAR_FUNCTION_DISABLED;
        ASSERT_EQ(MORIX_NparK4XWriteActiveNparRegion_V2(adapter, &region), MORIX_SUCCESS);
        ASSERT_EQ(MORIX_NparK4XReadActiveNparRegion_V2(adapter, &region), MORIX_SUCCESS);
        // The read replaced the buffer, so the settings pointer taken above is stale and the entry
        // is reached through region again.
        EXPECT_EQ(static_cast<CNA_NPAR_SETTINGS*>(region.buffer)[3].cap_mask, CNA_NPAR_FUNCTION_DISABLED);
        // The live partitions change only at the reset.
        const auto fourth_op_mode = [&] {
            // EXPECT and not ASSERT, which cannot be used in a lambda that returns a value. The
            // refresh comes first on each use, since it replaces the buffer the result is read
            // from.
            EXPECT_EQ(MORIX_RefreshNPARInfo(adapter), MORIX_SUCCESS);
            return reinterpret_cast<const CNA_NPAR_NP_CFG*>(
                       static_cast<const std::uint8_t*>(adapter->npar_mgmt.NparConfig.buffer) + 40)[3].op_mode;
        };
        // The region already says disabled, but the live mode is still 1. It becomes 0 only after
        // the reset on the next line.
        EXPECT_EQ(fourth_op_mode(), 1u);
        bksim::reset_nic_adapter(kSerial);
        EXPECT_EQ(fourth_op_mode(), 0u);
        // A second-call failure clears the bit and leaves no buffer.
        bksim::inject_nic_status("cnaNparK4XReadActiveNparRegion_V2", kMgmt, CNA_STATUS_FAILED, 1, 1);
        EXPECT_EQ(MORIX_NparK4XReadActiveNparRegion_V2(adapter, &region), MORIX_STATUS_NPAR_REGION_WRITE_FAILED);
        // Unlike the parts of the record, which keep their old buffer when a refresh fails, the
        // caller's region is left empty, so there is nothing to free after a failure.
        EXPECT_EQ(region.buffer, nullptr);
        // The buffer is the caller's, but success or failure is also noted in the adapter's
        // record.
        EXPECT_EQ(adapter->npar_mgmt.NparValidBits & MORIX_NPAR_ACTIVE_REGION, 0u);
        // The size call fails this time, with region.buffer already null on entry. The outcome is
        // the same, including the status named after a write.
        bksim::inject_nic_status("cnaNparK4XReadActiveNparRegion_V2", kMgmt, CNA_STATUS_FAILED);
        EXPECT_EQ(MORIX_NparK4XReadActiveNparRegion_V2(adapter, &region), MORIX_STATUS_NPAR_REGION_WRITE_FAILED);
        EXPECT_EQ(region.buffer, nullptr);
        EXPECT_EQ(MORIX_NparK4XReadActiveNparRegion_V2(adapter, nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        // The version-1 forms over the fixed 2048 bytes.
        std::vector<std::uint8_t> fixed(MORIX_NPAR_REGION_V1_SIZE);
        ASSERT_EQ(MORIX_NparK4XReadActiveNparRegion(adapter, fixed.data()), MORIX_SUCCESS);
        // The failed reads above cleared this bit, so it is the version-1 read that sets it again.
        EXPECT_NE(adapter->npar_mgmt.NparValidBits & MORIX_NPAR_ACTIVE_REGION, 0u);
        // The region still says disabled after the reset and the failed reads, so neither undid
        // the write.
        EXPECT_EQ(reinterpret_cast<CNA_NPAR_SETTINGS*>(fixed.data())[3].cap_mask, CNA_NPAR_FUNCTION_DISABLED);
        EXPECT_EQ(MORIX_NparK4XWriteActiveNparRegion(adapter, fixed.data()), MORIX_SUCCESS);
    });
}

// ---- Link and statistics refreshes ----

TEST(NicLink, AnEntryWhoseReadFailsKeepsItsCopyAndAFailedXgmacReadSkipsItsNicRead) {
    apitest::on_host(npar_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        _morix_adapter_t* adapter = npar_adapter();
        // Both links go down after the tree was built, so an entry that still says up has not been
        // read again.
        bksim::set_nic_link("np0", false);
        bksim::set_nic_link("np1", false);
        bksim::inject_nic_status("cnaGetLinkProperties", {std::nullopt, "np0"}, CNA_STATUS_FAILED);
        // A port that cannot be read does not change the status. np0 keeps its old link state
        // without any sign of it in the result.
        EXPECT_EQ(MORIX_RefreshLinkProps(adapter), MORIX_SUCCESS);
        EXPECT_EQ(nic_protocol(*adapter, "np0")->NICInfo.LinkProps.LinkState, CNA_LINK_STATE_UP);
        EXPECT_EQ(nic_protocol(*adapter, "np1")->NICInfo.LinkProps.LinkState, CNA_LINK_STATE_DOWN);

        // The two reads of a port are chained: without np0's XGMAC statistics its NIC statistics
        // are not asked for, while np1 is still served.
        bksim::inject_nic_status("cnaGetXGMACStatistics", {std::nullopt, "np0"}, CNA_STATUS_FAILED);
        const auto reads = nic_calls("cnaGetNICStatistics", [&] { EXPECT_EQ(MORIX_RefreshEthernetStats(adapter), MORIX_SUCCESS); });
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].if_name, "np1");
        // Two failures, enough for both NIC ports, and the refresh still answers success although
        // nothing could be read.
        bksim::inject_nic_status("cnaOpenAdapter", {}, CNA_STATUS_FAILED, 2);
        EXPECT_EQ(MORIX_RefreshEthernetStats(adapter), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_RefreshLinkProps(nullptr), MORIX_STATUS_INVALID_ARGUMENT);
        // An adapter entry with no lists under it is refused just as a null one is.
        _morix_adapter_t bare{};
        EXPECT_EQ(MORIX_RefreshEthernetStats(&bare), MORIX_STATUS_INVALID_ARGUMENT);
    });
}

TEST(NicLink, TheDumpComesFromTheFirstEntryOfTheNameThatGivesOne) {
    apitest::on_host(npar_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        _morix_adapter_t* adapter = npar_adapter();
        // Two entries of one name: the second one renamed.
        std::strcpy(nic_protocol(*adapter, "np1")->NICInfo.PortProps.IfName, "np0");
        // Resolved to the child's own root folder, because the test opens the file itself to look
        // at its first line.
        const std::string path = brenik::paths::resolve("/var/tmp/nic.dump");
        std::uint64_t size = 0;
        std::uint64_t option = 1;
        // Only the first dump call fails. The search goes on to the renamed second entry, which
        // makes two calls in the journal and one success.
        bksim::inject_nic_status("cnaGetFirmwareDump", {}, CNA_STATUS_FAILED);
        const auto dumps = nic_calls("cnaGetFirmwareDump", [&] {
            EXPECT_EQ(MORIX_NicGetFirmwareDump(adapter, "np0", path.c_str(), &size, &option), MORIX_SUCCESS);
        });
        EXPECT_EQ(dumps.size(), 2u);
        EXPECT_EQ(size, 4096u);
        std::ifstream in(path);
        std::string first_line;
        std::getline(in, first_line);
        EXPECT_EQ(first_line, std::string("firmware dump of ") + kSerial);
        // Now both entries fail. The status is the same as for an unknown name below, so a caller
        // cannot tell the two apart.
        bksim::inject_nic_status("cnaGetFirmwareDump", {}, CNA_STATUS_FAILED, 2);
        EXPECT_EQ(MORIX_NicGetFirmwareDump(adapter, "np0", path.c_str(), &size, &option), MORIX_STATUS_BAD);
        EXPECT_EQ(MORIX_NicGetFirmwareDump(adapter, "nope", path.c_str(), &size, &option), MORIX_STATUS_BAD);
        EXPECT_EQ(MORIX_NicGetFirmwareDump(nullptr, "np0", path.c_str(), &size, &option), MORIX_STATUS_INVALID_ARGUMENT);
    });
}

TEST(NicLink, LinkageIpTransceiverAndLinkQueries) {
    apitest::on_host(npar_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        CNA_FCOE_LINKAGE* linkage = nullptr;
        std::uint32_t count = 9;
        ASSERT_EQ(MORIX_GetFCoELinkage("np0", &linkage, &count), MORIX_SUCCESS);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(linkage[1].Bytes[0], 2);
        MORIX_FreeMem(linkage);
        // On a port that did open, a failed read counts as having no linkages: success, with the
        // count going from 2 to 0 and the pointer, stale since it was freed, set to null. Only a
        // port that does not open is an error.
        bksim::inject_nic_status("cnaGetFCoELinkage", {}, CNA_STATUS_FAILED);
        EXPECT_EQ(MORIX_GetFCoELinkage("np0", &linkage, &count), MORIX_SUCCESS);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(linkage, nullptr);
        EXPECT_EQ(MORIX_GetFCoELinkage("nope", &linkage, &count), MORIX_STATUS_NIC_PORT_NOT_OPENED);

        CNA_IP_PROPERTIES* ip = nullptr;
        ASSERT_EQ(MORIX_GetIPProperties("np0", &ip), MORIX_SUCCESS);
        EXPECT_EQ(ip->Count[0], 2u);
        EXPECT_EQ(ip->Entries[1], nullptr);  // an empty list
        ASSERT_NE(ip->Entries[2], nullptr);
        EXPECT_EQ(ip->Entries[2][0].Bytes[0], 2);
        EXPECT_EQ(ip->Entries[0][1].Bytes[1], 1);
        // The lists are allocations of their own, so they are freed before the structure that
        // points to them. The null pointer of the empty list is passed along too.
        for (CNA_IP_ENTRY* list : ip->Entries) MORIX_FreeMem(list);
        MORIX_FreeMem(ip);
        EXPECT_EQ(MORIX_GetIPProperties("", &ip), MORIX_STATUS_INVALID_ARGUMENT);
        // This query hands on the library's own status for an unknown name, where the linkage,
        // transceiver and link queries answer MORIX_STATUS_NIC_PORT_NOT_OPENED.
        EXPECT_EQ(MORIX_GetIPProperties("nope", &ip), CNA_STATUS_NO_SUCH_PORT);
        // Without memory for a copy: what was made is freed, 40.
        morix::seams::fail_nth_allocation(2);
        // The first allocation succeeds and the second fails, so there is something to give back
        // when the call stops halfway.
        EXPECT_EQ(MORIX_GetIPProperties("np0", &ip), MORIX_STATUS_LIBRARY_FAILED);

        std::uint8_t page[CNA_TRANSCEIVER_DMI_SIZE] = {};
        EXPECT_EQ(MORIX_GetTransceiverDMIData("np1", page, 0xA2), MORIX_SUCCESS);
        EXPECT_EQ(page[0], static_cast<std::uint8_t>(0xA2 + 0x01));  // the option reaches the library
        EXPECT_EQ(MORIX_GetTransceiverDMIData("nope", page, 0), MORIX_STATUS_NIC_PORT_NOT_OPENED);
        CNA_LINK_PROPERTIES link{};
        EXPECT_EQ(MORIX_GetLinkProperties("np1", &link), MORIX_SUCCESS);
        EXPECT_EQ(link.LinkState, CNA_LINK_STATE_UP);
        EXPECT_EQ(MORIX_GetLinkProperties("nope", &link), MORIX_STATUS_NIC_PORT_NOT_OPENED);
        bksim::inject_nic_status("cnaGetLinkProperties", {}, CNA_STATUS_FAILED);
        // The port opened and the query itself failed, in which case the library's status is
        // handed on as it is.
        EXPECT_EQ(MORIX_GetLinkProperties("np1", &link), CNA_STATUS_FAILED);
    });
}

// ---- Driver statistics ----

json driver_statistics(const std::vector<std::string>& names) {
    json list = json::array();
    // Values count up from 10 in list order, so the fifth name gets 14. A name paired with the
    // wrong value would show.
    std::uint64_t value = 10;
    for (const std::string& name : names) list.push_back({{"name", name}, {"value", value++}});
    return {{"statistics", list}};
}

TEST(NicDriverStatistics, NamesComeFromTheTableOrTheDriverCutAt32) {
    const std::string long_name(40, 'q');
    apitest::on_host(npar_host(0x8020, driver_statistics({"rx_pkts", "tx_pkts", "rx_pkts", "xmit called", long_name})),
                     [&] {
        apitest::use_simulated_nic_drivers();
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        MORIX_STAT_ENTRY* list = nullptr;
        std::uint32_t count = 0;
        ASSERT_EQ(MORIX_GetNICStatistics(npar_adapter(), "np0", &list, &count), MORIX_SUCCESS);
        ASSERT_EQ(count, 5u);
        // rx_pkts was listed twice and gives two records of the same name. Duplicates are neither
        // merged nor dropped.
        EXPECT_STREQ(list[0].Name, "Receive Packets");
        EXPECT_STREQ(list[1].Name, "Transmit Packets");
        EXPECT_STREQ(list[2].Name, "Receive Packets");
        EXPECT_STREQ(list[3].Name, "Transmit Called");
        // The 40 letters are cut to 32. Reading the name as a string also shows that a terminator
        // follows the last one kept.
        EXPECT_EQ(std::string(list[4].Name), long_name.substr(0, 32));
        EXPECT_EQ(list[4].Value, 14u);
        MORIX_FreeMem(list);
        EXPECT_EQ(nic::driver_counter_name("tx_128_to_255_pkts"), "Transmit128To255Packets");
        EXPECT_EQ(MORIX_GetNICStatistics(nullptr, "np0", &list, &count), MORIX_STATUS_INVALID_ARGUMENT);
    });
}

TEST(NicDriverStatistics, EachFailureHasItsStatusAndLeavesTheListAlone) {
    apitest::on_host(npar_host(), [] {
        apitest::use_simulated_nic_drivers();
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_adapter_t* adapter = npar_adapter();
        struct Case {
            const char* call;
            std::uint32_t forced_count;  // of the driver information, 0: a failure instead
            MorixStatus expected;
        };
        // The first four cases fail one step each: opening the driver, its information, the
        // counter names and the values. The last two let the steps pass but report too many
        // counters; 65537, one past 65536, already gets the no-memory status.
        const Case cases[] = {
            {"driver open", 0, MORIX_STATUS_DRIVER_NODE_NOT_OPENED},
            {"ETHTOOL_GDRVINFO", 0, MORIX_STATUS_DRIVER_INFO_UNREAD},
            {"ETHTOOL_GSTRINGS", 0, MORIX_STATUS_COUNTER_NAMES_UNREAD},
            {"ETHTOOL_GSTATS", 0, MORIX_STATUS_COUNTER_VALUES_UNREAD},
            {"ETHTOOL_GDRVINFO", 65537, MORIX_STATUS_STATISTICS_NO_MEMORY},
            {"ETHTOOL_GDRVINFO", 0xFFFFFFFF, MORIX_STATUS_STATISTICS_NO_MEMORY},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.forced_count));
            if (c.forced_count != 0) bksim::force_nic_count(c.call, {std::nullopt, "np0"}, c.forced_count);
            else bksim::inject_nic_status(c.call, {std::nullopt, "np0"}, CNA_STATUS_FAILED);
            // Marker values that are compared but never followed. A call that cleared or set its
            // outputs before failing would change them.
            MORIX_STAT_ENTRY* list = reinterpret_cast<MORIX_STAT_ENTRY*>(0x1);
            std::uint32_t count = 7;
            EXPECT_EQ(MORIX_GetNICStatistics(adapter, "np0", &list, &count), c.expected);
            EXPECT_EQ(list, reinterpret_cast<MORIX_STAT_ENTRY*>(0x1));
            EXPECT_EQ(count, 7u);
            bksim::clear_injections();
        }
        // No memory for the records; no statistics at all.
        MORIX_STAT_ENTRY* list = nullptr;
        std::uint32_t count = 0;
        morix::seams::fail_nth_allocation(1);
        EXPECT_EQ(MORIX_GetNICStatistics(adapter, "np0", &list, &count), MORIX_STATUS_STATISTICS_NO_MEMORY);
        // A driver that reports zero counters has a status of its own and is not given as a
        // success with an empty list.
        bksim::force_nic_count("ETHTOOL_GDRVINFO", {}, 0);
        EXPECT_EQ(MORIX_GetNICStatistics(adapter, "np0", &list, &count), MORIX_STATUS_NO_DRIVER_STATISTICS);
        EXPECT_EQ(list, nullptr);
    });
}

// Names that could leave the driver folder, or reach another interface's
// driver through a cut name, never form a path.
TEST(NicDriverStatistics, InterfaceNamesThatCannotNameOneDriverAreRefused) {
    // Fifteen characters, the longest name a Linux interface can have. With the X added below it
    // is sixteen, and cutting it to fit would turn it into this existing interface.
    const std::string fifteen = "vmnic_fifteen15";
    json host = npar_host();
    // Added so that the cut name would find a real interface, and so that the longest legal name
    // can be shown to work at the end.
    host["adapters"][0]["functions"].push_back(bktest::nic_function(0x21, 0, 2, fifteen));
    apitest::on_host(host, [&] {
        std::vector<std::string> opened;
        apitest::use_simulated_nic_drivers(&opened);
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_adapter_t* adapter = npar_adapter();
        const std::string refused[] = {"..", ".", "../x", "a/b", "", fifteen + "X", std::string(200, 'n')};
        for (const std::string& name : refused) {
            SCOPED_TRACE("\"" + name + "\"");
            MORIX_STAT_ENTRY* list = nullptr;
            std::uint32_t count = 0;
            EXPECT_EQ(MORIX_GetNICStatistics(adapter, name.c_str(), &list, &count), MORIX_STATUS_DRIVER_NODE_NOT_OPENED);
            _morix_nic_params params{};
            EXPECT_EQ(MORIX_GetNicParams(name.c_str(), &params), MORIX_STATUS_INTERFACE_NOT_OPENED);
            EXPECT_EQ(params.valid_mask, 0u);
            // The mask must not be 0 here, as a write with nothing selected answers success
            // without touching the interface.
            EXPECT_EQ(MORIX_SetNicParams(name.c_str(), _morix_nic_params{.valid_mask = 0x40}),
                      MORIX_STATUS_INTERFACE_NOT_OPENED);
        }
        // The statuses alone would not show that no path was tried; the list of opened paths does.
        EXPECT_TRUE(opened.empty());
        MORIX_STAT_ENTRY* list = nullptr;
        std::uint32_t count = 0;
        ASSERT_EQ(MORIX_GetNICStatistics(adapter, fifteen.c_str(), &list, &count), MORIX_SUCCESS);
        MORIX_FreeMem(list);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], brenik::paths::resolve("/vmfs/devices/char/vmkdriver/" + fifteen));
    });
}

// ---- Interface parameters ----

_morix_nic_params read_params(const char* if_name, MorixStatus expected = MORIX_SUCCESS) {
    // Starts from zero, so every valid bit in the result was set by this call. The struct is
    // returned after a failure as well, which lets callers check which groups were read before it.
    _morix_nic_params params{};
    EXPECT_EQ(MORIX_GetNicParams(if_name, &params), expected);
    return params;
}

TEST(NicParams, TheEdgeCasesOfReadingAndWriting) {
    apitest::on_host(npar_host(0x8020, {{"tso", 8}}), [] {
        apitest::use_simulated_nic_drivers();
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        struct Case {
            const char* name;
            std::uint32_t mask;
            std::uint32_t rx;
            std::uint32_t tx;
            MorixStatus status;
            std::uint32_t rx_after;
            std::uint32_t tx_after;
        };
        // The rows run in order on one interface, and each starts from the sizes the row before
        // left. Mask bit 0x02 selects the receive ring and 0x04 the transmit ring; 1024 is the
        // size both have at the start.
        const Case cases[] = {
            {"ring 100 is written as 4096", 0x04, 0, 100, MORIX_SUCCESS, 1024, 4096},
            {"ring 512 kept", 0x04, 0, 512, MORIX_SUCCESS, 1024, 512},
            {"a refused receive ring keeps the old size", 0x02, 5000, 0, MORIX_STATUS_RING_PARAMS_NOT_WRITTEN, 1024, 512},
            {"mask 0 touches nothing", 0x00, 9, 9, MORIX_SUCCESS, 1024, 512},
            {"receive ring 2048", 0x02, 2048, 0, MORIX_SUCCESS, 2048, 512},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            _morix_nic_params params{};
            params.rx_buffers = c.rx;
            params.tx_buffers = c.tx;
            params.valid_mask = c.mask;
            // The empty name keeps calls of every kind, so that the check below can look for
            // several kinds at once.
            const auto calls = nic_calls("", [&] { EXPECT_EQ(MORIX_SetNicParams("np0", params), c.status); });
            // With nothing selected the driver must not even be opened, which the unchanged sizes
            // alone would not show.
            if (c.mask == 0) {
                EXPECT_TRUE(std::ranges::none_of(calls, [](const bksim::NicJournalEntry& e) {
                        return e.call.starts_with("ETHTOOL_") || e.call == "driver open";
                    }));
            }
            const _morix_nic_params now = read_params("np0");
            EXPECT_EQ(now.rx_buffers, c.rx_after);
            EXPECT_EQ(now.tx_buffers, c.tx_after);
        }
        const _morix_nic_params all = read_params("np0");
        // Seven groups with a bit each, all of them readable on this adapter.
        EXPECT_EQ(all.valid_mask, 0x7Fu);
        EXPECT_EQ(all.tso, 1);  // the driver's 8
        EXPECT_EQ(all.max_jumbo_buffers, 0);
        EXPECT_EQ(all.rx_coalesce_usecs, 3u);
        // Offloads go to the driver as given and read back as 0 or 1;
        // coalescing values are written whole.
        _morix_nic_params set{};
        set.tx_checksumming = 5;
        set.rx_checksumming = 0;
        set.max_jumbo_buffers = 9000;
        set.rate_sample_interval = 77;
        // 0x01 for the jumbo buffers, 0x30 for the two checksum settings and 0x40 for coalescing.
        // TSO and the two plain rings are left out.
        set.valid_mask = 0x71;
        ASSERT_EQ(MORIX_SetNicParams("np0", set), MORIX_SUCCESS);
        const _morix_nic_params back = read_params("np0");
        EXPECT_EQ(back.tx_checksumming, 1);
        EXPECT_EQ(back.rx_checksumming, 0);
        EXPECT_EQ(back.max_jumbo_buffers, 9000);
        EXPECT_EQ(back.rate_sample_interval, 77u);
        // It was 3 before. The coalescing group is written whole, so the zero in the fresh
        // structure replaced it. To change one value of the group, read the others first and pass
        // them back.
        EXPECT_EQ(back.rx_coalesce_usecs, 0u);
        // A failing transmit ring read: 27 with the two groups before it.
        bksim::inject_nic_status("ETHTOOL_GRINGPARAM", {std::nullopt, "np0"}, CNA_STATUS_FAILED, 1, 2);
        // The jumbo, receive and transmit rings each take a ring read of their own. The first two
        // pass and set 0x01 and 0x02; the third fails and ends the reading.
        EXPECT_EQ(read_params("np0", MORIX_STATUS_RING_PARAMS_NOT_READ).valid_mask, 0x03u);
        bksim::inject_nic_status("ETHTOOL_GCOALESCE", {std::nullopt, "np0"}, CNA_STATUS_FAILED);
        // Coalescing is read last, so only bit 0x40 is missing. The status is the same as for a
        // device that does not open; the mask, 0x3F here and 0 there, tells them apart.
        EXPECT_EQ(read_params("np0", MORIX_STATUS_INTERFACE_NOT_OPENED).valid_mask, 0x3Fu);
        EXPECT_EQ(MORIX_GetNicParams("np0", nullptr), MORIX_STATUS_BAD);
        // The device of an interface the host lacks does not open.
        EXPECT_EQ(read_params("nope", MORIX_STATUS_INTERFACE_NOT_OPENED).valid_mask, 0u);
    });
}

TEST(NicParams, AK4InterfaceWritesOnlyTheChecksumsAndCoalescingAndReadsNoTso) {
    apitest::on_host(npar_host(0x0100), [] {
        apitest::use_simulated_nic_drivers();
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        _morix_nic_params params{};
        params.tx_buffers = 512;
        // Every group is selected and the call still answers success, although most of them are
        // skipped on this adapter. The status does not show that the ring size was ignored.
        params.valid_mask = 0x7F;
        std::vector<std::string> sets;
        for (const auto& e : nic_calls("", [&] { EXPECT_EQ(MORIX_SetNicParams("np0", params), MORIX_SUCCESS); }))
            if (e.call.starts_with("ETHTOOL_")) sets.push_back(e.call);
        // The comparison covers the order and the absence of other calls, so a ring, jumbo or TSO
        // write would fail it.
        EXPECT_EQ(sets, (std::vector<std::string>{"ETHTOOL_STXCSUM", "ETHTOOL_SRXCSUM", "ETHTOOL_SCOALESCE"}));
        const _morix_nic_params read = read_params("np0");
        // 0x7F without 0x08, the TSO bit. The requested transmit ring of 512 was not written, so
        // the size below is still the initial 1024.
        EXPECT_EQ(read.valid_mask, 0x77u);
        EXPECT_EQ(read.tx_buffers, 1024u);
    });
}

}  // namespace
