// White-box tests of the remote-address checks, the ELS destination header,
// the mailbox deny list and counts, and the limits the CT, ELS and RNID
// senders put on what they hand to the driver.
#include "bk_api.h"
#include "bk_ct_records.h"
#include "bk_test_host.h"

#include "bksim/constants.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;

static_assert(bk::kSecurePortAppVid == bksim::kSecurePortAppVid,
              "the driver refuses a port-security query with another identifier");

// Leaves the address union zeroed and sets just the type, which is enough for the checks. The
// header tests fill in the union member that belongs to the type: 1 a node name, 2 a port name, 3
// a port id.
DESTINATIONADDRESS address(std::uint16_t type) {
    DESTINATIONADDRESS a{};
    a.AddressType = type;
    return a;
}

// ---------------------------------------------------------------------------
// Address checks

struct AddressCase {
    bk::AddressTypes accepted;
    std::uint16_t type;
    SDStatusCode expected;
};
// Each set is tried with types it accepts and types it refuses. Type 0 is refused even by the
// widest set, as is 4, the first value past the known types.
const AddressCase kAddressCases[] = {
    {bk::AddressTypes::port_wwn, 2, SD_ERR_NONE},
    {bk::AddressTypes::port_wwn, 1, SD_ERR_INVALID_PARAMETER},
    {bk::AddressTypes::port_wwn, 3, SD_ERR_INVALID_PARAMETER},
    {bk::AddressTypes::port_wwn, 0, SD_ERR_INVALID_PARAMETER},
    {bk::AddressTypes::port_wwn_or_id, 2, SD_ERR_NONE},
    {bk::AddressTypes::port_wwn_or_id, 3, SD_ERR_NONE},
    {bk::AddressTypes::port_wwn_or_id, 1, SD_ERR_INVALID_PARAMETER},
    {bk::AddressTypes::any, 1, SD_ERR_NONE},
    {bk::AddressTypes::any, 2, SD_ERR_NONE},
    {bk::AddressTypes::any, 3, SD_ERR_NONE},
    {bk::AddressTypes::any, 0, SD_ERR_INVALID_PARAMETER},
    {bk::AddressTypes::any, 4, SD_ERR_INVALID_PARAMETER},
    // Types past the width of the accepted-type mask must not wrap around
    // onto an accepted one (33 = 32 + 1, 0x8002 has the low bits of 2).
    {bk::AddressTypes::any, 33, SD_ERR_INVALID_PARAMETER},
    {bk::AddressTypes::port_wwn, 0x8002, SD_ERR_INVALID_PARAMETER},
    {bk::AddressTypes::port_wwn, 34, SD_ERR_INVALID_PARAMETER},
};

TEST(AddressCheck, AcceptsExactlyTheEntrysTypes) {
    // The mask is printed with a failure because the same type appears under several sets with
    // different answers.
    for (const AddressCase& c : kAddressCases) {
        const DESTINATIONADDRESS a = address(c.type);
        EXPECT_EQ(bk::check_destination("t", 1, &a, c.accepted), c.expected)
            << "type " << c.type << " accepted mask " << static_cast<std::uint32_t>(c.accepted);
    }
}

TEST(AddressCheck, WwpnOnlyCheckAndMissingAddress) {
    const DESTINATIONADDRESS wwpn = address(2), id = address(3);
    EXPECT_EQ(bk::check_wwpn_destination("t", 1, &wwpn), SD_ERR_NONE);
    EXPECT_EQ(bk::check_wwpn_destination("t", 1, &id), SD_ERR_INVALID_PARAMETER);
    // A null address must come back as an invalid parameter; the check may not read the type
    // through it.
    EXPECT_EQ(bk::check_wwpn_destination("t", 1, nullptr), SD_ERR_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// ELS destination header

Bytes header_bytes(const bk::EXT_ELS_PT_REQ& h) {
    // Comparing the record as raw bytes covers the fields no test names, so a stray write shows
    // up. Since vectors of different length never compare equal, the 32-byte expectations also pin
    // the size of the record.
    Bytes b(sizeof h);
    std::memcpy(b.data(), &h, sizeof h);
    return b;
}

TEST(ElsDestination, EachAddressTypeFillsItsFieldAndMaskOnly) {
    const std::array<std::uint8_t, 8> w{0x21, 0x00, 0x00, 0x1e, 0x6b, 0xa1, 0xb2, 0xc3};

    DESTINATIONADDRESS node = address(1);
    std::memcpy(node.AddressUsing.NodeWWN, w.data(), 8);
    Bytes expected(32, 0);
    std::copy(w.begin(), w.end(), expected.begin());  // WWNN at 0
    // The mask byte at offset 20 is not the address type itself: type 1 sets 0x02, type 2 sets
    // 0x01 and type 3 sets 0x04. Copying the type across would swap node and port names.
    expected[20] = 0x02;
    EXPECT_EQ(header_bytes(bk::els_destination(node)), expected);

    DESTINATIONADDRESS port = address(2);
    std::memcpy(port.AddressUsing.PortWWN, w.data(), 8);
    expected.assign(32, 0);
    std::copy(w.begin(), w.end(), expected.begin() + 8);  // WWPN at 8
    expected[20] = 0x01;
    EXPECT_EQ(header_bytes(bk::els_destination(port)), expected);
}

TEST(ElsDestination, PortIdGoesLastByteFirst) {
    DESTINATIONADDRESS id = address(3);
    id.AddressUsing.PortID[0] = 0x01;
    id.AddressUsing.PortID[1] = 0x02;
    id.AddressUsing.PortID[2] = 0x03;
    // Bytes past the three id bytes of the union are not part of the id.
    id.AddressUsing.NodeWWN[3] = 0xEE;
    Bytes expected(32, 0);
    expected[16] = 0x03;
    expected[17] = 0x02;
    expected[18] = 0x01;
    expected[20] = 0x04;
    EXPECT_EQ(header_bytes(bk::els_destination(id)), expected);
}

// ---------------------------------------------------------------------------
// Mailbox

TEST(MailboxRules, DenyListIsByWholeSixteenBitCode) {
    struct Case {
        std::uint16_t code;
        bool denied;
    };
    // The last three rows have a denied code in their low byte: 0x0B, 0x02 and 0x07. A comparison
    // of the low byte alone would refuse them, while the full 16-bit code is not on the list.
    const Case cases[] = {
        {0x02, true},  {0x07, true},  {0x0B, true},    {0x12, true},    {0x1F, true},    {0x6B, true},
        {0x7D, true},  {0x00, false}, {0x01, false},   {0x03, false},   {0x10, false},   {0x7E, false},
        {0x7F, false}, {0xFF, false}, {0x010B, false}, {0xFF02, false}, {0x8007, false},
    };
    for (const Case& c : cases) EXPECT_EQ(bk::is_denied_mailbox_command(c.code), c.denied) << std::hex << c.code;
}

TEST(MailboxRules, CountsAreClampedToTheRegisters) {
    // The count arrives signed and leaves unsigned, so the lower bound matters as much as the
    // upper: -1 converted without a clamp would become 65535 registers. From 33 upwards the answer
    // stays 32.
    const std::pair<std::int16_t, std::uint16_t> cases[] = {
        {-32768, 0}, {-1, 0}, {0, 0}, {1, 1}, {31, 31}, {32, 32}, {33, 32}, {40, 32}, {32767, 32},
    };
    for (const auto& [given, sent] : cases) EXPECT_EQ(bk::mailbox_count(given), sent) << given;
}

// ---------------------------------------------------------------------------
// Senders against the simulated driver

std::uint16_t le16(const Bytes& head, std::size_t at) {
    return static_cast<std::uint16_t>(head.at(at) | (head.at(at + 1) << 8));
}

// Keeps the calls with one callback id, in the order they were made, so that other driver traffic
// in the journal does not upset the counts. The tests below use 32 for the CT and ELS
// pass-through, 48 for sending RNID and 49 for setting its data.
std::vector<bksim::JournalEntry> calls_of(const std::vector<bksim::JournalEntry>& journal, std::uint64_t callback) {
    std::vector<bksim::JournalEntry> out;
    for (const auto& e : journal)
        if (e.callback_id == callback) out.push_back(e);
    return out;
}

// Port 1 on a fabric (topology 4), port 2 on a loop, port 3 a fabric port
// whose link is down.
json sender_host() {
    // The only remote port of the host. Its port name is the one the last test addresses with
    // RNID, so the two must be changed together.
    const json target = {
        {"kind", "scsi_target"}, {"wwnn", bktest::wwn(0x50, 1)}, {"wwpn", bktest::wwn(0x51, 1)}, {"port_id", 0x010203}};
    const json fabric = bktest::phys_port(1, {{"topology", 4}, {"remote_ports", json::array({target})}});
    const json loop = bktest::phys_port(2, {{"topology", 2}});
    // The topology differs from that of the loop port, so a refusal here has to come from the port
    // state. It is instance 2 in the tests, which count from 0.
    const json down = bktest::phys_port(3, {{"topology", 8}, {"port_state", 1}});
    return bktest::host(
        json::array({bktest::adapter("CT1", 0x2281,
                                     json::array({bktest::function(0x41, 0, 0, json::array({fabric})),
                                                  bktest::function(0x41, 0, 1, json::array({loop})),
                                                  bktest::function(0x41, 0, 2, json::array({down}))}))}));
}

class CtElsSenders : public ::testing::Test {
protected:
    void SetUp() override {
        // Injected faults are global to the simulator, so leftovers from an earlier test are
        // removed before the ports are opened. The host must be in place before OpenPorts is
        // built, as the ports are opened from it.
        bksim::clear_injections();
        bktest::use_host(sender_host());
        ports_ = std::make_unique<bktest::OpenPorts>();
        ASSERT_EQ(ports_->size(), 3u);
    }
    void TearDown() override {
        // The ports are closed while the host they came from is still in use; only then is the
        // default description restored for later tests.
        ports_.reset();
        bksim::use_default_description();
    }
    const bk_priv_db* port(std::uint32_t instance) { return bkfcapi_get_pdb_from_user_instance(instance); }

    std::unique_ptr<bktest::OpenPorts> ports_;
};

TEST_F(CtElsSenders, CtIsRefusedOffAnUpFabricPortWithoutACall) {
    Bytes request(64, 0x11), response(64, 0xAA);
    // Instance 1 is the loop port and instance 2 the fabric port that is down. A refusal must
    // leave both the response buffer and the size as the caller passed them.
    for (const std::uint32_t instance : {1u, 2u}) {
        std::uint32_t size = static_cast<std::uint32_t>(response.size());
        bksim::start_journal();
        EXPECT_EQ(bkfcapi_send_ct_passthru(port(instance), request.data(), 64, response.data(), &size), bk::kDrvRefused)
            << "instance " << instance;
        EXPECT_TRUE(calls_of(bksim::stop_journal(), 32).empty());
        EXPECT_EQ(size, 64u);
        EXPECT_EQ(response, Bytes(64, 0xAA));
    }
}

TEST_F(CtElsSenders, CtRequestLengthMustFitSixteenBits) {
    // 65536 is the first length that does not fit the 16-bit field, where it would turn into 0. It
    // must be refused before the driver is called, while 65535 goes out unchanged.
    Bytes request(65536, 0x11), response(64);
    std::uint32_t size = 64;
    bksim::start_journal();
    EXPECT_EQ(bkfcapi_send_ct_passthru(port(0), request.data(), 65536, response.data(), &size), bk::kDrvInvalidRequest);
    EXPECT_TRUE(calls_of(bksim::stop_journal(), 32).empty());

    bksim::start_journal();
    // The return value is left unchecked because the point is the recorded call: the type at
    // offset 8 and the request length at offset 44.
    bkfcapi_send_ct_passthru(port(0), request.data(), 65535, response.data(), &size);
    const auto sent = calls_of(bksim::stop_journal(), 32);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(le16(sent[0].head, 8), bk::kPassthruCt);
    EXPECT_EQ(le16(sent[0].head, 44), 65535);
}

TEST_F(CtElsSenders, CtResponseSizeIsCappedNotTruncatedToSixteenBits) {
    struct Case {
        std::uint32_t caller_size;
        std::uint16_t sent;
    };
    // 70000 would be 4464 in its low 16 bits; 65536 would be 0.
    const Case cases[] = {{16, 16}, {65535, 65535}, {65536, 65535}, {70000, 65535}};
    Bytes request(16, 0);
    for (const Case& c : cases) {
        Bytes response(c.caller_size);
        // Set afresh in each pass because the sender gets a pointer to it and may write to it.
        std::uint32_t size = c.caller_size;
        bksim::start_journal();
        bkfcapi_send_ct_passthru(port(0), request.data(), 16, response.data(), &size);
        const auto sent = calls_of(bksim::stop_journal(), 32);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(le16(sent[0].head, 46), c.sent) << c.caller_size;
    }
}

TEST_F(CtElsSenders, ElsRefusesWhatTheRecordCannotCarry) {
    struct Case {
        std::uint32_t request_size;
        std::uint32_t response_size;
    };
    // 31 bytes cannot hold the 32-byte destination header that starts each ELS request, and 65536
    // does not fit a 16-bit length. An oversized response is refused here, unlike in the CT
    // sender, which caps it at 65535.
    const Case cases[] = {{31, 8}, {0, 8}, {65536, 8}, {64, 65536}};
    for (const Case& c : cases) {
        // At least one byte is allocated so that data() is a real pointer even for a request size
        // of 0. The refusal is then due to the size and not to a null buffer.
        Bytes request(std::max<std::uint32_t>(c.request_size, 1)),
            response(std::max<std::uint32_t>(c.response_size, 1));
        bksim::start_journal();
        EXPECT_EQ(bkfcapi_send_els_passthru(port(0), request.data(), c.request_size, response.data(), c.response_size),
                  bk::kDrvInvalidRequest)
            << c.request_size << " " << c.response_size;
        EXPECT_TRUE(calls_of(bksim::stop_journal(), 32).empty());
    }
}

TEST_F(CtElsSenders, ElsHeaderAndPayloadGoToTheirPlaces) {
    DESTINATIONADDRESS id = address(3);
    id.AddressUsing.PortID[0] = 0xFF;
    id.AddressUsing.PortID[1] = 0xFF;
    id.AddressUsing.PortID[2] = 0xFE;
    const bk::EXT_ELS_PT_REQ header = bk::els_destination(id);
    Bytes request(40);
    std::memcpy(request.data(), &header, sizeof header);
    // The eight payload bytes get the distinct values 32 to 39, so a copy that starts at the wrong
    // offset cannot match.
    for (std::size_t i = 32; i < request.size(); ++i) request[i] = static_cast<std::uint8_t>(i);
    Bytes response(12);
    bksim::start_journal();
    bkfcapi_send_els_passthru(port(0), request.data(), 40, response.data(), 12);
    const auto sent = calls_of(bksim::stop_journal(), 32);
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& head = sent[0].head;
    EXPECT_EQ(le16(head, 8), bk::kPassthruEls);
    // The header is placed at offset 12 of the record, so its port id at 16 lands at 28 and its
    // mask at 20 lands at 32. The id FF FF FE appears last byte first, followed by a zero byte.
    EXPECT_EQ(Bytes(head.begin() + 28, head.begin() + 32), (Bytes{0xFE, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(le16(head, 32), bk::kElsDestId);
    // The length counts the header too: 32 plus 8 bytes of payload. Only those 8 bytes appear at
    // offset 48, as the header has already gone into its own place.
    EXPECT_EQ(le16(head, 44), 40);
    EXPECT_EQ(le16(head, 46), 12);
    EXPECT_EQ(Bytes(head.begin() + 48, head.begin() + 56), Bytes(request.begin() + 32, request.end()));
}

TEST_F(CtElsSenders, RnidBuffersBelowTheirRecordAreRefusedUntouched) {
    Bytes params(83, 0x5A);
    bksim::start_journal();
    EXPECT_EQ(bkfcapi_set_rnid_info(port(0), params.data(), 83), bk::kDrvBufferTooSmall);
    EXPECT_TRUE(calls_of(bksim::stop_journal(), 49).empty());

    bk::EXT_RNID_REQ req{};
    req.DataFormat = 0xDF;
    // The reply record takes 72 bytes, so 71 is one short. The sender must neither write a partial
    // record nor raise size to the amount it needs.
    Bytes response(71, 0xAA);
    std::uint32_t size = 71;
    bksim::start_journal();
    EXPECT_EQ(bkfcapi_send_rnid(port(0), &req, response.data(), &size), bk::kDrvBufferTooSmall);
    EXPECT_TRUE(calls_of(bksim::stop_journal(), 48).empty());
    EXPECT_EQ(response, Bytes(71, 0xAA));
    EXPECT_EQ(size, 71u);
}

TEST_F(CtElsSenders, RnidDataSetThenReadBackAndRnidToARemotePort) {
    bk::EXT_SET_RNID_REQ set{};
    set.IPVersion[1] = 4;
    set.UDPPortNumber[0] = 0x12;
    set.UDPPortNumber[1] = 0x34;
    for (std::size_t i = 0; i < 16; ++i) set.IPAddress[i] = static_cast<std::uint8_t>(0xC0 + i);
    // The read-back below compares against these values, so the test stops here if they were not
    // accepted.
    ASSERT_EQ(bkfcapi_set_rnid_info(port(0), reinterpret_cast<const std::uint8_t*>(&set), sizeof set), bk::kDrvOk);

    bk::EXT_RNID_DATA got{};
    ASSERT_EQ(bkfcapi_get_rnid_info(port(0), reinterpret_cast<std::uint8_t*>(&got), sizeof got), bk::kDrvOk);
    EXPECT_EQ(Bytes(got.IPVersion, got.IPVersion + 2), Bytes(set.IPVersion, set.IPVersion + 2));
    EXPECT_EQ(Bytes(got.UDPPortNumber, got.UDPPortNumber + 2), Bytes(set.UDPPortNumber, set.UDPPortNumber + 2));
    EXPECT_EQ(Bytes(got.IPAddress, got.IPAddress + 16), Bytes(set.IPAddress, set.IPAddress + 16));
    // The second half of WWN holds the port's own name. It is not among the fields set above, so
    // it must come from the port itself.
    const auto own_wwpn = bktest::wwn_bytes(0x21, 1);
    EXPECT_EQ(Bytes(got.WWN + 8, got.WWN + 16), Bytes(own_wwpn.begin(), own_wwpn.end()));

    // A shorter read gets the head of the data and nothing past it.
    Bytes head(10, 0xAA);
    ASSERT_EQ(bkfcapi_get_rnid_info(port(0), head.data(), 8), bk::kDrvOk);
    EXPECT_EQ(Bytes(head.begin(), head.begin() + 8), Bytes(got.WWN, got.WWN + 8));
    EXPECT_EQ(head[8], 0xAA);

    bk::EXT_RNID_REQ req{};
    const auto target = bktest::wwn_bytes(0x51, 1);
    std::copy(target.begin(), target.end(), req.Addr.FcAddr);
    req.Addr.Type = 2;
    req.DataFormat = 0xDF;
    // Eight bytes more than the 72 of the record, filled so that the tail proves nothing was
    // written behind it. The size stays at 80 and is not cut down to the 72 bytes used.
    Bytes response(80, 0xAA);
    std::uint32_t size = 80;
    ASSERT_EQ(bkfcapi_send_rnid(port(0), &req, response.data(), &size), bk::kDrvOk);
    EXPECT_EQ(response[0], 0xDF);
    EXPECT_EQ(Bytes(response.begin() + 4, response.begin() + 12), Bytes(target.begin(), target.end()));
    EXPECT_EQ(Bytes(response.begin() + 72, response.end()), Bytes(8, 0xAA));
    EXPECT_EQ(size, 80u);
}

}  // namespace
