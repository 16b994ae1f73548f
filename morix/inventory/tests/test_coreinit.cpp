// The core's start-up and shutdown, the name of its preference file and the
// EDif folder lookup from that file's keys. Each case runs in a fresh
// process: the names and the core list are process-wide.
#include "morix/coreinit.h"
#include "morix/corestruc.h"
#include "morix/discovery.h"
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"

#include "discovery_port.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

// Counts the places that do not overlap, as each search resumes behind the last match. `part` must
// not be empty, or the search would stay at the same position for ever.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Writes straight into the process-wide array. snprintf always terminates the text and cuts a path
// that is longer than the array.
void set_configuration_path(const std::string& path) {
    std::snprintf(g_configurationPath, sizeof g_configurationPath, "%s", path.c_str());
}

// Runs `body` in a fresh process with the configuration path "/etc/"; the
// test fails with any failure of the body. Returns what the process logged.
std::string in_fresh_process(const std::function<void()>& body) {
    const auto result = brenik::testing::run_in_child([&] {
        // Set before the body runs, so a body that needs another path can simply set its own over
        // it.
        set_configuration_path("/etc/");
        body();
        // A failed expectation in the child is recorded only in the child. The exit code carries
        // it back to the parent, where the check below fails the test and prints the child's
        // output.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
    return result.stdout_text + result.stderr_text;
}

struct StartCase {
    const char* name;
    const char* preferences;  // null: no preference file
    int interval;
    int secured_flash_update;
};

TEST(CoreStart, NamesThePreferenceFileAndLoadsItsSettings) {
    // The first case fixes the defaults used without a file: an interval of 30 and the secured
    // update off.
    const StartCase cases[] = {
        {"no preference file", nullptr, 30, 0},
        {"keys set", "node.agent.polling.interval=12\nnode.agent.secured.flash.update.bkremote.enable=1\n", 12, 1},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = in_fresh_process([&] {
            std::unique_ptr<disctest::PreferenceFile> preferences;
            if (c.preferences != nullptr) preferences = std::make_unique<disctest::PreferenceFile>(c.preferences);
            // 7 is neither of the expected values, so CoreInitialize must store the setting even
            // when there is no file to read it from.
            g_SecuredFlashUpdateEnable = 7;
            // Places a request before the start. Placing one returns 0 only while none is pending,
            // so the second 0 after CoreInitialize proves that the start cleared this one.
            EXPECT_EQ(CoreForceSingleRefresh(), 0);
            EXPECT_EQ(CoreInitialize(), 0);
            EXPECT_STREQ(CoreGetConfigFileName(), "/etc/agent.properties");
            EXPECT_EQ(CoreGetPollingInterval(), c.interval);
            EXPECT_EQ(g_SecuredFlashUpdateEnable, c.secured_flash_update);
            EXPECT_EQ(CoreForceSingleRefresh(), 0);  // the request was cleared
        });
        EXPECT_EQ(count_of(log, "Debug: CoreInitialize: g_configurationFileName is '/etc/agent.properties' \n"), 1u)
            << log;
    }
}

TEST(CoreStart, APreferenceFileNameThatDoesNotFitIsLeftEmpty) {
    const std::string file = "agent.properties";
    // The configuration path ends with '/'; the name holds 259 characters.
    const auto folder_of_length = [](std::size_t n) { return "/" + std::string(n - 2, 'c') + "/"; };
    // The file name has 16 characters, which leaves 259 - 16 = 243 for the folder with its final
    // slash. 243 gives a name of exactly 259 characters, 244 gives one of 260.
    const std::size_t longest = CORE_PATH_SIZE - 1 - file.size();
    for (const std::size_t length : {longest, longest + 1}) {
        SCOPED_TRACE(length);
        const std::string log = in_fresh_process([&] {
            set_configuration_path(folder_of_length(length));
            CorePreInitialize();
            // A name that is too long becomes empty and is not cut, since a shortened name could
            // point to some other file.
            const std::string expected = length == longest ? folder_of_length(length) + file : "";
            EXPECT_EQ(CoreGetConfigFileName(), expected);
        });
        EXPECT_EQ(count_of(log, "Error: CorePreInitialize: configuration file name is longer than 259 characters"),
                  length == longest ? 0u : 1u)
            << log;
    }
}

TEST(CoreRefreshFlag, RequiredOnlyWhenTheCoreListIsEmpty) {
    const std::string log = in_fresh_process([] {
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        CorePreInitialize();
        CoreInitializeDevices();
        // Fatal, because the next two checks mean something only with devices in the list.
        ASSERT_GT(GetDeviceList()->Count, 0u);
        EXPECT_EQ(CoreRequiresSingleRefresh(), 0);
        EXPECT_EQ(CoreDoSingleRefresh(), 0);
        // Empties the core list, which turns the answer of CoreRequiresSingleRefresh from 0 to 1.
        // That call also places the request which the two CoreDoSingleRefresh calls then see.
        EXPECT_EQ(CoreUninitialize(), 0);
        EXPECT_EQ(GetDeviceList()->Head, nullptr);
        EXPECT_EQ(CoreRequiresSingleRefresh(), 1);
        EXPECT_EQ(CoreDoSingleRefresh(), 1);
        EXPECT_EQ(CoreDoSingleRefresh(), 1);  // reading leaves the request
        // A request is already pending, so placing another is refused with -1.
        EXPECT_EQ(CoreForceSingleRefresh(), -1);
    });
    EXPECT_EQ(count_of(log, "Debug: Deallocating Core resources..."), 1u) << log;
    // Once only: the earlier call, made while devices were listed, must not have logged it.
    EXPECT_EQ(count_of(log, "Debug: No Fibre Channel Adapters found need refresh."), 1u);
}

// ---- EDif folder -----------------------------------------------------------

constexpr const char* kPrevious = "/previous/folder";

// A folder of the system (under BRENIK_ROOT) holding "auth-els.conf" as a
// regular file or, with `as_folder`, as a folder.
void make_edif_folder(const std::string& folder, bool as_folder = false) {
    // The lookup uses system paths, so the folder is created at the place where such a path
    // resolves for the test.
    const std::string host = brenik::paths::resolve(folder);
    ASSERT_TRUE(brenik::paths::make_dirs(host, false));
    if (as_folder)
        ASSERT_TRUE(brenik::paths::make_dirs(host + "/auth-els.conf", false));
    else
        ASSERT_TRUE(brenik::files::write_atomic(host + "/auth-els.conf", std::string_view("auth-els {\n}\n"), 0644));
}

// A folder name of `length` characters (above 5) under /etc, nested as one
// name holds at most 255.
std::string folder_of_length(std::size_t length) {
    std::string folder = "/etc";
    // Adds names of at most 100 characters until the length is reached. For 245 the path grows
    // from 4 to 105 and 206, and a last slash with 38 characters completes it.
    while (folder.size() < length)
        folder += "/" + std::string(std::min<std::size_t>(length - folder.size() - 1, 100), 'e');
    return folder;
}

struct LookupCase {
    const char* name;
    std::string preferences;  // empty: no preference file
    int result;
    std::string folder;
};

TEST(EdifFolderLookup, FromThePreferenceKeys) {
    // "/auth-els.conf" has 14 characters, so a folder of 259 - 14 = 245 is the longest whose file
    // name still fits; one of 246 makes it 260.
    const std::string fits = folder_of_length(CORE_PATH_SIZE - 1 - std::string("/auth-els.conf").size());
    const std::string too_long = folder_of_length(fits.size() + 1);
    // The config key is tried before the source key whatever their order in the file: in the
    // "first key wins" case the source line comes first and still loses. The source is used only
    // when the config folder has no regular file of the right name.
    const LookupCase cases[] = {
        {"no preference file", "", -1, ""},
        {"keys absent", "node.agent.polling.interval=5\n", -1, ""},
        {"config key", "node.agent.edif.config.path=/etc/edif/a\n", 0, "/etc/edif/a"},
        {"source key", "node.agent.edif.source.path=/etc/edif/b\n", 0, "/etc/edif/b"},
        {"first key wins", "node.agent.edif.source.path=/etc/edif/b\nnode.agent.edif.config.path=/etc/edif/a\n", 0,
         "/etc/edif/a"},
        {"file is a folder: source tried",
         "node.agent.edif.config.path=/etc/edif/dir\nnode.agent.edif.source.path=/etc/edif/b\n", 0, "/etc/edif/b"},
        {"neither usable", "node.agent.edif.config.path=/etc/edif/dir\nnode.agent.edif.source.path=/etc/edif/none\n",
         -1, ""},
        {"folder missing", "node.agent.edif.config.path=/etc/edif/missing\n", -1, ""},
        {"file name of 259 characters", "node.agent.edif.config.path=" + fits + "\n", 0, fits},
        {"file name of 260 characters", "node.agent.edif.config.path=" + too_long + "\n", -1, ""},
        {"300 characters", "node.agent.edif.config.path=" + folder_of_length(300) + "\n", -1, ""},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        in_fresh_process([&] {
            // All folders exist in every case, the ones with long names too, so those can be
            // refused only for their length and not because the file is missing.
            make_edif_folder("/etc/edif/a");
            make_edif_folder("/etc/edif/b");
            make_edif_folder("/etc/edif/dir", true);
            make_edif_folder(fits);
            make_edif_folder(too_long);
            make_edif_folder(folder_of_length(300));
            std::unique_ptr<disctest::PreferenceFile> preferences;
            if (!c.preferences.empty()) preferences = std::make_unique<disctest::PreferenceFile>(c.preferences);
            CorePreInitialize();
            // CorePreInitialize has already done the lookup once, before any direct call.
            EXPECT_EQ(CoreGetEDiffConfigPath(), c.folder);
            // Puts a known folder in place, so that the direct lookup has to replace it or clear
            // it; otherwise the folder left by the first lookup would hide a call that did
            // nothing.
            ASSERT_EQ(CoreSetEDiffConfigPath(kPrevious), 0);
            EXPECT_EQ(CoreFindEDiffConfigPath(), c.result);
            EXPECT_EQ(CoreGetEDiffConfigPath(), c.folder);  // cleared when nothing is found
        });
    }
}

TEST(EdifFolder, SetKeepsTheFolderWhenThePathDoesNotFit) {
    in_fresh_process([] {
        const std::string longest(CORE_PATH_SIZE - 1, 'p');
        EXPECT_EQ(CoreSetEDiffConfigPath(longest.c_str()), 0);
        EXPECT_EQ(CoreGetEDiffConfigPath(), longest);
        // 260 is the first length that does not fit with its terminator, 300 is well beyond it.
        // The folder is set again each time, so both refusals are checked against a known value.
        for (const std::size_t length : {std::size_t{CORE_PATH_SIZE}, std::size_t{300}}) {
            SCOPED_TRACE(length);
            ASSERT_EQ(CoreSetEDiffConfigPath(kPrevious), 0);
            EXPECT_EQ(CoreSetEDiffConfigPath(std::string(length, 'q').c_str()), -1);
            EXPECT_STREQ(CoreGetEDiffConfigPath(), kPrevious);
        }
        EXPECT_EQ(CoreSetEDiffConfigPath(nullptr), -1);
        EXPECT_STREQ(CoreGetEDiffConfigPath(), kPrevious);
        // Unlike null, an empty path is accepted, and it clears the folder.
        EXPECT_EQ(CoreSetEDiffConfigPath(""), 0);
        EXPECT_STREQ(CoreGetEDiffConfigPath(), "");
    });
}

}  // namespace
