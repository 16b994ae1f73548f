// Secure-port entries of a port over the simulated host: the list fetched
// with the room the driver asks for, attached to the targets it names by
// port name and port id, only on chip type 27; and the log of its entries.
#include "coreutil_internal.h"
#include "morix/discovery.h"

#include "discovery_port.h"

#include "bksdm/sd_ct.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

using disctest::json;
using disctest::Wwn;

constexpr std::uint64_t kHost = disctest::kPortHost;
// Number of the driver callback that answers the secure-port query. It selects the calls to count
// in the journal and the call to make fail.
constexpr std::uint64_t kSecurePortInfo = 78;
constexpr int kChip27 = 0x2281;

// Gives a target the defaults these tests share. Keys in extra replace defaults of the same name,
// and the auth_state of 2 is the value found later in AuthState.
json target(std::uint32_t n, json extra = json::object()) {
    json t = disctest::numbered_target(n, {{"lun_count", 1}, {"auth_state", 2}});
    t.update(extra);
    return t;
}
Wwn wwpn(std::uint32_t n) { return bktest::wwn_bytes(0x51, n); }

json host_with(json remotes, int device_id = kChip27) {
    return disctest::one_port_host("SP1", device_id, std::move(remotes));
}

// An entry counts as attached as soon as one of its bytes is not zero, so a target without an
// entry must keep the whole structure zeroed.
bool attached(const SDMTarget& t) {
    const SECUREPORTENTRY zero{};
    return std::memcmp(&t.TargetSecurePort, &zero, sizeof zero) != 0;
}

class SecurePorts : public disctest::DiscoveryTest {
protected:
    // Loads the host and lists its targets.
    void discover(const json& description) {
        load(description);
        // The targets have to be listed first, because the secure-port entries are attached to
        // targets already on the device. A failed ASSERT leaves only the lambda, not the test.
        run([&] { ASSERT_EQ(RetrieveTargetSummaryForDevice(&device()), 0); });
    }
    SDMTarget& named(std::uint32_t n) { return *disctest::target_named(device(), wwpn(n)); }
};

struct AssociationCase {
    const char* name;
    json remotes;
    // The list is fetched in two steps, first to learn the number of entries and then with room
    // for them. An answer of none makes the second call needless, so the count is 1 or 2.
    std::size_t queries;                  // callback-78 calls
    std::vector<std::uint32_t> attached;  // targets that get their entry
    std::vector<std::uint32_t> bare;      // targets that do not
};

// A target gets its entry only when port name and port id both agree. In the moved case the entry
// for target 2 has the right name but another port id, so target 2 stays bare while target 1 is
// served, and the call still returns 0.
TEST_F(SecurePorts, EntriesAttachToTheTargetsTheyName) {
    const AssociationCase cases[] = {
        // The first query, with room for none, answers 0 with no entry.
        {"no associations",
         json::array({target(1, {{"security_association", false}}), target(2, {{"security_association", false}})}),
         1,
         {},
         {1, 2}},
        // Three entries: asked again with room for them.
        {"three associations", json::array({target(1), target(2), target(3)}), 2, {1, 2, 3}, {}},
        // The driver knows target 2 under another port id: it moved.
        {"moved target", json::array({target(1), target(2, {{"secure_port_id", 0x300102}})}), 2, {1}, {2}},
    };
    for (const AssociationCase& c : cases) {
        SCOPED_TRACE(c.name);
        discover(host_with(c.remotes));
        // Neither 0 nor -1, so a call that did not run cannot pass for a result.
        int result = -9;
        const auto calls =
            bktest::journal_calls(kSecurePortInfo, [&] { result = RetrieveSecureInfoForTargets(&device()); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(calls.size(), c.queries);
        for (const std::uint32_t n : c.attached) {
            SCOPED_TRACE(n);
            const SECUREPORTENTRY& e = named(n).TargetSecurePort;
            EXPECT_EQ(std::memcmp(e.RemoteWWPN, wwpn(n).data(), 8), 0);
            // Compares with the port id found by discovery, not with a constant, since agreement
            // of these two is the condition for attaching.
            EXPECT_EQ(std::memcmp(e.RemotePID, named(n).DiscTargetProperty.PortID, 3), 0);
            EXPECT_EQ(e.RemoteType, 1);
            EXPECT_EQ(e.RemoteState, 1);
            EXPECT_EQ(e.AuthState, 2);
            EXPECT_EQ(e.Version, 1);
        }
        for (const std::uint32_t n : c.bare) EXPECT_FALSE(attached(named(n))) << n;
    }
}

TEST_F(SecurePorts, FetchedListIsCompleteAndLogged) {
    discover(host_with(json::array({target(1), target(2), target(3)})));
    SECUREPORTINFO* info = nullptr;
    std::string log;
    log = logged([&] { ASSERT_EQ(CoreGetSecurePortInfo(&device(), &info), 0); });
    ASSERT_NE(info, nullptr);
    // The fetched block belongs to the caller. Handing it to an owner at once frees it even when
    // the ASSERT on the next line ends the test early.
    const morix::CoreBlock<SECUREPORTINFO> owned(info);
    // Must hold before Ports[2] is read, as the block has room only for the entries reported.
    ASSERT_EQ(info->PortCount, 3);
    EXPECT_EQ(std::memcmp(info->Ports[2].RemoteWWPN, wwpn(3).data(), 8), 0);
    EXPECT_NE(log.find("Remote Port ID: 20:01:03\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Remote Port Name: 51:00:00:1e:6b:00:00:03\n"), std::string::npos);
    EXPECT_EQ(CoreGetSecurePortInfo(nullptr, &info), -1);
    EXPECT_EQ(CoreGetSecurePortInfo(&device(), nullptr), -1);
}

TEST_F(SecurePorts, OtherChipsAreNotAsked) {
    discover(host_with(json::array({target(1)}), 0x2261));  // chip type 25
    // Starts at 0, so the -1 below can come only from the call. The empty journal then shows that
    // the chip type is checked before the driver is asked.
    int result = 0;
    std::vector<bksim::JournalEntry> calls;
    const std::string log = logged([&] {
        calls = bktest::journal_calls(kSecurePortInfo, [&] { result = RetrieveSecureInfoForTargets(&device()); });
    });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(log.find("RetrieveSecureInfoForTargets: Unsupported chip ID 0x2261"), std::string::npos) << log;
    EXPECT_FALSE(attached(named(1)));
    EXPECT_EQ(RetrieveSecureInfoForTargets(nullptr), -1);
}

TEST_F(SecurePorts, RefusedQueryIsReturned) {
    discover(host_with(json::array({target(1)})));
    // Makes the secure-port callback fail after discovery has succeeded, so the error belongs to
    // the query alone. It must come back as -1, be logged, and leave the target without an entry.
    bksim::inject_status(kHost, kSecurePortInfo, 6, 1);
    int result = 0;
    const std::string log = logged([&] { result = RetrieveSecureInfoForTargets(&device()); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.find("Error: CoreGetSecurePortInfo: SDGetSecurePortInfo() failed (0x"), std::string::npos) << log;
    EXPECT_FALSE(attached(named(1)));
}

TEST(SecurePortLog, ValueTexts) {
    struct Case {
        std::uint8_t value;
        const char* type;
        const char* state;
        const char* auth;
    };
    // One value is put into three fields whose ranges differ: 3 is known only as an authentication
    // state, 2 is a type and an authentication state but no port state, and 4 and 0xFF are unknown
    // in all three.
    const Case cases[] = {
        {0, "Unknown", "Bad", "Undef"},        {1, "Target", "Good", "Rekey"},
        {2, "Initiator", "Unknown", "Needed"}, {3, "Unknown", "Unknown", "ELS Rcvd"},
        {4, "Unknown", "Unknown", "Unknown"},  {0xFF, "Unknown", "Unknown", "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.value));
        // Room for the part before Ports and one entry, which is what a PortCount of 1 promises to
        // the printing code.
        std::vector<std::uint8_t> buffer(offsetof(SECUREPORTINFO, Ports) + sizeof(SECUREPORTENTRY), 0);
        auto* info = reinterpret_cast<SECUREPORTINFO*>(buffer.data());
        info->PortCount = 1;
        SECUREPORTENTRY& e = info->Ports[0];
        e.RemoteType = e.RemoteState = e.AuthState = c.value;
        e.Version = 7;
        const std::uint8_t pid[3] = {0xAB, 0x01, 0x0C};
        std::memcpy(e.RemotePID, pid, 3);
        ::testing::internal::CaptureStdout();
        CorePrintSecurePortInfo(info);
        const std::string log = ::testing::internal::GetCapturedStdout();
        // The line feed is part of the search, so a longer text that only starts with the expected
        // one does not match.
        for (const std::string& line :
             {std::string("Remote Port ID: ab:01:0c"), std::string("Remote Port Name: 00:00:00:00:00:00:00:00"),
              std::string("Remote Type: ") + c.type, std::string("Remote State: ") + c.state,
              std::string("Auth State: ") + c.auth, std::string("Version: 7")})
            EXPECT_NE(log.find(line + "\n"), std::string::npos) << line << "\n" << log;
    }
    // A null list must simply return; nothing is checked beyond the call coming back.
    CorePrintSecurePortInfo(nullptr);
}

}  // namespace
