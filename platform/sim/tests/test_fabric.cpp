// The simulated fabric as the management library's fabric queries see it:
// trace route paths and their limit, FC ping, scripted list counts and
// rejects, a fabric without a configuration server, and VPD images given
// byte for byte.
#include "bksim/constants.h"
#include "brenik/testing/ct_frames.h"
#include "sim_test_util.h"

#include <stdexcept>

using namespace simtest;

namespace {

constexpr std::uint64_t kHost = 3;  // built-in host's port on the two-switch fabric
// Service type put into the requests for the configuration server; the name server requests in
// these tests use 0xFC.
constexpr std::uint8_t kConfig = 0xFA;
const bksim::Wwn kHostPort{0x21, 0x00, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12};
const bksim::Wwn kFarTarget{0x20, 0x01, 0x00, 0x11, 0x0d, 0xab, 0xcd, 0x00};   // behind the second switch
const bksim::Wwn kNearTarget{0x50, 0x06, 0x0e, 0x80, 0x12, 0x34, 0x56, 0x01};  // on the first switch
const bksim::Wwn kSwitch1{0x10, 0x00, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x01};
const bksim::Wwn kSwitch2{0x10, 0x00, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x02};

using Bytes = std::vector<std::uint8_t>;

// CT frames are big-endian, while the driver record around them is little-endian and written with
// put_le. The highest byte goes first: 0x00020008 in four bytes becomes 00 02 00 08. The buffer
// must already reach at + width, as nothing is resized here.
void put_be(Bytes& b, std::size_t at, std::size_t width, std::uint64_t v) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
}

// Reads back what put_be writes, shifting earlier bytes up by eight bits for each new one. The
// caller makes sure that at + width lies within the buffer.
std::uint64_t be(const Bytes& b, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = v << 8 | b[at + i];
    return v;
}

Bytes wwn_bytes(const bksim::Wwn& w) { return {w.begin(), w.end()}; }

using brenik::testing::ct_request;

// Callback 32, sub-code 0 on `host`; the response (as long as the driver
// says) comes back.
struct CtReply {
    std::uint32_t status = 0;
    Bytes bytes;
    // The size is tested first, so the empty reply left by a failed driver status counts as not
    // accepted instead of being read past its end. The response code 0x8002 at offset 8 marks an
    // accept.
    bool accepted() const { return bytes.size() >= 16 && be(bytes, 8, 2) == 0x8002; }
    // Meaningful for a reject. at() throws on a reply too short to hold the byte, which fails the
    // test instead of reading beyond the vector.
    std::uint8_t reason() const { return bytes.at(13); }
    std::uint8_t explanation() const { return bytes.at(14); }
};

// Request and response share the area from offset 48 of the record, with their lengths at 44 and
// 46. The request has to fit in the record behind offset 48, because it is copied without a check.
CtReply send_ct(const Bytes& request, std::size_t response_length, std::uint64_t host = kHost) {
    Answer a;
    a.record.assign(record_size(kFc, 32), 0);
    put_le(a.record, 0, 8, host);
    put_le(a.record, 44, 2, request.size());
    put_le(a.record, 46, 2, response_length);
    std::copy(request.begin(), request.end(), a.record.begin() + 48);
    EXPECT_EQ(bksim::invoke(kFc, 32, a.record), 0);
    CtReply r;
    r.status = a.status();
    // The driver has replaced the room offered at 46 with the length it really answered, so the
    // reply's size can be compared exactly. On a non-zero status the bytes stay empty.
    if (r.status == 0) r.bytes = bytes_at(a.record, 48, le(a.record, 46, 2));
    return r;
}

// The trace route request as the library builds it: source, destination,
// token and, when `limit` is given, the path limit at 64 (low byte first).
Bytes ftr_request(const bksim::Wwn& destination, std::uint32_t token, std::optional<std::uint32_t> limit) {
    // The payload follows a 16-byte header. 32 bytes of it end just after the token at 44 to 47,
    // and 52 bytes make the request 68 long, with room for the limit at 64 to 67.
    Bytes r = ct_request(kConfig, 0x01, 0x0400, Bytes(limit ? 52 : 32, 0));
    put_be(r, 16, 4, 1);
    put_be(r, 20, 4, 0x00020008);
    std::copy(kHostPort.begin(), kHostPort.end(), r.begin() + 24);
    put_be(r, 32, 4, 0x00020008);
    std::copy(destination.begin(), destination.end(), r.begin() + 36);
    put_be(r, 44, 4, token);
    if (limit) put_le(r, 64, 4, *limit);
    return r;
}

constexpr std::size_t kFtrResponse = 1884;  // room for 50 paths

// Runs on the built-in description, whose two switches, host port and targets the constants above
// name.
class Fabric : public SimTest {
protected:
    std::string description() const override { return std::string(bksim::builtin_description()); }
};

TEST_F(Fabric, TraceRouteCrossesBothSwitchesAndEchoesTheToken) {
    const CtReply r = send_ct(ftr_request(kFarTarget, 0x1234, 50), kFtrResponse);
    ASSERT_TRUE(r.accepted());
    EXPECT_EQ(be(r.bytes, 20, 4), 0x1234u) << "token";
    // The path count is at 44 and entries of 36 bytes start at 48, so the second begins at 84.
    // Within an entry the switch name is at 0, the domain at 8, the ingress port at 20 and the
    // egress port at 32.
    ASSERT_EQ(be(r.bytes, 44, 4), 2u);
    ASSERT_EQ(r.bytes.size(), 48u + 2 * 36);
    EXPECT_EQ(bytes_at(r.bytes, 48, 8), wwn_bytes(kSwitch1));
    EXPECT_EQ(be(r.bytes, 48 + 8, 4), 1u) << "domain";
    EXPECT_EQ(be(r.bytes, 48 + 20, 4), 1u) << "ingress: the host's F_Port";
    EXPECT_EQ(be(r.bytes, 48 + 32, 4), 16u) << "egress: the E_Port";
    EXPECT_EQ(bytes_at(r.bytes, 84, 8), wwn_bytes(kSwitch2));
    EXPECT_EQ(be(r.bytes, 84 + 20, 4), 16u) << "ingress: the E_Port";
    EXPECT_EQ(be(r.bytes, 84 + 32, 4), 3u) << "egress: the target's F_Port";

    const CtReply near = send_ct(ftr_request(kNearTarget, 7, 50), kFtrResponse);
    ASSERT_TRUE(near.accepted());
    EXPECT_EQ(be(near.bytes, 44, 4), 1u) << "a target on the same switch";
}

TEST_F(Fabric, TraceRouteHonoursTheRequestersLimit) {
    struct Case {
        std::optional<std::uint32_t> limit;
        std::uint32_t paths;
    };
    // The full route has two paths. No limit gives both, while a limit of 0 is honoured and gives
    // none. 0x01000000 is sent as 00 00 00 01, so reading it high byte first would give a limit of
    // 1 and cut the route to one path.
    const Case cases[] = {{std::nullopt, 2}, {0, 0}, {1, 1}, {2, 2}, {0x01000000, 2}};
    for (const Case& c : cases) {
        const CtReply r = send_ct(ftr_request(kFarTarget, 5, c.limit), kFtrResponse);
        const std::string which = c.limit ? std::to_string(*c.limit) : "none";
        ASSERT_TRUE(r.accepted()) << which;
        EXPECT_EQ(be(r.bytes, 44, 4), c.paths) << which;
        EXPECT_EQ(r.bytes.size(), 48u + 36 * c.paths) << which;
    }
}

TEST_F(Fabric, PingEchoesItsTokenAndRejectsUnknownDestinations) {
    // With the 16-byte header the request is 36 bytes long: the destination name is at 24 and the
    // token at 32. The accept carries the token directly after its header, so 20 bytes of response
    // are enough.
    Bytes req = ct_request(kConfig, 0x01, 0x0401, Bytes(20, 0));
    put_be(req, 16, 4, 1);
    put_be(req, 20, 4, 0x00020008);
    std::copy(kFarTarget.begin(), kFarTarget.end(), req.begin() + 24);
    put_be(req, 32, 4, 0xBEEF);
    const CtReply r = send_ct(req, 20);
    ASSERT_TRUE(r.accepted());
    EXPECT_EQ(be(r.bytes, 16, 4), 0xBEEFu);

    // Changing the first byte of the destination name makes it a port the fabric does not have.
    req[24] = 0x77;
    const CtReply unknown = send_ct(req, 20);
    EXPECT_FALSE(unknown.accepted());
    EXPECT_EQ(unknown.reason(), 0x09);
}

TEST_F(Fabric, RejectsWithRetryReasonsThenAccepts) {
    for (const std::uint8_t reason : {std::uint8_t{3}, std::uint8_t{5}}) {
        // The last argument is the number of requests to reject. The inner loop uses up all three,
        // so the rule for the first reason cannot affect the round for the second.
        bksim::script_ct_reject(kHost, kConfig, 0x0400, reason, 0, 3);
        for (int i = 0; i < 3; ++i) {
            const CtReply r = send_ct(ftr_request(kFarTarget, 9, 50), kFtrResponse);
            EXPECT_FALSE(r.accepted());
            EXPECT_EQ(r.reason(), reason);
        }
        const CtReply r = send_ct(ftr_request(kFarTarget, 9, 50), kFtrResponse);
        EXPECT_TRUE(r.accepted()) << "reason " << int{reason} << ": accepted after three";
        EXPECT_EQ(be(r.bytes, 44, 4), 2u);
    }
    // This rule belongs to the next host number and must leave requests from kHost alone.
    bksim::script_ct_reject(kHost + 1, kConfig, 0x0400, 5, 0, 1);
    EXPECT_TRUE(send_ct(ftr_request(kFarTarget, 9, 50), kFtrResponse).accepted()) << "another port's rule";
}

TEST_F(Fabric, ScriptedCountsClaimMoreOrFewerEntries) {
    struct Case {
        const char* name;
        std::uint16_t command;
        Bytes tail;
        std::size_t response;
        std::uint32_t count;
        std::size_t count_at, entries_at, entry_size;
        std::size_t entries;  // entries the reply then holds
    };
    const Bytes sw1 = wwn_bytes(kSwitch1);
    // The name of the first switch with its leading two bytes changed to 20 10.
    const Bytes eport{0x20, 0x10, 0x00, 0x05, 0x1e, 0x4a, 0x20, 0x01};
    // A scripted count changes the number the reply claims, but adds no entries: the reply holds
    // the smaller of the claim and what exists. "GIEL above" claims 40 with two entries, 20 + 2 *
    // 12 = 44 bytes, while "GIEL below" claims 1 and is cut to 32 bytes.
    const Case cases[] = {
        {"GIEL above", 0x0101, {}, 416, 40, 16, 20, 12, 2},
        {"GIEL below", 0x0101, {}, 416, 1, 16, 20, 12, 1},
        {"GIEL older code", 0x0100, {}, 416, 40, 16, 20, 12, 2},
        {"GMAL above", 0x0116, sw1, 8181, 100, 16, 20, 255, 1},
        {"port list above", 0x0118, sw1, 6176, 600, 16, 20, 12, 3},
        {"port list zero", 0x0118, sw1, 6176, 0, 16, 20, 12, 0},
        {"GAPNL above", 0x0124, eport, 6176, 513, 16, 20, 12, 1},
        {"FTR zero", 0x0400, {}, kFtrResponse, 0, 44, 48, 36, 0},
        {"FTR above", 0x0400, {}, kFtrResponse, 60, 44, 48, 36, 2},
    };
    for (const Case& c : cases) {
        // Trace route needs its full payload of names and token; for the other commands the tail,
        // possibly empty, is enough.
        const Bytes req =
            c.command == 0x0400 ? ftr_request(kFarTarget, 1, 50) : ct_request(kConfig, 0x01, c.command, c.tail);
        bksim::script_ct_count(kHost, kConfig, c.command, c.count, 1);
        const CtReply r = send_ct(req, c.response);
        ASSERT_TRUE(r.accepted()) << c.name;
        EXPECT_EQ(be(r.bytes, c.count_at, 4), c.count) << c.name;
        EXPECT_EQ(r.bytes.size(), c.entries_at + c.entries * c.entry_size) << c.name;
        // The same request must now get the true count. This check works only while each scripted
        // count differs from the real one, for example 40 or 1 against two GIEL entries.
        const CtReply next = send_ct(req, c.response);
        EXPECT_NE(be(next.bytes, c.count_at, 4), c.count) << c.name << ": one use only";
    }
}

TEST_F(Fabric, CountScriptsSkipRejectsAndRefuseCommandsWithoutACount) {
    // Both scripts wait for the same command. The reject answers the first request and the count
    // has to stay unused until the second, which is the first to be accepted.
    bksim::script_ct_reject(kHost, kConfig, 0x0101, 5, 0, 1);
    bksim::script_ct_count(kHost, kConfig, 0x0101, 9, 1);
    EXPECT_FALSE(send_ct(ct_request(kConfig, 0x01, 0x0101), 416).accepted());
    const CtReply r = send_ct(ct_request(kConfig, 0x01, 0x0101), 416);
    ASSERT_TRUE(r.accepted());
    EXPECT_EQ(be(r.bytes, 16, 4), 9u) << "the reject did not use the count";

    // A command whose reply has no count is refused when the script is made, not when a request
    // later arrives.
    EXPECT_THROW(bksim::script_ct_count(kHost, kConfig, 0x0112, 1), std::invalid_argument);
    EXPECT_THROW(bksim::script_ct_count(kHost, 0xFC, 0x0172, 1), std::invalid_argument);
}

// A fabric without a configuration server; an adapter of chip type 7 with
// a VPD image given byte for byte; a converged adapter whose VPD region
// takes the same kind of image.
constexpr std::string_view kRawVpd = "8203004142439008005341035831327852";
// The text of kRawVpd is repeated here for both adapters and has to change together with it:
// raw_vpd() decodes the constant for the expected bytes, and the description test searches this
// text for it.
constexpr std::string_view kNoConfigServer = R"json({
  "fabrics": [ { "name": "10:00:00:05:1e:00:00:09", "config_server": false,
                 "switches": [ { "wwn": "10:00:00:05:1e:00:00:09", "domain_id": 9,
                                 "ports": [ { "wwpn": "20:01:00:05:1e:00:00:09", "type": "0x81",
                                              "attached": ["21:00:00:1e:6b:00:00:01"] } ] } ] } ],
  "adapters": [
    { "serial": "OLD-7", "model": "BK-6322", "device_id": "0x6322",
      "vpd": "8203004142439008005341035831327852",
      "functions": [ { "bus": 1, "device": 0, "function": 0,
        "ports": [ { "host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01",
                     "port_id": "0x090100", "topology": 8, "fabric_name": "10:00:00:05:1e:00:00:09",
                     "remote_ports": [ { "kind": "scsi_target", "wwnn": "50:00:00:00:00:00:09:00",
                                         "wwpn": "50:00:00:00:00:00:09:01", "port_id": "0x090200" } ] } ] } ] },
    { "serial": "CNA-1", "model": "BK-8044", "device_id": "0x8044",
      "vpd": "8203004142439008005341035831327852",
      "functions": [ { "bus": 2, "device": 0, "function": 0,
        "ports": [ { "host_no": 2, "wwnn": "20:00:00:1e:6b:00:00:02", "wwpn": "21:00:00:1e:6b:00:00:02",
                     "port_id": "0x020100" } ] } ] }
  ]
})json";

// Turns each pair of hex digits into one byte, so the 34 digits give 17 bytes.
Bytes raw_vpd() {
    Bytes out;
    for (std::size_t i = 0; i < kRawVpd.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(kRawVpd.substr(i, 2)), nullptr, 16)));
    return out;
}

class SmallHost : public SimTest {
protected:
    std::string description() const override { return std::string(kNoConfigServer); }
};

TEST_F(SmallHost, WithoutAConfigurationServerOnlyTheNameServerAnswers) {
    for (const std::uint16_t command : {0x0101, 0x0400, 0x0401}) {
        const CtReply r = send_ct(ct_request(kConfig, 0x01, command, Bytes(52, 0)), 416, 1);
        // The driver call itself succeeds; the refusal is in the CT reply, as reason 0x0B.
        ASSERT_EQ(r.status, 0u);
        EXPECT_FALSE(r.accepted()) << command;
        EXPECT_EQ(r.reason(), 0x0B) << command;
    }
    // Asks by port name for the one remote port of host 1. The answer is its port_id from the
    // description, in the four bytes after the header.
    const CtReply ns = send_ct(ct_request(0xFC, 0x02, 0x0121, {0x50, 0, 0, 0, 0, 0, 0x09, 0x01}), 20, 1);
    ASSERT_TRUE(ns.accepted());
    EXPECT_EQ(be(ns.bytes, 16, 4), 0x090200u);
}

TEST_F(SmallHost, RawVpdFillsTheStoreAndTheFlashRegion) {
    Bytes expected = raw_vpd();
    expected.resize(512, 0);
    Answer a;
    // The record is a 16-byte head, 4096 bytes of data and the four-byte status. 4096 goes in at
    // offset 8 as the room available, and 512 comes back as the length used.
    a.record.assign(4116, 0);
    put_le(a.record, 0, 8, 1);
    put_le(a.record, 8, 8, 4096);
    ASSERT_EQ(bksim::invoke(kFc, 25, a.record), 0);
    ASSERT_EQ(a.status(), 0u);
    EXPECT_EQ(le(a.record, 8, 8), 512u);
    EXPECT_EQ(bytes_at(a.record, 16, 512), expected) << "callback 25 of the chip type 7 adapter";

    // Only zeros are added, so the same image is now expected with padding up to the region's 1024
    // bytes.
    expected.resize(1024, 0);
    EXPECT_EQ(bksim::flash_read("CNA-1", 0x1C0000, 1024), expected) << "region 0x81";
}

TEST(FabricDescription, ConfigServerAndRawVpdAreChecked) {
    // Returns the message of the error, or a fixed text when validation succeeds, so both outcomes
    // can be compared as strings.
    const auto error = [](const std::string& text) -> std::string {
        try {
            bksim::validate_description(text, "host.json");
        } catch (const bksim::DescriptionError& e) {
            return e.what();
        }
        return "(accepted)";
    };
    const std::string base(kNoConfigServer);
    EXPECT_EQ(error(base), "(accepted)");
    // Works on a fresh copy of the valid text, so edits do not add up. Only the first match is
    // replaced, which for kRawVpd is the one in adapters[0]. If the text is not found, replace
    // throws std::out_of_range.
    const auto edited = [&](std::string_view find, std::string_view replace) {
        std::string t = base;
        t.replace(t.find(find), find.size(), replace);
        return t;
    };
    EXPECT_NE(error(edited("\"config_server\": false", "\"config_server\": 0")).find("config_server"),
              std::string::npos);
    // Five digits leave half a byte over. Below, 2050 digits make 1025 bytes, one over the limit,
    // and 2048 digits make exactly the 1024 allowed.
    EXPECT_NE(error(edited(kRawVpd, "82030")).find("adapters[0].vpd"), std::string::npos);
    EXPECT_NE(error(edited(kRawVpd, std::string(2050, 'a'))).find("at most 1024"), std::string::npos);
    EXPECT_EQ(error(edited(kRawVpd, std::string(2048, 'a'))), "(accepted)");
}

}  // namespace
