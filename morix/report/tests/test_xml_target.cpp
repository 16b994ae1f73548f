// The target and LUN reports in both formats: target elements online,
// offline, unconfigured and NVMe with their security and congestion lines,
// the link-speed view, the port-wide target report with its refresh from
// the driver's table, LUN and namespace elements with their sizes and the
// record combinations, the udev element, and hostile texts from every value
// source parsed back as written. The test answers (bk_sd_answers) stand in
// for the FC library's link-speed and udev-name reads.
#include "xml_report_internal.h"

#include "morix/discovery.h"
#include "host_internal.h"
#include "ossimpl_internal.h"
#include "seams.h"
#include "morix/supportedversion.h"

#include "xml_test.h"

#include "../../inventory/tests/discovery_port.h"
#include "brenik/testing/sd_answers.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_port.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using nlohmann::json;

// Device IDs which the tests put into the port's chip property. The link-speed view treats them
// differently: the port-wide report refuses kChip9 and kChip25 but takes kChip12, while the
// single-target printer still asks the driver for kChip25 and leaves the line out for kChip9.
constexpr std::uint16_t kChip9 = 0x5432;
constexpr std::uint16_t kChip10 = 0x2422;
constexpr std::uint16_t kChip12 = 0x2532;
constexpr std::uint16_t kChip25 = 0x2261;
constexpr std::uint16_t kChip27 = 0x2281;
// Bit of TargetFlags that marks a target as NVMe. It is separate from the online bit 0x1, so OR it
// in to keep a target online, or assign it alone for an offline NVMe target.
constexpr std::uint32_t kNvme = 0x800;
// Passed as the "attrib" value of the simulated port in the congestion test.
constexpr std::uint32_t kScmV2 = 1u << 26;

// Fills a fixed-width field the way the records hold it: zero-padded, with no terminator when the
// text is as wide as the field. "BRENIK" in an 8-byte field leaves two zero bytes; longer text is
// cut at N. The clearing comes first so that nothing of an earlier, longer value remains.
template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}
// The same for byte arrays, which do not bind to the char overload.
template <std::size_t N>
void put(std::uint8_t (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// Copies a whole world-wide name over `wwn`, so the destination needs room for it. The reports
// write (0x20, 3) as 20:00:00:1e:6b:00:00:03: `first` gives the leading byte and `n` the last.
void name(std::uint8_t* wwn, std::uint8_t first, std::uint8_t n) {
    const auto bytes = bktest::wwn_bytes(first, n);
    std::memcpy(wwn, bytes.data(), bytes.size());
}

// The host's kernel release as the host facts seam reports it, read by the
// OS layer's initialisation (without the HBA library) and the host query.
void use_kernel(const char* release) {
    // The lambda keeps the pointer and not the text, so `release` must outlive the installed
    // source. The callers pass string literals, and the fixture's TearDown removes the source.
    morix::seams::set_host_facts_source([release] {
        return std::optional<morix::seams::HostFacts>(morix::seams::HostFacts{"Linux", "host", release, "x86_64"});
    });
    // Answers true whichever user runs the tests, so the initialisation does not depend on the
    // real account.
    morix::seams::set_root_check([] { return true; });
    // Writable arrays, because argv is an array of char* and string literals cannot be passed that
    // way. The null entry ends it as in a real command line, and the count of 2 leaves it out.
    char program[] = "tool";
    char skip[] = "-z";
    char* argv[] = {program, skip, nullptr};
    // A failed ASSERT leaves this helper but not the test that called it, so a caller that depends
    // on the kernel setting should check the outcome itself.
    ASSERT_EQ(OSSInitialize(2, argv), 0);
    getHostSystemType();
}

// The captured lines without their line feeds.
Lines captured_lines() {
    // Cuts the last character whatever it is, so this relies on captured lines ending in a line
    // feed; a line without one would lose a real character.
    Lines out;
    for (const std::string& l : xmltest::captured()) out.push_back(l.substr(0, l.size() - 1));
    return out;
}

// Searches the captured lines joined together, so a piece may be just the start of a line. That
// suits checks for absence: an attribute's name alone rules out the attribute with whatever value,
// where has_line would need the complete line.
bool has_text(const std::string& piece) {
    std::string all;
    for (const std::string& l : xmltest::captured()) all += l;
    return all.find(piece) != std::string::npos;
}

// Builds one adapter with one target and two LUNs by hand. The lists point at the fixture's own
// members, so no discovery or simulated driver table is involved, and a test can change a field in
// place just before it calls the report.
class XmlTargetTest : public xmltest::XmlTest {
protected:
    // Must stay repeatable without a TearDown in between: the hostile-value test calls it in its
    // loop to get fresh records for each planted value.
    void SetUp() override {
        XmlTest::SetUp();
        std::memset(&device_, 0, sizeof device_);
        // No port is opened for this record; the link-speed and udev reads get their replies from
        // sdanswers.
        device_.DeviceHandle = -1;
        device_.DeviceNumber = 3;
        // A chip on which the port-wide link-speed view is accepted. Tests of the refusal
        // overwrite it.
        device_.DeviceChipProperty.DeviceID = kChip12;
        device_.DeviceChipProperty.PortNumber = 1;
        put(device_.DeviceNodeProperty.Model, "BK-T");
        name(device_.DeviceNodeProperty.WWN, 0x20, 3);
        name(device_.DevicePortProperty.WWN, 0x21, 3);
        // The target and the LUNs are filled before they are linked, because both helpers zero the
        // whole record first. Linking earlier would lose the LUN list and the Next pointer.
        online_target(target_);
        lun(luns_[0], 3);
        lun(luns_[1], 4);
        luns_[0].Next = &luns_[1];
        // Count, head and tail. The report's LunCount and NamespaceCount come out as 2 from this
        // list.
        target_.TargetLunList = {2, &luns_[0], &luns_[1]};
        device_.DeviceTargetList = {1, &target_, &target_};
    }
    // The driver answers, the host facts, the root check and the version text live outside the
    // fixture. Without these resets one test's busy driver or 2.4 kernel would carry over into the
    // next.
    void TearDown() override {
        sdanswers::reset();
        morix::seams::set_host_facts_source({});
        morix::seams::set_root_check({});
        g_HostVersion[0] = '\0';
        XmlTest::TearDown();
    }

    // Target 7: online FCP disk, secure session with this port.
    static void online_target(SDMTarget& t, std::uint8_t n = 7) {
        std::memset(&t, 0, sizeof t);
        DISCTARGETPROPERTY& p = t.DiscTargetProperty;
        name(p.NodeWWN, 0x50, n);
        name(p.PortWWN, 0x51, n);
        p.PortID[0] = 0x20;
        p.PortID[1] = 0x01;
        p.PortID[2] = n;
        p.TargetID = 5;
        p.TargetType = 1;
        put(t.TargetVendorId, "BRENIK");
        put(t.TargetProductId, "ARRAY-1");
        put(t.TargetRevision, "1.0");
        // The state follows from these two flag fields. With TargetFlags 0x1 the target is written
        // as Online, with 0 as Offline; agent flags 0x1 together with multipath control 0x40 give
        // Unconfigured even though the online bit is still set.
        t.TargetAgentFlags = 0x2;
        t.TargetFlags = 0x1;
        t.TargetLoopID = 0x81;
        t.TargetType = 0;
        put(t.TargetSerialNumber, "SER123");
        // The report takes the serial number by this length and not by a terminator, so it has to
        // change together with the text.
        t.TargetSerialNumberLength = 6;
        // The secure-port entry counts for this target when both the port name and the port ID
        // match. A difference of one bit in either makes the report write its fixed "Unknown" and
        // "N/A" lines.
        std::memcpy(t.TargetSecurePort.RemoteWWPN, p.PortWWN, 8);
        std::memcpy(t.TargetSecurePort.RemotePID, p.PortID, 3);
        // Written as a Target: type 1 gives that word, and state 1 with an authentication state of
        // 0 to 5 gives a complete, enabled session.
        t.TargetSecurePort.RemoteType = 1;
        t.TargetSecurePort.RemoteState = 1;
        t.TargetSecurePort.AuthState = 2;
    }
    // LUN `n`: 999 MB of 512-byte blocks, a 4-byte world-wide name.
    static void lun(SDMLun& l, std::uint16_t n) {
        std::memset(&l, 0, sizeof l);
        l.LunID = n;
        put(l.LunVendorId, "BRENIK");
        put(l.LunProductId, "VOL-" + std::to_string(n));
        put(l.LunRevision, "2.1");
        const std::uint8_t wwuln[] = {0x60, 0x05, 0x08, 0xb4};
        std::memcpy(l.LunWWULN, wwuln, sizeof wwuln);
        // Four of the name's bytes are in use; a size of 0 would make the report write both the
        // name and the size as Unknown.
        l.LunWWULNSize = sizeof wwuln;
        // 2048 blocks of 512 bytes are 1 MB, so 999 x 2048 gives "999.00 MB". This is the last
        // whole number still written in MB: 1000 x 2048 already appears as "0.98 GB", which is
        // 1000 / 1024.
        l.LunLastBlock = 999ull * 2048;
        l.LunBlockLength = 512;
        // Number 3 gets sdc and all other numbers get sdd, so the two LUNs of the fixture differ
        // while further ones would share a name.
        put(l.LunOSDeviceName, n == 3 ? "/dev/sdc" : "/dev/sdd");
    }

    // Splits at line feeds, as captured_lines does for the report. Text after the last line feed
    // is dropped, so a golden file must end with one or its final line goes uncompared.
    static Lines golden_lines(const std::string& file) {
        Lines out;
        std::string text = xmltest::golden(file), line;
        for (const char c : text) {
            // std::exchange hands over the finished line and leaves `line` empty for the next one.
            if (c == '\n')
                out.push_back(std::exchange(line, {}));
            else
                line += c;
        }
        return out;
    }
    // The value of an attribute of the first element so named, parsed.
    static std::string parsed_attribute(const char* element, const char* attribute) {
        xmltest::Doc doc = parsed();
        if (!doc) return "<not parsed>";
        const xmlNode* node = xmltest::find_element(xmlDocGetRootElement(doc.get()), element);
        if (node == nullptr) return "<no element>";
        return xmltest::attribute(node, attribute);
    }
    // As parsed_attribute, but for the text between the element's tags, which the error message
    // needs.
    static std::string parsed_content(const char* element) {
        xmltest::Doc doc = parsed();
        if (!doc) return "<not parsed>";
        const xmlNode* node = xmltest::find_element(xmlDocGetRootElement(doc.get()), element);
        if (node == nullptr) return "<no element>";
        return xmltest::content(node);
    }

    // Plain records that own nothing: device_ points at target_, and target_ at luns_. A copied
    // device or target therefore shares the same children with the original.
    SDMDevice device_;
    SDMTarget target_;
    std::array<SDMLun, 2> luns_;
};

// ---- documents, byte for byte ----

TEST_F(XmlTargetTest, OnlineTargetDocumentInBothFormats) {
    EXPECT_EQ(XML_EmitSingleTargetInfo(&device_, &target_, 1, 1, 1, 1), 0);
    EXPECT_EQ(captured_lines(), golden_lines("target_online_detail_f1.xml"));
    parsed();
    clear();
    // The same entry point switches to the second format once this global is set. The captured
    // lines were cleared before, so the golden comparison sees one document.
    bXmlOutPut2 = 1;
    EXPECT_EQ(XML_EmitSingleTargetInfo(&device_, &target_, 1, 1, 1, 1), 0);
    EXPECT_EQ(captured_lines(), golden_lines("target_online_detail_f2.xml"));
    parsed();
}

TEST_F(XmlTargetTest, LunElementAsWritten) {
    XML_EmitOnlyThisLunInfo(&device_, &target_, &luns_[0]);
    EXPECT_EQ(captured_lines(), golden_lines("target_lun_f1.xml"));
    parsed();
}

TEST_F(XmlTargetTest, FirstFormCallUnderSecondFormatWritesWhatItsTwinWrites) {
    // In each pair the first call is the XML_2_ function, run with bXmlOutPut2 off, and the second
    // is the plain function, run with it on. Equal output shows that the plain name hands over
    // completely, and that the XML_2_ name does not need the switch.
    const std::vector<std::function<void()>> pairs[] = {
        {[&] { XML_2_EmitDeviceTargetInfo(&device_, nullptr, 1, 1, 1, 1, 1); },
         [&] { XML_EmitDeviceTargetInfo(&device_, nullptr, 1, 1, 1, 1, 1); }},
        {[&] { XML_2_EmitLunInfo(&device_, nullptr, nullptr, 1, 1, 1); },
         [&] { XML_EmitLunInfo(&device_, nullptr, nullptr, 1, 1, 1); }},
        {[&] { XML_2_EmitTargetInfo(&device_, nullptr, 1, 1, 0, 1); },
         [&] { XML_EmitTargetInfo(&device_, nullptr, 1, 1, 0, 1); }},
        {[&] { XML_2_EmitSpecificLunInfo(&device_, &target_, &luns_[1], 1, 1, 1); },
         [&] { XML_EmitSpecificLunInfo(&device_, &target_, &luns_[1], 1, 1, 1); }},
    };
    for (const auto& pair : pairs) {
        clear();
        pair[0]();
        const Lines twin = captured_lines();
        parsed();
        clear();
        bXmlOutPut2 = 1;
        pair[1]();
        // Switched off before the next pair, whose first call has to run without it.
        bXmlOutPut2 = 0;
        EXPECT_EQ(captured_lines(), twin);
        // Guards against both calls agreeing on the first format. The version line comes after the
        // four opening lines, hence index 4; at() throws on a short capture instead of reading
        // past its end.
        EXPECT_EQ(twin.at(4), "    <AppXmlVersion>2.0</AppXmlVersion>");
    }
}

// ---- target element lines ----

TEST_F(XmlTargetTest, TargetStatesByFormatAndView) {
    // `present` holds whole lines and `absent` holds pieces that may not occur anywhere in the
    // output. An empty `change` leaves the online target as it is.
    struct Case {
        const char* what;
        std::function<void(SDMTarget&)> change;
        int format;
        int detail;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Clears the NVMe bit along with the online bit; the case of an offline NVMe target has to put
    // it back.
    const auto offline = [](SDMTarget& t) { t.TargetFlags = 0; };
    // The online bit stays set, so these cases also show that the unconfigured state takes
    // precedence over it.
    const auto unconfigured = [](SDMTarget& t) {
        t.TargetAgentFlags = 0x1;
        t.TargetMultipathControl = 0x40;
    };
    // The revision is 8 characters and the serial 20, which fills both fields without a
    // terminator. Controller number 0x1A shows the difference in formats: "0x001a" in the first,
    // "0x1a" in the second, under differently spelled attribute names.
    const auto nvme = [](SDMTarget& t) {
        t.TargetFlags |= kNvme;
        put(t.NvmeTargetInfo.FWRevision, "FW012345");
        put(t.NvmeTargetInfo.Serial, "NVSERIAL000000000001");
        put(t.NvmeTargetInfo.NQN, "nqn.2014-08.com.brenik:array");
        t.NvmeTargetInfo.ControllerNumber = 0x1A;
    };
    // The NVMe rows also record which serial number is used: the first format writes the inquiry
    // one, SER123, and the second the NVMe one. A target that is NVMe by its discovered type alone
    // counts namespaces in the second format but still shows SER123.
    const Case cases[] = {
        {"online detail f1",
         {},
         1,
         1,
         {"\t\t<Info Path=\"0\"", "\t\tID=\"5\"", "\t\tDeviceStatus=\"Online\" />"},
         {"\t\tIntelligentInterleaveFactor", "\t\tRemoteType"}},
        {"online f1 hexadecimal id",
         [](SDMTarget& t) {
             // 0x1F is written as "1f" in the first format and as "31" in the second. The bus
             // number follows the same hexadecimal rule in the first format, giving path "1a".
             t.DiscTargetProperty.TargetID = 0x1F;
             t.DiscTargetProperty.BusNumber = 0x1A;
         },
         1,
         1,
         {"\t\tID=\"1f\"", "\t\t<Info Path=\"1a\""},
         {}},
        {"online f2 decimal id",
         [](SDMTarget& t) { t.DiscTargetProperty.TargetID = 0x1F; },
         2,
         1,
         {"\t\tID=\"31\""},
         {}},
        {"id 255 and device id 255",
         [](SDMTarget& t) {
             // 255 is a special value in both fields: the ID is written as 0 and the device ID as
             // N/A. The next case uses 254 to show that the neighbouring value is written
             // unchanged.
             t.DiscTargetProperty.TargetID = 255;
             t.TargetLoopID = 255;
         },
         1,
         1,
         {"\t\tID=\"0\"", "\t\tDeviceID=\"N/A\""},
         {}},
        {"id 254 shown", [](SDMTarget& t) { t.DiscTargetProperty.TargetID = 254; }, 2, 1, {"\t\tID=\"254\""}, {}},
        {"offline f1",
         offline,
         1,
         1,
         {"\t\t<Info Path=\"0x0\"", "\t\tDeviceStatus=\"Offline\" />", "\t\tLunCount=\"2\""},
         {"\t\tStorageNQN", "\t\tSerialNumber"}},
        {"offline f1 no detail",
         offline,
         1,
         0,
         {"\t\t<Info Vendor=\"BRENIK\"", "\t\tMaxTargetLinkSpeed=\"N/A\""},
         {"\t\t<Info Path"}},
        {"unconfigured f1", unconfigured, 1, 1, {"\t\tDeviceStatus=\"Unconfigured\" />"}, {}},
        {"unconfigured f2",
         unconfigured,
         2,
         1,
         {"\t\tRemoteType=\"Unknown\"", "\t\tSessionState=\"Auth unknown\"", "\t\tSecureMode=\"Disabled\"",
          "\t\tCongestionCurrentState=\"Unknown\" />", "\t\tDeviceStatus=\"Unconfigured\" />"},
         {}},
        {"offline f2 no detail",
         offline,
         2,
         0,
         {"\t\tMaxTargetLinkSpeed=\"N/A\"", "\t\tCongestionCurrentState=\"Unknown\" />",
          "\t\tDeviceStatus=\"Offline\" />"},
         {"\t\tRemoteType"}},
        {"nvme f1",
         nvme,
         1,
         1,
         {"\t\tRevision=\"FW012345\"", "\t\tStorageNQN=\"nqn.2014-08.com.brenik:array\"",
          "\t\tStorageCtlrId=\"0x001a\"", "\t\tSerialNumber=\"SER123\"", "\t\tLunCount=\"2\"",
          "\t\tType=\"NVMe Disk \""},
         {"\t\tNamespaceCount"}},
        {"nvme f2",
         nvme,
         2,
         1,
         {"\t\tStorageCtrlId=\"0x1a\"", "\t\tSerialNumber=\"NVSERIAL000000000001\"", "\t\tNamespaceCount=\"2\""},
         {"\t\tLunCount"}},
        {"nvme by discovered type only",
         [](SDMTarget& t) { t.DiscTargetProperty.TargetType = 2; },
         2,
         1,
         {"\t\tNamespaceCount=\"2\"", "\t\tSerialNumber=\"SER123\""},
         {}},
        {"offline nvme revision by flag",
         [&](SDMTarget& t) {
             // Plants the NVMe texts first and then drops the online bit. The flag alone is enough
             // for an offline target to take its revision from the NVMe firmware field.
             nvme(t);
             t.TargetFlags = kNvme;
         },
         1,
         1,
         {"\t\tRevision=\"FW012345\""},
         {}},
        {"offline ignores discovered type",
         [](SDMTarget& t) {
             // Discovered type 2 makes an online target count as NVMe, but not an offline one,
             // which keeps the inquiry revision "1.0".
             t.TargetFlags = 0;
             t.DiscTargetProperty.TargetType = 2;
         },
         2,
         1,
         {"\t\tRevision=\"1.0\""},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDMTarget t;
        online_target(t);
        // online_target has just zeroed the record. Borrowing the fixture's list gives the target
        // the two LUNs that the count lines expect.
        t.TargetLunList = target_.TargetLunList;
        // Calling an empty std::function would throw, and the first case has none.
        if (c.change) c.change(t);
        clear();
        if (c.format == 2)
            XML_2_EmitPrintSingleTargetInfo(&device_, &t, c.detail);
        else
            XML_EmitPrintSingleTargetInfo(&device_, &t, c.detail);
        for (const std::string& line : c.present) EXPECT_TRUE(has_line(line)) << line << "\n" << text();
        for (const std::string& piece : c.absent) EXPECT_FALSE(has_text(piece)) << piece << "\n" << text();
        parsed();
    }
}

// The expected texts follow three steps. With state 0 the authentication state decides: 0 and 1
// give N/A, 2 to 5 pending, 6 and above failed. With state 1 a value up to 5 means complete and a
// higher one unknown. Other states are unknown. Secure mode is Enabled just for the complete
// session.
TEST_F(XmlTargetTest, SessionStateBySecurePortEntry) {
    struct Case {
        std::uint8_t type, state, auth;
        const char *remote, *session, *mode;
    };
    // The rows sit on both sides of each limit, such as 1 and 2, or 5 and 6, so a comparison that
    // is off by one changes an expected text.
    const Case cases[] = {
        {1, 0, 0, "Target", "N/A", "Disabled"},
        {1, 0, 1, "Target", "N/A", "Disabled"},
        {2, 0, 2, "Initiator", "Auth pending", "Disabled"},
        {2, 0, 5, "Initiator", "Auth pending", "Disabled"},
        {0, 0, 6, "Unknown", "Auth failed", "Disabled"},
        {3, 0, 0xFF, "Unknown", "Auth failed", "Disabled"},
        {1, 1, 0, "Target", "Auth complete", "Enabled"},
        {1, 1, 5, "Target", "Auth complete", "Enabled"},
        {1, 1, 6, "Target", "Auth unknown", "Disabled"},
        {1, 2, 0, "Target", "Auth unknown", "Disabled"},
        {1, 0xFF, 3, "Target", "Auth unknown", "Disabled"},
    };
    for (const Case& c : cases) {
        // Braced to int because a std::uint8_t would go into the message as a character.
        SCOPED_TRACE(testing::Message() << int{c.state} << "/" << int{c.auth});
        target_.TargetSecurePort.RemoteType = c.type;
        target_.TargetSecurePort.RemoteState = c.state;
        target_.TargetSecurePort.AuthState = c.auth;
        clear();
        // Without detail on purpose: in the second format the security lines of an online target
        // belong to this view as well.
        XML_2_EmitPrintSingleTargetInfo(&device_, &target_, 0);
        EXPECT_TRUE(has_line(std::string("\t\tRemoteType=\"") + c.remote + "\""));
        EXPECT_TRUE(has_line(std::string("\t\tSessionState=\"") + c.session + "\""));
        EXPECT_TRUE(has_line(std::string("\t\tSecureMode=\"") + c.mode + "\""));
        parsed();
    }
}

TEST_F(XmlTargetTest, SecurePortEntryOfAnotherPortWritesTheFixedLines) {
    // One change breaks the port name and the other the port ID, so each half of the match is
    // tested with the other half still right.
    for (const auto& change : std::vector<std::function<void(SECUREPORTENTRY&)>>{
             [](SECUREPORTENTRY& e) { e.RemoteWWPN[7] ^= 1; }, [](SECUREPORTENTRY& e) { e.RemotePID[2] ^= 1; }}) {
        // Undoes the previous change, so that a single field differs at a time.
        online_target(target_);
        change(target_.TargetSecurePort);
        clear();
        XML_2_EmitPrintSingleTargetInfo(&device_, &target_, 1);
        EXPECT_TRUE(has_line("\t\tRemoteType=\"Unknown\""));
        EXPECT_TRUE(has_line("\t\tSessionState=\"N/A\""));
        EXPECT_TRUE(has_line("\t\tSecureMode=\"Disabled\""));
    }
}

// ---- link-speed view ----

TEST_F(XmlTargetTest, LinkSpeedViewByChipAndDriverAnswer) {
    // `calls` counts the reads that reach the driver, which separates a chip that is not asked
    // from one whose read failed.
    struct Case {
        std::uint16_t chip;
        std::uint32_t speed;
        bool fails;
        const char* line;  // null: no line
        int calls;
    };
    // The speed is written as hexadecimal digits without a prefix: 0x32 becomes "32" and not "50".
    // A failing read still gives the line, with N/A, while kChip9 gets no line and no read.
    const Case cases[] = {
        {kChip9, 0x16, false, nullptr, 0},
        {kChip10, 0x04, false, "\t\tIntelligentInterleaveFactor=\"4\"", 1},
        {kChip25, 0x32, false, "\t\tIntelligentInterleaveFactor=\"32\"", 1},
        {kChip25, 0, true, "\t\tIntelligentInterleaveFactor=\"N/A\"", 1},
    };
    for (const int format : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "format " << format << " chip " << c.chip);
            device_.DeviceChipProperty.DeviceID = c.chip;
            sdanswers::speed = c.speed;
            sdanswers::fixed_status = c.fails ? SD_ERR_NOT_SUPPORTED : 0;
            // Reset in the loop because the counter adds up over the cases and both formats.
            sdanswers::speed_calls = 0;
            clear();
            if (format == 2)
                XML_2_EmitPrintSingleTargetInfo(&device_, &target_, 0);
            else
                XML_EmitPrintSingleTargetInfo(&device_, &target_, 0);
            if (c.line != nullptr)
                EXPECT_TRUE(has_line(c.line)) << text();
            else
                EXPECT_FALSE(has_text("IntelligentInterleaveFactor")) << text();
            // A single read per element: a plain failure is not tried again, unlike the busy
            // answer in the next test.
            EXPECT_EQ(sdanswers::speed_calls, c.calls);
            EXPECT_TRUE(has_line("\t\t<Info Vendor=\"BRENIK\""));
            parsed();
        }
    }
}

TEST_F(XmlTargetTest, BusyDriverGivesNotAvailableAfterTenTries) {
    // The waits between the tries run on the virtual clock, so the 50 seconds checked below cost
    // no real time.
    brenik::timeseam::enable_virtual();
    device_.DeviceChipProperty.DeviceID = kChip25;
    // One busy answer for every try the report is allowed. If it tried once more it would get 0x16
    // and write "16", and the last check would fail.
    sdanswers::busy_answers = 10;
    sdanswers::speed = 0x16;  // what an eleventh try would have answered
    const std::int64_t seconds =
        brenik::testing::seconds_with_clock([&] { XML_EmitPrintSingleTargetInfo(&device_, &target_, 0); });
    EXPECT_EQ(sdanswers::speed_calls, 10);
    // Ten tries in 50 seconds come to five seconds for each, the last one included.
    EXPECT_EQ(seconds, 50);
    EXPECT_TRUE(has_line("\t\tIntelligentInterleaveFactor=\"N/A\""));
}

// ---- operations over one port ----

TEST_F(XmlTargetTest, NoDeviceResults) {
    // A missing device gives result 8 in all of these operations, but the output differs: the
    // single-target functions stay silent, while the target and device reports write the error
    // message.
    EXPECT_EQ(XML_EmitSingleTargetInfo(nullptr, &target_, 1, 1, 1, 1), 8);
    EXPECT_TRUE(lines().empty());
    XML_EmitPrintSingleTargetInfo(nullptr, &target_, 1);
    EXPECT_TRUE(lines().empty());

    EXPECT_EQ(XML_EmitTargetInfo(nullptr, nullptr, 1, 1, 1, 1), 8);
    EXPECT_TRUE(has_line("    <ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>"));
    EXPECT_TRUE(has_line("</Brenik>"));
    parsed();
    clear();
    // The third argument is 0 here, which leaves out the document lines, so the status block
    // stands alone. It has three lines, with the message between status and reboot.
    EXPECT_EQ(XML_EmitTargetInfo(nullptr, nullptr, 0, 1, 1, 1), 8);
    EXPECT_EQ(captured_lines(), (Lines{"    <Status> 1 </Status>",
                                       "    <ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>",
                                       "    <Reboot> 0 </Reboot>"}));
    clear();
    EXPECT_EQ(XML_EmitDeviceTargetInfo(nullptr, nullptr, 1, 1, 1, 1, 1), 8);
    const Lines got = captured_lines();
    // Four opening lines and the six compared below. It is an ASSERT because the iterators that
    // follow would run past the end of a shorter capture.
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(Lines(got.begin() + 4, got.end()),
              (Lines{"\t<HBA>", "\t</HBA>", "    <Status> 1 </Status>",
                     "    <ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>",
                     "    <Reboot> 0 </Reboot>", "</Brenik>"}));
    parsed();
}

TEST_F(XmlTargetTest, SingleTargetWrappersAsAsked) {
    // Without a target the wrappers are written around nothing. The adapter wrapper opens with a
    // bare HBA tag and then holds the adapter's own self-closing element, which is why HBA appears
    // twice at the start.
    EXPECT_EQ(XML_EmitSingleTargetInfo(&device_, nullptr, 0, 1, 1, 1), 0);
    EXPECT_EQ(captured_lines(),
              (Lines{"\t<HBA>",
                     "\t<HBA Instance=\"3\" HBAModel=\"BK-T\" HBAPort=\"1\" WWNN=\"20:00:00:1e:6b:00:00:03\" "
                     "WWPN=\"21:00:00:1e:6b:00:00:03\" />",
                     "\t<Target>", "\t</Target>", "\t</HBA>"}));
    clear();
    // With wrappers and adapter element switched off, the target's own element is the whole
    // output; checking the first and last lines proves that nothing surrounds it.
    EXPECT_EQ(XML_EmitSingleTargetInfo(&device_, &target_, 0, 0, 0, 1), 0);
    EXPECT_EQ(lines().front(), "\t\t<Info Path=\"0\"\n");
    EXPECT_EQ(lines().back(), "\t\tDeviceStatus=\"Online\" />\n");
}

TEST_F(XmlTargetTest, TargetInfoWritesTheAdapterElementWithoutWrapper) {
    // Both document and wrapper are off, yet the adapter element comes first: leaving out the HBA
    // wrapper does not leave out the adapter's description.
    EXPECT_EQ(XML_EmitTargetInfo(&device_, nullptr, 0, 0, 1, 1), 0);
    ASSERT_FALSE(lines().empty());
    EXPECT_TRUE(lines().front().starts_with("\t<HBA Instance=\"3\""));
    EXPECT_FALSE(has_line("\t<HBA>"));
    EXPECT_FALSE(has_line("\t<Target>"));
    parsed();
}

TEST_F(XmlTargetTest, LinkSpeedViewRefusedOutsideItsChips) {
    // Both are refused for the whole port, although the single-target printer does ask the driver
    // on kChip25. The chip check therefore sits in the port-wide report and has to stay there.
    for (const std::uint16_t chip : {kChip9, kChip25}) {
        device_.DeviceChipProperty.DeviceID = chip;
        for (const int format : {1, 2}) {
            clear();
            bXmlOutPut2 = format == 2;
            // The last argument, 0, asks for the link-speed view; 1 would give the detail view. A
            // refusal returns 121 and writes its message in either format.
            EXPECT_EQ(XML_EmitDeviceTargetInfo(&device_, nullptr, 1, 1, 1, 0, 0), 121);
            bXmlOutPut2 = 0;
            EXPECT_TRUE(
                has_line("    <ErrorMsg> Operation not supported or disabled with current HBA 3 (BK-T)! "
                         "</ErrorMsg>"))
                << text();
            EXPECT_FALSE(has_line("\t<Target>"));
            // The counter is not reset within the loops, so zero here means that none of the
            // refused calls so far reached the driver.
            EXPECT_EQ(sdanswers::speed_calls, 0);
            parsed();
        }
    }
    // The counterpart on an accepted chip: speed 0x08 is written as "8", and the status lines
    // appear even though document and wrappers were not asked for.
    device_.DeviceChipProperty.DeviceID = kChip12;
    clear();
    sdanswers::speed = 0x08;
    EXPECT_EQ(XML_EmitDeviceTargetInfo(&device_, nullptr, 0, 0, 0, 1, 0), 0);
    EXPECT_TRUE(has_line("\t\tIntelligentInterleaveFactor=\"8\""));
    EXPECT_TRUE(has_line("    <Status> 0 </Status>"));
    EXPECT_FALSE(has_text("ErrorMsg"));
}

TEST_F(XmlTargetTest, TargetsBeyondTheCountGetOnlyTheirWrappers) {
    SDMTarget second;
    online_target(second, 8);
    target_.Next = &second;
    // The count says 1 although two targets are linked. The report walks the links for the
    // wrappers but stops writing target elements at the count, so the second target ends up with
    // its names and no Info element.
    device_.DeviceTargetList = {1, &target_, &second};
    EXPECT_EQ(XML_EmitDeviceTargetInfo(&device_, nullptr, 0, 0, 1, 0, 1), 0);
    const Lines got = captured_lines();
    const Lines tail = {"\t<Target>", "\t\t<WWNN>50:00:00:1e:6b:00:00:08</WWNN>",
                        "\t\t<WWPN>51:00:00:1e:6b:00:00:08</WWPN>", "\t</Target>"};
    ASSERT_GE(got.size(), tail.size());
    EXPECT_EQ(Lines(got.end() - 4, got.end()), tail);
    // One online element in the whole output belongs to the first target, which the tail
    // comparison alone would not show.
    EXPECT_EQ(std::count(got.begin(), got.end(), "\t\tDeviceStatus=\"Online\" />"), 1);
    parsed();
}

// ---- LUN elements ----

TEST_F(XmlTargetTest, LunSizesNamesAndNamespaces) {
    struct Case {
        const char* what;
        std::function<void(SDMLun&)> change;
        int format;
        std::vector<std::string> present;
    };
    // The size has two units, so 2 TB is written as 2048.00 GB. Its 2048 x 1024 x 2048 blocks are
    // 2 to the power 32, one more than 32 bits can hold, which also checks the 64-bit arithmetic.
    // In the last row, byte 0x21 holds the device type in its low five bits, 1, and a qualifier
    // above them that must be masked off.
    const Case cases[] = {
        {"999 MB", {}, 1, {"\t\tSize=\"999.00 MB\""}},
        {"1000 MB", [](SDMLun& l) { l.LunLastBlock = 1000ull * 2048; }, 1, {"\t\tSize=\"0.98 GB\""}},
        {"2 TB", [](SDMLun& l) { l.LunLastBlock = 2048ull * 1024 * 2048; }, 2, {"\t\tSize=\"2048.00 GB\""}},
        {"no world-wide name",
         [](SDMLun& l) { l.LunWWULNSize = 0; },
         1,
         {"\t\tWWULN=\"Unknown\"", "\t\tSize= \"Unknown\""}},
        {"size past the name's field",
         [](SDMLun& l) {
             // The stated size, 200, is larger than the 32 bytes filled here. The expected name
             // has 32 bytes, so the report must limit the size to its field.
             std::memset(l.LunWWULN, 0xAB, 32);
             l.LunWWULNSize = 200;
         },
         1,
         {"\t\tWWULN=\"ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:"
          "ab\""}},
        {"namespace f1",
         [](SDMLun& l) {
             // LunFlags 1 turns the element into a Namespace, whose revision comes from the NVMe
             // field instead of the inquiry one.
             l.LunFlags = 1;
             // Above 32767, so the ID would come out negative if it were handled as a signed
             // 16-bit number.
             l.LunID = 40000;
             put(l.NvmeLunRevision, "NR123456");
         },
         1,
         {"\t<Namespace ID=\"40000\"", "\t\tRevision=\"NR123456\""}},
        {"namespace f2",
         [](SDMLun& l) {
             l.LunFlags = 1;
             put(l.NvmeLunRevision, "NR1");
         },
         2,
         {"\t<Namespace ID=\"3\"", "\t\tRevision=\"NR1\""}},
        {"type from the peripheral byte",
         [](SDMLun& l) { l.LunInquiryHeader[0] = 0x21; },
         2,
         {"\t\tType=\"SSC-2 Sequential-access device (e.g. magnetic tape)\"", "\t\tOSLunName=\"/dev/sdc\"/>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDMLun l;
        lun(l, 3);
        if (c.change) c.change(l);
        clear();
        if (c.format == 2)
            XML_2_EmitOnlyThisLunInfo(&device_, &target_, &l);
        else
            XML_EmitOnlyThisLunInfo(&device_, &target_, &l);
        for (const std::string& line : c.present) EXPECT_TRUE(has_line(line)) << line << "\n" << text();
        parsed();
    }
    clear();
    // A missing LUN writes nothing at all, not even an empty element.
    XML_EmitOnlyThisLunInfo(&device_, &target_, nullptr);
    EXPECT_TRUE(lines().empty());
}

TEST_F(XmlTargetTest, LinuxTwoFourKernelWritesNoOperatingSystemName) {
    use_kernel("2.4.21-37.EL");
    // Confirms that the release was taken in before the output is judged; a failed ASSERT inside
    // use_kernel would not stop this test.
    ASSERT_EQ(isLinux24Kernel(), 1);
    XML_EmitOnlyThisLunInfo(&device_, &target_, &luns_[0]);
    // The type line closes the element here. On other kernels the OS name comes last and carries
    // the closing "/>", so leaving that name out has to move the closing to this line, or the
    // element would stay open.
    EXPECT_EQ(captured_lines().back(), "\t\tType=\"SBC-2 Direct access block device (e.g. magnetic disk)\"/>");
    EXPECT_FALSE(has_text("OSLunName"));
    parsed();
    clear();
    XML_EmitOnlyThisLunUdevInfo(&device_, &target_, &luns_[0]);
    // The udev element keeps its OS name line and writes N/A, unlike the LUN element, which drops
    // the line.
    EXPECT_TRUE(has_line("\t\tOS_LUN_Name=\"N/A\""));
    parsed();
    clear();
    // Replaces the facts and initialises again within the same test, which shows that the kernel
    // check follows the current release.
    use_kernel("5.14.0");
    XML_EmitOnlyThisLunUdevInfo(&device_, &target_, &luns_[0]);
    EXPECT_TRUE(has_line("\t\tOS_LUN_Name=\"/dev/sdc\""));
}

// Runs the LUN report over combinations of given and missing records. A target or a LUN alone is
// an error with result 1 and no output; an adapter, with or without a target, or a target together
// with its LUN is enough to write a report.
TEST_F(XmlTargetTest, LunRecordCombinations) {
    struct Case {
        const char* what;
        const SDMDevice* device;
        const SDMTarget* target;
        const SDMLun* lun;
        int adapter, wrapper;
        int result;
        Lines expected;  // without the document lines
    };
    // The long run of spaces between the two names is part of the line as the report writes it, so
    // the comparison needs it exactly.
    const std::string short_element =
        "        <HBA Port=\"3\" WWNN=\"20:00:00:1e:6b:00:00:03\"         "
        "WWPN=\"21:00:00:1e:6b:00:00:03\" />";
    const Lines target_open = {"\t<Target>", "\t\t<WWNN>50:00:00:1e:6b:00:00:07</WWNN>",
                               "\t\t<WWPN>51:00:00:1e:6b:00:00:07</WWPN>"};
    const Case cases[] = {
        {"target alone", nullptr, &target_, nullptr, 1, 1, 1, {}},
        {"LUN alone", nullptr, nullptr, &luns_[0], 1, 1, 1, {}},
        {"adapter, LUN ignored, no adapter wrapper", &device_, nullptr, &luns_[1], 0, 0, 0, {"\t<Target>"}},
        {"adapter with wrapper", &device_, nullptr, nullptr, 1, 0, 0, {"     <HBA> ", short_element, "\t<Target>"}},
        {"adapter and target, no wrapper", &device_, &target_, nullptr, 1, 0, 0, {"\t<LUN ID=\"3\""}},
        {"adapter and target with wrapper", &device_, &target_, nullptr, 1, 1, 0, {"\t<Target>"}},
        {"target and LUN without adapter", nullptr, &target_, &luns_[1], 1, 1, 0, {"     <HBA> ", "\t<Target>"}},
        {"target and LUN, no wrappers", &device_, &target_, &luns_[1], 0, 0, 0, {"\t<LUN ID=\"4\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        EXPECT_EQ(XML_EmitLunInfo(c.device, c.target, c.lun, 1, c.adapter, c.wrapper), c.result);
        // An error writes no document frame either, so there is nothing further to compare for
        // these rows.
        if (c.result != 0) {
            EXPECT_TRUE(lines().empty());
            continue;
        }
        const Lines got = captured_lines();
        // Four opening lines, the expected ones and three closing lines. Checked first so that the
        // iterator ranges below stay inside the capture.
        ASSERT_GE(got.size(), 4u + c.expected.size() + 3u);
        // Compares just the start of the body: enough to show which wrapper or element comes first
        // for this combination.
        EXPECT_EQ(Lines(got.begin() + 4, got.begin() + 4 + static_cast<long>(c.expected.size())), c.expected);
        EXPECT_EQ(Lines(got.end() - 3, got.end()),
                  (Lines{"    <Status> 0 </Status>", "    <Reboot> 0 </Reboot>", "</Brenik>"}));
        parsed();
    }
    // One LUN element per LUN of the target, in list order.
    clear();
    // Without document lines the target wrapper starts at index 0. Its three lines put the first
    // LUN at index 3.
    XML_EmitLunInfo(&device_, &target_, nullptr, 0, 0, 1);
    const Lines got = captured_lines();
    EXPECT_EQ(Lines(got.begin(), got.begin() + 3), target_open);
    EXPECT_EQ(got[3], "\t<LUN ID=\"3\"");
    EXPECT_EQ(std::count(got.begin(), got.end(), "\t<LUN ID=\"4\""), 1);
    EXPECT_EQ(got.back(), "\t</Target>");
}

// Without records every adapter of the tool device list is written, each
// in the short adapter wrapper and each target in its wrapper, whatever the
// flags say.
TEST_F(XmlTargetTest, EveryAdapterOfTheToolListWithoutRecords) {
    // Copied while device_.Next is still null. If it were copied after the link below is made, the
    // second adapter would point at itself and the list would have no end. The copy also keeps the
    // names, so the adapters differ in their number, 3 and 4.
    SDMDevice second = device_;
    second.DeviceNumber = 4;
    SDMTarget other;
    // This target has no LUNs, so LUN 3 may appear once in the output; twice would mean that the
    // second adapter wrote the first one's target.
    online_target(other, 8);
    second.DeviceTargetList = {1, &other, &other};
    device_.Next = &second;
    SDMDeviceList* list = GetMyDeviceList();
    // The tool's list is shared by the whole process and is about to point at local records. It is
    // put back before the first check, so that no later test follows pointers to objects that are
    // gone.
    const SDMDeviceList kept = *list;
    *list = {2, &device_, &second};
    const int result = XML_EmitLunInfo(nullptr, nullptr, nullptr, 0, 0, 0);
    *list = kept;
    EXPECT_EQ(result, 0);
    const Lines got = captured_lines();
    const Lines hba = {"     <HBA> ", "     </HBA> "};
    EXPECT_EQ(std::count(got.begin(), got.end(), hba[0]), 2);
    EXPECT_EQ(std::count(got.begin(), got.end(), hba[1]), 2);
    EXPECT_EQ(std::count(got.begin(), got.end(), "\t<Target>"), 2);
    EXPECT_EQ(std::count(got.begin(), got.end(), "\t<LUN ID=\"3\""), 1);
    EXPECT_TRUE(
        has_line("        <HBA Port=\"4\" WWNN=\"20:00:00:1e:6b:00:00:03\"         "
                 "WWPN=\"21:00:00:1e:6b:00:00:03\" />"));
    // With the document flag off no status lines follow, so the report ends with the wrapper of
    // the last adapter.
    EXPECT_EQ(got.back(), "     </HBA> ");
    parsed();
}

TEST_F(XmlTargetTest, SpecificLunWrappersAndNoStatus) {
    // Without a LUN the wrappers remain and the place between them stays empty. Unlike the LUN
    // report, this one closes the document without status and reboot lines.
    EXPECT_EQ(XML_EmitSpecificLunInfo(&device_, &target_, nullptr, 1, 1, 1), 0);
    const Lines got = captured_lines();
    EXPECT_EQ(
        Lines(got.begin() + 4, got.end()),
        (Lines{"     <HBA> ",
               "        <HBA Port=\"3\" WWNN=\"20:00:00:1e:6b:00:00:03\"         WWPN=\"21:00:00:1e:6b:00:00:03\" />",
               "\t<Target>", "\t\t<WWNN>50:00:00:1e:6b:00:00:07</WWNN>", "\t\t<WWPN>51:00:00:1e:6b:00:00:07</WWPN>",
               "\t</Target>", "     </HBA> ", "</Brenik>"}));
    parsed();
}

// ---- udev element ----

TEST_F(XmlTargetTest, PersistentNames) {
    // `name` is what the driver would answer and `line` the closing line expected for it.
    struct Case {
        const char* what;
        std::uint8_t peripheral;
        SDStatusCode status;
        std::string name;
        std::string line;
    };
    // Two outcomes without a name are kept apart: status 0x20000078 means that there is no entry
    // and gives an empty value, while another failure gives N/A. The controller row has a name
    // ready, so the text "Unsupported" shows that the device type, and not the driver's answer,
    // decides.
    const Case cases[] = {
        {"names from the driver", 0x00, 0, "disk-a;disk-b", "\t\tPersistent_LUN_Name=\"disk-a;disk-b\"/>"},
        {"no entry", 0x00, 0x20000078u, "", "\t\tPersistent_LUN_Name=\"\"/>"},
        {"driver failure", 0x00, SD_ERR_NOT_SUPPORTED, "", "\t\tPersistent_LUN_Name=\"N/A\"/>"},
        {"storage array controller", 0x0C, 0, "never-asked", "\t\tPersistent_LUN_Name=\"Unsupported\"/>"},
    };
    sdanswers::udev_answers = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        luns_[0].LunInquiryHeader[0] = c.peripheral;
        sdanswers::udev_status = c.status;
        sdanswers::udev_name = c.name;
        clear();
        XML_EmitOnlyThisLunUdevInfo(&device_, &target_, &luns_[0]);
        const Lines got = captured_lines();
        // A udev element has seven lines: the opening one, five more up to the OS name, and the
        // persistent name that closes it. The fixed size keeps the indexes below valid.
        ASSERT_EQ(got.size(), 7u);
        EXPECT_EQ(got[0], "\t<LUN ID=\"3\"");
        EXPECT_EQ(got[5], "\t\tOS_LUN_Name=\"/dev/sdc\"");
        EXPECT_EQ(got[6], c.line);
        parsed();
    }
    // Each call lacks one of the three records, and a single missing one is enough to write
    // nothing.
    clear();
    XML_EmitOnlyThisLunUdevInfo(nullptr, &target_, &luns_[0]);
    XML_EmitOnlyThisLunUdevInfo(&device_, nullptr, &luns_[0]);
    XML_EmitOnlyThisLunUdevInfo(&device_, &target_, nullptr);
    EXPECT_TRUE(lines().empty());
}

TEST_F(XmlTargetTest, UdevReportFollowsTheChosenFormatsFrame) {
    sdanswers::udev_answers = true;
    sdanswers::udev_name = "disk-a";
    luns_[1].LunFlags = 1;  // namespaces are not told apart here
    EXPECT_EQ(XML_EmitUdevLunInfo(&device_, &target_, nullptr, 1, 1, 1), 0);
    // Four document lines, three that open the target, two LUN elements of seven lines, one that
    // closes the target and three at the end, 25 in total. No adapter wrapper is counted, because
    // none is written when adapter and target are both given.
    EXPECT_EQ(lines().size(), 4u + 3u + 14u + 1u + 3u);
    EXPECT_FALSE(has_text("AppXmlVersion"));
    EXPECT_FALSE(has_text("Namespace"));
    parsed();
    clear();
    // The second format puts its own frame around the same elements: the version line and the
    // storage type appear here but not in the first format.
    bXmlOutPut2 = 1;
    EXPECT_EQ(XML_EmitUdevLunInfo(&device_, &target_, nullptr, 1, 1, 1), 0);
    EXPECT_TRUE(has_line("    <AppXmlVersion>2.0</AppXmlVersion>"));
    EXPECT_TRUE(has_line("\t\t<StorageType>FCP Disk</StorageType>"));
    EXPECT_EQ(XML_EmitUdevLunInfo(nullptr, &target_, nullptr, 1, 1, 1), 1);
    parsed();
}

// ---- hostile and full-width values ----

const std::string kHostile = "A&B<C>\"D'E\t\n\x01\xE9";

// What a parser gives back of a value written by the report: control bytes
// below 0x20 other than tab, line feed and carriage return as '?', the
// ISO-8859-1 bytes in UTF-8.
std::string parsed_back(std::string_view written) {
    // The byte 0xE9 shows the UTF-8 step: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9. Tab and line
    // feed are expected back unchanged; since an XML parser turns a raw one in an attribute into a
    // space, the report has to write them as character references.
    std::string out;
    for (const char ch : written) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            out += '?';
        else if (c >= 0x80) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else
            out += ch;
    }
    return out;
}

TEST_F(XmlTargetTest, HostileValuesFromEverySourceParseBackAsWritten) {
    // `plant` puts a value into one source, `emit` runs a report that writes it, and element and
    // attribute say where to read it back. `width` is the size of the field, which limits how much
    // of the text can return.
    struct Case {
        const char* what;
        std::size_t width;
        std::function<void(std::string_view)> plant;
        std::function<void()> emit;
        const char* element;
        const char* attribute;  // null: the element's content
    };
    sdanswers::udev_answers = true;
    const auto target_f2 = [&] { XML_2_EmitPrintSingleTargetInfo(&device_, &target_, 1); };
    const auto target_f1 = [&] { XML_EmitPrintSingleTargetInfo(&device_, &target_, 1); };
    const auto lun_f1 = [&] { XML_EmitOnlyThisLunInfo(&device_, &target_, &luns_[0]); };
    const auto nvme = [&] { target_.TargetFlags |= kNvme; };
    const Case cases[] = {
        {"inquiry vendor", 8, [&](std::string_view v) { put(target_.TargetVendorId, v); }, target_f1, "Info", "Vendor"},
        {"inquiry product", 16, [&](std::string_view v) { put(target_.TargetProductId, v); }, target_f2, "Info",
         "ProductID"},
        {"inquiry revision", 4, [&](std::string_view v) { put(target_.TargetRevision, v); }, target_f1, "Info",
         "Revision"},
        {"serial number", 64,
         [&](std::string_view v) {
             put(target_.TargetSerialNumber, v);
             // The length must follow the planted text; with the old length of 6 the rest of the
             // value would be cut off.
             target_.TargetSerialNumberLength = static_cast<std::uint32_t>(v.size());
         },
         target_f1, "Info", "SerialNumber"},
        {"NQN", 256,
         [&](std::string_view v) {
             // The NVMe texts are written for a target with the NVMe flag, so the flag is set
             // again for each value after the records are rebuilt.
             nvme();
             put(target_.NvmeTargetInfo.NQN, v);
         },
         target_f2, "Info", "StorageNQN"},
        {"NVMe serial", 20,
         [&](std::string_view v) {
             nvme();
             put(target_.NvmeTargetInfo.Serial, v);
         },
         target_f2, "Info", "SerialNumber"},
        {"NVMe firmware revision", 8,
         [&](std::string_view v) {
             nvme();
             put(target_.NvmeTargetInfo.FWRevision, v);
         },
         target_f1, "Info", "Revision"},
        {"LUN vendor", 8, [&](std::string_view v) { put(luns_[0].LunVendorId, v); }, lun_f1, "LUN", "Vendor"},
        {"LUN product", 16, [&](std::string_view v) { put(luns_[0].LunProductId, v); }, lun_f1, "LUN", "Product"},
        {"LUN revision", 4, [&](std::string_view v) { put(luns_[0].LunRevision, v); }, lun_f1, "LUN", "Revision"},
        {"namespace revision", 8,
         [&](std::string_view v) {
             luns_[0].LunFlags = 1;
             put(luns_[0].NvmeLunRevision, v);
         },
         lun_f1, "Namespace", "Revision"},
        {"OS device name", 256, [&](std::string_view v) { put(luns_[0].LunOSDeviceName, v); }, lun_f1, "LUN",
         "OSLunName"},
        {"udev name", 252, [&](std::string_view v) { sdanswers::udev_name = std::string(v); },
         [&] { XML_EmitOnlyThisLunUdevInfo(&device_, &target_, &luns_[0]); }, "LUN", "Persistent_LUN_Name"},
        {"model in the refusal", 32,
         [&](std::string_view v) {
             device_.DeviceChipProperty.DeviceID = kChip25;  // no link-speed view
             put(device_.DeviceNodeProperty.Model, v);
         },
         [&] { XML_EmitDeviceTargetInfo(&device_, nullptr, 1, 1, 1, 1, 0); }, "ErrorMsg", nullptr},
    };
    // The hostile text, and its bytes rotated so that narrow fields see
    // each of them.
    std::vector<std::string> values;
    // The text has 14 bytes, and shifts of 0, 4, 8 and 12 give four values. A 4-byte field then
    // sees bytes 0 to 3, 4 to 7, 8 to 11, and finally 12 and 13 followed by the first two, so none
    // is missed.
    for (std::size_t shift = 0; shift < kHostile.size(); shift += 4)
        values.push_back(kHostile.substr(shift) + kHostile.substr(0, shift));
    for (const Case& c : cases) {
        for (const std::string& value : values) {
            SCOPED_TRACE(testing::Message() << c.what << " [" << value << "]");
            // Rebuilds the records, because the previous case may have left an NVMe flag, a
            // namespace flag or another chip behind. It does not reset the driver answers, which
            // are therefore set again right after it.
            SetUp();
            sdanswers::udev_answers = true;
            sdanswers::udev_status = 0;
            // Cut to the field's width before planting, so that the expected value is what the
            // field can really hold.
            const std::string planted = value.substr(0, c.width);
            c.plant(planted);
            clear();
            c.emit();
            const std::string got =
                c.attribute != nullptr ? parsed_attribute(c.element, c.attribute) : parsed_content(c.element);
            if (c.attribute != nullptr) {
                EXPECT_EQ(got, parsed_back(planted));
            } else {
                // The model is part of a longer message, so the whole message is compared. The
                // spaces around it are those the report writes inside the ErrorMsg tags.
                const std::string message = "Operation not supported or disabled with current HBA 3 (" + planted + ")!";
                EXPECT_EQ(got, " " + parsed_back(message) + " ");
            }
        }
    }
}

TEST_F(XmlTargetTest, FullWidthFieldsAreReadWithinTheirWidthAndLinesStayWhole) {
    // Every fixed field filled to its last byte: no terminator anywhere.
    target_.TargetFlags |= kNvme;
    std::memset(target_.TargetVendorId, 'V', 8);
    std::memset(target_.TargetProductId, 'P', 16);
    std::memset(target_.TargetRevision, 'R', 4);
    std::memset(target_.NvmeTargetInfo.Serial, 'S', 20);
    std::memset(target_.NvmeTargetInfo.FWRevision, 'F', 8);
    std::memset(target_.NvmeTargetInfo.NQN, 'q', 256);
    // The bytes in this field are made visible too: if a read of an NVMe text ran on into it, X
    // characters would turn up in the output instead of a silent end.
    std::memset(target_.NvmeTargetInfo.Reserved, 'X', sizeof target_.NvmeTargetInfo.Reserved);
    std::memset(target_.TargetSerialNumber, 'N', 64);
    target_.TargetSerialNumberLength = 1000;  // more than the field holds
    XML_2_EmitPrintSingleTargetInfo(&device_, &target_, 1);
    EXPECT_TRUE(has_line("\t\tVendor=\"VVVVVVVV\""));
    EXPECT_TRUE(has_line("\t\tProductID=\"" + std::string(16, 'P') + "\""));
    // The F of the firmware field and not the R of the inquiry revision, because the target is
    // NVMe.
    EXPECT_TRUE(has_line("\t\tRevision=\"FFFFFFFF\""));
    EXPECT_TRUE(has_line("\t\tStorageNQN=\"" + std::string(256, 'q') + "\""));
    EXPECT_TRUE(has_line("\t\tSerialNumber=\"" + std::string(20, 'S') + "\""));
    parsed();
    clear();
    XML_EmitPrintSingleTargetInfo(&device_, &target_, 1);
    // The first format takes the inquiry serial number for an NVMe target as well. The stated
    // length of 1000 has to be limited to the field's 64 bytes.
    EXPECT_TRUE(has_line("\t\tSerialNumber=\"" + std::string(64, 'N') + "\""));
    EXPECT_TRUE(has_line("\t\tRevision=\"FFFFFFFF\""));
    clear();
    // A 256-character NQN of escapable characters: the line grows, whole.
    std::memset(target_.NvmeTargetInfo.NQN, '&', 256);
    XML_EmitPrintSingleTargetInfo(&device_, &target_, 0);
    std::string expected = "\t\tStorageNQN=\"";
    // Each character grows to five, so the value alone takes 1280 characters. A line buffer sized
    // for the plain 256 would cut it, and the parsed value below would be shorter or fail to
    // parse.
    for (int i = 0; i < 256; ++i) expected += "&amp;";
    EXPECT_TRUE(has_line(expected + "\""));
    EXPECT_EQ(parsed_attribute("Info", "StorageNQN"), std::string(256, '&'));

    clear();
    SDMLun& l = luns_[0];
    std::memset(l.LunVendorId, 'v', 8);
    std::memset(l.LunProductId, 'p', 16);
    std::memset(l.LunRevision, 'r', 4);
    std::memset(l.LunOSDeviceName, 'o', 256);
    // Four non-zero bytes, so this value cannot serve as a terminator for an OS name that fills
    // its field.
    l.LunOSValue2 = 0x41414141;
    XML_EmitOnlyThisLunInfo(&device_, &target_, &l);
    EXPECT_TRUE(has_line("\t\tVendor=\"vvvvvvvv\""));
    EXPECT_TRUE(has_line("\t\tProduct=\"" + std::string(16, 'p') + "\""));
    EXPECT_TRUE(has_line("\t\tRevision=\"rrrr\""));
    // The closing "/>" directly after 256 characters shows that the name ended at its width and
    // the line was still finished.
    EXPECT_TRUE(has_line("\t\tOSLunName=\"" + std::string(256, 'o') + "\"/>"));
    parsed();
}

// ---- over the simulated host ----

// One port (chip type 25) with the driver's congestion support; the test
// builds the record of it and its targets through discovery.
class XmlTargetHostTest : public xmltest::XmlTest {
protected:
    // Waits during discovery and reports use the virtual clock.
    void SetUp() override {
        XmlTest::SetUp();
        brenik::timeseam::enable_virtual();
    }
    void TearDown() override {
        // The record goes first, while the simulated host it was opened on is still in place;
        // after that the injections and the description are put back for later tests.
        device_.reset();
        bksim::clear_injections();
        bksim::use_default_description();
        XmlTest::TearDown();
    }
    // Replaces the host and opens its first port. The old record is released before the state is
    // reset, for the same reason as in TearDown, so a test may call this repeatedly in a loop.
    // Pointers to targets of the earlier record are invalid afterwards.
    void load(const json& description) {
        device_.reset();
        bksim::clear_injections();
        bksim::reset_state();
        bktest::use_host(description);
        device_ = disctest::open_record(0);
        ASSERT_NE(device_, nullptr);
        // Fills the target list that the tests walk; until then there is just the opened port.
        ASSERT_EQ(RetrieveTargetSummaryForDevice(device_.get()), 0);
    }
    disctest::OwnedDevice device_;
};

TEST_F(XmlTargetHostTest, CongestionLinesByFabricModeAndTargetState) {
    struct Case {
        int fabric_flags;
        int state;
        int integrity;
        const char* current;
        const char* events;
    };
    // The last row has state 0, which reads as Healthy in the first one, but gives Unknown because
    // the fabric flags are 0. The events line does not depend on those flags: its count of 3 still
    // gives Yes. For the counts used here 0 and 1 mean No, 2 and 3 Yes.
    const Case cases[] = {{5, 0, 1, "Healthy", "No"},
                          {5, 1, 2, "Congested", "Yes"},
                          {5, 7, 0, "Unknown", "No"},
                          {0, 0, 3, "Unknown", "Yes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fabric_flags << "/" << c.state);
        const json target = disctest::numbered_target(1);
        load(disctest::one_port_host(
            "S1", kChip25, json::array({target}),
            {{"attrib", kScmV2}, {"scm_v2", {{"scm_fabric_connection_flags", c.fabric_flags}}}}));
        SDMTarget* t = device_->DeviceTargetList.Head;
        ASSERT_NE(t, nullptr);
        // Set after load, which builds new records and would discard them. The printer reads them
        // from the record, so no refresh overwrites them here.
        t->DiscTargetProperty.ScmCurrentState = static_cast<std::uint8_t>(c.state);
        t->DiscTargetProperty.ScmTgtLinkIntegrityEvents = static_cast<std::uint8_t>(c.integrity);
        // Larger than 2147483647, so the value would be written as negative if it passed through a
        // signed 32-bit number.
        t->DiscTargetProperty.ScmSecsSinceLastEvent = 4000000000u;
        clear();
        XML_2_EmitPrintSingleTargetInfo(device_.get(), t, 1);
        EXPECT_TRUE(has_line(std::string("\t\tCongestionCurrentState=\"") + c.current + "\" />")) << text();
        EXPECT_TRUE(has_line(std::string("\t\tLinkIntegrityEvents=\"") + c.events + "\" />"));
        EXPECT_TRUE(has_line("\t\tSecondsSinceLastEvents=\"4000000000\" />"));
        // The two tabs belong to the search text; without them it would also match inside
        // CongestionCurrentState.
        EXPECT_FALSE(has_text("\t\tCurrentState="));
        parsed();
    }
}

// The driver's table holds a null entry (node name bytes 0 and 4 zero)
// between two targets; discovery left it out. Each written target keeps its
// own names and takes its own entry's values, never the neighbour's.
TEST_F(XmlTargetHostTest, EachTargetTakesItsOwnTableEntry) {
    const json dropped = {{"wwpn", bktest::wwn(0x52, 9)}, {"wwnn", "00:11:22:33:00:55:66:77"}, {"port_id", 0x200199}};
    // The dropped entry sits at position 1, so the second listed target has position 1 in the
    // record list but 2 in the driver's table. A refresh that went by list position would give it
    // the dropped entry's values.
    const json table = json::array({bktest::wwn(0x51, 1), dropped, bktest::wwn(0x51, 3)});
    load(disctest::one_port_host("S1", kChip25,
                                 json::array({disctest::numbered_target(1, {{"bus", 1}, {"target_id", 11}}),
                                              disctest::numbered_target(3, {{"bus", 3}, {"target_id", 33}})}),
                                 {{"target_table", table}}));
    ASSERT_EQ(device_->DeviceTargetList.Count, 2u);
    // A value that neither table entry holds. Paths 1 and 3 in the output can then come only from
    // a refresh during the report, not from discovery.
    for (SDMTarget* t : disctest::targets_of(*device_)) t->DiscTargetProperty.BusNumber = 0x77;

    EXPECT_EQ(XML_EmitDeviceTargetInfo(device_.get(), nullptr, 1, 1, 1, 1, 1), 0);
    // In the order of the output, each target's name followed by its own values. The IDs are
    // hexadecimal in the first format: 11 is "b" and 33 is "21".
    const Lines expected_order = {
        "\t\t<WWPN>51:00:00:1e:6b:00:00:01</WWPN>", "\t\t<Info Path=\"1\"", "\t\tID=\"b\"",  "\t\tPortID=\"20:01:01\"",
        "\t\t<WWPN>51:00:00:1e:6b:00:00:03</WWPN>", "\t\t<Info Path=\"3\"", "\t\tID=\"21\"", "\t\tPortID=\"20:01:03\""};
    // Keeps just the expected lines, in the order in which they were written. A swapped, repeated
    // or missing value changes the list, while unrelated lines do not matter.
    std::vector<std::string> seen;
    for (const std::string& l : lines()) {
        const std::string line = l.substr(0, l.size() - 1);
        if (std::find(expected_order.begin(), expected_order.end(), line) != expected_order.end()) seen.push_back(line);
    }
    EXPECT_EQ(seen, expected_order) << text();
    EXPECT_FALSE(has_text("52:00:00:1e:6b:00:00:09"));
    EXPECT_FALSE(has_text("20:01:99"));
    const auto records = disctest::targets_of(*device_);
    // The refresh writes into the caller's records and not just into the output: the 0x77 planted
    // above is gone, and the node name is still that of target 3.
    EXPECT_EQ(records[1]->DiscTargetProperty.BusNumber, 3);
    EXPECT_EQ(disctest::wwn_of(records[1]->DiscTargetProperty.NodeWWN), bktest::wwn_bytes(0x50, 3));
    parsed();
}

// Remote ports as the driver describes them: their secure-port entries
// (all logged in, each with its authentication state, or none for a port
// whose entry names another port ID), an NVMe controller whose identity
// texts fill their fields, and their link speeds.
TEST_F(XmlTargetHostTest, RemotePortsFromTheDriver) {
    // The third port's secure entry carries port ID 0x200177, while the port itself has another,
    // so the entry must not be taken for it. The NVMe serial has 20 characters and its revision 8,
    // the full width of both fields.
    const json remotes = json::array({
        disctest::numbered_target(1, {{"auth_state", 3}, {"link_speed", 0x16}}),
        disctest::numbered_target(2, {{"auth_state", 6}}),
        disctest::numbered_target(3, {{"secure_port_id", 0x200177}}),
        {{"kind", "nvme_target"},
         {"wwnn", bktest::wwn(0x50, 4)},
         {"wwpn", bktest::wwn(0x51, 4)},
         {"port_id", 0x200104},
         {"auth_state", 1},
         {"identify", {{"serial", "NVSERIAL0123456789AB"}, {"model", "BK NVMe"}, {"fw_revision", "FW-12345"}}}},
    });
    load(disctest::one_port_host("S1", kChip27, remotes));
    // A step of its own after discovery. It has to come before printing, since the session lines
    // are taken from the secure-port entries in the records.
    RetrieveSecureInfoForTargets(device_.get());
    ASSERT_EQ(device_->DeviceTargetList.Count, 4u);
    std::vector<Lines> elements;
    for (SDMTarget* t : disctest::targets_of(*device_)) {
        clear();
        XML_2_EmitPrintSingleTargetInfo(device_.get(), t, 1);
        parsed();
        // Saved per target, because the next round clears the captured lines. The checks then go
        // by index, with `has` doing for a saved element what has_line does for the current
        // capture.
        elements.push_back(captured_lines());
    }
    const auto has = [](const Lines& element, const std::string& line) {
        return std::find(element.begin(), element.end(), line) != element.end();
    };
    // One row per remote port, in the order of the description. Authentication state 3 is
    // complete, 6 is above the limit of 5 and so unknown, the third has no matching entry, and the
    // NVMe port with state 1 is complete but written as Initiator.
    const char* sessions[][3] = {{"Target", "Auth complete", "Enabled"},
                                 {"Target", "Auth unknown", "Disabled"},
                                 {"Unknown", "N/A", "Disabled"},
                                 {"Initiator", "Auth complete", "Enabled"}};
    for (std::size_t i = 0; i < elements.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(has(elements[i], std::string("\t\tRemoteType=\"") + sessions[i][0] + "\""));
        EXPECT_TRUE(has(elements[i], std::string("\t\tSessionState=\"") + sessions[i][1] + "\""));
        EXPECT_TRUE(has(elements[i], std::string("\t\tSecureMode=\"") + sessions[i][2] + "\""));
    }
    EXPECT_TRUE(has(elements[3], "\t\tSerialNumber=\"NVSERIAL0123456789AB\""));
    EXPECT_TRUE(has(elements[3], "\t\tRevision=\"FW-12345\""));
    // Compared with the count in the record, since discovery decides how many namespaces there
    // are.
    EXPECT_TRUE(has(elements[3], "\t\tNamespaceCount=\"" +
                                     std::to_string(disctest::targets_of(*device_)[3]->TargetLunList.Count) + "\""));

    clear();
    // The first port was described with link speed 0x16, which the view without detail writes as
    // the digits "16".
    XML_EmitPrintSingleTargetInfo(device_.get(), disctest::targets_of(*device_)[0], 0);
    EXPECT_TRUE(has_line("\t\tIntelligentInterleaveFactor=\"16\""));
}

}  // namespace
