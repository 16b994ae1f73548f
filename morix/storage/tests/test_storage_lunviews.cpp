// The LUN views: one LUN's lines (sizes, types, world-wide names, NVMe
// namespaces, texts that fill their fields), the target header and the
// target's LUN list with its menu pauses, the QoS view; and over the
// simulated host the commands that select an adapter port, a target and a
// LUN, in text and XML, and the all-adapter display.
#include "morix/lunviews.h"

#include "morix/devicetypes.h"
#include "morix/host.h"
#include "morix/optionstate.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"

#include "bk_test_host.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using bktest::json;
using Lines = std::vector<std::string>;

// Prompts are counted by whole-string equality, so the leading newline, both tabs and the trailing
// blank have to match what the code under test writes. One changed character makes the counts drop
// to 0.
constexpr const char* kPrompt = "\n\t\tPress <Enter> to continue: ";
// The 60-dash rule ends the target header and each LUN of a list. The 80-dash one closes the
// output of some one-target commands. Tests compare whole lines, so the two never count as each
// other.
const std::string kRule60(60, '-');
const std::string kRule80(80, '-');

// A display line as the console shows it.
std::string line(const char* label, const std::string& value) {
    // The label is padded to 31 columns and ": " follows, so a value starts at column 33: "Size"
    // gets 27 blanks. Only the label goes through the 64-byte buffer; the value is appended
    // afterwards, so a 256-character device name is not cut.
    char padded[64];
    std::snprintf(padded, sizeof padded, "%-31s: ", label);
    return padded + value;
}

// What zefxPrint wrote while `call` ran, one entry per line.
Lines printed(const std::function<void()>& call) {
    return vhtest::console_of(call, vhtest::Sinks::print, vhtest::Pieces::split);
}

// Counts captured pieces that equal the prompt exactly. The pieces must stay unsplit here: the
// prompt starts with a newline, and cutting at newlines would break it apart.
std::size_t prompts(const std::function<void()>& call) {
    const Lines pieces = vhtest::console_of(call);
    return static_cast<std::size_t>(std::count(pieces.begin(), pieces.end(), std::string(kPrompt)));
}

// What zefxPrint wrote while `call` ran, one entry per line, and the
// number of prompts the other sink wrote.
std::pair<Lines, std::size_t> printed_and_prompts(const std::function<void()>& call) {
    // Entries left from an earlier capture would be counted as output of this call, so the buffer
    // is emptied before the hook goes in. The hook is taken out again right after the call.
    vhtest::g_console.clear();
    zefxSetCaptureHook(vhtest::capture_console);
    call();
    zefxSetCaptureHook(nullptr);
    Lines lines;
    std::size_t pauses = 0;
    for (const auto& [sink, text] : vhtest::g_console) {
        if (sink != ZEFX_SINK_PRINT) {
            // Other text on this sink is dropped without being counted.
            pauses += text == kPrompt ? 1 : 0;
            continue;
        }
        // Each captured text is split on its own and only text ended by a newline becomes a line:
        // "a\n\nb\n" gives "a", "" and "b", while a tail without newline is lost. A line is
        // therefore expected to arrive whole, in one print.
        std::size_t start = 0;
        for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
            lines.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
    }
    vhtest::g_console.clear();
    return {lines, pauses};
}

// Fills a fixed-size record field the way a device record holds it: N comes from the array type,
// the rest is zeroed, and longer text is cut at N bytes. A 6-letter text in an 8-byte field leaves
// two zero bytes; a text of N bytes or more leaves no terminator.
template <std::size_t N>
void put(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// LUN `id`: 999 MB of 512-byte blocks of a disk, a 4-byte world-wide name.
SDMLun disk_lun(std::uint16_t id) {
    // The zeroed record matters to the callers: flags 0 make it an ordinary LUN and not a
    // namespace, inquiry byte 0 gives the disk type, and Next is null, so the LUN ends its list
    // until a test links it.
    SDMLun lun{};
    lun.LunID = id;
    put(lun.LunVendorId, "BRENIK");
    put(lun.LunProductId, "VOL-" + std::to_string(id));
    put(lun.LunRevision, "2.1");
    const std::uint8_t wwuln[] = {0x60, 0x05, 0x08, 0xb4};
    std::memcpy(lun.LunWWULN, wwuln, sizeof wwuln);
    lun.LunWWULNSize = sizeof wwuln;
    // 2048 blocks of 512 bytes make one MB, so the size line reads "999.00 MB". A test that
    // changes the block length changes the shown size as well.
    lun.LunLastBlock = 999ull * 2048;
    lun.LunBlockLength = 512;
    put(lun.LunOSDeviceName, "/dev/sdc");
    return lun;
}

// The value of the first line with this label, or "<none>".
std::string value_of(const Lines& lines, const char* label) {
    const std::string head = line(label, "");
    for (const std::string& l : lines)
        if (l.rfind(head, 0) == 0) return l.substr(head.size());
    return "<none>";
}

// ---- one LUN ----

TEST(LunInfo, FullFormLinesInOrder) {
    const SDMLun lun = disk_lun(3);
    const Lines expected = {
        line("Product Vendor", "BRENIK"), line("Product ID", "VOL-3"),
        line("Product Revision", "2.1"),  line("LUN ID", "3"),
        line("Size", "999.00 MB"),        line("Type", "SBC-2 Direct access block device (e.g. magnetic disk)"),
        line("WWULN", "60:05:08:b4"),     line("OS LUN Name", "/dev/sdc"),
    };
    // The whole vector is compared, so an additional, missing or reordered line fails too. The
    // second argument picks the form: 0 is the full one, 1 the short one.
    EXPECT_EQ(printed([&] { DisplayLunInfo(&lun, 0); }), expected);
    // The short form leaves out size and type.
    Lines short_form = expected;
    // Indexes 4 and 5 of the expected lines are size and type. Inserting a line before them means
    // moving this range.
    short_form.erase(short_form.begin() + 4, short_form.begin() + 6);
    EXPECT_EQ(printed([&] { DisplayLunInfo(&lun, 1); }), short_form);
    // The list form adds the 60-dash rule.
    Lines listed = expected;
    listed.push_back(kRule60);
    // The device and target arguments may be null: the LUN's lines still come out in full.
    EXPECT_EQ(printed([&] { DisplayLunList(nullptr, nullptr, &lun); }), listed);
    // A null record makes each of these four views print nothing, not even a rule or an empty
    // label.
    EXPECT_TRUE(printed([] {
                    DisplayLunInfo(nullptr, 0);
                    DisplayLunList(nullptr, nullptr, nullptr);
                    DisplayLunQoSInfo(nullptr, 1);
                    DisplayTargetLUNHeader(nullptr);
                }).empty());
}

TEST(LunInfo, SizeLineByBlocksBlockSizeAndType) {
    struct Case {
        const char* what;
        std::uint64_t last_block;
        std::uint32_t block_size;
        std::uint8_t peripheral;
        const char* size;
    };
    // The unit changes between 999 and 1000 MB, not at 1024: 1000 / 1024 = 0.98 GB. With 4096-byte
    // blocks 256 make one MB, so 2 * 1024 * 1024 * 256 blocks are 2048 GB. 100 blocks are 51200
    // bytes, shown as unknown and not as 0.00 MB. 0x80000000 is negative as a signed 32-bit
    // number. 0x2C is type 0x0C with a qualifier in the top three bits, which must not hide the
    // controller type.
    const Case cases[] = {
        {"999 MB", 999ull * 2048, 512, 0x00, "999.00 MB"},
        {"1000 MB in GB", 1000ull * 2048, 512, 0x00, "0.98 GB"},
        {"2 TB of 4K blocks", 2ull * 1024 * 1024 * 256, 4096, 0x00, "2048.00 GB"},
        {"unread marker", 999ull * 2048, 0xFEFEFEFEu, 0x00, "Unknown"},
        {"negative block size", 999ull * 2048, 0x80000000u, 0x00, "Unknown"},
        {"block size 0", 999ull * 2048, 0, 0x00, "Unknown"},
        {"under one MB", 100, 512, 0x00, "Unknown"},
        {"array controller", 999ull * 2048, 512, 0x0C, "Unknown"},
        {"array controller, qualifier set", 999ull * 2048, 512, 0x2C, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDMLun lun = disk_lun(1);
        lun.LunLastBlock = c.last_block;
        lun.LunBlockLength = c.block_size;
        // The type sits in the first inquiry byte. For the array controller cases the capacity is
        // valid, so it is the type alone that makes the size unknown.
        lun.LunInquiryHeader[0] = c.peripheral;
        EXPECT_EQ(value_of(printed([&] { DisplayLunInfo(&lun, 0); }), "Size"), c.size);
    }
}

TEST(LunInfo, WorldWideNameAtMostThirtyTwoBytes) {
    struct Case {
        std::uint8_t size;
        std::size_t bytes;
    };
    // The size is one byte and can claim up to 255. Sizes 33 and 255 have to show exactly 32
    // bytes, the same as size 32.
    const Case cases[] = {{1, 1}, {16, 16}, {32, 32}, {33, 32}, {255, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.size});
        SDMLun lun = disk_lun(1);
        // Consecutive values make a skipped or repeated byte visible: the name starts a0:a1 and
        // its 32nd byte is bf.
        for (std::size_t i = 0; i < sizeof lun.LunWWULN; ++i) lun.LunWWULN[i] = static_cast<std::uint8_t>(0xA0 + i);
        lun.LunWWULNSize = c.size;
        std::string expected;
        for (std::size_t i = 0; i < c.bytes; ++i) {
            // Four bytes hold the longest piece, a colon and two hex digits, with the terminator.
            // The first byte has no colon, so n bytes show n - 1 of them.
            char hex[4];
            std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : ":%02x", 0xA0 + static_cast<unsigned>(i));
            expected += hex;
        }
        const std::string shown = value_of(printed([&] { DisplayLunInfo(&lun, 0); }), "WWULN");
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(static_cast<std::size_t>(std::count(shown.begin(), shown.end(), ':')), c.bytes - 1);
        // The QoS view must keep to the same 32-byte limit as the full view.
        EXPECT_EQ(value_of(printed([&] { DisplayLunQoSInfo(&lun, 2); }), "WWULN"), expected);
    }
    SDMLun none = disk_lun(1);
    // Size 0 decides alone: the name bytes are still set in the record, yet both views show "N/A".
    none.LunWWULNSize = 0;
    EXPECT_EQ(value_of(printed([&] { DisplayLunInfo(&none, 0); }), "WWULN"), "N/A");
    EXPECT_EQ(value_of(printed([&] { DisplayLunQoSInfo(&none, 2); }), "WWULN"), "N/A");
}

TEST(LunInfo, NamespaceAgainstQosView) {
    SDMLun ns = disk_lun(7);
    // Bit 0x1 marks a namespace. It changes the "LUN ID" label to "Namespace ID" and takes the
    // revision from NvmeLunRevision in place of LunRevision.
    ns.LunFlags = 0x1;
    put(ns.NvmeLunRevision, "NVR-1.02");
    const Lines lines = printed([&] { DisplayLunInfo(&ns, 0); });
    EXPECT_EQ(value_of(lines, "Namespace ID"), "7");
    EXPECT_EQ(value_of(lines, "LUN ID"), "<none>");
    EXPECT_EQ(value_of(lines, "Product Revision"), "NVR-1.02");

    // The QoS view ignores the namespace flag: the same record shows "LUN ID" and the plain
    // revision "2.1" here. Its second argument is printed unchanged as the last line.
    const Lines qos = printed([&] { DisplayLunQoSInfo(&ns, 3); });
    const Lines expected = {
        line("Product Vendor", "BRENIK"), line("Product ID", "VOL-7"),
        line("Product Revision", "2.1"),  line("LUN ID", "7"),
        line("WWULN", "60:05:08:b4"),     line("LUN QOS", "3"),
    };
    EXPECT_EQ(qos, expected);
}

TEST(LunInfo, FullFieldsAreShownWithinTheirWidths) {
    // 65535 is the largest 16-bit LUN number and must show unsigned, not as -1.
    SDMLun lun = disk_lun(65535);
    // Every text fills its field to the last byte, without terminator.
    std::memset(lun.LunVendorId, 'V', sizeof lun.LunVendorId);
    std::memset(lun.LunProductId, 'P', sizeof lun.LunProductId);
    std::memset(lun.LunRevision, 'R', sizeof lun.LunRevision);
    std::memset(lun.LunOSDeviceName, 'D', sizeof lun.LunOSDeviceName);
    std::memset(lun.NvmeLunRevision, 'N', sizeof lun.NvmeLunRevision);
    // These fields are made nonzero on purpose. 0x45 is the letter E, so a text read that ran past
    // its field into one of them would show a C or E after the expected letters.
    lun.LunCurrentPath = 'C';
    lun.LunOSValue2 = 0x45454545;
    Lines lines = printed([&] { DisplayLunInfo(&lun, 0); });
    EXPECT_EQ(value_of(lines, "Product Vendor"), std::string(8, 'V'));
    EXPECT_EQ(value_of(lines, "Product ID"), std::string(16, 'P'));
    EXPECT_EQ(value_of(lines, "Product Revision"), std::string(4, 'R'));
    EXPECT_EQ(value_of(lines, "OS LUN Name"), std::string(256, 'D'));
    EXPECT_EQ(value_of(lines, "LUN ID"), "65535");
    // With the namespace flag the revision comes from the 8-byte field, which is unterminated as
    // well. The short form is used here because it prints the revision too.
    lun.LunFlags = 0x1;
    lines = printed([&] { DisplayLunInfo(&lun, 1); });
    EXPECT_EQ(value_of(lines, "Product Revision"), std::string(8, 'N'));
}

TEST(LunInfo, NoDeviceNameOnALinux24Kernel) {
    const SDMLun lun = disk_lun(1);
    // The view looks at this global host version: with a 2.4 kernel it leaves the "OS LUN Name"
    // line out altogether, although the record has a device name. The other lines stay.
    std::snprintf(g_HostVersion, sizeof g_HostVersion, "%s", "2.4.21-57.EL");
    const Lines lines = printed([&] { DisplayLunInfo(&lun, 0); });
    // The version is global to the process. It is cleared before the checks so that later tests do
    // not run as a 2.4 host.
    g_HostVersion[0] = '\0';
    EXPECT_EQ(value_of(lines, "OS LUN Name"), "<none>");
    EXPECT_EQ(value_of(lines, "WWULN"), "60:05:08:b4");
}

TEST(LunHelpers, QualifierFirstLunAndTypeText) {
    // The qualifier is the top three bits of the byte: 0x7F is 011 11111 and gives 3, while 0x1F
    // has only type bits and gives 0.
    const std::pair<std::uint8_t, int> qualifiers[] = {{0x00, 0}, {0x20, 1}, {0x7F, 3}, {0xE0, 7}, {0x1F, 0}};
    for (const auto& [byte, qualifier] : qualifiers) EXPECT_EQ(getPerQualType(byte), qualifier) << int{byte};
    // The type text depends on the low bits only, so 0x20 reads the same as 0.
    EXPECT_STREQ(getLUNTypeString(0x20), getLUNTypeString(0));

    // A missing target gives 119 and a target without LUNs 118, the same numbers the display
    // functions return.
    EXPECT_EQ(RetrieveFirstLUNOfTarget(nullptr), 119);
    SDMTarget target{};
    EXPECT_EQ(RetrieveFirstLUNOfTarget(&target), 118);
    // The IDs are out of order on purpose: the result is 4, the head of the list, and not the
    // lowest ID, 2.
    std::array<SDMLun, 2> luns = {disk_lun(4), disk_lun(2)};
    luns[0].Next = &luns[1];
    target.TargetLunList = {2, &luns[0], &luns[1]};
    EXPECT_EQ(RetrieveFirstLUNOfTarget(&target), 4);
    // A first LUN numbered 118 or 119 reads as the error results.
    luns[0].LunID = 118;
    EXPECT_EQ(RetrieveFirstLUNOfTarget(&target), 118);
    luns[0].LunID = 119;
    EXPECT_EQ(RetrieveFirstLUNOfTarget(&target), 119);
}

// ---- one target's LUN list ----

class TargetLunList : public ::testing::Test {
protected:
    // These numbers reappear in the expected texts: instance 4, WWPN 51:00:00:00:00:00:00:07 and
    // port ID 20:01:07. Both secure port and LUN list stay zeroed, so a test starts with no
    // session and no LUNs.
    void SetUp() override {
        device_.DeviceNumber = 4;
        const std::uint8_t wwpn[] = {0x51, 0, 0, 0, 0, 0, 0, 0x07};
        std::memcpy(target_.DiscTargetProperty.PortWWN, wwpn, 8);
        const std::uint8_t port_id[] = {0x20, 0x01, 0x07};
        std::memcpy(target_.DiscTargetProperty.PortID, port_id, 3);
    }
    // bMenu is a global that outlives the fixture. The pause test ends with it set to 1, so
    // without this reset later tests would run in menu mode.
    void TearDown() override { bMenu = 0; }

    // Replaces the target's list with LUNs 0 to count - 1. Linking waits until the vector is
    // complete, because push_back may move the elements and leave earlier Next pointers dangling.
    // The test i + 1 < count also holds for count 0, where count - 1 would wrap around; head and
    // tail are null then.
    void give_luns(std::size_t count) {
        luns_.clear();
        for (std::size_t i = 0; i < count; ++i) luns_.push_back(disk_lun(static_cast<std::uint16_t>(i)));
        for (std::size_t i = 0; i + 1 < count; ++i) luns_[i].Next = &luns_[i + 1];
        target_.TargetLunList = {static_cast<std::uint32_t>(count), count > 0 ? &luns_.front() : nullptr,
                                 count > 0 ? &luns_.back() : nullptr};
    }

    SDMDevice device_{};
    SDMTarget target_{};
    // Owns the list nodes. target_ only points into this vector, so it must not grow once the
    // nodes are linked; give_luns sets up both together.
    std::vector<SDMLun> luns_;
};

TEST_F(TargetLunList, HeaderByStorageTypeAndSecureMode) {
    const Lines fcp = {"Target WWPN 51:00:00:00:00:00:00:07 PortID 20:01:07", "Storage Type FCP",
                       "Secure Mode Disabled", kRule60};
    EXPECT_EQ(printed([&] { DisplayTargetLUNHeader(&target_); }), fcp);
    // The NVMe flag changes the storage type only. Secure mode shows as enabled because the secure
    // port entry names this target's WWPN and port ID; in the zeroed record above it matched
    // nothing.
    target_.TargetFlags = SDM_TARGET_FLAG_NVME;
    std::memcpy(target_.TargetSecurePort.RemoteWWPN, target_.DiscTargetProperty.PortWWN, 8);
    std::memcpy(target_.TargetSecurePort.RemotePID, target_.DiscTargetProperty.PortID, 3);
    target_.TargetSecurePort.RemotePID[3] = 0x99;  // only three bytes count
    // at() is used for the header lines so that a header that came out too short throws and fails
    // the test, where [] would read past the end.
    Lines lines = printed([&] { DisplayTargetLUNHeader(&target_); });
    EXPECT_EQ(lines.at(1), "Storage Type NVME");
    EXPECT_EQ(lines.at(2), "Secure Mode Enabled");
    // An entry of another port ID (the target moved) describes no session with it.
    target_.TargetSecurePort.RemotePID[2] = 0x08;
    EXPECT_EQ(printed([&] { DisplayTargetLUNHeader(&target_); }).at(2), "Secure Mode Disabled");
}

TEST_F(TargetLunList, MissingRecordsAndNoLuns) {
    // -1 is none of the results the function gives here, so a call that never assigned it would
    // show.
    int result = -1;
    // Each missing level has its own message and result: 8 without an adapter, 119 without a
    // target, 118 without LUNs. The second text needs the device number and the third the target's
    // WWPN.
    EXPECT_EQ(printed([&] { result = DisplayTargetLunList(nullptr, &target_); }),
              Lines{"No compatible HBA(s) found in current system !"});
    EXPECT_EQ(result, 8);
    EXPECT_EQ(printed([&] { result = DisplayTargetLunList(&device_, nullptr); }),
              Lines{"No fabric attached devices on selected HBA 4!"});
    EXPECT_EQ(result, 119);
    EXPECT_EQ(printed([&] { result = DisplayTargetLunList(&device_, &target_); }),
              Lines{"Current target (51:00:00:00:00:00:00:07) has no LUN(s)!"});
    EXPECT_EQ(result, 118);
}

TEST_F(TargetLunList, EveryLunUnderTheHeader) {
    give_luns(2);
    int result = -1;
    const Lines lines = printed([&] { result = DisplayTargetLunList(&device_, &target_); });
    EXPECT_EQ(result, 0);
    // The header takes 4 lines and each LUN 9, its 8 lines and the rule, so two LUNs give 22. The
    // first LUN starts at index 4 and its ID is the fourth line, index 7; the second one's is 9
    // further on, at 16.
    ASSERT_EQ(lines.size(), 4u + 2 * 9u);
    EXPECT_EQ(lines.front(), "Target WWPN 51:00:00:00:00:00:00:07 PortID 20:01:07");
    EXPECT_EQ(lines[4], line("Product Vendor", "BRENIK"));
    EXPECT_EQ(lines[7], line("LUN ID", "0"));
    EXPECT_EQ(lines[16], line("LUN ID", "1"));
    EXPECT_EQ(lines.back(), kRule60);
}

TEST_F(TargetLunList, MenuPausesAfterTheSixthThenEveryFifthNeverAfterTheLast) {
    struct Case {
        std::size_t luns;
        std::size_t pauses;
    };
    // Pauses fall after LUNs 6, 11, 16 and so on, but only where another LUN follows. With 11 LUNs
    // there is one, after the sixth, because the eleventh is last; with 12 both places count; with
    // 17 the sixteenth adds a third.
    const Case cases[] = {{1, 0}, {6, 0}, {7, 1}, {11, 1}, {12, 2}, {16, 2}, {17, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.luns);
        give_luns(c.luns);
        bMenu = 1;
        EXPECT_EQ(prompts([&] { DisplayTargetLunList(&device_, &target_); }), c.pauses);
        // The same list outside menu mode must run through without a prompt.
        bMenu = 0;
        EXPECT_EQ(prompts([&] { DisplayTargetLunList(&device_, &target_); }), 0u);
    }
    // A count that says more than the list holds still never pauses after the last.
    give_luns(6);
    // The sixth LUN is a pause place and Count claims 34 more. Zero prompts show that the end of
    // the chain, not Count, decides which LUN is last.
    target_.TargetLunList.Count = 40;
    bMenu = 1;
    EXPECT_EQ(prompts([&] { DisplayTargetLunList(&device_, &target_); }), 0u);
}

// ---- the commands over the simulated host ----

// Port 1 reaches target 1 (LUNs 0, 1 and 5; LUN 1 an array controller)
// and target 2 (LUN 0); port 2 reaches nothing.
constexpr std::uint32_t kPortWithTargets = 1;
constexpr std::uint32_t kPortWithout = 2;

// Builds the host description the command tests share. Target n gets port ID 0x200100 + n, so
// target 1 is 20:01:01, which kTarget1Id has to match. Four LUNs in all are expected further down;
// adding one here changes those counts and ID lists.
json lun_host() {
    const auto target = [](std::uint32_t n, json luns) {
        return json{{"kind", "scsi_target"},
                    {"wwnn", bktest::wwn(0x50, n)},
                    {"wwpn", bktest::wwn(0x51, n)},
                    {"port_id", 0x200100 + n},
                    {"luns", std::move(luns)}};
    };
    // json::array is spelled out because the JSON library turns a brace list of pairs that start
    // with a string into an object: {{"lun", 0}} is one LUN's object, and the array around it has
    // to be asked for.
    const json remotes = json::array(
        {target(1, json::array({{{"lun", 0}}, {{"lun", 1}, {"device_type", 12}}, {{"lun", 5}, {"product", "FIVE"}}})),
         target(2, json::array({{{"lun", 0}}}))});
    return bktest::host(json::array({bktest::adapter(
        "LV1", 0x2261,
        json::array({bktest::function(0x41, 0, 0,
                                      json::array({bktest::phys_port(kPortWithTargets, {{"remote_ports", remotes}})})),
                     bktest::function(0x41, 0, 1, json::array({bktest::phys_port(kPortWithout)}))}))}));
}

const auto kPort1 = bktest::wwn_bytes(0x21, kPortWithTargets);
const auto kPort2 = bktest::wwn_bytes(0x21, kPortWithout);
// 0x77 and 0x66 appear nowhere in lun_host, so these names are well formed but belong to no port
// or target. The refusal texts are built from the same numbers.
const auto kUnknownPort = bktest::wwn_bytes(0x21, 0x77);
const auto kTarget1 = bktest::wwn_bytes(0x51, 1);
const auto kUnknownTarget = bktest::wwn_bytes(0x51, 0x66);
constexpr std::uint8_t kTarget1Id[] = {0x20, 0x01, 0x01};
constexpr std::uint8_t kUnknownId[] = {0x20, 0x01, 0x66};

// The XML document `call` wrote, parsed, and its status and message.
struct XmlOutcome {
    int result = -1;
    std::string status;
    std::string message;
    std::vector<std::string> lun_ids;
};

// Siblings are walked by the loop and children by recursion, the node itself before its children,
// so the IDs come out in document order. Callers compare that order.
void collect_lun_ids(const xmlNode* node, std::vector<std::string>& ids) {
    for (const xmlNode* n = node; n != nullptr; n = n->next) {
        // libxml2 holds names as unsigned char, hence the cast for strcmp. The type is checked
        // first, so text nodes are passed over.
        if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), "LUN") == 0)
            ids.push_back(xmltest::attribute(n, "ID"));
        collect_lun_ids(n->children, ids);
    }
}

XmlOutcome xml_of(const std::function<int()>& call) {
    XmlOutcome outcome;
    // XML mode is a global switch. It is on only for the call, so that the text checks that follow
    // in the same test see plain text.
    bXmlOutPut = 1;
    const Lines pieces = vhtest::console_of([&] { outcome.result = call(); }, vhtest::Sinks::print);
    bXmlOutPut = 0;
    const xmltest::Doc doc = xmltest::parsed(pieces);
    if (!doc) return outcome;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    outcome.status = xmltest::element_content(root, "Status");
    outcome.message = xmltest::element_content(root, "ErrorMsg");
    collect_lun_ids(root, outcome.lun_ids);
    return outcome;
}

struct Command {
    const char* name;
    // Kept as a callable because the tests run each command twice, first for its text and then in
    // XML mode.
    std::function<int()> call;
};

TEST(LunCommands, RefusalsInTextAndXml) {
    vhtest::on_view_host(lun_host(), [] {
        // Instance numbers are read from the inventory and not assumed. The lambdas capture them
        // by reference and run inside this block, while the locals still exist.
        const std::uint32_t port1 = vhtest::port(kPortWithTargets).DeviceNumber;
        struct Case {
            Command command;
            int result;
            std::string message;
        };
        // The message repeats the selector as the caller gave it: a port by WWPN or instance, a
        // target by WWPN or port ID. The results do not depend on the selector: 8 for the port,
        // 119 for the target, 118 for the LUN.
        const std::string no_port = "Adapter not found (WWPN=" + bktest::wwn(0x21, 0x77) + ")!";
        const std::string no_instance = "Unable to locate the specified HBA (Instance 77)!";
        const std::string no_target = "Specified device not found (" + bktest::wwn(0x51, 0x66) + ")!";
        const std::string no_target_id = "Specified device not found (20:01:66)!";
        const std::string no_lun = "Unable to find the specified LUN (ID=9)!";
        const Case cases[] = {
            // one LUN
            {{"DevWWPN/TargetWWPN, no port",
              [&] {
                  return DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetWWPN(kUnknownPort.data(),
                                                                                      kTarget1.data(), 0);
              }},
             8,
             no_port},
            {{"DevWWPN/TargetWWPN, no target",
              [&] {
                  return DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetWWPN(kPort1.data(),
                                                                                      kUnknownTarget.data(), 0);
              }},
             119,
             no_target},
            {{"DevWWPN/TargetWWPN, no LUN",
              [&] {
                  return DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetWWPN(kPort1.data(), kTarget1.data(),
                                                                                      9);
              }},
             118,
             no_lun},
            {{"DevWWPN/TargetPortID, no target",
              [&] {
                  return DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetPortID(kPort1.data(), kUnknownId, 0);
              }},
             119,
             no_target_id},
            {{"DevWWPN/TargetPortID, no LUN",
              [&] {
                  return DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetPortID(kPort1.data(), kTarget1Id, 9);
              }},
             118,
             no_lun},
            {{"DevNum/TargetPortID, no port",
              [&] { return DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetPortID(77, kTarget1Id, 0); }},
             8,
             no_instance},
            {{"DevNum/TargetPortID, no LUN",
              [&] { return DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetPortID(port1, kTarget1Id, 9); }},
             118,
             no_lun},
            {{"DevNum/TargetWWPN, no target",
              [&] {
                  return DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetWWPN(port1, kUnknownTarget.data(), 0);
              }},
             119,
             no_target},
            // a LUN number is signed: LUN 32768 is never found
            {{"DevNum/TargetWWPN, LUN -32768",
              [&] {
                  // The refusal prints the number with its sign, as it was passed, and not as
                  // 32768.
                  return DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetWWPN(port1, kTarget1.data(), -32768);
              }},
             118,
             "Unable to find the specified LUN (ID=-32768)!"},
            // one target's LUNs
            {{"AllLuns WWPN/PortID, no port",
              [&] {
                  return DisplaySingleHBASingleTargetAllLunsByWWPNAndTargetPortID(kUnknownPort.data(), kTarget1Id);
              }},
             8,
             no_port},
            {{"AllLuns WWPN/PortID, no target",
              [&] { return DisplaySingleHBASingleTargetAllLunsByWWPNAndTargetPortID(kPort1.data(), kUnknownId); }},
             119,
             no_target_id},
            {{"AllLuns WWPN/WWPN, no target",
              [&] {
                  return DisplaySingleHBASingleTargetAllLunsByWWPNAndTargetWWPN(kPort1.data(), kUnknownTarget.data());
              }},
             119,
             no_target},
            {{"AllLuns DevNum/PortID, no port",
              [&] { return DisplaySingleHBASingleTargetAllLunsByDevNumAndTargetPortID(77, kTarget1Id); }},
             8,
             no_instance},
            {{"AllLuns DevNum/WWPN, no target",
              [&] { return DisplaySingleHBASingleTargetAllLunsByDevNumAndTargetWWPN(port1, kUnknownTarget.data()); }},
             119,
             no_target},
            // every target of a port
            {{"HBA by WWPN, no port", [&] { return DisplaySingleHBAAllLunsByWWPN(kUnknownPort.data()); }}, 8, no_port},
            {{"HBA by WWPN, no targets", [&] { return DisplaySingleHBAAllLunsByWWPN(kPort2.data()); }},
             118,
             "LUN(s) not available or offline (HBA WWPN=" + bktest::wwn(0x21, kPortWithout) + ")!"},
            {{"HBA by instance, no port", [&] { return DisplaySingleHBAAllLunsByDevNum(77); }}, 8, no_instance},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.command.name);
            int result = -1;
            // The message must be the only line: no target header or partial list may come out
            // before a selection is refused.
            EXPECT_EQ(printed([&] { result = c.command.call(); }), Lines{c.message});
            EXPECT_EQ(result, c.result);
            const XmlOutcome xml = xml_of(c.command.call);
            EXPECT_EQ(xml.result, c.result);
            // Element texts are written with a blank on either side, so " 1 " is the failure
            // status and the message is wrapped in the same way.
            EXPECT_EQ(xml.status, " 1 ");
            EXPECT_EQ(xml.message, " " + c.message + " ");
            EXPECT_TRUE(xml.lun_ids.empty());
        }
    });
}

TEST(LunCommands, OneLunInTextAndXml) {
    vhtest::on_view_host(lun_host(), [] {
        const std::uint32_t port1 = vhtest::port(kPortWithTargets).DeviceNumber;
        // Stops the test here if the inventory did not find both targets; the lookups below would
        // otherwise fail with less telling messages.
        ASSERT_EQ(vhtest::port(kPortWithTargets).DeviceTargetList.Count, 2u);
        const Command commands[] = {
            {"DevWWPN/TargetWWPN",
             [&] {
                 return DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetWWPN(kPort1.data(), kTarget1.data(), 5);
             }},
            {"DevWWPN/TargetPortID",
             [&] {
                 return DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetPortID(kPort1.data(), kTarget1Id, 5);
             }},
            {"DevNum/TargetPortID",
             [&] { return DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetPortID(port1, kTarget1Id, 5); }},
            {"DevNum/TargetWWPN",
             [&] { return DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetWWPN(port1, kTarget1.data(), 5); }},
        };
        for (const Command& c : commands) {
            SCOPED_TRACE(c.name);
            int result = -1;
            const Lines lines = printed([&] { result = c.call(); });
            EXPECT_EQ(result, 0);
            EXPECT_EQ(value_of(lines, "LUN ID"), "5");
            // INQUIRY texts keep the target's blank padding.
            EXPECT_EQ(value_of(lines, "Product ID"), "FIVE            ");
            // A single LUN is shown in the list form, so it ends with the 60-dash rule.
            EXPECT_EQ(lines.back(), kRule60);
            const XmlOutcome xml = xml_of(c.call);
            EXPECT_EQ(xml.result, 0);
            EXPECT_EQ(xml.lun_ids, std::vector<std::string>{"5"});
            // A successful document has no ErrorMsg element at all, which is different from an
            // empty one.
            EXPECT_EQ(xml.message, "<none>");
        }
    });
}

TEST(LunCommands, OneTargetsLunsInTextAndXml) {
    vhtest::on_view_host(lun_host(), [] {
        const std::uint32_t port1 = vhtest::port(kPortWithTargets).DeviceNumber;
        // closing_rule tells whether the command adds the 80-dash rule after the last LUN. Two of
        // the four do, and the split follows neither the way the port nor the way the target is
        // selected, so it has to be listed per command.
        struct Case {
            Command command;
            bool closing_rule;
        };
        const Case cases[] = {
            {{"WWPN/PortID",
              [&] { return DisplaySingleHBASingleTargetAllLunsByWWPNAndTargetPortID(kPort1.data(), kTarget1Id); }},
             false},
            {{"WWPN/WWPN",
              [&] { return DisplaySingleHBASingleTargetAllLunsByWWPNAndTargetWWPN(kPort1.data(), kTarget1.data()); }},
             true},
            {{"DevNum/PortID",
              [&] { return DisplaySingleHBASingleTargetAllLunsByDevNumAndTargetPortID(port1, kTarget1Id); }},
             true},
            {{"DevNum/WWPN",
              [&] { return DisplaySingleHBASingleTargetAllLunsByDevNumAndTargetWWPN(port1, kTarget1.data()); }},
             false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.command.name);
            int result = -1;
            const Lines lines = printed([&] { result = c.command.call(); });
            EXPECT_EQ(result, 0);
            // front() and back() on an empty vector are undefined, so the test stops here if
            // nothing was printed.
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), "Target WWPN " + bktest::wwn(0x51, 1) + " PortID 20:01:01");
            EXPECT_EQ(std::count(lines.begin(), lines.end(), kRule60), 4);  // the header's and one per LUN
            EXPECT_EQ(lines.back(), c.closing_rule ? kRule80 : kRule60);
            // The array controller's size is not known.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line("Size", "Unknown")), 1);
            const XmlOutcome xml = xml_of(c.command.call);
            EXPECT_EQ(xml.result, 0);
            // The IDs are those of target 1 only; LUN 0 of target 2 would show up as a second "0".
            EXPECT_EQ(xml.lun_ids, (std::vector<std::string>{"0", "1", "5"}));
            EXPECT_EQ(xml.status, " 0 ");
        }
    });
}

TEST(LunCommands, EveryTargetOfAPort) {
    vhtest::on_view_host(lun_host(), [] {
        // A reference into the live inventory, not a copy: the change made to the second target's
        // list below has to reach the command.
        SDMDevice& port = vhtest::port(kPortWithTargets);
        const Command commands[] = {
            {"by WWPN", [&] { return DisplaySingleHBAAllLunsByWWPN(kPort1.data()); }},
            {"by instance", [&] { return DisplaySingleHBAAllLunsByDevNum(port.DeviceNumber); }},
        };
        for (const Command& c : commands) {
            SCOPED_TRACE(c.name);
            int result = -1;
            // The two targets have 3 and 1 LUNs, fewer than the six after which a list first
            // pauses, so any prompt counted here would come from between the targets.
            bMenu = 1;
            // No pause between targets, in menu mode too.
            const auto [lines, pauses] = printed_and_prompts([&] { result = c.call(); });
            EXPECT_EQ(pauses, 0u);
            bMenu = 0;
            EXPECT_EQ(result, 0);
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("Target WWPN ", 0) == 0; }),
                      2);
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind(line("LUN ID", ""), 0) == 0; }),
                      4);
            const XmlOutcome xml = xml_of(c.call);
            EXPECT_EQ(xml.result, 0);
            // Target 1's LUNs come first, then target 2's, so the ID "0" appears twice.
            EXPECT_EQ(xml.lun_ids, (std::vector<std::string>{"0", "1", "5", "0"}));
        }
        // The last target's list gives the result: a second target without LUNs, 118.
        SDMTarget* second = port.DeviceTargetList.Head->Next;
        // Copies only the count and the head and tail pointers; the nodes stay where they are.
        // Putting the copy back makes the list whole again for whatever uses the inventory
        // afterwards.
        const SDMLunList kept = second->TargetLunList;
        second->TargetLunList = {};
        // The first target still lists its LUNs successfully, but its 0 is replaced by the second
        // one's 118.
        EXPECT_EQ(DisplaySingleHBAAllLunsByDevNum(port.DeviceNumber), 118);
        second->TargetLunList = kept;

        // A port without targets: by instance 118 in text; XML shows the empty report.
        const std::uint32_t empty = vhtest::port(kPortWithout).DeviceNumber;
        // The two selectors differ for such a port. By WWPN it is refused with 118 in text and XML
        // alike; by instance the text form gives 118 with another message, while the XML form
        // succeeds with status 0 and no LUNs.
        int result = -1;
        const Lines lines = printed([&] { result = DisplaySingleHBAAllLunsByDevNum(empty); });
        EXPECT_EQ(lines, Lines{"No fabric attached devices on selected HBA " + std::to_string(empty) + "!"});
        EXPECT_EQ(result, 118);
        const XmlOutcome xml = xml_of([&] { return DisplaySingleHBAAllLunsByDevNum(empty); });
        EXPECT_EQ(xml.result, 0);
        EXPECT_EQ(xml.status, " 0 ");
        EXPECT_TRUE(xml.lun_ids.empty());
    });
}

TEST(LunCommands, SizeOfALunWhoseCapacityReadFailedIsUnknown) {
    // The failures must be in place before the inventory runs, because the capacity is read then
    // and the display only shows the stored values. Both capacity commands are made to fail, 0x25
    // and its 16-byte form 0x9E, so that neither can supply the size in place of the other.
    const vhtest::ViewHostSetup failing_capacity{.before_inventory = [] {
        for (const std::uint8_t opcode : {std::uint8_t{0x25}, std::uint8_t{0x9E}})
            bksim::script_scsi(kPortWithTargets, bktest::wwn_bytes(0x51, 2), 0, opcode,
                               bksim::scsi_check_condition(5, 0x20, 0), bksim::kAlways);
    }};
    vhtest::on_view_host(
        lun_host(),
        [] {
            SDMDevice& port = vhtest::port(kPortWithTargets);
            // Head->Next is target 2, the one the failures were scripted for, and its head is LUN
            // 0. Target 1 is left answering normally.
            const SDMLun* lun = port.DeviceTargetList.Head->Next->TargetLunList.Head;
            ASSERT_NE(lun, nullptr);
            EXPECT_EQ(lun->LunBlockLength, SDM_LUN_VALUE_UNSET);
            const auto target2 = bktest::wwn_bytes(0x51, 2);
            const Lines lines = printed([&] {
                EXPECT_EQ(
                    DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetWWPN(port.DeviceNumber, target2.data(), 0),
                    0);
            });
            EXPECT_EQ(value_of(lines, "Size"), "Unknown");
            // The type is still known: it comes from the inquiry data, and only the capacity
            // commands were made to fail.
            EXPECT_EQ(value_of(lines, "Type"), "SBC-2 Direct access block device (e.g. magnetic disk)");
        },
        failing_capacity);
}

TEST(LunCommands, AllAdaptersPauseAfterEachPortAndGiveMinusEight) {
    vhtest::on_view_host(lun_host(), [] {
        int result = 0;
        // The pair is taken without const because std::tie assigns to the same two names again
        // below.
        auto [lines, pauses] = printed_and_prompts([&] { result = DisplayALLHBAsAllTargetsAllLuns(); });
        // Both ports pause, also the one that reaches no target, and bMenu is not set here: unlike
        // the LUN list, this display does not need menu mode to pause.
        EXPECT_EQ(pauses, 2u);
        // -8 comes back although all four LUNs were shown, so callers cannot take this result as a
        // sign that nothing was displayed.
        EXPECT_EQ(result, -8);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind(line("LUN ID", ""), 0) == 0; }),
                  4);
        // FCoE functions are left out; with none left, still -8.
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) d->DeviceNodeProperty.InterfaceType = 4;
        // Now that each port is left out there is nothing to pause after: no prompt and no line,
        // not even a message that no adapter was found.
        std::tie(lines, pauses) = printed_and_prompts([&] { result = DisplayALLHBAsAllTargetsAllLuns(); });
        EXPECT_EQ(pauses, 0u);
        EXPECT_EQ(result, -8);
        EXPECT_TRUE(lines.empty());
    });
}

}  // namespace
