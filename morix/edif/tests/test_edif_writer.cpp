// Editing the configuration list, writing it back to "auth-els.conf" and its
// debug display.
#include "edif_test_files.h"
#include "edifconfig_internal.h"

#include "morix/corelog.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using edif_test::EDifFile;
using namespace edif_test::kinds;
using morix::edif::ConfigList;

// Builds a list entry by entry.
struct Item {
    const char* name;
    int group;
    int type;
    // The members from here on have defaults, so a section or comment needs just a name, group and
    // kind, as in {"auth-els", 1, G}.
    int mode = 0;
    int32_t integer = 0;
    const char* text = nullptr;
};

// Every entry is added with 0 as its last argument, so a test that looks entries up by index calls
// CoreEDifConfigResyncList first.
ConfigList build(const std::vector<Item>& items) {
    ConfigList list;
    for (const Item& item : items) {
        EXPECT_EQ(configAdd(list.head_ref(), item.name, static_cast<int16_t>(item.group),
                            static_cast<uint16_t>(item.type), 0),
                  1);
        // configAdd gives back a status, not the entry, so the new entry is reached by walking to
        // the end of the list.
        EDifConfigEntry* entry = list.head();
        while (entry->next != nullptr) entry = entry->next;
        // The setters take the address of a pointer. Passing this local one keeps the list's own
        // links out of their hands.
        if (item.type == I) __configSetInteger(&entry, item.integer, static_cast<uint8_t>(item.mode));
        if (item.type == S || item.text != nullptr)
            __CoreConfigSetString(&entry, item.text, static_cast<uint8_t>(item.mode));
        // Entries without an integer or text go through neither setter, so their mode has to be
        // stored here.
        entry->mode = static_cast<uint8_t>(item.mode);
    }
    return list;
}

TEST(EDifList, SettersChangeKindsAsTheyMust) {
    ConfigList list = build({{"auth-els", 1, G}, {"load", 1, I, 0, 5}, {"vmware", 1, S, 0, 0, "yes"},
                             {"# note", 1, C}});
    // After this the lookups below use list positions as the index: auth-els 0, load 1, vmware 2
    // and the note 3.
    CoreEDifConfigResyncList(list.head_ref());
    // The name matches whatever its case, and the entry changes from an integer holding 5 to the
    // string "no".
    ASSERT_EQ(CoreEDifConfigSetString(list.head(), "LOAD", "no", 1, 1, 0), 1);
    EDifConfigEntry* load = configSearch(list.head(), "load", 1, 1);
    EXPECT_EQ(load->type, S);
    EXPECT_STREQ(CoreConfigGetString(load), "no");
    // The arguments after the value are group 1, index 2 and disabled mode 1. The string entry
    // turns into an integer, so asking it for a string afterwards gives null.
    ASSERT_EQ(CoreEDifConfigSetInteger(list.head(), "vmware", 7, 1, 2, 1), 1);
    EDifConfigEntry* vmware = configSearch(list.head(), "vmware", 1, 2);
    EXPECT_EQ(vmware->type, I);
    EXPECT_EQ(vmware->value.ival, 7);
    EXPECT_EQ(CoreConfigGetDisabledMode(vmware), 1);
    EXPECT_EQ(CoreConfigGetString(vmware), nullptr);
    // Index 2 belongs to vmware, so name and index do not meet in one entry and the setter reports
    // -1.
    EXPECT_EQ(CoreEDifConfigSetInteger(list.head(), "load", 1, 1, 2, 0), -1);  // wrong index

    // Comments and group lines keep their kind; the writer shows only their name.
    ASSERT_EQ(CoreEDifConfigSetString(list.head(), "auth-els", "hidden", 1, 0, 0), 1);
    ASSERT_EQ(CoreEDifConfigSetString(list.head(), "# note", "hidden", 1, 3, 0), 1);
    EXPECT_EQ(list.head()->type, G);
    EXPECT_EQ(configSearch(list.head(), "# note", 1, 3)->type, C);
    // vmware is disabled at this point, yet it is written without a "#", because group 1 integers
    // ignore the mark. The "hidden" texts stay out of the output, and a blank line ends it.
    EXPECT_EQ(morix::edif::file_text(list.head()), "auth-els\n   load = no\n   vmware = 7\n   # note\n\n");

    EDifConfigEntry* note = configSearch(list.head(), "# note", 1, 3);
    EXPECT_EQ(__configSetComment(&note, "other"), 1);
    EXPECT_STREQ(note->value.sval, "other");
    // load became a string entry above, and the comment setter refuses an entry that is not a
    // comment.
    EXPECT_EQ(__configSetComment(&load, "other"), -1);
    EXPECT_EQ(CoreConfigSetDisabledMode(load, 1), 1);
    EXPECT_EQ(load->mode, 1);
    // configSetOption returns an entry, which lets the set and the read be nested in one
    // expression.
    EXPECT_EQ(configGetOption(configSetOption(load, EDIF_OPTION_BRACE, 1), EDIF_OPTION_BRACE), 1);
    EXPECT_EQ(configGetOption(configSetOption(load, EDIF_OPTION_BRACE, 0), EDIF_OPTION_BRACE), 0);
}

TEST(EDifList, StructureOperations) {
    ConfigList list = build({{"auth-els", 1, G}, {"{", 1, G}, {"}", 1, G}});
    EXPECT_EQ(list.head()->next->next->mode, 0);
    ASSERT_EQ(configAdd(list.head_ref(), "# added", 1, C, 0), 1);
    // The new entry lands directly after the one passed in, so this comment stands between the two
    // braces.
    EDifConfigEntry* inserted = configInsert(list.head()->next, "# inserted", 1, C, 0);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->mode, 0);
    EXPECT_EQ(configInsert(nullptr, "x", 1, C, 0), nullptr);
    // The number at the end of the name is also stored as nameid, while the name itself keeps its
    // full text.
    EDifConfigEntry* remote = configInsert(inserted, "remote_12", 3, G, 0);
    EXPECT_EQ(remote->nameid, 12);
    EXPECT_STREQ(remote->name, "remote_12");
    ASSERT_EQ(configPush(list.head_ref(), "# first", 0, C, 0), list.head_ref());
    // Three entries from build, one added at the end, two inserted and one pushed to the front
    // make 7.
    EXPECT_EQ(configGetConfigListSize(list.head()), 7);
    // The indent follows the group, not the nesting: remote_12 is in group 3 and gets six spaces,
    // while the comment beside it is in group 1 and gets three.
    EXPECT_EQ(morix::edif::file_text(list.head()),
              "# first\nauth-els\n{\n   # inserted\n      remote_12\n}\n   # added\n\n");

    // The first entry goes, and the list begins with the second.
    CoreEDifConfigResyncList(list.head_ref());
    // The entry leaves the list but can still be read through the returned pointer, which the
    // handle holds from here on.
    morix::edif::EntryHandle first(configDelete(list.head_ref(), nullptr, 0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "# first");
    EXPECT_STREQ(list.head()->name, "auth-els");
    // Index 4 is the number given by the resync, not the current position. With "# first" gone,
    // the entry at position 4 is the closing brace, but number 4 is still remote_12.
    morix::edif::EntryHandle middle(configDelete(list.head_ref(), nullptr, 0, 4));
    EXPECT_STREQ(middle->name, "remote_12");
    // A number that no entry carries gives null and leaves the list alone, so 7 entries less 2
    // deletions leave 5.
    EXPECT_EQ(configDelete(list.head_ref(), nullptr, 0, 42), nullptr);
    EXPECT_EQ(list.size(), 5u);
    ConfigList none;
    EXPECT_EQ(configDelete(none.head_ref(), nullptr, 0, 0), nullptr);
}

struct FormCase {
    const char* name;
    std::vector<Item> items;
    std::string written;
};

TEST(EDifWriter, WritesEachGroupAndKind) {
    // Whether mode 1 puts a "#" before an integer depends on the group: groups 4 and 9 give "# y =
    // 2" and "# z = 3", while groups 1 and 2 give "w = 4" and "x = 1" as if enabled. Group 12
    // writes bare names for all kinds. Leading blanks of a group 3 comment are kept after the
    // indent, so "  # e" starts at column 14 where group 5 starts at 12. Kind 0 in group 4 writes
    // nothing but the closing blank line.
    const FormCase cases[] = {
        {"auth-els with load",
         {{"auth-els", 1, G}, {"{", 1, G}, {"load", 1, S, 0, 0, "yes"}, {"}", 1, G}},
         "auth-els\n{\n   load = yes\n}\n\n"},
        {"disabled wwpn",
         {{"wwpn", 3, S, 1, 0, "aa:bb:cc:dd:ee:ff:00:11"}},
         "            # wwpn = aa:bb:cc:dd:ee:ff:00:11\n\n"},
        {"disabled secret", {{"shared_secret", 7, S, 1, 0, "Tops3cret"}}, "            # shared_secret=Tops3cret\n\n"},
        {"group 12 whatever its kind",
         {{"a", 12, G}, {"b", 12, I, 0, 3}, {"c", 12, S, 0, 0, "v"}, {"d", 12, C}, {"e", 12, 0}},
         "            a\n            b\n            c\n            d\n            e\n\n"},
        {"disabled integers by group",
         {{"x", 2, I, 1, 1}, {"y", 4, I, 1, 2}, {"z", 9, I, 1, 3}, {"w", 1, I, 1, 4}},
         "      x = 1\n      # y = 2\n      # z = 3\n   w = 4\n\n"},
        {"names trimmed for integers and top comments",
         {{"  \tn", 5, I, 0, 9}, {"\t# c", 0, C}, {"  # d", 1, C}, {"  # e", 3, C}},
         "            n = 9\n# c\n   # d\n              # e\n\n"},
        {"unknown kind in a named group", {{"x", 4, 0}}, "\n"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigList list = build(c.items);
        EXPECT_EQ(morix::edif::file_text(list.head()), c.written);
    }
}

// With the option set, groups 4 and 5 get an opening brace on the next line at their own indent.
// Group 9 ignores it, and no closing brace is added for any of them.
TEST(EDifWriter, BraceOptionAddsTheGroupsBrace) {
    ConfigList list = build({{"rekey_config", 4, G}, {"rekey_1", 5, G}, {"algorithm_config", 9, G}});
    for (EDifConfigEntry& entry : list) configSetOption(&entry, EDIF_OPTION_BRACE, 1);
    EXPECT_EQ(morix::edif::file_text(list.head()), "   rekey_config\n   {\n      rekey_1\n      {\n   algorithm_config\n\n");
}

// A file written and read back.
class EDifWrite : public EDifFile {
protected:
    void SetUp() override {
        EDifFile::SetUp();
        // Files left by an earlier test would upset the exact folder listings compared below.
        for (const std::string& name : folder_names()) ::unlink(host(name).c_str());
    }
    // Writes the list and reads it into a fresh one. The checks are EXPECT because ASSERT macros
    // return without a value and cannot be used in a function that returns one.
    ConfigList round_trip(const ConfigList& list) {
        EXPECT_EQ(CoreEDifConfigWriteToFile(list.head(), path("back.conf").c_str()), 1);
        ConfigList back;
        EXPECT_EQ(back.read(path("back.conf")), 1);
        return back;
    }
    static mode_t mode_of(const std::string& name) {
        struct stat st {};
        // lstat describes a link itself rather than its target. The mask then drops the file type
        // and leaves the permission bits.
        EXPECT_EQ(::lstat(host(name).c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    // Two different numbers for one name show that the file was replaced, not overwritten in
    // place.
    static ino_t inode_of(const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::stat(host(name).c_str(), &st), 0);
        return st.st_ino;
    }
    // Sorted, because readdir promises no order and the tests compare whole vectors. A folder that
    // cannot be opened gives an empty list.
    static std::vector<std::string> folder_names() {
        std::vector<std::string> names;
        DIR* dir = ::opendir(brenik::paths::resolve(kFolder).c_str());
        if (dir == nullptr) return names;
        while (const dirent* e = ::readdir(dir)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(EDifWrite, SamplesComeBackByteForByte) {
    // The full sample is its own golden text, so rewriting must not change a byte. The loose one
    // must come out in the writer's layout.
    struct GoldenCase {
        const char* input;
        const char* golden;
    };
    for (const GoldenCase& c : {GoldenCase{"auth-els-full.conf", "auth-els-full.conf"},
                                GoldenCase{"auth-els-loose.conf", "auth-els-loose.golden"}}) {
        SCOPED_TRACE(c.input);
        const std::string golden = data(c.golden);
        ASSERT_FALSE(golden.empty());
        put("auth-els.conf", data(c.input));
        ConfigList list;
        ASSERT_EQ(list.read(path("auth-els.conf")), 1);
        // The target is the file just read, so the comparison below sees the rewritten text and
        // not the input.
        ASSERT_EQ(list.write(path("auth-els.conf")), 1);
        EXPECT_EQ(get("auth-els.conf"), golden);
    }
}

// Lines that hold several items, as a hand-edited file may: the first
// rewrite puts each item on a line of its own, and later rewrites (one per
// command) change nothing more.
TEST_F(EDifWrite, LinesOfSeveralItemsSettleAtTheFirstRewrite) {
    struct RewriteCase {
        const char* name;
        const char* input;
        const char* written;
    };
    const RewriteCase cases[] = {
        {"sections on one line",
         "auth-els { load = yes\n   rekey_config {\n      rekey_1 { reauth_time = 86400 }\n   }\n}\n",
         "auth-els\n{\n   load = yes\n   rekey_config\n   {\n      rekey_1\n      {\n            reauth_time = 86400\n"
         "      }\n   }\n}\n\n"},
        {"closing braces on one line", "auth-els\n{\nrekey_config\n{\nrekey_1\n{\nrekey_time = 28800\n} } }\n",
         "auth-els\n{\n   rekey_config\n   {\n      rekey_1\n      {\n            rekey_time = 28800\n      }\n   "
         "}\n}\n\n"},
        {"a comment after a brace", "auth-els { # host settings\nload = yes\n}\n",
         "auth-els\n{\n   # host settings\n   load = yes\n}\n\n"},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        put("auth-els.conf", c.input);
        // The input is put in place once, before this loop, so rounds 2 and 3 read what the
        // previous round wrote. One expected text for all three rounds shows the layout has
        // settled.
        for (int rewrite = 1; rewrite <= 3; ++rewrite) {
            SCOPED_TRACE(rewrite);
            ConfigList list;
            ASSERT_EQ(list.read(path("auth-els.conf")), 1);
            ASSERT_EQ(list.write(path("auth-els.conf")), 1);
            EXPECT_EQ(get("auth-els.conf"), c.written);
        }
    }
}

TEST_F(EDifWrite, ReaderAndWriterAgree) {
    // Long values, 200 and 1000 characters, must come back uncut.
    const std::string secret(200, 'k');
    const std::string proposal(1000, 'a');
    ConfigList list = build({{"remote_1", 3, G},
                             {"wwpn", 3, S, 1, 0, "aa:bb"},
                             {"rekey_1", 5, G},
                             {"rekey_time", 5, I, 1, 300},
                             {"vmware", 1, S, 2, 0, "yes"},
                             {"shared_secret", 7, S, 0, 0, secret.c_str()},
                             {"esp_proposal", 9, S, 0, 0, proposal.c_str()}});
    ConfigList back = round_trip(list);
    auto a = list.begin();
    // The loop ends with the shorter list, so a lost or extra entry at the end shows up only in
    // the size check after it.
    for (auto b = back.begin(); a != list.end() && b != back.end(); ++a, ++b) {
        SCOPED_TRACE(a->name);
        EXPECT_STREQ(a->name, b->name);
        EXPECT_EQ(a->group, b->group);
        EXPECT_EQ(a->type, b->type);
        EXPECT_EQ(a->mode, b->mode);
        // Only the value that fits the kind is compared; a section such as remote_1 was built
        // without one.
        if (a->type == S) {
            EXPECT_STREQ(a->value.sval, b->value.sval);
        }
        if (a->type == I) {
            EXPECT_EQ(a->value.ival, b->value.ival);
        }
    }
    EXPECT_EQ(back.size(), list.size());
}

// The cases where what is read back differs from what was written.
TEST_F(EDifWrite, DisagreementsOfReaderAndWriter) {
    struct DisagreementCase {
        const char* name;
        Item written;
        // The group and kind expected after reading, which may differ from those written:
        // reauth_time goes out in group 4 and comes back in group 5.
        int group;
        int type;
        const char* read_name;
        // Null skips the value check, as for "42", which comes back as an integer and has no text
        // to compare.
        const char* text;
    };
    const DisagreementCase cases[] = {
        {"negative integer comes back as text", {"rekey_time", 5, I, 0, -5}, 5, S, "rekey_time", "-5"},
        {"digit text comes back as integer", {"load", 1, S, 0, 0, "42"}, 1, I, "load", nullptr},
        {"disabled secret comes back as comment", {"shared_secret", 7, S, 1, 0, "abc"}, 7, C,
         "# shared_secret=abc", nullptr},
        {"disabled proposal comes back as comment", {"ike_proposal", 9, S, 1, 0, "aes"}, 0, C, "# ike_proposal = aes",
         nullptr},
        {"rekey key placed in group 4", {"reauth_time", 4, I, 0, 60}, 5, I, "reauth_time", nullptr},
        {"proposal placed in group 8", {"esp_proposal", 8, S, 0, 0, "aes"}, 9, S, "esp_proposal", "aes"},
        {"value holding a delimiter", {"load", 1, S, 0, 0, "a;b"}, 1, S, "load", "b"},
    };
    for (const DisagreementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes a single entry and must get a single entry back. Even "a;b" does not
        // split into two: load returns once, with "b", the part after the delimiter.
        ConfigList back = round_trip(build({c.written}));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_STREQ(back.head()->name, c.read_name);
        EXPECT_EQ(back.head()->type, c.type);
        // A comment's group is not compared, so the group given in those rows has no effect.
        if (c.type != C) {
            EXPECT_EQ(back.head()->group, c.group);
        }
        if (c.text != nullptr) {
            EXPECT_STREQ(back.head()->value.sval, c.text);
        }
    }
}

TEST_F(EDifWrite, EmptyListOrMissingFolder) {
    put("auth-els.conf", "kept\n");
    ConfigList none;
    // An empty list returns 0, apart from both success (1) and failure (-1), and the existing file
    // keeps its content.
    EXPECT_EQ(none.write(path("auth-els.conf")), 0);
    EXPECT_EQ(get("auth-els.conf"), "kept\n");
    ConfigList list = build({{"auth-els", 1, G}});
    EXPECT_EQ(list.write("/etc/no/such/folder/auth-els.conf"), -1);
}

TEST_F(EDifWrite, ReplacesTheFileKeepingOwnerAndMode) {
    ConfigList plain = build({{"auth-els", 1, G}, {"load", 1, S, 0, 0, "yes"}});
    ConfigList secret = build({{"auth-els", 1, G}, {"shared_secret", 7, S, 0, 0, "x"}});
    ConfigList disabled = build({{"auth-els", 1, G}, {"# shared_secret=old", 7, C}});
    ConfigList empty_secret = build({{"auth-els", 1, G}, {"shared_secret", 7, S, 0, 0, ""}});
    struct ModeCase {
        const char* name;
        // A reference, so the lists above must outlive the table.
        const ConfigList& list;
        mode_t before;
        // A list with a secret loses the group and other bits, so 0664 and 0640 both end as 0600.
        // A commented-out secret counts as one, but an empty secret does not, and 0644 then stays.
        mode_t after;
    };
    const ModeCase cases[] = {
        {"no secret", plain, 0644, 0644},
        {"a secret", secret, 0644, 0600},
        {"a disabled secret", disabled, 0664, 0600},
        {"an empty secret", empty_secret, 0644, 0644},
        {"owner bits kept", secret, 0640, 0600},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        put("auth-els.conf", "old\n");
        ASSERT_EQ(::chmod(host("auth-els.conf").c_str(), c.before), 0);
        // Taken before the write, to compare with the inode afterwards.
        const ino_t before = inode_of("auth-els.conf");
        ASSERT_EQ(CoreEDifConfigWriteToFile(c.list.head(), path("auth-els.conf").c_str()), 1);
        EXPECT_NE(inode_of("auth-els.conf"), before);
        EXPECT_EQ(mode_of("auth-els.conf"), c.after);
        // Nothing else may remain in the folder, such as a temporary file from the replacement.
        EXPECT_EQ(folder_names(), std::vector<std::string>{"auth-els.conf"});
    }
    ASSERT_EQ(::unlink(host("auth-els.conf").c_str()), 0);
    ASSERT_EQ(plain.write(path("auth-els.conf")), 1);
    // With no old file to take a mode from, the new one gets 0600 even though this list holds no
    // secret.
    EXPECT_EQ(mode_of("auth-els.conf"), 0600);
}

TEST_F(EDifWrite, WritesThroughALinkAndKeepsIt) {
    put("real.conf", "old\n");
    // The link target is relative, so it is resolved against the folder the link stands in.
    ASSERT_EQ(::symlink("real.conf", host("auth-els.conf").c_str()), 0);
    ConfigList list = build({{"auth-els", 1, G}});
    ASSERT_EQ(list.write(path("auth-els.conf")), 1);
    struct stat st {};
    // stat would follow the link and report a regular file, so lstat is needed to see that the
    // link survived.
    ASSERT_EQ(::lstat(host("auth-els.conf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(get("real.conf"), "auth-els\n\n");
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"auth-els.conf", "real.conf"}));

    ASSERT_EQ(::symlink("nowhere.conf", host("dangling.conf").c_str()), 0);
    // A link whose target does not exist makes the write fail.
    EXPECT_EQ(list.write(path("dangling.conf")), -1);
}

// A line the reader would refuse is not written: the old file stays.
TEST_F(EDifWrite, RefusesLinesTheReaderCouldNotTakeBack) {
    put("auth-els.conf", "old\n");
    // This value makes the line too long for the reader, while the 1000 characters used in
    // ReaderAndWriterAgree still fit.
    const std::string secret(5000, 's');
    ConfigList list = build({{"shared_secret", 7, S, 0, 0, secret.c_str()}});
    EXPECT_EQ(list.write(path("auth-els.conf")), -1);
    EXPECT_EQ(get("auth-els.conf"), "old\n");
    EXPECT_EQ(folder_names(), std::vector<std::string>{"auth-els.conf"});
}

// A list of more entries than 16-bit numbers tell apart is not written.
TEST_F(EDifWrite, RefusesAListOfMoreEntriesThanNumbers) {
    // Each "{" line reads as one entry, so this text fills the list exactly to kMaxEntries, which
    // must still be written.
    std::string braces;
    for (std::size_t i = 0; i < morix::edif::kMaxEntries; ++i) braces += "{\n";
    put("limit.conf", braces);
    ConfigList list;
    ASSERT_EQ(list.read(path("limit.conf")), 1);
    ASSERT_EQ(list.write(path("auth-els.conf")), 1);
    EXPECT_EQ(get("auth-els.conf"), braces + "\n");

    // One entry past the limit: the write fails and the file keeps the text of the last successful
    // one.
    ASSERT_EQ(configAdd(list.head_ref(), "{", 0, G, 0), 1);
    EXPECT_EQ(list.write(path("auth-els.conf")), -1);
    EXPECT_EQ(get("auth-els.conf"), braces + "\n");
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"auth-els.conf", "limit.conf"}));
}

TEST_F(EDifWrite, DisplayMasksSecrets) {
    put("auth-els.conf", data("auth-els-full.conf"));
    ConfigList list;
    ASSERT_EQ(list.read(path("auth-els.conf")), 1);
    ::testing::internal::CaptureStdout();
    CoreEDifConfigDisplay(list.head());
    // Emptying the list before the capture ends means that output printed while the entries are
    // released is searched for secrets too.
    list = ConfigList();
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.find("S3cretPlanted"), std::string::npos);
    EXPECT_EQ(log.find("OldSecretDisabled"), std::string::npos);
    EXPECT_NE(log.find("            shared_secret = ********"), std::string::npos);
    // A line of nothing but the mask is how a commented-out secret appears, since shown_comment
    // replaces the whole comment, key included.
    EXPECT_NE(log.find("            ********"), std::string::npos);
    // Ordinary settings, disabled or not, must stay readable, so masking everything would fail
    // here.
    EXPECT_NE(log.find("            # reauth_rekey_jitter = 1800"), std::string::npos);
    EXPECT_NE(log.find("   load = yes"), std::string::npos);
}

TEST(EDifMask, ShowsSecretsMasked) {
    // The mask has eight stars although the value has three characters, so it does not give the
    // length away. An empty value stays empty, and the key matches in any case.
    EXPECT_EQ(morix::edif::shown_value("shared_secret", "abc"), "********");
    EXPECT_EQ(morix::edif::shown_value("Shared_Secret", ""), "");
    EXPECT_EQ(morix::edif::shown_value("load", "abc"), "abc");
    EXPECT_EQ(morix::edif::shown_comment("# SHARED_SECRET=abc"), "********");
    EXPECT_EQ(morix::edif::shown_comment("# WWPN of remote port"), "# WWPN of remote port");
}

// A secret standing on a line of its own reads as a name of the
// shared-secret group; braces, section headers and the key still show.
TEST(EDifMask, HidesNamesTheSharedSecretGroupDoesNotHold) {
    struct NameCase {
        const char* name;
        int group;
        int type;
        bool hidden;
    };
    // In group 7 the key may be followed by an underscore and digits, so shared_secret_12 shows,
    // while a missing number, a trailing letter or a prefix hides the name. The same S3cret shows
    // in group 3. In group 6 a line is hidden when it contains the key with a value.
    const NameCase cases[] = {
        {"{", 7, G, false},
        {"} }", 7, G, false},
        {"shared_secret_12", 7, G, false},
        {"Shared_Secret", 7, S, false},
        {"# Shared key between initiator and target", 7, C, false},
        {"S3cret", 7, S, true},
        {"S3cret", 7, G, true},
        {"S3cret", 3, S, false},
        {"shared_secret_", 7, G, true},
        {"x_shared_secret_1", 7, G, true},
        {"shared_secret_1x", 7, G, true},
        {"{S3cret", 7, G, true},
        {"{ shared_secret = S3cret }", 6, G, true},
        {"{ remote_1", 2, G, false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every entry gets the text "value" whatever its kind, so there is something to mask when
        // the name is hidden.
        ConfigList list = build({{c.name, c.group, c.type, 0, 7, "value"}});
        const EDifConfigEntry& entry = *list.head();
        EXPECT_EQ(morix::edif::shown_name(entry), c.hidden ? "********" : c.name);
        // Nothing is checked about the values of shown names, because Shared_Secret shows its name
        // while its value is still a secret.
        if (c.hidden) {
            EXPECT_EQ(morix::edif::shown_value(entry), "********");
            EXPECT_EQ(morix::edif::shown_integer(entry), "********");
            EXPECT_TRUE(morix::edif::holds_secret(list.head()));
        }
    }
}

}  // namespace
