// The fabric names of a port over the simulated fabric: the principal and
// attached switch chosen from the element list and domain ids, the switch
// port the port is cabled to, the older element-list command the library
// falls back to, rejects, oversized counts, the destination type and the
// names CoreUpdateFabricWWN stores in the core list.
#include "morix/corefabric.h"

#include "bksdm/sd_ct.h"

#include "discovery_port.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The simulated driver never answers "command not supported" to a CT
// request, and rejects GDID only by count; this stands in front of the
// library's entry, records every request and answers as a test asks.
namespace {

using Wwn = disctest::Wwn;

// A copy of one request as it went out. The bytes are copied because the caller's buffer need not
// outlive the call, while the tests look at them later.
struct SentRequest {
    std::vector<std::uint8_t> bytes;
    SD_UINT32 responseSize = 0;

    // The service type is byte 4 of the header. A request too short to hold it reads as 0, which
    // matches none of the services used here.
    std::uint8_t gsType() const { return bytes.size() > 4 ? bytes[4] : 0; }
    // The command code is bytes 8 and 9, high byte first: 0x01 and 0x12 give 0x0112. The size
    // check keeps the read inside the copy.
    std::uint16_t code() const { return bytes.size() > 9 ? static_cast<std::uint16_t>(bytes[8] << 8 | bytes[9]) : 0; }
};

struct CtHook {
    std::deque<SDStatusCode> giel;       // answers to the next GIEL 0x0101 requests
    std::deque<SDStatusCode> gielOlder;  // answers to the next GIEL 0x0100 requests
    std::optional<Wwn> rejectGdidOf;     // GDID of this element is rejected
    std::vector<SentRequest> sent;
};
// Global because the hooked entry is a plain C function with no parameter to carry the state. Each
// test therefore has to start from a cleared hook.
CtHook g_hook;

constexpr std::uint8_t kConfig = 0xFA;
constexpr std::uint8_t kNames = 0xFC;
constexpr SDStatusCode kCommandNotSupported = 0x2000001Cu;

// A GDID request is the 16-byte header followed by the 8-byte element name, so at least 24 bytes
// must be there before the name can be compared.
bool is_gdid_of(const std::uint8_t* request, SD_UINT32 size, const Wwn& name) {
    return size >= 24 && request[4] == kConfig && request[8] == 0x01 && request[9] == 0x12 &&
           std::equal(name.begin(), name.end(), request + 16);
}

}  // namespace

// Having the same C name as the library's entry, this definition is the one that gets called.
// RTLD_NEXT then finds the next definition in search order, which is the library's, so requests
// that are not answered here still reach the simulator.
extern "C" SDStatusCode SDSendCTPassThru(int Device, void* pReqBuffer, SD_UINT32 ReqBufferSize, void* pRespBuffer,
                                         SD_UINT32 RespBufferSize) {
    using Fn = SDStatusCode (*)(int, void*, SD_UINT32, void*, SD_UINT32);
    static const auto next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDSendCTPassThru"));
    const auto* request = static_cast<const std::uint8_t*>(pReqBuffer);
    // Recorded before any answer is chosen, so scripted and rejected requests are counted as well
    // as those passed on.
    SentRequest sent{{request, request + ReqBufferSize}, RespBufferSize};
    // The code and the service type must be read before the request is moved into the list, as the
    // move leaves the local copy without its bytes.
    const std::uint16_t code = sent.code();
    const bool giel = sent.gsType() == kConfig && (code == 0x0101 || code == 0x0100);
    g_hook.sent.push_back(std::move(sent));
    if (giel) {
        std::deque<SDStatusCode>& answers = code == 0x0101 ? g_hook.giel : g_hook.gielOlder;
        // An empty queue means no scripted answer, and the request goes on to the simulator. A
        // test can therefore script just the first answer and leave the rest real.
        if (!answers.empty()) {
            const SDStatusCode status = answers.front();
            answers.pop_front();
            // A scripted status comes back without touching the reply buffer, as for a call that
            // never got a reply.
            return status;
        }
    }
    // Builds a reject by hand: the first eight request bytes are echoed, the response code is
    // 0x8001 and the reason, in byte 13, is 0x09. The call itself returns 0, since a reject is a
    // delivered reply and not a transport failure.
    if (g_hook.rejectGdidOf && is_gdid_of(request, ReqBufferSize, *g_hook.rejectGdidOf)) {
        auto* reply = static_cast<std::uint8_t*>(pRespBuffer);
        // The whole buffer is cleared first, so no earlier content can be taken for part of the
        // reply.
        std::fill_n(reply, RespBufferSize, std::uint8_t{0});
        std::copy_n(request, 8, reply);
        reply[8] = 0x80;
        reply[9] = 0x01;
        reply[13] = 0x09;
        return 0;
    }
    return next(Device, pReqBuffer, ReqBufferSize, pRespBuffer, RespBufferSize);
}

namespace {

using bktest::json;
using disctest::DiscoveryTest;
using disctest::OwnedDevice;

constexpr std::uint64_t kHost = disctest::kPortHost;
constexpr std::uint16_t kGiel = 0x0101;
constexpr std::uint16_t kGdid = 0x0112;
const std::string kFabricName = "10:00:00:05:1e:00:00:01";
// What an output holds before a query: a write shows.
constexpr Wwn kUntouched{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
constexpr Wwn kZeros{};

// Element n of a described fabric: its name sorts by n.
Wwn element(std::uint32_t n) { return bktest::wwn_bytes(0x10, n); }
// The F_Port of element n that the host's port is cabled to.
Wwn switch_port(std::uint32_t n) { return bktest::wwn_bytes(0x20, n); }

// A switch as a test describes it; the list order is the order in which the fabric reports it, not
// name order.
struct SwitchSpec {
    std::uint32_t n;  // names element(n)
    int domainId;
};

// One fabric port (host kHost, id `portId`) on a fabric of these switches,
// cabled to the first one's F_Port.
json fabric_host(const std::vector<SwitchSpec>& switches, std::uint32_t portId) {
    json described = json::array();
    for (const SwitchSpec& s : switches) {
        json sw = {{"wwn", bktest::wwn(0x10, s.n)}, {"domain_id", s.domainId}};
        // True only for the first switch, because nothing has been added to the list yet. That
        // switch alone gets a port, with the host's own port attached to it.
        if (described.empty())
            sw["ports"] = json::array({{{"wwpn", bktest::wwn(0x20, s.n)},
                                        {"number", 1},
                                        {"type", "0x81"},
                                        {"attached", json::array({bktest::wwn(0x21, kHost)})}}});
        described.push_back(std::move(sw));
    }
    // The port id decides the port's domain: its top byte, 0x01 in 0x010100, is the domain id the
    // attached switch must have.
    json port = {{"port_id", portId}, {"topology", 8}, {"fabric_name", kFabricName}};
    json host = disctest::one_port_host("FAB-1", 0x2261, json::array(), std::move(port));
    host["fabrics"] = json::array({{{"name", kFabricName}, {"switches", std::move(described)}}});
    return host;
}

// Loads a described fabric and asks the name getters about it. The hook is cleared on both sides
// of each test, since it outlives the fixture object.
class FabricQueries : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        g_hook = {};
    }
    void TearDown() override {
        // The core list is emptied before the base class takes down what its records depend on.
        RemoveAllDevicesFromDeviceList();
        g_hook = {};
        DiscoveryTest::TearDown();
    }

    void load_fabric(const std::vector<SwitchSpec>& switches, std::uint32_t portId = 0x010100) {
        load(fabric_host(switches, portId));
        // Loading may send requests of its own. Dropping them here makes the counts and positions
        // that the tests check start with the first query.
        g_hook.sent.clear();
    }

    // A name getter's result and output (kUntouched before the call).
    using Getter = int (*)(SDMDevice*, std::uint8_t*, std::uint32_t);
    // The output starts as kUntouched, so the returned pair tells apart a getter that wrote zeros
    // and one that wrote nothing. The result alone cannot show this, as both can come with 0.
    std::pair<int, Wwn> ask(Getter getter) {
        Wwn out = kUntouched;
        const int result = getter(&device(), out.data(), 8);
        return {result, out};
    }

    static std::size_t sent_count(std::uint8_t gsType, std::uint16_t code) {
        return static_cast<std::size_t>(std::ranges::count_if(
            g_hook.sent, [&](const SentRequest& r) { return r.gsType() == gsType && r.code() == code; }));
    }
};

// Both choices walk the elements in name order. The principal is the one with the lowest domain
// id, the first of them on a tie; the attached switch is the last one whose domain id equals the
// top byte of the port id. In the high-byte case both switches share domain 2, so the principal is
// 0x7F and the attached one 0x80.
TEST_F(FabricQueries, PrincipalAndAttachedSwitchAreChosenByDomainIdInNameOrder) {
    struct Case {
        const char* name;
        std::vector<SwitchSpec> switches;  // in the order the fabric lists them
        std::uint32_t portId;
        Wwn principal;
        Wwn attached;
    };
    const Case cases[] = {
        // Sorted by name the domain ids read 3, 1, 1: the lowest id first in
        // name order is element 2; of the two in domain 1 the last is 3.
        {"3, 1, 1 listed out of order", {{3, 1}, {1, 3}, {2, 1}}, 0x010100, element(2), element(3)},
        {"port of domain 10, switches 10 and 11", {{1, 11}, {2, 10}}, 0x0A0100, element(2), element(2)},
        {"no switch in the port's domain", {{1, 4}, {2, 5}}, 0x070100, element(1), kZeros},
        // Names differing only in a byte with the high bit set order as
        // unsigned values.
        {"high byte orders last", {{0x80, 2}, {0x7F, 2}}, 0x020100, element(0x7F), element(0x80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a newly described fabric, so the switches of the previous one are gone.
        load_fabric(c.switches, c.portId);
        EXPECT_EQ(ask(CoreGetPrincipalFabricWWN), std::make_pair(0, c.principal));
        EXPECT_EQ(ask(CoreGetAttachedSwitchFabricWWN), std::make_pair(0, c.attached));
    }
}

TEST_F(FabricQueries, RequestsCarryTheHeaderAndPayloadOfTheirService) {
    load_fabric({{1, 1}}, 0x010203);
    ASSERT_EQ(ask(CoreGetPrincipalFabricWWN).first, 0);
    ASSERT_EQ(ask(CoreGetAdjacentFabricWWN).first, 0);
    ASSERT_EQ(ask(CoreGetAdjacentAdapterPortName).first, 0);
    // One element list, one domain id query for the only switch, and one request for each of the
    // two adjacent names. The count must be right before the loop below indexes the list.
    ASSERT_EQ(g_hook.sent.size(), 4u);
    // The common 16-byte header. Bytes not set here must be 0 in the real request too, because the
    // whole vector is compared.
    const auto header = [](std::uint8_t type, std::uint8_t subtype, std::uint16_t code) {
        std::vector<std::uint8_t> h(16, 0);
        h[0] = 0x01;
        h[4] = type;
        h[5] = subtype;
        h[8] = static_cast<std::uint8_t>(code >> 8);
        h[9] = static_cast<std::uint8_t>(code);
        return h;
    };
    // Takes the header by value, so the payload can be appended without changing a shared one.
    const auto with = [](std::vector<std::uint8_t> head, std::vector<std::uint8_t> payload) {
        head.insert(head.end(), payload.begin(), payload.end());
        return head;
    };
    const Wwn e1 = element(1);
    struct Expected {
        std::vector<std::uint8_t> bytes;
        SD_UINT32 responseSize;
    };
    // In the order sent. The port id 0x010203 travels as four bytes, a zero and then the three id
    // bytes with the highest first. The last number of each row is the reply size the caller
    // offers.
    const Expected expected[] = {
        {header(kConfig, 0x01, kGiel), 3088},
        {with(header(kConfig, 0x01, kGdid), {e1.begin(), e1.end()}), 20},
        {with(header(kNames, 0x02, 0x011C), {0, 0x01, 0x02, 0x03}), 80},
        {with(header(kNames, 0x02, 0x0112), {0, 0x01, 0x02, 0x03}), 80},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_hook.sent[i].bytes, expected[i].bytes);
        EXPECT_EQ(g_hook.sent[i].responseSize, expected[i].responseSize);
    }
}

TEST_F(FabricQueries, AnEmptyElementListZeroesThePrincipalAndLeavesTheAttachedSwitch) {
    load_fabric({{1, 1}, {2, 2}});
    // The empty list has to last for all three queries of this test, hence -1 in place of the 1
    // used where a single request is meant.
    bksim::script_ct_count(kHost, kConfig, kGiel, 0, -1);
    // The two getters differ on an empty list: the principal is written as zeros, while the
    // attached switch is not written at all. Both report 0, so a caller has to set its buffer for
    // the attached switch beforehand.
    EXPECT_EQ(ask(CoreGetPrincipalFabricWWN), std::make_pair(0, kZeros));
    EXPECT_EQ(ask(CoreGetAttachedSwitchFabricWWN), std::make_pair(0, kUntouched));
    EXPECT_EQ(sent_count(kConfig, kGdid), 0u);
    // An element that is not in the list counts as an end device, and an empty list holds none.
    EXPECT_EQ(CoreGetDestinationAddressType(&device(), element(1).data()), CORE_DESTINATION_TARGET_DEVICE);
}

TEST_F(FabricQueries, ARejectedElementListIsLoggedAndLeavesEveryOutput) {
    load_fabric({{1, 1}});
    bksim::script_ct_reject(kHost, kConfig, kGiel, 0x0B, 0, -1);
    std::pair<int, Wwn> principal, attached;
    const std::string log = logged([&] {
        principal = ask(CoreGetPrincipalFabricWWN);
        attached = ask(CoreGetAttachedSwitchFabricWWN);
    });
    // A reject counts as an answered query: the result is 0 and the output keeps its old bytes.
    // The reject is visible only in the log.
    EXPECT_EQ(principal, std::make_pair(0, kUntouched));
    EXPECT_EQ(attached, std::make_pair(0, kUntouched));
    EXPECT_NE(log.find("CoreGetPrincipalFabricWWN: Response Code = 0x8001"), std::string::npos) << log;
    EXPECT_NE(log.find("CoreGetPrincipalFabricWWN: Reason Code = 0xb"), std::string::npos) << log;
    EXPECT_EQ(CoreGetDestinationAddressType(&device(), element(1).data()), CORE_DESTINATION_TARGET_DEVICE);
}

// Only "command not supported" leads to a second try with the older command. If that fails too,
// the getters return -1 and the destination is unknown; any other library status is handed back as
// it is, without a second try.
TEST_F(FabricQueries, TheLibraryAnswerToTheElementListDecidesTheResult) {
    constexpr SDStatusCode kBusy = 0x20000067u;
    struct Case {
        const char* name;
        // Statuses the hook returns in turn. An accepted older command has no entry here, because
        // the simulator answers it.
        std::vector<SDStatusCode> giel, older;  // hook answers; the rest go to the simulator
        int result;
        Wwn principal, attached;
        std::uint16_t destination;
        std::vector<std::uint16_t> gielCodes;  // element-list commands sent by one query
    };
    const Case cases[] = {
        {"not supported, the older command accepted",
         {kCommandNotSupported},
         {},
         0,
         element(2),
         element(1),
         CORE_DESTINATION_FABRIC_CONTROLLER,
         {0x0101, 0x0100}},
        {"not supported, the older command fails",
         {kCommandNotSupported},
         {kCommandNotSupported},
         -1,
         kUntouched,
         kUntouched,
         CORE_DESTINATION_UNKNOWN,
         {0x0101, 0x0100}},
        {"another library status passes through",
         {kBusy},
         {},
         static_cast<int>(kBusy),
         kUntouched,
         kUntouched,
         CORE_DESTINATION_TARGET_DEVICE,
         {0x0101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Name order and domain order are opposed here: element 2 has the lowest domain and is the
        // principal, while the port's domain 2 belongs to element 1.
        load_fabric({{1, 2}, {2, 1}}, 0x020100);
        // A query uses up the scripted answers, so they are set again before each of the three
        // queries.
        const auto arm = [&] {
            g_hook.giel.assign(c.giel.begin(), c.giel.end());
            g_hook.gielOlder.assign(c.older.begin(), c.older.end());
        };
        arm();
        EXPECT_EQ(ask(CoreGetPrincipalFabricWWN), std::make_pair(c.result, c.principal));
        // Collected before the second query is made, so the list shows the commands of one query
        // only. Domain id requests are left out, as their number depends on the switches.
        std::vector<std::uint16_t> codes;
        for (const SentRequest& r : g_hook.sent)
            if (r.gsType() == kConfig && r.code() != kGdid) codes.push_back(r.code());
        EXPECT_EQ(codes, c.gielCodes);
        arm();
        EXPECT_EQ(ask(CoreGetAttachedSwitchFabricWWN), std::make_pair(c.result, c.attached));
        arm();
        EXPECT_EQ(CoreGetDestinationAddressType(&device(), element(2).data()), c.destination);
    }
}

TEST_F(FabricQueries, AnElementCountAboveTheBufferUsesTheFirst255Entries) {
    load_fabric({{1, 2}, {2, 1}});
    // The reply claims 300 elements although the fabric has two; the claim must not lead the
    // library past its buffer of 255 entries.
    bksim::script_ct_count(kHost, kConfig, kGiel, 300, 1);
    std::pair<int, Wwn> principal;
    const std::string log = logged([&] { principal = ask(CoreGetPrincipalFabricWWN); });
    // The reply holds the two switches; the rest of the 255 entries are the
    // zeroed buffer, whose domain ids the fabric does not know.
    EXPECT_EQ(principal, std::make_pair(0, element(2)));
    // One domain id query for each entry used: the two switches and 253 zeroed ones.
    EXPECT_EQ(sent_count(kConfig, kGdid), 255u);
    // The log names the claimed count, not the number actually used.
    EXPECT_NE(log.find("element count 300"), std::string::npos) << log;
}

// An element whose domain-id query wrote nothing never becomes the chosen
// switch, wherever it sits in name order.
TEST_F(FabricQueries, AnElementWithoutADomainIdIsNotChosen) {
    struct Case {
        const char* name;
        std::vector<SwitchSpec> switches;
        std::uint32_t portId;
        // Sets up the reject for one query. It is a function because a one-time reject is used up
        // by the first getter and has to be set again for the second.
        std::function<void()> reject;
        Wwn principal, attached;
    };
    // In the first case elements 2 and 3 remain with domains 2 and 3, so the principal is element
    // 2, and the port's domain 3 picks element 3. With every element rejected nothing can be
    // chosen, and both outputs become zeros with result 0.
    const Case cases[] = {
        // Counted with the starting id 0, element 1 would be the principal.
        {"first element rejected",
         {{1, 5}, {2, 2}, {3, 3}},
         0x030100,
         [] { bksim::script_ct_reject(kHost, kConfig, kGdid, 0x09, 0, 1); },
         element(2),
         element(3)},
        // Counted with element 1's id, element 2 would be the last in the
        // port's domain 4.
        {"middle element rejected",
         {{1, 4}, {2, 9}, {3, 7}},
         0x040100,
         [] { g_hook.rejectGdidOf = element(2); },
         element(1),
         element(1)},
        {"every element rejected",
         {{1, 4}, {2, 9}},
         0x040100,
         [] { bksim::script_ct_reject(kHost, kConfig, kGdid, 0x09, 0, -1); },
         kZeros,
         kZeros},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load_fabric(c.switches, c.portId);
        // The hook's reject stays until it is cleared, so the one from the previous case has to go
        // before this case sets its own.
        g_hook.rejectGdidOf.reset();
        c.reject();
        EXPECT_EQ(ask(CoreGetPrincipalFabricWWN), std::make_pair(0, c.principal));
        c.reject();
        EXPECT_EQ(ask(CoreGetAttachedSwitchFabricWWN), std::make_pair(0, c.attached));
        bksim::clear_injections();
    }
}

// The caller's byte changes only when the fabric accepts the query. A reject also returns 0, so
// the result alone does not tell whether the id is valid; presetting the byte, as done here with
// 0xEE, does.
TEST_F(FabricQueries, SwitchDomainIdIsWrittenOnlyOnAnAccept) {
    load_fabric({{1, 7}});
    std::uint8_t id = 0xEE;
    EXPECT_EQ(CoreGetSwitchDomainID(&device(), element(1).data(), &id), 0);
    EXPECT_EQ(id, 7);

    id = 0xEE;
    EXPECT_EQ(CoreGetSwitchDomainID(&device(), element(9).data(), &id), 0) << "unknown element: rejected";
    EXPECT_EQ(id, 0xEE);

    bksim::inject_transport_failure(kHost, 32);
    const int failed = CoreGetSwitchDomainID(&device(), element(1).data(), &id);
    // A transport failure is passed on as the library's own status, neither 0 nor the -1 that
    // other paths use.
    EXPECT_NE(failed, 0);
    EXPECT_NE(failed, -1) << "the library's status";
    EXPECT_EQ(id, 0xEE);
}

TEST_F(FabricQueries, DestinationTypeTellsFabricElementsFromEndDevices) {
    load_fabric({{1, 1}, {2, 2}});
    std::uint16_t type = 0;
    const std::string log = logged([&] { type = CoreGetDestinationAddressType(&device(), element(2).data()); });
    EXPECT_EQ(type, CORE_DESTINATION_FABRIC_CONTROLLER);
    EXPECT_NE(log.find("Destination is a fabric controller"), std::string::npos) << log;
    // A name absent from the element list is taken to be an end device; no further query has to
    // confirm that it exists.
    EXPECT_EQ(CoreGetDestinationAddressType(&device(), bktest::wwn_bytes(0x51, 1).data()),
              CORE_DESTINATION_TARGET_DEVICE);
    // Without a device nothing can be asked, so the answer is "unknown" and not "target device".
    EXPECT_EQ(CoreGetDestinationAddressType(nullptr, element(2).data()), CORE_DESTINATION_UNKNOWN);
}

TEST_F(FabricQueries, AdjacentNamesComeFromTheNameServer) {
    load_fabric({{1, 1}});
    EXPECT_EQ(ask(CoreGetAdjacentFabricWWN), std::make_pair(0, switch_port(1)));
    // The adapter port name comes back as the host's own port, since that is what the described
    // switch port has attached.
    EXPECT_EQ(ask(CoreGetAdjacentAdapterPortName), std::make_pair(0, bktest::wwn_bytes(0x21, kHost)));

    bksim::script_ct_reject(kHost, kNames, 0x011C, 0x0B, 0, 1);
    EXPECT_EQ(ask(CoreGetAdjacentFabricWWN), std::make_pair(0, kUntouched)) << "a reject";

    bksim::inject_transport_failure(kHost, 32);
    std::pair<int, Wwn> failed;
    const std::string log = logged([&] { failed = ask(CoreGetAdjacentFabricWWN); });
    // Unlike the domain id query, this getter turns any library failure into -1 and leaves the
    // detail to the log.
    EXPECT_EQ(failed, std::make_pair(-1, kUntouched));
    EXPECT_NE(log.find("SDSendCTPassThru() failed"), std::string::npos) << log;
}

// On a reject the getters return 0 and leave their output alone, as checked further up. The zeros
// found in the record therefore come from the update, which stores its own buffer whenever the
// getter reports 0.
TEST_F(FabricQueries, UpdateStoresZerosForARejectedPrincipalQuery) {
    load_fabric({{1, 1}});
    // Ownership passes to the core list, so the fixture has to let go of the record first;
    // TearDown empties the list again.
    SDMDevice* record = devices_.front().release();
    ASSERT_EQ(AddDeviceToDeviceList(record), 0u);
    // Non-zero filler in both names, so the zeros expected below cannot be left over from before.
    std::ranges::fill(record->DevicePortProperty.PrincipalFabricWWN, 0xEE);
    std::ranges::fill(record->DevicePortProperty.AdjacentFabricWWN, 0xEE);
    bksim::script_ct_reject(kHost, kConfig, kGiel, 0x0B, 0, 1);
    bksim::script_ct_reject(kHost, kNames, 0x011C, 0x0B, 0, 1);
    EXPECT_EQ(CoreUpdateFabricWWN(), 0);
    EXPECT_EQ(disctest::wwn_of(record->DevicePortProperty.PrincipalFabricWWN), kZeros);
    EXPECT_EQ(disctest::wwn_of(record->DevicePortProperty.AdjacentFabricWWN), kZeros);
}

// The built-in host: port 3 on the two-switch fabric (domains 1 and 2),
// port 4 not on a fabric.
class BuiltInFabric : public FabricQueries {
protected:
    // The base set-up runs first, then the default description replaces what it set. The records
    // are opened only after that, so they belong to the built-in host.
    void SetUp() override {
        FabricQueries::SetUp();
        bksim::use_default_description();
        bksim::reset_state();
        // There is no count to loop over: instances are opened from 0 until one cannot be opened.
        for (std::uint32_t instance = 0;; ++instance) {
            OwnedDevice record = disctest::open_record(instance);
            if (!record) break;
            // The list owns what it takes; a refused record goes here.
            if (AddDeviceToDeviceList(record.get()) == 0) record.release();
        }
    }

    // Finds a record by port name, so the tests do not depend on the order of the list. It gives
    // null when no record matches, which the callers check before using it.
    static SDMDevice* record_of(const Wwn& wwpn) {
        for (SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
            if (disctest::wwn_of(d->DevicePortProperty.WWN) == wwpn) return d;
        return nullptr;
    }
};

constexpr Wwn kBuiltInFabricPort{0x21, 0x00, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12};
constexpr Wwn kBuiltInLoopPort{0x21, 0x00, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x13};
constexpr Wwn kBuiltInSwitch1{0x10, 0x00, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x01};
constexpr Wwn kBuiltInSwitch1Port1{0x20, 0x01, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x01};

TEST_F(BuiltInFabric, TheFabricPortGetsTheDomainOneSwitchAndItsSwitchPort) {
    SDMDevice* port = record_of(kBuiltInFabricPort);
    ASSERT_NE(port, nullptr);
    Wwn attached = kUntouched;
    EXPECT_EQ(CoreGetAttachedSwitchFabricWWN(port, attached.data(), 8), 0);
    EXPECT_EQ(attached, kBuiltInSwitch1);

    // Opening the record may already have filled in the names. They are cleared so that the values
    // checked below must come from the update.
    std::ranges::fill(port->DevicePortProperty.PrincipalFabricWWN, 0);
    std::ranges::fill(port->DevicePortProperty.AdjacentFabricWWN, 0);
    CoreUpdateFabricWWN();
    EXPECT_EQ(disctest::wwn_of(port->DevicePortProperty.PrincipalFabricWWN), kBuiltInSwitch1);
    EXPECT_EQ(disctest::wwn_of(port->DevicePortProperty.AdjacentFabricWWN), kBuiltInSwitch1Port1);
}

TEST_F(BuiltInFabric, APortOffTheFabricGetsTheLibraryStatusAndKeepsItsNames) {
    SDMDevice* port = record_of(kBuiltInLoopPort);
    ASSERT_NE(port, nullptr);
    Wwn out = kUntouched;
    // With no fabric the element-list query fails, and its library status comes back unchanged,
    // while the adjacent-name getter below gives -1 for the same port.
    const int principal = CoreGetPrincipalFabricWWN(port, out.data(), 8);
    EXPECT_NE(principal, 0);
    EXPECT_NE(principal, -1) << "the library's status";
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(CoreGetAdjacentFabricWWN(port, out.data(), 8), -1);
    EXPECT_EQ(out, kUntouched);

    const Wwn principalBefore = disctest::wwn_of(port->DevicePortProperty.PrincipalFabricWWN);
    const Wwn adjacentBefore = disctest::wwn_of(port->DevicePortProperty.AdjacentFabricWWN);
    // A failed query keeps the names the record already had, in contrast to a reject, which
    // replaces them with zeros.
    CoreUpdateFabricWWN();
    EXPECT_EQ(disctest::wwn_of(port->DevicePortProperty.PrincipalFabricWWN), principalBefore);
    EXPECT_EQ(disctest::wwn_of(port->DevicePortProperty.AdjacentFabricWWN), adjacentBefore);
}

// The name is the first eight bytes of a 12-byte entry. The two names differ in the last of these,
// 0x7F against 0x80; compared as signed bytes 0x80 would be negative and sort first, which would
// change which switch is chosen on a tie. Needs no simulated host, so it uses no fixture.
TEST(FabricQueriesWithoutHost, EntriesCompareByNameAsUnsignedBytes) {
    const std::uint8_t low[12] = {0x10, 0, 0, 0, 0, 0, 0, 0x7F, 1, 2, 3, 4};
    const std::uint8_t high[12] = {0x10, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0};
    const std::uint8_t lowOtherTail[12] = {0x10, 0, 0, 0, 0, 0, 0, 0x7F, 9, 9, 9, 9};
    EXPECT_LT(CoreCompareIEPortName(low, high), 0);
    EXPECT_GT(CoreCompareIEPortName(high, low), 0);
    EXPECT_EQ(CoreCompareIEPortName(low, lowOtherTail), 0) << "only the name counts";

    Wwn out = kUntouched;
    // Without a device each getter gives -1 and writes nothing, which the single check after the
    // three calls covers.
    EXPECT_EQ(CoreGetPrincipalFabricWWN(nullptr, out.data(), 8), -1);
    EXPECT_EQ(CoreGetAttachedSwitchFabricWWN(nullptr, out.data(), 8), -1);
    EXPECT_EQ(CoreGetAdjacentFabricWWN(nullptr, out.data(), 8), -1);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(CoreUpdateFabricWWN(), 0) << "an empty core list";
}

}  // namespace
