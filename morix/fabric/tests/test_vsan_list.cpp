// The user VSAN list: the built-in VSANs, the adder's commands, the counts,
// the console displays and the frees (the command line's request list too).
#include "morix/vsan.h"

#include "morix/vsanrequests.h"
#include "coreutil_internal.h"
#include "seams.h"

#include "../../diagnostics/tests/console_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using IdList = std::array<int32_t, MORIX_VSAN_VPORT_SLOTS>;

// Builds a full-length list as the adder reads it, with the given ids in the leading slots and the
// free mark in the rest. A -1 among the ids leaves a gap: {-1, 5} puts 5 at position 1. The index
// is not checked, so no more than MORIX_VSAN_VPORT_SLOTS ids may be given.
IdList ids(std::initializer_list<int32_t> bound) {
    IdList list;
    list.fill(MORIX_VSAN_FREE_SLOT);
    std::size_t slot = 0;
    for (const int32_t id : bound) list[slot++] = id;
    return list;
}

// Keeps the list's own order, so the comparisons also pin where a new VSAN is linked in.
std::vector<std::pair<uint32_t, uint32_t>> ids_and_levels() {
    std::vector<std::pair<uint32_t, uint32_t>> listed;
    for (const UserVSAN* vsan = GetUserVSANList(); vsan != nullptr; vsan = vsan->next)
        listed.emplace_back(vsan->vSANid, vsan->QoSLevel);
    return listed;
}

// The pointer leads into the live list: it shows later changes to the VSAN and is dead once
// FreeUservSANList has run.
const UserVSAN* vsan_with_id(uint32_t id) {
    for (const UserVSAN* vsan = GetUserVSANList(); vsan != nullptr; vsan = vsan->next)
        if (vsan->vSANid == id) return vsan;
    return nullptr;
}

using consoletest::console_text;

// The user VSAN list is global to the process. Emptying it after each test, even one that an
// ASSERT ended early, lets the next start from no VSANs, as CountsAndExistence requires.
class VsanList : public ::testing::Test {
protected:
    void TearDown() override { FreeUservSANList(); }
};

TEST_F(VsanList, BuiltInVsansOnceWithLevelsByPairs) {
    // The level is half the id, rounded down: 2 and 3 give 1, and 6, which has no partner, gives
    // 3.
    const std::vector<std::pair<uint32_t, uint32_t>> builtin = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}};
    CreateUservSANs();
    EXPECT_EQ(ids_and_levels(), builtin);
    for (const UserVSAN* vsan = GetUserVSANList(); vsan != nullptr; vsan = vsan->next)
        EXPECT_EQ(std::vector<int32_t>(std::begin(vsan->iVPortBoundIdList), std::end(vsan->iVPortBoundIdList)),
                  std::vector<int32_t>(MORIX_VSAN_VPORT_SLOTS, MORIX_VSAN_FREE_SLOT));

    // A changed level survives the next build, which adds nothing.
    ASSERT_EQ(AddUserVSANParameters(2, 7, nullptr, VSAN_CMD_SET_LEVEL), 0);
    // VSAN 2 is found already listed, so it keeps level 7 and is not set back to 1.
    CreateUservSANs();
    auto changed = builtin;
    changed[2].second = 7;
    EXPECT_EQ(ids_and_levels(), changed);

    FreeUservSANList();
    EXPECT_EQ(GetUserVSANList(), nullptr);
    // The changed level lived in the freed record, so a build from an empty list starts again from
    // the defaults.
    CreateUservSANs();
    EXPECT_EQ(ids_and_levels(), builtin);
}

TEST_F(VsanList, OutOfRangeChangesNothing) {
    CreateUservSANs();
    const auto before = ids_and_levels();
    // One past each limit is refused, id 128 and level 8, while the limits themselves, 127 and 7,
    // are accepted below. The id check has to come before the adder creates an unlisted VSAN, or
    // 128 would be listed.
    EXPECT_EQ(AddUserVSANParameters(MORIX_VSAN_MAX_ID + 1, 0, nullptr, VSAN_CMD_CREATE), -1);
    EXPECT_EQ(AddUserVSANParameters(1, MORIX_VSAN_MAX_LEVEL + 1, nullptr, VSAN_CMD_SET_LEVEL), -1);
    EXPECT_EQ(ids_and_levels(), before);
    EXPECT_EQ(AddUserVSANParameters(MORIX_VSAN_MAX_ID, MORIX_VSAN_MAX_LEVEL, nullptr, VSAN_CMD_CREATE), 0);
    EXPECT_EQ(ids_and_levels().back(), std::make_pair(127u, 7u));
}

TEST_F(VsanList, AnyCommandForAnUnlistedVsanCreatesIt) {
    CreateUservSANs();
    const IdList bind = ids({5});
    EXPECT_EQ(AddUserVSANParameters(9, 4, nullptr, VSAN_CMD_SET_LEVEL), 0);
    EXPECT_EQ(AddUserVSANParameters(10, 1, bind.data(), VSAN_CMD_BIND), 0);
    // Seven built-in VSANs and the two just created make 9. New ones go to the end, so index 7 is
    // VSAN 9.
    EXPECT_EQ(ids_and_levels().size(), 9u);
    EXPECT_EQ(ids_and_levels()[7], std::make_pair(9u, 4u));
    // Created empty: the ids given with the creating command are not bound.
    EXPECT_EQ(vsan_with_id(10)->iVPortBoundIdList[0], MORIX_VSAN_FREE_SLOT);
    // On a listed VSAN the create commands change nothing.
    EXPECT_EQ(AddUserVSANParameters(9, 6, nullptr, VSAN_CMD_CREATE), 0);
    // The level given with a create for a listed VSAN is dropped: it stays 4, not 6.
    // VSAN_CMD_SET_LEVEL is the command that changes it.
    EXPECT_EQ(vsan_with_id(9)->QoSLevel, 4u);
}

// The steps share one VSAN and each starts from the slots the step before left, so their order
// matters and one wrong step can make later ones fail too.
TEST_F(VsanList, BindAndUnbindSequence) {
    ASSERT_EQ(AddUserVSANParameters(20, 0, nullptr, VSAN_CMD_CREATE), 0);
    const UserVSAN* vsan = vsan_with_id(20);
    ASSERT_NE(vsan, nullptr);
    // Reads through the pointer at each call, so it sees the slots as the latest command left
    // them.
    auto first_slots = [&] { return std::vector<int32_t>(vsan->iVPortBoundIdList, vsan->iVPortBoundIdList + 4); };
    struct Step {
        const char* what;
        IdList given;
        uint32_t command;
        int32_t result;
        std::vector<int32_t> slots;  // the first four afterwards
    };
    // Bind takes the given ids in order, puts each in the first free slot and stops at one already
    // bound, without undoing earlier ones. From {5, 7, -1, -1}, giving {8, 5} stores 8 in slot 2,
    // then meets 5 and returns VSAN_ALREADY_BOUND with 8 kept. Unbind skips free marks, takes the
    // first real id and searches the slots for it, so {5, 8} frees 5 and leaves 8.
    const Step steps[] = {
        {"bind 5 and 7", ids({5, 7}), VSAN_CMD_BIND, 0, {5, 7, -1, -1}},
        {"7 is bound: 8 after it is not added", ids({7, 8}), VSAN_CMD_BIND, VSAN_ALREADY_BOUND, {5, 7, -1, -1}},
        // Every slot is searched for a bound id, whatever its position in
        // the given list.
        {"5 given at position 1 is bound in slot 0", ids({-1, 5}), VSAN_CMD_BIND, VSAN_ALREADY_BOUND, {5, 7, -1, -1}},
        {"8 before the bound 5 is added", ids({8, 5}), VSAN_CMD_BIND, VSAN_ALREADY_BOUND, {5, 7, 8, -1}},
        {"an id given twice is bound once", ids({9, 9}), VSAN_CMD_BIND, VSAN_ALREADY_BOUND, {5, 7, 8, 9}},
        {"unbind 7 frees its slot only", ids({7}), VSAN_CMD_UNBIND, 0, {5, -1, 8, 9}},
        {"unbind a free id", ids({7}), VSAN_CMD_UNBIND, VSAN_NOTHING_UNBOUND, {5, -1, 8, 9}},
        {"only the first given id is unbound", ids({5, 8}), VSAN_CMD_UNBIND, 0, {-1, -1, 8, 9}},
        {"unbind 8 given past its slot", ids({-1, -1, -1, 8}), VSAN_CMD_UNBIND, 0, {-1, -1, -1, 9}},
        {"unbind 9 given at position 1", ids({-1, 9}), VSAN_CMD_UNBIND, 0, {-1, -1, -1, -1}},
        {"bind fills the first free slot", ids({4}), VSAN_CMD_BIND, 0, {4, -1, -1, -1}},
        {"bind without ids", ids({}), VSAN_CMD_BIND, VSAN_NOT_ACCEPTED, {4, -1, -1, -1}},
        {"unbind without ids", ids({}), VSAN_CMD_UNBIND, VSAN_NOT_ACCEPTED, {4, -1, -1, -1}},
        {"unknown command", ids({3}), 3, VSAN_NOT_ACCEPTED, {4, -1, -1, -1}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(AddUserVSANParameters(20, 0, step.given.data(), step.command), step.result);
        EXPECT_EQ(first_slots(), step.slots);
    }
    // A null list is treated like a list without ids, so a bind on a listed VSAN must not read
    // through the pointer.
    EXPECT_EQ(AddUserVSANParameters(20, 0, nullptr, VSAN_CMD_BIND), VSAN_NOT_ACCEPTED);
}

TEST_F(VsanList, CountsAndExistence) {
    EXPECT_EQ(GetTotalvSANCount(), 0);
    // VSAN 0 is a real built-in id, so on an empty list it must be reported as absent.
    EXPECT_EQ(DoesVSANExist(0), 0);
    CreateUservSANs();
    EXPECT_EQ(GetTotalvSANCount(), MORIX_BUILTIN_VSANS);
    EXPECT_EQ(DoesVSANExist(6), 1);
    EXPECT_EQ(DoesVSANExist(7), 0);
    ASSERT_EQ(AddUserVSANParameters(MORIX_VSAN_MAX_ID, 1, nullptr, VSAN_CMD_SET_LEVEL), 0);
    EXPECT_EQ(DoesVSANExist(MORIX_VSAN_MAX_ID), 1);
    EXPECT_EQ(GetTotalvSANCount(), MORIX_BUILTIN_VSANS + 1);
}

TEST_F(VsanList, Displays) {
    ASSERT_EQ(AddUserVSANParameters(3, 1, nullptr, VSAN_CMD_CREATE), 0);
    ASSERT_EQ(AddUserVSANParameters(9, 6, nullptr, VSAN_CMD_CREATE), 0);
    // The VSAN is created first and bound by a second command, because ids sent with the creating
    // command are ignored.
    const IdList bind = ids({5, 120});
    ASSERT_EQ(AddUserVSANParameters(9, 6, bind.data(), VSAN_CMD_BIND), 0);

    // None of the displays is expected to return -2, so the first check also proves that the
    // lambda ran and stored a result.
    int32_t result = -2;
    EXPECT_EQ(console_text([&] { result = ListAllvSANs(); }), "VF (3), QoS 1\n"
                                                         "No Bound vPorts\n"
                                                         "VF (9), QoS 6\n"
                                                         "Bound to vPort 5\n"
                                                         "Bound to vPort 120\n");
    EXPECT_EQ(result, 0);
    // An unlisted VSAN gives the same text and result as a listed one with nothing bound. A caller
    // that must tell them apart needs DoesVSANExist.
    EXPECT_EQ(console_text([&] { result = DisplayUservSANInfo(42); }), "No Bound vPorts\n") << "a VSAN not listed";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(console_text([&] { result = PrintVSANInfo(nullptr); }), "");
    EXPECT_EQ(result, -1);

    FreeUservSANList();
    EXPECT_EQ(console_text([&] { result = ListAllvSANs(); }), "");
    EXPECT_EQ(result, 0);
}

TEST_F(VsanList, OutOfMemoryAddsNothing) {
    // The new record is the first allocation, and the list must stay null when it fails, so
    // nothing may be linked before the memory is there.
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(AddUserVSANParameters(4, 1, nullptr, VSAN_CMD_CREATE), MORIX_TOOL_OUT_OF_MEMORY);
    EXPECT_EQ(GetUserVSANList(), nullptr);
}

// The command line's request list holds records of the same layout; its
// free empties it and leaves the user VSANs alone.
TEST_F(VsanList, ParsingListFreedOnItsOwn) {
    // The user VSANs are built first so that a free working on the wrong list would show in the
    // count at the end.
    CreateUservSANs();
    for (const uint32_t id : {12u, 3u}) {
        // The request list takes ownership of each record, and FreeParsingvSANList releases it, so
        // the test allocates with the core allocator and frees nothing itself.
        auto* request = static_cast<UserVSAN*>(CoreZMalloc(sizeof(UserVSAN)));
        ASSERT_NE(request, nullptr);
        request->vSANid = id;
        request->QoSLevel = 2;
        // Each record is put at the head, so the list reads 3, then 12. The old head has to be
        // stored in next before the global is overwritten, or the earlier record would be lost.
        request->next = g_ParsingVSANList;
        g_ParsingVSANList = request;
    }
    FreeParsingvSANList();
    EXPECT_EQ(g_ParsingVSANList, nullptr);
    EXPECT_EQ(GetTotalvSANCount(), MORIX_BUILTIN_VSANS);
    FreeParsingvSANList();  // an empty list stays empty
    EXPECT_EQ(g_ParsingVSANList, nullptr);
}

}  // namespace
