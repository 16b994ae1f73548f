// What device discovery reads of a port's remote ports: the discovered-target
// table apart from the port summary, summary entries that join late, the
// LUNs' INQUIRY data and identifiers, scripts for every LUN and page, the
// secure-port list, and the errors of these description fields.
#include "bksim/constants.h"
#include "sim_test_util.h"

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <string>

using namespace simtest;
using json = nlohmann::json;

namespace {

// Host number of the one simulated port. It is written into the description and passed in the
// requests below, so the two have to stay equal.
constexpr std::uint64_t kHost = 1;
const bksim::Wwn kT1{0x50, 0x00, 0x00, 0x1e, 0x6b, 0x00, 0x01, 0x01};    // table and summary
const bksim::Wwn kT2{0x50, 0x00, 0x00, 0x1e, 0x6b, 0x00, 0x02, 0x01};    // summary only, from call 2
const bksim::Wwn kNvme{0x50, 0x00, 0x00, 0x1e, 0x6b, 0x00, 0x03, 0x01};  // table only, no association
const bksim::Wwn kNull{0x00, 0x11, 0x22, 0x33, 0x00, 0x55, 0x66, 0x77};  // free-standing table entry

// 40 bytes: 0x00, 0x01, ... 0x27.
std::string identifier_hex() {
    // Each byte becomes two digits, high nibble first: i = 39 gives 39 >> 4 = 2 and 39 & 0xF = 7,
    // so "27". The result is 80 characters long, and byte i of the identifier has the value i,
    // which lets a test check positions by value.
    std::string hex;
    for (int i = 0; i < 40; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[i >> 4];
        hex += kDigits[i & 0xF];
    }
    return hex;
}

// With its 4-byte header this serial makes page 0x80 84 bytes long: more than a 64-byte read can
// take and less than a 255-byte one.
const std::string kSerial80(80, 'S');

// Builds the port that the fixture loads and that the validation test edits. That test addresses
// elements by index (remote_ports[0] to [2], target_table[0] to [2], luns[1]), so reordering
// anything here changes what its cases hit.
json model_port() {
    // The LUN list mixes the accepted forms: a plain number, objects and hexadecimal texts. LUN 1
    // carries a peripheral qualifier and type, LUN 2 the long identifier and serial, and the last
    // two numbers need more than eight bits.
    const json t1 = {{"kind", "scsi_target"},
                     {"wwnn", "50:00:00:1e:6b:00:01:00"},
                     {"wwpn", "50:00:00:1e:6b:00:01:01"},
                     {"port_id", "0x0a0101"},
                     {"luns", json::array({0,
                                           {{"lun", 1}, {"qualifier", 1}, {"device_type", "0x0D"}},
                                           {{"lun", 2}, {"wwuln", identifier_hex()}, {"serial", kSerial80}},
                                           "0x1234",
                                           "0xBFFF"})}};
    // The secure port ID ends in 0x99 and the ordinary one in 0x01, so the secure-port test can
    // tell which of the two was reported.
    const json t2 = {{"kind", "scsi_target"},
                     {"wwnn", "50:00:00:1e:6b:00:02:00"},
                     {"wwpn", "50:00:00:1e:6b:00:02:01"},
                     {"port_id", "0x0a0201"},
                     {"summary_from", 2},
                     {"secure_port_id", "0x0a0299"}};
    // Third remote port, at index 2. It stays out of the summary and the secure-port list, but the
    // target table below names it.
    const json nvme = {{"kind", "nvme_target"},
                       {"wwnn", "50:00:00:1e:6b:00:03:00"},
                       {"wwpn", "50:00:00:1e:6b:00:03:01"},
                       {"port_id", "0x0a0301"},
                       {"in_summary", false},
                       {"security_association", false}};
    // The three ways to give a table entry: an object whose WWPN no remote port has, which must
    // bring its own wwnn; an object that overrides fields of a known remote port; and a bare WWPN
    // text that takes over the remote port's values. kT2 is left out of it.
    const json table = json::array({
        {{"wwpn", "00:11:22:33:00:55:66:77"}, {"wwnn", "00:11:22:33:00:55:66:78"}},
        {{"wwpn", "50:00:00:1e:6b:00:01:01"}, {"target_id", 9}, {"loop_id", "0x33"}, {"port_id", "0x0a0177"}},
        "50:00:00:1e:6b:00:03:01",
    });
    return {{"host_no", kHost},
            {"wwnn", "20:00:00:1e:6b:00:00:01"},
            {"wwpn", "21:00:00:1e:6b:00:00:01"},
            {"port_id", "0x0a0100"},
            {"topology", 8},
            {"remote_ports", json::array({t1, t2, nvme})},
            {"target_table", table}};
}

// Wraps the port as the single port of a single function of a single adapter. The validation test
// relies on that nesting for its prefix adapters[0].functions[0].ports[0].
json model_host(const json& port) {
    const json function = {{"bus", 2}, {"device", 0}, {"function", 0}, {"ports", json::array({port})}};
    return {{"adapters", json::array({{{"serial", "DISC"},
                                       {"model", "DISC-MODEL"},
                                       {"device_id", "0x2261"},
                                       {"functions", json::array({function})}}})}};
}

class DiscoveryModel : public SimTest {
protected:
    // Compact text without indentation, which is what makes the indented texts of reload_model()
    // count as different descriptions.
    std::string description() const override { return model_host(model_port()).dump(); }
};

// Turns the WWN into a vector so that it compares directly with what bytes_at() returns.
std::vector<std::uint8_t> bytes_of(const bksim::Wwn& w) { return {w.begin(), w.end()}; }

// Most significant byte first, as the records hold port IDs: 0x0a0177 becomes 0a 01 77. Bits above
// the 24th are dropped.
std::vector<std::uint8_t> id3(std::uint32_t id) {
    return {static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
}

// ---- Discovered-target table (34) and port summary (43) ----

TEST_F(DiscoveryModel, TargetTableHasItsOwnOrderNullEntryAndOverrides) {
    const Answer port = call(19, kHost);
    EXPECT_EQ(le(port.record, 26, 2), 3u) << "disc_port_cnt: the remote ports";
    EXPECT_EQ(le(port.record, 28, 2), 3u) << "disc_tgt_cnt: the table's length";

    struct Entry {
        const char* name;
        bksim::Wwn wwnn;
        bksim::Wwn wwpn;
        std::uint32_t port_id;
        std::uint16_t type;
        std::uint16_t target_id;
        std::uint16_t loop_id;
        std::uint8_t target_type;
    };
    // Expected rows in table order, not remote-port order. The free-standing entry gets port ID 0,
    // target ID 0 and loop ID 0x81; the overridden one shows the values written in the table; the
    // NVMe one, at position 2, gets target ID 2 and loop ID 0x81 + 2 = 0x83.
    const Entry entries[] = {
        {"null entry", {0x00, 0x11, 0x22, 0x33, 0x00, 0x55, 0x66, 0x78}, kNull, 0, 2, 0, 0x81, 1},
        {"overridden target", {0x50, 0, 0, 0x1e, 0x6b, 0, 0x01, 0x00}, kT1, 0x0a0177, 2, 9, 0x33, 1},
        {"NVMe target", {0x50, 0, 0, 0x1e, 0x6b, 0, 0x03, 0x00}, kNvme, 0x0a0301, 1, 2, 0x83, 2},
    };
    // The position n goes out as the request's index, so the test also pins the order in which the
    // table is reported.
    for (std::uint64_t n = 0; n < std::size(entries); ++n) {
        const Entry& e = entries[n];
        SCOPED_TRACE(e.name);
        const Answer a = call(34, kHost, 8, n);
        ASSERT_EQ(a.status(), 0u);
        EXPECT_EQ(bytes_at(a.record, 16, 8), bytes_of(e.wwnn));
        EXPECT_EQ(bytes_at(a.record, 24, 8), bytes_of(e.wwpn));
        EXPECT_EQ(bytes_at(a.record, 33, 3), id3(e.port_id));
        EXPECT_EQ(le(a.record, 36, 2), e.type);
        EXPECT_EQ(le(a.record, 38, 2), 0u) << "status word";
        EXPECT_EQ(le(a.record, 42, 2), e.target_id);
        EXPECT_EQ(le(a.record, 48, 2), e.loop_id);
        EXPECT_EQ(a.record[47], e.target_type);
    }
    // Index 3 equals the table's length. The refusal is read from the status word inside the
    // record at offset 38, the same word that was 0 for the entries above.
    EXPECT_EQ(le(call(34, kHost, 8, 3).record, 38, 2), 1u) << "past the table";

    // The overrides are the table's only: 33 reports the remote port's own.
    const Answer first = call(33, kHost, 8, 0);
    EXPECT_EQ(bytes_at(first.record, 24, 8), bytes_of(kT1));
    EXPECT_EQ(bytes_at(first.record, 33, 3), id3(0x0a0101));
    EXPECT_EQ(le(first.record, 36, 2), 2u) << "a fabric SCSI target's type";
    EXPECT_EQ(le(first.record, 42, 2), 0u);
    // Callback 33 holds the loop ID at offset 46, while the records of 34 are read at 48. The
    // offsets of one cannot be reused for the other.
    EXPECT_EQ(le(first.record, 46, 2), 0x81u);
}

// Callback 43 as a port-database view asks it: TotalDevices and the entries.
struct Summary {
    // Read from its own word at offset 8, apart from the number of entries actually listed, which
    // is at offset 12.
    std::uint64_t total;
    std::vector<bksim::Wwn> ports;
    std::vector<std::uint16_t> targets;
};

// Each call counts as one query of the port towards summary_from, so calling this has a side
// effect: an extra call in a test moves the moment at which kT2 appears.
Summary summary(std::uint64_t host = kHost) {
    const Answer a = call(43, host);
    EXPECT_EQ(a.status(), 0u);
    Summary s{le(a.record, 8, 4), {}, {}};
    const std::uint64_t count = le(a.record, 12, 4);
    EXPECT_EQ(le(a.record, 16, 4), count * 164);
    for (std::size_t i = 0; i < count; ++i) {
        // Entries of 164 bytes follow a 20-byte header. Entry 1 therefore starts at 184, with its
        // WWPN at 192 and its target ID at 206.
        const std::size_t at = 20 + 164 * i;
        bksim::Wwn w{};
        std::copy_n(a.record.begin() + static_cast<std::ptrdiff_t>(at + 8), 8, w.begin());
        s.ports.push_back(w);
        s.targets.push_back(static_cast<std::uint16_t>(le(a.record, at + 22, 2)));
    }
    return s;
}

// Loads the model host as a new description (spaced as asked, so that the
// text differs from the one loaded before).
void reload_model(int indent) {
    // ASSERT_EQ returns from the function it stands in, which is why this helper has to be void; a
    // failed open ends the helper and not the calling test.
    bksim::use_description(model_host(model_port()).dump(indent));
    bksim::close_interface(kFc);
    ASSERT_EQ(bksim::open_interface(kFc), 0);
}

TEST_F(DiscoveryModel, SummaryEntryJoinsFromItsCallAndCountRestartsWithTheDescription) {
    // Starts from a fresh load, so that the next summary() is call number 1 whatever was asked
    // before.
    reload_model(2);
    const Summary count_query = summary();
    EXPECT_EQ(count_query.total, 1u);
    EXPECT_EQ(count_query.ports, std::vector<bksim::Wwn>{kT1}) << "no table-only NVMe target, no late entry yet";
    // The target table gives kT1 target ID 9; seeing 0 here shows that the override does not leak
    // into the summary.
    EXPECT_EQ(count_query.targets, std::vector<std::uint16_t>{0}) << "the summary keeps the remote port's target id";

    // Call number 2 reaches kT2's summary_from of 2, so the entry is listed from here on, after
    // kT1.
    const Summary list_query = summary();
    EXPECT_EQ(list_query.total, 2u);
    EXPECT_EQ(list_query.ports, (std::vector<bksim::Wwn>{kT1, kT2}));
    EXPECT_EQ(summary().total, 2u) << "listed from then on";

    // Another description is a new load: the count starts again.
    reload_model(1);
    EXPECT_EQ(summary().total, 1u);
    EXPECT_EQ(summary().total, 2u);
}

// ---- LUNs over the SCSI pass-through (30) ----

struct Scsi {
    // The complete record is kept after the call, and the accessors below decode it on demand by
    // offset.
    Answer a;
    // The SCSI outcome, separate from the transport result in the answer. In these tests 0 is
    // success, and 15 comes back for a CHECK CONDITION as well as for a LUN that does not exist.
    std::uint32_t status() const { return static_cast<std::uint32_t>(le(a.record, 262520, 4)); }
    // This word works in both directions: scsi() writes the size of the data buffer into it, and
    // after the call it holds the number of bytes delivered.
    std::size_t length() const { return le(a.record, 372, 4); }
    std::vector<std::uint8_t> data() const { return bytes_at(a.record, 376, length()); }
    // The length word at 114 is also two-way: it goes out as room for 96 bytes, and the sense is
    // then cut to what it says on return.
    std::vector<std::uint8_t> sense() const { return bytes_at(a.record, 116, le(a.record, 114, 2)); }
    // The ASC of a CHECK CONDITION, which marks scripted replies below.
    std::uint8_t asc() const { return sense().size() > 12 ? sense()[12] : 0; }
};

// Sends one CDB to a target and LUN through callback 30 and returns the filled record. The default
// length of 255 matches the allocation length that inquiry() puts in its CDB by default.
Scsi scsi(const bksim::Wwn& target, std::uint16_t lun, const std::vector<std::uint8_t>& cdb, std::size_t length = 255) {
    Scsi s;
    auto& r = s.a.record;
    // Sized and zeroed before anything is written, because the writes below store into existing
    // bytes and do not grow the vector.
    r.assign(record_size(kFc, 30), 0);
    put_le(r, 0, 8, kHost);
    put_le(r, 8, 4, 1);
    std::copy(target.begin(), target.end(), r.begin() + 26);
    put_le(r, 38, 2, lun);
    r[40] = 1;
    r[41] = static_cast<std::uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), r.begin() + 42);
    put_le(r, 114, 2, 96);
    put_le(r, 372, 4, length);
    // The call fills the same record in place, so the request fields are still there beside the
    // reply.
    s.a.transport = bksim::invoke(kFc, 30, r);
    return s;
}

// Page 0x00 is a real vital product data page, so standard data needs a selector of its own. With
// a page, byte 1 is set to 1 and byte 2 names it. The allocation length is one byte here, at most
// 255.
std::vector<std::uint8_t> inquiry(int page = bksim::kStandardInquiry, std::uint8_t allocation = 0xFF) {
    if (page == bksim::kStandardInquiry) return {0x12, 0, 0, 0, allocation, 0};
    return {0x12, 1, static_cast<std::uint8_t>(page), 0, allocation, 0};
}
const std::vector<std::uint8_t> kTestUnitReady{0x00, 0, 0, 0, 0, 0};
// The allocation length sits in bytes 6 to 9, most significant first: 0, 0, 1, 0 is 256, the
// buffer size the REPORT LUNS test passes.
const std::vector<std::uint8_t> kReportLuns{0xA0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

TEST_F(DiscoveryModel, PeripheralByteComesFromQualifierAndDeviceType) {
    struct Case {
        std::uint16_t lun;
        int page;
        std::uint8_t byte0;
    };
    // The first byte is the qualifier shifted left by five, combined with the device type: 1 << 5
    // | 0x0D = 0x2D for LUN 1. It has to be the same in the standard data and in each page, and it
    // is 0 for LUNs that describe neither.
    const Case cases[] = {
        {0, bksim::kStandardInquiry, 0x00},
        {1, bksim::kStandardInquiry, 0x2D},
        {1, 0x00, 0x2D},
        {1, 0x80, 0x2D},
        {1, 0x83, 0x2D},
        {0xBFFF, 0x83, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "LUN " << c.lun << " page " << c.page);
        const Scsi s = scsi(kT1, c.lun, inquiry(c.page));
        ASSERT_EQ(s.status(), 0u);
        ASSERT_FALSE(s.data().empty());
        EXPECT_EQ(s.data()[0], c.byte0);
    }
}

TEST_F(DiscoveryModel, LongIdentifierAndSerialPagesAreCutToTheAllocationLength) {
    // A 64-byte read (as the library asks) takes the whole 40-byte
    // identifier: 8 header bytes and 40.
    const Scsi id = scsi(kT1, 2, inquiry(0x83, 64));
    ASSERT_EQ(id.status(), 0u);
    ASSERT_EQ(id.length(), 48u);
    const auto page = id.data();
    EXPECT_EQ(page[1], 0x83);
    EXPECT_EQ(page[3], 44) << "page length 4 + 40";
    EXPECT_EQ(bytes_at(page, 4, 4), (std::vector<std::uint8_t>{0x01, 0x00, 0x00, 40})) << "binary, vendor specific";
    // Identifier byte i has the value i, so a shifted or truncated copy shows at its first wrong
    // index.
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(page[8 + i], i) << i;

    // LUN 0 has no described identifier and gets a generated one. The bytes from offset 3 on are
    // page length 4 + 8 = 12, binary code set, designator type 3 (NAA), a reserved zero and length
    // 8.
    const Scsi naa = scsi(kT1, 0, inquiry(0x83, 64));
    EXPECT_EQ(bytes_at(naa.data(), 3, 5), (std::vector<std::uint8_t>{12, 0x01, 0x03, 0x00, 8})) << "default NAA name";

    const Scsi cut = scsi(kT1, 2, inquiry(0x80, 64));
    EXPECT_EQ(cut.length(), 64u);
    EXPECT_EQ(cut.data()[3], 80) << "the page length says what the page holds";
    // The same page through the default 255-byte allocation arrives complete: 4 header bytes and
    // 80 of serial.
    const Scsi whole = scsi(kT1, 2, inquiry(0x80));
    EXPECT_EQ(whole.length(), 84u);
    EXPECT_EQ(text_at(whole.a.record, 376 + 4, 80), kSerial80);
}

TEST_F(DiscoveryModel, ReportLunsCarriesSixteenBitLunNumbers) {
    const Scsi s = scsi(kT1, 0, kReportLuns, 256);
    ASSERT_EQ(s.status(), 0u);
    const auto d = s.data();
    // An 8-byte header and one 8-byte entry for each of the five LUNs. The list length in byte 3
    // leaves the header out, hence 40.
    ASSERT_EQ(d.size(), 8u + 5 * 8);
    EXPECT_EQ(d[3], 40);
    // Numbers below 256 stand in the second byte. Larger ones use flat addressing, which adds 0x40
    // to the first byte: 0x1234 becomes 52 34 and 0xBFFF becomes FF FF.
    const std::vector<std::vector<std::uint8_t>> entries{{0, 0}, {0, 1}, {0, 2}, {0x52, 0x34}, {0xFF, 0xFF}};
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(bytes_at(d, 8 + 8 * i, 2), entries[i]) << i;
    EXPECT_EQ(scsi(kT1, 0xBFFF, kTestUnitReady).status(), 0u) << "LUN 0xBFFF answers at its number";
    // 0x3FFF is what the entry FF FF would give if its top two bits were masked off, so this LUN
    // must not answer in place of 0xBFFF.
    EXPECT_EQ(scsi(kT1, 0x3FFF, kTestUnitReady).status(), 15u) << "an absent LUN";
}

// ---- Scripts for every LUN, always, and by INQUIRY page ----

// A scripted reply marked by its ASC.
bksim::ScsiReply marked(std::uint8_t asc) { return bksim::scsi_check_condition(0x05, asc, 0); }

TEST_F(DiscoveryModel, ScriptsMatchByLunAndPageWithPrecedence) {
    struct Probe {
        std::uint16_t lun;
        int page;             // INQUIRY page, or kTestUnitReadyProbe
        std::uint8_t marker;  // 0: the target's own answer
    };
    // Lies outside the INQUIRY pages and is compared before inquiry() is called, so it never ends
    // up in a CDB.
    constexpr int kTestUnitReadyProbe = -100;
    struct Case {
        const char* name;
        std::function<void()> script;
        std::vector<Probe> probes;  // in order
    };
    using bksim::kAlways;
    using bksim::kAnyLun;
    using bksim::kStandardInquiry;
    // The ranking these cases pin down: an exact LUN beats any LUN, even if the any-LUN script
    // names a page; within the same LUN rank a page beats the bare opcode; on a tie the script
    // registered first answers until it is used up.
    const Case cases[] = {
        {"any LUN, always",
         [] { bksim::script_scsi(kHost, kT1, kAnyLun, 0x00, marked(1), kAlways); },
         {{0, kTestUnitReadyProbe, 1},
          {0xBFFF, kTestUnitReadyProbe, 1},
          {0, kTestUnitReadyProbe, 1},
          {0, kStandardInquiry, 0}}},
        {"exact LUN before any LUN, whatever the order",
         [] {
             bksim::script_scsi(kHost, kT1, kAnyLun, 0x12, marked(1), kAlways);
             // Good for one reply only, so the second probe of LUN 1 falls back to the any-LUN
             // script with marker 1.
             bksim::script_scsi(kHost, kT1, 1, 0x12, marked(2), 1);
         },
         {{0, kStandardInquiry, 1}, {1, 0x83, 2}, {1, 0x83, 1}}},
        {"page before opcode, whatever the order",
         [] {
             bksim::script_scsi(kHost, kT1, 0, 0x12, marked(1), kAlways);
             bksim::script_scsi_inquiry(kHost, kT1, 0, 0x83, marked(2), kAlways);
         },
         {{0, 0x83, 2}, {0, 0x80, 1}, {0, kStandardInquiry, 1}}},
        {"standard data only",
         [] { bksim::script_scsi_inquiry(kHost, kT1, kAnyLun, kStandardInquiry, marked(3), 2); },
         {{0, 0x00, 0}, {1, kStandardInquiry, 3}, {0, 0x80, 0}, {2, kStandardInquiry, 3}, {0, kStandardInquiry, 0}}},
        {"exact LUN opcode before any-LUN page",
         [] {
             bksim::script_scsi_inquiry(kHost, kT1, kAnyLun, 0x80, marked(1), kAlways);
             bksim::script_scsi(kHost, kT1, 2, 0x12, marked(2), kAlways);
         },
         {{2, 0x80, 2}, {0, 0x80, 1}}},
        {"equal rank: the first registered, then the next",
         [] {
             bksim::script_scsi(kHost, kT1, 0, 0x00, marked(1), 1);
             // Takes over when the first script's single use is spent. After both, the third probe
             // gets the target's own answer.
             bksim::script_scsi(kHost, kT1, 0, 0x00, marked(2), 1);
         },
         {{0, kTestUnitReadyProbe, 1}, {0, kTestUnitReadyProbe, 2}, {0, kTestUnitReadyProbe, 0}}},
        {"other port, other target",
         [] {
             // Neither script may match: one is for another host number, the other for another
             // target.
             bksim::script_scsi(kHost + 1, kT1, kAnyLun, 0x00, marked(1), kAlways);
             bksim::script_scsi(bksim::kAnyPort, kT2, kAnyLun, 0x00, marked(2), kAlways);
         },
         {{0, kTestUnitReadyProbe, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the previous case left, since scripts registered with kAlways do not run out.
        bksim::clear_scripts();
        c.script();
        // The order matters for scripts with a limited count. In "standard data only" the probes
        // for pages 0x00 and 0x80 must not use up either of its two replies, which are still there
        // for LUNs 1 and 2.
        for (std::size_t i = 0; i < c.probes.size(); ++i) {
            const Probe& p = c.probes[i];
            SCOPED_TRACE(testing::Message() << "probe " << i);
            const Scsi s = scsi(kT1, p.lun, p.page == kTestUnitReadyProbe ? kTestUnitReady : inquiry(p.page));
            EXPECT_EQ(s.status(), p.marker == 0 ? 0u : 15u);
            EXPECT_EQ(s.asc(), p.marker);
        }
    }
    // clear_injections drops an "always" script.
    bksim::script_scsi(kHost, kT1, bksim::kAnyLun, 0x00, marked(1), bksim::kAlways);
    bksim::clear_injections();
    EXPECT_EQ(scsi(kT1, 0, kTestUnitReady).status(), 0u);
}

// Runs without the fixture. The limits are 0xFFFF for a LUN and 0xFF for a page, and among
// negative pages -2 is refused.
TEST(DiscoveryScripts, OutOfRangeLunsAndPagesAreRefused) {
    EXPECT_THROW(bksim::script_scsi(kHost, kT1, 0x10000, 0x00, bksim::scsi_busy()), std::invalid_argument);
    EXPECT_THROW(bksim::script_scsi_inquiry(kHost, kT1, 0, 0x100, bksim::scsi_busy()), std::invalid_argument);
    EXPECT_THROW(bksim::script_scsi_inquiry(kHost, kT1, 0, -2, bksim::scsi_busy()), std::invalid_argument);
    bksim::clear_scripts();
}

// ---- Secure ports (78) ----

TEST_F(DiscoveryModel, SecurePortsListAssociationsWithTheirOwnPortIds) {
    Answer s;
    // The record is built by hand, because the request fields it needs lie at offsets of this
    // callback's own.
    s.record.assign(record_size(kFc, 78), 0);
    put_le(s.record, 0, 8, kHost);
    put_le(s.record, 8, 4, static_cast<std::uint32_t>(bksim::kSecurePortAppVid));
    s.record[44] = 255;
    bksim::invoke(kFc, 78, s.record);
    ASSERT_EQ(s.status(), 0u);
    ASSERT_EQ(s.record[81], 2) << "the NVMe target has no association";
    // Entries start at offset 114 and are 47 bytes long, which puts the second at 161.
    const std::size_t second = 114 + 47;
    // An entry starts with the port ID in four bytes, most significant first, followed by the
    // WWPN. For kT1 this is the remote port's own 0x0a0101, not the 0x0a0177 of the target table.
    EXPECT_EQ(bytes_at(s.record, 114, 12),
              (std::vector<std::uint8_t>{0, 0x0a, 0x01, 0x01, 0x50, 0, 0, 0x1e, 0x6b, 0, 0x01, 0x01}));
    EXPECT_EQ(bytes_at(s.record, second, 4), (std::vector<std::uint8_t>{0, 0x0a, 0x02, 0x99})) << "secure_port_id";
    EXPECT_EQ(bytes_at(s.record, second + 4, 8), bytes_of(kT2));
}

// ---- Description errors of these fields ----

std::string error_of(const json& port) {
    // Returns the message as text, so that accepted and refused descriptions compare in the same
    // way. Exceptions of other types pass through and fail the test.
    try {
        bksim::validate_description(model_host(port).dump(), "host.json");
    } catch (const bksim::DescriptionError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(DiscoveryModelDescription, NewFieldsAreValidated) {
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        std::string error;  // after "host.json: adapters[0].functions[0].ports[0]."
    };
    // Replaces LUN element 1 as a whole, so the value passed must be a complete element with its
    // own number.
    const auto lun = [](json& p, json value) { p["remote_ports"][0]["luns"][1] = std::move(value); };
    // The first case is the control: the unedited model has to pass, or the errors below could
    // come from the model and not from the edit.
    const Case cases[] = {
        {"as written", [](json&) {}, "(accepted)"},
        {"table not an array", [](json& p) { p["target_table"] = "x"; }, "target_table: must be an array"},
        {"table element a number", [](json& p) { p["target_table"][0] = 5; },
         "target_table[0]: must be a WWPN text or a JSON object"},
        {"table text naming no remote port", [](json& p) { p["target_table"][2] = "50:00:00:1e:6b:00:09:01"; },
         "target_table[2]: no remote port has this WWPN (describe such an entry as an object)"},
        {"free-standing entry without wwnn", [](json& p) { p["target_table"][0].erase("wwnn"); },
         "target_table[0].wwnn: missing (no remote port has this WWPN)"},
        {"table entry field unknown", [](json& p) { p["target_table"][1]["bus"] = 1; },
         "target_table[1].bus: unknown field"},
        {"table entry port id", [](json& p) { p["target_table"][1]["port_id"] = 0x1000000; },
         "target_table[1].port_id: must be at most 0xFFFFFF"},
        {"table entry bad wwpn", [](json& p) { p["target_table"][1]["wwpn"] = "50:00"; },
         "target_table[1].wwpn: must be a WWN text like \"20:00:00:1e:6b:00:00:01\""},
        {"summary_from 0", [](json& p) { p["remote_ports"][1]["summary_from"] = 0; },
         "remote_ports[1].summary_from: must be at least 1"},
        {"in_summary not a flag", [](json& p) { p["remote_ports"][1]["in_summary"] = 1; },
         "remote_ports[1].in_summary: must be true or false"},
        {"security_association not a flag", [](json& p) { p["remote_ports"][2]["security_association"] = "no"; },
         "remote_ports[2].security_association: must be true or false"},
        {"secure_port_id", [](json& p) { p["remote_ports"][1]["secure_port_id"] = "0x1000000"; },
         "remote_ports[1].secure_port_id: must be at most 0xFFFFFF"},
        {"qualifier 8",
         [&](json& p) {
             lun(p, {{"lun", 1}, {"qualifier", 8}});
         },
         "remote_ports[0].luns[1].qualifier: must be at most 7"},
        {"wwuln odd digits",
         [&](json& p) {
             lun(p, {{"lun", 1}, {"wwuln", "123"}});
         },
         "remote_ports[0].luns[1].wwuln: must be a text of 1 to 64 hexadecimal digit pairs"},
        {"wwuln empty",
         [&](json& p) {
             lun(p, {{"lun", 1}, {"wwuln", ""}});
         },
         "remote_ports[0].luns[1].wwuln: must be a text of 1 to 64 hexadecimal digit pairs"},
        {"wwuln 65 bytes",
         [&](json& p) {
             // 130 digits are 65 bytes, one too many; the next case has 128 digits, the 64 bytes
             // that are still accepted.
             lun(p, {{"lun", 1}, {"wwuln", std::string(130, 'a')}});
         },
         "remote_ports[0].luns[1].wwuln: must be a text of 1 to 64 hexadecimal digit pairs"},
        {"wwuln 64 bytes",
         [&](json& p) {
             lun(p, {{"lun", 1}, {"wwuln", std::string(128, 'a')}});
         },
         "(accepted)"},
        {"serial 255",
         [&](json& p) {
             lun(p, {{"lun", 1}, {"serial", std::string(255, 's')}});
         },
         "(accepted)"},
        {"serial 256",
         [&](json& p) {
             lun(p, {{"lun", 1}, {"serial", std::string(256, 's')}});
         },
         "remote_ports[0].luns[1].serial: must be at most 255 bytes long"},
        {"vendor keeps its limit",
         [&](json& p) {
             // Nine bytes exceed the eight of the vendor text. This error names the LUN element
             // and not the single field.
             lun(p, {{"lun", 1}, {"vendor", std::string(9, 'v')}});
         },
         "remote_ports[0].luns[1]: INQUIRY texts hold 8, 16 and 4 bytes"},
        {"LUN 0xFFFF", [&](json& p) { lun(p, "0xFFFF"); }, "(accepted)"},
        {"LUN 0x10000", [&](json& p) { lun(p, "0x10000"); }, "remote_ports[0].luns[1]: must be at most 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case keeps the edits from adding up.
        json port = model_port();
        c.edit(port);
        // The prefix is added to real errors only; "(accepted)" is compared as it stands.
        const std::string expected =
            c.error == "(accepted)" ? c.error : "host.json: adapters[0].functions[0].ports[0]." + c.error;
        EXPECT_EQ(error_of(port), expected);
    }
}

}  // namespace
