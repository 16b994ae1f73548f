// The fabric service requests of the name and configuration servers, each
// answered in its own layout through the CT pass-through entry point.
#include "bk_test_host.h"
#include "brenik/testing/ct_frames.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;

// The high byte is the domain of the one described switch, so the ID fits the fabric. The other
// two bytes differ so that a swapped order is noticed.
constexpr std::uint32_t kTargetPortId = 0x010203;

Bytes wwn_of(std::uint8_t first, std::uint32_t n) {
    const auto w = bktest::wwn_bytes(first, n);
    return Bytes(w.begin(), w.end());
}
// Joins the parts in the order given. The trace route request, for example, becomes 20 zero bytes,
// 8 bytes of WWPN and 4 bytes of token, 32 in total.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Encodes a word with the high byte first, as CT payloads carry it: 0x010203 becomes 00 01 02 03.
Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}
using brenik::testing::ct_request;

// The fabric name is kept as text because the JSON description needs that form; the names below
// are raw bytes because requests and answers carry them so. Each must name the same number as its
// counterpart in fabric_host.
const std::string kFabric = bktest::wwn(0x10, 1);
const Bytes kSwitch = wwn_of(0x10, 0x100);
const Bytes kToHost = wwn_of(0x20, 0x100);    // switch port attached to port 1
const Bytes kToTarget = wwn_of(0x20, 0x101);  // switch port attached to the target
const Bytes kTargetWwpn = wwn_of(0x51, 1);

// Port 1 on a one-switch fabric with a SCSI target behind it.
json fabric_host() {
    const json remotes = json::array({{{"kind", "scsi_target"},
                                       {"wwnn", bktest::wwn(0x50, 1)},
                                       {"wwpn", bktest::wwn(0x51, 1)},
                                       {"port_id", kTargetPortId}}});
    json h = bktest::host(json::array(
        {bktest::adapter("CT2", 0x2281,
                         json::array({bktest::function(
                             0x41, 0, 0,
                             json::array({bktest::phys_port(
                                 1, {{"topology", 4}, {"fabric_name", kFabric}, {"remote_ports", remotes}})}))}))}));
    // The order matters: the port list answer is expected to begin with the port leading to the
    // host, followed by the one leading to the target. Each attached name must be the WWPN of a
    // port described above or of port 1 itself.
    const json ports = json::array({
        {{"wwpn", bktest::wwn(0x20, 0x100)}, {"attached", json::array({bktest::wwn(0x21, 1)})}},
        {{"wwpn", bktest::wwn(0x20, 0x101)}, {"attached", json::array({bktest::wwn(0x51, 1)})}},
    });
    // The management address is eight characters long. The GMAL answer shows this as a length byte
    // of 8, then the text and a zero, so another address needs another expected length.
    const json sw = {{"wwn", bktest::wwn(0x10, 0x100)},
                     {"domain_id", 1},
                     {"mgmt_addresses", json::array({"10.0.0.1"})},
                     {"ports", ports}};
    h["fabrics"] = json::array({{{"name", kFabric}, {"switches", json::array({sw})}}});
    return h;
}

// Opens the single port of fabric_host for the test. On the way out the handle is closed before
// the default description replaces the host it belongs to.
class FabricServices : public ::testing::Test {
protected:
    void SetUp() override {
        bksim::clear_injections();
        bktest::use_host(fabric_host());
        ports_ = std::make_unique<bktest::OpenPorts>();
        ASSERT_EQ(ports_->size(), 1u);
    }
    void TearDown() override {
        ports_.reset();
        bksim::use_default_description();
    }
    std::unique_ptr<bktest::OpenPorts> ports_;
};

TEST_F(FabricServices, EachRequestAnswersAcceptedInItsLayout) {
    // Part of an answer to compare: an offset from the start of the response, CT header included,
    // and the bytes expected there. Gaps between the fields of a case are not checked.
    struct Field {
        std::size_t at;
        Bytes bytes;
    };
    struct Case {
        const char* name;
        Bytes request;
        std::vector<Field> fields;
    };
    const Bytes target_id = be32(kTargetPortId);
    // An arbitrary value that cannot be mistaken for a count or an ID. The trace route returns it
    // at offset 20 and the ping at 16.
    const Bytes token = be32(0xC0FFEE01);
    // Offsets follow from the 16-byte header. GNN_FT has 16-byte entries of port ID word and node
    // name: the host's own port at 16, then the target at 32, whose first byte 0x80 marks the last
    // entry. GMID returns 0xFFFC01, the domain controller address, whose low byte is domain 1.
    const Case cases[] = {
        // Name server: FC-4 types (FCP, type 8: word 0, bit 8), the switch
        // port attached, FC-4 features (four bits per type; 1 = target).
        {"GFT_ID", ct_request(0xFC, 0x02, 0x0117, target_id), {{16, {0x00, 0x00, 0x01, 0x00}}}},
        {"GFPN_ID", ct_request(0xFC, 0x02, 0x011C, target_id), {{16, kToTarget}}},
        {"GFF_ID", ct_request(0xFC, 0x02, 0x011F, target_id), {{16, Bytes(7, 0)}, {23, {0x01}}}},
        {"GNN_FT",
         ct_request(0xFC, 0x02, 0x0173, {0, 0, 0, 0x08}),
         {{16, {0x00, 0x01, 0x01, 0x00}},
          {24, wwn_of(0x20, 1)},
          {32, {0x80, 0x01, 0x02, 0x03}},
          {40, wwn_of(0x50, 1)}}},
        // Configuration server.
        {"GIEL", ct_request(0xFA, 0x01, 0x0101, {}), {{16, be32(1)}, {20, kSwitch}, {28, be32(1)}}},
        {"GIET", ct_request(0xFA, 0x01, 0x0111, kSwitch), {{16, be32(1)}}},
        {"GMID", ct_request(0xFA, 0x01, 0x0113, kSwitch), {{16, be32(0xFFFC01)}}},
        {"GFN", ct_request(0xFA, 0x01, 0x0114, kSwitch), {{16, wwn_of(0x10, 1)}}},
        {"GMAL",
         ct_request(0xFA, 0x01, 0x0116, kSwitch),
         {{16, be32(1)}, {20, {8, '1', '0', '.', '0', '.', '0', '.', '1', 0}}}},
        {"port list",
         ct_request(0xFA, 0x01, 0x0118, kSwitch),
         {{16, be32(2)}, {20, kToHost}, {28, {0x00, 0x08, 0x03, 0x82}}, {32, kToTarget}}},
        {"GAPNL", ct_request(0xFA, 0x01, 0x0124, kToTarget), {{16, be32(1)}, {20, kTargetWwpn}, {28, be32(1)}}},
        {"GPS", ct_request(0xFA, 0x01, 0x0126, kToHost), {{16, be32(0x82)}, {20, be32(1)}}},
        {"GPSC", ct_request(0xFA, 0x01, 0x0127, kToHost), {{18, {0x20, 0x00}}}},
        // Trace route to the target: token echoed, one path through the switch.
        {"FTR",
         ct_request(0xFA, 0x01, 0x0400, cat({Bytes(20, 0), kTargetWwpn, token})),
         {{20, token}, {44, be32(1)}, {48, kSwitch}, {56, be32(1)}}},
        {"FPNG", ct_request(0xFA, 0x01, 0x0401, cat({Bytes(8, 0), kTargetWwpn, token})), {{16, token}}},
    };
    for (const Case& c : cases) {
        Bytes response(1024, 0xEE);
        // The table is const and the entry point takes a non-const pointer, so each request is
        // sent from a copy.
        Bytes request = c.request;
        ASSERT_EQ(SDSendCTPassThru((*ports_)[0], request.data(), static_cast<SD_UINT32>(request.size()),
                                   response.data(), static_cast<SD_UINT32>(response.size())),
                  SD_ERR_NONE)
            << c.name;
        EXPECT_EQ(Bytes(response.begin() + 8, response.begin() + 10), (Bytes{0x80, 0x02})) << c.name << ": accept";
        // Bytes 4 and 5 name the service asked, FC 02 for the name server and FA 01 for the
        // configuration server; the answer has to repeat them.
        EXPECT_EQ(Bytes(response.begin() + 4, response.begin() + 6), Bytes(request.begin() + 4, request.begin() + 6))
            << c.name << ": service of the request";
        for (const Field& f : c.fields)
            EXPECT_EQ(Bytes(response.begin() + static_cast<std::ptrdiff_t>(f.at),
                            response.begin() + static_cast<std::ptrdiff_t>(f.at + f.bytes.size())),
                      f.bytes)
                << c.name << " at " << f.at;
    }
}

}  // namespace
