// NPIV on the simulated host: vPorts created on a physical port join the
// ports at the driver's next interface open in any process, are listed by
// callback 50 and the bksim tool, and go with a delete or a reset; the
// physical port's VSANs and their bindings.
#include "sim_test_util.h"

#include "bksdm/sd_api.h"
#include "brenik/testing/child.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace simtest;
using bksim::NpivResult;
using bksim::Wwn;
using brenik::testing::ChildResult;
using brenik::testing::run_in_child;

namespace {

// The built-in host: physical port 3 (function 0 of the dual-port adapter,
// port id 0x010400) carries vPort host_no 5 (vp id 1, AL_PA 0x01); ports 3
// to 8 are described.
constexpr std::uint64_t kPhysical = 3;
// A second physical port without vPorts of its own in the built-in host, used to check what the
// ports share and what each keeps for itself.
constexpr std::uint64_t kOtherPhysical = 4;
constexpr std::uint64_t kDescribedVport = 5;
// The described ports take 3 to 8, so the first vPort created at run time is expected to get 9.
constexpr std::uint64_t kFirstNewHostNo = 9;
constexpr Wwn kNodeName = {0x20, 0x05, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12};
constexpr Wwn kDescribedWwpn = {0x21, 0x01, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12};

// Names differ only in the second byte, and the leading 0x2A keeps them apart from the described
// names, which start with 0x21. For n = 1 the name reads 2a:01:00:1e:6b:61:04:12, the text looked
// for in the tool's output.
Wwn vport_wwpn(std::uint8_t n) { return {0x2A, n, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12}; }

// Replaces the child process with the tool, so the result carries the tool's own exit code and
// output. The arguments come by value because execv wants writable char pointers, and argv points
// straight into these strings, which must not change after the loop.
ChildResult bksim_tool(std::vector<std::string> args) {
    return run_in_child([&] {
        std::vector<char*> argv{const_cast<char*>(BKSIM_TOOL_PATH)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(BKSIM_TOOL_PATH, argv.data());
        // Reached only when execv fails; 127 is the shell's code for a command that could not be
        // run.
        return 127;
    });
}

// Callback 16 gives the number of ports in its first 8 bytes, then callback 17 is asked once per
// index and holds the host number at byte 8.
std::vector<std::uint64_t> host_numbers() {
    std::vector<std::uint64_t> out;
    const std::uint64_t count = le(call(16).record, 0, 8);
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(le(call(17, 0, 0, i).record, 8, 8));
    return out;
}

// Answers from the interface as this process last opened it, so a create or delete shows here only
// after reopen().
bool listed(std::uint64_t host_no) {
    const std::vector<std::uint64_t> hosts = host_numbers();
    return std::ranges::find(hosts, host_no) != hosts.end();
}

// Callback 50's WWPNs of the physical port's vPorts.
std::vector<Wwn> vport_list(std::uint64_t physical) {
    // The record holds a 16-bit count at byte 14 and 32-byte entries from byte 16, each starting
    // with its WWPN. The second entry's name is therefore at bytes 48 to 55.
    const Answer a = call(50, physical);
    std::vector<Wwn> out;
    for (std::uint64_t i = 0; i < le(a.record, 14, 2); ++i) {
        Wwn w{};
        // at() throws if the count runs past the end of the record, where plain indexing would
        // read beyond it.
        for (std::size_t b = 0; b < w.size(); ++b) w[b] = a.record.at(16 + i * 32 + b);
        out.push_back(w);
    }
    return out;
}

// The three bytes are stored most significant first, so they are read one at a time and shifted:
// 01, 04, 02 at bytes 17 to 19 give 0x010402.
std::uint32_t port_id(std::uint64_t host_no) {
    const Answer port = call(19, host_no);
    return static_cast<std::uint32_t>(le(port.record, 17, 1) << 16 | le(port.record, 18, 1) << 8 |
                                      le(port.record, 19, 1));
}

// Callback 52's record for vPort 1's SLO on the physical port: sub-code 2
// sets, 3 gets.
std::vector<std::uint8_t> slo_record(std::uint32_t sub_code) {
    // Everything not set here stays zero, including the two 16-bit values at bytes 36 and 38,
    // which a set must fill in and a get reads back.
    std::vector<std::uint8_t> record(record_size(kFc, 52), 0);
    put_le(record, 0, 8, kPhysical);
    put_le(record, 8, 4, sub_code);
    std::ranges::copy(vport_wwpn(1), record.begin() + 20);
    return record;
}

// Opens the interface again, as the next library load does.
void reopen() {
    // The ASSERT macro returns from this function only; a failed open is recorded, but the calling
    // test goes on.
    bksim::close_interface(kFc);
    ASSERT_EQ(bksim::open_interface(kFc), 0);
}

class Npiv : public SimTest {
protected:
    std::string description() const override { return std::string(bksim::builtin_description()); }
};

TEST_F(Npiv, CreatedVportJoinsAtTheNextOpen) {
    // Creation hands out the vp id at once, while the host number exists only after the reopen
    // below. The rest of the test follows the one vPort through the callbacks, the physical port's
    // list and the FC library.
    const bksim::VportCreated created = bksim::vport_create(kPhysical, kNodeName, vport_wwpn(1), 0);
    ASSERT_EQ(created.result, NpivResult::done);
    EXPECT_EQ(created.vp_id, 2u) << "vp id 1 is the described vPort's";
    reopen();

    ASSERT_TRUE(listed(kFirstNewHostNo));
    EXPECT_EQ(le(call(18, kFirstNewHostNo).record, 786, 2), 3u) << "interface type";
    EXPECT_EQ(le(call(18, kFirstNewHostNo).record, 784, 2), 2u) << "a vPort's port count is its vp id";
    EXPECT_EQ(bytes_at(call(20, kFirstNewHostNo).record, 8, 64), bytes_at(call(20, kPhysical).record, 8, 64))
        << "the physical port's PCI function and domain";
    EXPECT_EQ(port_id(kFirstNewHostNo), 0x010402u) << "domain and area of the physical port, the next free AL_PA";
    EXPECT_EQ(le(call(19, kFirstNewHostNo).record, 26, 2), 0u) << "no remote ports";
    EXPECT_EQ(vport_list(kPhysical), (std::vector<Wwn>{kDescribedWwpn, vport_wwpn(1)}));

    // A new process's FC library sees it among the adapter ports.
    const ChildResult child = run_in_child([] {
        // Each failure has its own exit code, so the number tells which check broke: 2 open, 3
        // properties, 4 node values, 5 port id, and 1 when no adapter carries the new WWPN.
        for (SD_UINT32 i = 0; i < SDGetNumberOfAdapters(); ++i) {
            int handle = -1;
            if (SDOpenDevice(i, &handle) != SD_ERR_NONE) return 2;
            DEVICEPORTPROPERTY port{};
            DEVICENODEPROPERTY node{};
            CHIPPROPERTY chip{};
            // A port that cannot be read is skipped like one with another name, since the search
            // only has to find the new vPort.
            if (SDGetHbaDevicePortProperty(handle, 0, &port) != SD_ERR_NONE ||
                !std::equal(port.WWN, port.WWN + 8, vport_wwpn(1).begin()))
                continue;
            if (SDGetHbaDeviceNodeProperty(handle, &node) != SD_ERR_NONE ||
                SDGetHbaDeviceChipProperty(handle, &chip) != SD_ERR_NONE)
                return 3;
            if (node.InterfaceType != 3 || node.NumberOfPorts != 2) return 4;
            if (port.PortID[0] != 0x01 || port.PortID[1] != 0x04 || port.PortID[2] != 0x02) return 5;
            return 0;
        }
        return 1;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
}

// Ids 1, 2 and 3 are in use before id 2 is deleted; the next create fills that gap instead of
// taking 4, so the table ends as 1, 2, 3 with the newest vPort in the middle.
TEST_F(Npiv, VportInfoListsTheTableInVpIdOrder) {
    ASSERT_EQ(bksim::vport_create(kPhysical, kNodeName, vport_wwpn(1), 1).result, NpivResult::done);
    ASSERT_EQ(bksim::vport_create(kPhysical, kNodeName, vport_wwpn(2), 3).vp_id, 3u);
    ASSERT_EQ(bksim::vport_delete(kPhysical, 2), NpivResult::done);
    EXPECT_EQ(bksim::vport_create(kPhysical, kNodeName, vport_wwpn(3), 0).vp_id, 2u) << "the lowest free id";

    std::vector<std::uint32_t> ids;
    // The index is a position in the table, not a vp id, and the loop ends at the first empty
    // optional.
    for (std::uint32_t i = 0; const auto info = bksim::vport_info(kPhysical, i); ++i) {
        ids.push_back(info->id);
        EXPECT_EQ(info->used, 3u);
        EXPECT_EQ(info->free, bksim::kDefaultMaxVports - 3);
        EXPECT_EQ(info->state, 1u) << "the physical port's link is up";
        EXPECT_EQ(info->bound, 0u);
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3}));
    // Position 1 is vp id 2, which now belongs to the third name and no longer to the first.
    EXPECT_EQ(bksim::vport_info(kPhysical, 1)->wwpn, vport_wwpn(3));
    EXPECT_EQ(bksim::vport_info(kPhysical, 1)->wwnn, kNodeName);
    EXPECT_FALSE(bksim::vport_info(kOtherPhysical, 0)) << "no vPorts on the other port";
    EXPECT_FALSE(bksim::vport_info(kDescribedVport, 0)) << "a vPort has no table";

    // The state follows the physical port's link immediately, without a reopen.
    bksim::set_link(kPhysical, false);
    EXPECT_EQ(bksim::vport_info(kPhysical, 0)->state, 0u);
}

TEST_F(Npiv, CreateRefusals) {
    struct Case {
        const char* what;
        std::uint64_t host_no;
        Wwn wwpn;
        std::uint32_t options;
        NpivResult expected;
    };
    const Case cases[] = {
        {"a virtual port", kDescribedVport, vport_wwpn(9), 0, NpivResult::not_physical},
        {"eight '0' characters", kPhysical, {'0', '0', '0', '0', '0', '0', '0', '0'}, 0, NpivResult::unset_wwpn},
        {"eight 0x00", kPhysical, Wwn{}, 0, NpivResult::unset_wwpn},
        {"eight 0xFF", kPhysical, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, NpivResult::unset_wwpn},
        {"the physical port's own WWPN", kPhysical, {0x21, 0x00, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12}, 0,
         NpivResult::wwpn_taken},
        {"the described vPort's WWPN", kPhysical, kDescribedWwpn, 0, NpivResult::wwpn_taken},
        {"a vPort created on another port", kPhysical, vport_wwpn(7), 0, NpivResult::wwpn_taken},
        {"options above 3", kPhysical, vport_wwpn(9), 4, NpivResult::bad_options},
    };
    // Must come before the loop: the case with name 7 is refused only because another physical
    // port already holds that WWPN, as names are unique across ports.
    ASSERT_EQ(bksim::vport_create(kOtherPhysical, kNodeName, vport_wwpn(7), 0).result, NpivResult::done);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bksim::vport_create(c.host_no, kNodeName, c.wwpn, c.options).result, c.expected);
    }
    // Position 0 is the described vPort, so an empty position 1 shows that no refused create left
    // an entry behind.
    EXPECT_EQ(bksim::vport_info(kPhysical, 1), std::nullopt) << "nothing created";
    // An unknown host number throws, unlike the refusals above, which come back as results.
    EXPECT_THROW(bksim::vport_create(99, kNodeName, vport_wwpn(9), 0), std::invalid_argument);
    EXPECT_EQ(bksim::vport_delete(kPhysical, 7), NpivResult::no_such_vport);
    EXPECT_EQ(bksim::vport_delete(kDescribedVport, 1), NpivResult::not_physical);
}

TEST_F(Npiv, FullTableRefusesMore) {
    // The described vPort already fills one place, hence one create fewer than the limit. The
    // counter is 8 bits wide, so a limit above 256 would keep this loop from ending.
    for (std::uint8_t n = 0; n < bksim::kDefaultMaxVports - 1; ++n)
        ASSERT_EQ(bksim::vport_create(kPhysical, kNodeName, vport_wwpn(n), 0).result, NpivResult::done) << int{n};
    EXPECT_EQ(bksim::vport_info(kPhysical, 0)->free, 0u);
    // Name 200 must stay outside the names used by the loop, so that the full table is the reason
    // for the refusal and not a taken WWPN.
    EXPECT_EQ(bksim::vport_create(kPhysical, kNodeName, vport_wwpn(200), 0).result, NpivResult::table_full);
}

TEST_F(Npiv, DescriptionLimitsTheTables) {
    std::string text(bksim::builtin_description());
    const std::string anchor = "\"interface_type\": 1,";
    // Only the first match gets the limits, and the checks below need that to be port 3. If the
    // anchor text were gone, find would give npos and replace would throw.
    text.replace(text.find(anchor), anchor.size(), anchor + " \"npiv\": { \"max_vports\": 2, \"max_vsans\": 1 },");
    bksim::use_description(text);
    reopen();
    // With max_vports 2 and the described vPort counted, there is room for exactly one more.
    ASSERT_EQ(bksim::vport_create(kPhysical, kNodeName, vport_wwpn(1), 0).result, NpivResult::done);
    EXPECT_EQ(bksim::vport_create(kPhysical, kNodeName, vport_wwpn(2), 0).result, NpivResult::table_full);
    ASSERT_EQ(bksim::vsan_create(kPhysical, 4), NpivResult::done);
    EXPECT_EQ(bksim::vsan_create(kPhysical, 5), NpivResult::table_full);
    EXPECT_EQ(bksim::vsan_info(kPhysical, 0)->free, 0u);

    // The 15 characters replaced are the quoted key, the colon, the space and the digit; the
    // length has to change with the search text. The edited text is only validated, not put into
    // use.
    text.replace(text.find("\"max_vports\": 2"), 15, "\"max_vports\": 127");
    EXPECT_THROW(bksim::validate_description(text, "npiv.json"), bksim::DescriptionError);
}

TEST_F(Npiv, DeletedVportIsGoneForTheNextProcessAndResetRestoresTheDescription) {
    ASSERT_EQ(bksim::vport_create(kPhysical, kNodeName, vport_wwpn(1), 0).result, NpivResult::done);
    ASSERT_EQ(bksim::vport_delete(kPhysical, 1), NpivResult::done) << "the described vPort";
    EXPECT_TRUE(listed(kDescribedVport)) << "until the next open";
    // Exit code 1 means the deleted vPort is still listed and 2 that the created one is missing.
    // The new vPort still gets 9, not the 5 that the delete freed.
    const ChildResult child = run_in_child([] {
        reopen();
        return listed(kDescribedVport) ? 1 : listed(kFirstNewHostNo) ? 0 : 2;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;

    const ChildResult shown = bksim_tool({"show"});
    EXPECT_NE(shown.stdout_text.find("2a:01:00:1e:6b:61:04:12"), std::string::npos) << shown.stdout_text;
    EXPECT_EQ(shown.stdout_text.find("21:01:00:1e:6b:61:04:12"), std::string::npos) << shown.stdout_text;

    EXPECT_EQ(bksim_tool({"reset"}).exit_code, 0);
    // The reset also needs a new open before the port list of this process shows it.
    reopen();
    EXPECT_TRUE(listed(kDescribedVport));
    EXPECT_FALSE(listed(kFirstNewHostNo));
    EXPECT_EQ(vport_list(kPhysical), std::vector<Wwn>{kDescribedWwpn});
}

TEST_F(Npiv, SloSetOnACreatedVportStaysWithIt) {
    ASSERT_EQ(bksim::vport_create(kPhysical, kNodeName, vport_wwpn(1), 0).result, NpivResult::done);
    reopen();
    Answer set{};
    // A set for the vPort's WWPN with 1 at byte 36 and 40 at byte 38, the pair the child must read
    // back.
    set.record = slo_record(2);
    put_le(set.record, 36, 2, 1);
    put_le(set.record, 38, 2, 40);
    ASSERT_EQ(bksim::invoke(kFc, 52, set.record), 0);
    ASSERT_EQ(set.status(), 0u);

    const ChildResult child = run_in_child([] {
        // The child reloads the driver, puts the description in use and only then opens the
        // interface, so the vPort and its setting have to survive a fresh start.
        reload_driver();
        bksim::use_description(std::string(bksim::builtin_description()));
        reopen();
        // Both values start as zero in the get record, so 1 and 40 can only come from the
        // callback.
        std::vector<std::uint8_t> get = slo_record(3);
        if (bksim::invoke(kFc, 52, get) != 0) return 2;
        return le(get, 36, 2) == 1 && le(get, 38, 2) == 40 ? 0 : 1;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;
}

TEST_F(Npiv, TwoProcessesCreatingAtOnce) {
    constexpr int kChildren = 2;
    struct Round {
        const char* what;
        std::array<std::uint8_t, kChildren> names;
        std::size_t created;
    };
    const Round rounds[] = {{"distinct WWPNs", {1, 2}, 2}, {"the same WWPN", {3, 3}, 1}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        // Clears what the previous round created, so each round starts with the described vPort
        // alone and the counts below hold.
        bksim::reset_state();
        // Holds both children until each is ready, so that their creates run as close together as
        // possible.
        brenik::testing::StartGate gate;
        ASSERT_TRUE(gate.made());
        std::vector<std::unique_ptr<brenik::testing::Child>> children;
        for (const std::uint8_t name : round.names)
            children.push_back(std::make_unique<brenik::testing::Child>([&gate, name] {
                if (!gate.child_ready_then_wait()) return 100;
                const bksim::VportCreated c = bksim::vport_create(kPhysical, kNodeName, vport_wwpn(name), 0);
                // The exit code carries the result to the parent: the new vp id, or 0 for a
                // refusal, which works because vp ids start at 1 and are small.
                return c.result == NpivResult::done ? static_cast<int>(c.vp_id) : 0;
            }));
        EXPECT_TRUE(gate.open_when_ready(kChildren));
        std::vector<int> ids;
        for (auto& child : children)
            if (const int id = child->wait().exit_code; id != 0) ids.push_back(id);
        // adjacent_find compares neighbours only, so equal ids must be brought together first.
        std::ranges::sort(ids);
        EXPECT_EQ(ids.size(), round.created);
        EXPECT_EQ(std::ranges::adjacent_find(ids), ids.end()) << "distinct vp ids";
        // Counts entries up to the first empty position: 3 after two distinct names, 2 when both
        // children asked for the same one.
        std::size_t table = 0;
        while (bksim::vport_info(kPhysical, static_cast<std::uint32_t>(table))) ++table;
        EXPECT_EQ(table, round.created + 1) << "with the described vPort";
    }
}

TEST_F(Npiv, VsanRules) {
    ASSERT_EQ(bksim::vport_create(kPhysical, kNodeName, vport_wwpn(1), 0).vp_id, 2u);
    ASSERT_EQ(bksim::vport_create(kPhysical, kNodeName, vport_wwpn(2), 0).vp_id, 3u);
    struct Step {
        const char* what;
        NpivResult (*action)();
        NpivResult expected;
    };
    // The steps share one state and must run in this order, as each result depends on those before
    // it. VSAN 9 is bound to vPorts 3 and 1, which shows that a VSAN takes several, while vPort 3
    // is refused a second VSAN. At the end 0 is deleted, 9 holds only vPort 3 and 127 is empty.
    const Step steps[] = {
        {"create 9", [] { return bksim::vsan_create(kPhysical, 9); }, NpivResult::done},
        {"create 9 again", [] { return bksim::vsan_create(kPhysical, 9); }, NpivResult::vsan_exists},
        {"create 0", [] { return bksim::vsan_create(kPhysical, 0); }, NpivResult::done},
        {"create 127", [] { return bksim::vsan_create(kPhysical, 127); }, NpivResult::done},
        {"create 128", [] { return bksim::vsan_create(kPhysical, 128); }, NpivResult::bad_vsan_id},
        {"create on a vPort", [] { return bksim::vsan_create(kDescribedVport, 5); }, NpivResult::not_physical},
        {"bind 3 to 9", [] { return bksim::vsan_bind(kPhysical, 9, 3); }, NpivResult::done},
        {"bind 1 to 9", [] { return bksim::vsan_bind(kPhysical, 9, 1); }, NpivResult::done},
        {"bind 3 to 0", [] { return bksim::vsan_bind(kPhysical, 0, 3); }, NpivResult::already_bound},
        {"bind 3 to 9 again", [] { return bksim::vsan_bind(kPhysical, 9, 3); }, NpivResult::already_bound},
        {"bind a missing vPort", [] { return bksim::vsan_bind(kPhysical, 9, 8); }, NpivResult::no_such_vport},
        {"bind to a missing VSAN", [] { return bksim::vsan_bind(kPhysical, 10, 2); }, NpivResult::no_such_vsan},
        {"delete a bound VSAN", [] { return bksim::vsan_delete(kPhysical, 9); }, NpivResult::vsan_in_use},
        {"unbind 2 not bound", [] { return bksim::vsan_unbind(kPhysical, 9, 2); }, NpivResult::not_bound},
        {"unbind 3 from 0", [] { return bksim::vsan_unbind(kPhysical, 0, 3); }, NpivResult::not_bound},
        {"unbind a missing vPort", [] { return bksim::vsan_unbind(kPhysical, 9, 8); }, NpivResult::no_such_vport},
        {"unbind 1 from 9", [] { return bksim::vsan_unbind(kPhysical, 9, 1); }, NpivResult::done},
        {"delete a missing VSAN", [] { return bksim::vsan_delete(kPhysical, 10); }, NpivResult::no_such_vsan},
        {"delete 0", [] { return bksim::vsan_delete(kPhysical, 0); }, NpivResult::done},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.action(), s.expected);
    }

    // VSANs 9 and 127 in id order, from any process.
    const ChildResult child = run_in_child([] {
        const auto first = bksim::vsan_info(kPhysical, 0);
        const auto second = bksim::vsan_info(kPhysical, 1);
        if (!first || !second || bksim::vsan_info(kPhysical, 2)) return 1;
        if (first->id != 9 || first->vp_ids != std::vector<std::uint32_t>{3} || first->handle != kPhysical) return 2;
        if (first->used != 2 || first->free != bksim::kDefaultMaxVsans - 2) return 3;
        if (second->id != 127 || !second->vp_ids.empty()) return 4;
        // Position 2 is vp id 3, and its bound field gives the VSAN's id, 9.
        return bksim::vport_info(kPhysical, 2)->bound == 9 ? 0 : 5;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stderr_text;

    // Deleting a bound vPort unbinds it, and the VSAN can go.
    ASSERT_EQ(bksim::vport_delete(kPhysical, 3), NpivResult::done);
    // VSAN 9 is still at position 0, now without vPorts, so the delete that was refused as in use
    // now succeeds.
    EXPECT_TRUE(bksim::vsan_info(kPhysical, 0)->vp_ids.empty());
    EXPECT_EQ(bksim::vsan_delete(kPhysical, 9), NpivResult::done);
}

TEST_F(Npiv, FullVsanTableRefusesMore) {
    // Ids go up in threes (0, 3, 6), so 100 is not among them and is refused for lack of room, not
    // as a duplicate. The highest id must stay within 127, which limits this spacing to 43
    // entries.
    for (std::uint32_t id = 0; id < bksim::kDefaultMaxVsans; ++id)
        ASSERT_EQ(bksim::vsan_create(kPhysical, id * 3), NpivResult::done);
    EXPECT_EQ(bksim::vsan_create(kPhysical, 100), NpivResult::table_full);
    EXPECT_EQ(bksim::vsan_create(kOtherPhysical, 100), NpivResult::done) << "each physical port has its own";
}

}  // namespace
