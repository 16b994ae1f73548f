// The failover merges on hand-built target lists of a simulated port: in this
// system (every failover query refused) and over the legacy-layer fake's
// scripted failover driver (LUN data, target data and current paths).
#include "morix/bkfoapi.h"
#include "morix/discovery.h"

#include "discovery_port.h"
#include "legacy_fake.h"

#include "brenik/byteorder.h"
#include "brenik/files.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using disctest::json;
using disctest::Wwn;
using morix::legacy::testing::Fake;

// Builds an eight-byte name that differs from port_name in its first byte. Node 1 is
// 50:00:00:1e:6b:00:00:01 and port 1 is 51:00:00:1e:6b:00:00:01, the forms that the log checks
// below spell out.
Wwn node_name(std::uint32_t n) { return bktest::wwn_bytes(0x50, n); }
Wwn port_name(std::uint32_t n) { return bktest::wwn_bytes(0x51, n); }

// One port with one SCSI target in its discovered-target table (loop id
// 0x33, port type 2).
json one_target_host() {
    // Bus 4 and loop id 0x33 are values add_target never sets, so finding them in a target later
    // shows that they came from the driver's table.
    return disctest::one_port_host("FO1", 0x2261,
                                   json::array({disctest::numbered_target(1, {{"bus", 4}, {"loop_id", 0x33}})}));
}

// --- Driver answers (the failover channel's layouts) ---------------------------

constexpr std::size_t kLunMask = 2048;
// 32 bytes for the names and the rest of the entry's head, then one byte per LUN number: 2080
// bytes in all.
constexpr std::size_t kLunEntry = 32 + kLunMask;
// 68 bytes; target_answer places the fields by fixed offsets within this stride.
constexpr std::size_t kTargetEntry = 256 / 8 + 36;
constexpr std::size_t kPathLuns = 256;
// The path records start behind a 44-byte head and one current-path byte for each of 256 LUNs, at
// offset 300.
constexpr std::size_t kPathRecords = 44 + kPathLuns;
constexpr std::size_t kPathRecord = 28;

// One entry of the LUN data answer. LUN numbers in data must stay below kLunMask, because
// lun_answer uses them unchecked as offsets into the entry.
struct LunEntry {
    Wwn node;
    Wwn port;
    std::vector<std::pair<std::size_t, std::uint8_t>> data;  // LUN number, byte
};

// Lays out a 32-byte header and room for 256 entries, whatever is passed in. The count is a
// separate argument so that a test can announce a number that differs from the entries filled; at
// most 256 entries fit.
std::vector<std::uint8_t> lun_answer(const std::vector<LunEntry>& entries, std::uint16_t count) {
    std::vector<std::uint8_t> answer(32 + 256 * kLunEntry, 0);
    brenik::le::store16(answer.data() + 2, count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t* e = answer.data() + 32 + i * kLunEntry;
        std::memcpy(e, entries[i].node.data(), 8);
        std::memcpy(e + 8, entries[i].port.data(), 8);
        // The LUN number is the index: LUN 7 with 0xC0 puts 0xC0 at byte 39 of the entry. Numbers
        // not listed stay 0.
        for (const auto& [lun, byte] : entries[i].data) e[32 + lun] = byte;
    }
    return answer;
}

// One entry of the target data answer. target_id selects the row of the driver's own target table,
// while the names and port_id serve to find the target in the list.
struct TargetEntry {
    Wwn node;
    Wwn port;
    std::uint32_t port_id;
    std::uint8_t control;
    std::uint8_t target_id;
};

// This answer has no header and no count: it is 256 entries of 68 bytes, and the unused ones stay
// all zero, names included.
std::vector<std::uint8_t> target_answer(const std::vector<TargetEntry>& entries) {
    std::vector<std::uint8_t> answer(256 * kTargetEntry, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t* e = answer.data() + i * kTargetEntry;
        std::memcpy(e + 8, entries[i].node.data(), 8);
        // The port id is stored high byte first, unlike the little-endian count of lun_answer:
        // 0x200155 becomes 20, 01, 55.
        e[16] = static_cast<std::uint8_t>(entries[i].port_id >> 16);
        e[17] = static_cast<std::uint8_t>(entries[i].port_id >> 8);
        e[18] = static_cast<std::uint8_t>(entries[i].port_id);
        e[19] = entries[i].control;
        std::memcpy(e + 24, entries[i].port.data(), 8);
        e[34] = entries[i].target_id;
    }
    return answer;
}

// --- Hand-built targets ------------------------------------------------------------

struct TargetSpec {
    std::uint32_t names;  // node 50:..:n, port 51:..:n
    std::uint32_t port_id;
    std::vector<std::uint16_t> luns;
    std::uint16_t agent_flags = 2;
    std::uint32_t target_flags = 1;
};

// Creates a target, fills it from the spec and appends it to the device's list. The returned
// pointer is the linked object itself, so tests see what a merge changed through it until the list
// is emptied.
SDMTarget* add_target(SDMDevice& device, const TargetSpec& spec) {
    SDMTarget* t = CreateNewTarget();
    DISCTARGETPROPERTY& p = t->DiscTargetProperty;
    std::memcpy(p.NodeWWN, node_name(spec.names).data(), 8);
    std::memcpy(p.PortWWN, port_name(spec.names).data(), 8);
    p.PortID[0] = static_cast<std::uint8_t>(spec.port_id >> 16);
    p.PortID[1] = static_cast<std::uint8_t>(spec.port_id >> 8);
    p.PortID[2] = static_cast<std::uint8_t>(spec.port_id);
    // A marker that differs from the target ids in the scripted answers, so a merge that overwrote
    // the field would show.
    p.TargetID = 0x77;
    t->TargetAgentFlags = spec.agent_flags;
    t->TargetFlags = spec.target_flags;
    for (const std::uint16_t number : spec.luns) {
        SDMLun* lun = CreateNewLun();
        lun->LunID = number;
        // Another marker: a LUN still holding 0x33 after a merge was not written.
        lun->LunData = 0x33;
        AddLunToLunList(t, lun);
    }
    EXPECT_EQ(AddTargetToTargetList(&device, t), 0u);
    return t;
}

// Returns null for a number the target lacks. The tests dereference the result directly, so ask
// only for LUNs named in the target's spec.
SDMLun* lun_of(const SDMTarget& target, std::uint16_t number) {
    for (SDMLun* lun : disctest::luns_of(target))
        if (lun->LunID == number) return lun;
    return nullptr;
}

// Bytes of every target and LUN of the list, links left out.
std::vector<std::uint8_t> snapshot(const SDMDevice& device) {
    std::vector<std::uint8_t> bytes;
    for (const SDMTarget* t : disctest::targets_of(device)) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(t);
        // Copies the bytes in front of the LUN list member, so a field placed behind it would
        // escape the comparison. The LUN copy below likewise stops at Next.
        bytes.insert(bytes.end(), b, b + offsetof(SDMTarget, TargetLunList));
        for (const SDMLun* l : disctest::luns_of(*t)) {
            const auto* lb = reinterpret_cast<const std::uint8_t*>(l);
            bytes.insert(bytes.end(), lb, lb + offsetof(SDMLun, Next));
        }
    }
    return bytes;
}

// Loads the simulated host before each test, giving device() a port to which the hand-built
// targets are added.
class FailoverMerge : public disctest::DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        load(one_target_host());
    }
};

// --- In this system ---------------------------------------------------------------

TEST_F(FailoverMerge, InTheSystemTheMergesFailAndChangeNothing) {
    add_target(device(), {1, 0x200101, {0, 7}});
    add_target(device(), {2, 0x200102, {}});
    // Taken after both targets are in the list, so that a difference can come only from the
    // merges.
    const std::vector<std::uint8_t> before = snapshot(device());
    int luns = 0, targets = 0;
    const std::string log = logged([&] {
        luns = RetrieveLunDataForTargets(&device());
        targets = RetrieveTargetDataForTargets(&device());
    });
    EXPECT_EQ(luns, -1);
    EXPECT_EQ(targets, -1);
    EXPECT_EQ(snapshot(device()), before);
    EXPECT_NE(
        log.find("Warning: RetrieveLunDataForTargets: Unable to get lun data (0x20000066) (Command not supported)"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Warning: RetrieveTargetDataForTargets: Unable to get target data (0x20000066)"),
              std::string::npos);
    // A null device gives -1 from each of the three merges.
    for (const auto merge : {RetrieveLunDataForTargets, RetrieveTargetDataForTargets, RetrievePathInfoForTargets})
        EXPECT_EQ(merge(nullptr), -1);
}

// --- Over the scripted failover driver ---------------------------------------------

class ScriptedFailover : public FailoverMerge {
protected:
    void SetUp() override {
        FailoverMerge::SetUp();
        // The module name matches the one in the options line that bind_by_port_id writes.
        fake_.add_record(0, "bkafc10");
        fake_.api_index = 0;
    }
    // Binding by port id: "Bind=1" on the module's options line.
    void bind_by_port_id() {
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/etc"), false));
        ASSERT_TRUE(
            brenik::files::write_atomic(brenik::paths::resolve("/etc/modules.conf"), "options bkafc10 Bind=1\n", 0644));
    }
    // Counts the journalled driver requests with this command, which shows how many targets were
    // really queried.
    std::size_t requests(std::uint32_t command) const {
        std::size_t n = 0;
        for (const auto& r : fake_.journal) n += r.command == command ? 1 : 0;
        return n;
    }
    Fake fake_;
};

TEST_F(ScriptedFailover, LunDataMergesByNamesAndLunNumber) {
    // LUNs 0 and 7 lie within the 2048-byte table; 0xBFFF is 49151 and has no byte there.
    SDMTarget& disk = *add_target(device(), {1, 0x200101, {0, 7, 0xBFFF}});
    SDMTarget& nvme = *add_target(device(), {2, 0x200102, {1}});
    // This bit makes the merge also set bit 0 of LunFlags and copy the firmware revision into the
    // LUN, as checked below; disk lacks the bit and keeps LunFlags 0.
    nvme.TargetFlags |= 0x800;
    std::memcpy(nvme.NvmeTargetInfo.FWRevision, "NVREV001", 8);
    SDMTarget& without_entry = *add_target(device(), {3, 0x200103, {0}});
    SDMTarget& without_luns = *add_target(device(), {4, 0x200104, {}});
    // Equal names: the first of the list takes the entry.
    SDMTarget& twin = *add_target(device(), {1, 0x200199, {0}});

    Wwn nameless{};
    const std::vector<LunEntry> entries = {
        {node_name(1), nameless, {{0, 0x11}}},  // no port name: ignored
        {node_name(9), port_name(9), {}},       // no such target
        {node_name(1), port_name(1), {{0, 0x80}, {7, 0xC0}, {2047, 0x40}}},
        {node_name(2), port_name(2), {{1, 0x80}}},
        {node_name(4), port_name(4), {}},
    };
    // The count claims more entries than a list holds.
    fake_.answers[FO_CC_GET_LUN_DATA] = {0, 0, lun_answer(entries, 300)};
    // The announced count of 300 exceeds the 256 entries in the buffer, so the merge must bound
    // its walk by the table and not by the count.
    int result = 0;
    const std::string log = logged([&] { result = RetrieveLunDataForTargets(&device()); });
    // -1 does not mean that nothing was merged: the entries that found their target were applied
    // all the same.
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.find("Info: Unable to find target (51:00:00:1e:6b:00:00:09) for lun data"), std::string::npos) << log;

    EXPECT_EQ(lun_of(disk, 0)->LunData, 0x80);
    EXPECT_EQ(lun_of(disk, 7)->LunData, 0xC0);
    EXPECT_EQ(lun_of(disk, 0xBFFF)->LunData, 0x33);  // past the table: kept
    EXPECT_EQ(lun_of(disk, 0)->LunFlags, 0);
    // A matched target gains bit 0x10 on top of its initial 2, giving 0x12.
    EXPECT_EQ(disk.TargetAgentFlags, 0x12);
    EXPECT_EQ(lun_of(nvme, 1)->LunData, 0x80);
    EXPECT_EQ(lun_of(nvme, 1)->LunFlags & 1, 1);
    EXPECT_EQ(std::memcmp(lun_of(nvme, 1)->NvmeLunRevision, "NVREV001", 8), 0);
    EXPECT_EQ(lun_of(without_entry, 0)->LunData, 0x33);
    EXPECT_EQ(without_entry.TargetAgentFlags, 2);
    // The match alone sets the bit, even for a target with no LUNs to update.
    EXPECT_EQ(without_luns.TargetAgentFlags, 0x12);
    EXPECT_EQ(lun_of(twin, 0)->LunData, 0x33);
    EXPECT_EQ(twin.TargetAgentFlags, 2);
}

TEST_F(ScriptedFailover, TargetDataRefreshesControlAndAddresses) {
    struct Case {
        const char* name;
        bool by_port_id;
        bool second_updated;  // which of the two equally named targets
    };
    // By names comes first because the options file written for the second case is not removed.
    for (const Case c : {Case{"by names", false, false}, Case{"by port id", true, true}}) {
        SCOPED_TRACE(c.name);
        if (c.by_port_id) bind_by_port_id();
        // Starts the second case with fresh targets; those of the first pass already carry merged
        // values.
        RemoveAllTargetsFromTargetList(&device());
        SDMTarget& first = *add_target(device(), {1, 0x200101, {}});
        SDMTarget& second = *add_target(device(), {1, 0x200155, {}});
        SDMTarget& past_table = *add_target(device(), {5, 0x200105, {}});
        // A nonzero start value, so that the reset to 0 on a match is visible.
        for (SDMTarget* t : {&first, &second, &past_table}) t->TargetNewMultipathControl = 0x40;
        fake_.answers[FO_CC_GET_TARGET_DATA] = {
            0, 0,
            target_answer({{node_name(1), port_name(1), 0x200155, 0x10, 0},   // table entry 0
                           {node_name(5), port_name(5), 0x200105, 0x08, 50},  // no table entry 50
                           {node_name(8), port_name(8), 0x200108, 0x01, 0}})};
        int result = 0;
        const std::string log = logged([&] { result = RetrieveTargetDataForTargets(&device()); });
        EXPECT_EQ(result, -1);
        EXPECT_NE(log.find("Debug: Unable to find target (51:00:00:1e:6b:00:00:08) for target data"), std::string::npos)
            << log;

        // The first entry has names that fit both twins but port id 0x200155, which only second
        // has. Binding by name therefore picks the first in the list, and binding by port id picks
        // second.
        SDMTarget& updated = c.second_updated ? second : first;
        SDMTarget& other = c.second_updated ? first : second;
        EXPECT_EQ(updated.TargetMultipathControl, 0x10);
        EXPECT_EQ(updated.TargetNewMultipathControl, 0);
        // The driver's table entry 0 gives bus, loop id, port type and state.
        EXPECT_EQ(updated.DiscTargetProperty.BusNumber, 4);
        EXPECT_EQ(updated.DiscTargetProperty.LoopID, 0x33);
        EXPECT_EQ(updated.DiscTargetProperty.PortType, 2);
        EXPECT_EQ(updated.DiscTargetProperty.TargetID, 0x77);  // the rest stays
        EXPECT_EQ(other.TargetMultipathControl, 0);
        EXPECT_EQ(other.TargetNewMultipathControl, 0x40);
        EXPECT_EQ(other.DiscTargetProperty.LoopID, 0);
        // A failing property read still leaves the control bytes refreshed.
        EXPECT_EQ(past_table.TargetMultipathControl, 0x08);
        // Target id 50 has no row in the driver's table, so the loop id stays 0 although the
        // control bytes were already replaced.
        EXPECT_EQ(past_table.TargetNewMultipathControl, 0);
        EXPECT_EQ(past_table.DiscTargetProperty.LoopID, 0);
    }
}

TEST_F(ScriptedFailover, CurrentPathsOfReadyConfiguredTargets) {
    SDMTarget& asked = *add_target(device(), {1, 0x200101, {0, 1, 2, 0xBFFF}});
    asked.TargetMultipathControl = FO_CONTROL_BY_PORT_NAME;
    // Target flags of 0 here, and agent flags of 1 instead of 2 on the next target, each keep a
    // target from being queried.
    SDMTarget& not_ready = *add_target(device(), {2, 0x200102, {0}, 2, 0});
    SDMTarget& unconfigured = *add_target(device(), {3, 0x200103, {0}, 1, 1});

    // 7484 bytes: the records start at 300, which leaves room for 256 records of 28 bytes and 16
    // bytes over.
    std::vector<std::uint8_t> answer(kPathLuns + 7228, 0);  // the channel's answer size
    // Each byte is the index of a LUN's path record, with 0xFF meaning none.
    std::uint8_t* current = answer.data() + 44;
    current[0] = 0xFF;  // no path recorded
    current[1] = 2;     // this port
    current[2] = 3;     // another port
    // Writes the record a current-path byte points to: index 2 lands at 300 + 2 * 28 = 356. Both
    // records use instance 0, so the port name alone tells them apart.
    const auto put_path = [&](std::size_t index, std::uint8_t instance, const Wwn& port) {
        std::uint8_t* p = answer.data() + kPathRecords + index * kPathRecord;
        p[4] = instance;
        std::memcpy(p + 5, port.data(), 8);
    };
    put_path(2, 0, port_name(1));
    put_path(3, 0, port_name(7));
    fake_.answers[FO_CC_GET_PATHS] = {0, 0, answer};

    // Targets that are skipped do not count as failures.
    EXPECT_EQ(RetrievePathInfoForTargets(&device()), 0);
    // One request for three targets; the assertion must stop the test here, since the next line
    // reads the journal's last entry.
    ASSERT_EQ(requests(FO_CC_GET_PATHS), 1u);
    const std::vector<std::uint8_t>& request = fake_.journal.back().request;
    // The request holds the name at byte 2 and the kind of address as a 16-bit value at byte 10.
    EXPECT_EQ(brenik::le::load16(request.data() + 10), FO_ADDRESS_PORT_NAME);
    EXPECT_EQ(std::memcmp(request.data() + 2, port_name(1).data(), 8), 0);
    // LUN 0 has no recorded path and still counts as current here; LUN 1 does because record 2
    // names the target's own port, and LUN 2 does not because record 3 names port 7.
    EXPECT_EQ(lun_of(asked, 0)->LunCurrentPath, 1);
    EXPECT_EQ(lun_of(asked, 1)->LunCurrentPath, 1);
    EXPECT_EQ(lun_of(asked, 2)->LunCurrentPath, 0);
    EXPECT_EQ(lun_of(asked, 0xBFFF)->LunCurrentPath, 0);  // past the table: kept
    EXPECT_EQ(lun_of(not_ready, 0)->LunCurrentPath, 0);
    EXPECT_EQ(lun_of(unconfigured, 0)->LunCurrentPath, 0);

    // Without the port-name control bit the node name addresses the target;
    // a refused query makes the result -1.
    asked.TargetMultipathControl = 0;
    fake_.answers[FO_CC_GET_PATHS].status = 1;
    int result = 0;
    const std::string log = logged([&] { result = RetrievePathInfoForTargets(&device()); });
    EXPECT_EQ(result, -1);
    // The journal's last entry is read anew, as the second query added its own even though it was
    // refused.
    EXPECT_EQ(brenik::le::load16(fake_.journal.back().request.data() + 10), FO_ADDRESS_NODE_NAME);
    EXPECT_EQ(std::memcmp(fake_.journal.back().request.data() + 2, node_name(1).data(), 8), 0);
    EXPECT_NE(log.find("Info: ISDFoGetPaths: Unable to query target (50:00:00:1e:6b:00:00:01) for path information "
                       "(0x20000066) (Command not supported)"),
              std::string::npos)
        << log;
}

}  // namespace
