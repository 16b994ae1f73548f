// Remote-port sections and the shared secret: numbering and placement,
// duplicates, deletion, the shared-secret group; one editor at a time across
// processes; a full file system; secrets kept out of every output.
#include "edif_command_test.h"
#include "edifconfig_internal.h"

#include "morix/api_services.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/morixAccessMutex.h"

#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <sys/mount.h>
#include <sched.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace {

using edifcmd::config_text;
using edifcmd::EdifCommandTest;
using edifcmd::kRekeyKeys;
using edifcmd::remote_section;
using edifcmd::wwpn_of;

// Console output is compared whole, so the line end belongs to the expected text.
const std::string kReloaded = std::string(edifcmd::kReloaded) + "\n";

// Renders the complete file for the given section numbers, with the planted secret in its group.
// Tests use it both as the input and as the expected result, which lets them compare the file byte
// for byte.
std::string with_remotes(const std::vector<int>& remotes) {
    return config_text(remotes, kRekeyKeys, edifcmd::planted_secret_group());
}

struct AddCase {
    const char* name;
    std::vector<int> before;
    // Lists the order in the file as well as the numbers: a section that fills a gap stands
    // between its neighbours, not at the end.
    std::vector<int> after;  // the sections afterwards, in file order; the new one holds kNew
    int added;
};

constexpr const char* kNew = "50:06:01:60:3e:a0:11:22";

// A new section takes the lowest unused number. With 1, 2 and 4 present it becomes remote_3 and
// goes before remote_4; with 2 alone it becomes remote_1 and goes to the front. Existing sections
// keep their numbers.
TEST_F(EdifCommandTest, AddedSectionsFillTheFirstGap) {
    const AddCase cases[] = {
        {"1 and 3", {1, 3}, {1, 2, 3}, 2},
        {"1 and 2", {1, 2}, {1, 2, 3}, 3},
        {"1, 2 and 4", {1, 2, 4}, {1, 2, 3, 4}, 3},
        {"none", {}, {1}, 1},
        {"only 2", {2}, {1, 2}, 1},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        write_config(with_remotes(c.before));
        run([] { return AddEDifCfgRemotePort(kNew, 64); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(printed, kReloaded);
        // The expected file is put together from one without remote sections, independently of
        // what the command wrote.
        std::string expected = with_remotes({});
        std::string sections;
        for (int n : c.after) sections += remote_section(n, n == c.added ? kNew : wwpn_of(n));
        // The brace directly before rekey_config closes the group of remote ports, so the sections
        // land inside that group, at its end.
        expected.insert(expected.find("   }\n   rekey_config"), sections);
        EXPECT_EQ(edifcmd::file_bytes(), expected);
        // One successful add starts exactly one command, the reload.
        EXPECT_EQ(commands, std::vector<edifcmd::Argv>{reload_command()});
    }
}

TEST_F(EdifCommandTest, RefusedAddsAndDeletesKeepTheBytes) {
    struct Refusal {
        const char* name;
        std::function<int32_t()> call;
        int32_t result;
        std::string message;
    };
    // The results fall into two kinds: 225 for a wwpn that is already there, compared without
    // regard to case, and 226 for the other refusals. A delete has to name both the section and
    // that section's own wwpn, so remote_2 with the wwpn of remote_1 is refused.
    const Refusal refusals[] = {
        {"duplicate wwpn in other case", [] { return AddEDifCfgRemotePort("21:00:00:24:FF:00:00:02", 0); }, 225,
         "Duplicate remote port (wwpn=21:00:00:24:FF:00:00:02)!"},
        {"no such section", [] { return DeleteEDifCfgRemotePort("remote_9", wwpn_of(1).c_str()); }, 226,
         "Remote name remote_9 not found. Command aborted!"},
        {"another wwpn", [] { return DeleteEDifCfgRemotePort("remote_2", wwpn_of(1).c_str()); }, 226,
         "Incorrect wwpn 21:00:00:24:ff:00:00:01. Command aborted!"},
        {"a key, not a section", [] { return DeleteEDifCfgRemotePort("wwpn", wwpn_of(1).c_str()); }, 226,
         "Remote wwpn 21:00:00:24:ff:00:00:01 not found. Command aborted!"},
        {"secret group twice", [] { return AddEDifCfgSharedSecretGroup("another", 64); }, 226,
         "Shared secret group already exist. Command aborted!"},
    };
    const std::string before = with_remotes({1, 2, 4});
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        write_config(before);
        run(r.call);
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(printed, r.message + "\n");
        EXPECT_EQ(edifcmd::file_bytes(), before);
        // A refused command must not trigger a reload, as the file has not changed.
        EXPECT_TRUE(commands.empty());
    }
    // Not a section of remote ports: nothing to place a new one in.
    const std::string bare = "auth-els\n{\n   load = yes\n}\n\n";
    write_config(bare);
    run([] { return AddEDifCfgRemotePort(kNew, 0); });
    EXPECT_EQ(result, 226);
    EXPECT_EQ(printed, "Unable to update config!\n");
    EXPECT_EQ(edifcmd::file_bytes(), bare);
}

// The sample with remote_2's lines from its opening brace on replaced by
// `body` (which closes the section).
std::string remote_2_holding(const std::string& body) {
    std::string text = with_remotes({1, 2, 4});
    const std::string section = remote_section(2, wwpn_of(2));
    // Relies on the sample containing the section exactly as remote_section renders it. If the two
    // drifted apart, find would return npos and replace would throw instead of quietly testing an
    // unchanged file.
    text.replace(text.find(section), section.size(), "      remote_2\n      {\n" + body);
    return text;
}

// Ends with the section's closing brace, so it has to be the last part of a body passed to
// remote_2_holding.
const std::string kRemote2Keys = "            wwpn = " + wwpn_of(2) + "\n            wwpn_separator = .:-\n      }\n";

// Files whose sections do not have the shape the commands expect: refused,
// the bytes kept, nothing started.
TEST_F(EdifCommandTest, OddSectionsAreRefused) {
    struct Odd {
        const char* name;
        std::string before;
        std::function<int32_t()> call;
        int32_t result;
        std::string message;  // empty: nothing shown
    };
    // Names the right section and the right wwpn, so that a refusal can come from the shape of the
    // section alone.
    const auto delete_2 = [] { return DeleteEDifCfgRemotePort("remote_2", wwpn_of(2).c_str()); };
    const std::string no_top_brace = [] {
        std::string text = config_text({1}, kRekeyKeys, "");
        // The last "}" followed by a line end is the one that closes auth-els. Erasing from there
        // to the end and adding a line end gives a file that stops inside auth-els, with no place
        // to insert a new group.
        return text.erase(text.rfind("}\n")) + "\n";
    }();
    // In the third case the matching wwpn belongs to remote_9 nested inside remote_2. It must not
    // count as remote_2's own, or the delete would remove a section on the strength of another
    // section's key.
    const Odd cases[] = {
        {"a key of another group in the remote section",
         remote_2_holding("            load = yes\n" + kRemote2Keys), delete_2, 226,
         "Remote name remote_2 not found. Command aborted!"},
        {"a nested section of another group",
         remote_2_holding("            wwpn = " + wwpn_of(2) + "\n            rekey_9\n            {\n            }\n      }\n"),
         delete_2, 226, "Remote name remote_2 not found. Command aborted!"},
        {"a wwpn only in a nested remote section",
         remote_2_holding(remote_section(9, wwpn_of(2)) + "      }\n"), delete_2, 226,
         "Remote wwpn " + wwpn_of(2) + " not found. Command aborted!"},
        {"shared_secret_1 without a secret, the group added directly",
         config_text({1}, kRekeyKeys, edifcmd::secret_group("            # Shared key between initiator and target\n")),
         [] { return AddEDifCfgSharedSecretGroup("brand-new", 0); }, 225, ""},
        {"no closing brace of auth-els, the group added", no_top_brace,
         [] { return AddEDifCfgSharedSecretGroup("brand-new", 0); }, 226, "Unable to update config!"},
        {"no closing brace of auth-els, the secret set", no_top_brace,
         [] { return CmdLineEDifConfigSetSharedSecretKey("shared_secret_1", 7, "shared_secret", "brand-new"); },
         226, "Unable to update config!"},
    };
    for (const Odd& c : cases) {
        SCOPED_TRACE(c.name);
        write_config(c.before);
        run(c.call);
        EXPECT_EQ(result, c.result);
        // An empty message means that nothing at all is printed, not even a line end.
        EXPECT_EQ(printed, c.message.empty() ? "" : c.message + "\n");
        EXPECT_EQ(edifcmd::file_bytes(), c.before);
        EXPECT_TRUE(commands.empty());
    }
}

// A remote section with lines of its own (a comment, a brace pair of the
// remote-port group) goes whole, through its own closing brace.
TEST_F(EdifCommandTest, DeleteTakesTheSectionThroughItsOwnClosingBrace) {
    for (const std::string extra : {"            # the lab's target\n            # WWPN of remote port\n",
                                     "            inner\n            {\n            }\n"}) {
        SCOPED_TRACE(extra);
        // The extra lines stand before the section's keys. A delete that stopped at the inner
        // closing brace would leave wwpn, wwpn_separator and the outer brace behind, which the
        // comparison with the file of remotes 1 and 4 would catch.
        write_config(remote_2_holding(extra + kRemote2Keys));
        run([] { return DeleteEDifCfgRemotePort("remote_2", wwpn_of(2).c_str()); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(printed, kReloaded);
        EXPECT_EQ(edifcmd::file_bytes(), with_remotes({1, 4}));
        EXPECT_EQ(commands, std::vector<edifcmd::Argv>{reload_command()});
    }
}

TEST_F(EdifCommandTest, DeleteInOtherCaseThenTheNextAddFillsTheGap) {
    write_config(with_remotes({1, 2, 4}));
    // Both the section name and the wwpn are given in another case than the file's, and both still
    // match.
    run([] { return DeleteEDifCfgRemotePort("REMOTE_2", "21:00:00:24:FF:00:00:02"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(edifcmd::file_bytes(), with_remotes({1, 4}));
    EXPECT_EQ(commands.size(), 1u);
    run([] { return AddEDifCfgRemotePort(kNew, 0); });
    std::string expected = with_remotes({1, 4});
    // The freed number 2 is used again and the section returns to its old place before remote_4,
    // which was not renumbered by the delete.
    expected.insert(expected.find("      remote_4"), remote_section(2, kNew));
    EXPECT_EQ(edifcmd::file_bytes(), expected);
}

TEST_F(EdifCommandTest, WalkersRunEveryRequestAndFreeTheList) {
    write_config(with_remotes({1}));
    // Requests are queued in a list that the CmdLine walkers work through; the calls below take no
    // arguments and find their work there.
    add_request("remote_", 3, ECONFIG_TYPE_TEXT, "wwpn", "50:00:00:00:00:00:00:02");
    add_request("remote_", 3, ECONFIG_TYPE_TEXT, "wwpn", "50:00:00:00:00:00:00:03");
    run([] { return CmdLineAddEDifRemoteGroup(); });
    EXPECT_EQ(result, 0);
    // The walker owns the list once it runs and leaves the head null. A list left standing would
    // make the next walker repeat old requests.
    EXPECT_EQ(GetEConfigParameterList(), nullptr);
    // One reload for each added section, not one for the whole list.
    EXPECT_EQ(commands.size(), 2u);
    // For a delete, the key field carries the name of the section and the text field its wwpn.
    add_request("remote_2", 3, ECONFIG_TYPE_TEXT, "remote_2", "50:00:00:00:00:00:00:02");
    run([] { return CmdLineDeleteEDifRemoteGroup(); });
    EXPECT_EQ(result, 0);
    std::string expected = with_remotes({1});
    // remote_3 keeps its number after remote_2 is gone.
    expected.insert(expected.find("   }\n   rekey_config"), remote_section(3, "50:00:00:00:00:00:00:03"));
    EXPECT_EQ(edifcmd::file_bytes(), expected);
    // The delete has emptied the list, so this walker finds no request and reports 225.
    run([] { return CmdLineAddEDifSharedSecretGroup(); });
    EXPECT_EQ(result, 225);
}

// Request texts that fill their 128-byte fields without a terminator are
// read within them as texts of 127 characters: an add and a delete with the
// same node meet, and a secret keeps its first 127 characters.
TEST_F(EdifCommandTest, WalkersReadUnterminatedTextsWithinTheirFields) {
    // Starts with 2 characters and grows by 3, so it stops at 2 + 43 * 3 = 131, the first length
    // not below 130. That is more than a 128-byte field holds.
    const std::string long_wwpn = [] {
        std::string text = "50";
        while (text.size() < 130) text += ":0a";
        return text;
    }();
    const std::string before = with_remotes({1});
    write_config(before);
    add_request("remote_", 3, ECONFIG_TYPE_TEXT, std::string(130, 'w'), long_wwpn);
    run([] { return CmdLineAddEDifRemoteGroup(); });
    EXPECT_EQ(result, 0);
    std::string added = before;
    // 127 characters are what remains of the 131: the field's 128 bytes less one for the
    // terminator.
    added.insert(added.find("   }\n   rekey_config"), remote_section(2, long_wwpn.substr(0, 127)));
    EXPECT_EQ(edifcmd::file_bytes(), added);

    // The name is cut to 127 characters, remote_2 and 119 blanks, and the blanks are not trimmed.
    // It therefore matches no section, and the message shows the name with them.
    add_request("remote_", 3, ECONFIG_TYPE_TEXT, "remote_2" + std::string(130, ' '), long_wwpn);
    run([] { return CmdLineDeleteEDifRemoteGroup(); });
    EXPECT_EQ(result, 226);
    EXPECT_EQ(printed, "Remote name remote_2" + std::string(119, ' ') + " not found. Command aborted!\n");
    EXPECT_EQ(edifcmd::file_bytes(), added);

    // Gives the same overlong wwpn as the add did. Both are cut at the same point, so the delete
    // matches the shortened text in the file.
    add_request("remote_", 3, ECONFIG_TYPE_TEXT, "remote_2", long_wwpn);
    run([] { return CmdLineDeleteEDifRemoteGroup(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(edifcmd::file_bytes(), before);

    const std::string secret(130, 's');
    // A file without the secret group, since adding the group to a file that has one is refused.
    write_config(config_text({1}, kRekeyKeys, ""));
    add_request("shared_secret_1", 7, ECONFIG_TYPE_TEXT, "shared_secret", secret);
    run([] { return CmdLineAddEDifSharedSecretGroup(); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(edifcmd::file_bytes().find("shared_secret = " + secret.substr(0, 127) + "\n"), std::string::npos);
    // Looks for the first 20 characters, so that a shortened secret on the console would be caught
    // as well.
    EXPECT_EQ(printed.find(secret.substr(0, 20)), std::string::npos);
    EXPECT_EQ(GetEConfigParameterList(), nullptr);
}

// The secret: set in place, behind a commented secret, or in a new group
// inside auth-els before its closing brace.
TEST_F(EdifCommandTest, SharedSecretPlacement) {
    const std::string no_group = config_text({1}, kRekeyKeys, "");
    write_config(no_group);
    run([] { return CmdLineEDifConfigSetSharedSecretKey("shared_secret_1", 7, "shared_secret", "fresh-one"); });
    EXPECT_EQ(result, 0);
    std::string expected = no_group;
    // The last "}" followed by an empty line closes auth-els, so the new group is expected as the
    // last one inside it.
    expected.insert(expected.rfind("}\n\n"),
                    edifcmd::secret_group("            # Shared key between initiator and target\n"
                                          "            shared_secret = fresh-one\n"));
    EXPECT_EQ(edifcmd::file_bytes(), expected);

    // A commented secret is not an active key: it is kept as it stands, and the new line goes
    // directly behind it.
    const std::string commented = config_text({1}, kRekeyKeys, edifcmd::secret_group("            # shared_secret=old\n"));
    write_config(commented);
    run([] { return CmdLineEDifConfigSetSharedSecretKey("shared_secret_1", 7, "shared_secret", "newer"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(edifcmd::file_bytes(),
              config_text({1}, kRekeyKeys,
                          edifcmd::secret_group("            # shared_secret=old\n            shared_secret = newer\n")));

    // An empty secret clears it; the same secret again rewrites the file.
    write_config(edifcmd::sample());
    // Clearing keeps the key: the line stays in the file with nothing behind the equals sign and
    // its blank.
    run([] { return CmdLineEDifConfigSetSharedSecretKey("shared_secret_1", 7, "shared_secret", ""); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(edifcmd::file_bytes().find("            shared_secret = \n"), std::string::npos);
}

// Two processes adding at once: the lock keeps one from losing the other's
// section.
TEST_F(EdifCommandTest, TwoProcessesAddingAtOnceKeepBothSections) {
    write_config(with_remotes({}));
    // Holds both children back until they are ready, so that their adds really compete for the
    // lock.
    brenik::testing::StartGate gate;
    ASSERT_TRUE(gate.made());
    // Different exit codes tell a gate that failed, 2, from an add that failed, 1.
    auto adder = [&](const char* wwpn) {
        return [&gate, wwpn] {
            if (!gate.child_ready_then_wait()) return 2;
            return AddEDifCfgRemotePort(wwpn, 0) == 0 ? 0 : 1;
        };
    };
    brenik::testing::Child first(adder("50:00:00:00:00:00:00:0a"));
    brenik::testing::Child second(adder("50:00:00:00:00:00:00:0b"));
    ASSERT_TRUE(gate.open_when_ready(2));
    EXPECT_EQ(first.wait().exit_code, 0);
    EXPECT_EQ(second.wait().exit_code, 0);
    const std::string after = edifcmd::file_bytes();
    // Which process gets the lock first is not fixed, so the test checks for both numbers and both
    // wwpns without tying one to the other. A lost update would leave a single section, remote_1.
    EXPECT_NE(after.find("remote_1\n"), std::string::npos) << after;
    EXPECT_NE(after.find("remote_2\n"), std::string::npos) << after;
    EXPECT_NE(after.find("50:00:00:00:00:00:00:0a"), std::string::npos);
    EXPECT_NE(after.find("50:00:00:00:00:00:00:0b"), std::string::npos);
}

// Another process holds the lock: 227, nothing read or written.
TEST_F(EdifCommandTest, LockHeldElsewhereGives227) {
    const std::string before = edifcmd::file_bytes();
    // Two gates control the holder: `locked` reports that the mutex is taken, and `release` keeps
    // it taken until the editor has given up.
    brenik::testing::StartGate locked;
    brenik::testing::StartGate release;
    ASSERT_TRUE(locked.made() && release.made());
    brenik::testing::Child holder([&] {
        const int id = getMORIXMutexID();
        if (id < 0 || morix_LockAccessMutex(id, 0xFFFFFFFF) != 0) return 1;
        // Reached after the lock has been obtained, so once the parent has opened this gate the
        // mutex is known to be held.
        locked.child_ready_then_wait();
        release.child_ready_then_wait();
        return morix_UnlockAccessMutex(id);
    });
    ASSERT_TRUE(locked.open_when_ready(1));
    // The virtual clock is switched on in a child process so that it does not carry over into this
    // one or into later tests.
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        int32_t status = 0;
        std::string said;
        // The editor runs on its own thread because it waits for the lock, while this thread moves
        // the virtual clock on. The wait thus runs out without the test spending that time.
        brenik::testing::ClockedThread editor(
            [&] { said = edifcmd::console_of([&] { status = AddEDifCfgRemotePort(kNew, 0); }); });
        brenik::testing::run_clock_until_done(editor);
        EXPECT_EQ(status, 227);
        EXPECT_EQ(said, "Unable to read config file. Command aborted!\n");
    });
    // Comes after the editor has finished; opened earlier, the holder would unlock and the add
    // could succeed.
    EXPECT_TRUE(release.open_when_ready(1));
    EXPECT_EQ(holder.wait().exit_code, 0);
    EXPECT_EQ(edifcmd::file_bytes(), before);
    EXPECT_TRUE(commands.empty());
}

// A full file system: the write fails, the old file stays whole, no reload.
TEST_F(EdifCommandTest, FullFileSystemKeepsTheOldFile) {
    if (!brenik::testing::in_test_namespace()) GTEST_SKIP() << "mounts only inside the test launcher";
    brenik::testing::expect_in_child([&] {
        const std::string folder = brenik::paths::resolve(edifcmd::kFolder);
        // Gives the child a mount namespace of its own, so the small file system is mounted for it
        // and goes away with it.
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        // The mount hides what the folder held before, so the sample has to be written again on
        // the new file system.
        write_config(edifcmd::sample());
        {
            // Writes until the stream fails, which means no block is free any more. The braces
            // close the file before the command runs.
            std::ofstream filler(folder + "/filler");
            const std::string block(4096, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {}
        }
        run([] { return AddEDifCfgRemotePort(kNew, 0); });
        EXPECT_EQ(result, 226);
        EXPECT_EQ(printed, "Unable to update config!\n");
        EXPECT_EQ(edifcmd::file_bytes(), edifcmd::sample());
        EXPECT_TRUE(commands.empty());
        // Nothing but the configuration and the filler may remain: a failed write must not leave a
        // partly written file behind.
        for (const auto& e : std::filesystem::directory_iterator(folder))
            EXPECT_TRUE(e.path().filename() == "auth-els.conf" || e.path().filename() == "filler") << e.path();
    });
}

// A file holding as many entries as the writer takes: the add's section
// would push it over, so the write fails, the file stays and nothing reloads.
TEST_F(EdifCommandTest, AnAddBeyondTheWritersEntryLimitKeepsTheFile) {
    // Counts with the same list reader the product code offers, so the test does not need to know
    // how lines map to entries.
    const auto entries = [] {
        morix::edif::ConfigList list;
        EXPECT_EQ(list.read(std::string(edifcmd::kFolder) + "/auth-els.conf"), EDIF_LIST_DONE);
        return list.size();
    };
    const std::string base = with_remotes({1, 2});
    write_config(base);
    const std::size_t base_entries = entries();
    // Without this, a base already at the limit would get no padding and the test would prove
    // nothing about the add.
    ASSERT_LT(base_entries, morix::edif::kMaxEntries);
    std::string padded;
    // Each comment line is meant to count as one entry; the check against kMaxEntries after the
    // write confirms it before the add is tried.
    for (std::size_t i = base_entries; i < morix::edif::kMaxEntries; ++i) padded += "# padding\n";
    padded += base;
    write_config(padded);
    ASSERT_EQ(entries(), morix::edif::kMaxEntries);

    run([] { return AddEDifCfgRemotePort(kNew, 0); });
    EXPECT_EQ(result, 226);
    EXPECT_EQ(printed, "Unable to update config!\n");
    EXPECT_EQ(edifcmd::file_bytes(), padded);
    EXPECT_TRUE(commands.empty());
}

// Neither the planted secret (active or commented out) nor one set by
// command, as text or as a number, reaches the console, standard output or
// error (the core log), or the tool's debug log, whichever command runs.
TEST_F(EdifCommandTest, SecretsNeverShown) {
    constexpr const char* kCommandSecret = "by-Command-9c1d";
    constexpr const char* kCommentedSecret = "commented-Secret-4b2e";
    constexpr int32_t kNumericSecret = 918273645;
    // The number is listed as text, the form in which it would appear in any output.
    const char* const kHidden[] = {edifcmd::kPlantedSecret, kCommandSecret, kCommentedSecret, "918273645"};
    write_config(config_text({1, 2, 4}, kRekeyKeys + "            disable_encryption = 0\n",
                             edifcmd::secret_group("            shared_secret = " + std::string(edifcmd::kPlantedSecret) +
                                                   "\n            # shared_secret = " + kCommentedSecret + "\n")));
    struct Call {
        const char* name;
        std::function<int32_t()> call;
        int32_t result;
    };
    // The calls run in this order on one file, and several results depend on it. The same number
    // gives 226 the second time because nothing changes, and the proposal call gives 226 because
    // the call before it has already stored kCommandSecret. Moving a call can change the results
    // of those behind it.
    const Call calls[] = {
        {"add a remote port", [] { return AddEDifCfgRemotePort(kNew, 0); }, 0},
        {"delete a remote port", [] { return DeleteEDifCfgRemotePort("remote_1", wwpn_of(1).c_str()); }, 0},
        {"a number as the secret",
         [] { return CmdLineEDifConfigSetKeyValue("shared_secret_1", 7, "shared_secret", kNumericSecret); }, 0},
        {"the same number again",
         [] { return CmdLineEDifConfigSetKeyValue("shared_secret_1", 7, "shared_secret", kNumericSecret); }, 226},
        {"another rekey key", [] { return CmdLineEDifConfigSetKeyValue("rekey_1", 5, "disable_encryption", 1); }, 0},
        {"set the secret",
         [] { return CmdLineEDifConfigSetSharedSecretKey("shared_secret_1", 7, "shared_secret", kCommandSecret); }, 0},
        {"the secret group again", [] { return AddEDifCfgSharedSecretGroup(kCommandSecret, 0); }, 226},
        {"the secret as any key", [] { return ModifyEDifCfgString("shared_secret_1", 7, "shared_secret", kCommandSecret); },
         0},
        {"the secret as a proposal, unchanged",
         [] { return CmdLineEDifConfigSetGMacEncryption("shared_secret_1", 7, "shared_secret", kCommandSecret); }, 226},
        {"a proposal", [] { return CmdLineEDifConfigSetGMacEncryption("algorithm_config", 9, "esp_proposal", "aes256gmac"); },
         0},
        {"ike direct child", [] { return CmdLineEDifConfigSetIKEAuthDirectChildKey("rekey_1", 5, "x", "true"); }, 0},
        {"key size", [] { return CmdLineEDifConfigSetKeySize("rekey_1", 5, "key_size", 256); }, 226},
        {"reauth", [] { return CmdLineEDifConfigSetReauthTime("rekey_1", 5, "reauth_time", 100000); }, 0},
        {"rekey", [] { return CmdLineEDifConfigSetRekeyTime("rekey_1", 5, "rekey_time", 30000); }, 0},
        {"jitter", [] { return CmdLineEDifConfigSetReauthRekeyJitterTime("rekey_1", 5, "reauth_rekey_jitter", 2000); },
         0},
        {"the dispatcher",
         [] {
             // Two requests of different types in one list, so the dispatcher has to handle a
             // secret given as text and an integer key in a single run.
             add_request("shared_secret_1", 7, ECONFIG_TYPE_TEXT, "shared_secret", kCommandSecret);
             add_request("rekey_1", 5, ECONFIG_TYPE_INTEGER, "reauth_time", "", 110000);
             return CmdLineModifyEDifCfg();
         },
         0},
    };
    // A child process lets the parent capture standard output and standard error whole, and keeps
    // the log and trace settings away from other tests.
    const brenik::testing::ChildResult child = brenik::testing::run_in_child([&] {
        InitializeLogMessageFile();
        // Tracing and debug messages are turned on so that the searches below have the talkative
        // output to look through.
        gTraceLevel = 0xF;
        SetCoreEnableDebugMessage(1);
        std::string console;
        for (const Call& c : calls) {
            SCOPED_TRACE(c.name);
            // A start value that none of the cases expects, so a call that did not set the status
            // cannot pass.
            int32_t status = -100;
            console += edifcmd::console_of([&] { status = c.call(); });
            EXPECT_EQ(status, c.result);
        }
        const std::string log = brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("");
        for (const char* hidden : kHidden) {
            EXPECT_EQ(console.find(hidden), std::string::npos) << hidden << "\n" << console;
            EXPECT_EQ(log.find(hidden), std::string::npos) << hidden;
        }
        // Shows that the secret did reach the file; otherwise its absence from the outputs could
        // simply mean that it was never handled.
        EXPECT_NE(edifcmd::file_bytes().find(std::string("shared_secret = ") + kCommandSecret), std::string::npos);
        // Failures recorded in the child do not reach the parent's test result by themselves, so
        // they are turned into the exit code checked below.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(child.exit_code, 0) << child.stdout_text.substr(0, 4000);
    for (const char* hidden : kHidden) {
        EXPECT_EQ(child.stdout_text.find(hidden), std::string::npos) << hidden;
        EXPECT_EQ(child.stderr_text.find(hidden), std::string::npos) << hidden;
    }
    // The mask must appear, which shows that places dealing with a secret did write output and
    // replaced the value instead of staying silent.
    EXPECT_NE(child.stdout_text.find("********"), std::string::npos);
}

}  // namespace
