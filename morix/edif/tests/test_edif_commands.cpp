// The EDif configuration commands: the rekey limits with and without the
// override code, placement of missing keys, ike_auth_direct_child, the
// proposals, the dispatcher, the reload, the XML statuses, and refusals
// that keep the file's bytes and start nothing.
#include "edif_command_test.h"
#include "edifconfig_internal.h"
#include "morix/edifconfig.h"

#include <algorithm>
#include <string>

namespace {

using edifcmd::EdifCommandTest;
using edifcmd::kRekeyKeys;

// Cases that add this line expect a rekey time of 100 to be accepted, while a reauth time of 90000
// against a rekey time of 50000 stays refused: the lower limit is lifted, the relation of the two
// times is not.
constexpr const char* kOverride = "            override_lower_limits = 31415926\n";

// The secret group has to stay in the text: two_rekeys finds the end of rekey_config by the header
// that follows it.
std::string rekey(const std::string& keys) {
    return edifcmd::config_text({1, 2, 4}, keys, edifcmd::planted_secret_group());
}

struct Case {
    const char* name;
    std::string before;  // the file
    std::function<int32_t()> call;
    int32_t result;
    std::string message;  // what the console shows (one line)
    std::string after;    // the file afterwards; empty: unchanged
};

// These helpers bind rekey_1 and the key's own name, so a case shows just the number under test.
// Cases for rekey_2 and rekey_3 call the commands directly.
int32_t reauth(int32_t v) { return CmdLineEDifConfigSetReauthTime("rekey_1", 5, "reauth_time", v); }
int32_t rekey_time(int32_t v) { return CmdLineEDifConfigSetRekeyTime("rekey_1", 5, "rekey_time", v); }
int32_t jitter(int32_t v) { return CmdLineEDifConfigSetReauthRekeyJitterTime("rekey_1", 5, "reauth_rekey_jitter", v); }

// A negative time leaves its line out, while 0 is written: keys(-1, 28800) is a section without a
// reauth_time. more is appended as it stands and has to bring its own indentation and newlines.
std::string keys(int reauth_time, int rekey, const std::string& more = "") {
    std::string text;
    if (reauth_time >= 0) text += "            reauth_time = " + std::to_string(reauth_time) + "\n";
    if (rekey >= 0) text += "            rekey_time = " + std::to_string(rekey) + "\n";
    return text + more;
}

using edifcmd::kReloaded;

// The file with rekey_1's keys as given and a rekey_2 section after it.
std::string two_rekeys(const std::string& first, const std::string& second) {
    std::string text = rekey(first);
    // The text searched for starts at the brace that closes rekey_config, so the new section lands
    // inside that group as a sibling of rekey_1 and not behind it.
    text.insert(text.find("   }\n   shared_secret_config"), "      rekey_2\n      {\n" + second + "      }\n");
    return text;
}

// The sample with auth-els's load key moved behind its disabled_remotes
// section, holding `load`.
std::string load_after_remotes(const std::string& load) {
    std::string text = rekey(kRekeyKeys);
    // 14 is the length of the whole line: three blanks, ten characters of key and value, and the
    // newline.
    text.erase(text.find("   load = yes\n"), 14);
    // rekey_config follows the closing brace of disabled_remotes, so load still lies directly in
    // auth-els but is met after the nested section.
    text.insert(text.find("   rekey_config"), "   load = " + load + "\n");
    return text;
}

// Several rows fix where a missing time key goes. With no entry naming it, it goes right after the
// section's opening brace; a commented assignment such as "# reauth_time = 90000" is replaced by
// the active line; a comment that merely mentions the key stays, and the new line follows it. A
// key found in upper case keeps its spelling and changes its value alone. disable_encryption is
// refused with 226 when its section has no entry naming it.
std::vector<Case> cases() {
    // The numbers sit on both sides of the limits. Reauth time is 0, or at least 86400 and at
    // least twice the rekey time: 90000 fails against 50000. Rekey time may be half the reauth
    // time, so 86400 admits 43200 and not 43201; without a reauth time 88600 takes its place and
    // admits 44300. Jitter starts at 1800 and stays below reauth minus rekey: 86400 - 28800 =
    // 57600 is refused, 57599 is not. An unchanged value is refused too.
    return {
        {"reauth 0 turns it off", rekey(kRekeyKeys), [] { return reauth(0); }, 0, kReloaded,
         rekey("            reauth_time = 0\n            rekey_time = 28800\n            reauth_rekey_jitter = 1800\n"
               "            ike_auth_direct_child = false\n")},
        {"reauth below the limit", rekey(keys(90000, 28800)), [] { return reauth(86399); }, 226,
         "Reauth time must be greater than or equal 86400!", ""},
        {"reauth at the limit", rekey(keys(90000, 28800)), [] { return reauth(86400); }, 0, kReloaded,
         rekey(keys(86400, 28800))},
        {"reauth under twice the rekey time", rekey(keys(100000, 50000)), [] { return reauth(90000); }, 226,
         "Invalid reauth time (90000 secs)!", ""},
        {"reauth under twice the rekey time, overridden", rekey(keys(100000, 50000, kOverride)),
         [] { return reauth(90000); }, 226, "Invalid reauth time (90000 secs)!", ""},
        {"reauth unchanged", rekey(keys(86400, 28800)), [] { return reauth(86400); }, 226,
         "Config change not detected (86400 secs)", ""},
        {"a commented reauth becomes active", rekey("            # reauth_time = 90000\n" + keys(-1, 28800)),
         [] { return reauth(100000); }, 0, kReloaded, rekey(keys(100000, 28800))},
        {"a missing reauth goes after the section's brace", rekey(keys(-1, 28800)), [] { return reauth(100000); }, 0,
         kReloaded, rekey(keys(100000, 28800))},
        {"rekey at half the reauth time", rekey(keys(86400, 28800)), [] { return rekey_time(43200); }, 0, kReloaded,
         rekey(keys(86400, 43200))},
        {"rekey over half the reauth time", rekey(keys(86400, 28800)), [] { return rekey_time(43201); }, 226,
         "Invalid rekey time (43201 secs)!", ""},
        {"rekey below the limit, overridden", rekey(keys(86400, 28800, kOverride)), [] { return rekey_time(100); }, 0,
         kReloaded, rekey(keys(86400, 100, kOverride))},
        {"rekey without reauth: half of 88600", rekey(keys(-1, 28800)), [] { return rekey_time(44300); }, 0,
         kReloaded, rekey(keys(-1, 44300))},
        {"rekey without reauth: above half of 88600", rekey(keys(-1, 28800)), [] { return rekey_time(44301); }, 226,
         "Invalid rekey time (44301 secs)!", ""},
        {"rekey unchanged", rekey(keys(86400, 28800)), [] { return rekey_time(28800); }, 226,
         "Config change not detected (28800 secs)", ""},
        {"jitter under reauth minus rekey", rekey(kRekeyKeys), [] { return jitter(57599); }, 0, kReloaded,
         rekey("            reauth_time = 86400\n            rekey_time = 28800\n            reauth_rekey_jitter = 57599\n"
               "            ike_auth_direct_child = false\n")},
        {"jitter at reauth minus rekey", rekey(kRekeyKeys), [] { return jitter(57600); }, 226,
         "Invalid reauth rekey jitter time (57600 secs)!", ""},
        {"jitter 0", rekey(kRekeyKeys), [] { return jitter(0); }, 226,
         "Reauth rekey jitter time must be greater or equal 1800 secs!", ""},
        {"jitter 1799", rekey(kRekeyKeys), [] { return jitter(1799); }, 226,
         "Reauth rekey jitter time must be greater or equal 1800 secs!", ""},
        {"another rekey key", rekey(keys(86400, 28800, "            disable_encryption = 0\n")),
         [] { return CmdLineEDifConfigSetKeyValue("rekey_1", 5, "disable_encryption", 1); }, 0, kReloaded,
         rekey(keys(86400, 28800, "            disable_encryption = 1\n"))},
        {"another rekey key, negative", rekey(keys(86400, 28800, "            disable_encryption = 0\n")),
         [] { return CmdLineEDifConfigSetKeyValue("rekey_1", 5, "disable_encryption", -1); }, 226,
         "Unable to update config!", ""},
        {"another rekey key, unchanged", rekey(keys(86400, 28800, "            disable_encryption = 0\n")),
         [] { return CmdLineEDifConfigSetKeyValue("rekey_1", 5, "disable_encryption", 0); }, 226,
         "Config change not detected (disable_encryption=0)", ""},
        {"ike false where there is none", rekey(keys(86400, 28800)),
         [] { return CmdLineEDifConfigSetIKEAuthDirectChildKey("x", 5, "x", "FALSE"); }, 226,
         "Config change not detected (FALSE)", ""},
        {"ike true where there is none", rekey(keys(86400, 28800)),
         [] { return CmdLineEDifConfigSetIKEAuthDirectChildKey("x", 5, "x", "true"); }, 0, kReloaded,
         rekey("            ike_auth_direct_child = true\n" + keys(86400, 28800))},
        {"proposal unchanged in other case", rekey(kRekeyKeys),
         [] { return CmdLineEDifConfigSetGMacEncryption("algorithm_config", 9, "esp_proposal", "AES128GMAC-aes256gmac"); },
         226, "Config change not detected (esp_proposal=AES128GMAC-aes256gmac)", ""},
        {"proposal changed", rekey(kRekeyKeys),
         [] { return CmdLineEDifConfigSetGMacEncryption("algorithm_config", 9, "ike_proposal", "aes128gcm16-sha256"); },
         0, kReloaded, [] {
             // The lambda runs on the spot while the table is built, so after holds the finished
             // text.
             std::string t = rekey(kRekeyKeys);
             // 26 is the length of the replaced key and value, 12 + 3 + 11 characters; the
             // esp_proposal line has to come through unchanged.
             t.replace(t.find("ike_proposal = aes256gcm16"), 26, "ike_proposal = aes128gcm16-sha256");
             return t;
         }()},
        {"proposal missing", rekey(kRekeyKeys),
         [] { return CmdLineEDifConfigSetGMacEncryption("algorithm_config", 9, "esp_proposal", ""); }, 225,
         "Invalid  GMac encryption. Command aborted!", ""},
        {"key size: not a key the search knows", rekey(kRekeyKeys),
         [] { return CmdLineEDifConfigSetKeySize("rekey_1", 5, "key_size", 256); }, 226, "Unable to update config!",
         ""},
        {"a string key", rekey(kRekeyKeys), [] { return ModifyEDifCfgString("auth-els", 1, "load", "no"); }, 0,
         kReloaded, [] {
             std::string t = rekey(kRekeyKeys);
             t.replace(t.find("load = yes"), 10, "load = no");
             return t;
         }()},
        {"a read-only string key", rekey(kRekeyKeys),
         [] { return ModifyEDifCfgString("auth-els", 1, "vmware", "yes"); }, 226, "Unable to update config!", ""},
        {"a value already a remote port's", rekey(kRekeyKeys),
         [] { return ModifyEDifCfgString("auth-els", 1, "load", "21:00:00:24:FF:00:00:01"); }, 225,
         "Duplicate remote port (auth-els load=21:00:00:24:FF:00:00:01)!", ""},
        {"a key of a nested section is not the group's", rekey(kRekeyKeys),
         [] { return ModifyEDifCfgString("auth-els", 1, "wwpn", "50:06:01:60:3e:a0:11:22"); }, 226,
         "Unable to update config!", ""},
        {"a key behind a nested section is the group's", load_after_remotes("yes"),
         [] { return ModifyEDifCfgString("auth-els", 1, "load", "no"); }, 0, kReloaded, load_after_remotes("no")},
        // Two rekey sections: a missing key goes only into the named one.
        {"reauth missing from rekey_2 goes after its brace", two_rekeys(kRekeyKeys, keys(-1, 28800)),
         [] { return CmdLineEDifConfigSetReauthTime("rekey_2", 5, "reauth_time", 100000); }, 0, kReloaded,
         two_rekeys(kRekeyKeys, keys(100000, 28800))},
        {"reauth missing from rekey_2 goes after its entry naming it",
         two_rekeys(kRekeyKeys, keys(-1, 28800, "            # reauth_time: twice the rekey time\n")),
         [] { return CmdLineEDifConfigSetReauthTime("rekey_2", 5, "reauth_time", 100000); }, 0, kReloaded,
         two_rekeys(kRekeyKeys, keys(-1, 28800,
                                     "            # reauth_time: twice the rekey time\n"
                                     "            reauth_time = 100000\n"))},
        {"another key only rekey_1 has", two_rekeys(keys(86400, 28800, "            disable_encryption = 0\n"), keys(86400, 28800)),
         [] { return CmdLineEDifConfigSetKeyValue("rekey_2", 5, "disable_encryption", 1); }, 226,
         "Config data not available. Command aborted!", ""},
        {"another key placed after rekey_2's entry naming it",
         two_rekeys(keys(86400, 28800, "            disable_encryption = 0\n"),
                    keys(86400, 28800, "            # disable_encryption: 0 or 1\n")),
         [] { return CmdLineEDifConfigSetKeyValue("rekey_2", 5, "disable_encryption", 1); }, 0, kReloaded,
         two_rekeys(keys(86400, 28800, "            disable_encryption = 0\n"),
                    keys(86400, 28800, "            # disable_encryption: 0 or 1\n            disable_encryption = 1\n"))},
        {"ike goes into rekey_1 even when rekey_2 has it", two_rekeys(keys(86400, 28800), kRekeyKeys),
         [] { return CmdLineEDifConfigSetIKEAuthDirectChildKey("x", 5, "x", "true"); }, 0, kReloaded,
         two_rekeys("            ike_auth_direct_child = true\n" + keys(86400, 28800), kRekeyKeys)},
        // A key written in upper case is the section's key: it is changed,
        // not doubled, whatever a later section holds.
        {"reauth in upper case", rekey("            REAUTH_TIME = 90000\n" + keys(-1, 28800)),
         [] { return reauth(100000); }, 0, kReloaded,
         rekey("            REAUTH_TIME = 100000\n" + keys(-1, 28800))},
        {"reauth in upper case, rekey_2 in lower case",
         two_rekeys("            REAUTH_TIME = 90000\n" + keys(-1, 28800), keys(86400, 28800)),
         [] { return reauth(100000); }, 0, kReloaded,
         two_rekeys("            REAUTH_TIME = 100000\n" + keys(-1, 28800), keys(86400, 28800))},
        {"rekey below the limit, overridden in upper case",
         rekey(keys(86400, 28800, "            OVERRIDE_LOWER_LIMITS = 31415926\n")), [] { return rekey_time(100); },
         0, kReloaded, rekey(keys(86400, 100, "            OVERRIDE_LOWER_LIMITS = 31415926\n"))},
        {"reauth for a rekey section not in the file", two_rekeys(kRekeyKeys, kRekeyKeys),
         [] { return CmdLineEDifConfigSetReauthTime("rekey_3", 5, "reauth_time", 100000); }, 226,
         "Unable to add reauth time to config!", ""},
        {"rekey for a rekey section not in the file", two_rekeys(kRekeyKeys, kRekeyKeys),
         [] { return CmdLineEDifConfigSetRekeyTime("rekey_3", 5, "rekey_time", 30000); }, 226,
         "Unable to read config file. Command aborted!", ""},
        {"jitter for a rekey section not in the file", two_rekeys(kRekeyKeys, kRekeyKeys),
         [] { return CmdLineEDifConfigSetReauthRekeyJitterTime("rekey_3", 5, "reauth_rekey_jitter", 2000); }, 226,
         "Unable to read config file. Command aborted!", ""},
    };
}

TEST_F(EdifCommandTest, RekeyLimitsPlacementProposalsAndKeys) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Writing the file anew for each row keeps the rows independent of one another and of
        // their order.
        write_config(c.before);
        run(c.call);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(printed, c.message + "\n");
        // An empty after stands for a refusal: the bytes have to match, comments and spacing
        // included, and no reload may start.
        if (c.after.empty()) {
            EXPECT_EQ(edifcmd::file_bytes(), c.before);
            EXPECT_TRUE(commands.empty());
        } else {
            EXPECT_EQ(edifcmd::file_bytes(), c.after);
            EXPECT_EQ(commands, std::vector<edifcmd::Argv>{reload_command()});
        }
    }
}

// The reload: 0 once the daemon took the settings; 201 when the runner
// fails or the program cannot be run (then nothing is started).
TEST_F(EdifCommandTest, ReloadDecidesBetweenZeroAndRestartNeeded) {
    struct Reload {
        edifcmd::Swanctl program;
        int status;
        int32_t result;
        std::size_t calls;
    };
    // A failing runner and a missing or non-executable program give the same 201; the number of
    // calls separates them, 1 against 0.
    const Reload reloads[] = {
        {edifcmd::Swanctl::executable, 0, 0, 1},
        {edifcmd::Swanctl::executable, 1, 201, 1},
        {edifcmd::Swanctl::absent, 0, 201, 0},
        {edifcmd::Swanctl::not_executable, 0, 201, 0},
    };
    // Goes up by one for each row, starting with 90001, since a repeated value would be refused as
    // unchanged and no reload would follow. The numbers stay above 86400 and above twice the
    // sample's rekey time, 57600.
    int value = 90000;
    for (const Reload& r : reloads) {
        SCOPED_TRACE(r.status + 10 * static_cast<int>(r.program));
        set_swanctl(r.program);
        runner_status = r.status;
        run([&] { return reauth(++value); });
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(commands.size(), r.calls);
        // The new value stays in the file when the reload fails as well: the write is not taken
        // back.
        EXPECT_NE(edifcmd::file_bytes().find("reauth_time = " + std::to_string(value)), std::string::npos);
        EXPECT_EQ(printed, r.result == 0 ? std::string(kReloaded) + "\n"
                                         : "Configuration updated. Please reboot the system or restart strongswan "
                                           "service for the change to take effect.\n");
    }
}

TEST_F(EdifCommandTest, XmlStatusesAndRebootFlags) {
    bXmlOutPut = 1;
    run([] { return reauth(90000); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(printed.find("<Status> 0 </Status>"), std::string::npos) << printed;
    EXPECT_NE(printed.find("<Reboot> 0 </Reboot>"), std::string::npos);
    EXPECT_EQ(printed.find("<ErrorMsg>"), std::string::npos);
    // A different non-zero status from the one in the reload test, with the same outcome: 201, and
    // here Reboot turns to 1.
    runner_status = 3;
    run([] { return reauth(95000); });
    EXPECT_EQ(result, 201);
    EXPECT_NE(printed.find("<Reboot> 1 </Reboot>"), std::string::npos) << printed;
    // 10 is below 86400, so the change is refused. Reboot goes back to 0 although the runner would
    // still answer 3, and the status element is 1 while the function returns 226.
    run([] { return reauth(10); });
    EXPECT_EQ(result, 226);
    EXPECT_NE(printed.find("<Status> 1 </Status>"), std::string::npos) << printed;
    EXPECT_NE(printed.find("<ErrorMsg> Reauth time must be greater than or equal 86400! </ErrorMsg>"),
              std::string::npos);
    EXPECT_NE(printed.find("<Reboot> 0 </Reboot>"), std::string::npos);
}

// The dispatcher: integer requests of other groups are passed over; each
// other request runs its command with its own write and reload; the list is
// freed.
TEST_F(EdifCommandTest, DispatcherRunsEachRequestInTurn) {
    const std::string before = edifcmd::file_bytes();
    // The list holds just this request, so no command runs and the result is 225 instead of a
    // command's own.
    add_request("auth-els", 1, ECONFIG_TYPE_INTEGER, "load", "", 5);
    run([] { return CmdLineModifyEDifCfg(); });
    EXPECT_EQ(result, 225);
    EXPECT_EQ(edifcmd::file_bytes(), before);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(GetEConfigParameterList(), nullptr);

    // The upper-case key name must still reach the reauth command and change the file's lower-case
    // key.
    add_request("rekey_1", 5, ECONFIG_TYPE_INTEGER, "REAUTH_TIME", "", 100000);
    add_request("auth-els", 1, ECONFIG_TYPE_TEXT, "load", "no");
    add_request("rekey_1", 5, ECONFIG_TYPE_TEXT, "ike_auth_direct_child", "true");
    add_request("algorithm_config", 9, ECONFIG_TYPE_TEXT, "esp_proposal", "aes256gcm16");
    // As the last request this one sets the result: the four changes before it are kept in the
    // file but do not show in the return value.
    add_request("rekey_1", 5, ECONFIG_TYPE_INTEGER, "key_size", "", 128);
    run([] { return CmdLineModifyEDifCfg(); });
    EXPECT_EQ(result, 226);  // the last: key_size is not a key of the file
    // Five requests, four reloads: a change is reloaded by itself, and the refused key_size starts
    // nothing.
    EXPECT_EQ(commands.size(), 4u);
    const std::string after = edifcmd::file_bytes();
    for (const char* line : {"reauth_time = 100000", "load = no", "ike_auth_direct_child = true",
                             "esp_proposal = aes256gcm16"})
        EXPECT_NE(after.find(line), std::string::npos) << line;
    EXPECT_EQ(GetEConfigParameterList(), nullptr);
}

// Values that would add lines or sections, or come back as something else,
// are refused before the file is read.
TEST_F(EdifCommandTest, ValuesThatWouldChangeTheFilesShapeAreRefused) {
    const std::string before = edifcmd::file_bytes();
    // Newline, carriage return, blank, tab and marks such as ; # ! { = would change how the line
    // reads back. my_remote_pw holds none of them: it has remote_ inside, the start of a
    // remote-port section's name, and that is refused in the middle of a value too.
    for (const char* value : {"new\nline", "two words", "semi;colon", "hash#mark", "bang!", "brace{", "eq=ual",
                              "tab\there", "cr\rhere", "my_remote_pw"}) {
        SCOPED_TRACE(value);
        // The same value goes through three ways into the file: the secret, a plain string key and
        // a new remote port. They have to refuse it alike.
        run([&] { return CmdLineEDifConfigSetSharedSecretKey("shared_secret_1", 7, "shared_secret", value); });
        EXPECT_EQ(result, 226);
        EXPECT_EQ(printed, "Unable to update config!\n");
        run([&] { return ModifyEDifCfgString("auth-els", 1, "load", value); });
        EXPECT_EQ(result, 226);
        run([&] { return AddEDifCfgRemotePort(value, 0); });
        EXPECT_EQ(result, 226);
        // Compared after the three calls, so a write by one of them would show.
        EXPECT_EQ(edifcmd::file_bytes(), before);
        EXPECT_TRUE(commands.empty());
    }
}

// A key name that would read back as a section of its own is refused
// before the file is read, and an unchanged secret is never echoed.
TEST_F(EdifCommandTest, KeyNamesMustReadBackAsKeys) {
    const std::string before = edifcmd::file_bytes();
    // 100 is an ordinary number, so the refusal rests on the name: rekey_ has the form of a
    // section header even without a number after it.
    run([] { return CmdLineEDifConfigSetKeyValue("rekey_1", EDIF_GROUP_REKEY, "rekey_", 100); });
    EXPECT_EQ(result, 226);
    // The proposal command applies the same rule: remote_7 would read back as a remote-port
    // section.
    run([] { return CmdLineEDifConfigSetGMacEncryption("algorithm_config", EDIF_GROUP_ALGORITHM, "remote_7", "x"); });
    EXPECT_EQ(result, 226);
    EXPECT_EQ(edifcmd::file_bytes(), before);
    EXPECT_TRUE(commands.empty());

    // Passes the secret the file already has through the proposal command, whose message for an
    // unchanged value otherwise shows key and value.
    run([] {
        return CmdLineEDifConfigSetGMacEncryption("shared_secret_1", EDIF_GROUP_SHARED_SECRET, "shared_secret",
                                                  edifcmd::kPlantedSecret);
    });
    EXPECT_EQ(printed.find(edifcmd::kPlantedSecret), std::string::npos) << printed;
    // The mask is eight asterisks for a secret of 19 characters, so its length does not show
    // either.
    EXPECT_NE(printed.find("shared_secret=********"), std::string::npos) << printed;
    EXPECT_EQ(edifcmd::file_bytes(), before);
}

// A section's key is one directly inside it: keys of sections nested in it
// or of later sections do not count, whatever stands before them.
TEST_F(EdifCommandTest, KeysAreFoundDirectlyInsideTheirSection) {
    std::string nested_only = rekey(kRekeyKeys);
    // Swaps the whole remote_2 section for one that holds nothing but a nested remote_9. The
    // length comes from the helper that wrote the section, so the replacement ends exactly with
    // its closing brace line.
    nested_only.replace(nested_only.find("      remote_2\n"), edifcmd::remote_section(2, edifcmd::wwpn_of(2)).size(),
                        "      remote_2\n      {\n" + edifcmd::remote_section(9, "50:00:00:00:00:00:00:09") + "      }\n");
    std::string nested_first = rekey(kRekeyKeys);
    // The search text ends in remote_2's own port name, which makes it unique. The nested section
    // goes in front of it, so remote_9's wwpn is met before the one that belongs to remote_2.
    nested_first.insert(nested_first.find("            # WWPN of remote port\n            wwpn = " + edifcmd::wwpn_of(2)),
                        edifcmd::remote_section(9, "50:00:00:00:00:00:00:09"));
    std::string no_opening = rekey(kRekeyKeys);
    // remote_5 is followed by the remote_1 header instead of a brace. Its wwpn lookup must come
    // back empty and not reach into remote_1.
    no_opening.insert(no_opening.find("      remote_1\n"), "      remote_5\n");
    struct Lookup {
        const char* name;
        std::string file;
        const char* section;
        int group;
        const char* key;
        const char* value;  // null: none found
    };
    // wwpn must not be found for auth-els although its nested remote sections hold it, while load
    // behind those sections must. ike_auth_direct_child stands in rekey_2 alone and must not be
    // found for rekey_1.
    const Lookup lookups[] = {
        {"a key of nested sections only", rekey(kRekeyKeys), "auth-els", EDIF_GROUP_AUTH_ELS, "wwpn", nullptr},
        {"a key behind a nested section", load_after_remotes("no"), "auth-els", EDIF_GROUP_AUTH_ELS, "load", "no"},
        {"in any case", rekey(kRekeyKeys), "REMOTE_4", EDIF_GROUP_REMOTE, "WWPN", "21:00:00:24:ff:00:00:04"},
        {"a key of a later section only", two_rekeys(keys(86400, 28800), kRekeyKeys), "rekey_1", EDIF_GROUP_REKEY,
         "ike_auth_direct_child", nullptr},
        {"a nested section's key only", nested_only, "remote_2", EDIF_GROUP_REMOTE, "wwpn", nullptr},
        {"the section's own key after a nested one", nested_first, "remote_2", EDIF_GROUP_REMOTE, "wwpn",
         "21:00:00:24:ff:00:00:02"},
        {"a comment is no key", rekey(kRekeyKeys), "remote_1", EDIF_GROUP_REMOTE, "# WWPN of remote port", nullptr},
        {"a header that opens no section", no_opening, "remote_5", EDIF_GROUP_REMOTE, "wwpn", nullptr},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.name);
        write_config(l.file);
        // Declared inside the loop so that a row starts with a new list; header points into it and
        // must not outlive it.
        morix::edif::ConfigList list;
        ASSERT_EQ(list.read(std::string(edifcmd::kFolder) + "/auth-els.conf"), EDIF_LIST_DONE);
        // Type, group and name have to agree: without the type, a key or comment of the same name
        // could be taken for the header.
        const auto header = std::find_if(list.begin(), list.end(), [&](const EDifConfigEntry& e) {
            return e.type == EDIF_TYPE_GROUP && e.group == l.group && morix::edif::same_name(e.name, l.section);
        });
        ASSERT_NE(header, list.end());
        const EDifConfigEntry* found = morix::edif::key_in_section(*header, l.key);
        if (l.value == nullptr) {
            // found->index is evaluated just when the expectation fails, and then found is not
            // null.
            EXPECT_EQ(found, nullptr) << found->index;
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found->value.sval, l.value);
        }
    }
}

// Requests whose texts fill their 128-byte fields without a terminator are
// read within them, as texts of 127 characters.
TEST_F(EdifCommandTest, DispatcherReadsUnterminatedTextsWithinTheirFields) {
    // Twelve rounds of 12 characters give 144, which is more than the field takes and so fills it
    // to the last byte.
    const std::string proposal = [] {
        std::string text;
        while (text.size() < 140) text += "aes256gcm16-";
        return text;
    }();
    const std::string before = edifcmd::file_bytes();

    add_request("algorithm_config", 9, ECONFIG_TYPE_TEXT, "esp_proposal", proposal);
    run([] { return CmdLineModifyEDifCfg(); });
    EXPECT_EQ(result, 0);
    std::string expected = before;
    // 21 is the length of the old value. The first 127 characters are ten whole names with their
    // dashes, 120 characters, and then aes256g: the text is cut inside a name and is still
    // written.
    expected.replace(expected.find("aes128gmac-aes256gmac"), 21, proposal.substr(0, 127));
    EXPECT_EQ(edifcmd::file_bytes(), expected);
    EXPECT_EQ(commands.size(), 1u);

    struct Unterminated {
        const char* name;
        std::string group;
        uint16_t type;
        std::string key;
        std::string message;
    };
    // The texts have 137 and 134 characters. Cut to their fields they still match neither a
    // section nor a key of the file, so both requests are refused.
    const Unterminated cases[] = {
        {"a rekey section's name", "rekey_1" + std::string(130, '1'), ECONFIG_TYPE_INTEGER, "reauth_time",
         "Unable to add reauth time to config!"},
        {"a key name", "auth-els", ECONFIG_TYPE_TEXT, "load" + std::string(130, 's'), "Unable to update config!"},
    };
    for (const Unterminated& c : cases) {
        SCOPED_TRACE(c.name);
        // The value field is filled without a terminator as well, and 100000 would be a valid
        // reauth time, so the refusal comes from the names.
        add_request(c.group, 5, c.type, c.key, std::string(128, 'v'), 100000);
        run([] { return CmdLineModifyEDifCfg(); });
        EXPECT_EQ(result, 226);
        EXPECT_EQ(printed, c.message + "\n");
        // Compared with expected and not with before, because the first request has already
        // changed the proposal.
        EXPECT_EQ(edifcmd::file_bytes(), expected);
        EXPECT_TRUE(commands.empty());
    }
}

TEST_F(EdifCommandTest, UnreadableFileGives227) {
    // SetUp has written the sample, so the file has to be removed to make reading fail while the
    // recorded folder stays.
    std::filesystem::remove(edifcmd::config_file());
    run([] { return reauth(90000); });
    // 227 keeps an unreadable file apart from 226, the code of a refused change.
    EXPECT_EQ(result, 227);
    EXPECT_EQ(printed, "Unable to read config file. Command aborted!\n");
    run([] { return ModifyEDifCfgString("auth-els", 1, "load", "no"); });
    EXPECT_EQ(result, 227);
    // This command prints its own text, with the system path and not the host path that the test
    // root maps it to.
    EXPECT_EQ(printed, "Error reading confile file (/etc/swanctl/conf.d/auth-els.conf)!\n");
    EXPECT_TRUE(commands.empty());
}

}  // namespace
