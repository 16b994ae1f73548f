// The console loop of the target-directed diagnostics over the simulated
// host, with a test-side pass that hands out small result chains: the entry
// refusals, counted and continuous runs, the on-error actions, the abort
// key on a pseudo-terminal, the chain kept for the XML report and every
// chain freed, and a run on a worker thread ended from a third one.
#include "diagnostics_targetloop.h"
#include "diagnostics_threads.h"

#include "coreutil_internal.h"
#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/osd.h"
#include "morix/targetlookup.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "console_test_support.h"
#include "refused_allocation.h"
#include "bk_test_host.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/pty.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The engine's frees, through the linker (--wrap): __real_ names the
// engine's own. The test follows its result entries (and can refuse the
// loop its parameter record, see refused_allocation.h).
namespace {
std::mutex g_heap_mutex;
std::set<void*> g_live_entries;  // result entries the test's pass made and nobody freed yet
}  // namespace

extern "C" void __real_CoreFree(void* block);

extern "C" void __wrap_CoreFree(void* block) {
    {
        std::lock_guard lock(g_heap_mutex);
        g_live_entries.erase(block);
    }
    __real_CoreFree(block);
}

namespace {

using namespace consoletest;
using bktest::json;
using brenik::testing::Pty;
using morix::diag::TargetLoop;
using refusal::g_refused_size;

constexpr std::uint32_t kTargetsPort = 1;
constexpr std::uint32_t kBarePort = 2;  // no targets
constexpr int kLineFeed = 10;

json loop_host() {
    json remotes = json::array();
    for (std::uint32_t t = 0; t < 2; ++t)
        remotes.push_back(scsi_target(t + 1, {{"wwnn", bktest::wwn(0x20, 0x40 + t)}}));
    return adapter_host("TL1", {bktest::phys_port(kTargetsPort, {{"remote_ports", remotes}}),
                                bktest::phys_port(kBarePort)});
}

std::size_t live_entries() {
    std::lock_guard lock(g_heap_mutex);
    return g_live_entries.size();
}

// ---- the test's pass ---------------------------------------------------------------

// How the pass behaves, and what it and the display saw. Pass numbers
// count from 1.
struct Script {
    int error_at = 0;       // sets g_bDiagErr from this pass on
    int end_at = 0;         // sets g_DiagState to 1 in this pass
    bool global = false;    // hands out gDiagRWBufferTestResultList itself
    bool baseline = false;  // keeps one entry of its own in the process-wide list
    bool empty = false;     // returns no chain
    Pty* pty = nullptr;
    std::vector<std::pair<int, std::string>> keys;  // typed during pass n

    std::atomic<int> passes{0};
    std::vector<std::uint32_t> pattern_kinds;  // the record's pattern kind as each pass found it
    std::vector<std::int32_t> data_sizes;
    std::vector<std::int32_t> states;  // g_DiagState as each pass found it
    // Entries of earlier passes still live when a pass began, and whether
    // the process-wide list was empty then.
    std::vector<std::size_t> live_at_start;
    std::vector<bool> global_empty_at_start;
    std::vector<int> displayed;  // the pass each display showed
    std::vector<std::uint32_t> display_kinds;
};

Script* g_script = nullptr;

MORIX_ReadWriteBufferTestResult* new_entry(int pass, int target) {
    auto* entry = static_cast<MORIX_ReadWriteBufferTestResult*>(CoreZMalloc(sizeof(MORIX_ReadWriteBufferTestResult)));
    if (entry == nullptr) return nullptr;
    std::snprintf(entry->StatusText, sizeof entry->StatusText, "pass %d", pass);
    entry->Status = pass;
    entry->PortId[0] = 1;
    entry->PortId[2] = static_cast<std::uint8_t>(target + 1);
    entry->PortName[7] = static_cast<std::uint8_t>(target + 1);
    std::lock_guard lock(g_heap_mutex);
    g_live_entries.insert(entry);
    return entry;
}

MORIX_ReadWriteBufferTestResult* scripted_pass(SDMDevice*, DiagTestParams* params) {
    Script& s = *g_script;
    const int pass = s.passes.fetch_add(1) + 1;
    s.pattern_kinds.push_back(params->PatternKind);
    s.data_sizes.push_back(params->DataSize);
    s.states.push_back(g_DiagState.load());
    s.live_at_start.push_back(live_entries() - (s.baseline && gDiagRWBufferTestResultList != nullptr ? 1 : 0));
    s.global_empty_at_start.push_back(gDiagRWBufferTestResultList == nullptr);
    if (s.error_at != 0 && pass >= s.error_at) g_bDiagErr = 1;
    if (pass == s.end_at) g_DiagState.store(1);
    for (const auto& [at, keys] : s.keys)
        if (at == pass && s.pty != nullptr) type_keys(*s.pty, keys);
    if (s.baseline && gDiagRWBufferTestResultList == nullptr) gDiagRWBufferTestResultList = new_entry(0, 9);
    if (s.empty) return nullptr;
    MORIX_ReadWriteBufferTestResult* first = new_entry(pass, 0);
    if (first != nullptr) first->Next = new_entry(pass, 1);
    if (!s.global) return first;
    gDiagRWBufferTestResultList = first;
    return gDiagRWBufferTestResultList;
}

void scripted_display(SDMDevice*, MORIX_ReadWriteBufferTestResult* list, DiagTestParams*, std::uint32_t kind) {
    g_script->displayed.push_back(list->Status);
    g_script->display_kinds.push_back(kind);
}

TargetLoop scripted_loop(std::uint32_t parameter_kind = DIAG_KIND_RW_BUFFER, std::uint32_t kind = 1) {
    return TargetLoop{
        "StartScriptedTest", "ScriptedTest", "\n\nScriptedTest", parameter_kind, scripted_pass, scripted_display, kind};
}

// ---- the process around a run ------------------------------------------------------

// The user table for a run: test count, increment and on-error action, the
// rest at the defaults of a reset.
void user_table(const char* count, const char* increment, const char* on_error = "0", const char* pattern = "Random") {
    InitializeUserDiagnosticsTable(2);
    AddUserDiagnosticsData("TC", count);
    AddUserDiagnosticsData("TI", increment);
    AddUserDiagnosticsData("OE", on_error);
    AddUserDiagnosticsData("DP", pattern);
    AddUserDiagnosticsData("DS", "512");
}

struct Outcome {
    int result = -1;
    std::string printed;  // what zefxPrint wrote
    std::vector<Argv> commands;
};

Outcome run(const TargetLoop& loop, SDMDevice* adapter, bool xml = false) {
    Outcome out;
    CommandLog runner;
    bXmlOutPut = xml ? 1 : 0;
    out.printed =
        console_text([&] { out.result = morix::diag::run_target_loop(loop, adapter); }, vhtest::Sinks::print);
    bXmlOutPut = 0;
    out.commands = runner.commands;
    return out;
}

// The XML report holds exactly the entries of pass `pass`.
void expect_report_of(const std::string& printed, int pass) {
    EXPECT_EQ(printed.rfind("<?xml", 0), 0u) << "the document starts with its prolog:\n" << printed;
    EXPECT_EQ(occurrences(printed, "<Target>"), 2u) << printed;
    EXPECT_EQ(occurrences(printed, "Result=\"pass " + std::to_string(pass) + "\""), 2u) << printed;
}

std::vector<int> one_to(int n) {
    std::vector<int> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return v;
}

// ---- entry refusals ----------------------------------------------------------------

struct RefusalCase {
    const char* name;
    bool xml;
};

class TargetLoopRefusals : public ::testing::TestWithParam<RefusalCase> {};

// No adapter, no discovered target, no memory for the parameters: the test
// never runs, the message goes to the console or into an XML status
// message, and the terminal is put back.
TEST_P(TargetLoopRefusals, RefusedBeforeAnyPass) {
    const bool xml = GetParam().xml;
    vhtest::on_view_host(loop_host(), [xml] {
        no_keyboard();
        const auto expect_message = [xml](const std::string& printed, const std::string& message) {
            if (xml) {
                EXPECT_NE(printed.find("<Status> 1 </Status>"), std::string::npos) << printed;
                EXPECT_NE(printed.find("<ErrorMsg> " + message + " </ErrorMsg>"), std::string::npos) << printed;
            } else {
                EXPECT_NE(printed.find(message + "\n"), std::string::npos) << printed;
                EXPECT_EQ(printed.find("<Status>"), std::string::npos) << printed;
            }
        };
        Script script;
        g_script = &script;
        user_table("4", "1");
        gDiagRWBufferTestResultList = new_entry(0, 0);  // another user's list: emptied only after a null adapter

        {
            SCOPED_TRACE("no adapter");
            g_iDiagResult = 0;
            g_DiagState.store(0);
            const Outcome out = run(scripted_loop(), nullptr, xml);
            EXPECT_EQ(out.result, 8);
            EXPECT_EQ(g_iDiagResult, 8);
            EXPECT_EQ(g_DiagState.load(), 1);
            EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);
            expect_message(out.printed, "Adapter not found!");
            EXPECT_EQ(out.commands, std::vector<Argv>{kStty});
        }
        {
            SCOPED_TRACE("no targets");
            SDMDevice& bare = vhtest::port(kBarePort);
            ASSERT_EQ(GetDiscTargetCount(&bare), 0u);
            g_iDiagResult = 0;
            g_DiagState.store(0);
            const Outcome out = run(scripted_loop(), &bare, xml);
            EXPECT_EQ(out.result, 119);
            EXPECT_EQ(g_DiagState.load(), 1);
            expect_message(out.printed,
                           "No fabric attached devices on selected HBA " + std::to_string(bare.DeviceNumber) + "!");
            EXPECT_EQ(out.commands, std::vector<Argv>{kStty});
        }
        {
            SCOPED_TRACE("no memory");
            g_iDiagResult = 0;
            g_refused_size.store(sizeof(DiagTestParams));
            const Outcome out = run(scripted_loop(), &vhtest::port(kTargetsPort), xml);
            g_refused_size.store(0);
            EXPECT_EQ(out.result, 115);
            EXPECT_EQ(g_iDiagResult, 115);
            expect_message(out.printed, "Unable to allocate memory!");
            EXPECT_EQ(out.commands, std::vector<Argv>{kStty});
        }
        EXPECT_EQ(script.passes.load(), 0);
        EXPECT_EQ(live_entries(), 0u);
    });
}

INSTANTIATE_TEST_SUITE_P(Forms, TargetLoopRefusals,
                         ::testing::Values(RefusalCase{"Console", false}, RefusalCase{"Xml", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- counted runs ------------------------------------------------------------------

struct CountedCase {
    const char* name;
    const char* count;
    const char* increment;
    int passes;
};

class CountedRuns : public ::testing::TestWithParam<CountedCase> {};

// Passes are the count in steps of the increment (an increment of 0 counts
// as 1); the chain of each pass is freed before the next, the last one is
// shown in the XML report and then freed too.
TEST_P(CountedRuns, PassesAndChains) {
    const CountedCase c = GetParam();
    vhtest::on_view_host(loop_host(), [&c] {
        no_keyboard();
        enable_tool_log();
        for (const bool xml : {false, true}) {
            SCOPED_TRACE(xml ? "xml" : "console");
            Script script;
            g_script = &script;
            user_table(c.count, c.increment);
            g_DiagState.store(0);
            const Outcome out = run(scripted_loop(), &vhtest::port(kTargetsPort), xml);
            EXPECT_EQ(out.result, 0);
            EXPECT_EQ(script.passes.load(), c.passes);
            EXPECT_EQ(g_TotalRun, c.passes);
            EXPECT_EQ(script.live_at_start, std::vector<std::size_t>(static_cast<std::size_t>(c.passes), 0u));
            EXPECT_EQ(script.states, std::vector<std::int32_t>(static_cast<std::size_t>(c.passes), 2));
            EXPECT_EQ(live_entries(), 0u);
            EXPECT_EQ(g_DiagState.load(), 1);
            EXPECT_EQ(out.commands, std::vector<Argv>{kStty});
            if (xml) {
                expect_report_of(out.printed, c.passes);
                EXPECT_TRUE(script.displayed.empty());
            } else {
                EXPECT_EQ(script.displayed, one_to(c.passes));
                EXPECT_EQ(script.display_kinds, std::vector<std::uint32_t>(static_cast<std::size_t>(c.passes), 1u));
                EXPECT_EQ(out.printed, "\n");
            }
            EXPECT_TRUE(
                logged("\n\nScriptedTest: Finished " + std::to_string(c.passes - 1) + " iterations in 0 second(s)..."));
            EXPECT_TRUE(logged("StartScriptedTest: Ascii Abort Key=" + std::to_string(kLineFeed)));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Counts, CountedRuns,
                         ::testing::Values(CountedCase{"TenByThree", "10", "3", 4},
                                           CountedCase{"NineByThree", "9", "3", 3},
                                           CountedCase{"IncrementZero", "10", "0", 10},
                                           CountedCase{"OnePass", "5", "5", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The record is filled for the loop's parameter kind: the read/write buffer
// and FC ping kinds cut the data size to 128. The display and the XML
// report take the loop's kind.
TEST(CountedRuns, ParameterAndDisplayKindsAreTheLoops) {
    vhtest::on_view_host(loop_host(), [] {
        no_keyboard();
        struct KindCase {
            std::uint32_t parameter_kind;
            std::uint32_t kind;
            std::int32_t data_size;
        };
        for (const KindCase& k : {KindCase{DIAG_KIND_RW_BUFFER, 1, 128}, KindCase{DIAG_KIND_FC_PING, 2, 128},
                                  KindCase{DIAG_KIND_CT_FTR, 4, 512}}) {
            SCOPED_TRACE(k.kind);
            Script script;
            g_script = &script;
            user_table("2", "1");
            run(scripted_loop(k.parameter_kind, k.kind), &vhtest::port(kTargetsPort));
            EXPECT_EQ(script.data_sizes, (std::vector<std::int32_t>{k.data_size, k.data_size}));
            EXPECT_EQ(script.display_kinds, (std::vector<std::uint32_t>{k.kind, k.kind}));
        }
    });
}

// A chain that is the process-wide list itself leaves that list empty when
// it is freed; a test that keeps baselines there besides its own chains
// (FC ping) has them until the end of the run.
TEST(CountedRuns, ProcessWideList) {
    vhtest::on_view_host(loop_host(), [] {
        no_keyboard();
        for (const bool xml : {false, true}) {
            SCOPED_TRACE(xml ? "xml" : "console");
            Script global;
            global.global = true;
            g_script = &global;
            user_table("3", "1");
            Outcome out = run(scripted_loop(), &vhtest::port(kTargetsPort), xml);
            EXPECT_EQ(global.passes.load(), 3);
            EXPECT_EQ(global.global_empty_at_start, (std::vector<bool>{true, true, true}));
            EXPECT_EQ(global.live_at_start, (std::vector<std::size_t>{0, 0, 0}));
            EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);
            if (xml) expect_report_of(out.printed, 3);

            Script baselines;
            baselines.baseline = true;
            g_script = &baselines;
            out = run(scripted_loop(), &vhtest::port(kTargetsPort), xml);
            EXPECT_EQ(baselines.global_empty_at_start, (std::vector<bool>{true, false, false}));
            EXPECT_EQ(baselines.live_at_start, (std::vector<std::size_t>{0, 0, 0}));
            EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);
            if (xml) expect_report_of(out.printed, 3);
            EXPECT_EQ(live_entries(), 0u);
        }
    });
}

// A pass that finds no target to test returns no chain: nothing shown,
// nothing reported, the run goes on.
TEST(CountedRuns, PassesWithoutAChain) {
    vhtest::on_view_host(loop_host(), [] {
        no_keyboard();
        Script script;
        script.empty = true;
        script.error_at = 1;  // no chain, no on-error action
        g_script = &script;
        user_table("3", "1", "1");
        const Outcome out = run(scripted_loop(), &vhtest::port(kTargetsPort), true);
        EXPECT_EQ(script.passes.load(), 3);
        EXPECT_EQ(out.printed, "");
        EXPECT_EQ(out.commands, std::vector<Argv>{kStty});
    });
}

// ---- continuous runs and the on-error actions -------------------------------------------

// Test count 0: passes until g_DiagState is 1 at the top of one (here set
// by pass 5); every chain is freed, none is reported.
TEST(ContinuousRuns, EndWhenTheStateSaysSo) {
    vhtest::on_view_host(loop_host(), [] {
        no_keyboard();
        enable_tool_log();
        Script script;
        script.end_at = 5;
        g_script = &script;
        user_table("0", "1");
        const Outcome out = run(scripted_loop(), &vhtest::port(kTargetsPort), true);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(script.passes.load(), 5);
        EXPECT_EQ(g_TotalRun, 5);
        EXPECT_EQ(script.live_at_start, std::vector<std::size_t>(5, 0u));
        EXPECT_EQ(live_entries(), 0u);
        EXPECT_EQ(out.printed, "");
        EXPECT_EQ(g_DiagState.load(), 1);
        EXPECT_EQ(out.commands, std::vector<Argv>{kStty});
        EXPECT_TRUE(logged("ScriptedTest: Finished 4 iterations"));
    });
}

struct OnErrorCase {
    const char* name;
    const char* count;
    const char* on_error;
    const char* pattern;
    int error_at;
    int passes;
    int reported;  // the pass whose chain the XML report holds; 0: none
    std::vector<std::uint32_t> pattern_kinds;
};

class OnErrorActions : public ::testing::TestWithParam<OnErrorCase> {};

// Stop ends the run after the failing pass (a counted run keeps and reports
// that pass's chain); loop turns a random pattern into the held one for the
// passes that follow; ignore does nothing.
TEST_P(OnErrorActions, ActOnTheTestsError) {
    const OnErrorCase c = GetParam();
    vhtest::on_view_host(loop_host(), [&c] {
        no_keyboard();
        Script script;
        script.error_at = c.error_at;
        script.end_at = 6;  // ends a continuous run the action does not end
        g_script = &script;
        user_table(c.count, "1", c.on_error, c.pattern);
        const Outcome out = run(scripted_loop(), &vhtest::port(kTargetsPort), true);
        EXPECT_EQ(script.passes.load(), c.passes);
        EXPECT_EQ(script.pattern_kinds, c.pattern_kinds);
        if (c.reported != 0)
            expect_report_of(out.printed, c.reported);
        else
            EXPECT_EQ(out.printed, "");
        EXPECT_EQ(live_entries(), 0u);
        EXPECT_EQ(g_DiagState.load(), 1);
        EXPECT_EQ(out.commands, std::vector<Argv>{kStty});
    });
}

INSTANTIATE_TEST_SUITE_P(
    Actions, OnErrorActions,
    ::testing::Values(OnErrorCase{"StopCounted", "10", "1", "Random", 2, 2, 2, {0, 0}},
                      OnErrorCase{"StopContinuous", "0", "1", "Random", 3, 3, 0, {0, 0, 0}},
                      OnErrorCase{"StopOnTheLastPass", "3", "1", "Random", 3, 3, 3, {0, 0, 0}},
                      OnErrorCase{"LoopHoldsTheRandomPattern", "5", "2", "Random", 2, 5, 5, {0, 0, 6, 6, 6}},
                      OnErrorCase{"LoopContinuous", "0", "2", "RPAT", 1, 6, 0, {0, 6, 6, 6, 6, 6}},
                      OnErrorCase{"LoopKeepsAFixedPattern", "4", "2", "CRPAT", 1, 4, 4, {1, 1, 1, 1}},
                      OnErrorCase{"Ignore", "4", "0", "Random", 1, 4, 4, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the abort key -----------------------------------------------------------------

struct KeyCase {
    const char* name;
    const char* count;
    int abort_at;
    int total_run;  // g_TotalRun at the end
};

class AbortKey : public ::testing::TestWithParam<KeyCase> {};

// The abort key ends the run after the pass it was typed in, keeping that
// pass's chain for the XML report; another key is logged, dropped and the
// run goes on.
TEST_P(AbortKey, EndsTheRunKeepingThisPassesChain) {
    const KeyCase c = GetParam();
    vhtest::on_view_host(loop_host(), [&c] {
        Pty pty;
        ASSERT_TRUE(pty.ok());
        enable_tool_log();
        Script script;
        script.pty = &pty;
        script.keys = {{2, "x"}, {c.abort_at, "\n"}};
        g_script = &script;
        user_table(c.count, "1");
        const Outcome out = run(scripted_loop(), &vhtest::port(kTargetsPort), true);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(script.passes.load(), c.abort_at);
        EXPECT_EQ(g_TotalRun, c.total_run);
        expect_report_of(out.printed, c.abort_at);
        EXPECT_EQ(live_entries(), 0u);
        EXPECT_EQ(g_DiagState.load(), 1);
        EXPECT_EQ(out.commands, std::vector<Argv>{kStty});
        EXPECT_TRUE(logged("ScriptedTest: Key press=0x78 (120)"));
        EXPECT_TRUE(logged("ScriptedTest: Key press=0xa (10)"));
        EXPECT_EQ(kbhit(), 0);  // both keys were read
    });
}

INSTANTIATE_TEST_SUITE_P(Runs, AbortKey,
                         ::testing::Values(KeyCase{"Counted", "10", 4, 3}, KeyCase{"Continuous", "0", 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- on a worker thread ----------------------------------------------------------------

SDMDevice* g_worker_adapter = nullptr;
int g_worker_result = -1;

void* loop_worker(void*) {
    g_worker_result = morix::diag::run_target_loop(scripted_loop(), g_worker_adapter);
    return nullptr;
}

// A continuous run on the creator's worker ends when another thread sets
// g_DiagState to 1 (as the unified API's abort does); the creator then
// answers the state.
TEST(WorkerRun, AnotherThreadEndsTheRun) {
    vhtest::on_view_host(loop_host(), [] {
        no_keyboard();
        Script script;
        g_script = &script;
        user_table("0", "1");
        g_worker_adapter = &vhtest::port(kTargetsPort);
        CommandLog runner;
        std::thread abort([&script] {
            brenik::testing::spin_until([&] { return script.passes.load() >= 3; });
            g_DiagState.store(1);
        });
        const morix::diag::CreatorRow row{"CreateScriptedThreadTest", loop_worker,
                                          morix::diag::CreatorReturn::diag_state, nullptr, true};
        const int answer = morix::diag::run_creator(row, nullptr);
        abort.join();
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(g_worker_result, 0);
        EXPECT_GE(script.passes.load(), 3);
        EXPECT_EQ(g_TotalRun, script.passes.load());
        EXPECT_EQ(live_entries(), 0u);
        EXPECT_EQ(gDiagRWBufferTestResultList, nullptr);
    });
}

}  // namespace
