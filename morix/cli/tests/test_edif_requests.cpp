// The command line's EDif request list as the EDif commands read it: its
// head, its debug-log lines (shared secrets hidden) and its release.
#include "morix/edifrequests.h"

#include "../../edif/tests/edif_requests_test.h"

#include "morix/coreinit.h"
#include "morix/edifproposals.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/optionstate.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The log checks search only for the start of this text, "Zq7-unique", so a secret that was cut
// short before it was logged would be caught as well.
constexpr const char *kSecret = "Zq7-unique-secret-41";

// Gets add_request() from the filler base class. It puts records on the global list directly, so
// these tests also cover records that the command line parser would refuse, such as texts without
// a terminator.
class RequestList : public ::testing::Test, protected edif_test::RequestListFiller {
protected:
    void SetUp() override {
        InitializeLogMessageFile();
        // The lines that the tests compare are debug lines, so debug output has to be on before
        // the list is printed or deleted.
        SetCoreEnableDebugMessage(1);
    }
    // The list is a global that outlives the fixture. Freeing it here lets the next test start
    // from an empty one, and a second delete after a test's own is allowed.
    void TearDown() override { DeleteEConfigParametersList(); }

    // A log file that cannot be read counts as empty text, so a search for an expected line fails
    // in the ordinary way.
    static std::string log() {
        return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("");
    }
};

TEST_F(RequestList, PrintWritesEveryNodeInOrder) {
    EXPECT_EQ(GetEConfigParameterList(), nullptr);
    // The reference stays good until the list is deleted. It is compared with the head after the
    // second request has been added, which shows that new nodes go to the end.
    EConfigParameter &first =
        add_request("rekey_1", ECONFIG_GROUP_REKEY_ENTRY, ECONFIG_TYPE_INTEGER, "reauth_time", "", 86400);
    add_request("load", ECONFIG_GROUP_AUTH_ELS, ECONFIG_TYPE_TEXT, "load", "yes");
    EXPECT_EQ(GetEConfigParameterList(), &first);

    PrintEConfigParametersList();
    // Searched for as one block, so no other line may stand between these. The integer request
    // prints an empty svalue next to 86400, and the text request prints "yes" next to an ivalue of
    // 0: both value fields are printed whatever the type.
    const std::string expected =
        "Debug: PrintEConfigParametersList: Enter...\n"
        "Debug: PrintEConfigParametersList: Group=rekey_1\n"
        "Debug: PrintEConfigParametersList: Group ID=5\n"
        "Debug: PrintEConfigParametersList: Type=2\n"
        "Debug: PrintEConfigParametersList: Name=reauth_time\n"
        "Debug: PrintEConfigParametersList: svalue=\n"
        "Debug: PrintEConfigParametersList: ivalue=86400\n"
        "Debug: PrintEConfigParametersList: Group=load\n"
        "Debug: PrintEConfigParametersList: Group ID=1\n"
        "Debug: PrintEConfigParametersList: Type=4\n"
        "Debug: PrintEConfigParametersList: Name=load\n"
        "Debug: PrintEConfigParametersList: svalue=yes\n"
        "Debug: PrintEConfigParametersList: ivalue=0\n"
        "Debug: PrintEConfigParametersList: Return.\n";
    EXPECT_NE(log().find(expected), std::string::npos) << log();
}

TEST_F(RequestList, SharedSecretsNeverReachTheLog) {
    // A set of the secret, an add of a secret group, a node that only its
    // group ID marks, and a secret key named in another letter case.
    add_request("shared_secret_1", ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_TEXT, "shared_secret", kSecret);
    add_request("", ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_TEXT, "shared_secret_1", kSecret);
    add_request("", ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_TEXT, "key", kSecret);
    add_request("Shared_Secret_2", ECONFIG_GROUP_AUTH_ELS, ECONFIG_TYPE_TEXT, "x", kSecret);
    add_request("shared_secret_1", ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_TEXT, "shared_secret", "");
    // A secret of digits as the integer value.
    add_request("shared_secret_1", ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_INTEGER, "shared_secret", "",
                918273645);

    PrintEConfigParametersList();
    // Deleting logs the name of each node, so it comes before the log is read and its lines are
    // searched for the secret too.
    DeleteEConfigParametersList();
    const std::string text = log();
    EXPECT_EQ(text.find("Zq7-unique"), std::string::npos) << text;
    EXPECT_EQ(text.find("918273645"), std::string::npos) << text;
    // Counts matches. The line break at the end of the searched text matters: it makes
    // "ivalue=0\n" match a whole value and not the beginning of a longer one.
    auto occurrences = [&text](const std::string &line) {
        std::size_t found = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
        return found;
    };
    // Of the six requests, the first four carry the secret as text and are masked. The fifth has
    // an empty text, and the sixth holds its secret in ivalue with an empty svalue, so neither of
    // them adds to the four.
    EXPECT_EQ(occurrences("svalue=********\n"), 4u);
    // Only the integer request's integer may be the secret; the text
    // requests' unused 0 shows as it is.
    EXPECT_EQ(occurrences("ivalue=********\n"), 1u) << text;
    // The five text requests, including the one with the empty secret, each leave ivalue at 0; the
    // integer request is the sixth and is the one masked above.
    EXPECT_EQ(occurrences("ivalue=0\n"), 5u) << text;
    // An empty secret shows empty.
    EXPECT_NE(text.find("svalue=\n"), std::string::npos);
}

TEST_F(RequestList, UnterminatedTextsStayInsideTheirFields) {
    // A text field holds 128 bytes. The group and the value fill theirs exactly and leave no room
    // for a terminator, and the name of 200 characters is cut to the first 128.
    const std::string group(128, 'g');
    const std::string name(200, 'n');
    const std::string value(128, 'v');
    add_request(group, ECONFIG_GROUP_REMOTE_PORT, ECONFIG_TYPE_TEXT, name, value, -7);
    // Makes sure of the premise: there is no zero byte anywhere in the name field, so a reader
    // that looked for a terminator would run on into the next field.
    ASSERT_EQ(std::memchr(g_EConfigParametersList->name, '\0', ECONFIG_TEXT_SIZE), nullptr);

    PrintEConfigParametersList();
    DeleteEConfigParametersList();
    const std::string text = log();
    EXPECT_NE(text.find("Group=" + group + "\n"), std::string::npos) << text;
    // The line break straight after 128 characters shows that the print stopped at the end of the
    // field.
    EXPECT_NE(text.find("Name=" + std::string(128, 'n') + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("svalue=" + value + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ivalue=-7\n"), std::string::npos) << text;
    // The delete has its own line with the name, so it must respect the field's size as well.
    EXPECT_NE(text.find("Removing node " + std::string(128, 'n') + "...\n"), std::string::npos) << text;
}

TEST_F(RequestList, DeleteFreesEveryNodeAndEmptiesTheList) {
    add_request("remote_", ECONFIG_GROUP_REMOTE_PORT, ECONFIG_TYPE_TEXT, "remote_", "21:00:00:24:ff:00:00:01");
    add_request("load", ECONFIG_GROUP_AUTH_ELS, ECONFIG_TYPE_TEXT, "load", "no");
    DeleteEConfigParametersList();
    // The global head and its accessor must both be empty; a head left pointing at a freed node
    // would be used by the next request added.
    EXPECT_EQ(g_EConfigParametersList, nullptr);
    EXPECT_EQ(GetEConfigParameterList(), nullptr);
    const std::string text = log();
    const std::size_t first = text.find("DeleteEConfigParametersList: Removing node remote_...\n");
    EXPECT_NE(first, std::string::npos) << text;
    // The search starts at the first node's line, so "load" must be removed after "remote_", from
    // the head towards the end.
    EXPECT_NE(text.find("DeleteEConfigParametersList: Removing node load...\n", first), std::string::npos) << text;
    // An empty list prints its frame only, and deletes nothing.
    PrintEConfigParametersList();
    DeleteEConfigParametersList();
    // "Return" directly after "Enter" shows that no node line was printed.
    EXPECT_NE(log().find("PrintEConfigParametersList: Enter...\nDebug: PrintEConfigParametersList: Return.\n"),
              std::string::npos);
}

}  // namespace

// ---- the "-ec" word maps, parsers and builders -----------------------------------

namespace {

// The map functions share one signature, so a single table can drive them all and name the
// function in each row.
struct MapCase {
    const char* (*map)(const char*);
    const char* input;
    const char* expected;
};

TEST(EdifWordMaps, EachWordAndItsFallbacks) {
    // Letter case does not matter ("REMOTES"), and a word a map does not know comes back
    // unchanged. One leading "-" or "/" belongs to an option, so "-load" gives "load" while
    // "--load" stays as it is. The maps differ in what they know: GetGroupMemberName turns
    // "-secretkey" into "shared_secret" but leaves "/secretkey" alone, and GetSubGroupName gives
    // different results for "shared_secret" and "sharedsecret".
    const MapCase cases[] = {
        {GetGroupName, "auth", "auth-els"},
        {GetGroupName, "REMOTES", "disabled_remotes"},
        {GetGroupName, "rekey", "rekey_config"},
        {GetGroupName, "shared_secret", "shared_secret_config"},
        {GetGroupName, "sharedsecret", "sharedsecret"},
        {GetGroupName, "encryption", "algorithm_config"},
        {GetSubGroupName, "auth", "auth-els"},
        {GetSubGroupName, "remotes", "remote_"},
        {GetSubGroupName, "rekey", "rekey_1"},
        {GetSubGroupName, "shared_secret", "shared_secret"},
        {GetSubGroupName, "sharedsecret", "shared_secret_"},
        {GetSubGroupName, "encryption", "algorithm_config"},
        {GetKeyName, "-load", "load"},
        {GetKeyName, "/VMWARE", "vmware"},
        {GetKeyName, "-lchkr", "activate_mutex_checker"},
        {GetKeyName, "/separator", "wwpn_separator"},
        {GetKeyName, "-wwpn", "wwpn"},
        {GetKeyName, "-keysize", "key_size"},
        {GetKeyName, "/reauthtime", "reauth_time"},
        {GetKeyName, "-rekeytime", "rekey_time"},
        {GetKeyName, "-secretkey", "shared_secret"},
        {GetKeyName, "/reauth_retry_time", "reauth_retry_time"},
        {GetKeyName, "-jittertime", "reauth_rekey_jitter"},
        {GetKeyName, "-ikeauth", "ike_auth_direct_child"},
        {GetKeyName, "/esp", "esp_proposal"},
        {GetKeyName, "-ike", "ike_proposal"},
        {GetKeyName, "-gmac", "disable_encryption"},
        {GetKeyName, "--load", "--load"},
        {GetGroupMemberName, "/load", "load"},
        {GetGroupMemberName, "-secretkey", "shared_secret"},
        {GetGroupMemberName, "/secretkey", "/secretkey"},
        {GetGroupMemberName, "-keysize", "-keysize"},
        {GetGroupMemberName, "-gmac", "-gmac"},
        {GetGroupNameFromMember, "load", "auth-els"},
        {GetGroupNameFromMember, "send_thread_count", "auth-els"},
        {GetGroupNameFromMember, "-wwpn", "remote_"},
        {GetGroupNameFromMember, "wwpn", "wwpn"},
        {GetGroupNameFromMember, "wwpn_separator", "remote_"},
        {GetGroupNameFromMember, "second_keytime", "rekey_1"},
        {GetGroupNameFromMember, "disable_encryption", "rekey_1"},
        {GetGroupNameFromMember, "shared_secret", "shared_secret_1"},
        {GetGroupNameFromMember, "ike_proposal", "algorithm_config"},
    };
    // Both calls of a round must stay together and in this order. The maps keep their last result
    // between calls, and the second call reads what the first one left behind.
    for (const MapCase &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_STREQ(c.map(c.input), c.expected);
        // A missing input returns the map's last result.
        EXPECT_STREQ(c.map(nullptr), c.expected);
    }
}

TEST(EdifWordMaps, CommandsAndTheRemoteGroupName) {
    // Commands are recognised after "/" as well as "--", in either letter case, and "show" is
    // another word for "list".
    EXPECT_EQ(GetEDifCmdOption("/del"), ECONFIG_CMD_DELETE);
    EXPECT_EQ(GetEDifCmdOption("--ADD"), ECONFIG_CMD_ADD);
    EXPECT_EQ(GetEDifCmdOption("/set"), ECONFIG_CMD_SET);
    EXPECT_EQ(GetEDifCmdOption("--list"), ECONFIG_CMD_LIST);
    EXPECT_EQ(GetEDifCmdOption("--show"), ECONFIG_CMD_LIST);
    EXPECT_EQ(GetEDifCmdOption(nullptr), ECONFIG_CMD_LIST);
    EXPECT_EQ(CheckRemoteHostName("remote_"), 1);
    EXPECT_EQ(CheckRemoteHostName("REMOTE_"), 1);
    // Only the bare group name counts, in either letter case; a numbered remote such as "remote_2"
    // does not.
    EXPECT_EQ(CheckRemoteHostName("remote_2"), 0);
    EXPECT_EQ(CheckRemoteHostName(nullptr), 0);
    EXPECT_STREQ(GetKeyValue("x1"), "x1");
    // Depends on the call just before it: with no input, the function hands back the value it was
    // last given.
    EXPECT_STREQ(GetKeyValue(nullptr), "x1");
}

constexpr const char *kWwpn = "21:00:00:24:ff:7a:1b:09";
// Has the form of a port name but is not accepted as one: each request below that carries it is
// refused with status 225.
constexpr const char *kZeroWwpn = "00:00:00:00:00:00:00:00";

// One request and its expected outcome. Three words go to the parser without a section and four to
// the one with a section. The operation is compared only for accepted requests, so the 0 in a
// refused row is a filler.
struct ParseCase {
    std::vector<const char *> words;  // command, [section,] name, value
    int status;
    int operation;        // when accepted
    std::string message;  // the refusal's text, "" for none
};

class EdifParse : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeLogMessageFile();
        SetCoreEnableDebugMessage(1);
    }
    void TearDown() override { DeleteEConfigParametersList(); }

    // Runs each request through the parser that fits its number of words and compares the status,
    // the message and the globals the parser sets.
    static void run(const std::vector<ParseCase> &cases) {
        for (const ParseCase &c : cases) {
            std::string trace;
            for (const char *w : c.words) trace += std::string(w) + " ";
            SCOPED_TRACE(trace);
            // The parser reports through these globals as well as its return value. Without the
            // reset, an error flag or an operation left by an earlier row could fail a good
            // request or hide that nothing was set.
            bParseErr = 0;
            g_CmdOperation = CLI_NO_OPERATION;
            // Starts empty, so a row that expects "" also proves that the parser wrote no text.
            char message[ECONFIG_MESSAGE_SIZE] = "";
            const auto &w = c.words;
            const int status = w.size() == 3 ? ParseEConfigParameters(w[0], w[1], w[2], message)
                                             : ParseEConfigParametersEx(w[0], w[1], w[2], w[3], message);
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(message, c.message);
            // An accepted request must set its operation and leave the error flag alone. A refusal
            // with a message must raise the flag. For a refusal without a message, such as "--show
            // auth all", the flag is not checked.
            if (c.status == 0) {
                EXPECT_EQ(g_CmdOperation, c.operation);
                EXPECT_EQ(bParseErr, 0);
            } else if (!c.message.empty()) {
                EXPECT_EQ(bParseErr, 1);
            }
        }
    }
};

// The accepted rows show how the operation is chosen: listing "all" gives 210 and listing anything
// else 211, a set gives 212, adding a remote 213, deleting one 214, and adding a shared secret
// 215.
TEST_F(EdifParse, RequestsWithoutASection) {
    // The status of a refusal depends on the check that failed. Most give 225; key sizes, times
    // and the jitter give -1, and a malformed port name after "-wwpn" gives 130. The same kind of
    // fault can therefore differ by route: "21:00" after "-wwpn" gives 130, but "2100" for a
    // delete of "remote_1" gives 225. Messages name the option either as typed, "(-wwpn)", or
    // after mapping, "(auth-els)".
    run({
        {{"--list", "remotes", "all"}, 0, 210, ""},
        {{"/list", "auth", "ALL"}, 0, 210, ""},
        {{"--list", "remotes", "-wwpn"}, 225, 0, "Invalid command line option (-wwpn)!"},
        {{"--list", "rekey", "-rekeytime"}, 0, 211, ""},
        {{"--list", "auth", "-lchkr"}, 225, 0, "Unknown parameter name input (-lchkr)!"},
        {{"--list", "remote_2", "x"}, 0, 211, ""},
        {{"--list", "nosuch", "x"}, 225, 0, "Unknown parameter name input (nosuch)!"},
        {{"--list", "", "all"}, 225, 0, "Invalid command line input!"},
        {{"--add", "-wwpn", kWwpn}, 0, 213, ""},
        {{"--add", "-wwpn", kZeroWwpn}, 225, 0, std::string("Invalid wwpn (") + kZeroWwpn + ")!"},
        {{"--add", "shared_secret", "x"}, 0, 215, ""},
        {{"--add", "load", "x"}, 225, 0, "Invalid input (load)!"},
        {{"--del", "remote_1", kWwpn}, 0, 214, ""},
        {{"--del", "remote_1", "2100"}, 225, 0, "Invalid wwpn (2100)!"},
        {{"--del", "auth", kWwpn}, 225, 0, "Invalid input (auth-els)!"},
        {{"--show", "auth", "all"}, 225, 0, ""},
        {{"--set", "-load", "yes"}, 0, 212, ""},
        {{"--set", "-load", "3"}, 0, 212, ""},
        {{"--set", "-load", "0"}, 225, 0, "Unsupported config load option (0)!"},
        {{"--set", "-wwpn", ""}, 225, 0, "Invalid input, wwpn cannot be empty!"},
        {{"--set", "-wwpn", "21:00"}, 130, 0, "Invalid wwpn (21:00)!"},
        {{"--set", "-separator", ".:-"}, 0, 212, ""},
        {{"--set", "-separator", ":"}, 0, 212, ""},
        {{"--set", "-separator", "x"}, 225, 0, "Invalid wwpn separator (x)!"},
        {{"--set", "-separator", " "}, 225, 0, "Invalid wwpn separator ( )!"},
        {{"--set", "-keysize", "256"}, 0, 212, ""},
        {{"--set", "-keysize", "192"}, -1, 0, "Key size must be 128 or 256!"},
        {{"--set", "-keysize", "big"}, -1, 0, "Unsupported key size (big)!"},
        {{"--set", "-reauthtime", "86400"}, 0, 212, ""},
        {{"--set", "-reauthtime", "1d"}, -1, 0, "Invalid reauth time (1d)!"},
        {{"--set", "/rekeytime", "x"}, -1, 0, "Invalid rekey time (x)!"},
        {{"--set", "-reauth_retry_time", "x"}, -1, 0, "Invalid reauth retry time (x)!"},
        {{"--set", "-jittertime", "x"}, -1, 0, "Invalid reauth rekey jitter input (x)!"},
        {{"--set", "-gmac", "maybe"}, 225, 0, "Invalid GMAC mode option (maybe)!"},
        {{"--set", "-ikeauth", "true"}, 0, 212, ""},
        {{"--set", "-ikeauth", "1"}, 225, 0, "Unsupported ike auth direct child option (1)!"},
        {{"--set", "-secretkey", "anything"}, 0, 212, ""},
        {{"--set", "remote_3", kWwpn}, 0, 212, ""},
        {{"--set", "remote_3", kZeroWwpn}, 225, 0, std::string("Invalid wwpn (") + kZeroWwpn + ")!"},
        {{"--set", "-bogus", "v"}, 225, 0, "Unsupported config option (-bogus=v)!"},
    });
}

// With a section, an option must also belong to it. "-load yes" is accepted under "auth" but
// refused under "encryption" and under an unknown section, although the option itself is valid.
TEST_F(EdifParse, RequestsWithASection) {
    // The first row has an empty section and is still a valid list request. The refused
    // "-secretkey" under "rekey" shows that the secret is masked in the message to the user too,
    // not just in the log. Two rows expect a refusal with no text at all: "-vmware" under "auth"
    // and the unknown command.
    run({
        {{"--list", "", "remotes", "all"}, 0, 210, ""},
        {{"--add", "sharedsecret", "-secretkey", "s"}, 0, 215, ""},
        {{"--add", "remotes", "-wwpn", kWwpn}, 0, 213, ""},
        {{"--add", "remotes", "-load", kWwpn}, 225, 0, "Invalid input (load)!"},
        {{"--add", "rekey", "-wwpn", kWwpn}, 225, 0, "Invalid input (-wwpn)!"},
        {{"--del", "remotes", "-wwpn", kWwpn}, 0, 214, ""},
        {{"--del", "rekey", "-wwpn", kWwpn}, 225, 0, "Invalid input (rekey_1)!"},
        {{"--set", "auth", "-load", "no"}, 0, 212, ""},
        {{"--set", "auth", "-vmware", "no"}, 225, 0, ""},
        {{"--set", "remotes", "-wwpn", kZeroWwpn}, 225, 0, std::string("Invalid wwpn (") + kZeroWwpn + ")!"},
        {{"--set", "remotes", "-separator", "-"}, 0, 212, ""},
        {{"--set", "rekey", "-keysize", "128"}, 0, 212, ""},
        {{"--set", "rekey", "-secretkey", "Zq7-unique-secret-41"}, 225, 0,
         "Unsupported config option (-secretkey=********)!"},
        {{"--set", "sharedsecret", "-secretkey", "Zq7-unique-secret-41"}, 0, 212, ""},
        {{"--set", "encryption", "-load", "yes"}, 225, 0, "Unsupported config option (-load=yes)!"},
        {{"--set", "nosuch", "-load", "yes"}, 225, 0, "Unsupported config option (-load=yes)!"},
        {{"--bogus", "auth", "-load", "yes"}, 225, 0, ""},
    });
}

TEST_F(EdifParse, ProposalsChooseTheSetBeforeTheirCheck) {
    char message[ECONFIG_MESSAGE_SIZE] = "";
    // Cleared first, so that the 212 checked below can only come from this parse.
    g_CmdOperation = CLI_NO_OPERATION;
    // Compared with the checker's own result, so the test states that the parser passes that
    // result on unchanged and does not fix its number here.
    const int esp = ParseEConfigParameters("--set", "-esp", "nosuch-proposal", message);
    EXPECT_EQ(esp, CheckdESPAlgorithmKey("nosuch-proposal"));
    EXPECT_NE(esp, 0);
    // The operation is set although the proposal was refused, so callers have to go by the
    // returned status and not by the operation.
    EXPECT_EQ(g_CmdOperation, 212);
    // The same rule for the other checker, this time through the parser with a section.
    EXPECT_EQ(ParseEConfigParametersEx("--set", "encryption", "-ike", "aes256-sha256-modp2048", message),
              CheckIKEAlgorithmKey("aes256-sha256-modp2048"));
}

TEST_F(EdifParse, TextsThatWouldBeCutAreRefused) {
    // 127 characters and the terminator fill a 128-byte field exactly; one character more would
    // have to be cut.
    const std::string fits(127, 's');
    const std::string cut(128, 's');
    char message[ECONFIG_MESSAGE_SIZE] = "";
    EXPECT_EQ(ParseEConfigParametersEx("--set", "sharedsecret", "-secretkey", fits.c_str(), message), 0);
    EXPECT_EQ(AddEConfigParametersListEx("--set", "sharedsecret", "-secretkey", fits.c_str()), 0);
    ASSERT_NE(GetEConfigParameterList(), nullptr);
    // The stored text must be the whole 127 characters, not a shortened copy.
    EXPECT_EQ(std::string(GetEConfigParameterList()->svalue), fits);
    // Emptied here so that the null head at the end proves that none of the refused requests left
    // a node.
    DeleteEConfigParametersList();

    EXPECT_EQ(ParseEConfigParametersEx("--set", "sharedsecret", "-secretkey", cut.c_str(), message), 225);
    EXPECT_STREQ(message, "Invalid command line input!");
    // The builders are called directly here and must refuse the long text themselves. A secret
    // stored in shortened form would differ from the one the user typed.
    EXPECT_EQ(AddEConfigParametersListEx("--set", "sharedsecret", "-secretkey", cut.c_str()), 225);
    EXPECT_EQ(AddEConfigParametersList("--set", "-secretkey", cut.c_str()), 225);
    // "remote_" has 7 characters, so 121 more make 128. The limit holds for names as well as
    // values.
    const std::string long_name = "remote_" + std::string(121, '1');
    EXPECT_EQ(AddEConfigParametersList("--list", long_name.c_str(), "all"), 225);
    EXPECT_EQ(GetEConfigParameterList(), nullptr);
}

// One request as typed and the record it must become, with the group ID and the type as plain
// numbers. The words choose the builder as in ParseCase: three without a section, four with one.
struct NodeCase {
    std::vector<const char *> words;  // command, [section,] name, value
    std::string group;
    int group_id;
    int type;
    std::string name;
    std::string svalue;
    int ivalue;
};

TEST_F(EdifParse, BuildersMakeTheRequestRecords) {
    // Integer options (type 2) put their number in ivalue and leave svalue empty; the other rows
    // do the reverse. A list request stores its word as both name and value, with type 6 for
    // "all". Group "rekey_1" has ID 4 when listed but 5 when one of its options is set. Adding or
    // deleting a port stores the name "remote_", while setting it under "remotes" keeps "wwpn".
    const std::vector<NodeCase> cases = {
        {{"--set", "-reauthtime", "86400"}, "rekey_1", 5, 2, "reauth_time", "", 86400},
        {{"--set", "-load", "yes"}, "auth-els", 1, 4, "load", "yes", 0},
        {{"--set", "-gmac", "no"}, "rekey_1", 5, 4, "disable_encryption", "no", 0},
        {{"--set", "-secretkey", "s1"}, "shared_secret_1", 7, 4, "shared_secret", "s1", 0},
        {{"--add", "-wwpn", kWwpn}, "remote_", 3, 4, "remote_", kWwpn, 0},
        {{"--list", "remotes", "all"}, "disabled_remotes", 2, 6, "all", "all", 0},
        {{"--list", "auth", "-load"}, "auth-els", 1, 4, "load", "load", 0},
        {{"--list", "rekey_1", "x"}, "rekey_1", 4, 1, "x", "x", 0},
        {{"--list", "encryption", "all"}, "algorithm_config", 8, 6, "all", "all", 0},
        {{"--set", "sharedsecret", "-secretkey", "s2"}, "shared_secret_", 7, 4, "shared_secret", "s2", 0},
        {{"--set", "rekey", "-keysize", "256"}, "rekey_1", 5, 2, "key_size", "", 256},
        {{"--set", "remotes", "-wwpn", kWwpn}, "remote_", 3, 4, "wwpn", kWwpn, 0},
        {{"--add", "remotes", "-wwpn", kWwpn}, "remote_", 3, 4, "remote_", kWwpn, 0},
        {{"--del", "remotes", "-wwpn", kWwpn}, "remote_", 3, 4, "remote_", kWwpn, 0},
    };
    for (const NodeCase &c : cases) {
        SCOPED_TRACE(std::string(c.words[0]) + " " + c.words[1] + " " + c.words[2]);
        const auto &w = c.words;
        const int status = w.size() == 3 ? AddEConfigParametersList(w[0], w[1], w[2])
                                         : AddEConfigParametersListEx(w[0], w[1], w[2], w[3]);
        // Stops the test on a failure, because the lines after it read the node that the builder
        // should have made.
        ASSERT_EQ(status, 0);
        const EConfigParameter *node = GetEConfigParameterList();
        ASSERT_NE(node, nullptr);
        // The new node must be the only one: one request makes one record.
        EXPECT_EQ(node->next, nullptr);
        EXPECT_EQ(node->command, GetEDifCmdOption(w[0]));
        EXPECT_EQ(std::string(node->group), c.group);
        EXPECT_EQ(node->groupId, c.group_id);
        EXPECT_EQ(node->type, c.type);
        EXPECT_EQ(std::string(node->name), c.name);
        EXPECT_EQ(std::string(node->svalue), c.svalue);
        EXPECT_EQ(node->ivalue, c.ivalue);
        // Freed in every round, since new nodes go to the end and the head would otherwise still
        // be the record of the first case.
        DeleteEConfigParametersList();
    }
    // No valid request: no node.
    EXPECT_EQ(AddEConfigParametersList("--del", "load", kWwpn), 225);
    EXPECT_EQ(AddEConfigParametersListEx("--add", "rekey", "-wwpn", kWwpn), 225);
    // A missing command is refused, although GetEDifCmdOption() gives the list command for a null
    // pointer.
    EXPECT_EQ(AddEConfigParametersList(nullptr, "x", "y"), 225);
    EXPECT_EQ(GetEConfigParameterList(), nullptr);
    // Nodes are appended in order.
    ASSERT_EQ(AddEConfigParametersList("--set", "-load", "yes"), 0);
    // Both builds are asserted, so the second node exists when the next line reads it through the
    // head's next pointer.
    ASSERT_EQ(AddEConfigParametersList("--set", "-rekeytime", "60"), 0);
    EXPECT_STREQ(GetEConfigParameterList()->next->name, "rekey_time");
}

TEST_F(EdifParse, TheSecretIsMaskedInTheDebugLines) {
    char message[ECONFIG_MESSAGE_SIZE] = "";
    // The secret takes three routes here: the parser with a section and both builders, once with
    // the "/" form of the option. Each of them logs its input, and the print of the finished list
    // follows.
    ASSERT_EQ(ParseEConfigParametersEx("--set", "sharedsecret", "-secretkey", kSecret, message), 0);
    ASSERT_EQ(AddEConfigParametersListEx("--set", "sharedsecret", "/secretkey", kSecret), 0);
    ASSERT_EQ(AddEConfigParametersList("--set", "-secretkey", kSecret), 0);
    PrintEConfigParametersList();
    const std::string text = brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("");
    EXPECT_EQ(text.find("Zq7-unique"), std::string::npos) << text;
    // Finding the masked lines matters as much as not finding the secret: if nothing had been
    // logged, the search above would pass without proving anything.
    EXPECT_NE(text.find("ParseEConfigParametersEx: pValue=********"), std::string::npos) << text;
    EXPECT_NE(text.find("AddEConfigParametersListEx: value=********"), std::string::npos) << text;
    EXPECT_NE(text.find("AddEConfigParametersList: cmd=--set name=-secretkey value=******** "), std::string::npos)
        << text;
}

}  // namespace
