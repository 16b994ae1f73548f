// The EDif folder the command-line tool records from its property file, and
// the EDif-capable adapter test.
#include "morix/coreinit.h"
#include "edifpath_internal.h"
#include "morix/tuvoprefs.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A starting value that no case's property file names. Reading it back after a refused case shows
// that the earlier folder was left in place.
constexpr const char* kRecorded = "/recorded/at/start-up";

// The tool's property file (in its installation folder) and the folders its
// keys may name, under BRENIK_ROOT.
class ToolPropertyFile : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string installation = brenik::paths::resolve("/opt/edif-tool") + "/";
        ASSERT_TRUE(brenik::paths::make_dirs(installation, false));
        ASSERT_EQ(TUVOSetInstallationDir(installation.c_str()), 0);
        TUVOSetReferenceFile();
        // Folders a and b both hold a regular file, so when both keys are set the recorded folder
        // tells which key won.
        make_folder("/etc/edif/a", false);
        make_folder("/etc/edif/b", false);
        // Here "auth-els.conf" exists but is a folder, so a check for mere existence would wrongly
        // accept it.
        make_folder("/etc/edif/dir", true);
        // The long folder really exists and holds the file, so its refusal can't be put down to a
        // missing path.
        make_folder(long_folder(), false);
        ASSERT_EQ(CoreSetEDiffConfigPath(kRecorded), 0);
    }
    void TearDown() override { std::remove(TUVOGetConfigFileName()); }

    // A folder holding "auth-els.conf" as a regular file or, with
    // `conf_is_folder`, as a folder.
    static void make_folder(const std::string& folder, bool conf_is_folder) {
        // The files are made under the resolved host path, while the property texts and expected
        // results keep the plain "/etc/..." form. A failed ASSERT leaves only this helper, not its
        // caller.
        const std::string host = brenik::paths::resolve(folder);
        ASSERT_TRUE(brenik::paths::make_dirs(host, false));
        if (conf_is_folder)
            ASSERT_TRUE(brenik::paths::make_dirs(host + "/auth-els.conf", false));
        else
            ASSERT_TRUE(brenik::files::write_atomic(host + "/auth-els.conf", std::string_view("auth-els {\n}\n")));
    }
    // 300 characters, nested as one name holds at most 255.
    static std::string long_folder() { return "/etc/" + std::string(150, 'x') + "/" + std::string(144, 'y'); }

    static void write_properties(const std::string& text) {
        ASSERT_TRUE(brenik::files::write_atomic(TUVOGetConfigFileName(), text));
    }
};

struct PathCase {
    const char* name;
    std::string properties;  // empty: no property file
    int result;
    std::string folder;  // what CoreGetEDiffConfigPath gives afterwards
};

TEST_F(ToolPropertyFile, RecordsTheFirstKeyWhoseFolderHoldsTheFile) {
    // 5 characters of "/etc/", 150 of x, one slash and 144 of y make 300. This guards the last
    // case against a change to the helper.
    ASSERT_EQ(long_folder().size(), 300u);
    const PathCase cases[] = {
        {"no property file", "", -1, kRecorded},
        {"source key only", "node.agent.edif.source.path=/etc/edif/b\n", 0, "/etc/edif/b"},
        {"config key", "node.agent.edif.config.path=/etc/edif/a\n", 0, "/etc/edif/a"},
        {"both: config first", "node.agent.edif.source.path=/etc/edif/b\nnode.agent.edif.config.path=/etc/edif/a\n", 0,
         "/etc/edif/a"},
        {"conf is a folder: source next",
         "node.agent.edif.config.path=/etc/edif/dir\nnode.agent.edif.source.path=/etc/edif/b\n", 0, "/etc/edif/b"},
        {"conf is a folder, no source", "node.agent.edif.config.path=/etc/edif/dir\n", -1, kRecorded},
        {"missing folder", "node.agent.edif.config.path=/etc/edif/none\n", -1, kRecorded},
        {"empty value", "node.agent.edif.config.path=\n", -1, kRecorded},
        {"300 characters", "node.agent.edif.config.path=" + long_folder() + "\n", -1, kRecorded},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that succeeds leaves its own folder recorded. Without this reset, "conf is a
        // folder, no source" would read back "/etc/edif/b" from the case before it.
        ASSERT_EQ(CoreSetEDiffConfigPath(kRecorded), 0);
        // The result is ignored because the file may not exist yet. The removal keeps a former
        // case's keys from reaching one that writes no file.
        std::remove(TUVOGetConfigFileName());
        if (!c.properties.empty()) write_properties(c.properties);
        EXPECT_EQ(TUVOSetEDiffConfigPath(), c.result);
        EXPECT_EQ(CoreGetEDiffConfigPath(), c.folder);
    }
}

struct EncryptionCase {
    std::uint16_t vendor;
    std::uint16_t device;
    int capable;
};

TEST(EncryptionCapableAdapter, BySubsystemIds) {
    const EncryptionCase cases[] = {
        {0x1E6B, 0x02EF, 1},
        {0x1E6B, 0x02EE, 0},
        {0x1E6B, 0x02E8, 1},
        {0x1E6B, 0x0308, 1},
        {0x1014, 0x06C6, 1},
        {0x1014, 0x02E8, 0},
        {0x1014, 0x06C5, 1},
        // The pair counts, not the device id alone.
        {0x1E6B, 0x06C6, 0},
        {0x1014, 0x02EF, 0},
        {0x0000, 0x02EF, 0},
    };
    SDMDevice device;
    std::memset(&device, 0, sizeof device);
    // The device id stays the same for every row, so differing answers come from the subsystem
    // pair alone: 0x02EF gives 1 with vendor 0x1E6B but 0 with 0x1014.
    device.DeviceChipProperty.DeviceID = 0x2261;
    for (const EncryptionCase& c : cases) {
        // The ids are traced in hexadecimal without leading zeros, so the first row shows as
        // 1e6b/2ef.
        SCOPED_TRACE(::testing::Message() << std::hex << c.vendor << "/" << c.device);
        device.DeviceChipProperty.SubVendorID = c.vendor;
        device.DeviceChipProperty.SubSystemID = c.device;
        EXPECT_EQ(CoreIsAdapterWithEncryption(&device), c.capable);
    }
    // A null device must count as not capable rather than be read.
    EXPECT_EQ(CoreIsAdapterWithEncryption(nullptr), 0);
}

}  // namespace
