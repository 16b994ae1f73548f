// Reading "auth-els.conf" into the configuration list, and the searches and
// insertion points the EDif commands take from it.
#include "edif_test_files.h"
#include "edifconfig_internal.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using morix::edif::ConfigList;
using morix::edif::ConfigParser;
using edif_test::EDifFile;
using namespace edif_test::kinds;

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// What a test expects of one entry.
struct Expected {
    std::string name;
    int group;
    int type;
    // Mode 0 is what a plain active line gives; the tables below show 1 for commented or disabled
    // lines and 2 for vmware.
    int mode = 0;
    // An unset value is not compared at all, so headers and braces are checked by name, group,
    // type and mode alone.
    std::optional<int32_t> integer = std::nullopt;
    std::optional<std::string> text = std::nullopt;
};

// Walks the list and the expectations in step. The size is asserted first because the loop
// advances the iterator without testing for the end; a shorter list would otherwise be read past
// its last entry. An ASSERT here returns from this helper only, so the calling test goes on.
void expect_entries(const ConfigList& list, const std::vector<Expected>& expected) {
    ASSERT_EQ(list.size(), expected.size());
    auto entry = list.begin();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(entry->name, e.name.c_str());
        EXPECT_EQ(entry->group, e.group);
        EXPECT_EQ(entry->type, e.type);
        EXPECT_EQ(entry->mode, e.mode);
        if (e.integer) {
            EXPECT_EQ(entry->value.ival, *e.integer);
        }
        if (e.text) {
            // The pointer must be tested before std::string is built from it, since building one
            // from null is undefined. A failure here also leaves the later entries unchecked.
            ASSERT_NE(entry->value.sval, nullptr);
            EXPECT_EQ(std::string(entry->value.sval), *e.text);
        }
        ++entry;
    }
}

// One parser serves the whole call, so section, depth and pending mode carry from line to line,
// while the next call starts afresh. The lines are copied because parse_line takes a writable
// buffer. That buffer ends with its iteration, yet callers read names and values afterwards, so
// entries must not depend on it.
ConfigList parse(const std::vector<std::string>& lines) {
    ConfigList list;
    ConfigParser parser;
    for (std::string line : lines) parser.parse_line(*list.head_ref(), line.data());
    return list;
}

struct LineCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Expected> entries;
};

TEST(EDifParser, ReadsEachKindOfLine) {
    // Closing braces step back by depth: after "rekey_1 {", the line "} }" gives one brace in
    // group 5 and one in 4. In the last row "# rekey_time =" has no value, so its entry is text
    // with mode 0, and the disabled mode waits for the next line: "rekey_time = 7" then gets mode
    // 1.
    const LineCase cases[] = {
        {"empty and blank lines", {"", "   ", "\t \t", "\n"}, {}},
        {"load", {"load = yes"}, {{"load", 1, S, 0, {}, "yes"}}},
        {"vmware is read-only", {"vmware = yes"}, {{"vmware", 1, S, 2, {}, "yes"}}},
        {"rekey integer",
         {"rekey_1 {", "reauth_time = 86400"},
         {{"rekey_1", 5, G}, {"{", 5, G}, {"reauth_time", 5, I, 0, 86400}}},
        {"disabled rekey integer", {"# reauth_time = 86400"}, {{"reauth_time", 5, I, 1, 86400}}},
        {"negative stays text", {"reauth_time = -1"}, {{"reauth_time", 5, S, 0, {}, "-1"}}},
        {"32-bit limit", {"rekey_time = 2147483647"}, {{"rekey_time", 5, I, 0, 2147483647}}},
        {"beyond 32 bits stays text", {"rekey_time = 2147483648"}, {{"rekey_time", 5, S, 0, {}, "2147483648"}}},
        {"12-digit wwpn stays text", {"wwpn = 210000240000"}, {{"wwpn", 3, S, 0, {}, "210000240000"}}},
        {"commented load", {"# load = no"}, {{"# load = no", 0, C, 1}}},
        {"commented secret", {"# shared_secret = abc"}, {{"# shared_secret = abc", 0, C, 1}}},
        {"commented proposal", {"!esp_proposal = aes128gmac"}, {{"!esp_proposal = aes128gmac", 0, C, 1}}},
        {"comment in current group",
         {"remote_1", "# WWPN of remote port"},
         {{"remote_1", 3, G}, {"# WWPN of remote port", 3, C, 1}}},
        {"secret holding !", {"shared_secret = ab!cd"}, {{"shared_secret = ab!cd", 0, C, 1}}},
        {"header and brace on one line", {"remote_1 {"}, {{"remote_1", 3, G}, {"{", 3, G}}},
        {"disabled wwpn", {"# wwpn = aa:bb"}, {{"wwpn", 3, S, 1, {}, "aa:bb"}}},
        // Each entry holds only its own part of the line: it is written back
        // on a line of its own.
        {"section on one line",
         {"rekey_1 { reauth_time = 86400 };"},
         {{"rekey_1", 5, G}, {"{", 5, G}, {"reauth_time", 5, I, 0, 86400}, {"};", 5, G}}},
        {"two braces on one line", {"rekey_1 {", "} }"}, {{"rekey_1", 5, G}, {"{", 5, G}, {"}", 5, G}, {"}", 4, G}}},
        {"comment after a brace", {"remote_1 { # spare"}, {{"remote_1", 3, G}, {"{", 3, G}, {"# spare", 3, C, 1}}},
        {"commented key after a brace", {"{ # load = no"}, {{"{", 0, G}, {"# load = no", 0, C, 1}}},
        {"remote braces by depth",
         {"auth-els", "{", "disabled_remotes", "{", "remote_1", "{", "wwpn = aa:bb:cc:dd:ee:ff:00:11", "}", "}"},
         {{"auth-els", 1, G},
          {"{", 1, G},
          {"disabled_remotes", 2, G},
          {"{", 2, G},
          {"remote_1", 3, G},
          {"{", 3, G},
          {"wwpn", 3, S, 0, {}, "aa:bb:cc:dd:ee:ff:00:11"},
          {"}", 3, G},
          {"}", 2, G}}},
        {"algorithm section",
         {"algorithm_config", "{", "esp_proposal = aes128gmac-aes256gmac", "}", "load = x"},
         {{"algorithm_config", 8, G},
          {"{", 8, G},
          {"esp_proposal", 9, S, 0, {}, "aes128gmac-aes256gmac"},
          {"}", 9, G},
          {"load", 1, S, 0, {}, "x"}}},
        {"commented key without =", {"# rekey_time", "= 5"}, {{"# rekey_time", 0, C, 1}}},
        {"pending mode on a later line",
         {"# rekey_time =", "rekey_time = 7"},
         {{"rekey_time", 5, S, 0}, {"rekey_time", 5, I, 1, 7}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_entries(parse(c.lines), c.entries);
    }
}

// The C entry point keeps its context from line to line of one list.
TEST(EDifParser, LinesHandedInOneByOneShareTheirContext) {
    // CoreConfigParseString is handed no parser object, so the context has to survive between
    // calls by itself. If each call began anew, the first brace would land in group 0, as a lone
    // "{" does in the table above, instead of 4.
    ConfigList list;
    for (std::string line : {"rekey_config", "{", "rekey_1", "{", "}", "}"}) {
        CoreConfigParseString(list.head_ref(), line.data());
    }
    expect_entries(list, {{"rekey_config", 4, G}, {"{", 4, G}, {"rekey_1", 5, G}, {"{", 5, G}, {"}", 5, G},
                          {"}", 4, G}});
}

TEST_F(EDifFile, LastLineWithoutNewlineKeepsItsLastCharacter) {
    // The final "no" ends at the end of the file. A reader that cut one character off each line as
    // its newline would store "n".
    put("a.conf", "load = yes\nvmware = no");
    ConfigList list;
    // The read results used in these tests are 1 for success, -1 for a file over a limit and -2
    // for a path that gives no readable file.
    ASSERT_EQ(list.read(path("a.conf")), 1);
    expect_entries(list, {{"load", 1, S, 0, {}, "yes"}, {"vmware", 1, S, 2, {}, "no"}});
    // Reading numbers the entries from 0, so the second one has 1.
    EXPECT_EQ(list.begin()->next->index, 1);
}

TEST_F(EDifFile, MissingFileOrFolderLeavesTheListAsItWas) {
    ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve(path("folder")), false));
    // A pipe is no file either: opening it would wait for a writer.
    ASSERT_EQ(::mkfifo(brenik::paths::resolve(path("pipe.conf")).c_str(), 0600), 0);
    for (const char* name : {"folder", "missing.conf", "pipe.conf"}) {
        SCOPED_TRACE(name);
        // The list starts with an entry so that a read which cleared it before failing would show
        // up.
        ConfigList list = parse({"load = yes"});
        EXPECT_EQ(list.read(path(name)), -2);
        expect_entries(list, {{"load", 1, S, 0, {}, "yes"}});
    }
}

// A link is read at its target, as the writer writes through it; a link to
// a pipe or a folder is no file, and a dangling one reads nothing.
TEST_F(EDifFile, ALinkIsReadAtItsTargetOnlyWhenThatIsAFile) {
    put("real.conf", "load = yes\n");
    ASSERT_EQ(::mkfifo(brenik::paths::resolve(path("pipe.conf")).c_str(), 0600), 0);
    ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve(path("folder")), false));
    // The target is passed as a bare name because a relative link target is looked up from the
    // link's own folder. The lambda returns nothing, as ASSERT needs, and a failure leaves only
    // the lambda.
    const auto link = [&](const char* target, const char* name) {
        ASSERT_EQ(::symlink(target, brenik::paths::resolve(path(name)).c_str()), 0);
    };
    link("real.conf", "to-real.conf");
    // A link to a link, so the chain has to be followed to its end.
    link("to-real.conf", "to-link.conf");
    link("pipe.conf", "to-pipe.conf");
    link("folder", "to-folder.conf");
    // symlink does not need its target to exist, so this succeeds and leaves a link to nothing.
    link("nowhere.conf", "dangling.conf");
    for (const char* name : {"to-real.conf", "to-link.conf"}) {
        SCOPED_TRACE(name);
        ConfigList list;
        ASSERT_EQ(list.read(path(name)), 1);
        expect_entries(list, {{"load", 1, S, 0, {}, "yes"}});
    }
    for (const char* name : {"to-pipe.conf", "to-folder.conf", "dangling.conf"}) {
        SCOPED_TRACE(name);
        ConfigList list = parse({"vmware = no"});
        EXPECT_EQ(list.read(path(name)), -2);
        expect_entries(list, {{"vmware", 1, S, 2, {}, "no"}});
    }
}

TEST_F(EDifFile, LongLinesAreReadWholeUpToTheLimit) {
    const std::string secret(200, 's');
    const std::string proposal(1000, 'p');
    put("long.conf", "shared_secret = " + secret + "\nesp_proposal = " + proposal + "\n");
    ConfigList list;
    ASSERT_EQ(list.read(path("long.conf")), 1);
    expect_entries(list, {{"shared_secret", 7, S, 0, {}, secret}, {"esp_proposal", 9, S, 0, {}, proposal}});

    // "load = " takes 7 characters, so the line is exactly kMaxLineLength long without its
    // newline, the longest that is still accepted.
    const std::string at_limit = "load = " + std::string(morix::edif::kMaxLineLength - 7, 'x');
    put("limit.conf", at_limit + "\n");
    ASSERT_EQ(list.read(path("limit.conf")), 1);
    // The list held two entries from long.conf. One now means that a read replaces the contents
    // and does not append.
    EXPECT_EQ(list.size(), 1u);

    // The second line has 5007 characters, which the test relies on being above the limit. The
    // good line before it must not survive: after -1 the list is empty, with neither that entry
    // nor the one from limit.conf.
    put("toolong.conf", "load = yes\nload = " + std::string(5000, 'x') + "\n");
    EXPECT_EQ(list.read(path("toolong.conf")), -1);
    EXPECT_TRUE(list.empty());
}

// Entry numbers are 16-bit: a file giving more entries than they can tell
// apart fails the read, and nothing of it is kept.
TEST_F(EDifFile, AFileOfMoreEntriesThanNumbersFailsTheRead) {
    const std::size_t limit = morix::edif::kMaxEntries;
    // Each line gives one entry, so this file uses up the numbers 0 to limit - 1 exactly.
    put("limit.conf", repeated("{\n", limit));
    // The same number of lines, one of them holding two entries.
    put("over.conf", repeated("{\n", limit - 1) + "{{\n");
    ConfigList list;
    ASSERT_EQ(list.read(path("limit.conf")), 1);
    ASSERT_EQ(list.size(), limit);
    // The walk needs at least one entry, which the size assertion above ensures.
    EDifConfigEntry* last = list.head();
    while (last->next != nullptr) last = last->next;
    EXPECT_EQ(static_cast<std::size_t>(last->index), limit - 1);

    // limit - 1 single braces and one pair make limit + 1 entries on only limit lines, so a check
    // that counted lines would let this through.
    EXPECT_EQ(list.read(path("over.conf")), -1);
    EXPECT_TRUE(list.empty());

    // Entries the list already holds count too; they stay, the file's go.
    ConfigList held = parse({"load = yes"});
    FILE* file = std::fopen(host("limit.conf").c_str(), "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(configCreateCfgList(file, nullptr, held.head_ref()), -1);
    // The stream was opened by the test and is closed here, after a failed call too.
    std::fclose(file);
    expect_entries(held, {{"load", 1, S, 0, {}, "yes"}});
}

// Each file starts from a clean context: an unbalanced one read first
// changes nothing in the next.
TEST_F(EDifFile, AnUnbalancedFileLeavesTheNextOneAlone) {
    const std::string full = data("auth-els-full.conf");
    // Without this, missing test data would compare two empty lists and prove nothing.
    ASSERT_FALSE(full.empty());
    put("full.conf", full);
    // Four braces are opened and none closed, so the file ends deep inside remote_1. Context
    // leaking from it would shift the groups of the next file.
    put("unbalanced.conf", "# preamble\nauth-els\n{\n{\ndisabled_remotes\n{\nremote_1\n{\n");
    // The baseline is read before the unbalanced file, so nothing can have disturbed it.
    ConfigList alone;
    ASSERT_EQ(alone.read(path("full.conf")), 1);
    ConfigList first;
    ASSERT_EQ(first.read(path("unbalanced.conf")), 1);
    ConfigList second;
    ASSERT_EQ(second.read(path("full.conf")), 1);
    // The loop below tests only the end of the first list, so the sizes must match before both are
    // walked together.
    ASSERT_EQ(second.size(), alone.size());
    for (auto a = alone.begin(), b = second.begin(); a != alone.end(); ++a, ++b) {
        SCOPED_TRACE(a->name);
        EXPECT_STREQ(a->name, b->name);
        EXPECT_EQ(a->group, b->group);
        EXPECT_EQ(a->type, b->type);
        EXPECT_EQ(a->mode, b->mode);
    }
    // Matching the baseline shows the two reads agree; this also fixes which group a fresh read
    // starts in.
    EXPECT_EQ(second.begin()->group, EDIF_GROUP_PREAMBLE);
}

TEST_F(EDifFile, OddFilesAreReadSafely) {
    struct OddCase {
        const char* name;
        std::string text;
        std::size_t entries;
    };
    // The NUL case passes its length, 28, because a string built from the bare literal would stop
    // at the first NUL. Its last line holds only NULs and adds no entry, which leaves 2. The stray
    // braces count one by one: 1 + 2 + the header + 1 + 1 = 6.
    const OddCase cases[] = {
        {"empty file", "", 0},
        {"NUL bytes", std::string("load = y\0es\nvmware\0 = no\n\0\0\n", 28), 2},
        {"10,000 opening braces", repeated("{\n", 10000), 10000},
        {"stray closing braces", "}\n}}\nremote_1\n}\n}\n", 6},
        {"127 characters and more", "load = " + std::string(127, 'v') + "\nwwpn = " + std::string(300, 'w') + "\n", 2},
    };
    for (const OddCase& c : cases) {
        SCOPED_TRACE(c.name);
        put("odd.conf", c.text);
        ConfigList list;
        ASSERT_EQ(list.read(path("odd.conf")), 1);
        EXPECT_EQ(list.size(), c.entries);
    }
}

class EDifSearch : public ::testing::Test {
protected:
    // Builds a parsed list with one four-entry block per number: header, "{", wwpn and "}". Four
    // entries come before the first block, so with {1} the header remote_1 is at 4 and its wwpn at
    // 6. The numbers may have gaps or be absent, and the shared secret section follows in either
    // case.
    static ConfigList remotes(const std::vector<int>& numbers) {
        std::vector<std::string> lines = {"auth-els", "{", "disabled_remotes", "{"};
        for (int n : numbers) {
            for (const std::string& line : {"remote_" + std::to_string(n), std::string("{"), std::string("wwpn = a:b"),
                                            std::string("}")})
                lines.push_back(line);
        }
        lines.insert(lines.end(), {"}", "shared_secret_config", "{", "shared_secret_1", "{", "shared_secret = x",
                                   "}", "}", "}"});
        ConfigList list = parse(lines);
        // Runs once, after the list is complete, so the tests search a list that no longer
        // changes.
        CoreEDifConfigResyncList(list.head_ref());
        return list;
    }
};

TEST_F(EDifSearch, GroupEntryIsFoundByItsExactKey) {
    ConfigList list = remotes({1});
    uint16_t position = 0;
    const EDifConfigEntry* wwpn = configSearchGroupEntry(list.head(), "remote_1", "wwpn", 3, &position);
    ASSERT_NE(wwpn, nullptr);
    EXPECT_EQ(position, 6);
    // The group search compares case exactly, while the section search further down finds the same
    // key in capitals. An absent key or a null group name gives null.
    EXPECT_EQ(configSearchGroupEntry(list.head(), "remote_1", "WWPN", 3, &position), nullptr);
    EXPECT_EQ(configSearchGroupEntry(list.head(), "remote_1", "key_size", 3, &position), nullptr);
    EXPECT_EQ(configSearchGroupEntry(list.head(), nullptr, "wwpn", 3, &position), nullptr);
    EXPECT_NE(configSearchSectionEntry(list.head(), "REMOTE_1", "WWPN", 3, &position), nullptr);
    EXPECT_EQ(configSearchSectionEntry(list.head(), "remote_9", "wwpn", 3, &position), nullptr);
}

// Numbers are followed from 1 up to the first one missing. With 1, 2 and 4 the result is the
// closing brace of remote_2, nameid is the free number 3, and count is 3 because remote_4 is still
// counted. Without remote_1 there is nothing to follow and the result is null, even when 2 and 3
// exist.
TEST_F(EDifSearch, RemoteInsertionPointStopsAtTheFirstGap) {
    struct GapCase {
        const char* name;
        std::vector<int> numbers;
        const char* brace_after;  // the header whose closing brace is the result; null for none
        int nameid;
        int count;
    };
    const GapCase cases[] = {
        {"1, 2 and 4", {1, 2, 4}, "remote_2", 3, 3},
        {"1 alone", {1}, "remote_1", 2, 1},
        {"none", {}, nullptr, 0, 0},
        {"first above 1", {2, 3}, nullptr, 0, 0},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigList list = remotes(c.numbers);
        uint16_t position = 0;
        const EDifConfigEntry* at = configGetDisabledRemotesGroupIndex(list.head(), "remote_", nullptr, 3, &position);
        // A null expectation has no header to look up, so the case ends here.
        if (c.brace_after == nullptr) {
            EXPECT_EQ(at, nullptr);
            continue;
        }
        ASSERT_NE(at, nullptr);
        uint16_t header = 0;
        ASSERT_NE(configGetGroupIndex(list.head(), c.brace_after, nullptr, 3, &header), nullptr);
        // A block is header, "{", wwpn, "}", which puts the closing brace 3 after its header.
        EXPECT_EQ(position, header + 3);
        EXPECT_STREQ(at->name, "}");
        EXPECT_EQ(at->nameid, c.nameid);
        EXPECT_EQ(at->count, c.count);
    }
    ConfigList list = remotes({1});
    uint16_t position = 0;
    // Asked for the enclosing section in group 2, the same function gives the opening brace of
    // that section, with nameid 1 although remote_1 is already there. The last check shows that
    // the group has to fit too: "remote_" in group 4 finds nothing.
    const EDifConfigEntry* brace =
        configGetDisabledRemotesGroupIndex(list.head(), "disabled_remotes", nullptr, 2, &position);
    ASSERT_NE(brace, nullptr);
    EXPECT_STREQ(brace->name, "{");
    EXPECT_EQ(position, 3);
    EXPECT_EQ(brace->nameid, 1);
    EXPECT_EQ(configGetDisabledRemotesGroupIndex(list.head(), "remote_", nullptr, 4, &position), nullptr);
}

TEST_F(EDifSearch, OtherInsertionPoints) {
    ConfigList list = remotes({1});
    uint16_t position = 0;
    // Here the entry returned is the section header itself, while the position is one past it, the
    // place of its "{". Callers must not take the position as the index of the returned entry.
    const EDifConfigEntry* config =
        configGetSharedSecretGroupIndex(list.head(), nullptr, "shared_secret_config", 6, &position);
    ASSERT_NE(config, nullptr);
    EXPECT_STREQ(config->name, "shared_secret_config");
    EXPECT_EQ(position, config->index + 1);
    EXPECT_EQ(configGetSharedSecretGroupIndex(list.head(), nullptr, "shared_secret_config", 5, &position), nullptr);
    EXPECT_EQ(configGetEncryptionAlgorithmGroupIndex(list.head(), nullptr, "algorithm_config", 8, &position), nullptr);
    // 1 means the name can be used, 0 that it cannot. REMOTE_1 is refused because case is ignored
    // against the existing remote_1, and remote_2 is accepted in group 3 but not in group 2.
    EXPECT_EQ(configValidateGroupName(list.head(), "REMOTE_1", 3), 0);
    EXPECT_EQ(configValidateGroupName(list.head(), "remote_2", 3), 1);
    EXPECT_EQ(configValidateGroupName(list.head(), "remote_2", 2), 0);
    // Here 1 means a duplicate was found, again ignoring case: "A:B" matches the stored "a:b".
    EXPECT_EQ(configFindDuplicateStringValue(list.head(), "A:B", 3), 1);
    EXPECT_EQ(configFindDuplicateStringValue(list.head(), "a:c", 3), 0);
}

}  // namespace

namespace {

// Ties reads_as_value to what the parser really does. A keyword counts in either case and also
// inside a longer word, as in my_remote_pw.
TEST(EDifParser, TellsValuesThatWouldReadBackAsNames) {
    for (const char* name : {"my_remote_pw", "x_shared_secret_y", "LOAD", "auth-els", "prefix_rekey_1", "rekey_time"}) {
        EXPECT_FALSE(morix::edif::reads_as_value(name)) << name;
        const std::vector<std::string> line = {std::string("shared_secret = ") + name};
        // The same word is put in as a secret and parsed: a line that reads back properly gives
        // exactly one entry, so any other count confirms that the value was taken for a name.
        EXPECT_NE(parse(line).size(), 1u) << name;
    }
    for (const char* value : {"S3cret", "aes128gmac-aes256gmac", "12345"}) {
        EXPECT_TRUE(morix::edif::reads_as_value(value)) << value;
    }
}

}  // namespace
