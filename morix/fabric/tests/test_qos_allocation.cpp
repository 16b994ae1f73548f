// The bandwidth budget of a physical port's virtual ports: what remains,
// giving a virtual port a share (taken from the others when it must be), and
// rates and shares of the line rate.
#include "qos_host.h"

#include "morix/morix_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace qostest;

// Only the value is required; a bare {25} means an unlocked, enabled share of 25 percent.
struct Share {
    std::int16_t value;
    std::uint16_t lock = 0;
    std::uint16_t enable = 1;
};
constexpr Share locked(std::int16_t value) { return {value, 1, 1}; }
// A disabled share is unlocked but reserved: the budget sets it aside, as it does a locked one,
// yet it can still be reduced to make room.
constexpr Share disabled(std::int16_t value) { return {value, 0, 0}; }

// A bandwidth list in slot 0 whose records (ids 1, 2, ...) hold the shares.
class Allocation : public QoSHost {
protected:
    // Starts from reset(), creates the list in slot 0 and appends one record per share, so record
    // n has id n + 1. Use only the reference from the latest build, since the next one starts
    // over.
    QoSvPortList& build(const std::vector<Share>& shares, std::uint16_t type = QOS_TYPE_BANDWIDTH) {
        reset();
        QoSvPortEntry portTemplate{};
        portTemplate.QoSType = type;
        EXPECT_EQ(CreateVirtualPortList(0, &portTemplate, nullptr), 0u);
        // The list is created directly in slot 0, so the number of physical ports is set by hand
        // to match.
        masterList.portCount = 1;
        for (std::size_t i = 0; i < shares.size(); ++i) {
            QoSvPortEntry record{};
            record.vPortId = static_cast<std::uint16_t>(i + 1);
            const Wwn name = vport_wwpn(1, static_cast<std::uint8_t>(i + 1));
            std::memcpy(record.WWPN, name.data(), name.size());
            record.QoSType = type;
            record.QoSVal = shares[i].value;
            record.QoSSettingLock = shares[i].lock;
            record.QoSSettingEnable = shares[i].enable;
            AddVirtualPortToVirtualList(0, &record);
        }
        return *masterList.index[0];
    }
    // Walks n links from the head. n must be below the number of records, because the end of the
    // chain is not checked for.
    static QoSvPortEntry& record(QoSvPortList& list, std::size_t n) {
        QoSvPortEntry* r = list.pHead;
        while (n-- > 0) r = r->pNext;
        return *r;
    }
    static std::vector<std::int16_t> values(const QoSvPortList& list) {
        std::vector<std::int16_t> v;
        for (const QoSvPortEntry* r = list.pHead; r != nullptr; r = r->pNext) v.push_back(r->QoSVal);
        return v;
    }
};

// The first record asks for a new share and the whole list is compared afterwards, so a row also
// shows who paid for it. A refused request must leave every share as it was.
TEST_F(Allocation, WorkedExamples) {
    struct Case {
        const char* what;
        std::vector<Share> start;
        std::int16_t request;  // for the first record
        std::vector<std::int16_t> result;
        std::uint32_t status;
        // Becomes 1 when the share went up and stays 0 for a decrease or a refusal.
        std::uint32_t raised;
        // The budget of 100 less the locked and disabled shares as they stand after the call. In
        // the disabled row the reserved share has dropped from 30 to 20, so 80 remains, not 70.
        std::int16_t remaining;
    };
    // In the first row 30 + 60 + 40 is 130, so 30 must be taken; one percent from each of the two
    // others per pass takes 15 passes and leaves 45 and 25. In the third row 40 + 30 + 50 is 20
    // too much, and only the unlocked 50 can give, ending at 30. Asking for 80 there fails because
    // just 70 remains beside the locked 30.
    const Case cases[] = {
        {"factor 0, fifteen passes", {{0}, {60}, {40}}, 30, {30, 45, 25}, 0, 1, 100},
        {"factor 1 empties the other", {{40}, {60}}, 70, {70, 0}, 0, 1, 100},
        {"a locked share stays", {{20}, locked(30), {50}}, 40, {40, 30, 30}, 0, 1, 70},
        {"the budget would be exceeded", {{20}, locked(30), {50}}, 80, {20, 30, 50}, MORIX_QOS_BUDGET_EXCEEDED, 0, 70},
        {"free bandwidth is given directly", {{10}, {20}, {30}}, 40, {40, 20, 30}, 0, 1, 100},
        {"a decrease is set directly", {{50}, {50}}, 10, {10, 50}, 0, 0, 100},
        {"a disabled share is reserved but still gives", {{0}, {40}, disabled(30)}, 50, {50, 30, 20}, 0, 1, 80},
        {"above 100", {{10}, {20}}, 101, {10, 20}, MORIX_QOS_BUDGET_EXCEEDED, 0, 100},
        // A locked record's own share leaves a negative share of the others:
        // nothing is scaled up, and the total fits without taking anything.
        {"a locked record raised", {locked(30), {20}}, 65, {65, 20}, 0, 1, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QoSvPortList& list = build(c.start);
        std::uint32_t raised = 0;
        EXPECT_EQ(SetPercentBwFor(&record(list, 0), &list, c.request, &raised), c.status);
        EXPECT_EQ(values(list), c.result);
        EXPECT_EQ(raised, c.raised);
        EXPECT_EQ(list.MaxRemainingPercentageBW, c.remaining);
    }
}

TEST_F(Allocation, StealingEndsWhenNothingIsLeftToTake) {
    // A lock state of 2 is neither locked nor unlocked: its share is counted
    // in the total but neither set aside nor given.
    QoSvPortList& list = build({{0}, {50, 2, 1}, {60}});
    // The request makes the total 60 + 50 + 60 = 170. The third record gives its whole 60, which
    // still leaves 110, but the call ends with 0 instead of looping on. The asking record's own
    // share is not written here.
    EXPECT_EQ(StealPercentFromOthers(&record(list, 0), &list, 60, 0.0f), 0u);
    EXPECT_EQ(values(list), (std::vector<std::int16_t>{0, 50, 0}));
}

TEST_F(Allocation, ScalingRoundsHalfAwayFromZero) {
    QoSvPortList& list = build({{0}, {25}, {15}, locked(30), disabled(20)});
    // The factor is the fraction taken from each unlocked, enabled share, and the request of 0
    // needs no further taking afterwards.
    EXPECT_EQ(StealPercentFromOthers(&record(list, 0), &list, 0, 0.5f), 0u);
    // 12.5 -> 13, 7.5 -> 8; locked and disabled records are not scaled.
    EXPECT_EQ(values(list), (std::vector<std::int16_t>{0, 13, 8, 30, 20}));
    QoSvPortList& again = build({{0}, {25}});
    // A factor of 3 would take 75 from a share of 25; the result stops at 0 and does not go
    // negative.
    EXPECT_EQ(StealPercentFromOthers(&record(again, 0), &again, 0, 3.0f), 0u);
    EXPECT_EQ(values(again), (std::vector<std::int16_t>{0, 0}));
}

// Shares from 0 to 100 are in range, and a negative one gets the same status as one above 100. The
// type and the budget are checked as well.
TEST_F(Allocation, SettingAShare) {
    QoSvPortList& list = build({{10}, {20}});
    EXPECT_EQ(SetQoSValType(&record(list, 0), &list, 101), static_cast<std::uint32_t>(MORIX_QOS_PERCENT_TOO_HIGH));
    EXPECT_EQ(SetQoSValType(&record(list, 0), &list, -1), static_cast<std::uint32_t>(MORIX_QOS_PERCENT_TOO_HIGH));
    // Nothing is locked or reserved, so the full 100 is available even though the second record
    // holds 20. This call does not take from the others; SetPercentBwFor does that.
    EXPECT_EQ(SetQoSValType(&record(list, 0), &list, 100), 0u);
    EXPECT_EQ(record(list, 0).QoSVal, 100);
    EXPECT_EQ(SetQoSValType(nullptr, &list, 10), static_cast<std::uint32_t>(MORIX_QOS_NULL_LIST));
    EXPECT_EQ(SetQoSValType(&record(list, 0), nullptr, 10), static_cast<std::uint32_t>(MORIX_QOS_NULL_LIST));

    QoSvPortList& by_priority = build({{3}}, QOS_TYPE_PRIORITY);
    EXPECT_EQ(SetQoSValType(&record(by_priority, 0), &by_priority, 50),
              static_cast<std::uint32_t>(MORIX_QOS_NOT_BY_BANDWIDTH));
    EXPECT_EQ(record(by_priority, 0).QoSVal, 3);

    // A locked share that breaks the budget is put back.
    QoSvPortList& tight = build({locked(60), locked(30)});
    // 80 + 30 locked is 110, above 100. The remainder of 10 checked below belongs to the restored
    // 60 and 30.
    EXPECT_EQ(SetQoSValType(&record(tight, 0), &tight, 80), static_cast<std::uint32_t>(MORIX_QOS_BUDGET_EXCEEDED));
    EXPECT_EQ(values(tight), (std::vector<std::int16_t>{60, 30}));
    EXPECT_EQ(tight.MaxRemainingPercentageBW, 10);
}

// Follows the remainder as the maximum changes. Shares 30, 20 and 40 are set aside because they
// are locked, disabled or both; the plain 25 is not.
TEST_F(Allocation, TheBudget) {
    QoSvPortList& list = build({locked(30), disabled(20), {25}, {40, 1, 0}});
    EXPECT_EQ(list.MaxPercentageBW, 100);
    EXPECT_EQ(CalculateRemainingPercentageBW(&list), 0u);
    EXPECT_EQ(list.MaxRemainingPercentageBW, 10) << "100 - 30 locked - 20 and 40 disabled";

    EXPECT_EQ(SetMaxPercentageBW(&list, 101), static_cast<std::uint32_t>(MORIX_QOS_PERCENT_TOO_HIGH));
    EXPECT_EQ(list.MaxPercentageBW, 100);
    // Lowering the maximum does not look at the shares already given; the conflict appears only
    // when the remainder is calculated.
    EXPECT_EQ(SetMaxPercentageBW(&list, 20), 0u);
    EXPECT_EQ(CalculateRemainingPercentageBW(&list), static_cast<std::uint32_t>(MORIX_QOS_BUDGET_EXCEEDED));
    EXPECT_EQ(list.MaxRemainingPercentageBW, 10) << "left as it was";
    EXPECT_EQ(SetMaxPercentageBW(&list, 30), 0u);
    // A maximum of 30 passes where 20 failed, as it just covers the enabled locked share of 30.
    // The disabled shares still come off, 30 - 30 - 20 - 40 = -60, so a status of 0 does not
    // promise a remainder of zero or more.
    EXPECT_EQ(CalculateRemainingPercentageBW(&list), 0u);
    EXPECT_EQ(list.MaxRemainingPercentageBW, -60);
    // Only the upper limit is checked, so a negative maximum is stored as given.
    EXPECT_EQ(SetMaxPercentageBW(&list, -5), 0u);
    EXPECT_EQ(list.MaxPercentageBW, -5);
    EXPECT_EQ(InitializePortListValues(&list), 0u);
    EXPECT_EQ(list.MaxPercentageBW, 100);

    EXPECT_EQ(SetMaxPercentageBW(nullptr, 50), static_cast<std::uint32_t>(MORIX_QOS_NULL_LIST));
    EXPECT_EQ(CalculateRemainingPercentageBW(nullptr), static_cast<std::uint32_t>(MORIX_QOS_NULL_LIST));
    // For a null list this function returns all ones, not MORIX_QOS_NULL_LIST like the two above.
    EXPECT_EQ(InitializePortListValues(nullptr), 0xFFFFFFFFu);
}

TEST_F(Allocation, CountsAndSums) {
    // The last record has lock and enable states of 2, so it falls outside both the locked and the
    // unlocked counts and sums: 30 + 40 = 70 locked and 20 + 25 = 45 unlocked.
    QoSvPortList& list = build({locked(30), disabled(20), {25}, {40, 1, 0}, {5, 2, 2}});
    EXPECT_EQ(GetNumOfLockedPorts(&list), 2);
    EXPECT_EQ(GetNumOfUnlockedPorts(&list), 2);
    EXPECT_EQ(GetLockedPercentBw(&list), 70);
    EXPECT_EQ(GetUnlockedPercentBw(&list), 45);
    // The 10 passed in is added to the counted shares: 10 + 30 + 20 + 25 + 40 = 125, without the
    // last record's 5.
    EXPECT_EQ(GetTotalPercentageBW(&list, 10), 125) << "enable state 2 is not counted";
    // The result is a number of records, not a sum of percents, and it leaves out the record
    // passed in.
    EXPECT_EQ(GetUnlockedReservedPercentBw(&record(list, 1), &list), 1);
    EXPECT_EQ(GetUnlockedReservedPercentBw(&record(list, 0), &list), 2);
    EXPECT_EQ(GetNumOfLockedPorts(nullptr), 0);
    EXPECT_EQ(GetUnlockedPercentBw(nullptr), 0);

    QoSBwCandidate candidates[] = {{3, 10}, {1, 40}, {2, 10}, {4, 0}};
    // Larger shares sort first. Equal shares are ordered by the higher id first, so 3 comes before
    // 2; qsort is not stable, and without this rule their order would be undefined.
    std::qsort(candidates, std::size(candidates), sizeof candidates[0], CompareBw);
    const std::vector<std::uint16_t> order = {candidates[0].vPortId, candidates[1].vPortId, candidates[2].vPortId,
                                              candidates[3].vPortId};
    EXPECT_EQ(order, (std::vector<std::uint16_t>{1, 3, 2, 4}));
    const QoSBwCandidate a{1, 10}, b{2, 10};
    EXPECT_EQ(CompareBw(&a, &b), 1);
    EXPECT_EQ(CompareBw(&b, &a), -1);
}

TEST(QoSRates, RatesAndShares) {
    EXPECT_EQ(SpeedToPercentage(8, 4.25f), 50);
    EXPECT_EQ(SpeedToPercentage(16, 14.025f), 100);
    // 7.0 / 14.025 is 49.9 percent; the fraction is cut off, not rounded.
    EXPECT_EQ(SpeedToPercentage(16, 7.0f), 49);
    EXPECT_EQ(SpeedToPercentage(12, 10.52f), 50) << "the rate of an unlisted speed";
    EXPECT_EQ(SpeedToPercentage(8, 0.0f), 0);
    EXPECT_EQ(SpeedToPercentage(8, -3.0f), 0);
    // The share would be far above the 16-bit range, so it is held at 65535; zero and negative
    // rates give 0.
    EXPECT_EQ(SpeedToPercentage(1, 1.0e9f), 65535);
    EXPECT_NEAR(PercentageToSpeed(25, 32), 7.0125f, 1e-5f);
    EXPECT_FLOAT_EQ(GetQoSMaxLineRate(12), 21.04f);
}

// The lookup goes by a virtual port's name and type. The asking port's own unlocked 20 does not
// reduce its limit, and a name that is null, unknown or a physical port's gives 0.
TEST_F(Allocation, LargestShareOfAVirtualPort) {
    add_port({.number = 1,
              .vports = {{.slot = 1, .id = 1, .value = 20},
                         {.slot = 2, .id = 2, .value = 30, .lock = 1},
                         {.slot = 3, .id = 3, .value = 10, .enable = 0}}});
    add_port({.number = 2, .vports = {{.slot = 1, .id = 1, .value = 70, .lock = 1}, {.slot = 2, .id = 2, .value = 60, .lock = 1}}});
    add_port({.number = 4, .vports = {{.slot = 1, .id = 1, .value = 30, .lock = 1}, {.slot = 2, .id = 2, .value = 80, .enable = 0}}});
    const Wwn first = vport_wwpn(1, 1);
    // Must come before the calls with type 1, since the first of those builds the QoS lists and
    // sets QoSListInitialized.
    EXPECT_EQ(GetMaxQoSBandWidthValue(first.data(), -1), 0);
    EXPECT_EQ(QoSListInitialized, 0u) << "type -1 builds nothing";
    EXPECT_EQ(GetMaxQoSBandWidthValue(first.data(), 1), 60) << "100 - 30 locked - 10 reserved";
    EXPECT_EQ(QoSListInitialized, 1u);
    EXPECT_EQ(GetMaxQoSBandWidthValue(first.data(), 0), 0);
    EXPECT_EQ(GetMaxQoSBandWidthValue(vport_wwpn(3, 1).data(), 1), 0);
    EXPECT_EQ(GetMaxQoSBandWidthValue(nullptr, 1), 0);
    EXPECT_EQ(GetMaxQoSBandWidthValue(physical_wwpn(1).data(), 1), 0);
    // Locked, or locked and reserved, shares above the budget leave nothing
    // (not the difference wrapped to a large unsigned value).
    EXPECT_EQ(GetMaxQoSBandWidthValue(vport_wwpn(2, 1).data(), 1), 0) << "130 locked";
    EXPECT_EQ(GetMaxQoSBandWidthValue(vport_wwpn(4, 1).data(), 1), 0) << "30 locked and 80 reserved";
}

}  // namespace
