// A command-line run over the option state: its reset, the run's branches,
// the options file, the global switches of the first pass, and the banner,
// packed version and exit-code table. Runs that would start the tool core
// run in child processes (the start blocks the termination signals for the
// process that makes it).
#include "cli_test.h"

#include "arguments.h"
#include "firstpass.h"
#include "parser_status.h"
#include "toolstart_internal.h"

#include "appinfo.h"
#include "morix/adapterlist.h"
#include "morix/api_services.h"
#include "morix/bitutils.h"
#include "morix/bootdevicelist.h"
#include "morix/bootdeviceselection.h"
#include "morix/commandline.h"
#include "morix/diagnostics.h"
#include "morix/diagparams.h"
#include "morix/driverparameters.h"
#include "morix/npivcli.h"
#include "morix/nvramparamtable.h"
#include "morix/optionromfile.h"
#include "morix/optionstate.h"
#include "morix/orvelparamtable.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/selectiveluns.h"
#include "morix/targetbeacon.h"
#include "morix/targetitems.h"
#include "morix/updatedriver.h"
#include "morix/usage.h"
#include "morix/versionbanner.h"
#include "morix/versionctrl.h"
#include "morix/xml_report.h"

#include "brenik/testing/child.h"
#include "brenik/testing/source_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clitest::Args;
using clitest::Console;

// ---- what the run hands over -------------------------------------------------

// The second pass, standing in: what it was given, then the library's own.
bool g_second_pass_ran = false;
// A copy as strings, not pointers, because the run empties the argument list before it returns and
// the tests compare afterwards.
std::vector<std::string> g_second_pass_saw;

bool g_process_called = false;
bool g_help_called = false;
// Differs from the 0 that a run without processing returns and from the 5 of test_help, so the
// result of a run shows whether the process function's own return value came through.
constexpr int kProcessResult = 77;
int test_process() {
    g_process_called = true;
    return kProcessResult;
}
// The help rows expect the run to return 0, so a run that passed this 5 on to its caller would
// fail them.
int test_help() {
    g_help_called = true;
    return 5;
}

}  // namespace

// The two names follow the linker's --wrap option: calls to SecondPassParseArg land in the __wrap_
// function, and the __real_ name reaches the library's own. They need C linkage and a place
// outside the unnamed namespace, or the linker would not match them.
extern "C" int __real_SecondPassParseArg(void);
extern "C" int __wrap_SecondPassParseArg(void) {
    g_second_pass_ran = true;
    // Must be taken before the real pass is called, while the list still holds what the first pass
    // or the options file put there.
    g_second_pass_saw.assign(morix::cli::argumentList, morix::cli::argumentList + morix::cli::argumentCount);
    return __real_SecondPassParseArg();
}

namespace {

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        clitest::use_registry_fixture();
        clitest::set_up_tool();
        // The path goes through resolve, so the directory is made where the tests map host paths.
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/var/adm"), false));
        SetFCCommandLineDispatch(test_process, test_help);
        g_second_pass_ran = g_process_called = g_help_called = false;
        g_second_pass_saw.clear();
        // The --uefi and /nvme switches change this mode, so it starts from BIOS again and one row
        // or test cannot colour the next.
        SetBfsConfigMode(BFS_MODE_BIOS);
    }
    void TearDown() override {
        SetFCCommandLineDispatch(nullptr, nullptr);
        TUVOUnInitializeLogFile();
    }

    // Uses one fixed name, so a second call replaces the content of the first. The path returned
    // is already resolved and is given to -f as it stands.
    static std::string options_file(const std::string& content) {
        const std::string path = brenik::paths::resolve("/tmp/options.txt");
        clitest::write_file(path, content);
        return path;
    }
};

// ---- the reset ----------------------------------------------------------------

// Every flag of the option state; each is 0 after the reset.
int32_t* const kResetFlags[] = {
    &bMenu, &bHelp, &bSilent, &bSysLog, &bCmdFile, &bParseErr, &bOptionEnable, &bXmlOutPut, &bXmlOutPut2,
    &bGetAppVersion, &bGetExitCode, &bEnableWenna, &bEnableK4X, &bEnableGav, &bEnableDrusa, &bEnablePelko,
    &bEnableVint, &bAllPorts, &bAllHBA, &bAllTarget, &bAllLun, &bAllvPort, &bAllVF, &bSearchByDevWWPN,
    &bSearchByDevNumber, &bSearchByTargetWWPN, &bSearchByTargetWWNN, &bSearchByTargetPortID, &bHBAParams,
    &bHBAGenInfo, &bHBATargetInfo, &bHBALunInfo, &bUpdateHBAParam, &bUpdateOptionROM, &bUpdateDriver,
    &bViewPersistentBinding, &bRemovePersistentBinding, &bSetPersistentBinding, &bAutoSetPersistentBinding,
    &bPersistentBinding, &bViewSelectiveAllLUN, &bViewSelectiveOneLUN, &bSelectiveAllLUN, &bUnSelectiveAllLUN,
    &bUnSelectiveTargetLUN, &bSelectiveTargetLUN, &bSelectiveLUNByList, &bSelectiveLUN, &bBootDeviceSelection,
    &bUpdateRawNVRAM, &bAllInformation, &bAdapterLED, &bGetAdapterLEDState, &bSetAdapterLEDState,
    &bDiagnosticsTest, &bLoopBackTest, &bReadWriteBufferTest, &bCustomPattern, &bSaveNVRAMToFile,
    &bSaveFlashToFile, &bGetMBIVesionInfo, &bGetFeatures, &bSetFeatures, &bNewDrvBindOpt, &bHBAStatistics,
    &bViewHBAStatistics, &bResetHBAStatistics, &bLinkStatus, &bViewLinkStatus, &bResetLinkStatus, &bTargetBeacon,
    &bLoadHBAParamDefault, &bLoadHBANVRAMForce, &bProgramNVRAM, &bGetHBAAlias, &bSetHBAAlias, &bGetHBAPortAlias,
    &bSetHBAPortAlias, &bGetDMIGenInfo, &bTargetLinkSpeed, &bGetTargetLinkSpeed, &bSetTargetLinkSpeed,
    &bGetTopology, &bLoadNVRAMTemplate, &bVirtualPortOption, &bOptRomFwPreloadParams, &bUpdateFlashByCfgFile,
    &bHasOrvelDevice, &bOrvelDevice, &bQoS, &bListQoSVirtualPort, &bListQoSVirtualFabric, &bUpdateQoSVirtualPort,
    &bUpdateQoSVirtualFabric, &bUdevDeviceName, &bAsicTempareature, &bOptRomSerdesParams, &bFirmwareOptionSFP,
    &bDervaanCmdOp, &bFoundFcoEDevice, &bSerdesParams, &bPersonalityChange, &bGetFwDump, &bGetFCETrace,
    &bFabwerkUpdate, &bFCPingTest, &bCTPingTest, &bCTFTRTest, &bCfgHostFEC, &bBBCR, &bDPort, &bGlenwick, &bNvme,
    &bEnableBBCr, &bDuvCfg, &bEchoPingTest, &bRDP, &bGlenwickQoS, &bLCB, &bSCM, &bEConf, &bMpiFw,
};

// Takes the array by reference so that its size is part of the type: the whole buffer is checked,
// not just the bytes up to a first zero.
template <std::size_t N>
bool all_zero(const uint8_t (&bytes)[N]) {
    return std::all_of(std::begin(bytes), std::end(bytes), [](uint8_t b) { return b == 0; });
}
// A separate overload is needed because an array of char does not match the uint8_t one. For text
// this is stricter than comparing with an empty string, since bytes after the terminator count
// too.
template <std::size_t N>
bool all_zero(const char (&text)[N]) {
    return std::all_of(std::begin(text), std::end(text), [](char c) { return c == 0; });
}

// Puts a value other than the expected one into the fields first, runs the reset, then compares.
// Without the first half the test could pass on values that were there already.
TEST_F(CommandLine, ResetGivesEveryFieldItsNoneValue) {
    for (int32_t* flag : kResetFlags) *flag = 1;
    SetNoRebootRequired(1);
    // These three fields, like targetWWPortName, are ones the reset leaves alone; the end of the
    // test checks that they still hold what is set here.
    bHostInfo = 1;
    bUpdateGlobalNVRAM = 1;
    uOEMType = 9;
    std::memset(targetWWPortName, 0x5A, sizeof targetWWPortName);
    std::memset(deviceWWPortName, 0x5A, sizeof deviceWWPortName);
    std::memset(targetWWNodeName, 0x5A, sizeof targetWWNodeName);
    std::memset(targetPortID, 0x5A, sizeof targetPortID);
    // The text buffers are filled to one byte short of their end, which leaves the last byte for a
    // terminator.
    std::memset(FileName, 'f', sizeof FileName - 1);
    std::memset(UdevName, 'u', sizeof UdevName - 1);
    std::memset(morix::cli::g_statusMsg, 's', sizeof morix::cli::g_statusMsg - 1);
    std::memset(CustomizedDataPattern, 0x5A, sizeof CustomizedDataPattern);
    deviceNumber = 3;
    targetNumber = lunID = 7;
    // The 4 is neither 0 nor the -1 that these fields take after the reset, so a field that was
    // skipped or merely zeroed is noticed.
    g_CmdOperation = g_OrvelPortNo = g_OrvelLIFNo = g_OrvelOperation = g_OrvelLogID = g_vSANNumber = 4;
    g_OEMType = g_iFlashMode = g_SubSysDeviceId = g_AdapterFamilyType = 5;
    g_ForceUpdate = 1;
    g_QoSViewType = g_QoSUserOptionsType = 2;
    for (UserNVRamEntry& row : User_NVRam_Entry) row.Value = 1;
    for (UserOrvelParamEntry& row : User_OrvelParam_Entry) row.Value = 1;
    AddUserDiagnosticsData("TestCount", "9");
    // Heads of lists their owners free: the reset only forgets them.
    TargetItem item{};
    // The items live on this test's stack. A reset that tried to free the lists would be freeing
    // stack memory, and heads left set would point to dead objects once the test returns.
    g_headtargetitemlist = g_cmdtargetitemlist = &item;
    LunItem lun{};
    g_headlunitemlist = &lun;
    BootDeviceListEntry boot{};
    g_SDMBootDeviceList = &boot;
    // The casts are there to get some non-null address of the right pointer type; the test
    // compares these heads with null and never reads through them.
    g_ptrGetFeatureList = reinterpret_cast<GetFeatureResultList*>(&item);
    g_ptrSetFeatureList = reinterpret_cast<SetFeatureResultList*>(&item);
    g_ptrSetFeatureStatus = reinterpret_cast<SetFeatureStatus*>(&item);
    g_SDMDisableDiagDeviceList = reinterpret_cast<DisableDiagDeviceEntry*>(&item);
    g_BeaconTargetList = reinterpret_cast<BeaconTargetEntry*>(&item);
    g_ptrOptionROMRequest = reinterpret_cast<SOptionROMRequest*>(&item);

    InitializeParameters();

    // The number in the message is the position in kResetFlags, counted from 0, because the table
    // holds addresses and no names.
    for (std::size_t i = 0; i < std::size(kResetFlags); ++i) EXPECT_EQ(*kResetFlags[i], 0) << "flag " << i;
    EXPECT_EQ(IsNoRebootRequired(), 0);
    EXPECT_EQ(deviceNumber, -1);
    // Target and LUN numbers use 65535 for none, while the device number uses -1. Code that tests
    // for "not given" has to use the value that belongs to the field.
    EXPECT_EQ(targetNumber, 65535);
    EXPECT_EQ(lunID, 65535);
    EXPECT_EQ(g_CmdOperation, -1);
    for (int32_t value : {g_OrvelPortNo, g_OrvelLIFNo, g_OrvelOperation, g_OrvelLogID, g_vSANNumber}) EXPECT_EQ(value, -1);
    // These fields do not share one none value: the OEM type goes back to 3, the flash mode to 0,
    // the subsystem id to 65535 and the adapter family to 0.
    EXPECT_EQ(g_OEMType, 3u);
    EXPECT_EQ(g_iFlashMode, 0);
    EXPECT_EQ(g_SubSysDeviceId, 65535u);
    EXPECT_EQ(g_AdapterFamilyType, 0u);
    EXPECT_EQ(g_ForceUpdate, 0);
    EXPECT_EQ(g_QoSViewType, 1);
    EXPECT_EQ(g_QoSUserOptionsType, 65535);
    EXPECT_TRUE(all_zero(deviceWWPortName));
    EXPECT_TRUE(all_zero(targetWWNodeName));
    EXPECT_TRUE(all_zero(targetPortID));
    EXPECT_TRUE(all_zero(FileName));
    EXPECT_TRUE(all_zero(UdevName));
    EXPECT_TRUE(all_zero(morix::cli::g_statusMsg));
    EXPECT_TRUE(all_zero(CustomizedDataPattern));
    // Looks at the slots of the whole array, not just those below argumentCount, so a stale
    // pointer further up is found as well.
    for (char* argument : morix::cli::argumentList) EXPECT_EQ(argument, nullptr);
    // The heads have different pointer types; casting them to const void* lets one list and one
    // loop hold them all.
    for (const void* head : {static_cast<const void*>(g_headtargetitemlist), static_cast<const void*>(g_cmdtargetitemlist),
                             static_cast<const void*>(g_headlunitemlist), static_cast<const void*>(g_SDMBootDeviceList),
                             static_cast<const void*>(g_ptrGetFeatureList), static_cast<const void*>(g_ptrSetFeatureList),
                             static_cast<const void*>(g_ptrSetFeatureStatus),
                             static_cast<const void*>(g_SDMDisableDiagDeviceList),
                             static_cast<const void*>(g_BeaconTargetList),
                             static_cast<const void*>(g_ptrOptionROMRequest)})
        EXPECT_EQ(head, nullptr);
    for (const UserNVRamEntry& row : User_NVRam_Entry) EXPECT_EQ(row.Value, -1) << row.Name;
    for (const UserOrvelParamEntry& row : User_OrvelParam_Entry) EXPECT_EQ(row.Value, -1) << row.Name;
    // The check is just that the user's 9 is gone; which value the parameter falls back to is left
    // open here.
    EXPECT_NE(GetUserDiagParamValue("TestCount"), 9);
    EXPECT_EQ(GetAdapterList()->Count, 0u);
    // Not part of the reset.
    EXPECT_EQ(bHostInfo, 1);
    // A change that made the reset clear this field too would have to change this test with it.
    EXPECT_EQ(bUpdateGlobalNVRAM, 1);
    EXPECT_EQ(uOEMType, 9);
    EXPECT_EQ(targetWWPortName[0], 0x5A);
    // The reset does not clear these, so the test puts them back by hand; otherwise their 1 and 9
    // would reach the tests that run later in the same process.
    bHostInfo = bUpdateGlobalNVRAM = 0;
    uOEMType = 0;
}

// ---- the run and the options file ---------------------------------------------------

struct RunCase {
    const char* name;
    // The strings after the program name. "@file" is replaced when the row runs, because the
    // resolved path is not known when the table is written.
    std::vector<std::string> args;  // "@file": the options file's path
    // Content to write before the run; without a value no file is written for the row.
    std::optional<std::string> file;
    // What GetFCCommandLineParseResult gives after the run. It is separate from the run's return
    // value: an unsupported option has 137 here while the run still returns the process function's
    // 77.
    int parse_result;
    int result;
    std::optional<std::string> console;  // exact; "@file" stands for the path
    // No value, written {} in the table, means that the second pass must not run at all. A list
    // means that it must run and see exactly these arguments.
    std::optional<std::vector<std::string>> second_pass;
    bool help = false;
};

// Each search starts again at the front of the text, so the path must not contain "@file" itself
// or the loop would not end. "@file.missing" becomes the path followed by ".missing".
std::string with_path(std::string text, const std::string& path) {
    for (std::size_t at; (at = text.find("@file")) != std::string::npos;) text.replace(at, 5, path);
    return text;
}

// The tokens are t0, t1 and so on, all different, so a lost, doubled or swapped one shows in the
// comparison.
std::vector<std::string> tokens(int count) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) list.push_back("t" + std::to_string(i));
    return list;
}

std::string joined(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& token : list) text += token + "\n";
    return text;
}

TEST_F(CommandLine, RunsAndOptionsFiles) {
    const std::string disabled = "Option is currently disabled!\n";
    const std::string unsupported = "Unsupported command line option!\n";
    // "-nosuch" has 7 characters, and 7 + 4087 = 4094 bytes, the largest options file accepted.
    // The next row adds one blank for 4095 bytes and expects status 15.
    const std::string padded = "-nosuch" + std::string(4087, ' ');
    // At 255 characters this is the longest token an options file may hold; one more gives 256 and
    // status 15.
    const std::string long_token(255, 'a');
    // The limits come in pairs, the last size accepted and the first one refused: 4094 and 4095
    // bytes, 254 and 255 tokens, 255 and 256 characters. A file over a limit, or one with -f
    // inside it, ends before the second pass, while "-nosuch" reaches that pass and ends with 137.
    // A file's tokens replace the arguments of the command line, so "-g" and "x" are not seen.
    const std::vector<RunCase> cases = {
        {"no arguments", {}, {}, 0, 0, disabled, {}},
        {"int", {"int"}, {}, 0, 0, disabled, {}},
        {"INT", {"INT"}, {}, 0, 0, disabled, {}},
        {"help", {"-h"}, {}, 0, 0, "", {}, true},
        {"XML then help", {"-x", "-h"}, {}, 136, 0, "Online help is not available with XML output!\n", {}, true},
        {"CRLF lines", {"-f", "@file"}, "-nosuch\r\n1\r\n", 137, kProcessResult, unsupported, {{"-nosuch", "1"}}},
        {"last token without newline", {"-f", "@file"}, "-nosuch 1", 137, kProcessResult, unsupported, {{"-nosuch", "1"}}},
        {"tab inside a token", {"-f", "@file"}, "-nosuch\t1\n", 137, kProcessResult, unsupported, {{"-nosuch\t1"}}},
        {"command line's arguments dropped", {"-g", "-f", "@file", "x"}, "-nosuch\n", 137, kProcessResult, unsupported,
         {{"-nosuch"}}},
        {"4094 bytes", {"-f", "@file"}, padded, 137, kProcessResult, unsupported, {{"-nosuch"}}},
        {"4095 bytes", {"-f", "@file"}, padded + " ", 15, kProcessResult, "Maximum file size exceeded!\n", {}},
        {"254 tokens", {"-f", "@file"}, joined(tokens(254)), 137, kProcessResult, unsupported, tokens(254)},
        {"255 tokens", {"-f", "@file"}, joined(tokens(255)), 135, kProcessResult,
         "Maximum number of command line options exceeded!\n", {}},
        {"255-character token", {"-f", "@file"}, long_token, 137, kProcessResult, unsupported, {{long_token}}},
        {"256-character token", {"-f", "@file"}, long_token + "a", 15, kProcessResult,
         "Command line options exceeded maximum length limit!\n", {}},
        {"missing file", {"-f", "@file.missing"}, {}, 1, kProcessResult,
         "Unable to open file '@file.missing' for reading!\n", {}},
        {"-f inside the file", {"-f", "@file"}, "-f\nother\n", 134, kProcessResult, unsupported, {}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the recorded calls and sets the tool up again, since gtest itself calls SetUp
        // once for the whole table and not for each row.
        SetUp();
        // Rows without content still need a path for "@file". An earlier row may have left a file
        // under this name, which is why the missing-file row asks for another one.
        const std::string path = c.file ? options_file(*c.file) : brenik::paths::resolve("/tmp/options.txt");
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(with_path(arg, path));
        Args run(args);
        // Has to exist before the run, because it is what collects the text the run writes.
        const Console console;
        EXPECT_EQ(RunFCCommandLine(run.argc(), run.argv()), c.result);
        EXPECT_EQ(GetFCCommandLineParseResult(), c.parse_result);
        if (c.console) {
            EXPECT_EQ(console.text(), with_path(*c.console, path));
        }
        // Compares in both directions: a pass that ran where the row has no list fails, as does
        // one that did not run where there is a list.
        EXPECT_EQ(g_second_pass_ran, c.second_pass.has_value());
        if (c.second_pass) {
            EXPECT_EQ(g_second_pass_saw, *c.second_pass);
        }
        EXPECT_EQ(g_help_called, c.help);
        // In this table 77 appears exactly where the process function is to be called. That
        // includes refused lines: after a parse error the run still hands over to it, and its
        // value is returned.
        EXPECT_EQ(g_process_called, c.result == kProcessResult);
        // The run must leave the argument list empty whichever way it ended, so that the next run
        // starts from nothing.
        EXPECT_EQ(morix::cli::argumentCount, 0);
    }
}

// With -x alone nothing is left for the second pass, so the run skips it, starts the core and goes
// on to the process function.
TEST_F(CommandLine, OnlyGlobalSwitchesStartTheCoreAndProcess) {
    // The checks stand inside the child because the flags and counters they read are the child's
    // own; the parent sees just the exit code and the error text.
    const brenik::testing::ChildResult result = brenik::testing::run_in_child([] {
        Args run({"-x"});
        const Console console;
        CHILD_CHECK(RunFCCommandLine(run.argc(), run.argv()) == kProcessResult);
        CHILD_CHECK(!g_second_pass_ran);
        CHILD_CHECK(g_process_called);
        CHILD_CHECK(morix::cli::g_Initialized == 1);
        CHILD_CHECK(GetMyDeviceList()->Count > 0);
        CHILD_CHECK(bXmlOutPut == 1);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// ---- the global switches ----------------------------------------------------------

struct SwitchCase {
    const char* name;
    std::vector<std::string> args;
    // The first pass's return value. It can be 0 although bParseErr is set, as in the row with -f
    // followed by -h, so the two are checked separately.
    int status;
    // No value means that the message is not checked; an empty string means that it must be empty.
    std::optional<std::string> text;  // g_statusMsg
    std::vector<std::string> list;    // what is left for the second pass
    // Evaluated right after the pass, while its flags and its log file are still in place.
    std::function<bool()> effect;
};

// True if the flags named are 1 and the rest of kResetFlags are 0. With {&bSilent, &bHelp}, a
// stray bXmlOutPut of 1 makes it false. bOptionEnable is left out here because the pass sets it in
// every row, and the loop checks it by itself. A flag that is not in kResetFlags is not looked at,
// even if named.
bool flags_only(std::initializer_list<int32_t*> set) {
    for (int32_t* flag : kResetFlags) {
        const bool expected = std::find(set.begin(), set.end(), flag) != set.end();
        if (*flag != (expected ? 1 : 0) && flag != &bOptionEnable) return false;
    }
    return true;
}

TEST_F(CommandLine, GlobalSwitches) {
    // One character more than CLI_FILE_NAME_MAX. The row expects FileName to stay empty instead of
    // holding a cut name, and the message to be cut at 255 characters.
    const std::string long_name(CLI_FILE_NAME_MAX + 1, 'n');
    const std::string long_output(MORIX_TOOL_FILE_NAME_SIZE, 'o');
    // The output file is a path of the host, mapped under the test's root.
    const std::string out = "/tmp/out.txt";
    // The order of switches matters in several rows. "-h -x" and "-x -h" both end with 136, but
    // the first leaves XML output on and the second turns it off, so that its refusal appears as
    // plain text. After -f the next argument is stored as the file name and also looked at as an
    // argument: "-x" still switches XML on, and "opts" stays in the list.
    const std::vector<SwitchCase> cases = {
        {"-X", {"-X"}, 0, {}, {}, [] { return flags_only({&bXmlOutPut}); }},
        {"/x", {"/x"}, 0, {}, {}, [] { return flags_only({&bXmlOutPut}); }},
        {"-x2", {"-x2"}, 0, {}, {}, [] { return flags_only({&bXmlOutPut, &bXmlOutPut2}); }},
        {"help then XML", {"-h", "-x"}, 136, "Online help is not available with XML output!", {},
         [] { return flags_only({&bHelp, &bXmlOutPut, &bParseErr}); }},
        {"XML then help", {"-x", "-h"}, 136, "Online help is not available with XML output!", {},
         [] { return flags_only({&bHelp, &bParseErr}); }},
        {"/? is help", {"/?"}, 0, {}, {}, [] { return flags_only({&bHelp}); }},
        {"silent then help", {"-s", "-h"}, 0, {}, {}, [] { return flags_only({&bSilent, &bHelp}); }},
        {"system log then help", {"-o", "SYSTEM", "-h"}, 136, "", {},
         [] { return flags_only({&bSysLog, &bHelp, &bParseErr}) && g_fp != nullptr; }},
        {"system log with XML", {"-x", "-o", "system"}, 136,
         "Error: Cannot generate xml output format to the system log file", {},
         [] { return flags_only({&bXmlOutPut, &bParseErr}) && g_fp == nullptr; }},
        {"output then help", {"-o", "/h", "-i"}, 136, "Error: This option must be combined with other command!",
         {"-i"}, [] { return flags_only({&bParseErr}); }},
        {"output file", {"-o", out, "-i"}, 0, {}, {"-i"},
         [] { return flags_only({}) && g_fp != nullptr && bSysLog == 0; }},
        {"output last", {"-i", "-o"}, 134, "Option requires additional input(s)!", {"-i"},
         [] { return flags_only({&bParseErr}); }},
        {"output cannot be opened", {"-o", "/nonexistent/out.txt"}, 1,
         "Unable to open file '/nonexistent/out.txt' for writing!", {}, [] { return g_fp == nullptr; }},
        {"output name too long", {"-o", long_output}, 1,
         ("Unable to open file '" + long_output + "' for writing!").substr(0, 255), {},
         [] { return g_fp == nullptr; }},
        {"options file last", {"-i", "-f"}, 134, "Option requires additional input(s)!", {"-i"},
         [] { return flags_only({&bCmdFile, &bParseErr}); }},
        {"options file then help", {"-f", "-h"}, 0, "", {}, [] { return flags_only({&bCmdFile, &bHelp, &bParseErr}); }},
        {"options file then XML", {"-f", "-x"}, 0, {}, {},
         [] { return flags_only({&bCmdFile, &bXmlOutPut}) && std::string(FileName) == "-x"; }},
        {"options file kept with its name", {"-f", "opts", "-i"}, 0, {}, {"opts", "-i"},
         [] { return flags_only({&bCmdFile}) && std::string(FileName) == "opts"; }},
        {"options file name too long", {"-f", long_name}, 1,
         ("Unable to open file '" + long_name + "' for reading!").substr(0, 255), {long_name},
         [] { return flags_only({&bCmdFile, &bParseErr}) && FileName[0] == '\0'; }},
        {"-pr fc", {"-pr", "fc", "-i"}, 0, {}, {"-i"}, [] { return flags_only({}); }},
        {"-pr alone", {"-pr", "-i"}, 0, {}, {"-i"}, [] { return flags_only({}); }},
        {"-fc", {"/FC", "-i"}, 0, {}, {"-i"}, [] { return flags_only({}); }},
        {"families", {"-wna", "/k4x", "-GAV", "-drs", "/plk", "-vint", "--ports"}, 0, {}, {},
         [] {
             // Seven switches given together set their seven flags and no others of the table. The
             // row mixes "-", "/" and "--" as well as upper and lower case to show that these
             // forms are accepted alike.
             return flags_only(
                 {&bEnableWenna, &bEnableK4X, &bEnableGav, &bEnableDrusa, &bEnablePelko, &bEnableVint, &bAllPorts});
         }},
        {"OEM switch", {"-yrm"}, 0, {}, {}, [] { return GetOEMTypeFromCmdLine() == 3; }},
        {"force", {"/force"}, 0, {}, {}, [] { return GetForceUpdateOption() == 1; }},
        {"fast", {"--fast"}, 0, {}, {}, [] { return CoreGetTargestLUNDiscoveryOption() == 0; }},
        {"UEFI then NVMe", {"--uefi", "/nvme"}, 0, {}, {},
         [] { return GetBfsConfigMode() == (BFS_MODE_UEFI | BFS_MODE_NVME); }},
        {"BIOS", {"--uefi", "--bios"}, 0, {}, {}, [] { return GetBfsConfigMode() == BFS_MODE_BIOS; }},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A run through RunFCCommandLine is not made here; the first pass is called directly, so
        // the test resets the option state itself.
        InitializeParameters();
        // InitializeParameters leaves this field as it was, so without this line the OEM row would
        // affect the rows after it.
        uOEMType = 0;
        // Starts at 1 because --fast is expected to bring it to 0; from 0 the row would prove
        // nothing.
        CoreSetTargestLUNDiscoveryOption(1);
        Args run(c.args);
        const Console console;
        EXPECT_EQ(morix::cli::FirstPassParseArg(run.argc(), run.argv(), false), c.status);
        if (c.text) {
            EXPECT_EQ(std::string(morix::cli::g_statusMsg), *c.text);
        }
        // Has to be compared before CleanUpArgumentList empties the list.
        EXPECT_EQ(std::vector<std::string>(morix::cli::argumentList,
                                           morix::cli::argumentList + morix::cli::argumentCount),
                  c.list);
        EXPECT_TRUE(c.effect());
        EXPECT_EQ(bOptionEnable, 1);
        // A refusal is shown once at the end; as XML only while XML output is on.
        if (bParseErr != 0 && bXmlOutPut == 0) {
            // The newline is written even when the message is empty: for "-f -h" the text is ""
            // and the console must hold a single newline.
            EXPECT_EQ(console.text(), std::string(morix::cli::g_statusMsg) + "\n");
        }
        if (bParseErr == 0) {
            EXPECT_EQ(console.text(), "");
        }
        // The pass leaves its arguments in the list for the second pass; as none follows here, the
        // test empties it before the next row.
        morix::cli::CleanUpArgumentList();
        TearDown();
    }
    // The last OEM and force rows may have left these set, and tests that follow should not see
    // them.
    uOEMType = 0;
    g_ForceUpdate = 0;
}

// Runs each model word in its "--" and its "/" form. Two words may share a value, as cnagamma and
// fcgamma do with 3, so the words are not to be told apart by the value alone.
TEST_F(CommandLine, ModelTypesTakeTheirValueInEitherForm) {
    const std::pair<const char*, uint32_t> types[] = {{"fcalpha", 4},  {"fcbeta", 5},  {"cnaalpha", 1},
                                                     {"cnabeta", 2},  {"cnagamma", 3}, {"fcgamma", 3},
                                                     {"fcdelta", 8},  {"fcepsilon", 7}, {"fczeta", 9}};
    for (const auto& [word, value] : types) {
        for (const std::string& form : {std::string("--") + word, std::string("/") + word}) {
            SCOPED_TRACE(form);
            // Brings the family type back to 0 before each form, so the value found afterwards
            // comes from this form and not from the one before.
            InitializeParameters();
            Args run({form});
            EXPECT_EQ(morix::cli::FirstPassParseArg(run.argc(), run.argv(), false), 0);
            EXPECT_EQ(g_AdapterFamilyType, value);
            // The first pass blanks a model word in the caller's argument text as well as keeping
            // it out of the list, so the text behind argv must be writable.
            EXPECT_EQ(run.now(1), "");
            EXPECT_EQ(morix::cli::argumentCount, 0);
        }
    }
}

// The limit for the command line is 255 arguments, one more than the 254 tokens an options file
// may bring.
TEST_F(CommandLine, TheArgumentListHoldsAtMost255) {
    InitializeParameters();
    Args run(tokens(256));
    const Console console;
    // The count includes the program name, so one less hides the last of the 256 tokens and leaves
    // 255, which just fit.
    EXPECT_EQ(morix::cli::FirstPassParseArg(run.argc() - 1, run.argv(), false), 0);
    EXPECT_EQ(morix::cli::argumentCount, 255);
    // Emptied between the two calls, so the second starts from an empty list and its refusal comes
    // from its own 256 arguments.
    morix::cli::CleanUpArgumentList();
    EXPECT_EQ(morix::cli::FirstPassParseArg(run.argc(), run.argv(), false), 135);
    EXPECT_EQ(console.text(), "Maximum number of command line options exceeded!\n");
    morix::cli::CleanUpArgumentList();
}

TEST_F(CommandLine, OutputFileReceivesTheConsoleTextAppended) {
    // The test reads the file through its resolved path, while the run is given the plain
    // "/tmp/out.txt" and maps it itself.
    const std::string out = brenik::paths::resolve("/tmp/out.txt");
    // Text that is there beforehand shows whether the file is extended or started anew; it must
    // still come first at the end.
    clitest::write_file(out, "before\n");
    Args run({"-o", "/tmp/out.txt", "nosuchword"});
    // The program's console hook writes where the tool log goes.
    zefxSetCaptureHook([](int, const char* text) { std::fputs(text, g_fp != nullptr ? g_fp : stdout); });
    EXPECT_EQ(RunFCCommandLine(run.argc(), run.argv()), kProcessResult);
    // Taken out before the checks so that output from later code no longer goes through this
    // test's function.
    zefxSetCaptureHook(nullptr);
    // The run must have closed the file itself. This also makes the read below reliable, since
    // closing writes out what was still buffered.
    EXPECT_EQ(g_fp, nullptr);
    EXPECT_EQ(brenik::files::read_file(out).value_or(""), "before\nUnsupported command line option!\n");
}

// ---- bad input ----------------------------------------------------------------------

TEST_F(CommandLine, BadInputEndsInARefusal) {
    // Both the number of arguments, 300, and their length, 10000 characters, are far beyond normal
    // use; the result expected is 135, the status for too many arguments.
    std::vector<std::string> huge(300, std::string(10000, 'z'));
    {
        Args run(huge);
        const Console console;
        RunFCCommandLine(run.argc(), run.argv());
        EXPECT_EQ(GetFCCommandLineParseResult(), 135);
    }
    {
        // None of the three is valid UTF-8. They must reach the second pass byte for byte and be
        // refused there as unsupported, not be dropped or altered on the way.
        Args run({"\xff\xfe", "\xc3\x28", "-\xe2\x82"});
        const Console console;
        RunFCCommandLine(run.argc(), run.argv());
        EXPECT_EQ(GetFCCommandLineParseResult(), 137);
        EXPECT_EQ(g_second_pass_saw, (std::vector<std::string>{"\xff\xfe", "\xc3\x28", "-\xe2\x82"}));
    }
    std::string binary;
    // Since 37 is odd, any 256 steps in a row give all 256 byte values once: 11, 48, 85 and so on,
    // with 270 wrapping to 14 at i = 7. Zero bytes and line ends are therefore among them, and
    // 4000 bytes stay under the size limit.
    for (int i = 0; i < 4000; ++i) binary.push_back(static_cast<char>((i * 37 + 11) % 256));
    // The second content has 4095 bytes, the first size refused, and the third is well beyond it.
    // No status is asked for; the test wants the child to end normally with 0.
    for (const std::string& content : {binary, std::string(4094, '\xff') + "x", std::string(5000, '\xff')}) {
        // A file of nothing but blanks leaves only global switches: the core starts.
        const brenik::testing::ChildResult result = brenik::testing::run_in_child([&] {
            Args run({"-f", options_file(content)});
            const Console console;
            RunFCCommandLine(run.argc(), run.argv());
            return 0;
        });
        EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    }
}

// ---- banner, packed version, exit codes ----------------------------------------------

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newline and gives no extra empty line after a final one, so text with and
    // without a last newline splits alike. A carriage return would stay in the line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares the banner as a whole list, so an added or missing line fails, while the XML need only
// contain the two elements.
TEST_F(CommandLine, BannerLinesAreTheBuildInformation) {
    std::string banner;
    std::string xml;
    {
        // The inner block ends this capture before the next one starts, which keeps the banner and
        // the XML text apart.
        const Console console;
        DisplayVersion();
        banner = console.text();
    }
    {
        const Console console;
        XML_EmitAppBuildInfo(0);
        xml = console.text();
    }
    namespace app = morix::appinfo;
    const std::string date = std::string(app::kBuildDate) + " " + app::kBuildTime;
    EXPECT_EQ(lines_of(banner), (std::vector<std::string>{"Vardonpanel FCAPI", "Version 2.5.1 (Build 7)",
                                                          app::kCopyright, "Build Type:  Release",
                                                          "Build Date:  " + date}));
    EXPECT_NE(xml.find(std::string("<CopyRight>") + app::kCopyright + "</CopyRight>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<BuildDate>" + date + "</BuildDate>"), std::string::npos) << xml;
}

// The number holds one byte for each part: 02, 05, 01 and 07 stand for version 2.5.1, build 7. It
// is returned whatever happens to the text buffer.
TEST_F(CommandLine, PackedVersion) {
    // Filled with other characters so that a missing terminator would show. Six bytes hold five
    // characters and the terminator, so the text is cut to "2.5.1".
    char small[6] = "xxxxx";
    EXPECT_EQ(GetAppVersion(small, sizeof small), 0x02050107u);
    EXPECT_EQ(std::string(small), "2.5.1");
    // With a null buffer the size is ignored, even though it says 40, and the number still comes
    // back.
    EXPECT_EQ(GetAppVersion(nullptr, 40), 0x02050107u);
    char whole[64] = {};
    EXPECT_EQ(GetAppVersion(whole, sizeof whole), 0x02050107u);
    EXPECT_EQ(std::string(whole), std::string("2.5.1.7 ") + morix::appinfo::kBuildDate + " " + morix::appinfo::kBuildTime);
    // A size of 0 means that not even a terminator may be written, so the first byte must keep its
    // 'q'.
    char untouched[2] = {'q', 'q'};
    EXPECT_EQ(GetAppVersion(untouched, 0), 0x02050107u);
    EXPECT_EQ(untouched[0], 'q');
}

// The same path the tool is expected to read, in the installation directory; the last block of
// ExitCodeTable also finds it in the error message.
std::string exit_codes_path() { return clitest::install_dir() + "/kelvo-exitcodes.txt"; }

const char* const kTableHeader =
    "-------------------------------------------------------------------------------\n"
    "Return\n"
    "Code    Name                    \t\tDescription\n"
    "-------------------------------------------------------------------------------\n";

// The name is padded on the right to 39 columns and a blank follows, so "SEVEN" is followed by 34
// + 1 blanks before the description. The buffer takes 127 characters; the names and descriptions
// used here are far shorter.
std::string code_line(int code, const std::string& name, const std::string& description) {
    char line[128];
    std::snprintf(line, sizeof line, "%d\t%-39s %s\n", code, name.c_str(), description.c_str());
    return line;
}

TEST_F(CommandLine, ExitCodeTable) {
    // Lines that are blank, or begin with "#" or "--", must not appear in the table. The last line
    // has two commas: the expected description is "second", the part after the last one, without
    // its leading blank.
    std::string file = "  # a comment\n\n   \n-- a rule\n7=SEVEN, first, second\n";
    // With codes 100 to 129 and the 7 before them the table has 31 rows, enough to pass one page
    // of 25 but not a second.
    for (int code = 0; code < 30; ++code) file += std::to_string(100 + code) + "=C" + std::to_string(code) + ",d\n";
    clitest::write_file(exit_codes_path(), file);
    std::string expected_codes = code_line(7, "SEVEN", "second");
    for (int code = 0; code < 30; ++code) expected_codes += code_line(100 + code, "C" + std::to_string(code), "d");
    const std::string pause = "[diag]\n\t\tPress <Enter> to continue: ";
    {
        const Console console;
        EXPECT_EQ(DisplayAppExitCodes(), 0);
        EXPECT_EQ(console.text(), kTableHeader + expected_codes);
    }
    {
        // Menu mode is what turns paging on; the block above prints the same table without a
        // pause.
        bMenu = 1;
        const Console console;
        EXPECT_EQ(DisplayAppExitCodes(), 0);
        bMenu = 0;
        std::string paged = expected_codes;
        std::size_t at = 0;
        // After 25 rounds the position is the start of row 26. The rows are 7 and 100 to 123, so
        // the pause belongs between 123 and 124. The header's lines are not counted towards the
        // page.
        for (int line = 0; line < 25; ++line) at = paged.find('\n', at) + 1;
        paged.insert(at, pause);
        EXPECT_EQ(console.text(), kTableHeader + paged);
    }
    {
        bXmlOutPut = 1;
        const Console console;
        EXPECT_EQ(DisplayAppExitCodes(), 0);
        bXmlOutPut = 0;
        const std::string text = console.text();
        // In XML mode the plain table is still printed, after the XML. Everything before its
        // header is taken as the XML part, so the entry is not looked for in the plain rows.
        const std::size_t table = text.find(kTableHeader);
        ASSERT_NE(table, std::string::npos) << text;
        EXPECT_NE(text.substr(0, table).find("Number=\"7\" Name=\"SEVEN\""), std::string::npos) << text;
    }
    // The file must really be gone for the next block, or its run would print the table and prove
    // nothing about the failure.
    ASSERT_EQ(std::remove(exit_codes_path().c_str()), 0);
    {
        const Console console;
        EXPECT_EQ(DisplayAppExitCodes(), 1);
        // The header is written before the file is opened, so it appears even though no rows
        // follow and the result is 1.
        EXPECT_EQ(console.text(),
                  std::string(kTableHeader) + "Unable to open file '" + exit_codes_path() + "' for reading!\n");
    }
}

// Reads the table from the source tree and needs no tool state, so it does not use the fixture.
TEST(ShippedExitCodes, EveryLineWellFormedAndEveryStatusListed) {
    const auto text = brenik::files::read_file(brenik::testing::source_path("morix/cli/kelvo-exitcodes.txt"));
    ASSERT_TRUE(text.has_value());
    // A description may hold no comma: the table shows the text after the last one, so a comma
    // would cut the beginning off. Names are upper-case letters and underscores, without digits.
    const std::regex entry(R"(([0-9]+)=[A-Z][A-Z_]*,[^,=]+)");
    std::set<int> listed;
    for (const std::string& line : lines_of(*text)) {
        // Just truly empty lines and those starting with "#" are passed over; a line of blanks or
        // an indented comment fails the match.
        if (line.empty() || line.front() == '#') continue;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, entry)) << line;
        // insert reports false when the code is already in the set, which is how a second line for
        // the same code is found.
        EXPECT_TRUE(listed.insert(std::stoi(match[1])).second) << "listed twice: " << line;
    }
    // The statuses of the run, its passes and its sub-parsers, and 255 for
    // any other result.
    for (int status : {0, 1, 15, 52, 80, 85, 95, 110, 111, 115, 119, 130, 131, 132, 133, 134, 135, 136, 137, 255})
        EXPECT_TRUE(listed.contains(status)) << status;
    // A process can hand back 8 bits of exit status, so a larger code could never be seen by the
    // caller.
    for (int status : listed) EXPECT_LE(status, 255);
}

// ---- usage screens and the help file ------------------------------------------

std::string banner() {
    // The text is captured afresh at each call, so the screens are compared with what
    // DisplayVersion prints now, not with a fixed string.
    const Console console;
    DisplayVersion();
    return console.text();
}

template <typename Show>
std::string shown(Show show) {
    // The capture covers just the call to show and ends when the text has been copied into the
    // return value.
    const Console console;
    show();
    return console.text();
}

struct ScreenCase {
    const char* name;
    void (*show)();
    const char* form;  // how its command forms begin; null: it has none
};

// Checks the frame of the screens, not their full text: banner first, then a USAGE line, then a
// line beginning with the screen's own command form.
TEST_F(CommandLine, EveryScreenStartsWithTheBannerAndHasItsForms) {
    const std::vector<ScreenCase> screens = {
        {"DisplaySysInfoUsage", DisplaySysInfoUsage, "trelwin -g"},
        {"DisplayHBAParameterSettingsInfoUsage", DisplayHBAParameterSettingsInfoUsage, "trelwin -c"},
        {"DisplayHBAGeneralInfoUsage", DisplayHBAGeneralInfoUsage, "trelwin -i"},
        {"DisplayTargetInfoUsage", DisplayTargetInfoUsage, "trelwin -t"},
        {"DisplayLunListInfoUsage", DisplayLunListInfoUsage, "trelwin -l"},
        {"DisplaySetHBAParametersUsage", DisplaySetHBAParametersUsage, "trelwin -n"},
        {"DisplayTargetPersistentBindingUsage", DisplayTargetPersistentBindingUsage, "trelwin -p"},
        {"DisplayFirmwareUpdateUsage", DisplayFirmwareUpdateUsage, "trelwin -b"},
        {"DisplayNVRAMUpdateUsage", DisplayNVRAMUpdateUsage, "trelwin -r"},
        {"DisplayDriverUpdateUsage", DisplayDriverUpdateUsage, nullptr},
        {"DisplaySelectiveLunUsage", DisplaySelectiveLunUsage, "trelwin -m"},
        {"DisplayBootDeviceSelectionUsage", DisplayBootDeviceSelectionUsage, "trelwin -e"},
        {"DisplayFlashAdapterLEDUsage", DisplayFlashAdapterLEDUsage, "trelwin -a"},
        {"DisplayAllInformationUsage", DisplayAllInformationUsage, "trelwin -z"},
        {"DisplayDiagnosticsTestUsage", DisplayDiagnosticsTestUsage, "trelwin -kl"},
        {"DisplayFeaturesSettingsUsage", DisplayFeaturesSettingsUsage, "trelwin -fg"},
        {"DisplayHBAStatisticsUsage", DisplayHBAStatisticsUsage, "trelwin -gs"},
        {"DisplayLinkStatusUsage", DisplayLinkStatusUsage, "trelwin -ls"},
        {"DisplayTargetBeaconUsage", DisplayTargetBeaconUsage, "trelwin -tb"},
        {"DisplayDriverOpUsage", DisplayDriverOpUsage, "trelwin -do"},
        {"DisplayCmdFileUsage", DisplayCmdFileUsage, "trelwin -f"},
        {"DisplayOutputToFileUsage", DisplayOutputToFileUsage, "trelwin <command>"},
        {"DisplayQuietModeUsage", DisplayQuietModeUsage, nullptr},
        {"DisplayProgramNVRAMUsage", DisplayProgramNVRAMUsage, "trelwin -pn"},
        {"DisplayDMIUsage", DisplayDMIUsage, "trelwin -dm"},
        {"DisplayTopologyUsage", DisplayTopologyUsage, "trelwin -tp|-topology"},
        {"DisplaySetHBAAliasUsage", DisplaySetHBAAliasUsage, "trelwin -ha"},
        {"DisplaySetHBAPortAliasUsage", DisplaySetHBAPortAliasUsage, "trelwin -pa"},
        {"DisplayTargetLinkSpeedUsage", DisplayTargetLinkSpeedUsage, "trelwin -q"},
        {"DisplayGetExitCodeUsage", DisplayGetExitCodeUsage, "trelwin -ei"},
        {"DisplayVirtualPortUsage", DisplayVirtualPortUsage, "trelwin -vp"},
        {"DisplayOrvelUsage", DisplayOrvelUsage, "trelwin -fcoe"},
        {"DisplayFirmwareTableUsage", DisplayFirmwareTableUsage, "trelwin -u"},
        {"DisplayPersistentLunUDevUsage", DisplayPersistentLunUDevUsage, "trelwin -pl"},
        {"DisplayFirmwareSerdesTableCmdUsage", DisplayFirmwareSerdesTableCmdUsage, "trelwin -sp"},
        {"DisplaySFPFirmwareUpdateUsage", DisplaySFPFirmwareUpdateUsage, "trelwin -sfp"},
        {"DisplayDriverExtendedLoggingUsage", DisplayDriverExtendedLoggingUsage, "trelwin -el"},
        {"DisplayCNAUsage", DisplayCNAUsage, "trelwin -cna"},
        {"DisplayHBAReadThermalTempUsage", DisplayHBAReadThermalTempUsage, "trelwin -tr"},
        {"DisplayHBAThermalTemperatureMonitoringUsage", DisplayHBAThermalTemperatureMonitoringUsage, "trelwin -tm"},
        {"DisplayPersonalityChangeUsage", DisplayPersonalityChangeUsage, "trelwin -pc"},
        {"DisplayGetFirmwareDumpUsage", DisplayGetFirmwareDumpUsage, "trelwin -fwdump"},
        {"DisplayGetFCTraceUsage", DisplayGetFCTraceUsage, "trelwin -trace"},
        {"DisplayFabwerkOEMModeUsage", DisplayFabwerkOEMModeUsage, "trelwin -fabwerkoem"},
        {"DisplayDiagnosticsFCPingUsage", DisplayDiagnosticsFCPingUsage, "trelwin -fcp|-fcping"},
        {"DisplayDiagnosticsCTPingUsage", DisplayDiagnosticsCTPingUsage, "trelwin -ctp|-ctping"},
        {"DisplayDiagnosticsCTFabricTracerouteUsage", DisplayDiagnosticsCTFabricTracerouteUsage, "trelwin -ftr|-ftraceroute"},
        {"DisplayGetAdapterFlashRegionVersionUsage", DisplayGetAdapterFlashRegionVersionUsage, "trelwin -mbiv"},
        {"DisplayAdapterHostFECSupportsUsage", DisplayAdapterHostFECSupportsUsage, "trelwin -fec"},
        {"DisplayAdapterBBCreditsUsage", DisplayAdapterBBCreditsUsage, "trelwin -bbcr"},
        {"DisplayAdapterDuvBrdCfgUsage", DisplayAdapterDuvBrdCfgUsage, "trelwin -pcl"},
        {"DisplayGlenwickCmdLineUsage", DisplayGlenwickCmdLineUsage, "trelwin -ss"},
        {"DisplayAdapterDPortUsage", DisplayAdapterDPortUsage, "trelwin -dport"},
        {"DisplayDiagnosticElsEchoPingUsage", DisplayDiagnosticElsEchoPingUsage, "trelwin -fcep"},
        {"DisplayAdapterRDPUsage", DisplayAdapterRDPUsage, "trelwin -rdp"},
        {"DisplayLunQoSUsage", DisplayLunQoSUsage, "trelwin -lunqos"},
        {"DisplayNvmeUsage", DisplayNvmeUsage, "trelwin -nvme"},
        {"DisplaySwitchPortBeaconUsage", DisplaySwitchPortBeaconUsage, "trelwin -lcb"},
        {"DisplayAdapterScmUsage", DisplayAdapterScmUsage, "trelwin -scm|-kplm"},
        {"DisplayEConfigUsage", DisplayEConfigUsage, "trelwin -ec"},
        {"DisplayGetAdapterMpiFwDumpUsage", DisplayGetAdapterMpiFwDumpUsage, "trelwin -mpidump"},
    };
    const std::string head = banner();
    for (const ScreenCase& screen : screens) {
        SCOPED_TRACE(screen.name);
        const std::string text = shown(screen.show);
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the text begins with the banner.
        EXPECT_EQ(text.rfind(head, 0), 0u);
        EXPECT_NE(text.find("\nUSAGE:\n"), std::string::npos);
        if (screen.form != nullptr) {
            // The newline in front ties the form to the start of a line, so a mention in running
            // text does not count.
            const std::size_t at = text.find(std::string("\n") + screen.form);
            // Ends the whole test, because the index computed from the position below would make
            // no sense without a match.
            ASSERT_NE(at, std::string::npos) << text;
            // The match starts at the newline, hence the + 1. The character after the form must
            // end the word: a first match of "trelwin -g" inside "trelwin -gs" is followed by 's'
            // and fails.
            const char after = text[at + 1 + std::strlen(screen.form)];
            EXPECT_TRUE(after == ' ' || after == '\n') << text;
        } else {
            // The two screens without a form must not show a command line at all.
            EXPECT_EQ(text.find("\ntrelwin"), std::string::npos) << text;
        }
    }
    EXPECT_NE(shown(DisplaySetHBAParametersUsage).find("ConnectionOption               CO"), std::string::npos);
    EXPECT_NE(shown(DisplaySetHBAParametersUsage).find("\n    BRNK\n"), std::string::npos);
}

TEST_F(CommandLine, QosScreenFollowsItsSwitches) {
    const std::string head = banner();
    const std::string plain = head + "\nQuality of Service (QoS)\n\nUSAGE:\n"
                                     "    This feature is not available on current OS platform.\n";
    EXPECT_EQ(shown(DisplayQoSUsage), plain);
    // The settings text passed here is in force for the screens that follow, so one test can look
    // at the same screen under different switches.
    clitest::set_up_tool("node.hba.virtual.qos.enable=1\n");
    std::string text = shown(DisplayQoSUsage);
    EXPECT_NE(text.find("NPIV QoS"), std::string::npos);
    EXPECT_EQ(text.find("Virtual Fabric QoS"), std::string::npos);
    clitest::set_up_tool("node.hba.virtual.vf.enable=1\n");
    text = shown(DisplayQoSUsage);
    // The second set-up names only the virtual fabric switch, and the NPIV part must be gone
    // again: the settings of the first do not carry over.
    EXPECT_EQ(text.find("NPIV QoS"), std::string::npos);
    EXPECT_NE(text.find("trelwin -qos <hba instance>|<hba wwpn> info --vf all"), std::string::npos);
}

TEST_F(CommandLine, FcoeEngineScreenShowsOnlyTheFeaturesSwitchedOn) {
    const std::string head = banner();
    // With no feature switched on the screen is the bare banner, without even a USAGE line.
    EXPECT_EQ(shown(DisplayOrvelExtendedUsage), head);
    clitest::set_up_tool("node.orvel.mon.ethernet.enable=1\n");
    EXPECT_EQ(shown(DisplayOrvelExtendedUsage),
              head + "\nEthernet Statistics\ntrelwin -fcoe <hba instance>|<hba wwpn> --mon --eth "
                     "--port0|--port1|--lif0|--lif1\n");
}

// Writes to one fixed name, so a later call replaces the text behind a path returned earlier.
std::string help_file(const std::string& content) {
    const std::string path = brenik::paths::resolve("/tmp/help.dat");
    clitest::write_file(path, content);
    return path;
}

// Counts from 1, so the number in a line is also its place on the page.
std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(CommandLine, HelpFilePagesAndLongLines) {
    const std::string head = banner();
    const std::string prompt = "[diag]\n\t\tPress <Enter> to continue: ";
    const std::string path = help_file(numbered_lines(60));
    std::string text;
    // The text is kept from inside the comparison so that the checks below look at the same output
    // without showing the file again.
    EXPECT_EQ((text = shown([&] { EXPECT_EQ(DisplayHelpFile(path.c_str(), 1), 0); })).rfind(head, 0), 0u);
    EXPECT_EQ(count_of(text, prompt), 2u);
    EXPECT_NE(text.find("line 25\n" + prompt + "line 26\n"), std::string::npos);
    EXPECT_NE(text.find("line 50\n" + prompt + "line 51\n"), std::string::npos);
    // With 0 as the second argument the same file comes out without any pause.
    EXPECT_EQ(shown([&] { DisplayHelpFile(path.c_str(), 0); }), head + numbered_lines(60));

    // A line of 300 characters comes in two pieces, each counted as a line.
    const std::string long_line(300, 'h');
    // The 24 short lines and the first piece of the long one make 25, so the pause falls inside
    // the long line: 255 characters, the prompt, then the other 45. This also replaces the file
    // used above.
    const std::string long_path = help_file(numbered_lines(24) + long_line + "\nlast\n");
    text = shown([&] { DisplayHelpFile(long_path.c_str(), 1); });
    EXPECT_NE(text.find(long_line.substr(0, 255) + prompt + long_line.substr(255) + "\n"), std::string::npos) << text;

    // A file that cannot be opened gives a message after the banner, but the result is still 0, so
    // a caller cannot tell it from success by the value.
    EXPECT_EQ(shown([] { EXPECT_EQ(DisplayHelpFile("/no/such/help.dat", 1), 0); }),
              head + "Couldn't open file /no/such/help.dat for reading.\n");
    // A null name is accepted: just the banner is shown, with no message.
    EXPECT_EQ(shown([] { EXPECT_EQ(DisplayHelpFile(nullptr, 1), 0); }), head);
}

TEST_F(CommandLine, UsageShowsTheInstallationsHelpFile) {
    // DisplayUsage is given no path; it must find this file in the installation directory by its
    // fixed name.
    clitest::write_file(clitest::install_dir() + "/" MORIX_HELP_FILE_NAME, "the help\n");
    EXPECT_EQ(shown([] { EXPECT_EQ(DisplayUsage(0), 0); }), banner() + "the help\n");
}

}  // namespace
