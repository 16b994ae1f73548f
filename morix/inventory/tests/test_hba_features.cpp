// The driver feature table over the options line of the modules
// configuration file: reading the features, setting them, the line's reader
// and writer, and the load-balancing policy entries.
#include "morix/hba_features.h"

#include "legacy_fake.h"

#include "bksdm/sd_api.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"
#include "morix/api_services.h"
#include "morix/morixAccessMutex.h"
#include "seams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::vector<std::string>>;

// Has no meaning beyond being passed around: the fake resolves it through api_index, which SetUp
// points at record 0.
constexpr int kHandle = 7;
// Reported as the running kernel by the host facts below, and expected again as the last argument
// of depmod.
constexpr const char* kRelease = "5.10.0-test";

// The modules configuration files in the order they are tried.
constexpr const char* kConfigFiles[] = {"/etc/conf.modules", "/etc/modprobe.conf.local", "/etc/modprobe.conf",
                                        "/etc/modules.conf"};

// Feature ids in table order.
constexpr std::array<uint32_t, 5> kTableOrder = {1, 2, 16, 4, 8};

// Turns a system path into the one under the root that brenik::paths uses. Direct file calls in
// the tests have to go through this too, or they would reach the real /etc.
std::string host(const std::string& path) { return brenik::paths::resolve(path); }

// An unreadable file becomes a text no test writes, so a comparison fails with a readable message.
std::string read_text(const std::string& path) { return brenik::files::read_file(host(path)).value_or("<absent>"); }

// A failed ASSERT in here only leaves this helper; the calling test is marked as failed but runs
// on.
void write_text(const std::string& path, const std::string& text) {
    ASSERT_TRUE(brenik::paths::make_dirs(std::filesystem::path(host(path)).parent_path().string(), false));
    ASSERT_TRUE(brenik::files::write_atomic(host(path), text, 0644)) << path;
}

// Puts the feature code on a fake of the legacy library with a single adapter record. Commands are
// recorded and not run, and the kernel release is fixed, so a test can compare both the
// configuration file and the exact depmod call.
class HbaFeatures : public ::testing::Test {
protected:
    void SetUp() override {
        // The order in which files are tried matters, so one left behind under an earlier name
        // would hide the file a test writes.
        for (const char* f : kConfigFiles) std::filesystem::remove(host(f));
        record().drvr_inst = 5;
        fake_.api_index = 0;
        morix::seams::set_host_facts_source([] {
            return morix::seams::HostFacts{"Linux", "test", kRelease, "x86_64"};
        });
        // The return value 0 lets each recorded command count as successful. The lambda holds a
        // pointer to the fixture, which is why TearDown must take it out again.
        morix::seams::set_runner([this](const std::vector<std::string>& argv, morix::seams::Output) {
            commands_.push_back(argv);
            return 0;
        });
    }

    void TearDown() override {
        morix::seams::set_runner({});
        morix::seams::set_host_facts_source({});
    }

    // Empties record 0 before filling it, so a test can call this repeatedly to change the module
    // name while kHandle stays valid.
    bkapi_priv_db_t& record(std::string_view module = "bkafc10") {
        fake_.records[0] = {};
        return fake_.add_record(0, module);
    }

    // The five records of the list.
    std::vector<HbaFeatureEntry> features() {
        // The list is a 4-byte count followed directly by the entries, hence the raw buffer with
        // room for five of them.
        std::vector<std::uint8_t> buffer(4 + 5 * sizeof(HbaFeatureEntry));
        auto* list = reinterpret_cast<HbaFeatureList*>(buffer.data());
        list->count = 5;
        EXPECT_EQ(SDGetHbaSupportedFeatureList(kHandle, list), 0u);
        std::vector<HbaFeatureEntry> out(list->count);
        // The entries are copied out by bytes, so the tests can work with ordinary objects after
        // the buffer is gone.
        std::memcpy(out.data(), buffer.data() + 4, out.size() * sizeof(HbaFeatureEntry));
        return out;
    }

    // The -b argument points depmod at the same root the configuration files are resolved under.
    std::vector<std::string> depmod() const { return {"/sbin/depmod", "-a", "-b", brenik::paths::root(), kRelease}; }

    morix::legacy::testing::Fake fake_;
    Commands commands_;
};

TEST_F(HbaFeatures, ListNeedsRoomForEveryRowAndGivesThemInTableOrder) {
    // With room for one row the call fails, but it stores the needed number, 5, in count, so a
    // caller can allocate and ask again.
    HbaFeatureList small{};
    small.count = 1;
    EXPECT_EQ(SDGetHbaSupportedFeatureList(kHandle, &small), 0x20000072u);
    EXPECT_EQ(small.count, 5u);

    const std::vector<HbaFeatureEntry> list = features();
    ASSERT_EQ(list.size(), 5u);
    const char* names[] = {"Persistent Only", "Persistent+New", "New Only", "Bind by WWPN", "Bind by PID"};
    // These are the values of a table that no options line has changed. They are not one
    // consistent choice: "New Only" shows 2 here, but 1 or 0 once a line sets ConfigRequired.
    const uint32_t table_current[] = {0, 1, 2, 1, 0};
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].feature, kTableOrder[i]);
        EXPECT_STREQ(list[i].name, names[i]);
        EXPECT_EQ(list[i].version, 1u);
        EXPECT_EQ(list[i].size, 88u);
        EXPECT_EQ(list[i].current, table_current[i]);
        // 0x62 does not contain bit 0x10, the bit that marks a value as read from the options
        // line.
        EXPECT_EQ(list[i].attributes, 0x62u);  // no options line: table values
    }
    EXPECT_EQ(list[2].maximum, 2u);
    EXPECT_TRUE(commands_.empty());
}

// What the five features read from a modules configuration file.
struct ReadCase {
    const char* name;
    const char* file;
    // Indexes match kTableOrder: the first three belong to ConfigRequired, the last two to Bind.
    std::array<uint32_t, 5> current;  // in table order
    std::array<bool, 5> from_line;
};

// In the first case ConfigRequired=2 gives 2, 0, 1: feature 1 shows the number itself, feature 2
// is off and feature 16 is on. Bind=1 gives 0 for WWPN and 1 for PID. Bind=7 is out of range, so
// the table values stay, yet both bind rows are marked as coming from the line. An empty or
// non-numeric value leaves no mark at all. When two lines match, the first one counts.
const ReadCase kReadCases[] = {
    {"both options", "alias scsi bkafc10\noptions bkafc10 ConfigRequired=2 Bind=1\n", {2, 0, 1, 0, 1}, {1, 1, 1, 1, 1}},
    {"no line end, indented", "\t options bkafc10 ConfigRequired=0", {0, 1, 0, 1, 0}, {1, 1, 1, 0, 0}},
    {"bind out of range", "options bkafc10 Bind=7\n", {0, 1, 2, 1, 0}, {0, 0, 0, 1, 1}},
    {"option without value", "options bkafc10 Bind= ConfigRequired=x\n", {0, 1, 2, 1, 0}, {}},
    {"longer module name", "options bkafc100 Bind=1\n", {0, 1, 2, 1, 0}, {}},
    {"comment", "  # options bkafc10 Bind=1\noptions bkafc1 Bind=1\n", {0, 1, 2, 1, 0}, {}},
    {"first matching line", "options bkafc10 Bind=1\noptions bkafc10 Bind=0\n", {0, 1, 2, 0, 1}, {0, 0, 0, 1, 1}},
    {"CR LF", "options bkafc10 Bind=1\r\n", {0, 1, 2, 0, 1}, {0, 0, 0, 1, 1}},
};

TEST_F(HbaFeatures, CurrentValuesComeFromTheOptionsLine) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        write_text("/etc/modules.conf", c.file);
        const std::vector<HbaFeatureEntry> list = features();
        ASSERT_EQ(list.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list[i].current, c.current[i]);
            // Bit 0x10 is tested on its own because the other attribute bits are not the subject
            // here.
            EXPECT_EQ((list[i].attributes & 0x10) != 0, c.from_line[i]);
            HbaFeatureEntry one{};
            ASSERT_EQ(SDGetHbaFeature(kHandle, kTableOrder[i], &one), 0u);
            // Reading one feature must give the same record as the list, byte for byte, including
            // the unused end of the name.
            EXPECT_EQ(std::memcmp(&one, &list[i], sizeof one), 0);
        }
    }
    HbaFeatureEntry entry{};
    // Ids are matched as whole numbers: 3 is not taken as features 1 and 2 together, and 32 lies
    // beyond the table.
    EXPECT_EQ(SDGetHbaFeature(kHandle, 3, &entry), 0x20000073u);
    EXPECT_EQ(SDGetHbaFeature(kHandle, 32, &entry), 0x20000073u);
    EXPECT_EQ(SDGetHbaFeature(kHandle, 1, nullptr), 0x20000064u);
}

// All four files start with the same line. Each round changes the first one left, checks that
// those after it are untouched, and removes it so that the next file takes its place.
TEST_F(HbaFeatures, TheFirstConfigurationFileThatOpensHoldsTheLine) {
    const auto& files = kConfigFiles;
    for (const char* f : files) write_text(f, "options bkafc10 Bind=1\n");
    for (std::size_t first = 0; first < std::size(files); ++first) {
        SCOPED_TRACE(files[first]);
        // Only the first file present is read and written.
        ASSERT_EQ(SDSetHbaFeature(kHandle, HBA_FEATURE_BIND_WWPN, 1, 0), 0u);
        EXPECT_EQ(read_text(files[first]), "options bkafc10\n");
        for (std::size_t later = first + 1; later < std::size(files); ++later)
            EXPECT_EQ(read_text(files[later]), "options bkafc10 Bind=1\n");
        std::filesystem::remove(host(files[first]));
    }
}

// A change to the options line of one module.
struct SetCase {
    const char* name;
    const char* module;
    // The complete file before the call; the last member holds the complete file after it, so
    // changes outside the options line are caught too.
    const char* before;
    std::vector<HbaFeatureSetting> settings;  // one: SDSetHbaFeature; more: the list
    const char* after;
};

// The numbers in a setting are feature, current value and operation, then a fourth that is 0
// throughout. {8, 1, 0, 0} therefore switches on feature 8, binding by PID.
const std::vector<SetCase>& set_cases() {
    // Binding by WWPN is written in two ways: an existing Bind= is removed, and a line without one
    // gets Bind=0. Features 2, 1 and 16 stand for ConfigRequired 0, 1 and 2. In "later setting
    // wins" 8 overrides 4 and 1 overrides 16, which leaves Bind=1 ConfigRequired=1. A new line is
    // set off by an empty line, and a last line without a line end receives one first. If two
    // lines match, both become the line built from the first.
    static const std::vector<SetCase> cases = {
        {"by WWPN drops Bind=", "bkafc10", "options bkafc10 Bind=1 x=2\n", {{4, 1, 0, 0}}, "options bkafc10 x=2\n"},
        {"by WWPN adds Bind=0", "bkafc10", "options bkafc10 x=2\n", {{4, 1, 0, 0}}, "options bkafc10 x=2 Bind=0\n"},
        {"list redefines both",
         "bkafc10",
         "options bkafc10 ConfigRequired=1\n",
         {{8, 1, 0, 0}, {2, 1, 1, 0}},
         "options bkafc10 ConfigRequired=0 Bind=1\n"},
        {"later setting wins",
         "bkafc10",
         "options bkafc10\n",
         {{4, 1, 0, 0}, {8, 1, 0, 0}, {16, 1, 0, 0}, {1, 1, 0, 0}},
         "options bkafc10 Bind=1 ConfigRequired=1\n"},
        {"value 0 chooses nothing",
         "bkafc10",
         "options bkafc10 ConfigRequired=2\n",
         {{1, 0, 0, 0}},
         "options bkafc10 ConfigRequired=2\n"},
        {"no line: appended after an empty line",
         "bkafc10",
         "alias scsi bkafc10\n",
         {{16, 1, 0, 0}},
         "alias scsi bkafc10\n\noptions bkafc10 ConfigRequired=2\n"},
        {"last line without line end",
         "bkafc10",
         "alias x\noptions bkafc10 Bind=0",
         {{8, 1, 0, 0}},
         "alias x\noptions bkafc10 Bind=1\n"},
        {"indented line",
         "bkafc10",
         "  options bkafc10 Bind=1 ql=3\n",
         {{1, 1, 0, 0}},
         "  options bkafc10 Bind=1 ql=3 ConfigRequired=1\n"},
        {"one-letter module", "b", "options b\n", {{8, 1, 0, 0}}, "options b Bind=1\n"},
        {"similar names untouched",
         "bkafc10",
         "options bkafc1 Bind=1\noptions bkafc100 Bind=1\noptions bkafc10 Bind=1\n# options bkafc10 Bind=1\n",
         {{4, 1, 0, 0}},
         "options bkafc1 Bind=1\noptions bkafc100 Bind=1\noptions bkafc10\n# options bkafc10 Bind=1\n"},
        {"shorter name",
         "bkafc1",
         "options bkafc10 Bind=1\noptions bkafc1 x\n",
         {{8, 1, 0, 0}},
         "options bkafc10 Bind=1\noptions bkafc1 x Bind=1\n"},
        {"appended after a last line without line end",
         "bkafc10",
         "alias x",
         {{8, 1, 0, 0}},
         "alias x\n\noptions bkafc10 Bind=1\n"},
        {"longer name",
         "bkafc100",
         "options bkafc10 Bind=1\n",
         {{8, 1, 0, 0}},
         "options bkafc10 Bind=1\n\noptions bkafc100 Bind=1\n"},
        {"every matching line",
         "bkafc10",
         "options bkafc10 a\noptions bkafc10 b\n",
         {{8, 1, 0, 0}},
         "options bkafc10 a Bind=1\noptions bkafc10 a Bind=1\n"},
    };
    return cases;
}

TEST_F(HbaFeatures, SettingsRewriteTheModulesOptionsLine) {
    for (const SetCase& c : set_cases()) {
        SCOPED_TRACE(c.name);
        // Replaces the adapter's record, since the module name in it decides which options line is
        // looked for.
        record(c.module);
        commands_.clear();
        write_text("/etc/modules.conf", c.before);
        // A single setting goes through the one-feature entry and several through the list entry,
        // so the table covers both ways in.
        if (c.settings.size() == 1) {
            const HbaFeatureSetting& s = c.settings.front();
            ASSERT_EQ(SDSetHbaFeature(kHandle, s.iFeature, s.iCurrent, s.iOperation), 0u);
        } else {
            // A 4-byte count followed by 16 bytes for each setting: four settings take 68 bytes.
            std::vector<std::uint8_t> buffer(4 + 16 * c.settings.size());
            auto* list = reinterpret_cast<HbaFeatureSettingList*>(buffer.data());
            list->count = static_cast<uint32_t>(c.settings.size());
            std::memcpy(list->settings, c.settings.data(), 16 * c.settings.size());
            ASSERT_EQ(SDSetHbaFeatureList(kHandle, list), 0u);
        }
        EXPECT_EQ(read_text("/etc/modules.conf"), c.after);
        // One depmod for each call, however many settings it holds. It also runs for "value 0
        // chooses nothing", where the file ends up as it was.
        EXPECT_EQ(commands_, Commands{depmod()});
    }
}

TEST_F(HbaFeatures, ARefusedSettingWritesNothingAndRunsNothing) {
    const std::string before = "options bkafc10 Bind=1\n";
    write_text("/etc/modules.conf", before);
    struct Refused {
        const char* name;
        std::vector<HbaFeatureSetting> settings;
        uint32_t status;
    };
    // In the first two cases a valid setting comes before the bad one. If settings were applied as
    // they are read, Bind=1 would already be on its way to the file when the refusal comes.
    const Refused cases[] = {
        {"operation 2 late in the list", {{8, 1, 0, 0}, {4, 1, 2, 0}}, 0x20000064},
        {"unknown feature", {{8, 1, 0, 0}, {3, 1, 0, 0}}, 0x20000073},
        {"feature above 16", {{32, 1, 0, 0}}, 0x20000073},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> buffer(4 + 16 * c.settings.size());
        auto* list = reinterpret_cast<HbaFeatureSettingList*>(buffer.data());
        list->count = static_cast<uint32_t>(c.settings.size());
        std::memcpy(list->settings, c.settings.data(), 16 * c.settings.size());
        EXPECT_EQ(SDSetHbaFeatureList(kHandle, list), c.status);
        // The bad setting is the last in each case; sent alone through the one-feature entry it
        // must give the same status.
        const HbaFeatureSetting& last = c.settings.back();
        EXPECT_EQ(SDSetHbaFeature(kHandle, last.iFeature, last.iCurrent, last.iOperation), c.status);
    }
    EXPECT_EQ(SDSetHbaFeatureList(kHandle, nullptr), 0x20000064u);
    // Checked once after all refusals, together with the command list: neither the file nor depmod
    // may have been touched by any of them.
    EXPECT_EQ(read_text("/etc/modules.conf"), before);
    EXPECT_TRUE(commands_.empty());
}

TEST_F(HbaFeatures, BadModuleNamesAreRefusedBeforeAnyFileOrCommand) {
    // The two spaces matter: an empty module name would match this line if it got as far as the
    // search.
    write_text("/etc/modules.conf", "options  Bind=1\n");
    // These would alter a path, a command argument or the line structure of the file: separators,
    // a parent folder, blanks, a line break and a leading dash. The long name has 16 characters.
    const std::string names[] = {"", "a/b", "..", "a b", "a\nb", "bkafc1234567890x", "-x"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        record(name);
        std::array<IntFeature, 2> options{};
        EXPECT_EQ(fea_load_int_features(kHandle, options.data()), 0x20000064u);
        EXPECT_EQ(fea_write_int_features(kHandle, options.data()), 0x20000064u);
        HbaFeatureEntry entry{};
        EXPECT_EQ(SDGetHbaFeature(kHandle, 1, &entry), 0x20000064u);
        EXPECT_EQ(SDSetHbaFeature(kHandle, 8, 1, 0), 0x20000064u);
        char line[BKAPI_OPTLINE_SIZE];
        // The two optline functions take the record number, not the handle, so they have to refuse
        // the name on their own.
        EXPECT_EQ(bkapi_get_drv_param_optline(0, line), 0x20000064u);
        EXPECT_EQ(bkapi_set_drv_param_optline(0, "options x\n"), 0x20000064u);
    }
    EXPECT_EQ(read_text("/etc/modules.conf"), "options  Bind=1\n");
    EXPECT_TRUE(commands_.empty());
    // An adapter the library's handle lookup does not know.
    record();
    // The record is valid again but the handle no longer leads to it, so this refusal comes from
    // the lookup and not from the name.
    fake_.api_index.reset();
    HbaFeatureEntry entry{};
    EXPECT_EQ(SDGetHbaFeature(kHandle, 1, &entry), 0x20000064u);
    EXPECT_EQ(SDSetHbaFeature(kHandle, 8, 1, 0), 0x20000064u);
    EXPECT_TRUE(commands_.empty());
}

TEST_F(HbaFeatures, OptionsLineReaderAndWriter) {
    char line[BKAPI_OPTLINE_SIZE];
    // Reader and writer give the same status when none of the configuration files exists; the
    // writer does not create one.
    EXPECT_EQ(bkapi_get_drv_param_optline(0, line), 0x20000078u);  // no file
    EXPECT_EQ(bkapi_set_drv_param_optline(0, "options bkafc10 Bind=1\n"), 0x20000078u);
    EXPECT_EQ(bkapi_get_drv_param_optline(0, nullptr), 0x20000064u);

    // The last line has no line end, so the writer must add one before its own text or the two
    // lines would run together.
    write_text("/etc/modprobe.conf", "alias a b");
    EXPECT_EQ(bkapi_get_drv_param_optline(0, line), 0x20000078u);  // no line
    ASSERT_EQ(bkapi_set_drv_param_optline(0, "options bkafc10 Bind=1\n"), 0u);
    // Called directly, the writer appends without the empty line that a feature setting puts in
    // front of a new options line.
    EXPECT_EQ(read_text("/etc/modprobe.conf"), "alias a b\noptions bkafc10 Bind=1\n");
    ASSERT_EQ(bkapi_get_drv_param_optline(0, line), 0u);
    // The line is returned with its line end still on it.
    EXPECT_STREQ(line, "options bkafc10 Bind=1\n");

    // Text that would add lines of its own is refused.
    for (const char* text : {"options bkafc10 x\ninstall bkafc10 /bin/true\n", "options bkafc10 x\r\n\n",
                             "options bkafc10 x\rinstall bkafc10 y\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(bkapi_set_drv_param_optline(0, text), 0x20000064u);
    }
    // Leading line ends and a final CR LF are accepted and stored as given, because they do not
    // add a second line with content. The refused texts above have something after the first line
    // end.
    EXPECT_EQ(bkapi_set_drv_param_optline(0, "\n\noptions bkafc10 Bind=1\r\n"), 0u);
    EXPECT_EQ(read_text("/etc/modprobe.conf"), "alias a b\n\n\noptions bkafc10 Bind=1\r\n");
    ASSERT_EQ(bkapi_set_drv_param_optline(0, "options bkafc10 Bind=1\n"), 0u);
    // Only the options line is replaced; the two empty lines written by the previous call are now
    // lines of their own and stay.
    EXPECT_EQ(read_text("/etc/modprobe.conf"), "alias a b\n\n\noptions bkafc10 Bind=1\n");
    // The options written are the table's, whatever names a caller's records carry.
    std::array<IntFeature, 2> options{};
    // Fills the two options in a fixed order, Bind= first and ConfigRequired= second. The write
    // below relies on the same order.
    ASSERT_EQ(fea_load_int_features(kHandle, options.data()), 0u);
    EXPECT_STREQ(options[0].name, "Bind=");
    EXPECT_STREQ(options[1].name, "ConfigRequired=");
    EXPECT_EQ(options[0].present, 1u);
    // Used as it stands, this name would start a new line in the configuration file. The result
    // must still read Bind=0, with the name from the table and only the value from the caller.
    std::strcpy(options[0].name, "\ninstall x=");
    options[0].value = 0;
    ASSERT_EQ(fea_write_int_features(kHandle, options.data()), 0u);
    EXPECT_EQ(read_text("/etc/modprobe.conf"), "alias a b\n\n\noptions bkafc10 Bind=0\n");
    write_text("/etc/modprobe.conf", "alias a b\noptions bkafc10 Bind=1\n");
    // Drops what earlier writes may have recorded, so the empty list expected below speaks for the
    // oversized line alone.
    commands_.clear();

    // A line longer than the 64 KiB buffer is refused and nothing written.
    const std::string huge = "options bkafc10 " + std::string(BKAPI_OPTLINE_SIZE, 'x') + "\n";
    // The text is 17 characters longer than the buffer: 16 in front of the filler and the line
    // end. The status is the one for a failed file operation, not the one for a bad argument.
    EXPECT_EQ(bkapi_set_drv_param_optline(0, huge.c_str()), 0x20000078u);
    EXPECT_EQ(read_text("/etc/modprobe.conf"), "alias a b\noptions bkafc10 Bind=1\n");
    write_text("/etc/modprobe.conf", huge);
    // Reading an oversized line fails as well; it is not returned cut off.
    EXPECT_EQ(bkapi_get_drv_param_optline(0, line), 0x20000078u);
    EXPECT_TRUE(commands_.empty());

    // No file to write: the feature write fails after depmod has run.
    std::filesystem::remove(host("/etc/modprobe.conf"));
    EXPECT_EQ(SDSetHbaFeature(kHandle, 8, 1, 0), 0x20000078u);
    EXPECT_EQ(commands_, Commands{depmod()});
    // A failed write must not leave a temporary file next to the configuration files.
    for (const auto& entry : std::filesystem::directory_iterator(host("/etc")))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp.")) << entry.path();
}

TEST_F(HbaFeatures, ALinkedConfigurationFileIsWrittenThrough) {
    const std::string target = host("/etc/modprobe.d/brenik.conf");
    write_text("/etc/modprobe.d/brenik.conf", "options bkafc10 Bind=1\n");
    // Differs from the 0644 that write_text uses, so a rewrite that creates the file with a
    // default mode is noticed.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink(target.c_str(), host("/etc/modules.conf").c_str()), 0);
    ASSERT_EQ(SDSetHbaFeature(kHandle, HBA_FEATURE_BIND_WWPN, 1, 0), 0u);
    struct stat link {
    }, file{};
    // lstat describes the link itself and stat the file behind it. Both are needed: renaming a new
    // file over the link would leave the right text but turn the link into a regular file.
    ASSERT_EQ(::lstat(host("/etc/modules.conf").c_str(), &link), 0);
    ASSERT_EQ(::stat(target.c_str(), &file), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky.
    EXPECT_EQ(file.st_mode & 07777, 0640u);
    EXPECT_EQ(read_text("/etc/modprobe.d/brenik.conf"), "options bkafc10\n");
    const std::vector<HbaFeatureEntry> list = features();
    // With Bind= gone, the value is the table's 1 again and the mark for a value from the line is
    // off.
    EXPECT_EQ(list[3].current, 1u);
    EXPECT_EQ(list[3].attributes & 0x10, 0u);
}

// A configuration folder with no room left: the rewrite fails as a whole.
TEST_F(HbaFeatures, AFullFileSystemLeavesTheLineAsItWas) {
    // Mounting needs a mount namespace of its own. Without one the test is skipped on a
    // developer's machine but fails where CI is set, so it cannot drop out there unnoticed.
    if (!brenik::testing::in_test_namespace()) {
        if (std::getenv("CI") != nullptr) FAIL() << "no private mount namespace for a full file system";
        GTEST_SKIP() << "no private mount namespace for a full file system";
    }
    ASSERT_TRUE(brenik::paths::make_dirs(host("/etc"), false));
    // Mounted before the configuration file is written, as the mount hides whatever the folder
    // held until then.
    ASSERT_EQ(::mount("tmpfs", host("/etc").c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    // The filler text makes the line about 3 KB long, so its replacement needs real room on the
    // file system.
    const std::string before = "options bkafc10 Bind=1 " + std::string(3000, 'x') + "\n";
    write_text("/etc/modules.conf", before);
    const brenik::files::Fd filler(::open(host("/etc/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(filler.valid());
    const std::string chunk(4096, 'f');
    // Writes until the file system accepts no more; write then returns -1 and the loop ends.
    while (::write(filler.get(), chunk.data(), chunk.size()) > 0) {}
    EXPECT_EQ(SDSetHbaFeature(kHandle, HBA_FEATURE_BIND_WWPN, 1, 0), 0x20000078u);
    // The old text must be complete. Emptying the file and then writing it again would have lost
    // the line at this point.
    EXPECT_EQ(read_text("/etc/modules.conf"), before);
    // As with a file that does not exist, depmod has already run by the time the write fails.
    EXPECT_EQ(commands_, Commands{depmod()});
    for (const auto& entry : std::filesystem::directory_iterator(host("/etc")))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp.")) << entry.path();
}

TEST_F(HbaFeatures, SettingsWaitAtMostTwoMinutesForTheLibraryLock) {
    write_text("/etc/modules.conf", "options bkafc10 Bind=1\n");
    // The waits below run on virtual time, so minutes pass without the test taking that long.
    brenik::timeseam::enable_virtual();
    const int id = getMORIXMutexID();
    ASSERT_GE(id, 0);
    // This thread keeps the lock until the end of the test, so the other thread's two calls cannot
    // get it.
    ASSERT_EQ(morix_LockAccessMutex(id, 0xFFFFFFFF), 0);
    // The holder's own setting nests.
    ASSERT_EQ(SDSetHbaFeature(kHandle, HBA_FEATURE_BIND_WWPN, 1, 0), 0u);
    EXPECT_EQ(read_text("/etc/modules.conf"), "options bkafc10\n");
    ASSERT_EQ(commands_.size(), 1u);

    // Written by the second thread and read by this one, hence atomic.
    std::atomic<uint32_t> single{0}, list{0};
    std::atomic<std::int64_t> waited{0};
    // Two calls in a row, one through each entry. Each should wait about 120 seconds and give up,
    // which adds up to the 240 checked below; the upper bound of 250 leaves room for small clock
    // steps but not for a third wait.
    brenik::testing::ClockedThread other([&] {
        const std::int64_t start = brenik::timeseam::now_ns();
        single = SDSetHbaFeature(kHandle, HBA_FEATURE_BIND_PID, 1, 0);
        HbaFeatureSettingList settings{1, {{HBA_FEATURE_BIND_PID, 1, 0, 0}}};
        list = SDSetHbaFeatureList(kHandle, &settings);
        waited = (brenik::timeseam::now_ns() - start) / 1'000'000'000;
    });
    // Moves the virtual clock forward until the thread has finished; nothing else would let its
    // waits run out.
    brenik::testing::run_clock_until_done(other);
    EXPECT_EQ(single.load(), 0x20000067u);
    EXPECT_EQ(list.load(), 0x20000067u);
    EXPECT_GE(waited.load(), 240);
    EXPECT_LT(waited.load(), 250);
    // Still the text from the holder's own setting, and still one command: a call that times out
    // neither writes nor runs depmod.
    EXPECT_EQ(read_text("/etc/modules.conf"), "options bkafc10\n");
    EXPECT_EQ(commands_.size(), 1u);
    EXPECT_EQ(morix_UnlockAccessMutex(id), 0);
}

TEST_F(HbaFeatures, LoadBalancingPolicyGoesToTheFailoverDriverOrTheStore) {
    // The 0xAB fill tells bytes the driver wrote from bytes it left alone.
    std::vector<std::uint8_t> buffer(LB_POLICY_RECORD_SIZE, 0xAB);
    auto* policy = reinterpret_cast<LbTypeList*>(buffer.data());
    // The answer has the low byte first: 5, 0 is instance 5 and 1, 0 is count 1, followed by a
    // single byte of policy data at offset 4.
    fake_.answers[FO_CC_GET_LB_POLICY].bytes = {5, 0, 1, 0, 0x21};
    ASSERT_EQ(ISDFoGetLBPolicy(kHandle, 0, policy, 0), 0u);
    ASSERT_EQ(fake_.journal.size(), 1u);
    EXPECT_EQ(fake_.journal[0].command, FO_CC_GET_LB_POLICY);
    // The driver is offered the full record length although it answers with only five bytes.
    EXPECT_EQ(fake_.journal[0].answer_length, LB_POLICY_RECORD_SIZE);
    EXPECT_EQ(policy->instance, 5u);
    EXPECT_EQ(policy->count, 1u);
    EXPECT_EQ(buffer[4], 0x21);
    EXPECT_EQ(buffer[5], 0xAB);  // what the driver did not write stays

    // The record now says instance 9 while the caller's policy still holds 5. The request must
    // carry 9 in its first two bytes, so the instance is filled in from the adapter record on a
    // copy.
    record().drvr_inst = 9;
    ASSERT_EQ(ISDFoSetLBPolicy(kHandle, 3, policy, 0), 0u);
    ASSERT_EQ(fake_.journal.size(), 2u);
    EXPECT_EQ(fake_.journal[1].command, FO_CC_SET_LB_POLICY);
    ASSERT_EQ(fake_.journal[1].request.size(), LB_POLICY_RECORD_SIZE);
    EXPECT_EQ(fake_.journal[1].request[0], 9);
    EXPECT_EQ(fake_.journal[1].request[1], 0);
    EXPECT_EQ(policy->instance, 5u);  // the caller's record is not changed by a set

    fake_.handle_known = false;
    EXPECT_EQ(ISDFoGetLBPolicy(kHandle, 0, policy, 0), 0x2000006du);
    // A null policy is reported as such even though the handle is unknown at this point too.
    EXPECT_EQ(ISDFoSetLBPolicy(kHandle, 0, nullptr, 0), 0x20000064u);

    // A driver without the new store: no persistent policy.
    fake_.handle_known = true;
    // The last argument of the calls below is 1, which selects the persistent store instead of the
    // driver.
    fake_.specifics_result = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ISDFoGetLBPolicy(kHandle, 0, policy, 1), 0x20000066u);
    EXPECT_EQ(ISDFoSetLBPolicy(kHandle, 0, policy, 1), 0x20000066u);
    // Pushes the text out of the stdio buffer before the captured output is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Get LB not supported\nSet LB not supported\n");
    // Still the two requests from before: the calls for the store sent nothing to the driver.
    EXPECT_EQ(fake_.journal.size(), 2u);
    EXPECT_TRUE(commands_.empty());
}

}  // namespace

// The library's own legacy entries: the handle lookup of the feature table
// always fails, so no feature operation reaches a file, before or after the
// library has loaded its adapters.
TEST(HbaFeaturesOverTheLibrary, EveryFeatureOperationIsRefused) {
    // This test has no fixture and no fake, so it installs its own recorder. The lambda refers to
    // this local, and the runner is therefore reset before the test returns.
    Commands commands;
    morix::seams::set_runner([&](const std::vector<std::string>& argv, morix::seams::Output) {
        commands.push_back(argv);
        return 0;
    });
    // Contains an options line with an empty module name, which a lookup that yielded an empty
    // name would match and change.
    write_text("/etc/modules.conf", "options  Bind=1\n");
    // The status for setting the policy is a parameter because it is the one result that differs
    // before and after the library has loaded its adapters.
    auto refused = [](int handle, uint32_t lb_policy_status) {
        SCOPED_TRACE(handle);
        HbaFeatureList list{};
        list.count = 1;
        EXPECT_EQ(SDGetHbaSupportedFeatureList(handle, &list), 0x20000064u);
        HbaFeatureEntry entry{};
        EXPECT_EQ(SDGetHbaFeature(handle, 1, &entry), 0x20000064u);
        EXPECT_EQ(SDSetHbaFeature(handle, 8, 1, 0), 0x20000064u);
        HbaFeatureSettingList settings{1, {{8, 1, 0, 0}}};
        EXPECT_EQ(SDSetHbaFeatureList(handle, &settings), 0x20000064u);
        std::vector<std::uint8_t> policy(LB_POLICY_RECORD_SIZE);
        auto* record = reinterpret_cast<LbTypeList*>(policy.data());
        // Reading goes to the store (last argument 1) and is unsupported in both states. The set
        // below goes to the driver (last argument 0) and so depends on what the load has found.
        EXPECT_EQ(ISDFoGetLBPolicy(handle, 0, record, 1), 0x20000066u);
        EXPECT_EQ(ISDFoSetLBPolicy(handle, 0, record, 0), lb_policy_status);
    };
    for (const int handle : {0, 40, 200}) refused(handle, SD_ERR_INVALID_PARAMETER);  // no ioctl header before a load
    int handle = 0;
    // Opening a device makes the library load its adapters; the same checks then run again, with
    // the real handle among them.
    ASSERT_EQ(SDOpenDevice(0, &handle), SD_ERR_NONE);
    // Record 0 now says the failover interface is not available.
    for (const int any : {handle, 40, 200}) refused(any, SD_ERR_NOT_SUPPORTED);
    SDCloseDevice(handle);
    EXPECT_EQ(read_text("/etc/modules.conf"), "options  Bind=1\n");
    // No module folder may have been created under the test's root either.
    EXPECT_FALSE(std::filesystem::exists(host("/lib")));
    EXPECT_TRUE(commands.empty());
    morix::seams::set_runner({});
}
