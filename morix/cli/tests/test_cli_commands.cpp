// The second pass and the grammar of its commands, in-process: the option
// state, the request records and the texts each command line leaves, the
// dispatch order with every word's forms, the feature gates, and the option
// parsers of the diagnostics and QoS commands.
#include "cli_test.h"

#include "arguments.h"
#include "commandline_internal.h"
#include "parser_status.h"

#include "morix/api_services.h"
#include "morix/bitutils.h"
#include "morix/bootdevicelist.h"
#include "morix/bootdeviceselection.h"
#include "morix/cnamonitoring.h"
#include "morix/diagelsecho.h"
#include "morix/diagnostics.h"
#include "morix/diagoptions.h"
#include "morix/diagparams.h"
#include "morix/edcoptions.h"
#include "morix/edifrequests.h"
#include "morix/fcfparamtable.h"
#include "morix/mpiparamtable.h"
#include "morix/nvramoverlay.h"
#include "morix/nvramparamtable.h"
#include "morix/optionromfile.h"
#include "morix/optionstate.h"
#include "morix/orvelmemory.h"
#include "morix/orvelparamtable.h"
#include "morix/sdmdevice.h"
#include "morix/targetbeacon.h"
#include "morix/tuvoprefs.h"
#include "morix/versionctrl.h"
#include "morix/vportqosrequests.h"
#include "morix/vsan.h"
#include "morix/vsanrequests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

namespace {

using Check = std::function<void()>;

std::string file_name() { return FileName; }
std::string status_text() { return morix::cli::g_statusMsg; }

class Commands : public ::testing::Test {
public:
    struct Run {
        int result;
        std::string console;
    };

protected:
    void SetUp() override { clitest::set_up_tool(); }
    void TearDown() override { release(); }

    static void with_config(const std::string& config) { clitest::set_up_tool(config); }

    static void release() {
        FreeParsingvPortList();
        FreeParsingvSANList();
        FreeUserEdcInputs();
        freeUserOptionROMReq();
        FreeSDMBootDeviceList();
        FreeBeaconTargetList();
        FreeDiagnosticsElsEchoPingList();
        DeleteAllDeviceFromDisableDiagList();
        DeleteEConfigParametersList();
    }

    // One command line's parse, from a fresh option state in BIOS mode.
    static Run parse(const std::vector<std::string>& args) {
        release();
        InitializeParameters();
        SetBfsConfigMode(BFS_MODE_BIOS);
        // Flags the reset keeps (a run sets them once per process).
        bHostInfo = 0;
        bUpdateGlobalNVRAM = 0;
        clitest::Args run(args);
        const clitest::Console console;
        const int result = morix::cli::ParseArg(run.argc(), run.argv());
        return {result, console.text()};
    }
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    int result;
    std::string console;  // exactly
    Check check = [] {};
};

void run_cases(const std::vector<Case>& cases, const std::function<Commands::Run(const std::vector<std::string>&)>& parse) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Commands::Run run = parse(c.args);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.console, c.console);
        c.check();
    }
}

const std::string kUnsupported = "Unsupported command line option!\n";
std::string naming(const std::string& argument) { return "Unsupported command line option '" + argument + "'!\n"; }
const std::string kMissing = "Option requires additional input(s)!\n";
const std::string kAllRefused = "Please specify the HBA instance or WWPN number!\n";

// ---- the second pass and the information commands -----------------------------

TEST_F(Commands, InformationCommands) {
    run_cases(
        {
            {"/i and VPD in capitals", {"/I", "VPD"}, 0, "",
             [] {
                 EXPECT_EQ(bHBAGenInfo, 1);
                 EXPECT_EQ(bAllHBA, 1);
                 EXPECT_EQ(g_CmdOperation, 111);
             }},
            {"-i 3 --pci", {"-i", "3", "--pci"}, 0, "",
             [] {
                 EXPECT_EQ(bSearchByDevNumber, 1);
                 EXPECT_EQ(deviceNumber, 3);
                 EXPECT_EQ(g_CmdOperation, 112);
             }},
            {"-i with its own operation", {"-i"}, 0, "", [] { EXPECT_EQ(g_CmdOperation, 110); }},
            {"-i with a kind for all ports", {"-i", "/rclock"}, 0, "", [] { EXPECT_EQ(g_CmdOperation, 189); }},
            {"-i with an unknown kind", {"-i", "0", "--pcx"}, 135, naming("--pcx")},
            {"-i with a refused adapter", {"-i", "129"}, 135, naming("129")},
            {"-g with an argument", {"-g", "x"}, 135, kUnsupported, [] { EXPECT_EQ(bHostInfo, 1); }},
            {"-c of all ports", {"-c"}, 0, "", [] { EXPECT_EQ(bAllHBA, 1); }},
            {"-c with two arguments", {"-c", "0", "1"}, 135, kUnsupported},
            {"-t all with a target", {"-t", "all", "21:00:00:1e:6b:61:04:12"}, 135, naming("all")},
            {"-t all", {"-t", "all"}, 0, "", [] { EXPECT_EQ(bAllTarget, 1); }},
            {"-t with a target WWPN", {"-t", "0", "50060e8012345601"}, 0, "",
             [] { EXPECT_EQ(bSearchByTargetWWPN, 1); }},
            {"-l all", {"-l", "all"}, 130, kAllRefused, [] { EXPECT_EQ(bHBALunInfo, 1); }},
            {"-l without an adapter", {"-l"}, 134, kMissing},
            {"-l with target and LUN", {"-l", "0", "010500", "5"}, 0, "",
             [] {
                 EXPECT_EQ(bSearchByTargetPortID, 1);
                 EXPECT_EQ(lunID, 5);
                 EXPECT_EQ(bAllLun, 0);
             }},
            {"-l with a target", {"-l", "0", "010500"}, 0, "", [] { EXPECT_EQ(bAllLun, 1); }},
            {"-z of one port", {"-z", "1", "ignored"}, 0, "", [] { EXPECT_EQ(bAllInformation, 1); }},
            {"-ei with two arguments", {"-ei", "a", "b"}, 137, kUnsupported},
            {"-v ignores its arguments", {"-v", "a", "b"}, 0, "", [] { EXPECT_EQ(bGetAppVersion, 1); }},
            {"-dm details", {"-dm", "0", "details"}, 0, "", [] { EXPECT_EQ(g_CmdOperation, 37); }},
            {"-dm save without its file", {"-dm", "0", "/save"}, 134, kMissing},
            {"-dm save", {"-dm", "0", "save", "sfp.txt"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 38);
                 EXPECT_EQ(file_name(), "sfp.txt");
             }},
            {"-dm other kind", {"-dm", "0", "genx"}, 137, naming("genx")},
            {"-tr --info", {"-tr", "0", "/info"}, 0, "", [] { EXPECT_EQ(g_CmdOperation, 114); }},
            {"-tr other", {"-tr", "0", "--inf"}, 135, naming("--inf")},
            {"-fwdump adds .gz", {"-fwdump", "0", "dump"}, 0, "",
             [] {
                 EXPECT_EQ(file_name(), "dump.gz");
                 EXPECT_EQ(g_CmdOperation, 43);
             }},
            {"-fwdump keeps GZ", {"-fwdump", "0", "dump.GZ"}, 0, "", [] { EXPECT_EQ(file_name(), "dump.GZ"); }},
            {"-fwdump after .bin", {"-fwdump", "0", "dump.bin"}, 0, "", [] { EXPECT_EQ(file_name(), "dump.bin.gz"); }},
            {"-fwdump --type txt", {"-fwdump", "0", "d", "--type", "txt"}, 0, "",
             [] {
                 EXPECT_EQ(file_name(), "d");
                 EXPECT_EQ(g_CmdOperation, 44);
             }},
            {"-fwdump --type 2", {"-fwdump", "0", "d", "--type", "2"}, 135, naming("d"),
             [] { EXPECT_EQ(file_name(), ""); }},
            {"-fwdump all", {"-fwdump", "all", "d"}, 135, naming("d")},
            {"-fcetrace", {"/fcetrace", "0", "t.bin"}, 0, "", [] { EXPECT_EQ(g_CmdOperation, 149); }},
            {"-mpidump --save without its file", {"-mpidump", "0", "--save"}, 134, kMissing,
             [] { EXPECT_EQ(file_name(), ""); }},
            {"-mpidump without its action", {"-mpidump", "0"}, 135, naming("")},
            {"-mpidump --trigger", {"-mpidump", "0", "--trigger"}, 0, "", [] { EXPECT_EQ(g_CmdOperation, 216); }},
            {"an unknown word", {"-nosuch"}, 137, kUnsupported},
            {"int after -x", {"-x", "int"}, 0, "", [] { EXPECT_EQ(bMenu, 1); }},
            {"/int", {"/int"}, 0, "", [] { EXPECT_EQ(bMenu, 1); }},
        },
        parse);
}

TEST_F(Commands, RefusalsInXmlGoThroughTheStatusMessage) {
    const Run run = parse({"-x", "-nosuch"});
    EXPECT_EQ(run.result, 137);
    EXPECT_NE(run.console.find("Unsupported command line option!"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("<"), std::string::npos) << run.console;
    EXPECT_NE(run.console, kUnsupported);
}

// Every word in dispatch order, with its other forms: the command it
// selects stops at help with only its own flag set.
struct WordCase {
    std::vector<std::string> forms;
    const int32_t* flag;
};

TEST_F(Commands, EveryWordSelectsItsCommand) {
    with_config(
        "node.agent.fabric.scanning.enable=1\nnode.hba.utility.fwtable.enable=1\nnode.hba.nvram.program.enable=1\n"
        "node.hba.utility.edc.enable=1\nnode.hba.diagnostics.lcb.enable=1\nnode.hba.virtual.qos.enable=1\n"
        "node.hba.diagnostics.fcping.enable=1\nnode.host.monitor.temperature.enable=1\n");
    const std::vector<WordCase> words = {
        {{"-g", "/g"}, &bHostInfo},
        {{"-c", "/c"}, &bHBAParams},
        {{"-i", "/i"}, &bHBAGenInfo},
        {{"-t", "/t"}, &bHBATargetInfo},
        {{"-l", "/l"}, &bHBALunInfo},
        {{"-n", "/n"}, &bUpdateHBAParam},
        {{"-p", "/p"}, &bPersistentBinding},
        {{"-b", "/b"}, &bSaveFlashToFile},
        {{"-r", "/r"}, &bUpdateRawNVRAM},
        {{"-gnvl", "/gnvl"}, &bUpdateGlobalNVRAM},
        {{"-m", "/m"}, &bSelectiveLUN},
        {{"-e", "/e"}, &bBootDeviceSelection},
        {{"-z", "/z"}, &bAllInformation},
        {{"-a", "/a"}, &bAdapterLED},
        {{"-kl", "/kl"}, &bLoopBackTest},
        {{"-kr", "/kr"}, &bReadWriteBufferTest},
        {{"-fg", "/fg"}, &bGetFeatures},
        {{"-fs", "/fs"}, &bSetFeatures},
        {{"-gs", "/gs"}, &bHBAStatistics},
        {{"-ls", "/ls"}, &bLinkStatus},
        {{"-tr", "/tr"}, &bAsicTempareature},
        {{"-tm", "/tm"}, &bAsicTempareature},
        {{"-tb", "/tb"}, &bTargetBeacon},
        {{"-v", "/v"}, &bGetAppVersion},
        {{"-pn", "/pn"}, &bProgramNVRAM},
        {{"-ha", "/ha"}, &bSetHBAAlias},
        {{"-pa", "/pa"}, &bSetHBAPortAlias},
        {{"-dm", "/dm"}, &bGetDMIGenInfo},
        {{"-tp", "/tp", "-topology"}, &bGetTopology},
        {{"-q", "/q"}, &bTargetLinkSpeed},
        {{"-ei", "/ei"}, &bGetExitCode},
        {{"-vp", "/vp"}, &bVirtualPortOption},
        {{"-u", "/u"}, &bOptRomFwPreloadParams},
        {{"-sp", "/sp"}, &bOptRomSerdesParams},
        {{"-sfp", "/sfp"}, &bFirmwareOptionSFP},
        {{"-pcl", "/pcl"}, &bDuvCfg},
        {{"-fcoe", "/fcoe"}, &bOrvelDevice},
        {{"-cna", "/cna"}, &bDervaanCmdOp},
        {{"-qos", "/qos"}, &bQoS},
        {{"-pl", "/pl"}, &bUdevDeviceName},
        {{"-sd", "/sd"}, &bSerdesParams},
        {{"-pc", "/pc"}, &bPersonalityChange},
        {{"-mbiv", "/mbiv"}, &bGetMBIVesionInfo},
        {{"-fwdump", "/fwdump"}, &bGetFwDump},
        {{"-trace", "/trace", "-fcetrace", "/fcetrace"}, &bGetFCETrace},
        {{"-fcp", "/fcp", "-fcping", "/fcping"}, &bFCPingTest},
        {{"-ctp", "/ctp", "-ctping", "/ctping"}, &bCTPingTest},
        {{"-ftr", "/ftr", "-ftraceroute", "/ftraceroute"}, &bCTFTRTest},
        {{"-fec", "/fec"}, &bCfgHostFEC},
        {{"-bbcr", "/bbcr"}, &bBBCR},
        {{"-ss", "/ss"}, &bGlenwick},
        {{"-dport", "/dport"}, &bDPort},
        {{"-fcep", "/fcep"}, &bEchoPingTest},
        {{"-rdp", "/rdp"}, &bRDP},
        {{"-lcb", "/lcb"}, &bLCB},
        {{"-scm", "/scm", "-kplm", "/kplm"}, &bSCM},
        {{"-mpidump", "/mpidump"}, &bMpiFw},
        {{"-lunqos", "/lunqos"}, &bGlenwickQoS},
        {{"-fabwerkoem", "/fabwerkoem"}, &bFabwerkUpdate},
        {{"-ec", "/ec"}, &bEConf},
    };
    std::vector<const int32_t*> flags;
    for (const WordCase& w : words) flags.push_back(w.flag);
    for (const WordCase& w : words) {
        for (const std::string& form : w.forms) {
            SCOPED_TRACE(form);
            const Run run = parse({form, "-h"});
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(bParseErr, 0);
            for (const int32_t* flag : flags) EXPECT_EQ(*flag, flag == w.flag ? 1 : 0);
        }
    }
    EXPECT_EQ(parse({"/topology"}).result, 137);
}

struct GateCase {
    const char* key;
    std::vector<std::string> args;
    int closed_result;
    std::string closed_console;
    Check closed;
    int open_result;
    Check open;
};

TEST_F(Commands, FeatureGatesAtZeroAndOne) {
    const auto disabled = [] { EXPECT_EQ(bOptionEnable, 0); };
    const std::vector<GateCase> cases = {
        {"node.agent.fabric.scanning.enable", {"-tp"}, 0, "",
         [&] {
             disabled();
             EXPECT_EQ(bGetTopology, 0);
         },
         0, [] { EXPECT_EQ(bGetTopology, 1); }},
        {"node.hba.utility.fwtable.enable", {"-u", "0", "/version"}, 0, "",
         [&] {
             disabled();
             EXPECT_EQ(bOptRomFwPreloadParams, 0);
         },
         0, [] { EXPECT_EQ(g_CmdOperation, 50); }},
        {"node.hba.utility.edc.enable", {"-sfp"}, 0, "", disabled, 134, [] { EXPECT_EQ(bFirmwareOptionSFP, 1); }},
        {"node.hba.diagnostics.lcb.enable", {"-lcb"}, 0, "",
         [&] {
             disabled();
             EXPECT_EQ(bLCB, 0);
         },
         134, [] { EXPECT_EQ(bLCB, 1); }},
        {"node.hba.virtual.qos.enable", {"-qos"}, 136, "",
         [&] {
             disabled();
             EXPECT_EQ(bParseErr, 0);
         },
         134, [] { EXPECT_EQ(bQoS, 1); }},
        {"node.hba.diagnostics.fcping.enable", {"-fcping"}, 136, "", disabled, 134, [] { EXPECT_EQ(bFCPingTest, 1); }},
        {"node.hba.diagnostics.fcping.enable", {"-fcep"}, 136, "", disabled, 134, [] { EXPECT_EQ(bEchoPingTest, 1); }},
        {"node.host.monitor.temperature.enable", {"-tm"}, 136, "", [] { EXPECT_EQ(bParseErr, 1); }, 137,
         [] { EXPECT_EQ(bAsicTempareature, 1); }},
        {"node.hba.nvram.program.enable", {"-pn", "0", "MP", "1"}, 136, kUnsupported,
         [] { EXPECT_EQ(bProgramNVRAM, 0); }, 0, [] { EXPECT_EQ(bProgramNVRAM, 1); }},
        {"node.hba.nvram.program.enable", {"--force", "-r", "0", "n.bin"}, 0, "",
         [] {
             EXPECT_EQ(bUpdateRawNVRAM, 1);
             EXPECT_EQ(bLoadHBANVRAMForce, 0);
         },
         0,
         [] {
             EXPECT_EQ(bUpdateRawNVRAM, 0);
             EXPECT_EQ(bLoadHBANVRAMForce, 1);
             EXPECT_EQ(file_name(), "n.bin");
         }},
        {"node.hba.utility.bootupdate.enable", {"-b", "0", "-rg", "boot", "missing.bin"}, 137, naming("boot"), [] {},
         1, [] {}},
        {"node.hba.utility.fwupdate.enable", {"-b", "0", "-rg", "fw", "missing.bin"}, 137, naming("fw"), [] {}, 1,
         [] {}},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.key);
        with_config(std::string(c.key) + "=0\n");
        const Run closed = parse(c.args);
        EXPECT_EQ(closed.result, c.closed_result);
        EXPECT_EQ(closed.console, c.closed_console);
        c.closed();
        with_config(std::string(c.key) + "=1\n");
        const Run open = parse(c.args);
        EXPECT_EQ(open.result, c.open_result) << open.console;
        c.open();
    }
}

// ---- parameters, NVRAM and boot devices ---------------------------------------

int32_t row(const char* name) { return RetrieveValueFromUserNVRAMConfig(name); }

TEST_F(Commands, ParameterNvramAndAliasGrammar) {
    const std::string alias100(100, 'a');
    run_cases(
        {
            {"EnableBIOS 1 is kept inverted", {"-n", "0", "EnableBIOS", "1"}, 0, "",
             [] {
                 EXPECT_EQ(row("EB"), 0);
                 EXPECT_EQ(bUpdateHBAParam, 1);
             }},
            {"EnableBIOS 0", {"-n", "0", "EB", "0"}, 0, "", [] { EXPECT_EQ(row("EnableBIOS"), 1); }},
            {"two pairs", {"-n", "0", "DR", "2", "ET", "16"}, 0, "",
             [] {
                 EXPECT_EQ(row("DR"), 2);
                 EXPECT_EQ(row("ET"), 16);
             }},
            {"a refused pair keeps the ones before", {"-n", "0", "DR", "2", "DR", "9"}, -1,
             "Invalid input, data rate value must be from 0 to 7!\n", [] { EXPECT_EQ(row("DR"), 2); }},
            {"defaults", {"-n", "0", "default"}, 0, "",
             [] {
                 EXPECT_EQ(bLoadHBAParamDefault, 1);
                 EXPECT_EQ(bUpdateHBAParam, 0);
             }},
            {"neither default nor a template", {"-n", "0", "other"}, 134, kMissing},
            {"yrm", {"-n", "0", "yrm"}, 0, "",
             [] {
                 EXPECT_EQ(bLoadNVRAMTemplate, 1);
                 EXPECT_EQ(g_OEMType, FindOEMType("YRM"));
             }},
            {"three more words", {"-n", "0", "DR", "2", "ET"}, 134, kMissing},
            {"a template for a refused adapter", {"-n", "129", "VJ"}, 130, kAllRefused,
             [] { EXPECT_EQ(bLoadNVRAMTemplate, 1); }},
            {"a pair for a refused adapter", {"-n", "x", "DR", "2"}, 135, naming("x")},
            {"save ending in .bin", {"-r", "0", "save", "nv.bin"}, 0, "",
             [] {
                 EXPECT_EQ(file_name(), "nv.dat");
                 EXPECT_EQ(bSaveNVRAMToFile, 1);
                 EXPECT_EQ(bUpdateRawNVRAM, 0);
             }},
            {"save without a dot", {"-r", "0", "save", "nv"}, 0, "", [] { EXPECT_EQ(file_name(), "nv.dat"); }},
            {"save of all ports", {"-r", "all", "save", "nv"}, 130, kAllRefused},
            {"raw NVRAM without force", {"-r", "0", "n.bin"}, 0, "",
             [] {
                 EXPECT_EQ(bUpdateRawNVRAM, 1);
                 EXPECT_EQ(file_name(), "n.bin");
             }},
            {"another four-word form", {"-r", "0", "load", "x"}, 137, naming("load")},
            {"global NVRAM", {"-gnvl", "all", "g.bin"}, 0, "", [] { EXPECT_EQ(file_name(), "g.bin"); }},
            {"global NVRAM with more", {"-gnvl", "0", "g.bin", "x"}, 135, kUnsupported},
            {"alias of 101 characters", {"-ha", "0", alias100 + "b"}, 135,
             "HBA/Port alias name exceeds max length (100 characters)!\n"},
            {"alias of 100 characters", {"-ha", "0", alias100}, 0, "", [=] { EXPECT_EQ(file_name(), alias100); }},
            {"alias view", {"-pa", "0", "view"}, 0, "", [] { EXPECT_EQ(bGetHBAPortAlias, 1); }},
            {"alias delete", {"-ha", "0", "delete"}, 0, "", [] { EXPECT_EQ(file_name(), " "); }},
            {"alias word count", {"-ha", "0"}, 137, kUnsupported},
        },
        parse);
}

int boot_entries() {
    int count = 0;
    for (const BootDeviceListEntry* e = g_SDMBootDeviceList; e != nullptr; e = e->next) ++count;
    return count;
}

TEST_F(Commands, BootDeviceModes) {
    const std::string wwnn = "20:00:00:1e:6b:61:04:12";
    const std::string wwpn = "50:06:0e:80:12:34:56:01";
    run_cases(
        {
            {"disable one slot", {"-e", "0", "Disable", "alt3"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 237);
                 ASSERT_EQ(boot_entries(), 1);
                 EXPECT_EQ(g_SDMBootDeviceList->Entry, 3u);
                 EXPECT_EQ(g_SDMBootDeviceList->ConfigMode, 0u);
             }},
            {"disable all slots", {"-e", "0", "Disable", "all"}, 0, "",
             [] {
                 EXPECT_EQ(boot_entries(), 8);
                 EXPECT_EQ(row("EB"), 1);
                 EXPECT_EQ(row("ES"), 0);
             }},
            {"enable with a misspelled name", {"--uefi", "-e", "0", "Enable", "SL", "SLX"}, -1, naming("SLX"),
             [] { EXPECT_EQ(row("SL"), 1); }},
            {"SL is no BIOS setting", {"-e", "0", "Enable", "SL"}, -1, naming("SL")},
            {"enable", {"-e", "0", "Enable"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 231);
                 EXPECT_EQ(row("EB"), 0);
             }},
            {"remove the boot device", {"-e", "0", "0", "0", "0"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 238);
                 EXPECT_EQ(row("ES"), 1);
                 ASSERT_EQ(boot_entries(), 1);
                 EXPECT_EQ(g_SDMBootDeviceList->ConfigMode, 1u);
             }},
            {"view all ports", {"-e", "all", "view"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 230);
                 EXPECT_EQ(bAllHBA, 1);
             }},
            {"all with another word", {"-e", "all", "Enable"}, 135, ""},
            {"view with more words", {"-e", "0", "info", "x"}, 135, ""},
            {"primary boot device", {"-e", "0", wwnn, wwpn, "5"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 236);
                 ASSERT_EQ(boot_entries(), 1);
                 EXPECT_EQ(g_SDMBootDeviceList->LunID, 5u);
                 EXPECT_EQ(row("ES"), -1);
             }},
            {"boot device in a slot", {"-e", "0", wwnn, wwpn, "5", "alt1"}, 0, "",
             [] {
                 EXPECT_EQ(g_SDMBootDeviceList->Entry, 1u);
                 EXPECT_EQ(row("ES"), 1);
             }},
            {"another count", {"-e", "0", wwnn, wwpn}, 134, kMissing},
            {"UEFI enable", {"--uefi", "-e", "0", "Enable"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 234);
                 EXPECT_EQ(row("NE"), 1);
             }},
            {"UEFI enable SL", {"--uefi", "-e", "0", "Enable", "SL"}, 0, "", [] { EXPECT_EQ(row("SL"), 1); }},
            {"UEFI boot device", {"--uefi", "-e", "0", wwnn, wwpn, "5", "alt1"}, 0, "",
             [] {
                 EXPECT_EQ(row("SL"), 1);
                 EXPECT_EQ(row("LL"), 1);
                 EXPECT_EQ(row("WL"), 0);
             }},
            {"NVMe groups of five", {"--nvme", "-e", "0", wwnn, wwpn, "1", "1", "prim"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 236);
                 EXPECT_EQ(row("SL"), 1);
             }},
            {"NVMe groups of seven",
             {"--nvme", "-e", "0", wwnn, wwpn, "1", "nqn.2024-01.com.brenik:array-01", "0x3", "1", "alt1"}, 0, "",
             [] { EXPECT_EQ(row("LL"), 1); }},
            {"NVMe another count", {"--nvme", "-e", "0", wwnn, wwpn, "1"}, 134, kMissing},
        },
        parse);
}

// ---- flash, firmware and tables -------------------------------------------------

std::string write_file(const std::string& name, std::size_t size) {
    const std::string path = brenik::paths::resolve("/" + name);
    clitest::write_file(path, std::string(size, '\x5a'));
    return path;
}

const SOptionROMRequest& flash_request() {
    static const SOptionROMRequest none{};
    const SOptionROMRequest* request = getUserOptionROMReq();
    return request != nullptr ? *request : none;
}

TEST_F(Commands, FlashAndTableGrammar) {
    with_config("node.hba.utility.fwtable.enable=1\n");
    const std::string image = write_file("image.bin", 4096);
    const std::string templ = write_file("template.txt", 10);
    run_cases(
        {
            {"an image that cannot be opened", {"-b", "0", "missing.bin"}, 1,
             "Unable to open boot/multi-boot image file (missing.bin)!\n", [] { EXPECT_EQ(bUpdateOptionROM, 0); }},
            {"an image", {"-b", "0", image}, 0, "",
             [=] {
                 EXPECT_EQ(bUpdateOptionROM, 1);
                 EXPECT_EQ(file_name(), image);
                 EXPECT_EQ(flash_request().FileSize, 4096u);
                 EXPECT_EQ(std::string(flash_request().FileName), image);
             }},
            {"fw region with its gate off", {"-b", "0", "-rg", "fw", image}, 137, naming("fw")},
            {"an unknown region", {"-b", "0", "-rg", "xyz", image}, 36, "Unknown flash update region!\n"},
            {"a family firmware region", {"-b", "0", "-rg", "fwmorv", image}, 0, "",
             [] { EXPECT_EQ(flash_request().Region, 0x01u); }},
            {"template mode 3", {"-b", "0", "-op", "3"}, 135, naming("3")},
            {"template mode 1 with a template", {"-b", "0", "-op", "1", "-src", templ}, 0, "",
             [=] {
                 EXPECT_EQ(g_iFlashMode, 2);
                 EXPECT_EQ(std::string(g_FlashVersionCfgFileName), templ);
                 EXPECT_EQ(bUpdateFlashByCfgFile, 1);
                 EXPECT_EQ(bSaveFlashToFile, 0);
             }},
            {"a template that cannot be read", {"-b", "0", "-op", "1", "-src", "none.txt"}, 1,
             "Unable to open file 'none.txt' for reading!\n"},
            {"save", {"-b", "0", "save", "flash.bin"}, 0, "",
             [] {
                 EXPECT_EQ(file_name(), "flash.bin");
                 EXPECT_EQ(bSaveFlashToFile, 1);
                 EXPECT_EQ(bUpdateOptionROM, 0);
             }},
            {"activation", {"-b", "0", "--activate", "1", image}, 0, "",
             [=] {
                 EXPECT_EQ(flash_request().ActivateFw, 1);
                 EXPECT_EQ(file_name(), image);
             }},
            {"activation with another state", {"-b", "0", "-act", "2", image}, 135, naming("-act")},
            {"another four-word form", {"-b", "0", "x", "y"}, 135, naming("x")},
            {"seven words", {"-b", "0", "a", "b", "c", "d", "e"}, 135, kUnsupported},
            {"-u save", {"-u", "0", "save", "fwt"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 6);
                 EXPECT_EQ(file_name(), "fwt.dat");
             }},
            {"-u debug", {"-u", "0", "debug", "fwt.txt"}, 0, "", [] { EXPECT_EQ(g_CmdOperation, 999); }},
            {"-sp debug", {"-sp", "0", "debug", "f"}, 137, kUnsupported},
            {"-sp file", {"-sp", "0", image}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 4);
                 // The serdes table's region.
                 EXPECT_EQ(flash_request().Region, 0x2Bu);
             }},
            {"-sp save of all ports", {"-sp", "all", "save", "s"}, 130, kAllRefused},
            {"-pcl version", {"-pcl", "0", "--version"}, 0, "", [] { EXPECT_EQ(g_CmdOperation, 135); }},
            {"-pcl five words", {"-pcl", "0", "a", "b", "c"}, 135, kUnsupported},
            {"-sd of all ports", {"-sd"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 26);
                 EXPECT_EQ(bAllHBA, 1);
             }},
            {"-sd with more", {"-sd", "0", "x"}, 135, kUnsupported},
            {"-mbiv --chk", {"-mbiv", "0", "--chk", "f.bin"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 157);
                 EXPECT_EQ(file_name(), "f.bin");
             }},
            {"-mbiv another word with a file", {"-mbiv", "0", "--other", "f.bin"}, 0, "",
             [] { EXPECT_EQ(g_CmdOperation, CLI_NO_OPERATION); }},
            {"-mbiv an image", {"-mbiv", "0", "img.bin"}, 0, "", [] { EXPECT_EQ(g_CmdOperation, 48); }},
            {"-mbiv /fbcprim has no slash form", {"-mbiv", "0", "/fbcprim"}, 0, "",
             [] { EXPECT_EQ(g_CmdOperation, 48); }},
            {"-pc --type cna", {"-pc", "0", "--type", "cna"}, 0, "", [] { EXPECT_EQ(g_CmdOperation, 35); }},
            {"-pc --info with more", {"-pc", "0", "--info", "x"}, 135, naming("--info")},
            {"-fabwerkoem --nvl with an id", {"-fabwerkoem", "0", "--nvl", "nv.bin", "1a2b"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 52);
                 EXPECT_EQ(g_SubSysDeviceId, 0x1A2Bu);
                 EXPECT_EQ(file_name(), "nv.bin");
             }},
            {"-fabwerkoem without an id", {"-fabwerkoem", "0", "/cfl", "c.bin"}, 0, "",
             [] { EXPECT_EQ(g_SubSysDeviceId, 65535u); }},
            {"-fabwerkoem --cie", {"-fabwerkoem", "0", "--cie", "0x10"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 106);
                 EXPECT_EQ(g_SubSysDeviceId, 0x10u);
             }},
            {"-fabwerkoem an id beyond 32 bits", {"-fabwerkoem", "0", "--cie", "123456789"}, 135, naming("123456789")},
            {"-fabwerkoem --brc", {"-fabwerkoem", "0", "--brc"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 78);
                 EXPECT_NE(getUserOptionROMReq(), nullptr);
                 EXPECT_EQ(std::string(flash_request().FileName), "");
             }},
            {"-fabwerkoem --fcs", {"-fabwerkoem", "0", "--fcs", "f.bin"}, 0, "",
             [] { EXPECT_EQ(flash_request().Region, 0xA6u); }},
            {"-fabwerkoem --rfd", {"-fabwerkoem", "0", "--rfd", "0x2b", "r.bin"}, 0, "",
             [] {
                 EXPECT_EQ(g_CmdOperation, 99);
                 EXPECT_EQ(flash_request().Region, 0x2Bu);
                 EXPECT_EQ(file_name(), "r.bin");
             }},
            {"-fabwerkoem other", {"-fabwerkoem", "0", "--xyz", "f"}, 135, naming("--xyz")},
        },
        parse);
}

// File arguments that would be cut name another file: refused, nothing kept.
TEST_F(Commands, FileNamesThatDoNotFitAreRefused) {
    with_config("node.hba.utility.fwtable.enable=1\n");
    const std::string name300(300, 'n');
    const std::string name258(258, 'd');
    const std::string name256(256, 'f');
    run_cases(
        {
            {"a 300-character save name", {"-r", "0", "save", name300}, 135, naming(name300).substr(0, 255) + "\n",
             [] { EXPECT_EQ(file_name(), ""); }},
            {"a save name whose .dat does not fit", {"-u", "0", "save", std::string(257, 's')}, 135,
             naming(std::string(257, 's')).substr(0, 255) + "\n", [] { EXPECT_EQ(file_name(), ""); }},
            {"a 258-character dump name", {"-fwdump", "0", name258}, 135, naming(name258).substr(0, 255) + "\n",
             [] { EXPECT_EQ(file_name(), ""); }},
            {"a 259-character dump name with .gz", {"-fwdump", "0", std::string(256, 'd') + ".gz"}, 0, "",
             [] { EXPECT_EQ(file_name().size(), 259u); }},
            {"a 256-character --fcc name", {"-fabwerkoem", "0", "--fcc", name256}, 135,
             naming(name256).substr(0, 255) + "\n", [] { EXPECT_EQ(file_name(), ""); }},
        },
        parse);
    // An EDC path of more than 255 characters.
    InitializeParameters();
    EXPECT_EQ(parseUserEdcInputs("--save", name256.c_str()), 135);
    EXPECT_EQ(status_text(), naming(name256).substr(0, 255));
    ASSERT_NE(GetUserEdcInputs(), nullptr);
    EXPECT_EQ(std::string(GetUserEdcInputs()->FileName), "");
}

// ---- the diagnostics and monitoring options -------------------------------------

struct OptionCase {
    const char* name;
    std::function<int()> call;
    int result;
    std::string status;  // the message the call left ("" when none)
    Check check = [] {};
};

void run_option_cases(const std::vector<OptionCase>& cases) {
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset forgets the lists; their owners free them first.
        FreeBeaconTargetList();
        FreeDiagnosticsElsEchoPingList();
        InitializeParameters();
        FreeUserEdcInputs();
        morix::cli::g_statusMsg[0] = '\0';
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(status_text(), c.status);
        c.check();
    }
}

char* msg() { return morix::cli::g_statusMsg; }

TEST_F(Commands, DiagnosticsOptions) {
    const auto loopback = [](const char* option, const char* value) {
        return [=] {
            bLoopBackTest = 1;
            return ParseDiagnosticsParameters(option, value, msg());
        };
    };
    const auto echo = [](const char* option, const char* value) {
        return [=] {
            bEchoPingTest = 1;
            return ParseDiagnosticsElsEchoPingParameters(option, value, msg());
        };
    };
    const auto pattern = [](std::initializer_list<uint8_t> bytes) {
        return [=] {
            EXPECT_EQ(bCustomPattern, 1);
            EXPECT_EQ(std::memcmp(CustomizedDataPattern, std::data(bytes), 8), 0);
        };
    };
    run_option_cases({
        {"exclusion WWPN", loopback("-ex", "21:00:00:e0:8b:01:02:03"), 1, "",
         [] { EXPECT_EQ(targetWWPortName[7], 0x03); }},
        {"empty exclusion", loopback("-ex", ""), 132, "Invalid World Wide Port Name!"},
        {"malformed destination", loopback("--PortName", "21:00"), 130, "Invalid World Wide Port Name!"},
        {"destination port ID", loopback("-fcid", "010203"), 2, "", [] { EXPECT_EQ(targetPortID[2], 0x03); }},
        {"bad port ID", loopback("--FCId", "zz"), 131, "Invalid Port ID!"},
        {"named pattern", loopback("DP", "CRPAT"), 0, "", [] { EXPECT_EQ(bCustomPattern, 0); }},
        {"standard pattern", loopback("DP", "aa"), 0, "", [] { EXPECT_EQ(bCustomPattern, 0); }},
        {"separated pattern", loopback("DP", "01-02-03-04-05-06-07-08"), 0, "", pattern({1, 2, 3, 4, 5, 6, 7, 8})},
        {"pattern without separators", loopback("DataPattern", "0102030405060708"), 0, "",
         pattern({1, 2, 3, 4, 5, 6, 7, 8})},
        {"pattern not hexadecimal", loopback("DP", "01020304050607zz"), 48, "Invalid diagnostics option (value)!"},
        {"a value not a number", loopback("TC", "abc"), 48, "Invalid diagnostics option (value)!"},
        {"an unknown option", loopback("XX", "1"), 48, "Invalid diagnostics option (flag)!"},
        {"echo value not a number", echo("-C", "abc"), 48, "Invalid/unsupported input!"},
        {"echo unknown option", echo("XX", "1"), 48, "Invalid/unsupported option!"},
        {"pattern of nine pairs", [] { return ParseDataPattern("010203040506070809", msg()); }, 4,
         "Invalid hexadecimal number (010203040506070809)!"},
        {"sixteen characters not hex", [] { return ParseDataPattern("0102030405060g08", msg()); }, 3,
         "Unrecognized data pattern!"},
        {"beacon on", [] { return ParseSwPortBeaconParameters("-BC", "on", msg()); }, 0, ""},
        {"beacon 1", [] { return ParseSwPortBeaconParameters("--BeaconCmd", "1", msg()); }, 0, ""},
        {"beacon off", [] { return ParseSwPortBeaconParameters("-BC", "OFF", msg()); }, 0, ""},
        {"beacon maybe", [] { return ParseSwPortBeaconParameters("-BC", "maybe", msg()); }, 244,
         "Invalid/unsupported input!"},
        {"beacon unknown option", [] { return ParseSwPortBeaconParameters("-XX", "1", msg()); }, 244,
         "Invalid/unsupported option!"},
        {"target beacon", [] { return ParseTargetBeaconParameters("500060e812345601", "on", 2, 0, msg(), 256); }, 0,
         "", [] { EXPECT_NE(FindTargetInBeaconList(nullptr, targetWWPortName), nullptr); }},
        {"target beacon index beyond", [] { return ParseTargetBeaconParameters("500060e812345601", "on", 2, 1, msg(), 256); },
         132, ""},
        {"target beacon empty", [] { return ParseTargetBeaconParameters("", "on", 2, 0, msg(), 256); }, 132,
         "Invalid World Wide Port Name!"},
        {"echo destination", [] { return AddDiagnosticsElsEchoPingDestination("500060e812345601", "010203", 8, 1, 1); },
         0, ""},
        {"echo destination without a port ID", [] { return AddDiagnosticsElsEchoPingDestination("500060e812345601", "", 8, 1, 1); },
         130, "Invalid World Wide Port Name!"},
        {"BBCR 15", [] { return CheckBBCRCmdInputs("--enable", "15"); }, 0, "", [] { EXPECT_EQ(GetBBCRSCNSetting(), 15); }},
        {"BBCR 0", [] { return CheckBBCRCmdInputs("--enable", "0"); }, -1, ""},
        {"BBCR 16", [] { return CheckBBCRCmdInputs("--disable", "16"); }, -1, ""},
    });
}

TEST_F(Commands, EdcAndDriverFeatureOptions) {
    run_option_cases({
        {"address then info", [] {
             parseUserEdcInputs("--devaddr", "0xA2");
             return parseUserEdcInputs("--info", "version");
         },
         0, "",
         [] {
             EXPECT_EQ(GetUserEdcInputs()->DeviceAddress, 0xA0);
             EXPECT_EQ(GetUserEdcInputs()->Operation, EDC_OPERATION_VERSION);
         }},
        {"info then address", [] {
             parseUserEdcInputs("--info", "STATUS");
             return parseUserEdcInputs("--devaddr", "0xA2");
         },
         0, "", [] { EXPECT_EQ(GetUserEdcInputs()->DeviceAddress, 0xA2); }},
        {"address refused", [] { return parseUserEdcInputs("--devaddr", "0xA4"); }, -1,
         "Device Address must be 0xA0 or 0xA2!"},
        {"info stats", [] { return parseUserEdcInputs("--info", "stats"); }, 137, "Unsupported command line option!"},
        {"load of a missing file", [] { return parseUserEdcInputs("--load", "missing.hex"); }, 1,
         "Unable to open file 'missing.hex' for reading!"},
        {"save", [] { return parseUserEdcInputs("--save", "edc.hex"); }, 0, "",
         [] {
             EXPECT_EQ(GetUserEdcInputs()->Operation, EDC_OPERATION_SAVE);
             EXPECT_EQ(std::string(GetUserEdcInputs()->FileName), "edc.hex");
         }},
        {"a missing value", [] { return parseUserEdcInputs("--save", nullptr); }, 134,
         "Option requires additional input(s)!"},
        {"NewOnly 1 is 2", [] {
             char value[] = "1";
             return ParseFeatureParameter("NO", value);
         },
         0, ""},
        {"NewOnly 3 refused", [] {
             char value[] = "3";
             return ParseFeatureParameter("NO", value);
         },
         -1, ""},
        {"BindWWPN Enable", [] {
             char value[] = "Enable";
             const int result = ParseFeatureParameter("BW", value);
             EXPECT_STREQ(value, "1");
             return result;
         },
         0, ""},
        {"an unknown feature", [] {
             char value[] = "1";
             return ParseFeatureParameter("XX", value);
         },
         -1, "Invalid command option (XX=1)!"},
    });
    // A second free finds nothing to free.
    parseUserEdcInputs("--info", "config");
    FreeUserEdcInputs();
    EXPECT_EQ(GetUserEdcInputs(), nullptr);
    FreeUserEdcInputs();
    EXPECT_EQ(GetUserEdcInputs(), nullptr);
}

// ---- the QoS and VSAN options ---------------------------------------------------

// The vPort groups of an argument list (its first word "-qos").
int vport_groups(const std::vector<std::string>& args) {
    morix::cli::CleanUpArgumentList();
    for (const std::string& a : args) morix::cli::append_argument(a);
    int result = 0;
    for (std::size_t at = 0; at < morix::cli::argumentCount && result == 0; ++at)
        if (std::strcmp(morix::cli::argumentList[at], "--vp") == 0) result = ParsevPortQoSParameters(static_cast<int>(at));
    morix::cli::CleanUpArgumentList();
    return result;
}

int vports() {
    int count = 0;
    for (const UservPortQoSParameters* p = GetUserQoSvPortList(); p != nullptr; p = p->next) ++count;
    return count;
}

TEST_F(Commands, QosAndVsanOptions) {
    const std::string vp = "21:00:00:1e:6b:61:04:12";
    const auto groups = [](std::vector<std::string> args) {
        return [args] {
            FreeParsingvPortList();
            return vport_groups(args);
        };
    };
    const auto first = [] { return *GetUserQoSvPortList(); };
    run_option_cases({
        {"priority high", groups({"-qos", "--vp", vp, "--pri", "HIGH"}), 0, "",
         [&] {
             ASSERT_EQ(vports(), 1);
             EXPECT_EQ(first().QoSType, 0);
             EXPECT_EQ(first().Value, 5.0F);
             EXPECT_EQ(first().Lock, -1);
         }},
        {"priority urgent", groups({"-qos", "--vp", vp, "--pri", "urgent"}), 137,
         "Unsupported command line option 'urgent'!", [] { EXPECT_EQ(vports(), 0); }},
        {"speed in Mbps with a lock", groups({"-qos", "--vp", vp, "--bwspd", "2.5", "Mbps", "--lock", "1"}), 0, "",
         [&] {
             EXPECT_EQ(first().QoSType, 1);
             EXPECT_EQ(first().BwType, 2);
             EXPECT_EQ(first().Value, 2.5F);
             EXPECT_EQ(first().Unit, VPORT_QOS_UNIT_MBPS);
             EXPECT_EQ(first().Lock, 1);
         }},
        {"speed alone", groups({"-qos", "--vp", vp, "--bwspd", "4"}), 0, "",
         [&] { EXPECT_EQ(first().Unit, VPORT_QOS_UNIT_GBPS); }},
        {"speed not a number", groups({"-qos", "--vp", vp, "--bwspd", "fast"}), 137,
         "Invalid bandwidth speed value 'fast'!"},
        {"percentage 100", groups({"-qos", "--vp", vp, "--bwper", "100"}), 0, ""},
        {"percentage 101", groups({"-qos", "--vp", vp, "--bwper", "101"}), 137,
         "Invalid bandwidth percentage value '101'!"},
        {"percentage x", groups({"-qos", "--vp", vp, "--bwper", "x"}), 137, "Invalid bandwidth percentage value 'x'!"},
        {"two kinds", groups({"-qos", "--vp", vp, "--pri", "low", "--vp", vp, "--bwper", "5"}), 135,
         "Detected more than one QoS type in the command line!", [] { EXPECT_EQ(vports(), 1); }},
        {"a group without an option pair", groups({"-qos", "--vp", vp, "--vp", vp, "--pri", "low"}), 134,
         "Option requires additional input(s)!"},
        {"a bad vPort name", groups({"-qos", "--vp", "xyz", "--pri", "low"}), 282, "Invalid virtual port WWPN!"},
        {"fabric 127 priority 7", [] { return ParseVSANQoSParameters("--vf", "127", "--pri", "7"); }, 0, "",
         [] {
             ASSERT_NE(g_ParsingVSANList, nullptr);
             EXPECT_EQ(g_ParsingVSANList->vSANid, 127u);
             EXPECT_EQ(g_ParsingVSANList->QoSLevel, 7u);
             FreeParsingvSANList();
         }},
        {"fabric 128", [] { return ParseVSANQoSParameters("--vf", "128", "--pri", "1"); }, -1,
         "Invalid Virtual Fabric number!"},
        {"priority 8", [] { return ParseVSANQoSParameters("--vf", "1", "--pri", "8"); }, -1,
         "Invalid QoS priority value!"},
        {"another option", [] { return ParseVSANQoSParameters("--vx", "1", "--pri", "1"); }, 137,
         "Unsupported command line option '--vx'!"},
    });
}

// The argument list holds 63 groups of four words: the 64th is cut short
// and refused, the groups before it stay listed until they are freed.
TEST_F(Commands, SixtyFourVportGroupsAreFreedWhole) {
    for (const int count : {63, 64}) {
        std::vector<std::string> args{"-qos"};
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "21:00:00:1e:6b:61:%02x:12", static_cast<unsigned>(i));
            args.insert(args.end(), {"--vp", name, "--bwper", "10"});
        }
        InitializeParameters();
        FreeParsingvPortList();
        EXPECT_EQ(vport_groups(args), count == 63 ? 0 : 134);
        EXPECT_EQ(vports(), 63);
        FreeParsingvPortList();
        EXPECT_EQ(GetUserQoSvPortList(), nullptr);
    }
}

// ---- hostile arguments ----------------------------------------------------------

TEST_F(Commands, EveryCommandWithHostileArguments) {
    with_config("node.agent.fabric.scanning.enable=1\nnode.hba.utility.fwtable.enable=1\n"
                "node.hba.nvram.program.enable=1\nnode.hba.virtual.qos.enable=1\nnode.hba.utility.edc.enable=1\n");
    const std::vector<std::string> words = {"-g",    "-c",  "-i",   "-t",    "-l",      "-n",   "-b",   "-r",
                                            "-gnvl", "-e",  "-z",   "-tr",   "-v",      "-pn",  "-ha",  "-pa",
                                            "-dm",   "-tp", "-ei",  "-u",    "-sp",     "-pcl", "-sd",  "-pc",
                                            "-mbiv", "-fwdump", "-trace", "-mpidump", "-fabwerkoem",
                                            "-ec",   "-p",  "-m",   "-q",    "-vp",     "-qos", "-lunqos", "-pl",
                                            "-fg",   "-fs", "-fcoe", "-cna", "-sfp"};
    const std::vector<std::string> texts = {"", std::string(10000, 'x'), "\xff\xfe\x80", "0", "save", "--type", "--port9"};
    for (const std::string& word : words) {
        for (const std::string& text : texts) {
            for (std::size_t count = 0; count <= 8; ++count) {
                SCOPED_TRACE(word + " " + std::to_string(count));
                std::vector<std::string> args{word};
                args.insert(args.end(), count, text);
                const Run run = parse(args);
                EXPECT_TRUE(run.result == 0 || bParseErr != 0) << run.result;
                EXPECT_NE(std::memchr(FileName, '\0', sizeof FileName), nullptr);
            }
        }
    }
}

// ---- EDif configuration requests ------------------------------------------------

// Standard input read from `text` while it lives.
class StandardInput {
public:
    explicit StandardInput(const std::string& text) : saved_(::dup(STDIN_FILENO)) {
        std::FILE* file = std::tmpfile();
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
        ::dup2(::fileno(file), STDIN_FILENO);
        std::fclose(file);
        std::clearerr(stdin);
    }
    ~StandardInput() {
        // What stdio read ahead from the file goes with it.
        std::fflush(stdin);
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        std::clearerr(stdin);
    }
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

private:
    int saved_;
};

std::string first_request_value() {
    const EConfigParameter* node = GetEConfigParameterList();
    return node != nullptr ? node->svalue : "<none>";
}

constexpr const char* kUniqueSecret = "Vw3-unique-secret-88";
const std::string kInvalidLine = "Invalid command line input!\n";

TEST_F(Commands, EdifRequests) {
    auto operation_is = [](int op) { return [op] { EXPECT_EQ(g_CmdOperation, op); }; };
    auto request = [](int group_id, const std::string& name, const std::string& value) {
        return [=] {
            const EConfigParameter* node = GetEConfigParameterList();
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->groupId, group_id);
            EXPECT_EQ(std::string(node->name), name);
            EXPECT_EQ(std::string(node->svalue), value);
            EXPECT_EQ(bEConf, 1);
        };
    };
    const std::string wwpn = "21:00:00:24:ff:7a:1b:09";
    run_cases(
        {
            {"list a whole group", {"-ec", "--list", "auth", "all"}, 0, "", operation_is(210)},
            {"list one key", {"/ec", "--list", "rekey", "-rekeytime"}, 0, "", request(4, "rekey_time", "rekey_time")},
            {"set", {"-ec", "--set", "-load", "no"}, 0, "", request(1, "load", "no")},
            {"add a remote port", {"-ec", "--add", "-wwpn", wwpn}, 0, "", operation_is(213)},
            {"delete a remote port", {"-ec", "--del", "remotes", "-wwpn", wwpn}, 0, "", operation_is(214)},
            {"add a shared secret", {"-ec", "--add", "sharedsecret", "-secretkey", "x"}, 0, "", operation_is(215)},
            {"set in a section", {"-ec", "--set", "rekey", "-keysize", "256"}, 0, "", request(5, "key_size", "")},
            {"a separator", {"-ec", "--set", "remotes", "-separator", ".:-"}, 0, "", request(3, "wwpn", ".:-")},
            {"one separator", {"-ec", "--set", "-separator", ":"}, 0, "", operation_is(212)},
            {"a separator of another character", {"-ec", "--set", "-separator", "x"}, 225,
             "Invalid wwpn separator (x)!\n"},
            {"too few words", {"-ec", "--list", "auth"}, 134, kMissing},
            {"too many words", {"-ec", "--set", "a", "b", "c", "d"}, 134, kMissing},
            {"help", {"-ec", "-h"}, 0, "", [] { EXPECT_EQ(bEConf, 1); }},
            {"a refused value", {"-ec", "--set", "-keysize", "192"}, -1, "Key size must be 128 or 256!\n",
             [] { EXPECT_EQ(GetEConfigParameterList(), nullptr); }},
            {"a secret in the wrong section", {"-ec", "--set", "rekey", "-secretkey", kUniqueSecret}, 225,
             "Unsupported config option (-secretkey=********)!\n"},
            {"a secret of 127 characters", {"-ec", "--set", "sharedsecret", "-secretkey", std::string(127, 'k')}, 0,
             "", [] { EXPECT_EQ(first_request_value(), std::string(127, 'k')); }},
            {"a secret of 128 characters", {"-ec", "--set", "sharedsecret", "-secretkey", std::string(128, 'k')},
             225, kInvalidLine, [] { EXPECT_EQ(GetEConfigParameterList(), nullptr); }},
        },
        parse);
}

TEST_F(Commands, EdifSecretFromStandardInput) {
    struct SecretCase {
        const char* name;
        std::string input;
        int result;
        std::string console;
        std::string kept;
    };
    const std::vector<SecretCase> cases = {
        {"a line", std::string(kUniqueSecret) + "\nrest\n", 0, "", kUniqueSecret},
        {"without a line end", kUniqueSecret, 0, "", kUniqueSecret},
        {"a line of 127 characters", std::string(127, 'q') + "\n", 0, "", std::string(127, 'q')},
        {"a line of 128 characters", std::string(128, 'q') + "\n", 225, kInvalidLine, "<none>"},
        {"a line of 1 MiB", std::string(1 << 20, 'q'), 225, kInvalidLine, "<none>"},
        {"an empty line", "\n", 225, kInvalidLine, "<none>"},
        {"nothing", "", 225, kInvalidLine, "<none>"},
    };
    for (const SecretCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* form : {"-secretkey", "/secretkey"}) {
            const StandardInput input(c.input);
            const Run run = parse({"-ec", "--set", "sharedsecret", form, "-"});
            EXPECT_EQ(run.result, c.result);
            EXPECT_EQ(run.console, c.console);
            EXPECT_EQ(first_request_value(), c.kept);
            EXPECT_EQ(run.console.find(kUniqueSecret), std::string::npos);
        }
    }
    // The form without a section reads it too.
    const StandardInput input(std::string(kUniqueSecret) + "\n");
    EXPECT_EQ(parse({"-ec", "--set", "-secretkey", "-"}).result, 0);
    EXPECT_EQ(first_request_value(), kUniqueSecret);
}

TEST_F(Commands, EdifInlineSecretLeavesTheArgumentVector) {
    release();
    InitializeParameters();
    clitest::Args run({"-ec", "--set", "sharedsecret", "-secretkey", kUniqueSecret});
    const clitest::Console console;
    EXPECT_EQ(morix::cli::ParseArg(run.argc(), run.argv()), 0);
    EXPECT_EQ(first_request_value(), kUniqueSecret);
    EXPECT_EQ(run.now(5), std::string(std::strlen(kUniqueSecret), '*'));
    // Other arguments stay as given.
    EXPECT_EQ(run.now(4), "-secretkey");
    EXPECT_EQ(run.now(3), "sharedsecret");
}

// ---- targets, LUNs, binding, virtual ports and QoS ------------------------------

TEST_F(Commands, TargetLunVportAndQosGrammar) {
    with_config("node.hba.virtual.qos.enable=1\n");
    const std::string node = "20:00:00:1e:6b:61:04:12";
    const std::string port = "21:00:00:1e:6b:61:04:12";
    auto flag = [](const int32_t& f) { return [&f] { EXPECT_EQ(f, 1); }; };
    auto op = [](int value) { return [value] { EXPECT_EQ(g_CmdOperation, value); }; };
    run_cases(
        {
            {"binding view", {"-p", "0", "view"}, 0, "", flag(bViewPersistentBinding)},
            {"binding remove alone", {"-p", "0", "remove"}, 134, kMissing},
            {"binding remove all", {"-p", "0", "unbind", "all"}, 0, "", flag(bAllTarget)},
            {"binding bind all", {"-p", "0", "bind", "all"}, 0, "", flag(bAutoSetPersistentBinding)},
            {"binding bind a target", {"-p", "0", "bind", node}, 135, naming(node)},
            {"binding of all adapters", {"-p", "all", node, port, "010203", "1"}, 135, "",
             [] { EXPECT_EQ(bParseErr, 1); }},
            {"binding groups not of four", {"-p", "0", node, port, "010203"}, 134, kMissing},
            {"binding without an action", {"-p", "0"}, 134, kMissing},
            {"LUN selection view", {"-m", "0", "info"}, 0, "", flag(bViewSelectiveAllLUN)},
            {"select all LUNs", {"-m", "0", "select", "all"}, 0, "", flag(bSelectiveAllLUN)},
            {"unselect all LUNs", {"-m", "0", "unselect", "all"}, 0, "", flag(bUnSelectiveAllLUN)},
            {"select another word", {"-m", "0", "select", "x"}, 0, "",
             [] { EXPECT_EQ(bSelectiveAllLUN + bUnSelectiveAllLUN + bSelectiveTargetLUN, 0); }},
            {"select a target", {"-m", "0", "select", node, port}, 0, "", flag(bSelectiveTargetLUN)},
            {"one LUN view", {"-m", "0", node, port, "3", "view"}, 0, "",
             [] { EXPECT_EQ(bViewSelectiveOneLUN, 1); EXPECT_EQ(lunID, 3); }},
            {"selection by a list not of four", {"-m", "0", node, port}, 134, kMissing},
            {"speeds of all targets", {"-q", "0"}, 0, "", flag(bGetTargetLinkSpeed)},
            {"speeds with -t", {"-q", "0", "-t"}, 137, "",
             [] { EXPECT_EQ(bParseErr, 0); EXPECT_EQ(bAllTarget, 1); }},
            {"speed of one target on all adapters", {"-q", "all", port}, 135, naming(port)},
            {"speed of all targets set", {"-q", "0", "-targets", "8"}, 0, "", flag(bSetTargetLinkSpeed)},
            {"speed of all targets refused", {"-q", "0", "-t", "5"}, 135, naming("5")},
            {"speeds of two targets", {"-q", "0", port, "8", "21:00:00:1e:6b:61:04:13", "16"}, 0, "",
             flag(bSetTargetLinkSpeed)},
            {"speeds on all adapters", {"-q", "all", port, "8", port, "16"}, 130, kAllRefused},
            {"an odd count", {"-q", "0", port, "8", "x"}, 134, kMissing},
            {"no adapter", {"-q"}, 137, kUnsupported},
            {"vport list", {"-vp", "0", "list", "all"}, 0, "", op(100)},
            {"vport create of a reserved byte", {"-vp", "0", "create", "02"}, 287,
             "Current hexadecimal value is reserved for the physical HBA (02)!\n"},
            {"vport create of a bad digit", {"-vp", "0", "create", "zz"}, 282,
             "Unable to generate WWPN for virtual port. Invalid hex digit (zz)!\n"},
            {"vport delete of a bad name", {"-vp", "0", "delete", "x"}, 282, "Invalid virtual port WWPN!\n"},
            {"vport create auto", {"-vp", "0", "create", "auto", "2"}, 0, "", op(101)},
            {"vport bind to a bad fabric", {"-vp", "0", "bind", port, "500"}, -1,
             "Invalid Virtual Fabric number!\n"},
            {"vport with three words", {"-vp", "0", "list"}, 135, kMissing},
            {"vport with too many words", {"-vp", "0", "create", "auto", "2", "x"}, 135, kUnsupported},
            {"vport another action", {"-vp", "0", "rename", "x"}, 134, kMissing},
            {"vport another five-word action", {"-vp", "0", "rename", "x", "y"}, 137, kUnsupported},
            {"QoS view of a vport", {"-qos", "0", "info", "--vp", port, "--spd"}, 0, "",
             [] { EXPECT_EQ(bListQoSVirtualPort, 1); EXPECT_EQ(g_QoSViewType, 2); }},
            {"QoS view of another kind", {"-qos", "0", "info", "--vp", port, "--x"}, 137, naming("--x")},
            {"QoS view of a fabric", {"-qos", "0", "info", "--vf", "3"}, 0, "", flag(bListQoSVirtualFabric)},
            {"QoS view of a bad fabric", {"-qos", "0", "info", "--vf", "x"}, -1, "Invalid Virtual Fabric number!\n"},
            {"QoS view of another word", {"-qos", "0", "info", "--x", "3"}, 137, naming("--x")},
            {"QoS of vports", {"-qos", "0", "--vp", port, "--bwper", "10"}, 0, "", flag(bUpdateQoSVirtualPort)},
            {"QoS of fabrics", {"-qos", "0", "--vf", "3", "--pri", "2"}, 0, "", flag(bUpdateQoSVirtualFabric)},
            {"QoS of another word", {"-qos", "0", "--x"}, 137, naming("--x")},
            {"LUN QoS info without a target", {"-lunqos", "0", "--info"}, 137, naming("--info")},
            {"LUN QoS save", {"-lunqos", "0", "--save", "x"}, 0, "", op(154)},
            {"LUN QoS configure without a target", {"-lunqos", "0", "--configure"}, 0, "", op(153)},
            {"LUN QoS another word", {"-lunqos", "0", "--x"}, 137, naming("--x")},
            {"LUN names", {"-pl", "0", "--info"}, 0, "", op(0)},
            {"LUN names with an even count", {"-pl", "0", "--info", "1"}, 137, kUnsupported},
            {"LUN names set short", {"-pl", "0", "--set", "1", "2"}, 137, kUnsupported},
            {"LUN names another word", {"-pl", "0", "--x"}, 137, naming("--x")},
            {"driver features view", {"-fg", "0", "info"}, 0, "", flag(bGetFeatures)},
            {"driver features another word", {"-fg", "0", "x"}, 137, naming("x")},
            {"driver features without a pair", {"-fs", "0", "NO"}, 134, kMissing},
            {"driver features refused", {"-fs", "0", "nosuch", "1"}, 100, "Invalid driver parameter settings!\n"},
        },
        parse);
}

// ---- diagnostics and monitoring ------------------------------------------------

TEST_F(Commands, DiagnosticsAndMonitoringGrammar) {
    with_config("node.hba.diagnostics.fcping.enable=1\nnode.hba.diagnostics.lcb.enable=1\n"
                "node.host.monitor.temperature.enable=1\n");
    const std::string port = "21:00:00:e0:8b:01:02:03";
    auto flag = [](const int32_t& f) { return [&f] { EXPECT_EQ(f, 1); }; };
    auto op = [](int value) { return [value] { EXPECT_EQ(g_CmdOperation, value); }; };
    auto parse_error = [] { EXPECT_EQ(bParseErr, 1); };
    const std::string increment = "Diagnostics Test Increment value (10) must be less than Test Count value (5)!\n";
    run_cases(
        {
            {"loopback increment above count", {"-kl", "0", "tc", "5", "ti", "10"}, 48, increment},
            {"loopback refused pair", {"-kl", "0", "XX", "1"}, 48, "Invalid diagnostics option (flag)!\n"},
            {"loopback count", {"-kl", "0", "TC", "2"}, 0, "", [] { EXPECT_EQ(GetUserDiagParamValue("tc"), 2); }},
            {"buffer exclusion", {"-kr", "0", "-ex", port}, 0, "",
             [] {
                 EXPECT_EQ(CountDisableDiagDeviceList(), 1u);
                 EXPECT_NE(FindDeviceInDisableDiagList(targetWWPortName), nullptr);
             }},
            {"buffer odd short line", {"-kr", "0", "TC"}, 134, kMissing},
            {"ping odd short line", {"-fcp", "0", "TC"}, 134, kMissing},
            {"ping of all adapters", {"-ctp", "all", "TC", "1"}, 130, kAllRefused},
            {"trace route", {"-ftr", "0", "TC", "1"}, 0, "", flag(bCTFTRTest)},
            {"echo unknown pair", {"-fcep", "0", "XX", "1"}, 137, kUnsupported},
            {"RDP info", {"-rdp", "0", "--info"}, 0, "", op(150)},
            {"RDP another word", {"-rdp", "0", "x"}, 135, naming("x")},
            {"RDP without action", {"-rdp", "0"}, 134, kMissing},
            {"D-port show", {"-dport", "0", "/show"}, 0, "", op(142)},
            {"D-port another word", {"-dport", "0", "--x"}, 137, kUnsupported},
            {"LED switched", {"-a", "0"}, 0, "", flag(bSetAdapterLEDState)},
            {"LED read", {"-a", "0", "view"}, 0, "", flag(bGetAdapterLEDState)},
            {"LED another word", {"-a", "0", "x"}, 135, naming("x")},
            {"LED too many words", {"-a", "0", "view", "x"}, 135, kUnsupported},
            {"LED without adapter", {"-a"}, 135, kUnsupported},
            {"target beacon blink", {"-tb", "0", port, "blink"}, 135, kUnsupported},
            // The state word closes the targets: no refusal of its own.
            {"target beacon of two targets", {"-tb", "0", port, "21:00:00:e0:8b:01:02:04", "on"}, 0, "",
             [] {
                 EXPECT_EQ(CountTargetInBeaconList(), 2u);
                 EXPECT_EQ(bParseErr, 0);
             }},
            {"target beacon of no target", {"-tb", "0", "on"}, 0, "", [] { EXPECT_EQ(CountTargetInBeaconList(), 0u); }},
            {"target beacon of all adapters", {"-tb", "all", "on"}, 130, "", parse_error},
            {"target beacon without state", {"-tb", "0"}, 137, kUnsupported},
            {"switch-port beacon", {"-lcb", "0", "-BC", "on"}, 0, "", flag(bLCB)},
            {"switch-port beacon refused", {"-lcb", "0", "-BC", "maybe"}, 137, "Invalid/unsupported input!\n"},
            {"switch-port beacon odd", {"-lcb", "0", "-BC"}, 134, kMissing},
            {"statistics reset", {"-gs", "0", "--reset"}, 0, "",
             [] { EXPECT_EQ(bResetHBAStatistics, 1); EXPECT_EQ(bViewHBAStatistics, 0); }},
            {"statistics clear", {"-gs", "0", "--clear"}, 137, kUnsupported},
            {"statistics view", {"-gs", "0"}, 0, "", flag(bViewHBAStatistics)},
            {"link status reset", {"-ls", "0", "/reset"}, 0, "", flag(bResetLinkStatus)},
            {"link status view", {"-ls", "0"}, 0, "", flag(bViewLinkStatus)},
            {"temperature odd", {"-tm", "0", "x"}, 134, kMissing},
            {"temperature", {"-tm", "0"}, 0, "", op(160)},
            {"congestion config", {"-scm", "0", "/config"}, 0, "", op(164)},
            {"congestion stats", {"-kplm", "0", "--stats"}, 0, "", op(167)},
            {"congestion another word", {"-scm", "0", "--x"}, 137, kUnsupported},
            {"congestion monitor key without value", {"-scm", "0", "--mon", "x"}, 0, "", op(183)},
            {"congestion unknown long form", {"-scm", "0", "--x", "a", "b"}, 137, kUnsupported},
            {"credit recovery info", {"-bbcr", "0", "--info"}, 0, "", op(127)},
            {"credit recovery info extra", {"-bbcr", "0", "--info", "x"}, 137, kUnsupported},
            {"credit recovery enable", {"-bbcr", "0", "--enable", "15"}, 0, "", op(128)},
            {"credit recovery enable refused", {"-bbcr", "0", "--enable", "0"}, -1, ""},
            {"credit recovery stats", {"-bbcr", "0", "--stats"}, 0, "", op(130)},
            {"FEC info", {"-fec", "0", "--info"}, 0, "", op(124)},
            {"FEC four words", {"-fec", "0", "--info", "x"}, 134, kMissing},
            {"FEC another word", {"-fec", "0", "--x"}, 137, kUnsupported},
            {"SAN management enable", {"-ss", "0", "--enable"}, 0, "", op(132)},
            {"SAN management long", {"-ss", "0", "--enable", "x"}, 137, kUnsupported},
        },
        parse);
}

int32_t mpi_port() {
    for (const UserMpiParamEntry& row : User_MpiParam_Entry)
        if (std::strcmp(row.Alias, "PN") == 0) return row.Value;
    return USER_MPI_PARAM_NOT_SET;
}
std::string cna_statistic(const char* name) {
    char value[64] = {};
    return GetCNAStatisticsUserConfig(name, value) < 0 ? "none" : value;
}

TEST_F(Commands, ConvergedAndFcoeGrammar) {
    const std::string image = write_file("cna.bin", 64);
    InitializeNicMpiParamTable();
    auto orvel = [](int value) { return [value] { EXPECT_EQ(g_OrvelOperation, value); }; };
    auto op = [](int value) { return [value] { EXPECT_EQ(g_CmdOperation, value); }; };
    const std::string invalid_port = "Specified FCoE engine port is invalid!\n";
    run_cases(
        {
            {"FCoE info", {"-fcoe", "0", "--info"}, 0, "", [] { EXPECT_EQ(bOrvelDevice, 1); EXPECT_EQ(g_OrvelOperation, 0); }},
            {"FCoE info with more", {"-fcoe", "0", "--info", "x"}, 137, kUnsupported},
            {"FCoE of all adapters", {"-fcoe", "all", "--info"}, 130, kAllRefused},
            {"FCoE without adapter", {"-fcoe"}, 134, kMissing},
            {"FCoE slash form is no sub-option", {"-fcoe", "0", "/info"}, 0, "", orvel(-1)},
            {"FCoE reset", {"-fcoe", "0", "--reset"}, 0, "", orvel(3)},
            {"FCoE reset with more", {"-fcoe", "0", "--reset", "x"}, 137, naming("--reset")},
            {"FCoE firmware", {"-fcoe", "0", "--loadfw", image}, 0, "", [image] { EXPECT_EQ(file_name(), image); }},
            {"FCoE firmware missing", {"-fcoe", "0", "--loadfw", "nofile.bin"}, 1,
             "Unable to open boot/multi-boot image file (nofile.bin)!\n"},
            {"FCoE firmware without file", {"-fcoe", "0", "--loadfw"}, 134, kMissing, [] { EXPECT_EQ(file_name(), ""); }},
            {"FCoE parameters of port 1", {"-fcoe", "0", "--getparam", "--port1"}, 0, "",
             [] { EXPECT_EQ(g_OrvelOperation, 1); EXPECT_EQ(g_OrvelPortNo, 1); }},
            {"FCoE parameters of port 5", {"-fcoe", "0", "--getparam", "--port5"}, 134, invalid_port,
             [] { EXPECT_EQ(g_OrvelPortNo, -1); }},
            {"FCoE parameters without port", {"-fcoe", "0", "--getparam"}, 137, kUnsupported},
            {"FCoE set", {"-fcoe", "0", "--setparam", "--port0", "COS", "3"}, 0, "",
             [] { EXPECT_EQ(GetUserInputForOrvelParams("CS"), 3); }},
            {"FCoE set odd", {"-fcoe", "0", "--setparam", "--port0", "COS"}, 134, kMissing},
            {"FCoE set refused", {"-fcoe", "0", "--setparam", "--port0", "COS", "9"}, -1,
             "Invalid FCoE parameter setting (COS=9)!\n"},
            {"FCoE log list", {"-fcoe", "0", "--log", "--list"}, 0, "", orvel(19)},
            {"FCoE log id", {"-fcoe", "0", "--log", "--id", "7"}, 0, "", [] { EXPECT_EQ(g_OrvelLogID, 7); }},
            {"FCoE log id not a number", {"-fcoe", "0", "--log", "--id", "x7"}, 137, "Invalid log id (x7)!\n"},
            {"FCoE log id missing", {"-fcoe", "0", "--log", "--id"}, 137, kUnsupported},
            {"FCoE panic log", {"-fcoe", "0", "--log", "--panic"}, 0, "", orvel(24)},
            {"FCoE other log", {"-fcoe", "0", "--log", "--x"}, 134, kMissing, orvel(18)},
            {"FCoE ASIC", {"-fcoe", "0", "--mon", "--asic"}, 0, "", orvel(6)},
            {"FCoE CPU extra", {"-fcoe", "0", "--mon", "--cpu", "x"}, 137, kUnsupported},
            {"FCoE Ethernet port 1", {"-fcoe", "0", "--mon", "--eth", "--port1"}, 0, "", orvel(9)},
            {"FCoE Ethernet interface 0", {"-fcoe", "0", "--mon", "--eth", "--lif0"}, 0, "", orvel(10)},
            {"FCoE Ethernet without port", {"-fcoe", "0", "--mon", "--eth", "x"}, 0, "", orvel(7)},
            {"FCoE FC interface 1", {"-fcoe", "0", "--mon", "--fc", "--lif1"}, 0, "", orvel(15)},
            {"FCoE name server port 0", {"-fcoe", "0", "--mon", "--nsl", "--port0"}, 0, "", orvel(16)},
            {"FCoE name server interface", {"-fcoe", "0", "--mon", "--nsl", "--lif0"}, 135, naming("--lif0")},
            {"FCoE other monitor", {"-fcoe", "0", "--mon"}, 137, kUnsupported, orvel(18)},
            {"FCoE memory write", {"-fcoe", "0", "--diag", "--write", "--Bytes", "0x1F"}, 0, "",
             [] { EXPECT_EQ(g_OrvelOperation, 22); EXPECT_EQ(RetrieveValueFromUserConfig("HD"), 31); }},
            {"FCoE memory read, decimal size", {"-fcoe", "0", "--diag", "--read", "--Size", "64"}, 0, "",
             [] { EXPECT_EQ(RetrieveValueFromUserConfig("DS"), 64); }},
            {"FCoE memory read refused", {"-fcoe", "0", "--diag", "--read", "--Size", "99999"}, 1126,
             "Invalid/unsupported diagnostics inputs (--Size = 99999)!\n"},
            {"FCoE memory odd", {"-fcoe", "0", "--diag", "--modwrite", "--Size"}, 134, kMissing},
            {"FCoE other diagnostics", {"-fcoe", "0", "--diag", "--x"}, 134, kMissing},
            {"CNA information", {"-cna", "0", "--geninfo"}, 0, "",
             [] { EXPECT_EQ(bDervaanCmdOp, 1); EXPECT_EQ(g_CmdOperation, 18); EXPECT_EQ(g_OrvelPortNo, 0); }},
            {"CNA information with more", {"-cna", "0", "--geninfo", "a", "b"}, 137, kUnsupported},
            {"CNA without adapter", {"-cna"}, 134, kMissing},
            {"CNA DCB of port 2", {"-cna", "0", "--dcb", "--info", "--port2"}, 0, "", [] { EXPECT_EQ(mpi_port(), 2); }},
            {"CNA DCB of port 7", {"-cna", "0", "--dcb", "--info", "--port7"}, 0, "", [] { EXPECT_EQ(mpi_port(), 0); }},
            {"CNA DCB info with more", {"-cna", "0", "--dcb", "--info", "x"}, 137, kUnsupported},
            {"CNA DCB set", {"-cna", "0", "--dcb", "--set", "DE", "1"}, 0, "", op(22)},
            {"CNA DCB set refused", {"-cna", "0", "--dcb", "--set", "XX", "1"}, -1,
             "Invalid FCoE parameter setting (XX=1)!\n"},
            {"CNA DCB other", {"-cna", "0", "--dcb"}, 137, kUnsupported},
            {"CNA update missing file", {"-cna", "0", "--updatecfg", "nofile.dat"}, 1,
             "Unable to open boot/multi-boot image file (nofile.dat)!\n"},
            {"CNA update", {"-cna", "0", "--updatebrdcfg", image}, 0, "",
             [image] { EXPECT_EQ(g_CmdOperation, 27); EXPECT_EQ(file_name(), image); }},
            {"CNA save", {"-cna", "0", "--savecfg", "out.dat"}, 0, "", [] { EXPECT_EQ(file_name(), "out.dat"); }},
            {"CNA save too many", {"-cna", "0", "--savecfg", "out.dat", "x"}, 137, kUnsupported},
            {"CNA statistics", {"-cna", "0", "--mon", "--dce", "DT", "1"}, 0, "",
             [] { EXPECT_EQ(cna_statistic("Details"), "1"); }},
            {"CNA statistics refused pair", {"-cna", "0", "--mon", "--dce", "XX", "1", "AP", "3"}, 0,
             "Invalid/unsupported option!\n",
             [] { EXPECT_EQ(bParseErr, 1); EXPECT_EQ(cna_statistic("AutoPoll"), "3"); }},
            {"CNA statistics odd", {"-cna", "0", "--mon", "--dce", "DT"}, 134, kMissing},
            {"CNA other monitor", {"-cna", "0", "--mon", "--x"}, 137, kUnsupported},
            {"CNA raw TLVs", {"-cna", "0", "/tlv", "--raw"}, 0, "", op(25)},
            {"CNA TLV detail", {"-cna", "0", "--tlv", "--detail"}, 0, "", op(24)},
            {"CNA TLV other", {"-cna", "0", "--tlv", "--x"}, 137, naming("--x")},
            {"CNA TLV without kind", {"-cna", "0", "--tlv"}, 137, kUnsupported},
            {"CNA FCF info", {"-cna", "0", "--fcf", "--info"}, 0, "", op(116)},
            {"CNA FCF set", {"-cna", "0", "--fcf", "--set", "VI", "100"}, 0, "",
             [] { EXPECT_EQ(RetrieveValueFromUserFcFParamConfig("VlanId"), 100); }},
            {"CNA FCF set odd", {"-cna", "0", "--fcf", "--set", "VI"}, 134, kMissing},
            {"CNA other option", {"-cna", "0", "--x"}, 137, naming("--x")},
        },
        parse);
}

TEST_F(Commands, ConvergedFileFormsNeedTheirFile) {
    for (const char* form : {"--updatecfg", "--savecfg", "--updatebrdcfg", "--savebrdcfg", "--updateiscsipara",
                             "--verifyiscsipara", "--updateiscsifd", "--verifyiscsifd"}) {
        SCOPED_TRACE(form);
        const Run run = parse({"-cna", "0", form});
        EXPECT_EQ(run.result, 134);
        EXPECT_EQ(run.console, kMissing);
        EXPECT_EQ(file_name(), "");
    }
}

TEST_F(Commands, TransceiverEdcBehindItsGate) {
    Run run = parse({"-sfp", "0", "--info", "version"});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(bFirmwareOptionSFP, 0);
    EXPECT_EQ(GetUserEdcInputs(), nullptr);
    with_config("node.hba.utility.edc.enable=1\n");
    run = parse({"-sfp", "0", "--info", "version"});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(bFirmwareOptionSFP, 1);
    ASSERT_NE(GetUserEdcInputs(), nullptr);
    EXPECT_EQ(GetUserEdcInputs()->Operation, EDC_OPERATION_VERSION);
    run = parse({"-sfp"});
    EXPECT_EQ(run.result, 134);
    run = parse({"-sfp", "0", "--x", "1"});
    EXPECT_NE(run.result, 0);
    EXPECT_EQ(bParseErr, 1);
}

}  // namespace
