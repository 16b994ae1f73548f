// The EDif displays over "auth-els.conf" in the recorded folder: each option
// display and the whole-group display in text and XML, the full
// configuration's XML, the proposal and override reads, and secrets that
// never reach the console or a log.
#include "edif_command_test.h"

#include "edifconfig_internal.h"
#include "edifdisplay_internal.h"
#include "morix/edifdisplay.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"

#include "../../foundation/tests/logtest.h"
#include "../../report/tests/xml_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using logtest::lines_of;

// Stands on a commented-out line of the sample and differs from edifcmd::kPlantedSecret, so a
// failed search in the secrets test tells whether an active or a disabled entry leaked.
constexpr const char* kCommentedSecret = "commented-Secret-91c2";
// Frame width is part of the expected output: 28 dashes for the option and whole-group displays,
// 37 for the option display of a shared secret, 35 for the full configuration. The three are not
// interchangeable, since lines are compared whole.
const std::string kDashes(28, '-');
const std::string kSecretDashes(37, '-');
const std::string kFullDashes(35, '-');

// Every group: a remote_1 without separator before a remote_2 that has one
// (disabled wwpn), remote_4 after the gap; rekey_1 complete, rekey_2 with
// rekey_time alone; shared_secret_1 with the planted secret, shared_secret_2
// with a disabled one; comments in each group.
std::string display_sample() {
    // SetUp writes this text before each test, and the expected lists below take their values from
    // it, so a change here has to be followed there. A "#" before a key with an equals sign makes
    // a disabled entry, which the remote displays mark with (*); a "#" before plain words is a
    // comment and appears in no expected list.
    return "# EDif settings\n"
           "auth-els\n{\n"
           "   load = yes\n   vmware = no\n   # auth-els comment\n"
           "   disabled_remotes\n   {\n"
           "      remote_1\n      {\n            # WWPN of remote port\n            wwpn = 21:00:00:24:ff:00:00:01\n"
           "      }\n"
           "      remote_2\n      {\n            # wwpn = 21:00:00:24:ff:00:00:02\n"
           "            wwpn_separator = .:-\n      }\n"
           "      remote_4\n      {\n            wwpn = 21:00:00:24:ff:00:00:04\n"
           "            wwpn_separator = :\n      }\n"
           "   }\n"
           "   rekey_config\n   {\n"
           "      rekey_1\n      {\n            # rekey comment\n" +
           edifcmd::kRekeyKeys +
           "      }\n"
           "      rekey_2\n      {\n            rekey_time = 3600\n      }\n"
           "   }\n"
           "   shared_secret_config\n   {\n"
           "      shared_secret_1\n      {\n            # Shared key between initiator and target\n"
           "            shared_secret = " +
           edifcmd::kPlantedSecret +
           "\n      }\n"
           "      shared_secret_2\n      {\n            # shared_secret=" +
           kCommentedSecret +
           "\n      }\n"
           "   }\n"
           "   algorithm_config\n   {\n      esp_proposal = aes128gmac-aes256gmac\n"
           "      ike_proposal = aes256gcm16\n   }\n"
           "}\n\n";
}

// Builds the expected lines of one section: a dash line, the title, a dash line, then the body.
// titled("auth-els", {"load: yes"}) gives four lines; an empty body leaves the three frame lines,
// which is how a section with nothing to show is expected.
Lines titled(const std::string& title, const Lines& body, const std::string& dashes = kDashes) {
    Lines lines{dashes, title, dashes};
    lines.insert(lines.end(), body.begin(), body.end());
    return lines;
}

class EdifDisplayTest : public edifcmd::EdifCommandTest {
protected:
    // Order matters: clear the path, let the base class prepare, then write the sample. Two tests
    // end with a folder at the file's path, and a file could not be written there before the
    // folder is gone.
    void SetUp() override {
        // A test may leave a folder in the file's place.
        std::filesystem::remove_all(edifcmd::config_file());
        edifcmd::EdifCommandTest::SetUp();
        write_config(display_sample());
    }

    // Runs a display and keeps its result and printed lines.
    void show(const std::function<int32_t()>& call) {
        // run comes from the base fixture and leaves the return code in result and the console
        // text in printed. Both, and lines too, describe the latest call alone, so a test that
        // needs an earlier output copies it first.
        run(call);
        lines = lines_of(printed);
    }

    Lines lines;
};

// ---- option displays -----------------------------------------------------------

using Display = int (*)(EConfigParameter*, int);

// One row of the table test: the request to queue, the display to call with it, and the exact
// lines and return code that must come back.
struct OptionCase {
    const char* name;
    Display display;
    // Second argument of the display, apart from the id stored in the request. In the rows below
    // it is one above group_id (3 and 2, 5 and 4, 7 and 6, 9 and 8), except for auth-els, where
    // both are 1.
    int key_group;
    // Holds a pointer without owning the text, so a string behind it, such as long_group, has to
    // outlive the table.
    const char* group;  // the request's group name
    uint16_t group_id;
    // Matched without regard to case: "VMware" finds vmware and "IKE_proposal" finds ike_proposal.
    // "all" selects whatever keys the section has.
    const char* key;  // the request's key name
    Lines expected;
    // Expected return code: 0 when something was shown, 1 when the key or section was not found,
    // 225 when a shared-secret request finds no active secret.
    int result;
};

TEST_F(EdifDisplayTest, OptionDisplaysShowTheSelectedKeys) {
    const std::string remote_1_wwpn = "wwpn: 21:00:00:24:ff:00:00:01";
    // A group name filling its field unterminated is read as its first 127
    // characters, as the commands read it.
    const std::string long_group(ECONFIG_TEXT_SIZE, 'r');
    // One character less than the field: 128 characters of 'r' go in, and 127 come back in both
    // the title and the message, since the last place is kept for the terminator.
    const std::string long_group_read(ECONFIG_TEXT_SIZE - 1, 'r');
    // The failing rows pin different shapes. A remote or rekey miss still prints its title, with a
    // message below it; a disabled secret prints its title and an empty value; a missing secret
    // section prints the bare "shared_secret: " line with no frame at all.
    const OptionCase cases[] = {
        {"load", DisplayEDifConfigAuthElsLoadOption, 1, "auth-els", 1, "load", titled("auth-els", {"load: yes"}), 0},
        {"vmware is read-only", DisplayEDifConfigAuthElsLoadOption, 1, "auth-els", 1, "VMware",
         titled("auth-els", {"vmware: no (RO)"}), 0},
        {"auth-els: all three", DisplayEDifConfigAuthElsLoadOption, 1, "auth-els", 1, "auth-els",
         titled("auth-els", {"load: yes", "vmware: no (RO)"}), 0},
        {"send_thread_count is never found", DisplayEDifConfigAuthElsLoadOption, 1, "auth-els", 1,
         "send_thread_count", titled("auth-els", {}), 1},
        {"remote all", DisplayEDifConfigRemotePortOption, 3, "remote_4", 2, "all",
         titled("remote_4", {"wwpn: 21:00:00:24:ff:00:00:04", "wwpn_separator: :"}), 0},
        {"disabled wwpn", DisplayEDifConfigRemotePortOption, 3, "remote_2", 2, "wwpn",
         titled("remote_2", {"wwpn: 21:00:00:24:ff:00:00:02 (*)"}), 0},
        {"remote all, one key present", DisplayEDifConfigRemotePortOption, 3, "remote_1", 2, "all",
         titled("remote_1", {remote_1_wwpn}), 0},
        // remote_2's separator is not remote_1's.
        {"key only in a later section", DisplayEDifConfigRemotePortOption, 3, "remote_1", 2, "wwpn_separator",
         titled("remote_1", {"Parameters not found (remote_1 wwpn_separator)!"}), 1},
        {"no such remote section", DisplayEDifConfigRemotePortOption, 3, "remote_3", 2, "all",
         titled("remote_3", {"Parameters not found (remote_3 all)!"}), 1},
        {"an unterminated group name", DisplayEDifConfigRemotePortOption, 3, long_group.c_str(), 2, "all",
         titled(long_group_read, {"Parameters not found (" + long_group_read + " all)!"}), 1},
        {"rekey all", DisplayEDifConfigRekeyOption, 5, "rekey_1", 4, "all",
         titled("rekey_1", {"reauth_time: 86400", "rekey_time: 28800", "reauth_rekey_jitter: 1800",
                            "ike_auth_direct_child: false"}),
         0},
        {"rekey all, rekey_time alone", DisplayEDifConfigRekeyOption, 5, "rekey_2", 4, "all",
         titled("rekey_2", {"rekey_time: 3600"}), 0},
        {"rekey key missing in its section", DisplayEDifConfigRekeyOption, 5, "rekey_2", 4, "reauth_time",
         titled("rekey_2", {"Parameter not found (reauth_time)!"}), 1},
        {"rekey all in a missing section", DisplayEDifConfigRekeyOption, 5, "rekey_3", 4, "all",
         titled("rekey_3", {"Parameter not found (all)!"}), 1},
        {"shared secret by section", DisplayEDifConfigSharedSecretKeyOption, 7, "shared_secret_1", 6,
         "shared_secret_1", titled("shared_secret_1", {"shared_secret: ********"}, kSecretDashes), 0},
        {"shared secret, all", DisplayEDifConfigSharedSecretKeyOption, 7, "shared_secret_1", 6, "all",
         titled("shared_secret_1", {"shared_secret: ********"}, kSecretDashes), 0},
        {"disabled secret only", DisplayEDifConfigSharedSecretKeyOption, 7, "shared_secret_2", 6,
         "shared_secret_2", titled("shared_secret_2", {"shared_secret: "}, kSecretDashes), 225},
        {"no such secret section", DisplayEDifConfigSharedSecretKeyOption, 7, "shared_secret_9", 6, "all",
         {"shared_secret: "}, 225},
        {"esp proposal", DisplayEDifConfigAlgorithmGroup, 9, "algorithm_config", 8, "esp_proposal",
         titled("algorithm_config", {"esp_proposal: aes128gmac-aes256gmac"}), 0},
        {"ike proposal", DisplayEDifConfigAlgorithmGroup, 9, "algorithm_config", 8, "IKE_proposal",
         titled("algorithm_config", {"ike_proposal: aes256gcm16"}), 0},
        {"not a proposal key", DisplayEDifConfigAlgorithmGroup, 9, "algorithm_config", 8, "load",
         titled("algorithm_config", {"Parameter key name invalid!"}), 1},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The displays select keys by the first request in the list, so a request left from the
        // previous row would decide what this row shows.
        DeleteEConfigParametersList();
        // The node is both queued in the list and handed to the display, as a reference into the
        // list; it stays usable until the list is deleted at the next row.
        EConfigParameter& node = add_request(c.group, c.group_id, ECONFIG_TYPE_MEMBER_GROUP, c.key, "");
        show([&] { return c.display(&node, c.key_group); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(lines, c.expected);
        // The option displays are console text whatever the output switch.
        bXmlOutPut = 1;
        // A copy, because the next show overwrites lines.
        const Lines text = lines;
        // Runs on the same node as before, so the test also relies on an option display leaving
        // the request list as it found it. The command-line and whole-group displays differ here:
        // they empty the list.
        show([&] { return c.display(&node, c.key_group); });
        bXmlOutPut = 0;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(lines, text);
    }
}

// The node passed in asks for load, yet vmware is shown: the key comes from the head of the
// request list and not from the argument. Callers that queue several requests have to reckon with
// this.
TEST_F(EdifDisplayTest, TheFirstRequestSelectsTheKeys) {
    add_request("auth-els", 1, ECONFIG_TYPE_MEMBER_GROUP, "vmware", "");
    EConfigParameter& second = add_request("auth-els", 1, ECONFIG_TYPE_MEMBER_GROUP, "load", "");
    show([&] { return DisplayEDifConfigAuthElsLoadOption(&second, 1); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(lines, titled("auth-els", {"vmware: no (RO)"}));
}

// Three causes lead to the same code 227 and the same message: a null request, a missing file, and
// a folder standing where the file should be.
TEST_F(EdifDisplayTest, EveryDisplayReportsAFileItCannotRead) {
    const Display displays[] = {DisplayEDifConfigAuthElsLoadOption, DisplayEDifConfigRemotePortOption,
                                DisplayEDifConfigRekeyOption, DisplayEDifConfigSharedSecretKeyOption,
                                DisplayEDifConfigAlgorithmGroup};
    // Compared letter for letter, spelling included. The path is the configured one under /etc,
    // although the test's file lies in the recorded folder.
    const Lines unreadable = {"Error reading confile file (/etc/swanctl/conf.d/auth-els.conf)!"};
    EConfigParameter& node = add_request("auth-els", 1, ECONFIG_TYPE_MEMBER_GROUP, "all", "");
    for (const Display display : displays) {
        // Without request to select by.
        show([&] { return display(nullptr, 1); });
        // The sample file is still in place during this loop, so 227 comes from the null request
        // alone, even with a request waiting in the list.
        EXPECT_EQ(result, 227);
        EXPECT_EQ(lines, unreadable);
    }
    // From here on the request is valid and the file is what is missing, which separates this loop
    // from the one above.
    std::filesystem::remove(edifcmd::config_file());
    for (const Display display : displays) {
        show([&] { return display(&node, 1); });
        EXPECT_EQ(result, 227);
        EXPECT_EQ(lines, unreadable);
    }
    // A folder that is itself a file of that name.
    std::filesystem::create_directories(edifcmd::config_file());
    show([&] { return DisplayEConfigAllRemoteGroups(); });
    EXPECT_EQ(result, 227);
    EXPECT_EQ(lines, unreadable);
    // The group display empties the request list even when reading fails, so node must not be used
    // after that call.
    EXPECT_EQ(GetEConfigParameterList(), nullptr);
}

TEST_F(EdifDisplayTest, AFolderTooLongForTheFileReadsNothing) {
    // The folder has 5 + 245 = 250 characters and is accepted when set. With "/auth-els.conf"
    // behind it the path comes to 264, and it is the reading that then fails.
    const std::string folder = "/etc/" + std::string(245, 'f');
    ASSERT_EQ(CoreSetEDiffConfigPath(folder.c_str()), 0);
    EConfigParameter& node = add_request("auth-els", 1, ECONFIG_TYPE_MEMBER_GROUP, "load", "");
    show([&] { return DisplayEDifConfigAuthElsLoadOption(&node, 1); });
    EXPECT_EQ(result, 227);
    // The same failure has two codes: displays return 227, while the dump and the override read
    // return -2. A caller has to test for the one that fits the function.
    EXPECT_EQ(TestEDiffConfig(), -2);
    EXPECT_EQ(GetEDifConfigOverrideLowerLimitOption(), -2);
}

// Walks the queued requests and runs the display that belongs to each group id. The request with
// id 3 has none and is passed over without output or error.
TEST_F(EdifDisplayTest, TheCommandLineDisplayRunsOneDisplayPerRequest) {
    add_request("auth-els", 1, ECONFIG_TYPE_MEMBER_GROUP, "load", "");
    add_request("remote_1", 3, ECONFIG_TYPE_MEMBER_GROUP, "wwpn", "");  // no display of its own
    add_request("rekey_9", 4, ECONFIG_TYPE_MEMBER_GROUP, "all", "");
    show([] { return CmdLineDisplayEDifRemoteGroup(); });
    // The last display's result; every display selects by the first key.
    EXPECT_EQ(result, 1);
    Lines expected = titled("auth-els", {"load: yes"});
    // The rekey_9 request asked for "all", but the message names load, because the key is taken
    // from the first request in the list. The section does not exist either, so the result is 1.
    const Lines rekey = titled("rekey_9", {"Parameter not found (load)!"});
    expected.insert(expected.end(), rekey.begin(), rekey.end());
    EXPECT_EQ(lines, expected);
    // The list is emptied by the call, so the request added next is the first one and no deletion
    // is needed in between.
    EXPECT_EQ(GetEConfigParameterList(), nullptr);

    add_request("remote_1", 3, ECONFIG_TYPE_MEMBER_GROUP, "wwpn", "");
    show([] { return CmdLineDisplayEDifRemoteGroup(); });
    // With no request that has a display, nothing runs and the result is 225, with no line
    // printed.
    EXPECT_EQ(result, 225);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(GetEConfigParameterList(), nullptr);
}

// ---- whole groups --------------------------------------------------------------

TEST_F(EdifDisplayTest, WholeGroupsShowEverySection) {
    // CONFIG_GROUP as the type is what asks for a whole group; WholeGroupEdges shows the same
    // remote and secret ids printing nothing under MEMBER_GROUP.
    add_request("disabled_remotes", 2, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
    add_request("rekey_config", 4, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
    add_request("shared_secret_config", 6, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
    add_request("algorithm_config", 8, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
    // A lambda called on the spot, so that expected can be const although it is joined together
    // from parts.
    const Lines expected = [] {
        // Groups follow the order of the requests, and sections follow their order in the file.
        // remote_3 is absent from the sample, and the walk goes on to remote_4 past the gap.
        // shared_secret_1 gets its title alone, though its secret is active; the masked line
        // stands for disabled secrets here.
        const std::vector<Lines> parts = {
            titled("remote_1", {"wwpn: 21:00:00:24:ff:00:00:01"}),
            titled("remote_2", {"wwpn: 21:00:00:24:ff:00:00:02 (*)", "wwpn_separator: .:-"}),
            titled("remote_4", {"wwpn: 21:00:00:24:ff:00:00:04", "wwpn_separator: :"}),
            titled("rekey_1", {"reauth_time: 86400", "rekey_time: 28800", "reauth_rekey_jitter: 1800",
                               "ike_auth_direct_child: false"}),
            titled("rekey_2", {"rekey_time: 3600"}),
            // The config group and a section without an active secret show the
            // disabled secret, masked.
            titled("shared_secret_config", {"********: "}),
            titled("shared_secret_1", {}),
            titled("shared_secret_2", {"********: "}),
            titled("algorithm_config", {"esp_proposal: aes128gmac-aes256gmac", "ike_proposal: aes256gcm16"}),
        };
        Lines all;
        for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }();
    // Both passes compare with the same expected lines, which fixes that whole-group displays are
    // console text even when XML output is switched on.
    for (const int xml : {0, 1}) {
        SCOPED_TRACE(xml);
        bXmlOutPut = xml;
        // The first pass emptied the request list, so the second has to queue the four groups
        // again; without them it would have nothing to show.
        if (xml == 1) {
            add_request("disabled_remotes", 2, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
            add_request("rekey_config", 4, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
            add_request("shared_secret_config", 6, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
            add_request("algorithm_config", 8, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
        }
        show([] { return DisplayEConfigAllRemoteGroups(); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(GetEConfigParameterList(), nullptr);
    }
}

// Collects the cases where a group display prints nothing, prints a message instead of sections,
// or has no configuration at all.
TEST_F(EdifDisplayTest, WholeGroupEdges) {
    // Remote and secret sections only for a whole-group request.
    add_request("disabled_remotes", 2, ECONFIG_TYPE_MEMBER_GROUP, "all", "");
    add_request("shared_secret_config", 6, ECONFIG_TYPE_MEMBER_GROUP, "all", "");
    add_request("remote_1", 3, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
    show([] { return DisplayEConfigAllRemoteGroups(); });
    // None of the three requests pairs its type with a group in the way a display needs, so
    // nothing is printed and the result is 1, unlike the 0 that comes with "Remote port not
    // found." below.
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(lines.empty());

    // A file with a rekey section but no remotes and no shared secrets, so the remote display
    // finds the file readable and the group without sections. That counts as success with a
    // message.
    write_config(edifcmd::config_text({}, edifcmd::kRekeyKeys, ""));
    add_request("disabled_remotes", 2, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
    show([] { return DisplayEConfigAllRemoteGroups(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(lines, Lines{"Remote port not found."});

    // A shared-secret section shown first counts for the remotes too.
    write_config(edifcmd::config_text({}, edifcmd::kRekeyKeys, edifcmd::planted_secret_group()));
    // The order of these two requests is the point of the case: the secret section is shown before
    // the remotes are looked for, and showing it keeps the "not found" message away although the
    // file has no remote.
    add_request("shared_secret_config", 6, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
    add_request("disabled_remotes", 2, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
    show([] { return DisplayEConfigAllRemoteGroups(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Remote port not found."), 0);

    // An empty file has no configuration to show.
    write_config("");
    add_request("auth-els", 1, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
    show([] { return DisplayEConfigAllRemoteGroups(); });
    // An empty file gives the same 227 as a missing one but another message, so the two can be
    // told apart by the text and not by the code.
    EXPECT_EQ(result, 227);
    EXPECT_EQ(lines, Lines{"Sealvane config file not found!"});
}

// ---- the full configuration ------------------------------------------------------

TEST_F(EdifDisplayTest, TheFullConfigurationAsText) {
    // Asking for auth-els as a config group brings the full configuration: this one request prints
    // every group of the sample.
    add_request("auth-els", 1, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
    show([] { return DisplayEConfigAllRemoteGroups(); });
    EXPECT_EQ(result, 0);
    // Differs from the whole-group display of the same file: parent groups such as
    // disabled_remotes get a title with no body, the active secret is shown masked under
    // shared_secret_1, and the disabled one in shared_secret_2 leaves no line.
    const std::vector<Lines> parts = {
        titled("auth-els", {"load: yes", "vmware: no (RO)"}, kFullDashes),
        titled("disabled_remotes", {}, kFullDashes),
        titled("remote_1", {"wwpn: 21:00:00:24:ff:00:00:01"}, kFullDashes),
        titled("remote_2", {"wwpn: 21:00:00:24:ff:00:00:02 (*)", "wwpn_separator: .:-"}, kFullDashes),
        titled("remote_4", {"wwpn: 21:00:00:24:ff:00:00:04", "wwpn_separator: :"}, kFullDashes),
        titled("rekey_config", {}, kFullDashes),
        titled("rekey_1",
               {"reauth_time: 86400", "rekey_time: 28800", "reauth_rekey_jitter: 1800", "ike_auth_direct_child: false"},
               kFullDashes),
        titled("rekey_2", {"rekey_time: 3600"}, kFullDashes),
        titled("shared_secret_config", {}, kFullDashes),
        titled("shared_secret_1", {"shared_secret: ********"}, kFullDashes),
        titled("shared_secret_2", {}, kFullDashes),
        titled("algorithm_config", {"esp_proposal: aes128gmac-aes256gmac", "ike_proposal: aes256gcm16"},
               kFullDashes),
    };
    Lines expected;
    for (const Lines& part : parts) expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(EdifDisplayTest, TheFullConfigurationAsXmlStandsAtItsTabDepths) {
    bXmlOutPut = 1;
    add_request("auth-els", 1, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
    show([] { return DisplayEConfigAllRemoteGroups(); });
    EXPECT_EQ(result, 0);
    // Tabs count, as lines are compared whole. Members of the remote and rekey groups open at
    // three tabs and their values stand at four; the secret sections stand at four like their
    // values, and algorithm_config opens at two tabs but closes at four. The remote mark "(*)"
    // follows its value without a blank, unlike in the text display.
    const Lines body = {
        "\t<auth-els>",
        "\t\t<load>yes</load>",
        "\t\t<vmware>no (RO)</vmware>",
        "\t\t<disabled_remotes>",
        "\t\t\t<remote_1>",
        "\t\t\t\t<wwpn>21:00:00:24:ff:00:00:01</wwpn>",
        "\t\t\t</remote_1>",
        "\t\t\t<remote_2>",
        "\t\t\t\t<wwpn>21:00:00:24:ff:00:00:02(*)</wwpn>",
        "\t\t\t\t<wwpn_separator>.:-</wwpn_separator>",
        "\t\t\t</remote_2>",
        "\t\t\t<remote_4>",
        "\t\t\t\t<wwpn>21:00:00:24:ff:00:00:04</wwpn>",
        "\t\t\t\t<wwpn_separator>:</wwpn_separator>",
        "\t\t\t</remote_4>",
        "\t\t</disabled_remotes>",
        "\t\t<rekey_config>",
        "\t\t\t<rekey_1>",
        "\t\t\t\t<reauth_time>86400</reauth_time>",
        "\t\t\t\t<rekey_time>28800</rekey_time>",
        "\t\t\t\t<reauth_rekey_jitter>1800</reauth_rekey_jitter>",
        "\t\t\t\t<ike_auth_direct_child>false</ike_auth_direct_child>",
        "\t\t\t</rekey_1>",
        "\t\t\t<rekey_2>",
        "\t\t\t\t<rekey_time>3600</rekey_time>",
        "\t\t\t</rekey_2>",
        "\t\t</rekey_config>",
        "\t\t<shared_secret_config>",
        "\t\t\t\t<shared_secret_1>",
        "\t\t\t\t<shared_secret>********</shared_secret>",
        "\t\t\t\t</shared_secret_1>",
        "\t\t\t\t<shared_secret_2>",
        "\t\t\t\t</shared_secret_2>",
        "\t\t</shared_secret_config>",
        "\t\t<algorithm_config>",
        "\t\t\t\t<esp_proposal>aes128gmac-aes256gmac</esp_proposal>",
        "\t\t\t\t<ike_proposal>aes256gcm16</ike_proposal>",
        "\t\t\t\t</algorithm_config>",
        "\t</auth-els>",
    };
    Lines expected;
    for (const Lines* part : {&xmltest::kHead, &xmltest::kStatusOk, &xmltest::kFooter}) {
        // The body belongs between the head and the status part, so it goes in just before the
        // status lines are added. Comparing addresses is enough, because the loop runs over
        // pointers to those very objects.
        if (part == &xmltest::kStatusOk) expected.insert(expected.end(), body.begin(), body.end());
        // Drops the last character of each shared line, its line end, because lines_of has already
        // split the printed text at line ends.
        for (const std::string& line : *part) expected.push_back(line.substr(0, line.size() - 1));
    }
    EXPECT_EQ(lines, expected);
    // The line comparison fixes the layout; parsing checks on its own that the tags pair up, which
    // the uneven tab depths make hard to see by eye.
    EXPECT_TRUE(xmltest::parse(printed)) << printed;
}

TEST_F(EdifDisplayTest, XmlOfTheSmallestFileAndItsMarks) {
    bXmlOutPut = 1;
    // Leaves out vmware, the shared secrets and the algorithm group, so the expected XML shows
    // that absent parts get no empty elements. The disabled separator and rekey values bring in
    // the marks.
    write_config("auth-els\n{\n   load = yes\n   disabled_remotes\n   {\n      remote_1\n      {\n"
                 "            wwpn = 21:00:00:24:ff:00:00:01\n            # wwpn_separator = :\n      }\n   }\n"
                 "   rekey_config\n   {\n      rekey_1\n      {\n            # reauth_time = 100\n"
                 "            # ike_auth_direct_child = no\n      }\n   }\n}\n");
    // Read here directly and not through a request, because the display under test takes the head
    // of a list. The list object has to live until that call is over.
    morix::edif::ConfigList list;
    ASSERT_EQ(list.read("/etc/swanctl/conf.d/auth-els.conf"), 1);
    // With 0 and 0 the output starts at <auth-els> with no document head and stops after the
    // Reboot line. The call with 1 and 1 further down gives a document that parses by itself.
    show([&] { return DisplayHostEDifConfiguration(list.head(), 0, 0); });
    EXPECT_EQ(result, 0);
    // The mark is written in two ways: directly after a remote value, as in ":(*)", and after a
    // blank for a rekey value, as in "100 (*)".
    const Lines expected = {
        "\t<auth-els>",
        "\t\t<load>yes</load>",
        "\t\t<disabled_remotes>",
        "\t\t\t<remote_1>",
        "\t\t\t\t<wwpn>21:00:00:24:ff:00:00:01</wwpn>",
        "\t\t\t\t<wwpn_separator>:(*)</wwpn_separator>",
        "\t\t\t</remote_1>",
        "\t\t</disabled_remotes>",
        "\t\t<rekey_config>",
        "\t\t\t<rekey_1>",
        "\t\t\t\t<reauth_time>100 (*)</reauth_time>",
        "\t\t\t\t<ike_auth_direct_child>no (*)</ike_auth_direct_child>",
        "\t\t\t</rekey_1>",
        "\t\t</rekey_config>",
        "\t</auth-els>",
        "    <Status> 0 </Status>",
        "    <Reboot> 0 </Reboot>",
    };
    EXPECT_EQ(lines, expected);

    // No list: the message in the status footer.
    show([] { return DisplayHostEDifConfiguration(nullptr, 1, 1); });
    EXPECT_EQ(result, 227);
    // In XML mode the message is wrapped in an ErrorMsg element and the document stays well
    // formed, so a consumer can still parse a failure. In text mode the same call prints the bare
    // message.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    <ErrorMsg> Sealvane config file not found! </ErrorMsg>"),
              lines.end());
    EXPECT_TRUE(xmltest::parse(printed)) << printed;
    bXmlOutPut = 0;
    show([] { return DisplayHostEDifConfiguration(nullptr, 1, 1); });
    EXPECT_EQ(lines, Lines{"Sealvane config file not found!"});
}

TEST_F(EdifDisplayTest, XmlValuesWithMarkupCharactersParseBack) {
    bXmlOutPut = 1;
    // The values hold the characters that XML reserves. Written out unescaped, "a&b<c>" would
    // break the document or be taken for a tag.
    write_config("auth-els\n{\n   load = a&b<c>\"d\n   algorithm_config\n   {\n"
                 "      esp_proposal = x<y&z\n   }\n}\n");
    add_request("auth-els", 1, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
    show([] { return DisplayEConfigAllRemoteGroups(); });
    EXPECT_EQ(result, 0);
    const xmltest::Doc doc = xmltest::parse(printed);
    ASSERT_TRUE(doc) << printed;
    // Points into the document owned by doc, so doc has to stay alive while root is used.
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    // Compares the content after parsing, where entities are turned back, so the test asks that
    // the value survives and not which escape form was written.
    EXPECT_EQ(xmltest::element_content(root, "load"), "a&b<c>\"d");
    EXPECT_EQ(xmltest::element_content(root, "esp_proposal"), "x<y&z");
}

// A shared-secret header the mask hides: its section's braces pair up under
// a stand-in name, never an earlier section's name or an empty one, and the
// hidden name shows nowhere.
TEST_F(EdifDisplayTest, XmlOfAHiddenSectionHeaderStaysWellFormed) {
    constexpr const char* kHiddenName = "shared_secret_Qx9z";
    const std::string hidden_group = "   shared_secret_config\n   {\n      " + std::string(kHiddenName) +
                                     "\n      {\n            shared_secret = " + edifcmd::kPlantedSecret +
                                     "\n      }\n   }\n";
    const std::string close = "\t\t\t\t</hidden_section>";
    struct File {
        const char* name;
        std::string text;
    };
    // The two files aim at the two wrong names: after a rekey section an earlier name is there to
    // be picked up by mistake, and with no section before it the name could come out empty.
    const File files[] = {
        {"after a rekey section", edifcmd::config_text({1}, edifcmd::kRekeyKeys, hidden_group)},
        {"with no section before", "auth-els\n{\n   load = yes\n" + hidden_group + "}\n"},
    };
    bXmlOutPut = 1;
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        write_config(f.text);
        add_request("auth-els", 1, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
        show([] { return DisplayEConfigAllRemoteGroups(); });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(xmltest::parse(printed)) << printed;
        // "<>" and "</>" are what tags with an empty name would look like; they are searched for
        // along with the hidden name and the secret.
        for (const char* hidden : {kHiddenName, edifcmd::kPlantedSecret, "<>", "</>"})
            EXPECT_EQ(printed.find(hidden), std::string::npos) << hidden << "\n" << printed;
        const auto opening = std::find(lines.begin(), lines.end(), "\t\t\t\t<hidden_section>");
        ASSERT_NE(opening, lines.end()) << printed;
        // The checks below read the two lines after the opening tag, so at least three have to be
        // left, counting the tag itself. Stopping here keeps them from reading past the end.
        ASSERT_GT(std::distance(opening, lines.end()), 2);
        EXPECT_EQ(opening[1], "\t\t\t\t<shared_secret>********</shared_secret>");
        EXPECT_EQ(opening[2], close);
    }
    bXmlOutPut = 0;
}

// ---- proposal, override and dump -------------------------------------------------

TEST_F(EdifDisplayTest, TheProposalValueFitsTheBuffer) {
    struct Case {
        const char* name;
        const char* key;
        // Size passed to the call, counting the terminator: the value has 21 characters, so 22
        // just holds it and 8 leaves room for 7.
        std::size_t size;
        int result;
        // "untouched" means the call must not write to the buffer at all, as for a missing entry
        // or size 0.
        const char* text;  // the buffer afterwards
    };
    // A shortened value still returns 0, so a caller cannot tell from the result that text was cut
    // off. Size 0 has no room even for a terminator and gives 225.
    const Case cases[] = {
        {"whole", "esp_proposal", 64, 0, "aes128gmac-aes256gmac"},
        {"exactly fits", "esp_proposal", 22, 0, "aes128gmac-aes256gmac"},
        {"first 7 characters", "esp_proposal", 8, 0, "aes128g"},
        {"any case", "IKE_PROPOSAL", 64, 0, "aes256gcm16"},
        {"no such entry", "load", 64, 1, "untouched"},
        {"size 0", "esp_proposal", 0, 225, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled anew for each row, and as large as the biggest size in the table.
        char buffer[64] = "untouched";
        EXPECT_EQ(GetEDifConfigAlgorithmKeyInfo(c.key, buffer, c.size), c.result);
        EXPECT_STREQ(buffer, c.text);
    }
    char buffer[16] = "untouched";
    // Two more shapes of value: one made of digits, which must come back as text and be cut in the
    // same way (size 3 gives "12"), and a key with no value at all.
    write_config("auth-els\n{\n   algorithm_config\n   {\n      esp_proposal = 128\n      ike_proposal\n   }\n}\n");
    EXPECT_EQ(GetEDifConfigAlgorithmKeyInfo("esp_proposal", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "128");
    EXPECT_EQ(GetEDifConfigAlgorithmKeyInfo("esp_proposal", buffer, 3), 0);
    EXPECT_STREQ(buffer, "12");
    // The earlier calls changed the buffer, so the marker is put back; otherwise the next check
    // could not show that nothing was written.
    std::strcpy(buffer, "untouched");
    // The key exists but has no value, which gives 225; a key that is not found gives 1, and an
    // unreadable file 227.
    EXPECT_EQ(GetEDifConfigAlgorithmKeyInfo("ike_proposal", buffer, sizeof buffer), 225);
    EXPECT_STREQ(buffer, "untouched");
    std::filesystem::remove(edifcmd::config_file());
    EXPECT_EQ(GetEDifConfigAlgorithmKeyInfo("esp_proposal", buffer, sizeof buffer), 227);
}

TEST_F(EdifDisplayTest, TheOverrideCodeLiftsTheLowerLimits) {
    struct Case {
        const char* line;  // in rekey_1; empty: none
        int result;
    };
    // The key name matches in any case and a leading plus sign is accepted, so the value is
    // compared as a number. One digit off, or a word, counts as no override and gives 0, not an
    // error.
    const Case cases[] = {
        {"", 0},
        {"            override_lower_limits = 31415926\n", 1},
        {"            OVERRIDE_LOWER_LIMITS = 31415926\n", 1},
        {"            override_lower_limits = +31415926\n", 1},
        {"            override_lower_limits = 31415927\n", 0},
        {"            override_lower_limits = yes\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The line is appended to the regular rekey keys, so it lands inside rekey_1, where the
        // option is looked up.
        write_config(edifcmd::config_text({1}, edifcmd::kRekeyKeys + c.line, ""));
        EXPECT_EQ(GetEDifConfigOverrideLowerLimitOption(), c.result);
    }
    // Ties the constant to the number written out in the rows above; changing one without the
    // other fails here.
    EXPECT_EQ(morix::edif::kOverrideLowerLimitsCode, 31415926);
    std::filesystem::remove(edifcmd::config_file());
    // An unreadable file gives -2, apart from 0 for "no override". A caller that tests just for
    // nonzero would take the failure for an override.
    EXPECT_EQ(GetEDifConfigOverrideLowerLimitOption(), -2);
}

TEST_F(EdifDisplayTest, TheDumpGivesTheReadResult) {
    EXPECT_EQ(TestEDiffConfig(), 1);
    std::filesystem::remove(edifcmd::config_file());
    // A missing file and, below, a folder in its place give the same -2; a good read gives 1.
    EXPECT_EQ(TestEDiffConfig(), -2);
    std::filesystem::create_directories(edifcmd::config_file());
    EXPECT_EQ(TestEDiffConfig(), -2);
}

// ---- secrets -----------------------------------------------------------------

// Every display over the sample, in text and XML, with the tool's debug log
// on: neither secret reaches the console, standard output or error, or the
// log, and the masks stand where they were.
TEST_F(EdifDisplayTest, SecretsReachNoOutputAndNoLog) {
    InitializeLogMessageFile();
    // Logging has to be on, or the search for secrets in the log would pass without testing
    // anything. The two log checks at the end confirm that lines were written.
    gTraceLevel = 0xF;
    SetCoreEnableDebugMessage(1);
    // Removes the old log so that the text read later comes from this test.
    std::filesystem::remove(brenik::paths::resolve(messagesfile));
    std::string console;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    for (const int xml : {0, 1}) {
        bXmlOutPut = xml;
        // The secret is also passed as the request's own value, so a display that echoed its
        // request would be caught as well.
        add_request("shared_secret_1", 6, ECONFIG_TYPE_MEMBER_GROUP, "shared_secret_1", kCommentedSecret);
        console += edifcmd::console_of([] { CmdLineDisplayEDifRemoteGroup(); });
        // The group id is what varies, not the name: these five ids cover the full configuration
        // and each of the four groups.
        for (const uint16_t group : {1, 2, 4, 6, 8})
            add_request("shared_secret_config", group, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
        console += edifcmd::console_of([] { DisplayEConfigAllRemoteGroups(); });
        // These calls are there for what they might print or log on the way; their results are
        // tested elsewhere.
        console += edifcmd::console_of([] {
            TestEDiffConfig();
            GetEDifConfigOverrideLowerLimitOption();
            char buffer[64];
            GetEDifConfigAlgorithmKeyInfo("esp_proposal", buffer, sizeof buffer);
        });
    }
    // A secret of digits reads as an integer entry.
    write_config(edifcmd::config_text({1}, edifcmd::kRekeyKeys,
                                      edifcmd::secret_group("            shared_secret = 73519046\n")));
    for (const int xml : {0, 1}) {
        bXmlOutPut = xml;
        add_request("shared_secret_1", 6, ECONFIG_TYPE_MEMBER_GROUP, "all", "");
        console += edifcmd::console_of([] { CmdLineDisplayEDifRemoteGroup(); });
        add_request("auth-els", 1, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
        console += edifcmd::console_of([] { DisplayEConfigAllRemoteGroups(); });
    }
    bXmlOutPut = 0;
    // Both captures end before the first check, so that a failure message, which may quote a
    // secret's name or text, goes to the real output.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    SetCoreEnableDebugMessage(0);
    // A missing log reads as empty text. That would satisfy the searches for secrets, but not the
    // checks for the mask and the logged entry below.
    const std::string log = brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("");
    for (const char* secret : {edifcmd::kPlantedSecret, kCommentedSecret, "73519046"}) {
        EXPECT_EQ(console.find(secret), std::string::npos) << secret;
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(err.find(secret), std::string::npos) << secret;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    // The masks have to be present, in text and in XML. Without these checks, a display that
    // printed nothing would also pass as leaking nothing.
    EXPECT_NE(console.find("shared_secret: ********"), std::string::npos);
    EXPECT_NE(console.find("<shared_secret>********</shared_secret>"), std::string::npos);
    EXPECT_NE(log.find("********"), std::string::npos);
    // The entry is traced by name and group without its value, which shows that the full display
    // did log while it passed over the secret.
    EXPECT_NE(log.find("DisplayHostEDifConfiguration: name=shared_secret group=7"), std::string::npos);
}

// A secret on a line of its own, or on a brace's line, as a hand-edited
// file may hold it: no display, XML value or log line shows it, while the
// real section titles and braces still show; a file holding it keeps no
// group or other access when written.
TEST_F(EdifDisplayTest, HandEditedSecretShapesStayHidden) {
    struct Shape {
        const char* name;
        std::string group;  // the shared-secret group, around `secret`
        std::string secret;
    };
    int made = 0;
    // Puts a numbered secret, such as hand-Secret-1-b07c, between the two pieces of text and
    // remembers it for the search. Each shape has its own number, so a leaked string points to the
    // shape it came from.
    auto shape = [&made](const char* name, const std::string& before, const std::string& after) {
        const std::string secret = "hand-Secret-" + std::to_string(++made) + "-b07c";
        return Shape{name, before + secret + after, secret};
    };
    const std::string open = "   shared_secret_config\n   {\n      shared_secret_1\n      {\n";
    const std::string close = "\n      }\n   }\n";
    const std::string key_line = "            shared_secret =\n            ";
    // Each row moves the secret away from the plain "key = value" line: onto the next line, next
    // to a brace, or between a header and its brace. In the quoted row the search is for the part
    // before the blank, and in the row after it the secret ends in text that looks like a section
    // title.
    const Shape shapes[] = {
        shape("secret on the line after its key", open + key_line, close),
        shape("equals sign and secret on the next line", open + "            shared_secret\n            = ", close),
        shape("a quoted secret with a blank", open + key_line + "\"", " two\"" + close),
        shape("a secret holding \"shared_secret_\"", open + key_line, "_shared_secret_1" + close),
        shape("a secret between the header and its brace", "   shared_secret_config\n   {\n      shared_secret_1\n      ",
              "\n      {\n            shared_secret = x" + close),
        shape("a section on one line", "   shared_secret_config\n   {\n      shared_secret_1 { shared_secret = ",
              " }\n   }\n"),
        shape("the group on one line", "   shared_secret_config { shared_secret_1 { shared_secret = ", " } }\n"),
    };
    InitializeLogMessageFile();
    gTraceLevel = 0xF;
    SetCoreEnableDebugMessage(1);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        write_config(edifcmd::config_text({1}, edifcmd::kRekeyKeys, s.group));
        // Opens the file to group and others on purpose, so that the 0600 found at the end must
        // come from the write and not from how the file was made.
        ASSERT_EQ(::chmod(edifcmd::config_file().c_str(), 0644), 0);
        // The log starts afresh for each shape, so a secret found in it belongs to this row.
        std::filesystem::remove(brenik::paths::resolve(messagesfile));

        // Everything runs before the checks: a failure is not to end up in
        // the captured output.
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        add_request("auth-els", 1, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
        show([] { return DisplayEConfigAllRemoteGroups(); });
        // Text and XML results are copied out one by one, as the next show replaces both lines and
        // printed.
        const Lines text = lines;
        bXmlOutPut = 1;
        add_request("auth-els", 1, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
        show([] { return DisplayEConfigAllRemoteGroups(); });
        bXmlOutPut = 0;
        const std::string xml = printed;
        const Lines xml_lines = lines;
        add_request("shared_secret_1", 6, ECONFIG_TYPE_MEMBER_GROUP, "shared_secret_1", "");
        add_request("shared_secret_config", 6, ECONFIG_TYPE_CONFIG_GROUP, "all", "");
        show([] { return CmdLineDisplayEDifRemoteGroup() + DisplayEConfigAllRemoteGroups(); });
        const Lines secret_lines = lines;
        const std::string secret_console = printed;
        const int dump = TestEDiffConfig();
        // The writer: a file holding the secret loses group and other access.
        morix::edif::ConfigList list;
        // Read and written back unchanged: it is the list holding a secret, not an edit, that has
        // to tighten the file's access. The result codes are kept for later, since nothing may be
        // checked while output is captured.
        const int read = list.read("/etc/swanctl/conf.d/auth-els.conf");
        const bool holds = morix::edif::holds_secret(list.head());
        const int written = list.write("/etc/swanctl/conf.d/auth-els.conf");
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string log = brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("");

        for (const std::string* seen : {&secret_console, &xml, &out, &err, &log})
            EXPECT_EQ(seen->find(s.secret), std::string::npos) << *seen;
        for (const Lines* shown : {&text, &secret_lines})
            for (const std::string& line : *shown) EXPECT_EQ(line.find(s.secret), std::string::npos) << line;
        // The real titles and braces still show.
        for (const char* title : {"shared_secret_config", "shared_secret_1"})
            EXPECT_EQ(std::count(text.begin(), text.end(), title), 1) << title;
        // The hidden lines must not cost the XML its shape: it still parses, and the real group
        // and section tags occur exactly once each, at their usual tab depths.
        EXPECT_TRUE(xmltest::parse(xml)) << xml;
        for (const char* tag : {"\t\t<shared_secret_config>", "\t\t\t\t<shared_secret_1>", "\t\t\t\t</shared_secret_1>",
                                "\t\t</shared_secret_config>"})
            EXPECT_EQ(std::count(xml_lines.begin(), xml_lines.end(), tag), 1) << tag;
        EXPECT_NE(std::find(secret_lines.begin(), secret_lines.end(), "shared_secret_1"), secret_lines.end());
        // The dump writes to standard output under a "Debug:" prefix. Finding the real title there
        // shows that the dump ran and hid the secret without hiding the section.
        EXPECT_NE(out.find("Debug:       shared_secret_1\n"), std::string::npos) << out;
        EXPECT_EQ(dump, 1);
        EXPECT_EQ(read, 1);
        EXPECT_TRUE(holds);
        EXPECT_EQ(written, 1);
        struct stat st {};
        ASSERT_EQ(::stat(edifcmd::config_file().c_str(), &st), 0);
        // The mask 0777 drops the file type bits and keeps the permissions: 0644 before the write
        // has become 0600, read and write for the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The debug switch is global to the process, so it is turned off again for the tests that
    // follow.
    SetCoreEnableDebugMessage(0);
}

}  // namespace
