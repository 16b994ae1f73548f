// CT requests to the fabric services and ELS requests to remote ports and
// the F_Port, through the SD entry points, as the simulated driver answers
// them.
#include "bk_test_host.h"
#include "brenik/testing/ct_frames.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using bktest::json;
using bktest::OpenPorts;
using Bytes = std::vector<std::uint8_t>;

// Callback number under which the simulated driver journals both CT and ELS requests.
// passthru_calls filters on it and inject_status aims at it, so with a wrong number here the
// checks that no call was made would pass without proving anything.
constexpr std::uint64_t kCbPassthru = 32;
// The three bytes differ from each other, so a swapped byte order shows up in the comparisons. The
// high byte, 0x01, is also the domain_id of the switch described in ct_host.
constexpr std::uint32_t kTargetPortId = 0x010203;

// Port 1 on a fabric with a SCSI target and an initiator behind it; port 2
// on a loop; port 3 a fabric port whose link is down.
json ct_host() {
    // Together with port 1 itself, these two remote ports make up the three entries that
    // LongResponseIsCutToTheCallersBuffer counts on. Adding or removing one here shifts the
    // offsets checked there.
    const json remotes = json::array({
        {{"kind", "scsi_target"},
         {"wwnn", bktest::wwn(0x50, 1)},
         {"wwpn", bktest::wwn(0x51, 1)},
         {"port_id", kTargetPortId}},
        {{"kind", "initiator"}, {"wwnn", bktest::wwn(0x50, 2)}, {"wwpn", bktest::wwn(0x51, 2)}, {"port_id", 0x010500}},
    });
    // The same name goes into the port's fabric_name and into the entry under "fabrics" below; the
    // two must stay equal for the switch description to belong to the fabric that port 1 is on.
    const std::string fabric = bktest::wwn(0x10, 1);
    json h = bktest::host(json::array({bktest::adapter(
        "CT1", 0x2281,
        json::array({bktest::function(0x41, 0, 0,
                                      json::array({bktest::phys_port(
                                          1, {{"topology", 4}, {"fabric_name", fabric}, {"remote_ports", remotes}})})),
                     bktest::function(0x41, 0, 1, json::array({bktest::phys_port(2, {{"topology", 2}})})),
                     bktest::function(0x41, 0, 2,
                                      json::array({bktest::phys_port(3, {{"topology", 8}, {"port_state", 1}})}))}))}));
    // One switch (domain 1): port 0 leads to port 1, port 1 to the target.
    const json switch_ports = json::array({
        {{"wwpn", bktest::wwn(0x20, 0x100)}, {"attached", json::array({bktest::wwn(0x21, 1)})}},
        {{"wwpn", bktest::wwn(0x20, 0x101)}, {"attached", json::array({bktest::wwn(0x51, 1)})}},
    });
    const json one_switch = {{"wwn", bktest::wwn(0x10, 0x100)}, {"domain_id", 1}, {"ports", switch_ports}};
    h["fabrics"] = json::array({{{"name", fabric}, {"switches", json::array({one_switch})}}});
    return h;
}

// Each test gets the ct_host description with its three ports already open. Scripts and injected
// statuses are cleared on both sides of a test, because a script that is not used up would
// otherwise answer requests in the next one.
class CtEls : public ::testing::Test {
protected:
    void SetUp() override {
        bksim::clear_injections();
        bktest::use_host(ct_host());
        ports_ = std::make_unique<OpenPorts>();
        // A fatal failure in SetUp keeps the test body from running, which matters because the
        // accessors below index the open ports without checking the count.
        ASSERT_EQ(ports_->size(), 3u);
    }
    // The ports are closed before the default description comes back, so that no handle opened on
    // this host is still held while the simulated host changes.
    void TearDown() override {
        ports_.reset();
        bksim::clear_injections();
        bksim::use_default_description();
    }
    // These accessors rely on the ports being opened in the order in which ct_host lists them:
    // index 0 is host port 1, index 1 the loop port, index 2 the port with its link down.
    int fabric_port() const { return (*ports_)[0]; }
    int loop_port() const { return (*ports_)[1]; }
    int down_port() const { return (*ports_)[2]; }

    std::unique_ptr<OpenPorts> ports_;
};

// Returns copies instead of pointers into the journal, so callers may pass the temporary that
// stop_journal() returns and keep the result.
std::vector<bksim::JournalEntry> passthru_calls(const std::vector<bksim::JournalEntry>& journal) {
    std::vector<bksim::JournalEntry> out;
    std::copy_if(journal.begin(), journal.end(), std::back_inserter(out),
                 [](const bksim::JournalEntry& e) { return e.callback_id == kCbPassthru; });
    return out;
}

// Reads a little-endian field of a journaled request: the bytes 2C 00 give 44. at() throws if the
// recorded head is shorter than expected, which fails the test instead of reading past the end.
std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
// Reads a big-endian word of a CT or ELS response: 00 01 02 03 gives 0x010203. Each shifted byte
// is widened to 32 unsigned bits first, since a byte of 0x80 or more shifted left by 24 would not
// fit a signed int.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 | std::uint32_t{b.at(at + 2)} << 8 |
           b.at(at + 3);
}

using brenik::testing::ct_request;
Bytes wwn_payload(std::uint8_t first, std::uint32_t n) {
    const auto w = bktest::wwn_bytes(first, n);
    return Bytes(w.begin(), w.end());
}

// ---------------------------------------------------------------------------
// CT

TEST_F(CtEls, NameAndConfigurationServerRequestsAnswerInTheirLayouts) {
    struct Case {
        const char* name;
        Bytes request;
        std::size_t at;  // where the checked answer starts
        Bytes answer;
    };
    const auto target_wwpn = wwn_payload(0x51, 1);
    // GID_PN and GPN_ID are a pair: one turns the target's WWPN into its port ID, the other turns
    // that ID back. GDID returns domain 1 in the second byte of its word, and GPPN returns 1
    // because the port named 0x101 is the second in the switch's list. Every answer starts at 16,
    // right behind the CT header.
    const Case cases[] = {
        {"GID_PN", ct_request(0xFC, 0x02, 0x0121, target_wwpn), 16, {0x00, 0x01, 0x02, 0x03}},
        {"GPN_ID", ct_request(0xFC, 0x02, 0x0112, {0x00, 0x01, 0x02, 0x03}), 16, target_wwpn},
        {"GDID", ct_request(0xFA, 0x01, 0x0112, wwn_payload(0x10, 0x100)), 16, {0x00, 0x01, 0x00, 0x00}},
        {"GPPN", ct_request(0xFA, 0x01, 0x0122, wwn_payload(0x20, 0x101)), 16, {0x00, 0x00, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        // The 0xEE fill differs from the expected answers, so a reply that stops short cannot pass
        // by accident.
        Bytes response(256, 0xEE);
        // The entry point takes a pointer to non-const data while the table is const, hence the
        // cast.
        ASSERT_EQ(SDSendCTPassThru(fabric_port(), const_cast<std::uint8_t*>(c.request.data()),
                                   static_cast<SD_UINT32>(c.request.size()), response.data(), 256),
                  SD_ERR_NONE)
            << c.name;
        EXPECT_EQ(response[8], 0x80) << c.name;  // accept 0x8002
        EXPECT_EQ(response[9], 0x02) << c.name;
        EXPECT_EQ(Bytes(response.begin() + c.at, response.begin() + c.at + c.answer.size()), c.answer) << c.name;
    }
}

TEST_F(CtEls, ScriptedRejectsComeThroughThenTheAccept) {
    // Reason 0x09 and explanation 0x02 for the next three GID_PN requests. The fourth pass of the
    // loop finds the script used up and gets the ordinary answer.
    bksim::script_ct_reject(bksim::kAnyPort, 0xFC, 0x0121, 0x09, 0x02, 3);
    Bytes request = ct_request(0xFC, 0x02, 0x0121, wwn_payload(0x51, 1));
    for (int i = 0; i < 4; ++i) {
        Bytes response(64, 0);
        // The call reports SD_ERR_NONE for a reject as well: the reject is part of the response,
        // and a caller learns of it only from the response code in bytes 8 and 9.
        ASSERT_EQ(SDSendCTPassThru(fabric_port(), request.data(), static_cast<SD_UINT32>(request.size()),
                                   response.data(), 64),
                  SD_ERR_NONE);
        if (i < 3) {
            // The word at 8 holds the response code in its upper half, so shifting by 16 leaves
            // 0x8001 for a reject or 0x8002 for an accept.
            EXPECT_EQ(be32(response, 8) >> 16, 0x8001u) << "request " << i;
            EXPECT_EQ(response[13], 0x09);
            EXPECT_EQ(response[14], 0x02);
        } else {
            EXPECT_EQ(be32(response, 8) >> 16, 0x8002u);
            EXPECT_EQ(be32(response, 16), kTargetPortId);
        }
    }
}

TEST_F(CtEls, CtOffAnUpFabricPortIsRefusedWithoutACall) {
    Bytes request = ct_request(0xFC, 0x02, 0x0121, wwn_payload(0x51, 1));
    for (const int port : {loop_port(), down_port()}) {
        Bytes response(64, 0xEE);
        // The journal is started anew for each port, so an unwanted driver call is charged to the
        // port that caused it.
        bksim::start_journal();
        EXPECT_EQ(SDSendCTPassThru(port, request.data(), static_cast<SD_UINT32>(request.size()), response.data(), 64),
                  SD_ERR_UNKNOWN);
        EXPECT_TRUE(passthru_calls(bksim::stop_journal()).empty());
        // A refused request leaves the caller's response buffer as it was; it is not even cleared.
        EXPECT_EQ(response, Bytes(64, 0xEE));
    }
}

TEST_F(CtEls, CtArgumentsAndSizes) {
    // 70000 bytes are really allocated, so the oversized request is a valid buffer and is refused
    // for its size alone. The null cases below likewise keep the other arguments usable.
    Bytes big(70000, 0);
    Bytes response(64);
    bksim::start_journal();
    EXPECT_EQ(SDSendCTPassThru(fabric_port(), big.data(), 70000, response.data(), 64), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDSendCTPassThru(fabric_port(), nullptr, 16, response.data(), 64), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDSendCTPassThru(fabric_port(), big.data(), 16, nullptr, 64), SD_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(passthru_calls(bksim::stop_journal()).empty());
    // With usable buffers and sizes the handle is the one thing wrong. The unknown handle has its
    // own status, distinct from the SD_ERR_UNKNOWN that a port off the fabric gets.
    EXPECT_EQ(SDSendCTPassThru(fabric_port() + 100, big.data(), 16, response.data(), 64), SD_ERR_DEVICE_NOT_FOUND);
}

TEST_F(CtEls, LongResponseIsCutToTheCallersBuffer) {
    // GPN_FT for SCSI lists three ports: 16 + 3 * 16 bytes.
    Bytes request = ct_request(0xFC, 0x02, 0x0172, {0x00, 0x00, 0x00, 0x08});
    Bytes whole(128, 0xEE), cut(128, 0xEE);
    ASSERT_EQ(
        SDSendCTPassThru(fabric_port(), request.data(), static_cast<SD_UINT32>(request.size()), whole.data(), 128),
        SD_ERR_NONE);
    // Entries start at 16, 32 and 48, so the third one's control byte is at 48. Finding the 0x80
    // mark there also proves that the first call returned the list in full and can serve as the
    // reference.
    ASSERT_EQ(whole[16 + 32], 0x80);  // last entry's control byte
    // 40 bytes are the header plus one and a half entries, so the cut falls inside an entry. The
    // buffer really has 128 bytes, which lets the last check see a write beyond the announced
    // size.
    ASSERT_EQ(SDSendCTPassThru(fabric_port(), request.data(), static_cast<SD_UINT32>(request.size()), cut.data(), 40),
              SD_ERR_NONE);
    EXPECT_EQ(Bytes(cut.begin(), cut.begin() + 40), Bytes(whole.begin(), whole.begin() + 40));
    EXPECT_EQ(Bytes(cut.begin() + 40, cut.end()), Bytes(88, 0xEE));
}

TEST_F(CtEls, ShortTransferStatusesCountAsCompletedOthersAreTranslated) {
    Bytes request = ct_request(0xFC, 0x02, 0x0121, wwn_payload(0x51, 1));
    // Pairs of driver status and expected SD status. For CT, 7 and 8 mean the exchange completed
    // with a length other than announced and are reported as success; an ELS treats 7 as an error,
    // as UnknownDestinationAndDriverFailures shows.
    const std::pair<std::uint32_t, SDStatusCode> cases[] = {
        {7, SD_ERR_NONE}, {8, SD_ERR_NONE}, {2, SD_ERR_DEVICE_BUSY}, {9, SD_ERR_DEVICE_NOT_FOUND}};
    for (const auto& [driver, expected] : cases) {
        bksim::inject_status(1, kCbPassthru, driver);
        Bytes response(64);
        EXPECT_EQ(SDSendCTPassThru(fabric_port(), request.data(), static_cast<SD_UINT32>(request.size()),
                                   response.data(), 64),
                  expected)
            << "driver status " << driver;
    }
}

// ---------------------------------------------------------------------------
// ELS

DESTINATIONADDRESS by_port_id(std::uint32_t id) {
    // PortID holds the high byte first, so 0x010203 is stored as 01 02 03. The library reverses
    // these bytes when it builds the driver request.
    DESTINATIONADDRESS a{};
    a.AddressType = SD_ADDRESS_TYPE_PORT_ID;
    a.AddressUsing.PortID[0] = static_cast<SD_UINT8>(id >> 16);
    a.AddressUsing.PortID[1] = static_cast<SD_UINT8>(id >> 8);
    a.AddressUsing.PortID[2] = static_cast<SD_UINT8>(id);
    return a;
}
// Node and port names are both written to PortWWN; AddressType alone tells the library which kind
// of name it holds.
DESTINATIONADDRESS by_wwn(std::uint16_t type, std::uint8_t first, std::uint32_t n) {
    DESTINATIONADDRESS a{};
    a.AddressType = type;
    const auto w = bktest::wwn_bytes(first, n);
    std::copy(w.begin(), w.end(), a.AddressUsing.PortWWN);
    return a;
}

TEST_F(CtEls, EchoReturnsItsPayloadByEveryAddressForm) {
    const DESTINATIONADDRESS forms[] = {by_wwn(SD_ADDRESS_TYPE_NODE_WWN, 0x50, 1),
                                        by_wwn(SD_ADDRESS_TYPE_PORT_WWN, 0x51, 1), by_port_id(kTargetPortId)};
    for (DESTINATIONADDRESS addr : forms) {
        Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, echoed(12, 0xEE);
        // The size goes both ways: room in the response buffer on entry, length of the answer on
        // return. It therefore has to be set again before every call.
        SD_UINT32 size = 12;
        EXPECT_EQ(SDSendElsEcho(fabric_port(), 0, &addr, data.data(), 12, echoed.data(), &size), SD_ERR_NONE)
            << "type " << addr.AddressType;
        EXPECT_EQ(echoed, data);
        EXPECT_EQ(size, 12u);
    }
}

TEST_F(CtEls, BothEntriesSendAPortIdLastByteFirst) {
    DESTINATIONADDRESS addr = by_port_id(kTargetPortId);
    Bytes data(8, 0x42), resp(8);
    SD_UINT32 size = 8;
    bksim::start_journal();
    // This test looks at the recorded requests and not at the returned status; the count of two
    // entries further down proves that both calls reached the driver.
    SDSendElsEcho(fabric_port(), 0, &addr, data.data(), 8, resp.data(), &size);
    size = 8;
    SDSendElsPassThru(fabric_port(), 0, &addr, data.data(), 8, resp.data(), &size, 0x10);
    const auto sent = passthru_calls(bksim::stop_journal());
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& e : sent) {
        EXPECT_EQ(le16(e.head, 8), 1);  // ELS
        // Port ID 0x010203 travels as 03 02 01 followed by a zero byte, the reverse of the order
        // in DESTINATIONADDRESS.
        EXPECT_EQ(Bytes(e.head.begin() + 28, e.head.begin() + 32), (Bytes{0x03, 0x02, 0x01, 0x00}));
        EXPECT_EQ(le16(e.head, 32), 4);   // ValidMask: Id
        EXPECT_EQ(le16(e.head, 44), 44);  // header, command word and 8 bytes
        EXPECT_EQ(e.head[48], 0x10);      // command code
    }
}

TEST_F(CtEls, RdpAndLcbReachTheFPort) {
    // 0xFFFFFE is the well-known address of the F_Port, so these requests go to the switch and not
    // to one of the described remote ports.
    DESTINATIONADDRESS fport = by_port_id(0xFFFFFE);
    const auto own = bktest::wwn_bytes(0x21, 1);
    // Four zero bytes and then this port's own WWPN, 12 bytes together. The second request below
    // sends just the four leading zeros of the same buffer.
    Bytes request(4 + own.size(), 0);
    std::copy(own.begin(), own.end(), request.begin() + 4);
    Bytes rdp(256, 0);
    SD_UINT32 size = 256;
    ASSERT_EQ(SDSendElsPassThru(fabric_port(), 0, &fport, request.data(), static_cast<SD_UINT32>(request.size()),
                                rdp.data(), &size, 0x18),
              SD_ERR_NONE);
    EXPECT_EQ(size, 256u);
    EXPECT_GT(be32(rdp, 0), 0u);           // descriptor list length
    EXPECT_EQ(be32(rdp, 4), 0x00000001u);  // first descriptor tag

    Bytes lcb(8, 0xEE);
    size = 8;
    EXPECT_EQ(SDSendElsPassThru(fabric_port(), 0, &fport, request.data(), 4, lcb.data(), &size, 0x81), SD_ERR_NONE);
}

TEST_F(CtEls, RejectLeavesItsBytesAndStatus) {
    // The last three values are reason, explanation and vendor byte; they come back at offsets 5,
    // 6 and 7. The script is set once and answers each of the three calls in this test.
    bksim::script_els_reject(bksim::kAnyPort, kTargetPortId, 0x10, 0x09, 0x29, 0x77);
    DESTINATIONADDRESS addr = by_port_id(kTargetPortId);
    Bytes data(12, 0x42);

    Bytes echo(12, 0xEE);
    SD_UINT32 size = 12;
    EXPECT_EQ(SDSendElsEcho(fabric_port(), 0, &addr, data.data(), 12, echo.data(), &size), SD_ERR_ELS_REJECTED);
    EXPECT_EQ(size, 8u);
    // The echo clears the caller's response first.
    EXPECT_EQ(echo, (Bytes{0x01, 0, 0, 0, 0, 0x09, 0x29, 0x77, 0, 0, 0, 0}));

    // The pass-through does not clear the response first: it writes bytes 0, 5, 6 and 7 of the
    // reject and the others keep the 0xEE fill, where the echo left zeros.
    Bytes pt(12, 0xEE);
    size = 12;
    EXPECT_EQ(SDSendElsPassThru(fabric_port(), 0, &addr, data.data(), 12, pt.data(), &size, 0x10), SD_ERR_ELS_REJECTED);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(pt, (Bytes{0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0x09, 0x29, 0x77, 0xEE, 0xEE, 0xEE, 0xEE}));

    // A response shorter than a reject gets what fits of it.
    Bytes small(8, 0xEE);
    // With room for 6 bytes the reason at offset 5 still fits, but the explanation and vendor byte
    // do not. The buffer is 8 bytes long so that writing them anyway would be noticed.
    size = 6;
    EXPECT_EQ(SDSendElsPassThru(fabric_port(), 0, &addr, data.data(), 12, small.data(), &size, 0x10),
              SD_ERR_ELS_REJECTED);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(small, (Bytes{0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0x09, 0xEE, 0xEE}));
}

TEST_F(CtEls, UnknownDestinationAndDriverFailures) {
    // No remote port with number 99 is described, so the name cannot be resolved to a destination.
    DESTINATIONADDRESS nobody = by_wwn(SD_ADDRESS_TYPE_PORT_WWN, 0x51, 99);
    Bytes data(8, 1), resp(8);
    SD_UINT32 size = 8;
    EXPECT_EQ(SDSendElsEcho(fabric_port(), 0, &nobody, data.data(), 8, resp.data(), &size), SD_ERR_DEVICE_NOT_FOUND);
    size = 8;
    EXPECT_EQ(SDSendElsPassThru(fabric_port(), 0, &nobody, data.data(), 8, resp.data(), &size, 0x10),
              SD_ERR_DEVICE_NOT_FOUND);

    // Unlike CT, a short transfer is no success for an ELS.
    DESTINATIONADDRESS addr = by_port_id(kTargetPortId);
    bksim::inject_status(1, kCbPassthru, 7);
    size = 8;
    EXPECT_EQ(SDSendElsEcho(fabric_port(), 0, &addr, data.data(), 8, resp.data(), &size), SD_ERR_DATA_OVERRUN);
}

TEST_F(CtEls, EchoArgumentsAreCheckedBeforeTheHandleWithoutACall) {
    DESTINATIONADDRESS good = by_port_id(kTargetPortId), bad_type = good;
    bad_type.AddressType = 4;
    // Both buffers are larger than the biggest size in the table, so every size names memory that
    // exists and the refusals come from the argument checks.
    Bytes data(65600, 1), resp(65600);
    struct Case {
        const char* name;
        int device;
        DESTINATIONADDRESS* addr;
        SD_UINT32 req_size;
        SD_UINT32 resp_size;
        bool null_data;
        SDStatusCode expected;
    };
    const int fabric = fabric_port();
    // The row with two mistakes fixes the order of the checks: an unknown handle together with
    // differing sizes reports the sizes, so the arguments are looked at before the handle. The row
    // after it has the handle wrong alone.
    const Case cases[] = {
        {"sizes differ", fabric, &good, 8, 12, false, SD_ERR_INVALID_PARAMETER},
        {"past 16 bits", fabric, &good, 65500, 65500, false, SD_ERR_INVALID_PARAMETER},
        {"type 4", fabric, &bad_type, 8, 8, false, SD_ERR_INVALID_PARAMETER},
        {"no address", fabric, nullptr, 8, 8, false, SD_ERR_INVALID_PARAMETER},
        {"no buffers", fabric, &good, 8, 8, true, SD_ERR_INVALID_PARAMETER},
        {"bad handle, bad sizes", fabric + 100, &good, 8, 12, false, SD_ERR_INVALID_PARAMETER},
        {"bad handle", fabric + 100, &good, 8, 8, false, SD_ERR_DEVICE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SD_UINT32 size = c.resp_size;
        bksim::start_journal();
        EXPECT_EQ(SDSendElsEcho(c.device, 0, c.addr, c.null_data ? nullptr : data.data(), c.req_size,
                                c.null_data ? nullptr : resp.data(), &size),
                  c.expected)
            << c.name;
        EXPECT_TRUE(passthru_calls(bksim::stop_journal()).empty()) << c.name;
    }
    // The largest echo the record carries goes.
    SD_UINT32 size = 65499;
    bksim::start_journal();
    EXPECT_EQ(SDSendElsEcho(fabric, 0, &good, data.data(), 65499, resp.data(), &size), SD_ERR_NONE);
    const auto sent = passthru_calls(bksim::stop_journal());
    ASSERT_EQ(sent.size(), 1u);
    // The length field counts 36 bytes ahead of the payload: 65499 + 36 = 65535, the largest
    // 16-bit value. One byte more would wrap to 0, which is why 65500 is refused above.
    EXPECT_EQ(le16(sent[0].head, 44), 65535);
    EXPECT_TRUE(std::equal(resp.begin(), resp.begin() + 65499, data.begin()));
}

TEST_F(CtEls, PassThruArgumentsAreCheckedAfterTheHandleWithoutACall) {
    // The node name is one that the echo accepts for this very target; the pass-through takes no
    // node names, so it serves here as a bad argument.
    DESTINATIONADDRESS good = by_port_id(kTargetPortId), node = by_wwn(SD_ADDRESS_TYPE_NODE_WWN, 0x50, 1);
    Bytes data(300, 1), resp(65600);
    struct Case {
        const char* name;
        int device;
        DESTINATIONADDRESS* addr;
        SD_UINT32 req_size;
        SD_UINT32 resp_size;
        SDStatusCode expected;
    };
    const int fabric = fabric_port();
    // The first row has a bad handle and a bad address and reports the handle, the opposite order
    // from the echo. Changing either entry point to match the other would change what callers see.
    const Case cases[] = {
        {"bad handle, node WWN", fabric + 100, &node, 8, 8, SD_ERR_DEVICE_NOT_FOUND},
        {"node WWN", fabric, &node, 8, 8, SD_ERR_INVALID_PARAMETER},
        {"no data", fabric, &good, 0, 8, SD_ERR_INVALID_PARAMETER},
        {"253 bytes", fabric, &good, 253, 8, SD_ERR_INVALID_PARAMETER},
        {"response past 16 bits", fabric, &good, 8, 65532, SD_ERR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SD_UINT32 size = c.resp_size;
        bksim::start_journal();
        EXPECT_EQ(SDSendElsPassThru(c.device, 0, c.addr, data.data(), c.req_size, resp.data(), &size, 0x10), c.expected)
            << c.name;
        EXPECT_TRUE(passthru_calls(bksim::stop_journal()).empty()) << c.name;
    }
    SD_UINT32 size = 8;
    bksim::start_journal();
    // 252 is the largest request that goes through, one below the refused 253; the recorded length
    // is then 252 + 36 = 288.
    EXPECT_EQ(SDSendElsPassThru(fabric, 0, &good, data.data(), 252, resp.data(), &size, 0x10), SD_ERR_NONE);
    const auto sent = passthru_calls(bksim::stop_journal());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(le16(sent[0].head, 44), 252 + 36);
}

}  // namespace
