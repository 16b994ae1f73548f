// Buffer-to-buffer credit recovery over the simulated host: the edit step
// over a region image (ports by adapter size, kept bits, refused counts and
// short or foreign images), changes that a later process reads back, the
// run-time state of enabled ports with the driver's offline reasons and the
// all-ports result, the firmware and chip refusals of the commands, the
// credit-loss counters of the private statistics, the reason texts, and the
// first failure of an all-adapter run staying its result.
#include "morix/fcbrdcfg.h"
#include "morix/fwprivstats.h"
#include "morix/imagestatus.h"

#include "adapterviews_internal.h"

#include "../../../flash/tables/tests/tables_test_support.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tablestest;
using bktest::json;

// Checks reading, changing and displaying credit recovery settings against a simulated host. The
// edit step runs first on plain memory images; the later tests go through the commands, so that
// flash, driver answers, return status and printed text are checked together. Most tests describe
// a host, run a body on it, and arrange driver answers or failures before the call they examine.
// Changes to flash are confirmed in a later process over the same host description, and the
// journal of driver calls shows what a command did or did not ask for.
constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint16_t kChip25 = 0x2261;
constexpr std::uint16_t kChip26 = 0x8044;
constexpr std::uint16_t kChip27 = 0x2281;
// Callback ids as they stand in the journal and as the overrides and injections take them. An
// empty list for the write id is how a test shows that a refused command left flash alone.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint64_t kCbBbcr = 59;
constexpr std::uint64_t kCbPrivateStats = 60;
// The status injected at the driver level. The commands turn it into codes of their own, such as
// REGION_READ_FAILED, and the tests expect those and not this 6.
constexpr std::uint32_t kDriverFailed = 6;
// No case supplies or expects 0xEE as real data, so a block byte that still holds it was not
// filled by the call.
constexpr std::uint8_t kUntouched = 0xEE;
constexpr char kReboot[] = "Successful, please reboot for the change to take effect.\n";

// Switches the global XML flag on for a scope. The destructor runs also when an ASSERT returns
// early, so later tests get plain text again. It sets 0 and does not restore the earlier value, so
// two of these must not be nested.
struct XmlOutput {
    XmlOutput() { bXmlOutPut = 1; }
    ~XmlOutput() { bXmlOutPut = 0; }
};

// Offset of a port's link byte in the region image, with ports counted from 1: port 1 sits at the
// base and port 3 two strides further. For chip type 25 the byte holds BB_SC_N in bits 4-7, the
// enable flag in bit 3 and other settings in bits 0-2, so 0x5D reads as 5, enabled, low bits 5.
std::uint32_t link_at(int port) {
    return FCBRDCFG_LINK_BYTE + FCBRDCFG_PORT_STRIDE * static_cast<std::uint32_t>(port - 1);
}

// The row's adapter, cut to `ports` PCI functions when given. The rows'
// settings: chip type 25 credit recovery {off 0, on 10, on 3, off 15} and
// FEC {1, 0, 1, 0} (bit 0 of the link byte); chip type 27 {on 2, on 5}.
json bbcr_host(std::uint16_t device_id, std::optional<int> ports = std::nullopt,
               std::optional<int> revision = std::nullopt) {
    json host = famhost::config_table_description(device_id, kSubSystem, revision);
    json& functions = host["adapters"][0]["functions"];
    // Functions are dropped from the end, so the remaining ones keep their port numbers. The size
    // is cast because it is unsigned and the wanted count is an int.
    if (ports)
        while (static_cast<int>(functions.size()) > *ports) functions.erase(functions.size() - 1);
    return host;
}

// Takes the description by value, so the caller's host is not changed and one description can
// serve several firmware versions.
json with_firmware(json host, const std::string& version) {
    host["adapters"][0]["firmware_version"] = version;
    return host;
}

json& port_json(json& host, int n) { return host["adapters"][0]["functions"][n - 1]["ports"][0]; }

// Gives one host number per matching call, in journal order. A port asked twice would appear
// twice, so comparing with {2} checks both who was asked and that it happened once.
std::vector<std::uint64_t> calls_of(const std::vector<bksim::JournalEntry>& journal, std::uint64_t id) {
    std::vector<std::uint64_t> hosts;
    for (const bksim::JournalEntry& e : journal)
        if (e.callback_id == id) hosts.push_back(e.host_no);
    return hosts;
}

// One port's block of the record: enable, state, configured, negotiated,
// offline reason.
using Block = std::array<std::uint8_t, 5>;

// Port blocks lie 7 bytes apart in the record, and the first five bytes are looked at: port 2
// starts 7 bytes after BBCR_Port1_Enable. The other two bytes of a block are not part of the
// comparison.
Block block(const BBCreditInfo& r, int port) {
    const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(&r) + offsetof(BBCreditInfo, BBCR_Port1_Enable) +
                            7 * static_cast<std::size_t>(port - 1);
    return {b[0], b[1], b[2], b[3], b[4]};
}

// The counterpart of block(), with the same stride. It writes five bytes and leaves the remaining
// two of the port's block as they were.
void set_block(BBCreditInfo& r, int port, const Block& values) {
    std::uint8_t* b = reinterpret_cast<std::uint8_t*>(&r) + offsetof(BBCreditInfo, BBCR_Port1_Enable) +
                      7 * static_cast<std::size_t>(port - 1);
    std::memcpy(b, values.data(), values.size());
}

// A record of the display commands: blocks 0xEE, so that what was not
// filled shows.
BBCreditInfo untouched_record(std::uint8_t port_number, std::uint8_t cmd = 0) {
    // Zeroed first, so that the bytes outside the blocks have a known value when whole records are
    // compared with memcmp. Command type 0 asks for a read and 1 for a write; port number 0 leaves
    // the choice of ports to the adapter's size.
    BBCreditInfo r{};
    for (int p = 1; p <= 4; ++p) set_block(r, p, {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched});
    r.PortNumber = port_number;
    r.CmdType = cmd;
    return r;
}

// The region carries two checksums, each over its own range: the part before the SerDes data and
// the SerDes data itself. Each range, its checksum word included, must sum to 0, so an edit that
// renewed just one of them is caught here.
bool sealed(const Bytes& image) {
    return word_sum(image, 0, FCBRDCFG_SERDES_START) == 0 &&
           word_sum(image, FCBRDCFG_SERDES_START, FCBRDCFG_SERDES_END) == 0;
}

// ---- The edit step over an image ----------------------------------------------

// The step alone, over images of a two-port chip type 25 adapter: a read
// fills ports 1 and 2; a write changes the selected ports' bits 3-7 and
// keeps bits 0-2; refused inputs leave the image as it was.
TEST(BbCredit, EditStepOverRegionImages) {
    constexpr std::uint32_t kWhole = 0x20000;
    // One call of the edit step. The write pairs are used with command type 1 alone, and the read
    // blocks are checked just for a read that ends with 0. An empty map of changed bytes means
    // that no link byte may differ.
    struct Case {
        const char* name;
        std::uint32_t size;
        std::uint32_t signature;
        std::uint8_t cmd;
        std::uint8_t port_number;
        std::array<std::pair<std::uint8_t, std::uint8_t>, 4> write;  // enable, BB_SC_N per port
        std::uint32_t status;
        std::map<std::uint32_t, std::uint8_t> after;  // link bytes changed
        std::array<Block, 4> read;                    // a read's blocks afterwards
    };
    constexpr Block kNone = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
    // A block as a caller fills it for a write: enable and count are set, while state, negotiated
    // count and reason keep 0xEE because a write takes no such input.
    const auto written = [](std::uint8_t enable, std::uint8_t count) {
        return Block{enable, kUntouched, count, kUntouched, kUntouched};
    };
    // The image's link bytes: port 1 enabled with 5 and bits 0-2 = 5, port 2
    // disabled with 3, ports 3 and 4 erased.
    const std::map<std::uint32_t, std::uint8_t> links = {
        {link_at(1), 0x5D}, {link_at(2), 0x30}, {link_at(3), 0xFF}, {link_at(4), 0xFF}};
    // Stored little-endian, this gives the bytes 43 42 46 27, the same four that the chip type 27
    // test later plants as a foreign signature. The other chip type's value differs in the last
    // byte alone.
    constexpr std::uint32_t kOwn = 0x27464243;
    constexpr std::uint32_t kOther = 0x28464243;
    const std::array<std::pair<std::uint8_t, std::uint8_t>, 4> all15 = {{{1, 15}, {1, 15}, {1, 15}, {1, 15}}};
    // A written byte is count * 16 + enable * 8 + the old bits 0-2. Port 1 goes from 0x5D to 0xFD
    // with {1, 15}, and to 0x95 with {0, 9}. Port 3 goes from 0xFF to 0x27 with {0, 2}, because
    // its low bits were 7. Port number 0 covers the ports the adapter has, while an explicit 3 is
    // written even on a two-port adapter. The size limit lies between 0xEDFF, which is refused,
    // and 0xEE00, which is accepted.
    const Case cases[] = {
        {"read fills ports 1 and 2",
         kWhole,
         kOwn,
         0,
         0,
         {},
         0,
         {},
         {Block{1, kUntouched, 5, kUntouched, 1}, Block{0, kUntouched, 3, kUntouched, 1}, kNone, kNone}},
        {"write of every port: ports 1 and 2, 15 as 0xF8 with bits 0-2 kept",
         kWhole,
         kOwn,
         1,
         0,
         all15,
         0,
         {{link_at(1), 0xFD}, {link_at(2), 0xF8}},
         {written(1, 15), written(1, 15), written(1, 15), written(1, 15)}},
        {"write of port 3 on a two-port adapter",
         kWhole,
         kOwn,
         1,
         3,
         {{{1, 15}, {1, 15}, {0, 2}, {1, 15}}},
         0,
         {{link_at(3), 0x27}},
         {written(1, 15), written(1, 15), written(0, 2), written(1, 15)}},
        {"an unselected port's count is not looked at",
         kWhole,
         kOwn,
         1,
         1,
         {{{0, 9}, {1, 200}, {1, 16}, {1, 255}}},
         0,
         {{link_at(1), 0x95}},
         {written(0, 9), written(1, 200), written(1, 16), written(1, 255)}},
        {"16 is refused", kWhole, kOwn, 1, 0, {{{1, 15}, {1, 16}, {0, 0}, {0, 0}}}, MORIX_BBCR_UPDATE_FAILED, {}, {}},
        {"the other chip type's signature", kWhole, kOther, 1, 0, all15, MORIX_BBCR_UPDATE_FAILED, {}, {}},
        {"the other chip type's signature, read", kWhole, kOther, 0, 0, {}, MORIX_BBCR_UPDATE_FAILED, {}, {}},
        {"port number 5 writes no port", kWhole, kOwn, 1, 5, all15, 0, {}, {}},
        {"port number 255 writes no port", kWhole, kOwn, 1, 255, all15, 0, {}, {}},
        {"0x1000 bytes", 0x1000, kOwn, 1, 0, all15, MORIX_BBCR_UPDATE_FAILED, {}, {}},
        {"0xEDFF bytes", 0xEDFF, kOwn, 1, 0, all15, MORIX_BBCR_UPDATE_FAILED, {}, {}},
        {"0xEDFF bytes, read", 0xEDFF, kOwn, 0, 0, {}, MORIX_BBCR_UPDATE_FAILED, {}, {}},
        {"0xEE00 bytes", 0xEE00, kOwn, 1, 0, all15, 0, {{link_at(1), 0xFD}, {link_at(2), 0xF8}}, {}},
    };
    // The adapter has two ports because the step takes the range for port number 0 from the
    // device, not from the image; the image holds link bytes for four.
    fvtest::on_host(bbcr_host(kChip25, 2), [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // An image exactly `size` long (an edit past it is an overrun the
            // sanitizer sees), distinct bytes, the link bytes above.
            Bytes image(c.size);
            // The multiplier is odd, so any 256 neighbouring bytes all differ: 11, 48, 85 and so
            // on. A write that lands at the wrong place therefore shows up in the comparison.
            for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 11);
            // The bounds check is needed for the short images, which may end before a link byte.
            for (const auto& [at, value] : links)
                if (at < image.size()) image[at] = value;
            // The signature goes in after the pattern, which would otherwise overwrite it, and
            // before the copy below, so that the copy is exactly what the step receives.
            brenik::le::store32(image.data(), c.signature);
            const Bytes before = image;
            BBCreditInfo record = untouched_record(c.port_number, c.cmd);
            if (c.cmd == 1)
                for (int p = 1; p <= 4; ++p) set_block(record, p, written(c.write[p - 1].first, c.write[p - 1].second));
            // Kept for the memcmp below: a write or a refusal must hand the record back unchanged,
            // even where a count such as 200 belongs to an unselected port.
            const BBCreditInfo given = record;
            EXPECT_EQ(AccessAdapterBBCRConfigData(port, &record, image.data(), c.size, 0xBA), c.status);
            // Reads and refusals share this branch because neither may touch the image, the
            // checksums included.
            if (c.status != 0 || c.cmd != 1) {
                EXPECT_EQ(image, before) << "nothing written";
            } else {
                // Also reached for port numbers 5 and 255, which end with 0 and change no link
                // byte. The pattern image starts without matching checksums, so the step has to
                // store them in those cases too.
                EXPECT_TRUE(sealed(image)) << "both checksums renewed";
                for (std::uint32_t at = 0; at < image.size(); ++at) {
                    // The checksum words are left out of the byte comparison because their values
                    // follow from the edit; sealed() has already judged them.
                    const bool checksum = (at >= FCBRDCFG_CHECKSUM_AT && at < FCBRDCFG_CHECKSUM_AT + 4) ||
                                          (at >= FCBRDCFG_SERDES_CHECKSUM_AT && at < FCBRDCFG_SERDES_CHECKSUM_AT + 4);
                    if (checksum) continue;
                    const auto it = c.after.find(at);
                    // ASSERT and not EXPECT, so a misplaced write stops at the first differing
                    // byte and does not report thousands of them.
                    ASSERT_EQ(image[at], it != c.after.end() ? it->second : before[at]) << "byte " << at;
                }
            }
            // A successful read is the one outcome that may fill the record.
            if (c.status != 0 || c.cmd == 1) {
                EXPECT_EQ(std::memcmp(&record, &given, sizeof record), 0) << "record as given";
            } else {
                for (int p = 1; p <= 4; ++p) EXPECT_EQ(block(record, p), c.read[p - 1]) << "port " << p;
            }
        }
        // Without an image: 249.
        BBCreditInfo record = untouched_record(0);
        EXPECT_EQ(AccessAdapterBBCRConfigData(port, &record, nullptr, 0x20000, 0xBA), MORIX_BBCR_UPDATE_FAILED);
        // The second call lacks the device as well as the image and ends with the same status.
        EXPECT_EQ(AccessAdapterBBCRConfigData(nullptr, &record, nullptr, 0x20000, 0xBA), MORIX_BBCR_UPDATE_FAILED);
    });
}

// ---- Changes ------------------------------------------------------------------

std::string shown_model(const SDMDevice* port) { return morix::view_model_text(*port); }

// A change of every port of a two-port chip type 25 adapter writes ports 1
// and 2 alone, keeps bits 0-2 (port 1's FEC) and both checksums; a later
// process reads the change. BB_SC_N 16 is refused before anything is read.
TEST(BbCredit, ChangesOfATwoPortAdapterAreReadBackInALaterProcess) {
    const json host = bbcr_host(kChip25, 2);
    fvtest::on_host(host, [] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        const Bytes before = region_bytes(port, FCBRDCFG_PRIMARY_REGION);
        // The starting bytes are asserted because the expected results are built on them. Port 1
        // is 0x01: count 0, off, bit 0 set. Port 2 is 0xA8: count 10, on, low bits 0.
        ASSERT_EQ(before[link_at(1)], 0x01) << "FEC on, credit recovery off";
        ASSERT_EQ(before[link_at(2)], 0xA8) << "credit recovery on with 10";
        std::uint32_t status = 1;
        // The last argument 1 extends the change to every port of the adapter, although port 1 is
        // handed over. With 0, as in the chip type 27 test, the change applies to the given port
        // alone.
        std::string text = fvtest::printed([&] { status = ConfigureAdapterBBCRSCN(port, 1, 15, 1); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text, kReboot);
        Bytes after = region_bytes(port, FCBRDCFG_PRIMARY_REGION);
        EXPECT_TRUE(sealed(after));
        Bytes expected = before;
        // Port 1 becomes 15 * 16 + 8 + 1 = 0xF9, since its bit 0 survives, while port 2 has no low
        // bits to keep and becomes 0xF8.
        expected[link_at(1)] = 0xF9;
        expected[link_at(2)] = 0xF8;
        // The checksum words are taken over from the result, having passed sealed() above. After
        // that the whole region can be compared at once, which covers the bytes of ports 3 and 4
        // too.
        for (const std::uint32_t at : {FCBRDCFG_CHECKSUM_AT, FCBRDCFG_SERDES_CHECKSUM_AT})
            std::copy_n(after.begin() + at, 4, expected.begin() + at);
        EXPECT_EQ(after, expected) << "ports 3 and 4 untouched";

        // 16 does not fit the four bits: refused, nothing read or written.
        bksim::start_journal();
        text = fvtest::printed([&] { status = ConfigureAdapterBBCRSCN(port, 1, 16, 0); });
        // The journal is stopped before the region is read back below, so it holds the calls of
        // the refused command alone.
        const auto journal = bksim::stop_journal();
        EXPECT_EQ(status, MORIX_BBCR_UPDATE_FAILED);
        EXPECT_EQ(text, "Unable to update settings of HBA " + hba_of(port) + " " + shown_model(port) + "\n");
        EXPECT_TRUE(calls_of(journal, kCbReadFlash).empty());
        EXPECT_TRUE(calls_of(journal, kCbWriteFlash).empty());
        EXPECT_EQ(region_bytes(port, FCBRDCFG_PRIMARY_REGION), after);
    });
    fvtest::in_later_process(host, [] {
        BBCreditInfo record = untouched_record(0);
        EXPECT_EQ(GetAdapterBBCRInfo(fvtest::port_of(2), &record, 0), 0u);
        // The information was asked for through port 2, so port 1 shows what the region holds:
        // enabled with 15. State and negotiated count stay unfilled and the reason byte is 1, as
        // after the edit step's read.
        EXPECT_EQ(block(record, 1), (Block{1, kUntouched, 15, kUntouched, 1}));
        // The configured count comes from the driver's answer here and not from flash: it reads 0
        // although the region now holds 15 for this port.
        EXPECT_EQ(block(record, 2), (Block{1, 1, 0, 0, 0})) << "port 2's own run-time data";
        EXPECT_EQ(block(record, 3)[0], kUntouched) << "a two-port adapter's port 3 is not read";
    });
}

// Chip type 27: the change goes into the inactive copy, which becomes the
// active one; a region of the other chip type's signature is not written.
TEST(BbCredit, ChipType27WritesTheOtherCopyAndForeignRegionsAreRefused) {
    const json host = bbcr_host(kChip27, std::nullopt, 1);
    fvtest::on_host(host, [] {
        SDMDevice* port = fvtest::port_of(2);
        ASSERT_NE(port, nullptr);
        std::uint32_t status = 1;
        // The status starts at 1, so the 0 expected below must come from the command.
        EXPECT_EQ(fvtest::printed([&] { status = ConfigureAdapterBBCRSCN(port, 1, 6, 0); }), kReboot);
        EXPECT_EQ(status, 0u);
        const Bytes secondary = region_bytes(port, FCBRDCFG_SECONDARY_REGION);
        // The new byte is 6 * 16 + 8 = 0x68, with low bits 0. It is looked for in the secondary
        // region because the primary was the active copy when the change was made.
        EXPECT_EQ(secondary[link_at(2)], 0x68);
        EXPECT_TRUE(sealed(secondary));
    });
    fvtest::in_later_process(host, [] {
        SDMDevice* port = fvtest::port_of(2);
        SD_ACTIVE_REGIONS regions{};
        ASSERT_EQ(CoreGetActiveRegions(port, &regions), 0);
        // The value 2 names the secondary copy, the one the change was written to.
        EXPECT_EQ(regions.ActiveBoardConfig, 2);
        BBCreditInfo record = untouched_record(2);
        EXPECT_EQ(GetAdapterBBCRInfo(port, &record, 0), 0u);
        // The written copy was made from the active one, where port 1's FEC
        // bit (bit 7) is set: its BB_SC_N reads 2 + 8.
        EXPECT_EQ(block(record, 1), (Block{1, kUntouched, 10, kUntouched, 1})) << "the active copy's port 1";
        EXPECT_EQ(block(record, 2), (Block{1, 1, 0, 0, 0})) << "run-time data of the port";
        BBCreditInfo config = untouched_record(2);
        const Bytes active = region_bytes(port, FCBRDCFG_SECONDARY_REGION);
        Bytes copy = active;
        // The information call above showed run-time data for port 2, so its stored count has to
        // be read by running the edit step over the region's bytes. The step takes a writable
        // image, hence the copy of the const one.
        EXPECT_EQ(AccessAdapterBBCRConfigData(port, &config, copy.data(), static_cast<std::uint32_t>(copy.size()), 0),
                  0u);
        EXPECT_EQ(block(config, 2), (Block{1, kUntouched, 6, kUntouched, 1}));

        // The chip type 25 signature in the copy a change reads: 249, nothing written.
        const std::string serial = famhost::config_table_serial(kChip27);
        const auto place = bksim::flash_region(serial, FCBRDCFG_SECONDARY_REGION);
        ASSERT_TRUE(place.has_value());
        const std::array<std::uint8_t, 4> foreign = {0x43, 0x42, 0x46, 0x27};
        // The signature is planted straight into the simulated flash, before the journal starts,
        // so this write cannot be mistaken for one by the command. It goes into the secondary
        // region because that is now the active copy, which a change starts from.
        bksim::flash_write(serial, place->start, foreign);
        bksim::start_journal();
        std::uint32_t status = 0;
        fvtest::printed([&] { status = ConfigureAdapterBBCRSCN(port, 0, 0, 1); });
        EXPECT_EQ(status, MORIX_BBCR_UPDATE_FAILED);
        EXPECT_TRUE(calls_of(bksim::stop_journal(), kCbWriteFlash).empty());
    });
}

// ---- Run-time state -------------------------------------------------------------

// What the driver answers for a port's run-time data.
struct Driver {
    // The cases fill this struct by position, so the order of the members matters: {1, 0, 7} is
    // online, no reason, negotiated 7, and {1, 0, 0, true} is a failing call. The defaults
    // describe an online port with an answer from the driver.
    int state = 1;
    int reason = 0;  // the driver's codes 1-4 with status 1
    int negotiated = 0;
    bool fails = false;
    int status = 1;
    int mbx1 = 0;  // with status 2, the mailbox word the reasons 5-8 come from
};

// The driver's answer for a port, configured as the row's port 2 (10) and
// 3 (3).
void arrange(std::uint32_t host_no, const Driver& d) {
    bksim::override_field(host_no, kCbBbcr, "bbcr.status", static_cast<std::uint64_t>(d.status));
    bksim::override_field(host_no, kCbBbcr, "bbcr.state", static_cast<std::uint64_t>(d.state));
    bksim::override_field(host_no, kCbBbcr, "bbcr.offline_reason_code", static_cast<std::uint64_t>(d.reason));
    bksim::override_field(host_no, kCbBbcr, "bbcr.negotiated_bbscn", static_cast<std::uint64_t>(d.negotiated));
    // Fits hosts 2 and 3 only, since any number other than 2 gets port 3's count. The values match
    // the region's settings for those ports.
    bksim::override_field(host_no, kCbBbcr, "bbcr.configured_bbscn", host_no == 2 ? 10 : 3);
    bksim::override_field(host_no, kCbBbcr, "bbcr.mbx1", static_cast<std::uint64_t>(d.mbx1));
    // The overrides stay in place, but the call itself now fails, so a command must not show the
    // fields as if they had been read.
    if (d.fails) bksim::inject_status(host_no, kCbBbcr, kDriverFailed, 1000);
}

// How the driver gives offline reason r.
Driver offline(int reason) {
    // Reasons 5-8 are not given as codes by the driver; they are derived from a mailbox word under
    // status 2. Reason 5 takes the first entry, 1, and reason 8 the last, 0x1B. Lower reasons pass
    // straight through as the driver's code with status 1.
    constexpr int kMailbox[] = {1, 5, 7, 0x1B};  // reasons 5-8
    if (reason >= 5) return {0, 0, 0, false, 2, kMailbox[reason - 5]};
    return {0, reason};
}

// Indexed by reason code, 0 to 8, so the order is part of the expectation. Both the display test
// and the test of the text function use it.
const char* const kReasons[] = {"Unknown",
                                "Unsupported Port Speed",
                                "Unsupported Peer Port",
                                "Unsupported Switch Port",
                                "Login Reject",
                                "Link Down",
                                "No Fabric",
                                "Firmware not ready",
                                "ID Not Found"};

// The four-port chip type 25 row: ports 2 (10) and 3 (3) enabled, 1 and 4
// not. One port or all of them with the driver's answers for ports 2 and 3:
// the result, the blocks, and what the display with run-time lines shows.
TEST(BbCredit, RunTimeStateOfEnabledPortsAndTheAllPortsResult) {
    struct Case {
        std::string name;
        std::uint32_t host_no;
        bool all_ports;
        Driver port2;
        Driver port3;
        std::uint32_t status;
        std::optional<Block> block2;     // when the case looks at it
        std::vector<std::string> lines;  // the display's, in order
    };
    // For all ports the worst result wins, whatever the order: a failed read outranks an offline
    // link, and that outranks an online port. So {offline, failed} and {failed, online} both give
    // the read failure, and an online port after an offline one does not clear the offline result.
    // The block tells the two link states apart: online fills the negotiated count and leaves
    // reason 0, offline leaves the negotiated byte untouched and fills the reason.
    std::vector<Case> cases = {
        {"online",
         2,
         false,
         {1, 0, 7},
         {},
         0,
         Block{1, 1, 10, 7, 0},
         {"BBCR Recovery Status        : Enabled", "BBCR Recovery Configured    : 10",
          "BBCR Recovery State         : Online", "BBCR Recovery Negotiated    : 7"}},
        {"disabled: no driver call", 1, false, {}, {}, 0, std::nullopt, {"BBCR Recovery Status        : Disabled"}},
        {"failed read", 2, false, {1, 0, 0, true}, {}, MORIX_BBCR_READ_FAILED, std::nullopt, {}},
        {"all ports: offline and a failed read",
         1,
         true,
         {0, 4},
         {1, 0, 0, true},
         MORIX_BBCR_READ_FAILED,
         std::nullopt,
         {}},
        {"all ports: a failed read before an online port",
         1,
         true,
         {1, 0, 0, true},
         {1, 0, 2},
         MORIX_BBCR_READ_FAILED,
         std::nullopt,
         {}},
        {"all ports: offline before online",
         1,
         true,
         {0, 3},
         {1, 0, 2},
         MORIX_BBCR_LINK_OFFLINE,
         Block{1, 0, 10, kUntouched, 3},
         {"Port 2: ", "BBCR Recovery State         : Offline", "BBCR Recovery Offline Reason: Unsupported Switch Port",
          "Port 3: ", "BBCR Recovery State         : Online"}},
        {"all ports: online before offline",
         1,
         true,
         {1, 0, 2},
         offline(5),
         MORIX_BBCR_LINK_OFFLINE,
         Block{1, 1, 10, 2, 0},
         {"BBCR Recovery Offline Reason: Link Down"}},
        {"all ports online",
         1,
         true,
         {1, 0, 2},
         {1, 0, 4},
         0,
         Block{1, 1, 10, 2, 0},
         {"Port 1: ", "BBCR Recovery Status        : Disabled", "BBCR Recovery Negotiated    : 2",
          "BBCR Recovery Negotiated    : 4", "Port 4: ", "BBCR Recovery Status        : Disabled"}},
    };
    // Runs each reason through port 2 alone, so both ways of delivering a reason, by code and by
    // mailbox word, end in the same block and text layout.
    for (int reason = 0; reason <= 8; ++reason)
        cases.push_back({"offline, reason " + std::to_string(reason),
                         2,
                         false,
                         offline(reason),
                         {},
                         MORIX_BBCR_LINK_OFFLINE,
                         Block{1, 0, 10, kUntouched, static_cast<std::uint8_t>(reason)},
                         {"BBCR Recovery Configured    : 10", "BBCR Recovery State         : Offline",
                          std::string("BBCR Recovery Offline Reason: ") + kReasons[reason]}});
    fvtest::on_host(bbcr_host(kChip25), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice* port = fvtest::port_of(c.host_no);
            ASSERT_NE(port, nullptr);
            // Called before each of the two commands below, so both start from the same driver
            // answers. Clearing comes first: a failure injected for an earlier case would
            // otherwise still be in force, as arrange() adds one but does not remove it.
            const auto prepare = [&] {
                bksim::clear_injections();
                arrange(2, c.port2);
                arrange(3, c.port3);
            };
            prepare();
            BBCreditInfo record = untouched_record(c.all_ports ? 0 : static_cast<std::uint8_t>(c.host_no));
            bksim::start_journal();
            EXPECT_EQ(GetAdapterBBCRInfo(port, &record, c.all_ports ? 1 : 0), c.status);
            // The journal covers just the information call; the display further down repeats the
            // work and is not counted.
            const std::vector<std::uint64_t> asked = calls_of(bksim::stop_journal(), kCbBbcr);
            if (c.block2) {
                EXPECT_EQ(block(record, 2), *c.block2);
            }
            if (c.host_no == 1 && !c.all_ports) {
                EXPECT_TRUE(asked.empty()) << "a disabled port is not asked";
                // The disabled port's block comes from the configuration alone: off, count 0, and
                // the reason byte 1 that a configuration read leaves.
                EXPECT_EQ(block(record, 1), (Block{0, kUntouched, 0, kUntouched, 1}));
            } else if (!c.all_ports && !c.port2.fails) {
                // Cases with a failing driver are left out, so how many attempts a failed read
                // takes is not pinned down.
                EXPECT_EQ(asked, std::vector<std::uint64_t>{2}) << "an enabled port is asked";
            }
            if (c.all_ports) {
                for (const std::uint64_t h : asked) EXPECT_TRUE(h == 2 || h == 3) << "a disabled port was asked";
                // Port 4 is checked in each all-ports case, also when the read for port 2 or 3
                // failed, so the loop over the ports has to go on after a failure. Its count 15 is
                // kept although recovery is off.
                EXPECT_EQ(block(record, 4), (Block{0, kUntouched, 15, kUntouched, 1}));
            }

            prepare();
            std::uint32_t shown = 1;
            const std::string text =
                fvtest::printed([&] { shown = DisplayAdapterBBCreditsInfo(port, c.all_ports ? 1 : 0, 1, 1, 1); });
            EXPECT_EQ(shown, c.status);
            // A failed read prints this one message and no port lines, so the line search below
            // does not apply.
            if (c.status == MORIX_BBCR_READ_FAILED) {
                EXPECT_EQ(text, "Unable to read current BB CR of HBA " + hba_of(port) + " " + shown_model(port) + "\n");
                continue;
            }
            // Each search starts where the last match ended. This enforces the order, and a line
            // listed twice, such as Disabled for ports 1 and 4, has to be printed twice.
            std::size_t from = 0;
            for (const std::string& line : c.lines) {
                const std::size_t at = text.find(line + "\n", from);
                EXPECT_NE(at, std::string::npos) << line << " in\n" << text;
                if (at != std::string::npos) from = at + line.size();
            }
        }
    });
}

// The same in XML: the offline reason element keeps its name.
TEST(BbCredit, InformationInXml) {
    fvtest::on_host(bbcr_host(kChip25), [] {
        arrange(2, {0, 4});
        arrange(3, {1, 0, 3});
        const XmlOutput xml;
        std::uint32_t status = 1;
        std::string out =
            fvtest::printed([&] { status = DisplayAdapterBBCreditsInfo(fvtest::port_of(2), 1, 1, 1, 1); });
        // The call returns the offline status, yet the report is expected to end with status 0
        // below: an offline link is a finding to show and not a failed report.
        EXPECT_EQ(status, MORIX_BBCR_LINK_OFFLINE);
        const std::string model = shown_model(fvtest::port_of(2));
        const std::string serial = famhost::config_table_serial(kChip25);
        const std::string port2 = "<Port>\n<PortNumber>2</PortNumber>\n<Model>" + model + "</Model>\n<SerialNumber>" +
                                  serial +
                                  "</SerialNumber>\n<BBCredits>Enabled</BBCredits>\n<ConfiguredCount>10</"
                                  "ConfiguredCount>\n<BBCRState>Offline</BBCRState>\n<OfflineReasion>Login "
                                  "Reject</OfflineReasion>\n</Port>\n";
        // The list starts with port 1 although the command was given port 2, since all ports were
        // asked for.
        EXPECT_NE(out.find("<BBCRInfo>\n<Port>\n<PortNumber>1</PortNumber>"), std::string::npos) << out;
        EXPECT_NE(out.find(port2), std::string::npos) << out;
        EXPECT_NE(out.find("<BBCRState>Online</BBCRState>\n<NegotiatedCount>3</NegotiatedCount>"), std::string::npos)
            << out;
        EXPECT_NE(out.find("</BBCRInfo>"), std::string::npos) << out;
        EXPECT_NE(out.find("<Status> 0 </Status>"), std::string::npos) << out;

        // One port: its count, no run-time elements.
        out = fvtest::printed([&] { status = DisplayAdapterBBCreditsInfo(fvtest::port_of(3), 0, 1, 1, 1); });
        EXPECT_EQ(status, 0u);
        // Without the all-ports flag the element is named Count rather than ConfiguredCount, and
        // the state elements are absent, although the driver has an answer arranged for this port.
        EXPECT_NE(out.find("<BBCRInfo>\n<Port>\n<PortNumber>3</PortNumber>\n<Model>" + model +
                           "</Model>\n<SerialNumber>" + serial +
                           "</SerialNumber>\n<BBCredits>Enabled</BBCredits>\n<Count>3</Count>\n</Port>\n</BBCRInfo>"),
                  std::string::npos)
            << out;
        // With a device but no record the emitter reports a failed read. With neither, the missing
        // device decides the status.
        EXPECT_EQ(XML_EmitDisplayAdapterBBCreditsInfo(fvtest::port_of(3), nullptr, 1, 0, 0), MORIX_BBCR_READ_FAILED);
        EXPECT_EQ(XML_EmitDisplayAdapterBBCreditsInfo(nullptr, nullptr, 1, 0, 0), MORIX_TOOL_ADAPTER_NOT_FOUND);
    });
}

// ---- Refusals of the commands ---------------------------------------------------

TEST(BbCredit, FirmwareAndChipRefusals) {
    struct Case {
        const char* name;
        std::uint16_t device_id;
        std::optional<int> revision;
        const char* firmware;
        std::uint32_t configure;
        std::uint32_t information;
        std::uint32_t statistics;
    };
    // Firmware 8.3.0 stops the two displays but not the change, and 8.3.1 is enough for them. On
    // chip type 27 without its revision word the information call reports old firmware before it
    // reports the chip, while the change answers 7 either way. The statistics there work with
    // newer firmware.
    const Case cases[] = {
        {"chip type 25, firmware 8.3.0", kChip25, std::nullopt, "8.3.0", 0, MORIX_BBCR_FIRMWARE_UNSUPPORTED,
         MORIX_BBCR_FIRMWARE_UNSUPPORTED},
        {"chip type 25, firmware 8.3.1", kChip25, std::nullopt, "8.3.1", 0, 0, 0},
        {"chip type 27 without its revision word", kChip27, 0, "9.12.1", 7, 7, 0},
        {"chip type 27 without its revision word, firmware 8.3.0", kChip27, 0, "8.3.0", 7,
         MORIX_BBCR_FIRMWARE_UNSUPPORTED, MORIX_BBCR_FIRMWARE_UNSUPPORTED},
        {"chip type 26", kChip26, std::nullopt, "9.12.1", 7, 7, 7},
    };
    // Device id, revision and firmware belong to the host description, so each case needs a host
    // of its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(with_firmware(bbcr_host(c.device_id, std::nullopt, c.revision), c.firmware), [&] {
            SDMDevice* port = fvtest::port_of(2);
            ASSERT_NE(port, nullptr);
            const std::string who = hba_of(port) + " (" + shown_model(port) + ")";
            // Maps a status to the single line the command must print with it. Other codes give an
            // empty text.
            const auto refusal = [&](std::uint32_t status) -> std::string {
                if (status == 7) return "Operation not supported or disabled with current HBA " + who + "!\n";
                if (status == MORIX_BBCR_FIRMWARE_UNSUPPORTED) return "Unsupported firmware on HBA " + who + "\n";
                return "";
            };
            std::uint32_t status = 1;
            std::string text = fvtest::printed([&] { status = ConfigureAdapterBBCRSCN(port, 1, 4, 0); });
            EXPECT_EQ(status, c.configure);
            EXPECT_EQ(text, c.configure == 0 ? std::string(kReboot) : refusal(c.configure));
            text = fvtest::printed([&] { status = DisplayAdapterBBCreditsInfo(port, 0, 1, 1, 1); });
            EXPECT_EQ(status, c.information);
            if (c.information != 0) {
                EXPECT_EQ(text, refusal(c.information));
            }
            brenik::testing::seconds_with_clock(
                [&] { text = fvtest::printed([&] { status = DisplayAdapterBBCreditsStats(port, 0, 1, 1); }); });
            EXPECT_EQ(status, c.statistics);
            if (c.statistics != 0) {
                EXPECT_EQ(text, refusal(c.statistics));
            } else {
                EXPECT_NE(text.find("Transmitted Credits Loss: "), std::string::npos) << text;
            }
            if (c.device_id == kChip26) {
                BBCreditInfo record = untouched_record(2);
                // Called without the command layer, the functions answer differently: the read
                // gives 7 as the command does, the write gives 121.
                EXPECT_EQ(GetAdapterBBCRInfo(port, &record, 0), 7u) << "the region is read, the step refuses";
                EXPECT_EQ(ConfigureAdapterBBCR(port, &record), 121u);
            }
        });
    }
}

// ---- Credit-loss counters -------------------------------------------------------

// Words 60 (received) and 61 (transmitted) of the private statistics, for a
// port whose recovery runs; the "Disabled" lines otherwise.
TEST(BbCredit, CreditLossCountersFromThePrivateStatistics) {
    json host = bbcr_host(kChip25);
    Bytes stats(FW_PRIV_STATS_SIZE, 0);
    // Entries are 32-bit little-endian words, so word 60 starts at byte 240 and word 61 at byte
    // 244. The rest of the block is 0 and the two values differ, so swapped or shifted counters
    // would show.
    brenik::le::store32(stats.data() + 4 * FW_PRIV_STATS_RCVD_CREDIT_LOST, 4660);
    brenik::le::store32(stats.data() + 4 * FW_PRIV_STATS_XMIT_CREDIT_LOST, 86);
    port_json(host, 2)["private_stats"] = fvtest::hex_of(stats);
    fvtest::on_host(host, [] {
        SDMDevice* port = fvtest::port_of(2);
        ASSERT_NE(port, nullptr);
        // Ends at the link speed label because the comparison below is a match at the start of the
        // text; the speed itself is left open.
        const std::string heading = std::string(27, '-') + "\n" + shown_model(port) + " (SN " +
                                    famhost::config_table_serial(kChip25) + ") \nPort 2 Instance " + hba_of(port) +
                                    "\nLink Speed: ";
        const auto show = [&](std::uint32_t& status) {
            std::string text;
            brenik::testing::seconds_with_clock(
                [&] { text = fvtest::printed([&] { status = DisplayAdapterBBCreditsStats(port, 0, 1, 1); }); });
            return text;
        };
        std::uint32_t status = 1;
        std::string text = show(status);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text.rfind(heading, 0), 0u) << text;
        EXPECT_NE(text.find("Transmitted Credits Loss: 86\nReceived Credits Loss   : 4660\n"), std::string::npos)
            << text;
        {
            // The inner scope ends the XML mode before the checks that follow, which expect plain
            // text.
            const XmlOutput xml;
            text = show(status);
            EXPECT_EQ(status, 0u);
            EXPECT_NE(text.find("<BBCRStats>\n<Port>\n<PortNumber>2</PortNumber>\n<Model>" + shown_model(port) +
                                "</Model>\n<BBCrState>Enabled</BBCrState>\n<TransmittedCreditsLoss>86</"
                                "TransmittedCreditsLoss>\n<ReceivedCreditsLoss>4660</ReceivedCreditsLoss>\n</Port>\n<"
                                "/BBCRStats>"),
                      std::string::npos)
                << text;
        }
        // Recovery not running on the port, or its link offline: the state
        // read answers 248, nothing else shown.
        constexpr char kDisabled[] = "Transmitted Credits Loss: Disabled\nReceived Credits Loss   : Disabled\n";
        // Either field at 0 is enough to hide the counters. The port must be online again
        // afterwards, or the statistics failure below would not be reached.
        for (const char* field : {"bbcr.status", "bbcr.state"}) {
            SCOPED_TRACE(field);
            bksim::override_field(2, kCbBbcr, field, 0, 1);
            EXPECT_EQ(show(status), kDisabled);
            EXPECT_EQ(status, MORIX_BBCR_LINK_OFFLINE);
        }
        // A failed statistics read: both counters 0, its status returned.
        bksim::inject_status(2, kCbPrivateStats, kDriverFailed, 1000);
        text = show(status);
        EXPECT_EQ(status, MORIX_PRIV_STATS_READ_FAILED);
        // The lines are still printed after a failed read, so the zeros are no proof of a port
        // without losses; the status tells the two apart.
        EXPECT_NE(text.find("Transmitted Credits Loss: 0\nReceived Credits Loss   : 0\n"), std::string::npos) << text;
    });
}

// ---- Texts -----------------------------------------------------------------------

TEST(BbCredit, OfflineReasonTextsAndTheDriverRecordLines) {
    for (int code = 0; code <= 10; ++code) {
        SCOPED_TRACE(code);
        char text[64];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(GetBBCreditOfflineReasonCodeString(static_cast<std::uint8_t>(code), text, sizeof text), text);
        // Codes 9 and 10 lie past the table and give the text Error, not Unknown, which is the
        // text of code 0.
        EXPECT_STREQ(text, code <= 8 ? kReasons[code] : "Error");
    }
    char text[8];
    std::memset(text, 'x', sizeof text);
    // Size 0 and a missing buffer both give null. With size 5 there is room for four characters
    // and the terminator, so the text becomes Unsu and the sixth byte keeps its x.
    EXPECT_EQ(GetBBCreditOfflineReasonCodeString(255, text, 0), nullptr);
    EXPECT_EQ(text[0], 'x') << "size 0: untouched";
    EXPECT_EQ(GetBBCreditOfflineReasonCodeString(1, nullptr, 8), nullptr);
    EXPECT_EQ(GetBBCreditOfflineReasonCodeString(1, text, 5), text);
    EXPECT_EQ(std::string(text, 5), std::string("Unsu\0", 5)) << "cut with its terminator";
    EXPECT_EQ(text[5], 'x');

    fvtest::on_host(bbcr_host(kChip25, 2), [] {
        struct Case {
            BBCRDATA data;
            const char* lines;
        };
        // States 0 and 2 both print as Offline. Reason 7 prints as Unknown (0x7), although the
        // table above has a text for 7: this record carries the driver's own codes. A disabled
        // record prints its status line alone, whatever the other fields hold.
        const Case cases[] = {
            {{1, 1, 0xA, 0xB, 0, {}}, "Status: Enabled\nState: Online\nConfigured BBSCN: 0xA\nNegotiated BBSCN: 0xB\n"},
            {{1, 0, 0xC, 0, 3, {}},
             "Status: Enabled\nState: Offline\nConfigured BBSCN: 0xC\nOffline Reason:\nUnsupported Switch Port\n"},
            {{1, 2, 0xC, 0, 7, {}},
             "Status: Enabled\nState: Offline\nConfigured BBSCN: 0xC\nOffline Reason:\nUnknown (0x7)\n"},
            {{0, 1, 1, 1, 1, {}}, " Status: Disabled\n"},
        };
        for (const Case& c : cases) EXPECT_EQ(fvtest::printed([&] { PrintBBCrData(&c.data); }), c.lines);
        EXPECT_EQ(fvtest::printed([] { PrintBBCrData(nullptr); }), "");
    });
}

// ---- All adapters ---------------------------------------------------------------

// The first adapter's change fails (its region cannot be read); the second
// is still changed and the first failure stays the result.
TEST(BbCredit, AllAdaptersKeepTheFirstFailure) {
    const json host = with_second_adapter(bbcr_host(kChip25, 2));
    fvtest::on_host(host, [] {
        // The failure is tied to the first adapter's serial number, so the second adapter's region
        // can still be read and written.
        bksim::inject_region_status(famhost::config_table_serial(kChip25), FCBRDCFG_PRIMARY_REGION, kCbReadFlash,
                                    kDriverFailed, 1000);
        std::uint32_t status = 0;
        std::string text;
        brenik::testing::seconds_with_clock(
            [&] { text = fvtest::printed([&] { status = ConfigureAllAdaptersBBCRSCN(1, 7, 1); }); });
        EXPECT_EQ(status, REGION_READ_FAILED);
        // The failure line comes first and the second adapter's success line after it, which shows
        // that the walk went on in adapter order.
        EXPECT_EQ(text, "Unable to update settings of HBA " + hba_of(fvtest::port_of(1)) + " " +
                            shown_model(fvtest::port_of(1)) + "\n" + kReboot);
    });
    fvtest::in_later_process(host, [] {
        // The later process runs without the injected failure, so the first adapter can be read
        // again and shown to be unchanged. Hosts 1 and 5 are the first ports of the two adapters.
        for (const std::uint32_t host_no : {1u, 5u}) {
            SCOPED_TRACE(host_no);
            BBCreditInfo record = untouched_record(0);
            EXPECT_EQ(GetAdapterBBCRInfo(fvtest::port_of(host_no), &record, 0), 0u);
            // Port 1 carries its run-time data; port 2 the configuration.
            EXPECT_EQ(block(record, 2)[2], host_no == 1 ? 10 : 7);
        }
    });
}

// The information display over every adapter: the first failure stays the
// result and the later adapter is still shown; a chip type 27 adapter
// without its revision word is shown and refuses, and counts as no
// supporting adapter.
TEST(BbCredit, AllAdaptersInformationDisplay) {
    fvtest::on_host(with_second_adapter(bbcr_host(kChip25, 2)), [] {
        bksim::inject_region_status(famhost::config_table_serial(kChip25), FCBRDCFG_PRIMARY_REGION, kCbReadFlash,
                                    kDriverFailed, 1000);
        const XmlOutput xml;
        std::uint32_t status = 0;
        std::string out;
        brenik::testing::seconds_with_clock(
            [&] { out = fvtest::printed([&] { status = DisplayAllAdaptersBBCreditsInfo(1, 0); }); });
        EXPECT_EQ(status, REGION_READ_FAILED);
        const std::string failed =
            "Unable to read current BB CR of HBA " + hba_of(fvtest::port_of(1)) + " " + shown_model(fvtest::port_of(1));
        EXPECT_NE(out.find(failed), std::string::npos) << out;
        EXPECT_NE(out.find("<SerialNumber>" + famhost::config_table_serial(kChip25) + "B</SerialNumber>"),
                  std::string::npos)
            << "the second adapter is shown\n"
            << out;
        // The second adapter supports the feature, so the closing message about finding none must
        // be absent even though the first one failed.
        EXPECT_EQ(out.find("Unable to find HBA"), std::string::npos) << out;
        ASSERT_NE(out.rfind("<Status> 1 </Status>"), std::string::npos) << out;
        // Both searches run from the end. Equal positions mean that the last status element of the
        // report is the failed one, whatever earlier elements said.
        EXPECT_EQ(out.rfind("<Status> 1 </Status>"), out.rfind("<Status> ")) << "the report ends failed\n" << out;
    });
    fvtest::on_host(bbcr_host(kChip27, 2, 0), [] {
        std::uint32_t status = 0;
        std::string text = fvtest::printed([&] { status = DisplayAllAdaptersBBCreditsInfo(1, 1); });
        EXPECT_EQ(status, 7u);
        const std::string who = hba_of(fvtest::port_of(1)) + " (" + shown_model(fvtest::port_of(1)) + ")";
        // Both lines are expected, in this order: the refusal of the adapter itself, then the
        // closing message of the walk.
        EXPECT_EQ(text, "Operation not supported or disabled with current HBA " + who +
                            "!\nUnable to find HBA that supports this feature.\n");
        const XmlOutput xml;
        text = fvtest::printed([&] { status = DisplayAllAdaptersBBCreditsInfo(1, 1); });
        EXPECT_NE(text.find("Unable to find HBA that supports this feature."), std::string::npos) << text;
    });
}

}  // namespace
