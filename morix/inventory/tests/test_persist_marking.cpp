// Marking the driver's options line of the modules configuration file for
// the new store, and detecting old-form data on it.
#include "persist_fixture.h"

namespace {

using namespace persist_test;

class MarkingTest : public PersistTest {
protected:
    // The second argument is 0 in every call made through here. The default module is the one
    // whose "options bkafc10" lines the later tests write.
    std::uint32_t mark(const char* module = kModule) { return bkapi_update_old_conf_file(module, 0); }
};

// Marking puts ConfigRequired=1 right after the module name, cuts the old "bk2xopts=" data and
// ends the line with bk2xuseextopts=1. So "options bkafc10 x=1 bk2xopts=scsi-bka0..." becomes
// "options bkafc10 ConfigRequired=1 x=1 bk2xuseextopts=1". A setting that is already there keeps
// its value, even ConfigRequired=0. Where no line matches, a new one is added at the end after a
// blank line.
TEST_F(MarkingTest, OptionsLines) {
    const struct {
        const char* name;
        const char* module;
        std::string before;
        std::string after;
        // True only where the line held old data: the text from before the call is then expected
        // in the ".zbak" file.
        bool zbak;
    } cases[] = {
        {"old data cut", "bkafc10", "options bkafc10 x=1 bk2xopts=scsi-bka0-adapter-port=00\\;\n",
         "options bkafc10 ConfigRequired=1 x=1 bk2xuseextopts=1\n", true},
        {"no old data", "bkafc10", "options bkafc10 x=1\n", "options bkafc10 ConfigRequired=1 x=1 bk2xuseextopts=1\n",
         false},
        {"already marked", "bkafc10", "options bkafc10 ConfigRequired=0 bk2xuseextopts=1\n",
         "options bkafc10 ConfigRequired=0 bk2xuseextopts=1\n", false},
        {"indented", "bkafc10", "  options bkafc10 x=1\n", "  options bkafc10 ConfigRequired=1 x=1 bk2xuseextopts=1\n",
         false},
        {"last line without line end", "bkafc10", "a\noptions bkafc10 x=1",
         "a\noptions bkafc10 ConfigRequired=1 x=1 bk2xuseextopts=1\n", false},
        {"comment and longer name unmatched", "bkafc10", "#options bkafc10 x=1\noptions bkafc100 y=1\n",
         "#options bkafc10 x=1\noptions bkafc100 y=1\n\noptions bkafc10 ConfigRequired=1 bk2xuseextopts=1\n", false},
        {"short name, line within 15 characters", "b", "options b\n",
         "options b\n\noptions b ConfigRequired=1 bk2xuseextopts=1\n", false},
        {"short name", "b", "options b x=1 y=22 z=3\n", "options b ConfigRequired=1 x=1 y=22 z=3 bk2xuseextopts=1\n",
         false},
        {"six letters", "bkafc1", "options bkafc1 bk2xopts=scsi-bka0\n",
         "options bkafc1 ConfigRequired=1 bk2xuseextopts=1\n", true},
        {"eight letters", "bkafc100", "options bkafc100 q=1\noptions bkafc10 r=1\n",
         "options bkafc100 ConfigRequired=1 q=1 bk2xuseextopts=1\noptions bkafc10 r=1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string conf = path("/etc/modules.conf");
        write_bytes(conf, c.before);
        // The first case leaves a backup behind, which would break the "<absent>" check of the
        // next one.
        std::filesystem::remove(conf + ".zbak");
        ASSERT_EQ(mark(c.module), 0u);
        EXPECT_EQ(read_bytes(conf), c.after);
        EXPECT_EQ(read_bytes(conf + ".zbak"), c.zbak ? c.before : "<absent>");
    }
}

// The checks fix this order of search: modprobe.conf.local comes before modprobe.conf, and
// conf.modules before modprobe.conf, which in turn comes before modules.conf.
TEST_F(MarkingTest, TheFirstFileThatOpensIsMarkedAsItsKind) {
    write_bytes(path("/etc/modprobe.conf.local"), "options bkafc10 bk2xopts=scsi-bka0\n");
    write_bytes(path("/etc/modprobe.conf"), "options bkafc10 a=1\n");
    write_bytes(path("/etc/modules.conf"), "options bkafc10 a=1\n");
    ASSERT_EQ(mark(), 0u);
    // The modprobe kind keeps its options and gets no "bk2xuseextopts=".
    EXPECT_EQ(read_bytes(path("/etc/modprobe.conf.local")), "options bkafc10 ConfigRequired=1 bk2xopts=scsi-bka0\n");
    EXPECT_EQ(read_bytes(path("/etc/modprobe.conf")), "options bkafc10 a=1\n");
    std::filesystem::remove(path("/etc/modprobe.conf.local"));
    std::filesystem::remove(path("/etc/modprobe.conf"));
    // The modules.conf written above is still there, so this step also shows that modprobe.conf
    // wins over it.
    write_bytes(path("/etc/modprobe.conf"), "x\n");
    ASSERT_EQ(mark(), 0u);
    EXPECT_EQ(read_bytes(path("/etc/modprobe.conf")), "x\n\noptions bkafc10 ConfigRequired=1\n");
    // An empty file still gets the line end that parts the new line from earlier text, so the
    // result starts with "\n".
    write_bytes(path("/etc/conf.modules"), "");
    ASSERT_EQ(mark(), 0u);
    EXPECT_EQ(read_bytes(path("/etc/conf.modules")), "\noptions bkafc10 ConfigRequired=1 bk2xuseextopts=1\n");
}

TEST_F(MarkingTest, WithoutAnyFileNothingIsWritten) {
    EXPECT_EQ(mark(), SD_ERR_PERSIST_DATA);
    // Starts at 7 so that the 0 expected below can only come from the call, which clears the flag
    // even when it fails.
    std::uint8_t has_old = 7;
    EXPECT_EQ(bkapi_read_old_conf_file(kModule, &has_old), SD_ERR_PERSIST_DATA);
    EXPECT_EQ(has_old, 0);
    EXPECT_TRUE(std::filesystem::is_empty(path("/etc")));
}

TEST_F(MarkingTest, ALinkedFileIsMarkedThroughItsLink) {
    const std::string target = path("/etc/real/modules.conf");
    const std::string before = "options bkafc10 bk2xopts=scsi-bka0-adapter-port=00\\;\n";
    write_bytes(target, before, 0640);
    const std::string link = path("/etc/modules.conf");
    // The link's target is relative and so resolves from "/etc". The backup takes its name from
    // the link and stands beside it, as a plain file with the target's old text and mode.
    std::filesystem::create_symlink("real/modules.conf", link);
    ASSERT_EQ(mark(), 0u);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_bytes(target), "options bkafc10 ConfigRequired=1 bk2xuseextopts=1\n");
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_FALSE(std::filesystem::is_symlink(link + ".zbak"));
    EXPECT_EQ(read_bytes(link + ".zbak"), before);
    EXPECT_EQ(mode_of(link + ".zbak"), 0640u);
}

// Finding no old data is not an error: the status is 0 in all cases and only has_old tells them
// apart. Neither a comment line nor the longer name bkafc100 counts as the driver's line.
TEST_F(MarkingTest, OldDataIsDetectedOnTheOptionsLine) {
    const struct {
        std::string text;
        std::uint32_t status;
        std::uint8_t has_old;
    } cases[] = {
        {"options bkafc10 bk2xopts=scsi-bka0\n", 0, 1},
        {"# options bkafc10 bk2xopts=scsi-bka0\n", 0, 0},
        {"options bkafc100 bk2xopts=scsi-bka0\n", 0, 0},
        {"options bkafc10 a=1\n", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_bytes(path("/etc/conf.modules"), c.text);
        // Neither 0 nor 1, so a call that left the flag alone would fail the case.
        std::uint8_t has_old = 9;
        EXPECT_EQ(bkapi_read_old_conf_file(kModule, &has_old), c.status);
        EXPECT_EQ(has_old, c.has_old);
    }
}

}  // namespace
