// LUN discovery over the simulated host: the two TEST UNIT READY tables with
// their virtual seconds, the LUN list from REPORT LUNS, the LUN records with
// their inquiry data and capacity, and the commands each LUN costs.
#include "scsi_target_fixture.h"

#include "bksdm/sd_api.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace scsitest;
using bksim::kAlways;
using bksim::kAnyLun;
using bksim::ScsiReply;

ScsiReply check(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq = 0) {
    return bksim::scsi_check_condition(key, asc, ascq);
}
// A driver failure that is neither busy nor a SCSI status.
ScsiReply driver_failure() {
    ScsiReply r;
    r.driver_status = 9;
    return r;
}
// Setting data is what marks a reply as carrying a payload; ListAnswersTable tests that member to
// tell a failed command from one that succeeded with an empty list.
ScsiReply data_reply(Bytes data) {
    ScsiReply r;
    r.data = std::move(data);
    return r;
}

// One scripted answer: the LUN it applies to, the reply, and how many commands get it before the
// simulated target answers normally again. Busy with times 3 therefore costs four commands, and
// kAlways never runs out.
struct Script {
    std::uint32_t lun;
    ScsiReply reply;
    int times;
};

// Scripts are registered for the fixture's one host and target. Tests that open the host once
// clear the injections before each case, because an unused or endless script would otherwise leak
// into the next case.
void apply(std::uint8_t opcode, const std::vector<Script>& scripts) {
    for (const Script& s : scripts) bksim::script_scsi(kHost, kTargetWwpn, s.lun, opcode, s.reply, s.times);
}

// Builds the status part of a log line from the library's own error text, so the expected string
// follows SDGetErrorString. It ends without a newline; a caller that expects a further line after
// it has to add one.
std::string failed_status_text(const char* prefix, SDStatusCode status) {
    char text[160];
    std::snprintf(text, sizeof text, "%s(0x%x) (%s)", prefix, status, SDGetErrorString(status));
    return text;
}

// A target with LUNs 0 to 2 of the default contents.
json three_luns() { return one_port_host(json::array({scsi_target(kTargetWwpn, {0, 1, 2})})); }

class LunDiscovery : public ScsiTargetTest {};

// ---- readiness ----

struct ReadinessCase {
    // One row of the target table: the scripted answers to TEST UNIT READY, then the expected
    // return value, virtual seconds slept and exact command sequence.
    const char* name;
    std::vector<Script> tur;
    int result;
    std::int64_t seconds;
    // Commands are named by opcode in hex, "@" and the LUN, with the page after a slash for
    // INQUIRY pages: "00@1" is TEST UNIT READY to LUN 1 and "12/83@0" is page 0x83 of LUN 0.
    std::vector<std::string> calls;
    std::string line;  // a log line (part) the decision writes, or empty
};

std::vector<std::string> repeated(const std::string& name, std::size_t n) { return std::vector<std::string>(n, name); }
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The two blanks at the end are part of the logged text; the cases append the key, asc and ascq in
// hex.
const std::string kTargetSenseLine = "Info: CheckTargetReady: SCSI check (retries exhausted) - Sense key:  ";

// Busy and unit attention are retried up to ten times with a second after each failed try, the
// last one included: three busy answers give four commands and 3 seconds, endless ones ten
// commands and 10 seconds. Access denied is retried ten times without a pause, then the next LUN
// is asked. The other answers are decided on the first command.
TEST_F(LunDiscovery, TargetReadinessTable) {
    // Small differences in the sense data decide these cases. The key is compared as a whole byte,
    // so 0x26 fails at once although its low half is 6. Key 5 with asc 0x25 counts as present when
    // ascq is 0 and fails when it is 1.
    const std::vector<ReadinessCase> cases = {
        {"good", {}, 0, 0, {"00@0"}, ""},
        {"reservation conflict",
         {{0, bksim::scsi_reservation_conflict(), 1}},
         0,
         0,
         {"00@0"},
         "Info: CheckTargetReady: SCSI Reservation: Existence...Ok.\n"},
        {"busy three times", {{0, bksim::scsi_busy(), 3}}, 0, 3, repeated("00@0", 4), ""},
        {"always busy",
         {{0, bksim::scsi_busy(), kAlways}},
         -1,
         10,
         repeated("00@0", 10),
         failed_status_text("Info: CheckTargetReady: Target failed Test Unit Ready ", SD_ERR_DEVICE_BUSY)},
        {"unit attention twice", {{0, check(6, 0x29), 2}}, 0, 2, repeated("00@0", 3), ""},
        {"always unit attention",
         {{0, check(6, 0x29), kAlways}},
         -1,
         10,
         repeated("00@0", 10),
         kTargetSenseLine + "0x6, asc:  0x29, ascq:  0x0\n"},
        {"key byte 0x26 is no unit attention",
         {{0, check(0x26, 0x29), kAlways}},
         -1,
         0,
         {"00@0"},
         kTargetSenseLine + "0x26, asc:  0x29, ascq:  0x0\n"},
        {"becoming ready", {{0, check(2, 0x04, 1), kAlways}}, 0, 0, {"00@0"}, ""},
        {"access denied on LUN 0 only",
         {{0, check(2, 0x20), kAlways}},
         0,
         0,
         joined(repeated("00@0", 10), {"00@1"}),
         ""},
        {"0x68 on LUN 0 only", {{0, check(2, 0x68), kAlways}}, 0, 0, joined(repeated("00@0", 10), {"00@1"}), ""},
        {"illegal request, not ready", {{0, check(5, 0x04), kAlways}}, 0, 0, {"00@0"}, ""},
        {"LUN not supported counts as present", {{0, check(5, 0x25), kAlways}}, 0, 0, {"00@0"}, ""},
        {"LUN not supported with a qualifier",
         {{0, check(5, 0x25, 1), kAlways}},
         -1,
         0,
         {"00@0"},
         kTargetSenseLine + "0x5, asc:  0x25, ascq:  0x1\n"},
        {"invalid opcode", {{0, check(5, 0x20), kAlways}}, 0, 0, {"00@0"}, ""},
        {"empty sense",
         {{0, check(0, 0, 0), kAlways}},
         0,
         0,
         {"00@0"},
         "Info: CheckTargetReady: SCSI check with invalid sense data (0x00): Ignoring...\n"},
        {"medium not present",
         {{0, check(3, 0x3A), kAlways}},
         0,
         0,
         {"00@0"},
         "Info: CheckTargetReady: SCSI check Media Not Present: Ignoring...\n"},
        {"medium error",
         {{0, check(3, 0x11), kAlways}},
         -1,
         0,
         {"00@0"},
         kTargetSenseLine + "0x3, asc:  0x11, ascq:  0x0\n"},
        {"driver failure",
         {{0, driver_failure(), kAlways}},
         -1,
         0,
         {"00@0"},
         "Info: CheckTargetReady: Target failed Test Unit Ready (0x"},
    };
    open(three_luns());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The host stays open across the table, so the previous case's scripts must go first; an
        // endless one would otherwise answer this case too.
        bksim::clear_injections();
        apply(kTestUnitReady, c.tur);
        // 99 is a value no case expects, so a call that never ran cannot pass for a result of 0 or
        // -1.
        int result = 99;
        const Run r = run([&] { result = CheckTargetReady(&device(), &target()); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(r.seconds, c.seconds);
        EXPECT_EQ(call_names(r.calls), c.calls);
        // An empty line means the case makes no claim about the log, not that the log must be
        // empty.
        if (!c.line.empty()) {
            EXPECT_TRUE(r.logged(c.line)) << r.log;
        }
    }
}

// Access denied everywhere: ten tries on each LUN up to 4095, no pause.
// 40,960 commands outlast the clock helpers' real-time guard under the
// sanitizers, so the call runs on its own clocked thread, awaited until it
// ends or sleeps (which would be the fault).
TEST_F(LunDiscovery, TargetDenyingEveryLunIsTriedUpToLun4095) {
    open(three_luns());
    // kAnyLun makes each LUN deny access, so the walk finds no LUN that answers and has to stop at
    // its own upper bound.
    bksim::script_scsi(kHost, kTargetWwpn, kAnyLun, kTestUnitReady, check(2, 0x20), kAlways);
    int result = 0;
    bool slept = false;
    ::testing::internal::CaptureStdout();
    const auto calls = scsi_calls([&] {
        brenik::testing::ClockedThread worker([&] { result = CheckTargetReady(&device(), &target()); });
        while (!worker.idle()) std::this_thread::yield();
        // idle() becomes true when the worker has ended or is waiting on the virtual clock. Not
        // being done at that point therefore means it slept, which this path must not do.
        slept = !worker.done();
    });
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(slept);
    EXPECT_EQ(result, -1);
    // LUNs 0 to 4095 with ten tries each make 40,960 commands. The assertion stops the test before
    // the loop and back() rely on that size.
    ASSERT_EQ(calls.size(), 4096u * 10u);
    // With ten tries per LUN, command i belongs to LUN i / 10: command 997 goes to LUN 99 and 1994
    // to LUN 199. A step of 997 samples 42 commands at varying try numbers instead of checking
    // every one.
    for (std::size_t i = 0; i < calls.size(); i += 997) EXPECT_EQ(calls[i].lun, i / 10) << i;
    EXPECT_EQ(calls.back().lun, 4095);
    EXPECT_NE(log.find(kTargetSenseLine + "0x2, asc:  0x20, ascq:  0x0\n"), std::string::npos) << log;
}

// One row of the LUN table. Every command goes to the one LUN under test, so a count replaces the
// command names, and each of the lines must appear in the log.
struct LunReadinessCase {
    const char* name;
    std::vector<Script> tur;
    int result;
    // Expected value of the output flag: 1 where the LUN reports not ready through asc 0x04 and is
    // still accepted, 0 otherwise, also on failure.
    std::uint32_t passive;
    std::int64_t seconds;
    std::size_t calls;
    std::vector<std::string> lines;
};

// The rules differ from those of CheckTargetReady. Unit attention is retried without a pause, so
// three of them cost four commands and no time, while busy still costs a second per failed try.
// Access denied fails on the first command instead of after ten tries, and asc 0x25 with key 5
// refuses the LUN where the target check took it as a sign of presence.
TEST_F(LunDiscovery, LunReadinessTable) {
    const std::string passed = "Debug: CheckLunReady: LUN 1 passed CheckLunReady test...\n";
    const std::string sense_refused =
        "Info: CheckLunReady: will NOT add LUN 1 to target (CheckLunReady failed, SCSI check-condition)...\n";
    // The ending tells the two refusals apart: this one follows a failure without sense data, such
    // as busy or a driver error, the one above a check condition.
    const std::string status_refused =
        "Info: CheckLunReady: will NOT add LUN 1 to target (CheckLunReady failed, non-SCSI check-condition)...\n";
    const std::string sense_line = "Info: CheckLunReady: SCSI check (retries exhausted) - Sense key:  ";
    const std::vector<LunReadinessCase> cases = {
        {"good", {}, 0, 0, 0, 1, {passed}},
        {"reservation conflict", {{1, bksim::scsi_reservation_conflict(), 1}}, 0, 0, 0, 1, {passed}},
        {"busy twice", {{1, bksim::scsi_busy(), 2}}, 0, 0, 2, 3, {passed}},
        {"always busy",
         {{1, bksim::scsi_busy(), kAlways}},
         -1,
         0,
         10,
         10,
         {failed_status_text("Info: CheckLunReady: Lun 1 failed Test Unit Ready ", SD_ERR_DEVICE_BUSY),
          status_refused}},
        {"unit attention without pauses", {{1, check(6, 0x29), 3}}, 0, 0, 0, 4, {passed}},
        {"always unit attention",
         {{1, check(6, 0x29), kAlways}},
         -1,
         0,
         0,
         10,
         {sense_line + "0x6, asc:  0x29, ascq:  0x0\n", sense_refused}},
        {"not ready: passive path", {{1, check(2, 0x04, 0x0B), kAlways}}, 0, 1, 0, 1, {passed}},
        {"illegal request, not ready: passive path", {{1, check(5, 0x04), kAlways}}, 0, 1, 0, 1, {passed}},
        {"medium not present", {{1, check(2, 0x3A), kAlways}}, 0, 0, 0, 1, {passed}},
        {"LUN not supported",
         {{1, check(5, 0x25), kAlways}},
         -1,
         0,
         0,
         1,
         {sense_line + "0x5, asc:  0x25, ascq:  0x0\n", sense_refused}},
        {"access denied", {{1, check(2, 0x20), kAlways}}, -1, 0, 0, 1, {sense_refused}},
        {"driver failure",
         {{1, driver_failure(), kAlways}},
         -1,
         0,
         0,
         1,
         {"Info: CheckLunReady: Lun 1 failed Test Unit Ready (0x", status_refused}},
    };
    open(three_luns());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bksim::clear_injections();
        apply(kTestUnitReady, c.tur);
        int result = 99;
        // Starting from 7 shows that CheckLunReady writes the flag on every path in the table,
        // since the refused cases expect 0 as well.
        std::uint32_t passive = 7;
        const Run r = run([&] { result = CheckLunReady(&device(), &target(), 1, &passive); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(passive, c.passive);
        EXPECT_EQ(r.seconds, c.seconds);
        EXPECT_EQ(r.calls.size(), c.calls);
        for (const auto& line : c.lines) EXPECT_TRUE(r.logged(line)) << line << "\n" << r.log;
    }
}

// ---- the LUN list ----

TEST_F(LunDiscovery, PlainDisksGetTheirRecordsAndCostFourCommandsEach) {
    open(three_luns());
    // This runs outside run(), so that the commands compared below are those of
    // RetrieveLunsForTarget alone.
    UpdateTargetWithOEMParameters(&device(), &target());
    int result = 99;
    // The expected 15 commands are REPORT LUNS and INQUIRY for the target, five for LUN 0 and four
    // each for LUNs 1 and 2. A LUN takes TEST UNIT READY, INQUIRY, READ CAPACITY(10) and page
    // 0x83, in that order; LUN 0 adds page 0x80 for the serial number.
    const Run r = run([&] { result = RetrieveLunsForTarget(&device(), &target()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(r.seconds, 0);
    // The target's commands, then LUN 0 with the serial page, then four
    // commands for every further disk.
    EXPECT_EQ(call_names(r.calls),
              (std::vector<std::string>{"a0@0", "12@0", "00@0", "12@0", "25@0", "12/83@0", "12/80@0", "00@1", "12@1",
                                        "25@1", "12/83@1", "00@2", "12@2", "25@2", "12/83@2"}));
    for (const ScsiCall& c : r.calls) EXPECT_EQ(c.wwpn, kTargetWwpn);
    ASSERT_EQ(lun_ids(), (std::vector<std::uint16_t>{0, 1, 2}));
    for (const SDMLun* lun : luns()) {
        SCOPED_TRACE(lun->LunID);
        // The record keeps the address of the last block, not the number of blocks: 0x1FFFFF
        // stands for 0x200000 blocks, which at 512 bytes are 1 GiB.
        EXPECT_EQ(lun->LunLastBlock, 0x1FFFFFu);
        EXPECT_EQ(lun->LunBlockLength, 512u);
        // Vendor and product are fixed-width fields padded with blanks, so they are read with an
        // explicit length instead of up to a terminator.
        EXPECT_EQ(std::string(lun->LunVendorId, 8), "BRENIK  ");
        EXPECT_EQ(std::string(lun->LunProductId, 16), "SIMDISK         ");
        EXPECT_EQ(lun->LunInquiryHeader[0], 0);
        EXPECT_EQ(lun->LunWWULNSize, 8);
        // The simulated name ends in the LUN number, so page 0x83 data stored in another LUN's
        // record would show here.
        EXPECT_EQ(lun->LunWWULN[7], lun->LunID);
        // Fields that discovery cannot fill hold the unset marker rather than 0, which could be
        // taken for a real value.
        EXPECT_EQ(lun->LunOSValue1, SDM_LUN_VALUE_UNSET);
        EXPECT_EQ(lun->LunOSValue2, SDM_LUN_VALUE_UNSET);
        EXPECT_EQ(lun->LunOSValue3, SDM_LUN_VALUE_UNSET);
        EXPECT_EQ(lun->LunOSDeviceName[0], '\0');
        EXPECT_EQ(lun->LunPathType, 0u);
        EXPECT_EQ(lun->LunFlags, 0);
    }
    EXPECT_EQ(target().TargetType, 0u);
    // The highest LUN is the last one tested here, hence 2 and not the number of LUNs.
    EXPECT_EQ(target().TargetReadyLun, 2);
    EXPECT_EQ(target().DiscTargetProperty.PortType, 0);
    EXPECT_EQ(target().DiscTargetProperty.TargetType, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target().TargetSerialNumber)), "6B000001L0");
    EXPECT_EQ(target().TargetSerialNumberLength, 10u);
    // A second run starts from an empty list.
    run([&] { result = RetrieveLunsForTarget(&device(), &target()); });
    // Were the old records kept, the list would read 0, 1, 2, 0, 1, 2.
    EXPECT_EQ(lun_ids(), (std::vector<std::uint16_t>{0, 1, 2}));
}

// One script key (LUN 0, INQUIRY) serves the target's INQUIRY first and
// then LUN 0's own.
TEST_F(LunDiscovery, LunZeroScriptServesTargetThenLunInOrder) {
    struct Case {
        int failures;
        std::vector<std::uint16_t> ids;
        std::uint32_t target_type;
    };
    // One failure is used up by the target's own INQUIRY and LUN 0 still gets its record. With
    // two, LUN 0's INQUIRY fails as well, so LUN 0 is skipped while discovery goes on with LUNs 1
    // and 2.
    for (const Case& c : {Case{1, {0, 1, 2}, 0}, Case{2, {1, 2}, 0}}) {
        SCOPED_TRACE(c.failures);
        open(three_luns());
        UpdateTargetWithOEMParameters(&device(), &target());
        // The script is limited to the standard INQUIRY. Requests for pages 0x80 and 0x83 share
        // the opcode and would otherwise use up failures meant for the other two commands.
        bksim::script_scsi_inquiry(kHost, kTargetWwpn, 0, bksim::kStandardInquiry, check(5, 0x24), c.failures);
        int result = 99;
        const Run r = run([&] { result = RetrieveLunsForTarget(&device(), &target()); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(lun_ids(), c.ids);
        EXPECT_EQ(target().TargetType, c.target_type);
        if (c.failures == 2) {
            // The status line and the sense line are searched as one string, so they must follow
            // each other directly in the log.
            EXPECT_TRUE(r.logged(failed_status_text("Debug: RetrieveLunsForTarget: Lun (0) - Unable to issue Inquiry "
                                                    "Command ",
                                                    SD_ERR_SCSI_CHECK_CONDITION) +
                                 "\nDebug: Sense key:  0x5, asc:  0x24, ascq:  0x0\n"))
                << r.log;
        }
        // Either way the serial number came from the first LUN record.
        EXPECT_EQ(count_of(r.calls, kInquiry, 0x80), 1u);
    }
}

// The buffer holds an 8-byte header and 8 bytes per entry, (L + 1) * 8 in all. A limit of 2 asks
// for 24 bytes; a limit of 0 falls back to 4095 entries and 32768 bytes. The limit also caps the
// records, so a target with three LUNs yields two of them.
TEST_F(LunDiscovery, ListBufferFollowsTheDriverLimit) {
    struct Case {
        const char* name;
        json driver;
        std::uint32_t allocation;
        std::size_t records;
    };
    const std::vector<Case> cases = {
        {"no limit: 4095 entries", {{"luns_per_target", 0}}, 32768, 3},
        {"limit 2", {{"luns_per_target", 2}}, 24, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(one_port_host(json::array({scsi_target(kTargetWwpn, {0, 1, 2})}), c.driver));
        int result = 99;
        const Run r = run([&] { result = RetrieveLunsForTarget(&device(), &target()); });
        // These two assertions come first because the command block is read next: there must be a
        // first command, and it must be REPORT LUNS for bytes 6 to 9 to mean an allocation length.
        ASSERT_FALSE(r.calls.empty());
        ASSERT_TRUE(r.calls[0].is(kReportLuns));
        const auto& cdb = r.calls[0].cdb;
        // The allocation length is big-endian in bytes 6 to 9: 32768 arrives as 00 00 80 00 and 24
        // as 00 00 00 18.
        EXPECT_EQ(std::uint32_t{cdb[6]} << 24 | cdb[7] << 16 | cdb[8] << 8 | cdb[9], c.allocation);
        EXPECT_EQ(luns().size(), c.records);
        EXPECT_EQ(result, 0);
    }
}

// One row of the list table: the target as described to the simulation, scripts for REPORT LUNS
// alone, and the expected result, LUN numbers in list order and virtual seconds.
struct ListCase {
    const char* name;
    json target;
    std::vector<Script> report;  // REPORT LUNS scripts
    int result;
    std::vector<std::uint16_t> ids;
    std::int64_t seconds;
};

// Builds a REPORT LUNS answer: the list length, four zero bytes, then 8 bytes per entry of which
// the first two are given. The length is separate from the entries so that a case can announce
// more than it delivers.
Bytes report_of(std::uint32_t length, const std::vector<std::array<std::uint8_t, 2>>& entries) {
    Bytes d(8 + 8 * entries.size(), 0);
    // Writes the length with its highest byte first: the shifts are 24, 16, 8 and 0, so 16 becomes
    // 00 00 00 10.
    for (int i = 0; i < 4; ++i) d[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        d[8 + 8 * i] = entries[i][0];
        d[9 + 8 * i] = entries[i][1];
    }
    return d;
}

// Here busy and unit attention get three tries with a second after each failed one: two busy
// answers cost 2 seconds and then succeed, endless ones give -1 after 3. Another check condition
// or an empty list gives -1 at once. Bytes 40 05 and 00 05 are two addressing forms of LUN 5 and
// must lead to one record.
TEST_F(LunDiscovery, ListAnswersTable) {
    const json luns_0_5 = {0, 5};
    // This target refuses REPORT LUNS and reports absent LUNs as not connected, so the list has to
    // come from probing. That still counts as success, with result 0.
    const json probed = {{"report_luns", false}, {"absent_lun", "not_connected"}};
    const std::vector<ListCase> cases = {
        {"list built by probing (0x20000077)", scsi_target(kTargetWwpn, luns_0_5, probed), {}, 0, {0, 5}, 0},
        {"flat space and peripheral forms of LUN 5: one record",
         scsi_target(kTargetWwpn, luns_0_5),
         {{0, data_reply(report_of(16, {{0x40, 0x05}, {0x00, 0x05}})), 1}},
         0,
         {5},
         0},
        {"busy twice, then the list", scsi_target(kTargetWwpn, luns_0_5), {{0, bksim::scsi_busy(), 2}}, 0, {0, 5}, 2},
        {"always busy", scsi_target(kTargetWwpn, luns_0_5), {{0, bksim::scsi_busy(), kAlways}}, -1, {}, 3},
        {"always unit attention", scsi_target(kTargetWwpn, luns_0_5), {{0, check(6, 0x29), kAlways}}, -1, {}, 3},
        {"other check condition", scsi_target(kTargetWwpn, luns_0_5), {{0, check(4, 0x44), kAlways}}, -1, {}, 0},
        {"empty list", scsi_target(kTargetWwpn, luns_0_5), {{0, data_reply(report_of(0, {})), 1}}, -1, {}, 0},
        {"length far above the buffer",
         scsi_target(kTargetWwpn, luns_0_5),
         {{0, data_reply(report_of(0xFFFFFFF8, {{0, 0}, {0, 5}})), 1}},
         0,
         {0, 5},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(one_port_host(json::array({c.target})));
        apply(kReportLuns, c.report);
        int result = 99;
        const Run r = run([&] { result = RetrieveLunsForTarget(&device(), &target()); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(lun_ids(), c.ids);
        EXPECT_EQ(r.seconds, c.seconds);
        // The log line belongs to a command that failed for good. The empty list also returns -1,
        // but its reply carries data because the command itself succeeded, so that case is left
        // out.
        if (c.result == -1 && c.report.size() == 1 && !c.report[0].reply.data) {
            EXPECT_TRUE(r.logged("Debug: RetrieveLunsForTarget: Unable to send SCSI Report Luns Command (0x")) << r.log;
        }
    }
}

// A report longer than the driver's limit: at most L entries examined, and
// never a byte past the (L + 1) * 8 buffer however long the list says it is.
TEST_F(LunDiscovery, ReportAboveTheLimitYieldsAtMostLimitRecords) {
    std::vector<std::array<std::uint8_t, 2>> entries;
    for (std::uint8_t n = 0; n < 8; ++n) entries.push_back({0, n});
    // The target really has all eight reported LUNs. An entry examined beyond the limit would
    // therefore become a fourth record and show up, instead of being dropped as absent.
    json described = json::array();
    for (int n = 0; n < 8; ++n) described.push_back(n);
    // 64 is the true length of eight entries. 0xFFFFFFFF is the extreme: adding the 8-byte header
    // to it in 32 bits would wrap round to 7, so the bound must hold whatever the list claims.
    for (const std::uint32_t length : {64u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        open(one_port_host(json::array({scsi_target(kTargetWwpn, described)}), {{"luns_per_target", 3}}));
        bksim::script_scsi(kHost, kTargetWwpn, 0, kReportLuns, data_reply(report_of(length, entries)));
        int result = 99;
        const Run r = run([&] { result = RetrieveLunsForTarget(&device(), &target()); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(lun_ids(), (std::vector<std::uint16_t>{0, 1, 2}));
        // Three commands, not eight: entries past the limit are not even asked whether they are
        // ready.
        EXPECT_EQ(count_of(r.calls, kTestUnitReady), 3u);
    }
}

// Per-LUN outcomes on a target of LUNs 0 to 4, LUN 2 varied.
struct LunCase {
    const char* name;
    json lun2;                                             // LUN 2's description
    std::vector<std::pair<std::uint8_t, Script>> scripts;  // by opcode
    // Whether LUN 2 gets a record. When it is false, the block and path values of the row are
    // placeholders that are not compared.
    bool added;
    std::uint64_t last_block;
    std::uint32_t block_length;
    std::uint32_t path_type;
    std::int64_t seconds;
    std::size_t capacity_commands;  // READ CAPACITY(10) and (16) sent to LUN 2
};

// A capacity failure does not always cost the LUN its record. After a check condition or a
// reservation conflict the LUN is kept with unset values, while busy drops it. Unit attention gets
// three tries with a second after each failed one: two of them give 3 commands and 2 seconds,
// endless ones 3 commands and 3 seconds.
TEST_F(LunDiscovery, LunOutcomesTable) {
    // Being constexpr lets this 64-bit value also initialize the 32-bit block_length inside
    // braces; a value not known at compile time would be rejected there as narrowing.
    constexpr std::uint64_t kNotRead = SDM_LUN_VALUE_UNSET;
    const std::vector<LunCase> cases = {
        {"plain disk", 2, {}, true, 0x1FFFFF, 512, 0, 0, 1},
        {"not ready: passive path",
         2,
         {{kTestUnitReady, {2, check(2, 0x04, 0x0B), kAlways}}},
         true,
         0x1FFFFF,
         512,
         1,
         0,
         1},
        {"LUN not supported", 2, {{kTestUnitReady, {2, check(5, 0x25), kAlways}}}, false, 0, 0, 0, 0, 0},
        // The qualifier is bits 7-5 of byte 0: not connected (1), not
        // supported (3) and a reserved value are all skipped.
        {"qualifier 1 (byte 0x20)", {{"lun", 2}, {"qualifier", 1}}, {}, false, 0, 0, 0, 0, 0},
        {"qualifier 3 (byte 0x60)", {{"lun", 2}, {"qualifier", 3}}, {}, false, 0, 0, 0, 0, 0},
        {"qualifier 6 (byte 0xC0)", {{"lun", 2}, {"qualifier", 6}}, {}, false, 0, 0, 0, 0, 0},
        {"enclosure", {{"lun", 2}, {"device_type", 0x0D}}, {}, true, kNotRead, kNotRead, 0, 0, 0},
        {"capacity check condition",
         2,
         {{kReadCapacity10, {2, check(3, 0x11), kAlways}}},
         true,
         kNotRead,
         kNotRead,
         0,
         0,
         1},
        {"capacity reservation conflict",
         2,
         {{kReadCapacity10, {2, bksim::scsi_reservation_conflict(), kAlways}}},
         true,
         kNotRead,
         kNotRead,
         0,
         0,
         1},
        {"capacity unit attention twice", 2, {{kReadCapacity10, {2, check(6, 0x29), 2}}}, true, 0x1FFFFF, 512, 0, 2, 3},
        {"capacity always unit attention",
         2,
         {{kReadCapacity10, {2, check(6, 0x29), kAlways}}},
         true,
         kNotRead,
         kNotRead,
         0,
         3,
         3},
        {"capacity busy: skipped", 2, {{kReadCapacity10, {2, bksim::scsi_busy(), kAlways}}}, false, 0, 0, 0, 0, 1},
        {"INQUIRY fails: skipped", 2, {{kInquiry, {2, check(5, 0x24), kAlways}}}, false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // LUN 2 sits between plain disks, so a case also shows that its outcome neither stops the
        // pass nor disturbs the LUNs after it.
        open(one_port_host(json::array({scsi_target(kTargetWwpn, {0, 1, c.lun2, 3, 4})})));
        UpdateTargetWithOEMParameters(&device(), &target());
        for (const auto& [opcode, s] : c.scripts)
            bksim::script_scsi(kHost, kTargetWwpn, s.lun, opcode, s.reply, s.times);
        int result = 99;
        const Run r = run([&] { result = RetrieveLunsForTarget(&device(), &target()); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(r.seconds, c.seconds);
        std::size_t capacity = 0;
        for (const ScsiCall& call : r.calls)
            capacity += call.lun == 2 && (call.is(kReadCapacity10) || call.is(kReadCapacity16)) ? 1 : 0;
        EXPECT_EQ(capacity, c.capacity_commands);
        const auto all = luns();
        const auto it = std::find_if(all.begin(), all.end(), [](const SDMLun* l) { return l->LunID == 2; });
        // Asserted, not just expected, because the iterator is dereferenced below for added LUNs.
        // When LUN 2 is rightly absent it equals end(), and the loop moves on before reaching that
        // code.
        ASSERT_EQ(it != all.end(), c.added);
        EXPECT_EQ(all.size(), c.added ? 5u : 4u);
        if (!c.added) continue;
        EXPECT_EQ((*it)->LunLastBlock, c.last_block);
        EXPECT_EQ((*it)->LunBlockLength, c.block_length);
        EXPECT_EQ((*it)->LunPathType, c.path_type);
    }
}

// A last block of 0xFFFFFFFF switches to READ CAPACITY(16), which every
// later disk of the same pass uses straight away; the next pass starts over.
TEST_F(LunDiscovery, LargeDiskSwitchesTheRestToReadCapacity16) {
    // 0x200000000 blocks end at block 0x1FFFFFFFF, which does not fit the 32-bit field of READ
    // CAPACITY(10). LUN 3 is an enclosure, placed after the switch to show that it still gets no
    // capacity command.
    const json described = json::array(
        {0, {{"lun", 1}, {"blocks", 0x200000000}, {"block_size", 4096}}, 2, {{"lun", 3}, {"device_type", 0x0D}}, 4});
    open(one_port_host(json::array({scsi_target(kTargetWwpn, described)})));
    int result = 99;
    const Run r = run([&] { result = RetrieveLunsForTarget(&device(), &target()); });
    EXPECT_EQ(result, 0);
    std::vector<std::string> capacity;
    for (const std::string& name : call_names(r.calls))
        if (name.starts_with("25@") || name.starts_with("9e@")) capacity.push_back(name);
    // LUN 0 comes before the switch and uses the short command. LUN 1 needs both, and LUNs 2 and 4
    // go straight to the long one although their sizes would fit the short one.
    EXPECT_EQ(capacity, (std::vector<std::string>{"25@0", "25@1", "9e@1", "9e@2", "9e@4"}));
    const auto all = luns();
    // With all five LUNs recorded, the index in the list equals the LUN number, which the checks
    // below depend on.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[1]->LunLastBlock, 0x1FFFFFFFFu);
    EXPECT_EQ(all[1]->LunBlockLength, 4096u);
    EXPECT_EQ(all[2]->LunLastBlock, 0x1FFFFFu);
    EXPECT_EQ(all[2]->LunBlockLength, 512u);
    EXPECT_EQ(all[3]->LunLastBlock, SDM_LUN_VALUE_UNSET);
    EXPECT_EQ(target().TargetType, 0u);  // the last LUN's type

    const Run again = run([&] { result = RetrieveLunsForTarget(&device(), &target()); });
    // LUNs 0 and 1 use the short command again. Had the switch outlived the first pass, the count
    // would be 0.
    EXPECT_EQ(count_of(again.calls, kReadCapacity10), 2u);
}

// TargetReadyLun names the last LUN that passed TEST UNIT READY, even when
// its INQUIRY then skipped it; a target none of whose LUNs is added gives -1.
TEST_F(LunDiscovery, ReadyLunAndResultWithoutRecords) {
    const json described = json::array({{{"lun", 0}, {"qualifier", 3}}, {{"lun", 7}, {"qualifier", 1}}});
    open(one_port_host(json::array({scsi_target(kTargetWwpn, described)})));
    // A start value that no LUN here has, so the 7 below must have been written by this run.
    target().TargetReadyLun = 99;
    int result = 99;
    run([&] { result = RetrieveLunsForTarget(&device(), &target()); });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(luns().empty());
    EXPECT_EQ(target().TargetReadyLun, 7);
    // With no LUN added there is no device type to take over, so the target's type is the unknown
    // marker and not 0, which stands for a disk.
    EXPECT_EQ(target().TargetType, SDM_TARGET_TYPE_UNKNOWN);
}

// Sends the command on its own, outside discovery, to pin down its bytes and the layout of the
// answer.
TEST_F(LunDiscovery, ReadCapacity16Command) {
    open(three_luns());
    std::array<std::uint8_t, 32> data{};
    std::array<std::uint8_t, 80> sense{};
    DESTINATIONADDRESS address{};
    // The address type says which member of AddressUsing is filled in, so the two have to be set
    // together.
    address.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
    std::copy(kTargetWwpn.begin(), kTargetWwpn.end(), address.AddressUsing.PortWWN);
    address.LunNumber = 1;
    SDStatusCode status = 0;
    const Run r =
        run([&] { status = SDSendScsiReadCapacityLargeCmdFC(port(), &address, data.data(), 32, sense.data(), 80); });
    EXPECT_EQ(status, SD_ERR_NONE);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].lun, 1);
    // 0x9E with service action 0x10 is READ CAPACITY(16). Bytes 10 to 13 hold the allocation
    // length, so the 32 passed as buffer size appears in byte 13. The LUN is not in these bytes;
    // it travels in the address and is checked separately.
    EXPECT_EQ(r.calls[0].cdb, (std::array<std::uint8_t, 16>{0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}));
    // The answer starts with the last block in 8 big-endian bytes: 0x1FFFFF puts 1F in byte 5 and
    // FF in bytes 6 and 7. The block length follows in bytes 8 to 11, where 512 is 00 00 02 00 and
    // so puts 02 in byte 10.
    EXPECT_EQ(data[5], 0x1F);
    EXPECT_EQ(data[6], 0xFF);
    EXPECT_EQ(data[10], 0x02);
}

}  // namespace
