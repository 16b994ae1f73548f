// The target views over the simulated host: the lines of online, offline
// and secure targets, the link-speed view's refusals, menu pauses, and the
// list display refreshing each record from the driver's entry of its own
// identity.
#include "morix/optionstate.h"
#include "morix/targetviews.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/discovery_port.h"
#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"
#include "bksim/control.h"
#include "target_view_test.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

namespace {

using disctest::numbered_target;
using nlohmann::json;
using tvtest::count_of;
using tvtest::line;
using tvtest::Lines;
using tvtest::printed;
using tvtest::written;

// Device IDs given to the simulated adapter, which decide what the link-speed view does. In text
// mode the tests expect it refused with 121 for kChip9, kChip17 and kChip26 and shown for kChip10
// and kChip25; in XML mode kChip25 is refused as well.
constexpr int kChip9 = 0x5432;
constexpr int kChip10 = 0x2422;
constexpr int kChip17 = 0x8021;
constexpr int kChip25 = 0x2261;
constexpr int kChip26 = 0x8044;
// The two bits known_texts() sets together for an online record and clears together for an offline
// one. With both set the views return 0 and print "Online"; with both clear they return 119.
constexpr std::uint16_t kOnlineAgent = 0x2;
constexpr std::uint32_t kReady = 0x1;

// An element's text without the blanks around it.
std::string trimmed_content(const xmlNode* node) {
    // xmlNodeGetContent() returns a string the caller owns, so the text is copied into a
    // std::string before xmlFree() releases it.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    // Strips blanks but no tabs or line breaks: "  1 " has its first and last other character at
    // index 2 and becomes "1". Text made up of blanks finds no such character and must give an
    // empty string before substr() is reached, because npos is no valid start.
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The texts of every element `name` of a parsed report, in document order.
std::vector<std::string> element_texts(const xmltest::Doc& doc, const char* name) {
    std::vector<std::string> texts;
    // A std::function rather than a plain lambda, because the walk calls itself by reference.
    // Siblings are covered by the loop and children by the recursion, and an element is recorded
    // before its children, which is what yields document order.
    const std::function<void(const xmlNode*)> walk = [&](const xmlNode* node) {
        for (const xmlNode* n = node; n != nullptr; n = n->next) {
            if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0)
                texts.push_back(trimmed_content(n));
            walk(n->children);
        }
    };
    walk(xmlDocGetRootElement(doc.get()));
    return texts;
}

// The lines from the first that starts with "Path" or "Product Vendor" on.
Lines target_lines(const Lines& all) {
    // Cuts off what the console prints ahead of the target block. Both prefixes are needed because
    // the link-speed view prints no "Path" line. When no line matches, the range is empty, and the
    // refusal tests rely on that to show that no target was printed.
    const auto first = std::find_if(all.begin(), all.end(), [](const std::string& l) {
        return l.rfind("Path ", 0) == 0 || l.rfind("Product Vendor ", 0) == 0;
    });
    return Lines(first, all.end());
}

// The driver's discovered-target reads (callback 34).
constexpr std::uint64_t kTableCallback = 34;
// The journal holds one call per table entry read, not per pass over the table. Three targets and
// one null entry therefore count as 4 when the whole table is read.
std::size_t table_reads(const std::vector<bksim::JournalEntry>& calls) { return calls.size(); }

// Pads with zeros and cuts text that is too long. A text as long as the field or longer leaves no
// terminator, so a view that read on to a zero byte would run into the next field.
void fill(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Loads a simulated one-port host, fills its target records with known values and lets each test
// compare the printed lines. The menu and XML modes are globals, so TearDown() clears them even
// when a failed assertion has ended a test while one was still set.
class TargetViews : public disctest::DiscoveryTest {
protected:
    void TearDown() override {
        bMenu = 0;
        bXmlOutPut = 0;
        DiscoveryTest::TearDown();
    }

    // Targets are numbered from 1 while target() counts from 0, so target(0) carries the names
    // ending in 1. The summary has to be retrieved before target() can find a record, and the
    // count check makes sure that discovery took in each target of the host.
    void load_targets(int chip, std::uint32_t count) {
        json remotes = json::array();
        for (std::uint32_t n = 1; n <= count; ++n) remotes.push_back(numbered_target(n));
        load(disctest::one_port_host("S1", chip, remotes));
        ASSERT_EQ(RetrieveTargetSummaryForDevice(&device()), 0);
        ASSERT_EQ(device().DeviceTargetList.Count, count);
    }
    // The reference is to the device's own record, so a change made through it is what the views
    // print next. It goes stale once another host is loaded, and at() throws on an index past the
    // list.
    SDMTarget& target(std::size_t i) { return *disctest::targets_of(device()).at(i); }

    // A record with texts that fill their fields to the last byte.
    void known_texts(SDMTarget& t, bool online) {
        // The texts are chosen to show the cut: "PRODUCT9012345678" has 17 characters and must
        // print as the 16 of "PRODUCT901234567", and "R123X" must print as "R123".
        fill(t.TargetVendorId, sizeof t.TargetVendorId, "VENDOR78");
        fill(t.TargetProductId, sizeof t.TargetProductId, "PRODUCT9012345678");
        fill(t.TargetRevision, sizeof t.TargetRevision, "R123X");
        // The whole field is filled with 'S' but the length says 6, so printing "SSSSSS" proves
        // that the view goes by the length and not by a terminator.
        std::memset(t.TargetSerialNumber, 'S', sizeof t.TargetSerialNumber);
        t.TargetSerialNumberLength = 6;
        t.TargetLoopID = 0x81;
        t.TargetAgentFlags = online ? kOnlineAgent : 0;
        // Assigns the whole flag word, so any further flag, such as the NVMe one, has to be added
        // after this call or it is lost.
        t.TargetFlags = online ? kReady : 0;
        t.TargetMultipathControl = 0;
        // A cleared entry carries no port name or ID that matches the target, so the security
        // lines fall back to "Unknown", "N/A" and "Disabled". The cleared NVMe data likewise gives
        // "N/A" for the NQN and 0x0000 for the controller ID.
        std::memset(&t.TargetSecurePort, 0, sizeof t.TargetSecurePort);
        std::memset(&t.NvmeTargetInfo, 0, sizeof t.NvmeTargetInfo);
    }
};

TEST_F(TargetViews, OnlineTargetInTheTargetView) {
    load_targets(kChip25, 1);
    SDMTarget& t = target(0);
    known_texts(t, true);
    // Both values must come out as 0 in the expected lines. A bus number merely cut to a byte
    // would show 257 as 1, so the check tells the two apart.
    t.DiscTargetProperty.BusNumber = 257;
    t.DiscTargetProperty.TargetID = 255;
    int result = -1;
    const Lines lines = target_lines(printed([&] { result = PrintSingleTargetInformation(&device(), &t, 1); }));
    EXPECT_EQ(result, 0);
    const Lines expected = {
        line("Path", "0"),
        line("Target", "0"),
        line("Device ID", "0x81"),
        line("Product Vendor", "VENDOR78"),
        line("Product ID", "PRODUCT901234567"),
        line("Product Revision", "R123"),
        line("Storage NQN", "N/A"),
        line("Storage Controller ID", "0x0000"),
        line("Serial Number", "SSSSSS"),
        line("Node Name", bktest::wwn(0x50, 1)),
        line("Port Name", bktest::wwn(0x51, 1)),
        line("Port ID", "20:01:01"),
    };
    // Guards the iterator arithmetic below, which would run past the end if fewer lines were
    // printed. The first twelve lines are compared in order; the later ones are looked up singly,
    // so lines may come between them.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + expected.size()), expected);
    EXPECT_EQ(count_of(lines, line("Remote Type", "Unknown")), 1u);
    EXPECT_EQ(count_of(lines, line("Session State", "N/A")), 1u);
    EXPECT_EQ(count_of(lines, line("Secure Mode", "Disabled")), 1u);
    // Chip type 25: throttling exists, the driver does not throttle; no lanes.
    EXPECT_EQ(count_of(lines, line("I/O Throttling", "None")), 1u);
    EXPECT_EQ(count_of(lines, line("Virtual Lane", "N/A")), 1u);
    // The status must be the last line before the closing rule. The offset from the end keeps this
    // independent of how many lines the middle of the block has.
    EXPECT_EQ(lines.at(lines.size() - 2), line("Status", "Online"));
    EXPECT_EQ(lines.back(), std::string(60, '-'));
}

TEST_F(TargetViews, NvmeTargetShowsItsIdentity) {
    load_targets(kChip25, 1);
    SDMTarget& t = target(0);
    known_texts(t, true);
    // Added with |= so that the ready bit from known_texts() stays set and the record still counts
    // as online.
    t.TargetFlags |= SDM_TARGET_FLAG_NVME;
    NVMETGTINFO& nvme = t.NvmeTargetInfo;
    // None of the three texts has a terminator, so the expected lengths of 20, 8 and 256
    // characters show that each is bounded by its field. The values must also replace the SCSI
    // ones: the revision is no longer "R123" and the serial number no longer "SSSSSS".
    std::memset(nvme.Serial, 'N', sizeof nvme.Serial);
    std::memset(nvme.FWRevision, 'F', sizeof nvme.FWRevision);
    std::memset(nvme.NQN, 'q', sizeof nvme.NQN);  // no terminator
    nvme.ControllerNumber = 0x1234;
    const Lines lines = target_lines(printed([&] { PrintSingleTargetInformation(&device(), &t, 1); }));
    EXPECT_EQ(count_of(lines, line("Product Revision", std::string(8, 'F'))), 1u);
    EXPECT_EQ(count_of(lines, line("Storage NQN", std::string(256, 'q'))), 1u);
    EXPECT_EQ(count_of(lines, line("Storage Controller ID", "0x1234")), 1u);
    EXPECT_EQ(count_of(lines, line("Serial Number", std::string(20, 'N'))), 1u);
    EXPECT_EQ(count_of(lines, line("Namespace Count(s)", std::to_string(t.TargetLunList.Count))), 1u);
}

// Compares the whole block, so an added, missing or moved line fails. Unlike the online block it
// has no NQN, controller ID or serial number line, and "Device ID" reads "N/A" although the record
// still holds loop ID 0x81.
TEST_F(TargetViews, OfflineTargetLines) {
    load_targets(kChip25, 1);
    SDMTarget& t = target(0);
    struct Case {
        std::uint8_t multipath;
        const char* status;
    };
    // The multipath byte changes the status text but not the result: both cases return 119.
    // known_texts() clears that byte, so the case value has to be set after it.
    for (const Case c : {Case{0x00, "Offline"}, Case{0x41, "Unconfigured"}}) {
        known_texts(t, false);
        t.TargetMultipathControl = c.multipath;
        int result = -1;
        const Lines lines = target_lines(printed([&] { result = PrintSingleTargetInformation(&device(), &t, 1); }));
        EXPECT_EQ(result, 119);
        const Lines expected = {
            line("Path", "0"),
            line("Target", std::to_string(t.DiscTargetProperty.TargetID)),
            line("Device ID", "N/A"),
            line("Product Vendor", "VENDOR78"),
            line("Product ID", "PRODUCT901234567"),
            line("Product Revision", "R123"),
            line("Node Name", bktest::wwn(0x50, 1)),
            line("Port Name", bktest::wwn(0x51, 1)),
            line("Port ID", "20:01:01"),
            line("Product Type", "Device"),
            line("LUN Count(s)", std::to_string(t.TargetLunList.Count)),
            line("Remote Type", "Unknown"),
            line("Session State", "N/A"),
            line("Secure Mode", "Disabled"),
            line("Congestion Current State", "Unknown"),
            line("I/O Throttling", "None"),
            line("Virtual Lane", "N/A"),
            line("Status", c.status),
            std::string(60, '-'),
        };
        EXPECT_EQ(lines, expected) << c.status;
    }
}

// Checks how type, remote state and authentication state of the security entry map to the three
// printed lines, and that the entry counts for the target it names and for no other.
TEST_F(TargetViews, SessionStateOfEachSecureEntry) {
    load_targets(kChip25, 1);
    SDMTarget& t = target(0);
    known_texts(t, true);
    struct Case {
        std::uint8_t type, remote, auth;
        const char *remote_type, *session, *mode;
    };
    // With remote state 0 the authentication state decides: 0 and 1 give "N/A", 2 and 5 "Auth
    // pending", 6 "Auth failed". Remote state 1 gives "Auth complete" and "Enabled" whatever the
    // authentication state, as the values 0 and 9 show. Remote state 2 gives "Auth unknown". Type
    // 3 stands for a type the view has no name for.
    const Case cases[] = {
        {1, 0, 0, "Target", "N/A", "Disabled"},          {2, 0, 1, "Initiator", "N/A", "Disabled"},
        {1, 0, 2, "Target", "Auth pending", "Disabled"}, {1, 0, 5, "Target", "Auth pending", "Disabled"},
        {1, 0, 6, "Target", "Auth failed", "Disabled"},  {1, 1, 0, "Target", "Auth complete", "Enabled"},
        {3, 1, 9, "Unknown", "Auth complete", "Enabled"}, {1, 2, 1, "Target", "Auth unknown", "Disabled"},
    };
    for (const Case& c : cases) {
        SECUREPORTENTRY& entry = t.TargetSecurePort;
        // Names and port ID are copied again in each round because the end of the round before
        // flipped the last port ID byte. Without this the second case would already start with an
        // entry that matches no target.
        std::memcpy(entry.RemoteWWPN, t.DiscTargetProperty.PortWWN, 8);
        std::memcpy(entry.RemotePID, t.DiscTargetProperty.PortID, 3);
        entry.RemoteType = c.type;
        entry.RemoteState = c.remote;
        entry.AuthState = c.auth;
        Lines lines = target_lines(printed([&] { PrintSingleTargetInformation(&device(), &t, 1); }));
        EXPECT_EQ(count_of(lines, line("Remote Type", c.remote_type)), 1u) << c.session;
        EXPECT_EQ(count_of(lines, line("Session State", c.session)), 1u) << int{c.remote} << "/" << int{c.auth};
        EXPECT_EQ(count_of(lines, line("Secure Mode", c.mode)), 1u) << c.session;
        // An entry of another port (port ID differs) does not describe it.
        entry.RemotePID[2] ^= 0xFF;
        // The port name still matches here and the port ID alone differs, from 01 to fe in its
        // last byte. That must be enough to drop the entry, so the same lines appear as for a
        // cleared one.
        lines = target_lines(printed([&] { PrintSingleTargetInformation(&device(), &t, 1); }));
        EXPECT_EQ(count_of(lines, line("Remote Type", "Unknown")), 1u);
        EXPECT_EQ(count_of(lines, line("Session State", "N/A")), 1u);
    }
}

TEST_F(TargetViews, LinkSpeedViewRefusedOnOldAndConvergedChips) {
    for (const int chip : {kChip9, kChip17, kChip26}) {
        load_targets(chip, 1);
        int result = -1;
        // The second argument picks the view: 0 is the link-speed view and 1 the full target view.
        const Lines lines = printed([&] { result = PrintTargetInformation(&device(), 0); });
        EXPECT_EQ(result, 121) << chip;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    // Matches up to the opening bracket, because the adapter's
                                    // model follows there and is not what this test checks.
                                    return l.rfind("Operation not supported or disabled with current HBA 0 (", 0) == 0;
                                }),
                  1)
            << chip;
        EXPECT_TRUE(target_lines(lines).empty());
    }
}

TEST_F(TargetViews, LinkSpeedLineOnAChipOfTypeTen) {
    load_targets(kChip10, 1);
    SDMTarget& t = target(0);
    known_texts(t, true);
    Lines lines;
    // Printing a single record reads nothing from the driver's table, hence the count of 0 below.
    // The refresh belongs to the list display and the lookups, so a caller of the single print
    // gets the record as it stands.
    const auto calls = bktest::journal_calls(kTableCallback, [&] {
        lines = target_lines(printed([&] { EXPECT_EQ(PrintSingleTargetInformation(&device(), &t, 0), 0); }));
    });
    EXPECT_EQ(count_of(lines, line("Intelligent Interleave Factor", "N/A")), 1u);
    EXPECT_EQ(count_of(lines, line("Path", "0")), 0u);
    EXPECT_EQ(table_reads(calls), 0u);
    // The same record turned offline loses the interleave line altogether, rather than showing it
    // with "N/A" as the online one does.
    known_texts(t, false);
    lines = target_lines(printed([&] { EXPECT_EQ(PrintSingleTargetInformation(&device(), &t, 0), 119); }));
    EXPECT_EQ(count_of(lines, line("Intelligent Interleave Factor", "N/A")), 0u);
}

TEST_F(TargetViews, MissingPortOrTargetAndEmptyLists) {
    load_targets(kChip25, 1);
    // The single-record calls treat a null port or target as nothing to do: no output and result
    // 0. The list call below answers a null port with 8 instead, so the two cannot be swapped for
    // each other.
    EXPECT_TRUE(printed([&] { EXPECT_EQ(PrintSingleTargetInformation(nullptr, &target(0), 1), 0); }).empty());
    EXPECT_TRUE(printed([&] { EXPECT_EQ(PrintSingleTargetInformation(&device(), nullptr, 1), 0); }).empty());
    EXPECT_TRUE(printed([&] { EXPECT_EQ(PrintATarget(&device(), nullptr, 1), 0); }).empty());
    EXPECT_EQ(PrintTargetInformation(nullptr, 1), 8);
    EXPECT_EQ(ListNvmeDevicesAllHBAs(), 0);
    Lines lines = printed([&] { EXPECT_EQ(DisplaySpecificTargetInfo(nullptr, target(0).DiscTargetProperty.PortWWN, 1, 1), 8); });
    EXPECT_EQ(count_of(lines, "Adapter not found!"), 1u);
    // With 0 as the third argument the key is a three-byte port ID, and with 1 an eight-byte port
    // name. The array must be as long as its kind demands, and the message repeats the key in that
    // form.
    const std::uint8_t unknown_id[3] = {0x99, 0x99, 0x99};
    lines = printed([&] { EXPECT_EQ(DisplaySpecificTargetInfo(&device(), unknown_id, 0, 1), 119); });
    EXPECT_EQ(count_of(lines, "Specified device not found (99:99:99)!"), 1u);

    // A port without targets also gives 119, the result of an offline target, so a caller can tell
    // the two apart by the message but not by the result.
    load(disctest::one_port_host("S1", kChip25, json::array()));
    ASSERT_EQ(RetrieveTargetSummaryForDevice(&device()), 0);
    lines = printed([&] { EXPECT_EQ(PrintTargetInformation(&device(), 1), 119); });
    EXPECT_EQ(count_of(lines, "No fabric attached devices on selected HBA 0!"), 1u);
}

TEST_F(TargetViews, ListResultIsTheLastTargetsAndAnOfflineLastGives119) {
    load_targets(kChip25, 2);
    // The first record stays online throughout and the second alone changes. An online first
    // target thus does not keep the result at 0 when the last one is offline.
    known_texts(target(0), true);
    known_texts(target(1), false);
    EXPECT_EQ(PrintTargetInformation(&device(), 1), 119);
    known_texts(target(1), true);
    EXPECT_EQ(PrintTargetInformation(&device(), 1), 0);
}

TEST_F(TargetViews, MenuPausesAfterTheSixthThenEveryFifthNeverAfterTheLast) {
    struct Case {
        std::uint32_t targets;
        std::size_t pauses;
    };
    // vhtest::console_of() returns the output in pieces, not split into lines, so the prompt is
    // compared whole with its line break and tabs.
    const std::string prompt = "\n\t\tPress <Enter> to continue: ";
    // The pause points are after targets 6, 11 and 16, each skipped if no target follows. Six
    // targets give none because the sixth is the last, 7 give one, 11 still one because the
    // eleventh is the last, 12 give two and 17 give three.
    for (const Case c : {Case{5, 0}, Case{6, 0}, Case{7, 1}, Case{11, 1}, Case{12, 2}, Case{17, 3}}) {
        load_targets(kChip25, c.targets);
        // Menu mode is on for the printing alone, so that loading the next host runs without it.
        bMenu = 1;
        const Lines pieces = vhtest::console_of([&] { PrintTargetInformation(&device(), 1); });
        bMenu = 0;
        EXPECT_EQ(static_cast<std::size_t>(std::count(pieces.begin(), pieces.end(), prompt)), c.pauses) << c.targets;
    }
}

// The driver's table lists a null entry between the first and the second of
// three targets; discovery leaves it out, so list position and table index
// differ from the second record on.
TEST_F(TargetViews, EveryRecordKeepsItsOwnNamesInTheListDisplay) {
    // Each target has its own bus number, equal to its number, so a record's bus after the refresh
    // tells which table entry it was filled from.
    load(disctest::one_port_host(
        "S1", kChip25,
        json::array({numbered_target(1, {{"bus", 1}}), numbered_target(2, {{"bus", 2}}), numbered_target(3, {{"bus", 3}})}),
        {{"target_table", tvtest::table_with_null_entry()}}));
    ASSERT_EQ(RetrieveTargetSummaryForDevice(&device()), 0);
    ASSERT_EQ(device().DeviceTargetList.Count, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        known_texts(target(i), true);
        // No entry of the table has bus 0x77, so a record left without a refresh is recognised at
        // once.
        target(i).DiscTargetProperty.BusNumber = 0x77;  // drifted from the driver
    }
    Lines lines;
    const auto calls = bktest::journal_calls(kTableCallback, [&] {
        lines = printed([&] { EXPECT_EQ(PrintTargetInformation(&device(), 1), 0); });
    });
    // A refresh by list position would fail here: the second record would take the null entry at
    // index 1, and the third would take target 2's entry at index 2, so target 2's names would
    // show in the wrong place and target 3's would be missing.
    for (std::uint32_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(count_of(lines, line("Port Name", bktest::wwn(0x51, n))), 1u) << n;
        EXPECT_EQ(count_of(lines, line("Node Name", bktest::wwn(0x50, n))), 1u) << n;
        EXPECT_EQ(target(n - 1).DiscTargetProperty.BusNumber, n);
    }
    EXPECT_EQ(count_of(lines, line("Port Name", bktest::wwn(0x52, 9))), 0u);
    // One read of the whole table.
    EXPECT_EQ(table_reads(calls), 4u);

    // The lookup by port name stops at its target: the third needs the
    // table read to its index, and keeps its own names.
    target(2).DiscTargetProperty.BusNumber = 0x77;
    Lines one;
    const auto lookup = bktest::journal_calls(kTableCallback, [&] {
        one = printed([&] {
            EXPECT_EQ(DisplaySpecificTargetInfo(&device(), target(2).DiscTargetProperty.PortWWN, 1, 1), 0);
        });
    });
    EXPECT_EQ(table_reads(lookup), 4u);
    EXPECT_EQ(count_of(one, line("Port Name", bktest::wwn(0x51, 3))), 1u);
    // The record held bus 0x77, that is 119, before the call. "Path 3" therefore shows that the
    // refresh comes before the printing.
    EXPECT_EQ(count_of(one, line("Path", "3")), 1u);
}

TEST_F(TargetViews, TargetHeaderLines) {
    load_targets(kChip25, 1);
    SDMTarget& t = target(0);
    known_texts(t, true);
    // Leading blanks must be gone from the vendor line. This has to follow known_texts(), which
    // would otherwise write "VENDOR78" over it.
    fill(t.TargetVendorId, sizeof t.TargetVendorId, "  VEND");
    // The header needs no adapter port: null is passed and the lines still come out in full.
    const Lines lines = printed([&] { PrintTargetHeader(nullptr, &t); });
    const Lines expected = {
        "   Device Vendor ID : VEND",
        "   Device Product ID: PRODUCT901234567",
        "   Serial Number    : SSSSSS",
        "   Device Port Name : " + bktest::wwn(0x51, 1) + " ",
        "   Device Port ID   : 20:01:01",
        std::string(80, '-'),
    };
    EXPECT_EQ(lines, expected);
    // In XML mode the header must write nothing at all, even with a valid port. TearDown() puts
    // the mode back.
    bXmlOutPut = 1;
    EXPECT_TRUE(printed([&] { PrintTargetHeader(&device(), &t); }).empty());
}


// ---- commands over the tool device list, each in a fresh process ----------

constexpr std::uint32_t kListedPort = 1;  // targets 1 to 3; the driver's table has a null entry after the first
constexpr std::uint32_t kBarePort = 2;    // no targets
// An instance number that no port of tool_host() has, for the refusals by instance. The tests take
// the valid numbers from the port records themselves.
constexpr std::uint32_t kUnknownInstance = 9;

json tool_host(bool with_bare_port) {
    json remotes = json::array();
    for (std::uint32_t n = 1; n <= 3; ++n) remotes.push_back(numbered_target(n, {{"bus", n}}));
    json adapters = json::array({bktest::adapter(
        "P1", kChip25,
        json::array({bktest::function(
            0x41, 0, 0,
            json::array({bktest::phys_port(kListedPort, {{"remote_ports", remotes}, {"target_table", tvtest::table_with_null_entry()}})}))}))});
    // The bare port is appended last, and the commands over all ports depend on that: its 119 is
    // their result in text mode although the port before it succeeds.
    if (with_bare_port)
        adapters.push_back(bktest::adapter(
            "P2", kChip25, json::array({bktest::function(0x42, 0, 0, json::array({bktest::phys_port(kBarePort)}))})));
    return bktest::host(adapters);
}

// The bytes go into the calls and the text below into the expected message, so both must be built
// from the same two numbers. At namespace scope they can be used in the refusal lambdas without
// being captured.
const std::array<std::uint8_t, 8> kUnknownWwpn = bktest::wwn_bytes(0x21, 9);
const std::string kUnknownWwpnText = bktest::wwn(0x21, 9);

using SelectorCall = int (*)(std::uint32_t instance, const std::uint8_t* adapter, const std::uint8_t* key);
// Gives the four lookup commands one signature so that one loop can test them all. by_instance
// tells which of the first two arguments the command uses, the other being ignored, and by_name
// tells whether the key is an eight-byte port name or a three-byte port ID.
struct Selector {
    const char* name;
    SelectorCall call;
    bool by_instance;
    bool by_name;
};
const Selector kSelectors[] = {
    {"instance and port ID",
     [](std::uint32_t i, const std::uint8_t*, const std::uint8_t* k) {
         return DisplaySingleTargetInformationByDevNumAndTargetPortID(i, k);
     },
     true, false},
    {"instance and port name",
     [](std::uint32_t i, const std::uint8_t*, const std::uint8_t* k) {
         return DisplaySingleTargetInformationByDevNumAndTargetWWPN(i, k);
     },
     true, true},
    {"adapter name and port ID",
     [](std::uint32_t, const std::uint8_t* a, const std::uint8_t* k) {
         return DisplaySingleTargetInformationByDevWWPNAndTargetPortID(a, k);
     },
     false, false},
    {"adapter name and port name",
     [](std::uint32_t, const std::uint8_t* a, const std::uint8_t* k) {
         return DisplaySingleTargetInformationByDevWWPNAndTargetWWPN(a, k);
     },
     false, true},
};

// Good for single-digit target numbers: 3 gives "20:01:03", the printed form of the bytes 20 01 03
// that the selector test builds as its key.
std::string port_id_text(std::uint32_t n) { return "20:01:0" + std::to_string(n); }

// Each selector shows only its target, refreshed from the driver's entry of
// its own identity: the table is read from entry 0 up to that target's
// (the null entry counts), every record passed is refreshed, none after.
TEST(TargetViewsOnToolList, SelectorsReadTheTableOnlyUpToTheirTarget) {
    vhtest::on_view_host(tool_host(false), [] {
        SDMDevice& d = vhtest::port(kListedPort);
        const std::vector<SDMTarget*> records = disctest::targets_of(d);
        ASSERT_EQ(records.size(), 3u);
        struct Want {
            std::size_t record;
            std::size_t table_reads;
        };
        for (const Selector& s : kSelectors) {
            // The null entry sits at table index 1, so targets 1, 2 and 3 stand at indexes 0, 2
            // and 3. Reading from the start up to and including the target takes 1, 3 and 4 reads.
            for (const Want w : {Want{0, 1}, Want{1, 3}, Want{2, 4}}) {
                SCOPED_TRACE(::testing::Message() << s.name << ", target " << w.record + 1);
                // Done again in each round, since the round before has refreshed some of the
                // records and would hide a missing refresh.
                for (SDMTarget* t : records) t->DiscTargetProperty.BusNumber = 0x77;  // drifted from the driver
                const std::uint32_t n = static_cast<std::uint32_t>(w.record) + 1;
                const auto wwpn = bktest::wwn_bytes(0x51, n);
                const std::uint8_t port_id[3] = {0x20, 0x01, static_cast<std::uint8_t>(n)};
                int result = -1;
                Lines lines;
                const auto calls = bktest::journal_calls(kTableCallback, [&] {
                    lines = printed([&] {
                        // Both adapter keys are always passed and the selector picks its own, so
                        // the loop needs no case for the kind of lookup.
                        result = s.call(d.DeviceNumber, d.DevicePortProperty.WWN, s.by_name ? wwpn.data() : port_id);
                    });
                });
                EXPECT_EQ(result, 0);
                EXPECT_EQ(table_reads(calls), w.table_reads);
                for (std::uint32_t m = 1; m <= 3; ++m) {
                    const std::size_t shown = m == n ? 1 : 0;
                    EXPECT_EQ(count_of(lines, line("Port Name", bktest::wwn(0x51, m))), shown) << m;
                    EXPECT_EQ(count_of(lines, line("Node Name", bktest::wwn(0x50, m))), shown) << m;
                    EXPECT_EQ(count_of(lines, line("Port ID", port_id_text(m))), shown) << m;
                    const SDMTarget& record = *records[m - 1];
                    EXPECT_EQ(disctest::wwn_of(record.DiscTargetProperty.PortWWN), bktest::wwn_bytes(0x51, m));
                    EXPECT_EQ(disctest::wwn_of(record.DiscTargetProperty.NodeWWN), bktest::wwn_bytes(0x50, m));
                    // For target 2 the records must end with buses 1, 2 and 0x77: the first was
                    // passed on the way, the second is the target, and the third lies beyond the
                    // last entry read.
                    EXPECT_EQ(record.DiscTargetProperty.BusNumber, m <= n ? m : 0x77u) << m;
                }
                EXPECT_EQ(count_of(lines, line("Path", std::to_string(n))), 1u);
                EXPECT_EQ(count_of(lines, line("Port Name", bktest::wwn(0x52, 9))), 0u);
            }
        }
    });
}

// A refusal: the call, its message, its result. In XML mode the message is
// the report's status 1; the result is the same.
struct Refusal {
    std::string what;
    // A std::function and not a SelectorCall, because these calls capture the keys and ports they
    // run with.
    std::function<int()> call;
    std::string message;
    int result;
};

// Runs each call twice, first as text and then as XML, so a refusal must be repeatable and must
// not change the port. The XML flag is cleared before the output is parsed, so a failed check does
// not leave the mode on for what follows.
void expect_refusals(const std::vector<Refusal>& refusals) {
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        int result = -1;
        const Lines lines = printed([&] { result = r.call(); });
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(count_of(lines, r.message), 1u) << ::testing::PrintToString(lines);
        EXPECT_TRUE(target_lines(lines).empty());
        bXmlOutPut = 1;
        const std::string xml = written([&] { result = r.call(); });
        bXmlOutPut = 0;
        EXPECT_EQ(result, r.result);
        std::string errors;
        const xmltest::Doc doc = xmltest::parse(xml, &errors);
        ASSERT_TRUE(doc) << errors << xml;
        // Comparing the whole vector also demands that there is just one status. It is "1" for
        // results 8 and 119 alike, and for the command that returns 0, so the report alone does
        // not tell the result.
        EXPECT_EQ(element_texts(doc, "Status"), std::vector<std::string>{"1"});
        EXPECT_EQ(element_texts(doc, "ErrorMsg"), std::vector<std::string>{r.message});
    }
}

TEST(TargetViewsOnToolList, SelectorAndAdapterCommandRefusals) {
    vhtest::on_view_host(tool_host(true), [] {
        SDMDevice& listed = vhtest::port(kListedPort);
        SDMDevice& bare = vhtest::port(kBarePort);
        const std::string unknown_adapter = "Adapter not found (WWPN=" + kUnknownWwpnText + ")!";
        const std::string unknown_instance =
            "Unable to locate the specified HBA (Instance " + std::to_string(kUnknownInstance) + ")!";
        const std::string no_targets = "No fabric attached devices on selected HBA " + std::to_string(bare.DeviceNumber) + "!";
        const auto unknown_target = bktest::wwn_bytes(0x51, 9);
        static const std::uint8_t kUnknownPortId[3] = {0x99, 0x99, 0x99};
        std::vector<Refusal> refusals;
        for (const Selector& s : kSelectors) {
            // The lambdas below copy this pointer and run after the loop has ended. The bytes it
            // points to must live until expect_refusals() returns, which is why both arrays are
            // declared outside the loop.
            const std::uint8_t* key = s.by_name ? unknown_target.data() : kUnknownPortId;
            const std::string not_found = s.by_name ? "Specified device not found (" + bktest::wwn(0x51, 9) + ")!"
                                                    : std::string("Specified device not found (99:99:99)!");
            // An adapter that cannot be found gives 8, while a found adapter without the wanted
            // target, or without any, gives 119. The key argument the selector ignores is passed
            // as null or 0.
            if (s.by_instance)
                refusals.push_back({std::string(s.name) + ": unknown instance",
                                    [s, key] { return s.call(kUnknownInstance, nullptr, key); }, unknown_instance, 8});
            else
                refusals.push_back({std::string(s.name) + ": unknown adapter",
                                    [s, key] { return s.call(0, kUnknownWwpn.data(), key); }, unknown_adapter, 8});
            refusals.push_back({std::string(s.name) + ": unknown target",
                                [s, key, &listed] { return s.call(listed.DeviceNumber, listed.DevicePortProperty.WWN, key); },
                                not_found, 119});
            refusals.push_back({std::string(s.name) + ": no targets",
                                [s, key, &bare] { return s.call(bare.DeviceNumber, bare.DevicePortProperty.WWN, key); },
                                no_targets, 119});
        }
        // The adapter by its port name: the message, and 0; by instance: 8.
        refusals.push_back({"adapter command by port name", [] { return DisplayHBATargetInfoByDevWWPN(kUnknownWwpn.data(), 1); },
                            unknown_adapter, 0});
        refusals.push_back({"adapter command by instance", [] { return DisplayHBATargetInfoByDevNum(kUnknownInstance, 1); },
                            unknown_instance, 8});
        expect_refusals(refusals);
    });
}

// Every adapter port in list order; the result is the last port's (here
// the bare port's 119), which closes the XML report as its status.
TEST(TargetViewsOnToolList, AdapterPortCommands) {
    // Runs the commands over both ports and over one port by instance or name, as text, in menu
    // mode and as XML. The listed port comes first and the bare port last, which is what the
    // expected results rest on.
    vhtest::on_view_host(tool_host(true), [] {
        SDMDevice& listed = vhtest::port(kListedPort);
        const std::string no_targets =
            "No fabric attached devices on selected HBA " + std::to_string(vhtest::port(kBarePort).DeviceNumber) + "!";
        int result = -1;
        Lines lines = printed([&] { result = DisplayAllHBATargetInfo(1); });
        EXPECT_EQ(result, 119);
        for (std::uint32_t n = 1; n <= 3; ++n) {
            EXPECT_EQ(count_of(lines, line("Port Name", bktest::wwn(0x51, n))), 1u) << n;
            EXPECT_EQ(count_of(lines, line("Port ID", port_id_text(n))), 1u) << n;
        }
        EXPECT_EQ(count_of(lines, line("Port Name", bktest::wwn(0x52, 9))), 0u);
        EXPECT_EQ(count_of(lines, no_targets), 1u);

        // Menu mode: one pause after each adapter port (three targets give
        // no pause of their own).
        bMenu = 1;
        const Lines pieces = vhtest::console_of([&] { DisplayAllHBATargetInfo(1); });
        bMenu = 0;
        EXPECT_EQ(std::count(pieces.begin(), pieces.end(), std::string("\n\t\tPress <Enter> to continue: ")), 2);

        // The link-speed view of every port: the simulated driver's speed.
        lines = printed([&] { result = DisplayAllFCTargetLinkSpeedsAllHBAs(); });
        EXPECT_EQ(result, 119);
        // Three lines for the three targets of the listed port; the bare port adds none but still
        // sets the result to 119. The port ID check below confirms that this view leaves out the
        // identity lines.
        EXPECT_EQ(count_of(lines, line("Intelligent Interleave Factor", "10 Gbps")), 3u);
        EXPECT_EQ(count_of(lines, line("Port ID", port_id_text(1))), 0u);

        // Asked for alone, the listed port gives 0, because the bare port that turned the result
        // into 119 above is not visited.
        lines = printed([&] { result = DisplayHBATargetInfoByDevNum(listed.DeviceNumber, 1); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(count_of(lines, line("Port Name", bktest::wwn(0x51, 3))), 1u);
        lines = printed([&] { result = DisplayHBATargetInfoByDevWWPN(listed.DevicePortProperty.WWN, 0); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(count_of(lines, line("Intelligent Interleave Factor", "10 Gbps")), 3u);

        // XML: the report's closing status is the last port's result, with
        // the message when it is not 0. The report output refuses the
        // link-speed view on chip type 25 (121) for each port.
        struct XmlCase {
            const char* what;
            std::function<int()> call;
            int result;
            std::vector<std::string> statuses;
            std::vector<std::string> messages;
            bool targets_written;
        };
        const std::string refused = "Operation not supported or disabled with current HBA ";
        const std::string no_hba = "No compatible HBA(s) found in current system !";
        const std::string listed_refused = refused + std::to_string(listed.DeviceNumber) + " (BK-P1)!";
        const std::string bare_refused =
            refused + std::to_string(vhtest::port(kBarePort).DeviceNumber) + " (BK-P2)!";
        // The full view of all ports returns 0 here with a single status of 0, where the text mode
        // returned 119 over the same host. A refused link-speed view writes one status of 1 for
        // each of the two ports and then 121 with the message about no compatible adapter, so
        // three statuses stand beside three messages.
        const XmlCase xml_cases[] = {
            {"all ports", [] { return DisplayAllHBATargetInfo(1); }, 0, {"0"}, {}, true},
            {"all ports, link-speed view", [] { return DisplayAllHBATargetInfo(0); }, 121, {"1", "1", "121"},
             {listed_refused, bare_refused, no_hba}, false},
            {"all link speeds", [] { return DisplayAllFCTargetLinkSpeedsAllHBAs(); }, 121, {"1", "1", "121"},
             {listed_refused, bare_refused, no_hba}, false},
            {"one port by instance", [&] { return DisplayHBATargetInfoByDevNum(listed.DeviceNumber, 1); }, 0, {"0"}, {},
             true},
            {"one port by name", [&] { return DisplayHBATargetInfoByDevWWPN(listed.DevicePortProperty.WWN, 1); }, 0,
             {"0"}, {}, true},
        };
        for (const XmlCase& c : xml_cases) {
            SCOPED_TRACE(c.what);
            bXmlOutPut = 1;
            const std::string xml = written([&] { result = c.call(); });
            bXmlOutPut = 0;
            EXPECT_EQ(result, c.result);
            std::string errors;
            const xmltest::Doc doc = xmltest::parse(xml, &errors);
            ASSERT_TRUE(doc) << errors << xml;
            // Statuses and messages are compared in document order, so the two ports' refusals
            // must come before the closing one. On success the empty message list means that the
            // report has no ErrorMsg element at all.
            EXPECT_EQ(element_texts(doc, "Status"), c.statuses);
            EXPECT_EQ(element_texts(doc, "ErrorMsg"), c.messages);
            for (std::uint32_t n = 1; n <= 3; ++n)
                EXPECT_EQ(xml.find("<WWPN>" + bktest::wwn(0x51, n) + "</WWPN>") != std::string::npos, c.targets_written)
                    << n;
            // Searched without its tag, so that the null entry's port name may not turn up under
            // any element of the report.
            EXPECT_EQ(xml.find(bktest::wwn(0x52, 9)), std::string::npos);
        }
    });
}

}  // namespace
